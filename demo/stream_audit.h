// The account of every command word on the road under load: what each
// drawing thread handed to the kernel (its command buffers, recorded as each
// submission is answered) against what the board executed from that
// thread's DMA blocks (the kicks and words of the board's log), word for
// word.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qlp/board/board.h"

namespace qldemo {

// One command buffer a thread handed to the kernel: where the engine reads
// it (0 for a buffer the kernel copies into its own blocks: a context made
// while the pool had no room for its blocks) and the words it held.
struct Submission {
  std::uint32_t physical;
  std::vector<std::uint32_t> words;
};

// A DMA block of a thread, by its physical range.
struct SenderBlock {
  std::uint32_t physical;
  std::uint32_t bytes;
};

// What one drawing thread sent. Filled on the thread itself, read once it is
// done.
struct Sender {
  unsigned index = 0;
  std::vector<Submission> submissions;
  std::vector<SenderBlock> blocks;
};

// While it exists, the submissions of every thread bound to a sender are
// recorded into that sender.
class SubmissionRecorder {
 public:
  SubmissionRecorder();
  ~SubmissionRecorder();
  SubmissionRecorder(const SubmissionRecorder&) = delete;
  SubmissionRecorder& operator=(const SubmissionRecorder&) = delete;

  // The calling thread's submissions go to `sender` from now on (null: to
  // nobody).
  static void bind(Sender* sender);

 private:
  int observer_ = 0;
};

// The audit of one thread's words.
struct SenderAudit {
  unsigned index = 0;
  bool copied = false;  // its buffers went through the kernel's blocks
  std::uint64_t packetsWritten = 0;
  std::uint64_t packetsExecuted = 0;
  std::uint64_t packetsDropped = 0;  // whole packets never run (a sender that may end early)
  std::uint64_t wordsWritten = 0;
  std::uint64_t wordsExecuted = 0;   // command words run from its blocks
  std::uint64_t verticesTraced = 0;  // vertex groups anywhere in the stream with its depth tag
  struct BlockCount {
    std::uint32_t physical;
    std::uint64_t packets;
    std::uint64_t words;
  };
  std::vector<BlockCount> byBlock;
  // The first differences, then "... and N more"; the count is of them all.
  std::vector<std::string> differences;
  std::uint64_t differenceCount = 0;
};

// The audit of everything the board ran.
struct StreamAudit {
  std::vector<SenderAudit> senders;
  std::uint64_t kicks = 0;
  std::uint64_t words = 0;
  std::uint64_t otherKicks = 0;  // kicks from blocks no sender owns: the kernel's own programs
  std::uint64_t otherWords = 0;
  std::uint64_t fences = 0;            // fence numbers the engine wrote
  std::uint64_t untracedVertices = 0;  // vertex groups with no thread's tag
  // The stream checker's faults, refused kicks, fences out of order, an
  // overflowed log.
  std::vector<std::string> boardFaults;

  // No difference anywhere and a clean board.
  bool clean() const;
};

// Which senders may have ended in the middle of their work: their last
// packets may be missing, but only whole.
struct AuditOptions {
  std::vector<unsigned> mayEndEarly;
  // Told what the audit does next, for a long audit's progress lines.
  std::function<void(const std::string& step)> step;
};

// Compares each sender's submissions with what the board executed from its
// blocks since the board's log was last cleared. A packet runs as the
// thread's words followed by the pool's fence and filler, in one kick or in
// pieces; every packet must run once, whole, in order, with nothing else in
// the thread's blocks. A buffer the kernel copied is found by its words
// among the kicks from the kernel's blocks (each thread's words are its
// own), whole or cut between the two copy blocks.
StreamAudit auditStreams(qlp::board::Board& board, const std::vector<const Sender*>& senders,
                         const AuditOptions& options = {});

// Prints the audit: one block per sender and a total.
void printAudit(std::FILE* out, const StreamAudit& audit);

}  // namespace qldemo
