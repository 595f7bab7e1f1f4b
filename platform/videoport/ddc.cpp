// The video port's DDC monitor-read service: an I2C master on the
// miniport's monitor-channel line callbacks, reading the monitor's
// identification block as DDC2B does.
#include <array>
#include <cstring>

#include "ddk/videoport.h"
#include "qlp/limits.h"

namespace {

constexpr ULONG kBlockBytes = 128;
constexpr UCHAR kWriteAddress = 0xA0;
constexpr UCHAR kReadAddress = 0xA1;
constexpr std::array<UCHAR, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// A clock line the slave holds low is waited for, at most this many reads.
constexpr qlp::PollLimit kClockHigh{"videoport.ddcClock", 10000};

class I2cMaster {
 public:
  I2cMaster(PVOID extension, const I2C_FNC_TABLE& lines) : extension_(extension), lines_(lines) {}

  bool start() {
    data(1);
    if (!clockHigh()) return false;
    data(0);
    clock(0);
    return true;
  }

  bool stop() {
    data(0);
    if (!clockHigh()) return false;
    data(1);
    return true;
  }

  // Sends a byte; true when the slave acknowledged it.
  bool send(UCHAR byte) {
    for (int bit = 7; bit >= 0; --bit) {
      if (!writeBit(((byte >> bit) & 1) != 0)) return false;
    }
    bool low = false;
    return readBit(&low) && !low;
  }

  // Receives a byte and acknowledges it (or not, for the last one).
  bool receive(UCHAR* byte, bool acknowledge) {
    UCHAR value = 0;
    for (int i = 0; i < 8; ++i) {
      bool high = false;
      if (!readBit(&high)) return false;
      value = static_cast<UCHAR>(value << 1 | (high ? 1 : 0));
    }
    *byte = value;
    return writeBit(!acknowledge);
  }

 private:
  void clock(UCHAR level) { lines_.WriteClockLine(extension_, level); }
  void data(UCHAR level) { lines_.WriteDataLine(extension_, level); }

  bool clockHigh() {
    clock(1);
    return qlp::pollUntil(kClockHigh, [&] { return lines_.ReadClockLine(extension_) != FALSE; });
  }

  bool writeBit(bool high) {
    data(high ? 1 : 0);
    if (!clockHigh()) return false;
    clock(0);
    return true;
  }

  // The line's level while the clock is high (the data line released).
  bool readBit(bool* high) {
    data(1);
    if (!clockHigh()) return false;
    *high = lines_.ReadDataLine(extension_) != FALSE;
    clock(0);
    return true;
  }

  PVOID extension_;
  const I2C_FNC_TABLE& lines_;
};

bool readBlock(PVOID extension, const I2C_FNC_TABLE& lines, std::array<UCHAR, kBlockBytes>& block) {
  I2cMaster master(extension, lines);
  lines.WaitVsync(extension);
  if (!master.start() || !master.send(kWriteAddress) || !master.send(0)) {
    master.stop();
    return false;
  }
  if (!master.start() || !master.send(kReadAddress)) {
    master.stop();
    return false;
  }
  for (ULONG i = 0; i < kBlockBytes; ++i) {
    if (!master.receive(&block[i], i + 1 < kBlockBytes)) {
      master.stop();
      return false;
    }
  }
  return master.stop();
}

bool validBlock(const std::array<UCHAR, kBlockBytes>& block) {
  if (std::memcmp(block.data(), kHeader.data(), kHeader.size()) != 0) return false;
  UCHAR sum = 0;
  for (UCHAR byte : block) sum = static_cast<UCHAR>(sum + byte);
  return sum == 0;
}

}  // namespace

extern "C" BOOLEAN VideoPortDDCMonitorHelper(PVOID extension, PVOID control, PUCHAR buffer, ULONG size) {
  const auto* lines = static_cast<const I2C_FNC_TABLE*>(control);
  if (lines == nullptr || lines->Size < sizeof(I2C_FNC_TABLE) || lines->WriteClockLine == nullptr ||
      lines->WriteDataLine == nullptr || lines->ReadClockLine == nullptr || lines->ReadDataLine == nullptr ||
      lines->WaitVsync == nullptr || buffer == nullptr || size < kBlockBytes) {
    return FALSE;
  }
  std::array<UCHAR, kBlockBytes> block{};
  if (!readBlock(extension, *lines, block) || !validBlock(block)) return FALSE;
  std::memcpy(buffer, block.data(), block.size());
  return TRUE;
}
