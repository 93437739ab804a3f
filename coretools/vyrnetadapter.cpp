#include "coretools/vyrnetadapter.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrhostos.h"

namespace {

enum { ADDRESS_SIZE = 6 };

constinit std::atomic<int> allowSerial{0};
constinit std::atomic<bool> skipAdapters{false};
/* The last address read; a copy for the process, written by one caller at
** a time under the engine's lock. */
unsigned char lastRead[ADDRESS_SIZE];

/* Whether the kernel reports the link's address as the card's own
** ("addr_assign_type" 0), not a random, stolen or assigned one. */
bool permanentAddress(const char *name)
{
    char path[96];
    snprintf(path, sizeof path, "/sys/class/net/%s/addr_assign_type", name);
    FILE *f = fopen(path, "re");
    if (!f)
        return false;
    char line[8] = "";
    bool permanent = fgets(line, sizeof line, f) && line[0] == '0' && (line[1] == '\n' || line[1] == 0);
    fclose(f);
    return permanent;
}

/* The first network card: of the links that are not loopbacks, in the
** order the kernel registered them (index), the first whose address is
** permanent (the card's own, as a driver's permanent-address query gives
** it), else the first. Its hardware type, and its address when it has one
** of six bytes. */
bool firstCard(int *type, unsigned char *address, bool *haveAddress)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    const sockaddr_ll *first = nullptr, *permanent = nullptr;
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const sockaddr_ll *link = (const sockaddr_ll *)i->ifa_addr;
        if (link->sll_hatype == ARPHRD_LOOPBACK)
            continue;
        if (!first || link->sll_ifindex < first->sll_ifindex)
            first = link;
        if ((!permanent || link->sll_ifindex < permanent->sll_ifindex) && i->ifa_name && permanentAddress(i->ifa_name))
            permanent = link;
    }
    const sockaddr_ll *card = permanent ? permanent : first;
    if (card) {
        *type = card->sll_hatype;
        *haveAddress = card->sll_halen == ADDRESS_SIZE;
        if (*haveAddress)
            memcpy(address, card->sll_addr, ADDRESS_SIZE);
    }
    freeifaddrs(list);
    return card != nullptr;
}

int kindOfMedium(int type)
{
    switch (type) {
    case ARPHRD_ETHER: return NET_ADDRESS_ETHERNET;
    case ARPHRD_IEEE802_TR: return NET_ADDRESS_TOKEN_RING;
    case ARPHRD_FDDI: return NET_ADDRESS_FDDI;
    default: return NET_ADDRESS_OTHER_MEDIUM;
    }
}

} // namespace

extern "C" {

int net_adapter_address(unsigned char *destination)
try {
    if (!destination)
        return 0;
    memset(destination, 0, ADDRESS_SIZE);
    memset(lastRead, 0, sizeof lastRead);
    if (skipAdapters.load(std::memory_order_relaxed))
        return 1;
    /* There is no Windows 9x here: the adapter reader always answers. */
    if (net_adapter_address_ndis(lastRead, nullptr) != 1)
        return 0;
    memcpy(destination, lastRead, ADDRESS_SIZE);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void net_adapter_skip(void)
try {
    skipAdapters.store(true, std::memory_order_relaxed);
}
QMO_C_CATCH_VOID(qmoNullConv)

int net_adapter_address_ndis(unsigned char *destination, int *kind)
try {
    if (!destination)
        return 0;
    memset(destination, 0, ADDRESS_SIZE);
    int type = 0;
    unsigned char address[ADDRESS_SIZE];
    bool haveAddress = false;
    if (!vyr_is_win9x() && firstCard(&type, address, &haveAddress)) {
        int k = kindOfMedium(type);
        if (kind)
            *kind = k;
        if (k != NET_ADDRESS_OTHER_MEDIUM && haveAddress) {
            memcpy(destination, address, ADDRESS_SIZE);
            return 1;
        }
    }
    return net_adapter_address_netbios(destination, kind);
}
QMO_C_CATCH(qmoNullConv)

int net_adapter_address_netbios(unsigned char *destination, int *kind)
try {
    if (!destination)
        return 0;
    /* There is no NetBIOS here: enumerating the adapters fails, so no
    ** adapter is asked and only the serial number can answer. */
    if (allowSerial.load(std::memory_order_relaxed) != 0 && volume_serial_bytes(destination)) {
        if (kind)
            *kind = NET_ADDRESS_VOLUME_SERIAL;
        return 1;
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int volume_serial_bytes(unsigned char *destination)
try {
    if (!destination)
        return 0;
    DWORD serial = 0;
    if (!win32GetVolumeInformationW(u"/", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return 0;
    for (int i = 0; i < 4; i++)
        destination[i] = (unsigned char)(serial >> (8 * i));
    destination[4] = destination[5] = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int net_adapter_allow_serial(int allow)
try {
    return allowSerial.exchange(allow, std::memory_order_relaxed);
}
QMO_C_CATCH(qmoNullConv)

int net_adapter_serial_allowed(void)
try {
    return allowSerial.load(std::memory_order_relaxed);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
