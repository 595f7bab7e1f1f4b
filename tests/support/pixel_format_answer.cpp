/*
 * Answers the pixel-format calls from fixed data by registering a describing and a setting
 * callback. One function gives the same descriptor for every index, the other serves a table and
 * keeps a log that the callbacks and the test own together.
 */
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

namespace qltest {

std::shared_ptr<PixelFormatLog> answerPixelFormats(std::vector<PIXELFORMATDESCRIPTOR> formats,
                                                   std::vector<int> failing) {
  auto log = std::make_shared<PixelFormatLog>();
  const int count = static_cast<int>(formats.size());
  qlp::registerPixelFormatAnswerer(
      {[formats, failing, log, count](int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
         // A null descriptor asks only for the number of formats, so it is not counted as a
         // description.
         if (descriptor == nullptr) return count;
         ++log->describes;
         if (format < 1 || format > count) return 0;
         for (int f : failing) {
           if (f == format) return 0;
         }
         if (bytes >= sizeof(PIXELFORMATDESCRIPTOR)) *descriptor = formats[static_cast<std::size_t>(format - 1)];
         return count;
       },
       [log, count](HWND, int format) {
         // Logged before the range check, so a refused format shows up too.
         log->lastSet = format;
         return format >= 1 && format <= count ? TRUE : FALSE;
       }});
  return log;
}

}  // namespace qltest
