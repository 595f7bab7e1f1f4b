// The differential table of display lists: each row's calls made
// immediately, compiled then called, and compiled and executed then called,
// from fresh contexts of the software pipeline, compared by the first error,
// the current values and the feedback buffer or selection hits. Small
// vertex-pool segments make long primitives cross blocks.
#include <gtest/gtest.h>

#include <vector>

#include "../pipeline/pcm_fixture.h"
#include "core/ogl_env.h"
#include "dlist/dlm_pool.h"
#include "icd/gl_exports.h"
#include "support/dl_differential.h"

namespace {

using qltest::DlRow;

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

float at(int i, int of) { return -0.9f + 1.8f * static_cast<float>(i) / static_cast<float>(of); }

// Every attribute before each vertex.
void attributes(int i) {
  glColor4f(0.25f * static_cast<float>(i % 4), 0.5f, 1.0f - 0.125f * static_cast<float>(i % 8), 0.75f);
  glNormal3f(0, static_cast<float>(i % 2), 1);
  glTexCoord4f(static_cast<float>(i), 0.5f, 0.25f, 1);
  glIndexf(static_cast<float>(i + 1));
  glEdgeFlag(static_cast<GLboolean>(i % 3 != 0));
}

void primitive(GLenum mode, int vertices, bool everyAttribute) {
  glBegin(mode);
  for (int i = 0; i < vertices; ++i) {
    if (everyAttribute) attributes(i);
    glVertex3f(at(i, vertices), at((i * 7) % vertices, vertices), 0.1f * static_cast<float>(i % 3));
  }
  glEnd();
}

std::vector<DlRow> rows() {
  std::vector<DlRow> table;
  static const char* const kModes[] = {"points",   "lines",          "line loop", "line strip", "triangles",
                                       "triangle strip", "triangle fan", "quads", "quad strip", "polygon"};
  for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode) {
    table.push_back({kModes[mode], [mode] { primitive(mode, 12, true); }});
  }
  table.insert(table.end(), {
      {"attributes outside and after the last vertex",
       [] {
         glColor3f(0.5f, 0.25f, 1);
         glTexCoord2f(3, 4);
         glBegin(GL_TRIANGLES);
         for (int i = 0; i < 3; ++i) glVertex2f(at(i, 3), at(2 - i, 3));
         glNormal3f(1, 0, 0);
         glColor4f(0, 1, 0, 0.5f);
         glEnd();
         glIndexi(9);
         glEdgeFlag(GL_FALSE);
       }},
      {"incomplete primitives",
       [] {
         primitive(GL_TRIANGLES, 4, false);
         primitive(GL_LINES, 3, false);
         primitive(GL_QUADS, 6, false);
         primitive(GL_TRIANGLE_STRIP, 2, false);
         primitive(GL_QUAD_STRIP, 5, true);
       }},
      {"joins and restarts",
       [] {
         primitive(GL_TRIANGLES, 3, false);
         primitive(GL_TRIANGLES, 6, false);
         primitive(GL_POINTS, 2, false);
         primitive(GL_POINTS, 1, false);
         primitive(GL_LINE_STRIP, 4, false);
         primitive(GL_LINE_STRIP, 3, false);
         primitive(GL_TRIANGLE_FAN, 5, true);
         primitive(GL_TRIANGLE_FAN, 4, true);
       }},
      {"triangles of 4, 2 and 3 vertices",
       [] {
         primitive(GL_TRIANGLES, 4, false);
         primitive(GL_TRIANGLES, 2, false);
         primitive(GL_TRIANGLES, 3, false);
       }},
      {"a layout change after a join",
       [] {
         primitive(GL_TRIANGLES, 3, false);
         glBegin(GL_TRIANGLES);
         glVertex2f(0, 0);
         glColor3f(1, 0, 0);
         glVertex2f(0.5f, 0);
         glColor3f(0, 1, 0);
         glVertex2f(0, 0.5f);
         glEnd();
         primitive(GL_TRIANGLES, 3, true);
       }},
      {"layout changes and block ends inside a primitive",
       [] {
         glBegin(GL_TRIANGLE_STRIP);
         for (int i = 0; i < 300; ++i) {
           if (i % 37 < 5) glColor3f(0.01f * static_cast<float>(i % 100), 0.5f, 0.25f);
           if (i % 53 == 0) glTexCoord2f(static_cast<float>(i), 1);
           glVertex2f(at(i, 300), (i % 2) != 0 ? 0.5f : -0.5f);
         }
         glEnd();
       }},
      {"glRect", [] { glRectf(-0.5f, -0.25f, 0.5f, 0.75f); glRecti(0, 0, 1, 1); }},
      {"a nested glBegin",
       [] {
         glBegin(GL_LINES);
         glVertex2f(0, 0);
         glBegin(GL_LINES);
         glVertex2f(0.5f, 0.5f);
         glVertex2f(0.5f, -0.5f);
         glEnd();
         primitive(GL_LINES, 2, false);
       }},
      {"a nested glBegin after a join",
       [] {
         primitive(GL_TRIANGLES, 3, false);
         glBegin(GL_TRIANGLES);
         glVertex2f(0, 0);
         glBegin(GL_TRIANGLES);
         glVertex2f(0.5f, 0);
         glVertex2f(0, 0.5f);
         glEnd();
         primitive(GL_TRIANGLES, 3, false);
       }},
      {"a lone glEnd", [] { glEnd(); primitive(GL_POINTS, 2, false); }},
      {"a second glEnd", [] { primitive(GL_TRIANGLES, 3, false); glEnd(); primitive(GL_TRIANGLES, 3, false); }},
      {"an invalid mode", [] { primitive(GL_POLYGON + 1, 3, false); primitive(GL_POINTS, 1, false); }},
      {"integer and double forms",
       [] {
         glBegin(GL_TRIANGLES);
         glColor3ub(255, 128, 3);
         glNormal3b(-128, 0, 127);
         glTexCoord2d(0.1, 0.2);
         glVertex2i(0, 0);
         glColor4us(65535, 0, 32768, 1);
         glNormal3s(-32768, 0, 32767);
         glVertex3d(0.5, 0.1, 0.2);
         glColor3i(0x7FFFFFFF, 0, -0x7FFFFFFF - 1);
         glNormal3i(1 << 30, 0, 0);
         glVertex2s(0, 1);
         glEnd();
       }},
  });
  DlRow index{"colour index",
              [] {
                glIndexi(3);
                primitive(GL_TRIANGLES, 3, false);
                glBegin(GL_LINE_STRIP);
                glIndexub(200);
                glVertex2f(0, 0);
                glIndexd(7.5);
                glVertex2f(0.5f, 0.5f);
                glEnd();
              }};
  index.colourIndex = true;
  table.push_back(index);
  DlRow selection{"selection",
                  [] {
                    primitive(GL_TRIANGLES, 3, false);
                    primitive(GL_LINES, 4, false);
                  }};
  selection.output = qltest::DlOutput::Selection;
  table.push_back(selection);
  return table;
}

TEST_F(ListDifferential, ListsDrawAsTheImmediateCalls) {
  for (const DlRow& row : rows()) dlCompareArms(row, arms);
}

}  // namespace

namespace {

// The vertex s_i of a strip: its own position, colour and edge flag, the
// same every time it is given.
void stripVertex(int i) {
  glColor3f(0.0625f * static_cast<float>(i), 0.5f, 1.0f - 0.0625f * static_cast<float>(i));
  glEdgeFlag(static_cast<GLboolean>(i % 3 != 0));
  glVertex2f(at(i / 2, 6), (i % 2) != 0 ? 0.5f : -0.5f);
}
void triangle(int a, int b, int c) {
  for (int i : {a, b, c}) stripVertex(i);
}
// The six triangles OpenGL's strip s_0 .. s_7 draws, in its own vertex order.
void stripTriangles() {
  for (int k = 0; k < 6; ++k) k % 2 == 0 ? triangle(k, k + 1, k + 2) : triangle(k + 1, k, k + 2);
}
void strip(int from, int to) {
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = from; i <= to; ++i) stripVertex(i);
  glEnd();
}

// Rows whose lists merging rewrites. A merged strip feeds its odd members
// back in strip order and draws every edge, as any strip does: those rows
// compare with the strip's own calls there.
std::vector<DlRow> mergingRows() {
  std::vector<DlRow> table;
  DlRow alone{"triangles of a strip", [] {
                glBegin(GL_TRIANGLES);
                stripTriangles();
                glEnd();
              }};
  alone.optimized = [] { strip(0, 7); };
  table.push_back(alone);
  DlRow between{"triangles of a strip between other triangles", [] {
                  glBegin(GL_TRIANGLES);
                  triangle(8, 9, 10);
                  stripTriangles();
                  triangle(11, 10, 9);
                  glEnd();
                }};
  between.optimized = [] {
    glBegin(GL_TRIANGLES);
    triangle(8, 9, 10);
    glEnd();
    strip(0, 7);
    glBegin(GL_TRIANGLES);
    triangle(11, 10, 9);
    glEnd();
  };
  table.push_back(between);
  table.push_back({"a strip of four continued by a strip of four", [] { strip(0, 3); strip(2, 5); }});
  table.push_back({"a strip of five and one that repeats its last two", [] { strip(0, 4); strip(3, 6); }});
  DlRow selection{"triangles of a strip, selected", [] {
                    glBegin(GL_TRIANGLES);
                    stripTriangles();
                    glEnd();
                  }};
  selection.output = qltest::DlOutput::Selection;
  table.push_back(selection);
  return table;
}

TEST_F(ListDifferential, ListsCompiledWithMergingDrawAsTheImmediateCalls) {
  for (const DlRow& row : rows()) dlCompareArms(row, arms, true);
  // Flat shaded, each polygon mode (hidden edges among the strip's
  // vertices), and with the strips' back faces kept and their front faces
  // culled: a member joined with the wrong parity would turn its face.
  struct Setup {
    GLenum polygonMode;
    bool cullFront;
  };
  for (const Setup setup : {Setup{GL_FILL, false}, Setup{GL_LINE, false}, Setup{GL_POINT, false},
                            Setup{GL_FILL, true}}) {
    SCOPED_TRACE(setup.polygonMode + (setup.cullFront ? 0x10000 : 0));
    qltest::DlArms shaded = arms;
    shaded.freshContext = [this, setup](bool colourIndex) {
      arms.freshContext(colourIndex);
      glShadeModel(GL_FLAT);
      glPolygonMode(GL_FRONT_AND_BACK, setup.polygonMode);
      if (setup.cullFront) {
        glCullFace(GL_FRONT);
        glEnable(GL_CULL_FACE);
      }
    };
    for (const DlRow& row : mergingRows()) dlCompareArms(row, shaded, true);
  }
}

}  // namespace
