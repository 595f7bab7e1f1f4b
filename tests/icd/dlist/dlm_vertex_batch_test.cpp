// The compile vertex batch's record sizes, and what a packed primitive runs,
// prints and gives back to the device module. (The commands scripts of
// glBegin, glEnd and the attribute calls close into are shown with their
// handlers.)
#include "dlist/dlm_vertex_batch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ogl_env.h"
#include "dlist/dlm_packed_primitive.h"
#include "list_fixture.h"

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

TEST_F(VertexBatch, PrintWritesAMissingModeAsAllOnes) {
  DWORD block[5] = {0, 5, 0, 0, 0};
  PackedPrimitiveCommand command(-1, 0x10, 5, 3, block);
  char indent[16] = "";
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  command.print(out, indent);
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  EXPECT_NE(printed.find("    mode = 0xFFFFFFFF;\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("    flags = 16;\n    numVerts = 5;\n    vertexSize = 3;\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.rfind("PackedPrimitiveCommand\n{\n", 0), 0u) << printed;
}

}  // namespace
