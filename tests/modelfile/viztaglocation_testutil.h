/*
** A file system location that keeps named sections in files of their own,
** may ask for a secondary graphics file and counts its stream opens, for
** the section tests; the location's own methods come back afterwards.
*/
#pragma once

#include <gtest/gtest.h>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaloc.h"

inline int g_tagfile_opens = 0;
inline int g_tagfile_graphics_answer = 0; // the answer about the graphics file (an open makes one for 128)
inline pfaloc_method_fn g_tagfile_real_fopen = nullptr;

inline int tagfile_counting_fopen(pfa_file *f, pfa_stream *s, void *a, void *b, int c, void *d, int e, int g)
{
    ++g_tagfile_opens;
    using fopen_fn = int (*)(pfa_file *, pfa_stream *, void *, void *, int, void *, int, int);
    return reinterpret_cast<fopen_fn>(g_tagfile_real_fopen)(f, s, a, b, c, d, e, g);
}

inline int tagfile_own_file_control(pfa_file *, int kind, void *name)
{
    return name ? 64 : kind == 256 ? g_tagfile_graphics_answer : 0;
}

class SectionFiles {
public:
    explicit SectionFiles(int graphics_answer = 0)
    {
        g_tagfile_graphics_answer = graphics_answer;
        pfa_file *rec = pfa_from_name("/");
        pfa_free_vyr_file(&rec);
        had_control_ = pfaloc_get_func_low(PfaStdFilesystem, PFAM_PfaLocVIZTagControl, PLM_CALL_FIP, &control_) == 1;
        EXPECT_EQ(pfaloc_get_func_low(PfaStdFilesystem, PFAM_PfaFopen, PLM_CALL_FLPPIPII, &g_tagfile_real_fopen), 1);
        set(reinterpret_cast<pfaloc_method_fn>(&tagfile_own_file_control),
            reinterpret_cast<pfaloc_method_fn>(&tagfile_counting_fopen));
    }
    ~SectionFiles()
    {
        set(had_control_ ? control_ : nullptr, g_tagfile_real_fopen);
        g_tagfile_graphics_answer = 0;
    }
    SectionFiles(const SectionFiles &) = delete;
    SectionFiles &operator=(const SectionFiles &) = delete;

private:
    static void set(pfaloc_method_fn control, pfaloc_method_fn fopen)
    {
        EXPECT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
        if (control)
            pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaLocVIZTagControl, PLM_CALL_FIP, control);
        else
            pfa_loc_method_unregister(PfaStdFilesystem, PFAM_PfaLocVIZTagControl);
        pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaFopen, PLM_CALL_FLPPIPII, fopen);
        pfa_loc_register_setup(0);
    }
    pfaloc_method_fn control_ = nullptr;
    bool had_control_ = false;
};
