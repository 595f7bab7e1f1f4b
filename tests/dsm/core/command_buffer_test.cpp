// The command buffers: the page rule, submission in the last page and the
// switch between the buffers, flush and finish, runs of known length, and
// failed submissions.
#include "core/command_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "core/escape_sequence.h"
#include "core/escapes.h"
#include "dsm_harness.h"
#include "qlp/limits.h"

namespace {

using dsmtest::CommandBuffers;

constexpr DWORD kRegister = 0xCA2200;
constexpr DWORD kFullCall = 31;  // data words of a 128-byte call

std::uintptr_t at(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Data words are numbered from 1 as they are written, so comparing the decoded values with the
// plain count shows a lost, repeated or reordered word wherever a page or buffer changed.
class CommandBufferTest : public dsmtest::DsmTest {
 protected:
  // The record keeps plain pointers into the buffers, so the pair must outlive its use. A second
  // call in one test replaces the pair and attaches the record to the new one.
  void useBuffers(std::size_t bytes) {
    buffers = std::make_unique<CommandBuffers>(bytes);
    buffers->attach(record());
  }

  // One call of the emitter contract: one group of `data` data words.
  void emitCall(DWORD data) {
    // This call can submit the batch and switch buffers, so it has to come before the batch count
    // and cmdStart are read. The recorded word offset then belongs to the batch the call really
    // lands in.
    DWORD* position = dsmCallStart(record());
    calls[endpoint->batches().size()].push_back(static_cast<std::size_t>(position - record()->cmdStart));
    position[0] = dsmCommandHeader(data, kRegister);
    for (DWORD i = 0; i < data; ++i) position[1 + i] = next++;
    // Moving the pointer past header and data makes the call pending: emitCall(2) advances it by 3
    // words, 12 bytes.
    record()->cmdPtr = position + 1 + data;
  }

  // Groups of a run written whole from `position` (not calls of their own).
  void writeRunWhole(DWORD* position, std::size_t bytes) {
    std::size_t words = bytes / sizeof(DWORD);
    while (words > 0) {
      // A group takes at most 32 words with its header. 8000 bytes are 2000 words: 62 groups with
      // 31 data words, then one with 15. A single word left over becomes a header without data.
      DWORD data = static_cast<DWORD>(std::min<std::size_t>(words, kFullCall + 1) - 1);
      position[0] = dsmCommandHeader(data, kRegister);
      for (DWORD i = 0; i < data; ++i) position[1 + i] = next++;
      position += 1 + data;
      words -= 1 + data;
    }
    // The write position moves once, after the last group. Nothing on the way checks for a page or
    // buffer end, so dsmStartRun must have answered Whole first.
    record()->cmdPtr = position;
  }

  // A run written item by item: each item a call of up to 128 bytes.
  void writeRunItems(std::size_t bytes) {
    std::size_t words = bytes / sizeof(DWORD);
    while (words > 0) {
      DWORD data = static_cast<DWORD>(std::min<std::size_t>(words, kFullCall + 1) - 1);
      // The split is that of writeRunWhole, but here each group can move to a new page or to the
      // other buffer, and its start is recorded in calls.
      emitCall(data);
      words -= 1 + data;
    }
  }

  // Zero filler from the buffer's start to `offset`.
  void fillerTo(std::size_t offset) {
    // The offset is in bytes and a multiple of 4, while cmdPtr counts words: 0xF80 bytes put it
    // 992 words in.
    std::memset(record()->cmdStart, 0, offset);
    record()->cmdPtr = record()->cmdStart + offset / sizeof(DWORD);
  }

  std::uintptr_t used() const { return at(record()->cmdPtr) - at(record()->cmdStart); }

  std::vector<DWORD> emittedValues() const {
    // Holds 1 to next - 1, which matches the stream only if next started at 1. After emitCall(3)
    // next is 4 and the result is 1, 2, 3.
    std::vector<DWORD> values(next - 1);
    std::iota(values.begin(), values.end(), 1u);
    return values;
  }

  std::vector<QlSubmitDmaBufferPacket> submissions() const {
    std::vector<QlSubmitDmaBufferPacket> result;
    for (const auto& r : endpoint->records(QLCMD_SUBMIT_DMA_BUFFER)) {
      result.push_back(r.packet<QlSubmitDmaBufferPacket>());
    }
    return result;
  }

  std::unique_ptr<CommandBuffers> buffers;
  // Word offsets of the calls from their batch's start, keyed by the number of batches sent before
  // it.
  std::map<std::size_t, std::vector<std::size_t>> calls;
  DWORD next = 1;
};

TEST_F(CommandBufferTest, PageTestMovesACallOutOfThePageTail) {
  struct Row {
    std::size_t offset;
    bool moves;
  };
  // The limit is 128 bytes before the page's end. At 0xF7C there are 132 bytes left and the call
  // stays; at 0xF80 there are exactly 128 and it moves, although its own 16 bytes would fit.
  for (Row row : {Row{0xF7C, false}, Row{0xF80, true}, Row{0xFFC, true}}) {
    SCOPED_TRACE(row.offset);
    endpoint->clearRecords();
    next = 1;
    useBuffers(4 * 4096);
    fillerTo(row.offset);
    emitCall(3);
    // emitCall(3) wrote a header and three data words, so the header is four words back.
    const DWORD* header = record()->cmdPtr - 4;
    if (row.moves) {
      EXPECT_EQ(header, buffers->buffer(0) + 4096 / 4);
      for (std::size_t byte = row.offset; byte < 4096; ++byte) {
        ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(buffers->buffer(0))[byte], 0) << byte;
      }
    } else {
      EXPECT_EQ(header, buffers->buffer(0) + row.offset / 4);
    }
    // Three more pages follow, so leaving the first page needs no submission.
    EXPECT_TRUE(endpoint->records().empty());
    _qlTalvorDSM_flush();
    expectCleanStream();
    EXPECT_EQ(decodedValues(), emittedValues());
  }
}

TEST_F(CommandBufferTest, LastPageSubmitsTheUsedBytesAndAlternatesBuffers) {
  useBuffers(2 * 4096);
  // Two pages of full calls per buffer: the call that finds the last page's
  // tail submits.
  for (int i = 0; i < 3 * 62 + 1; ++i) emitCall(kFullCall);
  _qlTalvorDSM_flush();

  std::vector<QlSubmitDmaBufferPacket> sent = submissions();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].bufferStart, at(buffers->buffer(0)));
  EXPECT_EQ(sent[1].bufferStart, at(buffers->buffer(1)));
  EXPECT_EQ(sent[2].bufferStart, at(buffers->buffer(0)));
  EXPECT_EQ(sent[3].bufferStart, at(buffers->buffer(1)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[i].bufferBytes, 0x1F80u);
  EXPECT_EQ(sent[3].bufferBytes, 128u);
  EXPECT_EQ(record()->cmdStart, buffers->buffer(0));
  EXPECT_EQ(record()->cmdPtr, buffers->buffer(0));
  expectCleanStream();
  EXPECT_EQ(decodedValues(), emittedValues());
  EXPECT_TRUE(buffers->guardsIntact());
}

TEST_F(CommandBufferTest, OnePageBufferSubmitsAtEveryPageTail) {
  useBuffers(4096);
  // With one page each tail is the last page's tail. Calls 32 and 63 submit 31 calls each, and
  // call 63 itself lies in buffer 0 again.
  for (int i = 0; i < 2 * 31 + 1; ++i) emitCall(kFullCall);
  std::vector<QlSubmitDmaBufferPacket> sent = submissions();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bufferBytes, 0xF80u);
  EXPECT_EQ(sent[1].bufferStart, at(buffers->buffer(1)));
  EXPECT_EQ(record()->cmdStart, buffers->buffer(0));
  _qlTalvorDSM_flush();
  expectCleanStream();
  EXPECT_EQ(decodedValues(), emittedValues());
}

TEST_F(CommandBufferTest, FlushWithNothingPendingSubmitsNothing) {
  useBuffers(4 * 4096);
  _qlTalvorDSM_flush();
  EXPECT_TRUE(endpoint->records().empty());
  EXPECT_EQ(record()->cmdPtr, buffers->buffer(0));

  emitCall(1);
  _qlTalvorDSM_flush();
  ASSERT_EQ(subCommands(), std::vector<DWORD>{QLCMD_SUBMIT_DMA_BUFFER});
  // The second flush must neither send a record nor switch buffers, so the pointer is kept for
  // comparison.
  DWORD* afterFlush = record()->cmdPtr;
  _qlTalvorDSM_flush();
  EXPECT_EQ(subCommands().size(), 1u);
  EXPECT_EQ(record()->cmdPtr, afterFlush);
}

TEST_F(CommandBufferTest, FlushLeavesTheNextBatchEightByteAligned) {
  useBuffers(4 * 4096);
  emitCall(2);  // 12 bytes: the batch ends 4 mod 8
  _qlTalvorDSM_flush();
  ASSERT_EQ(submissions().size(), 1u);
  // The size sent is the 12 bytes in use, not rounded up to 16; the alignment comes from starting
  // at the other buffer.
  EXPECT_EQ(submissions()[0].bufferBytes, 12u);
  EXPECT_EQ(record()->cmdPtr, buffers->buffer(1));
  EXPECT_EQ(at(record()->cmdPtr) % 8, 0u);
  emitCall(1);
  _qlTalvorDSM_flush();
  EXPECT_EQ(submissions()[1].bufferStart, at(buffers->buffer(1)));
  expectCleanStream();
  EXPECT_EQ(decodedValues(), emittedValues());
}

TEST_F(CommandBufferTest, BatchPaddingWritesOneZeroWordAtFourModEight) {
  useBuffers(2 * 4096);
  struct Row {
    std::size_t offset;
    bool pads;
  };
  // 0x14 and 0xF7C are 4 mod 8 and get a word. 0xF84 is 4 mod 8 too, but it lies in the last 128
  // bytes of the page and is left alone.
  for (Row row : {Row{0x10, false}, Row{0x14, true}, Row{0xF7C, true}, Row{0xF84, false}}) {
    SCOPED_TRACE(row.offset);
    DWORD* position = buffers->buffer(0) + row.offset / 4;
    *position = 0xFFFFFFFF;
    // The word was set to all ones beforehand, so a zero afterwards proves that the padding wrote
    // it.
    DWORD* padded = dsmPadBatch(position);
    EXPECT_EQ(padded, position + (row.pads ? 1 : 0));
    EXPECT_EQ(*position, row.pads ? 0u : 0xFFFFFFFFu);
  }
}

TEST_F(CommandBufferTest, RunThatFitsIsWrittenWholeWithoutASubmission) {
  useBuffers(4 * 4096);
  emitCall(kFullCall);
  DWORD* position = record()->cmdPtr;
  // 128 pending bytes and the run end at 8128, far below the limit of 16384 - 128 = 16256.
  ASSERT_EQ(dsmStartRun(record(), position, 8000), DsmRunPath::Whole);
  EXPECT_EQ(position, record()->cmdPtr);
  EXPECT_TRUE(endpoint->records().empty());
  writeRunWhole(position, 8000);
  // The run ends at 0x1FC0, inside a page tail, so this call has to start on the next page.
  emitCall(1);
  _qlTalvorDSM_flush();
  expectCleanStream(calls);
  EXPECT_EQ(decodedValues(), emittedValues());
}

TEST_F(CommandBufferTest, RunReachingTheBuffersLastBytesSubmitsFirst) {
  useBuffers(4 * 4096);
  for (int i = 0; i < 62; ++i) emitCall(kFullCall);
  std::size_t pending = used();
  DWORD* position = record()->cmdPtr;
  // 62 calls leave 8064 bytes pending, counting the skipped tail of the first page. The run is
  // then 16384 - 128 - 8064 = 8192 bytes and would end at exactly 16256.
  std::size_t run = 4 * 4096 - 128 - pending;  // would end on the last 128 bytes
  ASSERT_EQ(dsmStartRun(record(), position, run), DsmRunPath::Whole);
  ASSERT_EQ(submissions().size(), 1u);
  EXPECT_EQ(submissions()[0].bufferBytes, pending);
  // The position is passed by reference and now points into the other buffer; writing at the old
  // one would put the run into the batch already sent.
  EXPECT_EQ(position, buffers->buffer(1));
  writeRunWhole(position, run);
  emitCall(kFullCall);
  _qlTalvorDSM_flush();
  expectCleanStream(calls);
  EXPECT_EQ(decodedValues(), emittedValues());
  EXPECT_TRUE(buffers->guardsIntact());
}

// A run that would end on the buffer's last 128 bytes even from its start
// is written item by item: written whole, it could leave the write position
// on the buffer's end, and the next call would write past it.
TEST_F(CommandBufferTest, RunReachingTheLastBytesFromTheStartGoesItemByItem) {
  constexpr std::size_t kBytes = 4 * 4096;
  struct Row {
    std::size_t run;
    DsmRunPath path;
  };
  // A run of 16252 bytes ends 132 bytes before the end, where a full call still fits up to 16380.
  // Four bytes more and the run may no longer be written whole.
  for (Row row : {Row{kBytes - 132, DsmRunPath::Whole}, Row{kBytes - 128, DsmRunPath::ItemByItem},
                  Row{kBytes, DsmRunPath::ItemByItem}}) {
    SCOPED_TRACE(row.run);
    endpoint->clearRecords();
    calls.clear();
    next = 1;
    useBuffers(kBytes);
    DWORD* position = record()->cmdPtr;
    ASSERT_EQ(dsmStartRun(record(), position, row.run), row.path);
    if (row.path == DsmRunPath::Whole) {
      writeRunWhole(position, row.run);
    } else {
      writeRunItems(row.run);
    }
    // After the whole run the first call fills the buffer up to 16380, and the second finds the
    // tail and submits.
    emitCall(kFullCall);
    emitCall(kFullCall);
    _qlTalvorDSM_flush();
    EXPECT_TRUE(buffers->guardsIntact());
    // Groups of a whole run may cross page tails, so the real call starts are handed over there.
    expectCleanStream(row.path == DsmRunPath::Whole ? calls : std::map<std::size_t, std::vector<std::size_t>>{});
    EXPECT_EQ(decodedValues(), emittedValues());
  }
}

TEST_F(CommandBufferTest, RunLongerThanTheBufferCompletes) {
  useBuffers(2 * 4096);
  emitCall(3);
  DWORD* position = record()->cmdPtr;
  ASSERT_EQ(dsmStartRun(record(), position, 3 * 2 * 4096), DsmRunPath::ItemByItem);
  EXPECT_TRUE(endpoint->records().empty());
  writeRunItems(3 * 2 * 4096);
  _qlTalvorDSM_flush();
  // A buffer takes 62 full calls here. The run is 192 calls, so three buffers hold 186 and the
  // last six go out with the flush.
  EXPECT_GE(submissions().size(), 4u);
  EXPECT_TRUE(buffers->guardsIntact());
  expectCleanStream();
  EXPECT_EQ(decodedValues(), emittedValues());
}

TEST_F(CommandBufferTest, FailedSubmissionKeepsTheBufferAndIsCounted) {
  useBuffers(4 * 4096);
  // The count runs on from whatever failed before, so the test compares with its value at the
  // start.
  std::uint64_t failures = dsmEscapeFailures();
  endpoint->alwaysAnswer(QLCMD_SUBMIT_DMA_BUFFER, QLESC_FAULT);
  emitCall(2);
  _qlTalvorDSM_flush();
  EXPECT_EQ(subCommands(), std::vector<DWORD>{QLCMD_SUBMIT_DMA_BUFFER});  // a fault is not sent again
  EXPECT_EQ(dsmEscapeFailures(), failures + 1);
  EXPECT_EQ(record()->cmdStart, buffers->buffer(0));
  // The failed batch is dropped: the pointer returns to the start of the same buffer, and the next
  // call overwrites the lost words.
  EXPECT_EQ(record()->cmdPtr, buffers->buffer(0));

  endpoint->alwaysAnswer(QLCMD_SUBMIT_DMA_BUFFER, std::nullopt);
  endpoint->clearRecords();
  // A value far from the lost 1 and 2 shows that the next batch carries nothing of the failed one.
  next = 100;
  emitCall(1);
  _qlTalvorDSM_flush();
  ASSERT_EQ(endpoint->batches().size(), 1u);
  EXPECT_EQ(endpoint->batches()[0], (std::vector<DWORD>{dsmCommandHeader(1, kRegister), 100}));
  EXPECT_EQ(record()->cmdStart, buffers->buffer(1));
  expectCleanStream();
}

TEST_F(CommandBufferTest, SubmissionAnsweredZeroIsSentAgainOnTheWindowsDc) {
  useBuffers(4 * 4096);
  // The zero is queued for one answer, so the second attempt gets the normal one and the buffers
  // switch as after any success.
  endpoint->queueAnswers(QLCMD_SUBMIT_DMA_BUFFER, {0});
  emitCall(2);
  _qlTalvorDSM_flush();
  std::vector<qltest::EscapeRecord> sent = endpoint->records();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].window, window);
  EXPECT_EQ(record()->cmdStart, buffers->buffer(1));
  expectCleanStream();
  EXPECT_EQ(decodedValues(), emittedValues());
}

TEST_F(CommandBufferTest, SubmissionBusyPastTheLimitFails) {
  useBuffers(4 * 4096);
  qlp::setLimit(kDsmEscapeBusy.name, 4);
  endpoint->alwaysAnswer(QLCMD_SUBMIT_DMA_BUFFER, QLESC_BUSY);
  emitCall(2);
  _qlTalvorDSM_flush();
  // The limit counts attempts, the first included: four sends, then one recorded timeout and no
  // switch of buffers.
  EXPECT_EQ(endpoint->records().size(), 4u);
  EXPECT_EQ(qlp::timeoutCount(kDsmEscapeBusy.name), 1u);
  EXPECT_EQ(record()->cmdStart, buffers->buffer(0));
}

TEST_F(CommandBufferTest, FinishSendsMakeCurrentAfterThePendingWords) {
  useBuffers(4 * 4096);
  // With no pending words there is no submission, yet the finish still sends its own command.
  _qlTalvorDSM_finish();
  EXPECT_EQ(subCommands(), std::vector<DWORD>{QLCMD_MAKE_CURRENT});
  endpoint->clearRecords();
  emitCall(5);
  _qlTalvorDSM_finish();
  EXPECT_EQ(subCommands(), (std::vector<DWORD>{QLCMD_SUBMIT_DMA_BUFFER, QLCMD_MAKE_CURRENT}));
  expectCleanStream();
}

}  // namespace
