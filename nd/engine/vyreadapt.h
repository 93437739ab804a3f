/*
** The exported interface's side of the ND exchange: a propagator that
** collects the ND the engine makes and an instantiator that hands the ND
** read from the client's files to the engine, both keyed by lower-case
** model name; the writer and reader of ND XML files; the extraction worker
** that turns collected ND into one file per model, and the reading of the
** merge pairs that feeds the merge driver.
**
** An ND XML file holds one SOAP-encoded document whose top value is a
** sequence of ND objects: the model ND (J03 or J01) first, then the trail
** ND when there is one; merge input may add system parameters. A single
** ND object as the top value is accepted on input as the older form.
**
** File names come from model content: the lower-case target name with
** "<" and ">." made ".", every '/', '\\', NUL and control character made
** '_', and ".xml" appended; the file always lies in the output folder.
**
** Adapters live for one exported call; the dictionaries hold one
** reference to each ND object until the adapters go.
*/
#pragma once

#include <string>

#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "nd/engine/ndexchange.h"
#include "nd/engine/vyrend.h"
#include "platform/platoleaut.h"

class KvbNdMergePropagator : public ndpropagator {
public:
    /* The type name is the descriptor's name. */
    explicit KvbNdMergePropagator(xrtti *type);
    ~KvbNdMergePropagator() override;

    const char *type_name() override;
    /* Keeps the object under the lower-case target name; always false, so
    ** the engine never counts the collection as its own success. */
    bool call(xobject *object, const char *target_name) override;
    void release(xobject **slot) override { (void)slot; }

    /* Null until call ran once. */
    xanydictionary *collected() const { return m_collected.get(); }

    xstring typeName;

private:
    xrchandle<xanydictionary> m_collected;
};

class KvbNdMergeInstantiator : public ndinstantiator {
public:
    explicit KvbNdMergeInstantiator(xrtti *type);
    ~KvbNdMergeInstantiator() override;

    const char *type_name() override;
    /* The object set for the lower-case target name, borrowed (the
    ** dictionary keeps it); null when none was set. */
    xobject *call(const char *target_name) override;
    /* Nothing: call hands out no reference. */
    void release(xobject **slot) override { (void)slot; }

    /* Sets the object for the lower-case model name (replacing one set
    ** before). */
    void setNd(const char *model_name, xobject *object);
    /* Objects set so far. */
    int32_t count() const;
    /* Whether an object is set for the lower-case target name; unlike
    ** call, it logs nothing. */
    bool holds(const char *target_name) const;

    xstring typeName;

private:
    xrchandle<xanydictionary> m_supplied;
};

/* The object of a value; null for any other kind and for the undefined
** object. */
xobject *vyre_object_of(const xany &value);

/* A BSTR of narrow multibyte text; null when none can be made. */
BSTR bstr_of(const char *narrow);
/* A BSTR of the text; null for the null string. Exhaustion throws
** std::bad_alloc, which the exported calls catch. */
BSTR bstr_of(const xstring &text);

/* A vector of BSTR (lower bound 0) the caller receives, destroyed with
** what it holds unless handed out. */
class BstrArray {
public:
    explicit BstrArray(ULONG count);
    /* Empty, to receive an array a worker hands out (receive()). */
    BstrArray() : m_array(nullptr) {}
    ~BstrArray();
    BstrArray(const BstrArray &) = delete;
    BstrArray &operator=(const BstrArray &) = delete;
    /* False when the text or its copy cannot be made. */
    bool put(LONG index, const char *narrow);
    /* Element index becomes a copy of the text (null for the null string);
    ** exhaustion throws std::bad_alloc. */
    void put(LONG index, const xstring &text);
    explicit operator bool() const { return m_array != nullptr; }
    /* The array, still owned here. */
    SAFEARRAY *get() const { return m_array; }
    /* Where a worker hands an array to this one. */
    SAFEARRAY **receive() { return &m_array; }
    /* Gives the array, when there is one, to *out (when out is not null);
    ** this one is then empty. Without an array *out keeps its value. */
    void hand_to(SAFEARRAY **out);

private:
    SAFEARRAY *m_array;
};

/* Writes the value as one document to path: 0 written, 1 not. Failures
** are logged, never thrown. */
int serialize_idl_to_xml(const char *path, const xany &value);
/* The top value of the document at path; the null value when the file
** cannot be opened or read (logged). The parser refuses DOCTYPE
** declarations and never resolves an entity. */
xany deserialize_idl_from_xml(const char *path);

/* The ND XML file name of a lower-case target name: "<" to ".", then
** ">." to ".", then '/', '\\', NUL and control characters to '_', then
** ".xml"; empty when the result would leave the folder ("." or ".."). */
std::string vyre_nd_xml_file_name(const std::string &key);
/* The folder's text with '/' appended unless it ends in '/' or '\\'. */
std::string vyre_nd_xml_folder(const std::string &folder);
/* Whether an ND XML file may be written at path: nothing there yet, or a
** regular file. A link, folder or device at a name made from model content
** would send the write elsewhere. */
bool vyre_nd_xml_target_ok(const std::string &path);

/* The extraction worker: 0 success; the driver's 1 or 2; 1 when no model
** ND came out, when the folder was given and nothing was written, when the
** last file written failed, or after an exception. Without a folder
** nothing is written and the arrays are untouched; with one, names[i] is
** the lower-case model name and paths[i] the file written for it. The
** last argument is not used. */
int FileExtractNDCommon(const char16_t *path, const char16_t *folder, SAFEARRAY **names, SAFEARRAY **paths, int unused);

/* The caller's instantiators of a merge: the model chain J01 -> J03, the
** trail and the system parameters, and how many of the three the driver
** gets (1, 2 with a trail, 3 with system parameters). */
struct vyre_merge_input {
    vyre_merge_input();
    ~vyre_merge_input();
    vyre_merge_input(const vyre_merge_input &) = delete;
    vyre_merge_input &operator=(const vyre_merge_input &) = delete;

    /* The chain head; J03 is appended to it until only J01 is kept. */
    KvbNdMergeInstantiator *j01;
    KvbNdMergeInstantiator *j03;
    KvbNdMergeInstantiator *trail;
    KvbNdMergeInstantiator *sysparams;
    int count = 1;
    /* Whether some pair gave J03 model ND, and whether some gave J01 only. */
    bool any_j03 = false;
    bool any_j01 = false;
};

/* Reads the pairs' files into input: 0 when every pair gave model ND of
** one kind (J01-only input then leaves the J01 instantiator alone, without
** J03); 2 for no pairs, a pair without names, a file that does not read or
** whose top value is neither an ND object nor a sequence, a file without
** model ND, or J03 and J01-only input mixed. path is the model file's, for
** the log. */
int vyre_read_merge_pairs(const char16_t *path, const MergePair *pairs, int count, vyre_merge_input &input);

/* The merge worker behind the exported merge: reads the pairs' files and
** runs the merge driver. 0 success (merged receives the new file's name,
** a BSTR the caller frees); 2 when a pair is missing, unreadable, holds no
** model ND, or mixes J03 with J01-only input, when nothing supplied is
** asked for, or when the merge fails; 1 when the file is not a supported
** model file. Nothing is written unless every pair read. */
int FileMergeNDCommon(const char16_t *path, BSTR *merged, const MergePair *pairs, int count);
