/*
** Helpers of the networking tests: the toolkit's strings as standard ones,
** a response body, escapes with small hex digits as the toolkit writes them,
** random bytes.
*/
#pragma once

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmohttpstream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"

inline std::string str(const qmoString &s) { return s.c_str() ? s.c_str() : "<null>"; }

/* What is left of an HTTP stream's response body. */
inline std::string httpBody(qmoHTTPStreamBase &s)
{
    std::string out;
    char buf[64];
    unsigned n;
    while ((n = s.GetInputStream()->Read(buf, sizeof buf)) > 0)
        out.append(buf, n);
    return out;
}

/* Python writes escapes with capital hex digits. */
inline std::string lowerHex(std::string s)
{
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == '%' && i + 2 < s.size()) {
            s[i + 1] = (char)tolower((unsigned char)s[i + 1]);
            s[i + 2] = (char)tolower((unsigned char)s[i + 2]);
        }
    return s;
}

inline std::string randomBytes(std::mt19937 &rng, size_t n)
{
    std::string s(n, '\0');
    for (char &c : s)
        c = (char)(rng() & 0xFF);
    return s;
}

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

/* A Python interpreter that can import the module: the system's (where
** Debian puts its packages) before the first on the path; empty when none. */
inline std::string pythonWith(const char *module)
{
    for (const char *exe : {"/usr/bin/python3", "python3"}) {
        std::string cmd = std::string(exe) + " -c 'import " + module + "' >/dev/null 2>&1";
        if (system(cmd.c_str()) == 0)
            return exe;
    }
    return "";
}

/* A Python script as a child process: its first output line is read at
** start (a port, or whatever the script reports), and it runs until its
** standard input closes. */
class PyProcess {
public:
    PyProcess(const std::string &python, const char *script, const std::vector<std::string> &args = {})
    {
        int in[2], out[2];
        if (python.empty() || pipe(in) != 0 || pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<const char *> argv = {python.c_str(), "-c", script};
            for (const std::string &a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp(argv[0], const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_out = fdopen(out[0], "r");
        char line[4096];
        if (m_out && fgets(line, sizeof line, m_out))
            m_first = line;
        while (!m_first.empty() && (m_first.back() == '\n' || m_first.back() == '\r'))
            m_first.pop_back();
    }
    ~PyProcess()
    {
        if (m_stdin >= 0)
            close(m_stdin);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        if (m_out)
            fclose(m_out);
    }
    const std::string &FirstLine() const { return m_first; }
    int Port() const { return m_first.empty() ? 0 : atoi(m_first.c_str()); }
    /* Further output lines, one at a time; empty at the end. */
    std::string NextLine()
    {
        char line[4096];
        if (!m_out || !fgets(line, sizeof line, m_out))
            return "";
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    FILE *m_out = nullptr;
    std::string m_first;
};

/* Runs a script to its end with the arguments; its whole output. */
inline std::string runPython(const std::string &python, const std::string &script,
                             const std::vector<std::string> &args = {})
{
    PyProcess p(python, script.c_str(), args);
    std::string out = p.FirstLine();
    for (std::string l; !(l = p.NextLine()).empty();)
        out += "\n" + l;
    return out;
}

inline std::string toHex(const void *data, size_t n)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        unsigned char b = static_cast<const unsigned char *>(data)[i];
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

inline std::string fromHex(const std::string &hex)
{
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        s += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return s;
}
