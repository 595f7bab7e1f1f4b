// The children the miniport reports at start-up: the monitor, whose block
// is read over the companion controller's monitor channel and decides the
// monitor's power states, and the video chip.
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "miniport_fixture.h"
#include "qlp/limits.h"

namespace {

using qltest::MiniportTest;
namespace board = qlp::board;

// Checks which children the miniport reports and how the monitor's identification block sets its
// power states. A test arranges the companion controller or its monitor, starts the miniport,
// which reads the block during start-up, and then inspects the enumerated children and the answers
// of the power callbacks. Knobs set after start() would come too late for that read. Two tests
// also call the child descriptor callback directly, with an index or a buffer size of their own.
constexpr ULONG kMonitor = 1;
constexpr VP_STATUS kRefused = 1164;
// A register offset, matched against the board's write log.
constexpr std::uint32_t kMonitorPower = 0x80004C;

class MonitorTest : public MiniportTest {
 protected:
  // The monitor's supported states as the power callbacks answer them.
  struct MonitorStates {
    bool standBy;
    bool suspend;
    bool operator==(const MonitorStates&) const = default;
  };
  // Any status other than NO_ERROR counts as a state the monitor does not support.
  static MonitorStates monitorStates() {
    return {getPower(kMonitor, VideoPowerStandBy) == NO_ERROR, getPower(kMonitor, VideoPowerSuspend) == NO_ERROR};
  }

  static std::vector<qlp::VideoChild> children() { return qlp::videoChildren(device().handle); }

  static const qlp::VideoChild* monitorChild() {
    // The static vector keeps the children alive after the return. The returned pointer is valid
    // only until the next call, which replaces them.
    static std::vector<qlp::VideoChild> seen;
    seen = children();
    auto it = std::find_if(seen.begin(), seen.end(), [](const auto& c) { return c.type == ChildMonitor; });
    return it == seen.end() ? nullptr : &*it;
  }

  static bool blockIs(const qlp::VideoChild& child, const board::Edid& edid) {
    // Only as many bytes as the block holds are compared; the rest of the descriptor is ignored.
    return std::equal(edid.begin(), edid.end(), child.descriptor.begin());
  }
  static bool blockUnread(const qlp::VideoChild& child) {
    return std::all_of(child.descriptor.begin(), child.descriptor.end(), [](std::uint8_t b) { return b == 0; });
  }
};

board::Edid edidWithFeatures(std::uint8_t features) {
  board::Edid edid = board::defaultEdid();
  // Byte 0x18 is the EDID feature byte, in which bit 7 announces stand-by and bit 6 suspend. The
  // block is sealed after the change, because one with a wrong checksum is treated as unread.
  edid[0x18] = features;
  board::sealEdid(edid);
  return edid;
}

TEST_F(MonitorTest, StartUpEnumeratesTheMonitorThenTheVideoChip) {
  ASSERT_EQ(start(), NO_ERROR);
  const std::vector<qlp::VideoChild> found = children();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].index, 1u);
  EXPECT_EQ(found[0].type, ChildMonitor);
  EXPECT_EQ(found[0].id, kMonitor);
  EXPECT_TRUE(blockIs(found[0], board::defaultEdid()));
  EXPECT_EQ(found[1].index, 0xFFFFFFFFu);
  EXPECT_EQ(found[1].type, ChildVideoChip);
  EXPECT_EQ(found[1].id, 0xFFFFFFFFu);

  qlp::withVideoDevice(device().handle, [](const qlp::VideoDevice& d) {
    // Index 2 is past the last child, and status 1248 ends the enumeration.
    VIDEO_CHILD_ENUM_INFO info{sizeof info, 256, 2, 0, nullptr};
    VIDEO_CHILD_TYPE type{};
    std::array<UCHAR, 256> descriptor{};
    ULONG id = 0;
    EXPECT_EQ(d.callbacks.HwGetVideoChildDescriptor(d.extension, &info, &type, descriptor.data(), &id, nullptr),
              1248u);
  });
}

TEST_F(MonitorTest, TheBlockDecidesTheMonitorStatesAndAnyFailureKeepsTheDefault) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool read;
    MonitorStates states;
    const char* limit = nullptr;  // the wait that ran out
  };
  // Wraps a change into a function that runs later, since the machine is configured anew for each
  // case. It starts from default knobs, so a case alters only what it names.
  auto knobs = [](auto change) {
    return [change] {
      board::CompanionKnobs k;
      change(k);
      board::machine().companion()->setKnobs(k);
    };
  };
  // A block that was read always yields stand-by, even with no feature bit set, and suspend
  // depends on bit 6. A block that could not be read leaves both states off, so {true, false} and
  // {false, false} tell the two situations apart.
  const Case cases[] = {
      {"stand-by and suspend", knobs([](board::CompanionKnobs&) {}), true, {true, true}},
      {"suspend only", knobs([](board::CompanionKnobs& k) { k.edid = edidWithFeatures(0x40); }), true, {true, true}},
      {"neither", knobs([](board::CompanionKnobs& k) { k.edid = edidWithFeatures(0x00); }), true, {true, false}},
      {"no companion",
       [] {
         board::MachineConfig config;
         config.companion = false;
         board::setMachineConfig(config);
       },
       false, {false, false}},
      {"a dead companion", knobs([](board::CompanionKnobs& k) {
         k.registerLive = false;
         // 0x09 joins the two bits that the later cases hold one at a time: 0x01 for display
         // enable and 0x08 for vertical sync.
         k.stuckStatus = 0x09;
       }),
       false, {false, false}, "miniport.vgaProbe"},
      {"no monitor", knobs([](board::CompanionKnobs& k) { k.monitor = false; }), false, {false, false}},
      {"a block with a bad checksum", knobs([](board::CompanionKnobs& k) { k.edid[0x18] ^= 0x40; }), false,
       {false, false}},
      {"display enable stuck", knobs([](board::CompanionKnobs& k) { k.stuckStatus = 0x01; }), false, {false, false},
       "miniport.ddcLine"},
      {"vertical sync stuck", knobs([](board::CompanionKnobs& k) { k.stuckStatus = 0x08; }), false, {false, false},
       "miniport.ddcVsync"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stop();
    // The defaults come back before arrange() runs, because a case may replace the configuration
    // itself and a reset afterwards would undo it. The limits of 64 let a stuck line run out
    // quickly.
    board::setMachineConfig({});
    qlp::resetLimits();
    qlp::setLimit("miniport.ddcLine", 64);
    qlp::setLimit("miniport.ddcVsync", 64);
    c.arrange();
    // The sequencer's index and register 8 as the channel finds them.
    board::machine().writePort(0x3C4, 1, 8);
    board::machine().writePort(0x3C5, 1, 0x03);
    // The index is left at 3, not 8, so the checks at the end can tell whether the channel put
    // back both the index and register 8.
    board::machine().writePort(0x3C4, 1, 3);
    ASSERT_EQ(start(), NO_ERROR);

    const qlp::VideoChild* monitor = monitorChild();
    // The monitor is reported even when its block could not be read.
    ASSERT_NE(monitor, nullptr);
    if (c.read) {
      EXPECT_TRUE(blockIs(*monitor, board::machine().companion()->knobs().edid));
    } else {
      EXPECT_TRUE(blockUnread(*monitor));
    }
    EXPECT_EQ(monitorStates(), c.states);
    if (c.limit != nullptr) {
      // Exactly one timeout: the miniport gives up after the first wait that runs out.
      EXPECT_EQ(qlp::timeoutCount(c.limit), 1u);
    }
    // Without a companion there is no sequencer to check.
    if (board::CompanionVga* vga = board::machine().companion()) {
      EXPECT_EQ(board::machine().readPort(0x3C4, 1), 3u);
      EXPECT_EQ(vga->sequencer(8), 0x03);
    }
  }
}

TEST_F(MonitorTest, StandByServedByTheFallbackStateWritesZero) {
  board::CompanionKnobs knobs;
  // This block announces suspend but not stand-by, so stand-by is accepted through the fallback
  // and writes 0, where suspend itself writes 14.
  knobs.edid = edidWithFeatures(0x40);
  board::machine().companion()->setKnobs(knobs);
  ASSERT_EQ(start(), NO_ERROR);
  struct Step {
    VIDEO_POWER_STATE state;
    std::uint32_t written;
  };
  for (const Step step : {Step{VideoPowerStandBy, 0}, Step{VideoPowerSuspend, 14}, Step{VideoPowerOn, 12}}) {
    // Clearing the log before each request leaves only that step's writes, and the comparison
    // below demands exactly one.
    board::machine().board(0).clearLog();
    EXPECT_EQ(qlp::requestVideoPower(device().handle, kMonitor, step.state), NO_ERROR);
    std::vector<std::uint32_t> writes;
    for (const board::LogEntry& e : board::machine().board(0).log()) {
      if (e.access == board::Access::Write && e.offset == kMonitorPower) writes.push_back(e.value);
    }
    EXPECT_EQ(writes, std::vector<std::uint32_t>{step.written}) << step.state;
  }
}

TEST_F(MonitorTest, TheBlockIsReadOnlyIntoADescriptorThatHoldsIt) {
  ASSERT_EQ(start(), NO_ERROR);
  constexpr ULONG kSmall = 64;
  qlp::withVideoDevice(device().handle, [](const qlp::VideoDevice& d) {
    VIDEO_CHILD_ENUM_INFO info{sizeof info, kSmall, 1, 0, nullptr};
    VIDEO_CHILD_TYPE type{};
    // The real buffer is larger than the 64 bytes announced and is filled with a pattern, so a
    // write on either side of that limit would show.
    std::array<UCHAR, 256> descriptor;
    descriptor.fill(0xCD);
    ULONG id = 0;
    // A buffer too small for the block does not end the enumeration: the child is still reported
    // with its type.
    EXPECT_EQ(d.callbacks.HwGetVideoChildDescriptor(d.extension, &info, &type, descriptor.data(), &id, nullptr),
              static_cast<VP_STATUS>(ERROR_MORE_DATA));
    EXPECT_EQ(type, ChildMonitor);
    EXPECT_TRUE(std::all_of(descriptor.begin(), descriptor.end(), [](UCHAR b) { return b == 0xCD; }));
  });
  // Start-up had read the default block, which gives both states. This enumeration without a block
  // puts them back to the default.
  EXPECT_EQ(monitorStates(), (MonitorStates{false, false}));
}

}  // namespace
