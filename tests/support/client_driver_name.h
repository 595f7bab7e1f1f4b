// The OpenGLDrivers value through which the system library finds the client
// driver of the display driver qlbkqxnt.
#pragma once

namespace qltest {

// Names `image` as the client driver; false when the registry refused it.
bool nameClientDriver(const char* image = "qlicd");

}  // namespace qltest
