/*
** Model identity, bounding box and placement scaling between a model's
** header and its ND.
*/
#include "nd/engine/ndidentity.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "basictk/rtlcore/stringsrc/qmostrbuf.h"
#include "jix/jixstd/services/xobjectnew.h"

#include "modeldata/pmetamodel.h"
#include "modeldata/pobjmark.h"
#include "modeldata/uobjid.h"
#include "modelfile/vizsubtype.h"
#include "nd/engine/ndparams.h"
#include "nd/gen/editable/editable_l03.h"

namespace {

/* The names of a J01 placement's parameters, in the matrix's order. */
constexpr const char *kMatrixNames[12] = {
    "QVL_COMP_MATRIX_E00", "QVL_COMP_MATRIX_E01", "QVL_COMP_MATRIX_E02", "QVL_COMP_MATRIX_E10",
    "QVL_COMP_MATRIX_E11", "QVL_COMP_MATRIX_E12", "QVL_COMP_MATRIX_E20", "QVL_COMP_MATRIX_E21",
    "QVL_COMP_MATRIX_E22", "QVL_COMP_MATRIX_E30", "QVL_COMP_MATRIX_E31", "QVL_COMP_MATRIX_E32",
};

/* The units of text before its end; seen gets every bit set in any of them. */
size_t measure(const char16_t *text, char16_t &seen)
{
    // Two units a turn, the second read only past a first that is not the end.
    size_t n = 0;
    char16_t bits = 0;
    for (;; n += 2) {
        const char16_t first = text[n];
        if (!first)
            break;
        const char16_t second = text[n + 1];
        bits |= first | second;
        if (!second) {
            n++;
            break;
        }
    }
    seen = bits;
    return n;
}

/* Names are mostly ASCII, which lowers as A-Z to a-z in every locale: those
** are made straight into a new buffer; anything else goes through the
** string's own making and lowering. */
bool takes_fast_path(size_t n, char16_t seen) { return seen < 0x80 && n && n < size_t(INT_MAX / 2); }

/* A new buffer of n units and the terminator; null without memory. */
qmoStrBuf *new_buffer(size_t n, char16_t **data)
{
    qmoStrBuf *buffer = qmoStrBuf_NewWide(int((n + 1) * sizeof(char16_t)), data);
    if (buffer)
        (*data)[n] = 0;
    return buffer;
}

/* out takes buffer over, dropping what it held, once the text (which may
** be out's own) has been read. It is made in out's place: a temporary and
** its move cost as much again. The narrow form is made when first asked for. */
void adopt(xstring &out, qmoStrBuf *buffer, char16_t *data)
{
    out.~xstring();
    new (&out) xstring(__xstring_c{buffer, nullptr, data}, false);
}

/* Four ASCII units as one word, their A-Z lowered: a lane's top bit of
** c + 0x80 - 'A' is set from 'A' on, of c + 0x80 - 'Z' - 1 past 'Z', and
** neither sum carries into the next lane. */
uint64_t lower_word(uint64_t units)
{
    constexpr uint64_t kLanes = 0x0001000100010001;
    const uint64_t fromA = units + kLanes * (0x80 - u'A');
    const uint64_t pastZ = units + kLanes * (0x80 - u'Z' - 1);
    return units + ((fromA & ~pastZ & kLanes * 0x80) >> 2);
}

/* n ASCII units of text lowered into low and, given same, copied there as
** they are; four at a time, the last four overlapping when n is not a
** multiple. */
void lower_ascii(char16_t *low, char16_t *same, const char16_t *text, size_t n)
{
    if (n < 4) {
        for (size_t i = 0; i < n; i++) {
            const char16_t c = text[i];
            low[i] = char16_t(c + (char16_t(c - u'A') < 26 ? u'a' - u'A' : 0));
            if (same)
                same[i] = c;
        }
        return;
    }
    const auto four = [&](size_t i) {
        uint64_t units;
        std::memcpy(&units, text + i, sizeof units);
        if (same)
            std::memcpy(same + i, &units, sizeof units);
        units = lower_word(units);
        std::memcpy(low + i, &units, sizeof units);
    };
    // Names are short: one word at a time beats the compilers' vector loops,
    // which this form keeps them from making.
    for (size_t i = 0;; i += 4) {
        if (i + 4 > n)
            i = n - 4;
        four(i);
        if (i + 4 == n)
            return;
    }
}

void lower_into(xstring &out, const char16_t *text)
{
    if (!text) {
        out = xstring();
        return;
    }
    char16_t seen = 0;
    const size_t n = measure(text, seen);
    char16_t *data = nullptr;
    qmoStrBuf *buffer = takes_fast_path(n, seen) ? new_buffer(n, &data) : nullptr;
    if (!buffer) {
        out = xstring(text).ToLower();
        return;
    }
    lower_ascii(data, nullptr, text, n);
    adopt(out, buffer, data);
}

} // namespace

xstring nd_lower_name(const char16_t *text)
{
    xstring out;
    lower_into(out, text);
    return out;
}

void nd_lower_name_into(xstring &out, const char16_t *text) { lower_into(out, text); }

/* The text is read once for both. */
void nd_copy_and_lower_name_into(xstring &copy, xstring &lowered, const char16_t *text)
{
    if (text) {
        char16_t seen = 0;
        const size_t n = measure(text, seen);
        char16_t *low = nullptr, *same = nullptr;
        qmoStrBuf *lowBuffer = takes_fast_path(n, seen) ? new_buffer(n, &low) : nullptr;
        qmoStrBuf *sameBuffer = lowBuffer ? new_buffer(n, &same) : nullptr;
        if (sameBuffer) {
            lower_ascii(low, same, text, n);
            adopt(lowered, lowBuffer, low);
            adopt(copy, sameBuffer, same);
            return;
        }
        if (lowBuffer)
            lowBuffer->Release();
    }
    // The text may be either string's own: both are made before either changes.
    xstring low;
    lower_into(low, text);
    copy = text;
    lowered = std::move(low);
}

/* Filled member by member: each text is made in its place, not copied. */
void nd_put_model_descriptor_typed(xrchandle<ND_ModelDescriptor_J03> &out, const char16_t *name,
                                   const char16_t *library, const xstring &lowType, void *model, int32_t revnum,
                                   int32_t subtype)
{
    nd_model_revision(model, &revnum, &subtype);
    xrttiobject *type = ND_ModelDescriptor_J03::rtti();
    ND_ModelDescriptor_J03_i *made = new ND_ModelDescriptor_J03_i(ndfactory, 0);
    out = xrcadoptnew<ND_ModelDescriptor_J03>(made, type);
    lower_into(made->Name, name);
    if (library)
        lower_into(made->LibraryName, library);
    made->Type = lowType;
    made->SubType = viz_subtype_name(subtype);
    made->RevNum = revnum;
}

void nd_model_revision(void *model, int32_t *revnum, int32_t *subtype)
{
    if (model) {
        *revnum = pmeta_get_revnum(model);
        pmeta_get_sub_class(model, subtype);
    }
}

xrchandle<ND_ModelDescriptor_J03> nd_make_model_descriptor(const char16_t *name, const char16_t *library,
                                                           const char16_t *type, void *model, int32_t revnum,
                                                           int32_t subtype)
{
    xrchandle<ND_ModelDescriptor_J03> descriptor;
    nd_put_model_descriptor_typed(descriptor, name, library, nd_lower_name(type), model, revnum, subtype);
    return descriptor;
}

void nd_import_revnum(xrchandle<ND_ModelDescriptor_J03> descriptor, P_object *target)
{
    if (!descriptor.isNull() && target && target->ref_count > 0)
        target->revnum_std = descriptor->getRevNum();
}

xrchandle<ND_UobjId_L03> nd_make_ver_key(void *model)
{
    const pobj_uobj_id *id = pmeta_get_p_obj_ver_key(model);
    if (!id)
        return nullptr;
    return new ND_UobjId_L03_i(id->time, id->random_num, id->hostid);
}

int nd_import_ver_key(P_object *target, xrchandle<ND_UobjId_L03> id)
{
    if (!target || target->ref_count <= 0)
        return 0;
    pobj_uobj_id values{};
    if (!id.isNull())
        values = {id->gettime(), id->getrandom_num(), id->gethostid()};
    copy_uobj_id(&values, &target->uobj_id);
    return 0;
}

xrchandle<ND_BoundingBoxMatrix> nd_make_bounding_box(void *model, const char16_t *instance_name)
{
    double box[6];
    if (!nd_model_header(model) || pmeta_get_bounding_box(model, box, instance_name) != 0)
        return nullptr;
    return new ND_BoundingBoxMatrix_i(box);
}

int nd_import_bounding_box(P_object *target, xrchandle<ND_BoundingBoxMatrix> box)
{
    if (box.isNull())
        return 0;
    const double values[6] = {box->getB_00(), box->getB_01(), box->getB_02(),
                              box->getB_10(), box->getB_11(), box->getB_12()};
    p_obj_set_bounding_box(target, values);
    return 0;
}

bool nd_rescale_applies(double factor) { return factor > 1e-9 && !nd_length_factor_is_one(factor); }

xrchandle<ND_Model_L03> nd_rescale_model(xrchandle<ND_Model_L03> model, double factor)
{
    if (model.isNull())
        return nullptr;
    xrchandle<ND_BoundingBoxMatrix> box = model->getBoundingBox();
    if (!box.isNull()) {
        const double values[6] = {box->getB_00() * factor, box->getB_01() * factor, box->getB_02() * factor,
                                  box->getB_10() * factor, box->getB_11() * factor, box->getB_12() * factor};
        box = new ND_BoundingBoxMatrix_i(values);
    }
    xrchandle<ND_ModelDependencies_L03> dependencies = model->getDependencies();
    if (!dependencies.isNull()) {
        xrchandle<ND_ModelDependencies_L03_m> view(new ND_ModelDependencies_L03_m(dependencies));
        nd_rescale_visitor visitor(factor);
        view->forEachDependency(visitor);
        dependencies = view.get();
    }
    return new ND_Model_L03_i(model->getDescriptor(), model->getProperties(), dependencies, model->getParameters(),
                              model->getFamTable(), model->getVerKey(), model->getDesignatedItems(),
                              model->getVerified(), box);
}

xrchandle<ND_Dependency_L03> nd_rescale_visitor::visit(xrchandle<ND_Dependency_L03> dependency)
{
    xrchandle<ND_Component_J03> component = dependency.isNull() ? nullptr : dependency->getComponent();
    double values[12];
    if (component.isNull() || !nd_comp_matrix_values(component->getMatrix(), values))
        return dependency;
    for (int i = 9; i < 12; i++)
        values[i] *= factor_;
    xrchandle<ND_Component_J03> scaled(new ND_Component_J03_i(
        component->getId(), component->getNumber(), component->getRevNum(), component->getReferenceControl(),
        component->getName(), new ND_CompMatrix_i(values), component->getChanged(), component->getLayerIdx()));
    xrchandle<ND_Dependency_L03_i> replaced(new ND_Dependency_L03_i(
        dependency->getToModelDescriptor(), dependency->getToModelNameAsStored(),
        dependency->getToLibraryNameAsStored(), dependency->getDepType(), dependency->getReason(),
        dependency->getFlags(), dependency->getCompCount(), scaled, dependency->getIndirectMember(),
        dependency->getParameters_K01(), dependency->getCompInstruction()));
    // The member-wise form leaves the J03 parameters out; they are kept too.
    replaced->setParameters(dependency->getParameters());
    return replaced.get();
}

bool nd_comp_matrix_values(xrchandle<ND_CompMatrix> matrix, double out[12])
{
    if (matrix.isNull())
        return false;
    ND_CompMatrix *m = matrix.get();
    const double values[12] = {m->getE_00(), m->getE_01(), m->getE_02(), m->getE_10(), m->getE_11(), m->getE_12(),
                               m->getE_20(), m->getE_21(), m->getE_22(), m->getE_30(), m->getE_31(), m->getE_32()};
    for (int i = 0; i < 12; i++)
        out[i] = values[i];
    return true;
}

bool nd_j01_comp_matrix_values(xrchandle<ND_ParameterDict> parameters, double out[12])
{
    bool all = true;
    for (int i = 0; i < 12; i++)
        if (!nd_j01_get_real_parameter(parameters, kMatrixNames[i], &out[i]))
            all = false;
    return all;
}

bool nd_j01_get_real_parameter(xrchandle<ND_ParameterDict> parameters, const char *name, double *out)
{
    xrchandle<ND_Parameter_J01> parameter;
    if (parameters.isNull() || !name || !parameters->lookup(name, &parameter) || parameter.isNull())
        return false;
    xrchandle<ND_ParamValue_J01> value = parameter->getValue();
    if (value.isNull() || value->getDiscr() != 3)
        return false;
    *out = value->getDoubleValue();
    return true;
}
