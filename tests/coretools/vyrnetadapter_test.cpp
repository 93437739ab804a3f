// The network adapter's address against the kernel's interface list as
// Python's ioctl reads it, the skip switch, and the volume-serial fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coretools/vyrnetadapter.h"
#include "platform/platvol.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestpy.h"

namespace {

/* Of the interfaces that are not loopbacks, in index order, the first whose
** address is permanent, else the first; its hardware type and address as
** SIOCGIFHWADDR gives them: "type address", or "none". */
const char kFirstCard[] = R"(
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
cards = []
for index, name in sorted(socket.if_nameindex()):
    try:
        r = fcntl.ioctl(s.fileno(), 0x8927, struct.pack('256s', name.encode()[:15]))
    except OSError:
        continue
    kind = struct.unpack('H', r[16:18])[0]
    if kind == 772:
        continue
    try:
        permanent = open('/sys/class/net/%s/addr_assign_type' % name).read().strip() == '0'
    except OSError:
        permanent = False
    cards.append((not permanent, index, kind, ':'.join('%02x' % b for b in r[18:24])))
if cards:
    _, _, kind, address = min(cards)
    print(kind, address)
else:
    print('none')
)";

// Six pairs of digits, five colons and the terminator make 18.
std::string hex(const unsigned char *b)
{
    char s[18];
    snprintf(s, sizeof s, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return s;
}

} // namespace

TEST(NetAdapter, FirstCardMatchesTheKernelsList)
{
    std::vector<std::string> lines = testPythonLines(kFirstCard, {});
    ASSERT_EQ(lines.size(), 1u);
    if (lines[0] == "none")
        GTEST_SKIP() << "no network interface besides the loopback";
    // The line reads "type address"; stoi stops at the blank, and the rest after it is the
    // address.
    int type = std::stoi(lines[0]);
    std::string address = lines[0].substr(lines[0].find(' ') + 1);
    // Only these three hardware types have a kind of their own; for any other the adapter is
    // expected to report -1 and no address.
    int expectedKind = type == 1 ? 1 : type == 800 ? 2 : type == 774 ? 3 : -1;

    // The serial switch must be off already. Were it on, the volume serial could stand in for a
    // card's address and the comparison below would mean nothing.
    ASSERT_EQ(net_adapter_allow_serial(0), 0);
    unsigned char bytes[6];
    // The fill shows that a failed call really writes six zeros and does not just leave the buffer
    // alone; 99 does the same for the kind.
    memset(bytes, 0xAA, sizeof bytes);
    int kind = 99;
    int r = net_adapter_address_ndis(bytes, &kind);
    EXPECT_EQ(kind, expectedKind);
    // 17 characters are six pairs of digits and five colons.
    const bool found = expectedKind > 0 && address.size() == 17;
    EXPECT_EQ(r, found ? 1 : 0);
    EXPECT_EQ(hex(bytes), found ? address : "00:00:00:00:00:00");
    EXPECT_EQ(net_adapter_address_ndis(nullptr, &kind), 0);

    /* The machine's address is the first card's. */
    memset(bytes, 0xAA, sizeof bytes);
    EXPECT_EQ(net_adapter_address(bytes), found ? 1 : 0);
    EXPECT_EQ(hex(bytes), found ? address : "00:00:00:00:00:00");
    EXPECT_EQ(net_adapter_address(nullptr), 0);
}

/* The switch cannot be turned off again: it is tried in a child. */
TEST(NetAdapterChild, SkipSwitchAnswersZerosAsSuccess)
{
    net_adapter_skip();
    // Non-zero bytes, so that the zeros checked below must come from the call. The result is 1 all
    // the same: it alone does not tell a skipped adapter from a found one.
    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(net_adapter_address(bytes), 1);
    EXPECT_EQ(hex(bytes), "00:00:00:00:00:00");
}

// Once the switch is set, the process answers zeros, which would spoil the comparison with the
// first card.
TEST(NetAdapter, SkipSwitchInAChild) { testExpectChildrenPass("NetAdapterChild", ""); }

TEST(NetAdapter, VolumeSerialIsTheRootVolumes)
{
    DWORD serial = 0;
    ASSERT_TRUE(GetVolumeInformationW(u"/", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    unsigned char bytes[6];
    memset(bytes, 0xAA, sizeof bytes);
    EXPECT_EQ(volume_serial_bytes(bytes), 1);
    // The serial goes in low byte first and the last two bytes are zero: 0x12345678 gives 78 56 34
    // 12 00 00.
    const unsigned char expected[6] = {(unsigned char)serial,
                                       (unsigned char)(serial >> 8),
                                       (unsigned char)(serial >> 16),
                                       (unsigned char)(serial >> 24),
                                       0,
                                       0};
    EXPECT_EQ(memcmp(bytes, expected, 6), 0) << hex(bytes);
    EXPECT_EQ(volume_serial_bytes(nullptr), 0);
}

TEST(NetAdapter, NetbiosAnswersOnlyThroughTheSerialSwitch)
{
    ASSERT_EQ(net_adapter_serial_allowed(), 0);
    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    int kind = 99;
    EXPECT_EQ(net_adapter_address_netbios(bytes, &kind), 0);
    // Refused by the switch, the call leaves the kind untouched, whereas the NDIS form sets it
    // even when it fails.
    EXPECT_EQ(kind, 99);

    EXPECT_EQ(net_adapter_allow_serial(1), 0);
    EXPECT_EQ(net_adapter_serial_allowed(), 1);
    unsigned char serial[6];
    ASSERT_EQ(volume_serial_bytes(serial), 1);
    EXPECT_EQ(net_adapter_address_netbios(bytes, &kind), 1);
    // Kind 5 marks an address made from the volume serial.
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(memcmp(bytes, serial, 6), 0);
    // Turned off again, since the first-card test requires it off. The result is the former value,
    // 1.
    EXPECT_EQ(net_adapter_allow_serial(0), 1);
    EXPECT_EQ(net_adapter_address_netbios(bytes, &kind), 0);
}
