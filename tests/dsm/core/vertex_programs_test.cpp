// The vertex-program cache: the vertex unit's initial registers by visual,
// each format's layout (words per vertex, vertices and words per packet,
// units, fallback mark) and load groups, exact program words, the refused
// formats, the built-in draw-pixels program, hits, round-robin allocation
// and eviction, and dropping the material programs.
#include "core/vertex_programs.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "core/packet_templates.h"
#include "core/validated_state.h"
#include "dsm_harness.h"

namespace {

using qlp::board::RegWrite;

constexpr DWORD kSkip = 0x7100E;
constexpr DWORD kRgb = 1;
constexpr DWORD kColorIndex = 3;

DWORD header(DWORD count, DWORD reg) { return (count << 27) | reg; }
DWORD unitAddress(DWORD unit) { return 0xDC3000 + 56 * unit; }

class VertexProgramsTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    record()->visualType = kRgb;
    _qlTalvorDSM_initVertexUnit();
    restart();
  }

  void restart() { record()->cmdPtr = record()->cmdStart; }
  // The words written since the buffer's start.
  std::vector<DWORD> words() const { return {record()->cmdStart, record()->cmdPtr}; }

  const DsmVertexProgramSlot& slot(DWORD index) const { return record()->vertexPrograms[index]; }
  std::vector<DWORD> owners() const {
    return {std::begin(record()->programUnitOwners), std::end(record()->programUnitOwners)};
  }
  int slotsInUse() const {
    int n = 0;
    for (const auto& s : record()->vertexPrograms) n += s.inUse != 0 ? 1 : 0;
    return n;
  }

};

TEST_F(VertexProgramsTest, InitialRegistersByVisual) {
  const DWORD one = std::bit_cast<DWORD>(1.0f);
  std::vector<RegWrite> common = {
      {0xDC31C0, 0x00028C10, 0}, {0xDC31C4, 0x00628C11, 0}, {0xDC31C8, 0x0007100F, 0}, {0xDC31CC, 0x080B88CE, 0},
      {0xDC400C, 0x00328882, 0}, {0xDC402C, 0, 0},          {0xDC4000, 0x00328C11, 0}, {0xDC4004, 0x00328C12, 0},
      {0xDC4008, 0x00328C13, 0}, {0xDC4020, 0, 0},          {0xDC4024, 0, 0},          {0xDC4028, one, 0},
  };
  const std::vector<RegWrite> rgba = {
      {0xDC4010, 0x0032030C, 0}, {0xDC4014, 0x0032034C, 0}, {0xDC4030, 0, 0}, {0xDC4034, 0, 0}};
  const RegWrite last = {0xDC401C, 0x0032C006, 0};
  for (DWORD visual : {kRgb, kColorIndex}) {
    SCOPED_TRACE(visual);
    record()->visualType = visual;
    record()->vertexPrograms[3].inUse = 1;
    record()->programUnitOwners[5] = 3;
    record()->nextProgramUnit = 6;
    record()->currentVertexFormat = 0x2;
    _qlTalvorDSM_initVertexUnit();
    std::vector<RegWrite> expected = common;
    if (visual == kRgb) expected.insert(expected.end(), rgba.begin(), rgba.end());
    expected.push_back(last);
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(slotsInUse(), 0);
    EXPECT_EQ(owners(), std::vector<DWORD>(8, 0));
    EXPECT_EQ(record()->nextProgramUnit, 0u);
    EXPECT_EQ(record()->currentVertexFormat, 0u);
    EXPECT_EQ(record()->vertexModeRegister, 0xDC21C8u);
    EXPECT_EQ(record()->packetTemplates[QL_TEMPLATE_TEXCOORD2], 0x10DC21C0u);
  }
}

// Format -> words per vertex n, vertices per packet, packet words, units and
// the fallback mark; the load groups follow: vpp copies of n words at 4n-byte
// steps, or 30 words and any rest at +120.
TEST_F(VertexProgramsTest, LayoutAndLoadGroupsByFormat) {
  struct Row {
    const char* name;
    DWORD visual;
    DWORD format;
    DWORD n;
    DWORD vpp;
    DWORD packetWords;
    DWORD units;
    bool marked;
  };
  constexpr DWORD kFrontAll = 0x3F << 14;
  constexpr DWORD kBackAll = 0x3F << 20;
  // clang-format off
  const std::vector<Row> rows = {
      {"xyz", kRgb, 0x2, 3, 4, 12, 1, false},
      {"xy, s t", kRgb, 0x1 | 0x400, 4, 4, 16, 2, false},
      {"xyz, s t: five words", kRgb, 0x2 | 0x400, 5, 4, 20, 2, false},
      {"xyzw, RGBA, normal, s t", kRgb, 0x4 | 0x20 | 0x8 | 0x400, 13, 2, 26, 2, false},
      {"xyz, RGB, normal, edge flag", kRgb, 0x2 | 0x10 | 0x8 | 0x2000, 10, 3, 30, 3, false},
      {"xyz, colour index in RGBA", kRgb, 0x2 | 0x100, 6, 4, 24, 2, true},
      {"xyz, colour index in colour index", kColorIndex, 0x2 | 0x100, 6, 4, 24, 2, false},
      {"front diffuse and shininess", kRgb, 0x2 | (0x12 << 14), 8, 3, 24, 2, false},
      {"sixteen words", kRgb, 0x4 | 0x20 | 0x1000 | (0x1 << 14), 16, 1, 16, 2, true},
      {"30 words: one group", kRgb, 0x4 | 0x20 | 0x400 | kFrontAll, 30, 0, 30, 3, true},
      {"31 words", kRgb, 0x4 | 0x20 | 0x800 | kFrontAll, 31, 0, 31, 3, true},
      {"44 words", kRgb, 0x4 | kFrontAll | kBackAll, 44, 0, 44, 4, true},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->visualType = row.visual;
    _qlTalvorDSM_initVertexUnit();
    restart();
    _qlTalvorDSM_loadVertexProgram(row.format);
    DWORD s = _qlTalvorDSM_findVertexProgram(row.format);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(slot(s).packetWords, row.packetWords);
    EXPECT_EQ(slot(s).verticesPerPacket, row.vpp);
    EXPECT_EQ(slot(s).unitCount, row.units);
    EXPECT_EQ(slot(s).firstUnit, 0u);
    EXPECT_EQ(slot(s).vertexFormat, row.format | (row.marked ? 0x80000000 : 0));
    EXPECT_EQ(record()->currentVertexFormat, slot(s).vertexFormat);
    EXPECT_EQ(record()->vertexPacketWords, row.packetWords);
    EXPECT_EQ(record()->verticesPerPacket, row.vpp);
    EXPECT_EQ(record()->vertexPacketRegister, 0xDC2000u);
    EXPECT_EQ(record()->nextProgramUnit, row.units);

    // The groups' headers and their places.
    std::vector<DWORD> w = words();
    std::vector<DWORD> headers;
    std::size_t at = 0;
    while (at < w.size() && w[at] != 0) {
      headers.push_back(w[at]);
      at += 1 + (w[at] >> 27);
    }
    std::vector<DWORD> expected;
    if (row.vpp == 0) {
      expected = {header(30, unitAddress(0))};
      if (row.n > 30) expected.push_back(header(row.n - 30, unitAddress(0) + 120));
    } else {
      for (DWORD copy = 0; copy < row.vpp; ++copy) expected.push_back(header(row.n, unitAddress(0) + 4 * row.n * copy));
    }
    EXPECT_EQ(headers, expected);
    writes();
  }
}

TEST_F(VertexProgramsTest, ProgramWords) {
  struct Row {
    const char* name;
    DWORD visual;
    DWORD colorMaterialFront;
    DWORD colorMaterialBack;
    DWORD format;
    std::vector<DWORD> program;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {"xyz, RGBA floats, normal, s t; RGBA", kRgb, 0, 0, 0x2 | 0x20 | 0x8 | 0x400,
       {0x28C10, 0x628C11, 0x28C40, 0x28C41, 0x28C42, 0x28C43, 0x28820, 0x28821, 0x28822, 0x28880, 0x28881, 0x28882}},
      {"the same in colour index", kColorIndex, 0, 0, 0x2 | 0x20 | 0x8 | 0x400,
       {0x28C10, 0x628C11, kSkip, kSkip, kSkip, kSkip, 0x28820, 0x28821, 0x28822, 0x28880, 0x28881, 0x28882}},
      {"xy, packed colours, s t r q, edge flag", kRgb, 0, 0, 0x1 | 0x80 | 0x1000 | 0x2000,
       {0x28100, 0x28C10, 0x28C11, 0x28C12, 0x28C13, 0xB88D8, 0x28880, 0x828881}},
      {"xyzw, three colour bytes, s t r, RGB", kRgb, 0, 0, 0x4 | 0x40 | 0x800 | 0x10,
       {0x28C10, 0x28C11, 0x428C12, 0xB88D7, 0x28C80, 0x28C81, 0x28C82, 0x28C83}},
      {"xyz, s, colour index and RGB in colour index", kColorIndex, 0, 0, 0x2 | 0x200 | 0x100 | 0x10,
       {0x728C10, 0x28840, 0x28841, 0x28842, kSkip, kSkip, kSkip, 0x28880, 0x28881, 0x28882}},
      {"front material untracked; RGBA", kRgb, 0, 0, 0x2 | (0x3F << 14),
       {kSkip, kSkip, kSkip, 0x102030D, 0x20309, 0x2030A, 0x2030B, kSkip, 0x20306, 0x20307, 0x20308, kSkip,
        0x20303, 0x20304, 0x20305, 0x2030F, 0x20300, 0x20301, 0x20302, kSkip, 0x28880, 0x28881, 0x28882}},
      {"back material tracked; colour index", kColorIndex, 0, 0xF, 0x2 | (0x1F << 20),
       {0x2034D, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip,
        kSkip, kSkip, kSkip, kSkip, 0x28880, 0x28881, 0x28882}},
      {"back diffuse and shininess before front ambient; RGBA", kRgb, 0x2, 0x1, 0x2 | (0x12 << 20) | (0x1 << 14),
       {0x202034D, 0x20343, 0x20344, 0x20345, 0x2034F, 0x20300, 0x20301, 0x20302, kSkip, 0x28880, 0x28881, 0x28882}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->visualType = row.visual;
    record()->colorMaterialFront = row.colorMaterialFront;
    record()->colorMaterialBack = row.colorMaterialBack;
    _qlTalvorDSM_initVertexUnit();
    restart();
    _qlTalvorDSM_loadVertexProgram(row.format);
    std::vector<DWORD> w = words();
    ASSERT_GE(w.size(), row.program.size() + 1);
    EXPECT_EQ(std::vector<DWORD>(w.begin() + 1, w.begin() + 1 + row.program.size()), row.program);
    EXPECT_EQ(std::vector<DWORD>(record()->programScratch, record()->programScratch + row.program.size()),
              row.program);
    writes();
  }
}

// Formats that get no program: the current format is marked for the
// fallback path, nothing is written and no unit is taken.
TEST_F(VertexProgramsTest, RefusedFormats) {
  struct Row {
    const char* name;
    DWORD format;
  };
  const std::vector<Row> rows = {
      {"no attribute: no words", 0x0},
      {"bits only where no field is", 0x1C000000},
      {"material without position", 0x4000 | 0x8},
      {"colour field 9: counted 0, one word built", 0x2 | 0x90},
      {"colour field 15: past the table", 0x2 | 0xF0},
      {"texture field 6: counted 0, three words built", 0x2 | 0xC00},
      {"texture field 15: past the table", 0x2 | 0x1E00},
      {"position field 3: counted 0", 0x3},
      {"position field 7: counted 3, four built", 0x7},
      {"47 words: past the scratch", 0x4 | 0x800 | (0x3F << 14) | (0x3F << 20)},
      {"an unknown built-in", 0x40000001},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    _qlTalvorDSM_initVertexUnit();
    restart();
    _qlTalvorDSM_loadVertexProgram(row.format);
    EXPECT_EQ(record()->currentVertexFormat, row.format | 0x80000000);
    EXPECT_EQ(words(), std::vector<DWORD>{});
    EXPECT_EQ(slotsInUse(), 0);
    EXPECT_EQ(owners(), std::vector<DWORD>(8, 0));
    EXPECT_EQ(_qlTalvorDSM_findVertexProgram(row.format), 0u);
  }
  EXPECT_EQ(_qlTalvorDSM_allocProgramUnits(0, 0x2, 4, 12), 0u);
  EXPECT_EQ(_qlTalvorDSM_allocProgramUnits(9, 0x2, 4, 12), 0u);
  EXPECT_EQ(slotsInUse(), 0);
}

TEST_F(VertexProgramsTest, DrawPixelsProgram) {
  record()->nextProgramUnit = 3;
  _qlTalvorDSM_loadVertexProgram(0x40000000);
  std::vector<DWORD> expected = {header(16, unitAddress(3)), 0x40038};
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {0x40030, 0x40070, 0x40048});
  std::vector<DWORD> w = words();
  ASSERT_GE(w.size(), 17u);
  EXPECT_EQ(std::vector<DWORD>(w.begin(), w.begin() + 17), expected);
  EXPECT_EQ(record()->currentVertexFormat, 0x40000000u);
  EXPECT_EQ(record()->vertexPacketRegister, 0xDC2000u + 56 * 3);
  EXPECT_EQ(record()->verticesPerPacket, 0u);
  EXPECT_EQ(record()->vertexPacketWords, 0u);
  EXPECT_EQ(owners(), (std::vector<DWORD>{0, 0, 0, 1, 1, 0, 0, 0}));
  writes();
}

// A loaded program is made current again without a word written.
TEST_F(VertexProgramsTest, HitMakesCurrentWithoutWriting) {
  _qlTalvorDSM_loadVertexProgram(0x2);                 // unit 0
  _qlTalvorDSM_loadVertexProgram(0x4 | 0x20 | 0x400);  // 10 words: vpp 3, 30 words, units 1 to 3
  restart();
  _qlTalvorDSM_loadVertexProgram(0x2);
  EXPECT_EQ(words(), std::vector<DWORD>{});
  EXPECT_EQ(record()->currentVertexFormat, 0x2u);
  EXPECT_EQ(record()->vertexPacketRegister, 0xDC2000u);
  EXPECT_EQ(record()->vertexPacketWords, 12u);
  _qlTalvorDSM_loadVertexProgram(0x4 | 0x20 | 0x400);
  EXPECT_EQ(words(), std::vector<DWORD>{});
  EXPECT_EQ(record()->vertexPacketRegister, 0xDC2000u + 56);
  EXPECT_EQ(record()->verticesPerPacket, 3u);
  // A marked program is found by its format without the mark.
  _qlTalvorDSM_loadVertexProgram(0x2 | 0x100);
  restart();
  _qlTalvorDSM_loadVertexProgram(0x2 | 0x100);
  EXPECT_EQ(words(), std::vector<DWORD>{});
  EXPECT_EQ(record()->currentVertexFormat, 0x80000102u);
}

// Nine one-unit programs: the ninth takes unit 0 and the slot of the program
// it evicts.
TEST_F(VertexProgramsTest, RoundRobinEvictsTheOldest) {
  // At most three words a vertex: four vertices a packet fit one unit.
  const DWORD formats[] = {0x1, 0x2, 0x8, 0x10, 0x40, 0x80, 0x200, 0x400, 0x2000};
  for (int i = 0; i < 8; ++i) _qlTalvorDSM_loadVertexProgram(formats[i]);
  EXPECT_EQ(owners(), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(record()->nextProgramUnit, 8u);
  _qlTalvorDSM_loadVertexProgram(formats[8]);
  EXPECT_EQ(owners(), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(slot(1).vertexFormat, formats[8]);
  EXPECT_EQ(slot(1).firstUnit, 0u);
  EXPECT_EQ(_qlTalvorDSM_findVertexProgram(formats[0]), 0u);
  EXPECT_EQ(_qlTalvorDSM_findVertexProgram(formats[1]), 2u);
  EXPECT_EQ(record()->nextProgramUnit, 1u);
  writes();
}

// Three units with the cursor at 6 start at unit 0; a multi-unit owner loses
// all its units when one is taken.
TEST_F(VertexProgramsTest, AllocationWrapsAndEvictsWholePrograms) {
  EXPECT_EQ(_qlTalvorDSM_allocProgramUnits(2, 0x10, 4, 20), 1u);  // units 0, 1
  EXPECT_EQ(_qlTalvorDSM_allocProgramUnits(3, 0x20, 3, 30), 2u);  // units 2 to 4
  EXPECT_EQ(_qlTalvorDSM_allocProgramUnits(1, 0x30, 4, 8), 3u);   // unit 5
  EXPECT_EQ(record()->nextProgramUnit, 6u);
  // Units 0 to 2: evicts slots 1 and 2 with all their units and takes the
  // last one evicted.
  EXPECT_EQ(_qlTalvorDSM_allocProgramUnits(3, 0x40, 3, 30), 2u);
  EXPECT_EQ(owners(), (std::vector<DWORD>{2, 2, 2, 0, 0, 3, 0, 0}));
  EXPECT_EQ(slot(1).inUse, 0u);
  EXPECT_EQ(slot(2).vertexFormat, 0x40u);
  EXPECT_EQ(slot(2).unitCount, 3u);
  EXPECT_EQ(record()->nextProgramUnit, 3u);
  // Free units: the first slot not in use.
  EXPECT_EQ(_qlTalvorDSM_allocProgramUnits(2, 0x50, 4, 16), 1u);
  EXPECT_EQ(owners(), (std::vector<DWORD>{2, 2, 2, 1, 1, 3, 0, 0}));
}

// A lighting change forgets the programs with material and keeps the rest.
TEST_F(VertexProgramsTest, DropMaterialProgramsKeepsTheOthers) {
  _qlTalvorDSM_loadVertexProgram(0x2);
  _qlTalvorDSM_loadVertexProgram(0x2 | (0x2 << 14));
  _qlTalvorDSM_loadVertexProgram(0x2 | 0x8);
  _qlTalvorDSM_loadVertexProgram(0x2 | (0x2 << 20));
  ASSERT_EQ(record()->currentVertexFormat, 0x2u | (0x2 << 20));
  _qlTalvorDSM_dropMaterialPrograms();
  EXPECT_EQ(record()->currentVertexFormat, 0u);
  EXPECT_NE(_qlTalvorDSM_findVertexProgram(0x2), 0u);
  EXPECT_NE(_qlTalvorDSM_findVertexProgram(0x2 | 0x8), 0u);
  EXPECT_EQ(_qlTalvorDSM_findVertexProgram(0x2 | (0x2 << 14)), 0u);
  EXPECT_EQ(_qlTalvorDSM_findVertexProgram(0x2 | (0x2 << 20)), 0u);
  EXPECT_EQ(slotsInUse(), 2);
  int owned = 0;
  for (DWORD owner : owners()) owned += owner != 0 ? 1 : 0;
  EXPECT_EQ(owned, 3);

  // A current program without material stays current.
  _qlTalvorDSM_loadVertexProgram(0x2);
  _qlTalvorDSM_dropMaterialPrograms();
  EXPECT_EQ(record()->currentVertexFormat, 0x2u);
  writes();
}

// A colour-material change that reaches the module as validated state (while
// the software path draws) forgets the material programs as the lighting
// notification does: the next block of the format gets a program that
// routes what the colour no longer follows.
TEST_F(VertexProgramsTest, AColourMaterialReportForgetsTheMaterialPrograms) {
  constexpr DWORD kFrontDiffuse = 0x2 | (0x2 << 14);
  OglContext& ogl = context.ogl;
  ogl.enable.enableWord1 = OGL_ENABLE1_COLOR_MATERIAL;
  ogl.lighting.base.colorMaterialFace = GL_FRONT;
  ogl.lighting.base.colorMaterialParam = GL_DIFFUSE;
  _qlTalvorDSM_stateValidated(0, 0x100);
  ASSERT_EQ(record()->colorMaterialFront, 2u);
  _qlTalvorDSM_loadVertexProgram(kFrontDiffuse);
  ASSERT_EQ(std::vector<DWORD>(record()->programScratch, record()->programScratch + 4),
            (std::vector<DWORD>{kSkip, kSkip, kSkip, kSkip}));

  ogl.enable.enableWord1 = 0;
  _qlTalvorDSM_stateValidated(0, 0x100);
  EXPECT_EQ(record()->currentVertexFormat, 0u);
  restart();
  _qlTalvorDSM_loadVertexProgram(kFrontDiffuse);
  const std::vector<DWORD> routed = {0x20303, 0x20304, 0x20305, 0x2030F, 0x28880, 0x28881, 0x28882};
  const std::vector<DWORD> w = words();
  ASSERT_GE(w.size(), routed.size() + 1);
  EXPECT_EQ(std::vector<DWORD>(w.begin() + 1, w.begin() + 1 + routed.size()), routed);
  writes();
}

}  // namespace
