// Immediate entry 119: uncompiled display-list vertex blocks streamed to the
// vertex program of their format, the fallback for formats it cannot take
// raw, and the attribute shadow after a block.
#include "vertex/vertex_blocks.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/packet_templates.h"
#include "core/primitive_flush.h"
#include "core/vertex_programs.h"
#include "support/guarded_bytes.h"
#include "vertex/list_block_support.h"
#include "vertex/vertex_harness.h"

namespace {

using listtest::Block;
using listtest::f;
using listtest::GlCall;
using listtest::kRecordingCalls;
using listtest::recorded;

constexpr DWORD kModeRegister = 0xDC21C8;

class VertexBlocksTest : public vertextest::VertexTest {
 public:
  void SetUp() override {
    VertexTest::SetUp();
    for (DWORD mode = 0; mode <= GL_POLYGON; ++mode) {
      record()->packetTemplates[qlTemplateBeginPair(mode)] = QL_BEGIN_HEADER;
      record()->packetTemplates[qlTemplateBeginPair(mode) + 1] = mode;
    }
    record()->packetTemplates[QL_TEMPLATE_END_PAIR] = QL_END_HEADER;
    record()->packetTemplates[QL_TEMPLATE_END_PAIR + 1] = QL_END_DATA;
    _qlTalvorDSM_initVertexUnit();
    record()->vertexModeHeader = kModeRegister | 0x10000000;
    record()->vertexModeValue = 0x100000;
    context.di.stateFlags |= DI_STATE_DEVICE_PATH;
    recorded().clear();
  }

  // Loads the format's program, then executes the block; words() holds what
  // the block wrote.
  void execute(DWORD flags, DWORD vertexSize, const Block& block) {
    _qlTalvorDSM_loadVertexProgram(flags);
    mark();
    dsmExecuteVertexBlock(flags, block.size(), vertexSize, block.data(), kRecordingCalls);
  }

  // The words without the trailing filler of the 8-byte padding.
  std::vector<DWORD> unpadded() const {
    std::vector<DWORD> w = words();
    if (!w.empty() && w.back() == 0 && w.size() % 2 == 0) w.pop_back();
    return w;
  }
};

std::vector<DWORD> packetsOf(DWORD reg, const std::vector<DWORD>& data, DWORD perPacket) {
  std::vector<DWORD> words;
  for (std::size_t at = 0; at < data.size(); at += perPacket) {
    const std::size_t n = std::min<std::size_t>(perPacket, data.size() - at);
    words.push_back(static_cast<DWORD>(n) << 27 | reg);
    words.insert(words.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return words;
}

TEST_F(VertexBlocksTest, PositionsGoAsWholePacketsAndOneRemainder) {
  Block block;
  block.run();
  std::vector<DWORD> data;
  for (int i = 0; i < 201; ++i) {
    const std::vector<DWORD> position = {f(static_cast<float>(i)), f(1), f(2)};
    block.add(position);
    data.insert(data.end(), position.begin(), position.end());
  }
  execute(QL_VF_POSITION3, 3, block);
  ASSERT_EQ(record()->vertexPacketWords, 12u);
  // 16, then 34 packets of four vertices, then one of 3 words.
  EXPECT_EQ(unpadded(), packetsOf(record()->vertexPacketRegister, data, 12));
  EXPECT_EQ(unpadded().size(), 50u * 13 + 4);
  EXPECT_TRUE(recorded().empty());
}

// A long run is tested against the bulk limit every sixteen packets: the
// buffer goes at the first such test at or past the limit, and the packets
// go on in the other buffer, none lost, doubled or split differently.
TEST_F(VertexBlocksTest, ALongRunGoesOnInTheOtherBufferAfterTheFirstTestPastTheBulkLimit) {
  struct Row {
    const char* name;
    int vertices;
    std::ptrdiff_t room;  // words between the run's start and the limit
    std::size_t before;   // words written before the submission (all: none)
  };
  // 12 position words a packet: 13 words a packet, 208 a group of sixteen.
  const Row rows[] = {
      {"the run ends before the limit", 2000, 10000, 0},
      {"the limit inside the first group", 2000, 100, 208},
      {"the limit a word past a group", 2000, 208 * 3 + 2, 208 * 4},
      {"the limit at a group's end", 2000, 208 * 3, 208 * 3},
      {"the limit reached at the start", 2000, 0, 0},
      {"a short run is tested once", 100, 2, 0},
  };
  const std::ptrdiff_t limit = (static_cast<std::ptrdiff_t>(buffers.bytes()) - QL_DSM_BULK_RESERVE) / 4;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Block block;
    block.run();
    std::vector<DWORD> data;
    for (int i = 0; i < row.vertices; ++i) {
      const std::vector<DWORD> position = {f(static_cast<float>(i + 1)), f(1), f(2)};
      block.add(position);
      data.insert(data.end(), position.begin(), position.end());
    }
    _qlTalvorDSM_loadVertexProgram(QL_VF_POSITION3);
    buffers.attach(record());
    record()->cmdPtr = record()->cmdStart + (limit - row.room);
    endpoint->clearRecords();
    const DWORD* first = record()->cmdPtr;
    dsmExecuteVertexBlock(QL_VF_POSITION3, block.size(), 3, block.data(), kRecordingCalls);
    ASSERT_EQ(record()->vertexPacketWords, 12u);
    std::vector<DWORD> written;
    const std::vector<std::vector<DWORD>> batches = endpoint->batches();
    const bool submitted = row.before != 0 || row.room <= 0;
    ASSERT_EQ(batches.size(), submitted ? 1u : 0u);
    if (submitted) {
      written.assign(batches[0].begin() + (limit - row.room), batches[0].end());
      EXPECT_EQ(written.size(), row.before);
      first = record()->cmdStart;
    }
    written.insert(written.end(), first, static_cast<const DWORD*>(record()->cmdPtr));
    if (written.size() % 2 == 0 && !written.empty() && written.back() == 0) written.pop_back();
    EXPECT_EQ(written, packetsOf(record()->vertexPacketRegister, data, 12));
    EXPECT_TRUE(buffers.guardsIntact());
  }
}

TEST_F(VertexBlocksTest, ARunThatBeginsAPrimitiveCarriesEndModeStippleAndBegin) {
  struct Row {
    const char* name;
    bool stipple;
    DWORD modeValue;
    std::vector<DWORD> first;  // the words before the run start
    DWORD sentValue;
    std::vector<DWORD> stippleWords;
  };
  const Row rows[] = {
      {"no stipple", false, 0x100000, {}, 0x100000, {0, 0}},
      {"line stipple", true, 0x100000, {}, 0x100000, {0x08E00120, 2}},
      {"positions only", false, 0x180000, {0x10DC21C8, 0x80000, 0}, 0x80000, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->vertexModeValue = row.modeValue;
    if (row.stipple) {
      context.di.stateFlags |= 0x200000;
      record()->rasterControlValue |= 0x2000;  // separate lines, as the block's glBegin left it
    } else {
      context.di.stateFlags &= ~0x200000u;
    }
    Block block;
    block.run(GL_LINES).add({f(1), f(2), f(3)}).add({f(4), f(5), f(6)});
    execute(QL_VF_POSITION3, 3, block);
    std::vector<DWORD> expected = row.first;
    for (DWORD w : {0x08CA0800u, 0xDEADBEEFu, 0x10DC21C8u, row.sentValue, 0u}) expected.push_back(w);
    expected.insert(expected.end(), row.stippleWords.begin(), row.stippleWords.end());
    for (DWORD w : {0x08CB0020u, DWORD{GL_LINES}}) expected.push_back(w);
    for (DWORD w : packetsOf(record()->vertexPacketRegister, {f(1), f(2), f(3), f(4), f(5), f(6)}, 12)) {
      expected.push_back(w);
    }
    EXPECT_EQ(unpadded(), expected);
  }
}

// The groups that depend on the primitive type stand as the primitive they
// were last written for left them. Where the block's glBegin was refused
// (a primitive was open already), that is another type than the run's: the
// run writes them for its own primitive before its begin pair, as a glBegin
// does; where they stand for the run's type, nothing more is written.
TEST_F(VertexBlocksTest, ARunBeginningAnotherTypeOfPrimitiveWritesTheGroupsForIt) {
  constexpr DWORD kEdgeHeader = 0x08EE231C;
  constexpr DWORD kRasterHeader = 0x08E0040C;
  constexpr DWORD kStippleOn = 0x400;
  constexpr DWORD kSeparateLines = 0x2000;
  struct Row {
    const char* name;
    DWORD pending;        // stateFlags
    DWORD rasterControl;  // as the last primitive left it
    DWORD polygonEdge;
    GLenum mode;                // the run's
    std::vector<DWORD> groups;  // between the run's stipple words and its begin pair
  };
  const Row rows[] = {
      {"edge word of an outlined polygon, points begun", QL_STATE_POLYGON_LINE, 0, 0, GL_POINTS, {kEdgeHeader, 4}},
      {"edge word of points, an outlined polygon begun", QL_STATE_POLYGON_LINE, 0, 4, GL_POLYGON, {kEdgeHeader, 0}},
      {"edge word of points, points begun", QL_STATE_POLYGON_LINE, 0, 4, GL_POINTS, {}},
      {"edge word of an outlined polygon, one begun", QL_STATE_POLYGON_LINE, 0, 0, GL_POLYGON, {}},
      {"line bit of a strip, separate lines begun", QL_STATE_LINE_STIPPLE, kStippleOn, 0, GL_LINES,
       {kRasterHeader, kStippleOn | kSeparateLines, QL_LINE_MODE_HEADER, QL_LINE_MODE_RESTART}},
      {"line bit of separate lines, a strip begun", QL_STATE_LINE_STIPPLE, kStippleOn | kSeparateLines, 0,
       GL_LINE_STRIP, {kRasterHeader, kStippleOn, QL_LINE_MODE_HEADER, QL_LINE_MODE_RESTART}},
      {"line bit of separate lines, lines begun", QL_STATE_LINE_STIPPLE, kStippleOn | kSeparateLines, 0, GL_LINES,
       {}},
      {"nothing pending", 0, 0, 0, GL_LINES, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    context.di.stateFlags = (context.di.stateFlags & ~(QL_STATE_POLYGON_LINE | QL_STATE_LINE_STIPPLE)) | row.pending;
    record()->outlinePrimitiveMask = 0x200;  // polygons drawn as outlines
    record()->rasterControlValue = row.rasterControl;
    record()->polygonEdgeValue = row.polygonEdge;
    Block block;
    block.run(static_cast<int>(row.mode)).add({f(1), f(2), f(3)});
    execute(QL_VF_POSITION3, 3, block);
    // The end pair, the vertex mode and the stipple words come first.
    const std::vector<DWORD> w = words();
    const auto begin = std::find(w.begin() + std::min<std::size_t>(w.size(), 7), w.end(), QL_BEGIN_HEADER);
    ASSERT_NE(begin, w.end());
    EXPECT_EQ(begin[1], DWORD{row.mode});
    std::vector<DWORD> groups(w.begin() + 7, begin);
    if (groups.size() % 2 != 0 && groups.back() == 0) groups.pop_back();  // the batch's filler
    EXPECT_EQ(groups, row.groups);
  }
}

TEST_F(VertexBlocksTest, QuadsDrawnAsFansRestartAfterEveryFourthVertex) {
  record()->packetTemplates[qlTemplateBeginPair(GL_QUADS) + 1] = 6;
  Block block;
  block.run(GL_QUADS);
  for (int i = 0; i < 9; ++i) block.add({f(static_cast<float>(i)), f(0), f(0)});
  execute(QL_VF_POSITION3, 3, block);
  const std::vector<DWORD> w = unpadded();
  const DWORD R = record()->vertexPacketRegister;
  std::vector<DWORD> vertices;
  for (std::size_t i = 9; i < w.size();) {
    if (w[i] == QL_BEGIN_HEADER) {
      EXPECT_EQ(w[i + 1], 6u);
      vertices.push_back(~0u);
      i += 2;
    } else {
      EXPECT_EQ(w[i], 3u << 27 | R);
      vertices.push_back(w[i + 1]);
      i += 4;
    }
  }
  EXPECT_EQ(w[8], 6u);  // the run's begin pair
  const DWORD restart = ~0u;
  EXPECT_EQ(vertices, (std::vector<DWORD>{f(0), f(1), f(2), f(3), restart, f(4), f(5), f(6), f(7), restart, f(8)}));
}

TEST_F(VertexBlocksTest, AMaterialOnlyBlockReplaysItsLastRecordFrontBeforeBack) {
  const DWORD flags = 0x100000 | 0x40000 | 0x8000 | 0x4000 | 0x2000 | 0x400 | 0x100 | 0x20 | 0x8;
  // Record order: back ambient, front shininess, front diffuse, front
  // ambient, edge flag, s t, index, colour, normal.
  auto recordOf = [](float k) {
    return std::vector<DWORD>{f(k + 1),  f(k + 2),  f(k + 3),  f(k + 4),  f(k + 5),  f(k + 6),  f(k + 7),
                              f(k + 8),  f(k + 9),  f(k + 10), f(k + 11), f(k + 12), f(k + 13), 1,
                              f(k + 14), f(k + 15), 0,         0,         f(k + 16), f(k + 17), f(k + 18),
                              f(k + 19), f(k + 20), f(0),      f(0),      f(1)};
  };
  Block block;
  block.run(GL_TRIANGLES).add(recordOf(100)).add(recordOf(0));
  context.di.stateFlags |= DI_STATE_IN_BEGIN;
  execute(flags, 26, block);
  // The module's End and Begin first, then no packet.
  const std::vector<DWORD> w = words();
  ASSERT_GE(w.size(), 8u);
  EXPECT_EQ(w[0], QL_END_HEADER);
  EXPECT_EQ(std::vector<DWORD>(w.end() - 2, w.end()), (std::vector<DWORD>{QL_BEGIN_HEADER, GL_TRIANGLES}));
  EXPECT_EQ(recorded(), (std::vector<GlCall>{
                            {"Normal3fv", {0, 0, 1}},
                            {"Color4fv", {17, 18, 19, 20}},
                            {"Indexfv", {16}},
                            {"TexCoord2fv", {14, 15}},
                            {"EdgeFlagv", {1}},
                            {"Materialfv", {GL_FRONT, GL_AMBIENT, 10, 11, 12, 13}},
                            {"Materialfv", {GL_FRONT, GL_DIFFUSE, 6, 7, 8, 9}},
                            {"Materialfv", {GL_FRONT, GL_SHININESS, 5}},
                            {"Materialfv", {GL_BACK, GL_AMBIENT, 1, 2, 3, 4}},
                        }));
  EXPECT_TRUE(errors().empty());
}

TEST_F(VertexBlocksTest, AFortyThreeWordRecordGoesAsThreePacketsPerVertex) {
  const DWORD flags = QL_VF_MATERIAL | QL_VF_POSITION3;
  _qlTalvorDSM_loadVertexProgram(flags);
  ASSERT_NE(record()->currentVertexFormat & QL_VF_FALLBACK, 0u);
  ASSERT_EQ(record()->verticesPerPacket, 0u);
  Block block;
  block.run();
  std::vector<DWORD> rec(43);
  for (DWORD i = 0; i < 43; ++i) rec[i] = f(static_cast<float>(i));
  block.add(rec).add(rec);
  record()->currentVertexFormat = 0;  // the entry loads the program itself
  mark();
  dsmExecuteVertexBlock(flags, block.size(), 43, block.data(), kRecordingCalls);
  const DWORD R = record()->vertexPacketRegister;
  std::vector<DWORD> vertex = {28u << 27 | R};
  vertex.insert(vertex.end(), rec.begin(), rec.begin() + 28);
  vertex.push_back(12u << 27 | (R + 112));
  vertex.insert(vertex.end(), rec.begin() + 28, rec.begin() + 40);
  vertex.push_back(3u << 27 | (R + 160));
  vertex.insert(vertex.end(), rec.begin() + 40, rec.end());
  std::vector<DWORD> expected = vertex;
  expected.insert(expected.end(), vertex.begin(), vertex.end());
  EXPECT_EQ(unpadded(), expected);
  // The alphas of the last record: front ambient, back ambient, front
  // specular, back specular, front emission, back emission.
  const float alphas[6] = {39, 19, 31, 11, 27, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(record()->materialAlphas[i], alphas[i]) << i;
  const float indexes[6] = {20, 21, 22, 0, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(record()->materialColorIndexes[i], indexes[i]) << i;
}

TEST_F(VertexBlocksTest, InShadowingModeTheShadowHoldsTheLastVertex) {
  record()->featureFlags |= QL_FEATURE_SHADOW_STATE;
  struct Row {
    const char* name;
    DWORD flags;
    std::vector<DWORD> last;
    float color[4];
    float texCoord[4];
  };
  const Row rows[] = {
      {"RGB floats", 0x10 | 0x2, {f(0.5f), f(0.25f), f(1), f(7), f(8), f(9)}, {0.5f, 0.25f, 1, 1}, {0, 0, 0, 0}},
      {"colour bytes and s",
       0x200 | 0x80 | 0x2,
       {f(0.75f), 0x00FF3300, f(7), f(8), f(9)},
       {0, 0x33 * (1.0f / 255), 1, 0},
       {0.75f, 0, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->attributeShadow = DsmAttributeShadow{};
    Block block;
    block.run().add(std::vector<DWORD>(row.last.size(), f(3))).add(row.last);
    execute(row.flags, static_cast<DWORD>(row.last.size()), block);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(record()->attributeShadow.color[i], row.color[i]) << i;
      EXPECT_EQ(record()->attributeShadow.texCoord[i], row.texCoord[i]) << i;
    }
  }
}

TEST_F(VertexBlocksTest, NothingOutsideTheBlockIsRead) {
  struct Row {
    const char* name;
    DWORD flags;
    DWORD vertexSize;
    std::vector<DWORD> words;
    bool packets;
  };
  const DWORD materialOnly = 0x4000 | 0x8;
  const Row rows[] = {
      {"run length below its header", QL_VF_POSITION3, 3, {0, 1, f(1), f(2), f(3)}, false},
      {"run past the block", QL_VF_POSITION3, 3, {0, 9, f(1), f(2), f(3)}, false},
      {"a lone header word", QL_VF_POSITION3, 3, {0, 5, f(1), f(2), f(3), 0}, true},
      {"material, no whole record", materialOnly, 7, {0x80000004, 5, f(1), f(2), f(3)}, false},
      {"split format, no whole record", QL_VF_MATERIAL | QL_VF_POSITION3, 43, {0, 4, f(1), f(2)}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qltest::GuardedBytes bytes(row.words.size() * sizeof(DWORD));
    std::memcpy(bytes.data(), row.words.data(), row.words.size() * sizeof(DWORD));
    record()->currentVertexFormat = 0;
    recorded().clear();
    context.di.stateFlags |= DI_STATE_IN_BEGIN;
    mark();
    dsmExecuteVertexBlock(row.flags, static_cast<DWORD>(row.words.size()), row.vertexSize, bytes.data(),
                          kRecordingCalls);
    // The materials of a block without a whole record make no call.
    EXPECT_TRUE(recorded().empty());
    bool packets = false;
    for (DWORD w : words()) packets = packets || w == (3u << 27 | record()->vertexPacketRegister);
    EXPECT_EQ(packets, row.packets);
  }
}

}  // namespace
