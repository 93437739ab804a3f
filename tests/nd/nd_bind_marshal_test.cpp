/*
** The marshal functions of the ND bindings, called directly with a writer
** that records each call: null and empty values, containers, unions and
** dictionaries as one table. Then the dependencies, whose nine flags are not
** written, read back with the flags their DepType gives.
*/
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoapapi.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "nd/gen/nds11nall.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"

namespace {

/* Records each call as "op name value"; null values as "null", objects as
** "set" or "null" with the count of a container. */
class RecordingApi : public jixXMLSerializerAPI {
public:
    // Kept in call order and compared as a whole vector, so an extra, missing or reordered call
    // fails a row.
    std::vector<std::string> calls;
    std::vector<xobject *> objects; /* the objects passed, in order */

    // The value is not looked at: an any is recorded as "?", and nothing is added to objects for
    // it.
    void writeAny(const char *n, const xany &) override { add("any", n, "?"); }
    // 0x80 is the null of a boolean here, so 0 and 1 print as digits and an unset flag as "null".
    void writeBool(const char *n, unsigned char v) override { add("bool", n, v == 0x80 ? "null" : std::to_string(v)); }
    void writeInt(const char *n, int32_t v) override
    {
        // The smallest 32-bit integer stands for null, so a negative such as -2 still prints as a
        // number.
        add("int", n, v == (int32_t)0x80000000 ? "null" : std::to_string(v));
    }
    void writeReal(const char *n, double v) override { add("real", n, v == 1e126 ? "null" : std::to_string(v)); }
    void writeString(const char *n, const xstring &v) override
    {
        // A null string gives the bare word null, while an empty one gives two quotes with nothing
        // between, so the two stay apart in the expected calls.
        add("string", n, v.IsNull() ? "null" : std::string("'").append(std::string(xstrview(v))) + "'");
    }
    void writeObject(const char *n, xobject *v) override { addObject("struct", n, v, ""); }
    void writeUnion(const char *n, xobject *v) override { addObject("union", n, v, ""); }
    void writeArray(const char *n, xobject *v) override { addObject("array", n, v, ""); }
    void writeSequence(const char *n, xobject *v, int32_t count) override
    {
        // The count is recorded as the marshal function passed it, not taken from the container. A
        // null sequence therefore reads "seq ExtractPath null 0".
        addObject("seq", n, v, std::string(" ").append(std::to_string(count)));
    }
    void writeDictionary(const char *n, xobject *v, int32_t count) override
    {
        addObject("dict", n, v, std::string(" ").append(std::to_string(count)));
    }
    // Items are bracketed by these two calls; entriesOf expects a begin, a key, a value and an end
    // for an entry.
    void beginItem() override { calls.push_back("begin"); }
    void endItem() override { calls.push_back("end"); }

private:
    void add(const char *op, const char *n, const std::string &v)
    {
        // Sequence elements are written with an empty name, which is shown as two double quotes so
        // that the entry keeps its three parts, as in: struct "" set.
        calls.push_back(std::string(op) + " " + (*n ? n : "\"\"") + " " + v);
    }
    // Records the call and the pointer together, null pointers included, so the objects vector has
    // one entry per object call and lines up with the expected list. It does not descend into the
    // object, so a row shows one level of marshalling.
    void addObject(const char *op, const char *n, xobject *v, const std::string &count)
    {
        add(op, n, (v ? "set" : "null") + count);
        objects.push_back(v);
    }
};

// Turns a handle into the plain pointer the marshal functions take, with null for an empty handle.
// The pointer is compared by identity, so the handle has to stay in scope while a row uses it.
template <class T> xobject *objectOf(const xrchandle<T> &h) { return h ? xobjectof(h.get()) : nullptr; }

/* The entries a dictionary of class values holds, in bucket order, as the
** dictionary marshal should write them. */
template <class D> std::vector<std::string> entriesOf(D *d, const char *valueOp)
{
    std::vector<std::string> out;
    // Walks slots, not entries. A slot that yields no key or no value is skipped, which is how the
    // gaps in the table drop out of the expected calls.
    for (int32_t i = 0; i < d->slotCount(); i++) {
        xstring key;
        typename D::ndvalue v;
        if (!d->getKeyAt(i, &key) || !d->getValueAt(i, &v))
            continue;
        // Four strings per entry, so five entries make the twenty strings checked further down. A
        // null value keeps its entry and changes "set" to "null".
        out.insert(out.end(), {"begin", "string key '" + std::string(xstrview(key)) + "'",
                               std::string(valueOp) + " value " + (v ? "set" : "null"), "end"});
    }
    return out;
}

// Companion of entriesOf: same slot order and same skipping, so the n-th pointer belongs to the
// n-th value call. The null key argument asks just whether the slot holds a key.
template <class D> std::vector<xobject *> valuesOf(D *d)
{
    std::vector<xobject *> out;
    for (int32_t i = 0; i < d->slotCount(); i++) {
        typename D::ndvalue v;
        if (d->getKeyAt(i, nullptr) && d->getValueAt(i, &v))
            out.push_back(objectOf(v));
    }
    return out;
}

// Builds the objects first, runs the table of shapes over them, then sends the instance through a
// real write and read, and last passes an object of the wrong type.
TEST(NdBindMarshal, TheWriterCallsOfEachShape)
{
    xrchandle<INFO_CompInfo_K01_i> info(INFO_CompInfo_K01_i::factory(0));
    xrchandle<INFO_CompPath_K01_i> nullPath(INFO_CompPath_K01_i::factory(0));
    xrchandle<INFO_CompPath_K01_i> emptyPath(INFO_CompPath_K01_i::factory(0));
    // A created container without elements, against nullPath, whose sequence is left unset: the
    // first must be written as "set 0", the second as "null 0".
    emptyPath->setExtractPath(xrchandle<INFO_ExtractPath_K01>(INFO_ExtractPath_K01::create()));
    xrchandle<INFO_ExtractPath_K01> three(INFO_ExtractPath_K01::create());
    for (int i = 0; i < 3; i++)
        three->append(xrchandle<INFO_ExtractPathElem_K01>(INFO_ExtractPathElem_K01_i::factory(0)));
    xrchandle<ND_SimpleValue_J03_i> unset(ND_SimpleValue_J03_i::factory(0));
    xrchandle<ND_SimpleValue_J03_i> noLabel(ND_SimpleValue_J03_i::factory(0));
    // The raw setters put in a discriminator that matches no case. The 4 stored beside it must not
    // be written: the row expects "int discr 9" and nothing more.
    noLabel->rawSetDiscr(9);
    noLabel->rawSetInteger(4);
    xrchandle<ND_SimpleValue_J03_i> integer(ND_SimpleValue_J03_i::factory(0));
    // The ordinary setter selects the case as well as the value, hence discr 2 followed by Integer
    // 4.
    integer->setInteger(4);

    /* A dictionary after deletions, with a null-valued entry. */
    xrchandle<ND_ValueDict_K01> cells(ND_ValueDict_K01::create());
    // Six keys, less "b" and "e", plus "n" with a null value, leave five entries; the instance row
    // expects that same count for CellValues.
    for (const char *k : {"a", "b", "c", "d", "e", "f"})
        cells->set(k, xrchandle<ND_Value_K01>(ND_Value_K01_i::factory(0)));
    cells->remove("b");
    cells->remove("e");
    cells->set("n", xrchandle<ND_Value_K01>());
    xrchandle<xstringdictionary> comments(xstringdictionary_new());
    comments->set("x", xstring("note"));
    // A null string, not an empty one, so that the round trip below can tell whether the key
    // survives without a value.
    comments->set("y", xstring());
    xrchandle<ND_Instance_L03_i> instance(ND_Instance_L03_i::factory(0));
    instance->setCellValues(cells);
    instance->setCellComments(comments);

    // The object pointers are borrowed from the handles above, which must outlive the table.
    const struct {
        const char *what;
        void (*marshal)(xobject *, jixXMLSerializerAPI *);
        xobject *object;
        std::vector<std::string> calls;
        std::vector<xobject *> objects;
    } rows[] = {
        {"null scalars",
         s11n_marshal_CompInfo_K01_i,
         objectOf(info),
         {"string ComponentName null", "string ParentName null", "int CompNumInParent null", "int FeatNum null",
          "int InternalFeatId null"},
         {}},
        {"a null sequence",
         s11n_marshal_CompPath_K01_i,
         objectOf(nullPath),
         {"string ExtractAsmName null", "string ExtractCompName null", "seq ExtractPath null 0"},
         {nullptr}},
        {"an empty sequence",
         s11n_marshal_CompPath_K01_i,
         objectOf(emptyPath),
         {"string ExtractAsmName null", "string ExtractCompName null", "seq ExtractPath set 0"},
         {objectOf(emptyPath->getExtractPath())}},
        {"three elements",
         s11n_marshal_ExtractPath_K01_i,
         objectOf(three),
         {"struct \"\" set", "struct \"\" set", "struct \"\" set"},
         {objectOf(three->get(0)), objectOf(three->get(1)), objectOf(three->get(2))}},
        {"a union never set", s11n_marshal_SimpleValue_J03_i, objectOf(unset), {"int discr null"}, {}},
        {"a union matching no label", s11n_marshal_SimpleValue_J03_i, objectOf(noLabel), {"int discr 9"}, {}},
        {"a union case", s11n_marshal_SimpleValue_J03_i, objectOf(integer), {"int discr 2", "int Integer 4"}, {}},
        {"a dictionary after deletions", s11n_marshal_ValueDict_K01_i, objectOf(cells),
         entriesOf(cells.get(), "struct"), valuesOf(cells.get())},
        {"the counts passed for dictionaries",
         s11n_marshal_Instance_L03_i,
         objectOf(instance),
         {"string Name null", "string AsStoredName null", "bool IsLocked null", "bool IsExtLocked null",
          "int VerifyStatus null", "dict CellValues set 5", "dict CellComments set 2", "seq Items null 0",
          "seq Children null 0", "struct ModelIncr null", "seq SysParamsIncr null 0"},
         {objectOf(cells), objectOf(comments), nullptr, nullptr, nullptr, nullptr}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh recorder for each row, so calls from one shape cannot leak into the next.
        RecordingApi api;
        r.marshal(r.object, &api);
        EXPECT_EQ(api.calls, r.calls);
        EXPECT_EQ(api.objects.size(), r.objects.size());
        // Bounded by both sizes: the size check above does not stop the test, and a shorter list
        // must not be read past its end.
        for (size_t i = 0; i < r.objects.size() && i < api.objects.size(); i++)
            EXPECT_EQ(api.objects[i], r.objects[i]) << i;
    }
    /* Five entries left, one of them null, in bucket order. */
    EXPECT_EQ(entriesOf(cells.get(), "struct").size(), 20u);

    /* Read back, the null-valued entries keep their keys. */
    xany back = ndbindtest::read(ndbindtest::write(xany(objectOf(instance))));
    xrchandle<ND_Instance_L03> read = ND_Instance_L03::narrow(back.toObject());
    ASSERT_TRUE(read && read->getCellValues() && read->getCellComments());
    EXPECT_EQ(entriesOf(read->getCellValues().get(), "struct").size(), 20u);
    // Starts out non-null so that the lookup has to overwrite it. Had it begun empty, the check
    // for null would hold even if lookup stored nothing.
    xrchandle<ND_Value_K01> none(ND_Value_K01_i::factory(0));
    EXPECT_TRUE(read->getCellValues()->lookup("n", &none));
    EXPECT_FALSE(none);
    // Starts as "x" for the same reason: IsNull can hold only if lookup replaced the text.
    xstring note("x");
    EXPECT_TRUE(read->getCellComments()->lookup("y", &note));
    EXPECT_TRUE(note.IsNull());

    /* Another type is refused before anything is written. */
    RecordingApi api;
    // The exception names the type the function wanted, CompPath, not the CompInfo it was given.
    EXPECT_EQ(testThrown<jixXTypeMismatch>([&] { s11n_marshal_CompPath_K01_i(objectOf(info), &api); })->getTypeName(),
              "compath_info_k01::CompPath_K01");
    EXPECT_TRUE(api.calls.empty());
}

TEST(NdBindMarshal, DependencyFlagsComeBackFromDepType)
{
    struct Subject {
        const char *name;
        // Returns a new object with DepType already set; the caller puts it into an any before
        // using it.
        std::function<xobject *(int32_t)> make;
    };
    const Subject subjects[] = {
        {"J01",
         [](int32_t t) {
             ND_Dependency_J01_i *d = ND_Dependency_J01_i::factory(0);
             d->setDepType(t);
             return xobjectof(d);
         }},
        {"J03",
         [](int32_t t) {
             ND_Dependency_J03_i *d = ND_Dependency_J03_i::factory(0);
             d->setDepType(t);
             return xobjectof(d);
         }},
        {"L03",
         [](int32_t t) {
             ND_Dependency_L03_i *d = ND_Dependency_L03_i::factory(0);
             d->setDepType(t);
             return xobjectof(d);
         }},
    };
    for (const Subject &s : subjects) {
        // The values appear in the document in decimal: 0x20000 as 131072, 0x28000 as 163840,
        // 0x200000 as 2097152. The -2 covers a negative.
        for (int32_t depType : {0x20000, 0x28000, -2, 0x200000}) {
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(depType));
            xany original(s.make(depType));
            std::string flags = ndtest::dependencyFlags(original.toObject());
            // With no flag set, the comparison after reading would prove nothing, since a fresh
            // object could match it too.
            ASSERT_NE(flags.find('1'), std::string::npos);
            std::string doc = ndbindtest::write(original);
            EXPECT_NE(doc.find("<DepType>" + std::to_string(depType) + "</DepType>"), std::string::npos) << doc;
            // No flag name may occur anywhere in the text, so the flags compared below cannot have
            // been carried by the document.
            for (const char *flag : ndtest::dependencyFlagNames)
                EXPECT_EQ(doc.find(flag), std::string::npos) << flag;
            xany back = ndbindtest::read(doc);
            ASSERT_NE(back.toObject(), nullptr);
            // A different object must come back; otherwise the flags would be compared with
            // themselves.
            EXPECT_NE(back.toObject(), original.toObject());
            EXPECT_EQ(ndtest::dependencyFlags(back.toObject()), flags);
        }
    }
}

} // namespace
