/*
** The browser-hook table: forwarders without a table, and a table installed
** once in a child process (an installed table stays for the process).
*/
#include "fileaccess/pfadirhooks.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/coretools/coretools_child_testutil.h"

namespace {

std::string calls;

int archive(pfa_file *, pfa_file *) { return calls += "1", 0; }
int three(void *, void *, void *c) { return calls += "2", *(int *)c; }
int refresh(pfa_file *) { return calls += "3", 7; }
int four(void *, void *, void *, void *) { return calls += "4", 4; }
int fifth(void *, void *, void *) { return calls += "5", 5; }
int two(void *, void *) { return calls += "6", 6; }
int ints(int a, int b) { return calls += "7", a * b; }
void *pointer(void *a) { return calls += "8", a; }

/* The answers of the eight forwarders in table order. */
std::string forwarded()
{
    int x = 2;
    std::string out = std::to_string(dir_ui_make_archive(nullptr, nullptr));
    out += " " + std::to_string(dir_ui_hook2(0, 0, &x));
    out += " " + std::to_string(dir_ui_refresh_dir(nullptr));
    out += " " + std::to_string(dir_ui_hook4(0, 0, 0, 0));
    out += " " + std::to_string(dir_ui_hook5(0, 0, 0));
    out += " " + std::to_string(dir_ui_hook6(0, 0));
    out += " " + std::to_string(dir_ui_hook7(3, 5));
    out += dir_ui_hook8(&x) == &x ? " x" : " null";
    return out;
}

TEST(DirUiHooks, ForwardersWithoutAndWithATable)
{
    EXPECT_EQ(dir_ui_hooks_set(), 0);
    EXPECT_EQ(forwarded(), "13 13 13 13 13 13 13 null");
    EXPECT_EQ(coretest::inChild([] {
                  std::string out =
                      std::to_string(set_dir_ui_hooks(archive, three, refresh, four, fifth, two, ints, pointer));
                  /* The table is fixed: a second one is refused. */
                  out += std::to_string(
                      set_dir_ui_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
                  out += std::to_string(dir_ui_hooks_set()) + " " + forwarded() + " " + calls;
                  return out;
              }),
              "101 0 2 7 4 5 6 15 x 12345678");
    /* A table with holes answers 13 for them. */
    EXPECT_EQ(coretest::inChild([] {
                  set_dir_ui_hooks(nullptr, nullptr, refresh, nullptr, nullptr, nullptr, nullptr, nullptr);
                  return forwarded();
              }),
              "13 13 7 13 13 13 13 null");
    EXPECT_EQ(dir_ui_hooks_set(), 0);
}

} // namespace
