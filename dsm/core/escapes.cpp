// The escape wrappers, in sub-command order (the pixel transfers are in
// escape_pixels.cpp).
#include "core/escapes.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/escape_sequence.h"
#include "win32/kernel32.h"

namespace {

// Goes up once for an escape that has failed for good: dsmEscape counts after its retry, not for
// each send.
std::atomic<std::uint64_t> g_escapeFailures{0};
// Starts at 1 so that a count is never 0. _qlTalvorDSM_escReadVertexFeedback relies on this: it
// writes 0 into feedbackKeptAt to say that nothing is kept, and that mark must not match a real
// count.
std::atomic<std::uint64_t> g_escapesSent{1};

// Packets carry pointers as integers. Nothing behind the pointer is copied here, so whatever it
// points to has to stay valid until the escape has returned.
ULONG_PTR word(const void* address) { return reinterpret_cast<ULONG_PTR>(address); }

// The operation mode is unset and the hardware state reloaded after a
// transfer that disturbed the engine.
inline constexpr DWORD kReloadAllStates = 0x1F00;

// The common body of the read and the draw of a buffer region; the two differ only in the
// sub-command. The region goes by address, with regionBytes as its size beside it.
template <DWORD SubCommand>
void bufferRegion(DsmPrivateContext* record, DWORD regionBytes, DsmBufferRegion* region, INT x, INT y, INT width,
                  INT height, DWORD mask) {
  dsmFlush(record);
  QlBufferRegionPacket packet{};
  packet.x = x;
  packet.y = y;
  packet.width = width;
  packet.height = height;
  packet.mask = mask;
  packet.regionBytes = regionBytes;
  packet.region = word(region);
  dsmEscape<SubCommand>(record, packet);
  // The result of the escape is not looked at, so the mode is unset and the reload requested after
  // a failed transfer too. The flags are ORed in, which keeps reloads that were already pending.
  record->operationMode = -1;
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (context != nullptr && context->diPublic != nullptr) context->diPublic->stateFlags |= kReloadAllStates;
}

// The common body of the texture requests that take a DsmTextureMessage. The kernel gets the
// message by address, and its answer word lands in the caller's output, which means something only
// when the returned outcome is ok.
template <DWORD SubCommand>
QlEscapeOutcome textureMessage(DsmPrivateContext* record, DsmTextureMessage* message, QlWordOutput& output) {
  dsmFlush(record);
  QlTextureMessagePacket packet{};
  packet.message = word(message);
  return dsmEscape<SubCommand>(record, packet, output);
}

}  // namespace

// Relaxed order is enough, since no other data is published through this count.
void dsmCountEscapeFailure() { g_escapeFailures.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t dsmEscapeFailures() { return g_escapeFailures.load(std::memory_order_relaxed); }

// dsmSendOnce calls this before the send. A retry on the window's device context therefore counts
// as a second escape, while repeats after a busy answer stay within the one count.
void dsmCountEscapeSent() { g_escapesSent.fetch_add(1, std::memory_order_acq_rel); }

std::uint64_t dsmEscapesSent() { return g_escapesSent.load(std::memory_order_acquire); }

INT _qlTalvorDSM_escCreateContext() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return 0;
  QlCreateContextPacket packet{};
  packet.diPublic = word(context->diPublic);
  packet.dsmPrivate = word(record);
  packet.dsmPublic = word(context->dsmPublic);
  packet.ogl = word(context->ogl);
  QlWordOutput output{};
  // The kernel context goes as 0 because the record has none yet; the kernel's answer supplies it.
  // On failure the record is left with 0 rather than with an old or half-written value.
  bool ok = dsmEscape<QLCMD_CREATE_CONTEXT>(record->hdc, 0, packet, &output, sizeof output).ok;
  record->kernelContext = ok ? output.value : 0;
  return ok ? 1 : 0;
}

void _qlTalvorDSM_escDeleteContext() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  QlHeaderOnlyPacket packet{};
  // By this point dsmEscape has tried both the record's device context and, where the current
  // context has a window, a fresh one for it.
  if (dsmEscape<QLCMD_DELETE_CONTEXT>(record, packet).ok) return;
  // The window the context last drew into is gone (destroyed while the
  // context was current on it), and with it every DC that reached the
  // kernel: the kernel context goes through the screen's DC instead, or it
  // would hold its buffers until the process ends. The kernel deletes only
  // a context of the board that DC reaches.
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return;
  QlHeaderOnlyPacket again{};
  // Sent with dsmSendOnce because dsmEscape would try the window again and count the same failure
  // twice. The outcome is dropped, as there is no further way to reach the kernel.
  dsmSendOnce<QLCMD_DELETE_CONTEXT>(screen, record->kernelContext, again, nullptr, 0);
  ReleaseDC(nullptr, screen);
}

// Only the first chunk's address is sent. The packet's bufferStart and bufferBytes stay zero, so
// no pending command words travel with this request, unlike in _qlTalvorDSM_escExecuteListChunks.
void _qlTalvorDSM_escFreeListChunks(ListChunk* list) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  QlListChunksPacket packet{};
  packet.firstChunk = word(list);
  dsmEscape<QLCMD_FREE_LIST_CHUNKS>(record, packet);
}

void _qlTalvorDSM_escMakeCurrent() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // The words gathered so far go out before the kernel is told of the switch, so they are not left
  // behind it.
  dsmFlush(record);
  QlHeaderOnlyPacket packet{};
  dsmEscape<QLCMD_MAKE_CURRENT>(record, packet);
}

void _qlTalvorDSM_escAttachWindow() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  QlHeaderOnlyPacket packet{};
  dsmEscape<QLCMD_ATTACH_WINDOW>(record, packet);
}

// The flush lets primitives already queued be drawn under the old scissor setting. The result is
// the kernel's own answer, or 0 when there is no current record or the escape failed.
INT _qlTalvorDSM_escSetScissorEnable(DWORD on) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  dsmFlush(record);
  QlScissorEnablePacket packet{};
  packet.enable = on;
  QlEscapeOutcome outcome = dsmEscape<QLCMD_SET_SCISSOR_ENABLE>(record, packet);
  return outcome.ok ? outcome.answer : 0;
}

INT _qlTalvorDSM_escSetScissorBox(INT x, INT y, INT width, INT height) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  dsmFlush(record);
  QlRectPacket packet{};
  packet.x = x;
  packet.y = y;
  packet.width = width;
  packet.height = height;
  QlEscapeOutcome outcome = dsmEscape<QLCMD_SET_SCISSOR_BOX>(record, packet);
  return outcome.ok ? outcome.answer : 0;
}

// The flush comes first so that the result covers the drawing queued so far. A failure also gives
// 0, so a caller cannot tell it from a count of nothing drawn.
DWORD _qlTalvorDSM_escReadOcclusionResult() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  dsmFlush(record);
  QlReadOcclusionResultPacket packet{};
  // Two registers are asked for, yet only the output's one value word is handed back.
  packet.registerCount = 2;
  QlWord20Output output{};
  return dsmEscape<QLCMD_READ_OCCLUSION_RESULT>(record, packet, output).ok ? output.value : 0;
}

IcdContext* _qlTalvorDSM_escReadBufferRegion(DWORD regionBytes, DsmBufferRegion* region, INT x, INT y, INT width,
                                             INT height, DWORD mask) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) {
    bufferRegion<QLCMD_READ_BUFFER_REGION>(record, regionBytes, region, x, y, width, height, mask);
  }
  // This is the current context whatever became of the read, even when there was no record to read
  // with, so it must not be taken as a sign of success.
  return _qlTalvorDSM_currentContext();
}

void _qlTalvorDSM_escDrawBufferRegion(DWORD regionBytes, DsmBufferRegion* region, INT x, INT y, INT width, INT height,
                                      DWORD mask) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  bufferRegion<QLCMD_DRAW_BUFFER_REGION>(record, regionBytes, region, x, y, width, height, mask);
}

// Sends the words between cmdStart and cmdPtr. It moves neither pointer and does not switch
// buffers, so the caller has to do that before it writes new words. It works on the record it is
// given, which need not be the current one.
bool dsmSubmitDmaBuffer(DsmPrivateContext* record) {
  QlSubmitDmaBufferPacket packet{};
  packet.bufferStart = word(record->cmdStart);
  // The difference is taken between addresses as integers, not between DWORD pointers, and so is
  // in bytes: three pending words give 12, not 3.
  packet.bufferBytes = static_cast<DWORD>(word(record->cmdPtr) - word(record->cmdStart));
  return dsmEscape<QLCMD_SUBMIT_DMA_BUFFER>(record, packet).ok;
}

INT _qlTalvorDSM_escSubmitDmaBuffer() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  return dsmSubmitDmaBuffer(record) ? 1 : 0;
}

// Runs a chain of list chunks together with the pending command words, which is why there is no
// dsmFlush: the packet carries those words itself. Returns the start of the buffer to fill next,
// or null without a record.
DWORD* _qlTalvorDSM_escExecuteListChunks(ListChunk* list, DWORD a, DWORD b) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return nullptr;
  QlListChunksPacket packet{};
  packet.bufferStart = word(record->cmdStart);
  packet.bufferBytes = static_cast<DWORD>(word(record->cmdPtr) - word(record->cmdStart));
  packet.firstChunk = word(list);
  packet.spare[0] = a;
  packet.spare[1] = b;
  // The pending words went with the chain only when the escape went
  // through; otherwise they are dropped and the same buffer filled again.
  if (dsmEscape<QLCMD_EXECUTE_LIST_CHUNKS>(record, packet).ok) {
    // Switches between the two DMA buffers: from the first to the second, and from anything else
    // to the first. cmdPtr is not touched and still points into the buffer just sent, so the
    // caller has to restart it from the returned address.
    record->cmdStart = record->cmdStart == record->dmaBuffers[0] ? record->dmaBuffers[1] : record->dmaBuffers[0];
  }
  return record->cmdStart;
}

void _qlTalvorDSM_escClear(DWORD mask, INT x, INT y, INT width, INT height) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // Primitives queued before the clear have to be drawn before it, or they would show up on top of
  // the cleared area.
  dsmFlush(record);
  QlClearPacket packet{};
  packet.mask = mask;
  packet.x = x;
  packet.y = y;
  packet.width = width;
  packet.height = height;
  dsmEscape<QLCMD_CLEAR>(record, packet);
}

void _qlTalvorDSM_escAccum(DWORD op, float value, INT x, INT y, INT width, INT height, const float* color) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // The operation works on the frame buffer's contents, so queued drawing has to reach it first.
  dsmFlush(record);
  QlAccumPacket packet{};
  packet.operation = op;
  packet.value = value;
  packet.x = x;
  packet.y = y;
  packet.width = width;
  packet.height = height;
  // The colour is optional: with a null pointer the packet keeps the zeros it was initialised
  // with.
  if (color != nullptr) {
    for (int i = 0; i < 4; ++i) packet.color[i] = color[i];
  }
  dsmEscape<QLCMD_ACCUM>(record, packet);
}

DWORD _qlTalvorDSM_escReadRegister(DWORD offset) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  dsmFlush(record);
  QlReadRegisterPacket packet{};
  packet.offset = offset;
  QlWord20Output output{};
  // 0 is both a possible register value and the answer on failure, so the caller cannot tell the
  // two apart.
  return dsmEscape<QLCMD_READ_REGISTER>(record, packet, output).ok ? output.value : 0;
}

// The words of the last read are given again while no escape has gone out
// since (nothing can have reached the board): a query after a query costs
// no round through the kernel.
void _qlTalvorDSM_escReadVertexFeedback(DWORD* buffer) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // This has to come before the count is read. If the flush sends pending words, its escape raises
  // the count and the kept words no longer match, as they should not after new drawing.
  dsmFlush(record);
  // Both copies below move QL_VERTEX_FEEDBACK_WORDS words, so the kept array must have exactly
  // that size.
  static_assert(std::size(DsmPrivateContext{}.feedbackKept) == QL_VERTEX_FEEDBACK_WORDS);
  const std::uint64_t before = dsmEscapesSent();
  // The 64-bit count is stored as two DWORDs, low half first: a count of 0x100000005 is kept as 5
  // and 1.
  const std::uint64_t keptAt = std::uint64_t{record->feedbackKeptAt[1]} << 32 | record->feedbackKeptAt[0];
  if (keptAt == before) {
    std::copy_n(record->feedbackKept, QL_VERTEX_FEEDBACK_WORDS, buffer);
    return;
  }
  // Voids the kept words before the read, so that a read that fails or is disturbed leaves no
  // valid mark behind.
  record->feedbackKeptAt[0] = record->feedbackKeptAt[1] = 0;
  QlReadVertexFeedbackPacket packet{};
  packet.buffer = word(buffer);
  const bool read = dsmEscape<QLCMD_READ_VERTEX_FEEDBACK>(record, packet).ok;
  // Kept only when this read was the one escape meanwhile.
  const std::uint64_t after = dsmEscapesSent();
  // With before at 41, a read that succeeds at its first send leaves the count at 42; the words
  // are kept under 42 and serve the next call if the count is still 42 then. If the first send
  // failed and the retry succeeded, or another thread sent an escape meanwhile, the count is 43 or
  // more and the words are not kept, though the caller's buffer still has them.
  if (!read || after != before + 1) return;
  std::copy_n(buffer, QL_VERTEX_FEEDBACK_WORDS, record->feedbackKept);
  record->feedbackKeptAt[0] = static_cast<DWORD>(after);
  record->feedbackKeptAt[1] = static_cast<DWORD>(after >> 32);
}

// Hands back the kernel's answer, or 0 on failure, for callers that need it; the slot form below
// drops it.
INT dsmAddSwapHintRect(INT x, INT y, INT width, INT height) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  dsmFlush(record);
  QlRectPacket packet{};
  packet.x = x;
  packet.y = y;
  packet.width = width;
  packet.height = height;
  QlEscapeOutcome outcome = dsmEscape<QLCMD_ADD_SWAP_HINT_RECT>(record, packet);
  return outcome.ok ? outcome.answer : 0;
}

void _qlTalvorDSM_escGetDmaBuffers(DWORD** first, DWORD** second) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  QlDmaBuffersOutput output{};
  if (record != nullptr) {
    QlHeaderOnlyPacket packet{};
    // A failed send may have left something in the output, so it is cleared again. Both pointers
    // are therefore written on every path, and both are null when there is no record or the escape
    // failed.
    if (!dsmEscape<QLCMD_GET_DMA_BUFFERS>(record, packet, output).ok) output = {};
  }
  *first = reinterpret_cast<DWORD*>(output.first);
  *second = reinterpret_cast<DWORD*>(output.second);
}

DWORD _qlTalvorDSM_escReadConfigValue(const char* name, char* buffer, DWORD size) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  DWORD found = 0;
  QlReadConfigValuePacket packet{};
  packet.name = word(name);
  packet.buffer = word(buffer);
  packet.bufferSize = size;
  // The result comes back through the address of this local and not through the escape's output.
  // It is used only when the escape succeeded; otherwise the function answers 0.
  packet.result = word(&found);
  return dsmEscape<QLCMD_READ_CONFIG_VALUE>(record, packet).ok ? found : 0;
}

INT _qlTalvorDSM_escResetOcclusionResult() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  dsmFlush(record);
  QlHeaderOnlyPacket packet{};
  BYTE output[QL_RESET_OCCLUSION_OUTPUT] = {};
  // The output is passed as an array by reference, so dsmEscape sees its full size in bytes and
  // not that of a pointer. Its contents are not used; only the answer counts.
  QlEscapeOutcome outcome = dsmEscape<QLCMD_RESET_OCCLUSION_RESULT>(record, packet, output);
  return outcome.ok ? outcome.answer : 0;
}

// The rectangle is ignored and the packet goes out with all fields zero. The reply is simply
// whether the escape succeeded, so a "no" also takes the retry on the window and is added to the
// failure count.
BOOL _qlTalvorDSM_validBackBufferHint(INT, INT, INT, INT) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return FALSE;
  dsmFlush(record);
  QlRectPacket packet{};
  return dsmEscape<QLCMD_QUERY_BACK_BUFFER_VALID>(record, packet).ok ? TRUE : FALSE;
}

// The request goes out on the first record's device context and kernel context; the second record
// only supplies the destination. Neither has to be current.
INT dsmShareLists(IcdContext* contextA, DsmPrivateContext* privateA, DsmPrivateContext* privateB) {
  if (privateA == nullptr || privateB == nullptr) return 0;
  QlShareListsPacket packet{};
  packet.destinationContext = privateB->kernelContext;
  QlEscapeOutcome outcome =
      dsmEscape<QLCMD_SHARE_LISTS>(privateA->hdc, privateA->kernelContext, packet, nullptr, 0, contextA);
  return outcome.ok ? outcome.answer : 0;
}

void _qlTalvorDSM_escValidateContext() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  dsmFlush(record);
  QlValidateContextPacket packet{};
  QlWordOutput output{};
  // The answer word is received but not used, and nothing tells the caller of a failure.
  dsmEscape<QLCMD_VALIDATE_CONTEXT>(record, packet, output);
}

DWORD _qlTalvorDSM_escTextureCreate(DsmTextureMessage* message) {
  // Failure is 1 here, not 0 as in most of the wrappers, and covers both a missing record and a
  // failed escape. On success the caller gets the kernel's own word.
  constexpr DWORD kNotCreated = 1;
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return kNotCreated;
  QlWordOutput output{};
  return textureMessage<QLCMD_TEXTURE_CREATE>(record, message, output).ok ? output.value : kNotCreated;
}

DWORD _qlTalvorDSM_escTextureMakeResident(DsmTextureMessage* message) {
  // As with creation, 1 stands for every failure, so the result must not be tested as if 0 meant
  // failure.
  constexpr DWORD kNotResident = 1;
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return kNotResident;
  QlWordOutput output{};
  return textureMessage<QLCMD_TEXTURE_MAKE_RESIDENT>(record, message, output).ok ? output.value : kNotResident;
}

void _qlTalvorDSM_escTextureReadBack(DsmTextureMessage* message) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  QlWordOutput output{};
  // textureMessage needs an output word, but neither it nor the outcome is passed on. A failed
  // read-back shows only in dsmEscapeFailures.
  textureMessage<QLCMD_TEXTURE_READ_BACK>(record, message, output);
}

void _qlTalvorDSM_escTextureDelete(DsmTextureMessage* message) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  QlWordOutput output{};
  textureMessage<QLCMD_TEXTURE_DELETE>(record, message, output);
}

DWORD _qlTalvorDSM_escTextureSlotOp(DWORD op, INT slot, DWORD processId, INT_PTR handle, DWORD priority) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 0;
  dsmFlush(record);
  QlTextureSlotOpPacket packet{};
  packet.op = op;
  packet.slot = slot;
  packet.processId = processId;
  packet.handle = handle;
  packet.priority = priority;
  QlWordOutput output{};
  // A failed escape gives 0, the same as a kernel word of 0.
  return dsmEscape<QLCMD_TEXTURE_SLOT_OP>(record, packet, output).ok ? output.value : 0;
}

void _qlTalvorDSM_escTextureLoadSubimage(OglTextureObject* texture, INT level, INT xOffset, INT yOffset, INT zOffset,
                                         INT width, INT height, INT depth, const void* source,
                                         DsmTextureHandle* handleNode, INT sourceLayout, INT rowPadding) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // Primitives already queued must still be drawn with the old texels, so they go out before the
  // image is changed.
  dsmFlush(record);
  QlTextureLoadSubimagePacket packet{};
  packet.texture = word(texture);
  packet.level = level;
  packet.xOffset = xOffset;
  packet.yOffset = yOffset;
  packet.zOffset = zOffset;
  packet.width = width;
  packet.height = height;
  packet.depth = depth;
  packet.source = word(source);
  packet.handleNode = word(handleNode);
  packet.sourceLayout = sourceLayout;
  packet.rowPadding = rowPadding;
  dsmEscape<QLCMD_TEXTURE_LOAD_SUBIMAGE>(record, packet);
}

void _qlTalvorDSM_escTextureCopyFromFramebuffer(OglTextureObject* texture, INT level, INT xOffset, INT yOffset,
                                                INT windowX, INT windowY, INT width, INT height,
                                                DsmTextureHandle* handleNode) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // The source is the frame buffer, so queued drawing has to land there before it is copied.
  dsmFlush(record);
  QlTextureCopyFromFramebufferPacket packet{};
  packet.texture = word(texture);
  packet.level = level;
  packet.xOffset = xOffset;
  packet.yOffset = yOffset;
  packet.windowX = windowX;
  packet.windowY = windowY;
  packet.width = width;
  packet.height = height;
  packet.handleNode = word(handleNode);
  dsmEscape<QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER>(record, packet);
}

void _qlTalvorDSM_escTextureGenerateMipmaps(OglTextureObject* texture, DsmTextureHandle* handleNode) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  dsmFlush(record);
  QlTextureGenerateMipmapsPacket packet{};
  packet.texture = word(texture);
  packet.handleNode = word(handleNode);
  dsmEscape<QLCMD_TEXTURE_GENERATE_MIPMAPS>(record, packet);
}

// Runs from DllMain at process detach, where no context need be current. It therefore uses no
// private record: the device context comes from the desktop window, the kernel context is 0, and
// the process is named in the packet.
void _qlTalvorDSM_escTextureReleaseProcess(DWORD processId) {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  if (dc == nullptr) return;
  QlTextureReleaseProcessPacket packet{};
  packet.processId = processId;
  // dsmSendOnce does not count failures and makes no second try on a window, so the failure is
  // counted here.
  if (!dsmSendOnce<QLCMD_TEXTURE_RELEASE_PROCESS>(dc, 0, packet, nullptr, 0).ok) dsmCountEscapeFailure();
  ReleaseDC(desktop, dc);
}

bool _qlTalvorDSM_escTextureLoadTile(DsmTextureHandle* handleNode, INT x, INT y, DWORD size) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return false;
  dsmFlush(record);
  QlTextureLoadTilePacket packet{};
  // The texture is not a parameter but the record's currentTexture, so that field has to be set to
  // the intended texture before the call.
  packet.texture = word(record->currentTexture);
  packet.handleNode = word(handleNode);
  packet.x = x;
  packet.y = y;
  packet.size = size;
  return dsmEscape<QLCMD_TEXTURE_LOAD_TILE>(record, packet).ok;
}

// The slot forms: the client driver takes no result from them.
void _qlTalvorDSM_addSwapHintRect(GLint x, GLint y, GLsizei width, GLsizei height) {
  dsmAddSwapHintRect(x, y, width, height);
}

void _qlTalvorDSM_shareLists(IcdContext* contextA, DsmPrivateContext* privateA, DsmPrivateContext* privateB) {
  // Null records are turned away inside dsmShareLists, so they need no test here.
  dsmShareLists(contextA, privateA, privateB);
}
