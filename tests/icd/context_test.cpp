// Contexts: creation and its unwinding, make-current, release, deletion, the
// in-use count, the single-threaded flag and the mirrors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/glob_pools.h"
#include "core/ogl_env.h"
#include "core/ocm_context.h"
#include "core/ogl_lock.h"
#include "core/ogl_tex_objects.h"
#include "dlist/dlm_module.h"
#include "icd/ogl_context.h"
#include "icd_harness.h"
#include "pipeline/pcm_context.h"
#include "win32/opengl32.h"

namespace {

using icdtest::CountingHeap;
using icdtest::Worker;
using Texts = std::vector<std::string>;

// Wraps the shared fixture in checks on process-wide state. Whatever a test does, it must end with
// no context in use and the single-threaded flag set, or the state would leak into the next test.
class Contexts : public icdtest::DriverTest {
 protected:
  // The checks come before the base class's own clean-up, so they see the state as the test left
  // it. A test that forgets to release or destroy a current context fails here.
  void TearDown() override {
    EXPECT_EQ(_qlOgl_contextsInUse.load(), 0u);
    EXPECT_EQ(_qlOgl_singleThreaded.load(), 1);
    icdtest::DriverTest::TearDown();
  }

  // Every mirror names the context (or all are null).
  static void expectMirrors(const IcdContext* context) {
    // The mirrors are process-wide copies of the current context's record pointers, not per-thread
    // values: the tests read them from the main thread while the context is current on a worker.
    // They must change together, as a mix would pair one context's records with another's.
    EXPECT_EQ(_qlOgl_context.load(), context != nullptr ? context->ogl : nullptr);
    EXPECT_EQ(_qlGlob_context.load(), context != nullptr ? context->glob : nullptr);
    EXPECT_EQ(_qlSum_context.load(), context != nullptr ? context->sum : nullptr);
    EXPECT_EQ(_qlPcm_context.load(), context != nullptr ? context->pcm : nullptr);
    EXPECT_EQ(_qlOcm_context.load(), context != nullptr ? context->ocm : nullptr);
    EXPECT_EQ(_qlDlm_context.load(), context != nullptr ? context->dlm : nullptr);
    EXPECT_EQ(_qlDi_publicContext.load(), context != nullptr ? context->diPublic : nullptr);
    EXPECT_EQ(_qlDsm_publicContext.load(), context != nullptr ? context->dsmPublic : nullptr);
    EXPECT_EQ(_qlDsm_privateContext.load(), context != nullptr ? context->dsmPrivate : nullptr);
  }
};

// Turns a pointer into a number, for the offset and alignment arithmetic below.
std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The records share one allocation, each beginning where the one before it ends, rounded up to 8
// bytes. A record added or moved in the block has to be added or moved in both arrays here.
TEST_F(Contexts, TheRecordsAreCarvedFromOneBlockInOrder) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  const void* records[] = {context->ogl, context->glob, context->sum, context->pcm,
                           context->ocm, context->dlm,  context->diPublic};
  // Shifted by one against the records: entry i is the size of what lies before record i,
  // beginning with IcdContext itself. The size of the last record is not needed, since nothing
  // after it is checked.
  const std::size_t sizes[] = {sizeof(IcdContext), sizeof(OglContext), sizeof(GlobContext), sizeof(SumContext),
                               _qlPcm_contextSize(),  _qlOcm_contextSize(), _qlDlm_contextSize()};
  std::uintptr_t expected = address(context);
  for (int i = 0; i < 7; ++i) {
    // Rounds up to a multiple of 8: a size of 20 becomes 27, and clearing the low three bits
    // leaves 24. A size that is a multiple already stays as it is.
    expected += (sizes[i] + 7) & ~std::size_t{7};
    EXPECT_EQ(address(records[i]), expected) << "record " << i;
  }
  EXPECT_EQ(context->sum->owner, context);
  EXPECT_EQ(context->sum->hdc, dc);
  EXPECT_EQ(context->glob->procTable.count, 336u);
  EXPECT_EQ(context->glob->layerCount, 1);
  // -1 means that no layer is bound yet; the first make-current sets it to 0.
  EXPECT_EQ(context->glob->currentLayer, -1);
  EXPECT_EQ(context->diPublic->hdc, dc);
  // The private record needs 32-byte alignment, more than the 8 of the block. The failure table
  // below shows its request as 256 + 31 bytes: the spare 31 leave room to move the start up to
  // such a boundary.
  EXPECT_EQ(address(context->dsmPrivate) % 32, 0u);
  // Creation takes a lock in the new context, so zeros here show that it was given back.
  for (std::uint32_t depth : context->lockDepth) EXPECT_EQ(depth, 0u);
  EXPECT_EQ(module().texts(), (Texts{"info", "createContext"}));
  EXPECT_EQ(module().calls()[1].context, context);  // current while it is built
  EXPECT_EQ(icdtest::getCurrentValue(), nullptr);   // and no longer
  EXPECT_TRUE(destroy(context));
}

TEST_F(Contexts, ThePixelFormatIsRead) {
  // The format is changed before the creation, which reads it once into the context's own record.
  format.dwFlags |= PFD_SWAP_COPY | PFD_STEREO;
  format.cColorBits = 12;
  format.cRedBits = 4;
  format.cRedShift = 8;
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  const SumContext& sum = *context->sum;
  EXPECT_EQ(sum.pixelFormat.isRgba, 1);
  EXPECT_EQ(sum.pixelFormat.doubleBuffer, 1);
  EXPECT_EQ(sum.pixelFormat.stereo, 1);
  EXPECT_EQ(sum.pixelFormat.colorBits, 12u);
  EXPECT_EQ(sum.pixelFormat.depthBits, 24u);
  EXPECT_EQ(sum.pixelFormat.stencilBits, 8u);
  EXPECT_EQ(sum.pixelFormat.accumAlphaBits, 16u);
  EXPECT_EQ(sum.pixelFormat.layerPlane, 0);
  // Four bits moved up by 8: 0xF becomes 0xF00. Green keeps its 8 bits at shift 8 and gives
  // 0xFF00; the masks are computed one by one, and an overlap is not rejected.
  EXPECT_EQ(sum.redMask, 0xF00u);
  EXPECT_EQ(sum.greenMask, 0xFF00u);
  EXPECT_EQ(sum.alphaMask, 0xFF000000u);
  // Follows from the 12 colour bits set above.
  EXPECT_EQ(sum.twelveBit, 1);
  EXPECT_EQ(sum.swapCopy, 1);
  EXPECT_TRUE(destroy(context));
}

// The arguments are the bit count and the shift. Unlike the channel maximum, a count of 32 gives
// all ones here and does not wrap to 0. Bits moved past the top are lost: 8 bits at shift 28 keep
// only four, 0xF0000000, and at shift 32 none are left.
TEST_F(Contexts, ChannelMasksForEveryCount) {
  EXPECT_EQ(_qlSum_channelMask(8, 16), 0xFF0000u);
  EXPECT_EQ(_qlSum_channelMask(0, 5), 0u);
  EXPECT_EQ(_qlSum_channelMask(32, 0), 0xFFFFFFFFu);
  EXPECT_EQ(_qlSum_channelMask(8, 28), 0xF0000000u);
  EXPECT_EQ(_qlSum_channelMask(8, 32), 0u);
}

// An overlay plane has a format of its own, here 8-bit colour index, so it must not inherit the
// RGBA description of the main plane.
TEST_F(Contexts, ALayerContextReadsItsPlaneFromTheKernel) {
  IcdContext* overlay = _qlGlob_fromHandle(DrvCreateLayerContext(dc, 1));
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->sum->pixelFormat.isRgba, 0);
  EXPECT_EQ(overlay->sum->pixelFormat.colorBits, 8u);
  EXPECT_EQ(overlay->sum->pixelFormat.layerPlane, 1);
  EXPECT_EQ(overlay->sum->swapCopy, 0);
  // Exactly one request goes to the kernel, and it names the window's pixel format, because a
  // layer plane is described relative to it.
  auto describes = endpoint->records(QLCMD_DESCRIBE_LAYER_PLANE);
  ASSERT_EQ(describes.size(), 1u);
  EXPECT_EQ(describes[0].packet<QlDescribeLayerPlanePacket>().pixelFormat, 1);
  EXPECT_TRUE(destroy(overlay));

  // No such plane, or no pixel format at all: no context.
  EXPECT_EQ(DrvCreateLayerContext(dc, 2), 0u);
  // This window never had a pixel format set, so there is nothing to build a context from, and
  // creation returns a zero handle.
  HDC bare = GetDC(qlp::createWindow(0, 0, 10, 10));
  EXPECT_EQ(DrvCreateContext(bare), 0u);
}

// Settings are read when the first context is created, kept while further ones are created, and
// read again when one is deleted. A changed setting thus takes effect after a deletion, even with
// another context still alive.
TEST_F(Contexts, TheSettingsAreFilledAtTheFirstCreationAndAtEachDeletion) {
  endpoint->setUserSetting("QLOGL_LIGHTING_SPACE", "EC");
  // Clears the filled mark, so that the next creation reads the settings even if they were filled
  // earlier in this process.
  _qlOgl_envFilled.store(0);
  IcdContext* context = create();
  EXPECT_STREQ(_qlOgl_envValue(QL_ENV_QLOGL_LIGHTING_SPACE), "EC");
  endpoint->setUserSetting("QLOGL_LIGHTING_SPACE", "OC");
  IcdContext* second = create();
  // The second creation must not pick up the new value: the first context already works with the
  // old one.
  EXPECT_STREQ(_qlOgl_envValue(QL_ENV_QLOGL_LIGHTING_SPACE), "EC");
  EXPECT_TRUE(destroy(second));
  EXPECT_STREQ(_qlOgl_envValue(QL_ENV_QLOGL_LIGHTING_SPACE), "OC");
  EXPECT_TRUE(destroy(context));
}

// Follows one context through its life and compares the exact calls the module gets. The log is
// cleared before each step, so each expected list covers that step alone.
TEST_F(Contexts, TheLifeCycleCallsTheModuleSlots) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  module().clear();

  ASSERT_TRUE(makeCurrent(context));
  // The first binding comes before the ordinary one, and the buffers are sized after both. The
  // sync of the GL state ends the list.
  EXPECT_EQ(module().texts(),
            icdtest::thenSync({"firstMakeCurrent(2)", "makeCurrent", "resizeBuffers(0, 0, 640, 480, 0, 0 0 640 480)"}));
  EXPECT_EQ(icdtest::getCurrentValue(), context);
  EXPECT_EQ(context->glob->currentLayer, 0);
  EXPECT_EQ(context->diPublic->hwnd, window);
  EXPECT_EQ(context->glob->setProcTable, &icdtest::setProcTable);

  // Again on the same window: the table at once, nothing else.
  module().clear();
  // Calls the driver entry directly to see its result: the address of the context's own table,
  // returned without a word to the module.
  EXPECT_EQ(DrvSetContext(dc, _qlGlob_toHandle(context), &icdtest::setProcTable), &context->glob->procTable);
  EXPECT_TRUE(module().texts().empty());

  release(context);
  // Release waits for pending drawing but tells the module nothing else. The window binding is
  // remembered, which is why the next make-current can leave out resizeBuffers.
  EXPECT_EQ(module().texts(), Texts{"finish"});
  EXPECT_EQ(icdtest::getCurrentValue(), nullptr);

  // Same window, same size: makeCurrent alone, then the sync.
  module().clear();
  ASSERT_TRUE(makeCurrent(context));
  EXPECT_EQ(module().texts(), icdtest::thenSync({"makeCurrent"}));
  release(context);

  // A new size: the window is bound again.
  qlp::moveWindow(window, 0, 0, 800, 600);
  module().clear();
  ASSERT_TRUE(makeCurrent(context));
  EXPECT_EQ(module().texts(), icdtest::thenSync({"makeCurrent", "resizeBuffers(0, 0, 800, 600, 0, 0 0 800 600)"}));

  // The module's size check.
  qlp::moveWindow(window, 0, 0, 300, 200);
  module().clear();
  context->diPublic->checkWindowSize();
  // The fifth argument is 1 when the size check found the change and 0 when a make-current did.
  EXPECT_EQ(module().texts(), Texts{"resizeBuffers(0, 0, 300, 200, 1, 0 0 300 200)"});
  module().clear();
  // The first check stored the new size, so a second one finds no difference and stays silent.
  context->diPublic->checkWindowSize();
  EXPECT_TRUE(module().texts().empty());
  release(context);

  module().clear();
  EXPECT_TRUE(destroy(context));
  // No finish here, as the context was released before; compare the deletion of a current context
  // below.
  EXPECT_EQ(module().texts(), Texts{"deleteContext(0)"});
}

// Without a make-current there was no window binding, so deletion must not undo one: neither
// firstMakeCurrent nor finish appears. The blocks holding the module's names outlive the context,
// hence the allowance in the count.
TEST_F(Contexts, AContextNeverMadeCurrentIsCreatedAndDeletedOnly) {
  long live = icdtest::liveBlocks();
  IcdContext* context = create();
  EXPECT_TRUE(destroy(context));
  EXPECT_EQ(module().texts(), (Texts{"info", "createContext", "deleteContext(0)"}));
  EXPECT_EQ(icdtest::liveBlocks(), live + icdtest::moduleNameBlocks());
}

TEST_F(Contexts, AFailedGetClientRectKeepsTheKnownSize) {
  IcdContext* context = create();
  ASSERT_TRUE(makeCurrent(context));
  // With the window gone the client size can no longer be read. The check must then keep 640 x 480
  // and not take a size from a failed call, nor resize the buffers.
  qlp::destroyWindow(window);
  module().clear();
  context->diPublic->checkWindowSize();
  EXPECT_TRUE(module().texts().empty());
  EXPECT_EQ(context->glob->windowWidth, 640);
  EXPECT_EQ(context->glob->windowHeight, 480);
  // The context is still current, so this also shows that release and deletion work after the
  // window is gone.
  EXPECT_TRUE(destroy(context));
}

TEST_F(Contexts, AFailedFirstBindingIsDoneWhollyOnRetry) {
  IcdContext* context = create();
  // A nonzero result makes the module refuse the first binding.
  module().setFirstMakeCurrentResult(1);
  module().clear();
  EXPECT_FALSE(makeCurrent(context));
  EXPECT_EQ(icdtest::getCurrentValue(), nullptr);
  // The owner was cleared as well. Had it stayed set, the context would look in use and could not
  // be deleted from another thread.
  EXPECT_EQ(context->sum->ownerThread, 0u);
  EXPECT_EQ(_qlOgl_contextsInUse.load(), 0u);
  expectMirrors(nullptr);

  module().setFirstMakeCurrentResult(0);
  ASSERT_TRUE(makeCurrent(context));
  // The log was not cleared after the failure, so firstMakeCurrent appears twice: once refused,
  // once repeated. A failed attempt must not count as the first binding, or the retry would skip
  // this step.
  EXPECT_EQ(module().texts(), icdtest::thenSync({"firstMakeCurrent(2)", "firstMakeCurrent(2)", "makeCurrent",
                                                 "resizeBuffers(0, 0, 640, 480, 0, 0 0 640 480)"}));
  EXPECT_EQ(context->glob->currentLayer, 0);
  // The context's pointer to the public record is that of the bound layer, here layer 0.
  EXPECT_EQ(context->dsmPublic, context->glob->layers[0].dsmPublic);
  EXPECT_TRUE(destroy(context));
}

TEST_F(Contexts, CreationHoldsLock0InTheNewContext) {
  struct Seen {
    bool owned;
    std::uint32_t depth;
  };
  std::vector<Seen> seen;
  // The driver asks for the module's name in the middle of creation, so this handler can look at
  // the lock from inside. The context under construction is current at that moment, which is how
  // it is found.
  endpoint->handle(QLCMD_GET_DSM_NAME, [&](qlp::EscapeCall& call) {
    auto* context = static_cast<IcdContext*>(icdtest::getCurrentValue());
    // Windows keeps the owner's thread id in this field, cast to a handle, so it is compared with
    // the id and not with a thread handle.
    seen.push_back({_qlogl_locks[QL_LOCK_CONTEXTS].section.OwningThread ==
                        reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())),
                    context->lockDepth[1]});
    // Eight characters and the terminating zero.
    std::memcpy(call.output.data(), "qlbkqxdx", 9);
    return 1;
  });
  IcdContext* context = create();
  // Asserted, because the lines below read the first entry.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].owned);
  EXPECT_EQ(seen[0].depth, 1u);
  EXPECT_EQ(context->lockDepth[1], 0u);
  EXPECT_TRUE(destroy(context));
}

// A failure at a step of creation undoes what went before: nothing is left
// allocated, and the thread's current context and the mirrors are as before.
TEST_F(Contexts, AFailedCreationLeavesNoTrace) {
  // One way to make creation fail, with the name printed when a check does not hold.
  struct Case {
    const char* step;
    std::function<void()> arrange;
  };
  // Steps are hit by the number of an allocation, by its size, or by a bad answer from the kernel
  // or the module. Going by size keeps a case on its step even if the number of allocations before
  // it changes. A default evaluator map of one component and order 1 holds a single float, hence
  // sizeof(GLfloat).
  const Case cases[] = {
      {"the block", [] { CountingHeap::state().failAt = 1; }},
      {"the pools", [] { CountingHeap::state().failAt = 2; }},
      {"a node chunk of the pools", [] { CountingHeap::state().failChunks = true; }},
      {"an evaluator map", [] { CountingHeap::state().failSize = sizeof(GLfloat); }},
      {"the texture name space", [] { CountingHeap::state().failSize = sizeof(OglTextureNameSpace); }},
      {"a default texture object", [] { CountingHeap::state().failSize = sizeof(OglTextureObject); }},
      {"the clip scratch", [] { CountingHeap::state().failSize = PCM_CLIP_SCRATCH_BYTES; }},
      {"module binding", [this] { endpoint->alwaysAnswer(QLCMD_GET_DSM_NAME, QLESC_FAULT); }},
      {"module names", [] { CountingHeap::state().failSize = QL_DSM_NAMES_BLOCK; }},
      {"public record", [] { CountingHeap::state().failSize = sizeof(DsmPublicContext); }},
      {"private record", [] { CountingHeap::state().failSize = 256 + 31; }},
      {"createContext", [] { module().setCreateContextResult(-1); }},
  };
  // A context is current throughout, so the test can show that a failed creation restores the one
  // it displaced and not merely null.
  IcdContext* current = create();
  ASSERT_TRUE(makeCurrent(current));
  for (const Case& c : cases) {
    // Makes the creation bind the module afresh. Otherwise the steps for the module's name would
    // be skipped after the first round, and their failures would never occur.
    _qlDsm_forgetModule();
    // Resets the allocation count just before the failure is arranged, so that failAt = 1 means
    // the first allocation of this creation.
    CountingHeap::reset();
    module().clear();
    long live = icdtest::liveBlocks();
    c.arrange();
    EXPECT_EQ(DrvCreateContext(dc), 0u) << c.step;
    // The module's names stay with its slot, for the life of the process.
    EXPECT_EQ(icdtest::liveBlocks(), live + icdtest::moduleNameBlocks()) << c.step;
    EXPECT_EQ(icdtest::getCurrentValue(), current) << c.step;
    // The one context counted is the current one; creating a context does not count as using it.
    EXPECT_EQ(_qlOgl_contextsInUse.load(), 1u) << c.step;
    EXPECT_EQ(_qlOgl_singleThreaded.load(), 1) << c.step;
    expectMirrors(current);
    // The lock is given back on the failure path too, and no depth is left behind in the context
    // that is current again.
    EXPECT_EQ(current->lockDepth[1], 0u) << c.step;
    // Takes the arranged failures away, so that the next case fails at its own step and the final
    // destroy runs undisturbed.
    endpoint->alwaysAnswer(QLCMD_GET_DSM_NAME, std::nullopt);
    module().setCreateContextResult(0);
    CountingHeap::reset();
  }
  EXPECT_TRUE(destroy(current));
}

// The flag is 1 while at most one context is in use. The mirrors name the first context to become
// current and stay with it when a second thread joins, so they may be relied on only while the
// flag is set.
TEST_F(Contexts, TheFlagAndTheMirrorsWithTwoThreads) {
  IcdContext* one = create();
  IcdContext* two = create();
  // A worker keeps its thread between calls, so a context made current in one run is still current
  // in the next.
  Worker a;
  Worker b;

  ASSERT_TRUE(a.run([&] { return makeCurrent(one); }));
  EXPECT_EQ(_qlOgl_singleThreaded.load(), 1);
  expectMirrors(one);

  ASSERT_TRUE(b.run([&] { return makeCurrent(two); }));
  EXPECT_EQ(_qlOgl_singleThreaded.load(), 0);
  expectMirrors(one);
  EXPECT_EQ(_qlOgl_contextsInUse.load(), 2u);

  // A context current on a thread is refused to another.
  EXPECT_FALSE(b.run([&] { return makeCurrent(one); }));
  // The refused attempt must not cost thread B the context it already had.
  EXPECT_EQ(b.run([] { return icdtest::getCurrentValue(); }), two);
  EXPECT_EQ(a.run([] { return icdtest::getCurrentValue(); }), one);

  // A creation on B while A's mirrored context is current is not single-threaded.
  module().clear();
  IcdContext* three = b.run([&] { return create(); });
  // The second call in the log is createContext, after info. It records the flag as the module saw
  // it while the new context was being built.
  EXPECT_FALSE(module().calls()[1].singleThreaded);
  EXPECT_EQ(_qlOgl_singleThreaded.load(), 0);  // two is still current on B

  b.run([&] { release(two); });
  EXPECT_EQ(_qlOgl_singleThreaded.load(), 1);  // only the mirrored context is in use
  expectMirrors(one);
  module().clear();
  IcdContext* four = b.run([&] { return create(); });
  // The flag reads 1 both before and after this creation, but must drop to 0 during it: the new
  // context is current on B while the mirrors still name the one on A.
  EXPECT_FALSE(module().calls()[1].singleThreaded);
  EXPECT_EQ(_qlOgl_singleThreaded.load(), 1);

  a.run([&] { release(one); });
  EXPECT_EQ(_qlOgl_singleThreaded.load(), 1);
  expectMirrors(nullptr);

  // By now none of them is current on a worker, so the main thread may delete them.
  for (IcdContext* context : {one, two, three, four}) EXPECT_TRUE(destroy(context));
}

TEST_F(Contexts, EachContextIsCountedOnce) {
  IcdContext* one = create();
  IcdContext* two = create();
  HWND other = qlp::createWindow(0, 0, 200, 100);
  HDC otherDc = GetDC(other);
  // The second window needs the same pixel format before the context can be bound to it.
  ASSERT_TRUE(SetPixelFormat(otherDc, 1, nullptr));

  ASSERT_TRUE(makeCurrent(one));
  // Goes through a full binding, yet the context was in use already, so the count stays at 1.
  ASSERT_TRUE(makeCurrent(one, otherDc));  // the same context on another window
  EXPECT_EQ(_qlOgl_contextsInUse.load(), 1u);
  EXPECT_EQ(one->sum->ownerThread, GetCurrentThreadId());

  ASSERT_TRUE(makeCurrent(two));  // a switch on the thread
  EXPECT_EQ(_qlOgl_contextsInUse.load(), 1u);
  // Switching gives up the old context without an explicit release: one leaves the count as two
  // enters it, and the mirrors move over.
  EXPECT_EQ(one->sum->ownerThread, 0u);
  EXPECT_EQ(_qlOgl_singleThreaded.load(), 1);
  expectMirrors(two);

  release(two);
  EXPECT_EQ(_qlOgl_contextsInUse.load(), 0u);
  EXPECT_TRUE(destroy(one));
  EXPECT_TRUE(destroy(two));
}

// Each of these releases reports success although nothing is released. The result alone does not
// tell the caller whether a context was current, so the tests look at the module's log, the count
// and the owner.
TEST_F(Contexts, ReleasingWithoutACurrentContextDoesNothing) {
  IcdContext* context = create();
  module().clear();
  EXPECT_TRUE(DrvReleaseContext(0));
  EXPECT_TRUE(DrvReleaseContext(_qlGlob_toHandle(context)));  // not current here
  EXPECT_TRUE(module().texts().empty());
  EXPECT_EQ(_qlOgl_contextsInUse.load(), 0u);

  // Nor does releasing a context that is not the current one.
  IcdContext* current = create();
  ASSERT_TRUE(makeCurrent(current));
  module().clear();
  EXPECT_TRUE(DrvReleaseContext(_qlGlob_toHandle(context)));
  EXPECT_EQ(icdtest::getCurrentValue(), current);
  EXPECT_EQ(_qlOgl_contextsInUse.load(), 1u);
  EXPECT_TRUE(module().texts().empty());
  release(current);
  EXPECT_TRUE(destroy(current));

  // Nor does releasing another thread's context from here.
  Worker other;
  ASSERT_TRUE(other.run([&] { return makeCurrent(context); }));
  EXPECT_TRUE(DrvReleaseContext(_qlGlob_toHandle(context)));
  // The thread id is asked for on the worker itself, since ownership is recorded by thread.
  EXPECT_EQ(context->sum->ownerThread, other.run([] { return GetCurrentThreadId(); }));
  EXPECT_EQ(_qlOgl_contextsInUse.load(), 1u);
  // The release that counts has to come from the thread that owns the context.
  other.run([&] { release(context); });
  EXPECT_TRUE(destroy(context));
}

// The refusal must come before any work is done: the module hears nothing, and the context stays
// usable on its thread. Once that thread releases it, the same call succeeds.
TEST_F(Contexts, DeletingAContextCurrentOnAnotherThreadIsRefused) {
  IcdContext* context = create();
  Worker other;
  ASSERT_TRUE(other.run([&] { return makeCurrent(context); }));
  module().clear();
  EXPECT_FALSE(destroy(context));
  EXPECT_TRUE(module().texts().empty());
  EXPECT_EQ(other.run([] { return icdtest::getCurrentValue(); }), context);
  expectMirrors(context);
  other.run([&] { release(context); });
  EXPECT_TRUE(destroy(context));
}

TEST_F(Contexts, DeletingTheCurrentContextReleasesItFirst) {
  long live = icdtest::liveBlocks();
  IcdContext* context = create();
  ASSERT_TRUE(makeCurrent(context));
  module().clear();
  EXPECT_TRUE(destroy(context));
  // The device is drained first, so the module does not delete records that pending drawing may
  // still use.
  EXPECT_EQ(module().texts(), (Texts{"finish", "deleteContext(0)"}));
  EXPECT_EQ(icdtest::getCurrentValue(), nullptr);
  expectMirrors(nullptr);
  EXPECT_EQ(icdtest::liveBlocks(), live + icdtest::moduleNameBlocks());
}

TEST_F(Contexts, NothingIsFreedWhileTheProcessDetaches) {
  IcdContext* context = create();
  long live = icdtest::liveBlocks();
  // A non-null last argument tells DllMain that the whole process is ending, as opposed to the
  // library being unloaded.
  DllMain(nullptr, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));  // the process ends
  module().clear();
  // Reports success but leaves the context whole: no module call and no freed block.
  EXPECT_TRUE(destroy(context));
  EXPECT_TRUE(module().texts().empty());
  EXPECT_EQ(icdtest::liveBlocks(), live);
  // Clears the mark by hand, as the test process goes on. The context was left intact, so the
  // second destroy can really free it.
  _qlOgl_detaching.store(0);
  EXPECT_TRUE(destroy(context));
}

}  // namespace
