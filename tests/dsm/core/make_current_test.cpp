// Make-current, the immediate entries' hand-over and the state reload: the
// attach escapes and the window rectangle the kernel writes, the operation
// mode given up, the table the client driver receives, and the entries,
// arguments and order of the reload against a spy table.
#include "core/make_current.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/operation_modes.h"
#include "dsm_harness.h"
#include "escape/ogl_cmd.h"
#include "vertex/immediate_tables.h"

namespace {

// Flags present before the make-current, used to show that the reload flag is added without
// dropping the others.
constexpr DWORD kOtherFlags = 0x200001;

// Uses no fixture, so no context is set up; the test passes if all three entries simply return.
TEST(MakeCurrentAlone, NothingCurrentDoesNothing) {
  _qlTalvorDSM_makeCurrent();
  _qlTalvorDSM_installImmediateTable();
  _qlTalvorDSM_reloadCurrentState(DSM_RELOAD_ATTRIBUTES | DSM_RELOAD_MATERIALS);
}

class MakeCurrentTest : public dsmtest::DsmTest {};

// Every make-current attaches the window again on the make-current's device
// context; the kernel writes the window's rectangle into the record.
TEST_F(MakeCurrentTest, EveryMakeCurrentAttachesTheWindow) {
  // A device context obtained by the test itself, so that finding it in the escape and in the
  // record shows it came from context.di. It is released at the end.
  HDC other = GetDC(window);
  context.di.hdc = other;
  // Set once, before the loop: the second round starts with the mode already given up and the
  // reload flag already set, and must still attach.
  record()->operationMode = QL_OPMODE_PRIMITIVES;
  context.di.stateFlags = kOtherFlags;
  for (int i = 0; i < 2; ++i) {
    _qlTalvorDSM_makeCurrent();
    EXPECT_EQ(record()->operationMode, QL_OPMODE_NONE);
    EXPECT_EQ(context.di.stateFlags, kOtherFlags | QL_STATE_RELOAD_MODES);
    EXPECT_EQ(record()->hdc, other);
  }
  std::vector<qltest::EscapeRecord> attaches = endpoint->records(QLCMD_ATTACH_WINDOW);
  ASSERT_EQ(attaches.size(), 2u);
  for (const auto& attach : attaches) {
    EXPECT_EQ(attach.dc, other);
    auto packet = attach.packet<QlHeaderOnlyPacket>();
    EXPECT_EQ(packet.header.kernelContext, kKernelContext);
    EXPECT_EQ(packet.header.flags & 1, 1u);
  }
  // Comparing the whole list also shows that the two make-currents sent nothing besides the
  // attaches.
  EXPECT_EQ(subCommands(), (std::vector<DWORD>{QLCMD_ATTACH_WINDOW, QLCMD_ATTACH_WINDOW}));
  EXPECT_EQ(record()->windowX, 10);
  EXPECT_EQ(record()->windowY, 20);
  EXPECT_EQ(record()->windowWidth, 320);
  EXPECT_EQ(record()->windowHeight, 240);
  EXPECT_EQ(record()->windowWidthCopy, 320);
  EXPECT_EQ(record()->windowHeightCopy, 240);
  ReleaseDC(window, other);
}

// The spy table: every entry records its number; the reloaded entries also
// their arguments.
struct Call {
  // The entry's index in QL_OCM_VERTEX_RECORD; the hand-written spies below repeat these numbers
  // and must stay in step with that list.
  int entry;
  std::vector<float> values;  // enumerants as their values
  // Floats are compared exactly, which works because the reload is expected to hand the stored
  // values on unchanged.
  bool operator==(const Call&) const = default;
};
// Table entries are plain function pointers and carry no state, so the list they append to has to
// be global.
std::vector<Call>* g_calls = nullptr;

template <int Index, typename Proc>
struct Spy;
template <int Index, typename... A>
struct Spy<Index, void (*)(A...)> {
  // Takes any argument list and records only the index, so an entry that should not be called
  // still shows up by number.
  static void call(A...) { g_calls->push_back({Index, {}}); }
};
void spyColor4fv(const GLfloat* v) { g_calls->push_back({23, {v[0], v[1], v[2], v[3]}}); }
void spyEdgeFlag(GLboolean flag) { g_calls->push_back({34, {static_cast<float>(flag)}}); }
void spyIndexf(GLfloat c) { g_calls->push_back({38, {c}}); }
void spyMaterialfv(GLenum face, GLenum pname, const GLfloat* v) {
  std::vector<float> values = {static_cast<float>(face), static_cast<float>(pname)};
  // GL_SHININESS points at a single float, so copying four would read past it.
  int count = pname == GL_SHININESS ? 1 : 4;
  values.insert(values.end(), v, v + count);
  g_calls->push_back({47, values});
}
void spyNormal3fv(const GLfloat* v) { g_calls->push_back({55, {v[0], v[1], v[2]}}); }
void spyTexCoord4fv(const GLfloat* v) { g_calls->push_back({87, {v[0], v[1], v[2], v[3]}}); }

DsmImmediateTable spyTable() {
// Only the index and the name are used. The initialisers fill the table by position, so the list's
// order has to match the order of the struct's members.
#define QL_SPY_ENTRY(index, slot, kind, returnType, name, params, args) \
  &Spy<index, decltype(DsmImmediateTable::name)>::call,
  DsmImmediateTable table{QL_OCM_VERTEX_RECORD(QL_SPY_ENTRY)};
#undef QL_SPY_ENTRY
  // The six entries used by the reload are replaced by spies that also keep their arguments.
  table.glColor4fv = spyColor4fv;
  table.glEdgeFlag = spyEdgeFlag;
  table.glIndexf = spyIndexf;
  table.glMaterialfv = spyMaterialfv;
  table.glNormal3fv = spyNormal3fv;
  table.glTexCoord4fv = spyTexCoord4fv;
  return table;
}

// The install callback receives nothing but the table, so its destination is passed through this
// global.
DsmImmediateTable* g_installed = nullptr;
void installSpy(const DsmImmediateTable* table) { *g_installed = *table; }

class ReloadTest : public dsmtest::DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    g_calls = &calls;
    // The reload calls through the record's table, so the spies have to be in place there first.
    dsmCopyImmediateTable(record(), spyTable());

    OglCurrentState& current = context.ogl.current;
    std::copy_n(std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f}.begin(), 4, current.currentColor);
    std::copy_n(std::vector<float>{0.0f, 0.6f, 0.8f}.begin(), 3, current.currentNormal);
    std::copy_n(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}.begin(), 4, current.currentTexCoord);
    // Neither 0 nor 1, so the test shows that the flag is passed on as stored rather than reduced
    // to a boolean.
    current.currentEdgeFlag = 2;
    current.currentIndex = 300;
    PcmMaterial& front = context.ogl.lighting.base.frontMaterial;
    PcmMaterial& back = context.ogl.lighting.base.backMaterial;
    // Every component differs and the back material is the front plus 100, so a swapped face,
    // property or element changes the expected call.
    for (int i = 0; i < 4; ++i) {
      front.ambient[i] = 1 + i;
      front.diffuse[i] = 11 + i;
      front.specular[i] = 21 + i;
      front.emission[i] = 31 + i;
      back.ambient[i] = 101 + i;
      back.diffuse[i] = 111 + i;
      back.specular[i] = 121 + i;
      back.emission[i] = 131 + i;
    }
    front.shininess = 40;
    back.shininess = 140;
    std::copy_n(std::vector<float>{5, 6, 7}.begin(), 3, front.colorIndexes);
    std::copy_n(std::vector<float>{105, 106, 107}.begin(), 3, back.colorIndexes);
  }
  void TearDown() override {
    // The list belongs to the fixture, so the global pointer must not outlive it.
    g_calls = nullptr;
    DsmTest::TearDown();
  }

  std::vector<Call> calls;
};

// The order is part of the expectation: colour, normal, texture coordinate, edge flag, index.
std::vector<Call> attributeCalls() {
  return {{23, {0.5f, 0.25f, 1.0f, 1.0f}}, {55, {0.0f, 0.6f, 0.8f}}, {87, {0.1f, 0.2f, 0.3f, 0.4f}},
          {34, {2.0f}},                   {38, {300.0f}}};
}

std::vector<Call> materialCalls() {
  std::vector<Call> result;
  for (auto [face, base] : {std::pair{GL_FRONT, 0.0f}, std::pair{GL_BACK, 100.0f}}) {
    const GLenum colours[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
    for (int k = 0; k < 4; ++k) {
      // Rebuilds the pattern from SetUp: back specular has base 100 and k 2, so it starts at 100 +
      // 1 + 20 = 121.
      float first = base + 1 + 10 * k;
      result.push_back({47, {static_cast<float>(face), static_cast<float>(colours[k]), first, first + 1, first + 2,
                             first + 3}});
    }
    result.push_back({47, {static_cast<float>(face), static_cast<float>(GL_SHININESS), base + 40}});
  }
  return result;
}

TEST_F(ReloadTest, EntriesArgumentsAndOrder) {
  struct Row {
    const char* name;
    DWORD mask;
    bool attributes;
    bool materials;
  };
  for (const Row& row : std::vector<Row>{{"attributes", 1, true, false},
                                         {"materials", 2, false, true},
                                         {"both", 3, true, true},
                                         {"nothing", 0, false, false}}) {
    SCOPED_TRACE(row.name);
    calls.clear();
    // A value that no material holds, so indexes left alone can be told from indexes copied.
    std::fill(std::begin(record()->materialColorIndexes), std::end(record()->materialColorIndexes), -1.0f);
    _qlTalvorDSM_reloadCurrentState(row.mask);
    std::vector<Call> expected;
    if (row.attributes) expected = attributeCalls();
    if (row.materials) {
      std::vector<Call> m = materialCalls();
      // With both bits set the attributes come before the materials.
      expected.insert(expected.end(), m.begin(), m.end());
    }
    EXPECT_EQ(calls, expected);
    const std::vector<float> indexes(std::begin(record()->materialColorIndexes),
                                     std::end(record()->materialColorIndexes));
    // The colour indexes, front then back, are copied straight into the record; materialCalls()
    // expects no table call for them.
    const std::vector<float> copied = {5, 6, 7, 105, 106, 107};
    EXPECT_EQ(indexes, row.materials ? copied : std::vector<float>(6, -1.0f));
  }
}

TEST_F(ReloadTest, TheClientDriverReceivesTheContextsEntries) {
  DsmImmediateTable installed{};
  g_installed = &installed;
  context.di.installImmediateProcs = installSpy;
  _qlTalvorDSM_installImmediateTable();
  // The destination is a local variable, so the global is cleared once the table has been copied.
  g_installed = nullptr;
  EXPECT_EQ(std::memcmp(&installed, record()->immediateTable, sizeof installed), 0);
  // Calling through the installed copy must reach the spy, which shows that the client driver gets
  // working entries.
  installed.glColor4fv(context.ogl.current.currentColor);
  EXPECT_EQ(calls, (std::vector<Call>{{23, {0.5f, 0.25f, 1.0f, 1.0f}}}));
}

}  // namespace
