// The uninstaller on a full installation: what goes (keys, values, files,
// or pending for the restart), what stays, and its answers; the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "install.h"
#include "installation.h"
#include "platform/registry_support.h"
#include "qlp/files.h"
#include "qlp/loader.h"
#include "qlp/message_box.h"
#include "qlp/paths.h"
#include "qlp/registry.h"
#include "qlp/system.h"
#include "support/private_machine.h"
#include "support/program_run.h"
#include "uninstall.h"
#include "win32/message_box.h"

namespace {

namespace fs = std::filesystem;
using regtest::Key;

// Installs two driver sets with neighbours that must survive, runs the uninstaller or one of its
// parts, and compares the registry and the drive before and after. snapshot and files turn both
// into sets of strings, and expectRemoved checks the difference in both directions: nothing but
// the listed entries may go, and the listed ones must have been there. The tables then vary one
// input at a time, such as the handler's class identifier or the legacy instance's driver value.
// The last test runs the installer and the uninstaller as programs, one after the other, on the
// same registry file.
constexpr char kClassGuid[] = "{4D36E968-E325-11CE-BFC1-08002BE10318}";
// Belongs to another extension; its keys and its Approved value are there to show that they are
// left alone.
constexpr char kOtherClassId[] = "{00000000-1111-2222-3333-444444444444}";
constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
// The control-set roots below HKEY_LOCAL_MACHINE, the profile's first.
const std::vector<std::string> kRoots = {
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet",
    "SYSTEM\\CurrentControlSet", "SYSTEM\\ControlSet001", "SYSTEM\\ControlSet002", "SYSTEM\\ControlSet003"};

// Creates the key and its parents when absent and overwrites a value that is there, which a later
// test uses to change what installRoot wrote.
void put(const std::string& path, const char* name, const std::string& text) {
  Key key;
  ASSERT_EQ(regtest::createKey(HKEY_LOCAL_MACHINE, path.c_str(), key), ERROR_SUCCESS) << path;
  ASSERT_EQ(regtest::setString(key, name, text), ERROR_SUCCESS);
}

void makeKey(HKEY root, const std::string& path) {
  Key key;
  ASSERT_EQ(regtest::createKey(root, path.c_str(), key), ERROR_SUCCESS) << path;
}

// Every key ("K path") and value ("V path\name") of the registry.
void collect(HKEY key, const std::string& path, std::set<std::string>& out) {
  // The two-character prefix keeps a key and a value with the same path apart, and expectRemoved
  // strips it again.
  out.insert("K " + path);
  for (const std::string& value : regtest::valueNames(key)) out.insert("V " + path + "\\" + value);
  for (const std::string& name : regtest::subkeyNames(key)) {
    Key subkey;
    // A subkey that cannot be opened is left out altogether, since its own entry is made only on
    // entering it.
    if (regtest::openKey(key, name.c_str(), subkey) == ERROR_SUCCESS) collect(subkey, path + "\\" + name, out);
  }
}
// Takes in the users' hive as well, so the settings stored for the current user are compared too.
std::set<std::string> snapshot() {
  std::set<std::string> out;
  collect(HKEY_LOCAL_MACHINE, "HKLM", out);
  collect(HKEY_USERS, "HKU", out);
  return out;
}

// Every file below drive c:, relative to it.
std::set<std::string> files() {
  std::set<std::string> out;
  const fs::path root = qlp::rootDirectory();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The registry's own file may lie below the root and is no installed file. Directories are not
    // listed, so one that is left empty goes unnoticed.
    if (entry.is_regular_file() && entry.path().filename() != "registry.qlr") {
      // Relative paths with forward slashes, the form used in the file lists above and below.
      out.insert(fs::relative(entry.path(), root).generic_string());
    }
  }
  return out;
}

void makeFile(const std::string& relative) {
  const fs::path path = fs::path(qlp::rootDirectory()) / relative;
  // A stream creates no directories, so the parents must exist before the file is opened.
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "file";
}

// These are optional for the uninstaller: a missing one is skipped and does not change its answer.
const std::vector<std::string> kSiblingFiles = {
    "WINNT/system32/qlkqcxdx.dll", "WINNT/system32/qlkqcxkx.dll", "WINNT/system32/qlkqcxnt.dll",
    "WINNT/system32/qlkqcxut.dll", "WINNT/system32/qlkqcrls.txt", "WINNT/system32/drivers/qlkqcxmp.sys",
    "WINNT/system32/qlkqctab.dll", "WINNT/system32/qlkqcdrw.dll", "WINNT/system32/qlkqctab.txt"};
// The order matters: RemoveDriverFiles answers with the position, counted from 1, of the first of
// these it cannot remove, so qlicd.dll is 9.
const std::vector<std::string> kOwnFiles = {
    "WINNT/system32/qlbkqxdx.dll", "WINNT/system32/qlbkqxkx.dll",         "WINNT/system32/qlbkqxnt.dll",
    "WINNT/system32/qlbkqxut.dll", "WINNT/system32/qlbkqrls.txt",         "WINNT/system32/drivers/qlbkqxmp.sys",
    "WINNT/system32/qlbkqtab.dll", "WINNT/system32/qlbkqdrw.dll",         "WINNT/system32/qlicd.dll",
    "WINNT/Profiles/All Users/Start Menu/Programs/Startup/QlBrvIni.exe", "WINNT/system32/qlbkqtab.txt"};
// Files of ours that stay: the plug-in and the uninstaller.
const std::vector<std::string> kStayingFiles = {"WINNT/system32/qloglgfx.dll", "WINNT/system32/qlbkqrmv.exe"};

// The sibling set's keys below one control-set root, a legacy instance
// naming instance 0001 of its class, and the driver set's own service key.
void installRoot(const std::string& root) {
  put(root + "\\Services\\qlWendrel", "Start", "1");
  // A key two levels down shows that the whole subtree goes, not just the service key.
  put(root + "\\Services\\qlWendrel\\Parameters\\Deep", "Value", "1");
  put(root + "\\Services\\EventLog\\System\\qlWendrel", "EventMessageFile", "x");
  // A neighbour below the same parent, which must stay.
  put(root + "\\Services\\EventLog\\System\\Other", "EventMessageFile", "y");
  for (const char* profile : {"0001", "Current"}) {
    put(root + "\\Hardware Profiles\\" + profile + "\\System\\CurrentControlSet\\Services\\qlWendrel\\Device0", "X",
        "1");
  }
  // The text after the class is the instance to remove: this value names 0001, so instance 0000 of
  // the same class must survive.
  put(root + "\\Enum\\Root\\LEGACY_QLBREVANEKQ\\0000", "Driver", std::string(kClassGuid) + "\\0001");
  put(root + "\\Enum\\Root\\LEGACY_QLBREVANEKQ\\0000", "ClassGUID", kClassGuid);
  for (const char* instance : {"0000", "0001"}) {
    put(root + "\\Control\\Class\\" + kClassGuid + "\\" + instance + "\\Settings", "X", "1");
  }
  // The driver set's own service key is not among the keys that go; only the sibling's is.
  put(root + "\\Services\\QlBrevaneKQ", "Start", "1");
}

// A full installation: the install step, the sibling set, its keys in every
// control set, both file sets, and what must survive.
void installEverything() {
  ASSERT_TRUE(qlinstall::install().ok());
  const std::string drivers = qlinstall::kOpenGlDriversKey;
  put(drivers, "qlkqcxnt", "qlkqcicd");
  // The name merely begins with that of a removed value and its data is the same, so only a
  // comparison of whole names leaves it in place.
  put(drivers, "qlbkqxnt_old", "qlicd");
  put(drivers, "othericd", "other");
  put("HARDWARE\\RESOURCEMAP\\VIDEO\\qlWendrel", "\\Device\\Video0", "x");
  // The resource map entry of the driver set itself stays, while the sibling's entry above goes.
  put("HARDWARE\\RESOURCEMAP\\VIDEO\\qlBrevaneKQ", "\\Device\\Video1", "x");
  put(qltools::kApprovedKey, kOtherClassId, "Other extension");
  put(std::string(qltools::kClassesKey) + "\\" + kOtherClassId + "\\InProcServer32", "", "other.dll");
  for (const std::string& root : kRoots) installRoot(root);
  // Creates the key beforehand, so that the list of files for the restart adds a single value and
  // no key.
  put(kSessionManager, "BootExecute", "autocheck autochk *");
  {
    Key settings;
    ASSERT_EQ(regtest::createKey(HKEY_CURRENT_USER, "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig", settings),
              ERROR_SUCCESS);
    ASSERT_EQ(regtest::setString(settings, "NoTearing", "TRUE"), ERROR_SUCCESS);
  }
  for (const std::string& file : kSiblingFiles) makeFile(file);
  for (const std::string& file : kStayingFiles) makeFile(file);
}

// What a run removed, judged against what it should have: every removed key
// or value lies below one of `trees` or is one of `values`, and each of those
// existed before and is gone.
void expectRemoved(const std::set<std::string>& before, const std::set<std::string>& after,
                   const std::vector<std::string>& trees, const std::vector<std::string>& values) {
  // An uninstall may only take away: an entry that is new afterwards is reported.
  for (const std::string& entry : after) EXPECT_TRUE(before.count(entry)) << "added: " << entry;
  // An entry belongs to a tree if it is the tree's key or lies under it. The added backslash keeps
  // a name such as qlWendrel2 from counting as part of qlWendrel.
  auto below = [](const std::string& entry, const std::string& tree) {
    const std::string path = entry.substr(2);
    return path == tree || path.starts_with(tree + "\\");
  };
  for (const std::string& entry : before) {
    if (after.count(entry)) continue;
    // A removal is accepted when it lies in a listed tree or is exactly a listed value; an entry
    // that is still there was skipped above.
    const bool expected = std::any_of(trees.begin(), trees.end(), [&](const std::string& t) { return below(entry, t); }) ||
                          std::find(values.begin(), values.end(), entry.substr(2)) != values.end();
    EXPECT_TRUE(expected) << "removed: " << entry;
  }
  // Checking that the tree was there before keeps a misspelled path from passing as removed.
  for (const std::string& tree : trees) {
    EXPECT_TRUE(before.count("K " + tree)) << "not installed: " << tree;
    EXPECT_FALSE(after.count("K " + tree)) << "left: " << tree;
  }
  // The same two checks for single values, whose keys remain.
  for (const std::string& value : values) {
    EXPECT_TRUE(before.count("V " + value)) << "not installed: " << value;
    EXPECT_FALSE(after.count("V " + value)) << "left: " << value;
  }
}

TEST(Uninstaller, AfterYesExactlyTheListedKeysValuesAndFilesGo) {
  installEverything();
  // The file is named here with backslashes and a small drive letter, while the pending list below
  // reports it as C:\WINNT/system32/qlbkqxnt.dll.
  qlp::setFileInUse("c:\\WINNT\\system32\\qlbkqxnt.dll");
  // Taken after the installation and before the run, so the difference is the uninstaller's work
  // alone.
  const std::set<std::string> before = snapshot();
  const std::set<std::string> filesBefore = files();
  qlp::setMessageBoxAnswers({"yes"});

  EXPECT_EQ(qluninstall::UninstallMain(), 0);

  const std::vector<qlp::MessageBoxRecord> boxes = qlp::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "This will remove all QL Brevane kq drivers; continue?");
  EXPECT_EQ(boxes[0].caption, "WARNING");
  EXPECT_EQ(boxes[0].type, MB_ICONWARNING | MB_YESNO);
  EXPECT_EQ(qlp::restartRequests().size(), 1u);

  // The tab's class key goes with everything below it, including the server key and its threading
  // model.
  const std::string tab = std::string("HKLM\\") + qltools::kClassesKey + "\\" + qltools::CLSID_DisplayTabExtension;
  std::vector<std::string> trees = {
      "HKLM\\HARDWARE\\RESOURCEMAP\\VIDEO\\qlWendrel",
      std::string("HKLM\\") + qltools::kPropertySheetHandlersKey + "\\Brevane KQ CPL Extension", tab};
  for (const std::string& root : kRoots) {
    const std::string at = "HKLM\\" + root;
    for (const char* below : {"\\Services\\qlWendrel", "\\Services\\EventLog\\System\\qlWendrel",
                              "\\Hardware Profiles\\0001\\System\\CurrentControlSet\\Services\\qlWendrel",
                              "\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlWendrel"}) {
      // The profile's root lies inside CurrentControlSet: its keys are
      // listed once.
      if (std::find(trees.begin(), trees.end(), at + below) == trees.end() && before.count("K " + at + below)) {
        trees.push_back(at + below);
      }
    }
    trees.push_back(at + "\\Control\\Class\\" + kClassGuid + "\\0001");
  }
  std::sort(trees.begin(), trees.end());
  // unique drops only neighbouring duplicates, hence the sort before it.
  trees.erase(std::unique(trees.begin(), trees.end()), trees.end());
  const std::string drivers = std::string("HKLM\\") + qlinstall::kOpenGlDriversKey;
  // Just these two names go from the drivers key; qlbkqxnt_old and othericd are not listed, so
  // losing either would fail the check.
  const std::vector<std::string> values = {
      drivers + "\\qlbkqxnt", drivers + "\\qlkqcxnt",
      std::string("HKLM\\") + qltools::kApprovedKey + "\\" + qltools::CLSID_DisplayTabExtension};
  // The one value added is the system's list of what goes at the restart.
  std::set<std::string> after = snapshot();
  // Checks that the value is there and takes it out of the set in one step, because expectRemoved
  // would report it as added.
  EXPECT_EQ(after.erase("V HKLM\\" + std::string(kSessionManager) + "\\PendingFileRenameOperations"), 1u);
  expectRemoved(before, after, trees, values);

  // Files: both sets gone but the one in use, which goes at the restart.
  std::set<std::string> expectedFiles = filesBefore;
  for (const std::string& file : kSiblingFiles) expectedFiles.erase(file);
  for (const std::string& file : kOwnFiles) expectedFiles.erase(file);
  // The file in use was erased with its set and is put back, since it must still exist until the
  // restart.
  expectedFiles.insert("WINNT/system32/qlbkqxnt.dll");
  EXPECT_EQ(files(), expectedFiles);
  const std::vector<qlp::PendingFileOperation> pending = qlp::pendingFileOperations();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].source, "C:\\WINNT/system32/qlbkqxnt.dll");
  // Carries out the pending operation, after which the last file must be gone too.
  qlp::restartMachine();
  expectedFiles.erase("WINNT/system32/qlbkqxnt.dll");
  EXPECT_EQ(files(), expectedFiles);
  for (const std::string& file : kStayingFiles) EXPECT_TRUE(expectedFiles.count(file)) << file;
}

// A key's subkeys go from the last to the first: where one cannot be
// walked (its name does not fit the walk's 128 characters), those after it
// are gone and it and those before it stay.
TEST(Uninstaller, SubkeysGoFromTheLastToTheFirst) {
  // At 200 characters the name is well over the walk's 128, and it sorts between A and Z.
  const std::string tooLong(200, 'M');
  for (const std::string& name : {std::string("A"), tooLong, std::string("Z\\Deep")}) {
    makeKey(HKEY_CURRENT_USER, "Software\\Walk\\" + name);
  }
  Key walk;
  ASSERT_EQ(regtest::openKey(HKEY_CURRENT_USER, "Software\\Walk", walk), ERROR_SUCCESS);
  ASSERT_EQ(regtest::subkeyNames(walk), (std::vector<std::string>{"A", tooLong, "Z"}));
  // The second argument is the number of subkeys. The walk takes Z with its subkey, fails on the
  // long name and stops there, so A is never reached and the answer is 1.
  EXPECT_EQ(qluninstall::DeleteSubKeys(walk, 3), 1);
  EXPECT_EQ(regtest::subkeyNames(walk), (std::vector<std::string>{"A", tooLong}));
}

TEST(Uninstaller, DecliningChangesNothing) {
  installEverything();
  // Compares the file's raw bytes, which is stricter than a snapshot: changed data under an
  // unchanged name would show as well.
  auto registryBytes = [] {
    std::ifstream in(qlp::registryFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = registryBytes();
  const std::set<std::string> filesBefore = files();
  // A box left without a scripted answer must count as declined, just like a plain "no".
  for (const std::vector<std::string>& script : {std::vector<std::string>{"no"}, std::vector<std::string>{}}) {
    qlp::setMessageBoxAnswers(script);
    EXPECT_EQ(qluninstall::UninstallMain(), 1);
  }
  EXPECT_EQ(registryBytes(), before);
  EXPECT_EQ(files(), filesBefore);
  EXPECT_TRUE(qlp::restartRequests().empty());
}

TEST(Uninstaller, TheClassIdentifierIsUsedOnlyWhenItIsTheTabsOwn) {
  struct Case {
    const char* what;
    // Written to the handler key, whose default value says which class the handler belongs to.
    const char* classId;  // the handler's default value; null: none
    bool removed;         // the Approved value and the class keys
  };
  const Case cases[] = {
      {"the tab's own", "{37935F80-FC88-11D0-A381-0060B000B2C4}", true},
      {"the tab's own in lower case", "{37935f80-fc88-11d0-a381-0060b000b2c4}", true},
      {"no default value", nullptr, false},
      {"empty", "", false},
      {"garbage", "garbage", false},
      {"another class", kOtherClassId, false},
      {"without braces", "37935F80-FC88-11D0-A381-0060B000B2C4", false},
  };
  const std::string handler = std::string(qltools::kPropertySheetHandlersKey) + "\\" + qltools::kTabHandlerName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new registry file per row, because the run before has removed the keys that this row
    // needs.
    qlp::setRegistryFile(qltest::currentMachine().directory() + "/" + std::to_string(&c - cases) + ".qlr");
    ASSERT_TRUE(qlinstall::install().ok());
    // In the row that names another class these entries are what its identifier points to, so
    // following it blindly would delete them.
    put(qltools::kApprovedKey, kOtherClassId, "Other extension");
    put(std::string(qltools::kClassesKey) + "\\" + kOtherClassId, "", "Other");
    {
      // The scope closes the key before the snapshot is taken and the uninstaller tries to delete
      // it.
      Key key;
      ASSERT_EQ(regtest::openKey(HKEY_LOCAL_MACHINE, handler.c_str(), key, KEY_ALL_ACCESS), ERROR_SUCCESS);
      if (c.classId != nullptr) {
        ASSERT_EQ(regtest::setString(key, nullptr, c.classId), ERROR_SUCCESS);
      } else {
        ASSERT_EQ(RegDeleteValueA(key, nullptr), ERROR_SUCCESS);
      }
    }
    const std::set<std::string> before = snapshot();
    EXPECT_EQ(qluninstall::RemoveDisplayTabRegistration(), 0);
    // The handler key goes in each row; the class keys and the Approved value go only when the
    // identifier matches, whatever its case.
    std::vector<std::string> trees = {"HKLM\\" + handler};
    std::vector<std::string> values;
    if (c.removed) {
      trees.push_back(std::string("HKLM\\") + qltools::kClassesKey + "\\" + qltools::CLSID_DisplayTabExtension);
      values.push_back(std::string("HKLM\\") + qltools::kApprovedKey + "\\" + qltools::CLSID_DisplayTabExtension);
    }
    expectRemoved(before, snapshot(), trees, values);
  }
  // Never registered: nothing to do.
  qlp::setRegistryFile(qltest::currentMachine().directory() + "/none.qlr");
  // The parent exists and the handler does not: the answer is 0 and the registry stays as it was.
  makeKey(HKEY_LOCAL_MACHINE, qltools::kPropertySheetHandlersKey);
  const std::set<std::string> before = snapshot();
  EXPECT_EQ(qluninstall::RemoveDisplayTabRegistration(), 0);
  EXPECT_EQ(snapshot(), before);
  // A missing level answers its step.
  qlp::setRegistryFile(qltest::currentMachine().directory() + "/bare.qlr");
  // Stops short of the keys that the three functions need, and each answers with its own number
  // for the level it could not open.
  makeKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
  EXPECT_EQ(qluninstall::RemoveDisplayTabRegistration(), 5);
  EXPECT_EQ(qluninstall::RemoveOpenGLDriverValues(), 3);
  EXPECT_EQ(qluninstall::RemoveVideoResourceMap(), 1);
}

// The rows fit a rule that takes the last four characters of the driver value: "x\0000\0001" ends
// in 0001 and is accepted, while "00\1" has a backslash among them and "001" is too short. The
// class must also carry its braces.
TEST(Uninstaller, TheInstanceIsFourDigitsBelowABracedClass) {
  struct Case {
    const char* what;
    std::string driver;
    std::string classGuid;
    bool removed;  // instance 0001
  };
  const Case cases[] = {
      {"four digits", std::string(kClassGuid) + "\\0001", kClassGuid, true},
      {"no digits", std::string(kClassGuid) + "\\..\\0", kClassGuid, false},
      {"a path", "x\\0000\\0001", kClassGuid, true},
      {"a backslash among the last four", "00\\1", kClassGuid, false},
      {"too short", "001", kClassGuid, false},
      {"an unbraced class", "0001", "4D36E968-E325-11CE-BFC1-08002BE10318", false},
      {"an empty class", "0001", "", false},
  };
  const std::string root = "SYSTEM\\ControlSet002";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qlp::setRegistryFile(qltest::currentMachine().directory() + "/" + std::to_string(&c - cases) + ".qlr");
    // Writes the usual legacy instance first; the next two lines replace its two values with those
    // of the row.
    installRoot(root);
    put(root + "\\Enum\\Root\\LEGACY_QLBREVANEKQ\\0000", "Driver", c.driver);
    put(root + "\\Enum\\Root\\LEGACY_QLBREVANEKQ\\0000", "ClassGUID", c.classGuid);
    // Gives the class key a value of its own, so that removing the class instead of one instance
    // would show in the snapshot.
    put(root + "\\Control\\Class\\" + kClassGuid, "", "Display");
    const std::set<std::string> before = snapshot();
    Key key;
    // Opened with the query right alone, so the removals below it cannot depend on further rights
    // of this handle.
    ASSERT_EQ(regtest::openKey(HKEY_LOCAL_MACHINE, root.c_str(), key, KEY_QUERY_VALUE), ERROR_SUCCESS);
    qluninstall::RemoveServiceKeys(key);
    const std::string at = "HKLM\\" + root;
    // These four trees go in every row: a driver or class value that is refused holds back only
    // the instance key.
    std::vector<std::string> trees = {at + "\\Services\\qlWendrel", at + "\\Services\\EventLog\\System\\qlWendrel",
                                      at + "\\Hardware Profiles\\0001\\System\\CurrentControlSet\\Services\\qlWendrel",
                                      at + "\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlWendrel"};
    if (c.removed) trees.push_back(at + "\\Control\\Class\\" + kClassGuid + "\\0001");
    expectRemoved(before, snapshot(), trees, {});
  }
}

TEST(Uninstaller, EveryOwnFileIsTriedAndTheFirstFailureAnswered) {
  struct Case {
    const char* what;
    // Positions count from 1, like the answers, hence the i + 1 in the loop.
    std::vector<std::size_t> missing;  // positions (1 to 11) of own files not installed
    int result;
  };
  const Case cases[] = {
      {"all there", {}, 0},
      {"the client driver missing", {9}, 9},
      {"two missing", {4, 10}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Installs the files again for each row, because the run before removed them.
    for (std::size_t i = 0; i < kOwnFiles.size(); ++i) {
      if (std::find(c.missing.begin(), c.missing.end(), i + 1) == c.missing.end()) makeFile(kOwnFiles[i]);
    }
    makeFile(kStayingFiles[0]);
    // Sibling files may be missing: they are skipped silently.
    makeFile(kSiblingFiles[2]);
    // With 4 and 10 missing the answer is 4, the first failure, not the last.
    EXPECT_EQ(qluninstall::RemoveDriverFiles(), c.result);
    // Just the plug-in is left, so the files after a missing one were removed as well.
    EXPECT_EQ(files(), std::set<std::string>{kStayingFiles[0]});
  }
}

// The programs on the private machine: their exit status and what they say.
qltest::ProgramRun runProgram(const std::string& program, const std::string& environment = "") {
  // Both variables precede the command, so they are set for this child process alone; the error
  // stream is merged into the output.
  return qltest::runProgram(environment + " QL_REGISTRY='" + qlp::registryFile() + "' '" + qlp::imageDirectory() +
                            "/" + program + "' 2>&1");
}

TEST(UninstallerProgram, AsksFirstThenRemovesTheDriverSet) {
  ASSERT_EQ(runProgram("qlinstall").status, 0);
  const std::set<std::string> installed = files();
  ASSERT_EQ(installed.size(), kOwnFiles.size());

  // Without a yes the program must end with status 1 and leave the files as they were.
  qltest::ProgramRun run = runProgram("qlbkqrmv", "QL_MESSAGEBOX_ANSWERS=");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("declined"), std::string::npos) << run.output;
  EXPECT_EQ(files(), installed);

  run = runProgram("qlbkqrmv", "QL_MESSAGEBOX_ANSWERS=yes");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("WARNING: This will remove all QL Brevane kq drivers; continue?"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("restart requested"), std::string::npos) << run.output;
  // The installer wrote only the driver set's own files here, so nothing at all may remain.
  EXPECT_TRUE(files().empty());
  Key key;
  EXPECT_EQ(regtest::openKey(HKEY_LOCAL_MACHINE, qlinstall::kDeviceKey, key), ERROR_SUCCESS);
  // The device key and its settings survive the uninstaller, unlike the files.
  EXPECT_EQ(regtest::readString(key, "PoolSize"), "8");
  Key drivers;
  ASSERT_EQ(regtest::openKey(HKEY_LOCAL_MACHINE, qlinstall::kOpenGlDriversKey, drivers), ERROR_SUCCESS);
  // The drivers key itself stays; only the value that the installer put there is gone.
  EXPECT_TRUE(regtest::valueNames(drivers).empty());
}

}  // namespace
