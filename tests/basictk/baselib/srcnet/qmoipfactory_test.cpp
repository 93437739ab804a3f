/*
** Address factories: the one-address kinds once per pass, names from a set
** and from a file with unresolvable ones passed over. The domain factory is
** tested with the zone server of the DNS tests.
*/
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmoipfactory.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"

namespace {

// Checks address factories by running them dry and comparing the result with a list of strings. A
// factory hands out addresses through Next() until it returns false, Start() begins a pass and
// Stop() abandons it. drain() collects one pass, using addressText() to turn each address into
// text.
std::string addressText(const qmoNetStorage &s)
{
    // Stays "?" for a family other than IPv4 and IPv6, so such an address shows up as a mismatch.
    char buf[64] = "?";
    if (s.sa.sa_family == AF_INET)
        inet_ntop(AF_INET, &s.in4.sin_addr, buf, sizeof buf);
    else if (s.sa.sa_family == AF_INET6)
        inet_ntop(AF_INET6, &s.in6.sin6_addr, buf, sizeof buf);
    return buf;
}

std::vector<std::string> drain(qmoIPAddressFactory &f)
{
    std::vector<std::string> got;
    qmoNetStorage s;
    // The limit of 20 turns a factory that never ends into a failed comparison instead of a hang.
    // It is tested first, so no address is taken and then lost.
    while (got.size() < 20 && f.Next(s))
        got.push_back(addressText(s));
    return got;
}

} // namespace

TEST(AddressFactory, OneAddressOncePerPass)
{
    qmoLocalIPAddressFactory local;
    EXPECT_TRUE(drain(local).empty()) << "nothing before Start";
    ASSERT_TRUE(local.Start());
    EXPECT_EQ(drain(local), std::vector<std::string>{"127.0.0.1"});
    local.Stop();
    ASSERT_TRUE(local.Start());
    EXPECT_EQ(drain(local), std::vector<std::string>{"127.0.0.1"});
    ASSERT_TRUE(local.Start());
    local.Stop();
    EXPECT_TRUE(drain(local).empty()) << "Stop drops the pending address";

    qmoBroadcastIPAddressFactory broadcast;
    qmoMulticastIPAddressFactory multicast;
    ASSERT_TRUE(broadcast.Start());
    ASSERT_TRUE(multicast.Start());
    EXPECT_EQ(drain(broadcast), std::vector<std::string>{"255.255.255.255"});
    EXPECT_EQ(drain(multicast), std::vector<std::string>{"224.0.0.1"});

    qmoOneIPAddressFactory one;
    EXPECT_FALSE(one.Start()) << "no address set";
    one.SetAddressText("not an address");
    // Text that does not parse leaves the factory without an address, so Start() still fails.
    EXPECT_FALSE(one.Start());
    qmoNetStorage s;
    ASSERT_TRUE(qmoNetParseNumericAddress(&s, "10.9.8.7"));
    one.SetAddress(s);
    ASSERT_TRUE(one.Start());
    EXPECT_EQ(drain(one), std::vector<std::string>{"10.9.8.7"});
}

TEST(AddressFactory, NamesFromASetAndAFile)
{
    qmoStringSet names;
    names.Add(qmoString("127.0.0.3"));
    names.Add(qmoString("nohost.invalid"));
    names.Add(qmoString("localhost"));
    qmoListIPAddressFactory list(names);
    // Drained without Start(): unlike the one-address kinds, a new list factory already stands at
    // its first name.
    std::vector<std::string> fromStart = drain(list);
    ASSERT_TRUE(list.Start());
    std::vector<std::string> got = drain(list);
    ASSERT_EQ(got.size(), 2u) << "the unresolvable name is passed over";
    EXPECT_EQ(got[0], "127.0.0.3");
    // Which of the two localhost gives depends on the resolver settings of the machine.
    EXPECT_TRUE(got[1] == "127.0.0.1" || got[1] == "::1") << got[1];
    EXPECT_EQ(fromStart, got) << "a fresh iterator starts at the front";
    ASSERT_TRUE(list.Start());
    EXPECT_EQ(drain(list), got);

    qmoListIPAddressFactory single("127.0.0.9");
    ASSERT_TRUE(single.Start());
    EXPECT_EQ(drain(single), std::vector<std::string>{"127.0.0.9"});

    // The process id keeps test runs at the same time from sharing a file.
    std::string path = testing::TempDir() + "ipfactory_hosts" + std::to_string(getpid()) + ".txt";
    // Covers the separators: several blanks, an empty line, a leading tab and a last name without
    // a newline. The temporary stream closes at the end of this statement, so the file is complete
    // before the factory reads it.
    std::ofstream(path) << "127.0.0.4  nohost.invalid\n\n\t127.0.0.5\n127.0.0.6";
    qmoFileIPAddressFactory file(path.c_str());
    ASSERT_TRUE(file.Start());
    EXPECT_EQ(drain(file), (std::vector<std::string>{"127.0.0.4", "127.0.0.5", "127.0.0.6"}));
    file.Stop();
    ASSERT_TRUE(file.Start()) << "a new pass reads from the top";
    EXPECT_EQ(drain(file).size(), 3u);
    file.Stop();
    unlink(path.c_str());

    qmoFileIPAddressFactory missing("/nonexistent/hosts");
    // The constructor has no result to return, so a file that cannot be opened is reported by
    // Start().
    EXPECT_FALSE(missing.Start());
    EXPECT_TRUE(drain(missing).empty());
}
