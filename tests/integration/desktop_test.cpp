// qldesktop as a user runs it: the desktop drawn through the window
// system's drawing calls, at 32 and 8 bits per pixel, and its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop.h"
#include "picture.h"
#include "qlp/loader.h"
#include "support/private_machine.h"
#include "support/program_run.h"

namespace qltest {
namespace {

using L = qldesktop::Layout;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = currentMachine().directory() + "/desk";
    std::filesystem::create_directories(directory_);
  }

  ProgramRun desktop(const std::string& arguments) const {
    const std::string command = "cd '" + directory_ + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR '" +
                                qlp::imageDirectory() + "/qldesktop' " + arguments + " 2>&1";
    return runProgram(command);
  }

  std::string directory_;
};

struct Picture : qlpicture::Picture {
  std::uint32_t at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

// What a colour of the scene shows as: itself at 32 bits per pixel, its
// entry of the desktop's 3-3-2 palette at 8.
std::uint32_t shown(std::uint32_t rgb, unsigned bits) {
  if (bits == 32) return rgb;
  const std::uint32_t i = qldesktop::pixelOf(rgb, 8);
  return ((i >> 5) * 255 / 7) << 16 | ((i >> 2 & 7) * 255 / 7) << 8 | (i & 3) * 255 / 3;
}

int red(std::uint32_t rgb) { return static_cast<int>(rgb >> 16); }

TEST_F(DesktopTest, DrawsTheDesktopAndWritesWhatTheDisplayShows) {
  for (unsigned bits : {32u, 8u}) {
    SCOPED_TRACE(bits);
    const std::string file = "desk" + std::to_string(bits) + ".png";
    const ProgramRun run = desktop("--bpp " + std::to_string(bits) + " --out " + file);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& line :
         {"qldesktop: the display runs 1024 x 768 at " + std::to_string(bits) + " bits per pixel\n",
          std::string("background"), std::string("scroll "), std::string("icon: transparent blit from a "),
          std::string("qldesktop: wrote the display's scan-out (1024 x 768) to ") + file + "\n"}) {
      EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
    EXPECT_NE(run.output.find("drawn by the driver (0x90xxxx"), std::string::npos) << run.output;
    // At 8 bits per pixel the module has no gradient: the renderer draws it.
    EXPECT_NE(run.output.find(std::string("Back window: title bar                           drawn by the ") +
                              (bits == 32 ? "driver" : "renderer")),
              std::string::npos)
        << run.output;

    Picture picture;
    ASSERT_EQ(qlpicture::readPng(directory_ + "/" + file, picture), "");
    ASSERT_EQ(picture.width, 1024);
    ASSERT_EQ(picture.height, 768);
    // The brushed background, in its two colours.
    const std::uint32_t a = shown(0x204080, bits), b = shown(0x406080, bits);
    for (int x = 0; x < 8; ++x) EXPECT_TRUE(picture.at(x, 700) == a || picture.at(x, 700) == b) << x;
    EXPECT_NE(picture.at(0, 700), picture.at(2, 700));
    // The front window: its client, and its title bar darker on the left.
    EXPECT_EQ(picture.at(L::kFrontX + 200, L::kFrontY + 200), shown(0xF8F8F0, bits));
    const int titleY = L::kFrontY + 4 + L::kTitleHeight - 2;
    EXPECT_LT(red(picture.at(L::kFrontX + 200, titleY)), red(picture.at(L::kFrontX + L::kFrontWidth - 10, titleY)));
    // The icon: its body, and its magenta corner left transparent.
    EXPECT_EQ(picture.at(L::kIconX + 10, L::kIconY + 20), shown(0xE0C040, bits));
    const std::uint32_t corner = picture.at(L::kIconX + 1, L::kIconY + 1);
    EXPECT_TRUE(corner == a || corner == b) << std::hex << corner;
    // The translucent pane lightens what lies under it.
    EXPECT_GT(red(picture.at(L::kGlassX + 50, L::kGlassY + 50)), red(b));
    EXPECT_LT(red(picture.at(L::kGlassX + 50, L::kGlassY + 50)), 0xFF);
    // The pointer: white inside, black along its edge.
    EXPECT_EQ(picture.at(L::kPointerX + 1, L::kPointerY + 3), 0xFFFFFFu);
    EXPECT_EQ(picture.at(L::kPointerX, L::kPointerY + 3), 0u);
  }
}

TEST_F(DesktopTest, WithDirectDrawTheDisplayShowsTheFlippedBackBuffer) {
  const ProgramRun run = desktop("--directdraw --out flip.png");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"qldesktop: DirectDraw caps 0x05420240, colour-key caps 0x00000600, effect caps 0x0003C000\n",
        "qldesktop: DirectDraw heap 0: at 0x00001000, 1024 bytes by 1024 rows\n",
        "qldesktop: DirectDraw heap 3: at 0x01600000, 4096 bytes by 256 rows\n", "qldesktop: monitor: \"Brevane 21\"\n",
        "qldesktop: sprite 32 x 32 stretched to 64 x 64 in the back buffer at 0x01000000 by the driver\n",
        "qldesktop: flipped: the display shows the back buffer\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  Picture picture;
  ASSERT_EQ(qlpicture::readPng(directory_ + "/flip.png", picture), "");
  // The desktop, copied into the back buffer, with the sprite over it.
  EXPECT_EQ(picture.at(L::kFrontX + 200, L::kFrontY + 200), 0xF8F8F0u);
  EXPECT_EQ(picture.at(L::kSpriteX + 32, L::kSpriteY + 32), 0xC03030u);
  EXPECT_EQ(picture.at(L::kSpriteX + 3, L::kSpriteY + 3), 0xF0F0F0u);
  const std::uint32_t beside = picture.at(L::kSpriteX + 70, L::kSpriteY + 32);
  EXPECT_TRUE(beside == 0x204080u || beside == 0x406080u) << std::hex << beside;
}

TEST_F(DesktopTest, AFailedStepIsNamed) {
  const ProgramRun run = desktop("--out missing/dir/desk.png");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("qldesktop: step failed: write the picture: "), std::string::npos) << run.output;
  EXPECT_EQ(desktop("--bpp 16").status, 2);
}

}  // namespace
}  // namespace qltest
