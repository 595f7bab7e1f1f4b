// The administrator model of the registry: who may write the machine's keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "qlp/system.h"
#include "registry_support.h"

using namespace regtest;

namespace {

// Checks which registry calls succeed for an administrator, for an ordinary user and for code
// acting as the system. arrange() restores the keys with administrator rights, then a test
// switches the rights and compares the result codes. The rights setting is shared by the whole
// process, so the order of arrange(), the switch and the call matters. Further tests check that an
// open handle keeps its rights and how QL_ADMIN and setAdministrator() combine.
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// Puts the keys the cases work on in place, as an administrator.
void arrange() {
  // Rights come first: the creations below would be refused if an earlier case had left the user
  // without them.
  qlp::setAdministrator(true);
  for (auto [root, path] : {std::pair{HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights\\Leaf"},
                            std::pair{HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Rights\\Leaf"},
                            std::pair{HKEY_CURRENT_CONFIG, "Rights\\Leaf"}, std::pair{HKEY_CURRENT_USER, "Rights\\Leaf"}}) {
    Key key;
    // Recreates a Leaf that a delete case removed. A failed ASSERT leaves only arrange(), not the
    // test that called it.
    ASSERT_EQ(createKey(root, path, key), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Value", 1), ERROR_SUCCESS);
  }
  // The case that creates New must find it absent each time. The result is ignored because the key
  // is usually not there.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights\\New");
}

LONG openWith(HKEY root, const char* path, REGSAM access) {
  // The handle closes on return, so a case leaves nothing open and only the result code comes out.
  Key key;
  return openKey(root, path, key, access);
}

LONG createWith(HKEY root, const char* path, REGSAM access) {
  Key key;
  return createKey(root, path, key, access);
}

TEST(RegistryRights, OnlyAdministratorsAndTheSystemWriteTheMachinesKeys) {
  struct Case {
    const char* what;
    std::function<LONG()> call;
    // Expected result for an administrator, and also for a user while SystemAccess is in scope.
    LONG administrator;
    LONG user;
  };
  const LONG denied = ERROR_ACCESS_DENIED;
  const Case cases[] = {
      {"open for reading", [] { return openWith(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", KEY_READ); }, 0, 0},
      {"open to set values", [] { return openWith(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", KEY_SET_VALUE); }, 0,
       denied},
      {"open for everything", [] { return openWith(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", KEY_ALL_ACCESS); }, 0,
       denied},
      {"open for generic writing", [] { return openWith(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", kGenericWrite); }, 0,
       denied},
      {"open a view of the machine to write",
       [] { return openWith(HKEY_CLASSES_ROOT, "Rights", KEY_CREATE_SUB_KEY); }, 0, denied},
      {"open the profile view to write", [] { return openWith(HKEY_CURRENT_CONFIG, "Rights", KEY_WRITE); }, 0,
       denied},
      {"open the user's key to write", [] { return openWith(HKEY_CURRENT_USER, "Rights", KEY_ALL_ACCESS); }, 0, 0},
      {"the most allowed is reading",
       [] {
         // Returns the first failure. For a user the denial may therefore come from the open or
         // from the write, and both satisfy the case.
         Key key;
         const LONG opened = openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", key, kMaximumAllowed);
         return opened != ERROR_SUCCESS ? opened : setDword(key, "New", 2);
       },
       0, denied},
      {"create an existing key to read", [] { return createWith(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", KEY_READ); },
       0, 0},
      {"create an existing key to write",
       [] { return createWith(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", KEY_WRITE); }, 0, denied},
      {"create a new key", [] { return createWith(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights\\New", KEY_READ); }, 0,
       denied},
      {"set a value on the root", [] { return setDword(HKEY_LOCAL_MACHINE, "RootValue", 3); }, 0, denied},
      {"delete a key", [] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights\\Leaf"); }, 0, denied},
      {"delete a key of a view", [] { return RegDeleteKeyA(HKEY_CURRENT_CONFIG, "Rights\\Leaf"); }, 0, denied},
      {"delete the user's key", [] { return RegDeleteKeyA(HKEY_CURRENT_USER, "Rights\\Leaf"); }, 0, 0},
  };
  // Each call runs three times: as administrator, as user, and as user with system access. The
  // keys are rebuilt before each run, since the delete and create cases change them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arrange();
    EXPECT_EQ(c.call(), c.administrator);
    arrange();
    // Must follow arrange(), which turns administrator rights on.
    qlp::setAdministrator(false);
    EXPECT_EQ(c.call(), c.user);
    // What the kernel stand-ins and the window system write is the system's.
    arrange();
    qlp::setAdministrator(false);
    {
      // Lives only in this inner block, so the check after it sees whether the destructor ended
      // the system access.
      qlp::SystemAccess system;
      EXPECT_EQ(c.call(), c.administrator);
    }
    EXPECT_FALSE(qlp::actingAsSystem());
  }
}

TEST(RegistryRights, AHandleKeepsTheRightsItWasOpenedWith) {
  arrange();
  Key key;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", key, KEY_ALL_ACCESS), ERROR_SUCCESS);
  // The handle above is already open with full access. Taking the rights away now must not affect
  // it.
  qlp::setAdministrator(false);
  EXPECT_EQ(setDword(key, "Later", 4), ERROR_SUCCESS);
  Key read;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Rights", read, KEY_READ), ERROR_SUCCESS);
  // Reading is open to the user, so the open succeeds and the refusal comes at the write.
  EXPECT_EQ(setDword(read, "Refused", 5), static_cast<LONG>(ERROR_ACCESS_DENIED));
  // "Later" was stored through the first handle, so the denial concerns rights and not a missing
  // value.
  EXPECT_EQ(RegDeleteValueA(read, "Later"), static_cast<LONG>(ERROR_ACCESS_DENIED));
}

TEST(RegistryRights, TheEnvironmentNamesTheUsersRights) {
  struct Case {
    const char* value;  // null: unset
    bool administrator;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"1", true}, Case{"0", false}, Case{"", true}}) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    if (c.value != nullptr) {
      ::setenv("QL_ADMIN", c.value, 1);
    } else {
      ::unsetenv("QL_ADMIN");
    }
    // Drops the explicit setting, so QL_ADMIN decides: unset or "1" gives an administrator, "0"
    // does not.
    qlp::setAdministrator(std::nullopt);
    EXPECT_EQ(qlp::isAdministrator(), c.administrator);
    // An explicit setting wins over the environment. The opposite value is used so that the two
    // cannot agree by chance.
    qlp::setAdministrator(!c.administrator);
    EXPECT_EQ(qlp::isAdministrator(), !c.administrator);
  }
  ::unsetenv("QL_ADMIN");
}

}  // namespace
