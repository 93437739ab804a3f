/*
 * Exercises file records from allocation through copying, reuse and closing to release, together
 * with their name fields, flags, attached data and debug output. Test locations supply close and
 * free methods, and a registered kind of attached data supplies free and copy callbacks; these
 * mostly just raise file-wide counters, which have to be reset before a case reads them. The
 * lifecycle cases sit in a table whose loop resets the counters, runs the case and compares the
 * reports it caused. The other tests call the record functions directly or compare printed text.
 * Process-wide settings, such as the run mode and the current-directory slot, are set back within
 * the case that changes them.
 */
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfacurdir_slot.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaloc.h"
#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

// At file scope because the callbacks are plain function pointers and have no object to count in.
int closeCalls, freeCalls, kindFrees, kindCopies, postCopies;
void *postCopyContext;

// Answering 0 reports a successful close, so pfa_dispose goes on to free the record.
int countClose(pfa_file *, pfa_stream *)
{
    closeCalls++;
    return 0;
}
// The code is 13, the number that the report of pfa_dispose prints.
int failClose(pfa_file *, pfa_stream *) { return PFA_E_CANT_WRITE; }
int countFree(pfa_file *)
{
    freeCalls++;
    return 0;
}
// Only counts: the attached values point into the static array `hint`, so there is no memory to
// release.
int countingKindFree(void *)
{
    kindFrees++;
    return 0;
}
// Stores the address one character further on. A copy made through this callback then holds hint +
// 1, while a word merely shared between the records would still hold hint.
void countingKindCopy(void *value, void **word)
{
    kindCopies++;
    *word = (char *)value + 1;
}
// Keeps the context, which the copy case compares with the destination record.
void countingKindPostCopy(void *, void **, void *context)
{
    postCopies++;
    postCopyContext = context;
}

char hint[] = "hint";

// The static number lets repeated calls share one registration. It is -1 until the kind is
// registered, so callers check for a number of at least 0.
int countingKind()
{
    static int kind = -1;
    attached_data_register_once(countingKindFree, countingKindCopy, countingKindPostCopy, &kind);
    return kind;
}

void resetCounts() { closeCalls = freeCalls = kindFrees = kindCopies = postCopies = 0, postCopyContext = nullptr; }

std::string fieldText(pfa_file *f, int field)
{
    char buf[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_field_text(f, field, buf, sizeof buf), 0);
    return buf;
}

/* Gives the record the name fields from loc1 to iter. */
void putFields(pfa_file *f, const char *const (&fields)[PFA_FIELDS])
{
    // The list needs all six strings, with "" for an empty field: a missing one would be a null
    // pointer, which pfa_put_field refuses with 9. A failing ASSERT leaves only this helper, and
    // the calling case runs on.
    for (int i = 0; i < PFA_FIELDS; i++)
        ASSERT_EQ(pfa_put_field(f, i, fields[i]), 0) << i;
}

class RecordLifecycle : public Reports {};

} // namespace

/* Each case acts on records of its own over a location whose PfaCloseFile and
** PfaFree count their calls, and checks the answer, the record and the
** reports. */
TEST_F(RecordLifecycle, Table)
{
    // Declared ahead of the table because the lambdas capture it by reference and run while it is
    // still alive.
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaCloseFile, PLM_CALL_FL, countClose).method(PFAM_PfaFree, PLM_CALL_F, countFree);
    const int kind = countingKind();
    ASSERT_GE(kind, 0);
    const std::string long259(259, 'n');

    // `reports` is the whole text that the case must cause; an empty string means that nothing may
    // be reported.
    struct Case {
        const char *what;
        std::function<void()> run;
        std::string reports;
    } cases[] = {
        {"a fresh record",
         [] {
             Rec f;
             EXPECT_EQ(f->magic, PFA_MAGIC);
             EXPECT_EQ(f->type, -4);
             EXPECT_EQ(f->encoding, -4);
             EXPECT_EQ(f->location, 1);
             EXPECT_EQ(f->version, 0);
             EXPECT_EQ(f->flags, 0u);
             EXPECT_STREQ(f->name, "");
             EXPECT_EQ(f->stream, nullptr);
             EXPECT_EQ(f->attached, nullptr);
             for (int i = 0; i < PFA_FIELDS; i++)
                 EXPECT_EQ(pfa_field_present(f, i), 0) << i;
         },
         ""},
        {"a null variable or pointer",
         [] {
             // Freeing, allocating and recycling through a null pointer answer 11, but pfa_dispose
             // answers 0: having nothing to dispose of counts as success.
             pfa_file *none = nullptr;
             EXPECT_EQ(pfa_free_vyr_file(&none), 11);
             EXPECT_EQ(pfa_free_vyr_file(nullptr), 11);
             EXPECT_EQ(pfa_alloc_vyr_file(nullptr), 11);
             EXPECT_EQ(pfa_recycle_vyr_file(nullptr), 11);
             EXPECT_EQ(pfa_dispose(&none), 0);
             EXPECT_EQ(pfa_dispose(nullptr), 0);
         },
         ""},
        {"a null variable in trace mode",
         [] {
             // 9998 switches tracing on, which adds a line but keeps the answer 11. The mode has
             // to return to 1 here, or the cases that follow would collect trace lines in their
             // reports.
             set_run_mode(9998);
             pfa_file *none = nullptr;
             EXPECT_EQ(pfa_free_vyr_file(&none), 11);
             set_run_mode(1);
         },
         "Not freeing NULL pfa\n"},
        {"an open record is kept",
         [&] {
             Rec f;
             f->location = loc.type();
             openWith(f, nullptr);
             // A second pointer to the record that `f` holds. pfa_free_vyr_file takes the address
             // of a variable and sets it to null on success, so an unchanged `var` shows that the
             // refusal, 8, touched nothing.
             pfa_file *var = f;
             EXPECT_EQ(pfa_free_vyr_file(&var), 8);
             EXPECT_EQ(var, (pfa_file *)f);
             EXPECT_TRUE(pfa_is_valid(f));
             EXPECT_TRUE(pfa_is_open(f));
         },
         crash("pfa_free_vyr_file", "Attempting to free open file")},
        {"disposing an open record closes it first",
         [&] {
             // A plain pointer and not a Rec, since pfa_dispose itself closes the record, frees it
             // and clears the variable.
             pfa_file *f = nullptr;
             ASSERT_EQ(pfa_alloc_vyr_file(&f), 0);
             f->location = loc.type();
             openWith(f, nullptr);
             EXPECT_EQ(pfa_dispose(&f), 0);
             EXPECT_EQ(f, nullptr);
             EXPECT_EQ(closeCalls, 1);
             EXPECT_EQ(freeCalls, 1);
         },
         ""},
        {"a failed close keeps the record",
         [&] {
             // A second location with a failing close, so the shared one keeps its counting
             // methods. The record is declared after it and therefore destroyed first, while the
             // location still exists.
             TestLocation failing(LOC_B);
             failing.method(PFAM_PfaCloseFile, PLM_CALL_FL, failClose);
             Rec f;
             f->location = failing.type();
             openWith(f, nullptr);
             pfa_file *var = f;
             // The error of the close method is passed on unchanged and the free step is not
             // reached, so the caller still has a valid record.
             EXPECT_EQ(pfa_dispose(&var), PFA_E_CANT_WRITE);
             EXPECT_EQ(var, (pfa_file *)f);
             EXPECT_TRUE(pfa_is_valid(f));
         },
         crash("pfa_dispose", "Error closing file 13")},
        {"the current-directory record is refused",
         [] {
             // The record is put in the current-directory slot only for the refused call. The slot
             // is emptied before `f` goes out of scope, since the record would otherwise be
             // refused again when it is to be released.
             Rec f;
             *pfa_cur_dir_slot() = f;
             pfa_file *var = f;
             EXPECT_EQ(pfa_free_vyr_file(&var), 9);
             *pfa_cur_dir_slot() = nullptr;
             EXPECT_EQ(var, (pfa_file *)f);
             EXPECT_TRUE(pfa_is_valid(f));
         },
         crash("pfa_free_vyr_file", "Attempting to free Cur_Dir structure")},
        {"an invalid record is refused",
         [] {
             // All zero, so it lacks PFA_MAGIC and fails the validity check. It lives on the stack
             // and must come back untouched.
             pfa_file fake = {};
             pfa_file *var = &fake;
             EXPECT_EQ(pfa_free_vyr_file(&var), 11);
             EXPECT_EQ(pfa_dispose(&var), 11);
             EXPECT_EQ(var, &fake);
         },
         ""}, /* the text holds an address: checked below */
        {"a record still substituted is freed with a report",
         [] {
             pfa_file *f = nullptr;
             ASSERT_EQ(pfa_alloc_vyr_file(&f), 0);
             // The flag is set by hand with no donor behind it. This is reported, but unlike an
             // open record the record is still freed and the answer is 0.
             f->flags |= PFA_FL_SUBSTITUTE;
             EXPECT_EQ(pfa_free_vyr_file(&f), 0);
             EXPECT_EQ(f, nullptr);
         },
         crash("pfa_free_vyr_file", "Has substitute stream")},
        {"a field up to 259 characters",
         [&] {
             Rec f;
             // The limit covers the fields together, not one at a time. With 259 characters in the
             // name, a single character of extension would make 260 and is refused with 9, as is a
             // name of 260. After a refusal the record keeps its earlier text.
             EXPECT_EQ(pfa_put_field(f, PFA_FIELD_NAME, long259.c_str()), 0);
             EXPECT_EQ(pfa_field_len(f, PFA_FIELD_NAME), 259);
             EXPECT_EQ(pfa_put_field(f, PFA_FIELD_EXT, "x"), 9);
             EXPECT_EQ(pfa_put_field(f, PFA_FIELD_NAME, (long259 + "n").c_str()), 9);
             EXPECT_EQ(std::string(f->name), long259);
             EXPECT_EQ(pfa_field_present(f, PFA_FIELD_EXT), 0);
         },
         ""},
        {"a name change drops every attachment",
         [&] {
             Rec f;
             f->location = loc.type();
             *pfa_attached_slot(f, kind, 1) = hint;
             f->flags |= PFA_FL_VERSION_FOUND;
             // What was attached or found out belongs to the old name, so the change asks the
             // location's PfaFree once, frees the attached value and clears the version flag.
             EXPECT_EQ(pfa_put_field(f, PFA_FIELD_NAME, "bracket"), 0);
             EXPECT_EQ(freeCalls, 1);
             EXPECT_EQ(kindFrees, 1);
             EXPECT_EQ(f->attached, nullptr);
             EXPECT_EQ(f->flags & PFA_FL_VERSION_FOUND, 0u);
             /* Without attachments the location is not asked. */
             EXPECT_EQ(pfa_put_field(f, PFA_FIELD_NAME, "other"), 0);
             EXPECT_EQ(freeCalls, 1);
         },
         ""},
        {"a copy of an open record is closed and carries the attachments",
         [&] {
             Rec f, copy;
             putFields(f, {"h", "c", "/work/", "bracket", "prt", "7"});
             f->version = 7;
             f->type = 2;
             f->encoding = 1;
             f->flags |= PFA_FL_DIR_BORROWED | PFA_FL_DIR_LENT | PFA_FL_MARK;
             // Makes the source count as open, to show that a copy takes over neither the stream
             // nor the substitute flag.
             substitute(f, nullptr);
             *pfa_attached_slot(f, kind, 1) = hint;
             EXPECT_EQ(pfa_copy_pfa(f, copy), 0);
             EXPECT_STREQ(copy->name, "hc/work/bracketprt7");
             EXPECT_EQ(memcmp(copy->spans, f->spans, sizeof f->spans), 0);
             EXPECT_EQ(copy->version, 7);
             EXPECT_EQ(copy->type, 2);
             EXPECT_EQ(copy->encoding, 1);
             // Of the flags set above only the mark travels. The borrowed, lent and substitute
             // bits describe the source's own state and would be untrue of a copy without a
             // stream.
             EXPECT_EQ(copy->flags, PFA_FL_MARK);
             EXPECT_EQ(copy->stream, nullptr);
             EXPECT_EQ(*pfa_attached_slot(copy, kind, 0), (void *)(hint + 1));
             EXPECT_EQ(kindCopies, 1);
             EXPECT_EQ(postCopies, 1);
             EXPECT_EQ(postCopyContext, (void *)(pfa_file *)copy);
             pfa_file *dup = pfa_duplicate(f);
             ASSERT_NE(dup, nullptr);
             EXPECT_STREQ(dup->name, f->name);
             EXPECT_FALSE(pfa_is_open(dup));
             EXPECT_EQ(pfa_free_vyr_file(&dup), 0);
             // The duplicate has an attached value of its own, and freeing it accounts for the one
             // call; those of `f` and `copy` are still in place.
             EXPECT_EQ(kindFrees, 1);
         },
         ""},
        {"copies refuse invalid records",
         [] {
             Rec f;
             pfa_file fake = {};
             // The source comes first, the destination second. An invalid record on either side
             // gives 11, copying a record onto itself is accepted with 0, and pfa_set_dir answers
             // an invalid source with 9 instead.
             EXPECT_EQ(pfa_copy_pfa(f, &fake), 11);
             EXPECT_EQ(pfa_copy_pfa(&fake, f), 11);
             EXPECT_EQ(pfa_copy_pfa(f, f), 0);
             EXPECT_EQ(pfa_duplicate(&fake), nullptr);
             EXPECT_EQ(pfa_duplicate(nullptr), nullptr);
             EXPECT_EQ(pfa_dup_dir(nullptr), nullptr);
             EXPECT_EQ(pfa_set_dir(&fake, f), 9);
         },
         ""},
        {"recycling gives a fresh record in place",
         [&] {
             Rec f;
             putFields(f, {"", "c", "/a/", "n", "prt", ""});
             f->type = 3;
             *pfa_attached_slot(f, kind, 1) = hint;
             pfa_file *var = f;
             // The record is emptied where it stands, so other pointers to it stay usable. Its
             // attached value is freed on the way, and type and name return to those of a fresh
             // record.
             EXPECT_EQ(pfa_recycle_vyr_file(&var), 0);
             EXPECT_EQ(var, (pfa_file *)f);
             EXPECT_EQ(kindFrees, 1);
             EXPECT_EQ(f->type, -4);
             EXPECT_STREQ(f->name, "");
             EXPECT_EQ(f->attached, nullptr);
             pfa_file *none = nullptr;
             // A variable holding null is filled with a new record here, whereas pfa_free_vyr_file
             // answers 11 for it.
             EXPECT_EQ(pfa_recycle_vyr_file(&none), 0);
             EXPECT_TRUE(pfa_is_valid(none));
             EXPECT_EQ(pfa_free_vyr_file(&none), 0);
         },
         ""},
        {"the location part of a record",
         [] {
             Rec f, target;
             putFields(f, {"host", "c", "/a/b/", "bracket", "prt", "3"});
             f->location = 4;
             f->version = 3;
             // Keeps the first three fields and the location number; name, extension and iteration
             // are dropped, the version returns to 0 and the type becomes -5. So
             // "hostc/a/b/bracketprt3" gives "hostc/a/b/".
             pfa_file *dir = pfa_dup_dir(f);
             ASSERT_NE(dir, nullptr);
             EXPECT_STREQ(dir->name, "hostc/a/b/");
             EXPECT_EQ(dir->type, -5);
             EXPECT_EQ(dir->location, 4);
             EXPECT_EQ(dir->version, 0);
             EXPECT_TRUE(pfa_is_dir(dir));
             EXPECT_EQ(pfa_field_present(dir, PFA_FIELD_NAME), 0);
             EXPECT_EQ(fieldText(dir, PFA_FIELD_LOC3), "/a/b/");
             EXPECT_EQ(pfa_free_vyr_file(&dir), 0);
             // The target starts with a name and an extension to show that pfa_set_dir removes
             // them and does not just replace the location in front of them.
             putFields(target, {"", "", "", "old", "asm", ""});
             EXPECT_EQ(pfa_set_dir(f, target), 0);
             EXPECT_STREQ(target->name, "hostc/a/b/");
             EXPECT_EQ(target->type, -5);
             EXPECT_EQ(pfa_set_dir(target, target), 0);
             EXPECT_STREQ(target->name, "hostc/a/b/");
         },
         ""},
    };
    for (Case &c : cases) {
        resetCounts();
        // Throws away text left from before, so the comparison covers this case alone. The records
        // local to a lambda are destroyed before c.run() returns, and what their release reports
        // is therefore included.
        take();
        c.run();
        std::string got = take();
        if (std::string(c.what) == "an invalid record is refused")
            EXPECT_NE(got.find("Not freeing invalid pfa at: 0x"), std::string::npos) << got;
        else
            EXPECT_EQ(got, c.reports) << c.what;
    }
}

// The fields lie end to end in one string, and `spans` holds the start and end of each. Replacing
// the 3 characters of "/a/" by 13 moves the later fields 10 places to the right; emptying loc1
// then moves them one back.
TEST(PfaRecord, FieldsShiftAndKeepTheirText)
{
    Rec f;
    putFields(f, {"h", "c", "/a/", "name", "prt", "1"});
    EXPECT_EQ(pfa_put_field(f, PFA_FIELD_LOC3, "/longer/path/"), 0);
    EXPECT_STREQ(f->name, "hc/longer/path/nameprt1");
    EXPECT_EQ(pfa_put_field(f, PFA_FIELD_LOC1, ""), 0);
    EXPECT_STREQ(f->name, "c/longer/path/nameprt1");
    const char *expected[] = {"", "c", "/longer/path/", "name", "prt", "1"};
    int start = 0;
    for (int i = 0; i < PFA_FIELDS; i++) {
        // Each field starts where the one before it ended, and an empty field has equal ends. Here
        // loc1 is 0 to 0, loc2 0 to 1, loc3 1 to 14 and the name 14 to 18; the last end, 22, is
        // the length of the string.
        EXPECT_EQ(f->spans[i][0], start) << i;
        EXPECT_EQ(fieldText(f, i), expected[i]) << i;
        start = f->spans[i][1];
    }
    EXPECT_EQ(start, (int)strlen(f->name));
    /* A length shorter than the text takes its start only. */
    EXPECT_EQ(pfa_put_field_len(f, PFA_FIELD_EXT, "asmxyz", 3, 0), 0);
    EXPECT_EQ(fieldText(f, PFA_FIELD_EXT), "asm");
    Rec g;
    EXPECT_EQ(pfa_copy_field(f, g, PFA_FIELD_LOC3), 0);
    EXPECT_STREQ(g->name, "/longer/path/");
    EXPECT_EQ(pfa_copy_field(f, f, PFA_FIELD_NAME), 0);
    EXPECT_EQ(fieldText(f, PFA_FIELD_NAME), "name");

    char small[4];
    // The terminator counts: "name" needs 5 bytes and is answered with 1, while "asm" fills the 4
    // bytes exactly.
    EXPECT_EQ(pfa_get_field_text(f, PFA_FIELD_NAME, small, sizeof small), 1);
    EXPECT_EQ(pfa_get_field_text(f, PFA_FIELD_EXT, small, sizeof small), 0);
    EXPECT_STREQ(small, "asm");
    EXPECT_EQ(pfa_get_field_text(f, PFA_FIELD_EXT, nullptr, 4), 11);
    // Valid fields run from 0 to 5. Writing outside them gives 9, but pfa_field_len answers 0, so
    // its result alone can't tell a bad field from an empty one.
    EXPECT_EQ(pfa_put_field(f, 6, "x"), 9);
    EXPECT_EQ(pfa_put_field(f, -1, "x"), 9);
    EXPECT_EQ(pfa_put_field(f, 0, nullptr), 9);
    EXPECT_EQ(pfa_put_field(nullptr, 0, "x"), 9);
    EXPECT_EQ(pfa_field_len(f, 6), 0);
    EXPECT_EQ(pfa_field_len(nullptr, 0), 0);

    char version[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_string_version(f, version), 0);
    EXPECT_STREQ(version, "1");
    EXPECT_EQ(pfa_put_field(f, PFA_FIELD_ITER, ""), 0);
    // An empty iteration field is answered with 2, not found, and a null argument with 9.
    EXPECT_EQ(pfa_get_string_version(f, version), 2);
    EXPECT_EQ(pfa_get_string_version(f, nullptr), 9);
    EXPECT_EQ(pfa_get_string_version(nullptr, version), 9);
}

TEST(PfaRecord, FlagSettersAnswerThePreviousBit)
{
    Rec f;
    EXPECT_EQ(pfa_set_mark(f, 1), 0);
    // The second call sets nothing new; its 1 is the bit as the first call left it.
    EXPECT_EQ(pfa_set_mark(f, 1), 1);
    EXPECT_EQ(pfa_get_mark(f), 1);
    EXPECT_EQ(pfa_set_instance_name(f, 1), 0);
    EXPECT_EQ(pfa_is_instance_name(f), 1);
    EXPECT_EQ(pfa_set_instance_name(f, 0), 1);
    EXPECT_EQ(pfa_is_instance_name(f), 0);
    EXPECT_EQ(pfa_set_flag(f, PFA_FL_DIRECT_ACCESS, 1), 0);
    // The mark is still set from the start of the test, so both bits come back under the combined
    // mask.
    EXPECT_EQ(pfa_get_flags(f, PFA_FL_DIRECT_ACCESS | PFA_FL_MARK), PFA_FL_DIRECT_ACCESS | PFA_FL_MARK);
    EXPECT_EQ(pfa_set_flag(nullptr, PFA_FL_MARK, 1), 0);
    EXPECT_EQ(pfa_get_version(nullptr), -1);
    // A negative version is returned as stored. Only a null record gives -1, so a caller can't
    // treat all negative answers as a missing record.
    f->version = -3;
    EXPECT_EQ(pfa_get_version(f), -3);
}

TEST(PfaRecord, RemoteMountAnswerIsCachedBySetter)
{
    // Static because a lambda that becomes a function pointer can't capture a local variable. It
    // is zeroed separately so that a repeated run starts from 0.
    static int asked;
    asked = 0;
    TestLocation loc(LOC_C);
    loc.method(
        PFAM_PfaIsRemoteMounted, PLM_CALL_F, +[](pfa_file *) {
            asked++;
            return 1;
        });
    Rec f;
    f->location = loc.type();
    EXPECT_EQ(pfa_is_remote_mounted(f), 1);
    EXPECT_EQ(asked, 1);
    // Unlike the flag setters, this one does not answer the previous bit: it gives 1 for a record
    // whichever value is set, and 0 for null. From here on the stored value wins over the
    // location, which would still say 1, and `asked` stays at 1.
    EXPECT_EQ(pfa_set_remote_mounted(f, 0), 1);
    EXPECT_EQ(pfa_is_remote_mounted(f), 0);
    EXPECT_EQ(pfa_remote_mounted_bit(f), 0);
    EXPECT_EQ(pfa_set_remote_mounted(f, 1), 1);
    EXPECT_EQ(pfa_is_remote_mounted(f), 1);
    EXPECT_EQ(pfa_remote_mounted_bit(f), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pfa_set_remote_mounted(nullptr, 1), 0);
    Rec other; /* the file system: no drive letter names a network drive */
    EXPECT_EQ(pfa_is_remote_mounted(other), 0);
}

// The last argument decides about creation: with 0 the slot is only looked up and may be null,
// with 1 it is made, holding null. A later lookup gives the same address.
TEST(PfaRecord, AttachedSlot)
{
    const int kind = countingKind();
    Rec f;
    EXPECT_EQ(pfa_attached_slot(f, kind, 0), nullptr);
    void **slot = pfa_attached_slot(f, kind, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(pfa_attached_slot(f, kind, 0), slot);
    EXPECT_EQ(pfa_attached_slot(nullptr, kind, 1), nullptr);
}

TEST(PfaRecord, StatusNames)
{
    // The position in the list is the status code, so the order matters: entry 13 must be
    // PFA_E_CANT_WRITE. Codes outside 0 to 19 share one text.
    const char *names[] = {"PFA_E_NO_ERROR",      "PFA_E_ERROR",         "PFA_E_NOT_FOUND",     "PFA_E_CANT_OPEN",
                           "PFA_E_INVALID_NAME",  "PFA_E_QUIT",          "PFA_E_NO_SPACE",      "PFA_E_NO_ACCESS",
                           "PFA_E_NOT_ALLOWED",   "PFA_E_INVALID_INPUT", "PFA_E_INACTIVE",      "PFA_E_NOT_VALID",
                           "PFA_E_EXIST",         "PFA_E_CANT_WRITE",    "PFA_E_ROOT_DIR",      "PFA_E_NET_TROUBLE",
                           "PFA_E_OUT_OF_MEMORY", "PFA_E_ABORTED",       "PFA_E_TOO_MANY_OPEN", "PFA_E_NOT_CACHABLE"};
    for (int i = 0; i < 20; i++)
        EXPECT_STREQ(pfa_status_name(i), names[i]) << i;
    for (int code : {20, 21, 22, -1, 1000})
        EXPECT_STREQ(pfa_status_name(code), "PFA_UNKNOWN_ERROR") << code;
}

TEST(PfaRecord, FirstAllocationSetsTheLayerUp)
{
    // Needed only for its allocation, which has the layer register its locations and create the
    // cache mutex.
    Rec f;
    EXPECT_EQ(pfa_loc_is_registered(PfaStdFilesystem), 1);
    EXPECT_EQ(pfa_loc_is_registered(PfaStdio), 1);
    EXPECT_EQ(pfa_loc_is_registered(PfaUNC), 1);
    EXPECT_EQ(pfa_loc_is_registered(NoLocation), 0);
    EXPECT_NE(pfa_dir_cache_mutex(), nullptr);
}

TEST(PfaClose, SubstitutedRecordClosesAndFreesItsDonor)
{
    TestLocation loc(LOC_D);
    loc.method(PFAM_PfaCloseFile, PLM_CALL_FL, countClose);
    resetCounts();
    Rec f;
    // A plain pointer, because the donor passes to `f` with substitute(). pfa_close closes it
    // through its own location, hence the one counted call, and nothing here may use or free it
    // afterwards.
    pfa_file *donor = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&donor), 0);
    donor->location = loc.type();
    openWith(donor, nullptr);
    substitute(f, donor);
    EXPECT_EQ(pfa_close(f), 0);
    EXPECT_EQ(closeCalls, 1);
    EXPECT_FALSE(pfa_is_open(f));
    EXPECT_EQ(f->stream, nullptr);
    EXPECT_EQ(f->flags & PFA_FL_SUBSTITUTE, 0u);
    // The record itself survives the close, so closing it again gives 10, inactive, and not the 11
    // of a null pointer.
    EXPECT_EQ(pfa_close(f), 10);
    EXPECT_EQ(pfa_close(nullptr), 11);
}

class PfaDebugPrint : public Reports {};

TEST_F(PfaDebugPrint, FieldsThenTheDonor)
{
    TestLocation loc(LOC_E);
    loc.method(
        PFAM_PfaDbgShowStream, PLM_CALL_FL, +[](pfa_file *, pfa_stream *) { return trace_printf("<stream>\n"); });
    Rec f, donor;
    putFields(f, {"", "c", "/a/", "bracket", "prt", ""});
    f->version = 4;
    f->type = 2;
    putFields(donor, {"", "", "", "d", "", ""});
    donor->location = loc.type();
    openWith(donor, nullptr);
    substitute(f, donor);
    // The second argument is the current-directory record; passing the same pointer brings out the
    // opening line. Empty fields and a version of 0 are left out, while the type is printed even
    // at its fresh value of -4. The donor follows as a block of its own, with its location's
    // stream method called before the end line.
    pfa_debug_print(f, f);
    EXPECT_EQ(take(), "This file represents the Current Directory\n"
                      "The used fields of this file are:\n"
                      "      loc2: c\n"
                      "      loc3: /a/\n"
                      "      name: bracket\n"
                      "       ext: prt\n"
                      "   version:  4\n"
                      "      type: 2\n"
                      "Substitute stream will be displayed below.\n"
                      "End of this file.\n\n"
                      "The used fields of this file are:\n"
                      "      name: d\n"
                      "      type: -4\n"
                      "<stream>\n"
                      "End of this file.\n\n");
}

class PfaLiveRegister : public Reports {};

TEST_F(PfaLiveRegister, LinesForEachMisuse)
{
    Rec a, b;
    pfa_put_field(a, PFA_FIELD_NAME, "alpha");
    char at[40];
    // Formatted with the same %p as the reports, so that the addresses can be compared as text.
    snprintf(at, sizeof at, "%p", (void *)(pfa_file *)a);
    char bt[40];
    snprintf(bt, sizeof bt, "%p", (void *)(pfa_file *)b);
    const std::string info = " (INFO MESSAGE)\n";

    // With a record, 1 enters it in the register and 0 releases it. With null, 1 lists the live
    // records and 0 prints the totals.
    pfa_mem_debug(a, 1); /* off: nothing */
    pfa_mem_debug(nullptr, 0);
    EXPECT_EQ(take(), "");

    pfa_mem_debug_switch(1);
    pfa_mem_debug(a, 1);
    pfa_mem_debug(a, 1);
    EXPECT_EQ(take(), crash("pfa_mem_debug", std::string("double allocation at ") + at));
    // The repeated entry was reported but not added, so one record is listed, with index 0.
    pfa_mem_debug(nullptr, 1);
    EXPECT_EQ(take(), "pfa_mem_debug:  1 allocated pfas" + info + "0, at " + at + ", alpha\n");
    // `b` was never entered: outside trace mode, allocation does not touch the register.
    pfa_mem_debug(b, 0);
    EXPECT_EQ(take(), crash("pfa_mem_debug", std::string("freeing unknown pfa at ") + bt));
    pfa_mem_debug(a, 0);
    EXPECT_EQ(take(), "");
    pfa_put_field(a, PFA_FIELD_NAME, "beta");
    // The entry remembers the name from before, which lets the report show both: alpha then, beta
    // now.
    pfa_mem_debug(a, 0);
    EXPECT_EQ(take(), crash("pfa_mem_debug", std::string("freeing alpha, now beta, at ") + at + " twice"));
    pfa_mem_debug(nullptr, 0);
    // A released entry stays in the register, which is how a second release can be recognised.
    // Hence no live records but one entry.
    EXPECT_EQ(take(), "pfa_mem_debug:  total of 0 pfas, 1 entries" + info);

    /* In trace mode every allocation and release is entered and reported. */
    set_run_mode(9998);
    pfa_file *c = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&c), 0);
    char ct[40];
    // Has to be done before the release, which sets `c` to null.
    snprintf(ct, sizeof ct, "%p", (void *)c);
    pfa_mem_debug(nullptr, 0);
    EXPECT_EQ(pfa_free_vyr_file(&c), 0);
    set_run_mode(1);
    // One live record is `c`; the two entries are `c` and the released one of `a`. The last line
    // comes from the free, which asks the file system location for a PfaFree method that it does
    // not define.
    EXPECT_EQ(take(), std::string("Created new pfa at: ") + ct + "\npfa_mem_debug:  total of 1 pfas, 2 entries" + info +
                          "Freeing pfa at: " + ct +
                          "\npfaloc_get_func_low:  calling undefined PfaFree method for PfaStdFilesystem" + info);
    // Switched off for the tests that follow; the silent call after it confirms that.
    pfa_mem_debug_switch(0);
    pfa_mem_debug(nullptr, 0);
    EXPECT_EQ(take(), "");
}
