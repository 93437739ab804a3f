/*
 * Runs the registry classes against a text file in a temporary directory and against the current
 * user's registry. In the file tests a store's text is read by OpenFile, changed in memory through
 * the root key or qmoRegistryKey handles, and written back by Close in mode 0, so file bytes are
 * compared only after Close. A handle opened below the root must be closed before its store,
 * because Close refuses with error 3 while one is open. Failures are told apart by the code
 * GetError gives on the object that was asked, so most checks pair a false result with a number.
 */
#include "basictk/baselib/baselibsrc/qmoregistry.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/rtlcore/qmomem.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Binary mode keeps each CR, so line ends can be compared as stored. A file that cannot be opened
// reads as an empty string, the same as an empty file.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a test opens the store. Earlier content is truncated.
void writeFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

/* The file as text mode stores it. */
std::string crlf(const std::string &text)
{
    std::string out;
    // Each LF gets a CR before it whether or not one is there already, so the input must have bare
    // LF line ends: "a\r\n" would become "a\r\r\n".
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A failed read comes back as the error code in angle brackets, such as <453> for a missing value,
// so a failing comparison shows the reason and not just an empty string.
std::string stringOf(qmoRegistryKey &key, const char *name)
{
    qmoString s;
    if (key.GetString(name, s))
        return s.c_str();
    std::string code = std::to_string(key.GetError());
    return code.insert(0, 1, '<').append(1, '>');
}

// Google Test builds a new fixture for each test, so every test starts with its own directory. The
// store file itself is not created here.
class RegistryFile : public ::testing::Test {
protected:
    VyrTestDir dir;
    // Initialised from dir, so it has to stay declared after it: members are built in declaration
    // order.
    std::string file = dir / "store.reg";
};

/* A store of 400 keys with a string each, as the store writes it. */
std::string largeStore()
{
    std::string text = "[\\]\n\n";
    // Starting at 1000 keeps the numbers at four digits, so byte order and numeric order agree
    // (key1000 to key1399). With plain i, "key10" would sort before "key2" and the text would no
    // longer match what the store writes. An entry takes 33 bytes or more once it has CR LF ends,
    // which puts the whole text far above 4,096 bytes.
    for (int i = 0; i < 400; i++)
        text += "[\\key" + std::to_string(1000 + i) + "\\]\n\"name\"=\"value " + std::to_string(i) + "\"\n\n";
    return crlf(text);
}

/* Opens the store read-write, adds a 2,000-byte value, and answers what
** Close did. */
std::string addAndClose(const std::string &file, const std::function<void()> &beforeClose)
{
    qmoRegistry r;
    if (!r.OpenFile(file.c_str(), 0))
        return "open failed";
    // The root key belongs to the store and is not counted as an open key, so nothing has to be
    // closed before r.Close().
    if (!r.GetRootKey().SetString("big", std::string(2000, 'b').c_str()))
        return "set failed";
    // Runs while the store is open with an unsaved change, which lets a test alter the directory
    // between loading and writing.
    beforeClose();
    // Kept as a statement of its own: the operands of + may be evaluated in either order, and
    // GetError must be read after Close. The answer is then "closed 0" or, for a failed write,
    // "failed 2".
    bool closed = r.Close();
    return std::string(closed ? "closed" : "failed") + " " + std::to_string(r.GetError());
}

/* The keys a store holds and whether it has the added value. */
std::string contentsOf(const std::string &file)
{
    qmoRegistry r;
    // Mode 1 is read-only, so looking at a store never rewrites it.
    if (!r.OpenFile(file.c_str(), 1))
        return "does not open";
    uint32_t size = 0;
    // Counts only the nodes directly below the root. GetValueSize serves as a test for presence,
    // and the size it gives is not used.
    std::string out = std::to_string(r.GetRootKey().GetNode()->SubKeyMap()->size()) + " keys" +
                      (r.GetRootKey().GetValueSize("big", size) ? ", big" : "");
    r.Close();
    return out;
}

/* Loads the text, checks what it holds, closes the store and compares the
** bytes written back. */
TEST_F(RegistryFile, LoadsAndWritesBackTheTextForm)
{
    // One row holds the text to load, a check on the open store and the text expected after Close.
    // The expected text is given with LF ends and passes through crlf before it is compared.
    struct Case {
        const char *what;
        std::string text;
        std::function<void(qmoRegistry &)> check;
        std::string written;
    } cases[] = {
        {"a path and an escaped backslash", "[\\Software\\Tools]\n\"Path\"=\"C:\\\\bin\"\n",
         [](qmoRegistry &r) {
             // The key lives only as long as the lambda, and its destructor has to release it, or
             // the Close in the loop below would fail with error 3. The same holds for the other
             // rows that open a key.
             qmoRegistryKey k;
             // The header had no closing backslash and no entry for Software. The written text has
             // both: every key on the path gets its own header, ending in a backslash.
             ASSERT_TRUE(k.Open(r.GetRootKey(), "Software\\Tools"));
             EXPECT_EQ(stringOf(k, "Path"), "C:\\bin");
         },
         "[\\]\n\n[\\Software\\]\n\n[\\Software\\Tools\\]\n\"Path\"=\"C:\\\\bin\"\n\n"},
        {"a dword", "[\\]\n\"n\"=dword:0000001f\n",
         [](qmoRegistry &r) {
             int v = 0;
             EXPECT_TRUE(r.GetRootKey().GetDword("n", v));
             EXPECT_EQ(v, 31);
         },
         "[\\]\n\"n\"=dword:0000001f\n\n"},
        {"hex bytes", "[\\k\\]\n\"b\"=hex:01,ab\n",
         [](qmoRegistry &r) {
             qmoRegistryKey k;
             ASSERT_TRUE(k.Open(r.GetRootKey(), "k"));
             unsigned char b[4];
             // In and out: the room in the buffer on the way in, the number of bytes stored on the
             // way out, here 4 and then 2.
             uint32_t n = sizeof b;
             ASSERT_TRUE(k.GetBinary("b", b, n));
             EXPECT_EQ(n, 2u);
             EXPECT_EQ(b[0], 0x01);
             EXPECT_EQ(b[1], 0xab);
         },
         "[\\]\n\n[\\k\\]\n\"b\"=hex:01,ab\n\n"},
        {"quotes in names and texts, blanks around the parts",
         "  [\\k]  \n\t\"a\\\"b\" =  \"x\\\"y\\\\z\" trailing\n\"end\\\\\"=\"\"\n",
         [](qmoRegistry &r) {
             qmoRegistryKey k;
             ASSERT_TRUE(k.Open(r.GetRootKey(), "k"));
             // Escapes are undone in names as well as in texts, and whatever follows the closing
             // quote on the line is dropped.
             EXPECT_EQ(stringOf(k, "a\"b"), "x\"y\\z");
             // The name ends in an escaped backslash, so the quote after it must be taken as the
             // closing one and not as escaped.
             EXPECT_EQ(stringOf(k, "end\\"), "");
         },
         "[\\]\n\n[\\k\\]\n\"a\\\"b\"=\"x\\\"y\\\\z\"\n\"end\\\\\"=\"\"\n\n"},
        {"other lines are skipped; names sort by bytes; empty bytes",
         "REGEDIT4\n; note\n\n[\\]\n\"b\"=dword:2\n\"B\"=hex:\n\"a\"=hex:FF\n",
         [](qmoRegistry &r) {
             // Starts at 7 so that a result of 0 proves the call stored it. The written text also
             // shows the normal form: "B" (0x42) sorts before "a" (0x61), hex digits turn to lower
             // case, and dword:2 is padded to eight digits.
             uint32_t size = 7;
             EXPECT_TRUE(r.GetRootKey().GetValueSize("B", size));
             EXPECT_EQ(size, 0u);
         },
         "[\\]\n\"B\"=hex:\n\"a\"=hex:ff\n\"b\"=dword:00000002\n\n"},
        {"CR LF lines and a last line without its end", "[\\x]\r\n\"s\"=\"v\"",
         [](qmoRegistry &r) {
             qmoRegistryKey k;
             ASSERT_TRUE(k.Open(r.GetRootKey(), "x"));
             // The CR must not end up in the key's name, and the value must be kept although no
             // line end follows it.
             EXPECT_EQ(stringOf(k, "s"), "v");
         },
         "[\\]\n\n[\\x\\]\n\"s\"=\"v\"\n\n"},
        {"an empty file", "", [](qmoRegistry &r) { EXPECT_FALSE(r.GetRootKey().HasValues()); }, "[\\]\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.text);
        qmoRegistry r;
        ASSERT_TRUE(r.OpenFile(file.c_str(), 0));
        // An ASSERT in a check returns from the lambda alone, so the store is still closed and
        // compared.
        c.check(r);
        EXPECT_TRUE(r.Close());
        EXPECT_EQ(readFile(file), crlf(c.written));
    }
}

// Lines that start with neither a bracket nor a quote are skipped by the loader, but one that
// starts as a key or a value must parse completely. A single bad line rejects the whole file with
// error 1, even when the lines before it were good.
TEST_F(RegistryFile, LinesThatDoNotParseFailTheLoad)
{
    // The rows cover a value before any key, missing or wrong digits, a hex byte of one digit,
    // empty hex items, missing quotes, and key headers without their leading backslash or closing
    // bracket or with a character that a path may not hold.
    const char *bad[] = {
        "\"early\"=\"value before any key\"\n[\\k]\n",
        "[\\k]\n\"x\"=dword:\n",
        "[\\k]\n\"x\"=dword:zz\n",
        "[\\k]\n\"x\"=hex:1\n",
        "[\\k]\n\"x\"=hex:01,,02\n",
        "[\\k]\n\"x\"=hex:01,\n",
        "[\\k]\n\"x\"=\"unterminated\n",
        "[\\k]\n\"x\"\n",
        "[\\k]\n\"x\"=text\n",
        "[\\k]\n\"unterminated=\"v\"\n",
        "[Software]\n",
        "[\\Software\n",
        "[\\a/b]\n",
        "[\\\\lead]\n",
    };
    for (const char *text : bad) {
        writeFile(file, text);
        qmoRegistry r;
        EXPECT_FALSE(r.OpenFile(file.c_str(), 0)) << text;
        EXPECT_EQ(r.GetError(), 1) << text;
        // Nothing of a partly read file stays reachable: the root key is closed after the failure.
        EXPECT_FALSE(r.GetRootKey().IsOpen()) << text;
        EXPECT_EQ(readFile(file), text) << "a failed load writes nothing";
    }
}

TEST_F(RegistryFile, ModesAndFilesThatDoNotOpen)
{
    qmoRegistry r;
    EXPECT_FALSE(r.OpenFile((dir / "absent").c_str(), 1));
    // A file that cannot be opened leaves the code at 0, while one that opens but does not parse
    // gives 1.
    EXPECT_EQ(r.GetError(), 0);
    EXPECT_FALSE(r.OpenFile((dir / "no/dir/f").c_str(), 0));
    EXPECT_EQ(r.GetError(), 0);

    /* Read-write creates the file; read-only and mode 2 leave it as it was. */
    const std::string made = dir / "made";
    ASSERT_TRUE(r.OpenFile(made.c_str(), 0));
    // The value is written as its 32-bit two's complement pattern, so -1 becomes ffffffff.
    EXPECT_TRUE(r.GetRootKey().SetDword("d", -1));
    EXPECT_TRUE(r.Close());
    EXPECT_EQ(readFile(made), crlf("[\\]\n\"d\"=dword:ffffffff\n\n"));
    for (int mode : {1, 2}) {
        // The same object is opened again after each Close, so Close must leave it ready for
        // reuse.
        ASSERT_TRUE(r.OpenFile(made.c_str(), mode));
        int v = 0;
        EXPECT_TRUE(r.GetRootKey().GetDword("d", v));
        EXPECT_EQ(v, -1);
        // Changes are accepted in memory in both modes. Close then succeeds but drops them, which
        // the unchanged file shows.
        EXPECT_TRUE(r.GetRootKey().SetString("s", "t"));
        EXPECT_TRUE(r.Close());
        EXPECT_EQ(readFile(made), crlf("[\\]\n\"d\"=dword:ffffffff\n\n")) << mode;
    }
}

TEST_F(RegistryFile, ClosingRewritesAndCutsALongerFile)
{
    // The old text is more than 200 bytes long and the new one is 16, so any tail left over from
    // the old file would break the comparison.
    writeFile(file, "[\\a]\n\"long\"=\"" + std::string(200, 'x') + "\"\n[\\b]\n");
    qmoRegistry r;
    ASSERT_TRUE(r.OpenFile(file.c_str(), 0));
    EXPECT_TRUE(r.GetRootKey().DeleteSubKey("a"));
    EXPECT_TRUE(r.Close());
    EXPECT_EQ(readFile(file), crlf("[\\]\n\n[\\b\\]\n\n"));
}

/* A write that fails part way (the file-size limit, in a child of its own)
** leaves the old store as it was, and no other file beside it. */
TEST_F(RegistryFile, AFailedWriteLeavesTheOldStore)
{
    const std::string old = largeStore();
    // The old store has to be larger than the limit set below, or the rewrite would fit and
    // nothing would fail.
    ASSERT_GT(old.size(), 4096u);
    ASSERT_TRUE(VyrTestDir::write(file, old));
    EXPECT_EQ(contentsOf(file), "400 keys");
    std::string result = coretest::inChild([&] {
        // By default this signal ends the process. Ignored, it lets the write beyond the limit
        // return an error, which Close can then report.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit together. An unprivileged process cannot raise a hard limit again,
        // hence the child process.
        struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("no limit");
        return addAndClose(file, [] {});
    });
    EXPECT_EQ(result, "failed 2");
    // Compared inside EXPECT_TRUE so that a mismatch does not print both stores in full.
    EXPECT_TRUE(readFile(file) == old) << "the old store changed";
    EXPECT_EQ(VyrTestDir::list(dir.path()), std::vector<std::string>{"store.reg"});
    EXPECT_EQ(contentsOf(file), "400 keys");

    /* Without the limit the same close succeeds. */
    EXPECT_EQ(addAndClose(file, [] {}), "closed 0");
    EXPECT_EQ(contentsOf(file), "400 keys, big");
    EXPECT_EQ(VyrTestDir::list(dir.path()), std::vector<std::string>{"store.reg"});
}

/* A rename that cannot replace the file (its name now a directory that is
** not empty) fails the close and removes the new text; the old store, moved
** aside while open, is untouched. */
TEST_F(RegistryFile, AFailedRenameLeavesTheOldStore)
{
    const std::string old = largeStore();
    ASSERT_TRUE(VyrTestDir::write(file, old));
    const std::string aside = dir / "aside.reg";
    EXPECT_EQ(addAndClose(file,
                          [&] {
                              ASSERT_EQ(rename(file.c_str(), aside.c_str()), 0);
                              // The ASSERT macros return from this lambda only, so addAndClose
                              // goes on to Close in any case.
                              ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
                              ASSERT_TRUE(VyrTestDir::write(file + "/inside", "x"));
                          }),
              "failed 2");
    // Here store.reg is the new directory. A third name would be new text left behind by the
    // failed close.
    EXPECT_EQ(VyrTestDir::list(dir.path()), (std::vector<std::string>{"aside.reg", "store.reg"}));
    EXPECT_TRUE(readFile(aside) == old) << "the old store changed";
    EXPECT_EQ(contentsOf(aside), "400 keys");
}

/* The new file replaces the old one whole: a reader that opened the old
** file still reads all of it; the mode stays, the owner too where the
** process may give it, and a store opened through a link rewrites the
** link's target. */
TEST_F(RegistryFile, ClosingReplacesTheFileKeepingItsModeAndOwner)
{
    const std::string old = largeStore();
    ASSERT_TRUE(VyrTestDir::write(file, old));
    // An unusual mode, so that a file created with ordinary permissions would be noticed.
    ASSERT_EQ(chmod(file.c_str(), 0641), 0);
    bool root = geteuid() == 0;
    // Giving a file to another owner generally takes root, so the owner is checked only then.
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
    }
    // The descriptor stays bound to the old file even after another file takes over its name.
    int reader = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string link = dir / "link.reg";
    // The target is relative, so it is resolved from the directory that holds the link.
    ASSERT_EQ(symlink("store.reg", link.c_str()), 0);

    EXPECT_EQ(addAndClose(link, [] {}), "closed 0");
    // One byte more than the old size: had the file grown under the reader, pread would return
    // more than old.size().
    std::string seen(old.size() + 1, '\0');
    EXPECT_EQ(pread(reader, seen.data(), seen.size(), 0), (ssize_t)old.size());
    seen.resize(old.size());
    EXPECT_TRUE(seen == old) << "the reader's file changed under it";
    close(reader);

    struct stat st, lst;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0641u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    // lstat looks at the link itself. If Close had replaced the link instead of its target, a
    // regular file would be found here.
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(contentsOf(file), "400 keys, big");
    EXPECT_EQ(VyrTestDir::list(dir.path()), (std::vector<std::string>{"link.reg", "store.reg"}));
}

TEST_F(RegistryFile, AStoreWithOpenKeysStaysOpenAndItsKeysValid)
{
    writeFile(file, "[\\k]\n\"s\"=\"v\"\n");
    qmoRegistry r;
    ASSERT_TRUE(r.OpenFile(file.c_str(), 0));
    qmoRegistryKey k;
    ASSERT_TRUE(k.Open(r.GetRootKey(), "k"));
    // Only k is counted; the store's own root key is not.
    EXPECT_EQ(r.CountOpenKeys(), 1);
    // A refused Close changes nothing: the key stays usable, can still be written to, and what it
    // adds reaches the file with the later Close.
    EXPECT_FALSE(r.Close());
    EXPECT_EQ(r.GetError(), 3);
    EXPECT_EQ(stringOf(k, "s"), "v"); /* the tree is still there */
    EXPECT_TRUE(k.SetString("t", "w"));
    EXPECT_TRUE(k.Close());
    EXPECT_TRUE(r.Close());
    EXPECT_EQ(readFile(file), crlf("[\\]\n\n[\\k\\]\n\"s\"=\"v\"\n\"t\"=\"w\"\n\n"));

    /* A store destroyed with a key open closes the key first. */
    auto store = std::make_unique<qmoRegistry>();
    ASSERT_TRUE(store->OpenFile(file.c_str(), 1));
    qmoRegistryKey late;
    // Create makes the missing keys along the path, here both new and deeper.
    ASSERT_TRUE(late.Create(store->GetRootKey(), "new\\deeper"));
    store.reset();
    // The store has detached the key, so it holds no pointer into the freed tree, and closing it
    // once more succeeds.
    EXPECT_FALSE(late.IsOpen());
    EXPECT_TRUE(late.Close());
}

TEST_F(RegistryFile, KeysRefuseWhatTheyCannotDo)
{
    qmoRegistry r;
    // The file does not exist. Mode 2 still opens an empty store, where mode 1 would fail.
    ASSERT_TRUE(r.OpenFile(file.c_str(), 2));
    qmoRegistryKey &root = r.GetRootKey();
    qmoRegistryKey a, b;
    ASSERT_TRUE(a.Create(root, "a\\child"));
    ASSERT_TRUE(a.Close());
    // A key that has keys below it is not deleted along with them: the call gives 455 and they
    // must be removed from the bottom up.
    EXPECT_FALSE(root.DeleteSubKey("a"));
    EXPECT_EQ(root.GetError(), 455);
    EXPECT_TRUE(b.Open(root, "a\\child")); /* nothing was deleted */
    EXPECT_FALSE(root.GetNode()->DeleteNode("a"));
    EXPECT_EQ(root.GetNode()->GetError(), 456); /* a key holds a node below it */
    EXPECT_TRUE(b.Close());

    ASSERT_TRUE(root.SetBinary("four", "\1\2\3\4", 4));
    unsigned char small[2] = {9, 9};
    uint32_t n = sizeof small;
    // The room is checked before copying. On 459 the buffer keeps its bytes and n stays 2 rather
    // than reporting the 4 that are needed.
    EXPECT_FALSE(root.GetBinary("four", small, n));
    EXPECT_EQ(root.GetError(), 459);
    EXPECT_EQ(small[0], 9);
    EXPECT_EQ(small[1], 9);
    EXPECT_EQ(n, 2u);

    ASSERT_TRUE(root.SetString("text", "t"));
    int v = 0;
    // Values are not converted between kinds. Asking for the wrong one gives 458, and a name that
    // does not exist gives 453.
    EXPECT_FALSE(root.GetDword("text", v));
    EXPECT_EQ(root.GetError(), 458);
    qmoString s;
    EXPECT_FALSE(root.GetString("four", s));
    EXPECT_EQ(root.GetError(), 458);
    EXPECT_FALSE(root.GetString("none", s));
    EXPECT_EQ(root.GetError(), 453);
    EXPECT_FALSE(root.DeleteValue("none"));
    EXPECT_EQ(root.GetError(), 453);
    qmoRegistry other;
    ASSERT_TRUE(other.OpenFile((dir / "other").c_str(), 2));
    EXPECT_FALSE(root.Open(other.GetRootKey(), "a")); /* a root stays its store's */
    EXPECT_EQ(root.GetError(), 452);
    EXPECT_TRUE(root.HasSubKeys());
    // The code is set on the key being opened, not on its parent. A missing key gives 452 to Open
    // but 454 to DeleteSubKey.
    EXPECT_FALSE(a.Open(root, "missing\\key"));
    EXPECT_EQ(a.GetError(), 452);
    EXPECT_FALSE(root.DeleteSubKey("missing"));
    EXPECT_EQ(root.GetError(), 454);
    EXPECT_TRUE(r.Close());
}

TEST_F(RegistryFile, NamesAndPathsAreCheckedFirst)
{
    qmoRegistry r;
    ASSERT_TRUE(r.OpenFile(file.c_str(), 2));
    qmoRegistryKey &root = r.GetRootKey();
    // Every Open and Create below is refused, so this key is still closed when the last row needs
    // a closed one.
    qmoRegistryKey k;
    qmoString s;
    int v = 0;
    uint32_t n = 0;
    struct Case {
        const char *what;
        std::function<bool()> call;
        int code;
    } cases[] = {
        {"null path", [&] { return k.Open(root, nullptr); }, 450},
        {"path with '/'", [&] { return k.Create(root, "a/b"); }, 450},
        {"path with ':'", [&] { return k.Create(root, "a:b"); }, 450},
        {"path with '*'", [&] { return k.Open(root, "a*"); }, 450},
        {"path with '?'", [&] { return k.Open(root, "a?"); }, 450},
        {"path with '['", [&] { return k.Open(root, "a[b"); }, 450},
        {"path with ']'", [&] { return k.Open(root, "a]b"); }, 450},
        {"path with LF", [&] { return k.Open(root, "a\nb"); }, 450},
        {"path with CR", [&] { return k.Open(root, "a\rb"); }, 450},
        {"path with a leading backslash", [&] { return k.Open(root, "\\a"); }, 450},
        {"null key name", [&] { return root.DeleteSubKey(nullptr); }, 449},
        {"empty key name", [&] { return root.DeleteSubKey(""); }, 449},
        {"key name with a backslash", [&] { return root.DeleteSubKey("a\\b"); }, 449},
        {"key name with '/'", [&] { return root.DeleteSubKey("a/b"); }, 449},
        {"key name with '?'", [&] { return root.DeleteSubKey("a?"); }, 449},
        {"null value name", [&] { return root.SetString(nullptr, "v"); }, 448},
        {"value name with LF", [&] { return root.SetDword("a\nb", 1); }, 448},
        {"value name with CR", [&] { return root.GetString("a\rb", s); }, 448},
        {"value name with CR (size)", [&] { return root.GetValueSize("\r", n); }, 448},
        {"value name with LF (kind)", [&] { return root.GetValueKind("\n", v); }, 448},
        {"value name with LF (delete)", [&] { return root.DeleteValue("\n"); }, 448},
        {"null string", [&] { return root.SetString("v", nullptr); }, 451},
        {"string with LF", [&] { return root.SetString("v", "a\nb"); }, 451},
        {"string with CR", [&] { return root.SetString("v", "a\rb"); }, 451},
        {"a closed key", [&] { return k.SetDword("v", 1); }, 452},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        // Path errors (450) and the closed key (452) are recorded on k, the other codes on root.
        // Both are cast to their common base so that one reference can name either.
        qmoObject &o = c.code == 450 || c.code == 452 ? (qmoObject &)k : (qmoObject &)root;
        EXPECT_EQ(o.GetError(), c.code) << c.what;
    }
    // None of the refused calls may have left a value or a key behind.
    EXPECT_FALSE(root.HasValues());
    EXPECT_FALSE(root.HasSubKeys());
    EXPECT_TRUE(r.Close());
}

/* The Win32 form over the platform's registry store. */
class RegistryWin32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(r.OpenCurrentUser(0));
        // The process id keeps test processes that run at the same time from sharing a key.
        base = "Software\\vyrtest_" + std::to_string(getpid());
    }
    void TearDown() override
    {
        qmoRegistryKey sw;
        if (sw.Open(r.GetRootKey(), "Software")) {
            qmoRegistryKey own;
            // Cuts off "Software\", which is nine characters, and leaves the name relative to sw.
            if (own.Open(sw, base.substr(9).c_str())) {
                // The subkey has to go first, because a key that still has subkeys is not deleted.
                // The results are ignored, since the test may have removed these already.
                own.DeleteSubKey("sub");
                own.Close();
            }
            sw.DeleteSubKey(base.substr(9).c_str());
        }
        // Must come before r.Close(), which would otherwise fail with error 3.
        sw.Close();
        EXPECT_TRUE(r.Close());
    }
    qmoRegistry r;
    std::string base;
};

TEST_F(RegistryWin32, KeysAndValuesRoundTrip)
{
    qmoRegistryKey k, sub;
    EXPECT_FALSE(k.Open(r.GetRootKey(), base.c_str()));
    EXPECT_EQ(k.GetError(), 452);
    EXPECT_EQ(k.GetNode(), nullptr);
    ASSERT_TRUE(k.Create(r.GetRootKey(), base.c_str()));
    EXPECT_TRUE(k.GetNode()->KeyOwnsNode());
    ASSERT_TRUE(sub.Create(k, "sub"));
    EXPECT_TRUE(sub.Close());

    EXPECT_TRUE(k.SetString("text", "caf\xc3\xa9"));
    EXPECT_TRUE(k.SetDword("number", 0x1234));
    // The length is passed separately, so the leading zero byte is data and not an end mark.
    EXPECT_TRUE(k.SetBinary("bytes", "\0\1\2", 3));
    EXPECT_EQ(stringOf(k, "text"), "caf\xc3\xa9");
    int v = 0;
    EXPECT_TRUE(k.GetDword("number", v));
    EXPECT_EQ(v, 0x1234);
    char b[3];
    uint32_t n = sizeof b;
    EXPECT_TRUE(k.GetBinary("bytes", b, n));
    EXPECT_EQ(std::string(b, n), std::string("\0\1\2", 3));
    int kind = -1;
    uint32_t size = 0;
    EXPECT_TRUE(k.GetValueKind("number", kind));
    EXPECT_EQ(kind, QMO_REG_DWORD);
    EXPECT_TRUE(k.GetValueSize("bytes", size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(k.GetDword("text", v));
    EXPECT_EQ(k.GetError(), 458);

    // The caller owns the maps returned here, so the smart pointers free them.
    std::unique_ptr<qmoRegistryNodeMap> keys(k.GetNode()->SubKeyMap());
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_STREQ(keys->begin()->first.c_str(), "sub");
    std::unique_ptr<qmoRegistryDataMap> values(k.GetNode()->ValueMap());
    ASSERT_TRUE(values);
    std::string listed;
    for (const auto &e : *values)
        listed += std::string(e.first.c_str()) + ":" + std::to_string(e.second->GetKind()) + ":" +
                  std::to_string(e.second->GetSize()) + " ";
    // Each entry is name:kind:size, sorted by name. The text has size 5 because its last letter
    // takes two bytes in UTF-8 and no terminator is counted.
    EXPECT_EQ(listed, "bytes:2:3 number:1:4 text:0:5 ");
    EXPECT_TRUE(k.HasSubKeys());
    EXPECT_TRUE(k.HasValues());

    EXPECT_TRUE(k.DeleteValue("text"));
    EXPECT_FALSE(k.DeleteValue("text"));
    EXPECT_EQ(k.GetError(), 453);
    // The system's own code stays available next to the library's 453; 2 is the Win32 code for
    // something not found.
    EXPECT_EQ(k.GetNode()->LastSystemError(), 2);
    ASSERT_TRUE(sub.Create(k, "sub\\deeper"));
    EXPECT_TRUE(sub.Close());
    EXPECT_FALSE(k.DeleteSubKey("sub"));
    EXPECT_EQ(k.GetError(), 455);
    ASSERT_TRUE(sub.Open(k, "sub"));
    EXPECT_TRUE(sub.DeleteSubKey("deeper"));
    EXPECT_TRUE(sub.Close());
    EXPECT_TRUE(k.DeleteSubKey("sub"));
    EXPECT_FALSE(k.HasSubKeys());
    EXPECT_FALSE(r.Close()); /* k is open */
    EXPECT_EQ(r.GetError(), 3);
    // Needed before TearDown, which expects the store to close.
    EXPECT_TRUE(k.Close());
}

} // namespace
