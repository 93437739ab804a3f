// scanf over fixed formats: whatever the input, the conversions stay inside
// their buffers and %n never passes the input's end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/rtlcore/srcwrappers/qmoscanf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in((const char *)data, size);
    in = in.c_str(); /* the text up to its first NUL */
    int n = -1, i = 0;
    unsigned u = 0;
    double d = 0;
    char word[64], set[64], c3[3];
    long long ll = 0;
    auto within = [&](int consumed) {
        if (consumed > (int)in.size())
            abort();
    };
    if (qmo_sscanf(in.c_str(), "%d%n", &i, &n) >= 1)
        within(n);
    n = -1;
    if (qmo_sscanf(in.c_str(), "%63s%n", word, &n) >= 1) {
        within(n);
        if (strlen(word) > 63)
            abort();
    }
    n = -1;
    if (qmo_sscanf(in.c_str(), "%63[a-z0-9 ]%n", set, &n) >= 1)
        within(n);
    n = -1;
    if (qmo_sscanf(in.c_str(), "%lf %x %3c%n", &d, &u, c3, &n) >= 3)
        within(n);
    n = -1;
    if (qmo_sscanf(in.c_str(), "%lld%*[^,],%n", &ll, &n) >= 1 && n >= 0)
        within(n);
    return 0;
}
