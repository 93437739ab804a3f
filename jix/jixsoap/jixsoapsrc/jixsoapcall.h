/*
** SOAP RPC calls and responses as the serializer sees them: the call
** record (a method name and its parameters in order) and the response
** record (a result, a void result or a fault); the writer's iterators that
** turn them into the Body's one top element; and the reader's handlers
** that build them back from that element.
**
** A response's kind: 0 unset, 1 a void method's response, 2 a response
** carrying a return value, 3 a fault.
*/
#pragma once

#include <cstdint>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoapdeser.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapiter.h"
#include "jix/jixstd/services/xrtti.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class jixS11nRttiProxy;

enum {
    JIX_SOAP_RESPONSE_UNSET = 0,
    JIX_SOAP_RESPONSE_VOID = 1,
    JIX_SOAP_RESPONSE_VALUE = 2,
    JIX_SOAP_RESPONSE_FAULT = 3,
};

class VYR_EXPORT jixXMLSoapCallRecord {
public:
    jixXMLSoapCallRecord() = default;
    /* Name null, integer 0, parameters dropped, flag clear. */
    void reset();
    void addParam(const xstring &name, const xany &value);
    int32_t paramCount() const { return (int32_t)m_values.size(); }
    const xstring &paramName(int32_t i) const { return m_names[(size_t)i]; }
    const xany &paramValue(int32_t i) const { return m_values[(size_t)i]; }
    /* Text form for the log: the name and the parameter names. */
    xstring describe() const;

    xstring name;
    int32_t value = 0;
    /* Asks for attachments. */
    bool flag = false;
    xstring interfaceName;
    jixS11nRttiProxy *descriptor = nullptr;
    /* Null for a method without a return value. */
    xrtti *returnType = nullptr;

private:
    std::vector<xstring> m_names;
    std::vector<xany> m_values;
};

class VYR_EXPORT jixXMLSoapResponseRecord {
public:
    /* Names null, kind 0, value undefined, return type null. */
    void reset();
    xstring describe() const;

    xstring name;
    int32_t kind = JIX_SOAP_RESPONSE_UNSET;
    xrtti *returnType = nullptr;
    xany value;
    xstring faultCode;
    xstring faultString;
};

/* ---- Writer ---- */

/* The iterators of a call or a response: no attributes, the children
** counted by a step from -1. */
template <class Record> class jixXMLSoapRecordIterator : public jixXMLObjectIterator {
public:
    jixXMLSoapRecordIterator(Record *record, jixXMLSerializationHelper *helper)
        : jixXMLObjectIterator(helper), m_record(record)
    {
    }
    bool next(jixXMLAttributeData &) override { return false; }
    using jixXMLObjectIterator::next;

protected:
    Record *m_record;
    int32_t m_step = -1;
};

class VYR_EXPORT jixXMLSoapCallIterator : public jixXMLSoapRecordIterator<jixXMLSoapCallRecord> {
public:
    using jixXMLSoapRecordIterator::jixXMLSoapRecordIterator;
    bool next(jixXMLElementData &element) override;
};

class VYR_EXPORT jixXMLSoapResultIterator : public jixXMLSoapRecordIterator<jixXMLSoapResponseRecord> {
public:
    using jixXMLSoapRecordIterator::jixXMLSoapRecordIterator;
    bool next(jixXMLElementData &element) override;
};

class VYR_EXPORT jixXMLSoapFaultIterator : public jixXMLSoapRecordIterator<jixXMLSoapResponseRecord> {
public:
    using jixXMLSoapRecordIterator::jixXMLSoapRecordIterator;
    bool next(jixXMLElementData &element) override;
};

class VYR_EXPORT jixXMLSoapFaultDetailIterator : public jixXMLSoapRecordIterator<jixXMLSoapResponseRecord> {
public:
    using jixXMLSoapRecordIterator::jixXMLSoapRecordIterator;
    bool next(jixXMLElementData &element) override;
};

/* ---- Reader ---- */

/* A holder embedded in another object and reused: the last release keeps it. */
template <class T> class jixXMLAutoHolder : public T {
public:
    using T::T;
    void destroyOnZero() override {}
};

class VYR_EXPORT jixXMLSoapCallHolder : public jixXMLElementHandler {
public:
    jixXMLSoapCallHolder(jixXMLDeserializationFactory *factory, jixXMLSoapCallRecord *call)
        : m_factory(factory), m_call(call)
    {
    }
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t index) override;
    void assignCurChildBasicValue(const char *text) override;
    void assignCurChildAnyValue(const xany &value) override;
    void assignCurChildObjectValue(xobject *object) override;
    void assignCurChildNullValue() override;

private:
    jixXMLDeserializationFactory *m_factory;
    jixXMLSoapCallRecord *m_call;
    xstring m_child;
};

class VYR_EXPORT jixXMLSoapResultHolder : public jixXMLElementHandler {
public:
    /* Sets the response's kind: 2 with a return type, else 1. */
    jixXMLSoapResultHolder(jixXMLDeserializationFactory *factory, jixXMLSoapResponseRecord *response);
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t index) override;
    void assignCurChildBasicValue(const char *text) override;
    void assignCurChildAnyValue(const xany &value) override;
    void assignCurChildObjectValue(xobject *object) override;
    void assignCurChildNullValue() override;

private:
    void take(const xany &value);

    jixXMLDeserializationFactory *m_factory;
    jixXMLSoapResponseRecord *m_response;
};

class VYR_EXPORT jixXMLSoapFaultDetailHolder : public jixXMLElementHandler {
public:
    jixXMLSoapFaultDetailHolder(jixXMLDeserializationFactory *factory, jixXMLSoapResponseRecord *response)
        : m_factory(factory), m_response(response)
    {
    }
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t index) override;
    void assignCurChildBasicValue(const char *text) override;
    void assignCurChildAnyValue(const xany &value) override;
    void assignCurChildObjectValue(xobject *object) override;
    void assignCurChildNullValue() override;

private:
    void take(const xany &value);

    jixXMLDeserializationFactory *m_factory;
    jixXMLSoapResponseRecord *m_response;
    bool m_taken = false;
};

class VYR_EXPORT jixXMLSoapFaultHolder : public jixXMLElementHandler {
public:
    /* Sets the response's kind to 3. */
    jixXMLSoapFaultHolder(jixXMLDeserializationFactory *factory, jixXMLSoapResponseRecord *response);
    jixXMLElementHandler *createChildHandler(const char16_t *name, int32_t index) override;
    void assignCurChildBasicValue(const char *text) override;
    void assignCurChildAnyValue(const xany &value) override;
    void assignCurChildObjectValue(xobject *object) override;
    void assignCurChildNullValue() override;

private:
    enum Child { None, Code, String, Detail, Return };
    void take(const xany &value, bool isObject);

    jixXMLDeserializationFactory *m_factory;
    jixXMLSoapResponseRecord *m_response;
    jixXMLAutoHolder<jixXMLSoapFaultDetailHolder> m_detail;
    Child m_child = None;
};
