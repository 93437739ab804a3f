/*
** The engine's ND orders and the overlay of one L03 model by another.
*/
#include "nd/engine/ndorder.h"

#include <memory>

#include "basictk/i18n/qmochclass.h"

nd_name_key nd_make_name_key(xstring name)
{
    nd_name_key key;
    if (name.IsNull() || name.IsEmpty())
        return key;
    key.text = std::move(name);
    const char16_t *wide = key.text;
    // A text without a wide form reads as the marker: treat it as empty.
    if (reinterpret_cast<uintptr_t>(wide) <= XSTRING_NULL_MARKER || !wide[0])
        return key;
    nd_name_order &order = key.order;
    order.wide = wide;
    int32_t n = 0;
    for (; wide[n] && wide[n] < 0x80; n++) {
        if (n == nd_name_order::inlineUnits)
            return key;
        order.folded[n] = wide[n] >= u'A' && wide[n] <= u'Z' ? (char16_t)(wide[n] + 32) : wide[n];
    }
    if (!wide[n])
        order.foldedLength = n;
    return key;
}

int nd_order_compare(const nd_name_order &a, const nd_name_order &b)
{
    if (!a.wide || !b.wide)
        return (a.wide != nullptr) - (b.wide != nullptr);
    if (a.foldedLength < 0 || b.foldedLength < 0)
        return qmo_u16scasecmp(a.wide, b.wide);
    int32_t n = std::min(a.foldedLength, b.foldedLength);
    for (int32_t i = 0; i < n; i++)
        if (a.folded[i] != b.folded[i])
            return a.folded[i] < b.folded[i] ? -1 : 1;
    return (a.foldedLength > b.foldedLength) - (a.foldedLength < b.foldedLength);
}

int nd_compare_names(const xstring &a, const xstring &b)
{
    return nd_order_compare(nd_make_name_key(a).order, nd_make_name_key(b).order);
}

static int sign(int c) { return (c > 0) - (c < 0); }

int nd_order_compare(const nd_dependency_order &a, const nd_dependency_order &b)
{
    if ((!a.member && !b.member) || (!a.hasComponent && !b.hasComponent)) {
        if (a.depType != b.depType)
            return a.depType > b.depType ? -1 : 1;
        if (int c = nd_order_compare(a.type, b.type))
            return sign(c);
        if (int c = nd_order_compare(a.name, b.name))
            return sign(c);
        return sign(nd_order_compare(a.library, b.library));
    }
    if (a.member != b.member)
        return a.member ? 1 : -1;
    if (a.hasComponent != b.hasComponent)
        return a.hasComponent ? 1 : -1;
    if (a.componentId != b.componentId)
        return a.componentId < b.componentId ? -1 : 1;
    return 0;
}

namespace {

/* Appends bytes to a prefix until it is full. */
class PrefixWriter {
public:
    explicit PrefixWriter(nd_order_prefix *prefix) : prefix_(prefix) {}

    void put(uint8_t byte)
    {
        if (length_ < nd_order_prefix::bytes)
            bytes_[length_++] = byte;
        else
            overflow_ = true;
    }

    /* Big-endian, so the byte order is the value's. */
    void put32(uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            put((uint8_t)(value >> shift));
    }

    /* A name, then the 0 that ends it: the empty name sorts first and a
    ** name before the names it begins. False when the name has no folded
    ** form (the encoding ends there). */
    bool putName(const nd_name_order &name)
    {
        if (name.wide) {
            if (name.foldedLength < 0)
                return false;
            for (int32_t i = 0; i < name.foldedLength; i++)
                put((uint8_t)name.folded[i]);
        }
        put(0);
        return true;
    }

    void finish(bool whole)
    {
        for (int i = length_; i < nd_order_prefix::bytes; i++)
            bytes_[i] = 0;
        for (int k = 0; k < nd_order_prefix::bytes / 8; k++) {
            uint64_t word = 0;
            for (int b = 0; b < 8; b++)
                word = word << 8 | bytes_[8 * k + b];
            prefix_->words[k] = word;
        }
        prefix_->length = (uint8_t)length_;
        prefix_->whole = whole && !overflow_;
    }

private:
    nd_order_prefix *prefix_;
    uint8_t bytes_[nd_order_prefix::bytes];
    int length_ = 0;
    bool overflow_ = false;
};

} // namespace

void nd_order_prefix_of(const nd_name_order &order, nd_order_prefix *prefix)
{
    PrefixWriter writer(prefix);
    writer.finish(writer.putName(order));
}

/* In a consistent set, member dependencies with a component sort after all
** others, by component id; all others by descending type, then names. */
void nd_order_prefix_of(const nd_dependency_order &order, nd_order_prefix *prefix)
{
    PrefixWriter writer(prefix);
    if (order.member && order.hasComponent) {
        writer.put(1);
        writer.put32((uint32_t)order.componentId ^ 0x80000000u);
        writer.finish(true);
        return;
    }
    writer.put(0);
    writer.put32(~((uint32_t)order.depType ^ 0x80000000u));
    writer.finish(writer.putName(order.type) && writer.putName(order.name) && writer.putName(order.library));
}

namespace {

/* Byte d of a record's prefix. */
inline unsigned prefixByte(const nd_order_prefix &r, int d)
{
    return (unsigned)(r.words[d >> 3] >> (56 - 8 * (d & 7))) & 0xffu;
}

/* A most-significant-first distribution sort of prefix records. Each range
** holds records that share their first bytes up to some depth, in their
** original order. The range is distributed on its first few varying bytes at once,
** each byte replaced by its rank among the values it takes, so that one
** pass does the work of several and the buckets stay dense. A range in
** which some encoding ends before the bytes vary is ordered by comparison:
** there the full keys decide. A range and the area beside it trade places
** at each level, so records move once per level and are never copied back. */
class PrefixSort {
public:
    PrefixSort(size_t n, nd_order_full_compare full, const void *context)
        : full_(full), context_(context), bucketOf_(new uint32_t[n])
    {
    }

    /* Orders the n records of a, other holding room for n records, and
    ** answers where they are: in other when into is set, else in a. At the
    ** top level (depth 0) a range that is not distributed is ordered in a
    ** whatever into says. The area the result is not in is left in any
    ** state. With order, a distribution that leaves every record alone in
    ** its bucket writes the records' indexes to order in their order
    ** instead of moving the records, and answers null. */
    nd_order_prefix *sort(nd_order_prefix *a, nd_order_prefix *other, size_t n, bool into, int depth,
                          const nd_order_spread *given = nullptr, int32_t *order = nullptr)
    {
        // Where a range ordered without distribution goes.
        nd_order_prefix *in = into && depth > 0 ? other : a;
        if (n <= smallRange) {
            if (in != a)
                std::copy(a, a + n, in);
            insertionSort(in, n);
            return in;
        }
        nd_order_spread spread;
        if (given)
            spread = *given;
        else
            for (size_t i = 0; i < n; i++)
                spread.note(a[0], a[i]);
        const uint64_t *varies = spread.varies;
        const int minLength = spread.minLength;
        const bool allWhole = spread.allWhole;
        int first = nd_order_prefix::bytes;
        for (int k = 0; k < words && first == nd_order_prefix::bytes; k++)
            if (varies[k])
                first = 8 * k + __builtin_clzll(varies[k]) / 8;
        if (first == nd_order_prefix::bytes && allWhole) {
            // All equal: their order stands.
            if (in != a)
                std::copy(a, a + n, in);
            return in;
        }
        if (minLength <= first) {
            if (in != a)
                std::copy(a, a + n, in);
            std::stable_sort(in, in + n,
                             [this](const nd_order_prefix &x, const nd_order_prefix &y) { return compare(x, y) < 0; });
            return in;
        }

        // The varying bytes before the first encoding ends, as many as give
        // no more buckets than a few per record.
        int positions[maxPositions];
        int count = 0;
        for (int d = first; d < minLength && count < maxPositions; d++)
            if ((varies[d >> 3] >> (56 - 8 * (d & 7))) & 0xffu)
                positions[count++] = d;
        uint32_t(*histogram)[256] = histogram_;
        std::fill_n(&histogram[0][0], 256 * count, 0u);
        for (size_t i = 0; i < n; i++)
            for (int j = 0; j < count; j++)
                histogram[j][prefixByte(a[i], positions[j])]++;
        const uint64_t cap = std::max<uint64_t>(256, 2 * (uint64_t)n);
        uint64_t buckets = 1;
        int used = 0;
        uint32_t values[maxPositions] = {};
        for (; used < count; used++) {
            uint32_t distinct = 0;
            for (int b = 0; b < 256; b++)
                distinct += histogram[used][b] != 0;
            if (used > 0 && buckets * distinct > cap)
                break;
            values[used] = distinct;
            buckets *= distinct;
        }
        // Each used byte's rank times the weight of its place.
        uint64_t weight = 1;
        for (int j = used - 1; j >= 0; j--) {
            uint32_t rank = 0;
            for (int b = 0; b < 256; b++)
                histogram[j][b] = histogram[j][b] ? (uint32_t)(rank++ * weight) : 0;
            weight *= values[j];
        }
        // Each depth keeps its counts: they mark its buckets while deeper
        // levels sort them.
        std::vector<uint32_t> &counts = counts_[depth];
        counts.assign((size_t)buckets + 1, 0);
        bool alone = order && buckets >= n;
        for (size_t i = 0; i < n; i++) {
            uint32_t bucket = 0;
            for (int j = 0; j < used; j++)
                bucket += histogram[j][prefixByte(a[i], positions[j])];
            bucketOf_[i] = bucket;
            alone &= counts[bucket + 1]++ == 0;
        }
        for (size_t b = 1; b < counts.size(); b++)
            counts[b] += counts[b - 1];
        // Records land all over the other area: fetch their places ahead.
        const size_t ahead = 16;
        if (alone) {
            // Records in different buckets differ in a used byte, inside
            // both encodings: they are all distinct and need no more sorting,
            // so only their indexes move, which are an eighth of their size.
            for (size_t i = 0; i < n; i++) {
                if (i + ahead < n)
                    __builtin_prefetch(&order[counts[bucketOf_[i + ahead]]], 1);
                order[counts[bucketOf_[i]]] = a[i].index;
            }
            return nullptr;
        }
        for (size_t i = 0; i < n; i++) {
            if (i + ahead < n)
                __builtin_prefetch(&other[counts[bucketOf_[i + ahead]]], 1);
            other[counts[bucketOf_[i]]++] = a[i];
        }

        // A bucket's records share the used bytes, so every byte up to the
        // last; counts[b] now ends bucket b. The histograms are free again
        // for deeper levels.
        size_t start = 0;
        for (size_t b = 0; b < (size_t)buckets; b++) {
            const size_t end = counts[b];
            if (end - start > 1)
                sort(other + start, a + start, end - start, !into, depth + 1);
            else if (end > start && !into)
                a[start] = other[start];
            start = end;
        }
        return into ? other : a;
    }

private:
    static constexpr int words = nd_order_prefix::bytes / 8;
    static constexpr int maxPositions = 6;
    static constexpr size_t smallRange = 16;

    int compare(const nd_order_prefix &x, const nd_order_prefix &y) const
    {
        return nd_order_compare_records(x, y, full_, context_);
    }

    /* Stable: a record moves only past records that sort after it. */
    void insertionSort(nd_order_prefix *a, size_t n) const
    {
        for (size_t i = 1; i < n; i++) {
            nd_order_prefix x = a[i];
            size_t j = i;
            for (; j > 0 && compare(a[j - 1], x) > 0; j--)
                a[j] = a[j - 1];
            a[j] = x;
        }
    }

    nd_order_full_compare full_;
    const void *context_;
    std::unique_ptr<uint32_t[]> bucketOf_; // written before read
    std::vector<uint32_t> counts_[nd_order_prefix::bytes + 1];
    uint32_t histogram_[maxPositions][256];
};

} // namespace

nd_order_prefix *nd_order_sort(nd_order_prefix *records, nd_order_prefix *spare, size_t n, nd_order_full_compare full,
                               const void *context, const nd_order_spread *spread, int32_t *order)
{
    // A distributed range ends in spare, which saves moving it back.
    return PrefixSort(n, full, context).sort(records, spare, n, true, 0, spread, order);
}

template <class Param> static nd_name_key parameterKey(Param *p)
{
    if (!p)
        return nd_name_key();
    auto definition = p->getDefinition();
    return definition.isNull() ? nd_name_key() : nd_make_name_key(definition->getVyrEName());
}

nd_name_key nd_order_key(ND_Parameter_K01 *p) { return parameterKey(p); }
nd_name_key nd_order_key(ND_Parameter_J03 *p) { return parameterKey(p); }

/* name, else fallback when name is empty, into the key's slot. */
static void dependencyName(nd_dependency_key &key, int slot, nd_name_order nd_dependency_order::*field, xstring name,
                           ND_ModelDescriptor_J03 *descriptor, xstring (ND_ModelDescriptor_J03::*fallback)())
{
    nd_name_key k = nd_make_name_key(std::move(name));
    if (!k.order.wide && descriptor)
        k = nd_make_name_key((descriptor->*fallback)());
    key.order.*field = k.order;
    key.texts[slot] = std::move(k.text);
}

nd_dependency_key nd_order_key(ND_Dependency_J03 *d)
{
    nd_dependency_key key;
    if (!d)
        return key;
    nd_dependency_order &order = key.order;
    order.member = d->getIsMemberDependency() != 0;
    xrchandle<ND_Component_J03> component = d->getComponent();
    order.hasComponent = !component.isNull();
    if (order.hasComponent)
        order.componentId = component->getId();
    order.depType = d->getDepType();
    xrchandle<ND_ModelDescriptor_J03> descriptor = d->getToModelDescriptor();
    dependencyName(key, 0, &nd_dependency_order::type, xstring(), descriptor, &ND_ModelDescriptor_J03::getType);
    dependencyName(key, 1, &nd_dependency_order::name, d->getToModelNameAsStored(), descriptor,
                   &ND_ModelDescriptor_J03::getName);
    dependencyName(key, 2, &nd_dependency_order::library, d->getToLibraryNameAsStored(), descriptor,
                   &ND_ModelDescriptor_J03::getLibraryName);
    return key;
}

template <class Instance> static nd_name_key instanceKey(Instance *i)
{
    if (!i)
        return nd_name_key();
    nd_name_key key = nd_make_name_key(i->getAsStoredName());
    return key.order.wide ? key : nd_make_name_key(i->getName());
}

nd_name_key nd_order_key(ND_Instance_J03 *i) { return instanceKey(i); }
nd_name_key nd_order_key(ND_Instance_L03 *i) { return instanceKey(i); }

/* base's elements in order, each replaced by the overrides' equal element
** where the overrides hold one. */
template <class Seq> static void overlayInto(Seq *out, Seq *base, Seq *overrides)
{
    int32_t n = base ? base->length() : 0;
    for (int32_t i = 0; i < n; i++) {
        typename Seq::ndvalue &element = base->elementAt(i);
        int32_t at = 0;
        if (!element.isNull() && nd_sorted_search(overrides, element.get(), &at))
            out->append(overrides->elementAt(at));
        else
            out->append(element);
    }
}

xrchandle<ND_Model_L03> nd_model_l03_overlay(xrchandle<ND_Model_L03> base, xrchandle<ND_Model_L03> overrides)
{
    if (base.isNull() || overrides.isNull())
        return xrchandle<ND_Model_L03>();

    xrchandle<ND_ParamSet_K01> params = base->getParameters();
    xrchandle<ND_ParamSet_K01> overParams = overrides->getParameters();
    xrchandle<ND_ParamArray_K01> overArray = overParams.isNull() ? nullptr : overParams->getParameters().get();
    if (!overArray.isNull() && !params.isNull()) {
        xrchandle<ND_ParamArray_K01> baseArray = params->getParameters();
        xrchandle<ND_ParamArray_K01> array(new ND_ParamArray_K01(baseArray.isNull() ? 0 : baseArray->length()));
        overlayInto(array.get(), baseArray.get(), overArray.get());
        ND_ParamSet_K01_i *set = new ND_ParamSet_K01_i();
        set->setParameters(array);
        params = set;
    }

    xrchandle<ND_ModelDependencies_L03> deps = base->getDependencies();
    xrchandle<ND_ModelDependencies_L03> overDeps = overrides->getDependencies();
    if (!deps.isNull() && !overDeps.isNull()) {
        xrchandle<ND_DependencySet_L03> baseSet = deps->getDependencies();
        xrchandle<ND_DependencySet_L03> set(new ND_DependencySet_L03(baseSet.isNull() ? 0 : baseSet->length()));
        overlayInto(set.get(), baseSet.get(), overDeps->getDependencies().get());
        deps = new ND_ModelDependencies_L03_i(set);
    }

    return new ND_Model_L03_i(overrides->getDescriptor(), overrides->getProperties(), deps, params, nullptr, nullptr,
                              nullptr, overrides->getVerified(), overrides->getBoundingBox());
}
