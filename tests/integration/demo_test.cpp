// The demo as a user runs it: from an empty directory of a fresh machine,
// with nothing set in the environment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "install.h"
#include "picture.h"
#include "qlp/loader.h"
#include "qlp/registry.h"
#include "support/private_machine.h"
#include "support/program_run.h"
#include "win32/advapi32.h"

namespace qltest {
namespace {

// The demo's last line when every step passed.
constexpr char kPassed[] = "\nqldemo: every step of the road passed\n";

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = currentMachine().directory() + "/user";
    std::filesystem::create_directories(directory_);
  }

  // Runs qldemo in the user's directory; `environment` is set for it alone.
  ProgramRun demo(const std::string& arguments, const std::string& environment = "") const {
    const std::string command = "cd '" + directory_ + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR " +
                                environment + " '" + qlp::imageDirectory() + "/qldemo' " + arguments + " 2>&1";
    return runProgram(command);
  }

  // The display tab run as the user runs it, from the same directory: it
  // changes the demo's registry.
  ProgramRun tab(const std::string& steps) const {
    const std::string command = "cd '" + directory_ + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR '" +
                                qlp::imageDirectory() + "/qltab' " + steps + " 2>&1";
    return runProgram(command);
  }

  // The registry the demo uses by default: drive c: under its directory.
  std::string registry() const { return directory_ + "/qlroot/c/registry.qlr"; }

  // Writes the demo's registry through the install step, then lets `change`
  // adjust it.
  template <typename Change>
  void prepareRegistry(Change change) const {
    std::filesystem::create_directories(directory_ + "/qlroot/c");
    qlp::setRegistryFile(registry());
    ASSERT_TRUE(qlinstall::install().ok());
    change();
    qlp::setRegistryFile(currentMachine().registryFile());
  }

  std::string directory_;
};

// The demo runs every step, counts what each frame cost and traces the
// board's stream; a second run finds the registry installed.
TEST_F(DemoTest, RunsOnAFreshMachineAndCountsWhatTheRoadDid) {
  const ProgramRun first = demo("--trace trace.txt");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(first.output.ends_with(kPassed)) << first.output;
  EXPECT_NE(first.output.find("(the install step wrote " + std::to_string(std::size(qlinstall::kInstallValues)) +
                              " values)"),
            std::string::npos)
      << first.output;
  // One pick at the centre, over the disc (name 2) in the plane z = 0.
  EXPECT_NE(first.output.find("qldemo: pick at the window centre: 1 hit record\n"
                              "  hit: depth 2147483648 to 2147483648, names 2 (disc)\n"),
            std::string::npos)
      << first.output;
  for (const char* label : {"set-up: ", "frame 1: ", "frame 2: ", "frame 3: ", "frame 4: ", "pick: ", "close: ",
                            "total (4 frames, 1096 vertices): "}) {
    EXPECT_NE(first.output.find(label), std::string::npos) << label << "\n" << first.output;
  }
  // What the context says of itself, at the start.
  for (const char* line : {"qldemo: GL_VENDOR \"Quorlane Company\"\n", "qldemo: GL_RENDERER \"qlbrvkqtm\"\n",
                           "qldemo: GL_VERSION \"1.1 QL-NT 1.2\"\n", "qldemo: GL_EXTENSIONS \" GL_EXT_bgr GL_EXT_bgra ",
                           "qldemo: colour bits 8 8 8 0, depth bits 24, stencil bits 4\n"}) {
    EXPECT_NE(first.output.find(line), std::string::npos) << line << "\n" << first.output;
  }
  EXPECT_NE(first.output.find("QLCMD_SUBMIT_DMA_BUFFER"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("CAxxxx"), std::string::npos) << first.output;
  // A frame after the first: every vertex, and the normals of the lit disc
  // and of the evaluated patch (with the current normal sent again after
  // the patch).
  EXPECT_NE(first.output.find("274 vertices, 119 normals)"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("evaluated patch: 84 vertices in 6 quad strips"), std::string::npos) << first.output;
  // Each frame's label: one bitmap word a row of its 24 x 8 pixels, and one
  // block transfer for its copy; nothing of them outside the frames.
  const std::regex labelled("frame ([1-4]): [^\n]*\n(?:[^\n]*\n){4}  pixel operations: 8 bitmap words, 1 block "
                            "transfers\n");
  unsigned labels = 0;
  for (auto m = std::sregex_iterator(first.output.begin(), first.output.end(), labelled);
       m != std::sregex_iterator(); ++m) {
    EXPECT_EQ((*m)[1].str(), std::to_string(++labels));
  }
  EXPECT_EQ(labels, 4u) << first.output;
  EXPECT_NE(first.output.find("pixel operations: 32 bitmap words, 4 block transfers\n"), std::string::npos)
      << first.output;
  // The array grid, drawn by the fast routines of its layout.
  EXPECT_NE(first.output.find("array grid: 90 vertices from interleaved GL_C4UB_V3F arrays (glDrawElements, "
                              "GL_UNSIGNED_SHORT indices), path layout C4UB_V3F\n"),
            std::string::npos)
      << first.output;
  // Every frame's blended quad turns blending on and off; the set-up sends
  // the light and the rasterizer's state.
  const std::regex frameState("frame 2: [^\n]*\n[^\n]*\n[^\n]*\n  state groups executed: fragment [1-9][0-9]*, raster "
                              "[0-9]+, lighting [0-9]+\n");
  EXPECT_TRUE(std::regex_search(first.output, frameState)) << first.output;
  const std::regex setUpState("set-up: [^\n]*\n[^\n]*\n[^\n]*\n  state groups executed: fragment [1-9][0-9]*, "
                              "raster [1-9][0-9]*, lighting [1-9][0-9]*\n");
  EXPECT_TRUE(std::regex_search(first.output, setUpState)) << first.output;
  // The frame set-up compiled once, its calls printed, and called at every
  // frame: the first call turns the depth test on, which takes words.
  EXPECT_NE(first.output.find("qldemo: display list 1 holds the frame set-up (7 calls, compiled once):\n"
                              "  glMatrixMode(GL_PROJECTION)\n  glLoadIdentity()\n  glOrtho(-1, 1, -1, 1, 1, -1)\n"
                              "  glMatrixMode(GL_MODELVIEW)\n  glLoadIdentity()\n  glShadeModel(GL_SMOOTH)\n"
                              "  glEnable(GL_DEPTH_TEST)\n"),
            std::string::npos)
      << first.output;
  const std::regex listCall("  frame set-up list: glCallList\\(1\\) wrote ([0-9]+) command words\n");
  std::vector<unsigned long> listWords;
  for (auto m = std::sregex_iterator(first.output.begin(), first.output.end(), listCall);
       m != std::sregex_iterator(); ++m) {
    listWords.push_back(std::stoul((*m)[1].str()));
  }
  ASSERT_EQ(listWords.size(), 4u) << first.output;
  // The ribbon's list, compiled once and called at the end of every frame:
  // without QLOGL_OPTIMIZE_DL_EXECUTION its blocks stream to the vertex
  // program.
  EXPECT_NE(first.output.find("qldemo: display list 2 holds the ribbon (82 vertices with colours and normals, "
                              "compiled once)\n"),
            std::string::npos)
      << first.output;
  const std::regex ribbonCall(
      "  ribbon list: glCallList\\(2\\) ran [1-9][0-9]* words on the board, as blocks streamed to the vertex "
      "program\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(first.output.begin(), first.output.end(), ribbonCall),
                          std::sregex_iterator()),
            4)
      << first.output;
  EXPECT_GT(listWords[0], 0u) << first.output;
  EXPECT_TRUE(std::filesystem::exists(registry()));
  // The textured quad: its texture resident, the unit's words for an 8 x 8
  // RGBA texture, the texture's requests; the pixel round trip.
  for (const char* line :
       {"qldemo: textured quad: a 8 x 8 checker texture under GL_MODULATE\n", "  textures resident: 1 of 1\n",
        "  texture requests: QLCMD_TEXTURE_CREATE 1 QLCMD_TEXTURE_MAKE_RESIDENT 1 QLCMD_TEXTURE_DELETE 1\n",
        ", sizes CE1214 0x00330330, ",
        "qldemo: glDrawPixels 16 x 16 RGBA at (496, 112), glReadPixels gave back 256 of 256 pixels\n"}) {
    EXPECT_NE(first.output.find(line), std::string::npos) << line << "\n" << first.output;
  }

  // The trace: the decoded writes, one a line, under a comment per part.
  std::ifstream trace(directory_ + "/trace.txt");
  const std::regex write("[0-9A-F]{6} [0-9A-F]{8}");
  bool frameOne = false;
  bool vertex = false;
  std::size_t lines = 0;
  for (std::string line; std::getline(trace, line); ++lines) {
    frameOne |= line == "# frame 1";
    vertex |= line.starts_with("CA2200 ");
    if (!line.starts_with("# ")) {
      EXPECT_TRUE(std::regex_match(line, write)) << line;
    }
  }
  EXPECT_TRUE(frameOne);
  EXPECT_TRUE(vertex);  // a vertex reached the board
  EXPECT_GT(lines, 100u);

  const ProgramRun second = demo("");
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.find("the install step wrote"), std::string::npos) << second.output;
}

// --accum: each frame clears the window in its own colour and goes into the
// accumulation buffer a quarter at a time; the returned blend on the board
// is the average of the four. With "Hardware Accumulation" applied by the
// tab the engine blends: each frame keeps its colour, and the blend lies
// within a step of a byte per glAccum of GL's.
TEST_F(DemoTest, BlendsFramesClearedInTheirOwnColoursThroughTheAccumulationBuffer) {
  for (const bool hardware : {false, true}) {
    SCOPED_TRACE(hardware ? "with hardware accumulation" : "without");
    if (hardware) {
      const ProgramRun applied = tab("Options check 'Hardware Accumulation' on apply");
      ASSERT_EQ(applied.status, 0) << applied.output;
    }
    const ProgramRun run = demo("--accum");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.output.ends_with(kPassed)) << run.output;
    for (const char* line : {
             "qldemo: frame 1 cleared the window to 0xFF3F00\n",
             "qldemo: frame 2 cleared the window to 0x7F00BF\n",
             "qldemo: frame 3 cleared the window to 0x00BF7F\n",
             "qldemo: frame 4 cleared the window to 0x3F7FFF\n",
             // (255 + 127 + 0 + 63) / 4, (63 + 0 + 191 + 127) / 4, (0 + 191 + 127 + 255) / 4
             hardware ? ", the blend expected 0x6F5F8F\n" : "qldemo: centre pixel 0x6F5F8F, the blend expected 0x6F5F8F\n",
             "frame 4: ",
             "blend: ",
             "total (4 frames and their blend): ",
         }) {
      EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
    // The return: the engine draws it, or the kernel writes it from memory.
    std::smatch blend;
    ASSERT_TRUE(std::regex_search(run.output, blend,
                                  std::regex("\nblend: [^\n]*\n(?:  [^\n]*\n)*?  drawn by the board: ([0-9]+) primitives")))
        << run.output;
    EXPECT_EQ(blend[1].str() != "0", hardware) << blend[0].str();
  }
}

// --software: the module transforms the scene itself and every frame's
// vertices reach the board as post-transform packets (nothing is clipped
// away), with no normal, and the board draws them; the hardware path's
// figure beside them.
TEST_F(DemoTest, DrawsTheSceneThroughTheSoftwarePath) {
  const ProgramRun run = demo("--software");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.output.ends_with(kPassed)) << run.output;
  const std::regex frame("frame ([1-4]): [^\n]*\n[^\n]*\n  register groups executed \\([0-9]+ words, 274 vertices, 0 "
                         "normals\\)[^\n]*\n[^\n]*\n  drawn by the board: [1-9][0-9]* primitives, [1-9][0-9]* pixels "
                         "written\n(?:[^\n]*\n){5}  software path: 274 post-transform vertex packets \\(the "
                         "hardware path: 274 vertices\\)\n");
  unsigned frames = 0;
  for (auto m = std::sregex_iterator(run.output.begin(), run.output.end(), frame); m != std::sregex_iterator(); ++m) {
    EXPECT_EQ((*m)[1].str(), std::to_string(++frames));
  }
  EXPECT_EQ(frames, 4u) << run.output;
  // The hardware path prints no such line.
  const ProgramRun hardware = demo("");
  ASSERT_EQ(hardware.status, 0) << hardware.output;
  EXPECT_EQ(hardware.output.find("software path"), std::string::npos) << hardware.output;
}

// --no-texture-unit: the board reports no texture unit, so the device
// module draws the textured quad itself (GL's point sampling of the 8 x 8
// checker over 96 x 72 pixels, under GL_MODULATE with the colour (1, 0.9,
// 0.6)) and the board receives its pixels as spans; the kernel is asked for
// no texture memory and no vertex reaches the board for the quad.
TEST_F(DemoTest, WithoutTheTextureUnitTheQuadsPixelsReachTheBoardAsSpans) {
  const ProgramRun run = demo("--no-texture-unit --image picture.png");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("qldemo: the board is fitted without its texture unit\n"), std::string::npos)
      << run.output;
  EXPECT_TRUE(std::regex_search(run.output, std::regex("  spans: 6912 pixels in [1-9][0-9]* spans, columns 496 to "
                                                       "591, rows 312 to 383 \\(rows upward\\)\n")))
      << run.output;
  constexpr const char* kLight = "0xFFFFE699";  // (255, 229.5, 153) rounded
  constexpr const char* kDark = "0xFF101D26";   // (16, 28.8, 38.4) rounded
  for (int row = 312; row < 384; ++row) {
    // A checker square is 2 texels: 24 columns and 18 rows.
    const bool lightFirst = (row - 312) / 18 % 2 == 0;
    std::string line = "  row " + std::to_string(row) + ":";
    for (int square = 0; square < 4; ++square) {
      const int left = 496 + 24 * square;
      line += (square == 0 ? " " : ", ") + std::to_string(left) + ".." + std::to_string(left + 23) + " " +
              ((square % 2 == 0) == lightFirst ? kLight : kDark);
    }
    EXPECT_NE(run.output.find(line + "\n"), std::string::npos) << line << "\n" << run.output;
  }
  EXPECT_NE(run.output.find("  texture requests: QLCMD_TEXTURE_CREATE 0 QLCMD_TEXTURE_MAKE_RESIDENT 0 "
                            "QLCMD_TEXTURE_DELETE 0\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(std::regex_search(run.output, std::regex("\ntextured quad: [^\n]*\n[^\n]*\n  register groups "
                                                       "executed \\([0-9]+ words, 0 vertices, ")))
      << run.output;
  // The board draws the spans: the picture shows the checker (rows from
  // the top; row 320 upward lies in the first squares' row).
  qlpicture::Picture picture;
  ASSERT_EQ(qlpicture::readPng(directory_ + "/picture.png", picture), "");
  ASSERT_EQ(picture.width, 640);
  const auto at = [&](int column, int rowUpward) {
    const std::uint8_t* p = &picture.rgb[(static_cast<std::size_t>(479 - rowUpward) * 640 + column) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(508, 320), (std::array<int, 3>{0xFF, 0xE6, 0x99})) << "a light square";
  EXPECT_EQ(at(532, 320), (std::array<int, 3>{0x10, 0x1D, 0x26})) << "a dark square";
  // With the texture unit the quad goes through it and no span is printed.
  const ProgramRun fitted = demo("");
  ASSERT_EQ(fitted.status, 0) << fitted.output;
  EXPECT_EQ(fitted.output.find("  spans: "), std::string::npos) << fitted.output;
}

TEST_F(DemoTest, AFailedStepIsNamedAndEndsTheDemo) {
  struct Case {
    const char* what;
    std::string environment;
    std::string step;
  };
  const std::string empty = directory_ + "/no-images";
  std::filesystem::create_directories(empty);
  const Case cases[] = {
      {"an unusable registry", "", "install the driver set"},
      {"no images", "QL_IMAGE_DIR='" + empty + "'", "boot the display"},
      {"no kernel OpenGL extension", "", "choose a pixel format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(directory_ + "/qlroot", ignored);
    if (c.step == "install the driver set") {
      std::filesystem::create_directories(directory_ + "/qlroot/c");
      std::ofstream(registry()) << "this is no registry\n";
    } else if (c.step == "choose a pixel format") {
      prepareRegistry([] {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, qlinstall::kDeviceKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        const char name[] = "nosuchkx";
        RegSetValueExA(key, "OpenGL.DriverName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
        RegCloseKey(key);
      });
    }
    const ProgramRun run = demo("", c.environment);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("qldemo: step failed: " + c.step + ": "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kPassed), std::string::npos) << run.output;
  }
}

// The demo's picture: the window's front buffer after the last frame, with
// the scene where its numbers put it (frame 4: the quads moved 0.15 to the
// right), and the CRC it printed.
TEST_F(DemoTest, WritesTheLastFrameAsAPicture) {
  const ProgramRun run = demo("--image picture.png");
  ASSERT_EQ(run.status, 0) << run.output;
  std::smatch printed;
  ASSERT_TRUE(std::regex_search(run.output, printed,
                                std::regex("qldemo: wrote picture.png: 640 x 480 pixels, CRC-32 of the pixel rows "
                                           "0x([0-9A-F]{8})\n")))
      << run.output;
  qlpicture::Picture picture;
  ASSERT_EQ(qlpicture::readPng(directory_ + "/picture.png", picture), "");
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);
  EXPECT_EQ(qlpicture::crc32(picture.rgb), std::stoul(printed[1].str(), nullptr, 16));
  // The pixel at normalized device coordinates (x, y), rows from the top.
  const auto at = [&](double x, double y) {
    const auto column = static_cast<std::size_t>((x + 1) / 2 * 640);
    const auto row = static_cast<std::size_t>(480 - (y + 1) / 2 * 480);
    const std::uint8_t* p = &picture.rgb[(row * 640 + column) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto near = [](std::array<int, 3> got, std::array<int, 3> want, int within) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(got[i] - want[i]) > within) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(at(-0.99, 0.99), {13, 13, 38}, 1)) << "the clear colour in the top left corner";
  EXPECT_TRUE(near(at(-0.95 + 0.15 + 0.075, 0.725), {0, 77, 255}, 1)) << "the first quad";
  const std::array<int, 3> centre = at(0.0, 0.1);
  EXPECT_TRUE(centre[0] > 230 && centre[1] > 230 && centre[2] > 230) << "the disc's white centre";
  const std::array<int, 3> left = at(-0.99, -0.86);
  const std::array<int, 3> right = at(0.99, -0.86);
  EXPECT_TRUE(left[2] > 200 && left[0] < 30) << "the band's blue end";
  EXPECT_TRUE(right[0] > 200 && right[2] < 30) << "the band's red end";
  // The array grid's colours run with its columns and rows (frame 4: red
  // starts 60 up); the middle of its second cell across and up.
  EXPECT_TRUE(near(at(-0.8, -0.15), {60 + 60, 90, 255 - 60}, 3)) << "the array grid";
  // Its last column is past 255 by then: red stays full, it does not wrap.
  EXPECT_GT(at(-0.46, -0.15)[0], 240) << "the array grid's right edge";
  // The board's texture unit draws the textured quad's checker (the same
  // squares as without the unit, within one step of rounding).
  const auto pixel = [&](int column, int rowUpward) {
    const std::uint8_t* p = &picture.rgb[(static_cast<std::size_t>(479 - rowUpward) * 640 + column) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_TRUE(near(pixel(508, 320), {0xFF, 0xE6, 0x99}, 1)) << "a light square";
  EXPECT_TRUE(near(pixel(532, 320), {0x10, 0x1D, 0x26}, 1)) << "a dark square";
  EXPECT_TRUE(near(pixel(508, 340), {0x10, 0x1D, 0x26}, 1)) << "the dark square above it";
}

// The lit disc and the evaluated patch: the board lights the default
// path's vertices, the device module the software path's; away from the
// primitives' edges the two pictures agree within 2/255 per channel.
TEST_F(DemoTest, TheBoardLightsTheDiscAndThePatchAsTheSoftwarePathDoes) {
  qlpicture::Picture pictures[2];
  const char* arguments[2] = {"--image board.png", "--software --image software.png"};
  const char* files[2] = {"/board.png", "/software.png"};
  for (int k = 0; k < 2; ++k) {
    const ProgramRun run = demo(arguments[k]);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(qlpicture::readPng(directory_ + files[k], pictures[k]), "");
    ASSERT_EQ(pictures[k].width, 640);
    ASSERT_EQ(pictures[k].height, 480);
  }
  struct Region {
    const char* name;
    bool (*inside)(double x, double y);
  };
  // Normalized device coordinates: inside the disc (centre (0, 0.1),
  // radius 0.35) and inside the patch's bump (x 0.45 to 0.93, y -0.3 to
  // 0.45) below the textured quad drawn over it on the default path, each
  // well clear of its outline.
  const Region regions[] = {
      {"disc", [](double x, double y) { return std::hypot(x, y - 0.1) < 0.3; }},
      {"patch", [](double x, double y) { return x > 0.5 && x < 0.88 && y > -0.25 && y < 0.25; }},
  };
  for (const Region& region : regions) {
    int compared = 0;
    int differing = 0;
    std::string first;
    for (int row = 0; row < 480; ++row) {
      for (int column = 0; column < 640; ++column) {
        const double x = (column + 0.5) / 320 - 1;
        const double y = 1 - (row + 0.5) / 240;
        if (!region.inside(x, y)) continue;
        ++compared;
        const std::size_t at = (static_cast<std::size_t>(row) * 640 + column) * 3;
        for (int c = 0; c < 3; ++c) {
          const int board = pictures[0].rgb[at + c];
          const int software = pictures[1].rgb[at + c];
          if (std::abs(board - software) <= 2) continue;
          if (differing++ == 0) {
            first = "column " + std::to_string(column) + " row " + std::to_string(row) + " channel " +
                    std::to_string(c) + ": " + std::to_string(board) + " against " + std::to_string(software);
          }
          break;
        }
      }
    }
    EXPECT_GT(compared, 1000) << region.name;
    EXPECT_EQ(differing, 0) << region.name << ", first at " << first;
  }
}

TEST_F(DemoTest, AWrongCommandLineIsRefused) {
  for (const char* arguments : {"--frames 3", "--trace", "--no-texture-unit --software", "--accum --no-texture-unit"}) {
    const ProgramRun run = demo(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.output.find("usage: qldemo [--accum] [--software] [--trace FILE]"), std::string::npos) << run.output;
  }
}

// The demo says where the list-execution setting came from: a value the
// display tab wrote into the registry wins over the environment's.
TEST_F(DemoTest, SaysWhereTheListExecutionSettingCameFrom) {
  struct Case {
    const char* what;
    const char* registryValue;  // the user's setting; null: none
    const char* environment;
    const char* said;
    const char* way;
  };
  const Case cases[] = {
      {"nowhere", nullptr, "", "QLOGL_OPTIMIZE_DL_EXECUTION is set neither in the registry nor in the environment",
       "as blocks streamed"},
      {"the environment", nullptr, "QLOGL_OPTIMIZE_DL_EXECUTION=TRUE",
       "QLOGL_OPTIMIZE_DL_EXECUTION=\"TRUE\" from the environment", "as a chunk copied"},
      {"the registry first", "FALSE", "QLOGL_OPTIMIZE_DL_EXECUTION=TRUE",
       "QLOGL_OPTIMIZE_DL_EXECUTION=\"FALSE\" from the user's settings in the registry (read before the environment)",
       "as blocks streamed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(directory_ + "/qlroot", ignored);
    prepareRegistry([&] {
      if (c.registryValue == nullptr) return;
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig", 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegSetValueExA(key, "QLOGL_OPTIMIZE_DL_EXECUTION", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.registryValue),
                     static_cast<DWORD>(std::strlen(c.registryValue) + 1));
      RegCloseKey(key);
    });
    const ProgramRun run = demo("", c.environment);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::string("qldemo: list execution: ") + c.said + "\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(std::string("ribbon list: glCallList(2) ran ")), std::string::npos);
    EXPECT_NE(run.output.find(c.way), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace qltest
