/*
** The model-type table, its lookups and the long-term compatibility numbers.
*/
#include "modelfile/vizheader.h"

#include <cstring>
#include <mutex>

#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaobjtype.h"
#include "modelfile/vizversions.h"

namespace {

constexpr viz_model_type_row model_type_table[VIZ_MODEL_TYPE_ROWS] = {
    {"PART", 1, 2},
    {"ASSEMBLY", 2, 1},
    {"SECTION", 3, 16},
    {"SECTION", 3, 11},
    {"SECTION", 3, 7},
    {"DRAWING", 4, 4},
    {"LAYOUT", 5, 19},
    {"PROJECT", 6, 20},
    {"NEUTRAL", 7, -2},
    {"GROUP", 8, 27},
    {"DWGFORM", 9, 33},
    {"MFG_ASSEM", 10, 37},
    {"USER_SYMBOL", 11, -2},
    {"TOOL", 13, 47},
    {"MACHINE", 14, 48},
    {"LINESTYLE", 15, -2},
    {"XHATCH_STYLE", 18, -2},
    {"TOKEN", 16, -2},
    {"GRAPH_REPORT", 19, 105},
    {"LIGHT", 20, -2},
    {"MARKUP", 22, 116},
    {"DIAGRAM", 23, 121},
    {"DRAFT", 24, 122},
    {"CADAM_DWG", 25, -2},
    {"INTERCH_DOMAIN", 26, 124},
    {"RAYREP", 27, -2},
    {"DRAW_TABLE", 28, 128},
    {"DRFT_TABLE", 28, 162},
    {"ECR", 30, -2},
    {"WORK_FLOW", 31, -2},
    {"SUB", 32, -2},
    {"PROJ_SCHEDULE", 33, -2},
    {"RELEASEFORM", 34, -2},
    {"FEM_POST_PROC", 36, -2},
    {"PDGS_PART", 37, -2},
    {"SAVE_WIN", 38, -2},
    {"INTEGR_PROJ", 39, 303},
    {"BACKUP_LOG", 42, -2},
    {"SAVE_SEARCH", 45, -2},
    {"SINFO", 46, -2},
    {"MVC_DEFINITION", 47, -2},
    {"CMPGRP_DEF", 54, -2},
    {"MFG_TOOL_PATH", 49, 374},
    {"INST_PART", 50, 10017},
    {"INST_ASSEMBLY", 51, 10016},
    {"SIMPL_REP_ACCEL", 52, 309},
    {"TBAR_CONF", 55, -2},
    {"PICTURE", 56, 129},
    {"TORQUEL_TABLE", 0, 415},
    {"FEM_NEUTRAL", 0, 414},
    {"JAR_FILE", 0, 10020},
    {"DESKTOP", 0, 627},
    {"FELDOR", 0, 833},
    {"DESKTOP_DESIGN", 0, 843},
    {"FELDOR_APPLICATION_FILE", 0, 844},
    {"FELDOR_APPLICATION_FILE", 0, 845},
    {"TEXT", 0, 146},
    {"EL_CONF", 57, -2},
    {"FEM_MESH_PART", 58, 12910},
    {"FEM_MESH_ASSEM", 59, 12911},
    {"FEM_MESH_RESULTS", 60, 12912},
    {"FELDOR_APPLICATION_FILE", 0, 874},
    {"FELDOR_APPLICATION_FILE", 0, 875},
    {"FELDOR_APPLICATION_FILE", 0, 876},
    {"RENDER_SCENEDATA", 61, 721},
    {"EXT_NEUTRAL_DATA", 62, -2},
    {"GRV_STORED_DATA", 63, -2},
    {"PSE_DATA", 64, -2},
};

constexpr int no_toc_types[] = {7, 15, 20, 25, 36, 37, 38, 39, 42, 45, 46, 55, 57, 63};
constexpr int kSectionTypes[] = {1,  2,  3,  4,  5,  8,  9,  10, 11, 13, 14, 18, 19, 22, 23, 24,
                                 26, 28, 47, 49, 50, 51, 52, 54, 56, 58, 59, 60, 61, 62, 64};

template <size_t N> bool in_set(const int (&set)[N], int value)
{
    for (int v : set)
        if (v == value)
            return true;
    return false;
}

bool is_prefix(const char *head, const char *text) { return std::strncmp(text, head, std::strlen(head)) == 0; }

/* Row index by name: exact first, then a row name that begins the text. */
int row_by_name(const char *name, bool data_rows)
{
    if (!name)
        return -1;
    for (int i = 0; i < VIZ_MODEL_TYPE_ROWS; ++i)
        if ((!data_rows || model_type_table[i].data_type != -2) && std::strcmp(model_type_table[i].name, name) == 0)
            return i;
    for (int i = 0; i < VIZ_MODEL_TYPE_ROWS; ++i)
        if ((!data_rows || model_type_table[i].data_type != -2) && is_prefix(model_type_table[i].name, name))
            return i;
    return -1;
}

std::mutex g_triple_lock;
viz_header_triple g_triple{};

constexpr char16_t kLinquor[] = u"Linquor";

} // namespace

extern "C" const viz_model_type_row *viz_model_type_table(void) { return model_type_table; }

extern "C" const char *model_type_name(int viz_type)
{
    for (const auto &row : model_type_table)
        if (row.viz_type == viz_type)
            return row.name;
    return nullptr;
}

extern "C" int model_type_from_name(const char *name)
{
    const int i = row_by_name(name, false);
    return i < 0 ? 0 : model_type_table[i].viz_type;
}

extern "C" const char *data_type_name(int data_type)
{
    if (data_type == -2)
        return nullptr;
    for (const auto &row : model_type_table)
        if (row.data_type == data_type)
            return row.name;
    return nullptr;
}

extern "C" int data_type_from_name(const char *name)
{
    const int i = row_by_name(name, true);
    return i < 0 ? -3 : model_type_table[i].data_type;
}

extern "C" int model_type_data_type(int viz_type)
{
    for (const auto &row : model_type_table)
        if (row.viz_type == viz_type)
            return row.data_type;
    return -1;
}

extern "C" int data_type_model_type(int data_type)
{
    if (data_type == -2)
        return 0;
    for (const auto &row : model_type_table)
        if (row.data_type == data_type)
            return row.viz_type;
    return 0;
}

extern "C" int max_model_type(void)
{
    static const int largest = [] {
        int m = 0;
        for (const auto &row : model_type_table)
            m = row.viz_type > m ? row.viz_type : m;
        /* The file layer's object types name model types of this table. */
        obj_type_verify_viz_types(&data_type_model_type);
        return m;
    }();
    return largest;
}

extern "C" int is_viz_magic(const char *word)
{
    if (!word)
        return 0;
    return std::strcmp(word, "#VIZ") == 0 || std::strcmp(word, "#=BINARY") == 0 || std::strcmp(word, "#*BINARY") == 0 ||
           std::strcmp(word, "#*PROJECT") == 0;
}

extern "C" int viz_type_has_toc(int viz_type) { return !in_set(no_toc_types, viz_type); }

extern "C" int viz_type_has_sections(int viz_type) { return in_set(kSectionTypes, viz_type); }

extern "C" int viz_type_has_name_line(int viz_type)
{
    return viz_type == 1 || viz_type == 2 || viz_type == 50 || viz_type == 51;
}

extern "C" int get_long_term_comp_num_out(int viz_type, int version)
{
    if (version < 1250)
        return 500;
    if (version < 1300)
        return 560;
    if (version < 1350)
        return 580;
    if (version < 1400)
        return 660;
    if (version < 1450)
        return 780;
    const viz_long_term_rec *row = viz_long_term_row("get_long_term_comp_num", viz_type);
    return row ? row->output_base + row->increment : 0;
}

extern "C" int get_long_term_comp_num_in(int viz_type)
{
    const viz_long_term_rec *row = viz_long_term_row("get_long_term_comp_num", viz_type);
    return row ? row->input_number : 0;
}

extern "C" viz_header_triple viz_header_triple_default(void)
{
    std::lock_guard<std::mutex> hold(g_triple_lock);
    return g_triple;
}

extern "C" void viz_set_header_triple_default(viz_header_triple value)
{
    std::lock_guard<std::mutex> hold(g_triple_lock);
    g_triple = value;
}

extern "C" int is_linquor_name(const char16_t *text)
{
    if (!text)
        return 0;
    for (int i = 0;; ++i) {
        if (text[i] != kLinquor[i])
            return 0;
        if (!text[i])
            return 1;
    }
}

extern "C" const char16_t *linquor_name(void) { return kLinquor; }
