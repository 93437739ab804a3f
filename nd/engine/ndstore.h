/*
** The ND object store: one ND object as one SOAP-encoded XML document on a
** stream. The model file's ND sections carry such documents, written and
** read through the typed propagators and instantiators, whose store keys
** are the sections' memory streams.
**
** One store is installed at a time, in a process-wide slot read under the
** API lock; installing one deletes the one before. Reads and writes never
** let an exception out: a failed read gives a null handle, a failed write
** false.
*/
#pragma once

#include "jix/jixstd/services/xobject.h"

class qmoIStream;
class qmoOStream;
class qmoMemStream;

class ndstore {
public:
    ndstore() = default;
    ndstore(const ndstore &) = delete;
    ndstore &operator=(const ndstore &) = delete;
    virtual ~ndstore() = default;
    /* The object of the stream's document, holding one reference; null for
    ** a malformed or refused document, a null or simple top value, or the
    ** undefined object. */
    virtual xrchandle<xobject> read(qmoIStream &in);
    /* The object as one document at the stream's position; false when the
    ** write fails (the stream may then hold part of the document). */
    virtual bool write(qmoOStream &out, xobject *object);
};

/* Installs store (null: none), deleting the store installed before. */
void nd_install_store(ndstore *store);
/* The installed store, or null. */
ndstore *nd_installed_store(void);

/* The store key of the exchange is the model file's memory stream. */
inline qmoMemStream *nd_store_stream(void *key) { return static_cast<qmoMemStream *>(key); }

/* Through the installed store; null or false without one, or without a
** stream. */
xrchandle<xobject> nd_store_read(void *key);
bool nd_store_write(void *key, xobject *object);
