#include "modelfile/vizsubtype.h"
#include <cstring>

namespace {

struct subtype_row {
    const char *name;
    int32_t message;
};

constexpr subtype_row kSubtypes[VIZ_SUBTYPE_COUNT] = {
    {"", 0},
    {"BULK", 0xE4C006},
    {"INTRCH", 0xE4C007},
    {"SUBST_INTCHG", 0xE4C008},
    {"FUNC_INTCHG", 0xE4C009},
    {"REGEN_BACKUP", 0xE4C00A},
    {"REG_MFG", 0xE4C00B},
    {"SMT_MFG", 0xE4C00C},
    {"HARNESS_MFG", 0xE4C00D},
    {"MOLD", 0xE4C00E},
    {"CAST", 0xE4C00F},
    {"DIEFACE", 0xE4C010},
    {"CMM", 0xE4C011},
    {"CAV", 0xE4C012},
    {"PROCESS", 0xE4C013},
    {"SCAN_SET", 0xE4C014},
    {"ASSEM_MFG", 0xE4C015},
    {"PART_MFG", 0xE4C016},
    {"SKEL_MODEL", 0xE4C017},
    {"NC_MODEL", 0xE4C018},
    {"MOLD_TOP_ASM", 0xE4C01B},
    {"EXT_SIMP_REP", 0xE4C02A},
    {"SHEETMETAL", 0xE4C031},
    {"FIGURE", 0xE4C02D},
    {"WELDMENT", 0xE4C02E},
    {"POSEFIG", 0xE4C037},
    {"POSEFIG_SEGMENT", 0xE4C038},
    {"CONFIGURE_ASM", 0xE4C036},
};

} // namespace

extern "C" const char *viz_subtype_name(int index)
{
    return index >= 0 && index < VIZ_SUBTYPE_COUNT ? kSubtypes[index].name : "";
}

extern "C" int viz_subtype_from_name(const char *name)
{
    if (!name || !*name)
        return -1;
    if (std::strcmp(name, "TOP_POSEFIG") == 0)
        return 25;
    if (std::strcmp(name, "SUB_POSEFIG") == 0)
        return 26;
    for (int i = 1; i < VIZ_SUBTYPE_COUNT; ++i)
        if (std::strcmp(name, kSubtypes[i].name) == 0)
            return i;
    return -1;
}

extern "C" int32_t viz_subtype_message_id(int data_type, int subtype)
{
    if (subtype == VIZ_SUBTYPE_NONE)
        return 0xE4C005;
    if (subtype == VIZ_SUBTYPE_GENERIC)
        return data_type == 1 ? 0xE4C003 : data_type == 2 ? 0xE4C002 : 0xE4C004;
    return subtype >= 1 && subtype < VIZ_SUBTYPE_COUNT ? kSubtypes[subtype].message : 0;
}
