/*
** File-system entries, listings and the flat canonicalisers, on a scratch
** directory; canonical forms against Python's posixpath.
*/
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/baselib/baselibsrc/qmofslist.h"
#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "tests/support/vyrtestenv.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Building a std::string from a null pointer is undefined, so a null text becomes a visible marker
// that fails the comparison in a readable way.
std::string str(const qmoString &s) { return s.c_str() ? s.c_str() : "<null>"; }

// Lists the directory afresh on each call, so that counts taken before and after an operation can
// be compared.
int countEntries(const std::string &dir)
{
    qmoFSList list{qmoFSEntry(dir.c_str())};
    return list.GetSize();
}

} // namespace

TEST(FSEntry, PathTable)
{
    // Backslashes become slashes, repeated ones collapse and a trailing one goes, but two leading
    // slashes are kept: "///x" becomes "//x". The extension follows the last dot of the name only,
    // so "a.d/b" has none, while ".cfg" is all extension and leaves "x/" as the path without it.
    struct {
        const char *in, *path, *name, *ext, *noExt, *parent;
    } cases[] = {
        {"/dir//sub/", "/dir/sub", "sub", "", "/dir/sub", "/dir"},
        {"\\dir\\\\sub\\", "/dir/sub", "sub", "", "/dir/sub", "/dir"},
        {"//server//share/", "//server/share", "share", "", "//server/share", "//server"},
        {"///x", "//x", "x", "", "//x", "//"},
        {"/", "/", "", "", "/", ""},
        {"//", "//", "", "", "//", ""},
        {"/a", "/a", "a", "", "/a", "/"},
        {"C:/dir\\f.txt", "C:/dir/f.txt", "f.txt", "txt", "C:/dir/f", "C:/dir"},
        {"a.d/b", "a.d/b", "b", "", "a.d/b", "a.d"},
        {"rel", "rel", "rel", "", "rel", ""},
        {"x/.cfg", "x/.cfg", ".cfg", "cfg", "x/", "x"},
        {"", "", "", "", "", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        qmoFSEntry e(c.in);
        EXPECT_EQ(str(e.GetPath()), c.path);
        EXPECT_EQ(str(e.GetName()), c.name);
        EXPECT_EQ(str(e.GetExtension()), c.ext);
        EXPECT_EQ(str(e.GetPathWithoutExtension()), c.noExt);
        EXPECT_EQ(str(e.GetParent().GetPath()), c.parent);
        // Only a leading separator makes a path absolute, so "C:/dir" counts as relative here.
        EXPECT_EQ(e.IsAbsolute(), c.in[0] == '/' || c.in[0] == '\\');
    }
    // One separator is put between the parts, and none where the base is empty or already ends in
    // one. An addition that starts with a slash does not replace the base: "/a" and "/b" give
    // "/a/b".
    struct {
        const char *base, *add, *out;
    } appends[] = {{"", "b", "b"},   {"/a", "b", "/a/b"},           {"C:", "b", "C:/b"},   {"/a", "", "/a"},
                   {"/", "b", "/b"}, {"/a/", "\\b\\c\\", "/a/b/c"}, {"//h", "s", "//h/s"}, {"/a", "/b", "/a/b"}};
    for (auto &a : appends) {
        qmoFSEntry e(a.base);
        e.Append(a.add);
        EXPECT_EQ(str(e.GetPath()), a.out) << a.base << " + " << a.add;
    }
    qmoFSEntry dir("/x"), joined(dir, "y//z/");
    EXPECT_EQ(str(joined.GetPath()), "/x/y/z");
    qmoFSEntry wide(u"/w\u00e9//f");
    // U+00E9 comes out as the two UTF-8 bytes c3 a9.
    EXPECT_EQ(str(wide.GetPath()), "/w\xc3\xa9/f");
}

TEST(FSEntry, CanonicalisersMatchPosixpath)
{
    /* Paths that never climb above their root; Python reads '/' only. */
    const char *paths[] = {"/a/b/../c", "/a/./b//c/",   "a/b/./../c", "/x/y/z/../../w",
                           "//h/s/./t", "/a\\b\\..\\c", "a/b/c/..",   "/../"};
    const char *bases[][2] = {{"/a/b", "../c"}, {"/a", "b/./c/.."}, {"rel/x", "y"}, {"/a/b/c", "../../d/e/"}};
    std::vector<std::string> inputs;
    for (const char *p : paths) {
        // Only the copy for Python has its backslashes turned round; the function under test gets
        // the original text later.
        std::string s = p;
        for (char &ch : s)
            if (ch == '\\')
                ch = '/';
        inputs.push_back(s);
    }
    // The joined pairs go in after the single paths. The two loops below read ref with one running
    // index, so they must keep this order.
    for (auto &b : bases)
        inputs.push_back(std::string(b[0]) + "/" + b[1]);
    std::vector<std::string> ref = testPythonLines("import sys, posixpath\n"
                                                   "for line in open(sys.argv[1]):\n"
                                                   "  print('=' + posixpath.normpath(line.rstrip('\\n')))\n",
                                                   inputs);
    ASSERT_EQ(ref.size(), inputs.size());
    size_t i = 0;
    char out[256];
    for (const char *p : paths) {
        SCOPED_TRACE(p);
        int n = qmoPathCanonicalize(out, p, nullptr);
        if (std::string(p) == "/../") {
            EXPECT_EQ(n, -1); /* Python clamps at the root; we refuse */
            // Python printed a line for this input too, so the index has to move on even though
            // the answer is not compared. Otherwise every later comparison would be off by one.
            ++i;
            continue;
        }
        ASSERT_GE(n, 0);
        EXPECT_EQ("=" + std::string(out), ref[i++]);
        // The result is the length without the terminator.
        EXPECT_EQ((size_t)n, strlen(out));
    }
    for (auto &b : bases) {
        SCOPED_TRACE(std::string(b[0]) + " + " + b[1]);
        ASSERT_GE(qmoPathResolve(out, b[0], b[1], nullptr), 0);
        EXPECT_EQ("=" + std::string(out), ref[i++]);
    }
    /* Climbing above the root, or above a relative start. */
    EXPECT_EQ(qmoPathResolve(out, "/a", "../../b", nullptr), -1);
    // There is no component before the "..", so a relative path cannot climb either, where Python
    // would keep the "..".
    EXPECT_EQ(qmoPathCanonicalize(out, "../a", nullptr), -1);
    int pos = 99;
    // "/a/b" with "../c" drops b and gives "/a/c": length 4, and the last component starts at
    // index 3. The 99 set before shows that the position was written.
    EXPECT_EQ(qmoPathResolve(out, "/a/b", "../c", &pos), 4);
    EXPECT_STREQ(out, "/a/c");
    EXPECT_EQ(pos, 3);
    /* Clean-up keeps dots; the position marks the last component. */
    struct {
        // The position is the index of the last component: 6 for x in "//srv/x", 0 for a bare
        // name, -1 for a root without one. Each of the two invalid bytes becomes a question mark.
        // That expected text is split into two literals because two question marks and a slash in
        // a row form a trigraph in older C++.
        const char *in, *out;
        int pos, kind;
    } cleanups[] = {{"\\\\srv\\\\x\\", "//srv/x", 6, 2},
                    {"/", "/", -1, 1},
                    {"//", "//", -1, 2},
                    {"a//./b/", "a/./b", 4, 0},
                    {"abc", "abc", 0, 0},
                    {"", "", 0, 0},
                    {"/a/\xff\xfe/b",
                     "/a/?"
                     "?/b",
                     6, 1}};
    for (auto &c : cleanups) {
        pos = 99;
        int n = qmoPathNormalize(out, c.in, &pos);
        EXPECT_STREQ(out, c.out) << c.in;
        EXPECT_EQ(n, (int)strlen(c.out)) << c.in;
        EXPECT_EQ(pos, c.pos) << c.in;
        // The kind is taken from the raw input and matches its leading separators: 0, 1 or 2, with
        // backslashes counted alike.
        EXPECT_EQ(qmoPathPrefixKind(c.in), c.kind) << c.in;
    }
}

TEST(FSEntry, DirectoriesFilesAndChecks)
{
    VyrTestDir dir;
    qmoFSEntry top((dir / "a/b/c").c_str());
    // Neither a nor b exists yet, so making just the last level fails. With true the missing
    // parents are made as well.
    EXPECT_FALSE(top.CreateDir(false));
    EXPECT_TRUE(top.CreateDir(true));
    EXPECT_TRUE(top.IsDir());
    // An existing directory counts as a failure even with true; the recorded error tells this case
    // from a real one.
    EXPECT_FALSE(top.CreateDir(true));
    EXPECT_EQ(top.GetError(), QMO_FS_EXISTS);

    ASSERT_TRUE(VyrTestDir::write(dir / "a/plain", "12345"));
    ASSERT_TRUE(VyrTestDir::write(dir / "a/tool", "#!/bin/sh\n"));
    // Execute permission comes from the mode bits and not from the "#!" line, so it has to be set
    // by hand.
    chmod((dir / "a/tool").c_str(), 0755);
    qmoFSEntry plain((dir / "a/plain").c_str()), tool((dir / "a/tool").c_str());
    qmoFSEntry missing((dir / "a/none").c_str());
    EXPECT_TRUE(plain.Exists() && plain.IsReadable() && plain.IsFile() && !plain.IsDir());
    EXPECT_FALSE(plain.IsExecutable());
    EXPECT_TRUE(tool.IsExecutable());
    EXPECT_FALSE(missing.Exists() || missing.IsDir() || missing.IsFile());
    EXPECT_EQ(missing.GetError(), QMO_FS_NOT_FOUND);

    /* The write test leaves nothing behind. */
    qmoFSEntry a((dir / "a").c_str());
    // Counts the entries before the two write checks, one on the directory and one on a file in
    // it, so that a leftover probe file would show.
    int before = countEntries(dir / "a");
    EXPECT_TRUE(a.IsWritable());
    EXPECT_TRUE(plain.IsWritable());
    EXPECT_EQ(countEntries(dir / "a"), before);
    EXPECT_TRUE(plain.SetReadOnly(true));
    EXPECT_TRUE(plain.IsReadOnly());
    EXPECT_FALSE(plain.IsWritable());
    EXPECT_TRUE(plain.SetReadOnly(false));
    EXPECT_FALSE(plain.IsReadOnly());

    qmoFSEntryInfo info(plain);
    EXPECT_TRUE(info.IsValid() && info.IsFile() && !info.IsLink() && !info.IsOther());
    EXPECT_EQ(info.GetSize(), 5);
    struct stat st;
    ASSERT_EQ(stat((dir / "a/plain").c_str(), &st), 0);
    EXPECT_EQ(info.GetModTime().GetSeconds(), (int64_t)st.st_mtime);
    // For the info class a directory is neither a file nor a link, so it falls under "other".
    EXPECT_TRUE(qmoFSEntryInfo(a).IsOther());

    EXPECT_GT(a.GetFreeSpace(), 0);
    // Walks up from a missing path to the first directory that exists, which for an absolute path
    // is the root at the latest.
    EXPECT_STREQ(missing.GetExistingAncestor().c_str(), (dir / "a").c_str());
    EXPECT_STREQ(qmoFSEntry("/no/such/vyr/path").GetExistingAncestor().c_str(), "/");

    /* Move makes the target's parent; a missing source records 261. */
    qmoFSEntry moved((dir / "m/n/plain").c_str());
    EXPECT_TRUE(plain.Move(moved, false));
    EXPECT_EQ(VyrTestDir::read(dir / "m/n/plain"), "12345");
    // The entry still names the old path after its file has moved away, so a second move finds no
    // source, overwrite or not.
    EXPECT_FALSE(plain.Move(moved, true));
    EXPECT_EQ(plain.GetError(), QMO_FS_NOT_FOUND);
    ASSERT_TRUE(VyrTestDir::write(dir / "other", "x"));
    qmoFSEntry other((dir / "other").c_str());
    EXPECT_FALSE(other.Move(moved, false));
    // The refusal is recorded on the target, which is in the way, whereas a missing source was
    // recorded on the source.
    EXPECT_EQ(moved.GetError(), QMO_FS_EXISTS);
    EXPECT_TRUE(other.Move(moved, true));
    EXPECT_EQ(VyrTestDir::read(dir / "m/n/plain"), "x");

    /* A hard link shares the file; a symbolic one is copied instead. */
    qmoFSEntry hard((dir / "hard").c_str()), soft((dir / "soft").c_str());
    int status = 0;
    EXPECT_TRUE(hard.LinkFrom(moved, false, &status));
    struct stat s1, s2;
    ASSERT_EQ(stat((dir / "hard").c_str(), &s1), 0);
    ASSERT_EQ(stat((dir / "m/n/plain").c_str(), &s2), 0);
    EXPECT_EQ(s1.st_ino, s2.st_ino);
    // The call succeeds, and status alone tells that a copy was made instead of a symbolic link,
    // so a caller who cares has to look at it.
    EXPECT_TRUE(soft.LinkFrom(moved, true, &status));
    EXPECT_EQ(status, E_UNSUPPORTED);
    // lstat does not follow links, so a symbolic link would show up as such. A regular file with
    // another inode proves a real copy.
    ASSERT_EQ(lstat((dir / "soft").c_str(), &s1), 0);
    EXPECT_TRUE(S_ISREG(s1.st_mode) && s1.st_ino != s2.st_ino);
    EXPECT_EQ(VyrTestDir::read(dir / "soft"), "x");
}

TEST(FSEntry, RemoveAndCopyNeverFollowLinks)
{
    VyrTestDir dir;
    ASSERT_EQ(mkdir((dir / "outside").c_str(), 0755), 0);
    ASSERT_TRUE(VyrTestDir::write(dir / "outside/keep", "keep"));
    ASSERT_EQ(mkdir((dir / "src").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "src/sub").c_str(), 0755), 0);
    ASSERT_TRUE(VyrTestDir::write(dir / "src/f", "f"));
    ASSERT_TRUE(VyrTestDir::write(dir / "src/sub/g", "g"));
    // The link leads out of the tree to a directory with a file of its own. A copy or removal that
    // followed it would reach that file.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "src/link").c_str()), 0);

    qmoFSEntry src((dir / "src").c_str()), dst((dir / "dst").c_str());
    EXPECT_EQ(src.CopyTo(dst), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "dst/f"), "f");
    EXPECT_EQ(VyrTestDir::read(dir / "dst/sub/g"), "g");
    struct stat st;
    // The copy has to hold a link again, not a directory filled with the contents of outside.
    ASSERT_EQ(lstat((dir / "dst/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    /* Into its own subtree: refused, nothing made. */
    qmoFSEntry inside((dir / "src/sub/deeper").c_str());
    // Copying a tree into itself would keep meeting its own output, so it has to be refused before
    // anything is created.
    EXPECT_NE(src.CopyTo(inside), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "src/sub/deeper"));
    EXPECT_EQ(qmoFSEntry((dir / "nothing").c_str()).CopyTo(dst), QMO_FS_NOT_FOUND);

    /* A file copied into an existing directory keeps its name. */
    qmoFSEntry f((dir / "src/f").c_str()), outside((dir / "outside").c_str());
    EXPECT_EQ(f.CopyTo(outside), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "outside/f"), "f");

    // Both trees hold a link to outside. The check that keep still has its text shows that only
    // the links themselves were removed.
    EXPECT_EQ(dst.Remove(), 0);
    EXPECT_EQ(src.Remove(), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "src") || VyrTestDir::exists(dir / "dst"));
    EXPECT_EQ(VyrTestDir::read(dir / "outside/keep"), "keep");
    EXPECT_NE(src.Remove(), 0);
}

TEST(FSEntry, ListingsFiltersAndSorting)
{
    VyrTestDir dir;
    const char *files[][2] = {{"b.txt", "bb"}, {"a.txt", "a"}, {"c.dat", "cccc"}, {"d.txt.bak", ""}};
    for (auto &f : files)
        ASSERT_TRUE(VyrTestDir::write(dir / f[0], f[1]));
    // A directory whose name fits the pattern: the filter goes by name alone, so it is listed
    // along with the files.
    ASSERT_EQ(mkdir((dir / "sub.txt").c_str(), 0755), 0);
    qmoFSEntry d(dir.path().c_str());

    qmoFSList txt(d, "*.txt");
    EXPECT_EQ(txt.GetSize(), 3); /* a.txt, b.txt, sub.txt */
    // Directory order is up to the file system, so the list is sorted before entries are checked
    // by index.
    txt.Sort(qmoFSList::CompareByPath);
    EXPECT_EQ(str(txt[0].GetName()), "a.txt");
    EXPECT_EQ(str(txt[2].GetName()), "sub.txt");
    txt.Reverse();
    EXPECT_EQ(str(txt[0].GetName()), "sub.txt");

    qmoFSListInfo all(d);
    EXPECT_EQ(all.GetSize(), 5);
    // The largest comes first; otherwise the empty d.txt.bak would lead.
    all.Sort(qmoFSList::CompareBySize);
    EXPECT_EQ(str(all.GetAt(0)->GetName()), "sub.txt"); /* a directory's size */
    // Keeps what matches and drops the rest, here only c.dat. d.txt.bak stays because the pattern
    // allows text after ".txt".
    all.RemoveNotMatching("*.txt*");
    EXPECT_EQ(all.GetSize(), 4);
    // Extensions sort in ascending order, so "bak" comes before "txt".
    all.Sort(qmoFSList::CompareByExtension);
    EXPECT_EQ(str(all.GetAt(0)->GetName()), "d.txt.bak");

    struct Dirs : qmoFSList::FilterObj {
        bool Accept(qmoFSEntry &e) override { return e.IsDir(); }
    } dirs;
    // One search uses the filter and the other compares entries. They must agree on the index,
    // since sub.txt is the only directory in the list.
    EXPECT_EQ(all.Find(dirs), all.Find(qmoFSEntry((dir / "sub.txt").c_str())));
    qmoFSList onlyDirs(all, dirs);
    EXPECT_EQ(onlyDirs.GetSize(), 1);
    all.RemoveAccepted(dirs);
    EXPECT_EQ(all.GetSize(), 3);
    EXPECT_EQ(all.Find(dirs), -1);

    /* Copy and move as a whole. */
    qmoFSEntry target((dir / "out").c_str());
    ASSERT_TRUE(target.CreateDir(false));
    EXPECT_TRUE(all.CopyTo(target));
    EXPECT_EQ(VyrTestDir::read(dir / "out/b.txt"), "bb");
    // c.dat is a file, so nothing can exist below it and the copy has to report failure.
    EXPECT_FALSE(all.CopyTo(qmoFSEntry((dir / "c.dat/x").c_str())));

    qmoFSList bad(qmoFSEntry((dir / "missing").c_str()));
    EXPECT_EQ(bad.GetSize(), 0);
    EXPECT_EQ(bad.GetError(), QMO_FS_NOT_FOUND);
}

TEST(FSEntry, WellKnownDirectoriesAndTemporaryNames)
{
    VyrTestDir dir;
    {
        // With HOME set and no XDG_CONFIG_HOME, the application data directory is .config below
        // HOME. The call also creates it.
        VyrTestEnv home("HOME", dir.path().c_str()), xdg("XDG_CONFIG_HOME", nullptr);
        qmoFSEntry e;
        EXPECT_TRUE(e.SetToHomeDir());
        EXPECT_EQ(str(e.GetPath()), dir.path());
        EXPECT_TRUE(e.SetToAppDataDir());
        EXPECT_EQ(str(e.GetPath()), dir / ".config");
        EXPECT_TRUE(VyrTestDir::exists(dir / ".config"));
    }
    {
        VyrTestEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").c_str());
        qmoFSEntry e;
        // XDG_CONFIG_HOME takes precedence over HOME. The directory did not exist before, and it
        // is created with access for its owner only.
        EXPECT_TRUE(e.SetToAppDataDir());
        EXPECT_EQ(str(e.GetPath()), dir / "cfg");
        struct stat st;
        ASSERT_EQ(stat((dir / "cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        VyrTestEnv home("HOME", nullptr);
        EXPECT_FALSE(qmoFSEntry().SetToHomeDir());
    }
    {
        VyrTestEnv tmp("TMP", dir.path().c_str());
        qmoFSEntry t;
        EXPECT_TRUE(t.SetToTempDir());
        EXPECT_EQ(str(t.GetPath()), dir.path());
        qmoFSEntry n1, n2;
        ASSERT_TRUE(n1.SetToTempFileName("fb"));
        // Given the temporary directory explicitly, where the first call used it by default.
        // Prefix and directory are the same, so only the generated part can make the names differ.
        ASSERT_TRUE(n2.SetToTempFileName("fb", &t));
        EXPECT_NE(n1, n2);
        EXPECT_EQ(str(n1.GetParent().GetPath()), dir.path());
        EXPECT_EQ(str(n1.GetName()).substr(0, 2), "fb");
        struct stat st;
        ASSERT_EQ(stat(n1.c_str(), &st), 0); /* reserved: the file stays */
        // The mask strips the file type bits. What is left allows the owner to read and write and
        // nobody else anything.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    qmoFSEntry cwd;
    ASSERT_TRUE(cwd.SetToCurrentDir());
    qmoFSEntry rel("x/y");
    EXPECT_TRUE(rel.MakeAbsolute());
    EXPECT_EQ(str(rel.GetPath()), str(cwd.GetPath()) + "/x/y");
}

TEST(FSEntry, NetworkPaths)
{
    qmoString out, host, path;
    EXPECT_FALSE(qmoFSEntry("rel/x").GetNetworkPath(out));
    // The last argument asks for a closing slash, which is why the text ends in "/data/m/" for the
    // path "/data/m".
    ASSERT_TRUE(qmoFSEntry("/data/m").GetNetworkPath(out, 4711, true));
    std::string text = str(out);
    EXPECT_EQ(text.substr(0, 7), "qrfs://");
    EXPECT_NE(text.find(":4711/data/m/"), std::string::npos) << text;
    char name[256];
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    qmoString address;
    // The address depends on the machine, so the expected text is put together at run time from
    // this host's own name.
    ASSERT_TRUE(qmoNetHostToAddressText(name, address));
    EXPECT_EQ(text, "qrfs://" + str(address) + ":4711/data/m/");

    // A path with one leading slash belongs to localhost and is kept whole. Port -1 means that
    // none was given, and a host alone gets the path "/". An empty host, a port that is not a
    // number or one above 65535 makes the parse fail.
    struct {
        const char *in;
        bool ok;
        const char *host;
        int port;
        const char *path;
    } cases[] = {
        {"//srv:8080/a/b", true, "srv", 8080, "/a/b"},
        {"//srv/a", true, "srv", -1, "/a"},
        {"/local/x", true, "localhost", -1, "/local/x"},
        {"//srv", true, "srv", -1, "/"},
        {"//srv:x/a", false, "", 0, ""},
        {"//:80/a", false, "", 0, ""},
        {"rel", false, "", 0, ""},
        {"//srv:99999/a", false, "", 0, ""},
    };
    for (auto &c : cases) {
        int port = 0;
        EXPECT_EQ(qmoFSEntry::ParseNetworkPath(c.in, host, port, path), c.ok) << c.in;
        // After a refusal only the return value is checked; host, port and path are not compared.
        if (c.ok) {
            EXPECT_EQ(str(host), c.host) << c.in;
            EXPECT_EQ(port, c.port) << c.in;
            EXPECT_EQ(str(path), c.path) << c.in;
        }
    }
}

TEST(NetAddr, DottedQuadsAndResolverCopies)
{
    // Four numbers up to 255 with nothing behind them. Each may also be written in hex or octal,
    // as in C.
    struct {
        const char *text;
        bool ok;
    } quads[] = {{"10.0.0.1", true},  {"10.0.0.256", false}, {"10.0.0", false},   {"10.0.0.1x", false},
                 {"-1.0.0.0", false}, {"0x0A.0.0.1", true},  {"010.0.0.1", true}, {"", false}};
    for (auto &q : quads)
        EXPECT_EQ(qmoNetIsDottedQuad(q.text) != 0, q.ok) << q.text;
    int a, b, c, d;
    // 0x0A is 10 and 010 is octal, hence 8, not 10.
    ASSERT_TRUE(qmoNetParseDottedQuad("0x0A.010.0.1", &a, &b, &c, &d));
    EXPECT_TRUE(a == 10 && b == 8 && c == 0 && d == 1);

    qmoString text("unchanged");
    EXPECT_TRUE(qmoNetHostToAddressText("0x0A.0.0.1", text));
    EXPECT_EQ(str(text), "0x0A.0.0.1"); /* a dotted quad is copied as given */
    EXPECT_TRUE(qmoNetHostToAddressText("127.0.0.1", text));
    // The top-level domain "invalid" is reserved and does not resolve. The text keeps the address
    // from the call before, so a failed lookup leaves its output alone.
    EXPECT_FALSE(qmoNetHostToAddressText("no-such-host.invalid", text));
    EXPECT_EQ(str(text), "127.0.0.1");

    struct addrinfo hints;
    // getaddrinfo requires unused hint fields to be zero.
    memset(&hints, 0, sizeof hints);
    // AI_NUMERICHOST rules out a name lookup, so the test needs no network, and AI_CANONNAME asks
    // for the name checked below.
    hints.ai_flags = AI_CANONNAME | AI_NUMERICHOST;
    hints.ai_family = AF_INET;
    struct addrinfo *copy = reinterpret_cast<struct addrinfo *>(1);
    ASSERT_EQ(qmoNetGetAddrInfo("192.0.2.7", "80", &hints, &copy), 0);
    ASSERT_NE(copy, nullptr);
    // No socket type is set in the hints, so the system call may return one entry for each type.
    // The copy holds a single one.
    EXPECT_EQ(copy->ai_next, nullptr);
    EXPECT_EQ(copy->ai_family, AF_INET);
    qmoNetSockAddrToText(text, copy->ai_addr);
    EXPECT_EQ(str(text), "192.0.2.7");
    // The port is stored in network byte order and has to be converted before it is compared.
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in *>(copy->ai_addr)->sin_port), 80);
    ASSERT_NE(copy->ai_canonname, nullptr);
    EXPECT_STREQ(copy->ai_canonname, "192.0.2.7");
    qmoNetFreeAddrInfo(copy);
    qmoNetFreeAddrInfo(nullptr);
    // copy still holds the address of the list just freed. The failed call must set it to null, or
    // a caller could free it a second time.
    EXPECT_NE(qmoNetGetAddrInfo("not a number", nullptr, &hints, &copy), 0);
    EXPECT_EQ(copy, nullptr);
}
