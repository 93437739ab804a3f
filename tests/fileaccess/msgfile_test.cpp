// Message files and lookups, against files written by an independent
// Python writer from the byte formats.
#include "fileaccess/msgfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "basictk/i18n/qmoi18nsetup.h"
#include "coretools/ctwcfun/vyrlegacy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrelease.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfaobjtype.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

using U16 = std::u16string;

// Reimplements the key hash and both file layouts, so an error in the C++ code is not mirrored in
// the expected data. The weight starts at 11 and grows by 7 for each letter or digit: key "a"
// gives 18 * 97 = 1746, slot 10 in a table of 31. The header has 92 bytes with fields at 10, 30,
// 50 and 70, the offsets the tamper commands use. In an id file each offset line has 11 bytes and
// stores the text's position less one: with count 3 the first text starts at 92 + 44 = 136 and is
// stored as 135. A zero marks a missing message.
const char *const writerScript = R"PY(
"""Writes message files in their byte formats, for the message tests.

compiled OUT SIZE FIELD70 SLOTMODE key text [key text ...]
    SLOTMODE: "hash" stores each key's slot, "bogus" stores a wrong one.
idfile OUT FILEID COUNT FIELD70TAIL num=text [...]
tamper OUT OFFSET TEXT      overwrite bytes at OFFSET
truncate OUT LENGTH
"""
import sys


def slot(key, size):
    if key.startswith("%C") and len(key) > 2:
        key = key[3:]
    w, total, i = 11, 0, 0
    while i < len(key):
        c = key[i]
        if c == "%":
            i += 1
            if i >= len(key):
                break
            digit = key[i].isdigit()
            i += 1
            if digit and i < len(key):
                i += 1
            continue
        if c.isascii() and c.isalnum():
            w += 7
            total = (total + w * ord(c.lower())) & 0xFFFFFFFF
        i += 1
    return total % size if size else 0


def header(tag, a, b, c, tail):
    h = (tag + " ").encode() + f"{a:<20}{b:<20}{c:<20}".encode() + f"{tail:<22}".encode()
    assert len(h) == 92, len(h)
    return h


def compiled(out, size, field70, mode, pairs):
    area, items = [], []
    at = 0
    for key, text in pairs:
        k = key.encode("utf-16-le") + b"\0\0"
        t = text.encode("utf-16-le") + b"\0\0"
        s = slot(key, size)
        if mode == "bogus":
            s = (s + size // 2) % size
        items.append((at, at + len(k) // 2, s))
        area += [k, t]
        at += (len(k) + len(t)) // 2
    body = b"".join(area)
    index = b"".join(x.to_bytes(4, "little") for item in items for x in item)
    with open(out, "wb") as f:
        f.write(header("#compiled", 2 * len(pairs), len(body) // 2, len(index), field70) + body + index)


def idfile(out, fileid, count, tail, msgs):
    texts, offsets, at = b"", {}, 0
    for num, text in msgs.items():
        offsets[num] = at
        b = text.encode("utf-8") + b"\0"
        texts += b
        at += len(b)
    size = (count + 1) * 11
    lines = b""
    for k in range(count + 1):
        v = offsets[k] + size + 91 if k in offsets else 0
        lines += f"{v:010d}\n".encode()
    with open(out, "wb") as f:
        f.write(header("#ID-based", count, len(texts), size, f"{fileid} {tail}") + lines + texts)


def main(argv):
    cmd, out = argv[0], argv[1]
    if cmd == "compiled":
        rest = argv[5:]
        compiled(out, int(argv[2]), argv[3], argv[4], list(zip(rest[0::2], rest[1::2])))
    elif cmd == "idfile":
        msgs = {}
        for item in argv[5:]:
            n, t = item.split("=", 1)
            msgs[int(n)] = t
        idfile(out, int(argv[2]), int(argv[3]), argv[4], msgs)
    elif cmd == "tamper":
        with open(out, "r+b") as f:
            f.seek(int(argv[2]))
            f.write(argv[3].encode())
    elif cmd == "truncate":
        with open(out, "r+b") as f:
            f.truncate(int(argv[2]))
    elif cmd == "slots":
        size = int(argv[2])
        print(" ".join(str(slot(k, size)) for k in argv[3:]))


main(sys.argv[1:])
)PY";

// One unit for each input byte and one for the terminator is enough, as UTF-8 never needs more
// UTF-16 units than it has bytes.
U16 w(const std::string &s)
{
    std::vector<wchar16> b(s.size() + 1);
    vyr_str_to_wstr(b.data(), s.c_str());
    return U16(b.data());
}

// A single UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair four for its two
// units, so the buffer holds any text. Returning through `c_str()` cuts the unused rest. Null
// reads as "<null>", which keeps a missing message apart from an empty one.
std::string n(const wchar16 *s)
{
    if (!s)
        return "<null>";
    std::string b(vyr_wstrlen(s) * 3 + 1, '\0');
    vyr_wstr_to_str_buf(s, b.data(), (int)b.size());
    return b.c_str();
}

// Single quotes keep blanks, `%`, `?` and `$` from the shell. The text itself must not contain a
// single quote, as nothing is escaped.
std::string q(const std::string &s) { return "'" + s + "'"; }

// Each test runs with a fresh temporary directory as its current directory, since msgerror.txt and
// hshtbl.dat are looked for there. The message tables and the run mode belong to the whole
// process, so they are put back around each test. The directory object is destroyed after
// TearDown, when the process has already left it.
class MsgFiles : public ::testing::Test {
protected:
    VyrTestDir dir;
    std::string oldCwd;
    void SetUp() override
    {
        // Drops what a test outside this fixture may have loaded, before anything here is counted
        // or looked up.
        msg_system_reset();
        char buf[4096];
        oldCwd = getcwd(buf, sizeof buf) ? buf : "/";
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        VyrTestDir::write(dir / "writer.py", writerScript);
    }
    void TearDown() override
    {
        // The error file lies in the temporary directory, so it is closed before that directory is
        // left and removed.
        msg_error_file_close();
        msg_system_reset();
        set_run_mode(0);
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    }
    // Needs python3 on the path. The writer's exit status is not looked at, so a failed write
    // shows up later, as a message that is not found.
    std::string py(const std::string &args)
    {
        return testCommandOutput("python3 " + q(dir / "writer.py") + " " + args);
    }
    // Builds the two words stored at byte 70 of a compiled file: the table size, then the stamp of
    // the running version.
    std::string stampField(int size) { return std::to_string(size) + " " + vyr_version_datecode_text(); }
    // The index holds one full path per line, in the order given, which is also the order of
    // loading. The result is that of the set-up itself; 0 does not prove that each file was taken,
    // so tests look up a message as well.
    int init(const std::vector<std::string> &files)
    {
        std::string index;
        for (const std::string &f : files)
            index += (dir / f) + "\n";
        VyrTestDir::write(dir / "messages.ndx", index);
        return VyrIDMsgInit(w(dir / "messages.ndx").c_str(), 0);
    }
    // The closing 0 asks for no report, so a key that is not found leaves msgerror.txt alone.
    std::string lookup(const std::string &key, int *cls = nullptr) { return n(msg_key_lookup(w(key).c_str(), cls, 0)); }
};

// Case, blanks, punctuation and the `%` parts do not count, which makes "Open file" and "Openfile"
// one key. Keys with no letter or digit at all would then all be equal, so they have to match
// exactly: "..." differs from "!!".
TEST(MsgKeys, EqualityAndHashFollowTheKeyRule)
{
    struct Case {
        const char16_t *a, *b;
        bool equal;
    } cases[] = {
        {u"Cannot open %0s.", u"cannot open %1s", true},
        {u"Open file", u"Openfile", true},
        {u"Open file", u"Open files", false},
        {u"Disk full", u"Disk ful", false},
        {u"...", u"...", true}, // identical texts without alphanumerics
        {u"...", u"!!", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(msg_key_equal(c.a, c.b), c.equal ? 1 : 0) << n(c.a) << " | " << n(c.b);
        if (c.equal) {
            // Equal keys must land in the same slot for whatever size the table has, otherwise a
            // lookup would start in the wrong place. Three sizes make a match by chance unlikely.
            for (uint32_t size : {7u, 101u, 4099u})
                EXPECT_EQ(msg_key_slot(c.a, size), msg_key_slot(c.b, size)) << n(c.a);
        }
    }
    // Size 0 is answered with slot 0 instead of dividing by it.
    EXPECT_EQ(msg_key_slot(u"anything", 0), 0u);
}

TEST_F(MsgFiles, SlotsAgreeWithTheWriterAndEqualKeysShareOne)
{
    // The fixed seed gives the same 40 keys on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char16_t alphabet[] = u"aBc dE%1fG.h-iJ0k";
    std::vector<U16> keys;
    std::string args;
    for (int i = 0; i < 40; ++i) {
        U16 k;
        // The array has 18 units with its terminator. Taking one off leaves the 17 characters to
        // choose from, so no key gets a zero inside. Lengths run from 1 to 14.
        for (int j = 0, len = 1 + rng() % 14; j < len; ++j)
            k += alphabet[rng() % (sizeof alphabet / 2 - 1)];
        keys.push_back(k);
        args += " " + q(n(k.c_str()));
        // A variant equal by the rule: case flipped and punctuation added.
        U16 v = u"-";
        for (char16_t c : k)
            v += (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
        // The rule is asked first because a key made of punctuation alone, such as ".", is not
        // equal to the same text with a dash in front.
        if (msg_key_equal(k.c_str(), v.c_str())) {
            EXPECT_EQ(msg_key_slot(k.c_str(), 977), msg_key_slot(v.c_str(), 977)) << n(k.c_str());
        }
    }
    // The x fills the place of the output file, which the slots command does not use.
    std::string expected = py("slots x 977" + args);
    std::string got;
    for (const U16 &k : keys)
        got += (got.empty() ? "" : " ") + std::to_string(msg_key_slot(k.c_str(), 977));
    EXPECT_EQ(got, expected);
    // The class prefix stays out of the hash; otherwise a caller, who asks without it, would look
    // in another slot.
    EXPECT_EQ(msg_key_slot(u"%CWDisk full", 977), msg_key_slot(u"Disk full", 977));
}

TEST_F(MsgFiles, PlainFileWithClassPrefixTranslationAndGrowth)
{
    // A blank line ends an entry. The line after a key is its text, and a further line is a
    // translation that takes the text's place, as the French line does for "Open file".
    std::string plain = "# comment\n\n%CWDisk full\nThe disk is full\n\nOpen file\nOpen a file\nOuvrir un fichier\n";
    // Many keys in one small file force the table to grow while loading.
    for (int i = 0; i < 60; ++i)
        plain += "\nkey number " + std::to_string(i) + "\ntext " + std::to_string(i) + "\n";
    VyrTestDir::write(dir / "core.txt", plain);
    ASSERT_EQ(init({"core.txt"}), 0);
    int cls = 0;
    EXPECT_EQ(lookup("Disk full", &cls), "The disk is full");
    EXPECT_EQ(cls, 'W');
    EXPECT_EQ(lookup("OPEN-FILE", &cls), "Ouvrir un fichier");
    // A key without a class prefix reports -1, and the W of the previous lookup must not remain in
    // `cls`.
    EXPECT_EQ(cls, -1);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(lookup("key number " + std::to_string(i)), "text " + std::to_string(i));
    EXPECT_EQ(lookup("absent key"), "<null>");
    EXPECT_FALSE(VyrTestDir::exists(dir / "msgerror.txt"));
    // Growth beyond the first size keeps the prefixed key.
    int before = msg_table_size();
    for (int i = 0; i < 200; ++i) {
        // The vector is static, so the key strings passed as pointers remain in existence after
        // the loop and until the lookups below.
        static std::vector<U16> keep;
        keep.push_back(u"%CEgrown " + w(std::to_string(i)));
        ASSERT_GE(msg_key_insert(keep.back().c_str(), u"t", i), 0);
    }
    EXPECT_GT(msg_table_size(), before);
    // Growing means placing the keys anew. The prefixed key must be hashed without its prefix then
    // too, and it must keep its class.
    EXPECT_EQ(lookup("Disk full", &cls), "The disk is full");
    EXPECT_EQ(cls, 'W');
}

TEST_F(MsgFiles, MissingMessageAfterLastKeyIsReported)
{
    VyrTestDir::write(dir / "bad.txt", "First\nfirst text\n\nLast key\n");
    EXPECT_EQ(init({"bad.txt"}), MSG_INIT_LOAD_ERRORS);
    std::string errors = VyrTestDir::read(dir / "msgerror.txt");
    EXPECT_NE(errors.find("Missing Message (after key string): on line 4 in file"), std::string::npos) << errors;
    // A load error does not undo the rest: the complete entry stays, and the key without a text is
    // not found.
    EXPECT_EQ(lookup("First"), "first text");
    EXPECT_EQ(lookup("Last key"), "<null>");
}

TEST_F(MsgFiles, CompiledFileVersionStampAndSlots)
{
    // The size and the running version's stamp are both at byte 70, so this file passes the
    // version check. Its class prefix is stored within the key, as in a plain file.
    py("compiled " + q(dir / "a.cmp") + " 31 " + q(stampField(31)) +
       " hash 'Open file' 'Open it' '%CQDelete?' 'Sure?'");
    ASSERT_EQ(init({"a.cmp"}), 0);
    int cls = 0;
    EXPECT_EQ(lookup("openfile"), "Open it");
    EXPECT_EQ(lookup("Delete", &cls), "Sure?");
    EXPECT_EQ(cls, 'Q');

    // One word at byte 70: accepted whatever the version.
    msg_system_reset();
    py("compiled " + q(dir / "b.cmp") + " 31 31 hash 'Open file' 'One word'");
    ASSERT_EQ(init({"b.cmp"}), 0);
    EXPECT_EQ(lookup("Open file"), "One word");

    // A second word without the running stamp: refused, nothing loaded.
    msg_system_reset();
    // The refusal is visible only in the lookup, as the set-up still returns 0.
    py("compiled " + q(dir / "c.cmp") + " 31 '31 0000X' hash 'Open file' 'Old'");
    ASSERT_EQ(init({"c.cmp"}), 0);
    EXPECT_EQ(lookup("Open file"), "<null>");
}

TEST_F(MsgFiles, TwoCompiledFilesIgnoreStoredSlots)
{
    // Wrong stored slots: a lone file places its keys there (the dump shows
    // them away from their hash), two files hash every key again. Lookups
    // find the keys either way.
    py("compiled " + q(dir / "x.cmp") + " 17 17 bogus 'Alpha key' 'alpha' 'Beta key' 'beta'");
    // A bogus slot is the right one moved by half the table, 8 places of 17 or 9 of 19, so it
    // never equals the hash.
    py("compiled " + q(dir / "y.cmp") + " 19 19 bogus 'Gamma key' 'gamma'");
    ASSERT_EQ(init({"x.cmp"}), 0);
    EXPECT_EQ(lookup("Alpha key"), "alpha");
    msg_table_dump();
    // The dump marks keys that are away from their hash, which proves the stored slots were used
    // as they stood.
    EXPECT_NE(VyrTestDir::read(dir / "hshtbl.dat").find("**OOPS!!**"), std::string::npos);
    msg_system_reset();
    ASSERT_EQ(init({"x.cmp", "y.cmp"}), 0);
    // The two table sizes are added: 17 + 19 = 36. A slot stored for a table of 17 would mean
    // nothing here, hence the new hashing.
    EXPECT_EQ(msg_table_size(), 36);
    EXPECT_EQ(lookup("Alpha key"), "alpha");
    EXPECT_EQ(lookup("Beta key"), "beta");
    EXPECT_EQ(lookup("Gamma key"), "gamma");
    msg_table_dump();
    EXPECT_EQ(VyrTestDir::read(dir / "hshtbl.dat").find("**OOPS!!**"), std::string::npos);
}

// Equal letters come first in each key, so the sums differ through the digits alone. After twelve
// letters the digits weigh 102, 109, 116 and 123, and all four-digit numbers fall within a span of
// 9 * 450 = 4050 sums. Many keys therefore share a slot, and a lookup must step past its
// neighbours.
TEST_F(MsgFiles, ClusteredKeysDuplicatesAndRemovalKeepLookupsRight)
{
    // Keys that differ in digits only crowd a few slots of the key hash.
    std::string plain;
    for (int i = 0; i < 3000; ++i) {
        plain += "Key of message " + std::to_string(i) + "\ntext " + std::to_string(i) + "\n\n";
        // Removing a key from a crowded run must not cut off the keys behind it. Those are checked
        // one by one further down.
        if (i == 1500) // a key without its message in the middle of the crowd
            plain += "Key without text\n\n";
    }
    plain += "key-of message 17\nsecond text\n"; // equal to an earlier key
    VyrTestDir::write(dir / "many.txt", plain);
    set_run_mode(1);
    EXPECT_EQ(init({"many.txt"}), MSG_INIT_LOAD_ERRORS);
    set_run_mode(0);
    std::string errors = VyrTestDir::read(dir / "msgerror.txt");
    EXPECT_NE(errors.find("Duplicate Message: on line 9003 in file"), std::string::npos) << errors.substr(0, 400);
    // Entries 0 to 1500 fill 4503 lines and the lone key is on 4504. The report names 4505, the
    // blank line where its text should have been.
    EXPECT_NE(errors.find("Missing Message (after key string): on line 4505"), std::string::npos);
    EXPECT_EQ(lookup("Key without text"), "<null>");
    EXPECT_EQ(lookup("Key of message 17"), "text 17"); // the first one wins
    int wrong = 0;
    // Mismatches are counted, so a broken table gives one failure instead of thousands. The small
    // k in the key also uses the rule that case does not matter.
    for (int i = 0; i < 3000; ++i)
        wrong += lookup("key of message " + std::to_string(i)) != "text " + std::to_string(i);
    EXPECT_EQ(wrong, 0);
    // Every occupied slot holds a key; the dump counts them all.
    msg_table_dump();
    EXPECT_NE(VyrTestDir::read(dir / "hshtbl.dat").find("Total number of entries: 3001\n"), std::string::npos);
}

TEST_F(MsgFiles, RegisteredDirectoriesOpenAndReport)
{
    VyrTestDir::write(dir / "here.txt", "local");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    VyrTestDir::write(dir / "sub/there.txt", "registered");
    // The directory is registered under number 3, and a search finds it when it passes the same
    // number.
    ASSERT_EQ(pfa_registered_dir_add(3, w(dir / "sub").c_str()), 1);
    // Closes the file it is given, so each open below is matched by a close. At most 63 bytes are
    // read, which is ample for the short contents here.
    auto content = [](FILE *f) {
        if (!f)
            return std::string("<null>");
        char buf[64] = {0};
        size_t got = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        return std::string(buf, got);
    };
    EXPECT_EQ(content(open_with_registered_dirs(u"here.txt", 3, 1)), "local");
    EXPECT_EQ(content(open_with_registered_dirs(u"there.txt", 3, 1)), "registered");
    // Number 4 has no directory, and the closing 0 asks for silence. The check that msgerror.txt
    // does not exist has to come before the next search, which does report.
    EXPECT_EQ(content(open_with_registered_dirs(u"there.txt", 4, 0)), "<null>");
    EXPECT_FALSE(VyrTestDir::exists(dir / "msgerror.txt"));
    EXPECT_EQ(content(open_with_registered_dirs(u"nowhere.txt", 3, 1)), "<null>");
    EXPECT_EQ(VyrTestDir::read(dir / "msgerror.txt"), "\nFile Not Found:\nCould not find file nowhere.txt\n");
    EXPECT_EQ(msg_error_flag_get(), 1);
    // TearDown does not undo registrations, so the entry is taken out here, before its directory
    // is gone.
    pfa_registered_dir_remove(3, w(dir / "sub").c_str());
}

TEST_F(MsgFiles, LegacyModeConvertsTextsToTheLanguageForm)
{
    py("idfile " + q(dir / "j.idx") + " 5 3 " + q(vyr_version_datecode_text()) +
       " '1=A\xE3\x81\x82' '2=\xF0\x9F\x98\x80'");
    py("compiled " + q(dir / "j.cmp") + " 31 31 hash 'Open file' 'B\xE3\x81\x82'");
    // Switching Unicode off and changing the language act on the whole process. In a child process
    // they cannot reach the tests that follow.
    std::string got = coretest::inChild([&] {
        // Mode and language are set before the files are loaded, so the texts are read under the
        // legacy setting.
        qmoUnicodeDisable();
        lang_set_language(1);
        std::string out;
        // The form the language's legacy text of the same character reads as.
        wchar16 expected[8];
        strtows(expected, "A\xA4\xA2");
        if (init({"j.idx", "j.cmp"}) != 0)
            return std::string("init failed");
        const wchar16 *text = nullptr;
        out += std::to_string(msg_translate((5 << 20) + 1, &text)) + ":";
        out += std::to_string(vyr_wstrcmp(text, expected) == 0) + ";";
        // A character the language lacks: reported, the text reads as empty.
        int found2 = msg_translate((5 << 20) + 2, &text);
        out += std::to_string(found2) + ":" + std::to_string(text[0]) + ";";
        expected[0] = 'B';
        const wchar16 *found = msg_key_lookup(u"Open file", nullptr, 0);
        out += std::to_string(found && vyr_wstrcmp(found, expected) == 0);
        return out;
    });
    // Found and equal, then found but empty, then the compiled file's text equal: this gives 1:1;
    // and 1:0; and 1.
    EXPECT_EQ(got, "1:1;1:0;1");
}

TEST_F(MsgFiles, IdFileReadByIdWithClassAndErrors)
{
    py("idfile " + q(dir / "m5.idx") + " 5 9 " + q(vyr_version_datecode_text()) +
       " '7=Seven %0d files' '1=One' '9=Last \xC3\xA9'");
    ASSERT_EQ(init({"m5.idx"}), 0);
    // An id holds the file number from bit 20 up, the class letter from bit 12 and the message
    // number below that. File 5, class 'D' (0x44) and number 7 make 5242880 + 278528 + 7 =
    // 5521415.
    const int id = (5 << 20) + (0x44 << 12) + 7;
    EXPECT_EQ(MSG_ID_FILE(id), 5);
    EXPECT_EQ(MSG_ID_CLASS(id), 'D');
    const wchar16 *text = nullptr;
    EXPECT_EQ(msg_translate(id, &text), 1);
    EXPECT_EQ(n(text), "Seven %0d files");
    EXPECT_EQ(msg_translate((5 << 20) + 9, &text), 1);
    EXPECT_EQ(n(text), "Last \xC3\xA9");
    int cls = 0, outId = 0;
    // With 1 as its first argument the pointer carries an id instead of the address of a key,
    // which is why the number is cast.
    EXPECT_EQ(msg_get_text(1, (const void *)(intptr_t)id, &cls, &text, &outId), 1);
    EXPECT_EQ(cls, 'D');
    // Number 0, a missing number, a number past the count, an unknown file.
    EXPECT_EQ(msg_translate((5 << 20) + (0x44 << 12), &text), 0);
    // On failure `text` receives a message that names the number and the file, so it can be
    // printed without looking at the result.
    EXPECT_EQ(n(text), "msg_translate: ERROR: message 0 not found in file 5 (\"m5\")");
    EXPECT_EQ(msg_translate((5 << 20) + 3, &text), 0);
    // The file was written with count 9, so 10 is the first number past its offset table.
    EXPECT_EQ(msg_translate((5 << 20) + 10, &text), 0);
    EXPECT_EQ(msg_translate((6 << 20) + 1, &text), 0);
    EXPECT_EQ(n(text), "msg_translate: ERROR: message file 6 not found");
    // Source prefix in run mode 43.
    set_run_mode(43);
    EXPECT_EQ(msg_translate((5 << 20) + 1, &text), 1);
    EXPECT_EQ(n(text), "m5.msg_One");
}

TEST_F(MsgFiles, RunMode1958TracesTheLoading)
{
    py("idfile " + q(dir / "m7.idx") + " 7 2 " + q(vyr_version_datecode_text()) + " '1=One'");
    // Capturing starts before the run mode is set, so the first lines of the trace are not lost.
    coretest::TraceCapture trace;
    set_run_mode(1958);
    ASSERT_EQ(init({"m7.idx"}), 0);
    set_run_mode(0);
    std::string out = trace.take();
    EXPECT_NE(out.find("msg_addfile:: #ID-based 2"), std::string::npos) << out;
    // File numbers index the table directly. A table of 8 has places 0 to 7, so file 7 takes the
    // last one.
    EXPECT_NE(out.find("msg_load_ID_file:: fileID = 7 : file-tbl-size = 8 : incr = 8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("msg_load_ID_file:: File with ID 7 being loaded\n"), std::string::npos) << out;
}

TEST_F(MsgFiles, TruncatedAndInflatedFilesAreRefused)
{
    // The offsets follow the writer's layout: 10 for the count, 30 for the text length, 50 for the
    // index bytes, 70 for the last field. Byte 103 is 92 + 11, the line of message 1. Cutting the
    // compiled file to 120 bytes ends it within its strings, which run from 92 to 126; cutting the
    // id file to 100 ends it within its offset table.
    const std::string stamp = q(vyr_version_datecode_text());
    struct Case {
        std::string make, tamper;
    } cases[] = {
        {"compiled F 31 31 hash 'Key one' 'Text one'", "truncate F 120"},
        {"compiled F 31 31 hash 'Key one' 'Text one'", "tamper F 10 999999999"}, // strings
        {"compiled F 31 31 hash 'Key one' 'Text one'", "tamper F 30 888888888"}, // wide chars
        {"compiled F 31 31 hash 'Key one' 'Text one'", "tamper F 50 -12"},       // index bytes
        {"idfile F 5 3 " + stamp + " '1=One'", "truncate F 100"},
        {"idfile F 5 3 " + stamp + " '1=One'", "tamper F 10 999999999"}, // count
        {"idfile F 5 3 " + stamp + " '1=One'", "tamper F 30 77777777"},  // text bytes
        {"idfile F 5 3 " + stamp + " '1=One'", "tamper F 70 9999"},      // file id
        // Numbers at the ends of the 64-bit range.
        {"compiled F 31 31 hash 'Key one' 'Text one'", "tamper F 10 9223372036854775807"},
        {"idfile F 5 3 " + stamp + " '1=One'", "tamper F 30 9223372036854775807"},
        {"idfile F 5 3 " + stamp + " '1=One'", "tamper F 103 -9223372036854775808"}, // message 1's offset
    };
    for (const Case &c : cases) {
        msg_system_reset();
        // Puts the quoted path in place of the lone F. The string is taken by value, so the table
        // remains unchanged, and each command must contain F between blanks, or `find` gives no
        // valid position for `replace`.
        auto sub = [&](std::string s) { return s.replace(s.find(" F "), 3, " " + q(dir / "t.msg") + " "); };
        py(sub(c.make));
        py(sub(c.tamper));
        // The result is left open here. What counts is that neither kind of lookup finds anything
        // from the damaged file.
        init({"t.msg"});
        const wchar16 *text = nullptr;
        EXPECT_EQ(lookup("Key one"), "<null>") << c.tamper;
        EXPECT_EQ(msg_translate((5 << 20) + 1, &text), 0) << c.tamper;
    }
    // A header promising more strings than the file holds sizes no table:
    // a table size to match them would take gigabytes.
    msg_system_reset();
    py("compiled " + q(dir / "t.msg") + " 31 31 hash 'Key one' 'Text one'");
    // The count and the table size are raised together, so neither of the two figures exposes the
    // other.
    py("tamper " + q(dir / "t.msg") + " 10 268435454");
    py("tamper " + q(dir / "t.msg") + " 70 268435454");
    init({"t.msg"});
    EXPECT_LT(msg_table_size(), 4096);
    EXPECT_EQ(lookup("Key one"), "<null>");
}

TEST_F(MsgFiles, SetUpFailuresReturnAndNoTableAnswersNull)
{
    EXPECT_EQ(VyrIDMsgInit(w(dir / "absent.ndx").c_str(), 0), MSG_INIT_NO_INDEX);
    // No table exists after the failed set-up, so lookups must answer null without touching one.
    EXPECT_EQ(lookup("Open file"), "<null>");
    EXPECT_EQ(msg_key_lookup_narrow("Open file", nullptr), nullptr);
    const wchar16 *text = nullptr;
    EXPECT_EQ(msg_translate(1 << 20, &text), 0);
    // Even with nothing loaded the caller gets a text to show.
    EXPECT_NE(text, nullptr);
    EXPECT_FALSE(VyrTestDir::exists(dir / "msgerror.txt"));
    // A listed file that is missing: the set-up goes on and reports nothing fatal.
    EXPECT_EQ(init({"nothere.txt"}), 0);
}

TEST_F(MsgFiles, MissingKeyWithReportGoesToTheErrorList)
{
    VyrTestDir::write(dir / "k.txt", "Known\nknown text\n");
    ASSERT_EQ(init({"k.txt"}), 0);
    set_run_mode(1);
    // The closing 1 asks for a report of the missing key, which `lookup` does not do.
    EXPECT_EQ(msg_key_lookup(u"Unknown", nullptr, 1), nullptr);
    // Closing writes out what is still buffered, so the file can be read in full on the next line.
    msg_error_file_close();
    EXPECT_NE(VyrTestDir::read(dir / "msgerror.txt").find("Message 'Unknown' not found."), std::string::npos);
    set_run_mode(6742571);
    // This run mode puts the class label in front of the text. The key has no class, and U stands
    // in for it.
    EXPECT_EQ(lookup("Known"), "U:known text");
    set_run_mode(0);
    EXPECT_EQ(std::string(msg_key_lookup_narrow("KNOWN", nullptr)), "known text");
    // The dump returns the number of slots, not the number of keys in them.
    EXPECT_EQ(msg_table_dump(), msg_table_size());
    EXPECT_NE(VyrTestDir::read(dir / "hshtbl.dat").find("  Ref: Known\n  For: known text\n"), std::string::npos);
}

TEST_F(MsgFiles, TemplatesFromFilesChooseNoConversion)
{
    // A message file is outside input: its width parts never become a
    // conversion, whichever form the file has and whoever's key it is.
    VyrTestDir::write(dir / "k.txt", "k\n%0(s)d\n\nn\n%0(n)d\n\ngood\n%0(-4)d|\n");
    // Each of the three file forms carries a bad width part, and the two id messages add a good
    // one, so a refusal cannot come from the form of the file.
    py("idfile " + q(dir / "h7.idx") + " 7 2 " + q(vyr_version_datecode_text()) + " '1=%0(5$s)d' '2=%0(3)d|'");
    py("compiled " + q(dir / "h.cmp") + " 31 31 hash 'pos' '%0(*)d'");
    ASSERT_EQ(init({"k.txt", "h7.idx", "h.cmp"}), 0);
    int three = 3;
    wchar16 out[MSG_FORMAT_SIZE];
    // The first three keys get their templates from the files. The last two are not in any file,
    // so the key itself is the template and goes through the same check.
    for (const char16_t *key : {u"k", u"n", u"pos", u"%0(s)d absent key", u"%0(%n)d"})
        EXPECT_EQ(msg_format_key(out, MSG_FORMAT_SIZE, key, &three), nullptr) << n(key);
    EXPECT_EQ(msg_format_id(out, MSG_FORMAT_SIZE, (7 << 20) + 1, &three), nullptr);
    ASSERT_NE(msg_format_key(out, MSG_FORMAT_SIZE, u"good", &three), nullptr);
    // The minus sign aligns to the left in four columns, so 3 is followed by three blanks. The id
    // message below uses width 3 without the sign and has its blanks in front.
    EXPECT_EQ(n(out), "3   |");
    ASSERT_NE(msg_format_id(out, MSG_FORMAT_SIZE, (7 << 20) + 2, &three), nullptr);
    EXPECT_EQ(n(out), "  3|");
}

} // namespace
