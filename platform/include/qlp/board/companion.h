// The board's companion VGA controller: a PCI function of its own on bus 0
// (vendor 0x1013, device 0x00BC) that the machine has unless its
// configuration says otherwise. It answers the VGA ports 0x3C0 to 0x3DF
// while its I/O space is enabled, and its 4 KB BAR1, whose byte k is port
// 0x3C0 + k, through the register accessors only (as a board's BAR0).
//
// The register model stores what the ports write: miscellaneous output
// (0x3C2, read at 0x3CC), sequencer (0x3C4/0x3C5), graphics controller
// (0x3CE/0x3CF), CRT controller (0x3D4/0x3D5) and attribute controller
// (0x3C0, read at 0x3C1). Besides:
// - graphics-controller register 0x16 changes at every read (a live one);
// - 0x3DA's bit 0 (display enable) changes at every read and its bit 3
//   (vertical sync) is set for the last four of every sixteen reads; reading
//   0x3DA also sends the attribute port back to its index;
// - the attribute port alternates index and data; an index with bit 5 set
//   (the palette address source) leaves it at its index (the board's own
//   reading: it ends an access);
// - sequencer register 8 is the monitor channel: with bit 6 set, bit 0
//   drives the clock line and bit 1 the data line (open drain; clear bit 6
//   releases both), and reads show the clock line in bit 2 and the data line
//   in bit 7. An EDID slave at address 0xA0 sits on those lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "qlp/export.h"

namespace qlp::board {

using PhysAddr = std::uint32_t;

inline constexpr std::uint16_t kCompanionVendorId = 0x1013;
inline constexpr std::uint16_t kCompanionDeviceId = 0x00BC;
inline constexpr std::uint8_t kCompanionBus = 0;
inline constexpr std::uint8_t kCompanionDevice = 8;
inline constexpr PhysAddr kCompanionBar1 = 0xF0000000;
inline constexpr std::uint32_t kCompanionBar1Size = 4096;
inline constexpr std::uint16_t kVgaFirstPort = 0x3C0;
inline constexpr std::uint16_t kVgaPortCount = 0x20;

// A monitor's identification block.
using Edid = std::array<std::uint8_t, 128>;

// The block of the machine's monitor: the fixed header, a maker code and
// product of ours, version 1.3, feature byte 0xEA (stand-by, suspend and
// active-off), a 1024 x 768 timing, range limits, the name "Brevane 21" and
// its checksum.
QLP_API Edid defaultEdid();
// Sets the checksum byte (127) so that the block sums to 0.
QLP_API void sealEdid(Edid& edid);

// What the controller does. Settable at any time. A dead controller has
// neither a live register 0x16 nor live status bits.
struct CompanionKnobs {
  bool registerLive = true;  // graphics-controller register 0x16 changes as it is read
  std::uint8_t stuckStatus = 0;  // bits of 0x3DA that stay clear (0x09 for a dead one)
  bool monitor = true;       // the EDID slave answers
  Edid edid = defaultEdid();
};

class QLP_API CompanionVga {
 public:
  CompanionVga() = default;
  CompanionVga(const CompanionVga&) = delete;
  CompanionVga& operator=(const CompanionVga&) = delete;

  // Port access; `port` is 0x3C0 to 0x3DF (others read 0xFF and ignore
  // writes).
  std::uint8_t read(std::uint16_t port);
  void write(std::uint16_t port, std::uint8_t value);

  CompanionKnobs knobs() const;
  void setKnobs(const CompanionKnobs& knobs);

  // The model's registers, without side effects (tests).
  std::uint8_t miscOutput() const;
  std::uint8_t sequencer(std::uint8_t index) const;
  std::uint8_t graphics(std::uint8_t index) const;
  std::uint8_t attribute(std::uint8_t index) const;
  std::uint8_t crtc(std::uint8_t index) const;
  // Register writes since the last power loss, and bytes the EDID slave has
  // sent since then.
  std::size_t registerWrites() const;
  std::size_t edidBytesSent() const;

  // Power is lost: every register returns to 0, the monitor channel to
  // idle.
  void powerLoss();

 private:
  enum class Phase : std::uint8_t { Idle, Receive, AckOut, Transmit, AckIn };

  std::uint8_t status();
  bool clockLine() const;
  bool dataLine() const;
  void linesChanged(bool oldClock, bool oldData);
  void loadByte();

  mutable std::mutex mutex_;
  CompanionKnobs knobs_;
  std::uint8_t misc_ = 0;
  std::uint8_t sequencerIndex_ = 0;
  std::uint8_t graphicsIndex_ = 0;
  std::uint8_t crtcIndex_ = 0;
  std::uint8_t attributeIndex_ = 0;
  bool attributeData_ = false;
  std::array<std::uint8_t, 256> sequencer_{};
  std::array<std::uint8_t, 256> graphics_{};
  std::array<std::uint8_t, 256> crtc_{};
  std::array<std::uint8_t, 32> attribute_{};
  std::uint8_t liveRegister_ = 0;
  std::uint32_t statusReads_ = 0;
  std::size_t writes_ = 0;

  // The EDID slave.
  Phase phase_ = Phase::Idle;
  bool addressNext_ = false;
  bool reading_ = false;
  bool slaveData_ = true;  // released
  bool masterAck_ = false;
  unsigned bits_ = 0;
  std::uint8_t shift_ = 0;
  std::uint8_t pointer_ = 0;
  std::size_t sent_ = 0;
};

}  // namespace qlp::board
