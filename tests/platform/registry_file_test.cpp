// The registry file: where it is, its text, corrupt files, and what several
// processes and threads see of each other's writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ddk/kernel.h"
#include "support/private_machine.h"
#include "qlp/registry.h"
#include "registry_support.h"

using namespace regtest;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Relative to HKEY_LOCAL_MACHINE. The kernel queries below reach the same key as
// "QlBrevaneKQ\\Device0", relative to RTL_REGISTRY_SERVICES.
constexpr const char* kDevice = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";

// Returns the exact bytes, or an empty string when the file can't be opened.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces a file the way the registry does (new file, then rename), so the
// change shows however fast the tests run.
void replaceFile(const std::string& path, const std::string& text) {
  // The temporary file lies beside the target, which keeps the rename within one file system,
  // where it swaps the whole file in one step.
  std::string temporary = path + ".test";
  {
    // The block ends the stream's life before the rename, so the new text is fully written when it
    // appears under the real name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(temporary, path);
}

// A forked process that runs body once released; its result is its exit code.
class Child {
 public:
  // Forks at once but keeps the child blocked on a pipe until release() sends a byte. The child
  // therefore has the parent's memory as it was at construction, and what the parent does before
  // the release reaches it only through files or other shared objects.
  explicit Child(const std::function<int()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    // Output still buffered would be copied into the child by the fork and could be printed twice.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      char go = 0;
      // Stays the exit code if the pipe ends without a byte, for example because the parent died.
      // The child has closed its own copy of the write end above, as otherwise this read could not
      // see that end.
      int code = 100;
      // The child leaves through _exit after the body, so it never returns into the test runner
      // and runs none of the parent's exit handlers.
      if (::read(fds[0], &go, 1) == 1) code = body();
      ::_exit(code);
    }
    ::close(fds[0]);
    release_ = fds[1];
  }
  // A test that returns early through a failed ASSERT still releases and reaps its child here.
  // After wait() pid_ is -1, so a child is not waited for twice.
  ~Child() {
    if (pid_ > 0) wait();
  }
  // A copy would reap the same process and close the same descriptor a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void release() {
    // A second call does nothing, which lets wait() call this whether or not the test has already
    // released the child.
    if (release_ < 0) return;
    char go = 1;
    if (::write(release_, &go, 1) != 1) std::abort();
    ::close(release_);
    release_ = -1;
  }
  // Releases the child if need be and returns its exit code.
  int wait() {
    // Without the release the child would stay blocked in its read and waitpid would not return.
    release();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A normal exit gives the body's own code. Death by a signal gives 128 plus its number, so
    // SIGKILL (9) shows as 137 and can't be mistaken for the small codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  // Write end of the start pipe, owned by the parent; -1 once the child has been released.
  int release_ = -1;
};

// For bodies that need no overlap with the parent: forks, releases and waits in one expression, so
// the child's writes are finished when this returns.
int runInChild(const std::function<int()>& body) { return Child(body).wait(); }

TEST(RegistryFile, MissingFileIsAnEmptyRegistryUntilTheFirstWrite) {
  // Two directory levels that don't exist yet, so the first write has to make both.
  std::string directory = qltest::currentMachine().directory() + "/deeper/still";
  std::string file = directory + "/registry.qlr";
  qlp::setRegistryFile(file);
  EXPECT_EQ(qlp::registryFile(), file);

  Key key;
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE", key), ERROR_FILE_NOT_FOUND);
  // Starts at 9 so that the 0 expected below must have been stored by the call.
  DWORD subKeys = 9;
  EXPECT_EQ(RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(qlp::registryError(), "");
  // Neither the failed open nor the query may create anything, not even the outer directory.
  EXPECT_FALSE(fs::exists(qltest::currentMachine().directory() + "/deeper"));

  ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "First", 1), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(file));
  // The lock file may stay beside the registry, but a temporary file from the write may not.
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "registry.qlr" || name == "registry.qlr.lock") << name << " left behind";
  }
}

TEST(RegistryFile, SelectedByCallThenEnvironmentThenRoot) {
  // The environment belongs to the whole process, so the variable is put back at the end for later
  // tests. It is copied into a string because the pointer from getenv may not outlive the changes
  // below.
  std::optional<std::string> saved;
  if (const char* value = std::getenv("QL_REGISTRY")) saved = value;
  std::string root = qltest::currentMachine().root();
  std::string fromEnvironment = qltest::currentMachine().directory() + "/env.qlr";

  // An empty name withdraws the choice made by call, which lets the environment and then the root
  // decide.
  qlp::setRegistryFile("");
  ::unsetenv("QL_REGISTRY");
  EXPECT_EQ(qlp::registryFile(), root + "/registry.qlr");
  ::setenv("QL_REGISTRY", fromEnvironment.c_str(), 1);
  EXPECT_EQ(qlp::registryFile(), fromEnvironment);
  ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "Where", 1), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(fromEnvironment));
  // Only the name is asked for after this, so the directory need not exist.
  qlp::setRegistryFile("/elsewhere/registry.qlr");
  EXPECT_EQ(qlp::registryFile(), "/elsewhere/registry.qlr");

  if (saved) {
    ::setenv("QL_REGISTRY", saved->c_str(), 1);
  } else {
    ::unsetenv("QL_REGISTRY");
  }
}

TEST(RegistryFile, IsReadableText) {
  {
    Key key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorlane", key), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "Name", "a\"b\\c"), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Count", 16), ERROR_SUCCESS);
    ASSERT_EQ(setBytes(key, "Blob", REG_BINARY, "\x01\xff"), ERROR_SUCCESS);
    // A type number without a name and no data: the file shows the bare number and an empty "hex:"
    // list.
    ASSERT_EQ(setBytes(key, "Odd", 0x42, ""), ERROR_SUCCESS);
    Key other;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\alpha", other), ERROR_SUCCESS);
    // The percent sign and the trailing space must be escaped in the file, as %25 and %20, while
    // the space inside the name stays as it is.
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\100% sure ", other), ERROR_SUCCESS);
    ASSERT_EQ(setDword(HKEY_USERS, "RootValue", 1), ERROR_SUCCESS);
  }
  // Keys are sorted without regard to case: by plain byte values "Quorlane" would come before
  // "alpha". Values keep the order in which they were set. A string's terminator is part of its
  // data and shows as \0. HKEY_USERS gets a line of its own because it holds a value;
  // HKEY_LOCAL_MACHINE holds none and appears only within paths.
  EXPECT_EQ(fileText(qlp::registryFile()),
            "QLREGISTRY 1\n"
            "key HKEY_LOCAL_MACHINE\\SOFTWARE\n"
            "key HKEY_LOCAL_MACHINE\\SOFTWARE\\100%25 sure%20\n"
            "key HKEY_LOCAL_MACHINE\\SOFTWARE\\alpha\n"
            "key HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorlane\n"
            "  value \"Name\" REG_SZ \"a\\\"b\\\\c\\0\"\n"
            "  value \"Count\" REG_DWORD 0x00000010\n"
            "  value \"Blob\" REG_BINARY hex:01,ff\n"
            "  value \"Odd\" 0x00000042 hex:\n"
            "key HKEY_USERS\n"
            "  value \"RootValue\" REG_DWORD 0x00000001\n");
}

TEST(RegistryFile, HandWrittenFileIsRead) {
  // The text differs from what the registry itself writes in ways a person's editing would: a
  // comment, a blank line, one "\r\n", tabs and uneven spaces, mixed hex case, a root in lower
  // case, and no line end after the last value.
  replaceFile(qlp::registryFile(),
              "QLREGISTRY 1\n"
              "# written by hand\n"
              "\n"
              "key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0\r\n"
              "\tvalue \"PoolSize\" REG_SZ \"32\\0\"\n"
              "    value \"DefaultSettings.XResolution\"   REG_DWORD   0x400\n"
              "value \"Blob\" REG_BINARY hex:DE,ad\n"
              "  value \"Typed\" 0x00000042 \"te\\x78t\"  \n"
              "key hkey_users\\Some%20One\\Software\n"
              "  value \"\" REG_SZ \"default\"");
  Key device;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, kDevice, device), ERROR_SUCCESS) << qlp::registryError();
  // The \0 written in the file is a real data byte, so three bytes come back. The s suffix keeps
  // that zero in the expected string, where a plain literal would end at it.
  EXPECT_EQ(readValue(device, "PoolSize").bytes, "32\0"s);
  Read resolution = readValue(device, "DefaultSettings.XResolution");
  EXPECT_EQ(resolution.type, REG_DWORD);
  // 0x400 is stored with its lowest byte first: 00 04 00 00.
  EXPECT_EQ(resolution.bytes, "\x00\x04\x00\x00"s);
  EXPECT_EQ(readValue(device, "Blob").bytes, "\xde\xad");
  Read typed = readValue(device, "Typed");
  EXPECT_EQ(typed.type, 0x42u);
  // \x78 is the letter x, so "te\x78t" reads as "text", and the spaces after the closing quote are
  // ignored.
  EXPECT_EQ(typed.bytes, "text");
  Key software;
  ASSERT_EQ(openKey(HKEY_USERS, "Some One\\Software", software), ERROR_SUCCESS);
  // The value with the empty name is the key's default value, which a null name also reaches.
  EXPECT_EQ(readString(software, nullptr), "default");
}

TEST(RegistryFile, ArbitraryBytesInNamesAndDataSurviveTheFile) {
  std::string keyName;
  std::string valueName;
  std::string data;
  // Names are passed as zero-terminated strings, so they start at byte 1. The backslash is left
  // out of the key name alone, because there it separates path parts. The data has an explicit
  // length and takes all 256 byte values, zero included.
  for (int b = 1; b < 256; ++b) {
    if (b != '\\') keyName += static_cast<char>(b);
    valueName += static_cast<char>(b);
  }
  for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  {
    Key parent;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE", parent), ERROR_SUCCESS);
    // The second name checks that spaces at both ends of a key name are kept.
    for (const std::string& name : {keyName, " spaced "s}) {
      Key key;
      ASSERT_EQ(createKey(parent, name.c_str(), key), ERROR_SUCCESS);
      ASSERT_EQ(setBytes(key, valueName.c_str(), REG_SZ, data), ERROR_SUCCESS);
    }
  }
  // Moving to a copy under another name makes the checks below depend on what the file says rather
  // than on keys this process already had in memory.
  std::string copy = qltest::currentMachine().directory() + "/copy.qlr";
  fs::copy_file(qlp::registryFile(), copy);
  qlp::setRegistryFile(copy);

  Key parent;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE", parent), ERROR_SUCCESS) << qlp::registryError();
  EXPECT_EQ(subkeyNames(parent), (std::vector<std::string>{keyName, " spaced "}));
  Key key;
  ASSERT_EQ(openKey(parent, keyName.c_str(), key), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(key), std::vector<std::string>{valueName});
  Read read = readValue(key, valueName.c_str());
  EXPECT_EQ(read.type, REG_SZ);
  EXPECT_EQ(read.bytes, data);
}

TEST(RegistryFile, CorruptFileFailsEveryCallAndIsNeverOverwritten) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* reason;
  };
  const std::string header = "QLREGISTRY 1\n";
  const std::string device = "key HKEY_LOCAL_MACHINE\\SOFTWARE\n";
  const Case cases[] = {
      {"empty file", "", 1, "not a registry file"},
      {"binary junk", "\x7f" "ELF\x02\x01\x01\x00"s, 1, "not a registry file"},
      {"newer version", "QLREGISTRY 2\n", 1, "version"},
      {"value before any key", header + "value \"A\" REG_SZ \"x\"\n", 2, "before the first key"},
      {"unknown root", header + "key HKEY_NOWHERE\\X\n", 2, "unknown root"},
      {"empty key name", header + "key HKEY_LOCAL_MACHINE\\\\X\n", 2, "empty key name"},
      {"bad percent escape", header + "key HKEY_LOCAL_MACHINE\\A%4\n", 2, "% in a key path"},
      {"unknown type", header + device + "  value \"A\" REG_WHAT \"x\"\n", 3, "unknown value type"},
      {"unknown escape", header + device + "  value \"A\" REG_SZ \"\\q\"\n", 3, "unknown escape"},
      {"unclosed string", header + device + "  value \"A\" REG_SZ \"abc\n", 3, "not closed"},
      {"bad hex bytes", header + device + "  value \"A\" REG_BINARY hex:1,02\n", 3, "hex:"},
      {"text after the data", header + device + "  value \"A\" REG_DWORD 0x1 0x2\n", 3, "after the value data"},
      {"duplicate value", header + device + "  value \"A\" REG_DWORD 0x1\n  value \"a\" REG_DWORD 0x2\n", 4,
       "same name"},
      {"unknown line", header + device + "\nsubkey X\n", 4, "unknown line"},
  };
  const std::string file = qlp::registryFile();
  Key opened;
  // Opened while the file is still good, so the loop can check that an existing handle fails like
  // a fresh open does.
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, opened), ERROR_SUCCESS);
  const LONG bad = static_cast<LONG>(ERROR_BADDB);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the previous corrupt text directly, so the registry also has to notice
    // the change from one bad file to another and report the new reason.
    replaceFile(file, c.text);
    ::testing::internal::CaptureStderr();
    Key key;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE", key), bad);
    EXPECT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", key), bad);
    EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, "Value", 1), bad);
    EXPECT_EQ(setDword(opened, "Value", 1), bad);
    EXPECT_EQ(readValue(opened, "Value").result, bad);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE"), bad);
    EXPECT_EQ(RegDeleteValueA(opened, "Value"), bad);
    char name[8];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &size, nullptr, nullptr, nullptr, nullptr), bad);
    // The size is both input and output of the enumeration calls, so it is set again before the
    // second one.
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(opened, 0, name, &size, nullptr, nullptr, nullptr, nullptr), bad);
    EXPECT_EQ(RegQueryInfoKeyA(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              bad);
    std::string printed = ::testing::internal::GetCapturedStderr();

    std::string error = qlp::registryError();
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // Ten calls failed while stderr was captured, yet it must hold the message a single time.
    EXPECT_EQ(printed, error + "\n") << "printed once, and only the reason";
    EXPECT_EQ(fileText(file), c.text) << "the corrupt file was overwritten";
    // Exit code 0 means the child was refused with ERROR_BADDB too.
    EXPECT_EQ(runInChild([] { return setDword(HKEY_LOCAL_MACHINE, "Value", 1) == ERROR_BADDB ? 0 : 1; }), 0)
        << "another process writes over the corrupt file";
  }
  EXPECT_EQ(fileText(file), cases[std::size(cases) - 1].text);

  // A good file ends the failure without a restart. It has the SOFTWARE key but not the device
  // key, so the old handle reports its key as deleted while a write to the root succeeds.
  replaceFile(file, header + device);
  EXPECT_EQ(setDword(opened, "Value", 1), static_cast<LONG>(ERROR_KEY_DELETED));  // not in the new file
  EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, "Value", 1), ERROR_SUCCESS);
  EXPECT_EQ(qlp::registryError(), "");
  // Closed by hand to see the result, then emptied so that the Key object no longer holds a closed
  // handle.
  EXPECT_EQ(RegCloseKey(*opened.out()), ERROR_SUCCESS);
  *opened.out() = nullptr;
}

TEST(RegistryFile, FailedWriteLeavesNoTrace) {
  ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "Kept", 1), ERROR_SUCCESS);
  // A directory where the temporary file goes makes the write fail.
  std::string blocker = qlp::registryFile() + ".tmp." + std::to_string(::getpid());
  // The name holds this process's id, so it blocks the writes made here and not those of another
  // process.
  fs::create_directory(blocker);
  const LONG failed = static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, "Lost", 2), failed);
  Key lost;
  EXPECT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Lost", lost), failed);
  // A create that can't be saved hands out no handle.
  EXPECT_EQ(lost.get(), nullptr);
  EXPECT_EQ(RegDeleteValueA(HKEY_LOCAL_MACHINE, "Kept"), failed);

  // Reads must answer as if the failed calls had never been made: the new value and key are
  // absent, and the value whose deletion failed is still there.
  EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "Lost").result, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Lost", lost), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "Kept").result, ERROR_SUCCESS);

  fs::remove(blocker);
  // This write would also save any leftover of the failed ones, so the list below shows that
  // "Lost" was truly dropped and "Kept" not removed.
  EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, "Later", 3), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(HKEY_LOCAL_MACHINE), (std::vector<std::string>{"Kept", "Later"}));
}

TEST(RegistryProcesses, ValuesCrossBetweenProcessesBothWays) {
  // The child is forked before the parent writes, so it learns the value
  // from the file alone.
  Child reader([] {
    Key key;
    if (openKey(HKEY_LOCAL_MACHINE, kDevice, key) != ERROR_SUCCESS) return 1;
    return readString(key, "PoolSize") == "64" ? 0 : 2;
  });
  {
    Key key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "PoolSize", "64"), ERROR_SUCCESS);
  }
  EXPECT_EQ(reader.wait(), 0);

  // The other direction: the parent has already used the registry and must notice that the file
  // has changed since.
  EXPECT_EQ(runInChild([] {
              Key key;
              if (createKey(HKEY_CURRENT_USER, "Software\\Quorlane", key) != ERROR_SUCCESS) return 1;
              return setString(key, "Written", "by the child") == ERROR_SUCCESS ? 0 : 2;
            }),
            0);
  Key key;
  ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Software\\Quorlane", key), ERROR_SUCCESS);
  EXPECT_EQ(readString(key, "Written"), "by the child");
}

// A DWORD value as the kernel's registry queries read it by path (they keep
// what they found while the registry stays as it was): nothing when it is
// missing.
std::optional<DWORD> kernelDword(ULONG relativeTo, const char16_t* path, const char16_t* name) {
  // The query routine is a plain function pointer and can't capture, so the result travels through
  // the context argument.
  struct Got {
    std::optional<DWORD> value;
  } got;
  std::u16string valueName(name);
  // The second entry stays all zero and marks the end of the table.
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].QueryRoutine = [](PWSTR, ULONG type, PVOID data, ULONG length, PVOID context, PVOID) -> NTSTATUS {
    // A value of another type or size is reported as 0, which keeps it apart from a missing value,
    // reported as nothing.
    DWORD number = 0;
    if (type == REG_DWORD && length == sizeof number) std::memcpy(&number, data, sizeof number);
    static_cast<Got*>(context)->value = number;
    return STATUS_SUCCESS;
  };
  // Without this flag a missing value would be skipped and the query would still succeed; with it
  // the status tells.
  table[0].Flags = RTL_QUERY_REGISTRY_REQUIRED;
  table[0].Name = reinterpret_cast<PWSTR>(valueName.data());
  if (RtlQueryRegistryValues(relativeTo, reinterpret_cast<PCWSTR>(path), table, &got, nullptr) != STATUS_SUCCESS) {
    return std::nullopt;
  }
  return got.value;
}

TEST(RegistryKernelReads, SeeEveryChangeOfTheKeysTheyRead) {
  constexpr const char* kUserKey = "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
  constexpr const char16_t* kUserPath = u"Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
  constexpr const char16_t* kDevicePath = u"QlBrevaneKQ\\Device0";
  auto user = [&] { return kernelDword(RTL_REGISTRY_USER, kUserPath, u"Gamma"); };
  auto device = [&] { return kernelDword(RTL_REGISTRY_SERVICES, kDevicePath, u"Gamma"); };
  // Opens its own handle on each call and closes it on return, so the change does not come through
  // anything the kernel query holds.
  auto setUser = [&](DWORD number) {
    Key key;
    return createKey(HKEY_CURRENT_USER, kUserKey, key) == ERROR_SUCCESS && setDword(key, "Gamma", number) == 0;
  };
  EXPECT_EQ(user(), std::nullopt);
  EXPECT_EQ(device(), std::nullopt);
  // Taken before any of the keys exist; the last step puts it back, which has to make both values
  // vanish.
  const std::string before = qlp::registryText();
  ASSERT_TRUE(setUser(1));
  EXPECT_EQ(user(), 1u);
  // Nothing was written in between, so a kept answer must equal the fresh one.
  EXPECT_EQ(user(), 1u);

  // One change and what both queries must answer after it. Steps build on each other: the device
  // value 7 made in the second step is expected until another process writes 8, so they can't be
  // reordered.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::optional<DWORD> user;
    std::optional<DWORD> device;
  };
  const Step steps[] = {
      {"a write through another handle", [&] { setUser(2); }, 2u, std::nullopt},
      {"the device key made", [] {
         Key key;
         createKey(HKEY_LOCAL_MACHINE, kDevice, key);
         setDword(key, "Gamma", 7);
       }, 2u, 7u},
      {"the value deleted", [] {
         Key key;
         // Deleting a value needs a handle with the right to change values, so the access is asked
         // for explicitly.
         openKey(HKEY_CURRENT_USER, kUserKey, key, KEY_ALL_ACCESS);
         RegDeleteValueA(key, "Gamma");
       }, std::nullopt, 7u},
      {"the value set again", [&] { setUser(3); }, 3u, 7u},
      {"the key deleted", [] { RegDeleteKeyA(HKEY_CURRENT_USER, kUserKey); }, std::nullopt, 7u},
      {"the key made again", [&] { setUser(4); }, 4u, 7u},
      {"another user", [] { qlp::setCurrentUser("someone else"); }, std::nullopt, 7u},
      {"the first user again", [] { qlp::setCurrentUser(""); }, 4u, 7u},
      {"a write of another process", [] {
         runInChild([] {
           Key key;
           return createKey(HKEY_LOCAL_MACHINE, kDevice, key) == ERROR_SUCCESS && setDword(key, "Gamma", 8) == 0 ? 0
                                                                                                                : 1;
         });
       }, 4u, 8u},
      {"the whole registry replaced", [&] { EXPECT_TRUE(qlp::replaceRegistry(before)); }, std::nullopt, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(user(), step.user);
    EXPECT_EQ(device(), step.device);
  }

  // Held in memory, a kept copy put back is seen as well.
  ASSERT_TRUE(setUser(5));
  ASSERT_TRUE(qlp::holdRegistryInMemory());
  // The copy holds Gamma as 5. The write of 6 is seen at once, the restore brings back 5, and the
  // end of the hold must not bring back the 6.
  ASSERT_TRUE(qlp::keepRegistryCopy());
  ASSERT_TRUE(setUser(6));
  EXPECT_EQ(user(), 6u);
  ASSERT_TRUE(qlp::restoreRegistryCopy());
  EXPECT_EQ(user(), 5u);
  qlp::releaseRegistry();
  EXPECT_EQ(user(), 5u);
}

// A query of several values of one key: each named value handed to its
// routine; a missing one skipped unless required; the query stops at an
// entry without a routine or name, after the routines before it.
TEST(RegistryKernelReads, AQueryOfSeveralValuesHandsEachToItsRoutine) {
  {
    Key key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "First", 1), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Third", 3), ERROR_SUCCESS);
  }
  // One row of the query table in short form. A false routine leaves the function pointer null
  // although the row has a name.
  struct Entry {
    const char16_t* name;
    bool required;
    bool routine;
  };
  struct Case {
    const char* what;
    const char16_t* path;
    std::vector<Entry> entries;
    NTSTATUS status;
    // What the routines must have received, in table order, including what was handed over before
    // a query failed.
    std::vector<std::pair<std::u16string, DWORD>> handed;
  };
  const Case cases[] = {
      {"all there", u"QlBrevaneKQ\\Device0", {{u"First", true, true}, {u"Third", true, true}}, STATUS_SUCCESS,
       {{u"First", 1}, {u"Third", 3}}},
      {"one missing", u"QlBrevaneKQ\\Device0", {{u"First", false, true}, {u"Second", false, true}, {u"Third", false, true}},
       STATUS_SUCCESS, {{u"First", 1}, {u"Third", 3}}},
      {"one missing and required", u"QlBrevaneKQ\\Device0",
       {{u"First", true, true}, {u"Second", true, true}, {u"Third", true, true}}, STATUS_OBJECT_NAME_NOT_FOUND,
       {{u"First", 1}}},
      {"an entry without a routine", u"QlBrevaneKQ\\Device0", {{u"First", true, true}, {u"Third", true, false}},
       STATUS_INVALID_PARAMETER, {{u"First", 1}}},
      {"no such key", u"QlBrevaneKQ\\Device9", {{u"First", false, true}}, STATUS_OBJECT_NAME_NOT_FOUND, {}},
      {"no entries", u"QlBrevaneKQ\\Device0", {}, STATUS_SUCCESS, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::u16string, DWORD>> handed;
    // One entry more than the case lists; it stays zero and ends the table. With no entries it is
    // the whole table, and the query succeeds without calling a routine.
    std::vector<RTL_QUERY_REGISTRY_TABLE> table(c.entries.size() + 1);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (c.entries[i].routine) {
        // Appends to the vector passed as context, so both the order of the calls and the name
        // given to each are checked.
        table[i].QueryRoutine = [](PWSTR name, ULONG, PVOID data, ULONG length, PVOID context, PVOID) -> NTSTATUS {
          DWORD number = 0;
          if (length == sizeof number) std::memcpy(&number, data, sizeof number);
          static_cast<std::vector<std::pair<std::u16string, DWORD>>*>(context)->emplace_back(
              reinterpret_cast<const char16_t*>(name), number);
          return STATUS_SUCCESS;
        };
      }
      table[i].Flags = c.entries[i].required ? RTL_QUERY_REGISTRY_REQUIRED : 0;
      // The table wants a non-const pointer, hence the cast. The literals themselves must not be
      // written to.
      table[i].Name = reinterpret_cast<PWSTR>(const_cast<char16_t*>(c.entries[i].name));
    }
    // With "Second" missing but required, "First" has already been handed over, the query stops
    // there with STATUS_OBJECT_NAME_NOT_FOUND, and "Third" is not reached. When nothing is
    // required, "Second" is passed over and "Third" follows.
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, reinterpret_cast<PCWSTR>(c.path), table.data(), &handed,
                                     nullptr),
              c.status);
    EXPECT_EQ(handed, c.handed);
  }
}

TEST(RegistryProcesses, HandlesSurviveAnotherProcessesWrites) {
  // This handle stays open through both child processes; the test is about what it refers to after
  // each of them.
  Key key;
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
  ASSERT_EQ(setDword(key, "Generation", 1), ERROR_SUCCESS);

  EXPECT_EQ(runInChild([] {
              Key other;
              if (openKey(HKEY_LOCAL_MACHINE, kDevice, other, KEY_WRITE) != ERROR_SUCCESS) return 1;
              Key sibling;
              // Adding an unrelated key changes more of the file than the one value, and the
              // parent's handle must still find its own key.
              if (createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Sibling", sibling) != ERROR_SUCCESS) return 2;
              return setDword(other, "Generation", 2) == ERROR_SUCCESS ? 0 : 3;
            }),
            0);
  Read read = readValue(key, "Generation");
  EXPECT_EQ(read.result, ERROR_SUCCESS);
  EXPECT_EQ(read.bytes, "\x02\x00\x00\x00"s);
  // The handle must be good for writing too, not just for reading what the other process left.
  EXPECT_EQ(setDword(key, "Generation", 3), ERROR_SUCCESS);

  EXPECT_EQ(runInChild([] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice) == ERROR_SUCCESS ? 0 : 1; }), 0);
  // The open handle learns that its key is gone, which is a different answer from a value that is
  // merely missing.
  EXPECT_EQ(readValue(key, "Generation").result, static_cast<LONG>(ERROR_KEY_DELETED));
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
  constexpr int kPerWriter = 200;
  // Returns the body for one writer. The id is captured by value because the body runs after this
  // call has returned.
  auto writer = [](int id) {
    return [id] {
      Key key;
      if (createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", key) != ERROR_SUCCESS) return 1;
      for (int i = 0; i < kPerWriter; ++i) {
        // Each writer uses its own names, such as "w1_0" and "w2_0". A writer that saved an
        // outdated view of the registry would drop the other's values, and they would be missing
        // below.
        std::string name = "w" + std::to_string(id) + "_" + std::to_string(i);
        if (setDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) return 2;
      }
      return 0;
    };
  };
  // Both are forked before either is released, so that their loops overlap instead of running one
  // after the other.
  Child first(writer(1));
  Child second(writer(2));
  first.release();
  second.release();
  ASSERT_EQ(first.wait(), 0);
  ASSERT_EQ(second.wait(), 0);

  Key key;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", key), ERROR_SUCCESS);
  // Two writers with 200 values each must leave 400.
  EXPECT_EQ(valueNames(key).size(), 2u * kPerWriter);
  for (int id : {1, 2}) {
    for (int i = 0; i < kPerWriter; ++i) {
      std::string name = "w" + std::to_string(id) + "_" + std::to_string(i);
      DWORD value = 0;
      DWORD size = sizeof value;
      ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(value, static_cast<DWORD>(i)) << name;
    }
  }
}

TEST(RegistryThreads, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::thread> threads;
  // One counter for each thread, so they need no lock; they are read only after all threads have
  // been joined.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kPerThread; ++i) {
        // A new handle in each round makes the threads compete in creating keys, including the
        // shared parent keys, as well as in setting values.
        Key key;
        std::string path = "SOFTWARE\\Threads\\T" + std::to_string(t);
        if (createKey(HKEY_LOCAL_MACHINE, path.c_str(), key) != ERROR_SUCCESS ||
            setDword(key, ("v" + std::to_string(i)).c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  for (int t = 0; t < kThreads; ++t) {
    Key key;
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Threads\\T" + std::to_string(t)).c_str(), key), ERROR_SUCCESS);
    EXPECT_EQ(valueNames(key).size(), static_cast<std::size_t>(kPerThread));
  }
}

// Whether another process could take the registry's lock for writing now.
bool lockFreeForOthers() {
  return runInChild([] {
           // Such a lock belongs to the opened file, so the child opens it anew; a descriptor
           // inherited over the fork would share the parent's lock. LOCK_NB answers at once
           // instead of waiting, and a lock taken here goes when the child exits. A missing lock
           // file counts as not free, since nothing is created.
           const int fd = ::open((qlp::registryFile() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
           return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
         }) == 0;
}

// Holds the registry for one test, released however the test ends.
struct HeldRegistry {
  HeldRegistry() { held = qlp::holdRegistry(); }
  ~HeldRegistry() { qlp::releaseRegistry(); }
  // Whether the hold was obtained. The test checks it, because a fatal gtest assertion can't be
  // used in a constructor.
  bool held;
};

TEST(RegistryHeld, KeepsOthersOutAndStillWritesTheFile) {
  ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "Before", 1), ERROR_SUCCESS);
  {
    HeldRegistry hold;
    ASSERT_TRUE(hold.held);
    EXPECT_FALSE(lockFreeForOthers());
    ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "During", 2), ERROR_SUCCESS);
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "Before").bytes, "\x01\x00\x00\x00"s);
    // Under this kind of hold each write still reaches the file at once, unlike the hold in memory
    // tested below.
    EXPECT_NE(fileText(qlp::registryFile()).find("\"During\""), std::string::npos);
  }
  EXPECT_TRUE(lockFreeForOthers());
  // Released, the file is looked at again: another process's write shows.
  ASSERT_EQ(runInChild([] { return setDword(HKEY_LOCAL_MACHINE, "After", 3) == ERROR_SUCCESS ? 0 : 1; }), 0);
  EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "After").bytes, "\x03\x00\x00\x00"s);
  EXPECT_EQ(valueNames(HKEY_LOCAL_MACHINE), (std::vector<std::string>{"Before", "During", "After"}));
}

TEST(RegistryHeld, ReplacedByItsOwnTextHeldOrNot) {
  for (const bool holding : {false, true}) {
    SCOPED_TRACE(holding ? "held" : "not held");
    // Takes the hold only in the second round and gives it up when that round ends, also after a
    // failed assertion.
    std::optional<HeldRegistry> hold;
    if (holding) hold.emplace();
    Key key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "PoolSize", "32"), ERROR_SUCCESS);
    // The state to go back to, taken while PoolSize is "32" and before the added value and the
    // sibling key exist.
    const std::string kept = qlp::registryText();
    ASSERT_NE(kept, "");

    ASSERT_EQ(setString(key, "PoolSize", "64"), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Added", 1), ERROR_SUCCESS);
    Key sibling;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Sibling", sibling), ERROR_SUCCESS);
    // Not a registry file: refused, and nothing changes.
    EXPECT_FALSE(qlp::replaceRegistry("no registry"));
    EXPECT_EQ(readString(key, "PoolSize"), "64");

    ASSERT_TRUE(qlp::replaceRegistry(kept));
    // The handle was opened before the replacement and still works, because its key exists in the
    // new text as well.
    EXPECT_EQ(readString(key, "PoolSize"), "32");
    EXPECT_EQ(valueNames(key), std::vector<std::string>{"PoolSize"});
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Sibling", sibling), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // The file must receive the very bytes that registryText() gave, whether held or not.
    EXPECT_EQ(fileText(qlp::registryFile()), kept);
    // Lets the next round begin without the device key.
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice), ERROR_SUCCESS);
  }
}

TEST(RegistryHeld, InMemoryTheFileReceivesTheWritesWhenTheHoldEnds) {
  ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "Before", 1), ERROR_SUCCESS);
  ASSERT_TRUE(qlp::holdRegistryInMemory());
  EXPECT_FALSE(lockFreeForOthers());
  ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "During", 2), ERROR_SUCCESS);
  EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "During").bytes, "\x02\x00\x00\x00"s);
  // Reads in this process already see the new value while the file still lacks it.
  EXPECT_EQ(fileText(qlp::registryFile()).find("\"During\""), std::string::npos);
  // The release is what writes the file, so the lock and the file are checked only after it.
  qlp::releaseRegistry();
  EXPECT_TRUE(lockFreeForOthers());
  EXPECT_NE(fileText(qlp::registryFile()).find("\"During\""), std::string::npos);
  ASSERT_EQ(runInChild([] { return setDword(HKEY_LOCAL_MACHINE, "After", 3) == ERROR_SUCCESS ? 0 : 1; }), 0);
  EXPECT_EQ(valueNames(HKEY_LOCAL_MACHINE), (std::vector<std::string>{"Before", "During", "After"}));
}

TEST(RegistryHeld, PutBackFromAKeptCopy) {
  enum class Hold { none, file, memory };
  // The same sequence runs without a hold, with one that writes through to the file, and with one
  // that stays in memory. Only the end differs.
  for (const Hold holding : {Hold::none, Hold::file, Hold::memory}) {
    SCOPED_TRACE(static_cast<int>(holding));
    if (holding == Hold::file) {
      ASSERT_TRUE(qlp::holdRegistry());
    } else if (holding == Hold::memory) {
      ASSERT_TRUE(qlp::holdRegistryInMemory());
    }
    Key key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "PoolSize", "32"), ERROR_SUCCESS);
    Key gone;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Gone", gone), ERROR_SUCCESS);
    // The text and the copy are taken from the same state, so the text can later prove that the
    // restore was complete.
    const std::string kept = qlp::registryText();
    ASSERT_TRUE(qlp::keepRegistryCopy());

    ASSERT_EQ(setString(key, "PoolSize", "64"), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Added", 1), ERROR_SUCCESS);
    // The changes cover all directions: a value altered, a value added, a key deleted and a key
    // created. The restore has to undo each one.
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Gone"), ERROR_SUCCESS);
    Key sibling;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Sibling", sibling), ERROR_SUCCESS);

    ASSERT_TRUE(qlp::restoreRegistryCopy());
    EXPECT_EQ(readString(key, "PoolSize"), "32");
    EXPECT_EQ(valueNames(key), std::vector<std::string>{"PoolSize"});
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Sibling", sibling), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Gone", gone), ERROR_SUCCESS);
    EXPECT_EQ(qlp::registryText(), kept);
    // The copy stays: a second run of writes is undone as well.
    ASSERT_EQ(setString(key, "PoolSize", "128"), ERROR_SUCCESS);
    ASSERT_TRUE(qlp::restoreRegistryCopy());
    EXPECT_EQ(readString(key, "PoolSize"), "32");
    // The file is compared only after the release, since a hold in memory does not write it before
    // then.
    if (holding != Hold::none) qlp::releaseRegistry();
    EXPECT_EQ(fileText(qlp::registryFile()), kept);
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Gone"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice), ERROR_SUCCESS);
  }
}

// A value another process writes while it holds the registry: a reader here
// waits for the hold to end and reads what it left, also when the lock file
// was removed and made again since this process last read.
TEST(RegistryHeld, AReaderWaitsForAnotherProcessesHold) {
  struct Case {
    const char* what;
    bool inMemory;
    bool lockFileMadeAgain;
  };
  for (const Case& c : {Case{"held in memory", true, false}, Case{"held, a new lock file", false, true}}) {
    SCOPED_TRACE(c.what);
    // This process writes and reads before the child takes its hold, so it has already used the
    // lock file that the second case removes.
    ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "Step", 0), ERROR_SUCCESS);
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "Step").bytes, "\x00\x00\x00\x00"s);
    // A second pipe, by which the child reports that it has the hold and has written 1. The start
    // pipe in Child goes only the other way.
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    Child holder([&c, &held] {
      if (!(c.inMemory ? qlp::holdRegistryInMemory() : qlp::holdRegistry())) return 1;
      if (setDword(HKEY_LOCAL_MACHINE, "Step", 1) != ERROR_SUCCESS) return 2;
      const char done = 1;
      if (::write(held[1], &done, 1) != 1) return 3;
      // Gives the parent time to start its read while the hold lasts. A reader that did not wait
      // would most likely get the intermediate 1.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (setDword(HKEY_LOCAL_MACHINE, "Step", 2) != ERROR_SUCCESS) return 4;
      qlp::releaseRegistry();
      return 0;
    });
    ::close(held[1]);
    if (c.lockFileMadeAgain) {
      // Done while the child is still blocked, so it takes its hold on a newly made lock file
      // rather than on the removed one.
      ASSERT_TRUE(fs::remove(qlp::registryFile() + ".lock"));
    }
    holder.release();
    char done = 0;
    // Reading before this byte arrives could find the registry not yet held. The parent has closed
    // its own write end, so a child that fails early makes this return 0 and the test fails
    // instead of hanging.
    ASSERT_EQ(::read(held[0], &done, 1), 1);
    ::close(held[0]);
    // Only the 2 is right: the 1 was written in the middle of the hold.
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "Step").bytes, "\x02\x00\x00\x00"s);
    EXPECT_EQ(holder.wait(), 0);
  }
}

// A process that ends while it holds the registry leaves the file as its
// last write made it, and the registry free for the others.
TEST(RegistryHeld, AHolderThatDiesLeavesItsWritesAndTheLockFree) {
  ASSERT_EQ(setDword(HKEY_LOCAL_MACHINE, "Before", 1), ERROR_SUCCESS);
  EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "Before").bytes, "\x01\x00\x00\x00"s);
  EXPECT_EQ(runInChild([] {
              // SIGKILL can't be caught, so no release or cleanup code runs in the child. The
              // system closes its descriptors, and that is what frees the lock.
              if (!qlp::holdRegistry() || setDword(HKEY_LOCAL_MACHINE, "During", 2) != ERROR_SUCCESS) return 1;
              ::kill(::getpid(), SIGKILL);
              return 2;
            }),
            128 + SIGKILL);
  EXPECT_TRUE(lockFreeForOthers());
  // The value was written to the file before the child died, as this hold does not keep writes in
  // memory.
  EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, "During").bytes, "\x02\x00\x00\x00"s);
  EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, "After", 3), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(HKEY_LOCAL_MACHINE), (std::vector<std::string>{"Before", "During", "After"}));
}

}  // namespace
