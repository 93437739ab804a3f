/*
** The property map: the concrete property set, its fields kept in a map
** sorted by name (unsigned bytes, so "B" sorts before "a"), nested groups
** made as further maps, and the tagged text form of a whole set.
**
** Text form of one field: OPEN name ":" letter CLOSE value OPEN "/" name
** CLOSE, nothing escaped, nothing between fields; a nested group's value is
** its own text form with 0x05 and 0x06. Transient fields are left out of
** copies and of the text, and so is a field of type Undefined (only reading
** a text with an unknown letter makes one).
*/
#pragma once

#include "basictk/baselib/logging/qmoprops.h"
#include "basictk/rtlcore/qmomap.h"

class qmoPropTextSink;

class VYR_EXPORT qmoPropertyMap : public qmoProperties {
public:
    /* The field, with the nested group as a map. */
    class VYR_EXPORT MapPropField : public PropField {
    public:
        explicit MapPropField(const char *name);
        MapPropField(const char *name, QmoTypeT type);
        /* A nested group is cloned and must clone to a map; otherwise the
        ** copy is a Pointer field holding null. */
        MapPropField(const MapPropField &other);
        MapPropField &operator=(const MapPropField &other);

        qmoPropertyMap *group;
    };

    typedef qmoMap<const char *, MapPropField *> PropMap;

    /* Visits the fields in name order. */
    class VYR_EXPORT Iter : public qmoPropIter, public PropMap::Iter {
    public:
        explicit Iter(qmoPropertyMap &map);
        PropField *GetCurField() override;
        /* The field is destroyed with its entry. */
        void _RemoveCurrent() override;

    protected:
        ~Iter() override;
    };

    qmoPropertyMap();
    qmoPropertyMap(const qmoPropertyMap &other);
    ~qmoPropertyMap() override;

    qmoProperties *CreateNestedGroup(const char *name, QmoErrorT *status) override;
    qmoProperties *GetNestedGroup(const char *name, QmoErrorT *status) override;
    qmoPropIter *CreateIter() override;
    unsigned Count() override;
    QmoErrorT ToString(qmoString *text, char open, char close) override;
    QmoErrorT FromString(const char *text, char open, char close) override;
    void Clear() override;

protected:
    MapPropField *FindField(const char *name, QmoTypeT type, QmoErrorT *status) override;
    qmoProperties *OnCreateNestedGroup(const char *name, QmoErrorT *status) override;
    PropField *OnAddField(const char *name, QmoTypeT type, QmoErrorT *status) override;
    PropField *OnFindField(const char *name, QmoErrorT *status) override;
    QmoErrorT OnRemoveField(const char *name) override;

private:
    qmoProperties *DoClone() const override;
    /* Maps are not assignable; this does nothing. */
    qmoPropertyMap &operator=(const qmoPropertyMap &);

    /* Appends this map's elements to a text under construction. */
    QmoErrorT WriteTo(qmoPropTextSink &sink, char open, char close);

    PropMap m_fields;
};
