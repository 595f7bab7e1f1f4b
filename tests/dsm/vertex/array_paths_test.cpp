// The vertex-array paths on a context of the test's own: which routines the
// selection installs for which arrays, the lazy stubs' life cycle in the
// immediate record and the live table, the emitters of each context, and
// the words of the fast routines at the buffer's edges, between ranges and
// for glQLKTXVertexArray.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/packet_templates.h"
#include "icd/ocm_proc_record.h"
#include "vertex/array_paths.h"
#include "vertex/attribute_cases.h"
#include "vertex/immediate_tables.h"
#include "vertex/vertex_harness.h"

namespace {

using qlp::board::RegWrite;
using vertextest::bits;

// Indices into the live procedure table's slots. The tests read a routine through them, and also
// call it through them, so a call lands on whatever is installed at that moment.
constexpr int kSlotArrayElement = 306;
constexpr int kSlotDrawArrays = 336;
constexpr int kSlotDrawElements = 337;
constexpr int kSlotDrawArraySet = 338;
// Arbitrary values that prepare() puts in the record. The test of glDrawArraySet expects the same
// pair back among the words between two ranges.
constexpr DWORD kVertexModeRegister = 0xCA0810;
constexpr DWORD kVertexModeValue = 0x55;

// Brings entries of different signatures to one type so that they fit one vector and compare by
// address. A caller must cast the result back to the entry's own type before calling it.
IcdProc asProc(auto procedure) { return reinterpret_cast<IcdProc>(procedure); }

// A context whose device vertex path is installed, with its procedure
// records and table; the system library's notices are counted.
class ArrayTest : public vertextest::VertexTest {
 public:
  // The context is attached before the record is prepared, and the device path flag comes last.
  // The glQLKTXVertexArray tests clear that flag again to reach the software form.
  void SetUp() override {
    VertexTest::SetUp();
    // The counter is a function-local static and outlives the fixture, so without this reset a
    // test would start with the notices of the one before it.
    notices() = 0;
    attach(context, glob, immediate);
    // The compile record starts out empty and glob.compiling is 0, so it has no part in a test
    // until that test fills an entry and raises the flag.
    glob.compileRecord = &compile;
    prepare(record(), _qlTalvorDSM_immediateProcsPlain);
    context.di.stateFlags = DI_STATE_DEVICE_PATH;
  }

  // The notice goes through a plain function pointer, which can't carry a fixture instance, so the
  // count has to be static.
  static int& notices() {
    static int count = 0;
    return count;
  }
  static void notice(const IcdProcTable*) { ++notices(); }

  // Takes its context, globals and record as parameters, rather than using the fixture's members,
  // so that a test can set up a second context beside the first.
  static void attach(dsmtest::TestContext& c, GlobContext& g, OcmProcRecord& r) {
    c.icd.glob = &g;
    g.immediateRecord = &r;
    g.setProcTable = &ArrayTest::notice;
    c.ogl.derivedFlags |= OGL_DERIVED_DEVICE_PATH;
    installImmediateEntries(g, r);
  }

  // The client driver installs the module's immediate entries: the lazy
  // stubs at the array entries.
  static void installImmediateEntries(GlobContext& g, OcmProcRecord& r) {
    // glArrayElement has two places in the record. Both start with the same stub, and the
    // selection has to move both, which the selection test checks separately.
    r.glArrayElement = r.ArrayElementSecond = arrayLazyStubs.arrayElement;
    r.DrawArraysVertices = arrayLazyStubs.drawArrays;
    r.DrawElementsVertices = arrayLazyStubs.drawElements;
    r.DrawArraySetVertices = arrayLazyStubs.drawArraySet;
    // The slots are copied from the record, so table and record agree as long as no list is being
    // compiled.
    g.procTable.slots[kSlotArrayElement] = asProc(r.glArrayElement);
    g.procTable.slots[kSlotDrawArrays] = asProc(r.DrawArraysVertices);
    g.procTable.slots[kSlotDrawElements] = asProc(r.DrawElementsVertices);
    g.procTable.slots[kSlotDrawArraySet] = asProc(r.DrawArraySetVertices);
  }

  // The record as the first make-current leaves it.
  static void prepare(DsmPrivateContext* r, const DsmImmediateTable& table) {
    // Needs the record's featureFlags set beforehand where a test wants shadowing, because the
    // array tables are built at the end of this method.
    dsmCopyImmediateTable(r, table);
    for (DWORD mode = 0; mode <= 9; ++mode) {
      // A begin pair is a header followed by the mode. For GL_TRIANGLE_STRIP, which is 5, the
      // second word is 5, and it is what glDrawArraySet sends when it opens the next range.
      r->packetTemplates[qlTemplateBeginPair(mode)] = QL_BEGIN_HEADER;
      r->packetTemplates[qlTemplateBeginPair(mode) + 1] = mode;
    }
    r->packetTemplates[QL_TEMPLATE_END_PAIR] = QL_END_HEADER;
    r->packetTemplates[QL_TEMPLATE_END_PAIR + 1] = QL_END_DATA;
    r->vertexModeRegister = kVertexModeRegister;
    // The header stands for two data words: the expected writes between ranges show the value at
    // this register and a zero at the register four bytes on.
    r->vertexModeHeader = kVertexModeRegister | 0x10000000;
    r->vertexModeValue = kVertexModeValue;
    r->visualType = 1;
    // Follows the assignment of visualType; a test that later changes visualType or featureFlags
    // has to build the tables again.
    _qlTalvorDSM_buildArrayTables(r);
  }

  // One client array of the context, as the pointer call leaves it.
  void setArray(int array, GLint size, GLenum type, GLint stride, const void* pointer) {
    OglClientArray& a = context.ogl.vertexArrays.arrays[array];
    a.pointer = pointer;
    a.size = size;
    a.type = type;
    a.stride = stride;
  }
  // Replaces the whole enable mask rather than adding to it, then reports the change, which is
  // what brings the lazy stubs back. In the mask 0x1 is the vertex array, 0x2 the normals and 0x4
  // the colours.
  void enable(DWORD arrays) {
    context.ogl.enable.clientArrayEnables = arrays;
    _qlTalvorDSM_arrayStateChanged(0x10000);
  }

  IcdProc slot(int number) const { return glob.procTable.slots[number]; }
  // The order is arrayElement, drawElements, drawArrays, drawArraySet, not that of the slot
  // numbers. procs() and recordEntries() use the same order; the comparisons depend on all three
  // staying in step.
  std::vector<IcdProc> slots() const {
    return {slot(kSlotArrayElement), slot(kSlotDrawElements), slot(kSlotDrawArrays), slot(kSlotDrawArraySet)};
  }
  static std::vector<IcdProc> procs(const DsmArrayRoutines& r) {
    return {asProc(r.arrayElement), asProc(r.drawElements), asProc(r.drawArrays), asProc(r.drawArraySet)};
  }
  // The same four entries as the immediate record holds them. They differ from slots() while a
  // list is compiled, when the table keeps the recorder for glArrayElement.
  std::vector<IcdProc> recordEntries() const {
    return {asProc(immediate.glArrayElement), asProc(immediate.DrawElementsVertices),
            asProc(immediate.DrawArraysVertices), asProc(immediate.DrawArraySetVertices)};
  }
  // The live DrawArraysVertices entry, called as the client driver calls it.
  void drawArrays(GLint first, GLsizei count) {
    reinterpret_cast<DsmDrawArraysProc>(slot(kSlotDrawArrays))(first, count);
  }

  GlobContext glob{};
  OcmProcRecord immediate{};
  OcmProcRecord compile{};
};

// Vertex element k is (k, 10k, 100k).
std::vector<float> vertices(int n, int components = 3) {
  std::vector<float> v;
  for (int k = 0; k < n; ++k) {
    // The three coordinates of an element differ from each other for k above 0, so a wrong element
    // or a swapped component shows up. Element 2 is (2, 20, 200); a fourth component would be 1.
    const float c[4] = {static_cast<float>(k), 10.0f * k, 100.0f * k, 1.0f};
    v.insert(v.end(), c, c + components);
  }
  return v;
}
// The writes one vertex must produce, at three consecutive registers. vertexWrites(5) expects 5,
// 50 and 500.
std::vector<RegWrite> vertexWrites(int k) {
  return {{0xCA2200, bits(static_cast<float>(k)), 0},
          {0xCA2204, bits(10.0f * k), 0},
          {0xCA2208, bits(100.0f * k), 0}};
}
// Write lists are compared as formatted text, so a failed expectation prints both lists in
// readable form.
std::string text(const std::vector<RegWrite>& writes) { return qlp::board::formatWrites(writes); }
void append(std::vector<RegWrite>& to, const std::vector<RegWrite>& writes) {
  to.insert(to.end(), writes.begin(), writes.end());
}

// ---------------------------------------------------------------------------
// Selection.

struct ArraySetting {
  int array;
  GLint size;
  GLenum type;
  GLint stride;  // bytes
};

struct SelectionCase {
  const char* what;
  std::vector<ArraySetting> arrays;
  // Otherwise an index into arrayFastPathTable.
  int layout;           // -1: the generic routines
  // Expected even where a fast layout wins, since the list is filled in either way: T2F_N3F_V3F
  // takes layout 11 and still has a count of 3. It is also the index into arrayGenericPathTables.
  int genericCount;     // the generic list's length
  bool shadowing = false;
  bool colorIndex = false;
};

class Selection : public ArrayTest {};

// Each case sets the arrays, checks that the stubs are back, makes one empty draw through the stub
// and then compares table, record and second glArrayElement entry with the routines expected.
TEST_F(Selection, TheEnabledArraysChooseALayoutOrTheGenericRoutines) {
  const ArraySetting v3f{QL_ARRAY_VERTEX, 3, GL_FLOAT, 12};
  const ArraySetting n3f{QL_ARRAY_NORMAL, 3, GL_FLOAT, 12};
  // Float arrays with strides of 13 or 14, no multiples of four, go to the generic routines, while
  // a ubyte colour keeps its fast layout with a stride of 5. An index or edge-flag array, a byte
  // normal or a double vertex rules a fast layout out too. In a colour-index visual the colour
  // array does so, but N3F_V3F keeps layout 5.
  const SelectionCase cases[] = {
      {"V3F", {v3f}, 1, 1},
      {"V3F with a byte normal", {v3f, {QL_ARRAY_NORMAL, 3, GL_BYTE, 3}}, -1, 2},
      {"T1F_N3F_V3F", {v3f, n3f, {QL_ARRAY_TEX_COORD, 1, GL_FLOAT, 4}}, 17, 3},
      {"T2F_N3F_V3F", {v3f, n3f, {QL_ARRAY_TEX_COORD, 2, GL_FLOAT, 8}}, 11, 3},
      {"C3F_V3F", {v3f, {QL_ARRAY_COLOR, 3, GL_FLOAT, 12}}, 4, 2},
      {"C3UB_V3F", {v3f, {QL_ARRAY_COLOR, 3, GL_UNSIGNED_BYTE, 3}}, 15, 2},
      {"C4UB_V3F, the colour's stride 5", {{QL_ARRAY_VERTEX, 3, GL_FLOAT, 16}, {QL_ARRAY_COLOR, 4, GL_UNSIGNED_BYTE, 5}},
       3, 2},
      {"V3F, its stride 13", {{QL_ARRAY_VERTEX, 3, GL_FLOAT, 13}}, -1, 1},
      {"C3F_V3F, the colour's stride 14", {v3f, {QL_ARRAY_COLOR, 3, GL_FLOAT, 14}}, -1, 2},
      {"V3F with an index array", {v3f, {QL_ARRAY_INDEX, 1, GL_FLOAT, 4}}, -1, 2},
      {"V3F with an edge-flag array", {v3f, {QL_ARRAY_EDGE_FLAG, 1, 0, 1}}, -1, 2},
      {"V4F alone", {{QL_ARRAY_VERTEX, 4, GL_FLOAT, 16}}, -1, 1},
      {"V3D", {{QL_ARRAY_VERTEX, 3, GL_DOUBLE, 24}}, -1, 1},
      {"no array", {}, -1, 0},
      {"all six", {v3f, n3f, {QL_ARRAY_COLOR, 4, GL_FLOAT, 16}, {QL_ARRAY_INDEX, 1, GL_SHORT, 2},
                   {QL_ARRAY_TEX_COORD, 2, GL_FLOAT, 8}, {QL_ARRAY_EDGE_FLAG, 1, 0, 1}}, -1, 6},
      {"V3F, shadowing", {v3f}, 1, 1, true},
      {"T2F_C4UB_V3F, shadowing", {v3f, {QL_ARRAY_COLOR, 4, GL_UNSIGNED_BYTE, 4}, {QL_ARRAY_TEX_COORD, 2, GL_FLOAT, 8}},
       9, 3, true},
      {"C4UB_V3F in a colour-index visual", {v3f, {QL_ARRAY_COLOR, 4, GL_UNSIGNED_BYTE, 4}}, -1, 2, false, true},
      {"N3F_V3F in a colour-index visual", {v3f, n3f}, 5, 2, false, true},
  };
  // One block can serve as the data of all arrays because the draw in the loop has a count of
  // zero.
  static const char data[256] = {};
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    record()->featureFlags = c.shadowing ? 0x2000 : 0;
    record()->visualType = c.colorIndex ? 3 : 1;
    // The flags and the visual type have just changed, so the tables are rebuilt; the entries then
    // go back to the stubs, so that a case doesn't start from the routines of the one before.
    _qlTalvorDSM_buildArrayTables(record());
    installImmediateEntries(glob, immediate);
    DWORD enables = 0;
    for (const ArraySetting& a : c.arrays) {
      setArray(a.array, a.size, a.type, a.stride, data);
      enables |= qlArrayBit(a.array);
    }
    enable(enables);
    // The change of state must not select by itself. The choice waits for the first call.
    EXPECT_EQ(slots(), procs(arrayLazyStubs));
    mark();
    drawArrays(0, 0);
    // The selection itself puts nothing in the command buffer.
    EXPECT_EQ(words(), std::vector<DWORD>{});
    EXPECT_EQ(record()->genericArrayCount, static_cast<DWORD>(c.genericCount));
    DsmArrayRoutines expected = arrayGenericPathTables[c.genericCount];
    if (c.layout >= 0) {
      expected = arrayFastPathTable[c.layout];
      // With shadowing, glArrayElement alone comes from the generic table. T2F_C4UB_V3F therefore
      // expects three draws from layout 9 and arrayElement from the generic routines for three
      // arrays.
      if (c.shadowing) expected.arrayElement = arrayGenericPathTables[c.genericCount].arrayElement;
    }
    EXPECT_EQ(slots(), procs(expected));
    EXPECT_EQ(recordEntries(), procs(expected));
    EXPECT_EQ(asProc(immediate.ArrayElementSecond), asProc(expected.arrayElement));
    EXPECT_EQ(record()->arrayFlags & QL_ARRAY_FLAG_STUBS, 0u);
  }
}

// Shadowing: glArrayElement keeps the current values; a whole draw need not.
TEST_F(Selection, ShadowingKeepsTheCurrentValuesOfArrayElementOnly) {
  // Set before prepare(), which builds the array tables.
  record()->featureFlags = 0x2000;
  prepare(record(), _qlTalvorDSM_immediateProcsShadowing);
  const float normals[] = {0.5f, 0.25f, 0.125f, 2.0f, 3.0f, 4.0f};
  const std::vector<float> v = vertices(2);
  setArray(QL_ARRAY_VERTEX, 3, GL_FLOAT, 12, v.data());
  setArray(QL_ARRAY_NORMAL, 3, GL_FLOAT, 12, normals);
  enable(0x3);
  // Element 1 has the normal (2, 3, 4). Had the draw shadowed it, normal[0] would now be 2 instead
  // of 0.
  drawArrays(1, 1);
  EXPECT_EQ(record()->attributeShadow.normal[0], 0.0f);
  reinterpret_cast<DsmArrayElementProc>(slot(kSlotArrayElement))(0);
  EXPECT_EQ(vertextest::floatWords(record()->attributeShadow.normal, 3),
            vertextest::floatWords(normals, 3));
}

// No array: nothing at all, not even the words between ranges.
TEST_F(Selection, NoArrayWritesNothing) {
  enable(0);
  mark();
  const GLint starts[] = {0, 2, 3, 4};
  const GLubyte indices[] = {0, 1};
  // This call still runs the stub, which selects; the three calls after it reach the generic
  // routines for zero arrays directly. Three ranges are passed below because a set with several
  // ranges would otherwise write the words between them.
  reinterpret_cast<DsmArrayElementProc>(slot(kSlotArrayElement))(0);
  drawArrays(0, 4);
  reinterpret_cast<DsmDrawElementsProc>(slot(kSlotDrawElements))(2, GL_UNSIGNED_BYTE, indices);
  reinterpret_cast<DsmDrawArraySetProc>(slot(kSlotDrawArraySet))(GL_TRIANGLES, starts, 3);
  EXPECT_EQ(slots(), procs(arrayGenericPathTables[0]));
  EXPECT_EQ(words(), std::vector<DWORD>{});
}

// ---------------------------------------------------------------------------
// The lazy stubs.

class LazyStubs : public ArrayTest {
 protected:
  // Sets the vertex pointer but enables nothing, so a test chooses when the change is reported.
  // The vectors are members because the context keeps pointers into them.
  void SetUp() override {
    ArrayTest::SetUp();
    first = vertices(4);
    second = vertices(8);
    setArray(QL_ARRAY_VERTEX, 3, GL_FLOAT, 12, first.data());
  }
  std::vector<float> first, second;
};

TEST_F(LazyStubs, AnArrayChangeBringsThemBackAndTheFirstCallSelectsAndForwards) {
  enable(0x1);
  EXPECT_EQ(slots(), procs(arrayLazyStubs));
  EXPECT_EQ(recordEntries(), procs(arrayLazyStubs));
  EXPECT_NE(record()->arrayFlags & QL_ARRAY_FLAG_STUBS, 0u);

  mark();
  // Goes through the stub, which must pass its arguments on: first 1 and count 2 have to give
  // vertices 1 and 2, not merely install the routine.
  drawArrays(1, 2);
  std::vector<RegWrite> expected = vertexWrites(1);
  append(expected, vertexWrites(2));
  EXPECT_EQ(text(writes()), text(expected));
  EXPECT_EQ(slots(), procs(arrayFastPathTable[1]));
  EXPECT_EQ(record()->arrayFlags & QL_ARRAY_FLAG_STUBS, 0u);

  // A second array state: the stubs again, then that state's routines.
  setArray(QL_ARRAY_NORMAL, 3, GL_FLOAT, 12, second.data());
  enable(0x3);
  EXPECT_EQ(slots(), procs(arrayLazyStubs));
  // Any of the four stubs can trigger the selection and installs the whole set, so calling
  // glArrayElement must also change the three draw slots.
  reinterpret_cast<DsmArrayElementProc>(slot(kSlotArrayElement))(0);
  EXPECT_EQ(slots(), procs(arrayFastPathTable[5]));
}

TEST_F(LazyStubs, TheSystemLibraryHearsOfEveryChangeOfGlArrayElement) {
  // The stubs of the first make-current are in place already.
  enable(0x1);
  EXPECT_EQ(notices(), 0);
  // The stub replaces itself in the glArrayElement slot, which counts as one change.
  drawArrays(0, 1);
  EXPECT_EQ(notices(), 1);
  // Installed routines are called straight: no selection, no notice.
  drawArrays(0, 1);
  reinterpret_cast<DsmArrayElementProc>(slot(kSlotArrayElement))(0);
  EXPECT_EQ(notices(), 1);
  // A change puts the stubs back once.
  enable(0x1);
  EXPECT_EQ(notices(), 2);
  // The stubs are already in place, so a second report changes no entry and gives no notice.
  enable(0x1);
  EXPECT_EQ(notices(), 2);
}

TEST_F(LazyStubs, APointerChangeKeepsTheRoutinesAndMovesTheBase) {
  enable(0x1);
  drawArrays(0, 1);
  const std::vector<IcdProc> installed = slots();
  // Fifteen floats are five vertices of three, so element 0 of the moved array is vertex 5 of the
  // data, and the draw below must write 5, 50 and 500.
  setArray(QL_ARRAY_VERTEX, 3, GL_FLOAT, 12, second.data() + 15);
  _qlTalvorDSM_arrayPointerChanged(0x100);
  EXPECT_EQ(slots(), installed);
  mark();
  drawArrays(0, 1);
  EXPECT_EQ(text(writes()), text(vertexWrites(5)));
}

TEST_F(LazyStubs, OnTheSoftwarePathTheTableIsLeftAlone) {
  context.ogl.derivedFlags &= ~OGL_DERIVED_DEVICE_PATH;
  // The null entry is a marker: a write to this slot would replace it. Clearing the stubs flag
  // next makes the record look as if the stubs still had to be put back.
  glob.procTable.slots[kSlotDrawArrays] = nullptr;
  record()->arrayFlags = 0;
  enable(0x1);
  EXPECT_EQ(slot(kSlotDrawArrays), nullptr);
  // The enables are still taken over into the record, although nothing is installed.
  EXPECT_EQ(record()->arrayEnables, 0x1u);
}

// While a list is compiled, the compile record stays over the table: the
// immediate record changes, glArrayElement's slot keeps recording, and the
// slots the compile record leaves open follow the arrays.
TEST_F(LazyStubs, ACompilingListKeepsItsRecordOverTheTable) {
  enable(0x1);
  drawArrays(0, 1);
  // The unary plus turns the captureless lambda into a plain function pointer, which the record
  // entry and asProc() need.
  auto recorder = +[](GLint) {};
  compile.glArrayElement = recorder;
  glob.compiling = 1;
  // Puts the table in the state it has during compilation, with the recorder over the immediate
  // entry. The other entries of the compile record stay null, which leaves their slots open.
  glob.procTable.slots[kSlotArrayElement] = asProc(recorder);
  const int before = notices();
  setArray(QL_ARRAY_NORMAL, 3, GL_FLOAT, 12, second.data());
  enable(0x3);
  EXPECT_EQ(recordEntries(), procs(arrayLazyStubs));
  EXPECT_EQ(slot(kSlotArrayElement), asProc(recorder));
  EXPECT_EQ(slot(kSlotDrawArrays), asProc(arrayLazyStubs.drawArrays));
  // A notice goes with a change of the glArrayElement slot, and that slot hasn't moved.
  EXPECT_EQ(notices(), before);
  // The executed half of a recorded glArrayElement reaches the stub through
  // the immediate record, which selects without touching the slot.
  immediate.glArrayElement(0);
  EXPECT_EQ(slot(kSlotArrayElement), asProc(recorder));
  EXPECT_EQ(asProc(immediate.glArrayElement), asProc(arrayFastPathTable[5].arrayElement));
}

// Each context's generic routines call its own entries.
TEST_F(LazyStubs, EachContextUsesItsOwnEntries) {
  dsmtest::TestContext other;
  GlobContext otherGlob{};
  OcmProcRecord otherImmediate{};
  attach(other, otherGlob, otherImmediate);
  prepare(other.record, _qlTalvorDSM_immediateProcsShadowing);
  // Gives the second context different colour entries from the first, so that its glColor4dv can
  // be told apart in the emitter lists.
  dsmCopyImmediateRange(other.record, _qlTalvorDSM_indexVisualProcs, QL_IMMEDIATE_COLOR_ENTRIES);
  buffers.attach(other.record);

  const double colors[8] = {};
  const int color4dv = dsmEntryNamed("glColor4dv");
  const int vertex3fv = dsmEntryNamed("glVertex3fv");
  // The fixture's context runs last, so the checks that follow also show that its selection left
  // the other context's emitters alone.
  for (dsmtest::TestContext* c : {&other, &context}) {
    makeCurrent(c);
    c->ogl.vertexArrays.arrays[QL_ARRAY_VERTEX] = {first.data(), 3, GL_FLOAT, 12, 0, 0};
    // Double colours make the selection use the generic list, whose emitters are under test here.
    c->ogl.vertexArrays.arrays[QL_ARRAY_COLOR] = {colors, 4, GL_DOUBLE, 32, 0, 0};
    c->ogl.enable.clientArrayEnables = 0x5;
    _qlTalvorDSM_arrayStateChanged(0x10000);
    reinterpret_cast<DsmDrawArraysProc>(c->icd.glob->procTable.slots[kSlotDrawArrays])(0, 0);
  }
  // The colour emitter comes first and the vertex emitter last, as the position's words close a
  // vertex in the fast routines too.
  EXPECT_EQ(record()->genericEmitters[0], record()->immediateTable[color4dv]);
  EXPECT_EQ(other.record->genericEmitters[0], other.record->immediateTable[color4dv]);
  // Without this the two checks above could pass with one table shared by both contexts.
  EXPECT_NE(record()->genericEmitters[0], other.record->genericEmitters[0]);
  EXPECT_EQ(record()->genericEmitters[1], record()->immediateTable[vertex3fv]);
  makeCurrent(&context);
}

// ---------------------------------------------------------------------------
// The fast routines' words.

class FastWords : public ArrayTest {};

TEST_F(FastWords, MissingComponentsAndPackedColours) {
  const float xy[] = {1.0f, 2.0f};
  const float s[] = {0.75f};
  const float n[] = {0.0f, 0.0f, 1.0f};
  const float xyz[] = {3.0f, 4.0f, 5.0f};
  const GLubyte rgba[] = {0x12, 0x22, 0x32, 0x42};
  // arrays and pointers run in parallel: pointers[i] is the data of arrays[i].
  struct Case {
    const char* what;
    int layout;
    std::vector<ArraySetting> arrays;
    std::vector<const void*> pointers;
    std::vector<DWORD> words;
  };
  // A packed colour has its first component in the top byte: 0x12, 0x22, 0x32, 0x42 become
  // 0x12223242. With three components the low byte is zero, giving 0x12223200 behind a different
  // header.
  const Case cases[] = {
      {"V2F: z is 0", 0, {{QL_ARRAY_VERTEX, 2, GL_FLOAT, 8}}, {xy}, {0x18CA2200, bits(1), bits(2), 0}},
      {"T1F_N3F_V3F: t is 0", 17,
       {{QL_ARRAY_VERTEX, 3, GL_FLOAT, 12}, {QL_ARRAY_NORMAL, 3, GL_FLOAT, 12}, {QL_ARRAY_TEX_COORD, 1, GL_FLOAT, 4}},
       {xyz, n, s},
       {0x10DC21C0, bits(0.75f), 0, 0x18CA2080, 0, 0, bits(1), 0x18CA2200, bits(3), bits(4), bits(5)}},
      {"C3UB_V3F", 15, {{QL_ARRAY_VERTEX, 3, GL_FLOAT, 12}, {QL_ARRAY_COLOR, 3, GL_UNSIGNED_BYTE, 3}}, {xyz, rgba},
       {0x08EE235C, 0x12223200, 0x18CA2200, bits(3), bits(4), bits(5)}},
      {"C4UB_V3F", 3, {{QL_ARRAY_VERTEX, 3, GL_FLOAT, 12}, {QL_ARRAY_COLOR, 4, GL_UNSIGNED_BYTE, 4}}, {xyz, rgba},
       {0x08EE2360, 0x12223242, 0x18CA2200, bits(3), bits(4), bits(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD enables = 0;
    for (std::size_t i = 0; i < c.arrays.size(); ++i) {
      setArray(c.arrays[i].array, c.arrays[i].size, c.arrays[i].type, c.arrays[i].stride, c.pointers[i]);
      enables |= qlArrayBit(c.arrays[i].array);
    }
    enable(enables);
    // The first pass goes through the stub into drawArrays, the second calls the installed
    // glArrayElement; both must give the same words for one vertex.
    for (int op = 0; op < 2; ++op) {
      mark();
      if (op == 0) {
        drawArrays(0, 1);
      } else {
        reinterpret_cast<DsmArrayElementProc>(slot(kSlotArrayElement))(0);
      }
      EXPECT_EQ(words(), c.words);
    }
    EXPECT_EQ(slots(), procs(arrayFastPathTable[c.layout]));
  }
}

TEST_F(FastWords, DrawElementsReadsEachIndexTypeWithItsWidth) {
  const std::vector<float> v = vertices(4);
  setArray(QL_ARRAY_VERTEX, 3, GL_FLOAT, 12, v.data());
  enable(0x1);
  std::vector<RegWrite> expected = vertexWrites(3);
  append(expected, vertexWrites(1));
  // The same two indices in three widths. Reading a list with the wrong width would give other
  // elements than 3 and 1.
  const GLubyte ub[] = {3, 1};
  const GLushort us[] = {3, 1};
  const GLuint ui[] = {3, 1};
  const std::pair<GLenum, const void*> lists[] = {{GL_UNSIGNED_BYTE, ub}, {GL_UNSIGNED_SHORT, us}, {GL_UNSIGNED_INT, ui}};
  for (int routine = 0; routine < 2; ++routine) {
    // The fast routine, then the generic one for the same array.
    auto draw = routine == 0 ? arrayFastPathTable[1].drawElements : arrayGenericPathTables[1].drawElements;
    // The generic routine walks the list that the selection fills, so a call through the stub has
    // to come first. The fast routine has just run without one.
    if (routine == 1) drawArrays(0, 0);
    for (const auto& [type, list] : lists) {
      SCOPED_TRACE(type);
      mark();
      draw(2, type, list);
      EXPECT_EQ(text(writes()), text(expected));
    }
    mark();
    // GL_BYTE is no index type of glDrawElements and must write nothing, just as a count of zero
    // does.
    draw(2, GL_BYTE, ub);
    draw(0, GL_UNSIGNED_INT, ui);
    EXPECT_EQ(words(), std::vector<DWORD>{});
  }
}

struct RangeCase {
  const char* what;
  // Has one entry more than there are ranges: range k runs from starts[k] up to, but not
  // including, starts[k + 1]. With (0, 2, 3) these are elements 0 and 1, then element 2.
  std::vector<GLint> starts;
  std::vector<std::vector<int>> ranges;  // the elements of each range
};

TEST_F(FastWords, DrawArraySetEndsAndBeginsBetweenRanges) {
  const std::vector<float> v = vertices(6);
  setArray(QL_ARRAY_VERTEX, 3, GL_FLOAT, 12, v.data());
  enable(0x1);
  // Makes the selection now, so the sets below run the installed routine.
  drawArrays(0, 0);
  // In (3, 1, 5) the first range ends before it starts and so is empty. It writes no vertex, but
  // the words between the ranges still follow it.
  const RangeCase cases[] = {
      {"(0, 2, 3)", {0, 2, 3}, {{0, 1}, {2}}},
      {"(0, 2) alone", {0, 2}, {{0, 1}}},
      {"(3, 1, 5)", {3, 1, 5}, {{}, {1, 2, 3, 4}}},
  };
  // What closes one range and opens the next: the end, the mode register's value with a zero
  // behind it, and the begin with the caller's primitive mode.
  const std::vector<RegWrite> between = {{0xCA0800, 0, 0},
                                         {kVertexModeRegister, kVertexModeValue, 0},
                                         {kVertexModeRegister + 4, 0, 0},
                                         {0xCB0020, GL_TRIANGLE_STRIP, 0}};
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RegWrite> expected;
    for (std::size_t k = 0; k < c.ranges.size(); ++k) {
      // Nothing precedes the first range or follows the last, so a set with a single range has
      // none of these words.
      if (k > 0) append(expected, between);
      for (int element : c.ranges[k]) append(expected, vertexWrites(element));
    }
    mark();
    reinterpret_cast<DsmDrawArraySetProc>(slot(kSlotDrawArraySet))(GL_TRIANGLE_STRIP, c.starts.data(),
                                                                    static_cast<GLsizei>(c.ranges.size()));
    EXPECT_EQ(text(writes()), text(expected));
  }
  mark();
  reinterpret_cast<DsmDrawArraySetProc>(slot(kSlotDrawArraySet))(GL_TRIANGLE_STRIP, cases[0].starts.data(), 0);
  EXPECT_EQ(words(), std::vector<DWORD>{});
}

// ---------------------------------------------------------------------------
// Runs at the buffer's edges.

class Runs : public ArrayTest {
 protected:
  void SetUp() override {
    ArrayTest::SetUp();
    // The longest run takes bytes() / 16 + 8 vertices, so 5000 covers buffers of up to 79872
    // bytes. A larger buffer needs more vertices here, or the draw reads past the vector.
    v = vertices(5000);
    setArray(QL_ARRAY_VERTEX, 3, GL_FLOAT, 12, v.data());
    enable(0x1);
    // Gets the selection out of the way, so that the tests can set the buffer position and measure
    // the fast routine alone.
    drawArrays(0, 0);
  }
  // The offset is in bytes and must be a multiple of four, since the buffer is addressed in words.
  DWORD* at(int buffer, std::size_t byte) const { return buffers.buffer(buffer) + byte / 4; }
  // Moves the start as well as the position, which makes buffer 0 current again after a test has
  // gone on to buffer 1. The contents stay as they are.
  void placeAt(std::size_t byte) {
    record()->cmdStart = buffers.buffer(0);
    record()->cmdPtr = at(0, byte);
  }
  std::vector<float> v;
};

TEST_F(Runs, ARunLongerThanTheBufferGoesVertexByVertexWithPageTests) {
  // Vertex 0 takes 16 bytes from 0xF7C to 0xF8C. That is inside the last 128 bytes of the
  // 4096-byte page, so the next vertex has to move to 0x1000.
  placeAt(0xF7C);
  // Eight vertices more than fit, so the run can't be placed whole even in an empty buffer.
  const int n = static_cast<int>(buffers.bytes() / 16) + 8;
  drawArrays(0, n);
  EXPECT_EQ(*at(0, 0xF7C), 0x18CA2200u);
  EXPECT_EQ(*at(0, 0xF80), bits(0.0f));
  // The rest of the page is filler; vertex 1 opens the next page.
  for (std::size_t byte = 0xF8C; byte < 0x1000; byte += 4) EXPECT_EQ(*at(0, byte), 0u) << byte;
  EXPECT_EQ(*at(0, 0x1000), 0x18CA2200u);
  EXPECT_EQ(*at(0, 0x1004), bits(1.0f));
  EXPECT_TRUE(buffers.guardsIntact());
  EXPECT_TRUE(endpoint->batches().size() >= 1u);
}

TEST_F(Runs, ARunReachingTheLast128BytesSubmitsFirst) {
  const std::size_t size = buffers.bytes();
  constexpr int kVertices = 10;
  // A vertex is a header and three coordinates, 16 bytes, so ten take 160.
  constexpr std::size_t kRun = kVertices * 16;
  // Position + run - start = size - 128: the run starts the other buffer.
  placeAt(size - 128 - kRun);
  // Clears the spot where the run should land, so the header found there below must come from this
  // draw.
  std::fill(buffers.buffer(1), buffers.buffer(1) + 16, 0u);
  drawArrays(0, kVertices);
  EXPECT_EQ(record()->cmdStart, buffers.buffer(1));
  // The position is 40 words into the new buffer: the ten vertices and nothing else.
  EXPECT_EQ(record()->cmdPtr, buffers.buffer(1) + kRun / 4);
  EXPECT_EQ(buffers.buffer(1)[0], 0x18CA2200u);
  EXPECT_EQ(endpoint->batches().size(), 1u);
  // Four bytes less: written in place.
  endpoint->clearRecords();
  // The run now ends at size - 132, four bytes short of the limit, and so needs no submission.
  placeAt(size - 128 - kRun - 4);
  drawArrays(0, kVertices);
  EXPECT_EQ(record()->cmdStart, buffers.buffer(0));
  EXPECT_EQ(record()->cmdPtr, at(0, size - 128 - 4));
  EXPECT_EQ(endpoint->batches().size(), 0u);
}

// The words between two ranges of a set are a call of their own: where
// the first range ends in a page's tail, they open the next page, the rest
// of the page filler; just before the tail they follow it.
TEST_F(Runs, TheWordsBetweenRangesStartWithThePageTest) {
  struct Case {
    std::size_t start;     // of the first range's one vertex (16 bytes)
    std::size_t between;   // where the words between the ranges start
  };
  // The vertex ends 16 bytes after its start. From 0xF70 that is 0xF80, the first byte of the
  // page's tail, and from 0xF74 it is 0xF84, so both move on to 0x1000. From 0xF6C it is 0xF7C,
  // still before the tail.
  for (const Case& c : {Case{0xF70, 0x1000}, Case{0xF74, 0x1000}, Case{0xF6C, 0xF7C}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.start);
    // A pattern other than zero, so that the zeros found in the tail must have been written as
    // filler.
    std::fill(buffers.buffer(0), buffers.buffer(0) + 0x3000 / 4, 0xDEADBEEFu);
    placeAt(c.start);
    // Two ranges: element 0 alone, then elements 1 and 2.
    const GLint starts[] = {0, 1, 3};
    reinterpret_cast<DsmDrawArraySetProc>(slot(kSlotDrawArraySet))(GL_TRIANGLE_STRIP, starts, 2);
    EXPECT_EQ(*at(0, c.start), 0x18CA2200u);
    for (std::size_t byte = c.start + 16; byte < c.between; byte += 4) EXPECT_EQ(*at(0, byte), 0u) << std::hex << byte;
    EXPECT_EQ(*at(0, c.between), QL_END_HEADER);
    EXPECT_TRUE(buffers.guardsIntact());
  }
}

// A run exactly as long as the buffer ends nowhere near past it.
TEST_F(Runs, ARunOfTheBuffersSizeStaysInsideTheBuffer) {
  for (std::size_t extra : {0, 16, 128}) {
    SCOPED_TRACE(extra);
    placeAt(0);
    // An extra of 0 fills the buffer to the last byte, 16 leaves out one vertex, and 128 makes the
    // run end exactly at the 128-byte limit.
    const auto n = static_cast<GLsizei>((buffers.bytes() - extra) / 16);
    drawArrays(0, n);
    EXPECT_TRUE(buffers.guardsIntact());
    // The next writer's page test still fires: the position is not the
    // buffer's end.
    const DWORD* end = record()->cmdStart + buffers.bytes() / 4;
    EXPECT_LT(record()->cmdPtr, end);
    // 32 words are 128 bytes. Either that much room is left, or the position lies in a page's
    // tail, where the next writer's test takes effect.
    EXPECT_TRUE(record()->cmdPtr + 32 <= end || dsmInPageTail(record()->cmdPtr));
  }
}

// ---------------------------------------------------------------------------
// glQLKTXVertexArray.

class KtxVertexArray : public ArrayTest {
 protected:
  struct Call {
    const GLfloat* vertices;
    const GLfloat* normals;
    const GLfloat* texCoords;
    const GLuint* vertexIndices;
    const GLuint* normalIndices;
    const GLuint* texCoordIndices;
    GLint count;
    GLint withTexCoords;
  };
  // Static because the software form is installed as a plain function pointer. SetUp() empties the
  // list, which would otherwise carry calls over from an earlier test.
  static std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
  }
  static void software(const GLfloat* a, const GLfloat* b, const GLfloat* c, const GLuint* d, const GLuint* e,
                       const GLuint* f, GLint g, GLint h) {
    calls().push_back({a, b, c, d, e, f, g, h});
  }
  void SetUp() override {
    ArrayTest::SetUp();
    calls().clear();
    context.di.ktxVertexArraySoftware = &KtxVertexArray::software;
    for (int k = 0; k < 64; ++k) {
      for (int c = 0; c < 3; ++c) {
        // The value names its source: the thousands give the array, the rest the element and
        // component. Component 2 of position 5 is 1052. Element 63 reaches 1632, so the three
        // arrays' values never overlap.
        positions[3 * k + c] = 1000.0f + 10.0f * k + c;
        normals[3 * k + c] = 2000.0f + 10.0f * k + c;
        texCoords[3 * k + c] = 3000.0f + 10.0f * k + c;
      }
    }
  }
  float positions[192];
  float normals[192];
  float texCoords[192];
  // The three index lists differ, so using one in place of another shows in the words. They
  // include the first and the last position, and a texture coordinate used twice.
  const GLuint vi[3] = {5, 0, 63};
  const GLuint ni[3] = {1, 2, 3};
  const GLuint ti[3] = {7, 7, 9};
};

TEST_F(KtxVertexArray, ElevenOrEightUnconvertedWordsPerVertex) {
  for (GLint withTex : {1, 0}) {
    SCOPED_TRACE(withTex);
    mark();
    _qlTalvorDSM_ktxVertexArray(positions, normals, texCoords, vi, ni, ti, 3, withTex);
    std::vector<DWORD> expected;
    for (int i = 0; i < 3; ++i) {
      // The order in a vertex is normal, texture coordinate, position, each looked up through its
      // own index list.
      expected.push_back(0x18CA2080);
      for (int c = 0; c < 3; ++c) expected.push_back(bits(normals[3 * ni[i] + c]));
      if (withTex != 0) {
        expected.push_back(0x10DC21C0);
        // Texture coordinates are stored three floats apart, but two of them are sent. That gives
        // 4 + 3 + 4 = 11 words, or 8 without them.
        for (int c = 0; c < 2; ++c) expected.push_back(bits(texCoords[3 * ti[i] + c]));
      }
      expected.push_back(0x18CA2200);
      for (int c = 0; c < 3; ++c) expected.push_back(bits(positions[3 * vi[i] + c]));
    }
    EXPECT_EQ(words(), expected);
  }
  mark();
  _qlTalvorDSM_ktxVertexArray(positions, normals, texCoords, vi, ni, ti, 0, 1);
  // A negative count is treated like zero: it writes nothing and isn't handed to the software form
  // either.
  _qlTalvorDSM_ktxVertexArray(positions, normals, texCoords, vi, ni, ti, -3, 1);
  EXPECT_EQ(words(), std::vector<DWORD>{});
  EXPECT_TRUE(calls().empty());
}

TEST_F(KtxVertexArray, TheRunTestBudgetsItsBytesPerVertex) {
  const std::size_t size = buffers.bytes();
  struct Case {
    GLint withTex;
    std::size_t budget;
  };
  // The room test counts 52 bytes a vertex with texture coordinates, more than the 44 its eleven
  // words take; without them it counts 32, exactly eight words.
  for (Case c : {Case{1, 52}, Case{0, 32}}) {
    SCOPED_TRACE(c.withTex);
    for (std::size_t less : {0, 4}) {
      endpoint->clearRecords();
      record()->cmdStart = buffers.buffer(0);
      // Three vertices counted at 52 bytes are 156, so with less at 0 the run reaches size - 128
      // and goes to the other buffer. Four bytes earlier it stays.
      record()->cmdPtr = buffers.buffer(0) + (size - 128 - 3 * c.budget - less) / 4;
      _qlTalvorDSM_ktxVertexArray(positions, normals, texCoords, vi, ni, ti, 3, c.withTex);
      EXPECT_EQ(record()->cmdStart, less == 0 ? buffers.buffer(1) : buffers.buffer(0));
      EXPECT_EQ(endpoint->batches().size(), less == 0 ? 1u : 0u);
    }
  }
}

TEST_F(KtxVertexArray, WithoutTheHardwarePathTheSoftwareFormTakesTheArguments) {
  // Clears the device path flag that SetUp() raised.
  context.di.stateFlags = 0;
  mark();
  _qlTalvorDSM_ktxVertexArray(positions, normals, texCoords, vi, ni, ti, 3, 1);
  EXPECT_EQ(words(), std::vector<DWORD>{});
  // An assertion rather than an expectation, because the next line takes the first element and
  // needs one to exist.
  ASSERT_EQ(calls().size(), 1u);
  const Call& c = calls()[0];
  EXPECT_EQ(c.vertices, positions);
  EXPECT_EQ(c.normals, normals);
  EXPECT_EQ(c.texCoords, texCoords);
  EXPECT_EQ(c.vertexIndices, vi);
  EXPECT_EQ(c.normalIndices, ni);
  EXPECT_EQ(c.texCoordIndices, ti);
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.withTexCoords, 1);
}

}  // namespace
