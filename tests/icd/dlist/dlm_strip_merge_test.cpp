// Strip merging and strip concatenation of packed vertex blocks: the block
// images a rewrite gives, the setting that switches it on, and, over random
// meshes and soups, that a rewritten block replays exactly the triangles of
// the block it replaces, each with its vertices in their given order, in no
// more words.
#include "dlist/dlm_strip_merge.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/glob_heap.h"
#include "core/ogl_env.h"
#include "dlist/dlm_packed_primitive.h"
#include "list_fixture.h"

namespace {

using Words = std::vector<DWORD>;

// One-word records named by letter.
constexpr DWORD a = 'a', b = 'b', c = 'c', d = 'd', e = 'e', f = 'f', g = 'g', h = 'h', x = 'x', y = 'y',
                z = 'z';
// A segment is a control word, a length that counts its own two header words, then the records.
// These two are control words of a later segment: the top bit says that a new primitive begins,
// the low bits give its mode, 4 for GL_TRIANGLES and 5 for GL_TRIANGLE_STRIP. So kStrip, 5, c, d,
// e is a strip of three one-word records.
constexpr DWORD kRun = 0x80000004, kStrip = 0x80000005;

// A packed block together with the mode it is drawn in. The first control word carries no begin
// bit in these tests, so mode alone tells how the first segment is read; the words cannot be
// interpreted without it.
struct Block {
  std::int32_t mode;
  Words words;
  bool operator==(const Block&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and prints a failing block with
// it. Words go out in hex so that a control word such as 0x80000005 can be recognised, and
// std::dec after each one leaves the stream in decimal again.
void PrintTo(const Block& block, std::ostream* out) {
  *out << "{mode " << block.mode << ",";
  for (DWORD word : block.words) *out << " 0x" << std::hex << word << std::dec;
  *out << "}";
}

// Rewrites a copy in place, so the caller can still compare against the block it gave. The word
// count goes in as the full length and comes back as the new one, and the resize drops the words
// left over behind a shorter result. The storage is the block's own, so a rewrite has to fit in
// the words it was given.
Block rewritten(const Block& block, std::uint32_t v, DWORD flags = DLMF_VERTEX3) {
  Block result = block;
  auto words = static_cast<std::uint32_t>(result.words.size());
  _qlDlm_rewritePrimitive(&result.mode, flags, &words, v, result.words.data());
  result.words.resize(words);
  return result;
}

// The rows fit a simple count of words. At one word per record, three triangles take 9 words in a
// run; as a strip they take 5 plus a 2-word header, and 2 more to reopen the run behind it, again
// 9. Two triangles take 6 in a run but would need 4 + 2 + 2 = 8 as a strip in the middle, so they
// stay a run.
TEST(StripMerge, BlocksRewriteIntoTheirImages) {
  struct Case {
    const char* name;
    // Words per record. Segment lengths count words, not vertices: a strip of five records has
    // length 7 when v is 1 and 12 when v is 2.
    std::uint32_t v;
    Block in;
    Block out;
    DWORD flags = DLMF_VERTEX3;
  };
  // Two-word records: a position and a colour.
  constexpr DWORD red = 1, blue = 2;
  // Corner order decides as much as shared vertices do. The strip a, b, c, d, e draws (a, b, c),
  // (c, b, d), (c, d, e): each odd triangle has its first two corners swapped. For joined strips
  // the parity of the count matters: after four vertices the next triangle has index 2 and comes
  // out as (c, d, e), as given; after five it has index 3 and would come out as (e, d, f) instead
  // of (d, e, f).
  const Case cases[] = {
      {"the eight-vertex strip as OpenGL orders its triangles", 1,
       {GL_TRIANGLES, {0, 20, a, b, c, c, b, d, c, d, e, e, d, f, e, f, g, g, f, h}},
       {GL_TRIANGLE_STRIP, {5, 10, a, b, c, d, e, f, g, h}}},
      {"two triangles sharing an edge stay one run", 1,
       {GL_TRIANGLES, {0, 8, a, b, c, c, b, d}},
       {GL_TRIANGLES, {4, 8, a, b, c, c, b, d}}},
      {"an edge shared with the opposite winding starts no strip", 1,
       {GL_TRIANGLES, {0, 11, a, b, c, b, c, d, c, d, e}},
       {GL_TRIANGLES, {4, 11, a, b, c, b, c, d, c, d, e}}},
      // A strip would draw (a, b, c) where (b, c, a) was given: another
      // last vertex under flat shading.
      {"a triangle given in another rotation starts no strip", 1,
       {GL_TRIANGLES, {0, 11, b, c, a, c, b, d, c, d, e}},
       {GL_TRIANGLES, {4, 11, b, c, a, c, b, d, c, d, e}}},
      {"a strip member given in another rotation ends the strip", 1,
       {GL_TRIANGLES, {0, 14, a, b, c, c, b, d, c, d, e, d, f, e}},
       {GL_TRIANGLE_STRIP, {5, 7, a, b, c, d, e, kRun, 5, d, f, e}}},
      {"the same position with another colour is another vertex", 2,
       {GL_TRIANGLES, {0, 20, a, red, b, red, c, red, c, red, b, red, d, red, c, blue, d, red, e, red}},
       {GL_TRIANGLES, {4, 20, a, red, b, red, c, red, c, red, b, red, d, red, c, blue, d, red, e, red}}},
      {"a strip between runs", 1,
       {GL_TRIANGLES, {0, 17, x, y, z, a, b, c, c, b, d, c, d, e, x, z, y}},
       {GL_TRIANGLES, {4, 5, x, y, z, kStrip, 7, a, b, c, d, e, kRun, 5, x, z, y}}},
      {"a run takes the triangles of several segments", 1,
       {GL_TRIANGLES, {0, 5, a, b, c, kRun, 5, d, e, f}},
       {GL_TRIANGLES, {4, 8, a, b, c, d, e, f}}},
      {"the first control word's other bits go to every control word", 1,
       {GL_TRIANGLES, {0x100, 14, a, b, c, c, b, d, c, d, e, x, y, z}},
       {GL_TRIANGLE_STRIP, {0x105, 7, a, b, c, d, e, 0x80000104, 5, x, y, z}}},
      {"a segment with an incomplete triangle keeps the block", 1,
       {GL_TRIANGLES, {0, 12, a, b, c, c, b, d, c, d, e, e}},
       {GL_TRIANGLES, {0, 12, a, b, c, c, b, d, c, d, e, e}}},
      {"records without a vertex are not merged", 1,
       {GL_TRIANGLES, {0, 11, a, b, c, c, b, d, c, d, e}},
       {GL_TRIANGLES, {0, 11, a, b, c, c, b, d, c, d, e}},
       DLMF_COLOR3},
      {"other modes stay", 1,
       {GL_QUADS, {0, 6, a, b, c, d, kStrip, 5, c, d, e}},
       {GL_QUADS, {0, 6, a, b, c, d, kStrip, 5, c, d, e}}},
      {"a strip of four continued by a strip of three", 1,
       {GL_TRIANGLE_STRIP, {0, 6, a, b, c, d, kStrip, 5, c, d, e}},
       {GL_TRIANGLE_STRIP, {0, 7, a, b, c, d, e}}},
      {"joins go on while the count stays even", 1,
       {GL_TRIANGLE_STRIP, {0, 6, a, b, c, d, kStrip, 6, c, d, e, f, kStrip, 5, e, f, g, kStrip, 5, f, g, h}},
       {GL_TRIANGLE_STRIP, {0, 9, a, b, c, d, e, f, g, kStrip, 5, f, g, h}}},
      {"a strip of five is not continued", 1,
       {GL_TRIANGLE_STRIP, {0, 7, a, b, c, d, e, kStrip, 5, d, e, f}},
       {GL_TRIANGLE_STRIP, {0, 7, a, b, c, d, e, kStrip, 5, d, e, f}}},
      {"a strip of fewer than three vertices is never joined", 1,
       {GL_TRIANGLE_STRIP, {0, 6, a, b, c, d, kStrip, 4, c, d, kStrip, 4, a, b, kStrip, 6, a, b, c, d}},
       {GL_TRIANGLE_STRIP, {0, 6, a, b, c, d, kStrip, 4, c, d, kStrip, 4, a, b, kStrip, 6, a, b, c, d}}},
      {"records of two words are joined whole", 2,
       {GL_TRIANGLE_STRIP, {0, 10, a, 1, b, 1, c, 1, d, 1, kStrip, 8, c, 1, d, 1, e, 1}},
       {GL_TRIANGLE_STRIP, {0, 12, a, 1, b, 1, c, 1, d, 1, e, 1}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(rewritten(test.in, test.v, test.flags), test.out);
  }
}

void* failingRealloc(void*, std::size_t) { return nullptr; }

TEST(StripMerge, TheBufferGrowsByDoublingAndAFailedGrowthKeepsTheBlock) {
  // Twelve triangles in one segment, as a strip: 38 words in, 16 out.
  Words block{0, 38};
  // Triangle t uses the vertices t, t + 1 and t + 2, with the first two swapped for odd t, which
  // is the order one strip draws them in. Twelve triangles therefore merge into 14 vertices, and 2
  // header words make 16.
  for (DWORD t = 0; t < 12; ++t) {
    const DWORD s0 = t, s1 = t + 1, s2 = t + 2;
    for (DWORD r : t % 2 == 0 ? std::array{s0, s1, s2} : std::array{s1, s0, s2}) block.push_back(r);
  }
  DlmMergeBuffer buffer;
  // The heap table belongs to the process, so the whole of it is saved here and put back before
  // the growth cases below, which need a working realloc.
  const GlobHeap heap = _qlGlob_heap;
  _qlGlob_heap.realloc = failingRealloc;
  std::int32_t mode = GL_TRIANGLES;
  std::uint32_t words = 38;
  // A null result means that nothing was merged. Mode, word count and capacity must then be as
  // they were, because the caller goes on with its original block.
  EXPECT_EQ(_qlDlm_mergeStrips(buffer, &mode, &words, 1, block.data()), nullptr);
  EXPECT_EQ(mode, GL_TRIANGLES);
  EXPECT_EQ(words, 38u);
  EXPECT_EQ(buffer.capacity, 0u);
  _qlGlob_heap = heap;

  struct Case {
    std::uint32_t v;
    std::uint32_t capacity;
  };
  // Capacity follows the merged size, 2 + 14 * v, not the size of the input. For v = 8 the input
  // has 290 words, but the result has 114 and fits in 128; v = 10 needs 142 and gets 256; v = 40
  // needs 562, so 512 is passed over for 1024. The same buffer serves all four cases, so the sizes
  // have to ascend for each expected capacity to show.
  for (const Case test : {Case{1, 128}, Case{8, 128}, Case{10, 256}, Case{40, 1024}}) {
    Words wide{0, 2 + 36 * test.v};
    // Repeats each vertex number v times to widen the record. Two wide records are then equal
    // exactly when their numbers are, so the merge finds the same strip at each width.
    for (std::size_t at = 2; at < block.size(); ++at) wide.insert(wide.end(), test.v, block[at]);
    mode = GL_TRIANGLES;
    words = static_cast<std::uint32_t>(wide.size());
    const DWORD* merged = _qlDlm_mergeStrips(buffer, &mode, &words, test.v, wide.data());
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(words, 2 + 14 * test.v);
    EXPECT_EQ(mode, GL_TRIANGLE_STRIP);
    EXPECT_EQ(buffer.capacity, test.capacity) << test.v;
  }
  _qlDlm_freeMergeBuffer(buffer);
}

// A reader of the block format: the triangles a block draws, in order, each
// as the records of its corners in the order OpenGL gives them.
using Record = Words;
using Triangle = std::array<Record, 3>;

// Independent of the code under test: it expands a block into plain triangles, so that two blocks
// can be compared by what they draw, whatever their segments. Each length word must include its
// two header words, since the walk advances by it and a length of zero would never end.
std::vector<Triangle> trianglesOf(std::int32_t mode, const Words& block, std::uint32_t v) {
  std::vector<Triangle> triangles;
  std::vector<Record> primitive;
  const auto draw = [&] {
    // Separate triangles advance by three records, strips by one. The bound drops an incomplete
    // tail: five records give one separate triangle, or three in a strip, and fewer than three
    // give nothing.
    for (std::size_t k = 0; k + 2 < primitive.size(); k += mode == GL_TRIANGLES ? 3 : 1) {
      // Triangle k of a strip has its first two corners swapped when k is odd, which keeps the
      // winding the same along the strip. The last corner stays last, so a comparison also notices
      // a changed provoking vertex.
      if (mode == GL_TRIANGLE_STRIP && k % 2 == 1) {
        triangles.push_back({primitive[k + 1], primitive[k], primitive[k + 2]});
      } else {
        triangles.push_back({primitive[k], primitive[k + 1], primitive[k + 2]});
      }
    }
    primitive.clear();
  };
  for (std::size_t at = 0; at + 2 <= block.size(); at += block[at + 1]) {
    // A segment without the begin bit adds its records to the primitive already being collected.
    // One with the bit first draws what was collected, and that has to happen before mode changes,
    // because the lambda reads mode by reference.
    if ((block[at] & DLM_SEGMENT_BEGINS) != 0) {
      draw();
      mode = static_cast<std::int32_t>(block[at] & DLM_SEGMENT_MODE);
    }
    for (std::size_t r = at + 2; r + v <= at + block[at + 1]; r += v) {
      primitive.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(r),
                             block.begin() + static_cast<std::ptrdiff_t>(r + v));
    }
  }
  // No later segment begins a new primitive after the last one, so its records are drawn here.
  draw();
  return triangles;
}

// Random pieces: soups of triangles over a few vertices, and meshes whose
// triangles come as OpenGL's strips give them (now and then one rotated or
// mirrored), in segments of whole triangles or strips; some end a segment
// with an incomplete triangle.
class Pieces {
 public:
  // The seed fixes the random sequence, so a failing seed can be run again with the same pieces.
  explicit Pieces(unsigned seed) : random_(seed) {}

  struct Piece {
    Block block;
    std::uint32_t v;
    bool incomplete;
  };

  Piece next() {
    Piece piece{{pick(2) == 0 ? GL_TRIANGLES : GL_TRIANGLE_STRIP, {}}, 1 + pick(4), false};
    // Records that differ in one word only: in the first or in the last.
    const std::uint32_t distinct = 3 + pick(6);
    std::vector<Record> pool;
    for (std::uint32_t id = 0; id < distinct; ++id) {
      Record record(piece.v, 0x3F800000);
      // Even ids change the first word and odd ids the last. With v = 3, id 2 is 0x3F800002,
      // 0x3F800000, 0x3F800000 and id 3 has its 3 in the third word. A merge that compared only
      // part of a record would take different vertices for the same one.
      record[id % 2 == 0 ? 0 : piece.v - 1] += id;
      pool.push_back(record);
    }
    const bool mesh = pick(2) == 0;
    const std::uint32_t segments = 1 + pick(4);
    for (std::uint32_t segment = 0; segment < segments; ++segment) {
      const std::size_t header = piece.block.words.size();
      const DWORD control = segment == 0 ? 0 : DLM_SEGMENT_BEGINS | static_cast<DWORD>(piece.block.mode);
      // The length is a placeholder here; it is filled in below, once the segment's records are in
      // place.
      piece.block.words.insert(piece.block.words.end(), {control, 2});
      std::vector<std::uint32_t> ids;
      const std::uint32_t count = pick(9);
      if (piece.block.mode == GL_TRIANGLE_STRIP) {
        // Strips that often begin with the last two vertices of the one before.
        if (pick(2) == 0 && lastTwo_[0] < distinct && lastTwo_[1] < distinct) ids = {lastTwo_[0], lastTwo_[1]};
        // Adds one to nine vertices, so strips too short to draw anything occur as well, and these
        // must not upset the joining.
        for (std::uint32_t i = 0; i < count + 1; ++i) ids.push_back(pick(distinct));
      } else {
        std::vector<std::uint32_t> strip;
        for (std::uint32_t i = 0; i < count + 2; ++i) strip.push_back(pick(distinct));
        for (std::uint32_t k = 0; k < count; ++k) {
          std::array<std::uint32_t, 3> t = k % 2 == 0 ? std::array{strip[k], strip[k + 1], strip[k + 2]}
                                                      : std::array{strip[k + 1], strip[k], strip[k + 2]};
          if (!mesh) t = {pick(distinct), pick(distinct), pick(distinct)};
          // One triangle in eight is rotated and, separately, one in eight is mirrored. Both keep
          // the same three vertices but break the strip's order, so a merge that looked only at
          // shared edges would change what is drawn.
          if (pick(8) == 0) t = {t[1], t[2], t[0]};
          if (pick(8) == 0) std::swap(t[0], t[1]);
          ids.insert(ids.end(), t.begin(), t.end());
        }
        if (pick(12) == 0) {
          piece.incomplete = true;
          // The bound is drawn anew on each pass, yet it is always 1 or 2, so one or two extra
          // vertices are added. Three would make a whole triangle and the piece would not be
          // incomplete.
          for (std::uint32_t i = 0; i < 1 + pick(2); ++i) ids.push_back(pick(distinct));
        }
      }
      for (std::uint32_t id : ids) piece.block.words.insert(piece.block.words.end(), pool[id].begin(), pool[id].end());
      piece.block.words[header + 1] = static_cast<DWORD>(piece.block.words.size() - header);
      // Kept across segments and across pieces. The next piece may have fewer distinct records,
      // which is why the ids are checked against its pool before use; the initial ~0u fails that
      // check, so the first strip starts afresh.
      if (ids.size() >= 2) lastTwo_ = {ids[ids.size() - 2], ids.back()};
    }
    return piece;
  }

 private:
  // Gives a value from 0 to below - 1. below must be at least 1, as 0 would wrap around to the
  // full 32-bit range.
  std::uint32_t pick(std::uint32_t below) { return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random_); }
  std::mt19937 random_;
  std::array<std::uint32_t, 2> lastTwo_{~0u, ~0u};
};

// Several threads at once, as contexts compiling on threads of their own:
// the process's merge buffer serves one merge at a time.
TEST(StripMerge, ARewrittenPieceDrawsTheSameTrianglesInNoMoreWords) {
  std::vector<std::thread> threads;
  // Each thread writes only the element of its own seed, and the main thread reads them after the
  // joins, so the counters need no lock.
  std::array<int, 4> failures{};
  std::array<int, 4> shortened{};
  for (unsigned seed = 0; seed < 4; ++seed) {
    threads.emplace_back([seed, &failures, &shortened] {
      Pieces pieces(seed);
      for (int round = 0; round < 3000; ++round) {
        const Pieces::Piece piece = pieces.next();
        const Block after = rewritten(piece.block, piece.v);
        // Three conditions: no more words than before, the same triangles in the same order, and a
        // piece with an incomplete triangle left exactly as it was, even where some of its
        // segments could have been merged.
        const bool same = after.words.size() <= piece.block.words.size() &&
                          trianglesOf(after.mode, after.words, piece.v) ==
                              trianglesOf(piece.block.mode, piece.block.words, piece.v) &&
                          (!piece.incomplete || after == piece.block);
        if (!same) ++failures[seed];
        if (after.words.size() < piece.block.words.size()) ++shortened[seed];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (unsigned seed = 0; seed < 4; ++seed) {
    EXPECT_EQ(failures[seed], 0) << "seed " << seed;
    EXPECT_GT(shortened[seed], 300) << "seed " << seed;  // the pieces do give the rewrites work
  }
}

// The piece a list closes is rewritten only when QLOGL_OPTIMIZE_DL_EXECUTION
// begins with an upper-case T; the device module then compiles the
// rewritten block.
using StripMergeSetting = dlmtest::ListTest;

// A segment's header, then vertices (x, 0) of glVertex2f.
Words segment(DWORD control, std::initializer_list<float> xs) {
  // Each vertex takes two words, so the length is 2 + 2 * n: 18 vertices give 38 words, and the 8
  // of the merged strip give 18. Floats are stored as their bit patterns, since the block is
  // compared word by word.
  Words words{control, static_cast<DWORD>(2 + 2 * xs.size())};
  for (float value : xs) words.insert(words.end(), {std::bit_cast<DWORD>(value), 0});
  return words;
}
Words operator+(Words first, const Words& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(StripMergeSetting, OnlyAValueBeginningWithUpperCaseTRewrites) {
  struct Script {
    const char* name;
    void (*compile)();
    std::int32_t mode;
    Words given;
    std::int32_t rewrittenMode;
    Words rewritten;
  };
  const Script scripts[] = {
      {"the eight-vertex strip as separate triangles",
       [] {
         glBegin(GL_TRIANGLES);
         for (float x : {1, 2, 3, 3, 2, 4, 3, 4, 5, 5, 4, 6, 5, 6, 7, 7, 6, 8}) glVertex2f(x, 0);
         glEnd();
       },
       GL_TRIANGLES, segment(0, {1, 2, 3, 3, 2, 4, 3, 4, 5, 5, 4, 6, 5, 6, 7, 7, 6, 8}),
       GL_TRIANGLE_STRIP, segment(5, {1, 2, 3, 4, 5, 6, 7, 8})},
      {"a strip of four continued by a strip of three",
       [] {
         for (const auto& strip : {std::vector<float>{1, 2, 3, 4}, std::vector<float>{3, 4, 5}}) {
           glBegin(GL_TRIANGLE_STRIP);
           for (float x : strip) glVertex2f(x, 0);
           glEnd();
         }
       },
       GL_TRIANGLE_STRIP, segment(0, {1, 2, 3, 4}) + segment(kStrip, {3, 4, 5}),
       GL_TRIANGLE_STRIP, segment(0, {1, 2, 3, 4, 5})},
  };
  struct Setting {
    const char* value;
    bool rewrites;
  };
  // The table entry is changed directly between one list and the next, so the test relies on the
  // setting being looked up while a list is compiled. The old value is put back at the end for the
  // tests that follow.
  OglEnvEntry& entry = _qlOgl_envTable[QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION];
  const char* saved = entry.value;
  for (const Script& script : scripts) {
    // "true" shows that case matters, and "T" that nothing has to follow the first letter.
    for (const Setting setting : {Setting{nullptr, false}, Setting{"true", false}, Setting{"FALSE", false},
                                  Setting{"TRUE", true}, Setting{"T", true}}) {
      SCOPED_TRACE(std::string(script.name) + ", setting " + (setting.value != nullptr ? setting.value : "absent"));
      entry.value = setting.value;
      module().clear();
      glNewList(1, GL_COMPILE);
      script.compile();
      glEndList();
      // Exactly one command is expected even for the script with two glBegin and glEnd pairs: both
      // strips share a block, the second as a segment of its own. The check also makes the cast
      // below valid.
      ASSERT_EQ(opsOf(1), std::vector<std::int32_t>{dlmtest::op(DlmOp::FastPackedPrimitiveCommand)});
      const auto* command = static_cast<const PackedPrimitiveBase*>(stored(1)->commands[0]);
      const Words& words = setting.rewrites ? script.rewritten : script.given;
      EXPECT_EQ(command->mode, setting.rewrites ? script.rewrittenMode : script.mode);
      // numVerts is used as a count of words here, headers included, not of vertices: the 18
      // separate vertices give 38.
      EXPECT_EQ(Words(command->data, command->data + command->numVerts), words);
      const std::vector<qltest::DsmCall> compiled = module().calls("compileListVertices");
      if (setting.rewrites) {
        ASSERT_FALSE(compiled.empty());
        const std::string expected = "compileListVertices(" + std::to_string(command->mode) + ", 3221225473, " +
                                     std::to_string(words.size()) + ", 2, ";
        // rfind from position 0 tests for a prefix, so the arguments after the fourth are not
        // compared.
        EXPECT_EQ(compiled[0].text.rfind(expected, 0), 0u) << compiled[0].text;
      }
    }
  }
  entry.value = saved;
}

}  // namespace
