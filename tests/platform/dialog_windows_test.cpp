// Dialog windows and the class library over them: templates, the user's
// actions, the list box's searches, edits and sliders, modal dialogs playing
// their scripts, and property pages talking to their sheet.
#include <gtest/gtest.h>

#include "classlib/dialogs.h"
#include "qlp/dialog_windows.h"

namespace {

using qlp::ui::Action;
using qlp::ui::ControlKind;
using qlp::ui::ControlTemplate;
using qlp::ui::DialogTemplate;

// Drives one dialog template through the class library's wrappers and through the window layer
// beneath them, then checks what the handlers heard and what the controls hold. The fixture
// registers the template under a made-up module handle, and the modal dialog, the bare window and
// the property page are all built from it by the number 300. Modal tests queue a script first,
// because DoModal plays it and returns once the dialog has ended. The other tests create the
// window directly and send it messages or single actions themselves.
const auto kModule = reinterpret_cast<HMODULE>(0x7000);

// The two flags after the style are visible, then enabled. The order counts as well as the ids,
// since a test reads the list box's record as controls[3]. OK starts disabled, so a script must
// first put text into control 15 before a click on it can end the dialog.
constexpr ControlTemplate kControls[] = {
    {10, ControlKind::CheckBox, "&Box", 0, true, true, 0, {}},
    {11, ControlKind::CheckBox, "Hidden", 0, false, true, 0, {}},
    {12, ControlKind::PushButton, "Disabled", 0, true, false, 0, {}},
    {13, ControlKind::ListBox, nullptr, LBS_SORT | LBS_NOTIFY, true, true, 0, {}},
    {14, ControlKind::Trackbar, nullptr, TBS_VERT, true, true, 0, {}},
    {15, ControlKind::Edit, nullptr, 0, true, true, 0, {}},
    {16, ControlKind::Edit, "read only", ES_READONLY, true, true, 0, {}},
    {1, ControlKind::PushButton, "OK", 0, true, false, 0, {}},
    {2, ControlKind::PushButton, "Cancel", 0, true, true, 0, {}},
};
constexpr DialogTemplate kDialogs[] = {{300, "Test", kControls}};

class DialogWindows : public ::testing::Test {
 protected:
  void SetUp() override { qlp::ui::registerDialogTemplates(kModule, kDialogs); }
  void TearDown() override { qlp::ui::registerDialogTemplates(kModule, {}); }
};

// A dialog that notes what it was told.
class NotingDialog : public CDialog {
 public:
  explicit NotingDialog(CWnd* parent = nullptr) : CDialog(300, parent) {
    // The base class is given only the template's number; this names the module it is registered
    // under, so it must be set before DoModal.
    m_resources = kModule;
    // The check state is read inside the handler, so the note shows the state after the click:
    // "box 1" when the click checked it, "box 0" when it cleared it.
    OnCommand(10, BN_CLICKED, [this] { heard.push_back("box " + std::to_string(GetControl<CButton>(10).GetCheck())); });
    OnCommand(13, LBN_SELCHANGE, [this] { heard.push_back("list " + std::to_string(GetControl<CListBox>(13).GetCurSel())); });
    OnCommand(15, EN_CHANGE, [this] {
      heard.push_back("edit " + GetControl<CEdit>(15).GetWindowText());
      // Ties OK to the edit's text on every change: any text enables the button, an emptied edit
      // disables it again.
      CButton(GetDlgItem(IDOK)).EnableWindow(!GetControl<CEdit>(15).GetWindowText().empty());
    });
    // A trackbar tells its parent of moves by a scroll message, not WM_COMMAND, and passes its own
    // window handle in lParam; the vertical style makes that message WM_VSCROLL.
    OnMessage(WM_VSCROLL, [this](WPARAM, LPARAM slider) -> LRESULT {
      heard.push_back("slider " + std::to_string(CSliderCtrl(reinterpret_cast<HWND>(slider)).GetPos()));
      return 0;
    });
    // Static storage keeps the list valid after the constructor returns. Control 10 is its only
    // entry, so asking for help on 16 produces no help call.
    static constexpr int kHelp[] = {10};
    OnContextHelp(kHelp);
  }
  BOOL OnInitDialog() override {
    CListBox list = GetControl<CListBox>(13);
    // Added out of order on purpose: the box has LBS_SORT, so "alpha 2" ends up at index 1 and the
    // script's selection of it is heard as "list 1".
    for (const char* entry : {"beta", "Alpha", "alpha 2", "Gamma"}) list.AddString(entry);
    GetControl<CSliderCtrl>(14).SetRange(1, 500);
    return TRUE;
  }
  std::vector<std::string> heard;
};

TEST_F(DialogWindows, ActionsReachEnabledVisibleControlsOfTheirKind) {
  // Of thirteen actions five are heard. The first Check gives "box 1" and the Click toggles it to
  // "box 0"; sliding to 900 stops at the range's end, 500. Typing with id 0, which no control has,
  // lands in edit 15, and that enables OK for the last click.
  qlp::ui::queueDialogScript({
      Action{Action::Kind::Check, 10, {}, 1},
      Action{Action::Kind::Check, 10, {}, 1},  // already checked: nothing happens
      Action{Action::Kind::Click, 10, {}, 0},
      Action{Action::Kind::Check, 11, {}, 1},  // hidden
      Action{Action::Kind::Click, 12, {}, 0},  // disabled
      Action{Action::Kind::Select, 13, "alpha 2", 0},
      Action{Action::Kind::Select, 13, "ALPHA", 0},  // entries are named exactly
      Action{Action::Kind::Slide, 14, {}, 900},
      Action{Action::Kind::Type, 16, "x", 0},  // read only
      Action{Action::Kind::Help, 10, {}, 0},
      Action{Action::Kind::Help, 16, {}, 0},  // no topic: nothing
      Action{Action::Kind::Type, 0, "name", 0},
      Action{Action::Kind::Click, 1, {}, 0},
  });
  NotingDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.heard, (std::vector<std::string>{"box 1", "box 0", "list 1", "slider 500", "edit name"}));
  const auto help = qlp::ui::helpCalls();
  ASSERT_EQ(help.size(), 1u);
  // With template 300 (0x12C) and control 10 the value is 0x812C000A: the top bit, the template's
  // number in the upper half, the control's id in the lower.
  EXPECT_EQ(help[0].data, 0x80000000u | 300u << 16 | 10u);
  EXPECT_EQ(help[0].command, HELP_CONTEXTPOPUP);
  const auto records = qlp::ui::dialogRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].caption, "Test");
  // The order ignores case, or "alpha 2" would follow "Gamma"; "Alpha" comes first of the two as
  // the shorter text.
  EXPECT_EQ(records[0].controls[3].entries, (std::vector<std::string>{"Alpha", "alpha 2", "beta", "Gamma"}));
}

TEST_F(DialogWindows, WithoutAScriptOrAnEnabledOkTheDialogIsCancelled) {
  NotingDialog first;
  EXPECT_EQ(first.DoModal(), IDCANCEL);
  // The refused click uses up the script with the dialog still open, and a dialog left open at
  // that point ends as cancelled.
  qlp::ui::queueDialogScript({Action{Action::Kind::Click, 1, {}, 0}});  // OK starts disabled
  NotingDialog second;
  EXPECT_EQ(second.DoModal(), IDCANCEL);
  CDialog missing(999);
  // A dialog that could not be created answers -1, which keeps it apart from one the user
  // cancelled.
  EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(DialogWindows, ListSearchesEditsAndSliders) {
  // Made without the class above, so nothing fills the list or sets the slider's range; the test
  // does both itself.
  HWND window = qlp::ui::createDialog(kModule, 300, nullptr, {}, 0);
  ASSERT_NE(window, nullptr);
  CListBox list(qlp::ui::childById(window, 13));
  for (const char* entry : {"MAX 1600", "max", "Other"}) list.AddString(entry);
  EXPECT_EQ(list.GetText(0), "max");
  // The search begins after the given index, so -1 starts at the top, and it compares beginnings
  // without regard to case. After index 0 the next match is "MAX 1600" at 1, while "1600" matches
  // nothing because no entry begins with it.
  EXPECT_EQ(list.FindString(-1, "MAX"), 0);
  EXPECT_EQ(list.FindString(0, "MAX"), 1);
  EXPECT_EQ(list.FindString(-1, "1600"), LB_ERR);
  EXPECT_EQ(list.FindStringExact(-1, "max 1600"), 1);
  EXPECT_EQ(list.FindStringExact(-1, "MA"), LB_ERR);
  EXPECT_EQ(list.SetCurSel(1), 1);
  // "a" sorts to index 0 and pushes "MAX 1600" from 1 to 2, so the test reads the entry through
  // the current selection and not through a fixed index.
  list.AddString("a");  // inserted ahead: the selection moves with its entry
  EXPECT_EQ(list.GetText(list.GetCurSel()), "MAX 1600");
  // An index past the end fails and also clears the selection that was there.
  EXPECT_EQ(list.SetCurSel(7), LB_ERR);
  EXPECT_EQ(list.GetCurSel(), LB_ERR);

  CEdit edit(qlp::ui::childById(window, 15));
  edit.SetWindowText("2.00");
  // From 0 to -1 selects the whole text. The first replacement leaves the caret behind what it
  // inserted with nothing selected, so the second one appends.
  edit.SetSel(0, -1);
  edit.ReplaceSel("1.50");
  edit.ReplaceSel("!");
  EXPECT_EQ(edit.GetWindowText(), "1.50!");
  // The end is exclusive: 1 to 3 covers ".5" of "1.50!", leaving "10!".
  edit.SetSel(1, 3);
  edit.Clear();
  EXPECT_EQ(edit.GetWindowText(), "10!");

  CSliderCtrl slider(qlp::ui::childById(window, 14));
  slider.SetRange(1, 500);
  for (const auto& [set, got] : {std::pair{0, 1}, std::pair{250, 250}, std::pair{501, 500}}) {
    slider.SetPos(set);
    EXPECT_EQ(slider.GetPos(), got) << set;
  }
  EXPECT_TRUE(qlp::ui::destroyWindow(window));
  // Destroying the dialog takes its children with it.
  EXPECT_FALSE(qlp::ui::isWindow(qlp::ui::childById(window, 14)));
}

// A page as a sheet drives it: made from its record, told of activation and
// Apply, and telling the sheet when it has changes.
class CountingPage : public CPropertyPage {
 public:
  CountingPage() : CPropertyPage(300) {
    // Must be set before the record is copied out of the page, since the copy is what the window
    // is created from.
    m_psp.hInstance = kModule;
    OnCommand(10, BN_CLICKED, [this] { SetModified(); });
  }
  // Counts before comparing: the first two activations are accepted and the third is refused.
  BOOL OnSetActive() override { return ++activations < 3 ? TRUE : FALSE; }
  BOOL OnApply() override {
    ++applies;
    return TRUE;
  }
  int activations = 0;
  int applies = 0;
};

TEST_F(DialogWindows, PagesAnswerTheirSheet) {
  CountingPage page;
  std::vector<UINT> told;
  HWND sheet = qlp::ui::createWindow(nullptr, 0, ControlKind::Window, 0, "sheet",
                                     [&told](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                                       told.push_back(message);
                                       return 0;
                                     });
  // Its address travels as the creation parameter, which is how the procedure finds the page
  // object; the local copy stays alive for the whole test.
  PROPSHEETPAGEA record = page.m_psp;
  DLGPROC proc = record.pfnDlgProc;
  HWND window = qlp::ui::createDialog(
      kModule, 300, sheet, [proc](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT { return proc(w, m, wp, lp); },
      reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(page.m_hWnd, window);
  NMHDR activate{sheet, 0, PSN_SETACTIVE};
  NMHDR apply{sheet, 0, PSN_APPLY};
  EXPECT_EQ(qlp::ui::sendMessage(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate)), TRUE);
  ASSERT_TRUE(qlp::ui::act(window, Action{Action::Kind::Click, 10, {}, 0}));
  // Exactly one message: neither creating the page nor activating it told the sheet anything.
  EXPECT_EQ(told, std::vector<UINT>{PSM_CHANGED});
  EXPECT_EQ(qlp::ui::sendMessage(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply)), TRUE);
  EXPECT_EQ(page.applies, 1);
  qlp::ui::sendMessage(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
  EXPECT_EQ(qlp::ui::sendMessage(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate)), FALSE);
  qlp::ui::destroyWindow(sheet);
  // The page's window goes with its parent sheet, and the page object, which outlives it, must
  // drop the handle.
  EXPECT_EQ(page.m_hWnd, nullptr);
}

}  // namespace
