// The hardware pixel stages (see pixel_hw_stages.h).
#include "core/pixel_hw_stages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/fragment_ops.h"
#include "core/operation_modes.h"
#include "core/pixel_entries.h"
#include "core/pixel_planner.h"
#include "core/pixel_sw_stages.h"
#include "core/selection_words.h"
#include "core/state_writers.h"
#include "core/vertex_programs.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"
#include "saturating_int.h"

namespace {

// Turns bitmap, copy, depth-draw and read requests into command words or raw frame-buffer reads.
// The emitters write mostly through Groups, which keeps its own copy of the command pointer and
// hands it back, padded, when its scope ends. The read procedures set an operation mode, fetch a
// rectangle through rawRead, and copy or convert its rows into the destination. The stage
// procedures work on the current context and answer 1 even when nothing could be done; a read that
// cannot be made shows up as a GL error. A mode has to be set before the words or the read that
// depend on it.
constexpr INT kReadPool = 2;
constexpr GLenum kDepthTexelFormat1 = 11;
constexpr GLenum kDepthTexelFormat2 = 12;
constexpr DWORD kRasterIndexHeader = 0x08900148;
constexpr DWORD kRasterColorHeader = 0x20900140;
constexpr DWORD kRasterFogHeader = 0x08A0015C;
// drawDepth takes the raster layout from bits 16-21 of writeModeValue: a shift by 16, then a
// six-bit mask.
constexpr int kLayoutShift = 16;
constexpr DWORD kLayoutMask = 0x3F;

// The groups of one emitter, each with the page test before it; the batch
// ends padded.
class Groups {
 public:
  // The pointer is copied from the record here and advances in at_, so record.cmdPtr lags behind
  // until the destructor stores it. Other code must not emit on the same record in between, or its
  // words and these would overwrite each other.
  explicit Groups(DsmPrivateContext& record) : record_(record), at_(record.cmdPtr) {}
  ~Groups() { record_.cmdPtr = dsmPadBatch(at_); }
  // Two copies would both store their pointer on destruction, and the later one would win, so
  // copying is ruled out.
  Groups(const Groups&) = delete;
  Groups& operator=(const Groups&) = delete;

  // The page test comes before the header, so a header and its value are written next to each
  // other on whichever side of the break they land.
  void put(DWORD header, DWORD value) {
    if (dsmInPageTail(at_)) [[unlikely]] {
      at_ = dsmAdvance(&record_, at_, false);
    }
    at_[0] = header;
    at_[1] = value;
    at_ += 2;
  }
  // One page test covers the header and the whole run of values, so the tail zone has to leave
  // room for count + 1 words. The longest run here is the five values of dsmWriteBlt.
  void putMany(DWORD header, const DWORD* values, int count) {
    if (dsmInPageTail(at_)) [[unlikely]] {
      at_ = dsmAdvance(&record_, at_, false);
    }
    *at_++ = header;
    for (int i = 0; i < count; ++i) *at_++ = values[i];
  }

 private:
  DsmPrivateContext& record_;
  DWORD* at_;
};

// Both halves are cut to 16 bits so that a negative x cannot spill into y: x = 3, y = 2 gives
// 0x00020003, and x = -1 fills the low half with 0xFFFF.
DWORD positionWord(std::int64_t x, std::int64_t y) {
  return static_cast<DWORD>(y & 0xFFFF) << 16 | static_cast<DWORD>(x & 0xFFFF);
}

// Up to four bytes of a bitmap row as one word, the first byte in bits
// 31-24; bytes past `available` read as 0 and are not touched.
DWORD bitmapWord(const BYTE* at, std::int64_t available) {
  // The load goes through memcpy because a client row may start at any address; the swap then puts
  // the first byte on top, so bytes 80 01 00 00 become 0x80010000.
  if (available >= 4) [[likely]] {
    DWORD w;
    std::memcpy(&w, at, sizeof w);
    return __builtin_bswap32(w);
  }
  DWORD w = 0;
  // Three bytes 80 01 FF give 0x8001FF00. With available at zero or below the loop does not run
  // and the word is 0.
  for (std::int64_t i = 0; i < available; ++i) w |= DWORD{at[i]} << (24 - 8 * i);
  return w;
}

// A raster coordinate as its pixel: ceil(v + 0.5) - 1, half-way values to
// the lower pixel.
INT rasterPixel(float v) { return qlSaturatingInt32(std::ceil(static_cast<double>(v) + 0.5) - 1.0); }

const DiPublicContext* currentDi() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  return context != nullptr ? context->diPublic : nullptr;
}

// A raw read of the rectangle into `to` (rows of `toRowBytes`), `pixelBytes`
// 1 or 4; false when it cannot be made.
bool rawRead(DsmPrivateContext& record, const DiPublicContext* di, INT x, INT y, INT width, INT height,
             INT pixelBytes, BYTE* to, std::int64_t toRowBytes) {
  // An empty rectangle counts as a successful read of nothing, so the callers record no error for
  // it.
  if (pixelBytes != 1 && pixelBytes != 4) return false;
  if (width <= 0 || height <= 0) return true;
  // Rows in the block are padded to four bytes, which keeps size / 4 exact: five one-byte pixels
  // take 8 bytes, perRow becomes 8, and 5 bytes of each row are copied out.
  const std::int64_t rowBytes = (std::int64_t{width} * pixelBytes + 3) & ~std::int64_t{3};
  const std::int64_t size = rowBytes * height;
  if (size > std::int64_t{std::numeric_limits<DWORD>::max()} || di == nullptr || di->malloc == nullptr) return false;
  auto* block = static_cast<BYTE*>(di->malloc(static_cast<std::size_t>(size), kReadPool));
  if (block == nullptr) return false;
  // Zeroed so that pixels the read leaves unwritten reach the destination as 0 and not as old pool
  // contents.
  std::memset(block, 0, static_cast<std::size_t>(size));
  const auto perRow = static_cast<INT>(rowBytes / pixelBytes);
  (void)record;
  _qlTalvorDSM_escReadRawPixels(x, y, perRow, height, static_cast<DWORD>(size / 4), block);
  const std::size_t used = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes);
  for (INT r = 0; r < height; ++r) std::memcpy(to + r * toRowBytes, block + r * rowBytes, used);
  if (di->free != nullptr) di->free(block, kReadPool);
  return true;
}

void recordError(const DiPublicContext* di, GLenum code) {
  if (di != nullptr && di->setError != nullptr) di->setError(code);
}

}  // namespace

void dsmWriteBlt(DsmPrivateContext& record, INT toX, INT toY, INT width, INT height, INT fromX, INT fromY) {
  Groups groups(record);
  const DWORD setup[5] = {static_cast<DWORD>(toX), static_cast<DWORD>(toY), static_cast<DWORD>(width),
                          static_cast<DWORD>(height), static_cast<DWORD>(fromX)};
  groups.putMany(QL_CMD_BLT_SETUP, setup, 5);
  groups.put(QL_CMD_BLT_CONTROL, QL_BLT_CONTROL_VALUE);
  // The start word goes last, after the rectangle and the control word are in place.
  groups.put(QL_CMD_BLT_START, static_cast<DWORD>(fromY));
}

// Clips the bitmap to the window, then sends each remaining row as a position followed by data
// words. Clipping on the left and the unpack skip both become a byte offset into the row plus a
// bit offset of 0-31, which the first word of every row takes care of.
INT _qlTalvorDSM_fastBitmap(DsmPixelImage* in, DsmPixelImage*) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr || record->glPixelStore == nullptr) return 1;
  const OglContext& ogl = *context->ogl;
  const PixelStoreBlock& store = record->glPixelStore->unpack;
  std::int64_t x0 = dsmBitmapCorner(ogl.current.rasterPos[0], in->xOrigin);
  std::int64_t y0 = dsmBitmapCorner(ogl.current.rasterPos[1], in->yOrigin);
  // Taken from the width before clipping, because the distance between the client's rows does not
  // depend on how much of them is visible.
  const std::int64_t rowBytes = dsmStoreRowBytes(store, in->width, 1, true);
  std::int64_t w = in->width;
  std::int64_t h = in->height;
  // The far edges are clipped while x0 and y0 may still be negative; the near-edge steps then take
  // off the rest. With x0 = -10, width 2000 and a window 800 wide, w becomes 810 here and 800
  // below.
  if (x0 + w > record->windowWidth) w = std::int64_t{record->windowWidth} - x0;
  if (y0 + h > record->windowHeight) h = std::int64_t{record->windowHeight} - y0;
  const BYTE* source = static_cast<const BYTE*>(in->data);
  std::int64_t offset = std::int64_t{std::max(store.skipRows, 0)} * rowBytes;
  // Rows below the window are skipped in the source as well: y0 = -3 drops three rows from h and
  // moves the offset on by three rows.
  if (y0 < 0) {
    h += y0;
    offset += -y0 * rowBytes;
    y0 = 0;
  }
  const std::int64_t skip = std::max(store.skipPixels, 0);
  // The skip splits into whole 32-bit words and a remainder: skipPixels = 37 moves the offset by 4
  // bytes and leaves bitOffset = 5.
  std::int64_t bitOffset = skip & 31;
  offset += 4 * (skip / 32);
  if (x0 < 0) {
    offset += 4 * (-x0 / 32);
    w += x0;
    // The two remainders can add up to more than a word. With bitOffset = 5 and x0 = -30 the sum
    // is 35, which becomes 4 more bytes and a bitOffset of 3.
    bitOffset += -x0 % 32;
    if (bitOffset >= 32) {
      bitOffset -= 32;
      offset += 4;
    }
    x0 = 0;
  }
  if (w <= 0 || h <= 0) return 1;
  // The bytes a row's clipped pixels lie in; nothing past them is read.
  const std::int64_t rowUsed = (bitOffset + w + 7) / 8;
  // The number of pixels the first word can supply once its leading bitOffset bits are dropped.
  const std::int64_t first = 32 - bitOffset;
  Groups groups(*record);
  for (std::int64_t row = 0; row < h; ++row) {
    const BYTE* at = source + offset + row * rowBytes;
    std::int64_t available = rowUsed;
    const std::int64_t y = y0 + row;
    groups.put(QL_CMD_BITMAP_POSITION, positionWord(x0, y));
    std::int64_t r = w;
    if (bitOffset != 0) {
      DWORD word = bitmapWord(at, available);
      // A row that ends inside its first word loses the bits after its end: bitOffset = 5 and w =
      // 10 give first = 27, so the low 17 bits are cleared before the shift.
      if (w < first) word &= ~((DWORD{1} << (first - w)) - 1);
      groups.put(QL_CMD_BITMAP_DATA, word << bitOffset);
      at += 4;
      available -= 4;
      r = w - first;
      if (r <= 0) continue;
      // The first data word carried fewer than 32 pixels, so the position is given again: x0 = 100
      // with bitOffset = 5 continues at 127.
      groups.put(QL_CMD_BITMAP_POSITION, positionWord(x0 + first, y));
    }
    // Full words follow one another without a new position. available shrinks with at, so a short
    // last piece is read byte by byte.
    for (std::int64_t n = r / 32; n > 0; --n) {
      groups.put(QL_CMD_BITMAP_DATA, bitmapWord(at, available));
      at += 4;
      available -= 4;
    }
    if (const std::int64_t tail = r % 32; tail > 0) {
      // The shift binds tighter than the mask: a tail of 5 keeps the top five bits, 0xF8000000.
      groups.put(QL_CMD_BITMAP_DATA, bitmapWord(at, available) & ~DWORD{0} << (32 - tail));
    }
  }
  return 1;
}

// Sends one prepared row count times at rising y. rowBits must be writable and hold whole 32-bit
// words, since the last word is changed in place.
void dsmEmitBitmapRows(DsmPrivateContext& record, BYTE* rowBits, INT width, INT count, INT x, INT y) {
  if (width <= 0 || count <= 0) return;
  const INT words = (width + 31) / 32;
  if (const INT tail = width % 32; tail != 0) {
    BYTE* last = rowBits + 4 * (words - 1);
    // Done once ahead of the loop, as the same bits go out for each row. For width 40 there are
    // two words, and the second keeps its first 8 pixels.
    const DWORD kept = bitmapWord(last, 4) & ~DWORD{0} << (32 - tail);
    for (int i = 0; i < 4; ++i) last[i] = static_cast<BYTE>(kept >> (24 - 8 * i));
  }
  Groups groups(record);
  for (INT row = 0; row < count; ++row) {
    groups.put(QL_CMD_BITMAP_POSITION, positionWord(x, std::int64_t{y} + row));
    for (INT i = 0; i < words; ++i) groups.put(QL_CMD_BITMAP_DATA, bitmapWord(rowBits + 4 * i, 4));
  }
}

void _qlTalvorDSM_emitBitmapRows(BYTE* rowBits, INT width, INT count, INT x, INT y) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) dsmEmitBitmapRows(*record, rowBits, width, count, x, y);
}

// For colour the read control is changed around the read and put back afterwards, also when the
// read fails, so later commands find the default value. Depth reads leave that register alone.
void _qlTalvorDSM_readFramebuffer(const DsmPixelImage* source, DsmPixelImage* destination) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  const DiPublicContext* di = currentDi();
  if (record == nullptr) return;
  const bool colour = destination->format != kDepthTexelFormat1 && destination->format != kDepthTexelFormat2 &&
                      destination->format != GL_DEPTH_COMPONENT;
  if (colour) dsmWriteGroup1(record, QL_CMD_READ_CONTROL, QL_PIXEL_CONTROL_COLOR);
  _qlTalvorDSM_setOperationMode(colour ? QL_OPMODE_READ_COLOR : QL_OPMODE_READ_DEPTH);
  // A destination without a row size gets tightly packed rows.
  const std::int64_t toRowBytes = destination->rowBytes > 0
                                      ? destination->rowBytes
                                      : std::int64_t{std::max(source->width, 0)} * destination->pixelBytes;
  if (!rawRead(*record, di, source->x, source->y, source->width, source->height, destination->pixelBytes,
               static_cast<BYTE*>(destination->data), toRowBytes)) {
    recordError(di, GL_OUT_OF_MEMORY);
  }
  if (colour) {
    dsmWriteGroup1(record, QL_CMD_READ_CONTROL, record->readControlDefault);
    dsmEndBatch(record);
  }
}

// Moves the rectangle at in->x, in->y to the pixel of the current raster position. The mode is set
// before dsmWriteBlt, which picks up the command pointer as it then stands.
INT _qlTalvorDSM_copyBLT(DsmPixelImage* in, DsmPixelImage*) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return 1;
  _qlTalvorDSM_setOperationMode(QL_OPMODE_COPY_PIXELS);
  const OglCurrentState& current = context->ogl->current;
  dsmWriteBlt(*record, rasterPixel(current.rasterPos[0]), rasterPixel(current.rasterPos[1]), in->width, in->height,
              in->x, in->y);
  return 1;
}

// Draws depth values as points: the raster colour or index and the fog go out first and hold for
// the whole image, then each point carries a position and a depth.
INT _qlTalvorDSM_drawDepth(DsmPixelImage* in, DsmPixelImage*) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return 1;
  const OglCurrentState& current = context->ogl->current;
  const std::int64_t x0 = rasterPixel(current.rasterPos[0]);
  const std::int64_t y0 = rasterPixel(current.rasterPos[1]);
  if (record->currentVertexFormat != QL_VF_DRAW_PIXELS) _qlTalvorDSM_loadVertexProgram(QL_VF_DRAW_PIXELS);
  const DWORD layout = (record->writeModeValue >> kLayoutShift) & kLayoutMask;
  {
    // The scope ends before the point packets, because they start from record.cmdPtr, which Groups
    // stores when it is destroyed.
    Groups groups(*record);
    if (layout <= 2) {
      static constexpr int kIndexShift[3] = {22, 18, 14};
      // The index moves up by 22, 18 or 14 bits for layouts 0, 1 and 2. Layouts outside these and
      // 4, 5 and 7 get neither an index nor a colour word.
      groups.put(kRasterIndexHeader, static_cast<DWORD>(record->rasterIndexValue) << kIndexShift[layout]);
    } else if (layout == 4 || layout == 5 || layout == 7) {
      // With 1D or 2D texturing on, the texel record replaces the raster colour, if the record has
      // one.
      const float* colour = (record->remf & (REMF_TEXTURE_1D | REMF_TEXTURE_2D)) != 0 && record->texelColor != nullptr
                                ? record->texelColor
                                : current.rasterColor;
      DWORD words[4];
      // The registers take the floats' bit patterns, so the values are copied and not converted.
      for (int i = 0; i < 4; ++i) std::memcpy(&words[i], &colour[i], sizeof(DWORD));
      groups.putMany(kRasterColorHeader, words, 4);
    }
    if ((record->remf & REMF_FOG) != 0 && context->diPublic->rasterPosFogFactor != nullptr) {
      const float fog = context->diPublic->rasterPosFogFactor();
      DWORD word;
      std::memcpy(&word, &fog, sizeof word);
      groups.put(kRasterFogHeader, word);
    }
  }
  // Each row as point packets: up to four points in one, longer rows as a
  // packet of four and then packets of five.
  const auto* data = static_cast<const BYTE*>(in->data);
  for (GLint row = 0; row < in->height; ++row) {
    const auto* values = reinterpret_cast<const DWORD*>(data + std::int64_t{row} * in->rowBytes);
    const std::int64_t y = y0 - row;
    GLint done = 0;
    bool firstPacket = true;
    while (done < in->width) {
      const GLint left = in->width - done;
      // A row of 12 goes out as 4, 5 and 3 points.
      const GLint n = left <= 4 || firstPacket ? std::min(left, 4) : std::min(left, 5);
      firstPacket = false;
      DWORD words[17] = {};
      int k = 0;
      words[k++] = static_cast<DWORD>(y) << 16;
      for (GLint i = 0; i < n; ++i) {
        words[k++] = static_cast<DWORD>(x0 + done + i) << 16;
        words[k++] = values[done + i] >> 2;
        words[k++] = 6;
      }
      // A packet has 1 + 3n words; for odd n that is even, so one zero word is added to keep the
      // count odd and, with the header, the packet even. Five points fill the array exactly: 16
      // words and the extra one.
      if (n % 2 == 1) ++k;
      DsmPrivateContext& r = *record;
      DWORD* at = dsmCallStart(&r);
      *at++ = dsmCommandHeader(static_cast<DWORD>(k), r.vertexPacketRegister);
      for (int i = 0; i < k; ++i) *at++ = words[i];
      r.cmdPtr = dsmPadBatch(at);
      done += n;
    }
  }
  return 1;
}

// Red, green and blue come from the top three bytes; the low byte is dropped and alpha is set to
// full.
void _qlTalvorDSM_packRead8888(const DWORD* from, BYTE* to, INT count) {
  for (INT i = 0; i < count; ++i) {
    const DWORD p = from[i];
    to[4 * i] = static_cast<BYTE>(p >> 24);
    to[4 * i + 1] = static_cast<BYTE>(p >> 16);
    to[4 * i + 2] = static_cast<BYTE>(p >> 8);
    to[4 * i + 3] = 0xFF;
  }
}

void _qlTalvorDSM_packRead4444(const DWORD* from, BYTE* to, INT count) {
  for (INT i = 0; i < count; ++i) {
    const DWORD p = from[i];
    for (int c = 0; c < 3; ++c) {
      const DWORD v = p >> (8 - 4 * c) & 0xF;
      // Repeating the four bits spreads 0-15 over 0-255: 0x8 becomes 0x88 and 0xF becomes 0xFF.
      // The word 0xF80 gives FF 88 00 FF.
      to[4 * i + c] = static_cast<BYTE>(v << 4 | v);
    }
    to[4 * i + 3] = 0xFF;
  }
}

void _qlTalvorDSM_packRead332(const DWORD* from, BYTE* to, INT count) {
  for (INT i = 0; i < count; ++i) {
    const DWORD p = from[i];
    const DWORD r = p >> 5 & 7;
    const DWORD g = p >> 2 & 7;
    const DWORD b = p & 3;
    // The bits are repeated until the byte is full, so the highest value reaches 255: red 5 (101)
    // becomes 10110110, or 0xB6, and blue 2 (10) becomes 0xAA.
    to[4 * i] = static_cast<BYTE>(r << 5 | r << 2 | r >> 1);
    to[4 * i + 1] = static_cast<BYTE>(g << 5 | g << 2 | g >> 1);
    to[4 * i + 2] = static_cast<BYTE>(b << 6 | b << 4 | b << 2 | b);
    to[4 * i + 3] = 0xFF;
  }
}

namespace {

// A read rectangle placed in the client's pack layout and clipped to the
// window; false when nothing is left.
struct PackRect {
  INT x;
  INT y;
  INT width;
  INT height;
  // Where the first kept pixel goes in client memory; stride is the distance to the next row.
  BYTE* to;
  std::int64_t stride;
};

// The caller must have checked glPixelStore. Pixels outside the window are left out of the
// rectangle, so their places in client memory stay as they were.
bool clipPackRect(const DsmPrivateContext& record, const DsmPixelImage& in, const DsmPixelImage& out,
                  INT pixelBytes, PackRect& rect) {
  const PixelStoreBlock& pack = record.glPixelStore->pack;
  // Uses the width asked for and not the clipped one, so the rows that remain keep their places in
  // the client's image.
  rect.stride = dsmStoreRowBytes(pack, in.width, pixelBytes, false);
  rect.x = in.x;
  rect.y = in.y;
  rect.width = in.width;
  rect.height = in.height;
  rect.to = static_cast<BYTE*>(out.data) + std::int64_t{std::max(pack.skipRows, 0)} * rect.stride +
            std::int64_t{std::max(pack.skipPixels, 0)} * pixelBytes;
  // With x = -3, width 10 and 4-byte pixels, the target moves on 12 bytes and 7 pixels are left,
  // starting at column 0.
  if (rect.x < 0) {
    rect.to += std::int64_t{-rect.x} * pixelBytes;
    rect.width += rect.x;
    rect.x = 0;
  }
  if (rect.y < 0) {
    rect.to += std::int64_t{-rect.y} * rect.stride;
    rect.height += rect.y;
    rect.y = 0;
  }
  rect.width = std::min<std::int64_t>(rect.width, std::int64_t{record.windowWidth} - rect.x);
  rect.height = std::min<std::int64_t>(rect.height, std::int64_t{record.windowHeight} - rect.y);
  return rect.width > 0 && rect.height > 0;
}

// Shared by the two plain read stages: no clipping and no conversion, the raw pixels go straight
// to out.
INT readInto(DsmPixelImage* in, DsmPixelImage* out, INT type, INT backType) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  const DiPublicContext* di = currentDi();
  if (record == nullptr) return 1;
  _qlTalvorDSM_setOperationMode(type);
  const std::int64_t rowBytes =
      out->rowBytes > 0 ? out->rowBytes : std::int64_t{std::max(in->width, 0)} * out->pixelBytes;
  if (!rawRead(*record, di, in->x, in->y, in->width, in->height, out->pixelBytes, static_cast<BYTE*>(out->data),
               rowBytes)) {
    recordError(di, GL_OUT_OF_MEMORY);
  }
  // When the read and the draw are split, the mode is switched once the read is over, so that the
  // work after it runs under backType.
  if ((record->pixelPathFlags & DSM_PIXEL_READ_SPLIT) != 0) _qlTalvorDSM_setOperationMode(backType);
  return 1;
}

}  // namespace

// Reads the clipped rectangle into a temporary, then converts row by row into the client's memory.
// If the read cannot be made, the client's memory is not touched.
INT _qlTalvorDSM_readPixelGetPackRGBA8880(DsmPixelImage* in, DsmPixelImage* out) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  const DiPublicContext* di = currentDi();
  if (record == nullptr || record->glPixelStore == nullptr) return 1;
  _qlTalvorDSM_setOperationMode(QL_OPMODE_READ_COLOR);
  PackRect rect{};
  if (!clipPackRect(*record, *in, *out, 4, rect)) return 1;
  std::vector<DWORD> words(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height));
  if (!rawRead(*record, di, rect.x, rect.y, rect.width, rect.height, 4, reinterpret_cast<BYTE*>(words.data()),
               std::int64_t{rect.width} * 4)) {
    recordError(di, GL_OUT_OF_MEMORY);
    return 1;
  }
  // Layouts other than 444 and 332 are unpacked as one byte per channel.
  auto convert = record->pixelLayout == DSM_LAYOUT_444   ? _qlTalvorDSM_packRead4444
                 : record->pixelLayout == DSM_LAYOUT_332 ? _qlTalvorDSM_packRead332
                                                         : _qlTalvorDSM_packRead8888;
  for (INT r = 0; r < rect.height; ++r) {
    convert(words.data() + std::size_t(r) * std::size_t(rect.width), rect.to + r * rect.stride, rect.width);
  }
  return 1;
}

INT _qlTalvorDSM_readPixelGetRGBA8888(DsmPixelImage* in, DsmPixelImage* out) {
  const bool stencil = out->format == GL_STENCIL_INDEX;
  return readInto(in, out, stencil ? QL_OPMODE_READ_STENCIL : QL_OPMODE_READ_COLOR,
                  stencil ? QL_OPMODE_DRAW_PIXELS_2 : QL_OPMODE_COPY_PIXELS);
}

INT _qlTalvorDSM_readPixelGetIndex(DsmPixelImage* in, DsmPixelImage* out) {
  const bool depth = out->format == GL_DEPTH_COMPONENT;
  return readInto(in, out, depth ? QL_OPMODE_READ_DEPTH : QL_OPMODE_READ_COLOR,
                  depth ? QL_OPMODE_DRAW_PIXELS : QL_OPMODE_COPY_PIXELS);
}
