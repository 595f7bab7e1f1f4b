// Scripted dialogs over registered dialog resources, and memory DCs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlp/dialogs.h"
#include "win32/bitmaps.h"
#include "win32/dialogs.h"

namespace {

// Runs a Win32 dialog procedure with text scripts in place of a user and compares the recorded
// runs with the states its controls should have. The fixture's run parses a script, queues its
// steps and calls DialogBoxParamA, which plays them into the procedure and leaves a record behind.
// Queue and records outlast a single dialog, so SetUp clears both, and the tests that loop over
// scripts clear the records again before each run. The last test stands apart and covers bitmaps
// in memory device contexts.
const HMODULE kModule = reinterpret_cast<HMODULE>(0x7700);

// The group box stands between the two radio groups and carries -1, so a run's record lists nine
// of these ten controls. Box 11 starts enabled because box 10 starts checked.
constexpr qlp::DialogControl kControls[] = {
    {10, qlp::ControlKind::CheckBox, "Master"},
    {11, qlp::ControlKind::CheckBox, "Dependent"},
    {20, qlp::ControlKind::RadioButton, "A"},
    {21, qlp::ControlKind::RadioButton, "B"},
    {22, qlp::ControlKind::RadioButton, "C"},
    {-1, qlp::ControlKind::GroupBox, "Group"},
    {30, qlp::ControlKind::RadioButton, "X"},
    {31, qlp::ControlKind::RadioButton, "Y"},
    {IDOK, qlp::ControlKind::PushButton, "OK"},
    {IDCANCEL, qlp::ControlKind::PushButton, "Cancel"},
};

// Checks 10 and 20; 11 is enabled while 10 is checked. OK answers 1 plus
// the checked radio of the first group, Cancel 0.
INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The value run passes as the last argument of DialogBoxParamA, handed on here unchanged.
    EXPECT_EQ(lParam, 99);
    CheckDlgButton(dialog, 10, BST_CHECKED);
    CheckRadioButton(dialog, 20, 22, 20);
    CheckRadioButton(dialog, 30, 31, 31);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case 10:
      // The box has already toggled when its command arrives, so this reads the new state.
      // Starting from checked, the first click disables 11 and the second enables it again; the
      // check mark of 11 is left as it is.
      EnableWindow(GetDlgItem(dialog, 11), IsDlgButtonChecked(dialog, 10) == BST_CHECKED);
      return TRUE;
    case IDOK: {
      INT_PTR result = 1;
      for (int id = 20; id <= 22; ++id) {
        // The group has one checked button at a time, so one id is added: 1 + 20 = 21 at the
        // start, 1 + 22 = 23 after a click on 22.
        if (IsDlgButtonChecked(dialog, id)) result += id;
      }
      // The value given here is what DialogBoxParamA returns to the caller.
      EndDialog(dialog, result);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    qlp::registerDialog(kModule, {5, "Test dialog", 100, 80, kControls});
    qlp::clearDialogScripts();
    qlp::clearDialogRuns();
  }
  void TearDown() override { qlp::unregisterDialogs(kModule); }

  // Plays one script and returns the dialog's answer. A script that does not parse is reported as
  // a failure, but the dialog still runs with whatever steps were queued.
  INT_PTR run(const char* script) {
    std::vector<qlp::DialogStep> steps;
    std::string error;
    EXPECT_TRUE(qlp::parseDialogScript(script, steps, error)) << error;
    qlp::queueDialogScript(steps);
    return DialogBoxParamA(kModule, MAKEINTRESOURCEA(5), nullptr, dialogProc, 99);
  }
};

TEST_F(Dialogs, ScriptsClickCheckBoxesAndRadioGroups) {
  struct Case {
    const char* script;
    INT_PTR result;
    std::vector<qlp::ControlState> last;
  };
  // Each state is id, checked, enabled, and only the controls listed are compared. The empty
  // script ends with 0, the answer of Cancel. Steps may be parted by semicolons, commas or line
  // breaks, and # starts a comment.
  const Case cases[] = {
      {"", 0, {{10, true, true}, {11, false, true}, {20, true, true}, {21, false, true}}},
      {"ok", 21, {{10, true, true}, {20, true, true}, {30, false, true}, {31, true, true}}},
      {"click 22; ok", 23, {{20, false, true}, {22, true, true}, {31, true, true}}},
      // A click in the second group leaves the first alone.
      {"click 30\nok", 21, {{20, true, true}, {30, true, true}, {31, false, true}}},
      {"click 10, click 11, cancel", 0, {{10, false, true}, {11, false, false}}},
      // A disabled control does not take the click.
      {"click 10; click 11; click 10 ; click 11 # twice\n", 0, {{10, true, true}, {11, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    qlp::clearDialogRuns();
    EXPECT_EQ(run(c.script), c.result);
    std::vector<qlp::DialogRun> runs = qlp::dialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].title, "Test dialog");
    for (const qlp::ControlState& expected : c.last) {
      // The last recorded state is the one after the script's final step.
      EXPECT_EQ(qlp::controlState(runs[0].states.back(), expected.id), expected);
    }
  }
}

TEST_F(Dialogs, StatesAreKeptAfterEveryStep) {
  run("click 10; click 10; ok");
  std::vector<qlp::DialogRun> runs = qlp::dialogRuns();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].states.size(), 4u);  // after init and after each step
  // Box 11 follows box 10: enabled at the start, disabled by the first click, enabled by the
  // second, and unchanged by OK.
  const bool enabled[] = {true, false, true, true};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(qlp::controlState(runs[0].states[i], 11).enabled, enabled[i]);
}

TEST_F(Dialogs, UnknownDialogsAndScriptStepsAreRefused) {
  // Neither an unregistered number nor another module finds a dialog. The parameter 0 would also
  // fail the check for 99 if the procedure were started after all.
  EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(6), nullptr, dialogProc, 0), -1);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(5), nullptr, dialogProc, 0), -1);
  // An unknown word, a missing number, text for a number, a negative id, and one beyond the 16
  // bits in which WM_COMMAND carries an id.
  for (const char* bad : {"press 3", "click", "click x", "click -1", "click 70000"}) {
    std::vector<qlp::DialogStep> steps;
    std::string error;
    EXPECT_FALSE(qlp::parseDialogScript(bad, steps, error)) << bad;
  }
}

// A step the dialog cannot play is said with why; the run keeps the
// dialog's controls by id and label; a junk step is echoed as written.
TEST_F(Dialogs, StepsThatCannotBePlayedAreSaid) {
  struct Case {
    const char* script;
    std::vector<std::string> refused;
  };
  const Case cases[] = {
      {"click 10; ok", {}},
      {"click 99; ok", {"click 99: the dialog has no such control"}},
      {"click 10; click 11; cancel", {"click 11: the control is disabled"}},
      {"ok; ok; click 10", {"ok: the dialog had already ended", "click 10: the dialog had already ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    qlp::clearDialogRuns();
    run(c.script);
    const std::vector<qlp::DialogRun> runs = qlp::dialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].refusedSteps, c.refused);
    ASSERT_EQ(runs[0].controls.size(), 9u);  // the group box has no id
    EXPECT_EQ(runs[0].controls[1], (qlp::ControlLabel{11, qlp::ControlKind::CheckBox, "Dependent"}));
  }
  std::vector<qlp::DialogStep> steps;
  std::string error;
  // The echoed step loses its leading blanks and its comment but keeps its capital letter.
  EXPECT_FALSE(qlp::parseDialogScript("ok\n  Press 3 # a comment\n", steps, error));
  EXPECT_EQ(error, "Press 3");
}

TEST(MemoryDcs, BitmapsAreSelectedOnceAndTextIsMeasuredInTheFixedFont) {
  // One bit per pixel: 32 pixels take 4 bytes a row, for two rows.
  const BYTE bits[4 * 2] = {};
  HBITMAP bitmap = CreateBitmap(32, 2, 1, 1, bits);
  ASSERT_NE(bitmap, nullptr);
  // Two planes are refused, and so is a width of zero below.
  EXPECT_EQ(CreateBitmap(32, 2, 2, 1, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(0, 2, 1, 1, nullptr), nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HDC other = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(SelectObject(other, bitmap), nullptr);  // already selected elsewhere
  // A bitmap cannot be deleted while a device context holds it, so the old object is selected back
  // first and the deletion then succeeds.
  EXPECT_FALSE(DeleteObject(bitmap));
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "Front", 5, &size));
  EXPECT_EQ(size.cx, 5 * kFontCellWidth);
  EXPECT_EQ(size.cy, kFontCellHeight);
  EXPECT_FALSE(GetTextExtentPoint32A(reinterpret_cast<HDC>(0x99), "x", 1, &size));
  // Selecting returns the object that was replaced, here the bitmap itself.
  EXPECT_EQ(SelectObject(dc, old), bitmap);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_FALSE(DeleteDC(dc));
}

}  // namespace
