// Multipart bodies and header lines from outside: the boundary is the first
// line, the body the rest. Reading every part (plain or base64) and its
// headers ends, and each header line parses without fault and writes back
// a text that parses again.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "basictk/baselib/srcnet/qmompstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"

namespace {

class BufStream : public qmoIStream {
public:
    explicit BufStream(std::streambuf *buf) { Attach(buf, qmoAsciiSerializer::GetBinaryInstance()); }
    ~BufStream() override { Close(); }
    bool DoClose() override { return true; }
};

size_t drain(qmoIStream &in)
{
    char chunk[1024];
    size_t total = 0;
    while (in.GetState() == 0)
        total += in.Read(chunk, sizeof chunk);
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string all((const char *)data, size);
    size_t eol = all.find('\n');
    if (eol == std::string::npos || eol > 70)
        return 0;
    std::string boundary = all.substr(0, eol);
    boundary = boundary.c_str();
    std::stringbuf body(all.substr(eol + 1));

    BufStream source(&body);
    IMPStream in;
    in.Open(source, boundary.c_str());
    size_t total = drain(in);
    qmoMPHeaders headers;
    for (size_t parts = 0; in.NextPart(); parts++) {
        if (parts > size)
            abort(); /* every part takes input */
        headers.Clear();
        ReadPartHeaders(in, headers);
        if (headers.GetValue("content-transfer-encoding") == "BASE64")
            in.UseBase64();
        total += drain(in);
        qmoMPHeaders again;
        for (uint32_t i = 0; i < headers.GetSize(); i++) {
            std::string line = headers.ToString().c_str();
            std::istringstream lines(line);
            std::string one;
            while (std::getline(lines, one))
                again.ParseLine(one.c_str());
        }
    }
    if (total > size)
        abort();
    return 0;
}
