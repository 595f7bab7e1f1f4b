/*
 * Replaces both registered display hooks with empty ones, then resets the window system and
 * kernel.
 */
#include "support/display_reset.h"

#include "qlp/display.h"
#include "qlp/kernel.h"
#include "qlp/window_system.h"

namespace qltest {

void resetDisplaySystem() {
  qlp::registerEscapeEndpoint({});
  qlp::registerPixelFormatAnswerer({});
  qlp::resetWindowSystem();
  qlp::resetKernel();
}

}  // namespace qltest
