/*
** The trail and type workers read what the collecting propagators got from
** one extraction of the J01 model ND and the trail: nothing here touches
** the model file itself.
**
** The model name drops a directory at '/' as well as at '\\': with the
** backslash alone no trail of a Linux path would ever be found.
*/
#include "nd/engine/vyretrail.h"

#include <memory>
#include <string>

#include "nd/engine/nddebuglog.h"
#include "nd/engine/vyrecheck.h"
#include "nd/engine/vyredriver.h"
#include "nd/engine/vyrelock.h"
#include "nd/gen/nd_application_j03.h"
#include "nd/gen/pdmtrail_kvb_l03.h"
#include "nd/gen/pdmtrail_l03.h"

namespace {

/* Record application names. */
enum : int32_t { kCadApplication = 1, kPdmClient = 4 };

/* The record's application name; 0 without an application. */
int32_t application_of(ND_PDMTRecord_L03 *record)
{
    // A record without an application yields 0, which matches neither constant, so the selection
    // in extractTrailInfo passes it over.
    xrchandle<ND_Application_J03> app = record->getApplicationId();
    return app.isNull() ? 0 : app->getName();
}

/* A new BSTR of the text into *field; nothing for a null text. */
void set_field(BSTR *field, const xstring &text)
{
    // The old pointer is overwritten without being freed, so the field has to be null on entry. A
    // null text leaves that null in place, which is how a caller sees that the value was not
    // found.
    if (!text.IsNull())
        *field = bstr_of(text);
}

/* The PDM client's values: the four identifiers into the summary, the
** others into the list while it has room. */
void read_pdm_values(ND_PDMTRecord_Kvb_L03 *record, NdTrailInfo *info, BstrArray *names, BstrArray *values, int *count)
{
    xrchandle<ND_SimpleValueDict_L03> dict = record->getValues();
    if (dict.isNull())
        return;
    const struct {
        const char *key;
        BSTR NdTrailInfo::*field;
    } ids[] = {{"MasterGlobalId", &NdTrailInfo::MasterGlobalId},
               {"IterationGlobalId", &NdTrailInfo::IterationGlobalId},
               {"OwnerServerId", &NdTrailInfo::OwnerServerId},
               {"ExportingServerId", &NdTrailInfo::ExportingServerId}};
    // The walk goes by slot and not by entry, so a slot that gives no key or no value is skipped.
    // The list therefore follows the dictionary's slot order, not a sorted one.
    for (int32_t slot = 0; slot < dict->slotCount(); slot++) {
        xstring key;
        xrchandle<ND_SimpleValue_L03> value;
        if (!dict->getKeyAt(slot, &key) || !dict->getValueAt(slot, &value) || key.IsNull() || value.isNull())
            continue;
        // The text member, whatever the value's kind.
        const xstring text = value->getString();
        // A matched identifier stays out of the list even when its text is null and its field was
        // left alone.
        bool identifier = false;
        for (const auto &id : ids) {
            if (key == id.key) {
                set_field(&(info->*id.field), text);
                identifier = true;
                break;
            }
        }
        // This continues instead of leaving the loop, because an identifier may still sit in a
        // later slot after the list is full. A null count turns the list off while the identifiers
        // are still collected.
        if (identifier || !count || *count >= VYRE_TRAIL_ENTRIES)
            continue;
        // Key and text go to the same index, and the count rises once for both, so names[i] and
        // values[i] stay paired. With a description already at 0 the first value here lands at 1.
        if (names)
            names->put(*count, key);
        if (values)
            values->put(*count, text);
        ++*count;
    }
}

/* The collecting propagators of one trail extraction: the J01 model ND
** alone (no J03 link) and the trail. */
struct trail_propagators {
    KvbNdMergePropagator j01{ND_Model_J01::rtti()};
    KvbNdMergePropagator trail{ND_PDMTrail_L03::rtti()};

    // Both collectors are filled by one driver run, so the model and the trail come from the same
    // opening of the file. The driver's code is passed on unchanged.
    int extract(const char *narrow_path)
    {
        ndpropagator *heads[2] = {&j01, &trail};
        return vyre_nd_extract_file(narrow_path, 2, heads);
    }
};

/* The first model of the J01 collection that is not a family-table
** instance (its key has no '<'), in bucket order. */
xrchandle<ND_Model_J01> own_model(xanydictionary *models)
{
    for (int32_t slot = 0; slot < models->slotCount(); slot++) {
        xstring key;
        xany value;
        if (!models->getKeyAt(slot, &key) || !models->getValueAt(slot, &value))
            continue;
        // An instance key such as "bolt_m6<bolt>.prt" is passed over, while "bolt.prt" is taken.
        if (key.IsNull() || key.Pos("<") >= 0)
            continue;
        // The search ends at the first key that is not an instance. If its value does not narrow
        // to a J01 model the result is a null handle, the same as when no key qualifies.
        return xrchandle<ND_Model_J01>(ND_Model_J01::narrowOrNull(vyre_object_of(value)));
    }
    return xrchandle<ND_Model_J01>();
}

/* The model's first parameter named "description" in any case, as entry 0. */
void description_entry(ND_Model_J01 *model, BstrArray &names, BstrArray &values, int &count)
{
    xrchandle<ND_ModelParameters_J01> params = model->getParameters();
    if (params.isNull())
        return;
    xrchandle<ND_ParameterDict> dict = params->getParameters();
    if (dict.isNull())
        return;
    for (int32_t slot = 0; slot < dict->slotCount(); slot++) {
        xstring key;
        xrchandle<ND_Parameter_J01> param;
        if (!dict->getKeyAt(slot, &key) || !dict->getValueAt(slot, &param) || key.IsNull() || param.isNull())
            continue;
        // The match is on the parameter's own name and not on the dictionary key. Lowering it
        // first lets "DESCRIPTION" and "Description" both match.
        const xstring name = param->getName();
        if (name.IsNull() || !(name.ToLower() == "description"))
            continue;
        xrchandle<ND_ParamValue_J01> value = param->getValue();
        // The entry is labelled "Description" whatever the parameter's spelling. It is made even
        // when the parameter has no value, with a null text, and count becomes 1 so that the PDM
        // values follow from index 1.
        names.put(0, xstring("Description"));
        values.put(0, value.isNull() ? xstring() : value->getStringValue());
        count = 1;
        return;
    }
}

/* Fills a list of names of the items, null names skipped; hands it out
** when it has entries. */
template <class Seq, class Name> void name_list(Seq *items, int *count, SAFEARRAY **out, Name name_of)
{
    const int32_t n = items ? items->length() : 0;
    if (n <= 0)
        return;
    if (count)
        *count = n;
    // The array is sized for all items but filled without gaps. With five items of which one has
    // no name, elements 0 to 3 are filled, the count is 4 and the last element stays unused.
    BstrArray list{ULONG(n)};
    if (!list)
        throw std::bad_alloc();
    int filled = 0;
    for (int32_t i = 0; i < n; i++) {
        const xstring entry = name_of(items->get(i));
        if (!entry.IsNull())
            list.put(filled++, entry);
    }
    if (count)
        *count = filled;
    if (filled > 0)
        list.hand_to(out);
}

/* name<library>.type of a dependency; null without a name or type. */
xstring dependency_name(ND_Dependency_J01 *dep)
{
    if (!dep)
        return xstring();
    xrchandle<ND_ModelDescriptor_J01> to = dep->getToModelDescriptor();
    if (to.isNull())
        return xstring();
    const xstring name = to->getName(), type = to->getType(), library = to->getLibraryName();
    if (name.IsNull() || type.IsNull())
        return xstring();
    xstring entry = name;
    // Name "bolt", library "std" and type "prt" give "bolt<std>.prt"; a null or empty library
    // gives "bolt.prt".
    if (!library.IsNull() && !library.IsEmpty()) {
        entry += "<";
        entry += library;
        entry += ">";
    }
    entry += ".";
    entry += type;
    return entry;
}

} // namespace

// Turns a path into the name the trail is looked up by: "/work/Bolt.prt.12" gives "Bolt.prt". Case
// is kept here, and extractTrailInfo lowers it for the lookup.
xstring vyre_trail_model_name(const char16_t *path)
{
    if (!path)
        return xstring();
    const std::u16string text(path);
    const size_t slash = text.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? text : text.substr(slash + 1);
    // A path that ends in a separator names no model; the null result makes extractTrailInfo
    // return false.
    if (name.empty())
        return xstring();
    // The cut is at the second dot, so name and extension stay and the version goes. A name with
    // one dot or none is kept whole.
    const size_t first = name.find(u'.');
    if (first != std::u16string::npos) {
        const size_t second = name.find(u'.', first + 1);
        if (second != std::u16string::npos)
            name.resize(second);
    }
    return xstring(name.c_str());
}

// Finds the model's trail in the collector, picks the latest CAD record and the latest PDM client
// record, and fills the summary from them. False means that no trail with records was found, which
// both callers log without failing.
bool extractTrailInfo(KvbNdMergePropagator *trail, NdTrailInfo *info, const xstring &model_name, BstrArray *names,
                      BstrArray *values, int *count)
{
    NdTrailInfo scratch{};
    if (!info)
        info = &scratch;
    // The times are cleared before the first early return, so a model without a trail reports 0
    // for both.
    info->CadTime = 0;
    info->PdmTime = 0;
    xanydictionary *collected = trail ? trail->collected() : nullptr;
    if (!collected || model_name.IsNull())
        return false;
    xany found;
    // The lookup uses the lower-case name, so it relies on the collector's keys being lower case
    // too.
    if (!collected->lookup(model_name.ToLower(), &found))
        return false;
    ND_PDMTrail_L03 *t = ND_PDMTrail_L03::narrowOrNull(vyre_object_of(found));
    if (!t)
        return false;
    xrchandle<ND_PDMTRecordList_l03> records = t->getRecords();
    if (records.isNull() || records->length() == 0)
        return false;

    xrchandle<ND_PDMTRecord_L03> cad;
    xrchandle<ND_PDMTRecord_Kvb_L03> pdm;
    for (int32_t i = 0; i < records->length(); i++) {
        xrchandle<ND_PDMTRecord_L03> record = records->get(i);
        if (record.isNull())
            continue;
        const int32_t app = application_of(record.get());
        // On equal times the earlier record stays chosen.
        if (app == kCadApplication) {
            // For CAD times 100, 250 and 250 the second record is kept. The records need not be in
            // time order.
            if (cad.isNull() || record->getTime() > cad->getTime())
                cad = record;
        } else if (app == kPdmClient) {
            // A PDM client record must also be of the Kvb type, since only that type carries the
            // values read below; others are ignored.
            ND_PDMTRecord_Kvb_L03 *kvb = ND_PDMTRecord_Kvb_L03::narrowOrNull(xobjectof(record.get()));
            if (kvb && (pdm.isNull() || kvb->getTime() > pdm->getTime()))
                pdm = xrchandle<ND_PDMTRecord_Kvb_L03>(kvb);
        }
    }
    const int32_t cad_time = cad.isNull() ? 0 : cad->getTime();
    const int32_t pdm_time = pdm.isNull() ? 0 : pdm->getTime();
    log_line("Model %s VyrE time: %d   Kvb time: %d", xstrview(model_name), cad_time, pdm_time);
    info->CadTime = cad_time;
    info->PdmTime = pdm_time;
    // The PDM record wins whenever there is one, even if the CAD record is newer. Its null
    // revision string does not fall back to the CAD record's.
    if (!pdm.isNull()) {
        set_field(&info->RevString, pdm->getRevString());
        read_pdm_values(pdm.get(), info, names, values, count);
    } else if (!cad.isNull()) {
        set_field(&info->RevString, cad->getRevString());
    }
    return true;
}

int FileExtractNDTrailCommon(const char16_t *path, NdTrailInfo *info, int *count, SAFEARRAY **names, SAFEARRAY **values,
                             bool *hasND, int *type, int *subtype, xrchandle<ND_Model_J01> *model)
{
    log_line(" FileExtractNDTrailCommon %S", path);
    if (count)
        *count = 0;
    trail_propagators props;
    // The lock is recursive, so a caller that already holds it can enter here.
    auto guard = vyre_api_guard();
    const xstring narrow(path);

    int file_type = 0, file_subtype = -2;
    const int code = vyre_file_check_type(narrow, &file_type, &file_subtype);
    // The check's results are written before its code is tested, so the caller gets them on
    // failure too.
    if (hasND)
        *hasND = code == 0 && file_type != 0;
    if (type)
        *type = file_type;
    if (subtype)
        *subtype = file_subtype;
    if (code != 0) {
        log_line("FileExtractNDTrailCommon vyre_file_check_type fails for %S ugctype=%d err=%d", path, file_type, code);
        return code;
    }
    if (file_type == 0) {
        log_line("FileExtractNDTrailCommon No ND for %S for the VizType=%d", path, 0);
        return 0;
    }
    // Either nonzero driver code, 1 or 2, is reported as 1 here.
    if (props.extract(narrow) != 0) {
        log_line("FileExtractNDTrailCommon fails for %S", path);
        return 1;
    }
    BstrArray name_array(VYRE_TRAIL_ENTRIES), value_array(VYRE_TRAIL_ENTRIES);
    if (!name_array || !value_array)
        throw std::bad_alloc();
    xanydictionary *models = props.j01.collected();
    if (!models) {
        log_line("FileExtractNDTrailCommon fails for %s , couldn't extract J01 model ND", xstrview(narrow));
        return 1;
    }
    // One counter runs through both steps: the description may set it to 1, and extractTrailInfo
    // appends from there, so this order must hold.
    int entries = 0;
    xrchandle<ND_Model_J01> own = own_model(models);
    if (own.isNull()) {
        log_line("Cannot find J01 ND  for %s", xstrview(narrow));
    } else {
        description_entry(own.get(), name_array, value_array, entries);
    }
    if (!extractTrailInfo(&props.trail, info, vyre_trail_model_name(path), &name_array, &value_array, &entries))
        log_line("FileExtractNDTrailCommon extractTrailInfo fails for %s", xstrview(narrow));
    // The arrays are handed out only here, past every failing return, and whole: unused elements
    // remain beyond the count.
    name_array.hand_to(names);
    value_array.hand_to(values);
    if (count)
        *count = entries;
    // The handle may be null when no own model was found; vyre_type_lists accepts that and does
    // nothing.
    if (model)
        *model = own;
    return 0;
}

int vyre_extract_trail(const char16_t *path, NdTrailInfo *info)
{
    trail_propagators props;
    auto guard = vyre_api_guard();
    const xstring narrow(path);
    if (props.extract(narrow) != 0) {
        log_line("VyreFileExtractTrailND fails for %S", path);
        return 1;
    }
    if (!props.j01.collected()) {
        log_line("VyreFileExtractTrailND  fails for %s , couldn't extract J01 model ND", xstrview(narrow));
        return 1;
    }
    // With null arrays and a null count only the times, the revision string and the identifiers
    // are read.
    if (!extractTrailInfo(&props.trail, info, vyre_trail_model_name(path), nullptr, nullptr, nullptr))
        log_line("VyreFileExtractTrailND extractTrailInfo fails for %s", xstrview(narrow));
    return 0;
}

void vyre_type_lists(ND_Model_J01 *model, int *depCount, SAFEARRAY **depNames, int *instCount, SAFEARRAY **instNames)
{
    if (!model)
        return;
    // Dependencies and family table are handled independently, so a model lacking one still gets
    // the other's list.
    xrchandle<ND_ModelDependencies_J01> deps = model->getDependencies();
    if (!deps.isNull()) {
        xrchandle<ND_DependencySet> set = deps->getDependencies();
        name_list(set.get(), depCount, depNames,
                  [](const xrchandle<ND_Dependency_J01> &dep) { return dependency_name(dep.get()); });
    }
    xrchandle<ND_ModelFamilyTable_J01> table = model->getFamilyTable();
    if (!table.isNull()) {
        xrchandle<ND_InstanceRelationshipSet> rels = table->getInstanceRels();
        // A null relationship gives a null name, which name_list skips.
        name_list(rels.get(), instCount, instNames, [](const xrchandle<ND_GenericInstanceRelationship_J01> &rel) {
            return rel.isNull() ? xstring() : rel->getInstanceName();
        });
    }
}
