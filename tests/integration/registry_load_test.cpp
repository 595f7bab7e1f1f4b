// The registry file under several processes at once: the install step and a
// tool writing values in a loop while this process reads, and a writer
// killed between writing the new file and putting it in place. No value is
// lost, the file always parses, and a killed write leaves the old file
// whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install.h"
#include "qlp/loader.h"
#include "qlp/registry.h"
#include "support/private_machine.h"
#include "win32/advapi32.h"

extern char** environ;

namespace qltest {
namespace {

constexpr const char* kLoadKey = "SOFTWARE\\QlRegistryLoad";

class RegistryLoadTest : public ::testing::Test {
 protected:
  // Starts a program of the image directory on this test's registry and
  // drive c:, its output discarded.
  static pid_t start(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!text.starts_with("QL_REGISTRY=") && !text.starts_with("QL_ROOT=")) environment.push_back(text);
    }
    environment.push_back("QL_REGISTRY=" + currentMachine().registryFile());
    environment.push_back("QL_ROOT=" + currentMachine().root());
    std::vector<std::string> words{qlp::imageDirectory() + "/" + program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(started, 0) << program;
    return started == 0 ? pid : -1;
  }

  // The wait status of a program, once it ended (-1 if it cannot be had).
  static int finish(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid ? status : -1;
  }

  // How many of "<prefix>0", "<prefix>1", ... the key holds, each with its
  // index; the values must be there from the first on, without a gap. The
  // writer adds them in order while this reads, so they are read from the
  // last down: a value seen means every one below it was written before.
  static ::testing::AssertionResult valuesWritten(const std::string& prefix, long* count) {
    *count = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLoadKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return ::testing::AssertionSuccess();
    }
    bool seenAbove = false;
    for (long i = 999; i >= 0; --i) {
      DWORD value = 0;
      DWORD bytes = sizeof value;
      const std::string name = prefix + std::to_string(i);
      const bool present =
          RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes) ==
          ERROR_SUCCESS;
      if ((present && value != static_cast<DWORD>(i)) || (!present && seenAbove)) {
        RegCloseKey(key);
        return ::testing::AssertionFailure() << name << " is missing below a value seen, or holds " << value;
      }
      if (present) ++*count;
      seenAbove = seenAbove || present;
    }
    RegCloseKey(key);
    return ::testing::AssertionSuccess();
  }
};

// Two writers (the install step, again and again, and the tool writing its
// values one by one) and a reader at once: every read finds a file that
// parses, no value once seen goes missing, and at the end every value of
// both is there.
TEST_F(RegistryLoadTest, TwoWritersAndAReaderAtOnceLoseNoValue) {
  constexpr long kValues = 120;
  const pid_t tool = start("registry_writer", {"A", std::to_string(kValues)});
  pid_t install = start("qlinstall", {"--force"});
  int installs = 1;
  long seen = 0;
  bool installed = false;
  bool toolDone = false;
  int toolStatus = 0;
  while (!toolDone || install > 0) {
    EXPECT_EQ(qlp::registryError(), "");
    long count = 0;
    ASSERT_TRUE(valuesWritten("A", &count));
    EXPECT_GE(count, seen) << "a value went missing";
    seen = count;
    const bool complete = qlinstall::missingValues().empty();
    EXPECT_TRUE(complete || !installed) << "an installed value went missing";
    installed = complete;
    if (!toolDone && ::waitpid(tool, &toolStatus, WNOHANG) == tool) toolDone = true;
    int status = 0;
    if (install > 0 && ::waitpid(install, &status, WNOHANG) == install) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the install step failed";
      // At least a second install runs, even where the tool finished first
      // on a busy machine.
      install = installs < 2 || (!toolDone && installs < 20) ? start("qlinstall", {"--force"}) : -1;
      installs += install > 0;
    }
  }
  EXPECT_TRUE(WIFEXITED(toolStatus) && WEXITSTATUS(toolStatus) == 0);
  EXPECT_GT(installs, 1);
  long count = 0;
  ASSERT_TRUE(valuesWritten("A", &count));
  EXPECT_EQ(count, kValues);
  EXPECT_TRUE(qlinstall::missingValues().empty());
}

// A writer killed after it wrote the new file and before the rename leaves
// the file as it was: it parses, holds every value written before, and the
// next writer goes on.
TEST_F(RegistryLoadTest, AWriteKilledBeforeItsRenameLeavesTheOldFileWhole) {
  ASSERT_TRUE(qlinstall::install().ok());
  const int killed = finish(start("registry_writer", {"B", "10", "--die-at", "5"}));
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
  EXPECT_EQ(qlp::registryError(), "");
  long count = 0;
  ASSERT_TRUE(valuesWritten("B", &count));
  EXPECT_EQ(count, 3);  // the key took the first write; B0 to B2 the next three
  EXPECT_TRUE(qlinstall::missingValues().empty());

  const int next = finish(start("registry_writer", {"C", "4"}));
  EXPECT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0);
  ASSERT_TRUE(valuesWritten("C", &count));
  EXPECT_EQ(count, 4);
  ASSERT_TRUE(valuesWritten("B", &count));
  EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace qltest
