/*
** The six-byte hardware address of the machine's network adapter, from
** which models take their machine number, and its fallbacks.
**
** The adapter reader asks the first network card: of the links that are
** not loopbacks, in the order the kernel registered them (as getifaddrs
** lists them), the first whose address is the card's permanent one
** (/sys/class/net/<name>/addr_assign_type 0), else the first; its hardware
** type gives the medium and its six-byte link address the bytes. This
** platform has no NetBIOS, so the NetBIOS reader's enumeration always
** fails and only the volume-serial fallback can answer, when the
** process-wide switch allows it. The volume serial is the platform's serial
** of "/".
*/
#pragma once

#include "platform/vyrexport.h"

/* Kinds of address the readers report. */
enum {
    NET_ADDRESS_ETHERNET = 1,
    NET_ADDRESS_TOKEN_RING = 2,
    NET_ADDRESS_FDDI = 3,
    NET_ADDRESS_VOLUME_SERIAL = 5,
    NET_ADDRESS_OTHER_MEDIUM = -1,
};

VYR_BEGIN_C

/* 1 and the machine's address, kept as the last one read; 0 and six zero
** bytes when no reader found one; 1 and six zero bytes, asking nothing,
** once net_adapter_skip was called. */
VYR_EXPORT int net_adapter_address(unsigned char *destination);
/* Switches the skip switch on for the rest of the process. */
VYR_EXPORT void net_adapter_skip(void);
/* 1 and the first card's address (kind 1 to 3); else the NetBIOS
** reader's answer. destination is zeroed first; kind may be null. */
VYR_EXPORT int net_adapter_address_ndis(unsigned char *destination, int *kind);
/* 1 and an adapter's address (kind 1), or the volume serial (kind 5) when
** the adapters fail and the switch allows it; else 0. */
VYR_EXPORT int net_adapter_address_netbios(unsigned char *destination, int *kind);
/* 1 and the serial number of the root volume, four bytes lowest first and
** two zero bytes; 0 when it cannot be read. */
VYR_EXPORT int volume_serial_bytes(unsigned char *destination);
/* Sets the serial fallback switch; the previous value. */
VYR_EXPORT int net_adapter_allow_serial(int allow);
VYR_EXPORT int net_adapter_serial_allowed(void);

VYR_END_C
