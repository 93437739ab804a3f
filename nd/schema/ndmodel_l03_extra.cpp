/*
** The L03 family table's builders and filling operations, and the
** conversion of a family tree between J03 and L03.
**
** A node converts alone; the trees are walked with an explicit stack, so the
** depth of a tree read from a file never reaches the call stack. Items and
** cell values are shared between the versions, except that an up-converted
** value is rebuilt as a K01 value over the same simple value. A null child or
** item stays a null element at its place; cell entries under an empty key,
** null values and empty comments are left out.
*/
#include <utility>
#include <vector>

#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/schema/ndinstancefill.h"

namespace {

/* f(key, value) for each entry of d in slot order whose key is not empty. */
template <class T, class F> void forEachKeyed(xtbdictionary<T> *d, F f)
{
    if (!d)
        return;
    for (int32_t i = 0; i < d->slotCount(); i++) {
        xstring key;
        T value;
        if (d->getKeyAt(i, &key) && !key.IsEmpty() && d->getValueAt(i, &value))
            f(key, value);
    }
}

template <class To, class From> void addItemsOf(To *to, From *from)
{
    xrchandle<ND_ItemSeq_J03> items = from->getItems();
    if (items.isNull())
        return;
    for (int32_t i = 0, n = items->length(); i < n; i++)
        to->addItem(items->get(i));
}

/* One node of either version as an L03 node: names, flags and status as
** they stand, items, the comments that have a text, and each non-null value
** as value() makes it. */
template <class From, class Value> void copyNode(ND_Instance_L03_i *to, From *from, Value value)
{
    to->Name = from->getName();
    to->AsStoredName = from->getAsStoredName();
    to->IsLocked = from->getIsLocked();
    to->IsExtLocked = from->getIsExtLocked();
    to->VerifyStatus = from->getVerifyStatus();
    addItemsOf(to, from);
    forEachKeyed(from->getCellComments().get(), [to](const xstring &key, const xstring &comment) {
        if (!comment.IsEmpty())
            to->addCellComment(key, comment);
    });
    forEachKeyed(from->getCellValues().get(), [to, &value](const xstring &key, const auto &cell) {
        if (!cell.isNull())
            to->addCellValue(key, value(cell));
    });
}

/* The tree under top converted node by node with make; each node's children
** are added in order with add. */
template <class To, class From, class Make, class Add>
xrchandle<To> convertTree(const xrchandle<From> &top, Make make, Add add)
{
    xrchandle<To> root = make(top);
    std::vector<std::pair<xrchandle<From>, xrchandle<To>>> pending;
    pending.emplace_back(top, root);
    while (!pending.empty()) {
        std::pair<xrchandle<From>, xrchandle<To>> at = pending.back();
        pending.pop_back();
        auto children = at.first->getChildren();
        if (children.isNull())
            continue;
        for (int32_t i = 0, n = children->length(); i < n; i++) {
            xrchandle<From> child = children->get(i);
            xrchandle<To> made;
            if (!child.isNull())
                made = make(child);
            add(at.second.get(), made.get());
            if (!child.isNull())
                pending.emplace_back(child, made);
        }
    }
    return root;
}

xrchandle<ND_Instance_L03_i> upNode(const xrchandle<ND_Instance_J03> &node) { return new ND_Instance_L03_i(node); }

xrchandle<ND_Instance_J03_i> downNode(const xrchandle<ND_Instance_L03> &node)
{
    xrchandle<ND_Instance_J03_i> to(new ND_Instance_J03_i(node->getName(), node->getIsLocked(), node->getIsExtLocked(),
                                                          node->getVerifyStatus(), node->getAsStoredName()));
    addItemsOf(to.get(), node.get());
    forEachKeyed(node->getCellValues().get(), [&to](const xstring &key, const xrchandle<ND_Value_K01> &value) {
        if (!value.isNull())
            to->addCellValue(key, value.get());
    });
    return to;
}

} // namespace

ND_Instance_L03_i::ND_Instance_L03_i(xstring Name, unsigned char IsLocked, unsigned char IsExtLocked,
                                     int32_t VerifyStatus, xstring AsStoredName, xrchandle<ND_Model_L03> ModelIncr,
                                     xrchandle<ND_ParamArray> SysParamsIncr)
    : Name(Name), AsStoredName(AsStoredName.IsEmpty() ? Name : AsStoredName), IsLocked(IsLocked),
      IsExtLocked(IsExtLocked), VerifyStatus(VerifyStatus), ModelIncr(ModelIncr), SysParamsIncr(SysParamsIncr)
{
}

ND_Instance_L03_i::ND_Instance_L03_i(xrchandle<ND_Instance_J03> source)
    : IsLocked(XBOOL_NULL), IsExtLocked(XBOOL_NULL), VerifyStatus(XINT_NULL)
{
    if (!source.isNull())
        copyNode(this, source.get(), makeValueK01FromJ03);
}

ND_Instance_L03_i::ND_Instance_L03_i(xrchandle<ND_Instance_L03> source)
    : IsLocked(XBOOL_NULL), IsExtLocked(XBOOL_NULL), VerifyStatus(XINT_NULL)
{
    if (!source.isNull())
        copyNode(this, source.get(), [](const xrchandle<ND_Value_K01> &value) { return value; });
}

void ND_Instance_L03_i::addItem(xrchandle<ND_Item_J03> item) { ndAppendCreating(Items, item); }

void ND_Instance_L03_i::addChild(xrchandle<ND_Instance_L03> child) { ndAppendCreating(Children, child); }

void ND_Instance_L03_i::addCellValue(const xstring &key, xrchandle<ND_Value_K01> value)
{
    ndSetCreating(CellValues, key, value);
}

void ND_Instance_L03_i::addCellComment(const xstring &key, const xstring &comment)
{
    ndSetCreating(CellComments, key, comment);
}

ND_FamilyTable_L03_i::ND_FamilyTable_L03_i(xrchandle<ND_FamilyTable_J03> source)
{
    // A table read from a file may lack its tree: it converts to a table without one.
    xrchandle<ND_Instance_J03> top;
    if (!source.isNull())
        top = source->getTopParent();
    if (top.isNull())
        return;
    setTopParent(convertTree<ND_Instance_L03_i>(top, upNode, [](ND_Instance_L03_i *parent, ND_Instance_L03_i *child) {
                     parent->addChild(child);
                 }).get());
}

xrchandle<ND_FamilyTable_J03> makeFamilyTableJ03FromL03(xrchandle<ND_FamilyTable_L03> source)
{
    if (source.isNull())
        return xrchandle<ND_FamilyTable_J03>();
    xrchandle<ND_Instance_L03> top = source->getTopParent();
    if (top.isNull())
        return xrchandle<ND_FamilyTable_J03>();
    xrchandle<ND_FamilyTable_J03> table(new ND_FamilyTable_J03_i());
    table->setTopParent(
        convertTree<ND_Instance_J03_i>(top, downNode, [](ND_Instance_J03_i *parent, ND_Instance_J03_i *child) {
            parent->addChild(child);
        }).get());
    return table;
}
