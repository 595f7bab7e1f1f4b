// The configuration store: applying, saving, listing and deleting named
// configurations, the two truth rules, the device values and the display
// refresh, on a private registry with the display's boot held off (the
// desktop's mode is then the registry's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/winapp.h"
#include "config_store.h"
#include "platform/registry_support.h"
#include "qlp/display.h"
#include "qlp/display_settings.h"
#include "qlp/kernel_display.h"
#include "qlp/message_box.h"
#include "qlp/registry.h"
#include "qlp/resources.h"
#include "qlp/system.h"
#include "support/display_mode.h"
#include "support/private_machine.h"
#include "win32/display_settings.h"
#include "win32/message_box.h"
#include "win32/modules.h"

namespace {

using namespace qltools;
using regtest::Key;

// The user paths go with HKEY_CURRENT_USER and the machine and device paths with
// HKEY_LOCAL_MACHINE. Configs holds one subkey for each named configuration, DriverConfig the
// settings in force.
constexpr char kUserConfigs[] = "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\Configs";
constexpr char kMachineConfigs[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\Configs";
constexpr char kUserSettings[] = "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
constexpr char kMachineSettings[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig";
constexpr char kDevice[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";

// Counts the terminator that c_str() guarantees, so sz("8") is two bytes: the digit and a NUL.
std::string sz(const std::string& text) { return std::string(text.c_str(), text.size() + 1); }

// A value as stored: present, its type and bytes.
struct Stored {
  bool present = false;
  DWORD type = REG_NONE;
  std::string bytes;
  // Presence, type and bytes all count, so equal bytes under another type are a different value.
  bool operator==(const Stored&) const = default;
};
Stored absent() { return {}; }
Stored text(const std::string& value) { return {true, REG_SZ, sz(value)}; }
// Stores the bytes exactly as given, with no NUL added, which lets a case hold unterminated text.
Stored typed(DWORD type, const std::string& bytes) { return {true, type, bytes}; }
std::string dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// Writes as the system, so that the arrangement does not depend on the
// user's rights.
void put(HKEY root, const std::string& path, const char* name, const Stored& value) {
  qlp::SystemAccess system;
  Key key;
  // A failed assertion here leaves only this helper; the calling test records the failure and goes
  // on.
  ASSERT_EQ(regtest::createKey(root, path.c_str(), key), ERROR_SUCCESS);
  ASSERT_EQ(regtest::setBytes(key, name, value.type, value.bytes), ERROR_SUCCESS);
}

// A missing key, a missing value and a failed read all give absent(). Where the difference
// matters, the tests ask keyExists as well.
Stored get(HKEY root, const std::string& path, const char* name) {
  Key key;
  if (regtest::openKey(root, path.c_str(), key) != ERROR_SUCCESS) return absent();
  const regtest::Read read = regtest::readValue(key, name);
  if (read.result != ERROR_SUCCESS) return absent();
  return {true, read.type, read.bytes};
}

bool keyExists(HKEY root, const std::string& path) {
  Key key;
  return regtest::openKey(root, path.c_str(), key) == ERROR_SUCCESS;
}

std::string userConfig(const std::string& name) { return std::string(kUserConfigs) + "\\" + name; }
std::string machineConfig(const std::string& name) { return std::string(kMachineConfigs) + "\\" + name; }

class ConfigStoreTest : public ::testing::Test {
 protected:
  // The desktop's mode comes from the registry; nothing boots. The device
  // key is there, as on a machine with the driver set installed.
  void SetUp() override {
    qlp::setDisplayBoot(nullptr);
    installDeviceKey();
  }
  // Runs before the private machine is taken down, which happens only when the whole test has
  // ended.
  void TearDown() override { qlp::useKernelDisplay(); }

  // A fresh registry for the next case of a table.
  void freshRegistry() {
    qlp::setRegistryFile(qltest::currentMachine().directory() + "/case" + std::to_string(++cases_) + ".qlr");
    qlp::resetSystem();
    installDeviceKey();
  }
  static void installDeviceKey() { put(HKEY_LOCAL_MACHINE, kDevice, "PoolSize", text("8")); }

  // Keeps only the colour depths, in the order of the changes: a switch to 8 bits and back to 32
  // gives {8, 32}.
  static std::vector<DWORD> depthChanges() {
    std::vector<DWORD> depths;
    for (const qlp::DisplayChange& change : qlp::displayChanges()) depths.push_back(change.bitsPerPel);
    return depths;
  }

 private:
  // Starts at 0 for each test, because every test gets its own fixture and its own directory, so
  // the file names cannot meet.
  int cases_ = 0;
};

// Crosses where the configuration lives with the user's rights, the device value already held and
// the desktop. A refresh is expected only when the device value was really written on a 1600x1200
// desktop at 32 bits; an equal value, a refused write, 1280x1024 or 16 bits leaves the display
// alone.
TEST_F(ConfigStoreTest, ApplyingCopiesTheConfigurationAndWritesDeviceValuesOnce) {
  enum Where { User, Machine, Both };
  enum Device { Missing, Different, Equal };
  struct Desktop {
    DWORD width, height, bits;
  };
  const Desktop wide32{1600, 1200, 32}, narrow32{1280, 1024, 32}, wide16{1600, 1200, 16};
  struct Case {
    Where where;
    bool administrator;
    Device device;
    Desktop desktop;
    // What TwelveBitGdi holds under Device0 afterwards. A refused write leaves the earlier state:
    // absent when it was missing, FALSE when it differed.
    Stored deviceAfter;
    // One box for a refused device write. When the value is already equal nothing has to be
    // written, so even a user without rights sees none.
    std::size_t boxes;
    std::vector<DWORD> changes;
  };
  const Case cases[] = {
      {User, true, Missing, wide32, text("TRUE"), 0, {8, 32}},
      {User, true, Different, wide32, text("TRUE"), 0, {8, 32}},
      {User, true, Equal, wide32, text("TRUE"), 0, {}},
      {Machine, true, Missing, narrow32, text("TRUE"), 0, {}},
      {Machine, true, Different, wide16, text("TRUE"), 0, {}},
      {Both, true, Different, wide32, text("TRUE"), 0, {8, 32}},
      {User, false, Missing, wide32, absent(), 1, {}},
      {Machine, false, Different, wide32, text("FALSE"), 1, {}},
      {Both, false, Equal, wide32, text("TRUE"), 0, {}},
      {Machine, false, Equal, narrow32, text("TRUE"), 0, {}},
  };
  for (const Case& c : cases) {
    // The two enumerations print as numbers: "where 2" is Both and "device 1" is Different.
    SCOPED_TRACE(::testing::Message() << "where " << c.where << ", administrator " << c.administrator << ", device "
                                      << c.device << ", desktop " << c.desktop.width << "x" << c.desktop.bits);
    freshRegistry();
    // Has to follow freshRegistry, because the desktop's mode is read from the registry file which
    // that call replaces.
    qltest::setDisplayMode(c.desktop.width, c.desktop.height, c.desktop.bits, 75);
    // The per-user configuration (when there is one) is the one applied:
    // the machine's differs in NoTearing and has a value of its own.
    if (c.where != Machine) {
      put(HKEY_CURRENT_USER, userConfig("Test"), "NoTearing", text("TRUE"));
      put(HKEY_CURRENT_USER, userConfig("Test"), "NumGa", typed(REG_DWORD, dword(3)));
      put(HKEY_CURRENT_USER, userConfig("Test"), "Device0:TwelveBitGdi", text("TRUE"));
    }
    if (c.where != User) {
      put(HKEY_LOCAL_MACHINE, machineConfig("Test"), "NoTearing", text(c.where == Both ? "FALSE" : "TRUE"));
      put(HKEY_LOCAL_MACHINE, machineConfig("Test"), "NumGa", typed(REG_DWORD, dword(3)));
      put(HKEY_LOCAL_MACHINE, machineConfig("Test"), "Device0:TwelveBitGdi", text("TRUE"));
      if (c.where == Both) put(HKEY_LOCAL_MACHINE, machineConfig("Test"), "MachineOnly", text("TRUE"));
    }
    if (c.device != Missing) put(HKEY_LOCAL_MACHINE, kDevice, "TwelveBitGdi", text(c.device == Equal ? "TRUE" : "FALSE"));
    qlp::setAdministrator(c.administrator);

    // Success is expected in every row, also where the device write is refused; the refusal shows
    // only in the message box and the unchanged device value.
    EXPECT_EQ(ApplyConfig("Test"), ERROR_SUCCESS);

    EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "NoTearing"), text("TRUE"));
    EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "NumGa"), typed(REG_DWORD, dword(3)));
    EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "MachineOnly"), absent());
    EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "Config"), text("Test"));
    // The Device0: prefix sends a value to the device key, where it is stored as plain
    // TwelveBitGdi. It must reach the user's settings under neither name.
    EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "Device0:TwelveBitGdi"), absent());
    EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "TwelveBitGdi"), absent());
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, kDevice, "TwelveBitGdi"), c.deviceAfter);
    // The settings go to the user's key even when the configuration came from the machine's and an
    // administrator applied it.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kMachineSettings));
    const std::vector<qlp::MessageBoxRecord> boxes = qlp::messageBoxes();
    ASSERT_EQ(boxes.size(), c.boxes);
    for (const qlp::MessageBoxRecord& box : boxes) {
      EXPECT_EQ(box.text, kNotAdministratorText);
      EXPECT_EQ(box.caption, "Display Properties");
      EXPECT_EQ(box.type, MB_OK);
    }
    EXPECT_EQ(depthChanges(), c.changes);
    // Both steps of a refresh carry exactly this flag. Cases without a change pass over an empty
    // list.
    for (const qlp::DisplayChange& change : qlp::displayChanges()) EXPECT_EQ(change.flags, CDS_UPDATEREGISTRY);
  }
  freshRegistry();
  // An unknown name must fail without being recorded as the configuration in force.
  EXPECT_EQ(ApplyConfig("Nowhere"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "Config"), absent());
}

TEST_F(ConfigStoreTest, EveryValueIsAppliedWhateverItsSize) {
  qltest::setDisplayMode(1024, 768, 32, 75);
  // With its NUL the value takes 301 bytes. After is written behind it to show that the copying
  // does not stop at a large value.
  const std::string big(300, 'b');
  put(HKEY_CURRENT_USER, userConfig("Large"), "Before", text("1"));
  put(HKEY_CURRENT_USER, userConfig("Large"), "Big", text(big));
  put(HKEY_CURRENT_USER, userConfig("Large"), "After", text("2"));
  EXPECT_EQ(ApplyConfig("Large"), ERROR_SUCCESS);
  EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "Big"), text(big));
  EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "After"), text("2"));
}

// Equality has to hold in type, size and bytes before a write is skipped. After either answer the
// key holds the wanted value, type included, so REG_BINARY data turns into REG_SZ.
TEST_F(ConfigStoreTest, ADeviceValueIsComparedByTypeSizeAndBytes) {
  struct Case {
    const char* what;
    Stored before;
    Stored written;
    int answer;  // 1: already held, 0: written
  };
  // Carries its NUL already, so the cases store it through typed(), which adds none; text() would
  // append a second one.
  const std::string longer = sz("TRUE, and more than ten bytes");
  // The near misses each defeat a weaker comparison. 256 and 512 share a low byte of 0 and differ
  // only in the next one; "TRUE!" takes 6 bytes with its NUL against 5 for "TRUE" and begins with
  // the same four.
  const Case cases[] = {
      {"the same text", text("TRUE"), text("TRUE"), 1},
      {"another text", text("FALSE"), text("TRUE"), 0},
      {"a number with the same low byte", typed(REG_DWORD, dword(256)), typed(REG_DWORD, dword(512)), 0},
      {"the same number", typed(REG_DWORD, dword(512)), typed(REG_DWORD, dword(512)), 1},
      {"the same bytes of another type", typed(REG_BINARY, sz("TRUE")), text("TRUE"), 0},
      {"the text without its NUL", typed(REG_SZ, "TRUE"), text("TRUE"), 0},
      {"a longer value beginning alike", text("TRUE!"), text("TRUE"), 0},
      {"a long value, the same", typed(REG_SZ, longer), typed(REG_SZ, longer), 1},
      {"missing", absent(), text("TRUE"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshRegistry();
    // A missing value is left out altogether, since storing absent() would create an empty value
    // of type REG_NONE.
    if (c.before.present) put(HKEY_LOCAL_MACHINE, kDevice, "Value", c.before);
    EXPECT_EQ(WriteDevice0Value("Value", c.written.type, c.written.bytes.data(),
                                static_cast<DWORD>(c.written.bytes.size())),
              c.answer);
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, kDevice, "Value"), c.written);
    // Written once, it is held the next time.
    EXPECT_EQ(WriteDevice0Value("Value", c.written.type, c.written.bytes.data(),
                                static_cast<DWORD>(c.written.bytes.size())),
              1);
  }
  // A non-administrator: the message from the tab's string table where the
  // running application's resources have one.
  freshRegistry();
  qlp::setAdministrator(false);
  const qlp::StringResource strings[] = {{2, "string two of the tab"}};
  qlp::registerStringTable(GetModuleHandleA(nullptr), strings);
  // The lookup goes through this handle, so it names the same module the string table was
  // registered for.
  AfxSetResourceHandle(GetModuleHandleA(nullptr));
  // The answer -1 stands for a refused write, beside 1 for held and 0 for written. The size 5
  // counts the NUL of "TRUE".
  EXPECT_EQ(WriteDevice0Value("Value", REG_SZ, "TRUE", 5), -1);
  // Handle and table are put back before the assertions, because a failing ASSERT_EQ leaves the
  // test at once and would carry them into later tests.
  AfxSetResourceHandle(nullptr);
  qlp::registerStringTable(GetModuleHandleA(nullptr), {});
  ASSERT_EQ(qlp::messageBoxes().size(), 1u);
  EXPECT_EQ(qlp::messageBoxes()[0].text, "string two of the tab");
  EXPECT_EQ(get(HKEY_LOCAL_MACHINE, kDevice, "Value"), absent());
}

// In this table the two readers part only over TRUE stored as REG_BINARY: the settings reader
// accepts it, the configuration reader wants text. Both take "T" and refuse "true", so case
// matters.
TEST_F(ConfigStoreTest, TheTwoTruthRules) {
  struct Case {
    const char* what;
    Stored value;
    bool settingsTruth;       // ReadDriverConfigBool
    bool configurationTruth;  // ReadConfigBool
  };
  const Case cases[] = {
      {"T", text("T"), true, true},
      {"true", text("true"), false, false},
      {"TRUE", text("TRUE"), true, true},
      {"TRUE as REG_BINARY", typed(REG_BINARY, sz("TRUE")), true, false},
      {"FALSE", text("FALSE"), false, false},
      {"Fast", text("Fast"), false, false},
      {"missing", absent(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshRegistry();
    if (c.value.present) {
      // The same value goes to both places, so a difference in the answers comes from the reader
      // and not from the data.
      put(HKEY_CURRENT_USER, kUserSettings, "Flag", c.value);
      put(HKEY_CURRENT_USER, userConfig("Test"), "Flag", c.value);
    }
    EXPECT_EQ(ReadDriverConfigBool("Flag", 0), c.settingsTruth);
    EXPECT_EQ(ReadConfigBool("Test", "Flag"), c.configurationTruth);
  }
  // The user's value before the machine's; the machine's alone on asking.
  freshRegistry();
  put(HKEY_CURRENT_USER, kUserSettings, "Flag", text("FALSE"));
  put(HKEY_LOCAL_MACHINE, kMachineSettings, "Flag", text("TRUE"));
  put(HKEY_LOCAL_MACHINE, kMachineSettings, "MachineFlag", text("TRUE"));
  // A last argument of 0 asks for the user's value first and falls back to the machine's, as
  // MachineFlag shows; 1 passes over the user's value even when there is one.
  EXPECT_FALSE(ReadDriverConfigBool("Flag", 0));
  EXPECT_TRUE(ReadDriverConfigBool("Flag", 1));
  EXPECT_TRUE(ReadDriverConfigBool("MachineFlag", 0));
  // A user's value too long for the buffer: the machine's, read with the
  // caller's size again.
  put(HKEY_CURRENT_USER, kUserSettings, "Long", text("a user's value too long"));
  put(HKEY_LOCAL_MACHINE, kMachineSettings, "Long", text("short"));
  // Eight bytes hold "short" with its NUL, which takes 6, but not the user's text, which takes 24.
  char buffer[8];
  DWORD type = REG_NONE;
  DWORD size = sizeof buffer;
  EXPECT_EQ(ReadDriverConfig("Long", &type, buffer, &size, 0), ERROR_SUCCESS);
  EXPECT_EQ(RegistryText(buffer, size), "short");
  // The size goes in as the room available and comes back as the bytes read, so it is set again
  // before each read. For a missing value it comes back as 0.
  size = sizeof buffer;
  EXPECT_EQ(ReadDriverConfig("Missing", &type, buffer, &size, 0), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(size, 0u);
  // What the tools write.
  EXPECT_EQ(WriteDriverConfigBool("Written", true, 0), ERROR_SUCCESS);
  EXPECT_EQ(get(HKEY_CURRENT_USER, kUserSettings, "Written"), text("TRUE"));
  EXPECT_EQ(WriteConfigBool("Test", "Written", false), ERROR_SUCCESS);
  EXPECT_EQ(get(HKEY_CURRENT_USER, userConfig("Test"), "Written"), text("FALSE"));
  // Text is taken up to the bytes read, with or without a NUL.
  const char noNul[4] = {'T', 'R', 'U', 'E'};
  EXPECT_EQ(RegistryText(noNul, sizeof noNul), "TRUE");
  // Five bytes are passed, but the text ends at the NUL in the middle and CD is dropped.
  EXPECT_EQ(RegistryText("AB\0CD", 5), "AB");
}

TEST_F(ConfigStoreTest, ConfigurationsAreListedMachineFirstAndSharedNamesTwice) {
  for (const char* name : {"3D Studio MAX", "Shared"}) put(HKEY_LOCAL_MACHINE, machineConfig(name), "From", text("machine"));
  for (const char* name : {"*Custom", "Shared", "Mine"}) put(HKEY_CURRENT_USER, userConfig(name), "From", text("user"));
  // The stale entry shows that the list is emptied before it is filled.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(EnumConfigs(names), ERROR_SUCCESS);
  // The machine's two names come first, then the user's three. The user's were created as *Custom,
  // Shared, Mine, yet Mine is expected before Shared: each group is sorted, not kept in order of
  // creation.
  EXPECT_EQ(names, (std::vector<std::string>{"3D Studio MAX", "Shared", "*Custom", "Mine", "Shared"}));
  char value[16];
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  // A name held in both places is read from the user's copy, although the list puts the machine's
  // first; a name only the machine has is still found.
  ASSERT_EQ(ReadConfigValue("Shared", "From", &type, value, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegistryText(value, size), "user");
  size = sizeof value;
  ASSERT_EQ(ReadConfigValue("3D Studio MAX", "From", &type, value, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegistryText(value, size), "machine");

  freshRegistry();
  // The list still holds the five names from before, so an empty result also shows that it is
  // cleared when there is nothing to list.
  EXPECT_EQ(EnumConfigs(names), ERROR_SUCCESS);
  EXPECT_TRUE(names.empty());
}

TEST_F(ConfigStoreTest, SavingKeepsWhatCustomLacksAndNeedsAnAdministratorForAllUsers) {
  put(HKEY_CURRENT_USER, userConfig("*Custom"), "NoTearing", text("TRUE"));
  put(HKEY_CURRENT_USER, userConfig("*Custom"), "NumGa", typed(REG_DWORD, dword(2)));
  put(HKEY_CURRENT_USER, userConfig("Mine"), "NoTearing", text("FALSE"));
  put(HKEY_CURRENT_USER, userConfig("Mine"), "OnlyMine", text("TRUE"));
  // Saving merges: *Custom's values replace those of the same name, new ones are added, and
  // OnlyMine stays because *Custom has no such value. The last argument 0 saves for the user, 1
  // for all users.
  EXPECT_EQ(SaveCustomConfigAs("Mine", 0), ERROR_SUCCESS);
  EXPECT_EQ(get(HKEY_CURRENT_USER, userConfig("Mine"), "NoTearing"), text("TRUE"));
  EXPECT_EQ(get(HKEY_CURRENT_USER, userConfig("Mine"), "NumGa"), typed(REG_DWORD, dword(2)));
  EXPECT_EQ(get(HKEY_CURRENT_USER, userConfig("Mine"), "OnlyMine"), text("TRUE"));

  EXPECT_EQ(SaveCustomConfigAs("Everyone", 1), ERROR_SUCCESS);
  EXPECT_EQ(get(HKEY_LOCAL_MACHINE, machineConfig("Everyone"), "NoTearing"), text("TRUE"));
  qlp::setAdministrator(false);
  EXPECT_EQ(SaveCustomConfigAs("Refused", 1), static_cast<LONG>(ERROR_ACCESS_DENIED));
  // A refused save must not leave an empty key behind.
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, machineConfig("Refused")));

  freshRegistry();
  // The fresh registry has no *Custom, so there is nothing to save from.
  EXPECT_EQ(SaveCustomConfigAs("Mine", 0), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

// For a user without rights, a configuration for all users counts as not there: ConfigExists
// denies it and DeleteConfig answers ERROR_FILE_NOT_FOUND, not ERROR_ACCESS_DENIED, while the key
// remains.
TEST_F(ConfigStoreTest, ANonAdministratorNeitherSeesNorDeletesConfigurationsForAllUsers) {
  struct Case {
    bool administrator;
    bool machineExists;
    LONG deleted;
    bool machineAfter;
  };
  for (const Case& c : {Case{true, true, ERROR_SUCCESS, false},
                        Case{false, false, static_cast<LONG>(ERROR_FILE_NOT_FOUND), true}}) {
    SCOPED_TRACE(c.administrator);
    freshRegistry();
    put(HKEY_LOCAL_MACHINE, machineConfig("Preset"), "NoTearing", text("TRUE"));
    put(HKEY_CURRENT_USER, userConfig("Mine"), "NoTearing", text("TRUE"));
    qlp::setAdministrator(c.administrator);
    EXPECT_EQ(IsDisplayAdmin(), c.administrator);
    EXPECT_TRUE(ConfigExists("Mine"));
    EXPECT_EQ(ConfigExists("Preset"), c.machineExists);
    EXPECT_FALSE(ConfigExists("Nowhere"));
    EXPECT_EQ(DeleteConfig("Preset"), c.deleted);
    // Looks at the key directly, so it is found even where ConfigExists has just denied it.
    EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, machineConfig("Preset")), c.machineAfter);
    // The user's own configuration can be deleted with or without administrator rights.
    EXPECT_EQ(DeleteConfig("Mine"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, userConfig("Mine")));
  }
}

// A user's configuration that cannot be deleted (it has a subkey) is not a
// reason to delete the preset of the same name for all users: the machine's
// copy goes only when the user has no key of that name.
TEST_F(ConfigStoreTest, DeletingFallsBackToTheMachinesCopyOnlyWhenTheUserHasNone) {
  enum UserCopy { None, Plain, WithSubkey };
  struct Case {
    const char* what;
    bool administrator;
    UserCopy user;
    LONG deleted;
    bool userAfter;
    bool machineAfter;
  };
  // A plain user copy is the only thing deleted in the second row, although an administrator could
  // delete the machine's as well. With a subkey the answer is ERROR_ACCESS_DENIED whatever the
  // rights, and both copies stay.
  for (const Case& c : {
           Case{"administrator, no user copy", true, None, ERROR_SUCCESS, false, false},
           Case{"administrator, a plain user copy", true, Plain, ERROR_SUCCESS, false, true},
           Case{"administrator, a user copy with a subkey", true, WithSubkey,
                static_cast<LONG>(ERROR_ACCESS_DENIED), true, true},
           Case{"user, a user copy with a subkey", false, WithSubkey, static_cast<LONG>(ERROR_ACCESS_DENIED), true,
                true},
       }) {
    SCOPED_TRACE(c.what);
    freshRegistry();
    put(HKEY_LOCAL_MACHINE, machineConfig("Preset"), "NoTearing", text("TRUE"));
    if (c.user != None) put(HKEY_CURRENT_USER, userConfig("Preset"), "NoTearing", text("FALSE"));
    // Creating Below also keeps its parent from being deleted, which gives the failing case.
    if (c.user == WithSubkey) put(HKEY_CURRENT_USER, userConfig("Preset") + "\\Below", "X", text("1"));
    qlp::setAdministrator(c.administrator);
    EXPECT_EQ(DeleteConfig("Preset"), c.deleted);
    EXPECT_EQ(keyExists(HKEY_CURRENT_USER, userConfig("Preset")), c.userAfter);
    EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, machineConfig("Preset")), c.machineAfter);
  }
}

TEST_F(ConfigStoreTest, TheRefreshGoesBackOnlyWhenItsFirstChangeSucceeded) {
  qltest::setDisplayMode(1600, 1200, 32, 75);
  // Only one failure is arranged, so the second refresh further down runs undisturbed.
  qlp::failDisplayChanges(1);
  RefreshDisplayMode();
  // One record means that no way back was tried: after the failed first change the desktop is
  // still at 32 bits. The assertion also guards the index on the next line.
  ASSERT_EQ(qlp::displayChanges().size(), 1u);
  EXPECT_EQ(qlp::displayChanges()[0].answer, DISP_CHANGE_FAILED);
  // The failed change must not have stored its 8 bits; the registry keeps the 32 set at the start.
  EXPECT_EQ(get(HKEY_LOCAL_MACHINE,
                "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\"
                "qlBrevaneKQ\\Device0",
                "DefaultSettings.BitsPerPel"),
            typed(REG_DWORD, dword(32)));
  // Without this the failed attempt would still stand at the head of the depths compared below.
  qlp::clearDisplayChanges();
  RefreshDisplayMode();
  EXPECT_EQ(depthChanges(), (std::vector<DWORD>{8, 32}));
}

}  // namespace
