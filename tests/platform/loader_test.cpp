// The image loader: names, files, reference counts, DllMain calls, fakes,
// threads and the exit sequence.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qlp/loader.h"
#include "support/private_machine.h"
#include "win32/kernel32.h"

// The POSIX environment, handed to the spawned exit probe so that it inherits the QLTEST_IMAGE_LOG
// value SetUp has set.
extern char** environ;

namespace {

using AddProc = int (*)(int, int);

// A procedure from GetProcAddress as what it is.
template <typename Proc>
Proc as(FARPROC proc) {
  // Nothing checks the signature the caller names; it must be the exported function's real one, or
  // the call through it is undefined.
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(proc));
}

std::string imageLogPath() { return qltest::currentMachine().directory() + "/images.log"; }

// The test images write their DllMain calls to the file QLTEST_IMAGE_LOG
// names.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QLTEST_IMAGE_LOG", imageLogPath().c_str(), 1); }
  void TearDown() override { ::unsetenv("QLTEST_IMAGE_LOG"); }

  // Reads the record file afresh on each call. A file that does not exist gives no lines, so an
  // empty result means that no image has written a DllMain call.
  static std::vector<std::string> log() {
    std::vector<std::string> lines;
    std::ifstream in(imageLogPath());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

using Lines = std::vector<std::string>;

// Asks the dynamic linker itself, not the loader's own records, whether the image file is still
// mapped into this process.
bool fileMapped(const std::string& fileName) {
  std::string path = qlp::imageDirectory() + "/" + fileName;
  // RTLD_NOLOAD returns a handle only for a file that is already mapped and never maps it. A
  // handle found this way counts as one more reference, which must be closed again or the query
  // itself would keep the file mapped.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST_F(Loader, RefusesPathBearingEmptyAndUnknownNames) {
  struct Case {
    std::string_view name;
    DWORD error;
  };
  // Separators, inner dots, an embedded NUL and names with nothing before the extension are
  // malformed parameters; a well-formed name that matches no image is a missing module. The NUL
  // case gives its length, 8 + 1 + 2 = 11, because a view built from the literal alone would stop
  // at the NUL and read as the good name ldrprobe.
  const Case cases[] = {
      {"", ERROR_INVALID_PARAMETER},
      {".dll", ERROR_INVALID_PARAMETER},
      {"../image/ldrprobe", ERROR_INVALID_PARAMETER},
      {"image/ldrprobe", ERROR_INVALID_PARAMETER},
      {"image\\ldrprobe.dll", ERROR_INVALID_PARAMETER},
      {"/ldrprobe", ERROR_INVALID_PARAMETER},
      {"c:\\winnt\\system32\\ldrprobe.dll", ERROR_INVALID_PARAMETER},
      {"..", ERROR_INVALID_PARAMETER},
      {"ldr..probe", ERROR_INVALID_PARAMETER},
      {std::string_view("ldrprobe\0/x", 11), ERROR_INVALID_PARAMETER},
      {"nosuchimage", ERROR_MOD_NOT_FOUND},
      {"ldrprobe.exe", ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Cleared in each round, so that the error left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(qlp::loadImage(c.name, qlp::ImageKind::User), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // No refused name got as far as running an image's DllMain.
  EXPECT_TRUE(log().empty());
}

TEST_F(Loader, SpellingsShareOneRecordAttachedOnceDetachedAtLastFree) {
  // Case and a .dll or .sys ending do not count, so these four loads give one handle with four
  // references and one attach.
  const char* spellings[] = {"ldrprobe", "ldrprobe.dll", "LDRPROBE.DLL", "LdrProbe.Sys"};
  std::vector<HMODULE> handles;
  for (const char* name : spellings) {
    handles.push_back(LoadLibraryA(name));
    ASSERT_NE(handles.back(), nullptr) << name;
    EXPECT_EQ(handles.back(), handles.front()) << name;
  }
  EXPECT_EQ(qlp::imageName(handles.front()), "ldrprobe");
  EXPECT_TRUE(qlp::isImageLoaded("LDRPROBE.dll"));
  EXPECT_EQ(log(), Lines{"ldrprobe attach"});

  // Starts at 1 to give back three of the four references. The image must stay attached until the
  // fourth, freed below.
  for (std::size_t i = 1; i < handles.size(); ++i) EXPECT_TRUE(FreeLibrary(handles[i]));
  EXPECT_EQ(log(), Lines{"ldrprobe attach"});
  EXPECT_TRUE(qlp::isImageLoaded("ldrprobe"));

  EXPECT_TRUE(FreeLibrary(handles.front()));
  EXPECT_EQ(log(), (Lines{"ldrprobe attach", "ldrprobe detach"}));
  EXPECT_FALSE(qlp::isImageLoaded("ldrprobe"));
  // The detach line shows only that DllMain ran; this checks that the file was unmapped as well.
  EXPECT_FALSE(fileMapped("libldrprobe.so"));
}

TEST_F(Loader, GetProcAddressFindsExportsByNameOnly) {
  HMODULE module = LoadLibraryA("ldrprobe.dll");
  ASSERT_NE(module, nullptr);
  auto add = as<AddProc>(GetProcAddress(module, "ldrprobeAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);

  struct Case {
    const char* what;
    LPCSTR name;
  };
  // Unlike image names, symbol names are matched by case. LoadLibraryA exists in the process but
  // is not this image's export. Win32 passes an ordinal as a pointer whose value is at most
  // 0xFFFF, so these two must be refused without being read as strings.
  const Case refused[] = {
      {"unknown name", "ldrprobeSubtract"},
      {"other case", "LDRPROBEADD"},
      {"a platform export", "LoadLibraryA"},
      {"null", nullptr},
      {"ordinal", reinterpret_cast<LPCSTR>(std::uintptr_t{1})},
      {"largest ordinal", reinterpret_cast<LPCSTR>(std::uintptr_t{0xFFFF})},
  };
  for (const Case& c : refused) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, c.name), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << c.what;
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Loader, BadHandlesAreRefused) {
  HMODULE freed = LoadLibraryA("ldrprobe");
  ASSERT_NE(freed, nullptr);
  ASSERT_TRUE(FreeLibrary(freed));
  int local = 0;
  // Null, a readable address that was never a handle, and a handle that was good until its last
  // free. Each must be refused by lookup, free and name query alike.
  const HMODULE handles[] = {nullptr, reinterpret_cast<HMODULE>(&local), freed};
  for (HMODULE handle : handles) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(handle, "ldrprobeAdd"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(qlp::imageName(handle), "");
  }
}

TEST_F(Loader, RefusingDllMainFailsTheLoadAndUnloads) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("ldrrefuse"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  // The refused attach is still followed by a detach, after which the image is neither listed nor
  // mapped.
  EXPECT_EQ(log(), (Lines{"ldrrefuse attach", "ldrrefuse detach"}));
  EXPECT_FALSE(qlp::isImageLoaded("ldrrefuse"));
  EXPECT_FALSE(fileMapped("libldrrefuse.so"));
}

// The dependency's DllMain and exports are found through the dependent's
// dlopen handle too; the loader must take neither for the image's own.
TEST_F(Loader, DependencySymbolsAreNotTheImagesOwn) {
  HMODULE module = LoadLibraryA("ldrdependent");
  ASSERT_NE(module, nullptr);
  // The dependency ldrprobe would log an attach if its DllMain were taken for that of
  // ldrdependent, so the record must stay empty, here and after the free.
  EXPECT_TRUE(log().empty());
  auto twice = as<int (*)(int)>(GetProcAddress(module, "ldrdependentTwice"));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "ldrprobeAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(log().empty());
}

// The attach of ldrnested loads ldrprobe and its detach frees it again, so a load and a free run
// inside another load and free. The loader must allow this on the same thread without blocking
// itself.
TEST_F(Loader, DllMainMayLoadAndFreeImages) {
  HMODULE nested = LoadLibraryA("ldrnested");
  ASSERT_NE(nested, nullptr);
  EXPECT_TRUE(qlp::isImageLoaded("ldrprobe"));
  // This load and free move the count of ldrprobe from 1 to 2 and back. The reference ldrnested
  // holds keeps it attached, so the record gains no line from them.
  HMODULE probe = LoadLibraryA("ldrprobe");
  EXPECT_TRUE(FreeLibrary(probe));
  EXPECT_TRUE(FreeLibrary(nested));
  EXPECT_EQ(log(), (Lines{"ldrprobe attach", "ldrnested attach", "ldrnested detach", "ldrprobe detach"}));
  EXPECT_FALSE(qlp::isImageLoaded("ldrprobe"));
}

// A fake's DllMain calls, recorded by reason and reserved word.
struct FakeCalls {
  std::atomic<int> attach{0};
  std::atomic<int> detach{0};
  std::atomic<int> detachWithReserved{0};
};
FakeCalls g_fakeCalls;

// Stands in for an image's DllMain and counts calls in g_fakeCalls, as a plain function pointer
// can carry no state of its own.
BOOL recordingDllMain(HMODULE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) ++g_fakeCalls.attach;
  // The conditional picks the counter to raise. By the Win32 convention the reserved word is null
  // when FreeLibrary causes the detach and non-null when the process is ending.
  if (reason == DLL_PROCESS_DETACH) ++(reserved != nullptr ? g_fakeCalls.detachWithReserved : g_fakeCalls.detach);
  return TRUE;
}

// Records the attach before refusing it, so that a test can see both the attempt and the detach
// that follows.
BOOL refusingDllMain(HMODULE module, DWORD reason, LPVOID reserved) {
  recordingDllMain(module, reason, reserved);
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

// Exported by the fake under the name ldrprobeAdd. For 2 and 3 it gives 6 where the file's
// function gives 5, which tells the two images apart.
int multiply(int a, int b) { return a * b; }

// Builds a fake from a lookup function: the loader asks it for DllMain and for exports by name,
// and null means that there is no such symbol.
qlp::FakeImage fakeWith(DllMainProc dllMain) {
  return {[dllMain](std::string_view symbol) -> void* {
    if (symbol == "DllMain") return reinterpret_cast<void*>(dllMain);
    if (symbol == "ldrprobeAdd") return reinterpret_cast<void*>(&multiply);
    return nullptr;
  }};
}

class LoaderFakes : public Loader {
 protected:
  void SetUp() override {
    Loader::SetUp();
    // The counters are global and outlive a test, so each test has to start them from zero.
    g_fakeCalls.attach = g_fakeCalls.detach = g_fakeCalls.detachWithReserved = 0;
  }
  void TearDown() override {
    // Registered fakes outlive the test as well and would hide the real ldrprobe file from later
    // tests. A test may already have unregistered its fake by now.
    qlp::unregisterFakeImage("ldrprobe");
    Loader::TearDown();
  }
};

TEST_F(LoaderFakes, FakeTakesPrecedenceAndFollowsTheSameRules) {
  qlp::registerFakeImage("LdrProbe.dll", fakeWith(recordingDllMain));
  HMODULE first = LoadLibraryA("ldrprobe");
  // A fake follows the same naming rules as a file: another spelling, through the other entry
  // point, adds a reference and no second attach.
  HMODULE second = qlp::loadImage("LDRPROBE.SYS", qlp::ImageKind::User);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(g_fakeCalls.attach, 1);
  auto add = as<AddProc>(GetProcAddress(first, "ldrprobeAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 6);
  EXPECT_EQ(GetProcAddress(first, "ldrprobeSubtract"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // The file of the same name must not be mapped at all while the fake answers for it.
  EXPECT_FALSE(fileMapped("libldrprobe.so"));

  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(g_fakeCalls.detach, 0);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(g_fakeCalls.detach, 1);
  EXPECT_EQ(g_fakeCalls.detachWithReserved, 0);
  EXPECT_FALSE(qlp::isImageLoaded("ldrprobe"));

  // Without the fake the file is found again.
  qlp::unregisterFakeImage("ldrprobe.DLL");
  HMODULE file = LoadLibraryA("ldrprobe");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(as<AddProc>(GetProcAddress(file, "ldrprobeAdd"))(2, 3), 5);
  EXPECT_TRUE(FreeLibrary(file));
  // These two lines come from the file, as the fake counts in g_fakeCalls and writes no record.
  // Its attach count staying at 1 shows that the second load did not go to it.
  EXPECT_EQ(log(), (Lines{"ldrprobe attach", "ldrprobe detach"}));
  EXPECT_EQ(g_fakeCalls.attach, 1);
}

TEST_F(LoaderFakes, RefusingFakeFailsTheLoad) {
  qlp::registerFakeImage("ldrprobe", fakeWith(refusingDllMain));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("ldrprobe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(g_fakeCalls.attach, 1);
  EXPECT_EQ(g_fakeCalls.detach, 1);
  EXPECT_FALSE(qlp::isImageLoaded("ldrprobe"));
  // A refusing fake fails the load outright; the loader does not fall back to the file of the same
  // name.
  EXPECT_TRUE(log().empty());
}

// No thread may be handed an image whose attach has not finished, and every
// attach is matched by one detach.
std::atomic<bool> g_ready{false};
std::atomic<int> g_attaches{0};
std::atomic<int> g_detaches{0};

// The flag rises only at the end of a 200 microsecond attach, so a thread handed the image too
// early finds it false. Detach lowers it before the image can be attached again.
BOOL slowDllMain(HMODULE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++g_attaches;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    g_ready = true;
  } else if (reason == DLL_PROCESS_DETACH) {
    g_ready = false;
    ++g_detaches;
  }
  return TRUE;
}

TEST_F(LoaderFakes, ConcurrentLoadsSeeOnlyAttachedImages) {
  qlp::registerFakeImage("ldrprobe", {[](std::string_view symbol) -> void* {
                           return symbol == "DllMain" ? reinterpret_cast<void*>(&slowDllMain) : nullptr;
                         }});
  g_attaches = g_detaches = 0;
  std::atomic<int> unready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Eight threads make 100 rounds each, 800 loads and frees in all, so the reference count can
  // fall to zero and rise again many times while other threads are loading.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        HMODULE module = LoadLibraryA("ldrprobe");
        if (module == nullptr) {
          ++failures;
          continue;
        }
        // Read while this thread holds a reference. No detach may run in that time, so a false
        // flag means the attach had not finished.
        if (!g_ready) ++unready;
        if (!FreeLibrary(module)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(unready, 0);
  // How often the image is attached depends on how the threads overlap, so the tests only ask for
  // at least one attach and an equal number of detaches.
  EXPECT_GT(g_attaches, 0);
  EXPECT_EQ(g_attaches, g_detaches);
  EXPECT_FALSE(qlp::isImageLoaded("ldrprobe"));
}

TEST_F(Loader, ImageDirectoryComesFromTheEnvironment) {
  std::string builtDir = qlp::imageDirectory();
  std::string elsewhere = qltest::currentMachine().directory() + "/images";
  std::filesystem::create_directories(elsewhere);
  // The copy gets a name in mixed case, so the load of ldrelsewhere.dll below also shows that file
  // names are matched without regard to case.
  std::filesystem::copy_file(builtDir + "/libldrprobe.so", elsewhere + "/libLdrElsewhere.so");

  ::setenv("QL_IMAGE_DIR", elsewhere.c_str(), 1);
  EXPECT_EQ(qlp::imageDirectory(), elsewhere);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("ldrprobe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE module = LoadLibraryA("ldrelsewhere.dll");
  ::unsetenv("QL_IMAGE_DIR");

  // Checked only once the variable is unset, because a failed ASSERT leaves the test at once and
  // would leave the directory changed for later tests.
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(qlp::imageName(module), "ldrelsewhere");
  EXPECT_EQ(as<AddProc>(GetProcAddress(module, "ldrprobeAdd"))(1, 1), 2);
  EXPECT_TRUE(FreeLibrary(module));
  // The copied image still records itself as ldrprobe, while the loader knows it by its file name.
  EXPECT_EQ(log(), (Lines{"ldrprobe attach", "ldrprobe detach"}));
  EXPECT_EQ(qlp::imageDirectory(), builtDir);
}

// The exit sequence runs in a fresh process that loads images and ends
// normally; its images write what happened to the record file.
int runExitProbe(const char* scenario) {
  // The probe is expected beside the test binary, so its path is taken from the running executable
  // and not from the working directory.
  std::string probe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "loader_exit_probe";
  char* argv[] = {probe.data(), const_cast<char*>(scenario), nullptr};
  pid_t pid = 0;
  // Returns -1 when the probe cannot be started or does not exit normally. Otherwise the result is
  // its exit code, where 2 to 7 tell which of its steps failed.
  if (::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(Loader, ExitDetachesUserImagesThenEndsProcessThenUnloadsKernelImages) {
  // The probe loads ldrnested first, whose attach brings in ldrprobe ahead of its own line. Then
  // come ldrsecond and the three kernel images in load order.
  const Lines loads = {"ldrprobe attach",  "ldrnested attach",  "ldrsecond attach",
                       "ldrkernel attach", "fakehelper attach", "fakekernel attach"};
  // User images go first, in reverse order of attach. EndProcess then frees the last reference to
  // fakehelper, so it detaches ahead of fakekernel, which was loaded after it. The remaining
  // kernel images go in reverse order. The final ping calls into ldrkernel after its detach, so
  // its code must still be mapped when MachineShutdown runs.
  const Lines exitSequence = {
      "ldrsecond exit-detach", "ldrnested exit-detach", "ldrprobe exit-detach",
      "EndProcess",            "fakehelper detach",     "fakekernel detach",
      "ldrkernel detach",      "MachineShutdown",       "ldrkernel ping",
  };
  struct Case {
    const char* scenario;
    Lines expected;
  };
  Lines atExit = loads;
  atExit.push_back("main returns");
  atExit.insert(atExit.end(), exitSequence.begin(), exitSequence.end());
  // Here the sequence stands before the line main writes as it returns, and nothing follows that
  // line: the handler at exit must not run the steps again.
  Lines runEarly = loads;
  runEarly.insert(runEarly.end(), exitSequence.begin(), exitSequence.end());
  runEarly.push_back("main returns");
  const Case cases[] = {
      {"plain", {"ldrprobe attach", "main returns", "ldrprobe exit-detach"}},
      {"full", atExit},
      {"twice", runEarly},
  };
  for (const Case& c : cases) {
    // Each scenario needs an empty record, as it is compared with the whole file.
    std::filesystem::remove(imageLogPath());
    EXPECT_EQ(runExitProbe(c.scenario), 0) << c.scenario;
    EXPECT_EQ(log(), c.expected) << c.scenario;
  }
}

}  // namespace
