/*
** The sample maker: model files the project makes itself, for the client,
** the round-trip tests and the benchmark. A model's first version is written
** by the metadata store's own writer from a description; its next version is
** the library's merge of a model ND XML file into it, so the result carries
** the ND sections an extraction reads back.
**
** Linked from the OBJECT libraries (never from libvyrend.so): the caller
** links them too. The maker binds the store's host hooks, as the library's
** first export call does.
*/
#pragma once

#include <string>
#include <vector>

/* One header parameter; kind is 'd' (double) or 's' (string). */
struct VyrSampleParam {
    std::string name;
    char kind = 'd';
    double d = 0;
    std::string s;
};

/* One audit entry: the action the store keeps (1, 1000-1005), the user,
** and the date (year, month 1-12, day, hour, minute, second; UTC). */
struct VyrSampleAudit {
    int action = 1000;
    std::string user;
    int year = 2024, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

/* A part model: its file name without version ("bracket.prt"), the parts it
** depends on (names without extension), its parameters, its family-table
** instances and its audit entries. */
struct VyrSampleModel {
    std::string file = "bracket.prt";
    std::vector<std::string> dependencies;
    std::vector<VyrSampleParam> parameters;
    std::vector<std::string> instances;
    std::vector<VyrSampleAudit> audit;
    double length_factor = 0.001;
};

/* The sample: "bracket.prt" on two parts, with "QVL_COMMON_NAME" among its
** parameters, two instances and three audit entries. */
VyrSampleModel vyrsample_bracket();

/* The benchmark's model: the sample's maker with generated names, that many
** dependencies, parameters and instances and the sample's audit entries. */
VyrSampleModel vyrsample_sized(int dependencies, int parameters, int instances);

/* A model ND XML file consistent with the model (its descriptor, its
** dependencies, its parameters and a family table of its instances), for a
** model whose file is not hand-written. */
std::string vyrsample_model_nd_xml(const VyrSampleModel &model);

/* Writes folder/<file>.1 with the store's writer. True on success; else
** false with *error set. The folder must exist and hold no version 1. */
bool vyrsample_write_model(const VyrSampleModel &model, const std::string &folder, std::string *path,
                           std::string *error);

/* Merges xml_file into model_path through the library's merge under the
** model name model_name; *merged is the path of the new version. The
** merge's code (0 success) is returned; else *error says why. */
int vyrsample_merge(const std::string &model_path, const std::string &model_name, const std::string &xml_file,
                    std::string *merged, std::string *error);

/* Both steps: version 1 written, then xml_file merged into it (the XML made
** by vyrsample_model_nd_xml, written beside as <file>.nd.xml, when
** xml_file is empty). Paths of version 1 and 2 in *first and *second. */
bool vyrsample_make(const VyrSampleModel &model, const std::string &folder, const std::string &xml_file,
                    std::string *first, std::string *second, std::string *error);
