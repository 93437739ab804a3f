/*
** Helpers of the character and conversion tests: choosing the process code
** set for one test (and a fixture that sets the core up in the C code
** set), generating a legacy locale with localedef into a
** private temporary directory (and running a case under a decimal-comma
** LC_NUMERIC), and glibc iconv as the reference converter.
*/
#pragma once

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iconv.h>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platcodeset.h"
#include "platform/platutf.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"
#include "tests/support/vyrtestdir.h"

#if defined(VYR_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

namespace charstest {

/* Selects a code set for the life of the object; the environment's again
** afterwards. */
class CodeSetGuard {
public:
    explicit CodeSetGuard(const char *locale) { ok_ = platCodeSetSelect(locale); }
    ~CodeSetGuard() { platCodeSetSelect(nullptr); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

/* Fixture: the C.UTF-8 code set for each test. */
class InUtf8 : public ::testing::Test {
protected:
    CodeSetGuard utf8{"C.UTF-8"};
};

/* A random Unicode scalar value (never a surrogate, never 0), drawn from
** ranges of every encoded length; pick(n) gives a number below n. */
template <class Pick> char32_t randomScalar(Pick &pick)
{
    static const unsigned tops[] = {0x80, 0x800, 0xD800, 0x10000, 0x110000};
    char32_t cp;
    do
        cp = 1 + pick(tops[pick(5)]);
    while (cp >= 0xD800 && cp <= 0xDFFF);
    return cp;
}

/* Appends one scalar value to a UTF-8 and to a UTF-16 text. */
inline void appendScalar(char32_t cp, std::string &utf8, std::u16string &utf16)
{
    char buf[4];
    utf8.append(buf, platUtf8EncodeOne(cp, buf));
    if (cp < 0x10000) {
        utf16.push_back((char16_t)cp);
    } else {
        utf16.push_back((char16_t)(0xD800 + ((cp - 0x10000) >> 10)));
        utf16.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
    }
}

/* Fixture: the run-time core set up for each test, in the C locale's code
** set (ASCII: UTF-8 mode). */
class CoreInC : public RtlCoreEachTest {
protected:
    void SetUp() override
    {
        RtlCoreEachTest::SetUp();
        ASSERT_TRUE(guard_.ok());
    }
    CodeSetGuard guard_{"C"};
};

/* What the recording abort hook saw last, "message|source|line". */
inline std::string &abortSeen()
{
    static std::string seen;
    return seen;
}

/* Fixture: the run-time core set up in the C.UTF-8 code set for each test,
** and torn down after it: the test must give back every reference it took. */
class CoreUpInUtf8 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guard_.ok());
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    }
    void TearDown() override { EXPECT_EQ(qmoRtlCoreCleanup(), 0); }
    CodeSetGuard guard_{"C.UTF-8"};
};

/* Fixture: as CoreUpInUtf8, with an abort hook that records what it sees and
** cancels the abort. */
class CoreInUtf8 : public CoreUpInUtf8 {
protected:
    void SetUp() override
    {
        CoreUpInUtf8::SetUp();
        qmoSetAbortHook(recordingHook);
        abortSeen().clear();
    }
    void TearDown() override
    {
        qmoSetAbortHook(nullptr);
        CoreUpInUtf8::TearDown();
    }

private:
    static int recordingHook(const char *message, const char *file, int line)
    {
        abortSeen() = std::string(message) + "|" + file + "|" + std::to_string(line);
        return 0;
    }
};

/* A locale built with localedef from the installed sources into a fresh
** directory that LOCPATH points at while the object lives. name() is empty
** when localedef or the sources are missing. */
class GeneratedLocale {
public:
    GeneratedLocale(const char *source, const char *charmap, const char *name)
    {
        std::string cmd = std::string("localedef --no-warnings=ascii -i ") + source + " -f " + charmap + " '" +
                          dir_ / name + "' >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0 || !VyrTestDir::exists(dir_ / name))
            return;
        setenv("LOCPATH", dir_.path().c_str(), 1);
        name_ = name;
    }
    ~GeneratedLocale()
    {
        unsetenv("LOCPATH");
        platCodeSetSelect(nullptr);
    }
    const std::string &name() const { return name_; }

    /* Runs f, which loads a locale while LOCPATH is set: glibc loses the copy
    ** of LOCPATH it makes on every such load; that is not ours to report. */
    template <class F> static auto outsideLeakCheck(F f)
    {
#if defined(VYR_SANITIZED)
        __lsan_disable();
#endif
        auto result = f();
#if defined(VYR_SANITIZED)
        __lsan_enable();
#endif
        return result;
    }

    /* Makes the locale (null: the environment's) the process code set. */
    bool select(bool fromEnvironment = false) const
    {
        return outsideLeakCheck([&] { return platCodeSetSelect(fromEnvironment ? nullptr : name_.c_str()); });
    }

private:
    VyrTestDir dir_;
    std::string name_;
};

/* Runs body in a fresh process (this test re-executed, not a fork) whose
** LC_NUMERIC is a generated de_DE.UTF-8, so that the C library formats and
** reads reals with a comma there; the child passes when body answers true
** and no expectation failed. Answers false, running nothing, when localedef
** or the de_DE sources are missing. The child runs the test's body again and
** so makes its own locale; LOCPATH is set only inside it, since glibc leaks
** every locale load under it and the child's start-up loads some. */
inline bool inDecimalCommaChild(const std::function<bool()> &body)
{
    GeneratedLocale de("de_DE", "UTF-8", "de_DE.UTF-8");
    if (de.name().empty())
        return false;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string locpath = getenv("LOCPATH");
    unsetenv("LOCPATH");
    EXPECT_EXIT(
        {
            setenv("LOCPATH", locpath.c_str(), 1);
            setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
            if (!GeneratedLocale::outsideLeakCheck([] { return std::setlocale(LC_NUMERIC, ""); }))
                std::exit(3);
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", 1.5);
            if (std::strcmp(text, "1,5") != 0)
                std::exit(4);
            std::exit(body() && !::testing::Test::HasFailure() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    return true;
}

/* iconv of a whole input: the output up to the first error, and whether the
** whole input converted. */
inline bool iconvAll(const char *to, const char *from, const std::string &in, std::string *out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return false;
    std::string buf(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = buf.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out->assign(buf.data(), (size_t)(op - buf.data()));
    return r != (size_t)-1;
}

inline std::string bytesOf(const std::u16string &s) { return std::string((const char *)s.data(), s.size() * 2); }

inline std::u16string unitsOf(const std::string &le)
{
    std::u16string s;
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        s.push_back((char16_t)((unsigned char)le[i] | ((unsigned char)le[i + 1] << 8)));
    return s;
}

} // namespace charstest
