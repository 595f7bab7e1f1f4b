// qldesktop: the display driver's 2D drawing as a user sees it. It boots
// the display as qldemo does, draws a small desktop through the window
// system's drawing calls (a brushed background, two window frames with
// gradient title bars and text, a scroll under a complex clip, an icon kept
// as a device bitmap and blitted transparent, a translucent rectangle, the
// pointer), prints for each call who drew it and the board's register
// writes by family, and writes what the display shows as a PNG file. With
// --directdraw it then brings up DirectDraw on the display (printing its
// caps, its heaps and the monitor's name), copies the desktop into a back
// buffer, stretches a sprite into it and flips: the picture shows the
// flipped buffer.
//
//   qldesktop [--bpp 8|32] [--directdraw] [--out FILE]
//
// Exits 0 when every step went through, 1 naming the step that failed, 2
// on a wrong command line.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "command_line.h"
#include "desktop.h"
#include "picture.h"
#include "qlp/gdi_draw.h"
#include "qlp/kernel_display.h"
#include "road.h"
#include "win32/display_settings.h"

namespace {

constexpr char kUsage[] =
    "usage: qldesktop [--bpp 8|32] [--directdraw] [--out FILE]\n"
    "  --bpp 8|32     the display's depth (32 by default; 8 loads a 3-3-2 palette)\n"
    "  --directdraw   then bring up DirectDraw, stretch a sprite into a back buffer and flip\n"
    "  --out FILE     write what the display shows as a PNG file\n";

int fail(const qldemo::StepFailure& failure) {
  return qlprogram::stepFailed("qldesktop", failure.step, failure.detail);
}

// The mode asked for, when the display booted in another.
qldemo::StepResult setDepth(unsigned bits) {
  SURFOBJ* screen = qlp::primarySurface();
  const unsigned now = screen != nullptr && screen->iBitmapFormat == BMF_8BPP ? 8 : 32;
  if (now == bits) return {};
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmBitsPerPel = bits;
  mode.dmPelsWidth = 1024;
  mode.dmPelsHeight = 768;
  const LONG answer = ChangeDisplaySettingsA(&mode, 0);
  if (answer != DISP_CHANGE_SUCCESSFUL) {
    return qldemo::StepFailure{"set the mode", "1024 x 768 at " + std::to_string(bits) +
                                                   " bits per pixel refused (answer " + std::to_string(answer) + ")"};
  }
  return {};
}

std::string families(const qldesktop::Step& step) {
  if (step.writes.empty()) return "no register writes";
  std::string out;
  for (const auto& [family, count] : step.writes) {
    char text[48];
    if (family == 0x100) {
      std::snprintf(text, sizeof text, "%sscreen window %u", out.empty() ? "" : ", ", count);
    } else {
      std::snprintf(text, sizeof text, "%s0x%02Xxxxx %u", out.empty() ? "" : ", ", family, count);
    }
    out += text;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qlprogram::CommandLine line("qldesktop", kUsage, {{"--bpp", "8 or 32"}, {"--directdraw", nullptr}, {"--out", "a FILE"}});
  if (const std::optional<int> exit = line.parse(argc, argv)) return *exit;
  const std::string depth = line.value("--bpp", "32");
  if (depth != "8" && depth != "32") return line.refuse("--bpp " + depth + ": the depth is 8 or 32");
  const unsigned bits = depth == "8" ? 8 : 32;
  const bool directDraw = line.has("--directdraw");
  const std::string out = line.value("--out");
  if (line.has("--out")) {
    // Before the run starts.
    if (const std::string why = qlprogram::checkOutputFile(out); !why.empty()) {
      return fail({"write the picture", "--out " + out + ": " + why});
    }
  }

  qldemo::Road road;
  if (qldemo::StepResult failure = road.prepare()) return fail(*failure);
  if (!qlp::gdi::bootDisplay()) return fail({"boot the display", "no primary surface"});
  if (qldemo::StepResult failure = setDepth(bits)) return fail(*failure);
  std::printf("qldesktop: the display runs 1024 x 768 at %u bits per pixel\n", bits);

  std::vector<qldesktop::Step> steps;
  const qldemo::StepResult drawn = qldesktop::draw(steps);
  for (const qldesktop::Step& step : steps) {
    std::printf("%-48s drawn by the %s (%s)\n", step.name.c_str(), step.drawnBy.c_str(), families(step).c_str());
  }
  if (drawn) return fail(*drawn);
  if (directDraw) {
    std::vector<std::string> lines;
    const qldemo::StepResult flipped = qldesktop::flipWithDirectDraw(bits, lines);
    for (const std::string& line : lines) std::printf("qldesktop: %s\n", line.c_str());
    if (flipped) return fail(*flipped);
  }

  if (!out.empty()) {
    const qlp::board::ScanOut shot = qldesktop::scanOut();
    qlpicture::Picture picture;
    picture.width = static_cast<int>(shot.width);
    picture.height = static_cast<int>(shot.height);
    picture.rgb.reserve(shot.pixels.size() * 3);
    for (std::uint32_t p : shot.pixels) {
      picture.rgb.push_back(static_cast<std::uint8_t>(p >> 16));
      picture.rgb.push_back(static_cast<std::uint8_t>(p >> 8));
      picture.rgb.push_back(static_cast<std::uint8_t>(p));
    }
    const std::string error = qlpicture::writePng(out, picture);
    if (!error.empty()) return fail({"write the picture", error});
    std::printf("qldesktop: wrote the display's scan-out (%d x %d) to %s\n", picture.width, picture.height, out.c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return 1;
  return 0;
}
