/*
 * Decides whether an end marker in the handle's current line really ends the file. For versions
 * from 105 on, it reads one line further and, if that opens user data, passes it to the function
 * bound as "unload_user_data". Other data behind the marker is only traced. The line and level are
 * then reset.
 */
#include "coretools/vyrbind.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "modelfile/vizbuffer.h"
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kFirstTailVersion = 105;
constexpr char kEnd[] = "#END_OF_VIZ";
constexpr char kUserData[] = "#VIZ_USER_DATA";
constexpr int kNameSize = 260;

using unload_user_data_fn = int (*)(char *name, VIZ_FILE *file, char *line, int size);

bool starts_with(const char *text, const char *head) { return std::strncmp(text, head, std::strlen(head)) == 0; }

// The model-file trace, switched by VIZ_DEBUG.
void debug_note(const char *message)
{
    if (run_mode_is_off())
        return;
    static const bool on = [] {
        const char *v = std::getenv("VIZ_DEBUG");
        return v && strcasecmp(v, "FALSE") != 0;
    }();
    if (on)
        trace_printf("VIZ:%s %s\n", message, "");
}

} // namespace

// For a valid handle the answer is 1 unless the bound function returns 0. Versions below 105 leave
// before the line is read or cleared.
extern "C" int viz_check_end_of_file(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    if (f->version < kFirstTailVersion)
        return 1;
    int result = 1;
    // At a section's end the marker stands for the section's bytes running
    // out; nothing of the file follows it there.
    if (starts_with(f->line, kEnd) && f->bytes_left != 0) {
        int eof = 0, length = 0;
        const int got = viz_bgets(f, &eof, &length);
        if (got == 1 || length > 0) {
            bool taken = false;
            // viz_bgets has replaced f->line, so this compares the line after the marker.
            if (starts_with(f->line, kUserData) && vyr_is_bound("unload_user_data")) {
                char name[kNameSize] = "";
                auto hook = reinterpret_cast<unload_user_data_fn>(vyr_call("unload_user_data"));
                result = hook(name, f, f->line, 1023) != 0 ? 1 : 0;
                taken = true;
            }
            if (!taken)
                debug_note("W extra data.-END_OF_VIZ is not the end of file");
        }
    }
    f->line[0] = 0;
    f->level = -1;
    return result;
}
