/*
 * Moves SOAP RPC calls and responses between plain records and XML elements, in both directions.
 * When writing, an iterator walks a record and fills one element per call to next() until it
 * returns false. When reading, a holder is asked for a handler for each child element and is then
 * given the child's value through one of the assign calls, so what createChildHandler remembers
 * about the child decides where the value goes. An undefined response value means that nothing has
 * been stored yet, and the holders use this to refuse a second value.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapcall.h"

#include <string>

#include "jix/jixsoap/jixsoapsrc/jixsoaphelper.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"

namespace {

// Compares a UTF-16 name with an ASCII literal. A shorter name fails inside the loop, because its
// terminator differs from the next letter, so nothing is read past its end. A longer one fails at
// the final test: "returns" matches the six letters of "return" and then has 's' where 0 is
// needed.
bool sameName(const char16_t *name, const char *ascii)
{
    for (; *ascii; name++, ascii++)
        if (*name != (char16_t)(unsigned char)*ascii)
            return false;
    return *name == 0;
}

} // namespace

/* ---- Records ---- */

void jixXMLSoapCallRecord::reset()
{
    name = xstring();
    value = 0;
    flag = false;
    interfaceName = xstring();
    descriptor = nullptr;
    returnType = nullptr;
    m_names.clear();
    m_values.clear();
}

// The two vectors grow together, so one index finds both the name and the value. Names are not
// checked for duplicates, and the order of the calls is the order in which the parameters are
// written.
void jixXMLSoapCallRecord::addParam(const xstring &paramName, const xany &paramValue)
{
    m_names.push_back(paramName);
    m_values.push_back(paramValue);
}

xstring jixXMLSoapCallRecord::describe() const
{
    // A call Add with parameters a and b gives "Add(a, b)"; the parameter values stay out of the
    // text.
    std::string text = xstrview(name);
    text += "(";
    for (size_t i = 0; i < m_names.size(); i++) {
        if (i)
            text += ", ";
        text += xstrview(m_names[i]);
    }
    text += ")";
    return xstring(text.c_str());
}

void jixXMLSoapResponseRecord::reset()
{
    name = xstring();
    kind = JIX_SOAP_RESPONSE_UNSET;
    returnType = nullptr;
    // Must go back to undefined, not null: the holders and the client's check take undefined as
    // "no value received".
    value = xany();
    faultCode = xstring();
    faultString = xstring();
}

xstring jixXMLSoapResponseRecord::describe() const
{
    std::string text = xstrview(name);
    if (kind == JIX_SOAP_RESPONSE_FAULT) {
        text += " fault ";
        text += xstrview(faultCode);
        text += ": ";
        text += xstrview(faultString);
    }
    return xstring(text.c_str());
}

/* ---- Writer ---- */

bool jixXMLSoapCallIterator::next(jixXMLElementData &element)
{
    // The step starts at -1, so the first call looks at parameter 0. An omitted null moves on to
    // the next parameter instead of ending the walk: with three parameters and a null second one,
    // the calls give 0, then 2, then false.
    while (++m_step < m_record->paramCount()) {
        const xany &value = m_record->paramValue(m_step);
        if (value.isNull() && m_helper->omitNulls())
            continue;
        m_helper->writeNamedValue(element, m_record->paramName(m_step), value);
        return true;
    }
    return false;
}

bool jixXMLSoapResultIterator::next(jixXMLElementData &element)
{
    // Only step 0 can give an element, and only for a response that carries a value; a void or
    // unset one ends at once.
    if (++m_step != 0 || m_record->kind != JIX_SOAP_RESPONSE_VALUE)
        return false;
    m_helper->writeAnyValue(xstring(), m_record->value, true, element);
    return true;
}

bool jixXMLSoapFaultIterator::next(jixXMLElementData &element)
{
    // Inside the switch, continue goes back to this loop and so to the next step. A missing part
    // is skipped without ending the fault: with a null faultcode, the first call goes through step
    // 0 and returns faultstring from step 1.
    for (;;) {
        switch (++m_step) {
        case 0:
            if (m_record->faultCode.IsNull())
                continue;
            m_helper->writeString(xstring("faultcode"), m_record->faultCode, element);
            return true;
        case 1:
            if (m_record->faultString.IsNull())
                continue;
            m_helper->writeString(xstring("faultstring"), m_record->faultString, element);
            return true;
        case 2: {
            if (m_record->value.isUndefined() || m_record->value.isNull())
                continue;
            jixXMLSoapFaultDetailIterator *detail = new jixXMLSoapFaultDetailIterator(m_record, m_helper);
            element.setName(xstring("detail"));
            element.contentKind = JIX_XML_CONTENT_COMPLEX;
            // One iterator serves both roles. Its attribute side returns false at once, and its
            // element side gives the fault's value a single time.
            element.attributes = detail;
            element.elements = detail;
            return true;
        }
        default: return false;
        }
    }
}

bool jixXMLSoapFaultDetailIterator::next(jixXMLElementData &element)
{
    if (++m_step != 0)
        return false;
    m_helper->writeAnyValue(xstring(), m_record->value, true, element);
    return true;
}

/* ---- Reader ---- */

jixXMLElementHandler *jixXMLSoapCallHolder::createChildHandler(const char16_t *name, int32_t)
{
    // The assign calls carry no name, so it is kept here for the one that follows this child.
    if (!jixXMLTo7Bit(name, u'\0', m_child))
        m_factory->raise("JIXXML_NON_ASCII_PARAM_NAME", m_call->name);
    // The record holds no parameter types to read against, so the handler is requested for the any
    // type.
    return m_factory->createHandlerForType(xrttibasic::get_any(), true, name);
}

void jixXMLSoapCallHolder::assignCurChildBasicValue(const char *text) { m_call->addParam(m_child, xany(text)); }

void jixXMLSoapCallHolder::assignCurChildAnyValue(const xany &value) { m_call->addParam(m_child, value); }

void jixXMLSoapCallHolder::assignCurChildObjectValue(xobject *object) { m_call->addParam(m_child, xany(object)); }

// A null element still adds a parameter, which keeps its name and its place in the order.
void jixXMLSoapCallHolder::assignCurChildNullValue() { m_call->addParam(m_child, jixXMLNullAny()); }

jixXMLSoapResultHolder::jixXMLSoapResultHolder(jixXMLDeserializationFactory *factory,
                                               jixXMLSoapResponseRecord *response)
    : m_factory(factory), m_response(response)
{
    // Depends on returnType being set before the holder is built. Setting the kind here, not at
    // the first child, gives a response element without children a valid kind too.
    response->kind = response->returnType ? JIX_SOAP_RESPONSE_VALUE : JIX_SOAP_RESPONSE_VOID;
}

jixXMLElementHandler *jixXMLSoapResultHolder::createChildHandler(const char16_t *name, int32_t)
{
    if (m_response->kind == JIX_SOAP_RESPONSE_VOID)
        m_factory->raise("JIXXML_VALUE_IN_VOID_METHOD_RESPONSE");
    // An element named "return" and one with another name are both read as the declared return
    // type; only the last argument differs.
    if (sameName(name, "return"))
        return m_factory->childHandlerFor(name, m_response->returnType, false);
    return m_factory->childHandlerFor(name, m_response->returnType, true);
}

// The assign calls all end here, so the limit of one return value holds whichever form the value
// arrives in.
void jixXMLSoapResultHolder::take(const xany &value)
{
    if (!m_response->value.isUndefined())
        m_factory->raise("JIXXML_MULTIPLE_RETURN_VALUE");
    m_response->value = value;
}

void jixXMLSoapResultHolder::assignCurChildBasicValue(const char *text) { take(xany(text)); }

void jixXMLSoapResultHolder::assignCurChildAnyValue(const xany &value) { take(value); }

void jixXMLSoapResultHolder::assignCurChildObjectValue(xobject *object) { take(xany(object)); }

void jixXMLSoapResultHolder::assignCurChildNullValue() { take(jixXMLNullAny()); }

jixXMLElementHandler *jixXMLSoapFaultDetailHolder::createChildHandler(const char16_t *name, int32_t)
{
    return m_factory->createHandlerForType(xrttibasic::get_any(), true, name);
}

void jixXMLSoapFaultDetailHolder::take(const xany &value)
{
    if (m_taken)
        m_factory->raise("JIXXML_MULTIPLE_FAULT_DETAIL");
    // Stays set for the life of the holder. The fault holder hands out the same detail holder for
    // each detail element, so a child in a second detail is refused as well.
    m_taken = true;
    // The value may also have come from a "return" child of the fault, which fills the same field.
    if (!m_response->value.isUndefined())
        m_factory->raise("JIXXML_MULTIPLE_FAULT_DETAIL");
    m_response->value = value;
}

void jixXMLSoapFaultDetailHolder::assignCurChildBasicValue(const char *text) { take(xany(text)); }

void jixXMLSoapFaultDetailHolder::assignCurChildAnyValue(const xany &value) { take(value); }

void jixXMLSoapFaultDetailHolder::assignCurChildObjectValue(xobject *object) { take(xany(object)); }

void jixXMLSoapFaultDetailHolder::assignCurChildNullValue() { take(jixXMLNullAny()); }

jixXMLSoapFaultHolder::jixXMLSoapFaultHolder(jixXMLDeserializationFactory *factory, jixXMLSoapResponseRecord *response)
    : m_factory(factory), m_response(response), m_detail(factory, response)
{
    response->kind = JIX_SOAP_RESPONSE_FAULT;
}

jixXMLElementHandler *jixXMLSoapFaultHolder::createChildHandler(const char16_t *name, int32_t)
{
    if (sameName(name, "detail")) {
        m_child = Detail;
        // This is the embedded member, not a new handler, so it is valid only as long as the fault
        // holder. Its destroyOnZero does nothing, which keeps the last release from deleting it.
        return &m_detail;
    }
    if (sameName(name, "faultcode") || sameName(name, "faultstring")) {
        m_child = sameName(name, "faultcode") ? Code : String;
        return m_factory->createHandlerForType(xrttibasic::get_string(), true, name);
    }
    // A fault may carry its value directly in "return"; it goes to the same field as a detail's
    // value, so the two exclude each other.
    if (sameName(name, "return")) {
        m_child = Return;
        return m_factory->createHandlerForType(xrttibasic::get_any(), true, name);
    }
    // The unknown name is converted only to be quoted in the error; one that does not fit in 7
    // bits gets an error of its own.
    xstring element;
    if (!jixXMLTo7Bit(name, u'\0', element))
        m_factory->raise("JIXXML_NON_ASCII_FAULT_SUBELEM_NAME");
    m_factory->raise("JIXXML_INVALID_FAULT_SUBELEMENT", element);
}

void jixXMLSoapFaultHolder::take(const xany &value, bool isObject)
{
    // m_child was set by createChildHandler for the element that has just ended.
    switch (m_child) {
    case Code:
        if (isObject)
            m_factory->raise("JIXXML_INVALID_FAULTCODE_VALUE");
        // A null leaves the code null, and the fault iterator then writes no faultcode element for
        // it.
        m_response->faultCode = value.isNull() ? xstring() : value.toString();
        break;
    case String:
        if (isObject)
            m_factory->raise("JIXXML_INVALID_FAULTSTRING_VALUE");
        m_response->faultString = value.isNull() ? xstring() : value.toString();
        break;
    case Return:
        if (!m_response->value.isUndefined())
            m_factory->raise("JIXXML_MULTIPLE_RETURN_VALUE");
        m_response->value = value;
        break;
    /* The detail holder stored its value itself. */
    case Detail: break;
    default: m_factory->raise("JIXXML_INVALID_HANDLER_STATE");
    }
    // Each value needs its own createChildHandler call first; a second assignment without one
    // reaches the default case and raises.
    m_child = None;
}

void jixXMLSoapFaultHolder::assignCurChildBasicValue(const char *text) { take(xany(text), false); }

void jixXMLSoapFaultHolder::assignCurChildAnyValue(const xany &value)
{
    // The object flag matters only for faultcode and faultstring, which must be text. The return
    // and detail cases in take() do not look at it.
    take(value, value.kind() == xany::Object && m_child != Return);
}

void jixXMLSoapFaultHolder::assignCurChildObjectValue(xobject *object) { take(xany(object), m_child != Detail); }

void jixXMLSoapFaultHolder::assignCurChildNullValue() { take(jixXMLNullAny(), false); }
