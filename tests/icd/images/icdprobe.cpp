// A module linked against the client driver, as the device module is: it
// tells which glBegin its reference was bound to.
#include "icd/gl_exports.h"

extern "C" __attribute__((visibility("default"))) void* icdprobe_glBegin() {
  return reinterpret_cast<void*>(&glBegin);
}
