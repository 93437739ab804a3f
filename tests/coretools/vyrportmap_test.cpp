// The RPC port map in the registry store.
#include <gtest/gtest.h>

#include <string>

#include "coretools/vyrportmap.h"
#include "tests/coretools/coretools_reg_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

using coretest::RegSlots;

namespace {

// Values here are named by program and version, as in "rpc:100:2", while those under kList are
// named by program alone, as in "100".
const char kMap[] = "Software\\QVL\\volatile_portmap";
const char kList[] = "Software\\QVL\\pmap_mutex_list";

class PortMap : public coretest::RegistryStoreTest {};

} // namespace

TEST_F(PortMap, RegisterLookUpAndUnset)
{
    EXPECT_EQ(pmap_register(100, 2, 6, 7000), 1);
    EXPECT_EQ(dwordOf(kMap, "rpc:100:2"), 7000);
    EXPECT_EQ(dwordOf(kList, "100"), 7000);
    // Registered with protocol 6 but looked up with 17: the protocol plays no part in finding the
    // port.
    EXPECT_EQ(pmap_lookup(100, 2, 17), 7000);
    /* A second registration while its owner lives changes nothing. */
    EXPECT_EQ(pmap_register(100, 2, 6, 7001), 0);
    EXPECT_EQ(pmap_lookup(100, 2, 6), 7000);
    EXPECT_EQ(dwordOf(kList, "100"), 7000);
    /* Another version of the same program is a registration of its own. */
    EXPECT_EQ(pmap_register(100, 3, 6, 7100), 1);
    EXPECT_EQ(pmap_lookup(100, 3, 6), 7100);
    EXPECT_EQ(pmap_lookup(101, 2, 6), 0);
    /* The map's keys are volatile: nothing reaches the file. */
    EXPECT_EQ(fileText().find("portmap"), std::string::npos);
    EXPECT_EQ(fileText().find("pmap_mutex_list"), std::string::npos);

    // Unsetting version 2 also deletes the list value "100", although version 3 of that program is
    // still registered. The version 3 map value is untouched, which the last unset in this test
    // confirms.
    EXPECT_EQ(pmap_unset(100, 2), 1);
    EXPECT_EQ(dwordOf(kMap, "rpc:100:2"), -1);
    EXPECT_EQ(dwordOf(kList, "100"), -1);
    EXPECT_EQ(pmap_lookup(100, 2, 6), 0);
    EXPECT_EQ(pmap_unset(100, 2), 0);
    EXPECT_EQ(pmap_register(100, 2, 6, 7002), 1);
    EXPECT_EQ(pmap_lookup(100, 2, 6), 7002);
    EXPECT_EQ(pmap_unset_mask(100, 2, KEY_ALL_ACCESS), 1);
    EXPECT_EQ(pmap_unset(100, 3), 1);
}

TEST_F(PortMap, RegistrationWhoseOwnerIsGoneIsTakenOver)
{
    EXPECT_EQ(pmap_register_mask(200, 1, 6, 5000, KEY_ALL_ACCESS), 1);
    /* The owner ends: its mutex goes, its list entry stays behind. */
    EXPECT_NE(pmap_release_program(200, 1), 0);
    EXPECT_EQ(dwordOf(kList, "200"), -1);
    HKEY list;
    // pmap_release_program has deleted the list value too, so it is written back by hand. That
    // gives the state of an owner that ended without cleaning up: map value and list value
    // present, mutex gone.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kList, 0, KEY_ALL_ACCESS, &list), ERROR_SUCCESS);
    DWORD port = 5000;
    ASSERT_EQ(RegSetValueExA(list, "200", 0, REG_DWORD, (const BYTE *)&port, sizeof port), ERROR_SUCCESS);
    RegCloseKey(list);

    // The answer 0 does not mean that nothing changed. Here the port moves from 5000 to 5001, so a
    // caller has to look the port up to learn which one stands.
    EXPECT_EQ(pmap_register(200, 1, 6, 5001), 0) << "an earlier registration answers 0";
    EXPECT_EQ(pmap_lookup_mask(200, 1, 6, KEY_ALL_ACCESS), 5001);
    EXPECT_EQ(dwordOf(kList, "200"), 5001);
    /* Taken over, it has a living owner again. */
    EXPECT_EQ(pmap_register(200, 1, 6, 5002), 0);
    EXPECT_EQ(pmap_lookup(200, 1, 6), 5001);
    /* Without a list entry nothing is taken over. */
    EXPECT_NE(pmap_release_program(200, 1), 0);
    // The map still holds 5001, but with neither mutex nor list value the call leaves it alone. It
    // also leaves no mutex behind, as the next release shows.
    EXPECT_EQ(pmap_register(200, 1, 6, 5003), 0);
    EXPECT_EQ(pmap_lookup(200, 1, 6), 5001);
    EXPECT_EQ(pmap_release_program_mask(200, 1, KEY_ALL_ACCESS), 0) << "no mutex left";
    EXPECT_EQ(pmap_unset(200, 1), 1);
}

TEST_F(PortMap, FailedSecondWriteTakesTheFirstBack)
{
    // The predicate picks the registry calls that fail. The prefix "rpc:" hits the map value,
    // while the list value "300" can still be written and must then be undone.
    RegSlots::install([](const char *name, DWORD) { return std::string(name).rfind("rpc:", 0) == 0; });
    EXPECT_EQ(pmap_register(300, 1, 6, 4000), 0);
    EXPECT_EQ(dwordOf(kList, "300"), -1);
    EXPECT_EQ(dwordOf(kMap, "rpc:300:1"), -1);
    EXPECT_EQ(pmap_release_program(300, 1), 0) << "no owner mark was left";
    qmoDispatchRemoveInterceptors();
    EXPECT_EQ(pmap_register(300, 1, 6, 4000), 1);
    EXPECT_EQ(pmap_lookup(300, 1, 6), 4000);
    EXPECT_EQ(pmap_unset(300, 1), 1);
}

TEST_F(PortMap, UnusableStoreAnswersFailure)
{
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    RegSlots::install([](const char *, DWORD options) { return (options & REG_OPTION_VOLATILE) != 0; });
    EXPECT_EQ(pmap_register(400, 1, 6, 4000), 0);
    EXPECT_EQ(pmap_lookup(400, 1, 6), 0);
    EXPECT_EQ(pmap_unset(400, 1), 0);
    // The registry's error code comes back as the result, so a nonzero answer can mean a failure
    // as well as a released mutex.
    EXPECT_EQ(pmap_release_program(400, 1), (int)ERROR_ACCESS_DENIED);
    EXPECT_NE(capture.take().find("Can not use registry for rpc mapping."), std::string::npos);
}
