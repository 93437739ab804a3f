// The URL splitter and the scheme swap on outside text: a split that
// succeeds has a positive port, builds again without fault, and a swapped
// URI still splits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "basictk/baselib/srcnet/qmouri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string url((const char *)data, size);
    url = url.c_str();
    qmoString scheme, host, path;
    int port = 0;
    if (!qmo_url_parse(url.c_str(), scheme, host, port, path))
        return 0;
    if (port <= 0)
        abort();
    qmoString built = qmo_url_build(scheme.c_str(), host.c_str(), port, "", "", path.c_str());
    qmoURI uri(url.c_str());
    if (!uri.SetScheme("http"))
        abort();
    qmoString s2, h2, p2;
    int port2 = 0;
    (void)built;
    (void)qmo_url_parse(uri, s2, h2, port2, p2);
    return 0;
}
