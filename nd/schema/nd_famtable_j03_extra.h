/*
** Further members of the J03 family table: an item built with its type
** first, an instance built from its name, flags, status and as-stored name
** (the name stands in for an empty as-stored name), and the operations that
** fill an instance, each creating its collection on first use.
*/
#pragma once

#define ND_Item_J03_EXTRA
#define ND_Item_J03_i_EXTRA ND_Item_J03_i(int32_t Type, xstring Name, xstring Title, int32_t Attribute);

#define ND_Instance_J03_EXTRA
#define ND_Instance_J03_i_EXTRA                                                                                        \
    ND_Instance_J03_i(xstring Name, unsigned char IsLocked, unsigned char IsExtLocked, int32_t VerifyStatus,           \
                      xstring AsStoredName);                                                                           \
    void addItem(xrchandle<ND_Item_J03> item);                                                                         \
    void addChild(xrchandle<ND_Instance_J03> child);                                                                   \
    void addCellValue(const xstring &key, xrchandle<ND_Value_J03> value);                                              \
    void addCellComment(const xstring &key, const xstring &comment);
