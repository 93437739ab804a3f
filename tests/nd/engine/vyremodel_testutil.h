/*
** Model files for the file-type check, made by the model-file writer, for
** the tests and the benchmark (no test framework here). The header's
** subtype comes from the model record through the store's host hook, which
** the caller binds (pmeta_bind_host_hooks) for a subtype to be written.
*/
#pragma once

#include <string>
#include <vector>

#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetastore.h"
#include "modeldata/pmetawrite.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "platform/platoleaut.h"

/* Narrow (UTF-8) path to UTF-16, for the ASCII and two-byte and three-byte
** characters the tests use. */
inline std::u16string vyretest_wide(const std::string &s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        if (c < 0x80) {
            out += char16_t(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            out += char16_t(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else {
            out += char16_t(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

/* A BSTR's text, one byte per unit (the tests' texts are ASCII); "<null>"
** for null. */
inline std::string vyretest_bstr(BSTR s)
{
    if (!s)
        return "<null>";
    const std::u16string text(s, SysStringLen(s));
    return std::string(text.begin(), text.end());
}

/* The elements of a BSTR array as vyretest_bstr gives them; nothing for no
** array. */
inline std::vector<std::string> vyretest_strings(SAFEARRAY *array)
{
    std::vector<std::string> out;
    LONG lo = 0, hi = -1;
    if (!array || SafeArrayGetLBound(array, 1, &lo) != 0 || SafeArrayGetUBound(array, 1, &hi) != 0)
        return out;
    for (LONG i = lo; i <= hi; i++) {
        BSTR s = nullptr;
        SafeArrayGetElement(array, &i, &s);
        out.push_back(vyretest_bstr(s));
        SysFreeString(s);
    }
    return out;
}

/* A model file of that model-file type whose header names subclass (-1:
** none), with a raw section of body_bytes bytes when not 0. */
inline bool vyretest_write_model(const std::string &path, int category, int subclass, size_t body_bytes = 0)
{
    std::u16string name = vyretest_wide(path);
    name.resize(VIZ_WNAME_SIZE);
    pmeta_model *model = pmeta_model_alloc(1);
    pmeta_set_sub_class(model, subclass);
    VIZ_FILE *f = viz_open_output_by_name_fmt(name.data(), category, 1474, nullptr, model, nullptr, 1, 1, 1);
    pmeta_model_release(&model);
    if (!f)
        return false;
    bool ok = true;
    if (body_bytes) {
        const std::string body(body_bytes, 'b');
        ok = viz_write_binary_tag_low(f, u"BODY", body.data(), int(body.size()), VIZ_PORTION_WRITING, 2) == 0;
    }
    return viz_close_output(f) == 0 && ok;
}

/* The part model (file version 1474) with its P_OBJECT section and one raw
** section, so that the file has a table of contents; the model is
** released. */
inline bool vyretest_write_pobject_model(const std::string &path, pmeta_model *model)
{
    std::u16string name = vyretest_wide(path);
    name.resize(VIZ_WNAME_SIZE);
    const int stored = pmeta_set_store_p_obj(1);
    VIZ_FILE *f = viz_open_output_with_meta(name.data(), 1, 1474, model->p_obj, model, nullptr, 0);
    pmeta_set_store_p_obj(stored);
    pmeta_model_release(&model);
    if (!f)
        return false;
    const std::string body = "body";
    const bool ok = viz_write_binary_tag_low(f, u"BODY", body.data(), int(body.size()), VIZ_PORTION_WRITING, 2) == 0;
    return viz_close_output(f) == 0 && ok;
}

/* The concept part (a model type of category 0) reached through an
** extension of its own for the test's duration; "PRT" answers the part. */
class VyreTestConceptExtension {
public:
    VyreTestConceptExtension() : ok(obj_type_set_ext(kConcept, "cpt", nullptr, 0) == 0) {}
    ~VyreTestConceptExtension() { obj_type_set_ext(kConcept, "prt", nullptr, 0); }
    static constexpr int kConcept = 10030;
    const bool ok;
};
