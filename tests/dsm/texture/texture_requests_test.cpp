// The texture-memory requests against a scripted kernel: the bind with its
// exact sub-commands and results, the create message, the residency query,
// priorities, deletes and read-backs, and handle -1 on every slot.
#include "texture/texture_requests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "core/context_lifecycle.h"
#include "core/dsm_harness.h"
#include "texture/texture_kernel.h"
#include "core/register_image.h"
#include "dsm/dsm_texture_message.h"
#include "texture/texel_formats.h"
#include "texture/texture_handles.h"

namespace {

// Drives the texture request functions through a fixture that owns its own handle table, a
// hand-filled texture object and a scripted kernel. A typical test loads the texture to get a
// node, overwrites the node's slot and flags, queues the kernel's answers, makes one call, and
// compares the recorded requests, the result and the node's new state. Answers have to be queued
// before the call, because an empty queue falls back to the kernel's defaults. Requests and
// messages pile up until they are cleared, so tests that compare whole lists clear them first.
constexpr DWORD kHardware = 0xFF;
using texturetest::kNone;
using texturetest::makeResident;
using texturetest::slotOp;
using texturetest::Placement;
using texturetest::Request;
using texturetest::TextureKernel;

// The recorder is installed by its plain address and has no object to write to, so the codes
// collect in a global. SetUp empties it, otherwise codes from an earlier test would show up in the
// next one.
std::vector<GLenum> g_errors;
void recordError(GLenum code) { g_errors.push_back(code); }

// Stands in for malloc as the table's allocator and fails each request, which makes the
// out-of-memory path reachable.
void* noHeap(std::size_t) { return nullptr; }

// Swaps the test's own table in for the duration of a test and puts the previous one back
// afterwards. The kernel's handlers capture its address, so it is kept as a member: it is
// destroyed with the fixture, after TearDown has run.
class TextureRequestsTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    g_errors.clear();
    context.di.setError = &recordError;
    // Sets the low eight capability bits, the texture bit among those the tests rely on; one test
    // clears that bit to see the requests stop.
    record()->hardwareCaps = kHardware;
    previous_ = dsmUseTextureTable(&table);
    kernel = std::make_unique<TextureKernel>(*endpoint);
    texture.targetIndex = 1;
    texture.levelCount = 9;
    texture.params.priority = 0.5f;
    texture.levels[0].image = image;
    texture.levels[0].texelFormat = 1;
    texture.levels[0].width = 256;
    texture.levels[0].height = 128;
    // The handle is the object's own address as an integer. Two objects that live at the same
    // address one after the other therefore share a handle, a case tested further down.
    texture.deviceHandle = reinterpret_cast<INT_PTR>(&texture);
  }
  void TearDown() override {
    // The previous table goes back before this one is freed, so that whatever the base class does
    // in its TearDown no longer reaches freed nodes.
    dsmUseTextureTable(previous_);
    dsmFreeTextureTable(table);
    DsmBufferTest::TearDown();
  }

  INT_PTR handle() const { return texture.deviceHandle; }
  // Looks the node up afresh on each call and gives null once the handle has left the table, which
  // is how the tests see a dropped node.
  DsmTextureHandle* node() { return dsmFindTextureHandle(table, handle()); }
  // A node for the texture as a first load leaves it, the requests cleared.
  DsmTextureHandle* loaded() {
    // The create is answered with QL_TEXTURE_CREATED unless a test has queued something else. Only
    // the recorded requests and messages are cleared afterwards; queued answers and recorded
    // process ids stay as they are.
    _qlTalvorDSM_loadTexture(&texture);
    kernel->requests.clear();
    kernel->messages.clear();
    return node();
  }
  // Checks the table's blocks as well as its buckets, so a table that took memory for a node and
  // then emptied its buckets does not count as untouched.
  bool tableUntouched() const {
    if (table.blocks != nullptr) return false;
    for (DsmTextureHandle* bucket : table.buckets) {
      if (bucket != nullptr) return false;
    }
    return true;
  }

  // Starts with no nodes and no blocks. The allocator is a field of the table, so a test can
  // replace it without touching the rest of the process.
  DsmTextureTable table{{}, nullptr, nullptr, &std::malloc};
  std::unique_ptr<TextureKernel> kernel;
  OglTextureObject texture{};
  DWORD image[64] = {};

 private:
  DsmTextureTable* previous_ = nullptr;
};

// Each row fixes the node's state, the texture bound before and the kernel's answers, then states
// the exact requests in order and the state left behind. An additional, missing or reordered
// request fails the row.
TEST_F(TextureRequestsTest, BindScenarios) {
  constexpr INT_PTR kOther = 0x7770;
  // What was bound before the bind.
  enum class Previous { None, Same, Other };
  struct Row {
    const char* name;
    INT slot;     // the node's slot and flags before the bind
    DWORD flags;
    Previous previous;
    DWORD features;
    std::deque<Placement> placements;
    // Answers to the slot ops in the order they are sent: 1 confirms the slot, 0 refuses it. Once
    // the list runs out the kernel answers 1.
    std::deque<DWORD> slotOps;
    // The requests, with H standing for the texture's handle.
    std::vector<Request> (*requests)(INT_PTR h);
    INT result;
    // False only in the last row, where the texture was placed but the mark on its new slot was
    // refused: the node keeps slot 0x23, yet the caller gets null.
    bool outIsNode;
    INT slotAfter;
    DWORD flagsAfter;
  };
  // A placement reads as escape answer, output word, slot. {1, 0, 0x23} succeeds and writes slot
  // 0x23 into the message, while {0, 0, nullopt} fails and leaves the message alone. The
  // failed-escape row queues two of these because the bind tries make-resident twice; with one,
  // the second try would get the default answer instead.
  const std::vector<Row> rows = {
      {"first bind: placed, then marked in use", kNone, 0, Previous::None, 0, {{1, 0, 0x23}}, {1},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h), slotOp(0, 0x23, h)}; }, QL_BIND_RESIDENT, true,
       0x23, QL_TEXTURE_NODE_IN_USE},
      {"a known slot is marked in use", 0x23, 0, Previous::None, 0, {}, {1},
       [](INT_PTR h) { return std::vector<Request>{slotOp(0, 0x23, h)}; }, QL_BIND_RESIDENT, true, 0x23,
       QL_TEXTURE_NODE_IN_USE},
      {"rebind confirms the slot", 0x23, QL_TEXTURE_NODE_IN_USE, Previous::Same, 0, {}, {1},
       [](INT_PTR h) { return std::vector<Request>{slotOp(0, 0x23, h)}; }, QL_BIND_RESIDENT, true, 0x23,
       QL_TEXTURE_NODE_IN_USE},
      {"rebind with FAST_TEXTURE_TOGGLE sends nothing", 0x23, QL_TEXTURE_NODE_IN_USE, Previous::Same,
       QL_FEATURE_FAST_TEXTURE_TOGGLE, {}, {}, [](INT_PTR) { return std::vector<Request>{}; }, QL_BIND_RESIDENT,
       true, 0x23, QL_TEXTURE_NODE_IN_USE},
      {"rebind of a tiled texture", 0x23, QL_TEXTURE_NODE_IN_USE | QL_TEXTURE_NODE_TILED, Previous::Same,
       QL_FEATURE_FAST_TEXTURE_TOGGLE, {}, {}, [](INT_PTR) { return std::vector<Request>{}; }, QL_BIND_TILED, true,
       0x23, QL_TEXTURE_NODE_IN_USE | QL_TEXTURE_NODE_TILED},
      {"slot taken by another process: placed again", 0x23, QL_TEXTURE_NODE_IN_USE, Previous::Same, 0,
       {{1, 0, 0x41}}, {0, 0, 0, 1},
       [](INT_PTR h) {
         // The four answers 0, 0, 0, 1 go to the slot ops in turn: marking 0x23 is refused,
         // unmarking it and marking it again are refused too, and only then is the texture placed
         // again. The new slot 0x41 takes the final 1.
         return std::vector<Request>{slotOp(0, 0x23, h), slotOp(1, 0x23, h), slotOp(0, 0x23, h), makeResident(h),
                                     slotOp(0, 0x41, h)};
       },
       QL_BIND_RESIDENT, true, 0x41, QL_TEXTURE_NODE_IN_USE},
      {"another texture bound before is unmarked", 0x23, 0, Previous::Other, 0, {}, {1, 1},
       [](INT_PTR h) { return std::vector<Request>{slotOp(1, 0x10, kOther), slotOp(0, 0x23, h)}; },
       QL_BIND_RESIDENT, true, 0x23, QL_TEXTURE_NODE_IN_USE},
      {"placement refused", kNone, 0, Previous::None, 0, {{1, QL_TEXTURE_RESIDENT, kNone}}, {},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h)}; }, QL_BIND_NOT_RESIDENT, true, kNone,
       QL_TEXTURE_NODE_NOT_RESIDENT},
      {"unknown to the kernel", kNone, 0, Previous::None, 0, {{1, QL_TEXTURE_UNKNOWN, kNone}}, {},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h)}; }, QL_BIND_NOT_RESIDENT, true, kNone,
       QL_TEXTURE_NODE_NOT_RESIDENT},
      {"failed escape: no slot, not resident", kNone, 0, Previous::None, 0,
       {{0, 0, std::nullopt}, {0, 0, std::nullopt}}, {},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h), makeResident(h)}; }, QL_BIND_NOT_RESIDENT,
       true, kNone, QL_TEXTURE_NODE_NOT_RESIDENT},
      {"tiled", kNone, 0, Previous::None, 0, {{1, QL_TEXTURE_RESIDENT_TILED, 0x30}}, {1},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h), slotOp(0, 0x30, h)}; }, QL_BIND_TILED, true,
       0x30, QL_TEXTURE_NODE_IN_USE | QL_TEXTURE_NODE_TILED},
      {"tiled without a slot", kNone, 0, Previous::None, 0, {{1, QL_TEXTURE_RESIDENT_TILED, kNone}}, {},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h)}; }, QL_BIND_TILED, true, kNone,
       QL_TEXTURE_NODE_NOT_RESIDENT | QL_TEXTURE_NODE_TILED},
      {"a new placement that is not tiled clears the marks", kNone,
       QL_TEXTURE_NODE_NOT_RESIDENT | QL_TEXTURE_NODE_TILED, Previous::None, 0, {{1, 0, 0x52}}, {1},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h), slotOp(0, 0x52, h)}; }, QL_BIND_RESIDENT, true,
       0x52, QL_TEXTURE_NODE_IN_USE},
      {"placed but its slot lost at once", kNone, 0, Previous::None, 0, {{1, 0, 0x23}}, {0},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h), slotOp(0, 0x23, h)}; }, QL_BIND_NOT_RESIDENT,
       false, 0x23, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DsmTextureHandle* n = loaded();
    ASSERT_NE(n, nullptr);
    // The node may be the one left by the row before, so both fields are overwritten rather than
    // assumed to be fresh.
    n->slot = row.slot;
    n->flags = row.flags;
    DsmTextureHandle* other = dsmAddTextureHandle(table, kOther);
    other->slot = 0x10;
    other->flags = QL_TEXTURE_NODE_IN_USE;
    DsmTextureHandle* previous = row.previous == Previous::Same ? n : row.previous == Previous::Other ? other : nullptr;
    record()->featureFlags = row.features;
    // Assigning the whole queue also throws away answers that an earlier row did not use.
    kernel->placements = row.placements;
    kernel->slotOps = row.slotOps;

    // A pointer that is neither null nor a node, so the check on out below shows that the bind
    // wrote it in both the null and the node case.
    DsmTextureHandle* out = reinterpret_cast<DsmTextureHandle*>(0x1);
    EXPECT_EQ(_qlTalvorDSM_bindTextureSlot(handle(), previous, &out), row.result);

    EXPECT_EQ(kernel->requests, row.requests(handle()));
    EXPECT_EQ(out, row.outIsNode ? n : nullptr);
    EXPECT_EQ(n->slot, row.slotAfter);
    EXPECT_EQ(n->flags, row.flagsAfter);
    // Unmarking the earlier texture has to clear its in-use flag as well as send op 1; the other
    // rows do not pass this node to the bind.
    if (row.previous == Previous::Other) {
      EXPECT_EQ(other->flags, 0u);
    }
    // The next row adds kOther again and expects to set it up from the start.
    dsmReleaseTextureHandle(table, kOther);
  }
}

// The context's texture unit remembers the node it bound. Another context
// releases that node (deleting the texture) and the table gives it to a new
// texture, which that context marks in use; the new texture's handle may be
// the old one (a new object at the freed object's address). Binding the
// next texture, this context does not unmark the new texture's slot.
TEST_F(TextureRequestsTest, ANodeReleasedAndTakenAgainIsNoLongerTheContextsToUnmark) {
  constexpr INT_PTR kNext = 0x7770;
  constexpr INT_PTR kNew = 0x5550;
  // Runs once with the old handle and once with a different one, because comparing handles alone
  // would tell the two textures apart only in the second case.
  for (const INT_PTR takenBy : {handle(), kNew}) {
    SCOPED_TRACE(takenBy == handle() ? "taken again under the same handle" : "taken by another handle");
    DsmTextureHandle* n = loaded();
    ASSERT_NE(n, nullptr);
    n->slot = 0x23;
    kernel->slotOps = {1};
    INT slot = QL_TEXTURE_NO_SLOT;
    // The known slot 0x23 is confirmed by the single queued 1, and the context then remembers n as
    // its resident texture. That remembered pointer is what the rest of the test makes out of
    // date.
    EXPECT_EQ(dsmBindResidentTexture(*record(), handle(), &slot), QL_BIND_RESIDENT);
    EXPECT_EQ(record()->residentTexture, n);

    dsmReleaseTextureHandle(table, handle());
    DsmTextureHandle* taken = dsmAddTextureHandle(table, takenBy);
    // The case depends on the table handing the same storage out again. If it gave another node,
    // the remembered pointer would not alias the new texture and the test would prove nothing.
    ASSERT_EQ(taken, n) << "the released node is the next one given";
    taken->slot = 0x31;
    taken->flags |= QL_TEXTURE_NODE_IN_USE;
    DsmTextureHandle* next = dsmAddTextureHandle(table, kNext);
    next->slot = 0x10;

    kernel->requests.clear();
    kernel->slotOps = {1};
    EXPECT_EQ(dsmBindResidentTexture(*record(), kNext, &slot), QL_BIND_RESIDENT);
    // The one request marks slot 0x10. An unmark would appear before it as op 1 on slot 0x31, and
    // would take the slot away from a texture that another context is using.
    EXPECT_EQ(kernel->requests, (std::vector<Request>{slotOp(0, 0x10, kNext)}));
    EXPECT_NE(taken->flags & QL_TEXTURE_NODE_IN_USE, 0u);
    EXPECT_EQ(slot, 0x10);

    dsmReleaseTextureHandle(table, kNext);
    dsmReleaseTextureHandle(table, takenBy);
    // The remembered pointer is dropped by hand, so the second pass starts without a texture bound
    // before.
    record()->residentTexture = nullptr;
  }
}

// No texture has been loaded here, so the lookup fails for an ordinary handle just as it does for
// -1. Both leave null in out and send nothing.
TEST_F(TextureRequestsTest, BindOfAnUnknownHandleAnswersOneWithoutRequests) {
  DsmTextureHandle* out = reinterpret_cast<DsmTextureHandle*>(0x1);
  EXPECT_EQ(_qlTalvorDSM_bindTextureSlot(handle(), nullptr, &out), QL_BIND_UNKNOWN);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<DsmTextureHandle*>(0x1);
  EXPECT_EQ(_qlTalvorDSM_bindTextureSlot(-1, nullptr, &out), QL_BIND_UNKNOWN);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(kernel->requests.empty());
  EXPECT_TRUE(tableUntouched());
}

// The message flags add up from single bits: 0x1 in each row, 0x2 for a border, 0x4 for shared
// memory and 0x40 for FORCE_BILINEAR. All of them together give 0x47, and FORCE_BILINEAR also cuts
// the nine levels to one.
TEST_F(TextureRequestsTest, CreateMessages) {
  struct Row {
    const char* name;
    DWORD objectFlags;
    DWORD border;
    DWORD features;
    DWORD texelCode;
    DWORD flags;  // of the message
    WORD levels;
    // Chosen by the texel code with its high bits dropped: 0x36 gives 9, the same as code 6. Codes
    // 1 and 2 share format 1, and code 13 gives 0.
    WORD hwFormat;
  };
  const std::vector<Row> rows = {
      {"RGBA", 0, 0, 0, 1, 0x1, 9, 1},
      {"loaded before: nothing more", OGL_TEX_DEVICE_LOADED, 0, 0, 1, 0x1, 9, 1},
      {"shared memory", OGL_TEX_SHARED_MEMORY, 0, 0, 1, 0x5, 9, 1},
      {"border", 0, 1, 0, 1, 0x3, 9, 1},
      {"FORCE_BILINEAR: one level", 0, 0, QL_FEATURE_FORCE_BILINEAR, 1, 0x41, 1, 1},
      {"all flags", OGL_TEX_SHARED_MEMORY, 1, QL_FEATURE_FORCE_BILINEAR, 1, 0x47, 1, 1},
      {"RGB", 0, 0, 0, 2, 0x1, 9, 1},
      {"luminance-alpha 16", 0, 0, 0, 3, 0x1, 9, 3},
      {"luminance", 0, 0, 0, 6, 0x1, 9, 9},
      {"alpha", 0, 0, 0, 8, 0x1, 9, 11},
      {"code 9", 0, 0, 0, 9, 0x1, 9, 6},
      {"intensity", 0, 0, 0, 10, 0x1, 9, 10},
      {"code 11", 0, 0, 0, 11, 0x1, 9, 8},
      {"depth", 0, 0, 0, 12, 0x1, 9, 12},
      {"high bits of the code ignored", 0, 0, 0, 0x30 | 6, 0x1, 9, 9},
      {"no hardware format", 0, 0, 0, 13, 0x1, 9, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    texture.flags = row.objectFlags;
    texture.levels[0].border = row.border & 3;
    texture.levels[0].texelFormat = row.texelCode;
    record()->featureFlags = row.features;
    kernel->messages.clear();
    _qlTalvorDSM_loadTexture(&texture);
    ASSERT_EQ(kernel->messages.size(), 1u);
    const DsmTextureMessage& m = kernel->messages[0];
    EXPECT_EQ(m.flags, row.flags);
    EXPECT_EQ(m.levels, row.levels);
    EXPECT_EQ(m.hwFormat, row.hwFormat);
  }
  // The message of the last row; the fields checked from here on do not vary between the rows.
  const DsmTextureMessage& m = kernel->messages[0];
  EXPECT_EQ(m.tag, 0x42420000u);
  EXPECT_EQ(m.op, QL_TEXTURE_OP_CREATE);
  EXPECT_EQ(m.processId, dsmTextureProcessId());
  EXPECT_EQ(m.handle, handle());
  EXPECT_EQ(m.slot, -1);
  EXPECT_EQ(m.texelBlock, reinterpret_cast<ULONG_PTR>(image));
  // 0.5 times 65535 is 32767.5, and the fraction is cut off.
  EXPECT_EQ(m.priority, 32767);
  EXPECT_EQ(m.dimension, 2);
  EXPECT_EQ(m.width, 256);
  EXPECT_EQ(m.height, 128);
  EXPECT_EQ(m.depth, 0);
  EXPECT_EQ(m.reserved, 0);
  EXPECT_NE(node(), nullptr);
  EXPECT_TRUE(g_errors.empty());
}

// The priority is multiplied by 65535 and cut to a whole number: 0.25 gives 16383.75 and is sent
// as 16383, 0.999 gives 65469.465 and is sent as 65469. Rounding to nearest would send 16384 for
// the first.
TEST_F(TextureRequestsTest, CreatePriorityIsScaledAndTruncated) {
  struct Row {
    float priority;
    WORD sent;
  };
  for (const Row& row : {Row{0.0f, 0}, Row{1.0f, 65535}, Row{0.25f, 16383}, Row{0.999f, 65469}}) {
    SCOPED_TRACE(row.priority);
    texture.params.priority = row.priority;
    kernel->messages.clear();
    _qlTalvorDSM_loadTexture(&texture);
    ASSERT_EQ(kernel->messages.size(), 1u);
    EXPECT_EQ(kernel->messages[0].priority, row.sent);
  }
}

// The node is in the table only if the kernel accepted the texture. After a refusal a later bind
// finds no node, answers unknown and does not ask the kernel again.
TEST_F(TextureRequestsTest, ACreateTheKernelRefusesDropsTheNodeWithoutAnError) {
  kernel->creates = {QL_TEXTURE_NOT_CREATED};
  _qlTalvorDSM_loadTexture(&texture);
  EXPECT_EQ(node(), nullptr);
  EXPECT_TRUE(g_errors.empty());
  DsmTextureHandle* out = nullptr;
  kernel->requests.clear();
  EXPECT_EQ(_qlTalvorDSM_bindTextureSlot(handle(), nullptr, &out), QL_BIND_UNKNOWN);
  EXPECT_TRUE(kernel->requests.empty());
}

// The node is obtained before the message goes out, so a failed allocation leaves the kernel with
// no texture that the table does not know. Setting a priority afterwards finds no node and stays
// silent.
TEST_F(TextureRequestsTest, NoMemoryForANodeIsOutOfMemoryAndNothingIsSent) {
  table.allocate = &noHeap;
  _qlTalvorDSM_loadTexture(&texture);
  EXPECT_EQ(g_errors, std::vector<GLenum>{GL_OUT_OF_MEMORY});
  EXPECT_TRUE(kernel->requests.empty());
  _qlTalvorDSM_prioritizeTexture(&texture, 0.5f);
  EXPECT_TRUE(kernel->requests.empty());
}

// Load, residency query, priority and bind all stop at -1 before any request or table entry.
// Read-back and delete carry the handle to the kernel as it is.
TEST_F(TextureRequestsTest, HandleMinusOneOnEverySlotLeavesTheTableAlone) {
  texture.deviceHandle = -1;
  _qlTalvorDSM_loadTexture(&texture);
  EXPECT_TRUE(kernel->requests.empty());
  EXPECT_EQ(_qlTalvorDSM_isTextureResident(&texture), 0);
  _qlTalvorDSM_prioritizeTexture(&texture, 1.0f);
  DsmTextureHandle* out = reinterpret_cast<DsmTextureHandle*>(0x1);
  EXPECT_EQ(_qlTalvorDSM_bindTextureSlot(-1, nullptr, &out), QL_BIND_UNKNOWN);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(kernel->requests.empty());

  // Read-back and delete are sent; the kernel finds nothing.
  _qlTalvorDSM_readBackTexture(&texture);
  _qlTalvorDSM_deleteTexture(&texture);
  EXPECT_EQ(kernel->requests, (std::vector<Request>{{QLCMD_TEXTURE_READ_BACK, QL_TEXTURE_OP_READ_BACK, kNone, -1},
                                                    {QLCMD_TEXTURE_DELETE, QL_TEXTURE_OP_DELETE, kNone, -1}}));
  // Deleting a handle without a node submits no pending commands, since there is no slot the
  // hardware could still be reading.
  EXPECT_TRUE(endpoint->records(QLCMD_MAKE_CURRENT).empty());
  EXPECT_TRUE(tableUntouched());
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(TextureRequestsTest, WithoutTextureHardwareNothingIsSentAndTexturesAreResident) {
  // Clears the texture bit alone, so the silence that follows comes from this capability and not
  // from the others.
  record()->hardwareCaps = kHardware & ~QL_CAPS_TEXTURE;
  _qlTalvorDSM_loadTexture(&texture);
  _qlTalvorDSM_readBackTexture(&texture);
  _qlTalvorDSM_prioritizeTexture(&texture, 1.0f);
  EXPECT_EQ(_qlTalvorDSM_isTextureResident(&texture), 1);
  // The slot counts as confirmed without asking; a caller that sees 1 does not go on to place the
  // texture again.
  EXPECT_EQ(_qlTalvorDSM_markTextureModified(0x23, handle()), 1u);
  _qlTalvorDSM_deleteTexture(&texture);
  EXPECT_TRUE(endpoint->records().empty());
  EXPECT_TRUE(tableUntouched());
}

// The query is not read-only: a node without a slot is placed on the spot and keeps the slot it
// gets. It does not mark the slot in use, so the expected list holds make-resident requests only.
TEST_F(TextureRequestsTest, TheResidencyQueryMakesATextureResident) {
  struct Row {
    const char* name;
    INT slot;  // the node's before the query
    std::deque<Placement> placements;
    INT resident;
    size_t requests;
    INT slotAfter;
  };
  const std::vector<Row> rows = {
      {"not resident: placed", kNone, {{1, 0, 0x34}}, 1, 1, 0x34},
      {"a known slot: nothing sent", 0x34, {}, 1, 0, 0x34},
      {"no slot to be had", kNone, {{1, QL_TEXTURE_RESIDENT, kNone}}, 0, 1, kNone},
      {"failed escape", kNone, {{0, 0, std::nullopt}, {0, 0, std::nullopt}}, 0, 2, kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DsmTextureHandle* n = loaded();
    n->slot = row.slot;
    kernel->placements = row.placements;
    EXPECT_EQ(_qlTalvorDSM_isTextureResident(&texture), row.resident);
    // Builds the given number of identical make-resident requests: none for a known slot, two when
    // the escape fails and is tried again.
    EXPECT_EQ(kernel->requests, std::vector<Request>(row.requests, makeResident(handle())));
    EXPECT_EQ(n->slot, row.slotAfter);
  }
  dsmReleaseTextureHandle(table, handle());
  kernel->requests.clear();
  EXPECT_EQ(_qlTalvorDSM_isTextureResident(&texture), 0);
  EXPECT_TRUE(kernel->requests.empty());
}

// The priority call first binds the texture, and sends op 3 only if the bind answers resident.
// 0.75 times 65535 is 49151.25, sent as 49151. A tiled texture is marked in use but gets no
// priority.
TEST_F(TextureRequestsTest, APriorityGoesOutOnlyForAResidentTexture) {
  struct Row {
    const char* name;
    std::deque<Placement> placements;
    std::vector<Request> (*requests)(INT_PTR h);
  };
  const std::vector<Row> rows = {
      {"resident", {{1, 0, 0x23}},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h), slotOp(0, 0x23, h), slotOp(3, 0x23, h, 49151)}; }},
      {"not resident", {{1, QL_TEXTURE_RESIDENT, kNone}},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h)}; }},
      {"tiled", {{1, QL_TEXTURE_RESIDENT_TILED, 0x23}},
       [](INT_PTR h) { return std::vector<Request>{makeResident(h), slotOp(0, 0x23, h)}; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    loaded();
    kernel->placements = row.placements;
    _qlTalvorDSM_prioritizeTexture(&texture, 0.75f);
    EXPECT_EQ(kernel->requests, row.requests(handle()));
    // Releasing the node makes the next row start from a new one without a slot, so that its
    // make-resident request is sent.
    dsmReleaseTextureHandle(table, handle());
  }
}

// Ties the op numbers to the functions: 0 marks in use, 1 unmarks, 2 marks modified, 3 sets the
// priority. The kernel's word comes back unchanged, as the queued 0 for the unmark shows.
TEST_F(TextureRequestsTest, SlotOperationsCarryTheirOpAndTheProcess) {
  kernel->slotOps = {1, 0, 1, 1};
  EXPECT_EQ(_qlTalvorDSM_markTextureInUse(0x23, handle()), 1u);
  EXPECT_EQ(_qlTalvorDSM_unmarkTextureInUse(0x23, handle()), 0u);
  EXPECT_EQ(_qlTalvorDSM_markTextureModified(0x24, handle()), 1u);
  EXPECT_EQ(_qlTalvorDSM_setTexturePriority(0x25, handle(), 1234), 1u);
  EXPECT_EQ(kernel->requests, (std::vector<Request>{slotOp(0, 0x23, handle()), slotOp(1, 0x23, handle()),
                                                    slotOp(2, 0x24, handle()), slotOp(3, 0x25, handle(), 1234)}));
  EXPECT_EQ(kernel->slotOpProcesses, std::vector<DWORD>(4, dsmTextureProcessId()));
}

TEST_F(TextureRequestsTest, DeleteSubmitsPendingCommandsFirstForAResidentTexture) {
  struct Row {
    const char* name;
    INT slot;
    bool finished;
  };
  for (const Row& row : {Row{"resident", 0x23, true}, Row{"not resident", kNone, false}}) {
    SCOPED_TRACE(row.name);
    DsmTextureHandle* n = loaded();
    n->slot = row.slot;
    // The context remembers the node in both rows. The delete has to clear this pointer, or it
    // would outlive the released node.
    record()->residentTexture = n;
    endpoint->clearRecords();
    _qlTalvorDSM_deleteTexture(&texture);
    std::vector<DWORD> expected{QLCMD_TEXTURE_DELETE};
    // A resident texture may still be named by commands not yet submitted, so the make-current
    // escape has to come before the delete. A texture without a slot skips it.
    if (row.finished) expected.insert(expected.begin(), QLCMD_MAKE_CURRENT);
    EXPECT_EQ(subCommands(), expected);
    // The delete names the texture by its handle; the message's slot is -1 even when the node
    // holds 0x23.
    EXPECT_EQ(kernel->requests, (std::vector<Request>{{QLCMD_TEXTURE_DELETE, QL_TEXTURE_OP_DELETE, kNone, handle()}}));
    EXPECT_EQ(kernel->messages.at(0).flags, 0u);
    EXPECT_EQ(node(), nullptr);
    EXPECT_EQ(record()->residentTexture, nullptr);
  }
}

TEST_F(TextureRequestsTest, ContextDeletionDeletesItsHandlesWithoutSubmitting) {
  DsmTextureHandle* n = loaded();
  n->slot = 0x23;
  // Two handles, one of them -1, lead to a single delete request: the -1 is skipped here, although
  // deleteTexture itself would send it.
  std::intptr_t handles[] = {handle(), -1};
  endpoint->clearRecords();
  _qlTalvorDSM_deleteContext(2, handles);
  EXPECT_EQ(subCommands(), (std::vector<DWORD>{QLCMD_DELETE_CONTEXT, QLCMD_TEXTURE_DELETE}));
  EXPECT_EQ(node(), nullptr);
}

TEST_F(TextureRequestsTest, ReadBackNamesTheTexelBlockAsDestination) {
  // Loading also clears the create message, so the read-back's message is the only one left to
  // look at.
  loaded();
  _qlTalvorDSM_readBackTexture(&texture);
  ASSERT_EQ(kernel->messages.size(), 1u);
  const DsmTextureMessage& m = kernel->messages[0];
  EXPECT_EQ(m.op, QL_TEXTURE_OP_READ_BACK);
  EXPECT_EQ(m.flags, 0u);
  EXPECT_EQ(m.handle, handle());
  EXPECT_EQ(m.texelBlock, reinterpret_cast<ULONG_PTR>(image));
}

}  // namespace
