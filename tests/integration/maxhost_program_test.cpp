// qlmaxhost as a user runs it: from an empty directory of a fresh machine,
// with nothing set in the environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qlp/loader.h"
#include "support/private_machine.h"
#include "support/program_run.h"

namespace qltest {
namespace {

class MaxHostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = currentMachine().directory() + "/user";
    std::filesystem::create_directories(directory_);
  }

  ProgramRun maxhost(const std::string& arguments) const {
    const std::string command = "cd '" + directory_ + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR '" +
                                qlp::imageDirectory() + "/qlmaxhost' " + arguments + " 2>&1";
    return runProgram(command);
  }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(directory_ + "/" + name, std::ios::binary) << text;
  }

  std::string directory_;
};

TEST_F(MaxHostProgram, DrawsTwoViewportsAndConfiguresThePlugIn) {
  write("script.txt", "click 1004\nclick 1023 # 1024 texels\nok\n");
  std::filesystem::create_directories(directory_ + "/pictures");
  const ProgramRun run = maxhost("--trace trace.txt --configure script.txt --picture pictures");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"qlmaxhost: 2 viewports of 320 x 240, shared context bound\n", "a 16 x 16 texture made through viewport 2\n",
        "frame 3 viewport 2: ", "  pick at (54, 131): the polyline is hit\n",
        "viewport 2's read-back written to pictures/viewport2.png\n",
        "qlmaxhost: driver string \"OpenGL (", "the dialog \"Configure OpenGL\" ended with OK\n",
        "settings file c:\\qloglgfx.ini:\n[Settings]\r\nSwapModel=", "AALines=1\r\nBkgSize=1024\r\n",
        "qlmaxhost: closed both viewports\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  // The view turns per frame: the frames' pictures differ, and so do the
  // pixels the board wrote and the pick point; the counts say what they
  // count (the plug-in's own gl calls are not among them).
  const auto frameBlock = [&](int frame) {
    const std::size_t at = run.output.find("frame " + std::to_string(frame) + " viewport 1: ");
    return at == std::string::npos ? std::string() : run.output.substr(at, run.output.find("frame ", at + 1) - at);
  };
  const std::string first = frameBlock(1);
  const std::string third = frameBlock(3);
  ASSERT_FALSE(first.empty()) << run.output;
  ASSERT_FALSE(third.empty()) << run.output;
  for (const char* varies : {"  drawn by the board: ", "  pick at "}) {
    const auto lineOf = [varies](const std::string& block) {
      const std::size_t at = block.find(varies);
      return at == std::string::npos ? std::string() : block.substr(at, block.find('\n', at) - at);
    };
    EXPECT_FALSE(lineOf(first).empty()) << varies;
    EXPECT_NE(lineOf(first), lineOf(third)) << varies;
  }
  EXPECT_EQ(first.find("gl calls"), std::string::npos) << first;
  EXPECT_NE(run.output.find("(the plug-in's gl calls, made on its render threads, are not counted)"),
            std::string::npos)
      << run.output;
  EXPECT_GT(std::filesystem::file_size(directory_ + "/trace.txt"), 0u);
  for (const char* picture : {"/pictures/viewport1.png", "/pictures/viewport2.png"}) {
    EXPECT_TRUE(std::filesystem::exists(directory_ + picture)) << picture;
  }
  // The file is where the plug-in reads it: beside the host program on c:.
  EXPECT_TRUE(std::filesystem::exists(directory_ + "/qlroot/c/qloglgfx.ini"));
}

TEST_F(MaxHostProgram, AFailedStepIsNamed) {
  write("bad.txt", "press 3\n");
  ProgramRun run = maxhost("--configure bad.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("qlmaxhost: step failed: read the dialog script: bad.txt: unknown step \"press 3\""),
            std::string::npos)
      << run.output;
  // A value that names no file is read as the steps themselves.
  run = maxhost("--configure missing.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("qlmaxhost: step failed: read the dialog script: missing.txt: not a file, and not "
                            "steps: unknown step \"missing.txt\""),
            std::string::npos)
      << run.output;
  run = maxhost("--frames");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("usage: qlmaxhost"), std::string::npos) << run.output;
}

// The dialog's script as the README promises: a step the dialog cannot play
// is a named failed step (exit 1); "list" names the controls; the settings
// file is echoed as text.
TEST_F(MaxHostProgram, TheDialogsStepsAreCheckedAndTheSettingsFileIsShownAsText) {
  struct Case {
    const char* what;
    const char* script;  // written to script.txt; null: none
    const char* arguments;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"a control the dialog lacks", "click 9999; ok", "--configure script.txt", 1,
       "step failed: run the dialog script script.txt: click 9999: the dialog has no such control"},
      {"a second ok", "ok\nok\n", "--configure script.txt", 1, "ok: the dialog had already ended"},
      {"a directory", nullptr, "--configure .", 1, "read the dialog script: .: is a directory"},
      {"steps given inline", nullptr, "--configure 'click 1004; click 1023; ok'", 0, "AALines=1\r\nBkgSize=1024\r\n"},
      {"a failed step given inline", nullptr, "--configure 'click 9999'", 1,
       "run the dialog script click 9999: click 9999: the dialog has no such control"},
      {"the list", nullptr, "--configure list", 0,
       "has these controls:\n  1002 \"Redraw Scene On Window Expose\" clear\n"},
      {"the file as text", nullptr, "", 0, "settings file c:\\qloglgfx.ini:\n[Settings]\\x01\\x7F end\n"},
  };
  std::filesystem::create_directories(directory_ + "/qlroot/c");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.script != nullptr) write("script.txt", c.script);
    write("qlroot/c/qloglgfx.ini", "[Settings]\x01\x7F end");
    const ProgramRun run = maxhost(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace qltest
