"""The load rows of the real source: the module order and each module's getter calls."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from test_ndgen import SCHEMA, ndgen  # noqa: E402

# The library's unit order, which the forcing follows.
FORCING = """
nd_style_l01 nd_sysparam_j03 nd_thumbnail_fi_l01 nd_unit_k01 nd_value_j03 nd_value_k01 nd_value_l03
nd_value_restr_j03 nd_value_restr_k01 nd_value_restr_l03 nd_view_mgr_l01 nd_view_mgr_l01_v2 nd_view_mgr_l03
ndauthapp_l01 ndmoddeps_j03 ndmoddeps_l01 ndmoddeps_l03 ndmodel_j03 ndmodel_k01 ndmodel_l01 ndmodel_l03_d
ndmodel_l03_p ndmodel_l03 ndpobject_j01 pdmlocj03 pdmtrail_l03 pdmtrail_vyre_l03 pdmtrail_kvb_l03 rta_j03 rta_k01
rta_k03 rta_l01 rta_l03 comp_info_k01 compath_info_k01 modstsintf_k01 modstsintf_k03 nd_application_j03
nd_canvas_size_l01 nd_designate_k01 nd_editor_j03 nd_editor_l01 nd_editor_l03 nd_explstate_l01 nd_famtable_j03
nd_figure_l01 nd_layerstate_l01 nd_mfgenc_j03 nd_modelprop_j03 nd_namedview_l01 nd_parameter_j03
nd_parameter_k01 nd_parameter_l03 nd_process_steps_l01 nd_refonly_state_l01 nd_simprep_global_l01
nd_simprep_j03 nd_simprep_l01
""".split()

# The serializer registrations in their order, by the name each registers
# under (its type-id module), and the modules without a binding.
REGISTRATION = """
comp_info_k01 compath_info_k01 nd_application_j03 nd_canvas_size_l01 nd_designate_k01 nd_explstate_l01
nd_famtable_j03 nd_figure_l01 nd_layerstate_l01 nd_mfgenc_j03 nd_modelprop_j03 nd_namedview_l01
nd_parameter_j03 nd_parameter_k01 nd_parameter_l03 nd_process_steps_fi_l01 nd_refonly_state
nd_simprep_global_l01 nd_simprep_j03 nd_simprep_l01 nd_style_l01 nd_sysparam_j03 nd_thumbnail_fi_l01
nd_unit_k01 nd_value_j03 nd_value_k01 nd_value_l03 nd_value_restr_j03 nd_value_restr_k01 nd_value_restr_l03
nd_view_mgr_l01 nd_view_mgr_l01_v2 nd_view_mgr_l03 ndauthapp_l01 ndmoddeps_j03 ndmoddeps_l01 ndmoddeps_l03
ndmodel_j03 ndmodel_k01 ndmodel_l01 ndmodel_l03_d ndmodel_l03_p ndmodel_l03 ndpobject_j01 nd_pdmtrail_l03
nd_pdmtrail_vyre_l03 nd_pdmtrail_kvb_l03
""".split()
UNBOUND = """
pdmlocj03 rta_j03 rta_k01 rta_k03 rta_l01 rta_l03 modstsintf_k01 modstsintf_k03 nd_editor_j03 nd_editor_l01
nd_editor_l03
""".split()

# Modules whose load row is not each type once in table order.
CALLS = {
    "nd_parameter_j03": "Parameter_J03 ParamArray ParamSet_J03 ParameAccessTbl ParameterDef_J03 Parameter_J03",
    "nd_parameter_k01": "Parameter_K01 ParamArray_K01 ParamSet_K01 ParameterDef_K01 ParamDefArr_K01 Parameter_K01 "
                        "Relation_K01 RelationSet_K01 ParamTableCell_K01 ParamTableRow_K01 ParamTableRows_K01 "
                        "ParamTableNamedRow_K01 ParamTableNamedRows_K01 ParamTable_K01 ParamTableArr_K01 "
                        "InterpArr_K01 TableFuncDef_K01 RelFuncDef_K01 FuncDef_K01 ParamFuncDef_K01 "
                        "ParamDefSet_K01 UnitDefArr_K01 RelParSet_K01",
    "nd_parameter_l03": "ParameterDef_L03 ParamDefArr_L03 Parameter_L03 ParamArray_L03 ParamSet_L03 "
                        "GlobalParamDefSet_L03 TransParamSet_L03",
    "nd_process_steps_l01": "ProcessSteps_L01",
    "nd_refonly_state_l01": "RefOnlyStateRule_L01 RefOnlyStateRuleArray_L01 RefOnlyState_L01 RefOnlyStateSeq_L01 "
                            "RefOnlyStateArray_L01",
    "nd_simprep_global_l01": "SubstituteStruct_L01",
    "nd_simprep_j03": "SimpRepAction_J03 SimpRepRule_J03 Member_J03 SimpRepRuleArray MemberDict SimpRep_J03",
    "nd_simprep_l01": "SimpRepAction_L01 SimpRepRule_L01 SimpRepRuleArray_L01 SimpRep_L01 SimpRepSeq_L01 "
                      "SimpRepArray_L01",
    "nd_value_k01": "Value_K01 ValueDict_K01 Value_K01",
    "nd_value_l03": "Value_L03 ValueDict_L03 ParamLabel_L03 Icon_L03 Link_L03 User_L03 SimpleValue_L03 Value_L03 "
                    "SimpleValueDict_L03",
    "nd_value_restr_l03": "RangeRestriction_L03 EnumRestriction_L03 NameList_L03 RelOperand_L03 SR_UnOperation_L03 "
                          "SR_BinOperation_L03 SR_Switch_L03 StructRelation_L03 RelOperand_L03 "
                          "ValueRestriction_L03",
    "ndmodel_l03": "Model_L03 Instance_L03 InstanceSeq_L03 UobjId_L03 Instance_L03 FamilyTable_L03 Model_L03 "
                   "ModelSeq_L03",
    "ndpobject_j01": "ModelDescriptor_J01 ModelParameters_J01 ModelDependencies_J01 ModelFamilyTable_J01 Model_J01 "
                     "ModelDescriptor_J01 ParamValue_J01 Parameter_J01 ParameterDict ModelParameters_J01 "
                     "Dependency_J01 DependencySet ModelDependencies_J01 GenericInstanceRelationship_J01 "
                     "InstanceRelationshipSet ModelFamilyTable_J01",
    "nd_designate_k01": "DsgntItem_K01 DsgntItemArray DesignateData_K01 DsgntItem_K01",
    "nd_famtable_j03": "Instance_J03 Item_J03 InstanceSeq_J03 ItemSeq_J03 ValueDict_J03 Instance_J03 Item_J03 "
                       "FamilyTable_J03",
    "nd_figure_l01": "FigureList_L01 Figure_L01 FigureSeq_L01 FigureList_L01",
}


class ForcingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = ndgen.load(os.path.join(SCHEMA, "nd"))

    def test_orders_keep_the_unit_and_registration_orders(self):
        # Modules this tree lacks leave gaps; the ones it has keep the order.
        have = set(self.s.forcing_order)
        self.assertEqual(self.s.forcing_order, [m for m in FORCING if m in have])
        bindings = [self.s.module(m).binding for m in self.s.registration_order]
        self.assertEqual(bindings, REGISTRATION)
        self.assertEqual([m.name for m in self.s.modules if m.binding is None], [m for m in FORCING if m in UNBOUND])
        self.assertEqual(sorted(FORCING), sorted(self.s.registration_order + UNBOUND))
        self.assertEqual(len(FORCING), 58)

    def test_each_module_calls_its_getters_in_order(self):
        for m in self.s.modules:
            with self.subTest(m.name):
                calls = [t.name for t in m.forcing]
                if m.name in CALLS:
                    self.assertEqual(calls, CALLS[m.name].split())
                else:
                    self.assertEqual(calls, [t.name for t in m.types])


if __name__ == "__main__":
    unittest.main()
