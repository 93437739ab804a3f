/*
** The J03 forms the editor checks and queues on, the L01 storage adapter,
** and the split of a record's values against the generic's parameters.
*/
#include <algorithm>
#include <map>

#include "tests/nd/editor/ndeditortest.h"

using namespace ndeditortest;

namespace {

// Turns L03 and L01 models into the J03 form and checks, mostly by comparing pointers, which parts
// are shared with the source, which are set anew and which are left out. The storage adapter then
// offers L01 models through the J03 storage interface and keeps what is put back. The split tests
// sort a record's values against a generic's parameters into three dictionaries: new values,
// values inherited from the generic, and the generic's previous values for names that are
// overridden. Those dictionaries are handed in as handles and filled by the call, so each case
// starts with handles of its own.
TEST(NdEditorConvert, L03ModelBecomesAVerifiedJ03ModelWithoutDependencies)
{
    ND_NamedModel_L03 source = gearL03();
    source.name = "asm";
    ND_NamedModel_J03 converted = toJ03(source);
    ASSERT_FALSE(converted.model.isNull());
    EXPECT_EQ(std::string(converted.name), "asm");
    EXPECT_EQ(converted.model->getVerified(), 1);
    EXPECT_TRUE(converted.model->getDependencies().isNull());
    EXPECT_EQ(converted.model->getDescriptor().get(), source.model->getDescriptor().get());
    ASSERT_FALSE(converted.model->getFamTable().isNull());
    EXPECT_EQ(std::string(converted.model->getFamTable()->getTopParent()->getName()), "gear");

    xrchandle<ND_ParamArray_K01> k01 = source.model->getParameters()->getParameters();
    xrchandle<ND_ParamArray> j03 = converted.model->getParameters()->getParameters();
    ASSERT_EQ(j03->length(), k01->length());
    for (int32_t i = 0; i < k01->length(); i++) {
        xrchandle<ND_Parameter_K01> from = k01->get(i);
        xrchandle<ND_Parameter_J03> to = j03->get(i);
        // The value object itself, unit and all.
        EXPECT_EQ(to->getValue().get(), static_cast<ND_Value_J03 *>(from->getValue().get()));
        xrchandle<ND_ParameterDef_J03> d = to->getDefinition();
        EXPECT_EQ(std::string(d->getVyrEName()), std::string(from->getDefinition()->getVyrEName()));
        EXPECT_EQ(std::string(d->getDBName()), "DBK");
        EXPECT_EQ(d->getValueType(), 3);
        EXPECT_TRUE(d->getDefault().isNull());
        EXPECT_TRUE(d->getRestriction().isNull());
        EXPECT_EQ(d->getAccessTbl().get(), from->getDefinition()->getAccessTbl().get());
        EXPECT_EQ(d->getDefinitOwner()->getName(), 9);
        EXPECT_EQ(d->getIsSystemParameter(), 1);
    }
    // The caller's model is untouched.
    EXPECT_EQ(source.model->getVerified(), 0);
    EXPECT_FALSE(source.model->getDependencies().isNull());
}

TEST(NdEditorConvert, EmptyOrMissingSetsAndModelsConvertToNull)
{
    // A set without parameters becomes a null set and not an empty one, whether the array is
    // empty, the set is missing or the set holds a null array. Code that reads a converted model
    // has to test the set before using it.
    EXPECT_TRUE(toJ03(gearL03(ND_ParamArray_K01::create())).model->getParameters().isNull());
    EXPECT_TRUE(paramSetToJ03(nullptr).isNull());
    EXPECT_TRUE(paramSetToJ03(new ND_ParamSet_K01_i(xrchandle<ND_ParamArray_K01>())).isNull());
    ND_NamedModel_L03 none;
    none.name = "kept?";
    ND_NamedModel_J03 nothing = toJ03(none);
    EXPECT_TRUE(nothing.model.isNull());
    // Without a model the name is dropped too, so the result is blank as a whole.
    EXPECT_TRUE(nothing.name.IsNull());
    EXPECT_TRUE(toJ03(ND_NamedModel_L01()).model.isNull());
}

TEST(NdEditorConvert, L01ModelSharesItsParts)
{
    ND_NamedModel_L01 source = gearL01();
    source.name = "asm";
    ND_NamedModel_J03 converted = toJ03(source);
    EXPECT_EQ(std::string(converted.name), "asm");
    // Here the parameter set is handed over as one object, where the L03 form has its parameters
    // compared one by one. A change made in place to the converted model's parts would therefore
    // show in the source.
    EXPECT_EQ(converted.model->getDescriptor().get(), source.model->getDescriptor().get());
    EXPECT_EQ(converted.model->getParameters().get(), source.model->getParameters().get());
    EXPECT_EQ(converted.model->getFamTable().get(), source.model->getFamTable().get());
}

TEST(NdEditorConvert, StorageAdapterOffersEverySourceModelInOrder)
{
    xrchandle<ND_NamedModelSeq_L01> sources(new ND_NamedModelSeq_L01());
    for (const char *name : {"first", "second"}) {
        ND_NamedModel_L01 m = gearL01();
        m.name = name;
        sources->append(m);
    }
    xrchandle<ND_Storage_J03_aux> storage(new ND_Storage_J03_aux(sources));
    // Seen as an object, the adapter reports the type of the interface and not one of its own.
    EXPECT_EQ(xobjectof(storage.get())->xgettype(), ND_Storage_J03::rtti());
    ND_Storage_J03 *asStorage = storage.get();
    // The names do not filter: a null list and a name that no source carries both return both
    // models, in the order of the source sequence.
    for (auto names : {xrchandle<xstringsequence>(), strings({"other.prt"})}) {
        xrchandle<ND_NamedModelSeq_J03> got = asStorage->getModels(names);
        ASSERT_EQ(got->length(), 2);
        EXPECT_EQ(std::string(got->get(0).name), "first");
        EXPECT_EQ(std::string(got->get(1).name), "second");
        EXPECT_EQ(got->get(1).model->getParameters().get(), sources->get(1).model->getParameters().get());
    }
    // Null until the first putModels, which then keeps the caller's sequence itself and not a
    // copy.
    EXPECT_TRUE(storage->storedModels().isNull());
    xrchandle<ND_NamedModelSeq_J03> back(new ND_NamedModelSeq_J03());
    EXPECT_TRUE(asStorage->putModels(back));
    EXPECT_EQ(storage->storedModels().get(), back.get());
}

/* The keys of a dictionary, sorted, with "=" and the value's identity
** ("nil" for a null value). */
template <class D> std::string entries(xrchandle<D> d, std::map<const void *, std::string> names)
{
    // A null dictionary reads "none", an empty one reads as empty text, so a result that was never
    // created can be told from one that was created and left empty.
    if (d.isNull())
        return "none";
    std::vector<std::string> out;
    for (int32_t i = 0; i < d->slotCount(); i++) {
        xstring key;
        typename D::ndvalue v;
        // A slot counts only if both its key and its value can be read. An object missing from the
        // map prints nothing after "=", which fails the comparison instead of passing unnoticed.
        if (d->getKeyAt(i, &key) && d->getValueAt(i, &v))
            out.push_back(std::string(key) + "=" + (v.isNull() ? "nil" : names[xobjectof(v.get())]));
    }
    // Sorted so that the expected text does not depend on the order of the slots.
    std::sort(out.begin(), out.end());
    std::string text;
    for (const auto &e : out)
        text += (text.empty() ? "" : " ") + e;
    return text;
}

xrchandle<ND_SimpleValueDict_J03> dict(std::initializer_list<std::pair<const char *, xrchandle<ND_SimpleValue_J03>>> l)
{
    // An entry with a null handle is stored as a key without a value, which is how a row states
    // that a name is present but not set.
    xrchandle<ND_SimpleValueDict_J03> d(ND_SimpleValueDict_J03::create());
    for (const auto &e : l)
        d->set(e.first, e.second);
    return d;
}

TEST(NdEditorSplit, ValuesSplitIntoNewInheritedAndPrevious)
{
    ND_NamedModel_J03 generic = gear();
    xrchandle<ND_ParamArray> params = generic.model->getParameters()->getParameters();
    xrchandle<ND_SimpleValue_J03> v = real(5), w = real(6);
    // Objects are named by address, so the expected texts check which object was passed on and not
    // merely an equal number.
    std::map<const void *, std::string> names{{xobjectof(v.get()), "v"}, {xobjectof(w.get()), "w"}};
    for (int32_t i = 0; i < params->length(); i++) {
        std::string n(params->get(i)->getDefinition()->getVyrEName());
        // Both layers get a name because the results differ in kind: previous holds the generic's
        // whole value object, inherited only the simple value inside it.
        names[xobjectof(params->get(i)->getValue().get())] = n + ".value";
        names[xobjectof(params->get(i)->getValue()->getValue().get())] = n + ".simple";
    }
    // In the second row D has a value, so it is new, and the instance holds D, so the generic's
    // D.value becomes previous. E has no value and takes E.simple from the generic. Z has no value
    // and no parameter to inherit from, so it appears nowhere. In the last row K lacks a value, so
    // it only inherits, although the instance holds it.
    struct {
        const char *what;
        xrchandle<ND_SimpleValueDict_J03> values;
        xrchandle<ND_SimpleValueDict_J03> instanceValues;
        const char *fresh;
        const char *inherited;
        const char *previous;
    } rows[] = {
        {"values only, no instance values", dict({{"D", v}, {"X", w}}), nullptr, "D=v X=w", "none", "none"},
        {"a name without a value inherits; one the instance holds keeps its previous value",
         dict({{"D", v}, {"E", nullptr}, {"Z", nullptr}}), dict({{"D", w}}), "D=v", "E=E.simple", "D=D.value"},
        {"instance values equal to the values", dict({{"D", v}, {"K", w}}), nullptr, "D=v K=w", "none", "none"},
        {"a null value never reaches the new values", dict({{"K", nullptr}}), dict({{"K", w}}), "none", "K=K.simple",
         "none"},
    };
    // The usual case: the record's instance values are its values.
    rows[2].instanceValues = rows[2].values;
    // This row is completed after the table because it needs the very dictionary that the table
    // has just built. It is addressed by position, so a row inserted before it shifts the index.
    rows[2].previous = "D=D.value K=K.value";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        xrchandle<ND_ValueDict_J03> previous;
        xrchandle<ND_SimpleValueDict_J03> inherited, fresh;
        EXPECT_TRUE(splitGenericValues(generic, row.values, row.instanceValues, previous, inherited, fresh));
        EXPECT_EQ(entries(fresh, names), row.fresh);
        EXPECT_EQ(entries(inherited, names), row.inherited);
        EXPECT_EQ(entries(previous, names), row.previous);
    }
}

TEST(NdEditorSplit, NothingToSplitLeavesTheResultsAlone)
{
    xrchandle<ND_ValueDict_J03> previous;
    xrchandle<ND_SimpleValueDict_J03> inherited, fresh;
    EXPECT_FALSE(splitGenericValues(gear(), ND_SimpleValueDict_J03::create(), nullptr, previous, inherited, fresh));
    // A model whose parameter set is null: there is a value to split but nothing to split it
    // against.
    xrchandle<ND_Model_J03> bare(
        new ND_Model_J03_i(descriptor("gear", "GEN", "prt"), nullptr, nullptr, nullptr, nullptr, 1));
    EXPECT_FALSE(
        splitGenericValues(ND_NamedModel_J03(bare, xstring()), values({"D"}), nullptr, previous, inherited, fresh));
    // False also means that the three handles were not touched, so a caller may pass them in
    // uninitialised and test them afterwards.
    EXPECT_TRUE(previous.isNull() && inherited.isNull() && fresh.isNull());
}

TEST(NdEditorSplit, TheFirstMatchesEndTheWalkAndTheRecordsDictionaryIsRefilled)
{
    // Two parameters share the name D, with the values 1 and 2, to show which of them supplies the
    // previous value.
    xrchandle<ND_ParamArray> twice(ND_ParamArray::create());
    xrchandle<ND_Parameter_J03> first = parameter(u"D", nullptr, real(1)), second = parameter(u"D", nullptr, real(2));
    twice->append(first);
    twice->append(second);
    xrchandle<ND_Model_J03> m(new ND_Model_J03_i(descriptor("gear", "GEN", "prt"), nullptr, nullptr,
                                                 new ND_ParamSet_J03_i(twice), nullptr, 1));
    xrchandle<ND_SimpleValueDict_J03> v = values({"D"});
    xrchandle<ND_ValueDict_J03> previous;
    // One dictionary serves as the values, as the instance values and as the result. The split has
    // to take what it needs from it before refilling it, and it keeps the same object.
    xrchandle<ND_SimpleValueDict_J03> inherited, fresh = v;
    ASSERT_TRUE(splitGenericValues(ND_NamedModel_J03(m, xstring()), v, v, previous, inherited, fresh));
    EXPECT_EQ(fresh.get(), v.get());
    xrchandle<ND_Value_J03> kept;
    ASSERT_TRUE(previous->lookup("D", &kept));
    // The value is that of the first D. Once the only asked name is matched the walk stops, so the
    // second D does not overwrite it.
    EXPECT_EQ(kept.get(), first->getValue().get());
}

TEST(NdEditorSplit, L03FormKeepsTheWholeK01Value)
{
    ND_NamedModel_L03 generic = gearL03();
    xrchandle<ND_ValueDict_K01> previous;
    xrchandle<ND_SimpleValueDict_J03> inherited, fresh;
    xrchandle<ND_SimpleValueDict_J03> v = values({"D"});
    ASSERT_TRUE(splitGenericValues(generic.model, v, v, previous, inherited, fresh));
    xrchandle<ND_Value_K01> kept;
    ASSERT_TRUE(previous->lookup("D", &kept));
    // The previous value is the K01 object itself, so its unit stays with it; a J03 dictionary
    // could not offer the unit through its type.
    EXPECT_EQ(kept.get(), generic.model->getParameters()->getParameters()->get(0)->getValue().get());
    EXPECT_FALSE(kept->getunit().isNull());
}

} // namespace
