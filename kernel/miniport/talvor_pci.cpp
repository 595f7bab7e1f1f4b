// The PCI set-up of the host bridge and the board, through the
// configuration ports.
#include <mutex>
#include <type_traits>

#include "ddk/hal.h"
#include "talvor.h"

namespace {

// Reaches PCI configuration space through an address port and a data port, and uses that to set up
// the host bridge and the board. Each access holds one lock across both port operations, because
// the data port acts on whichever address was written last. TalvorHwSetupPci identifies the bridge
// at bus 0, device 0, adjusts it, then enables and configures the board; whether `revision` is
// given decides if the companion VGA controller is programmed too.
constexpr std::uintptr_t kConfigAddressPort = 0xCF8;
constexpr std::uintptr_t kConfigDataPort = 0xCFC;
constexpr ULONG kConfigEnable = 0x80000000u;

// Host bridges the set-up knows.
constexpr std::uint16_t kBridge1166 = 0x1166;
constexpr std::uint16_t kBridge8086 = 0x8086;
constexpr std::uint8_t kRevisionOffset = 0x08;
constexpr std::uint8_t kUnknownRevision = 0xFF;
// The 0x1166 bridge: function 1, register 0x88 bits 0x307 must read 0x302.
constexpr std::uint8_t k1166Control = 0x88;
constexpr ULONG k1166Mask = 0x307;
// The 0x8086 bridge: register 0xA8 must read 0x302; bits 5-7 of 0x90 clear.
constexpr std::uint8_t k8086Control = 0xA8;
constexpr std::uint8_t k8086Flags = 0x90;
constexpr ULONG k8086FlagBits = 0xE0;
constexpr ULONG kBridgeSetting = 0x302;

// The board.
constexpr std::uint8_t kCommandOffset = 0x04;
constexpr std::uint16_t kMemorySpace = 0x0002;
constexpr ULONG kBoardConfig48 = 0x0F000002;

PULONG port(std::uintptr_t number) { return reinterpret_cast<PULONG>(number); }

// The address port and the data port are one pair for the whole machine:
// the devices of two boards must not interleave their accesses.
constinit std::mutex g_configPorts;
// With constinit this means the lock needs neither start-up code nor a destructor run at unload.
static_assert(std::is_trivially_destructible_v<std::mutex>);

// Bus 0, device 0, function 1, offset 0x88 gives 0x80000188. The low two offset bits are dropped,
// so accesses address whole dwords.
ULONG configAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t offset) {
  return kConfigEnable | ULONG{bus} << 16 | ULONG{device & 0x1Fu} << 11 | ULONG{function & 0x7u} << 8 |
         (offset & 0xFCu);
}

void writeCommand(std::uint8_t bus, std::uint8_t device, std::uint16_t command) {
  std::lock_guard lock(g_configPorts);
  WRITE_PORT_ULONG(port(kConfigAddressPort), configAddress(bus, device, 0, kCommandOffset));
  // A 16-bit write, because the upper half of this dword is the status register, where writing
  // ones clears bits.
  WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(kConfigDataPort), command);
}

}  // namespace

ULONG pciConfigRead(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t offset) {
  // The lock is not recursive, so a caller must not already hold it.
  std::lock_guard lock(g_configPorts);
  WRITE_PORT_ULONG(port(kConfigAddressPort), configAddress(bus, device, function, offset));
  return READ_PORT_ULONG(port(kConfigDataPort));
}

void pciConfigWrite(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t offset, ULONG value) {
  std::lock_guard lock(g_configPorts);
  WRITE_PORT_ULONG(port(kConfigAddressPort), configAddress(bus, device, function, offset));
  WRITE_PORT_ULONG(port(kConfigDataPort), value);
}

ULONG TalvorHwSetupPci(std::uint8_t bus, std::uint8_t device, std::uint16_t command, std::uint8_t* revision) {
  const auto vendor = static_cast<std::uint16_t>(pciConfigRead(0, 0, 0, 0) & 0xFFFF);
  switch (vendor) {
    case kBridge1166: {
      if (revision != nullptr) *revision = static_cast<std::uint8_t>(pciConfigRead(0, 0, 0, kRevisionOffset));
      const ULONG control = pciConfigRead(0, 0, 1, k1166Control);
      if ((control & k1166Mask) != kBridgeSetting) {
        // Changes only the masked bits: 0x5005 becomes 0x5302.
        pciConfigWrite(0, 0, 1, k1166Control, (control & ~k1166Mask) | kBridgeSetting);
        pciConfigRead(0, 0, 1, k1166Control);
      }
      break;
    }
    case kBridge8086: {
      if (revision != nullptr) *revision = kUnknownRevision;
      // Unlike the 0x1166 case, the whole dword is compared and replaced.
      if (pciConfigRead(0, 0, 0, k8086Control) != kBridgeSetting) {
        pciConfigWrite(0, 0, 0, k8086Control, kBridgeSetting);
        pciConfigRead(0, 0, 0, k8086Control);
      }
      const ULONG flags = pciConfigRead(0, 0, 0, k8086Flags);
      if ((flags & k8086FlagBits) != 0) pciConfigWrite(0, 0, 0, k8086Flags, flags & ~k8086FlagBits);
      break;
    }
    default:
      // Leaves before the board is touched and without writing `*revision`, so the caller's
      // initial value stands.
      return vendor;
  }
  // Memory decoding is forced on, since the board's registers are reached through a memory BAR:
  // command 0x0005 is written as 0x0007.
  writeCommand(bus, device, static_cast<std::uint16_t>(command | kMemorySpace));
  pciConfigWrite(bus, device, 0, kBoardConfigWord48, kBoardConfig48);
  const ULONG readBack = pciConfigRead(bus, device, 0, kBoardConfigWord48);
  if (revision != nullptr) return readBack;
  // A failure of -1 reaches the caller as 0xFFFFFFFF.
  return static_cast<ULONG>(TalvorHwInitCompanionVga());
}
