// The differential table of display lists: each row's calls made
// immediately, compiled then called, and compiled and executed then called,
// from fresh contexts of the software pipeline, compared by the first error,
// the current values and the feedback buffer or selection hits. Small
// vertex-pool segments make long primitives cross blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../pipeline/pcm_fixture.h"
#include "core/ogl_env.h"
#include "dlist/dlm_pool.h"
#include "icd/gl_exports.h"
#include "support/dl_differential.h"
#include "support/dl_tables.h"

namespace {

using qltest::DlRow;
using namespace qltest::dltables;

class ListDifferential : public pcmtest::PcmTest {
 protected:
  void SetUp() override {
    PcmTest::SetUp();
    _qlDlm_setSegmentSize(1024);
    arms.freshContext = [this](bool colourIndex) {
      recreate([colourIndex](PIXELFORMATDESCRIPTOR& f) {
        f = icdtest::rgbaFormat();
        if (colourIndex) {
          f.iPixelType = PFD_TYPE_COLORINDEX;
          f.cColorBits = 8;
        }
      });
      glViewport(0, 0, 200, 100);
    };
    arms.setOptimize = [](bool optimize) {
      _qlOgl_envTable[QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION].value = optimize ? "TRUE" : nullptr;
    };
  }
  void TearDown() override {
    arms.setOptimize(false);
    _qlDlm_setSegmentSize(0);
    PcmTest::TearDown();
  }
  qltest::DlArms arms;
};


TEST_F(ListDifferential, ListsDrawAsTheImmediateCalls) {
  for (const DlRow& row : rows()) dlCompareArms(row, arms);
}

TEST_F(ListDifferential, ListsCompiledWithMergingDrawAsTheImmediateCalls) {
  for (const DlRow& row : rows()) dlCompareArms(row, arms, true);
  for (const StripState state : kStripStates) {
    SCOPED_TRACE(state.polygonMode + (state.cullFront ? 0x10000 : 0));
    qltest::DlArms shaded = arms;
    shaded.freshContext = [this, state](bool colourIndex) {
      arms.freshContext(colourIndex);
      dlCompileHidesEdges();
      state.set();
    };
    for (const DlRow& row : mergingRows()) dlCompareArms(row, shaded, true);
  }
}

TEST_F(ListDifferential, ListsCalledInsideAPrimitiveDrawAsTheCallsThere) {
  qltest::DlArms withArrays = arms;
  withArrays.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlArrayState();
  };
  for (const bool optimize : {false, true}) {
    for (const InsidePointsRow& inside : calledInsidePointsRows()) {
      qltest::dlCompareInsidePoints(inside.row, inside.mergedInside, withArrays, optimize);
    }
  }
}

// Lists that call a list leaving a primitive open, merged or not.
TEST_F(ListDifferential, ListsAfterACallThatLeavesAPrimitiveOpenDrawAsTheCalls) {
  qltest::DlArms calling = arms;
  calling.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlArrayState();
    dlCompileOpensPoints();
  };
  for (const bool optimize : {false, true}) {
    for (const DlRow& row : callingRows()) dlCompareArms(row, calling, optimize);
  }
}

// Without heap for the records as given, a merging list's first block is not
// rewritten: nothing is reported, and the list draws its calls inside the
// points and outside a primitive.
TEST_F(ListDifferential, AFirstBlockWithoutRoomForItsGivenRecordsStaysAsGiven) {
  constexpr GLuint kList = 1;
  DlRow row{"triangles of a strip", [] {
              glBegin(GL_TRIANGLES);
              stripTriangles();
              glEnd();
            }};
  auto insidePoints = [&] {
    glBegin(GL_POINTS);
    row.calls();
    glEnd();
  };
  arms.freshContext(false);
  const qltest::DlCapture there = qltest::dlCapture(row, insidePoints);
  const qltest::DlCapture outside = qltest::dlCapture(row, row.calls);
  arms.setOptimize(true);
  glNewList(kList, GL_COMPILE);
  row.calls();
  // The piece closes at glEndList; its copy is the first heap request there.
  icdtest::CountingHeap::state().failAt = icdtest::CountingHeap::state().allocations + 1;
  glEndList();
  icdtest::CountingHeap::state().failAt = 0;
  arms.setOptimize(false);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(qltest::dlCapture(row, [] {
              glBegin(GL_POINTS);
              glCallList(kList);
              glEnd();
            }),
            there);
  EXPECT_EQ(qltest::dlCapture(row, [] { glCallList(kList); }), outside);
}

TEST_F(ListDifferential, StateCommandsInListsActAsTheImmediateCalls) {
  for (const DlRow& row : stateRows()) dlCompareArms(row, arms);
}


// Maps made immediately; the grid and the evaluations in the list.
TEST_F(ListDifferential, EvaluatorCommandsInListsDrawAsTheImmediateCalls) {
  qltest::DlArms mapped = arms;
  mapped.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlMapEvaluators();
  };
  for (const DlRow& row : evaluatorRows()) dlCompareArms(row, mapped);
}

// The copy-texture calls: the levels they make, their errors, and the copies
// the device module is asked for (all but the texture object's address,
// which a fresh context changes).
TEST_F(ListDifferential, CopyTextureCommandsInListsActAsTheImmediateCalls) {
  module().onCall("chooseTexFormat", [](const qltest::DsmCall& call) {
    *qltest::argumentPointer<INT>(call.args[2]) = 9;
    *qltest::argumentPointer<INT>(call.args[3]) = 4;
  });
  auto levels = [this] {
    std::vector<GLfloat> values =
        read([](GLenum at, GLenum name, GLfloat* value) { glGetTexLevelParameterfv(at, 0, name, value); },
             {GL_TEXTURE_1D, GL_TEXTURE_2D},
             {GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_BORDER, GL_TEXTURE_INTERNAL_FORMAT});
    for (const char* slot : {"copyTexSubImage1D", "copyTexSubImage2D"}) {
      for (const qltest::DsmCall& call : module().calls(slot)) {
        for (std::size_t arg = 1; arg < call.args.size(); ++arg) values.push_back(std::stof(call.args[arg]));
      }
    }
    module().clear();
    return values;
  };
  std::vector<DlRow> table = {
      {"images and sub-images",
       [] {
         glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 3, 8, 4, 0);
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 5, 6, 4, 2);
         glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 1, 1, 18, 1);
         glCopyTexSubImage1D(GL_TEXTURE_1D, 0, -1, 7, 8, 6);
       }},
      {"a size not a power of two",
       [] {
         glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 0, 0, 6, 0);
         glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 4, 4, 0);
       }},
      {"a sub-image past its level",
       [] {
         glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 4, 4, 0);
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 0, 0, 0, 4, 1);
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 0, 0, 0, 2, 1);
       }},
      {"a sub-image of a level without an image", [] { glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 0, 0, 0, 1); }},
      {"an invalid internal format", [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, 7, 0, 0, 4, 4, 0); }},
  };
  for (DlRow& row : table) {
    row.readings = levels;
    dlCompareArms(row, arms);
  }
}
// Image calls with two faults each: a list gives the error the call gives
// made at once, whichever fault the call checks first and whatever the state
// when the list runs (inside glBegin, a level without an image).
TEST_F(ListDifferential, RefusedImageCallsInListsGiveTheImmediateCallsErrors) {
  module().setResult("checkTextureSize", 1);
  static const GLubyte texels[4 * 4 * 4] = {};
  const auto withTexture = [](auto&& call) {
    return [call] {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
      call();
    };
  };
  const auto insideBegin = [](auto&& call) {
    return [call] {
      glBegin(GL_POINTS);
      call();
      glEnd();
    };
  };
  const std::vector<DlRow> table = {
      {"sub-image: a negative height and an unknown format",
       withTexture([] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, -32, 0x2701, GL_UNSIGNED_BYTE, texels); })},
      {"sub-image: a negative width and an unknown type",
       withTexture([] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -1, 2, GL_RGBA, GL_2_BYTES, texels); })},
      {"sub-image: a target of another dimension and a negative width",
       withTexture([] { glTexSubImage1D(GL_TEXTURE_2D, 0, 0, -1, GL_RGBA, GL_UNSIGNED_BYTE, texels); })},
      {"sub-image: a level without an image and an unknown format",
       [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, 0x2701, GL_UNSIGNED_BYTE, texels); }},
      {"sub-image: a bitmap type of colours inside glBegin",
       withTexture(insideBegin([] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_BITMAP, texels); }))},
      {"image: an unknown format inside glBegin",
       insideBegin([] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, texels); })},
      {"image: a target of another dimension inside glBegin",
       insideBegin([] { glTexImage1D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels); })},
      {"pixels: an unknown format inside glBegin",
       insideBegin([] { glDrawPixels(2, 2, 0x2701, GL_UNSIGNED_BYTE, texels); })},
      {"pixels: a bitmap type of colours inside glBegin",
       insideBegin([] { glDrawPixels(2, 2, GL_RGBA, GL_BITMAP, texels); })},
      {"bitmap: a negative width inside glBegin", insideBegin([] { glBitmap(-1, 2, 0, 0, 1, 1, texels); })},
  };
  for (const DlRow& row : table) dlCompareArms(row, arms);
}

// Parameter calls of every form with a parameter name they do not take,
// inside glBegin: a list gives the error the call gives made at once, the
// forms that test the name first and those that test glBegin first alike.
TEST_F(ListDifferential, RefusedParametersInsideBeginInListsGiveTheImmediateCallsErrors) {
  static const GLint ints[4] = {1, 2, 3, 4};
  static const GLfloat floats[4] = {1, 2, 3, 4};
  static const GLdouble doubles[4] = {1, 2, 3, 4};
  constexpr GLenum kBad = GL_PROJECTION_STACK_DEPTH;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"glLightf", [] { glLightf(GL_LIGHT0, kBad, 1); }},
      {"glLighti", [] { glLighti(GL_LIGHT0, kBad, 1); }},
      {"glLightfv", [] { glLightfv(GL_LIGHT0, kBad, floats); }},
      {"glLightiv", [] { glLightiv(GL_LIGHT0, kBad, ints); }},
      {"glLightModelf", [] { glLightModelf(kBad, 1); }},
      {"glLightModeli", [] { glLightModeli(kBad, 1); }},
      {"glLightModelfv", [] { glLightModelfv(kBad, floats); }},
      {"glLightModeliv", [] { glLightModeliv(kBad, ints); }},
      {"glFogf", [] { glFogf(kBad, 1); }},
      {"glFogi", [] { glFogi(kBad, 1); }},
      {"glFogfv", [] { glFogfv(kBad, floats); }},
      {"glFogiv", [] { glFogiv(kBad, ints); }},
      {"glTexEnvf", [] { glTexEnvf(GL_TEXTURE_ENV, kBad, 1); }},
      {"glTexEnvi", [] { glTexEnvi(GL_TEXTURE_ENV, kBad, 1); }},
      {"glTexEnvfv", [] { glTexEnvfv(GL_TEXTURE_ENV, kBad, floats); }},
      {"glTexEnviv", [] { glTexEnviv(GL_TEXTURE_ENV, kBad, ints); }},
      {"glTexGenf", [] { glTexGenf(GL_S, kBad, 1); }},
      {"glTexGeni", [] { glTexGeni(GL_S, kBad, 1); }},
      {"glTexGend", [] { glTexGend(GL_S, kBad, 1); }},
      {"glTexGenfv", [] { glTexGenfv(GL_S, kBad, floats); }},
      {"glTexGeniv", [] { glTexGeniv(GL_S, kBad, ints); }},
      {"glTexGendv", [] { glTexGendv(GL_S, kBad, doubles); }},
      {"glTexParameterf", [] { glTexParameterf(GL_TEXTURE_2D, kBad, 1); }},
      {"glTexParameteri", [] { glTexParameteri(GL_TEXTURE_2D, kBad, 1); }},
      {"glTexParameterfv", [] { glTexParameterfv(GL_TEXTURE_2D, kBad, floats); }},
      {"glTexParameteriv", [] { glTexParameteriv(GL_TEXTURE_2D, kBad, ints); }},
      {"glMateriali", [] { glMateriali(GL_FRONT, kBad, 1); }},
      {"glMaterialiv", [] { glMaterialiv(GL_FRONT, kBad, ints); }},
  };
  for (const auto& [name, call] : calls) {
    dlCompareArms({name, [call] { glBegin(GL_POINTS); call(); glEnd(); }}, arms);
  }
}

// glBegin of modes that are none, one of them the bit pattern of -1.
TEST_F(ListDifferential, BeginOfAnUnknownModeInListsGivesTheImmediateCallsError) {
  const std::vector<DlRow> table = {
      {"mode 10", [] { glBegin(10); glVertex2f(0.25f, 0.5f); glEnd(); }},
      {"mode 0xFFFFFFFE", [] { glBegin(0xFFFFFFFEu); glVertex2f(0.25f, 0.5f); glEnd(); }},
      {"mode 0xFFFFFFFF", [] { glBegin(0xFFFFFFFFu); glVertex2f(0.25f, 0.5f); glEnd(); }},
      {"mode 0xFFFFFFFF alone, twice", [] { glBegin(0xFFFFFFFFu); glBegin(0xFFFFFFFFu); }},
      {"mode 0xFFFFFFFF after a primitive",
       [] {
         glBegin(GL_POINTS);
         glVertex2f(0.25f, 0.5f);
         glEnd();
         glBegin(0xFFFFFFFFu);
         glVertex2f(0.5f, 0.5f);
         glEnd();
       }},
  };
  for (const DlRow& row : table) dlCompareArms(row, arms);
}

// Array draws with two faults each: a list gives the error the call gives
// made at once, whichever fault the call checks first.
TEST_F(ListDifferential, RefusedArrayDrawsInListsGiveTheImmediateCallsErrors) {
  static const GLubyte indices[4] = {0, 1, 2, 3};
  const std::vector<DlRow> table = {
      {"elements: an unknown mode and a negative count", [] { glDrawElements(0x8063, -32, GL_UNSIGNED_BYTE, indices); }},
      {"elements: an unknown mode and an unknown type", [] { glDrawElements(0x8063, 4, GL_FLOAT, indices); }},
      {"elements: a negative count and an unknown type", [] { glDrawElements(GL_POINTS, -1, GL_FLOAT, indices); }},
      {"arrays: an unknown mode and a negative count", [] { glDrawArrays(0x8063, 0, -1); }},
  };
  for (const DlRow& row : table) dlCompareArms(row, arms);
}

// Array elements whose stride leaves them unaligned for their type: a list
// reads them as the calls made at once do (the sanitizer build checks the
// reads' alignment).
TEST_F(ListDifferential, UnalignedArrayElementsInListsDrawAsTheImmediateCalls) {
  alignas(8) static GLubyte bytes[512] = {};
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<GLubyte>(i * 37 % 64);
  struct Case {
    const char* name;
    GLenum type;
  };
  std::vector<DlRow> table;
  for (const Case& c : {Case{"shorts", GL_SHORT}, Case{"ints", GL_INT}, Case{"floats", GL_FLOAT},
                        Case{"doubles", GL_DOUBLE}}) {
    table.push_back({c.name, [type = c.type] {
                       // Odd strides and a start one byte in: no element is aligned.
                       glVertexPointer(2, type, 37, bytes + 1);
                       glNormalPointer(type, 41, bytes + 3);
                       glColorPointer(4, type, 43, bytes + 5);
                       glTexCoordPointer(3, type, 45, bytes + 7);
                       glIndexPointer(type, 47, bytes + 9);
                       for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY,
                                            GL_INDEX_ARRAY}) {
                         glEnableClientState(array);
                       }
                       glBegin(GL_POINTS);
                       for (GLint i = 0; i < 3; ++i) glArrayElement(i);
                       glEnd();
                       for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY,
                                            GL_INDEX_ARRAY}) {
                         glDisableClientState(array);
                       }
                     }});
  }
  for (const DlRow& row : table) dlCompareArms(row, arms);
}

// A colour out of range given after a primitive's last vertex: the next
// run's first vertex takes it clamped.
TEST_F(ListDifferential, AColourOutOfRangeLeftByAListIsClampedAsImmediately) {
  const DlRow row = {"a colour after the last vertex", [] {
                       glBegin(GL_POINTS);
                       glVertex2f(-0.5f, -0.5f);
                       glColor3f(0.0f, 1.0f, 1.21875f);
                       glEnd();
                     }};
  dlCompareArms(row, arms);
}

TEST_F(ListDifferential, DataCommandsInListsActAsTheImmediateCalls) {
  module().setResult("checkTextureSize", 1);
  qltest::DlArms callees = arms;
  callees.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlCompileCallees();
  };
  for (const DlRow& row : dataRows()) dlCompareArms(row, callees);
}

}  // namespace
