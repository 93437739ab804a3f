/*
** A C program that uses libvyrend as it would any library: compiled against
** the public header alone (as C11) and linked by name. It checks a model file
** and extracts its neutral data into a folder, printing what the client's
** check and extract commands print.
**
** usage: consumer MODEL FOLDER; exit code 0, the library's code, or 64.
*/
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <wchar.h>

#include <vyrend/vyrend.h>

/* text in the locale's encoding as UTF-16 in out (units at most); 0 when it
** does not convert or fit. */
static int to_utf16(const char *text, char16_t *out, size_t units)
{
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t n = 0, left = strlen(text) + 1;
    while (n < units) {
        size_t got = mbrtoc16(&out[n], text, left, &state);
        if (got == (size_t)-1 || got == (size_t)-2)
            return 0;
        if (got == 0)
            return 1;
        if (got != (size_t)-3) {
            text += got;
            left -= got;
        }
        n++;
    }
    return 0;
}

/* Prints a BSTR as the client does: backslash, TAB and newline escaped. */
static void print_text(BSTR s)
{
    mbstate_t state;
    memset(&state, 0, sizeof state);
    uint32_t n = SysStringLen(s);
    for (uint32_t i = 0; i < n; i++) {
        char bytes[MB_LEN_MAX];
        size_t got = c16rtomb(bytes, s[i], &state);
        if (got == (size_t)-1) {
            fputs("\xEF\xBF\xBD", stdout);
            memset(&state, 0, sizeof state);
            continue;
        }
        for (size_t k = 0; k < got; k++) {
            if (bytes[k] == '\\')
                fputs("\\\\", stdout);
            else if (bytes[k] == '\t')
                fputs("\\t", stdout);
            else if (bytes[k] == '\n')
                fputs("\\n", stdout);
            else
                putchar(bytes[k]);
        }
    }
}

/* Element i of a one-dimensional array of BSTR, which the caller frees. */
static BSTR element(SAFEARRAY *array, int32_t i)
{
    BSTR item = NULL;
    return SafeArrayGetElement(array, &i, &item) >= 0 ? item : NULL;
}

int main(int argc, char **argv)
{
    char16_t model[4096], folder[4096];
    setlocale(LC_ALL, "");
    if (argc != 3 || !to_utf16(argv[1], model, 4096) || !to_utf16(argv[2], folder, 4096)) {
        fputs("usage: consumer MODEL FOLDER\n", stderr);
        return 64;
    }
    int type = 0, subtype = 0;
    int code = VyreFileCheckType(model, &type, &subtype, false);
    printf("type: %d\nsubtype: %d\n", type, subtype);
    if (code != 0) {
        fprintf(stderr, "consumer: VyreFileCheckType answered %d\n", code);
        return code;
    }
    SAFEARRAY *names = NULL, *paths = NULL;
    code = VyreFileExtractND(model, folder, &names, &paths, false);
    int32_t lo = 0, hi = -1;
    if (code == 0 && SafeArrayGetLBound(names, 1, &lo) >= 0 && SafeArrayGetUBound(names, 1, &hi) >= 0) {
        for (int32_t i = lo; i <= hi; i++) {
            BSTR name = element(names, i), path = element(paths, i);
            print_text(name);
            putchar('\t');
            print_text(path);
            putchar('\n');
            SysFreeString(name);
            SysFreeString(path);
        }
    }
    SafeArrayDestroy(names);
    SafeArrayDestroy(paths);
    if (code != 0)
        fprintf(stderr, "consumer: VyreFileExtractND answered %d\n", code);
    return code;
}
