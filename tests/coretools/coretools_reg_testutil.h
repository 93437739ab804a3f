/*
** The registry store backed by a fresh file of a scratch directory for each
** test, the file's text for checks of what was saved, and a counting or
** failing registry slot installed for the length of one test.
*/
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrvendorreg.h"
#include "platform/platreg.h"
#include "tests/support/vyrtestdir.h"

namespace coretest {

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = dir / "registry.txt";
        ASSERT_EQ(platRegUseFile(file.c_str()), ERROR_SUCCESS);
        vendorRegistryForget();
    }
    void TearDown() override
    {
        qmoDispatchRemoveInterceptors();
        /* An empty store for whatever runs next. */
        platRegUseFile((dir / "empty.txt").c_str());
        platRegUseFile(nullptr);
        vendorRegistryForget();
    }
    std::string fileText() const
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    /* The DWORD value of a key of HKEY_CURRENT_USER, -1 when absent. */
    static long long dwordOf(const char *path, const char *name)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return -1;
        DWORD type = 0, value = 0, size = sizeof value;
        LSTATUS r = RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)&value, &size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS && type == REG_DWORD ? (long long)value : -1;
    }
    static void setText(HKEY root, const char *path, const char *name, const char *text, DWORD type = REG_SZ)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, (const BYTE *)text, (DWORD)strlen(text) + 1), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    VyrTestDir dir;
    std::string file;
};

/* Registry calls through the toolkit's slots, counted; a call the filter
** picks fails with ERROR_ACCESS_DENIED. */
struct RegSlots {
    static int &calls()
    {
        static int n = 0;
        return n;
    }
    static std::function<bool(const char *name, DWORD options)> &failing()
    {
        static std::function<bool(const char *, DWORD)> f;
        return f;
    }
    static bool fails(const char *name, DWORD options = 0) { return failing() && failing()(name ? name : "", options); }
    static void install(std::function<bool(const char *, DWORD)> failWhen = nullptr)
    {
        qmo_getenv("HOME"); /* the core is set up before its slots change */
        calls() = 0;
        failing() = std::move(failWhen);
        qmoDispatchOps ops;
        ops.win32RegCreateKeyExA = [](HKEY k, LPCSTR s, DWORD r, LPSTR c, DWORD o, REGSAM d, LPSECURITY_ATTRIBUTES sa,
                                      PHKEY out, LPDWORD disp) -> LSTATUS {
            calls()++;
            if (fails(s, o))
                return ERROR_ACCESS_DENIED;
            return qmoDispatch.win32RegCreateKeyExA_nsb(k, s, r, c, o, d, sa, out, disp);
        };
        ops.win32RegOpenKeyExA = [](HKEY k, LPCSTR s, DWORD o, REGSAM d, PHKEY out) -> LSTATUS {
            calls()++;
            return qmoDispatch.win32RegOpenKeyExA_nsb(k, s, o, d, out);
        };
        ops.win32RegQueryValueExA = [](HKEY k, LPCSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD s) -> LSTATUS {
            calls()++;
            return qmoDispatch.win32RegQueryValueExA_nsb(k, n, r, t, d, s);
        };
        ops.win32RegSetValueExA = [](HKEY k, LPCSTR n, DWORD r, DWORD t, const BYTE *d, DWORD s) -> LSTATUS {
            calls()++;
            if (fails(n))
                return ERROR_ACCESS_DENIED;
            return qmoDispatch.win32RegSetValueExA_nsb(k, n, r, t, d, s);
        };
        ops.win32RegDeleteKeyA = [](HKEY k, LPCSTR s) -> LSTATUS {
            calls()++;
            return qmoDispatch.win32RegDeleteKeyA_nsb(k, s);
        };
        ops.win32RegCloseKey = [](HKEY k) -> LSTATUS {
            calls()++;
            return qmoDispatch.win32RegCloseKey_nsb(k);
        };
        qmoDispatchInstallInterceptors(&ops);
    }
};

} // namespace coretest
