// Two viewports fed at once from the host's thread: every record runs once,
// in order, on its own window's render thread, and its GL calls reach that
// window's context.
#include <GL/gl.h>

#include "gfx_fixture.h"

namespace qlgfx::testing {
namespace {

struct Feed {
  std::vector<int> seen;
  std::vector<DWORD> threads;
  int next = 0;
  static void step(void* argument) {
    auto* f = static_cast<Feed*>(argument);
    f->seen.push_back(f->next++);
    f->threads.push_back(GetCurrentThreadId());
    glFlush();
  }
};

TEST_F(GfxHost, TwoWindowsTwoRenderThreadsThousandsOfRecords) {
  OglGfxWindow* w0 = openWindow(0, 0, 400, 300);
  OglGfxWindow* w1 = openWindow(400, 0, 400, 300);
  w0->bindSharedContext(w0);
  w1->setViewport(0, 0, 400, 300);
  Feed feeds[2];
  OglGfxWindow* windows[2] = {w0, w1};
  constexpr int kRounds = 20;
  constexpr int kPerRound = 200;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPerRound; ++i) {
      for (int k = 0; k < 2; ++k) windows[k]->runOnRenderThread(&Feed::step, &feeds[k]);
    }
    switch (round % 4) {
      case 0: w0->queue().flush(); break;
      case 1: w1->runOnRenderThread(nullptr, nullptr); break;
      case 2: w1->moveWindow(400, 0, 300 + round, 200 + round); break;
      default: break;
    }
  }
  for (OglGfxWindow* w : windows) w->runOnRenderThread(nullptr, nullptr);
  fake.clearLogs();
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const Feed& f = feeds[k];
    ASSERT_EQ(f.seen.size(), static_cast<std::size_t>(kRounds * kPerRound));
    for (int i = 0; i < kRounds * kPerRound; ++i) ASSERT_EQ(f.seen[static_cast<std::size_t>(i)], i);
    for (DWORD t : f.threads) ASSERT_EQ(t, windows[k]->renderThreadId());
  }
  // Each thread's calls reach its own context: the master on instance 0's
  // thread, the second context on instance 1's.
  onRenderThread(w0, [] { glFlush(); });
  onRenderThread(w1, [] { glFlush(); });
  const std::vector<qltest::GlCall> first = fake.glCalls(w0->renderThreadId());
  const std::vector<qltest::GlCall> second = fake.glCalls(w1->renderThreadId());
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].context, 1);
  EXPECT_EQ(second[0].context, 2);
}

}  // namespace
}  // namespace qlgfx::testing
