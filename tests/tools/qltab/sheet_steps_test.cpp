// qltab's steps over the real tab image.
#include <gtest/gtest.h>

#include <sstream>

#include "displaytab/tab_fixture.h"
#include "sheet_steps.h"

namespace {

using namespace tabtest;

// Runs qltab's steps in process on the tab image and checks the exit status, the two texts and the
// settings stored. The fixture supplies the registry helpers; run feeds one command line through
// RunSheetSteps and keeps its output and errors in two members for the test to search. A command
// line is a page followed by steps on it, with options in front. The statuses are 0 for success, 1
// for a failed step and 2 for a wrong option.
class QltabTest : public TabTest {
 protected:
  // Both streams are emptied first, so a test that runs several command lines sees just the last
  // one's text.
  int run(const std::vector<std::string>& arguments) {
    out.str("");
    errors.str("");
    return qltab::RunSheetSteps(arguments, out, errors);
  }
  std::ostringstream out;
  std::ostringstream errors;
};

TEST_F(QltabTest, StepsRunInOrderOnTheNamedPages) {
  // A control is named by its caption or by its number: 1013 is the box behind FastBufferSwaps.
  // The settings are read after "apply", the last step.
  ASSERT_EQ(run({"Options", "check", "Quad Strips to Tri Strips", "on", "check", "1013", "on", "apply"}), 0)
      << errors.str();
  EXPECT_NE(out.str().find("pages: \"Options\" \"Gamma Correction\" \"About\" \"Administrator\""), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("[1002] checkbox \"Quad Strips to Tri Strips\" checked"), std::string::npos) << out.str();
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "QUAD_STRIP_AS_TRI_STRIP"), sz("TRUE"));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "FastBufferSwaps"), sz("TRUE"));

  ASSERT_EQ(run({"Gamma Correction", "slider", "1022", "180", "apply"}), 0) << errors.str();
  // The slider is stored as a number, unlike the check boxes, which are stored as the text TRUE.
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "GammaBlue"), dword(180));
}

TEST_F(QltabTest, UnknownPagesControlsAndRefusedStepsFail) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"Nowhere"}, "step \"Nowhere\" failed"},
      {{"99999999999"}, "step \"99999999999\" failed"},  // a page number beyond an int
      {{"Options", "check", "No Such Box", "on"}, "no such control"},
      {{"Options", "check", "Save As", "on"}, "refused"},  // hidden
      {{"Options", "select", "No Such Entry"}, "refused"},
      {{"Gamma Correction", "slider", "1022"}, "no value"},
  };
  for (const Case& c : cases) {
    // The run ends with status 1 whether the page, the control or the step is at fault; only the
    // message differs.
    EXPECT_EQ(run(c.arguments), 1) << c.arguments[0];
    EXPECT_NE(errors.str().find(c.message), std::string::npos) << errors.str();
  }
}

TEST_F(QltabTest, DialogsAreAnsweredFromTheCommandLine) {
  // Save As is hidden in the other tests, which do not set this value; here it must be visible to
  // be clicked.
  putText(HKEY_CURRENT_USER, kUserSettings, "AllowUserConfigs", "TRUE");
  // The text after --type is entered in the dialog that the click opens and becomes the name of
  // the configuration's key.
  ASSERT_EQ(run({"--type", "Mine", "Options", "check", "No Tearing", "on", "click", "Save As"}), 0) << errors.str();
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\Mine", "NoTearing"), sz("TRUE"));
  EXPECT_NE(out.str().find("dialog \"Save Configuration\": ended with OK"), std::string::npos) << out.str();
}

// The command line as a user meets it: help, the options' words checked
// before anything runs (a wrong one named, exit 2), a step's failure naming
// its value and why (exit 1), and the first page's controls shown when no
// step is given.
TEST_F(QltabTest, OptionsAndStepsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* said;  // on standard output for 0, on the errors else
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: qltab"},
      {{"--bogus", "Options"}, 2, "qltab: unknown option --bogus\nusage: qltab"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--answer", "maybe"}, 2, "qltab: --answer maybe: not an answer"},
      {{"--dialog", "maybe"}, 2, "qltab: --dialog maybe: ok or cancel"},
      {{"--answer"}, 2, "qltab: --answer needs a value"},
      {{"--type"}, 2, "qltab: --type needs a value"},
      {{"Gamma Correction", "slider", "1022", "99999999999"}, 1,
       "step \"slider 1022 99999999999\" failed: 1022: 99999999999 is out of the slider's range"},
      {{"Gamma Correction", "slider", "1022", "-7"}, 1, "1022: -7 is out of the slider's range"},
      {{"Gamma Correction", "slider", "1022", "1x"}, 1, "1x is no number"},
      {{"Options", "check", "Save As", "on"}, 1, "refused it: it is hidden"},
      {{}, 0,
       "no steps: the first page as shown\n  page 1 \"Options\" (dialog 129)\n    [-1] group \"Application\"\n"
       "    [1003] list\n"},
      {{}, 0, "    [1002] checkbox \"Quad Strips to Tri Strips\" clear\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
    EXPECT_EQ(run(c.arguments), c.status) << errors.str();
    // Both branches yield temporaries, and binding the result to a const reference keeps it alive
    // for the checks below.
    const std::string& said = c.status == 0 ? out.str() : errors.str();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // Position 0 means that the output begins with the usage text, which is right for --help
    // alone. In the other rows standard output must not contain it; a wrong option gets it on the
    // errors.
    EXPECT_EQ(out.str().find("usage"), c.status == 0 && !c.arguments.empty() ? 0u : std::string::npos) << out.str();
  }
}

}  // namespace
