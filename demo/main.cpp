// qldemo: an OpenGL 1.1 program on the road, as a user of the driver set
// runs one. It opens a window with a double-buffered pixel format, draws a
// few frames of a coloured scene in immediate mode (one part of it lit, with
// the depth test on), labels each frame with a bitmap and its copy by
// glCopyPixels, and prints what each frame cost on the way to the board.
// After the last frame it picks once at the window's centre (the scene in
// GL_SELECT, a name for each part) and prints the hit records.
//
//   qldemo [--accum] [--software] [--trace FILE] [--image FILE] [--no-texture-unit]
//
// --accum draws no scene: each frame clears the window in a colour of its
// own and goes into the accumulation buffer, and a last step returns the
// blend of the frames; the demo prints the window's centre pixel as the
// board holds it beside the blend of the frames' centre pixels. --trace
// writes the board's decoded stream (one register write a line) to FILE.
// --image writes, after the last frame, the window's rectangle of the front
// buffer as a PNG file (RGB, top row first) and prints its size and the
// CRC-32 of its pixel rows. --no-texture-unit boots the board without its
// texture unit: the device module draws the textured quad itself and the
// demo prints the pixels it sent as spans (not with --accum or --software,
// which draw no textured quad).
// The install step runs first when the registry in use lacks the driver
// set's values. Ends with its verdict: "every step of the road passed"
// (exit 0), or the step that failed named on standard error (exit 1); 2 on
// a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "config_store.h"
#include "qlp/board/machine.h"
#include "qlp/registry.h"
#include "road.h"
#include "scene.h"
#include "textured_quad.h"
#include "tally.h"

namespace {

constexpr unsigned kFrames = 4;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr char kUsage[] =
    "usage: qldemo [--accum] [--software] [--trace FILE] [--image FILE] [--no-texture-unit]\n"
    "  --accum            blend frames cleared in colours of their own with glAccum\n"
    "  --software         the device module transforms, lights and clips (no geometry acceleration)\n"
    "  --trace FILE       write the board's decoded stream to FILE\n"
    "  --image FILE       write the window after the last frame as a PNG file\n"
    "  --no-texture-unit  boot the board without its texture unit (not with --accum or --software)\n";

int fail(const qldemo::StepFailure& failure) { return qlprogram::stepFailed("qldemo", failure.step, failure.detail); }

// Where the list-execution setting the drivers read comes from: the
// registry's settings (the user's, then the machine's: what a configuration
// applied in the display tab writes) come before the environment.
std::string listExecutionSetting() {
  constexpr char kName[] = "QLOGL_OPTIMIZE_DL_EXECUTION";
  const struct {
    const qltools::RegKeyName& key;
    const char* where;
  } places[] = {{qltools::QL_REGKEY_USER_DRIVERCONFIG, "the user's settings in the registry"},
                {qltools::QL_REGKEY_MACHINE_DRIVERCONFIG, "the machine's settings in the registry"}};
  for (const auto& place : places) {
    char value[64] = {};
    DWORD type = REG_NONE;
    DWORD bytes = sizeof value - 1;
    if (qltools::ReadRegistryValue(kName, &type, value, &bytes, place.key.root, place.key.path) == ERROR_SUCCESS) {
      return std::string(kName) + "=\"" + value + "\" from " + place.where + " (read before the environment)";
    }
  }
  if (const char* value = std::getenv(kName)) return std::string(kName) + "=\"" + value + "\" from the environment";
  return std::string(kName) + " is set neither in the registry nor in the environment";
}

}  // namespace

int main(int argc, char** argv) {
  qlprogram::CommandLine line("qldemo", kUsage,
                              {{"--accum", nullptr},
                               {"--software", nullptr},
                               {"--trace", "a FILE"},
                               {"--image", "a FILE"},
                               {"--no-texture-unit", nullptr}});
  if (const std::optional<int> exit = line.parse(argc, argv)) return *exit;
  const bool accum = line.has("--accum");
  const bool software = line.has("--software");
  const bool noTextureUnit = line.has("--no-texture-unit");
  if (noTextureUnit && (accum || software)) {
    return line.refuse(std::string("--no-texture-unit cannot be combined with ") +
                       (accum ? "--accum" : "--software") + ", which draws no textured quad");
  }
  const std::string imagePath = line.value("--image");
  const char* image = line.has("--image") ? imagePath.c_str() : nullptr;
  const std::string tracePath = line.value("--trace");
  // The files it will write, before the run starts.
  if (line.has("--image")) {
    if (const std::string why = qlprogram::checkOutputFile(imagePath); !why.empty()) {
      return fail({"write the picture", "--image " + imagePath + ": " + why});
    }
  }
  if (line.has("--trace")) {
    if (const std::string why = qlprogram::checkOutputFile(tracePath); !why.empty()) {
      return fail({"open the trace file", "--trace " + tracePath + ": " + why});
    }
  }
  File trace;
  if (line.has("--trace")) {
    trace.reset(std::fopen(tracePath.c_str(), "w"));
    if (trace == nullptr) {
      return fail({"open the trace file", "cannot write " + tracePath + " (" + std::strerror(errno) + ")"});
    }
  }

  qldemo::EscapeTally escapes;
  qldemo::BoardTally board;
  qldemo::GlCalls gl;
  qldemo::Counts total;
  std::uint64_t glCallsTaken = 0;
  qldemo::Counts counts;
  // `before`: counts taken earlier (and already in the total) that the
  // label's line includes.
  auto take = [&](const std::string& label, bool print = true,
                  const qldemo::Counts& before = {}) -> const qldemo::Counts& {
    qldemo::Counts fresh;
    fresh.glCalls = gl.count() - glCallsTaken;
    glCallsTaken = gl.count();
    escapes.take(fresh);
    board.take(fresh, trace.get(), label);
    total += fresh;
    counts = before;
    counts += fresh;
    if (print) qldemo::printCounts(stdout, label, counts);
    return counts;
  };


  // The device module reads the setting when the context is created.
  if (software && setenv("QLOGLINT_DSM_DISABLE_ACCELERATION", "1", 1) != 0) {
    return fail({"choose the software path", "cannot set the environment"});
  }
  // Set before the display boots, so that the boot and every context see it.
  if (noTextureUnit) {
    qlp::board::Board& fitted = qlp::board::machine().board(0);
    qlp::board::BoardKnobs knobs = fitted.knobs();
    knobs.textureUnits = 0;
    fitted.setKnobs(knobs);
    std::printf("qldemo: the board is fitted without its texture unit\n");
  }
  qldemo::Road road;
  if (qldemo::StepResult failure = road.open()) return fail(*failure);
  std::printf("qldemo: registry %s", qlp::registryFile().c_str());
  if (road.installedValues() > 0) std::printf(" (the install step wrote %d values)", road.installedValues());
  std::printf("\nqldemo: window %d x %d at (%d, %d), pixel format %d, context current\n", qldemo::Road::kWidth,
              qldemo::Road::kHeight, qldemo::Road::kX, qldemo::Road::kY, road.pixelFormat());
  std::printf("qldemo: list execution: %s\n", listExecutionSetting().c_str());
  qldemo::describeContext(gl, stdout);
  qldemo::setUpScene(gl, qldemo::Road::kWidth, qldemo::Road::kHeight);
  if (qldemo::StepResult failure = qldemo::boardVerdict("set up the context")) return fail(*failure);
  take("set-up");

  // A drawn frame's GL errors; its swap and what the board executed.
  auto drawn = [&](const std::string& label) -> qldemo::StepResult {
    if (const GLenum error = gl.call<glGetError>(); error != GL_NO_ERROR) {
      return qldemo::StepFailure{"draw " + label, "GL error " + std::to_string(error)};
    }
    return {};
  };
  auto shown = [&](unsigned frame, const std::string& label, const qldemo::Counts& before = {}) -> qldemo::StepResult {
    if (qldemo::StepResult failure = road.swap(frame)) return failure;
    if (qldemo::StepResult failure = qldemo::boardVerdict("execute " + label + " on the board")) return failure;
    take(label, true, before);
    return {};
  };
  // The window's centre pixel as the screen shows it after `label`.
  auto readCentre = [&](const std::string& label, std::uint32_t& pixel) -> qldemo::StepResult {
    const std::optional<std::uint32_t> shownPixel = road.shownCentrePixel();
    if (!shownPixel) {
      return qldemo::StepFailure{"read the centre pixel of " + label, "no running board with 32-bit pixels"};
    }
    pixel = *shownPixel;
    return {};
  };

  if (accum) {
    // What each frame's clear left in the back buffer is what its glAccum
    // reads; GL's blend is theirs. glAccum leaves the colour buffer alone,
    // so the frame shows that colour.
    std::vector<std::uint32_t> framePixels;
    for (unsigned frame = 1; frame <= qldemo::kAccumFrames; ++frame) {
      const std::string label = "frame " + std::to_string(frame);
      qldemo::clearFrame(gl, frame - 1);
      const std::optional<std::uint32_t> cleared = road.backCentrePixel();
      if (!cleared) return fail({"read the centre pixel of " + label, "no running board with 32-bit pixels"});
      qldemo::accumulateFrame(gl, frame - 1);
      if (qldemo::StepResult failure = drawn(label)) return fail(*failure);
      if (qldemo::StepResult failure = shown(frame, label)) return fail(*failure);
      std::uint32_t pixel = 0;
      if (qldemo::StepResult failure = readCentre(label, pixel)) return fail(*failure);
      std::printf("qldemo: %s cleared the window to 0x%06X\n", label.c_str(), *cleared);
      if (pixel != *cleared) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "the centre pixel is 0x%06X, the clear left 0x%06X", pixel, *cleared);
        return fail({"keep the colour buffer through glAccum of " + label, detail});
      }
      framePixels.push_back(*cleared);
    }
    qldemo::returnBlend(gl);
    if (qldemo::StepResult failure = drawn("the blend")) return fail(*failure);
    if (qldemo::StepResult failure = shown(qldemo::kAccumFrames + 1, "blend")) return fail(*failure);
    std::uint32_t pixel = 0;
    if (qldemo::StepResult failure = readCentre("the blend", pixel)) return fail(*failure);
    const std::uint32_t expected = qldemo::blendOf(framePixels);
    std::printf("qldemo: centre pixel 0x%06X, the blend expected 0x%06X\n", pixel, expected);
    // A step of a byte for each glAccum: the frames' and the return.
    if (!qldemo::withinSteps(pixel, expected, qldemo::kAccumFrames + 1)) {
      char detail[96];
      std::snprintf(detail, sizeof detail, "the centre pixel is 0x%06X, the blend 0x%06X", pixel, expected);
      return fail({"blend the frames with glAccum", detail});
    }
  } else {
    const GLuint setUpList = qldemo::compileFrameSetUp(gl);
    if (setUpList == 0) return fail({"compile the frame set-up list", "glGenLists gave no name"});
    if (const GLenum error = gl.call<glGetError>(); error != GL_NO_ERROR) {
      return fail({"compile the frame set-up list", "GL error " + std::to_string(error)});
    }
    std::printf("qldemo: display list %u holds the frame set-up (%zu calls, compiled once):\n", setUpList,
                qldemo::kFrameSetUpCalls.size());
    for (const qldemo::ListedCall& listed : qldemo::kFrameSetUpCalls) std::printf("  %s\n", listed.text);
    const GLuint ribbonList = qldemo::compileRibbon(gl);
    if (ribbonList == 0) return fail({"compile the ribbon's list", "glGenLists gave no name"});
    if (const GLenum error = gl.call<glGetError>(); error != GL_NO_ERROR) {
      return fail({"compile the ribbon's list", "GL error " + std::to_string(error)});
    }
    std::printf("qldemo: display list %u holds the ribbon (%u vertices with colours and normals, compiled once)\n",
                ribbonList, qldemo::kRibbonVertices);
    for (unsigned frame = 1; frame <= kFrames; ++frame) {
      const std::string label = "frame " + std::to_string(frame);
      // The list alone, finished, so that its words are counted apart.
      gl.call<glCallList>(setUpList);
      gl.call<glFinish>();
      if (qldemo::StepResult failure = qldemo::boardVerdict("execute the frame set-up list of " + label)) {
        return fail(*failure);
      }
      const qldemo::Counts listed = take(label + " set-up list", false);
      qldemo::drawFrame(gl, frame - 1);
      if (qldemo::StepResult failure = drawn(label)) return fail(*failure);
      // The ribbon's list last, counted apart from the frame.
      const qldemo::Counts scene = take(label, false);
      gl.call<glCallList>(ribbonList);
      gl.call<glFinish>();
      if (qldemo::StepResult failure = drawn(label + "'s ribbon")) return fail(*failure);
      if (qldemo::StepResult failure = qldemo::boardVerdict("execute the ribbon's list of " + label)) {
        return fail(*failure);
      }
      const qldemo::Counts ribbon = take(label + " ribbon list", false);
      if (qldemo::StepResult failure = shown(frame, label, scene)) return fail(*failure);
      std::printf("  frame set-up list: glCallList(%u) wrote %llu command words\n", setUpList,
                  static_cast<unsigned long long>(listed.commandWords));
      std::printf("  ribbon list: glCallList(%u) ran %llu words on the board, as %s\n", ribbonList,
                  static_cast<unsigned long long>(ribbon.executedWords), qldemo::listWay(ribbon, software));
      std::printf("  evaluated patch: %u vertices in %u quad strips (glEvalMesh2 on a %u x %u grid)\n",
                  qldemo::kPatchVertices, qldemo::kPatchRows, qldemo::kPatchRows, qldemo::kPatchColumns);
      std::printf("  array grid: %u vertices from interleaved GL_C4UB_V3F arrays (glDrawElements, "
                  "GL_UNSIGNED_SHORT indices), path %s\n",
                  qldemo::kGridVertices, qldemo::Road::arrayPath().c_str());
      const std::string step = "execute " + label + " on the board";
      if (software) {
        std::printf("  software path: %llu post-transform vertex packets (the hardware path: %u vertices)\n",
                    static_cast<unsigned long long>(counts.executedVertices), qldemo::kFrameVertices);
        // Clipping may add or drop vertices; the normals stay in the module.
        if (counts.executedVertices == 0) return fail({step, "no vertex packet reached the board"});
        continue;
      }
      if (counts.executedVertices != qldemo::kFrameVertices) {
        return fail({step, std::to_string(counts.executedVertices) + " of the frame's " +
                               std::to_string(qldemo::kFrameVertices) + " vertices reached the board"});
      }
      if (counts.executedNormals < qldemo::kFrameNormals) {
        return fail({step, std::to_string(counts.executedNormals) + " of the " + std::to_string(qldemo::kFrameNormals) +
                               " normals of the disc and the patch reached the board"});
      }
    }
  }

  if (!accum) {
    // One pick at the window's centre over the last frame: its hit records.
    std::vector<GLuint> hits(64);
    const GLint records = qldemo::pickCentre(gl, kFrames - 1, qldemo::Road::kWidth, qldemo::Road::kHeight, hits);
    if (glGetError() != GL_NO_ERROR || records < 0) return fail({"pick at the window centre", "no hit records"});
    std::printf("qldemo: pick at the window centre: %d hit record%s\n", records, records == 1 ? "" : "s");
    std::size_t at = 0;
    for (GLint record = 0; record < records; ++record) {
      const GLuint names = hits[at];
      std::printf("  hit: depth %u to %u, names", hits[at + 1], hits[at + 2]);
      for (GLuint k = 0; k < names; ++k) {
        const GLuint name = hits[at + 3 + k];
        const bool known = name >= 1 && name <= std::size(qldemo::kPartNames);
        std::printf(" %u (%s)", name, known ? qldemo::kPartNames[name - 1] : "?");
      }
      std::printf("\n");
      at += 3 + names;
    }
    take("pick");
  }

  if (!accum && !software) {
    // Over the last frame, in the front buffer: the textured quad and the
    // pixel round trip.
    const qldemo::QuadPath path = noTextureUnit ? qldemo::QuadPath::Spans : qldemo::QuadPath::TextureUnit;
    if (qldemo::StepResult failure = qldemo::drawTexturedQuad(gl, stdout, path)) return fail(*failure);
    if (qldemo::StepResult failure = qldemo::boardVerdict("execute the textured quad on the board")) {
      return fail(*failure);
    }
    const qldemo::Counts& quad = take("textured quad");
    std::printf("  texture requests:");
    for (const char* request : {"QLCMD_TEXTURE_CREATE", "QLCMD_TEXTURE_MAKE_RESIDENT", "QLCMD_TEXTURE_DELETE"}) {
      const auto found = quad.escapes.find(request);
      std::printf(" %s %llu", request, static_cast<unsigned long long>(found != quad.escapes.end() ? found->second : 0));
    }
    std::printf("\n");
    if (qldemo::StepResult failure = qldemo::drawAndReadPixels(gl, stdout)) return fail(*failure);
    if (qldemo::StepResult failure = qldemo::boardVerdict("execute the pixel round trip on the board")) {
      return fail(*failure);
    }
    take("pixels");
  }

  if (image != nullptr) {
    const std::optional<qlpicture::Picture> picture = road.frontPicture();
    if (!picture) return fail({"read the window's picture", "no running board with 32-bit pixels"});
    if (const std::string error = qlpicture::writePng(image, *picture); !error.empty()) {
      return fail({"write the picture", error});
    }
    std::printf("qldemo: wrote %s: %d x %d pixels, CRC-32 of the pixel rows 0x%08X\n", image, picture->width,
                picture->height, qlpicture::crc32(picture->rgb));
  }
  if (qldemo::StepResult failure = road.close()) return fail(*failure);
  if (qldemo::StepResult failure = qldemo::boardVerdict("close the road")) return fail(*failure);
  take("close");
  const std::string totalLabel =
      accum ? "total (" + std::to_string(qldemo::kAccumFrames) + " frames and their blend)"
            : "total (" + std::to_string(kFrames) + " frames, " + std::to_string(kFrames * qldemo::kFrameVertices) +
                  " vertices)";
  qldemo::printCounts(stdout, totalLabel, total);
  if (const std::string why = qlprogram::finishOutputFile(trace.release(), tracePath); !why.empty()) {
    return fail({"write the trace file", why});
  }
  // The verdict, last: a failed step ends the demo earlier, naming the step.
  std::printf("qldemo: every step of the road passed\n");
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return 1;
  return 0;
}
