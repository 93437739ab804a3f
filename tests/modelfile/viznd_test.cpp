/*
 * Tests that put ND sections into model files, read them back, and check the stored bytes, the
 * section chosen and the objects that result. Sections go in raw through write_file, with a
 * hand-made length line, or from Source objects given to the store calls. They come out raw
 * through read_raw, or through Target objects whose fetch turns the stream into an object. Such an
 * object is a heap std::string behind an opaque pointer, so results compare as text. Hooks, the
 * registry pointer and the switches outlive a single test, so tests reset them after use; Partners
 * and SourceHook do this for the hooks.
 */
#include "modelfile/viznd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetastore.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::u16string wide(const std::string &s) { return tagfile_wide(s); }
VIZ_FILE *open_output(const std::string &path) { return tagfile_open_output(path); }
VIZ_FILE *open_input(const std::string &path) { return tagfile_open_input(path); }
std::string read_raw(VIZ_FILE *f, const char16_t *name) { return tagfile_read_raw(f, name); }

// Objects in these tests are the payload text; xobject stays opaque here.
xobject *as_object(std::string *s) { return reinterpret_cast<xobject *>(s); }
// Valid only for pointers that came from as_object: the cast back assumes a live std::string.
std::string text_of(xobject *o) { return *reinterpret_cast<std::string *>(o); }

// A source that stores a fixed payload (or nothing).
class Source : public ndinstantiator {
public:
    Source(std::string type, std::string payload, bool stores = true)
        : type_(std::move(type)), payload_(std::move(payload)), stores_(stores)
    {
    }
    // The key is the memory stream being filled, passed as void *. Returning false means there is
    // nothing to store: viz_write_nd_tag still answers 0 then, and no section appears in the file.
    bool instantiate_to_store(void *key, const char *) override
    {
        if (!stores_)
            return false;
        static_cast<qmoMemStream *>(key)->Write(payload_.data(), unsigned(payload_.size()));
        return true;
    }
    const char *type_name() override { return type_.c_str(); }
    // Sources serve the storing side here, so they hand out no object; release therefore has
    // nothing to free and just clears the slot.
    xobject *call(const char *) override { return nullptr; }
    void release(xobject **slot) override { *slot = nullptr; }

private:
    std::string type_, payload_;
    bool stores_;
};

// A target that reads the whole stream as its object and records pushes.
class Target : public ndpropagator {
public:
    explicit Target(std::string type, bool accepts = true) : type_(std::move(type)), accepts_(accepts) {}
    // Reads as many bytes as the stream reports, from its current position. An empty stream yields
    // an empty string object, not null; null means a short read. The object is heap allocated and
    // has to go back through release.
    xobject *fetch(void *key) override
    {
        auto *s = static_cast<qmoMemStream *>(key);
        std::string bytes(size_t(s->GetSize()), '\0');
        if (!bytes.empty() && s->Read(bytes.data(), unsigned(bytes.size())) != bytes.size())
            return nullptr;
        return as_object(new std::string(bytes));
    }
    // Must delete through std::string, the type fetch allocated. Clearing the slot lets a caller
    // see that the object is gone; a null object is fine, since deleting null does nothing.
    void release(xobject **slot) override
    {
        delete reinterpret_cast<std::string *>(*slot);
        *slot = nullptr;
    }
    const char *type_name() override { return type_.c_str(); }
    bool call(xobject *object, const char *target) override
    {
        // Recorded before the answer is given, so a refusing target still shows what was pushed to
        // it.
        pushed.push_back(std::string(target) + "=" + text_of(object));
        return accepts_;
    }
    std::vector<std::string> pushed;

private:
    std::string type_;
    bool accepts_;
};

// Pairs by type name at the heads of the chains, as far as these tests need.
class Registry : public ndregistry {
public:
    bool propagators_for(int, int, qmoXArray<ndpropagator *> &out) override
    {
        // The caller's array may hold earlier entries, so it is emptied first; the result is then
        // exactly the registered targets, whatever the two numbers ask for.
        out.RemoveAt(0, out.GetSize());
        for (ndpropagator *t : targets)
            out.Add(t);
        return true;
    }
    // For each non-null source, the first target with an equal type name is paired with it in a
    // new ndbuffer. Null sources and sources without a matching target add nothing, so the output
    // can be shorter than the input and its indexes need not line up.
    bool buffers_for_merge(qmoXArray<ndinstantiator *> &in, int, qmoXArray<ndbuffer *> &out) override
    {
        out.RemoveAt(0, out.GetSize());
        for (uint32_t i = 0; i < in.GetSize(); i++)
            for (ndpropagator *t : targets)
                if (in[i] && std::string(in[i]->type_name()) == t->type_name()) {
                    out.Add(new ndbuffer(in[i], t));
                    break;
                }
        return true;
    }
    std::vector<ndpropagator *> targets;
};

// The file layer's partner hook answers the registered targets of a test.
std::vector<ndpropagator *> *g_targets = nullptr;
// Hands out a pointer into the vector's own storage, not a copy. The vector must stay alive and
// must not grow while the caller uses the array, and g_targets must be set before the hook can
// run.
int partners_hook(void *, int, int, void ***out)
{
    *out = reinterpret_cast<void **>(g_targets->data());
    return int(g_targets->size());
}

// Scope guard that makes the given targets the registered ones. Declare it after the vector, so
// that it is destroyed first and the hook does not outlive its data.
class Partners {
public:
    explicit Partners(std::vector<ndpropagator *> &targets)
    {
        g_targets = &targets;
        // Only the address matters: it gives the file layer a non-null registry. Being static, it
        // stays valid after the constructor returns.
        static int registry;
        previous_ = vyre_set_ndreg(&registry);
        pfa_nd_set_hooks(nullptr, nullptr, nullptr, partners_hook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
    }
    ~Partners()
    {
        // Clears the hooks instead of restoring earlier ones, so two hook guards must not be alive
        // together. The registry pointer, by contrast, goes back to its previous value.
        pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        vyre_set_ndreg(previous_);
        g_targets = nullptr;
    }

private:
    void *previous_;
};

// One raw section: the full name with its "ND:digit:" prefix, and the body including the length
// line, which a test may deliberately get wrong.
struct Written {
    std::string name;
    std::string body;
};

// Writes raw sections as given, then nothing else.
std::string write_file(const VyrTestDir &dir, const std::string &file, const std::vector<Written> &sections)
{
    const std::string path = dir / file;
    // EXPECT rather than ASSERT throughout, because the ASSERT macros return without a value and
    // so do not compile in a function that returns a string.
    VIZ_FILE *f = open_output(path);
    EXPECT_NE(f, nullptr);
    for (const auto &s : sections)
        EXPECT_EQ(viz_write_binary_tag_low(f, wide(s.name).c_str(), s.body.data(), int(s.body.size()),
                                           VIZ_PORTION_WRITING, 2),
                  0);
    EXPECT_EQ(viz_close_output(f), 0);
    return path;
}

// Byte i is i * 7 + 1 modulo 256: 1, 8, 15 and so on. As 7 and 256 share no factor, 256 bytes run
// through every value before repeating. A payload of 255 thus holds a zero byte (index 73) and a
// line feed (index 111), which shows that the body is handled by length, not as text.
std::string payload(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char(i * 7 + 1);
    return s;
}

// Builds the length line in front of a payload: upper-case hexadecimal, right-aligned with spaces
// to eight characters, then a line feed, nine bytes in total. header(20) gives six spaces, "14"
// and the line feed. The largest unsigned value still has eight digits, so the buffer suffices.
std::string header(unsigned n)
{
    char h[16];
    std::snprintf(h, sizeof h, "%8X\n", n);
    return h;
}

} // namespace

TEST(VizNd, ShortNamesAndSectionNames)
{
    // The qualifier is dropped up to the last "::", however many there are; a name without one
    // comes back whole.
    EXPECT_STREQ(short_nd_name("ndmodel_l01::Model_L01"), "Model_L01");
    EXPECT_STREQ(short_nd_name("Plain"), "Plain");
    EXPECT_STREQ(short_nd_name("a::b::Model_L03_D"), "Model_L03_D");
    const std::string thirty = "X123456789012345678901234567890";
    ASSERT_EQ(thirty.size() - 1, 30u);
    // A short name of 30 characters loses its first one and keeps the last 29. substr(1) removes
    // the X and leaves 30 digits, and substr(2) is those digits without the leading 1.
    EXPECT_STREQ(short_nd_name(("ns::" + thirty.substr(1)).c_str()), thirty.substr(2).c_str());
    char16_t name[36];
    // The prefix "ND:1:" takes 5 characters and the shortened name 29, so 34 plus the terminator
    // fit in the buffer of 36.
    viz_nd_tag_name(1, ("ns::" + thirty.substr(1)).c_str(), name);
    EXPECT_EQ(std::u16string(name), u"ND:1:" + wide(thirty.substr(2)));
    EXPECT_EQ(std::u16string(name).size(), 34u);
}

TEST(VizNd, PayloadWrittenAfterItsLengthLineAndReadBack)
{
    // A payload past the writer's and the reader's piece sizes goes over in
    // several pieces.
    const struct {
        // 255 bytes fit in one piece. 0x280003 is 2621443, or 40 pieces of 65536 bytes plus 3, so
        // the last piece is a short one.
        size_t n;
        const char *line;
    } cases[] = {{255, "      FF\n"}, {0x280003, "  280003\n"}};
    for (const auto &c : cases) {
        const size_t n = c.n;
        VyrTestDir dir;
        const std::string path = dir / "box.prt";
        const std::string body = payload(n);
        VIZ_FILE *f = open_output(path);
        ASSERT_NE(f, nullptr);
        Source source("ndmodel_l03::Model_L03", body);
        Source empty("ndmodel_l03::Nothing", "", false);
        EXPECT_EQ(viz_write_nd_tag(f, &source, 1), 0);
        // A source with nothing to store is a success, but leaves no section behind, not even an
        // empty one.
        EXPECT_EQ(viz_write_nd_tag(f, &empty, 1), 0);
        EXPECT_EQ(viz_close_output(f), 0);

        f = open_input(path);
        ASSERT_NE(f, nullptr);
        // Compared inside EXPECT_TRUE so that a mismatch reports n instead of printing megabytes
        // of binary data.
        EXPECT_TRUE(read_raw(f, u"ND:1:Model_L03") == c.line + body) << n;
        EXPECT_FALSE(viz_has_tagstruct(f, u"ND:1:Nothing"));
        qmoMemStream *s = nullptr;
        ASSERT_EQ(viz_read_nd_tag(f, u"ND:1:Model_L03", &s), 0);
        EXPECT_EQ(s->GetSize(), int64_t(n));
        // After a short first read the beginning is still held, so going back to 0 works for both
        // sizes. The full read that follows moves the stream on to its last piece.
        std::string got(100, '\0');
        EXPECT_EQ(s->Read(got.data(), 100u), 100u);
        s->SeekTo(0);
        EXPECT_EQ(s->GetState(), 0);
        got.assign(n, '\0');
        EXPECT_EQ(s->Read(got.data(), unsigned(n)), n);
        EXPECT_TRUE(got == body) << n;
        // Read through once, the stream holds its last 64 KiB piece alone:
        // a seek before it fails.
        const int64_t last = int64_t((n - 1) / 65536 * 65536);
        s->SeekTo(last);
        EXPECT_EQ(s->Tell(), last);
        EXPECT_EQ(s->GetState() & QMO_STREAM_BAD, 0);
        s->SeekTo(0);
        // With 255 bytes the only piece starts at 0, so the seek succeeds; with the large payload
        // position 0 is no longer held and the stream turns bad.
        EXPECT_EQ((s->GetState() & QMO_STREAM_BAD) != 0, n > 65536);
        s->Release();
        EXPECT_EQ(viz_close_input(f), 0);
    }
}

TEST(VizNd, MalformedSectionsReadNothing)
{
    // Each body breaks one rule of the nine-byte length line or its length. The lower-case entry
    // has a payload of the matching size, so the digits' case alone is at fault. In the entry
    // without a line feed the payload has one further on, at index 111, which must not be taken
    // for the end of the line.
    const struct {
        const char *what;
        std::string body;
    } cases[] = {
        {"length 0", "       0\n"},
        {"length far beyond the section", "7FFFFFFF\n" + payload(20)},
        {"length one past the section", header(21) + payload(20)},
        {"lower-case digits", "      ff\n" + payload(255)},
        {"no line feed", "      FF " + payload(255)},
        {"header cut short", "   FF"},
        {"not hexadecimal", "      GG\n" + payload(16)},
    };
    VyrTestDir dir;
    std::vector<Written> sections;
    for (size_t i = 0; i < std::size(cases); i++)
        sections.push_back({"ND:1:Bad" + std::to_string(i), cases[i].body});
    sections.push_back({"ND:1:Good", header(20) + payload(20)});
    const std::string path = write_file(dir, "bad.prt", sections);
    VIZ_FILE *f = open_input(path);
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        // Starts as a non-null pointer that is not a stream, so the null seen afterwards must have
        // been set by the failing call. It is not dereferenced.
        qmoMemStream *s = reinterpret_cast<qmoMemStream *>(&dir);
        EXPECT_EQ(viz_read_nd_tag(f, wide("ND:1:Bad" + std::to_string(i)).c_str(), &s), 100);
        EXPECT_EQ(s, nullptr);
    }
    // Each failure left no section read open behind it.
    qmoMemStream *s = nullptr;
    ASSERT_EQ(viz_read_nd_tag(f, u"ND:1:Good", &s), 0);
    EXPECT_EQ(s->GetSize(), 20);
    s->Release();
    // A section that does not exist gives the same 100 as a malformed one.
    EXPECT_EQ(viz_read_nd_tag(f, u"ND:1:Missing", &s), 100);
    EXPECT_EQ(viz_close_input(f), 0);
}

// The third argument of viz_nd_find_tag chooses the digits: 0 accepts both and prefers 1, nonzero
// accepts digit 1 alone. The payloads "one" and "zero" tell which section was opened.
TEST(VizNd, DigitOneIsPreferredAndDigitOneOnlyIgnoresDigitZero)
{
    VyrTestDir dir;
    const std::string both =
        write_file(dir, "both.prt", {{"ND:0:Model_L03", header(4) + "zero"}, {"ND:1:Model_L03", header(3) + "one"}});
    const std::string zero_only = write_file(dir, "zero.prt", {{"ND:0:Model_L03", header(4) + "zero"}});
    Target target("ndmodel_l03::Model_L03");

    VIZ_FILE *f = open_input(both);
    ASSERT_NE(f, nullptr);
    ndinstantiator *source = nullptr;
    ASSERT_EQ(viz_nd_find_tag(f, &target, 0, &source), 1);
    xobject *o = source->call("box.prt");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text_of(o), "one");
    // The object goes back through the source that made it, before that source is deleted and the
    // file closed.
    source->release(&o);
    EXPECT_EQ(o, nullptr);
    delete source;
    EXPECT_EQ(viz_close_input(f), 0);

    f = open_input(zero_only);
    ASSERT_NE(f, nullptr);
    // source still holds the pointer deleted above, so the null check proves that an unsuccessful
    // search resets it.
    EXPECT_EQ(viz_nd_find_tag(f, &target, 1, &source), 0);
    EXPECT_EQ(source, nullptr);
    ASSERT_EQ(viz_nd_find_tag(f, &target, 0, &source), 1);
    o = source->call("box.prt");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text_of(o), "zero");
    source->release(&o);
    delete source;
    EXPECT_EQ(viz_close_input(f), 0);
}

// The target chain runs J01, J03, L01, L03, and the file has a section for L01 alone. The result
// stops at L01: the older J01 and J03 come before it without a file, and the newer L03, which has
// no section, is left out.
TEST(VizNd, OlderChainLinksBecomeFilelessLinksInFrontOfTheNewestFound)
{
    VyrTestDir dir;
    const std::string path = write_file(dir, "chain.prt", {{"ND:1:Model_L01", header(3) + "l01"}});
    auto *j01 = new Target("ndmodel_j01::Model_J01");
    auto *j03 = new Target("ndmodel_j03::Model_J03");
    auto *l01 = new Target("ndmodel_l01::Model_L01");
    auto *l03 = new Target("ndmodel_l03::Model_L03");
    j01->append(j03)->append(l01)->append(l03);

    VIZ_FILE *f = open_input(path);
    ASSERT_NE(f, nullptr);
    ndinstantiator *source = nullptr;
    ASSERT_EQ(viz_nd_find_tag(f, j01, 1, &source), 1);
    std::vector<std::string> types;
    std::vector<bool> with_file;
    for (ndinstantiator *p = source; p; p = p->next) {
        types.push_back(p->type_name());
        with_file.push_back(static_cast<viz_nd_instantiator *>(p)->file() != nullptr);
    }
    EXPECT_EQ(types,
              (std::vector<std::string>{"ndmodel_j01::Model_J01", "ndmodel_j03::Model_J03", "ndmodel_l01::Model_L01"}));
    EXPECT_EQ(with_file, (std::vector<bool>{false, false, true}));
    // A link without a file has no data and yields no object; the data comes from the third link,
    // which has the file.
    EXPECT_EQ(source->call("m"), nullptr);
    xobject *o = source->next->next->call("m");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text_of(o), "l01");
    source->next->next->release(&o);
    delete source;
    EXPECT_EQ(viz_close_input(f), 0);
    delete j01;
}

TEST(VizNd, StoringChoosesTheLastLinkOrTheL01LinkWithTheSwitch)
{
    VyrTestDir dir;
    for (int store_p_obj : {0, 1}) {
        SCOPED_TRACE(store_p_obj);
        const int previous = pmeta_set_store_p_obj(store_p_obj);
        const std::string path = dir / ("store" + std::to_string(store_p_obj) + ".prt");
        auto *chain = new Source("ndmodel_j03::Model_J03", "j03");
        chain->append(new Source("ndmodel_l01::Model_L01", "l01"))->append(new Source("ndmodel_l03::Model_L03", "l03"));
        Source single("pdm::PdmTrail_L03", "trail");
        // The empty slot in the middle must be skipped without ending the run: the source behind
        // it is still expected in the file.
        ndinstantiator *sources[] = {chain, nullptr, &single};
        VIZ_FILE *f = open_output(path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(viz_store_nd(f, 3, sources, 1, 1), 0);
        EXPECT_EQ(viz_close_output(f), 0);
        // The switch is needed during the store alone, so it is put back before the file is
        // examined.
        pmeta_set_store_p_obj(previous);
        delete chain;

        f = open_input(path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_raw(f, u"ND:1:PdmTrail_L03"), header(5) + "trail");
        // One link per chain is written: L01 with the switch on, otherwise the last one, L03. The
        // trail source, a chain of one link, is written in both runs.
        if (store_p_obj) {
            EXPECT_EQ(read_raw(f, u"ND:1:Model_L01"), header(3) + "l01");
            EXPECT_FALSE(viz_has_tagstruct(f, u"ND:1:Model_L03"));
        } else {
            EXPECT_EQ(read_raw(f, u"ND:1:Model_L03"), header(3) + "l03");
            EXPECT_FALSE(viz_has_tagstruct(f, u"ND:1:Model_L01"));
        }
        EXPECT_EQ(viz_close_input(f), 0);
    }
}

// A name counts if its digit is 0 or 1 and its short type name belongs to a registered target, at
// the head of a chain or further along it: Model_L01 is the second link behind Model_J01. Case
// matters, and "ND:1" without a type name does not count.
TEST(VizNd, NamesServedByRegisteredTargets)
{
    Target l03("ndmodel_l03::Model_L03");
    auto *j01 = new Target("ndmodel_j01::Model_J01");
    j01->append(new Target("ndmodel_l01::Model_L01"));
    std::vector<ndpropagator *> targets{&l03, j01};
    Partners partners(targets);
    const struct {
        const char16_t *name;
        int want;
    } cases[] = {
        {u"ND:1:Model_L03", 1}, {u"ND:0:Model_L01", 1}, {u"ND:1:Model_J01", 1}, {u"ND:1:Model_X", 0},
        {u"ND:1:model_l03", 0}, {u"DEPDB_DATA", 0},     {u"P_OBJECT", 0},       {u"ND:1", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_nd_tag_name(c.name, 0xffff), c.want)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    delete j01;
}

TEST(VizNd, LoadListAndHasTags)
{
    VyrTestDir dir;
    const std::string path =
        write_file(dir, "list.prt", {{"ND:1:Model_L03", header(3) + "l03"}, {"ND:0:PdmTrail_L03", header(1) + "t"}});
    // absent is registered but has no section, so it adds no entry; the two others appear in the
    // order of the targets. The trail section has digit 0 and so drops out of the second list,
    // which takes digit 1 alone.
    Target l03("ndmodel_l03::Model_L03"), trail("pdm::PdmTrail_L03"), absent("x::Absent");
    std::vector<ndpropagator *> targets{&absent, &l03, &trail};
    Partners partners(targets);
    VIZ_FILE *f = open_input(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_has_nd_tags(f, 0xffff), 1);
    // Starts at a value no list can have, so the count checked below must come from the call.
    int count = -1;
    ndinstantiator **sources = nullptr;
    ASSERT_EQ(viz_load_nd_list(f, 0xffff, 0, &count, &sources), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(sources[0]->type_name(), "ndmodel_l03::Model_L03");
    EXPECT_STREQ(sources[1]->type_name(), "pdm::PdmTrail_L03");
    for (int i = 0; i < count; i++)
        delete sources[i];
    ASSERT_EQ(viz_load_nd_list(f, 0xffff, 1, &count, &sources), 0);
    ASSERT_EQ(count, 1);
    delete sources[0];
    EXPECT_EQ(viz_close_input(f), 0);

    std::vector<ndpropagator *> only_absent{&absent};
    // partners_hook reads g_targets on each call, so replacing the pointer changes the registered
    // targets without installing the hook again.
    g_targets = &only_absent;
    f = open_input(path);
    EXPECT_EQ(viz_has_nd_tags(f, 0xffff), 0);
    EXPECT_EQ(viz_close_input(f), 0);
}

// The registry is passed in directly, so no Partners guard is needed. Each section is paired with
// the target of its type, fetched as an object and pushed under the model name.
TEST(VizNd, ReadAndPropagateThroughARegistry)
{
    VyrTestDir dir;
    const std::string path =
        write_file(dir, "prop.prt", {{"ND:1:Model_L03", header(3) + "l03"}, {"ND:1:PdmTrail_L03", header(1) + "t"}});
    Target l03("ndmodel_l03::Model_L03"), trail("pdm::PdmTrail_L03");
    Registry registry;
    registry.targets = {&l03, &trail};
    VIZ_FILE *f = open_input(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_read_prop_neutral_data(f, &registry, 0xffff, 1, "box.prt"), 0);
    EXPECT_EQ(l03.pushed, std::vector<std::string>{"box.prt=l03"});
    EXPECT_EQ(trail.pushed, std::vector<std::string>{"box.prt=t"});

    // Without a model name the file's name and extension are used; one
    // refusing target fails the whole run.
    Target refusing("pdm::PdmTrail_L03", false);
    registry.targets = {&l03, &refusing};
    // The push to l03 succeeds and stays recorded although the run as a whole answers 100. back()
    // is used since l03 already holds the entry from the first run.
    EXPECT_EQ(viz_read_prop_neutral_data(f, &registry, 0xffff, 1, nullptr), 100);
    EXPECT_EQ(l03.pushed.back(), "prop.prt=l03");
    EXPECT_EQ(refusing.pushed, std::vector<std::string>{"prop.prt=t"});
    EXPECT_EQ(viz_read_prop_neutral_data(f, nullptr, 0xffff, 1, nullptr), 100);
    EXPECT_EQ(viz_close_input(f), 0);
}

// Each setter returns the value it replaces. The tag flag follows the external switch: 1 while it
// is off, 2 while it is on. The checks start from both switches being 0, so other tests must leave
// them that way, as this one does.
TEST(VizNd, Switches)
{
    EXPECT_EQ(viz_nd_get_external(), 0);
    EXPECT_EQ(viz_nd_tag_flag(), 1);
    EXPECT_EQ(viz_nd_set_external(1), 0);
    EXPECT_EQ(viz_nd_tag_flag(), 2);
    EXPECT_EQ(viz_nd_set_external(0), 1);
    EXPECT_EQ(viz_nd_tag_flag(), 1);
    EXPECT_EQ(viz_nd_get_l01w(), 0);
    EXPECT_EQ(viz_nd_set_l01w(1), 0);
    EXPECT_EQ(viz_nd_set_l01w(0), 1);
}

TEST(VizNd, ExternalFileBesideTheModelFile)
{
    VyrTestDir dir;
    const std::string model = dir / "box.prt";
    // The external file's name is the model's name and extension run together, plus its own
    // extension: box.prt gives boxprt.xnd.
    const std::string external = dir / "boxprt.xnd";
    const int previous = viz_nd_set_external(1);
    Source first("ndmodel_l03::Model_L03", "l03"), second("pdm::PdmTrail_L03", "trail");
    ndinstantiator *one[] = {&first}, *two[] = {&second};
    VIZ_FILE *f = open_output(model);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_store_nd(f, 1, one, 1, 1), 0);
    // A later store adds to the existing file unless told to start anew.
    EXPECT_EQ(viz_store_nd(f, 1, two, 0, 1), 0);
    EXPECT_EQ(viz_close_output(f), 0);
    EXPECT_TRUE(VyrTestDir::exists(external));

    Target l03("ndmodel_l03::Model_L03"), trail("pdm::PdmTrail_L03");
    ndpropagator *targets[] = {&l03, &trail};
    f = open_input(model);
    ASSERT_NE(f, nullptr);
    // With the external switch on, the sections went to the other file; the model file itself has
    // none.
    EXPECT_FALSE(viz_has_tagstruct(f, u"ND:1:Model_L03"));
    qmoXArray<ndinstantiator *> sources;
    ASSERT_EQ(viz_load_nd(f, 0, 2, targets, 1, sources), 0);
    ASSERT_EQ(sources.GetSize(), 2u);
    // The objects were read while the external file was open.
    const char *want[] = {"l03", "trail"};
    for (uint32_t i = 0; i < 2; i++) {
        auto *source = static_cast<viz_nd_instantiator *>(sources[i]);
        // No file is attached any more, so call has to answer with the object read during the load
        // rather than go back to a section.
        EXPECT_EQ(source->file(), nullptr);
        xobject *o = source->call("box.prt");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(text_of(o), want[i]);
        source->release(&o);
        delete source;
    }
    EXPECT_EQ(viz_close_input(f), 0);

    // A new-file store replaces the external file's sections.
    f = open_output(model);
    ASSERT_NE(f, nullptr);
    // The fourth argument is now 1, so the Model_L03 section of the earlier stores disappears and
    // one source is left to load.
    EXPECT_EQ(viz_store_nd(f, 1, two, 1, 1), 0);
    EXPECT_EQ(viz_close_output(f), 0);
    f = open_input(model);
    qmoXArray<ndinstantiator *> again;
    ASSERT_EQ(viz_load_nd(f, 0, 2, targets, 1, again), 0);
    ASSERT_EQ(again.GetSize(), 1u);
    xobject *o = again[0]->call("box.prt");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text_of(o), "trail");
    again[0]->release(&o);
    delete again[0];
    EXPECT_EQ(viz_close_input(f), 0);
    // Other tests expect the switch to be off, so its earlier value is restored.
    viz_nd_set_external(previous);
}

namespace {

// The engine's source hook of a test: the model's sources are a chain of two
// versions and an empty slot; what it was asked is kept.
struct SourceQuery {
    // Stays -2 if the hook is not called, which is how a test can tell that the engine was not
    // asked.
    int type = -2;
    std::string name;
    int kinds = 0;
    void *registry = nullptr;
};
SourceQuery g_query;
// Global because sources_hook returns a pointer to its storage, which must outlive the call. The
// vector owns just the slots; the store deletes the sources, as g_deleted shows.
std::vector<void *> g_sources;
int g_deleted = 0;

class CountedSource : public Source {
public:
    using Source::Source;
    ~CountedSource() override { g_deleted++; }
};

// Notes the question, then builds new sources for each call, since the previous ones are deleted
// by the store. The count returned is 3 and includes the empty slot.
int sources_hook(void *registry, int type, void *name, int kinds, void *out)
{
    g_query = {type, static_cast<const char *>(name), kinds, registry};
    auto *chain = new CountedSource("ndmodel_l01::Model_L01", "old");
    chain->append(new CountedSource("ndmodel_l03::Model_L03", "new"));
    g_sources = {chain, nullptr, new CountedSource("pdm::PdmTrail_L03", "trail")};
    *static_cast<void ***>(out) = g_sources.data();
    return int(g_sources.size());
}

class SourceHook {
public:
    // The address of registry_ stands for the engine's registry, so it is valid only as long as
    // this guard. Query and counter are reset here to keep results of an earlier guard out of the
    // next check.
    SourceHook() : previous_(vyre_set_ndreg(&registry_))
    {
        pfa_nd_set_hooks(nullptr, nullptr, sources_hook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        g_query = {};
        g_deleted = 0;
    }
    ~SourceHook()
    {
        pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        vyre_set_ndreg(previous_);
        // Drops the slots without deleting what they point to.
        g_sources.clear();
    }
    // A copy would have a registry_ at another address, and its destructor would remove the hooks
    // while the first guard is still in use.
    SourceHook(const SourceHook &) = delete;
    SourceHook &operator=(const SourceHook &) = delete;

private:
    int registry_ = 0;
    void *previous_;
};

// The ND section names of a file, in TOC order.
std::vector<std::string> nd_sections(const std::string &path)
{
    VIZ_FILE *f = open_input(path);
    EXPECT_NE(f, nullptr);
    std::vector<std::string> out;
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    if (f && viz_get_toc_entries(f, &count, &entries) == 0)
        for (int i = 0; i < count; i++)
            if (entries[i].name[0] == u'N' && entries[i].name[1] == u'D')
                out.emplace_back(entries[i].name,
                                 entries[i].name + std::char_traits<char16_t>::length(entries[i].name));
    EXPECT_EQ(viz_close_input(f), 0);
    return out;
}

} // namespace

// A model found in the name list gets digit 0, one that is not listed gets digit 1. In both cases
// the newest link of the chain is stored, so the "old" L01 payload must not show up.
TEST(VizNd, ModelNdStoredFromTheEngineSourcesWithTheDigitOfTheNameList)
{
    VyrTestDir dir;
    ASSERT_EQ(name_list_init(), 0);
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        const std::string path = dir / (listed ? "listed.prt" : "box.prt");
        VIZ_FILE *f = open_output(path);
        ASSERT_NE(f, nullptr);
        const int type = pfa_get_obj_type(viz_get_pfa(f));
        const int list = get_list_name_by_type(type);
        ASSERT_GE(list, 0);
        struct {
            int32_t id, type;
        } model{0, type};
        int id = -1;
        if (listed) {
            // Listed under the full path of the open file and with its object type, so that the
            // store can match the file to this entry.
            id = add_object_to_namelist(wide(path).c_str(), &model, type);
            ASSERT_GE(id, 0);
        }
        {
            // The inner block ends the hook's life right after the store; g_query and g_deleted
            // are checked while it is still installed.
            SourceHook hook;
            EXPECT_EQ(viz_store_model_nd(f, 0x4000a, 1), 0);
            EXPECT_EQ(g_query.type, type);
            // The engine is asked with the file name and extension, without the directory.
            EXPECT_EQ(g_query.name, listed ? "listed.prt" : "box.prt");
            EXPECT_EQ(g_query.kinds, 0x4000a);
            EXPECT_NE(g_query.registry, nullptr);
            EXPECT_EQ(g_deleted, 3); // every source, chain links included
        }
        if (listed) {
            // Takes the entry out again, since the list would otherwise keep a pointer to the
            // local model.
            EXPECT_EQ(remove_name_list(list, id), 1);
        }
        EXPECT_EQ(viz_close_output(f), 0);

        const std::string digit = listed ? "ND:0:" : "ND:1:";
        EXPECT_EQ(nd_sections(path), (std::vector<std::string>{digit + "Model_L03", digit + "PdmTrail_L03"}));
        f = open_input(path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_raw(f, wide(digit + "Model_L03").c_str()), header(3) + "new");
        EXPECT_EQ(read_raw(f, wide(digit + "PdmTrail_L03").c_str()), header(5) + "trail");
        EXPECT_EQ(viz_close_input(f), 0);
    }
}

TEST(VizNd, ModelNdWithoutSourcesOrRecord)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    VIZ_FILE *f = open_output(path);
    ASSERT_NE(f, nullptr);
    // No engine hook: nothing to store, and that is no failure.
    EXPECT_EQ(viz_store_model_nd(f, 0xffff, 1), 0);
    EXPECT_EQ(viz_close_output(f), 0);
    EXPECT_EQ(nd_sections(path), std::vector<std::string>{});

    EXPECT_EQ(viz_store_model_nd(nullptr, 0xffff, 1), 100);
    int code = 0;
    // A file structure that was allocated but not opened on a path: storing fails with 100, like
    // the null file before it.
    VIZ_FILE *bare = viz_alloc_file(&code);
    ASSERT_NE(bare, nullptr);
    // Installed so that sources would be available; the failure then comes from the file, and the
    // untouched type of -2 shows it is found before the engine is asked.
    SourceHook hook;
    EXPECT_EQ(viz_store_model_nd(bare, 0xffff, 1), 100);
    EXPECT_EQ(g_query.type, -2); // the engine was not asked
    EXPECT_EQ(viz_dispose(&bare, 1), 0);
}
