// The compile handlers of the fixed-size calls, the evaluator coordinates and
// the raster positions: what each call records, what the recorded command
// replays, and what runs at once under GL_COMPILE_AND_EXECUTE.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "list_fixture.h"
#include "recording_procs.h"

namespace {

using dlmtest::callAs;
using dlmtest::op;
using dlmtest::recordedCalls;
using Calls = std::vector<std::string>;

// Values placed at the very end of a readable page, before a page that
// cannot be read: a handler that reads one element too many faults.
template <typename T>
const T* guarded(std::initializer_list<T> values) {
  // A function-local static in a template exists once per T, so GLdouble, GLfloat, GLint and
  // GLshort each get their own pair of pages, mapped on the first call for that type. The pages
  // are not unmapped; they live as long as the process, and the pointers handed out stay readable.
  static char* pages = [] {
    // The page size is asked of the system because protection applies to whole pages. The boundary
    // between readable and unreadable memory must fall exactly on a page start, or mprotect would
    // refuse the address.
    const long page = sysconf(_SC_PAGESIZE);
    // Two adjacent pages come from one mapping, which guarantees that the second directly follows
    // the first.
    void* at = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Taking all access from the second page makes a read one byte past the first page end the
    // test run with a fault, instead of quietly returning whatever lies there.
    mprotect(static_cast<char*>(at) + page, page, PROT_NONE);
    return static_cast<char*>(at);
  }();
  // The array is placed backwards from the page boundary. With a page of 4096 bytes and two
  // GLdouble values, the first starts at offset 4080 and the second at 4088, so reading a third at
  // 4096 faults. The page size is a multiple of the size of T, so the elements stay aligned.
  T* first = reinterpret_cast<T*>(pages + sysconf(_SC_PAGESIZE)) - values.size();
  // Each call writes to the end of the same page, so a pointer returned earlier for the same T
  // sees the new values from here on. A row must therefore use its pointer before the next guarded
  // call of that type.
  std::memcpy(first, values.begin(), values.size() * sizeof(T));
  return first;
}

// One call under test with the two texts expected from it. The texts differ where the command
// keeps another form than the caller used: glRotated runs at once with its doubles but replays as
// glRotatef with floats.
struct Row {
  const char* what;
  // Called twice per row, once for each list mode. The arguments are evaluated inside the
  // function, so a guarded array is written afresh for every run and cannot have been overwritten
  // by another row.
  std::function<void()> call;
  std::string immediate;  // what runs at once under GL_COMPILE_AND_EXECUTE
  std::string replay;     // what the recorded command replays
  // The class expected in the list. The test turns it into its integer with op() to compare it
  // with what the list holds.
  DlmOp op;
};

// A row: the call with its arguments, the entry point the command replays
// with the values it must be given, and the class.
#define QL_ROW(call, args, replay, replayArgs, Class) \
  Row { #call #args, [] { call args; }, callAs<decltype(&call)>(#call) args, \
        callAs<decltype(&replay)>(#replay) replayArgs, DlmOp::Class }

// The expected value wherever a call takes the double 0.1 and its command stores a float. Negating
// it is also right for an argument of -0.1, since rounding to nearest is symmetric around zero.
const float k01 = static_cast<float>(0.1);  // 0.1 rounded to float once
// A second inexact value beside k01, so that exchanged arguments show up: glEvalCoord2d(0.1, 0.7)
// must replay k01 then k07, and the glEvalCoord2dv row gives the two in the opposite order.
const float k07 = static_cast<float>(0.7);

// clang-format off
const std::vector<Row>& rows() {
  // Built on the first call, when the expected texts are also made. Several arguments are chosen
  // for the conversion to float: 16777217 is 2^24 + 1, which a float cannot hold, so it replays as
  // 16777216, and 1e-50 becomes 0. Calls such as glClearDepth, glDepthRange, glFrustum and glOrtho
  // must keep their doubles, so their rows expect 0.1 itself and not k01. Values GL would refuse,
  // such as 0x1234 for glEnable or a grid of -4 segments, must be recorded unchanged.
  static const std::vector<Row> table = {
    QL_ROW(glEvalCoord1d, (0.1), glEvalCoord1f, (k01), EvalCoord1fCommand),
    QL_ROW(glEvalCoord1dv, (guarded<GLdouble>({0.1})), glEvalCoord1f, (k01), EvalCoord1fCommand),
    QL_ROW(glEvalCoord1f, (0.25f), glEvalCoord1f, (0.25f), EvalCoord1fCommand),
    QL_ROW(glEvalCoord1fv, (guarded<GLfloat>({-3.5f})), glEvalCoord1f, (-3.5f), EvalCoord1fCommand),
    QL_ROW(glEvalCoord2d, (0.1, 0.7), glEvalCoord2f, (k01, k07), EvalCoord2fCommand),
    QL_ROW(glEvalCoord2dv, (guarded<GLdouble>({0.7, 0.1})), glEvalCoord2f, (k07, k01), EvalCoord2fCommand),
    QL_ROW(glEvalCoord2f, (0.5f, 0.75f), glEvalCoord2f, (0.5f, 0.75f), EvalCoord2fCommand),
    QL_ROW(glEvalCoord2fv, (guarded<GLfloat>({1.5f, 2.5f})), glEvalCoord2f, (1.5f, 2.5f), EvalCoord2fCommand),
    QL_ROW(glRasterPos2d, (0.1, -2), glRasterPos2f, (k01, -2.0f), RasterPos2fCommand),
    QL_ROW(glRasterPos2dv, (guarded<GLdouble>({0.7, 3})), glRasterPos2f, (k07, 3.0f), RasterPos2fCommand),
    QL_ROW(glRasterPos2f, (1.25f, 2.5f), glRasterPos2f, (1.25f, 2.5f), RasterPos2fCommand),
    QL_ROW(glRasterPos2fv, (guarded<GLfloat>({4.5f, 5.5f})), glRasterPos2f, (4.5f, 5.5f), RasterPos2fCommand),
    QL_ROW(glRasterPos2i, (-7, 16777217), glRasterPos2f, (-7.0f, 16777216.0f), RasterPos2fCommand),
    QL_ROW(glRasterPos2iv, (guarded<GLint>({8, -9})), glRasterPos2f, (8.0f, -9.0f), RasterPos2fCommand),
    QL_ROW(glRasterPos2s, (-1, 32767), glRasterPos2f, (-1.0f, 32767.0f), RasterPos2fCommand),
    QL_ROW(glRasterPos2sv, (guarded<GLshort>({-32768, 5})), glRasterPos2f, (-32768.0f, 5.0f), RasterPos2fCommand),
    QL_ROW(glRasterPos3d, (0.1, 0.7, 1e300), glRasterPos3f, (k01, k07, static_cast<float>(1e300)), RasterPos3fCommand),
    QL_ROW(glRasterPos3dv, (guarded<GLdouble>({1, 2, 0.1})), glRasterPos3f, (1.0f, 2.0f, k01), RasterPos3fCommand),
    QL_ROW(glRasterPos3f, (1.0f, 2.0f, 3.0f), glRasterPos3f, (1.0f, 2.0f, 3.0f), RasterPos3fCommand),
    QL_ROW(glRasterPos3fv, (guarded<GLfloat>({-1.0f, -2.0f, -3.0f})), glRasterPos3f, (-1.0f, -2.0f, -3.0f), RasterPos3fCommand),
    QL_ROW(glRasterPos3i, (16777217, 0, 0), glRasterPos3f, (16777216.0f, 0.0f, 0.0f), RasterPos3fCommand),
    QL_ROW(glRasterPos3iv, (guarded<GLint>({1, 2, 3})), glRasterPos3f, (1.0f, 2.0f, 3.0f), RasterPos3fCommand),
    QL_ROW(glRasterPos3s, (1, -2, 3), glRasterPos3f, (1.0f, -2.0f, 3.0f), RasterPos3fCommand),
    QL_ROW(glRasterPos3sv, (guarded<GLshort>({4, 5, -6})), glRasterPos3f, (4.0f, 5.0f, -6.0f), RasterPos3fCommand),
    QL_ROW(glRasterPos4d, (0.1, 0.7, 0.1, 2), glRasterPos4f, (k01, k07, k01, 2.0f), RasterPos4fCommand),
    QL_ROW(glRasterPos4dv, (guarded<GLdouble>({1, 0.1, 3, 0.7})), glRasterPos4f, (1.0f, k01, 3.0f, k07), RasterPos4fCommand),
    QL_ROW(glRasterPos4f, (1.0f, 2.0f, 3.0f, 0.5f), glRasterPos4f, (1.0f, 2.0f, 3.0f, 0.5f), RasterPos4fCommand),
    QL_ROW(glRasterPos4fv, (guarded<GLfloat>({5.0f, 6.0f, 7.0f, 8.0f})), glRasterPos4f, (5.0f, 6.0f, 7.0f, 8.0f), RasterPos4fCommand),
    QL_ROW(glRasterPos4i, (1, 2, 3, 4), glRasterPos4f, (1.0f, 2.0f, 3.0f, 4.0f), RasterPos4fCommand),
    QL_ROW(glRasterPos4iv, (guarded<GLint>({-1, -2, -3, 16777217})), glRasterPos4f, (-1.0f, -2.0f, -3.0f, 16777216.0f), RasterPos4fCommand),
    QL_ROW(glRasterPos4s, (9, 8, 7, 6), glRasterPos4f, (9.0f, 8.0f, 7.0f, 6.0f), RasterPos4fCommand),
    QL_ROW(glRasterPos4sv, (guarded<GLshort>({1, 2, 3, -4})), glRasterPos4f, (1.0f, 2.0f, 3.0f, -4.0f), RasterPos4fCommand),

    QL_ROW(glAccum, (GL_ACCUM, 0.5f), glAccum, (GL_ACCUM, 0.5f), AccumCommand),
    QL_ROW(glAlphaFunc, (GL_GREATER, 0.25f), glAlphaFunc, (GL_GREATER, 0.25f), AlphaFuncCommand),
    QL_ROW(glBindTexture, (GL_TEXTURE_2D, 4000000000u), glBindTexture, (GL_TEXTURE_2D, 4000000000u), BindTextureCommand),
    QL_ROW(glBlendFunc, (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), glBlendFunc, (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), BlendFuncCommand),
    QL_ROW(glClear, (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT), glClear, (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT), ClearCommand),
    QL_ROW(glClearAccum, (0.1f, -0.2f, 0.3f, -0.4f), glClearAccum, (0.1f, -0.2f, 0.3f, -0.4f), ClearAccumCommand),
    QL_ROW(glClearColor, (0.1f, 0.2f, 0.3f, 0.4f), glClearColor, (0.1f, 0.2f, 0.3f, 0.4f), ClearColorCommand),
    QL_ROW(glClearDepth, (0.1), glClearDepth, (0.1), ClearDepthCommand),
    QL_ROW(glClearIndex, (2.5f), glClearIndex, (2.5f), ClearIndexCommand),
    QL_ROW(glClearStencil, (-3), glClearStencil, (-3), ClearStencilCommand),
    QL_ROW(glColorMask, (1, 0, 1, 0), glColorMask, (1, 0, 1, 0), ColorMaskCommand),
    QL_ROW(glColorMaterial, (GL_FRONT, GL_DIFFUSE), glColorMaterial, (GL_FRONT, GL_DIFFUSE), ColorMaterialCommand),
    QL_ROW(glCopyPixels, (-1, 2, 30, 40, GL_DEPTH), glCopyPixels, (-1, 2, 30, 40, GL_DEPTH), CopyPixelsCommand),
    QL_ROW(glCopyTexImage1D, (GL_TEXTURE_1D, 1, GL_RGB5, -2, 3, 64, 1), glCopyTexImage1D, (GL_TEXTURE_1D, 1, GL_RGB5, -2, 3, 64, 1), CopyTexImage1DCommand),
    QL_ROW(glCopyTexImage2D, (GL_TEXTURE_2D, 2, GL_RGBA8, 4, -5, 32, 16, 0), glCopyTexImage2D, (GL_TEXTURE_2D, 2, GL_RGBA8, 4, -5, 32, 16, 0), CopyTexImage2DCommand),
    QL_ROW(glCopyTexSubImage1D, (GL_TEXTURE_1D, 0, 7, -8, 9, 10), glCopyTexSubImage1D, (GL_TEXTURE_1D, 0, 7, -8, 9, 10), CopyTexSubImage1DCommand),
    QL_ROW(glCopyTexSubImage2D, (GL_TEXTURE_2D, 3, 1, 2, 3, 4, 5, 6), glCopyTexSubImage2D, (GL_TEXTURE_2D, 3, 1, 2, 3, 4, 5, 6), CopyTexSubImage2DCommand),
    QL_ROW(glCullFace, (GL_FRONT_AND_BACK), glCullFace, (GL_FRONT_AND_BACK), CullFaceCommand),
    QL_ROW(glDepthFunc, (GL_GEQUAL), glDepthFunc, (GL_GEQUAL), DepthFuncCommand),
    QL_ROW(glDepthMask, (GL_FALSE), glDepthMask, (GL_FALSE), DepthMaskCommand),
    QL_ROW(glDepthRange, (0.1, 0.7), glDepthRange, (0.1, 0.7), DepthRangeCommand),
    QL_ROW(glDisable, (GL_LIGHTING), glDisable, (GL_LIGHTING), DisableCommand),
    QL_ROW(glDrawBuffer, (GL_BACK), glDrawBuffer, (GL_BACK), DrawBufferCommand),
    QL_ROW(glEnable, (0x1234u), glEnable, (0x1234u), EnableCommand),
    QL_ROW(glEvalMesh1, (GL_LINE, -1, 5), glEvalMesh1, (GL_LINE, -1, 5), EvalMesh1Command),
    QL_ROW(glEvalMesh2, (GL_FILL, 1, 2, -3, 4), glEvalMesh2, (GL_FILL, 1, 2, -3, 4), EvalMesh2Command),
    QL_ROW(glEvalPoint1, (-6), glEvalPoint1, (-6), EvalPoint1Command),
    QL_ROW(glEvalPoint2, (7, -8), glEvalPoint2, (7, -8), EvalPoint2Command),
    QL_ROW(glFogf, (GL_FOG_DENSITY, 0.5f), glFogf, (GL_FOG_DENSITY, 0.5f), FogfCommand),
    QL_ROW(glFogi, (GL_FOG_MODE, GL_LINEAR), glFogf, (GL_FOG_MODE, 9729.0f), FogfCommand),
    QL_ROW(glFrontFace, (GL_CW), glFrontFace, (GL_CW), FrontFaceCommand),
    QL_ROW(glFrustum, (-0.1, 0.1, -0.7, 0.7, 0.1, 1e300), glFrustum, (-0.1, 0.1, -0.7, 0.7, 0.1, 1e300), FrustumCommand),
    QL_ROW(glHint, (GL_FOG_HINT, GL_NICEST), glHint, (GL_FOG_HINT, GL_NICEST), HintCommand),
    QL_ROW(glIndexMask, (0xFFFFFFF0u), glIndexMask, (0xFFFFFFF0u), IndexMaskCommand),
    QL_ROW(glInitNames, (), glInitNames, (), InitNamesCommand),
    QL_ROW(glLightf, (GL_LIGHT1, GL_SPOT_EXPONENT, 2.5f), glLightf, (GL_LIGHT1, GL_SPOT_EXPONENT, 2.5f), LightfCommand),
    QL_ROW(glLighti, (GL_LIGHT2, GL_SPOT_CUTOFF, 16777217), glLightf, (GL_LIGHT2, GL_SPOT_CUTOFF, 16777216.0f), LightfCommand),
    QL_ROW(glLightModelf, (GL_LIGHT_MODEL_TWO_SIDE, 1.0f), glLightModelf, (GL_LIGHT_MODEL_TWO_SIDE, 1.0f), LightModelfCommand),
    QL_ROW(glLightModeli, (GL_LIGHT_MODEL_LOCAL_VIEWER, -1), glLightModelf, (GL_LIGHT_MODEL_LOCAL_VIEWER, -1.0f), LightModelfCommand),
    QL_ROW(glLineStipple, (-2, 0xF0F1), glLineStipple, (-2, 0xF0F1), LineStippleCommand),
    QL_ROW(glLineWidth, (1.5f), glLineWidth, (1.5f), LineWidthCommand),
    QL_ROW(glListBase, (4000000000u), glListBase, (4000000000u), ListBaseCommand),
    QL_ROW(glLoadIdentity, (), glLoadIdentity, (), LoadIdentityCommand),
    QL_ROW(glLoadName, (0xFFFFFFFFu), glLoadName, (0xFFFFFFFFu), LoadNameCommand),
    QL_ROW(glLogicOp, (GL_XOR), glLogicOp, (GL_XOR), LogicOpCommand),
    QL_ROW(glMapGrid1d, (10, 0.1, 0.7), glMapGrid1f, (10, k01, k07), MapGrid1fCommand),
    QL_ROW(glMapGrid1f, (-4, 0.5f, 1.5f), glMapGrid1f, (-4, 0.5f, 1.5f), MapGrid1fCommand),
    QL_ROW(glMapGrid2d, (3, 0.1, 0.7, 5, 0.7, 0.1), glMapGrid2f, (3, k01, k07, 5, k07, k01), MapGrid2fCommand),
    QL_ROW(glMapGrid2f, (6, 1.0f, 2.0f, 7, 3.0f, 4.0f), glMapGrid2f, (6, 1.0f, 2.0f, 7, 3.0f, 4.0f), MapGrid2fCommand),
    QL_ROW(glMatrixMode, (GL_PROJECTION), glMatrixMode, (GL_PROJECTION), MatrixModeCommand),
    QL_ROW(glOrtho, (-0.1, 0.7, -1e-300, 1, 0.1, 100), glOrtho, (-0.1, 0.7, -1e-300, 1, 0.1, 100), OrthoCommand),
    QL_ROW(glPassThrough, (7.5f), glPassThrough, (7.5f), PassThroughCommand),
    QL_ROW(glPixelTransferf, (GL_RED_SCALE, 0.5f), glPixelTransferf, (GL_RED_SCALE, 0.5f), PixelTransferfCommand),
    QL_ROW(glPixelTransferi, (GL_INDEX_SHIFT, -3), glPixelTransferf, (GL_INDEX_SHIFT, -3.0f), PixelTransferfCommand),
    QL_ROW(glPixelZoom, (2.0f, -1.0f), glPixelZoom, (2.0f, -1.0f), PixelZoomCommand),
    QL_ROW(glPointSize, (3.5f), glPointSize, (3.5f), PointSizeCommand),
    QL_ROW(glPolygonMode, (GL_BACK, GL_LINE), glPolygonMode, (GL_BACK, GL_LINE), PolygonModeCommand),
    QL_ROW(glPolygonOffset, (1.5f, -2.0f), glPolygonOffset, (1.5f, -2.0f), PolygonOffsetCommand),
    QL_ROW(glPopAttrib, (), glPopAttrib, (), PopAttribCommand),
    QL_ROW(glPopMatrix, (), glPopMatrix, (), PopMatrixCommand),
    QL_ROW(glPopName, (), glPopName, (), PopNameCommand),
    QL_ROW(glPushAttrib, (GL_ALL_ATTRIB_BITS), glPushAttrib, (GL_ALL_ATTRIB_BITS), PushAttribCommand),
    QL_ROW(glPushMatrix, (), glPushMatrix, (), PushMatrixCommand),
    QL_ROW(glPushName, (12u), glPushName, (12u), PushNameCommand),
    QL_ROW(glReadBuffer, (GL_FRONT), glReadBuffer, (GL_FRONT), ReadBufferCommand),
    QL_ROW(glRotated, (0.1, 0.7, -0.1, 1), glRotatef, (k01, k07, -k01, 1.0f), RotatefCommand),
    QL_ROW(glRotatef, (90.0f, 0.0f, 0.0f, 1.0f), glRotatef, (90.0f, 0.0f, 0.0f, 1.0f), RotatefCommand),
    QL_ROW(glScaled, (0.1, 2, 0.7), glScalef, (k01, 2.0f, k07), ScalefCommand),
    QL_ROW(glScalef, (1.0f, -2.0f, 3.0f), glScalef, (1.0f, -2.0f, 3.0f), ScalefCommand),
    QL_ROW(glScissor, (-1, 2, 300, 400), glScissor, (-1, 2, 300, 400), ScissorCommand),
    QL_ROW(glShadeModel, (GL_FLAT), glShadeModel, (GL_FLAT), ShadeModelCommand),
    QL_ROW(glStencilFunc, (GL_LEQUAL, -1, 0xF0u), glStencilFunc, (GL_LEQUAL, -1, 0xF0u), StencilFuncCommand),
    QL_ROW(glStencilMask, (0x80000000u), glStencilMask, (0x80000000u), StencilMaskCommand),
    QL_ROW(glStencilOp, (GL_KEEP, GL_INCR, GL_INVERT), glStencilOp, (GL_KEEP, GL_INCR, GL_INVERT), StencilOpCommand),
    QL_ROW(glTexEnvf, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8448.0f), glTexEnvf, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8448.0f), TexEnvfCommand),
    QL_ROW(glTexEnvi, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL), glTexEnvf, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8449.0f), TexEnvfCommand),
    QL_ROW(glTexGend, (GL_S, GL_TEXTURE_GEN_MODE, 0.1), glTexGenf, (GL_S, GL_TEXTURE_GEN_MODE, k01), TexGenfCommand),
    QL_ROW(glTexGenf, (GL_T, GL_TEXTURE_GEN_MODE, 9216.0f), glTexGenf, (GL_T, GL_TEXTURE_GEN_MODE, 9216.0f), TexGenfCommand),
    QL_ROW(glTexGeni, (GL_Q, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR), glTexGenf, (GL_Q, GL_TEXTURE_GEN_MODE, 9216.0f), TexGenfCommand),
    QL_ROW(glTexParameterf, (GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, 10496.0f), glTexParameterf, (GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, 10496.0f), TexParameterfCommand),
    QL_ROW(glTexParameteri, (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR), glTexParameterf, (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9729.0f), TexParameterfCommand),
    QL_ROW(glTranslated, (0.1, 0.7, 1e-50), glTranslatef, (k01, k07, 0.0f), TranslatefCommand),
    QL_ROW(glTranslatef, (1.0f, 2.0f, 3.0f), glTranslatef, (1.0f, 2.0f, 3.0f), TranslatefCommand),
    QL_ROW(glViewport, (-5, 6, 640, 480), glViewport, (-5, 6, 640, 480), ViewportCommand),
  };
  // Returned by reference to the one static table, so the rows and their texts are made once,
  // however often this is called.
  return table;
}
// clang-format on

class FixedHandlers : public dlmtest::ListTest {
 protected:
  // The calls the list's commands replay, each run through the table.
  Calls replayed(GLuint name) {
    // Calls recorded before this point, such as those made at once while the list was compiled,
    // would otherwise be counted as part of the replay. A caller must check those first, because
    // they are lost here.
    recordedCalls().clear();
    {
      // The inner block bounds the table's lifetime: it covers the execution of the commands and
      // ends before the result is returned to the test.
      dlmtest::RecordingTable table(context);
      // The commands are run directly from the stored list and not through glCallList, so what is
      // recorded comes from the commands themselves.
      DlmList* list = stored(name);
      // A list that was not stored gives a null pointer. The loop then does not run and the result
      // is empty, so the comparison in the test fails with a readable difference instead of a
      // crash.
      for (std::int32_t index = 0; list != nullptr && index < list->commandCount; ++index) {
        // Commands run in list order, and each is given the list it belongs to, as its execute
        // requires.
        list->commands[index]->execute(list);
      }
    }
    // The return type is a value, so the caller gets its own copy, which a later clear of the
    // shared record does not change.
    return recordedCalls();
  }
};

// Each row is compiled twice, into list 1 with GL_COMPILE and into list 2 with
// GL_COMPILE_AND_EXECUTE. Both lists must replay the same text; the modes may differ in what runs
// while compiling and in nothing else. The list names are reused by every row, since glNewList and
// glEndList replace a list that exists.
TEST_F(FixedHandlers, EachCallRecordsItsClassAndReplaysItsFloatForm) {
  for (const Row& row : rows()) {
    // Names the row in any failure below, which would otherwise point at the same line for the
    // whole table.
    SCOPED_TRACE(row.what);
    // The record is shared between rows and still holds the replay of the previous one.
    recordedCalls().clear();
    glNewList(1, GL_COMPILE);
    // Cleared after glNewList, so that anything the device module was told when the list was
    // opened does not count against the row's own call.
    module().clear();
    {
      // The recorder covers the row's call alone. Opening and closing the list happen outside its
      // block, so whatever they do cannot appear among the recorded calls.
      dlmtest::RecordingImmediate immediate(context);
      row.call();
    }
    // Checked before glEndList, because closing the list may have its own dealings with the
    // module. At this point the only thing done since the clear is the row's call.
    EXPECT_TRUE(module().calls().empty()) << "the device module is not told";
    glEndList();
    // Must come before the replay below, which clears the record and fills it with the calls of
    // the commands.
    EXPECT_EQ(recordedCalls(), Calls{}) << "nothing runs under GL_COMPILE";
    // Holds for the rows with refused values too: glEnable(0x1234u) or glMapGrid1f with -4
    // segments gives no error while it is compiled, as arguments are judged when the command is
    // executed.
    EXPECT_EQ(error(), GL_NO_ERROR);
    // Comparing the whole vector checks the count as well as the class: a handler that recorded
    // two commands, or none, fails here.
    EXPECT_EQ(opsOf(1), std::vector<std::int32_t>{op(row.op)});
    // The converted form is compared as text, name and values together. For glTexEnvi with
    // GL_DECAL the replay must be glTexEnvf with 8449.0f, so an integer call that kept its own
    // entry point would fail.
    EXPECT_EQ(replayed(1), Calls{row.replay});

    // The replay of list 1 has just left its calls in the record, and they would be taken for
    // calls made at once.
    recordedCalls().clear();
    // A second list name keeps this compilation apart from list 1, so the replay checked at the
    // end cannot come from the earlier list.
    glNewList(2, GL_COMPILE_AND_EXECUTE);
    {
      dlmtest::RecordingImmediate immediate(context);
      row.call();
    }
    glEndList();
    // What runs at once is the entry point the caller used, before any conversion: the glRotated
    // row expects glRotated with 0.1 here, and glRotatef with k01 from the replay. This has to be
    // read before replayed clears the record.
    EXPECT_EQ(recordedCalls(), Calls{row.immediate}) << "the caller's arguments at once";
    // The mode must not leak into the list: running the call at once neither adds a command nor
    // changes the values that are stored.
    EXPECT_EQ(replayed(2), Calls{row.replay});
  }
}

// A state call between glBegin and glEnd cannot be packed with the vertices, so the primitive is
// recorded in two pieces around it. The test checks the order of the three commands, then that
// calling the list gives the same error and the same state as making the calls directly.
TEST_F(FixedHandlers, ACallInsideBeginSplitsThePieceAndFailsAtReplay) {
  // Kept as one function so that the compiled calls and the immediate calls are the same by
  // construction.
  auto script = [] {
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0);
    glVertex3f(1, 0, 0);
    // Placed after two of the triangle's three vertices, so that there are vertices on both sides
    // of the split: two in the first piece and one in the second.
    glEnable(GL_CULL_FACE);
    glVertex3f(0, 1, 0);
    glEnd();
  };
  glNewList(1, GL_COMPILE);
  script();
  glEndList();
  EXPECT_EQ(error(), GL_NO_ERROR) << "nothing is checked while compiling";
  const std::vector<std::int32_t> ops = opsOf(1);
  // An assertion and not an expectation, because the lines below index the vector up to 2.
  ASSERT_EQ(ops.size(), 3u);
  // Either class of packed primitive is accepted. Which one is picked for these vertices is not
  // what this test is about.
  EXPECT_TRUE(ops[0] == op(DlmOp::PackedPrimitiveCommand) || ops[0] == op(DlmOp::FastPackedPrimitiveCommand));
  // The position matters: the command has to sit between the two pieces, so that at replay it runs
  // while the primitive is still open.
  EXPECT_EQ(ops[1], op(DlmOp::EnableCommand));
  // The vertex and the glEnd that follow glEnable form a piece of their own, which continues the
  // primitive the first piece opened.
  EXPECT_TRUE(ops[2] == op(DlmOp::PackedPrimitiveCommand) || ops[2] == op(DlmOp::FastPackedPrimitiveCommand));

  // The first piece leaves the primitive open, so the glEnable command executes inside it, and GL
  // refuses glEnable there with GL_INVALID_OPERATION.
  glCallList(1);
  EXPECT_EQ(error(), GL_INVALID_OPERATION) << "replayed between glBegin and glEnd";
  // A refused command must also have no effect; the error alone would not show that the capability
  // stayed off.
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  // The error of the list was read above, so the error checked next can come only from these
  // immediate calls.
  script();
  EXPECT_EQ(error(), GL_INVALID_OPERATION) << "the same calls made immediately";
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

// The immediate evaluation under GL_COMPILE_AND_EXECUTE draws through the
// exported entry points; none of what it draws joins the list.
TEST_F(FixedHandlers, AnEvaluatorCallCompiledAndExecutedRecordsItselfAlone) {
  // Two control points of three floats each, (0, 0, 0) and (1, 1, 0), which make a straight line.
  const GLfloat points[] = {0, 0, 0, 1, 1, 0};
  // The domain is 0 to 1, the stride is 3 floats from one control point to the next, and the order
  // is 2, the number of control points.
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, points);
  // Without an enabled vertex map an evaluation produces no vertex, and the test would pass
  // without anything having been drawn.
  glEnable(GL_MAP1_VERTEX_3);
  // Two segments over 0 to 1 put the grid points 0, 1 and 2 at u = 0, 0.5 and 1. The mesh case
  // below thus evaluates three points, and glEvalPoint1(1) evaluates the same u as
  // glEvalCoord1f(0.5f).
  glMapGrid1f(2, 0, 1);
  // The map and grid are made outside any list and must be valid before going on: if they had
  // failed, the evaluations would draw nothing, and an empty drawing cannot show that drawn
  // vertices stay out of the list.
  ASSERT_EQ(error(), GL_NO_ERROR);
  // Each case gives the full list of commands expected, here a single one, so that any extra
  // command is a difference.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::vector<std::int32_t> ops;
  };
  const Case cases[] = {
      {"glEvalMesh1", [] { glEvalMesh1(GL_POINT, 0, 2); }, {op(DlmOp::EvalMesh1Command)}},
      {"glEvalPoint1", [] { glEvalPoint1(1); }, {op(DlmOp::EvalPoint1Command)}},
      {"glEvalCoord1f", [] { glEvalCoord1f(0.5f); }, {op(DlmOp::EvalCoord1fCommand)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This mode is what makes the test meaningful: the evaluation runs while the list is still
    // open, so the vertices it generates pass through the entry points at a time when calls are
    // being compiled.
    glNewList(1, GL_COMPILE_AND_EXECUTE);
    c.call();
    glEndList();
    EXPECT_EQ(error(), GL_NO_ERROR);
    // If the generated vertices had been compiled too, a primitive command would stand beside the
    // evaluator command, and a later call of the list would draw the points twice.
    EXPECT_EQ(opsOf(1), c.ops);
  }
}

// The pool cannot give a command its storage: GL_OUT_OF_MEMORY, the call made
// at once under GL_COMPILE_AND_EXECUTE all the same, and the list without it.
TEST_F(FixedHandlers, ACommandWithoutStorageIsLeftOut) {
  // The loop compiles glLineWidth calls, with the next heap request always set to fail, until one
  // of them needs new storage from the heap. Commands that fit in storage the pool already has
  // make no request and succeed, so the number of calls before the failure depends on the pool and
  // is counted, not assumed.
  glNewList(1, GL_COMPILE_AND_EXECUTE);
  // Serves both as the number of calls made and as the width passed, so the width in effect
  // afterwards tells which call ran last.
  int calls = 0;
  GLenum failed = GL_NO_ERROR;
  // The bound ends the loop if no command ever fails; the assertion on the error further down then
  // reports it, instead of the test running forever.
  while (failed == GL_NO_ERROR && calls < 100000) {
    // Set again on each turn, as the failing request is named by its number in the running count
    // of allocations. One past the current count is the next request, whichever call makes it.
    icdtest::CountingHeap::state().failAt = icdtest::CountingHeap::state().allocations + 1;
    // The count is raised before the call, so the first width is 1 and the failing call's width
    // equals the final value of the counter.
    glLineWidth(static_cast<GLfloat>(++calls));
    // Read after every call, so that the loop stops at the very call that failed and the counter
    // still belongs to it.
    failed = error();
  }
  // The heap must work again before the next command and before glEndList, or their own requests
  // could fail and hide what is tested.
  icdtest::CountingHeap::state().failAt = 0;
  // A command of another class after the failure shows that the list still accepts commands, and
  // marks where the missing one would have stood.
  glPointSize(4);
  glEndList();
  // Asserted after glEndList, so that a failure here does not leave the test with a list still
  // open.
  ASSERT_EQ(failed, GL_OUT_OF_MEMORY);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  // The last width is that of the call without storage. If the fifth call failed, the width must
  // be 5 even though the list holds just the first four.
  EXPECT_EQ(width, static_cast<GLfloat>(calls)) << "the immediate call ran";
  // One command fewer than the calls made, for the one left out. With a failure on the fifth call
  // the expected list is four LineWidthCommand entries followed by the PointSizeCommand.
  std::vector<std::int32_t> expected(static_cast<std::size_t>(calls - 1), op(DlmOp::LineWidthCommand));
  expected.push_back(op(DlmOp::PointSizeCommand));
  EXPECT_EQ(opsOf(1), expected);
  // The failure was reported once, inside the loop. Neither the command after it nor closing the
  // list may report it again.
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// Print of every class, at an empty indent: the class line, the Command part
// with the op, one line per field in the field's own format.
struct PrintRow {
  // The source text of the call, used to name the row in a failure.
  const char* what;
  // A plain function pointer is enough, because the lambdas in the table capture nothing and
  // convert to it.
  void (*call)();
  // The first line expected in the print, written out as text so that a renamed class shows up as
  // a difference.
  const char* className;
  // Written as a number and not taken from DlmOp, so the table also pins the numeric value of each
  // op: inserting an enumerator in the middle would shift the later ones and fail their rows.
  int op;
  // The lines after the Command part, each with its indent of four spaces and its line end; empty
  // for a call without arguments, such as glPopMatrix. The format belongs to the field and not to
  // its type: the mask of glClear prints as 0x4100, the mask of glIndexMask as 4294967280.
  // Floating-point values show six significant digits, so 16777217 prints as 1.67772e+07.
  const char* fields;
};

// clang-format off
const PrintRow kPrintRows[] = {
    {"glEvalCoord1f(0.25f)", [] { glEvalCoord1f(0.25f); }, "EvalCoord1fCommand", 31, "    u = 0.25;\n"},
    {"glEvalCoord2d(0.5, -1.5)", [] { glEvalCoord2d(0.5, -1.5); }, "EvalCoord2fCommand", 32, "    u = 0.5;\n    v = -1.5;\n"},
    {"glRasterPos2s(-1, 32767)", [] { glRasterPos2s(-1, 32767); }, "RasterPos2fCommand", 33, "    x = -1;\n    y = 32767;\n"},
    {"glRasterPos3i(16777217, 0, -2)", [] { glRasterPos3i(16777217, 0, -2); }, "RasterPos3fCommand", 34, "    x = 1.67772e+07;\n    y = 0;\n    z = -2;\n"},
    {"glRasterPos4f(1, 2, 3, 0.5f)", [] { glRasterPos4f(1, 2, 3, 0.5f); }, "RasterPos4fCommand", 35, "    x = 1;\n    y = 2;\n    z = 3;\n    w = 0.5;\n"},
    {"glAccum(GL_MULT, -2)", [] { glAccum(GL_MULT, -2); }, "AccumCommand", 36, "    op = 0x103;\n    value = -2;\n"},
    {"glAlphaFunc(GL_GREATER, 0.25f)", [] { glAlphaFunc(GL_GREATER, 0.25f); }, "AlphaFuncCommand", 37, "    func = 0x204;\n    ref = 0.25;\n"},
    {"glBindTexture(GL_TEXTURE_2D, 4000000000u)", [] { glBindTexture(GL_TEXTURE_2D, 4000000000u); }, "BindTextureCommand", 38, "    target = 0xDE1;\n    texture = 4000000000;\n"},
    {"glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)", [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }, "BlendFuncCommand", 39, "    sfactor = 0x302;\n    dfactor = 0x303;\n"},
    {"glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)", [] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }, "ClearCommand", 41, "    mask = 0x4100;\n"},
    {"glClearAccum(0.5f, -0.25f, 1, 0)", [] { glClearAccum(0.5f, -0.25f, 1, 0); }, "ClearAccumCommand", 42, "    red = 0.5;\n    green = -0.25;\n    blue = 1;\n    alpha = 0;\n"},
    {"glClearColor(0.1f, 0.2f, 0.3f, 0.4f)", [] { glClearColor(0.1f, 0.2f, 0.3f, 0.4f); }, "ClearColorCommand", 43, "    red = 0.1;\n    green = 0.2;\n    blue = 0.3;\n    alpha = 0.4;\n"},
    {"glClearDepth(0.1)", [] { glClearDepth(0.1); }, "ClearDepthCommand", 44, "    depth = 0.1;\n"},
    {"glClearIndex(2.5f)", [] { glClearIndex(2.5f); }, "ClearIndexCommand", 45, "    c = 2.5;\n"},
    {"glClearStencil(-3)", [] { glClearStencil(-3); }, "ClearStencilCommand", 46, "    s = -3;\n"},
    {"glColorMask(1, 0, 255, 0)", [] { glColorMask(1, 0, 255, 0); }, "ColorMaskCommand", 47, "    red = 1;\n    green = 0;\n    blue = 255;\n    alpha = 0;\n"},
    {"glColorMaterial(GL_FRONT, GL_DIFFUSE)", [] { glColorMaterial(GL_FRONT, GL_DIFFUSE); }, "ColorMaterialCommand", 48, "    face = 0x404;\n    mode = 0x1201;\n"},
    {"glCopyPixels(-1, 2, 30, 40, GL_DEPTH)", [] { glCopyPixels(-1, 2, 30, 40, GL_DEPTH); }, "CopyPixelsCommand", 49, "    x = -1;\n    y = 2;\n    width = 30;\n    height = 40;\n    type = 0x1801;\n"},
    {"glCopyTexImage1D(GL_TEXTURE_1D, 1, GL_RGB5, -2, 3, 64, 1)", [] { glCopyTexImage1D(GL_TEXTURE_1D, 1, GL_RGB5, -2, 3, 64, 1); }, "CopyTexImage1DCommand", 50, "    target = 0xDE0;\n    level = 1;\n    internalFormat = 0x8050;\n    x = -2;\n    y = 3;\n    width = 64;\n    border = 1;\n"},
    {"glCopyTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 4, -5, 32, 16, 0)", [] { glCopyTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 4, -5, 32, 16, 0); }, "CopyTexImage2DCommand", 51, "    target = 0xDE1;\n    level = 2;\n    internalFormat = 0x8058;\n    x = 4;\n    y = -5;\n    width = 32;\n    height = 16;\n    border = 0;\n"},
    {"glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 7, -8, 9, 10)", [] { glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 7, -8, 9, 10); }, "CopyTexSubImage1DCommand", 52, "    target = 0xDE0;\n    level = 0;\n    xoffset = 7;\n    x = -8;\n    y = 9;\n    width = 10;\n"},
    {"glCopyTexSubImage2D(GL_TEXTURE_2D, 3, 1, 2, 3, -4, 5, 6)", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 3, 1, 2, 3, -4, 5, 6); }, "CopyTexSubImage2DCommand", 53, "    target = 0xDE1;\n    level = 3;\n    xoffset = 1;\n    yoffset = 2;\n    x = 3;\n    y = -4;\n    width = 5;\n    height = 6;\n"},
    {"glCullFace(GL_FRONT_AND_BACK)", [] { glCullFace(GL_FRONT_AND_BACK); }, "CullFaceCommand", 54, "    mode = 0x408;\n"},
    {"glDepthFunc(GL_GEQUAL)", [] { glDepthFunc(GL_GEQUAL); }, "DepthFuncCommand", 55, "    func = 0x206;\n"},
    {"glDepthMask(GL_TRUE)", [] { glDepthMask(GL_TRUE); }, "DepthMaskCommand", 56, "    flag = 1;\n"},
    {"glDepthRange(0.25, 1e300)", [] { glDepthRange(0.25, 1e300); }, "DepthRangeCommand", 57, "    near = 0.25;\n    far = 1e+300;\n"},
    {"glDisable(GL_LIGHTING)", [] { glDisable(GL_LIGHTING); }, "DisableCommand", 58, "    cap = 0xB50;\n"},
    {"glDrawBuffer(GL_BACK)", [] { glDrawBuffer(GL_BACK); }, "DrawBufferCommand", 59, "    mode = 0x405;\n"},
    {"glEnable(0xFFFFFFFFu)", [] { glEnable(0xFFFFFFFFu); }, "EnableCommand", 60, "    cap = 0xFFFFFFFF;\n"},
    {"glEvalMesh1(GL_LINE, -1, 5)", [] { glEvalMesh1(GL_LINE, -1, 5); }, "EvalMesh1Command", 61, "    mode = 0x1B01;\n    i1 = -1;\n    i2 = 5;\n"},
    {"glEvalMesh2(GL_FILL, 1, 2, -3, 4)", [] { glEvalMesh2(GL_FILL, 1, 2, -3, 4); }, "EvalMesh2Command", 62, "    mode = 0x1B02;\n    i1 = 1;\n    i2 = 2;\n    j1 = -3;\n    j2 = 4;\n"},
    {"glEvalPoint1(-6)", [] { glEvalPoint1(-6); }, "EvalPoint1Command", 63, "    i = -6;\n"},
    {"glEvalPoint2(7, -8)", [] { glEvalPoint2(7, -8); }, "EvalPoint2Command", 64, "    i = 7;\n    j = -8;\n"},
    {"glFogi(GL_FOG_MODE, GL_LINEAR)", [] { glFogi(GL_FOG_MODE, GL_LINEAR); }, "FogfCommand", 65, "    pname = 0xB65;\n    param = 9729;\n"},
    {"glFrontFace(GL_CW)", [] { glFrontFace(GL_CW); }, "FrontFaceCommand", 66, "    mode = 0x900;\n"},
    {"glFrustum(-1, 1, -0.5, 0.5, 0.1, 100)", [] { glFrustum(-1, 1, -0.5, 0.5, 0.1, 100); }, "FrustumCommand", 67, "    left = -1;\n    right = 1;\n    bottom = -0.5;\n    top = 0.5;\n    near = 0.1;\n    far = 100;\n"},
    {"glHint(GL_FOG_HINT, GL_NICEST)", [] { glHint(GL_FOG_HINT, GL_NICEST); }, "HintCommand", 68, "    target = 0xC54;\n    mode = 0x1102;\n"},
    {"glIndexMask(0xFFFFFFF0u)", [] { glIndexMask(0xFFFFFFF0u); }, "IndexMaskCommand", 69, "    mask = 4294967280;\n"},
    {"glInitNames()", [] { glInitNames(); }, "InitNamesCommand", 70, ""},
    {"glLighti(GL_LIGHT2, GL_SPOT_CUTOFF, 45)", [] { glLighti(GL_LIGHT2, GL_SPOT_CUTOFF, 45); }, "LightfCommand", 71, "    light = 0x4002;\n    pname = 0x1206;\n    param = 45;\n"},
    {"glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1)", [] { glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1); }, "LightModelfCommand", 72, "    pname = 0xB52;\n    param = 1;\n"},
    {"glLineStipple(-2, 0xF0F1)", [] { glLineStipple(-2, 0xF0F1); }, "LineStippleCommand", 73, "    factor = -2;\n    pattern = 61681;\n"},
    {"glLineWidth(1.5f)", [] { glLineWidth(1.5f); }, "LineWidthCommand", 74, "    width = 1.5;\n"},
    {"glListBase(4000000000u)", [] { glListBase(4000000000u); }, "ListBaseCommand", 75, "    base = 4000000000;\n"},
    {"glLoadIdentity()", [] { glLoadIdentity(); }, "LoadIdentityCommand", 76, ""},
    {"glLoadName(0xFFFFFFFFu)", [] { glLoadName(0xFFFFFFFFu); }, "LoadNameCommand", 77, "    name = 4294967295;\n"},
    {"glLogicOp(GL_XOR)", [] { glLogicOp(GL_XOR); }, "LogicOpCommand", 78, "    opcode = 0x1506;\n"},
    {"glMapGrid1f(-4, 0.5f, 1.5f)", [] { glMapGrid1f(-4, 0.5f, 1.5f); }, "MapGrid1fCommand", 79, "    un = -4;\n    u1 = 0.5;\n    u2 = 1.5;\n"},
    {"glMapGrid2d(3, 0, 1, -5, 0.25, 0.75)", [] { glMapGrid2d(3, 0, 1, -5, 0.25, 0.75); }, "MapGrid2fCommand", 80, "    un = 3;\n    u1 = 0;\n    u2 = 1;\n    vn = -5;\n    v1 = 0.25;\n    v2 = 0.75;\n"},
    {"glMatrixMode(GL_PROJECTION)", [] { glMatrixMode(GL_PROJECTION); }, "MatrixModeCommand", 81, "    mode = 0x1701;\n"},
    {"glOrtho(-1, 1, -2, 2, -1e-300, 1e300)", [] { glOrtho(-1, 1, -2, 2, -1e-300, 1e300); }, "OrthoCommand", 82, "    left = -1;\n    right = 1;\n    bottom = -2;\n    top = 2;\n    near = -1e-300;\n    far = 1e+300;\n"},
    {"glPassThrough(7.5f)", [] { glPassThrough(7.5f); }, "PassThroughCommand", 83, "    token = 7.5;\n"},
    {"glPixelTransferi(GL_INDEX_SHIFT, -3)", [] { glPixelTransferi(GL_INDEX_SHIFT, -3); }, "PixelTransferfCommand", 84, "    pname = 0xD12;\n    param = -3;\n"},
    {"glPixelZoom(2, -1)", [] { glPixelZoom(2, -1); }, "PixelZoomCommand", 85, "    xfactor = 2;\n    yfactor = -1;\n"},
    {"glPointSize(3.5f)", [] { glPointSize(3.5f); }, "PointSizeCommand", 86, "    size = 3.5;\n"},
    {"glPolygonOffset(1.5f, -2)", [] { glPolygonOffset(1.5f, -2); }, "PolygonOffsetCommand", 87, "    factor = 1.5;\n    units = -2;\n"},
    {"glPolygonMode(GL_BACK, GL_LINE)", [] { glPolygonMode(GL_BACK, GL_LINE); }, "PolygonModeCommand", 88, "    face = 0x405;\n    mode = 0x1B01;\n"},
    {"glPopAttrib()", [] { glPopAttrib(); }, "PopAttribCommand", 89, ""},
    {"glPopMatrix()", [] { glPopMatrix(); }, "PopMatrixCommand", 90, ""},
    {"glPopName()", [] { glPopName(); }, "PopNameCommand", 91, ""},
    {"glPushAttrib(GL_ALL_ATTRIB_BITS)", [] { glPushAttrib(GL_ALL_ATTRIB_BITS); }, "PushAttribCommand", 92, "    mask = 0xFFFFF;\n"},
    {"glPushMatrix()", [] { glPushMatrix(); }, "PushMatrixCommand", 93, ""},
    {"glPushName(12)", [] { glPushName(12); }, "PushNameCommand", 94, "    name = 12;\n"},
    {"glReadBuffer(GL_FRONT)", [] { glReadBuffer(GL_FRONT); }, "ReadBufferCommand", 95, "    mode = 0x404;\n"},
    {"glRotated(90, 0, 0, -1)", [] { glRotated(90, 0, 0, -1); }, "RotatefCommand", 96, "    angle = 90;\n    x = 0;\n    y = 0;\n    z = -1;\n"},
    {"glScalef(1, -2, 3)", [] { glScalef(1, -2, 3); }, "ScalefCommand", 97, "    x = 1;\n    y = -2;\n    z = 3;\n"},
    {"glScissor(-1, 2, 300, 400)", [] { glScissor(-1, 2, 300, 400); }, "ScissorCommand", 98, "    x = -1;\n    y = 2;\n    width = 300;\n    height = 400;\n"},
    {"glShadeModel(GL_FLAT)", [] { glShadeModel(GL_FLAT); }, "ShadeModelCommand", 99, "    mode = 0x1D00;\n"},
    {"glStencilFunc(GL_LEQUAL, -1, 0xFFFFFFFFu)", [] { glStencilFunc(GL_LEQUAL, -1, 0xFFFFFFFFu); }, "StencilFuncCommand", 100, "    func = 0x203;\n    ref = -1;\n    mask = 4294967295;\n"},
    {"glStencilMask(0x80000000u)", [] { glStencilMask(0x80000000u); }, "StencilMaskCommand", 101, "    mask = 2147483648;\n"},
    {"glStencilOp(GL_KEEP, GL_INCR, GL_INVERT)", [] { glStencilOp(GL_KEEP, GL_INCR, GL_INVERT); }, "StencilOpCommand", 102, "    fail = 0x1E00;\n    zfail = 0x1E02;\n    zpass = 0x150A;\n"},
    {"glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL)", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); }, "TexEnvfCommand", 103, "    target = 0x2300;\n    pname = 0x2200;\n    param = 8449;\n"},
    {"glTexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR)", [] { glTexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR); }, "TexGenfCommand", 104, "    coord = 0x2003;\n    pname = 0x2500;\n    param = 9216;\n"},
    {"glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); }, "TexParameterfCommand", 105, "    target = 0xDE1;\n    pname = 0x2801;\n    param = 9729;\n"},
    {"glTranslated(1, -2.5, 1e10)", [] { glTranslated(1, -2.5, 1e10); }, "TranslatefCommand", 106, "    x = 1;\n    y = -2.5;\n    z = 1e+10;\n"},
    {"glViewport(-5, 6, 640, 480)", [] { glViewport(-5, 6, 640, 480); }, "ViewportCommand", 107, "    x = -5;\n    y = 6;\n    width = 640;\n    height = 480;\n"},
};
// clang-format on

TEST_F(FixedHandlers, EachClassPrintsItsFieldsInTheirFormats) {
  for (const PrintRow& row : kPrintRows) {
    SCOPED_TRACE(row.what);
    // Compiling without executing is enough here, as the print is taken from the stored command,
    // which need not have run.
    glNewList(1, GL_COMPILE);
    row.call();
    glEndList();
    DlmList* list = stored(1);
    // Both assertions guard the access to the first command below. They leave the whole test, so
    // the rows after a failing one are not tried.
    ASSERT_NE(list, nullptr);
    // Exactly one command, so that the first one is known to be the one the row's call recorded.
    ASSERT_EQ(list->commandCount, 1);
    // The expected text is assembled around the row's parts. For glPopName it is the class line
    // PopNameCommand, an opening brace, the Command block with op = 91, and directly the closing
    // brace, since the row has no field lines. The comparison covers the entire text, so spacing
    // and line ends count too.
    EXPECT_EQ(dlmtest::printedText(*list->commands[0]), std::string(row.className) + "\n{\n    Command\n    {\n        op = " +
                                                      std::to_string(row.op) + "\n    }\n" + row.fields + "}\n");
  }
}

}  // namespace
