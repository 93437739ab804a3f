#include "coretools/vyrnetadapter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrhostos.h"

namespace {

enum { ADDRESS_SIZE = 6 };
/* Hardware types of the kernel's interface list. */
enum { HW_ETHER = 1, HW_LOOPBACK = 772, HW_FDDI = 774, HW_TOKEN_RING = 800 };
const char kNetDir[] = "/sys/class/net";

constinit std::atomic<int> allowSerial{0};
constinit std::atomic<bool> skipAdapters{false};
/* The last address read; a copy for the process, written by one caller at
** a time under the engine's lock. */
unsigned char lastRead[ADDRESS_SIZE];

/* The first line of a small file of the interface list. */
bool readLine(const std::string &path, std::string &line)
{
    FILE *f = fopen(path.c_str(), "re");
    if (!f)
        return false;
    char buf[128];
    bool ok = fgets(buf, sizeof buf, f) != nullptr;
    fclose(f);
    if (!ok)
        return false;
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

bool readType(const std::string &name, int *type)
{
    std::string line;
    if (!readLine(std::string(kNetDir) + "/" + name + "/type", line))
        return false;
    char *end = nullptr;
    long v = strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || *end)
        return false;
    *type = (int)v;
    return true;
}

/* "aa:bb:cc:dd:ee:ff" only. */
bool readAddress(const std::string &name, unsigned char *out)
{
    std::string line;
    if (!readLine(std::string(kNetDir) + "/" + name + "/address", line) || line.size() != 17)
        return false;
    for (int i = 0; i < ADDRESS_SIZE; i++) {
        unsigned v = 0;
        for (int j = 0; j < 2; j++) {
            char c = line[(size_t)(3 * i + j)];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                return false;
            v = v * 16 + (unsigned)d;
        }
        if (i < ADDRESS_SIZE - 1 && line[(size_t)(3 * i + 2)] != ':')
            return false;
        out[i] = (unsigned char)v;
    }
    return true;
}

/* The first card: the first non-loopback interface in name order. */
bool firstCard(std::string &name, int *type)
{
    DIR *d = opendir(kNetDir);
    if (!d)
        return false;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        int t;
        if (readType(n, &t) && t != HW_LOOPBACK) {
            name = n;
            *type = t;
            return true;
        }
    }
    return false;
}

int kindOfMedium(int type)
{
    switch (type) {
    case HW_ETHER: return NET_ADDRESS_ETHERNET;
    case HW_TOKEN_RING: return NET_ADDRESS_TOKEN_RING;
    case HW_FDDI: return NET_ADDRESS_FDDI;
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
    std::string card;
    int type = 0;
    if (!vyr_is_win9x() && firstCard(card, &type)) {
        int k = kindOfMedium(type);
        if (kind)
            *kind = k;
        unsigned char address[ADDRESS_SIZE];
        if (k != NET_ADDRESS_OTHER_MEDIUM && readAddress(card, address)) {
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
