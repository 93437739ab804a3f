// The parameters and dependencies of the large model header the benchmarks
// of the metadata store work on: parameters of four value types in turn,
// dependencies with two member ids each.
#pragma once

#include <cstdio>
#include <string>

#include "basictk/rtlcore/xar.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "tests/modeldata/pobject_testutil.h"

namespace pobjbench {

constexpr int kMemberKind = 0x800000;

inline std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

inline void add_params_and_deps(P_object *p, int params, int deps)
{
    char name[48];
    for (int i = 0; i < params; i++) {
        snprintf(name, sizeof name, "PARAM_%05d", i);
        const std::u16string n = wide(name);
        switch (i % 4) {
        case 0: pobjtest::add_param(p, n.c_str(), POBJ_VALUE_DOUBLE, i * 0.25 + 1.0 / (i + 3)); break;
        case 1:
            pobjtest::add_param(p, n.c_str(), POBJ_VALUE_STRING, 0, 0, wide("value_" + std::to_string(i)).c_str());
            break;
        case 2: pobjtest::add_param(p, n.c_str(), POBJ_VALUE_INT, 0, i * 37 - 5000); break;
        default: pobjtest::add_param(p, n.c_str(), POBJ_VALUE_BOOL, 0, i & 1);
        }
    }
    VYR_REVVER stamp{};
    stamp.number = 2;
    stamp.version = 1;
    for (int i = 0; i < deps; i++) {
        snprintf(name, sizeof name, "model_%05d.prt", i);
        add_dependency(&p->depend, wide(name).c_str(), 1, 0, kMemberKind, &stamp, u"why", -1);
        p_depend *d = p->depend[xar_count(&p->depend) - 1];
        depend_add_member(d, 2 * i + 1, kMemberKind);
        depend_add_member(d, 2 * i + 2, kMemberKind);
    }
}

} // namespace pobjbench
