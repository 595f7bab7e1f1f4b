// The command-stream decoder and checker.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "qlp/board/stream.h"

using namespace qlp::board;

TEST(StreamDecoder, MultiWordGroupWritesConsecutiveRegisters) {
  std::vector<std::uint32_t> words = {0x18CA2200, 1, 2, 3, 0, 0x08CB0020, 4};
  std::vector<RegWrite> expected = {
      {0xCA2200, 1, 1}, {0xCA2204, 2, 2}, {0xCA2208, 3, 3}, {0xCB0020, 4, 6}};
  EXPECT_EQ(decode(words), expected);
  EXPECT_EQ(formatWrites(decode(words)), "CA2200 00000001\nCA2204 00000002\nCA2208 00000003\nCB0020 00000004\n");
  EXPECT_TRUE(check(words).empty());
}

TEST(StreamDecoder, FillerFormSkipsItsDataWords) {
  // A ring fence entry: write-back destination, the fence word, then eleven
  // skipped words (which would be faults as headers).
  std::vector<std::uint32_t> words = {0x082D407C, 0x40001, 0x082D4080, 7, 0x5AEE2338};
  words.insert(words.end(), 11, 0xFFFFFFFF);
  words.push_back(0x08A00000);
  words.push_back(9);
  std::vector<RegWrite> expected = {{0x2D407C, 0x40001, 1}, {0x2D4080, 7, 3}, {0xA00000, 9, 17}};
  EXPECT_EQ(decode(words), expected);
  EXPECT_TRUE(check(words).empty());
}

// The light block's per-light groups: bits 15-12 of the register hold the
// count less one, and the words go to registers 32 bytes apart; a plain
// group in the block (bits 15-12 clear) stays consecutive.
TEST(StreamDecoder, LightBlockGroupsWriteEvery32Bytes) {
  std::vector<std::uint32_t> words = {0x48C98000, 1, 2, 3, 4, 5, 6, 7, 8, 9,  // light 0's colours
                                      0x10C911E4, 10, 11,                   // light 1's spot exponent and cut-off
                                      0x18C90000, 12, 13, 14};              // a plain group
  std::vector<RegWrite> writes = decode(words);
  ASSERT_EQ(writes.size(), 14u);
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(writes[i].reg, 0xC90000 + 32 * i) << i;
  EXPECT_EQ(writes[1], (RegWrite{0xC90020, 2, 2}));
  EXPECT_EQ(writes[9], (RegWrite{0xC901E4, 10, 11}));
  EXPECT_EQ(writes[10], (RegWrite{0xC90204, 11, 12}));
  EXPECT_EQ(writes[11].reg, 0xC90000u);
  EXPECT_EQ(writes[13].reg, 0xC90008u);
  EXPECT_TRUE(check(words).empty());

  // Bits 15-12 that disagree with the count are a fault.
  std::vector<std::uint32_t> wrong = {0x18C98000, 1, 2, 3};
  auto faults = check(wrong);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].word, 0u);
}

TEST(StreamChecker, RejectsBrokenStreams) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    std::size_t faultWord;
  };
  const Case cases[] = {
      {"count field announces no data", {0x08000010, 1, 0x00CA2200}, 2},
      {"bits 26-24 set", {0x09CA2200, 1}, 0},
      {"filler bit on another register", {0x0AEE2334, 1}, 0},
      {"group runs past the end", {0x08000010, 1, 0x18CA2200, 1}, 2},
  };
  for (const Case& c : cases) {
    auto faults = check(c.words);
    ASSERT_EQ(faults.size(), 1u) << c.name;
    EXPECT_EQ(faults[0].word, c.faultWord) << c.name << ": " << faults[0].what;
  }
}

TEST(StreamChecker, GroupMayContinueIntoTheNextKick) {
  StreamChecker checker;
  std::vector<std::uint32_t> first = {0x08000010, 1, 0x18CA2200, 1};
  std::vector<std::uint32_t> second = {2, 3};
  checker.kick(first);
  checker.kick(second);
  checker.idle();
  EXPECT_TRUE(checker.ok());

  StreamParser parser;
  std::vector<RegWrite> writes;
  parser.feed(first, &writes);
  EXPECT_TRUE(parser.midGroup());
  parser.feed(second, &writes);
  EXPECT_FALSE(parser.midGroup());
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[3], (RegWrite{0xCA2208, 3, 5}));
}

// Wherever the kicks split a stream, the checker finds its faults at the
// same words as in the whole stream: filler-form, light-block and plain
// groups carry on across the split.
TEST(StreamChecker, FaultsKeepTheirWordsWhereverTheKicksSplit) {
  const std::vector<std::uint32_t> stream = {
      0x1AEE2338, 7, 7, 7,                // filler form: three data words passed over
      0x10C91000, 1, 2,                   // light block: two registers 32 bytes apart
      0, 0x18CA2200, 1, 2, 3,             // filler, then a plain group
      0x09CA2200, 1,                      // bits 26-24 set
      0x08000010, 1, 0x00CA2200,          // a header with no data words
      0x18000010, 4, 5};                  // a group left unfinished
  const std::vector<StreamFault> whole = check(stream);
  ASSERT_EQ(whole.size(), 3u);
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    StreamChecker checker;
    checker.kick(std::span(stream).first(split));
    checker.kick(std::span(stream).subspan(split));
    checker.idle();
    const std::vector<StreamFault> faults = checker.faults();
    ASSERT_EQ(faults.size(), whole.size()) << "split at word " << split;
    for (std::size_t k = 0; k < faults.size(); ++k) {
      EXPECT_EQ(faults[k].word, whole[k].word) << "split at word " << split << ": " << faults[k].what;
      EXPECT_EQ(faults[k].what, whole[k].what) << "split at word " << split;
    }
    EXPECT_EQ(checker.wordsFed(), stream.size());
  }
}

TEST(StreamChecker, UtilityKicksAreWholeMultiplesOfEightBytes) {
  StreamChecker checker;
  checker.kick(std::vector<std::uint32_t>{0x08000010, 1}, true);
  EXPECT_TRUE(checker.ok());
  checker.kick(std::vector<std::uint32_t>{0x08000010, 1, 0}, true);
  EXPECT_FALSE(checker.ok());
}

TEST(PageTailRule, NoCallStartsAGroupInTheLast128BytesOfAPage) {
  std::vector<std::uint32_t> page(2048, 0);  // two pages
  page[0] = 0x08000010;
  page[1] = 1;
  // A call that began just before the tail may run into it.
  page[0xF7C / 4] = 0x18CA2200;
  page[0xF80 / 4] = 1;
  page[0xF84 / 4] = 2;
  page[0xF88 / 4] = 3;
  page[0xF8C / 4] = 0x08CB0020;
  page[0xF90 / 4] = 4;
  std::vector<std::size_t> calls = {0, 0xF7C / 4};
  EXPECT_TRUE(checkPageTail(page, 0, calls).empty());
  // Counted as a call of its own, the second group starts in the tail.
  auto faults = checkPageTail(page);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].word, 0xF8Cu / 4);
  // A buffer slice that begins inside a page is measured from its offset.
  std::vector<std::uint32_t> slice = {0x08000010, 1};
  EXPECT_EQ(checkPageTail(slice, 0x1F84).size(), 1u);
  EXPECT_TRUE(checkPageTail(slice, 0x2000).empty());
}
