/*
** Further members of the J03 model-dependency classes: the placement matrix
** is built from the engine's array of twelve reals, and the dependencies
** record is also built by down-converting an L01 dependency sequence.
*/
#pragma once

class ND_DependencySet_L01;

#define ND_CompMatrix_EXTRA
#define ND_CompMatrix_i_EXTRA explicit ND_CompMatrix_i(const double *E);

#define ND_ModelDependencies_J03_EXTRA
#define ND_ModelDependencies_J03_i_EXTRA explicit ND_ModelDependencies_J03_i(xrchandle<ND_DependencySet_L01> source);
