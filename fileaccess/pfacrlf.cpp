/*
 * Finds model files whose lines end in CR LF and writes copies in which the CR before each LF is
 * gone. convert_model_files takes one file or walks a directory, convertOne checks a file and
 * reports on stderr, and copyWithoutCrs rewrites it block by block into a file that must not exist
 * yet. The check rewinds the stream when it finds CR LF, so the copy starts at the first byte.
 * Only convertOne deletes an input, and only after the copy was reported complete.
 */
#include "fileaccess/pfacrlf.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafileutil.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfaversion.h"

namespace {

enum { HEADER_LINE = 80, LATER_LINE = 161, READ_FAILED = 1 };

bool endsInCrLf(const char *line, int length)
{
    // The length test comes first, so a line of one character or none does not read in front of
    // the buffer.
    return length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n';
}

/* Frees its record at scope end, closing it first. */
struct Owned {
    pfa_file *r = nullptr;
    explicit Owned(pfa_file *record) : r(record) {}
    ~Owned()
    {
        if (r)
            pfa_dispose(&r);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

/* The record's name, extension and version: the subject of the reports. */
std::string subjectOf(pfa_file *record)
{
    char name[PFA_NAME_SIZE] = {};
    pfa_get_file_name(record, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION, name);
    return name;
}

/* Drops every CR LF's CR; *held carries a CR that ended the block before. */
size_t convertBlock(const char *in, size_t n, char *out, bool *held)
{
    size_t o = 0;
    // A CR held from the block before is written now unless this block starts with LF. The output
    // can thus be one byte longer than the input: a held CR followed by xyz gives 4 bytes from 3,
    // so out needs room for n + 1.
    if (*held && (n == 0 || in[0] != '\n'))
        out[o++] = '\r';
    *held = false;
    // Only a CR directly before LF goes: CR CR LF becomes CR LF. A CR in the last place cannot be
    // judged yet and is held for the next call.
    for (size_t i = 0; i < n; ++i) {
        if (in[i] != '\r')
            out[o++] = in[i];
        else if (i + 1 == n)
            *held = true;
        else if (in[i + 1] != '\n')
            out[o++] = '\r';
    }
    return o;
}

void convertOne(pfa_file *record, int checkOnly);

/* A link to a folder is not walked: it could lead back up the tree. */
bool isLinkedDir(pfa_file *record)
{
    char name[PFA_NAME_SIZE];
    struct stat st;
    if (!pfa_is_dir(record) || pfa_get_full_name(record, name) != 0)
        return false;
    // With a trailing slash lstat would follow the link and report the folder behind it, so
    // slashes are cut. The root name / stays whole.
    size_t n = strlen(name);
    while (n > 1 && name[n - 1] == '/')
        name[--n] = 0;
    return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// Answers 1 when the header line, or else the first later line starting with #VYRECAD, ends in CR
// LF. release may be filled even when the answer is 0, which lets convertOne recognise a model
// file that needs no repair. status tells only of the first read.
int check_model_header_crlf(pfa_file *record, int *status, char *release)
try {
    if (release)
        release[0] = 0;
    char line[LATER_LINE + 1];
    int got = 0;
    int r = pfa_fgets(record, HEADER_LINE + 1, &got, line);
    if (status)
        *status = r;
    if (r != 0)
        return 0;
    if (strncmp(line, "#VIZ", 4) != 0) {
        pfa_rewind_file(record);
        return 0;
    }
    char text[PFA_RELEASE_SIZE] = {};
    // Suppressed fields do not count in sscanf's answer, so 1 means that the ninth field was
    // found. A header "#VIZ x 1 2 3 4 5 6 20017" gives 2001, as at most four characters are taken.
    if (sscanf(line, "%*s %*s %*d %*d %*d %*d %*d %*d %4s", text) == 1 && release)
        snprintf(release, PFA_RELEASE_SIZE, "%s", text);
    if (endsInCrLf(line, got)) {
        pfa_rewind_file(record);
        return 1;
    }
    bool found = false;
    // The first #VYRECAD line settles the answer. If the reads end before one is found, the answer
    // is 0.
    while (pfa_fgets(record, LATER_LINE + 1, &got, line) == 0) {
        if (strncmp(line, "#VYRECAD", 8) == 0) {
            found = endsInCrLf(line, got);
            break;
        }
    }
    pfa_rewind_file(record);
    return found ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

namespace {

/* The repaired copy of input into output, created exclusively (in output's
** next version when asked): 1 when written, else 0 and a partial copy gone. */
int copyWithoutCrs(pfa_file *input, pfa_file *output, int *status, char *release, bool nextVersion)
{
    int ignored;
    // st refers to a real variable even when the caller passes no status, so the steps below set
    // it without a null test.
    int &st = status ? *status : ignored;
    if ((st = pfa_fopen(input, 0, "rb")) != 0)
        return 0;
    // The status is still 0 on this return, which sets a file that the check did not mark for
    // repair apart from one that could not be opened.
    if (!check_model_header_crlf(input, nullptr, release)) {
        pfa_close(input);
        return 0;
    }
    /* Exclusive: an existing file is never overwritten. */
    if ((nextVersion && (st = pfa_set_next_version(output)) != 0) || (st = pfa_fopen(output, 0, "wbx")) != 0) {
        pfa_close(input);
        return 0;
    }
    // The extra output byte is for a CR carried over from the block before.
    std::unique_ptr<char[]> in(new char[PFA_CRLF_BLOCK]), out(new char[PFA_CRLF_BLOCK + 1]);
    bool held = false;
    int r, w = 0;
    for (;;) {
        int got = 0;
        r = pfa_read_file(input, PFA_CRLF_BLOCK, &got, in.get());
        if (r != 0)
            break;
        size_t n = convertBlock(in.get(), (size_t)got, out.get(), &held);
        // A block can shrink to nothing, as one holding a single CR does, and then no write is
        // made.
        if (n && (w = pfa_write_file(output, (int)n, out.get())) != 0)
            break;
    }
    pfa_close(input);
    int closed = pfa_close(output);
    /* A copy that did not reach the end is no repair: the input must stay
    ** the only full copy. */
    if (w != 0 || r != PFA_E_QUIT || closed != 0) {
        // A write error is reported first, then a read that stopped for another reason than the
        // end, then the failed close.
        st = w ? w : r != PFA_E_QUIT ? r : closed;
        pfa_delete_file(output, 0);
        return 0;
    }
    st = 0;
    return 1;
}

} // namespace

int repair_model_file_crlf(pfa_file *input, pfa_file *output, int *status, char *release)
try {
    // output itself is set to its next version, so the caller can read from it which file was
    // written.
    return copyWithoutCrs(input, output, status, release, true);
}
QMO_C_CATCH(qmoNullConv)

int pfa_copy_strip_cr(pfa_file *input, pfa_file *output, int *status, char *release)
try {
    // The output's version is used as given, so the call fails when that file already exists.
    return copyWithoutCrs(input, output, status, release, false);
}
QMO_C_CATCH(qmoNullConv)

int repair_model_file_by_names(const char *input, const char *output, int *status, char *release)
try {
    // A null name ends in the same answer as a name that yields no record, and Owned disposes of
    // whichever record was made.
    Owned in(input ? pfa_from_name(input) : nullptr);
    Owned out(output ? pfa_from_name(output) : nullptr);
    if (!in.r || !out.r) {
        if (status)
            *status = PFA_E_INVALID_INPUT;
        return 0;
    }
    return repair_model_file_crlf(in.r, out.r, status, release);
}
QMO_C_CATCH(qmoNullConv)

int check_convert_space(pfa_file *record, int64_t *needed)
try {
    if (!needed)
        return 0;
    *needed = 0;
    pfa_file *dir = nullptr;
    if (pfa_alloc_vyr_file(&dir) != 0)
        return 0;
    Owned owned(dir);
    double avail = 0;
    // convertOne writes the copy beside the original, so the directory is what must grant access;
    // any answer but 1 refuses.
    if (pfa_get_parent_dir(record, dir) != 0 || pfa_access(dir, 2) != 1 || pfa_get_avail_bytes(dir, &avail) != 0)
        return 0;
    int64_t size = 0;
    if (pfa_get_file_size(record, &size) != 0)
        return 0;
    // Only a lack of space sets *needed; the other refusals leave it 0, and convertOne picks its
    // message by that. The whole size is asked for because the original stays until the copy is
    // complete.
    if ((double)size > avail) {
        *needed = size;
        return 0;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

namespace {

void convertOne(pfa_file *record, int checkOnly)
{
    std::string subject = subjectOf(record);
    const char *s = subject.c_str();
    if (!checkOnly) {
        int64_t needed = 0;
        if (!check_convert_space(record, &needed)) {
            if (needed > 0) {
                char size[32];
                // Capped before the cast to 32 bits: 5000000000 would otherwise wrap to 705032704
                // and be reported far too small.
                format_byte_size((uint32_t)std::min<int64_t>(needed, UINT32_MAX), size);
                trace_fprintf(stderr, "%s: insufficient disk space.  %s required.\n", s, size);
            } else
                trace_fprintf(stderr, "%s: no write permission to convert file.\n", s);
            return;
        }
    }
    char release[PFA_RELEASE_SIZE] = {};
    int needsRepair = 0;
    if (pfa_fopen(record, 0, "rb") == 0) {
        needsRepair = check_model_header_crlf(record, nullptr, release);
        bool model = needsRepair;
        // A header whose release field cannot be read still marks a model file, so the first four
        // characters are looked at before the file is turned down.
        if (!model && !release[0]) {
            /* Only a model file has the header line. */
            char line[8] = {};
            int got = 0;
            pfa_rewind_file(record);
            model = pfa_fgets(record, 5, &got, line) == 0 && strncmp(line, "#VIZ", 4) == 0;
        }
        // Closed before any repair, since copyWithoutCrs opens the same record again.
        pfa_close(record);
        if (!model && !release[0]) {
            trace_fprintf(stderr, "%s: Not a recognized Vyrecad file\n", s);
            return;
        }
    } else {
        trace_fprintf(stderr, "%s: Not a recognized Vyrecad file\n", s);
        return;
    }
    std::string label = release[0] ? std::string("Release ") + release : std::string();
    const char *l = label.c_str();
    if (!needsRepair) {
        trace_fprintf(stderr, "%s: VYRECAD %s file.\n", s, l);
        trace_fprintf(stderr, "  File format is correct and does not need to ");
        trace_fprintf(stderr, "be corrected.\n");
        return;
    }
    if (checkOnly) {
        trace_fprintf(stderr, "%s: VYRECAD %s file. ", s, l);
        trace_fprintf(stderr, "Invalid file format detected.\n");
        trace_fprintf(stderr, "  File needs to be corrected to allow ");
        trace_fprintf(stderr, "retrieval into VYRECAD.\n");
        trace_fprintf(stderr, "  Temporary additional disk space may be ");
        trace_fprintf(stderr, "needed to correct file.\n");
        return;
    }
    trace_fprintf(stderr, "%s: VYRECAD %s file.\n", s, l);
    trace_fprintf(stderr, "  Invalid file format detected. File is being ");
    trace_fprintf(stderr, "converted.....\n");
    // The duplicate serves as the output: it starts with the same name and is moved to the next
    // version, which the closing message then shows.
    Owned copy(pfa_duplicate(record));
    int status = 0;
    if (copy.r && repair_model_file_crlf(record, copy.r, &status, nullptr)) {
        pfa_delete_file(record, 0);
        trace_fprintf(stderr, "  ...File has been converted to %s\n", subjectOf(copy.r).c_str());
    } else
        trace_fprintf(stderr, "...conversion failed\n");
}

} // namespace

// The answer 1 means that the file or listing was worked through, even if single conversions
// failed; 0 means an invalid record or a directory that could not be opened.
int convert_model_files(pfa_file *record, int check_only, int include_dirs)
try {
    if (!pfa_is_valid(record))
        return 0;
    if (!pfa_is_dir(record)) {
        convertOne(record, check_only);
        return 1;
    }
    Owned dir(pfa_duplicate(record));
    if (!dir.r || pfa_dir_open(dir.r) != 0) {
        trace_fprintf(stderr, "Could not open directory.\n");
        return 0;
    }
    // Entries are gathered and the directory closed before any conversion, because converting adds
    // and deletes files in that same directory.
    std::vector<pfa_file *> entries;
    for (;;) {
        pfa_file *entry = nullptr;
        if (pfa_alloc_vyr_file(&entry) != 0)
            break;
        int r = pfa_dir_read_next(dir.r, entry);
        if (r == 0) {
            entry->type = PFA_TYPE_UNDETERMINED;
            pfa_finish_type(entry, PFA_DIR_ASK, PFA_TYPE_UNDETERMINED);
        }
        if (r == 0 && (include_dirs || !pfa_is_dir(entry)) && !isLinkedDir(entry)) {
            entries.push_back(entry);
            continue;
        }
        pfa_free_vyr_file(&entry);
        // These three answers end the listing; any other failure skips the one entry and reads on.
        if (r == PFA_E_QUIT || r == PFA_E_NOT_VALID || r == PFA_E_INACTIVE)
            break;
    }
    pfa_close(dir.r);
    for (pfa_file *&entry : entries) {
        // Directories were already sorted out by include_dirs during the listing, so each one kept
        // is walked in turn. Its answer is dropped, and one that cannot be opened does not stop
        // the rest.
        if (pfa_is_dir(entry))
            convert_model_files(entry, check_only, include_dirs);
        else
            convertOne(entry, check_only);
        pfa_free_vyr_file(&entry);
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)
