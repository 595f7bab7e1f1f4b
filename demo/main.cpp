// qldemo: an OpenGL 1.1 program on the road, as a user of the driver set
// runs one. It opens a window with a double-buffered pixel format, draws a
// few frames of a coloured scene in immediate mode (one part of it lit, with
// the depth test on), and prints what each frame cost on the way to the
// board.
//
//   qldemo [--trace FILE]
//
// --trace writes the board's decoded stream (one register write a line) to
// FILE. The install step runs first when the registry in use lacks the
// driver set's values. Exits 0 when every step went through, 1 naming the
// step that failed, 2 on a wrong command line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qlp/board/machine.h"
#include "qlp/registry.h"
#include "road.h"
#include "scene.h"
#include "tally.h"

namespace {

constexpr unsigned kFrames = 4;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int usage() {
  std::fprintf(stderr, "usage: qldemo [--trace FILE]\n");
  return 2;
}

int fail(const qldemo::StepFailure& failure) {
  std::fprintf(stderr, "qldemo: step failed: %s: %s\n", failure.step.c_str(), failure.detail.c_str());
  return 1;
}

// The board's own verdict on what it executed so far.
qldemo::StepResult boardVerdict(const std::string& step) {
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return qldemo::StepFailure{step, "the machine is not running"};
  qlp::board::Board& board = machine->board(0);
  const auto streamFaults = board.streamFaults();
  if (!streamFaults.empty()) {
    return qldemo::StepFailure{step, "the board's stream checker: " + streamFaults.front().what + " (word " +
                                         std::to_string(streamFaults.front().word) + ")"};
  }
  const auto engineFaults = board.engineFaults();
  if (!engineFaults.empty()) return qldemo::StepFailure{step, "the board's engine: " + engineFaults.front()};
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  File trace;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
      trace.reset(std::fopen(argv[++i], "w"));
      if (trace == nullptr) {
        std::fprintf(stderr, "qldemo: step failed: open the trace file: cannot write %s\n", argv[i]);
        return 1;
      }
    } else {
      return usage();
    }
  }

  qldemo::EscapeTally escapes;
  qldemo::BoardTally board;
  qldemo::GlCalls gl;
  qldemo::Counts total;
  std::uint64_t glCallsTaken = 0;
  qldemo::Counts counts;
  auto take = [&](const std::string& label) -> const qldemo::Counts& {
    counts = qldemo::Counts{};
    counts.glCalls = gl.count() - glCallsTaken;
    glCallsTaken = gl.count();
    escapes.take(counts);
    board.take(counts, trace.get(), label);
    total += counts;
    qldemo::printCounts(stdout, label, counts);
    return counts;
  };

  qldemo::Road road;
  if (qldemo::StepResult failure = road.open()) return fail(*failure);
  std::printf("qldemo: registry %s", qlp::registryFile().c_str());
  if (road.installedValues() > 0) std::printf(" (the install step wrote %d values)", road.installedValues());
  std::printf("\nqldemo: window %d x %d at (%d, %d), pixel format %d, context current\n", qldemo::Road::kWidth,
              qldemo::Road::kHeight, qldemo::Road::kX, qldemo::Road::kY, road.pixelFormat());
  qldemo::describeContext(gl, stdout);
  qldemo::setUpScene(gl, qldemo::Road::kWidth, qldemo::Road::kHeight);
  if (qldemo::StepResult failure = boardVerdict("set up the context")) return fail(*failure);
  take("set-up");

  for (unsigned frame = 1; frame <= kFrames; ++frame) {
    const std::string label = "frame " + std::to_string(frame);
    qldemo::drawFrame(gl, frame - 1);
    if (const GLenum error = gl.call<glGetError>(); error != GL_NO_ERROR) {
      return fail({"draw " + label, "GL error " + std::to_string(error)});
    }
    if (qldemo::StepResult failure = road.swap(frame)) return fail(*failure);
    const std::string step = "execute " + label + " on the board";
    if (qldemo::StepResult failure = boardVerdict(step)) return fail(*failure);
    const qldemo::Counts& counts = take(label);
    if (counts.executedVertices != qldemo::kFrameVertices) {
      return fail({step, std::to_string(counts.executedVertices) + " of the frame's " +
                             std::to_string(qldemo::kFrameVertices) + " vertices reached the board"});
    }
    if (counts.executedNormals < qldemo::kFrameNormals) {
      return fail({step, std::to_string(counts.executedNormals) + " of the lit disc's " +
                             std::to_string(qldemo::kFrameNormals) + " normals reached the board"});
    }
  }

  if (qldemo::StepResult failure = road.close()) return fail(*failure);
  if (qldemo::StepResult failure = boardVerdict("close the road")) return fail(*failure);
  take("close");
  qldemo::printCounts(stdout, "total (" + std::to_string(kFrames) + " frames, " +
                                  std::to_string(kFrames * qldemo::kFrameVertices) + " vertices)",
                      total);
  return 0;
}
