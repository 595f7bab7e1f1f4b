// Texture tiling: the splitter's triangles per primitive, the tiles a
// triangle's coordinates cover with their loads and the pending commands
// submitted before each, the coordinates relative to the tile, the tile
// memory, the guards on sizes and coordinates, and the clipper's pieces.
#include "core/texture_tiling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/selection_words.h"
#include "dsm_harness.h"
#include "escape/ogl_cmd.h"
#include "icd/ogl_texture.h"

namespace {

using qlp::board::RegWrite;

// What one emitter call drew: its begin code and its vertices' window x (or
// texture coordinates).
struct Piece {
  DWORD primitive = 0;
  std::vector<float> x;
  std::vector<std::pair<float, float>> st;
};

// Walks the decoded register writes of one batch. A write to 0xCB0008 opens a piece, and writes
// ahead of the first one, such as set-up words, are skipped. Later writes go to the piece opened
// last: 0xCB0020 carries its begin code, 0xCA2200 a vertex's window x.
std::vector<Piece> piecesOf(const std::vector<DWORD>& words) {
  std::vector<Piece> pieces;
  for (const RegWrite& w : qlp::board::decode(words)) {
    if (w.reg == 0xCB0008) pieces.emplace_back();
    if (pieces.empty()) continue;
    if (w.reg == 0xCB0020) pieces.back().primitive = w.value;
    if (w.reg == 0xCA2200) pieces.back().x.push_back(std::bit_cast<float>(w.value));
    // s opens the pair with t at 0 and the write to 0xCA3044 then fills t in, so s has to precede
    // t in the stream; back() on an empty list would be undefined.
    if (w.reg == 0xCA3040) pieces.back().st.push_back({std::bit_cast<float>(w.value), 0.0f});
    if (w.reg == 0xCA3044) pieces.back().st.back().second = std::bit_cast<float>(w.value);
  }
  return pieces;
}

// Gives a test its texture, residency record and vertex storage. A test calls size() to make the
// texture current, triangle() to build the run and draw() to send it, then loads() or batches() to
// read what reached the endpoint.
class TextureTilingTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    DsmPrivateContext* r = record();
    // Window x = ndc x / 2: vertex i of a run lies at X = i.
    r->viewportHalfWidth = 0.5f;
    r->viewportHalfHeight = 1.0f;
    r->rmmf = RMMF_COLOR_RGBA;
    texture = std::make_unique<OglTextureObject>();
    r->residentTexture = reinterpret_cast<DsmTextureHandle*>(residency);
    // Starts with no tile remembered for this texture, so a test's first tiled draw has to load.
    _qlTalvorDSM_forgetTile(r->residentTexture);
  }
  void TearDown() override {
    _qlTalvorDSM_forgetTile(record()->residentTexture);
    DsmBufferTest::TearDown();
  }

  void size(GLushort width, GLushort height) {
    texture->levels[0].width = width;
    texture->levels[0].height = height;
    record()->currentTexture = texture.get();
  }

  // Vertices with texture coordinates (w 1).
  void triangle(std::vector<std::pair<float, float>> st) {
    // Both arrays are sized before the loop because the blocks keep pointers into vertices and the
    // header one into blocks; a later resize could leave them dangling.
    vertices.assign(st.size(), PcmVertex{});
    blocks.assign(st.size(), PcmVertexPtrBlock{});
    for (std::size_t i = 0; i < st.size(); ++i) {
      PcmVertex& v = vertices[i];
      v.nDCoord[0] = 2.0f * static_cast<float>(i);
      v.clipCoord[3] = 1.0f;
      v.wReciprocal = 1.0f;
      v.texCoord[0] = st[i].first;
      v.texCoord[1] = st[i].second;
      v.texCoord[3] = 1.0f;
      blocks[i].vertex = &v;
    }
    header.blocks = blocks.data();
    header.numVertices = static_cast<DWORD>(st.size());
    run.header = &header;
  }

  void draw(DWORD primitive = GL_TRIANGLES, INT primitives = 1) {
    record()->currentPrimitive = primitive;
    _qlTalvorDSM_drawTiledPrimitives(static_cast<INT>(blocks.size()), blocks.data(), primitives, &run);
    // The pieces go out as triangles or polygons whatever the run was, so the caller's primitive
    // has to be back in the record afterwards.
    EXPECT_EQ(record()->currentPrimitive, primitive);
  }

  // The tile loads so far, as (x, y).
  std::vector<std::pair<INT, INT>> loads() const {
    std::vector<std::pair<INT, INT>> result;
    for (const auto& r : endpoint->records(QLCMD_TEXTURE_LOAD_TILE)) {
      auto packet = r.packet<QlTextureLoadTilePacket>();
      result.emplace_back(packet.x, packet.y);
    }
    return result;
  }

  // Submits, checks and decodes everything written; the pieces of each
  // batch.
  std::vector<std::vector<Piece>> batches() {
    // The pieces drawn after the last load are still pending; the flush submits them as the final
    // batch.
    dsmFlush(record());
    expectCleanStream();
    std::vector<std::vector<Piece>> result;
    for (const auto& batch : endpoint->batches()) result.push_back(piecesOf(batch));
    return result;
  }

  std::unique_ptr<OglTextureObject> texture;
  alignas(8) BYTE residency[64] = {};
  std::vector<PcmVertex> vertices;
  std::vector<PcmVertexPtrBlock> blocks;
  PcmPrimHeader header{};
  PcmPipelineRun run{};
};

// Checks which vertices a triangle takes and in which order. In the strips the second triangle is
// {2, 1, 3} and not {1, 2, 3}: swapping the first two on odd triangles keeps the winding the same.
// Quads and polygons fan out from their first vertex.
TEST_F(TextureTilingTest, SplitterTrianglesPerPrimitive) {
  struct Row {
    const char* name;
    DWORD primitive;
    int vertices;
    INT primitives;
    std::vector<std::vector<float>> triangles;
  };
  const std::vector<Row> rows = {
      {"triangles", GL_TRIANGLES, 7, 2, {{0, 1, 2}, {3, 4, 5}}},
      {"strip", GL_TRIANGLE_STRIP, 6, 4, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}},
      {"fan", GL_TRIANGLE_FAN, 5, 3, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
      {"polygon", GL_POLYGON, 4, 1, {{0, 1, 2}, {0, 2, 3}}},
      {"quads", GL_QUADS, 8, 2, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}},
      {"quad strip", GL_QUAD_STRIP, 6, 2, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}},
      {"lines: nothing", GL_LINES, 4, 2, {}},
      {"two vertices", GL_TRIANGLE_FAN, 2, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->currentTexture = nullptr;  // every triangle drawn untiled
    triangle(std::vector<std::pair<float, float>>(static_cast<std::size_t>(row.vertices), {0.5f, 0.5f}));
    draw(row.primitive, row.primitives);
    std::vector<std::vector<float>> drawn;
    for (const auto& batch : batches()) {
      for (const Piece& piece : batch) {
        EXPECT_EQ(piece.primitive, static_cast<DWORD>(GL_TRIANGLES));
        drawn.push_back(piece.x);
      }
    }
    EXPECT_EQ(drawn, row.triangles);
    endpoint->clearRecords();
  }
}

TEST_F(TextureTilingTest, TriangleAcrossTwoTilesLoadsEachBeforeItsPiece) {
  // Tiles are 256 texels wide, so s from 0.25 to 0.75 covers texels 128 to 384 and crosses into
  // the column at 256, while t stays within the one row.
  size(512, 256);
  record()->vdf = VDF_TEXTURE_PER_VERTEX;
  triangle({{0.25f, 0.25f}, {0.75f, 0.25f}, {0.6f, 0.75f}});
  draw();
  EXPECT_EQ(loads(), (std::vector<std::pair<INT, INT>>{{0, 0}, {256, 0}}));
  // The load's packet names the texture, its residency record and the size.
  auto packet = endpoint->records(QLCMD_TEXTURE_LOAD_TILE).front().packet<QlTextureLoadTilePacket>();
  EXPECT_EQ(packet.size, 256u);
  EXPECT_EQ(packet.handleNode, reinterpret_cast<std::uintptr_t>(record()->residentTexture));
  EXPECT_EQ(packet.texture, reinterpret_cast<std::uintptr_t>(texture.get()));
  // The first piece is submitted before the second tile loads.
  std::vector<DWORD> order = subCommands();
  // The second piece has no submission of its own yet; batches() below flushes it, which makes two
  // batches.
  std::vector<DWORD> expected = {QLCMD_TEXTURE_LOAD_TILE, QLCMD_SUBMIT_DMA_BUFFER, QLCMD_TEXTURE_LOAD_TILE};
  EXPECT_EQ(order, expected);
  std::vector<std::vector<Piece>> submitted = batches();
  ASSERT_EQ(submitted.size(), 2u);
  for (const auto& batch : submitted) {
    ASSERT_EQ(batch.size(), 1u);
    for (auto [s, t] : batch[0].st) {
      // 1/512 is half a texel of a 256-texel tile: coordinates stay that far inside the edges,
      // where a linear filter reads no texel beyond the tile.
      EXPECT_GE(s, 1.0f / 512) << s;
      EXPECT_LE(s, 511.0f / 512) << s;
      EXPECT_GE(t, 1.0f / 512) << t;
      EXPECT_LE(t, 511.0f / 512) << t;
    }
  }
  // Relative to the tile: (0.25, 0.25) of the texture is (0.5, 0.25) of the
  // first tile, (0.75, 0.25) the same of the second.
  for (const auto& batch : submitted) {
    // The comparison can be exact: 0.25 * 512 / 256 and (0.75 * 512 - 256) / 256 are both 0.5,
    // without rounding.
    EXPECT_NE(std::find(batch[0].st.begin(), batch[0].st.end(), std::pair<float, float>(0.5f, 0.25f)),
              batch[0].st.end());
  }
}

TEST_F(TextureTilingTest, TileMemorySkipsTheTileLoadedLast) {
  size(512, 512);
  triangle({{0.1f, 0.1f}, {0.4f, 0.1f}, {0.1f, 0.4f}});
  draw();
  draw();
  EXPECT_EQ(loads(), (std::vector<std::pair<INT, INT>>{{0, 0}}));
  EXPECT_EQ(batches().size(), 1u);
  endpoint->clearRecords();

  // Forgotten (the texture changed): loaded again.
  _qlTalvorDSM_forgetTile(record()->residentTexture);
  draw();
  EXPECT_EQ(loads().size(), 1u);
  endpoint->clearRecords();

  // A failed load is not remembered: the next piece loads again.
  _qlTalvorDSM_forgetTile(record()->residentTexture);
  // Makes the endpoint answer the load with 0, a failure, until the nullopt below lifts it.
  endpoint->alwaysAnswer(QLCMD_TEXTURE_LOAD_TILE, 0);
  draw();
  endpoint->alwaysAnswer(QLCMD_TEXTURE_LOAD_TILE, std::nullopt);
  endpoint->clearRecords();
  // The tile is the same as in the failed draw and nothing was forgotten in between, so a load
  // here shows that the failure left no memory.
  draw();
  EXPECT_EQ(loads().size(), 1u);
}

// Checks which tiles are loaded for coordinates inside, outside and far beyond 0 to 1. In the
// corner row the long edge passes s = 0.5 at t = 0.475, below the boundary at 0.5, so tile (256,
// 256) is not touched and three tiles remain. Their expected order runs down a column before the
// next column starts.
TEST_F(TextureTilingTest, TilesPerCoordinateRange) {
  struct Row {
    const char* name;
    GLushort width, height;
    std::vector<std::pair<float, float>> st;
    // Wrapped into the texture: s from -0.4 to -0.1 lies in column -1, which in a texture two
    // tiles wide is the one at 256. An empty list means that the triangle is drawn without tiling.
    std::vector<std::pair<INT, INT>> loads;
    std::vector<DWORD> pieces;  // begin codes
  };
  const float nan = std::nanf("");
  const std::vector<Row> rows = {
      {"one tile", 512, 256, {{0.1f, 0.1f}, {0.4f, 0.1f}, {0.1f, 0.9f}}, {{0, 0}}, {4}},
      // The vertex on s = 1.5 lies on the tile's far edge: the piece has it
      // twice.
      {"s from 1.0 to 1.5 wraps to column 0", 512, 256, {{1.0f, 0.1f}, {1.5f, 0.1f}, {1.0f, 0.9f}}, {{0, 0}}, {9}},
      {"negative s wraps to the last column", 512, 256, {{-0.4f, 0.1f}, {-0.1f, 0.1f}, {-0.4f, 0.9f}}, {{256, 0}},
       {4}},
      {"a corner: a pentagon and two triangles", 512, 512, {{0.3f, 0.3f}, {0.7f, 0.3f}, {0.3f, 0.65f}},
       {{0, 0}, {0, 256}, {256, 0}}, {9, 4, 4}},
      {"width 0: untiled", 0, 256, {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}}, {}, {4}},
      {"narrower than a tile: one column", 128, 512, {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.4f}}, {{0, 0}}, {4}},
      {"not finite: untiled", 512, 512, {{nan, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}}, {}, {4}},
      {"infinite: untiled", 512, 512, {{0.1f, INFINITY}, {0.9f, 0.1f}, {0.1f, 0.9f}}, {}, {4}},
      {"past the tile range: untiled", 512, 512, {{0.0f, 0.1f}, {1e6f, 0.1f}, {0.1f, 0.9f}}, {}, {4}},
      {"far beyond any tile: untiled", 512, 512, {{3e38f, 0.1f}, {3e38f, 0.2f}, {3e38f, 0.9f}}, {}, {4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Several rows expect tile (0, 0); without this the memory of the previous row could suppress
    // the load.
    _qlTalvorDSM_forgetTile(record()->residentTexture);
    size(row.width, row.height);
    triangle(row.st);
    draw();
    std::vector<std::pair<INT, INT>> loaded = loads();
    EXPECT_EQ(loaded, row.loads);
    std::vector<DWORD> pieces;
    for (const auto& batch : batches()) {
      for (const Piece& piece : batch) pieces.push_back(piece.primitive);
    }
    EXPECT_EQ(pieces, row.pieces);
    endpoint->clearRecords();
  }
}

// Shoelace formula over the texture coordinates, closing from the last vertex to the first. The
// absolute value makes it independent of the winding; fewer than three vertices give 0.
double area(const PcmVertex* v, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const PcmVertex& a = v[i];
    const PcmVertex& b = v[(i + 1) % n];
    sum += static_cast<double>(a.texCoord[0]) * b.texCoord[1] - static_cast<double>(b.texCoord[0]) * a.texCoord[1];
  }
  return std::fabs(sum) / 2;
}

// Over every tile the pieces lie inside their tile, their areas add up to
// the triangle's, and colours interpolate with the coordinates.
TEST(TileClipper, PiecesCoverTheTriangleInsideTheirTiles) {
  struct Row {
    float tile;
    float st[3][2];
  };
  const Row rows[] = {
      {0.5f, {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.5f, 0.75f}}},
      {0.5f, {{0.3f, 0.3f}, {0.7f, 0.3f}, {0.3f, 0.65f}}},
      {0.25f, {{0.05f, 0.9f}, {0.95f, 0.1f}, {0.6f, 0.97f}}},
      {0.125f, {{-0.3f, 0.2f}, {0.41f, -0.18f}, {0.2f, 0.6f}}},
      {0.5f, {{0.5f, 0.5f}, {1.0f, 0.5f}, {0.5f, 1.0f}}},  // edges on tile boundaries
  };
  static_assert(QL_TILE_SCRATCH_VERTICES >= 48);
  for (const Row& row : rows) {
    PcmVertex corners[3]{};
    for (int k = 0; k < 3; ++k) {
      corners[k].texCoord[0] = row.st[k][0];
      corners[k].texCoord[1] = row.st[k][1];
      corners[k].wReciprocal = 1.0f;
      corners[k].clipCoord[3] = 1.0f;
      corners[k].color[0] = row.st[k][0];  // colour follows s, clip x follows t
      corners[k].clipCoord[0] = row.st[k][1];
    }
    double total = 0;
    // Eight tiles to either side reach from -1 to 1 even at the smallest tile of 0.125, which is
    // enough for the coordinates of all rows.
    for (int i = -8; i < 8; ++i) {
      for (int j = -8; j < 8; ++j) {
        // A tile's high edge comes from the same product as its neighbour's low edge, so adjacent
        // tiles share it exactly, with no gap or overlap in the area sum.
        const float sLow = static_cast<float>(i) * row.tile, sHigh = static_cast<float>(i + 1) * row.tile;
        const float tLow = static_cast<float>(j) * row.tile, tHigh = static_cast<float>(j + 1) * row.tile;
        PcmVertex piece[QL_TILE_SCRATCH_VERTICES];
        int count = 0;
        _qlTalvorDSM_tileClipRect(corners, piece, 3, &count, tHigh, sLow, tLow, sHigh);
        // Clipping a convex polygon at one edge adds at most one vertex, and a tile has four
        // edges: 3 + 4 = 7.
        ASSERT_LE(count, 7);
        if (count < 3) continue;
        for (int k = 0; k < count; ++k) {
          EXPECT_GE(piece[k].texCoord[0], sLow - 1e-6f);
          EXPECT_LE(piece[k].texCoord[0], sHigh + 1e-6f);
          EXPECT_GE(piece[k].texCoord[1], tLow - 1e-6f);
          EXPECT_LE(piece[k].texCoord[1], tHigh + 1e-6f);
          EXPECT_NEAR(piece[k].color[0], piece[k].texCoord[0], 1e-5f);
          EXPECT_NEAR(piece[k].clipCoord[0], piece[k].texCoord[1], 1e-5f);
        }
        total += area(piece, count);
      }
    }
    EXPECT_NEAR(total, area(corners, 3), 1e-6);
  }
}

}  // namespace
