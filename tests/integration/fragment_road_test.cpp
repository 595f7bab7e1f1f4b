// The fragment operations on the road, on both paths: the hardware path and
// the one with the board's geometry acceleration off, where the device
// module transforms the vertices itself and the board receives window
// coordinates. Each case draws into a freshly cleared window with a fresh
// context and reads the colour, stencil and depth of a few pixels back; both
// paths must give the same answers, GL's.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "road_fixture.h"

namespace qltest {
namespace {

// Holds a table of small drawing cases and one accumulation buffer round trip, run once per vertex
// path. Each table entry pairs a draw function with the pixels it must leave behind, and the
// fixture's run walks the table, clearing, drawing and probing in turn. The draw functions share
// no state beyond the current GL context, so they lean on its defaults: identity matrices, depth
// range 0 to 1, clear depth 1.0, clear stencil 0 and open write masks. Within a draw function the
// order of calls matters, because clears obey whatever masks and scissor box are set at that
// moment.
constexpr int kSize = 64;
// Under identity matrices x in [-1, 1] maps to 32 * (x + 1), so a quad from -1 to 0 covers columns
// 0 to 31 and one from 0 to 1 covers columns 32 to 63.
constexpr int kCentre = kSize / 2;

// What one pixel must read back; a negative colour or stencil, or a NaN
// depth, is not checked.
struct Probe {
  int x;
  int y;
  std::int64_t rgb;
  // The defaults switch the stencil and depth checks off, so a colour-only probe needs just x, y
  // and rgb.
  int stencil = -1;
  float depth = std::numeric_limits<float>::quiet_NaN();
};

struct FragmentCase {
  const char* name;
  // A plain function pointer: a lambda converts to it only if it captures nothing, so a case can
  // use only constants, its own locals and the helpers above.
  void (*draw)();
  std::vector<Probe> probes;
};

// Packed as 0xRRGGBB, the form run builds from the bytes it reads. The signed 64-bit type leaves
// negative values free to mean "not checked".
constexpr std::int64_t kBlack = 0x000000;
constexpr std::int64_t kRed = 0xFF0000;
constexpr std::int64_t kGreen = 0x00FF00;
constexpr std::int64_t kBlue = 0x0000FF;
constexpr std::int64_t kYellow = 0xFFFF00;
constexpr std::int64_t kAny = -1;

// A quad over [x0, x1] x [y0, y1] at depth z in the current matrices.
void quad(float x0, float y0, float x1, float y1, float z) {
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, z);
  glVertex3f(x1, y0, z);
  glVertex3f(x1, y1, z);
  glVertex3f(x0, y1, z);
  glEnd();
}
// Fills the window under identity matrices. The default z of 0 gives a window depth of 0.5, which
// the stencil cases with a depth test rely on.
void wholeQuad(float z = 0.0f) { quad(-1.0f, -1.0f, 1.0f, 1.0f, z); }

// The projections: a frustum from eye z -1 to -10, and an orthographic
// volume from eye z 10 to -10; in both a quad at eye z -2 lies nearer than
// one at -5.
void frustum() {
  // Leaves the modelview matrix current, still identity in a fresh context. Window depths here are
  // about 0.556 for eye z -2 and 0.889 for eye z -5.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1.0, 1.0, -1.0, 1.0, 1.0, 10.0);
  glMatrixMode(GL_MODELVIEW);
}
void ortho() {
  // Depth is linear here: eye z -2 gives 0.6 and eye z -5 gives 0.75.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1.0, 1.0, -1.0, 1.0, -10.0, 10.0);
  glMatrixMode(GL_MODELVIEW);
}
void nearQuad(float r, float g, float b) {
  glColor3f(r, g, b);
  // The half-width equals the distance from the eye, so the quad just fills the frustum's view;
  // under ortho it overhangs and is clipped to the window. farQuad is sized the same way.
  quad(-2.0f, -2.0f, 2.0f, 2.0f, -2.0f);
}
void farQuad(float r, float g, float b) {
  glColor3f(r, g, b);
  quad(-5.0f, -5.0f, 5.0f, 5.0f, -5.0f);
}
void depthTest(GLenum func) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(func);
}

// The stencil cases over a stencil cleared to `clear`; the drawn quad is red.
void stencilOver(int clear) {
  // The clear obeys the stencil write mask and the scissor box, so a case calls this before it
  // sets either one.
  glClearStencil(clear);
  glClear(GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
}
void redQuad() {
  glColor3f(1.0f, 0.0f, 0.0f);
  wholeQuad();
}

std::vector<Probe> centre(std::int64_t rgb, int stencil = -1, float depth = std::numeric_limits<float>::quiet_NaN()) {
  return {Probe{kCentre, kCentre, rgb, stencil, depth}};
}

const FragmentCase kCases[] = {
    // Depth.
    {"GL_LESS under a frustum, near then far", [] { frustum(); depthTest(GL_LESS); nearQuad(1, 0, 0); farQuad(0, 1, 0); },
     centre(kRed)},
    {"GL_LESS under a frustum, far then near", [] { frustum(); depthTest(GL_LESS); farQuad(0, 1, 0); nearQuad(1, 0, 0); },
     centre(kRed)},
    {"GL_LESS under glOrtho, near then far", [] { ortho(); depthTest(GL_LESS); nearQuad(1, 0, 0); farQuad(0, 1, 0); },
     centre(kRed)},
    {"GL_LESS under glOrtho, far then near", [] { ortho(); depthTest(GL_LESS); farQuad(0, 1, 0); nearQuad(1, 0, 0); },
     centre(kRed)},
    {"GL_NEVER draws nothing", [] { frustum(); depthTest(GL_NEVER); nearQuad(1, 0, 0); }, centre(kBlack, -1, 1.0f)},
    {"GL_ALWAYS: the last drawn wins", [] { frustum(); depthTest(GL_ALWAYS); nearQuad(1, 0, 0); farQuad(0, 1, 0); },
     centre(kGreen)},
    {"GL_GREATER over a cleared depth of 0",
     [] {
       // run has already cleared depth to 1.0, which nothing could exceed, so depth is cleared
       // again to 0. The far quad passes with 0.75 > 0, then the near one fails with 0.6 > 0.75,
       // leaving green.
       glClearDepth(0.0);
       glClear(GL_DEPTH_BUFFER_BIT);
       ortho();
       depthTest(GL_GREATER);
       farQuad(0, 1, 0);
       nearQuad(1, 0, 0);
     },
     centre(kGreen)},
    {"the depth of z -0.5 under identity matrices reads back as 0.25",
     [] {
       // Window depth is (z + 1) / 2, so -0.5 becomes 0.25, which passes against the cleared 1.0
       // and is stored.
       depthTest(GL_LESS);
       glColor3f(0, 0, 1);
       wholeQuad(-0.5f);
     },
     centre(kBlue, -1, 0.25f)},
    {"the depth test off writes no depth",
     [] {
       // With GL_DEPTH_TEST disabled GL does not update the depth buffer even though the depth
       // mask is on, so the cleared 1.0 stays.
       glColor3f(0, 0, 1);
       wholeQuad(-0.5f);
     },
     centre(kBlue, -1, 1.0f)},

    // Stencil.
    {"GL_REPLACE writes the reference",
     [] {
       stencilOver(0);
       glStencilFunc(GL_ALWAYS, 5, 0xF);
       glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
       redQuad();
     },
     centre(kRed, 5)},
    {"GL_INCR counts up and stops at the largest value",
     [] {
       // The first quad takes the whole window from 3 to 4. The scissor box then confines both the
       // clear to 15 and the second quad to the corner, so the centre keeps 4 while (2, 2) must
       // stay at 15, the limit of a 4-bit stencil.
       stencilOver(3);
       glStencilFunc(GL_ALWAYS, 0, 0xF);
       glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
       redQuad();
       glEnable(GL_SCISSOR_TEST);
       glScissor(0, 0, 8, 8);
       glClearStencil(15);
       glClear(GL_STENCIL_BUFFER_BIT);
       redQuad();
     },
     {Probe{kCentre, kCentre, kRed, 4}, Probe{2, 2, kRed, 15}}},
    {"GL_DECR counts down and stops at 0",
     [] {
       // The same two stages downwards: the centre goes from 3 to 2, and the corner, cleared to 0,
       // must not wrap below it.
       stencilOver(3);
       glStencilFunc(GL_ALWAYS, 0, 0xF);
       glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
       redQuad();
       glEnable(GL_SCISSOR_TEST);
       glScissor(0, 0, 8, 8);
       glClearStencil(0);
       glClear(GL_STENCIL_BUFFER_BIT);
       redQuad();
     },
     {Probe{kCentre, kCentre, kRed, 2}, Probe{2, 2, kRed, 0}}},
    {"GL_INVERT flips every stencil bit",
     [] {
       // 5 is 0101, and inverting four bits gives 1010, which is 10.
       stencilOver(5);
       glStencilFunc(GL_ALWAYS, 0, 0xF);
       glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
       redQuad();
     },
     centre(kRed, 10)},
    {"the stencil write mask keeps the masked bits",
     [] {
       stencilOver(4);
       // Set after the clear so that the 4 is written whole. Only the low two bits of the
       // reference then land: (4 & ~3) | (0xB & 3) = 4 | 3 = 7.
       glStencilMask(0x3);
       glStencilFunc(GL_ALWAYS, 0xB, 0xF);
       glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
       redQuad();
     },
     centre(kRed, 7)},
    {"GL_EQUAL under a value mask passes",
     [] {
       stencilOver(6);
       // The mask applies to both sides: 0xA & 3 and 6 & 3 are both 2, so the test passes although
       // the full values differ.
       glStencilFunc(GL_EQUAL, 0xA, 0x3);
       glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
       redQuad();
     },
     centre(kRed, 6)},
    {"GL_EQUAL under a value mask fails",
     [] {
       stencilOver(6);
       // 1 & 3 is 1 and 6 & 3 is 2, so the fragment is dropped and GL_KEEP leaves the 6.
       glStencilFunc(GL_EQUAL, 0x1, 0x3);
       glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
       redQuad();
     },
     centre(kBlack, 6)},
    {"the stencil-fail operation",
     [] {
       stencilOver(1);
       glStencilFunc(GL_NEVER, 9, 0xF);
       // The three operations give different results from 1 (9, 2 and 0), so the value read back
       // tells which one ran.
       glStencilOp(GL_REPLACE, GL_INCR, GL_DECR);
       redQuad();
     },
     centre(kBlack, 9)},
    {"the depth-fail operation",
     [] {
       stencilOver(1);
       // The quad's depth of 0.5 is not less than 0, so the stencil test passes and the depth test
       // fails. Replace gives 7, where the other two operations would give 0 or 2.
       glClearDepth(0.0);
       glClear(GL_DEPTH_BUFFER_BIT);
       depthTest(GL_LESS);
       glStencilFunc(GL_ALWAYS, 7, 0xF);
       glStencilOp(GL_ZERO, GL_REPLACE, GL_INCR);
       redQuad();
     },
     centre(kBlack, 7)},
    {"the depth-pass operation under a passing depth test",
     [] {
       stencilOver(1);
       // Here 0.5 is less than the 1.0 that run cleared to, so the third operation counts 1 up to
       // 2.
       depthTest(GL_LESS);
       glStencilFunc(GL_ALWAYS, 7, 0xF);
       glStencilOp(GL_ZERO, GL_REPLACE, GL_INCR);
       redQuad();
     },
     centre(kRed, 2)},

    // Clears under the masks and the scissor box.
    {"glClear under a stencil write mask keeps the other bits",
     [] {
       // 7 is 0111 and 13 is 1101. Under mask 3 the second clear changes only the low two bits: (7
       // & ~3) | (13 & 3) = 4 | 1 = 5.
       glClearStencil(7);
       glClear(GL_STENCIL_BUFFER_BIT);
       glStencilMask(3);
       glClearStencil(13);
       glClear(GL_STENCIL_BUFFER_BIT);
     },
     centre(kBlack, 5)},
    {"glClear with depth writes off keeps the depth",
     [] {
       glClearDepth(0.25);
       glClear(GL_DEPTH_BUFFER_BIT);
       glDepthMask(GL_FALSE);
       glClearDepth(0.75);
       glClear(GL_DEPTH_BUFFER_BIT);
     },
     centre(kBlack, -1, 0.25f)},
    {"glClear under a colour mask and within the scissor box",
     [] {
       glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
       // The box is the left half. The probe inside it sees white without green, which is magenta,
       // and the new depth and stencil; the one at x 48 must still show run's own clear.
       glScissor(0, 0, 32, 64);
       glEnable(GL_SCISSOR_TEST);
       glClearColor(1, 1, 1, 1);
       glClearDepth(0.5);
       glClearStencil(3);
       glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
     },
     {Probe{16, 32, 0xFF00FF, 3, 0.5f}, Probe{48, 32, kBlack, 0, 1.0f}}},

    // Flat-shaded quads: each in its last vertex's colour.
    {"flat GL_QUADS: the whole quad in its fourth vertex's colour",
     [] {
       // The probes lie on opposite sides of the diagonal from the first vertex to the third. If
       // the quad were split there and each triangle took its own last vertex's colour, the lower
       // right one would be blue.
       glShadeModel(GL_FLAT);
       glBegin(GL_QUADS);
       glColor3f(1, 0, 0);
       glVertex2f(-1, -1);
       glColor3f(0, 1, 0);
       glVertex2f(1, -1);
       glColor3f(0, 0, 1);
       glVertex2f(1, 1);
       glColor3f(1, 1, 0);
       glVertex2f(-1, 1);
       glEnd();
     },
     {Probe{48, 16, kYellow}, Probe{16, 48, kYellow}}},
    {"flat GL_QUAD_STRIP: each quad in its last vertex's colour",
     [] {
       glShadeModel(GL_FLAT);
       glBegin(GL_QUAD_STRIP);
       // Each quad of the strip ends at an odd-numbered vertex counting from 0: vertex 3 is yellow
       // and vertex 5 is green. The two probes per quad lie on either side of the diagonal between
       // its second and third strip vertices.
       glColor3f(1, 1, 1);
       glVertex2f(-1, -1);
       glVertex2f(-1, 1);
       glColor3f(0, 0, 1);
       glVertex2f(0, -1);
       glColor3f(1, 1, 0);
       glVertex2f(0, 1);
       glColor3f(1, 0, 0);
       glVertex2f(1, -1);
       glColor3f(0, 1, 0);
       glVertex2f(1, 1);
       glEnd();
     },
     {Probe{8, 16, kYellow}, Probe{24, 48, kYellow}, Probe{40, 16, kGreen}, Probe{56, 48, kGreen}}},

    // Alpha test, blending, logic operations, masks, scissor, stipples.
    {"the alpha test",
     [] {
       glEnable(GL_ALPHA_TEST);
       glAlphaFunc(GL_GREATER, 0.5f);
       glColor4f(1, 0, 0, 0.25f);
       quad(-1, -1, 0, 1, 0);
       glColor4f(0, 1, 0, 0.75f);
       quad(0, -1, 1, 1, 0);
     },
     {Probe{16, 32, kBlack}, Probe{48, 32, kGreen}}},
    {"blending GL_ONE, GL_ONE adds",
     [] {
       glClearColor(0, 1, 0, 0);
       glClear(GL_COLOR_BUFFER_BIT);
       glEnable(GL_BLEND);
       glBlendFunc(GL_ONE, GL_ONE);
       redQuad();
     },
     centre(kYellow)},
    {"blending by the source alpha",
     [] {
       glClearColor(0, 1, 0, 0);
       glClear(GL_COLOR_BUFFER_BIT);
       glEnable(GL_BLEND);
       glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       glColor4f(1, 0, 0, 0);
       quad(-1, -1, 0, 1, 0);
       glColor4f(0, 0, 1, 1);
       quad(0, -1, 1, 1, 0);
     },
     {Probe{16, 32, kGreen}, Probe{48, 32, kBlue}}},
    {"blending GL_ZERO, GL_SRC_COLOR multiplies",
     [] {
       glClearColor(1, 1, 0, 0);
       glClear(GL_COLOR_BUFFER_BIT);
       glEnable(GL_BLEND);
       // The result is destination times source: (1, 1, 0) * (1, 0, 1) = (1, 0, 0).
       glBlendFunc(GL_ZERO, GL_SRC_COLOR);
       glColor3f(1, 0, 1);
       wholeQuad();
     },
     centre(kRed)},
    {"logic op GL_XOR",
     [] {
       glClearColor(0, 1, 0, 0);
       glClear(GL_COLOR_BUFFER_BIT);
       glEnable(GL_COLOR_LOGIC_OP);
       // Works on the stored bits: 0xFFFF00 ^ 0x00FF00 = 0xFF0000.
       glLogicOp(GL_XOR);
       glColor3f(1, 1, 0);
       wholeQuad();
     },
     centre(kRed)},
    {"logic op GL_INVERT",
     [] {
       glClearColor(0, 1, 0, 0);
       glClear(GL_COLOR_BUFFER_BIT);
       glEnable(GL_COLOR_LOGIC_OP);
       // Inverts the destination and ignores the source, so the green turns to magenta whatever
       // colour is drawn.
       glLogicOp(GL_INVERT);
       redQuad();
     },
     centre(0xFF00FF)},
    {"the colour mask",
     [] {
       glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
       glColor3f(1, 1, 1);
       wholeQuad();
     },
     centre(kRed)},
    {"depth writes off: the far quad drawn after the near one wins",
     [] {
       frustum();
       depthTest(GL_LESS);
       // The near quad passes but leaves the depth at 1.0, so the far quad at 0.889 passes as well
       // and covers it.
       glDepthMask(GL_FALSE);
       nearQuad(1, 0, 0);
       farQuad(0, 1, 0);
     },
     centre(kGreen, -1, 1.0f)},
    {"the scissor box",
     [] {
       glEnable(GL_SCISSOR_TEST);
       glScissor(0, 0, 32, 64);
       redQuad();
     },
     {Probe{16, 32, kRed}, Probe{48, 32, kBlack}}},
    {"the polygon stipple, anchored at the window",
     [] {
       GLubyte pattern[32 * 4];
       // 0xAA is 10101010 with the leftmost pixel in the high bit, so even columns are drawn in
       // every row. The pattern repeats every 32 pixels from the window's corner: x 32 is column 0
       // and drawn, x 33 is column 1 and not.
       for (GLubyte& b : pattern) b = 0xAA;
       glPolygonStipple(pattern);
       glEnable(GL_POLYGON_STIPPLE);
       redQuad();
     },
     {Probe{32, 32, kRed}, Probe{33, 32, kBlack}, Probe{6, 9, kRed}, Probe{7, 9, kBlack}}},
    {"the line stipple, from the line's first pixel",
     [] {
       glMatrixMode(GL_PROJECTION);
       // Multiplies onto the identity projection of the fresh context and makes one unit one
       // pixel, so the .5 coordinates of the line hit pixel centres.
       glOrtho(0, kSize, 0, kSize, -1, 1);
       glMatrixMode(GL_MODELVIEW);
       // The pattern is used from its low bit up: eight pixels on, eight off, repeating every 16.
       // Pixel 3 is on, 11 is off, and 19 is on again because 19 - 16 = 3.
       glLineStipple(1, 0x00FF);
       glEnable(GL_LINE_STIPPLE);
       glColor3f(1, 0, 0);
       glBegin(GL_LINES);
       glVertex2f(0.5f, 32.5f);
       glVertex2f(63.5f, 32.5f);
       glEnd();
     },
     {Probe{3, 32, kRed}, Probe{11, 32, kBlack}, Probe{19, 32, kRed}}},
};

// Both tests run once per path. The path comes from the test parameter and run never looks at it,
// so the expected values cannot differ between paths.
class FragmentRoad : public BothPathsRoad {
 protected:
  // Each case in a fresh context over a window cleared to black, depth 1.0
  // and stencil 0, identity matrices; then its probes read back.
  void run(const FragmentCase* cases, std::size_t count) {
    GlWindow w;
    ASSERT_NO_FATAL_FAILURE(openWindow(w, 40, 40, kSize, kSize));
    for (std::size_t i = 0; i < count; ++i) {
      const FragmentCase& c = cases[i];
      SCOPED_TRACE(c.name);
      inFreshContext(w, [&] {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        // Only the clear colour is set explicitly; the depth of 1.0 and stencil of 0 are the new
        // context's default clear values.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        c.draw();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (const Probe& p : c.probes) {
          SCOPED_TRACE(::testing::Message() << "at " << p.x << ", " << p.y);
          if (p.rgb >= 0) {
            GLubyte rgba[4] = {};
            glReadPixels(p.x, p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            // Alpha is left out, so no case checks it.
            const std::int64_t rgb = std::int64_t{rgba[0]} << 16 | std::int64_t{rgba[1]} << 8 | rgba[2];
            EXPECT_EQ(rgb, p.rgb) << std::hex << rgb;
          }
          if (p.stencil >= 0) {
            // No case expects 0xEE, nor the -1.0 depth below, so a read that stores nothing fails
            // the check instead of matching by chance.
            GLubyte stencil = 0xEE;
            glReadPixels(p.x, p.y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
            EXPECT_EQ(stencil, p.stencil);
          }
          // NaN compares unequal even to itself, so the "not checked" mark has to be found with
          // isnan.
          if (!std::isnan(p.depth)) {
            GLfloat depth = -1.0f;
            glReadPixels(p.x, p.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            // The tolerance leaves room for the rounding of a fixed-point depth buffer.
            EXPECT_NEAR(depth, p.depth, 1e-5);
          }
        }
      });
    }
    EXPECT_TRUE(boardClean());
    EXPECT_EQ(ReleaseDC(w.window, w.dc), 1);
    EXPECT_TRUE(qlp::destroyWindow(w.window));
  }
};

// The whole table runs as one test per path. A failed expectation does not stop the loop, and the
// trace names the case it belongs to.
TEST_P(FragmentRoad, TheFragmentOperationsGiveGlsAnswers) { run(kCases, std::size(kCases)); }

// Every byte value of every colour channel loaded into the accumulation
// buffer and returned with 1.0 comes back as it was.
TEST_P(FragmentRoad, AccumulationGivesEveryByteBack) {
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 40, 40, 256, 4));
  glMatrixMode(GL_PROJECTION);
  // One unit per pixel, with a column for each of the 256 byte values.
  glOrtho(0, 256, 0, 4, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  GLubyte image[256][4];
  for (int k = 0; k < 256; ++k) {
    image[k][0] = static_cast<GLubyte>(k);
    image[k][1] = static_cast<GLubyte>(255 - k);
    // 77 is odd, so k * 77 modulo 256 takes each byte value exactly once, in a scattered order; k
    // = 4 gives 308 - 256 = 52. Red rises and green falls, so the three channels carry different
    // values and a swap would show.
    image[k][2] = static_cast<GLubyte>(k * 77);
    image[k][3] = 255;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // x 0 lies on the edge of the view volume, which still counts as inside, so the raster position
  // is valid and the image starts at column 0 of row 1.
  glRasterPos2i(0, 1);
  glDrawPixels(256, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
  glAccum(GL_LOAD, 1.0f);
  glClearColor(0, 0, 0, 0);
  // Wipes the drawn image, so the values read back can only come from the accumulation buffer.
  glClear(GL_COLOR_BUFFER_BIT);
  glAccum(GL_RETURN, 1.0f);
  GLubyte back[256][4] = {};
  glReadPixels(0, 1, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, back);
  // glAccum raises GL_INVALID_OPERATION when there is no accumulation buffer, so a pixel format
  // without one is reported here.
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  for (int k = 0; k < 256; ++k) {
    SCOPED_TRACE(::testing::Message() << "pixel " << k);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back[k][c], image[k][c]) << "channel " << c;
  }
  EXPECT_TRUE(boardClean());
  close(w);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, FragmentRoad, ::testing::Values(Path::Hardware, Path::Software),
                         BothPathsRoad::name);

}  // namespace
}  // namespace qltest
