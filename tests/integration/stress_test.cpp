// qlstress as a user runs it: four threads in two processes drawing a few
// frames each while the engine lags, every word accounted for and every
// thread's last frame the picture it gives drawn alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "qlp/loader.h"
#include "qlp/registry.h"
#include "stress.h"
#include "support/private_machine.h"
#include "support/program_run.h"
#include "ticker.h"

namespace qltest {
namespace {

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = currentMachine().directory() + "/user";
    std::filesystem::create_directories(directory_);
  }

  ProgramRun stress(const std::string& arguments) const {
    return runProgram("cd '" + directory_ + "' && env -u QL_ROOT -u QL_REGISTRY -u QL_IMAGE_DIR '" +
                      qlp::imageDirectory() + "/qlstress' " + arguments + " 2>&1");
  }

  std::string directory_;
};

// Each line the run prints of what it checked; the holdings before and
// after are the same.
TEST_F(StressTest, FourThreadsInTwoProcessesWithALaggingEngineLoseNothing) {
  const ProgramRun run = stress("--threads 4 --processes 2 --frames 3 --pace lag --step 50");
  ASSERT_EQ(run.status, 0) << run.output;
  for (unsigned thread = 0; thread < 4; ++thread) {
    // A packet a frame, after those of the context's set-up that the first
    // frame's clear sends ahead of itself, and one for the read-back of the
    // last frame; every packet written executed.
    const std::string line = "thread " + std::to_string(thread) + ": ";
    const std::size_t at = run.output.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    const std::string rest = run.output.substr(at, run.output.find('\n', at) - at);
    unsigned written = 0, executed = 0;
    unsigned long long wordsWritten = 0, wordsExecuted = 0;
    ASSERT_EQ(std::sscanf(rest.c_str() + line.size(), "%u packets of %llu words written; %u packets of %llu words", &written,
                          &wordsWritten, &executed, &wordsExecuted),
              4)
        << rest;
    EXPECT_GE(written, 3u) << rest;
    EXPECT_LE(written, 6u) << rest;
    EXPECT_EQ(executed, written) << rest;
    EXPECT_EQ(wordsExecuted, wordsWritten) << rest;
    EXPECT_NE(rest.find("; 0 differences; 180 vertices traced to it"), std::string::npos) << rest;
  }
  EXPECT_NE(run.output.find("0 vertices traced to no thread"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the stream checker passed every word"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("frames/s"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("waits ended at their limits:"), std::string::npos) << run.output;
  // The drawing's time, and the whole run's beside it, part by part.
  const std::size_t drawnAt = run.output.find("words checked; drawn in ");
  ASSERT_NE(drawnAt, std::string::npos) << run.output;
  double drawn = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + drawnAt, "words checked; drawn in %lf s:", &drawn), 1);
  const std::size_t runAt = run.output.find("qlstress: the run took ");
  ASSERT_NE(runAt, std::string::npos) << run.output;
  double whole = 0, preparing = 0, opening = 0, drawing = 0, closing = 0, checking = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + runAt,
                        "qlstress: the run took %lf s: %lf s preparing the machine, %lf s opening the threads' "
                        "windows, contexts and lists, %lf s drawing, %lf s closing them, %lf s checking the words",
                        &whole, &preparing, &opening, &drawing, &closing, &checking),
            6)
      << run.output.substr(runAt);
  EXPECT_NEAR(drawing, drawn, 0.0011);
  EXPECT_NEAR(preparing + opening + drawing + closing + checking, whole, 0.006) << run.output.substr(runAt);
  EXPECT_GT(opening, 0.0);
  const std::size_t before = run.output.find("before: ");
  const std::size_t after = run.output.find("after: ");
  ASSERT_NE(before, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  EXPECT_EQ(run.output.substr(before + 8, run.output.find('\n', before) - before - 8),
            run.output.substr(after + 7, run.output.find('\n', after) - after - 7));
  EXPECT_NE(run.output.find("qlstress: 0 of 4 threads' last frames unlike the same frame drawn alone"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("qlstress: every word accounted for"), std::string::npos) << run.output;
}

// A long step says how far it got now and then, with what its owner
// publishes at that moment; a step shorter than the period says nothing.
TEST(TickerTest, ALongStepIsToldAndAShortOneIsNot) {
  struct Case {
    std::chrono::milliseconds step;
    bool told;
  };
  for (const Case& c : {Case{std::chrono::milliseconds(0), false}, Case{std::chrono::milliseconds(200), true}}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::atomic<int> done{0};
    {
      const qldemo::Ticker ticker(out, std::chrono::milliseconds(c.told ? 20 : 60000),
                                  [&] { return "qltest: " + std::to_string(done.load()) + " done"; });
      done = 7;
      std::this_thread::sleep_for(c.step);
    }
    std::rewind(out);
    char line[128] = {};
    const bool printed = std::fgets(line, sizeof line, out) != nullptr;
    std::fclose(out);
    EXPECT_EQ(printed, c.told) << c.step.count() << " ms: " << line;
    if (printed) {
      EXPECT_NE(std::string(line).find("qltest: 7 done ("), std::string::npos) << line;
    }
  }
}

// In the caller's own process: the run holds the machine's registry and
// gives it back when it ends, so that other programs can lock it again.
TEST(StressRunTest, TheRunGivesTheRegistryBackWhenItEnds) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  qldemo::StressOptions options;
  options.threads = 2;
  options.processes = 1;
  options.frames = 1;
  EXPECT_EQ(qldemo::runStress(options, out), 0);
  std::fclose(out);
  const int fd = ::open((qlp::registryFile() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  ::close(fd);
}

TEST_F(StressTest, AWrongCommandLineIsRefused) {
  for (const char* arguments :
       {"--threads", "--threads x", "--pace slow", "--frames -1", "--colour 3", "--threads 2 --processes 3"}) {
    const ProgramRun run = stress(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.output.find("usage: qlstress "), std::string::npos) << run.output;
  }
}

// Sixty-four threads in eight processes, many of them copying through the
// kernel's blocks: every word is found at each pace, and the summary's
// count of differences is the list's.
class StressPaceTest : public StressTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StressPaceTest, SixtyFourThreadsInEightProcessesLoseNothing) {
  const ProgramRun run = stress(std::string("--threads 64 --processes 8 --frames 5 --pace ") + GetParam());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("qlstress: every word accounted for"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the kernel's copy blocks"), std::string::npos) << "no thread copied";
  // Each thread's count of differences is what its list shows.
  std::size_t at = 0;
  while ((at = run.output.find("\nthread ", at)) != std::string::npos) {
    const std::size_t end = run.output.find("\nthread ", at + 1);
    const std::string block = run.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    unsigned long long counted = 0;
    const std::size_t semicolon = block.find(" differences;");
    ASSERT_NE(semicolon, std::string::npos) << block;
    counted = std::stoull(block.substr(block.rfind(' ', semicolon - 1) + 1));
    unsigned long long listed = 0;
    for (std::size_t line = block.find("  difference: "); line != std::string::npos;
         line = block.find("  difference: ", line + 1)) {
      unsigned long long more = 0;
      listed += std::sscanf(block.c_str() + line, "  difference: ... and %llu more", &more) == 1 ? more : 1;
    }
    EXPECT_EQ(listed, counted) << block;
    at = end == std::string::npos ? run.output.size() : end;
  }
}

INSTANTIATE_TEST_SUITE_P(EachPace, StressPaceTest, ::testing::Values("at-once", "bursts", "lag"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace qltest
