// The Administrator and Development Only pages through the sheet.
#include <gtest/gtest.h>

#include "display/board_record.h"
#include "qlp/message_box.h"
#include "tab_fixture.h"

namespace {

using namespace tabtest;
using qlp::ui::Action;

class AdminPageTest : public TabTest {};

// The user's key says TRUE for all three policies and the machine key for one. Only that one may
// show as checked, which proves that an administrator's page ignores the user's values.
TEST_F(AdminPageTest, PoliciesComeFromTheMachineKeyAndApplyWritesAllThree) {
  qlp::setAdministrator(true);
  for (const char* value : {"AllowGammaPage", "AllowOptionsPage", "AllowUserConfigs"}) {
    putText(HKEY_CURRENT_USER, kUserSettings, value, "TRUE");
  }
  putText(HKEY_LOCAL_MACHINE, kMachineSettings, "AllowUserConfigs", "TRUE");
  auto sheet = openSheet();
  const int page = sheet->findPage("Administrator");
  ASSERT_GE(page, 0);
  ASSERT_TRUE(sheet->activate(page));
  HWND window = sheet->pageWindow(page);
  EXPECT_EQ(control(window, 1007).check, BST_UNCHECKED);
  EXPECT_EQ(control(window, 1008).check, BST_UNCHECKED);
  EXPECT_EQ(control(window, 1009).check, BST_CHECKED);

  // One box is cleared, yet Apply has to store all three policies: the two that the test never put
  // in the machine key become an explicit FALSE.
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Check, 1009, {}, 0}));
  EXPECT_TRUE(sheet->applyEnabled());
  ASSERT_TRUE(sheet->apply());
  for (const char* value : {"AllowGammaPage", "AllowOptionsPage", "AllowUserConfigs"}) {
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, kMachineSettings, value), sz("FALSE")) << value;
  }
  sheet.reset();

  // A user whose own key has no policy now gets About alone.
  qlp::setAdministrator(false);
  {
    // The inner block closes the key before the next sheet opens.
    qlp::SystemAccess system;
    regtest::Key key;
    ASSERT_EQ(regtest::openKey(HKEY_CURRENT_USER, kUserSettings, key, KEY_ALL_ACCESS), ERROR_SUCCESS);
    for (const char* value : {"AllowGammaPage", "AllowOptionsPage", "AllowUserConfigs"}) RegDeleteValueA(key, value);
  }
  // With the machine policies FALSE and the user's own deleted, nothing grants another page.
  EXPECT_EQ(titles(*openSheet()), std::vector<std::string>{"About"});
}

TEST_F(AdminPageTest, ReloadSendsOneEscapeAndShowsNothing) {
  putText(HKEY_CURRENT_USER, kUserSettings, "ShowDevPages", "TRUE");
  auto sheet = openSheet();
  const int page = sheet->findPage("Development Only");
  ASSERT_GE(page, 0);
  ASSERT_TRUE(sheet->activate(page));
  // Drops the escapes sent while the sheet opened, so the count below belongs to the click alone.
  kernel.clearRecords();
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, 1008, {}, 0}));
  ASSERT_EQ(kernel.records().size(), 1u);
  EXPECT_EQ(kernel.records()[0].code, static_cast<int>(QLESC_RELOAD_OPENGL));
  EXPECT_TRUE(qlp::messageBoxes().empty());
  EXPECT_TRUE(qlp::ui::dialogRecords().empty());
}

}  // namespace
