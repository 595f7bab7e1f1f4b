// List objects and list execution: the depth bound of one list, the cap on
// the nesting of a context, what a list gives back when it goes, a list that
// cannot be made at glEndList, one list run by two threads.
#include "dlist/dlm_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "dlist/dlm_pool.h"
#include "list_fixture.h"

namespace {

using icdtest::CountingHeap;
using Numbers = std::vector<std::uint32_t>;

class ListExecution : public dlmtest::ListTest {
 protected:
  // A list of a recorder of `id` and then a call of `callee`.
  void defineCaller(GLuint name, std::uint32_t id, GLuint callee) {
    glNewList(name, GL_COMPILE);
    appendRecorder(id);
    glCallList(callee);
    glEndList();
  }
};

// A list that calls itself runs 64 deep; what follows the call still runs on
// the way back at every level.
TEST_F(ListExecution, AListCallingItselfRuns64Deep) {
  glNewList(1, GL_COMPILE);
  appendRecorder(1);
  glCallList(1);
  appendRecorder(2);
  glEndList();
  glCallList(1);
  Numbers expected(64, 1);
  expected.insert(expected.end(), 64, 2);
  EXPECT_EQ(ran(), expected);
  EXPECT_EQ(deepest(), 64);
  EXPECT_EQ(ogl->listNesting, 0);
  EXPECT_EQ(stored(1)->executionDepth.load(), 0);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// Each list counts its own runs: two lists calling each other run 128 deep.
TEST_F(ListExecution, TwoListsCallingEachOtherRun128Deep) {
  defineCaller(1, 1, 2);
  defineCaller(2, 2, 1);
  glCallList(1);
  Numbers expected;
  for (int level = 0; level < 64; ++level) expected.insert(expected.end(), {1, 2});
  EXPECT_EQ(ran(), expected);
  EXPECT_EQ(deepest(), 128);
  EXPECT_EQ(ogl->listNesting, 0);
}

// A ring of 2,000 different lists stops at 1,024 nested runs.
TEST_F(ListExecution, AChainOfListsStopsAt1024Nested) {
  constexpr GLuint kLists = 2000;
  for (GLuint name = 1; name <= kLists; ++name) defineCaller(name, name, name % kLists + 1);
  glCallList(1);
  ASSERT_EQ(ran().size(), 1024u);
  for (std::uint32_t index = 0; index < 1024; ++index) ASSERT_EQ(ran()[index], index + 1);
  EXPECT_EQ(deepest(), QL_DLM_MAX_LIST_NESTING);
  EXPECT_EQ(ogl->listNesting, 0);
  EXPECT_EQ(error(), GL_NO_ERROR);
  // The cap counts the context's nesting, not the lists: a second run goes
  // as deep.
  ran().clear();
  glCallList(500);
  EXPECT_EQ(ran().size(), 1024u);
}

// Deleting lists gives their blocks back: the pools hold nothing else.
TEST_F(ListExecution, DeletedListsLeaveThePoolsFree) {
  for (GLuint name = 1; name <= 50; ++name) {
    glNewList(name, GL_COMPILE);
    for (std::uint32_t count = 0; count < name * 20; ++count) appendRecorder(count);
    appendOwner(name);
    glEndList();
  }
  EXPECT_GT(blocksInUse(dlm()->commandPool), 0);
  glDeleteLists(1, 50);
  EXPECT_EQ(blocksInUse(dlm()->commandPool), 0);
  EXPECT_EQ(blocksInUse(dlm()->vertexPool), 0);
  for (GLuint name = 1; name <= 50; ++name) EXPECT_EQ(dlmtest::OwningCommand::destroysOf(name), 1) << name;
  EXPECT_EQ(dlm()->openCommandBlocks, nullptr);
}

// A list that cannot be made at glEndList: the name keeps its old list, the
// commands built for the new one that own data are destroyed once, and the
// list ends all the same.
TEST_F(ListExecution, AListThatCannotBeMadeLeavesTheOldOne) {
  constexpr std::uint32_t kCommands = 601;  // a pointer array larger than a segment
  constexpr std::uint32_t kSegment = 4096;
  const std::size_t overhead = QL_DLM_SEGMENT_HEADER + QL_DLM_BLOCK_HEADER;
  struct Case {
    const char* what;
    bool fillListObjects;  // so that the next list object needs a new block
    std::size_t failing;   // the heap request that fails
  };
  const Case cases[] = {
      {"the list object", true, overhead + kSegment},
      {"the pointer array", false, overhead + kCommands * sizeof(Command*)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release(context);
    destroy(context);
    _qlDlm_setSegmentSize(kSegment);
    context = create();
    ASSERT_TRUE(makeCurrent(context));
    ogl = context->ogl;
    ran().clear();
    dlmtest::OwningCommand::forget();

    defineRecorder(7);
    for (GLuint filler = 1000; c.fillListObjects && dlm()->commandPool->listObjectBlocks->room() >= sizeof(DlmList);
         ++filler) {
      defineRecorder(filler);
    }
    glNewList(7, GL_COMPILE);
    appendOwner(1);
    for (std::uint32_t count = 1; count < kCommands; ++count) appendRecorder(100);
    CountingHeap::state().failSize = c.failing;
    glEndList();
    CountingHeap::state().failSize = 0;
    EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 1);
    EXPECT_EQ(dlm()->compiling, 0);
    glCallList(7);
    EXPECT_EQ(ran(), Numbers{7});  // the old list

    // The next list is made, and it runs only its own commands.
    ran().clear();
    glNewList(7, GL_COMPILE);
    appendRecorder(2);
    glEndList();
    glCallList(7);
    EXPECT_EQ(ran(), Numbers{2});
    EXPECT_EQ(dlmtest::OwningCommand::destroysOf(1), 1);
    EXPECT_EQ(error(), GL_NO_ERROR);
    _qlDlm_setSegmentSize(0);
  }
}

TEST_F(ListExecution, AnEmptyListStoresTheNameAlone) {
  glNewList(7, GL_COMPILE);
  glEndList();
  EXPECT_TRUE(glIsList(7));
  EXPECT_EQ(stored(7), nullptr);
  glCallList(7);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

// Two threads run one shared list at once: every run of every thread runs
// the list, and its depth comes back to 0.
std::atomic<int>& runs() {
  static std::atomic<int>& count = *new std::atomic<int>(0);
  return count;
}

TEST_F(ListExecution, TwoThreadsRunOneSharedList) {
  IcdContext* second = create();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(DrvShareLists(_qlGlob_toHandle(context), _qlGlob_toHandle(second)));
  glNewList(1, GL_COMPILE);
  auto* command = _qlDlm_newCommand<dlmtest::RunCommand>(dlm(), [](std::uint32_t) { runs().fetch_add(1); }, 0);
  ASSERT_NE(command, nullptr);
  _qlDlm_appendCommand(dlm(), command);
  glEndList();
  runs().store(0);

  constexpr int kRuns = 20000;
  icdtest::Worker other;
  ASSERT_TRUE(other.run([&] { return makeCurrent(second); }));
  std::thread racing([&] {
    other.run([] {
      for (int run = 0; run < kRuns; ++run) glCallList(1);
    });
  });
  for (int run = 0; run < kRuns; ++run) glCallList(1);
  racing.join();
  EXPECT_EQ(runs().load(), 2 * kRuns);
  EXPECT_EQ(stored(1)->executionDepth.load(), 0);
  other.run([&] { release(second); });
  EXPECT_TRUE(destroy(second));
}

}  // namespace
