/*
** Unit normalisation of K01 parameter values: a value whose unit has a scale
** or offset beyond the value's tolerance, or whose unit system is not SI,
** is replaced by a new value in an SI unit of the same quantity type. An
** inch-pound-Fahrenheit unit (system 1) first takes the base factors to the
** powers of its quantity type's exponents; a pure temperature takes the
** Fahrenheit-to-kelvin factor and shift instead.
**
** The model's own parameters change through its wrapper; a dependency whose
** parameters change is rebuilt around a wrapper of its parameter set, and
** the model is then rebuilt around the new dependency container.
*/
#include <cstdio>

#include "nd/editable/ndeditlists.h"
#include "nd/editor/ndunits.h"
#include "nd/gen/editable/editable_l03.h"
#include "nd/schema/ndmodelhelpers.h"

namespace {

const int32_t kReal = 3;
const int32_t kSI = 0;
const int32_t kInchPoundFahrenheit = 1;

const double kTemperatureFactor = 0.5555555555555556; // 5/9: degree Fahrenheit to kelvin
const double kTemperatureShift = 255.3722222222222;   // 459.67 x 5/9
const double kLengthFactor = 0.0254;                  // inch to metre
const double kMassFactor = 0.4535923699688862;        // pound to kilogram: 1/2.204622622
const double kDefaultTolerance = 1e-9;

bool missing(const xstring &s) { return s.IsNull() || s.IsEmpty(); }

/* Scale and offset of an inch-pound-Fahrenheit unit of this quantity type
** into SI. The time exponent does not decide a pure temperature, and time,
** current, luminosity and angle have no factor. */
void imperialToSI(ND_QuantType_K01 *type, double &scale, double &offset)
{
    double factor = 1.0;
    double shift = 0.0;
    const int32_t temperature = type->getTemperature(), length = type->getLength(), mass = type->getMass();
    if (temperature == 1 && length == 0 && mass == 0 && type->getCurrent() == 0 && type->getLuminosity() == 0 &&
        type->getAngle() == 0) {
        factor = kTemperatureFactor;
        shift = kTemperatureShift;
    } else {
        if (temperature != 0)
            factor *= intPower(kTemperatureFactor, temperature);
        if (length != 0)
            factor *= intPower(kLengthFactor, length);
        if (mass != 0)
            factor *= intPower(kMassFactor, mass);
    }
    scale *= factor;
    offset = offset * factor + shift;
}

/* The SI form of a parameter's value, null when it keeps its value. */
xrchandle<ND_Value_K01> siValueOf(ND_Parameter_K01 *parameter)
{
    xrchandle<ND_Value_K01> value = parameter->getValue();
    xrchandle<ND_SimpleValue_J03> simple = value.isNull() ? nullptr : value->getValue();
    if (simple.isNull() || simple->getDiscr() != kReal)
        return nullptr;
    xrchandle<ND_UnitDef_K01> unit = value->getunit();
    if (unit.isNull())
        return nullptr;
    double scale = unit->getScale();
    double offset = unit->getOffset();
    const int32_t system = unit->getSystem();
    xrchandle<ND_QuantType_K01> type = unit->getType();
    if (system == kInchPoundFahrenheit && !type.isNull())
        imperialToSI(type.get(), scale, offset);
    const double epsilon = value->getDoubleEpsilon();
    const double tolerance = epsilon >= 0 ? epsilon : kDefaultTolerance;
    const bool changes = scale > 1 + tolerance || scale < 1 - tolerance || offset > tolerance || offset < -tolerance;
    if (!changes && system == kSI)
        return nullptr;
    return toSIValue(value, scale, offset);
}

} // namespace

xstring dimensionText(xrchandle<ND_QuantType_K01> quantityType)
{
    xstring text;
    if (quantityType.isNull())
        return text;
    const struct {
        int32_t exponent;
        const char *symbol;
    } dimensions[] = {{quantityType->getLength(), "m"},  {quantityType->getMass(), "kg"},
                      {quantityType->getTime(), "sec"},  {quantityType->getTemperature(), "K"},
                      {quantityType->getCurrent(), "A"}, {quantityType->getLuminosity(), "cd"},
                      {quantityType->getAngle(), "rad"}};
    for (const auto &d : dimensions) {
        if (d.exponent == 0)
            continue;
        char piece[32];
        if (d.exponent == 1)
            snprintf(piece, sizeof piece, "%s", d.symbol);
        else
            snprintf(piece, sizeof piece, "%s%s%d", d.symbol, "^", d.exponent);
        text += piece;
    }
    return text;
}

xrchandle<ND_Value_K01> toSIValue(xrchandle<ND_Value_K01> value, double scale, double offset)
{
    xrchandle<ND_SimpleValue_J03> simple = value.isNull() ? nullptr : value->getValue();
    if (simple.isNull())
        return nullptr;
    xrchandle<ND_SimpleValue_J03_i> real(new ND_SimpleValue_J03_i());
    real->setReal(simple->getReal() * scale + offset);
    xrchandle<ND_UnitDef_K01> old = value->getunit();
    xrchandle<ND_QuantType_K01> type = old.isNull() ? nullptr : old->getType();
    xrchandle<ND_UnitDef_K01> unit(
        new ND_UnitDef_K01_i(old.isNull() ? xstring() : old->getName(), dimensionText(type), type, 0, 1.0, 0.0));
    xrchandle<ND_Value_K01_i> result(new ND_Value_K01_i(unit));
    result->setValue(real.get());
    result->setDoubleEpsilon(value->getDoubleEpsilon());
    return result.get();
}

xrchandle<ND_ValueDict_K01> siValues(xrchandle<ND_ParamSet_K01> parameters, bool *converted)
{
    bool sink;
    bool &any = converted ? *converted : sink;
    any = false;
    xrchandle<ND_ValueDict_K01> result;
    ndeachof(parameters.isNull() ? nullptr : parameters->getParameters(),
             [&](const xrchandle<ND_Parameter_K01> &parameter) {
                 if (parameter.isNull())
                     return;
                 // A value stored under no name could never be set back.
                 xstring name = ndparametername(parameter.get());
                 if (missing(name))
                     return;
                 xrchandle<ND_Value_K01> value = siValueOf(parameter.get());
                 if (value.isNull())
                     return;
                 if (result.isNull())
                     result = ND_ValueDict_K01::create();
                 any = true;
                 result->set(static_cast<const char *>(name), value);
             });
    return result;
}

xrchandle<ND_Model_L03> normaliseUnits(xrchandle<ND_Model_L03> model)
{
    if (model.isNull())
        return model;
    xrchandle<ND_Model_L03> result = model;
    bool any = false;
    xrchandle<ND_ValueDict_K01> own = siValues(model->getParameters(), &any);
    if (any) {
        xrchandle<ND_Model_L03_m> wrapper(new ND_Model_L03_m(model));
        wrapper->assignValues(own);
        result = wrapper.get();
    }
    xrchandle<ND_ModelDependencies_L03> container = model->getDependencies();
    xrchandle<ND_DependencySet_L03> list = container.isNull() ? nullptr : container->getDependencies();
    if (list.isNull())
        return result;
    xrchandle<ND_DependencySet_L03> rebuilt(ND_DependencySet_L03::create());
    bool changed = false;
    ndeachof(list, [&](const xrchandle<ND_Dependency_L03> &dependency) {
        xrchandle<ND_ParamSet_K01> parameters = dependency.isNull() ? nullptr : dependency->getParameters_K01();
        bool some = false;
        xrchandle<ND_ValueDict_K01> values = siValues(parameters, &some);
        if (!some) {
            rebuilt->append(dependency);
            return;
        }
        xrchandle<ND_ParamSet_K01_m> edited(new ND_ParamSet_K01_m(parameters));
        edited->assignValues(values);
        // Every attribute of the old dependency, its J03 parameters included.
        xrchandle<ND_Dependency_L03_i> copy(new ND_Dependency_L03_i(dependency.get(), edited.get()));
        copy->setParameters(dependency->getParameters());
        rebuilt->append(copy.get());
        changed = true;
    });
    if (!changed)
        return result;
    return new ND_Model_L03_i(result->getDescriptor(), result->getProperties(), new ND_ModelDependencies_L03_i(rebuilt),
                              result->getParameters(), result->getFamTable(), result->getVerKey(),
                              result->getDesignatedItems(), result->getVerified(), result->getBoundingBox());
}
