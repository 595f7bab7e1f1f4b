// The texture-memory manager's records: one record per (process, handle)
// texture, the descriptor table of the texture units with its status
// table, the map of texture-memory blocks, and the accumulation texture's
// tiles. Every board has its manager (in its OglBoard) and its tables.
//
// Texture memory is 128 blocks in two banks (0-63, 64-127), each block an
// upper and a lower half. A texture gets a slot: a descriptor (0-255) and a
// sub-slot (0-15), slot = descriptor << 4 | sub-slot. Textures of one key
// (dimension, format, size class) share a descriptor and its blocks; larger
// textures take a whole descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/eng.h"

namespace qlkx {

struct OglBoard;

inline constexpr unsigned kDescriptors = 256;
inline constexpr unsigned kSubSlots = 16;
inline constexpr unsigned kBlocks = 128;
inline constexpr unsigned kBankBlocks = 64;
inline constexpr unsigned kRecordBuckets = 256;
inline constexpr unsigned kMostLevels = 16;
inline constexpr std::uint32_t kFreeHalf = 0xFFFF;
inline constexpr std::uint32_t kNoProcess = 0xFFFFFFFF;
inline constexpr std::int32_t kNoSlot = -1;
// The key's size class of a whole descriptor.
inline constexpr std::uint32_t kWholeClass = 15;

// Record flags (from the message's flags 0x2, 0x4, 0x10, 0x40).
inline constexpr std::uint32_t kTexBorder = 0x1;
inline constexpr std::uint32_t kTexObjectFlag = 0x2;
inline constexpr std::uint32_t kTexKernelFlag = 0x4;
inline constexpr std::uint32_t kTexSingleLevel = 0x8;

// Status flags of a sub-slot.
inline constexpr std::uint16_t kStatusModified = 0x1;
inline constexpr std::uint16_t kStatusInUse = 0x2;
inline constexpr std::uint16_t kStatusPriority = 0x8;

// A piece of a placed texture: its origin (in level-0 texels, or a face
// code in z for border pieces), the level code of its level, and whether it
// is a border piece.
struct TexturePiece {
  std::int32_t x;
  std::int32_t y;
  std::int32_t z;
  std::uint32_t log2Size;
  std::uint32_t border;
};

struct TextureRecord {
  std::uint32_t processId;
  std::intptr_t handle;
  std::int32_t slot;
  ULONG_PTR texelBlock;  // the client's level images
  std::uint32_t flags;
  std::uint8_t* kernelCopy;  // null until the first read back from texture memory
  TextureRecord* next;       // in the hash bucket
  std::uint32_t reserved;    // 0 at creation
  // Single-level textures keep their pieces, to program them again when
  // they are marked in use.
  std::uint32_t savedPieceCount;
  std::uint32_t savedBlocks[2];
  TexturePiece savedPieces[2];
  std::uint16_t width;
  std::uint16_t height;  // 0 for 1D
  std::uint16_t depth;   // 0 unless 3D
  std::uint16_t priority;
  std::uint8_t margin;  // 4 or 0 texels around every level image
  std::uint8_t levels;
  std::uint8_t hwClass;
  std::uint8_t dimension;  // 1 to 3
  std::uint8_t format;     // hardware texel format, 1 to 12
  std::uint8_t bytesPerTexel;
  std::uint8_t log2Size;  // of the largest side
  // Kept beyond the record's documented fields: the last placement was
  // tiled (the texture memory holds a 256 x 256 tile of it).
  std::uint8_t tiled;
  // And: a record deleted while its process has other contexts, which may
  // still hold words that sample its place, keeps the place (out of the
  // hash, among the retired records) until each of them has sent its words
  // since; the board's submissions counted then, and the context that
  // deleted it.
  std::uint8_t retired;
  std::uint32_t retiredAt;
  const void* retiredBy;
  TextureRecord* nextRetired;
  // And: an in-use mark taken back while other contexts of the process may
  // still hold words that sample the place keeps the place from eviction
  // until each of them has sent its words since; the board's submissions
  // counted then, and the context that took the mark back.
  std::uint8_t released;
  std::uint32_t releasedAt;
  const void* releasedBy;
};

struct Descriptor {
  std::uint32_t key;  // ((dimension << 4 | format) << 4) | size class
  std::uint32_t occupancy;
  std::uint32_t patterns[kSubSlots];
  std::uint32_t blockCount;
  std::uint32_t upperBlocks[kBlocks / 32];  // blocks whose upper half it holds
  std::uint32_t lowerBlocks[kBlocks / 32];
  std::uint16_t priority;  // the largest of its textures'
  TextureRecord* records[kSubSlots];
  std::uint32_t stamp;  // use stamp
};

struct SubSlotStatus {
  std::uint32_t processId;
  std::intptr_t handle;
  std::uint16_t priority;
  std::uint16_t flags;  // kStatus*
};

struct DescriptorStatus {
  std::uint8_t inUse;
  std::uint8_t modified;
  std::uint8_t prioritized;
  std::uint8_t spare;
  SubSlotStatus subSlots[kSubSlots];
};

struct BlockMap {
  std::uint32_t halves[kBlocks];  // upper half << 16 | lower half: descriptor << 4, or kFreeHalf
  std::uint32_t upperOwner[kBlocks];  // process, or kNoProcess
  std::uint32_t lowerOwner[kBlocks];
  std::uint32_t available[kBlocks / 32];  // blocks no unit reserves
  std::uint32_t availableCount;           // A
  std::uint32_t freeHalves;               // H
};

// Which part of a block a piece takes.
enum class Half : std::uint8_t { Upper = 1, Lower = 2, Whole = 3 };

// A piece being placed: where it lies, its half type and its block (-1 for
// none yet).
struct PlacedPiece {
  TexturePiece piece;
  Half half;
  std::int32_t block;
};
inline constexpr std::size_t kMostPieces = 512;

// A load run (the image of a level, or its border): level code, sub-slot,
// kind (0 image, 2 border), the z range (slices, or face codes for border
// runs, inclusive) and the x and y ranges (half-open).
inline constexpr std::uint32_t kRunImage = 0;
inline constexpr std::uint32_t kRunBorder = 2;
struct LoadRun {
  std::uint32_t levelCode;
  std::uint32_t subSlot;
  std::uint32_t kind;
  std::int32_t firstZ;
  std::int32_t lastZ;
  std::int32_t firstX;
  std::int32_t lastX;
  std::int32_t firstY;
  std::int32_t lastY;
};
inline constexpr std::size_t kMostRuns = 3 * kMostLevels;

// The accumulation texture's tiles: one whole block per 256 x 256 tile,
// row by row, and one more tile beside or below them where an operation
// keeps a piece of the colour buffer while it works there.
inline constexpr std::size_t kMostTiles = 64;
struct AccumulationTiles {
  std::uint32_t blocks[kMostTiles];
  std::uint32_t count;  // 0: not armed
  std::int32_t slot;
  std::uint32_t width;  // of the texture, a power of two covering the screen and the spare tile
  std::uint32_t height;
  std::uint32_t spareBlock;
  std::uint32_t spareX;  // the spare tile's first texel
  std::uint32_t spareY;
};

// A process that holds textures: its driver object, whose clean-up releases
// them when the process ends without asking.
struct TextureOwner {
  TextureOwner* next;
  TextureOwner** list;  // the head of the board's owners
  HDRVOBJ object;
  std::uint32_t processId;
  OglBoard* board;
};

// The tables of one board's manager.
struct TextureTables {
  TextureRecord* buckets[kRecordBuckets];
  Descriptor descriptors[kDescriptors];
  DescriptorStatus status[kDescriptors];
  BlockMap blocks;
  PlacedPiece pieces[kMostPieces];
  LoadRun runs[kMostRuns];
  AccumulationTiles accumulation;
  TextureOwner* owners;
};

struct TextureManager {
  bool initialised;
  unsigned units;          // 0 to 3
  std::uint32_t unitMask;  // (1 << units) - 1
  bool dmaTransfers;       // TM_DMA
  bool mruMode;            // USE_MRU_TEXTURE
  bool forceChunk;         // FORCE_TEX_CHUNK
  bool disableChunk;       // DISABLE_TEX_CHUNK
  std::uint32_t allocations;  // records of processes
  Half firstHalf;          // placement mode: the first piece's half type,
  Half otherHalf;          // and the other pieces'
  std::uint32_t bankToggle;
  std::uint32_t useCounter;
  unsigned bracketDepth;
  TextureTables* tables;  // null until initialised
  std::uint32_t submissions;  // command buffers the board's contexts submitted
  TextureRecord* retired;     // records deleted, keeping their places a while
};

}  // namespace qlkx
