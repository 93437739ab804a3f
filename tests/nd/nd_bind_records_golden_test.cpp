/*
** Hand-written documents of the record modules (figures, named views,
** explode and layer states, representations, styles, reference-only states,
** system parameters, component paths, designation, manufacturing records and
** family tables): our writer gives them byte for byte, our reader gives
** back equal graphs, and Python's parsers see the same trees.
*/
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "jix/jixstd/services/xnamedcont.h"
#include "nd/gen/comp_info_k01.h"
#include "nd/gen/compath_info_k01.h"
#include "nd/gen/nd_designate_k01.h"
#include "nd/gen/nd_explstate_l01.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_figure_l01.h"
#include "nd/gen/nd_layerstate_l01.h"
#include "nd/gen/nd_mfgenc_j03.h"
#include "nd/gen/nd_namedview_l01.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_refonly_state_l01.h"
#include "nd/gen/nd_simprep_j03.h"
#include "nd/gen/nd_simprep_l01.h"
#include "nd/gen/nd_style_l01.h"
#include "nd/gen/nd_sysparam_j03.h"
#include "tests/nd/ndbindtest.h"

namespace {

using ndbindtest::expectSameGraph;
using ndbindtest::golden;

/* The top sequence of an extracted file, holding the objects in order. */
xany topSequence(std::initializer_list<xobject *> objects)
{
    // The order of the arguments is the order in the document, so moving one changes the expected
    // bytes.
    xanysequence *s = xanysequence_new();
    for (xobject *o : objects)
        s->append(xany(o));
    return xany(static_cast<xobject *>(s));
}

// Returns a plain pointer that no handle holds here. The builders below store it in a field of the
// parent, in a sequence or in an any.
template <class T> T *make() { return T::factory(0); }

// An empty list gives an empty sequence, not a null one; styles relies on this for SubstIdTab.
xintsequence *ints(std::initializer_list<int32_t> values)
{
    xintsequence *s = xintsequence_new();
    for (int32_t v : values)
        s->append(v);
    return s;
}

// S is the container and E the element type it takes. E is spelled out at the calls because the
// builders return the _i classes, and the list has to convert them to E pointers. Where a
// container should be empty, the callers use S::create() directly.
template <class S, class E> S *seq(std::initializer_list<E *> elements)
{
    S *s = S::create();
    for (E *e : elements)
        s->append(e);
    return s;
}

/* ---- Figures and named views ---- */

ND_Figure_L01_i *figure(int32_t id, const char *label)
{
    // Sets just the id and label. What a caller does not add stays as the factory left it, so
    // "Detail" is a nearly bare figure beside the full "Main".
    ND_Figure_L01_i *f = make<ND_Figure_L01_i>();
    f->Id = id;
    f->Label = xstring(label);
    return f;
}

// Takes the step id before the step number: steps(11, 2) gives Step_id 11 and Step_num 2.
ND_ProcessSteps_L01_i *steps(int32_t id, int32_t num)
{
    ND_ProcessSteps_L01_i *p = make<ND_ProcessSteps_L01_i>();
    p->Step_id = id;
    p->Step_num = num;
    return p;
}

/* A 4x4 matrix filled row by row through its sixteen cells. */
template <class M> M *matrix(double M::*const (&cells)[16], const double (&values)[16])
{
    M *m = make<M>();
    // cells[i] is a pointer to member, so the order of the table decides which field gets
    // values[i]; the two tables below must list their cells row by row.
    for (int i = 0; i < 16; i++)
        m->*cells[i] = values[i];
    return m;
}

// The parameter is a reference to an array of sixteen, so a longer list does not compile, while a
// shorter one would be filled up with zeros.
ND_ViewMatrix_i *viewMatrix(const double (&l)[16])
{
    using M = ND_ViewMatrix_i;
    // Index 4 * row + column: value 12 goes to L_30 and value 13 to L_31. Swapping two entries
    // would move numbers to other elements without a compile error.
    static double M::*const cells[16] = {&M::L_00, &M::L_01, &M::L_02, &M::L_03, &M::L_10, &M::L_11,
                                         &M::L_12, &M::L_13, &M::L_20, &M::L_21, &M::L_22, &M::L_23,
                                         &M::L_30, &M::L_31, &M::L_32, &M::L_33};
    return matrix(cells, l);
}

ND_PanZoomMatrix_i *panZoom(const double (&pz)[16])
{
    using M = ND_PanZoomMatrix_i;
    // Same layout as the view matrix, with the PZ fields: value 5 is PZ_11 and value 12 is PZ_30.
    static double M::*const cells[16] = {&M::PZ_00, &M::PZ_01, &M::PZ_02, &M::PZ_03, &M::PZ_10, &M::PZ_11,
                                         &M::PZ_12, &M::PZ_13, &M::PZ_20, &M::PZ_21, &M::PZ_22, &M::PZ_23,
                                         &M::PZ_30, &M::PZ_31, &M::PZ_32, &M::PZ_33};
    return matrix(cells, pz);
}

// Leaves both matrices unset. The caller adds them to "Front" but not to "Top", so one list holds
// a view with matrices and one without.
ND_NamedView_L01_i *namedView(int32_t id, const char *name)
{
    ND_NamedView_L01_i *v = make<ND_NamedView_L01_i>();
    v->Id = id;
    v->Type = 0;
    v->Name = xstring(name);
    return v;
}

// Two top objects: a figure with its optional parts filled in, and a set of two named views.
xany figuresViews()
{
    ND_Figure_L01_i *main = figure(1, "Main");
    ND_CanvasSize_L01_i *canvas = make<ND_CanvasSize_L01_i>();
    canvas->Width = 640;
    canvas->Height = 480;
    main->CanvasSize = canvas;
    ND_Thumbnail_L01_i *thumb = make<ND_Thumbnail_L01_i>();
    thumb->Width = 64;
    thumb->Height = 48;
    thumb->Image = xstring("iVBORw0KGgo=");
    main->Thumbnail = thumb;
    ND_FigureList_L01_i *strip = make<ND_FigureList_L01_i>();
    // A figure inside a figure: the film strip holds a sequence of the same type as its owner,
    // which takes the writer and reader through that type twice.
    strip->FigureSeq = seq<ND_FigureSeq_L01, ND_Figure_L01>({figure(2, "Detail")});
    main->FilmStripHolder = strip;
    ND_PICombState_L01_i *comb = make<ND_PICombState_L01_i>();
    comb->Id = 3;
    comb->Type = 2;
    comb->Name = xstring("Exploded");
    main->CombState = comb;
    main->ProcessSteps = steps(11, 2);

    ND_NamedView_L01_i *front = namedView(1, "Front");
    // The last row starts at value 12, so L_30 is 10.5 and L_31 is -2.25. Together with the whole
    // numbers they cover a fraction, a negative and reals without decimals.
    front->VMatrix = viewMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.5, -2.25, 0, 1});
    front->PZMatrix = panZoom({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.25, 0.5, 0, 1});
    ND_NamedViewSet_L01_i *views = make<ND_NamedViewSet_L01_i>();
    views->NamedViewList = seq<ND_NamedViewList_L01, ND_NamedView_L01>({front, namedView(2, "Top")});
    return topSequence({xobjectof(main), xobjectof(views)});
}

/* ---- Explode and layer states ---- */

ND_BaseVector_L01_i *vec(double x, double y, double z)
{
    // Used for axes, break points and line points alike; the coordinates are reals even where the
    // callers pass whole numbers.
    ND_BaseVector_L01_i *v = make<ND_BaseVector_L01_i>();
    v->X_Point = x;
    v->Y_Point = y;
    v->Z_Point = z;
    return v;
}

// Argument order is font, color, width, so genInfo(1, 5, 2) makes color 5 and width 2. All three
// are plain integers, and the compiler would not notice a swap.
ND_BaseGenInfo_L01_i *genInfo(int32_t font, int32_t color, int32_t width)
{
    ND_BaseGenInfo_L01_i *g = make<ND_BaseGenInfo_L01_i>();
    g->OffLine_Font = font;
    g->OffLine_Color = color;
    g->OffLine_width = width;
    return g;
}

// The list is stored as given and may be null, which the "Unset" state uses to differ from
// "Empty".
ND_LayerStateItem_L01_i *layerState(int32_t id, const char *name, ND_LayerStatusSeq_L01 *list)
{
    ND_LayerStateItem_L01_i *s = make<ND_LayerStateItem_L01_i>();
    s->Id = id;
    s->Type = 0;
    s->Name = xstring(name);
    s->LayerStatusList = list;
    return s;
}

// Builds from the leaves upwards: the member and the offset line first, then the rule that holds
// both, then the layer states. Four top objects result.
xany states()
{
    ND_ExplState_Member_L01_i *member = make<ND_ExplState_Member_L01_i>();
    // The path is a sequence of integers, here 3 then 7; the line's first reference below uses a
    // path with one element.
    member->MembPath = ints({3, 7});
    ND_BaseMatrix43_L01_i *sys = make<ND_BaseMatrix43_L01_i>();
    sys->X_Vect = vec(1, 0, 0);
    sys->Y_Vect = vec(0, 1, 0);
    sys->Z_Vect = vec(0, 0, 1);
    member->MembLocalSys = sys;
    member->MembFlag = 0;

    ND_ExplStateJog_L01_i *jog = make<ND_ExplStateJog_L01_i>();
    jog->SegmentIdx = 1;
    jog->JogBreakPoint = vec(0.5, 0.25, 0);
    ND_ExplState_OlineSel3d_i *ref = make<ND_ExplState_OlineSel3d_i>();
    ref->MembPath = ints({3});
    ref->SelType = 2;
    ref->SelId = 40;
    ND_ExplState_OffLine_L01_i *offline = make<ND_ExplState_OffLine_L01_i>();
    offline->OffLineID = 9;
    offline->JogPointArr = seq<ND_ESOlineJogArr_L01, ND_ExplStateJog_L01>({jog});
    offline->OffLineFirstRef = ref;
    offline->OLineStartLength = 1.5;
    offline->OLineEndLength = 2;
    // Two points, one at the origin and one with a fraction and a negative coordinate, 12.5 and
    // -4, so the spelling of reals is checked inside nested sequences.
    offline->OLinePointArr = seq<ND_ESOlinePointArr_L01, ND_BaseVector_L01>({vec(0, 0, 0), vec(12.5, 0, -4)});
    offline->OLineGenInfo = genInfo(1, 5, 2);

    ND_ExplStateRule_L01_i *rule = make<ND_ExplStateRule_L01_i>();
    rule->Id = 1;
    rule->Type = 4;
    rule->Name = xstring("Exploded");
    rule->ExpStateType = 1;
    rule->ExpStateCompArr = seq<ND_ExplStateMembArr, ND_ExplState_Member_L01>({member});
    rule->ExpStateOlineArr = seq<ND_ESOlineArr_L01, ND_ExplState_OffLine_L01>({offline});
    // A second object of the type used for the line itself, with other numbers (0, 1, 1 against 1,
    // 5, 2), so mixing up the two would show in the document.
    rule->DefOLineGenInfo = genInfo(0, 1, 1);
    ND_ExplStates_L01_i *expl = make<ND_ExplStates_L01_i>();
    expl->ExplStatesArr = seq<ND_ExplStateTotalArr, ND_ExplStateRule_L01>({rule});

    ND_LayerStatus_L01_i *status = make<ND_LayerStatus_L01_i>();
    status->Id = 5;
    status->Type = 1;
    status->Name = xstring("DATUMS");
    status->DisplayStatus = 2;
    ND_LayerStates_L01_i *layers = make<ND_LayerStates_L01_i>();
    // Three states for one field: a list with an element, a list with none and no list at all. The
    // written forms must differ, and the reader must keep them apart.
    layers->LayerStateList = seq<ND_LayerStateItemSeq_L01, ND_LayerStateItem_L01>(
        {layerState(1, "Default", seq<ND_LayerStatusSeq_L01, ND_LayerStatus_L01>({status})),
         layerState(2, "Empty", ND_LayerStatusSeq_L01::create()), layerState(3, "Unset", nullptr)});
    // The same distinction one level up: this object has an empty list, and the last top object
    // below has its list left unset.
    ND_LayerStates_L01_i *empty = make<ND_LayerStates_L01_i>();
    empty->LayerStateList = ND_LayerStateItemSeq_L01::create();
    return topSequence({xobjectof(expl), xobjectof(layers), xobjectof(empty), xobjectof(make<ND_LayerStates_L01_i>())});
}

/* ---- Representations, styles and reference-only states ---- */

ND_SubstituteStruct_L01_i *substitute(int32_t id, int32_t type, const char *name)
{
    // Note the order: id, type, name, while the fields filled are StateId, Type and StateName.
    ND_SubstituteStruct_L01_i *s = make<ND_SubstituteStruct_L01_i>();
    s->StateId = id;
    s->Type = type;
    s->StateName = xstring(name);
    return s;
}

// Any of the three parts may be null. The map in simpRepJ03 uses this for a member with a
// descriptor and properties, one with just a component, and one with nothing.
ND_Member_J03_i *member(ND_ModelDescriptor_J03 *descriptor, ND_ModelProperties_J03 *props, ND_Component_J03 *comp)
{
    ND_Member_J03_i *m = make<ND_Member_J03_i>();
    m->ModelDescriptor = descriptor;
    m->ModelProps = props;
    m->Component = comp;
    return m;
}

// Covers two things the other representation builder does not: a dictionary of objects and the J03
// module's types.
ND_SimpRep_J03_i *simpRepJ03()
{
    ND_SimpRepAction_J03_i *action = make<ND_SimpRepAction_J03_i>();
    action->Type = 1;
    action->Rep = 2;
    action->Status = 1;
    ND_SimpRepRule_J03_i *rule = make<ND_SimpRepRule_J03_i>();
    rule->RefDesignator = ints({1, 2});
    rule->Action = action;

    ND_ModelDescriptor_J03_i *descriptor = make<ND_ModelDescriptor_J03_i>();
    descriptor->Name = xstring("BOLT");
    descriptor->Type = xstring("prt");
    descriptor->RevNum = 1;
    ND_ReferenceControl_J03_i *control = make<ND_ReferenceControl_J03_i>();
    control->GeomRestr = 0;
    control->IsGeomRestrRecursive = 0;
    control->Scope = 1;
    control->ViolRestriction = 2;
    ND_ModelProperties_J03_i *props = make<ND_ModelProperties_J03_i>();
    props->DbkeySize = 4;
    props->ReferenceControl = control;
    ND_Component_J03_i *nut = make<ND_Component_J03_i>();
    nut->Id = 7;
    nut->Number = 1;
    nut->RevNum = 0;
    nut->Name = xstring("NUT");
    nut->Changed = 1;

    // The keys are text, so "1.2" is a key of its own and not a step below "1". As documents are
    // compared byte for byte, the order in which the three entries are written counts too.
    ND_MemberDict *map = ND_MemberDict::create();
    map->set("1", member(descriptor, props, nullptr));
    map->set("1.2", member(nullptr, nullptr, nut));
    map->set("2", member(nullptr, nullptr, nullptr));
    ND_SimpRep_J03_i *rep = make<ND_SimpRep_J03_i>();
    rep->Rules = seq<ND_SimpRepRuleArray, ND_SimpRepRule_J03>({rule});
    rep->RefDesig_Comp_Map = map;
    return rep;
}

// Leaves SubstIdTab and Substitute unset and fixes Attrs at 0; the caller adds the two substitute
// fields to the rule that needs them.
ND_SimpRepRule_L01_i *simpRule(xintsequence *designator, int32_t type, int32_t repCode, int32_t setBy)
{
    ND_SimpRepAction_L01_i *action = make<ND_SimpRepAction_L01_i>();
    action->Type = type;
    action->Rep = repCode;
    ND_SimpRepRule_L01_i *rule = make<ND_SimpRepRule_L01_i>();
    rule->RefDesignator = designator;
    rule->Action = action;
    rule->SetBy = setBy;
    rule->Attrs = 0;
    return rule;
}

ND_SimpRepArray_L01_i *simpRepsL01()
{
    ND_SimpRepRule_L01_i *with = simpRule(ints({4}), 3, 1, 1);
    with->SubstIdTab = ints({12, 13});
    with->Substitute = substitute(5, 2, "Envelope");
    ND_SimpRep_L01_i *rep = make<ND_SimpRep_L01_i>();
    // The first rule carries a substitute and its id table, the second has neither and passes
    // XINT_NULL as Rep, so a null integer sits next to a filled one in the same sequence.
    rep->Rules = seq<ND_SimpRepRuleArray_L01, ND_SimpRepRule_L01>({with, simpRule(ints({5, 6}), 1, XINT_NULL, 0)});
    rep->SimpRepName = xstring("Light");
    rep->SimpRepId = 2;
    rep->GenAttrs = 0;
    rep->AppAttrs = 1;
    ND_SimpRepArray_L01_i *all = make<ND_SimpRepArray_L01_i>();
    all->SimpRepsArray = seq<ND_SimpRepSeq_L01, ND_SimpRep_L01>({rep});
    all->MasterRepId = 1;
    return all;
}

ND_StylesArray_L01_i *styles()
{
    ND_StyleAction_L01_i *action = make<ND_StyleAction_L01_i>();
    action->Type = 2;
    action->Rep = 0;
    ND_StyleRule_L01_i *rule = make<ND_StyleRule_L01_i>();
    rule->RefDesignator = ints({1});
    rule->Action = action;
    // An empty table, where the second rule of simpRepsL01 leaves its table unset.
    rule->SubstIdTab = ints({});
    rule->SetBy = 2;
    rule->Attrs = 4;
    ND_Style_L01_i *style = make<ND_Style_L01_i>();
    style->Rules = seq<ND_StyleRuleArray_L01, ND_StyleRule_L01>({rule});
    style->StyleName = xstring("Shaded");
    style->StyleId = 1;
    style->GenAttrs = 0;
    style->AppAttrs = 0;
    ND_StylesArray_L01_i *all = make<ND_StylesArray_L01_i>();
    all->StylesArray = seq<ND_StyleSeq_L01, ND_Style_L01>({style});
    return all;
}

// Wraps one rule in one state in one array, so a caller gives just the values. It serves two
// documents, repsStyles and the one with registered naming, which differ in the numbers and the
// name.
ND_RefOnlyStateArray_L01_i *refOnly(std::initializer_list<int32_t> designator, int32_t status, const char *name,
                                    int32_t id, int32_t genAttrs)
{
    ND_RefOnlyStateRule_L01_i *rule = make<ND_RefOnlyStateRule_L01_i>();
    rule->RefDesignator = ints(designator);
    rule->Status = status;
    ND_RefOnlyState_L01_i *state = make<ND_RefOnlyState_L01_i>();
    state->Rules = seq<ND_RefOnlyStateRuleArray_L01, ND_RefOnlyStateRule_L01>({rule});
    state->RefOnlyStateName = xstring(name);
    state->RefOnlyStateId = id;
    state->GenAttrs = genAttrs;
    state->AppAttrs = 0;
    ND_RefOnlyStateArray_L01_i *all = make<ND_RefOnlyStateArray_L01_i>();
    all->RefOnlyStatesArray = seq<ND_RefOnlyStateSeq_L01, ND_RefOnlyState_L01>({state});
    return all;
}

xany repsStyles()
{
    // Both generations of the representation types, J03 and L01, stand in one top sequence,
    // followed by a style array and a reference-only array.
    return topSequence({xobjectof(simpRepJ03()), xobjectof(simpRepsL01()), xobjectof(styles()),
                        xobjectof(refOnly({2, 3}, 1, "Skeleton", 3, 0))});
}

/* ---- System parameters ---- */

ND_Value_J03_i *value(ND_SimpleValue_J03_i *v, double epsilon)
{
    // The local variable hides the function of the same name, so a nested call to value() could
    // not be written in this body. An epsilon of XREAL_NULL leaves that real null.
    ND_Value_J03_i *value = make<ND_Value_J03_i>();
    value->Value = v;
    value->DoubleEpsilon = epsilon;
    return value;
}

ND_SimpleValue_J03_i *realValue(double r)
{
    ND_SimpleValue_J03_i *v = make<ND_SimpleValue_J03_i>();
    // A union is filled through its setter rather than by assigning a field, because the
    // discriminator has to match the case that holds the value.
    v->setReal(r);
    return v;
}

ND_SimpleValue_J03_i *stringValue(const char *s)
{
    ND_SimpleValue_J03_i *v = make<ND_SimpleValue_J03_i>();
    v->setString(xstring(s));
    return v;
}

// A null dbName leaves DBName untouched, which is not the same as an empty string. The owner may
// be null too.
ND_Parameter_J03_i *parameter(ND_Value_J03 *v, const char *name, const char *dbName, int32_t valueType,
                              ND_Application_J03 *owner, unsigned char system)
{
    ND_ParameterDef_J03_i *def = make<ND_ParameterDef_J03_i>();
    def->VyrEName = xstring(name);
    if (dbName)
        def->DBName = xstring(dbName);
    def->ValueType = valueType;
    def->DefinitOwner = owner;
    def->IsSystemParameter = system;
    ND_Parameter_J03_i *p = make<ND_Parameter_J03_i>();
    p->Value = v;
    p->Definition = def;
    return p;
}

ND_SystemParameters_J03_i *systemParameters()
{
    ND_Application_J03_i *app = make<ND_Application_J03_i>();
    app->Name = 7;
    ND_ParamSet_J03_i *set = make<ND_ParamSet_J03_i>();
    // The pair is chosen to differ in nearly every field: real against string value, null against
    // 0.5 epsilon, no database name against "units", an owner against none. The ampersand in "mm &
    // kg" has to be escaped in the XML.
    set->Parameters = seq<ND_ParamArray, ND_Parameter_J03>(
        {parameter(value(realValue(2.5), XREAL_NULL), "TOLERANCE", nullptr, 3, app, 1),
         parameter(value(stringValue("mm & kg"), 0.5), "UNITS", "units", 4, nullptr, 0)});
    ND_SystemParameters_J03_i *sys = make<ND_SystemParameters_J03_i>();
    sys->Parameters = set;
    return sys;
}

// The second object has no parameter set, so the null form of that field is covered as well.
xany sysParams() { return topSequence({xobjectof(systemParameters()), xobjectof(make<ND_SystemParameters_J03_i>())}); }

/* ---- Component paths, designation, manufacturing, family tables ---- */

INFO_ExtractPathElem_K01_i *pathElem(const char *name, int32_t type, int32_t feat, int32_t flag, int32_t shift)
{
    // Four integers follow each other in the fields Type, InternalFeatId, Flag and Shift:
    // pathElem("BOLT.prt", 2, 41, 1, 3) gives Shift 3.
    INFO_ExtractPathElem_K01_i *e = make<INFO_ExtractPathElem_K01_i>();
    e->ComponentName = xstring(name);
    e->Type = type;
    e->InternalFeatId = feat;
    e->Flag = flag;
    e->Shift = shift;
    return e;
}

// Takes an xstring instead of a character pointer so that callers can pass a null string,
// xstring(), as distinct from the empty xstring("").
ND_MfgEnc_J03_i *mfg(const xstring &xml, xstringsequence *misc)
{
    ND_MfgEnc_J03_i *m = make<ND_MfgEnc_J03_i>();
    m->MfgModelXML = xml;
    m->MiscData = misc;
    return m;
}

ND_Item_J03_i *item(const char *name, int32_t type, const char *title, int32_t attribute)
{
    ND_Item_J03_i *i = make<ND_Item_J03_i>();
    i->Name = xstring(name);
    i->Type = type;
    // Without a title the field stays unset, as for the item "FEAT".
    if (title)
        i->Title = xstring(title);
    i->Attribute = attribute;
    return i;
}

// IsExtLocked is fixed at 0, and a null stored name leaves AsStoredName unset. Items, cells and
// children are left to the caller.
ND_Instance_J03_i *instance(const char *name, const char *stored, unsigned char locked, int32_t verify)
{
    ND_Instance_J03_i *i = make<ND_Instance_J03_i>();
    i->Name = xstring(name);
    if (stored)
        i->AsStoredName = xstring(stored);
    i->IsLocked = locked;
    i->IsExtLocked = 0;
    i->VerifyStatus = verify;
    return i;
}

// Gathers the small modules in one document and ends with a family table whose top instance has
// one child.
xany infoFamilyTable()
{
    INFO_CompPath_K01_i *path = make<INFO_CompPath_K01_i>();
    path->ExtractAsmName = xstring("ASM.asm");
    path->ExtractCompName = xstring("BOLT.prt");
    path->ExtractPath = seq<INFO_ExtractPath_K01, INFO_ExtractPathElem_K01>(
        {pathElem("SUB.asm", 1, 40, 0, 0), pathElem("BOLT.prt", 2, 41, 1, 3)});

    ND_DsgntItem_K01_i *mass = make<ND_DsgntItem_K01_i>();
    mass->Id = 1;
    mass->Type = 2;
    mass->Name = xstring("MASS");
    mass->intName = xstring("mass");
    mass->OwnerId = 0;
    mass->OwnerType = 1;
    mass->ModelLikeAttr = 0;
    mass->FeatureStatus = 1;
    mass->FeatureInStockAttr = 0;
    ND_DesignateData_K01_i *designate = make<ND_DesignateData_K01_i>();
    designate->DesignatedItems = seq<ND_DsgntItemArray, ND_DsgntItem_K01>({mass});

    xstringsequence *misc = xstringsequence_new();
    misc->append(xstring("first"));
    // An empty string as an element: the sequence must come back with two elements, the second one
    // empty.
    misc->append(xstring(""));

    ND_Instance_J03_i *top = instance("BOLT", "BOLT.prt", 0, 0);
    top->Items = seq<ND_ItemSeq_J03, ND_Item_J03>({item("d1", 1, "Length", 0), item("FEAT", 2, nullptr, 1)});
    ND_Instance_J03_i *child = instance("BOLT_10", nullptr, 1, 1);
    // Cells are keyed by the names of the top instance's items, "d1" and "FEAT". One value is real
    // and one is a string, and the second has a null epsilon.
    ND_ValueDict_J03 *cells = ND_ValueDict_J03::create();
    cells->set("d1", value(realValue(10), 0.5));
    cells->set("FEAT", value(stringValue("Y"), XREAL_NULL));
    child->CellValues = cells;
    xstringdictionary *comments = xstringdictionary_new();
    comments->set("d1", xstring("metric"));
    child->CellComments = comments;
    // The child ends the recursion with an empty sequence, while its Items stay unset, so both
    // forms occur in one object.
    child->Children = ND_InstanceSeq_J03::create();
    top->Children = seq<ND_InstanceSeq_J03, ND_Instance_J03>({child});
    ND_FamilyTable_J03_i *table = make<ND_FamilyTable_J03_i>();
    table->TopParent = top;

    // The component info is written with its fields untouched. The three manufacturing records
    // pair markup that needs escaping with a null sequence, an empty string with an empty
    // sequence, and a null string with a filled one.
    return topSequence({xobjectof(path), xobjectof(make<INFO_CompInfo_K01_i>()), xobjectof(designate),
                        xobjectof(mfg(xstring("<model id=\"1\"/>"), nullptr)),
                        xobjectof(mfg(xstring(""), xstringsequence_new())), xobjectof(mfg(xstring(), misc)),
                        xobjectof(table)});
}

/* ---- Registered naming ---- */

xany figureRefOnlyRegistered()
{
    // A small graph is enough here, since the types are covered by the other documents; what
    // differs is the naming option that documents() attaches.
    ND_Figure_L01_i *f = figure(5, "Step view");
    f->ProcessSteps = steps(1, 3);
    return topSequence({xobjectof(f), xobjectof(refOnly({8}, 0, "Frame", 4, 1))});
}

// One row of the table the three tests share. The graph is kept as a function so that a test
// builds a fresh one when it needs it.
struct Doc {
    const char *golden;
    std::function<xany()> make;
    // Has to be the same for writing and reading: the second test passes it to both.
    jixXMLSoapConfig options;
};

std::vector<Doc> documents()
{
    // A new row joins all three tests and needs a golden document of the same name. The last row
    // is the one that departs from the default options.
    return {{"figures-views", figuresViews, jixXMLSoapConfig()},
            {"states", states, jixXMLSoapConfig()},
            {"reps-styles", repsStyles, jixXMLSoapConfig()},
            {"sysparams", sysParams, jixXMLSoapConfig()},
            {"info-famtable", infoFamilyTable, jixXMLSoapConfig()},
            {"figure-refonly-registered", figureRefOnlyRegistered, ndbindtest::registeredNaming()}};
}

TEST(NdBindRecordGolden, WrittenDocumentsEqualTheHandWrittenOnes)
{
    for (const Doc &d : documents()) {
        SCOPED_TRACE(d.golden);
        std::string want = golden(d.golden);
        // Stops the test at a golden that comes back empty, before a comparison with an empty text
        // could report a misleading difference.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(ndbindtest::write(d.make(), d.options), want);
    }
}

TEST(NdBindRecordGolden, GoldensReadBackIntoTheGraphsThatWriteThem)
{
    for (const Doc &d : documents()) {
        SCOPED_TRACE(d.golden);
        xany back = ndbindtest::read(golden(d.golden), d.options);
        // Compares the graph read from the golden with a newly built one, so a reading error shows
        // up here even if writing would hide it.
        expectSameGraph(d.make(), back);
        // Writing the graph that was read must give the golden again, which also catches a null
        // that came back as empty or the reverse.
        EXPECT_EQ(ndbindtest::write(back, d.options), golden(d.golden));
    }
}

/* xmllint accepts what we write, and ElementTree sees the golden's tree in
** it (so a byte difference shows up as a tree difference too). */
TEST(NdBindRecordGolden, PythonSeesTheSameTreesAsTheGoldens)
{
    for (const Doc &d : documents()) {
        SCOPED_TRACE(d.golden);
        std::string ours = soaptest::parsedTree(ndbindtest::write(d.make(), d.options));
        // Two empty results would compare equal, so the tree must hold something before the
        // comparison below means anything.
        EXPECT_NE(ours, "");
        EXPECT_EQ(ours, soaptest::parsedTree(golden(d.golden)));
    }
}

} // namespace
