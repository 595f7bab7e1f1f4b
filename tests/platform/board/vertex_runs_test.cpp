// The 3D engine takes a group's data words to its vertex registers a
// vertex, a normal or a colour at a time, and routes a vertex program's
// packet words to consecutive registers as one run: each case sends the
// same words once as groups and once a word a group, on a board that has
// seen every register before, and expects the same pixels, counters and
// stored and shown registers afterwards; and once in kicks that cut its
// groups, expecting the same again and the same executed writes.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

constexpr std::uint32_t kVertexMode = 0xCB0018;
constexpr std::uint32_t kPackets = 0xDC2000;
constexpr std::uint32_t kProgram = 0xDC3000;
constexpr std::uint32_t kFills = 0xDC4000;
// Program words: the name of a register, less 0xC00000, over 4.
constexpr std::uint32_t kColourName = 0x28840;  // 0xCA2100
constexpr std::uint32_t kNormalName = 0x28820;  // 0xCA2080
constexpr std::uint32_t kVertexName = 0x28880;  // 0xCA2200
constexpr std::uint32_t kFillBit = 1u << 20;

std::vector<std::uint32_t> floatWords(std::initializer_list<float> values) {
  std::vector<std::uint32_t> words;
  for (float v : values) words.push_back(std::bit_cast<std::uint32_t>(v));
  return words;
}

// A triangle strip of three vertices with the attribute words `before`
// each vertex, the vertices as three- or four-word groups.
std::vector<Group> strip(const std::vector<Group>& before, bool fourWords) {
  std::vector<Group> groups = {{0xCB0020, {5}}};
  const float corners[3][2] = {{2.5f, 3.5f}, {50.5f, 10.5f}, {20.5f, 55.5f}};
  for (const auto& c : corners) {
    groups.insert(groups.end(), before.begin(), before.end());
    groups.push_back(fourWords ? Group{0xCA3200, floatWords({c[0], c[1], 0.5f, 1.0f})}
                               : Group{0xCA2200, floatWords({c[0], c[1], 0.5f})});
  }
  groups.push_back({0xCA0800, {0}});
  return groups;
}

struct VertexRunCase {
  const char* name;
  std::vector<Group> groups;
};

void PrintTo(const VertexRunCase& c, std::ostream* os) { *os << c.name; }

std::vector<VertexRunCase> cases() {
  const std::vector<std::uint32_t> program = {kColourName, kColourName + 1, kColourName + 2,
                                              kNormalName, kNormalName + 1, kNormalName + 2,
                                              kVertexName, kVertexName + 1, kVertexName + 2};
  std::vector<std::uint32_t> packets;
  const float corners[3][2] = {{4.5f, 2.5f}, {60.5f, 30.5f}, {9.5f, 61.5f}};
  for (unsigned v = 0; v < 3; ++v) {
    for (float f : {0.25f * static_cast<float>(v), 0.5f, 1.0f, 0.0f, 0.6f, 0.8f, corners[v][0], corners[v][1], 0.5f}) {
      packets.push_back(std::bit_cast<std::uint32_t>(f));
    }
  }
  // The same triangle from two-word positions: the second word's fill-in
  // gives z and emits.
  const std::vector<std::uint32_t> filledProgram = {kColourName, kColourName + 1, kColourName + 2, kVertexName,
                                                    (kVertexName + 1) | kFillBit};
  std::vector<std::uint32_t> filledPackets;
  for (unsigned v = 0; v < 3; ++v) {
    for (float f : {0.5f, 0.25f * static_cast<float>(v), 0.75f, corners[v][0], corners[v][1]}) {
      filledPackets.push_back(std::bit_cast<std::uint32_t>(f));
    }
  }
  std::vector<Group> programmed = {{kProgram, {}}, {kProgram + 4 * 9, {}}, {kProgram + 4 * 18, {}}};
  for (Group& g : programmed) g.words = program;
  std::vector<Group> filled = {{kProgram, {}}, {kProgram + 4 * 5, {}}, {kProgram + 4 * 10, {}}};
  for (Group& g : filled) g.words = filledProgram;
  filled.push_back({kFills, {kVertexName + 2}});
  filled.push_back({kFills + 0x20, floatWords({0.5f})});
  // A name at the top of the names' range: the next program word carries
  // into the fill-in bits and is routed on its own.
  const std::vector<Group> topName = {{kFills, {kColourName}},
                                      {kFills + 0x20, floatWords({0.125f})},
                                      {kProgram + 4 * 40, {0xFFFFF, 0x100000}},
                                      {kPackets + 4 * 40, {7, 9}}};

  auto join = [](std::vector<Group> a, const std::vector<Group>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The same packet words again after the program changed (the colour's
  // and the normal's names swapped), and from the same word on fewer of
  // them (two vertices, one) and from a later word on, where the names
  // come in another order.
  std::vector<Group> swapped = programmed;
  for (Group& g : swapped) {
    for (std::size_t k = 0; k < 3; ++k) std::swap(g.words[k], g.words[3 + k]);
  }
  const std::vector<Group> drawn = {{0xCB0020, {4}}, {kPackets, packets}, {0xCA0800, {0}}};
  const std::vector<std::uint32_t> twoVertices(packets.begin(), packets.begin() + 18);
  const std::vector<std::uint32_t> oneVertex(packets.begin() + 9, packets.begin() + 18);
  return {
      {"three-component colours and normals", strip({{0xCA2100, floatWords({0.2f, 0.9f, 0.4f})},
                                                     {0xCA2080, floatWords({0.0f, 0.6f, 0.8f})}},
                                                    false)},
      {"four-word positions and colours", strip({{0xCA3100, floatWords({0.7f, 0.1f, 0.3f, 0.5f})}}, true)},
      {"packed colours", join(strip({{0xEE2360, {0x20C04080}}}, false), strip({{0xEE235C, {0xFF102000}}}, false))},
      {"colour material follows the colour",
       join({{kVertexMode, {0x4000000 | 0x2000000 | 0x1000000 | 0x800000 | 0x400000 | 0x200000}}},
            strip({{0xCA2100, floatWords({0.3f, 0.2f, 0.1f})}}, false))},
      {"a vertex split over two groups",
       {{0xCB0020, {4}},
        {0xCA2200, floatWords({1.5f, 1.5f})},
        {0xCA2208, floatWords({0.5f})},
        {0xCA2100, floatWords({1.0f, 0.0f, 0.0f})},
        {0xCA2200, floatWords({40.5f, 1.5f, 0.5f, 0.5f})},
        {0xCA2200, floatWords({1.5f, 40.5f, 0.5f})},
        {0xCA0800, {0}}}},
      {"packets routed to consecutive registers",
       join(programmed, {{0xCB0020, {4}}, {kPackets, packets}, {0xCA0800, {0}}})},
      {"packets with a fill-in", join(filled, {{0xCB0020, {4}}, {kPackets, filledPackets}, {0xCA0800, {0}}})},
      {"a name at the top of the range", topName},
      {"packets again after the program changed", join(join(join(programmed, drawn), swapped), drawn)},
      {"fewer packets from the same word and from another",
       join(join(programmed, drawn), {{0xCB0020, {5}},
                                      {kPackets, twoVertices},
                                      {kPackets, packets},
                                      {kPackets, oneVertex},
                                      {kPackets + 4 * 3, twoVertices},
                                      {kPackets, twoVertices},
                                      {0xCA0800, {0}}})},
  };
}

class VertexRunTest : public DrawingTest, public ::testing::WithParamInterface<VertexRunCase> {
 protected:
  using Outcome = GroupsOutcome;

  // A fresh engine over a cleared window, then `groups` as they are or a
  // word a group; kicked in pieces of `piece` words (even).
  Outcome run(const std::vector<Group>& groups, bool split, std::size_t piece = 0x2000) {
    Outcome out = drawGroups(groups, split, piece);
    // The shown materials and attributes, and every register the case wrote.
    peekShown(out.registers, {0xFFFFFCu});
    for (const Group& g : groups) {
      for (std::size_t k = 0; k < g.words.size(); ++k) {
        out.registers.push_back(board->peek(g.reg + 4 * static_cast<std::uint32_t>(k)));
      }
    }
    return out;
  }
};

TEST_P(VertexRunTest, GroupsDrawAsSingleWordsDo) {
  const VertexRunCase& c = GetParam();
  run(c.groups, true);  // every register written once before
  const Outcome single = run(c.groups, true);
  const Outcome grouped = run(c.groups, false);
  EXPECT_TRUE(grouped.pixels == single.pixels) << "pixels differ";
  EXPECT_EQ(grouped.registers, single.registers);
  EXPECT_EQ(grouped.counters, single.counters);
}

// A group the kick holds whole is taken at once; one the kick cuts goes
// through the parser a piece at a time: both execute the same.
TEST_P(VertexRunTest, GroupsCutByKicksDrawAsWholeGroupsDo) {
  const VertexRunCase& c = GetParam();
  run(c.groups, true);
  const Outcome whole = run(c.groups, false);
  for (std::size_t piece : {2u, 4u, 6u}) {
    const Outcome cut = run(c.groups, false, piece);
    EXPECT_TRUE(cut.pixels == whole.pixels) << "pixels differ, pieces of " << piece;
    EXPECT_EQ(cut.registers, whole.registers) << "pieces of " << piece;
    EXPECT_EQ(cut.counters, whole.counters) << "pieces of " << piece;
    EXPECT_EQ(cut.writes, whole.writes) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VertexRunTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<VertexRunCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p)) != 0) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace qltest
