// The numerical library in one include: checks and array utilities, index
// sorts, dense and sparse linear systems, decompositions and fits,
// interpolation, Chebyshev series and special functions.
#pragma once

#include "base/numlib_fit.h"
#include "base/numlib_interp.h"
#include "base/numlib_linalg.h"
#include "base/numlib_matrix.h"
#include "base/numlib_sort.h"
#include "base/numlib_sparse.h"
#include "base/numlib_functions.h"
#include "base/numlib_util.h"
