// Pixel transfers through the escape: a client reads rectangles of the
// board's frame buffer into its memory and draws images into it. The engine
// state the device module sets up before the requests (rows upwards, the
// read and write configurations, the masks, the data port's lanes) is
// written here as the module's stream would leave it.
#pragma once

#include <cstring>
#include <vector>

#include "pixel_fixture.h"

namespace qltest {

using Bytes = std::vector<std::uint8_t>;

class PixelTransferTest : public KxPixelTest {
 protected:
  static constexpr std::uint32_t kReadBack888 = 0x78000;
  static constexpr std::uint32_t kReadBack332 = 0x48000;
  static constexpr std::uint32_t kReadBack444 = 0x58000;
  static constexpr std::uint32_t kReadIndex8 = 0x2008000;  // four pixels a word
  static constexpr std::uint32_t kReadStencil = 0x2150000;
  static constexpr std::uint32_t kReadDepth = 0x140000;
  static constexpr std::uint32_t kDrawStencil = 0x150000;

  void SetUp() override {
    KxPixelTest::SetUp();
    engineState(kReadBack888, kReadBack888);
  }

  // What the module's stream leaves in the engine before a request.
  static void engineState(std::uint32_t readConfig, std::uint32_t drawConfig) {
    hw().poke(0xA00858, kWriteControl);
    hw().poke(0xA0080C, readConfig);
    hw().poke(0xA00808, drawConfig);
    hw().poke(0xA0084C, 0xFFFFFFFF);
    hw().poke(0xA0082C, 0xF0000000);
    hw().poke(0xA4303C, 0xE4E4E4E4);
  }

  static QlReadPixelsPacket readPacket(DWORD layout, INT x, INT y, DWORD width, DWORD height, GLenum format,
                                       GLenum type) {
    QlReadPixelsPacket p{};
    p.store.alignment = 1;
    p.sourceLayout = layout;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.format = format;
    p.type = type;
    return p;
  }

  static QlDrawPixelsPacket drawPacket(DWORD width, DWORD height, GLenum format, GLenum type) {
    QlDrawPixelsPacket p{};
    p.store.alignment = 1;
    p.width = width;
    p.height = height;
    p.format = format;
    p.type = type;
    p.flags = QL_DRAWPIX_FLAG_RGBA;
    p.zoomX = 0x10000;
    p.zoomY = 0x10000;
    return p;
  }

  // A read into `bytes` bytes of client memory that start filled with 0xEE;
  // the answer in `answer`.
  Bytes read(QlReadPixelsPacket p, std::size_t bytes, int* answer = nullptr) {
    Bytes client(bytes, 0xEE);
    p.pixels = reinterpret_cast<ULONG_PTR>(client.data());
    const QlEscapeOutcome outcome = send<QLCMD_READ_PIXELS>(client_, p);
    if (answer != nullptr) *answer = outcome.answer;
    return client;
  }

  int draw(QlDrawPixelsPacket p, const void* image) {
    p.pixels = reinterpret_cast<ULONG_PTR>(image);
    return send<QLCMD_DRAW_PIXELS>(client_, p).answer;
  }

  // What the engine wrote to the data port, its position and its byte mask.
  static Writes portWrites() {
    Writes out;
    for (const auto& [reg, value] : executed()) {
      if ((reg >= 0xA60000 && reg < 0xA68000) || reg == 0xAC1000 || reg == 0xA0082C) out.emplace_back(reg, value);
    }
    return out;
  }

  // The command words the engine ran since the log was cleared, without the
  // pool's fences and fillers.
  static std::vector<std::uint32_t> commandWords() {
    constexpr std::uint32_t kFenceDestination = 0x2D407C;
    constexpr std::uint32_t kFenceData = 0x2D4080;
    constexpr std::uint32_t kFiller = 0x2EE2338;
    const std::vector<std::uint32_t> words = hw().executedWords();
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < words.size();) {
      const std::uint32_t header = words[i];
      if (header == 0) {
        ++i;
        continue;
      }
      const std::size_t size = (header >> 27) + 1;
      const std::uint32_t reg = header & 0xFFFFFF;
      const bool skipped = reg == kFenceDestination || reg == kFenceData || (header & 0x7FFFFFF) == kFiller;
      for (std::size_t k = 0; k < size && i + k < words.size(); ++k) {
        if (!skipped) out.push_back(words[i + k]);
      }
      i += size;
    }
    return out;
  }
};

}  // namespace qltest
