// DrvGetProcAddress and the extension functions it hands out: the names it
// knows, and each function reaching its device-module slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ogl_extensions.h"
#include "core/ogl_nop.h"
#include "core/proc_tables.h"
#include "core/render_modes.h"
#include "icd/gl_exports.h"
#include "icd/ogl_context.h"
#include "icd_harness.h"

namespace {

using Texts = std::vector<std::string>;
using qltest::formatArgument;

// Goes through a plain void function pointer, as the way back does further down. Such a pointer
// may be converted freely but has to be called through its original type.
template <typename Procedure>
PROC asProc(Procedure procedure) {
  return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(procedure));
}

// Each test starts with a current context and an empty call log. The 300 by 200 viewport is set by
// hand so that the size passed to createSurface can be recognised.
class Extensions : public icdtest::DriverTest {
 protected:
  void SetUp() override {
    icdtest::DriverTest::SetUp();
    context = create();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(context));
    context->ogl->viewport.width = 300;
    context->ogl->viewport.height = 200;
    module().clear();
  }
  void TearDown() override {
    // The context is released before it is destroyed, and both happen before the base fixture
    // takes down the driver.
    release(context);
    destroy(context);
    icdtest::DriverTest::TearDown();
  }

  IcdContext* context = nullptr;
};

TEST_F(Extensions, TheTwentyNames) {
  struct Case {
    const char* name;
    PROC expected;
  };
  // Most names map to an exported function. The exceptions are glDrawArraySetQL, taken from the
  // immediate table, glWindowBackBufferHint, which is a no-op, and glQLKTXVertexArray, which is
  // the module's own slot.
  const Case cases[] = {
      {"glTexImage3DEXT", asProc(&glTexImage3DEXT)},
      {"glTexSubImage3DEXT", asProc(&glTexSubImage3DEXT)},
      {"glGetHardwareBufferQLEXT", asProc(&glGetHardwareBufferQLEXT)},
      {"glCreateSurfaceQLEXT", asProc(&glCreateSurfaceQLEXT)},
      {"glSaveSurfaceQLEXT", asProc(&glSaveSurfaceQLEXT)},
      {"glRestoreSurfaceQLEXT", asProc(&glRestoreSurfaceQLEXT)},
      {"glFreeSurfaceQLEXT", asProc(&glFreeSurfaceQLEXT)},
      {"glNewBufferRegion", asProc(&glNewBufferRegion)},
      {"glReadBufferRegion", asProc(&glReadBufferRegion)},
      {"glDrawBufferRegion", asProc(&glDrawBufferRegion)},
      {"glDeleteBufferRegion", asProc(&glDeleteBufferRegion)},
      {"glBufferRegionEnabled", asProc(&glBufferRegionEnabled)},
      {"glAddSwapHintRectWIN", asProc(&glAddSwapHintRectWIN)},
      {"glPolygonOffsetEXT", asProc(&glPolygonOffsetEXT)},
      {"glDrawArraySetQL", asProc(_qlOcm_immediateProcs.glDrawArraySetQL)},
      {"glValidBackBufferHint", asProc(&glValidBackBufferHint)},
      {"glWindowBackBufferHint", asProc(_qlOgl_nop<PFN_glWindowBackBufferHint>)},
      {"glQLKTXVertexArray", asProc(context->dsmPublic->ktxVertexArray)},
      {"glVisibilityBufferQL", asProc(&glVisibilityBufferQL)},
      {"glNextVisibilityTestQL", asProc(&glNextVisibilityTestQL)},
  };
  ASSERT_EQ(std::size(cases), std::size_t{QL_ICD_EXTENSION_COUNT});
  // Expands the driver's own list to strings, so the loop below checks that both lists agree in
  // content and in order.
  const char* listed[] = {
#define QL_LISTED_NAME(name, returnType, params) #name,
      QL_ICD_EXTENSIONS(QL_LISTED_NAME)
#undef QL_LISTED_NAME
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_STREQ(cases[i].name, listed[i]);
    EXPECT_NE(cases[i].expected, nullptr) << cases[i].name;
    EXPECT_EQ(DrvGetProcAddress(cases[i].name), cases[i].expected) << cases[i].name;
  }
  // Compared byte for byte, the NUL included.
  const char* const misses[] = {"glTexImage3DEXT ", "gltexImage3DEXT", "GLNEWBUFFERREGION", "glNewBufferRegio",
                                "glNewBufferRegionX", "", "glBegin", "glColorTableEXT", "_qlOgl_nop"};
  for (const char* miss : misses) EXPECT_EQ(DrvGetProcAddress(miss), nullptr) << '"' << miss << '"';
  EXPECT_EQ(DrvGetProcAddress(nullptr), nullptr);
}

// glQLKTXVertexArray is the module's own procedure, reached directly; none
// when the module left the slot at the no-op or no context is current.
TEST_F(Extensions, TheModulesVertexArray) {
  // Cast back to its real type, the reverse of asProc, before it is called.
  auto ktx = reinterpret_cast<PFN_glQLKTXVertexArray>(
      reinterpret_cast<void (*)()>(DrvGetProcAddress("glQLKTXVertexArray")));
  ASSERT_NE(ktx, nullptr);
  GLfloat data[3] = {};
  GLuint index = 0;
  ktx(data, data, nullptr, &index, &index, nullptr, 1, 0);
  EXPECT_EQ(module().texts(), Texts{"ktxVertexArray(" + formatArgument(&data[0]) + ", " + formatArgument(&data[0]) +
                                    ", null, " + formatArgument(&index) + ", " + formatArgument(&index) +
                                    ", null, 1, 0)"});

  release(context);
  EXPECT_EQ(DrvGetProcAddress("glQLKTXVertexArray"), nullptr);

  // Takes effect when a module next fills its record, so it needs a new context; the fixture's own
  // context keeps its slot.
  module().leaveUnfilled({"ktxVertexArray"});
  IcdContext* plain = create();
  ASSERT_TRUE(makeCurrent(plain));
  EXPECT_EQ(DrvGetProcAddress("glQLKTXVertexArray"), nullptr);
  // One missing slot hides one name; the others are still found.
  EXPECT_NE(DrvGetProcAddress("glNewBufferRegion"), nullptr);
  release(plain);
  EXPECT_TRUE(destroy(plain));
  // Restores the state that TearDown expects.
  ASSERT_TRUE(makeCurrent(context));
}

// What glPolygonOffset received through its slot.
struct PolygonOffset {
  static inline GLfloat factor = 0;
  static inline GLfloat units = 0;
  // A table slot holds a plain function pointer without captured state, so the values are kept in
  // static members.
  static void record(GLfloat f, GLfloat u) {
    factor = f;
    units = u;
  }
};

TEST_F(Extensions, EachFunctionReachesItsSlot) {
  int storage = 0;
  void* surface = &storage;
  void* created = nullptr;
  // The low byte of 0x100 is 0, so merely narrowing the module's answer to a GLboolean would give
  // false. The expected 1 shows that any nonzero answer counts as true.
  module().setResult("validBackBufferHint", 0x100);
  // glValidBackBufferHint asks the module just when this is set.
  context->sum->swapCopy = 1;
  struct Case {
    std::function<GLint()> call;
    GLint result;
    std::string text;
  };
  // The surface comes first in the GL call but last in the slot. Negative origins are clamped to 0
  // while the size stays as given: -5, 7, 10, 20 arrives as 0, 7, 10, 20.
  const Case cases[] = {
      {[&] { return glCreateSurfaceQLEXT(&created, 5); }, 1,
       "createSurface(300, 200, 5, " + formatArgument(&created) + ", 0)"},
      {[&] { return glSaveSurfaceQLEXT(surface, 1, 2, 3, 4, 9); }, 1,
       "saveSurface(1, 2, 3, 4, 9, " + formatArgument(surface) + ")"},
      {[&] { return glRestoreSurfaceQLEXT(surface, 5, 6, 7, 8, 2); }, 1,
       "restoreSurface(5, 6, 7, 8, 2, " + formatArgument(surface) + ")"},
      {[&] { return glFreeSurfaceQLEXT(surface); }, 1, "freeSurface(" + formatArgument(surface) + ")"},
      {[&] {
         glAddSwapHintRectWIN(-5, 7, 10, 20);
         return 0;
       },
       0, "addSwapHintRect(0, 7, 10, 20)"},
      {[&] { return GLint{glValidBackBufferHint(3, -4, 8, 9)}; }, 1, "validBackBufferHint(3, 0, 8, 9)"},
  };
  for (const Case& c : cases) {
    module().clear();
    EXPECT_EQ(c.call(), c.result) << c.text;
    EXPECT_EQ(module().texts(), Texts{c.text});
  }

  // Without PFD_SWAP_COPY the back buffer is never valid; the module is not asked.
  context->sum->swapCopy = 0;
  module().clear();
  EXPECT_EQ(glValidBackBufferHint(0, 0, 8, 8), GL_FALSE);
  EXPECT_TRUE(module().texts().empty());

  // glPolygonOffsetEXT goes through the exported glPolygonOffset.
  context->glob->procTable.slots[319] = reinterpret_cast<IcdProc>(&PolygonOffset::record);
  // The factor passes unchanged, but the bias is scaled by 16777215 to become units: 0.5 *
  // 16777215 = 8388607.5, which a float holds exactly.
  glPolygonOffsetEXT(1.0f, 0.5f);
  EXPECT_EQ(PolygonOffset::factor, 1.0f);
  EXPECT_EQ(PolygonOffset::units, 8388607.5f);
}

TEST_F(Extensions, TheDevicesHardwareBuffers) {
  struct Case {
    DWORD buffers;
    DWORD flags;
    GLint answer;
  };
  // Both the left back buffer and the depth buffer are needed for the 1, and DSM_DEVICE_TEXTURE_HW
  // then adds 2. With either buffer missing the answer is 0, whatever the flags say.
  const Case cases[] = {
      {DSM_BUFFER_BACK_LEFT | DSM_BUFFER_DEPTH, DSM_DEVICE_TEXTURE_HW, 3},
      {DSM_BUFFER_BACK_LEFT | DSM_BUFFER_DEPTH, DSM_DEVICE_GEOMETRY | DSM_DEVICE_ALWAYS, 1},
      {0x7F, DSM_DEVICE_GEOMETRY | DSM_DEVICE_TEXTURE_HW | DSM_DEVICE_ALWAYS, 3},
      {DSM_BUFFER_DEPTH, DSM_DEVICE_TEXTURE_HW, 0},
      {DSM_BUFFER_BACK_LEFT | DSM_BUFFER_STENCIL, DSM_DEVICE_TEXTURE_HW, 0},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    context->dsmPublic->hardwareBuffers = c.buffers;
    context->dsmPublic->deviceFlags = c.flags;
    EXPECT_EQ(glGetHardwareBufferQLEXT(), c.answer) << c.buffers << " " << c.flags;
  }
}

TEST_F(Extensions, WithoutACurrentContextNothingHappens) {
  int storage = 0;
  void* surface = &storage;
  EXPECT_EQ(glBufferRegionEnabled(), 1);
  // Made while the context is current, so that the calls below get a real region and stop for want
  // of a context, not because of a null argument.
  BufferRegion* region = glNewBufferRegion(1);
  ASSERT_NE(region, nullptr);
  release(context);
  module().clear();
  EXPECT_EQ(glGetHardwareBufferQLEXT(), 0);
  EXPECT_EQ(glCreateSurfaceQLEXT(&surface, 1), 0);
  EXPECT_EQ(glSaveSurfaceQLEXT(surface, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(glRestoreSurfaceQLEXT(surface, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(glFreeSurfaceQLEXT(surface), 0);
  EXPECT_EQ(glNewBufferRegion(1), nullptr);
  glReadBufferRegion(region, 0, 0, 10, 10);
  glDrawBufferRegion(region, 0, 0, 10, 10, 0, 0);
  glDeleteBufferRegion(region);
  EXPECT_EQ(glBufferRegionEnabled(), 0);
  glAddSwapHintRectWIN(0, 0, 1, 1);
  EXPECT_EQ(glValidBackBufferHint(0, 0, 1, 1), GL_FALSE);
  glPolygonOffsetEXT(1.0f, 1.0f);
  EXPECT_TRUE(module().texts().empty());
  ASSERT_TRUE(makeCurrent(context));
  // The delete without a context did nothing, so the region is still allocated and is freed here.
  glDeleteBufferRegion(region);
}

// Adds a createSurface that behaves like a real module: it writes the surface through the out
// parameter and answers the width it reserved.
class BufferRegions : public Extensions {
 protected:
  void SetUp() override {
    Extensions::SetUp();
    // The module reserves widths in multiples of 16 and hands out one surface.
    module().onCall("createSurface", [this](const qltest::DsmCall& call) {
      *qltest::argumentPointer<void*>(call.args[3]) = &storage;
      // Rounds up to a multiple of 16: for a width of 30, (30 + 15) / 16 is 2, times 16 gives 32.
      // The arguments are logged as text, hence the conversion.
      module().setResult("createSurface", (std::stoll(call.args[0]) + 15) / 16 * 16);
    });
  }

  bool inPool2(const void* block) const {
    for (GlobPoolNode* node = context->glob->pools->pool2; node != nullptr; node = node->next) {
      if (node->block == block) return true;
    }
    return false;
  }
  std::string saved() const { return formatArgument(static_cast<const void*>(&storage)); }

  int storage = 0;
};

TEST_F(BufferRegions, ANewRegionLivesInPool2) {
  struct Case {
    GLenum type;
    DWORD mask;
  };
  // The mask is 1 shifted left by the type. From 32 on the shift would be undefined, so the mask
  // is 0 and the region is still created.
  const Case cases[] = {{0, 0x1}, {1, 0x2}, {2, 0x4}, {3, 0x8}, {31, 0x80000000u}, {32, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) {
    BufferRegion* region = glNewBufferRegion(c.type);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->bufferMask, c.mask) << c.type;
    EXPECT_EQ(region->surface, nullptr);
    EXPECT_TRUE(inPool2(region));
    glDeleteBufferRegion(region);
    EXPECT_FALSE(inPool2(region));
  }
  // Without a saved surface, neither creating nor deleting a region involves the module.
  EXPECT_TRUE(module().texts().empty());
}

// Without PFD_SWAP_COPY the region keeps the rectangle it saved, and a draw
// of part of it restores the whole of it.
TEST_F(BufferRegions, ReadAndDrawKeepingTheRectangle) {
  BufferRegion* region = glNewBufferRegion(1);
  // The module writes the surface straight into the region's own field, so that field's address
  // appears in the call.
  std::string out = formatArgument(&region->surface);
  glReadBufferRegion(region, 10, 20, 30, 40);
  EXPECT_EQ(module().texts(),
            (Texts{"createSurface(30, 40, 2, " + out + ", 4)", "saveSurface(10, 20, 32, 40, 2, " + saved() + ")"}));
  EXPECT_EQ(region->surface, &storage);
  EXPECT_EQ(region->x, 10);
  EXPECT_EQ(region->y, 20);
  // The reserved 32 replaces the 30 asked for, and the save uses it too. The height is kept as
  // given.
  EXPECT_EQ(region->width, 32);
  EXPECT_EQ(region->height, 40);

  struct Case {
    GLint x, y;
    GLsizei width, height;
    std::string restored;
  };
  // In the third case the saved rectangle spans 10 to 42 by 20 to 60 and the request 20 to 70 by
  // 10 to 15. Covering both gives 10 to 70 by 10 to 60, which is 60 wide and 50 high.
  const Case cases[] = {
      {15, 25, 5, 5, "restoreSurface(10, 20, 32, 40, 2, "},   // inside: the whole saved rectangle
      {0, 0, 100, 100, "restoreSurface(0, 0, 100, 100, 2, "},  // around it: as asked
      {20, 10, 50, 5, "restoreSurface(10, 10, 60, 50, 2, "},   // overlapping: covering both
  };
  for (const Case& c : cases) {
    // Each draw overwrites the region's rectangle, so it is set again before every case.
    region->x = 10;
    region->y = 20;
    region->width = 32;
    region->height = 40;
    module().clear();
    // The last two arguments do not appear in the restore call; 99 would stand out if they did.
    glDrawBufferRegion(region, c.x, c.y, c.width, c.height, 99, 99);
    EXPECT_EQ(module().texts(), Texts{c.restored + saved() + ")"}) << c.restored;
    // The rectangle asked for is kept for the next draw.
    EXPECT_EQ(region->x, c.x);
    EXPECT_EQ(region->y, c.y);
    EXPECT_EQ(region->width, c.width);
    EXPECT_EQ(region->height, c.height);
  }

  // A second read frees the surface it held first.
  module().clear();
  glReadBufferRegion(region, 0, 0, 16, 16);
  EXPECT_EQ(module().texts(), (Texts{"freeSurface(" + saved() + ")", "createSurface(16, 16, 2, " + out + ", 4)",
                                     "saveSurface(0, 0, 16, 16, 2, " + saved() + ")"}));
  module().clear();
  glDeleteBufferRegion(region);
  EXPECT_EQ(module().texts(), Texts{"freeSurface(" + saved() + ")"});
}

TEST_F(BufferRegions, WithSwapCopyTheRectangleIsAsGiven) {
  // In this mode reading stores no rectangle, so drawing has nothing to widen to and passes its
  // own through.
  context->sum->swapCopy = 1;
  BufferRegion* region = glNewBufferRegion(2);
  glReadBufferRegion(region, 10, 20, 30, 40);
  EXPECT_EQ(region->width, 0);  // not kept
  module().clear();
  glDrawBufferRegion(region, 15, 25, 5, 5, 0, 0);
  EXPECT_EQ(module().texts(), Texts{"restoreSurface(15, 25, 5, 5, 4, " + saved() + ")"});
  glDeleteBufferRegion(region);
}

TEST_F(BufferRegions, WhatIsNotDrawnOrRead) {
  BufferRegion* region = glNewBufferRegion(1);
  glDrawBufferRegion(region, 0, 0, 10, 10, 0, 0);  // nothing saved yet
  glReadBufferRegion(region, 0, 0, 0, 10);
  glReadBufferRegion(region, 0, 0, 10, -1);
  EXPECT_TRUE(module().texts().empty());
  // Gives the region a surface, so that the draws below are dropped for their empty or negative
  // size alone.
  glReadBufferRegion(region, 0, 0, 10, 10);
  module().clear();
  glDrawBufferRegion(region, 0, 0, 0, 10, 0, 0);
  glDrawBufferRegion(region, 0, 0, 10, -5, 0, 0);
  // A null region, as glNewBufferRegion gives when pool 2 has no room.
  glReadBufferRegion(nullptr, 0, 0, 10, 10);
  glDrawBufferRegion(nullptr, 0, 0, 10, 10, 0, 0);
  glDeleteBufferRegion(nullptr);
  EXPECT_TRUE(module().texts().empty());
  glDeleteBufferRegion(region);
}

// Rectangles at the ends of the integer range widen without overflow.
TEST_F(BufferRegions, WideningSaturates) {
  BufferRegion* region = glNewBufferRegion(1);
  glReadBufferRegion(region, 0, 0, 16, 16);
  // Written as a subtraction because 2147483648 does not fit an int, so negating it would not give
  // an int constant.
  region->x = -2147483647 - 1;
  region->width = 2147483647;
  region->y = 2147483600;
  region->height = 2147483647;
  module().clear();
  // The left edge is -2147483648 and the right edge 2147483647 + 10, a width of 4294967305 that is
  // capped at 2147483647. Vertically, 2147483600 + 2147483647 from a top of 0 is capped in the
  // same way. The sums need more than 32 bits.
  glDrawBufferRegion(region, 2147483647, 0, 10, 10, 0, 0);
  EXPECT_EQ(module().texts(), Texts{"restoreSurface(-2147483648, 0, 2147483647, 2147483647, 2, " + saved() + ")"});
  glDeleteBufferRegion(region);
}

}  // namespace
