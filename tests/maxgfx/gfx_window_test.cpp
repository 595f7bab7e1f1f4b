// The graphics window's life: instance numbers, the master context, the
// threads and the child window, the export's depth check, WM_SIZE during a
// move, and the operations that only store and answer.
#include <atomic>

#include "gfx_fixture.h"
#include "qlp/message_box.h"
#include "qlp/window_system.h"
#include "support/display_mode.h"
#include "win32/message_box.h"

namespace qlgfx::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(GfxHost, InstanceNumbersAreTheLowestFreeAndANewFirstWindowSharesWithALiveContext) {
  // Each window's start-up finishes before the next one's, so that the
  // driver's contexts are numbered in the windows' order.
  OglGfxWindow* w0 = openWindow();
  OglGfxWindow* w1 = openWindow();
  w1->runOnRenderThread(nullptr, nullptr);
  OglGfxWindow* w2 = openWindow();
  ASSERT_NE(w2, nullptr);
  EXPECT_EQ(w0->instance(), 0);
  EXPECT_EQ(w1->instance(), 1);
  EXPECT_EQ(w2->instance(), 2);
  w2->runOnRenderThread(nullptr, nullptr);
  // Contexts 2 and 3 share the master, context 1.
  EXPECT_EQ(calls("DrvShareLists"), (Strings{"DrvShareLists(1, 2)", "DrvShareLists(1, 3)"}));

  close(w1);
  OglGfxWindow* w3 = openWindow();
  EXPECT_EQ(w3->instance(), 1);  // not 2 again
  w3->runOnRenderThread(nullptr, nullptr);

  // The first window's context goes with it; a new first window shares with
  // the live context of the lowest instance (window 3's, context 4), not
  // with the deleted one.
  close(w0);
  EXPECT_EQ(calls("DrvDeleteContext"), (Strings{"DrvDeleteContext(2)", "DrvDeleteContext(1)"}));
  OglGfxWindow* w4 = openWindow();
  EXPECT_EQ(w4->instance(), 0);
  w4->runOnRenderThread(nullptr, nullptr);
  EXPECT_EQ(calls("DrvShareLists").back(), "DrvShareLists(4, 5)");

  close(w2);
  close(w3);
  close(w4);
  EXPECT_EQ(calls("DrvDeleteContext"),
            (Strings{"DrvDeleteContext(2)", "DrvDeleteContext(1)", "DrvDeleteContext(3)", "DrvDeleteContext(4)",
                     "DrvDeleteContext(5)"}));
  EXPECT_EQ(gfxProcess().master, nullptr);
  EXPECT_TRUE(qlmaxhost::waitForThreads(threadsBefore));
  EXPECT_TRUE(gfxProcess().instances.empty());
}

TEST_F(GfxHost, ClosingEndsBothThreadsAndTheChildWindow) {
  OglGfxWindow* w = openWindow();
  const HWND child = w->getChildWindow();
  ASSERT_TRUE(IsWindow(child));
  EXPECT_EQ(GetParent(child), host);
  EXPECT_EQ(GetWindowThreadProcessId(child, nullptr), w->windowThreadId());
  EXPECT_EQ(qlmaxhost::threadCount(), threadsBefore + 2);
  close(w);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_TRUE(qlmaxhost::waitForThreads(threadsBefore));
  EXPECT_EQ(gfxProcess().threadsRunning.load(), 0);
}

TEST_F(GfxHost, TheHostDeletingTheWindowEndsTheWindowThreadToo) {
  OglGfxWindow* w = openWindow();
  open.clear();
  const HWND child = w->getChildWindow();
  w->deleteWindow(1);
  EXPECT_TRUE(qlmaxhost::waitForThreads(threadsBefore));
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(GfxHost, ShallowDesktopsGetTheMessageAndNoWindow) {
  struct Case {
    DWORD bits;
    bool window;
  };
  for (const Case c : {Case{8, false}, Case{14, false}, Case{15, true}, Case{32, true}}) {
    SCOPED_TRACE(c.bits);
    qltest::setDisplayMode(1024, 768, c.bits, 75);
    qlp::clearMessageBoxes();
    OglGfxWindow* w = openWindow();
    EXPECT_EQ(w != nullptr, c.window);
    std::vector<qlp::MessageBoxRecord> boxes = qlp::messageBoxes();
    if (c.window) {
      EXPECT_TRUE(boxes.empty());
      close(w);
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].owner, host);
      EXPECT_EQ(boxes[0].text,
                "Display depths less than 15 bits-per-pixel (high-color) are not supported by the MAX OpenGL "
                "driver.");
      EXPECT_EQ(boxes[0].caption, "3D Studio MAX OpenGL Driver");
      EXPECT_EQ(boxes[0].type, MB_OK);
    }
  }
}

// Records run on the render thread, counted in order.
struct Counter {
  std::vector<int> seen;
  int next = 0;
  static void step(void* argument) {
    auto* c = static_cast<Counter*>(argument);
    c->seen.push_back(c->next++);
  }
};

TEST_F(GfxHost, AMoveClampsTheViewportInWmSizeAndLosesNoRecord) {
  OglGfxWindow* w = openWindow();
  w->setViewport(0, 0, 400, 300);
  Counter counter;
  for (int i = 0; i < 50; ++i) w->runOnRenderThread(&Counter::step, &counter);
  w->moveWindow(10, 10, 100, 80);
  // WM_SIZE ran on the window thread, after every record before it.
  EXPECT_EQ(counter.seen.size(), 50u);
  for (int i = 0; i < 50; ++i) w->runOnRenderThread(&Counter::step, &counter);
  w->runOnRenderThread(nullptr, nullptr);
  EXPECT_EQ(counter.seen.size(), 100u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(counter.seen[static_cast<std::size_t>(i)], i);
  const RECT v = w->viewportRect();
  EXPECT_EQ(v.right, 99);
  EXPECT_EQ(v.bottom, 79);
  EXPECT_EQ(w->getWidth(), 100);
  EXPECT_EQ(w->getHeight(), 80);
  RECT placed;
  ASSERT_TRUE(qlp::windowRect(w->getChildWindow(), &placed));
  EXPECT_EQ(placed.left, 10);
  EXPECT_EQ(placed.right, 110);
}

TEST_F(GfxHost, AWindowSizedToNothingKeepsItsViewportOrdered) {
  // The view rectangle bounds the pick projection's clamps: its right and
  // bottom never fall below its left and top.
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{0, 80}, Case{100, 0}, Case{0, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    OglGfxWindow* w = openWindow();
    w->setViewport(0, 0, 400, 300);
    w->moveWindow(10, 10, c.width, c.height);
    w->runOnRenderThread(nullptr, nullptr);
    const RECT v = w->viewportRect();
    EXPECT_GE(v.right, v.left);
    EXPECT_GE(v.bottom, v.top);
  }
}

TEST_F(GfxHost, AQuitSwallowedWhileTheFirstWindowIsBuiltIsPostedAgain) {
  PostQuitMessage(5);
  ASSERT_NE(openWindow(), nullptr);
  MSG m;
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 5u);
}

TEST_F(GfxHost, HostIndexesOutOfRangeAnswerZeroOrAreIgnored) {
  OglGfxWindow* w = openWindow();
  int out = 0;
  struct Case {
    int index;
    int entry;   // slot 25 after slot 24 stored 7
    int query;   // slot 26
    int tiling;  // slot 37
  };
  for (const Case c : {Case{-1, 0, 0, 0}, Case{0, 7, 10, 1}, Case{1, 7, 10, 1}, Case{2, 0, 0, 1},
                       Case{3, 0, 0, 0}, Case{1 << 30, 0, 0, 0}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(w->setEntryFlag(c.index, 7), c.entry != 0 ? 1 : 0);
    EXPECT_EQ(w->getEntryFlag(c.index), c.entry);
    EXPECT_EQ(w->queryEntryFlag(c.index, &out), c.query);
    EXPECT_EQ(w->getTextureTiling(c.index), c.tiling);
  }
  for (int number : {-1, 15, 1000}) EXPECT_EQ(w->queryCapability(number), 0);
  EXPECT_EQ(w->setEntryFlag(0, 0), 1);
  out = 3;
  EXPECT_EQ(w->queryEntryFlag(0, &out), 0);
  EXPECT_EQ(out, 3);
}

TEST_F(GfxHost, StoredWordsAndFixedAnswers) {
  OglGfxWindow* w = openWindow();
  EXPECT_EQ(w->getFixedLimit(), 512);
  EXPECT_EQ(w->getStripBatchLength(), 100);
  EXPECT_EQ(w->getZero(), 0);
  EXPECT_EQ(w->getDisplayMode(), -1);
  w->setDisplayMode(2);
  EXPECT_EQ(w->getDisplayMode(), 2);
  EXPECT_EQ(w->getSpareWord2(), 1);
  EXPECT_EQ(w->getViewFlags(), 1);
  EXPECT_EQ(w->getHitDistance(), 0u);
  w->clearHit();
  EXPECT_EQ(w->getHitDistance(), 0xFFFFFFFFu);
  EXPECT_EQ(w->getTextureSizeLimit(0), 256);
  EXPECT_EQ(w->getTextureSizeLimit(1), 512);
  SIZE size{};
  w->getTextSize("Top", &size);
  EXPECT_EQ(size.cx, 3 * kFontCellWidth);
  EXPECT_EQ(size.cy, kFontCellHeight);
}

}  // namespace
}  // namespace qlgfx::testing
