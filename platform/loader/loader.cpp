// Image loader (to be written).
#include "loader/loader_internal.h"

namespace qlp::detail {
void detachUserImagesAtExit() {}
void unloadKernelImagesAtExit() {}
}  // namespace qlp::detail
