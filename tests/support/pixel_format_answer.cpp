#include "support/pixel_format_answer.h"

#include "qlp/display.h"

namespace qltest {

void answerPixelFormat(const PIXELFORMATDESCRIPTOR& format) {
  qlp::registerPixelFormatAnswerer({[format](int, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
                                      if (descriptor != nullptr && bytes >= sizeof format) *descriptor = format;
                                      return 1;
                                    },
                                    nullptr});
}

}  // namespace qltest
