// The stress program's audit on a board driven by hand: packets finished as
// the pool finishes them (the thread's words, the fence, filler) and kicked
// from two threads' blocks and from a block of the kernel's. Each fault the
// audit is there to find is found, and a clean run is clean.
#include <cstdio>
#include <functional>

#include "platform/board/board_fixture.h"
#include "stream_audit.h"
#include "stress_scene.h"

namespace qltest {
namespace {

constexpr std::uint32_t kBlockBytes = 0x4000;  // the fixture's block: two threads' blocks, then the kernel's

class StreamAuditTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    for (unsigned t = 0; t < 2; ++t) {
      senders[t].index = t;
      senders[t].blocks.push_back({block + t * kBlockBytes, kBlockBytes});
    }
  }

  // Thread t's words of packet n: a vertex with its depth tag and a colour.
  static std::vector<std::uint32_t> words(unsigned t, unsigned n) {
    const std::uint32_t z = std::bit_cast<std::uint32_t>(qldemo::depthTag(t));
    return {0x18CA2200, n, t, z, 0x10CA2100, 0x3F800000 + n, 0x3F000000 + t};
  }

  // Writes a packet as the pool finishes it at byte `offset` of the fixture's
  // block; answers its bytes.
  std::uint32_t finish(std::uint32_t offset, const std::vector<std::uint32_t>& commands) {
    std::vector<std::uint32_t> packet = commands;
    const std::vector<std::uint32_t> fence = {0x082D407C, 0x40001, 0x082D4080, ++fences};
    packet.insert(packet.end(), fence.begin(), fence.end());
    const std::size_t target = std::max<std::size_t>((packet.size() * 4 + 31) / 32 * 32, 64) / 4;
    if (packet.size() < target) {
      packet.push_back((static_cast<std::uint32_t>(target - packet.size() - 1) << 27) | 0x02EE2338);
      packet.resize(target, 0);
    }
    put(offset, packet);
    return static_cast<std::uint32_t>(packet.size() * 4);
  }

  // Thread t submits packet n from its block (zero copy) and the engine runs it.
  void submitAndRun(unsigned t, unsigned n) {
    const std::uint32_t offset = t * kBlockBytes + (n % 2) * 0x1000;
    senders[t].submissions.push_back({block + offset, words(t, n)});
    kick(offset, finish(offset, words(t, n)));
  }

  qldemo::StreamAudit audit(const qldemo::AuditOptions& options = {}) {
    return qldemo::auditStreams(*board, {&senders[0], &senders[1]}, options);
  }

  qldemo::Sender senders[2];
  std::uint32_t fences = 0;
};

TEST_F(StreamAuditTest, EveryPacketRunOnceWholeInOrderIsClean) {
  for (unsigned n = 0; n < 3; ++n) {
    submitAndRun(0, n);
    submitAndRun(1, n);
  }
  const qldemo::StreamAudit result = audit();
  EXPECT_TRUE(result.clean());
  for (const qldemo::SenderAudit& s : result.senders) {
    EXPECT_EQ(s.packetsExecuted, 3u);
    EXPECT_EQ(s.wordsExecuted, 21u);
    EXPECT_EQ(s.verticesTraced, 3u);
    EXPECT_EQ(s.byBlock.size(), 1u);
  }
  EXPECT_EQ(result.fences, 6u);
  EXPECT_EQ(result.untracedVertices, 0u);
}

// Each fault, made on purpose in thread 0's stream, and what the audit says.
TEST_F(StreamAuditTest, EachFaultIsFoundAndNamed) {
  struct Case {
    const char* fault;
    std::function<void()> make;
    std::string found;  // the start of thread 0's first difference, or of a board fault
  };
  const Case cases[] = {
      {"a word changed before it ran",
       [this] {
         senders[0].submissions.push_back({block, words(0, 0)});
         std::vector<std::uint32_t> changed = words(0, 0);
         changed[1] = 99;
         kick(0, finish(0, changed));
       },
       "packet 1 (7 words at "},
      {"a packet never ran",
       [this] {
         submitAndRun(0, 0);
         senders[0].submissions.push_back({block + 0x1000, words(0, 1)});
       },
       "packet 2 (7 words at "},
      {"a packet ran twice",
       [this] {
         submitAndRun(0, 0);
         kick(0, finish(0, words(0, 0)));
       },
       "1 kicks from the thread's blocks beyond its packets"},
      {"another thread's words in its block",
       [this] {
         senders[0].submissions.push_back({block, words(0, 0)});
         kick(0, finish(0, words(1, 0)));
       },
       "packet 1 (7 words at "},
      {"a packet cut short",
       [this] {
         senders[0].submissions.push_back({block, words(0, 0)});
         kick(0, finish(0, words(0, 0)) - 32);
       },
       "packet 1 (7 words at "},
      {"packets run out of order",
       [this] {
         senders[0].submissions.push_back({block, words(0, 0)});
         senders[0].submissions.push_back({block + 0x1000, words(0, 1)});
         const std::uint32_t second = finish(0x1000, words(0, 1));
         const std::uint32_t first = finish(0, words(0, 0));
         kick(0x1000, second);
         kick(0, first);
       },
       "packet 1 (7 words at "},
      {"a copied buffer ran twice",
       [this] {
         senders[0].blocks.clear();
         senders[0].submissions.push_back({0, words(0, 0)});
         const std::uint32_t copy = 2 * kBlockBytes;
         kick(copy, finish(copy, words(0, 0)));
         kick(copy, finish(copy, words(0, 0)));
       },
       "a copied buffer of 7 words ran twice"},
      {"a copied buffer never ran",
       [this] {
         senders[0].blocks.clear();
         senders[0].submissions.push_back({0, words(0, 0)});
       },
       "copied packet 1 (7 words) never ran whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    board->clearLog();
    board->clearFaults();
    senders[0] = qldemo::Sender{};
    senders[0].blocks.push_back({block, kBlockBytes});
    c.make();
    const qldemo::StreamAudit result = audit();
    EXPECT_FALSE(result.clean());
    ASSERT_FALSE(result.senders[0].differences.empty());
    EXPECT_TRUE(result.senders[0].differences.front().starts_with(c.found)) << result.senders[0].differences.front();
  }
}

// A buffer the kernel copied into its own block is found by its words there;
// a thread that may have ended early may miss its last packets, whole.
TEST_F(StreamAuditTest, CopiedBuffersAndPacketsDroppedWholeAreAccountedFor) {
  senders[0].blocks.clear();
  const std::uint32_t copy = 2 * kBlockBytes;
  for (unsigned n = 0; n < 2; ++n) {
    senders[0].submissions.push_back({0, words(0, n)});
    kick(copy, finish(copy, {0x08E00900, 0x40004}));  // the kernel's own program between them
    kick(copy, finish(copy, words(0, n)));
  }
  submitAndRun(1, 0);
  senders[1].submissions.push_back({block + kBlockBytes + 0x1000, words(1, 1)});  // never ran: the thread ended
  qldemo::AuditOptions options;
  options.mayEndEarly = {1};
  const qldemo::StreamAudit result = audit(options);
  EXPECT_TRUE(result.clean()) << (result.senders[0].differences.empty() ? "" : result.senders[0].differences[0]);
  EXPECT_TRUE(result.senders[0].copied);
  EXPECT_EQ(result.senders[0].packetsExecuted, 2u);
  EXPECT_EQ(result.senders[1].packetsExecuted, 1u);
  EXPECT_EQ(result.senders[1].packetsDropped, 1u);
  EXPECT_EQ(result.otherKicks, 2u);
}

// Copied buffers are matched to their threads whatever the interleaving:
// two threads write the same set-up words before their own, a thread's
// set-up may run after another's frame, and a buffer the kernel masked
// while the window was clipped away (the fragment mode's draw bit) is still
// the thread's.
TEST_F(StreamAuditTest, CopiedBuffersAreMatchedToTheirThreadsWhateverTheInterleaving) {
  const std::vector<std::uint32_t> setUp = {0x08E00404, 0x10000204, 0x08CB0010, 0x10};
  const std::uint32_t copy = 2 * kBlockBytes;
  for (qldemo::Sender& sender : senders) {
    sender.blocks.clear();
    sender.submissions.push_back({0, setUp});
    sender.submissions.push_back({0, words(sender.index, 0)});
  }
  std::vector<std::uint32_t> masked = setUp;
  masked[1] &= ~(1u << 28);
  kick(copy, finish(copy, setUp));
  kick(copy, finish(copy, words(1, 0)));
  kick(copy, finish(copy, masked));
  kick(copy, finish(copy, words(0, 0)));
  const qldemo::StreamAudit result = audit();
  for (const qldemo::SenderAudit& s : result.senders) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(s.differences, std::vector<std::string>{});
    EXPECT_EQ(s.packetsExecuted, 2u);
  }
  EXPECT_EQ(result.otherKicks, 0u);
}

// The count of a thread's differences is the list's: those listed and those
// counted in its "more" lines.
TEST_F(StreamAuditTest, TheCountOfDifferencesIsTheLists) {
  senders[0].blocks.clear();
  for (unsigned n = 0; n < 12; ++n) senders[0].submissions.push_back({0, words(0, n)});
  const qldemo::StreamAudit result = audit();
  const qldemo::SenderAudit& s = result.senders[0];
  std::size_t listed = 0;
  for (const std::string& line : s.differences) {
    std::size_t more = 0;
    listed += std::sscanf(line.c_str(), "... and %zu more", &more) == 1 ? more : 1;
  }
  EXPECT_EQ(s.differenceCount, 12u);
  EXPECT_EQ(listed, s.differenceCount);
}

}  // namespace
}  // namespace qltest
