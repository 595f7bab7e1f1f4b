// QLCMD_ACCUM: glAccum of a window. With accumulation tiles placed in
// texture memory the operation goes to the hardware accumulation; otherwise
// the window keeps a kernel buffer of three signed 16-bit channels a pixel
// (32767 standing for 1.0), which the CPU fills from and returns to the
// frame buffer through the kernel's own mapping of the screen window.
//
// The screen window addresses pixel (x, y) of the window at x + 2048 y CPU
// pixels from its start: positions are relative to the origin register,
// which is set to the window's bottom row, and the CPU pixel formats count
// rows upwards. The buffer's pixel (x, y) is the window's, y upwards too.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel_context.h"
#include "saturating_int.h"

namespace qlkx {
namespace {

namespace accumreg {
constexpr std::uint32_t kFragmentModeRead = 0x920404;
constexpr std::uint32_t kReadLanes = 0xAA0408;
}  // namespace accumreg

// The operations.
constexpr DWORD kAccumClear = 0;
constexpr DWORD kAccumAdd = 0x100;  // GL_ACCUM
constexpr DWORD kAccumLoad = 0x101;
constexpr DWORD kAccumReturn = 0x102;
constexpr DWORD kAccumMult = 0x103;
constexpr DWORD kAccumAddValue = 0x104;  // GL_ADD

constexpr double kOne = 32767.0;  // the stored value of 1.0
constexpr std::size_t kScreenWindowRange = 0;
// The screen window reaches 2048 pixels a row: the kernel keeps a buffer
// only for windows that fit the frame buffer.
constexpr LONG kRowPixels = 2048;
constexpr LONG kMostRows = 2048;

// The set-ups of CPU reading by the read layout (bits 16-21), and writing.
struct CpuRead {
  DWORD layout;
  std::size_t bytes;
  DWORD pack;          // bits 24-26 of the read configuration
  DWORD writeControl;  // the CPU pixel
  unsigned bits[3];    // red, green, blue
  unsigned shift[3];
};
constexpr CpuRead kCpuReads[] = {
    {4, 1, 0x2000000, 177, {3, 3, 2}, {5, 2, 0}},    // 3-3-2
    {5, 2, 0x1000000, 193, {4, 4, 4}, {8, 4, 0}},    // 4-4-4
    {7, 4, 0, 209, {8, 8, 8}, {16, 8, 0}},           // 8-8-8
};
constexpr DWORD kLayoutRgb332 = 4;
constexpr DWORD kCpuWrite = 209;
constexpr ULONG kIdentityLanes = 0xE4E4E4E4;
// Of the fragment unit's enables only dithering, which GL applies to the return.
constexpr DWORD kDitherBit = 4;

struct AccumPixel {
  std::int16_t c[3];  // red, green, blue
};
static_assert(sizeof(AccumPixel) == 6);

constexpr std::int16_t saturate16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}
// 16-bit arithmetic: the low 16 bits.
constexpr std::int16_t wrap16(std::int64_t v) { return static_cast<std::int16_t>(v); }

// The part of the rectangle inside the window, [x0, x1) x [y0, y1).
struct Area {
  std::int64_t x0;
  std::int64_t y0;
  std::int64_t x1;
  std::int64_t y1;
};

Area clipToWindow(const QlAccumPacket& p, LONG width, LONG height) {
  return Area{std::max<std::int64_t>(p.x, 0), std::max<std::int64_t>(p.y, 0),
              std::min<std::int64_t>(std::int64_t{p.x} + p.width, width),
              std::min<std::int64_t>(std::int64_t{p.y} + p.height, height)};
}

template <typename Each>
void forEachPixel(const Area& a, LONG width, AccumPixel* buffer, Each&& each) {
  for (std::int64_t y = a.y0; y < a.y1; ++y) {
    for (std::int64_t x = a.x0; x < a.x1; ++x) each(buffer[y * width + x], x, y);
  }
}

// The window's buffer at its current size: made anew when the size changed
// (null when it cannot be made; the next request tries again).
AccumPixel* windowBuffer(WindowRecord& window, LONG width, LONG height) {
  if (window.accumBuffer != nullptr && window.accumWidth == width && window.accumHeight == height) {
    return static_cast<AccumPixel*>(window.accumBuffer);
  }
  EngFreeMem(window.accumBuffer);
  window.accumBuffer = nullptr;
  window.accumWidth = window.accumHeight = -1;
  if (width <= 0 || height <= 0 || width > kRowPixels || height > kMostRows) return nullptr;
  const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(width)} *
                              static_cast<std::uint32_t>(height) * sizeof(AccumPixel);
  window.accumBuffer = EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), kOglTag);
  if (window.accumBuffer == nullptr) return nullptr;
  window.accumWidth = width;
  window.accumHeight = height;
  return static_cast<AccumPixel*>(window.accumBuffer);
}

// The registers the CPU passes change, given back when a pass ends; the
// origin is the window's bottom row meanwhile.
constexpr SavedRegister kPassRegisters[] = {
    {reg::kDrawConfig, reg::kDrawConfig},
    {reg::kReadConfig, reg::kReadConfig},
    {reg::kWriteControl, reg::kWriteControl},
    {accumreg::kFragmentModeRead, reg::kFragmentModeDirect},
    {reg::kOrigin, reg::kOrigin},
};

class PixelRegisters {
 public:
  PixelRegisters(const OglEngine& engine, const RECTL& window) : saved_(engine, kPassRegisters) {
    engine.write(reg::kOrigin, packXY(static_cast<std::int32_t>(std::int64_t{window.bottom} - 1), window.left));
  }

 private:
  SavedRegisters<std::size(kPassRegisters)> saved_;
};

volatile std::uint8_t* screenPixel(const BoardInfo& info, std::int64_t x, std::int64_t y, std::size_t bytes) {
  auto* window = static_cast<volatile std::uint8_t*>(info.rangeList[kScreenWindowRange].virtualAddress);
  return window + static_cast<std::size_t>(x + kRowPixels * y) * bytes;
}

ULONG readCpuPixel(volatile std::uint8_t* at, std::size_t bytes) {
  if (bytes == 1) return READ_REGISTER_UCHAR(at);
  if (bytes == 2) return READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(at));
  return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(at));
}

// k x s / top for every level k of a channel of `bits` bits, s the value as
// stored: the top level reads as 1.0, so a load and a return with 1.0 give
// every level back.
std::vector<std::int16_t> levelTable(unsigned bits, double s) {
  std::vector<std::int16_t> table;
  const unsigned top = (1u << bits) - 1;
  for (unsigned k = 0; k <= top; ++k) table.push_back(saturate16(qlSaturatingInt32(k * s / top)));
  return table;
}

// GL_ACCUM adds, GL_LOAD stores, the frame buffer's pixels times the value.
void readPass(BoardInfo& info, const DsmPrivateContext& client, const RECTL& window, DWORD operation, float value,
              AccumPixel* buffer, LONG width, const Area& area) {
  const DWORD readConfig = client.readModeValue;
  const DWORD layout = readConfig >> 16 & 0x3F;
  const CpuRead* format = nullptr;
  for (const CpuRead& f : kCpuReads) {
    if (f.layout == layout) format = &f;
  }
  if (format == nullptr) return;
  const OglEngine engine(info);
  const PixelRegisters saved(engine, window);
  engine.write(reg::kReadConfig, (readConfig & kConfigBuffersAndLayout) | format->pack);
  engine.write(reg::kWriteControl, format->writeControl);
  const double s = static_cast<double>(value) * kOne;
  std::vector<std::int16_t> tables[3];
  for (unsigned c = 0; c < 3; ++c) tables[c] = levelTable(format->bits[c], s);
  const bool rgb332 = layout == kLayoutRgb332;
  const ULONG lanes = rgb332 ? engine.read(accumreg::kReadLanes) : 0;
  if (rgb332) engine.write(accumreg::kReadLanes, kIdentityLanes);
  forEachPixel(area, width, buffer, [&](AccumPixel& pixel, std::int64_t x, std::int64_t y) {
    const ULONG cpu = readCpuPixel(screenPixel(info, x, y, format->bytes), format->bytes);
    for (unsigned c = 0; c < 3; ++c) {
      const std::int16_t entry = tables[c][cpu >> format->shift[c] & ((1u << format->bits[c]) - 1)];
      pixel.c[c] = operation == kAccumLoad ? entry : wrap16(std::int64_t{pixel.c[c]} + entry);
    }
  });
  if (rgb332) engine.write(accumreg::kReadLanes, lanes);
}

// GL_RETURN: every pixel times the value, as 8-8-8 CPU pixels.
void returnPass(BoardInfo& info, const DsmPrivateContext& client, const RECTL& window, float value,
                const AccumPixel* buffer, LONG width, const Area& area) {
  const OglEngine engine(info);
  const PixelRegisters saved(engine, window);
  engine.write(reg::kDrawConfig, client.writeModeValue & kConfigBuffersAndLayout);
  engine.write(reg::kWriteControl, kCpuWrite);
  engine.write(reg::kFragmentModeDirect, client.fragmentEnableValue & kDitherBit);
  const double scale = static_cast<double>(value) * kOne;
  auto byteOf = [&](std::int16_t c) {
    const std::int64_t scaled = value == 1.0f ? c : qlSaturatingInt64(c * scale / kOne);
    // Bits 14-7 of the value clamped to 0 ... 1.0.
    return static_cast<ULONG>(std::clamp<std::int64_t>(scaled, 0, INT16_MAX) >> 7);
  };
  for (std::int64_t y = area.y0; y < area.y1; ++y) {
    for (std::int64_t x = area.x0; x < area.x1; ++x) {
      const AccumPixel& p = buffer[y * width + x];
      WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(screenPixel(info, x, y, 4)),
                           byteOf(p.c[0]) << 16 | byteOf(p.c[1]) << 8 | byteOf(p.c[2]));
    }
  }
}

LONG widthOf(const RECTL& rect) {
  return static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{rect.right} - rect.left, 0, INT32_MAX));
}
LONG heightOf(const RECTL& rect) {
  return static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{rect.bottom} - rect.top, 0, INT32_MAX));
}

// The hardware accumulation's contents, the texels of the window's part of
// the screen times the weight, into the window's buffer (0 off the screen),
// as GL_LOAD would store them.
void takeHardwareContents(OglBoard& board, const KernelContext& context, WindowRecord& window, const RECTL& rect) {
  const LONG width = widthOf(rect);
  const LONG height = heightOf(rect);
  AccumPixel* buffer = windowBuffer(window, width, height);
  if (buffer == nullptr) return;
  std::fill_n(buffer, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), AccumPixel{});
  const BoardInfo& info = board.record->info;
  const Box on = intersect(boxOf(rect), Box{0, 0, info.currentMode.width, info.currentMode.height});
  if (on.empty() || context.accumWeight == 0.0f) return;
  const auto across = static_cast<std::size_t>(on.right - on.left);
  const auto down = static_cast<std::size_t>(on.bottom - on.top);
  KernelPtr<std::uint32_t> texels = allocateZeroed<std::uint32_t>(across * down * sizeof(std::uint32_t));
  if (!texels || !readAccumulationTexels(board, on, {texels.get(), across * down})) return;
  const std::vector<std::int16_t> table = levelTable(8, static_cast<double>(context.accumWeight) * kOne);
  for (std::size_t r = 0; r < down; ++r) {
    // Screen row on.top + r is window row (rect.bottom - 1 - that) upwards.
    const auto y = static_cast<std::size_t>(std::int64_t{rect.bottom} - 1 - (on.top + static_cast<std::int64_t>(r)));
    AccumPixel* row = buffer + y * static_cast<std::size_t>(width) + static_cast<std::size_t>(on.left - rect.left);
    for (std::size_t i = 0; i < across; ++i) {
      const std::uint32_t texel = texels.get()[r * across + i];
      for (unsigned c = 0; c < 3; ++c) row[i].c[c] = table[texel >> (16 - 8 * c) & 0xFF];
    }
  }
}

void softwareAccumulate(BoardInfo& info, WindowRecord& window, const RECTL& rect, const DsmPrivateContext& client,
                        const QlAccumPacket& p) {
  const LONG width = widthOf(rect);
  const LONG height = heightOf(rect);
  AccumPixel* buffer = windowBuffer(window, width, height);
  if (buffer == nullptr || info.rangeList[kScreenWindowRange].virtualAddress == nullptr) return;
  const Area area = clipToWindow(p, width, height);
  if (area.x0 >= area.x1 || area.y0 >= area.y1) return;
  switch (p.operation) {
    case kAccumAdd:
    case kAccumLoad:
      readPass(info, client, rect, p.operation, p.value, buffer, width, area);
      break;
    case kAccumReturn:
      returnPass(info, client, rect, p.value, buffer, width, area);
      break;
    case kAccumMult: {
      const std::int64_t r = qlSaturatingInt32(static_cast<double>(p.value) * kOne);
      forEachPixel(area, width, buffer, [&](AccumPixel& pixel, std::int64_t, std::int64_t) {
        for (std::int16_t& c : pixel.c) c = wrap16(r * c / static_cast<std::int64_t>(kOne));
      });
      break;
    }
    case kAccumAddValue: {
      const std::int64_t r = qlSaturatingInt32(static_cast<double>(p.value) * kOne);
      forEachPixel(area, width, buffer, [&](AccumPixel& pixel, std::int64_t, std::int64_t) {
        for (std::int16_t& c : pixel.c) c = wrap16(c + r);
      });
      break;
    }
    case kAccumClear: {
      AccumPixel clear{};
      for (unsigned c = 0; c < 3; ++c) clear.c[c] = saturate16(qlSaturatingInt32(p.color[c] * kOne));
      forEachPixel(area, width, buffer, [&](AccumPixel& pixel, std::int64_t, std::int64_t) { pixel = clear; });
      break;
    }
    default:
      break;
  }
  info.fifoCredit = 0;
}

// The window's rectangle on the screen, cut by the scissor box when the
// context's scissor is on (GL coordinates, y upwards from the bottom edge).
Box accumulationArea(const KernelContext& context, const RECTL& rect) {
  Box area = boxOf(rect);
  const Scissor& s = context.scissor;
  if (s.enable != 0) {
    const std::int64_t x0 = std::int64_t{rect.left} + s.x;
    const std::int64_t y1 = std::int64_t{rect.bottom} - s.y;
    area = intersect(area, Box{x0, y1 - s.height, x0 + s.width, y1});
  }
  return area;
}

}  // namespace

ULONG accumCommand(CommandCall& call) {
  const auto packet = call.packet<QlAccumPacket>();
  ContextLock lock(call.board, packet.header.kernelContext);
  const std::uint8_t clipped = validate(lock);
  if (!lock) return 1;
  RefreshWindowRect(*lock);
  WindowRecord* window = windowRecordOn(call.board, lock->window);
  if (clipped != 0 || window == nullptr) return 1;
  BoardInfo& info = call.board.record->info;
  OglEngine(info).waitIdle();
  const RECTL rect = lock->window->rclClient;
  if (call.board.accumulationTiles != 0) {
    const Box screen{0, 0, info.currentMode.width, info.currentMode.height};
    const Box shown = intersect(boxOf(rect), screen);
    const Box area = intersect(accumulationArea(*lock, rect), screen);
    // Nothing of the window under the scissor box: nothing changes.
    if (area.empty() && !shown.empty()) return 1;
    const bool whole = area.left == shown.left && area.top == shown.top && area.right == shown.right &&
                       area.bottom == shown.bottom;
    const bool clearsToZero = packet.color[0] == 0.0f && packet.color[1] == 0.0f && packet.color[2] == 0.0f;
    switch (accumulationRoute(*lock, packet.operation, packet.value, whole, clearsToZero)) {
      case AccumRoute::Engine:
        accumulateInHardware(call.board, *lock, packet.operation, packet.value, area);
        return 1;
      case AccumRoute::MemoryWithContents:
        takeHardwareContents(call.board, *lock, *window, rect);
        break;
      case AccumRoute::Memory:
        break;
    }
    lock->accumInSoftware = 1;
  }
  const PrivateRecord client(*lock);
  softwareAccumulate(info, *window, rect, *client, packet);
  return 1;
}

}  // namespace qlkx
