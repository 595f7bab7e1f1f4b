// The compile vertex batch's record sizes, and what a packed primitive runs,
// prints and gives back to the device module. (The commands scripts of
// glBegin, glEnd and the attribute calls close into are shown with their
// handlers.)
#include "dlist/dlm_vertex_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ogl_env.h"
#include "dlist/dlm_packed_primitive.h"
#include "list_fixture.h"
#include "recording_procs.h"

namespace {

using dlmtest::op;
constexpr std::int32_t kFast = op(DlmOp::FastPackedPrimitiveCommand);

using VertexBatch = dlmtest::ListTest;

TEST_F(VertexBatch, RecordsFollowTheReadersOrder) {
  struct Case {
    DWORD flags;
    std::uint32_t words;
  };
  const Case cases[] = {
      {DLMF_VERTEX3 | DLMF_COLOR3 | DLMF_NORMAL | DLMF_TEXCOORD2, 11},
      {DLMF_VERTEX3 | DLMF_VERTEX2, 3},  // the three-word vertex goes first
      {DLMF_TEXCOORD1 | DLMF_COLOR_UB | DLMF_EDGE_FLAG | DLMF_VERTEX4, 7},
      {DLMF_ATTRIBUTES & ~(DLMF_VERTEX2 | DLMF_VERTEX3 | DLMF_COLOR3 | DLMF_COLOR_UB | DLMF_TEXCOORD1 |
                           DLMF_TEXCOORD2 | DLMF_TEXCOORD3),
       59},
  };
  for (const Case& c : cases) EXPECT_EQ(_qlDlm_recordWords(c.flags), c.words) << std::hex << c.flags;
}

TEST_F(VertexBatch, PackedPrimitivesRunPrintAndFreeTheirChunks) {
  OglEnvEntry& entry = _qlOgl_envTable[QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION];
  const char* saved = entry.value;
  entry.value = "TRUE";
  module().setResult("compileListVertices", 0x5000);
  glNewList(1, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  glVertex3f(1, 2, 3);
  glVertex3f(3, 2, 1);
  glVertex3f(0, 0, 0);
  glEnd();
  glEndList();
  entry.value = saved;
  ASSERT_EQ(opsOf(1), std::vector<std::int32_t>{kFast});
  // The device sees the flags with both bits; the command keeps them masked.
  const std::vector<qltest::DsmCall> compiled = module().calls("compileListVertices");
  ASSERT_FALSE(compiled.empty());
  EXPECT_EQ(compiled[0].text.rfind("compileListVertices(4, 3221225474, 11, 3, ", 0), 0u) << compiled[0].text;
  EXPECT_EQ(static_cast<PackedPrimitiveBase*>(stored(1)->commands[0])->flags, 0x2u);

  module().clear();
  glCallList(1);
  EXPECT_EQ(module().calls("executeListChunks").size(), 1u);
  EXPECT_TRUE(module().calls("freeListChunks").empty());
  glDeleteLists(1, 1);
  EXPECT_EQ(module().calls("freeListChunks").size(), 1u);
}

// What a packed primitive built by hand replays through the exported entry
// points: op 9 begins and ends where its bits ask and runs the block, without
// those bits, only when it has words; op 10 always begins and ends and runs
// the block as stored, even an empty one; a piece the device module compiled
// runs its chunks alone.
TEST_F(VertexBatch, PackedPrimitivesReplayWhatTheirFlagsAsk) {
  DWORD block[4] = {};
  const std::string begin = dlmtest::callAs<decltype(&glBegin)>("glBegin")(GL_LINES);
  const std::string end = dlmtest::callAs<decltype(&glEnd)>("glEnd")();
  auto run = [](DWORD flags, std::uint32_t numVerts) {
    return dlmtest::callAs<decltype(OcmProcRecord::ExecuteVertexBlock)>("ExecuteVertexBlock")(
        flags, numVerts, 2, nullptr, nullptr);
  };
  constexpr DWORD kBoth = DLMF_BEGIN_FIRST | DLMF_END_AFTER;
  const DWORD layout = DLMF_VERTEX2;
  struct Case {
    const char* what;
    bool fast;
    DWORD flags;
    std::uint32_t numVerts;
    bool compiled;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"op 9, begun and ended", false, layout | kBoth, 4, false, {begin, run(layout, 4), end}},
      {"op 9, begun only", false, layout | DLMF_BEGIN_FIRST, 4, false, {begin, run(layout, 4)}},
      {"op 9, ended only", false, layout | DLMF_END_AFTER, 4, false, {run(layout, 4), end}},
      {"op 9, neither", false, layout, 4, false, {run(layout, 4)}},
      {"op 9, empty", false, layout | kBoth, 0, false, {begin, end}},
      {"op 9, compiled by the device", false, layout | kBoth, 4, true, {}},
      {"op 10", true, layout, 4, false, {begin, run(layout, 4), end}},
      {"op 10, empty", true, layout, 0, false, {begin, run(layout, 0), end}},
      {"op 10, compiled by the device", true, layout, 4, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackedPrimitiveCommand plain(GL_LINES, c.flags, c.numVerts, 2, block);
    FastPackedPrimitiveCommand fast(GL_LINES, c.flags, c.numVerts, 2, block);
    PackedPrimitiveBase& command = c.fast ? static_cast<PackedPrimitiveBase&>(fast) : plain;
    command.deviceHandle = c.compiled ? reinterpret_cast<void*>(0x5000) : nullptr;
    module().clear();
    dlmtest::recordedCalls().clear();
    {
      dlmtest::RecordingTable table(context);
      command.execute(nullptr);
    }
    EXPECT_EQ(dlmtest::recordedCalls(), c.calls);
    EXPECT_EQ(module().calls("executeListChunks").size(), c.compiled ? 1u : 0u);
    command.deviceHandle = nullptr;
  }
}

// Both classes print alike under their own names; a piece that continues a
// primitive has no mode and writes it as all ones.
TEST_F(VertexBatch, PackedPrimitivesPrintTheirFields) {
  DWORD block[5] = {0, 5, 0, 0, 0};
  PackedPrimitiveCommand plain(-1, 0x10, 5, 3, block);
  FastPackedPrimitiveCommand fast(GL_TRIANGLE_STRIP, 0x2, 5, 3, block);
  const std::string address = dlmtest::hex(block);
  struct Case {
    PackedPrimitiveBase& command;
    std::string text;
  };
  const Case cases[] = {
      {plain, "PackedPrimitiveCommand\n{\n    Command\n    {\n        op = 9\n    }\n    mode = 0xFFFFFFFF;\n"
              "    flags = 16;\n    numVerts = 5;\n    vertexSize = 3;\n    data = *0x" + address +
              ";\n}\n"},
      {fast, "FastPackedPrimitiveCommand\n{\n    Command\n    {\n        op = 10\n    }\n    mode = 0x5;\n"
             "    flags = 2;\n    numVerts = 5;\n    vertexSize = 3;\n    data = *0x" + address +
             ";\n}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dlmtest::printedText(c.command), c.text);
}

}  // namespace
