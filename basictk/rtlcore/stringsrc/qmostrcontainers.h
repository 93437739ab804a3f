/*
** Containers keyed by the toolkit's strings: a set of qmoString and sorted
** maps with qmoString keys. They order keys as qmoString's operator< does
** (byte order of the narrow text; the null string before every other).
*/
#pragma once

#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmomap.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"

/* Three-way order of two strings, for the cores' search functions. */
inline int qmoStringOrder(const qmoString &a, const qmoString &b) { return (b < a) - (a < b); }

/* A class set of qmoString. */
class qmoStringSet : public qmoClassSet<qmoString> {
public:
    qmoStringSet() : qmoClassSet<qmoString>(compare) {}

private:
    static int compare(const void *key, const void *element)
    {
        return qmoStringOrder(*static_cast<const qmoString *>(key), *static_cast<const qmoString *>(element));
    }
};

/* A class map with qmoString keys; `release` (optional) is called on the
** pairs the map removes. */
template <class V> class qmoStringMap : public qmoClassMap<qmoString, V> {
public:
    explicit qmoStringMap(qmoMapReleaseFn release = nullptr) : qmoClassMap<qmoString, V>(compare, release) {}

    static int compare(const void *key, const void *pair)
    {
        return qmoStringOrder(*static_cast<const qmoString *>(key),
                              static_cast<const qmoPair<qmoString, V> *>(pair)->key);
    }
};

/* The same map that never releases what it holds: the values belong to
** someone else. */
template <class V> class qmoNonOwnerStringMap : public qmoClassMap<qmoString, V> {
public:
    qmoNonOwnerStringMap() : qmoClassMap<qmoString, V>(qmoStringMap<V>::compare, nullptr) {}
};
