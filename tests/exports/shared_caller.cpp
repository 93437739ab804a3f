/*
** A C++ caller of libvyrend.so alone: it constructs classes with virtual
** bases and multiple inheritance from the public headers, so their inline
** constructors reach the library's vtables, VTTs and typeinfo, then uses them
** through virtual calls. Linking it at all is most of the check.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "jix/jixstd/services/xrtti.h"

namespace {

int failures = 0;

void expect(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "shared caller: %s\n", what);
        ++failures;
    }
}

void descriptor()
{
    xrttistruct type;
    type.init("SharedCallerPoint", false, 0, nullptr, 0, nullptr);
    expect(type.attrCount() == 0, "a struct descriptor without attributes counts none");
    expect(std::strcmp(type.nameText(), "SharedCallerPoint") == 0, "the descriptor keeps its name");
    expect(type.find("x", false) == nullptr, "no attribute is found in an empty struct");
    xobject *asObject = &type;
    expect(dynamic_cast<xrttistruct *>(asObject) == &type, "typeinfo crosses the library boundary");
}

void fileStream(const std::string &dir)
{
    std::string path = dir + "/caller.txt";
    {
        qmoFileStream out;
        expect(out.OpenForWrite(path.c_str()), "a file stream opens for writing");
        out.Write("abc", 3);
        out.Flush();
        expect(out.Tell() == 3, "the stream is at the end of what it wrote");
        qmoProcess::OStream &face = out;
        expect(face.GetHandle() >= 0, "the output face answers the open file's descriptor");
        expect(out.Close(), "the stream closes");
    }
    qmoFileStream in;
    expect(in.OpenForRead(path.c_str()), "the file opens again for reading");
    in.SeekPos(-1);
    expect(in.Tell() == 3, "the file holds what was written");
    in.Close();
    unlink(path.c_str());
}

} // namespace

int main()
{
    const char *tmp = std::getenv("TMP");
    if (!tmp || !*tmp)
        tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrcallerXXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    descriptor();
    fileStream(pattern);
    rmdir(pattern.c_str());
    return failures == 0 ? 0 : 1;
}
