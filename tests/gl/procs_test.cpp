// The procedure-record list against the contracts it carries: the system
// library's dispatch order, the record order and the driver's own slots.
#include "gl/procs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <type_traits>

namespace {

// The system library's dispatch order, typed out name by name: slot n calls
// kDispatchOrder[n]. It is the contract with the system library, so it is
// kept apart from the list rather than derived from it.
constexpr const char* kDispatchOrder[kIcdProcTableCount] = {
    "glNewList", "glEndList", "glCallList", "glCallLists", "glDeleteLists", "glGenLists", "glListBase", "glBegin",
    "glBitmap",
    // 9
    "glColor3b", "glColor3bv", "glColor3d", "glColor3dv", "glColor3f", "glColor3fv", "glColor3i", "glColor3iv",
    "glColor3s", "glColor3sv", "glColor3ub", "glColor3ubv", "glColor3ui", "glColor3uiv", "glColor3us", "glColor3usv",
    "glColor4b", "glColor4bv", "glColor4d", "glColor4dv", "glColor4f", "glColor4fv", "glColor4i", "glColor4iv",
    "glColor4s", "glColor4sv", "glColor4ub", "glColor4ubv", "glColor4ui", "glColor4uiv", "glColor4us", "glColor4usv",
    // 41
    "glEdgeFlag", "glEdgeFlagv", "glEnd", "glIndexd", "glIndexdv", "glIndexf", "glIndexfv", "glIndexi", "glIndexiv",
    "glIndexs", "glIndexsv",
    // 52
    "glNormal3b", "glNormal3bv", "glNormal3d", "glNormal3dv", "glNormal3f", "glNormal3fv", "glNormal3i",
    "glNormal3iv", "glNormal3s", "glNormal3sv",
    // 62
    "glRasterPos2d", "glRasterPos2dv", "glRasterPos2f", "glRasterPos2fv", "glRasterPos2i", "glRasterPos2iv",
    "glRasterPos2s", "glRasterPos2sv", "glRasterPos3d", "glRasterPos3dv", "glRasterPos3f", "glRasterPos3fv",
    "glRasterPos3i", "glRasterPos3iv", "glRasterPos3s", "glRasterPos3sv", "glRasterPos4d", "glRasterPos4dv",
    "glRasterPos4f", "glRasterPos4fv", "glRasterPos4i", "glRasterPos4iv", "glRasterPos4s", "glRasterPos4sv",
    // 86
    "glRectd", "glRectdv", "glRectf", "glRectfv", "glRecti", "glRectiv", "glRects", "glRectsv",
    // 94
    "glTexCoord1d", "glTexCoord1dv", "glTexCoord1f", "glTexCoord1fv", "glTexCoord1i", "glTexCoord1iv",
    "glTexCoord1s", "glTexCoord1sv", "glTexCoord2d", "glTexCoord2dv", "glTexCoord2f", "glTexCoord2fv",
    "glTexCoord2i", "glTexCoord2iv", "glTexCoord2s", "glTexCoord2sv", "glTexCoord3d", "glTexCoord3dv",
    "glTexCoord3f", "glTexCoord3fv", "glTexCoord3i", "glTexCoord3iv", "glTexCoord3s", "glTexCoord3sv",
    "glTexCoord4d", "glTexCoord4dv", "glTexCoord4f", "glTexCoord4fv", "glTexCoord4i", "glTexCoord4iv",
    "glTexCoord4s", "glTexCoord4sv",
    // 126
    "glVertex2d", "glVertex2dv", "glVertex2f", "glVertex2fv", "glVertex2i", "glVertex2iv", "glVertex2s",
    "glVertex2sv", "glVertex3d", "glVertex3dv", "glVertex3f", "glVertex3fv", "glVertex3i", "glVertex3iv",
    "glVertex3s", "glVertex3sv", "glVertex4d", "glVertex4dv", "glVertex4f", "glVertex4fv", "glVertex4i",
    "glVertex4iv", "glVertex4s", "glVertex4sv",
    // 150
    "glClipPlane", "glColorMaterial", "glCullFace", "glFogf", "glFogfv", "glFogi", "glFogiv", "glFrontFace",
    "glHint", "glLightf", "glLightfv", "glLighti", "glLightiv", "glLightModelf", "glLightModelfv", "glLightModeli",
    "glLightModeliv", "glLineStipple", "glLineWidth", "glMaterialf", "glMaterialfv", "glMateriali", "glMaterialiv",
    "glPointSize", "glPolygonMode", "glPolygonStipple", "glScissor", "glShadeModel", "glTexParameterf",
    "glTexParameterfv", "glTexParameteri", "glTexParameteriv", "glTexImage1D", "glTexImage2D", "glTexEnvf",
    "glTexEnvfv", "glTexEnvi", "glTexEnviv", "glTexGend", "glTexGendv", "glTexGenf", "glTexGenfv", "glTexGeni",
    "glTexGeniv",
    // 194
    "glFeedbackBuffer", "glSelectBuffer", "glRenderMode", "glInitNames", "glLoadName", "glPassThrough",
    "glPopName", "glPushName",
    // 202
    "glDrawBuffer", "glClear", "glClearAccum", "glClearIndex", "glClearColor", "glClearStencil", "glClearDepth",
    "glStencilMask", "glColorMask", "glDepthMask", "glIndexMask", "glAccum", "glDisable", "glEnable", "glFinish",
    "glFlush", "glPopAttrib", "glPushAttrib",
    // 220
    "glMap1d", "glMap1f", "glMap2d", "glMap2f", "glMapGrid1d", "glMapGrid1f", "glMapGrid2d", "glMapGrid2f",
    "glEvalCoord1d", "glEvalCoord1dv", "glEvalCoord1f", "glEvalCoord1fv", "glEvalCoord2d", "glEvalCoord2dv",
    "glEvalCoord2f", "glEvalCoord2fv", "glEvalMesh1", "glEvalPoint1", "glEvalMesh2", "glEvalPoint2",
    // 240
    "glAlphaFunc", "glBlendFunc", "glLogicOp", "glStencilFunc", "glStencilOp", "glDepthFunc", "glPixelZoom",
    "glPixelTransferf", "glPixelTransferi", "glPixelStoref", "glPixelStorei", "glPixelMapfv", "glPixelMapuiv",
    "glPixelMapusv", "glReadBuffer", "glCopyPixels", "glReadPixels", "glDrawPixels",
    // 258
    "glGetBooleanv", "glGetClipPlane", "glGetDoublev", "glGetError", "glGetFloatv", "glGetIntegerv",
    "glGetLightfv", "glGetLightiv", "glGetMapdv", "glGetMapfv", "glGetMapiv", "glGetMaterialfv",
    "glGetMaterialiv", "glGetPixelMapfv", "glGetPixelMapuiv", "glGetPixelMapusv", "glGetPolygonStipple",
    "glGetString", "glGetTexEnvfv", "glGetTexEnviv", "glGetTexGendv", "glGetTexGenfv", "glGetTexGeniv",
    "glGetTexImage", "glGetTexParameterfv", "glGetTexParameteriv", "glGetTexLevelParameterfv",
    "glGetTexLevelParameteriv", "glIsEnabled", "glIsList",
    // 288
    "glDepthRange", "glFrustum", "glLoadIdentity", "glLoadMatrixf", "glLoadMatrixd", "glMatrixMode",
    "glMultMatrixf", "glMultMatrixd", "glOrtho", "glPopMatrix", "glPushMatrix", "glRotated", "glRotatef",
    "glScaled", "glScalef", "glTranslated", "glTranslatef", "glViewport",
    // 306
    "glArrayElement", "glBindTexture", "glColorPointer", "glDisableClientState", "glDrawArrays", "glDrawElements",
    "glEdgeFlagPointer", "glEnableClientState", "glIndexPointer", "glIndexub", "glIndexubv", "glInterleavedArrays",
    "glNormalPointer", "glPolygonOffset", "glTexCoordPointer", "glVertexPointer", "glAreTexturesResident",
    "glCopyTexImage1D", "glCopyTexImage2D", "glCopyTexSubImage1D", "glCopyTexSubImage2D", "glDeleteTextures",
    "glGenTextures", "glGetPointerv", "glIsTexture", "glPrioritizeTextures", "glTexSubImage1D", "glTexSubImage2D",
    "glPopClientAttrib", "glPushClientAttrib",
};

// Looks up by record index, not by dispatch slot, and does not check the range. The two numberings
// differ: glBegin is record 0 but slot 7. To find a record by slot, scan the list as
// SlotsNamedInTheDispatchContract does.
const OcmProcEntry& entry(int index) { return kOcmProcEntries[index]; }

// The other tests reach records through entry(i) and take i for the record's own index, which
// holds only while each record stands at the position it names.
TEST(OcmRecordList, IndicesRunFrom0To350InOrder) {
  // ASSERT, because the loop below would read past the end of a list that is too short.
  ASSERT_EQ(std::size(kOcmProcEntries), std::size_t{kOcmRecordEntries});
  for (int i = 0; i < kOcmRecordEntries; ++i) EXPECT_EQ(entry(i).index, i);
}

TEST(OcmRecordList, NamesAreUnique) {
  // A set of string_view compares the characters. With plain char pointers two records spelling
  // the same name could pass as different, since their addresses may differ.
  std::set<std::string_view> names;
  // insert() gives false in its second member when the name is already there, so the failure is
  // reported at the second record of that name.
  for (const OcmProcEntry& e : kOcmProcEntries) EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

// Counts the records that claim each slot. Of the 351 records two have no slot, which leaves 349
// for the slots 0 to 348.
TEST(OcmRecordList, EverySlotHasAtMostOneEntryAndSlot349None) {
  int owners[kIcdProcSlots] = {};
  for (const OcmProcEntry& e : kOcmProcEntries) {
    // A slot of -1 marks a record that has an index but no place in the dispatch table. It must be
    // skipped before the count, where it would index in front of the array.
    if (e.slot == -1) continue;
    ASSERT_GE(e.slot, 0) << e.name;
    ASSERT_LT(e.slot, kIcdProcSlots) << e.name;
    ++owners[e.slot];
  }
  // Stricter than a check for duplicates: a slot that no record fills fails here as well. Only the
  // last slot is left out, and it must stay empty.
  for (int slot = 0; slot < kIcdProcSlots - 1; ++slot) EXPECT_EQ(owners[slot], 1) << "slot " << slot;
  EXPECT_EQ(owners[kIcdProcSlots - 1], 0);
}

// Ties the record list to the order typed out above. The records stand in another order than the
// slots, so the check goes from each record through its slot to the expected name.
TEST(OcmRecordList, GlCommandsOwnSlots0To335InDispatchOrder) {
  int glEntries = 0;
  for (const OcmProcEntry& e : kOcmProcEntries) {
    // Driver and extension records must keep clear of the GL range: they have either no slot or
    // one from kIcdProcTableCount, 336, upwards.
    if (e.kind != OcmProcKind::GL) {
      EXPECT_TRUE(e.slot == -1 || e.slot >= kIcdProcTableCount) << e.name;
      continue;
    }
    ++glEntries;
    ASSERT_GE(e.slot, 0) << e.name;
    // Also keeps the index into kDispatchOrder on the next line inside the array.
    ASSERT_LT(e.slot, kIcdProcTableCount) << e.name;
    EXPECT_STREQ(e.name, kDispatchOrder[e.slot]) << "slot " << e.slot;
  }
  // 117 vertex records (0 to 116) and 219 state records (122 to 340) make 336. Since no slot has
  // two owners, this count means that the GL records fill the whole range.
  EXPECT_EQ(glEntries, kIcdProcTableCount);
}

// Entries 0 to 116 are the vertex calls in a fixed layout; within each family
// the entries follow the dispatch order.
TEST(OcmRecordList, VertexPartLayout) {
  // A family covers the records first to last, both included. The rows follow each other without a
  // gap from 0 to 116, so a record added to one family moves the bounds of every later row.
  struct Family {
    int first, last;
    const char* prefix;
  };
  const Family families[] = {
      {0, 0, "glBegin"},       {1, 1, "glArrayElement"}, {2, 33, "glColor"},     {34, 35, "glEdgeFlag"},
      {36, 45, "glIndex"},     {46, 49, "glMaterial"},   {50, 59, "glNormal3"},  {60, 91, "glTexCoord"},
      {92, 115, "glVertex"},   {116, 116, "glEnd"},
  };
  for (const Family& f : families) {
    for (int i = f.first; i <= f.last; ++i) {
      EXPECT_EQ(entry(i).kind, OcmProcKind::GL) << i;
      EXPECT_TRUE(std::string_view(entry(i).name).starts_with(f.prefix)) << i << " " << entry(i).name;
      // Slots must rise inside a family only. Across a border they may fall: glArrayElement is
      // record 1 with slot 306, and the glColor record after it has slot 9.
      if (i > f.first) {
        EXPECT_LT(entry(i - 1).slot, entry(i).slot) << i << " " << entry(i).name;
      }
    }
  }
  // The index family ends with the two GL 1.1 additions.
  EXPECT_STREQ(entry(44).name, "glIndexub");
  // Rising slots put these two last: the other eight glIndex calls have slots 44 to 51, while
  // glIndexub and glIndexubv have 315 and 316.
  EXPECT_STREQ(entry(45).name, "glIndexubv");
}

// Plain character order: upper case before lower case, so glLightModeliv
// comes before glLightf.
TEST(OcmRecordList, StatePartIsSortedByCharacterCode) {
  // The two ends pin the range, so a record that slips in or out of the sorted part shows here by
  // name before the order is looked at.
  EXPECT_STREQ(entry(122).name, "glAccum");
  EXPECT_STREQ(entry(340).name, "glViewport");
  for (int i = 122; i <= 340; ++i) {
    EXPECT_EQ(entry(i).kind, OcmProcKind::GL) << entry(i).name;
    // Record 121 belongs to the driver and takes no part in the sorting, so the first comparison
    // is between 122 and 123.
    if (i > 122) {
      EXPECT_LT(std::strcmp(entry(i - 1).name, entry(i).name), 0) << entry(i).name;
    }
  }
}

// Pins index, slot and kind of the fifteen records that are not GL commands. The slots do not
// simply follow the indices: record 119 has slot 339 and record 121 has slot 338, with record 120,
// which has no slot, between them.
TEST(OcmRecordList, DriverAndExtensionEntries) {
  struct Case {
    int index;
    int slot;
    OcmProcKind kind;
    const char* name;  // null: a name of our own, not checked
  };
  const Case cases[] = {
      {117, 336, OcmProcKind::PRIV, nullptr},
      {118, 337, OcmProcKind::PRIV, nullptr},
      {119, 339, OcmProcKind::PRIV, nullptr},
      {120, -1, OcmProcKind::PRIV, nullptr},
      {121, 338, OcmProcKind::PRIV, nullptr},
      {341, 340, OcmProcKind::EXT, "glColorTableEXT"},
      {342, 341, OcmProcKind::EXT, "glColorSubTableEXT"},
      {343, 342, OcmProcKind::EXT, "glCopyTexSubImage3DEXT"},
      {344, 343, OcmProcKind::EXT, "glGetColorTableEXT"},
      {345, 344, OcmProcKind::EXT, "glGetColorTableParameterivEXT"},
      {346, 345, OcmProcKind::EXT, "glGetColorTableParameterfvEXT"},
      {347, 346, OcmProcKind::EXT, "glTexImage3DEXT"},
      {348, 347, OcmProcKind::EXT, "glTexSubImage3DEXT"},
      {349, 348, OcmProcKind::PRIV, nullptr},
      {350, -1, OcmProcKind::PRIV, "glDrawArraySetQL"},
  };
  // The totals run over the whole list, so a PRIV or EXT record outside the rows above is noticed
  // too. The rows hold seven of one kind and eight of the other.
  int priv = 0;
  int ext = 0;
  for (const OcmProcEntry& e : kOcmProcEntries) {
    priv += e.kind == OcmProcKind::PRIV;
    ext += e.kind == OcmProcKind::EXT;
  }
  EXPECT_EQ(priv, 7);
  EXPECT_EQ(ext, 8);
  for (const Case& c : cases) {
    EXPECT_EQ(entry(c.index).slot, c.slot) << c.index;
    EXPECT_EQ(entry(c.index).kind, c.kind) << c.index;
    // EXPECT_STREQ takes a null pointer as equal to another null pointer only, so a row without a
    // name has to be skipped.
    if (c.name != nullptr) {
      EXPECT_STREQ(entry(c.index).name, c.name) << c.index;
    }
  }
}

TEST(OcmRecordList, SlotsNamedInTheDispatchContract) {
  struct Case {
    int slot;
    const char* name;
  };
  const Case cases[] = {{7, "glBegin"},          {43, "glEnd"},         {305, "glViewport"},
                        {306, "glArrayElement"}, {310, "glDrawArrays"}, {311, "glDrawElements"},
                        {335, "glPushClientAttrib"}};
  for (const Case& c : cases) {
    // Stays -1 when no record has the slot. The ASSERT below then ends the test before entry() is
    // called with a negative index.
    int owner = -1;
    for (const OcmProcEntry& e : kOcmProcEntries)
      if (e.slot == c.slot) owner = e.index;
    ASSERT_NE(owner, -1) << c.slot;
    EXPECT_STREQ(entry(owner).name, c.name) << c.slot;
  }
}

// The list as procedure types: the signatures that callers through the table
// and forwarders rely on.
#define QL_PROC_TYPE(index, slot, kind, returnType, name, params, args) using name##_t = returnType(*) params;
// Gives one alias per record, the name with _t added, a pointer to a function of the listed
// signature. The forwarders further down are built from these aliases.
QL_OCM_RECORD(QL_PROC_TYPE)
#undef QL_PROC_TYPE

static_assert(std::is_same_v<glBegin_t, void (*)(GLenum)>);
// is_same_v wants the exact type, so a changed return type, a lost const or a parameter out of
// order stops the build instead of failing at run time.
static_assert(std::is_same_v<glGetError_t, GLenum (*)()>);
static_assert(std::is_same_v<glGetString_t, const GLubyte* (*)(GLenum)>);
static_assert(std::is_same_v<glIsEnabled_t, GLboolean (*)(GLenum)>);
static_assert(std::is_same_v<glIsList_t, GLboolean (*)(GLuint)>);
static_assert(std::is_same_v<glIsTexture_t, GLboolean (*)(GLuint)>);
static_assert(std::is_same_v<glAreTexturesResident_t, GLboolean (*)(GLsizei, const GLuint*, GLboolean*)>);
static_assert(std::is_same_v<glGenLists_t, GLuint (*)(GLsizei)>);
static_assert(std::is_same_v<glRenderMode_t, GLint (*)(GLenum)>);
static_assert(std::is_same_v<glLineStipple_t, void (*)(GLint, GLushort)>);
static_assert(std::is_same_v<glClearDepth_t, void (*)(GLclampd)>);
static_assert(std::is_same_v<glGetPointerv_t, void (*)(GLenum, GLvoid**)>);
static_assert(std::is_same_v<glMap2d_t, void (*)(GLenum, GLdouble, GLdouble, GLint, GLint, GLdouble, GLdouble, GLint,
                                                 GLint, const GLdouble*)>);
static_assert(std::is_same_v<glTexImage2D_t, void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                                      const GLvoid*)>);
static_assert(std::is_same_v<glTexSubImage3DEXT_t, void (*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei,
                                                            GLsizei, GLenum, GLenum, const GLvoid*)>);
static_assert(std::is_same_v<glColorTableEXT_t, void (*)(GLenum, GLenum, GLsizei, GLenum, GLenum, const GLvoid*)>);
static_assert(std::is_same_v<glDrawArraySetQL_t, void (*)(GLenum, const GLint*, GLsizei)>);
// Entry 120 stands in for glArrayElement and holds the same procedure.
static_assert(std::is_same_v<ArrayElementSecond_t, glArrayElement_t>);

// A forwarder generated from the list, as the system library and the driver's
// exports are, must hand every parameter on in its place. Each forwarder here
// calls a probe of its own signature; the test calls it with 1, 2, 3, ... and
// the probe must see the same sequence.
struct Seen {
  // Reset by each probe and then raised once per argument, so at the end it is the number of
  // arguments received.
  int count;
  std::uint64_t values[16];
};
// Global because a probe has exactly the signature of its procedure and so no parameter through
// which it could reach the test.
Seen g_seen;

// Pointer arguments are numbered from this base: a pointer in third place is passed as 0x1003 and
// read back as 3. A null pointer in its place would wrap round to a huge number and not match. The
// pointers are compared, never followed.
constexpr std::uintptr_t kPointerBase = 0x1000;

template <typename T>
T probeValue(std::uint64_t n) {
  // The branch must be chosen at compile time: a static_cast from an integer to a pointer is
  // ill-formed, so both branches cannot be compiled for one T. The numbers passed are small enough
  // for a byte or a float to hold exactly.
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(kPointerBase + n);
  else
    return static_cast<T>(n);
}

template <typename T>
std::uint64_t probeBits(T value) {
  // The inverse of probeValue, so that arguments of any type can be compared as plain integers.
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<std::uintptr_t>(value) - kPointerBase;
  else
    return static_cast<std::uint64_t>(value);
}

// Left without a definition, so that only function pointer types, taken apart by the
// specialisation below, can be probed.
template <typename F>
struct Probe;

template <typename R, typename... A>
struct Probe<R (*)(A...)> {
  static R sink(A... a) {
    // Clears the record of the previous call. The fold on the next line uses the comma operator,
    // which runs from left to right, so values[0] is the first parameter and count ends as their
    // number.
    g_seen = {};
    ((g_seen.values[g_seen.count++] = probeBits(a)), ...);
    // A value-initialised result satisfies the forwarder's return statement; for a void procedure
    // R{} would not be a value to return.
    if constexpr (!std::is_void_v<R>) return R{};
  }
  // Calls the forwarder with 1 .. n and returns n.
  static int call(R (*forwarder)(A...)) {
    // The index sequence has one number per parameter type, which lets callWith pair the two
    // packs.
    callWith(forwarder, std::index_sequence_for<A...>{});
    return static_cast<int>(sizeof...(A));
  }
  template <std::size_t... I>
  static void callWith(R (*forwarder)(A...), std::index_sequence<I...>) {
    // Both packs expand together: for (GLint, GLushort) this calls forwarder(probeValue<GLint>(1),
    // probeValue<GLushort>(2)).
    forwarder(probeValue<A>(I + 1)...);
  }
};

// The list gives params and args with their parentheses, so they can follow the function name and
// sink directly. Two swapped arguments of the same type would still compile; only the recorded
// sequence shows them.
#define QL_PROBE_FORWARDER(index, slot, kind, returnType, name, params, args) \
  returnType name##_forward params { return Probe<name##_t>::sink args; }
QL_OCM_RECORD(QL_PROBE_FORWARDER)
#undef QL_PROBE_FORWARDER

struct ForwardCase {
  const char* name;
  // The lambdas in the table capture nothing and so convert to this one pointer type, which hides
  // the different signatures from the loop.
  int (*call)();
};

const ForwardCase kForwardCases[] = {
#define QL_FORWARD_CASE(index, slot, kind, returnType, name, params, args) \
  {#name, [] { return Probe<name##_t>::call(&name##_forward); }},
    QL_OCM_RECORD(QL_FORWARD_CASE)
#undef QL_FORWARD_CASE
};

TEST(OcmRecordList, ArgsPassEveryParameterInItsPlace) {
  ASSERT_EQ(std::size(kForwardCases), std::size_t{kOcmRecordEntries});
  for (const ForwardCase& c : kForwardCases) {
    // The count starts at -1 so that a forwarder that never reaches its probe fails even for a
    // procedure without parameters, where a count of 0 would look right.
    g_seen = {-1, {}};
    const int arity = c.call();
    ASSERT_LE(arity, 16) << c.name;
    // ASSERT, because with a wrong count the comparison of the single values below would say
    // nothing useful.
    ASSERT_EQ(g_seen.count, arity) << c.name;
    for (int i = 0; i < arity; ++i) EXPECT_EQ(g_seen.values[i], std::uint64_t(i + 1)) << c.name << " argument " << i;
  }
}

}  // namespace
