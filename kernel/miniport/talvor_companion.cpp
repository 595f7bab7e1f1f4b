// The board's companion VGA controller: its programming after a cold
// power-up, through its BAR1 view of the VGA ports, and the monitor channel
// on its sequencer register 8, through the VGA ports themselves.
#include <iterator>

#include "ddk/hal.h"
#include "talvor.h"

namespace {

// Drives the board's companion VGA controller in two independent ways. The set-up scans PCI for
// it, maps its BAR1, writes a fixed register sequence and unmaps it again. The monitor channel
// uses port I/O instead: ddcBegin saves the sequencer state and selects register 8, the line
// operations then work on the data port alone, and ddcEnd puts the saved state back. A wait that
// runs out sets `broken` in the private area, which turns the later line operations into no-ops
// until the next ddcBegin clears it.
constexpr ULONG kCompanionId = 0x00BC1013;  // device << 16 | vendor
constexpr std::uint8_t kIdOffset = 0x00;
constexpr std::uint8_t kCommandOffset = 0x04;
constexpr std::uint8_t kBar1Offset = 0x14;
constexpr std::uint8_t kConfigBytes = 64;
constexpr ULONG kIoSpace = 0x1;
// The low four bits of a memory BAR are attribute bits, not address: 0xF0000008 gives 0xF0000000.
constexpr ULONG kBarMask = ~0xFu;
constexpr ULONG kBarBytes = 4096;

// Where the set-up looks (buses 2, 1, 0; devices 16 down to 0) and where
// the monitor channel looks (bus 0, devices 0 to 31).
constexpr std::uint8_t kSetupBuses[] = {2, 1, 0};
constexpr std::uint8_t kSetupLastDevice = 16;
constexpr std::uint8_t kChannelBus = 0;
constexpr std::uint8_t kChannelDevices = 32;

// VGA ports.
constexpr std::uint16_t kAttribute = 0x3C0;
constexpr std::uint16_t kMisc = 0x3C2;
constexpr std::uint16_t kSequencerIndex = 0x3C4;
constexpr std::uint16_t kSequencerData = 0x3C5;
constexpr std::uint16_t kGraphicsIndex = 0x3CE;
constexpr std::uint16_t kGraphicsData = 0x3CF;
constexpr std::uint16_t kCrtcIndex = 0x3D4;
constexpr std::uint16_t kCrtcData = 0x3D5;
constexpr std::uint16_t kStatus = 0x3DA;
constexpr std::uint16_t kFirstPort = kAttribute;

// The programming.
constexpr std::uint8_t kMiscValue = 0x67;
constexpr std::uint8_t kPaletteSource = 0x20;
constexpr std::uint8_t kAttributeValues[] = {0x00, 0x02, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                             0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
// As in the attribute table, the position is the register index, so inserting or dropping a value
// shifts the ones behind it.
constexpr std::uint8_t kCrtcValues[] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                        0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x01, 0xE0, 0x9C, 0xAE,
                                        0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF, 0x19};

// The monitor channel.
constexpr std::uint8_t kLiveRegister = 0x16;
constexpr std::uint8_t kChannelRegister = 8;
constexpr std::uint8_t kChannelStart = 0x43;
constexpr std::uint8_t kClockOut = 0x01;
constexpr std::uint8_t kDataOut = 0x02;
constexpr std::uint8_t kClockIn = 0x04;
constexpr std::uint8_t kDataIn = 0x80;
constexpr std::uint8_t kDisplayEnable = 0x01;
constexpr std::uint8_t kVerticalSync = 0x08;

// Bounded waits on the companion; at a limit the monitor read fails.
constexpr qlp::PollLimit kLiveProbe{"miniport.vgaProbe", 255};
constexpr qlp::PollLimit kLineCycle{"miniport.ddcLine", 100000};
constexpr qlp::PollLimit kSyncWait{"miniport.ddcVsync", 100000};

// The HAL takes a port number in pointer form; nothing is dereferenced here.
UCHAR in(std::uint16_t port) { return READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(std::uintptr_t{port})); }
void out(std::uint16_t port, UCHAR value) { WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(std::uintptr_t{port}), value); }

// The companion's BAR1 view of the VGA ports.
class VgaView {
 public:
  // Borrows the mapping: the view is usable only until the caller unmaps `base`.
  explicit VgaView(volatile UCHAR* base) : base_(base) {}
  // BAR1 offset 0 stands for port 0x3C0, so port 0x3D5 is written at base + 0x15.
  void write(std::uint16_t port, UCHAR value) const { WRITE_REGISTER_UCHAR(base_ + (port - kFirstPort), value); }
  void sequencer(UCHAR index, UCHAR value) const {
    write(kSequencerIndex, index);
    write(kSequencerData, value);
  }

 private:
  volatile UCHAR* base_;
};

// Graphics-controller register 0x16 of a live controller changes as it is
// read; the index is left as found.
bool registerLive() {
  const UCHAR index = in(kGraphicsIndex);
  out(kGraphicsIndex, kLiveRegister);
  const UCHAR first = in(kGraphicsData);
  // One differing read is enough; a register that keeps its first value up to the limit counts as
  // not live.
  const bool live = qlp::pollUntil(kLiveProbe, [&] { return in(kGraphicsData) != first; });
  out(kGraphicsIndex, index);
  return live;
}

bool channelFound() {
  for (std::uint8_t device = 0; device < kChannelDevices; ++device) {
    // The channel works through the VGA ports, so a companion with I/O decoding switched off is
    // passed over.
    if (pciConfigRead(kChannelBus, device, 0, kIdOffset) == kCompanionId &&
        (pciConfigRead(kChannelBus, device, 0, kCommandOffset) & kIoSpace) != 0) {
      // The first match settles the answer; later devices are not tried if its register holds
      // still.
      return registerLive();
    }
  }
  return false;
}

// The line operations receive the device extension while begin and end receive the host record;
// both arrive at the same channel.
MonitorChannel& channelOf(PVOID extension) { return privateOf(&headerOf(extension)->host).channel; }

bool statusBit(std::uint8_t bit, bool set) { return ((in(kStatus) & bit) != 0) == set; }

// Sets one output bit of the channel register and waits one display-enable
// cycle.
void writeLine(PVOID extension, std::uint8_t bit, UCHAR level) {
  MonitorChannel& channel = channelOf(extension);
  if (channel.broken) return;
  // Works only while the sequencer index still selects register 8, as ddcBegin left it.
  // Read-modify-write keeps the other line: from 0x43, clock low gives 0x42, then data low gives
  // 0x40.
  const UCHAR current = in(kSequencerData);
  out(kSequencerData, static_cast<UCHAR>(level != 0 ? current | bit : current & ~bit));
  // Low, high, low spans one complete high phase wherever in the cycle the call starts, so the
  // line is held for at least that long.
  const bool cycled = qlp::pollUntil(kLineCycle, [] { return statusBit(kDisplayEnable, false); }) &&
                      qlp::pollUntil(kLineCycle, [] { return statusBit(kDisplayEnable, true); }) &&
                      qlp::pollUntil(kLineCycle, [] { return statusBit(kDisplayEnable, false); });
  if (!cycled) channel.broken = true;
}

BOOLEAN readLine(PVOID extension, std::uint8_t bit) {
  // A broken channel reads low without touching the port, the same answer noRead gives.
  if (channelOf(extension).broken) return FALSE;
  return (in(kSequencerData) & bit) != 0 ? TRUE : FALSE;
}

void ddcEnd(ModuleHostRecord* host, const UCHAR* block) {
  const MonitorChannel& channel = privateOf(host).channel;
  // Register 8 has to be selected while its data is restored, so the saved index goes back last.
  // This also runs for a broken channel.
  out(kSequencerIndex, kChannelRegister);
  out(kSequencerData, channel.sequencerData);
  out(kSequencerIndex, channel.sequencerIndex);
  constexpr std::size_t kFeatures = 0x18;
  constexpr UCHAR kFeatureStandBy = 0x80;
  constexpr UCHAR kFeatureSuspend = 0x40;
  for (ChildPowerEntry& entry : host->children) {
    if (entry.kind != kChildMonitor || entry.supportedStates == 0) continue;
    // States learned from an earlier read are dropped first, so a failed read (null block) leaves
    // none of the three set.
    entry.supportedStates &= static_cast<std::uint8_t>(~(kStateFallback | kStateStandBy | kStateSuspend));
    if (block == nullptr) continue;
    // Byte 0x18 of the block decides: 0xC0 gives stand-by and suspend, 0x40 gives fallback and
    // suspend, 0x00 gives fallback alone.
    entry.supportedStates |= (block[kFeatures] & kFeatureStandBy) != 0 ? kStateStandBy : kStateFallback;
    if ((block[kFeatures] & kFeatureSuspend) != 0) entry.supportedStates |= kStateSuspend;
  }
}

// What replaces every operation of the channel when there is no companion:
// nothing happens and the lines read low, so that the read fails.
void noBegin(ModuleHostRecord*) {}
void noEnd(ModuleHostRecord*, const UCHAR*) {}
void noWrite(PVOID, UCHAR) {}
BOOLEAN noRead(PVOID) { return FALSE; }
void noWait(PVOID) {}
constexpr MonitorChannelOps kNoChannel{noBegin, noEnd, noWrite, noWrite, noRead, noRead, noWait};

void ddcBegin(ModuleHostRecord* host) {
  MonitorChannel& channel = privateOf(host).channel;
  // Clears `broken` from the previous read, giving the channel a fresh start.
  channel = MonitorChannel{};
  if (!channelFound()) {
    // ddcEnd does not check that anything was saved; after this early return it would write the
    // zeroed index and data to the ports. The replacement stays until TalvorHwInitialize binds the
    // channel again.
    host->monitor = kNoChannel;
    return;
  }
  // The order matters: the old index is read before it is overwritten, and the old data only once
  // register 8 is selected.
  channel.sequencerIndex = in(kSequencerIndex);
  out(kSequencerIndex, kChannelRegister);
  channel.sequencerData = in(kSequencerData);
  // 0x43 contains both output bits (0x01 and 0x02), so clock and data start high.
  out(kSequencerData, kChannelStart);
}

void ddcWriteClock(PVOID extension, UCHAR level) { writeLine(extension, kClockOut, level); }
void ddcWriteData(PVOID extension, UCHAR level) { writeLine(extension, kDataOut, level); }
BOOLEAN ddcReadClock(PVOID extension) { return readLine(extension, kClockIn); }
BOOLEAN ddcReadData(PVOID extension) { return readLine(extension, kDataIn); }

void ddcWaitVsync(PVOID extension) {
  MonitorChannel& channel = channelOf(extension);
  if (channel.broken) return;
  // Waiting for low before high catches the start of a sync pulse instead of the remainder of one
  // already running.
  if (!qlp::pollUntil(kSyncWait, [] { return statusBit(kVerticalSync, false); }) ||
      !qlp::pollUntil(kSyncWait, [] { return statusBit(kVerticalSync, true); })) {
    channel.broken = true;
  }
}

}  // namespace

const MonitorChannelOps kTalvorMonitorChannel{ddcBegin,     ddcEnd,      ddcWriteClock, ddcWriteData,
                                              ddcReadClock, ddcReadData, ddcWaitVsync};

LONG TalvorHwInitCompanionVga() {
  ULONG bar1 = 0;
  bool found = false;
  for (std::uint8_t bus : kSetupBuses) {
    // `device` is a signed int so that the countdown can pass 0 and stop. The loop ends as soon as
    // `found` is set, which keeps `bar1` from being overwritten by the next device.
    for (int device = kSetupLastDevice; device >= 0 && !found; --device) {
      ULONG config[kConfigBytes / 4];
      for (std::uint8_t i = 0; i < std::size(config); ++i) {
        config[i] = pciConfigRead(bus, static_cast<std::uint8_t>(device), 0, static_cast<std::uint8_t>(4 * i));
      }
      found = config[kIdOffset / 4] == kCompanionId;
      bar1 = config[kBar1Offset / 4] & kBarMask;
    }
    if (found) break;
  }
  if (!found) return -1;
  PHYSICAL_ADDRESS physical{};
  physical.QuadPart = bar1;
  // Mapped uncached so that the writes reach the controller itself, one by one and in program
  // order.
  auto* base = static_cast<volatile UCHAR*>(MmMapIoSpace(physical, kBarBytes, MmNonCached));
  if (base == nullptr) return -1;
  const VgaView vga(base);

  vga.write(kMisc, kMiscValue);
  vga.sequencer(0, 1);
  vga.sequencer(0, 3);
  vga.sequencer(1, 1);
  for (std::size_t i = 0; i < std::size(kAttributeValues); ++i) {
    const auto index = static_cast<UCHAR>(i);
    vga.write(kAttribute, index);
    vga.write(kAttribute, kAttributeValues[i]);
    vga.write(kAttribute, index | kPaletteSource);
  }
  for (std::size_t i = 0; i < std::size(kCrtcValues); ++i) {
    vga.write(kCrtcIndex, static_cast<UCHAR>(i));
    vga.write(kCrtcData, kCrtcValues[i]);
  }
  // Lands in sequencer register 1: that index was selected before the two loops, and they write
  // only attribute and CRTC ports.
  vga.write(kSequencerData, 3);
  vga.sequencer(0, 0);
  vga.sequencer(1, 3);
  vga.write(kSequencerIndex, 2);
  vga.sequencer(3, 0);
  vga.sequencer(4, 2);

  // The length has to be the one that was mapped; the cast only removes `volatile`.
  MmUnmapIoSpace(const_cast<UCHAR*>(base), kBarBytes);
  return 0;
}
