// The display-list differential tables on the real chain: each row's calls
// made immediately, compiled then called, and compiled and executed then
// called, from fresh contexts of their own windows, compared by the errors,
// queries and feedback the harness compares, and by the writes the board
// ran. A list's vertices reach the board as blocks for the vertex unit where
// the immediate calls send packets of their own: the writes are compared as
// the vertex unit routes them into its registers, without the program words
// and fill-ins that set up the routing.
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "qlp/board/registers.h"
#include "road_fixture.h"
#include "support/dl_differential.h"
#include "support/dl_tables.h"
#include "vertex_routing.h"

namespace qltest {
namespace {

using namespace dltables;

class ListDifferentialRoad : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    arms.freshContext = [this](bool) {
      registers.clear();
      if (w.context != nullptr) close(w);
      ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 320, 240));
    };
    arms.boardSame = [](const DlBoardWrites& got, const DlBoardWrites& want) {
      std::set<std::uint32_t> inGot, inWant;
      for (const auto& write : got) inGot.insert(write.first);
      for (const auto& write : want) inWant.insert(write.first);
      auto both = [&](const DlBoardWrites& writes) {
        DlBoardWrites kept;
        for (const auto& write : writes) {
          if (inGot.count(write.first) != 0 && inWant.count(write.first) != 0) kept.push_back(write);
        }
        return kept;
      };
      return dlSameBoardWrites(both(got), both(want));
    };
    arms.boardWrites = [this] {
      const std::vector<board::RegWrite> ran = hw().executedWrites();
      hw().clearLog();
      return canonical(routing.route(ran));
    };
  }
  void TearDown() override {
    if (w.context != nullptr) {
      EXPECT_TRUE(everyEscapeSucceeded());
      EXPECT_TRUE(boardClean());
      close(w);
    }
    RoadTest::TearDown();
  }
  // The rows of a table the road runs: those of an RGBA visual.
  void compare(const std::vector<DlRow>& table, const DlArms& with) {
    for (const DlRow& row : table) {
      if (!row.colourIndex) dlCompareArms(row, with);
    }
  }

  // The routed writes at the level where a list's replay and the immediate
  // calls must agree. Begin and end pairs keep their order; between two
  // events (a vertex, a write to a data port) only the registers' new
  // values count: each
  // register written there with a value it does not hold since the fresh
  // context, in register order. A list block sends every attribute of its
  // layout with each vertex, and in its own order, where the immediate
  // calls send what they were given; the registers stand the same at each
  // vertex either way. Runs are compared in the registers both wrote. Not
  // compared: the write-back word (it counts the module's flushes), the
  // kernel's fillers and fences (they follow how the words were submitted)
  // and the vertex unit's program and fill-ins (they route the list's
  // blocks, which the immediate calls never need).
  static constexpr std::uint32_t kFenceDestination = 0x2D407C;
  static constexpr std::uint32_t kFenceData = 0x2D4080;
  static constexpr std::uint32_t kPackedRgb = 0xEE235C;
  static constexpr std::uint32_t kPackedRgba = 0xEE2360;
  static constexpr std::uint32_t kLightingMode = 0xCB0010;
  static constexpr std::uint32_t kEyeSpaceLighting = 0x4000000;
  DlBoardWrites canonical(const std::vector<board::RegWrite>& writes) {
    DlBoardWrites out;
    bool ended = false;
    std::uint32_t mode = ~0u;
    std::map<std::uint32_t, std::uint32_t> changed;
    auto settle = [&] {
      for (const auto& [reg, value] : changed) {
        if (const auto held = registers.find(reg); held == registers.end() || held->second != value) {
          out.emplace_back(reg, value);
          registers[reg] = value;
        }
      }
      changed.clear();
    };
    for (board::RegWrite write : writes) {
      const std::uint32_t reg = write.reg;
      if (reg == qlp::board::reg::kWriteBackData || (reg >= 0xDC3000 && reg < 0xDC4040) ||
          reg == board::kFillerRegister || reg == kFenceDestination || reg == kFenceData) {
        continue;
      }
      // A packed colour (the array paths') as the colour registers hold it.
      if (reg == kPackedRgb || reg == kPackedRgba) {
        const std::uint32_t first = reg == kPackedRgb ? 0xCA2100 : 0xCA3100;
        for (int c = 0; c < (reg == kPackedRgb ? 3 : 4); ++c) {
          const auto byte = static_cast<float>(write.value >> (24 - 8 * c) & 0xFF);
          changed[first + 4 * static_cast<std::uint32_t>(c)] = bitsOf(byte / 255.0f);
        }
        continue;
      }
      // The lighting space: a list lights in object space, the immediate
      // calls in eye space, with the same colours.
      if (reg == kLightingMode) write.value &= ~kEyeSpaceLighting;
      const bool position = reg >= 0xCA2200 && reg < 0xCA2210;
      if (reg == 0xCA0800) {
        out.emplace_back(reg, write.value);
        ended = true;
        continue;
      }
      if (reg == 0xCB0020) {
        // A list joins a primitive of independent members (points, lines,
        // triangles, quads) to the one before it of the same mode: so do
        // the immediate calls' end and begin between them.
        const bool independent = write.value == 0 || write.value == 1 || write.value == 4 || write.value == 7;
        if (ended && independent && write.value == mode && !out.empty() && out.back().first == 0xCA0800) {
          out.pop_back();
        } else {
          out.emplace_back(reg, write.value);
        }
        mode = write.value;
        ended = false;
        continue;
      }
      if (!position && !(reg >= 0xA60000 && reg < 0xA68000)) {
        changed[reg] = write.value;
        continue;
      }
      settle();
      out.emplace_back(reg, write.value);
      if (position) registers[reg] = write.value;
    }
    settle();
    return out;
  }

  GlWindow w;
  DlArms arms;
  VertexRouting routing;
  std::map<std::uint32_t, std::uint32_t> registers;  // the values the board's registers hold
};

// The primitive rows in two halves, each case a process of its own: the
// ten modes, then the sequences.
TEST_F(ListDifferentialRoad, PrimitiveModes) {
  const std::vector<DlRow> table = rows();
  compare(std::vector<DlRow>(table.begin(), table.begin() + 10), arms);
}

TEST_F(ListDifferentialRoad, PrimitiveSequences) {
  const std::vector<DlRow> table = rows();
  compare(std::vector<DlRow>(table.begin() + 10, table.end()), arms);
}

TEST_F(ListDifferentialRoad, StripsAListMerges) { compare(mergingRows(), arms); }

TEST_F(ListDifferentialRoad, StateCommands) { compare(stateRows(), arms); }

TEST_F(ListDifferentialRoad, Evaluators) {
  DlArms mapped = arms;
  mapped.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlMapEvaluators();
  };
  compare(evaluatorRows(), mapped);
}

TEST_F(ListDifferentialRoad, CommandsWithClientData) {
  DlArms callees = arms;
  callees.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlCompileCallees();
  };
  compare(dataRows(), callees);
}

}  // namespace
}  // namespace qltest
