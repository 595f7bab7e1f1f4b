// The list name table: names, free runs, reservation, lists held by
// reference, the lock.
#include "dlist/dlm_list_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/ogl_lock.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_list.h"
#include "dlm_harness.h"

namespace {

using dlmtest::StandInList;
using Runs = std::vector<std::pair<GLuint, GLuint>>;
// The end of the name space. A free run may reach this name, but generation does not give it out.
constexpr GLuint kMax = 0xFFFFFFFF;

// Flattens a ring of runs into pairs, from the head onwards. A null head is the empty set, and the
// do loop visits the head before comparing with it, so a ring of one run gives one pair.
Runs runsOf(const DlmNameRange* head) {
  Runs runs;
  if (head == nullptr) return runs;
  const DlmNameRange* range = head;
  do {
    runs.emplace_back(range->first, range->last);
    range = range->next;
  } while (range != head);
  return runs;
}

// Each test starts with a new table, whose one reference the fixture holds, and with two pools in
// the context for lists that really run. TearDown gives everything back and then expects no
// allocation and no list to be left, so a leak in any test shows there.
class ListTable : public dlmtest::DlmTest {
 protected:
  void SetUp() override {
    DlmTest::SetUp();
    table = _qlDlm_createListTable();
    ASSERT_NE(table, nullptr);
    context.dlm.commandPool = _qlDlm_createPool();
    context.dlm.vertexPool = _qlDlm_createPool();
  }
  void TearDown() override {
    // The pointer is null when a test has already dropped the last reference itself. The table
    // goes before the pools, because the commands of its lists were made in them.
    if (table != nullptr) table->release();
    _qlDlm_destroyPool(context.dlm.commandPool);
    _qlDlm_destroyPool(context.dlm.vertexPool);
    EXPECT_EQ(outstanding(), 0);
    EXPECT_EQ(listsAlive(), 0);
    DlmTest::TearDown();
  }

  Runs freeRuns() const { return runsOf(table->freeRanges); }
  // Enters names with no list.
  void enter(std::initializer_list<GLuint> names) {
    // Storing a null list enters the name without a list, so it is no longer free.
    for (GLuint name : names) _qlDlm_tableStore(table, nullptr, name);
  }
  void enterRun(GLuint first, GLuint last) {
    // The counter has 64 bits, since with last at 0xFFFFFFFF a 32-bit one would wrap to 0 and
    // never end the loop.
    for (std::uint64_t name = first; name <= last; ++name) _qlDlm_tableStore(table, nullptr, static_cast<GLuint>(name));
  }
  bool contains(GLuint name) { return _qlDlm_tableContains(table, name); }
  // A list of one command, made in the context's pools, that runs the
  // procedure with the number.
  DlmList* runningList(void (*run)(std::uint32_t), std::uint32_t id) {
    Command* command = _qlDlm_newCommand<dlmtest::RunCommand>(&context.dlm, run, id);
    return _qlDlm_createList(&context.dlm, 1, &command);
  }

  DlmListTable* table = nullptr;
};

TEST_F(ListTable, ANewTableHasEveryNameFree) {
  EXPECT_EQ(table->references(), 1);
  EXPECT_EQ(_qlDlm_tableListCount(table), 0u);
  // Name 0 belongs to no run. The free set starts at 1 and reaches the very last name.
  EXPECT_EQ(freeRuns(), (Runs{{1, kMax}}));
  EXPECT_EQ(_qlDlm_tableGenerate(table, 3), 1u);
  EXPECT_EQ(freeRuns(), (Runs{{4, kMax}}));
  EXPECT_TRUE(contains(1));
  EXPECT_TRUE(contains(2));
  EXPECT_TRUE(contains(3));
  EXPECT_FALSE(contains(4));
  EXPECT_EQ(_qlDlm_tableListCount(table), 3u);
  EXPECT_EQ(dlmtest::takeError(), GL_NO_ERROR);
}

TEST_F(ListTable, NamesOfOneBucketAreFoundApart) {
  // 4096 and 8192 both have zeros in their low twelve bits and land in bucket 0, so the lookup has
  // to compare the whole name.
  StandInList* a = StandInList::make(1);
  StandInList* b = StandInList::make(2);
  _qlDlm_tableStore(table, a, 4096);
  _qlDlm_tableStore(table, b, 8192);
  ASSERT_NE(_qlDlm_tableFind(table, 4096), nullptr);
  EXPECT_EQ(_qlDlm_tableFind(table, 4096)->list, a);
  EXPECT_EQ(_qlDlm_tableFind(table, 8192)->list, b);
  EXPECT_EQ(table->buckets[0]->name, 8192u);  // the newest first
  _qlDlm_tableDelete(table, 8192);
  EXPECT_EQ(_qlDlm_tableFind(table, 8192), nullptr);
  EXPECT_EQ(_qlDlm_tableFind(table, 4096)->list, a);
  // Deleting 8192 released its list, the table's reference being the last.
  EXPECT_EQ(listsAlive(), 1);
  EXPECT_EQ(_qlDlm_tableListCount(table), 1u);
}

TEST_F(ListTable, EnteringAndFreeingNamesSplitsAndJoinsRuns) {
  enter({10});
  // Taking a name from the middle of a run leaves two runs, one on each side of it.
  EXPECT_EQ(freeRuns(), (Runs{{1, 9}, {11, kMax}}));
  _qlDlm_tableDelete(table, 10);
  EXPECT_EQ(freeRuns(), (Runs{{1, kMax}}));

  // Free runs [2, 5] and [9, ...], then names come back one by one.
  enter({1, 6, 7, 8});
  EXPECT_EQ(freeRuns(), (Runs{{2, 5}, {9, kMax}}));
  struct Step {
    GLuint deleted;
    Runs after;
  };
  // The steps take each way of joining: 1 extends [2, 5] downwards, 6 extends [1, 5] upwards, 8
  // extends the upper run downwards, and 7 closes the gap between [1, 6] and [8, ...], so that two
  // runs become one.
  const Step steps[] = {
      {1, {{1, 5}, {9, kMax}}}, {6, {{1, 6}, {9, kMax}}}, {8, {{1, 6}, {8, kMax}}},
      {7, {{1, kMax}}},         {7, {{1, kMax}}},  // not entered: nothing
  };
  for (const Step& step : steps) {
    _qlDlm_tableDelete(table, step.deleted);
    EXPECT_EQ(freeRuns(), step.after) << "after deleting " << step.deleted;
  }
  EXPECT_EQ(_qlDlm_tableListCount(table), 0u);
}

TEST_F(ListTable, GenerationTakesTheFirstRunLongEnough) {
  enter({1, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(freeRuns(), (Runs{{2, 3}, {10, kMax}}));
  // Five names do not fit in [2, 3], so 10 to 14 are taken. The two names asked for next fill [2,
  // 3] exactly, and that run disappears.
  EXPECT_EQ(_qlDlm_tableGenerate(table, 5), 10u);
  EXPECT_EQ(_qlDlm_tableGenerate(table, 2), 2u);
  EXPECT_EQ(freeRuns(), (Runs{{15, kMax}}));
}

TEST_F(ListTable, StoringReleasesTheListReplacedOnce) {
  StandInList* first = StandInList::make(1);
  _qlDlm_tableStore(table, first, 7);
  // Without this reference the next store would destroy the list, and reading its count would
  // touch freed memory.
  first->addReference();  // watched past its release by the table
  _qlDlm_tableStore(table, StandInList::make(2), 7);
  // Exactly 1 is left, the test's own. A store that released twice would have destroyed the list,
  // and one that did not release would leave 2.
  EXPECT_EQ(first->references(), 1);
  first->release();
  EXPECT_EQ(listsAlive(), 1);
  _qlDlm_tableStore(table, nullptr, 7);  // an empty list: the name stays, with no list
  EXPECT_EQ(listsAlive(), 0);
  EXPECT_TRUE(contains(7));
  EXPECT_EQ(_qlDlm_tableListCount(table), 1u);
}

TEST_F(ListTable, TheNextNameNotFreeSkipsFreeRuns) {
  enterRun(10, 19);
  EXPECT_EQ(freeRuns(), (Runs{{1, 9}, {20, kMax}}));
  // The answer is the lowest name above the given one that is not free, or 0 if there is none. 12
  // has 13 beside it, while 5 lies in the free run [1, 9] and the walk jumps to 10.
  EXPECT_EQ(_qlDlm_tableNextName(table, 12), 13u);
  EXPECT_EQ(_qlDlm_tableNextName(table, 5), 10u);
  EXPECT_EQ(_qlDlm_tableNextName(table, 19), 0u);  // the run above reaches the largest names
  _qlDlm_tableStore(table, nullptr, 100);
  // Entering 100 cuts the upper run to [20, 99], so the walk from 19 now lands just past its end.
  EXPECT_EQ(_qlDlm_tableNextName(table, 19), 100u);
}

TEST_F(ListTable, ExecutionRunsOnlyAStoredList) {
  // The procedure is a plain function pointer, so the lambda can capture nothing and needs a
  // static to write to.
  static std::vector<int>& ran = *new std::vector<int>;
  // The static outlives the test, so a repeated run in the same process must start empty.
  ran.clear();
  _qlDlm_tableStore(table, runningList([](std::uint32_t id) { ran.push_back(static_cast<int>(id)); }, 5), 5);
  enter({6});
  _qlDlm_tableExecute(table, 5);
  _qlDlm_tableExecute(table, 6);  // entered, no list
  _qlDlm_tableExecute(table, 7);  // not entered
  EXPECT_EQ(ran, std::vector<int>{5});
}

TEST_F(ListTable, TheLastReferenceDestroysTheTableWithItsLists) {
  _qlDlm_tableStore(table, StandInList::make(1), 1);
  // 1 and 4097 share a bucket. The destruction below thus has to walk a ring of two nodes, and a
  // run of reserved names besides.
  _qlDlm_tableStore(table, StandInList::make(2), 4097);
  EXPECT_EQ(_qlDlm_tableGenerate(table, 1000), 2u);
  table->addReference();  // a second context shares the table
  table->release();
  EXPECT_EQ(listsAlive(), 2);
  table->release();
  // Keeps TearDown from releasing a table that no longer exists.
  table = nullptr;
  EXPECT_EQ(listsAlive(), 0);
  EXPECT_EQ(outstanding(), 2);  // the context's two pools alone
}

// Names are never handed out past 0xFFFFFFFE, and a huge block is
// reserved without a node per name.
TEST_F(ListTable, GenerationNeverWrapsNorHandsOutTheLastName) {
  // Taken before the blocks are reserved, to count the allocations they need.
  const long before = outstanding();
  EXPECT_EQ(_qlDlm_tableGenerate(table, 0x7FFFFFFF), 1u);
  // The second block starts right after the first and ends at 0xFFFFFFFE, the last name that may
  // be given out.
  EXPECT_EQ(_qlDlm_tableGenerate(table, 0x7FFFFFFF), 0x80000000u);
  // The two adjoining blocks end up as one reserved run, so over four billion names cost at most
  // one allocation.
  EXPECT_LE(outstanding() - before, 1);
  EXPECT_EQ(freeRuns(), (Runs{{kMax, kMax}}));
  EXPECT_EQ(_qlDlm_tableListCount(table), 0xFFFFFFFEu);
  // 0xFFFFFFFF is still free, yet generation refuses it and returns 0.
  EXPECT_EQ(_qlDlm_tableGenerate(table, 1), 0u);
  EXPECT_EQ(freeRuns(), (Runs{{kMax, kMax}}));
  EXPECT_TRUE(contains(0xFFFFFFFE));
  EXPECT_FALSE(contains(kMax));
  EXPECT_FALSE(contains(0));

  // The loop ends although the counter has 32 bits: its bound is one below the largest value, so
  // the counter stops at 0xFFFFFFFF without wrapping.
  for (GLuint name = 0xFFFFFFF0; name <= 0xFFFFFFFE; ++name) _qlDlm_tableDelete(table, name);
  EXPECT_EQ(freeRuns(), (Runs{{0xFFFFFFF0, kMax}}));
  // The free run [0xFFFFFFF0, 0xFFFFFFFF] has 16 names, but the last may not be given out. A block
  // of 16 therefore fails and one of 15 fits.
  EXPECT_EQ(_qlDlm_tableGenerate(table, 16), 0u);
  EXPECT_EQ(_qlDlm_tableGenerate(table, 15), 0xFFFFFFF0u);
  EXPECT_EQ(freeRuns(), (Runs{{kMax, kMax}}));
  EXPECT_EQ(_qlDlm_tableNextName(table, 0xFFFFFFF3), 0xFFFFFFF4u);
  EXPECT_EQ(_qlDlm_tableNextName(table, 0xFFFFFFFD), 0xFFFFFFFEu);
  EXPECT_EQ(_qlDlm_tableNextName(table, 0xFFFFFFFE), 0u);
  // Finding no run long enough is reported by the 0 alone and records no error.
  EXPECT_EQ(dlmtest::takeError(), GL_NO_ERROR);
}

TEST_F(ListTable, ReservedNamesBehaveAsEnteredNames) {
  ASSERT_EQ(_qlDlm_tableGenerate(table, 100), 1u);
  _qlDlm_tableStore(table, StandInList::make(50), 50);
  EXPECT_EQ(_qlDlm_tableListCount(table), 100u);
  // Storing a list moves name 50 out of the reserved run and into a node. That splits the run,
  // while the count stays at 100.
  EXPECT_EQ(runsOf(table->reservedRanges), (Runs{{1, 49}, {51, 100}}));
  // 50 goes from its node, 1 and 100 from the ends of the reserved runs. Each becomes a free name,
  // 100 joining the run above it.
  _qlDlm_tableDelete(table, 50);
  _qlDlm_tableDelete(table, 1);
  _qlDlm_tableDelete(table, 100);
  EXPECT_EQ(runsOf(table->reservedRanges), (Runs{{2, 49}, {51, 99}}));
  EXPECT_EQ(freeRuns(), (Runs{{1, 1}, {50, 50}, {100, kMax}}));
  EXPECT_EQ(_qlDlm_tableListCount(table), 97u);
  EXPECT_EQ(_qlDlm_tableNextName(table, 1), 2u);
  // 50 is free now, so the walk from the end of one reserved run steps over it to the start of the
  // next.
  EXPECT_EQ(_qlDlm_tableNextName(table, 49), 51u);
  EXPECT_EQ(listsAlive(), 0);
}

// The walk for the next name ends when no free run lies above the name.
TEST_F(ListTable, TheNextNameWithNoFreeRunAbove) {
  ASSERT_EQ(_qlDlm_tableGenerate(table, 0x7FFFFFFF), 1u);
  ASSERT_EQ(_qlDlm_tableGenerate(table, 0x7FFFFFFF), 0x80000000u);
  _qlDlm_tableDelete(table, 3);
  // Generation leaves the last name free, so it is taken directly. That leaves [3, 3] as the only
  // free run, below the names asked about next.
  ASSERT_TRUE(_qlDlm_rangeTake(table, kMax));
  EXPECT_EQ(freeRuns(), (Runs{{3, 3}}));
  EXPECT_EQ(_qlDlm_tableNextName(table, 10), 11u);
  EXPECT_EQ(_qlDlm_tableNextName(table, 0xFFFFFFFE), 0u);
  ASSERT_TRUE(_qlDlm_rangeTake(table, 3));
  // Taking the last free name empties the ring, which is a null head.
  EXPECT_EQ(table->freeRanges, nullptr);
  // 3 was taken from the free runs without being entered. The walk looks at the free runs alone,
  // so it still returns 3.
  EXPECT_EQ(_qlDlm_tableNextName(table, 2), 3u);
  // Nothing lies above the largest name, and adding 1 to it would wrap to 0.
  EXPECT_EQ(_qlDlm_tableNextName(table, kMax), 0u);
  EXPECT_FALSE(_qlDlm_rangeTake(table, 5));  // not free
}

// Every allocation of the table made to fail in turn: the error is
// recorded, the list handed over is released, and the names stay sound.
TEST_F(ListTable, AFailedStoreReleasesTheList) {
  struct Case {
    const char* what;
    int failAt;  // allocations of a store: the node, then a split run
    Runs runsAfter;
  };
  // Entering 10 into [1, ...] needs a node, and then a second run because the name lies in the
  // middle. Whichever of the two fails, the free run must be whole again afterwards.
  const Case cases[] = {
      {"no node", 1, {{1, kMax}}},
      {"no run for the split", 2, {{1, kMax}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is made before the reset, so the count to the failure takes in only what the store
    // allocates.
    StandInList* list = StandInList::make(1);
    icdtest::CountingHeap::reset();
    icdtest::CountingHeap::state().failAt = c.failAt;
    _qlDlm_tableStore(table, list, 10);
    EXPECT_EQ(dlmtest::takeError(), GL_OUT_OF_MEMORY);
    // The table takes over the list even when the store fails, so the caller must not release it
    // again.
    EXPECT_EQ(listsAlive(), 0);
    EXPECT_FALSE(contains(10));
    EXPECT_EQ(freeRuns(), c.runsAfter);
    EXPECT_EQ(_qlDlm_tableListCount(table), 0u);
  }
}

TEST_F(ListTable, AFailedGenerationChangesNothing) {
  enter({5});
  icdtest::CountingHeap::reset();
  icdtest::CountingHeap::state().failAt = 1;  // the run of reserved names
  EXPECT_EQ(_qlDlm_tableGenerate(table, 3), 0u);
  EXPECT_EQ(dlmtest::takeError(), GL_OUT_OF_MEMORY);
  // The three names would have come from [1, 4], which must still be whole after the failure.
  EXPECT_EQ(freeRuns(), (Runs{{1, 4}, {6, kMax}}));
  EXPECT_EQ(_qlDlm_tableListCount(table), 1u);
  // Only the one allocation fails, so the same request then succeeds.
  EXPECT_EQ(_qlDlm_tableGenerate(table, 3), 1u);
}

// A name lost to both sets by a failed deletion can be entered again
// without disturbing the free runs.
TEST_F(ListTable, ANameLostByAFailedDeletionCanBeStoredAgain) {
  ASSERT_EQ(_qlDlm_tableGenerate(table, 20), 1u);
  icdtest::CountingHeap::reset();
  icdtest::CountingHeap::state().failAt = 2;  // the reserved run splits, the free run for 10 fails
  _qlDlm_tableDelete(table, 10);
  EXPECT_EQ(dlmtest::takeError(), GL_OUT_OF_MEMORY);
  EXPECT_FALSE(contains(10));
  EXPECT_EQ(freeRuns(), (Runs{{21, kMax}}));
  // 10 is in neither set now: no longer counted as entered, but not free for generation either.
  EXPECT_EQ(_qlDlm_tableListCount(table), 19u);
  EXPECT_EQ(_qlDlm_tableNextName(table, 9), 10u);  // not free

  // The name is in no free run, so the store must manage without taking it from one and must leave
  // [21, ...] as it is.
  _qlDlm_tableStore(table, StandInList::make(10), 10);
  EXPECT_EQ(dlmtest::takeError(), GL_NO_ERROR);
  EXPECT_TRUE(contains(10));
  EXPECT_EQ(freeRuns(), (Runs{{21, kMax}}));
  EXPECT_EQ(_qlDlm_tableListCount(table), 20u);
  _qlDlm_tableDelete(table, 10);
  // This time the free run for 10 can be made, and the lost name is back in circulation.
  EXPECT_EQ(freeRuns(), (Runs{{10, 10}, {21, kMax}}));
}

TEST_F(ListTable, ATableThatCannotBeMadeIsNull) {
  // The table takes two allocations. Failing each in turn shows that the first is given back when
  // the second fails.
  for (int failAt : {1, 2}) {
    icdtest::CountingHeap::reset();
    icdtest::CountingHeap::state().failAt = failAt;
    const long before = outstanding();
    EXPECT_EQ(_qlDlm_createListTable(), nullptr);
    EXPECT_EQ(outstanding(), before);
    // Only the failure of the second allocation records an error; the first gives just the null
    // result.
    EXPECT_EQ(dlmtest::takeError(), failAt == 2 ? GL_OUT_OF_MEMORY : GL_NO_ERROR);
  }
}

// Random generation, storing, deletion and lookups against a model of the
// entered names; the table's structure is checked after every step.
class ListTableModel : public ListTable {
 protected:
  std::map<GLuint, int> model;  // entered name -> list id (0 for none)

  // Finds the first gap of at least count names. The model is sorted, so name - start is the
  // length of the gap before an entered name. With 1, 2 and 5 entered and a count of 3, the gap at
  // 3 has only two names, so the answer is 6. The sums have 64 bits, so a block near the top
  // cannot wrap and pass the limit.
  GLuint expectedGenerate(GLuint count) const {
    std::uint64_t start = 1;
    for (const auto& [name, id] : model) {
      if (name - start >= count) break;
      start = std::uint64_t{name} + 1;
    }
    return start + count - 1 <= QL_DLM_HIGHEST_NAME ? static_cast<GLuint>(start) : 0;
  }
  // In these runs no name gets lost, so a name is not free exactly when it is entered, and the
  // model can answer for the table.
  GLuint expectedNext(GLuint name) const {
    auto above = model.upper_bound(name);
    return above != model.end() ? above->first : 0;
  }

  void checkRuns(const DlmNameRange* head, const char* which) {
    if (head == nullptr) return;
    const DlmNameRange* range = head;
    // 64 bits, because a run may end at 0xFFFFFFFF and adding 1 must not give 0.
    std::uint64_t previousLast = 0;
    bool first = true;
    do {
      ASSERT_EQ(range->next->prev, range) << which;
      ASSERT_LE(range->first, range->last) << which;
      // The first run has nothing before it. Compared with the initial 0, a run starting at 1
      // would count as touching.
      if (!first) {
        // At least one name must lie between two runs, since runs that touch should have been
        // joined. This also proves the ascending order.
        ASSERT_GT(std::uint64_t{range->first}, previousLast + 1) << which << ": runs overlap or touch";
      }
      previousLast = range->last;
      first = false;
      range = range->next;
    } while (range != head);
  }

  // Rebuilds the set of entered names from the table's own structure and compares it with the
  // model. The count, the living lists and the free runs must then agree with the same model, so a
  // name that is lost, doubled or in two sets shows up.
  void checkTable() {
    checkRuns(table->freeRanges, "free");
    checkRuns(table->reservedRanges, "reserved");
    // Entered names: the nodes and the reserved runs, together the model.
    std::map<GLuint, int> entered;
    int lists = 0;
    for (std::uint32_t bucket = 0; bucket < QL_DLM_BUCKETS; ++bucket) {
      DlmListNode* head = table->buckets[bucket];
      if (head == nullptr) continue;
      DlmListNode* node = head;
      do {
        // A node in the wrong bucket would never be found by a lookup of its name.
        ASSERT_EQ(node->name & QL_DLM_BUCKET_MASK, bucket);
        ASSERT_EQ(node->next->prev, node);
        // Ids start at 1, which leaves 0 to mean a name without a list.
        const int id = node->list != nullptr ? static_cast<StandInList*>(node->list)->id : 0;
        lists += id != 0;
        // The insertion fails if the same name already has a node.
        ASSERT_TRUE(entered.emplace(node->name, id).second);
        node = node->next;
      } while (node != head);
    }
    for (const auto& [first, last] : runsOf(table->reservedRanges)) {
      // Going name by name is affordable here because the test reserves at most 20 names at a
      // time.
      for (std::uint64_t name = first; name <= last; ++name) {
        ASSERT_TRUE(entered.emplace(static_cast<GLuint>(name), 0).second) << name << " reserved and stored";
      }
    }
    ASSERT_EQ(entered, model);
    ASSERT_EQ(_qlDlm_tableListCount(table), model.size());
    ASSERT_EQ(listsAlive(), lists);
    // Free: every name from 1 up that is not entered.
    Runs expectedFree;
    std::uint64_t start = 1;
    for (const auto& [name, id] : model) {
      // A gap before an entered name is one free run. Neighbouring entered names leave none.
      if (name > start) expectedFree.emplace_back(static_cast<GLuint>(start), name - 1);
      start = std::uint64_t{name} + 1;
    }
    if (start <= kMax) expectedFree.emplace_back(static_cast<GLuint>(start), kMax);
    ASSERT_EQ(freeRuns(), expectedFree);
  }
};

TEST_F(ListTableModel, RandomOperationsKeepTheNamesSound) {
  // The fixed seed gives the same steps on every run, so the step number in a failure is enough to
  // repeat it.
  std::mt19937 random(20240611);
  int nextId = 1;
  // Half of the picks fall in 1 to 400, where names often meet and runs split and join. 3 in 20
  // fall in 0xFFFFFF00 to 0xFFFFFFFE, at the top of the range, and the rest are at or beside an
  // entered name.
  auto pickName = [&]() -> GLuint {
    const int kind = static_cast<int>(random() % 20);
    if (kind < 10) return 1 + random() % 400;
    if (kind < 13) return 0xFFFFFF00 + random() % 0xFF;
    if (model.empty()) return 1;
    auto at = model.begin();
    std::advance(at, random() % model.size());
    // Beside 1 or 0xFFFFFFFE this can give 0 or 0xFFFFFFFF, so a caller has to cope with both.
    return at->first + (random() % 3) - 1;  // an entered name or a neighbour
  };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    switch (random() % 6) {
      case 0: {
        const GLuint count = 1 + random() % 20;
        // Worked out before the call, from the model as it was.
        const GLuint expected = expectedGenerate(count);
        ASSERT_EQ(_qlDlm_tableGenerate(table, count), expected);
        // A result of 0 means no run was long enough, and the model stays as it is.
        if (expected != 0) {
          for (GLuint i = 0; i < count; ++i) model[expected + i] = 0;
        }
        break;
      }
      case 1:
      case 2: {
        const GLuint name = pickName();
        // Neither 0 nor the largest name may be entered, so such a pick is passed over.
        if (name == 0 || name == kMax) break;
        const bool withList = random() % 3 != 0;
        const int id = withList ? nextId++ : 0;
        _qlDlm_tableStore(table, withList ? StandInList::make(id) : nullptr, name);
        // This replaces an earlier id as well. The old list must then be gone, which the count of
        // living lists confirms.
        model[name] = id;
        break;
      }
      case 3: {  // a run of names, as glDeleteLists deletes them
        const GLuint first = pickName();
        // Cut off at the largest name, so a run picked near the top cannot wrap to the low names.
        // Names that are not entered, 0 among them, must change nothing, just as the erase below
        // does nothing for them.
        const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{first} + random() % 30, kMax);
        for (std::uint64_t name = first; name <= last; ++name) {
          _qlDlm_tableDelete(table, static_cast<GLuint>(name));
          model.erase(static_cast<GLuint>(name));
        }
        break;
      }
      case 4: {
        const GLuint name = pickName();
        ASSERT_EQ(_qlDlm_tableNextName(table, name), expectedNext(name)) << name;
        break;
      }
      default: {
        const GLuint name = pickName();
        ASSERT_EQ(_qlDlm_tableContains(table, name), model.count(name) != 0) << name;
        break;
      }
    }
    // A failed ASSERT leaves only the function it stands in. This wrapper ends the test at the
    // first bad step, before later steps build on a broken table.
    ASSERT_NO_FATAL_FAILURE(checkTable());
  }
  EXPECT_EQ(dlmtest::takeError(), GL_NO_ERROR);
}

// A context that holds the lists lock shared re-enters it while another
// context waits to change the table: its nesting count lets it through,
// and the writer goes on once the share is given back.
struct LockScene {
  DlmListTable* table;
  dlmtest::StandInContext* reader;
  // Set once the outer list runs and so holds the lock. The writer waits for it before it asks for
  // the lock.
  std::atomic<bool> readerIn{false};
  std::atomic<bool> nestedDone{false};
  std::atomic<bool> writerDone{false};
  // Copied from writerDone while the outer list still runs. It must be false, since the writer
  // cannot get in before the share is given back.
  std::atomic<bool> writerDoneBeforeNested{false};
  // Needs no atomic, as only the reader's thread writes and reads it.
  std::uint32_t nestedDepth = 0;
};
// The procedures that the lists run get only a number, so they reach the scene through this
// pointer.
LockScene* g_scene = nullptr;

// The entry at twice the lock's number counts the shared holds of the context. Inside the inner
// list it is 2.
void innerRun(std::uint32_t) { g_scene->nestedDepth = g_scene->reader->icd.lockDepth[2 * QL_LOCK_LISTS]; }

void outerRun(std::uint32_t) {
  LockScene& scene = *g_scene;
  scene.readerIn.store(true);
  while (_qlogl_locks[QL_LOCK_LISTS].waitingExclusive.load() == 0) std::this_thread::yield();
  // The writer is queued by now. If a waiting writer held up this context too, each would wait for
  // the other and the test would hang here instead of failing.
  EXPECT_TRUE(_qlDlm_tableContains(scene.table, 2));
  _qlDlm_tableExecute(scene.table, 2);  // a list calling a list
  // Read before this procedure returns, while the outer hold is still in place.
  scene.writerDoneBeforeNested.store(scene.writerDone.load());
  scene.nestedDone.store(true);
}

TEST_F(ListTable, ASharedHolderReentersWhileAWriterWaits) {
  dlmtest::StandInContext writerContext;
  _qlDlm_tableStore(table, runningList(&outerRun, 1), 1);
  _qlDlm_tableStore(table, runningList(&innerRun, 2), 2);
  LockScene scene{table, &context};
  // Set before the thread starts and before list 1 runs, since both procedures follow this
  // pointer.
  g_scene = &scene;

  std::thread writer([&] {
    // The current context belongs to the thread, so the writer has to make its own current before
    // it touches the table.
    writerContext.makeCurrent();
    while (!scene.readerIn.load()) std::this_thread::yield();
    // Asks for the lock exclusively and blocks until the outer list has finished on the other
    // thread.
    _qlDlm_tableStore(table, StandInList::make(3), 3);
    scene.writerDone.store(true);
    icdtest::setCurrentValue(nullptr);
  });
  // Runs outerRun on this thread, which in turn runs list 2 with innerRun.
  _qlDlm_tableExecute(table, 1);
  // The thread uses the scene and its own context, both locals of this test, so it must end before
  // they are read or go away.
  writer.join();
  g_scene = nullptr;

  EXPECT_TRUE(scene.nestedDone.load());
  EXPECT_FALSE(scene.writerDoneBeforeNested.load());
  EXPECT_TRUE(scene.writerDone.load());
  EXPECT_EQ(scene.nestedDepth, 2u);  // the outer run and the inner one
  // Every hold was given back, the nested ones included. A depth left above 0 would make the
  // context believe it still holds the lock.
  for (std::uint32_t depth : context.icd.lockDepth) EXPECT_EQ(depth, 0u);
  for (std::uint32_t depth : writerContext.icd.lockDepth) EXPECT_EQ(depth, 0u);
  EXPECT_TRUE(contains(3));
}

}  // namespace
