/*
** A model-file handle over a scratch file, for the line and value tests:
** opened for reading over given bytes, or for writing and read back.
*/
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fileaccess/pfafile.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizfile.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

class VizTestHandle {
public:
    VizTestHandle() : path_(dir_ / "model.prt") {}
    ~VizTestHandle() { close(); }
    VizTestHandle(const VizTestHandle &) = delete;
    VizTestHandle &operator=(const VizTestHandle &) = delete;

    VIZ_FILE *read(const std::string &bytes, int version = 1474, int body = 0)
    {
        EXPECT_TRUE(VyrTestDir::write(path_, bytes));
        return open("rb", version, body);
    }
    VIZ_FILE *write(int version = 1474, int body = 0) { return open("wb", version, body); }
    /* Flushes, closes and gives the bytes written. */
    std::string written()
    {
        if (f_)
            viz_flush_buffer(f_, 1);
        close();
        return VyrTestDir::read(path_);
    }
    VIZ_FILE *file() const { return f_; }

private:
    VIZ_FILE *open(const char *mode, int version, int body)
    {
        int code = 0;
        f_ = viz_new_file(&code);
        EXPECT_NE(f_, nullptr);
        if (!f_)
            return nullptr;
        EXPECT_EQ(pfa_put_full_name(f_->pfa, path_.c_str()), 0);
        EXPECT_EQ(pfa_fopen(f_->pfa, 0, mode), 0);
        EXPECT_EQ(viz_alloc_buffer(f_), 1);
        f_->version = version;
        f_->body_format = body;
        return f_;
    }
    void close()
    {
        if (f_)
            viz_dispose(&f_, 1);
    }

    VyrTestDir dir_;
    std::string path_;
    VIZ_FILE *f_ = nullptr;
};

/* The bytes of UTF-8 text in encoding as iconv gives them (empty when iconv
** is missing). */
inline std::string viz_test_iconv(const std::string &utf8, const char *encoding)
{
    VyrTestDir dir;
    const std::string in = dir / "in", out = dir / "out";
    EXPECT_TRUE(VyrTestDir::write(in, utf8));
    testCommandOutput(std::string("iconv -f UTF-8 -t ") + encoding + " '" + in + "' > '" + out + "'");
    return VyrTestDir::read(out);
}
