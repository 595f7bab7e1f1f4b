// The client vertex arrays on the software vertex path: the pointer entries
// and what the device module is told, glInterleavedArrays, and the draws,
// each shown against the immediate calls it stands for (the same batches
// handed over, the same current values); the draws on the device path; the
// software indexed vertex array.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ogl_error.h"
#include "core/soft_vertex_array.h"
#include "icd/icd_exports.h"
#include "pcm_cache_fixture.h"
#include "pipeline/pcm_vertex_arrays.h"
#include "support/guarded_bytes.h"

namespace {

using pcmtest::Batch;
using Texts = std::vector<std::string>;

// The immediate calls of one component type, by size.
template <typename T>
struct Calls;
// The specialisations carry just the entry points GL has for the type: there is no unsigned
// normal, for example, so that member is absent. emit() tests for a member with a requires
// expression, so a member added here is picked up by itself, and a missing one means no call
// instead of a compile error.
template <>
struct Calls<GLbyte> {
  // n is 3 or 4 here; whatever is not 3 goes to the four-component call. The vertex and texture
  // coordinate selectors below end the same way.
  static void color(int n, const GLbyte* v) { n == 3 ? glColor3bv(v) : glColor4bv(v); }
  static void normal(const GLbyte* v) { glNormal3bv(v); }
};
template <>
struct Calls<GLubyte> {
  static void color(int n, const GLubyte* v) { n == 3 ? glColor3ubv(v) : glColor4ubv(v); }
  static void index(const GLubyte* v) { glIndexubv(v); }
};
template <>
struct Calls<GLshort> {
  static void color(int n, const GLshort* v) { n == 3 ? glColor3sv(v) : glColor4sv(v); }
  static void normal(const GLshort* v) { glNormal3sv(v); }
  static void index(const GLshort* v) { glIndexsv(v); }
  static void texCoord(int n, const GLshort* v) {
    n == 1 ? glTexCoord1sv(v) : n == 2 ? glTexCoord2sv(v) : n == 3 ? glTexCoord3sv(v) : glTexCoord4sv(v);
  }
  static void vertex(int n, const GLshort* v) { n == 2 ? glVertex2sv(v) : n == 3 ? glVertex3sv(v) : glVertex4sv(v); }
};
template <>
struct Calls<GLushort> {
  // Colours are the one use GL has for unsigned shorts and unsigned ints as array components, so
  // these two types have no other member.
  static void color(int n, const GLushort* v) { n == 3 ? glColor3usv(v) : glColor4usv(v); }
};
template <>
struct Calls<GLint> {
  static void color(int n, const GLint* v) { n == 3 ? glColor3iv(v) : glColor4iv(v); }
  static void normal(const GLint* v) { glNormal3iv(v); }
  static void index(const GLint* v) { glIndexiv(v); }
  static void texCoord(int n, const GLint* v) {
    n == 1 ? glTexCoord1iv(v) : n == 2 ? glTexCoord2iv(v) : n == 3 ? glTexCoord3iv(v) : glTexCoord4iv(v);
  }
  static void vertex(int n, const GLint* v) { n == 2 ? glVertex2iv(v) : n == 3 ? glVertex3iv(v) : glVertex4iv(v); }
};
template <>
struct Calls<GLuint> {
  static void color(int n, const GLuint* v) { n == 3 ? glColor3uiv(v) : glColor4uiv(v); }
};
template <>
struct Calls<GLfloat> {
  static void color(int n, const GLfloat* v) { n == 3 ? glColor3fv(v) : glColor4fv(v); }
  static void normal(const GLfloat* v) { glNormal3fv(v); }
  static void index(const GLfloat* v) { glIndexfv(v); }
  static void texCoord(int n, const GLfloat* v) {
    n == 1 ? glTexCoord1fv(v) : n == 2 ? glTexCoord2fv(v) : n == 3 ? glTexCoord3fv(v) : glTexCoord4fv(v);
  }
  static void vertex(int n, const GLfloat* v) { n == 2 ? glVertex2fv(v) : n == 3 ? glVertex3fv(v) : glVertex4fv(v); }
};
template <>
struct Calls<GLdouble> {
  static void color(int n, const GLdouble* v) { n == 3 ? glColor3dv(v) : glColor4dv(v); }
  static void normal(const GLdouble* v) { glNormal3dv(v); }
  static void index(const GLdouble* v) { glIndexdv(v); }
  static void texCoord(int n, const GLdouble* v) {
    n == 1 ? glTexCoord1dv(v) : n == 2 ? glTexCoord2dv(v) : n == 3 ? glTexCoord3dv(v) : glTexCoord4dv(v);
  }
  static void vertex(int n, const GLdouble* v) { n == 2 ? glVertex2dv(v) : n == 3 ? glVertex3dv(v) : glVertex4dv(v); }
};

// Calls f with a null pointer of the C++ type of a GL component type.
template <typename F>
void withType(GLenum type, F f) {
  // The pointer carries nothing but its type, for f to deduce; it is null and must not be
  // dereferenced. Since f is instantiated for all eight types, its body has to compile for each of
  // them, whatever type is asked for at run time.
  switch (type) {
    case GL_BYTE:
      return f(static_cast<const GLbyte*>(nullptr));
    case GL_UNSIGNED_BYTE:
      return f(static_cast<const GLubyte*>(nullptr));
    case GL_SHORT:
      return f(static_cast<const GLshort*>(nullptr));
    case GL_UNSIGNED_SHORT:
      return f(static_cast<const GLushort*>(nullptr));
    case GL_INT:
      return f(static_cast<const GLint*>(nullptr));
    case GL_UNSIGNED_INT:
      return f(static_cast<const GLuint*>(nullptr));
    case GL_FLOAT:
      return f(static_cast<const GLfloat*>(nullptr));
    // GL_DOUBLE lands here, and so does a value that is no component type, such as the 0 of an
    // empty ArrayFormat. Callers therefore test the size for 0 before they come here.
    default:
      return f(static_cast<const GLdouble*>(nullptr));
  }
}
int typeBytes(GLenum type) {
  int bytes = 0;
  // sizeof does not evaluate its operand, so the null pointer is not read.
  withType(type, [&bytes](auto* p) { bytes = static_cast<int>(sizeof *p); });
  return bytes;
}

// Arrays of one element layout in one buffer (every array at an offset
// aligned for its type): size 0 leaves an array disabled.
struct ArrayFormat {
  // For normals (3), colour indices (1) and edge flags (1) the GL pointer call takes no size;
  // there the number still decides how many components setArrays writes and how much room they
  // get.
  GLint size;
  GLenum type;
};
struct Layout {
  // The order is that of the GL array enumerants. setArrays relies on it: offsets_ and its formats
  // table use the same positions, 0 for the vertex up to 4 for texture coordinates, with the edge
  // flag as 5.
  ArrayFormat vertex, normal, color, index, texCoord;
  bool edgeFlag;
};

// Fixture that keeps one interleaved buffer and its layout, so that the same bytes can be sent
// twice: through the client arrays set by setArrays, and through the immediate calls of emit.
// setArrays has to run before emit, immediately or element are used.
class Arrays : public pcmtest::CacheTest {
 protected:
  // More than the 256 vertices one batch takes, so that a long draw has to cross a flush, and more
  // than an unsigned byte index can reach.
  static constexpr int kElements = 300;

  // Builds the buffer and sets the arrays and their enables.
  void setArrays(const Layout& layout) {
    layout_ = layout;
    int at = 0;
    auto place = [&at](const ArrayFormat& format) {
      // Returns before typeBytes, as a disabled array has no meaningful type; -1 marks an offset
      // that must not be used.
      if (format.size == 0) return -1;
      const int offset = at;
      // Rounds the room up to a multiple of 8, the alignment of a double. Three bytes take (3 + 7)
      // / 8 * 8 = 8, three doubles (24 + 7) / 8 * 8 = 24.
      at += (format.size * typeBytes(format.type) + 7) / 8 * 8;
      return offset;
    };
    // The calls of place advance a shared position, so their order matters; a braced list is
    // evaluated from left to right. For two shorts, three normal bytes, three colour bytes, no
    // index, one int coordinate and no flag the offsets are 0, 8, 16, -1, 24 and -1.
    offsets_ = {place(layout.vertex), place(layout.normal), place(layout.color), place(layout.index),
                place(layout.texCoord), layout.edgeFlag ? place({1, GL_UNSIGNED_BYTE}) : -1};
    // Eight bytes of gap after the last array keep the stride larger than any array's own element,
    // so a draw that ignored the stride would read the wrong data. The example above ends at 32
    // and gets a stride of 40.
    stride_ = at + 8;
    data_.assign(static_cast<std::size_t>(stride_) * kElements, 0);
    const ArrayFormat formats[] = {layout.vertex, layout.normal, layout.color, layout.index, layout.texCoord,
                          {layout.edgeFlag ? 1 : 0, GL_UNSIGNED_BYTE}};
    for (int e = 0; e < kElements; ++e) {
      for (int a = 0; a < 6; ++a) {
        // Skips the arrays whose offset is -1, which would write in front of the element.
        if (formats[a].size == 0) continue;
        // Values run from -20 to 29: element 3, component 1 of the vertex gives (21 + 3 + 0) % 50
        // - 20 = 4. In the unsigned types the negative ones wrap, -20 becoming 236 in a byte,
        // which covers the upper part of the range too.
        for (int c = 0; c < formats[a].size; ++c) {
          // Small values of every sign, and flags of 0, 1 and 2.
          const int value = a == 5 ? e % 3 : (e * 7 + c * 3 + a) % 50 - 20;
          withType(formats[a].type, [&](auto* p) {
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
            const T v = static_cast<T>(value);
            // Copied as bytes, since the buffer is untyped storage.
            std::memcpy(element(e) + offsets_[a] + c * sizeof(T), &v, sizeof v);
          });
        }
      }
    }
    // The six enumerants are consecutive. Turning them all off first keeps an array of an earlier
    // layout from staying enabled, with a pointer into a buffer that has just been reassigned.
    for (GLenum array = GL_VERTEX_ARRAY; array <= GL_EDGE_FLAG_ARRAY; ++array) glDisableClientState(array);
    if (layout.vertex.size != 0) {
      glVertexPointer(layout.vertex.size, layout.vertex.type, stride_, element(0) + offsets_[0]);
      glEnableClientState(GL_VERTEX_ARRAY);
    }
    if (layout.normal.size != 0) {
      glNormalPointer(layout.normal.type, stride_, element(0) + offsets_[1]);
      glEnableClientState(GL_NORMAL_ARRAY);
    }
    if (layout.color.size != 0) {
      glColorPointer(layout.color.size, layout.color.type, stride_, element(0) + offsets_[2]);
      glEnableClientState(GL_COLOR_ARRAY);
    }
    if (layout.index.size != 0) {
      glIndexPointer(layout.index.type, stride_, element(0) + offsets_[3]);
      glEnableClientState(GL_INDEX_ARRAY);
    }
    if (layout.texCoord.size != 0) {
      glTexCoordPointer(layout.texCoord.size, layout.texCoord.type, stride_, element(0) + offsets_[4]);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (layout.edgeFlag) {
      glEdgeFlagPointer(stride_, element(0) + offsets_[5]);
      glEnableClientState(GL_EDGE_FLAG_ARRAY);
    }
    // A fatal failure leaves this function and not the test that called it; as the last statement
    // it also covers the pointer and enable calls above.
    ASSERT_EQ(error(), GL_NO_ERROR);
  }

  // The immediate calls element e stands for.
  void emit(int e) {
    // The attributes go first and the vertex last, because glVertex takes the current attributes
    // along with it; an attribute sent after it would belong to the next vertex.
    const unsigned char* base = element(e);
    const Layout& l = layout_;
    if (l.normal.size != 0) withType(l.normal.type, [&](auto* p) {
        // The lambda is compiled for all eight component types, and some have no normal call. The
        // discarded branch keeps those from failing to compile; the index, texture coordinate and
        // vertex blocks need the same guard.
        if constexpr (requires { Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::normal(p); }) {
          Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::normal(
              reinterpret_cast<decltype(p)>(base + offsets_[1]));
        }
      });
    if (l.color.size != 0) withType(l.color.type, [&](auto* p) {
        // No guard is needed here, as each specialisation of Calls has a color member.
        Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::color(
            l.color.size, reinterpret_cast<decltype(p)>(base + offsets_[2]));
      });
    if (l.index.size != 0) withType(l.index.type, [&](auto* p) {
        if constexpr (requires { Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::index(p); }) {
          Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::index(
              reinterpret_cast<decltype(p)>(base + offsets_[3]));
        }
      });
    if (l.texCoord.size != 0) withType(l.texCoord.type, [&](auto* p) {
        if constexpr (requires { Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::texCoord(1, p); }) {
          Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::texCoord(
              l.texCoord.size, reinterpret_cast<decltype(p)>(base + offsets_[4]));
        }
      });
    if (l.edgeFlag) glEdgeFlagv(base + offsets_[5]);
    if (l.vertex.size != 0) withType(l.vertex.type, [&](auto* p) {
        if constexpr (requires { Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::vertex(2, p); }) {
          Calls<std::remove_cv_t<std::remove_pointer_t<decltype(p)>>>::vertex(
              l.vertex.size, reinterpret_cast<decltype(p)>(base + offsets_[0]));
        }
      });
  }

  // Builds the reference result: one primitive made of the given elements, in that order and with
  // repeats kept, from the layout and bytes the last setArrays left.
  Outcome immediately(GLenum mode, const std::vector<int>& elements) {
    return outcome([&] {
      glBegin(mode);
      for (int e : elements) emit(e);
      glEnd();
    });
  }

  // The element number is widened before the multiplication, so the byte offset is not computed in
  // int.
  unsigned char* element(int e) { return data_.data() + static_cast<std::size_t>(e) * stride_; }

  Layout layout_{};
  std::vector<int> offsets_;
  GLsizei stride_ = 0;
  // GL keeps raw pointers into this buffer, so it must stay as it is between setArrays and the
  // last draw that uses the arrays.
  std::vector<unsigned char> data_;
};

// Consecutive element numbers: range(3, 290) gives 3 to 292, the elements glDrawArrays(mode, 3,
// 290) covers.
std::vector<int> range(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// Every component type of every array, and the draws against the immediate
// calls: glDrawArrays, glDrawElements with each index type, glArrayElement.
TEST_F(Arrays, DrawsLeaveWhatTheImmediateCallsLeave) {
  const GLenum colorTypes[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT,
                               GL_INT,  GL_UNSIGNED_INT,  GL_FLOAT, GL_DOUBLE};
  const GLenum coordTypes[] = {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
  const GLenum normalTypes[] = {GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
  const GLenum indexTypes[] = {GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
  const GLenum modes[] = {GL_TRIANGLE_STRIP, GL_LINE_LOOP, GL_QUADS, GL_TRIANGLE_FAN};
  for (int i = 0; i < 8; ++i) {
    // The different moduli mix sizes, types and disabled arrays over eight cases. Case 5 has a
    // vertex of 2 + 5 % 3 = 4 GL_INTs, no normal as 5 % 3 is 2, a colour of 4 GL_UNSIGNED_INTs, a
    // GL_UNSIGNED_BYTE index, 1 + 5 % 4 = 2 GL_FLOAT coordinates, and edge flags. Case 3 is the
    // one without texture coordinates.
    const Layout layout{{2 + i % 3, coordTypes[i % 4]},
                        {i % 3 != 2 ? 3 : 0, normalTypes[i % 5]},
                        {3 + i % 2, colorTypes[i]},
                        {i % 2, indexTypes[i % 5]},
                        {i != 3 ? 1 + i % 4 : 0, coordTypes[(i + 1) % 4]},
                        i % 2 == 1};
    setArrays(layout);
    const GLenum mode = modes[i % 4];
    const std::string what = "case " + std::to_string(i) + ", mode " + std::to_string(mode);

    const Outcome expected = immediately(mode, range(3, 290));
    // Makes sure that the 290 vertices really are split, so that the comparisons below also cover
    // what a draw carries over from one batch to the next.
    ASSERT_EQ(expected.batches.size(), 2u) << what;
    EXPECT_EQ(outcome([&] { glDrawArrays(mode, 3, 290); }), expected) << what << ", glDrawArrays";
    // glArrayElement is issued inside the application's own glBegin and glEnd, and has to match
    // the array draw element by element.
    EXPECT_EQ(outcome([&] {
                glBegin(mode);
                for (int e = 3; e < 293; ++e) glArrayElement(e);
                glEnd();
              }),
              expected)
        << what << ", glArrayElement";

    // Indices in an order of their own; unsigned bytes reach 255.
    std::vector<int> order;
    // 37 and 300 have no common factor, so the 290 indices are all different, yet jump about: 5,
    // 42, 79 and so on, with j = 8 wrapping from 301 to 1.
    for (int j = 0; j < 290; ++j) order.push_back((j * 37 + 5) % kElements);
    std::vector<GLuint> ui(order.begin(), order.end());
    std::vector<GLushort> us(order.begin(), order.end());
    std::vector<GLubyte> ub;
    std::vector<int> byteOrder;
    for (int e : order) {
      // Elements from 256 up do not fit a byte and come back as 0 to 43, so this list has repeats
      // and needs an expected result of its own, built from byteOrder.
      ub.push_back(static_cast<GLubyte>(e % 256));
      byteOrder.push_back(e % 256);
    }
    const Outcome byIndex = immediately(mode, order);
    EXPECT_EQ(outcome([&] { glDrawElements(mode, 290, GL_UNSIGNED_INT, ui.data()); }), byIndex) << what;
    EXPECT_EQ(outcome([&] { glDrawElements(mode, 290, GL_UNSIGNED_SHORT, us.data()); }), byIndex) << what;
    EXPECT_EQ(outcome([&] { glDrawElements(mode, 290, GL_UNSIGNED_BYTE, ub.data()); }), immediately(mode, byteOrder))
        << what;
  }
}

// Every interleaved format against the immediate calls of its layout.
TEST_F(Arrays, EveryInterleavedFormatDrawsAsItsCalls) {
  // Offsets and sizes are in bytes, component counts in floats. The rows are written out by hand,
  // not computed, so they check the driver's own table independently.
  struct Format {
    GLenum format;
    int tex;                 // floats of texture coordinates at 0
    enum { None, Ub, F3, F4 } color;
    int colorOffset;
    int normalOffset;        // -1: none
    int vertex;              // floats of the position
    int vertexOffset;
    int size;
    // Expected clientArrayEnables. As the rows show, 0x1 stands for the vertex, 0x2 for the
    // normal, 0x4 for the colour and 0x10 for the texture coordinates.
    DWORD enables;
  };
  // A row adds up from its parts: GL_T2F_C4F_N3F_V3F has 8 bytes of coordinates, then the colour
  // at 8, the normal at 8 + 16 = 24, the vertex at 24 + 12 = 36, and ends at 36 + 12 = 48.
  const Format formats[] = {
      {GL_V2F, 0, Format::None, 0, -1, 2, 0, 8, 0x1},
      {GL_V3F, 0, Format::None, 0, -1, 3, 0, 12, 0x1},
      {GL_C4UB_V2F, 0, Format::Ub, 0, -1, 2, 4, 12, 0x5},
      {GL_C4UB_V3F, 0, Format::Ub, 0, -1, 3, 4, 16, 0x5},
      {GL_C3F_V3F, 0, Format::F3, 0, -1, 3, 12, 24, 0x5},
      {GL_N3F_V3F, 0, Format::None, 0, 0, 3, 12, 24, 0x3},
      {GL_C4F_N3F_V3F, 0, Format::F4, 0, 16, 3, 28, 40, 0x7},
      {GL_T2F_V3F, 2, Format::None, 0, -1, 3, 8, 20, 0x11},
      {GL_T4F_V4F, 4, Format::None, 0, -1, 4, 16, 32, 0x11},
      {GL_T2F_C4UB_V3F, 2, Format::Ub, 8, -1, 3, 12, 24, 0x15},
      {GL_T2F_C3F_V3F, 2, Format::F3, 8, -1, 3, 20, 32, 0x15},
      {GL_T2F_N3F_V3F, 2, Format::None, 0, 8, 3, 20, 32, 0x13},
      {GL_T2F_C4F_N3F_V3F, 2, Format::F4, 8, 24, 3, 36, 48, 0x17},
      {GL_T4F_C4F_N3F_V4F, 4, Format::F4, 16, 32, 4, 44, 60, 0x17},
  };
  for (const Format& f : formats) {
    // A stride of 0 means tightly packed, so elements are f.size apart; 64 is larger than the
    // largest format, 60 bytes, and leaves a gap behind each element.
    for (GLsizei stride : {0, 64}) {
      const int step = stride != 0 ? stride : f.size;
      // The step is a multiple of 4, so dividing by 4 turns bytes into floats exactly. Storing
      // floats gives the buffer the alignment the float reads need.
      std::vector<GLfloat> words(static_cast<std::size_t>(step) * kElements / 4 + 16);
      auto* bytes = reinterpret_cast<unsigned char*>(words.data());
      // Eighths from -3 to 9, which a float holds exactly. The byte colours are read from the same
      // words, so they see the bytes of these floats.
      for (std::size_t w = 0; w < words.size(); ++w) words[w] = static_cast<GLfloat>(w % 97) / 8.0f - 3.0f;
      // Every other element given an edge flag and an index: the format
      // turns those arrays off.
      glEnableClientState(GL_INDEX_ARRAY);
      glEnableClientState(GL_EDGE_FLAG_ARRAY);
      glInterleavedArrays(f.format, stride, bytes);
      ASSERT_EQ(error(), GL_NO_ERROR);
      // An exact comparison: besides the arrays that must be on, it shows that the index and edge
      // flag arrays enabled above are off.
      EXPECT_EQ(ogl->enable.clientArrayEnables, f.enables) << f.format;

      // The vertex is sent last for each element, as in emit, so that it picks up that element's
      // attributes.
      const Outcome expected = outcome([&] {
        glBegin(GL_TRIANGLES);
        for (int e = 0; e < kElements; ++e) {
          const unsigned char* at = bytes + e * step;
          auto floats = [at](int offset) { return reinterpret_cast<const GLfloat*>(at + offset); };
          if (f.tex == 2) glTexCoord2fv(floats(0));
          if (f.tex == 4) glTexCoord4fv(floats(0));
          if (f.color == Format::Ub) glColor4ubv(at + f.colorOffset);
          if (f.color == Format::F3) glColor3fv(floats(f.colorOffset));
          if (f.color == Format::F4) glColor4fv(floats(f.colorOffset));
          if (f.normalOffset >= 0) glNormal3fv(floats(f.normalOffset));
          if (f.vertex == 2) glVertex2fv(floats(f.vertexOffset));
          if (f.vertex == 3) glVertex3fv(floats(f.vertexOffset));
          if (f.vertex == 4) glVertex4fv(floats(f.vertexOffset));
        }
        glEnd();
      });
      EXPECT_EQ(outcome([&] { glDrawArrays(GL_TRIANGLES, 0, kElements); }), expected)
          << "format 0x" << std::hex << f.format << std::dec << " stride " << stride;
    }
  }
}

TEST_F(Arrays, InterleavedArraysSetTheArraysOfTheFormat) {
  alignas(8) unsigned char buffer[240] = {};
  glInterleavedArrays(GL_C3F_V3F, 0, buffer);
  // Points into the live context, so the checks after the failing calls below read the current
  // state and not a copy. Entry 0 is the vertex array and entry 2 the colour array.
  const OglClientArray* arrays = ogl->vertexArrays.arrays;
  EXPECT_EQ(arrays[2].pointer, buffer);
  EXPECT_EQ(arrays[2].size, 3);
  EXPECT_EQ(arrays[2].type, static_cast<GLenum>(GL_FLOAT));
  // The stride passed was 0; what is stored is the real distance, six floats of 4 bytes. The
  // vertex shares it and starts behind the three colour floats, at 12.
  EXPECT_EQ(arrays[2].stride, 24);
  EXPECT_EQ(arrays[0].pointer, buffer + 12);
  EXPECT_EQ(arrays[0].size, 3);
  EXPECT_EQ(arrays[0].stride, 24);
  EXPECT_EQ(ogl->enable.clientArrayEnables, 0x5u);
  EXPECT_TRUE(dirty());

  // Errors: inside glBegin/glEnd, a negative stride, a format outside the
  // table; nothing changes.
  expectErrors([&] { glInterleavedArrays(GL_V2F, -1, buffer); }, GL_INVALID_VALUE, GL_INVALID_OPERATION);
  // GL_V2F and GL_T4F_C4F_N3F_V4F are the first and last of the consecutive format enumerants, so
  // one below and one above test both ends of the range check.
  expectErrors([&] { glInterleavedArrays(GL_V2F - 1, 0, buffer); }, GL_INVALID_ENUM, GL_INVALID_OPERATION);
  expectErrors([&] { glInterleavedArrays(GL_T4F_C4F_N3F_V4F + 1, 0, buffer); }, GL_INVALID_ENUM,
               GL_INVALID_OPERATION);
  EXPECT_EQ(arrays[0].pointer, buffer + 12);
  EXPECT_EQ(ogl->enable.clientArrayEnables, 0x5u);
}

// The pointer entries' errors, in their order; nothing is stored.
TEST_F(Arrays, PointerErrors) {
  const GLfloat data[4] = {};
  const struct {
    const char* call;
    std::function<void()> issue;
    GLenum error;
  } cases[] = {
      {"glVertexPointer(1, GL_FLOAT)", [&] { glVertexPointer(1, GL_FLOAT, 0, data); }, GL_INVALID_VALUE},
      {"glVertexPointer(5, GL_BYTE)", [&] { glVertexPointer(5, GL_BYTE, 0, data); }, GL_INVALID_VALUE},
      {"glVertexPointer(2, GL_BYTE)", [&] { glVertexPointer(2, GL_BYTE, 0, data); }, GL_INVALID_ENUM},
      {"glVertexPointer(2, GL_FLOAT, -4)", [&] { glVertexPointer(2, GL_FLOAT, -4, data); }, GL_INVALID_VALUE},
      {"glNormalPointer(GL_UNSIGNED_BYTE)", [&] { glNormalPointer(GL_UNSIGNED_BYTE, 0, data); }, GL_INVALID_ENUM},
      {"glColorPointer(2, GL_FLOAT)", [&] { glColorPointer(2, GL_FLOAT, 0, data); }, GL_INVALID_VALUE},
      {"glColorPointer(4, 0x1409)", [&] { glColorPointer(4, 0x1409, 0, data); }, GL_INVALID_ENUM},
      {"glIndexPointer(GL_BYTE)", [&] { glIndexPointer(GL_BYTE, 0, data); }, GL_INVALID_ENUM},
      {"glIndexPointer(GL_UNSIGNED_SHORT)", [&] { glIndexPointer(GL_UNSIGNED_SHORT, 0, data); }, GL_INVALID_ENUM},
      {"glTexCoordPointer(0, GL_FLOAT)", [&] { glTexCoordPointer(0, GL_FLOAT, 0, data); }, GL_INVALID_VALUE},
      {"glTexCoordPointer(1, GL_UNSIGNED_INT)", [&] { glTexCoordPointer(1, GL_UNSIGNED_INT, 0, data); },
       GL_INVALID_ENUM},
      {"glEdgeFlagPointer(-1)", [&] { glEdgeFlagPointer(-1, data); }, GL_INVALID_VALUE},
  };
  const OglVertexArrayState before = ogl->vertexArrays;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    expectErrors(c.issue, c.error, GL_INVALID_OPERATION);
    // Compares the whole state of all arrays, so a failing call that changed a neighbouring entry
    // would be noticed as well.
    EXPECT_EQ(std::memcmp(&ogl->vertexArrays, &before, sizeof before), 0);
  }
  EXPECT_EQ(module().calls("arrayPointerChanged").size(), 0u);
}

// A change of the pointer alone reaches the device module at once; a
// change of the format waits for the next validation with the array
// enabled.
TEST_F(Arrays, APointerAloneGoesToTheModuleAtOnce) {
  // Two buffers of the same format, so that the second glVertexPointer differs in nothing but the
  // address and the way the stride is spelled.
  const GLfloat p[8] = {};
  const GLfloat q[8] = {};
  forgetMarks();
  glVertexPointer(2, GL_FLOAT, 0, p);
  const OglClientArray& vertex = ogl->vertexArrays.arrays[0];
  // The stride as used is 2 floats * 4 bytes = 8, while userStride keeps the 0 the application
  // passed.
  EXPECT_EQ(vertex.stride, 8);
  EXPECT_EQ(vertex.userStride, 0);
  EXPECT_EQ(marked(), std::set<DWORD>{PCM_CHANGE_VERTEX_POINTER});
  forgetMarks();
  // Set by hand, so that the 0 expected after the next call must come from that call.
  ogl->vertexArrays.arrayFlag = 1;

  // The explicit stride of 8 equals the one derived from 0 before. The format therefore counts as
  // unchanged and no mark is left for validation, though userStride still has to become 8.
  glVertexPointer(2, GL_FLOAT, 8, q);
  EXPECT_EQ(module().texts(), Texts{"arrayPointerChanged(256)"});
  EXPECT_EQ(vertex.pointer, q);
  EXPECT_EQ(vertex.userStride, 8);
  EXPECT_EQ(marked(), std::set<DWORD>{});
  EXPECT_EQ(ogl->vertexArrays.arrayFlag, 0);
  // The same call again changes nothing.
  glVertexPointer(2, GL_FLOAT, 8, q);
  EXPECT_EQ(module().calls().size(), 1u);
  module().clear();

  glNormalPointer(GL_SHORT, 0, q);
  glColorPointer(3, GL_UNSIGNED_BYTE, 0, q);
  EXPECT_EQ(module().calls().size(), 0u);
  // The normal and colour marks follow the vertex mark by their array's position, 1 and 2.
  EXPECT_EQ(marked(), (std::set<DWORD>{PCM_CHANGE_VERTEX_POINTER + 1, PCM_CHANGE_VERTEX_POINTER + 2}));
  // An empty primitive is enough to run the validation, which glBegin does before it opens
  // anything.
  glBegin(GL_POINTS);
  glEnd();
  // Neither array is enabled: the module hears of them once one is.
  EXPECT_EQ(module().calls("arrayStateChanged").size(), 0u);
  // The colour format was set before the validation above had used up its mark; enabling the array
  // must still bring it to the module.
  glEnableClientState(GL_COLOR_ARRAY);
  glBegin(GL_POINTS);
  glEnd();
  EXPECT_EQ(textsOf("arrayStateChanged"), Texts{"arrayStateChanged(" + std::to_string(0x40004) + ")"});
}

TEST_F(Arrays, SixHundredTrianglesAreThreeBatches) {
  // The 600 are vertices, which make 200 triangles. The vertex pointer is replaced below by a
  // packed array whose x is the element number, which is what ids() is compared with.
  setArrays({{3, GL_FLOAT}, {}, {4, GL_UNSIGNED_BYTE}, {}, {}, false});
  std::vector<GLfloat> many(600 * 3);
  for (int i = 0; i < 600; ++i) many[i * 3] = static_cast<GLfloat>(i);
  glVertexPointer(3, GL_FLOAT, 0, many.data());
  glDisableClientState(GL_COLOR_ARRAY);
  takeBatches();
  glDrawArrays(GL_TRIANGLES, 0, 600);
  const std::vector<Batch> got = takeBatches();
  ASSERT_EQ(got.size(), 3u);
  // 256, 256 and 90 handed over; the builder uses 255, 255 and 90.
  EXPECT_EQ(got[0].count, 256u);
  EXPECT_EQ(got[1].ids().front(), 255);
  EXPECT_EQ(got[1].count, 256u);
  EXPECT_EQ(got[2].ids().front(), 510);
  EXPECT_EQ(got[2].count, 90u);
}

// Without the vertex array the draw gives no vertex: the last element's
// attributes become current; an empty draw reads nothing at all.
TEST_F(Arrays, WithoutTheVertexArrayOnlyTheLastElementCounts) {
  qltest::GuardedBytes colors(20 * 4 * sizeof(GLfloat), qltest::GuardedBytes::Guard::Before);
  auto* c = colors.as<GLfloat>();
  for (int e = 0; e < 20; ++e) {
    // Component k of element e is e + k / 10, so a wrong element shows up in the whole part and a
    // wrong component in the fraction.
    for (int k = 0; k < 4; ++k) c[e * 4 + k] = static_cast<GLfloat>(e) + static_cast<GLfloat>(k) / 10.0f;
  }
  glColorPointer(4, GL_FLOAT, 0, c);
  glEnableClientState(GL_COLOR_ARRAY);
  // Elements 5 to 14 are drawn, so the last is 14 and its colour starts at c[14 * 4] = c[56], the
  // values 14.0 to 14.3 checked below.
  glDrawArrays(GL_POINTS, 5, 10);
  const std::vector<Batch> got = takeBatches();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].count, 1u);
  // The one entry in the batch holds attributes without a position: no coordinate bit may be set
  // in it.
  EXPECT_EQ(got[0].anyGiven & (PCM_GIVEN_XY | PCM_GIVEN_Z | PCM_GIVEN_W), 0u);
  EXPECT_EQ(icdtest::values(ogl->current.currentColor), icdtest::values(c[56], c[57], c[58], c[59]));

  // The colour array starts right after an inaccessible page: an empty
  // draw from element 0 must not read element -1.
  const icdtest::Values before = currentValues();
  // First 0 and count 0 would make the last element 0 + 0 - 1 = -1, whose colour lies four floats
  // in front of the array, in the guarded page.
  glDrawArrays(GL_POINTS, 0, 0);
  const GLubyte index = 0;
  glDrawElements(GL_POINTS, 0, GL_UNSIGNED_BYTE, &index);
  EXPECT_EQ(currentValues(), before);
  EXPECT_EQ(error(), GL_NO_ERROR);
  // Two empty primitives were bracketed.
  EXPECT_EQ(takeBatches().size(), 2u);
}

// glDrawElements leaves the mode and the nesting to glBegin, and then fills
// nothing: no cache is filled without a primitive, the application's open
// primitive is left alone, and an earlier error stays the one recorded.
TEST_F(Arrays, DrawElementsFillsOnlyWhatGlBeginOpened) {
  setArrays({{2, GL_FLOAT}, {}, {}, {}, {}, false});
  std::vector<GLushort> indices(1000);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<GLushort>(i % kElements);

  // Mode 10 is one past GL_POLYGON, the last valid primitive. glBegin refuses it, and the 1000
  // indices must then not reach the cache.
  glDrawElements(10, 1000, GL_UNSIGNED_SHORT, indices.data());
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(cache().count, 0u);
  EXPECT_TRUE(takeBatches().empty());

  glBegin(GL_LINES);
  glVertex2f(1, 1);
  glDrawElements(GL_POINTS, 1000, GL_UNSIGNED_SHORT, indices.data());
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_OPERATION));
  // The count of 1 is the application's own vertex. The open flag checked next shows that the
  // failed draw did not close the GL_LINES primitive with a glEnd of its own.
  EXPECT_EQ(cache().count, 1u);
  EXPECT_NE(stateFlags() & DI_STATE_IN_BEGIN, 0u);
  glEnd();
  EXPECT_EQ(takeBatches().at(0).count, 1u);

  // Its own checks, count then type; the first error stays the one
  // recorded, glBegin's included.
  glDrawElements(GL_POINTS, -1, GL_SHORT, indices.data());
  glDrawElements(GL_POINTS, 1, GL_SHORT, indices.data());
  glDrawElements(10, 4, GL_UNSIGNED_SHORT, indices.data());
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_VALUE));
  // Reading the error cleared it, so the same type error as before is now recorded itself.
  glDrawElements(GL_POINTS, 1, GL_SHORT, indices.data());
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_ENUM));
  // The failing draws must also bring the nesting count back to 0, or it would stay raised for
  // later calls.
  EXPECT_EQ(ogl->listNesting, 0);
}

TEST_F(Arrays, DrawArraysErrors) {
  setArrays({{2, GL_FLOAT}, {}, {}, {}, {}, false});
  expectErrors([] { glDrawArrays(10, 0, 3); }, GL_INVALID_ENUM, GL_INVALID_OPERATION);
  expectErrors([] { glDrawArrays(GL_POINTS, 0, -1); }, GL_INVALID_VALUE, GL_INVALID_OPERATION);
  // An empty draw still brackets a primitive.
  takeBatches();
  // A count of 0 is no error, in contrast to -1 above; it yields one batch for the empty
  // primitive.
  glDrawArrays(GL_POINTS, 0, 0);
  EXPECT_EQ(takeBatches().size(), 1u);
  EXPECT_EQ(ogl->listNesting, 0);
}

// glDrawArraySetQL draws one primitive per range, keeps an error not yet
// read, and draws nothing for a range that does not end above its start.
TEST_F(Arrays, DrawArraySetDrawsOnePrimitivePerRange) {
  setArrays({{2, GL_FLOAT}, {}, {}, {}, {}, false});
  std::vector<GLfloat> line(2 * kElements);
  for (int i = 0; i < kElements; ++i) line[2 * i] = static_cast<GLfloat>(i);
  glVertexPointer(2, GL_FLOAT, 0, line.data());
  // The entry is fetched by name and converted to its real signature. The step through void (*)()
  // is the customary way to convert between unrelated function pointer types without a compiler
  // warning.
  auto drawSet = reinterpret_cast<void (*)(GLenum, const GLint*, GLsizei)>(
      reinterpret_cast<void (*)()>(DrvGetProcAddress("glDrawArraySetQL")));
  ASSERT_NE(drawSet, nullptr);
  takeBatches();

  // A set of n primitives takes n + 1 starts, each range ending just before the next start: 0 to 3
  // and 4 to 9 here.
  const GLint starts[] = {0, 4, 10};
  drawSet(GL_LINE_STRIP, starts, 2);
  std::vector<Batch> got = takeBatches();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ids(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(got[1].ids(), (std::vector<int>{4, 5, 6, 7, 8, 9}));

  // Ranges computed in 64 bits: one that would wrap to a length of 1 in 32
  // bits, an empty one, one that goes back; each an empty primitive.
  const GLint wraps[] = {std::numeric_limits<GLint>::max(), std::numeric_limits<GLint>::min(),
                         std::numeric_limits<GLint>::min()};
  drawSet(GL_POINTS, wraps, 2);
  const GLint back[] = {5, 2};
  drawSet(GL_POINTS, back, 1);
  got = takeBatches();
  ASSERT_EQ(got.size(), 3u);
  for (const Batch& b : got) {
    EXPECT_EQ(b.count, 0u);
  }
  EXPECT_EQ(error(), GL_NO_ERROR);

  // An earlier error stays the one recorded; the set's own are dropped.
  _qlOgl_setError(GL_INVALID_VALUE);
  drawSet(GL_LINE_STRIP, starts, 2);
  EXPECT_EQ(takeBatches().size(), 2u);
  // The bad mode fails while the earlier error is unread, so GL_INVALID_VALUE is what comes back.
  // Once that is read, the same call reports its own GL_INVALID_ENUM.
  drawSet(10, starts, 2);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_VALUE));
  drawSet(10, starts, 2);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_ENUM));
  drawSet(GL_POINTS, starts, -1);
  EXPECT_EQ(error(), static_cast<GLenum>(GL_INVALID_VALUE));
  // None of the three failing sets may have left a batch behind, not even an empty one.
  EXPECT_TRUE(takeBatches().empty());
  EXPECT_EQ(ogl->listNesting, 0);
}

// On the device path the draws only validate and bracket: the module's
// Begin, its fill in slot 336, 337 or 338, its End; listNesting is raised
// meanwhile.
TEST_F(Arrays, OnTheDevicePathTheModuleFills) {
  device().deviceFlags = DSM_DEVICE_GEOMETRY | DSM_DEVICE_ALWAYS;
  change({PCM_CHANGE_GEOMETRY_PATH});
  ASSERT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
  // Drops whatever the change of path itself sent to the module, so that the texts compared below
  // come from the draws alone.
  module().clear();
  // Starts at a value the nesting count does not take here, so the 1 expected after glDrawArrays
  // proves that the fill was called and saw the raised count.
  GLint nesting = -1;
  for (const char* fill : {"immediate.DrawArraysVertices", "immediate.DrawElementsVertices",
                           "immediate.DrawArraySetVertices"}) {
    module().onCall(fill, [&nesting](const qltest::DsmCall& call) { nesting = call.context->ogl->listNesting; });
  }
  // The module's Begin opens the primitive, as the module does.
  module().onCall("begin", [](const qltest::DsmCall& call) { call.context->diPublic->stateFlags |= DI_STATE_IN_BEGIN; });
  // Clears the flag again, so that the next draw does not start inside a primitive that is still
  // open.
  module().onCall("immediate.glEnd",
                  [](const qltest::DsmCall& call) { call.context->diPublic->stateFlags &= ~DI_STATE_IN_BEGIN; });
  const GLushort indices[3] = {0, 1, 2};
  const GLint starts[3] = {0, 4, 10};
  glDrawArrays(GL_TRIANGLES, 2, 9);
  EXPECT_EQ(nesting, 1);
  glDrawElements(GL_LINES, 3, GL_UNSIGNED_SHORT, indices);
  // Called through the immediate table here, not through the address from DrvGetProcAddress as in
  // the test above.
  _qlOcm_immediateProcs.glDrawArraySetQL(GL_LINE_STRIP, starts, 2);
  // begin gets the GL mode as a number: 4 for GL_TRIANGLES, 1 for GL_LINES, 3 for GL_LINE_STRIP.
  // 5123 is GL_UNSIGNED_SHORT. The set's fill is also given the mode, as it has several primitives
  // to draw between one begin and one end.
  const Texts expected = {"begin(4)", "immediate.DrawArraysVertices(2, 9)", "immediate.glEnd",
                          "begin(1)", "immediate.DrawElementsVertices(3, 5123, " + qltest::formatArgument(indices) + ")",
                          "immediate.glEnd",
                          "begin(3)", "immediate.DrawArraySetVertices(3, " + qltest::formatArgument(starts) + ", 2)",
                          "immediate.glEnd"};
  EXPECT_EQ(module().texts(), expected);
  EXPECT_EQ(ogl->listNesting, 0);
}

// The software indexed vertex array: glNormal3fv, glTexCoord2fv and
// glVertex3fv per vertex through the table, each element picked by its own
// index list; without texture coordinates their arrays are not read.
TEST_F(Arrays, TheIndexedVertexArrayCallsThroughTheTable) {
  device().deviceFlags = DSM_DEVICE_GEOMETRY | DSM_DEVICE_ALWAYS;
  change({PCM_CHANGE_GEOMETRY_PATH});
  module().clear();
  const GLfloat vertices[9] = {};
  const GLfloat normals[9] = {};
  // Three floats per element although glTexCoord2fv reads two: the function steps through this
  // array by three, as through the others.
  const GLfloat texCoords[9] = {};
  const GLuint vi[2] = {2, 0};
  const GLuint ni[2] = {1, 1};
  const GLuint ti[2] = {0, 2};
  // The first vertex takes normal 1, coordinate 0 and position 2, the second normal 1, coordinate
  // 2 and position 0. The three lists differ, so a mix-up between them changes the expected
  // pointers.
  _qlDi_ktxVertexArraySoftware(vertices, normals, texCoords, vi, ni, ti, 2, 1);
  auto at = [](const GLfloat* array, int element) { return qltest::formatArgument(array + 3 * element); };
  EXPECT_EQ(module().texts(),
            (Texts{"immediate.glNormal3fv(" + at(normals, 1) + ")", "immediate.glTexCoord2fv(" + at(texCoords, 0) + ")",
                   "immediate.glVertex3fv(" + at(vertices, 2) + ")", "immediate.glNormal3fv(" + at(normals, 1) + ")",
                   "immediate.glTexCoord2fv(" + at(texCoords, 2) + ")",
                   "immediate.glVertex3fv(" + at(vertices, 0) + ")"}));
  module().clear();
  // Here the last argument is 0 and both the coordinates and their index list are null, so neither
  // may be read. The vertex list also serves for the normals, and both calls get element 2.
  _qlDi_ktxVertexArraySoftware(vertices, normals, nullptr, vi, vi, nullptr, 1, 0);
  EXPECT_EQ(module().texts(), (Texts{"immediate.glNormal3fv(" + at(normals, 2) + ")",
                                     "immediate.glVertex3fv(" + at(vertices, 2) + ")"}));
  module().clear();
  // A count of zero or below must end the loop before the first call; -5 would otherwise run on if
  // it were treated as unsigned.
  _qlDi_ktxVertexArraySoftware(vertices, normals, nullptr, vi, vi, nullptr, 0, 0);
  _qlDi_ktxVertexArraySoftware(vertices, normals, nullptr, vi, vi, nullptr, -5, 0);
  EXPECT_EQ(module().calls().size(), 0u);
}

}  // namespace
