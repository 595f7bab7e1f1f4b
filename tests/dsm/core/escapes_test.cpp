// The escape wrappers: every packet as the kernel receives it, the flush
// before it, busy repeats, the retry on a DC of the window, results and
// failures, the pixel transfers.
#include "core/escapes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/command_buffer.h"
#include "core/escape_sequence.h"
#include "dsm_harness.h"
#include "qlp/limits.h"
#include "win32/kernel32.h"

namespace {

using dsmtest::TestContext;
using qltest::EscapeRecord;

// Makes a pointer that serves as a recognisable number. Nothing may dereference it; the wrappers
// are expected to pass it on into the packet unchanged.
template <typename T>
T* fake(std::uintptr_t address) {
  return reinterpret_cast<T*>(address);
}
// Packets carry pointers as integers, so expected pointers are converted before they are compared.
ULONG_PTR word(const void* p) { return reinterpret_cast<ULONG_PTR>(p); }

// Compares the whole object, padding included, which suits blocks that are expected to arrive as
// exact copies.
template <typename T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The members are public because the row lambdas below are not members of the class, yet reach
// into the fixture to prepare, call and check.
class EscapesTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    // Pack and unpack differ in each value given here, so a wrapper that sends the wrong half of
    // the pair fails the byte comparison.
    pixelStore.pack = PixelStoreBlock{1, 0, {}, 11, 12, 13, 2, 14, 15};
    pixelStore.unpack = PixelStoreBlock{0, 1, {}, 21, 22, 23, 8, 24, 25};
    transfer.readBuffer = GL_BACK;
    transfer.readBufferRequested = GL_BACK_LEFT;
    transfer.mapColor = 1;
    transfer.indexShift = -3;
    // Multiples of a quarter are exact in binary, and each entry is different, so a shifted or
    // shortened copy shows.
    for (int i = 0; i < QL_SCALE_BIAS_COUNT; ++i) transfer.transferScaleBias[i] = 0.25f * static_cast<float>(i);
    transfer.zoom[0] = 2.0f;
    transfer.zoom[1] = -1.0f;
    transfer.transferOps = 0x2FFD;
    transfer.zoomActive = 1;
    for (int i = 0; i < QL_PIXEL_MAPS; ++i) {
      // Each map gets its own size and its own address; map 3, for example, has size 8 and points
      // at mapValues[3]. The tests compare the block itself and not the values behind it.
      maps.maps[i].size = 1 << i;
      maps.maps[i].values = &mapValues[i];
    }
    // The record only points at the fixture's blocks, so a test can change a block, or set one of
    // these pointers to null, before it calls a wrapper.
    record()->glPixelStore = &pixelStore;
    record()->glPixelTransfer = &transfer;
    record()->glPixelMaps = &maps;
  }

  // A single call's group waiting in the buffer.
  void pendingCall() {
    // Writes a header and two data words and then moves the write position past them. The position
    // is what makes them pending: three DWORDs, or the 12 bytes that the submit and list rows
    // expect.
    DWORD* at = dsmCallStart(record());
    at[0] = dsmCommandHeader(2, 0xCA2200);
    at[1] = 1;
    at[2] = 2;
    record()->cmdPtr = at + 3;
  }

  PixelStorePair pixelStore{};
  PixelTransferBlock transfer{};
  PixelMapBlock maps{};
  float mapValues[QL_PIXEL_MAPS] = {};
  // Wide enough for a returned pointer as well as for an INT, since call stores the wrapper's
  // answer here and check reads it afterwards.
  std::int64_t result = 0;
  char text[16] = {};
};

// One wrapper: how it is called, what the kernel must receive.
struct WrapperRow {
  // The loop over the rows does the checks that are common to the wrappers; check adds what is
  // particular to one packet or result.
  const char* name;
  DWORD subCommand;
  DWORD flags;
  // True when the pending group has to reach the kernel as its own submit before this wrapper's
  // packet.
  bool flushes;
  std::size_t inputBytes;
  std::size_t outputBytes;
  // Runs before the pending group is written and before the call, so it can also set up the
  // record.
  std::function<void(EscapesTest&)> prepare;  // outputs of the fake
  std::function<void(EscapesTest&)> call;
  std::function<void(EscapesTest&, const EscapeRecord&)> check;
};

constexpr DWORD kWindowFlag = QLCMD_FLAG_NEED_WINDOW;
const auto kNothing = [](EscapesTest&) {};

// The rows outlive this function. The fake pointers are therefore captured by value, and the
// arrays are static so that their addresses stay valid when the lambdas run.
std::vector<WrapperRow> wrapperRows() {
  auto* message = fake<DsmTextureMessage>(0x5000);
  auto* texture = fake<OglTextureObject>(0x6000);
  auto* node = fake<DsmTextureHandle>(0x7000);
  auto* list = fake<ListChunk>(0x8000);
  auto* region = fake<DsmBufferRegion>(0x9000);
  static DWORD feedback[QL_VERTEX_FEEDBACK_WORDS];
  static DWORD pixels[64];
  return {
      {"escCreateContext", QLCMD_CREATE_CONTEXT, 0, false, sizeof(QlCreateContextPacket), sizeof(QlWordOutput),
       [](EscapesTest& t) { t.endpoint->setOutput(QLCMD_CREATE_CONTEXT, {0x345}); },
       [](EscapesTest& t) { t.result = _qlTalvorDSM_escCreateContext(); },
       [](EscapesTest& t, const EscapeRecord& r) {
         // The loop gives the record a kernel context before the call, yet the header must carry
         // 0, because this packet asks for a new one. The first output word, 0x345, then has to
         // land in the record.
         auto p = r.packet<QlCreateContextPacket>();
         EXPECT_EQ(p.header.kernelContext, 0u);
         EXPECT_EQ(p.diPublic, word(&t.context.di));
         EXPECT_EQ(p.dsmPrivate, word(t.record()));
         EXPECT_EQ(p.dsmPublic, word(&t.context.dsmPublic));
         EXPECT_EQ(p.ogl, word(&t.context.ogl));
         EXPECT_EQ(t.result, 1);
         EXPECT_EQ(t.record()->kernelContext, 0x345u);
       }},
      {"escDeleteContext", QLCMD_DELETE_CONTEXT, 0, false, sizeof(QlHeaderOnlyPacket), 0, kNothing,
       [](EscapesTest&) { _qlTalvorDSM_escDeleteContext(); }, [](EscapesTest&, const EscapeRecord&) {}},
      {"escFreeListChunks", QLCMD_FREE_LIST_CHUNKS, 0, false, sizeof(QlListChunksPacket), 0, kNothing,
       [list](EscapesTest&) { _qlTalvorDSM_escFreeListChunks(list); },
       [list](EscapesTest&, const EscapeRecord& r) {
         // A group is pending while this runs, but freeing chunks neither submits it nor mentions
         // it: start and length are both 0.
         auto p = r.packet<QlListChunksPacket>();
         EXPECT_EQ(p.bufferStart, 0u);
         EXPECT_EQ(p.bufferBytes, 0u);
         EXPECT_EQ(p.firstChunk, word(list));
         // The OR is zero only if both words are.
         EXPECT_EQ(p.spare[0] | p.spare[1], 0u);
       }},
      {"escMakeCurrent", QLCMD_MAKE_CURRENT, 0, true, sizeof(QlHeaderOnlyPacket), 0, kNothing,
       [](EscapesTest&) { _qlTalvorDSM_escMakeCurrent(); }, [](EscapesTest&, const EscapeRecord&) {}},
      {"escAttachWindow", QLCMD_ATTACH_WINDOW, kWindowFlag, false, sizeof(QlHeaderOnlyPacket), 0, kNothing,
       [](EscapesTest&) { _qlTalvorDSM_escAttachWindow(); }, [](EscapesTest&, const EscapeRecord&) {}},
      {"escSetScissorEnable", QLCMD_SET_SCISSOR_ENABLE, 0, true, sizeof(QlScissorEnablePacket), 0, kNothing,
       [](EscapesTest& t) { t.result = _qlTalvorDSM_escSetScissorEnable(1); },
       [](EscapesTest& t, const EscapeRecord& r) {
         EXPECT_EQ(r.packet<QlScissorEnablePacket>().enable, 1u);
         EXPECT_EQ(t.result, 1);
       }},
      {"escSetScissorBox", QLCMD_SET_SCISSOR_BOX, 0, true, sizeof(QlRectPacket), 0, kNothing,
       [](EscapesTest& t) { t.result = _qlTalvorDSM_escSetScissorBox(1, 2, 3, 4); },
       [](EscapesTest& t, const EscapeRecord& r) {
         auto p = r.packet<QlRectPacket>();
         EXPECT_EQ((std::vector<INT>{p.x, p.y, p.width, p.height}), (std::vector<INT>{1, 2, 3, 4}));
         EXPECT_EQ(t.result, 1);
       }},
      {"escReadOcclusionResult", QLCMD_READ_OCCLUSION_RESULT, 0, true, sizeof(QlReadOcclusionResultPacket),
       sizeof(QlWord20Output),
       [](EscapesTest& t) {
         // The answer sits in the sixth output word, after five words that are zero here. A
         // wrapper reading the first word would return 0 instead of 1.
         t.endpoint->setOutput(QLCMD_READ_OCCLUSION_RESULT, {0, 0, 0, 0, 0, 1});
       },
       [](EscapesTest& t) { t.result = _qlTalvorDSM_escReadOcclusionResult(); },
       [](EscapesTest& t, const EscapeRecord& r) {
         // The wrapper takes no arguments, so the count of 2 is its own.
         EXPECT_EQ(r.packet<QlReadOcclusionResultPacket>().registerCount, 2u);
         EXPECT_EQ(t.result, 1);
       }},
      {"escReadBufferRegion", QLCMD_READ_BUFFER_REGION, kWindowFlag, true, sizeof(QlBufferRegionPacket), 0, kNothing,
       [region](EscapesTest& t) { t.result = word(_qlTalvorDSM_escReadBufferRegion(64, region, 1, 2, 3, 4, 0x4000)); },
       [region](EscapesTest& t, const EscapeRecord& r) {
         auto p = r.packet<QlBufferRegionPacket>();
         EXPECT_EQ((std::vector<INT>{p.x, p.y, p.width, p.height}), (std::vector<INT>{1, 2, 3, 4}));
         EXPECT_EQ(p.mask, 0x4000u);
         EXPECT_EQ(p.regionBytes, 64u);
         EXPECT_EQ(p.region, word(region));
         // Success is reported as a pointer to the context's icd member and not as a flag.
         EXPECT_EQ(static_cast<ULONG_PTR>(t.result), word(&t.context.icd));
         // After the transfer the record must hold -1 as its operation mode, and bits 8 to 12 of
         // the state flags, 0x1F00, must be set. The draw row expects the same.
         EXPECT_EQ(t.record()->operationMode, -1);
         EXPECT_EQ(t.context.di.stateFlags & 0x1F00, 0x1F00u);
       }},
      {"escDrawBufferRegion", QLCMD_DRAW_BUFFER_REGION, kWindowFlag, true, sizeof(QlBufferRegionPacket), 0, kNothing,
       [region](EscapesTest&) { _qlTalvorDSM_escDrawBufferRegion(64, region, 5, 6, 7, 8, 0x100); },
       [region](EscapesTest& t, const EscapeRecord& r) {
         auto p = r.packet<QlBufferRegionPacket>();
         EXPECT_EQ((std::vector<INT>{p.x, p.y, p.width, p.height}), (std::vector<INT>{5, 6, 7, 8}));
         EXPECT_EQ(p.mask, 0x100u);
         EXPECT_EQ(p.region, word(region));
         EXPECT_EQ(t.record()->operationMode, -1);
         EXPECT_EQ(t.context.di.stateFlags & 0x1F00, 0x1F00u);
       }},
      {"escSubmitDmaBuffer", QLCMD_SUBMIT_DMA_BUFFER, 0, false, sizeof(QlSubmitDmaBufferPacket), 0, kNothing,
       [](EscapesTest& t) { t.result = _qlTalvorDSM_escSubmitDmaBuffer(); },
       [](EscapesTest& t, const EscapeRecord& r) {
         // Here the pending group is the payload: it starts at the first buffer and is three
         // DWORDs long, so 12 bytes.
         auto p = r.packet<QlSubmitDmaBufferPacket>();
         EXPECT_EQ(p.bufferStart, word(t.buffers->buffer(0)));
         EXPECT_EQ(p.bufferBytes, 12u);
         EXPECT_EQ(p.reserved, 0u);
         EXPECT_EQ(t.result, 1);
       }},
      {"escExecuteListChunks", QLCMD_EXECUTE_LIST_CHUNKS, 0, false, sizeof(QlListChunksPacket), 0, kNothing,
       [list](EscapesTest& t) { t.result = word(_qlTalvorDSM_escExecuteListChunks(list, 5, 6)); },
       [list](EscapesTest& t, const EscapeRecord& r) {
         // The pending group travels inside this packet, so no separate submit goes ahead of it;
         // that is why the row has flushes at false while the length is 12.
         auto p = r.packet<QlListChunksPacket>();
         EXPECT_EQ(p.bufferStart, word(t.buffers->buffer(0)));
         EXPECT_EQ(p.bufferBytes, 12u);
         EXPECT_EQ(p.firstChunk, word(list));
         EXPECT_EQ(p.spare[0], 5u);
         EXPECT_EQ(p.spare[1], 6u);
         // On success the wrapper returns the start of the other buffer, and the record's own
         // start has moved there too. The next row needs a new attach because of this.
         EXPECT_EQ(static_cast<ULONG_PTR>(t.result), word(t.buffers->buffer(1)));
         EXPECT_EQ(t.record()->cmdStart, t.buffers->buffer(1));
       }},
      {"escClear", QLCMD_CLEAR, 0, true, sizeof(QlClearPacket), 0, kNothing,
       [](EscapesTest&) { _qlTalvorDSM_escClear(0x4500, 1, 2, 3, 4); },
       [](EscapesTest&, const EscapeRecord& r) {
         auto p = r.packet<QlClearPacket>();
         EXPECT_EQ(p.mask, 0x4500u);
         EXPECT_EQ((std::vector<INT>{p.x, p.y, p.width, p.height}), (std::vector<INT>{1, 2, 3, 4}));
       }},
      {"escAccum", QLCMD_ACCUM, 0, true, sizeof(QlAccumPacket), 0, kNothing,
       [](EscapesTest&) {
         // Values that are exact in binary, so the floats can be compared for equality after the
         // trip through the packet.
         const float color[4] = {0.125f, 0.25f, 0.5f, 0.75f};
         _qlTalvorDSM_escAccum(0x104, 0.5f, 1, 2, 3, 4, color);
       },
       [](EscapesTest&, const EscapeRecord& r) {
         auto p = r.packet<QlAccumPacket>();
         EXPECT_EQ(p.operation, 0x104u);
         EXPECT_EQ(p.value, 0.5f);
         EXPECT_EQ((std::vector<INT>{p.x, p.y, p.width, p.height}), (std::vector<INT>{1, 2, 3, 4}));
         EXPECT_EQ((std::vector<float>(p.color, p.color + 4)), (std::vector<float>{0.125f, 0.25f, 0.5f, 0.75f}));
       }},
      {"escReadRegister", QLCMD_READ_REGISTER, 0, true, sizeof(QlReadRegisterPacket), sizeof(QlWord20Output),
       [](EscapesTest& t) {
         // As with the occlusion result, the value is in the sixth output word; the bits must come
         // back unchanged, 0x80000.
         t.endpoint->setOutput(QLCMD_READ_REGISTER, {0, 0, 0, 0, 0, 0x80000});
       },
       [](EscapesTest& t) { t.result = _qlTalvorDSM_escReadRegister(0x922008); },
       [](EscapesTest& t, const EscapeRecord& r) {
         EXPECT_EQ(r.packet<QlReadRegisterPacket>().offset, 0x922008u);
         EXPECT_EQ(t.result, 0x80000);
       }},
      {"escReadVertexFeedback", QLCMD_READ_VERTEX_FEEDBACK, 0, true, sizeof(QlReadVertexFeedbackPacket), 0, kNothing,
       [](EscapesTest&) { _qlTalvorDSM_escReadVertexFeedback(feedback); },
       [](EscapesTest&, const EscapeRecord& r) {
         EXPECT_EQ(r.packet<QlReadVertexFeedbackPacket>().buffer, word(feedback));
       }},
      {"addSwapHintRect", QLCMD_ADD_SWAP_HINT_RECT, kWindowFlag, true, sizeof(QlRectPacket), 0, kNothing,
       [](EscapesTest& t) { t.result = dsmAddSwapHintRect(5, 6, 7, 8); },
       [](EscapesTest& t, const EscapeRecord& r) {
         auto p = r.packet<QlRectPacket>();
         EXPECT_EQ((std::vector<INT>{p.x, p.y, p.width, p.height}), (std::vector<INT>{5, 6, 7, 8}));
         EXPECT_EQ(t.result, 1);
       }},
      {"escGetDmaBuffers", QLCMD_GET_DMA_BUFFERS, 0, false, sizeof(QlHeaderOnlyPacket), sizeof(QlDmaBuffersOutput),
       [](EscapesTest& t) {
         // Fills the output structure as a whole, with a first buffer at 0x10000 and no second
         // one.
         t.endpoint->handle(QLCMD_GET_DMA_BUFFERS, [](qlp::EscapeCall& call) {
           QlDmaBuffersOutput output{0x10000, 0};
           std::memcpy(call.output.data(), &output, sizeof output);
           return 1;
         });
       },
       [](EscapesTest& t) {
         DWORD* first = nullptr;
         // Starts as a non-null pointer, so finding null afterwards proves that the wrapper wrote
         // it.
         DWORD* second = fake<DWORD>(1);
         _qlTalvorDSM_escGetDmaBuffers(&first, &second);
         // Folds both outputs into one number: 0x10000 for the first pointer plus 1 for a null
         // second gives the 0x10001 checked below.
         t.result = word(first) + (second == nullptr ? 1 : 0);
       },
       [](EscapesTest& t, const EscapeRecord&) { EXPECT_EQ(t.result, 0x10001); }},
      {"escReadConfigValue", QLCMD_READ_CONFIG_VALUE, 0, false, sizeof(QlReadConfigValuePacket), 0,
       [](EscapesTest& t) { t.endpoint->setUserSetting("FasterDownload", "TRUE"); },
       [](EscapesTest& t) { t.result = _qlTalvorDSM_escReadConfigValue("FasterDownload", t.text, sizeof t.text); },
       [](EscapesTest& t, const EscapeRecord& r) {
         // The row expects no output block at all: the text reaches the caller's buffer, whose
         // size travels in the packet.
         EXPECT_EQ(r.packet<QlReadConfigValuePacket>().bufferSize, sizeof t.text);
         EXPECT_STREQ(t.text, "TRUE");
         EXPECT_EQ(t.result, 1);
       }},
      {"escReadRawPixels", QLCMD_READ_PIXELS, 0, true, sizeof(QlReadPixelsPacket), 0, kNothing,
       [](EscapesTest&) { _qlTalvorDSM_escReadRawPixels(1, 2, 4, 2, 8, pixels); },
       [](EscapesTest&, const EscapeRecord& r) {
         auto p = r.packet<QlReadPixelsPacket>();
         // A raw read must not pick up the GL state. The fixture's blocks are full of non-zero
         // values, yet the packet has to carry a bare store with alignment 1 and zeroed transfer
         // and map blocks.
         PixelStoreBlock store{};
         store.alignment = 1;
         EXPECT_TRUE(sameBytes(p.store, store));
         EXPECT_TRUE(sameBytes(p.transfer, PixelTransferBlock{}));
         EXPECT_TRUE(sameBytes(p.maps, PixelMapBlock{}));
         // 4 x 2 pixels in 8 words is one pixel per word, which selects layout 20 and unsigned int
         // as the type.
         EXPECT_EQ(p.sourceLayout, 20u);
         EXPECT_EQ((std::vector<INT>{p.x, p.y}), (std::vector<INT>{1, 2}));
         EXPECT_EQ((std::vector<DWORD>{p.width, p.height}), (std::vector<DWORD>{4, 2}));
         EXPECT_EQ(p.format, static_cast<GLenum>(GL_COLOR_INDEX));
         EXPECT_EQ(p.type, static_cast<GLenum>(GL_UNSIGNED_INT));
         EXPECT_EQ(p.pixels, word(pixels));
       }},
      {"escReadPixels", QLCMD_READ_PIXELS, 0, true, sizeof(QlReadPixelsPacket), 0,
       [](EscapesTest& t) { t.record()->writeModeValue = 0x81070123; },
       [](EscapesTest&) { _qlTalvorDSM_escReadPixels(1, 2, 3, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels); },
       [](EscapesTest& t, const EscapeRecord& r) {
         auto p = r.packet<QlReadPixelsPacket>();
         // Reads use the pack half of the pixel store; the draw row below uses the unpack half.
         EXPECT_TRUE(sameBytes(p.store, t.pixelStore.pack));
         EXPECT_TRUE(sameBytes(p.transfer, t.transfer));
         EXPECT_TRUE(sameBytes(p.maps, t.maps));
         // The layout comes from the bits starting at bit 16 of the write mode: 0x81070123 gives
         // 7, with neither the 0x81 above nor the 0x0123 below leaking in.
         EXPECT_EQ(p.sourceLayout, 7u);
         EXPECT_EQ((std::vector<DWORD>{p.width, p.height}), (std::vector<DWORD>{3, 4}));
         EXPECT_EQ(p.format, static_cast<GLenum>(GL_RGBA));
         EXPECT_EQ(p.type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
         EXPECT_EQ(p.pixels, word(pixels));
       }},
      {"escDrawPixels", QLCMD_DRAW_PIXELS, 0, true, sizeof(QlDrawPixelsPacket), 0,
       [](EscapesTest& t) { t.record()->visualType = 1; },
       [](EscapesTest&) { _qlTalvorDSM_escDrawPixels(3, 4, GL_RGBA, GL_FLOAT, pixels); },
       [](EscapesTest& t, const EscapeRecord& r) {
         auto p = r.packet<QlDrawPixelsPacket>();
         EXPECT_TRUE(sameBytes(p.store, t.pixelStore.unpack));
         EXPECT_TRUE(sameBytes(p.transfer, t.transfer));
         EXPECT_TRUE(sameBytes(p.maps, t.maps));
         EXPECT_EQ((std::vector<DWORD>{p.width, p.height}), (std::vector<DWORD>{3, 4}));
         EXPECT_EQ(p.format, static_cast<GLenum>(GL_RGBA));
         EXPECT_EQ(p.type, static_cast<GLenum>(GL_FLOAT));
         // The flag follows the record's visual type, set to 1 in prepare, and not the format
         // argument. A later test covers type 3.
         EXPECT_EQ(p.flags, QL_DRAWPIX_FLAG_RGBA);
         EXPECT_EQ(p.pixels, word(pixels));
       }},
      {"escResetOcclusionResult", QLCMD_RESET_OCCLUSION_RESULT, 0, true, sizeof(QlHeaderOnlyPacket),
       QL_RESET_OCCLUSION_OUTPUT, kNothing, [](EscapesTest& t) { t.result = _qlTalvorDSM_escResetOcclusionResult(); },
       [](EscapesTest& t, const EscapeRecord&) { EXPECT_EQ(t.result, 1); }},
      {"validBackBufferHint", QLCMD_QUERY_BACK_BUFFER_VALID, kWindowFlag, true, sizeof(QlRectPacket), 0, kNothing,
       [](EscapesTest& t) { t.result = _qlTalvorDSM_validBackBufferHint(1, 2, 3, 4); },
       [](EscapesTest& t, const EscapeRecord& r) {
         auto p = r.packet<QlRectPacket>();
         // The wrapper was called with 1, 2, 3, 4, but the rectangle it sends is all zero. Its
         // arguments do not reach the kernel.
         EXPECT_EQ((std::vector<INT>{p.x, p.y, p.width, p.height}), (std::vector<INT>{0, 0, 0, 0}));
         EXPECT_EQ(t.result, TRUE);
       }},
      {"shareLists", QLCMD_SHARE_LISTS, 0, false, sizeof(QlShareListsPacket), 0, kNothing,
       [](EscapesTest& t) {
         // Lives only for the duration of the call. The check therefore relies on the number 0x88
         // in the packet and not on the record it came from.
         TestContext other;
         other.record->kernelContext = 0x88;
         t.result = dsmShareLists(&t.context.icd, t.record(), other.record);
       },
       [](EscapesTest& t, const EscapeRecord& r) {
         EXPECT_EQ(r.packet<QlShareListsPacket>().destinationContext, 0x88u);
         EXPECT_EQ(t.result, 1);
       }},
      {"escValidateContext", QLCMD_VALIDATE_CONTEXT, 0, true, sizeof(QlValidateContextPacket), sizeof(QlWordOutput),
       kNothing, [](EscapesTest&) { _qlTalvorDSM_escValidateContext(); },
       [](EscapesTest&, const EscapeRecord& r) { EXPECT_EQ(r.packet<QlValidateContextPacket>().unused, 0u); }},
      {"escTextureCreate", QLCMD_TEXTURE_CREATE, 0, true, sizeof(QlTextureMessagePacket), sizeof(QlWordOutput),
       kNothing, [message](EscapesTest& t) { t.result = _qlTalvorDSM_escTextureCreate(message); },
       [message](EscapesTest& t, const EscapeRecord& r) {
         EXPECT_EQ(r.packet<QlTextureMessagePacket>().message, word(message));
         // For creation 0 means success, the opposite of most INT results in this table; a failed
         // escape answers 1.
         EXPECT_EQ(t.result, 0);
       }},
      {"escTextureMakeResident", QLCMD_TEXTURE_MAKE_RESIDENT, 0, true, sizeof(QlTextureMessagePacket),
       sizeof(QlWordOutput), [](EscapesTest& t) { t.endpoint->setOutput(QLCMD_TEXTURE_MAKE_RESIDENT, {2}); },
       [message](EscapesTest& t) { t.result = _qlTalvorDSM_escTextureMakeResident(message); },
       [message](EscapesTest& t, const EscapeRecord& r) {
         EXPECT_EQ(r.packet<QlTextureMessagePacket>().message, word(message));
         // The first output word is handed back as it is, so a 2 is not reduced to a yes or no.
         EXPECT_EQ(t.result, 2);
       }},
      {"escTextureReadBack", QLCMD_TEXTURE_READ_BACK, 0, true, sizeof(QlTextureMessagePacket), sizeof(QlWordOutput),
       kNothing, [message](EscapesTest&) { _qlTalvorDSM_escTextureReadBack(message); },
       [message](EscapesTest&, const EscapeRecord& r) {
         EXPECT_EQ(r.packet<QlTextureMessagePacket>().message, word(message));
       }},
      {"escTextureDelete", QLCMD_TEXTURE_DELETE, 0, true, sizeof(QlTextureMessagePacket), sizeof(QlWordOutput),
       kNothing, [message](EscapesTest&) { _qlTalvorDSM_escTextureDelete(message); },
       [message](EscapesTest&, const EscapeRecord& r) {
         EXPECT_EQ(r.packet<QlTextureMessagePacket>().message, word(message));
       }},
      {"escTextureSlotOp", QLCMD_TEXTURE_SLOT_OP, 0, true, sizeof(QlTextureSlotOpPacket), sizeof(QlWordOutput),
       [](EscapesTest& t) { t.endpoint->setOutput(QLCMD_TEXTURE_SLOT_OP, {1}); },
       [](EscapesTest& t) { t.result = _qlTalvorDSM_escTextureSlotOp(3, 17, 1234, 0x7FFF12345678, 99); },
       [](EscapesTest& t, const EscapeRecord& r) {
         auto p = r.packet<QlTextureSlotOpPacket>();
         EXPECT_EQ(p.op, 3u);
         EXPECT_EQ(p.slot, 17);
         EXPECT_EQ(p.processId, 1234u);
         // The handle needs more than 32 bits, so a wrapper or packet field that cuts it down
         // would fail here.
         EXPECT_EQ(p.handle, INT_PTR{0x7FFF12345678});
         EXPECT_EQ(p.priority, 99u);
         EXPECT_EQ(t.result, 1);
       }},
      {"escTextureLoadSubimage", QLCMD_TEXTURE_LOAD_SUBIMAGE, 0, true, sizeof(QlTextureLoadSubimagePacket), 0, kNothing,
       [texture, node](EscapesTest&) {
         _qlTalvorDSM_escTextureLoadSubimage(texture, 1, 2, 3, 4, 5, 6, 7, pixels, node, -3, 9);
       },
       [texture, node](EscapesTest&, const EscapeRecord& r) {
         auto p = r.packet<QlTextureLoadSubimagePacket>();
         EXPECT_EQ(p.texture, word(texture));
         // Seven different numbers in a row, so that two swapped arguments cannot cancel out.
         EXPECT_EQ((std::vector<INT>{p.level, p.xOffset, p.yOffset, p.zOffset, p.width, p.height, p.depth}),
                   (std::vector<INT>{1, 2, 3, 4, 5, 6, 7}));
         EXPECT_EQ(p.source, word(pixels));
         EXPECT_EQ(p.handleNode, word(node));
         // A negative layout has to survive, so the field is signed.
         EXPECT_EQ(p.sourceLayout, -3);
         EXPECT_EQ(p.rowPadding, 9);
       }},
      {"escTextureCopyFromFramebuffer", QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER, 0, true,
       sizeof(QlTextureCopyFromFramebufferPacket), 0, kNothing,
       [texture, node](EscapesTest&) {
         _qlTalvorDSM_escTextureCopyFromFramebuffer(texture, 1, 2, 3, 4, 5, 6, 7, node);
       },
       [texture, node](EscapesTest&, const EscapeRecord& r) {
         auto p = r.packet<QlTextureCopyFromFramebufferPacket>();
         EXPECT_EQ(p.texture, word(texture));
         // Unlike the subimage load, this takes a window position where the other has a depth
         // offset, and it has no depth or source pointer.
         EXPECT_EQ((std::vector<INT>{p.level, p.xOffset, p.yOffset, p.windowX, p.windowY, p.width, p.height}),
                   (std::vector<INT>{1, 2, 3, 4, 5, 6, 7}));
         EXPECT_EQ(p.handleNode, word(node));
       }},
      {"escTextureGenerateMipmaps", QLCMD_TEXTURE_GENERATE_MIPMAPS, 0, true, sizeof(QlTextureGenerateMipmapsPacket), 0,
       kNothing, [texture, node](EscapesTest&) { _qlTalvorDSM_escTextureGenerateMipmaps(texture, node); },
       [texture, node](EscapesTest&, const EscapeRecord& r) {
         auto p = r.packet<QlTextureGenerateMipmapsPacket>();
         EXPECT_EQ(p.texture, word(texture));
         EXPECT_EQ(p.handleNode, word(node));
       }},
      {"escTextureReleaseProcess", QLCMD_TEXTURE_RELEASE_PROCESS, 0, false, sizeof(QlTextureReleaseProcessPacket), 0,
       kNothing, [](EscapesTest&) { _qlTalvorDSM_escTextureReleaseProcess(4321); },
       [](EscapesTest&, const EscapeRecord& r) {
         // Meant to work without any context: no flush, a zero kernel context and the desktop
         // window in place of the drawable.
         EXPECT_EQ(r.packet<QlTextureReleaseProcessPacket>().header.kernelContext, 0u);
         EXPECT_EQ(r.packet<QlTextureReleaseProcessPacket>().processId, 4321u);
         EXPECT_EQ(r.window, GetDesktopWindow());
       }},
      {"escTextureLoadTile", QLCMD_TEXTURE_LOAD_TILE, 0, true, sizeof(QlTextureLoadTilePacket), 0,
       [texture](EscapesTest& t) { t.record()->currentTexture = texture; },
       [node](EscapesTest&) { _qlTalvorDSM_escTextureLoadTile(node, 256, 512, 256); },
       [texture, node](EscapesTest&, const EscapeRecord& r) {
         auto p = r.packet<QlTextureLoadTilePacket>();
         // The texture is not an argument; the wrapper takes it from the record's current texture,
         // which prepare has set.
         EXPECT_EQ(p.texture, word(texture));
         EXPECT_EQ(p.handleNode, word(node));
         EXPECT_EQ((std::vector<INT>{p.x, p.y}), (std::vector<INT>{256, 512}));
         EXPECT_EQ(p.size, 256u);
       }},
  };
}

// The rows share one fixture, so each pass first resets the buffers, the kernel context and the
// recorded packets. Then it runs prepare, leaves a group pending, calls the wrapper and compares
// what arrived.
TEST_F(EscapesTest, EveryWrapperSendsItsPacketAfterTheFlushItNeeds) {
  std::vector<WrapperRow> rows = wrapperRows();
  // A guard on the table itself: a wrapper that is added or dropped has to be reflected here.
  ASSERT_EQ(rows.size(), 36u);
  for (const WrapperRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Needed on each pass, because wrappers that do not flush leave the group behind, and
    // executing list chunks leaves the other buffer current.
    buffers->attach(record());
    // The creation row replaces this value with 0x345, which would make the header checks of later
    // rows fail.
    record()->kernelContext = kKernelContext;
    endpoint->clearRecords();
    row.prepare(*this);
    pendingCall();
    row.call(*this);

    // The exact sequence expected. A flushing wrapper gives the submit and then its own command;
    // the submit wrapper gives a single submit, because its own command is that submit; the others
    // give just their own.
    std::vector<DWORD> expected;
    if (row.flushes || row.subCommand == QLCMD_SUBMIT_DMA_BUFFER) expected.push_back(QLCMD_SUBMIT_DMA_BUFFER);
    if (row.subCommand != QLCMD_SUBMIT_DMA_BUFFER) expected.push_back(row.subCommand);
    ASSERT_EQ(subCommands(), expected);
    // If there was a flush it came first, so the last record is the wrapper's own packet.
    EscapeRecord sent = endpoint->records().back();
    OglCmdHeader header = sent.packet<OglCmdHeader>();
    EXPECT_EQ(header.subCommand, row.subCommand);
    EXPECT_EQ(header.flags, row.flags);
    EXPECT_EQ(header.windowObject, 0u);
    EXPECT_EQ(header.reserved, 0u);
    // Creation and process release send a zero kernel context, and the release goes to the desktop
    // window, so their own rows check those fields instead.
    if (row.subCommand != QLCMD_CREATE_CONTEXT && row.subCommand != QLCMD_TEXTURE_RELEASE_PROCESS) {
      EXPECT_EQ(header.kernelContext, kKernelContext);
      EXPECT_EQ(sent.dc, dc);
    }
    EXPECT_EQ(sent.code, OPENGL_CMD);
    EXPECT_EQ(sent.input.size(), row.inputBytes);
    EXPECT_EQ(sent.outputSize, row.outputBytes);
    row.check(*this, sent);
    // A wrapper that does not flush may leave the group in the buffer, so a clean stream is only
    // demanded of those that do.
    if (row.flushes) expectCleanStream();
  }
}

// The failure count is compared as well: having no current record is a quiet no-op and not a
// failed escape.
TEST_F(EscapesTest, WithoutACurrentRecordNothingIsSent) {
  std::uint64_t failures = dsmEscapeFailures();
  makeCurrent(nullptr);
  for (const WrapperRow& row : wrapperRows()) {
    // These two do not depend on the current record: sharing gets its records as arguments, and
    // the process release needs only the process id.
    if (row.subCommand == QLCMD_SHARE_LISTS || row.subCommand == QLCMD_TEXTURE_RELEASE_PROCESS) continue;
    SCOPED_TRACE(row.name);
    row.call(*this);
  }
  _qlTalvorDSM_flush();
  _qlTalvorDSM_finish();
  DWORD* position = record()->cmdPtr;
  // Without a record the position comes back unchanged, so a caller does not end up in another
  // buffer.
  EXPECT_EQ(_qlTalvorDSM_advanceCommandBuffer(position, 1), position);
  EXPECT_TRUE(endpoint->records().empty());
  EXPECT_EQ(dsmEscapeFailures(), failures);
}

// Five busy answers and then a success make six sends. Both the DC and the bytes must be the same
// in each, since a busy answer is no reason to change either.
TEST_F(EscapesTest, BusyAnswersAreRepeatedOnTheSameDc) {
  endpoint->queueAnswers(QLCMD_CLEAR, {QLESC_BUSY, QLESC_BUSY, QLESC_BUSY, QLESC_BUSY, QLESC_BUSY, 1});
  _qlTalvorDSM_escClear(0x100, 0, 0, 0, 0);
  std::vector<EscapeRecord> sent = endpoint->records();
  ASSERT_EQ(sent.size(), 6u);
  for (const EscapeRecord& r : sent) {
    EXPECT_EQ(r.dc, dc);
    EXPECT_EQ(r.input, sent.front().input);
  }
}

TEST_F(EscapesTest, BusyPastTheLimitIsAFailureWithoutRetry) {
  // Lowers the limit so the test ends after ten attempts.
  qlp::setLimit(kDsmEscapeBusy.name, 10);
  std::uint64_t failures = dsmEscapeFailures();
  endpoint->alwaysAnswer(QLCMD_SET_SCISSOR_BOX, QLESC_BUSY);
  EXPECT_EQ(_qlTalvorDSM_escSetScissorBox(0, 0, 8, 8), 0);
  // Ten sends and no eleventh: running out of busy repeats does not lead on to the retry on a DC
  // of the window.
  EXPECT_EQ(endpoint->records().size(), 10u);
  for (const EscapeRecord& r : endpoint->records()) EXPECT_EQ(r.dc, dc);
  // The whole series counts as one timeout and one failure, not as one per attempt.
  EXPECT_EQ(qlp::timeoutCount(kDsmEscapeBusy.name), 1u);
  EXPECT_EQ(dsmEscapeFailures(), failures + 1);
}

TEST_F(EscapesTest, AnswerBelowOneIsSentOnceMoreOnADcOfTheWindow) {
  struct Row {
    std::vector<int> answers;
    INT result;
  };
  // With one queued 0, the second send finds the queue empty and succeeds, so the result is 1. Two
  // zeros use up both attempts and give 0. A negative answer is treated like 0.
  for (const Row& row : {Row{{0}, 1}, Row{{0, 0}, 0}, Row{{-1, 1}, 1}}) {
    SCOPED_TRACE(row.answers.size());
    endpoint->clearRecords();
    endpoint->queueAnswers(QLCMD_ADD_SWAP_HINT_RECT, row.answers);
    EXPECT_EQ(dsmAddSwapHintRect(1, 2, 3, 4), row.result);
    std::vector<EscapeRecord> sent = endpoint->records();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].dc, dc);
    // The retry uses another DC, but one that belongs to the same window, and sends the same
    // bytes.
    EXPECT_NE(sent[1].dc, dc);
    EXPECT_EQ(sent[1].window, window);
    EXPECT_EQ(sent[1].input, sent[0].input);
    // ReleaseDC returns 0 for a DC that is no longer held, which shows that the wrapper gave back
    // the one it had obtained.
    EXPECT_EQ(ReleaseDC(window, sent[1].dc), 0);  // already released
  }
}

TEST_F(EscapesTest, NoRetryWhenTheWindowHasNoDc) {
  HWND gone = qlp::createWindow(0, 0, 10, 10);
  qlp::destroyWindow(gone);
  // Only the window handle is replaced. The first send still has its DC, but there is no live
  // window to get a second one from, so one record remains.
  context.di.hwnd = gone;
  endpoint->alwaysAnswer(QLCMD_CLEAR, 0);
  _qlTalvorDSM_escClear(0x100, 0, 0, 0, 0);
  EXPECT_EQ(endpoint->records().size(), 1u);
}

// Two calls that each fault give two records and two failures. A fault thus ends the call at once,
// unlike an answer of 0, which earns a second send.
TEST_F(EscapesTest, AFaultIsAFailureAndIsNotSentAgain) {
  std::uint64_t failures = dsmEscapeFailures();
  endpoint->alwaysAnswer(QLCMD_QUERY_BACK_BUFFER_VALID, QLESC_FAULT);
  EXPECT_EQ(_qlTalvorDSM_validBackBufferHint(0, 0, 1, 1), FALSE);
  endpoint->alwaysAnswer(QLCMD_SET_SCISSOR_ENABLE, QLESC_FAULT);
  EXPECT_EQ(_qlTalvorDSM_escSetScissorEnable(1), 0);
  EXPECT_EQ(endpoint->records().size(), 2u);
  EXPECT_EQ(dsmEscapeFailures(), failures + 2);
}

TEST_F(EscapesTest, BackBufferHintAnswersTheLastAttempt) {
  struct Row {
    std::vector<int> answers;
    BOOL valid;
    std::size_t sent;
  };
  // In the last row the first answer is 0 and the second 1, and the result is TRUE, so the retry
  // decides.
  for (const Row& row : {Row{{1}, TRUE, 1}, Row{{0, 0}, FALSE, 2}, Row{{0, 1}, TRUE, 2}}) {
    endpoint->clearRecords();
    endpoint->queueAnswers(QLCMD_QUERY_BACK_BUFFER_VALID, row.answers);
    EXPECT_EQ(_qlTalvorDSM_validBackBufferHint(0, 0, 1, 1), row.valid);
    EXPECT_EQ(endpoint->records().size(), row.sent);
  }
}

// The first context is not the fixture's, and it has its own window and DC. This shows that
// sharing works from the records it is given: both sends carry 0x11 in the header, and the retry
// goes to firstWindow.
TEST_F(EscapesTest, ShareListsRetriesOnTheFirstContextsWindow) {
  TestContext first;
  HWND firstWindow = qlp::createWindow(100, 100, 50, 50);
  HDC firstDc = GetDC(firstWindow);
  bind(first, firstWindow, firstDc);
  first.record->kernelContext = 0x11;
  TestContext second;
  second.record->kernelContext = 0x22;
  // One failing answer forces the retry; the second send then succeeds.
  endpoint->queueAnswers(QLCMD_SHARE_LISTS, {0});
  EXPECT_EQ(dsmShareLists(&first.icd, first.record, second.record), 1);
  std::vector<EscapeRecord> sent = endpoint->records();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dc, firstDc);
  EXPECT_EQ(sent[1].window, firstWindow);
  for (const EscapeRecord& r : sent) {
    EXPECT_EQ(r.packet<QlShareListsPacket>().header.kernelContext, 0x11u);
    EXPECT_EQ(r.packet<QlShareListsPacket>().destinationContext, 0x22u);
  }
}

TEST_F(EscapesTest, FailedCreationLeavesNoKernelContext) {
  // An ordinary negative answer, so the creation is tried twice. After that the record must hold
  // 0, so that it is not mistaken for a created context.
  endpoint->alwaysAnswer(QLCMD_CREATE_CONTEXT, -2);
  EXPECT_EQ(_qlTalvorDSM_escCreateContext(), 0);
  EXPECT_EQ(record()->kernelContext, 0u);
  EXPECT_EQ(endpoint->records().size(), 2u);  // retried once on the window's DC
}

// The meaning of the result differs by wrapper. Creation and residency report 1 on failure, while
// the slot operation reports 0. The output words alone would mislead, because an untouched zero
// word reads as success for creation.
TEST_F(EscapesTest, TextureAnswersOfAFailedEscapeAreNotSuccesses) {
  auto* message = fake<DsmTextureMessage>(0x5000);
  endpoint->alwaysAnswer(QLCMD_TEXTURE_CREATE, 0);
  endpoint->alwaysAnswer(QLCMD_TEXTURE_MAKE_RESIDENT, QLESC_FAULT);
  endpoint->alwaysAnswer(QLCMD_TEXTURE_SLOT_OP, 0);
  EXPECT_EQ(_qlTalvorDSM_escTextureCreate(message), 1u);
  EXPECT_EQ(_qlTalvorDSM_escTextureMakeResident(message), 1u);
  EXPECT_EQ(_qlTalvorDSM_escTextureSlotOp(0, 1, 2, 3, 4), 0u);
}

// A null colour is allowed and must lead to four zero words.
TEST_F(EscapesTest, AccumWithoutColourSendsZeroColourWords) {
  _qlTalvorDSM_escAccum(0x100, 1.0f, 0, 0, 16, 16, nullptr);
  auto p = endpoint->records(QLCMD_ACCUM).at(0).packet<QlAccumPacket>();
  EXPECT_EQ((std::vector<float>(p.color, p.color + 4)), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(EscapesTest, RawReadsTakeOneOrFourPixelsPerWordOnly) {
  static DWORD pixels[16];
  struct Row {
    INT width, height;
    DWORD words;
    bool sent;
    DWORD source;
    GLenum format, type;
    INT alignment;
  };
  // The pixel count must be exactly one or four times the word count. 4 x 2 in 8 words sends
  // unsigned ints with alignment 1; in 2 words it sends unsigned bytes with alignment 4. Five
  // pixels in four words must be refused, although integer division would give 1.
  const Row rows[] = {
      {4, 2, 8, true, 20, GL_COLOR_INDEX, GL_UNSIGNED_INT, 1},
      {4, 2, 2, true, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 4},
      {4, 2, 0, false, 0, 0, 0, 0},  // no words
      {4, 2, 4, false, 0, 0, 0, 0},  // two pixels a word
      {5, 1, 4, false, 0, 0, 0, 0},  // five pixels in four words
      {3, 1, 1, false, 0, 0, 0, 0},  // three pixels a word
      {-4, 2, 8, false, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " in " << row.words);
    endpoint->clearRecords();
    _qlTalvorDSM_escReadRawPixels(0, 0, row.width, row.height, row.words, pixels);
    std::vector<EscapeRecord> sent = endpoint->records(QLCMD_READ_PIXELS);
    ASSERT_EQ(sent.size(), row.sent ? 1u : 0u);
    // For a refused read there is no packet to look into.
    if (!row.sent) continue;
    auto p = sent[0].packet<QlReadPixelsPacket>();
    EXPECT_EQ(p.sourceLayout, row.source);
    EXPECT_EQ(p.format, row.format);
    EXPECT_EQ(p.type, row.type);
    EXPECT_EQ(p.store.alignment, row.alignment);
  }
}

TEST_F(EscapesTest, ReadPixelsSourceFollowsTheFormat) {
  record()->writeModeValue = 0x00050000;
  struct Row {
    GLenum format;
    DWORD source;
  };
  // Stencil and depth have fixed layouts, 21 and 20. The two colour formats take theirs from the
  // write mode, where 0x00050000 gives 5.
  for (Row row : {Row{GL_STENCIL_INDEX, 21}, Row{GL_DEPTH_COMPONENT, 20}, Row{GL_RGBA, 5}, Row{GL_COLOR_INDEX, 5}}) {
    endpoint->clearRecords();
    _qlTalvorDSM_escReadPixels(0, 0, 1, 1, row.format, GL_FLOAT, nullptr);
    EXPECT_EQ(endpoint->records(QLCMD_READ_PIXELS).at(0).packet<QlReadPixelsPacket>().sourceLayout, row.source);
  }
}

TEST_F(EscapesTest, PixelTransfersWaitForTheGlStateBlocks) {
  // One missing block of the three is enough: neither the read nor the draw may send a packet with
  // part of its state.
  record()->glPixelMaps = nullptr;
  _qlTalvorDSM_escReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, nullptr);
  _qlTalvorDSM_escDrawPixels(1, 1, GL_RGBA, GL_FLOAT, nullptr);
  EXPECT_TRUE(endpoint->records().empty());
}

TEST_F(EscapesTest, DrawPixelsFlagsAColourIndexVisual) {
  // The counterpart of the table's draw row: visual type 3 leaves the flags at 0, where type 1
  // sets the RGBA flag.
  record()->visualType = 3;
  _qlTalvorDSM_escDrawPixels(1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(endpoint->records(QLCMD_DRAW_PIXELS).at(0).packet<QlDrawPixelsPacket>().flags, 0u);
}

// Two successful executions go from buffer 0 to 1 and back to 0, and a failing one stays at 0. The
// returned pointer names the buffer that is current afterwards in each case.
TEST_F(EscapesTest, ExecuteListChunksMakesTheOtherBufferCurrent) {
  auto* list = fake<ListChunk>(0x8000);
  EXPECT_EQ(_qlTalvorDSM_escExecuteListChunks(list, 0, 0), buffers->buffer(1));
  // Puts the write position back at the start of the new buffer, so the next execution begins with
  // nothing pending.
  record()->cmdPtr = record()->cmdStart;
  EXPECT_EQ(_qlTalvorDSM_escExecuteListChunks(list, 0, 0), buffers->buffer(0));
  record()->cmdPtr = record()->cmdStart;
  // A failed execution leaves the same buffer current.
  endpoint->alwaysAnswer(QLCMD_EXECUTE_LIST_CHUNKS, QLESC_FAULT);
  // On failure the result is the unchanged buffer and not null, so the caller can go on writing
  // there.
  EXPECT_EQ(_qlTalvorDSM_escExecuteListChunks(list, 0, 0), buffers->buffer(0));
}

}  // namespace
