// The Gamma Correction page through the display control panel's sheet.
#include <gtest/gtest.h>

#include "escape/ogl_cmd.h"
#include "gamma_page.h"
#include "qlp/message_box.h"
#include "tab_fixture.h"

namespace {

using namespace tabtest;
using qlp::ui::Action;

// The identifiers do not follow the colour order: green has the lowest.
constexpr int kRed = 1022, kGreen = 1021, kBlue = 1023;
constexpr int kLock = 1007, kOpenGlOnly = 1008;

// The rows fit 255 x base^(100 / position), cut to a whole number. The base is 0.5 when only
// OpenGL is corrected, otherwise 0.5^(applied / 100). Position 500 gives 255 x 0.5^0.2 = 221.99,
// hence 221 and not 222. An applied gamma below zero makes the base exceed 1, and the result is
// then held at 255.
TEST(SwatchLevel, FollowsTheFormulaAndStaysWithinAByte) {
  struct Case {
    int applied, position;
    bool openGlOnly;
    int level;
  };
  const Case cases[] = {
      {100, 100, true, 127},   // trunc(255 x 0.5)
      {100, 200, true, 180},   // trunc(255 x pow(0.5, 0.5))
      {200, 200, false, 127},  // trunc(255 x pow(0.25, 0.5))
      {100, 1, false, 0},      {300, 1, true, 0},   {100, 500, true, 221},
      {0, 100, false, 255},    // base 1
      {-100, 100, false, 255}, // base 2 would spill into the next colour
      {-500, 3, false, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qltab::SwatchLevel(c.applied, c.position, c.openGlOnly), c.level)
        << c.applied << " " << c.position << " " << c.openGlOnly;
  }
}

class GammaPageTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    qlp::setAdministrator(true);
    // The sheet is opened here but the page is not activated. Stored gammas are read at the first
    // activation, so a test can still write registry values before it calls activate.
    sheet = openSheet();
    page = sheet->findPage("Gamma Correction");
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with page at -1.
    ASSERT_GE(page, 0);
  }
  HWND window() const { return sheet->pageWindow(page); }
  int position(int slider) const { return control(window(), slider).position; }
  // The colours of the last fill of each swatch, red, green and blue.
  std::vector<COLORREF> swatches() const {
    // Takes the children with identifier 10000 in window order as red, green and blue. Walking all
    // fills lets the latest one for a swatch win. A swatch that was never filled keeps 0xFFFFFFFF,
    // which no result of levels() can equal.
    std::vector<COLORREF> last;
    std::vector<qlp::ui::FillRecord> fills = qlp::ui::fills();
    std::vector<HWND> windows;
    for (const auto& child : qlp::ui::children(window())) {
      if (child.id == 10000) windows.push_back(child.handle);
    }
    for (HWND swatch : windows) {
      COLORREF colour = 0xFFFFFFFF;
      for (const auto& fill : fills) {
        if (fill.window == swatch) colour = fill.colour;
      }
      last.push_back(colour);
    }
    return last;
  }
  // A COLORREF holds red in its lowest byte, then green, then blue. Each swatch shows one colour
  // only, so a green level of 127 is 0x7F00.
  static std::vector<COLORREF> levels(int red, int green, int blue) {
    return {static_cast<COLORREF>(red), static_cast<COLORREF>(green) << 8, static_cast<COLORREF>(blue) << 16};
  }

  std::unique_ptr<qlp::shell::PropertySheet> sheet;
  int page = -1;
};

TEST_F(GammaPageTest, DefaultsThenALockedSlideThenApply) {
  ASSERT_TRUE(sheet->activate(page));
  sheet->repaint(page);
  EXPECT_EQ(position(kRed), 100);
  EXPECT_EQ(position(kGreen), 100);
  EXPECT_EQ(position(kBlue), 100);
  EXPECT_EQ(control(window(), 1028).text, "1.00");
  EXPECT_EQ(control(window(), kLock).check, BST_CHECKED);
  EXPECT_EQ(control(window(), kOpenGlOnly).check, BST_CHECKED);
  EXPECT_EQ(swatches(), levels(127, 127, 127));
  // Swatches sit where the dialog units put them.
  EXPECT_EQ(control(window(), 10000).rect.left, 100);

  // The lock is checked, so red takes the other two along. The applied gamma is still 1.00 until
  // Apply, which gives 255 x 0.5^0.5 = 180.
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Slide, kRed, {}, 200}));
  EXPECT_EQ(position(kGreen), 200);
  EXPECT_EQ(position(kBlue), 200);
  EXPECT_EQ(control(window(), 1030).text, "2.00");
  EXPECT_EQ(swatches(), levels(180, 180, 180));
  EXPECT_TRUE(sheet->applyEnabled());

  // Value 0 clears the box. GammaAffectGdi is stored as the opposite of this box, so clearing it
  // must give TRUE.
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Check, kOpenGlOnly, {}, 0}));
  kernel.clearRecords();
  ASSERT_TRUE(sheet->apply());
  EXPECT_FALSE(sheet->applyEnabled());
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "LockSliders"), sz("TRUE"));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "GammaAffectGdi"), sz("TRUE"));
  // Gammas are stored in hundredths: 200 stands for 2.00.
  for (const char* value : {"GammaRed", "GammaGreen", "GammaBlue"}) {
    EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, value), dword(200)) << value;
  }
  // One escape covers all three colours.
  EXPECT_EQ(kernel.records(QLCMD_RELOAD_COLOR_SETTINGS).size(), 1u);
  // Applied gamma 2.00, GDI corrected too: pow(0.25, 0.5).
  EXPECT_EQ(swatches(), levels(127, 127, 127));
  EXPECT_TRUE(qlp::messageBoxes().empty());

  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Check, kOpenGlOnly, {}, 1}));
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Check, kLock, {}, 0}));
  ASSERT_TRUE(sheet->apply());
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "LockSliders"), sz("FALSE"));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "GammaAffectGdi"), sz("FALSE"));
}

TEST_F(GammaPageTest, AnUnlockedSlideMovesOneAndTheLockCopiesRed) {
  putText(HKEY_CURRENT_USER, kUserSettings, "LockSliders", "FALSE");
  putText(HKEY_CURRENT_USER, kUserSettings, "GammaAffectGdi", "TRUE");
  put(HKEY_CURRENT_USER, kUserSettings, "GammaGreen", REG_DWORD, dword(200));
  ASSERT_TRUE(sheet->activate(page));
  EXPECT_EQ(control(window(), kLock).check, BST_UNCHECKED);
  EXPECT_EQ(control(window(), kOpenGlOnly).check, BST_UNCHECKED);
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Slide, kBlue, {}, 50}));
  EXPECT_EQ(position(kRed), 100);
  EXPECT_EQ(position(kGreen), 200);
  EXPECT_EQ(position(kBlue), 50);
  // Blue alone repainted: applied 1.00 at 0.50.
  EXPECT_EQ(swatches().back(), levels(0, 0, qltab::SwatchLevel(100, 50, false))[2]);
  // Locking copies red's position, 100, but leaves the applied gammas alone until Apply. Green
  // therefore shows 255 x 0.25 = 63 where red and blue show 127.
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, kLock, {}, 0}));
  EXPECT_EQ(position(kGreen), 100);
  EXPECT_EQ(position(kBlue), 100);
  // Each swatch with its own applied gamma: green's is 2.00.
  EXPECT_EQ(swatches(), levels(qltab::SwatchLevel(100, 100, false), qltab::SwatchLevel(200, 100, false),
                               qltab::SwatchLevel(100, 100, false)));
}

TEST_F(GammaPageTest, StoredValuesAreReadOnceAndOnlyAsFourByteWords) {
  // Neither a string nor a two-byte binary value counts as a gamma, and both colours stay at the
  // default of 100. Read as a little-endian number, the two bytes would have given 300.
  put(HKEY_CURRENT_USER, kUserSettings, "GammaRed", REG_SZ, sz("250"));
  put(HKEY_CURRENT_USER, kUserSettings, "GammaGreen", REG_BINARY, std::string("\x2c\x01", 2));
  put(HKEY_LOCAL_MACHINE, kMachineSettings, "GammaBlue", REG_DWORD, dword(900));
  ASSERT_TRUE(sheet->activate(page));
  EXPECT_EQ(position(kRed), 100);
  EXPECT_EQ(position(kGreen), 100);
  EXPECT_EQ(position(kBlue), 500);  // the slider's end; the applied value stays 9.00

  // A value changed after the first activation must not reach the slider, even when the page is
  // left and shown again.
  put(HKEY_CURRENT_USER, kUserSettings, "GammaRed", REG_DWORD, dword(300));
  ASSERT_TRUE(sheet->activate(sheet->findPage("About")));
  ASSERT_TRUE(sheet->activate(page));
  EXPECT_EQ(position(kRed), 100);
}

TEST_F(GammaPageTest, AUserColourTableIsReportedAfterApply) {
  struct Case {
    int answer;
    std::size_t boxes;
  };
  // Of these answers only -1 brings up the message; the busy answer passes silently like the
  // others.
  for (const Case& c : {Case{-1, 1}, Case{1, 0}, Case{0, 0}, Case{QLESC_BUSY, 0}}) {
    qlp::clearMessageBoxes();
    kernel.alwaysAnswer(QLCMD_RELOAD_COLOR_SETTINGS, c.answer);
    // Moving the slider first gives Apply a change to send.
    ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Slide, kRed, {}, 120}));
    ASSERT_TRUE(sheet->apply());
    const auto boxes = qlp::messageBoxes();
    ASSERT_EQ(boxes.size(), c.boxes) << c.answer;
    if (c.boxes == 0) continue;
    EXPECT_EQ(boxes[0].caption, "Display Properties");
    EXPECT_EQ(boxes[0].text,
              "A user defined color map has been installed on this system,\nwhich prevents the driver from updating "
              "the color map with\nthe current gamma settings. Please reboot to remove the\nuser defined color map.");
    EXPECT_EQ(boxes[0].owner, window());
  }
}

TEST_F(GammaPageTest, HelpOnAListedControlPopsUpItsTopic) {
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Help, kRed, {}, 0}));
  // This control is not in the help list, so it makes no call and the count below stays at one.
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Help, 1026, {}, 0}));
  const auto calls = qlp::ui::helpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, HELP_CONTEXTPOPUP);
  // The control's identifier is in the low word and 130 in the word above it, with the top bit
  // set: 0x808203FE.
  EXPECT_EQ(calls[0].data, 0x80000000u | 130u << 16 | 1022u);
}

}  // namespace
