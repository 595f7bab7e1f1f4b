// The stress run: drawing threads in their processes, the engine's pace, the
// audit of every word and the kernel's holdings before and after.
#include "stress.h"

#include <sys/mman.h>

// Headers older than the call (glibc before 2.35) lack its name; the number
// is the kernel's, and a kernel without the call refuses it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "command_line.h"
#include "holdings.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/limits.h"
#include "qlp/registry.h"
#include "stress_scene.h"
#include "ticker.h"

namespace qldemo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFirstProcess = 0x5100;
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kWindowMargin = 4;
// Log entries the board keeps per frame of a thread (its words, its register
// writes, the kicks and the polls around them) and per thread (its context's
// set-up, its window, its list), beyond a base.
constexpr std::size_t kLogPerFrame = 8192;
constexpr std::size_t kLogPerThread = 16384;
constexpr std::size_t kLogBase = std::size_t{4} << 20;
// A long run says how far it got this often.
constexpr std::chrono::milliseconds kProgressPeriod{10000};

int failed(const std::string& step, const std::string& detail) { return qlprogram::stepFailed("qlstress", step, detail); }

// The first touch of a page of the frame buffer costs the host far more than
// the board's work on it (a page fault, and on a virtual machine its host's
// own). The screen's rows of both colour buffers (at 32 bits per pixel) are
// made present on a thread of their own while the display boots and the
// drawing threads open, so that the boot's clear and each window's first
// clear and swap do not wait for them. The kernel maps each page, and one
// load of it from this thread makes the host map it for the process too
// (the host does so only at the process's own first access). Nothing is
// written, and what the load reads is not used. Then the depth plane's rows
// under the screen (the board's own memory, on large pages): their first
// touch, the clearing of each large page, would otherwise fall on the
// board's first depth-tested spans while every drawing thread waits for it.
class ScreenPages {
 public:
  static constexpr std::uint32_t kPageBytes = 4096;

  explicit ScreenPages(qlp::board::Machine& machine) {
    namespace board = qlp::board;
    constexpr std::uint32_t kRowBytes = board::kRowPixels * 4;
    constexpr std::uint32_t kScreenBytes = std::uint32_t{kScreenHeight} * kRowBytes;
    std::byte* const buffers[2] = {
        machine.hostAddress(board::frameBufferBarOf(0), kScreenBytes),
        machine.hostAddress(board::frameBufferBarOf(0) + board::kBufferBytes, kScreenBytes)};
    if (buffers[0] == nullptr || buffers[1] == nullptr) return;
    std::uint32_t* const depth = machine.board(0).frameBuffer().depthPlaneMemory();
    thread_ = std::thread([buffers, depth] {
      for (std::byte* buffer : buffers) {
        for (std::uint32_t row = 0; row < kScreenHeight; ++row) {
          std::byte* const first = buffer + std::size_t{row} * kRowBytes;
          // Refused (a kernel without the call): the pages come at first touch.
          if (::madvise(first, std::uint32_t{kScreenWidth} * 4, MADV_POPULATE_WRITE) != 0) return;
          for (std::uint32_t at = 0; at < std::uint32_t{kScreenWidth} * 4; at += kPageBytes) touch(first + at);
        }
      }
      if (depth != nullptr) ::madvise(depth, kScreenBytes, MADV_POPULATE_WRITE);
    });
  }
  ~ScreenPages() {
    if (thread_.joinable()) thread_.join();
  }
  ScreenPages(const ScreenPages&) = delete;
  ScreenPages& operator=(const ScreenPages&) = delete;

 private:
  // A load of the byte at `at`, made by the processor and not by the
  // program: the board's threads may be storing to the page meanwhile, and
  // the value is thrown away.
  static void touch(const std::byte* at) {
#if defined(__x86_64__)
    unsigned char ignored;
    asm volatile("movb (%1), %0" : "=q"(ignored) : "r"(at));
#else
    (void)at;  // elsewhere the first store makes the page present
#endif
  }

  std::thread thread_;
};

// The registry held for the run (qlp::holdRegistry): the drivers read their
// settings from it hundreds of times a run, and held, each read takes the
// copy in memory instead of locking and looking at the file again. Writes
// still reach the file at once; other programs wait for the registry until
// the run gives it back.
class RegistryHold {
 public:
  RegistryHold() : held_(qlp::holdRegistry()) {}
  ~RegistryHold() {
    if (held_) qlp::releaseRegistry();
  }
  RegistryHold(const RegistryHold&) = delete;
  RegistryHold& operator=(const RegistryHold&) = delete;

 private:
  const bool held_;
};

}  // namespace

std::uint32_t stressProcess(unsigned n) { return kFirstProcess + n; }

WindowPlace stressWindowPlace(unsigned index, unsigned count) {
  const auto columns = static_cast<unsigned>(std::ceil(std::sqrt(static_cast<double>(std::max(count, 1u)))));
  const unsigned rows = (std::max(count, 1u) + columns - 1) / columns;
  const int cellWidth = kScreenWidth / static_cast<int>(columns);
  const int cellHeight = kScreenHeight / static_cast<int>(rows);
  return {static_cast<int>(index % columns) * cellWidth + kWindowMargin,
          static_cast<int>(index / columns) * cellHeight + kWindowMargin,
          std::max(cellWidth - 2 * kWindowMargin, 8), std::max(cellHeight - 2 * kWindowMargin, 8)};
}

Drawer::Drawer(unsigned index, std::uint32_t process, const WindowPlace& place)
    : index_(index), process_(process), road_(place) {
  sender_.index = index;
}

Drawer::~Drawer() = default;

StepResult Drawer::open() {
  qlp::setCurrentProcess(process_);
  SubmissionRecorder::bind(&sender_);
  if (StepResult failure = road_.openPrepared()) return failure;
  setUpScene(gl_, road_.place().width, road_.place().height);
  list_ = compileStressList(gl_, index_);
  if (list_ == 0) return StepFailure{"compile the display list", "glGenLists gave no name"};
  if (const GLenum error = gl_.call<glGetError>(); error != GL_NO_ERROR) {
    return StepFailure{"set up the scene", "GL error " + std::to_string(error)};
  }
  return {};
}

StepResult Drawer::frame(unsigned frame, bool keep) {
  drawStressFrame(gl_, index_, frame, list_);
  if (keep) {
    const WindowPlace& place = road_.place();
    picture_.assign(static_cast<std::size_t>(place.width) * static_cast<std::size_t>(place.height) * 4, 0);
    gl_.call<glReadPixels>(GLint{0}, GLint{0}, GLsizei{place.width}, GLsizei{place.height}, GLenum{GL_RGBA},
                           GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(picture_.data()));
  }
  if (const GLenum error = gl_.call<glGetError>(); error != GL_NO_ERROR) {
    return StepFailure{"draw frame " + std::to_string(frame + 1), "GL error " + std::to_string(error)};
  }
  if (StepResult failure = road_.swap(frame + 1)) return failure;
  ++framesDrawn_;
  return {};
}

StepResult Drawer::close() {
  if (list_ != 0) gl_.call<glDeleteLists>(list_, GLsizei{1});
  list_ = 0;
  StepResult result = road_.close();
  SubmissionRecorder::bind(nullptr);
  qlp::setCurrentProcess(0);
  return result;
}

int runStress(const StressOptions& options, std::FILE* out, StressFigures* figures) {
  const unsigned threads = options.threads;
  if (threads == 0 || threads > kStressMaxThreads || options.processes == 0 || options.processes > threads ||
      options.frames == 0) {
    return failed("check the options", "threads must be 1 to " + std::to_string(kStressMaxThreads) +
                                           ", processes 1 to the threads, frames at least 1");
  }
  std::fprintf(out, "qlstress: %u threads in %u processes, %u frames each, engine %s", threads, options.processes,
               options.frames, paceName(options.pace));
  if (options.pace != Pace::AtOnce) std::fprintf(out, " (%lld us)", static_cast<long long>(options.step.count()));
  std::fprintf(out, "\n");

  // The run's parts: preparing the machine, opening every thread's road,
  // drawing, closing the roads, checking the words.
  const Clock::time_point started = Clock::now();
  const RegistryHold registryHold;
  const ScreenPages screenPages(qlp::board::machine());
  Road machine;
  if (StepResult failure = machine.prepare()) return failed(failure->step, failure->detail);
  qlp::board::Board& board = qlp::board::machine().board(0);
  // The audit reads the kicks and the executed words; the polls of the
  // waits would fill the log.
  board.setLogReads(false);
  board.setLogCapacity(kLogBase + std::size_t{threads} * (kLogPerThread + std::size_t{options.frames} * kLogPerFrame));
  board.clearLog();
  board.clearFaults();
  const std::map<std::string, std::uint64_t> timeoutsBefore = qlp::timeoutCounts();
  const Holdings before = holdings();
  printHoldings(out, "before", before);

  const Clock::time_point prepared = Clock::now();
  std::vector<std::unique_ptr<Drawer>> drawers;
  for (unsigned i = 0; i < threads; ++i) {
    drawers.push_back(
        std::make_unique<Drawer>(i, stressProcess(i % options.processes), stressWindowPlace(i, threads)));
  }
  std::vector<StepResult> failures(threads);
  std::vector<Clock::time_point> drawn(threads, prepared);
  // Every context exists before any thread draws; the last to arrive
  // starts the clock.
  Clock::time_point began = prepared;
  std::atomic<unsigned> opened{0};
  std::atomic<unsigned> finished{0};
  std::atomic<bool> drawing{false};
  std::barrier start(static_cast<std::ptrdiff_t>(threads), [&]() noexcept {
    began = Clock::now();
    drawing = true;
  });
  std::size_t mostWaiting = 0;
  {
    SubmissionRecorder recorder;
    EnginePace pace(board, options.pace, options.step);
    const Ticker ticker(out, kProgressPeriod, [&] {
      return drawing ? "qlstress: " + std::to_string(finished) + " of " + std::to_string(threads) +
                           " threads have drawn their frames"
                     : "qlstress: " + std::to_string(opened) + " of " + std::to_string(threads) +
                           " threads have their window, context and list";
    });
    std::vector<std::thread> running;
    for (unsigned i = 0; i < threads; ++i) {
      running.emplace_back([&, i] {
        Drawer& drawer = *drawers[i];
        if (StepResult failure = drawer.open()) {
          failures[i] = failure;
          start.arrive_and_drop();
          drawer.close();
          ++finished;
          return;
        }
        ++opened;
        start.arrive_and_wait();
        for (unsigned frame = 0; frame < options.frames && !failures[i]; ++frame) {
          failures[i] = drawer.frame(frame, frame + 1 == options.frames);
        }
        drawn[i] = Clock::now();
        if (StepResult failure = drawer.close(); failure && !failures[i]) failures[i] = failure;
        ++finished;
      });
    }
    for (std::thread& thread : running) thread.join();
    mostWaiting = pace.mostWaiting();
  }
  const Clock::time_point closed = Clock::now();

  int status = 0;
  for (unsigned i = 0; i < threads; ++i) {
    if (failures[i]) {
      status = qlprogram::stepFailed("qlstress: thread " + std::to_string(i), failures[i]->step, failures[i]->detail);
    }
  }
  std::vector<const Sender*> senders;
  for (const auto& drawer : drawers) senders.push_back(&drawer->sender());
  // The check of a long run takes a while: say what it is doing.
  std::fprintf(out, "qlstress: the threads are done; checking every word they wrote against the board's log\n");
  std::fflush(out);
  std::mutex stepMutex;
  std::string step = "starting";
  AuditOptions auditOptions;
  auditOptions.step = [&](const std::string& what) {
    const std::lock_guard lock(stepMutex);
    step = what;
  };
  const StreamAudit audit = [&] {
    const Ticker ticker(out, kProgressPeriod, [&] {
      const std::lock_guard lock(stepMutex);
      return "qlstress: checking: " + step;
    });
    return auditStreams(board, senders, auditOptions);
  }();
  printAudit(out, audit);
  // Each thread's last frame against the same frame drawn by that thread's
  // scene alone, on a thread of its own in a fresh window at the same place.
  unsigned unlike = 0;
  for (unsigned i = 0; i < threads; ++i) {
    if (failures[i] || drawers[i]->framesDrawn() != options.frames) continue;
    Drawer alone(i, drawers[i]->process(), stressWindowPlace(i, threads));
    StepResult failure;
    std::thread([&] {
      failure = alone.open();
      if (!failure) failure = alone.frame(options.frames - 1, true);
      if (StepResult closing = alone.close(); closing && !failure) failure = closing;
    }).join();
    if (failure) {
      status = qlprogram::stepFailed("qlstress: thread " + std::to_string(i) + " alone", failure->step, failure->detail);
    } else if (alone.picture() != drawers[i]->picture()) {
      ++unlike;
      std::fprintf(out, "qlstress: thread %u: its last frame is not the picture the same frame gives drawn alone\n", i);
    }
  }
  std::fprintf(out, "qlstress: %u of %u threads' last frames unlike the same frame drawn alone\n", unlike, threads);
  const Holdings after = holdings();
  printHoldings(out, "after", after);
  // The waits that ended at their limits during the run, by name. Each
  // went on as its bound says (a fence wait, for one, then waits for the
  // idle engine); what that cost the words, the audit tells.
  std::string timedOut;
  for (const auto& [name, count] : qlp::timeoutCounts()) {
    const auto before = timeoutsBefore.find(name);
    const std::uint64_t during = count - (before != timeoutsBefore.end() ? before->second : 0);
    if (during != 0) timedOut += " " + name + " " + std::to_string(during);
  }

  std::uint64_t frames = 0;
  std::uint64_t calls = 0;
  std::uint64_t words = 0;
  for (const auto& drawer : drawers) {
    frames += drawer->framesDrawn();
    calls += drawer->glCalls();
  }
  for (const SenderAudit& s : audit.senders) words += s.wordsExecuted;
  const Clock::time_point ended = std::max(*std::max_element(drawn.begin(), drawn.end()), began);
  const double seconds = std::max(std::chrono::duration<double>(ended - began).count(), 1e-9);
  const std::uint64_t vertices = frames * kStressFrameVertices;
  std::fprintf(out,
               "qlstress: %llu frames, %llu vertices, %llu gl calls, %llu words checked; drawn in %.3f s: %.1f "
               "frames/s, %.0f vertices/s; at most %zu kicks waited for the engine; waits ended at their limits:%s\n",
               static_cast<unsigned long long>(frames), static_cast<unsigned long long>(vertices),
               static_cast<unsigned long long>(calls), static_cast<unsigned long long>(words), seconds,
               static_cast<double>(frames) / seconds, static_cast<double>(vertices) / seconds, mostWaiting,
               timedOut.empty() ? " none" : timedOut.c_str());
  const auto between = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  const Clock::time_point checked = Clock::now();
  std::fprintf(out,
               "qlstress: the run took %.3f s: %.3f s preparing the machine, %.3f s opening the threads' windows, "
               "contexts and lists, %.3f s drawing, %.3f s closing them, %.3f s checking the words\n",
               between(started, checked), between(started, prepared), between(prepared, began), seconds,
               between(ended, closed), between(closed, checked));

  if (figures != nullptr) *figures = StressFigures{frames, vertices, words, seconds};
  if (!audit.clean()) status = failed("account for every word", "differences between what the threads wrote and "
                                                                "what the board executed (listed above)");
  if (unlike != 0) status = failed("draw each thread's pictures", "last frames unlike the same frame drawn alone");
  if (after != before) status = failed("give everything back", "the kernel does not hold what it held before");
  if (status == 0) {
    std::fprintf(out, "qlstress: every word accounted for, every picture as drawn alone, nothing lost, nothing left "
                      "behind\n");
  }
  return status;
}

}  // namespace qldemo
