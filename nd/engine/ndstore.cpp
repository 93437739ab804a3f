/*
** The store reads and writes through a serializer of the object model's
** pool, given back on every path. The reader refuses a DOCTYPE and every
** external entity, so a document from a model file cannot reach outside
** it.
*/
#include "nd/engine/ndstore.h"

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"

namespace {

ndstore *g_store = nullptr;

// A pooled serializer for one document.
class Pooled {
public:
    Pooled() : s_(jixXMLSerializer::acquire()) {}
    ~Pooled()
    {
        if (s_)
            s_->release();
    }
    Pooled(const Pooled &) = delete;
    Pooled &operator=(const Pooled &) = delete;
    jixXMLSerializer *get() const { return s_; }

private:
    jixXMLSerializer *s_;
};

} // namespace

xrchandle<xobject> ndstore::read(qmoIStream &in)
{
    xrchandle<xobject> result;
    try {
        Pooled pooled;
        if (!pooled.get())
            return result;
        xany value = pooled.get()->deserialize(in, nullptr);
        // A simple top value is not an ND object: null, as a failed read.
        if (value.kind() == xany::Object) {
            xobject *o = value.toObject();
            if (o != XOBJECT_UNDEFINED)
                result = o;
        }
    } catch (xthrowable *e) {
        xrcrelease(e);
        result.release();
    } catch (...) {
        result.release();
    }
    return result;
}

bool ndstore::write(qmoOStream &out, xobject *object)
{
    try {
        Pooled pooled;
        if (!pooled.get())
            return false;
        pooled.get()->serialize(out, xany(object), nullptr);
        return true;
    } catch (xthrowable *e) {
        xrcrelease(e);
    } catch (...) {
    }
    return false;
}

void nd_install_store(ndstore *store)
{
    ndstore *previous = g_store;
    g_store = store;
    if (previous != store)
        delete previous;
}

ndstore *nd_installed_store(void) { return g_store; }

xrchandle<xobject> nd_store_read(void *key)
{
    qmoMemStream *stream = nd_store_stream(key);
    if (!g_store || !stream)
        return xrchandle<xobject>();
    return g_store->read(*stream);
}

bool nd_store_write(void *key, xobject *object)
{
    qmoMemStream *stream = nd_store_stream(key);
    return g_store && stream && object && g_store->write(*stream, object);
}
