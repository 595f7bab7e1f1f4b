// The facing stages over whole batches (runs of equal facing, the reverse
// bit, degenerate and homogeneous areas) and the attribute copy (clamped
// unlit colours, edge flags, indexes, feedback texture coordinates).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "pcm_stage_fixture.h"

namespace {

using pcmtest::StageRun;
using pcmtest::StageTest;

class FacingStages : public StageTest {
 protected:
  // The runs the facing stage of the slot gives over the batch of the last
  // draw, headed as the hand-off heads triangles, strips and polygons.
  std::vector<int> facingRuns(const StageRun& drawn, int slot) {
    // The stage reaches its vertices through the sequential blocks, which refer to this array, so
    // the captured vertices are put back before each call. Two slots can thus be run over the same
    // draw.
    std::copy(drawn.vertices.begin(), drawn.vertices.end(), pcm->vertices);
    std::vector<PcmPrimHeader> headers;
    const DWORD n = static_cast<DWORD>(drawn.vertices.size());
    PcmVertexPtrBlock* blocks = pcm->sequentialBlocks;
    if (drawn.primitive == GL_TRIANGLES) {
      for (DWORD j = 0; j + 3 <= n; j += 3) headers.push_back({blocks + j, 3, GL_TRIANGLES, PCM_PRIM_TRIANGLES, 0});
    } else if (drawn.primitive == GL_TRIANGLE_STRIP) {
      // Each vertex from the third on completes a triangle sharing two vertices with the one
      // before. Odd members wind the other way, so they carry the reversed bit: four vertices give
      // headers at 0 and 1, the second one reversed.
      for (DWORD j = 0; j + 3 <= n; ++j) {
        headers.push_back({blocks + j, 3, GL_TRIANGLE_STRIP,
                           PCM_PRIM_STRIP_TRIANGLE | ((j & 1) != 0 ? PCM_PRIM_REVERSED : 0), 0});
      }
    } else {
      headers.push_back({blocks, n, drawn.primitive, PCM_PRIM_KIND_OF_MODE[drawn.primitive], 0});
    }
    PcmPipelineRun run{};
    run.pcm = pcm;
    run.icd = context;
    std::vector<int> runs;
    // The size of a result is the number of primitives in the run and its sign is the facing,
    // positive for front. For two front triangles and one back, the first call sees three headers
    // and returns 2, and the second sees one and returns -1.
    for (size_t p = 0; p < headers.size();) {
      run.header = &headers[p];
      const int result =
          pcm->stageTable.slots[slot](n, blocks, static_cast<DWORD>(headers.size() - p), &run);
      runs.push_back(result);
      // A result of 0 would not advance p and the loop would never end. It is recorded first, so
      // the comparison in the test reports it.
      if (result == 0) break;
      p += static_cast<size_t>(result < 0 ? -result : result);
    }
    return runs;
  }
};

TEST_F(FacingStages, RunsOfPrimitives) {
  using V = std::vector<GLfloat>;  // x, y, or x, y, z, w
  struct Case {
    std::string name;
    GLenum mode;
    std::vector<V> vertices;
    std::vector<int> ccw;  // the runs under GL_CCW
    std::vector<int> cw;   // and under GL_CW
  };
  std::vector<V> alternating;
  std::vector<int> alternatingRuns;
  // Even triangles run counter-clockwise; odd ones have their last two vertices swapped. No two
  // neighbours share a facing, so each run has length 1 and the signs alternate.
  for (int t = 0; t < 10; ++t) {
    const GLfloat x = static_cast<GLfloat>(t) * 0.1f - 0.9f;
    alternating.push_back({x, 0});
    alternating.push_back(t % 2 == 0 ? V{x + 0.05f, 0} : V{x, 0.05f});
    alternating.push_back(t % 2 == 0 ? V{x, 0.05f} : V{x + 0.05f, 0});
    alternatingRuns.push_back(t % 2 == 0 ? 1 : -1);
  }
  std::vector<int> alternatingCw;
  for (int r : alternatingRuns) alternatingCw.push_back(-r);
  // A zero area counts as back under either front face, which is why the degenerate triangle
  // expects -1 in both lists. In the consistent strip the second triangle has a clockwise area,
  // but its reversed bit turns it to front and it joins the first in a run of 2. The first
  // pentagon starts with three points on a line, so its facing has to come from its later
  // vertices.
  const std::vector<Case> cases = {
      {"counter-clockwise triangle", GL_TRIANGLES, {{0, 0}, {0.5f, 0}, {0, 0.5f}}, {1}, {-1}},
      {"clockwise triangle", GL_TRIANGLES, {{0, 0}, {0, 0.5f}, {0.5f, 0}}, {-1}, {1}},
      {"degenerate triangle", GL_TRIANGLES, {{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}}, {-1}, {-1}},
      {"two front triangles, one back", GL_TRIANGLES,
       {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0, 0}, {0.5f, 0}, {0, 0.5f}, {0, 0}, {0, 0.5f}, {0.5f, 0}}, {2, -1}, {-2, 1}},
      {"strip, consistent winding", GL_TRIANGLE_STRIP, {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}}, {2}, {-2}},
      {"strip, second member wound like the first", GL_TRIANGLE_STRIP,
       {{0, 0}, {0.5f, 0}, {0, 0.5f}, {-0.5f, -0.5f}}, {1, -1}, {-1, 1}},
      {"ten alternating triangles", GL_TRIANGLES, alternating, alternatingRuns, alternatingCw},
      {"quad", GL_POLYGON, {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}, {1}, {-1}},
      {"pentagon, first fan triangle degenerate", GL_POLYGON,
       {{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.25f, 0.25f}, {0, 0.25f}}, {1}, {-1}},
      {"homogeneous triangle", GL_TRIANGLES, {{0, 0, 0, 2}, {1, 0, 0, 2}, {0, 1, 0, 2}}, {1}, {-1}},
      {"homogeneous quad", GL_POLYGON, {{0, 0, 0, 2}, {1, 0, 0, 1}, {1, 1, 0, 3}, {0, 1, 0, 2}}, {1}, {-1}},
      {"pentagon reaching a point at infinity", GL_POLYGON,
       {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 0}, {0, 1, 0, 1}, {-1, 0.5f, 0, 1}}, {1}, {-1}},
  };
  for (const Case& c : cases) {
    for (GLenum front : {GL_CCW, GL_CW}) {
      SCOPED_TRACE(c.name + (front == GL_CW ? ", GL_CW" : ", GL_CCW"));
      glFrontFace(front);
      glBegin(c.mode);
      for (const V& v : c.vertices) {
        if (v.size() == 4) {
          glVertex4fv(v.data());
        } else {
          glVertex2fv(v.data());
        }
      }
      glEnd();
      const StageRun drawn = only();
      const std::vector<int>& expected = front == GL_CCW ? c.ccw : c.cw;
      EXPECT_EQ(facingRuns(drawn, PCM_STAGE_FACING), expected);
      // The projective stage must agree with the plain one on every case, those with w 1 and those
      // with other values of w alike.
      EXPECT_EQ(facingRuns(drawn, PCM_STAGE_FACING_PROJECTIVE), expected);
    }
  }
}

// An area that is not a number decides by its sign bit, without a crash.
TEST_F(FacingStages, NotANumberArea) {
  // Built by hand and passed straight to the facing function. The sign of the resulting NaN is not
  // fixed, so either facing is accepted, with and without the reverse flag.
  PcmVertex vertices[3] = {};
  const GLfloat nan = std::numeric_limits<GLfloat>::quiet_NaN();
  vertices[0].clipCoord[0] = nan;
  vertices[1].clipCoord[0] = 1;
  vertices[2].clipCoord[1] = 1;
  PcmVertexPtrBlock blocks[3] = {{&vertices[0], 0}, {&vertices[1], 1}, {&vertices[2], 2}};
  for (int reverse : {0, 1}) {
    const int facing = _qlPcm_primitiveFacing(3, blocks, reverse, 0);
    EXPECT_TRUE(facing == 1 || facing == 2);
  }
  // Two vertices enclose no area, and the answer is 2.
  EXPECT_EQ(_qlPcm_primitiveFacing(2, blocks, 0, 0), 2);
}

class CopyStage : public StageTest {};

// Unlit colours are clamped into the vertices; edge flags come per vertex.
TEST_F(CopyStage, UnlitColoursAndEdgeFlags) {
  glBegin(GL_TRIANGLES);
  glColor3f(2, -1, 0.5f);
  glVertex2f(0, 0);
  glColor4f(0.25f, 0.5f, 0.75f, 3);
  glEdgeFlag(GL_FALSE);
  glVertex2f(1, 0);
  // The edge flag is current state and stays false from the vertex before, hence the expected
  // flags 1, 0, 0. The NaN alpha must be clamped to 0, which a clamp can miss because every
  // ordered comparison with NaN is false.
  glColor4f(0, 1, -0.0f, std::numeric_limits<GLfloat>::quiet_NaN());
  glVertex2f(0, 1);
  glEnd();
  const StageRun run = only();
  ASSERT_EQ(run.vertices.size(), 3u);
  const std::vector<std::vector<GLfloat>> colors = {{1, 0, 0.5f, 1}, {0.25f, 0.5f, 0.75f, 1}, {0, 1, 0, 0}};
  const std::vector<DWORD> edgeFlags = {1, 0, 0};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::vector<GLfloat>(run.vertices[i].color, run.vertices[i].color + 4), colors[i]);
    EXPECT_EQ(run.vertices[i].edgeFlag, edgeFlags[i]);
  }
}

// Indexes, current edge flags and feedback texture coordinates, from the
// cache or the current values, through the stage itself.
TEST_F(CopyStage, IndexesEdgeFlagsAndFeedbackTexCoords) {
  PcmVertexCache& cache = *pcm->cache;
  OglCurrentState& current = ogl->current;
  // The current values differ from those put in the cache below (index 5 against 7.5, edge flag 0
  // against 1), so each result shows which source the stage read.
  current.currentIndex = 5;
  current.currentEdgeFlag = 0;
  const GLfloat currentTex[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::copy(currentTex, currentTex + 4, current.currentTexCoord);
  cache.indexes[0] = 7.5f;
  cache.edgeFlags[0] = 1;
  const GLfloat cacheTex[4] = {0.5f, 0, 0, 1};
  std::copy(cacheTex, cacheTex + 4, cache.texCoords[0]);
  struct Case {
    std::string name;
    DWORD anyGiven;
    bool feedback;
    GLfloat index;
    DWORD edgeFlag;
    std::vector<GLfloat> texCoord;
  };
  // The given bits choose the source for each attribute separately. In the last case S is given
  // but feedback is off, so the texture coordinates must keep the 9s they are filled with before
  // the call.
  const std::vector<Case> cases = {
      {"from the cache", PCM_GIVEN_XY | PCM_GIVEN_INDEX | PCM_GIVEN_EDGE_FLAG | PCM_GIVEN_S, true, 7.5f, 1,
       {0.5f, 0, 0, 1}},
      {"current values", PCM_GIVEN_XY, true, 5, 0, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"no texture coordinates outside feedback", PCM_GIVEN_XY | PCM_GIVEN_S, false, 5, 0, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache.anyGiven = c.anyGiven;
    // Asks the stage for the index and the edge flag of each vertex, while the texture features
    // are cleared below so that feedback alone decides whether texture coordinates are copied.
    pcm->addedVertexData = VDF_INDEX_PER_VERTEX | VDF_EDGE_FLAG_PER_VERTEX;
    pcm->features &= ~(PCM_FEATURE_TEXCOORDS | PCM_FEATURE_TEXGEN);
    pcm->primitiveState = c.feedback ? pcm->primitiveState | PCM_PRIMSTATE_FEEDBACK
                                     : pcm->primitiveState & ~PCM_PRIMSTATE_FEEDBACK;
    PcmVertex& v = pcm->vertices[0];
    // A value found in neither source, so coordinates the stage left alone can be told from copied
    // ones.
    std::fill(v.texCoord, v.texCoord + 4, 9.0f);
    PcmPipelineRun run{};
    run.pcm = pcm;
    run.icd = context;
    EXPECT_EQ(pcm->stageTable.slots[PCM_STAGE_COPY_ATTRIBUTES](1, pcm->sequentialBlocks, 1, &run), 0);
    EXPECT_EQ(v.colorIndex, c.index);
    EXPECT_EQ(v.edgeFlag, c.edgeFlag);
    EXPECT_EQ(std::vector<GLfloat>(v.texCoord, v.texCoord + 4), c.texCoord);
  }
}

}  // namespace
