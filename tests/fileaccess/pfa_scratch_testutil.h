/*
** A fixture over a scratch directory: records f and g named by paths in it,
** closed at the end, with reports captured and other tests' claims gone.
*/
#pragma once

#include <string>

#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaparse.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace pfatest {

class ScratchFiles : public Reports {
protected:
    VyrTestDir dir;
    Rec f, g;
    /* r named by a path in the scratch directory. */
    void name(pfa_file *r, const std::string &leaf) { ASSERT_EQ(pfa_put_full_name(r, (dir / leaf).c_str()), 0); }
    void SetUp() override
    {
        Reports::SetUp();
        withdrawTestClaims();
    }
    void TearDown() override
    {
        pfa_close(f);
        pfa_close(g);
        Reports::TearDown();
    }
};

} // namespace pfatest
