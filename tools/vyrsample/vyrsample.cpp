/*
** The sample maker: the header written by the store's writer, the next
** version by the library's merge.
*/
#include "tools/vyrsample/vyrsample.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetastore.h"
#include "modeldata/pmetawrite.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "modelfile/vizfile.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "nd/engine/vyrend.h"
#include "platform/platoleaut.h"

namespace {

/* Strict UTF-8 to UTF-16; false on a malformed sequence. */
bool wide(const std::string &s, std::u16string *out)
{
    // On false, out holds the characters converted before the bad sequence, so callers use it only
    // after true.
    out->clear();
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        // The lead byte gives the sequence length. A stray continuation byte (0x80 to 0xBF) or a
        // byte from 0xF8 up gives 0 and is rejected.
        const int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // The length is checked before the tail is read, so a sequence cut off at the end of the
        // string fails here.
        if (n == 0 || i + n > s.size())
            return false;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For E2 82 AC this starts with 2, and the loop below makes it 0x20AC.
        uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; k++) {
            const unsigned char t = (unsigned char)s[i + k];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // The smallest code point that needs each length, indexed by n. It catches overlong forms:
        // C0 80 decodes to 0, which is below 0x80, and is refused.
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Code points beyond 16 bits become a surrogate pair. 0x1F600 less 0x10000 is 0xF600,
        // which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out += char16_t(0xD800 + (cp >> 10));
            *out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *out += char16_t(cp);
        }
        i += n;
    }
    return true;
}

// The counterpart of wide for text coming back from the library. The length is passed in, so the
// text may hold zero characters and needs no terminator.
std::string narrow(const char16_t *s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        uint32_t cp = s[i];
        // The bound on i + 1 comes before the look at the next unit. The increment inside the
        // expression consumes the low surrogate, so D83D DE00 becomes one code point, 0x1F600, and
        // four bytes.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The result is false in both cases, so a bool function can report and leave in one statement. A
// null error drops the text.
bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

bool exists(const std::string &path)
{
    struct stat st;
    // A file, a folder or anything else of that name counts. False also covers a path that cannot
    // be looked up, such as one in a missing folder.
    return stat(path.c_str(), &st) == 0;
}

/* The part's name as its descriptor has it: the file name less extension. */
std::string stem(const std::string &file)
{
    // Only the last extension goes: "bracket.prt" gives "bracket", "a.b.prt" gives "a.b". A
    // leading dot is not taken as an extension, so the result is empty only for an empty name.
    const size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The entry is appended, so the audit list keeps the order of the calls.
void add_audit(P_object *p, const VyrSampleAudit &a, const std::u16string &user)
{
    pobj_usr_rev r{};
    // A longer user name is cut, not refused. One place stays free, and since r starts zeroed, the
    // copied name is terminated.
    const size_t n = std::min(user.size(), size_t(POBJ_NAME_SIZE - 1));
    memcpy(r.name, user.data(), n * sizeof(char16_t));
    r.action = a.action;
    // Seconds first, years since 1900, months from 0; the last field is the
    // zone flag (0: universal time).
    r.mod_time = {a.second, a.minute, a.hour, a.day, a.month - 1, a.year - 1900, 0};
    xar_alloc_or_append(&p->usr_rev, 1, sizeof(pobj_usr_rev), 5, &r);
}

/* The header of the model; false with the offending name. */
bool fill_header(const VyrSampleModel &model, P_object *p, std::string *error)
{
    // One type serves for the whole dependency list, so each dependency is recorded as a part.
    const int part = obj_type_from_ext("PRT");
    std::u16string w;
    for (const std::string &dep : model.dependencies) {
        if (!wide(dep, &w) || w.empty() || w.size() >= POBJ_NAME_SIZE)
            return fail(error, "bad dependency name \"" + dep + "\"");
        // A plain part reference, as the modeler's assembly records it.
        p_obj_import_dependency(p, w.c_str(), part, nullptr, -1, 32);
    }
    // Only an empty or malformed name is caught here. Other refusals, length included, are left to
    // the store and show as a zero result below.
    for (const VyrSampleParam &q : model.parameters) {
        if (!wide(q.name, &w) || w.empty())
            return fail(error, "bad parameter name \"" + q.name + "\"");
        int added = 0;
        // Any kind other than 's' is stored as a double from q.d. The ND XML splits the kinds the
        // same way, so header and XML agree.
        if (q.kind == 's') {
            std::u16string value;
            if (!wide(q.s, &value))
                return fail(error, "bad value of parameter \"" + q.name + "\"");
            added = p_obj_add_parameter(p, w.c_str(), -1, POBJ_VALUE_STRING, value.c_str());
        } else {
            added = p_obj_add_parameter(p, w.c_str(), -1, POBJ_VALUE_DOUBLE, &q.d);
        }
        if (!added)
            return fail(error, "parameter \"" + q.name + "\" refused");
    }
    for (const std::string &inst : model.instances)
        if (!wide(inst, &w) || w.empty() || w.size() >= POBJ_NAME_SIZE ||
            !p_obj_add_instance_by_name(p, w.c_str(), nullptr))
            return fail(error, "instance \"" + inst + "\" refused");
    // An empty user name passes, and a long one is shortened by add_audit, unlike dependency and
    // instance names, which must fit.
    for (const VyrSampleAudit &a : model.audit) {
        if (!wide(a.user, &w))
            return fail(error, "bad user name \"" + a.user + "\"");
        add_audit(p, a, w);
    }
    pobj_put_length_to_SI(p, model.length_factor);
    return true;
}

// Escapes what element text needs. Quotes stay as they are, so the result does not suit attribute
// values. UTF-8 bytes pass through unchanged.
std::string xml_text(const std::string &s)
{
    std::string out;
    for (char c : s)
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    return out;
}

std::string real_text(double d)
{
    char buf[40];
    // Seventeen significant digits bring the same double back when read: 4.0 is written as "4",
    // 0.1 as "0.10000000000000001". The longest result, about 24 characters, fits the buffer.
    snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Writes one family-table node under the given tag, for the top parent and its children alike. The
// name is escaped here, but children must be finished XML, as it goes in untouched.
void famtable_instance(std::ostringstream &x, const char *tag, const std::string &name, const std::string &children)
{
    x << "<" << tag << " xsi:type=\"nd_famtable_j03-Instance_J03\">\n<Name>" << xml_text(name)
      << "</Name>\n<AsStoredName xsi:null=\"true\"/>\n<IsLocked>false</IsLocked>\n"
         "<IsExtLocked>false</IsExtLocked>\n<VerifyStatus>0</VerifyStatus>\n<CellValues xsi:null=\"true\"/>\n"
         "<CellComments xsi:null=\"true\"/>\n<Items xsi:null=\"true\"/>\n"
      << children << "</" << tag << ">\n";
}

} // namespace

VyrSampleModel vyrsample_bracket()
{
    VyrSampleModel m;
    m.file = "bracket.prt";
    m.dependencies = {"bolt", "nut"};
    // The common name has to stay the first parameter, because vyrsample_sized keeps entry 0 and
    // drops the rest.
    m.parameters = {{"QVL_COMMON_NAME", 's', 0, "Bracket"},
                    {"MATERIAL", 's', 0, "steel"},
                    {"THICKNESS", 'd', 4.0, ""},
                    {"DESCRIPTION", 's', 0, "Wall bracket"}};
    m.instances = {"BRACKET_S", "BRACKET_L"};
    // The fields run action, user, year, month, day, hour, minute, second. Months count from 1
    // here; add_audit shifts them for the store.
    m.audit = {{1000, "ada", 2024, 3, 14, 9, 30, 0},
               {1003, "grace", 2025, 6, 2, 16, 5, 30},
               {1000, "ada", 2026, 1, 20, 11, 45, 10}};
    m.length_factor = 0.001;
    return m;
}

// The parameter count includes the common name, so 1 yields just that one, and 0 does too. The
// file name, audit entries and length factor stay those of the bracket.
VyrSampleModel vyrsample_sized(int dependencies, int parameters, int instances)
{
    VyrSampleModel m = vyrsample_bracket();
    m.dependencies.clear();
    m.parameters.resize(1); // the common name stays first
    m.instances.clear();
    char name[32];
    for (int i = 0; i < dependencies; i++) {
        // Five digits is a minimum width, so names stay distinct beyond it: the first is
        // part00001, the 100000th part100000.
        snprintf(name, sizeof name, "part%05d", i + 1);
        m.dependencies.push_back(name);
    }
    // Starts at 1 because entry 0 is the common name. With 4 parameters it adds P0001 as 0.5,
    // P0002 as "value P0002" and P0003 as 1.5.
    for (int i = 1; i < parameters; i++) {
        snprintf(name, sizeof name, "P%04d", i);
        if (i % 2)
            m.parameters.push_back({name, 'd', 0.5 * i, ""});
        else
            m.parameters.push_back({name, 's', 0, std::string("value ") + name});
    }
    for (int i = 0; i < instances; i++) {
        snprintf(name, sizeof name, "BRACKET_%04d", i + 1);
        m.instances.push_back(name);
    }
    return m;
}

// Builds the whole document in memory. Audit entries and the length factor are not put in it; they
// reach the file only through the header.
std::string vyrsample_model_nd_xml(const VyrSampleModel &model)
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:jix=\"http://www.vyrend.org/encodings/2003/jix/\">\n"
         "<SOAP-ENV:Body>\n<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[1]\">\n"
         "<item xsi:type=\"ndmodel_j03-Model_J03\">\n"
         "<Descriptor xsi:type=\"ndmoddeps_j03-ModelDescriptor_J03\">\n<Name>"
      << xml_text(stem(model.file))
      << "</Name>\n<LibraryName xsi:null=\"true\"/>\n<Type>part</Type>\n<SubType xsi:null=\"true\"/>\n"
         "<RevNum>1</RevNum>\n</Descriptor>\n<Verified>true</Verified>\n<Properties xsi:null=\"true\"/>\n"
         "<Dependencies xsi:type=\"ndmoddeps_j03-ModelDependencies_J03\">\n"
         "<Dependencies SOAP-ENC:arrayType=\"xsd:anyType["
      << model.dependencies.size() << "]\">\n";
    // Each item names a part with DepType 32, the same number fill_header gives the store. The
    // array size written above comes from this same list, so one item per entry must follow.
    for (const std::string &dep : model.dependencies)
        x << "<item xsi:type=\"ndmoddeps_j03-Dependency_J03\">\n"
             "<ToModelDescriptor xsi:type=\"ndmoddeps_j03-ModelDescriptor_J03\">\n<Name>"
          << xml_text(dep)
          << "</Name>\n<LibraryName xsi:null=\"true\"/>\n<Type>part</Type>\n<SubType xsi:null=\"true\"/>\n"
             "<RevNum>1</RevNum>\n</ToModelDescriptor>\n<ToModelNameAsStored xsi:null=\"true\"/>\n"
             "<ToLibraryNameAsStored xsi:null=\"true\"/>\n<DepType>32</DepType>\n<Reason xsi:null=\"true\"/>\n"
             "<Flags>0</Flags>\n<CompCount>1</CompCount>\n<Component xsi:null=\"true\"/>\n"
             "<IndirectMember xsi:null=\"true\"/>\n<Parameters xsi:null=\"true\"/>\n</item>\n";
    x << "</Dependencies>\n</Dependencies>\n<Parameters xsi:type=\"nd_parameter_j03-ParamSet_J03\">\n"
         "<Parameters SOAP-ENC:arrayType=\"xsd:anyType["
      << model.parameters.size() << "]\">\n";
    for (const VyrSampleParam &q : model.parameters) {
        // The choice sets three things that must agree: the discriminator, the value element and
        // the ValueType in the definition. Text gives 4 with String, a number 3 with Real.
        const bool text = q.kind == 's';
        x << "<item xsi:type=\"nd_parameter_j03-Parameter_J03\">\n<Value xsi:type=\"nd_value_j03-Value_J03\">\n"
             "<Value xsi:type=\"nd_value_j03-SimpleValue_J03\">\n<discr>"
          << (text ? 4 : 3) << "</discr>\n"
          << (text ? "<String>" + xml_text(q.s) + "</String>" : "<Real>" + real_text(q.d) + "</Real>")
          << "\n</Value>\n<DoubleEpsilon xsi:null=\"true\"/>\n</Value>\n"
             "<Definition xsi:type=\"nd_parameter_j03-ParameterDef_J03\">\n<VyrEName>"
          << xml_text(q.name) << "</VyrEName>\n<DBName xsi:null=\"true\"/>\n<ValueType>" << (text ? 4 : 3)
          << "</ValueType>\n<Default xsi:null=\"true\"/>\n<Restriction xsi:null=\"true\"/>\n"
             "<AccessTbl xsi:null=\"true\"/>\n<DefinitOwner xsi:null=\"true\"/>\n"
             "<IsSystemParameter>false</IsSystemParameter>\n</Definition>\n</item>\n";
    }
    x << "</Parameters>\n</Parameters>\n";
    if (model.instances.empty()) {
        x << "<FamTable xsi:null=\"true\"/>\n";
    } else {
        // The children are built in a stream of their own, since famtable_instance takes them as a
        // finished string to place inside the parent.
        std::ostringstream children;
        children << "<Children SOAP-ENC:arrayType=\"xsd:anyType[" << model.instances.size() << "]\">\n";
        for (const std::string &inst : model.instances)
            famtable_instance(children, "item", inst, "<Children xsi:null=\"true\"/>\n");
        children << "</Children>\n";
        std::string top = stem(model.file);
        // The top parent carries the model name in capitals, so "bracket.prt" gives BRACKET. The
        // cast matters: toupper is undefined for negative values, which UTF-8 bytes can be where
        // char is signed.
        for (char &c : top)
            c = char(toupper((unsigned char)c));
        x << "<FamTable xsi:type=\"nd_famtable_j03-FamilyTable_J03\">\n";
        famtable_instance(x, "TopParent", top, children.str());
        x << "</FamTable>\n";
    }
    x << "</item>\n</anyseq>\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
    return x.str();
}

bool vyrsample_write_model(const VyrSampleModel &model, const std::string &folder, std::string *path,
                           std::string *error)
{
    // An empty folder adds no slash, so the path stays relative to the current directory. "out"
    // and "out/" both give "out/bracket.prt".
    const std::string base = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + model.file;
    // A slash in the file name would lead out of the given folder, so it is refused before
    // anything is touched.
    if (model.file.empty() || model.file.find('/') != std::string::npos)
        return fail(error, "bad model file name \"" + model.file + "\"");
    // An existing version 1 is not overwritten. The clean-up after a failed write, further down,
    // relies on this: the file it removes is not one that was there before.
    if (exists(base + ".1"))
        return fail(error, base + ".1: already there");
    std::u16string name;
    // The limit counts UTF-16 units and leaves room for the terminator.
    if (!wide(base, &name) || name.size() >= VIZ_WNAME_SIZE)
        return fail(error, base + ": path not usable");
    // Pads the name with zeros to the full buffer size, because the open call below gets a
    // writable pointer to it.
    name.resize(VIZ_WNAME_SIZE);
    pmeta_bind_host_hooks();
    pmeta_model *record = pmeta_model_alloc(0);
    if (!record)
        return fail(error, "out of memory");
    // From here the record belongs to this function, so each way out has to release it.
    if (!fill_header(model, record->p_obj, error)) {
        pmeta_model_release(&record);
        return false;
    }
    // The returned value is put back right after the open call, so the setting made here covers
    // that call alone.
    const int stored = pmeta_set_store_p_obj(1);
    VIZ_FILE *f = viz_open_output_with_meta(name.data(), 1, 1474, record->p_obj, record, nullptr, 0);
    pmeta_set_store_p_obj(stored);
    // Released whether or not the open succeeded. Nothing below uses the record or its header.
    pmeta_model_release(&record);
    if (!f)
        return fail(error, base + ".1: cannot be written");
    // The model's body, so that the file has a table of contents as
    // modeler output does.
    const std::string body = "solid " + stem(model.file);
    // The result is kept rather than acted on at once, because the output must be closed even when
    // the body fails.
    const bool body_ok =
        viz_write_binary_tag_low(f, u"BODY", body.data(), int(body.size()), VIZ_PORTION_WRITING, 2) == 0;
    // The close stands first in the condition so that it runs in both cases. After a failure the
    // partial file is removed, which lets a later call pass the version check.
    if (viz_close_output(f) != 0 || !body_ok) {
        remove((base + ".1").c_str());
        return fail(error, base + ".1: write failed");
    }
    // The version number is added by the writer, not by this function, so the expected name is
    // confirmed on disk before it is reported.
    if (!exists(base + ".1"))
        return fail(error, base + ".1: not written");
    if (path)
        *path = base + ".1";
    return true;
}

int vyrsample_merge(const std::string &model_path, const std::string &model_name, const std::string &xml_file,
                    std::string *merged, std::string *error)
{
    std::u16string path, name, xml;
    // A name that cannot be converted returns 1 without calling the library. Otherwise the code
    // returned is the library's own.
    if (!wide(model_path, &path) || !wide(model_name, &name) || !wide(xml_file, &xml)) {
        fail(error, "a name is not UTF-8");
        return 1;
    }
    // The pair only points into name and xml, so both strings must stay alive and unchanged until
    // the merge returns.
    const MergePair pair{name.c_str(), xml.c_str()};
    BSTR out = nullptr;
    const int code = VyreFileMergeND(path.c_str(), &out, &pair, 1, false);
    // The text is copied out before the BSTR is freed. SysStringLen counts UTF-16 units, as narrow
    // expects, and a null result becomes an empty string.
    const std::string made = out ? narrow(out, SysStringLen(out)) : std::string();
    // Done before the code is checked, so the failure path frees the string too. SysFreeString
    // accepts null.
    SysFreeString(out);
    if (code != 0) {
        fail(error, model_path + ": merge of " + xml_file + " failed with " + std::to_string(code));
        return code;
    }
    if (merged) {
        // The library names the new version; it lies beside the input.
        const size_t slash = model_path.rfind('/');
        *merged = made.find('/') == std::string::npos && slash != std::string::npos
                      ? model_path.substr(0, slash + 1) + made
                      : made;
    }
    return 0;
}

bool vyrsample_make(const VyrSampleModel &model, const std::string &folder, const std::string &xml_file,
                    std::string *first, std::string *second, std::string *error)
{
    std::string one;
    // If a later step fails, version 1 stays on disk, and another run into the same folder is
    // refused until it is removed.
    if (!vyrsample_write_model(model, folder, &one, error))
        return false;
    std::string xml = xml_file;
    if (xml.empty()) {
        // Drops the two characters ".1", so "out/bracket.prt.1" gives "out/bracket.prt.nd.xml". An
        // earlier file of that name is replaced.
        xml = one.substr(0, one.size() - 2) + ".nd.xml";
        std::ofstream out(xml, std::ios::binary | std::ios::trunc);
        out << vyrsample_model_nd_xml(model);
        // Closed before the check, so that an error in the final flush is seen and the merge reads
        // a complete file.
        out.close();
        if (!out)
            return fail(error, xml + ": cannot be written");
    }
    std::string two;
    if (vyrsample_merge(one, model.file, xml, &two, error) != 0)
        return false;
    // Both paths are set only once both steps have succeeded. Either pointer may be null.
    if (first)
        *first = one;
    if (second)
        *second = two;
    return true;
}
