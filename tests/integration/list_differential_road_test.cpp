// The display-list differential tables on the real chain: each row's calls
// made immediately, compiled then called, and compiled and executed then
// called, from fresh contexts of their own windows, compared by the errors,
// queries and feedback the harness compares, and by the writes the board
// ran. A list's vertices reach the board as blocks for the vertex unit where
// the immediate calls send packets of their own: the writes are compared in
// the harness's canonical form (support/dl_differential_board.h), as the
// vertex unit routes them into its registers.
#include <cstdint>
#include <vector>

#include "road_fixture.h"
#include "support/dl_differential.h"
#include "support/dl_differential_board.h"
#include "support/dl_tables.h"

namespace qltest {
namespace {

using namespace dltables;

class ListDifferentialRoad : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    arms.freshContext = [this](bool) {
      canonical.forget();
      if (w.context != nullptr) close(w);
      ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 320, 240));
    };
    arms.boardSame = [](const DlBoardWrites& got, const DlBoardWrites& want) {
      const auto [kept, wanted] = dlWrittenByBoth(got, want);
      return dlSameBoardWrites(kept, wanted);
    };
    arms.boardWrites = [this] {
      const std::vector<board::RegWrite> ran = hw().executedWrites();
      hw().clearLog();
      return canonical.canonical(ran);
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

  GlWindow w;
  DlArms arms;
  // The writes compared as the harness's canonical form gives them.
  DlBoardCanonical canonical;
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
