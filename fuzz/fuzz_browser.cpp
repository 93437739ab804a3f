// The browser stream on what a transfer service hands it: the bytes up to
// the first zero byte are the response head, the rest the body. The first
// byte chooses the method (GET, HEAD or POST), whether the head comes as
// raw UTF-16 code units or as text widened from UTF-8, how big the body's
// pieces are and whether the service answers "nothing yet" between them.
// Every transfer the stream opens gets the same head, so a redirection is
// followed until the stream gives up. The body read is a prefix of the body
// the service gave, every transfer is closed and every head text given back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/baselib/srcnet/qmobrowserstream.h"
#include "basictk/rtlcore/qmoloadseq.h"

namespace {

class Service : public qmoHTTPBrowserStreamBase {
public:
    std::u16string head;
    std::string body;
    size_t piece = 1;
    bool stutter = false;
    int opened = 0, closed = 0, texts = 0, freed = 0;
    std::string served;

    int OpenGet(const char16_t *, const char16_t *, int &handle) override { return Open(handle); }
    int OpenHead(const char16_t *, const char16_t *, int &handle) override { return Open(handle); }
    int OpenPost(const char16_t *, const char16_t *, const char16_t *, int &handle) override { return Open(handle); }
    int Close(int handle) override
    {
        if (handle != m_current)
            abort(); /* only the open transfer is closed */
        closed++;
        m_current = 0;
        return 0;
    }
    int Five(int, int, int, int, int) override { return 0; }
    int Read(int handle, void *buffer, int size) override
    {
        if (handle != m_current || size <= 0)
            abort();
        if (m_at >= body.size())
            return -1;
        if (stutter && (m_waited = !m_waited))
            return 0;
        size_t n = std::min({piece, (size_t)size, body.size() - m_at});
        memcpy(buffer, body.data() + m_at, n);
        served.append(body, m_at, n);
        m_at += n;
        return (int)n;
    }
    int GetResponse(int handle, char16_t *&text) override
    {
        if (handle != m_current)
            abort();
        text = new char16_t[head.size() + 1];
        memcpy(text, head.c_str(), (head.size() + 1) * sizeof(char16_t));
        texts++;
        return 1;
    }
    void FreeText(char16_t *&text) override
    {
        delete[] text;
        text = nullptr;
        freed++;
    }
    void Idle(double) override {}
    void *GetContext() override { return nullptr; }
    void Release() override {}

private:
    int Open(int &handle)
    {
        if (m_current != 0)
            abort(); /* one transfer at a time */
        handle = m_current = ++opened;
        m_at = 0;
        served.clear();
        return 0;
    }
    int m_current = 0;
    size_t m_at = 0;
    bool m_waited = false;
};

std::string drain(qmoHTTPStreamBase &s)
{
    std::string out;
    qmoICLStream *in = s.GetInputStream();
    if (!in)
        return out;
    char chunk[512];
    for (unsigned n; (n = in->Read(chunk, sizeof chunk)) > 0;)
        out.append(chunk, n);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    unsigned mode = data[0];
    std::string rest((const char *)data + 1, size - 1);
    size_t zero = rest.find('\0');
    std::string headBytes = rest.substr(0, zero);
    Service service;
    if (zero != std::string::npos)
        service.body = rest.substr(zero + 1);
    if (mode & 1) {
        for (size_t i = 0; i + 1 < headBytes.size(); i += 2)
            service.head += (char16_t)((unsigned char)headBytes[i] | (unsigned char)headBytes[i + 1] << 8);
    } else {
        qmoWString wide(headBytes.c_str());
        service.head = wide.c_str() ? wide.c_str() : u"";
    }
    service.piece = 1 + ((mode >> 1) & 7) * 97;
    service.stutter = (mode & 16) != 0;
    {
        qmoHTTPBrowserStream s(&service);
        switch ((mode >> 5) % 3) {
        case 0: s.Get("http://www.example:8080/start"); break;
        case 1: s.Head("http://www.example/start"); break;
        default:
            if (s.Post("http://www.example/form", 3)) {
                *s.GetOutputStream() << "a=1";
                s.EndPost(true);
            }
            break;
        }
        std::string got = drain(s);
        if (service.served.compare(0, got.size(), got) != 0 || got.size() > service.served.size())
            abort();
        s.Close();
    }
    if (service.closed != service.opened || service.freed != service.texts)
        abort();
    return 0;
}
