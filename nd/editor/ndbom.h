/*
** The model editor's bill-of-materials parameters: reading them out of a
** model into plain string and real dictionaries, building the ND objects that
** carry such dictionaries, and stripping them from or adding them to a model
** through its editable wrapper.
**
** The parameters: "QVL_COMMON_NAME" (the model's own, and a family-table
** column with one cell per instance), "QVL_COMP_COMMON_NAME" (a component's,
** on the dependency placing it) and, on bulk-item dependencies (target
** SubType "BULK"), "BOM_REPORT_QUANTITY" (real), "QVL_BULKITEM_COMP_UNIT" and
** "QVL_BULKITEM_QUANTITY_TYPE" (strings; the last also the model's own).
** Per-component dictionaries are keyed by the "%d" text of the component's
** Id (for J01 models, of the dependency's ComponentId).
**
** Most functions exist for J03 data and for L03 (K01) data with the same
** steps. None changes an object it is given; the edits return the wrapper
** seen as the model, or the model itself when there is nothing to do. A null
** model reads as one without parameters, dependencies or family table.
*/
#pragma once

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/editable/editable_l03.h"
#include "nd/gen/ndpobject_j01.h"

/* ---- Own parameters, new string parameters, columns and component values */

/* The first parameter of the model's own set whose name equals name. */
xrchandle<ND_Parameter_J03> findOwnParameter(xrchandle<ND_Model_J03> model, xstring name);
xrchandle<ND_Parameter_K01> findOwnParameter(xrchandle<ND_Model_L03> model, xstring name);
/* Stores the value of that parameter under the model's descriptor Name;
** true when it did. */
bool addOwnParameterValue(xrchandle<ND_Model_J03> model, xstring name, xrchandle<ND_ValueDict_J03> values);
bool addOwnParameterValue(xrchandle<ND_Model_L03> model, xstring name, xrchandle<ND_ValueDict_K01> values);
/* The String value of that parameter, else the null string. */
xstring ownStringParameter(xrchandle<ND_Model_J03> model, xstring name);
xstring ownStringParameter(xrchandle<ND_Model_L03> model, xstring name);

/* A new string parameter named name holding text (the J03 and the K01 form). */
xrchandle<ND_Parameter_J03> stringParameter(xstring name, xstring text);
xrchandle<ND_Parameter_K01> stringParameterK01(xstring name, xstring text);
xrchandle<ND_Parameter_J01> stringParameterJ01(xstring name, xstring text);
/* A new family-table column "QVL_COMMON_NAME". */
xrchandle<ND_Item_J03> commonNameItem();
/* Whether the dependency's target has the SubType "BULK" (exactly). */
bool isBulkItem(xrchandle<ND_Dependency_J03> dependency);
bool isBulkItem(xrchandle<ND_Dependency_L03> dependency);
/* The cells of the column name, under each instance's Name; an instance
** defining the column without a cell gets a null value. For any column but
** "QVL_COMMON_NAME" the walk stops below an instance entered with found. */
void collectInstanceValues(xrchandle<ND_ValueDict_J03> out, xrchandle<ND_Instance_J03> instance, xstring name,
                           bool &found);
void collectInstanceValues(xrchandle<ND_ValueDict_K01> out, xrchandle<ND_Instance_L03> instance, xstring name,
                           bool &found);
/* The Real values of the parameters by component key (names receives the
** parameters' names); null for a null or never-used dictionary. */
xrchandle<xrealdictionary> componentRealValues(xrchandle<nd_component_parameters_j03> parameters,
                                               xrchandle<xstringdictionary> names);
xrchandle<xrealdictionary> componentRealValues(xrchandle<nd_component_parameters_k01> parameters,
                                               xrchandle<xstringdictionary> names);

/* ---- Component parameter dictionaries */

/* The parameter of that name per component key; null without dependencies.
** J03: bulk items, and every component for "QVL_COMP_COMMON_NAME"; L03:
** bulk items only. */
xrchandle<nd_component_parameters_j03> componentParameters(xrchandle<ND_Model_J03> model, xstring name);
xrchandle<nd_component_parameters_k01> componentParameters(xrchandle<ND_Model_L03> model, xstring name);
/* The String values by the same keys (names receives the parameters'
** names); null for a null or never-used dictionary. */
xrchandle<xstringdictionary> componentStringValues(xrchandle<nd_component_parameters_j03> parameters,
                                                   xrchandle<xstringdictionary> names);
xrchandle<xstringdictionary> componentStringValues(xrchandle<nd_component_parameters_k01> parameters,
                                                   xrchandle<xstringdictionary> names);
/* The String entries of a value dictionary; null when there is none. */
xrchandle<xstringdictionary> stringValues(xrchandle<ND_ValueDict_J03> values);
xrchandle<xstringdictionary> stringValues(xrchandle<ND_ValueDict_K01> values);
/* A new parameter named name per key, holding the key's real or string;
** null for a null or never-used dictionary. */
xrchandle<nd_component_parameters_j03> realParameters(xstring name, xrchandle<xrealdictionary> reals);
xrchandle<nd_component_parameters_k01> realParametersK01(xstring name, xrchandle<xrealdictionary> reals);
xrchandle<nd_component_parameters_j03> stringParameters(xstring name, xrchandle<xstringdictionary> strings);
xrchandle<nd_component_parameters_k01> stringParametersK01(xstring name, xrchandle<xstringdictionary> strings);
/* A "QVL_COMP_COMMON_NAME" parameter per component whose target's full name
** (Name<LibraryName>.Type) has an entry in names; null without dependencies. */
xrchandle<nd_component_parameters_j03> componentCommonNameParameters(xrchandle<ND_Model_J03> model,
                                                                     xrchandle<xstringdictionary> names);
xrchandle<nd_component_parameters_k01> componentCommonNameParameters(xrchandle<ND_Model_L03> model,
                                                                     xrchandle<xstringdictionary> names);
/* Member components carrying "QVL_COMP_COMMON_NAME": ComponentId key to that
** name; null when none does. */
xrchandle<xstringdictionary> collectComponentCommonNames(xrchandle<ND_Model_J01> model);
/* The model without those parameters (a wrapper), or the model itself. */
xrchandle<ND_Model_J01> removeComponentCommonNames(xrchandle<ND_Model_J01> model);

/* ---- Reading and building the whole set */

/* The String common names of the model and its instances, by Name; null when
** there is none. */
xrchandle<xstringdictionary> commonNames(xrchandle<ND_Model_J03> model);
xrchandle<xstringdictionary> commonNames(xrchandle<ND_Model_L03> model);
/* The column's cells by instance Name; null when no instance has one. */
xrchandle<ND_ValueDict_J03> instanceColumnValues(xrchandle<ND_Model_J03> model, xstring column);
xrchandle<ND_ValueDict_K01> instanceColumnValues(xrchandle<ND_Model_L03> model, xstring column);
/* A new String value (tolerance -1) per key; never null. */
xrchandle<ND_ValueDict_J03> valuesFromStrings(xrchandle<xstringdictionary> strings);
xrchandle<ND_ValueDict_K01> valuesFromStringsK01(xrchandle<xstringdictionary> strings);

/* Reads the model's BOM parameters; true when something was found. The
** first five out-pointers may be null; the other six must not (a null one is
** filled and dropped). */
bool readBomParameters(xrchandle<ND_Model_J03> model, xrchandle<xstringdictionary> *commonNamesCopy,
                       xstring *quantityTypeCopy, xrchandle<xstringdictionary> *quantityTypeValues,
                       xrchandle<xrealdictionary> *bomQuantityValues, xrchandle<xstringdictionary> *unitValues,
                       xrchandle<xstringdictionary> *commonNames, xrchandle<xstringdictionary> *bomQuantityNames,
                       xrchandle<xstringdictionary> *unitNames, xrchandle<xstringdictionary> *quantityTypeNames,
                       xrchandle<xstringdictionary> *componentCommonNameNames, xstring *quantityType);
bool readBomParameters(xrchandle<ND_Model_L03> model, xrchandle<xstringdictionary> *commonNamesCopy,
                       xstring *quantityTypeCopy, xrchandle<xstringdictionary> *quantityTypeValues,
                       xrchandle<xrealdictionary> *bomQuantityValues, xrchandle<xstringdictionary> *unitValues,
                       xrchandle<xstringdictionary> *commonNames, xrchandle<xstringdictionary> *bomQuantityNames,
                       xrchandle<xstringdictionary> *unitNames, xrchandle<xstringdictionary> *quantityTypeNames,
                       xrchandle<xstringdictionary> *componentCommonNameNames, xstring *quantityType);

/* Builds the ND objects for the present inputs (a dictionary is present when
** used, the quantity type when not the null string); false, every output
** untouched, when none is. An output whose input is absent keeps its value. */
bool buildBomParameters(xrchandle<ND_Model_J03> model, xrchandle<xstringdictionary> commonNames,
                        xrchandle<xstringdictionary> componentCommonNames, xstring quantityType,
                        xrchandle<xstringdictionary> quantityTypes, xrchandle<xrealdictionary> bomQuantities,
                        xrchandle<xstringdictionary> units, xrchandle<ND_Item_J03> *commonNameColumn,
                        xrchandle<ND_ValueDict_J03> *commonNameCells,
                        xrchandle<nd_component_parameters_j03> *bomQuantityParameters,
                        xrchandle<nd_component_parameters_j03> *unitParameters,
                        xrchandle<ND_Parameter_J03> *quantityTypeParameter,
                        xrchandle<nd_component_parameters_j03> *quantityTypeParameters,
                        xrchandle<nd_component_parameters_j03> *componentCommonNameParameters);
bool buildBomParameters(xrchandle<ND_Model_L03> model, xrchandle<xstringdictionary> commonNames,
                        xrchandle<xstringdictionary> componentCommonNames, xstring quantityType,
                        xrchandle<xstringdictionary> quantityTypes, xrchandle<xrealdictionary> bomQuantities,
                        xrchandle<xstringdictionary> units, xrchandle<ND_Item_J03> *commonNameColumn,
                        xrchandle<ND_ValueDict_K01> *commonNameCells,
                        xrchandle<nd_component_parameters_k01> *bomQuantityParameters,
                        xrchandle<nd_component_parameters_k01> *unitParameters,
                        xrchandle<ND_Parameter_K01> *quantityTypeParameter,
                        xrchandle<nd_component_parameters_k01> *quantityTypeParameters,
                        xrchandle<nd_component_parameters_k01> *componentCommonNameParameters);

/* A "QVL_COMP_COMMON_NAME" J01 parameter per member component whose target's
** full name has an entry in names; null without dependencies. */
xrchandle<ND_ParameterDict> componentCommonNameParametersJ01(xrchandle<ND_Model_J01> model,
                                                             xrchandle<xstringdictionary> names);
/* The model with those parameters added (a wrapper), or the model itself
** when names is empty. */
xrchandle<ND_Model_J01> addComponentCommonNames(xrchandle<ND_Model_J01> model, xrchandle<xstringdictionary> names);

/* ---- Stripping and adding through the model's wrapper */

/* The model without its BOM parameters; the optional out-pointers receive
** what was read (as readBomParameters' first five). */
xrchandle<ND_Model_J03> removeBomParameters(xrchandle<ND_Model_J03> model,
                                            xrchandle<xstringdictionary> *commonNamesCopy, xstring *quantityTypeCopy,
                                            xrchandle<xstringdictionary> *quantityTypeValues,
                                            xrchandle<xrealdictionary> *bomQuantityValues,
                                            xrchandle<xstringdictionary> *unitValues);
xrchandle<ND_Model_L01> removeBomParameters(xrchandle<ND_Model_L01> model,
                                            xrchandle<xstringdictionary> *commonNamesCopy, xstring *quantityTypeCopy,
                                            xrchandle<xstringdictionary> *quantityTypeValues,
                                            xrchandle<xrealdictionary> *bomQuantityValues,
                                            xrchandle<xstringdictionary> *unitValues);
xrchandle<ND_Model_L03> removeBomParameters(xrchandle<ND_Model_L03> model,
                                            xrchandle<xstringdictionary> *commonNamesCopy, xstring *quantityTypeCopy,
                                            xrchandle<xstringdictionary> *quantityTypeValues,
                                            xrchandle<xrealdictionary> *bomQuantityValues,
                                            xrchandle<xstringdictionary> *unitValues);
/* The model with the ND objects built from the inputs added. */
xrchandle<ND_Model_J03> addBomParameters(xrchandle<ND_Model_J03> model, xrchandle<xstringdictionary> commonNames,
                                         xrchandle<xstringdictionary> componentCommonNames, xstring quantityType,
                                         xrchandle<xstringdictionary> quantityTypes,
                                         xrchandle<xrealdictionary> bomQuantities, xrchandle<xstringdictionary> units);
xrchandle<ND_Model_L01> addBomParameters(xrchandle<ND_Model_L01> model, xrchandle<xstringdictionary> commonNames,
                                         xrchandle<xstringdictionary> componentCommonNames, xstring quantityType,
                                         xrchandle<xstringdictionary> quantityTypes,
                                         xrchandle<xrealdictionary> bomQuantities, xrchandle<xstringdictionary> units);
xrchandle<ND_Model_L03> addBomParameters(xrchandle<ND_Model_L03> model, xrchandle<xstringdictionary> commonNames,
                                         xrchandle<xstringdictionary> componentCommonNames, xstring quantityType,
                                         xrchandle<xstringdictionary> quantityTypes,
                                         xrchandle<xrealdictionary> bomQuantities, xrchandle<xstringdictionary> units);
