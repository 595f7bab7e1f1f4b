// Writes the seed corpus of the fuzz programs: valid escapes of every
// OPENGL_CMD sub-command of the shared table and of every other escape the
// extension serves, and valid requests of every code of the miniport's
// table, in the input formats of fuzz_input.h.
//
//   fuzz_seeds <corpus directory>    (writes <dir>/escape, <dir>/miniport and
//                                     <dir>/gl, the last from gl_seeds.cpp)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsm/dsm_buffer_region.h"
#include "dsm/dsm_command.h"
#include "dsm/dsm_private_context.h"
#include "dsm/dsm_texture_message.h"
#include "dsm/list_chunk.h"
#include "escape/ogl_cmd.h"
#include "escape/private_escape_codes.h"
#include "fuzz_input.h"
#include "gl/gl.h"
#include "icd/ogl_texture.h"
#include "miniport/requests.h"
#include "settings.h"
#include "win32/gdi32.h"

namespace qlfuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the object's bytes as they lie in memory, padding included, so `T` must be a plain
// record. An array passed by reference keeps its whole size: the four words of kCommands give 16
// bytes. A string or a vector would give its own bookkeeping rather than its contents, which is
// why texts are appended from iterators instead.
template <typename T>
Bytes bytesOf(const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  return Bytes(p, p + sizeof value);
}

// Replaces a file left by an earlier run. The directory must exist already, so the callers create
// it first.
void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One test covers both a failed open and a failed write, since a stream that did not open stays
  // in the failed state. The program ends here with status 1, so a seed that could not be written
  // does not pass for a finished corpus.
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// --- The escape program ----------------------------------------------------

struct EscapeCall {
  CallKind kind;
  // The escape code; 0 in the calls that are no escape (client writes, settings, window and
  // process events). encode writes it for those too, so that each call has the same layout.
  std::uint32_t escape;
  // What the bytes mean depends on `kind`: a packet for an escape, an address and data for a
  // client write, a setting's number and its text, or rectangles for a window region.
  Bytes input;
  std::uint16_t outputSize;
};

struct EscapeSeed {
  // By default the program makes the first context and attaches the window before the calls run,
  // so contextRef(0) is valid from the first call. Seeds that make that context themselves, or
  // need none, set this to 0.
  std::uint8_t setup = kSetupCreateContext | kSetupAttachWindow;
  // Only the leading bytes of the client's arena; the program zeroes the rest. Addresses in
  // packets may therefore point far beyond this vector's end.
  Bytes arena;
  // Played in order. A later call can name a value that an earlier one answered through a word
  // tagged Region::Output, so moving calls can change what such words refer to.
  std::vector<EscapeCall> calls;
};

Bytes encode(const EscapeSeed& seed) {
  // The layout is the setup byte, the arena's length in 16 bits, the arena, then the calls up to
  // the end of the input with no count before them. The length field limits an arena to 65535
  // bytes; the pixel seeds, for example, use 4096 + 640 = 4736.
  Writer w;
  w.put(seed.setup).put(static_cast<std::uint16_t>(seed.arena.size())).raw(seed.arena.data(), seed.arena.size());
  for (const EscapeCall& call : seed.calls) {
    w.put(static_cast<std::uint8_t>(call.kind)).put(call.escape).buffers(call.input, call.outputSize);
  }
  return w.bytes();
}

// The arena with `text` (and its NUL) at `offset`.
void putText(Bytes& arena, std::size_t offset, const std::string& text) {
  // The NUL is the zero that resize appends: "DoTimeout" at offset 0 of an empty arena makes it 10
  // bytes long. Where the arena already reaches past the text nothing is appended, so the byte
  // after the text must be zero beforehand.
  if (arena.size() < offset + text.size() + 1) arena.resize(offset + text.size() + 1);
  std::copy(text.begin(), text.end(), arena.begin() + static_cast<std::ptrdiff_t>(offset));
}

template <typename T>
void putRecord(Bytes& arena, std::size_t offset, const T& record) {
  // The arena grows but never shrinks, and any gap before the record is filled with zeros. Records
  // can therefore be placed in any order, and a later one overwrites whatever it overlaps.
  if (arena.size() < offset + sizeof record) arena.resize(offset + sizeof record);
  // A byte copy, so `offset` needs no alignment for `T`.
  std::memcpy(arena.data() + offset, &record, sizeof record);
}

// A region record at the start of the arena: 64 x 8 pixels at window pixel
// (8, 8), its arrays after it, and a texture record for the texture path.
constexpr INT kRegionWidth = 64;
constexpr INT kRegionHeight = 8;
constexpr std::uint32_t kTextureRecordAt = 0x1000;
constexpr std::uint32_t kRegionArraysAt = 0x2000;
// The room for one buffer's array. The region has 64 * 8 = 512 pixels, which at four bytes each
// take 2048 bytes, so neighbouring arrays do not meet.
constexpr std::uint32_t kRegionArrayBytes = 0x1000;

// Puts the region record at offset 0, where aimAtRegion points the packets. The arrays start at
// 0x2000 (stencil), 0x3000 (back), 0x4000 (front) and 0x5000 (depth). With
// QL_REGION_TEXTURE_MEMORY the back and depth pointers name the texture record instead, while
// stencil and front keep their arrays. The arrays themselves are not stored in the seed, since the
// arena is zero there.
void putRegion(Bytes& arena, DWORD p, DWORD flags) {
  DsmBufferRegion region{};
  region.flags = flags;
  region.size = sizeof region;
  region.pixelsPerWord = p;
  region.stencil = arenaAddress(kRegionArraysAt);
  region.backColour =
      (flags & QL_REGION_TEXTURE_MEMORY) != 0 ? arenaAddress(kTextureRecordAt) : arenaAddress(kRegionArraysAt + kRegionArrayBytes);
  region.frontColour = arenaAddress(kRegionArraysAt + 2 * kRegionArrayBytes);
  region.depth =
      (flags & QL_REGION_TEXTURE_MEMORY) != 0 ? arenaAddress(kTextureRecordAt) : arenaAddress(kRegionArraysAt + 3 * kRegionArrayBytes);
  region.backPosition = 0x123;
  region.frontPosition = 0x124;
  region.depthPosition = 0x235;
  putRecord(arena, 0, region);
  // Written for plain regions too, where no pointer of the region record leads to it. The height
  // of 300 is not a power of two: its log is that of the next one, 2^9 = 512, as for the width.
  OglTextureObject texture{};
  texture.levels[0].width = 512;
  texture.levels[0].height = 300;
  texture.levels[0].widthLog2 = 9;
  texture.levels[0].heightLog2 = 9;
  putRecord(arena, kTextureRecordAt, texture);
}

// Serves the read and the draw packet alike, as both have these fields. The rectangle must match
// the size putRegion's arrays are laid out for, and the arena must hold its record at offset 0.
template <typename Packet>
void aimAtRegion(Packet& packet, DWORD mask) {
  packet.x = 8;
  packet.y = 8;
  packet.width = kRegionWidth;
  packet.height = kRegionHeight;
  packet.mask = mask;
  packet.regionBytes = sizeof(DsmBufferRegion);
  packet.region = arenaAddress(0);
}

// A packet of the sub-command with its header filled in; the kernel context
// is the input's first.
template <DWORD SubCommand>
typename QlOglCmd<SubCommand>::Packet packetOf() {
  // Value-initialised, so any field a caller leaves alone goes out as zero. The header flags come
  // from the shared table, which keeps them in step with commandCall's choice of the call's kind.
  // A caller that means another context overwrites kernelContext afterwards.
  typename QlOglCmd<SubCommand>::Packet packet{};
  packet.header.subCommand = SubCommand;
  packet.header.flags = kQlOglCmdTable[qlOglCmdIndex(SubCommand)].headerFlags;
  packet.header.kernelContext = contextRef(0);
  return packet;
}

template <DWORD SubCommand>
EscapeCall commandCall(const typename QlOglCmd<SubCommand>::Packet& packet) {
  // The table row decides two things: whether the call goes through the window or the desktop, and
  // the output size, which is the smallest the sub-command accepts.
  const QlOglCmdRow& row = kQlOglCmdTable[qlOglCmdIndex(SubCommand)];
  const CallKind kind =
      (row.headerFlags & QLCMD_FLAG_NEED_WINDOW) != 0 ? CallKind::WindowEscape : CallKind::DesktopEscape;
  return {kind, static_cast<std::uint32_t>(OPENGL_CMD), bytesOf(packet),
          static_cast<std::uint16_t>(row.minimumOutput)};
}

// Where a texture's records lie in the arena: its messages, its texture
// object, its level images (before the base context's private record) and
// the read back's destination and the sub-images' source pixels (after the
// context's records).
constexpr std::uint32_t kMessage = 0;
// The create message at 0 has to end before this offset, because putTexture writes both messages
// into the same arena.
constexpr std::uint32_t kReadBackMessage = 64;
constexpr std::uint32_t kTextureObject = 256;
// With the default texture the level images run from 4096 to 8724 (see putTexture); the texture
// object at 256 has to end before them.
constexpr std::uint32_t kLevelImages = 4096;
constexpr std::uint32_t kReadBackImages = 96 * 1024;
constexpr std::uint32_t kSourcePixels = 120 * 1024;
// One handle for the create message, the texture object and the slot operations: they must agree
// for the calls to mean the same texture.
constexpr INT_PTR kTextureHandle = 0x5000;
constexpr std::size_t kPatternBytes = 512;

// Declared ahead because commandSeed uses these before their definitions. The default arguments
// stand here and may not be repeated at the definition of putTexture.
void putTexture(Bytes& arena, std::uint32_t width = 16, std::uint32_t format = 1, DWORD flags = 0x1,
                std::uint32_t levels = 5);
EscapeCall textureCall(DWORD subCommand);
template <DWORD SubCommand>
typename QlOglCmd<SubCommand>::Packet texturePacket();

// One seed per sub-command: its packet as the senders fill it, or zeroed
// beyond the header where no sender's values are needed to reach it;
// texture requests after the creation of their texture.
template <DWORD SubCommand>
EscapeSeed commandSeed() {
  EscapeSeed seed;
  // The packet's type depends on the sub-command, so the choice below has to be made at compile
  // time: each branch names fields that the other packets may lack. A sub-command that matches no
  // branch is sent with its header alone.
  auto packet = packetOf<SubCommand>();
  if constexpr (SubCommand == QLCMD_CREATE_CONTEXT) {
    packet.diPublic = arenaAddress(kBaseDiPublic);
    packet.dsmPrivate = arenaAddress(kBaseDsmPrivate);
    packet.dsmPublic = arenaAddress(kBaseDsmPublic);
    packet.ogl = arenaAddress(kBaseOglContext);
    // Without a context made by the setup, the one this call creates is the input's first.
    // secondContextSeed turns the setup's context on again to make it the second.
    seed.setup = 0;
  } else if constexpr (SubCommand == QLCMD_SET_SCISSOR_ENABLE) {
    packet.enable = 1;
  } else if constexpr (SubCommand == QLCMD_SET_SCISSOR_BOX || SubCommand == QLCMD_ADD_SWAP_HINT_RECT) {
    packet.x = 10;
    packet.y = 20;
    packet.width = 100;
    packet.height = 50;
  } else if constexpr (SubCommand == QLCMD_READ_OCCLUSION_RESULT) {
    packet.registerCount = 2;
  } else if constexpr (SubCommand == QLCMD_READ_BUFFER_REGION || SubCommand == QLCMD_DRAW_BUFFER_REGION) {
    // Bytes 0 on hold the region record; its flags are 0, so the back colours go to an array in
    // the arena rather than to a texture.
    putRegion(seed.arena, 1, 0);
    aimAtRegion(packet, QL_REGION_BACK);
  } else if constexpr (SubCommand == QLCMD_SUBMIT_DMA_BUFFER) {
    // A buffer in client memory (copied): one register write.
    const std::uint32_t words[] = {0x08000000u | 0xE0081Cu, 0};
    putRecord(seed.arena, 0, words);
    packet.bufferStart = arenaAddress(0);
    packet.bufferBytes = sizeof words;
  } else if constexpr (SubCommand == QLCMD_CLEAR) {
    packet.mask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  } else if constexpr (SubCommand == QLCMD_DESCRIBE_LAYER_PLANE) {
    packet.pixelFormat = 1;
    packet.layerPlane = 1;
    packet.byteCount = sizeof(LAYERPLANEDESCRIPTOR);
    packet.descriptor = arenaAddress(0);
  } else if constexpr (SubCommand == QLCMD_SET_LAYER_PALETTE || SubCommand == QLCMD_GET_LAYER_PALETTE) {
    packet.layerPlane = 1;
    packet.count = QL_OVERLAY_PALETTE_ENTRIES_DOUBLE;
    packet.colours = arenaAddress(0);
    seed.arena.resize(QL_OVERLAY_PALETTE_ENTRIES * sizeof(COLORREF));
  } else if constexpr (SubCommand == QLCMD_REALIZE_LAYER_PALETTE) {
    packet.layerPlane = 1;
    packet.realize = TRUE;
    packet.foreground = 1;
  } else if constexpr (SubCommand == QLCMD_SWAP_LAYER_BUFFERS) {
    packet.planes = 1;
  } else if constexpr (SubCommand == QLCMD_ACCUM) {
    packet.operation = GL_ACCUM;
    packet.value = 0.5f;
    packet.width = 32;
    packet.height = 32;
  } else if constexpr (SubCommand == QLCMD_READ_REGISTER) {
    packet.offset = 0xCB0038;
  } else if constexpr (SubCommand == QLCMD_READ_VERTEX_FEEDBACK) {
    packet.buffer = arenaAddress(0);
  } else if constexpr (SubCommand == QLCMD_READ_CONFIG_VALUE) {
    // Three separate places in the arena: the name at 0, the value's buffer at 256 and the result
    // at 1024. The buffer may take up to 768 bytes before it would run into the result.
    putText(seed.arena, 0, "DoTimeout");
    packet.name = arenaAddress(0);
    packet.buffer = arenaAddress(256);
    packet.bufferSize = QL_CONFIG_VALUE_BUFFER;
    packet.result = arenaAddress(1024);
  } else if constexpr (SubCommand == QLCMD_READ_PIXELS || SubCommand == QLCMD_DRAW_PIXELS) {
    packet.store.alignment = 4;
    packet.width = 4;
    packet.height = 4;
    packet.format = GL_RGBA;
    packet.type = GL_UNSIGNED_BYTE;
    packet.pixels = arenaAddress(0);
    // 4 x 4 pixels of four bytes, 64 in all. A row is 16 bytes, already a multiple of the
    // alignment of 4, so there is no padding between rows.
    seed.arena.resize(4 * 4 * 4);
  } else if constexpr (SubCommand == QLCMD_SHARE_LISTS) {
    // The header names context 0 as well, so the source and the destination are the same context
    // here; secondContextSeed shares between two different ones.
    packet.destinationContext = contextRef(0);
  } else if constexpr (std::is_same_v<typename QlOglCmd<SubCommand>::Packet, QlTextureMessagePacket>) {
    // Chosen by packet type rather than by a list of sub-commands, so each command that carries
    // only a texture message comes here. The calls it depends on go first: none before the
    // creation, the creation before making resident, and both before the others.
    putTexture(seed.arena);
    if constexpr (SubCommand != QLCMD_TEXTURE_CREATE) seed.calls.push_back(textureCall(QLCMD_TEXTURE_CREATE));
    if constexpr (SubCommand != QLCMD_TEXTURE_CREATE && SubCommand != QLCMD_TEXTURE_MAKE_RESIDENT) {
      seed.calls.push_back(textureCall(QLCMD_TEXTURE_MAKE_RESIDENT));
    }
    // The read back gets the second message, whose texel block is a separate area, so the texels
    // read do not land on the level images they came from.
    packet.message = arenaAddress(SubCommand == QLCMD_TEXTURE_READ_BACK ? kReadBackMessage : kMessage);
  } else if constexpr (SubCommand == QLCMD_TEXTURE_SLOT_OP || SubCommand == QLCMD_TEXTURE_LOAD_SUBIMAGE ||
                       SubCommand == QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER ||
                       SubCommand == QLCMD_TEXTURE_GENERATE_MIPMAPS || SubCommand == QLCMD_TEXTURE_LOAD_TILE) {
    putTexture(seed.arena);
    seed.calls.push_back(textureCall(QLCMD_TEXTURE_CREATE));
    seed.calls.push_back(textureCall(QLCMD_TEXTURE_MAKE_RESIDENT));
    // Replaces the whole packet. The header is not lost, because texturePacket starts from
    // packetOf as well.
    packet = texturePacket<SubCommand>();
  } else if constexpr (SubCommand == QLCMD_TEXTURE_RELEASE_PROCESS) {
    packet.processId = processRef(0);
  } else if constexpr (SubCommand == QLCMD_TEXTURE_DUMP_STATE) {
    // The client arena is too small for the records: the dump is refused.
    packet.descriptors = arenaAddress(0);
    packet.records = arenaAddress(0);
    packet.blockMap = arenaAddress(0);
  }
  // The command itself is always the last call, after the ones it depends on; tiledTextureSeed
  // relies on that when it takes calls.back().
  seed.calls.push_back(commandCall<SubCommand>(packet));
  return seed;
}

// A texture of its process in the arena: the message of create and make
// resident, a second message for the read back, the texture object with
// its level images (16 x 16 texels of format 1, 5 levels with margins of 4),
// and source pixels for sub-images.
void putTexture(Bytes& arena, std::uint32_t width, std::uint32_t format, DWORD flags, std::uint32_t levels) {
  // Flag bit 0 gives each level a border of 4 texels on every side, which adds 8 to both its width
  // and its height in memory.
  const std::uint32_t margin = (flags & 0x1) != 0 ? 4 : 0;
  // Bytes per texel by format: one for 9 to 11, two for 4 to 8, four for the rest. The offsets of
  // the level images depend on it.
  const std::uint32_t bytes = format >= 9 && format <= 11 ? 1 : format >= 4 && format <= 8 ? 2 : 4;
  DsmTextureMessage message{};
  message.tag = QL_TEXTURE_MESSAGE_TAG;
  message.flags = flags;
  message.processId = processRef(0);
  message.handle = kTextureHandle;
  message.slot = -1;
  message.texelBlock = arenaAddress(kLevelImages);
  message.priority = 0x8000;
  message.levels = static_cast<WORD>(levels);
  message.dimension = 2;
  message.width = static_cast<WORD>(width);
  // Textures are square here: there is no separate height parameter.
  message.height = static_cast<WORD>(width);
  message.hwFormat = static_cast<WORD>(format);
  putRecord(arena, kMessage, message);
  // The same message again, with only its texel block moved to the read back's destination.
  message.texelBlock = arenaAddress(kReadBackImages);
  putRecord(arena, kReadBackMessage, message);
  OglTextureObject object{};
  object.deviceHandle = kTextureHandle;
  object.levelCount = static_cast<GLushort>(levels);
  std::uint32_t offset = kLevelImages;
  // Each level is half the one before, rounded up: 16, 8, 4, 2, 1. With margins the sides are 24,
  // 16, 12, 10 and 9 texels, which at four bytes make 2304 + 1024 + 576 + 400 + 324 = 4628 bytes.
  // The images thus end at 4096 + 4628 = 8724. `levels` must not exceed the object's array.
  for (std::uint32_t k = 0, size = width; k < levels; ++k, size = (size + 1) / 2) {
    object.levels[k].image = reinterpret_cast<void*>(arenaAddress(offset));
    object.levels[k].texelFormat = format;
    object.levels[k].width = static_cast<GLushort>(size);
    object.levels[k].height = static_cast<GLushort>(size);
    offset += (size + 2 * margin) * (size + 2 * margin) * bytes;
  }
  putRecord(arena, kTextureObject, object);
  // The first texels of a pattern (the rest of the arena is zero); the
  // input stays short of the fuzzer's longest.
  const std::size_t end = std::min<std::size_t>(offset, kLevelImages + kPatternBytes);
  // For the default texture `end` is the smaller of 8724 and 4096 + 512, that is 4608. Images
  // shorter than 512 bytes would end the pattern sooner.
  if (arena.size() < end) arena.resize(end);
  // The value is the low byte of i * 13, so it starts at 0, 13, 26 and repeats only after 256
  // bytes, 13 being odd. Texels that land in the wrong place therefore differ from their
  // neighbours.
  for (std::size_t i = kLevelImages; i < end; ++i) arena[i] = static_cast<std::uint8_t>(i * 13);
}

EscapeCall textureCall(DWORD subCommand) {
  // The sub-command is a run-time value here, so packetOf cannot be used; the header is filled in
  // by hand and its flags stay 0. The output has room for one QlWordOutput.
  QlTextureMessagePacket packet{};
  packet.header.subCommand = subCommand;
  packet.header.kernelContext = contextRef(0);
  packet.message = arenaAddress(subCommand == QLCMD_TEXTURE_READ_BACK ? kReadBackMessage : kMessage);
  return {CallKind::DesktopEscape, static_cast<std::uint32_t>(OPENGL_CMD), bytesOf(packet),
          sizeof(QlWordOutput)};
}

// The packets that name the texture of putTexture (its slot is 0: the first
// texture of an empty manager).
template <DWORD SubCommand>
typename QlOglCmd<SubCommand>::Packet texturePacket() {
  // Starts from a packet with its header done, then adds what names the texture. The arena must
  // have been filled by putTexture, and the texture created and made resident by earlier calls.
  auto packet = packetOf<SubCommand>();
  if constexpr (SubCommand == QLCMD_TEXTURE_SLOT_OP) {
    packet.op = 0;
    packet.slot = 0;
    packet.processId = processRef(0);
    packet.handle = kTextureHandle;
    packet.priority = 0x4000;
  } else if constexpr (SubCommand == QLCMD_TEXTURE_LOAD_SUBIMAGE) {
    packet.texture = arenaAddress(kTextureObject);
    // Level 1 is 8 x 8 texels, so the 4 x 3 rectangle at (2, 1) covers columns 2 to 5 and rows 1
    // to 3 and lies wholly inside. A smaller level or a larger rectangle would turn the seed into
    // one for the refusal path.
    packet.level = 1;
    packet.xOffset = 2;
    packet.yOffset = 1;
    packet.width = 4;
    packet.height = 3;
    packet.source = arenaAddress(kSourcePixels);
    packet.sourceLayout = 1;
    packet.rowPadding = 1;
  } else if constexpr (SubCommand == QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER) {
    packet.texture = arenaAddress(kTextureObject);
    // Eight columns from 4 on end at column 11, inside the 16 texels of the default texture.
    packet.xOffset = 4;
    packet.windowX = 10;
    packet.windowY = 20;
    packet.width = 8;
    packet.height = 8;
  } else if constexpr (SubCommand == QLCMD_TEXTURE_GENERATE_MIPMAPS) {
    packet.texture = arenaAddress(kTextureObject);
  } else if constexpr (SubCommand == QLCMD_TEXTURE_LOAD_TILE) {
    packet.texture = arenaAddress(kTextureObject);
    // As wide as the 256-texel texture of tiledTextureSeed, which also sends this packet a second
    // time with another x and y.
    packet.size = 256;
  }
  return packet;
}

// Two register writes in the command-word format.
constexpr std::uint32_t kCommands[] = {dsmCommandHeader(1, 0xE0081C), 0, dsmCommandHeader(1, 0xA00818), 0};

// The client's write of `data` at the address `where` names.
template <typename Data>
EscapeCall clientWriteCall(std::uint64_t where, const Data& data) {
  // The input is the 8-byte destination followed directly by the data: for kCommands 8 + 16 = 24
  // bytes. The destination may be a tagged word, which becomes a real address only when the input
  // runs.
  Bytes input = bytesOf(where);
  const Bytes bytes = bytesOf(data);
  input.insert(input.end(), bytes.begin(), bytes.end());
  return {CallKind::ClientWrite, 0, input, 0};
}

// The context's DMA buffers handed out, filled by the client and submitted
// in turn.
EscapeSeed submitMappedBufferSeed() {
  EscapeSeed seed;
  // Offsets in Region::Output count from the start of the log of all outputs so far. This call
  // must stay the first one with an output, or `first` and `second` would no longer lie at their
  // offsets. Later outputs are appended and do not disturb them.
  seed.calls.push_back(commandCall<QLCMD_GET_DMA_BUFFERS>(packetOf<QLCMD_GET_DMA_BUFFERS>()));
  for (std::uint32_t buffer : {offsetof(QlDmaBuffersOutput, first), offsetof(QlDmaBuffersOutput, second)}) {
    // The buffer has to be filled before it is submitted. The write and the submit name it by the
    // same tagged word, so both reach the address the kernel answered.
    seed.calls.push_back(clientWriteCall(tagged(Region::Output, buffer), kCommands));
    auto submit = packetOf<QLCMD_SUBMIT_DMA_BUFFER>();
    submit.bufferStart = tagged(Region::Output, buffer);
    submit.bufferBytes = sizeof kCommands;
    seed.calls.push_back(commandCall<QLCMD_SUBMIT_DMA_BUFFER>(submit));
  }
  return seed;
}

// A chain of two compiled chunks executed twice (through the bounce blocks,
// then from the kernel's copies) after the pending buffer, then freed. In a
// loop the second leads back to the first: every walk meets the chain limit.
EscapeSeed listChunksSeed(bool loop = false) {
  EscapeSeed seed;
  constexpr std::uint32_t kSecond = 0x1000;
  for (std::uint32_t at : {0u, kSecond}) {
    // The first chunk leads to the second; the second ends the chain with 0 or, in a loop, names
    // the first again. The value is stored as a 64-bit word because tagged words are resolved 8
    // bytes at a time.
    const std::uint64_t next = at == 0 ? arenaAddress(kSecond) : loop ? arenaAddress(0) : 0;
    putRecord(seed.arena, at + offsetof(ListChunk, next), next);
    // Counted in words, not bytes: 4 for kCommands. The words themselves follow the chunk's
    // header.
    putRecord(seed.arena, at + offsetof(ListChunk, wordCount), static_cast<DWORD>(std::size(kCommands)));
    putRecord(seed.arena, at + QL_LIST_CHUNK_HEADER_BYTES, kCommands);
  }
  seed.calls.push_back(commandCall<QLCMD_GET_DMA_BUFFERS>(packetOf<QLCMD_GET_DMA_BUFFERS>()));
  // One packet serves both runs; only the pending buffer changes, from the first DMA buffer to the
  // second. The chain's head stays the same, which lets the second run find the copies made by the
  // first.
  auto execute = packetOf<QLCMD_EXECUTE_LIST_CHUNKS>();
  execute.bufferStart = tagged(Region::Output, offsetof(QlDmaBuffersOutput, first));
  execute.firstChunk = arenaAddress(0);
  seed.calls.push_back(commandCall<QLCMD_EXECUTE_LIST_CHUNKS>(execute));
  execute.bufferStart = tagged(Region::Output, offsetof(QlDmaBuffersOutput, second));
  seed.calls.push_back(commandCall<QLCMD_EXECUTE_LIST_CHUNKS>(execute));
  auto release = packetOf<QLCMD_FREE_LIST_CHUNKS>();
  // The request names only the head of the chain. In the loop variant this walk, too, comes back
  // to where it began.
  release.firstChunk = arenaAddress(0);
  seed.calls.push_back(commandCall<QLCMD_FREE_LIST_CHUNKS>(release));
  return seed;
}

// A window drawn into: a visible region of ten rectangles (clipped through
// the mask plane), a scissor box, validation, a swap hint and swaps.
EscapeSeed windowSeed() {
  EscapeSeed seed;
  Bytes region;
  // Ten columns 10 pixels wide with gaps of 10 between them: the first spans x 100 to 110, the
  // last 280 to 290, all from y 100 to 200. Each rectangle is four 16-bit numbers, so the call's
  // input is 80 bytes.
  for (std::int16_t i = 0; i < 10; ++i) {
    const std::int16_t rect[] = {static_cast<std::int16_t>(100 + 20 * i), 100, static_cast<std::int16_t>(110 + 20 * i),
                                 200};
    const Bytes bytes = bytesOf(rect);
    region.insert(region.end(), bytes.begin(), bytes.end());
  }
  // The region comes before the scissor box and the validation, so that these already work on the
  // clipped window.
  seed.calls.push_back({CallKind::WindowRegion, 0, region, 0});
  auto box = packetOf<QLCMD_SET_SCISSOR_BOX>();
  box.width = 64;
  box.height = 32;
  seed.calls.push_back(commandCall<QLCMD_SET_SCISSOR_BOX>(box));
  auto enable = packetOf<QLCMD_SET_SCISSOR_ENABLE>();
  enable.enable = 1;
  seed.calls.push_back(commandCall<QLCMD_SET_SCISSOR_ENABLE>(enable));
  seed.calls.push_back(commandCall<QLCMD_VALIDATE_CONTEXT>(packetOf<QLCMD_VALIDATE_CONTEXT>()));
  auto hint = packetOf<QLCMD_ADD_SWAP_HINT_RECT>();
  hint.width = 50;
  hint.height = 50;
  seed.calls.push_back(commandCall<QLCMD_ADD_SWAP_HINT_RECT>(hint));
  auto swap = packetOf<QLCMD_SWAP_LAYER_BUFFERS>();
  swap.planes = 1;
  seed.calls.push_back(commandCall<QLCMD_SWAP_LAYER_BUFFERS>(swap));
  seed.calls.push_back(commandCall<QLCMD_QUERY_BACK_BUFFER_VALID>(packetOf<QLCMD_QUERY_BACK_BUFFER_VALID>()));
  seed.calls.push_back({CallKind::SwapBuffers, 0, {}, 0});
  return seed;
}

// A setting's value as a call of the escape program.
EscapeCall settingCall(qlkx::Setting setting, const std::string& text) {
  // One byte for the setting, then the value without a NUL, its end being the end of the input.
  // The value need not be text: colourSettingsSeed passes four raw bytes.
  Bytes input{static_cast<std::uint8_t>(setting)};
  input.insert(input.end(), text.begin(), text.end());
  return {CallKind::Setting, 0, input, 0};
}

// With the other windows holding every identifier slot and buffer swaps by
// exchange, the new window takes a fixed identifier and swaps to its
// partner; without tearing, and with clipping off.
EscapeSeed exchangeSeed() {
  EscapeSeed seed;
  // Added to the default setup, so the first context and its window still exist when the new
  // window appears.
  seed.setup |= kSetupCrowd;
  seed.calls.push_back(settingCall(qlkx::Setting::FastBufferSwaps, "TRUE"));
  seed.calls.push_back(settingCall(qlkx::Setting::NoTearing, "TRUE"));
  seed.calls.push_back(settingCall(qlkx::Setting::NoOglClip, "TRUE"));
  // One byte of value 0, not an empty input: the braces make a list with a single element.
  // newWindowSeed passes 1 to get a window of another pixel format. The settings come first so
  // that they are in force when this window is made and attached.
  seed.calls.push_back({CallKind::NewWindow, 0, Bytes{0}, 0});
  // The setup attached the context to the earlier window, so it has to be attached again before
  // the swaps.
  seed.calls.push_back(commandCall<QLCMD_ATTACH_WINDOW>(packetOf<QLCMD_ATTACH_WINDOW>()));
  auto swap = packetOf<QLCMD_SWAP_LAYER_BUFFERS>();
  swap.planes = 1;
  seed.calls.push_back(commandCall<QLCMD_SWAP_LAYER_BUFFERS>(swap));
  seed.calls.push_back({CallKind::SwapBuffers, 0, {}, 0});
  return seed;
}

// Another process names the first one's context and buffer; then the first
// ends while its window is clipped away and its drawing masked.
EscapeSeed processesSeed() {
  EscapeSeed seed;
  seed.calls.push_back(commandCall<QLCMD_GET_DMA_BUFFERS>(packetOf<QLCMD_GET_DMA_BUFFERS>()));
  // From here the other process calls, while the packet below still names the first process's
  // context and the buffer address handed to the first.
  seed.calls.push_back({CallKind::OtherProcess, 0, {}, 0});
  auto submit = packetOf<QLCMD_SUBMIT_DMA_BUFFER>();
  submit.bufferStart = tagged(Region::Output, offsetof(QlDmaBuffersOutput, first));
  submit.bufferBytes = sizeof kCommands;
  seed.calls.push_back(commandCall<QLCMD_SUBMIT_DMA_BUFFER>(submit));
  // This answer is appended to the log behind the first one, so the offset of `first` still means
  // the first process's buffer further down.
  seed.calls.push_back(commandCall<QLCMD_GET_DMA_BUFFERS>(packetOf<QLCMD_GET_DMA_BUFFERS>()));
  seed.calls.push_back({CallKind::OtherProcess, 0, {}, 0});
  auto box = packetOf<QLCMD_SET_SCISSOR_BOX>();
  // The box spans x -5000 to -4990, outside the window, so once the scissor test is enabled
  // nothing of the window is left to draw in.
  box.x = -5000;
  box.width = 10;
  box.height = 10;
  seed.calls.push_back(commandCall<QLCMD_SET_SCISSOR_BOX>(box));
  auto enable = packetOf<QLCMD_SET_SCISSOR_ENABLE>();
  enable.enable = 1;
  seed.calls.push_back(commandCall<QLCMD_SET_SCISSOR_ENABLE>(enable));
  // The owner writes its commands, then sends the very packet that the other process sent before:
  // the same words, but now from the process the buffer was handed to.
  seed.calls.push_back(clientWriteCall(tagged(Region::Output, offsetof(QlDmaBuffersOutput, first)), kCommands));
  seed.calls.push_back(commandCall<QLCMD_SUBMIT_DMA_BUFFER>(submit));
  seed.calls.push_back({CallKind::EndProcess, 0, {}, 0});
  // Runs in a new process with the same id as the one that ended, and names a context that
  // belonged to the old one.
  seed.calls.push_back(commandCall<QLCMD_VALIDATE_CONTEXT>(packetOf<QLCMD_VALIDATE_CONTEXT>()));
  return seed;
}

// The window moved, then replaced by one of another pixel format, which the
// context is attached to and drawn into.
EscapeSeed newWindowSeed() {
  EscapeSeed seed;
  // Four 16-bit values, 8 bytes of input, the first of them negative.
  const std::int16_t place[] = {-20, 700, 400, 300};
  seed.calls.push_back({CallKind::MoveWindow, 0, bytesOf(place), 0});
  seed.calls.push_back(commandCall<QLCMD_VALIDATE_CONTEXT>(packetOf<QLCMD_VALIDATE_CONTEXT>()));
  seed.calls.push_back({CallKind::NewWindow, 0, Bytes{1}, 0});
  seed.calls.push_back(commandCall<QLCMD_ATTACH_WINDOW>(packetOf<QLCMD_ATTACH_WINDOW>()));
  seed.calls.push_back({CallKind::SwapBuffers, 0, {}, 0});
  return seed;
}

// A second context made, used, given the first's lists and deleted.
EscapeSeed secondContextSeed() {
  // Reuses the create call. With the setup's own context made first, the one this call creates
  // becomes contextRef(1), which the packets below name.
  EscapeSeed seed = commandSeed<QLCMD_CREATE_CONTEXT>();
  seed.setup = kSetupCreateContext;
  auto validate = packetOf<QLCMD_VALIDATE_CONTEXT>();
  validate.header.kernelContext = contextRef(1);
  seed.calls.push_back(commandCall<QLCMD_VALIDATE_CONTEXT>(validate));
  auto share = packetOf<QLCMD_SHARE_LISTS>();
  // The header still names context 0, so the lists go from the first context to the second.
  share.destinationContext = contextRef(1);
  seed.calls.push_back(commandCall<QLCMD_SHARE_LISTS>(share));
  auto remove = packetOf<QLCMD_DELETE_CONTEXT>();
  // The context to delete is named in the header, not in a field of the packet, so it must be
  // changed from packetOf's default.
  remove.header.kernelContext = contextRef(1);
  seed.calls.push_back(commandCall<QLCMD_DELETE_CONTEXT>(remove));
  return seed;
}

// A texture through its life: created, resident, marked, loaded by a
// sub-image, its mipmaps drawn, a window rectangle copied in, read back,
// prioritised and unmarked, the memory queried, then deleted and the
// process's textures released.
EscapeSeed textureLifeSeed() {
  EscapeSeed seed;
  putTexture(seed.arena);
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_CREATE));
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_MAKE_RESIDENT));
  // One packet for the four slot operations of this seed: only `op` changes, while slot, process
  // and handle go on naming the same texture.
  auto op = texturePacket<QLCMD_TEXTURE_SLOT_OP>();
  for (DWORD code : {0u, 2u}) {
    op.op = code;
    seed.calls.push_back(commandCall<QLCMD_TEXTURE_SLOT_OP>(op));
  }
  seed.calls.push_back(commandCall<QLCMD_TEXTURE_LOAD_SUBIMAGE>(texturePacket<QLCMD_TEXTURE_LOAD_SUBIMAGE>()));
  seed.calls.push_back(commandCall<QLCMD_TEXTURE_GENERATE_MIPMAPS>(texturePacket<QLCMD_TEXTURE_GENERATE_MIPMAPS>()));
  seed.calls.push_back(
      commandCall<QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER>(texturePacket<QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER>()));
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_READ_BACK));
  for (DWORD code : {3u, 1u}) {
    op.op = code;
    seed.calls.push_back(commandCall<QLCMD_TEXTURE_SLOT_OP>(op));
  }
  seed.calls.push_back(commandCall<QLCMD_QUERY_TEXTURE_MEMORY>(packetOf<QLCMD_QUERY_TEXTURE_MEMORY>()));
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_DELETE));
  auto release = packetOf<QLCMD_TEXTURE_RELEASE_PROCESS>();
  // Sent after the delete of the only texture this seed creates, so the release is tried on a
  // process that has already given its texture back.
  release.processId = processRef(0);
  seed.calls.push_back(commandCall<QLCMD_TEXTURE_RELEASE_PROCESS>(release));
  return seed;
}

// With FORCE_TEX_CHUNK (read when a context is made) a texture of 256 x 256
// texels is placed as a tile and loaded tile by tile: one-byte texels
// without margins, so that its level fills the arena before the private
// record.
EscapeSeed tiledTextureSeed() {
  EscapeSeed seed;
  // Has to come before the create call below: the context made by the setup predates the setting,
  // and the setting is read only when a context is made.
  seed.calls.push_back(settingCall(qlkx::Setting::ForceTexChunk, "TRUE"));
  EscapeSeed second = commandSeed<QLCMD_CREATE_CONTEXT>();
  // Only the call itself is taken over. The rest of that seed, its setup of 0 included, is
  // dropped, so this context is made beside the setup's.
  seed.calls.push_back(second.calls.back());
  // Format 9 takes one byte per texel, flags 0 leave out the margins, and there is one level: 256
  // * 256 = 65536 bytes from 4096 to 69632. That is more than the 16-bit arena length could hold,
  // but putTexture stores only the first 512 bytes of it.
  putTexture(seed.arena, 256, 9, 0, 1);
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_CREATE));
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_MAKE_RESIDENT));
  auto tile = texturePacket<QLCMD_TEXTURE_LOAD_TILE>();
  seed.calls.push_back(commandCall<QLCMD_TEXTURE_LOAD_TILE>(tile));
  tile.x = 128;
  tile.y = 200;
  seed.calls.push_back(commandCall<QLCMD_TEXTURE_LOAD_TILE>(tile));
  return seed;
}

// Two processes with textures of one handle: the other's slot ops on the
// first's slot answer 0, its release leaves the first's alone; the first
// ends without releasing.
EscapeSeed textureProcessesSeed() {
  EscapeSeed seed;
  putTexture(seed.arena);
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_CREATE));
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_MAKE_RESIDENT));
  seed.calls.push_back({CallKind::OtherProcess, 0, {}, 0});
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_CREATE));
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_MAKE_RESIDENT));
  auto op = texturePacket<QLCMD_TEXTURE_SLOT_OP>();
  // Sent by the other process while the packet names the first one's id; the next call repeats it
  // with the caller's own id. Both name slot 0, which the first process's texture took.
  seed.calls.push_back(commandCall<QLCMD_TEXTURE_SLOT_OP>(op));
  op.processId = processRef(1);
  seed.calls.push_back(commandCall<QLCMD_TEXTURE_SLOT_OP>(op));
  auto release = packetOf<QLCMD_TEXTURE_RELEASE_PROCESS>();
  // The id is the first process's, the caller is the second.
  release.processId = processRef(0);
  seed.calls.push_back(commandCall<QLCMD_TEXTURE_RELEASE_PROCESS>(release));
  seed.calls.push_back({CallKind::OtherProcess, 0, {}, 0});
  seed.calls.push_back({CallKind::EndProcess, 0, {}, 0});
  // The process that created the texture has ended; this call comes from its successor with the
  // same id and the same message.
  seed.calls.push_back(textureCall(QLCMD_TEXTURE_MAKE_RESIDENT));
  return seed;
}

// The private record's register values of an RGB 8-8-8 double-buffered
// context drawing with rows upwards, as the device module keeps them, and
// the texture capability.
void putPixelState(EscapeSeed& seed, bool textureMemory) {
  // Turns a field's offset in the private record into an arena address. The values go in by client
  // writes instead of through the seed's arena, which keeps the arena short and applies them after
  // the setup has run.
  auto at = [](std::size_t field) { return arenaAddress(static_cast<std::uint32_t>(kBaseDsmPrivate + field)); };
  seed.calls.push_back(clientWriteCall(at(offsetof(DsmPrivateContext, writeControlValue)), DWORD{0xD1}));
  // Two words written in one call, so the second lands in the field right after writeModeValue.
  // The three masks below likewise start at colorMaskValue and run on. Both depend on the order of
  // the fields in DsmPrivateContext.
  const DWORD configs[] = {0x78000, 0x78000};
  seed.calls.push_back(clientWriteCall(at(offsetof(DsmPrivateContext, writeModeValue)), configs));
  const DWORD masks[] = {0xFFFFFF, 0, 0xFFFFFFFF};
  seed.calls.push_back(clientWriteCall(at(offsetof(DsmPrivateContext, colorMaskValue)), masks));
  if (textureMemory) seed.calls.push_back(clientWriteCall(at(offsetof(DsmPrivateContext, hardwareCaps)), DWORD{0x80}));
}

// A clear of every buffer in part of the window.
EscapeSeed clearSeed() {
  EscapeSeed seed;
  // Has to precede the clear, which draws with the register values kept in the private record.
  putPixelState(seed, false);
  auto clear = packetOf<QLCMD_CLEAR>();
  clear.mask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  clear.x = 10;
  clear.y = 20;
  clear.width = 30;
  clear.height = 40;
  seed.calls.push_back(commandCall<QLCMD_CLEAR>(clear));
  return seed;
}

// One accumulation operation after a load (the clear alone).
EscapeSeed accumSeed(DWORD operation) {
  EscapeSeed seed;
  putPixelState(seed, false);
  auto accum = packetOf<QLCMD_ACCUM>();
  accum.value = 0.5f;
  accum.x = 4;
  accum.y = 4;
  accum.width = 24;
  accum.height = 16;
  // Operation 0 is the clear alone and needs no earlier content. The others first load the
  // accumulation buffer from the same rectangle, so that they have something to work on.
  if (operation != 0) {
    accum.operation = GL_LOAD;
    seed.calls.push_back(commandCall<QLCMD_ACCUM>(accum));
  }
  accum.operation = operation;
  const float colour[] = {0.25f, 0.5f, 1.0f, 0.0f};
  // Set only after the load was queued, so the load goes out with a zero colour and the operation
  // under test with this one.
  std::copy(std::begin(colour), std::end(colour), accum.color);
  seed.calls.push_back(commandCall<QLCMD_ACCUM>(accum));
  return seed;
}

// A region saved and written back, for the buffers of the mask.
EscapeSeed regionSeed(DWORD mask, DWORD p, bool textureMemory) {
  EscapeSeed seed;
  // `textureMemory` has to reach both places: the region's flag here and the capability word
  // written by putPixelState. Setting one without the other would describe a state in which the
  // region and the context disagree.
  putRegion(seed.arena, p, textureMemory ? QL_REGION_TEXTURE_MEMORY : 0);
  putPixelState(seed, textureMemory);
  auto save = packetOf<QLCMD_READ_BUFFER_REGION>();
  aimAtRegion(save, mask);
  seed.calls.push_back(commandCall<QLCMD_READ_BUFFER_REGION>(save));
  auto draw = packetOf<QLCMD_DRAW_BUFFER_REGION>();
  // The same rectangle and mask as the save, so the draw puts back exactly what the save stored in
  // the region's arrays or texture.
  aimAtRegion(draw, mask);
  seed.calls.push_back(commandCall<QLCMD_DRAW_BUFFER_REGION>(draw));
  return seed;
}

// Soft-image double-buffered overlays: a window's palette realized, the
// overlay swapped, the table let go.
EscapeSeed overlaySeed() {
  EscapeSeed seed;
  // Both settings come before the new window, so that the window and the attach below are made
  // with them.
  seed.calls.push_back(settingCall(qlkx::Setting::SoftImageOverlay, "TRUE"));
  seed.calls.push_back(settingCall(qlkx::Setting::DoubleBufferOverlay, "TRUE"));
  seed.calls.push_back({CallKind::NewWindow, 0, Bytes{0}, 0});
  seed.calls.push_back(commandCall<QLCMD_ATTACH_WINDOW>(packetOf<QLCMD_ATTACH_WINDOW>()));
  // The arena is empty at this point, so the fill value reaches every entry of the palette.
  seed.arena.resize(QL_OVERLAY_PALETTE_ENTRIES_DOUBLE * sizeof(COLORREF), 0x5A);
  auto palette = packetOf<QLCMD_SET_LAYER_PALETTE>();
  palette.layerPlane = 1;
  palette.count = QL_OVERLAY_PALETTE_ENTRIES_DOUBLE;
  palette.colours = arenaAddress(0);
  seed.calls.push_back(commandCall<QLCMD_SET_LAYER_PALETTE>(palette));
  auto realize = packetOf<QLCMD_REALIZE_LAYER_PALETTE>();
  realize.layerPlane = 1;
  realize.realize = TRUE;
  seed.calls.push_back(commandCall<QLCMD_REALIZE_LAYER_PALETTE>(realize));
  auto swap = packetOf<QLCMD_SWAP_LAYER_BUFFERS>();
  swap.planes = 3;
  seed.calls.push_back(commandCall<QLCMD_SWAP_LAYER_BUFFERS>(swap));
  // The same packet with `realize` turned off lets go of the table that the earlier call took.
  realize.realize = FALSE;
  seed.calls.push_back(commandCall<QLCMD_REALIZE_LAYER_PALETTE>(realize));
  return seed;
}

// The colour settings reloaded with gamma and the GDI table, and stereo
// with genlock.
EscapeSeed colourSettingsSeed() {
  EscapeSeed seed;
  seed.setup = 0;
  const DWORD gamma = 200;
  // The setting takes a number, not a text: the four bytes of the DWORD, C8 00 00 00 for 200. The
  // explicit length of 4 is needed, as a string built from the pointer alone would stop at the
  // first zero byte.
  seed.calls.push_back(settingCall(qlkx::Setting::GammaRed, std::string(reinterpret_cast<const char*>(&gamma), 4)));
  seed.calls.push_back(settingCall(qlkx::Setting::GammaAffectGdi, "TRUE"));
  // The settings above take effect on the colours through this reload, so they must be stored
  // first.
  seed.calls.push_back(commandCall<QLCMD_RELOAD_COLOR_SETTINGS>(packetOf<QLCMD_RELOAD_COLOR_SETTINGS>()));
  seed.calls.push_back(settingCall(qlkx::Setting::StereoSyncEnabled, "TRUE"));
  seed.calls.push_back(settingCall(qlkx::Setting::ActivateGenlock, "TRUE"));
  seed.calls.push_back(commandCall<QLCMD_SETUP_STEREO>(packetOf<QLCMD_SETUP_STEREO>()));
  return seed;
}

// The hardware accumulation armed again by a reload of the colour settings
// with its automatic return on: its tiles hold texture memory for no
// process once the input's processes have ended.
EscapeSeed accumulationTilesSeed() {
  EscapeSeed seed;
  seed.setup = 0;
  seed.calls.push_back(settingCall(qlkx::Setting::AccumAutoReturn, "TRUE"));
  seed.calls.push_back(commandCall<QLCMD_RELOAD_COLOR_SETTINGS>(packetOf<QLCMD_RELOAD_COLOR_SETTINGS>()));
  return seed;
}

// Pixel transfers: the image at the arena's start, the ten maps after it
// (16 entries each, the first two of indices, the others of fractions), the
// engine's read and write configurations set by register writes first.
constexpr std::uint32_t kPixelMapsAt = 0x1000;
constexpr INT kPixelMapEntries = 16;

EscapeCall registerWriteCall(std::uint32_t reg, std::uint32_t value) {
  // The input is two words, the register and then its value, and no output is asked for.
  const std::uint32_t write[] = {reg, value};
  return {CallKind::DesktopEscape, static_cast<std::uint32_t>(QLESC_WRITE_REGISTER), bytesOf(write), 0};
}

EscapeSeed pixelSeed(std::uint32_t readConfig, std::uint32_t drawConfig) {
  EscapeSeed seed;
  putPixelState(seed, false);
  // The maps take ten times 16 entries of 4 bytes, 640 in all, so the arena ends at 4096 + 640 =
  // 4736.
  seed.arena.resize(kPixelMapsAt + QL_PIXEL_MAPS * kPixelMapEntries * 4);
  // Fills the image's area with the low byte of i * 29 + 3, that is 3, 32, 61 and so on, so that
  // neighbouring pixels differ.
  for (std::size_t i = 0; i < kPixelMapsAt; ++i) seed.arena[i] = static_cast<std::uint8_t>(i * 29 + 3);
  for (int m = 0; m < QL_PIXEL_MAPS; ++m) {
    for (INT k = 0; k < kPixelMapEntries; ++k) {
      // The maps lie one after the other: entry 2 of map 3 is at 0x1000 + (3 * 16 + 2) * 4 =
      // 0x10C8. putPixelTransfer computes its pointers by the same rule, so the two must change
      // together.
      const std::uint32_t at = kPixelMapsAt + static_cast<std::uint32_t>((m * kPixelMapEntries + k) * 4);
      if (m < 2) {
        // Steps of 17 spread 16 entries over the range of a byte, from 0 to 15 * 17 = 255. The
        // fraction maps do the same from 0 to 1 by dividing by 15.
        putRecord(seed.arena, at, static_cast<std::int32_t>(k * 17));
      } else {
        putRecord(seed.arena, at, static_cast<float>(k) / (kPixelMapEntries - 1));
      }
    }
  }
  seed.calls.push_back(registerWriteCall(0xA00858, 0xD1));
  // A read seed varies this configuration and a draw seed the next one; each passes a fixed
  // 0x78000 for the other. The writes are queued here so that they run before the transfer the
  // caller appends.
  seed.calls.push_back(registerWriteCall(0xA0080C, readConfig));
  seed.calls.push_back(registerWriteCall(0xA00808, drawConfig));
  seed.calls.push_back(registerWriteCall(0xA0084C, 0xFFFFFFFF));
  seed.calls.push_back(registerWriteCall(0xA0082C, 0xF0000000));
  return seed;
}

// Fills the transfer state shared by the read and the draw packet. The maps are always attached,
// but without `transfer` no operation bit is set, so they are present and not asked for. The arena
// must come from pixelSeed, which stores the maps at these addresses.
template <typename Packet>
void putPixelTransfer(Packet& packet, bool transfer) {
  packet.store.alignment = 4;
  for (int m = 0; m < QL_PIXEL_MAPS; ++m) {
    packet.maps.maps[m].size = kPixelMapEntries;
    packet.maps.maps[m].values =
        reinterpret_cast<void*>(arenaAddress(kPixelMapsAt + static_cast<std::uint32_t>(m * kPixelMapEntries * 4)));
  }
  // The scales are the even entries and the biases the odd ones, so this sets each scale to 1 and
  // leaves each bias at 0, which changes no value. It must precede the red scale of 0.5 below, or
  // it would overwrite it.
  for (int c = 0; c < QL_SCALE_BIAS_COUNT; c += 2) packet.transfer.transferScaleBias[c] = 1.0f;
  if (!transfer) return;
  packet.transfer.transferOps = QL_TRANSFER_MAP_COLOR | QL_TRANSFER_MAP_STENCIL | QL_TRANSFER_RED_SCALE |
                                QL_TRANSFER_INDEX_SHIFT;
  packet.transfer.mapColor = 1;
  packet.transfer.mapStencil = 1;
  packet.transfer.indexShift = -1;
  packet.transfer.transferScaleBias[QL_RED_SCALE] = 0.5f;
}

struct PixelRead {
  DWORD layout;
  // The value for the read configuration register. It belongs to the layout beside it, so the two
  // are changed as a pair.
  std::uint32_t config;
  GLenum format;
  GLenum type;
};

EscapeSeed readPixelsSeed(const PixelRead& r, bool transfer, BYTE lsbFirst) {
  EscapeSeed seed = pixelSeed(r.config, 0x78000);
  auto packet = packetOf<QLCMD_READ_PIXELS>();
  putPixelTransfer(packet, transfer);
  packet.store.lsbFirst = lsbFirst;
  packet.store.swapBytes = 1;
  packet.sourceLayout = r.layout;
  packet.x = 4;
  packet.y = 4;
  // Nine pixels make rows that often need padding to the alignment of 4: RGB shorts take 54 bytes
  // and are padded to 56, and a bitmap row of 9 bits fills 2 bytes and is padded to 4.
  packet.width = 9;
  packet.height = 3;
  packet.format = r.format;
  packet.type = r.type;
  // The result overwrites the pattern at the arena's start. The largest image of the table, four
  // floats per pixel, takes 9 * 3 * 16 = 432 bytes and ends well before the maps at 0x1000.
  packet.pixels = arenaAddress(0);
  seed.calls.push_back(commandCall<QLCMD_READ_PIXELS>(packet));
  return seed;
}

struct PixelDraw {
  GLenum format;
  GLenum type;
  DWORD flags;
  // The value for the draw configuration register, matched to the kind of data drawn.
  std::uint32_t config;
};

EscapeSeed drawPixelsSeed(const PixelDraw& d, bool transfer, INT zoomX, INT zoomY, BYTE swapBytes) {
  EscapeSeed seed = pixelSeed(0x78000, d.config);
  auto packet = packetOf<QLCMD_DRAW_PIXELS>();
  putPixelTransfer(packet, transfer);
  packet.store.swapBytes = swapBytes;
  // Tied to the horizontal zoom, so mirrored draws also read bitmaps from the lowest bit without a
  // further parameter.
  packet.store.lsbFirst = zoomX < 0;
  packet.width = 9;
  packet.height = 3;
  packet.format = d.format;
  packet.type = d.type;
  packet.flags = d.flags;
  packet.pixels = arenaAddress(0);
  packet.rasterX = 0x48000;
  packet.rasterY = 0x60000;
  packet.zoomX = zoomX;
  packet.zoomY = zoomY;
  packet.fogIndexOffset = 3;
  packet.depthCommand = 0xCA3100;
  seed.calls.push_back(commandCall<QLCMD_DRAW_PIXELS>(packet));
  return seed;
}

void writePixelSeeds(const std::filesystem::path& dir) {
  const PixelRead reads[] = {
      {QL_FB_LAYOUT_INDEX8, 0x2008000, GL_COLOR_INDEX, GL_UNSIGNED_SHORT},
      {QL_FB_LAYOUT_INDEX8, 0x2008000, GL_RGBA, GL_UNSIGNED_BYTE},
      {QL_FB_LAYOUT_RGB332, 0x48000, GL_RGB, GL_SHORT},
      {QL_FB_LAYOUT_RGB444, 0x58000, GL_BGRA_EXT, GL_FLOAT},
      {QL_FB_LAYOUT_RGB888, 0x78000, GL_RGBA, GL_UNSIGNED_BYTE},
      {QL_FB_LAYOUT_RGB888, 0x78000, GL_LUMINANCE_ALPHA, GL_UNSIGNED_INT},
      {QL_FB_LAYOUT_WORD32, 0x140000, GL_DEPTH_COMPONENT, GL_FLOAT},
      {QL_FB_LAYOUT_STENCIL8, 0x2150000, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE},
      {QL_FB_LAYOUT_STENCIL8, 0x2150000, GL_STENCIL_INDEX, GL_BITMAP},
  };
  // The row's place in the table goes into the file name, so a row added in the middle renames the
  // seeds after it. Nine rows, each with and without transfer operations, give 18 files; row 7
  // gives QLCMD_READ_PIXELS.7.bin and QLCMD_READ_PIXELS.7t.bin.
  int n = 0;
  for (const PixelRead& r : reads) {
    for (const bool transfer : {false, true}) {
      char name[64];
      std::snprintf(name, sizeof name, "QLCMD_READ_PIXELS.%d%s.bin", n, transfer ? "t" : "");
      // Odd rows read with the lowest bit first, even rows with the highest.
      writeFile(dir / name, encode(readPixelsSeed(r, transfer, static_cast<BYTE>(n & 1))));
    }
    ++n;
  }
  const PixelDraw draws[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 0x78000},
      {GL_RGB, GL_SHORT, QL_DRAWPIX_FLAG_RGBA, 0x78000},
      {GL_COLOR_INDEX, GL_UNSIGNED_SHORT, QL_DRAWPIX_FLAG_RGBA, 0x78000},
      {GL_COLOR_INDEX, GL_BITMAP, QL_DRAWPIX_FLAG_FOG, 0x8000},
      {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, QL_DRAWPIX_FLAG_RGBA, 0x150000},
      {GL_DEPTH_COMPONENT, GL_FLOAT, QL_DRAWPIX_FLAG_RGBA | QL_DRAWPIX_FLAG_DEPTH, 0x140000},
  };
  n = 0;
  for (const PixelDraw& d : draws) {
    const INT zooms[][2] = {{0x10000, 0x10000}, {0x20000, -0x10000}, {-0x18000, 0x8000}};
    int z = 0;
    for (const auto& zoom : zooms) {
      char name[64];
      std::snprintf(name, sizeof name, "QLCMD_DRAW_PIXELS.%d.%d.bin", n, z);
      // The zoom's index also picks the other options: 0 is plain, 1 swaps bytes, and 2 turns the
      // transfer operations on together with the mirrored zoom. Six rows with three zooms give 18
      // files instead of one for each combination.
      writeFile(dir / name, encode(drawPixelsSeed(d, z == 2, zoom[0], zoom[1], static_cast<BYTE>(z & 1))));
      ++z;
    }
    ++n;
  }
}

// For escapes outside the OPENGL_CMD table: no packet header, no context and no window, just the
// raw input sent through the desktop.
template <typename Input>
EscapeSeed privateEscapeSeed(int escape, const Input& input, std::uint16_t outputSize) {
  EscapeSeed seed;
  seed.setup = 0;
  seed.calls.push_back({CallKind::DesktopEscape, static_cast<std::uint32_t>(escape), bytesOf(input), outputSize});
  return seed;
}

void writeEscapeSeeds(const std::filesystem::path& dir) {
  // Needed before the first writeFile, which does not create directories.
  std::filesystem::create_directories(dir);
// Expands to one file per row of the shared table, named after the sub-command. A new row gets its
// seed without a change here; commandSeed needs a new branch only where the header alone does not
// reach the command's work.
#define QL_WRITE_COMMAND_SEED(code, name, packet, flags, minOut, rule) \
  writeFile(dir / (std::string(name) + ".bin"), encode(commandSeed<code>()));
  QL_OGL_CMD_TABLE(QL_WRITE_COMMAND_SEED)
#undef QL_WRITE_COMMAND_SEED
  writeFile(dir / "QLCMD_SUBMIT_DMA_BUFFER.mapped.bin", encode(submitMappedBufferSeed()));
  EscapeSeed copied = commandSeed<QLCMD_SUBMIT_DMA_BUFFER>();
  // The same submit as the plain seed, run with the copy mode chosen in the setup byte.
  copied.setup |= kSetupCopyMode;
  writeFile(dir / "QLCMD_SUBMIT_DMA_BUFFER.copied.bin", encode(copied));
  writeFile(dir / "QLCMD_CREATE_CONTEXT.second.bin", encode(secondContextSeed()));
  writeFile(dir / "QLCMD_EXECUTE_LIST_CHUNKS.chain.bin", encode(listChunksSeed()));
  writeFile(dir / "QLCMD_EXECUTE_LIST_CHUNKS.loop.bin", encode(listChunksSeed(true)));
  writeFile(dir / "QLCMD_SET_SCISSOR_BOX.window.bin", encode(windowSeed()));
  writeFile(dir / "QLCMD_ATTACH_WINDOW.new.bin", encode(newWindowSeed()));
  writeFile(dir / "QLCMD_SWAP_LAYER_BUFFERS.exchange.bin", encode(exchangeSeed()));
  writeFile(dir / "QLCMD_SUBMIT_DMA_BUFFER.processes.bin", encode(processesSeed()));
  writeFile(dir / "QLCMD_TEXTURE_MAKE_RESIDENT.life.bin", encode(textureLifeSeed()));
  writeFile(dir / "QLCMD_TEXTURE_LOAD_TILE.tiled.bin", encode(tiledTextureSeed()));
  writeFile(dir / "QLCMD_TEXTURE_SLOT_OP.processes.bin", encode(textureProcessesSeed()));
  writeFile(dir / "QLCMD_CLEAR.planes.bin", encode(clearSeed()));
  writeFile(dir / "QLCMD_RELOAD_COLOR_SETTINGS.accumulation.bin", encode(accumulationTilesSeed()));
  // 0 takes the path without a load in accumSeed; the other five are loaded first. The value in
  // hexadecimal ends the file name, as in QLCMD_ACCUM.104.bin.
  for (const DWORD operation : {0u, 0x100u, 0x101u, 0x102u, 0x103u, 0x104u}) {
    char name[48];
    std::snprintf(name, sizeof name, "QLCMD_ACCUM.%X.bin", operation);
    writeFile(dir / name, encode(accumSeed(operation)));
  }
  // Each buffer on its own with each packing of 1, 2 or 4 pixels per word, 12 files in all.
  for (const DWORD mask : {QL_REGION_FRONT, QL_REGION_BACK, QL_REGION_DEPTH, QL_REGION_STENCIL}) {
    for (const DWORD p : {1u, 2u, 4u}) {
      char name[64];
      std::snprintf(name, sizeof name, "QLCMD_READ_BUFFER_REGION.mask%up%u.bin", mask, p);
      writeFile(dir / name, encode(regionSeed(mask, p, false)));
    }
  }
  // The stencil is left out: putRegion gives it an array in the arena even when the region lies in
  // texture memory.
  writeFile(dir / "QLCMD_READ_BUFFER_REGION.texture.bin",
            encode(regionSeed(QL_REGION_FRONT | QL_REGION_BACK | QL_REGION_DEPTH, 1, true)));
  writeFile(dir / "QLCMD_SWAP_LAYER_BUFFERS.overlay.bin", encode(overlaySeed()));
  writeFile(dir / "QLCMD_RELOAD_COLOR_SETTINGS.settings.bin", encode(colourSettingsSeed()));
  writePixelSeeds(dir);

  constexpr std::uint32_t kGetInfoOutput = 532;
  // The input is the escape code being asked about. The answer is the call's return value, so no
  // output is needed.
  writeFile(dir / "QUERYESCSUPPORT.bin",
            encode(privateEscapeSeed(QUERYESCSUPPORT, static_cast<std::uint32_t>(OPENGL_CMD), 0)));
  writeFile(dir / "OPENGL_GETINFO.bin", encode(privateEscapeSeed(OPENGL_GETINFO, std::uint32_t{0}, kGetInfoOutput)));
  writeFile(dir / "QLESC_READ_REGISTER.bin",
            encode(privateEscapeSeed(QLESC_READ_REGISTER, QlReadRegisterInput{0xCB0038},
                                     sizeof(QlReadRegisterOutput))));
  const std::uint32_t write[] = {0xA00818, 0};
  writeFile(dir / "QLESC_WRITE_REGISTER.bin", encode(privateEscapeSeed(QLESC_WRITE_REGISTER, write, 0)));
  std::uint16_t ramps[3][256];
  for (unsigned channel = 0; channel < 3; ++channel) {
    // A straight ramp with the level in the high byte of each 16-bit entry: entry 1 is 0x0100 and
    // entry 255 is 0xFF00. The three channels are equal, 3 * 256 * 2 = 1536 bytes in all.
    for (unsigned i = 0; i < 256; ++i) ramps[channel][i] = static_cast<std::uint16_t>(i << 8);
  }
  writeFile(dir / "QLESC_LOAD_COLOR_TABLE.bin", encode(privateEscapeSeed(QLESC_LOAD_COLOR_TABLE, ramps, 0)));
  writeFile(dir / "QLESC_RESET_COLOR_TABLE.bin",
            encode(privateEscapeSeed(QLESC_RESET_COLOR_TABLE, std::uint32_t{0}, 0)));
  writeFile(dir / "QLESC_SET_NO_CLIP.bin", encode(privateEscapeSeed(QLESC_SET_NO_CLIP, std::uint8_t{1}, 0)));
}

// --- The miniport program --------------------------------------------------

struct Request {
  std::uint32_t code;
  Bytes input;
  std::uint16_t outputSize;
};

Bytes encode(const std::vector<Request>& requests) {
  // Unlike the escape inputs these have no setup byte and no arena: the requests follow one
  // another from the first byte to the end.
  Writer w;
  for (const Request& r : requests) {
    w.put(r.code).buffers(r.input, r.outputSize);
  }
  return w.bytes();
}

// A registry request's input: the header, the UTF-16 name with its NUL, and
// the data.
Bytes registryInput(const std::string& name, const Bytes& data) {
  // The name is counted in characters with its NUL, the data in bytes: "FuzzValue" with four bytes
  // of data gives 10 and 4.
  RegistryRequestHeader header{static_cast<std::uint32_t>(name.size() + 1), static_cast<std::uint32_t>(data.size())};
  Bytes bytes = bytesOf(header);
  // Each character becomes a UTF-16 unit by adding a zero high byte, which holds for ASCII names
  // only.
  for (char c : name) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), {0, 0});
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// A record with texts after it; the texts' words hold their offsets in the
// input, where the program points them.
template <typename Record>
Bytes recordWithTexts(Record record, std::initializer_list<std::pair<std::size_t, std::string>> texts) {
  Bytes bytes = bytesOf(record);
  for (const auto& [field, text] : texts) {
    // Taken before the text is appended, so it is where the text will begin. For a record of one
    // 8-byte word and "fuzz" the word becomes 8 and the input 8 + 5 = 13 bytes long. Each further
    // text starts behind the NUL of the one before.
    const std::uint64_t offset = bytes.size();
    // Writes 8 bytes at `field`, so the field must be as wide as a 64-bit pointer.
    std::memcpy(bytes.data() + field, &offset, sizeof offset);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  return bytes;
}

void writeMiniportSeeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // Each seed is named after its last request.
  auto seed = [&](const std::vector<Request>& requests) {
    // Two sequences that end in the same request would write the same file, the later replacing
    // the earlier. The list must not be empty, and the last code must have a row in the table,
    // since its name is read from there.
    writeFile(dir / (std::string(qlRequestRow(requests.back().code)->name) + ".bin"), encode(requests));
  };
  constexpr std::uint32_t kFrameBuffer = 0xE2000000;
  constexpr std::uint32_t kPage = 4096;
  constexpr std::uint16_t kModeTableBytes = 12 * sizeof(ModeRecord);

  seed({{IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, 0}});
  seed({{IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {}, sizeof(VIDEO_NUM_MODES)}});
  seed({{IOCTL_VIDEO_QUERY_CURRENT_MODE, {}, 0}});
  seed({{IOCTL_VIDEO_SET_CURRENT_MODE, bytesOf(ULONG{0}), 0}});
  seed({{IOCTL_VIDEO_RESET_DEVICE, {}, 0}});
  seed({{IOCTL_QL_GET_BOARD_INFO, {}, sizeof(BoardInfo)}});
  seed({{IOCTL_QL_GET_MODE_TABLE, {}, kModeTableBytes}});

  MemoryRange range{};
  range.physicalAddress = kFrameBuffer;
  range.length = kPage;
  range.flags = kMemoryRangeWriteCombined;
  // Copied before the address is set, so the unmap request carries the same range as the map
  // request and differs only in the address.
  MemoryRange unmap = range;
  // The address the map request answered, from its output.
  const std::uint64_t mapped = tagged(Region::Output, offsetof(MemoryRange, virtualAddress));
  // The field holds a tagged word in place of an address until the input runs. It is resolved only
  // if it lies at a multiple of 8 in the input, and it finds the map's answer at the log's start
  // only while the map is the first request with an output.
  std::memcpy(&unmap.virtualAddress, &mapped, sizeof mapped);
  seed({{IOCTL_QL_MAP_MEMORY, bytesOf(range), sizeof range}});
  seed({{IOCTL_QL_MAP_MEMORY, bytesOf(range), sizeof range}, {IOCTL_QL_UNMAP_MEMORY, bytesOf(unmap), 0}});

  seed({{IOCTL_QL_READ_REGISTRY, registryInput("PoolSize", {}), 64}});
  seed({{IOCTL_QL_WRITE_REGISTRY, registryInput("FuzzValue", {1, 0, 0, 0}), 0}});
  seed({{IOCTL_QL_GET_DMA_POOL, {}, sizeof(DmaPoolInfo)}});

  // The pool's first page viewed and the view given back: the physical
  // address from the pool record, the view's address from the map answer.
  MapPhysicalRequest view{};
  const std::uint64_t poolPhysical = tagged(Region::Output, offsetof(DmaPoolInfo, poolPhysical));
  // Copies the tagged word whole, 8 bytes from physicalLow on, because half of one could not be
  // recognised when the input is resolved.
  std::memcpy(&view.physicalLow, &poolPhysical, sizeof poolPhysical);
  view.length = kPage;
  // The map's answer follows the pool record in the log, so its offset is that record's size. This
  // holds only with getPool directly before mapView.
  const std::uint64_t viewAddress = tagged(Region::Output, sizeof(DmaPoolInfo));
  const Request getPool{IOCTL_QL_GET_DMA_POOL, {}, sizeof(DmaPoolInfo)};
  const Request mapView{IOCTL_QL_MAP_PHYSICAL, bytesOf(view), sizeof(void*)};
  seed({getPool, mapView});
  seed({getPool, mapView, {IOCTL_QL_UNMAP_PHYSICAL, bytesOf(viewAddress), 0}});
  seed({{IOCTL_QL_GET_FRAME_BUFFER_BAR, {}, sizeof(std::uint32_t)}});

  ConfigReadRequest config{};
  config.bufferSize = 64;
  seed({{IOCTL_QL_READ_CONFIG,
          recordWithTexts(config, {{offsetof(ConfigReadRequest, subkey), "OpenGL"},
                                   {offsetof(ConfigReadRequest, valueName), "DoTimeout"}}),
          0}});

  AgpAllocRequest agp{};
  agp.pages = 4;
  AgpFreeRequest agpFree{};
  // The same count as in the allocation: the free request hands back the pages together with the
  // two contexts that the allocation answered.
  agpFree.pages = 4;
  const std::uint64_t physicalContext = tagged(Region::Output, offsetof(AgpAllocRequest, physicalContext));
  const std::uint64_t virtualContext = tagged(Region::Output, offsetof(AgpAllocRequest, virtualContext));
  // Both contexts are read from the allocation's own record at the start of the log, so the
  // allocation must come first in the sequence.
  std::memcpy(&agpFree.physicalContext, &physicalContext, sizeof physicalContext);
  std::memcpy(&agpFree.virtualContext, &virtualContext, sizeof virtualContext);
  const Request agpAlloc{IOCTL_QL_AGP_ALLOC, bytesOf(agp), sizeof agp};
  seed({agpAlloc});
  seed({agpAlloc, {IOCTL_QL_AGP_FREE, bytesOf(agpFree), 0}});

  // The record is a single word that becomes the offset of the text, so the initial 0 is always
  // overwritten.
  seed({{IOCTL_QL_DEBUG_PRINT, recordWithTexts(std::uint64_t{0}, {{0, "fuzz"}}), 0}});
  seed({{IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG, {}, 1}});
}

}  // namespace

namespace gl {
// Declared outside the unnamed namespace: inside it the name would be local to this source and
// could not be linked to the definition in gl_seeds.cpp.
void writeGlSeeds(const std::filesystem::path& dir);
}  // namespace gl
}  // namespace qlfuzz

int main(int argc, char** argv) {
  // A wrong command line ends with status 2, a file that cannot be written with status 1, so a
  // build script can tell them apart.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus directory>\n");
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  qlfuzz::writeEscapeSeeds(corpus / "escape");
  qlfuzz::writeMiniportSeeds(corpus / "miniport");
  qlfuzz::gl::writeGlSeeds(corpus / "gl");
  return 0;
}
