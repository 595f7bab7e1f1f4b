// The escape dispatcher: the support query, the driver-information query,
// the private escapes 17001 to 17005 and the OPENGL_CMD sub-commands, with
// the busy rules and the fault guard.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "escape.h"
#include "escape/private_escape_codes.h"
#include "kernel_context.h"
#include "ogl_image.h"
#include "pixel_transfer.h"
#include "textures.h"
#include "win32/gdi32.h"

namespace qlkx {
namespace {

// A sub-command's return value reaches the caller unchanged through openGlCommand, so the -1 and
// -2 of createContextCommand can come back beside these four answers.
constexpr ULONG kAnswerDone = 1;
constexpr ULONG kAnswerRefused = 0;
constexpr auto kAnswerBusy = static_cast<ULONG>(QLESC_BUSY);
constexpr auto kAnswerFault = static_cast<ULONG>(QLESC_FAULT);

// The escapes QUERYESCSUPPORT reports.
constexpr ULONG kSupported[] = {OPENGL_CMD,          OPENGL_GETINFO,         QLESC_READ_REGISTER,
                                QLESC_WRITE_REGISTER, QLESC_LOAD_COLOR_TABLE, QLESC_RESET_COLOR_TABLE,
                                QLESC_SET_NO_CLIP};

// OPENGL_GETINFO: {version 2, driver version 1, the display driver's name}.
constexpr ULONG kGetInfoOutputBytes = 532;
// The name starts right behind the two 4-byte version words.
constexpr ULONG kGetInfoNameOffset = 8;
// A name must be shorter than this: the longest accepted one, 521 bytes, ends at 8 + 521 = 529,
// within the 532 bytes demanded of the output.
constexpr ULONG kGetInfoNameLimit = 522;
constexpr std::uint32_t kGetInfoVersion = 2;
constexpr std::uint32_t kGetInfoDriverVersion = 1;

// The register writes of 17002 reach the registers from here on.
constexpr std::uint32_t kFirstWritableRegister = 0x400000;

// The colour tables: 256 entries; 17003 takes three ramps of 16-bit words
// (red, green, blue), of which it keeps bits 8 to 15.
constexpr std::size_t kColorEntries = 256;
// The kept table has one byte per entry and channel, 768 in all; the ramps that come in have two,
// 1536 in all.
constexpr std::size_t kUserTableBytes = 3 * kColorEntries;
constexpr std::size_t kRampBytes = 3 * kColorEntries * sizeof(std::uint16_t);
// Multiplying an index of 0 to 255 by this repeats it in all four bytes without a carry: 0x80
// gives 0x80808080.
constexpr ULONG kGrayStep = 0x01010101;
constexpr std::uint8_t kDeepBitsPerPixel = 32;

// One call's request. The spans refer to the caller's buffers and own nothing, so an Escape must
// not outlive the call; OglEscape has checked that the board exists before it builds one.
struct Escape {
  OglBoard& board;
  SURFOBJ* surface;
  std::span<const std::byte> input;
  std::span<std::byte> output;

  BoardInfo& info() const { return board.record->info; }

  // The input word at `offset`; false when the input is too short.
  bool word(std::size_t offset, std::uint32_t& value) const {
    // A word at offset 4 needs 8 input bytes. On failure the value is left as the caller set it.
    // The bytes are copied because the input need not be aligned.
    if (input.size() < offset + sizeof value) return false;
    std::memcpy(&value, input.data() + offset, sizeof value);
    return true;
  }
};

// dispatch has its own switch over the codes, so an escape that is added or removed must be
// changed in both places. QUERYESCSUPPORT is not in the list, and asking about it is refused.
bool isSupported(ULONG code) {
  return std::find(std::begin(kSupported), std::end(kSupported), code) != std::end(kSupported);
}

ULONG querySupport(const Escape& e) {
  std::uint32_t asked = 0;
  if (!e.word(0, asked)) return kAnswerDone;
  return isSupported(asked) ? kAnswerDone : kAnswerRefused;
}

ULONG getInfo(const Escape& e) {
  std::uint32_t query = 1;
  // Only query 0 is served. All checks, including those on the name below, come before the first
  // write, so a refused call leaves the output as it was.
  if (!e.word(0, query) || query != 0 || e.output.size() < kGetInfoOutputBytes) return kAnswerRefused;
  const BoardInfo& info = e.info();
  if (info.icdName == nullptr || info.icdNameBytes >= kGetInfoNameLimit) return kAnswerRefused;
  const std::uint32_t versions[] = {kGetInfoVersion, kGetInfoDriverVersion};
  std::memcpy(e.output.data(), versions, sizeof versions);
  std::memcpy(e.output.data() + kGetInfoNameOffset, info.icdName, info.icdNameBytes);
  return kAnswerDone;
}

// The last register itself is included, and only whole words count: offset 8 passes the alignment
// test, offset 6 does not.
bool isRegisterWord(std::uint32_t offset) { return offset <= reg::kLastRegister && offset % 4 == 0; }

ULONG readRegister(const Escape& e) {
  // Only a surface of the board's active PDev may read; another one gets the busy answer, even
  // when its input would be refused.
  if (e.info().activePdev != reinterpret_cast<PDev*>(e.surface->dhpdev)) return kAnswerBusy;
  std::uint32_t offset = 0;
  if (!e.word(0, offset) || e.output.size() < sizeof(ULONG) || !isRegisterWord(offset)) return kAnswerRefused;
  OglEngine engine(e.info());
  engine.waitIdle();
  const ULONG value = engine.read(offset);
  std::memcpy(e.output.data(), &value, sizeof value);
  return kAnswerDone;
}

ULONG writeRegister(const Escape& e) {
  std::uint32_t offset = 0;
  std::uint32_t value = 0;
  // The input is the offset followed by the value, so at least 8 bytes. Offset 0x400000 is the
  // first that passes the lower bound.
  if (!e.word(0, offset) || !e.word(4, value) || offset < kFirstWritableRegister || !isRegisterWord(offset)) {
    return kAnswerRefused;
  }
  OglEngine(e.info()).write(offset, value);
  return kAnswerDone;
}

ULONG loadColorTable(const Escape& e) {
  BoardInfo& info = e.info();
  // Bytes behind the three ramps are ignored.
  if (info.currentMode.bitsPerPixel != kDeepBitsPerPixel || e.input.size() < kRampBytes) return kAnswerRefused;
  OglEngine engine(info);
  engine.waitIdle();
  // The index is set once for all 256 data writes, so the loop below must write the entries in
  // ascending order, with no other index write in between.
  engine.write(reg::kColorIndex, 0);
  // The first load allocates the table; the board then owns it and later loads overwrite it in
  // place, until resetColorTable frees it.
  if (info.userColorTable == nullptr) {
    info.userColorTable = allocateZeroed<std::uint8_t>(kUserTableBytes, kColorTableTag).release();
    if (info.userColorTable == nullptr) return kAnswerRefused;
  }
  std::uint16_t ramps[3 * kColorEntries];
  std::memcpy(ramps, e.input.data(), sizeof ramps);
  std::uint8_t* table = info.userColorTable;
  for (std::size_t i = 0; i < kColorEntries; ++i) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      // The table holds red at 0 to 255, green at 256 to 511 and blue at 512 to 767. A ramp word
      // 0xABCD is kept as 0xAB.
      table[channel * kColorEntries + i] = static_cast<std::uint8_t>(ramps[channel * kColorEntries + i] >> 8);
    }
    // Red 0x12, green 0x34 and blue 0x56 go out as 0x00123456.
    engine.write(reg::kColorData, ULONG{table[i]} << 16 | ULONG{table[kColorEntries + i]} << 8 |
                                      ULONG{table[2 * kColorEntries + i]});
  }
  info.fifoCredit = 0;
  ReloadColorSettings(e.board);
  return kAnswerDone;
}

ULONG resetColorTable(const Escape& e) {
  BoardInfo& info = e.info();
  if (info.currentMode.bitsPerPixel != kDeepBitsPerPixel) return kAnswerRefused;
  OglEngine engine(info);
  engine.waitIdle();
  engine.write(reg::kColorIndex, 0);
  EngFreeMem(info.userColorTable);
  // The null makes the next loadColorTable allocate again; with the old pointer it would write
  // into freed memory.
  info.userColorTable = nullptr;
  // Back to the straight ramp, where each entry holds its own index.
  for (ULONG i = 0; i < kColorEntries; ++i) engine.write(reg::kColorData, i * kGrayStep);
  info.fifoCredit = 0;
  ReloadColorSettings(e.board);
  return kAnswerDone;
}

ULONG setNoClip(const Escape& e) {
  if (e.input.empty()) return kAnswerRefused;
  // The byte is stored as it comes, not reduced to 0 or 1. It lasts until the next successful
  // createContextCommand, which sets noClip again from the settings.
  e.info().noClip = static_cast<std::uint8_t>(e.input[0]);
  return kAnswerDone;
}

// The sub-commands served here.
ULONG getDsmName(CommandCall& call) {
  // No size check is needed here: openGlCommand has compared the output with the row's minimum
  // before the handler runs.
  std::memcpy(call.output.data(), kDsmBaseName, sizeof kDsmBaseName);
  return 1;
}

ULONG readWaitCounters(CommandCall& call) {
  // A reference, not a copy, so that the fill below clears the board's own counters. Each read
  // thus reports what was counted since the read before, whichever client made it.
  std::uint32_t (&counters)[4] = call.board.record->info.waitCounters;
  QlWaitCountersOutput out{};
  std::copy(std::begin(counters), std::end(counters), out.counters);
  std::memcpy(call.output.data(), &out, sizeof out);
  std::fill(std::begin(counters), std::end(counters), 0);
  return 1;
}

ULONG nop(CommandCall&) { return 1; }

struct CommandEntry {
  DWORD subCommand;
  CommandHandler handler;
};

// The handler of each sub-command of the shared table.
constexpr CommandEntry kHandlers[] = {
    {QLCMD_GET_DSM_NAME, getDsmName},
    {QLCMD_CREATE_CONTEXT, createContextCommand},
    {QLCMD_DELETE_CONTEXT, deleteContextCommand},
    {QLCMD_FREE_LIST_CHUNKS, freeListChunksCommand},
    {QLCMD_MAKE_CURRENT, makeCurrentCommand},
    {QLCMD_ATTACH_WINDOW, attachWindowCommand},
    {QLCMD_SET_SCISSOR_ENABLE, scissorEnableCommand},
    {QLCMD_SET_SCISSOR_BOX, scissorBoxCommand},
    {QLCMD_SUBMIT_DMA_BUFFER, submitDmaBufferCommand},
    {QLCMD_READ_WAIT_COUNTERS, readWaitCounters},
    {QLCMD_EXECUTE_LIST_CHUNKS, executeListChunksCommand},
    {QLCMD_NOP, nop},
    {QLCMD_SWAP_LAYER_BUFFERS, swapLayerBuffersCommand},
    {QLCMD_READ_REGISTER, readRegisterCommand},
    {QLCMD_ADD_SWAP_HINT_RECT, addSwapHintCommand},
    {QLCMD_GET_DMA_BUFFERS, getDmaBuffersCommand},
    {QLCMD_QUERY_BACK_BUFFER_VALID, queryBackBufferValidCommand},
    {QLCMD_SHARE_LISTS, shareListsCommand},
    {QLCMD_VALIDATE_CONTEXT, validateContextCommand},
    {QLCMD_READ_CONFIG_VALUE, readConfigValueCommand},
    {QLCMD_TEXTURE_CREATE, textureCreateCommand},
    {QLCMD_TEXTURE_MAKE_RESIDENT, textureMakeResidentCommand},
    {QLCMD_TEXTURE_READ_BACK, textureReadBackCommand},
    {QLCMD_TEXTURE_DELETE, textureDeleteCommand},
    {QLCMD_TEXTURE_SLOT_OP, textureSlotOpCommand},
    {QLCMD_TEXTURE_LOAD_SUBIMAGE, textureLoadSubimageCommand},
    {QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER, textureCopyFromFramebufferCommand},
    {QLCMD_TEXTURE_GENERATE_MIPMAPS, textureGenerateMipmapsCommand},
    {QLCMD_TEXTURE_RELEASE_PROCESS, releaseProcessCommand},
    {QLCMD_READ_OCCLUSION_RESULT, readOcclusionResultCommand},
    {QLCMD_READ_BUFFER_REGION, readBufferRegionCommand},
    {QLCMD_DRAW_BUFFER_REGION, drawBufferRegionCommand},
    {QLCMD_CLEAR, clearCommand},
    {QLCMD_DESCRIBE_LAYER_PLANE, describeLayerPlaneCommand},
    {QLCMD_SET_LAYER_PALETTE, setLayerPaletteCommand},
    {QLCMD_GET_LAYER_PALETTE, getLayerPaletteCommand},
    {QLCMD_REALIZE_LAYER_PALETTE, realizeLayerPaletteCommand},
    {QLCMD_ACCUM, accumCommand},
    {QLCMD_READ_VERTEX_FEEDBACK, readVertexFeedbackCommand},
    {QLCMD_RELOAD_COLOR_SETTINGS, reloadColorSettingsCommand},
    {QLCMD_SETUP_STEREO, setupStereoCommand},
    {QLCMD_RESET_OCCLUSION_RESULT, resetOcclusionResultCommand},
    {QLCMD_QUERY_TEXTURE_MEMORY, queryTextureMemoryCommand},
    {QLCMD_TEXTURE_DUMP_STATE, textureDumpStateCommand},
    {QLCMD_TEXTURE_LOAD_TILE, textureLoadTileCommand},
    {QLCMD_READ_PIXELS, readPixelsCommand},
    {QLCMD_DRAW_PIXELS, drawPixelsCommand},
};
static_assert(std::all_of(std::begin(kHandlers), std::end(kHandlers),
                          [](const CommandEntry& entry) { return qlOglCmdIndex(entry.subCommand) >= 0; }),
              "every handler serves a sub-command of the shared table");
// With the check above, and as long as each sub-command is listed once, equal sizes mean that no
// row lacks a handler.
static_assert(std::size(kHandlers) == std::size(kQlOglCmdTable), "every sub-command of the shared table has a handler");
static_assert(sizeof kDsmBaseName <= 9, "the name fits the output the table asks for");

CommandHandler handlerOf(DWORD subCommand) {
  for (const CommandEntry& entry : kHandlers) {
    if (entry.subCommand == subCommand) return entry.handler;
  }
  return nullptr;
}

ULONG openGlCommand(const Escape& e) {
  // This rule holds for the OPENGL_CMD sub-commands alone; the other escapes are still served with
  // several PDevs.
  if (e.info().pdevCount > 1) return kAnswerBusy;
  OglCmdHeader header{};
  if (e.input.size() < sizeof header) return kAnswerRefused;
  std::memcpy(&header, e.input.data(), sizeof header);
  const QlOglCmdRow* row = qlOglCmdRow(header.subCommand);
  // The handlers rely on these minimums: writeOutput and getDsmName, for example, copy into the
  // output without looking at its size.
  if (row == nullptr || e.input.size() < row->minimumInput || e.output.size() < row->minimumOutput) {
    return kAnswerRefused;
  }
  CommandHandler handler = handlerOf(header.subCommand);
  if (handler == nullptr) return kAnswerRefused;
  CommandCall call{e.board, e.surface, e.input, e.output};
  // Handlers report bad client data by throwing, as SubmitCommandBuffer does with ClientFault.
  // Unwinding releases their ContextLock, and the answer follows the rule of the row, not the
  // general fault answer.
  try {
    return handler(call);
  } catch (...) {
    return static_cast<ULONG>(qlEscapeFaultAnswer(row->rule));
  }
}

ULONG dispatch(const Escape& e, ULONG code) {
  switch (code) {
    case QUERYESCSUPPORT:
      return querySupport(e);
    case OPENGL_CMD:
      return openGlCommand(e);
    case OPENGL_GETINFO:
      return getInfo(e);
    case QLESC_READ_REGISTER:
      return readRegister(e);
    case QLESC_WRITE_REGISTER:
      return writeRegister(e);
    case QLESC_LOAD_COLOR_TABLE:
      return loadColorTable(e);
    case QLESC_RESET_COLOR_TABLE:
      return resetColorTable(e);
    case QLESC_SET_NO_CLIP:
      return setNoClip(e);
    default:
      return kAnswerRefused;
  }
}

}  // namespace

// The image lock is held for the whole call, so handlers run with it taken. That is why
// deleteContextCommand marks the caller as locked: KernelContextCleanup would otherwise take the
// lock again.
ULONG OglEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  std::lock_guard lock(imageLock());
  OglBoard* board = boardFor(recordOfSurface(pso));
  if (board == nullptr) return kAnswerRefused;
  BoardInfo& info = board->record->info;
  // A busy pool turns away every escape, the support query included. A board without a pool
  // interface skips the test.
  if (PoolInterface* pool = info.poolInterface; pool != nullptr && pool->checkBusy(pool->context) != 0) {
    return kAnswerBusy;
  }
  // A null pointer gives an empty span whatever length came with it, so the size checks further on
  // also cover null buffers.
  const Escape e{*board, pso,
                 {static_cast<const std::byte*>(pvIn), pvIn != nullptr ? cjIn : 0},
                 {static_cast<std::byte*>(pvOut), pvOut != nullptr ? cjOut : 0}};
  // This catches what the other escapes throw. For OPENGL_CMD only the steps before the handler,
  // such as the copy of the header, can end here.
  try {
    return dispatch(e, iEsc);
  } catch (...) {
    return kAnswerFault;
  }
}

}  // namespace qlkx
