// Named poll limits and timeout counts.
#include <gtest/gtest.h>

#include "qlp/limits.h"

namespace {

const qlp::PollLimit kSlow{"test.slow", 1000};
const qlp::PollLimit kFast{"test.fast", 10};

// The condition polled here never holds, so the count returned is the number of polls pollUntil
// allowed before it gave up.
int pollsUntilGivenUp(const qlp::PollLimit& limit) {
  int polls = 0;
  EXPECT_FALSE(qlp::pollUntil(limit, [&] {
    ++polls;
    return false;
  }));
  return polls;
}

TEST(PollLimits, DefaultSetValueAndCap) {
  EXPECT_EQ(pollsUntilGivenUp(kFast), 10);
  qlp::setLimit("test.slow", 3);
  EXPECT_EQ(pollsUntilGivenUp(kSlow), 3);
  // The cap lowers kFast from 10 to 5 and leaves kSlow at its set 3, as that is already below it.
  qlp::setLimitCap(5);
  EXPECT_EQ(qlp::limitValue(kFast), 5u);
  EXPECT_EQ(qlp::limitValue(kSlow), 3u);
  qlp::resetLimits();
  EXPECT_EQ(qlp::limitValue(kSlow), 1000u);
  // Both limits ran out above, so a total of 0 shows that resetLimits clears the counts too.
  EXPECT_EQ(qlp::totalTimeouts(), 0u);
}

TEST(PollLimits, TimeoutsAreCountedByName) {
  qlp::setLimitCap(2);
  pollsUntilGivenUp(kSlow);
  pollsUntilGivenUp(kSlow);
  pollsUntilGivenUp(kFast);
  int polls = 0;
  // Success on the second poll, the last one the cap of 2 allows, is not a timeout.
  EXPECT_TRUE(qlp::pollUntil(kFast, [&] { return ++polls == 2; }));
  EXPECT_EQ(qlp::timeoutCount("test.slow"), 2u);
  EXPECT_EQ(qlp::timeoutCount("test.fast"), 1u);
  EXPECT_EQ(qlp::timeoutCount("test.other"), 0u);
  EXPECT_EQ(qlp::totalTimeouts(), 3u);
  EXPECT_EQ(qlp::timeoutCounts(), (std::map<std::string, std::uint64_t>{{"test.fast", 1}, {"test.slow", 2}}));
}

}  // namespace
