// Texel transfer between level images and texture memory: the load runs
// of a texture (its level images and their borders), the texel port's
// writers and readers, the DMA writer through the board's two 64 KB blocks,
// the read back into the kernel copy, and the sub-image and tile loads.
//
// The DMA blocks hold command lists of the kernel's own form, one data word
// per header: each block starts with the descriptor, the piece word, the
// mode word and the lane order, then per row the port address and the
// row's data words, converted so that the texels stored under the DMA lane
// order are those the port would store.
#include <algorithm>
#include <cstring>

#include "display/texel_lanes.h"
#include "dsm/dsm_command.h"
#include "icd/ogl_texture.h"
#include "textures.h"

namespace qlkx {
namespace {

// Rows the DMA takes: from 24 bytes to 64 KB, cut to a multiple of 24 or of
// 32 bytes; what the cut leaves goes through the port.
constexpr std::uint64_t kDmaShortestRow = 24;
constexpr std::uint64_t kDmaLongestRow = 65536;
constexpr std::uint32_t kBurstTexels = 32;
// The four register writes of begin(), a header word and a value word each, come to 8. fits() adds
// this number to a row's own words, so it must change whenever begin() writes more or fewer
// registers.
constexpr std::uint32_t kDmaPreambleWords = 8;
constexpr ULONG kAllTexels = 0xFFFFFFFF;

struct PortRow {
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t count;
};

// Border texels are never packed: each takes a whole data word whatever its size. Image texels
// share a word when they have fewer than 4 bytes, so perWord gives 4 for one-byte texels, 2 for
// two-byte ones and 1 otherwise.
bool packedFor(const TexelFormat& f, TexelKind kind) { return kind == TexelKind::Image && f.texelBytes < 4; }
std::uint32_t perWord(const TexelFormat& f, TexelKind kind) { return packedFor(f, kind) ? 4u / f.texelBytes : 1u; }
// Four-byte texels get their own case because a shift of a 32-bit value by 32 bits is undefined.
std::uint32_t texelMask(const TexelFormat& f) { return f.texelBytes == 4 ? 0xFFFFFFFFu : (1u << (8 * f.texelBytes)) - 1; }
// The mask of a last word that holds `count` texels, from bit 31 down.
ULONG partialMask(std::uint32_t count) { return ~0u << (32 - count); }

// One data word: `count` texels from `first`, the first in the top bits when
// packed.
template <class TexelAt>
std::uint32_t packWord(const TexelFormat& f, bool packed, TexelAt&& texelAt, std::uint32_t first, std::uint32_t count) {
  // An unpacked word is the texel as it comes, unmasked, and `count` plays no part.
  if (!packed) return texelAt(first);
  std::uint32_t word = 0;
  for (std::uint32_t j = 0; j < count; ++j) {
    // The texel is masked first so that stray high bits can't spill into the texel before it.
    // Two-byte texels 0x1234 and 0x5678 shift by 16 and by 0 and give 0x12345678. With a short
    // count the low bits stay zero.
    word |= (texelAt(first + j) & texelMask(f)) << (32 - 8 * f.texelBytes * (j + 1));
  }
  return word;
}

template <class TexelAt>
void portRow(const OglEngine& engine, const TexelFormat& f, TexelKind kind, std::uint32_t x, std::uint32_t y,
             std::uint32_t count, TexelAt&& texelAt) {
  const bool packed = packedFor(f, kind);
  const std::uint32_t n = perWord(f, kind);
  // The address goes out once per row and the data words that follow carry none, so nothing else
  // may write to the port's registers until the row is complete.
  engine.write(texreg::kWriteAddress, texelAddress(x, y));
  for (std::uint32_t i = 0; i < count; i += n) {
    const std::uint32_t k = std::min(n, count - i);
    const std::uint32_t word = packWord(f, packed, texelAt, i, k);
    // Only a short last word gets a mask, one bit per texel: three one-byte texels give
    // 0xE0000000. Here k is at least 1, which keeps the shift in partialMask below 32.
    if (k < n) engine.write(texreg::kMask, partialMask(k));
    engine.write(texreg::kData, word);
  }
}

template <class Store>
void portReadRow(const OglEngine& engine, const TexelFormat& f, TexelKind kind, const PortRow& row, Store&& store) {
  const bool packed = packedFor(f, kind);
  const std::uint32_t n = perWord(f, kind);
  // A row is read in bursts of at most 32 texels, each with its own address. As 32 is a multiple
  // of every packing count, a burst starts on a word boundary. A row of 70 one-byte texels is read
  // as 32, 32 and 6.
  for (std::uint32_t offset = 0; offset < row.count; offset += kBurstTexels) {
    const std::uint32_t texels = std::min(kBurstTexels, row.count - offset);
    engine.write(texreg::kWriteAddress, 0);
    engine.write(texreg::kReadAddress, texelAddress(row.x + offset, row.y));
    engine.write(texreg::kReadBurst, 0);
    for (std::uint32_t i = 0; i < texels; i += n) {
      const std::uint32_t word = engine.read(texreg::kData);
      // The last word of a burst may hold more texels than the row has left. For 6 one-byte texels
      // two words are read, and the second test drops the last two texels of the second word.
      for (std::uint32_t j = 0; j < n && i + j < texels; ++j) {
        // The shift brings texel j down to bit 0 but leaves the texels before it in the bits
        // above, which is why the value is masked before it is stored.
        const std::uint32_t value = packed ? word >> (32 - 8 * f.texelBytes * (j + 1)) : word;
        store(offset + i + j, value & texelMask(f));
      }
    }
  }
}

// The texels of a row the DMA takes (0: the port takes the row).
std::uint32_t dmaTexels(const TexelFormat& f, std::uint32_t count) {
  const std::uint64_t bytes = std::uint64_t{count} * f.texelBytes;
  if (bytes < kDmaShortestRow || bytes > kDmaLongestRow) return 0;
  // The larger of the two cuts wins and leaves fewer than 24 bytes for the port. A row of 17
  // four-byte texels has 68 bytes: the cuts are 48 and 64, so the DMA takes 16 texels and the port
  // one. A row above the longest length isn't split but goes to the port whole.
  const std::uint64_t cut = std::max(bytes / 24 * 24, bytes / 32 * 32);
  return static_cast<std::uint32_t>(cut / f.texelBytes);
}

// Command lists in blocks C and D in turn.
class DmaWriter {
 public:
  // The writer keeps references to the board info and the format and borrows the two pool blocks,
  // so all of them must outlive it. It frees none of them.
  DmaWriter(BoardInfo& info, const TexelFormat& f, std::uint32_t descriptor, std::uint32_t piece)
      : info_(info), f_(f), descriptor_(descriptor), piece_(piece) {
    blocks_[0] = info.dmaBlocks[kDmaBlockC];
    blocks_[1] = info.dmaBlocks[kDmaBlockD];
  }
  ~DmaWriter() { finish(); }
  DmaWriter(const DmaWriter&) = delete;
  DmaWriter& operator=(const DmaWriter&) = delete;

  // Must hold before fits(), row() or any other use of the blocks, since capacity() follows the
  // block pointer without a test.
  static bool available(const BoardInfo& info) {
    return info.poolInterface != nullptr && info.dmaBlocks[kDmaBlockC] != nullptr &&
           info.dmaBlocks[kDmaBlockD] != nullptr;
  }
  // Whether a row of this many texels fits a block at all.
  bool fits(std::uint32_t texels) const { return wordsOf(texels) + kDmaPreambleWords <= capacity(); }

  template <class TexelAt>
  void row(std::uint32_t x, std::uint32_t y, std::uint32_t texels, TexelAt&& texelAt) {
    // put() doesn't check for room, so the space for the whole row is tested here, before its
    // first word. After a flush the row starts in an empty block, where it fits only if the caller
    // has asked fits() for at least this many texels.
    if (open_ && used_ + wordsOf(texels) > capacity()) flush();
    if (!open_) begin();
    put(texreg::kWriteAddress, texelAddress(x, y));
    const std::uint32_t n = perWord(f_, TexelKind::Image);
    const bool packed = packedFor(f_, TexelKind::Image);
    for (std::uint32_t i = 0; i < texels; i += n) {
      // dmaTexels cuts rows to a multiple of 24 or 32 bytes, so packed texels fill each word and
      // the list needs no mask for a partial one.
      const std::uint32_t port = packWord(f_, packed, texelAt, i, std::min(n, texels - i));
      // The order matters: Apply gives the value the port would store for this word, and Invert
      // then finds the word that the lanes set in begin() turn into that same value.
      put(texreg::kData, qlTexelLanesInvert(qlTexelLanesApply(port, f_.portLanes), f_.dmaLanes));
    }
  }

  // Everything submitted, and run.
  void finish() {
    flush();
    // The count is zero after an earlier finish(), so the call from the destructor returns here
    // when the owner has already finished. Otherwise it submits and waits for whatever is still
    // outstanding.
    if (used_blocks_ == 0) return;
    for (PoolBlock* block : blocks_) waitBlock(info_, *block);
    used_blocks_ = 0;
  }

 private:
  std::uint32_t capacity() const { return commandCapacity(*blocks_[current_]) / 4; }
  std::uint32_t wordsOf(std::uint32_t texels) const {
    const std::uint32_t n = perWord(f_, TexelKind::Image);
    // Counts the address and each data word, every one with its header. For 33 two-byte texels
    // there are 17 data words, so the row takes 2 * 18 = 36 words.
    return 2 * (1 + (texels + n - 1) / n);
  }
  void begin() {
    PoolBlock& block = *blocks_[current_];
    // The block may still be running the list submitted two flushes ago, so it must be waited for
    // before its words are overwritten. Alternating the blocks lets one be filled while the other
    // runs.
    waitBlock(info_, block);
    words_ = reinterpret_cast<std::uint32_t*>(block.systemAddress);
    used_ = 0;
    open_ = true;
    // Each block repeats the whole setup, so a list doesn't depend on what the previous block left
    // in the registers.
    put(texreg::kDescriptor, descriptor_ << 8);
    put(texreg::kPieceWord, piece_);
    put(texreg::kWriteMode, writeModeWord(f_, TexelKind::Image));
    put(texreg::kWriteLanes, f_.dmaLanes * kLanesEveryByte);
  }
  void put(std::uint32_t reg, std::uint32_t value) {
    words_[used_++] = dsmCommandHeader(1, reg);
    words_[used_++] = value;
  }
  void flush() {
    if (!open_) return;
    submitBlock(info_, *blocks_[current_], used_ * 4);
    ++used_blocks_;
    current_ ^= 1;
    open_ = false;
  }

  BoardInfo& info_;
  const TexelFormat& f_;
  std::uint32_t descriptor_;
  std::uint32_t piece_;
  PoolBlock* blocks_[2] = {};
  unsigned current_ = 0;
  std::uint32_t* words_ = nullptr;
  // Counted in 32-bit words, like capacity(). flush() multiplies by 4 because submitBlock is given
  // bytes.
  std::uint32_t used_ = 0;
  bool open_ = false;
  unsigned used_blocks_ = 0;
};

// Writes rows: the DMA takes what it can of each row, the port the rest.
template <class RowAt, class TexelAt>
void writeRows(OglBoard& board, const TexelFormat& f, TexelKind kind, std::uint32_t rows, RowAt&& rowAt,
               TexelAt&& texelAt, std::uint32_t descriptor, std::uint32_t piece) {
  BoardInfo& info = board.record->info;
  const OglEngine engine(info);
  std::uint32_t viaDma = 0;
  // Border texels always go through the port, as do all rows when the DMA is switched off or lacks
  // a block.
  if (rows > 0 && kind == TexelKind::Image && board.textures.dmaTransfers && DmaWriter::available(info)) {
    // The first row's length decides for all rows. This holds because moveRows gives every row of
    // a call the same count.
    viaDma = dmaTexels(f, rowAt(0).count);
    DmaWriter dma(info, f, descriptor, piece);
    if (viaDma > 0 && dma.fits(viaDma)) {
      for (std::uint32_t r = 0; r < rows; ++r) {
        const PortRow row = rowAt(r);
        dma.row(row.x, row.y, std::min(viaDma, row.count), [&](std::uint32_t i) { return texelAt(r, i); });
      }
      // The lists must have run to the end before the port loop starts, because both write the
      // same address, mode and data registers.
      dma.finish();
    } else {
      // With zero here the loop below sends each row whole through the port, from its first texel.
      viaDma = 0;
    }
  }
  bool selected = false;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const PortRow row = rowAt(r);
    // Skips rows the DMA has taken in full, and keeps the unsigned subtraction below from
    // wrapping.
    if (row.count <= viaDma) continue;
    // The writer is selected just before the first port row and only if there is one, so a
    // transfer the DMA covers completely leaves the port's setup alone.
    if (!selected) {
      selectWriter(board, row.x + viaDma, row.y, f, kind);
      selected = true;
    }
    // Position and source index move on by the same amount: in a row of 17 texels with 16 sent by
    // DMA, the port writes one texel at x + 16 and reads it from index 16.
    portRow(engine, f, kind, row.x + viaDma, row.y, row.count - viaDma,
            [&](std::uint32_t i) { return texelAt(r, viaDma + i); });
  }
}

template <class RowAt, class Store>
void readRows(OglBoard& board, const TexelFormat& f, TexelKind kind, std::uint32_t rows, RowAt&& rowAt,
              Store&& store) {
  const OglEngine engine(board.record->info);
  engine.write(texreg::kReadMode, readModeWord(f, kind));
  engine.write(texreg::kReadLanes, f.portLanes * kLanesEveryByte);
  for (std::uint32_t r = 0; r < rows; ++r) {
    portReadRow(engine, f, kind, rowAt(r), [&](std::uint32_t i, std::uint32_t value) { store(r, i, value); });
  }
}

// A texel of a view, or null outside its bytes.
std::byte* texelIn(const TexelView& v, std::int64_t x, std::int64_t y, std::int64_t z) {
  // The origin turns a level coordinate into a place in the view's bytes. With a margin of 1,
  // level texel -1 lands at 0, so border texels are reached with negative coordinates.
  const std::int64_t ox = x + v.originX;
  const std::int64_t oy = y + v.originY;
  const std::int64_t oz = z + v.originZ;
  if (ox < 0 || oy < 0 || oz < 0 || v.format == nullptr) return nullptr;
  const std::uint64_t at = static_cast<std::uint64_t>(oz) * v.sliceBytes + static_cast<std::uint64_t>(oy) * v.rowBytes +
                           static_cast<std::uint64_t>(ox) * v.format->sourceBytes;
  // The first test keeps the subtraction from wrapping, and the second asks for room for a whole
  // source texel, not just its first byte. A view of zero bytes therefore gives null for every
  // position.
  if (at > v.bytes || v.bytes - at < v.format->sourceBytes) return nullptr;
  return v.base + at;
}

// A border strip, face or corner set of one level: its extent on the port
// and the level texel each port position names.
struct Strip {
  // `across` and `down` are the strip's size in port positions. `fixed` gives the coordinates that
  // stay constant, where -1 is the border texel before the level and the level's size the one
  // after it. The entries of the running axes are overwritten by stripTexel.
  std::uint32_t across;
  std::uint32_t down;
  std::int64_t fixed[3];
  int alongAcross;  // the axis (0 x, 1 y, 2 z) across runs along; -1 corners
  int alongDown;    // -1: one row
};

// The strip of a face code at a level, or false for a code without one.
bool stripOf(std::uint32_t dimension, std::int32_t code, const TexelView& v, Strip& s) {
  const std::int64_t w = v.width;
  const std::int64_t h = v.height;
  const std::int64_t d = v.depth;
  const auto w32 = static_cast<std::uint32_t>(w);
  const auto h32 = static_cast<std::uint32_t>(h);
  const auto d32 = static_cast<std::uint32_t>(d);
  // Code 0 is the set of corners in every dimension, laid out as one row of 2, 4 or 8 texels.
  if (code == 0) {
    s = Strip{dimension == 1 ? 2u : dimension == 2 ? 4u : 8u, 1, {0, 0, 0}, -1, -1};
    return true;
  }
  if (dimension == 2) {
    switch (code) {
      case 4: s = Strip{w32, 1, {0, -1, 0}, 0, -1}; return true;
      case 5: s = Strip{w32, 1, {0, h, 0}, 0, -1}; return true;
      case 6: s = Strip{h32, 1, {-1, 0, 0}, 1, -1}; return true;
      case 7: s = Strip{h32, 1, {w, 0, 0}, 1, -1}; return true;
      default: return false;
    }
  }
  if (dimension != 3) return false;
  // Codes 25 to 30 are the six faces and the others the twelve edges. Code 28 is the face at x =
  // -1, with z running across and y down; code 9 is the edge at y = -1, z = d. The numbers have
  // gaps, and borderRun skips a code that returns false.
  switch (code) {
    case 27: s = Strip{w32, h32, {0, 0, -1}, 0, 1}; return true;
    case 25: s = Strip{w32, h32, {0, 0, d}, 0, 1}; return true;
    case 26: s = Strip{w32, d32, {0, -1, 0}, 0, 2}; return true;
    case 29: s = Strip{w32, d32, {0, h, 0}, 0, 2}; return true;
    case 28: s = Strip{d32, h32, {-1, 0, 0}, 2, 1}; return true;
    case 30: s = Strip{d32, h32, {w, 0, 0}, 2, 1}; return true;
    case 4: s = Strip{w32, 1, {0, -1, -1}, 0, -1}; return true;
    case 5: s = Strip{w32, 1, {0, h, -1}, 0, -1}; return true;
    case 6: s = Strip{h32, 1, {-1, 0, -1}, 1, -1}; return true;
    case 7: s = Strip{h32, 1, {w, 0, -1}, 1, -1}; return true;
    case 9: s = Strip{w32, 1, {0, -1, d}, 0, -1}; return true;
    case 11: s = Strip{w32, 1, {0, h, d}, 0, -1}; return true;
    case 12: s = Strip{h32, 1, {-1, 0, d}, 1, -1}; return true;
    case 13: s = Strip{h32, 1, {w, 0, d}, 1, -1}; return true;
    case 14: s = Strip{d32, 1, {-1, -1, 0}, 2, -1}; return true;
    case 15: s = Strip{d32, 1, {w, -1, 0}, 2, -1}; return true;
    case 21: s = Strip{d32, 1, {-1, h, 0}, 2, -1}; return true;
    case 23: s = Strip{d32, 1, {w, h, 0}, 2, -1}; return true;
    default: return false;
  }
}

// The level texel at a strip's port position.
std::byte* stripTexel(const TexelView& v, std::uint32_t dimension, const Strip& s, std::uint32_t px, std::uint32_t py) {
  std::int64_t c[3] = {s.fixed[0], s.fixed[1], s.fixed[2]};
  if (s.alongAcross < 0) {
    const auto corner = [&](std::uint32_t bit, std::uint32_t size) {
      // Each bit of the corner's index picks a side: 1 for x, 2 for y, 4 for z, clear for -1 and
      // set for the size. In 2D index 2 is (-1, h); in 3D index 5 is (w, -1, d). The corner runs
      // of the sub-image load count on this numbering.
      return (px & bit) != 0 ? std::int64_t{size} : std::int64_t{-1};
    };
    c[0] = corner(1, v.width);
    c[1] = dimension == 1 ? 0 : corner(2, v.height);
    c[2] = dimension == 3 ? corner(4, v.depth) : 0;
  } else {
    c[s.alongAcross] = px;
    if (s.alongDown >= 0) c[s.alongDown] = py;
  }
  return texelIn(v, c[0], c[1], c[2]);
}

// Compares in 64 bits so that a negative value becomes 0 and a limit above the signed 32-bit range
// still works.
std::uint32_t clampTo(std::int32_t value, std::uint32_t limit) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, limit));
}

struct RunContext {
  OglBoard& board;
  const TextureRecord& record;
  unsigned descriptor;
  Direction direction;
  std::uint32_t textureLog2;
};

// Moves the texels of one slice, strip or face between the port and a view.
template <class TexelOf>
void moveRows(const RunContext& c, const TexelView& v, TexelKind kind, std::uint32_t piece, std::uint32_t x0,
              std::uint32_t y0, std::uint32_t columns, std::uint32_t rows, TexelOf&& texelOf) {
  const OglEngine engine(c.board.record->info);
  // This sets the piece for the port. The DMA lists carry the same word themselves, which is why
  // it is also passed on to writeRows.
  engine.write(texreg::kPieceWord, piece);
  auto rowAt = [&](std::uint32_t r) { return PortRow{x0, y0 + r, columns}; };
  if (c.direction == Direction::Load) {
    writeRows(c.board, *v.format, kind, rows, rowAt,
              [&](std::uint32_t r, std::uint32_t i) {
                const std::byte* at = texelOf(r, i);
                // A position outside the view's bytes is loaded as zero. On read back such a
                // position is skipped, so memory outside the view is never written.
                return at != nullptr ? portTexel(*v.format, at) : 0u;
              },
              c.descriptor, piece);
  } else {
    readRows(c.board, *v.format, kind, rows, rowAt, [&](std::uint32_t r, std::uint32_t i, std::uint32_t value) {
      if (std::byte* at = texelOf(r, i)) clientTexel(*v.format, value, at);
    });
  }
}

void imageRun(const RunContext& c, const LoadRun& run, const TexelView& v) {
  const std::uint32_t dimension = c.record.dimension;
  const std::uint32_t slices = dimension == 3 ? v.depth : 1;
  const std::uint32_t height = dimension == 1 ? 1 : v.height;
  // Runs may name more than the level has, since wholeTextureRuns puts the top level's size in
  // every run. The clamps cut each run to the view's level. The last values are exclusive here.
  const std::uint32_t z0 = clampTo(run.firstZ, slices);
  const std::uint32_t z1 = clampTo(run.lastZ, slices);
  const std::uint32_t x0 = clampTo(run.firstX, v.width);
  const std::uint32_t x1 = clampTo(run.lastX, v.width);
  const std::uint32_t y0 = clampTo(run.firstY, height);
  const std::uint32_t y1 = clampTo(run.lastY, height);
  if (x1 <= x0 || y1 <= y0) return;
  for (std::uint32_t z = z0; z < z1; ++z) {
    const std::uint32_t piece =
        pieceWord(run.levelCode, static_cast<std::int32_t>(z), c.textureLog2, run.subSlot, dimension);
    moveRows(c, v, TexelKind::Image, piece, x0, y0, x1 - x0, y1 - y0, [&](std::uint32_t r, std::uint32_t i) {
      return texelIn(v, x0 + i, y0 + r, z);
    });
  }
}

void borderRun(const RunContext& c, const LoadRun& run, const TexelView& v) {
  const std::uint32_t dimension = c.record.dimension;
  // For a border run the Z fields hold face codes, not slices, and unlike an image run's the last
  // one is included.
  for (std::int32_t code = std::max(run.firstZ, 0); code <= run.lastZ; ++code) {
    Strip s{};
    if (!stripOf(dimension, code, v, s)) continue;
    const std::uint32_t x0 = clampTo(run.firstX, s.across);
    const std::uint32_t x1 = clampTo(run.lastX, s.across);
    const std::uint32_t y0 = clampTo(run.firstY, s.down);
    const std::uint32_t y1 = clampTo(run.lastY, s.down);
    if (x1 <= x0 || y1 <= y0) continue;
    const std::uint32_t piece = pieceWord(run.levelCode, code, c.textureLog2, run.subSlot, dimension);
    moveRows(c, v, TexelKind::Border, piece, x0, y0, x1 - x0, y1 - y0, [&](std::uint32_t r, std::uint32_t i) {
      return stripTexel(v, dimension, s, x0 + i, y0 + r);
    });
  }
}

// The border runs of one level, appended to `runs` from `count`.
std::size_t levelBorderRuns(const TextureRecord& r, std::uint32_t code, unsigned subSlot, std::span<LoadRun> runs,
                            std::size_t count) {
  // Strips run along any side: up to the largest (2 to the power of the
  // texture's log2 size for the powers of two textures have).
  const std::int32_t edge = std::max({std::int32_t{r.width}, std::int32_t{r.height}, std::int32_t{r.depth}});
  // Runs that don't fit the table are dropped without a sign to the caller, so the table must be
  // sized for all levels and their borders.
  auto add = [&](std::int32_t firstCode, std::int32_t lastCode, std::int32_t xs, std::int32_t ys) {
    if (count < runs.size()) runs[count++] = LoadRun{code, subSlot, kRunBorder, firstCode, lastCode, 0, xs, 0, ys};
  };
  switch (r.dimension) {
    case 1:
      add(0, 0, 2, 1);
      break;
    case 2:
      // Every strip gets the same generous length, and borderRun clamps it to the strip's real
      // size at this level.
      add(4, 7, edge, 1);
      add(0, 0, 4, 1);
      break;
    default:
      add(25, 30, edge, edge);
      // The range 4 to 23 takes in codes that have no strip; stripOf refuses those, so one run can
      // cover all twelve edges.
      add(4, 23, edge, 1);
      add(0, 0, 8, 1);
      break;
  }
  return count;
}

}  // namespace

TexelView levelView(const TextureRecord& record, unsigned level, std::byte* image, std::size_t bytes) {
  const LevelGeometry g = levelGeometry(record, level);
  const std::int64_t m = record.margin;
  TexelView v{g.width, g.height, g.depth, image, 0, m, m, record.dimension == 3 ? m : 0, g.rowBytes, g.sliceBytes,
              texelFormat(record.format)};
  // A level that starts beyond the buffer keeps zero bytes: a load then writes zeros for it and a
  // read back stores nothing. Otherwise the view ends at the level's end or the buffer's,
  // whichever comes first.
  if (g.offset < bytes) {
    v.base = image + g.offset;
    v.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - g.offset, g.bytes));
  }
  return v;
}

void streamRuns(OglBoard& board, const TextureRecord& record, unsigned descriptor, std::span<const LoadRun> runs,
                std::span<const TexelView> views, std::uint32_t topCode, Direction direction) {
  // All register writes of the runs happen while this bracket exists, between the program command
  // and the idle command at the end.
  EngineBracket bracket(board);
  const OglEngine engine(board.record->info);
  engine.write(texreg::kCommand, kCommandProgram);
  engine.write(texreg::kDescriptor, descriptor << 8);
  engine.write(texreg::kMask, kAllTexels);
  engine.write(texreg::kSecondMask, kAllTexels);
  // Tiled textures are addressed as 256 texel tiles, log2 size 8, whatever the size of the whole
  // texture.
  const RunContext c{board, record, descriptor, direction, record.tiled != 0 ? 8u : record.log2Size};
  for (const LoadRun& run : runs) {
    // Views are ordered from the top level down and found by the distance from `topCode`: with a
    // top code of 8, a run of code 6 uses views[2]. The first test must come first, as the
    // unsigned difference would wrap for a higher code.
    if (run.levelCode > topCode || topCode - run.levelCode >= views.size()) continue;
    const TexelView& v = views[topCode - run.levelCode];
    if (v.format == nullptr) continue;
    if (run.kind == kRunImage) {
      imageRun(c, run, v);
    } else {
      borderRun(c, run, v);
    }
  }
  engine.write(texreg::kCommand, kCommandIdle);
}

std::size_t wholeTextureRuns(const TextureRecord& r, unsigned subSlot, std::span<LoadRun> runs) {
  std::size_t count = 0;
  const bool border = (r.flags & kTexBorder) != 0 && r.margin > 0;
  // The level code counts down from the log2 size to 0, so the second test ends the loop before
  // the unsigned subtraction could wrap.
  for (unsigned level = 0; level < r.levels && level <= r.log2Size; ++level) {
    const std::uint32_t code = r.log2Size - level;
    if (count < runs.size()) {
      runs[count++] = LoadRun{code, subSlot, kRunImage, 0, r.dimension == 3 ? r.depth : 1, 0, r.width, 0,
                              r.dimension == 1 ? 1 : r.height};
    }
    if (border) count = levelBorderRuns(r, code, subSlot, runs, count);
  }
  return count;
}

namespace {

// The views of every level of a record's image.
std::size_t levelViews(const TextureRecord& r, std::byte* image, std::size_t bytes, TexelView (&views)[kMostLevels]) {
  std::size_t count = 0;
  for (unsigned level = 0; level < r.levels && level < kMostLevels; ++level) {
    views[count++] = levelView(r, level, image, bytes);
  }
  return count;
}

}  // namespace

void loadLevels(OglBoard& board, TextureRecord& record, std::byte* image, std::size_t bytes) {
  TextureTables& t = tablesOf(board);
  // The run table belongs to the board's tables and is filled anew by each load, so a list in it
  // must be streamed before another one is built.
  const std::size_t runs = wholeTextureRuns(record, subSlotOf(record.slot), t.runs);
  TexelView views[kMostLevels];
  const std::size_t count = levelViews(record, image, bytes, views);
  streamRuns(board, record, descriptorOf(record.slot), {t.runs, runs}, {views, count}, record.log2Size,
             Direction::Load);
}

// Brings the kernel copy up to date if the texture was modified in texture memory. True means
// there is nothing left to read, which includes a texture without a slot; false means the copy
// could not be allocated, and the modified flag then stays set.
bool readIntoKernelCopy(OglBoard& board, TextureRecord& record) {
  if (record.slot == kNoSlot) return true;
  TextureTables& t = tablesOf(board);
  const unsigned d = descriptorOf(record.slot);
  const unsigned s = subSlotOf(record.slot);
  DescriptorStatus& status = t.status[d];
  if ((status.subSlots[s].flags & kStatusModified) == 0) return true;
  const std::uint64_t bytes = imageBytes(record);
  if (record.tiled == 0) {
    if (record.kernelCopy == nullptr) {
      if (bytes == 0 || bytes > kMostImageBytes) return false;
      // The record owns the buffer from here on. It starts zeroed, so bytes that no run stores to,
      // such as unused margins, have a defined value.
      record.kernelCopy = allocateZeroed<std::uint8_t>(static_cast<std::size_t>(bytes)).release();
      if (record.kernelCopy == nullptr) return false;
    }
    const std::size_t runs = wholeTextureRuns(record, s, t.runs);
    TexelView views[kMostLevels];
    const std::size_t count =
        levelViews(record, reinterpret_cast<std::byte*>(record.kernelCopy), static_cast<std::size_t>(bytes), views);
    streamRuns(board, record, d, {t.runs, runs}, {views, count}, record.log2Size, Direction::ReadBack);
  }
  // Cleared only after the read back has ended. A tiled texture gets here without a read: its flag
  // is cleared and no kernel copy is made.
  status.subSlots[s].flags &= ~kStatusModified;
  if (status.modified > 0) --status.modified;
  return true;
}

// ---- Sub-images and tiles ----

namespace {

// Source layout codes 1 to 12 are texel codes, written as the hardware
// format they map to; code 2 has three source bytes and is written as
// R, G, B bytes. Codes -1 to -5 keep their value.
const TexelFormat* sourceFormat(std::int32_t layout) {
  constexpr std::int32_t kByTexelCode[] = {1, -1, 3, 4, 5, 9, 7, 11, 6, 10, 8, 12};
  if (layout >= 1 && layout <= 12) return texelFormat(kByTexelCode[layout - 1]);
  if (layout >= -5 && layout <= -1) return texelFormat(layout);
  return nullptr;
}

// a * b, or false when it does not fit 64 bits.
bool times(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// A region [offset, offset + size) of one axis of a level of `extent`,
// with one border texel allowed on each side: false outside; the edge
// flags it touches.
bool regionFits(std::int64_t offset, std::int64_t size, std::int64_t extent, std::int64_t border, bool& low,
                bool& high) {
  // Example: on an extent of 64 with a border of 1, offset -1 and size 66 pass and set both flags.
  // With a border of 0 the same region is refused.
  if (size <= 0 || offset < -border || offset + size > extent + border) return false;
  low = offset < 0;
  high = offset + size > extent;
  return true;
}

}  // namespace

// Copies the caller's object once, so that later steps work on this copy and not on memory the
// caller can change. Only a record of the calling process that has a slot is returned; the pointer
// refers to the board's own record.
TextureRecord* placedTextureOf(OglBoard& board, ULONG_PTR address, OglTextureObject& object) {
  const ClientRange range(address, sizeof object, ClientAccess::Read);
  std::memcpy(static_cast<void*>(&object), range.data(), sizeof object);
  TextureRecord* r = findRecord(board, callerProcess(), object.deviceHandle);
  return r != nullptr && r->slot != kNoSlot ? r : nullptr;
}

// Loads a rectangle or box of client pixels into one level of a placed, untiled texture. It
// returns 1 on every path, also when a check refuses the request, so the result doesn't tell
// whether texels were loaded.
ULONG textureLoadSubimageCommand(CommandCall& call) {
  const auto packet = call.packet<QlTextureLoadSubimagePacket>();
  OglBoard& board = call.board;
  ContextLock lock(board, packet.header.kernelContext);
  validate(lock);
  if (!board.textures.initialised || board.textures.units == 0) return 1;
  waitUnitsIdle(board);
  // 1. The source's form.
  const TexelFormat* source = sourceFormat(packet.sourceLayout);
  if (source == nullptr || packet.rowPadding < 0) return 1;
  // 2. The texture: the kernel's record of the caller's texture object.
  OglTextureObject object;
  TextureRecord* r = placedTextureOf(board, packet.texture, object);
  if (r == nullptr || r->tiled != 0 || packet.level < 0 || packet.level >= r->levels) return 1;
  const auto level = static_cast<unsigned>(packet.level);
  const LevelGeometry g = levelGeometry(*r, level);
  // At most one border texel per side can be loaded, even if the record's margin is wider.
  const std::int64_t border = (r->flags & kTexBorder) != 0 && r->margin > 0 ? 1 : 0;
  // 3. The region within the level and its border.
  std::int64_t x = packet.xOffset, y = packet.yOffset, z = packet.zOffset;
  std::int64_t w = packet.width, h = packet.height, d = packet.depth;
  if (r->dimension == 1) {
    // A height or depth of zero or less is accepted for a missing axis and becomes 1 below, so the
    // byte count and the runs can treat all dimensions alike.
    if (y != 0 || z != 0 || h > 1 || d > 1) return 1;
    h = 1;
    d = 1;
  } else if (r->dimension == 2) {
    if (z != 0 || d > 1) return 1;
    d = 1;
  }
  bool left = false, right = false, bottom = false, top = false, front = false, back = false;
  if (!regionFits(x, w, g.width, border, left, right)) return 1;
  if (r->dimension >= 2 && !regionFits(y, h, g.height, border, bottom, top)) return 1;
  if (r->dimension == 3 && !regionFits(z, d, g.depth, border, front, back)) return 1;
  const bool edges = left || right || bottom || top || front || back;
  if (r->dimension == 3 && edges &&
      (x != -1 || w != g.width + 2 || y != -1 || h != g.height + 2 || z != -1 || d != g.depth + 2)) {
    return 1;  // a 3D border is loaded with its whole level
  }
  // 4. The source pixels, secured for every byte read.
  std::uint64_t rowBytes = 0, sliceBytes = 0, bytes = 0;
  // The width is positive and the padding not negative by now, so the casts keep their values. A
  // width of 10 with a padding of 2 and three source bytes gives rows of 36 bytes. The padding of
  // the last row counts too.
  if (!times(static_cast<std::uint64_t>(w) + static_cast<std::uint64_t>(packet.rowPadding), source->sourceBytes,
             rowBytes) ||
      !times(rowBytes, static_cast<std::uint64_t>(h), sliceBytes) ||
      !times(sliceBytes, static_cast<std::uint64_t>(d), bytes)) {
    return 1;
  }
  ClientRange pixels(packet.source, bytes, ClientAccess::Read);
  // The view has the level's size but holds only the region's pixels. The negated offsets link the
  // two: with xOffset 8, level texel 8 is source pixel 0, and with -1 the border texel is. Runs
  // and strips can so keep using level coordinates.
  const TexelView view{g.width, g.height, g.depth, pixels.data(), pixels.size(), -x, -y,
                       r->dimension == 3 ? -z : 0, rowBytes, sliceBytes, source};
  // 5. The runs: the inner region, then its border edges and corners.
  TextureTables& t = tablesOf(board);
  const unsigned subSlot = subSlotOf(r->slot);
  const std::uint32_t code = g.levelCode;
  std::size_t runs = 0;
  auto add = [&](const LoadRun& run) {
    if (runs < kMostRuns) t.runs[runs++] = run;
  };
  if (r->dimension == 3) {
    if (edges) {
      add(LoadRun{code, subSlot, kRunImage, 0, static_cast<std::int32_t>(g.depth), 0,
                  static_cast<std::int32_t>(g.width), 0, static_cast<std::int32_t>(g.height)});
      runs = levelBorderRuns(*r, code, subSlot, t.runs, runs);
    } else {
      add(LoadRun{code, subSlot, kRunImage, static_cast<std::int32_t>(z), static_cast<std::int32_t>(z + d),
                  static_cast<std::int32_t>(x), static_cast<std::int32_t>(x + w), static_cast<std::int32_t>(y),
                  static_cast<std::int32_t>(y + h)});
    }
  } else {
    // Border texels are trimmed off here and loaded by runs of their own. On a level 64 wide, x =
    // -1 and w = 66 leave 0 to 64. A region that is only the left border column, x = -1 and w = 1,
    // leaves 0 to 0 and adds no image run.
    const auto x0 = static_cast<std::int32_t>(x + (left ? 1 : 0));
    const auto x1 = static_cast<std::int32_t>(x + w - (right ? 1 : 0));
    const auto y0 = static_cast<std::int32_t>(y + (bottom ? 1 : 0));
    const auto y1 = static_cast<std::int32_t>(y + h - (top ? 1 : 0));
    if (x1 > x0 && y1 > y0) add(LoadRun{code, subSlot, kRunImage, 0, 1, x0, x1, y0, y1});
    auto edge = [&](std::int32_t face, std::int32_t from, std::int32_t to) {
      if (to > from) add(LoadRun{code, subSlot, kRunBorder, face, face, from, to, 0, 1});
    };
    // The index follows stripTexel's corner bits: 1 for the right side, 2 for the top. In 1D only
    // 0 and 1 occur.
    auto corner = [&](std::int32_t index) { add(LoadRun{code, subSlot, kRunBorder, 0, 0, index, index + 1, 0, 1}); };
    if (r->dimension == 1) {
      if (left) corner(0);
      if (right) corner(1);
    } else {
      // The edges run over the trimmed range, so they leave out the corners, which have a code of
      // their own.
      if (bottom) edge(4, x0, x1);
      if (top) edge(5, x0, x1);
      if (left) edge(6, y0, y1);
      if (right) edge(7, y0, y1);
      if (left && bottom) corner(0);
      if (right && bottom) corner(1);
      if (left && top) corner(2);
      if (right && top) corner(3);
    }
  }
  // 6. Streamed inside the bracket.
  streamRuns(board, *r, descriptorOf(r->slot), {t.runs, runs}, {&view, 1}, code, Direction::Load);
  return 1;
}

// Loads one 256 texel tile of a tiled 2D texture, with its smaller levels, straight from the level
// images named in the caller's texture object. Like the sub-image command it returns 1 on every
// path.
ULONG textureLoadTileCommand(CommandCall& call) {
  constexpr std::uint32_t kTileEdge = 256;
  constexpr unsigned kTileLevels = 9;
  constexpr std::uint32_t kTileLog2 = 8;
  const auto packet = call.packet<QlTextureLoadTilePacket>();
  OglBoard& board = call.board;
  ContextLock lock(board, packet.header.kernelContext);
  validate(lock);
  if (!board.textures.initialised || board.textures.units == 0) return 1;
  waitUnitsIdle(board);
  OglTextureObject object;
  TextureRecord* r = placedTextureOf(board, packet.texture, object);
  if (r == nullptr || r->tiled == 0 || r->dimension != 2 || packet.size != kTileEdge) return 1;
  if (packet.x < 0 || packet.y < 0 || packet.x >= r->width || packet.y >= r->height) return 1;
  TextureTables& t = tablesOf(board);
  const unsigned subSlot = subSlotOf(r->slot);
  const std::int64_t m = r->margin;
  // Nine levels take the tile from 256 texels down to one: 256 >> 8 is 1.
  for (unsigned k = 0; k < kTileLevels && k < r->levels; ++k) {
    const LevelGeometry g = levelGeometry(*r, k);
    const std::uint32_t lx = static_cast<std::uint32_t>(packet.x) >> k;
    const std::uint32_t ly = static_cast<std::uint32_t>(packet.y) >> k;
    const std::uint32_t edge = kTileEdge >> k;
    if (lx >= g.width || ly >= g.height) break;
    // A tile that reaches over the level's edge is cut. At x = 896 of a level 1024 wide, 128
    // columns remain.
    const std::uint32_t columns = std::min(edge, g.width - lx);
    const std::uint32_t rows = std::min(edge, g.height - ly);
    // The level's texels, at the record's margin.
    const std::int32_t layout = static_cast<std::int32_t>(object.levels[k].texelFormat & 0xF);
    // sourceFormat reads code 2 as three-byte pixels, so a level image with that code is looked up
    // as code 1 instead.
    const TexelFormat* source = sourceFormat(layout == 2 ? 1 : layout);
    const auto image = reinterpret_cast<ULONG_PTR>(object.levels[k].image);
    // A level whose image is absent or doesn't match the record's texel size is skipped, and the
    // smaller levels are still tried.
    if (source == nullptr || source->sourceBytes != r->bytesPerTexel || image == 0) continue;
    const std::uint64_t firstRow = static_cast<std::uint64_t>(ly + m) * g.rowBytes;
    // Tested before the sum below, which could otherwise wrap round to a low address. Levels
    // streamed in earlier rounds stay loaded when this throws.
    if (firstRow > UINTPTR_MAX - image) throw ClientFault{};
    ClientRange texels(image + static_cast<ULONG_PTR>(firstRow), std::uint64_t{rows} * g.rowBytes,
                       ClientAccess::Read);
    // The bytes start at the tile's first row, so the Y origin is 0, but each row is secured
    // whole, so the X origin has to step over the margin and the columns left of the tile.
    const TexelView view{edge, edge, 0, texels.data(), texels.size(), lx + m, 0, 0, g.rowBytes, g.rowBytes * rows,
                         source};
    // The run counts from the tile's own corner, not the texture's. Its code is also passed as the
    // top code, which makes the single view index 0.
    const LoadRun run{kTileLog2 - k, subSlot, kRunImage, 0, 1, 0, static_cast<std::int32_t>(columns), 0,
                      static_cast<std::int32_t>(rows)};
    t.runs[0] = run;
    streamRuns(board, *r, descriptorOf(r->slot), {t.runs, 1}, {&view, 1}, kTileLog2 - k, Direction::Load);
  }
  return 1;
}

}  // namespace qlkx
