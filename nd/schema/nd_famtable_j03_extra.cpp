/*
** The J03 family table's builders and filling operations. Collections stay
** null until the first element, so an instance without items, cells or
** children is written with those attributes absent.
*/
#include "nd/gen/nd_famtable_j03.h"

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

void ND_Instance_J03_i::addItem(xrchandle<ND_Item_J03> item)
{
    if (Items.isNull())
        Items = ND_ItemSeq_J03::create();
    Items->append(item);
}

void ND_Instance_J03_i::addChild(xrchandle<ND_Instance_J03> child)
{
    if (Children.isNull())
        Children = ND_InstanceSeq_J03::create();
    Children->append(child);
}

void ND_Instance_J03_i::addCellValue(const xstring &key, xrchandle<ND_Value_J03> value)
{
    if (CellValues.isNull())
        CellValues = ND_ValueDict_J03::create();
    CellValues->set(key, value);
}

void ND_Instance_J03_i::addCellComment(const xstring &key, const xstring &comment)
{
    if (CellComments.isNull())
        CellComments = xstringdictionary_new();
    CellComments->set(key, comment);
}
