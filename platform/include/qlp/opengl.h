// Control of the system OpenGL library (tests).
#pragma once

#include "qlp/export.h"

namespace qlp {

// Forgets every context and unloads the client driver, so that the next
// context finds and loads a driver afresh. The driver is not told about the
// contexts; the calling thread loses its current context. Call it only while
// no other thread uses OpenGL.
QLP_API void resetOpenGl();

}  // namespace qlp
