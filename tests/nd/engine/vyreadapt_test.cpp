/*
** The exchange adapters, ND XML files and the reading of merge pairs: keys
** by lower-case model name, the file names made from model content, the
** writer and reader with their refusals, and the pair reading as one table.
*/
#include "nd/engine/vyreadapt.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "jix/jixstd/services/jixtraverse.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_sysparam_j03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndpobject_j01.h"
#include "nd/gen/pdmtrail_l03.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Only the descriptor is filled in; the other parts stay null, which is enough for tests that need
// a recognisable model.
xrchandle<ND_Model_J03> newJ03(const char *name)
{
    xrchandle<ND_ModelDescriptor_J03> d(new ND_ModelDescriptor_J03_i(name, xstring(), "part", xstring(), 3));
    return xrchandle<ND_Model_J03>(new ND_Model_J03_i(d, nullptr, nullptr, nullptr, nullptr, XBOOL_NULL));
}

xrchandle<ND_PDMTrail_L03> newTrail()
{
    // The implementation type is needed to set the records. The returned handle takes its own
    // reference, so the trail survives when the local one is released.
    xrchandle<ND_PDMTrail_L03_i> t(new ND_PDMTrail_L03_i());
    t->setRecords(xrchandle<ND_PDMTRecordList_l03>(new ND_PDMTRecordList_l03()));
    return xrchandle<ND_PDMTrail_L03>(t.get());
}

// Turns a derived pointer into the common base pointer, so that values are built from objects and
// pointer comparisons use one type.
xobject *obj(xobject *o) { return o; }

// Renders a value as text, because an object read back from a file is a new one and can only be
// compared by content.
std::string print(const xany &value)
{
    std::stringbuf out;
    xprint(value, &out, 2);
    return out.str();
}

TEST(VyreAdapt, PropagatorCollectsUnderTheLowerCaseTargetAndAnswersFalse)
{
    KvbNdMergePropagator p(ND_Model_J03::rtti());
    EXPECT_STREQ(p.type_name(), ND_Model_J03::rtti()->nameText());
    EXPECT_EQ(p.collected(), nullptr);
    // A null object creates the dictionary but adds no entry, so collected() changes from null to
    // an empty dictionary.
    EXPECT_FALSE(p.call(nullptr, "Bracket.PRT"));
    ASSERT_NE(p.collected(), nullptr);
    EXPECT_EQ(p.collected()->count, 0u);

    xrchandle<ND_Model_J03> first = newJ03("first"), second = newJ03("second");
    // Both spellings lower to bracket.prt, so the second call replaces the first value and the
    // count stays at one. Each call answers false even though it stored the object.
    EXPECT_FALSE(p.call(first.get(), "Bracket.PRT"));
    EXPECT_FALSE(p.call(second.get(), "bracket.prt"));
    EXPECT_EQ(xrcgetcount(first.get()), 1) << "a replaced value is let go";
    EXPECT_EQ(xrcgetcount(second.get()), 2) << "the dictionary holds one reference";
    xany value;
    ASSERT_TRUE(p.collected()->lookup("bracket.prt", &value));
    EXPECT_EQ(value.toObject(), obj(second.get()));
    EXPECT_EQ(p.collected()->count, 1u);
}

TEST(VyreAdapt, InstantiatorFindsWhatSetNdStoredWhateverTheCase)
{
    KvbNdMergeInstantiator i(ND_Model_J03::rtti());
    xrchandle<ND_Model_J03> m = newJ03("m");
    i.setNd("I1<BRACKET>.PRT", m.get());
    EXPECT_EQ(i.call("i1<bracket>.prt"), obj(m.get()));
    EXPECT_EQ(i.call("I1<Bracket>.Prt"), obj(m.get()));
    EXPECT_EQ(i.call("i2<bracket>.prt"), nullptr);
    // One reference belongs to the local handle and one to the instantiator. The successful
    // lookups above added none, so callers must not release the result as if they owned it.
    EXPECT_EQ(xrcgetcount(m.get()), 2) << "call hands out no reference";
    xobject *slot = i.call("i1<bracket>.prt");
    i.release(&slot);
    // release() on a slot filled by call() must leave the count alone; taking one away would free
    // the stored object too early.
    EXPECT_EQ(xrcgetcount(m.get()), 2);
}

TEST(VyreAdapt, FileNamesStayInsideTheFolder)
{
    // The first < becomes a dot and the last > is dropped, so x<y>z>.prt gives x.y>z.prt.xml.
    // Slashes, backslashes and control characters become underscores, which keeps a key like
    // ../../etc<x>.prt a single file name.
    const struct {
        const char *key, *file;
    } cases[] = {
        {"bracket.prt", "bracket.prt.xml"},
        {"i1<bracket>.prt", "i1.bracket.prt.xml"},
        {"a.b.prt", "a.b.prt.xml"},
        {"../../etc<x>.prt", ".._.._etc.x.prt.xml"},
        {"..", "...xml"},
        {"a\\b<c>.prt", "a_b.c.prt.xml"},
        {"tab\there\x01<g>.prt", "tab_here_.g.prt.xml"},
        {"x<y>z>.prt", "x.y>z.prt.xml"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vyre_nd_xml_file_name(c.key), c.file) << c.key;
    // A slash is added only where the folder does not already end in a separator, and a trailing
    // backslash counts as one.
    EXPECT_EQ(vyre_nd_xml_folder("/out"), "/out/");
    EXPECT_EQ(vyre_nd_xml_folder("/out/"), "/out/");
    EXPECT_EQ(vyre_nd_xml_folder("C:\\out\\"), "C:\\out\\");
    EXPECT_EQ(vyre_nd_xml_folder(""), "") << "an empty folder is the current directory, never the root";
}

class VyreXml : public ::testing::Test {
protected:
    VyrTestDir dir;
};

TEST_F(VyreXml, SequenceRoundTripsThroughAFile)
{
    xrchandle<xanysequence> s(xanysequence_new());
    // The handle is a temporary that ends with this statement, so the sequence has to hold its own
    // reference for the later write to work.
    s->append(xany(obj(newJ03("bracket").get())));
    s->append(xany(obj(newTrail().get())));
    const std::string file = dir / "bracket.prt.xml";
    ASSERT_EQ(serialize_idl_to_xml(file.c_str(), xany(obj(s.get()))), 0);
    const xany back = deserialize_idl_from_xml(file.c_str());
    ASSERT_EQ(back.kind(), xany::Object);
    EXPECT_EQ(print(back), print(xany(obj(s.get()))));
}

/* The reader takes the file's bytes as they are: U+0D0A in UTF-16BE is the
** byte pair CR LF, which a text read would fold to LF. */
TEST_F(VyreXml, Utf16DocumentReadsWhole)
{
    // The three bytes E0 B4 8A encode U+0D0A, which puts the critical byte pair into the model's
    // name.
    xrchandle<ND_Model_J03> m = newJ03("bracket\xe0\xb4\x8a");
    const std::string utf8 = dir / "utf8.xml", utf16 = dir / "utf16.xml";
    ASSERT_EQ(serialize_idl_to_xml(utf8.c_str(), xany(obj(m.get()))), 0);
    std::string text = VyrTestDir::read(utf8);
    const size_t decl = text.find("encoding=\"UTF-8\"");
    ASSERT_NE(decl, std::string::npos);
    // The declared encoding has to agree with the bytes written below. The 16 replaced characters
    // are exactly the length of the searched text.
    text.replace(decl, 16, "encoding=\"UTF-16\"");
    // The byte order mark FE FF announces that the high byte comes first.
    std::string be = "\xfe\xff";
    // Decodes UTF-8 sequences of one to three bytes, which covers characters up to U+FFFF. Longer
    // sequences would need surrogate pairs, so the text put into this document must stay within
    // that range.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = (unsigned char)text[i];
        unsigned u = c;
        if (c >= 0xe0) {
            // For E0 B4 8A the parts are 0, 34 and 0A in hex, which combine to 0D0A.
            u = (c & 0x0f) << 12 | (text[i + 1] & 0x3f) << 6 | (text[i + 2] & 0x3f);
            i += 3;
        } else if (c >= 0xc0) {
            u = (c & 0x1f) << 6 | (text[i + 1] & 0x3f);
            i += 2;
        } else {
            i++;
        }
        // High byte first, to match the mark: the letter A becomes 00 41, and U+0D0A becomes 0D
        // 0A.
        be += char(u >> 8);
        be += char(u & 0xff);
    }
    // Guards the test itself: without the pair in the bytes, a reader that folds line ends would
    // pass unnoticed.
    ASSERT_NE(be.find("\r\n"), std::string::npos) << "the document holds the pair";
    ASSERT_TRUE(VyrTestDir::write(utf16, be));
    const xany back = deserialize_idl_from_xml(utf16.c_str());
    ASSERT_EQ(back.kind(), xany::Object);
    EXPECT_EQ(print(back), print(xany(obj(m.get()))));
}

TEST_F(VyreXml, RefusalsGiveTheNullValueOrOne)
{
    // The writer does not create the missing folder; it reports 1.
    EXPECT_EQ(serialize_idl_to_xml((dir / "missing/x.xml").c_str(), xany(obj(newJ03("m").get()))), 1);
    EXPECT_TRUE(deserialize_idl_from_xml((dir / "missing.xml").c_str()).isNull());
    const std::string broken = dir / "broken.xml", doctype = dir / "doctype.xml";
    ASSERT_TRUE(VyrTestDir::write(broken, "<not xml"));
    EXPECT_TRUE(deserialize_idl_from_xml(broken.c_str()).isNull());
    // An external entity would read a file of the machine: refused whole.
    ASSERT_TRUE(VyrTestDir::write(doctype, "<?xml version=\"1.0\"?>\n<!DOCTYPE e [<!ENTITY x SYSTEM "
                                           "\"file:///etc/passwd\">]>\n<e>&x;</e>\n"));
    EXPECT_TRUE(deserialize_idl_from_xml(doctype.c_str()).isNull());
}

/* A write that fails part way (a full disk, a file size limit) leaves no
** cut document behind, where a later merge would read it. */
TEST_F(VyreXml, FailedWriteLeavesNoFile)
{
    const std::string file = dir / "bracket.prt.xml";
    ASSERT_TRUE(VyrTestDir::write(file, "an earlier extraction"));
    // The limit and the ignored signal apply to a whole process, and a lowered hard limit cannot
    // normally be raised again, so this runs in a child that passes its result back as text.
    const std::string limited = coretest::inChild([&] {
        // By default this signal would kill the child at the limit. Ignored, it lets the write
        // fail with an error that the writer can handle.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit small = {200, 200};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return std::string("no limit");
        const int code = serialize_idl_to_xml(file.c_str(), xany(obj(newJ03("bracket").get())));
        struct stat st;
        // Joins the return code with what is left on disk. The expected "1 gone" means that the
        // call failed and that the earlier document under this name was removed as well.
        return std::to_string(code) + (stat(file.c_str(), &st) == 0 ? " left" : " gone");
    });
    EXPECT_EQ(limited, "1 gone");
    // A device is never removed.
    struct stat st;
    // The device exists only on some systems, so this part is skipped elsewhere. Opening it works,
    // but writing fails as on a full disk, which reaches the same failure path as above.
    if (stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
        EXPECT_EQ(serialize_idl_to_xml("/dev/full", xany(obj(newJ03("bracket").get()))), 1);
        EXPECT_EQ(stat("/dev/full", &st), 0);
    }
}

/* Only a new name or a regular file takes an ND XML file: a link planted
** in the folder would send the write outside it. */
TEST_F(VyreXml, TargetIsNothingOrARegularFile)
{
    const std::string file = dir / "file.xml", link = dir / "link.xml", folder = dir / "folder.xml";
    ASSERT_TRUE(VyrTestDir::write(file, "earlier"));
    // The link points to a regular file that would be accepted under its own name, so the check
    // must judge the link itself and not what it leads to.
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A path in a missing folder passes, because nothing exists under that name yet; it is the
    // later write that refuses it.
    const struct {
        std::string path;
        bool ok;
    } cases[] = {{dir / "new.xml", true}, {file, true},         {link, false},
                 {folder, false},         {"/dev/null", false}, {dir / "missing/x.xml", true}};
    for (const auto &c : cases)
        EXPECT_EQ(vyre_nd_xml_target_ok(c.path), c.ok) << c.path;
}

/* ---- merge pairs ---- */

class VyreMergePairs : public VyreXml {
protected:
    // Writes the elements as one sequence, or only the first element without a sequence around it,
    // which is the old form. The old form needs at least one element, since at(0) throws on an
    // empty list.
    std::string write(const std::string &name, std::vector<xobject *> elements, bool sequence = true)
    {
        const std::string file = dir / name;
        if (!sequence) {
            EXPECT_EQ(serialize_idl_to_xml(file.c_str(), xany(elements.at(0))), 0);
            return file;
        }
        xrchandle<xanysequence> s(xanysequence_new());
        for (xobject *o : elements)
            s->append(xany(o));
        EXPECT_EQ(serialize_idl_to_xml(file.c_str(), xany(obj(s.get()))), 0);
        return file;
    }
    // Widens byte by byte, which is right for ASCII paths only.
    std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }
};

TEST_F(VyreMergePairs, ReadingAsOneTable)
{
    xrchandle<ND_Model_J03> j03 = newJ03("bracket");
    xrchandle<ND_Model_J01> j01(new ND_Model_J01_i(nullptr, 1, nullptr, nullptr, nullptr));
    xrchandle<ND_PDMTrail_L03> trail = newTrail();
    // The parameter set inside is null; the object's mere presence is what raises the expected
    // count.
    xrchandle<ND_SystemParameters_J03> sys(new ND_SystemParameters_J03_i(xrchandle<ND_ParamSet_J03>()));
    const std::string seq = write("seq.xml", {obj(j03.get())});
    const std::string old = write("old.xml", {obj(j03.get())}, false);
    const std::string old01 = write("old01.xml", {obj(j01.get())}, false);
    const std::string withTrail = write("trail.xml", {obj(trail.get()), obj(j03.get())});
    const std::string withSys = write("sys.xml", {obj(j03.get()), obj(sys.get())});
    const std::string both = write("both.xml", {obj(j01.get()), obj(j03.get()), obj(trail.get()), obj(sys.get())});
    const std::string only01 = write("j01.xml", {obj(j01.get())});
    const std::string noModel = write("nomodel.xml", {obj(trail.get())});
    const std::string oldTrail = write("oldtrail.xml", {obj(trail.get())}, false);
    const std::string empty = write("empty.xml", {});
    const std::string broken = dir / "broken.xml";
    ASSERT_TRUE(VyrTestDir::write(broken, "<soap"));
    const std::string text = dir / "text.xml";
    // The file is well formed and readable but holds a string and no object, so it tests a
    // different refusal from the broken file.
    ASSERT_EQ(serialize_idl_to_xml(text.c_str(), xany("a plain value")), 0);

    // The count does not add up the objects: a trail makes it 2, and system parameters make it 3
    // with or without a trail. Within one file a J03 model hides a J01 model, but the two kinds in
    // separate files are refused with 2. The J01 dictionary is unlinked from the J03 one only when
    // a read succeeds with J01 alone.
    const struct {
        const char *what;
        std::vector<std::string> files;
        int result, count;
        bool j03, j01, chained;
    } cases[] = {
        {"sequence", {seq}, 0, 1, true, false, true},
        {"old form", {old}, 0, 1, true, false, true},
        {"old form J01", {old01}, 0, 1, false, true, false},
        {"trail", {withTrail}, 0, 2, true, false, true},
        {"system parameters", {withSys}, 0, 3, true, false, true},
        {"system parameters before a trail", {withSys, withTrail}, 0, 3, true, false, true},
        {"J03 before J01", {both}, 0, 3, true, false, true},
        {"J01 only", {only01}, 0, 1, false, true, false},
        {"mixed", {seq, only01}, 2, 1, true, true, true},
        {"no model ND", {noModel}, 2, 1, false, false, true},
        {"old form without model ND", {oldTrail}, 2, 1, false, false, true},
        {"empty sequence", {empty}, 2, 1, false, false, true},
        {"unreadable", {seq, broken}, 2, 1, true, false, true},
        {"missing file", {dir / "none.xml"}, 2, 1, false, false, true},
        {"plain value", {text}, 2, 1, false, false, true},
        {"zero pairs", {}, 2, 1, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::u16string> names, files;
        for (size_t n = 0; n < c.files.size(); n++) {
            // The first name differs in case from the model name passed to the reader, so the
            // match cannot depend on spelling in lower case.
            names.push_back(n == 0 ? u"Bracket.PRT" : u"i1<bracket>.prt");
            files.push_back(w(c.files[n]));
        }
        std::vector<MergePair> pairs;
        // A second loop is needed because the pairs only borrow text pointers. Taking them while
        // the vectors still grow could leave pointers to strings that have since moved.
        for (size_t n = 0; n < c.files.size(); n++)
            pairs.push_back({names[n].c_str(), files[n].c_str()});
        // A new input for each row keeps the dictionaries and the count of one case out of the
        // next.
        vyre_merge_input input;
        EXPECT_EQ(vyre_read_merge_pairs(u"bracket.prt", pairs.data(), int(pairs.size()), input), c.result);
        EXPECT_EQ(input.count, c.count);
        // Both dictionaries are read even after a refusal, so the reader has to leave them in
        // place on each of these outcomes.
        EXPECT_EQ(input.j03->count() > 0, c.j03);
        EXPECT_EQ(input.j01->count() > 0, c.j01);
        EXPECT_EQ(input.j01->next == input.j03, c.chained);
    }
    vyre_merge_input input;
    const std::u16string file = w(seq);
    const MergePair unnamed[] = {{nullptr, file.c_str()}};
    // The file itself reads well in the first row of the table, so the null name alone causes this
    // refusal.
    EXPECT_EQ(vyre_read_merge_pairs(u"bracket.prt", unnamed, 1, input), 2);
}

} // namespace
