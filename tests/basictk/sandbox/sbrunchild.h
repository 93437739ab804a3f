/*
** The driver side of the sandbox's process tests: runs the SandboxChild
** script in a child with the sandbox's variables cleared and given ones set,
** and collects its status, output and "> " lines.
*/
#pragma once

#include <gtest/gtest.h>

#include <netdb.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace sbtest {

struct ChildResult {
    int status = -1; /* the shell's: 134 after abort, 124 after the time limit */
    std::string out, err;
    std::vector<std::string> lines; /* the script's "> " lines */
};

inline const char *const kStamp = "2026_01_02_03_04_05";

/* Runs the script in a child with the sandbox's variables cleared, then
** the given assignments ("NAME=value"). A non-empty `before` is a shell
** command run first in the process that then becomes the child (so "$$" in
** it is the child's id); such a child runs without the time limit. Another
** executable's tests name the case that runs the script there. */
inline ChildResult runChild(const std::string &cwd, const std::vector<std::string> &env, const std::string &script,
                            int seconds = 60, const std::string &before = "",
                            const std::string &childCase = "SandboxChild.Script")
{
    VyrTestDir io;
    std::string launch = before.empty() ? "" : "sh -c '" + before + " && exec \"$0\" \"$@\"' ";
    std::string cmd = "cd '" + cwd + "' && " + launch +
                      "env -u VYR_SANDBOX -u VYR_SBX_OUTPUT_ROOT -u VYR_SBX_INPUT_ROOT -u VYR_SBX_TMPDIR"
                      " -u VYR_SBX_WORKSPACE -u QMO_INSTANCE_NAME QMO_SBX_TIMESTAMP=" +
                      kStamp;
    for (const std::string &e : env)
        cmd += " '" + e + "'";
    cmd += " 'VYR_SBX_TEST_SCRIPT=" + script + "' " + (before.empty() ? "timeout " + std::to_string(seconds) : "") +
           " '" + testSelfPath() + "' '--gtest_filter=" + childCase + "' >'" + io / "out" + "' 2>'" + io / "err" +
           "'; echo $?";
    ChildResult r;
    r.status = std::stoi(std::string("0").append(testCommandOutput(cmd)));
    r.out = VyrTestDir::read(io / "out");
    r.err = VyrTestDir::read(io / "err");
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("> ", 0) == 0)
            r.lines.push_back(line.substr(2));
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    return r;
}

inline std::vector<std::string> on(const std::string &out, const std::string &in = "")
{
    std::vector<std::string> env = {"VYR_SANDBOX=true", "QMO_INSTANCE_NAME=qtop"};
    if (!out.empty())
        env.push_back("VYR_SBX_OUTPUT_ROOT=" + out);
    if (!in.empty())
        env.push_back("VYR_SBX_INPUT_ROOT=" + in);
    return env;
}

inline std::string join(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

inline std::string recordingBlock(const std::string &root, bool withEnv)
{
    std::string s = "Sandbox recording is enabled\n";
    if (withEnv)
        s += "Environment:\n    VYR_SBX_OUTPUT_ROOT = " + root + "\n";
    s += "Directories:\n    root = " + root + "\n    actors = " + root + "/actors/qtop\n    files = " + root +
         "/files/qtop\n    streams = " + root + "/streams/qtop\n    data = " + root + "/data/qtop\n";
    return s;
}

inline int modeOf(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

inline std::string copyTree(const std::string &from, const std::string &to)
{
    testCommandOutput("cp -a '" + from + "' '" + to + "'");
    return to;
}

inline std::string python(const std::string &program, const std::string &arg)
{
    VyrTestDir d;
    VyrTestDir::write(d / "p.py", program);
    return testCommandOutput("python3 '" + d / "p.py" + "' '" + arg + "'");
}

/* An address as text: its length and its bytes in hexadecimal. */
inline std::string addressText(const void *address, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = std::to_string(length) + ":";
    for (size_t i = 0; i < length; i++) {
        unsigned char c = ((const unsigned char *)address)[i];
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

/* The lines of the "gai" and "ghbn" commands, for the child and for what
** glibc answers. */
inline std::string addressListLine(int rc, const addrinfo *list)
{
    std::string line = "gai " + std::to_string(rc);
    for (const addrinfo *e = list; e; e = e->ai_next)
        line += " " + std::to_string(e->ai_family) + "/" + std::to_string(e->ai_socktype) + "/" +
                std::to_string(e->ai_protocol) + "/" + addressText(e->ai_addr, e->ai_addr ? e->ai_addrlen : 0);
    return line;
}

inline std::string hostLine(const hostent *h)
{
    if (!h)
        return "ghbn none";
    return std::string("ghbn ") + h->h_name + " " + std::to_string(h->h_addrtype) + " " +
           addressText(h->h_addr_list[0], (size_t)h->h_length);
}

/* The loading thread's files of a recording, less their extension. */
inline std::string actorBase(const std::string &root) { return root + "/actors/qtop/0.qtop"; }

/* The names of the records of a thread's files, one a line, in order. */
inline std::string recordNames(const std::string &base)
{
    return python("import struct,sys\n"
                  "ev=open(sys.argv[1]+'.events','rb').read(); at=0\n"
                  "while at<len(ev):\n"
                  "  n=struct.unpack_from('<i',ev,at+12)[0]; print(ev[at+16:at+16+n].decode()); at+=24+n\n",
                  base);
}

/* Overwrites the 32-bit int at byte `at` of the items of the nth record
** (from 0) named `name` in a thread's files; "missing" when there is none. */
inline std::string patchItem(const std::string &base, const std::string &name, int nth, int at, int32_t value)
{
    return python("import struct,sys\n"
                  "base,name,nth,off,value=sys.argv[1].split('|'); nth,off,value=int(nth),int(off),int(value)\n"
                  "ev=open(base+'.events','rb').read(); args=bytearray(open(base+'.args','rb').read())\n"
                  "at=0; a=0\n"
                  "while at<len(ev):\n"
                  "  n=struct.unpack_from('<i',ev,at+12)[0]; rec=ev[at+16:at+16+n].decode()\n"
                  "  l=struct.unpack_from('<i',ev,at+20+n)[0]; at+=24+n\n"
                  "  if rec==name:\n"
                  "    if nth==0:\n"
                  "      struct.pack_into('<i',args,a+off,value); open(base+'.args','wb').write(args)\n"
                  "      print('patched'); sys.exit()\n"
                  "    nth-=1\n"
                  "  a+=l\n"
                  "print('missing')\n",
                  base + "|" + name + "|" + std::to_string(nth) + "|" + std::to_string(at) + "|" +
                      std::to_string(value));
}

/* Records the script into <dir>/rec and answers the recording's result. */
inline ChildResult record(const VyrTestDir &d, const std::string &script, const std::vector<std::string> &more = {})
{
    std::vector<std::string> env = on(d / "rec");
    env.insert(env.end(), more.begin(), more.end());
    ChildResult r = runChild(d.path(), env, script);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
}

/* Replays <dir>/<from>, recording again into <dir>/again. */
inline ChildResult replay(const VyrTestDir &d, const std::string &script, const std::string &from = "rec",
                          int seconds = 60, const std::vector<std::string> &more = {})
{
    std::vector<std::string> env = on(d / "again", d / from);
    env.insert(env.end(), more.begin(), more.end());
    return runChild(d.path(), env, script, seconds);
}

/* Replays without recording: where the recording root would go, in the
** child's current directory, lies a plain file. */
inline ChildResult replayOnly(const VyrTestDir &d, const std::string &script)
{
    std::string cwd = d / "blocked";
    mkdir(cwd.c_str(), 0700);
    VyrTestDir::write(cwd + "/sandbox." + kStamp, "");
    return runChild(cwd, {"VYR_SANDBOX=true", "QMO_INSTANCE_NAME=qtop", "VYR_SBX_INPUT_ROOT=" + d / "rec"}, script);
}

} // namespace sbtest
