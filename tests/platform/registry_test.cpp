// The Reg* calls: values, names, enumeration, keys, handles and roots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/private_machine.h"
#include "qlp/registry.h"
#include "registry_support.h"

using namespace regtest;
using namespace std::string_literals;

namespace {

// Exercises the Reg* calls against the registry kept in a file, mostly through the helpers of
// regtest. A typical test creates a key, changes it, and then reads it back through a second
// handle, another root or a fresh load of the file. Several expectations need a registry that
// starts empty, such as the exact lists of subkeys and the zero counts for the current user. The
// commit hook, the selected user and QL_USER outlive a call, so the tests that change them also
// put them back.
constexpr const char* kDevice = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";

// Makes the next call read the file again, as another process would.
void rereadFromFile() {
  // The copy holds just what has reached the file, so a value found after the switch was really
  // written out.
  std::string copy = qltest::currentMachine().directory() + "/copy.qlr";
  std::filesystem::copy_file(qlp::registryFile(), copy, std::filesystem::copy_options::overwrite_existing);
  qlp::setRegistryFile(copy);
}

TEST(RegistryValues, KeepTheirTypeAndBytes) {
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  };
  std::string everyByte;
  // An int counter, since an 8-bit one could never reach 256 and end the loop. The string holds
  // NULs and bytes above 127.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  // The s suffix keeps embedded NULs: "one\0two\0\0"s is 9 bytes, where a plain literal would stop
  // after "one". Types are not checked against their data, so a two-byte REG_DWORD and the type
  // 0x42 must come back unchanged.
  const Case cases[] = {
      {"Text", REG_SZ, "32\0"s},
      {"TextWithoutNul", REG_SZ, "abc"},
      {"Expand", REG_EXPAND_SZ, "%SystemRoot%\\temp\0"s},
      {"Multi", REG_MULTI_SZ, "one\0two\0\0"s},
      {"Binary", REG_BINARY, everyByte},
      {"Number", REG_DWORD, "\x00\x04\x00\x00"s},
      {"ShortNumber", REG_DWORD, "\x01\x02"s},
      {"Nothing", REG_NONE, ""},
      {"OtherType", 0x42, "\xff\x00"s},
      {"TextOfEveryByte", REG_SZ, everyByte},
  };
  {
    Key key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
    for (const Case& c : cases) ASSERT_EQ(setBytes(key, c.name, c.type, c.bytes), ERROR_SUCCESS) << c.name;
  }
  // The first pass reads what the running registry holds, the second what it loads from the file.
  for (bool reread : {false, true}) {
    if (reread) rereadFromFile();
    Key key;
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
    for (const Case& c : cases) {
      Read read = readValue(key, c.name);
      EXPECT_EQ(read.result, ERROR_SUCCESS) << c.name;
      EXPECT_EQ(read.type, c.type) << c.name;
      EXPECT_EQ(read.bytes, c.bytes) << c.name << (reread ? " (read again from the file)" : "");
    }
  }
}

// A value set to what it already holds (its name in any case) leaves the
// file as it is: nothing is written. Any other set writes it.
TEST(RegistryValues, SettingAValueItAlreadyHoldsWritesNothing) {
  struct Step {
    const char* name;
    DWORD type;
    std::string bytes;
    // Whether this step must reach the file, seen as one call of the commit hook.
    bool writes;
  };
  // The steps build on each other, so their order matters. The same four bytes under another type
  // count as a change, and so does cutting them to three. An empty value is written the first time
  // because its name did not exist yet.
  const Step steps[] = {{"Mode", REG_DWORD, "\x01\x00\x00\x00"s, true},
                        {"Mode", REG_DWORD, "\x01\x00\x00\x00"s, false},
                        {"MODE", REG_DWORD, "\x01\x00\x00\x00"s, false},
                        {"Mode", REG_BINARY, "\x01\x00\x00\x00"s, true},
                        {"Mode", REG_BINARY, "\x02\x00\x00\x00"s, true},
                        {"Mode", REG_BINARY, "\x02\x00\x00"s, true},
                        {"Other", REG_BINARY, "\x02\x00\x00"s, true},
                        {"Empty", REG_NONE, "", true},
                        {"Empty", REG_NONE, "", false}};
  Key key;
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
  int commits = 0;
  // Installed after the key is created, so that write is not counted.
  qlp::setRegistryCommitHook([&] { ++commits; });
  for (const Step& step : steps) {
    const int before = commits;
    EXPECT_EQ(setBytes(key, step.name, step.type, step.bytes), ERROR_SUCCESS) << step.name;
    // Compares the difference, so a step that commits twice fails just as one that does not
    // commit.
    EXPECT_EQ(commits - before, step.writes ? 1 : 0) << step.name << " " << step.type << " " << step.bytes.size();
  }
  // The hook holds a reference to commits and must be gone before that local is.
  qlp::setRegistryCommitHook(nullptr);
  rereadFromFile();
  Key again;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, kDevice, again), ERROR_SUCCESS);
  // The last set of "Mode" was REG_BINARY with three bytes. The steps that wrote nothing must not
  // have lost it.
  const Read mode = readValue(again, "Mode");
  EXPECT_EQ(mode.type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(mode.bytes, "\x02\x00\x00"s);
  // A value without data is still a value: after the reload it is found, not missing.
  EXPECT_EQ(readValue(again, "Empty").result, ERROR_SUCCESS);
}

TEST(RegistryValues, QueryGivesSizesAndRefusesShortBuffers) {
  Key key;
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
  ASSERT_EQ(setString(key, "PoolSize", "128"), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  // Without a data buffer the call only reports type and size: "128" and its NUL make 4 bytes.
  EXPECT_EQ(RegQueryValueExA(key, "PoolSize", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);

  char buffer[8] = "xxxxxxx";
  // One byte short. The call fails, but size is raised to the 4 bytes needed so a caller can try
  // again.
  size = 3;
  EXPECT_EQ(RegQueryValueExA(key, "PoolSize", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);

  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "PoolSize", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "128");
  // Room for 8 goes in and the 4 bytes used come out.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "PoolSize", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);

  // With neither buffer nor size the call only asks whether the value exists.
  EXPECT_EQ(RegQueryValueExA(key, "PoolSize", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A buffer of unknown length is refused, since the call could not tell how much fits.
  EXPECT_EQ(RegQueryValueExA(key, "PoolSize", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
            ERROR_INVALID_PARAMETER);
  // The reserved argument must be null, even when it points to a zero.
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "PoolSize", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  // Null data is refused when the length says there are 4 bytes to read.
  EXPECT_EQ(RegSetValueExA(key, "Null", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST(RegistryValues, NullAndEmptyNamesAreTheDefaultValue) {
  Key key;
  ASSERT_EQ(createKey(HKEY_CLASSES_ROOT, "CLSID\\{37935F80-FC88-11D0-A381-0060B000B2C4}", key), ERROR_SUCCESS);
  // Written under the null name and read under the empty one, then the other way round, so both
  // must reach the same value.
  ASSERT_EQ(setString(key, nullptr, "Display tab"), ERROR_SUCCESS);
  EXPECT_EQ(readString(key, ""), "Display tab");
  ASSERT_EQ(setString(key, "", "Renamed"), ERROR_SUCCESS);
  EXPECT_EQ(readString(key, nullptr), "Renamed");
  // Two sets left one value, which is listed with an empty name.
  EXPECT_EQ(valueNames(key), std::vector<std::string>{""});
  EXPECT_EQ(RegDeleteValueA(key, nullptr), ERROR_SUCCESS);
  // The value was deleted under its null name, so the empty name finds nothing either.
  EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryNames, CompareWithoutCaseAndKeepTheirSpelling) {
  {
    Key key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "Software\\Quorlane\\QlBrevaneKQ", key), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "PoolSize", "64"), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "POOLSIZE", "96"), ERROR_SUCCESS);  // the same value
  }
  Key key;
  DWORD disposition = 0;
  // The same path in other letters must open the first key, not make a second one beside it.
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\quorlane\\qlbrevanekq", key, KEY_ALL_ACCESS, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(readString(key, "poolsize"), "96");
  // The first spelling stays, although the later set with "POOLSIZE" replaced the data.
  EXPECT_EQ(valueNames(key), std::vector<std::string>{"PoolSize"});

  Key software;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "software", software), ERROR_SUCCESS);
  // The subkey also keeps the spelling it was created with. The exact list shows that no twin was
  // made.
  EXPECT_EQ(subkeyNames(software), std::vector<std::string>{"Quorlane"});
  EXPECT_EQ(RegDeleteValueA(key, "POOLSIZE"), ERROR_SUCCESS);
  EXPECT_TRUE(valueNames(key).empty());
}

TEST(RegistryNames, BadPathsAreRefused) {
  // A single key name may have 255 characters; 256 are too many.
  const std::string longest(255, 'k');
  const std::string tooLong(256, 'k');
  struct Case {
    std::string path;
    LONG expected;
  };
  const Case cases[] = {
      {"\\SOFTWARE", static_cast<LONG>(ERROR_INVALID_PARAMETER)},
      {"SOFTWARE\\\\Classes", static_cast<LONG>(ERROR_INVALID_PARAMETER)},
      {"SOFTWARE\\", static_cast<LONG>(ERROR_INVALID_PARAMETER)},
      {"SOFTWARE\\" + tooLong, static_cast<LONG>(ERROR_INVALID_PARAMETER)},
      {"SOFTWARE\\" + longest, ERROR_SUCCESS},
  };
  // Creating and opening must judge a path alike. The longest allowed name can be opened because
  // the line before created it.
  for (const Case& c : cases) {
    Key created;
    EXPECT_EQ(createKey(HKEY_LOCAL_MACHINE, c.path.c_str(), created), c.expected) << c.path;
    Key opened;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, c.path.c_str(), opened), c.expected) << c.path;
    // Deletion is tried only with the refused paths, and it must give the same code as the other
    // two calls.
    if (c.expected != ERROR_SUCCESS) {
      EXPECT_EQ(created.get(), nullptr);
      EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, c.path.c_str()), c.expected) << c.path;
    }
  }
}

TEST(RegistryEnumeration, SubkeysSortedValuesInFirstSetOrder) {
  Key key;
  ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\Configs", key), ERROR_SUCCESS);
  // Created out of order and in mixed case, so neither creation order nor a plain byte comparison
  // gives the expected list. Compared in lower case, '_' (0x5F) would come before 'a' (0x61)
  // instead of last.
  for (const char* name : {"beta", "Alpha", "_Last", "*Custom", "Gamma"}) {
    Key sub;
    ASSERT_EQ(createKey(key, name, sub), ERROR_SUCCESS);
  }
  // Upper-case order: '*' < letters < '_'.
  EXPECT_EQ(subkeyNames(key), (std::vector<std::string>{"*Custom", "Alpha", "beta", "Gamma", "_Last"}));

  ASSERT_EQ(setDword(key, "Zeta", 1), ERROR_SUCCESS);
  ASSERT_EQ(setDword(key, "alpha", 2), ERROR_SUCCESS);
  ASSERT_EQ(setDword(key, "Mid", 3), ERROR_SUCCESS);
  ASSERT_EQ(setDword(key, "ZETA", 4), ERROR_SUCCESS);  // keeps its place
  // Values are not sorted. Setting "ZETA" changed the data of "Zeta" but neither its place nor its
  // spelling.
  EXPECT_EQ(valueNames(key), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
}

TEST(RegistryEnumeration, NameAndDataBuffersFollowTheSizeProtocol) {
  Key key;
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Enum", key), ERROR_SUCCESS);
  Key sub;
  ASSERT_EQ(createKey(key, "Child", sub), ERROR_SUCCESS);
  ASSERT_EQ(setString(key, "Name", "data"), ERROR_SUCCESS);

  char name[16];
  DWORD size = 5;  // "Child" without room for the NUL
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // Five letters and the NUL.
  size = 6;
  // Filled beforehand, so the empty class name checked below must have been written by the call.
  char keyClass[4] = "xx";
  DWORD classSize = sizeof keyClass;
  FILETIME written{1, 1};
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, keyClass, &classSize, &written), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Child");
  // The size counts the NUL on the way in but not on the way out: 6 becomes 5.
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(keyClass, "");
  EXPECT_EQ(classSize, 0u);
  size = sizeof name;
  // The key has one subkey, so index 1 is the first past the end.
  EXPECT_EQ(RegEnumKeyExA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);

  size = 4;  // "Name" without room for the NUL
  EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = 5;
  DWORD type = 0;
  BYTE data[8];
  // The name fits this time but the data does not: "data" with its NUL needs 5 bytes, and that
  // number comes back in dataSize.
  DWORD dataSize = 2;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 5u);
  // Both sizes are set again, because each call writes its results into them.
  dataSize = sizeof data;
  size = 5;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, &type, data, &dataSize), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Name");
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, REG_SZ);
  // The data size counts the stored NUL, unlike the name size, which came back as 4 for "Name".
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), dataSize), "data\0"s);
  size = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST(RegistryEnumeration, QueryInfoGivesCountsAndLongestLengths) {
  Key key;
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Info", key), ERROR_SUCCESS);
  for (const char* name : {"A", "Longest"}) {
    Key sub;
    ASSERT_EQ(createKey(key, name, sub), ERROR_SUCCESS);
  }
  ASSERT_EQ(setString(key, "Short", "a long text value"), ERROR_SUCCESS);
  ASSERT_EQ(setDword(key, "The longest name", 7), ERROR_SUCCESS);

  // maxClass starts at 9 so that the zero expected below must come from the call.
  DWORD subKeys = 0, maxSubKey = 0, maxClass = 9, values = 0, maxValueName = 0, maxValue = 0, security = 9;
  char keyClass[4] = "xx";
  DWORD classSize = sizeof keyClass;
  FILETIME written{1, 1};
  EXPECT_EQ(RegQueryInfoKeyA(key, keyClass, &classSize, nullptr, &subKeys, &maxSubKey, &maxClass, &values,
                             &maxValueName, &maxValue, &security, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 2u);
  // "Longest" has 7 characters; the NUL is not counted.
  EXPECT_EQ(maxSubKey, 7u);
  EXPECT_EQ(values, 2u);
  // "The longest name" has 16 characters, again without a NUL.
  EXPECT_EQ(maxValueName, 16u);
  // The longest data in bytes: 17 characters of text and the stored NUL. The number value takes
  // only 4.
  EXPECT_EQ(maxValue, 18u);
  EXPECT_EQ(maxClass, 0u);
  EXPECT_EQ(classSize, 0u);
  // Every output is optional, so a call that asks for nothing still succeeds.
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // A predefined key that holds nothing yet is empty, not missing.
  EXPECT_EQ(RegQueryInfoKeyA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // Holds only while nothing in this test has written below the current user.
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 0u);
}

TEST(RegistryKeys, CreateMakesMissingParentsAndTellsWhatItDid) {
  DWORD disposition = 0;
  {
    Key key;
    // Only the last key of the path is asked for; the keys above it are made on the way.
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key, KEY_WRITE, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  }
  Key key;
  // The handle from the block above is closed by now. The key outlives it, so this call opens
  // instead of creating.
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key, KEY_WRITE, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  Key parent;
  // Never created by name, so it must come from the path of kDevice.
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", parent), ERROR_SUCCESS);
  Key missing;
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Missing", missing), ERROR_FILE_NOT_FOUND);
  // A failed open leaves null, so the Key has nothing to close.
  EXPECT_EQ(missing.get(), nullptr);
}

TEST(RegistryKeys, DeleteRefusesKeysWithSubkeys) {
  Key configs;
  ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Software\\Quorlane\\Configs", configs), ERROR_SUCCESS);
  Key mine;
  // Makes "Mine" as the parent of "Inner", which gives the first delete below a key with a subkey.
  ASSERT_EQ(createKey(configs, "Mine\\Inner", mine), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKeyA(configs, "Mine"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(configs, "Absent"), ERROR_FILE_NOT_FOUND);
  // Deletes just the last key of the path, in any case. "Mine" stays and, now empty, can be
  // deleted next.
  EXPECT_EQ(RegDeleteKeyA(configs, "mine\\INNER"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(configs, "Mine"), ERROR_SUCCESS);
  EXPECT_TRUE(subkeyNames(configs).empty());

  // The handle of a deleted key stays a handle, but of nothing.
  EXPECT_EQ(setDword(mine, "Value", 1), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(readValue(mine, "Value").result, static_cast<LONG>(ERROR_KEY_DELETED));
  Key again;
  EXPECT_EQ(createKey(configs, "Mine\\Inner", again), ERROR_SUCCESS);
  // A new key at the same path does not revive the old handle, which stays tied to the deleted
  // key.
  EXPECT_EQ(setDword(mine, "Value", 1), static_cast<LONG>(ERROR_KEY_DELETED));
  // Closing still works after the deletion. The handle is then cleared so the destructor does not
  // close it a second time.
  EXPECT_EQ(RegCloseKey(*mine.out()), ERROR_SUCCESS);
  *mine.out() = nullptr;

  // The key of a handle itself (empty path), but never a predefined key.
  EXPECT_EQ(RegDeleteKeyA(again, ""), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
  // A null path is an error, unlike the empty path, which names the key of the handle.
  EXPECT_EQ(RegDeleteKeyA(configs, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RegistryHandles, BadClosedAndPredefinedHandles) {
  Key key;
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Handles", key), ERROR_SUCCESS);
  // Kept as a plain number so it can be tried again after the close.
  HKEY handle = key.get();
  ASSERT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
  *key.out() = nullptr;

  // A handle already closed, null, and two numbers that no open call returned.
  const HKEY bad[] = {handle, nullptr, reinterpret_cast<HKEY>(0x12345678), reinterpret_cast<HKEY>(0x80000004u)};
  for (HKEY h : bad) {
    EXPECT_EQ(setDword(h, "Value", 1), static_cast<LONG>(ERROR_INVALID_HANDLE)) << h;
    EXPECT_EQ(readValue(h, "Value").result, static_cast<LONG>(ERROR_INVALID_HANDLE)) << h;
    EXPECT_EQ(RegCloseKey(h), static_cast<LONG>(ERROR_INVALID_HANDLE)) << h;
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG}) {
    // Closing a predefined key succeeds but changes nothing, as the write after it shows.
    EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
    EXPECT_EQ(setDword(root, "StillOpen", 1), ERROR_SUCCESS);
  }
  // Starts as something other than null, so the check below sees that the failed open cleared it.
  HKEY out = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RegistryHandles, AccessIsWhatTheHandleWasOpenedFor) {
  {
    Key key;
    // Set up with full access, so in the cases below only the handle's own rights can cause a
    // refusal.
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, kDevice, key), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "PoolSize", "32"), ERROR_SUCCESS);
  }
  struct Case {
    REGSAM access;
    bool canRead, canWrite, canEnumerate, canCreate;
  };
  const Case cases[] = {
      {KEY_READ, true, false, true, false},
      {KEY_WRITE, false, true, false, true},
      {KEY_QUERY_VALUE, true, false, false, false},
      {KEY_SET_VALUE, false, true, false, false},
      {KEY_ALL_ACCESS, true, true, true, true},
      {0x80000000u /* generic read */, true, false, true, false},
  };
  // Turns a right from the table into the result its call must give.
  auto expected = [](bool allowed) { return allowed ? ERROR_SUCCESS : static_cast<LONG>(ERROR_ACCESS_DENIED); };
  int round = 0;
  for (const Case& c : cases) {
    Key key;
    // Opening succeeds with every access in the table. A missing right shows only when the handle
    // is used.
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, kDevice, key, c.access), ERROR_SUCCESS);
    // A new name each round, so the call really has to create a key and does not open one from an
    // earlier round.
    std::string subkey = "Sub" + std::to_string(++round);
    EXPECT_EQ(readValue(key, "PoolSize").result, expected(c.canRead)) << std::hex << c.access;
    // The value already holds "32", yet a handle without the right to set values is still refused.
    EXPECT_EQ(setString(key, "PoolSize", "32"), expected(c.canWrite)) << std::hex << c.access;
    char name[16];
    DWORD size = sizeof name;
    LONG enumerated = RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    // Looks only for the denial. A handle that may enumerate can also get ERROR_NO_MORE_ITEMS, as
    // in the first round, before any subkey exists.
    EXPECT_EQ(enumerated == ERROR_ACCESS_DENIED, !c.canEnumerate) << std::hex << c.access;
    Key sub;
    EXPECT_EQ(createKey(key, subkey.c_str(), sub), expected(c.canCreate)) << std::hex << c.access;
  }
}

// Puts the current user and QL_USER back as they were.
class UserGuard {
 public:
  UserGuard() {
    // Copied at once, because the later setenv calls may replace the text behind the pointer.
    if (const char* user = std::getenv("QL_USER")) saved_ = user;
  }
  ~UserGuard() {
    qlp::setCurrentUser("");
    if (saved_) {
      ::setenv("QL_USER", saved_->c_str(), 1);
    } else {
      ::unsetenv("QL_USER");
    }
  }

 private:
  // Empty when QL_USER was not set, so the destructor unsets it rather than giving it an empty
  // value.
  std::optional<std::string> saved_;
};

TEST(RegistryRoots, CurrentUserFollowsTheSelectedUser) {
  // Made before the first change. Its destructor also runs when an ASSERT leaves the test early.
  UserGuard guard;
  const char* kConfig = "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
  qlp::setCurrentUser("alice");
  EXPECT_EQ(qlp::currentUser(), "alice");
  {
    Key key;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, kConfig, key), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "GammaAffectGdi", "TRUE"), ERROR_SUCCESS);
  }
  qlp::setCurrentUser("bob");
  Key bobs;
  // The key was made while alice was selected, so it must not show up for bob.
  EXPECT_EQ(openKey(HKEY_CURRENT_USER, kConfig, bobs), ERROR_FILE_NOT_FOUND);
  Key alices;
  // Each user's keys lie under HKEY_USERS by user name, in any case, and can be reached whoever is
  // selected.
  ASSERT_EQ(openKey(HKEY_USERS, ("ALICE\\"s + kConfig).c_str(), alices), ERROR_SUCCESS);
  EXPECT_EQ(readString(alices, "GammaAffectGdi"), "TRUE");

  ::setenv("QL_USER", "carol", 1);
  // With no user selected, QL_USER names the user.
  qlp::setCurrentUser("");
  EXPECT_EQ(qlp::currentUser(), "carol");
  ::unsetenv("QL_USER");
  // Nobody is selected again in between: the environment is looked up anew, and without it the
  // name is "User".
  EXPECT_EQ(qlp::currentUser(), "User");
  ASSERT_EQ(setDword(HKEY_CURRENT_USER, "Here", 1), ERROR_SUCCESS);
  Key user;
  // Writing through HKEY_CURRENT_USER created the key of the fallback user.
  ASSERT_EQ(openKey(HKEY_USERS, "User", user), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(user), std::vector<std::string>{"Here"});
}

TEST(RegistryRoots, ClassesRootIsTheMachinesSoftwareClasses) {
  {
    Key key;
    // Written through one root and looked up through the other, so both must lead to the same key.
    ASSERT_EQ(createKey(HKEY_CLASSES_ROOT, "CLSID", key), ERROR_SUCCESS);
  }
  Key key;
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID", key), ERROR_SUCCESS);
}

TEST(RegistryRoots, CurrentConfigIsTheCurrentHardwareProfile) {
  {
    Key key;
    ASSERT_EQ(createKey(HKEY_CURRENT_CONFIG, "System\\CurrentControlSet\\Services\\qlWendrel", key), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Start", 4), ERROR_SUCCESS);
  }
  Key key;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE,
                    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\"
                    "qlWendrel",
                    key),
            ERROR_SUCCESS);
  // The length is given because the bytes contain NULs. The number 4 is stored with its lowest
  // byte first.
  EXPECT_EQ(readValue(key, "Start").bytes, std::string("\x04\0\0\0", 4));
  // An empty subkey name opens the key itself; the older enumeration call
  // lists subkeys as the newer one does.
  Key profile;
  // Exists only as a parent on the path of the service key created above.
  ASSERT_EQ(openKey(HKEY_CURRENT_CONFIG, "System\\CurrentControlSet", profile, KEY_ALL_ACCESS), ERROR_SUCCESS);
  Key same;
  ASSERT_EQ(openKey(profile, "", same, KEY_ALL_ACCESS), ERROR_SUCCESS);
  char name[128];
  // This call takes the buffer size by value, so no length comes back.
  ASSERT_EQ(RegEnumKeyA(same, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Services");
  // "Services" needs 9 characters with its NUL.
  EXPECT_EQ(RegEnumKeyA(same, 0, name, 3), static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(RegEnumKeyA(same, 1, name, sizeof name), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
}

}  // namespace
