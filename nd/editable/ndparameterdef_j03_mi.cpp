/*
** The copy of a J03 parameter definition: built from the wide names and the
** owner's name, so the copy owns a new owner object (none without one); the access table, the
** default and the restriction are the wrapped definition's own.
*/
#include "nd/gen/editable/editable_j03.h"

xrchandle<ND_ParameterDef_J03_mi> ND_ParameterDef_J03_m::makecopy(ND_ParameterDef_J03 *source)
{
    xstring name = source->getVyrEName();
    xstring dbName = source->getDBName();
    xrchandle<ND_Application_J03> owner = source->getDefinitOwner();
    int32_t ownerName = owner.isNull() ? XINT_NULL : owner->getName();
    /* The builder takes the default as an implementation object; any value
    ** object (a wrapper among them) is shared, so it is set afterwards. */
    xrchandle<ND_ParameterDef_J03_mi> copy(new ND_ParameterDef_J03_mi(
        name.IsNull() ? nullptr : static_cast<const char16_t *>(name),
        dbName.IsNull() ? nullptr : static_cast<const char16_t *>(dbName), ownerName, source->getAccessTbl(),
        source->getValueType(), nullptr, source->getRestriction().get(), source->getIsSystemParameter()));
    copy->setDefault(source->getDefault());
    if (owner.isNull())
        copy->setDefinitOwner(owner);
    return copy;
}
