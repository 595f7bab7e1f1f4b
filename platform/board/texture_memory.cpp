// The board's texture memory: texels addressed as the kernel programs them
// (the selected descriptor; the sub-slot, level code and slice of the last
// piece word; the port's x and y), written and read through the texel port,
// dropped by the release commands, and written by the engine's copies from
// the frame buffer.
//
// The board's own readings where the hardware's meaning is open:
// - The texel size comes from bits 12-15 of the mode word (9, 6 and 15:
//   four bytes; 5, 2 and 14: two; 1: one); bit 24 packs two-byte texels two
//   to a word, bit 25 one-byte texels four to a word, the first in the top
//   bits. Unpacked, a word carries one texel in its low bytes.
// - Border texels (mode 34) are kept apart from the image's (mode 32): the
//   face code in the piece word's z field names the strip, face or corners.
// - The mask names the texels of the next data word from bit 31 down; after
//   that word every texel is written again.
// - A copy to texture memory (0xB3CC00, run by the frame-buffer model,
//   which reads the plane of the read configuration) writes row i of the
//   rectangle to texel row y + i of the level the unit's piece word
//   (0xCE1400) names.
// - The mipmap draw (command 7 at 0xCE0120) builds the level below the one
//   whose log2 sizes bits 11-8, 7-4 and 3-0 of 0xCE1214 give (level code:
//   the largest of them) in the descriptor and sub-slot of 0xCE1200: each
//   side halved (not below 1), each texel the rounded mean of the 2 x 2
//   (2 x 2 x 2 in 3D; a side of 1 used twice) texels it covers, slice
//   (j - 1) / 2 for the slice number j of 0xE00010. The texels are averaged
//   component by component as they were last written into that sub-slot:
//   8, 16 or 32 bits (the port's mode, bits 12-15; a copy's 0xCE1204 bits
//   17-16). The new level's sides in 0xE00410 and 0xE00414 are not read.
#include <algorithm>
#include <cstring>

#include "board/machine_internal.h"
#include "display/texel_lanes.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/registers.h"

namespace qlp::board {
namespace {

using namespace reg;

constexpr std::uint32_t kCommandPiece = 6;
constexpr std::uint32_t kCommandReleaseSubSlot = 26;
constexpr std::uint32_t kCommandClearDescriptor = 30;
constexpr std::uint32_t kTexelBusy = 1u << 21;
constexpr unsigned kBurstTexels = 32;
constexpr std::uint32_t kLanesUnset = 0;
constexpr std::uint32_t kDrawCommand = 0xCE0120;
constexpr std::uint32_t kDrawMipmap = 7;
constexpr std::uint32_t kUnitMode = 0xCE1204;
constexpr std::uint32_t kUnitSize = 0xCE1214;
constexpr std::uint32_t kMipSlice = 0xE00010;

unsigned texelBytes(std::uint32_t mode) {
  switch ((mode >> 12) & 0xF) {
    case 5:
    case 2:
    case 14:
      return 2;
    case 1:
      return 1;
    default:
      return 4;
  }
}

// Texels per data word under the mode.
unsigned texelsPerWord(std::uint32_t mode) {
  const unsigned bytes = texelBytes(mode);
  if (bytes == 2 && (mode & (1u << 24)) != 0) return 2;
  if (bytes == 1 && (mode & (1u << 25)) != 0) return 4;
  return 1;
}

// The component width of texels written through the port under the mode.
std::uint8_t componentBits(std::uint32_t mode) {
  switch ((mode >> 12) & 0xF) {
    case 6:   // luminance-alpha of 16 bits
    case 2:   // one component of 16 bits
    case 14:  // depth of 16 bits
      return 16;
    case 15:  // depth of 32 bits
      return 32;
    default:
      return 8;
  }
}

// The rounded mean of `count` texels (4 or 8), component by component.
std::uint32_t meanTexel(const std::uint32_t* texels, unsigned count, unsigned bits) {
  const std::uint64_t mask = bits == 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << bits) - 1;
  const unsigned shift = count == 8 ? 3 : 2;
  std::uint32_t out = 0;
  for (unsigned at = 0; at < 32; at += bits) {
    std::uint64_t sum = count / 2;
    for (unsigned i = 0; i < count; ++i) sum += (texels[i] >> at) & mask;
    out |= static_cast<std::uint32_t>((sum >> shift) & mask) << at;
  }
  return out;
}

std::uint32_t sizeMask(unsigned bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

std::uint32_t laneOrder(std::uint32_t reg) { return reg == kLanesUnset ? 0x1B : reg & 0xFF; }

// A lane order (qlTexelLanesApply's) taken apart once for a run of words:
// byte k of the stored word, from the top, is the data word's byte fromK
// bits up.
struct LaneMoves {
  constexpr explicit LaneMoves(std::uint32_t order)
      : from0(24 - 8 * ((order >> 6) & 3)),
        from1(24 - 8 * ((order >> 4) & 3)),
        from2(24 - 8 * ((order >> 2) & 3)),
        from3(24 - 8 * (order & 3)) {}
  [[gnu::always_inline]] constexpr std::uint32_t operator()(std::uint32_t w) const {
    return ((w >> from0) & 0xFF) << 24 | ((w >> from1) & 0xFF) << 16 | ((w >> from2) & 0xFF) << 8 |
           ((w >> from3) & 0xFF);
  }
  unsigned from0, from1, from2, from3;
};
static_assert(LaneMoves(0x39)(0x11223344) == qlTexelLanesApply(0x11223344, 0x39));
static_assert(LaneMoves(0xE4)(0x11223344) == qlTexelLanesApply(0x11223344, 0xE4));
static_assert(LaneMoves(0x4E)(0x11223344) == qlTexelLanesApply(0x11223344, 0x4E));
static_assert(LaneMoves(0xB1)(0x11223344) == qlTexelLanesApply(0x11223344, 0xB1));

// Border texels (mode 34) lie apart from the image's (mode 32).
constexpr std::uint32_t kBorderKind = 34;
bool borderMode(std::uint32_t mode) { return ((mode >> 16) & 0xFF) == kBorderKind; }

// Row keys: descriptor, sub-slot, level code, border or image, slice (or
// face code), row.
std::uint64_t rowKey(unsigned descriptor, unsigned subSlot, unsigned level, bool border, unsigned z, unsigned y) {
  return std::uint64_t{descriptor & 0xFF} << 40 | std::uint64_t{subSlot & 0xF} << 36 |
         std::uint64_t{level & 0xF} << 32 | std::uint64_t{border ? 1u : 0u} << 31 | std::uint64_t{z & 0x7FFF} << 16 |
         (y & 0xFFFF);
}

}  // namespace

std::uint64_t Board::texelRowKey(std::uint32_t mode, unsigned y, std::uint32_t pieceWord) const {
  return rowKey(stored(kTextureDescriptor) >> 8, pieceWord >> 24, pieceWord >> 16, borderMode(mode), pieceWord & 0x7FFF,
                y);
}

bool Board::textureRead(std::uint32_t reg, std::uint32_t& value) {
  if (reg == kTexelData) {
    value = 0;
    if (!texelReads_.empty()) {
      value = texelReads_.front();
      texelReads_.pop_front();
    }
    return true;
  }
  if (reg >= kTextureReserved && reg < kTextureReserved + 16) {
    const std::uint32_t unit = stored(kTextureUnitSelect);
    value = unit < knobs_.reservedTextureBlocks.size() ? knobs_.reservedTextureBlocks[unit][(reg - kTextureReserved) / 4]
                                                       : 0;
    return true;
  }
  if (reg == kTextureStatus) {
    value = textureStatus() | (engineBusy() ? kTexelBusy : 0);
    return true;
  }
  return false;
}

bool Board::textureWrite(std::uint32_t reg, std::uint32_t value) {
  switch (reg) {
    case kTexelData:
      storeTexels(value);
      return true;
    case kTexelWriteAddress:
      registers_[reg] = value;
      texelWriteX_ = value & 0xFFFF;
      texelWriteY_ = value >> 16;
      return true;
    case kTexelMask:
      registers_[reg] = value;
      texelMask_ = value;
      return true;
    case kTexelReadBurst:
      registers_[reg] = value;
      readBurst();
      return true;
    case kTextureCommand:
      registers_[reg] = value;
      textureCommand(value);
      return true;
    case kDrawCommand:
      registers_[reg] = value;
      if (value == kDrawMipmap) drawMipmapLevel();
      return true;
    default:
      return false;
  }
}

void Board::storeTexels(const std::uint32_t* words, std::size_t count, std::size_t stride) {
  if (count == 0) return;
  const std::uint32_t mode = stored(kTexelWriteMode);
  const unsigned bytes = texelBytes(mode);
  const unsigned perWord = texelsPerWord(mode);
  const std::uint32_t order = laneOrder(stored(kTexelWriteLanes));
  const std::uint64_t key = texelRowKey(mode, texelWriteY_, stored(kTexturePieceWord));
  if (texelRow_ == nullptr || texelRowKey_ != key) {
    texelRow_ = &texelRows_[key];
    texelRowKey_ = key;
  }
  TexelRow& row = *texelRow_;
  texelGeneration_ += count;
  if (!borderMode(mode)) texelComponentBits_[(key >> 36) & 0xFFF] = componentBits(mode);
  const std::uint32_t keep = sizeMask(bytes);
  // The first word under the mask, a texel at a time.
  const std::uint32_t first = qlTexelLanesApply(words[0], order);
  for (unsigned i = 0; i < perWord; ++i) {
    if ((texelMask_ & (0x80000000u >> i)) == 0) continue;
    const unsigned x = texelWriteX_ + i;
    if (x > 0xFFFF) break;
    const std::uint32_t value = perWord == 1 ? first : first >> (32 - 8 * bytes * (i + 1));
    if (row.size() <= x) row.resize(x + 1, 0);
    row[x] = value & keep;
  }
  texelWriteX_ = std::min<std::uint32_t>(texelWriteX_ + perWord, 0x10000);
  texelMask_ = 0xFFFFFFFF;
  if (count == 1) return;
  // The other words whole: their texels from the port's position on, up to
  // the row's last texel; the row takes its new size once, and the texels
  // it grows by are all written here.
  const std::size_t begin = texelWriteX_;
  const std::size_t end = std::min<std::uint64_t>(begin + std::uint64_t{count - 1} * perWord, 0x10000);
  texelWriteX_ = static_cast<std::uint32_t>(end);
  if (begin >= end) return;
  if (row.size() < begin) row.resize(begin, 0);
  if (row.size() < end) row.resize(end);
  std::uint32_t* out = row.data() + begin;
  const std::uint32_t* in = words + stride;
  const std::size_t texels = end - begin;
  const LaneMoves moves(order);
  if (perWord == 1) {
    if (order == 0x1B) {
      for (std::size_t k = 0; k < texels; ++k) out[k] = in[k * stride] & keep;
    } else {
      for (std::size_t k = 0; k < texels; ++k) out[k] = moves(in[k * stride]) & keep;
    }
    return;
  }
  const unsigned bits = 8 * bytes;
  for (std::size_t k = 0; k < texels; k += perWord) {
    const std::uint32_t word = moves(in[k / perWord * stride]);
    const std::size_t n = std::min<std::size_t>(perWord, texels - k);
    for (std::size_t i = 0; i < n; ++i) out[k + i] = (word >> (32 - bits * (i + 1))) & keep;
  }
}

std::size_t Board::texelPortGroups(std::span<const std::uint32_t> words, std::size_t index) {
  const std::size_t size = words.size();
  std::size_t at = 0;
  while (at + 1 < size) {
    const std::uint32_t header = words[at];
    if (headerCount(header) != 1 || !isPlainHeader(header)) break;
    const std::uint32_t offset = headerRegister(header);
    const std::uint32_t r = canonical(aliases_, offset);
    // Registers that only store, or store texels, when written: none of
    // them is a plain register handed to other units. In read-back mode
    // each word goes out as a read-back instead.
    if ((r != kTexelData && r != kTexelWriteAddress && r != kTexelMask) || registers_.units(r) != 0) break;
    if (at == 0 && stored(kReadBackMode) == kReadBackOn) break;
    // This header's groups that follow, whole in the kick.
    std::size_t end = at + 2;
    while (end + 1 < size && words[end] == header) end += 2;
    const std::size_t count = (end - at) / 2;
    recordWrites(offset, 0, words.data() + at + 1, 2, count, index + at + 1);
    frameBuffer_->portChanged();
    if (r == kTexelData) {
      storeTexels(words.data() + at + 1, count, 2);
    } else {
      textureWrite(r, words[end - 1]);  // the position and the mask: the last word written stands
    }
    at = end;
  }
  return at;
}

void Board::readBurst() {
  const std::uint32_t mode = stored(kTexelReadMode);
  const unsigned bytes = texelBytes(mode);
  const unsigned count = texelsPerWord(mode);
  const std::uint32_t address = stored(kTexelReadAddress);
  const std::uint32_t piece = stored(kTexturePieceWord);
  const auto it = texelRows_.find(texelRowKey(mode, address >> 16, piece));
  texelReads_.clear();
  for (unsigned first = 0; first < kBurstTexels; first += count) {
    std::uint32_t word = 0;
    for (unsigned i = 0; i < count; ++i) {
      const std::size_t x = (address & 0xFFFF) + first + i;
      const std::uint32_t value =
          it != texelRows_.end() && x < it->second.size() ? it->second[x] & sizeMask(bytes) : 0;
      word |= count == 1 ? value : value << (32 - 8 * bytes * (i + 1));
    }
    texelReads_.push_back(qlTexelLanesInvert(word, laneOrder(stored(kTexelReadLanes))));
  }
}

void Board::textureCommand(std::uint32_t command) {
  const std::uint32_t descriptor = (stored(kTextureDescriptor) >> 8) & 0xFF;
  const std::uint32_t subSlot = (stored(kTexturePieceWord) >> 24) & 0xF;
  auto dropRows = [&](auto&& matches) {
    std::erase_if(texelRows_, [&](const auto& row) { return matches(row.first); });
    texelRow_ = nullptr;
    ++texelGeneration_;
  };
  switch (command) {
    case kCommandPiece:
      texturePieces_.push_back({descriptor, stored(kTextureBlock), stored(kTexturePieceWord)});
      break;
    case kCommandReleaseSubSlot:
      dropRows([&](std::uint64_t key) { return (key >> 40) == descriptor && ((key >> 36) & 0xF) == subSlot; });
      std::erase_if(texturePieces_, [&](const TexturePiece& p) {
        return p.descriptor == descriptor && ((p.pieceWord >> 24) & 0xF) == subSlot;
      });
      break;
    case kCommandClearDescriptor:
      dropRows([&](std::uint64_t key) { return (key >> 40) == descriptor; });
      std::erase_if(texturePieces_, [&](const TexturePiece& p) { return p.descriptor == descriptor; });
      break;
    default:
      break;
  }
}

std::span<std::uint32_t> Board::textureCopyRow(std::uint32_t x, std::uint32_t y, std::size_t count) {
  if (x > 0xFFFF || y > 0xFFFF || count == 0) return {};
  const std::uint32_t unit = stored(kUnitPiece);
  TexelRow& row = texelRows_[rowKey(stored(kUnitDescriptor) >> 8, unit >> 24, unit >> 16, false, 0, y)];
  count = std::min<std::size_t>(count, 0x10000 - x);
  ++texelGeneration_;
  const std::uint32_t size = (stored(kUnitMode) >> 16) & 3;
  texelComponentBits_[((stored(kUnitDescriptor) >> 4) & 0xFF0) | ((unit >> 24) & 0xF)] =
      size == 2 ? 32 : size == 1 ? 16 : 8;
  if (row.size() < x + count) row.resize(x + count, 0);
  return std::span(row).subspan(x, count);
}

void Board::drawMipmapLevel() {
  const std::uint32_t slot = stored(kUnitDescriptor);
  const unsigned descriptor = (slot >> 8) & 0xFF;
  const unsigned subSlot = slot & 0xF;
  const std::uint32_t size = stored(kUnitSize);
  const std::array<unsigned, 3> log2 = {(size >> 8) & 0xF, (size >> 4) & 0xF, size & 0xF};
  const unsigned code = std::max({log2[0], log2[1], log2[2]});
  if (code == 0) return;  // a level of one texel has none below it
  const unsigned written = texelComponentBits_[descriptor << 4 | subSlot];
  const unsigned bits = written != 0 ? written : 8;
  const std::array<unsigned, 3> from = {1u << log2[0], 1u << log2[1], 1u << log2[2]};
  const std::array<unsigned, 3> to = {std::max(from[0] / 2, 1u), std::max(from[1] / 2, 1u), std::max(from[2] / 2, 1u)};
  const std::uint32_t j = stored(kMipSlice);
  const unsigned z = j > 0 ? (j - 1) / 2 : 0;
  if (z >= to[2]) return;
  // The source slices, rows and columns a texel covers: the second the
  // first again where a side is 1.
  const unsigned z1 = 2 * z + (from[2] > 1 ? 1 : 0);
  const unsigned count = from[2] > 1 ? 8 : 4;
  auto sourceRow = [&](unsigned slice, unsigned y) {
    const auto it = texelRows_.find(rowKey(descriptor, subSlot, code, false, slice, y));
    return it != texelRows_.end() ? &it->second : nullptr;
  };
  auto at = [](const TexelRow* row, unsigned x) {
    return row != nullptr && x < row->size() ? (*row)[x] : 0u;
  };
  ++texelGeneration_;
  for (unsigned y = 0; y < to[1]; ++y) {
    const unsigned y1 = 2 * y + (from[1] > 1 ? 1 : 0);
    const TexelRow* rows[4] = {sourceRow(2 * z, 2 * y), sourceRow(2 * z, y1), sourceRow(z1, 2 * y),
                                                 sourceRow(z1, y1)};
    TexelRow drawn(to[0]);  // each texel drawn below
    for (unsigned x = 0; x < to[0]; ++x) {
      const unsigned x1 = 2 * x + (from[0] > 1 ? 1 : 0);
      std::uint32_t texels[8];
      for (unsigned r = 0; r < count / 2; ++r) {
        texels[2 * r] = at(rows[r], 2 * x);
        texels[2 * r + 1] = at(rows[r], x1);
      }
      drawn[x] = meanTexel(texels, count, bits);
    }
    texelRows_[rowKey(descriptor, subSlot, code - 1, false, z, y)] = std::move(drawn);
  }
}

std::uint32_t Board::texel(unsigned descriptor, unsigned subSlot, unsigned level, unsigned z, unsigned x, unsigned y,
                           bool border) const {
  std::lock_guard lock(mutex_);
  const auto it = texelRows_.find(rowKey(descriptor, subSlot, level, border, z, y));
  return it != texelRows_.end() && x < it->second.size() ? it->second[x] : 0;
}

const TexelRow* Board::texelRow(unsigned descriptor, unsigned subSlot, unsigned level, unsigned z,
                                                 unsigned y, bool border) const {
  const auto it = texelRows_.find(rowKey(descriptor, subSlot, level, border, z, y));
  return it != texelRows_.end() ? &it->second : nullptr;
}

std::size_t Board::storedTexels() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& row : texelRows_) count += row.second.size();
  return count;
}

std::vector<TexturePiece> Board::texturePieces(unsigned descriptor) const {
  std::lock_guard lock(mutex_);
  std::vector<TexturePiece> pieces;
  for (const TexturePiece& p : texturePieces_) {
    if (p.descriptor == descriptor) pieces.push_back(p);
  }
  return pieces;
}

}  // namespace qlp::board
