/*
** The J03 family table's builders and filling operations. Collections stay
** null until the first element, so an instance without items, cells or
** children is written with those attributes absent.
*/
#include "nd/gen/nd_famtable_j03.h"
#include "nd/schema/ndinstancefill.h"

ND_Item_J03_i::ND_Item_J03_i(int32_t Type, xstring Name, xstring Title, int32_t Attribute)
    : Name(Name), Type(Type), Title(Title), Attribute(Attribute)
{
}

ND_Instance_J03_i::ND_Instance_J03_i(xstring Name, unsigned char IsLocked, unsigned char IsExtLocked,
                                     int32_t VerifyStatus, xstring AsStoredName)
    : Name(Name), AsStoredName(AsStoredName.IsEmpty() ? Name : AsStoredName), IsLocked(IsLocked),
      IsExtLocked(IsExtLocked), VerifyStatus(VerifyStatus)
{
}

void ND_Instance_J03_i::addItem(xrchandle<ND_Item_J03> item) { ndAppendCreating(Items, item); }

void ND_Instance_J03_i::addChild(xrchandle<ND_Instance_J03> child) { ndAppendCreating(Children, child); }

void ND_Instance_J03_i::addCellValue(const xstring &key, xrchandle<ND_Value_J03> value)
{
    ndSetCreating(CellValues, key, value);
}

void ND_Instance_J03_i::addCellComment(const xstring &key, const xstring &comment)
{
    ndSetCreating(CellComments, key, comment);
}
