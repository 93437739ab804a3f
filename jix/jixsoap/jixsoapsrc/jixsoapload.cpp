#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"

#include "jix/jixsoap/jixsoapsrc/jixsoapbind.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"

void jix_soap_load()
{
    jix_soap_msg_load();
    jixS11nRegisterBasicTypes();
    /* The standard namespace table is constant data: nothing to fill. */
    jix_soap_init_load();
    jix_soap_decimal_load();
    s11n_register_jixjava_exceptions();
    s11n_register_jixjava_containers();
}

void jix_soap_exit()
{
    jix_soap_decimal_exit();
    jix_soap_init_exit();
    jix_soap_msg_exit();
}
