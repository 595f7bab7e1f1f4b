// The pixel-format calls answered with one descriptor, in place of the
// display driver.
#pragma once

#include "win32/types.h"

namespace qltest {

// Registers an answerer that describes every format as `format` and accepts
// every format set; qlp::registerPixelFormatAnswerer({}) removes it.
void answerPixelFormat(const PIXELFORMATDESCRIPTOR& format);

}  // namespace qltest

#include <atomic>
#include <memory>
#include <vector>

namespace qltest {

// What a table answerer was asked.
struct PixelFormatLog {
  std::atomic<int> describes{0};  // descriptions of one format
  std::atomic<int> lastSet{0};
};

// Registers an answerer over a table: format i is formats[i - 1]; formats
// listed in `failing` cannot be described (DescribePixelFormat answers 0
// for them). Answers the log of what was asked.
std::shared_ptr<PixelFormatLog> answerPixelFormats(std::vector<PIXELFORMATDESCRIPTOR> formats,
                                                   std::vector<int> failing = {});

}  // namespace qltest
