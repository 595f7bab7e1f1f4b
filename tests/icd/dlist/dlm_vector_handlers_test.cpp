// The compile handlers of the calls that pass a short array: how many values
// each reads (the array ends at an unreadable page), how the integer and
// double forms convert, what the command replays and what runs at once.
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "dlist/dlm_vector_commands.h"
#include "guarded_values.h"
#include "list_fixture.h"
#include "recording_procs.h"

namespace {

using dlmtest::callAs;
using dlmtest::guarded;
using dlmtest::recordedCalls;
using Calls = std::vector<std::string>;

// One call and what is expected of it. The same row is compiled twice by the test, once with
// GL_COMPILE and once with GL_COMPILE_AND_EXECUTE, so call must be repeatable; it builds its
// guarded array afresh each time.
struct Row {
  const char* what;
  std::function<void()> call;
  std::string replay;  // the replayed call (the array as "ptr")
  DlmOp op;
  std::vector<double> stored;  // the values the record holds
  // Reads that many values back out of the recorded command as doubles, which hold a float
  // exactly, so the comparison needs no tolerance.
  std::function<std::vector<double>(Command&, std::size_t)> read;
};

// Member is a pointer to the command's array, so one template serves float and double records. The
// cast is unchecked: the command must really be a Cmd, and count must not exceed the array's
// length.
template <typename Cmd, auto Member>
std::vector<double> storedValues(Command& command, std::size_t count) {
  const auto& values = static_cast<Cmd&>(command).*Member;
  return std::vector<double>(std::begin(values), std::begin(values) + static_cast<long>(count));
}

// The argument lists are passed in their own parentheses, which keeps their commas inside one
// macro argument and lets them be pasted behind the function name as a call. Stringizing the same
// pieces gives the row's label, such as glFogiv(GL_FOG_INDEX, ...). The values at the end may be
// left out, for a call that is expected to read none.
#define QL_VROW(call, args, replay, replayArgs, Class, member, ...) \
  Row { #call #args, [] { call args; }, callAs<decltype(&replay)>(#replay) replayArgs, DlmOp::Class, \
        {__VA_ARGS__}, &storedValues<Class, &Class::member> }

// Typed nulls for the expected replay text. The array shows there as "ptr" whatever its address,
// so only the pointer's type matters.
const GLfloat* const kNull = nullptr;
const GLdouble* const kNullD = nullptr;
// (2c + 1) / (2^32 - 1) of c = 0, as a float.
const double kSmallest = static_cast<float>(1.0 / 4294967295.0);

// clang-format off
const std::vector<Row>& rows() {
  // Integer colours map by (2c + 1) / (2^32 - 1): 0x7FFFFFFF gives 1, the smallest integer gives
  // -1, and 0 gives kSmallest rather than 0. Other integers convert by value, so 16777217, which a
  // float cannot hold, becomes 16777216. Double matrices and texture planes are narrowed to float,
  // while the clip plane keeps its doubles, 1e300 included.
  static const std::vector<Row> table = {
    QL_VROW(glClipPlane, (GL_CLIP_PLANE2, guarded<GLdouble>({0.1, -2, 3, 1e300})), glClipPlane, (GL_CLIP_PLANE2, kNullD), ClipPlaneCommand, equation, 0.1, -2, 3, 1e300),
    QL_VROW(glFogfv, (GL_FOG_COLOR, guarded<GLfloat>({0.25f, 0.5f, 0.75f, 1})), glFogfv, (GL_FOG_COLOR, kNull), FogfvCommand, params, 0.25, 0.5, 0.75, 1),
    QL_VROW(glFogfv, (GL_FOG_DENSITY, guarded<GLfloat>({0.5f})), glFogfv, (GL_FOG_DENSITY, kNull), FogfvCommand, params, 0.5),
    QL_VROW(glFogiv, (GL_FOG_COLOR, guarded<GLint>({0x7FFFFFFF, -0x7FFFFFFF - 1, 0, -1})), glFogfv, (GL_FOG_COLOR, kNull), FogfvCommand, params, 1, -1, kSmallest, -kSmallest),
    QL_VROW(glFogiv, (GL_FOG_INDEX, guarded<GLint>({0x1234567})), glFogfv, (GL_FOG_INDEX, kNull), FogfvCommand, params, static_cast<double>(static_cast<float>(0x1234567))),
    QL_VROW(glFogiv, (GL_FOG_MODE, guarded<GLint>({GL_LINEAR})), glFogfv, (GL_FOG_MODE, kNull), FogfvCommand, params, GL_LINEAR),
    QL_VROW(glFogiv, (GL_FOG_END, guarded<GLint>({-16777217})), glFogfv, (GL_FOG_END, kNull), FogfvCommand, params, -16777216.0),
    QL_VROW(glLightModelfv, (GL_LIGHT_MODEL_AMBIENT, guarded<GLfloat>({1, 2, 3, 4})), glLightModelfv, (GL_LIGHT_MODEL_AMBIENT, kNull), LightModelfvCommand, params, 1, 2, 3, 4),
    QL_VROW(glLightModeliv, (GL_LIGHT_MODEL_AMBIENT, guarded<GLint>({0x7FFFFFFF, 0, 0x7FFFFFFF, 0})), glLightModelfv, (GL_LIGHT_MODEL_AMBIENT, kNull), LightModelfvCommand, params, 1, kSmallest, 1, kSmallest),
    QL_VROW(glLightModeliv, (GL_LIGHT_MODEL_TWO_SIDE, guarded<GLint>({7})), glLightModelfv, (GL_LIGHT_MODEL_TWO_SIDE, kNull), LightModelfvCommand, params, 7),
    QL_VROW(glLightfv, (GL_LIGHT0, GL_SPOT_EXPONENT, guarded<GLfloat>({2.5f})), glLightfv, (GL_LIGHT0, GL_SPOT_EXPONENT, kNull), LightfvCommand, params, 2.5),
    QL_VROW(glLightfv, (GL_LIGHT1, GL_SPOT_DIRECTION, guarded<GLfloat>({1, -1, 0.5f})), glLightfv, (GL_LIGHT1, GL_SPOT_DIRECTION, kNull), LightfvCommand, params, 1, -1, 0.5),
    QL_VROW(glLightfv, (GL_LIGHT7, GL_POSITION, guarded<GLfloat>({1, 2, 3, 0})), glLightfv, (GL_LIGHT7, GL_POSITION, kNull), LightfvCommand, params, 1, 2, 3, 0),
    QL_VROW(glLightiv, (GL_LIGHT2, GL_DIFFUSE, guarded<GLint>({0x7FFFFFFF, 0, -0x7FFFFFFF - 1, 0x7FFFFFFF})), glLightfv, (GL_LIGHT2, GL_DIFFUSE, kNull), LightfvCommand, params, 1, kSmallest, -1, 1),
    QL_VROW(glLightiv, (GL_LIGHT3, GL_POSITION, guarded<GLint>({1, -2, 16777217, 1})), glLightfv, (GL_LIGHT3, GL_POSITION, kNull), LightfvCommand, params, 1, -2, 16777216, 1),
    QL_VROW(glLightiv, (GL_LIGHT4, GL_QUADRATIC_ATTENUATION, guarded<GLint>({3})), glLightfv, (GL_LIGHT4, GL_QUADRATIC_ATTENUATION, kNull), LightfvCommand, params, 3),
    QL_VROW(glLoadMatrixf, (guarded<GLfloat>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})), glLoadMatrixf, (kNull), LoadMatrixfCommand, m, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),
    QL_VROW(glLoadMatrixd, (guarded<GLdouble>({0.1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.7})), glLoadMatrixf, (kNull), LoadMatrixfCommand, m, static_cast<float>(0.1), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, static_cast<float>(0.7)),
    QL_VROW(glMultMatrixd, (guarded<GLdouble>({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1e300, 0, 0, 1})), glMultMatrixf, (kNull), MultMatrixfCommand, m, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, static_cast<float>(1e300), 0, 0, 1),
    QL_VROW(glMultMatrixf, (guarded<GLfloat>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1})), glMultMatrixf, (kNull), MultMatrixfCommand, m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1),
    QL_VROW(glTexEnvfv, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, guarded<GLfloat>({0.1f, 0.2f, 0.3f, 0.4f})), glTexEnvfv, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kNull), TexEnvfvCommand, params, 0.1f, 0.2f, 0.3f, 0.4f),
    QL_VROW(glTexEnviv, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, guarded<GLint>({GL_DECAL})), glTexEnvfv, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, kNull), TexEnvfvCommand, params, GL_DECAL),
    QL_VROW(glTexEnviv, (GL_TEXTURE_ENV, 0x8167u, guarded<GLint>({5})), glTexEnvfv, (GL_TEXTURE_ENV, 0x8167u, kNull), TexEnvfvCommand, params, 5),
    QL_VROW(glTexEnviv, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, guarded<GLint>({0, 0x7FFFFFFF, 0, 0x7FFFFFFF})), glTexEnvfv, (GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kNull), TexEnvfvCommand, params, kSmallest, 1, kSmallest, 1),
    QL_VROW(glTexGeniv, (GL_S, GL_OBJECT_PLANE, guarded<GLint>({1, 2, 3, 4})), glTexGenfv, (GL_S, GL_OBJECT_PLANE, kNull), TexGenfvCommand, params, 1, 2, 3, 4),
    QL_VROW(glTexGendv, (GL_T, GL_EYE_PLANE, guarded<GLdouble>({0.1, 0.7, 1, 2})), glTexGenfv, (GL_T, GL_EYE_PLANE, kNull), TexGenfvCommand, params, static_cast<float>(0.1), static_cast<float>(0.7), 1, 2),
    QL_VROW(glTexGenfv, (GL_Q, GL_TEXTURE_GEN_MODE, guarded<GLfloat>({GL_SPHERE_MAP})), glTexGenfv, (GL_Q, GL_TEXTURE_GEN_MODE, kNull), TexGenfvCommand, params, GL_SPHERE_MAP),
    QL_VROW(glTexParameterfv, (GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, guarded<GLfloat>({0.5f})), glTexParameterfv, (GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, kNull), TexParameterfvCommand, params, 0.5),
    QL_VROW(glTexParameteriv, (GL_TEXTURE_1D, GL_TEXTURE_BORDER_COLOR, guarded<GLint>({0x7FFFFFFF, 0, 0x7FFFFFFF, 0})), glTexParameterfv, (GL_TEXTURE_1D, GL_TEXTURE_BORDER_COLOR, kNull), TexParameterfvCommand, params, 1, kSmallest, 1, kSmallest),
    QL_VROW(glTexParameteriv, (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, guarded<GLint>({GL_CLAMP})), glTexParameterfv, (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, kNull), TexParameterfvCommand, params, GL_CLAMP),
    // A parameter the call does not know: no value read (a null array), the
    // replay reports it.
    QL_VROW(glLightfv, (GL_LIGHT0, 0x1234u, kNull), glLightfv, (GL_LIGHT0, 0x1234u, kNull), LightfvCommand, params),
    QL_VROW(glTexEnviv, (GL_TEXTURE_ENV, 0x1234u, static_cast<const GLint*>(nullptr)), glTexEnvfv, (GL_TEXTURE_ENV, 0x1234u, kNull), TexEnvfvCommand, params),
  };
  return table;
}
// clang-format on

class VectorHandlers : public dlmtest::ListTest {};

// A handler that reads one value too many runs into the unreadable page behind the array; one that
// reads too few shows up in the stored values. The integer and double forms are expected to replay
// as the float call, so glFogiv comes back as glFogfv.
TEST_F(VectorHandlers, EachCallReadsExactlyItsValuesAndReplaysTheFloatForm) {
  context->ocm->indexBits = 0xFF;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    recordedCalls().clear();
    glNewList(1, GL_COMPILE);
    {
      // The inner scope limits the recorder to the call itself; it is gone before glEndList and
      // before the list is replayed.
      dlmtest::RecordingImmediate immediate(context);
      row.call();
    }
    glEndList();
    EXPECT_EQ(recordedCalls(), Calls{}) << "nothing runs under GL_COMPILE";
    // This has to hold before the record is read, because the row's reader casts the command to
    // its class without a check.
    ASSERT_EQ(opsOf(1), std::vector<std::int32_t>{dlmtest::op(row.op)});
    EXPECT_EQ(row.read(*stored(1)->commands[0], row.stored.size()), row.stored);
    EXPECT_EQ(replayed(1), Calls{row.replay});

    recordedCalls().clear();
    // The second pass checks the other half of the mode: the call runs at once, and the record
    // must still hold the same converted values.
    glNewList(2, GL_COMPILE_AND_EXECUTE);
    {
      dlmtest::RecordingImmediate immediate(context);
      row.call();
    }
    glEndList();
    ASSERT_EQ(recordedCalls().size(), 1u) << "the immediate call at once";
    // Takes the label up to its first parenthesis, so "glFogiv(GL_FOG_INDEX, ...)" gives the seven
    // letters of glFogiv. The immediate call must keep the name that was used, although the list
    // holds the float form.
    const std::string name(row.what, std::string(row.what).find('('));
    EXPECT_EQ(recordedCalls()[0].substr(0, recordedCalls()[0].find('(')), name);
    EXPECT_EQ(row.read(*stored(2)->commands[0], row.stored.size()), row.stored);
  }
}

// The integer and double forms that test the parameter name first refuse
// one they do not take when compiled, reading no value: the list records
// GL_INVALID_ENUM, which it reports wherever it runs.
TEST_F(VectorHandlers, FormsThatTestTheNameFirstRecordItsRefusal) {
  // Null stands in for the array, so a handler that read a value before testing the name would
  // fault here.
  const GLint* const none = nullptr;
  // glTexEnviv is absent because it does not test the name first: the table above expects it to
  // record an ordinary command for 0x1234 with no values, and to leave the error to the replay.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"glFogiv", [none] { glFogiv(0x1234u, none); }},
      {"glLightModeliv", [none] { glLightModeliv(0x1234u, none); }},
      {"glLightiv", [none] { glLightiv(GL_LIGHT0, 0x1234u, none); }},
      {"glTexGeniv", [none] { glTexGeniv(GL_S, 0x1234u, none); }},
      {"glTexGendv", [] { glTexGendv(GL_S, 0x1234u, kNullD); }},
      {"glTexParameteriv", [none] { glTexParameteriv(GL_TEXTURE_2D, 0x1234u, none); }},
  };
  for (const auto& [name, call] : calls) {
    glNewList(1, GL_COMPILE);
    call();
    glEndList();
    ASSERT_EQ(opsOf(1), std::vector<std::int32_t>{dlmtest::op(DlmOp::SetErrorCommand)}) << name;
    EXPECT_EQ(static_cast<SetErrorCommand*>(stored(1)->commands[0])->code, GLenum{GL_INVALID_ENUM}) << name;
    // Compiling must raise nothing by itself. The error appears only after glCallList, which shows
    // that it is carried by the list and not by the compile call.
    EXPECT_EQ(error(), GL_NO_ERROR) << name;
    glCallList(1);
    EXPECT_EQ(error(), GL_INVALID_ENUM) << name;
  }
}

// The replayed vector sets the state the immediate call sets.
TEST_F(VectorHandlers, TheReplaySetsTheState) {
  // Chosen to cover the colour conversion: these become 1, a value just above 0, about 0.5, and
  // -1.
  const GLint ambient[] = {0x7FFFFFFF, 0, 0x3FFFFFFF, -0x7FFFFFFF - 1};
  const GLdouble plane[] = {1, 2, 3, 4};
  glNewList(1, GL_COMPILE);
  glLightiv(GL_LIGHT0, GL_AMBIENT, ambient);
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEndList();
  // Issued after glEndList, so it takes the immediate path with the same integers. Light 0 gets
  // its colour from the list and light 1 from this call, and both must then read back alike.
  glLightiv(GL_LIGHT1, GL_AMBIENT, ambient);
  glCallList(1);
  GLfloat fromList[4] = {};
  GLfloat immediate[4] = {};
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, fromList);
  glGetLightfv(GL_LIGHT1, GL_AMBIENT, immediate);
  EXPECT_EQ(std::vector<GLfloat>(fromList, fromList + 4), std::vector<GLfloat>(immediate, immediate + 4));
  GLdouble equation[4] = {};
  // OpenGL transforms a clip plane by the inverse of the modelview matrix when it is set and
  // returns it in eye coordinates. The values come back as given only because that matrix is still
  // the identity here.
  glGetClipPlane(GL_CLIP_PLANE0, equation);
  EXPECT_EQ(equation[0], 1);
  EXPECT_EQ(equation[3], 4);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

}  // namespace
