// The companion VGA controller: its register model, its live status bits and
// the EDID slave on its monitor channel.
#include "qlp/board/companion.h"

#include <algorithm>
#include <cstring>

namespace qlp::board {
namespace {

// Ports.
constexpr std::uint16_t kAttributePort = 0x3C0;
constexpr std::uint16_t kAttributeRead = 0x3C1;
constexpr std::uint16_t kMiscWrite = 0x3C2;
constexpr std::uint16_t kSequencerIndex = 0x3C4;
constexpr std::uint16_t kSequencerData = 0x3C5;
constexpr std::uint16_t kMiscRead = 0x3CC;
constexpr std::uint16_t kGraphicsIndex = 0x3CE;
constexpr std::uint16_t kGraphicsData = 0x3CF;
constexpr std::uint16_t kCrtcIndex = 0x3D4;
constexpr std::uint16_t kCrtcData = 0x3D5;
constexpr std::uint16_t kStatus = 0x3DA;

// Graphics register that can count up with each read, depending on the registerLive knob.
constexpr std::uint8_t kLiveRegister = 0x16;
constexpr std::uint8_t kAttributeIndexMask = 0x1F;
// Bit of the attribute index that decides whether a data byte is expected next.
constexpr std::uint8_t kPaletteSource = 0x20;

// 0x3DA.
constexpr std::uint8_t kDisplayEnable = 0x01;
constexpr std::uint8_t kVerticalSync = 0x08;
// A frame is counted in status reads, not time: vertical sync shows in the last 4 of every 16.
constexpr std::uint32_t kFrameReads = 16;
constexpr std::uint32_t kSyncReads = 4;

// Sequencer register 8, the monitor channel.
constexpr std::uint8_t kChannelRegister = 8;
constexpr std::uint8_t kClockOut = 0x01;
constexpr std::uint8_t kDataOut = 0x02;
constexpr std::uint8_t kClockIn = 0x04;
constexpr std::uint8_t kChannelEnable = 0x40;
constexpr std::uint8_t kDataIn = 0x80;
// These bits report the state of the lines, so writes drop them and reads rebuild them.
constexpr std::uint8_t kChannelInputs = kClockIn | kDataIn;

// The address in its 8-bit form, with the low bit as direction: 0xA0 writes and 0xA1 reads.
constexpr std::uint8_t kEdidAddress = 0xA0;

}  // namespace

Edid defaultEdid() {
  Edid e{};
  constexpr std::uint8_t kBlock[] = {
      0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,  // header
      0x45, 0x92, 0x21, 0x00, 0x01, 0x00, 0x00, 0x00,  // maker "QLR", product 0x21, serial 1
      0x01, 0x0A, 0x01, 0x03,                          // week 1 of 2000, version 1.3
      0x0E, 0x28, 0x1E, 0x78, 0xEA,                    // analogue input, 40 x 30 cm, gamma 2.2, features
      0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54,  // chromaticity
      0x21, 0x0F, 0x00,                                             // established timings
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,               // no standard timings
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      // 1024 x 768 at 75 Hz.
      0xC3, 0x1E, 0x00, 0x20, 0x41, 0x00, 0x20, 0x30, 0x10, 0x60, 0x13, 0x00, 0x90, 0x2C, 0x11, 0x00, 0x00, 0x1E,
      // Range limits: 50-120 Hz, 30-96 kHz, 160 MHz.
      0x00, 0x00, 0x00, 0xFD, 0x00, 0x32, 0x78, 0x1E, 0x60, 0x10, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
      // The name.
      0x00, 0x00, 0x00, 0xFC, 0x00, 'B', 'r', 'e', 'v', 'a', 'n', 'e', ' ', '2', '1', 0x0A, 0x20, 0x20,
      // Nothing.
      0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00,  // no extension
  };
  // The table stops short of the checksum, which sealEdid adds as the last byte.
  static_assert(sizeof kBlock == 127);
  std::memcpy(e.data(), kBlock, sizeof kBlock);
  sealEdid(e);
  return e;
}

// Sets the last byte so that the whole block sums to 0 modulo 256: a sum of 0x30 gives 0xD0, and 0
// wraps to 0. The old last byte is not counted, so a block can be sealed again after an edit.
void sealEdid(Edid& edid) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < edid.size(); ++i) sum = static_cast<std::uint8_t>(sum + edid[i]);
  edid.back() = static_cast<std::uint8_t>(0x100 - sum);
}

// Display enable alternates from read to read, and sync covers reads 12 to 15 of each 16, so
// polling loops see both levels without a clock. Bits set in stuckStatus read as 0 throughout. The
// caller holds the mutex.
std::uint8_t CompanionVga::status() {
  const std::uint32_t n = statusReads_++;
  std::uint8_t value = (n & 1) != 0 ? kDisplayEnable : 0;
  if (n % kFrameReads >= kFrameReads - kSyncReads) value |= kVerticalSync;
  return value & static_cast<std::uint8_t>(~knobs_.stuckStatus);
}

// A disabled channel releases the line, which then reads high; the slave never holds the clock.
bool CompanionVga::clockLine() const {
  const std::uint8_t channel = sequencer_[kChannelRegister];
  return (channel & kChannelEnable) == 0 || (channel & kClockOut) != 0;
}

// Either side can pull the line low, so it is high only when both the master and the slave release
// it.
bool CompanionVga::dataLine() const {
  const std::uint8_t channel = sequencer_[kChannelRegister];
  const bool master = (channel & kChannelEnable) == 0 || (channel & kDataOut) != 0;
  return master && slaveData_;
}

// Fetches the next EDID byte, wrapping at the end of the block, and drives its top bit at once,
// because it is called at the falling edge before the first data clock. The byte counts as sent
// from here on.
void CompanionVga::loadByte() {
  shift_ = knobs_.edid[pointer_ % knobs_.edid.size()];
  ++pointer_;
  ++sent_;
  bits_ = 0;
  slaveData_ = (shift_ & 0x80) != 0;
}

// The slave follows the lines: a start (data falls while the clock is high)
// and a stop (data rises while it is high); bits are taken at the clock's
// rising edge and given at its falling edge.
void CompanionVga::linesChanged(bool oldClock, bool oldData) {
  // Without a monitor nothing answers: the data line is released and no address gets an
  // acknowledge.
  if (!knobs_.monitor) {
    phase_ = Phase::Idle;
    slaveData_ = true;
    return;
  }
  const bool clock = clockLine();
  const bool data = dataLine();
  // A start is accepted in any phase, so a repeated start works. It leaves pointer_ alone, which
  // lets a master write an offset and then read from there.
  if (clock && oldClock && data != oldData) {
    if (!data) {
      phase_ = Phase::Receive;
      addressNext_ = true;
      bits_ = 0;
      shift_ = 0;
    } else {
      phase_ = Phase::Idle;
    }
    slaveData_ = true;
    return;
  }
  if (clock && !oldClock) {
    if (phase_ == Phase::Receive) {
      shift_ = static_cast<std::uint8_t>(shift_ << 1 | (data ? 1 : 0));
      ++bits_;
    } else if (phase_ == Phase::AckIn) {
      // A low data line is the master's acknowledge; it is acted on at the next falling edge.
      masterAck_ = !data;
    }
    return;
  }
  if (clock || !oldClock) return;
  // The clock fell.
  switch (phase_) {
    case Phase::Receive:
      if (bits_ < 8) break;
      if (addressNext_) {
        // The direction bit is masked out. For a foreign address the slave stays silent until the
        // next start.
        if ((shift_ & 0xFE) != kEdidAddress) {
          phase_ = Phase::Idle;
          break;
        }
        reading_ = (shift_ & 1) != 0;
        addressNext_ = false;
      } else {
        // A written data byte only moves the read offset; the EDID itself can't be changed over
        // the channel.
        pointer_ = shift_;
      }
      // Holds data low through the ninth clock as the acknowledge.
      slaveData_ = false;
      phase_ = Phase::AckOut;
      break;
    case Phase::AckOut:
      // Comes before loadByte, which may pull the line low again for the first data bit.
      slaveData_ = true;
      if (reading_) {
        phase_ = Phase::Transmit;
        loadByte();
      } else {
        phase_ = Phase::Receive;
        bits_ = 0;
        shift_ = 0;
      }
      break;
    case Phase::Transmit:
      ++bits_;
      // The eighth fall ends the byte, and the line is released for the master's acknowledge.
      // Before that, bits_ = 1 presents bit 6 of the byte, and so on down to bit 0.
      if (bits_ == 8) {
        phase_ = Phase::AckIn;
        slaveData_ = true;
      } else {
        slaveData_ = ((shift_ << bits_) & 0x80) != 0;
      }
      break;
    case Phase::AckIn:
      if (masterAck_) {
        phase_ = Phase::Transmit;
        loadByte();
      } else {
        phase_ = Phase::Idle;
        slaveData_ = true;
      }
      break;
    case Phase::Idle:
      break;
  }
}

// Reading can change state: the status port advances its counter and resets the attribute port,
// and the live register counts. The private line and status helpers take no lock and rely on the
// one held here.
std::uint8_t CompanionVga::read(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  switch (port) {
    case kAttributePort:
      return attributeIndex_;
    case kAttributeRead:
      return attribute_[attributeIndex_ & kAttributeIndexMask];
    case kMiscWrite:
      return 0;  // input status 0
    case kSequencerIndex:
      return sequencerIndex_;
    case kSequencerData:
      if (sequencerIndex_ == kChannelRegister) {
        std::uint8_t value = sequencer_[kChannelRegister] & ~kChannelInputs;
        if (clockLine()) value |= kClockIn;
        if (dataLine()) value |= kDataIn;
        return value;
      }
      return sequencer_[sequencerIndex_];
    case kMiscRead:
      return misc_;
    case kGraphicsIndex:
      return graphicsIndex_;
    case kGraphicsData:
      if (graphicsIndex_ == kLiveRegister) return knobs_.registerLive ? liveRegister_++ : graphics_[kLiveRegister];
      return graphics_[graphicsIndex_];
    case kCrtcIndex:
      return crtcIndex_;
    case kCrtcData:
      return crtc_[crtcIndex_];
    case kStatus:
      // The next write to the attribute port is then taken as an index, whatever came before.
      attributeData_ = false;
      return status();
    default:
      return 0xFF;
  }
}

void CompanionVga::write(std::uint16_t port, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  switch (port) {
    case kAttributePort:
      if (attributeData_) {
        attribute_[attributeIndex_ & kAttributeIndexMask] = value;
        ++writes_;
        attributeData_ = false;
      } else {
        attributeIndex_ = value;
        // Index 0x10 makes the next write data; 0x30 has the palette bit set, so the port goes on
        // expecting an index.
        attributeData_ = (value & kPaletteSource) == 0;
      }
      break;
    case kMiscWrite:
      misc_ = value;
      ++writes_;
      break;
    case kSequencerIndex:
      sequencerIndex_ = value;
      break;
    case kSequencerData: {
      // Both lines are sampled before the register changes, since linesChanged finds edges by
      // comparing old and new levels.
      const bool clock = clockLine();
      const bool data = dataLine();
      sequencer_[sequencerIndex_] =
          sequencerIndex_ == kChannelRegister ? static_cast<std::uint8_t>(value & ~kChannelInputs) : value;
      ++writes_;
      if (sequencerIndex_ == kChannelRegister) linesChanged(clock, data);
      break;
    }
    case kGraphicsIndex:
      graphicsIndex_ = value;
      break;
    case kGraphicsData:
      graphics_[graphicsIndex_] = value;
      ++writes_;
      break;
    case kCrtcIndex:
      crtcIndex_ = value;
      break;
    case kCrtcData:
      crtc_[crtcIndex_] = value;
      ++writes_;
      break;
    default:
      break;
  }
}

CompanionKnobs CompanionVga::knobs() const {
  std::lock_guard lock(mutex_);
  return knobs_;
}

// Takes effect without touching the channel: a removed monitor is noticed at the next write to the
// channel register, and a new EDID from the next byte loaded.
void CompanionVga::setKnobs(const CompanionKnobs& knobs) {
  std::lock_guard lock(mutex_);
  knobs_ = knobs;
}

std::uint8_t CompanionVga::miscOutput() const {
  std::lock_guard lock(mutex_);
  return misc_;
}

std::uint8_t CompanionVga::sequencer(std::uint8_t index) const {
  std::lock_guard lock(mutex_);
  return sequencer_[index];
}

std::uint8_t CompanionVga::graphics(std::uint8_t index) const {
  std::lock_guard lock(mutex_);
  return graphics_[index];
}

std::uint8_t CompanionVga::attribute(std::uint8_t index) const {
  std::lock_guard lock(mutex_);
  return attribute_[index & kAttributeIndexMask];
}

std::uint8_t CompanionVga::crtc(std::uint8_t index) const {
  std::lock_guard lock(mutex_);
  return crtc_[index];
}

// Counts data writes; selecting an index doesn't count.
std::size_t CompanionVga::registerWrites() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::size_t CompanionVga::edidBytesSent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

// Clears the registers and counters a guest can see and idles the slave. The knobs, the EDID
// offset, the status read count and the live register keep their values. A zero channel register
// means a disabled channel, so both lines read high.
void CompanionVga::powerLoss() {
  std::lock_guard lock(mutex_);
  misc_ = sequencerIndex_ = graphicsIndex_ = crtcIndex_ = attributeIndex_ = 0;
  attributeData_ = false;
  sequencer_.fill(0);
  graphics_.fill(0);
  crtc_.fill(0);
  attribute_.fill(0);
  writes_ = 0;
  phase_ = Phase::Idle;
  slaveData_ = true;
  sent_ = 0;
}

}  // namespace qlp::board
