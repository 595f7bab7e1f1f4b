// What the texture-memory files share: the texture units' and the texel
// port's registers, the engine bracket, the records and their level images,
// the allocator, the texel transfer and the engine's own texture operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel_context.h"
#include "ogl_image.h"
#include "icd/ogl_texture.h"
#include "texture_manager.h"

namespace qlkx {

namespace texreg {
inline constexpr std::uint32_t kBlock = 0x4E1000;
inline constexpr std::uint32_t kStatus = 0x4E1018;
inline constexpr std::uint32_t kCommand = 0x4E101C;
inline constexpr std::uint32_t kClearWords = 0x4E1140;  // four words
inline constexpr std::uint32_t kReserved = 0x4E1180;    // four words
inline constexpr std::uint32_t kPieceWord = 0x4E1404;
inline constexpr std::uint32_t kDescriptor = 0x4E1408;
inline constexpr std::uint32_t kWriteUnits = 0x4E2008;
inline constexpr std::uint32_t kUnitSelect = 0x4E200C;
inline constexpr std::uint32_t kUnitEcho = 0xCE2004;
inline constexpr std::uint32_t kMemory = 0x922008;
inline constexpr std::uint32_t kEngineOwner = 0x2C9040;
inline constexpr std::uint32_t kFifoBusy = 0x641400;
inline constexpr std::uint32_t kWriteMode = 0x600C08;
inline constexpr std::uint32_t kReadMode = 0x600C0C;
inline constexpr std::uint32_t kWriteAddress = 0x600C10;
inline constexpr std::uint32_t kReadAddress = 0x600C14;
inline constexpr std::uint32_t kMask = 0x600C2C;
inline constexpr std::uint32_t kSecondMask = 0x600C4C;
inline constexpr std::uint32_t kReadBurst = 0x600C5C;
inline constexpr std::uint32_t kData = 0x660000;
inline constexpr std::uint32_t kWriteLanes = 0x64303C;
inline constexpr std::uint32_t kReadLanes = 0x6A0C08;
// The texture unit the engine draws from and copies into.
inline constexpr std::uint32_t kUnitDescriptor = 0xCE1200;
inline constexpr std::uint32_t kUnitMode = 0xCE1204;
inline constexpr std::uint32_t kUnitSize = 0xCE1214;
inline constexpr std::uint32_t kUnitPiece = 0xCE1400;
// The frame buffer's side of the engine's copies into texture memory.
inline constexpr std::uint32_t kWriteControl = 0xA00858;
inline constexpr std::uint32_t kSourceConfig = 0xA00808;
inline constexpr std::uint32_t kReadConfig = 0xA0080C;
inline constexpr std::uint32_t kFillValue = 0xA0083C;
inline constexpr std::uint32_t kPlaneMask = 0xA0082C;
inline constexpr std::uint32_t kRowSource = 0xB3C010;       // x << 16 | y
inline constexpr std::uint32_t kRowSize = 0xB3C008;         // width << 16 | height
inline constexpr std::uint32_t kRowDestination = 0xB3CC00;  // x << 16 | y in the level; starts the copy
}  // namespace texreg

inline constexpr ULONG kAllPlanes = 0xFFFFFFFF;
inline constexpr ULONG kNoClip = 0x3FFF3FFF;

// Commands of 0x4E101C.
inline constexpr ULONG kCommandIdle = 0;
inline constexpr ULONG kCommandProgram = 2;
inline constexpr ULONG kCommandPiece = 6;
inline constexpr ULONG kCommandReleaseSubSlot = 26;
inline constexpr ULONG kCommandClearDescriptor = 30;

inline constexpr ULONG kStatusNoUnits = 0x8000;
inline constexpr ULONG kStatusBusy = 1u << 21;
inline constexpr ULONG kMemoryConfigMask = 0x1C0000;
inline constexpr ULONG kMemoryConfigUsable = 0x100000;
inline constexpr ULONG kFifoBusyBit = 1u << 24;

// The board's wait counters, as the texture manager's waits count them.
inline constexpr std::size_t kWaitUnitsIdle = 0;
inline constexpr std::size_t kWaitFifoBusy = 1;
inline constexpr std::size_t kWaitFifoSpace = 2;
inline constexpr std::size_t kWaitRecoveries = 3;

constexpr std::int32_t slotOf(unsigned descriptor, unsigned subSlot) {
  return static_cast<std::int32_t>(descriptor << 4 | subSlot);
}
constexpr unsigned descriptorOf(std::int32_t slot) { return (static_cast<unsigned>(slot) >> 4) & 0xFF; }
constexpr unsigned subSlotOf(std::int32_t slot) { return static_cast<unsigned>(slot) & 0xF; }
constexpr bool hasBit(const std::uint32_t (&set)[kBlocks / 32], unsigned block) {
  return ((set[block / 32] >> (block % 32)) & 1) != 0;
}

// The manager's tables; the manager must be initialised.
inline TextureTables& tablesOf(OglBoard& board) { return *board.textures.tables; }

// The process a request comes from: its textures are the ones it finds.
inline std::uint32_t callerProcess() {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(EngGetCurrentProcessId()));
}

// The engine bracket around texture-register programming: the manager owns
// the engine (0x2C9040 = 0xA70) with the FIFO drained, under the board's
// engine semaphore, which the display driver's pointer update also takes.
// Nested brackets are one.
class EngineBracket {
 public:
  explicit EngineBracket(OglBoard& board);
  ~EngineBracket();
  EngineBracket(const EngineBracket&) = delete;
  EngineBracket& operator=(const EngineBracket&) = delete;

 private:
  OglBoard& board_;
};

// The engine of the board, with the FIFO-busy wait the bracket makes.
void waitFifoDrained(OglBoard& board);
// Until every texture unit is idle (the pool's engine-idle wait first).
void waitUnitsIdle(OglBoard& board);

// ---- Records (texture_records.cpp) ----

// The sizes of one level of a record and where its image lies in the level
// images (bytes from the start of level 0).
struct LevelGeometry {
  std::uint32_t width;
  std::uint32_t height;  // 0 for 1D
  std::uint32_t depth;   // 0 unless 3D
  std::uint32_t levelCode;
  std::uint64_t offset;
  std::uint64_t rowBytes;    // (width + 2 margin) texels
  std::uint64_t sliceBytes;  // rows of a slice: height + 2 margin (1D: 2 margin + 1)
  std::uint64_t bytes;       // the whole level image
};

LevelGeometry levelGeometry(const TextureRecord& record, unsigned level);
// All levels with their margins: the size of the client's level images and
// of the kernel copy.
std::uint64_t imageBytes(const TextureRecord& record);
// The largest kernel copy made.
inline constexpr std::uint64_t kMostImageBytes = std::uint64_t{128} << 20;

TextureRecord* findRecord(OglBoard& board, std::uint32_t process, std::intptr_t handle);
void insertRecord(OglBoard& board, TextureRecord& record);
void unlinkRecord(OglBoard& board, TextureRecord& record);
// Gives a record's slot back, frees its kernel copy and the record.
void destroyRecord(OglBoard& board, TextureRecord* record);
// A record deleted by a context (null: none known): destroyed, or, while it
// holds a place and its process has other contexts (whose words waiting to
// be sent may sample the place), retired: out of the hash at once, so that
// its handle names nothing or a new record, its place kept until each of
// those contexts has submitted since (or is gone).
void retireRecord(OglBoard& board, TextureRecord* record, const KernelContext* deleter);
// Whether a context of the process other than `by` has not sent its words
// since the board's submissions counted `at`: words it wrote before may
// sample a place that `by` let go then.
bool awaitedSince(const OglBoard& board, std::uint32_t process, std::uint32_t at, const void* by);
// Destroys the retired records whose time has come; after every submission
// and a context's deletion.
void sweepRetiredRecords(OglBoard& board);
// The context has sent every word it wrote so far (a submission, or a finish
// with nothing left to submit): places retired before now wait no longer for
// it.
void contextWordsSent(KernelContext& context);
// The texture's class and bytes per texel by its hardware format: false for
// a format outside 1 to 12.
bool formatClass(std::uint32_t format, std::uint8_t& hwClass, std::uint8_t& bytesPerTexel);
// The caller's driver object that releases its textures when it ends; false
// when it cannot be made.
bool ensureOwner(OglBoard& board, std::uint32_t process, HDEV device);
void dropOwner(OglBoard& board, std::uint32_t process);

// ---- Allocator (texture_allocator.cpp) ----

std::int32_t allocateSlot(OglBoard& board, TextureRecord& record);
// Places the record's texture in its descriptor's blocks and programs its
// pieces: 0, kPlacedTiled, or kPlacementFailed.
inline constexpr int kPlacedTiled = -2;
inline constexpr int kPlacementFailed = -1;
int placeTexture(OglBoard& board, TextureRecord& record);
// Frees the sub-slots of `mask` (the whole descriptor with eviction).
void freeSubSlots(OglBoard& board, unsigned descriptor, std::uint32_t mask, bool evicting);
// Evicts whole descriptors (not `excluded`) until 2 n halves are free;
// false when that cannot be reached.
bool evictFor(OglBoard& board, std::uint32_t blocks, int excluded);
// A whole free block of the bank claimed for the descriptor, or -1.
std::int32_t claimWholeBlock(OglBoard& board, unsigned descriptor, unsigned bank, std::uint32_t owner);
// Marks a sub-slot in use (slot op 0).
void markInUse(OglBoard& board, unsigned descriptor, unsigned subSlot);
// Programs one piece (inside the bracket, command 2).
void programPiece(OglBoard& board, unsigned descriptor, std::uint32_t block, const TexturePiece& piece,
                  const TextureRecord& record, unsigned subSlot);
std::uint32_t pieceWord(std::uint32_t levelCode, std::int32_t z, std::uint32_t log2Size, unsigned subSlot,
                        std::uint32_t dimension);

// ---- Texel transfer (texel_port.cpp, texture_transfer.cpp) ----

// The texel formats of the port: hardware formats 1 to 12 and the sub-image
// sources -1 to -5.
struct TexelFormat {
  std::int32_t code;
  std::uint8_t sourceBytes;  // bytes of one source texel
  std::uint8_t texelBytes;   // bytes of one texel in texture memory
  std::uint32_t modeValue;   // of the write mode word; reads use it without 0x400
  std::uint32_t portLanes;
  std::uint32_t dmaLanes;
  std::uint32_t packBit;  // set in the mode word when texels are packed
};
const TexelFormat* texelFormat(std::int32_t code);

// The port value of one source texel, and the client bytes of a port value
// (hardware formats).
std::uint32_t portTexel(const TexelFormat& format, const std::byte* source);
void clientTexel(const TexelFormat& format, std::uint32_t value, std::byte* out);

// What the port writes: image pieces, or border pieces one texel a word.
enum class TexelKind : std::uint32_t { Image = 32, Border = 34 };

// The mode words: reads lack the write bit; image texels of fewer than four
// bytes are packed several to a word, border texels go one a word.
inline constexpr std::uint32_t kModeWriteBit = 0x400;
std::uint32_t writeModeWord(const TexelFormat& format, TexelKind kind);
std::uint32_t readModeWord(const TexelFormat& format, TexelKind kind);
// A lane order byte repeated in every byte of its register.
inline constexpr std::uint32_t kLanesEveryByte = 0x01010101;
// The port's address word: x | y << 16.
constexpr std::uint32_t texelAddress(std::uint32_t x, std::uint32_t y) { return (x & 0xFFFF) | (y & 0xFFFF) << 16; }

// Writes the mode word, the lane order and the first address (the writer
// for a piece's origin).
void selectWriter(OglBoard& board, std::uint32_t x, std::uint32_t y, const TexelFormat& format, TexelKind kind);

// A view of level texels in memory: texel (x, y, z) of the level (x, y, z
// may be -1 or the size for border texels) lies at
// ((z + originZ) slice + (y + originY) row + (x + originX)) texel bytes
// from `base`; nothing outside `bytes` is ever touched.
struct TexelView {
  std::uint32_t width;  // the level's sizes, for clamping the runs
  std::uint32_t height;
  std::uint32_t depth;
  std::byte* base;
  std::size_t bytes;
  std::int64_t originX;
  std::int64_t originY;
  std::int64_t originZ;
  std::uint64_t rowBytes;
  std::uint64_t sliceBytes;
  const TexelFormat* format;  // the conversion of the view's texels
};

// The view of one level of a record's level images at `image`.
TexelView levelView(const TextureRecord& record, unsigned level, std::byte* image, std::size_t imageBytes);

// Streams the runs of a slot between texture memory and the views: writing
// them, or reading them into the views. A run of level code c uses view
// topCode - c.
enum class Direction : std::uint8_t { Load, ReadBack };
void streamRuns(OglBoard& board, const TextureRecord& record, unsigned descriptor, std::span<const LoadRun> runs,
                std::span<const TexelView> views, std::uint32_t topCode, Direction direction);
// The runs of a whole texture (every level, with its border runs).
std::size_t wholeTextureRuns(const TextureRecord& record, unsigned subSlot, std::span<LoadRun> runs);
// Loads every level from the client's level images (secured by the caller).
void loadLevels(OglBoard& board, TextureRecord& record, std::byte* image, std::size_t bytes);
// Reads a modified texture into its kernel copy; false when no copy can be
// made (the modified mark stays then).
bool readIntoKernelCopy(OglBoard& board, TextureRecord& record);

// The client's texture object at `address`, copied once into `object`, and
// the caller's texture of its handle when that has a slot (else null).
TextureRecord* placedTextureOf(OglBoard& board, ULONG_PTR address, OglTextureObject& object);

// ---- Engine operations (texture_engine.cpp) ----

// The register words a context's private record shadows, copied once from
// the secured record.
struct PrivateShadows {
  ULONG writeControl;    // 0xA00858
  ULONG writeMode;       // 0xA00808
  ULONG readMode;        // 0xA0080C
  ULONG clipLow;         // 0xAC1050
  ULONG clipHigh;        // 0xAC1054
  ULONG sphereMapGroup;  // the register of the sphere-map group
  ULONG fragmentEnable;  // 0xA00404
  ULONG colorMask;
  ULONG drawEnable;
  ULONG texSlot;  // 0xCE1200
  ULONG texMode;  // 0xCE1204
  ULONG texSize;  // 0xCE1214
};
PrivateShadows privateShadows(const KernelContext& context);

// Room for n words in the engine FIFO, with the recovery of an engine that
// does not drain.
void makeFifoRoom(BoardInfo& info, std::uint32_t words);
void recoverEngine(BoardInfo& info);

// ---- Requests ----
ULONG textureCreateCommand(CommandCall& call);
ULONG textureMakeResidentCommand(CommandCall& call);
ULONG textureReadBackCommand(CommandCall& call);
ULONG textureDeleteCommand(CommandCall& call);
ULONG textureSlotOpCommand(CommandCall& call);
ULONG textureLoadSubimageCommand(CommandCall& call);
ULONG textureCopyFromFramebufferCommand(CommandCall& call);
ULONG textureGenerateMipmapsCommand(CommandCall& call);
ULONG queryTextureMemoryCommand(CommandCall& call);
ULONG textureDumpStateCommand(CommandCall& call);
ULONG textureLoadTileCommand(CommandCall& call);

}  // namespace qlkx
