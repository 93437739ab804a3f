/*
** The PDM trail records of a model's audit entries. The trail a model
** carries may hold records a client or another application added, and the
** records an earlier run derived from the same audit entries; the trail
** made here keeps the first and replaces the second, so extraction and
** merge can run any number of times without the records multiplying.
*/
#include "nd/engine/ndtrail.h"

#include <string>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdate.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjmark.h"

namespace {

/* The application code of the system's own records. */
constexpr int32_t kApplication = 1;

/* A wide text of the header, cut at its buffer's end. */
template <size_t N> xstring header_text(const char16_t (&text)[N])
{
    size_t n = 0;
    while (n < N && text[n])
        n++;
    return xstring(std::u16string(text, n).c_str());
}

bool derived_from_audit(ND_PDMTRecord_L03 *record)
{
    ND_PDMTRecord_VyrE_L03 *own = record ? ND_PDMTRecord_VyrE_L03::narrowOrNull(xobjectof(record)) : nullptr;
    if (!own)
        return false;
    const unsigned char stored = own->getStoredInKLX();
    return stored != 0 && stored != XBOOL_NULL;
}

} // namespace

int nd_trail_action(int action)
{
    switch (action) {
    case 17: return 1006;
    case 27: return 1007;
    case 1000:
    case 1002:
    case 1003:
    case 1004:
    case 1005: return action;
    default: return -1;
    }
}

int32_t nd_trail_time(const pobj_usr_rev *entry)
{
    const pobj_time &t = entry->mod_time;
    // The seventh field of a stored date is its zone flag (local time when
    // set), as the core's date record has it.
    const ptime date{t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday};
    return (int32_t)(uint32_t)(uint64_t)ptime_to_seconds(&date);
}

xrchandle<ND_PDMTRecord_VyrE_L03> nd_trail_record(const pobj_usr_rev *entry)
{
    return new ND_PDMTRecord_VyrE_L03_i(kApplication, XINT_NULL, nd_trail_time(entry), xstring(),
                                        header_text(entry->name), xstring(), nd_trail_action(entry->action), 1);
}

int nd_fill_pdm_trail(void *model, ND_PDMTrail_L03 *trail)
{
    P_object *p = model ? pmeta_get_p_obj(model) : nullptr;
    if (!p || !trail)
        return 0;
    pobj_usr_rev *entries = pobj_get_audit_trail(p);
    const int n = entries ? xar_count(&entries) : 0;
    for (int i = 0; i < n; i++)
        trail->addRecord(nd_trail_record(&entries[i]).get());
    return n;
}

xrchandle<ND_PDMTrail_L03> nd_make_pdm_trail(void *model, ND_PDMTrail_L03 *cached)
{
    xrchandle<ND_PDMTrail_L03_i> made(new ND_PDMTrail_L03_i());
    if (cached) {
        made->setOwnerIdx(cached->getOwnerIdx());
        made->setLastSaveIdx(cached->getLastSaveIdx());
        if (xrchandle<ND_PDMTRecordList_l03> records = cached->getRecords(); !records.isNull())
            for (int32_t i = 0; i < records->length(); i++)
                if (xrchandle<ND_PDMTRecord_L03> record = records->get(i); !derived_from_audit(record.get()))
                    made->addRecord(record);
    }
    nd_fill_pdm_trail(model, made.get());
    return made.get();
}
