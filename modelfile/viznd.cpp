/*
** ND sections of the model file.
*/
#include "modelfile/viznd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaparse.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetastore.h"
#include "modelfile/vizendmark.h"
#include "modelfile/vizformat.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"

namespace {

// Full type names that viz_store_nd looks for in a chain; g_l01w chooses between the two.
constexpr char kL01[] = "ndmodel_l01::Model_L01";
constexpr char kL01W[] = "ndmodel_l01::Model_L01W";

// Process-wide settings without a lock, changed through the setters below. g_tag_flag follows
// g_external: 2 with an external file, otherwise 1.
int g_external = 0;
int g_l01w = 0;
int g_tag_flag = 1;

// The array viz_load_nd_list hands out; its sources stay the caller's.
std::vector<ndinstantiator *> &load_list()
{
    // Lives until the program ends, so the array stays valid after viz_load_nd_list returns, but
    // only until the next call refills it.
    static std::vector<ndinstantiator *> list;
    return list;
}

struct StreamRelease {
    void operator()(qmoMemStream *s) const
    {
        if (s)
            s->Release();
    }
};
using StreamPtr = std::unique_ptr<qmoMemStream, StreamRelease>;

/* An ND section's bytes as read, in pieces of kSectionPiece bytes, for
** one reading from start to end: a piece read through is freed, so a
** section of tens of megabytes is never held whole beside what is made of
** it. A seek reaches any byte not yet freed (the end included); one
** before them fails. */
constexpr uint32_t kSectionPiece = 1u << 16;

// Positions are found by dividing by kSectionPiece, so each piece but the last must be full. Call
// rewind after the last add_piece: until then the read pointers show nothing.
class SectionBuf : public std::streambuf {
public:
    /* The next piece to fill with count bytes, the last one shorter; null
    ** without memory. */
    char *add_piece(uint32_t count)
    {
        // Memory failure is reported as null rather than thrown, and the piece is counted only
        // once it is in the list.
        std::unique_ptr<char[]> piece(new (std::nothrow) char[count]);
        char *at = piece.get();
        if (at) {
            m_pieces.push_back(std::move(piece));
            m_size += count;
        }
        return at;
    }
    void rewind() { show(0, 0); }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        // The last piece is kept at the end of the data, so a seek back into it, or to the end,
        // still works.
        if (m_at + 1 >= m_pieces.size())
            return traits_type::eof();
        // Freed only now, when a read needs the next piece. Pieces jumped over by a seek are not
        // freed.
        m_pieces[m_at].reset();
        show(m_at + 1, 0);
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        // With the third piece shown and 100 bytes of it read, the position is 2 * 65536 + 100 =
        // 131172.
        const off_type here = off_type(m_at) * kSectionPiece + (gptr() - eback());
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? here : off_type(m_size);
        return seekpos(pos_type(base + off), which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        const off_type at = off_type(pos);
        if (!(which & std::ios_base::in) || m_pieces.empty() || at < 0 || at > off_type(m_size))
            return pos_type(off_type(-1));
        size_t piece = size_t(at / kSectionPiece);
        size_t offset = size_t(at % kSectionPiece);
        // The end of a section that fills its pieces exactly has no piece of its own. For 131072
        // bytes, position 131072 gives piece 2 of 2 and is shown as offset 65536 of piece 1.
        if (piece == m_pieces.size()) {
            piece--;
            offset = kSectionPiece;
        }
        // A null pointer here is a piece that underflow has read through and freed.
        if (!m_pieces[piece])
            return pos_type(off_type(-1));
        show(piece, offset);
        return pos;
    }

private:
    size_t length_of(size_t piece) const
    {
        // The last piece holds what the full ones leave: 70000 bytes give 65536 and then 4464.
        return piece + 1 < m_pieces.size() ? kSectionPiece : m_size - size_t(kSectionPiece) * piece;
    }
    void show(size_t piece, size_t offset)
    {
        m_at = piece;
        char *start = m_pieces.empty() ? nullptr : m_pieces[piece].get();
        setg(start, start + offset, start + (start ? length_of(piece) : 0));
    }

    std::vector<std::unique_ptr<char[]>> m_pieces;
    size_t m_size = 0;
    size_t m_at = 0;
};

// Gives an open binary stream, or null. A stream that fails to open is released on the way out.
StreamPtr new_stream()
{
    StreamPtr s(new qmoMemStream);
    if (!s->Open(qmoAsciiSerializer::GetBinaryInstance()))
        return nullptr;
    return s;
}

// Copies at most 35 characters and the closing zero, so `out` needs room for 36. A null name gives
// an empty one.
void copy_name(char16_t *out, const char16_t *name)
{
    size_t i = 0;
    if (name)
        for (; name[i] && i < 35; i++)
            out[i] = name[i];
    out[i] = 0;
}

// The handle's full file name for notes, or "<null>" without a record.
std::string file_name_of(VIZ_FILE *file)
{
    pfa_file *pfa = file ? viz_get_pfa(file) : nullptr;
    char buffer[PFA_NAME_SIZE * 4] = {};
    if (!pfa || pfa_get_full_name(pfa, buffer) != 0)
        return "<null>";
    return buffer;
}

// The registered targets of the kinds for an object type (-1 any), from
// the current registry through the file layer.
int targets_of(int type, int kinds, ndpropagator ***out)
{
    void **list = nullptr;
    const int n = pfa_nd_reg_partners(type, kinds, &list);
    *out = reinterpret_cast<ndpropagator **>(list);
    return list ? n : 0;
}

// Scans "%8X\n" strictly: blanks, then upper-case hex digits to column 8.
bool scan_length(const char *h, uint32_t *length)
{
    if (h[8] != '\n')
        return false;
    int i = 0;
    while (i < 8 && h[i] == ' ')
        i++;
    if (i == 8)
        return false;
    uint32_t v = 0;
    for (; i < 8; i++) {
        const char c = h[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *length = v;
    return true;
}

// Looks through the whole chain, so a tag of an older or a newer class in it counts too. The
// comparison is exact, including case.
bool class_served(ndpropagator *target, const char *cls)
{
    for (ndpropagator *p = target; p; p = p->next)
        if (std::strcmp(short_nd_name(p->type_name()), cls) == 0)
            return true;
    return false;
}

// The external ND file's record: beside the model file, named after its
// name cut to 31 minus its extension's length, then the extension, with the
// extension "xnd" (box.prt gives boxprt.xnd). Null for an extension of more
// than 31 characters.
pfa_file *external_nd_record(VIZ_FILE *file)
{
    pfa_file *pfa = file ? viz_get_pfa(file) : nullptr;
    char base[PFA_NAME_SIZE * 4] = {}, ext[PFA_NAME_SIZE * 4] = {}, full[PFA_NAME_SIZE * 4] = {};
    // Each getter returns 0 when it succeeds, and without all three names there is no path to
    // build.
    if (!pfa || pfa_get_base_name(pfa, base) != 0 || pfa_get_ext(pfa, ext) != 0 || pfa_get_full_name(pfa, full) != 0)
        return nullptr;
    const size_t ext_length = std::strlen(ext);
    if (ext_length > 31)
        return nullptr;
    std::string name(base);
    if (name.size() > 31 - ext_length)
        name.resize(31 - ext_length);
    const std::string whole(full);
    // The folder is kept with its slash; a name without one gives a bare file name.
    const size_t slash = whole.rfind('/');
    const std::string path =
        (slash == std::string::npos ? std::string() : whole.substr(0, slash + 1)) + name + ext + ".xnd";
    // The owner frees the record if a step fails; at the end release hands it to the caller.
    pfaOwner rec;
    if (pfa_alloc_vyr_file(rec.put()) != 0 || !rec || pfa_put_full_name_literal(rec, nullptr, path.c_str(), 0) != 0)
        return nullptr;
    return rec.release();
}

void note_no_external() { dbg_order_debug("viz_store_one_nd", "cannot open external nd file"); }

} // namespace

// Gives the part after the last "::", so "ndmodel_l01::Model_L01" becomes "Model_L01". The result
// points into type_name and lives no longer than it does; null gives an empty string.
const char *short_nd_name(const char *type_name)
{
    if (!type_name)
        return "";
    const char *s = type_name;
    for (const char *p = std::strstr(type_name, "::"); p; p = std::strstr(p + 2, "::"))
        s = p + 2;
    const size_t n = std::strlen(s);
    // A name that is too long is reported and then cut at the front, so that its last
    // VIZ_ND_SHORT_NAME_MAX characters remain.
    if (n > VIZ_ND_SHORT_NAME_MAX) {
        dbg_err_crash("short_nd_name", "too long ND name: %s", s);
        s += n - VIZ_ND_SHORT_NAME_MAX;
    }
    return s;
}

// Digit 1 and the class Model_L01 give "ND:1:Model_L01". `out` needs room for 36 characters, as
// the text is cut at 35.
void viz_nd_tag_name(int digit, const char *type_name, char16_t *out)
{
    char narrow[40];
    std::snprintf(narrow, sizeof narrow, "ND:%d:%s", digit, short_nd_name(type_name));
    size_t i = 0;
    for (; narrow[i] && i < 35; i++)
        out[i] = static_cast<unsigned char>(narrow[i]);
    out[i] = 0;
}

// Returns the old value so that a caller can put it back. The tag flag must change in the same
// call, or sections would be written with the flag of the other kind of file.
int viz_nd_set_external(int value)
{
    const int previous = g_external;
    g_external = value;
    g_tag_flag = value ? 2 : 1;
    return previous;
}

int viz_nd_get_external(void) { return g_external; }

int viz_nd_set_l01w(int value)
{
    const int previous = g_l01w;
    g_l01w = value;
    return previous;
}

int viz_nd_get_l01w(void) { return g_l01w; }

int viz_nd_tag_flag(void) { return g_tag_flag; }

// Writes one section: the length as eight hex columns and a newline, then the bytes.
// viz_read_nd_tag relies on this exact header. Returns 0, or a non-zero status at the first
// failure.
int viz_write_nd_payload(qmoMemStream *stream, VIZ_FILE *file, const char16_t *name)
{
    // Flushed first, so that the size covers bytes the stream still buffers; then read back from
    // the start.
    stream->Flush();
    const int64_t n = stream->GetSize();
    // Piece lengths are passed on as int, and the reader refuses anything longer than this as
    // well.
    if (n < 0 || n > 0x7FFFFFFF)
        return 100;
    stream->SeekTo(0);
    char header[VIZ_ND_HEADER_SIZE + 1];
    std::snprintf(header, sizeof header, "%8X\n", static_cast<unsigned>(n));
    int status = viz_write_binary_tag_low(file, name, header, VIZ_ND_HEADER_SIZE,
                                          VIZ_PORTION_WRITING | VIZ_PORTION_BEGIN, g_tag_flag);
    if (status != 0)
        return status;
    /* The payload goes over in pieces: the file's buffer makes the same
    ** bytes of any split, and no second copy of a large ND is held. */
    constexpr int64_t kPiece = 1 << 20;
    std::vector<char> piece(static_cast<size_t>(std::min(n, kPiece)));
    // The last piece carries the END portion: 2.5 MiB goes out as two middle pieces of 1 MiB and
    // an end of half that. An empty stream still sends one END of 0 bytes, which closes the
    // section.
    for (int64_t done = 0;;) {
        const int64_t k = std::min(n - done, kPiece);
        if (k > 0 && stream->Read(piece.data(), static_cast<unsigned>(k)) != static_cast<unsigned>(k))
            return 100;
        done += k;
        const int part = done == n ? VIZ_PORTION_END : VIZ_PORTION_MIDDLE;
        status = viz_write_binary_tag_low(file, name, piece.data(), static_cast<int>(k), VIZ_PORTION_WRITING | part,
                                          g_tag_flag);
        if (status != 0 || part == VIZ_PORTION_END)
            return status;
    }
}

// The object is written to memory first, because the header needs its length. A null source, or
// one that produces nothing, returns 0 and leaves the file without a tag, so a store loop carries
// on.
int viz_write_nd_tag(VIZ_FILE *file, ndinstantiator *source, int digit)
{
    if (!source)
        return 0;
    StreamPtr stream = new_stream();
    if (!stream)
        return 100;
    if (!source->instantiate_to_store(stream.get(), nullptr))
        return 0;
    char16_t name[36];
    viz_nd_tag_name(digit, source->type_name(), name);
    return viz_write_nd_payload(stream.get(), file, name);
}

// Writes one tag for each chain in `sources` and stops at the first failure. With external files
// on, the tags go to the external file instead of `file`.
int viz_store_nd(VIZ_FILE *file, int count, ndinstantiator **sources, int new_file, int digit)
{
    VIZ_FILE *external = nullptr;
    if (g_external) {
        // A new model file starts a new external file; otherwise an existing one may be added to.
        external = viz_open_external_nd(file, 1, !new_file);
        if (!external) {
            note_no_external();
            return 100;
        }
        file = external;
    }
    const char *l01 = g_l01w ? kL01W : kL01;
    const bool want_l01 = pmeta_get_store_p_obj() != 0;
    int status = 0;
    for (int i = 0; i < count && status == 0; i++) {
        ndinstantiator *link = sources[i];
        if (!link)
            continue;
        ndinstantiator *chosen = nullptr;
        // Picks the L01 link when the store setting asks for it and the chain has one; failing
        // that, the last link.
        for (ndinstantiator *p = link; p; p = p->next) {
            if (want_l01 && std::strcmp(p->type_name(), l01) == 0) {
                chosen = p;
                break;
            }
            if (!p->next)
                chosen = p;
        }
        status = viz_write_nd_tag(file, chosen, digit);
    }
    // Reached after a failed write too, so the external file does not stay open.
    if (external)
        viz_close_output_no_tail(external);
    return status;
}

// Collects the sources for the model's type and name, and writes them with digit 0 if the name is
// in the list for that type, otherwise with digit 1.
int viz_store_model_nd(VIZ_FILE *file, int kinds, int new_file)
{
    pfa_file *pfa = file ? viz_get_pfa(file) : nullptr;
    if (!pfa)
        return 100;
    const int type = pfa_get_obj_type(pfa);
    char name[PFA_NAME_SIZE * 4] = {};
    char16_t wide_name[PFA_NAME_SIZE] = {};
    if (pfa_get_file_name(pfa, PFA_SEL_NAME | PFA_SEL_EXT, name) != 0 || !name[0])
        return 100;
    // A name that cannot be had in wide form is in no list: digit 1.
    pfa_get_file_wname(pfa, PFA_SEL_NAME, wide_name);
    const int list = get_list_name_by_type(type);
    // A type without a list gives a negative number and so digit 1.
    const int digit = list >= 0 && name_list_contains(list, wide_name) ? 0 : 1;
    void **sources = nullptr;
    const int count = pfa_nd_get_sources(type, name, kinds, &sources);
    auto *chains = reinterpret_cast<ndinstantiator **>(sources);
    const int status = viz_store_nd(file, count, chains, new_file, digit);
    // The chains belong to this function and are deleted whether or not the store worked.
    for (int i = 0; i < count; i++)
        delete chains[i];
    return status;
}

// Returns an open file that the caller must close, or null. `output` selects writing, and
// allow_existing matters only then.
VIZ_FILE *viz_open_external_nd(VIZ_FILE *file, int output, int allow_existing)
{
    pfaOwner rec(external_nd_record(file));
    if (!rec)
        return nullptr;
    VIZ_FILE *external = nullptr;
    if (!output) {
        external = viz_pfa_open_input(rec, VIZ_ND_OPEN_ANY, nullptr, nullptr, nullptr, nullptr);
    } else {
        // An existing file is opened for editing so that its sections stay; if that is not
        // possible, a new output file is opened instead.
        if (allow_existing && pfa_access_quiet(rec, 0) != 0)
            external = viz_open_edit(rec, VIZ_ND_FILE_TYPE);
        if (!external)
            external = viz_pfa_open_output(rec, VIZ_ND_FILE_TYPE, VIZ_CURRENT_VERSION, nullptr, nullptr, nullptr,
                                           nullptr, 1, 1, 1);
        // If the file cannot be made ready for appending, it is closed here and the caller gets
        // null, never a half-prepared file.
        if (external && viz_prepare_append(external) != 0) {
            viz_close_output_no_tail(external);
            external = nullptr;
        }
    }
    return external;
}

// Checks a section's header and loads its bytes into a stream that the caller must release. *out
// is null on every failure, and a read that was begun is also ended on each way out.
int viz_read_nd_tag(VIZ_FILE *file, const char16_t *name, qmoMemStream **out)
{
    if (out)
        *out = nullptr;
    if (!file || !name || !out)
        return 100;
    const int64_t data = viz_binary_tag_length(file, name);
    char header[VIZ_ND_HEADER_SIZE] = {};
    const int got =
        viz_read_binary_tagstruct_low(file, name, header, VIZ_ND_HEADER_SIZE, VIZ_PORTION_READING | VIZ_PORTION_BEGIN);
    // A negative count means that the read did not begin, so there is nothing to end.
    if (got < 0)
        return 100;
    auto end_read = [&] {
        viz_read_binary_tagstruct_low(file, name, nullptr, 0, VIZ_PORTION_READING | VIZ_PORTION_END);
    };
    // With a section length of 109, the header takes 9 bytes and lengths up to 100 pass. A
    // negative section length switches this comparison off, and the other tests still hold.
    uint32_t length = 0;
    // The length is checked against what the section holds before anything
    // is allocated for it.
    if (got < VIZ_ND_HEADER_SIZE || !scan_length(header, &length) || length == 0 ||
        (data >= 0 && static_cast<int64_t>(length) > data - VIZ_ND_HEADER_SIZE) || length > 0x7FFFFFFF) {
        end_read();
        return 100;
    }
    std::unique_ptr<SectionBuf> bytes(new (std::nothrow) SectionBuf);
    StreamPtr stream(new (std::nothrow) qmoMemStream);
    if (!bytes || !stream) {
        end_read();
        return 100;
    }
    for (uint32_t at = 0; at < length;) {
        const uint32_t want = std::min(length - at, kSectionPiece);
        // The last piece is asked for with END, which closes the read by itself, so no further
        // call is needed after success.
        const bool last = want == length - at;
        char *piece = bytes->add_piece(want);
        const int n =
            piece ? viz_read_binary_tagstruct_low(file, name, piece, static_cast<int>(want),
                                                  VIZ_PORTION_READING | (last ? VIZ_PORTION_END : VIZ_PORTION_MIDDLE))
                  : -1;
        if (n != static_cast<int>(want)) {
            // After a failed last piece the END request has already been made. A middle piece, or
            // one that had no memory and was never asked for, still needs the read ended.
            if (!piece || !last)
                end_read();
            return 100;
        }
        at += want;
    }
    // The read pointers must show the first piece before the stream takes the buffer over.
    bytes->rewind();
    stream->Attach(bytes.release(), qmoAsciiSerializer::GetBinaryInstance());
    *out = stream.release();
    return 0;
}

// With external files on, the object is read here, because viz_load_nd closes the file as soon as
// its sources are made. Clearing file_ makes later calls return that object.
viz_nd_instantiator::viz_nd_instantiator(ndpropagator *target, VIZ_FILE *file, const char16_t *name)
    : target_(target), file_(file)
{
    copy_name(name_, name);
    if (g_external && file_) {
        preloaded_ = call(nullptr);
        file_ = nullptr;
    }
}

const char *viz_nd_instantiator::type_name() { return target_ ? target_->type_name() : ""; }

// Reads the tag and has the target build the object; null on failure. Without a file it returns
// what the constructor loaded, so repeated calls give the same object.
xobject *viz_nd_instantiator::call(const char *target_name)
{
    (void)target_name;
    if (!file_)
        return preloaded_;
    // A link that reads from the file must be the last of its chain; one with a successor is
    // refused.
    if (next) {
        dbg_order_debug("viz_nd_instantiator::call", "backward compatibility unsupported");
        return nullptr;
    }
    qmoMemStream *raw = nullptr;
    xobject *object = nullptr;
    if (viz_read_nd_tag(file_, name_, &raw) == 0 && target_)
        object = target_->fetch(raw);
    // Takes over the stream, null or not, so it is released on both outcomes, and only after fetch
    // has finished with it.
    StreamPtr stream(raw);
    const std::string where = file_name_of(file_);
    if (object)
        pfa_nd_call_trace_hook(object, const_cast<char *>(where.c_str()), 1);
    else
        dbg_order_debug("viz_nd_instantiator::call", "failed to read %s from %s", type_name(), where.c_str());
    return object;
}

// The target that built the object also releases it; without a target only the caller's pointer is
// cleared.
void viz_nd_instantiator::release(xobject **slot)
{
    if (target_)
        target_->release(slot);
    else if (slot)
        *slot = nullptr;
}

// Returns 1 if a tag exists for the target or one later in its chain. With a null `out` it only
// tests and creates nothing.
int viz_nd_find_tag(VIZ_FILE *file, ndpropagator *target, int digit1_only, ndinstantiator **out)
{
    if (out)
        *out = nullptr;
    if (!target)
        return 0;
    // Later targets win over this one. For A, B, C with a tag for B alone, C finds nothing, B
    // reads the tag, and A is put in front as a link without a file.
    if (target->next) {
        ndinstantiator *newer = nullptr;
        if (viz_nd_find_tag(file, target->next, digit1_only, out ? &newer : nullptr)) {
            if (out)
                *out = (new viz_nd_instantiator(target, nullptr, nullptr))->append(newer);
            return 1;
        }
    }
    char16_t name[36];
    viz_nd_tag_name(1, target->type_name(), name);
    if (!viz_has_tagstruct(file, name)) {
        // Digit 1 is preferred when both tags exist; digit 0 is tried only if the caller allows
        // it.
        if (digit1_only)
            return 0;
        viz_nd_tag_name(0, target->type_name(), name);
        if (!viz_has_tagstruct(file, name))
            return 0;
    }
    if (out)
        *out = new viz_nd_instantiator(target, file, name);
    return 1;
}

// Appends one source for each target that has a tag, and the caller owns them. Finding none is
// still a success: the result is 0 and `out` is unchanged.
int viz_load_nd(VIZ_FILE *file, int test_only, int count, ndpropagator **targets, int digit1_only,
                qmoXArray<ndinstantiator *> &out)
{
    if (viz_file_too_new(file))
        return 100;
    VIZ_FILE *external = nullptr;
    if (g_external) {
        external = viz_open_external_nd(file, 0, 0);
        if (!external) {
            note_no_external();
            return 100;
        }
        file = external;
    }
    // With the external file the sources read their objects at once, so it
    // may close when the loop is done.
    for (int i = 0; i < count; i++) {
        ndinstantiator *source = nullptr;
        if (!viz_nd_find_tag(file, targets[i], digit1_only, test_only ? nullptr : &source))
            continue;
        // In a test run this adds a null entry, which serves only as a mark that something was
        // found; one is enough, so the loop stops.
        out.Add(source);
        if (test_only)
            break;
    }
    if (external)
        viz_close_input(external);
    return 0;
}

// Returns an array that the caller must not free and that the next call overwrites; the sources in
// it are the caller's to delete. The outputs are reset first, so a failure leaves a zero count and
// a null array.
int viz_load_nd_list(VIZ_FILE *file, int kinds, int digit1_only, int *count, ndinstantiator ***sources)
{
    std::vector<ndinstantiator *> &list = load_list();
    list.clear();
    if (count)
        *count = 0;
    if (sources)
        *sources = nullptr;
    pfa_file *pfa = file ? viz_get_pfa(file) : nullptr;
    ndpropagator **targets = nullptr;
    const int n = targets_of(pfa ? pfa_get_obj_type(pfa) : -1, kinds, &targets);
    qmoXArray<ndinstantiator *> found;
    const int status = viz_load_nd(file, 0, n, targets, digit1_only, found);
    for (uint32_t i = 0; i < found.GetSize(); i++)
        list.push_back(found[i]);
    if (count)
        *count = static_cast<int>(list.size());
    if (sources)
        *sources = list.empty() ? nullptr : list.data();
    return status;
}

// Returns 1 for a name such as "ND:1:Model_L01" when a registered target of these kinds serves the
// class. The digit may be any number.
int is_nd_tag_name(const char16_t *name, int kinds)
{
    if (!name)
        return 0;
    char narrow[64];
    size_t i = 0;
    // Tag names are compared as ASCII, so any other character rules the name out. Longer names are
    // cut to 63 characters.
    for (; name[i] && i < sizeof narrow - 1; i++) {
        if (name[i] > 0x7F)
            return 0;
        narrow[i] = static_cast<char>(name[i]);
    }
    narrow[i] = 0;
    int digit = 0;
    char cls[64] = {};
    // Both fields must be read. The width of 63 matches the buffer, and the class ends at the
    // first blank.
    if (std::sscanf(narrow, "ND:%d:%63s", &digit, cls) < 2)
        return 0;
    ndpropagator **targets = nullptr;
    const int n = targets_of(-1, kinds, &targets);
    for (int t = 0; t < n; t++)
        if (targets[t] && class_served(targets[t], cls))
            return 1;
    return 0;
}

// Runs viz_load_nd as a test: tags with either digit count, and the null mark it adds makes the
// size non-zero. A failed load counts as no tags.
int viz_has_nd_tags(VIZ_FILE *file, int kinds)
{
    pfa_file *pfa = file ? viz_get_pfa(file) : nullptr;
    ndpropagator **targets = nullptr;
    const int n = targets_of(pfa ? pfa_get_obj_type(pfa) : -1, kinds, &targets);
    if (n <= 0)
        return 0;
    qmoXArray<ndinstantiator *> found;
    return viz_load_nd(file, 1, n, targets, 0, found) == 0 && found.GetSize() > 0 ? 1 : 0;
}

// Loads the file's sources, has the registry turn them into buffers, and propagates each buffer
// under model_name. Returns 0 only if every step and every buffer worked, otherwise 100 or the
// load's status.
int viz_read_prop_neutral_data(VIZ_FILE *file, ndregistry *registry, int kinds, int digit1_only, const char *model_name)
{
    // Static and shared by all calls, so two calls that rely on the file's own name must not
    // overlap.
    static char name_buffer[PFA_NAME_SIZE * 4];
    pfa_file *pfa = file ? viz_get_pfa(file) : nullptr;
    if (!pfa || !registry)
        return 100;
    if (!model_name) {
        if (pfa_get_file_name(pfa, 24, name_buffer) != 0)
            return 100;
        model_name = name_buffer;
    }
    qmoXArray<ndpropagator *> targets;
    if (!registry->propagators_for(pfa_get_obj_type(pfa), kinds, targets))
        return 100;
    qmoXArray<ndinstantiator *> sources;
    int status = viz_load_nd(file, 0, static_cast<int>(targets.GetSize()), targets.GetData(), digit1_only, sources);
    qmoXArray<ndbuffer *> buffers;
    // Skipped after a failed load; `buffers` is then empty and the loops below have nothing to do
    // for it.
    if (status == 0 && !registry->buffers_for_merge(sources, kinds, buffers))
        status = 100;
    if (status == 0) {
        int failed = 0;
        const int all = static_cast<int>(buffers.GetSize());
        // One failure does not stop the others: each buffer gets its turn, and the failures are
        // counted for a single note.
        for (int i = 0; i < all; i++)
            if (!buffers[i]->propagate(model_name))
                failed++;
        if (failed) {
            dbg_order_debug("viz_read_prop_neutral_data", "%d out of %d ND buffers failed propagation", failed, all);
            status = 100;
        }
    }
    // The buffers borrow the sources: they go first.
    for (uint32_t i = 0; i < buffers.GetSize(); i++)
        delete buffers[i];
    for (uint32_t i = 0; i < sources.GetSize(); i++)
        delete sources[i];
    return status;
}

// Uses the current registry and takes digit 1 tags only. A null model_name stands for the file's
// own name.
int viz_read_prop_nd_all(VIZ_FILE *file, int kinds, const char *model_name)
{
    return viz_read_prop_neutral_data(file, static_cast<ndregistry *>(vyre_get_ndreg()), kinds, 1, model_name);
}
