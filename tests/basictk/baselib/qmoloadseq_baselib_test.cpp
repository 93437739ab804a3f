/*
** This executable's load (the rows of the run-time core and the
** operating-system services, run by its own constructor), and what the rows
** leave behind: the base set-up's references and the thread library's guard.
** Unload runs the rows' exits in reverse; the sanitizers' leak check at exit
** sees that they balance.
*/
#include <gtest/gtest.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/sandbox/qmosandbox.h"

__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

TEST(LoadSequence, BaseReferencesAfterLoadAndUnload)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoRunLoadSequence(); /* once only: nothing more */
            /* The base row's reference, the first thread-library mutex's
            ** and the job scheduler's; the logging manager (linked for the
            ** core services) holds one only while logging is on. */
            EXPECT_EQ(qmoBaseSetup(), E_OK);
            EXPECT_EQ(qmoBaseCleanup(), qmoLogInactive ? 3 : 4);
            EXPECT_EQ(qmoSandboxSetupStatus(), E_OK);
            EXPECT_GE(thrMutexRegistrySize(), 1); /* the library guard */
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
