/*
 * Sets up the serializer's parts in a fixed order and takes them down in reverse, either through
 * one call each to jix_soap_load and jix_soap_exit or through rows in the library's load sequence.
 * The two lists are written separately, so a change of order in one does not carry over to the
 * other.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"

#include "basictk/rtlcore/qmoloadseq.h"

#include "jix/jixsoap/jixsoapsrc/jixsoapbind.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaplog.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"

void jix_soap_load()
{
    jix_soap_log_load();
    jix_soap_msg_load();
    jixS11nRegisterBasicTypes();
    /* The standard namespace table is constant data: nothing to fill. */
    jix_soap_init_load();
    jix_soap_decimal_load();
    s11n_register_jixjava_exceptions();
    s11n_register_jixjava_containers();
    jix_soap_pool_load();
}

void jix_soap_exit()
{
    // Five exits answer eight load steps: registering the basic types, exceptions and containers
    // has no undo step.
    jix_soap_pool_exit();
    jix_soap_decimal_exit();
    jix_soap_init_exit();
    jix_soap_msg_exit();
    jix_soap_log_exit();
}

/* The serializer's rows of the load sequence, after the object library's. */
QMO_LOAD_ROW(jixLoadRowSoapLogArea, QMO_LOAD_SOAP_LOG_AREA, jix_soap_log_load, jix_soap_log_exit);
QMO_LOAD_ROW(jixLoadRowXmlMessages, QMO_LOAD_XML_MESSAGES, jix_soap_msg_load, jix_soap_msg_exit);
QMO_LOAD_ROW(jixLoadRowXmlBasicTypes, QMO_LOAD_XML_BASIC_TYPES, jixS11nRegisterBasicTypes, nullptr);
// Has to run before the shared prefix record is first requested, because creating it locks the
// mutex made here.
QMO_LOAD_ROW(jixLoadRowSoapInit, QMO_LOAD_SOAP_INIT, jix_soap_init_load, jix_soap_init_exit);
QMO_LOAD_ROW(jixLoadRowDecimalPoint, QMO_LOAD_DECIMAL_POINT, jix_soap_decimal_load, jix_soap_decimal_exit);
QMO_LOAD_ROW(jixLoadRowExceptionBindings, QMO_LOAD_EXCEPTION_BINDINGS, s11n_register_jixjava_exceptions, nullptr);
QMO_LOAD_ROW(jixLoadRowContainerBindings, QMO_LOAD_CONTAINER_BINDINGS, s11n_register_jixjava_containers, nullptr);
