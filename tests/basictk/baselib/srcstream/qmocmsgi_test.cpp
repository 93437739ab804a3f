/*
** Helpers of the CL message interface.
*/
#include "basictk/baselib/srcstream/qmocmsgi.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/rtlcore/qmohooks.h"

namespace {

// Checks three helpers: splitting a stream into words, cutting a domain off a host name, and
// stopping on a message nobody expected. The last runs in a death test, whose child process ends
// through an abort hook with a known exit code.
TEST(QmoCLMessages, WordReaderGrowsItsArray)
{
    qmoMemStream s;
    ASSERT_TRUE(s.Open(qmoAsciiSerializer::GetInstance()));
    s << "alpha  beta\tgamma\n";
    // Writing left the position at the end, so the reader would find nothing.
    s.SeekTo(0);
    // Starts with one element so that the second and third words force the array to grow.
    std::vector<qmoString> words(1);
    qmoCLWordReader reader(s, words);
    EXPECT_STREQ(reader.Next(), "alpha");
    EXPECT_STREQ(reader.Next(), "beta");
    EXPECT_STREQ(reader.Next(), "gamma");
    EXPECT_EQ(words.size(), 3u);
    EXPECT_STREQ(words[1].c_str(), "beta");
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_EQ(reader.Count(), 3);
}

TEST(QmoCLMessages, HostNamesAreCutThroughTheDomain)
{
    struct Case {
        const char *name, *domain, *expected;
    };
    // The dot before the domain goes too, a name equal to the domain stays whole, and an empty
    // domain cuts nothing.
    const Case cases[] = {
        {"h.a.example.org", "example.org", "h.a"},           {"host.example.org", "example.org", "host"},
        {"host.other.org", "example.org", "host.other.org"}, {"example.org", "example.org", "example.org"},
        {"h.a.example.org", "", "h.a.example.org"},
    };
    for (const Case &c : cases) {
        qmoCLHostName h(c.name, 80, c.domain);
        EXPECT_STREQ(h.name.c_str(), c.expected) << c.name << " in " << c.domain;
        EXPECT_EQ(h.port, 80);
    }
    qmoCLHostName local("plainhost", 21);
    EXPECT_STREQ(local.name.c_str(), "plainhost");
}

// Never returns: leaving with code 3 shows the parent that this hook ran.
int stopHook(const char *, const char *file, int line)
{
    fprintf(stderr, "stopped at %s:%d\n", file, line);
    _exit(3);
}

TEST(QmoCLMessagesDeathTest, UnexpectedMessageStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook is set inside the statement, so it exists only in the child.
    EXPECT_EXIT(
        {
            qmoSetAbortHook(stopHook);
            qmoCLUnexpectedMessage(17, "server.cpp", 42);
        },
        ::testing::ExitedWithCode(3),
        "Unexpected message \\(Id=17\\) received at server.cpp:42\nstopped at basictk/baselib/srcstream/qmocmsgi:72");
}

} // namespace
