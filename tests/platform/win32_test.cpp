// Win32 basics: environment, threads, critical sections; the path mapper.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/private_machine.h"
#include "qlp/display_devices.h"
#include "qlp/paths.h"
#include "win32/kernel32.h"

TEST(Environment, GetEnvironmentVariableGivesItsThreeResults) {
  ::setenv("QLTEST_VALUE", "abcd", 1);
  ::unsetenv("QLTEST_ABSENT");
  char buffer[8] = "xxxxxxx";

  // The value fits: its length without the NUL.
  EXPECT_EQ(GetEnvironmentVariableA("QLTEST_VALUE", buffer, sizeof buffer), 4u);
  EXPECT_STREQ(buffer, "abcd");
  // Exactly the length is too small: the size needed, NUL included.
  EXPECT_EQ(GetEnvironmentVariableA("QLTEST_VALUE", buffer, 4), 5u);
  EXPECT_EQ(GetEnvironmentVariableA("QLTEST_VALUE", nullptr, 0), 5u);
  // Absent: 0 and the error.
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA("QLTEST_ABSENT", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  // Names are matched without regard to case.
  EXPECT_EQ(GetEnvironmentVariableA("qltest_value", buffer, sizeof buffer), 4u);
  ::unsetenv("QLTEST_VALUE");
}

// The match without regard to case folds letters only and takes whole
// names: neither a longer nor a shorter name matches, nor a character that
// differs from the variable's by a letter's case distance.
TEST(Environment, NamesMatchWholeAndFoldLettersOnly) {
  ::setenv("QLTEST_Mixed[1]", "m", 1);
  struct Case {
    const char* name;
    bool found;
  };
  for (const Case& c : {Case{"QLTEST_Mixed[1]", true}, Case{"qltest_mixed[1]", true}, Case{"QLTEST_MIXED[1]", true},
                        Case{"qltest_mixed{1}", false}, Case{"QLTEST_Mixed[1", false}, Case{"QLTEST_Mixed[1]x", false},
                        Case{"QLTEST_Mixed[1]=", false}, Case{"QLTEST", false}}) {
    SCOPED_TRACE(c.name);
    char buffer[8] = "";
    EXPECT_EQ(GetEnvironmentVariableA(c.name, buffer, sizeof buffer), c.found ? 1u : 0u);
    EXPECT_STREQ(buffer, c.found ? "m" : "");
  }
  ::unsetenv("QLTEST_Mixed[1]");
}

// Debug output goes where a debugger would see it: to standard error only
// when QL_DEBUG_OUTPUT asks for it, so that a program's own output stays
// its own.
TEST(Environment, DebugOutputReachesStandardErrorOnlyWhenAsked) {
  struct Case {
    const char* setting;  // null: unset
    bool shown;
  };
  qlp::captureDebugOutput(false);
  for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"", false}, Case{"1", true}}) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
    if (c.setting != nullptr) {
      ::setenv("QL_DEBUG_OUTPUT", c.setting, 1);
    } else {
      ::unsetenv("QL_DEBUG_OUTPUT");
    }
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("In DllGetClassObject\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.shown ? "In DllGetClassObject\n" : "");
  }
  ::unsetenv("QL_DEBUG_OUTPUT");
}

TEST(Threads, ThreadIdsAreDistinctPerThread) {
  DWORD mine = GetCurrentThreadId();
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(other, mine);
  EXPECT_EQ(GetCurrentThreadId(), mine);
}

// The id is the asking process's: a child of fork() is told its own.
TEST(Threads, AChildOfForkIsToldItsOwnProcessId) {
  const DWORD parent = GetCurrentProcessId();
  EXPECT_EQ(parent, static_cast<DWORD>(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const DWORD id = GetCurrentProcessId();
    ::_exit(id == static_cast<DWORD>(::getpid()) && id != parent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(GetCurrentProcessId(), parent);
}

TEST(Threads, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // the owner may enter again
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EXPECT_FALSE(TryEnterCriticalSection(&section));
    EnterCriticalSection(&section);
    entered = true;
    LeaveCriticalSection(&section);
  });
  LeaveCriticalSection(&section);
  Sleep(20);
  EXPECT_FALSE(entered.load());  // still held once
  LeaveCriticalSection(&section);
  other.join();
  EXPECT_TRUE(entered.load());
  DeleteCriticalSection(&section);
}

TEST(PathMapper, MapsDriveCBelowTheRoot) {
  const std::string root = qltest::currentMachine().root();
  struct Case {
    const char* windows;
    const char* mapped;  // relative to the root; null when refused
  };
  const Case cases[] = {
      {"c:/temp/spool.txt", "temp/spool.txt"},
      {"c:\\temp\\system_info.txt", "temp/system_info.txt"},
      {"C:\\a/b\\\\c.txt", "a/b/c.txt"},
      {"c:/./x.txt", "x.txt"},
      {"c:/temp/../etc/passwd", nullptr},
      {"d:/temp/x.txt", nullptr},
      {"/etc/passwd", nullptr},
      {"temp/x.txt", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto mapped = qlp::mapPath(c.windows);
    if (c.mapped == nullptr) {
      EXPECT_FALSE(mapped.has_value()) << c.windows;
      continue;
    }
    ASSERT_TRUE(mapped.has_value()) << c.windows;
    EXPECT_EQ(*mapped, (std::filesystem::path(root) / c.mapped).string()) << c.windows;
  }
  // The parent directory exists after mapping.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(root) / "temp"));
}
