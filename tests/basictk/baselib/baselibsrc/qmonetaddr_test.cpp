// Name information of a socket address: the length given by the family,
// the numeric text as the C library writes it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

namespace {

// Checks that the name lookup wrapper works out the address length from the family and hands back
// the C library's numeric text. An interceptor placed in the dispatch table notes the length it is
// given in this variable and passes the call on, so a case can compare length and text from one
// call. The checks after the interceptor's removal go through the plain table.
int seenLength = -1;

int recordingGetNameInfo(const struct sockaddr *addr, int addrlen, char *host, DWORD hostlen, char *serv, DWORD servlen,
                         int flags)
{
    seenLength = addrlen;
    // The call goes on through the _nsb entry, not the slot this function fills, so it does not
    // come back here.
    return qmoDispatch.qmo_getnameinfo_nsb(addr, addrlen, host, hostlen, serv, servlen, flags);
}

TEST(NetNameInfo, LengthByFamilyAndNumericTextOfTheCLibrary)
{
    struct Case {
        const char *text;
        int family;
        int length;
    };
    const Case cases[] = {
        {"192.0.2.7", AF_INET, 16},          {"10.255.0.1", AF_INET, 16},       {"::1", AF_INET6, 28},
        {"2001:db8::1:0:0:1", AF_INET6, 28}, {"::ffff:10.0.0.1", AF_INET6, 28}, {"fe80::1", AF_INET6, 28},
    };
    qmoDispatchOps ops;
    ops.qmo_getnameinfo = recordingGetNameInfo;
    qmoDispatchInstallInterceptors(&ops);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sockaddr_storage storage;
        memset(&storage, 0, sizeof storage);
        // The two address fields lie at different offsets, so the target follows the family;
        // inet_pton writes 4 bytes for IPv4 and 16 for IPv6.
        void *bytes = c.family == AF_INET ? (void *)&((sockaddr_in *)&storage)->sin_addr
                                          : (void *)&((sockaddr_in6 *)&storage)->sin6_addr;
        storage.ss_family = (sa_family_t)c.family;
        ASSERT_EQ(inet_pton(c.family, c.text, bytes), 1);
        char expected[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(c.family, bytes, expected, sizeof expected), nullptr);
        char host[1025] = "unset";
        // Cleared for each case, so a lookup that bypassed the interceptor would show -1 and not
        // the length left by the case before.
        seenLength = -1;
        EXPECT_EQ(qmoNetGetNameInfo((sockaddr *)&storage, host, sizeof host, nullptr, 0, NI_NUMERICHOST), 0);
        EXPECT_EQ(seenLength, c.length);
        EXPECT_STREQ(host, expected);
    }
    /* An unspecified family is given the IPv6 length; the resolver refuses it. */
    sockaddr_storage none;
    memset(&none, 0, sizeof none);
    char host[64];
    EXPECT_NE(qmoNetGetNameInfo((sockaddr *)&none, host, sizeof host, nullptr, 0, NI_NUMERICHOST), 0);
    EXPECT_EQ(seenLength, 28);
    qmoDispatchRemoveInterceptors();
    EXPECT_EQ(qmoNetGetNameInfo(nullptr, host, sizeof host, nullptr, 0, 0), EAI_FAIL);
    /* A service text comes back too. */
    sockaddr_in v4;
    memset(&v4, 0, sizeof v4);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(8080);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char service[32];
    EXPECT_EQ(
        qmoNetGetNameInfo((sockaddr *)&v4, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV),
        0);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_STREQ(service, "8080");
}

} // namespace
