/*
** The adapters keep their objects in the object model's dictionaries, so an
** object the engine hands over stays alive until the exported call ends.
** The writer and reader go through a pooled serializer, given back on
** every path; the pool's reader refuses DOCTYPE declarations and resolves
** no entity, so a client's file cannot reach outside itself.
**
** Merge input is checked before anything is written: every pair must read
** and hold model ND of one kind (J03, or J01 only), or the merge reports 2
** and the model file is left alone. J01-only input goes to the driver as
** the J01 instantiator alone, so the pairing happens at J01 and the J01
** importer takes it; beside a J03 chain it would never be asked for.
*/
#include "nd/engine/vyreadapt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/engine/nddebuglog.h"
#include "nd/engine/vyredriver.h"
#include "nd/engine/vyrelock.h"
#include "nd/gen/nd_sysparam_j03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndpobject_j01.h"
#include "nd/gen/pdmtrail_l03.h"
#include "platform/platoleaut.h"

namespace {

template <class T> T *as(xobject *o) { return o ? static_cast<T *>(o->xcast(T::rtti())) : nullptr; }

xstring lower_key(const char *name) { return xstring(name ? name : "").ToLower(); }

/* A pooled serializer for one document, given back on every path. */
class PooledSerializer {
public:
    PooledSerializer() : m_s(jixXMLSerializer::acquire())
    {
        if (m_s)
            m_s->setOptions(jixXMLSerializer::getDefaultOptions());
    }
    ~PooledSerializer()
    {
        if (m_s)
            m_s->release();
    }
    PooledSerializer(const PooledSerializer &) = delete;
    PooledSerializer &operator=(const PooledSerializer &) = delete;
    jixXMLSerializer *operator->() const { return m_s; }
    explicit operator bool() const { return m_s != nullptr; }

private:
    jixXMLSerializer *m_s;
};

/* The object model's error as a log line of the caller. */
void log_model_error(xthrowable *e, const char *with_message, const char *plain, const char *other)
{
    if (jixXSerialization *s = as<jixXSerialization>(e)) {
        xstring text = s->getDescription();
        log_line(with_message, xstrview(text));
    } else if (jixXException *x = as<jixXException>(e)) {
        xstring text = x->getDescription();
        log_line(plain, xstrview(text));
    } else {
        log_line(other);
    }
}

/* Merge input is read from regular files only: a FIFO would block the open
** with the export lock held, a device would never end. Checked on the name
** before the open and on the descriptor after it. */
bool regular_name(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
bool regular_descriptor(int fd)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

xobject *vyre_object_of(const xany &value)
{
    if (value.kind() != xany::Object)
        return nullptr;
    xobject *o = value.toObject();
    return o == XOBJECT_UNDEFINED ? nullptr : o;
}

/* ---- BSTRs and arrays the caller receives ---- */

BSTR bstr_of(const char *narrow)
{
    xstring text(narrow);
    return SysAllocString(reinterpret_cast<const OLECHAR *>(xstrwview(text)));
}

BSTR bstr_of(const xstring &text)
{
    if (text.IsNull())
        return nullptr;
    BSTR s = SysAllocString(reinterpret_cast<const OLECHAR *>(xstrwview(text)));
    if (!s)
        throw std::bad_alloc();
    return s;
}

BstrArray::BstrArray(ULONG count) : m_array(SafeArrayCreateVector(VT_BSTR, 0, count)) {}

BstrArray::~BstrArray()
{
    if (m_array)
        SafeArrayDestroy(m_array);
}

bool BstrArray::put(LONG index, const char *narrow)
{
    BSTR s = bstr_of(narrow);
    const bool ok = s && SafeArrayPutElement(m_array, &index, s) == S_OK;
    SysFreeString(s);
    return ok;
}

void BstrArray::put(LONG index, const xstring &text)
{
    BSTR s = bstr_of(text);
    const HRESULT hr = SafeArrayPutElement(m_array, &index, s);
    SysFreeString(s);
    if (hr == E_OUTOFMEMORY)
        throw std::bad_alloc();
}

void BstrArray::hand_to(SAFEARRAY **out)
{
    if (out && m_array) {
        *out = m_array;
        m_array = nullptr;
    }
}

/* ---- the propagator ---- */

KvbNdMergePropagator::KvbNdMergePropagator(xrtti *type) : typeName(type ? type->nameText() : "") {}

KvbNdMergePropagator::~KvbNdMergePropagator() = default;

const char *KvbNdMergePropagator::type_name() { return typeName; }

bool KvbNdMergePropagator::call(xobject *object, const char *target_name)
{
    try {
        log_line("KvbNdMergePropagator::call is called for %s", nd_shown(target_name));
        if (!m_collected)
            m_collected = xanydictionary_new();
        if (!object) {
            log_line("Data is NULL in KvbNdMergePropagator::call");
            return false;
        }
        log_line("KvbNdMergePropagator::call sets ND for %s Type %s IsNull? %s", nd_shown(target_name),
                 static_cast<const char *>(typeName), "F");
        const xstring key = lower_key(target_name);
        m_collected->set(key, xany(object));
        dump_object(target_name ? target_name : "", object);
    } catch (xthrowable *e) {
        xrcrelease(e);
        log_line("Exception in KvbNdMergePropagator::call");
    } catch (...) {
        log_line("Exception in KvbNdMergePropagator::call");
    }
    return false;
}

/* ---- the instantiator ---- */

KvbNdMergeInstantiator::KvbNdMergeInstantiator(xrtti *type)
    : typeName(type ? type->nameText() : ""), m_supplied(xanydictionary_new())
{
}

KvbNdMergeInstantiator::~KvbNdMergeInstantiator() = default;

const char *KvbNdMergeInstantiator::type_name() { return typeName; }

xobject *KvbNdMergeInstantiator::call(const char *target_name)
{
    xany value;
    if (!m_supplied->lookup(lower_key(target_name), &value)) {
        log_line("KvbNdMergeInstantiator::call can't find ND %s for %s", static_cast<const char *>(typeName),
                 nd_shown(target_name));
        return nullptr;
    }
    xobject *o = vyre_object_of(value);
    log_line("KvbNdMergeInstantiator::call finds ND for %s Type %s IsNull? %s", nd_shown(target_name),
             static_cast<const char *>(typeName), o ? "F" : "T");
    dump_object(target_name ? target_name : "", o);
    // The dictionary keeps the object alive until the adapter goes.
    return o;
}

void KvbNdMergeInstantiator::setNd(const char *model_name, xobject *object)
{
    m_supplied->set(lower_key(model_name), xany(object));
    log_line("KvbNdMergeInstantiator::setNd for [%s] Type: %s", nd_shown(model_name),
             static_cast<const char *>(typeName));
}

int32_t KvbNdMergeInstantiator::count() const { return int32_t(m_supplied->count); }

bool KvbNdMergeInstantiator::holds(const char *target_name) const
{
    xany value;
    return m_supplied->lookup(lower_key(target_name), &value) && vyre_object_of(value) != nullptr;
}

/* ---- ND XML files ---- */

namespace {

/* ND documents run to megabytes: their bytes reach the file 64 KiB at a
** time rather than in the stream's usual 4 KiB blocks. */
class NdXmlFileStream : public qmoFileStream {
public:
    qmoFileBuf *CreateFileBuf() override { return new (std::nothrow) qmoFileBuf(1 << 16); }
};

} // namespace

int serialize_idl_to_xml(const char *path, const xany &value)
{
    log_line(" serialize_idl_to_xml: %s", nd_shown(path));
    NdXmlFileStream stream;
    if (!path || !stream.OpenForWrite(path))
        return 1;
    int result = 1;
    try {
        PooledSerializer serializer;
        if (serializer) {
            serializer->serialize(stream, value);
            result = 0;
        }
    } catch (xthrowable *e) {
        log_model_error(e, "serialize_idl_to_xml: Serialization failed with message: %s",
                        "serialize_idl_to_xml: Serialization failed: %s", "Exception in serialize_idl_to_xml");
        xrcrelease(e);
    } catch (...) {
        log_line("Exception in serialize_idl_to_xml");
    }
    // A file that does not reach the disk whole is not written: what the
    // failed write left (a regular file only, never a device) goes.
    if (!stream.Close())
        result = 1;
    struct stat left;
    if (result != 0 && lstat(path, &left) == 0 && S_ISREG(left.st_mode))
        unlink(path);
    return result;
}

xany deserialize_idl_from_xml(const char *path)
{
    log_line(" deserialize_idl_from_xml: %s", nd_shown(path));
    xany result;
    result = static_cast<xobject *>(nullptr);
    qmoFileStream stream;
    if (!path)
        return result;
    // Binary: the parser folds line ends itself, as XML has it, and a text
    // read would fold CR LF byte pairs that are no line end in UTF-16.
    if (!regular_name(path) || !stream.OpenForRead(path, qmoAsciiSerializer::GetBinaryInstance()) ||
        !regular_descriptor(stream.GetFileBuf()->GetDescriptor())) {
        log_line("deserialize_idl_from_xml: %s is not a regular file that can be read", nd_shown(path));
        return result;
    }
    try {
        PooledSerializer serializer;
        if (serializer)
            result = serializer->deserialize(stream, nullptr);
    } catch (xthrowable *e) {
        log_model_error(e, "deserialize_idl_from_xml: De-serialization failed with message: %s",
                        "deserialize_idl_from_xml: De-serialization failed: %s",
                        "Exception in deserialize_idl_from_xml");
        xrcrelease(e);
        result = static_cast<xobject *>(nullptr);
    } catch (...) {
        log_line("Exception in deserialize_idl_from_xml");
        result = static_cast<xobject *>(nullptr);
    }
    stream.Close();
    return result;
}

std::string vyre_nd_xml_file_name(const std::string &key)
{
    std::string name;
    name.reserve(key.size() + 4);
    for (char c : key)
        name += c == '<' ? '.' : c;
    for (size_t at = name.find(">."); at != std::string::npos; at = name.find(">.", at + 1))
        name.replace(at, 2, ".");
    // The name is one component of the folder: no separator, no control.
    for (char &c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            c = '_';
    }
    return name + ".xml";
}

std::string vyre_nd_xml_folder(const std::string &folder)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder;
    return folder + '/';
}

bool vyre_nd_xml_target_ok(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

/* ---- extraction ---- */

namespace {

int extract_locked(const char16_t *path, const char16_t *folder, SAFEARRAY **names, SAFEARRAY **paths,
                   KvbNdMergePropagator *j01, KvbNdMergePropagator *j03, KvbNdMergePropagator *trail)
{
    const xstring narrow(path);
    ndpropagator *heads[2] = {j01, trail};
    const int code = vyre_nd_extract_file(narrow, 2, heads);
    if (code != 0) {
        log_line("FileExtractNDCommon fails for %S with error %d", path, code);
        return code;
    }
    // J03 wins whenever it collected anything at all.
    xanydictionary *models = j03->collected() ? j03->collected() : j01->collected();
    if (!models) {
        log_line("FileExtractNDCommon can't find model ND for %s", static_cast<const char *>(narrow));
        return 1;
    }
    if (!folder) {
        log_line("FileExtractNDCommon can extract ND for %S without error", path);
        return 0;
    }
    const uint32_t count = models->count;
    if (count == 0) {
        log_line("FileExtractNDCommon nCount == 0 for %S", path);
        return 1;
    }
    BstrArray name_array(count), path_array(count);
    if (!name_array || !path_array)
        return 1;
    xanydictionary *trails = trail->collected();
    const std::string dir = vyre_nd_xml_folder(std::string(xstrview(xstring(folder))));
    int result = 1;
    LONG index = 0;
    for (int32_t slot = 0; slot < models->slotCount(); slot++) {
        xstring key;
        xany value;
        if (!models->getKeyAt(slot, &key) || !models->getValueAt(slot, &value))
            continue;
        xobject *model = vyre_object_of(value);
        if (key.IsNull() || !model)
            continue;
        xrchandle<xanysequence> sequence(xanysequence_new());
        sequence->append(xany(model));
        xany trail_value;
        if (trails && trails->lookup(key, &trail_value)) {
            ND_PDMTrail_L03 *t = as<ND_PDMTrail_L03>(vyre_object_of(trail_value));
            if (t && t->getRecords())
                sequence->append(xany(static_cast<xobject *>(t)));
        }
        const std::string file = dir + vyre_nd_xml_file_name(std::string(xstrview(key)));
        if (!name_array.put(index, xstrview(key)) || !path_array.put(index, file.c_str()))
            return 1;
        index++;
        if (vyre_nd_xml_target_ok(file)) {
            result = serialize_idl_to_xml(file.c_str(), xany(static_cast<xobject *>(sequence.get())));
        } else {
            log_line("FileExtractNDCommon refuses %s: not a regular file", file.c_str());
            result = 1;
        }
    }
    name_array.hand_to(names);
    path_array.hand_to(paths);
    return result;
}

} // namespace

int FileExtractNDCommon(const char16_t *path, const char16_t *folder, SAFEARRAY **names, SAFEARRAY **paths, int unused)
{
    (void)unused;
    try {
        // The model chain J01 -> J03 pairs at the newest version both sides know.
        auto *j01 = new KvbNdMergePropagator(ND_Model_J01::rtti());
        auto *j03 = new KvbNdMergePropagator(ND_Model_J03::rtti());
        j01->append(j03);
        std::unique_ptr<ndpropagator> model_chain(j01);
        auto trail = std::make_unique<KvbNdMergePropagator>(ND_PDMTrail_L03::rtti());
        auto guard = vyre_api_guard();
        return extract_locked(path, folder, names, paths, j01, j03, trail.get());
    } catch (xthrowable *e) {
        xrcrelease(e);
    } catch (...) {
    }
    log_line("Exception in FileExtractNDCommon");
    return 1;
}

/* ---- merge ---- */

namespace {

/* The first element of the sequence that is a T. */
template <class T> T *first_of(xanysequence *sequence)
{
    for (int32_t n = 0; n < sequence->length(); n++)
        if (T *t = as<T>(vyre_object_of(sequence->get(n))))
            return t;
    return nullptr;
}

enum class model_kind { none, j03, j01 };

/* One pair's file into the adapters: the kind of model ND it gave, none
** when the file is unreadable or holds none. */
model_kind read_pair(const MergePair &pair, const char16_t *path, vyre_merge_input &a)
{
    if (!pair.modelName || !pair.ndFile)
        return model_kind::none;
    const xstring model_name(pair.modelName);
    const xstring file(pair.ndFile);
    const xany value = deserialize_idl_from_xml(file);
    xobject *top = vyre_object_of(value);
    if (!top)
        return model_kind::none;
    if (xanysequence *sequence = as<xanysequence>(top)) {
        model_kind kind = model_kind::none;
        if (ND_Model_J03 *m = first_of<ND_Model_J03>(sequence)) {
            a.j03->setNd(model_name, m);
            kind = model_kind::j03;
        } else if (ND_Model_J01 *m = first_of<ND_Model_J01>(sequence)) {
            a.j01->setNd(model_name, m);
            kind = model_kind::j01;
        } else {
            log_line("VyreFileMergeND Model ND is not found %S", path);
            return model_kind::none;
        }
        if (ND_PDMTrail_L03 *t = first_of<ND_PDMTrail_L03>(sequence)) {
            a.trail->setNd(model_name, t);
            if (a.count < 2)
                a.count = 2;
        }
        if (ND_SystemParameters_J03 *s = first_of<ND_SystemParameters_J03>(sequence)) {
            a.sysparams->setNd(model_name, s);
            a.count = 3;
        }
        return kind;
    }
    log_line("XML is in the old format for %S", path);
    if (ND_Model_J03 *m = as<ND_Model_J03>(top)) {
        a.j03->setNd(model_name, m);
        return model_kind::j03;
    }
    if (ND_Model_J01 *m = as<ND_Model_J01>(top)) {
        a.j01->setNd(model_name, m);
        return model_kind::j01;
    }
    log_line("VyreFileMergeND Model ND is not found %S", path);
    return model_kind::none;
}

} // namespace

vyre_merge_input::vyre_merge_input()
    : j01(new KvbNdMergeInstantiator(ND_Model_J01::rtti())), j03(new KvbNdMergeInstantiator(ND_Model_J03::rtti())),
      trail(new KvbNdMergeInstantiator(ND_PDMTrail_L03::rtti())),
      sysparams(new KvbNdMergeInstantiator(ND_SystemParameters_J03::rtti()))
{
    j01->append(j03);
}

vyre_merge_input::~vyre_merge_input()
{
    if (!j01->next)
        delete j03;
    delete j01;
    delete trail;
    delete sysparams;
}

int vyre_read_merge_pairs(const char16_t *path, const MergePair *pairs, int count, vyre_merge_input &input)
{
    if (!pairs || count <= 0)
        return 2;
    for (int n = 0; n < count; n++) {
        switch (read_pair(pairs[n], path, input)) {
        case model_kind::none: return 2;
        case model_kind::j03: input.any_j03 = true; break;
        case model_kind::j01: input.any_j01 = true; break;
        }
    }
    if (input.any_j03 && input.any_j01) {
        log_line("VyreFileMergeND mixes J03 and J01-only model ND for %S", path);
        return 2;
    }
    // J01 alone pairs at J01, where its importer takes it.
    if (!input.any_j03)
        input.j01->next = nullptr;
    return 0;
}

int FileMergeNDCommon(const char16_t *path, BSTR *merged, const MergePair *pairs, int count)
{
    vyre_merge_input input;
    auto guard = vyre_api_guard();
    int result = vyre_read_merge_pairs(path, pairs, count, input);
    if (result != 0)
        return result;
    ndinstantiator *heads[3] = {input.j01, input.trail, input.sysparams};
    char name[VYRE_MERGE_NAME_SIZE] = "";
    const xstring narrow(path);
    result = vyre_nd_merge_file(narrow, input.count, heads, name);
    if (result == 0) {
        if (merged)
            *merged = bstr_of(name);
        log_line("Merged file name %s", name);
    }
    return result;
}
