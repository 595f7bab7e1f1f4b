// The system's stand-ins the tools meet: the token and the restart, the
// memory figure, message boxes, modules and their strings, file deletion
// and the pending operations, the class library's application object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classlib/winapp.h"
#include "qlp/files.h"
#include "qlp/message_box.h"
#include "qlp/paths.h"
#include "qlp/resources.h"
#include "qlp/system.h"
#include "registry_support.h"
#include "win32/files.h"
#include "win32/kernel32.h"
#include "win32/memory_status.h"
#include "win32/message_box.h"
#include "win32/modules.h"
#include "win32/security.h"

namespace {

namespace fs = std::filesystem;

// The steps of a restart request as a program makes it.
struct Attempt {
  BOOL opened;
  // AdjustTokenPrivileges can return TRUE without granting the privilege, so the outcome is kept
  // as the last error. It stays 0 when the step is skipped.
  DWORD adjustError;
  BOOL exited;
  // Compared only when the exit was refused; after a success the last error carries no meaning.
  DWORD exitError;
};

// Opens the token, enables the shutdown privilege, closes the token and asks for the restart. A
// failed step does not end the attempt: the exit is still requested, so a case can show how it is
// refused. With enable false the privilege is left as it was.
Attempt requestRestart(bool enable = true) {
  Attempt attempt{};
  HANDLE token = nullptr;
  attempt.opened = OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
  if (attempt.opened && enable) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid));
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    // Has to be read straight after the adjustment, before another call can replace the last
    // error.
    attempt.adjustError = GetLastError();
  }
  if (attempt.opened) {
    // The privilege belongs to the process's token, not to this handle, so closing it first does
    // not undo the change.
    EXPECT_TRUE(CloseHandle(token));
  }
  // Clears what the earlier steps left, so that the value read below comes from the exit request.
  SetLastError(0);
  attempt.exited = ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT, 0);
  attempt.exitError = GetLastError();
  return attempt;
}

TEST(Restart, TheRequestIsRecordedAndEachStepCanFail) {
  struct Case {
    const char* what;
    // Read together with the next member: where fail is false, the step named here is not made to
    // fail and serves only as a filler.
    qlp::TokenStep failing;
    bool fail;
    bool enable;
    Attempt expected;
  };
  const Case cases[] = {
      {"granted", qlp::TokenStep::OpenToken, false, true, {TRUE, 0, TRUE, 0}},
      {"no token", qlp::TokenStep::OpenToken, true, true, {FALSE, 0, FALSE, ERROR_PRIVILEGE_NOT_HELD}},
      {"privilege not held", qlp::TokenStep::ShutdownPrivilege, true, true,
       {TRUE, ERROR_NOT_ALL_ASSIGNED, FALSE, ERROR_PRIVILEGE_NOT_HELD}},
      {"privilege not enabled", qlp::TokenStep::OpenToken, false, false, {TRUE, 0, FALSE, ERROR_PRIVILEGE_NOT_HELD}},
      {"exit refused", qlp::TokenStep::ExitWindows, true, true, {TRUE, 0, FALSE, ERROR_ACCESS_DENIED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the failure and the request of the case before; without it "privilege not held" would
    // still fail at opening the token, and the counts of requests would add up.
    qlp::resetSystem();
    qlp::failTokenStep(c.failing, c.fail);
    const Attempt got = requestRestart(c.enable);
    EXPECT_EQ(got.opened, c.expected.opened);
    EXPECT_EQ(got.adjustError, c.expected.adjustError);
    EXPECT_EQ(got.exited, c.expected.exited);
    if (!got.exited) {
      EXPECT_EQ(got.exitError, c.expected.exitError);
    }
    // A refused request must leave no record, and a granted one exactly one.
    EXPECT_EQ(qlp::restartRequests().size(), got.exited ? 1u : 0u);
  }
  qlp::resetSystem();
  // A log-off ends nothing and needs no privilege.
  EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
  EXPECT_TRUE(qlp::restartRequests().empty());
  HANDLE token = nullptr;
  // 42 is not the handle of the current process, so there is no token to open.
  EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(std::intptr_t{42}), TOKEN_QUERY, &token));
  LUID luid{};
  // A real Windows privilege name, but not one known here: the lookup must fail and set its own
  // error.
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
  EXPECT_FALSE(CloseHandle(token));
}

// A file on drive c: with some bytes.
std::string makeFile(const std::string& windowsPath) {
  // The path must be one that mapPath can translate, since the result is used unchecked. The
  // stream below creates no directories, so the folder has to exist by then.
  const std::string host = *qlp::mapPath(windowsPath);
  std::ofstream(host) << "bytes";
  return host;
}

TEST(Files, DeletionAndTheOperationsOfTheNextRestart) {
  const std::string gone = makeFile("c:\\WINNT\\system32\\gone.dll");
  const std::string busy = makeFile("c:\\WINNT\\system32\\Busy.DLL");
  const std::string old = makeFile("c:\\WINNT\\old.txt");
  // Written with forward slashes and in other letter case than the file was made with, yet the
  // deletion below must still find it in use.
  qlp::setFileInUse("c:/winnt/SYSTEM32/busy.dll");

  struct Case {
    const char* path;
    BOOL deleted;
    DWORD error;
  };
  // The order matters: the first row deletes the file that the second expects to be missing. The
  // others are a file in use, a directory, a drive without the file's path, and a path that climbs
  // above the root.
  const Case deletions[] = {
      {"C:\\winnt\\System32\\GONE.dll", TRUE, 0},  // names compare without regard to case
      {"c:\\WINNT\\system32\\gone.dll", FALSE, ERROR_FILE_NOT_FOUND},
      {"c:\\WINNT\\system32\\busy.dll", FALSE, ERROR_SHARING_VIOLATION},
      {"c:\\WINNT\\system32", FALSE, ERROR_ACCESS_DENIED},
      {"d:\\WINNT\\old.txt", FALSE, ERROR_PATH_NOT_FOUND},
      {"c:\\WINNT\\..\\..\\old.txt", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : deletions) {
    SCOPED_TRACE(c.path);
    SetLastError(0);
    EXPECT_EQ(DeleteFileA(c.path), c.deleted);
    if (!c.deleted) {
      // The last error is checked only for refusals, since a successful deletion need not set it.
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  EXPECT_FALSE(fs::exists(gone));

  // What cannot go now goes at the restart, in the system's own list.
  EXPECT_TRUE(MoveFileExA("c:\\WINNT\\system32\\busy.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // A delayed move with a destination is a rename. The file stays in place for now, so later calls
  // can still name it as their source.
  EXPECT_TRUE(MoveFileExA("c:\\WINNT\\old.txt", "c:\\WINNT\\new.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  // The source is looked up when the operation is requested, not at the restart, and this file was
  // deleted above.
  EXPECT_FALSE(MoveFileExA("c:\\WINNT\\system32\\gone.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The same move without the delay flag is refused as a bad parameter: only delayed moves are
  // taken here.
  EXPECT_FALSE(MoveFileExA("c:\\WINNT\\old.txt", "c:\\WINNT\\new.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The list belongs to the whole machine, so a user who is not an administrator may not add to
  // it.
  qlp::setAdministrator(false);
  EXPECT_FALSE(MoveFileExA("c:\\WINNT\\old.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  qlp::setAdministrator(std::nullopt);

  const std::vector<qlp::PendingFileOperation> pending = qlp::pendingFileOperations();
  // Only the two accepted requests are listed, in the order they were made; the three refused ones
  // left no entry.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].source, "c:\\WINNT\\system32\\busy.dll");
  // A null destination is kept as an empty string, which marks a deletion.
  EXPECT_EQ(pending[0].destination, "");
  EXPECT_EQ(pending[1].destination, "c:\\WINNT\\new.txt");
  regtest::Key session;
  ASSERT_EQ(regtest::openKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", session),
            ERROR_SUCCESS);
  const regtest::Read list = regtest::readValue(session, "PendingFileRenameOperations");
  EXPECT_EQ(list.type, REG_MULTI_SZ);
  constexpr char kList[] =
      "\\??\\c:\\WINNT\\system32\\busy.dll\0\0\\??\\c:\\WINNT\\old.txt\0\\??\\c:\\WINNT\\new.txt\0";
  EXPECT_EQ(list.bytes, std::string(kList, sizeof kList));  // the list's own NUL ends it

  // Carries out the pending operations. The file marked as in use goes too, because that mark does
  // not hold it across a restart.
  const qlp::RestartReport report = qlp::restartMachine();
  EXPECT_EQ(report.deleted, std::vector<std::string>{"c:\\WINNT\\system32\\busy.dll"});
  EXPECT_EQ(report.renamed.size(), 1u);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_FALSE(fs::exists(busy));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(*qlp::findPath("c:\\WINNT\\new.txt")));
  // The operations are used up, so a second restart would not repeat them.
  EXPECT_TRUE(qlp::pendingFileOperations().empty());
}

TEST(MemoryStatus, ThirtyTwoBitFiguresOfTheSimulatedMachine) {
  struct Case {
    // No value means the default of the simulated machine, which is different from a machine set
    // to 0 bytes.
    std::optional<std::uint64_t> bytes;
    DWORD reported;
  };
  // The field has 32 bits: 960 MB fits and is reported exactly, while 6 GB is above 4294967295 and
  // is held at that maximum instead of wrapping round to 2 GB.
  const Case cases[] = {{std::nullopt, 512u << 20},
                        {std::uint64_t{960} << 20, 960u << 20},
                        {std::uint64_t{6} << 30, 0xFFFFFFFFu},
                        {0, 0}};
  for (const Case& c : cases) {
    qlp::setPhysicalMemory(c.bytes);
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    // The structure was zeroed and its length not set, so the call itself must have filled it in.
    EXPECT_EQ(status.dwLength, sizeof status);
    EXPECT_EQ(status.dwTotalPhys, c.reported);
  }
}

TEST(MessageBoxes, ScriptedAnswersOrTheSafeButtonAndNeverWaiting) {
  // Each box takes the next word, in either letter case, whether or not the word suits it: "ok" is
  // used up by the second box and does not wait for one with an OK button.
  qlp::setMessageBoxAnswers({"YES", "ok", "maybe", "retry"});
  struct Case {
    UINT type;
    int answer;
  };
  // Where no answer fits, the box takes the button that does least: No, Cancel or Abort, and OK
  // only where it is the sole button.
  const Case cases[] = {
      {MB_YESNO | MB_ICONERROR, IDYES},      // scripted
      {MB_YESNO, IDNO},                      // "ok" is no button of a Yes/No box
      {MB_OKCANCEL, IDCANCEL},               // an unknown word
      {MB_ABORTRETRYIGNORE, IDRETRY},        // scripted
      {MB_OK | MB_SYSTEMMODAL, IDOK},        // the script is used up: the safe buttons
      {MB_YESNOCANCEL, IDCANCEL},
      {MB_RETRYCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << c.type;
  const std::vector<qlp::MessageBoxRecord> boxes = qlp::messageBoxes();
  // Every call is recorded, including those answered without the script.
  ASSERT_EQ(boxes.size(), std::size(cases));
  EXPECT_EQ(boxes[0].text, "text");
  EXPECT_EQ(boxes[0].caption, "caption");
  // The type is kept as passed, with the icon flag as well as the buttons.
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONERROR);
  EXPECT_EQ(boxes[0].answer, IDYES);
  qlp::clearMessageBoxes();
  EXPECT_TRUE(qlp::messageBoxes().empty());

  // The environment's script, read at the first box after a reset.
  qlp::resetSystem();
  ::setenv("QL_MESSAGEBOX_ANSWERS", "no, yes", 1);
  // The script holds two answers, and the blank after the comma is not part of the second. The
  // third box finds it used up and falls back to No.
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNO), IDNO);
  ::unsetenv("QL_MESSAGEBOX_ANSWERS");
}

TEST(Modules, TheProgramsNameAndStringTables) {
  const HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(GetModuleHandleA("other"), nullptr);
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
  // The returned length leaves out the NUL. The name is the test program's own, so renaming the
  // executable breaks this check.
  EXPECT_EQ(std::string(name, length), "c:\\platform_tests.exe");
  // Six bytes hold five characters and the NUL. A cut name returns the buffer size, not the length
  // of the text, and sets the error checked below.
  EXPECT_EQ(GetModuleFileNameA(program, name, 6), 6u);
  EXPECT_STREQ(name, "c:\\pl");
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  const qlp::StringResource strings[] = {{1, "First string"}, {2, "Second"}};
  qlp::registerStringTable(program, strings);
  char text[8];
  // Eight bytes take seven of the twelve characters and the NUL. LoadStringA returns what it
  // copied, so a cut string looks like a complete one.
  EXPECT_EQ(LoadStringA(program, 1, text, sizeof text), 7);
  EXPECT_STREQ(text, "First s");
  EXPECT_EQ(LoadStringA(program, 2, text, sizeof text), 6);
  EXPECT_STREQ(text, "Second");
  EXPECT_EQ(LoadStringA(program, 3, text, sizeof text), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  const char* pointer = nullptr;
  // A buffer size of 0 changes the meaning of the buffer argument: it receives a pointer to the
  // string itself, and the result is the full length of 12.
  EXPECT_EQ(LoadStringA(program, 1, reinterpret_cast<LPSTR>(&pointer), 0), 12);
  EXPECT_STREQ(pointer, "First string");
  // An empty table takes the place of the one above, so an id that was found before is now
  // missing.
  qlp::registerStringTable(program, {});
  EXPECT_EQ(LoadStringA(program, 1, text, sizeof text), 0);

  char windir[16];
  ::unsetenv("windir");
  // The variable has just been removed from the host's environment, so the value must be the
  // built-in one; 8 is its length without the NUL.
  EXPECT_EQ(GetEnvironmentVariableA("windir", windir, sizeof windir), 8u);
  EXPECT_STREQ(windir, "C:\\WINNT");
}

// Notes the order in which the class library calls it, and what the library's global functions
// return while it is running.
class RecordingApp : public CWinApp {
 public:
  explicit RecordingApp(BOOL start) : CWinApp("Recording"), start_(start) {}
  BOOL InitInstance() override {
    calls.push_back("InitInstance");
    // Has to be looked at during the call, because AfxGetApp returns null again once the program
    // has ended.
    seenRunning = AfxGetApp() == this && AfxGetResourceHandle() == m_hInstance;
    // The result decides whether the program starts, so the test can choose a successful or a
    // failed start through the constructor.
    return start_;
  }
  int ExitInstance() override {
    calls.push_back("ExitInstance");
    // A value that marks its origin: a 7 from the library can be traced back to this method.
    return 7;
  }
  std::vector<std::string> calls;
  bool seenRunning = false;

 private:
  BOOL start_;
};

TEST(ClassLibrary, TheApplicationObjectRunsInItsModule) {
  for (BOOL start : {TRUE, FALSE}) {
    // A new object for each pass, so that calls holds the steps of a single run.
    RecordingApp app(start);
    EXPECT_EQ(qlp::classlib::runProgram(app), 7);
    // A failed start still goes through ExitInstance, so both passes give the same list and the
    // same result.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"InitInstance", "ExitInstance"}));
    EXPECT_TRUE(app.seenRunning);
    EXPECT_EQ(app.m_hInstance, GetModuleHandleA(nullptr));
    EXPECT_EQ(AfxGetApp(), nullptr);
  }
  RecordingApp library(TRUE);
  // An invented handle, different from the program's, which shows that the library's module is the
  // one reported.
  const HMODULE module = reinterpret_cast<HMODULE>(std::uintptr_t{0x10000000});
  EXPECT_TRUE(qlp::classlib::attachLibrary(library, module));
  EXPECT_EQ(AfxGetInstanceHandle(), module);
  // The resource handle can point to another module than the instance handle; the null set below
  // takes that choice back before the library is detached.
  AfxSetResourceHandle(GetModuleHandleA(nullptr));
  EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
  AfxSetResourceHandle(nullptr);
  // Detaching runs ExitInstance and passes on its result, and afterwards no application object is
  // current.
  EXPECT_EQ(qlp::classlib::detachLibrary(library), 7);
  EXPECT_EQ(AfxGetApp(), nullptr);
}

}  // namespace
