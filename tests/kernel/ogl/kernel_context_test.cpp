// Kernel contexts: creation with its DMA buffers or in copy mode, the
// clean-up at deletion and at the end of the process, the window link,
// validation, make-current and the register read of the device module.
#include "context_fixture.h"
#include "icd/icd_exports.h"

namespace qltest {
namespace {

using KernelContextTest = KxContextTest;

// Follows one creation from the client's record to the kernel's copy: two DMA buffers are mapped
// into the process, and the engine addresses are kept on the kernel side alone.
TEST_F(KernelContextTest, CreationGivesTwoMappedBuffersAndKeepsTheEngineAddresses) {
  HWND window = openGlWindow(100, 100, 300, 200);
  ClientContext client;
  // Fills the words with a nonzero pattern, so the zeros found later must have been written by the
  // kernel.
  std::fill(std::begin(client.record->engineAddresses), std::end(client.record->engineAddresses), 0xDEADBEEFu);
  // Has to be set before the context is created; it shows up as noClip at the end of the test.
  setUserSetting("NO_OGL_CLIP", "TRUE");
  const std::size_t viewsBefore = viewsOf(qlp::currentProcess());
  ASSERT_EQ(create(client, dcOf(window)), 1);
  EXPECT_NE(client.id, 0u);

  const QlDmaBuffersOutput out = buffers(client);
  EXPECT_NE(out.first, 0u);
  EXPECT_NE(out.second, 0u);
  EXPECT_NE(out.first, out.second);
  EXPECT_EQ(viewsOf(qlp::currentProcess()), viewsBefore + 2);
  // The module writes its commands there.
  reinterpret_cast<volatile DWORD*>(out.first)[0] = 0;

  // User mode sees no kernel address; the kernel keeps them.
  for (DWORD word : client.record->engineAddresses) EXPECT_EQ(word, 0u);
  const qlkx::KernelContext* context = contextOf(client);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->engineAddresses[0], reinterpret_cast<std::uintptr_t>(info().textureWindow));
  EXPECT_EQ(context->engineAddresses[1], reinterpret_cast<std::uintptr_t>(info().registerBase));
  EXPECT_EQ(context->copyMode, 0u);
  // The scissor starts at 1600x1200 and not at the window's 300x200.
  EXPECT_EQ(context->scissor.width, 1600);
  EXPECT_EQ(context->scissor.height, 1200);
  EXPECT_EQ(info().noClip, 1);
  // A context keeps the image in use.
  EXPECT_EQ(qlkx::OglInUse(&record()), 1u);
}

TEST_F(KernelContextTest, DeletionUnmapsTheBuffersBeforeTheyGoBackToThePool) {
  HWND window = openGlWindow(100, 100, 300, 200);
  // Both baselines are taken before creation, so deletion must return exactly what creation took,
  // allocations as well as views.
  const std::size_t allocationsBefore = qlp::kernelAllocations();
  const std::size_t viewsBefore = viewsOf(qlp::currentProcess());
  ClientContext client;
  ASSERT_EQ(create(client, dcOf(window)), 1);
  ASSERT_EQ(viewsOf(qlp::currentProcess()), viewsBefore + 2);
  EXPECT_TRUE(send<QLCMD_DELETE_CONTEXT>(client).ok);
  EXPECT_EQ(viewsOf(qlp::currentProcess()), viewsBefore);
  EXPECT_EQ(qlp::kernelAllocations(), allocationsBefore);
  EXPECT_EQ(kx().contexts, nullptr);
  // The id names nothing any more.
  EXPECT_EQ(buffers(client).first, 0u);
  // The window goes too before the last question, so neither a context nor a window is left that
  // could keep the image in use.
  qlp::destroyWindow(window);
  EXPECT_EQ(qlkx::OglInUse(&record()), 0u);
}

TEST_F(KernelContextTest, TheEndOfTheProcessFreesWhatItsContextsHeld) {
  HWND window = openGlWindow(100, 100, 300, 200);
  HDC dc = dcOf(window);
  const std::size_t allocationsBefore = qlp::kernelAllocations();
  constexpr std::uint32_t kProcess = 4242;
  // Contexts belong to the process that is current when they are created, so the switch has to
  // come before both creations.
  qlp::setCurrentProcess(kProcess);
  ClientContext first;
  ClientContext second;
  ASSERT_EQ(create(first, dc), 1);
  ASSERT_EQ(create(second, dc), 1);
  ASSERT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(first).ok);
  EXPECT_EQ(info().currentKernelContext, contextOf(first));
  // Two contexts with two mapped buffers each make four views.
  EXPECT_EQ(viewsOf(kProcess), 4u);
  qlp::setCurrentProcess(0);
  // Another process cannot use them.
  EXPECT_EQ(buffers(first).first, 0u);

  qlp::endProcess(kProcess);
  EXPECT_EQ(qlp::driverObjects(kProcess), 0u);
  EXPECT_EQ(viewsOf(kProcess), 0u);
  // The board pointed at the first context; a pointer left behind would refer to freed memory.
  EXPECT_EQ(info().currentKernelContext, nullptr);
  EXPECT_EQ(qlp::kernelAllocations(), allocationsBefore);
  EXPECT_EQ(kx().contexts, nullptr);
}

TEST_F(KernelContextTest, FailedCreationAnswersWhatWasMissingAndKeepsNothing) {
  HWND window = openGlWindow(100, 100, 300, 200);
  const std::size_t allocationsBefore = qlp::kernelAllocations();
  struct Case {
    // How many allocations succeed before the one that fails. With 2, both records exist and must
    // be released again when the hardware context cannot be had.
    std::size_t skip;
    int answer;
  };
  // The context record, the list record, then the hardware context.
  for (const Case& c : {Case{0, -1}, Case{1, -1}, Case{2, -2}}) {
    SCOPED_TRACE(c.skip);
    qlp::failKernelAllocations(c.skip, 1);
    ClientContext client;
    EXPECT_EQ(create(client, dcOf(window)), c.answer);
    // Ends the forced failure before the counts are compared and before the next case allocates.
    qlp::failKernelAllocations(0, 0);
    EXPECT_EQ(qlp::kernelAllocations(), allocationsBefore);
    EXPECT_EQ(kx().contexts, nullptr);
  }
  // A record the kernel cannot write gets no context.
  ClientContext client;
  client.dc = dcOf(window);
  QlCreateContextPacket packet{};
  // Gives the address of the board's registers where the client's record belongs, so the call has
  // to answer with a fault and not with a context.
  packet.dsmPrivate = reinterpret_cast<ULONG_PTR>(info().registerBase);
  EXPECT_EQ(qlSendOglCmd<QLCMD_CREATE_CONTEXT>(client.dc, packet, &client.id, sizeof client.id).answer, QLESC_FAULT);
  EXPECT_EQ(kx().contexts, nullptr);
}

TEST_F(KernelContextTest, WithoutDmaBlocksTheContextCopiesItsBuffers) {
  HWND window = openGlWindow(100, 100, 300, 200);
  PoolInterface& pool = *info().poolInterface;
  std::vector<PoolBlock*> taken;
  // Empties the pool; allocBlock answers 0 on success, so the loop ends at the first refusal.
  for (PoolBlock* block = nullptr; pool.allocBlock(pool.context, kPoolBlockFixed, 0, &block) == 0; block = nullptr) {
    taken.push_back(block);
  }
  // One block left: the second cannot be had, and the first goes back.
  pool.freeBlock(pool.context, taken.back());
  // The block was already given back, so it must leave the list or the last loop would free it
  // twice.
  taken.pop_back();
  const std::size_t viewsBefore = viewsOf(qlp::currentProcess());
  ClientContext client;
  ASSERT_EQ(create(client, dcOf(window)), 1);
  // Creation still succeeds: running out of blocks turns on copy mode, and both buffer addresses
  // read as 0.
  EXPECT_EQ(contextOf(client)->copyMode, 1u);
  const QlDmaBuffersOutput out = buffers(client);
  EXPECT_EQ(out.first, 0u);
  EXPECT_EQ(out.second, 0u);
  EXPECT_EQ(viewsOf(qlp::currentProcess()), viewsBefore);
  for (PoolBlock* block : taken) pool.freeBlock(pool.context, block);
}

TEST_F(KernelContextTest, ADeletedWindowLeavesNoContextAttachedToIt) {
  HWND window = openGlWindow(100, 100, 300, 200);
  HWND other = openGlWindow(500, 100, 100, 100);
  ClientContext first;
  ClientContext second;
  ClientContext elsewhere;
  attach(elsewhere, other);
  attach(first, window);
  attach(second, window);
  // The second is current; the first is not, and still goes.
  ASSERT_EQ(info().currentKernelContext, contextOf(second));
  // Two contexts share this window, so the clean-up has to look beyond the current one; the
  // context on the other window must keep its link.
  qlp::destroyWindow(window);
  EXPECT_EQ(contextOf(first)->window, nullptr);
  EXPECT_EQ(contextOf(second)->window, nullptr);
  EXPECT_NE(contextOf(elsewhere)->window, nullptr);
  for (ClientContext* client : {&first, &second}) {
    // The old device context belonged to the destroyed window. Validating through another window's
    // context succeeds but reports the drawing as clipped away, because validation does not attach
    // the context to that window. The flag is cleared first so that the 1 must come from this
    // call.
    client->dc = dcOf(other);
    client->record->windowClippedAway = 0;
    EXPECT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(*client).ok);
    EXPECT_EQ(client->record->windowClippedAway, 1);
  }
}

TEST_F(KernelContextTest, AttachingCopiesTheWindowRectangleIntoTheClientRecord) {
  HWND window = openGlWindow(100, 120, 300, 200);
  ClientContext client;
  attach(client, window);
  const DsmPrivateContext& r = *client.record;
  EXPECT_EQ(r.windowX, 100);
  EXPECT_EQ(r.windowY, 120);
  EXPECT_EQ(r.windowWidth, 300);
  EXPECT_EQ(r.windowHeight, 200);
  EXPECT_EQ(r.windowWidthCopy, 300);
  EXPECT_EQ(r.windowHeightCopy, 200);
  EXPECT_EQ(r.windowClippedAway, 0);
  // Each word holds x in the upper 16 bits and y in the lower. The high corner is origin plus
  // size: 100 + 300 = 400 and 120 + 200 = 320.
  EXPECT_EQ(r.clipWindowLow, 100u << 16 | 120u);
  EXPECT_EQ(r.clipWindowHigh, 400u << 16 | 320u);
  EXPECT_EQ(_qlDsm_privateContext.load(), client.record.get());
}

TEST_F(KernelContextTest, ValidatingTheCurrentContextOfAnUnchangedWindowSubmitsTheDrawBufferOnly) {
  HWND window = openGlWindow(100, 100, 300, 200);
  ClientContext client;
  attach(client, window);
  // Attaching has already programmed the engine, so its writes are dropped and the single write
  // below belongs to the repeated validation.
  hw().clearLog();
  ASSERT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(client).ok);
  EXPECT_EQ(executed(), (Writes{{0xE0081C, 0}}));
  EXPECT_EQ(info().fifoCredit, 0);
}

TEST_F(KernelContextTest, ValidationSwitchesTheEngineToTheContext) {
  HWND window = openGlWindow(100, 100, 300, 200);
  ClientContext first;
  ClientContext second;
  attach(first, window);
  attach(second, window);
  // The context attached last is the current one, so making the first current is a real switch.
  ASSERT_EQ(*info().hwContext.currentContext, contextOf(second)->hwContext);
  ASSERT_TRUE(send<QLCMD_MAKE_CURRENT>(first).ok);
  EXPECT_EQ(*info().hwContext.currentContext, contextOf(first)->hwContext);
  EXPECT_EQ(info().currentKernelContext, contextOf(first));
  EXPECT_EQ(_qlDsm_privateContext.load(), first.record.get());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(_qlDi_publicContext.load()), 0x1000u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(_qlOgl_context.load()), 0x2000u);
}

TEST_F(KernelContextTest, MakeCurrentTakesTheOverlaySelectionFromTheCallersRecord) {
  HWND window = openGlWindow(100, 100, 300, 200);
  ClientContext mine;
  ClientContext other;
  attach(other, window);
  attach(mine, window);
  info().softImageOverlay = 1;
  // The masks differ, so the result tells whose record was read.
  other.record->overlaySelectMask = 240;
  mine.record->overlaySelectMask = 15;
  // Attaching left the caller's context current; validating the other one first makes the next
  // call a true change of context.
  ASSERT_TRUE(send<QLCMD_VALIDATE_CONTEXT>(other).ok);
  ASSERT_TRUE(send<QLCMD_MAKE_CURRENT>(mine).ok);
  EXPECT_EQ(info().overlayBufferSelect, 15u);
  info().softImageOverlay = 0;
}

TEST_F(KernelContextTest, TheModuleReadsTheRegisterTheEngineSetUpWrote) {
  HWND window = openGlWindow(100, 100, 300, 200);
  ClientContext client;
  attach(client, window);
  QlReadRegisterPacket packet{};
  packet.offset = 0xCB0038;
  QlWord20Output out{};
  ASSERT_TRUE(send<QLCMD_READ_REGISTER>(client, packet, &out, sizeof out).ok);
  // Four geometry accelerators by the board's tag: the last is 3.
  EXPECT_EQ(out.value, 3u);
  // The value comes from the simulated register itself: four accelerators, less one.
  EXPECT_EQ(out.value, hw().peek(0xCB0038));
  // Beyond the register file nothing is read (the answer stays as the
  // system handed it over).
  hw().clearLog();
  // A four-byte read from here would end at 0x1000000, one byte past a 16 MB range.
  packet.offset = 0xFFFFFD;
  // The nonzero start value shows that the 0 comes back from the call and is not what the caller
  // left there.
  out.value = 0x12345678;
  ASSERT_TRUE(send<QLCMD_READ_REGISTER>(client, packet, &out, sizeof out).ok);
  EXPECT_EQ(out.value, 0u);
  for (const board::LogEntry& e : hw().log()) EXPECT_NE(e.offset, 0xFFFFFDu);
}

TEST_F(KernelContextTest, AnotherProcessCannotNameTheContext) {
  HWND window = openGlWindow(100, 100, 300, 200);
  ClientContext client;
  attach(client, window);
  qlp::setCurrentProcess(777);
  // The answer says that the escape was handled, not that something was deleted; the check after
  // switching back shows the context still exists.
  EXPECT_TRUE(send<QLCMD_DELETE_CONTEXT>(client).ok);
  qlp::setCurrentProcess(0);
  EXPECT_NE(contextOf(client), nullptr);
}

}  // namespace
}  // namespace qltest
