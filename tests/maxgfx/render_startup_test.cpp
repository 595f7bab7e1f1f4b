// The render threads' start-up: the pixel format, sharing with the master,
// the initial state, the probe and the settings load once per process; and
// the swap record.
#include "gfx_fixture.h"
#include "qlp/message_box.h"

namespace qlgfx::testing {
namespace {

using Strings = std::vector<std::string>;

// The slots of a thread's calls.
std::vector<int> slots(const std::vector<qltest::GlCall>& calls) {
  std::vector<int> out;
  for (const qltest::GlCall& c : calls) out.push_back(c.slot);
  return out;
}

std::vector<int> slotsOf(std::initializer_list<const char*> names) {
  std::vector<int> out;
  for (const char* n : names) out.push_back(slotOf(n));
  return out;
}

const std::vector<int> kInitialState = slotsOf(
    {"glLineStipple", "glPolygonOffset", "glLightModeli", "glDepthFunc", "glEnable", "glPixelStorei", "glTexEnvi",
     "glTexParameteri", "glTexParameteri", "glTexParameteri", "glTexParameteri", "glHint", "glPointSize",
     "glGetFloatv", "glEnable", "glEnableClientState", "glEnableClientState"});

// The initial state of an instance above 0: the lights' maximum after the
// light model.
std::vector<int> initialStateWithLights() {
  std::vector<int> s = kInitialState;
  s.insert(s.begin() + 3, slotOf("glGetIntegerv"));
  return s;
}

std::vector<int> concatSlots(std::vector<int> a, int b) {
  a.push_back(b);
  return a;
}

// Vendor, version and extensions, then whether buffer regions work.
const std::vector<int> kProbe = concatSlots(slotsOf({"glGetString", "glGetString", "glGetString"}),
                                            qltest::FakeIcd::kExtensionSlot - 1);

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Startup : public GfxHost {
 protected:
  void SetUp() override {
    GfxHost::SetUp();
    fake.strings = {{GL_VENDOR, "Brevane"}, {GL_VERSION, "1.1.2"},
                    {GL_EXTENSIONS, "GL_EXT_bgraX GL_WIN_swap_hint GL_KTX_buffer_region"}};
    fake.integers[GL_MAX_LIGHTS] = {8};
    fake.floats[GL_POINT_SIZE_RANGE] = {1.0f, 8.0f};
    fake.extensionEntries = {"glAddSwapHintRectWIN", "glBufferRegionEnabled", "glNewBufferRegion",
                             "glDeleteBufferRegion", "glReadBufferRegion", "glDrawBufferRegion"};
  }
};

TEST_F(Startup, TracesOfTheFirstThreeInstances) {
  formats = qltest::answerPixelFormats({goodFormat(), goodFormat(PFD_SWAP_COPY)});
  OglGfxWindow* w0 = openWindow();
  OglGfxWindow* w1 = openWindow();
  w1->runOnRenderThread(nullptr, nullptr);
  OglGfxWindow* w2 = openWindow();
  w2->runOnRenderThread(nullptr, nullptr);
  // Instance 0 chose among both formats (the swap-copy one) and made the
  // master without making it current; 1 and 2 only described the choice.
  EXPECT_EQ(formats->describes.load(), 2 + 1 + 1 + 1);
  EXPECT_EQ(formats->lastSet.load(), 2);
  EXPECT_EQ(gfxProcess().swapModelDefault.load(), 0);
  EXPECT_TRUE(fake.glCalls(w0->renderThreadId()).empty());
  EXPECT_EQ(slots(fake.glCalls(w1->renderThreadId())), concat(initialStateWithLights(), kProbe));
  EXPECT_EQ(slots(fake.glCalls(w2->renderThreadId())), initialStateWithLights());
  EXPECT_EQ(calls("DrvShareLists"), (Strings{"DrvShareLists(1, 2)", "DrvShareLists(1, 3)"}));
  EXPECT_STREQ(w0->getDriverString(), "OpenGL (Brevane v.1.1.2)");

  // Binding the master makes it current on instance 0's thread, with the
  // initial state; the probe does not run again.
  w0->bindSharedContext(w0);
  w0->runOnRenderThread(nullptr, nullptr);
  const std::vector<qltest::GlCall> bound = fake.glCalls(w0->renderThreadId());
  EXPECT_EQ(slots(bound), kInitialState);
  ASSERT_FALSE(bound.empty());
  EXPECT_EQ(bound[0].context, 1);
  // The point size range allowed smooth points.
  EXPECT_EQ(bound[14].args[0], static_cast<std::uint64_t>(GL_POINT_SMOOTH));
  EXPECT_EQ(gfxProcess().extensions.bgra, true);
  EXPECT_EQ(gfxProcess().extensions.swapHint, true);
  EXPECT_EQ(gfxProcess().extensions.bufferRegions, true);
  EXPECT_EQ(gfxProcess().extensions.vertexArray, false);
}

TEST_F(Startup, ASingleViewportProbesWhenItsContextIsBound) {
  OglGfxWindow* w0 = openWindow();
  EXPECT_FALSE(settingsLoaded());
  EXPECT_STREQ(w0->getDriverString(), "");
  w0->bindSharedContext(w0);
  w0->runOnRenderThread(nullptr, nullptr);
  EXPECT_EQ(slots(fake.glCalls(w0->renderThreadId())), concat(kInitialState, kProbe));
  EXPECT_TRUE(settingsLoaded());
  EXPECT_STREQ(w0->getDriverString(), "OpenGL (Brevane v.1.1.2)");
}

TEST_F(Startup, LightsAndTheDriverStringFromWhatTheImplementationAnswers) {
  struct Case {
    std::vector<std::int32_t> maxLights;  // empty: unanswered
    bool vendor;
    int lights;
    const char* driverString;
  };
  const Case cases[] = {
      {{8}, true, 8, "OpenGL (Brevane v.1.1.2)"},
      {{40}, true, 32, "OpenGL (Brevane v.1.1.2)"},
      {{}, false, 8, "OpenGL ( v.1.1.2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lights);
    resetGfxProcess();
    fake.integers.clear();
    if (!c.maxLights.empty()) fake.integers[GL_MAX_LIGHTS] = c.maxLights;
    if (!c.vendor) fake.strings.erase(GL_VENDOR);
    OglGfxWindow* w0 = openWindow();
    OglGfxWindow* w1 = openWindow();
    w1->runOnRenderThread(nullptr, nullptr);
    EXPECT_EQ(w1->getLightCount(), c.lights);
    EXPECT_STREQ(w1->getDriverString(), c.driverString);
    close(w1);
    close(w0);
  }
}

TEST_F(Startup, AFormatThatCannotBeDescribedIsReportedAndSkipped) {
  PIXELFORMATDESCRIPTOR better = goodFormat(PFD_SWAP_COPY);
  formats = qltest::answerPixelFormats({goodFormat(), better, goodFormat()}, {2});
  qlp::clearMessageBoxes();
  OglGfxWindow* w0 = openWindow();
  OglGfxWindow* w1 = openWindow();
  w1->runOnRenderThread(nullptr, nullptr);
  EXPECT_EQ(formats->lastSet.load(), 1);
  std::vector<qlp::MessageBoxRecord> boxes = qlp::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "OGLGFX: SetDCPixelFormat: DescribePixelFormat Failed");
  EXPECT_EQ(boxes[0].caption, "Error");
  (void)w0;
}

// Op 2 through the render thread: what reaches the driver for the swap
// record's state, the window's update region, IncrUpdate and the hint
// entry. A swap shows as the flush SwapBuffers makes first.
TEST_F(Startup, SwapsWithAndWithoutHints) {
  struct Config {
    const char* ini;
    bool hintEntry;
  };
  struct Case {
    int state;  // 0 cleared, 1 a rectangle, -1 the whole window
    bool region;
    // Expected: swapped, and the hint (x, y, width, height) for configs with
    // IncrUpdate and the hint entry.
    bool swap;
    std::vector<std::uint64_t> hint;
  };
  const Config configs[] = {{"[Settings]\nIncrUpdate=1\n", true},
                            {"[Settings]\nIncrUpdate=0\n", true},
                            {"[Settings]\nIncrUpdate=1\n", false}};
  const Case cases[] = {
      {0, false, false, {}},
      {0, true, true, {}},
      // The rectangle (10, 20, 109, 69) on a viewport whose bottom is 299.
      {1, false, true, {10, 231, 100, 50}},
      // United with the update region (5, 60, 20, 100).
      {1, true, true, {5, 200, 105, 81}},
      {-1, false, true, {}},
      {-1, true, true, {}},
  };
  const int hintSlot = qltest::FakeIcd::kExtensionSlot;
  for (const Config& config : configs) {
    SCOPED_TRACE(config.ini);
    resetGfxProcess();
    writeIni(config.ini);
    if (!config.hintEntry) fake.extensionEntries.erase("glAddSwapHintRectWIN");
    OglGfxWindow* w0 = openWindow();
    OglGfxWindow* w1 = openWindow();
    w1->setViewport(0, 0, 400, 299);
    qlp::holdPaintMessages(true);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.state << " " << c.region);
      w1->runOnRenderThread(nullptr, nullptr);
      ValidateRect(w1->getChildWindow(), nullptr);
      const RECT region{5, 60, 20, 100};
      if (c.region) InvalidateRect(w1->getChildWindow(), &region, FALSE);
      w1->clearUpdateRect();
      const RECT kept{10, 20, 109, 69};
      if (c.state == 1) w1->addUpdateRect(&kept);
      if (c.state == -1) w1->addUpdateRect(nullptr);
      fake.clearLogs();
      w1->swapScreen();
      w1->runOnRenderThread(nullptr, nullptr);
      std::vector<std::pair<int, std::vector<std::uint64_t>>> seen;
      for (const qltest::GlCall& call : fake.glCalls(w1->renderThreadId())) seen.push_back({call.slot, call.args});
      std::vector<std::pair<int, std::vector<std::uint64_t>>> expected;
      const bool hint = !c.hint.empty() && config.hintEntry && std::string(config.ini).find("=1") != std::string::npos;
      if (hint) expected.push_back({hintSlot, c.hint});
      if (c.swap) expected.push_back({slotOf("glFlush"), {}});
      EXPECT_EQ(seen, expected);
    }
    qlp::holdPaintMessages(false);
    close(w1);
    close(w0);
    fake.extensionEntries.insert("glAddSwapHintRectWIN");
  }
}

}  // namespace
}  // namespace qlgfx::testing
