// qltab's steps over the real tab image.
#include <gtest/gtest.h>

#include <sstream>

#include "displaytab/tab_fixture.h"
#include "sheet_steps.h"

namespace {

using namespace tabtest;

class QltabTest : public TabTest {
 protected:
  int run(const std::vector<std::string>& arguments) {
    out.str("");
    errors.str("");
    return qltab::RunSheetSteps(arguments, out, errors);
  }
  std::ostringstream out;
  std::ostringstream errors;
};

TEST_F(QltabTest, StepsRunInOrderOnTheNamedPages) {
  ASSERT_EQ(run({"Options", "check", "Quad Strips to Tri Strips", "on", "check", "1013", "on", "apply"}), 0)
      << errors.str();
  EXPECT_NE(out.str().find("pages: \"Options\" \"Gamma Correction\" \"About\" \"Administrator\""), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("[1002] checkbox \"Quad Strips to Tri Strips\" checked"), std::string::npos) << out.str();
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "QUAD_STRIP_AS_TRI_STRIP"), sz("TRUE"));
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "FastBufferSwaps"), sz("TRUE"));

  ASSERT_EQ(run({"Gamma Correction", "slider", "1022", "180", "apply"}), 0) << errors.str();
  EXPECT_EQ(stored(HKEY_CURRENT_USER, kUserSettings, "GammaBlue"), dword(180));
}

TEST_F(QltabTest, UnknownPagesControlsAndRefusedStepsFail) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"Nowhere"}, "step \"Nowhere\" failed"},
      {{"Options", "check", "No Such Box", "on"}, "no such control"},
      {{"Options", "check", "Save As", "on"}, "refused"},  // hidden
      {{"Options", "select", "No Such Entry"}, "refused"},
      {{"Gamma Correction", "slider", "1022"}, "no value"},
      {{"--answer"}, "needs a value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.arguments), 1) << c.arguments[0];
    EXPECT_NE(errors.str().find(c.message), std::string::npos) << errors.str();
  }
}

TEST_F(QltabTest, DialogsAreAnsweredFromTheCommandLine) {
  putText(HKEY_CURRENT_USER, kUserSettings, "AllowUserConfigs", "TRUE");
  ASSERT_EQ(run({"--type", "Mine", "Options", "check", "No Tearing", "on", "click", "Save As"}), 0) << errors.str();
  EXPECT_EQ(stored(HKEY_CURRENT_USER, std::string(kUserConfigs) + "\\Mine", "NoTearing"), sz("TRUE"));
  EXPECT_NE(out.str().find("dialog \"Save Configuration\": ended with 1"), std::string::npos) << out.str();
}

}  // namespace
