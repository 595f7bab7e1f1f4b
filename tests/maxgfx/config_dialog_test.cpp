// The "Configure OpenGL" dialog played by scripts: its initial checks and
// enables, the dependent controls, what OK saves and what Cancel leaves.
#include "gfx_fixture.h"
#include "qlp/dialogs.h"

namespace qlgfx::testing {
namespace {

// Plays scripted clicks against the dialog that `configure` opens, then compares the recorded
// control states, the saved ini text and the answers of the live window. A test calls `loaded`
// first, because `configure` answers 0 and opens nothing until the settings are loaded. `play`
// then queues a script, runs the dialog and hands back its single recorded run. In that run
// `states[0]` holds the controls before the first step, and one further state follows per step.
class ConfigDialog : public GfxHost {
 protected:
  void SetUp() override {
    // Must come before the strings below: the base sets an empty extension list, which would
    // overwrite them.
    GfxHost::SetUp();
    // Swap hint and buffer regions, no BGRA, no vertex arrays.
    fake.strings = {{GL_VENDOR, "Brevane"}, {GL_VERSION, "1.1"},
                    {GL_EXTENSIONS, "GL_WIN_swap_hint GL_KTX_buffer_region"}};
    fake.extensionEntries = {"glAddSwapHintRectWIN", "glBufferRegionEnabled", "glNewBufferRegion",
                             "glDeleteBufferRegion", "glReadBufferRegion", "glDrawBufferRegion"};
    // Scripts and runs outlive a test, and `play` expects to find exactly one run.
    qlp::clearDialogScripts();
    qlp::clearDialogRuns();
  }

  // Opens two viewports so that the settings are loaded from `ini`.
  OglGfxWindow* loaded(const std::string& ini) {
    writeIni(ini);
    openWindow();
    OglGfxWindow* w1 = openWindow();
    w1->runOnRenderThread(nullptr, nullptr);
    return w1;
  }

  qlp::DialogRun play(OglGfxWindow* w, const char* script, int result) {
    std::vector<qlp::DialogStep> steps;
    std::string error;
    EXPECT_TRUE(qlp::parseDialogScript(script, steps, error)) << error;
    // Queued before `configure`, which answers only once the dialog has ended.
    qlp::queueDialogScript(steps);
    EXPECT_EQ(w->configure(host), result);
    std::vector<qlp::DialogRun> runs = qlp::dialogRuns();
    qlp::clearDialogRuns();
    EXPECT_EQ(runs.size(), 1u);
    // A missing run has already failed above; the empty one avoids indexing an empty vector.
    return runs.empty() ? qlp::DialogRun{} : runs[0];
  }
};

const char kFile[] =
    "[Settings]\r\nSwapModel=0\r\nTriStrips=1\r\nWireStrips=1\r\nBGRAExt=1\r\nBkgSize=300\r\nTexSize=64\r\n"
    "TexLookup=1\r\nMMLookup=2\r\nAALines=1\r\n";

TEST_F(ConfigDialog, InitialChecksAndEnablesFollowTheSettingsAndTheExtensions) {
  OglGfxWindow* w = loaded(kFile);
  const qlp::DialogRun run = play(w, "", 0);
  EXPECT_EQ(run.dialog, kConfigDialog);
  EXPECT_EQ(run.title, "Configure OpenGL");
  ASSERT_FALSE(run.states.empty());
  struct Expected {
    int id;
    bool checked;
    bool enabled;
  };
  // Controls 1015 and 1025 are unchecked and disabled although the file sets BGRAExt=1, because
  // the fake driver reports neither extension.
  const Expected expected[] = {
      {1002, false, true}, {1016, false, true}, {1018, false, true}, {1000, true, true},
      {1019, true, true},  {1001, true, true},  {1003, true, true},  {1015, false, false},
      {1025, false, false}, {1004, true, true},
      // BkgSize 300 shows as 512; TexSize 64; linear texels, linear mipmaps.
      {1020, false, true}, {1021, false, true}, {1022, true, true}, {1023, false, true},
      {1011, true, true},  {1013, false, true}, {1006, false, true}, {1007, true, true},
      {1008, false, true}, {1010, true, true},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const qlp::ControlState state = qlp::controlState(run.states[0], e.id);
    EXPECT_EQ(state.checked, e.checked);
    EXPECT_EQ(state.enabled, e.enabled);
  }
}

TEST_F(ConfigDialog, DependentControlsFollowTriangleStripsAndRedraw) {
  OglGfxWindow* w = loaded(kFile);
  const qlp::DialogRun run = play(w, "click 1000; click 1002; click 1002; cancel", 0);
  // Four steps give five states.
  ASSERT_EQ(run.states.size(), 5u);
  const bool wire[] = {true, false, false, false, false};
  // The first click on 1002 disables 1016 and 1018, and the second enables them again.
  const bool swaps[] = {true, true, false, true, true};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(qlp::controlState(run.states[i], 1019).enabled, wire[i]);
    EXPECT_EQ(qlp::controlState(run.states[i], 1016).enabled, swaps[i]);
    EXPECT_EQ(qlp::controlState(run.states[i], 1018).enabled, swaps[i]);
  }
}

TEST_F(ConfigDialog, OkWritesTheFourteenKeysInSaveOrder) {
  OglGfxWindow* w = loaded("");
  // The settings are already in memory, so the text compared below comes wholly from the save.
  std::filesystem::remove(iniHostPath());
  play(w, "click 1004; click 1023; click 1012; click 1007; click 1009; ok", 1);
  EXPECT_EQ(iniText(),
            "[Settings]\r\nSwapModel=0\r\nDestructiveFullSwap=0\r\nDestructiveWinSwap=0\r\nTriStrips=1\r\n"
            "DualPlanes=1\r\nAALines=1\r\nBkgSize=1024\r\nTexSize=128\r\nTexLookup=1\r\nMMLookup=1\r\n"
            "BGRAExt=0\r\nWireStrips=0\r\nIncrUpdate=1\r\nVertexArrays=0\r\n");
  // Every window sees the new values at once.
  EXPECT_EQ(w->queryCapability(14), 1);
  EXPECT_EQ(w->getTextureSizeLimit(1), 1024);
}

TEST_F(ConfigDialog, ASizeOutsideTheChoicesIsSavedAsTheDefault) {
  OglGfxWindow* w = loaded(kFile);
  // No size is clicked: OK saves 512, which the dialog showed in place of 300, while 64 is one of
  // the choices and survives.
  play(w, "ok", 1);
  const std::string text = iniText();
  EXPECT_NE(text.find("BkgSize=512\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TexSize=64\r\n"), std::string::npos) << text;
  // BGRAExt was asked for, but the extension is not there.
  EXPECT_NE(text.find("BGRAExt=0\r\n"), std::string::npos) << text;
}

TEST_F(ConfigDialog, CancelLeavesTheFileByteIdentical) {
  OglGfxWindow* w = loaded(kFile);
  play(w, "click 1000; click 1004; click 1020; cancel", 0);
  EXPECT_EQ(iniText(), kFile);
  // Still 300, not 512: the replacement stays in the dialog until OK.
  EXPECT_EQ(w->getTextureSizeLimit(1), 300);
}

TEST_F(ConfigDialog, NoDialogBeforeTheSettingsAreLoaded) {
  writeIni(kFile);
  OglGfxWindow* w0 = openWindow();
  // Never consumed here, since no dialog opens; the next `SetUp` discards it.
  qlp::queueDialogScript({{qlp::DialogStep::Kind::Ok, IDOK}});
  EXPECT_EQ(w0->configure(host), 0);
  EXPECT_TRUE(qlp::dialogRuns().empty());
  EXPECT_EQ(iniText(), kFile);
}

}  // namespace
}  // namespace qlgfx::testing
