// The board's frame-buffer model (qlp/board/frame_buffer.h): the planes, the
// clip every write passes, the pixel units, the screen window and the
// colour tables.
#include "qlp/board/frame_buffer.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "board/drawing.h"
#include "board/frame_buffer_clip.h"
#include "board/lanes.h"
#include "board/machine_internal.h"
#include "board/word_lanes.h"
#include "qlp/board/registers.h"

namespace qlp::board {
namespace {

constexpr std::size_t kDepthBytes = std::size_t{kRowPixels} * kDepthRows * 4;
constexpr std::uint32_t kDepthBits = 0xFFFFFF00;
constexpr std::uint32_t kStencilBits = 0xFF;
constexpr std::uint32_t kClipMaskBit = 1;
constexpr std::uint32_t kScreenWindowBytes = 0x1000000;
// A fill of this many pixels or more goes to the drawing lanes, while they
// drew most of the triangles' pixels of late: a fill leaves its rows in the
// caches of the lanes that filled them, which cost the engine's thread more
// to take back than the lanes gained where it draws what follows.
constexpr std::uint64_t kLaneFillPixels = 16384;

// A position word x << 16 | y, and the origin's and the block transfer's
// y << 16 | x.
struct Point {
  std::int64_t x;
  std::int64_t y;
};
constexpr Point position(std::uint32_t word) { return {high(word), low(word)}; }
constexpr Point originForm(std::uint32_t word) { return {low(word), high(word)}; }

// The byte lanes the board reads (see frame_buffer.h).
constexpr std::uint32_t kTopFirstLanes = 0x1B1B1B1B;
constexpr std::uint32_t kColourLanes = 0x39393939;
// The layouts of 8-bit values: the colour index and the stencil.
constexpr bool isByteLayout(const PixelConfig& config) { return config.layout == 0x00 || config.layout == 0x15; }


// Bytes of the pixel a log2 of its bits names (3, 4, 5); 32 bits otherwise.
constexpr std::size_t bytesOfLog2(std::uint32_t log2) {
  return log2 == 3 ? 1 : log2 == 4 ? 2 : 4;
}

// A copy of each pixel size on its own: a load or store of known size, not
// a call of the library's copy for every pixel.
std::uint32_t loadPixel(const std::byte* at, std::size_t bytes) {
  std::uint32_t value = 0;
  switch (bytes) {
    case 4:
      std::memcpy(&value, at, 4);
      break;
    case 2:
      std::memcpy(&value, at, 2);
      break;
    case 1:
      std::memcpy(&value, at, 1);
      break;
    default:
      std::memcpy(&value, at, bytes);
  }
  return value;
}

void storePixel(std::byte* at, std::size_t bytes, std::uint32_t value) {
  switch (bytes) {
    case 4:
      std::memcpy(at, &value, 4);
      break;
    case 2:
      std::memcpy(at, &value, 2);
      break;
    case 1:
      std::memcpy(at, &value, 1);
      break;
    default:
      std::memcpy(at, &value, bytes);
  }
}


// The 8-bit channels of a colour pixel, and back: narrow channels are
// widened by repeating their bits and narrowed by keeping their top bits.
struct Rgb {
  std::uint32_t r;
  std::uint32_t g;
  std::uint32_t b;
};

constexpr std::uint32_t widen(std::uint32_t value, unsigned bits) {
  std::uint32_t out = 0;
  for (int shift = 8 - static_cast<int>(bits); shift > -static_cast<int>(bits); shift -= static_cast<int>(bits)) {
    out |= shift >= 0 ? value << shift : value >> -shift;
  }
  return out & 0xFF;
}

constexpr Rgb channelsOf(std::uint32_t pixel, ColourForm form) {
  switch (form) {
    case ColourForm::Rgb332:
      return {widen(pixel >> 5 & 7, 3), widen(pixel >> 2 & 7, 3), widen(pixel & 3, 2)};
    case ColourForm::Rgb444:
      return {widen(pixel >> 8 & 15, 4), widen(pixel >> 4 & 15, 4), widen(pixel & 15, 4)};
    default:
      return {pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF};
  }
}

constexpr std::uint32_t pixelOf(const Rgb& c, ColourForm form) {
  switch (form) {
    case ColourForm::Rgb332:
      return (c.r >> 5) << 5 | (c.g >> 5) << 2 | c.b >> 6;
    case ColourForm::Rgb444:
      return (c.r >> 4) << 8 | (c.g >> 4) << 4 | c.b >> 4;
    default:
      return c.r << 16 | c.g << 8 | c.b;
  }
}

static_assert(channelsOf(0xFF, ColourForm::Rgb332).r == 0xFF && channelsOf(0x1C, ColourForm::Rgb332).g == 0xFF);
static_assert(pixelOf(channelsOf(0xA5, ColourForm::Rgb332), ColourForm::Rgb332) == 0xA5);
static_assert(pixelOf(channelsOf(0x9C3, ColourForm::Rgb444), ColourForm::Rgb444) == 0x9C3);
static_assert(pixelOf(Rgb{0x80, 0x40, 0xFF}, ColourForm::Rgb332) == 0x8B);

// A colour pixel as the colour lanes deliver it: each channel at the top of
// a byte of its own, red in byte 0.
constexpr std::uint32_t channelLanes(std::uint32_t pixel, ColourForm form) {
  switch (form) {
    case ColourForm::Rgb332:
      return (pixel >> 5 & 7) << 5 | (pixel >> 2 & 7) << 13 | (pixel & 3) << 22;
    case ColourForm::Rgb444:
      return (pixel >> 8 & 15) << 4 | (pixel >> 4 & 15) << 12 | (pixel & 15) << 20;
    default:
      return (pixel >> 16 & 0xFF) | (pixel >> 8 & 0xFF) << 8 | (pixel & 0xFF) << 16;
  }
}

// An 8-8-8 pixel (one or four) in the colour lanes: red and blue change
// places, green stays, the top byte goes.
constexpr auto toLanes888 = [](auto v) { return (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16; };


// The byte shuffle that swaps the first and third bytes of each 32-bit word
// and clears the fourth (an 8-8-8 pixel to or from the colour lanes).
__attribute__((target("avx2"))) inline __m256i swap888Order() {
  return _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8,
                          -1, 14, 13, 12, -1);
}

// toLanes888 over the first pixels of a row with AVX2's byte shuffle,
// sixteen and then eight pixels a step; returns how many it took.
__attribute__((target("avx2"))) std::size_t rowToLanes888Avx2(const std::uint32_t* in, std::uint32_t* out,
                                                             std::size_t count) {
  const __m256i order = swap888Order();
  const auto* from = reinterpret_cast<const __m256i*>(in);
  auto* to = reinterpret_cast<__m256i*>(out);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm256_loadu_si256(from + i / 8);
    const __m256i b = _mm256_loadu_si256(from + i / 8 + 1);
    _mm256_storeu_si256(to + i / 8, _mm256_shuffle_epi8(a, order));
    _mm256_storeu_si256(to + i / 8 + 1, _mm256_shuffle_epi8(b, order));
  }
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(to + i / 8, _mm256_shuffle_epi8(_mm256_loadu_si256(from + i / 8), order));
  return i;
}

// A row of 8-8-8 pixels into the colour lanes; out may be in.
void rowToLanes888(const std::uint32_t* in, std::uint32_t* out, std::size_t count) {
  const std::size_t done = hasAvx2() ? rowToLanes888Avx2(in, out, count) : 0;
  eachWord(in + done, out + done, count - done, toLanes888);
}

// A row of colour pixels as the colour lanes deliver them, in place.
void toChannelLanes(std::span<std::uint32_t> pixels, ColourForm form) {
  if (form == ColourForm::Rgb888) {
    rowToLanes888(pixels.data(), pixels.data(), pixels.size());
    return;
  }
  for (std::uint32_t& v : pixels) v = channelLanes(v, form);
}

static_assert(channelLanes(0xFF, ColourForm::Rgb332) == 0xC0E0E0);
static_assert(channelLanes(0x123456, ColourForm::Rgb888) == 0x563412);

// The CPU pixel of a size, as the screen window gives it.
constexpr ColourForm cpuForm(std::size_t bytes) {
  return bytes == 1 ? ColourForm::Rgb332 : bytes == 2 ? ColourForm::Rgb444 : ColourForm::Rgb888;
}

// A plane's value as a CPU pixel of `bytes`, and back.
std::uint32_t toCpu(const PixelConfig& config, std::uint32_t value, std::size_t bytes) {
  const ColourForm cpu = cpuForm(bytes);
  if (config.plane == Plane::Colour && config.form != ColourForm::Raw && config.form != cpu) {
    value = pixelOf(channelsOf(value, config.form), cpu);
  }
  return value & pixelBits(bytes);
}

std::uint32_t fromCpu(const PixelConfig& config, std::uint32_t pixel, std::size_t bytes) {
  const ColourForm cpu = cpuForm(bytes);
  if (config.plane == Plane::Colour && config.form != ColourForm::Raw && config.form != cpu) {
    return pixelOf(channelsOf(pixel, cpu), config.form);
  }
  return pixel;
}

}  // namespace

FrameBuffer::FrameBuffer(Board& board, Machine& machine) : board_(board), machine_(machine) {}

FrameBuffer::~FrameBuffer() {
  unmapLargePages(depth_, kDepthBytes);
  unmapLargePages(clipMask_, kDepthBytes);
}

std::uint32_t FrameBuffer::at(std::uint32_t r) const { return board_.stored(canonical(r)); }

std::size_t FrameBuffer::bytesPerPixel() const {
  std::lock_guard lock(board_.mutex_);
  return bytesOfLog2(at(reg::kPixelSizeLog2));
}

std::byte* FrameBuffer::colourBase(unsigned buffer) const {
  // The machine's memory stays where it was made for its whole life.
  if (colourHost_ == nullptr) colourHost_ = machine_.hostAddress(board_.frameBufferBar(), 2 * kBufferBytes);
  return colourHost_ != nullptr ? colourHost_ + std::size_t{buffer} * kBufferBytes : nullptr;
}

bool FrameBuffer::inColourBuffers(const std::byte* at, std::size_t bytes) const {
  const std::byte* first = colourBase(0);
  if (first == nullptr) return false;
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  const auto base = reinterpret_cast<std::uintptr_t>(first);
  return begin < base + 2 * std::uintptr_t{kBufferBytes} && base < begin + bytes;
}

std::uint32_t FrameBuffer::colourRows() const {
  return static_cast<std::uint32_t>(kBufferBytes / (kRowPixels * bytesOfLog2(at(reg::kPixelSizeLog2))));
}

std::uint32_t* FrameBuffer::boardPlane(std::uint32_t*& plane, bool create) {
  if (plane == nullptr && create) plane = static_cast<std::uint32_t*>(mapLargePages(kDepthBytes));
  return plane;
}

std::uint32_t* FrameBuffer::depthPlane(bool create) { return boardPlane(depth_, create); }

std::uint32_t* FrameBuffer::depthPlaneMemory() {
  std::lock_guard lock(board_.mutex_);
  return depthPlane(true);
}

bool FrameBuffer::modelled(Plane plane) {
  return plane == Plane::Colour || plane == Plane::Depth || plane == Plane::Stencil || plane == Plane::ClipMask;
}

unsigned FrameBuffer::writeBuffers(const PixelConfig& config) const {
  const unsigned front = at(reg::kBufferOrder) == 3 ? 1 : 0;
  unsigned buffers = 0;
  if ((config.word & kFrontBuffer) != 0) buffers |= 1u << front;
  if ((config.word & kBackBuffer) != 0) buffers |= 1u << (1 - front);
  return buffers;
}

int FrameBuffer::readBuffer(const PixelConfig& config) const {
  const int front = at(reg::kBufferOrder) == 3 ? 1 : 0;
  if ((config.word & kFrontBuffer) != 0) return front;
  if ((config.word & kBackBuffer) != 0) return 1 - front;
  return -1;
}

FrameBuffer::PlaneView FrameBuffer::view(const PixelConfig& config, bool writing) {
  PlaneView v{};
  v.plane = modelled(config.plane) ? config.plane : Plane::None;
  v.bytes = bytesOfLog2(at(reg::kPixelSizeLog2));
  v.mask = at(reg::kWriteMask) & pixelBits(v.bytes);
  switch (v.plane) {
    case Plane::Colour: {
      v.rows = colourRows();
      if (writing) {
        const unsigned buffers = writeBuffers(config);
        for (unsigned b = 0; b < 2; ++b) v.buffers[b] = (buffers >> b & 1) != 0 ? colourBase(b) : nullptr;
      } else {
        const int buffer = readBuffer(config);
        v.buffers[0] = buffer >= 0 ? colourBase(static_cast<unsigned>(buffer)) : nullptr;
      }
      break;
    }
    case Plane::Depth:
    case Plane::Stencil:
      v.rows = kDepthRows;
      v.depth = depthPlane(writing);
      v.mask = config.plane == Plane::Depth ? kDepthBits : kStencilBits;
      break;
    case Plane::ClipMask:
      v.rows = kDepthRows;
      v.depth = boardPlane(clipMask_, writing);
      v.mask = kClipMaskBit;
      break;
    default:
      break;
  }
  return v;
}

std::uint32_t FrameBuffer::PlaneView::read(std::int64_t x, std::int64_t y) const {
  if (x < 0 || x >= kRowPixels || y < 0 || y >= rows) return 0;
  const std::size_t index = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(x);
  if (plane == Plane::Colour) return buffers[0] != nullptr ? loadPixel(buffers[0] + index * bytes, bytes) : 0;
  return depth != nullptr ? depth[index] & mask : 0;
}

void FrameBuffer::PlaneView::readRow(std::int64_t x, std::int64_t y, std::span<std::uint32_t> out) const {
  readRowAs(x, y, out, ColourForm::Raw);
}

void FrameBuffer::PlaneView::readRowAs(std::int64_t x, std::int64_t y, std::span<std::uint32_t> out,
                                       ColourForm lanes) const {
  const std::int64_t first = std::max<std::int64_t>(x, 0);
  const std::int64_t last = std::min<std::int64_t>(x + static_cast<std::int64_t>(out.size()), kRowPixels);
  const bool source = plane == Plane::Colour ? buffers[0] != nullptr : depth != nullptr;
  if (y < 0 || y >= rows || first >= last || !source) {
    std::fill(out.begin(), out.end(), 0u);
    return;
  }
  // Outside the plane 0, the rest read.
  std::fill(out.begin(), out.begin() + (first - x), 0u);
  std::fill(out.begin() + (last - x), out.end(), 0u);
  const std::size_t index = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(first);
  const auto count = static_cast<std::size_t>(last - first);
  std::uint32_t* to = out.data() + (first - x);
  if (plane == Plane::Colour) {
    const std::byte* from = buffers[0] + index * bytes;
    if (bytes == 4 && lanes == ColourForm::Rgb888) {
      // Copied and put in the colour lanes in one pass.
      rowToLanes888(reinterpret_cast<const std::uint32_t*>(from), to, count);
      return;
    }
    if (bytes == 4) {
      std::memcpy(to, from, count * 4);
    } else {
      for (std::size_t i = 0; i < count; ++i) to[i] = loadPixel(from + i * bytes, bytes);
    }
    if (lanes != ColourForm::Raw) toChannelLanes(std::span(to, count), lanes);
  } else {
    for (std::size_t i = 0; i < count; ++i) to[i] = depth[index + i] & mask;
  }
}

void FrameBuffer::PlaneView::readRowsAs(std::int64_t x, std::int64_t y, std::int64_t step, std::uint32_t height,
                                        std::uint32_t* out, std::size_t count, ColourForm lanes) const {
  if (height == 0) return;
  const std::int64_t last = y + step * (height - 1);
  // Rows of 8-8-8 pixels all inside the plane go into the colour lanes at
  // once, row by row.
  if (plane == Plane::Colour && bytes == 4 && lanes == ColourForm::Rgb888 && buffers[0] != nullptr && x >= 0 &&
      count <= static_cast<std::size_t>(kRowPixels - std::min<std::int64_t>(x, kRowPixels)) &&
      std::min(y, last) >= 0 && std::max(y, last) < rows) {
    const auto* plane0 = reinterpret_cast<const std::uint32_t*>(buffers[0]);
    for (std::uint32_t r = 0; r < height; ++r) {
      rowToLanes888(plane0 + (y + step * r) * kRowPixels + x, out + r * count, count);
    }
    return;
  }
  for (std::uint32_t r = 0; r < height; ++r) readRowAs(x, y + step * r, std::span(out + r * count, count), lanes);
}

// Writes a pixel the clip lets through.
void FrameBuffer::PlaneView::write(std::int64_t x, std::int64_t y, std::uint32_t value) const {
  const std::size_t index = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(x);
  if (plane == Plane::Colour) {
    for (std::byte* base : buffers) {
      if (base == nullptr) continue;
      std::byte* pixel = base + index * bytes;
      storePixel(pixel, bytes, (loadPixel(pixel, bytes) & ~mask) | (value & mask));
    }
  } else if (depth != nullptr) {
    depth[index] = (depth[index] & ~mask) | (value & mask);
  }
}

void FrameBuffer::PlaneView::writeRow(std::int64_t x, std::int64_t y, std::span<const std::uint32_t> values) const {
  const std::size_t index = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(x);
  const std::size_t count = values.size();
  if (plane == Plane::Colour) {
    for (std::byte* base : buffers) {
      if (base == nullptr) continue;
      std::byte* pixel = base + index * bytes;
      if (bytes == 4) {
        // 32-bit pixels: the row at once, or four words a step under a
        // partial write mask.
        if (mask == 0xFFFFFFFF) {
          std::memmove(pixel, values.data(), count * 4);
        } else {
          eachWord(values.data(), pixel, pixel, count, [m = mask](auto v, auto old) { return (old & ~m) | (v & m); });
        }
        continue;
      }
      for (std::size_t i = 0; i < count; ++i, pixel += bytes) {
        storePixel(pixel, bytes, (loadPixel(pixel, bytes) & ~mask) | (values[i] & mask));
      }
    }
  } else if (depth != nullptr) {
    std::uint32_t* word = depth + index;
    for (std::size_t i = 0; i < count; ++i) word[i] = (word[i] & ~mask) | (values[i] & mask);
  }
}

namespace {

// The first of `count` 32-bit pixels from `at` on set to `value`, keeping
// their `keep` bits, eight a step with AVX2; returns how many it set.
__attribute__((target("avx2"))) std::size_t fillWordsAvx2(std::byte* at, std::size_t count, std::uint32_t value,
                                                         std::uint32_t keep) {
  const __m256i values = _mm256_set1_epi32(static_cast<int>(value));
  const __m256i kept = _mm256_set1_epi32(static_cast<int>(keep));
  auto* words = reinterpret_cast<__m256i*>(at);
  std::size_t i = 0;
  if (keep == 0) {
    for (; i + 8 <= count; i += 8) _mm256_storeu_si256(words + i / 8, values);
    return i;
  }
  for (; i + 8 <= count; i += 8) {
    const __m256i old = _mm256_loadu_si256(words + i / 8);
    _mm256_storeu_si256(words + i / 8, _mm256_or_si256(_mm256_and_si256(old, kept), values));
  }
  return i;
}

// `count` pixels of T from `at` on set to `value` under `mask`.
template <typename T>
void fillPixels(std::byte* at, std::size_t count, std::uint32_t value, std::uint32_t mask) {
  const auto v = static_cast<T>(value & mask);
  const auto keep = static_cast<T>(~mask);
  if constexpr (sizeof(T) == 4) {
    if (hasAvx2()) {
      const std::size_t done = fillWordsAvx2(at, count, v, keep);
      at += done * 4;
      count -= done;
    }
    // Four pixels at a time in the vector registers, the rest one by one.
    const WordLanes values = WordLanes{} + v;
    const WordLanes kept = WordLanes{} + keep;
    const std::size_t whole = count / kWordLanes * kWordLanes;
    for (std::size_t i = 0; i < whole; i += kWordLanes) {
      WordLanes words = values;
      if (keep != 0) {
        std::memcpy(&words, at + i * 4, sizeof words);
        words = (words & kept) | values;
      }
      std::memcpy(at + i * 4, &words, sizeof words);
    }
    at += whole * 4;
    count -= whole;
  }
  if (keep == 0) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(at + i * sizeof(T), &v, sizeof(T));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    T old;
    std::memcpy(&old, at + i * sizeof(T), sizeof(T));
    old = static_cast<T>((old & keep) | v);
    std::memcpy(at + i * sizeof(T), &old, sizeof(T));
  }
}

}  // namespace

void FrameBuffer::PlaneView::fillRow(std::int64_t x0, std::int64_t x1, std::int64_t y, std::uint32_t value) const {
  if (x0 >= x1) return;
  const std::size_t index = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(x0);
  const auto count = static_cast<std::size_t>(x1 - x0);
  if (plane == Plane::Colour) {
    for (std::byte* base : buffers) {
      if (base == nullptr) continue;
      std::byte* pixel = base + index * bytes;
      switch (bytes) {
        case 1:
          fillPixels<std::uint8_t>(pixel, count, value, mask);
          break;
        case 2:
          fillPixels<std::uint16_t>(pixel, count, value, mask);
          break;
        default:
          fillPixels<std::uint32_t>(pixel, count, value, mask);
      }
    }
  } else if (depth != nullptr) {
    fillPixels<std::uint32_t>(reinterpret_cast<std::byte*>(depth + index), count, value, mask);
  }
}

void FrameBuffer::record(PixelUnit unit, Plane plane, bool applied, std::int64_t x, std::int64_t y,
                         std::uint32_t width, std::uint32_t height) {
  if (operations_.size() >= board_.capacity_) return;
  operations_.push_back({unit, plane, applied, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), width,
                         height});
}

// The rows of a unit's rectangle at a position word (x << 16 | y).
FrameBuffer::Span FrameBuffer::span(std::uint32_t positionWord, bool originFormWord) const {
  const Point origin = originForm(at(reg::kOrigin));
  const Point p = originFormWord ? originForm(positionWord) : position(positionWord);
  const bool up = (at(reg::kWriteControl) & 1) != 0;
  return Span{origin.x + p.x, up ? origin.y - p.y : origin.y + p.y, up ? -1 : 1};
}

void FrameBuffer::fill() {
  const PixelConfig config = decodeConfig(at(fillConfigRegister_));
  const std::uint32_t size = at(reg::kFillSize);
  const std::uint32_t width = size >> 16;
  const std::uint32_t height = size & 0xFFFF;
  const Span s = span(at(reg::kRectPosition), false);
  record(PixelUnit::Fill, config.plane, modelled(config.plane), s.x, s.y, width, height);
  if (!modelled(config.plane)) return;
  PlaneView plane = view(config, true);
  if (twoD()) {
    fill2d(plane, s, width, height);
    return;
  }
  // Only the depth and stencil bits the write mask enables change.
  if (plane.plane == Plane::Depth || plane.plane == Plane::Stencil) plane.mask &= at(reg::kWriteMask);
  fillRows(plane, Clip(*this, plane.rows), s, 0, height, width, at(reg::kFillValue));
}

void FrameBuffer::fillRows(const PlaneView& plane, const Clip& clip, const Span& s, std::int64_t from, std::int64_t to,
                           std::uint32_t width, std::uint32_t value) {
  // Only the rows the clip lets through: a tall rectangle may reach far
  // off the screen.
  from = std::max(from, s.rowStep > 0 ? clip.top() - s.y : s.y - clip.bottom() + 1);
  to = std::min(to, s.rowStep > 0 ? clip.bottom() - s.y : s.y - clip.top() + 1);
  const auto rows = [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t r = first; r <= last; ++r) {
      const std::int64_t y = s.row(r);
      clip.spans(y, s.x, s.x + width, [&](std::int64_t x0, std::int64_t x1) { plane.fillRow(x0, x1, y, value); });
    }
  };
  if (from >= to) return;
  const unsigned lanes = board_.drawingLanes();
  DrawingLanes& drawing = *board_.lanes_;
  drawing.passFill();
  if (lanes > 1 && static_cast<std::uint64_t>(to - from) * width >= kLaneFillPixels && drawing.drewMost()) {
    drawing.run(lanes, DrawingLanes::Rows{s.row(from), s.rowStep, to - from}, [&](unsigned lane) {
      drawing.eachBand(lane, [&](std::int64_t first, std::int64_t last) { rows(from + first, from + last); });
    });
  } else {
    rows(from, to - 1);
  }
}

void FrameBuffer::startFromSource(Access access) {
  if (sourceSizeRegister_ == reg::kReadBackSize) {
    readBack(access);
  } else {
    copy(reg::kCopySize, reg::kSourcePosition, false);
  }
}

// The copy unit, and the 2D unit's engine copy (through its raster).
void FrameBuffer::copy(std::uint32_t sizeRegister, std::uint32_t sourceRegister, bool raster2d) {
  const PixelConfig source = decodeConfig(at(reg::kReadConfig));
  const PixelConfig destination = decodeConfig(at(reg::kDrawConfig));
  const std::uint32_t size = at(sizeRegister);
  const std::uint32_t width = size >> 16;
  const std::uint32_t height = size & 0xFFFF;
  const Span to = span(at(reg::kRectPosition), false);
  const Span from = span(at(sourceRegister), false);
  const bool applied = modelled(source.plane) && modelled(destination.plane);
  record(PixelUnit::Copy, destination.plane, applied, to.x, to.y, width, height);
  if (!applied) return;
  copyRows(source, destination, to, from, width, height, raster2d);
}

void FrameBuffer::copyRows(const PixelConfig& source, const PixelConfig& destination, const Span& to,
                           const Span& from, std::uint32_t width, std::uint32_t height, bool raster2d) {
  const PlaneView in = view(source, false);
  const PlaneView out = view(destination, true);
  const Clip clip(*this, out.rows);
  // Rows are taken in the order that reads each source row before it is
  // overwritten; a row goes through a copy of its part.
  const bool downwards = (to.row(0) - from.row(0)) * to.rowStep > 0;
  std::vector<std::uint32_t> part;
  for (std::uint32_t i = 0; i < height; ++i) {
    const std::uint32_t r = downwards ? height - 1 - i : i;
    const std::int64_t y = to.row(r);
    clip.spans(y, to.x, to.x + width, [&](std::int64_t x0, std::int64_t x1) {
      part.resize(static_cast<std::size_t>(x1 - x0));
      in.readRow(from.x + (x0 - to.x), from.row(r), part);
      if (raster2d) {
        put2dRow(out, x0, y, part);
      } else {
        out.writeRow(x0, y, part);
      }
    });
  }
}

// The device module's rectangle copy: positions relative to the origin as
// every position, each a signed word.
void FrameBuffer::rectangleCopy(std::uint32_t sourceY) {
  const PixelConfig source = decodeConfig(at(reg::kReadConfig));
  const PixelConfig destination = decodeConfig(at(reg::kDrawConfig));
  const auto word = [&](std::uint32_t offset) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(at(reg::kRectCopySetup + offset)));
  };
  const Point origin = originForm(at(reg::kOrigin));
  const bool up = (at(reg::kWriteControl) & 1) != 0;
  const auto spanAt = [&](std::int64_t x, std::int64_t y) {
    return Span{origin.x + x, up ? origin.y - y : origin.y + y, up ? -1 : 1};
  };
  const std::int64_t width = word(8);
  const std::int64_t height = word(12);
  const Span to = spanAt(word(0), word(4));
  const Span from = spanAt(word(16), static_cast<std::int32_t>(sourceY));
  const bool applied = modelled(source.plane) && modelled(destination.plane);
  record(PixelUnit::RectangleCopy, destination.plane, applied, to.x, to.y,
         static_cast<std::uint32_t>(std::clamp<std::int64_t>(width, 0, 0xFFFFFFFF)),
         static_cast<std::uint32_t>(std::clamp<std::int64_t>(height, 0, 0xFFFFFFFF)));
  if (!applied || width <= 0 || height <= 0) return;
  const std::int64_t rows = std::min(view(source, false).rows, view(destination, false).rows);
  const auto inside = [&](const Span& s) {
    const std::int64_t first = std::min(s.row(0), s.row(height - 1));
    const std::int64_t last = std::max(s.row(0), s.row(height - 1));
    return s.x >= 0 && s.x + width <= kRowPixels && first >= 0 && last < rows;
  };
  if (!inside(from) || !inside(to)) {
    board_.fault("a rectangle copy reaches outside the frame buffer; ignored");
    return;
  }
  copyRows(source, destination, to, from, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
           false);
}

// 32 bitmap pixels at the data port's position, the first in bit 31.
void FrameBuffer::bitmapWord(std::uint32_t value) {
  const PixelConfig config = decodeConfig(at(reg::kDrawConfig));
  const std::int64_t x = portX_;
  portX_ += 32;
  if (config.plane != Plane::Colour) return;
  const PlaneView out = view(config, true);
  const Clip clip(*this, out.rows);
  // While the engine draws, the colour is the raster position's fragments',
  // which go through the fragment side as a pixel rectangle's do.
  const bool drawing = board_.knobs_.drawing;
  const std::uint32_t constant =
      drawing ? board_.drawing_->bitmapColour(at(reg::kFillValue), config.form) : at(reg::kFillValue);
  const Rgb c{constant >> 16 & 0xFF, constant >> 8 & 0xFF, constant & 0xFF};
  const std::uint32_t pixel = config.form == ColourForm::Raw ? constant : pixelOf(c, config.form);
  if (drawing && !board_.drawing_->bitmapTakesWords()) {
    const std::array<double, 4> channels = Drawing::bitmapChannels(constant, config.form);
    clip.spans(portY_, x, x + 32, [&](std::int64_t x0, std::int64_t x1) {
      for (std::int64_t p = x0; p < x1; ++p) {
        if ((value >> (31 - (p - x)) & 1) != 0) board_.drawing_->rasterFragment(p, portY_, channels, pixel);
      }
    });
    return;
  }
  bool wrote = false;
  clip.spans(portY_, x, x + 32, [&](std::int64_t x0, std::int64_t x1) {
    for (std::int64_t p = x0; p < x1; ++p) {
      if ((value >> (31 - (p - x)) & 1) != 0) {
        out.write(p, portY_, pixel);
        wrote = true;
      }
    }
  });
  // A fragment stored has passed every test.
  if (drawing && wrote) board_.results_[0] |= 1;
}

bool FrameBuffer::deliverTo(Access access, std::span<const std::uint32_t> words) {
  if (access == Access::EngineWrite) return board_.writeBack(words);
  for (std::uint32_t word : words) {
    if (fifo_.size() >= kReadFifoWords) {
      board_.fault("the read-back FIFO overflowed; the rest of the read-back is lost");
      return false;
    }
    fifo_.push_back(word);
  }
  return true;
}

void FrameBuffer::readBack(Access access) {
  const PixelConfig source = decodeConfig(at(reg::kReadConfig));
  const std::uint32_t size = at(reg::kReadBackSize);
  const std::uint32_t width = size >> 16;
  const std::uint32_t height = size & 0xFFFF;
  const Span from = span(at(reg::kSourcePosition), false);
  const bool flush = (at(reg::kReadBackFlags) & reg::kReadBackFlush) != 0;
  record(PixelUnit::ReadBack, source.plane, modelled(source.plane) && !flush, from.x, from.y, width, height);
  if (access != Access::EngineWrite) fifo_.clear();
  if (flush) return;
  const PlaneView in = view(source, false);
  const unsigned p = source.pixelsPerWord;
  const unsigned bits = 32 / p;
  const std::uint32_t element = p == 1 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const std::uint32_t lanes = at(reg::kReadLanes);
  const bool channels = lanes == kColourLanes && p == 1 && source.plane == Plane::Colour &&
                        source.form != ColourForm::Raw;
  const bool topFirst = lanes == kTopFirstLanes && isByteLayout(source);
  const std::size_t rowWords = (std::size_t{width} + p - 1) / p;
  const ColourForm lanesForm = channels ? source.form : ColourForm::Raw;
  // From a stream, rows of a word a pixel that the destination takes whole,
  // all of them, are read straight into it, one after the other.
  if (p == 1 && access == Access::EngineWrite && height > 1) {
    std::byte* place = board_.writeBackAhead(rowWords * height);
    if (place != nullptr && !inColourBuffers(place, 4 * rowWords * height)) {
      board_.passWriteBack(rowWords * height);
      in.readRowsAs(from.x, from.y, from.rowStep, height, reinterpret_cast<std::uint32_t*>(place), rowWords, lanesForm);
      return;
    }
  }
  // Row by row: a row's pixels read at once, packed, and its words sent
  // out together.
  std::vector<std::uint32_t>& pixels = readPixels_;
  std::vector<std::uint32_t>& words = readWords_;
  pixels.resize(p == 1 ? 0 : width);
  words.resize(rowWords);
  for (std::uint32_t r = 0; r < height; ++r) {
    if (p == 1) {
      // From a stream, a row the destination takes whole is read straight
      // into it (through the row buffer should it lie in the frame buffer).
      std::byte* place = access == Access::EngineWrite ? board_.writeBackPlace(words.size()) : nullptr;
      const bool direct = place != nullptr && !inColourBuffers(place, 4 * words.size());
      const std::span<std::uint32_t> row(direct ? reinterpret_cast<std::uint32_t*>(place) : words.data(), words.size());
      in.readRowAs(from.x, from.row(r), row, lanesForm);
      if (place != nullptr) {
        if (!direct) std::memmove(place, words.data(), 4 * words.size());
        continue;
      }
    } else {
      in.readRow(from.x, from.row(r), pixels);
      for (std::uint32_t c = 0; c < width; c += p) {
        std::uint32_t word = 0;
        for (unsigned i = 0; i < p && c + i < width; ++i) {
          const unsigned slot = topFirst ? p - 1 - i : i;
          word |= (pixels[c + i] & element) << (bits * slot);
        }
        words[c / p] = channels ? channelLanes(word, source.form) : word;
      }
    }
    if (!deliverTo(access, words)) break;
  }
}

void FrameBuffer::blockTransfer() {
  const PixelConfig destination = decodeConfig(at(reg::kDrawConfig));
  const std::uint32_t addressWord = at(reg::kTransferAddress);
  const std::uint32_t shape = at(reg::kTransferShape);
  const std::uint32_t rows = shape >> 16;
  const std::uint32_t rowBytes = shape & 0xFFF8;
  const std::uint64_t stride = std::uint64_t{rowBytes} + (at(reg::kTransferStart) & ~7u);
  const unsigned p = destination.pixelsPerWord;
  const std::uint32_t elements = rowBytes / 4 * p;
  const std::uint32_t step = at(reg::kScaleSteps) >> 16;
  const bool scaled = (at(reg::kWriteControl) & reg::kScaleOn) != 0 && (at(reg::kScaleStart) & reg::kScaleStartOn) != 0 &&
                      step != 0;
  const std::uint32_t width =
      scaled ? static_cast<std::uint32_t>((std::uint64_t{elements} * 1024 + step - 1) / step) : elements;
  const Span to = span(at(reg::kTransferOrigin), true);
  record(PixelUnit::BlockTransfer, destination.plane, modelled(destination.plane), to.x, to.y, width, rows);
  if ((addressWord & 1) == 0 || (shape & 1) == 0) {
    board_.fault("a block transfer without a valid address or shape; ignored");
    return;
  }
  if (!modelled(destination.plane)) return;
  const PlaneView out = view(destination, true);
  const Clip clip(*this, out.rows);
  const bool topFirst = at(reg::kReadLanes) == kTopFirstLanes && isByteLayout(destination);
  std::vector<std::uint32_t> row(rowBytes / 4);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::int64_t y = to.row(r);
    bool reaches = false;
    clip.spans(y, to.x, to.x + width, [&](std::int64_t, std::int64_t) { reaches = true; });
    if (!reaches) continue;
    const std::uint64_t source = std::uint64_t{addressWord & ~7u} + r * stride;
    if (source + rowBytes > 0x100000000ull ||
        !machine_.readPhysical(static_cast<PhysAddr>(source), row.data(), rowBytes)) {
      board_.fault("a block transfer reads outside memory; the rest is dropped");
      return;
    }
    clip.spans(y, to.x, to.x + width, [&](std::int64_t x0, std::int64_t x1) {
      for (std::int64_t x = x0; x < x1; ++x) {
        auto c = static_cast<std::size_t>(x - to.x);
        if (scaled) c = c * step / 1024;
        if (c >= elements) continue;
        out.write(x, y, element(row[c / p], static_cast<unsigned>(c % p), p, topFirst));
      }
    });
  }
}

// The rectangle of the read configuration's plane into the texture level
// the unit names, row i to texel row y + i from texel x on. Only the part of
// the rectangle inside the plane is read: a position outside it copies
// nothing there.
void FrameBuffer::textureCopy() {
  const PixelConfig source = decodeConfig(at(reg::kReadConfig));
  const std::uint32_t size = at(reg::kReadBackSize);
  const std::uint32_t width = size >> 16;
  const std::uint32_t height = size & 0xFFFF;
  const Span from = span(at(reg::kTextureCopySource), false);
  const bool applied = modelled(source.plane);
  record(PixelUnit::TextureCopy, Plane::Texture, applied, from.x, from.y, width, height);
  if (!applied) return;
  const PlaneView in = view(source, false);
  const std::uint32_t destination = at(reg::kTextureCopyDestination);
  const std::int64_t first = std::max<std::int64_t>(0, -from.x);
  const std::int64_t last = std::min<std::int64_t>(width, std::int64_t{kRowPixels} - from.x);
  if (first >= last) return;
  // A row at a time, read straight into texture memory: a rectangle may
  // cover the whole plane.
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::int64_t y = from.row(r);
    if (y < 0 || y >= in.rows) continue;
    in.readRow(from.x + first, y,
               board_.textureCopyRow((destination >> 16) + static_cast<std::uint32_t>(first),
                                     (destination & 0xFFFF) + r, static_cast<std::size_t>(last - first)));
  }
}

std::uint32_t FrameBuffer::element(std::uint32_t word, unsigned i, unsigned p, bool topFirst) {
  const unsigned bits = 32 / p;
  const std::uint32_t mask = p == 1 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const unsigned slot = topFirst ? p - 1 - i : i;
  return word >> (bits * slot) & mask;
}

void FrameBuffer::decodePort() {
  if (portDecoded_) return;
  portConfig_ = decodeConfig(at(reg::kDrawConfig));
  if (portConfig_.plane == Plane::Colour || portConfig_.plane == Plane::Stencil) {
    portPlane_ = view(portConfig_, true);
    portClip_ = clipFor(portPlane_.rows);
    // Stencil words change only the planes the write mask enables, as a
    // fill's do.
    if (portConfig_.plane == Plane::Stencil) portPlane_.mask &= at(reg::kWriteMask);
  }
  // The 2D unit's host data and the bitmap unit take their words one at a
  // time, and so do colour words while the engine's fragment side has a
  // per-fragment operation on.
  portRightRuns_ = (portConfig_.word & reg::kBitmapData) == 0 && !hostDataExpands();
  portColourRows_ = portConfig_.plane == Plane::Colour &&
                    (!board_.knobs_.drawing || board_.drawing_->portTakesRows());
  portDecoded_ = true;
}

// The data port: a word into the write configuration's colour or stencil
// plane at the port's position, which moves on by the pixels written.
void FrameBuffer::portWrite(bool leftward, std::uint32_t value) {
  decodePort();
  const PixelConfig& config = portConfig_;
  if (config.plane != Plane::Colour && config.plane != Plane::Stencil) return;
  const PlaneView& out = portPlane_;
  const Clip& clip = *portClip_;
  const std::int64_t step = leftward ? -1 : 1;
  const auto put = [&](const auto& write) {
    if (leftward) portX_ += step;
    clip.spans(portY_, portX_, portX_ + 1, [&](std::int64_t, std::int64_t) { write(); });
    if (!leftward) portX_ += step;
  };
  if (config.plane == Plane::Colour) {
    const Rgb c{value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF};
    const std::uint32_t source = config.form == ColourForm::Raw ? value : pixelOf(c, config.form);
    // While the engine draws, colour goes through its fragment side as a
    // primitive's fragments do; the recorder board writes it as it comes.
    if (board_.knobs_.drawing) {
      put([&] { board_.drawing_->portFragment(portX_, portY_, value, source); });
    } else {
      put([&] { out.write(portX_, portY_, source); });
    }
    return;
  }
  // Stencil words hold four values, the first in bits 7-0, under every lane
  // order: the kernel's writer packs them so and the module sets the lanes
  // to 0x1B1B1B1B around a stencil draw (top first only for read-backs).
  const std::uint32_t enabled = at(reg::kPortByteMask) >> 28;
  for (unsigned k = 0; k < 4; ++k) {
    if ((enabled >> k & 1) != 0) put([&] { out.write(portX_, portY_, element(value, k, 4, false)); });
  }
}

bool FrameBuffer::portRun(std::uint32_t reg, std::span<const std::uint32_t> words) {
  const bool leftward = reg >= reg::kPortLeft;
  const std::uint32_t first = leftward ? reg::kPortLeft : reg::kPortRight;
  if (reg < reg::kPortRight || (reg & 3) != 0 || words.size() > (first + reg::kPortRange - reg) / 4) return false;
  decodePort();
  // The bitmap unit takes all of 0xA60000's range, the 2D unit's host data
  // 0xA60000 itself.
  if (!leftward && !portRightRuns_ &&
      ((portConfig_.word & reg::kBitmapData) != 0 || reg == reg::kPortRight)) {
    return false;
  }
  if (portColourRows_) {
    portColourRun(leftward, words);
  } else {
    for (const std::uint32_t word : words) portWrite(leftward, word);
  }
  return true;
}

void FrameBuffer::portColourRun(bool leftward, std::span<const std::uint32_t> words) {
  const PixelConfig& config = portConfig_;
  const bool drawing = board_.knobs_.drawing;
  const auto count = static_cast<std::int64_t>(words.size());
  const std::int64_t left = leftward ? portX_ - count : portX_;
  const std::int64_t y = portY_;
  portX_ = leftward ? left : left + count;
  // Pixel x of the run takes word x - left, or for a leftward run, whose
  // first word is its rightmost pixel, the word count - 1 - (x - left).
  const std::uint32_t* in = words.data();
  const std::ptrdiff_t step = leftward ? -1 : 1;
  portClip_->spans(y, left, left + count, [&](std::int64_t x0, std::int64_t x1) {
    const std::uint32_t* first = in + (leftward ? count - 1 - (x0 - left) : x0 - left);
    const auto pixels = static_cast<std::size_t>(x1 - x0);
    if (drawing) {
      board_.drawing_->portRow(x0, y, first, step, pixels, config.form);
    } else {
      const std::size_t at = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(x0);
      storePortRow(portPlane_.buffers, portPlane_.bytes, at, first, step, pixels, config.form, portPlane_.mask);
    }
  });
}

namespace {

// The first of `count` colour words stored over 32-bit pixels under `mask`
// with AVX2, eight a step, 8-8-8 words (red in bits 7-0) put in the
// pixel's places when `swap`; returns how many it stored. Where eight or
// more are stored, a last step stores the last eight, some of them over
// pixels a step before stored: their old values are read before any step
// stores, and a word stored under the mask over the old value again gives
// what the step before gave, so all `count` are stored.
__attribute__((target("avx2"))) std::size_t storeWordsAvx2(const std::uint32_t* words, std::byte* pixels,
                                                          std::size_t count, std::uint32_t mask, bool swap) {
  if (count < 8) return 0;
  const __m256i order = swap888Order();
  const __m256i masked = _mm256_set1_epi32(static_cast<int>(mask));
  const auto* from = reinterpret_cast<const __m256i*>(words);
  auto* to = reinterpret_cast<__m256i*>(pixels);
  auto* last = reinterpret_cast<__m256i*>(pixels + 4 * (count - 8));
  const __m256i lastOld = _mm256_loadu_si256(last);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i v = _mm256_loadu_si256(from + i / 8);
    if (swap) v = _mm256_shuffle_epi8(v, order);
    const __m256i old = _mm256_loadu_si256(to + i / 8);
    _mm256_storeu_si256(to + i / 8, _mm256_or_si256(_mm256_andnot_si256(masked, old), _mm256_and_si256(v, masked)));
  }
  if (i < count) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + count - 8));
    if (swap) v = _mm256_shuffle_epi8(v, order);
    _mm256_storeu_si256(last, _mm256_or_si256(_mm256_andnot_si256(masked, lastOld), _mm256_and_si256(v, masked)));
  }
  return count;
}

}  // namespace

void FrameBuffer::storePortRow(std::byte* const* buffers, std::size_t bytes, std::size_t at,
                               const std::uint32_t* words, std::ptrdiff_t step, std::size_t count, ColourForm form,
                               std::uint32_t mask) {
  for (unsigned b = 0; b < 2; ++b) {
    if (buffers[b] == nullptr) continue;
    std::byte* pixel = buffers[b] + at * bytes;
    if (bytes == 4 && step == 1 && (form == ColourForm::Rgb888 || form == ColourForm::Raw)) {
      // Red from bits 7-0 to 23-16, blue back, green stays; an index as it
      // comes.
      const std::size_t done = hasAvx2() ? storeWordsAvx2(words, pixel, count, mask, form != ColourForm::Raw) : 0;
      pixel += 4 * done;
      if (form == ColourForm::Raw) {
        eachWord(words + done, pixel, pixel, count - done, [mask](auto v, auto old) { return (old & ~mask) | (v & mask); });
      } else {
        eachWord(words + done, pixel, pixel, count - done, [mask](auto v, auto old) {
          return (old & ~mask) | (((v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF)) & mask);
        });
      }
      continue;
    }
    const std::uint32_t* word = words;
    for (std::size_t i = 0; i < count; ++i, pixel += bytes, word += step) {
      const std::uint32_t v = *word;
      const std::uint32_t value =
          form == ColourForm::Raw ? v : pixelOf(Rgb{v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF}, form);
      storePixel(pixel, bytes, (loadPixel(pixel, bytes) & ~mask) | (value & mask));
    }
  }
}

bool FrameBuffer::written(std::uint32_t r, std::uint32_t value, Access access) {
  bool twoDimensional = false;
  if (written2d(r, value, twoDimensional)) return true;
  // A group of data words writes on through the port's range.
  if (r >= reg::kPortRight && r < reg::kPortLeft + reg::kPortRange) {
    if (r < reg::kPortLeft && (at(reg::kDrawConfig) & reg::kBitmapData) != 0) {
      bitmapWord(value);
      return true;
    }
    portWrite(r >= reg::kPortLeft, value);
    return true;
  }
  switch (r) {
    case reg::kPortPosition: {
      const Span s = span(value, true);
      portX_ = s.x;
      portY_ = s.y;
      break;
    }
    case reg::kFillConfig:
    case reg::kDrawConfig:
      fillConfigRegister_ = r;
      break;
    case reg::kFillSize:
      fill();
      break;
    case reg::kCopySize:
    case reg::kReadBackSize:
      sourceSizeRegister_ = r;
      break;
    case reg::kSourcePosition:
      startFromSource(access);
      break;
    case reg::kTextureCopyDestination:
      textureCopy();
      break;
    case reg::kTransferStart:
      blockTransfer();
      break;
    case reg::kRectCopyStart:
      rectangleCopy(value);
      break;
    case reg::kColorTableIndex:
      table_ = value >> 12 & 3;
      entry_ = value & 0xFF;
      break;
    case reg::kColorTableData:
      tables_[table_][entry_] = value & 0xFFFFFF;
      entry_ = (entry_ + 1) % kColourEntries;
      break;
    default:
      return twoDimensional;
  }
  return true;
}

// The screen pixel of the screen window's pixel at `index`, for CPU pixels
// of the current size.
FrameBuffer::Span FrameBuffer::screenPixel(std::uint64_t index) const {
  const std::int64_t x = static_cast<std::int64_t>(index % kRowPixels);
  const std::int64_t y = static_cast<std::int64_t>(index / kRowPixels);
  const Point origin = originForm(at(reg::kOrigin));
  const bool up = (at(reg::kWriteControl) & 1) != 0;
  return Span{origin.x + x, up ? origin.y - y : origin.y + y, 0};
}

std::size_t FrameBuffer::cpuBytes() const { return bytesOfLog2(at(reg::kWriteControl) >> 4 & 7); }

std::uint32_t FrameBuffer::screenRead(std::uint32_t offset) {
  const std::uint64_t start = offset - std::uint64_t{reg::kScreenWindow};
  if (offset < reg::kScreenWindow || start >= kScreenWindowBytes) return 0;
  const PixelConfig config = decodeConfig(at(twoD() ? reg::kFillConfig : reg::kReadConfig));
  const std::size_t bytes = cpuBytes();
  const PlaneView in = view(config, false);
  std::uint32_t word = 0;
  for (std::size_t byte = 0; byte < 4; byte += bytes) {
    const Span pixel = screenPixel((start + byte) / bytes);
    word |= toCpu(config, in.read(pixel.x, pixel.y), bytes) << (8 * byte);
  }
  return word;
}

void FrameBuffer::screenWrite(std::uint32_t offset, unsigned size, std::uint32_t value) {
  const PixelConfig config = decodeConfig(at(twoD() ? reg::kFillConfig : reg::kDrawConfig));
  const std::size_t bytes = cpuBytes();
  const std::uint64_t start = offset - std::uint64_t{reg::kScreenWindow};
  if (offset < reg::kScreenWindow || start + size > kScreenWindowBytes || !modelled(config.plane)) return;
  const PlaneView in = view(config, false);
  const PlaneView out = view(config, true);
  const Clip clip(*this, out.rows);
  // Pixel by pixel; a pixel written in part keeps its other bytes.
  for (std::uint64_t first = start / bytes * bytes; first < start + size; first += bytes) {
    const Span pixel = screenPixel(first / bytes);
    std::uint32_t cpu = toCpu(config, in.read(pixel.x, pixel.y), bytes);
    for (std::uint64_t b = std::max(first, start); b < std::min<std::uint64_t>(first + bytes, start + size); ++b) {
      const auto shift = static_cast<unsigned>(8 * (b - first));
      cpu = (cpu & ~(0xFFu << shift)) | ((value >> (8 * (b - start)) & 0xFF) << shift);
    }
    clip.spans(pixel.y, pixel.x, pixel.x + 1, [&](std::int64_t, std::int64_t) {
      if (twoD()) {
        put2d(out, pixel.x, pixel.y, fromCpu(config, cpu, bytes));
      } else {
        out.write(pixel.x, pixel.y, fromCpu(config, cpu, bytes));
      }
    });
  }
}

std::unique_ptr<FrameBuffer::Clip, FrameBuffer::ClipDeleter> FrameBuffer::clipFor(std::int64_t rows) const {
  return std::unique_ptr<Clip, ClipDeleter>(new Clip(*this, rows));
}

void FrameBuffer::ClipDeleter::operator()(Clip* clip) const { delete clip; }

std::uint32_t FrameBuffer::fifoRead() {
  if (fifo_.empty()) return 0;
  const std::uint32_t word = fifo_.front();
  fifo_.pop_front();
  return word;
}

// ---- Observability ----

std::array<std::uint32_t, kColourEntries> FrameBuffer::colourTable(std::size_t table) const {
  std::lock_guard lock(board_.mutex_);
  return tables_.at(table);
}

std::uint32_t FrameBuffer::colourPixel(unsigned buffer, std::uint32_t x, std::uint32_t y) const {
  std::lock_guard lock(board_.mutex_);
  const std::size_t bytes = bytesOfLog2(at(reg::kPixelSizeLog2));
  const std::byte* base = buffer < 2 ? colourBase(buffer) : nullptr;
  if (base == nullptr || x >= kRowPixels || y >= colourRows()) return 0;
  return loadPixel(base + (std::size_t{y} * kRowPixels + x) * bytes, bytes);
}

void FrameBuffer::setColourPixel(unsigned buffer, std::uint32_t x, std::uint32_t y, std::uint32_t value) {
  std::lock_guard lock(board_.mutex_);
  const std::size_t bytes = bytesOfLog2(at(reg::kPixelSizeLog2));
  std::byte* base = buffer < 2 ? colourBase(buffer) : nullptr;
  if (base == nullptr || x >= kRowPixels || y >= colourRows()) return;
  storePixel(base + (std::size_t{y} * kRowPixels + x) * bytes, bytes, value);
}

std::uint32_t FrameBuffer::depthStencil(std::uint32_t x, std::uint32_t y) const {
  std::lock_guard lock(board_.mutex_);
  if (depth_ == nullptr || x >= kRowPixels || y >= kDepthRows) return 0;
  return depth_[std::size_t{y} * kRowPixels + x];
}

void FrameBuffer::setDepthStencil(std::uint32_t x, std::uint32_t y, std::uint32_t value) {
  std::lock_guard lock(board_.mutex_);
  std::uint32_t* plane = depthPlane(true);
  if (plane == nullptr || x >= kRowPixels || y >= kDepthRows) return;
  plane[std::size_t{y} * kRowPixels + x] = value;
}

std::vector<PixelOperation> FrameBuffer::operations() const {
  std::lock_guard lock(board_.mutex_);
  return operations_;
}

void FrameBuffer::clearOperations() {
  std::lock_guard lock(board_.mutex_);
  operations_.clear();
}

std::size_t FrameBuffer::fifoWords() const {
  std::lock_guard lock(board_.mutex_);
  return fifo_.size();
}

}  // namespace qlp::board
