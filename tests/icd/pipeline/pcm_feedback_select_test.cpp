// GL 1.1 feedback and selection through the exported gl entry points: the
// software pipeline's outputs write the buffers, compared whole with
// glRenderMode's results; and the dump stage's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "icd/gl_exports.h"
#include "pcm_fixture.h"
#include "pipeline/pcm_feedback_select.h"

namespace {

using Floats = std::vector<GLfloat>;
using Words = std::vector<GLuint>;

// The GL feedback tokens as floats, since the feedback buffer holds GLfloat only. These small
// integers are exact in a float, so a buffer can be compared with ==. kReset starts a line whose
// stipple pattern begins anew, kLine one that carries on from the segment before.
constexpr GLfloat kPass = 0x700, kPoint = 0x701, kLine = 0x702, kPolygon = 0x703, kReset = 0x707;
constexpr GLfloat kBitmap = 0x704, kDrawPixel = 0x705, kCopyPixel = 0x706;

// The viewport is (0, 0, 200, 100) with the default depth range, the
// matrices identity: window x = 100 x + 100, y = 50 y + 50, z = (z + 1) / 2.
struct Xyz {
  GLfloat x, y, z;
};
// Coordinates are halves, so the window values below come out exact in float: kA gives x = 100 *
// -0.5 + 100 = 50, y = 50 * -0.5 + 50 = 25, z = 0.5. kA, kB, kC run counterclockwise, which makes
// that triangle front facing under GL's default glFrontFace.
constexpr Xyz kA{-0.5f, -0.5f, 0}, kB{0.5f, -0.5f, 0}, kC{0, 0.5f, 0.5f}, kD{-0.5f, 0.5f, -0.5f};
constexpr Xyz kWinA{50, 25, 0.5f}, kWinB{150, 25, 0.5f}, kWinC{100, 75, 0.75f}, kWinD{50, 75, 0.25f};

void vertex(const Xyz& v) { glVertex3f(v.x, v.y, v.z); }

void primitive(GLenum mode, std::initializer_list<Xyz> vertices) {
  glBegin(mode);
  for (const Xyz& v : vertices) vertex(v);
  glEnd();
}

// Values of window vertices in GL_2D (xy) or GL_3D.
Floats xy(std::initializer_list<Xyz> vertices) {
  Floats out;
  for (const Xyz& v : vertices) out.insert(out.end(), {v.x, v.y});
  return out;
}
Floats xyz(std::initializer_list<Xyz> vertices) {
  Floats out;
  for (const Xyz& v : vertices) out.insert(out.end(), {v.x, v.y, v.z});
  return out;
}
Floats join(std::initializer_list<Floats> parts) {
  Floats out;
  for (const Floats& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Floats token(GLfloat t, Floats values) {
  values.insert(values.begin(), t);
  return values;
}
// A polygon record is the token, the vertex count and then the vertices' values. n is not derived
// from values, so a caller must keep the two in step; clipping can make it larger than the count
// drawn.
Floats polygon(GLfloat n, Floats values) {
  values.insert(values.begin(), {kPolygon, n});
  return values;
}

class FeedbackSelect : public pcmtest::PcmTest {
 protected:
  void SetUp() override {
    PcmTest::SetUp();
    glViewport(0, 0, 200, 100);
  }
  // Replaces the context with one on an 8-bit colour-index format. The viewport has to be set
  // again because the one from SetUp went to the earlier context, and the expected window
  // coordinates depend on it. A failure in recreate returns from here only, so the caller wraps
  // this call in ASSERT_NO_FATAL_FAILURE too.
  void colourIndex() {
    ASSERT_NO_FATAL_FAILURE(recreate([](PIXELFORMATDESCRIPTOR& f) {
      f.iPixelType = PFD_TYPE_COLORINDEX;
      f.cColorBits = 8;
    }));
    glViewport(0, 0, 200, 100);
  }
};

// One feedback case: the visual, the type, the calls between entering and
// leaving GL_FEEDBACK, the buffer's size and what it must hold.
struct FeedbackCase {
  const char* what;
  GLenum type;
  std::function<void()> calls;
  Floats expected;
  // The size told to GL, 8 less than the 72 floats runFeedback allocates, so a write past the
  // stated end lands on filler and shows up in the comparison.
  GLsizei size = 64;
  // glRenderMode answers -1 on overflow, so -2 is free to mark the default. Overflow cases must
  // give -1 themselves, since their expected values are only the part that fitted.
  GLint result = -2;  // -2: the count of the expected values
};

// Runs one case in the current context and leaves it in GL_RENDER. State set by c.calls() is not
// reset here, so a case that changes the polygon mode, culling or edge flag has to put it back for
// the next.
void runFeedback(const FeedbackCase& c) {
  SCOPED_TRACE(c.what);
  Floats buffer(72, -7.0f);
  // The buffer must be given before entering GL_FEEDBACK; GL refuses glFeedbackBuffer inside that
  // mode.
  glFeedbackBuffer(c.size, c.type, buffer.data());
  ASSERT_EQ(glRenderMode(GL_FEEDBACK), 0);
  c.calls();
  // Leaving GL_FEEDBACK returns the number of values written, or a negative number if the records
  // did not fit.
  const GLint result = glRenderMode(GL_RENDER);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(result, c.result == -2 ? static_cast<GLint>(c.expected.size()) : c.result);
  Floats expected = c.expected;
  // Padding with the same filler makes the comparison cover the whole buffer: a value too many
  // fails just as a wrong one does.
  expected.resize(buffer.size(), -7.0f);
  EXPECT_EQ(buffer, expected);
}

TEST_F(FeedbackSelect, FeedbackRgba) {
  auto triangle = [] { primitive(GL_TRIANGLES, {kA, kB, kC}); };
  auto coloured = [] {
    glBegin(GL_TRIANGLES);
    glColor4f(1, 0, 0, 1);
    vertex(kA);
    glColor4f(0, 1, 0, 0.5f);
    vertex(kB);
    glColor4f(0, 0, 1, 0);
    vertex(kC);
    glEnd();
  };
  // Wraps a draw so that it runs in GL_LINE mode and restores GL_FILL after it. The closure takes
  // draw by value because the parameter is gone by the time the case runs.
  auto lineMode = [](std::function<void()> draw) {
    return [draw] {
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      draw();
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    };
  };
  const Floats grey{0.25f, 0.5f, 0.75f, 1};
  // glTexCoord2f(0.5, 0.25) leaves r = 0 and q = 1, and feedback writes all four coordinates.
  const Floats tex{0.5f, 0.25f, 0, 1};
  // The cases run in order in one context. Cut positions follow from the volume's edge x = 1: the
  // loop's first segment, from (1.5, 0.5) to kA, crosses it a quarter of the way at y = 0.25,
  // window (200, 62.5); the closing one from kB crosses halfway at y = 0, window (200, 50). In the
  // size-7 case the record needs 8 values, so the first 7 stay in the buffer and the result is -1.
  const FeedbackCase cases[] = {
      {"glPassThrough(2.5)", GL_2D, [] { glPassThrough(2.5f); }, {kPass, 2.5f}},
      {"a triangle, GL_2D", GL_2D, triangle, polygon(3, xy({kWinA, kWinB, kWinC}))},
      {"a triangle, GL_3D", GL_3D, triangle, polygon(3, xyz({kWinA, kWinB, kWinC}))},
      {"a triangle, GL_3D_COLOR, the current colour", GL_3D_COLOR,
       [&] {
         glColor4f(0.25f, 0.5f, 0.75f, 1);
         triangle();
       },
       polygon(3, join({xyz({kWinA}), grey, xyz({kWinB}), grey, xyz({kWinC}), grey}))},
      {"a triangle, GL_3D_COLOR, colours per vertex", GL_3D_COLOR, coloured,
       polygon(3, join({xyz({kWinA}), {1, 0, 0, 1}, xyz({kWinB}), {0, 1, 0, 0.5f}, xyz({kWinC}), {0, 0, 1, 0}}))},
      {"a triangle, GL_3D_COLOR_TEXTURE", GL_3D_COLOR_TEXTURE,
       [&] {
         glColor4f(0.25f, 0.5f, 0.75f, 1);
         glTexCoord2f(0.5f, 0.25f);
         triangle();
       },
       polygon(3, join({xyz({kWinA}), grey, tex, xyz({kWinB}), grey, tex, xyz({kWinC}), grey, tex}))},
      {"a triangle, GL_4D_COLOR_TEXTURE", GL_4D_COLOR_TEXTURE,
       [&] {
         // GL_4D_COLOR_TEXTURE adds the clip w after z, 1 here under identity matrices. Each
         // vertex takes 4 + 4 + 4 = 12 values, so the record is 2 + 36 = 38 and fits the default
         // size of 64.
         glColor4f(0.25f, 0.5f, 0.75f, 1);
         glTexCoord2f(0.5f, 0.25f);
         triangle();
       },
       polygon(3, join({xyz({kWinA}), {1}, grey, tex, xyz({kWinB}), {1}, grey, tex, xyz({kWinC}), {1}, grey, tex}))},
      {"points", GL_2D, [] { primitive(GL_POINTS, {kA, kB}); },
       join({token(kPoint, xy({kWinA})), token(kPoint, xy({kWinB}))})},
      {"separate lines", GL_2D, [] { primitive(GL_LINES, {kA, kB, kC, kD}); },
       join({token(kReset, xy({kWinA, kWinB})), token(kReset, xy({kWinC, kWinD}))})},
      {"a line strip", GL_2D, [] { primitive(GL_LINE_STRIP, {kA, kB, kC}); },
       join({token(kReset, xy({kWinA, kWinB})), token(kLine, xy({kWinB, kWinC}))})},
      {"a line loop", GL_2D, [] { primitive(GL_LINE_LOOP, {kA, kB, kC}); },
       join({token(kReset, xy({kWinA, kWinB})), token(kLine, xy({kWinB, kWinC})), token(kLine, xy({kWinC, kWinA}))})},
      {"a line loop leaving the volume, no closing segment along the plane", GL_2D,
       [] { primitive(GL_LINE_LOOP, {{1.5f, 0.5f, 0}, kA, kB}); },
       join({token(kReset, xy({{200, 62.5f, 0}, kWinA})), token(kLine, xy({kWinA, kWinB})),
             token(kLine, xy({kWinB, {200, 50, 0}}))})},
      // Fan members and odd strip members come back in GL's order, wound as
      // GL faced them.
      {"a fan of 4", GL_2D, [] { primitive(GL_TRIANGLE_FAN, {kA, kB, kC, kD}); },
       join({polygon(3, xy({kWinA, kWinB, kWinC})), polygon(3, xy({kWinA, kWinC, kWinD}))})},
      {"a strip of 4 in GL_LINE mode", GL_2D, lineMode([] { primitive(GL_TRIANGLE_STRIP, {kA, kB, kD, kC}); }),
       join({token(kReset, xy({kWinA, kWinB})), token(kLine, xy({kWinB, kWinD})), token(kLine, xy({kWinD, kWinA})),
             token(kReset, xy({kWinD, kWinB})), token(kLine, xy({kWinB, kWinC})), token(kLine, xy({kWinC, kWinD}))})},
      {"a polygon in GL_POINT mode", GL_2D,
       [] {
         glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
         primitive(GL_POLYGON, {kA, kB, kC, kD});
         glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
       },
       join({token(kPoint, xy({kWinA})), token(kPoint, xy({kWinB})), token(kPoint, xy({kWinC})),
             token(kPoint, xy({kWinD}))})},
      {"an edge flag false in GL_LINE mode", GL_2D, lineMode([] {
         glBegin(GL_TRIANGLES);
         vertex(kA);
         // An edge flag belongs to the edge that starts at its vertex. False on kB drops only the
         // edge from kB to kC, which leaves kA to kB and kC to kA; the latter still carries kLine
         // and not kReset.
         glEdgeFlag(GL_FALSE);
         vertex(kB);
         glEdgeFlag(GL_TRUE);
         vertex(kC);
         glEnd();
       }),
       join({token(kReset, xy({kWinA, kWinB})), token(kLine, xy({kWinC, kWinA}))})},
      // The current edge flag, given before glBegin, counts as one given
      // inside: no edge of the triangle, no corner of the polygon.
      {"an edge flag false before glBegin in GL_LINE mode", GL_2D, lineMode([] {
         glEdgeFlag(GL_FALSE);
         primitive(GL_TRIANGLES, {kA, kB, kC});
         // The current edge flag outlives glEnd, so leaving it false would strip edges from the
         // cases that follow.
         glEdgeFlag(GL_TRUE);
       }),
       {}},
      {"an edge flag false before glBegin in GL_POINT mode", GL_2D,
       [] {
         // In GL_POINT mode a polygon corner is drawn only if its edge flag is true, so with the
         // flag false on four corners the buffer stays empty.
         glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
         glEdgeFlag(GL_FALSE);
         primitive(GL_POLYGON, {kA, kB, kC, kD});
         glEdgeFlag(GL_TRUE);
         glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
       },
       {}},
      {"an edge flag false on points", GL_2D,
       [] {
         glBegin(GL_POINTS);
         // Edge flags apply to polygons only, so both points are still expected.
         glEdgeFlag(GL_FALSE);
         vertex(kA);
         vertex(kB);
         glEnd();
         glEdgeFlag(GL_TRUE);
       },
       join({token(kPoint, xy({kWinA})), token(kPoint, xy({kWinB}))})},
      {"a culled triangle", GL_2D,
       [&] {
         glEnable(GL_CULL_FACE);
         // The triangle is counterclockwise and so front facing; culling GL_FRONT removes it
         // before any record is written.
         glCullFace(GL_FRONT);
         triangle();
         glDisable(GL_CULL_FACE);
       },
       {}},
      {"a triangle across the near plane", GL_3D,
       [] { primitive(GL_TRIANGLES, {{-0.5f, -0.5f, -2}, kB, {0, 0.5f, 0}}); },
       polygon(4, xyz({{100, 25, 0}, kWinB, {100, 75, 0.5f}, {75, 50, 0}}))},
      {"pixel tokens at the raster position, which glBitmap moves; glRasterPos itself nothing", GL_3D_COLOR,
       [] {
         static const GLubyte pixels[4] = {};
         // The colour has to be set before glRasterPos, which captures it with the position; the
         // pixel tokens report that captured colour.
         glColor4f(0.25f, 0.5f, 0.75f, 1);
         glRasterPos3f(kA.x, kA.y, kA.z);
         // An empty bitmap draws nothing but still moves the raster position by (10, 5). Its own
         // token holds the position before the move, (50, 25), and the two pixel operations after
         // it report (60, 30).
         glBitmap(0, 0, 0, 0, 10, 5, nullptr);
         glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
         glCopyPixels(0, 0, 1, 1, GL_COLOR);
       },
       join({token(kBitmap, join({xyz({kWinA}), grey})), token(kDrawPixel, join({{60, 30, 0.5f}, grey})),
             token(kCopyPixel, join({{60, 30, 0.5f}, grey}))})},
      {"pixel tokens in GL_2D", GL_2D,
       [] {
         glRasterPos3f(kC.x, kC.y, kC.z);
         glCopyPixels(0, 0, 1, 1, GL_COLOR);
       },
       token(kCopyPixel, xy({kWinC}))},
      {"no pixel tokens at an invalid raster position", GL_3D,
       [] {
         static const GLubyte pixels[4] = {};
         // x = 2 lies outside the clip volume for w = 1, so the raster position becomes invalid
         // and the three calls after it write no token.
         glRasterPos3f(2, 0, 0);
         glBitmap(1, 1, 0, 0, 10, 5, pixels);
         glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
         glCopyPixels(0, 0, 1, 1, GL_COLOR);
       },
       {}},
      {"a record a value short", GL_2D, triangle, polygon(3, {50, 25, 150, 25, 100}), 7, -1},
      {"a record that fits exactly", GL_2D, triangle, polygon(3, xy({kWinA, kWinB, kWinC})), 8},
      {"a token alone", GL_2D, triangle, {kPolygon}, 1, -1},
  };
  for (const FeedbackCase& c : cases) runFeedback(c);
}

// The vertices clipping makes carry the texture coordinates of the edges
// they lie on, interpolated as the colours are, with texturing on or off:
// a triangle across the near plane is cut halfway along two edges.
TEST_F(FeedbackSelect, ClippedVerticesCarryInterpolatedTextureCoordinates) {
  // Lies behind the near plane z = -w, while kB and top are at z = 0. Both edges from here cross z
  // = -1 halfway, so the triangle becomes a quadrilateral.
  const Xyz near{-0.5f, -0.5f, -2};
  const Xyz top{0, 0.5f, 0};
  const Floats grey{0.25f, 0.5f, 0.75f, 1};
  const Floats current{0.25f, 0.5f, 0.75f, 1};
  auto currentCoordinates = [&] {
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    // Equal coordinates at the three vertices interpolate to themselves, so the cut vertices must
    // show exactly these values again.
    glTexCoord4f(0.25f, 0.5f, 0.75f, 1);
    primitive(GL_TRIANGLES, {near, kB, top});
  };
  auto coordinatesPerVertex = [&] {
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glBegin(GL_TRIANGLES);
    glTexCoord4f(0, 0, 0, 1);
    vertex(near);
    glTexCoord4f(1, 0, 0.5f, 1);
    vertex(kB);
    glTexCoord4f(0, 1, 0, 0.5f);
    vertex(top);
    glEnd();
  };
  // The same triangle with w = 2 given.
  auto givenW = [&] {
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glBegin(GL_TRIANGLES);
    glTexCoord4f(0, 0, 0, 1);
    // Dividing by w = 2 gives the same corner as near, (-0.5, -0.5, -2). With w = 2 at each vertex
    // the distances z + w are -2 here and 2 at the others, so the cuts stay halfway and the same
    // expected values hold.
    glVertex4f(-1, -1, -4, 2);
    glTexCoord4f(1, 0, 0.5f, 1);
    glVertex4f(1, -1, 0, 2);
    glTexCoord4f(0, 1, 0, 0.5f);
    glVertex4f(0, 1, 0, 2);
    glEnd();
  };
  // Switches texturing off again afterwards, so the untextured cases that follow in the table
  // really run without it.
  auto textured = [](std::function<void()> draw) {
    return [draw] {
      glEnable(GL_TEXTURE_2D);
      draw();
      glDisable(GL_TEXTURE_2D);
    };
  };
  // The new vertices: halfway from the near corner to b, and from the top
  // back to the near corner.
  const Xyz cutB{100, 25, 0};
  const Xyz cutTop{75, 50, 0};
  const Xyz winTop{100, 75, 0.5f};
  const Floats same = polygon(4, join({xyz({cutB}), grey, current, xyz({kWinB}), grey, current, xyz({winTop}), grey,
                                       current, xyz({cutTop}), grey, current}));
  // Each cut vertex holds the mean of its edge's ends: (0, 0, 0, 1) and (1, 0, 0.5, 1) give (0.5,
  // 0, 0.25, 1), and (0, 0, 0, 1) with (0, 1, 0, 0.5) gives (0, 0.5, 0, 0.75). The q coordinate is
  // interpolated like the others.
  const Floats interpolated =
      polygon(4, join({xyz({cutB}), grey, {0.5f, 0, 0.25f, 1}, xyz({kWinB}), grey, {1, 0, 0.5f, 1}, xyz({winTop}),
                       grey, {0, 1, 0, 0.5f}, xyz({cutTop}), grey, {0, 0.5f, 0, 0.75f}}));
  const FeedbackCase cases[] = {
      {"the current coordinates, texturing off", GL_3D_COLOR_TEXTURE, currentCoordinates, same},
      {"coordinates per vertex, texturing off", GL_3D_COLOR_TEXTURE, coordinatesPerVertex, interpolated},
      {"the current coordinates, texturing on", GL_3D_COLOR_TEXTURE, textured(currentCoordinates), same},
      {"coordinates per vertex, texturing on", GL_3D_COLOR_TEXTURE, textured(coordinatesPerVertex), interpolated},
      {"w given, texturing off", GL_3D_COLOR_TEXTURE, givenW, interpolated},
      {"w given, texturing on", GL_3D_COLOR_TEXTURE, textured(givenW), interpolated},
  };
  for (const FeedbackCase& c : cases) runFeedback(c);
}

// Feedback gives the texture coordinates themselves under a perspective
// projection, texturing on or off: the pipeline holds them over w only for
// the module's rasterizers.
TEST_F(FeedbackSelect, TextureCoordinatesAreNotDividedByW) {
  auto perspective = [](bool texturing) {
    return [texturing] {
      glMatrixMode(GL_PROJECTION);
      // glFrustum multiplies the current matrix, so it relies on an identity projection. At eye z
      // = -2 it gives clip z = 2 * 2 - 3 = 1 and w = 2, hence depth (0.5 + 1) / 2 = 0.75, and x =
      // -1 lands at window 50.
      glFrustum(-1, 1, -1, 1, 1, 3);
      glMatrixMode(GL_MODELVIEW);
      if (texturing) glEnable(GL_TEXTURE_2D);
      glColor4f(0.25f, 0.5f, 0.75f, 1);
      glBegin(GL_TRIANGLES);
      glTexCoord4f(0, 0, 0, 1);
      glVertex3f(-1, -1, -2);  // clip w 2
      glTexCoord4f(1, 0, 0.5f, 1);
      glVertex3f(1, -1, -2);
      glTexCoord4f(0, 1, 0, 0.5f);
      glVertex3f(0, 1, -2);
      glEnd();
      glDisable(GL_TEXTURE_2D);
      glMatrixMode(GL_PROJECTION);
      // Without this the next case would multiply a second frustum onto the first and its window
      // coordinates would be wrong.
      glLoadIdentity();
      glMatrixMode(GL_MODELVIEW);
    };
  };
  const Floats grey{0.25f, 0.5f, 0.75f, 1};
  // The coordinates appear as given. Divided by w = 2, the second vertex would read (0.5, 0, 0.25,
  // 0.5) instead of (1, 0, 0.5, 1).
  const Floats expected = polygon(3, join({xyz({{50, 25, 0.75f}}), grey, {0, 0, 0, 1}, xyz({{150, 25, 0.75f}}), grey,
                                           {1, 0, 0.5f, 1}, xyz({{100, 75, 0.75f}}), grey, {0, 1, 0, 0.5f}}));
  const FeedbackCase cases[] = {
      {"texturing off", GL_3D_COLOR_TEXTURE, perspective(false), expected},
      {"texturing on", GL_3D_COLOR_TEXTURE, perspective(true), expected},
  };
  for (const FeedbackCase& c : cases) runFeedback(c);
}

TEST_F(FeedbackSelect, FeedbackColourIndex) {
  ASSERT_NO_FATAL_FAILURE(colourIndex());
  // Guards against a context that came back in RGBA mode, where each colour would take four values
  // and the cases below would fail for the wrong reason.
  ASSERT_NE(pcm->mode & PCM_MODE_COLOR_INDEX, 0u);
  auto triangle = [] {
    glIndexi(5);
    glTexCoord2f(0.5f, 0.25f);
    primitive(GL_TRIANGLES, {kA, kB, kC});
  };
  const Floats tex{0.5f, 0.25f, 0, 1};
  // In colour-index mode the colour is a single value, so {1, 5} in the 4D case is the clip w
  // followed by the index.
  const FeedbackCase cases[] = {
      {"a triangle, GL_3D_COLOR, the current index", GL_3D_COLOR, triangle,
       polygon(3, join({xyz({kWinA}), {5}, xyz({kWinB}), {5}, xyz({kWinC}), {5}}))},
      {"a triangle, GL_3D_COLOR, indexes per vertex", GL_3D_COLOR,
       [] {
         glBegin(GL_TRIANGLES);
         glIndexi(1);
         vertex(kA);
         glIndexi(2);
         vertex(kB);
         glIndexi(3);
         vertex(kC);
         glEnd();
       },
       polygon(3, join({xyz({kWinA}), {1}, xyz({kWinB}), {2}, xyz({kWinC}), {3}}))},
      {"a triangle, GL_4D_COLOR_TEXTURE", GL_4D_COLOR_TEXTURE, triangle,
       polygon(3, join({xyz({kWinA}), {1, 5}, tex, xyz({kWinB}), {1, 5}, tex, xyz({kWinC}), {1, 5}, tex}))},
      {"a pixel token, GL_4D_COLOR_TEXTURE, the raster index", GL_4D_COLOR_TEXTURE,
       [] {
         // Index and texture coordinates must be current before glRasterPos, which captures both
         // for the later pixel token.
         glIndexi(6);
         glTexCoord2f(0.5f, 0.25f);
         glRasterPos3f(kB.x, kB.y, kB.z);
         glCopyPixels(0, 0, 1, 1, GL_COLOR);
       },
       token(kCopyPixel, join({xyz({kWinB}), {1, 6}, tex}))},
  };
  for (const FeedbackCase& c : cases) runFeedback(c);
}

// One selection case: the calls after glInitNames and glPushName(7), and
// the hit records they leave.
struct SelectCase {
  const char* what;
  std::function<void()> calls;
  Words expected;
  GLsizei size = 32;
  // By default the loop expects 0 for an empty list and 1 for any other, so a case leaving more
  // records has to state its count, as the two-record case does with 2.
  GLint result = -2;  // -2: the count of records in expected
};

TEST_F(FeedbackSelect, Selection) {
  // Window depths 0.25, 0.5 and 0.75.
  auto triangle = [] { primitive(GL_TRIANGLES, {kD, kA, kC}); };
  // A hit record is the name count, the least and greatest depth, then the names. Depths are
  // scaled by 2^32 - 1 and rounded: 0.25 gives 1073741824, 0.5 gives 2147483648 and 0.75 gives
  // 3221225471.
  const SelectCase cases[] = {
      {"depths 0.25 to 0.75", triangle, {1, 1073741824, 3221225471, 7}},
      {"depth 1", [] { primitive(GL_POINTS, {{0, 0, 1}}); }, {1, 4294967295, 4294967295, 7}},
      {"two primitives, one record", [] {
         // The name stack does not change between the two draws, so both hits widen one record: kB
         // at depth 0.5, then kD at 0.25.
         primitive(GL_POINTS, {kB});
         primitive(GL_POINTS, {kD});
       },
       {1, 1073741824, 2147483648, 7}},
      {"a glLoadName between, two records", [] {
         primitive(GL_POINTS, {kB});
         // Changing the name stack closes the pending record, so the second point starts a new one
         // under name 8 with its own depth range.
         glLoadName(8);
         primitive(GL_POINTS, {kD});
       },
       {1, 2147483648, 2147483648, 7, 1, 1073741824, 1073741824, 8}, 32, 2},
      {"outside the volume", [] { primitive(GL_TRIANGLES, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}); }, {}},
      {"points all clipped away", [] { primitive(GL_POINTS, {{2, 0, 0}, {0, 0, -1.5f}}); }, {}},
      {"culled", [&] {
         glEnable(GL_CULL_FACE);
         glCullFace(GL_FRONT);
         triangle();
         glDisable(GL_CULL_FACE);
       },
       {}},
      {"clipped at the near plane", [] { primitive(GL_TRIANGLES, {{-0.5f, -0.5f, -2}, kB, kC}); },
       {1, 0, 3221225471, 7}},
      {"a segment wholly outside skips both ends", [] {
         // The second segment lies beyond x = 1 at depth 0.95. If its ends were counted, the
         // record's greatest depth would rise above 0.5.
         primitive(GL_LINES, {kB, kB, {2, 0, 0.9f}, {3, 0, 0.9f}});
       },
       {1, 2147483648, 2147483648, 7}},
      {"edge flags false still hit", [] {
         glBegin(GL_TRIANGLES);
         glEdgeFlag(GL_FALSE);
         vertex(kD);
         vertex(kA);
         vertex(kC);
         glEnd();
         glEdgeFlag(GL_TRUE);
       },
       {1, 1073741824, 3221225471, 7}},
      {"a valid raster position: a hit at its depth", [] { glRasterPos3f(kC.x, kC.y, kC.z); },
       {1, 3221225471, 3221225471, 7}},
      {"an invalid raster position: none", [] { glRasterPos3f(2, 0, 0); }, {}},
      {"glBitmap and the pixel operations: none", [] {
         static const GLubyte pixels[4] = {};
         glRasterPos3f(kC.x, kC.y, kC.z);
         // Closes the raster position's hit under name 7. Any hit from the pixel calls below would
         // then appear as a second record with name 8.
         glLoadName(8);
         glBitmap(1, 1, 0, 0, 1, 1, pixels);
         glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
         glCopyPixels(0, 0, 1, 1, GL_COLOR);
       },
       {1, 3221225471, 3221225471, 7}},
      {"a buffer too small for the record", triangle, {1, 1073741824, 3221225471}, 3, -1},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.what);
    // 40 words against a default size of 32, filled with a pattern so that writes beyond the
    // records or the stated size are seen.
    Words buffer(40, 0xEEEEEEEEu);
    glSelectBuffer(c.size, buffer.data());
    ASSERT_EQ(glRenderMode(GL_SELECT), 0);
    // The name stack calls are ignored outside GL_SELECT, so they come after glRenderMode. A name
    // must be pushed before a case may call glLoadName, which is an error on an empty stack.
    glInitNames();
    glPushName(7);
    c.calls();
    // Leaving GL_SELECT also writes out the pending hit record, so the buffer is complete only
    // after this call. With 3 words of space the name is lost and the result is -1.
    const GLint result = glRenderMode(GL_RENDER);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(result, c.result == -2 ? (c.expected.empty() ? 0 : 1) : c.result);
    Words expected = c.expected;
    expected.resize(buffer.size(), 0xEEEEEEEEu);
    EXPECT_EQ(buffer, expected);
  }
}

// In GL_SELECT the pipeline is built once, for the first batch: a stage put
// in its place stays for the next.
int g_clipCoordsCalls = 0;
// Counts the call and passes its arguments on unchanged, so the pipeline still gets real clip
// coordinates. A stage procedure is a plain function with no captures, hence the counter at
// namespace scope.
QL_PCM_STAGE_PROC(countingClipCoords) {
  ++g_clipCoordsCalls;
  return _qlPcm_stageClipCoords(vertexCount, blocks, primitiveCount, run);
}

TEST_F(FeedbackSelect, SelectionBuildsThePipelineOnce) {
  GLuint buffer[8];
  glSelectBuffer(8, buffer);
  glRenderMode(GL_SELECT);
  primitive(GL_POINTS, {kA});
  // The replacement below is only meaningful if the first batch has built the pipeline with the
  // clip-coordinate stage in front.
  ASSERT_EQ(pcm->pipeline.procs[0], pcm->stageTable.slots[PCM_STAGE_CLIP_COORDS]);
  pcm->pipeline.procs[0] = &countingClipCoords;
  g_clipCoordsCalls = 0;
  // A rebuild at this batch would put the table's stage back in procs[0] and the counter would
  // stay at 0.
  primitive(GL_POINTS, {kA});
  EXPECT_EQ(g_clipCoordsCalls, 1);
  // Both points fall into one record, as the name stack stays empty throughout; a hit with no
  // names still counts.
  EXPECT_EQ(glRenderMode(GL_RENDER), 1);
}

// The dump of a run of two headers of 3 and 4 vertices: the formats
// exactly, a vertex block after each header's own vertices.
TEST_F(FeedbackSelect, DumpText) {
  PcmVertex v{};
  // One nonzero and one zero clip code, because the dump prints them differently: 0x00000021 with
  // a prefix, 00000000 without.
  v.vClipCodes = 0x21;
  v.mClipCodes = 0;
  for (int i = 0; i < 4; ++i) {
    v.eyeCoord[i] = 1.5f;
    v.clipCoord[i] = -2;
    v.nDCoord[i] = 0.25f;
    v.color[i] = 1;
    v.specularColor[i] = 0;
    v.texCoord[i] = 1e-5f;
  }
  v.processedNormal[0] = 1;
  v.colorIndex = 7;
  v.wReciprocal = 0.5f;
  v.fogInterpolant = 1;
  v.edgeFlag = 1;
  PcmVertexPtrBlock blocks[7];
  // Seven entries share one vertex. Cache indexes start at 10 so that they cannot be mistaken for
  // the block's position in the text.
  for (DWORD i = 0; i < 7; ++i) blocks[i] = PcmVertexPtrBlock{&v, 10 + i};
  // The second header's blocks begin where the first one's end, 3 + 4 = 7 in total, so its entries
  // carry the indexes 13 to 16.
  PcmPrimHeader headers[2] = {{blocks, 3, GL_TRIANGLES, PCM_PRIM_TRIANGLES, 0},
                              {blocks + 3, 4, GL_QUADS, PCM_PRIM_QUADS | PCM_PRIM_CONTINUED, 0}};
  PcmPipelineRun run{};
  run.header = headers;
  run.pcm = pcm;
  run.icd = context;

  char* text = nullptr;
  std::size_t length = 0;
  // open_memstream allocates the text itself and sets text and length only on a flush or close, so
  // they are read after fclose, and the memory is released with free.
  std::FILE* stream = open_memstream(&text, &length);
  ASSERT_NE(stream, nullptr);
  std::FILE* before = _qlPcm_setDumpStream(stream);
  EXPECT_EQ(_qlPcm_stageDump(7, blocks, 2, &run), 0);
  // Puts the earlier stream back before this one is closed, so later dumps do not write to a
  // closed stream. The call above uses EXPECT so that a failure still gets here.
  _qlPcm_setDumpStream(before);
  std::fclose(stream);
  const std::string dumped(text, length);
  std::free(text);

  // k is the position within its header and starts again at 0 for each one, while index is the
  // cache entry. The fog line is the one float printed without a sign.
  auto vertexText = [](int k, int index) {
    return "    PcmVertexPtrBlock[" + std::to_string(k) +
           "]\n"
           "        index              = " +
           std::to_string(index) +
           "\n"
           "        PcmVertex[" +
           std::to_string(k) +
           "]\n"
           "            vClipCodes         = 0x00000021\n"
           "            mClipCodes         = 00000000\n"
           "            eyeCoord           = +1.5000e+00, +1.5000e+00, +1.5000e+00, +1.5000e+00\n"
           "            processedNormal    = +1.0000e+00, +0.0000e+00, +0.0000e+00\n"
           "            clipCoord          = -2.0000e+00, -2.0000e+00, -2.0000e+00, -2.0000e+00\n"
           "            nDCoord            = +2.5000e-01, +2.5000e-01, +2.5000e-01, +2.5000e-01\n"
           "            color              = +1.0000e+00, +1.0000e+00, +1.0000e+00, +1.0000e+00\n"
           "            colorIndex         = +7.0000e+00\n"
           "            specularColor      = +0.0000e+00, +0.0000e+00, +0.0000e+00, +0.0000e+00\n"
           "            texCoord           = +1.0000e-05, +1.0000e-05, +1.0000e-05, +1.0000e-05\n"
           "            wReciprocal        = +5.0000e-01\n"
           "            fogInterpolant     = 1.0000e+00\n"
           "            edgeFlag           = 0x00000001\n\n\n";
  };
  std::string expected =
      "numPrims = 2\n"
      "PcmPrimHeader[0]\n"
      "    numVertices   = 3\n"
      "    flags         = 0x00000010\n";
  for (int k = 0; k < 3; ++k) expected += vertexText(k, 10 + k);
  expected +=
      "PcmPrimHeader[1]\n"
      "    numVertices   = 4\n"
      "    flags         = 0x00002020\n";
  for (int k = 0; k < 4; ++k) expected += vertexText(k, 13 + k);
  EXPECT_EQ(dumped, expected);
}

}  // namespace
