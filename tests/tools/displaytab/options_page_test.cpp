// The Options page through the sheet: the list, the boxes, "*Custom",
// Apply and its escapes, the 1600-pixel messages, Save As and Delete.
#include <gtest/gtest.h>

#include <map>

#include "escape/ogl_cmd.h"
#include "options.h"
#include "options_dialogs.h"
#include "options_page.h"
#include "qlp/message_box.h"
#include "tab_fixture.h"

namespace {

using namespace tabtest;
using qlp::ui::Action;

// Control numbers hold within one dialog only. 1007, written as a plain number below, is the
// NoTearing box on this page and the box for saving for all users in the Save As dialog.
constexpr int kList = 1003, kSaveAs = 1005, kDelete = 1006;
constexpr int kFastSwaps = 1013, kStereo = 3011, kSharedBackBuffer = 3017, kLighting = 3016;
constexpr int kNoopTexture = 3012, kMruTexture = 3013, kAccumulation = 3015;

using Values = std::map<std::string, std::string>;

// Stores a configuration as a key of its own under configs, one text value per option. The name
// may contain a backslash to reach a key further down, and an empty map writes nothing, so no key
// comes into being.
void putConfig(HKEY root, const char* configs, const std::string& name, const Values& values) {
  for (const auto& [value, text] : values) putText(root, std::string(configs) + "\\" + name, value.c_str(), text);
}

class OptionsPageTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    qlp::setAdministrator(true);
    // The base configuration names every option of the table. The lighting space is overwritten
    // afterwards because it takes a word such as DEFAULT or OC instead of TRUE or FALSE. The other
    // presets hold only a few values and leave the rest out.
    Values compatibility;
    for (const qltools::OptionRow& row : qltools::kOptionRows) compatibility[row.value] = "FALSE";
    compatibility["QLOGL_LIGHTING_SPACE"] = "DEFAULT";
    compatibility["ColorRecovery"] = "FALSE";
    putConfig(HKEY_LOCAL_MACHINE, kMachineConfigs, "*Compatibility Mode", compatibility);
    putConfig(HKEY_LOCAL_MACHINE, kMachineConfigs, "3D Studio MAX",
              {{"NoTearing", "TRUE"}, {"StereoSyncEnabled", "TRUE"}, {"QLOGL_LIGHTING_SPACE", "OC"}});
    putConfig(HKEY_LOCAL_MACHINE, kMachineConfigs, "3D Studio MAX 1600", {{"FastBufferSwaps", "TRUE"}});
  }
  // Kept apart from SetUp so that a test can fill the registry before the page reads it. Called
  // again, it creates the new sheet before the assignment destroys the old one. A failed ASSERT
  // here returns from open() only, not from the test that called it.
  void open() {
    sheet = openSheet();
    page = sheet->findPage("Options");
    ASSERT_GE(page, 0);
    ASSERT_TRUE(sheet->activate(page));
  }
  HWND window() const { return sheet->pageWindow(page); }
  // A negative selection means that no entry is selected and gives an empty string, so the list is
  // never indexed with it.
  std::string selected() const {
    const auto list = control(window(), kList);
    return list.selection < 0 ? std::string() : list.entries[static_cast<std::size_t>(list.selection)];
  }
  bool checked(int id) const { return control(window(), id).check == BST_CHECKED; }
  // The dialogs shown since the mark, as "resource:result".
  std::vector<std::string> dialogs() const {
    std::vector<std::string> shown;
    const auto records = qlp::ui::dialogRecords();
    // Results are the usual button numbers, 1 for OK and 2 for Cancel: "139:1" is dialog 139
    // closed with OK. The tests that queue no script for a dialog expect it to end with 2.
    for (std::size_t i = mark; i < records.size(); ++i) {
      shown.push_back(std::to_string(records[i].dialog) + ":" + std::to_string(records[i].result));
    }
    return shown;
  }
  void markDialogs() { mark = qlp::ui::dialogRecords().size(); }
  // Starts at zero, so a test that never calls markDialogs sees every dialog since its beginning.
  std::size_t mark = 0;

  std::unique_ptr<qlp::shell::PropertySheet> sheet;
  int page = -1;
};

TEST_F(OptionsPageTest, AClickSelectsCustomAndApplyGoesInOrder) {
  putText(HKEY_CURRENT_USER, kUserSettings, "Config", "3D Studio MAX");
  open();
  EXPECT_EQ(control(window(), kList).entries,
            (std::vector<std::string>{"*Compatibility Mode", "*Custom", "3D Studio MAX", "3D Studio MAX 1600"}));
  EXPECT_EQ(selected(), "3D Studio MAX");
  EXPECT_TRUE(checked(1007));
  EXPECT_TRUE(checked(kStereo));
  EXPECT_TRUE(checked(kLighting));
  EXPECT_FALSE(checked(kFastSwaps));
  EXPECT_EQ(control(window(), kList).extent, 19 * qlp::ui::kCharWidth);  // "*Compatibility Mode"
  EXPECT_FALSE(sheet->applyEnabled());

  // A click on a box stores all options now shown, with the change, as "*Custom" and selects that
  // entry. The preset it started from is not the one edited.
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Check, kFastSwaps, {}, 1}));
  EXPECT_EQ(selected(), "*Custom");
  EXPECT_TRUE(sheet->applyEnabled());
  const std::string custom = std::string(kUserConfigs) + "\\*Custom";
  // Walks the whole table, so options the preset leaves out are checked as well: they must be
  // written as an explicit FALSE. Two TRUE values and the lighting space come from the preset, the
  // third TRUE from the click.
  for (const qltools::OptionRow& row : qltools::kOptionRows) {
    std::string expected = sz("FALSE");
    if (row.control == 1007 || row.control == kStereo || row.control == kFastSwaps) expected = sz("TRUE");
    if (row.control == kLighting) expected = sz("OC");
    EXPECT_EQ(stored(HKEY_CURRENT_USER, custom, row.value), expected) << row.value;
  }
  // "*Custom" can be saved under another name but not deleted.
  EXPECT_TRUE(control(window(), kSaveAs).enabled);
  EXPECT_FALSE(control(window(), kDelete).enabled);

  kernel.clearRecords();
  // Answer 1 is the one that leads to the stereo dialog; the next test goes through answers that
  // do not.
  kernel.queueAnswers(QLCMD_SETUP_STEREO, {1});
  ASSERT_TRUE(sheet->apply());
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "Config"), sz("*Custom"));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "FastBufferSwaps"), sz("TRUE"));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "ColorRecovery"), sz("FALSE"));  // from the base
  std::vector<DWORD> sent;
  for (const auto& record : kernel.records()) sent.push_back(record.subCommand);
  // The order counts: colour settings are reloaded before stereo is set up.
  EXPECT_EQ(sent, (std::vector<DWORD>{QLCMD_RELOAD_COLOR_SETTINGS, QLCMD_SETUP_STEREO}));
  EXPECT_EQ(dialogs(), std::vector<std::string>{"154:2"});
  // The box is cleared on the page only. The value that Apply has already written stays TRUE.
  EXPECT_FALSE(checked(kStereo));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "StereoSyncEnabled"), sz("TRUE"));
}

TEST_F(OptionsPageTest, OnlyAnImpossibleAnswerShowsTheStereoDialog) {
  open();
  for (int answer : {0, -1, 2, int{QLESC_BUSY}}) {
    kernel.alwaysAnswer(QLCMD_SETUP_STEREO, answer);
    ASSERT_TRUE(sheet->apply());
    EXPECT_TRUE(qlp::ui::dialogRecords().empty()) << answer;
  }
}

// Names are compared without regard to case. The user's "3d studio max" shares one entry with the
// machine's preset, which keeps the preset's spelling.
TEST_F(OptionsPageTest, ListsEachNameOnceAndSelectsByTheWholeName) {
  putConfig(HKEY_LOCAL_MACHINE, kMachineConfigs, "MAX 1600", {{"NoTearing", "TRUE"}});
  putConfig(HKEY_CURRENT_USER, kUserConfigs, "max", {{"FastBufferSwaps", "TRUE"}});
  putConfig(HKEY_CURRENT_USER, kUserConfigs, "3d studio max", {{"FastBufferSwaps", "TRUE"}});
  putText(HKEY_CURRENT_USER, kUserSettings, "Config", "MAX");
  open();
  EXPECT_EQ(control(window(), kList).entries,
            (std::vector<std::string>{"*Compatibility Mode", "*Custom", "3D Studio MAX", "3D Studio MAX 1600",
                                      "max", "MAX 1600"}));
  // The stored "MAX" has to match an entire entry. A search by prefix could also stop at "MAX
  // 1600"; the boxes tell the two apart, since "max" sets fast swaps and "MAX 1600" sets
  // NoTearing.
  EXPECT_EQ(selected(), "max");
  EXPECT_TRUE(checked(kFastSwaps));
  EXPECT_FALSE(checked(1007));
  ASSERT_TRUE(sheet->apply());
  // Apply stores the name as the list spells it, so "MAX" becomes "max".
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "Config"), sz("max"));
}

TEST_F(OptionsPageTest, AMissingConfigurationSelectsNothing) {
  putText(HKEY_CURRENT_USER, kUserSettings, "Config", "Gone");
  open();
  EXPECT_EQ(selected(), "");
  for (const qltools::OptionRow& row : qltools::kOptionRows) EXPECT_FALSE(checked(row.control)) << row.text;
  ASSERT_TRUE(sheet->apply());
  // With no selection, Apply falls back to the base configuration and replaces the name that was
  // not found.
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "Config"), sz("*Compatibility Mode"));
}

// With nothing selected, Delete is enabled and Save As is not; a click on
// Delete shows nothing and deletes nothing, and Apply applies
// "*Compatibility Mode" alone.
TEST_F(OptionsPageTest, WithNothingSelectedTheButtonsDoNothing) {
  putText(HKEY_CURRENT_USER, kUserSettings, "AllowUserConfigs", "TRUE");
  putConfig(HKEY_CURRENT_USER, kUserConfigs, "Mine", {{"NoTearing", "TRUE"}});
  putText(HKEY_CURRENT_USER, kUserSettings, "Config", "Gone");
  open();
  ASSERT_EQ(selected(), "");
  EXPECT_TRUE(control(window(), kDelete).enabled);
  EXPECT_FALSE(control(window(), kSaveAs).enabled);
  const std::vector<std::string> names = control(window(), kList).entries;
  markDialogs();
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, kDelete, {}, 0}));
  EXPECT_EQ(dialogs(), std::vector<std::string>{});
  EXPECT_EQ(control(window(), kList).entries, names);
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\Mine", "NoTearing"), sz("TRUE"));
  // The unknown name stays stored after the click; only the Apply below replaces it.
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "Config"), sz("Gone"));
  ASSERT_TRUE(sheet->apply());
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "Config"), sz("*Compatibility Mode"));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "NoTearing"), sz("FALSE"));
}

TEST_F(OptionsPageTest, TextureHardwareDecidesTheTextureBoxes) {
  struct Case {
    DWORD units;
    bool noop;
    bool mru, accumulation;
  };
  // Without texture units both boxes are disabled. With one unit both are enabled, unless the
  // configuration ignores textures: then the MRU box is disabled and accumulation stays available.
  // A disabled box remains visible.
  for (const Case& c : {Case{0, false, false, false}, Case{1, false, true, true}, Case{1, true, false, true}}) {
    // Has to be set before open(), which shows the page and with it the state of the boxes.
    kernel.setOutput(QLCMD_QUERY_TEXTURE_MEMORY, {c.units});
    putConfig(HKEY_CURRENT_USER, kUserConfigs, "T", {{"IgnoreTexture", c.noop ? "TRUE" : "FALSE"}});
    putText(HKEY_CURRENT_USER, kUserSettings, "Config", "T");
    open();
    EXPECT_EQ(control(window(), kMruTexture).enabled, c.mru) << c.units << c.noop;
    EXPECT_EQ(control(window(), kAccumulation).enabled, c.accumulation) << c.units << c.noop;
    EXPECT_TRUE(control(window(), kMruTexture).visible);
  }
}

TEST_F(OptionsPageTest, SharedBackBufferAsksFirst) {
  open();
  // "no" comes first, while the box is still clear. Declining leaves it clear, yet "*Custom" is
  // written all the same, with FALSE for this option.
  for (const char* answer : {"no", "yes"}) {
    qlp::setMessageBoxAnswers({answer});
    ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Check, kSharedBackBuffer, {}, 1}));
    const bool yes = std::string(answer) == "yes";
    EXPECT_EQ(checked(kSharedBackBuffer), yes);
    EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\*Custom", "NO_OGL_CLIP"),
              sz(yes ? "TRUE" : "FALSE"));
  }
  const auto boxes = qlp::messageBoxes();
  // One question per click, whichever way it was answered.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONEXCLAMATION | MB_TOPMOST);
}

TEST(ResolutionMessages, DecisionTable) {
  using qltab::ResolutionMessage;
  struct Case {
    int width;
    const char* name;
    bool ignoreWarning, ignoreInformation;
    ResolutionMessage message;
  };
  // At 1600 pixels a name containing "1600" gives the information and any other name the warning.
  // At other widths only a name containing "1600" gives a message. The digits may be part of a
  // longer number, as "16001" shows, but "160" is too short. Each ignore flag silences its own
  // kind: ignoring warnings leaves the information in place.
  const Case cases[] = {
      {1600, "MAX 1600", false, false, ResolutionMessage::Information1600},
      {1600, "MAX 1600", true, false, ResolutionMessage::Information1600},
      {1600, "MAX 1600", false, true, ResolutionMessage::None},
      {1600, "MAX", false, false, ResolutionMessage::Warning1600},
      {1600, "MAX", true, false, ResolutionMessage::None},
      {1280, "16001", false, false, ResolutionMessage::InformationOther},
      {1280, "MAX 1600", false, true, ResolutionMessage::None},
      {1280, "MAX", false, false, ResolutionMessage::None},
      {1920, "160", false, false, ResolutionMessage::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qltab::ResolutionMessageFor(c.width, c.name, c.ignoreWarning, c.ignoreInformation), c.message)
        << c.width << " " << c.name << " " << c.ignoreWarning << c.ignoreInformation;
  }
}

TEST_F(OptionsPageTest, SelectingShowsTheResolutionMessageAndRewritesBothFlags) {
  struct Case {
    DWORD width;
    const char* name;
    const char* answer;
    const char* caption;  // null: no message
    const char* warningAfter;
    const char* informationAfter;
    // Both flags before: any text but "TRUE" reads as false, and the flags
    // are written back whether or not they changed.
    const char* before = "FALSE";
  };
  // Answering "no" sets the flag of the kind of message shown, and "yes" leaves it clear. The
  // warning for "3D Studio MAX" at 1600 answered "no" thus turns IgnoreAppletWarning to TRUE and
  // keeps the other flag FALSE. The last two rows start with "true" and "True": neither counts as
  // set, so both flags come back as FALSE.
  const Case cases[] = {
      {1600, "3D Studio MAX 1600", "no", "Information", "FALSE", "TRUE"},
      {1600, "3D Studio MAX 1600", "yes", "Information", "FALSE", "FALSE"},
      {1600, "3D Studio MAX", "no", "Warning", "TRUE", "FALSE"},
      {1024, "3D Studio MAX 1600", "no", "Information", "FALSE", "TRUE"},
      {1024, "3D Studio MAX", "no", nullptr, "FALSE", "FALSE"},
      {1024, "3D Studio MAX", "no", nullptr, "FALSE", "FALSE", "true"},
      {1600, "3D Studio MAX 1600", "yes", "Information", "FALSE", "FALSE", "True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.name + " " + c.answer + " " + c.before);
    // The width is written before the page opens, in the same value that holds the desktop's
    // default resolution.
    put(HKEY_LOCAL_MACHINE, kProfileKey, "DefaultSettings.XResolution", REG_DWORD, dword(c.width));
    putText(HKEY_CURRENT_USER, kUserSettings, "IgnoreAppletWarning", c.before);
    putText(HKEY_CURRENT_USER, kUserSettings, "IgnoreAppletInformation", c.before);
    open();
    // Clearing after open() leaves only the messages that the selection itself causes.
    qlp::clearMessageBoxes();
    qlp::setMessageBoxAnswers({c.answer});
    ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Select, kList, c.name, 0}));
    EXPECT_TRUE(sheet->applyEnabled());
    const auto boxes = qlp::messageBoxes();
    ASSERT_EQ(boxes.size(), c.caption ? 1u : 0u);
    if (c.caption) {
      EXPECT_EQ(boxes[0].caption, c.caption);
    }
    EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "IgnoreAppletWarning"), sz(c.warningAfter));
    EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "IgnoreAppletInformation"), sz(c.informationAfter));
  }
}

TEST(ConfigNames, SavableNames) {
  struct Case {
    const char* name;
    bool savable;
  };
  // An empty name, a leading space, a leading asterisk and a backslash are refused; a space inside
  // the name is allowed. The asterisk marks the built-in entries, and a backslash would make the
  // registry take "a\b" as key b below key a.
  for (const Case& c : {Case{"Mine", true}, Case{"", false}, Case{" Mine", false}, Case{"*Mine", false},
                        Case{"a\\b", false}, Case{"Mine 2", true}}) {
    EXPECT_EQ(qltab::IsSavableConfigName(c.name), c.savable) << c.name;
  }
}

TEST_F(OptionsPageTest, TheSaveDialogKeepsOkForSavableNames) {
  putText(HKEY_CURRENT_USER, kUserSettings, "AllowUserConfigs", "TRUE");
  open();
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Check, kFastSwaps, {}, 1}));  // "*Custom" to save
  struct Case {
    const char* typed;
    const char* fieldAfter;
    bool ok;
  };
  // A leading space or asterisk empties the field, while a backslash leaves the text standing; OK
  // is disabled in all three cases. The savable name comes last because a save moves the selection
  // away from "*Custom".
  for (const Case& c : {Case{" Mine", "", false}, Case{"*Mine", "", false}, Case{"a\\b", "a\\b", false},
                        Case{"Mine", "Mine", true}}) {
    markDialogs();
    // Typing, then a click on OK, which a disabled OK ignores.
    qlp::ui::queueDialogScript({Action{Action::Kind::Type, 1029, c.typed, 0}, Action{Action::Kind::Click, 1, {}, 0}});
    ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, kSaveAs, {}, 0}));
    // When OK ignores the click the script has run out and the dialog ends with 2.
    EXPECT_EQ(dialogs(), std::vector<std::string>{c.ok ? "139:1" : "139:2"}) << c.typed;
    const auto records = qlp::ui::dialogRecords();
    // A record keeps the state its controls had at the end, so the field and the OK button can be
    // examined after the dialog has gone.
    for (const auto& field : records.back().controls) {
      if (field.id == 1029) {
        EXPECT_EQ(field.text, c.fieldAfter) << c.typed;
      } else if (field.id == 1) {
        EXPECT_EQ(field.enabled, c.ok) << c.typed;
      } else if (field.id == 1007) {
        EXPECT_TRUE(field.visible);  // an administrator may save for all users
      }
    }
  }
  EXPECT_EQ(selected(), "Mine");
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\Mine", "FastBufferSwaps"), sz("TRUE"));
  // No key "a" exists, so the refused name with the backslash did not leave part of a path behind.
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\a", "FastBufferSwaps"), "<absent>");
}

TEST_F(OptionsPageTest, ANonAdministratorSavesAndDeletesOnlyTheirOwn) {
  qlp::setAdministrator(false);
  // Someone who is not an administrator needs both policies here: one for the page, one for its
  // Save As and Delete.
  putText(HKEY_CURRENT_USER, kUserSettings, "AllowOptionsPage", "TRUE");
  putText(HKEY_CURRENT_USER, kUserSettings, "AllowUserConfigs", "TRUE");
  open();
  ASSERT_TRUE(control(window(), kSaveAs).visible);
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Check, kFastSwaps, {}, 1}));
  // Saving under a name only the machine has: no overwrite question.
  qlp::ui::queueDialogScript({Action{Action::Kind::Type, 0, "3D Studio MAX", 0}, Action{Action::Kind::Click, 1, {}, 0}});
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, kSaveAs, {}, 0}));
  // Exactly one dialog, so the machine's preset of the same name did not count as something to
  // overwrite. The save goes to the user's own key.
  EXPECT_EQ(dialogs(), std::vector<std::string>{"139:1"});
  // Here the control is found by its place in the record, not by its identifier, so a change in
  // the dialog's control order affects this line.
  EXPECT_FALSE(qlp::ui::dialogRecords()[0].controls[2].visible);  // no "for all users"
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\3D Studio MAX", "FastBufferSwaps"), sz("TRUE"));

  // Deleting a name only the machine has: the administrator-only dialog.
  markDialogs();
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Select, kList, "3D Studio MAX 1600", 0}));
  qlp::ui::queueDialogScript({Action{Action::Kind::Click, 1, {}, 0}});
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, kDelete, {}, 0}));
  // Dialog 145 appears in place of 144, the confirmation used when a deletion is possible. Closing
  // it with OK still deletes nothing.
  EXPECT_EQ(dialogs(), std::vector<std::string>{"145:1"});
  EXPECT_NE(stored(HKEY_LOCAL_MACHINE, std::string(kMachineConfigs) + "\\3D Studio MAX 1600", "FastBufferSwaps"),
            "<absent>");
}

TEST_F(OptionsPageTest, DeletingTheAppliedConfigurationFallsBackToCustom) {
  putText(HKEY_CURRENT_USER, kUserSettings, "AllowUserConfigs", "TRUE");
  putConfig(HKEY_CURRENT_USER, kUserConfigs, "Mine", {{"NoTearing", "TRUE"}, {"QLOGL_LIGHTING_SPACE", "OC"}});
  putText(HKEY_CURRENT_USER, kUserSettings, "Config", "Mine");
  open();
  ASSERT_EQ(selected(), "Mine");
  // Cancelled: nothing deleted.
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, kDelete, {}, 0}));
  EXPECT_EQ(dialogs(), std::vector<std::string>{"144:2"});
  // Scripted this time: OK confirms the same dialog that was cancelled above.
  qlp::ui::queueDialogScript({Action{Action::Kind::Click, 1, {}, 0}});
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, kDelete, {}, 0}));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\Mine", "NoTearing"), "<absent>");
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "Config"), sz("*Custom"));
  // The options of the deleted configuration live on in "*Custom", so the stored name and the
  // settings that were applied still agree.
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\*Custom", "NoTearing"), sz("TRUE"));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\*Custom", "QLOGL_LIGHTING_SPACE"), sz("OC"));
  EXPECT_EQ(selected(), "*Custom");
}

// A Delete that fails (the user's copy has a subkey) removes nothing, not
// even the preset of that name, and leaves the applied name and "*Custom"
// as they were; a Delete of a name not applied leaves them too.
TEST_F(OptionsPageTest, OnlyASuccessfulDeleteOfTheAppliedNameFallsBackToCustom) {
  struct Case {
    const char* what;
    bool administrator;
    const char* deleted;
    bool userAfter;
    bool machineAfter;
  };
  // The first two cases try to delete the applied configuration, as an administrator and as a
  // user. The third deletes a different one, which works, and so shows that success alone does not
  // cause the fall-back.
  for (const Case& c : {Case{"administrator", true, "3D Studio MAX", true, true},
                        Case{"user", false, "3D Studio MAX", true, true},
                        Case{"another name", true, "Other", false, true}}) {
    SCOPED_TRACE(c.what);
    qlp::setAdministrator(c.administrator);
    putText(HKEY_CURRENT_USER, kUserSettings, "AllowOptionsPage", "TRUE");
    putText(HKEY_CURRENT_USER, kUserSettings, "AllowUserConfigs", "TRUE");
    putConfig(HKEY_CURRENT_USER, kUserConfigs, "3D Studio MAX", {{"NoTearing", "TRUE"}});
    // A registry key that has a subkey cannot be deleted by a plain key deletion, which is what
    // makes the first two cases fail.
    putConfig(HKEY_CURRENT_USER, kUserConfigs, "3D Studio MAX\\Below", {{"X", "1"}});
    putConfig(HKEY_CURRENT_USER, kUserConfigs, "Other", {{"NoTearing", "TRUE"}});
    // "*Custom" starts with NoTearing FALSE while the applied configuration has TRUE. A fall-back
    // that should not happen would copy TRUE over it and be caught by the last check.
    putConfig(HKEY_CURRENT_USER, kUserConfigs, "*Custom", {{"NoTearing", "FALSE"}});
    putConfig(HKEY_LOCAL_MACHINE, kMachineConfigs, "3D Studio MAX", {{"NoTearing", "TRUE"}});
    putText(HKEY_CURRENT_USER, kUserSettings, "Config", "3D Studio MAX");
    open();
    // The page shows the applied configuration's options, which a fall-back
    // to "*Custom" would save there.
    ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Select, kList, c.deleted, 0}));
    qlp::ui::queueDialogScript({Action{Action::Kind::Click, 1, {}, 0}});
    ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, kDelete, {}, 0}));
    const std::string name = c.deleted;
    EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\" + name, "NoTearing") != "<absent>",
              c.userAfter);
    // Looks at the preset "3D Studio MAX" in every case, also when another name was deleted.
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, std::string(kMachineConfigs) + "\\3D Studio MAX", "NoTearing") != "<absent>",
              c.machineAfter);
    EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "Config"), sz("3D Studio MAX"));
    EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\*Custom", "NoTearing"), sz("FALSE"));
    // Closes the sheet before the next case changes the administrator setting and the registry
    // under it.
    sheet.reset();
  }
}

}  // namespace
