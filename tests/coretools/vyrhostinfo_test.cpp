// Host and user services: the host-name cache over a fake resolver, user
// name precedence, the display host, socket-address layouts and the system
// description, checked against the system's own answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "coretools/vyrhostinfo.h"
#include "coretools/vyrrunmode.h"
#include "platform/platwin32x.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_clock_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestcmd.h"

namespace {

/* The computer name as Windows gives it: the host name's first label, at
** most 15 characters. */
std::string expectedComputerName()
{
    // gethostname need not terminate a name it cuts short. The array starts out zeroed and its
    // last byte is held back, so the string ends in any case.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::string label(host, strcspn(host, "."));
    return label.substr(0, 15);
}

/* ---- A fake resolver: "<name>" answers "<name>.cache.test" with one
** address; "v6host" one IPv6 address; other names go to the real one. ---- */

struct FakeResolver {
    // The names asked for, in order. The tests read it to tell an answer from the cache from a new
    // request.
    std::vector<std::string> asked;
    // The chains allocated here, so that the matching free function can tell them from those of
    // the real resolver.
    std::set<addrinfo *> made;
    // Goes up by one with each reading, so no two readings are equal and the order of use stays
    // clear.
    int64_t now = 2000000000;
};

// The interceptors are plain functions without a context argument, so their shared state is kept
// in this one object, created on first use.
FakeResolver &fake()
{
    static FakeResolver f;
    return f;
}

int fakeGetAddrInfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    std::string n = node ? node : "";
    bool v6 = n == "v6host";
    // rfind with position 0 tests for a prefix. Other names go to the _nsb entry and not to the
    // slot this function is installed in, which would lead straight back here.
    if (n.rfind("cached", 0) != 0 && !v6)
        return qmoDispatch.qmo_getaddrinfo_nsb(node, service, hints, result);
    // Noted before the missing name is turned away, so failed requests are counted too.
    fake().asked.push_back(n);
    if (n == "cachedmissing")
        return EAI_NONAME;
    // The parentheses zero the structure, which leaves ai_next null: the chain has one element.
    auto *e = new addrinfo();
    e->ai_family = v6 ? AF_INET6 : AF_INET;
    if (v6) {
        auto *a = new sockaddr_in6();
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, "2001:db8::5", &a->sin6_addr);
        e->ai_addr = (sockaddr *)a;
        e->ai_addrlen = sizeof *a;
    } else {
        auto *a = new sockaddr_in();
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(0xC0000200u + (uint32_t)fake().asked.size());
        e->ai_addr = (sockaddr *)a;
        e->ai_addrlen = sizeof *a;
    }
    /* "cachedalias..." names share the canonical name "cachedtarget". */
    std::string canon = n.rfind("cachedalias", 0) == 0 ? "cachedtarget" : n;
    // The mixed case and the added domain make the cache fold and cut the canonical name itself.
    // strdup allocates with malloc, hence the free() in fakeFreeAddrInfo.
    e->ai_canonname = strdup((canon + ".Cache.test").c_str());
    fake().made.insert(e);
    *result = e;
    return 0;
}

void fakeFreeAddrInfo(addrinfo *list)
{
    // Chains from the real resolver were allocated elsewhere and must go back to it.
    if (!fake().made.count(list)) {
        qmoDispatch.qmo_freeaddrinfo_nsb(list);
        return;
    }
    // Forgotten before it is freed, so a later chain from the real resolver at the same address is
    // not taken for one of these.
    fake().made.erase(list);
    // The address was allocated as one of two types, and the family tells which one to delete.
    if (list->ai_family == AF_INET6)
        delete (sockaddr_in6 *)list->ai_addr;
    else
        delete (sockaddr_in *)list->ai_addr;
    free(list->ai_canonname);
    delete list;
}

// Puts the resolver pair and the clock in place together. The two resolver functions belong
// together, since a chain made by one has to be released by the other.
void installFakes()
{
    qmoDispatchOps ops;
    ops.qmo_getaddrinfo = fakeGetAddrInfo;
    ops.qmo_freeaddrinfo = fakeFreeAddrInfo;
    ops.qmo_time = [](int64_t *t) -> int64_t {
        int64_t now = fake().now++;
        if (t)
            *t = now;
        return now;
    };
    qmoDispatchInstallInterceptors(&ops);
}

// Two digits with a leading zero, so name(1) is "cached01".
std::string name(int i)
{
    char buf[32];
    snprintf(buf, sizeof buf, "cached%02d", i);
    return buf;
}

TEST(HostCache, LeastRecentlyUsedEntryMakesRoomAndTracesEachLookUp)
{
    // The cache lasts as long as its process, so the exact trace and request list hold only in one
    // that has looked nothing up yet.
    coretest::expectFromFreshProcess(
        [] {
            installFakes();
            coretest::TraceCapture::path();
            coretest::TraceCapture capture;
            set_run_mode(VYR_HOST_TRACE_MODE);
            std::string trace;
            // Collects the trace after each look-up, so the whole run can be compared as one text
            // at the end.
            auto look = [&](const std::string &n) {
                addrinfo *a = vyr_gethostbyname(n.c_str());
                trace += capture.take();
                return a;
            };
            // The resolver is asked for "cached00", the folded first label, while the trace shows
            // the whole name in lower case.
            addrinfo *first = look("CACHED00.Example.Test");
            EXPECT_NE(first, nullptr);
            EXPECT_EQ(look("cached00.example.test"), first);
            // The text differs from the last name asked, so this is found by its label and traced
            // as a plain hit, without "(matched last)".
            EXPECT_EQ(look("cached00"), first);
            /* The entry keeps only the first label of its canonical name. */
            EXPECT_STREQ(first ? first->ai_canonname : "", "cached00");
            // Together with cached00 these names fill the cache exactly, so the next new name has
            // to evict one.
            for (int i = 1; i < VYR_HOST_CACHE_SIZE; i++)
                look(name(i));
            look(name(0));  /* refreshed: now the newest */
            look(name(30)); /* replaces cached01, the least recently used */
            look(name(1));  /* asked again; replaces cached02 */
            look(name(0));
            // This hit shows that making room for cached30 and cached01 did not cost cached03 its
            // place.
            look(name(3));
            look(name(2)); /* asked again */
            EXPECT_EQ(look("cachedmissing"), nullptr);
            // The failed look-up in between does not replace the remembered last name, so both of
            // these are traced as "(matched last)".
            EXPECT_EQ(look(name(2)), look(name(2)));
            set_run_mode(0);
            std::vector<std::string> expectAsked = {"cached00"};
            for (int i = 1; i < VYR_HOST_CACHE_SIZE; i++)
                expectAsked.push_back(name(i));
            // What was asked after the cache was full: one new name, the two evicted ones and the
            // missing one. Hits do not appear here.
            for (const char *n : {"cached30", "cached01", "cached02", "cachedmissing"})
                expectAsked.push_back(n);
            EXPECT_EQ(fake().asked, expectAsked);
            std::string expectTrace = "vyr_gethostbyname( cached00.example.test ): cache MISS\n"
                                      "vyr_gethostbyname( cached00.example.test ): cache HIT (matched last)\n"
                                      "vyr_gethostbyname( cached00 ): cache HIT\n";
            for (int i = 1; i < VYR_HOST_CACHE_SIZE; i++)
                expectTrace += "vyr_gethostbyname( " + name(i) + " ): cache MISS\n";
            expectTrace += "vyr_gethostbyname( cached00 ): cache HIT\n"
                           "vyr_gethostbyname( cached30 ): cache MISS\n"
                           "vyr_gethostbyname( cached01 ): cache MISS\n"
                           "vyr_gethostbyname( cached00 ): cache HIT\n"
                           "vyr_gethostbyname( cached03 ): cache HIT\n"
                           "vyr_gethostbyname( cached02 ): cache MISS\n"
                           "vyr_gethostbyname( cachedmissing ): cache MISS\n"
                           "vyr_gethostbyname( cached02 ): cache HIT (matched last)\n"
                           "vyr_gethostbyname( cached02 ): cache HIT (matched last)\n";
            EXPECT_EQ(trace, expectTrace);
            /* Address bytes of both families. */
            unsigned char bytes[32];
            EXPECT_EQ(vyr_get_host_address("cached30", bytes), 4);
            // cached00 to cached29 were requests 1 to 30 and cached30 was the 31st, so the last
            // byte is 31. A fresh request would have given a higher number.
            EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{192, 0, 2, 31}));
            // The return value is the length of the address in bytes, 4 or 16, and 0 for a name
            // that does not resolve.
            EXPECT_EQ(vyr_get_host_address("v6host", bytes), 16);
            char text[INET6_ADDRSTRLEN];
            EXPECT_STREQ(inet_ntop(AF_INET6, bytes, text, sizeof text), "2001:db8::5");
            EXPECT_EQ(vyr_get_host_address("cachedmissing", bytes), 0);
            EXPECT_EQ(vyr_gethostbyname(nullptr), nullptr);
            qmoDispatchRemoveInterceptors();
            return std::string();
        },
        "");
}

/* Names of every length around the folding's 16- and 32-byte pieces, with
** first labels either side of 16 bytes: each finds its own entry whatever
** the case or the rest of the name, the last-match test tells names apart by
** every byte, and a label one byte off is another entry. */
TEST(HostCache, NamesAroundThePieceBoundariesFindTheirOwnEntries)
{
    coretest::expectFromFreshProcess(
        [] {
            installFakes();
            coretest::TraceCapture::path();
            coretest::TraceCapture capture;
            set_run_mode(VYR_HOST_TRACE_MODE);
            std::string errors;
            // The kind is searched for in the trace. With its newline, "cache HIT\n" accepts only
            // a plain hit, because a repeat of the last name goes on with "(matched last)".
            auto look = [&](const std::string &n, const char *kind) {
                addrinfo *a = vyr_gethostbyname(n.c_str());
                std::string t = capture.take();
                if (t.find(kind) == std::string::npos)
                    errors += n + " gave \"" + t + "\" for " + kind + "\n";
                return a;
            };
            auto upper = [](std::string n) {
                for (char &ch : n)
                    ch = (char)toupper((unsigned char)ch);
                return n;
            };
            /* Fourteen labels of 7 to 20 bytes, and as many one byte off at
            ** their end: 28 entries, no eviction. */
            std::vector<std::string> labels;
            std::vector<addrinfo *> chains;
            for (size_t n = 7; n <= 20; n++) {
                // Each label is n bytes long, with a last letter that depends on n: 7 gives
                // "cachedh" and 20 ends in 'u'. None ends in 'z', which is kept for the second set
                // of labels.
                std::string label = "cached" + std::string(n - 6, 'q');
                label.back() = (char)('a' + n % 26);
                labels.push_back(label);
                addrinfo *first = look(upper(label) + ".Some.Domain", "cache MISS");
                chains.push_back(first);
                // The set drops the duplicate that arises when n is itself 15, 16 or 17.
                for (size_t total : std::set<size_t>{n, 15, 16, 17, 31, 32, 33, 47}) {
                    // A longer name needs room for the dot and at least one byte after it. With n
                    // = 16, the totals 15 and 17 are skipped.
                    if (total != n && total < n + 2)
                        continue;
                    // For n = 7 and a total of 15 this is the label, a dot and seven d's.
                    std::string full = total == n ? label : label + "." + std::string(total - n - 1, 'd');
                    std::string shown = total % 2 ? upper(full) : full;
                    // The order matters: the first look-up is a plain hit because another name
                    // came before it, and the second matches it as the last name although odd
                    // totals were first shown in upper case.
                    if (look(shown, "cache HIT\n") != first || look(full, "cache HIT (matched last)") != first)
                        errors += full + " found another entry\n";
                    /* The same length, one byte changed: not the last name. */
                    std::string other = full;
                    // The padding ends in 'd', so the changed byte is 'e'. It lies after the
                    // label, so the same entry must answer, but by a plain hit. With no padding
                    // the change would hit the label itself, so that case is not looked up.
                    other[total - 1] = other[total - 1] == 'd' ? 'e' : 'r';
                    if (total > n && look(other, "cache HIT\n") != first)
                        errors += other + " found another entry\n";
                }
            }
            for (const std::string &label : labels) {
                std::string off = label;
                off.back() = 'z';
                // Differs from a cached label in its last byte alone, so it has to miss and get a
                // chain of its own.
                addrinfo *a = look(off + ".x", "cache MISS");
                for (addrinfo *c : chains)
                    if (a == c)
                        errors += off + " took an entry of another label\n";
            }
            // After the second set the first labels must still lead to the chains they got at the
            // start.
            for (size_t i = 0; i < labels.size(); i++)
                if (look(labels[i], "cache HIT") != chains[i])
                    errors += labels[i] + " lost its entry\n";
            set_run_mode(0);
            // One request for each of the 28 labels shows that none was resolved twice.
            EXPECT_EQ(fake().asked.size(), 28u);
            qmoDispatchRemoveInterceptors();
            return errors;
        },
        "");
}

/* Entries with one canonical name (aliases resolve to it; an alias is
** never found by its own name): the oldest entry answers, and once it is
** evicted the next one does. */
TEST(HostCache, EqualCanonicalNamesAnswerInEntryOrder)
{
    coretest::expectFromFreshProcess(
        [] {
            installFakes();
            std::string errors;
            addrinfo *target = vyr_gethostbyname("cachedtarget");
            // The alias gets an entry of its own, stored under the canonical label "cachedtarget",
            // the same as the first entry.
            addrinfo *alias1 = vyr_gethostbyname("cachedalias1");
            vyr_gethostbyname("cached00");
            if (!target || !alias1 || target == alias1)
                return std::string("no two entries");
            // This hit also refreshes the target's entry, which is why alias1 and cached00 are
            // evicted before it further down.
            if (vyr_gethostbyname("CachedTarget.x") != target)
                errors += "the oldest entry did not answer\n";
            addrinfo *alias2 = vyr_gethostbyname("cachedalias2");
            /* 26 names fill the cache; three more evict the least recently
            ** used: alias1's entry, cached00's, then the target's. */
            for (int i = 1; i <= 29; i++)
                vyr_gethostbyname(name(i).c_str());
            size_t asked = fake().asked.size();
            // Of the three entries with this canonical label only alias2's is left. The unchanged
            // request count shows that the answer came from the cache.
            if (vyr_gethostbyname("cachedtarget.y") != alias2)
                errors += "the remaining entry did not answer\n";
            if (fake().asked.size() != asked)
                errors += "resolved again\n";
            if (vyr_gethostbyname("cached01") == nullptr || fake().asked.size() != asked)
                errors += "a later entry was lost\n";
            qmoDispatchRemoveInterceptors();
            return errors;
        },
        "");
}

TEST(HostNames, LocalNamesMatchTheSystem)
{
    std::string computer = expectedComputerName();
    wchar16 w[64];
    ASSERT_EQ(vyr_get_host_name_w(w, 64), 1);
    EXPECT_EQ(coretest::asciiOf(w), computer);
    EXPECT_EQ(coretest::asciiOf(vyr_host_name_cached()), computer);
    // Two units cannot hold the name and its terminator, so the call fails and leaves an empty
    // string.
    EXPECT_EQ(vyr_get_host_name_w(w, 2), 0);
    EXPECT_EQ(w[0], 0);
    /* The local address, when this machine's name resolves, is the one
    ** getent gives first among its IPv4 ones (or its first). */
    char text[1025];
    unsigned char bytes[32];
    int n = vyr_get_local_address(bytes);
    // The text form must succeed exactly when the binary form found an address, that is when n is
    // not 0.
    EXPECT_EQ(vyr_get_local_address_text(text), n ? 1 : 0);
    if (n) {
        char expected[INET6_ADDRSTRLEN];
        inet_ntop(n == 4 ? AF_INET : AF_INET6, bytes, expected, sizeof expected);
        EXPECT_STREQ(text, expected);
        std::string known = testCommandOutput("getent ahosts " + computer + " | awk '{print $1}' | sort -u");
        EXPECT_NE(("\n" + known + "\n").find("\n" + std::string(text) + "\n"), std::string::npos) << known;
    }
}

TEST(HostNames, DisplayHost)
{
    std::string computer = expectedComputerName();
    const char *saved = getenv("DISPLAY");
    // getenv points into the environment, which the setenv calls below may overwrite, so the value
    // is copied for the restore at the end.
    std::string keep = saved ? saved : "";
    struct Case {
        const char *display; /* null: unset */
        std::string host;
    };
    // A name without a colon is taken whole, and an empty host part or "unix" means this computer.
    // The unset row after "plain" shows that the earlier host is not kept.
    const std::vector<Case> cases = {
        {"host:0", "host"},  {"far.example:10.0", "far.example"},
        {":0", computer},    {"unix:0", computer},
        {nullptr, computer}, {"plain", "plain"},
        {nullptr, computer},
    };
    for (const Case &c : cases) {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_EQ(vyr_get_display_host(), c.host) << (c.display ? c.display : "(unset)");
    }
    setenv("DISPLAY", (std::string(300, 'h') + ":0").c_str(), 1);
    // A host of 300 characters is cut to 255.
    EXPECT_EQ(vyr_get_display_host(), std::string(255, 'h'));
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(UserName, LoginNameIsThePasswordDatabaseName)
{
    char login[64];
    ASSERT_EQ(vyr_get_login_name(login, sizeof login), 1);
    EXPECT_EQ(std::string(login), testCommandOutput("id -un"));
    EXPECT_EQ(vyr_get_login_name(login, 0), 0);
}

BOOL noLogin(LPSTR buffer, DWORD *)
{
    if (buffer)
        buffer[0] = '\0';
    return FALSE;
}

BOOL sysLogin(LPSTR buffer, DWORD *size)
{
    // Like GetUserNameA, this reports a size that includes the terminator: seven letters and the
    // null make 8.
    strcpy(buffer, "sysname");
    *size = 8;
    return TRUE;
}

TEST(UserName, SystemNameThenEnvironmentThenNobody)
{
    struct Case {
        bool system;
        const char *user, *lower, *username;
        const char *expected;
    };
    const Case cases[] = {
        {true, "u1", "u2", "u3", "sysname"},          {false, "u1", "u2", "u3", "u1"},
        {false, nullptr, "u2", "u3", "u2"},           {false, nullptr, nullptr, "u3", "u3"},
        {false, nullptr, nullptr, nullptr, "nobody"},
    };
    for (const Case &c : cases) {
        // vyr_set_user_name changes the name for the rest of the process, so each row starts in a
        // new one.
        coretest::expectFromFreshProcess(
            [&c] {
                const char *vars[] = {"USER", "user", "USERNAME"};
                const char *values[] = {c.user, c.lower, c.username};
                for (int i = 0; i < 3; i++)
                    if (values[i])
                        setenv(vars[i], values[i], 1);
                    else
                        unsetenv(vars[i]);
                qmo_getenv("USER"); /* the core is set up before its slot changes */
                qmoDispatch.win32GetUserNameA = c.system ? sysLogin : noLogin;
                std::string out = coretest::asciiOf(vyr_get_user_name());
                out += " " + coretest::asciiOf(vyr_get_user_name_upper());
                std::u16string other = u"other";
                // Setting a name returns the one it replaces, so the expected text shows the row's
                // own name here and "other" from the next call on.
                out += " " + coretest::asciiOf(vyr_set_user_name(other.c_str()));
                out += " " + coretest::asciiOf(vyr_get_user_name());
                // Null returns the name in force, which is "other" by now.
                out += " " + coretest::asciiOf(vyr_set_user_name(nullptr));
                return out;
            },
            std::string(c.expected) + " " +
                [&] {
                    std::string u = c.expected;
                    for (char &ch : u)
                        ch = (char)toupper(ch);
                    return u;
                }() +
                " " + c.expected + " other other");
    }
}

TEST(HostAddress, MakeSockaddrMatchesThePlatformLayout)
{
    const char *texts[] = {"192.0.2.1", "255.255.255.255",        "0.0.0.0",
                           "::1",       "2001:db8::ff00:42:8329", "::ffff:10.1.2.3"};
    // Python supplies the family number and the address bytes. The mapped address has dots as well
    // as colons, so the script takes a text for IPv4 only if it has no colon.
    std::string script = "import socket\n"
                         "for t in " +
                         std::string("['192.0.2.1','255.255.255.255','0.0.0.0','::1','2001:db8::ff00:42:8329',"
                                     "'::ffff:10.1.2.3']") +
                         ":\n"
                         "    f = socket.AF_INET if '.' in t and ':' not in t else socket.AF_INET6\n"
                         "    print(int(f), socket.inet_pton(f, t).hex())\n";
    std::string expected = testCommandOutput("python3 -c \"" + script + "\"");
    ASSERT_FALSE(expected.empty());
    std::string got;
    for (const char *t : texts) {
        unsigned char addr[16];
        int len = strchr(t, ':') ? 16 : 4;
        ASSERT_EQ(inet_pton(len == 4 ? AF_INET : AF_INET6, t, addr), 1);
        unsigned char out[128];
        // Filled with a non-zero pattern first, so a byte the function fails to clear shows up in
        // the check for zeros.
        memset(out, 0xAA, sizeof out);
        EXPECT_EQ(vyr_make_sockaddr(addr, len, out), 1);
        sa_family_t family;
        memcpy(&family, out, sizeof family);
        // The address follows family and port in sockaddr_in, at offset 4, and also the flow
        // information in sockaddr_in6, at offset 8.
        int at = len == 4 ? 4 : 8;
        char hex[40] = "";
        for (int i = 0; i < len; i++)
            snprintf(hex + 2 * i, 3, "%02x", out[at + i]);
        got += (got.empty() ? "" : "\n") + std::to_string(family) + " " + hex;
        /* Everything else is zero. */
        for (int i = 2; i < 128; i++) {
            if (i < at || i >= at + len) {
                EXPECT_EQ(out[i], 0) << t << " byte " << i;
            }
        }
    }
    EXPECT_EQ(got, expected);
    unsigned char out[128];
    // A length of 8 is refused, but the output is cleared all the same: the array is not
    // initialised here, so the zeros have to come from the call.
    EXPECT_EQ(vyr_make_sockaddr((const unsigned char *)"abcdefgh", 8, out), 0);
    EXPECT_EQ(out[0] | out[1] | out[4], 0);
}

TEST(SystemDescription, VersionAndProcessorFromThePlatform)
{
    const vyr_system_description *d = vyr_get_system_description();
    ASSERT_NE(d, nullptr);
    // The same pointer comes back each time, so callers share one description and must not free
    // it.
    EXPECT_EQ(vyr_get_system_description(), d);
    OSVERSIONINFOA info{};
    // GetVersionExA tells the version of the structure by its size and fails if this is not set
    // first.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_STREQ(d->os_name, "Windows NT");
    EXPECT_EQ(std::string(d->version), std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion));
    // Only the low 16 bits of the build number go into the description.
    EXPECT_EQ(std::string(d->build), std::to_string(info.dwBuildNumber & 0xFFFF));
    EXPECT_STREQ(d->reserved, "");
    // The script reads the first processor block and cuts the clock to whole MHz, so 2400.123
    // becomes 2400. The bar at the end makes trailing blanks count in the comparison.
    std::string expected = testCommandOutput("python3 -c \"\n"
                                             "block = open('/proc/cpuinfo').read().strip().split('\\n\\n')[0]\n"
                                             "f = {}\n"
                                             "for l in block.split('\\n'):\n"
                                             "    k, _, v = l.partition(':')\n"
                                             "    f.setdefault(k.strip(), v.strip())\n"
                                             "out = ''\n"
                                             "if f.get('model name'): out += ' ' + f['model name'] + ' '\n"
                                             "if f.get('vendor_id'): out += ' ' + f['vendor_id'] + ' '\n"
                                             "if f.get('cpu MHz'): out += ' %d MHz' % int(float(f['cpu MHz']))\n"
                                             "print(out, end='|')\n\"");
    EXPECT_EQ(std::string(d->processor) + "|", expected);
}

TEST(HostMembers, SmallMembersAndPutenv)
{
    EXPECT_EQ(ct_putenv("VYR_CT_PUTENV_PROBE=on"), 0);
    // Reading it back with the C library's getenv shows that ct_putenv changed the environment of
    // the process itself.
    EXPECT_STREQ(getenv("VYR_CT_PUTENV_PROBE"), "on");
    unsetenv("VYR_CT_PUTENV_PROBE");
    EXPECT_EQ(vyr_return_one(), 1);
    EXPECT_EQ(vyr_return_minus_one(), -1);
    int a = 5, b = 6;
    vyr_clear_two(&a, &b);
    EXPECT_EQ(a + b, 0);
    EXPECT_STREQ(vyr_empty_string(), "");
    vyr_host_switch_on();
    EXPECT_EQ(vyr_host_switch_get(), 1);
    EXPECT_EQ(vyr_is_nan(std::nan("")), 1);
    EXPECT_EQ(vyr_is_nan(1.0), 0);
    // Infinity shares the all-ones exponent with NaN and differs in the fraction alone, so a test
    // of the exponent by itself would fail here.
    EXPECT_EQ(vyr_is_nan(INFINITY), 0);
}

} // namespace
