// The threads' scenes: where each thread's geometry lies and what colours it
// has depend on the thread and the frame.
#include "stress_scene.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace qldemo {
namespace {

// Since thread numbers stay under 1024, scaling by this step changes only the exponent of a float.
// depthTag and threadOfDepth can therefore multiply and divide without rounding and test for
// equality. The largest tag is 1024 / 4096 = 0.25.
constexpr float kTagStep = 1.0f / 4096.0f;  // a power of two: every tag is exact

// The loop includes the last column, so 12 columns give 13 pairs of vertices, 26 in all. The lift
// repeats every 7 threads and stays at or below 0.06.
void strip(GlCalls& gl, unsigned thread, unsigned frame, float z) {
  const float lift = 0.01f * static_cast<float>(thread % 7);
  gl.call<glBegin>(GLenum{GL_TRIANGLE_STRIP});
  for (unsigned column = 0; column <= kStressStripColumns; ++column) {
    const float x = -0.9f + 1.8f * static_cast<float>(column) / kStressStripColumns;
    // Integer division runs the shade from 0 to exactly 255: column 1 gives 21, column 12 gives
    // 255. The lower vertex takes it and the upper one its complement.
    const auto shade = static_cast<GLubyte>(column * 255 / kStressStripColumns);
    gl.call<glColor3ub>(shade, static_cast<GLubyte>(thread), static_cast<GLubyte>(frame));
    gl.call<glVertex3f>(x, -0.8f + lift, z);
    gl.call<glColor3ub>(static_cast<GLubyte>(255 - shade), static_cast<GLubyte>(thread), static_cast<GLubyte>(frame));
    gl.call<glVertex3f>(x, -0.45f + lift, z);
  }
  gl.call<glEnd>();
}

// The last segment repeats the first rim angle to close the circle, which makes 1 centre and 17
// rim vertices.
void fan(GlCalls& gl, unsigned thread, unsigned frame, float z) {
  constexpr float kRadius = 0.3f;
  const float turn = 0.1f * static_cast<float>(frame) + 0.05f * static_cast<float>(thread);
  gl.call<glBegin>(GLenum{GL_TRIANGLE_FAN});
  gl.call<glColor4f>(1.0f, static_cast<float>(thread % 256) / 255.0f, 0.5f, 1.0f);
  gl.call<glVertex3f>(0.0f, 0.0f, z);
  for (unsigned segment = 0; segment <= kStressFanSegments; ++segment) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment) / kStressFanSegments + turn;
    gl.call<glColor4f>(0.5f + 0.5f * std::cos(angle), static_cast<float>(thread % 256) / 255.0f,
                       0.5f + 0.5f * std::sin(angle), 1.0f);
    gl.call<glVertex3f>(kRadius * std::cos(angle), kRadius * std::sin(angle), z);
  }
  gl.call<glEnd>();
}

// Quads are 0.2 wide and start 0.4 apart, so they never overlap. The shift is at most 0.09, which
// keeps the last right edge near 0.69 before the list's own translation.
void quads(GlCalls& gl, unsigned thread, unsigned frame, float z) {
  constexpr float kSize = 0.2f;
  const float shift = 0.01f * static_cast<float>((frame + thread) % 10);
  gl.call<glBegin>(GLenum{GL_QUADS});
  for (unsigned quad = 0; quad < kStressQuads; ++quad) {
    const float x = -0.8f + shift + 0.4f * static_cast<float>(quad);
    const float y = 0.5f;
    gl.call<glColor3f>(static_cast<float>(quad) / kStressQuads, static_cast<float>(thread % 256) / 255.0f,
                       static_cast<float>(frame % 256) / 255.0f);
    gl.call<glVertex3f>(x, y, z);
    gl.call<glVertex3f>(x + kSize, y, z);
    gl.call<glVertex3f>(x + kSize, y + kSize, z);
    gl.call<glVertex3f>(x, y + kSize, z);
  }
  gl.call<glEnd>();
}

}  // namespace

// Counting from thread + 1 keeps depth 0 free to mean no thread: thread 0 gets 1/4096, thread 3
// gets 4/4096.
float depthTag(unsigned thread) { return static_cast<float>(thread + 1) * kTagStep; }

std::optional<unsigned> threadOfDepth(std::uint32_t bits) {
  const float depth = std::bit_cast<float>(bits);
  // Written as a negation so that a NaN is turned away along with zero and negative depths.
  if (!(depth > 0.0f)) return std::nullopt;
  const float steps = depth / kTagStep;
  // A fractional step count is no tag, and the upper bound also stops infinity before the cast.
  // What passes is 1 to 1024, so subtracting 1 cannot wrap.
  if (steps != std::floor(steps) || steps > static_cast<float>(kStressMaxThreads)) return std::nullopt;
  return static_cast<unsigned>(steps) - 1;
}

// The list leaves its pushed matrix on the stack, so whoever calls it must pop once afterwards.
// The translation in z is 0, which leaves the depth tag intact.
GLuint compileStressList(GlCalls& gl, unsigned thread) {
  const GLuint list = gl.call<glGenLists>(GLsizei{1});
  if (list == 0) return 0;
  gl.call<glNewList>(list, GLenum{GL_COMPILE});
  gl.call<glPushMatrix>();
  gl.call<glTranslatef>(0.01f * static_cast<float>(thread % 8), 0.02f * static_cast<float>(thread % 5), 0.0f);
  gl.call<glEndList>();
  return list;
}

// The strip is drawn before the list's matrix applies. Each glCallList is matched by a
// glPopMatrix; without it the stack would grow with every frame and the offsets would add up.
void drawStressFrame(GlCalls& gl, unsigned thread, unsigned frame, GLuint list) {
  const float z = depthTag(thread);
  gl.call<glClear>(GLbitfield{GL_COLOR_BUFFER_BIT});
  strip(gl, thread, frame, z);
  gl.call<glCallList>(list);
  fan(gl, thread, frame, z);
  gl.call<glPopMatrix>();
  gl.call<glCallList>(list);
  quads(gl, thread, frame, z);
  gl.call<glPopMatrix>();
  gl.call<glFinish>();
}

}  // namespace qldemo
