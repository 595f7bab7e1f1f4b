// glBegin, glEnd and the per-vertex calls compiled through the exported entry
// points: the commands each script closes into (op, mode, flags, word count,
// record size and block words), the conversions bit for bit, the immediate
// entries under GL_COMPILE_AND_EXECUTE, a primitive across full blocks, a
// vertex pool out of memory, and the replay of randomised scripts through
// the recording module's immediate entries, whose primitives, attributes and
// current values a small model of OpenGL compares with the script's own.
#include "dlist/dlm_vertex_handlers.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/ogl_env.h"
#include "dlist/dlm_packed_primitive.h"
#include "dlist/dlm_pool.h"
#include "dlist/dlm_vertex_batch.h"
#include "list_fixture.h"
#include "vertex_block_reader.h"

namespace {

using dlmtest::op;
using Words = std::vector<DWORD>;
using dlmtest::GlCall;

DWORD word(float value) { return std::bit_cast<DWORD>(value); }

constexpr std::int32_t kPlain = op(DlmOp::PackedPrimitiveCommand);
constexpr std::int32_t kFast = op(DlmOp::FastPackedPrimitiveCommand);

struct Piece {
  std::int32_t op;
  std::int32_t mode;
  DWORD flags;
  std::uint32_t numVerts;
  std::uint32_t vertexSize;
  Words words;  // the block; empty: not compared
  bool operator==(const Piece& other) const {
    return op == other.op && mode == other.mode && flags == other.flags && numVerts == other.numVerts &&
           vertexSize == other.vertexSize && (words.empty() || other.words.empty() || words == other.words);
  }
};

void PrintTo(const Piece& piece, std::ostream* out) {
  *out << "{op " << piece.op << ", mode " << piece.mode << ", flags 0x" << std::hex << piece.flags << std::dec
       << ", numVerts " << piece.numVerts << ", vertexSize " << piece.vertexSize << ", words";
  for (DWORD value : piece.words) *out << " 0x" << std::hex << value << std::dec;
  *out << "}";
}

class VertexHandlers : public dlmtest::ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    // The recording module's immediate entries, as its installImmediateTable
    // slot installs them: what a list replays is recorded.
    context->diPublic->installImmediateProcs(&qltest::FakeDeviceModule::immediateTable());
    module().clear();
  }
  void TearDown() override {
    _qlDlm_setSegmentSize(0);
    ListTest::TearDown();
  }

  DlmVertexBatch* batch() const { return dlm()->vertexBatch; }

  // The packed primitives of a stored list.
  std::vector<Piece> piecesOf(GLuint name) const {
    std::vector<Piece> result;
    DlmList* list = stored(name);
    if (list == nullptr) return result;
    for (std::int32_t index = 0; index < list->commandCount; ++index) {
      auto* command = static_cast<PackedPrimitiveBase*>(list->commands[index]);
      if (command->op != kPlain && command->op != kFast) continue;
      Words words;
      if (command->data != nullptr) words.assign(command->data, command->data + command->numVerts);
      result.push_back({command->op, command->mode, command->flags, command->numVerts, command->vertexSize, words});
    }
    return result;
  }

  // What glCallList replays, as calls (the blocks read as slot 339 reads
  // them), with the immediate calls made under GL_COMPILE_AND_EXECUTE.
  std::vector<GlCall> recorded() { return dlmtest::callsOf(module().calls()); }
};

// A segment: its header words, then its values.
Words block(std::initializer_list<DWORD> header, std::initializer_list<float> values) {
  Words words(header);
  for (float value : values) words.push_back(word(value));
  return words;
}
Words operator+(Words first, const Words& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Scripts through the entry points against the commands of their list.
TEST_F(VertexHandlers, ScriptsCompileIntoTheirCommands) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::vector<Piece> pieces;
  };
  auto triangle = [](float base) {
    glVertex3f(base, 0, 0);
    glVertex3f(base, 1, 0);
    glVertex3f(base, 0, 1);
  };
  const Case cases[] = {
      {"one triangle",
       [] {
         glBegin(GL_TRIANGLES);
         glVertex3f(1, 2, 3);
         glVertex3f(3, 2, 1);
         glVertex3f(0, 0, 0);
         glEnd();
       },
       {{kFast, GL_TRIANGLES, 0x2, 11, 3, block({0, 11}, {1, 2, 3, 3, 2, 1, 0, 0, 0})}}},
      {"a colour before the first vertex only",
       [] {
         glBegin(GL_TRIANGLES);
         glColor3f(1, 0, 0);
         glVertex3f(1, 2, 3);
         glVertex3f(3, 2, 1);
         glVertex3f(0, 0, 0);
         glEnd();
       },
       {{kPlain, GL_TRIANGLES, 0x40000012, 8, 6, block({0, 8}, {1, 0, 0, 1, 2, 3})},
        {kPlain, -1, 0x80000002, 8, 3, block({0, 8}, {3, 2, 1, 0, 0, 0})}}},
      {"two strips: a restart segment",
       [] {
         for (int strip = 0; strip < 2; ++strip) {
           glBegin(GL_TRIANGLE_STRIP);
           glVertex2f(0, 0);
           glVertex2f(1, 0);
           glVertex2f(0, 1);
           glEnd();
         }
       },
       {{kFast, GL_TRIANGLE_STRIP, 0x1, 16, 2, block({0, 8}, {0, 0, 1, 0, 0, 1}) + block({0x80000005, 8}, {0, 0, 1, 0, 0, 1})}}},
      // The list's first primitive takes no join (its glBegin is refused
      // where the list is called inside a primitive, and its records go on
      // there up to its glEnd): the second begins a restart segment, which
      // the third joins.
      {"triangles in three pairs: a restart segment, then a join",
       [&] {
         for (int pair = 0; pair < 3; ++pair) {
           glBegin(GL_TRIANGLES);
           triangle(static_cast<float>(pair));
           glEnd();
         }
       },
       {{kFast, GL_TRIANGLES, 0x2, 31, 3,
         block({0, 11}, {0, 0, 0, 0, 1, 0, 0, 0, 1}) +
             block({0x80000004, 20}, {1, 0, 0, 1, 1, 0, 1, 0, 1, 2, 0, 0, 2, 1, 0, 2, 0, 1})}}},
      {"points in three pairs: one command",
       [] {
         for (int count : {1, 3, 2}) {
           glBegin(GL_POINTS);
           for (int point = 0; point < count; ++point) glVertex2i(point, count);
           glEnd();
         }
       },
       {{kFast, GL_POINTS, 0x1, 16, 2, block({0, 4}, {0, 1}) + block({0x80000000, 12}, {0, 3, 1, 3, 2, 3, 0, 2, 1, 2})}}},
      {"4 then 3 triangle vertices: two segments",
       [&] {
         glBegin(GL_TRIANGLES);
         triangle(0);
         glVertex3f(9, 9, 9);
         glEnd();
         glBegin(GL_TRIANGLES);
         triangle(1);
         glEnd();
       },
       {{kFast, GL_TRIANGLES, 0x2, 25, 3, {}}}},
      {"lines of 3 then 2: the first end is marked",
       [] {
         glBegin(GL_LINES);
         for (int v = 0; v < 3; ++v) glVertex2s(static_cast<GLshort>(v), 0);
         glEnd();
         glBegin(GL_LINES);
         for (int v = 0; v < 2; ++v) glVertex2s(static_cast<GLshort>(v), 1);
         glEnd();
       },
       {{kFast, GL_LINES, 0x1, 14, 2, block({0, 8}, {0, 0, 1, 0, 2, 0}) + block({0x80000001, 6}, {0, 1, 1, 1})}}},
      {"a colour between two triangles: three pieces",
       [&] {
         glBegin(GL_TRIANGLES);
         triangle(0);
         glEnd();
         glColor3f(1, 1, 1);
         glBegin(GL_TRIANGLES);
         triangle(1);
         glEnd();
       },
       {{kFast, GL_TRIANGLES, 0x2, 11, 3, {}},
        {kPlain, GL_TRIANGLES, 0x10, 5, 3, block({0, 5}, {1, 1, 1})},
        {kFast, GL_TRIANGLES, 0x2, 11, 3, {}}}},
      {"a colour alone", [] { glColor3f(1, 0, 0); }, {{kPlain, -1, 0x10, 5, 3, block({0, 5}, {1, 0, 0})}}},
      {"an index: the group's free words are 0",
       [] {
         glBegin(GL_POINTS);
         glIndexi(7);
         glVertex2f(1, 1);
         glEnd();
       },
       {{kFast, GL_POINTS, 0x101, 7, 5, {0, 7, 0, 0, word(7), word(1), word(1)}}}},
      {"glBegin and glEnd without a vertex",
       [] {
         glBegin(GL_QUADS);
         glEnd();
       },
       {{kPlain, GL_QUADS, 0xC0000000, 0, 0, {}}}},
      {"a mode above 9 is kept",
       [] {
         glBegin(0x1234);
         glVertex2f(0, 0);
         glEnd();
       },
       {{kFast, 0x1234, 0x1, 4, 2, {}}}},
      {"attributes after the last vertex: a record of their own at the next glBegin",
       [&] {
         glBegin(GL_TRIANGLE_FAN);
         triangle(0);
         glNormal3f(0, 0, 1);
         glEnd();
         glBegin(GL_POINTS);
         glVertex2f(0, 0);
         glEnd();
       },
       {{kFast, GL_TRIANGLE_FAN, 0x2, 11, 3, {}},
        {kPlain, -1, 0x8, 5, 3, block({0, 5}, {0, 0, 1})},
        {kFast, GL_POINTS, 0x1, 4, 2, {}}}},
      {"a lone glEnd replays alone", [] { glEnd(); }, {{kPlain, -1, 0x80000000, 0, 0, {}}}},
      // A second glEnd keeps its error for the replay: it closes the piece
      // and stands alone after it.
      {"a second glEnd after a deferred one",
       [&] {
         glBegin(GL_TRIANGLES);
         triangle(0);
         glEnd();
         glEnd();
       },
       {{kFast, GL_TRIANGLES, 0x2, 11, 3, {}}, {kPlain, GL_TRIANGLES, 0x80000000, 2, 0, {0, 2}}}},
      {"a second glEnd after a marked one",
       [] {
         glBegin(GL_LINE_LOOP);
         glVertex2f(0, 0);
         glEnd();
         glEnd();
       },
       {{kFast, GL_LINE_LOOP, 0x1, 4, 2, {}}, {kPlain, -1, 0x80000000, 2, 0, {0, 2}}}},
      // Nesting: the open piece closes without its glEnd; the second glBegin
      // starts a piece of its own, whose replay reports the error.
      {"a nested glBegin",
       [] {
         glBegin(GL_LINES);
         glVertex2f(0, 0);
         glBegin(GL_LINES);
         glVertex2f(1, 1);
         glEnd();
       },
       {{kPlain, GL_LINES, 0x40000001, 4, 2, {}}, {kFast, GL_LINES, 0x1, 4, 2, {}}}},
      // After a join nothing is pending: a nested glBegin of the same mode
      // does not join again. The piece it closes gives the joined
      // primitive's records a segment of their own.
      {"a nested glBegin after a join",
       [&] {
         glBegin(GL_POINTS);
         glVertex3f(5, 5, 5);
         glEnd();
         glBegin(GL_TRIANGLES);
         triangle(0);
         glEnd();
         glBegin(GL_TRIANGLES);
         triangle(1);
         glBegin(GL_TRIANGLES);
         triangle(2);
         glEnd();
       },
       {{kFast, GL_POINTS, 0x2, 5, 3, block({0, 5}, {5, 5, 5})},
        {kPlain, GL_TRIANGLES, 0x40000002, 22, 3,
         block({0, 11}, {0, 0, 0, 0, 1, 0, 0, 0, 1}) + block({0, 11}, {1, 0, 0, 1, 1, 0, 1, 0, 1})},
        {kFast, GL_TRIANGLES, 0x2, 11, 3, {}}}},
      // Completeness counts the current primitive: 4, 2 and 3 vertices give
      // two segments (the 2 vertices' End is marked), and the 3 start a
      // third segment instead of joining the second.
      {"triangles of 4, 2 and 3 vertices",
       [&] {
         glBegin(GL_TRIANGLES);
         triangle(0);
         glVertex3f(9, 9, 9);
         glEnd();
         glBegin(GL_TRIANGLES);
         glVertex3f(5, 0, 0);
         glVertex3f(6, 0, 0);
         glEnd();
         glBegin(GL_TRIANGLES);
         triangle(7);
         glEnd();
       },
       {{kFast, GL_TRIANGLES, 0x2, 33, 3, {}}}},
      // A layout change inside a joined primitive ends the primitive before
      // it again: the joined one's vertex so far moves into a restart
      // segment. The split continues with mode -1, and the next glBegin
      // starts a primitive of its own.
      {"a layout change after a join",
       [&] {
         glBegin(GL_TRIANGLES);
         triangle(0);
         glEnd();
         glBegin(GL_TRIANGLES);
         glVertex3f(4, 0, 0);
         glColor3f(1, 0, 0);
         glVertex3f(5, 0, 0);
         glColor3f(0, 1, 0);
         glVertex3f(6, 0, 0);
         glEnd();
         glBegin(GL_TRIANGLES);
         glColor3f(0, 0, 1);
         glVertex3f(9, 0, 0);
         glColor3f(0, 0, 1);
         glVertex3f(10, 0, 0);
         glColor3f(0, 0, 1);
         glVertex3f(11, 0, 0);
         glEnd();
       },
       {{kPlain, GL_TRIANGLES, 0x40000002, 16, 3,
         block({0, 11}, {0, 0, 0, 0, 1, 0, 0, 0, 1}) + block({0x80000004, 5}, {4, 0, 0})},
        {kPlain, -1, 0x80000012, 14, 6, {}},
        {kFast, GL_TRIANGLES, 0x12, 20, 6, {}}}},
      // The last call of an attribute before a vertex wins.
      {"glColor4f then glColor3f",
       [] {
         glBegin(GL_POINTS);
         glColor4f(1, 1, 1, 0.5f);
         glColor3f(0.25f, 0.5f, 0.75f);
         glVertex2f(0, 0);
         glEnd();
       },
       {{kFast, GL_POINTS, 0x11, 7, 5, block({0, 7}, {0.25f, 0.5f, 0.75f, 0, 0})}}},
      {"glTexCoord4f then glTexCoord2f",
       [] {
         glBegin(GL_POINTS);
         glTexCoord4f(1, 2, 3, 4);
         glTexCoord2f(5, 6);
         glVertex2f(0, 0);
         glEnd();
       },
       {{kFast, GL_POINTS, 0x401, 6, 4, block({0, 6}, {5, 6, 0, 0})}}},
      {"a 12-word record of layout 0x42A",
       [] {
         glBegin(GL_POINTS);
         glNormal3f(7, 8, 9);
         glColor4f(3, 4, 5, 6);
         glTexCoord2f(1, 2);
         glVertex3f(10, 11, 12);
         glEnd();
       },
       {{kFast, GL_POINTS, 0x42A, 14, 12, block({0, 14}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}}},
      // glRect is recorded as the polygon it makes.
      {"glRectf", [] { glRectf(1, 2, 3, 4); },
       {{kFast, GL_POLYGON, 0x1, 10, 2, block({0, 10}, {1, 2, 3, 2, 3, 4, 1, 4})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glNewList(1, GL_COMPILE);
    c.script();
    glEndList();
    EXPECT_EQ(piecesOf(1), c.pieces);
    EXPECT_FALSE(_qlDlm_batchPending(batch()));
    glDeleteLists(1, 1);
  }
}

// A restart needs 61 words of room in the block; with 60 the second strip
// starts a piece of its own.
TEST_F(VertexHandlers, ARestartNeedsTheRoomOfTheLargestRecord) {
  for (std::uint32_t room : {61u, 60u}) {
    SCOPED_TRACE(room);
    glNewList(1, GL_COMPILE);
    glBegin(GL_LINE_STRIP);
    glVertex2f(0, 0);
    glVertex2f(1, 1);
    glEnd();
    ASSERT_GE(batch()->room, room);
    batch()->room = room;
    glBegin(GL_LINE_STRIP);
    glVertex2f(2, 2);
    glVertex2f(3, 3);
    glEnd();
    glEndList();
    std::vector<Piece> expected{{kFast, GL_LINE_STRIP, 0x1, 12, 2, {}}};
    if (room == 60) expected = {{kFast, GL_LINE_STRIP, 0x1, 6, 2, {}}, {kFast, GL_LINE_STRIP, 0x1, 6, 2, {}}};
    EXPECT_EQ(piecesOf(1), expected);
    glDeleteLists(1, 1);
  }
}

// Each call's record words: colours and normals as (2c + 1) K or c K with the
// single-precision K8, K16 and K32, exact at the ends; indexes and
// coordinates by value; doubles rounded once.
TEST_F(VertexHandlers, ConversionsAreExact) {
  const GLbyte bytes[3] = {-128, 0, 127};
  const GLushort ushorts[4] = {0, 32768, 65535, 1};
  const GLint ints[3] = {INT_MIN, 0, INT_MAX};
  const GLdouble doubles[4] = {0.1, -2, 3, 4};
  const GLubyte ubytes[1] = {200};
  const GLboolean flags[1] = {0};
  const DWORD minusOne = 0xBF800000, one = 0x3F800000;
  struct Case {
    const char* name;
    std::function<void()> call;
    Words record;
  };
  const Case cases[] = {
      {"glColor3b ends and 0", [] { glColor3b(-128, 0, 127); }, {minusOne, 0x3B808081, one}},
      {"glColor3bv", [&] { glColor3bv(bytes); }, {minusOne, 0x3B808081, one}},
      {"glColor3b middle", [] { glColor3b(64, -1, 0); }, {0x3F018182, 0xBB808081, 0x3B808081}},
      {"glColor3s", [] { glColor3s(-32768, 0, 32767); }, {minusOne, 0x37800080, one}},
      {"glColor3s middle", [] { glColor3s(1000, 1000, 1000); }, {0x3CFA20FA, 0x3CFA20FA, 0x3CFA20FA}},
      {"glColor3iv", [&] { glColor3iv(ints); }, {minusOne, 0x2F800000, one}},
      {"glColor3i middle", [] { glColor3i(1 << 30, 1 << 30, 1 << 30); }, {0x3F000000, 0x3F000000, 0x3F000000}},
      {"glColor4ub", [] { glColor4ub(255, 0, 128, 3); }, {one, 0, 0x3F008081, 0x3C40C0C1}},
      {"glColor4usv", [&] { glColor4usv(ushorts); }, {0, 0x3F000080, one, 0x37800080}},
      {"glColor4ui", [] { glColor4ui(0, 1u << 31, 0xFFFFFFFF, 0xFFFFFFFF); }, {0, 0x3F000000, one, one}},
      {"glColor4d", [] { glColor4d(0.1, 1, -1, 2); }, {0x3DCCCCCD, one, minusOne, 0x40000000}},
      {"glNormal3b", [] { glNormal3b(-128, 0, 127); }, {minusOne, 0x3B808081, one}},
      {"glNormal3s", [] { glNormal3s(-32768, 0, 32767); }, {minusOne, 0x37800080, one}},
      {"glNormal3i", [] { glNormal3i(INT_MIN, 0, INT_MAX); }, {minusOne, 0x2F800000, one}},
      {"glNormal3dv", [&] { glNormal3dv(doubles); }, {0x3DCCCCCD, 0xC0000000, 0x40400000}},
      {"glIndexub", [] { glIndexub(200); }, {0, 0, word(200)}},
      {"glIndexubv", [&] { glIndexubv(ubytes); }, {0, 0, word(200)}},
      {"glIndexi", [] { glIndexi(-7); }, {0, 0, word(-7)}},
      {"glIndexs", [] { glIndexs(32767); }, {0, 0, word(32767)}},
      {"glIndexd", [] { glIndexd(0.1); }, {0, 0, 0x3DCCCCCD}},
      {"glTexCoord2s", [] { glTexCoord2s(3, -4); }, {word(3), word(-4)}},
      {"glTexCoord1i", [] { glTexCoord1i(INT_MAX); }, {word(2147483648.0f)}},
      {"glTexCoord4dv", [&] { glTexCoord4dv(doubles); }, {0x3DCCCCCD, word(-2), word(3), word(4)}},
      {"glEdgeFlag(5)", [] { glEdgeFlag(5); }, {1}},
      {"glEdgeFlagv(0)", [&] { glEdgeFlagv(flags); }, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glNewList(1, GL_COMPILE);
    c.call();
    glEndList();
    const std::vector<Piece> pieces = piecesOf(1);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(Words(pieces[0].words.begin() + 2, pieces[0].words.end()), c.record);
    glDeleteLists(1, 1);
  }
  // Vertices: by value, the record completed at once.
  struct VertexCase {
    const char* name;
    std::function<void()> call;
    DWORD layout;
    Words record;
  };
  const VertexCase vertices[] = {
      {"glVertex2i", [] { glVertex2i(1, 2); }, DLMF_VERTEX2, {word(1), word(2)}},
      {"glVertex3s", [] { glVertex3s(-32768, 0, 7); }, DLMF_VERTEX3, {word(-32768), 0, word(7)}},
      {"glVertex4dv", [&] { glVertex4dv(doubles); }, DLMF_VERTEX4, {0x3DCCCCCD, word(-2), word(3), word(4)}},
  };
  for (const VertexCase& c : vertices) {
    SCOPED_TRACE(c.name);
    glNewList(1, GL_COMPILE);
    c.call();
    EXPECT_EQ(batch()->vertexCount, 1u);
    glEndList();
    const std::vector<Piece> pieces = piecesOf(1);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].flags, c.layout);
    EXPECT_EQ(Words(pieces[0].words.begin() + 2, pieces[0].words.end()), c.record);
    glDeleteLists(1, 1);
  }
}

// Under GL_COMPILE_AND_EXECUTE the immediate entries get the arguments as
// given, the list the converted floats; under GL_COMPILE nothing runs.
TEST_F(VertexHandlers, CompileAndExecuteCallsTheImmediateEntriesAsGiven) {
  const GLshort normal[3] = {1, 2, 3};
  auto script = [&] {
    glBegin(GL_POINTS);
    glColor4ub(255, 0, 128, 3);
    glNormal3sv(normal);
    glIndexd(2.5);
    glEdgeFlag(7);
    glVertex2i(4, 5);
    glEnd();
  };
  glNewList(1, GL_COMPILE);
  script();
  glEndList();
  EXPECT_TRUE(module().calls().empty());

  glNewList(2, GL_COMPILE_AND_EXECUTE);
  script();
  glEndList();
  std::vector<std::string> texts;
  for (const qltest::DsmCall& call : module().calls()) texts.push_back(call.text);
  const std::string normalAddress = qltest::formatArgument(normal);
  EXPECT_EQ(texts, (std::vector<std::string>{"immediate.glBegin(0)", "immediate.glColor4ub(255, 0, 128, 3)",
                                             "immediate.glNormal3sv(" + normalAddress + ")",
                                             "immediate.glIndexd(2.5)", "immediate.glEdgeFlag(7)",
                                             "immediate.glVertex2i(4, 5)", "immediate.glEnd"}));
  EXPECT_EQ(piecesOf(2), piecesOf(1));
}

// A primitive across several full blocks replays one glBegin and one glEnd
// with every vertex in order.
TEST_F(VertexHandlers, APrimitiveAcrossFullBlocksBeginsAndEndsOnce) {
  _qlDlm_setSegmentSize(1024);
  glNewList(1, GL_COMPILE);
  glBegin(GL_TRIANGLE_STRIP);
  constexpr int kVertices = 200;
  for (int index = 0; index < kVertices; ++index) glVertex3f(static_cast<float>(index), 0, 0);
  glEnd();
  glEndList();
  EXPECT_GE(piecesOf(1).size(), 3u);
  module().clear();
  glCallList(1);
  const std::vector<GlCall> calls = recorded();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kVertices + 2));
  EXPECT_EQ(calls.front(), GlCall::begin(GL_TRIANGLE_STRIP));
  EXPECT_EQ(calls.back(), GlCall::end());
  for (int index = 0; index < kVertices; ++index) {
    EXPECT_EQ(calls[index + 1], GlCall::vertex(3, {static_cast<float>(index), 0, 0}));
  }
}

// Without a vertex block the batch is emptied: GL_OUT_OF_MEMORY, the vertex
// being completed and the pending glBegin are lost, so the replay gives the
// rest of the primitive and a glEnd without its glBegin.
TEST_F(VertexHandlers, AVertexPoolOutOfMemoryLosesTheBegin) {
  glNewList(1, GL_COMPILE);
  glBegin(GL_LINES);
  icdtest::CountingHeap::state().failAt = icdtest::CountingHeap::state().allocations + 1;
  glVertex2f(0, 0);
  EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
  icdtest::CountingHeap::state().failAt = 0;
  glVertex2f(1, 1);
  glVertex2f(2, 2);
  glEnd();
  glEndList();
  EXPECT_EQ(error(), GL_NO_ERROR);
  module().clear();
  glCallList(1);
  EXPECT_EQ(recorded(), (std::vector<GlCall>{GlCall::vertex(2, {1, 1}), GlCall::vertex(2, {2, 2}), GlCall::end()}));
}


// A piece the device module compiled gives its chunks back once: when its
// list goes, or when the unfinished list is discarded with its context.
TEST_F(VertexHandlers, DeviceChunksGoBackOnce) {
  OglEnvEntry& entry = _qlOgl_envTable[QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION];
  const char* saved = entry.value;
  entry.value = "TRUE";
  module().setResult("compileListVertices", 0x5000);
  auto triangle = [] {
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(0, 1);
    glEnd();
  };
  glNewList(1, GL_COMPILE);
  triangle();
  glEndList();
  glNewList(2, GL_COMPILE);
  triangle();
  glColor3f(1, 0, 0);  // closes the triangle's piece
  entry.value = saved;
  EXPECT_TRUE(module().calls("freeListChunks").empty());
  glDeleteLists(1, 1);
  EXPECT_EQ(module().calls("freeListChunks").size(), 1u);
  ASSERT_TRUE(destroy(context));
  context = nullptr;
  EXPECT_EQ(module().calls("freeListChunks").size(), 2u);
}

// What OpenGL 1.1 makes of a call stream: the primitives drawn (independent
// points, lines, triangles and quads one group each, the other modes whole),
// each vertex with the attributes in force, the errors, and the current
// values left.
struct Attributes {
  std::array<float, 4> color{1, 1, 1, 1};
  std::array<float, 4> normal{0, 0, 1, 0};
  std::array<float, 4> texCoord{0, 0, 0, 1};
  float index = 1;
  float edgeFlag = 1;
  bool operator==(const Attributes&) const = default;
};
struct Vertex {
  std::array<float, 4> position;
  Attributes attributes;
  bool operator==(const Vertex&) const = default;
};
struct Primitive {
  GLenum mode;
  std::vector<Vertex> vertices;
  bool operator==(const Primitive&) const = default;
};
struct Outcome {
  std::vector<Primitive> drawn;
  std::vector<GLenum> errors;
  Attributes current;
  bool inside = false;
  std::vector<Vertex> open;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << outcome.drawn.size() << " primitives:";
  for (const Primitive& p : outcome.drawn) {
    *out << " " << p.mode << "[";
    for (const Vertex& v : p.vertices) {
      *out << " (" << v.position[0] << " " << v.position[1] << " c" << v.attributes.color[0] << " "
           << v.attributes.color[3] << " n" << v.attributes.normal[0] << " t" << v.attributes.texCoord[0] << " "
           << v.attributes.texCoord[3] << " i" << v.attributes.index << " e" << v.attributes.edgeFlag << ")";
    }
    *out << " ]";
  }
  *out << "; errors";
  for (GLenum error : outcome.errors) *out << " " << error;
  *out << (outcome.inside ? "; inside" : "");
}

Outcome interpret(const std::vector<GlCall>& calls) {
  Outcome outcome;
  GLenum mode = 0;
  auto draw = [&] {
    std::vector<Vertex>& v = outcome.open;
    const std::size_t n = v.size();
    auto groups = [&](std::size_t size) {
      for (std::size_t at = 0; at + size <= n; at += size) {
        outcome.drawn.push_back({mode, std::vector<Vertex>(v.begin() + at, v.begin() + at + size)});
      }
    };
    switch (mode) {
      case GL_POINTS: groups(1); break;
      case GL_LINES: groups(2); break;
      case GL_TRIANGLES: groups(3); break;
      case GL_QUADS: groups(4); break;
      case GL_LINE_STRIP:
      case GL_LINE_LOOP:
        if (n >= 2) outcome.drawn.push_back({mode, v});
        break;
      case GL_QUAD_STRIP:
        if (n >= 4) outcome.drawn.push_back({mode, std::vector<Vertex>(v.begin(), v.begin() + (n & ~std::size_t{1}))});
        break;
      default:
        if (n >= 3) outcome.drawn.push_back({mode, v});
        break;
    }
    v.clear();
  };
  Attributes& current = outcome.current;
  for (const GlCall& call : calls) {
    switch (call.kind) {
      case GlCall::Begin:
        if (outcome.inside) {
          outcome.errors.push_back(GL_INVALID_OPERATION);
        } else if (call.mode > GL_POLYGON) {
          outcome.errors.push_back(GL_INVALID_ENUM);
        } else {
          outcome.inside = true;
          mode = call.mode;
        }
        break;
      case GlCall::End:
        if (!outcome.inside) {
          outcome.errors.push_back(GL_INVALID_OPERATION);
        } else {
          draw();
          outcome.inside = false;
        }
        break;
      case GlCall::Color:
        current.color = {call.v[0], call.v[1], call.v[2], call.n == 4 ? call.v[3] : 1.0f};
        break;
      case GlCall::Index:
        current.index = call.v[0];
        break;
      case GlCall::Normal:
        current.normal = {call.v[0], call.v[1], call.v[2], 0};
        break;
      case GlCall::TexCoord:
        current.texCoord = {call.v[0], call.n > 1 ? call.v[1] : 0.0f, call.n > 2 ? call.v[2] : 0.0f,
                            call.n > 3 ? call.v[3] : 1.0f};
        break;
      case GlCall::EdgeFlag:
        current.edgeFlag = call.v[0] != 0 ? 1.0f : 0.0f;
        break;
      case GlCall::Vertex:
        if (outcome.inside) {
          outcome.open.push_back({{call.v[0], call.v[1], call.n > 2 ? call.v[2] : 0.0f, call.n > 3 ? call.v[3] : 1.0f},
                                  current});
        }
        break;
      case GlCall::Other:
        outcome.errors.push_back(~GLenum{0});
        break;
    }
  }
  // A primitive left open is drawn by the glEnd that follows the list: what
  // it would draw is compared (a join may have taken in the one before it).
  if (outcome.inside) draw();
  return outcome;
}

// Makes a call through the exported entry points in one of its forms (the
// float form, the vector form or the double form); returns the text the
// recording module's immediate entry writes for it.
std::string issue(const GlCall& call, int form) {
  const float* f = call.v.data();
  const double d[4] = {call.v[0], call.v[1], call.v[2], call.v[3]};
  auto text = [&](const char* name, std::string args) { return std::string("immediate.") + name + "(" + args + ")"; };
  auto scalars = [&](int n, bool isDouble) {
    std::string args;
    for (int i = 0; i < n; ++i) args += (i > 0 ? ", " : "") + qltest::formatArgument(isDouble ? d[i] : f[i]);
    return args;
  };
  static const char* const kForms[] = {"f", "fv", "d"};
  const bool isDouble = form == 2;
  switch (call.kind) {
    case GlCall::Begin:
      glBegin(call.mode);
      return text("glBegin", std::to_string(call.mode));
    case GlCall::End:
      glEnd();
      return "immediate.glEnd";
    case GlCall::EdgeFlag: {
      const GLboolean flag = static_cast<GLboolean>(call.v[0]);
      if (form == 1) {
        glEdgeFlagv(&flag);
        return text("glEdgeFlagv", qltest::formatArgument(&flag));
      }
      glEdgeFlag(flag);
      return text("glEdgeFlag", std::to_string(flag));
    }
    default:
      break;
  }
  std::string name;
  switch (call.kind) {
    case GlCall::Color:
      name = "glColor" + std::to_string(call.n);
      if (call.n == 3) {
        form == 0 ? glColor3f(f[0], f[1], f[2]) : form == 1 ? glColor3fv(f) : glColor3d(d[0], d[1], d[2]);
      } else {
        form == 0 ? glColor4f(f[0], f[1], f[2], f[3]) : form == 1 ? glColor4fv(f) : glColor4d(d[0], d[1], d[2], d[3]);
      }
      break;
    case GlCall::Index:
      name = "glIndex";
      form == 0 ? glIndexf(f[0]) : form == 1 ? glIndexfv(f) : glIndexd(d[0]);
      break;
    case GlCall::Normal:
      name = "glNormal3";
      form == 0 ? glNormal3f(f[0], f[1], f[2]) : form == 1 ? glNormal3fv(f) : glNormal3d(d[0], d[1], d[2]);
      break;
    case GlCall::TexCoord:
      name = "glTexCoord" + std::to_string(call.n);
      switch (call.n * 3 + form) {
        case 3: glTexCoord1f(f[0]); break;
        case 4: glTexCoord1fv(f); break;
        case 5: glTexCoord1d(d[0]); break;
        case 6: glTexCoord2f(f[0], f[1]); break;
        case 7: glTexCoord2fv(f); break;
        case 8: glTexCoord2d(d[0], d[1]); break;
        case 9: glTexCoord3f(f[0], f[1], f[2]); break;
        case 10: glTexCoord3fv(f); break;
        case 11: glTexCoord3d(d[0], d[1], d[2]); break;
        case 12: glTexCoord4f(f[0], f[1], f[2], f[3]); break;
        case 13: glTexCoord4fv(f); break;
        default: glTexCoord4d(d[0], d[1], d[2], d[3]); break;
      }
      break;
    default:  // a vertex
      name = "glVertex" + std::to_string(call.n);
      switch (call.n * 3 + form) {
        case 6: glVertex2f(f[0], f[1]); break;
        case 7: glVertex2fv(f); break;
        case 8: glVertex2d(d[0], d[1]); break;
        case 9: glVertex3f(f[0], f[1], f[2]); break;
        case 10: glVertex3fv(f); break;
        case 11: glVertex3d(d[0], d[1], d[2]); break;
        case 12: glVertex4f(f[0], f[1], f[2], f[3]); break;
        case 13: glVertex4fv(f); break;
        default: glVertex4d(d[0], d[1], d[2], d[3]); break;
      }
      break;
  }
  name += kForms[form];
  const int n = call.kind == GlCall::Index ? 1 : call.n;
  return text(name.c_str(), form == 1 ? qltest::formatArgument(f) : scalars(n, isDouble));
}

// A random script: primitives of the ten modes and an invalid one, mostly
// well formed, some nested, unended or lone; attributes of every family
// inside and outside glBegin/glEnd, often the same set for runs of vertices
// so that pieces grow, join, restart and split across blocks.
std::vector<GlCall> randomScript(std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto value = [&] { return static_cast<float>(pick(17) - 8) / 4.0f; };
  auto attribute = [&]() -> GlCall {
    switch (pick(6)) {
      case 0: return GlCall::of(GlCall::Color, 3 + pick(2), {value(), value(), value(), value()});
      case 1: return GlCall::of(GlCall::Index, 1, {value()});
      case 2: return GlCall::of(GlCall::Normal, 3, {value(), value(), value()});
      case 3: return GlCall::of(GlCall::TexCoord, 1 + pick(4), {value(), value(), value(), value()});
      case 4: return GlCall::of(GlCall::EdgeFlag, 1, {static_cast<float>(pick(2))});
      default: return GlCall::of(GlCall::Color, 4, {value(), value(), value(), value()});
    }
  };
  std::vector<GlCall> script;
  const int primitives = 2 + pick(12);
  GLenum mode = 0;
  for (int p = 0; p < primitives; ++p) {
    if (pick(4) == 0) script.push_back(attribute());
    // Often the mode of the one before, so that primitives join and restart.
    if (p == 0 || pick(2) == 0) {
      mode = pick(12) == 0 ? GLenum{10 + static_cast<GLenum>(pick(3))} : static_cast<GLenum>(pick(10));
    }
    script.push_back(GlCall::begin(mode));
    const int vertices = pick(3) == 0 ? pick(5) : pick(40);
    // The attributes given before each vertex: one set for the primitive,
    // sometimes another for a run.
    std::vector<GlCall> set;
    for (int a = pick(3); a > 0; --a) set.push_back(attribute());
    const int size = 2 + pick(3);
    for (int v = 0; v < vertices; ++v) {
      if (pick(15) == 0) {
        set.clear();
        for (int a = pick(3); a > 0; --a) set.push_back(attribute());
      }
      for (GlCall a : set) {
        for (float& component : a.v) component = value();
        if (a.kind == GlCall::EdgeFlag) a.v[0] = static_cast<float>(pick(2));
        script.push_back(a);
      }
      if (pick(30) == 0) script.push_back(attribute());
      if (pick(60) == 0) script.push_back(GlCall::begin(static_cast<GLenum>(pick(10))));
      script.push_back(GlCall::vertex(size, {value(), value(), value(), value()}));
    }
    if (pick(6) == 0) script.push_back(attribute());
    if (pick(20) != 0) script.push_back(GlCall::end());
    if (pick(25) == 0) script.push_back(GlCall::end());
    if (pick(10) == 0) script.push_back(GlCall::vertex(2, {value(), value()}));
  }
  return script;
}

// Randomised scripts compiled with small vertex-pool segments (pieces split
// and cross blocks) replay the script's primitives, each vertex with the
// same attributes, the same errors and the same current values left. Under
// GL_COMPILE_AND_EXECUTE the immediate entries get each call as given.
TEST_F(VertexHandlers, ReplayDrawsWhatTheScriptDraws) {
  _qlDlm_setSegmentSize(1024);
  std::mt19937 random(37);
  for (int round = 0; round < 400; ++round) {
    const std::vector<GlCall> script = randomScript(random);
    const bool execute = round % 3 == 0;
    SCOPED_TRACE(::testing::Message() << "round " << round << (execute ? ", GL_COMPILE_AND_EXECUTE" : ""));
    glNewList(1, execute ? GL_COMPILE_AND_EXECUTE : GL_COMPILE);
    std::vector<std::string> given;
    for (const GlCall& call : script) given.push_back(issue(call, static_cast<int>(random() % 3)));
    glEndList();
    ASSERT_EQ(error(), GL_NO_ERROR);
    if (execute) {
      std::vector<std::string> texts;
      for (const qltest::DsmCall& call : module().calls()) texts.push_back(call.text);
      ASSERT_EQ(texts, given);
    } else {
      ASSERT_TRUE(module().calls().empty());
    }
    module().clear();
    glCallList(1);
    ASSERT_EQ(interpret(recorded()), interpret(script));
    module().clear();
    glDeleteLists(1, 1);
  }
}

}  // namespace
