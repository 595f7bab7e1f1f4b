// Evaluators: the one- and two-dimensional maps and their grids.
#pragma once

#include "icd/ogl_context.h"

// The maps and grids of a new context: every map of order 1 over the domain
// 0 to 1 with its single default control point (pool 2), both grids (0, 1,
// 1); 0, or -1 when a control-point array cannot be allocated.
int _qlOgl_initEvaluators(OglContext* ogl);
