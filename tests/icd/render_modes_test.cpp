// glRenderMode, the feedback and selection buffers and their writers, the
// name stack, glPassThrough, the visibility-test extension and the client
// attribute stack, on a current context with the recording device module.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/render_modes.h"
#include "icd/gl_exports.h"
#include "state_fixture.h"

namespace {

using Texts = std::vector<std::string>;
using icdtest::Marks;

class RenderModes : public icdtest::StateTest {
 protected:
  GLint nameDepth() {
    GLint depth = -1;
    glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
    return depth;
  }
};

// glRenderMode's errors and results, and what entering a mode marks and
// tells the device module.
TEST_F(RenderModes, RenderModeResultsAndErrors) {
  GLfloat feedback[8];
  GLuint select[32];
  glFeedbackBuffer(8, GL_2D, feedback);
  glSelectBuffer(32, select);
  forgetMarks();
  module().clear();

  insideBegin(true);
  EXPECT_EQ(glRenderMode(GL_SELECT), 0);
  insideBegin(false);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_EQ(glRenderMode(0x1C03), 0);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(ogl->renderMode, static_cast<GLenum>(GL_RENDER));
  EXPECT_EQ(marked(), (std::set<DWORD>{}));
  EXPECT_EQ(module().texts(), Texts{});

  // From GL_RENDER 0; the change is marked and the module flushed.
  EXPECT_EQ(glRenderMode(GL_FEEDBACK), 0);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(marked(), (std::set<DWORD>{PCM_CHANGE_RENDER_MODE}));
  EXPECT_EQ(module().texts(), Texts{"flush"});
  glPassThrough(1);
  // Re-entering the current mode starts the buffer again, marks nothing.
  forgetMarks();
  EXPECT_EQ(glRenderMode(GL_FEEDBACK), 2);
  EXPECT_EQ(marked(), (std::set<DWORD>{}));
  EXPECT_EQ(glRenderMode(0x1C03), 0);  // an unknown mode changes nothing
  EXPECT_EQ(ogl->renderMode, static_cast<GLenum>(GL_FEEDBACK));
  EXPECT_EQ(glRenderMode(GL_SELECT), 0);  // nothing was written since
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_ENUM));

  // Three hits, then an overflow that leaves -1 though a hit was counted.
  for (GLuint i = 0; i < 3; ++i) {
    glPushName(i);
    _qlOgl_selectHit(1, 2);
  }
  EXPECT_EQ(glRenderMode(GL_SELECT), 3);
  for (GLuint i = 0; i < 40; ++i) glPushName(i);
  _qlOgl_selectHit(1, 2);
  glLoadName(7);
  _qlOgl_selectHit(1, 2);
  EXPECT_EQ(ogl->hitCount, 1);
  EXPECT_EQ(glRenderMode(GL_RENDER), -1);
}

// Entering a mode without its buffer: the error and the mode change, and a
// start as entering makes, with no buffer to write: the old buffer, freed
// or not, is never written again.
TEST_F(RenderModes, EnteringAModeWithoutItsBufferWritesNothing) {
  GLuint select[8] = {};
  glSelectBuffer(8, select);
  glRenderMode(GL_SELECT);
  glPushName(5);
  _qlOgl_selectHit(10, 20);  // a record open in the old buffer
  EXPECT_EQ(glRenderMode(GL_RENDER), 1);
  const std::vector<GLuint> before(select, select + 8);

  glSelectBuffer(4, nullptr);
  EXPECT_EQ(glRenderMode(GL_SELECT), 0);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_EQ(ogl->renderMode, static_cast<GLenum>(GL_SELECT));
  EXPECT_EQ(nameDepth(), 0);
  glPushName(6);
  _qlOgl_selectHit(1, 30);
  _qlOgl_selectHit(2, 40);
  EXPECT_EQ(std::vector<GLuint>(select, select + 8), before);
  EXPECT_EQ(glRenderMode(GL_RENDER), -1);

  GLfloat feedback[4] = {};
  glFeedbackBuffer(4, GL_2D, feedback);
  glRenderMode(GL_FEEDBACK);
  glPassThrough(1);
  glRenderMode(GL_RENDER);
  glFeedbackBuffer(4, GL_2D, nullptr);
  EXPECT_EQ(glRenderMode(GL_FEEDBACK), 0);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  glPassThrough(2);
  EXPECT_EQ(feedback[2], 0.0f);
  EXPECT_EQ(glRenderMode(GL_RENDER), -1);
  // Nothing written leaves 0.
  glRenderMode(GL_FEEDBACK);
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
}

// The buffers' checks, in their order.
TEST_F(RenderModes, BufferErrors) {
  GLfloat feedback[4];
  GLuint select[4];
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum mode;
    GLenum error;
  };
  const Case cases[] = {
      {"a bad type before a bad size", [&] { glFeedbackBuffer(-1, GL_4D_COLOR_TEXTURE + 1, feedback); }, GL_RENDER,
       GL_INVALID_ENUM},
      {"a type below GL_2D", [&] { glFeedbackBuffer(4, GL_2D - 1, feedback); }, GL_RENDER, GL_INVALID_ENUM},
      {"a negative feedback size", [&] { glFeedbackBuffer(-1, GL_2D, feedback); }, GL_RENDER, GL_INVALID_VALUE},
      {"a bad size before the mode", [&] { glFeedbackBuffer(-1, GL_3D, feedback); }, GL_FEEDBACK, GL_INVALID_VALUE},
      {"in feedback", [&] { glFeedbackBuffer(4, GL_3D, feedback); }, GL_FEEDBACK, GL_INVALID_OPERATION},
      {"feedback while selecting", [&] { glFeedbackBuffer(4, GL_3D, feedback); }, GL_SELECT, GL_NO_ERROR},
      {"a negative selection size", [&] { glSelectBuffer(-1, select); }, GL_SELECT, GL_INVALID_VALUE},
      {"selecting", [&] { glSelectBuffer(4, select); }, GL_SELECT, GL_INVALID_OPERATION},
      {"selection in feedback", [&] { glSelectBuffer(4, select); }, GL_FEEDBACK, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ogl->renderMode = c.mode;
    expectErrors(c.call, c.error, GL_INVALID_OPERATION);
  }
  ogl->renderMode = GL_RENDER;
  GLint value = 0;
  glGetIntegerv(GL_FEEDBACK_BUFFER_TYPE, &value);
  EXPECT_EQ(value, GL_3D);
  glGetIntegerv(GL_FEEDBACK_BUFFER_SIZE, &value);
  EXPECT_EQ(value, 4);
  glGetIntegerv(GL_SELECTION_BUFFER_SIZE, &value);
  EXPECT_EQ(value, 4);
}

// The name stack: its errors in selection, silence outside it, and empty
// again once selection ends.
TEST_F(RenderModes, NameStack) {
  GLuint select[4];
  for (GLint i = 0; i < 70; ++i) glPushName(1);
  glPopName();
  glLoadName(2);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(nameDepth(), 0);

  glSelectBuffer(4, select);
  glRenderMode(GL_SELECT);
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    GLint depth;
  };
  const Case cases[] = {
      {"a load on an empty stack", [] { glLoadName(1); }, GL_INVALID_OPERATION, 0},
      {"a pop of an empty stack", [] { glPopName(); }, GL_STACK_UNDERFLOW, 0},
      {"64 pushes", [] { for (int i = 0; i < 64; ++i) glPushName(static_cast<GLuint>(i)); }, GL_NO_ERROR, 64},
      {"the 65th push", [] { glPushName(64); }, GL_STACK_OVERFLOW, 64},
      {"a load", [] { glLoadName(99); }, GL_NO_ERROR, 64},
      {"a pop", [] { glPopName(); }, GL_NO_ERROR, 63},
      {"init", [] { glInitNames(); }, GL_NO_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(nameDepth(), c.depth);
  }
  for (const auto& call : std::vector<std::function<void()>>{[] { glInitNames(); }, [] { glLoadName(1); },
                                                             [] { glPushName(1); }, [] { glPopName(); }}) {
    insideBegin(true);
    call();
    insideBegin(false);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  }
  glPushName(3);
  glPushName(4);
  glLoadName(5);
  EXPECT_EQ(ogl->nameStack[0], 3u);
  EXPECT_EQ(ogl->nameStack[1], 5u);
  glRenderMode(GL_FEEDBACK);
  EXPECT_EQ(nameDepth(), 0);
  glRenderMode(GL_RENDER);
}

// The selection writer: records {count, min, max, names bottom first}, a
// record widened until the name stack changes, and the overflow at each
// word of a record.
TEST_F(RenderModes, HitRecords) {
  struct Case {
    const char* what;
    GLsizei size;
    std::vector<GLuint> words;
    GLint result;
  };
  // Names 7, 8; hits (5, 6), (3, 9); then names 7, 9 and a hit (4, 4).
  const Case cases[] = {
      {"room for both", 10, {2, 3, 9, 7, 8, 2, 4, 4, 7, 9}, 2},
      {"the last name short", 9, {2, 3, 9, 7, 8, 2, 4, 4, 7}, -1},
      {"the second record's minimum short", 6, {2, 3, 9, 7, 8, 2}, -1},
      {"the first record's names short", 4, {2, 5, 6, 7}, -1},
      {"the first record's maximum short", 2, {2, 5}, -1},
      {"no room", 0, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLuint> buffer(12, 0xEEEEEEEEu);
    glSelectBuffer(c.size, buffer.data());
    glRenderMode(GL_SELECT);
    glPushName(7);
    glPushName(8);
    _qlOgl_selectHit(5, 6);
    // The writers run inside a batch too, between glBegin and glEnd.
    insideBegin(true);
    _qlOgl_selectHit(3, 9);
    insideBegin(false);
    glLoadName(9);
    glPopName();
    glPushName(9);
    _qlOgl_selectHit(4, 4);
    EXPECT_EQ(glRenderMode(GL_RENDER), c.result);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<GLuint> expected = c.words;
    expected.resize(12, 0xEEEEEEEEu);
    EXPECT_EQ(buffer, expected);
  }
}

// The feedback writer and glPassThrough: the token, a polygon's count, the
// values; -1 once a value did not fit, never a write past the size.
TEST_F(RenderModes, FeedbackWriter) {
  const GLfloat values[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  struct Case {
    const char* what;
    GLsizei size;
    std::vector<GLfloat> floats;
    GLint result;
  };
  const Case cases[] = {
      {"an exact fit", 8, {1792, 2.5f, 1795, 2, 1.5f, 2.5f, 3.5f, 4.5f}, 8},
      {"a value short", 7, {1792, 2.5f, 1795, 2, 1.5f, 2.5f, 3.5f}, -1},
      {"the count short", 3, {1792, 2.5f, 1795}, -1},
      {"one", 1, {1792}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLfloat> buffer(10, -7.0f);
    glFeedbackBuffer(c.size, GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glPassThrough(2.5f);
    insideBegin(true);
    _qlOgl_feedbackWrite(GL_POLYGON_TOKEN, 2, 4, values);
    insideBegin(false);
    EXPECT_EQ(glRenderMode(GL_RENDER), c.result);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<GLfloat> expected = c.floats;
    expected.resize(10, -7.0f);
    EXPECT_EQ(buffer, expected);
  }
  // glPassThrough outside feedback writes nothing; between glBegin and glEnd
  // it is refused.
  std::vector<GLfloat> buffer(4, -7.0f);
  glFeedbackBuffer(4, GL_2D, buffer.data());
  glPassThrough(1);
  glRenderMode(GL_FEEDBACK);
  expectErrors([] { glPassThrough(3); }, GL_NO_ERROR, GL_INVALID_OPERATION);
  EXPECT_EQ(glRenderMode(GL_RENDER), 2);
  EXPECT_EQ(buffer, (std::vector<GLfloat>{1792, 3, -7, -7}));
}

TEST_F(RenderModes, VisibilityTest) {
  GLubyte results[4];
  expectErrors([&] { glVisibilityBufferQL(-1, results, 1); }, GL_INVALID_VALUE, GL_INVALID_OPERATION);
  ogl->visibilityCount = 3;
  ogl->visibilityOverflow = 1;
  ogl->visibilityStatus = 1;
  glVisibilityBufferQL(4, results, 0);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(ogl->visibilityBuffer, results);
  EXPECT_EQ(ogl->visibilitySize, 4);
  EXPECT_EQ(ogl->visibilityFlag, 0);
  EXPECT_EQ(ogl->visibilityCount, 0);
  EXPECT_EQ(ogl->visibilityOverflow, 0);
  EXPECT_EQ(ogl->visibilityStatus, 0);
  module().clear();
  glNextVisibilityTestQL();
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));

  glEnable(GL_VISIBILITY_TEST_QL);
  module().clear();
  glVisibilityBufferQL(2, results, 1);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_EQ(ogl->visibilitySize, 4);
  expectErrors([] { glNextVisibilityTestQL(); }, GL_NO_ERROR, GL_INVALID_OPERATION);
  EXPECT_EQ(module().texts(), Texts{"fragmentStateChanged(24)"});
}

// The client attribute stack: 16 deep; each bit saves and restores its
// part; a restored pixel store is told to the module, restored arrays are
// marked changed; the array enables stay.
TEST_F(RenderModes, ClientAttribStack) {
  const GLfloat first[3] = {}, second[3] = {};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glVertexPointer(3, GL_FLOAT, 0, first);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glPixelStorei(GL_PACK_ROW_LENGTH, 5);
  glVertexPointer(2, GL_SHORT, 4, second);
  glEnableClientState(GL_VERTEX_ARRAY);
  forgetMarks();
  module().clear();
  glPopClientAttrib();
  EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(ogl->pixel.store.unpack.alignment, 2);
  EXPECT_EQ(ogl->pixel.store.pack.rowLength, 0);
  const OglClientArray& vertex = ogl->vertexArrays.arrays[0];
  EXPECT_EQ(vertex.pointer, first);
  EXPECT_EQ(vertex.size, 3);
  EXPECT_EQ(vertex.type, static_cast<GLenum>(GL_FLOAT));
  EXPECT_EQ(vertex.stride, 12);
  EXPECT_NE(ogl->enable.clientArrayEnables & 0x1, 0u);
  EXPECT_EQ(module().texts(), Texts{"pixelStateChanged(0)"});
  EXPECT_EQ(marked(), (std::set<DWORD>{73, 74, 75, 76, 77, 78}));

  // One bit restores its part alone.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glVertexPointer(2, GL_SHORT, 4, second);
  forgetMarks();
  glPopClientAttrib();
  EXPECT_EQ(ogl->pixel.store.unpack.alignment, 2);
  EXPECT_EQ(ogl->vertexArrays.arrays[0].pointer, second);
  EXPECT_EQ(marked(), (std::set<DWORD>{}));
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glVertexPointer(3, GL_FLOAT, 0, first);
  module().clear();
  glPopClientAttrib();
  EXPECT_EQ(ogl->pixel.store.unpack.alignment, 4);
  EXPECT_EQ(ogl->vertexArrays.arrays[0].pointer, second);
  EXPECT_EQ(module().texts(), Texts{});

  // The depth, and the errors.
  for (int i = 0; i < 16; ++i) glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_STACK_OVERFLOW));
  GLint depth = 0;
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 16);
  expectErrors([] { glPushClientAttrib(0); }, GL_STACK_OVERFLOW, GL_INVALID_OPERATION);
  for (int i = 0; i < 16; ++i) glPopClientAttrib();
  EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
  expectErrors([] { glPopClientAttrib(); }, GL_STACK_UNDERFLOW, GL_INVALID_OPERATION);
}

}  // namespace
