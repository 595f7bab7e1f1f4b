// The compile vertex batch driven as its handlers drive it: the commands a
// piece closes into (op, mode, flags, word count, record size) and the words
// of its block; pieces split by a layout change and by a full block; what a
// packed primitive runs, prints and gives back to the device module.
#include "dlist/dlm_vertex_batch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ogl_env.h"
#include "dlist/dlm_packed_primitive.h"
#include "dlist/dlm_pool.h"
#include "list_fixture.h"

namespace {

using dlmtest::op;
using Words = std::vector<DWORD>;

DWORD word(float value) { return std::bit_cast<DWORD>(value); }

struct Piece {
  std::int32_t op;
  std::int32_t mode;
  DWORD flags;
  std::uint32_t numVerts;
  std::uint32_t vertexSize;
  Words words;
  bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& piece, std::ostream* out) {
  *out << "{op " << piece.op << ", mode " << piece.mode << ", flags 0x" << std::hex << piece.flags << std::dec
       << ", numVerts " << piece.numVerts << ", vertexSize " << piece.vertexSize << ", words";
  for (DWORD value : piece.words) *out << " 0x" << std::hex << value << std::dec;
  *out << "}";
}

class VertexBatch : public dlmtest::ListTest {
 public:
  DlmVertexBatch* batch() const { return dlm()->vertexBatch; }

  // An attribute call: its words through the shape's pointer, its bit given.
  void give(int pointer, DWORD flag, std::initializer_list<float> values) {
    DWORD* place = batch()->attributePointers[pointer];
    for (float value : values) *place++ = word(value);
    batch()->givenFlags |= flag;
  }
  void vertex3(float x, float y, float z) {
    give(23, DLMF_VERTEX3, {x, y, z});
    if (batch()->givenFlags != batch()->layout) _qlDlm_batchChangeLayout(dlm());
    _qlDlm_batchAdvance(dlm());
  }
  void color3(float r, float g, float b) { give(18, DLMF_COLOR3, {r, g, b}); }
  // A new primitive and its end, as the glBegin and glEnd handlers leave the
  // batch when nothing is continued.
  void begin(std::int32_t mode) {
    if (_qlDlm_batchPending(batch())) _qlDlm_batchFlushAndClose(dlm());
    batch()->mode = mode;
    batch()->primitiveFlags |= DLMF_BEGIN_FIRST;
  }
  void end() { batch()->primitiveFlags |= DLMF_END_AFTER; }
  void flush() {
    if (_qlDlm_batchPending(batch())) _qlDlm_batchFlushAndClose(dlm());
  }

  std::vector<Piece> pieces() const {
    std::vector<Piece> result;
    const DlmListBuilder* builder = dlm()->builder;
    for (std::uint32_t index = 0; index < builder->commandCount; ++index) {
      auto* command = static_cast<PackedPrimitiveBase*>(builder->commands[index]);
      result.push_back({command->op, command->mode, command->flags, command->numVerts, command->vertexSize,
                        Words(command->data, command->data + command->numVerts)});
    }
    return result;
  }
};

constexpr std::int32_t kPlain = op(DlmOp::PackedPrimitiveCommand);
constexpr std::int32_t kFast = op(DlmOp::FastPackedPrimitiveCommand);

TEST_F(VertexBatch, ScriptsCloseIntoTheirCommandsAndWords) {
  const DWORD one = word(1), two = word(2), three = word(3), zero = word(0);
  struct Case {
    const char* name;
    void (*script)(VertexBatch&);
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"one triangle",
       [](VertexBatch& t) {
         t.begin(GL_TRIANGLES);
         t.vertex3(1, 2, 3);
         t.vertex3(3, 2, 1);
         t.vertex3(0, 0, 0);
         t.end();
       },
       {{kFast, GL_TRIANGLES, 0x2, 11, 3, {0, 11, one, two, three, three, two, one, zero, zero, zero}}}},
      // The colour goes with the first record only: the layout changes at
      // the second vertex, which a piece of mode -1 continues.
      {"a colour before the first vertex",
       [](VertexBatch& t) {
         t.begin(GL_TRIANGLES);
         t.color3(1, 0, 0);
         t.vertex3(1, 2, 3);
         t.vertex3(3, 2, 1);
         t.vertex3(0, 0, 0);
         t.end();
       },
       {{kPlain, GL_TRIANGLES, 0x40000012, 8, 6, {0, 8, one, zero, zero, one, two, three}},
        {kPlain, -1, 0x80000002, 8, 3, {0, 8, three, two, one, zero, zero, zero}}}},
      {"a colour alone",
       [](VertexBatch& t) { t.color3(1, 2, 3); },
       {{kPlain, -1, 0x10, 5, 3, {0, 5, one, two, three}}}},
      // The index group's first two words hold nothing (written as zero).
      {"an index",
       [](VertexBatch& t) {
         t.give(17, DLMF_INDEX, {0, 0, 7});
         t.begin(GL_POINTS);
         t.vertex3(1, 1, 1);
         t.end();
       },
       {{kPlain, -1, 0x100, 5, 3, {0, 5, 0, 0, word(7)}}, {kFast, GL_POINTS, 0x2, 5, 3, {0, 5, one, one, one}}}},
      {"a vertex after the end",
       [](VertexBatch& t) {
         t.begin(GL_POINTS);
         t.vertex3(1, 1, 1);
         t.end();
         t.color3(2, 2, 2);
       },
       {{kFast, GL_POINTS, 0x2, 5, 3, {0, 5, one, one, one}}, {kPlain, -1, 0x10, 5, 3, {0, 5, two, two, two}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glNewList(1, GL_COMPILE);
    c.script(*this);
    flush();
    EXPECT_EQ(pieces(), c.pieces);
    EXPECT_FALSE(_qlDlm_batchPending(batch()));
    glEndList();
  }
}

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

  // Normal, colour and texture coordinates given in another order land in
  // record order: texture coordinates, colour, normal, vertex.
  glNewList(1, GL_COMPILE);
  begin(GL_POINTS);
  give(21, DLMF_NORMAL, {7, 8, 9});
  color3(4, 5, 6);
  give(15, DLMF_TEXCOORD2, {2, 3});
  vertex3(10, 11, 12);
  end();
  flush();
  Words expected{0, 13};
  for (float value : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) expected.push_back(word(value));
  ASSERT_EQ(pieces().size(), 1u);
  EXPECT_EQ(pieces()[0].words, expected);
  glEndList();
}

// A primitive that outgrows its block goes on in a new block: the first
// piece has the glBegin, the last the glEnd, and every vertex is kept.
TEST_F(VertexBatch, APrimitiveAcrossBlocksBeginsAndEndsOnce) {
  _qlDlm_setSegmentSize(1024);
  glNewList(1, GL_COMPILE);
  begin(GL_TRIANGLE_STRIP);
  constexpr int kVertices = 200;
  for (int index = 0; index < kVertices; ++index) vertex3(static_cast<float>(index), 0, 0);
  end();
  flush();
  const std::vector<Piece> closed = pieces();
  ASSERT_GE(closed.size(), 3u);
  std::vector<float> xs;
  for (std::size_t index = 0; index < closed.size(); ++index) {
    const Piece& piece = closed[index];
    EXPECT_EQ(piece.op, kPlain);
    EXPECT_EQ(piece.mode, index == 0 ? GL_TRIANGLE_STRIP : -1);
    EXPECT_EQ(piece.flags & DLMF_BEGIN_FIRST, index == 0 ? DLMF_BEGIN_FIRST : 0u);
    EXPECT_EQ(piece.flags & DLMF_END_AFTER, index + 1 == closed.size() ? DLMF_END_AFTER : 0u);
    ASSERT_EQ(piece.words[1], piece.numVerts);  // one segment
    for (std::uint32_t at = 2; at < piece.numVerts; at += 3) xs.push_back(std::bit_cast<float>(piece.words[at]));
  }
  ASSERT_EQ(xs.size(), static_cast<std::size_t>(kVertices));
  for (int index = 0; index < kVertices; ++index) EXPECT_EQ(xs[index], static_cast<float>(index));
  glEndList();
  _qlDlm_setSegmentSize(0);
}

TEST_F(VertexBatch, PackedPrimitivesRunPrintAndFreeTheirChunks) {
  OglEnvEntry& entry = _qlOgl_envTable[QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION];
  const char* saved = entry.value;
  entry.value = "TRUE";
  module().setResult("compileListVertices", 0x5000);
  glNewList(1, GL_COMPILE);
  begin(GL_TRIANGLES);
  vertex3(1, 2, 3);
  vertex3(3, 2, 1);
  vertex3(0, 0, 0);
  end();
  flush();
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
