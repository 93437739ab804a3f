/*
** System facts against the system's own commands (hostname, id) and
** Python's socket module; resolver configurations as one table.
*/
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

namespace {

// Compares what the toolkit reports about the machine with answers obtained separately: values
// planted in the environment, the output of shell and Python commands run during the test, or
// small resolver files written to a temporary directory. Many machine-dependent facts therefore
// need no fixed expected text. The toolkit's strings are turned into standard ones for the
// comparisons, with a null shown as a visible word. The instance name is checked in child
// processes, because once read it no longer follows the environment.
std::string str(const qmoString &s) { return s.c_str() ? s.c_str() : "<null>"; }

} // namespace

TEST(SystemInfo, EnvironmentAndFixedNames)
{
    qmoString v;
    {
        VyrTestEnv a("VYR_MACHINE_TYPE", nullptr), b("ALT_VMT", nullptr);
        EXPECT_TRUE(qmoGetPlatform(v));
        EXPECT_EQ(str(v), "i486_nt");
    }
    {
        // ALT_VMT takes precedence: even a direct request for VYR_MACHINE_TYPE returns alt_type,
        // though that variable holds x86_64_linux.
        VyrTestEnv a("VYR_MACHINE_TYPE", "x86_64_linux"), b("ALT_VMT", "alt_type");
        EXPECT_TRUE(qmoGetEnv("VYR_MACHINE_TYPE", v));
        EXPECT_EQ(str(v), "alt_type");
        EXPECT_TRUE(qmoGetPlatform(v));
        EXPECT_EQ(str(v), "alt_type");
    }
    {
        VyrTestEnv a("VYR_MACHINE_TYPE", "x86_64_linux"), b("ALT_VMT", nullptr);
        EXPECT_TRUE(qmoGetPlatform(v));
        EXPECT_EQ(str(v), "x86_64_linux");
    }
    EXPECT_TRUE(qmoGetOSType(v));
    EXPECT_EQ(str(v), "WIN32");
    // Starts at -1 so that the 0 checked below has to be written by the call.
    qmoWindowsVersion version = -1;
    EXPECT_TRUE(qmoGetWindowsVersion(version));
    EXPECT_EQ(version, 0); /* NT 10.0 */
    {
        VyrTestEnv n("NUMBER_OF_PROCESSORS", "12");
        EXPECT_EQ(qmoGetNumberOfProcessors(), 12);
    }
    {
        // Four digits are not accepted: the answer is 1, neither 1234 nor a cut value such as 123.
        VyrTestEnv n("NUMBER_OF_PROCESSORS", "1234");
        EXPECT_EQ(qmoGetNumberOfProcessors(), 1);
    }
    EXPECT_EQ(qmoExtCmdRun(), -1);
    v = "x";
    qmoExtCmdCollect(v);
    EXPECT_EQ(str(v), "");
}

TEST(SystemInfo, NamesMatchTheSystem)
{
    qmoString v;
    ASSERT_TRUE(qmoGetCurUserName(v));
    EXPECT_EQ(str(v), testCommandOutput("id -un"));
    ASSERT_TRUE(qmoGetComputerName(v));
    EXPECT_EQ(str(v), testCommandOutput("hostname"));
    // Takes the canonical name from the first address entry and keeps the part before the first
    // dot, so build.example gives build.
    std::string canonical =
        testCommandOutput("python3 -c \"import socket; print(socket.getaddrinfo(socket.gethostname(), None, 0, 0, 0, "
                          "socket.AI_CANONNAME)[0][3].split('.')[0])\"");
    ASSERT_TRUE(qmoGetCurHostName(v));
    EXPECT_EQ(str(v), canonical);
    EXPECT_EQ(str(v), testCommandOutput("hostname -s"));
    // IPv4 entries are preferred; the first entry of another family is used only when there are
    // none.
    std::string address = testCommandOutput("python3 -c \"import socket\n"
                                            "l = socket.getaddrinfo(socket.gethostname(), None)\n"
                                            "v4 = [e for e in l if e[0] == socket.AF_INET]\n"
                                            "print((v4 or l)[0][4][0])\"");
    ASSERT_TRUE(qmoGetCurHostAddress(v));
    EXPECT_EQ(str(v), address);

    qmoSystemRecord record;
    ASSERT_TRUE(qmoGetSystemInfo(record));
    EXPECT_EQ(str(record.hostAddress), address);
    EXPECT_EQ(str(record.computerName), testCommandOutput("hostname"));
    EXPECT_GE(record.processors, 1);

    char buf[300];
    EXPECT_EQ(qmoGetCurHostAddressBuf(buf, sizeof buf), 0);
    EXPECT_EQ(buf, address);
    // The text's own length leaves no room for the terminator: 8 characters need 9 bytes. The
    // answer is then 2, where success is 0; the name variants below instead return 1 and cut the
    // text.
    EXPECT_EQ(qmoGetCurHostAddressBuf(buf, address.size()), 2);
    EXPECT_EQ(qmoGetCurUserNameBuf(buf, sizeof buf), 1);
    EXPECT_EQ(buf, testCommandOutput("id -un"));
    strcpy(buf, "zz");
    EXPECT_EQ(qmoGetCurUserNameBuf(buf, 1), 1); /* only the terminator */
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(qmoGetCurUserNameBuf(nullptr, 10), 0);
    EXPECT_EQ(qmoGetCurUserNameBuf(buf, 0), 0);
    EXPECT_EQ(qmoGetCurHostNameBuf(buf, sizeof buf), 1);
    EXPECT_EQ(buf, canonical);
    qmoString domain;
    if (qmoGetCurDomainName(domain)) {
        EXPECT_EQ(qmoGetCurHostFQDNBuf(buf, sizeof buf), 1);
        EXPECT_EQ(std::string(buf), canonical + "." + str(domain));
        // Three bytes hold two characters and the terminator. The host part is cut to make room
        // for the dot, so build in d.example gives "b." and not "bu".
        EXPECT_EQ(qmoGetCurHostFQDNBuf(buf, 3), 1);
        EXPECT_EQ(std::string(buf), canonical.substr(0, 1) + ".");
    }
}

TEST(SystemInfo, ResolverConfigurations)
{
    VyrTestDir dir;
    // found tells whether a nameserver was read, not whether a domain was: the second row has a
    // domain and expects false. The later of domain and search wins, so domain d.example followed
    // by search s.example gives s.example, and a search list gives only its first name.
    struct {
        const char *text;
        bool found;
        const char *domain;
        const char *servers;
    } cases[] = {
        {"nameserver 10.0.0.1\nnameserver 10.0.0.2\nsearch a.example b.example\n", true, "a.example",
         "10.0.0.1,10.0.0.2"},
        {"domain d.example\nsearch s.example\n", false, "s.example", ""},
        {"search s.example\ndomain d.example\nnameserver ::1", true, "d.example", "::1"},
        {"# nameserver 1.1.1.1\n; domain x\n\tnameserver\t9.9.9.9  \r\n", true, "", "9.9.9.9"},
        {"nameserver\ndomain\n", false, "", ""},
        {"", false, "", ""},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(VyrTestDir::write(dir / "resolv.conf", c.text));
        // Old contents in both outputs show that each read replaces them, also when the file is
        // empty.
        qmoString domain("old");
        qmoStringArray servers;
        servers.Add(qmoString("stale"));
        EXPECT_EQ(qmoReadResolverConf((dir / "resolv.conf").c_str(), domain, servers), c.found) << c.text;
        EXPECT_EQ(str(domain), c.domain) << c.text;
        std::string list;
        for (uint32_t i = 0; i < servers.GetSize(); ++i)
            list.append(i ? "," : "").append(str(servers[i]));
        EXPECT_EQ(list, c.servers) << c.text;
    }
    // One line of over 100,000 characters must still be read as a server entry; only the result is
    // checked here.
    ASSERT_TRUE(VyrTestDir::write(dir / "long", "nameserver " + std::string(100000, '7') + "\n"));
    qmoString domain;
    qmoStringArray servers;
    EXPECT_TRUE(qmoReadResolverConf((dir / "long").c_str(), domain, servers));
    EXPECT_FALSE(qmoReadResolverConf((dir / "missing").c_str(), domain, servers));

    /* This machine's file, read by Python the same way. */
    std::string ref = testCommandOutput("python3 -c \"\n"
                                        "d, s = '', []\n"
                                        "for line in open('/etc/resolv.conf'):\n"
                                        "  if line[:1] in '#;': continue\n"
                                        "  w = line.split()\n"
                                        "  if len(w) < 2: continue\n"
                                        "  if w[0] in ('domain', 'search'): d = w[1]\n"
                                        "  elif w[0] == 'nameserver': s.append(w[1])\n"
                                        "print(d + '|' + ','.join(s))\"");
    bool found = qmoGetDNSInfo(domain, servers);
    std::string list;
    for (uint32_t i = 0; i < servers.GetSize(); ++i)
        list.append(i ? "," : "").append(str(servers[i]));
    EXPECT_EQ(str(domain) + "|" + list, ref);
    EXPECT_EQ(found, !list.empty());
}

TEST(SystemInfo, BufferVariantsCutWholeCharacters)
{
    VyrTestDir dir;
    const std::string tmp = dir / "t\xc3\xa9mp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    VyrTestEnv t("TMP", tmp.c_str());
    char buf[512];
    EXPECT_EQ(qmoGetTempDirBuf(buf, sizeof buf), 1);
    EXPECT_EQ(buf, tmp);
    /* A cut inside the two-byte character drops the whole character. */
    EXPECT_EQ(qmoGetTempDirBuf(buf, tmp.size() - 2), 1);
    // The path ends in t, two bytes for the accented letter, m and p. With a path of N bytes, a
    // buffer of N - 2 has room for N - 3, which ends between the two; dropping the first of them
    // leaves N - 4.
    EXPECT_EQ(buf, tmp.substr(0, tmp.size() - 4));
}

TEST(SystemInfo, InstanceNameIsReadOncePerProcess)
{
    // The threadsafe style starts the test program afresh for each child, so no name read earlier
    // in this process is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    /* The sandbox's set-up asks for the name while the library loads, so
    ** the child must start with it in its environment. */
    {
        VyrTestEnv env("QMO_INSTANCE_NAME", "inst");
        // The child sees inst first, changes the variable and must still get inst; its exit code
        // carries the combined result back.
        EXPECT_EXIT(
            {
                qmoString name;
                bool ok = qmoGetInstanceName(name) == E_OK && strcmp(name.c_str(), "inst") == 0;
                setenv("QMO_INSTANCE_NAME", "other", 1);
                ok = ok && qmoGetInstanceName(name) == E_OK && strcmp(name.c_str(), "inst") == 0;
                ok = ok && qmoGetInstanceName((qmoString *)nullptr) == E_INVALID_ARG;
                _exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    VyrTestEnv env("QMO_INSTANCE_NAME", nullptr);
    EXPECT_EXIT(
        {
            qmoString name;
            /* The toolkit is linked into this executable: its base name. */
            _exit(qmoGetInstanceName(name) == E_OK && strcmp(name.c_str(), "baselib_tests") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
