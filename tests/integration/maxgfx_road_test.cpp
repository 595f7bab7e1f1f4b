// The plug-in on the real chain: the host's steps load qloglgfx by name and
// open two viewports on the booted display; per frame each viewport draws a
// triangle on its render thread and swaps through the plug-in.
#include "holdings.h"
#include "maxgfx_viewports.h"
#include "pixel_format.h"
#include "win32/messages.h"

namespace qltest {
namespace {

class MaxGfxRoad : public MaxGfxViewports {
 public:
  static void drawTriangle(float r, float g, float b, float x, float y) { triangle(r, g, b, x, y); }
};

// A viewport's triangle, drawn on its render thread.
struct Draw {
  float r, g, b, x;
  GLenum error = GL_NO_ERROR;
  static void run(void* argument) {
    auto* d = static_cast<Draw*>(argument);
    MaxGfxRoad::drawTriangle(d->r, d->g, d->b, d->x, -0.5f);
    glFinish();
    d->error = glGetError();
  }
};

TEST_F(MaxGfxRoad, TwoViewportsDrawAndSwapThroughThePlugIn) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  const qldemo::Holdings start = qldemo::holdings();
  ASSERT_NO_FATAL_FAILURE(openViewports());

  // The format is the scoring rule's best among the display's formats.
  HDC desktop = GetDC(nullptr);
  const int count = DescribePixelFormat(desktop, 0, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
  const int best = qlgfx::choosePixelFormat(count, [desktop](int index, PIXELFORMATDESCRIPTOR& pfd) {
    return DescribePixelFormat(desktop, index, sizeof pfd, &pfd) != 0;
  });
  ReleaseDC(nullptr, desktop);
  for (GraphicsWindow* v : viewports) {
    HDC dc = GetDC(v->getChildWindow());
    EXPECT_EQ(GetPixelFormat(dc), best);
    ReleaseDC(v->getChildWindow(), dc);
  }

  for (int frame = 0; frame < 2; ++frame) {
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame << " viewport " << k);
      const std::size_t executedBefore = hw().executedWrites().size();
      Draw draw{k == 0 ? 1.0f : 0.0f, 0.5f, k == 0 ? 0.0f : 1.0f, -0.5f + 0.25f * static_cast<float>(frame)};
      viewports[k]->runOnRenderThread(&Draw::run, &draw);
      viewports[k]->addUpdateRect(nullptr);
      viewports[k]->swapScreen();
      viewports[k]->runOnRenderThread(nullptr, nullptr);
      EXPECT_EQ(draw.error, GLenum{GL_NO_ERROR});
      const auto writes = hw().executedWrites();
      const std::vector<board::RegWrite> since(writes.begin() + static_cast<std::ptrdiff_t>(executedBefore),
                                               writes.end());
      EXPECT_TRUE(inOrder(since, triangleGroups(draw.r, draw.g, draw.b, draw.x, -0.5f)));
      // The swap's engine program ran after the triangle.
      bool swapped = false;
      for (const board::RegWrite& w : since) swapped |= w.reg >= 0x921300 && w.reg < 0x921340;
      const auto log = hw().log();
      for (const auto& entry : log) swapped |= entry.access == board::Access::Write && entry.offset == 0xB24000;
      EXPECT_TRUE(swapped);
    }
  }
  EXPECT_TRUE(boardClean());
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_EQ(escapesOf(QLCMD_CREATE_CONTEXT), 2u);

  // The driver string and the extension settings follow what the context
  // says of itself (no settings file: the defaults are the extensions).
  struct Strings {
    std::string vendor, version, extensions;
    static void read(void* argument) {
      auto* s = static_cast<Strings*>(argument);
      const auto text = [](GLenum name) {
        const GLubyte* t = glGetString(name);
        return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
      };
      s->vendor = text(GL_VENDOR);
      s->version = text(GL_VERSION);
      s->extensions = text(GL_EXTENSIONS);
    }
  } strings;
  viewports[1]->runOnRenderThread(&Strings::read, &strings);
  viewports[1]->runOnRenderThread(nullptr, nullptr);
  EXPECT_FALSE(strings.vendor.empty());
  EXPECT_EQ(viewports[0]->getDriverString(), "OpenGL (" + strings.vendor + " v." + strings.version + ")");
  EXPECT_EQ(viewports[0]->queryCapability(13),
            qlgfx::HasGlExtension(strings.extensions.c_str(), "GL_QLKTX_vertex_array"));

  for (GraphicsWindow* v : viewports) EXPECT_TRUE(qlmaxhost::closeViewport(v));
  EXPECT_TRUE(qlmaxhost::waitForThreads(threadsBefore));
  EXPECT_EQ(escapesOf(QLCMD_DELETE_CONTEXT), 2u);
  EXPECT_EQ(qldemo::holdings(), start);
  EXPECT_TRUE(everyEscapeSucceeded());
  DestroyWindow(host);
}

}  // namespace
}  // namespace qltest
