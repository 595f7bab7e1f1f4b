// The road under load and faults, each case in a fresh process: an engine
// stuck while a context draws, a process ending in the middle of a frame,
// windows moved, resized and clipped away between frames. Nothing hangs, no
// word is lost or crosses into another context's stream, and the kernel
// gives back what it held.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <thread>

#include "engine_pace.h"
#include "holdings.h"
#include "qlp/board/registers.h"
#include "qlp/limits.h"
#include "road_fixture.h"
#include "stress.h"
#include "stress_scene.h"

namespace qltest {
namespace {

using qldemo::Drawer;
using qldemo::StepResult;

std::string describe(const StepResult& failure) { return failure ? failure->step + ": " + failure->detail : ""; }

// Where each vertex ran, read back from the board's log: the hardware clip
// rectangle 0 at the time.
struct VertexRun {
  unsigned thread;
  std::uint32_t clipTopLeft;  // 0xE00900: x << 16 | y
  std::uint32_t clipBottomRight;
};

std::vector<VertexRun> vertexRuns(const std::vector<board::LogEntry>& log) {
  std::vector<VertexRun> runs;
  std::uint32_t topLeft = 0;
  std::uint32_t bottomRight = 0;
  for (const board::LogEntry& entry : log) {
    if (entry.access != board::Access::Write && entry.access != board::Access::EngineWrite) continue;
    if (entry.offset == 0xE00900) topLeft = entry.value;
    if (entry.offset == 0xE00904) bottomRight = entry.value;
    if (entry.offset == 0xCA2208 || entry.offset == 0xCA3208) {
      if (const auto thread = qldemo::threadOfDepth(entry.value)) runs.push_back({*thread, topLeft, bottomRight});
    }
  }
  return runs;
}

// The kicks of the log, each with the kernel's own writes of the drawing
// modes (the geometry mode 0xCB0008, the fragment mode 0xE00404) made since
// the kick before: how the kernel masks a clipped-away window's drawing and
// gives the modes back.
struct KickSeen {
  std::uint32_t start;
  unsigned modeWrites;
};

std::vector<KickSeen> kicksSeen(const std::vector<board::LogEntry>& log) {
  std::vector<KickSeen> kicks;
  std::uint32_t address = 0;
  unsigned modeWrites = 0;
  for (const board::LogEntry& entry : log) {
    if (entry.access != board::Access::Write) continue;
    if (entry.offset == 0xCB0008 || entry.offset == 0xE00404) ++modeWrites;
    if (entry.offset == board::reg::kDmaAddress) address = entry.value;
    if (entry.offset == board::reg::kDmaControl) {
      kicks.push_back({(address & ~0xFFFu) + (entry.value & 0xFFF8u), modeWrites});
      modeWrites = 0;
    }
  }
  return kicks;
}

bool inBlocks(const qldemo::Sender& sender, std::uint32_t physical) {
  return std::any_of(sender.blocks.begin(), sender.blocks.end(), [&](const qldemo::SenderBlock& block) {
    return physical >= block.physical && physical - block.physical < block.bytes;
  });
}

class RoadLoadTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(bootDisplay());
    hw().setLogReads(false);
    hw().setLogCapacity(std::size_t{16} << 20);
    hw().clearLog();
    hw().clearFaults();
    start_ = qldemo::holdings();
  }

  // Drawers in their own threads; each runs `body` (on its thread) with its
  // drawer, opened, and is closed after it unless `body` answers false.
  template <typename Body>
  void runDrawers(std::vector<std::unique_ptr<Drawer>>& drawers, Body body) {
    std::vector<std::thread> threads;
    for (auto& drawer : drawers) {
      threads.emplace_back([&, d = drawer.get()] {
        if (StepResult failure = d->open()) {
          ADD_FAILURE() << "thread " << d->index() << ": " << describe(failure);
          body(*d, false);
          d->close();
          return;
        }
        if (body(*d, true)) {
          if (StepResult failure = d->close()) ADD_FAILURE() << "thread " << d->index() << ": " << describe(failure);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }

  static ::testing::AssertionResult audited(const std::vector<std::unique_ptr<Drawer>>& drawers,
                                            const qldemo::AuditOptions& options = {}) {
    std::vector<const qldemo::Sender*> senders;
    for (const auto& drawer : drawers) senders.push_back(&drawer->sender());
    const qldemo::StreamAudit audit = qldemo::auditStreams(hw(), senders, options);
    for (const qldemo::SenderAudit& s : audit.senders) {
      if (s.packetsWritten == 0) return ::testing::AssertionFailure() << "thread " << s.index << " sent nothing";
    }
    if (audit.clean()) return ::testing::AssertionSuccess();
    std::string text;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    qldemo::printAudit(out, audit);
    std::fclose(out);
    text.assign(buffer, size);
    std::free(buffer);
    return ::testing::AssertionFailure() << text;
  }

  qldemo::Holdings start_;
  qldemo::SubmissionRecorder recorder_;
};

// Four threads draw while, between their frames, one window moves, one is
// resized, one is clipped to nothing and shown again, and one moves and
// shrinks. Every packet runs whole; the clipped-away window's frames run
// with drawing masked (the kernel's rule), and drawing resumes once it is
// visible; each window's vertices run inside its current rectangle.
TEST_F(RoadLoadTest, WindowsMovedResizedAndClippedAwayBetweenFramesLoseNoStream) {
  constexpr unsigned kThreads = 4;
  constexpr unsigned kFrames = 7;
  constexpr unsigned kClippedFrom = 2;  // window 2 shows nothing for frames 2 to 4
  constexpr unsigned kClippedTo = 4;
  std::vector<std::unique_ptr<Drawer>> drawers;
  for (unsigned i = 0; i < kThreads; ++i) {
    drawers.push_back(
        std::make_unique<Drawer>(i, qldemo::stressProcess(i % 2), qldemo::stressWindowPlace(i, kThreads)));
  }
  // The rectangle each window has while each frame is drawn.
  std::vector<std::vector<RECT>> rects(kThreads, std::vector<RECT>(kFrames));
  std::barrier opened(kThreads + 1);
  std::barrier frameDone(kThreads + 1);
  std::barrier changed(kThreads + 1);
  std::thread controller([&] {
    const std::vector<RECT> nothing;
    opened.arrive_and_wait();
    for (unsigned frame = 0; frame < kFrames; ++frame) {
      for (unsigned i = 0; i < kThreads; ++i) qlp::windowRect(drawers[i]->window(), &rects[i][frame]);
      changed.arrive_and_wait();
      frameDone.arrive_and_wait();
      const qldemo::WindowPlace place0 = qldemo::stressWindowPlace(0, kThreads);
      const qldemo::WindowPlace place3 = qldemo::stressWindowPlace(3, kThreads);
      switch (frame + 1) {  // before the next frame
        case 1:
          qlp::moveWindow(drawers[0]->window(), place0.x + 16, place0.y + 8, place0.width - 32, place0.height - 16);
          break;
        case 2:
          qlp::setWindowRegion(drawers[2]->window(), &nothing);
          break;
        case 3: {
          RECT r{};
          qlp::windowRect(drawers[1]->window(), &r);
          qlp::moveWindow(drawers[1]->window(), r.left, r.top, (r.right - r.left) / 2, (r.bottom - r.top) / 2);
          break;
        }
        case 5:
          qlp::setWindowRegion(drawers[2]->window(), nullptr);
          qlp::moveWindow(drawers[3]->window(), place3.x + 40, place3.y + 30, place3.width / 3, place3.height / 3);
          break;
        default:
          break;
      }
    }
  });
  {
    qldemo::EnginePace pace(hw(), qldemo::Pace::Lag, std::chrono::microseconds(30));
    runDrawers(drawers, [&](Drawer& d, bool open) {
      opened.arrive_and_wait();
      for (unsigned frame = 0; frame < kFrames; ++frame) {
        changed.arrive_and_wait();
        if (open) {
          if (StepResult failure = d.frame(frame)) ADD_FAILURE() << "thread " << d.index() << ": " << describe(failure);
        }
        frameDone.arrive_and_wait();
      }
      return true;
    });
  }
  controller.join();

  EXPECT_TRUE(audited(drawers));
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(qlp::totalTimeouts(), 0u);
  const std::vector<board::LogEntry> log = hw().log();
  std::vector<std::size_t> seen(kThreads);
  for (const VertexRun& run : vertexRuns(log)) {
    ASSERT_LT(run.thread, kThreads);
    const unsigned frame = static_cast<unsigned>(seen[run.thread]++ / qldemo::kStressFrameVertices);
    SCOPED_TRACE(::testing::Message() << "thread " << run.thread << ", frame " << frame);
    const RECT& r = rects[run.thread][frame];
    EXPECT_EQ(run.clipTopLeft, static_cast<std::uint32_t>(r.left) << 16 | static_cast<std::uint32_t>(r.top));
    EXPECT_EQ(run.clipBottomRight, static_cast<std::uint32_t>(r.right) << 16 | static_cast<std::uint32_t>(r.bottom));
  }
  // One packet a frame, after the packets of the context's set-up that the
  // first frame's clear sends ahead of itself. The clipped-away window's
  // frames ran with the modes masked by the kernel before each of them, and
  // its first frame visible again with them given back; no other packet of
  // any thread had them touched.
  const std::vector<KickSeen> kicks = kicksSeen(log);
  for (unsigned i = 0; i < kThreads; ++i) {
    std::vector<const KickSeen*> mine;
    for (const KickSeen& kick : kicks) {
      if (inBlocks(drawers[i]->sender(), kick.start)) mine.push_back(&kick);
    }
    ASSERT_GE(mine.size(), kFrames) << "thread " << i;
    const std::size_t setUp = mine.size() - kFrames;
    EXPECT_LE(setUp, 2u) << "thread " << i;
    for (std::size_t k = 0; k < mine.size(); ++k) {
      const bool isFrame = k >= setUp;
      const std::size_t frame = k - setUp;
      const bool touched = i == 2 && isFrame && frame >= kClippedFrom && frame <= kClippedTo + 1;
      EXPECT_EQ(mine[k]->modeWrites, touched ? 2u : 0u) << "thread " << i << ", packet " << k;
    }
  }
  for (unsigned i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], kFrames * qldemo::kStressFrameVertices) << i;
  EXPECT_EQ(qldemo::holdings(), start_);
}

// An engine stuck while a context draws: every wait on it ends at its named
// bound, each call returns and the context and its window go. Once the
// engine goes on it runs what waited; a new context then draws whole, and
// the kernel holds what it held at the start.
TEST_F(RoadLoadTest, AStuckEngineEndsEveryWaitAtItsBoundAndTheRoadDrawsAgainAfterIt) {
  qlp::setLimitCap(2000);
  Drawer stuck(0, qldemo::stressProcess(0), qldemo::stressWindowPlace(0, 2));
  ASSERT_EQ(describe(stuck.open()), "");
  ASSERT_EQ(describe(stuck.frame(0)), "");
  EXPECT_EQ(qlp::totalTimeouts(), 0u);

  board::BoardKnobs knobs = hw().knobs();
  knobs.engineStuck = true;
  hw().setKnobs(knobs);
  for (unsigned frame = 1; frame <= 2; ++frame) (void)stuck.frame(frame);  // returns, whatever it says
  (void)stuck.close();
  EXPECT_GT(hw().pendingKicks(), 0u);
  EXPECT_GT(qlp::timeoutCount("utility.fence"), 0u);
  EXPECT_EQ(qlp::timeoutCount("utility.fence"), qlp::timeoutCount("utility.fenceForced"));
  EXPECT_GT(qlp::timeoutCount("utility.idle"), 0u);
  EXPECT_GT(qlp::timeoutCount("utility.slots"), 0u);  // the input held full by kicks that never ran
  EXPECT_EQ(qlp::securedRanges(), 0u);

  knobs.engineStuck = false;
  hw().setKnobs(knobs);
  EXPECT_EQ(hw().pendingKicks(), 0u);
  hw().clearLog();  // what waited ran late into blocks given back; the road starts again
  hw().clearFaults();
  const std::uint64_t timeouts = qlp::totalTimeouts();

  std::vector<std::unique_ptr<Drawer>> again;
  again.push_back(std::make_unique<Drawer>(1, qldemo::stressProcess(0), qldemo::stressWindowPlace(1, 2)));
  runDrawers(again, [](Drawer& d, bool open) {
    for (unsigned frame = 0; open && frame < 3; ++frame) {
      if (StepResult failure = d.frame(frame)) ADD_FAILURE() << describe(failure);
    }
    return true;
  });
  EXPECT_TRUE(audited(again));
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(qlp::totalTimeouts(), timeouts);
  EXPECT_EQ(qldemo::holdings(), start_);
}

// Each pace runs what a drawer hands the board, steps of no time included:
// a lag of no time leaves the board nothing it calls due, and the pacing
// thread runs each held kick itself.
TEST_F(RoadLoadTest, EveryPaceRunsADrawersFramesWithStepsOfNoTime) {
  struct Row {
    qldemo::Pace pace;
    std::chrono::microseconds step;
  };
  const Row rows[] = {{qldemo::Pace::Lag, std::chrono::microseconds(0)},
                      {qldemo::Pace::Lag, std::chrono::microseconds(50)},
                      {qldemo::Pace::Bursts, std::chrono::microseconds(0)}};
  unsigned index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << qldemo::paceName(row.pace) << ", step " << row.step.count() << " us");
    const std::size_t timeouts = qlp::totalTimeouts();
    Drawer d(index, qldemo::stressProcess(index), qldemo::stressWindowPlace(index, 3));
    ++index;
    {
      qldemo::EnginePace pace(hw(), row.pace, row.step);
      ASSERT_EQ(describe(d.open()), "");
      for (unsigned frame = 0; frame < 2; ++frame) EXPECT_EQ(describe(d.frame(frame)), "") << frame;
      EXPECT_EQ(describe(d.close()), "");
    }
    EXPECT_EQ(qlp::totalTimeouts(), timeouts);
  }
  EXPECT_TRUE(boardClean());
}

// A process ends (the window system's EndProcess) in the middle of a frame,
// with a command buffer submitted that the lagging engine has not run. The
// kernel gives back its context, window, DMA blocks and secured ranges; its
// submitted work runs whole; the other process draws on with its stream
// intact.
TEST_F(RoadLoadTest, AProcessEndingInTheMiddleOfAFrameLeavesTheOtherDrawing) {
  std::vector<std::unique_ptr<Drawer>> drawers;
  for (unsigned i = 0; i < 2; ++i) {
    drawers.push_back(std::make_unique<Drawer>(i, qldemo::stressProcess(i), qldemo::stressWindowPlace(i, 2)));
  }
  const std::uint32_t ending = drawers[0]->process();
  std::barrier opened(2);
  std::atomic<std::size_t> waitingAtFlush{0};
  std::size_t waitingAtEnd = 0;
  HWND endingWindow = nullptr;
  {
    // A lag long enough that the half frame still waits when the process
    // ends, however busy the machine.
    qldemo::EnginePace pace(hw(), qldemo::Pace::Lag, std::chrono::milliseconds(25));
    std::thread going([&] {
      Drawer& d = *drawers[1];
      ASSERT_EQ(describe(d.open()), "");
      opened.arrive_and_wait();
      for (unsigned frame = 0; frame < 6; ++frame) EXPECT_EQ(describe(d.frame(frame)), "") << frame;
      EXPECT_EQ(describe(d.close()), "");
    });
    std::thread dying([&] {
      Drawer& d = *drawers[0];
      ASSERT_EQ(describe(d.open()), "");
      endingWindow = d.window();
      opened.arrive_and_wait();
      ASSERT_EQ(describe(d.frame(0)), "");
      // Half a frame, handed to the kernel; then the process is gone.
      const float z = qldemo::depthTag(d.index());
      glBegin(GL_TRIANGLE_STRIP);
      for (int i = 0; i < 8; ++i) glVertex3f(-0.5f + 0.1f * static_cast<float>(i), (i % 2) * 0.3f, z);
      glEnd();
      glFlush();
      waitingAtFlush = hw().pendingKicks();
    });
    dying.join();
    waitingAtEnd = hw().pendingKicks();
    qlp::endProcess(ending);
    EXPECT_EQ(qlp::driverObjects(ending), 0u);
    for (const board::Mapping& m : board::machine().mappings()) EXPECT_NE(m.process, ending);
    going.join();
  }
  EXPECT_GT(waitingAtFlush.load(), 0u);
  EXPECT_GT(waitingAtEnd, 0u);
  qldemo::AuditOptions options;
  options.mayEndEarly = {0};
  EXPECT_TRUE(audited(drawers, options));
  EXPECT_TRUE(boardClean());
  EXPECT_EQ(qlp::totalTimeouts(), 0u);
  EXPECT_EQ(qlp::securedRanges(), 0u);
  EXPECT_TRUE(qlp::destroyWindow(endingWindow));  // the window system's part of the ended process
  EXPECT_EQ(qldemo::holdings(), start_);
}

}  // namespace
}  // namespace qltest
