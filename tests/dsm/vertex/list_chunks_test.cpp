// Compiled display-list vertex blocks: the groups a block becomes, the
// chains consecutive blocks make, their execution and their release.
#include "vertex/list_chunks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "core/escapes.h"
#include "core/packet_templates.h"
#include "core/primitive_flush.h"
#include "vertex/list_block_support.h"
#include "vertex/vertex_harness.h"

namespace {

using listtest::Block;
using listtest::f;
using listtest::GlCall;
using listtest::kRecordingCalls;
using listtest::recorded;

// A block with both flags is a whole primitive: it asks for its own glBegin before its vertices
// and its own glEnd after them.
constexpr DWORD kBeginEnd = DLMF_BEGIN_FIRST | DLMF_END_AFTER;
// SetUp hands this to the record and ORs 0x10000000 into it for the header, which gives the
// 0x10DC21C8 that opens each expected vertex-mode triple.
constexpr DWORD kModeRegister = 0xDC21C8;
constexpr DWORD kModeValue = 0x100000;
// A block compiled with DLMF_END_AFTER closes with these words. When its vertices carry a colour
// (a bit of 0xF0), kColourEndGroup's two further words follow.
const std::vector<DWORD> kEndGroup = {0x08CA0800, 0xDEADBEEF};
const std::vector<DWORD> kColourEndGroup = {0x08CA0800, 0xDEADBEEF, 0x08DC21CC, 0};

// Copies the filled part of a chunk only. wordCount may be below QL_LIST_CHUNK_WORDS, and words
// past it say nothing about the chunk.
std::vector<DWORD> chunkWords(const ListChunk* chunk) { return {chunk->words, chunk->words + chunk->wordCount}; }

// The left operand is taken by value, so a sum such as vertices + kEndGroup + join leaves the
// named pieces unchanged for the next expectation.
std::vector<DWORD> operator+(std::vector<DWORD> a, const std::vector<DWORD>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fixture for the tests below: compile() appends to the current context's open chain, close() ends
// that chain, and the pools, the command buffer and recorded() show what compiling, executing and
// freeing did.
class ListChunksTest : public vertextest::VertexTest {
 public:
  void SetUp() override {
    VertexTest::SetUp();
    // Chunks then come from pools the tests can count and make fail.
    pools.bind(context.di);
    record()->vertexModeRegister = kModeRegister;
    record()->vertexModeHeader = kModeRegister | 0x10000000;
    record()->vertexModeValue = kModeValue;
    // With this bit set, execution may send a chain's command words. The replay test clears it
    // again to force gl calls.
    context.di.stateFlags |= DI_STATE_DEVICE_PATH;
    // recorded() is one list for the whole process, so calls left by an earlier test would show up
    // in this one.
    recorded().clear();
  }

  // The size passed is in words, run headers included. The result is a new chain's head,
  // dsmMergedBlockMarker() when the block joined the open chain, or nullptr when it was not
  // compiled.
  void* compile(GLenum mode, DWORD flags, DWORD vertexSize, const Block& block) {
    return _qlTalvorDSM_compileListVertices(mode, flags, block.size(), vertexSize, block.data());
  }
  // Meant for the handle of a chain's head. The merged marker is compared with, not read as a
  // chunk.
  static ListChunk* chunk(void* handle) { return static_cast<ListChunk*>(handle); }
  // Ends the open chain without compiling anything, so the next compiled block returns a head of
  // its own instead of the marker.
  void close() { _qlTalvorDSM_compileListVertices(0, 0, 0, 0, nullptr); }

  // A block of `count` positions (x = the vertex's number) in one run.
  static Block positions(int count, int mode = -1) {
    // With mode -1 the run begins nothing itself and the primitive is the one given to compile().
    // Three positions make 2 header words and 3 * 3 data words, 11 in all.
    Block block;
    block.run(mode);
    for (int i = 0; i < count; ++i) block.add({f(static_cast<float>(i)), f(1), f(2)});
    return block;
  }

  dsmtest::TestPools pools;
};

// Each row's record is compiled twice in one run, so the chunk must hold the row's vertex words
// twice and then one end group. This shows that groups are repeated for each record and that the
// end is written once.
TEST_F(ListChunksTest, EachCompiledBitBecomesItsGroupInRecordOrder) {
  struct Row {
    const char* name;
    DWORD flags;
    std::vector<DWORD> record;
    std::vector<DWORD> vertex;
  };
  // Records and groups share one order: texture coordinate, colour, normal, position. The top byte
  // of each group header here is eight times the data words after it, as 0x18 before three and
  // 0x20 before four. A single texture coordinate still fills a group of two, with 0 as its second
  // word.
  const Row rows[] = {
      {"position", 0x2, {f(1), f(2), f(3)}, {0x18CA2200, f(1), f(2), f(3)}},
      {"normal",
       0x8 | 0x2,
       {f(0), f(0), f(1), f(4), f(5), f(6)},
       {0x18CA2080, f(0), f(0), f(1), 0x18CA2200, f(4), f(5), f(6)}},
      {"RGB floats",
       0x10 | 0x2,
       {f(0.5f), f(0.25f), f(1), f(7), f(8), f(9)},
       {0x18CA2100, f(0.5f), f(0.25f), f(1), 0x18CA2200, f(7), f(8), f(9)}},
      {"RGBA floats",
       0x20 | 0x2,
       {f(0.5f), f(0.25f), f(1), f(0.75f), f(7), f(8), f(9)},
       {0x20CA3100, f(0.5f), f(0.25f), f(1), f(0.75f), 0x18CA2200, f(7), f(8), f(9)}},
      // The bytes r, g, b, a in memory order become the packed colour.
      {"colour bytes",
       0x80 | 0x2,
       {0x44332211, f(7), f(8), f(9)},
       {0x08EE2360, 0x11223344, 0x18CA2200, f(7), f(8), f(9)}},
      {"one texture coordinate",
       0x200 | 0x2,
       {f(0.5f), f(7), f(8), f(9)},
       {0x10DC21C0, f(0.5f), 0, 0x18CA2200, f(7), f(8), f(9)}},
      {"all",
       0x400 | 0x20 | 0x8 | 0x2,
       {f(0.5f), f(0.25f), f(1), f(2), f(3), f(4), f(0), f(1), f(0), f(7), f(8), f(9)},
       {0x10DC21C0, f(0.5f), f(0.25f), 0x20CA3100, f(1), f(2), f(3), f(4), 0x18CA2080, f(0), f(1), f(0), 0x18CA2200,
        f(7), f(8), f(9)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this, every row after the first would join the previous row's chain and compile()
    // would return the marker, which has no words to compare.
    close();
    Block block;
    block.run().add(row.record).add(row.record);
    ListChunk* head = chunk(compile(GL_TRIANGLES, row.flags | kBeginEnd, static_cast<DWORD>(row.record.size()), block));
    ASSERT_NE(head, nullptr);
    // 0xF0 covers the colour formats of these rows, 0x10, 0x20 and 0x80, so the rows with a colour
    // expect the four-word end.
    const std::vector<DWORD> end = (row.flags & 0xF0) != 0 ? kColourEndGroup : kEndGroup;
    EXPECT_EQ(chunkWords(head), row.vertex + row.vertex + end);
    EXPECT_EQ(head->chainFlags, QL_CHUNK_CHAIN_HEAD | QL_CHUNK_CHAIN_BEGINS | QL_CHUNK_CHAIN_ENDS);
    EXPECT_EQ(head->mode, DWORD{GL_TRIANGLES});
    // The begin and end bits are not kept here; they show up in chainFlags instead.
    EXPECT_EQ(head->attributeFlags, row.flags);
    EXPECT_EQ(head->next, nullptr);
  }
}

// Each row first opens a chain, then compiles a block that must be refused. The refusal has to
// close the chain: a later block appended to it would be drawn ahead of the refused block that
// came before it.
TEST_F(ListChunksTest, ABlockNotOfACompiledFormatClosesTheChain) {
  struct Row {
    const char* name;
    DWORD flags;
    DWORD vertexSize;
    GLenum mode = GL_TRIANGLES;  // the block's glBegin
  };
  // Some rows break one rule while the rest of the block is consistent. Two colours need 3 + 4 + 3
  // = 10 words, the size given, so the pair of colours is what refuses it. A position alone needs
  // 3 words, so 4 is too large; a normal and a position need 6, so 3 is too small.
  const Row rows[] = {
      {"edge flag", 0x2000 | 0x2, 4},
      {"colour index", 0x100 | 0x2, 6},
      {"front ambient", 0x4000 | 0x2, 7},
      {"back shininess", 0x1000000 | 0x2, 4},
      {"2-component positions", 0x1, 2},
      {"4-component positions", 0x4, 4},
      {"3 texture coordinates", 0x800 | 0x2, 6},
      {"4 texture coordinates", 0x1000 | 0x2, 7},
      {"three colour bytes", 0x40 | 0x2, 4},
      {"vertexSize too large", 0x2, 4},
      {"vertexSize too small", 0x8 | 0x2, 3},
      {"two colours", 0x10 | 0x20 | 0x2, 10},
      {"a glBegin of no primitive", 0x2, 3, GL_POLYGON + 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    void* open = compile(GL_TRIANGLES, 0x2 | kBeginEnd, 3, positions(3));
    ASSERT_NE(open, nullptr);
    Block block;
    // One record of exactly vertexSize words keeps the run lengths valid, so the refusal cannot
    // come from a malformed block.
    block.run().add(std::vector<DWORD>(row.vertexSize, f(1)));
    EXPECT_EQ(compile(row.mode, row.flags | kBeginEnd, row.vertexSize, block), nullptr);
    EXPECT_EQ(record()->openChainHead, nullptr);
    // The next compiled block starts a chain of its own.
    void* next = compile(GL_TRIANGLES, 0x2 | kBeginEnd, 3, positions(3));
    EXPECT_NE(next, dsmMergedBlockMarker());
    // The head flag proves that the block was not appended to the chain opened at the top of the
    // loop.
    EXPECT_EQ(chunk(next)->chainFlags & QL_CHUNK_CHAIN_HEAD, QL_CHUNK_CHAIN_HEAD);
    close();
  }
}

// A run's second word is its length in words, its own two header words included, and the runs must
// cover the block exactly with whole records of vertexSize words.
TEST_F(ListChunksTest, AMalformedBlockIsNotCompiled) {
  struct Row {
    const char* name;
    std::vector<DWORD> words;
  };
  // With 3-word vertices, length 1 is less than the header's 2. Length 8 passes the end of a
  // 5-word block. Length 4 leaves 2 data words, less than a record. Length 5 in a block of 6 words
  // leaves one word that belongs to no run.
  const Row rows[] = {
      {"run length below its header", {0, 1, f(1), f(2), f(3)}},
      {"run past the block", {0, 8, f(1), f(2), f(3)}},
      {"a part of a record", {0, 4, f(1), f(2)}},
      {"a lone word after the runs", {0, 5, f(1), f(2), f(3), 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        _qlTalvorDSM_compileListVertices(GL_POINTS, 0x2, static_cast<DWORD>(row.words.size()), 3, row.words.data()),
        nullptr);
  }
  // A refused block must leave no chunk allocated, even if the fault shows only after valid
  // records, as in the last row.
  EXPECT_TRUE(pools.blocks(QL_LIST_CHUNK_POOL).empty());
}

// A reading of the block as the immediate calls it stands for: each run
// that begins a primitive ends the open one first; one texture coordinate
// is (s, 0); the bytes of a colour word are r, g, b, a in memory order.
std::vector<GlCall> referenceCalls(DWORD flags, const Block& block, DWORD vertexSize) {
  // The glBegin asked for by DLMF_BEGIN_FIRST is left out on purpose. _qlTalvorDSM_replayChunkAsGl
  // does not make it; dsmExecuteListChunks does, before the chain's words.
  std::vector<GlCall> calls;
  const DWORD* w = block.data();
  auto floats = [&](DWORD at, int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(std::bit_cast<float>(w[at + i]));
    return v;
  };
  // The length counts the header, so adding it lands on the next run's header. Block starts each
  // length at DLM_SEGMENT_HEADER_WORDS, so the loop always moves on, even over an empty run.
  for (DWORD at = 0; at < block.size(); at += w[at + 1]) {
    if ((w[at] & DLM_SEGMENT_BEGINS) != 0) {
      calls.push_back({"End", {}});
      calls.push_back({"Begin", {static_cast<float>(w[at] & 0xF)}});
    }
    for (DWORD r = at + 2; r < at + w[at + 1]; r += vertexSize) {
      // i walks through the attributes of one record while r stays at its start, so the step to
      // the next record does not depend on which attributes were read.
      DWORD i = r;
      if ((flags & 0x200) != 0) calls.push_back({"TexCoord2fv", {floats(i++, 1)[0], 0.0f}});
      // Reads n floats at the cursor and moves it past them, so the order of the calls below must
      // be the record's attribute order.
      auto take = [&](const char* name, int n) {
        calls.push_back({name, floats(i, n)});
        i += static_cast<DWORD>(n);
      };
      if ((flags & 0x400) != 0) take("TexCoord2fv", 2);
      if ((flags & 0x10) != 0) take("Color3fv", 3);
      if ((flags & 0x20) != 0) take("Color4fv", 4);
      if ((flags & 0x80) != 0) {
        BYTE c[4];
        // Copying the word byte by byte keeps the memory order r, g, b, a; shifting the word's
        // value would depend on the machine's byte order.
        std::memcpy(c, &w[i++], 4);
        calls.push_back(
            {"Color4ubv",
             {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(c[3])}});
      }
      if ((flags & 0x8) != 0) take("Normal3fv", 3);
      // The position is read without a flag test because every format that compiles has a
      // 3-component one, and it comes last because Vertex3fv is the call that emits the vertex.
      take("Vertex3fv", 3);
    }
  }
  if ((flags & DLMF_END_AFTER) != 0) calls.push_back({"End", {}});
  return calls;
}

// Compiles random blocks, replays them as gl calls and compares these with referenceCalls, which
// reads the same block without the compiler. An attribute lost, reordered or split wrongly between
// chunks makes the two lists differ.
TEST_F(ListChunksTest, ReplayedChainsMakeTheCallsOfTheirBlocks) {
  const DWORD texCoords[] = {0, 0x200, 0x400};
  const DWORD colours[] = {0, 0x10, 0x20, 0x80};
  // The fixed seed makes a failing round, named by SCOPED_TRACE, come back when the test is run
  // again.
  std::mt19937 random(45);
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    const DWORD attributes =
        texCoords[random() % 3] | colours[random() % 4] | ((random() & 1) != 0 ? 0x8 : 0) | DLMF_VERTEX3;
    // Adds up the words of the chosen attributes, since a vertexSize that disagrees with the flags
    // is refused. One texture coordinate, RGBA floats, a normal and a position give 1 + 4 + 3 + 3
    // = 11.
    DWORD vertexSize = 0;
    for (DWORD bit : {0x200u, 0x80u}) vertexSize += (attributes & bit) != 0 ? 1 : 0;
    vertexSize += (attributes & 0x400) != 0 ? 2 : 0;
    vertexSize += (attributes & 0x10) != 0 ? 3 : (attributes & 0x20) != 0 ? 4 : 0;
    vertexSize += (attributes & 0x8) != 0 ? 3 : 0;
    vertexSize += 3;
    // The two flags are drawn separately, so chains that only begin, only end or do neither are
    // replayed too.
    const DWORD flags = attributes | (random() & 1 ? DLMF_BEGIN_FIRST : 0) | (random() & 1 ? DLMF_END_AFTER : 0);
    Block block;
    const int runs = 1 + static_cast<int>(random() % 4);
    for (int r = 0; r < runs; ++r) {
      // The first run never begins a primitive, as the block's own mode covers it. Later runs may
      // begin modes 0 to 9, GL_POINTS to GL_POLYGON.
      block.run(r > 0 && (random() & 1) != 0 ? static_cast<int>(random() % 10) : -1);
      // A run may be empty. Four long runs of 16-word vertices pass 50,000 words, so some blocks
      // spread over several chunks of 16,000.
      const int vertices = static_cast<int>(random() % 800);
      for (int v = 0; v < vertices; ++v) {
        std::vector<DWORD> rec;
        for (DWORD i = 0; i < vertexSize; ++i) rec.push_back(f(value(random)));
        // Puts random bits where the colour bytes lie: word 0 without a texture coordinate, word 1
        // after one coordinate, word 2 after two.
        if ((attributes & 0x80) != 0) rec[(attributes & 0x600) == 0 ? 0 : (attributes & 0x200) != 0 ? 1 : 2] = random();
        block.add(rec);
      }
    }
    close();
    ListChunk* head = chunk(compile(GL_TRIANGLE_STRIP, flags, vertexSize, block));
    ASSERT_NE(head, nullptr);
    recorded().clear();
    _qlTalvorDSM_replayChunkAsGl(head, kRecordingCalls);
    ASSERT_EQ(recorded(), referenceCalls(flags, block, vertexSize));
    for (const ListChunk* c = head; c != nullptr; c = c->next) EXPECT_LE(c->wordCount, QL_LIST_CHUNK_WORDS);
    // Freeing in each round lets the check after the loop show that no chain, of one chunk or
    // several, left a block behind.
    _qlTalvorDSM_freeListChunks(head);
  }
  EXPECT_TRUE(pools.blocks(QL_LIST_CHUNK_POOL).empty());
}

TEST_F(ListChunksTest, TwoPackedPrimitivesGiveAHeadAndTheMarker) {
  void* first = compile(GL_TRIANGLES, 0x2 | kBeginEnd, 3, positions(3));
  void* second = compile(GL_TRIANGLES, 0x2 | kBeginEnd, 3, positions(3));
  ASSERT_NE(first, nullptr);
  // The second block's words went into the first one's chain, so its handle must not draw them
  // again.
  EXPECT_EQ(second, dsmMergedBlockMarker());
  ListChunk* head = chunk(first);
  const std::vector<DWORD> vertices = {0x18CA2200, f(0), f(1),       f(2), 0x18CA2200, f(1),
                                       f(1),       f(2), 0x18CA2200, f(2), f(1),       f(2)};
  // One End/Begin pair inside the chunk joins the primitives.
  const std::vector<DWORD> join = {0x08CB0020, GL_TRIANGLES};
  // The first end group stays inside the chain, before the begin pair, because the table's glEnd
  // is made just once, after the whole chain.
  EXPECT_EQ(chunkWords(head), vertices + kEndGroup + join + vertices + kEndGroup);
  // The join's glBegin among the chain's modes.
  EXPECT_EQ(head->chainFlags, QL_CHUNK_CHAIN_HEAD | QL_CHUNK_CHAIN_BEGINS | QL_CHUNK_CHAIN_ENDS |
                                  DWORD{1} << (QL_CHUNK_CHAIN_MODES_SHIFT + GL_TRIANGLES));

  // The marker executes and frees nothing.
  mark();
  // A display list keeps one handle for each block and executes or frees them all, so the marker
  // must be harmless in both.
  dsmExecuteListChunks(second, kRecordingCalls);
  _qlTalvorDSM_freeListChunks(second);
  EXPECT_TRUE(words().empty());
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(pools.blocks(QL_LIST_CHUNK_POOL).size(), 1u);

  // The head draws both: one glBegin and one glEnd around the chain, whose
  // glEnd stands for the closing end group.
  mark();
  dsmExecuteListChunks(first, kRecordingCalls);
  std::vector<DWORD> written = words();
  // 3 words of vertex-mode triple and the chunk's 30 words less the last end group's 2 give 31,
  // which padding may bring to 32.
  const std::size_t sent = 3 + head->wordCount - kEndGroup.size();
  ASSERT_GE(written.size(), sent);
  EXPECT_LE(written.size(), sent + 1);  // padded to 8 bytes
  // Cuts off the padding word, whose value is not checked.
  written.resize(sent);
  const std::vector<DWORD> triple = {0x10DC21C8, kModeValue, 0};
  EXPECT_EQ(written, triple + vertices + kEndGroup + join + vertices);
  // Leaving out the end group must not alter the chunk, since a display list can be executed
  // again.
  EXPECT_EQ(chunkWords(head), vertices + kEndGroup + join + vertices + kEndGroup);
  EXPECT_EQ(recorded(), (std::vector<GlCall>{{"Begin", {GL_TRIANGLES}}, {"End", {}}}));
  _qlTalvorDSM_freeListChunks(first);
  EXPECT_TRUE(pools.blocks(QL_LIST_CHUNK_POOL).empty());
  EXPECT_TRUE(subCommands().empty());
}

TEST_F(ListChunksTest, ABeginningBlockAfterAnOpenPrimitiveStartsItsOwnChain) {
  // The first block's primitive is not ended: the second block's glBegin
  // must not be made before the first block's vertices.
  void* first = compile(GL_TRIANGLES, 0x2 | DLMF_BEGIN_FIRST, 3, positions(3));
  // Merging would make this block's glBegin part of a chain whose triangles are still open, so it
  // has to head a second chain with its own mode.
  void* second = compile(GL_LINES, 0x2 | kBeginEnd, 3, positions(2));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, dsmMergedBlockMarker());
  EXPECT_EQ(chunk(first)->mode, DWORD{GL_TRIANGLES});
  EXPECT_EQ(chunk(second)->mode, DWORD{GL_LINES});
  // A block that continues the open primitive joins it.
  close();
  void* begun = compile(GL_TRIANGLES, 0x2 | DLMF_BEGIN_FIRST, 3, positions(3));
  EXPECT_EQ(compile(GL_TRIANGLES, 0x2 | DLMF_END_AFTER, 3, positions(3)), dsmMergedBlockMarker());
  // The head's flags gain the end from the second block, so executing the head alone makes both
  // the glBegin and the glEnd.
  EXPECT_EQ(chunk(begun)->chainFlags, QL_CHUNK_CHAIN_HEAD | QL_CHUNK_CHAIN_BEGINS | QL_CHUNK_CHAIN_ENDS);
  // Six vertices of four words and one end group, 26 words. No begin pair lies between the blocks,
  // as the second begins nothing.
  EXPECT_EQ(chunk(begun)->wordCount, 6u * 4 + 2);
}

// A second glEnd after a chain's primitive has ended (glRect; glEnd): the
// calls end the primitive once and refuse the second glEnd, so the board
// gets one End. Appended to the chain, the lone glEnd's end group was
// copied as a second End and its refusal (GL_INVALID_OPERATION) was lost.
TEST_F(ListChunksTest, ALoneGlEndAfterAnEndedPrimitiveStartsItsOwnChain) {
  struct Row {
    const char* name;
    std::vector<DWORD> firstFlags;  // the blocks of the ended primitive
  };
  // The primitive may be ended by its own block or by one merged later, so whether the chain has
  // ended must be known for the chain, not just for its first block.
  const Row rows[] = {
      {"a whole primitive", {0x2 | kBeginEnd}},
      {"a primitive ended by its next block", {0x2 | DLMF_BEGIN_FIRST, 0x2 | DLMF_END_AFTER}},
  };
  const std::vector<DWORD> vertices = {0x18CA2200, f(0), f(1), f(2)};
  const std::vector<DWORD> triple = {0x10DC21C8, kModeValue, 0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    close();
    void* first = nullptr;
    for (DWORD flags : row.firstFlags) {
      void* handle = compile(GL_TRIANGLES, flags, 3, positions(1));
      // Keeps the head. The later block of the second row returns the marker, which would draw
      // nothing.
      if (first == nullptr) first = handle;
    }
    ASSERT_NE(first, nullptr);
    Block none;
    none.run();
    // A lone glEnd has no vertices, so its size is 0 and its block is one empty run. The mode
    // names no primitive, which is accepted because the block begins none.
    void* lone = compile(0xFFFFFFFF, DLMF_END_AFTER, 0, none);
    ASSERT_NE(lone, nullptr);
    EXPECT_NE(lone, dsmMergedBlockMarker());

    // Each block of the row holds one position, so the expected words repeat once for each block,
    // with no end group after them.
    std::vector<DWORD> drawn;
    for (std::size_t i = 0; i < row.firstFlags.size(); ++i) drawn = drawn + vertices;
    mark();
    dsmExecuteListChunks(first, kRecordingCalls);
    std::vector<DWORD> written = words();
    const std::vector<DWORD> sent = triple + drawn;
    ASSERT_GE(written.size(), sent.size());
    EXPECT_LE(written.size(), sent.size() + 1);  // padded to 8 bytes
    written.resize(sent.size());
    EXPECT_EQ(written, sent);
    EXPECT_EQ(recorded(), (std::vector<GlCall>{{"Begin", {GL_TRIANGLES}}, {"End", {}}}));
    recorded().clear();
    mark();
    dsmExecuteListChunks(lone, kRecordingCalls);
    // The lone chain must not write an end group to the board; its glEnd is left to the gl call,
    // which can refuse it.
    for (DWORD word : words()) EXPECT_NE(word, 0x08CA0800u);
    EXPECT_EQ(recorded(), (std::vector<GlCall>{{"End", {}}}));
    recorded().clear();
    _qlTalvorDSM_freeListChunks(first);
    if (lone != dsmMergedBlockMarker()) _qlTalvorDSM_freeListChunks(lone);
  }
  EXPECT_TRUE(pools.blocks(QL_LIST_CHUNK_POOL).empty());
}

// Covers both ways a chunk gives way to the next: filled to the last word, or left short because a
// group of words does not fit.
TEST_F(ListChunksTest, AChunkFillsToExactlyItsWordsAndTheNextGroupOpensALinkedOne) {
  // 4,000 positions of four command words each fill one chunk; the end
  // group goes to the next.
  ListChunk* head = chunk(compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(4000)));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->wordCount, QL_LIST_CHUNK_WORDS);
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(chunkWords(head->next), kEndGroup);
  // Chain flags are kept on the head alone, so a linked chunk cannot be taken for a chain of its
  // own.
  EXPECT_EQ(head->next->chainFlags, 0u);
  // The open chain's last chunk must move along, or the next block would be appended to the full
  // first one.
  EXPECT_EQ(record()->openChainLast, head->next);

  // A run start needs six words: at 15,996 words it opens a chunk.
  close();
  Block block = positions(3999);
  block.run(GL_LINES).add({f(1), f(2), f(3)});
  head = chunk(compile(GL_POINTS, 0x2 | kBeginEnd, 3, block));
  ASSERT_NE(head, nullptr);
  // 3,999 positions take 15,996 words and leave four. The end and begin groups alone would fit
  // there, but the run start asks for six, so both move to the new chunk. A reader must therefore
  // go by wordCount, not by the chunk's capacity.
  EXPECT_EQ(head->wordCount, 15996u);
  ASSERT_NE(head->next, nullptr);
  const std::vector<DWORD> run = {0x08CB0020, GL_LINES, 0x18CA2200, f(1), f(2), f(3)};
  EXPECT_EQ(chunkWords(head->next), kEndGroup + run + kEndGroup);
}

// A block is compiled wholly or not at all. If part of it stayed in the chain, those vertices
// would be drawn although the caller was told the block was not compiled.
TEST_F(ListChunksTest, AFailedChunkAllocationTakesTheBlockBackOut) {
  ListChunk* head = chunk(compile(GL_POINTS, 0x2 | DLMF_BEGIN_FIRST, 3, positions(3997)));
  ASSERT_NE(head, nullptr);
  // 3,997 positions take 15,988 words, which leaves 12, room for three more vertices.
  ASSERT_EQ(head->wordCount, 15988u);
  pools.failFrom(1);
  // Three of the four vertices would fit the chunk; the fourth needs one
  // more, which cannot be had.
  EXPECT_EQ(compile(GL_POINTS, 0x2 | DLMF_END_AFTER, 3, positions(4)), nullptr);
  EXPECT_EQ(head->wordCount, 15988u);
  EXPECT_EQ(head->next, nullptr);
  // The end flag of the failed block must not stay, or the chain would make a glEnd for a block it
  // does not hold.
  EXPECT_EQ(head->chainFlags, QL_CHUNK_CHAIN_HEAD | QL_CHUNK_CHAIN_BEGINS);
  // The failure closes the chain as well, so a later block cannot be merged ahead of the one that
  // was refused.
  EXPECT_EQ(record()->openChainHead, nullptr);
  EXPECT_EQ(record()->openChainLast, nullptr);

  // A new chain whose second chunk fails gives its first back.
  pools.failFrom(-1);
  close();
  dsmtest::TestPools failing;
  failing.bind(context.di);
  failing.failFrom(1);
  // The first 4,000 positions fill the first chunk, and the last one asks for the second, which
  // failFrom(1) refuses.
  EXPECT_EQ(compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(4001)), nullptr);
  EXPECT_TRUE(failing.blocks(QL_LIST_CHUNK_POOL).empty());
  // One block freed and none live: the first chunk was really allocated and then given back.
  EXPECT_EQ(failing.freed().size(), 1u);
}

// The open chain belongs to the context, not to the thread or the process. Alternating two
// contexts on one thread and running two threads at once both test this.
TEST_F(ListChunksTest, EachContextCompilesIntoItsOwnChain) {
  // On one thread: A opens a chain, B compiles, A goes on.
  dsmtest::TestContext other;
  // Both contexts draw from the same pools, so keeping the chains apart cannot rest on separate
  // allocators.
  pools.bind(other.di);
  other.record->vertexModeRegister = kModeRegister;
  void* a1 = compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(1));
  makeCurrent(&other);
  void* b1 = compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(2));
  makeCurrent(&context);
  void* a2 = compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(3));
  makeCurrent(&other);
  void* b2 = compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(4));
  makeCurrent(&context);
  ASSERT_NE(a1, nullptr);
  ASSERT_NE(b1, nullptr);
  EXPECT_NE(b1, dsmMergedBlockMarker());
  // Context A's chain is still open after B compiled in between, so this block joins it.
  EXPECT_EQ(a2, dsmMergedBlockMarker());
  EXPECT_EQ(b2, dsmMergedBlockMarker());
  // 1 + 3 and 2 + 4 vertices, each block with its end group, joined by a
  // begin pair.
  EXPECT_EQ(chunk(a1)->wordCount, 4u * 4 + 3 * 2);
  // Six vertices take 24 words; the first end group, the begin pair and the last end group add 6.
  EXPECT_EQ(chunk(b1)->wordCount, 6u * 4 + 3 * 2);

  // On two threads, each with its own context, at once.
  auto heapMalloc = [](std::size_t size, INT) { return std::malloc(size); };
  auto heapFree = [](void* block, INT) { std::free(block); };
  dsmtest::TestContext contexts[2];
  std::vector<void*> handles[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    // The standard heap may be used from several threads at once. The functions are set before the
    // thread starts, so it never sees the old ones.
    contexts[t].di.malloc = heapMalloc;
    contexts[t].di.free = heapFree;
    // t is captured by value because the loop changes it while the thread runs; contexts and
    // handles outlive the threads and are captured by reference.
    threads[t] = std::thread([&, t] {
      makeCurrent(&contexts[t]);
      for (int i = 0; i < 200; ++i) handles[t].push_back(compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(50 + t)));
      makeCurrent(nullptr);
    });
  }
  // The handles may be read only after both threads have finished.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    ListChunk* head = chunk(handles[t][0]);
    ASSERT_NE(head, nullptr);
    for (int i = 1; i < 200; ++i) EXPECT_EQ(handles[t][i], dsmMergedBlockMarker());
    // Every block's vertices are this thread's: 50 + t a block.
    DWORD vertices = 0;
    for (const ListChunk* c = head; c != nullptr; c = c->next) {
      // Counts position headers. No other word can match one: the coordinates are floats from 0 to
      // 50, whose bits differ from 0x18CA2200, and the end and begin groups hold other values.
      for (DWORD w = 0; w < c->wordCount; ++w) vertices += c->words[w] == 0x18CA2200 ? 1 : 0;
    }
    EXPECT_EQ(vertices, 200u * (50 + t));
    // The owning context is current again for the release, since these chunks came from its
    // heapMalloc and not from the fixture's pools.
    makeCurrent(&contexts[t]);
    _qlTalvorDSM_freeListChunks(head);
  }
  // Brings back the fixture's context before the two local ones are destroyed.
  makeCurrent(&context);
}

// Execution.

TEST_F(ListChunksTest, PositionsOnlyTakeTheirOwnVertexModeValue) {
  struct Row {
    DWORD attributes;
    DWORD vertexSize;
    DWORD value;
    DWORD sent;
  };
  // With positions alone, 0x180000 is sent as 0x80000, but 0x100000 by itself is sent unchanged.
  // The third row adds a normal, and then 0x180000 goes out as it is.
  const Row rows[] = {{0x2, 3, 0x180000, 0x80000}, {0x2, 3, 0x100000, 0x100000}, {0x8 | 0x2, 6, 0x180000, 0x180000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    record()->vertexModeValue = row.value;
    Block block;
    block.run().add(std::vector<DWORD>(row.vertexSize, f(1)));
    close();
    void* head = compile(GL_POINTS, row.attributes, row.vertexSize, block);
    mark();
    dsmExecuteListChunks(head, kRecordingCalls);
    ASSERT_GE(words().size(), 3u);
    EXPECT_EQ(words()[0], 0x10DC21C8u);
    EXPECT_EQ(words()[1], row.sent);
    EXPECT_TRUE(recorded().empty());  // neither begins nor ends
    _qlTalvorDSM_freeListChunks(head);
  }
}

// 4,000 positions and the end group need two chunks. Such a chain is not copied into the command
// buffer: one escape hands over its head, and what was already pending has to be sent before it to
// keep the drawing order.
TEST_F(ListChunksTest, ALongerChainGoesToTheKernelAndWritingGoesOnInTheOtherBuffer) {
  void* head = compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(4000));
  dsmWriteGroup1(record(), 0x08CA0400, 1);  // something pending
  dsmExecuteListChunks(head, kRecordingCalls);
  const auto sent = endpoint->records(QLCMD_EXECUTE_LIST_CHUNKS);
  ASSERT_EQ(sent.size(), 1u);
  const auto packet = sent[0].packet<QlListChunksPacket>();
  // The packet names just the first chunk; the others are reached through next.
  EXPECT_EQ(packet.firstChunk, reinterpret_cast<ULONG_PTR>(head));
  // Start and write position agree in the second buffer, so nothing is pending there yet.
  EXPECT_EQ(record()->cmdStart, buffers.buffer(1));
  EXPECT_EQ(record()->cmdPtr, buffers.buffer(1));
  // The pending words ended with the vertex-mode triple, padded.
  const std::vector<DWORD> pending = endpoint->batches().back();
  // The two words of the pending group and the triple's three make 5, padded to 6.
  ASSERT_GE(pending.size(), 5u);
  EXPECT_EQ(std::vector<DWORD>(pending.begin() + 2, pending.begin() + 5),
            (std::vector<DWORD>{0x10DC21C8, kModeValue, 0}));
  EXPECT_EQ(pending.size() % 2, 0u);
  // The chain's glBegin and glEnd still go through the table, although its vertices go through the
  // kernel.
  EXPECT_EQ(recorded(), (std::vector<GlCall>{{"Begin", {GL_POINTS}}, {"End", {}}}));
  _qlTalvorDSM_freeListChunks(head);
}

TEST_F(ListChunksTest, AChunkLargerThanAFreshBufferGoesThroughTheKernel) {
  // Buffers of two pages leave room for 992 words below the bulk limit.
  dsmtest::CommandBuffers small(8192);
  small.attach(record());
  // 250 positions need 1,000 words, more than the 992 that even an empty buffer of this size has.
  void* head = compile(GL_POINTS, 0x2, 3, positions(250));
  dsmExecuteListChunks(head, kRecordingCalls);
  EXPECT_EQ(endpoint->records(QLCMD_EXECUTE_LIST_CHUNKS).size(), 1u);
  EXPECT_TRUE(small.guardsIntact());
  // Within the room: copied.
  close();
  void* fits = compile(GL_POINTS, 0x2, 3, positions(200));
  endpoint->clearRecords();
  dsmtest::CommandBuffers roomy(4 * 4096);
  roomy.attach(record());
  dsmExecuteListChunks(fits, kRecordingCalls);
  EXPECT_TRUE(endpoint->records(QLCMD_EXECUTE_LIST_CHUNKS).empty());
  // The triple's 3 words, 200 * 4 = 800 for the positions and one word of padding. The chain
  // neither begins nor ends, so no end group is held back.
  EXPECT_EQ(record()->cmdPtr - roomy.buffer(0), 3 + 800 + 1);
  _qlTalvorDSM_freeListChunks(head);
  _qlTalvorDSM_freeListChunks(fits);
}

TEST_F(ListChunksTest, ACopyNearTheBulkLimitGoesToAFreshBuffer) {
  void* head = compile(GL_POINTS, 0x2, 3, positions(1000));
  // 4,000 words do not fit between a position 48 KB in and the limit.
  for (int i = 0; i < 6000; ++i) dsmWriteGroup1(record(), 0x08CA0400, 1);
  dsmExecuteListChunks(head, kRecordingCalls);
  EXPECT_EQ(record()->cmdStart, buffers.buffer(1));
  // The fresh buffer holds the chunk's words from its start and nothing before them. 4,000 is
  // even, so no padding follows.
  EXPECT_EQ(record()->cmdPtr, buffers.buffer(1) + 4000);
  EXPECT_EQ(std::vector<DWORD>(buffers.buffer(1), buffers.buffer(1) + 4000), chunkWords(chunk(head)));
  EXPECT_TRUE(buffers.guardsIntact());
  _qlTalvorDSM_freeListChunks(head);
}

TEST_F(ListChunksTest, WithoutTheHardwarePathTheChainIsReplayed) {
  // The path is chosen when the chain is executed, and a chain compiled in either state has to be
  // drawable in both.
  context.di.stateFlags &= ~DI_STATE_DEVICE_PATH;
  void* head = compile(GL_LINES, 0x10 | 0x2 | kBeginEnd, 6, Block().run().add({f(1), f(0), f(0), f(4), f(5), f(6)}));
  mark();
  dsmExecuteListChunks(head, kRecordingCalls);
  EXPECT_TRUE(words().empty());
  // The end group makes the glEnd; none follows it.
  EXPECT_EQ(recorded(), (std::vector<GlCall>{
                            {"Begin", {GL_LINES}}, {"Color3fv", {1, 0, 0}}, {"Vertex3fv", {4, 5, 6}}, {"End", {}}}));
  _qlTalvorDSM_freeListChunks(head);
}

TEST_F(ListChunksTest, QuadsAreReplayedWhenTheContextDrawsThemAsFans) {
  // The second word of a begin pair is the primitive to begin. Setting it to 6, the value of
  // GL_TRIANGLE_FAN, makes quads in this context begin as fans, which a chain's ready-made words
  // do not allow for.
  record()->packetTemplates[qlTemplateBeginPair(GL_QUADS) + 1] = 6;
  struct Row {
    const char* name;
    GLenum mode;
    int runMode;
    bool replayed;
  };
  // The third row begins as triangles and reaches quads through a run inside the block, so looking
  // at the head's mode alone would miss it.
  const Row rows[] = {{"quads", GL_QUADS, -1, true},
                      {"a quad strip", GL_QUAD_STRIP, -1, true},
                      {"quads after triangles", GL_TRIANGLES, GL_QUADS, true},
                      {"triangles", GL_TRIANGLES, -1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Block block = positions(4);
    if (row.runMode >= 0) block.run(row.runMode).add({f(1), f(2), f(3)});
    close();
    void* head = compile(row.mode, 0x2 | kBeginEnd, 3, block);
    recorded().clear();
    mark();
    dsmExecuteListChunks(head, kRecordingCalls);
    EXPECT_EQ(words().empty(), row.replayed);
    // A copied chain records just its glBegin and glEnd. A replayed one adds a call for each
    // vertex and so passes two.
    EXPECT_EQ(recorded().size() > 2, row.replayed);
    _qlTalvorDSM_freeListChunks(head);
  }
  // A chain that continues an open primitive of quads.
  close();
  void* head = compile(GL_QUADS, 0x2, 3, positions(4));
  // This chain begins nothing, so its vertices belong to the primitive already open. It is set
  // after compiling, since it counts at the time of execution.
  record()->currentPrimitive = GL_QUADS;
  mark();
  dsmExecuteListChunks(head, kRecordingCalls);
  EXPECT_TRUE(words().empty());
  _qlTalvorDSM_freeListChunks(head);
}

// A chain's words that make a glBegin (a joined primitive's or a run's)
// would draw its primitive with the words by primitive type standing as
// another type left them, or, while the line stipple is on, without the
// stipple's restart that each glBegin makes: such a chain is replayed as gl
// calls, whose glBegin writes them. One whose glBegins all find them
// standing for their type, the stipple off, is copied; so is a stippled
// chain of one primitive, whose glBegin is the exported one.
TEST_F(ListChunksTest, AChainBeginningAnotherTypeThanItsGroupsStandForIsReplayed) {
  // The rows give the raster control this value where the chain's own glBegin is of GL_LINES and 0
  // elsewhere. kFilledEdges stands wherever the primitive before was not an outlined polygon.
  constexpr DWORD kSeparateLines = 0x2000;
  constexpr DWORD kFilledEdges = 4;
  struct Row {
    const char* name;
    DWORD pending;        // stateFlags
    DWORD rasterControl;  // as the chain's glBegin left it
    DWORD polygonEdge;
    GLenum mode;  // the chain's
    int runMode;  // a run of the chain's block that begins this, -1 none
    int joined;   // the mode of a block joined after, -1 none
    bool replayed;
  };
  // Two pairs of rows show the condition. Lines after triangles are replayed when stippled and
  // copied when not. A run of points is replayed when the edge value is 0, left by an outlined
  // polygon, and copied when it is kFilledEdges, which already suits points.
  const Row rows[] = {
      {"separate lines joined after triangles, stippled", QL_STATE_LINE_STIPPLE, 0, kFilledEdges, GL_TRIANGLES, -1,
       GL_LINES, true},
      {"a strip joined after triangles, stippled", QL_STATE_LINE_STIPPLE, 0, kFilledEdges, GL_TRIANGLES, -1,
       GL_LINE_STRIP, true},
      {"separate lines joined after separate lines, stippled", QL_STATE_LINE_STIPPLE, kSeparateLines, kFilledEdges,
       GL_LINES, -1, GL_LINES, true},
      {"a run of a strip after a strip, stippled", QL_STATE_LINE_STIPPLE, 0, kFilledEdges, GL_LINE_STRIP,
       GL_LINE_STRIP, -1, true},
      {"one strip, stippled", QL_STATE_LINE_STIPPLE, 0, kFilledEdges, GL_LINE_STRIP, -1, -1, false},
      {"separate lines joined after triangles, not stippled", 0, 0, kFilledEdges, GL_TRIANGLES, -1, GL_LINES, false},
      {"an outlined polygon joined after triangles", QL_STATE_POLYGON_LINE, 0, kFilledEdges, GL_TRIANGLES, -1,
       GL_POLYGON, true},
      {"triangles joined after an outlined polygon", QL_STATE_POLYGON_LINE, 0, 0, GL_POLYGON, -1, GL_TRIANGLES, true},
      {"a run of points begun inside an outlined polygon", QL_STATE_POLYGON_LINE, 0, 0, GL_POINTS, GL_POINTS, -1,
       true},
      {"a run of points after points", QL_STATE_POLYGON_LINE, 0, kFilledEdges, GL_POINTS, GL_POINTS, -1, false},
  };
  // Bit 9 is GL_POLYGON, so the mask leaves the other types filled.
  record()->outlinePrimitiveMask = 0x200;  // polygons drawn as outlines
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the bits by primitive type are replaced. DI_STATE_DEVICE_PATH from SetUp has to stay,
    // or every row would be replayed for that reason alone.
    context.di.stateFlags = (context.di.stateFlags & ~QL_STATE_BY_PRIMITIVE_TYPE) | row.pending;
    // The recording glBegin writes no state, so the values a real one would have left are put in
    // by hand before execution.
    record()->rasterControlValue = row.rasterControl;
    record()->polygonEdgeValue = row.polygonEdge;
    Block block = positions(3);
    if (row.runMode >= 0) block.run(row.runMode).add({f(1), f(2), f(3)});
    close();
    void* head = compile(row.mode, 0x2 | kBeginEnd, 3, block);
    if (row.joined >= 0) {
      // The joined block must really merge; a chain of its own would begin through the table and
      // would not test the begin pair inside the words.
      ASSERT_EQ(compile(static_cast<GLenum>(row.joined), 0x2 | kBeginEnd, 3, positions(2)), dsmMergedBlockMarker());
    }
    recorded().clear();
    mark();
    dsmExecuteListChunks(head, kRecordingCalls);
    EXPECT_EQ(words().empty(), row.replayed);
    EXPECT_EQ(recorded().size() > 2, row.replayed);  // more than the chain's own glBegin and glEnd
    _qlTalvorDSM_freeListChunks(head);
  }
}

// Release.

TEST_F(ListChunksTest, FreeingReleasesTheKernelCopiesOfEveryChunkFirst) {
  struct Row {
    const char* name;
    DWORD headCopy;
    DWORD secondCopy;
    bool escape;
  };
  // The last row has a copy on the second chunk only, so the whole chain must be searched before
  // deciding that no escape is needed.
  const Row rows[] = {{"no copies", 0, 0, false}, {"the head's", 5, 0, true}, {"a later chunk's only", 0, 6, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    close();
    ListChunk* head = chunk(compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(4000)));
    ASSERT_NE(head->next, nullptr);
    head->kernelCopy = row.headCopy;
    head->next->kernelCopy = row.secondCopy;
    std::size_t liveAtEscape = 0;
    // Counts the live chunks at the moment of the escape. Both must still exist then, because the
    // packet points at the head and the rest is found through next.
    endpoint->handle(QLCMD_FREE_LIST_CHUNKS, [&](qlp::EscapeCall&) {
      liveAtEscape = pools.blocks(QL_LIST_CHUNK_POOL).size();
      return 1;
    });
    endpoint->clearRecords();
    _qlTalvorDSM_freeListChunks(head);
    const auto sent = endpoint->records(QLCMD_FREE_LIST_CHUNKS);
    ASSERT_EQ(sent.size(), row.escape ? 1u : 0u);
    if (row.escape) {
      EXPECT_EQ(sent[0].packet<QlListChunksPacket>().firstChunk, reinterpret_cast<ULONG_PTR>(head));
      EXPECT_EQ(liveAtEscape, 2u);
    }
    EXPECT_TRUE(pools.blocks(QL_LIST_CHUNK_POOL).empty());
  }
}

TEST_F(ListChunksTest, FreeingTheOpenChainClosesIt) {
  void* head = compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(3));
  _qlTalvorDSM_freeListChunks(head);
  // If the record still named the freed chunk as open, the next block would be appended to
  // released memory.
  EXPECT_EQ(record()->openChainHead, nullptr);
  void* next = compile(GL_POINTS, 0x2 | kBeginEnd, 3, positions(3));
  // With the chain closed by the release, the block gets a head of its own, which has to be freed
  // separately.
  EXPECT_NE(next, dsmMergedBlockMarker());
  _qlTalvorDSM_freeListChunks(next);
}

}  // namespace
