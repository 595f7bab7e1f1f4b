// The GL state of one context. Least form: the record grows with the GL
// state it holds.
#pragma once

#include <cstdint>

#include "win32/types.h"

struct OglContext {
  DWORD reserved[2];
};
