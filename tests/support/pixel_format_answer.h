// The pixel-format calls answered with one descriptor, in place of the
// display driver.
#pragma once

#include "win32/types.h"

namespace qltest {

// Registers an answerer that describes every format as `format` and accepts
// every format set; qlp::registerPixelFormatAnswerer({}) removes it.
void answerPixelFormat(const PIXELFORMATDESCRIPTOR& format);

}  // namespace qltest
