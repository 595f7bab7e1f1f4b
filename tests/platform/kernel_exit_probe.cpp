// Creates driver objects of its process, then ends normally, so that a test
// can watch their clean-ups run at exit through the record file.
#include "ddk/eng.h"
#include "images/image_log.h"

namespace {

BOOL cleanUp(DRIVEROBJ* object) {
  imagelog::line(std::string("clean-up ") + static_cast<const char*>(object->pvObj));
  return TRUE;
}

char g_first[] = "first";
char g_second[] = "second";

}  // namespace

int main() {
  if (EngCreateDriverObj(g_first, cleanUp, nullptr) == nullptr) return 2;
  HDRVOBJ second = EngCreateDriverObj(g_second, cleanUp, nullptr);
  if (second == nullptr || !EngDeleteDriverObj(second, TRUE, FALSE)) return 3;
  imagelog::line("main returns");
  return 0;
}
