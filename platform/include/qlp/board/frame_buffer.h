// The board's frame-buffer model: its planes, the one decode of the
// configuration words that every pixel operation shares, and the units that
// move pixels (the fill unit, the copy unit, the rectangle read-back, block
// transfers, the screen window), with the colour tables of the display unit.
//
// Planes. The colour buffers lie in the frame-buffer BAR: buffer 0 at 0,
// buffer 1 at 0x1000000, rows of 2048 pixels of the mode's pixel size (the
// log2 of its bits in 0xA43E40, as the mode set writes it: 3 for 8 bits, 5
// for 32; 32 bits until it is written). The depth-and-stencil plane is the
// board's own memory, 2048 x 2048 words: depth in bits 31-8, stencil in
// bits 7-0. The clip-mask plane is the board's own too, one bit per
// screen pixel (bit 0 of the values written): the 3D engine draws only
// where it is set while the mask-plane bit (0xA00850 bit 0) is on. The
// overlay and window-identifier planes are not modelled: operations on
// them are only recorded. Texture memory is the
// board's (texture_memory.cpp).
//
// One decode of the configuration words 0xA00808 (what operations write)
// and 0xA0080C (what they read); the table below is the board's own reading
// where the drivers leave the hardware open:
// - bits 16-21: the layout, which names the plane (kLayouts);
// - bits 12-15: the buffers, 0x4000 the front and 0x8000 the back of the
//   pair that 0xA0081C orders (0: front is buffer 0; 3: front is buffer 1);
//   a colour layout without buffer bits names the overlay plane; the right
//   buffers (0x1000, 0x2000) are not modelled;
// - bits 24-26: pixels per 32-bit word of a transfer (2: four, 1: two,
//   anything else: one); an element is the low 32 / p bits of the plane's
//   value, and the first pixel of a word takes its low bits.
// A plane's value is, for colour, the pixel's stored bits; for depth, the
// word with its stencil bits clear; for stencil, bits 7-0. Writes to colour
// take the write mask 0xA0084C; depth and stencil keep each other's bits.
// So what a fill writes is what a read-back returns, and a rectangle read
// back and written back with the same packing is restored exactly.
//
// Positions are x << 16 | y (the block-transfer origin y << 16 | x), signed
// 16-bit halves, relative to the origin 0xA00818 (y << 16 | x, screen
// pixels); rows count downwards, or upwards from the origin's row when bit 0
// of 0xA00858 is set. Every write is clipped to the plane, to the clip
// window 0xAC1050 / 0xAC1054 (x << 16 | y, right and bottom excluded) and,
// while 0xA0086C enables any, to the union of the hardware clip rectangles
// 0xA00900 + 8n (top-left, bottom-right excluded); the enable word's bit 17
// (the clipped-away word 0x20003) passes nothing. Reads are not clipped;
// outside the plane they give 0.
//
// The units:
// - fill: 0xB20000 position, 0xB24800 size (starts it); value 0xA0083C;
//   configuration from whichever of 0xA00804 and 0xA00808 was written last;
// - copy: 0xB20000 destination, 0xB24000 size, 0xB3CC10 source (starts it)
//   from the read configuration's plane to the write configuration's;
// - rectangle read-back: 0xB3C000 mode (bit 27: a flush that delivers
//   nothing), 0xB3C008 width << 16 | rows, 0xB3CC10 position (starts it):
//   the read configuration's plane, packed by its bits 24-26, row by row
//   (each row whole words). From a command stream the words go to the
//   write-back destination; from direct writes into the FIFO 0xA41480
//   (bit 28 of 0xA41400 while it holds words; a new read-back empties it).
//   0xB3CC10 starts a copy or a read-back by whichever size register was
//   written last;
// - block transfer (0x249A40 address | 1, 0x2499C0 origin, 0x249AC0 rows
//   << 16 | row bytes | 1, 0x249A80 gap between rows | flags, which starts
//   it): rows from memory into the write configuration's plane, each row
//   row bytes / 4 words unpacked by the write configuration's bits 24-26;
//   scaled (the board's own reading) while bit 3 of 0xA00858 and bit 31 of
//   0xAC1034 are set: pixel i of a row, from the origin's x, takes the
//   row's element i x s / 1024 (s the high half of 0xAC1030, source
//   elements per pixel in 1024ths; 0 leaves the row unscaled) until the
//   elements run out; the rest of 0xAC1030 and 0xAC1034 (the step the
//   other way, the start's fraction) are only recorded;
// - frame-buffer to texture copies: 0xB3C010 source, 0xB3C008 width << 16
//   | rows, 0xB3CC00 the destination texel x << 16 | y (starts it): the
//   read configuration's plane into the level the texture unit's registers
//   name, row i to texel row y + i;
// - screen window (the second 16 MB of the register BAR): CPU pixels of the
//   size bits 4-6 of 0xA00858 give (log2 of the bits: 3, 4, 5), x + 2048 y
//   pixels from its start, positions relative to the origin; reads through
//   the read configuration, writes through the write configuration. A CPU
//   pixel of 1, 2 or 4 bytes is RGB 3-3-2, 4-4-4 or 8-8-8, converted to
//   and from the colour layouts 4, 5 and 7; other planes take it as is;
// - byte lanes (0xAA0408 for what read-backs deliver and block transfers
//   take, 0xA4303C for the data port's words), the board's own reading of
//   the few values the drivers write: 0x1B1B1B1B puts the first of the
//   8-bit values packed in a word (of the index layout 0 and the stencil)
//   in its top bits, where otherwise the first pixel takes the low bits;
//   the data port's stencil words take the first value in the low bits
//   whatever 0xA4303C holds (the kernel's writer packs them so, under the
//   module's 0x1B1B1B1B); a word of one pixel stays as stored;
//   0x39393939 makes a read-back of a colour layout one word a
//   pixel with each channel at the top of a byte of its own (red in byte
//   0, green 1, blue 2, byte 3 zero; 3-3-2 red in bits 7-5); any other
//   value (the 8-bit modes' 0xE4E4E4E4) leaves the first pixel in the low
//   bits;
// - rectangle copy (the device module's block transfer): 0xB00000 to
//   0xB00010 the destination x, y, the width, the height and the source x
//   (signed words), 0xA00814 its control word, 0xB00C14 the source y
//   (starts it): the read configuration's plane to the write
//   configuration's, rows taken so that an overlap comes out right; a
//   source or destination that reaches outside the plane is an engine
//   fault and nothing is copied;
// - bitmap unit: while the write configuration has bit 7 (the bitmap
//   operation type sets it), each word to 0xA60000 is 32 bitmap pixels
//   from the data port's position, the first in bit 31: a set bit writes
//   the constant 0xA0083C (an index, or A << 24 | R << 16 | G << 8 | B
//   stored in the layout's form) into the colour plane under the write
//   mask and the clip; while the 3D engine draws, each set pixel is a
//   fragment of the raster position (textured, fogged, tested, blended:
//   drawing.h); the position moves on by 32;
// - pixel data port: 0xAC1000 the position (row << 16 | column, signed
//   halves, relative to the origin as every position), then each word to
//   0xA60000 writes at the position and moves right, each word to 0xA64000
//   moves left and writes there (each a range of 16 KB, so that a group
//   of data words writes through it); into the write configuration's plane: a
//   colour word holds red in bits 7-0, green 15-8, blue 23-16 (stored in
//   the layout's form; an index layout takes the value; while the 3D
//   engine draws, each such pixel is a fragment of its fragment side,
//   drawing.h), a stencil word
//   four values, the first in bits 7-0, of which the bytes whose bit
//   28 + k of 0xA0082C is set are written, each to the next pixel. Other
//   planes are not written through the port (the depth points are command
//   words only);
// - colour tables: 0x800020 selects table bits 12-13 at entry bits 0-7,
//   0x800024 writes red << 16 | green << 8 | blue at the entry and moves on.
//
// The 2D units, the cursor and the scan-out are in units_2d.h.
//
// Hostile positions and sizes are engine faults or clipped away, never host
// memory errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "qlp/board/board.h"
#include "qlp/export.h"

namespace qlp::board {

namespace reg {
// Configuration and state of the pixel operations.
inline constexpr std::uint32_t kFragmentMode = 0xA00404;
inline constexpr std::uint32_t kFillConfig = 0xA00804;   // the 2D module's write configuration
inline constexpr std::uint32_t kDrawConfig = 0xA00808;   // what operations write
inline constexpr std::uint32_t kReadConfig = 0xA0080C;   // what operations read
inline constexpr std::uint32_t kOrigin = 0xA00818;       // y << 16 | x
inline constexpr std::uint32_t kBufferOrder = 0xA0081C;  // 0 or 3
inline constexpr std::uint32_t kFillValue = 0xA0083C;
inline constexpr std::uint32_t kWriteMask = 0xA0084C;
inline constexpr std::uint32_t kMaskPlane = 0xA00850;
inline constexpr std::uint32_t kWriteControl = 0xA00858;  // bit 0 rows upwards, bits 4-6 CPU pixel size
inline constexpr std::uint32_t kClipRectEnable = 0xA0086C;
inline constexpr std::uint32_t kClipRects = 0xA00900;  // 8 x (top-left, bottom-right)
inline constexpr std::uint32_t kClipWindowLow = 0xAC1050;
inline constexpr std::uint32_t kClipWindowHigh = 0xAC1054;
inline constexpr std::uint32_t kScaleSteps = 0xAC1030;  // source step << 16 | destination step, 1024ths
inline constexpr std::uint32_t kScaleStart = 0xAC1034;  // bit 31: scaling on
inline constexpr std::uint32_t kPixelSizeLog2 = 0xA43E40;
// The units.
inline constexpr std::uint32_t kRectPosition = 0xB20000;
inline constexpr std::uint32_t kCopySize = 0xB24000;
inline constexpr std::uint32_t kFillSize = 0xB24800;
inline constexpr std::uint32_t kReadBackFlags = 0xB3C000;
inline constexpr std::uint32_t kReadBackSize = 0xB3C008;
inline constexpr std::uint32_t kTextureCopySource = 0xB3C010;
inline constexpr std::uint32_t kTextureCopyDestination = 0xB3CC00;
inline constexpr std::uint32_t kSourcePosition = 0xB3CC10;
inline constexpr std::uint32_t kReadFifo = 0xA41480;
inline constexpr std::uint32_t kTransferOrigin = 0x2499C0;
inline constexpr std::uint32_t kTransferAddress = 0x249A40;
inline constexpr std::uint32_t kTransferStart = 0x249A80;
inline constexpr std::uint32_t kTransferShape = 0x249AC0;
inline constexpr std::uint32_t kRectCopySetup = 0xB00000;  // destination x, y, width, height, source x
inline constexpr std::uint32_t kRectCopyControl = 0xA00814;
inline constexpr std::uint32_t kRectCopyStart = 0xB00C14;  // source y
// The display unit's colour tables.
inline constexpr std::uint32_t kColorTableIndex = 0x800020;
inline constexpr std::uint32_t kColorTableData = 0x800024;

// The pixel data port and the host byte lanes.
inline constexpr std::uint32_t kPortPosition = 0xAC1000;  // row << 16 | column
inline constexpr std::uint32_t kPortRight = 0xA60000;     // data, left to right
inline constexpr std::uint32_t kPortLeft = 0xA64000;      // data, right to left
// Each direction of the data port takes a range, so that a group of data
// words writes through it.
inline constexpr std::uint32_t kPortRange = 0x4000;
inline constexpr std::uint32_t kPortByteMask = 0xA0082C;  // bit 28 + k enables byte k
inline constexpr std::uint32_t kReadLanes = 0xAA0408;
inline constexpr std::uint32_t kWriteLanes = 0xA4303C;

inline constexpr std::uint32_t kReadBackFlush = 1u << 27;    // of 0xB3C000
inline constexpr std::uint32_t kScaleOn = 1u << 3;           // of 0xA00858
inline constexpr std::uint32_t kScaleStartOn = 1u << 31;     // of 0xAC1034
inline constexpr std::uint32_t kReadFifoData = 1u << 28;     // of 0xA41400
inline constexpr std::uint32_t kClipRectsNone = 1u << 17;    // of 0xA0086C
inline constexpr std::uint32_t kBitmapData = 1u << 7;        // of 0xA00808: the data port is the bitmap unit
}  // namespace reg

// The planes a configuration word can name.
enum class Plane : std::uint8_t {
  Colour,    // the colour buffers
  Overlay,   // a colour layout without buffer bits
  WindowId,  // window identifiers
  Depth,
  Stencil,
  ClipMask,  // the mask plane of the clipping
  Texture,   // texture memory
  Host,      // the host: what a read-back delivers
  None,      // a layout the board does not know
};

// How a colour layout's pixels hold their channels.
enum class ColourForm : std::uint8_t { Raw, Rgb332, Rgb444, Rgb888 };

struct LayoutRow {
  std::uint8_t code;  // bits 16-21
  Plane plane;
  ColourForm form;
};

// The layouts the board knows.
inline constexpr LayoutRow kLayouts[] = {
    {0x00, Plane::Colour, ColourForm::Raw},     // colour index of 1, 4 or 8 bits
    {0x01, Plane::Colour, ColourForm::Raw},     // colour index of 12 bits
    {0x02, Plane::Colour, ColourForm::Raw},     // 16-bit pixels
    {0x04, Plane::Colour, ColourForm::Rgb332},  // RGB 3-3-2
    {0x05, Plane::Colour, ColourForm::Rgb444},  // RGB 4-4-4
    {0x07, Plane::Colour, ColourForm::Rgb888},  // RGB 8-8-8
    {0x10, Plane::WindowId, ColourForm::Raw},
    {0x11, Plane::WindowId, ColourForm::Raw},
    {0x14, Plane::Depth, ColourForm::Raw},
    {0x15, Plane::Stencil, ColourForm::Raw},
    {0x16, Plane::ClipMask, ColourForm::Raw},
    {0x20, Plane::Texture, ColourForm::Raw},
    {0x30, Plane::Host, ColourForm::Raw},
};

// The bits 12-15 of the two buffers the board keeps.
inline constexpr std::uint32_t kFrontBuffer = 0x4000;
inline constexpr std::uint32_t kBackBuffer = 0x8000;

// One configuration word, decoded.
struct PixelConfig {
  std::uint32_t word;
  std::uint8_t layout;
  Plane plane;
  ColourForm form;
  std::uint8_t buffers;        // bits 12-15
  std::uint8_t pixelsPerWord;  // 1, 2 or 4
};

constexpr PixelConfig decodeConfig(std::uint32_t word) {
  PixelConfig c{word, static_cast<std::uint8_t>((word >> 16) & 0x3F), Plane::None, ColourForm::Raw,
                static_cast<std::uint8_t>((word >> 12) & 0xF), 1};
  for (const LayoutRow& row : kLayouts) {
    if (row.code == c.layout) {
      c.plane = row.plane;
      c.form = row.form;
    }
  }
  if (c.plane == Plane::Colour && (c.buffers & 0xC) == 0) c.plane = c.buffers == 0 ? Plane::Overlay : Plane::None;
  const std::uint32_t pack = (word >> 24) & 7;
  c.pixelsPerWord = pack == 2 ? 4 : pack == 1 ? 2 : 1;
  return c;
}

static_assert(decodeConfig(0x78000).plane == Plane::Colour);
static_assert(decodeConfig(0x5000880).plane == Plane::Overlay);
static_assert(decodeConfig(0x2150000).plane == Plane::Stencil && decodeConfig(0x2150000).pixelsPerWord == 4);
static_assert(decodeConfig(0x2308000).plane == Plane::Host);

// The frame buffer's geometry.
inline constexpr std::uint32_t kRowPixels = 2048;
inline constexpr std::uint32_t kBufferBytes = 0x1000000;
inline constexpr std::uint32_t kDepthRows = 2048;
inline constexpr std::size_t kColourTables = 4;
inline constexpr std::size_t kColourEntries = 256;
// The read-back FIFO holds at most this many words (a whole plane's stencil
// at four pixels a word); further words are lost.
inline constexpr std::size_t kReadFifoWords = std::size_t{1} << 20;

// A pixel operation the board ran or recorded, in screen pixels.
enum class PixelUnit : std::uint8_t { Fill, Copy, ReadBack, BlockTransfer, TextureCopy, RectangleCopy, Bitmap };
struct PixelOperation {
  PixelUnit unit;
  Plane plane;        // the plane written (a read-back: the plane read)
  bool applied;       // false: a plane the board does not model
  std::int32_t x;     // the rectangle's first pixel on the screen
  std::int32_t y;
  std::uint32_t width;
  std::uint32_t height;
};

class Machine;

// The cursor RAM's words.
inline constexpr std::size_t kCursorWords = 256;

// What the display shows: the buffer selected for window identifier 0
// through colour table 0, the cursor on top; 0x00RRGGBB, row by row.
struct ScanOut {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels.at(std::size_t{y} * width + x); }
};

class QLP_API FrameBuffer {
 public:
  FrameBuffer(Board& board, Machine& machine);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Observability (each takes the board's lock).
  std::array<std::uint32_t, kColourEntries> colourTable(std::size_t table) const;
  // The stored pixel of colour buffer 0 or 1 at screen (x, y), and its
  // setting (tests seed the frame buffer so).
  std::uint32_t colourPixel(unsigned buffer, std::uint32_t x, std::uint32_t y) const;
  void setColourPixel(unsigned buffer, std::uint32_t x, std::uint32_t y, std::uint32_t value);
  // The depth-and-stencil word at screen (x, y).
  std::uint32_t depthStencil(std::uint32_t x, std::uint32_t y) const;
  void setDepthStencil(std::uint32_t x, std::uint32_t y, std::uint32_t value);
  // The depth-and-stencil plane's memory (kDepthRows rows of kRowPixels
  // words), mapped now when no write has mapped it yet; nullptr when the
  // host gives none. A caller may make its pages present ahead of the
  // board's first writes (they cost the host's work at first touch); what
  // the plane holds stays the board's.
  std::uint32_t* depthPlaneMemory();
  std::size_t bytesPerPixel() const;
  std::vector<PixelOperation> operations() const;
  void clearOperations();
  std::size_t fifoWords() const;

  // The board's side, under its lock: a register was written (after it was
  // stored; false when it is not one the frame buffer decodes, whatever its
  // value); a word of the screen window is read or bytes of it written; the
  // read-back FIFO.
  bool written(std::uint32_t reg, std::uint32_t value, Access access);
  std::uint32_t screenRead(std::uint32_t offset);
  void screenWrite(std::uint32_t offset, unsigned size, std::uint32_t value);
  std::uint32_t fifoRead();
  bool fifoHolds() const { return !fifo_.empty(); }
  // A register other than the data port's words and position changed, or
  // any register may have: what the port decoded from them is decoded
  // again.
  void portChanged() { portDecoded_ = false; }
  // A run of data words into the data port's registers from `reg` on, a
  // register after another within one direction's range: what as many
  // single writes do, a row's span at once. False, with nothing done, when
  // the words must go one at a time (the 2D unit's host data or the bitmap
  // unit takes the port, or the run leaves the direction's range).
  bool portRun(std::uint32_t reg, std::span<const std::uint32_t> words);
  void dropFifo() { fifo_.clear(); }

  // The display as it is scanned out, and the cursor's RAM (units_2d.cpp).
  ScanOut scanOut() const;
  std::array<std::uint32_t, kCursorWords> cursorRam() const;

 private:
  friend class Drawing;
  struct Span;
  class Clip;

  // A plane as one operation reads or writes it, its registers resolved
  // once: reads outside the plane give 0; writes take pixels the clip let
  // through.
  struct PlaneView {
    Plane plane;
    std::size_t bytes;
    std::uint32_t mask;  // the write mask, or the depth or stencil bits
    std::int64_t rows;
    std::byte* buffers[2];  // colour: the buffers written, or [0] the one read
    std::uint32_t* depth;
    std::uint32_t read(std::int64_t x, std::int64_t y) const;
    // The values of `out.size()` pixels of row y from x on, as read gives them.
    void readRow(std::int64_t x, std::int64_t y, std::span<std::uint32_t> out) const;
    // The same, colour pixels of the form `lanes` put in the colour lanes
    // (Raw: as stored).
    void readRowAs(std::int64_t x, std::int64_t y, std::span<std::uint32_t> out, ColourForm lanes) const;
    // `height` rows of `count` pixels each from x on, rows y, y + step, ...,
    // as readRowAs gives them, one after the other in `out`.
    void readRowsAs(std::int64_t x, std::int64_t y, std::int64_t step, std::uint32_t height, std::uint32_t* out,
                    std::size_t count, ColourForm lanes) const;
    void write(std::int64_t x, std::int64_t y, std::uint32_t value) const;
    // Writes `values` to row y from x on, as write does each.
    void writeRow(std::int64_t x, std::int64_t y, std::span<const std::uint32_t> values) const;
    // Writes `value` to pixels [x0, x1) of row y, as write does each.
    void fillRow(std::int64_t x0, std::int64_t x1, std::int64_t y, std::uint32_t value) const;
  };
  PlaneView view(const PixelConfig& config, bool writing);

  std::uint32_t at(std::uint32_t r) const;
  std::byte* colourBase(unsigned buffer) const;
  // Whether host memory [at, at + bytes) meets the colour buffers'.
  bool inColourBuffers(const std::byte* at, std::size_t bytes) const;
  std::uint32_t colourRows() const;
  std::uint32_t* depthPlane(bool create);
  // A plane of the board's own memory, mapped at its first write.
  std::uint32_t* boardPlane(std::uint32_t*& plane, bool create);
  // The buffers a configuration writes (bit 0: buffer 0, bit 1: buffer 1)
  // and the one it reads (-1: none).
  unsigned writeBuffers(const PixelConfig& config) const;
  int readBuffer(const PixelConfig& config) const;
  static bool modelled(Plane plane);
  void record(PixelUnit unit, Plane plane, bool applied, std::int64_t x, std::int64_t y, std::uint32_t width,
              std::uint32_t height);
  Span span(std::uint32_t positionWord, bool originFormWord) const;
  Span screenPixel(std::uint64_t index) const;
  std::size_t cpuBytes() const;

  void fill();
  void startFromSource(Access access);
  void copy(std::uint32_t sizeRegister, std::uint32_t sourceRegister, bool raster2d);
  void copyRows(const PixelConfig& source, const PixelConfig& destination, const Span& to, const Span& from,
                std::uint32_t width, std::uint32_t height, bool raster2d);
  void rectangleCopy(std::uint32_t sourceY);
  void bitmapWord(std::uint32_t value);
  void readBack(Access access);
  void blockTransfer();
  void textureCopy();
  void portWrite(bool leftward, std::uint32_t value);
  // `count` colour pixels of `bytes` from plane index `at` on, pixels the
  // clip let through, into each of the two buffers that is not null, under
  // `mask`: pixel i is the data port's colour word words[i * step] (step 1,
  // or -1 for a leftward run) in the layout's form, converted and stored in
  // one pass.
  static void storePortRow(std::byte* const* buffers, std::size_t bytes, std::size_t at,
                           const std::uint32_t* words, std::ptrdiff_t step, std::size_t count, ColourForm form,
                           std::uint32_t mask);
  // Decodes what the port writes, once while no other register changes.
  void decodePort();
  // Colour words of the port: each clipped span of the run converted to the
  // layout's form and stored at once, or handed to the engine's fragment
  // side, which takes it whole unless a per-fragment operation is on (then
  // the words go one at a time).
  void portColourRun(bool leftward, std::span<const std::uint32_t> words);
  // Element i of a word of p packed pixels, the first in the low bits or
  // in the top ones.
  static std::uint32_t element(std::uint32_t word, unsigned i, unsigned p, bool topFirst);
  // A read-back's words to where the read-back delivers; false when
  // nothing more can be taken.
  bool deliverTo(Access access, std::span<const std::uint32_t> words);

  // The 2D units (units_2d.cpp): true when a register write was theirs.
  struct Raster;
  struct ClipDeleter {
    void operator()(Clip* clip) const;
  };
  std::unique_ptr<Clip, ClipDeleter> clipFor(std::int64_t rows) const;
  bool twoD() const { return fillConfigRegister_ == reg::kFillConfig; }
  // 0xA60000 takes monochrome host data, not the pixel data port's words.
  bool hostDataExpands() const;
  Raster raster() const;
  void put(const PlaneView& plane, const Raster& raster, std::int64_t x, std::int64_t y, std::uint32_t value) const;
  // A screen-window pixel under the current raster.
  void put2d(const PlaneView& plane, std::int64_t x, std::int64_t y, std::uint32_t value) const;
  // Pixels from (x, y) rightwards under the current raster, decoded once
  // for the row.
  void put2dRow(const PlaneView& plane, std::int64_t x, std::int64_t y, std::span<const std::uint32_t> values) const;
  // The 2D units' registers: true when the write is done with; `decoded`
  // set when the register is one of theirs (whatever its value).
  bool written2d(std::uint32_t reg, std::uint32_t value, bool& decoded);
  void fill2d(const PlaneView& plane, const Span& s, std::uint32_t width, std::uint32_t height);
  // Rows [from, to) of a fill of `width` pixels set to `value` where the
  // clip lets them through; a large fill on the drawing lanes, each lane
  // setting its own rows.
  void fillRows(const PlaneView& plane, const Clip& clip, const Span& s, std::int64_t from, std::int64_t to,
                std::uint32_t width, std::uint32_t value);
  void hostWord(std::uint32_t word, bool wholeRow);
  void glyphWord(std::uint32_t word, bool first, bool narrow);
  void lineTo(std::uint32_t word);
  void gradient();

  Board& board_;
  Machine& machine_;
  std::uint32_t* depth_ = nullptr;  // mapped at its first write
  std::uint32_t* clipMask_ = nullptr;
  std::uint32_t fillConfigRegister_ = reg::kDrawConfig;
  std::uint32_t sourceSizeRegister_ = reg::kCopySize;
  std::array<std::array<std::uint32_t, kColourEntries>, kColourTables> tables_{};
  std::size_t table_ = 0;
  std::size_t entry_ = 0;
  std::int64_t portX_ = 0;  // the data port's next pixel on the screen
  std::int64_t portY_ = 0;
  // The data port's decode of the write configuration, its plane and its
  // clip, kept from one port word to the next while no other register
  // changes.
  bool portDecoded_ = false;
  PixelConfig portConfig_{};
  PlaneView portPlane_{};
  std::unique_ptr<Clip, ClipDeleter> portClip_;
  // Whether a run of words to 0xA60000's range is the port's (not the
  // bitmap unit's or the 2D unit's host data), and whether colour words
  // take whole spans.
  bool portRightRuns_ = false;
  bool portColourRows_ = false;
  std::deque<std::uint32_t> fifo_;
  // The colour buffers' host memory, found at the first use (null: not yet).
  mutable std::byte* colourHost_ = nullptr;
  // A read-back's row of pixels and of packed words, kept from one
  // read-back to the next.
  std::vector<std::uint32_t> readPixels_;
  std::vector<std::uint32_t> readWords_;
  std::vector<PixelOperation> operations_;
  // The 2D units' state: the host-data position, the glyph being drawn, the
  // line's current point and the cursor's RAM.
  std::int64_t hostX_ = 0;
  std::int64_t hostY_ = 0;
  std::int64_t hostRowX_ = 0;
  std::uint32_t glyphRow_ = 0;
  std::uint32_t linePoint_ = 0;
  std::array<std::uint32_t, kCursorWords> cursor_{};
  std::size_t cursorIndex_ = 0;
};

}  // namespace qlp::board
