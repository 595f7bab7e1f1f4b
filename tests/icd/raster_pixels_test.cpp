// glBitmap, glDrawPixels, glCopyPixels, glReadPixels and glRect: the order
// of their checks on each kind of visual, what each render mode and the
// raster position's validity make of them, the software buffers they
// allocate first, the pixel token of feedback mode, and what reaches the
// device module.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_context.h"
#include "state_fixture.h"

namespace {

using icdtest::CountingHeap;
using Texts = std::vector<std::string>;
using Floats = std::vector<GLfloat>;

// The visuals of the checks: the harness's RGBA format (depth and stencil
// buffers), the same without them, and colour index with them.
enum class Visual { Rgba, RgbaBare, Index };

// Edits the format in place, and Visual::Rgba passes through unchanged. The comma joins both
// assignments into one statement, so each is governed by the if in front of it.
void changeFormat(Visual visual, PIXELFORMATDESCRIPTOR& f) {
  if (visual == Visual::RgbaBare) f.cDepthBits = 0, f.cStencilBits = 0;
  if (visual == Visual::Index) f.iPixelType = PFD_TYPE_COLORINDEX, f.cColorBits = 8;
}

// The helpers write the context's raster and feedback fields directly instead of going through GL
// calls. Expected values in the tests below therefore rest on the numbers set here.
class PixelOperations : public icdtest::StateTest {
 protected:
  // By default all buffers are in hardware, which keeps software allocations out of the recorded
  // calls. A test that wants such an allocation passes a smaller mask.
  void use(Visual visual, DWORD hardware = qltest::FakeDeviceModule::kAllHardwareBuffers) {
    useFormat([visual](PIXELFORMATDESCRIPTOR& f) { changeFormat(visual, f); }, hardware);
  }
  // Writes x 10, y 20, z 0.5 and w 2 whether or not the position is to be valid, so a test can
  // also check that an invalid position keeps its coordinates. Expected tokens and moves are
  // worked out from these numbers.
  void setRasterPos(bool valid) {
    ogl->current.rasterPosValid = valid ? 1 : 0;
    const GLfloat position[] = {10, 20, 0.5f, 2};
    std::copy(position, position + 4, ogl->current.rasterPos);
  }
  // Feedback into `feedback` with the given type.
  void feedbackMode(GLenum type) {
    // The buffer is sized before its address is taken below, because assign may reallocate. Its 32
    // floats are enough for the largest token checked here: one for the token, four coordinates,
    // four colour values and four texture coordinates make 13.
    feedback.assign(32, -1.0f);
    ogl->renderMode = GL_FEEDBACK;
    ogl->feedbackType = type;
    ogl->feedbackBuffer = feedback.data();
    ogl->feedbackCursor = feedback.data();
    ogl->feedbackSize = static_cast<GLint>(feedback.size());
    ogl->feedbackOverflow = 0;
  }
  // Returns the floats between the start of the buffer and the context's cursor. Call feedbackMode
  // first: until then the cursor does not point into this vector and the range would be
  // meaningless.
  Floats written() const { return Floats(feedback.data(), static_cast<const GLfloat*>(ogl->feedbackCursor)); }
  Floats rasterXY() const { return {ogl->current.rasterPos[0], ogl->current.rasterPos[1]}; }

  Floats feedback;
};

constexpr GLenum kUbyte = GL_UNSIGNED_BYTE;

// One table of the three image commands' checks: format and type against
// the visual and its buffers, sizes, and the refusal between glBegin and
// glEnd.
TEST_F(PixelOperations, TheChecksInTheirOrder) {
  struct Case {
    const char* what;
    Visual visual;
    // Held as a callable because the loop runs it twice, once after the visual is set up and once
    // between glBegin and glEnd.
    std::function<void()> call;
    GLenum error;
    Texts texts;
  };
  auto draw = [](GLsizei w, GLsizei h, GLenum format, GLenum type) {
    // Captures by value, since the parameters are gone by the time the returned lambda runs.
    return [=] { glDrawPixels(w, h, format, type, nullptr); };
  };
  auto read = [](GLsizei w, GLsizei h, GLenum format, GLenum type) {
    return [=] { glReadPixels(1, 2, w, h, format, type, nullptr); };
  };
  auto copy = [](GLsizei w, GLsizei h, GLenum type) { return [=] { glCopyPixels(1, 2, w, h, type); }; };
  // The recorded text shows enums in decimal: 6408 is GL_RGBA and 5121 is GL_UNSIGNED_BYTE.
  const Texts drawn{"drawPixels(2, 3, 6408, 5121, null)"};
  const Texts none{};
  // Rows with two faults pin the order of the checks. A negative height with a bad format gives
  // GL_INVALID_VALUE, and a zero height with one gives no error, so sizes come before formats.
  // Stencil without its buffer and with a bad type gives GL_INVALID_OPERATION, so the buffer comes
  // before the type. Drawing depth without a depth buffer still reaches the module, while reading
  // or copying it is refused.
  const Case cases[] = {
      // glDrawPixels.
      {"draw RGBA", Visual::Rgba, draw(2, 3, GL_RGBA, kUbyte), GL_NO_ERROR, drawn},
      {"draw a negative width", Visual::Rgba, draw(-1, 4, GL_RGBA, kUbyte), GL_INVALID_VALUE, none},
      {"draw a negative height and a bad format", Visual::Rgba, draw(1, -4, 0x190B, kUbyte), GL_INVALID_VALUE, none},
      {"draw a zero width", Visual::Rgba, draw(0, 4, GL_RGBA, kUbyte), GL_NO_ERROR, none},
      {"draw a zero height and a bad format", Visual::Rgba, draw(4, 0, 0x190B, kUbyte), GL_NO_ERROR, none},
      {"draw RGBA in colour index", Visual::Index, draw(2, 3, GL_RGBA, kUbyte), GL_INVALID_OPERATION, none},
      {"draw luminance in colour index", Visual::Index, draw(2, 3, GL_LUMINANCE, kUbyte), GL_INVALID_OPERATION,
       none},
      {"draw BGRA", Visual::Rgba, draw(2, 3, GL_BGRA_EXT, GL_FLOAT), GL_NO_ERROR,
       {"drawPixels(2, 3, 32993, 5126, null)"}},
      {"draw BGR in colour index", Visual::Index, draw(2, 3, GL_BGR_EXT, kUbyte), GL_INVALID_OPERATION, none},
      {"draw indexes in RGBA", Visual::Rgba, draw(2, 3, GL_COLOR_INDEX, GL_BYTE), GL_NO_ERROR,
       {"drawPixels(2, 3, 6400, 5120, null)"}},
      {"draw stencil without a stencil buffer", Visual::RgbaBare, draw(2, 3, GL_STENCIL_INDEX, kUbyte),
       GL_INVALID_OPERATION, none},
      {"draw stencil without one, and a bad type", Visual::RgbaBare, draw(2, 3, GL_STENCIL_INDEX, 0x1407),
       GL_INVALID_OPERATION, none},
      {"draw stencil bits", Visual::Index, draw(2, 3, GL_STENCIL_INDEX, GL_BITMAP), GL_NO_ERROR,
       {"drawPixels(2, 3, 6401, 6656, null)"}},
      {"draw depth without a depth buffer", Visual::RgbaBare, draw(2, 3, GL_DEPTH_COMPONENT, GL_FLOAT), GL_NO_ERROR,
       {"drawPixels(2, 3, 6402, 5126, null)"}},
      {"draw an unknown format", Visual::Rgba, draw(2, 3, 0x190B, kUbyte), GL_INVALID_ENUM, none},
      {"draw colour as bits", Visual::Rgba, draw(2, 3, GL_RGB, GL_BITMAP), GL_INVALID_ENUM, none},
      {"draw an unknown type", Visual::Rgba, draw(2, 3, GL_RGBA, 0x1407), GL_INVALID_ENUM, none},
      // glReadPixels.
      {"read RGBA in colour index", Visual::Index, read(2, 3, GL_RGBA, kUbyte), GL_NO_ERROR,
       {"readPixels(1, 2, 2, 3, 6408, 5121, null)"}},
      {"read indexes in RGBA", Visual::Rgba, read(2, 3, GL_COLOR_INDEX, kUbyte), GL_INVALID_OPERATION, none},
      {"read indexes as bits", Visual::Index, read(2, 3, GL_COLOR_INDEX, GL_BITMAP), GL_NO_ERROR,
       {"readPixels(1, 2, 2, 3, 6400, 6656, null)"}},
      {"read stencil as bits in RGBA", Visual::Rgba, read(2, 3, GL_STENCIL_INDEX, GL_BITMAP), GL_INVALID_OPERATION,
       none},
      {"read RGB as bits in RGBA", Visual::Rgba, read(2, 3, GL_RGB, GL_BITMAP), GL_INVALID_OPERATION, none},
      {"read RGB as bits in colour index", Visual::Index, read(2, 3, GL_RGB, GL_BITMAP), GL_INVALID_ENUM, none},
      {"read stencil without a stencil buffer", Visual::RgbaBare, read(2, 3, GL_STENCIL_INDEX, kUbyte),
       GL_INVALID_OPERATION, none},
      {"read depth without a depth buffer", Visual::RgbaBare, read(2, 3, GL_DEPTH_COMPONENT, GL_FLOAT),
       GL_INVALID_OPERATION, none},
      {"read depth", Visual::Rgba, read(2, 3, GL_DEPTH_COMPONENT, GL_FLOAT), GL_NO_ERROR,
       {"readPixels(1, 2, 2, 3, 6402, 5126, null)"}},
      {"read an unknown format", Visual::Index, read(2, 3, GL_BITMAP, kUbyte), GL_INVALID_ENUM, none},
      {"read an unknown type", Visual::Rgba, read(2, 3, GL_RGBA, GL_COLOR), GL_INVALID_ENUM, none},
      {"read a negative width", Visual::Rgba, read(-2, 3, GL_RGBA, kUbyte), GL_INVALID_VALUE, none},
      {"read a zero height", Visual::Rgba, read(2, 0, GL_RGBA, kUbyte), GL_NO_ERROR, none},
      // glCopyPixels.
      {"copy colour", Visual::RgbaBare, copy(2, 3, GL_COLOR), GL_NO_ERROR, {"copyPixels(1, 2, 2, 3, 6144)"}},
      {"copy depth", Visual::Index, copy(2, 3, GL_DEPTH), GL_NO_ERROR, {"copyPixels(1, 2, 2, 3, 6145)"}},
      {"copy depth without a depth buffer", Visual::RgbaBare, copy(2, 3, GL_DEPTH), GL_INVALID_OPERATION, none},
      {"copy stencil without a stencil buffer", Visual::RgbaBare, copy(2, 3, GL_STENCIL), GL_INVALID_OPERATION,
       none},
      {"copy an image format", Visual::Rgba, copy(2, 3, GL_RGBA), GL_INVALID_ENUM, none},
      {"copy a negative height", Visual::Rgba, copy(2, -3, GL_COLOR), GL_INVALID_VALUE, none},
      {"copy a zero width", Visual::Rgba, copy(0, 3, GL_RGBA), GL_NO_ERROR, none},
  };
  for (const Case& c : cases) {
    // No clear() follows before the texts are compared, so this relies on the switch of visual
    // leaving the record empty.
    use(c.visual);
    setRasterPos(true);
    c.call();
    // GL keeps the first error until it is read, so this read also has to clear it, or the second
    // check below would see the old code.
    EXPECT_EQ(error(), c.error) << c.what;
    EXPECT_EQ(module().texts(), c.texts) << c.what;
    // Between glBegin and glEnd every one is refused first.
    module().clear();
    // Rows that succeed quietly, such as a zero width, must fail here too, which shows that this
    // refusal comes before the return for empty sizes.
    insideBegin(true);
    c.call();
    insideBegin(false);
    EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION}) << c.what << " between glBegin and glEnd";
    EXPECT_TRUE(module().texts().empty()) << c.what << " between glBegin and glEnd";
  }
}

// The render mode and the raster position's validity: GL_RENDER draws at a
// valid position, GL_FEEDBACK writes the token with the raster vertex,
// GL_SELECT draws nothing, and an invalid position stops all three;
// glReadPixels reads whatever they are. glBitmap moves a valid raster
// position in every mode.
TEST_F(PixelOperations, RenderModesAndTheRasterPosition) {
  struct Case {
    const char* what;
    std::function<void()> call;
    // Zero marks a command that writes no token; its module call is then expected in all three
    // modes.
    GLenum token;
    // Null means that nothing reaches the module even in GL_RENDER, as for a bitmap without area.
    const char* text;  // in GL_RENDER
    bool needsPosition;
    Floats moved;  // the raster x and y after the call at a valid position
  };
  // Static storage lets the lambdas below name the array without capturing it.
  static const GLubyte bits[4] = {};
  // The moves start from (10, 20): adding (4, -5) gives (14, 15), and adding (5, 3) gives (15,
  // 23). An empty bitmap draws nothing yet still moves the position and writes its token. The
  // fractions are exact in binary, so the floats can be compared for equality.
  const Case cases[] = {
      {"glBitmap", [] { glBitmap(2, 3, 0.5f, 1.5f, 4, -5, nullptr); }, GL_BITMAP_TOKEN,
       "bitmap(2, 3, 0.5, 1.5, 4, -5, null)", true, {14, 15}},
      {"glBitmap of nothing", [] { glBitmap(0, 0, 0, 0, 5, 3, nullptr); }, GL_BITMAP_TOKEN, nullptr, true, {15, 23}},
      {"glBitmap of no rows", [] { glBitmap(8, 0, 0, 0, 0.25f, 0, bits); }, GL_BITMAP_TOKEN, nullptr, true,
       {10.25f, 20}},
      {"glDrawPixels", [] { glDrawPixels(2, 3, GL_RGBA, kUbyte, nullptr); }, GL_DRAW_PIXEL_TOKEN,
       "drawPixels(2, 3, 6408, 5121, null)", true, {10, 20}},
      {"glCopyPixels", [] { glCopyPixels(1, 2, 2, 3, GL_COLOR); }, GL_COPY_PIXEL_TOKEN,
       "copyPixels(1, 2, 2, 3, 6144)", true, {10, 20}},
      {"glReadPixels", [] { glReadPixels(1, 2, 2, 3, GL_RGBA, kUbyte, nullptr); }, 0,
       "readPixels(1, 2, 2, 3, 6408, 5121, null)", false, {10, 20}},
  };
  for (const Case& c : cases) {
    for (bool valid : {true, false}) {
      const std::string what = std::string(c.what) + (valid ? "" : " at an invalid position");
      // At an invalid position even glBitmap has to leave the coordinates as they were.
      const Floats after = valid ? c.moved : Floats{10, 20};
      const bool reaches = valid || !c.needsPosition;
      const Texts rendered = c.text != nullptr && reaches ? Texts{c.text} : Texts{};
      // What the module should see outside GL_RENDER: the same call for the command without a
      // token, nothing for the others.
      const Texts read = c.token == 0 ? rendered : Texts{};

      setRasterPos(valid);
      ogl->renderMode = GL_RENDER;
      module().clear();
      c.call();
      EXPECT_EQ(module().texts(), rendered) << what << " in GL_RENDER";
      EXPECT_EQ(rasterXY(), after) << what << " in GL_RENDER";

      // Set again before each mode because glBitmap has just moved it. Without this the first case
      // would go on from (14, 15) and end at (18, 10).
      setRasterPos(valid);
      feedbackMode(GL_2D);
      module().clear();
      c.call();
      EXPECT_EQ(module().texts(), read) << what << " in GL_FEEDBACK";
      // The token holds the position from before the move: the first glBitmap writes 10, 20
      // although the raster position ends at (14, 15).
      const Floats token = c.token != 0 && valid ? Floats{static_cast<GLfloat>(c.token), 10, 20} : Floats{};
      EXPECT_EQ(written(), token) << what << " in GL_FEEDBACK";
      EXPECT_EQ(rasterXY(), after) << what << " in GL_FEEDBACK";

      setRasterPos(valid);
      ogl->renderMode = GL_SELECT;
      module().clear();
      c.call();
      EXPECT_EQ(module().texts(), read) << what << " in GL_SELECT";
      EXPECT_EQ(rasterXY(), after) << what << " in GL_SELECT";
      // One read covers all three modes, since an error from an earlier one would still be held.
      EXPECT_EQ(error(), GLenum{GL_NO_ERROR}) << what;
    }
  }
  // A refused glBitmap moves nothing.
  ogl->renderMode = GL_RENDER;
  // The loop ends with an invalid position, at which glBitmap moves nothing anyway. It must be
  // valid here for an unchanged position to prove that the refusal stopped the move.
  setRasterPos(true);
  glBitmap(-1, 2, 0, 0, 5, 5, nullptr);
  EXPECT_EQ(error(), GLenum{GL_INVALID_VALUE});
  // The extra parentheses keep the macro from taking the comma inside the braces as an argument
  // separator.
  EXPECT_EQ(rasterXY(), (Floats{10, 20}));
  insideBegin(true);
  glBitmap(1, 1, 0, 0, 5, 5, nullptr);
  insideBegin(false);
  EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION});
  EXPECT_EQ(rasterXY(), (Floats{10, 20}));
}

// The raster vertex of a pixel token in each feedback type: x, y; z; w for
// GL_4D_COLOR_TEXTURE; the colour (or the index as one float); the texture
// coordinates.
TEST_F(PixelOperations, ThePixelTokenFollowsTheFeedbackType) {
  struct Case {
    GLenum type;
    Floats rgba;
    Floats index;
  };
  const Floats c{0.125f, 0.25f, 0.5f, 1};
  const Floats t{5, 6, 7, 8};
  // Concatenates the parts in order, so a row can be written as coordinates, colour and texture
  // coordinates.
  auto join = [](std::initializer_list<Floats> parts) {
    Floats all;
    for (const Floats& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // With the token in front, GL_3D_COLOR takes 1 + 3 + 4 = 8 floats in RGBA but 1 + 3 + 1 = 5 in
  // colour index, where the single -9 replaces the four colour values.
  const Case cases[] = {
      {GL_2D, {10, 20}, {10, 20}},
      {GL_3D, {10, 20, 0.5f}, {10, 20, 0.5f}},
      {GL_3D_COLOR, join({{10, 20, 0.5f}, c}), {10, 20, 0.5f, -9}},
      {GL_3D_COLOR_TEXTURE, join({{10, 20, 0.5f}, c, t}), join({{10, 20, 0.5f, -9}, t})},
      {GL_4D_COLOR_TEXTURE, join({{10, 20, 0.5f, 2}, c, t}), join({{10, 20, 0.5f, 2, -9}, t})},
  };
  for (Visual visual : {Visual::Rgba, Visual::Index}) {
    use(visual);
    for (const Case& k : cases) {
      setRasterPos(true);
      // Raster colour, index and texture coordinates are set for both visuals, so a token that
      // picked the wrong colour source would show up as a mismatch.
      std::copy(c.begin(), c.end(), ogl->current.rasterColor);
      std::copy(t.begin(), t.end(), ogl->current.rasterTexCoord);
      ogl->current.rasterIndex = -9;
      feedbackMode(k.type);
      // Neither the source rectangle nor the size goes into the token, so any image command with a
      // valid type would give the same vertex.
      glCopyPixels(0, 0, 1, 1, GL_COLOR);
      const Floats& values = visual == Visual::Rgba ? k.rgba : k.index;
      EXPECT_EQ(written(), join({{static_cast<GLfloat>(GL_COPY_PIXEL_TOKEN)}, values}))
          << k.type << (visual == Visual::Rgba ? " RGBA" : " colour index");
    }
  }
}

// The software depth and stencil buffers: allocated by the first GL_RENDER
// image that needs them, reported once, before the slot; GL_OUT_OF_MEMORY
// (and nothing drawn) when they cannot be had.
TEST_F(PixelOperations, TheFirstImageAllocatesItsSoftwareBuffer) {
  // Only the two colour buffers are in hardware, which leaves depth and stencil to be allocated in
  // software.
  use(Visual::Rgba, DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT);
  setRasterPos(true);
  // Nothing is allocated in feedback or at an invalid position.
  feedbackMode(GL_2D);
  // Feedback takes its token from this call, but the buffer must stay unallocated; the empty
  // record below checks this together with the copy at an invalid position.
  glDrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  ogl->renderMode = GL_RENDER;
  setRasterPos(false);
  glCopyPixels(0, 0, 1, 1, GL_DEPTH);
  EXPECT_TRUE(module().texts().empty());

  setRasterPos(true);
  // Two draws and a copy share one allocation: bufferAllocated(1) appears once, ahead of the first
  // draw. The argument is 1 for depth here and 2 for stencil further down.
  glDrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  glDrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  glCopyPixels(0, 0, 1, 1, GL_DEPTH);
  EXPECT_EQ(module().texts(), (Texts{"bufferAllocated(1)", "drawPixels(1, 1, 6402, 5126, null)",
                                     "drawPixels(1, 1, 6402, 5126, null)", "copyPixels(0, 0, 1, 1, 6145)"}));
  // The depth bit has to be gone once the buffer exists, so that later images do not ask for it
  // again.
  EXPECT_EQ(context->ocm->buffersToAllocate & DSM_BUFFER_DEPTH, 0u);

  // The stencil buffer, by glReadPixels in any mode; first without memory.
  module().clear();
  ogl->renderMode = GL_SELECT;
  // Matches the request by its exact size, 640 * 480 = 307200 bytes at one byte per pixel, so it
  // depends on the size of the harness's drawable.
  CountingHeap::state().failSize = std::size_t{640} * 480;  // the 8-bit stencil buffer
  glReadPixels(0, 0, 1, 1, GL_STENCIL_INDEX, kUbyte, nullptr);
  EXPECT_EQ(error(), GLenum{GL_OUT_OF_MEMORY});
  EXPECT_TRUE(module().texts().empty());
  // The heap state is shared, so the failure is switched off before the retry. The same read then
  // succeeds, which shows that a failed allocation stays pending.
  CountingHeap::state().failSize = 0;
  glReadPixels(0, 0, 1, 1, GL_STENCIL_INDEX, kUbyte, nullptr);
  ogl->renderMode = GL_RENDER;
  // The read in GL_SELECT has already allocated the stencil buffer, so this copy is recorded
  // without another bufferAllocated.
  glCopyPixels(0, 0, 1, 1, GL_STENCIL);
  EXPECT_EQ(module().texts(), (Texts{"bufferAllocated(2)", "readPixels(0, 0, 1, 1, 6401, 5121, null)",
                                     "copyPixels(0, 0, 1, 1, 6146)"}));
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
}

// A change waiting for validation is validated before the module's slot
// gets the call, with its arguments as given.
TEST_F(PixelOperations, APendingChangeIsValidatedBeforeTheSlot) {
  struct Case {
    const char* slot;
    std::function<void()> call;
    std::string text;
  };
  static const GLubyte bits[4] = {};
  // Formatted by the fake module's own helper, so the expected text agrees with the recorded one
  // wherever the array is placed.
  const std::string address = qltest::formatArgument(static_cast<const GLubyte*>(bits));
  const Case cases[] = {
      {"bitmap", [] { glBitmap(2, 3, 0.5f, 1.5f, 4, 5, bits); },
       "bitmap(2, 3, 0.5, 1.5, 4, 5, " + address + ")"},
      {"drawPixels", [] { glDrawPixels(3, 4, GL_RED, GL_SHORT, bits); },
       "drawPixels(3, 4, 6403, 5122, " + address + ")"},
      {"copyPixels", [] { glCopyPixels(-5, 7, 3, 4, GL_COLOR); }, "copyPixels(-5, 7, 3, 4, 6144)"},
      {"readPixels", [] { glReadPixels(-5, 7, 3, 4, GL_ALPHA, GL_INT, nullptr); },
       "readPixels(-5, 7, 3, 4, 6406, 5124, null)"},
  };
  setRasterPos(true);
  for (const Case& c : cases) {
    // Starts nonzero so that the check below fails if the slot is never called.
    DWORD pendingAtSlot = 1;
    module().onCall(c.slot, [&](const qltest::DsmCall& call) { pendingAtSlot = call.context->pcm->validationPending; });
    // Whichever shade model is current, one of these two calls changes it, so a change is waiting
    // while the final state is GL_SMOOTH.
    glShadeModel(GL_FLAT);
    glShadeModel(GL_SMOOTH);
    // Without a pending change the zero seen at the slot would prove nothing.
    ASSERT_NE(context->pcm->validationPending, 0u) << c.slot;
    module().clear();
    c.call();
    // The hook refers to a local of this iteration, so it is removed before that variable goes out
    // of scope.
    module().onCall(c.slot, {});
    EXPECT_EQ(pendingAtSlot, 0u) << c.slot;
    // Counts calls of this slot alone, leaving room for others that validation itself may record.
    EXPECT_EQ(module().calls(c.slot).size(), 1u) << c.slot;
    EXPECT_EQ(module().calls(c.slot).at(0).text, c.text);
  }
}

// glRect as a polygon through the exported glVertex2 of its type (here the
// device path's entries, which the recording module keeps).
TEST_F(PixelOperations, EveryRectangleIsAPolygonOfFourVertices) {
  // Answers the request for an immediate table by installing the fake's recording entries, so the
  // vertices of glRect show up in the module's texts. It has to be in place before the validation
  // below.
  module().onCall("installImmediateTable", [](const qltest::DsmCall& call) {
    call.context->diPublic->installImmediateProcs(&qltest::FakeDeviceModule::immediateTable());
  });
  context->dsmPublic->deviceFlags = DSM_DEVICE_GEOMETRY | DSM_DEVICE_ALWAYS;
  // The flags above are written directly, so the geometry path is marked dirty to have the
  // validation choose it again.
  _qlPcm_markDirty(context, PCM_CHANGE_GEOMETRY_PATH);
  _qlPcm_validate(context);
  // Stops the test here if the device path was not chosen, as the vertices would then not go
  // through the recording entries.
  ASSERT_EQ(context->pcm->vertexPath, PCM_PATH_DEVICE);

  const GLdouble d[] = {1.5, 2, 3, 4.25};
  const GLfloat f[] = {1.5f, 2, 3, 4.25f};
  const GLint i[] = {1, 2, 3, 4};
  const GLshort s[] = {-1, 2, 3, -4};
  struct Case {
    std::function<void()> call;
    const char* entry;
    const char* corners[4];
  };
  // The corners run (x1, y1), (x2, y1), (x2, y2), (x1, y2) from the two given points. They are not
  // sorted: glRects(-1, 2, 3, -4) keeps y1 = 2 above y2 = -4 and so winds the other way.
  const Case cases[] = {
      {[] { glRectd(1.5, 2, 3, 4.25); }, "glVertex2d", {"1.5, 2", "3, 2", "3, 4.25", "1.5, 4.25"}},
      {[&] { glRectdv(d, d + 2); }, "glVertex2d", {"1.5, 2", "3, 2", "3, 4.25", "1.5, 4.25"}},
      {[] { glRectf(1.5f, 2, 3, 4.25f); }, "glVertex2f", {"1.5, 2", "3, 2", "3, 4.25", "1.5, 4.25"}},
      {[&] { glRectfv(f, f + 2); }, "glVertex2f", {"1.5, 2", "3, 2", "3, 4.25", "1.5, 4.25"}},
      {[] { glRecti(1, 2, 3, 4); }, "glVertex2i", {"1, 2", "3, 2", "3, 4", "1, 4"}},
      {[&] { glRectiv(i, i + 2); }, "glVertex2i", {"1, 2", "3, 2", "3, 4", "1, 4"}},
      {[] { glRects(-1, 2, 3, -4); }, "glVertex2s", {"-1, 2", "3, 2", "3, -4", "-1, -4"}},
      {[&] { glRectsv(s, s + 2); }, "glVertex2s", {"-1, 2", "3, 2", "3, -4", "-1, -4"}},
  };
  for (const Case& c : cases) {
    module().clear();
    c.call();
    // 9 is GL_POLYGON. The begin is recorded as a call of the module itself, while the vertices
    // and glEnd come through the immediate table and carry its prefix.
    Texts expected{"begin(9)"};
    for (const char* corner : c.corners) expected.push_back(std::string("immediate.") + c.entry + "(" + corner + ")");
    expected.push_back("immediate.glEnd");
    EXPECT_EQ(module().texts(), expected) << c.entry;
  }
  module().clear();
  // A rectangle opens its own polygon, so inside another primitive it must be refused before its
  // begin or any vertex is sent.
  insideBegin(true);
  glRecti(1, 2, 3, 4);
  insideBegin(false);
  EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION});
  EXPECT_TRUE(module().texts().empty());
}

}  // namespace
