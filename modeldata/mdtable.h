/*
** Builders of the metadata store's data-dictionary entries. Tables are
** static arrays the codec patches at run time (numbers, generations,
** table-init replacements), so they are mutable; the builders are constant
** expressions, so the tables are filled at compile time and no code runs
** for them before the library's load sequence.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "modelfile/vizdd.h"

namespace mdtab {

constexpr uint32_t T_REC = 0, T_INT = 1, T_DBL = 2, T_SHORT = 5, T_WIDE = 10;

constexpr VIZ_DD_ENTRY field(const char *name, uint32_t flags, const char *def, size_t offset, int32_t dim = 0)
{
    VIZ_DD_ENTRY e{};
    e.name = name;
    e.flags = flags;
    e.default_text = def;
    e.offset = int32_t(offset);
    e.dims[0] = dim;
    return e;
}

constexpr VIZ_DD_ENTRY record(const char *name, uint32_t flags, const char *def, size_t offset, size_t size,
                              VIZ_DD_ENTRY *rows, int count, int32_t dim = 0)
{
    VIZ_DD_ENTRY e = field(name, flags, def, offset, dim);
    e.size = int32_t(size);
    e.sub_table = rows;
    e.count = count;
    return e;
}

/* An entry whose on_table_init fills its placeholder rows. */
constexpr VIZ_DD_ENTRY with_init(VIZ_DD_ENTRY e, viz_dd_table_init_fn fn)
{
    e.on_table_init = fn;
    return e;
}

/* A row the table's on_table_init fills with viz_replace_entry. */
constexpr VIZ_DD_ENTRY placeholder(const char *name, size_t offset) { return field(name, 0, nullptr, offset); }

} // namespace mdtab
