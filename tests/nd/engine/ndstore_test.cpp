/*
** The ND object store: one object as one SOAP document on a stream and
** back, refusals that give null without an exception, the one installed
** store, and a model file's ND section written and read through the typed
** adapters.
*/
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "jix/jixstd/services/jixtraverse.h"
#include "modelfile/viznd.h"
#include "modelfile/viztag.h"
#include "nd/engine/ndstore.h"
#include "nd/engine/ndtyped.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/nd/engine/ndstoretest.h"
#include "tests/support/vyrtestdir.h"

// The store needs the serialization bindings of the ND classes, which the
// load rows register; the sequence runs once, whoever asks first.
__attribute__((constructor)) static void loadRowsForTheStore() { qmoRunLoadSequence(); }

namespace {

// Builds a new object graph on each call, an L01 model around a J03 one, in which only the name
// varies. Two results can therefore be equal in value but are never the same object.
xrchandle<ND_Model_L01> newModel(const char *name)
{
    xrchandle<ND_ModelDescriptor_J03> d(new ND_ModelDescriptor_J03_i(name, "lib", "part", "sheet", 7));
    xrchandle<ND_Model_J03> j03(new ND_Model_J03_i(d, nullptr, nullptr, nullptr, nullptr, 1));
    return xrchandle<ND_Model_L01>(new ND_Model_L01_i(j03));
}

// Flushes first so that buffered output is part of the text, and takes the length from the stream,
// so a zero byte would not end the copy early.
std::string textOf(qmoMemStream &s)
{
    s.Flush();
    qmoString text = s.GetText();
    return std::string(text.c_str() ? text.c_str() : "", (size_t)s.GetSize());
}

// Reads from a private copy of the text, since the string buffer copies it; the caller's document
// stays as it was for later use.
xrchandle<xobject> readText(ndstore &store, const std::string &doc)
{
    qmoMemStream in(new std::stringbuf(doc), nullptr);
    return store.read(in);
}

TEST(NdStore, WritesOneSoapDocumentThatReadsBackEqual)
{
    ndstore store;
    xrchandle<ND_Model_L01> model = newModel("box");
    qmoMemStream out;
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(store.write(out, xobjectof(model.get())));
    const std::string doc = textOf(out);
    // The stream must hold exactly the bytes the SOAP fixture writes for the same object, with
    // nothing before or after them.
    EXPECT_EQ(doc, soaptest::write(xany(xobjectof(model.get()))));
    EXPECT_NE(soaptest::parsedTree(doc), "");
    EXPECT_NE(doc.find("Envelope"), std::string::npos);

    // Writing leaves the position behind the document, so without going back to the start the read
    // would find nothing.
    out.SeekTo(0);
    xrchandle<xobject> back = store.read(out);
    ASSERT_FALSE(back.isNull());
    EXPECT_NE(back.get(), xobjectof(model.get()));
    // The returned handle is the sole owner: the store keeps no reference to what it has read.
    EXPECT_EQ(xrcgetcount(back.get()), 1);
    EXPECT_TRUE(xcompare(xany(xobjectof(model.get())), xany(back.get())));
    EXPECT_NE(ND_Model_L01::narrowOrNull(back.get()), nullptr);
}

TEST(NdStore, RefusedOrEmptyDocumentsReadAsNull)
{
    ndstore store;
    xrchandle<ND_Model_L01> model = newModel("box");
    const std::string good = soaptest::write(xany(xobjectof(model.get())));
    // Offset just behind the XML declaration, where a DOCTYPE may stand. If the marker were
    // missing, npos + 2 would wrap round to 1; the assertion compares with that same wrapped sum,
    // so it still notices.
    const size_t body = good.find("?>") + 2;
    ASSERT_NE(body, std::string::npos + 2);
    // The two DOCTYPE rows are the good document with only the declaration inserted, so nothing
    // else can be the reason for their refusal. The last two rows are well formed, but their top
    // value is not an object.
    const struct {
        const char *what;
        std::string doc;
    } cases[] = {
        {"empty stream", ""},
        {"not XML", "box.prt"},
        {"unclosed element", "<a>"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"internal DOCTYPE", good.substr(0, body) + "<!DOCTYPE x [<!ENTITY e \"boom\">]>" + good.substr(body)},
        {"external entity",
         good.substr(0, body) + "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + good.substr(body)},
        {"null top value", soaptest::write(xany())},
        {"simple top value", soaptest::write(xany("text"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xrchandle<xobject> got;
        // Keeps messages about the bad documents out of the test output; the captured text is
        // dropped unchecked. EXPECT_NO_THROW catches an exception, so the capture is ended on that
        // path too.
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(got = readText(store, c.doc));
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(got.isNull());
    }
    // The pool's serializer is usable after every refusal.
    xrchandle<xobject> back = readText(store, good);
    ASSERT_FALSE(back.isNull());
    EXPECT_TRUE(xcompare(xany(xobjectof(model.get())), xany(back.get())));
}

// Counts its deletions.
class Counted : public ndstore {
public:
    explicit Counted(int &deleted) : deleted_(deleted) {}
    ~Counted() override { ++deleted_; }

private:
    // Refers to a counter in the test, which has to outlive the store because the destructor still
    // writes to it.
    int &deleted_;
};

TEST(NdStore, InstallingAStoreDeletesTheOneBefore)
{
    // Empties the slot for this scope. It is declared before the counters and so is destroyed
    // after them, which is why the test must remove its last Counted store itself.
    ndstoretest::NoStore none;
    int first = 0, second = 0;
    auto *a = new Counted(first);
    nd_install_store(a);
    EXPECT_EQ(nd_installed_store(), a);
    // Installing the store that is already in place must not delete it, or the slot would point to
    // a dead object.
    nd_install_store(a);
    EXPECT_EQ(first, 0);
    nd_install_store(new Counted(second));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    nd_install_store(nullptr);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(nd_installed_store(), nullptr);
}

// The adapters take plain functions, which cannot capture locals, so the test passes its handles
// through these two pointers. They point into its stack frame and are set back to null before it
// ends.
xrchandle<ND_Model_L01> *g_model = nullptr;
ND_Model_L01 *makeModel(const char *) { return g_model->get(); }
xrchandle<ND_Model_L01> *g_received = nullptr;
// Assigning to the handle keeps the object alive after the callback returns, so the test can
// compare it once the run is over.
bool takeModel(ND_Model_L01 *object, const char *)
{
    *g_received = object;
    return true;
}

TEST(NdStore, ModelFileSectionCarriesTheDocument)
{
    ndstoretest::Installed store;
    xrchandle<ND_Model_L01> model = newModel("box"), received;
    g_model = &model;
    g_received = &received;
    ndxtypedinst_cb<ND_Model_L01> source(makeModel, nullptr);
    ndxtypedprop_cb<ND_Model_L01> target(takeModel, nullptr);

    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_write_nd_tag(f, &source, 1), 0);
    EXPECT_EQ(viz_close_output(f), 0);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    const std::string raw = tagfile_read_raw(f, u"ND:1:Model_L01");
    // Nine bytes stand before the document in the raw section, so it must be longer than that
    // before the rest can be compared.
    ASSERT_GT(raw.size(), 9u);
    EXPECT_EQ(raw.substr(9), soaptest::write(xany(xobjectof(model.get()))));
    ndinstantiator *found = nullptr;
    ASSERT_EQ(viz_nd_find_tag(f, &target, 1, &found), 1);
    ASSERT_NE(found, nullptr);
    {
        // The inner scope ends the run before the instantiator it was built on is deleted.
        ndbuffer run(found, &target);
        EXPECT_TRUE(run.propagate("box.prt"));
    }
    // The instantiator handed out by the tag search belongs to the caller.
    delete found;
    EXPECT_EQ(viz_close_input(f), 0);
    ASSERT_FALSE(received.isNull());
    // A different object shows that the model came from the file and not straight from makeModel.
    EXPECT_NE(received.get(), model.get());
    EXPECT_TRUE(xcompare(xany(xobjectof(model.get())), xany(xobjectof(received.get()))));
    g_model = g_received = nullptr;
}

} // namespace
