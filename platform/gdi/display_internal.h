// GDI's view of the display: the receivers of its calls.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "qlp/display.h"

namespace qlp::detail {

// The registered test receivers, null when none is registered.
std::shared_ptr<const EscapeEndpoint> escapeEndpoint();
std::shared_ptr<const PixelFormatAnswerer> pixelFormatAnswerer();

// The registered escape observers, in registration order.
std::vector<std::shared_ptr<const EscapeObserver>> escapeObservers();

// The display's driver, booting the display at the first use; nothing when
// the boot fails, is suppressed by a registered receiver, or there is no
// boot procedure.
std::optional<DisplayDriver> displayDriver();

// The boot of the machine's display: the miniport and the display driver
// (defined with the window system's side of the kernel).
bool bootKernelDisplay(DisplayDriver* driver);

}  // namespace qlp::detail
