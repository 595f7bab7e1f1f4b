// Client vertex arrays drawn as an application draws them, through the
// system library into the client driver and the module, against GL 1.1's
// own definition: glDrawArrays(mode, first, count) is glBegin(mode),
// glArrayElement(first + i) for each i, glEnd. Every fixed layout and a
// table of other arrangements, each operation and index type, in an RGBA
// visual, with the state shadowed and in a colour-index visual, must give
// the groups of the same vertices handed to the immediate entries.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "icd/icd_exports.h"
#include "icd/ocm_proc_record.h"
#include "loaded_module.h"

namespace {

using loadedtest::RegWrite;

// Both sides of each comparison in these tests pass through this text form. A list of register
// writes is formatted once for the immediate entries and once for the array call, and the two
// strings must be equal. A difference in a register, a value or the order of writes then shows up
// as readable text in the failure.
std::string text(const std::vector<RegWrite>& writes) { return qlp::board::formatWrites(writes); }

// The values index kClientStates, so the two lists must keep the same order. bind() would
// otherwise set one array's pointer and enable another.
enum Kind { kVertex, kNormal, kColor, kIndex, kTexCoord, kEdgeFlag };
constexpr GLenum kClientStates[] = {GL_VERTEX_ARRAY,        GL_NORMAL_ARRAY,        GL_COLOR_ARRAY,
                                    GL_INDEX_ARRAY,         GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY};

// The size is also used to work out the element's bytes, so it must be right even for normals,
// indices and edge flags, whose pointer calls take no size.
struct Array {
  Kind kind;
  GLint size;
  GLenum type;
  GLsizei stride;  // 0: packed
};

// An arrangement: separate arrays, or one of the interleaved formats.
struct Arrangement {
  std::string name;
  std::vector<Array> arrays;
  // When this is not zero the arrays list stays empty, and the layout is recovered from the
  // format's distance from GL_V2F.
  GLenum interleaved = 0;
};

// The default covers GL_BYTE and GL_UNSIGNED_BYTE. A wider type added to the tables needs its own
// case, or its buffer would come out too small.
constexpr std::size_t typeBytes(GLenum type) {
  switch (type) {
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return 4;
    case GL_DOUBLE:
      return 8;
    default:
      return 1;
  }
}

// The arrays of a layout tag such as T2F_C4UB_V3F.
std::vector<Array> arraysOf(std::string_view tag) {
  std::vector<Array> arrays;
  while (!tag.empty()) {
    // For T2F_C4UB_V3F the passes take T2F, C4UB and V3F. The last part has no underscore after
    // it, which empties the tag and ends the loop.
    std::size_t end = tag.find('_');
    std::string_view part = tag.substr(0, end);
    tag = end == std::string_view::npos ? std::string_view{} : tag.substr(end + 1);
    // A part is one letter, one digit and a type. C4UB gives colour, size 4 and unsigned bytes,
    // and T2F gives texture coordinate, size 2 and floats. A letter other than T, C or N counts as
    // a vertex, and a suffix other than UB as float.
    Kind kind = part[0] == 'T' ? kTexCoord : part[0] == 'C' ? kColor : part[0] == 'N' ? kNormal : kVertex;
    arrays.push_back({kind, part[1] - '0', part.substr(2) == "UB" ? GLenum{GL_UNSIGNED_BYTE} : GLenum{GL_FLOAT}, 0});
  }
  return arrays;
}

// The first fourteen tags follow the order of GL's interleaved format constants from GL_V2F on,
// because the code converts between the two by adding or subtracting GL_V2F. The last four have no
// such constant, so a new tag belongs at the end, with the loop bound of 18 in arrangements()
// raised to match.
constexpr const char* kLayoutTags[] = {"V2F",          "V3F",          "C4UB_V2F",        "C4UB_V3F",
                                       "C3F_V3F",      "N3F_V3F",      "C4F_N3F_V3F",     "T2F_V3F",
                                       "T4F_V4F",      "T2F_C4UB_V3F", "T2F_C3F_V3F",     "T2F_N3F_V3F",
                                       "T2F_C4F_N3F_V3F", "T4F_C4F_N3F_V4F", "C4F_V3F",   "C3UB_V3F",
                                       "C3F_N3F_V3F",  "T1F_N3F_V3F"};

// Gives 41 arrangements: 18 tags as separate packed arrays, 14 interleaved formats and 9 others.
// Their position also decides the seed each one gets from the tests.
std::vector<Arrangement> arrangements() {
  std::vector<Arrangement> all;
  for (int layout = 0; layout < 18; ++layout) all.push_back({kLayoutTags[layout], arraysOf(kLayoutTags[layout])});
  for (int format = 0; format < 14; ++format) {
    // The prefix keeps these names apart from the plain tags. It holds no capital C, which the
    // colour-index test relies on when it looks for colour in the name.
    all.push_back({std::string("interleaved ") + kLayoutTags[format], {}, static_cast<GLenum>(GL_V2F + format)});
  }
  const Array v3f{kVertex, 3, GL_FLOAT, 0};
  // The odd strides put elements off their natural alignment: a vertex of 12 bytes at stride 13
  // has element 1 at byte 13. None of these names equals a layout tag, so isLayout() answers false
  // for them.
  const std::vector<Arrangement> others = {
      {"byte normal, three doubles", {{kNormal, 3, GL_BYTE, 0}, {kVertex, 3, GL_DOUBLE, 0}}},
      {"all six", {{kNormal, 3, GL_SHORT, 0}, {kColor, 4, GL_UNSIGNED_SHORT, 0}, {kIndex, 1, GL_INT, 0},
                   {kTexCoord, 3, GL_INT, 0}, {kEdgeFlag, 1, GL_UNSIGNED_BYTE, 0}, {kVertex, 4, GL_SHORT, 0}}},
      {"attributes without a vertex array", {{kNormal, 3, GL_FLOAT, 0}, {kColor, 4, GL_FLOAT, 0}}},
      {"vertex stride 13", {{kVertex, 3, GL_FLOAT, 13}}},
      {"colour stride 14", {{kColor, 3, GL_FLOAT, 14}, v3f}},
      {"UB colour stride 5, vertex stride 16", {{kColor, 4, GL_UNSIGNED_BYTE, 5}, {kVertex, 3, GL_FLOAT, 16}}},
      {"byte colours, int texture", {{kColor, 3, GL_BYTE, 0}, {kTexCoord, 2, GL_INT, 0}, {kVertex, 2, GL_INT, 0}}},
      {"index and edge flag", {{kIndex, 1, GL_UNSIGNED_BYTE, 0}, {kEdgeFlag, 1, GL_UNSIGNED_BYTE, 3}, v3f}},
      {"unsigned int colours, double normal", {{kColor, 4, GL_UNSIGNED_INT, 0}, {kNormal, 3, GL_DOUBLE, 0}, v3f}},
  };
  all.insert(all.end(), others.begin(), others.end());
  return all;
}

// Indices must stay below this. It is small enough for each index to fit a GLubyte, so the same
// element list serves the three index types.
constexpr int kElements = 64;

// The arrays of an arrangement, filled from a seed.
class ArrayData {
 public:
  ArrayData(const Arrangement& a, unsigned seed) : arrangement_(a), random_(seed) {
    // The buffer has 64 floats, or 256 bytes, for each element. The widest format,
    // T4F_C4F_N3F_V4F, needs only 15 floats, or 60 bytes.
    if (a.interleaved != 0) {
      // Floats throughout; the UB colours read four bytes of one.
      interleaved_ = floats(64 * kElements);
      return;
    }
    for (const Array& array : a.arrays) {
      // A stride of 0 becomes the element's own size. Three floats at stride 14 give an element of
      // 12 bytes and a buffer of 14 * 64 + 16 = 912 bytes.
      std::size_t element = array.size * typeBytes(array.type);
      std::size_t stride = array.stride != 0 ? array.stride : element;
      std::vector<unsigned char> bytes(stride * kElements + 16);
      if (array.type == GL_FLOAT) {
        // Values are laid every 4 bytes from the start of the buffer, not at the stride. With
        // stride 13 an element therefore reads across neighbouring floats, which does no harm to
        // the comparison, since both sides read the same bytes.
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) store(bytes, at, value<float>());
      } else if (array.type == GL_DOUBLE) {
        for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) store(bytes, at, value<double>());
      } else {
        for (auto& b : bytes) b = static_cast<unsigned char>(random_());
      }
      // Edge flags are cut down to 0 or 1, the two values of a GLboolean.
      if (array.kind == kEdgeFlag) {
        for (auto& b : bytes) b &= 1;
      }
      // One buffer is added per array, in the same order, so buffers_[i] belongs to
      // arrangement_.arrays[i] in bind() and immediate().
      buffers_.push_back(std::move(bytes));
    }
  }

  // The arrays given to the context and enabled.
  void bind() const {
    // Arrays left enabled by the arrangement before would otherwise be drawn along with this one.
    for (GLenum state : kClientStates) glDisableClientState(state);
    if (arrangement_.interleaved != 0) {
      // GL keeps the pointers, not the data, so this object must live until the last draw that
      // uses them. The same holds for the separate arrays below.
      glInterleavedArrays(arrangement_.interleaved, 0, interleaved_.data());
      return;
    }
    for (std::size_t i = 0; i < arrangement_.arrays.size(); ++i) {
      const Array& a = arrangement_.arrays[i];
      const void* p = buffers_[i].data();
      switch (a.kind) {
        case kVertex:
          glVertexPointer(a.size, a.type, a.stride, p);
          break;
        case kNormal:
          glNormalPointer(a.type, a.stride, p);
          break;
        case kColor:
          glColorPointer(a.size, a.type, a.stride, p);
          break;
        case kIndex:
          glIndexPointer(a.type, a.stride, p);
          break;
        case kTexCoord:
          glTexCoordPointer(a.size, a.type, a.stride, p);
          break;
        case kEdgeFlag:
          glEdgeFlagPointer(a.stride, p);
          break;
      }
      glEnableClientState(kClientStates[a.kind]);
    }
  }

  // Element i given to the immediate entries (the pointer forms) in the
  // order of the path that draws it: texture coordinate, colour, normal,
  // vertex for a fixed layout; normal, colour, index, texture coordinate,
  // edge flag, vertex otherwise.
  void immediate(const DsmImmediateTable& gl, int i, bool layoutOrder) const {
    std::vector<Array> arrays = arrangement_.arrays;
    std::vector<const unsigned char*> bases;
    std::vector<std::size_t> strides;
    // An interleaved format fills the three vectors completely, so the loop below adds nothing.
    // For separate arrays they start out empty and gain one base and one stride per pass.
    if (arrangement_.interleaved != 0) interleavedArrays(arrays, bases, strides);
    for (std::size_t k = 0; k < arrays.size(); ++k) {
      if (bases.size() < arrays.size()) {
        bases.push_back(buffers_[k].data());
        strides.push_back(arrays[k].stride != 0 ? arrays[k].stride : arrays[k].size * typeBytes(arrays[k].type));
      }
    }
    // The vertex comes after the attributes it uses, because glVertex takes the current ones. In
    // the second row index and edge flag stand behind it only to fill the row: arraysOf() never
    // yields those kinds.
    const Kind order[2][6] = {{kNormal, kColor, kIndex, kTexCoord, kEdgeFlag, kVertex},
                              {kTexCoord, kColor, kNormal, kVertex, kIndex, kEdgeFlag}};
    for (Kind kind : order[layoutOrder ? 1 : 0]) {
      // A kind the arrangement lacks matches nothing here and makes no call.
      for (std::size_t k = 0; k < arrays.size(); ++k) {
        if (arrays[k].kind == kind) call(gl, arrays[k], bases[k] + static_cast<std::size_t>(i) * strides[k]);
      }
    }
  }

 private:
  template <typename T>
  T value() {
    // Gives multiples of 1/16 from -62.5 to 62.5, which float holds exactly: a remainder of 0
    // gives -1000 / 16 = -62.5. The cast to int comes before the subtraction because the
    // generator's result is unsigned and would wrap below zero.
    return static_cast<T>(static_cast<int>(random_() % 2001) - 1000) / T{16};
  }
  template <typename T>
  static void store(std::vector<unsigned char>& bytes, std::size_t at, T v) {
    // The callers' loops make sure that the whole value fits between this offset and the end of
    // the buffer.
    std::memcpy(bytes.data() + at, &v, sizeof v);
  }
  std::vector<float> floats(std::size_t n) {
    std::vector<float> v(n);
    for (float& f : v) f = value<float>();
    return v;
  }

  // The separate arrays an interleaved format stands for.
  void interleavedArrays(std::vector<Array>& arrays, std::vector<const unsigned char*>& bases,
                         std::vector<std::size_t>& strides) const {
    // Undoes the addition made in arrangements(): GL_V2F itself gives tag 0. The arrays come back
    // with stride 0, and the real stride is handed over separately.
    arrays = arraysOf(kLayoutTags[arrangement_.interleaved - GL_V2F]);
    std::size_t stride = 0;
    // The stride is the sum of the parts. T2F_C4UB_V3F gives 8 + 4 + 12 = 24 bytes, with offsets
    // 0, 8 and 12. The unsigned byte colours of these formats have four components, hence 4 bytes.
    for (const Array& a : arrays) stride += a.type == GL_UNSIGNED_BYTE ? 4 : a.size * 4;
    std::size_t offset = 0;
    for (const Array& a : arrays) {
      bases.push_back(reinterpret_cast<const unsigned char*>(interleaved_.data()) + offset);
      strides.push_back(stride);
      offset += a.type == GL_UNSIGNED_BYTE ? 4 : a.size * 4;
    }
  }

  template <typename T>
  static void as(void (*entry)(const T*), const unsigned char* p) {
    // T is deduced from the entry's own signature, so the macro below can list entries without
    // naming their types.
    entry(reinterpret_cast<const T*>(p));
  }
  static void call(const DsmImmediateTable& gl, const Array& a, const unsigned char* p) {
// Picks one of eight entries by the array's type and calls it with the element's address. It
// expands to a whole switch statement, which is why its uses need no semicolon and can follow an
// if. Types without a case go to the double entry.
#define QL_TYPED(b, ub, s, us, i, ui, f, d) \
  switch (a.type) {                          \
    case GL_BYTE:                            \
      as(b, p);                              \
      break;                                 \
    case GL_UNSIGNED_BYTE:                   \
      as(ub, p);                             \
      break;                                 \
    case GL_SHORT:                           \
      as(s, p);                              \
      break;                                 \
    case GL_UNSIGNED_SHORT:                  \
      as(us, p);                             \
      break;                                 \
    case GL_INT:                             \
      as(i, p);                              \
      break;                                 \
    case GL_UNSIGNED_INT:                    \
      as(ui, p);                             \
      break;                                 \
    case GL_FLOAT:                           \
      as(f, p);                              \
      break;                                 \
    default:                                 \
      as(d, p);                              \
      break;                                 \
  }
    // Fills the places for types the tables never pair with that kind. It has a full pointer type
    // because T cannot be deduced from a bare nullptr. A new arrangement must not select such a
    // place, since the call would go through a null pointer.
    auto none = static_cast<void (*)(const GLfloat*)>(nullptr);
    switch (a.kind) {
      case kVertex:
        // The size chooses the entry's family, and a size outside 2 to 4 would make no call.
        if (a.size == 2) QL_TYPED(none, none, gl.glVertex2sv, none, gl.glVertex2iv, none, gl.glVertex2fv, gl.glVertex2dv)
        if (a.size == 3) QL_TYPED(none, none, gl.glVertex3sv, none, gl.glVertex3iv, none, gl.glVertex3fv, gl.glVertex3dv)
        if (a.size == 4) QL_TYPED(none, none, gl.glVertex4sv, none, gl.glVertex4iv, none, gl.glVertex4fv, gl.glVertex4dv)
        break;
      case kNormal:
        QL_TYPED(gl.glNormal3bv, none, gl.glNormal3sv, none, gl.glNormal3iv, none, gl.glNormal3fv, gl.glNormal3dv)
        break;
      case kColor:
        // Colours have three or four components, so a size other than 3 takes the four-component
        // entries.
        if (a.size == 3) {
          QL_TYPED(gl.glColor3bv, gl.glColor3ubv, gl.glColor3sv, gl.glColor3usv, gl.glColor3iv, gl.glColor3uiv,
                   gl.glColor3fv, gl.glColor3dv)
        } else {
          QL_TYPED(gl.glColor4bv, gl.glColor4ubv, gl.glColor4sv, gl.glColor4usv, gl.glColor4iv, gl.glColor4uiv,
                   gl.glColor4fv, gl.glColor4dv)
        }
        break;
      case kIndex:
        QL_TYPED(none, gl.glIndexubv, gl.glIndexsv, none, gl.glIndexiv, none, gl.glIndexfv, gl.glIndexdv)
        break;
      case kTexCoord:
        if (a.size == 1) QL_TYPED(none, none, gl.glTexCoord1sv, none, gl.glTexCoord1iv, none, gl.glTexCoord1fv, gl.glTexCoord1dv)
        if (a.size == 2) QL_TYPED(none, none, gl.glTexCoord2sv, none, gl.glTexCoord2iv, none, gl.glTexCoord2fv, gl.glTexCoord2dv)
        if (a.size == 3) QL_TYPED(none, none, gl.glTexCoord3sv, none, gl.glTexCoord3iv, none, gl.glTexCoord3fv, gl.glTexCoord3dv)
        if (a.size == 4) QL_TYPED(none, none, gl.glTexCoord4sv, none, gl.glTexCoord4iv, none, gl.glTexCoord4fv, gl.glTexCoord4dv)
        break;
      case kEdgeFlag:
        // Edge flags have a single type, GLboolean, so the array's type is not looked at.
        gl.glEdgeFlagv(p);
        break;
    }
#undef QL_TYPED
  }

  // Held as a copy, so an ArrayData may be built from a temporary arrangement, as one test below
  // does.
  Arrangement arrangement_;
  // Seeded in the constructor, so the same arrangement and seed give the same data on each run.
  std::minstd_rand random_;
  std::vector<std::vector<unsigned char>> buffers_;
  std::vector<float> interleaved_;
};

// Tells whether an arrangement is expected in the layout order of immediate(). Separate arrays are
// judged by name alone: "vertex stride 13" is not a layout although its kind, size and type are
// those of V3F.
bool isLayout(const Arrangement& a) {
  if (a.interleaved != 0) return true;
  for (const char* tag : kLayoutTags) {
    if (a.name == tag) return true;
  }
  return false;
}

class VertexArrays : public loadedtest::LoadedModuleTest {
 protected:
  using DrawArraySet = void (*)(GLenum, const GLint*, GLsizei);

  void begin(const Settings& settings = {}, PIXELFORMATDESCRIPTOR format = loadedtest::rgbaFormat()) {
    ASSERT_NO_FATAL_FAILURE(start(settings, format));
    // Asked for only after start(), because wglGetProcAddress needs a current context.
    drawArraySet = reinterpret_cast<DrawArraySet>(reinterpret_cast<void (*)()>(wglGetProcAddress("glDrawArraySetQL")));
    ASSERT_NE(drawArraySet, nullptr);
  }

  // The groups of the elements handed to the immediate entries between
  // glBegin(mode) and glEnd.
  std::vector<RegWrite> immediately(const ArrayData& data, GLenum mode, const std::vector<int>& elements,
                                    bool layoutOrder) {
    // The elements are read straight from the test's own memory and handed to the gl table, so the
    // result does not depend on which client arrays are enabled.
    mark();
    gl.glBegin(mode);
    for (int i : elements) data.immediate(gl, i, layoutOrder);
    gl.glEnd();
    return drawn();
  }

  // Each operation against the immediate entries for one arrangement.
  // glArrayElement takes the generic order where it is generic (with the
  // state shadowed).
  void expectEveryOperation(const Arrangement& a, unsigned seed, bool layoutOrder, bool elementLayoutOrder) {
    SCOPED_TRACE(a.name);
    ArrayData data(a, seed);
    data.bind();
    // The indices have their own generator, so drawing them leaves the data in ArrayData
    // untouched. They may repeat and are in no order.
    std::minstd_rand random(seed);
    std::vector<int> elements;
    for (int k = 0; k < 30; ++k) elements.push_back(static_cast<int>(random() % kElements));
    std::vector<int> run;
    // Elements 5 to 34, the same 30 vertices, or ten triangles, as glDrawArrays with first 5 and
    // count 30.
    for (int k = 5; k < 35; ++k) run.push_back(k);

    // Three expectations are needed: the consecutive run, the scattered elements, and those
    // elements again in the order expected of glArrayElement, which can differ from that of
    // glDrawElements.
    const std::string expectedRun = text(immediately(data, GL_TRIANGLES, run, layoutOrder));
    const std::string expectedElements = text(immediately(data, GL_TRIANGLES, elements, layoutOrder));
    const std::string expectedArrayElements =
        text(immediately(data, GL_TRIANGLES, elements, elementLayoutOrder));
    {
      SCOPED_TRACE("glArrayElement");
      mark();
      glBegin(GL_TRIANGLES);
      for (int i : elements) glArrayElement(i);
      glEnd();
      EXPECT_EQ(text(drawn()), expectedArrayElements);
    }
    {
      SCOPED_TRACE("glDrawArrays");
      mark();
      glDrawArrays(GL_TRIANGLES, 5, 30);
      EXPECT_EQ(text(drawn()), expectedRun);
    }
    {
      SCOPED_TRACE("glDrawArraySetQL, one range");
      mark();
      // One range is given by two entries, its start and the start of what would follow: 5 up to
      // but not including 35, which is 30 vertices.
      const GLint starts[] = {5, 35};
      drawArraySet(GL_TRIANGLES, starts, 1);
      EXPECT_EQ(text(drawn()), expectedRun);
    }
    std::vector<GLubyte> ub(elements.begin(), elements.end());
    std::vector<GLushort> us(elements.begin(), elements.end());
    std::vector<GLuint> ui(elements.begin(), elements.end());
    const std::pair<GLenum, const void*> lists[] = {
        {GL_UNSIGNED_BYTE, ub.data()}, {GL_UNSIGNED_SHORT, us.data()}, {GL_UNSIGNED_INT, ui.data()}};
    // The trace shows the type as a decimal number: 5121 for unsigned byte, 5123 for unsigned
    // short and 5125 for unsigned int.
    for (const auto& [type, list] : lists) {
      SCOPED_TRACE("glDrawElements " + std::to_string(type));
      mark();
      glDrawElements(GL_TRIANGLES, 30, type, list);
      EXPECT_EQ(text(drawn()), expectedElements);
    }
  }

  void everyArrangement(bool shadowing) {
    unsigned seed = 1;
    for (const Arrangement& a : arrangements()) {
      // For the V3F layout with shadowing the flags are true and false: the draw calls are
      // expected in layout order, glArrayElement in the generic one. Other arrangements get false
      // for both.
      expectEveryOperation(a, seed++, isLayout(a), isLayout(a) && !shadowing);
    }
  }

  DrawArraySet drawArraySet = nullptr;
};

TEST_F(VertexArrays, EveryArrangementDrawsWhatTheImmediateEntriesDraw) {
  begin();
  everyArrangement(false);
}

TEST_F(VertexArrays, TheSameWithTheStateShadowed) {
  // The setting and the argument below go together, as the argument only changes which order is
  // expected.
  begin({{"SHADOW_VAPI_STATE", "TRUE"}});
  everyArrangement(true);
}

// In a colour-index visual a colour array only records the colour, as
// glColor does there; the other arrays draw.
TEST_F(VertexArrays, InAColourIndexVisualColourArraysOnlyRecord) {
  begin({}, loadedtest::colorIndexFormat());
  unsigned seed = 100;
  for (const Arrangement& a : arrangements()) {
    // An interleaved arrangement has an empty arrays list, so its colour can only be found from
    // the C in its name.
    bool hasColor = false;
    for (const Array& array : a.arrays) hasColor = hasColor || array.kind == kColor;
    hasColor = hasColor || (a.interleaved != 0 && std::string_view(a.name).find('C') != std::string_view::npos);
    // Here a layout with colour is expected in the generic order for each operation, and one
    // without colour keeps the layout order.
    expectEveryOperation(a, seed++, isLayout(a) && !hasColor, isLayout(a) && !hasColor);
  }
}

// glArrayElement as an application calls it, through the system library's
// copy of the table: after every change of the arrays it runs the routine
// of the arrays then enabled, chosen once, also when a list was opened and
// closed between (which hands the table to the library again).
TEST_F(VertexArrays, GlArrayElementThroughTheSystemLibraryFollowsTheArrays) {
  begin();
  auto* globMirror = reinterpret_cast<std::atomic<GlobContext*>*>(
      reinterpret_cast<void*>(GetProcAddress(icd, "_qlGlob_context")));
  ASSERT_NE(globMirror, nullptr);
  // Loads the context and reads the slot afresh on each call, so it shows the table's present
  // content. Slot 306 is glArrayElement's, as the next test confirms against the compile record.
  auto slot306 = [&] { return globMirror->load()->procTable.slots[306]; };
  const Arrangement vertexOnly{"V3F", arraysOf("V3F")};
  const Arrangement withColour{"C4UB_V3F", arraysOf("C4UB_V3F")};
  ArrayData a(vertexOnly, 7);
  ArrayData b(withColour, 8);

  // These are the system library's functions, not the gl table used for the expected side, so each
  // call passes through the library's copy.
  auto drawWith = [&](const std::vector<int>& elements) {
    mark();
    glBegin(GL_POINTS);
    for (int i : elements) glArrayElement(i);
    glEnd();
    return text(drawn());
  };

  // The empty glBegin and glEnd pair lets the array change take effect without an element being
  // drawn, so the slot can be read before a routine is chosen.
  a.bind();
  glBegin(GL_POINTS);
  glEnd();
  const IcdProc stub = slot306();
  EXPECT_EQ(drawWith({1}), text(immediately(a, GL_POINTS, {1}, true)));
  const IcdProc chosen = slot306();
  // Drawing one element must have replaced the slot's content, and the same routine must still be
  // there after the list below.
  EXPECT_NE(chosen, stub);
  // The library's copy is renewed from the client driver's records.
  glNewList(1, GL_COMPILE);
  glEndList();
  EXPECT_EQ(drawWith({2, 3}), text(immediately(a, GL_POINTS, {2, 3}, true)));
  EXPECT_EQ(slot306(), chosen);

  // This time the elements follow the change directly, with no empty pair between, and the list
  // comes only afterwards.
  b.bind();
  EXPECT_EQ(drawWith({4, 1}), text(immediately(b, GL_POINTS, {4, 1}, true)));
  glNewList(1, GL_COMPILE);
  glEndList();
  EXPECT_EQ(drawWith({0}), text(immediately(b, GL_POINTS, {0}, true)));

  // Back to the first arrays; a list opened and closed after the change.
  a.bind();
  // The change is taken up first and the list follows before any element is drawn, so the renewal
  // meets a slot whose routine is not yet chosen for these arrays.
  glBegin(GL_POINTS);
  glEnd();
  glNewList(1, GL_COMPILE);
  glEndList();
  EXPECT_EQ(drawWith({5, 6}), text(immediately(a, GL_POINTS, {5, 6}, true)));
}

// While a list is compiled the compile record lies over glArrayElement's
// slot: an array change reaches the immediate record only.
TEST_F(VertexArrays, AnArrayChangeWhileCompilingLeavesTheCompileRecord) {
  begin();
  auto* globMirror = reinterpret_cast<std::atomic<GlobContext*>*>(
      reinterpret_cast<void*>(GetProcAddress(icd, "_qlGlob_context")));
  auto* dsmPublic = reinterpret_cast<std::atomic<DsmPublicContext*>*>(
      reinterpret_cast<void*>(GetProcAddress(icd, "_qlDsm_publicContext")));
  ASSERT_NE(globMirror, nullptr);
  ASSERT_NE(dsmPublic, nullptr);
  ArrayData a(Arrangement{"V3F", arraysOf("V3F")}, 9);
  a.bind();
  glDrawArrays(GL_POINTS, 0, 1);
  GlobContext* glob = globMirror->load();
  glNewList(1, GL_COMPILE_AND_EXECUTE);
  // Taken while the list is open, as the value that the slot must keep until glEndList.
  const IcdProc recording = glob->procTable.slots[306];
  EXPECT_EQ(recording, reinterpret_cast<IcdProc>(glob->compileRecord->glArrayElement));
  // Client state calls are not compiled into a list but take effect at once, so this changes the
  // arrays in the middle of the compilation.
  glEnableClientState(GL_NORMAL_ARRAY);
  dsmPublic->load()->arrayStateChanged(0x10000);
  EXPECT_EQ(glob->procTable.slots[306], recording);
  // The immediate record must not have received the compile routine. Once the list is closed, the
  // slot must hold that record's entry again.
  EXPECT_NE(reinterpret_cast<IcdProc>(glob->immediateRecord->glArrayElement), recording);
  glEndList();
  EXPECT_EQ(glob->procTable.slots[306], reinterpret_cast<IcdProc>(glob->immediateRecord->glArrayElement));
}

// With quads drawn as triangle strips every quad of GL_QUADS is a fan of
// its own, in the array paths as in immediate mode.
TEST_F(VertexArrays, QuadsDrawnAsFansRestartAfterEveryFourthVertex) {
  begin({{"QUAD_STRIP_AS_TRI_STRIP", "TRUE"}});
  const Arrangement cases[] = {
      {"V3F", arraysOf("V3F")},
      {"C4UB_V3F", arraysOf("C4UB_V3F")},
      {"byte normal, three doubles", {{kNormal, 3, GL_BYTE, 0}, {kVertex, 3, GL_DOUBLE, 0}}},
  };
  // Twelve vertices make three quads of GL_QUADS but five of GL_QUAD_STRIP, so the restart between
  // quads is tried along with a mode whose quads share vertices.
  std::vector<int> run;
  for (int k = 0; k < 12; ++k) run.push_back(k);
  const std::vector<GLushort> indices(run.begin(), run.end());
  unsigned seed = 30;
  for (const Arrangement& a : cases) {
    SCOPED_TRACE(a.name);
    ArrayData data(a, seed++);
    data.bind();
    for (GLenum mode : {GLenum{GL_QUADS}, GLenum{GL_QUAD_STRIP}}) {
      SCOPED_TRACE(mode);
      // The generic order suits the three cases: the two layouts hold at most a colour and a
      // vertex, which come in the same order either way.
      const std::string expected = text(immediately(data, mode, run, false));
      mark();
      glDrawArrays(mode, 0, 12);
      EXPECT_EQ(text(drawn()), expected);
      mark();
      glDrawElements(mode, 12, GL_UNSIGNED_SHORT, indices.data());
      EXPECT_EQ(text(drawn()), expected);
      mark();
      glBegin(mode);
      for (int i : run) glArrayElement(i);
      glEnd();
      EXPECT_EQ(text(drawn()), expected);
      mark();
      // One range from 0 up to 12, the same vertices as the calls above, so a single expectation
      // serves the four ways of drawing.
      const GLint starts[] = {0, 12};
      drawArraySet(mode, starts, 1);
      EXPECT_EQ(text(drawn()), expected);
    }
  }
}

// glQLKTXVertexArray, as wglGetProcAddress hands it out, between glBegin
// and glEnd: the groups of the indexed normals, texture coordinates and
// vertices handed to glNormal3fv, glTexCoord2fv and glVertex3fv.
TEST_F(VertexArrays, KtxVertexArrayWritesTheIndexedElements) {
  begin();
  using Ktx = void (*)(const GLfloat*, const GLfloat*, const GLfloat*, const GLuint*, const GLuint*, const GLuint*,
                       GLint, GLint);
  auto ktx = reinterpret_cast<Ktx>(reinterpret_cast<void (*)()>(wglGetProcAddress("glQLKTXVertexArray")));
  ASSERT_NE(ktx, nullptr);
  // Ten elements of three floats each. Index 9, the highest used below, starts at float 27 and
  // ends at the last one.
  std::vector<float> positions(30), normals(30), texCoords(30);
  for (int k = 0; k < 30; ++k) {
    positions[k] = 1.0f + k;
    normals[k] = 0.5f * k;
    texCoords[k] = 0.25f * k;
  }
  // The three index lists differ and two of them repeat an index, so using one list in place of
  // another would change the groups.
  const GLuint vi[] = {9, 0, 4, 2};
  const GLuint ni[] = {1, 1, 8, 3};
  const GLuint ti[] = {0, 9, 5, 5};
  // The second pass expects no texture coordinates, although their pointer and indices are still
  // passed in.
  for (GLint withTex : {1, 0}) {
    SCOPED_TRACE(withTex);
    mark();
    gl.glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 4; ++i) {
      gl.glNormal3fv(&normals[3 * ni[i]]);
      // Only two floats are read, but the elements lie three apart: index 9 reads floats 27 and
      // 28, which are 6.75 and 7.
      if (withTex != 0) gl.glTexCoord2fv(&texCoords[3 * ti[i]]);
      gl.glVertex3fv(&positions[3 * vi[i]]);
    }
    gl.glEnd();
    const std::string expected = text(drawn());
    mark();
    glBegin(GL_TRIANGLE_STRIP);
    ktx(positions.data(), normals.data(), texCoords.data(), vi, ni, ti, 4, withTex);
    glEnd();
    EXPECT_EQ(text(drawn()), expected);
  }
}

}  // namespace
