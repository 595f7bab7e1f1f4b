// The command lines of the programs a user runs: --help, a wrong word named
// with why, output paths checked before the run, a failed write reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "qlp/loader.h"
#include "support/private_machine.h"
#include "support/program_run.h"

namespace qltest {
namespace {

TEST(CommandLineTest, EveryProgramAnswersHelpAndNamesAWrongWord) {
  struct Case {
    const char* program;
    const char* arguments;
    int status;
    const char* said;
    bool ran;  // the program went on to its work (these come last)
  };
  const Case cases[] = {
      {"qldemo", "--help", 0, "usage: qldemo", false},
      {"qldesktop", "--help", 0, "usage: qldesktop", false},
      {"qlmaxhost", "--help", 0, "usage: qlmaxhost", false},
      {"qlstress", "--help", 0, "usage: qlstress", false},
      {"qlinstall", "--help", 0, "usage: qlinstall", false},
      {"QLBREVANEINIT", "--help", 0, "usage: QLBREVANEINIT", false},
      {"QLBREVANEINIT", "--bogus", 2, "QLBREVANEINIT: unknown argument --bogus", false},
      {"qldemo", "--bogus", 2, "qldemo: unknown option --bogus", false},
      {"qldemo", "--image a.png --image b.png", 2, "qldemo: --image is given twice", false},
      {"qldemo", "--no-texture-unit --accum", 2, "--no-texture-unit cannot be combined with --accum", false},
      {"qldemo", "--image nowhere/a.png", 1,
       "qldemo: step failed: write the picture: --image nowhere/a.png: the directory nowhere does not exist", false},
      {"qldemo", "--trace .", 1, "qldemo: step failed: open the trace file: --trace .: . is a directory", false},
      // A path through a file that is no directory.
      {"qldemo", "--trace afile/t.txt", 1,
       "qldemo: step failed: open the trace file: --trace afile/t.txt: afile is not a directory", false},
      {"qldemo", "--image afile/deeper/a.png", 1,
       "qldemo: step failed: write the picture: --image afile/deeper/a.png: afile is not a directory", false},
      {"qlmaxhost", "--picture afile/pictures", 1,
       "qlmaxhost: step failed: write the pictures: --picture afile/pictures: afile is not a directory", false},
      {"qldesktop", "--bpp 16", 2, "--bpp 16: the depth is 8 or 32", false},
      {"qldesktop", "--out nowhere/a.png", 1, "write the picture: --out nowhere/a.png: the directory nowhere does not exist",
       false},
      {"qlmaxhost", "--trace", 2, "qlmaxhost: --trace needs a FILE", false},
      {"qlstress", "--step 0", 2, "--step 0: 1 to 1000000 microseconds", false},
      // One range for each count, said alike in the usage and the refusal.
      {"qlstress", "--help", 0, "--frames F        frames each thread draws, 1 to 1000000 (", false},
      {"qlstress", "--frames 0", 2, "qlstress: --frames 0: 1 to 1000000\n", false},
      {"qlstress", "--processes 5 --threads 4", 2, "qlstress: --processes 5: at most --threads (4)\n", false},
      {"qlstress", "--processes 5", 2, "qlstress: --processes 5: at most --threads (4)\n", false},
      {"qlstress", "--threads 2 --processes 0", 2, "qlstress: --processes 0: 1 to --threads (2)\n", false},
      {"qlstress", "--pace at-once --step 5", 2, "--step has no effect with --pace at-once", false},
      {"qlstress", "--threads 4 --threads 5", 2, "--threads is given twice", false},
      // These run: the ones above must have left no machine behind.
      {"qldemo", "--trace /dev/full", 1,
       "qldemo: step failed: write the trace file: cannot write /dev/full (No space left on device)", true},
      {"qldemo", "--image /dev/full", 1,
       "qldemo: step failed: write the picture: cannot write /dev/full (No space left on device)", true},
      {"qldesktop", "--out /dev/full", 1,
       "qldesktop: step failed: write the picture: cannot write /dev/full (No space left on device)", true},
      {"qlmaxhost", "--picture made/here", 0, "written to made/here/viewport2.png", true},
  };
  const std::string directory = currentMachine().directory() + "/user";
  std::filesystem::create_directories(directory);
  std::fclose(std::fopen((directory + "/afile").c_str(), "w"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    const ProgramRun run = runProgram("cd '" + directory + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR '" +
                                      qlp::imageDirectory() + "/" + c.program + "' " + c.arguments + " 2>&1");
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    // Refused before anything else: no machine made in the directory.
    if (!c.ran) {
      EXPECT_FALSE(std::filesystem::exists(directory + "/qlroot")) << run.output;
    }
    // A run that failed says so last, after what it printed before (its
    // standard output is a pipe here, not a terminal).
    if (c.ran && c.status != 0) {
      EXPECT_TRUE(run.output.ends_with("\n" + std::string(c.said) + "\n")) << run.output;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(directory + "/made/here/viewport1.png"));
}

// An output path the system will not let the program make (/proc takes no
// new files, whatever access() answers for root) is refused before the
// work, with the system's reason in parentheses, and no machine is made.
TEST(CommandLineTest, AnOutputFileThatCannotBeMadeIsRefusedBeforeTheWork) {
  struct Case {
    const char* program;
    const char* arguments;
    const char* said;
  };
  const Case cases[] = {
      {"qldemo", "--image /proc/nope.png", "qldemo: step failed: write the picture: --image /proc/nope.png: "},
      {"qldemo", "--trace /proc/t.txt", "qldemo: step failed: open the trace file: --trace /proc/t.txt: "},
      {"qlmaxhost", "--trace /proc/t.txt", "qlmaxhost: step failed: open the trace file: --trace /proc/t.txt: "},
      {"qldesktop", "--out /proc/nope.png", "qldesktop: step failed: write the picture: --out /proc/nope.png: "},
  };
  const std::string directory = currentMachine().directory() + "/user";
  std::filesystem::create_directories(directory);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    const ProgramRun run = runProgram("cd '" + directory + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR '" +
                                      qlp::imageDirectory() + "/" + c.program + "' " + c.arguments + " 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(run.output.starts_with(c.said)) << run.output;
    EXPECT_TRUE(run.output.ends_with(")\n")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(directory + "/qlroot")) << run.output;
  }
}

// A user's program started where the driver set is not installed is told
// so once, with what to do, and leaves nothing behind (no machine is made
// by a start that failed); once qlinstall has run there, it draws.
TEST(CommandLineTest, AUserProgramWhereTheDriverSetIsNotInstalledSaysWhy) {
  struct Case {
    const char* what;
    const char* environment;
    const char* said;
    const char* notMade;
  };
  const Case cases[] = {
      {"the default place", "",
       "qldriverset: the driver set is not installed under qlroot/ here (QL_ROOT unset): run qlinstall in this "
       "directory\n",
       "qlroot"},
      {"QL_ROOT", "QL_ROOT=elsewhere/c",
       "qldriverset: the driver set is not installed under elsewhere/c (QL_ROOT): run qlinstall with the same "
       "QL_ROOT\n",
       "elsewhere/c"},
      {"QL_REGISTRY", "QL_REGISTRY=elsewhere/registry.qlr",
       "qldriverset: the driver set is not installed in the registry elsewhere/registry.qlr (QL_REGISTRY): run "
       "qlinstall with the same QL_REGISTRY\n",
       "elsewhere/registry.qlr"},
  };
  const std::string directory = currentMachine().directory() + "/user";
  std::filesystem::create_directories(directory + "/elsewhere");
  const auto run = [&](const std::string& environment, const char* program) {
    return runProgram("cd '" + directory + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR " + environment + " '" +
                      qlp::imageDirectory() + "/" + program + "' 2>&1");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun started = run(c.environment, "qlexample_triangle");
    EXPECT_EQ(started.status, 1) << started.output;
    const std::size_t at = started.output.find(c.said);
    EXPECT_NE(at, std::string::npos) << started.output;
    EXPECT_EQ(started.output.find("qldriverset:", at + 1), std::string::npos) << "said once\n" << started.output;
    EXPECT_FALSE(std::filesystem::exists(directory + "/" + c.notMade)) << started.output;
    EXPECT_FALSE(std::filesystem::exists(directory + "/qlroot")) << started.output;
  }
  const ProgramRun installed = run("", "qlinstall");
  ASSERT_EQ(installed.status, 0) << installed.output;
  const ProgramRun drawn = run("", "qlexample_triangle");
  EXPECT_EQ(drawn.status, 0) << drawn.output;
  EXPECT_EQ(drawn.output.find("qldriverset:"), std::string::npos) << drawn.output;
}

// Where no machine can be made, the programs say why in a sentence: a
// QL_ROOT whose parent is not there (nothing is made at a mistyped path), a
// current directory that takes no machine, a registry file that is not one.
TEST(CommandLineTest, AMachineThatCannotBeMadeOrReadIsSaid) {
  struct Case {
    const char* what;
    const char* program;
    const char* environment;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"a mistyped root", "qlinstall", "QL_ROOT=typo/c", 1,
       "QL_ROOT names typo/c, whose parent directory typo does not exist"},
      {"a directory that takes no machine", "qlinstall", "", 1, "or set QL_ROOT to one"},
      {"a corrupt registry, installing", "qlinstall", "QL_ROOT=corrupt/c", 1, "to start over, move it aside"},
      {"a corrupt registry, at logon", "QLBREVANEINIT", "QL_ROOT=corrupt/c", 1,
       "QLBREVANEINIT: the registry corrupt/c/registry.qlr cannot be read"},
  };
  const std::string directory = currentMachine().directory() + "/user";
  std::filesystem::create_directories(directory + "/corrupt/c");
  {
    std::FILE* file = std::fopen((directory + "/corrupt/c/registry.qlr").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("this is no registry\n", file);
    std::fclose(file);
    // A file where the machine's directory would go.
    file = std::fopen((directory + "/qlroot").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = runProgram("cd '" + directory + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR " +
                                      c.environment + " '" + qlp::imageDirectory() + "/" + c.program + "' 2>&1");
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(directory + "/typo"));
}

}  // namespace
}  // namespace qltest
