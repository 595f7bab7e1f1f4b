// The replay of a packed display-list vertex block through dispatch slot
// 339 on the software vertex path: a block built by hand leaves what the
// equivalent immediate calls leave, and a malformed block is read within
// its words and ends.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/proc_tables.h"
#include "icd/dlm_vertex_block.h"
#include "pcm_cache_fixture.h"
#include "support/guarded_bytes.h"

namespace {

// A block being written: segments of records, as 32-bit words.
class BlockWriter {
 public:
  void segment(DWORD control) {
    open_ = words_.size();
    words_.push_back(control);
    words_.push_back(DLM_SEGMENT_HEADER_WORDS);
  }
  void floats(std::initializer_list<GLfloat> values) {
    for (GLfloat v : values) put(std::bit_cast<DWORD>(v));
  }
  void put(DWORD word) {
    words_.push_back(word);
    ++words_[open_ + 1];
  }
  const std::vector<DWORD>& words() const { return words_; }

 private:
  std::vector<DWORD> words_;
  std::size_t open_ = 0;
};

class VertexBlock : public pcmtest::CacheTest {
 protected:
  void replay(GLuint flags, const std::vector<DWORD>& words) { replay(flags, words.data(), words.size()); }
  void replay(GLuint flags, const DWORD* data, std::size_t words) {
    _qlGlob_slotProc<decltype(OcmProcRecord::ExecuteVertexBlock)>(context->glob, kExecuteVertexBlock)(
        flags, static_cast<GLuint>(words), 0, data, nullptr);
  }
  static constexpr int kExecuteVertexBlock = 119;
};

// The packed colour's bytes r, g, b, a in memory order.
DWORD packed(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  const GLubyte bytes[4] = {r, g, b, a};
  DWORD word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

TEST_F(VertexBlock, ABlockReplaysAsItsImmediateCalls) {
  // Records: back shininess, front diffuse, edge flag, two texture
  // coordinates, an index, a packed colour, a normal, a position.
  const GLuint layout = DLMF_BACK_SHININESS | DLMF_FRONT_DIFFUSE | DLMF_EDGE_FLAG | DLMF_TEXCOORD2 |
                        DLMF_TEXCOORD1 | DLMF_INDEX | DLMF_COLOR_UB | DLMF_NORMAL | DLMF_VERTEX3;
  struct Vertex {
    GLfloat shininess, diffuse[4];
    DWORD edge;
    GLfloat tex[2], index;
    GLubyte color[4];
    GLfloat normal[3], position[3];
  };
  const Vertex vertices[] = {
      {5, {0.1f, 0.2f, 0.3f, 0.4f}, 0, {1, 2}, 7, {10, 20, 30, 40}, {0, 0, 1}, {0, 0, 0}},
      {6, {0.5f, 0.6f, 0.7f, 0.8f}, 1, {3, 4}, 8, {50, 60, 70, 80}, {0, 1, 0}, {1, 0, 0}},
      {7, {0.9f, 1.0f, 0.0f, 0.1f}, 2, {5, 6}, 9, {90, 100, 110, 120}, {1, 0, 0}, {2, 0, 0}},
      {8, {0.2f, 0.4f, 0.6f, 0.8f}, 1, {7, 8}, 10, {130, 140, 150, 160}, {0, 0, -1}, {3, 0, 0}},
  };
  BlockWriter block;
  for (int v = 0; v < 4; ++v) {
    // The second pair ends the triangle and begins lines.
    if (v == 0) block.segment(0);
    if (v == 2) block.segment(DLM_SEGMENT_BEGINS | GL_LINES);
    const Vertex& x = vertices[v];
    block.floats({x.shininess, x.diffuse[0], x.diffuse[1], x.diffuse[2], x.diffuse[3]});
    block.put(x.edge);
    block.floats({x.tex[0], x.tex[1], 0, 0, x.index});
    block.put(packed(x.color[0], x.color[1], x.color[2], x.color[3]));
    block.floats({x.normal[0], x.normal[1], x.normal[2], x.position[0], x.position[1], x.position[2]});
  }
  // Attributes after the last vertex: a block without a vertex bit.
  BlockWriter tail;
  tail.segment(0);
  tail.floats({0.25f, 0.5f, 0.75f, 1.0f, 0, 1, 0});

  const Outcome replayed = outcome([&] {
    glBegin(GL_TRIANGLES);
    replay(layout | DLMF_BEGIN_FIRST | DLMF_END_AFTER, block.words());
    replay(DLMF_COLOR4 | DLMF_NORMAL, tail.words());
    glEnd();
  });
  const Outcome expected = outcome([&] {
    glBegin(GL_TRIANGLES);
    for (int v = 0; v < 4; ++v) {
      if (v == 2) {
        glEnd();
        glBegin(GL_LINES);
      }
      const Vertex& x = vertices[v];
      glMaterialf(GL_BACK, GL_SHININESS, x.shininess);
      glMaterialfv(GL_FRONT, GL_DIFFUSE, x.diffuse);
      glEdgeFlag(static_cast<GLboolean>(x.edge));
      glTexCoord2fv(x.tex);
      glIndexf(x.index);
      glColor4ubv(x.color);
      glNormal3fv(x.normal);
      glVertex3fv(x.position);
    }
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glNormal3f(0, 1, 0);
    glEnd();
  });
  ASSERT_EQ(expected.batches.size(), 2u);
  EXPECT_EQ(replayed, expected);
  EXPECT_EQ(icdtest::values(ogl->current.currentColor), icdtest::values(0.25, 0.5, 0.75, 1));
}

// Segment lengths that cannot be: shorter than the header ends the block;
// longer than the block is cut at its end. The block ends at an
// inaccessible page, so a word read past it faults.
TEST_F(VertexBlock, AMalformedBlockIsReadWithinItsWords) {
  struct Case {
    const char* what;
    std::vector<DWORD> words;
    std::vector<int> vertices;  // handed over, by x
  };
  const DWORD x1 = std::bit_cast<DWORD>(1.0f);
  const DWORD x2 = std::bit_cast<DWORD>(2.0f);
  const DWORD y = 0;
  const std::vector<Case> cases = {
      {"length 0 ends the block", {0, 0, x1, y, 0, 4, x2, y}, {}},
      {"length 1 ends the block", {0, 4, x1, y, 0, 1, x2, y}, {1}},
      {"a segment past the end is cut there", {0, 1000, x1, y, x2}, {1}},
      {"a lone header", {0, 2}, {}},
      {"half a header", {0}, {}},
  };
  for (const Case& c : cases) {
    qltest::GuardedBytes bytes(c.words.size() * sizeof(DWORD));
    std::memcpy(bytes.data(), c.words.data(), c.words.size() * sizeof(DWORD));
    glBegin(GL_POINTS);
    replay(DLMF_VERTEX2, bytes.as<DWORD>(), c.words.size());
    glEnd();
    const std::vector<pcmtest::Batch> got = takeBatches();
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].ids(), c.vertices) << c.what;
  }
  // A layout of no attributes reads no records, however long its segments.
  const DWORD empty[] = {0, 6, 1, 2, 3, 4};
  glBegin(GL_POINTS);
  replay(0, empty, 6);
  glEnd();
  EXPECT_EQ(takeBatches().at(0).count, 0u);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

}  // namespace
