/*
** The nine flags of a model dependency, derived from its dependency type t
** (DepType) whenever they are read: nothing stores them, so they always agree
** with t. A positive t is a set of bits; of the others, -1 to -4 mark the
** special dependencies and every other value (0 and the unset 0x80000000
** included) sets no flag.
*/
#pragma once

#include <cstdint>

constexpr bool ndDepHas(int32_t t, uint32_t mask) { return t > 0 && ((uint32_t)t & mask) != 0; }

constexpr bool ndDepRequired(int32_t t)
{
    if (t <= 0)
        return t == -3 || t == -4;
    // These combinations share bits with the mask but are not required.
    if (t == 0x28000 || t == 0x808000 || t == 0x10008000 || t == 0x10028000)
        return false;
    return ndDepHas(t, 0x12FA2CF6);
}
constexpr bool ndDepDummy(int32_t t) { return t == -1; }
constexpr bool ndDepInstDummy(int32_t t) { return t == -2; }
constexpr bool ndDepMember(int32_t t) { return t == -3 || ndDepHas(t, 0x124A8002); }
constexpr bool ndDepBOMMember(int32_t t) { return t == -3 || ndDepHas(t, 0x020A8002); }
constexpr bool ndDepSuppressed(int32_t t) { return ndDepHas(t, 0x8000); }
constexpr bool ndDepUnplaced(int32_t t) { return ndDepHas(t, 0x020A0000); }
constexpr bool ndDepGeneric(int32_t t) { return ndDepHas(t, 0x20); }
constexpr bool ndDepInterchange(int32_t t) { return ndDepHas(t, 0x200000); }

/* The nine flag getters of a dependency storage class, read from its member
** DepType; the J01 and J03 dependencies share them. */
#define ND_DEPENDENCY_FLAG_GETTERS                                                                                     \
    unsigned char getIsRequiredDependency() override { return ndDepRequired(DepType); }                                \
    unsigned char getIsDummyDependency() override { return ndDepDummy(DepType); }                                      \
    unsigned char getIsInstDummyDependency() override { return ndDepInstDummy(DepType); }                              \
    unsigned char getIsMemberDependency() override { return ndDepMember(DepType); }                                    \
    unsigned char getIsBOMMemberDependency() override { return ndDepBOMMember(DepType); }                              \
    unsigned char getIsSuppressed() override { return ndDepSuppressed(DepType); }                                      \
    unsigned char getIsUnplaced() override { return ndDepUnplaced(DepType); }                                          \
    unsigned char getIsGeneric() override { return ndDepGeneric(DepType); }                                            \
    unsigned char getIsInterchange() override { return ndDepInterchange(DepType); }
