// A property map of 10,000 fields of mixed types: its text form written
// against snprintf per field into one std::string (the floor), read against
// a hand loop with strtoll/strtod into a std::map, and the typed Int lookup
// against std::map<std::string, int>::find over the same names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "basictk/baselib/logging/qmopropmap.h"

namespace {

// Compares a property map's text output, parsing and integer look-up with hand-written loops over
// the same fields. A single fixture, built on first use, supplies the filled map, its text form
// and a std::map with the same names. The text parsed by both readers is the one the property map
// wrote, so the hand parser depends on that layout. Types repeat every four fields, which gives
// 2,500 of each kind.
const int N = 10000;

std::string NameOf(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "field%05d", i);
    return name;
}

// Holds one reference to the map for as long as the process runs. The text is taken once all
// fields are in.
struct Fixture {
    qmoPropertyMap *map;
    std::string text;
    std::vector<std::string> intNames;
    std::map<std::string, int> stdInts;

    Fixture() : map(new qmoPropertyMap)
    {
        map->AddRef();
        for (int i = 0; i < N; i++) {
            std::string name = NameOf(i);
            /* The reference map holds every name, as the property map does, so
            ** both searches span 10,000 keys. */
            stdInts[name] = i;
            switch (i % 4) {
            case 0:
                // Field 4 gets 4 * 37 - 5000 = -4852, so negative numbers occur too. The same
                // value replaces the index in stdInts, which makes both look-ups return equal
                // numbers.
                map->AddInt(name.c_str(), i * 37 - 5000);
                intNames.push_back(name);
                stdInts[name] = i * 37 - 5000;
                break;
            // Widened before the multiplication, since the products reach about 1.2e15 and would
            // overflow 32 bits.
            case 1: map->AddLong(name.c_str(), (int64_t)i * 123456789011LL); break;
            case 2: map->AddDouble(name.c_str(), i / 7.0); break;
            default: map->AddString(name.c_str(), "some text value"); break;
            }
        }
        qmoString t;
        map->ToString(&t, '<', '>');
        text = t.c_str();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_PropertyMapToString(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        qmoString text;
        f.map->ToString(&text, '<', '>');
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(BM_PropertyMapToString);

void BM_SnprintfFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        std::string out;
        char buf[128];
        for (int i = 0; i < N; i++) {
            std::string name = NameOf(i);
            const char *n = name.c_str();
            int len = 0;
            switch (i % 4) {
            // Field 4 becomes <field00004:i>-4852</field00004>. The longest form is a double,
            // about 50 characters, so the 128-byte buffer does not cut anything and len is the
            // length really stored.
            case 0: len = std::snprintf(buf, sizeof buf, "<%s:i>%d</%s>", n, i * 37 - 5000, n); break;
            case 1: len = std::snprintf(buf, sizeof buf, "<%s:l>%lld</%s>", n, (long long)i * 123456789011LL, n); break;
            case 2: len = std::snprintf(buf, sizeof buf, "<%s:f>%.17e</%s>", n, i / 7.0, n); break;
            default: len = std::snprintf(buf, sizeof buf, "<%s:s>%s</%s>", n, "some text value", n); break;
            }
            out.append(buf, (size_t)len);
        }
        benchmark::DoNotOptimize(out.data());
    }
    (void)f;
}
BENCHMARK(BM_SnprintfFloor);

void BM_PropertyMapFromString(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        qmoPropertyMap *map = new qmoPropertyMap;
        // The reference is taken and dropped within the pass, so making and releasing the map
        // count towards the time.
        map->AddRef();
        map->FromString(f.text.c_str(), '<', '>');
        benchmark::DoNotOptimize(map->Count());
        map->Release();
    }
}
BENCHMARK(BM_PropertyMapFromString);

// letter tells which member holds the value: i for 'i' and 'l', d for 'f', and s for the rest.
struct HandValue {
    char letter;
    long long i;
    double d;
    std::string s;
};

void BM_HandParseFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        std::map<std::string, HandValue> out;
        const char *p = f.text.c_str();
        while ((p = std::strchr(p, '<')) != nullptr) {
            // There are no checks for a missing colon or bracket: the loop relies on well-formed
            // text with no '<' inside a value.
            const char *colon = std::strchr(p, ':');
            std::string name(p + 1, (size_t)(colon - p - 1));
            HandValue v{colon[1], 0, 0.0, {}};
            // Skips the colon, the type letter and the '>'. In <field00004:i>-4852 this lands on
            // the minus sign.
            const char *value = colon + 3;
            const char *end = std::strchr(value, '<');
            // strtoll and strtod stop at the '<' of the closing tag by themselves, so only strings
            // need end.
            if (v.letter == 'i' || v.letter == 'l')
                v.i = std::strtoll(value, nullptr, 10);
            else if (v.letter == 'f')
                v.d = std::strtod(value, nullptr);
            else
                v.s.assign(value, (size_t)(end - value));
            out[name] = std::move(v);
            // Moves past the closing tag; otherwise the next search for '<' would take that tag
            // for a new field.
            p = std::strchr(end, '>') + 1;
        }
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_HandParseFloor);

void BM_PropertyMapGetInt(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        long long sum = 0;
        for (const std::string &name : f.intNames) {
            int32_t v = 0;
            f.map->GetIntValueOf(name.c_str(), &v);
            sum += v;
        }
        // Using the sum keeps the compiler from dropping the look-ups.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PropertyMapGetInt);

void BM_StdMapFind(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        long long sum = 0;
        for (const std::string &name : f.intNames) {
            auto it = f.stdInts.find(name);
            // No test against end() is needed, because the fixture puts each of these names into
            // stdInts.
            sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StdMapFind);

} // namespace
