/*
** No C++ exception leaves the UTF-8 layer's exported functions, nor the
** wrapped calls while the layer is in the slots, nor the converters' C
** entries: an allocation that fails inside gives the function's own failure
** and out-of-memory report.
*/
#include "basictk/i18n/qmou8layer.h"

#include "tests/support/qmoallocfail_testutil.h"
#include "tests/support/vyrtestdir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "basictk/i18n/qmouconv.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

namespace {

/* Long enough that no string keeps it in place. */
const std::string kValue = "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4";

// Each row pairs a call with a lambda that returns true when the call gave its failure value, and
// with the place the error has to show up: errno, the last error or a status. The lambdas capture
// by reference, so the directory and the variable made here must outlive the loop that runs the
// rows.
TEST(U8LayerBarrier, AllocationFailureInsideGivesTheOutOfMemoryFailure)
{
    // Only the qmo_getenv row goes through the dispatch slots and needs this installation; the
    // other rows call the qmoUtf8 functions directly.
    qmoRtlCoreAutoSetup();
    qmoDispatchOps ops;
    qmoUtf8LayerFillOps(&ops);
    qmoDispatchInstallBase(&ops);
    VyrTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string there = dir / "verzeichnis-\xc3\xa4";
    ASSERT_EQ(mkdir(there.c_str(), 0755), 0);
    // The value is ten two-byte characters, 20 bytes, so it fits the 128-byte buffer below and a
    // zero result there cannot come from lack of room.
    ASSERT_EQ(setenv("VYR_U8_BARRIER", kValue.c_str(), 1), 0);

    const std::vector<AllocFailRow> rows = {
        {"qmo_getenv (layer)", AllocFailReport::Errno, nullptr,
         [&](long &) { return qmo_getenv("VYR_U8_BARRIER") == nullptr; }},
        {"qmoUtf8GetEnvironmentVariable", AllocFailReport::LastError, nullptr,
         [&](long &) {
             char out[128];
             return qmoUtf8GetEnvironmentVariable("VYR_U8_BARRIER", out, sizeof out) == 0;
         }},
        {"qmoUtf8GetLongPathName", AllocFailReport::LastError, nullptr,
         [&](long &) {
             char out[1024];
             return qmoUtf8GetLongPathName(there.c_str(), out, sizeof out) == 0;
         }},
        {"qmoUtf8GetDiskFreeSpaceEx", AllocFailReport::LastError, nullptr,
         [&](long &) {
             ULONGLONG freeBytes, total, totalFree;
             return !qmoUtf8GetDiskFreeSpaceEx(there.c_str(), &freeBytes, &total, &totalFree);
         }},
        {"qmoUtf8GetVolumeInformation", AllocFailReport::LastError, nullptr,
         [&](long &) {
             char vol[64], fsName[64];
             DWORD serial;
             return !qmoUtf8GetVolumeInformation(there.c_str(), vol, sizeof vol, &serial, nullptr, nullptr, fsName,
                                                 sizeof fsName);
         }},
    };
    for (const AllocFailRow &row : rows)
        allocFailEach(row);
    // Undone after the last row, because the slots are global and a later test would otherwise
    // still run on the layer.
    qmoDispatchRestoreLegacy();
    unsetenv("VYR_U8_BARRIER");
}

TEST(ConverterBarrier, AllocationFailureGivesTheDocumentedFailure)
{
    qmoRtlCoreAutoSetup();
    qmoUConverter *utf8 = nullptr;
    // Created before the rows run, so that the clone row has a working source and only the copying
    // can fail.
    ASSERT_EQ(qmoUConv_Create(&utf8, ENCODING_UTF8, 0), E_OK);
    const std::vector<AllocFailRow> rows = {
        {"qmoUConv_Create", AllocFailReport::Status, nullptr,
         [](long &status) {
             // Starts as null because the dispose below runs whether or not the create succeeded.
             qmoUConverter *conv = nullptr;
             // The status goes out through the lambda's parameter, which lets the row compare it
             // with the E_NO_MEMORY given as its last field.
             status = qmoUConv_Create(&conv, ENCODING_UTF16BE, 0);
             qmoUConv_Dispose(&conv);
             return status != E_OK;
         },
         E_NO_MEMORY},
        {"qmoUConv_Clone", AllocFailReport::None, nullptr,
         [&](long &) {
             qmoUConverter *copy = qmoUConv_Clone(utf8);
             // Noted before the dispose, which takes the pointer's address and so may change it.
             bool failed = copy == nullptr;
             qmoUConv_Dispose(&copy);
             return failed;
         }},
    };
    for (const AllocFailRow &row : rows)
        allocFailEach(row);
    qmoUConv_Dispose(&utf8);
}

} // namespace
