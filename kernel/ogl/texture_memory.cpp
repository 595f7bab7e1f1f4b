// The texture-memory requests of the device module: create, make
// resident, read back, delete, the slot operations, the release of a
// process, the memory query and the dump of the tables.
//
// A request's process is the caller's: a message names a texture by its
// handle, and only the caller's texture of that handle is found; the
// texture memory's key (-1, -1) of the accumulation texture is no
// client's. Every message is copied into the kernel once and used from the
// copy.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "dsm/dsm_texture_message.h"
#include "textures.h"

namespace qlkx {
namespace {

// Answers of create and make resident.
constexpr ULONG kCreated = QL_TEXTURE_CREATED;
constexpr ULONG kNotCreated = QL_TEXTURE_NOT_CREATED;
constexpr ULONG kResident = QL_TEXTURE_RESIDENT;
constexpr ULONG kUnknownTexture = QL_TEXTURE_UNKNOWN;
constexpr ULONG kResidentTiled = QL_TEXTURE_RESIDENT_TILED;

// Message flags.
constexpr DWORD kMessageMargin = QL_TEXTURE_MESSAGE_MARGIN;
constexpr DWORD kMessageBorder = QL_TEXTURE_MESSAGE_BORDER;
constexpr DWORD kMessageObjectFlag = QL_TEXTURE_MESSAGE_OBJECT_FLAG;
constexpr DWORD kMessageKernelFlag = QL_TEXTURE_MESSAGE_KERNEL_FLAG;
constexpr DWORD kMessageSingleLevel = QL_TEXTURE_MESSAGE_SINGLE_LEVEL;
constexpr std::uint8_t kLevelMargin = 4;

// The wide-texture marking at create: 2D textures wider than 2048 and
// taller than 8 texels.
constexpr std::uint32_t kWideFrom = 2048;
constexpr std::uint32_t kWideTallerThan = 8;
constexpr std::uint32_t kWideWidthUnit = 4096;
constexpr std::uint32_t kWideFirstRow = 9;
constexpr std::uint32_t kWideRowStep = 16;
constexpr std::uint32_t kWideFirstTexel = 3840;
constexpr std::uint32_t kWideTexels = 116;

// The dump's layout.
constexpr std::size_t kDumpDescriptorWords = 53;
constexpr std::size_t kDumpRecordBytes = 100;

void answer(CommandCall& call, ULONG value) {
  const QlWordOutput output{value};
  std::memcpy(call.output.data(), &output, sizeof output);
}

// The packet's context made the engine's, when it is one.
void makeCurrent(CommandCall& call) {
  ContextLock lock(call.board, call.packet<QlTextureMessagePacket>().header.kernelContext);
  validate(lock);
}

// The context whose request deletes or replaces a texture, or takes back
// its in-use mark (null when its id does not lock).
template <class Packet = QlTextureMessagePacket>
const KernelContext* requester(CommandCall& call) {
  ContextLock lock(call.board, call.packet<Packet>().header.kernelContext);
  return lock.get();
}

// A texture message, secured and copied once.
class Message {
 public:
  Message(ULONG_PTR address, ClientAccess access) : range_(address, sizeof(DsmTextureMessage), access) {
    std::memcpy(&message_, range_.data(), sizeof message_);
  }
  const DsmTextureMessage* operator->() const { return &message_; }
  void writeSlot(std::int32_t slot) {
    const INT value = slot;
    std::memcpy(range_.data() + offsetof(DsmTextureMessage, slot), &value, sizeof value);
  }

 private:
  ClientRange range_;
  DsmTextureMessage message_;
};

std::uint32_t largestLog2(const DsmTextureMessage& m) {
  std::uint32_t largest = m.width;
  if (m.dimension >= 2) largest = std::max<std::uint32_t>(largest, m.height);
  if (m.dimension == 3) largest = std::max<std::uint32_t>(largest, m.depth);
  return static_cast<std::uint32_t>(std::bit_width(largest)) - 1;
}

// The record of a message, or false for a dimension, format, size or level
// count outside its range.
bool fillRecord(const DsmTextureMessage& m, std::uint32_t process, TextureRecord& r) {
  if (m.dimension < 1 || m.dimension > 3 || m.width == 0 || (m.dimension >= 2 && m.height == 0) ||
      (m.dimension == 3 && m.depth == 0)) {
    return false;
  }
  if (!formatClass(m.hwFormat, r.hwClass, r.bytesPerTexel)) return false;
  const std::uint32_t log2Size = largestLog2(m);
  if (m.levels < 1 || m.levels > kMostLevels || m.levels > log2Size + 1) return false;
  r.processId = process;
  r.handle = m.handle;
  r.slot = kNoSlot;
  r.texelBlock = m.texelBlock;
  r.flags = ((m.flags & kMessageBorder) != 0 ? kTexBorder : 0u) |
            ((m.flags & kMessageObjectFlag) != 0 ? kTexObjectFlag : 0u) |
            ((m.flags & kMessageKernelFlag) != 0 ? kTexKernelFlag : 0u) |
            ((m.flags & kMessageSingleLevel) != 0 ? kTexSingleLevel : 0u);
  r.width = m.width;
  r.height = m.dimension >= 2 ? m.height : 0;
  r.depth = m.dimension == 3 ? m.depth : 0;
  r.priority = m.priority;
  r.margin = (m.flags & kMessageMargin) != 0 ? kLevelMargin : 0;
  r.levels = static_cast<std::uint8_t>(m.levels);
  r.dimension = static_cast<std::uint8_t>(m.dimension);
  r.format = static_cast<std::uint8_t>(m.hwFormat);
  r.log2Size = static_cast<std::uint8_t>(log2Size);
  return true;
}

// The marking of wide 2D textures: in every 16th row of the first levels,
// the lowest bit of the last byte of 116 texels is cleared, from texel 3840
// of row 9 (rows and texels of the level image, margins included).
void markWideTexture(const TextureRecord& r) {
  if (r.dimension != 2 || r.width <= kWideFrom || r.height <= kWideTallerThan) return;
  const std::uint32_t levels =
      std::min<std::uint32_t>({r.levels, r.height / kWideTallerThan, r.width / kWideWidthUnit});
  const std::uint64_t b = r.bytesPerTexel;
  for (unsigned k = 0; k < levels; ++k) {
    const LevelGeometry g = levelGeometry(r, k);
    if (g.height <= kWideFirstRow) continue;
    if (g.offset > UINTPTR_MAX - r.texelBlock) throw ClientFault{};
    ClientRange image(r.texelBlock + static_cast<ULONG_PTR>(g.offset), g.bytes, ClientAccess::Write);
    const std::uint64_t rowTexels = g.rowBytes / b;
    const std::uint64_t rows = g.sliceBytes / g.rowBytes;
    for (std::uint64_t group = 0; group < (g.height + 6) / kWideRowStep; ++group) {
      const std::uint64_t row = kWideFirstRow + group * kWideRowStep;
      if (row >= rows) break;
      for (std::uint64_t t = kWideFirstTexel; t < kWideFirstTexel + kWideTexels && t < rowTexels; ++t) {
        std::byte& last = image.data()[(row * rowTexels + t) * b + (b - 1)];
        last &= ~std::byte{1};
      }
    }
  }
}

// The dump's words: a descriptor, a record.
void dumpDescriptor(const Descriptor& d, std::uint32_t* out) {
  std::size_t i = 0;
  // The tables are copied whole: a dump runs over every descriptor.
  auto putWords = [&](const auto& words) {
    std::memcpy(out + i, words, sizeof words);
    i += std::size(words);
  };
  out[i++] = d.key;
  out[i++] = d.occupancy;
  putWords(d.patterns);
  out[i++] = d.blockCount;
  putWords(d.upperBlocks);
  putWords(d.lowerBlocks);
  out[i++] = d.priority;
  i += kSubSlots;  // the records are kernel pointers: 0
  out[i++] = d.stamp;
}

void dumpRecord(const TextureRecord& r, std::byte* out) {
  std::size_t at = 0;
  auto put = [&](auto value) {
    std::memcpy(out + at, &value, sizeof value);
    at += sizeof value;
  };
  put(r.processId);
  put(static_cast<std::uint32_t>(r.handle));
  put(r.slot);
  put(static_cast<std::uint32_t>(r.texelBlock));
  put(r.flags);
  put(std::uint32_t{0});  // the kernel copy
  put(std::uint32_t{0});  // the hash link
  put(r.reserved);
  put(r.savedPieceCount);
  for (std::uint32_t b : r.savedBlocks) put(b);
  for (const TexturePiece& p : r.savedPieces) {
    put(p.x);
    put(p.y);
    put(p.z);
    put(p.log2Size);
    put(p.border);
  }
  put(r.width);
  put(r.height);
  put(r.depth);
  put(r.priority);
  put(r.margin);
  put(r.levels);
  put(r.hwClass);
  put(r.dimension);
  put(r.format);
  put(r.bytesPerTexel);
  put(r.log2Size);
}

}  // namespace

// QLCMD_TEXTURE_CREATE: 0 created, 1 not (no memory, or a message outside
// the ranges).
ULONG textureCreateCommand(CommandCall& call) {
  const Message message(call.packet<QlTextureMessagePacket>().message, ClientAccess::Read);
  makeCurrent(call);
  OglBoard& board = call.board;
  if (!board.textures.initialised) {
    answer(call, kNotCreated);
    return 1;
  }
  const std::uint32_t caller = callerProcess();
  KernelPtr<TextureRecord> record = allocateZeroed<TextureRecord>();
  if (record && !fillRecord(*message.operator->(), caller, *record)) {
    answer(call, kNotCreated);
    return 1;
  }
  if (TextureRecord* older = findRecord(board, caller, message->handle)) {
    waitUnitsIdle(board);
    retireRecord(board, older, requester(call));
  }
  if (!record || !ensureOwner(board, caller, call.surface->hdev)) {
    answer(call, kNotCreated);
    return 1;
  }
  markWideTexture(*record);
  insertRecord(board, *record.release());
  answer(call, kCreated);
  return 1;
}

// QLCMD_TEXTURE_MAKE_RESIDENT: places the texture and loads its levels;
// the slot goes into the message.
ULONG textureMakeResidentCommand(CommandCall& call) {
  Message message(call.packet<QlTextureMessagePacket>().message, ClientAccess::Write);
  makeCurrent(call);
  OglBoard& board = call.board;
  if (!board.textures.initialised) {
    message.writeSlot(kNoSlot);
    answer(call, kUnknownTexture);
    return 1;
  }
  waitUnitsIdle(board);
  TextureRecord* r = findRecord(board, callerProcess(), message->handle);
  if (r == nullptr || (board.textures.units != 0 && r->slot == kNoSlot && allocateSlot(board, *r) == kNoSlot)) {
    message.writeSlot(kNoSlot);
    answer(call, kUnknownTexture);
    return 1;
  }
  if (board.textures.units == 0) {
    message.writeSlot(kNoSlot);
    answer(call, kResident);
    return 1;
  }
  // The level images are secured before anything is placed.
  ClientRange image(r->texelBlock, imageBytes(*r), ClientAccess::Read);
  const int placed = placeTexture(board, *r);
  if (placed == kPlacementFailed) {
    message.writeSlot(kNoSlot);
    answer(call, kResident);
    return 1;
  }
  tablesOf(board).descriptors[descriptorOf(r->slot)].stamp = board.textures.useCounter;
  if (placed != kPlacedTiled) loadLevels(board, *r, image.data(), image.size());
  message.writeSlot(r->slot);
  answer(call, placed == kPlacedTiled ? kResidentTiled : kResident);
  return 1;
}

namespace {

// The caller's texture a message names, once the units are idle; null for
// none.
TextureRecord* messageTexture(CommandCall& call, const Message& message) {
  makeCurrent(call);
  OglBoard& board = call.board;
  if (!board.textures.initialised) return nullptr;
  waitUnitsIdle(board);
  return findRecord(board, callerProcess(), message->handle);
}

}  // namespace

// QLCMD_TEXTURE_READ_BACK: a texture changed in texture memory is read into
// the kernel copy; the copy, when there is one, goes to the message's
// texel block.
ULONG textureReadBackCommand(CommandCall& call) {
  const Message message(call.packet<QlTextureMessagePacket>().message, ClientAccess::Read);
  TextureRecord* r = messageTexture(call, message);
  if (r == nullptr) return 1;
  readIntoKernelCopy(call.board, *r);
  if (r->kernelCopy == nullptr) return 1;
  const std::uint64_t bytes = imageBytes(*r);
  ClientRange out(message->texelBlock, bytes, ClientAccess::Write);
  std::memcpy(out.data(), r->kernelCopy, out.size());
  return 1;
}

// QLCMD_TEXTURE_DELETE.
ULONG textureDeleteCommand(CommandCall& call) {
  const Message message(call.packet<QlTextureMessagePacket>().message, ClientAccess::Read);
  TextureRecord* record = messageTexture(call, message);
  retireRecord(call.board, record, requester(call));
  return 1;
}

// QLCMD_TEXTURE_SLOT_OP: 1 while the slot holds the caller's texture of the
// handle (and the op is done), else 0 and nothing changes.
ULONG textureSlotOpCommand(CommandCall& call) {
  const auto packet = call.packet<QlTextureSlotOpPacket>();
  OglBoard& board = call.board;
  const std::uint32_t caller = callerProcess();
  if (!board.textures.initialised || board.textures.units == 0 || packet.slot < 0 ||
      packet.slot >= static_cast<INT>(kDescriptors * kSubSlots) || packet.processId != caller) {
    answer(call, 0);
    return 1;
  }
  TextureTables& t = tablesOf(board);
  const unsigned d = descriptorOf(packet.slot);
  const unsigned s = subSlotOf(packet.slot);
  TextureRecord* r = t.descriptors[d].records[s];
  if (r == nullptr || r->processId != caller || r->handle != packet.handle || r->retired != 0) {
    answer(call, 0);
    return 1;
  }
  DescriptorStatus& status = t.status[d];
  SubSlotStatus& sub = status.subSlots[s];
  switch (packet.op) {
    case 0:
      markInUse(board, d, s);
      break;
    case 1:
      if ((sub.flags & kStatusInUse) != 0) {
        sub.flags &= ~kStatusInUse;
        if (status.inUse > 0) --status.inUse;
        // The mark is the process's: another of its contexts may have words
        // waiting that sample the texture (the caller sent its own first).
        r->released = 1;
        r->releasedAt = board.textures.submissions;
        r->releasedBy = requester<QlTextureSlotOpPacket>(call);
      }
      break;
    case 2:
      if ((sub.flags & kStatusModified) == 0) {
        sub.flags |= kStatusModified;
        ++status.modified;
      }
      break;
    case 3:
      sub.priority = static_cast<std::uint16_t>(packet.priority);
      sub.flags |= kStatusPriority;
      ++status.prioritized;
      break;
    default:
      break;
  }
  answer(call, 1);
  return 1;
}

// QLCMD_TEXTURE_RELEASE_PROCESS: the caller's textures go, and its driver
// object with them. A packet naming another process does nothing.
ULONG releaseProcessCommand(CommandCall& call) {
  OglBoard& board = call.board;
  const std::uint32_t caller = callerProcess();
  if (!board.textures.initialised || call.packet<QlTextureReleaseProcessPacket>().processId != caller) return 1;
  releaseProcessTextures(board, caller);
  dropOwner(board, caller);
  return 1;
}

// QLCMD_QUERY_TEXTURE_MEMORY: the texture memory in 16 MB units.
ULONG queryTextureMemoryCommand(CommandCall& call) {
  const OglEngine engine(call.board.record->info);
  engine.waitIdle();
  const ULONG memory = engine.read(texreg::kMemory);
  answer(call, ((memory >> 19) & 1) + ((memory >> 20) & 1));
  return 1;
}

// QLCMD_TEXTURE_DUMP_STATE: the descriptor table, the caller's records of
// the occupied sub-slots and the block map, into ranges secured for
// writing; kernel pointers are written as 0. Another process's record (its
// handle and texel-block address) is left out, as an empty sub-slot is.
ULONG textureDumpStateCommand(CommandCall& call) {
  const auto packet = call.packet<QlTextureDumpStatePacket>();
  ClientRange descriptors(packet.descriptors, QL_TEXTURE_DUMP_DESCRIPTOR_WORDS * sizeof(std::uint32_t),
                          ClientAccess::Write);
  ClientRange records(packet.records, QL_TEXTURE_DUMP_RECORD_BYTES, ClientAccess::Write);
  ClientRange blocks(packet.blockMap, QL_TEXTURE_DUMP_BLOCK_WORDS * sizeof(std::uint32_t), ClientAccess::Write);
  OglBoard& board = call.board;
  const std::uint32_t caller = callerProcess();
  std::memset(descriptors.data(), 0, descriptors.size());
  std::memset(blocks.data(), 0, blocks.size());
  if (board.textures.tables == nullptr) return 1;
  const TextureTables& t = tablesOf(board);
  for (unsigned d = 0; d < kDescriptors; ++d) {
    std::uint32_t words[kDumpDescriptorWords] = {};
    dumpDescriptor(t.descriptors[d], words);
    std::memcpy(descriptors.data() + d * sizeof words, words, sizeof words);
    for (unsigned s = 0; s < kSubSlots; ++s) {
      const TextureRecord* r = t.descriptors[d].records[s];
      if (r != nullptr && r->processId == caller) {
        dumpRecord(*r, records.data() + kDumpRecordBytes * (kSubSlots * d + s));
      }
    }
  }
  std::memcpy(blocks.data(), t.blocks.halves, blocks.size());
  return 1;
}

}  // namespace qlkx
