// The list entry points: their checks and the order of them, glCallLists'
// elements, glDeleteLists' walks, compiling and executing, calls of lists
// while compiling, the list base, the compile state.
#include "dlist/dlm_list_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/ogl_enable.h"
#include "list_fixture.h"

namespace {

using dlmtest::op;
using icdtest::CountingHeap;
using Numbers = std::vector<std::uint32_t>;
using Ops = std::vector<std::int32_t>;

// The largest GLuint, which the entries refuse as a list name. The last usable name is 0xFFFFFFFE.
constexpr GLuint kMax = 0xFFFFFFFF;

class ListEntries : public dlmtest::ListTest {
 protected:
  // Element 12 of the column-major matrix is the x translation. The tests only translate along x
  // on an identity matrix, so this value is the sum of the translations that have run.
  GLfloat translation() const { return ogl->modelviewTop->matrix.m[12]; }
  // Deletes every name of the table.
  void deleteAll() {
    // GLsizei is signed, so one call spans at most 0x7FFFFFFF names. The first call covers 1 to
    // 0x7FFFFFFF and the second 0x80000000 to 0xFFFFFFFE.
    glDeleteLists(1, 0x7FFFFFFF);
    glDeleteLists(0x80000000, 0x7FFFFFFF);
  }
};

// Several cases carry more than one fault at once, and the error that comes out tells which check
// ran first. A case with a single fault shows that the check exists at all. When adding a check to
// an entry, add a case that combines it with its neighbours.
TEST_F(ListEntries, EachCheckInItsOrder) {
  struct Case {
    const char* what;
    bool insideBegin;
    bool compiling;
    std::function<void()> call;
    GLenum error;
  };
  // glNewList(0, 0x1302) has a bad name and a bad mode. Inside a primitive or while compiling it
  // must give GL_INVALID_OPERATION, and otherwise GL_INVALID_VALUE for the name. Only glNewList(5,
  // 0x1302), whose name is good, gets as far as GL_INVALID_ENUM.
  const Case cases[] = {
      {"glNewList inside a primitive", true, false, [] { glNewList(0, 0x1302); }, GL_INVALID_OPERATION},
      {"glNewList while compiling, before the name", false, true, [] { glNewList(0, 0x1302); },
       GL_INVALID_OPERATION},
      {"glNewList(0), before the mode", false, false, [] { glNewList(0, 0x1302); }, GL_INVALID_VALUE},
      {"glNewList of the largest name", false, false, [] { glNewList(kMax, GL_COMPILE); }, GL_INVALID_VALUE},
      {"glNewList with a bad mode", false, false, [] { glNewList(5, 0x1302); }, GL_INVALID_ENUM},
      {"glEndList without glNewList", false, false, [] { glEndList(); }, GL_INVALID_OPERATION},
      {"glCallList(0)", false, false, [] { glCallList(0); }, GL_INVALID_VALUE},
      {"glCallList of the largest name", false, false, [] { glCallList(kMax); }, GL_INVALID_VALUE},
      {"glCallList inside a primitive", true, false,
       [] {
         // Calling a list is allowed between glBegin and glEnd, so this case expects the list to
         // run and no error.
         glCallList(3);
         EXPECT_EQ(ran(), Numbers{3});
       },
       GL_NO_ERROR},
      {"glCallLists with a bad type", false, false, [] {
         static const GLubyte one = 1;
         glCallLists(1, 0x140A, &one);
       }, GL_INVALID_ENUM},
      {"glCallLists of -1 names with a bad type", false, false, [] { glCallLists(-1, 0x140A, nullptr); },
       GL_INVALID_ENUM},
      {"glCallLists of -1 names", false, false, [] { glCallLists(-1, GL_INT, nullptr); }, GL_INVALID_VALUE},
      {"glCallLists of no names", false, false, [] { glCallLists(0, GL_INT, nullptr); }, GL_NO_ERROR},
      {"glGenLists inside a primitive", true, false, [] { EXPECT_EQ(glGenLists(1), 0u); }, GL_INVALID_OPERATION},
      {"glGenLists(-1)", false, false, [] { EXPECT_EQ(glGenLists(-1), 0u); }, GL_INVALID_VALUE},
      {"glGenLists(0)", false, false, [] { EXPECT_EQ(glGenLists(0), 0u); }, GL_NO_ERROR},
      {"glDeleteLists inside a primitive", true, false, [] { glDeleteLists(5, -1); }, GL_INVALID_OPERATION},
      {"glDeleteLists of a negative range", false, false, [] { glDeleteLists(5, -1); }, GL_INVALID_VALUE},
      {"glIsList inside a primitive", true, false, [] { EXPECT_FALSE(glIsList(3)); }, GL_INVALID_OPERATION},
      {"glIsList(0)", false, false, [] { EXPECT_FALSE(glIsList(0)); }, GL_NO_ERROR},
      {"glListBase inside a primitive", true, false, [] { glListBase(4); }, GL_INVALID_OPERATION},
  };
  // List 3 exists throughout. The false from glIsList(3) inside a primitive therefore comes from
  // the refusal and not from a missing name.
  defineRecorder(3);
  for (const Case& c : cases) {
    // The list is opened before the primitive begins, since glNewList would be refused inside one.
    if (c.compiling) glNewList(1, GL_COMPILE);
    insideBegin(c.insideBegin);
    ran().clear();
    c.call();
    // The primitive ends before the checks below, because glEndList is refused inside one and list
    // 1 would stay open for the following cases.
    insideBegin(false);
    EXPECT_EQ(error(), c.error) << c.what;
    if (c.compiling) {
      EXPECT_EQ(dlm()->listName, 1u) << c.what;  // the open list is as it was
      glEndList();
    }
    // A refused glNewList must not have opened a list.
    EXPECT_EQ(dlm()->compiling, 0) << c.what;
    // A refused glListBase(4) must not have stored its value.
    EXPECT_EQ(ogl->list.listBase, 0u) << c.what;
  }
}

TEST_F(ListEntries, GlEndListInsideAPrimitiveLeavesTheListOpen) {
  glNewList(1, GL_COMPILE);
  insideBegin(true);
  glEndList();
  insideBegin(false);
  EXPECT_EQ(error(), GL_INVALID_OPERATION);
  EXPECT_EQ(dlm()->compiling, 1);
  // The translation probes the state. Had the refused glEndList closed the list, this call would
  // execute and move the matrix to 1. It is compiled instead, and turns up as the one command of
  // list 1.
  glTranslatef(1, 0, 0);
  EXPECT_EQ(translation(), 0.0f);
  glEndList();
  EXPECT_EQ(opsOf(1), Ops{op(DlmOp::TranslatefCommand)});
}

TEST_F(ListEntries, ABuilderThatCannotBeMadeLeavesTheContextOutOfCompilation) {
  // The heap refuses an allocation of exactly the builder's size, so glNewList fails after its
  // argument checks have passed.
  CountingHeap::state().failSize = sizeof(DlmListBuilder);
  glNewList(1, GL_COMPILE);
  // The failure is lifted at once, so that it touches nothing but glNewList.
  CountingHeap::state().failSize = 0;
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(dlm()->compiling, 0);
  glTranslatef(1, 0, 0);  // executed
  EXPECT_EQ(translation(), 1.0f);
  EXPECT_FALSE(glIsList(1));
}

TEST_F(ListEntries, CompileRecordsAndCompileAndExecuteAlsoRuns) {
  glNewList(1, GL_COMPILE);
  glTranslatef(1, 0, 0);
  glEndList();
  EXPECT_EQ(translation(), 0.0f);
  glCallList(1);
  EXPECT_EQ(translation(), 1.0f);

  glNewList(2, GL_COMPILE_AND_EXECUTE);
  // The double entry point is used here, so the sum also shows that its values arrive: 1 from list
  // 1 plus 2 executed while compiling gives 3.
  glTranslated(2, 0, 0);
  glEndList();
  EXPECT_EQ(translation(), 3.0f);
  // List 2 adds 2 and list 1 adds 1, which takes the translation from 3 to 6.
  glCallList(2);
  glCallList(1);
  EXPECT_EQ(translation(), 6.0f);
  EXPECT_EQ(error(), GL_NO_ERROR);
}

TEST_F(ListEntries, ListsCalledWhileCompilingAreRecordedAndRunOnlyUnderExecute) {
  defineRecorder(5);
  const GLubyte names[] = {5, 5};
  glNewList(1, GL_COMPILE);
  glCallList(5);
  glCallLists(2, GL_UNSIGNED_BYTE, names);
  glEndList();
  // Under GL_COMPILE neither call runs list 5; both are only recorded.
  EXPECT_TRUE(ran().empty());
  EXPECT_EQ(opsOf(1), (Ops{op(DlmOp::CallListCommand), op(DlmOp::CallListsCommand)}));

  glNewList(2, GL_COMPILE_AND_EXECUTE);
  glCallList(5);
  glCallLists(2, GL_UNSIGNED_BYTE, names);
  glTranslatef(1, 0, 0);  // the compile record is back after the calls
  EXPECT_EQ(translation(), 1.0f);
  glEndList();
  // One 5 comes from glCallList and two from glCallLists, all run at once during compilation.
  EXPECT_EQ(ran(), (Numbers{5, 5, 5}));
  // The called list is not copied into the new one.
  EXPECT_EQ(opsOf(2), (Ops{op(DlmOp::CallListCommand), op(DlmOp::CallListsCommand), op(DlmOp::TranslatefCommand)}));
  // Cleared so that the replay of list 2 is counted by itself.
  ran().clear();
  glCallList(2);
  EXPECT_EQ(ran(), (Numbers{5, 5, 5}));
}

TEST_F(ListEntries, GlCallListsRecordsACopyOfItsNames) {
  defineRecorder(5);
  defineRecorder(6);
  GLshort names[] = {5, 6};
  const std::int32_t garbage = 0x7F7F7F7F;
  glNewList(1, GL_COMPILE);
  glCallLists(2, GL_SHORT, names);
  glCallLists(1, 0x1234, &garbage);   // judged when the list runs; no name read
  glCallLists(-1, GL_INT, &garbage);  // no names; refused when the list runs
  glEndList();
  EXPECT_EQ(error(), GL_NO_ERROR);
  // The application's array changes after the recording. A list that kept the pointer would run 6
  // and 6 instead of 5 and 6.
  names[0] = 6;
  ASSERT_EQ(opsOf(1).size(), 3u);
  // The commands stand in the order of the calls, so index 1 is the call with the bad type and
  // index 2 the call of -1 names. The casts below rely on that order.
  auto* bad = static_cast<CallListsCommand*>(stored(1)->commands[1]);
  EXPECT_EQ(bad->lists, nullptr);
  auto* none = static_cast<CallListsCommand*>(stored(1)->commands[2]);
  EXPECT_EQ(none->n, -1);
  EXPECT_EQ(none->lists, nullptr);
  glCallList(1);
  EXPECT_EQ(ran(), (Numbers{5, 6}));
  // The bad type records GL_INVALID_ENUM before the count of -1 is refused, and GL keeps the first
  // error until it is read. List 2 below holds the negative count alone so that its own error
  // shows.
  EXPECT_EQ(error(), GL_INVALID_ENUM);  // the first error of the run

  glNewList(2, GL_COMPILE);
  glCallLists(-1, GL_INT, &garbage);
  glEndList();
  glCallList(2);
  EXPECT_EQ(error(), GL_INVALID_VALUE);
}

// Each name is the list base plus the element (modulo 2^32); a name of 0 or
// 0xFFFFFFFF records GL_INVALID_VALUE and the walk goes on.
template <typename T>
std::vector<std::uint8_t> bytesOf(std::initializer_list<T> values) {
  // The bytes keep the host's order, in which GL reads shorts, ints and floats. The GL_2_BYTES,
  // GL_3_BYTES and GL_4_BYTES cases spell out their bytes instead, since there the first byte is
  // the highest on every host.
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

TEST_F(ListEntries, GlCallListsDecodesEveryType) {
  struct Case {
    const char* what;
    GLenum type;
    std::vector<std::uint8_t> bytes;
    GLuint base;
    Numbers names;  // the lists that run
    GLenum error;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Worked sums: byte -1 with base 10 is name 9; 0xFFFFFFF0 with base 0x20 wraps to 0x10; 2.9 with
  // base 1 is 3.9, cut to 3. The two bytes 1, 2 make 258, and with base 10 name 268. The four
  // bytes make 0x100, and with base 0xFFFFFFFF name 0xFF. A float sum that is NaN, below 1 or past
  // the names runs nothing and gives GL_INVALID_VALUE.
  const Case cases[] = {
      {"bytes, sign-extended", GL_BYTE, bytesOf<GLbyte>({1, -1, 127}), 10, {11, 9, 137}, GL_NO_ERROR},
      {"a byte back to name 0", GL_BYTE, bytesOf<GLbyte>({-1, 2}), 1, {3}, GL_INVALID_VALUE},
      {"unsigned bytes", GL_UNSIGNED_BYTE, {0xFF, 1}, 0, {255, 1}, GL_NO_ERROR},
      {"name 0 once per element, the walk goes on", GL_UNSIGNED_BYTE, {0, 3, 0}, 0, {3}, GL_INVALID_VALUE},
      {"shorts, sign-extended", GL_SHORT, bytesOf<GLshort>({-2, 300}), 5, {3, 305}, GL_NO_ERROR},
      {"unsigned shorts", GL_UNSIGNED_SHORT, bytesOf<GLushort>({0xFFFF}), 1, {0x10000}, GL_NO_ERROR},
      {"ints", GL_INT, bytesOf<GLint>({-5, 7}), 10, {5, 17}, GL_NO_ERROR},
      {"an int to the largest name", GL_INT, bytesOf<GLint>({-1}), 0, {}, GL_INVALID_VALUE},
      {"unsigned ints wrap", GL_UNSIGNED_INT, bytesOf<GLuint>({0xFFFFFFF0}), 0x20, {0x10}, GL_NO_ERROR},
      {"a float truncated", GL_FLOAT, bytesOf<GLfloat>({2.9f}), 1, {3}, GL_NO_ERROR},
      {"a float sum below 1", GL_FLOAT, bytesOf<GLfloat>({-0.5f, 0.5f}), 0, {}, GL_INVALID_VALUE},
      {"a negative float sum", GL_FLOAT, bytesOf<GLfloat>({-3.0f}), 1, {}, GL_INVALID_VALUE},
      {"a float NaN", GL_FLOAT, bytesOf<GLfloat>({nan}), 1, {}, GL_INVALID_VALUE},
      {"a float past the names", GL_FLOAT, bytesOf<GLfloat>({1e10f, -HUGE_VALF}), 0, {}, GL_INVALID_VALUE},
      {"two bytes, big-endian", GL_2_BYTES, {0x01, 0x02, 0x00, 0x03}, 10, {268, 13}, GL_NO_ERROR},
      {"three bytes", GL_3_BYTES, {0x01, 0x00, 0x02}, 0, {0x10002}, GL_NO_ERROR},
      {"four bytes wrap", GL_4_BYTES, {0x00, 0x00, 0x01, 0x00}, kMax, {0xFF}, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    // Only the expected names get a recorder, so an element decoded to some other name leaves a
    // gap in the record.
    for (std::uint32_t name : c.names) defineRecorder(name);
    // Elements may lie anywhere in the application's memory.
    std::vector<std::uint8_t> unaligned(c.bytes.size() + 1);
    // Starting one byte into the buffer puts two- and four-byte elements at an odd address.
    std::memcpy(unaligned.data() + 1, c.bytes.data(), c.bytes.size());
    // The count follows from the element size: four bytes of GL_2_BYTES are two names.
    const GLsizei count = static_cast<GLsizei>(c.bytes.size() / _qlDlm_callListsElementBytes(c.type));
    glListBase(c.base);
    ran().clear();
    glCallLists(count, c.type, unaligned.data() + 1);
    EXPECT_EQ(ran(), c.names) << c.what;
    EXPECT_EQ(error(), c.error) << c.what;
    glListBase(0);
    // Recorders left behind could hide a wrong name in a later case, as several cases share names
    // such as 3.
    deleteAll();
  }
}

TEST_F(ListEntries, TheListBaseIsStateAndCanBeRecorded) {
  defineRecorder(12);
  defineRecorder(22);
  const GLubyte two = 2;
  glNewList(1, GL_COMPILE);
  glListBase(20);
  glCallLists(1, GL_UNSIGNED_BYTE, &two);
  glEndList();
  // Setting the base was only recorded, so the context still has base 0.
  EXPECT_EQ(ogl->list.listBase, 0u);
  glListBase(10);
  glCallLists(1, GL_UNSIGNED_BYTE, &two);
  // With base 10 set, glCallList still takes 1 as the name itself. The list then sets base 20, so
  // its element 2 runs list 22, where the direct call above ran 10 + 2 = 12.
  glCallList(1);
  // The base set by a list outlives the list's run.
  EXPECT_EQ(ogl->list.listBase, 20u);
  EXPECT_EQ(ran(), (Numbers{12, 22}));
}

TEST_F(ListEntries, GlDeleteListsWalksDenselyOrSkipsFreeNames) {
  struct Case {
    const char* what;
    GLuint reserved;  // names reserved by glGenLists from 1 on
    GLuint list;
    GLsizei range;
    Numbers gone;
    Numbers kept;
  };
  const Numbers top = {0xFFFFFFF0, 0xFFFFFFFE};
  // A range covers list to list + range - 1: list 0 with range 3 takes in 0, 1 and 2, and
  // 0x10000000 with range 0x40000000 ends at 0x4FFFFFFF. From 0xFFFFFFF0 a range of 0x20 would
  // wrap round to the low names, so lists 1, 2 and 5 must survive it.
  const Case cases[] = {
      {"nothing for a range of 0", 0, 0, 0, {}, {1, 2, 5}},
      {"from name 1 when the list is 0", 0, 0, 3, {1, 2}, {5, 0xFFFFFFF0}},
      {"up to 0xFFFFFFFE without wrapping", 0, 0xFFFFFFF0, 0x20, top, {1, 2, 5}},
      {"a wide range over few lists skips free names", 0, 1, 0x7FFFFFFF, {1, 2, 5}, top},
      {"a range within many names", 100, 50, 10, {50, 55, 59}, {1, 49, 60, 100, 0xFFFFFFF0}},
      // Reserved names go back a run at a time: name by name, a block of a
      // billion takes minutes.
      {"a huge reserved block whole", 0x7FFFFFFF, 1, 0x7FFFFFFF, {1, 5, 0x7FFFFFFF}, top},
      {"a wide range inside a huge reserved block", 0x7FFFFFFF, 0x10000000, 0x40000000, {0x10000000, 0x4FFFFFFF},
       {1, 0xFFFFFFF, 0x50000000, 0x7FFFFFFF, 0xFFFFFFF0}},
      {"a wide range past a huge reserved block", 0x40000000, 0x50000000, 0x20000000, {},
       {1, 0x40000000, 0xFFFFFFF0}},
  };
  for (const Case& c : cases) {
    // With every name free, glGenLists starts its block at 1, which the cases count on.
    deleteAll();
    if (c.reserved != 0) {
      ASSERT_EQ(glGenLists(static_cast<GLsizei>(c.reserved)), 1u);
    }
    for (std::uint32_t name : {1u, 2u, 5u, 0xFFFFFFF0u, 0xFFFFFFFEu}) {
      // Names inside the block are already entered. Storing a list there would break up the one
      // long reserved run that the case is about.
      if (name > c.reserved) defineRecorder(name);
    }
    glDeleteLists(c.list, c.range);
    for (std::uint32_t name : c.gone) EXPECT_FALSE(glIsList(name)) << c.what << " " << name;
    for (std::uint32_t name : c.kept) EXPECT_TRUE(glIsList(name)) << c.what << " " << name;
    EXPECT_EQ(error(), GL_NO_ERROR) << c.what;
  }
}

TEST_F(ListEntries, GenLists) {
  EXPECT_EQ(glGenLists(3), 1u);
  for (GLuint name : {1u, 2u, 3u}) EXPECT_TRUE(glIsList(name));
  EXPECT_FALSE(glIsList(4));
  EXPECT_FALSE(glIsList(kMax));
  glCallList(2);  // reserved: nothing runs
  // This covers the lookups above too: asking about a free name or the largest one is no error.
  EXPECT_EQ(error(), GL_NO_ERROR);
}

TEST_F(ListEntries, TheCompileStateNamesTheOpenList) {
  GLuint name = 99;
  GLenum mode = 99;
  // The result is -1 when no list is open and 0 when one is.
  EXPECT_EQ(_qlDlm_getCompileState(&name, &mode), -1);
  glNewList(8, GL_COMPILE_AND_EXECUTE);
  EXPECT_EQ(_qlDlm_getCompileState(&name, &mode), 0);
  EXPECT_EQ(name, 8u);
  EXPECT_EQ(mode, GLenum{GL_COMPILE_AND_EXECUTE});
  glEndList();
  EXPECT_EQ(_qlDlm_getCompileState(&name, &mode), -1);
  // With no list open the outputs are left untouched, so the 8 of the earlier call is still there.
  EXPECT_EQ(name, 8u);
}

// A context made current again goes on compiling its open list.
TEST_F(ListEntries, CompilationGoesOnAcrossAMakeCurrent) {
  glNewList(1, GL_COMPILE);
  glTranslatef(1, 0, 0);
  release(context);
  ASSERT_TRUE(makeCurrent(context));
  glTranslatef(1, 0, 0);
  // Both translations, before and after the switch of context, were compiled and not executed.
  EXPECT_EQ(translation(), 0.0f);
  glEndList();
  EXPECT_EQ(opsOf(1).size(), 2u);
}

}  // namespace
