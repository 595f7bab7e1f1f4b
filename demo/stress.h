// qlstress's run: T threads in P processes (processes as the kernel sees
// them: the platform's current process, set per thread), each with its own
// window and context drawing F frames of its own scene, while the board's
// engine keeps a chosen pace. At the end every thread's command words are
// accounted for on the board, and the kernel must hold what it held before.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine_pace.h"
#include "road.h"
#include "scene.h"
#include "stream_audit.h"

namespace qldemo {

struct StressOptions {
  unsigned threads = 4;
  unsigned processes = 2;
  unsigned frames = 4;
  Pace pace = Pace::Lag;
  std::chrono::microseconds step{50};  // the period of bursts, or each kick's lag
};

// The kernel's id of the stress program's process `n` (0, 1, ...).
std::uint32_t stressProcess(unsigned n);

// Where thread `index` of `count` puts its window: the screen is cut into a
// grid of equal cells, one window in each.
WindowPlace stressWindowPlace(unsigned index, unsigned count);

// One drawing thread's road and scene. Every call runs on the drawing
// thread itself (the process, the current context and the recording of
// submissions belong to the thread).
class Drawer {
 public:
  Drawer(unsigned index, std::uint32_t process, const WindowPlace& place);
  ~Drawer();
  Drawer(const Drawer&) = delete;
  Drawer& operator=(const Drawer&) = delete;

  // Takes the thread into its process, opens the road (a window, a context
  // made current) on a machine already prepared (driver set installed,
  // display booted), sets the scene up and compiles its display list.
  StepResult open();
  // Draws frame `frame` (0, 1, ...), checks for GL errors and swaps; with
  // `keep`, reads the frame back first (picture()).
  StepResult frame(unsigned frame, bool keep = false);
  // Deletes the list, closes the road and leaves the process.
  StepResult close();

  unsigned index() const { return index_; }
  std::uint32_t process() const { return process_; }
  const Sender& sender() const { return sender_; }
  HWND window() const { return road_.window(); }
  std::uint64_t glCalls() const { return gl_.count(); }
  unsigned framesDrawn() const { return framesDrawn_; }
  // The window's pixels (RGBA, bottom row first) of the last frame kept.
  const std::vector<GLubyte>& picture() const { return picture_; }

 private:
  const unsigned index_;
  const std::uint32_t process_;
  Road road_;
  GlCalls gl_;
  Sender sender_;
  GLuint list_ = 0;
  unsigned framesDrawn_ = 0;
  std::vector<GLubyte> picture_;
};

// What a run did, for the benchmark.
struct StressFigures {
  std::uint64_t frames = 0;
  std::uint64_t vertices = 0;
  std::uint64_t wordsChecked = 0;
  double seconds = 0;  // from the first frame to the last one drawn
};

// Runs the stress program's load and prints what it did and found (to
// `out`; failures to standard error). The machine's registry is held for the
// run (no other program reads or writes it meanwhile). The answer is the
// exit status: 0 when every word was accounted for, every thread's last
// frame is the picture the same frame gives drawn alone, and the kernel
// holds what it held before; 1 (with the failing step named) else.
int runStress(const StressOptions& options, std::FILE* out, StressFigures* figures = nullptr);

}  // namespace qldemo
