// The immediate tables: their shape, every attribute entry of each half and
// of the other colour mode, the index byte under the soft-image overlay,
// the page test before a group, and the fan restarts of the quad-strip
// vertex entries.
#include "vertex/immediate_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/packet_templates.h"
#include "vertex/attribute_cases.h"
#include "vertex/vertex_harness.h"

namespace {

using qlp::board::RegWrite;
using vertextest::AttributeCase;
using vertextest::floatWords;
using vertextest::ShadowValues;

constexpr int kEntries = 122;

std::uintptr_t entryWord(const DsmImmediateTable& table, int index) {
  return reinterpret_cast<std::uintptr_t>(dsmImmediateEntry(table, index));
}

using ImmediateTables = vertextest::VertexTest;

TEST_F(ImmediateTables, HalvesDifferExactlyInTheAttributeAndMaterialEntries) {
  const DsmImmediateTable& plain = _qlTalvorDSM_immediateProcsPlain;
  const DsmImmediateTable& shadowing = _qlTalvorDSM_immediateProcsShadowing;
  for (int i = 0; i < kEntries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(entryWord(plain, i), 0u);
    bool differs = i >= 2 && i <= 91;
    EXPECT_EQ(entryWord(plain, i) != entryWord(shadowing, i), differs);
  }
  for (const DsmImmediateTable* half : {&plain, &shadowing}) {
    // glIndexs and glIndexub have routines of their own (each reads its
    // whole type), apart from glIndexi's.
    EXPECT_NE(entryWord(*half, 42), entryWord(*half, 40));
    EXPECT_NE(entryWord(*half, 44), entryWord(*half, 40));
    EXPECT_NE(entryWord(*half, 43), entryWord(*half, 41));
    EXPECT_NE(entryWord(*half, 45), entryWord(*half, 41));
    EXPECT_NE(entryWord(*half, 41), entryWord(*half, 40));
    // glArrayElement is both entry 1 and entry 120.
    EXPECT_EQ(entryWord(*half, 120), entryWord(*half, 1));
  }
}

TEST_F(ImmediateTables, ReplacementTablesHoldOnlyTheirRanges) {
  struct Row {
    const char* name;
    const DsmImmediateTable& table;
    int first;
    int last;
  };
  const Row rows[] = {
      {"index visual", _qlTalvorDSM_indexVisualProcs, 2, 33},
      {"RGBA visual", _qlTalvorDSM_rgbaVisualProcs, 36, 45},
      {"quad strips", _qlTalvorDSM_quadStripProcs, 92, 115},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < kEntries; ++i) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(i));
      bool inRange = i >= row.first && i <= row.last;
      EXPECT_EQ(entryWord(row.table, i) != 0, inRange);
      if (inRange) {
        EXPECT_NE(entryWord(row.table, i), entryWord(_qlTalvorDSM_immediateProcsPlain, i));
      }
    }
  }
  // Every index type records on its own.
  EXPECT_NE(entryWord(_qlTalvorDSM_rgbaVisualProcs, 42), entryWord(_qlTalvorDSM_rgbaVisualProcs, 40));
}

// Each attribute entry of the plain half writes its group; the shadowing
// twin writes the same words and keeps the value.
TEST_F(ImmediateTables, EveryAttributeEntryOfBothHalves) {
  for (const AttributeCase& c : vertextest::attributeCases()) {
    SCOPED_TRACE(c.name);
    mark();
    c.call(_qlTalvorDSM_immediateProcsPlain);
    std::vector<DWORD> plain = words();
    EXPECT_EQ(writes(), c.writes);

    std::memset(static_cast<void*>(&record()->attributeShadow), 0, sizeof record()->attributeShadow);
    mark();
    c.call(_qlTalvorDSM_immediateProcsShadowing);
    EXPECT_EQ(words(), plain);
    const DsmAttributeShadow& s = record()->attributeShadow;
    if (c.shadow.field == ShadowValues::None) {
      DsmAttributeShadow zero{};
      EXPECT_EQ(std::memcmp(&s, &zero, sizeof zero), 0);
    } else {
      EXPECT_EQ(vertextest::shadowWords(s, c.shadow.field), c.shadow.words);
    }
  }
}

// The signed-byte colour forms send their components as floats, kept as
// given, and the shadow holds what was sent: -1 gives -1/255, 127 gives 1.0,
// -128 gives -1.0 (GL's (2b + 1) / 255).
TEST_F(ImmediateTables, SignedByteColoursKeptAsGiven) {
  mark();
  _qlTalvorDSM_immediateProcsShadowing.glColor3b(-1, 0, 127);
  EXPECT_EQ(words(), (std::vector<DWORD>{0x18CA2100, 0xBB808081, 0x3B808081, 0x3F800000}));
  EXPECT_EQ(floatWords(record()->attributeShadow.color, 4),
            (std::vector<DWORD>{0xBB808081, 0x3B808081, 0x3F800000, 0x3F800000}));  // -1/255, 1/255, 1, 1
  mark();
  _qlTalvorDSM_immediateProcsShadowing.glColor4b(-128, 1, 64, -128);
  const std::vector<DWORD> sent = {0xBF800000, 0x3C40C0C2, 0x3F018182, 0xBF800000};  // -1, 3/255, 129/255, -1
  std::vector<DWORD> group = {0x20CA3100};
  group.insert(group.end(), sent.begin(), sent.end());
  EXPECT_EQ(words(), group);
  EXPECT_EQ(floatWords(record()->attributeShadow.color, 4), sent);
}

// The colour calls of a colour-index visual and the index calls of an RGBA
// visual record and write nothing.
TEST_F(ImmediateTables, OtherColourModeOnlyRecords) {
  for (const AttributeCase& c : vertextest::attributeCases()) {
    bool color = c.group == "glColor";
    if (!color && c.group != "glIndex") continue;
    SCOPED_TRACE(c.name);
    mark();
    c.call(color ? _qlTalvorDSM_indexVisualProcs : _qlTalvorDSM_rgbaVisualProcs);
    EXPECT_TRUE(words().empty());
    std::vector<DWORD> recorded =
        color ? floatWords(record()->currentColorShadow, 4) : floatWords(&record()->currentIndexShadow, 1);
    EXPECT_EQ(recorded, c.otherVisual);
  }
}

TEST_F(ImmediateTables, SoftImageOverlayMapsTheIndexByte) {
  record()->featureFlags = QL_DSM_FEATURE_SOFT_IMAGE_OVERLAY;
  const DWORD mapped = std::bit_cast<DWORD>(204.0f);  // (300 & 255 & 15) x 17
  for (const DsmImmediateTable* half : {&_qlTalvorDSM_immediateProcsPlain, &_qlTalvorDSM_immediateProcsShadowing}) {
    mark();
    half->glIndexi(300);
    EXPECT_EQ(words(), (std::vector<DWORD>{0x18CA2100, 0, 0, mapped}));
  }
  EXPECT_EQ(record()->attributeShadow.index, 204.0f);
}

// A group starting before page offset 0xF80 is written in place (it ends
// within the page); at 0xF80 the rest of the page is filled first.
TEST_F(ImmediateTables, PageTestBeforeEachGroup) {
  DWORD* page = buffers.buffer(0);
  for (std::uintptr_t offset : {std::uintptr_t{0xF7C}, std::uintptr_t{0xF80}, std::uintptr_t{0xFFC}}) {
    SCOPED_TRACE(offset);
    std::memset(page, 0xEE, 2 * 4096);
    record()->cmdStart = page;
    record()->cmdPtr = page + offset / 4;
    _qlTalvorDSM_immediateProcsPlain.glVertex4f(1.0f, 2.0f, 3.0f, 4.0f);
    DWORD* group = offset < 0xF80 ? page + offset / 4 : page + 1024;
    EXPECT_EQ(group[0], 0x20CA3200u);
    EXPECT_EQ(group[4], std::bit_cast<DWORD>(4.0f));
    EXPECT_EQ(record()->cmdPtr, group + 5);
    if (offset >= 0xF80) {
      for (std::uintptr_t at = offset; at < 4096; at += 4) EXPECT_EQ(page[at / 4], 0u) << at;
    }
  }
}

// Every writing attribute entry (both halves, and the quad-strip vertex
// entries ending a quad) writes the same groups whether it finds its record
// through the single-threaded mirror or through the current context, and
// wherever the write position lies: a group that starts in a page tail
// moves to the next page behind zero filler, and nothing is written past
// the last group.
TEST_F(ImmediateTables, AttributeEntriesAlikeThroughEitherLookupAndAtPageTails) {
  struct Half {
    const char* name;
    const DsmImmediateTable& table;
    bool quadEnding;
  };
  const Half halves[] = {
      {"plain", _qlTalvorDSM_immediateProcsPlain, false},
      {"shadowing", _qlTalvorDSM_immediateProcsShadowing, false},
      {"quad strips", _qlTalvorDSM_quadStripProcs, true},
  };
  // The writes without their word indexes.
  auto writesOf = [](const std::vector<DWORD>& w) {
    std::vector<RegWrite> result = qlp::board::decode(w);
    for (RegWrite& write : result) write.word = 0;
    return result;
  };
  DWORD* page = buffers.buffer(0);
  record()->cmdStart = page;
  qlSetQuadCodes(record()->packetTemplates, true);
  for (const AttributeCase& c : vertextest::attributeCases()) {
    for (const Half& half : halves) {
      if (half.quadEnding && c.group != "glVertex") continue;
      SCOPED_TRACE(c.name + " " + half.name);
      auto call = [&](std::uintptr_t offset) {
        std::memset(page, 0xEE, 2 * 4096);
        std::memset(static_cast<void*>(&record()->attributeShadow), 0, sizeof record()->attributeShadow);
        record()->currentPrimitive = GL_QUADS;
        record()->quadVertexCount = 3;
        record()->cmdPtr = page + offset / 4;
        mark();
        c.call(half.table);
      };
      call(0x400);
      const std::vector<RegWrite> expected = writesOf(words());
      ASSERT_FALSE(expected.empty());
      const DsmAttributeShadow expectedShadow = record()->attributeShadow;

      for (bool mirror : {false, true}) {
        _qlOgl_singleThreaded.store(mirror ? 1 : 0);
        _qlDsm_privateContext.store(mirror ? record() : nullptr);
        makeCurrent(mirror ? nullptr : &context);
        for (std::uintptr_t offset : {std::uintptr_t{0xF78}, std::uintptr_t{0xF7C}, std::uintptr_t{0xF80},
                                      std::uintptr_t{0xFFC}}) {
          SCOPED_TRACE(std::to_string(offset) + (mirror ? " mirror" : " current context"));
          call(offset);
          std::vector<DWORD> written = words();
          EXPECT_EQ(writesOf(written), expected);
          EXPECT_TRUE(qlp::board::checkPageTail(written, static_cast<std::uint32_t>(offset)).empty());
          EXPECT_EQ(*record()->cmdPtr, 0xEEEEEEEEu);
          EXPECT_EQ(std::memcmp(&record()->attributeShadow, &expectedShadow, sizeof expectedShadow), 0);
        }
      }
      _qlOgl_singleThreaded.store(0);
      _qlDsm_privateContext.store(nullptr);
      makeCurrent(&context);
    }
  }
}

// In GL_QUADS drawn as fans every fourth vertex is followed by a new fan;
// other primitives are not counted, nor quads drawn whole (flat-shaded,
// outlined or as points).
TEST_F(ImmediateTables, QuadStripVertexEntriesRestartFans) {
  const DWORD x = std::bit_cast<DWORD>(1.0f);
  qlSetQuadCodes(record()->packetTemplates, true);
  record()->currentPrimitive = GL_QUADS;
  record()->quadVertexCount = 3;
  mark();
  _qlTalvorDSM_quadStripProcs.glVertex2i(1, 1);
  EXPECT_EQ(words(), (std::vector<DWORD>{0x18CA2200, x, x, 0, 0x08CB0020, 6}));
  EXPECT_EQ(record()->quadVertexCount, 4);
  mark();
  _qlTalvorDSM_quadStripProcs.glVertex2i(1, 1);
  EXPECT_EQ(words(), (std::vector<DWORD>{0x18CA2200, x, x, 0}));

  record()->currentPrimitive = GL_QUAD_STRIP;
  record()->quadVertexCount = 3;
  mark();
  _qlTalvorDSM_quadStripProcs.glVertex2i(1, 1);
  EXPECT_EQ(words(), (std::vector<DWORD>{0x18CA2200, x, x, 0}));
  EXPECT_EQ(record()->quadVertexCount, 3);

  qlSetQuadCodes(record()->packetTemplates, false);
  record()->currentPrimitive = GL_QUADS;
  mark();
  _qlTalvorDSM_quadStripProcs.glVertex2i(1, 1);
  EXPECT_EQ(words(), (std::vector<DWORD>{0x18CA2200, x, x, 0}));
  EXPECT_EQ(record()->quadVertexCount, 3);
}

}  // namespace
