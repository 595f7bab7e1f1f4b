// Materials and vertex arrays while a list is compiled: the values and bits
// a material call gives the vertex batch, its refusals, and the per-vertex
// calls an array draw stands for.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "dlist/dlm_vertex_batch.h"
#include "list_fixture.h"
#include "vertex_block_reader.h"

namespace {

using dlmtest::op;

// Fixture that puts a fake device's immediate entries under the context, so that a replayed list
// shows up as a sequence of GL calls. Most array tests compile the same geometry twice, once
// through arrays and once vertex by vertex, and compare the two replays.
class MaterialsAndArrays : public dlmtest::ListTest {
 protected:
  // The base SetUp has to come first, because the fake table is installed through `context`.
  void SetUp() override {
    ListTest::SetUp();
    context->diPublic->installImmediateProcs(&qltest::FakeDeviceModule::immediateTable());
  }
  DlmVertexBatch* batch() const { return dlm()->vertexBatch; }
  // The values given through an attribute shape (its order in
  // QL_DLM_ATTRIBUTE_SHAPES).
  std::vector<float> given(int shape, int count) const {
    // The batch keeps attributes as raw 32-bit words, so the bits are reinterpreted and not
    // converted: 0x3F800000 reads as 1.0. The caller keeps `count` within the components of the
    // shape.
    std::vector<float> values;
    for (int i = 0; i < count; ++i) values.push_back(std::bit_cast<float>(batch()->attributePointers[shape][i]));
    return values;
  }
  // What a list replays, as calls.
  std::vector<dlmtest::GlCall> replay(GLuint name) {
    // Clearing first keeps calls logged while compiling, or by an earlier replay, out of the
    // result.
    module().clear();
    glCallList(name);
    return dlmtest::callsOf(module().calls());
  }
};

// Indices into the batch's attributePointers. They have to follow the order of
// QL_DLM_ATTRIBUTE_SHAPES; a back-face shape lies 6 after its front-face one, as 4 and 10 for
// diffuse.
constexpr int kFrontShininess = 1;
constexpr int kFrontDiffuse = 4;
constexpr int kFrontAmbient = 5;
constexpr int kBackShininess = 7;
constexpr int kBackDiffuse = 10;
constexpr int kBackAmbient = 11;

TEST_F(MaterialsAndArrays, MaterialsGiveTheirBitsAndValues) {
  struct Case {
    const char* what;
    std::function<void()> call;
    DWORD bits;
    std::vector<std::pair<int, std::vector<float>>> values;  // shape, values
  };
  const GLfloat color[] = {0.25f, 0.5f, 0.75f, 1};
  // Integer colours map by (2c + 1) / (2^32 - 1): the largest int gives 1, the smallest -1, and
  // 0x3FFFFFFF gives just under 0.5, which rounds to 0.5f.
  const GLint ints[] = {0x7FFFFFFF, 0, -0x7FFFFFFF - 1, 0x3FFFFFFF};
  // By the same formula integer 0 is not 0 but 1 / (2^32 - 1), which as a float is 2^-32.
  const float c0 = 0x1p-32f;
  const Case cases[] = {
      {"both faces' shininess", [] { glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64); },
       DLMF_FRONT_SHININESS | DLMF_BACK_SHININESS, {{kFrontShininess, {64}}, {kBackShininess, {64}}}},
      {"-0 shininess", [] { glMateriali(GL_FRONT, GL_SHININESS, 0); }, DLMF_FRONT_SHININESS, {{kFrontShininess, {0}}}},
      {"back ambient and diffuse", [&] { glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, color); },
       DLMF_BACK_AMBIENT | DLMF_BACK_DIFFUSE,
       {{kBackAmbient, {0.25f, 0.5f, 0.75f, 1}}, {kBackDiffuse, {0.25f, 0.5f, 0.75f, 1}}}},
      {"integer colour", [&] { glMaterialiv(GL_FRONT, GL_DIFFUSE, ints); }, DLMF_FRONT_DIFFUSE,
       {{kFrontDiffuse, {1.0f, c0, -1.0f, 0.5f}}}},
      {"front and back ambient", [&] { glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, color); },
       DLMF_FRONT_AMBIENT | DLMF_BACK_AMBIENT,
       {{kFrontAmbient, {0.25f, 0.5f, 0.75f, 1}}, {kBackAmbient, {0.25f, 0.5f, 0.75f, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, GL_COMPILE);
    glBegin(GL_POINTS);
    c.call();
    // Read before the vertex is given, so the bits come from glBegin and the material call alone.
    // The low 14 bits are masked off; the rest must match exactly, so a bit for the wrong face or
    // an extra parameter fails.
    EXPECT_EQ(batch()->givenFlags & DLMF_ATTRIBUTES & ~DWORD{0x3FFF}, c.bits);
    for (const auto& [shape, values] : c.values) {
      EXPECT_EQ(given(shape, static_cast<int>(values.size())), values) << "shape " << shape;
    }
    glVertex2f(0, 0);
    glEnd();
    glEndList();
    EXPECT_EQ(error(), GL_NO_ERROR);
  }
}

// A refused material is an error command at its place, firing at every run;
// under GL_COMPILE_AND_EXECUTE the immediate error comes first. No value is
// given.
TEST_F(MaterialsAndArrays, ARefusedMaterialIsAnErrorCommandAndNoValue) {
  const GLfloat nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  // 129 is the first whole number above the limit of 128. NaN has its own case because both `v <
  // 0` and `v > 128` are false for it, so a check written that way would let it through. The null
  // pointer of the last case shows that the parameter name is judged before any value is read.
  const Case cases[] = {
      {"shininess 129", [] { glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 129); }, GL_INVALID_VALUE},
      {"negative shininess", [] { glMateriali(GL_FRONT, GL_SHININESS, -1); }, GL_INVALID_VALUE},
      {"NaN shininess", [nan] { glMaterialfv(GL_BACK, GL_SHININESS, &nan); }, GL_INVALID_VALUE},
      {"a bad face", [] { glMaterialf(GL_LEFT, GL_SHININESS, 1); }, GL_INVALID_ENUM},
      {"a colour through the one-value form", [] { glMaterialf(GL_FRONT, GL_AMBIENT, 1); }, GL_INVALID_ENUM},
      {"a bad parameter", [] { glMaterialfv(GL_FRONT, GL_POSITION, nullptr); }, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, GL_COMPILE);
    c.call();
    // Unlike the test above, the whole word is compared here: a refused call may not leave a bit
    // of either face behind, even for GL_FRONT_AND_BACK.
    EXPECT_EQ(batch()->givenFlags, 0u) << "no value";
    glEndList();
    EXPECT_EQ(error(), GL_NO_ERROR);
    EXPECT_EQ(opsOf(1), std::vector<std::int32_t>{op(DlmOp::SetErrorCommand)});
    for (int run = 0; run < 2; ++run) {
      glCallList(1);
      EXPECT_EQ(error(), c.error);
    }
    glNewList(2, GL_COMPILE_AND_EXECUTE);
    c.call();
    // Read before glEndList, so the error has to come from the material call itself and not from
    // closing the list.
    EXPECT_EQ(error(), c.error) << "at once";
    glEndList();
  }
}

// One array form: its pointer call, its element size, and the vector entry
// its element is given through.
struct ArrayForm {
  const char* what;
  std::function<void(const void*)> point;  // sets and enables the array
  // The client state the test enables before the draws and disables after them; `point` itself
  // only sets the pointer.
  GLenum client;
  // Distance from one element to the next. The pointer calls pass stride 0, meaning tightly
  // packed, so this has to be the exact element size or the reference list would read other
  // elements than the draws do.
  int elementBytes;
  // Takes the address of one element and gives it as the matching per-vertex call would.
  std::function<void(const void*)> entry;
};

// Hides the element type of a vector entry so that all forms fit one table. The cast back to T is
// unchecked: T has to be the C type of the GL type constant in the same form.
template <typename T>
std::function<void(const void*)> as(void (*entry)(const T*)) {
  return [entry](const void* p) { entry(static_cast<const T*>(p)); };
}

// For pointer calls that take a component count. The element size follows from it: 3 of GL_INT are
// 3 x 4 = 12 bytes. The stringified arguments make the trace label, such as "glVertexPointer 3
// GL_INT".
#define QL_SIZED(pointer, client, size, type, T, entry) \
  ArrayForm { #pointer " " #size " " #type, [](const void* p) { pointer(size, type, 0, p); }, client, size * static_cast<int>(sizeof(T)), as<T>(entry) }
// For pointer calls without a component count, which GL fixes: `count` is 3 for normals and 1 for
// colour indices, and serves only to work out the element size.
#define QL_UNSIZED(pointer, client, type, T, count, entry) \
  ArrayForm { #pointer " " #type, [](const void* p) { pointer(type, 0, p); }, client, count * static_cast<int>(sizeof(T)), as<T>(entry) }

// clang-format off
const std::vector<ArrayForm>& forms() {
  // The edge flag form is written out by hand because glEdgeFlagPointer takes neither a size nor a
  // type, so neither macro fits.
  static const std::vector<ArrayForm> table = {
    QL_SIZED(glVertexPointer, GL_VERTEX_ARRAY, 2, GL_SHORT, GLshort, glVertex2sv),
    QL_SIZED(glVertexPointer, GL_VERTEX_ARRAY, 3, GL_INT, GLint, glVertex3iv),
    QL_SIZED(glVertexPointer, GL_VERTEX_ARRAY, 4, GL_FLOAT, GLfloat, glVertex4fv),
    QL_SIZED(glVertexPointer, GL_VERTEX_ARRAY, 2, GL_DOUBLE, GLdouble, glVertex2dv),
    QL_SIZED(glVertexPointer, GL_VERTEX_ARRAY, 3, GL_SHORT, GLshort, glVertex3sv),
    QL_SIZED(glVertexPointer, GL_VERTEX_ARRAY, 4, GL_DOUBLE, GLdouble, glVertex4dv),
    QL_UNSIZED(glNormalPointer, GL_NORMAL_ARRAY, GL_BYTE, GLbyte, 3, glNormal3bv),
    QL_UNSIZED(glNormalPointer, GL_NORMAL_ARRAY, GL_SHORT, GLshort, 3, glNormal3sv),
    QL_UNSIZED(glNormalPointer, GL_NORMAL_ARRAY, GL_INT, GLint, 3, glNormal3iv),
    QL_UNSIZED(glNormalPointer, GL_NORMAL_ARRAY, GL_FLOAT, GLfloat, 3, glNormal3fv),
    QL_UNSIZED(glNormalPointer, GL_NORMAL_ARRAY, GL_DOUBLE, GLdouble, 3, glNormal3dv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 3, GL_BYTE, GLbyte, glColor3bv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, GLubyte, glColor4ubv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 3, GL_UNSIGNED_BYTE, GLubyte, glColor3ubv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 4, GL_SHORT, GLshort, glColor4sv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 3, GL_UNSIGNED_SHORT, GLushort, glColor3usv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 4, GL_INT, GLint, glColor4iv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 3, GL_UNSIGNED_INT, GLuint, glColor3uiv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 4, GL_FLOAT, GLfloat, glColor4fv),
    QL_SIZED(glColorPointer, GL_COLOR_ARRAY, 3, GL_DOUBLE, GLdouble, glColor3dv),
    QL_UNSIZED(glIndexPointer, GL_INDEX_ARRAY, GL_UNSIGNED_BYTE, GLubyte, 1, glIndexubv),
    QL_UNSIZED(glIndexPointer, GL_INDEX_ARRAY, GL_SHORT, GLshort, 1, glIndexsv),
    QL_UNSIZED(glIndexPointer, GL_INDEX_ARRAY, GL_INT, GLint, 1, glIndexiv),
    QL_UNSIZED(glIndexPointer, GL_INDEX_ARRAY, GL_FLOAT, GLfloat, 1, glIndexfv),
    QL_UNSIZED(glIndexPointer, GL_INDEX_ARRAY, GL_DOUBLE, GLdouble, 1, glIndexdv),
    QL_SIZED(glTexCoordPointer, GL_TEXTURE_COORD_ARRAY, 1, GL_SHORT, GLshort, glTexCoord1sv),
    QL_SIZED(glTexCoordPointer, GL_TEXTURE_COORD_ARRAY, 2, GL_INT, GLint, glTexCoord2iv),
    QL_SIZED(glTexCoordPointer, GL_TEXTURE_COORD_ARRAY, 3, GL_FLOAT, GLfloat, glTexCoord3fv),
    QL_SIZED(glTexCoordPointer, GL_TEXTURE_COORD_ARRAY, 4, GL_DOUBLE, GLdouble, glTexCoord4dv),
    QL_SIZED(glTexCoordPointer, GL_TEXTURE_COORD_ARRAY, 2, GL_SHORT, GLshort, glTexCoord2sv),
    QL_SIZED(glTexCoordPointer, GL_TEXTURE_COORD_ARRAY, 4, GL_FLOAT, GLfloat, glTexCoord4fv),
    ArrayForm{"glEdgeFlagPointer", [](const void* p) { glEdgeFlagPointer(0, p); }, GL_EDGE_FLAG_ARRAY, 1, as<GLboolean>(glEdgeFlagv)},
  };
  return table;
}
// clang-format on

// glDrawArrays, glDrawElements (each index type) and glArrayElement record
// what the per-vertex calls of their elements record; the client memory is
// overwritten after glEndList.
TEST_F(MaterialsAndArrays, ArrayCallsRecordTheirPerVertexCalls) {
  // Large enough for the widest form: element 4 of four doubles ends at 5 x 32 = 160 bytes.
  std::vector<std::uint8_t> data(256);
  // Five points, since the draws below reach element 4.
  const GLfloat positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 2, 0};
  for (const ArrayForm& form : forms()) {
    SCOPED_TRACE(form.what);
    // 7 is odd, so the 256 bytes are all different and a wrong offset or element shows up in the
    // values.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Only zero or nonzero counts for an edge flag, and the pattern above holds a single zero
    // byte. Alternating 0 and 1 makes neighbouring elements differ.
    if (form.client == GL_EDGE_FLAG_ARRAY) {
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 2);
    }
    const bool vertexForm = form.client == GL_VERTEX_ARRAY;
    // Without a position array the draws would give attributes but no vertices, so other forms
    // borrow `positions`. A vertex form is itself the position.
    if (!vertexForm) {
      glVertexPointer(3, GL_FLOAT, 0, positions);
      glEnableClientState(GL_VERTEX_ARRAY);
    }
    form.point(data.data());
    glEnableClientState(form.client);
    auto element = [&](int i) { return data.data() + i * form.elementBytes; };
    // The indices are out of order and skip 2, so a draw that walked the array instead of
    // following them would differ.
    const GLubyte bytes[] = {3, 1, 4};
    const GLushort shorts[] = {3, 1, 4};
    const GLuint ints[] = {3, 1, 4};

    glNewList(1, GL_COMPILE);
    // Starting at 1 shows that the first element is honoured.
    glDrawArrays(GL_TRIANGLES, 1, 3);
    glDrawElements(GL_LINE_STRIP, 3, GL_UNSIGNED_BYTE, bytes);
    glDrawElements(GL_LINE_STRIP, 3, GL_UNSIGNED_SHORT, shorts);
    glDrawElements(GL_LINE_STRIP, 3, GL_UNSIGNED_INT, ints);
    glBegin(GL_POINTS);
    glArrayElement(2);
    glEnd();
    glEndList();
    ASSERT_EQ(error(), GL_NO_ERROR);

    // The position goes last because glVertex completes a vertex with the attributes current at
    // that moment. For a vertex form the entry is already that call.
    auto given = [&](int i) {
      form.entry(element(i));
      if (!vertexForm) glVertex3fv(positions + 3 * i);
    };
    glNewList(2, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    for (int i = 1; i <= 3; ++i) given(i);
    glEnd();
    // One strip for each index type; all three must record the same thing.
    for (int k = 0; k < 3; ++k) {
      glBegin(GL_LINE_STRIP);
      for (int i : {3, 1, 4}) given(i);
      glEnd();
    }
    glBegin(GL_POINTS);
    given(2);
    glEnd();
    glEndList();

    const auto expected = replay(2);
    // 3 from glDrawArrays, 3 x 3 from glDrawElements and 1 from glArrayElement make 13. The count
    // keeps the comparison below from passing on two empty replays.
    ASSERT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const dlmtest::GlCall& call) { return call.kind == dlmtest::GlCall::Vertex; }),
              13);
    // The arrays are still enabled and point here, so a list that read them at replay would give
    // 0x55 bytes instead of the recorded elements.
    std::fill(data.begin(), data.end(), 0x55);
    EXPECT_EQ(replay(1), expected);
    // The next form must start with no array of this one enabled, or its draws would record extra
    // attributes.
    glDisableClientState(form.client);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
}

TEST_F(MaterialsAndArrays, RefusedDrawsAreErrorCommands) {
  const GLubyte indices[] = {0};
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  // Mode 10 is the first value past GL_POLYGON, which is 9. Element indices may only be of an
  // unsigned type, so GL_BYTE is refused although the index itself is valid.
  const Case cases[] = {
      {"mode 10", [] { glDrawArrays(10, 0, 3); }, GL_INVALID_ENUM},
      {"negative count", [] { glDrawArrays(GL_POINTS, 0, -1); }, GL_INVALID_VALUE},
      {"elements of mode 10", [&] { glDrawElements(10, 1, GL_UNSIGNED_BYTE, indices); }, GL_INVALID_ENUM},
      {"elements of a signed type", [&] { glDrawElements(GL_POINTS, 1, GL_BYTE, indices); }, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, GL_COMPILE);
    c.call();
    glEndList();
    // The error command stands alone: no empty or partial primitive is recorded with it.
    EXPECT_EQ(opsOf(1), std::vector<std::int32_t>{op(DlmOp::SetErrorCommand)});
    glCallList(1);
    EXPECT_EQ(error(), c.error);
  }
}

// glDrawArraySetQL in a list is recorded through entry 121: one primitive
// per range.
TEST_F(MaterialsAndArrays, DrawArraySetRecordsOnePrimitivePerRange) {
  const GLfloat line[] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
  glVertexPointer(2, GL_FLOAT, 0, line);
  glEnableClientState(GL_VERTEX_ARRAY);
  // The entry is reached by name as a generic function pointer and cast to its real signature:
  // mode, range starts, number of ranges.
  auto drawSet = reinterpret_cast<void (*)(GLenum, const GLint*, GLsizei)>(
      reinterpret_cast<void (*)()>(DrvGetProcAddress("glDrawArraySetQL")));
  ASSERT_NE(drawSet, nullptr);
  // Two ranges need three starts, each range ending where the next begins: points 0 and 1, then
  // points 2, 3 and 4.
  const GLint starts[] = {0, 2, 5};
  glNewList(1, GL_COMPILE);
  drawSet(GL_LINE_STRIP, starts, 2);
  glEndList();
  glNewList(2, GL_COMPILE);
  glBegin(GL_LINE_STRIP);
  glVertex2fv(line);
  glVertex2fv(line + 2);
  glEnd();
  glBegin(GL_LINE_STRIP);
  for (int i = 2; i < 5; ++i) glVertex2fv(line + 2 * i);
  glEnd();
  glEndList();
  const auto expected = replay(2);
  // Two glBegin calls prove that the reference holds two separate strips, so an array set joined
  // into one strip of five points cannot match it.
  ASSERT_EQ(std::count_if(expected.begin(), expected.end(),
                          [](const dlmtest::GlCall& call) { return call.kind == dlmtest::GlCall::Begin; }),
            2);
  EXPECT_EQ(replay(1), expected);
  EXPECT_EQ(error(), GL_NO_ERROR);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

namespace {

// On the device path a glBegin that revalidates changed array state hands
// out another glArrayElement (slot 306) and array-set entry (338). While a
// list compiles under GL_COMPILE_AND_EXECUTE those go into the immediate
// record only: the glArrayElement after that glBegin is still the compile
// handler's, recorded and drawn at once.
TEST_F(MaterialsAndArrays, AnArrayElementAfterARevalidatingBeginIsStillRecorded) {
  const DsmImmediateTable& fake = qltest::FakeDeviceModule::immediateTable();
  // The hook runs inside the device's glBegin and swaps two entries there, as a revalidation
  // would. Entry 1 is slot 306 of the table and entry 121 is slot 338.
  module().onCall("immediate.glBegin", [&fake](const qltest::DsmCall&) {
    _qlGlob_setProcEntry(1, reinterpret_cast<IcdProc>(fake.ArrayElementSecond));
    _qlGlob_setProcEntry(121, reinterpret_cast<IcdProc>(fake.glEnd));
  });
  const GLfloat positions[] = {0, 0, 1, 0, 0, 1};
  glVertexPointer(2, GL_FLOAT, 0, positions);
  glEnableClientState(GL_VERTEX_ARRAY);
  // Drops what the setup logged, so the texts read below begin with this list's own glBegin.
  module().clear();
  glNewList(1, GL_COMPILE_AND_EXECUTE);
  glBegin(GL_LINE_STRIP);
  // The swap has already happened by now. If it had reached the public table, the glArrayElement
  // calls below would go straight to the device and be missing from the list.
  EXPECT_EQ(context->glob->procTable.slots[306], reinterpret_cast<IcdProc>(_qlDlm_compileProcs.glArrayElement));
  EXPECT_EQ(context->glob->procTable.slots[338], reinterpret_cast<IcdProc>(_qlDlm_compileProcs.DrawArraySetVertices));
  glArrayElement(2);
  glArrayElement(0);
  glEnd();
  glEndList();
  ASSERT_EQ(error(), GL_NO_ERROR);
  std::vector<std::string> immediate;
  // Only the entry names are kept, cut at the parenthesis; the arguments are not compared.
  for (const std::string& text : module().texts()) immediate.push_back(text.substr(0, text.find('(')));
  EXPECT_EQ(immediate, (std::vector<std::string>{"immediate.glBegin", "immediate.glVertex2fv", "immediate.glVertex2fv",
                                                 "immediate.glEnd"}))
      << "the elements drawn at once as the per-vertex calls they stand for";
  // The entry swapped in during the list was kept in the immediate record, so it appears in the
  // table once the compile handlers are taken out.
  EXPECT_EQ(context->glob->procTable.slots[306], reinterpret_cast<IcdProc>(fake.ArrayElementSecond))
      << "the table takes the module's entry when the list ends";

  const auto replayed = replay(1);
  std::vector<dlmtest::GlCall> vertices;
  std::copy_if(replayed.begin(), replayed.end(), std::back_inserter(vertices),
               [](const dlmtest::GlCall& call) { return call.kind == dlmtest::GlCall::Vertex; });
  // The immediate calls above show only the drawing. This shows that the same two elements also
  // went into the list.
  ASSERT_EQ(vertices.size(), 2u) << "both elements recorded";
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace
