// File-name parsing and composing: fields of names and families, the
// delimiter helpers and splits (against Python where it can judge), and full
// names composed within their 259 characters.
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

// The generic goes in angle brackets only when it adds something: equal names collapse to one, and
// an empty or null side leaves the other alone, without brackets.
TEST(FileNames, ComposingInstanceAndModelNames)
{
    wchar16 out[260];
    struct {
        const char16_t *instance, *generic;
        const char16_t *expected;
    } inst[] = {{u"a", u"a", u"a"}, {u"a", u"b", u"a<b>"}, {u"", u"b", u"b"}, {u"a", u"", u"a"}, {nullptr, u"b", u"b"}};
    for (auto &c : inst) {
        EXPECT_EQ(build_inst_name(c.instance, c.generic, out), 0);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    EXPECT_EQ(build_inst_name(u"a", u"b", nullptr), FNAME_NO_ARG);
    // The third argument picks the extension: 2 gives ".prt" and -1 gives none. A null generic
    // leaves the bare instance name.
    EXPECT_EQ(build_inst_file_name(u"bolt", u"base_bolt", 2, out), 0);
    EXPECT_EQ(std::u16string(out), u"bolt<base_bolt>.prt");
    EXPECT_EQ(build_inst_file_name(u"bolt", nullptr, -1, out), 0);
    EXPECT_EQ(std::u16string(out), u"bolt");

    // A slash is put in only where the directory lacks a delimiter, so "/m" gains one and "c:\m\"
    // stays as it is. Empty extension and version texts take their dots with them.
    EXPECT_EQ(compose_model_file_name(u"/m", u"i", u"g", u"asm", u"3", out), 0);
    EXPECT_EQ(std::u16string(out), u"/m/i<g>.asm.3");
    EXPECT_EQ(compose_model_file_name(u"c:\\m\\", nullptr, u"g", u"", u"", out), 0);
    EXPECT_EQ(std::u16string(out), u"c:\\m\\g");
    /* 259 characters fit; 260 leave the output empty. */
    std::u16string dir(250, u'd');
    // The directory, the slash added after it, "gg", ".prt" and ".1" make 250 + 1 + 2 + 4 + 2 =
    // 259. The third g in the next call is the one character too many.
    EXPECT_EQ(compose_model_file_name(dir.c_str(), nullptr, u"gg", u"prt", u"1", out), 0);
    EXPECT_EQ(std::u16string(out).size(), 259u);
    EXPECT_EQ(compose_model_file_name(dir.c_str(), nullptr, u"ggg", u"prt", u"1", out), FNAME_TOO_LONG);
    EXPECT_EQ(out[0], 0);
}

TEST(FileNames, StructureCharactersFamiliesAndDots)
{
    // One of these characters anywhere in the name is enough to ask for a parse. Blanks,
    // underscores, hyphens and letters outside ASCII are not, and an empty or null name has
    // nothing to parse.
    for (const char16_t *name : {u"a.b", u"a@b", u"a;b", u"a/b", u"a[b", u"a]b", u"a\\b", u"$a", u"a<b", u"a>", u"~a",
                                 u"a!", u"(a", u"a)", u"c:"})
        EXPECT_EQ(name_needs_parsing(name), 1) << (int)name[1];
    for (const char16_t *name : {u"abc", u"a_b-c", u"a b", u"", u"\u00e9t\u00e9"})
        EXPECT_EQ(name_needs_parsing(name), 0);
    EXPECT_EQ(name_needs_parsing(nullptr), 0);

    // Only a closed pair of brackets in the file part counts as a family: brackets in a directory
    // name are ignored, and so is an opening bracket with no closing one.
    EXPECT_EQ(has_family_name(u"/m/bolt<base>.prt"), 1);
    EXPECT_EQ(has_family_name(u"/m<x>/bolt.prt"), 0);
    EXPECT_EQ(has_family_name(u"a<b"), 0);

    wchar16 head[260], tail[260];
    // The dot itself goes into neither half. Without a dot the whole name is the head and the tail
    // is set to empty, so both buffers can be read after a status of 0.
    EXPECT_EQ(split_at_last_dot(u"a.b.c", head, tail), 0);
    EXPECT_EQ(std::u16string(head).append(u"|").append(tail), u"a.b|c");
    EXPECT_EQ(split_at_last_dot(u"abc", head, tail), 0);
    EXPECT_EQ(std::u16string(head).append(u"|").append(tail), u"abc|");
    EXPECT_EQ(split_at_last_dot(nullptr, head, tail), FNAME_NO_ARG);
}

} // namespace

namespace {

using pfatest::Reports;

// Widens char by char with no decoding, so the test names passed through it have to be ASCII.
std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// Narrows by cutting each unit to a char, and turns null into an empty string so that unset fields
// can be compared too. Text outside ASCII would lose bits here, so such results are compared as
// std::u16string instead.
std::string n(const char16_t *s)
{
    std::string out;
    for (; s && *s; s++)
        out += (char)*s;
    return out;
}

class FileNameParse : public Reports {};

TEST_F(FileNameParse, FieldsOfNamesAndFamilies)
{
    // These lengths sit on the limits the table checks. A generic of 31 characters is split off as
    // a family; with 32 the brackets stay in the name, so "i<g...>" comes back whole as the
    // generic. A base name of 66 characters fails with 100 and leaves the five fields empty.
    const std::string g31(31, 'g'), g32(32, 'g'), b66(66, 'b');
    // Brackets form a family only when they close right before the extension, so "a<b>c" is one
    // plain name. A backslash in the location comes back as a slash. The last two rows differ by
    // one character: 259 are copied whole, while 260 still return 0 but with empty fields, so the
    // status alone does not show that a name was found.
    struct {
        std::string name;
        int status;
        std::string fields; /* location|instance|generic|ext|version */
    } cases[] = {
        {"abc", 0, "||abc||"},
        {"bolt<base_bolt>.prt.3", 0, "|bolt|base_bolt|prt|3"},
        {"a<b>c.prt", 0, "||a<b>c|prt|"},
        {"i<" + g31 + ">.prt", 0, "|i|" + g31 + "|prt|"},
        {"i<" + g32 + ">.prt", 0, "||i<" + g32 + ">|prt|"},
        {"/home/u/models/bracket.prt.3", 0, "/home/u/models/||bracket|prt|3"},
        {"/home/u/models/bracket.prt", 0, "/home/u/models/||bracket|prt|"},
        {"m\\x.asm.12", 0, "m/||x|asm|12"},
        {"/home/u/" + b66 + ".prt", 100, "||||"},
        {"$HOME/x.prt", 0, "$HOME/||x|prt|"},
        /* nothing the parser would split: the whole name is the name */
        {"Model_00001", 0, "||Model_00001||"},
        {"has space#2-b", 0, "||has space#2-b||"},
        {std::string(259, 'p'), 0, "||" + std::string(259, 'p') + "||"},
        {std::string(260, 'p'), 0, "||||"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        wchar16 loc[260], inst[260], gen[260], ext[260], ver[260];
        EXPECT_EQ(generic_parse_filename_buffer(w(c.name).c_str(), loc, inst, gen, ext, ver), c.status);
        EXPECT_EQ(n(loc) + "|" + n(inst) + "|" + n(gen) + "|" + n(ext) + "|" + n(ver), c.fields);
        wchar16 base[260];
        EXPECT_EQ(parse_filename_buffer(w(c.name).c_str(), nullptr, base, nullptr, nullptr), c.status);
        if (c.status == 0) {
            // parse_filename_buffer has no separate instance output, so its base holds both names
            // joined again: "bolt<base_bolt>.prt.3" gives "bolt<base_bolt>" here, where the
            // five-field parser gives two parts.
            EXPECT_EQ(n(base), n(inst).empty() ? n(gen) : n(inst) + "<" + n(gen) + ">");
        }
    }
    // Drops the reports the table has caused, so that the exact comparison below sees only the
    // failure that follows.
    take();
    /* outside ASCII */
    wchar16 loc[260], inst[260], gen[260], ext[260], ver[260] = {u'x', 0};
    EXPECT_EQ(generic_parse_filename_buffer(u"d\u00e9\u90e8", loc, inst, gen, ext, ver), 0);
    EXPECT_EQ(std::u16string(gen), u"d\u00e9\u90e8");
    // The first units are joined by OR, which is zero only if the four fields are all empty.
    EXPECT_EQ(loc[0] | inst[0] | ext[0] | ver[0], 0);
    wchar16 base[260];
    // 260 characters again, but the leading slash makes the name one that needs parsing, so this
    // one is an error, unlike the 260 plain letters in the table.
    std::u16string over = u"/" + std::u16string(259, u'x');
    EXPECT_EQ(parse_filename_buffer(over.c_str(), nullptr, base, nullptr, nullptr), 100);
    EXPECT_EQ(take(), crash("parse_filename_buffer", "couldn't parse"));
    // The quiet form answers the same name with 1 instead of 100, and also leaves the base empty.
    EXPECT_EQ(parse_filename_quiet(over.c_str(), nullptr, base, nullptr, nullptr), 1);
    EXPECT_EQ(base[0], 0);
    take();

    wchar16 model[260];
    // The instance is the model's name when there is one; otherwise the generic is.
    EXPECT_EQ(model_name_of_path(u"/m/bolt<base_bolt>.prt.3", model), 0);
    EXPECT_EQ(n(model), "bolt");
    EXPECT_EQ(model_name_of_path(u"/m/base_bolt.prt", model), 0);
    EXPECT_EQ(n(model), "base_bolt");
    EXPECT_EQ(model_name_of_path(u"x", nullptr), FNAME_NO_ARG);
    EXPECT_EQ(name_is_on_local_host(u"/tmp/x.prt"), 1);
    EXPECT_EQ(name_is_on_local_host(nullptr), 0);
}

TEST_F(FileNameParse, ModelNamesAndTheirLimits)
{
    // An extension of drw may not carry a family and gives 100, while asm and prt may. Names end
    // at 31 characters: 32 fail with 1, with or without an extension. "x.abcd" fails only when the
    // caller asks for the extension, since its four letters are then too long to hand back.
    struct {
        std::string name;
        bool askExt;
        int status;
        std::string fields; /* location|instance|generic|ext|version */
    } cases[] = {
        {"x<y>.drw", true, 100, "||||0"},
        {"x<y>.asm", true, 0, "|x|y|asm|0"},
        {"/m/x<y>.prt.4", true, 0, "/m/|x|y|prt|4"},
        {"a<b>c.prt", true, 0, "||a<b>c|prt|0"},
        {std::string(31, 'n'), true, 0, "||" + std::string(31, 'n') + "||0"},
        {std::string(32, 'n'), true, 1, "||||0"},
        {std::string(32, 'n') + ".prt", true, 1, "||||0"},
        {"x.abcd", true, 1, "||||0"},
        {"x.abcd", false, 0, "||x||0"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        wchar16 loc[260], inst[260], gen[260], ext[260];
        // Starts at -1 so that the 0 expected in the fields proves the parser writes the version
        // even when the name has none or is refused.
        int version = -1;
        EXPECT_EQ(parse_model_name(w(c.name).c_str(), loc, inst, gen, c.askExt ? ext : nullptr, &version), c.status);
        // The parser was given no extension buffer in this row, so the array is still unset and
        // has to be emptied before it is read.
        if (!c.askExt)
            ext[0] = 0;
        EXPECT_EQ(n(loc) + "|" + n(inst) + "|" + n(gen) + "|" + n(ext) + "|" + std::to_string(version), c.fields);
    }
    // Looks for the message anywhere in the collected text, because other refused rows of the
    // table may have reported as well.
    EXPECT_NE(take().find(crash("parse_model_name", "type can't have family name")), std::string::npos);
    EXPECT_EQ(parse_model_name(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), FNAME_NO_ARG);
}

// Keeps a null field apart from an empty one by writing "(null)" for it; these parsers return null
// for a part the name lacks. A bar follows each field, the last one too.
std::string ptrs(std::initializer_list<const wchar16 *> fields)
{
    std::string s;
    for (const wchar16 *f : fields)
        s += (f ? n(f) : std::string("(null)")) + "|";
    return s;
}

TEST_F(FileNameParse, StaticBufferParsers)
{
    const wchar16 *loc, *inst, *base, *ext, *ver;
    // The parsers hand back pointers and take no buffers, so each result is turned into text and
    // checked before the next parse is made.
    EXPECT_EQ(parse_filename(u"/m/x.prt.3", &loc, &base, &ext, &ver), 0);
    EXPECT_EQ(ptrs({loc, base, ext, ver}), "/m/|x|prt|3|");
    EXPECT_EQ(parse_filename(u"abc", &loc, &base, &ext, &ver), 0);
    EXPECT_EQ(ptrs({loc, base, ext, ver}), "(null)|abc|(null)|(null)|");
    std::u16string over(261, u'x');
    EXPECT_EQ(parse_filename(over.c_str(), &loc, &base, &ext, &ver), FNAME_UNPARSABLE);
    EXPECT_EQ(parse_os_filename(over.c_str(), &loc, &base, &ext, &ver), FNAME_UNPARSABLE);
    EXPECT_NE(take().find("Filename too long"), std::string::npos);

    // A dot that starts the name opens no extension, so ".profile" is all base. The version may
    // follow a dot or a semicolon and may have a sign, but a last part such as "v3" is no number,
    // and then nothing is split off at all. The location keeps its backslash here, unlike in
    // generic_parse_filename_buffer.
    struct {
        const char16_t *name;
        const char *fields;
    } os[] = {{u"/a/b/c.prt.3", "/a/b/|c|prt|3|"},
              {u"/a/.profile", "/a/|.profile|(null)|(null)|"},
              {u"x.prt;2", "(null)|x|prt|2|"},
              {u"x.prt.-2", "(null)|x|prt|-2|"},
              {u"x.prt.v3", "(null)|x.prt.v3|(null)|(null)|"},
              {u"a\\b.c", "a\\|b|c|(null)|"}};
    for (auto &c : os) {
        EXPECT_EQ(parse_os_filename(c.name, &loc, &base, &ext, &ver), 0);
        EXPECT_EQ(ptrs({loc, base, ext, ver}), c.fields) << n(c.name);
    }

    wchar16 rest[260], bracket[260];
    // The bracket part is cut out of the file part and the rest closes up: "/m/i<g>.prt" leaves
    // "/m/i.prt" and "g". Brackets in a directory stay where they are. An unclosed or doubly
    // closed bracket gives 11 and empties both outputs.
    struct {
        const char16_t *name;
        int status;
        const char *parts;
    } angle[] = {{u"/m/i<g>.prt", 0, "/m/i.prt|g"},
                 {u"/m<x>/i.prt", 0, "/m<x>/i.prt|"},
                 {u"i<g.prt", 11, "|"},
                 {u"i<g>>.prt", 11, "|"}};
    for (auto &c : angle) {
        EXPECT_EQ(split_angle_part(c.name, rest, bracket), c.status) << n(c.name);
        EXPECT_EQ(n(rest) + "|" + n(bracket), c.parts) << n(c.name);
    }
    EXPECT_EQ(split_angle_part(u"i<g>.prt", rest, nullptr), 0);

    EXPECT_EQ(parse_instance_variant(u"/m/i<g>.prt.2", &loc, &inst, &base, &ext, &ver), 0);
    EXPECT_EQ(ptrs({loc, inst, base, ext, ver}), "/m/|i|g|prt|2|");
    // With no family in the name the instance pointer is null, not an empty text, so callers have
    // to test it before reading.
    EXPECT_EQ(parse_instance_variant(u"/m/g.prt", &loc, &inst, &base, &ext, &ver), 0);
    EXPECT_EQ(ptrs({loc, inst, base, ext, ver}), "/m/|(null)|g|prt|(null)|");
    EXPECT_EQ(parse_instance_variant2(u"/m/i<g>.asm.5", &loc, &inst, &base, &ext, &ver), 0);
    EXPECT_EQ(ptrs({loc, inst, base, ext, ver}), "/m/|i|g|asm|5|");
    // Text between the closing bracket and the dot is an error here, whereas
    // generic_parse_filename_buffer takes "a<b>c" as a plain name.
    EXPECT_EQ(parse_instance_variant2(u"/m/i<g>x.asm", &loc, &inst, &base, &ext, &ver), FNAME_UNPARSABLE);

    char gen[260], in[260];
    // The generic is the first output although it stands second in the name, so "bolt<base>" reads
    // "base|bolt". A name without a family, or with text after the bracket, is a generic with an
    // empty instance.
    struct {
        const char *name, *parts;
    } inst_names[] = {{"bolt<base>", "base|bolt"}, {"bolt", "bolt|"}, {"a<b>c", "a<b>c|"}, {"<g>", "g|"}};
    for (auto &c : inst_names) {
        EXPECT_EQ(split_inst_name(c.name, gen, in), 0);
        EXPECT_EQ(std::string(gen) + "|" + in, c.parts);
    }
    EXPECT_EQ(split_inst_name(nullptr, gen, in), FNAME_NO_ARG);
}

TEST(FileNameHelpers, Delimiters)
{
    // The capacity counts the terminator: "abc" with its slash needs 5, so 4 leaves it unchanged,
    // and -1 sets no limit. A text that already ends in either kind of slash gets no second one,
    // and an empty text gets one only if allowEmpty is set.
    struct {
        const char *path;
        int capacity, allowEmpty, added;
        const char *after;
    } adds[] = {{"/m", -1, 0, 1, "/m/"}, {"/m/", -1, 0, 0, "/m/"}, {"m\\", -1, 0, 0, "m\\"}, {"", -1, 0, 0, ""},
                {"", -1, 1, 1, "/"},     {"abc", 4, 0, 0, "abc"},  {"abc", 5, 0, 1, "abc/"}};
    for (auto &c : adds) {
        char buf[16];
        std::strcpy(buf, c.path);
        EXPECT_EQ(add_dir_delim(buf, c.capacity, '/', c.allowEmpty), c.added) << c.path;
        EXPECT_STREQ(buf, c.after);
        // The two extra zeros make room in the string: an added slash takes the place of the
        // first, and the second then ends the text.
        std::u16string wide = w(c.path) + u'\0' + u'\0';
        EXPECT_EQ(add_dir_wdelim(wide.data(), c.capacity, '/', c.allowEmpty), c.added) << c.path;
        EXPECT_EQ(n(wide.c_str()), c.after);
    }
    EXPECT_EQ(add_dir_delim(nullptr, -1, '/', 1), 0);

    // With keepRoot set, a lone "/" is left alone, and so are the texts ending in two slashes;
    // with it clear, "/" becomes empty. The return value tells whether a delimiter was taken off.
    struct {
        const char *path;
        int keepRoot, removed;
        const char *after;
    } removes[] = {{"/m/", 1, 1, "/m"}, {"/", 1, 0, "/"}, {"/", 0, 1, ""}, {"//", 1, 0, "//"},
                   {"m\\", 0, 1, "m"},  {"m", 0, 0, "m"}, {"", 1, 0, ""},  {"/m//", 1, 0, "/m//"}};
    for (auto &c : removes) {
        char buf[16];
        std::strcpy(buf, c.path);
        EXPECT_EQ(remove_dir_delim(buf, c.keepRoot), c.removed) << c.path;
        EXPECT_STREQ(buf, c.after);
        std::u16string wide = w(c.path);
        EXPECT_EQ(remove_dir_wdelim(wide.data(), c.keepRoot), c.removed) << c.path;
        EXPECT_EQ(n(wide.c_str()), c.after);
    }

    // With past set the pointer lands after the last delimiter, otherwise on it: "b.c" against
    // "/b.c". Without a delimiter it is the start of the path and the result is 0. A colon counts
    // as a delimiter only when the colon flag is set.
    struct {
        const char *path;
        int colon, past, found;
        const char *at;
    } finds[] = {{"/a/b.c", 0, 1, 1, "b.c"}, {"/a/b.c", 0, 0, 1, "/b.c"}, {"a\\b", 0, 1, 1, "b"},
                 {"b.c", 0, 1, 0, "b.c"},    {"h:b", 1, 1, 1, "b"},       {"h:b", 0, 1, 0, "h:b"}};
    for (auto &c : finds) {
        const char *at = nullptr;
        EXPECT_EQ(find_file_part(c.path, &at, c.colon, c.past), c.found) << c.path;
        EXPECT_STREQ(at, c.at);
        std::u16string wide = w(c.path);
        const wchar16 *wat = nullptr;
        EXPECT_EQ(find_wfile_part(wide.c_str(), &wat, c.colon, c.past), c.found);
        EXPECT_EQ(n(wat), c.at);
    }

    // Slashes and the colon are on this list, so the check suits a single file name and would
    // refuse a path with directories.
    for (const char *bad : {"a\\b", "a/b", "c:", "*", "a?", "\"", "<", ">", "a|b"})
        EXPECT_EQ(has_invalid_file_chars(bad), 1) << bad;
    EXPECT_EQ(has_invalid_file_chars("a b.c-d_e"), 0);
}

TEST(FileNameHelpers, SplitsAgainstPythonSplitext)
{
    std::vector<std::string> names = {"/m/a.prt", "/m/a.prt.3", "/m/.profile", "/m.d/a", "a",
                                      "/m/..a.b", "/m/a.",      "rel/x.y/z",   "/m/",    "a.b.c.d"};
    // Python's dirname drops the final slash, so the script puts it back to match the C++
    // directory part, then takes the name as what remains of the root. "/m/a.prt.3" prints as
    // "/m/|a.prt|.3": only the last extension is split off, and it keeps its dot.
    std::vector<std::string> py = testPythonLines("import os.path, sys\n"
                                                  "for line in open(sys.argv[1]):\n"
                                                  "    p = line.rstrip('\\n')\n"
                                                  "    root, ext = os.path.splitext(p)\n"
                                                  "    d = os.path.dirname(p)\n"
                                                  "    d = d + '/' if d and not d.endswith('/') else d\n"
                                                  "    print(d + '|' + root[len(d):] + '|' + ext)\n",
                                                  names);
    // The loop indexes the script's output by name, so it must have printed exactly one line for
    // each.
    ASSERT_EQ(py.size(), names.size());
    for (size_t i = 0; i < names.size(); i++) {
        wchar16 dir[260], name[260], ext[260];
        EXPECT_EQ(split_dir_name_ext(w(names[i]).c_str(), dir, name, ext), 0);
        EXPECT_EQ(n(dir) + "|" + n(name) + "|" + n(ext), py[i]) << names[i];
    }
    EXPECT_EQ(split_dir_name_ext(nullptr, nullptr, nullptr, nullptr), FNAME_NO_ARG);

    // strip_extension cuts at the first dot of the file part, so "a.b.c" becomes "a" and
    // ".profile.1" leaves only the directory. strip_version takes off the last part if an
    // extension remains before it, whether or not it is a number: "a.b.c" becomes "a.b" while
    // "a.prt" stays.
    struct {
        const char *name, *noExt, *noVersion;
    } strips[] = {{"/m/a.prt.3", "/m/a", "/m/a.prt"},
                  {"/m.d/a", "/m.d/a", "/m.d/a"},
                  {"a.prt", "a", "a.prt"},
                  {"/m/.profile.1", "/m/", "/m/.profile.1"},
                  {"x\\a.b.c", "x\\a", "x\\a.b"}};
    for (auto &c : strips) {
        char out[260];
        wchar16 wout[260];
        EXPECT_EQ(strip_extension(c.name, out), 0);
        EXPECT_STREQ(out, c.noExt);
        EXPECT_EQ(strip_wextension(w(c.name).c_str(), wout), 0);
        EXPECT_EQ(n(wout), c.noExt);
        EXPECT_EQ(strip_version(w(c.name).c_str(), wout), 0);
        EXPECT_EQ(n(wout), c.noVersion) << c.name;
    }

    // A suffix that isn't a number leaves the name whole with a value of 0, and so does one too
    // large for an int, such as 99999999999. Digits in a directory name don't count. "/m/" loses
    // its final slash although no number was found.
    struct {
        const char *name;
        int value;
        const char *rest;
    } suffixes[] = {{"/m/a.prt.12", 12, "/m/a.prt"},
                    {"/m/a.prt", 0, "/m/a.prt"},
                    {"/m/", 0, "/m"},
                    {"/m.3/a", 0, "/m.3/a"},
                    {"a.", 0, "a."},
                    {"a.99999999999", 0, "a.99999999999"}};
    for (auto &c : suffixes) {
        char out[260];
        EXPECT_EQ(split_numeric_suffix(c.name, out), c.value) << c.name;
        EXPECT_STREQ(out, c.rest);
    }
}

TEST(FileNameHelpers, RootsAndJoins)
{
    // The root has to end where a path component ends, so "/a" does not hold "/ab/c". Repeated
    // slashes after the root are skipped, and a path equal to its root is under it with an empty
    // rest.
    struct {
        const char *root, *path;
        int under;
        const char *rest;
    } roots[] = {{"/a", "/a/b/c", 1, "b/c"}, {"/a", "/a", 1, ""},     {"/a", "/ab/c", 0, ""}, {"", "x/y", 1, "x/y"},
                 {"/a/", "/a/b", 1, "b"},    {"/a", "/a//b", 1, "b"}, {"/a", "", 0, ""},      {"/b", "/a/b", 0, ""}};
    for (auto &c : roots) {
        char rest[260] = "";
        EXPECT_EQ(path_under_root(c.root, c.path, rest), c.under) << c.root << " " << c.path;
        EXPECT_STREQ(rest, c.rest);
    }
    EXPECT_EQ(path_under_root(nullptr, "/a", nullptr), 0);

    // Exactly one slash joins the parts, whichever delimiters they had at the seam, and none is
    // added if one part is null or empty. Blanks in front are skipped and a later blank ends the
    // part, so " b c" adds only "b".
    struct {
        const char *first, *second, *joined;
    } joins[] = {{"/a/", "/b", "/a/b"}, {" /a", " b c", "/a/b"}, {"", "b", "b"},
                 {nullptr, "b", "b"},   {"a", nullptr, "a"},     {"a\\", "\\b", "a/b"}};
    for (auto &c : joins) {
        char out[260];
        EXPECT_EQ(join_paths(c.first, c.second, out), 1);
        EXPECT_STREQ(out, c.joined);
    }
    EXPECT_EQ(join_paths("a", "b", nullptr), 0);

    char out[260];
    EXPECT_EQ(join_path_name("/m", "a.prt", out), 1);
    EXPECT_STREQ(out, "/m/a.prt");
    EXPECT_EQ(join_path_name("/m/", "a.prt", out), 1);
    EXPECT_STREQ(out, "/m/a.prt");
    EXPECT_EQ(join_path_name(nullptr, "a", out), 0);
    // 250 + 1 + 10 = 261 characters don't fit, so the output is emptied. A null first part is
    // refused too, where join_paths would accept it.
    EXPECT_EQ(join_path_name(std::string(250, 'd').c_str(), "abcdefghij", out), 0);
    EXPECT_STREQ(out, "");
}

TEST(FileNameHelpers, FullNamesComposed)
{
    wchar16 out[260];
    // A host gives the network form with the drive as a share, "d$"; without a host the drive is
    // written as "d:". A version of 0 is left out, and a directory that already ends in a
    // backslash gets no second one.
    EXPECT_EQ(vyr_cat_full_path_name(u"srv", u"d", u"\\data", u"a.prt", 0, out), 1);
    EXPECT_EQ(n(out), "\\\\srv\\d$\\data\\a.prt");
    EXPECT_EQ(vyr_cat_full_path_name(nullptr, u"d", u"\\data\\", u"a.prt", 3, out), 1);
    EXPECT_EQ(n(out), "d:\\data\\a.prt.3");
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    char cur[260];
    ASSERT_EQ(pfa_get_full_name(pfa_get_cur_dir(), cur), 0);
    // A relative directory is completed with the library's current directory, so the expected text
    // is built from that. It goes between "d:" and "rel" unchanged, with no delimiter added.
    EXPECT_EQ(vyr_cat_full_path_name(nullptr, u"d", u"rel", u"a.prt", 0, out), 1);
    EXPECT_EQ(n(out), std::string("d:") + cur + "rel\\a.prt");
    EXPECT_EQ(vyr_cat_full_path_name(u"srv", u"d", u"\\x", u"a", 0, nullptr), 0);

    EXPECT_EQ(vyr_cat_full_path_name(nullptr, nullptr, u"/m/", u"a.prt", 7, out), 1);
    EXPECT_EQ(n(out), "/m/a.prt.7");
    EXPECT_EQ(cat_path_name(u"/m", -1, u"a", u"prt", 2, out), 1);
    EXPECT_EQ(n(out), "/m/a.prt.2");
    // The backslash in the directory comes out as a slash, and a null extension adds no dot.
    EXPECT_EQ(cat_path_name(u"m\\n", -1, u"a", nullptr, 0, out), 1);
    EXPECT_EQ(n(out), "m/n/a");
    EXPECT_EQ(cat_full_path_name_ext(u"srv", u"d", u"\\m", u"a", u"asm", 1, out), 1);
    EXPECT_EQ(n(out), "\\\\srv\\d$\\m\\a.asm.1");

    /* A name that fits only without its version names another file: refused. */
    std::u16string dir = u"/" + std::u16string(250, u'd') + u"/";
    // The directory has 252 characters, and "a.prt" makes it 257, which fits. Adding ".12" would
    // make 260, one over the limit, so the whole name is refused and the output emptied instead of
    // the version being cut off.
    EXPECT_EQ(cat_path_name(dir.c_str(), -1, u"a", u"prt", 0, out), 1);
    EXPECT_EQ(n(out).size(), 257u);
    EXPECT_EQ(cat_path_name(dir.c_str(), -1, u"a", u"prt", 12, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(vyr_cat_full_path_name(nullptr, nullptr, dir.c_str(), u"a.prt", 12, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(vyr_cat_full_path_name(u"srv", u"d", dir.c_str(), u"a.prt", 12, out), 0);
    EXPECT_EQ(out[0], 0);
    std::u16string longer = dir + std::u16string(20, u'e');
    EXPECT_EQ(cat_path_name(longer.c_str(), -1, u"a", u"prt", 0, out), 0);

    // The generic stands for the whole family: the instance is dropped, while location, extension
    // and version are kept.
    EXPECT_EQ(canonical_file_name(u"/m/bolt<base_bolt>.prt.3", out), 0);
    EXPECT_EQ(n(out), "/m/base_bolt.prt.3");
    EXPECT_EQ(canonical_file_name(u"/m/a.asm", out), 0);
    EXPECT_EQ(n(out), "/m/a.asm");
    // A name that can't be parsed still returns 0, so only the empty output tells the caller that
    // there is no canonical name.
    EXPECT_EQ(canonical_file_name((u"/" + std::u16string(259, u'x')).c_str(), out), 0);
    EXPECT_EQ(out[0], 0);
}

} // namespace
