// GDI's view of the display: the receivers of its calls.
#pragma once

#include <memory>
#include <optional>

#include "qlp/display.h"

namespace qlp::detail {

// The registered test receivers, null when none is registered.
std::shared_ptr<const EscapeEndpoint> escapeEndpoint();
std::shared_ptr<const PixelFormatAnswerer> pixelFormatAnswerer();

// The display's driver, booting the display at the first use; nothing when
// the boot fails, is suppressed by a registered receiver, or there is no
// boot procedure.
std::optional<DisplayDriver> displayDriver();

}  // namespace qlp::detail
