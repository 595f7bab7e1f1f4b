// The batches the hand-off builds and the runs the runner hands to the
// device module's rasterizer slots, seen through the recording module: each
// call's slot, vertex-data word, primitive count and headers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pcm_draw_fixture.h"

namespace {

using pcmtest::Draw;
using pcmtest::Header;

class Runner : public pcmtest::DrawTest {
 protected:
  // n vertices of the primitive on a small counter-clockwise spiral, all
  // inside the view volume.
  void drawSpiral(GLenum mode, int n) {
    glBegin(mode);
    for (int i = 0; i < n; ++i) {
      const double a = 0.3 * i;
      const double r = 0.2 + 0.5 * (i % 2);
      glVertex2f(static_cast<GLfloat>(r * std::cos(a)), static_cast<GLfloat>(r * std::sin(a)));
    }
    glEnd();
  }
};

// Each primitive's batch: the slot, the primitive counts and the headers.
TEST_F(Runner, Batches) {
  struct Case {
    std::string name;
    GLenum mode;
    int vertices;
    std::vector<std::string> slots;
    std::vector<int> primitives;
    std::vector<Header> firstHeaders;  // of the first call
  };
  const Header tri{3, PCM_PRIM_TRIANGLES};
  const std::vector<Case> cases = {
      {"points", GL_POINTS, 5, {"rasterizeFront[0]"}, {1}, {{5, PCM_PRIM_POINTS}}},
      {"no points", GL_POINTS, 0, {}, {}, {}},
      {"lines, odd count", GL_LINES, 5, {"rasterizeFront[1]"}, {1}, {{4, PCM_PRIM_LINES}}},
      {"a single line-loop vertex", GL_LINE_LOOP, 1, {}, {}, {}},
      {"line loop", GL_LINE_LOOP, 4, {"rasterizeFront[2]"}, {1}, {{4, PCM_PRIM_LINE_LOOP}}},
      {"line strip", GL_LINE_STRIP, 3, {"rasterizeFront[3]"}, {1}, {{3, PCM_PRIM_LINE_STRIP}}},
      {"7 triangle vertices", GL_TRIANGLES, 7, {"rasterizeFront[4]"}, {2}, {tri, tri}},
      {"triangle strip of 5", GL_TRIANGLE_STRIP, 5, {"rasterizeFront[5]"}, {3},
       {{3, PCM_PRIM_STRIP_TRIANGLE},
        {3, PCM_PRIM_STRIP_TRIANGLE | PCM_PRIM_REVERSED},
        {3, PCM_PRIM_STRIP_TRIANGLE}}},
      {"fan of 4", GL_TRIANGLE_FAN, 4, {"rasterizeFront[6]"}, {2},
       {{3, PCM_PRIM_FAN_TRIANGLE | PCM_PRIM_REVERSED}, {3, PCM_PRIM_FAN_TRIANGLE | PCM_PRIM_REVERSED}}},
      {"9 quad vertices", GL_QUADS, 9, {"rasterizeFront[7]"}, {2}, {{4, PCM_PRIM_QUADS}, {4, PCM_PRIM_QUADS}}},
      {"quad strip of 7", GL_QUAD_STRIP, 7, {"rasterizeFront[8]"}, {2},
       {{4, PCM_PRIM_QUAD_STRIP_QUAD}, {4, PCM_PRIM_QUAD_STRIP_QUAD | PCM_PRIM_REVERSED}}},
      {"polygon", GL_POLYGON, 5, {"rasterizeFront[9]"}, {1}, {{5, PCM_PRIM_POLYGON}}},
      {"600 triangle vertices", GL_TRIANGLES, 600, {"rasterizeFront[4]", "rasterizeFront[4]", "rasterizeFront[4]"},
       {85, 85, 30}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drawSpiral(c.mode, c.vertices);
    const std::vector<Draw> drawn = take();
    std::vector<std::string> slots;
    std::vector<int> primitives;
    for (const Draw& d : drawn) {
      slots.push_back(d.slot);
      primitives.push_back(d.primitives);
    }
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(primitives, c.primitives);
    if (!c.firstHeaders.empty() && !drawn.empty()) {
      EXPECT_EQ(drawn[0].headers, c.firstHeaders);
    }
  }
}

// The blocks of fan, strip and quad-strip members: fans list V(j+1), V0,
// V(j+2); odd quad-strip members start at their second vertex.
TEST_F(Runner, MemberVertices) {
  struct Case {
    GLenum mode;
    int vertices;
    std::vector<std::vector<DWORD>> members;
  };
  const std::vector<Case> cases = {
      {GL_TRIANGLE_FAN, 5, {{1, 0, 2}, {2, 0, 3}, {3, 0, 4}}},
      {GL_TRIANGLE_STRIP, 4, {{0, 1, 2}, {1, 2, 3}}},
      {GL_QUAD_STRIP, 8, {{0, 1, 3, 2}, {3, 2, 4, 5}, {4, 5, 7, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    drawSpiral(c.mode, c.vertices);
    const std::vector<Draw> drawn = take();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].members, c.members);
  }
}

// The vertex-data word of a batch: colours given per vertex add RGBA, edge
// flags add the edge-flag bit only for independent triangles, quads and
// polygons (strips and fans draw every edge), and a w given per
// vertex adds the reciprocal-w bit only where texture coordinates are
// needed.
TEST_F(Runner, VertexData) {
  struct Case {
    std::string name;
    GLenum mode;
    bool color;
    bool edgeFlag;
    bool w;
    bool texturing;
    DWORD added;
  };
  const std::vector<Case> cases = {
      {"nothing given", GL_TRIANGLES, false, false, false, false, 0},
      {"colours", GL_TRIANGLES, true, false, false, false, VDF_RGBA_PER_VERTEX},
      {"edge flags on triangles", GL_TRIANGLES, false, true, false, false, VDF_EDGE_FLAG_PER_VERTEX},
      {"edge flags on lines", GL_LINES, false, true, false, false, 0},
      {"edge flags on a polygon", GL_POLYGON, false, true, false, false, VDF_EDGE_FLAG_PER_VERTEX},
      {"edge flags on a strip", GL_TRIANGLE_STRIP, false, true, false, false, 0},
      {"edge flags on a fan", GL_TRIANGLE_FAN, false, true, false, false, 0},
      {"w, texturing", GL_TRIANGLES, false, false, true, true, VDF_W_RECIPROCAL_PER_VERTEX},
      {"w, no texturing", GL_TRIANGLES, false, false, true, false, 0},
      {"texturing, no w", GL_TRIANGLES, false, false, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.texturing) glEnable(GL_TEXTURE_2D);
    glBegin(c.mode);
    for (int i = 0; i < 3; ++i) {
      if (c.color) glColor3f(1, 0, 0);
      if (c.edgeFlag) glEdgeFlag(GL_TRUE);
      const GLfloat x = i == 1 ? 0.5f : 0, y = i == 2 ? 0.5f : 0;
      if (c.w) {
        glVertex4f(x, y, 0, 1);
      } else {
        glVertex2f(x, y);
      }
    }
    glEnd();
    const std::vector<Draw> drawn = take();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].vertexData & VDF_W_RECIPROCAL_PER_VERTEX & pcm->baseVertexData, 0u);
    EXPECT_EQ(drawn[0].vertexData, pcm->baseVertexData | c.added);
    glDisable(GL_TEXTURE_2D);
  }
}

// With back faces culled, the back run reaches no slot and the front run
// after it gets its own vertices.
TEST_F(Runner, CulledRun) {
  ogl->polygon.cullFaceMode = GL_BACK;  // the record, as glCullFace sets it
  glEnable(GL_CULL_FACE);
  glBegin(GL_TRIANGLES);
  const GLfloat v[][2] = {{0, 0}, {0, 0.5f}, {0.5f, 0},  // back
                          {0, 0}, {0.5f, 0}, {0, 0.5f},  // front
                          {0.1f, 0.1f}, {0.6f, 0.1f}, {0.1f, 0.6f}};
  for (int i = 0; i < 9; ++i) {
    glColor3f(static_cast<GLfloat>(i) / 8, 0, 0);
    glVertex2fv(v[i]);
  }
  glEnd();
  const std::vector<Draw> drawn = take();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].slot, "rasterizeFront[4]");
  EXPECT_EQ(drawn[0].members, (std::vector<std::vector<DWORD>>{{3, 4, 5}, {6, 7, 8}}));
  std::vector<GLfloat> reds;
  for (const std::vector<GLfloat>& c : drawn[0].colors) {
    for (size_t i = 0; i < c.size(); i += 4) reds.push_back(c[i]);
  }
  EXPECT_EQ(reds, (std::vector<GLfloat>{3.f / 8, 4.f / 8, 5.f / 8, 6.f / 8, 7.f / 8, 1}));
}

// A fan whose culled runs come before and between the drawn ones: every
// drawn triangle has the hub's colour at the hub, whichever entry its run
// starts with.
TEST_F(Runner, CulledFanRunsKeepTheHub) {
  ogl->polygon.cullFaceMode = GL_BACK;  // the record, as glCullFace sets it
  glEnable(GL_CULL_FACE);
  struct Case {
    std::string name;
    std::vector<double> angles;  // of the rim vertices, in degrees: a triangle is back where they fall
    std::vector<int> drawnPrimitives;
  };
  const std::vector<Case> cases = {
      {"back, back, front, front", {60, 40, 20, 40, 60}, {2}},
      {"front, back, front", {10, 30, 20, 50}, {1, 1}},
      {"back, front, back, front", {40, 20, 30, 10, 50}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glBegin(GL_TRIANGLE_FAN);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glVertex2f(0, 0);
    for (size_t i = 0; i < c.angles.size(); ++i) {
      const double a = c.angles[i] * 3.14159265358979 / 180;
      const double r = 0.3 + 0.1 * static_cast<double>(i);
      glColor4f(1, static_cast<GLfloat>(i) / 8, 0, 1);
      glVertex2f(static_cast<GLfloat>(r * std::cos(a)), static_cast<GLfloat>(r * std::sin(a)));
    }
    glEnd();
    const std::vector<Draw> drawn = take();
    std::vector<int> primitives;
    for (const Draw& d : drawn) {
      primitives.push_back(d.primitives);
      EXPECT_EQ(d.slot, "rasterizeFront[6]");
      for (const std::vector<GLfloat>& colors : d.colors) {
        ASSERT_EQ(colors.size(), 12u);
        EXPECT_EQ(std::vector<GLfloat>(colors.begin() + 4, colors.begin() + 8),
                  (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1}));
      }
    }
    EXPECT_EQ(primitives, c.drawnPrimitives);
  }
}

// A batch wholly beyond the left plane is rejected after the first stage:
// it has clip coordinates, but no per-vertex stage wrote a colour.
TEST_F(Runner, RejectedBatch) {
  for (PcmVertex& v : pcm->vertices) v.color[0] = -1;
  glBegin(GL_TRIANGLES);
  glColor3f(1, 1, 1);
  glVertex2f(-3, 0);
  glVertex2f(-2, 0);
  glVertex2f(-2, 1);
  glEnd();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(pcm->vertices[1].clipCoord[0], -2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pcm->vertices[i].color[0], -1);
}

// A triangle list whose third triangle crosses the near plane: the first
// two reach the triangle slot in one call, the third the polygon slot, the
// rest the triangle slot again.
TEST_F(Runner, ClippedSubRuns) {
  glBegin(GL_TRIANGLES);
  for (int j = 0; j < 5; ++j) {
    const GLfloat z = j == 2 ? -2.0f : 0.0f;
    glVertex3f(0, 0, 0);
    glVertex3f(0.5f, 0, z);
    glVertex3f(0, 0.5f, 0);
  }
  glEnd();
  std::vector<std::string> slots;
  std::vector<int> primitives;
  for (const Draw& d : take()) {
    slots.push_back(d.slot);
    primitives.push_back(d.primitives);
  }
  EXPECT_EQ(slots, (std::vector<std::string>{"rasterizeFront[4]", "rasterizeFront[9]", "rasterizeFront[4]"}));
  EXPECT_EQ(primitives, (std::vector<int>{2, 1, 2}));
}

// A polygon that a full cache splits: the piece that goes on carries
// 0x1000, the piece that continues it 0x2000; so do the pieces of a line
// strip. A split line loop goes on as line-strip pieces (closed by its
// first vertex again at the end).
TEST_F(Runner, SplitPrimitives) {
  struct Case {
    GLenum mode;
    std::vector<DWORD> flags;  // of each call's first header
  };
  const std::vector<Case> cases = {
      {GL_POLYGON, {PCM_PRIM_POLYGON | PCM_PRIM_OPEN, PCM_PRIM_POLYGON | PCM_PRIM_CONTINUED}},
      {GL_LINE_STRIP, {PCM_PRIM_LINE_STRIP, PCM_PRIM_LINE_STRIP | PCM_PRIM_CONTINUED}},
      {GL_LINE_LOOP, {PCM_PRIM_LINE_STRIP, PCM_PRIM_LINE_STRIP | PCM_PRIM_CONTINUED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    drawSpiral(c.mode, 300);
    std::vector<DWORD> flags;
    for (const Draw& d : take()) flags.push_back(d.headers[0].flags);
    ASSERT_GE(flags.size(), c.flags.size());
    flags.resize(c.flags.size());
    EXPECT_EQ(flags, c.flags);
  }
}

// A fan whose first two triangles face front and the last two back, under
// two-sided lighting: the hub is lit once per run, each run's triangles
// with that run's hub colour.
TEST_F(Runner, FanHubLitPerRun) {
  glEnable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  const GLfloat front[] = {1, 0, 0, 1};
  const GLfloat back[] = {0, 0, 1, 1};
  const GLfloat zero[] = {0, 0, 0, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
  glMaterialfv(GL_FRONT, GL_EMISSION, front);
  glMaterialfv(GL_BACK, GL_EMISSION, back);
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(0, 0, 1);
  const GLfloat v[][2] = {{0, 0}, {0.5f, 0}, {0.4f, 0.3f}, {0.2f, 0.5f}, {0.4f, 0.7f}, {0.5f, 0.6f}};
  for (const auto& p : v) glVertex2fv(p);
  glEnd();
  const std::vector<Draw> drawn = take();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].slot, "rasterizeFront[6]");
  EXPECT_EQ(drawn[1].slot, "rasterizeBack[6]");
  EXPECT_EQ(drawn[0].primitives, 2);
  EXPECT_EQ(drawn[1].primitives, 2);
  // The hub is the second vertex of every fan triangle.
  for (size_t d = 0; d < 2; ++d) {
    const GLfloat* expected = d == 0 ? front : back;
    for (const std::vector<GLfloat>& c : drawn[d].colors) {
      EXPECT_EQ(std::vector<GLfloat>(c.begin() + 4, c.begin() + 8), std::vector<GLfloat>(expected, expected + 4));
    }
  }
}

// A stage that abandons the batch in the fan's second run: the runner puts
// back the fan's first block, the vertex-data word and the clip scratch on
// the way out.
PcmStageProc g_lastPerVertexStage = nullptr;
int g_perVertexRuns = 0;
int abandonSecondRun(DWORD vertexCount, PcmVertexPtrBlock* blocks, DWORD primitiveCount, PcmPipelineRun* run) {
  g_lastPerVertexStage(vertexCount, blocks, primitiveCount, run);
  if (++g_perVertexRuns < 2) return 0;
  run->pcm->vertexData |= VDF_EDGE_FLAG_PER_VERTEX;
  _qlPcm_scratchAlloc(run->pcm, 64, 8);
  return -1;
}
void installAbandoningStage(IcdContext* context, const PcmVertexCache&) {
  PcmPipeline& pipeline = context->pcm->pipeline;
  PcmStageProc& last = pipeline.procs[pipeline.counts[PCM_GROUP_FIRST] + pipeline.counts[PCM_GROUP_PER_VERTEX] - 1];
  if (last != &abandonSecondRun) g_lastPerVertexStage = last;
  last = &abandonSecondRun;
}

TEST_F(Runner, AnAbandonedBatchPutsBackWhatItChanged) {
  glEnable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  g_perVertexRuns = 0;
  _qlPcm_observeHandOff(&installAbandoningStage);
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(0, 0, 1);
  const GLfloat v[][2] = {{0, 0}, {0.5f, 0}, {0.4f, 0.3f}, {0.2f, 0.5f}, {0.4f, 0.7f}, {0.5f, 0.6f}};
  for (const auto& p : v) glVertex2fv(p);
  glEnd();
  _qlPcm_observeHandOff(nullptr);
  EXPECT_EQ(g_perVertexRuns, 2);
  const std::vector<Draw> drawn = take();
  ASSERT_EQ(drawn.size(), 1u);  // the front run; the back run was abandoned
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pcm->sequentialBlocks[i].vertex, &pcm->vertices[i]);
  EXPECT_EQ(pcm->vertexData & VDF_EDGE_FLAG_PER_VERTEX, 0u);
  EXPECT_EQ(pcm->clipScratch.cursor, pcm->clipScratch.start);
}

// The vertex counts of a run of n primitives, and where the next starts.
TEST(RunVertexCount, ByPrimitive) {
  struct Case {
    GLenum type;
    DWORD n;
    DWORD vertices;
    DWORD advance;
  };
  const Case cases[] = {
      {GL_TRIANGLES, 2, 6, 6},      {GL_TRIANGLE_STRIP, 3, 5, 3}, {GL_TRIANGLE_FAN, 3, 5, 3},
      {GL_QUADS, 2, 8, 8},          {GL_QUAD_STRIP, 2, 6, 4},     {GL_POLYGON, 1, 7, 7},
      {GL_LINE_STRIP, 1, 7, 7},     {GL_POINTS, 1, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DWORD vertices = 7;
    DWORD advance = 0;
    _qlPcm_runVertexCount(c.n, c.type, &vertices, &advance);
    EXPECT_EQ(vertices, c.vertices);
    EXPECT_EQ(advance, c.advance);
  }
}

}  // namespace
