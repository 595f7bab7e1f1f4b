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
#include <algorithm>

#include "board/machine_internal.h"
#include "display/texel_lanes.h"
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

std::uint32_t sizeMask(unsigned bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

std::uint32_t laneOrder(std::uint32_t reg) { return reg == kLanesUnset ? 0x1B : reg & 0xFF; }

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
    default:
      return false;
  }
}

void Board::storeTexels(std::uint32_t word) {
  const std::uint32_t mode = stored(kTexelWriteMode);
  const unsigned bytes = texelBytes(mode);
  const unsigned count = texelsPerWord(mode);
  const std::uint32_t texels = qlTexelLanesApply(word, laneOrder(stored(kTexelWriteLanes)));
  const std::uint64_t key = texelRowKey(mode, texelWriteY_, stored(kTexturePieceWord));
  if (texelRow_ == nullptr || texelRowKey_ != key) {
    texelRow_ = &texelRows_[key];
    texelRowKey_ = key;
  }
  std::vector<std::uint32_t>& row = *texelRow_;
  ++texelGeneration_;
  for (unsigned i = 0; i < count; ++i) {
    if ((texelMask_ & (0x80000000u >> i)) == 0) continue;
    const unsigned x = texelWriteX_ + i;
    if (x > 0xFFFF) break;
    const std::uint32_t value = count == 1 ? texels : texels >> (32 - 8 * bytes * (i + 1));
    if (row.size() <= x) row.resize(x + 1, 0);
    row[x] = value & sizeMask(bytes);
  }
  texelWriteX_ = std::min<std::uint32_t>(texelWriteX_ + count, 0x10000);
  texelMask_ = 0xFFFFFFFF;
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

void Board::copyToTexture(std::uint32_t x, std::uint32_t y, const std::vector<std::uint32_t>& texels) {
  if (x > 0xFFFF || y > 0xFFFF || texels.empty()) return;
  const std::uint32_t unit = stored(kUnitPiece);
  std::vector<std::uint32_t>& row =
      texelRows_[rowKey(stored(kUnitDescriptor) >> 8, unit >> 24, unit >> 16, false, 0, y)];
  const std::size_t count = std::min<std::size_t>(texels.size(), 0x10000 - x);
  ++texelGeneration_;
  if (row.size() < x + count) row.resize(x + count, 0);
  std::copy_n(texels.begin(), count, row.begin() + x);
}

std::uint32_t Board::texel(unsigned descriptor, unsigned subSlot, unsigned level, unsigned z, unsigned x, unsigned y,
                           bool border) const {
  std::lock_guard lock(mutex_);
  const auto it = texelRows_.find(rowKey(descriptor, subSlot, level, border, z, y));
  return it != texelRows_.end() && x < it->second.size() ? it->second[x] : 0;
}

const std::vector<std::uint32_t>* Board::texelRow(unsigned descriptor, unsigned subSlot, unsigned level, unsigned z,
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
