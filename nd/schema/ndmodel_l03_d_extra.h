/*
** Further members of the L03 model's D variant: a copy of an L03 model
** sharing its nine attributes.
*/
#pragma once

#define ND_Model_L03_D_EXTRA
#define ND_Model_L03_D_i_EXTRA explicit ND_Model_L03_D_i(xrchandle<ND_Model_L03> source);
