/*
** Extraction and merge of the sample maker's models (10,000/1,000/200,
** 30,000/3,000/200 and 100,000/10,000/200 dependencies, parameters and
** instances) against floors that use none of the library, so that a cost
** the library's parts share is not hidden from the comparison.
**
** Extract floor: the model file read whole; its table of contents parsed
** here; each LZW section decoded by the compress tool's "uncompress" in a
** child fed through a pipe; the stored ND parsed with libxml2 and the same
** documents written with libxml2's text writer (one element a line, CR LF,
** the library's numeric fields converted and written with %d and %.17g):
** the model's holds the stored model ND and trail, each family-table
** instance's its name, the model's parameters and the trail's records of
** the system's own actions. Its files are compared with the library's at set-up: one differing byte
** stops the benchmark with an error.
**
** Merge floor: every extracted file read and parsed with Xerces SAX2 under
** the library reader's settings (the handler keeps each document's
** parameters); the model file read; the new model ND and trail (the
** model's document's items in their stored form) encoded by "compress" in
** a child; the new version written: the header with each
** instance's parameters, the table, the sections and the body, about the
** size of the library's new version (counters say both).
**
** Every side is timed in real time (children's work counts). Counters:
** bytes_written and files per iteration; for the library, peak_rss_mb of
** one run of the client in a child of its own (peak_base_mb is what the
** measure gives for /bin/true; decoded_model_mb plus
** largest_doc_mb is what an extraction must at least hold; xml_input_mb
** is what a merge reads).
**
** Run interleaved and compare medians:
**   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
** Models and extractions live in one scratch folder, removed at exit.
*/
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "bench/benchheader.h"
#include "nd/engine/vyrend.h"
#include "platform/platoleaut.h"
#include "tools/vyrsample/vyrsample.h"

extern char **environ;

namespace ndfloors_bench {

namespace fs = std::filesystem;

constexpr int k_instances = 200;

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const char16_t *s) { return s ? std::string(s, s + std::char_traits<char16_t>::length(s)) : ""; }

constexpr char k_scratch_prefix[] = "ndfloors-bench";
const fs::path &scratch() { return benchheader::scratch<k_scratch_prefix>(); }

/* ================= the floors: no code of the library below ================= */

bool read_whole(const std::string &path, std::string &out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    out.resize(ok ? size_t(st.st_size) : 0);
    for (size_t at = 0; ok && at < out.size();) {
        const ssize_t n = read(fd, out.data() + at, out.size() - at);
        ok = n > 0;
        at += ok ? size_t(n) : 0;
    }
    close(fd);
    return ok;
}

bool write_whole(const std::string &path, const char *data, size_t size, bool exclusive)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t at = 0; ok && at < size;) {
        const ssize_t n = write(fd, data + at, size - at);
        ok = n > 0;
        at += ok ? size_t(n) : 0;
    }
    return close(fd) == 0 && ok;
}

/* input through the command (argv[0] looked up on the path) in a child;
** its standard output into out. Both pipe ends are served by one poll
** loop, so neither side blocks the other. */
bool run_piped(char *const argv[], std::string_view input, std::string &out)
{
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0)
        return false;
    if (pipe2(from, O_CLOEXEC) != 0) {
        close(to[0]);
        close(to[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to[0]);
    close(from[1]);
    if (spawned != 0) {
        close(to[1]);
        close(from[0]);
        return false;
    }
    fcntl(to[1], F_SETFL, O_NONBLOCK);
    out.clear();
    size_t sent = 0;
    int in_fd = to[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool ok = true;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        pollfd fds[2] = {{from[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, in_fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (in_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
            if (n > 0)
                sent += size_t(n);
            if (n < 0 && errno != EAGAIN) {
                ok = false;
                sent = input.size();
            }
            if (sent == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(from[0], chunk.data(), chunk.size());
            if (n > 0)
                out.append(chunk.data(), size_t(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    close(from[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* input through "tool -c" (compress or uncompress). */
bool filter(const char *tool, std::string_view input, std::string &out)
{
    char c[] = "-c";
    char *argv[] = {const_cast<char *>(tool), c, nullptr};
    return run_piped(argv, input, out);
}

/* One entry of the model file's table: offsets relative to the banner. */
struct TocEntry {
    std::string name;
    uint32_t offset = 0, length = 0, data_length = 0, flags = 0;
};

/* Where the table says the sections are: the banner's place in the file
** (named by the last field of the first line, else found by its text) and
** the entries of every chained block. */
struct Toc {
    size_t banner = 0;
    size_t banner_end = 0; /* after the banner line */
    std::vector<TocEntry> entries;
};

std::string_view line_at(std::string_view file, size_t at)
{
    const size_t end = file.find('\n', at);
    return file.substr(at, end == std::string_view::npos ? std::string_view::npos : end + 1 - at);
}

bool is_banner_line(std::string_view line)
{
    return line.starts_with("#Vyr/") || line.starts_with("#QV/") || line.starts_with("#FELDOR");
}

size_t find_banner(std::string_view file)
{
    // The first line ends with the banner's offset in hex before the
    // continuation mark.
    std::string_view first = line_at(file, 0);
    size_t end = first.find_last_not_of(" \\\r\n");
    if (end != std::string_view::npos) {
        const size_t start = first.find_last_of(' ', end);
        const std::string field(first.substr(start + 1, end - start));
        char *stop = nullptr;
        const unsigned long long at = std::strtoull(field.c_str(), &stop, 16);
        if (stop && !*stop && at < file.size() && is_banner_line(line_at(file, at)))
            return size_t(at);
    }
    for (size_t at = 0; at < file.size();) {
        std::string_view line = line_at(file, at);
        if (is_banner_line(line))
            return at;
        at += line.size();
    }
    return std::string_view::npos;
}

bool hex_field(const char *&p, const char *end, uint32_t &out, int base)
{
    while (p < end && *p == ' ')
        ++p;
    if (p >= end || *p == '#')
        return false;
    char *stop = nullptr;
    const long long v = std::strtoll(p, &stop, base);
    if (stop == p)
        return false;
    out = uint32_t(v);
    p = stop;
    return true;
}

bool parse_toc(std::string_view file, Toc &toc)
{
    toc.banner = find_banner(file);
    if (toc.banner == std::string_view::npos)
        return false;
    toc.banner_end = toc.banner + line_at(file, toc.banner).size();
    size_t block = toc.banner_end;
    for (int depth = 0; depth < 64; depth++) {
        const std::string header(line_at(file, block));
        int format = 0, lines = 0, length = 0, magic = 0;
        if (std::sscanf(header.c_str(), "#VIZ_TOC %d %d %d %d", &format, &lines, &length, &magic) != 4 ||
            (format != 1 && format != 2) || length <= 0 || lines <= 0 ||
            block + header.size() + size_t(lines) * size_t(length) > file.size())
            return false;
        const char *p0 = file.data() + block + header.size();
        bool chained = false;
        for (int i = 0; i < lines; i++) {
            const char *p = p0 + size_t(i) * size_t(length), *end = p + length;
            chained = false;
            if (*p == '#')
                continue;
            const char *name_end = p;
            while (name_end < end && *name_end != ' ')
                ++name_end;
            TocEntry e;
            e.name.assign(p, name_end);
            p = name_end;
            uint32_t count = 0, version = 0;
            if (!hex_field(p, end, e.offset, 16) || !hex_field(p, end, e.length, 16))
                continue;
            if (format == 2)
                hex_field(p, end, e.data_length, 16) && hex_field(p, end, version, 10) &&
                    hex_field(p, end, e.flags, 16);
            else
                hex_field(p, end, count, 10) && hex_field(p, end, version, 10) && hex_field(p, end, e.flags, 10);
            toc.entries.push_back(e);
            chained = i == lines - 1;
        }
        if (!chained)
            return true;
        // A filled last line names the next block.
        block = toc.banner + toc.entries.back().offset;
        toc.entries.pop_back();
    }
    return false;
}

bool is_lzw(const TocEntry &e) { return (e.flags & 7) == 2; }

/* The section's body: after its "#name" line. */
std::string_view section_body(std::string_view file, const Toc &toc, const TocEntry &e)
{
    const size_t at = toc.banner + e.offset;
    if (at + e.length > file.size())
        return {};
    const size_t name_line = line_at(file, at).size();
    return name_line <= e.length ? file.substr(at + name_line, e.length - name_line) : std::string_view();
}

/* ---- extraction ---- */

const char *qname(xmlNodePtr n, std::string &room)
{
    if (!n->ns || !n->ns->prefix)
        return reinterpret_cast<const char *>(n->name);
    room.assign(reinterpret_cast<const char *>(n->ns->prefix));
    room += ':';
    room += reinterpret_cast<const char *>(n->name);
    return room.c_str();
}

const char *qname(xmlAttrPtr a, std::string &room)
{
    if (!a->ns || !a->ns->prefix)
        return reinterpret_cast<const char *>(a->name);
    room.assign(reinterpret_cast<const char *>(a->ns->prefix));
    room += ':';
    room += reinterpret_cast<const char *>(a->name);
    return room.c_str();
}

const xmlChar *x(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

void eol(xmlTextWriterPtr w) { xmlTextWriterWriteRaw(w, x("\r\n")); }

/* A start tag with at most one attribute and its line end (elements
** follow); the end tag and its line end; an element with no content. */
void start_line(xmlTextWriterPtr w, const char *name, const char *attribute = nullptr, const char *value = nullptr)
{
    xmlTextWriterStartElement(w, x(name));
    if (attribute)
        xmlTextWriterWriteAttribute(w, x(attribute), x(value));
    eol(w);
}

void end_line(xmlTextWriterPtr w)
{
    xmlTextWriterEndElement(w);
    eol(w);
}

void empty_element(xmlTextWriterPtr w, const char *name, const char *attribute = nullptr, const char *value = nullptr)
{
    xmlTextWriterStartElement(w, x(name));
    if (attribute)
        xmlTextWriterWriteAttribute(w, x(attribute), x(value));
    end_line(w);
}

void null_element(xmlTextWriterPtr w, const char *name) { empty_element(w, name, "xsi:null", "true"); }

void text_element(xmlTextWriterPtr w, const char *name, const char *text)
{
    xmlTextWriterWriteElement(w, x(name), x(text));
    eol(w);
}

bool has_element_child(xmlNodePtr n)
{
    for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return true;
    return false;
}

/* The fields the library holds as numbers, written as it writes them. */
enum class Number { None, Integer, Real };

Number number_kind(const xmlChar *name)
{
    static constexpr std::string_view integers[] = {"RevNum",       "DepType", "Flags",  "CompCount", "ValueType",
                                                    "VerifyStatus", "discr",   "Action", "Version",   "Time"};
    const std::string_view n(reinterpret_cast<const char *>(name));
    if (n == "Real")
        return Number::Real;
    for (std::string_view i : integers)
        if (n == i)
            return Number::Integer;
    return Number::None;
}

void write_number(xmlTextWriterPtr w, Number kind, const char *text)
{
    char *end = nullptr;
    if (kind == Number::Real) {
        const double v = std::strtod(text, &end);
        if (end != text && !*end) {
            xmlTextWriterWriteFormatString(w, "%.17g", v);
            return;
        }
    } else {
        const long long v = std::strtoll(text, &end, 10);
        if (end != text && !*end) {
            if (v >= INT32_MIN && v <= INT32_MAX)
                xmlTextWriterWriteFormatString(w, "%d", int(v));
            else
                xmlTextWriterWriteFormatString(w, "%lld", v);
            return;
        }
    }
    xmlTextWriterWriteString(w, x(text));
}

/* The element (under another name when as is given), its attributes, and
** either its text or its elements, one a line. */
void write_element(xmlTextWriterPtr w, xmlNodePtr n, const char *as = nullptr)
{
    std::string room;
    xmlTextWriterStartElement(w, x(as ? as : qname(n, room)));
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        const xmlChar *value = a->children && a->children->type == XML_TEXT_NODE ? a->children->content : x("");
        xmlTextWriterWriteAttribute(w, x(qname(a, room)), value);
    }
    if (has_element_child(n)) {
        eol(w);
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                write_element(w, c);
    } else if (const Number kind = number_kind(n->name);
               kind != Number::None && n->children && n->children->type == XML_TEXT_NODE && !n->children->next) {
        write_number(w, kind, reinterpret_cast<const char *>(n->children->content));
    } else {
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
                xmlTextWriterWriteString(w, c->content);
    }
    xmlTextWriterEndElement(w);
    eol(w);
}

xmlNodePtr child(xmlNodePtr n, const char *name)
{
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(c->name), name) == 0)
            return c;
    return nullptr;
}

std::string text_of(xmlNodePtr n)
{
    std::string s;
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_TEXT_NODE)
            s += reinterpret_cast<const char *>(c->content);
    return s;
}

std::string attribute(xmlNodePtr n, const char *name)
{
    for (xmlAttrPtr a = n ? n->properties : nullptr; a; a = a->next)
        if (std::strcmp(reinterpret_cast<const char *>(a->name), name) == 0 && a->children)
            return reinterpret_cast<const char *>(a->children->content);
    return "";
}

/* The one object under the stored document's body. */
xmlNodePtr body_object(xmlDocPtr doc)
{
    for (xmlNodePtr b = xmlDocGetRootElement(doc) ? xmlDocGetRootElement(doc)->children : nullptr; b; b = b->next)
        if (b->type == XML_ELEMENT_NODE)
            for (xmlNodePtr o = b->children; o; o = o->next)
                if (o->type == XML_ELEMENT_NODE)
                    return o;
    return nullptr;
}

/* A document of the extraction: the envelope of the stored ND, its body,
** a sequence of two and whatever items writes. */
template <class Items> bool write_document(const std::string &path, xmlNodePtr envelope, Items items)
{
    xmlBufferPtr buffer = xmlBufferCreateSize(1 << 20);
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
    xmlTextWriterWriteRaw(w, x("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    std::string room;
    xmlTextWriterStartElement(w, x(qname(envelope, room)));
    for (xmlNsPtr ns = envelope->nsDef; ns; ns = ns->next) {
        room = "xmlns:";
        room += reinterpret_cast<const char *>(ns->prefix);
        xmlTextWriterWriteAttribute(w, x(room.c_str()), ns->href);
    }
    eol(w);
    start_line(w, "SOAP-ENV:Body");
    xmlTextWriterStartElement(w, x("anyseq"));
    xmlTextWriterWriteAttribute(w, x("xsi:type"), x("anyseq"));
    xmlTextWriterWriteAttribute(w, x("SOAP-ENC:arrayType"), x("xsd:anyType[2]"));
    eol(w);
    items(w);
    end_line(w);
    end_line(w);
    end_line(w);
    xmlFreeTextWriter(w);
    const bool ok =
        write_whole(path, reinterpret_cast<const char *>(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)), 0);
    xmlBufferFree(buffer);
    return ok;
}

xmlDocPtr parse_stored(const std::string &decoded)
{
    // "%8X\n", then the document.
    if (decoded.size() < 9 || decoded[8] != '\n')
        return nullptr;
    const size_t length = std::strtoul(decoded.substr(0, 8).c_str(), nullptr, 16);
    if (length > decoded.size() - 9)
        return nullptr;
    return xmlReadMemory(decoded.data() + 9, int(length), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
}

/* The extraction without the library: the model's document and one per
** family-table instance, into folder. Files written, -1 on failure. */
int floor_extract(const std::string &model_file, const std::string &folder, uintmax_t *bytes = nullptr)
{
    std::string file;
    Toc toc;
    if (!read_whole(model_file, file) || !parse_toc(file, toc))
        return -1;
    xmlDocPtr model = nullptr, trail = nullptr;
    for (const TocEntry &e : toc.entries) {
        if (!is_lzw(e) || (e.name != "ND:1:Model_J03" && e.name != "ND:1:PDMTrail_L03"))
            continue;
        std::string decoded;
        if (!filter("uncompress", section_body(file, toc, e), decoded))
            return -1;
        (e.name == "ND:1:Model_J03" ? model : trail) = parse_stored(decoded);
    }
    xmlNodePtr j03 = model ? body_object(model) : nullptr;
    xmlNodePtr records = trail ? child(body_object(trail), "Records") : nullptr;
    xmlNodePtr descriptor = child(j03, "Descriptor");
    int files = -1;
    uintmax_t written = 0;
    if (j03 && records && descriptor) {
        xmlNodePtr envelope = xmlDocGetRootElement(model), trail_object = body_object(trail);
        const std::string name = text_of(child(descriptor, "Name")), type = text_of(child(descriptor, "Type"));
        const std::string dir = folder + "/";
        std::string path = dir + name + "." + type + ".xml";
        bool ok = write_document(path, envelope, [&](xmlTextWriterPtr w) {
            write_element(w, j03, "item");
            write_element(w, trail_object, "item");
        });
        std::error_code ignored;
        written += fs::file_size(path, ignored);
        files = ok ? 1 : -1;
        // An instance's model: its name under the generic's, no
        // dependencies, the generic's parameters, and the trail's records
        // of the system's own actions.
        std::vector<xmlNodePtr> own;
        for (xmlNodePtr r = records->children; r; r = r->next)
            if (r->type == XML_ELEMENT_NODE && attribute(r, "type") == "pdmtrail_vyre_l03-PDMTRecord_VyrE_L03")
                own.push_back(r);
        char count[40];
        std::snprintf(count, sizeof count, "xsd:anyType[%d]", int(own.size()));
        xmlNodePtr verified = child(j03, "Verified"), parameters = child(j03, "Parameters");
        xmlNodePtr children = child(child(child(j03, "FamTable"), "TopParent"), "Children");
        for (xmlNodePtr i = children ? children->children : nullptr; ok && i; i = i->next) {
            if (i->type != XML_ELEMENT_NODE)
                continue;
            std::string instance = text_of(child(i, "Name"));
            for (char &c : instance)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            path = dir + instance + "." + name + "." + type + ".xml";
            ok = write_document(path, envelope, [&](xmlTextWriterPtr w) {
                start_line(w, "item", "xsi:type", "ndmodel_j03-Model_J03");
                start_line(w, "Descriptor", "xsi:type", "ndmoddeps_j03-ModelDescriptor_J03");
                text_element(w, "Name", instance.c_str());
                text_element(w, "LibraryName", name.c_str());
                text_element(w, "Type", type.c_str());
                empty_element(w, "SubType");
                xmlTextWriterStartElement(w, x("RevNum"));
                xmlTextWriterWriteFormatString(w, "%d", -1);
                end_line(w);
                end_line(w);
                if (verified)
                    write_element(w, verified);
                null_element(w, "Properties");
                start_line(w, "Dependencies", "xsi:type", "ndmoddeps_j03-ModelDependencies_J03");
                empty_element(w, "Dependencies", "SOAP-ENC:arrayType", "xsd:anyType[0]");
                end_line(w);
                if (parameters)
                    write_element(w, parameters);
                null_element(w, "FamTable");
                end_line(w);
                start_line(w, "item", "xsi:type", "pdmtrail_l03-PDMTrail_L03");
                start_line(w, "Records", "SOAP-ENC:arrayType", count);
                for (xmlNodePtr r : own)
                    write_element(w, r, "item");
                end_line(w);
                null_element(w, "OwnerIdx");
                null_element(w, "LastSaveIdx");
                end_line(w);
            });
            written += fs::file_size(path, ignored);
            files = ok ? files + 1 : -1;
        }
    }
    xmlFreeDoc(model);
    xmlFreeDoc(trail);
    if (bytes)
        *bytes = written;
    return files;
}

/* ---- merge ---- */

using namespace XERCES_CPP_NAMESPACE;

/* Keeps what a merge takes into the new version's header: each
** parameter's name and simple value. */
class ParamHandler : public DefaultHandler {
public:
    std::vector<std::pair<std::string, std::string>> params;

    void startElement(const XMLCh *const, const XMLCh *const localname, const XMLCh *const, const Attributes &) override
    {
        const std::u16string_view n(reinterpret_cast<const char16_t *>(localname));
        capture_ = nullptr;
        if (n == u"VyrEName")
            capture_ = &name_;
        else if (n == u"Real" || n == u"String" || n == u"Integer" || n == u"Boolean")
            capture_ = &value_;
        if (capture_)
            capture_->clear();
    }
    void endElement(const XMLCh *const, const XMLCh *const, const XMLCh *const) override
    {
        if (capture_ == &name_) {
            params.emplace_back(name_, value_);
            value_.clear();
        }
        capture_ = nullptr;
    }
    void characters(const XMLCh *const chars, const XMLSize_t length) override
    {
        if (capture_)
            for (XMLSize_t i = 0; i < length; i++)
                *capture_ += char(chars[i] < 0x80 ? chars[i] : '?');
    }
    void fatalError(const SAXParseException &) override { failed = true; }
    bool failed = false;

private:
    std::string name_, value_, *capture_ = nullptr;
};

/* The settings the library's reader parses under. */
void set_up_parser(SAX2XMLReader *parser, SecurityManager &security, DefaultHandler *handler)
{
    parser->setFeature(XMLUni::fgSAX2CoreValidation, false);
    parser->setFeature(XMLUni::fgXercesSchema, false);
    parser->setFeature(XMLUni::fgXercesLoadSchema, false);
    parser->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    parser->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    security.setEntityExpansionLimit(100);
    parser->setProperty(XMLUni::fgXercesSecurityManager, &security);
    parser->setContentHandler(handler);
    parser->setErrorHandler(handler);
    parser->setEntityResolver(handler);
    parser->setLexicalHandler(handler);
}

/* The object of a section from an extracted document's item: its lines
** with LF ends, under its own element name, in the stored envelope. */
std::string stored_nd(std::string_view doc, size_t from, size_t to, const std::string &root)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const size_t envelope = doc.find("<SOAP-ENV:Envelope");
    const size_t envelope_end = doc.find('\n', envelope);
    body.append(doc.substr(envelope, envelope_end - 1 - envelope));
    body += "\n<SOAP-ENV:Body>\n<" + root + " xsi:type=\"" + root + "\">\n";
    const size_t first = doc.find('\n', from) + 1;
    for (size_t at = first; at < to;) {
        size_t end = doc.find('\n', at);
        body.append(doc.substr(at, end - 1 - at));
        body += '\n';
        at = end + 1;
    }
    body += "</" + root + ">\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
    char header[16];
    std::snprintf(header, sizeof header, "%8X\n", unsigned(body.size()));
    return header + body;
}

struct FloorMergeInput {
    std::string model_file, output, generic_xml;
    std::vector<std::string> xml_files;
};

/* The merge without the library: every document read and parsed, the model
** read, the new ND encoded and the new version written to output. */
bool floor_merge(const FloorMergeInput &in, SAX2XMLReader *parser, ParamHandler &handler, uintmax_t *bytes)
{
    std::vector<std::vector<std::pair<std::string, std::string>>> params;
    std::string doc, generic;
    for (const std::string &f : in.xml_files) {
        if (!read_whole(f, doc))
            return false;
        handler.params.clear();
        handler.failed = false;
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(doc.data()), doc.size(), f.c_str(), false);
        parser->parse(source);
        if (handler.failed)
            return false;
        params.push_back(std::move(handler.params));
        if (f == in.generic_xml)
            generic.swap(doc);
    }
    std::string file;
    Toc toc;
    if (!read_whole(in.model_file, file) || !parse_toc(file, toc) || generic.empty())
        return false;
    // The new model ND and trail, from the generic's document.
    const size_t trail_at = generic.find("<item xsi:type=\"pdmtrail_l03-PDMTrail_L03\">");
    const size_t model_at = generic.find("<item xsi:type=\"ndmodel_j03-Model_J03\">");
    const size_t seq_end = generic.rfind("</anyseq>");
    if (trail_at == std::string::npos || model_at == std::string::npos || seq_end == std::string::npos)
        return false;
    const size_t model_end = generic.rfind("</item>", trail_at), trail_end = generic.rfind("</item>", seq_end);
    std::string z_model, z_trail;
    if (!filter("compress", stored_nd(generic, model_at, model_end, "ndmodel_j03-Model_J03"), z_model) ||
        !filter("compress", stored_nd(generic, trail_at, trail_end, "pdmtrail_l03-PDMTrail_L03"), z_trail))
        return false;
    // The header: the model's own as it is, then each instance's
    // parameters as the header's lines hold them.
    std::string out;
    out.reserve(file.size() * 16);
    const size_t header_end = file.rfind("#END_OF_P_OBJECT", toc.banner);
    if (header_end == std::string::npos)
        return false;
    out.append(file, 0, header_end);
    for (size_t d = 1; d < params.size(); d++) {
        out += "3 52 [" + std::to_string(params[d].size()) + "]\n";
        for (const auto &[name, value] : params[d]) {
            out += "4 52 ->\n5 35 1\n5 36 0\n5 37 1\n5 38 0\n5 39 ";
            out += name;
            out += "\n5 40 \n6 41 50\n6 42 ";
            out += value;
            out += "\n5 43 -1\n5 44 -1\n";
        }
    }
    out += "#END_OF_P_OBJECT\n";
    const size_t banner = out.size();
    out.append(file, toc.banner, toc.banner_end - toc.banner);
    // The table, with the new sections' places.
    struct Section {
        std::string name;
        std::string_view bytes;
        uint32_t data_length, flags;
    };
    std::vector<Section> sections;
    for (const TocEntry &e : toc.entries) {
        if (e.name == "ND:1:Model_J03")
            sections.push_back({e.name, z_model, e.data_length, e.flags});
        else if (e.name == "ND:1:PDMTrail_L03")
            sections.push_back({e.name, z_trail, e.data_length, e.flags});
        else
            sections.push_back({e.name, section_body(file, toc, e), e.data_length, e.flags});
    }
    const int lines = 32;
    char line[128];
    int n = std::snprintf(line, sizeof line, "#VIZ_TOC 2 %d 81 17", lines);
    out.append(line, size_t(n)).append(size_t(80 - n), '#') += '\n';
    uint32_t offset = uint32_t(out.size() - banner + size_t(lines) * 81);
    for (const Section &s : sections) {
        const uint32_t length = uint32_t(s.name.size() + 2 + s.bytes.size());
        n = std::snprintf(line, sizeof line, "%s %x %x %x 1474 %x 11 0 0", s.name.c_str(), offset, length,
                          s.data_length, s.flags);
        out.append(line, size_t(n)).append(size_t(std::max(0, 80 - n)), '#') += '\n';
        offset += length;
    }
    for (size_t i = sections.size(); i < size_t(lines); i++)
        out.append(80, '#') += '\n';
    for (const Section &s : sections)
        (out += "#" + s.name + "\n").append(s.bytes);
    out += "#END_OF_VIZ\n";
    if (bytes)
        *bytes = out.size();
    return write_whole(in.output, out.data(), out.size(), true);
}

/* ================= set-up: the library may be used here ================= */

struct Size {
    int dependencies, parameters;
};

Size size_of_arg(int64_t arg)
{
    return arg == 30000 ? Size{30000, 3000} : arg == 100000 ? Size{100000, 10000} : Size{10000, 1000};
}

struct Model {
    std::string file, folder, lib_out, floor_out;
    std::vector<std::u16string> names, paths;
    std::vector<MergePair> pairs;
    FloorMergeInput merge_input;
    uintmax_t xml_bytes = 0, largest_doc = 0, decoded_model = 0, floor_merge_bytes = 0, lib_merge_bytes = 0;
    double extract_rss_mb = 0, merge_rss_mb = 0, base_rss_mb = 0;
    std::string error;
};

/* A child's peak resident size includes the hiwater of the process it
** was started from (Linux keeps it across exec), so the client is started
** from a relay: this program run afresh with "--peak-of", which starts
** argv and prints the child's peak in kB. */
constexpr char k_relay[] = "--peak-of";

int relay(char *const argv[])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return WEXITSTATUS(status);
}

/* The peak of the program run once through the relay, in MB; -1 when it failed. */
double peak_mb(const std::vector<std::string> &args)
{
    std::vector<char *> argv{const_cast<char *>("/proc/self/exe"), const_cast<char *>(k_relay)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string out;
    if (!run_piped(argv.data(), "", out) || out.empty())
        return -1;
    return double(std::strtol(out.c_str(), nullptr, 10)) / 1024.0;
}

/* The client's peak over one run; what the relay itself leaves in it is
** measured apart (peak_base_mb: the relay starting /bin/true). */
double client_peak_mb(std::vector<std::string> args)
{
    args.insert(args.begin(), VYREND_CLIENT);
    return peak_mb(args);
}

/* Every file of a equals the file of the same name in b, and b has no more. */
std::string compare_folders(const std::string &a, const std::string &b)
{
    std::map<std::string, fs::path> in_b;
    for (const auto &e : fs::directory_iterator(b))
        in_b[e.path().filename().string()] = e.path();
    size_t seen = 0;
    std::string x, y;
    for (const auto &e : fs::directory_iterator(a)) {
        const std::string name = e.path().filename().string();
        auto found = in_b.find(name);
        if (found == in_b.end())
            return "the floor wrote no " + name;
        if (!read_whole(e.path().string(), x) || !read_whole(found->second.string(), y))
            return "cannot read " + name;
        if (x != y) {
            size_t at = 0;
            while (at < x.size() && at < y.size() && x[at] == y[at])
                at++;
            return name + " differs from the floor's at byte " + std::to_string(at);
        }
        seen++;
    }
    return seen == in_b.size() ? "" : "the floor wrote files the library did not";
}

Model &model(int64_t arg)
{
    static std::map<int64_t, Model> models;
    if (auto found = models.find(arg); found != models.end())
        return found->second;
    Model &m = models[arg];
    benchheader::setup();
    XMLPlatformUtils::Initialize();
    // A filter child that ends early must fail the floor, not kill the run.
    signal(SIGPIPE, SIG_IGN);
    const Size size = size_of_arg(arg);
    const fs::path dir = scratch() / ("model-" + std::to_string(size.dependencies));
    m.folder = (dir / "in").string();
    m.lib_out = (dir / "lib").string();
    m.floor_out = (dir / "floor").string();
    for (const std::string &d : {m.folder, m.lib_out, m.floor_out})
        fs::create_directories(d);
    std::string first, error;
    if (!vyrsample_make(vyrsample_sized(size.dependencies, size.parameters, k_instances), m.folder, "", &first, &m.file,
                        &error)) {
        m.error = "the sample maker failed: " + error;
        return m;
    }
    fs::remove(fs::path(m.folder) / "bracket.prt.nd.xml");
    fs::remove(first);

    // One extraction by the library: the merge's input and the reference
    // the floor's files must equal.
    SAFEARRAY *names = nullptr, *paths = nullptr;
    if (VyreFileExtractND(wide(m.file).c_str(), wide(m.lib_out).c_str(), &names, &paths, false) != 0) {
        m.error = "the extraction failed";
        return m;
    }
    m.names = benchheader::take(names);
    m.paths = benchheader::take(paths);
    for (size_t i = 0; i < m.names.size(); i++) {
        m.pairs.push_back(MergePair{m.names[i].c_str(), m.paths[i].c_str()});
        m.merge_input.xml_files.push_back(narrow(m.paths[i].c_str()));
        std::error_code ignored;
        const uintmax_t n = fs::file_size(m.merge_input.xml_files.back(), ignored);
        m.xml_bytes += n;
        m.largest_doc = std::max(m.largest_doc, n);
        if (m.names[i].find(u'<') == std::u16string::npos)
            m.merge_input.generic_xml = m.merge_input.xml_files.back();
    }
    if (floor_extract(m.file, m.floor_out) != int(m.names.size())) {
        m.error = "the extract floor failed";
        return m;
    }
    m.error = compare_folders(m.lib_out, m.floor_out);
    if (!m.error.empty())
        return m;

    // What an extraction must hold at least: the model with its sections
    // decoded (and one document, counted apart).
    std::string bytes;
    Toc toc;
    read_whole(m.file, bytes);
    parse_toc(bytes, toc);
    m.decoded_model = bytes.size();
    for (const TocEntry &e : toc.entries)
        if (is_lzw(e))
            m.decoded_model += uintmax_t(e.data_length) - e.length;

    // Peak resident sizes, each of one run of the client alone.
    const std::string rss_out = (dir / "rss").string();
    fs::create_directories(rss_out);
    m.base_rss_mb = peak_mb({"/bin/true"});
    m.extract_rss_mb = client_peak_mb({"extract", m.file, rss_out});
    fs::remove_all(rss_out);
    std::vector<std::string> merge_args{"merge", m.file};
    for (size_t i = 0; i < m.names.size(); i++)
        merge_args.push_back(narrow(m.names[i].c_str()) + "=" + narrow(m.paths[i].c_str()));
    const std::set<fs::path> before(fs::directory_iterator(m.folder), fs::directory_iterator());
    m.merge_rss_mb = client_peak_mb(merge_args);
    for (const auto &e : fs::directory_iterator(m.folder))
        if (!before.count(e.path())) {
            m.lib_merge_bytes = fs::file_size(e.path());
            fs::remove(e.path());
        }
    if (m.extract_rss_mb < 0 || m.merge_rss_mb < 0)
        m.error = "the client failed";
    m.merge_input.model_file = m.file;
    m.merge_input.output = (dir / "floor-merged").string();
    return m;
}

using benchheader::ready;

void counters(benchmark::State &state, uintmax_t written, size_t files)
{
    state.counters["bytes_written"] = double(written);
    state.counters["files"] = double(files);
    state.SetBytesProcessed(int64_t(state.iterations() * written));
}

void remove_new_versions(const Model &m)
{
    for (const auto &e : fs::directory_iterator(m.folder))
        if (e.path().string() != m.file)
            fs::remove(e.path());
}

/* ---- the benchmarks ---- */

void Extract(benchmark::State &state)
{
    const Model &m = model(state.range(0));
    if (!ready(state, m))
        return;
    const std::u16string path = wide(m.file), out = wide(m.lib_out);
    SAFEARRAY *names = nullptr, *paths = nullptr;
    for (auto _ : state) {
        const int code = VyreFileExtractND(path.c_str(), out.c_str(), &names, &paths, false);
        state.PauseTiming();
        SafeArrayDestroy(names);
        SafeArrayDestroy(paths);
        names = paths = nullptr;
        if (code != 0) {
            state.SkipWithError("the extraction failed");
            break;
        }
        state.ResumeTiming();
    }
    counters(state, m.xml_bytes, m.names.size());
    state.counters["peak_rss_mb"] = m.extract_rss_mb;
    state.counters["peak_base_mb"] = m.base_rss_mb;
    state.counters["decoded_model_mb"] = double(m.decoded_model) / 1048576.0;
    state.counters["largest_doc_mb"] = double(m.largest_doc) / 1048576.0;
}

void ExtractFloor(benchmark::State &state)
{
    const Model &m = model(state.range(0));
    if (!ready(state, m))
        return;
    uintmax_t written = 0;
    int files = 0;
    for (auto _ : state) {
        files = floor_extract(m.file, m.floor_out, &written);
        if (files < 0) {
            state.SkipWithError("the extract floor failed");
            break;
        }
    }
    counters(state, written, size_t(std::max(files, 0)));
}

void Merge(benchmark::State &state)
{
    const Model &m = model(state.range(0));
    if (!ready(state, m))
        return;
    const std::u16string path = wide(m.file);
    BSTR merged = nullptr;
    for (auto _ : state) {
        const int code = VyreFileMergeND(path.c_str(), &merged, m.pairs.data(), int(m.pairs.size()), false);
        state.PauseTiming();
        SysFreeString(merged);
        merged = nullptr;
        remove_new_versions(m);
        if (code != 0) {
            state.SkipWithError("the merge failed");
            break;
        }
        state.ResumeTiming();
    }
    counters(state, m.lib_merge_bytes, 1);
    state.counters["peak_rss_mb"] = m.merge_rss_mb;
    state.counters["peak_base_mb"] = m.base_rss_mb;
    state.counters["xml_input_mb"] = double(m.xml_bytes) / 1048576.0;
}

void MergeFloor(benchmark::State &state)
{
    const Model &m = model(state.range(0));
    if (!ready(state, m))
        return;
    SAX2XMLReader *parser = XMLReaderFactory::createXMLReader();
    SecurityManager security;
    ParamHandler handler;
    set_up_parser(parser, security, &handler);
    uintmax_t written = 0;
    for (auto _ : state) {
        const bool ok = floor_merge(m.merge_input, parser, handler, &written);
        state.PauseTiming();
        std::remove(m.merge_input.output.c_str());
        if (!ok) {
            state.SkipWithError("the merge floor failed");
            break;
        }
        state.ResumeTiming();
    }
    delete parser;
    counters(state, written, 1);
    state.counters["xml_input_mb"] = double(m.xml_bytes) / 1048576.0;
}

/* Sizes by their dependency count; real time, so the children count. */
void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(Extract)->Apply(sizes);
BENCHMARK(ExtractFloor)->Apply(sizes);
BENCHMARK(Merge)->Apply(sizes);
BENCHMARK(MergeFloor)->Apply(sizes);

} // namespace ndfloors_bench

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], ndfloors_bench::k_relay) == 0)
        return ndfloors_bench::relay(argv + 2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
