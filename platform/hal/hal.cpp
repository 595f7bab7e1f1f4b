// The register and port accessors: mapped register addresses go to the
// board that owns them (or to the companion VGA controller), ports to the
// machine; and the bus calls.
#include "ddk/hal.h"

#include <algorithm>
#include <cstdint>

#include "qlp/board/machine.h"

namespace {

// A read of a mapped address: whether it was one, and the value.
struct MappedRead {
  bool mapped;
  std::uint32_t value;
};

// The companion's BAR1, apart from the registers' path: its offset is an
// out-parameter, and a local whose address is taken costs the call a
// guarded stack frame in the sanitizer builds (every register access goes
// through here).
[[gnu::noinline]] MappedRead readCompanion(qlp::board::Machine& machine, const volatile void* address,
                                           unsigned width) {
  std::uint32_t offset;
  if (!machine.resolveCompanion(address, &offset)) return {false, 0};
  return {true, machine.readCompanionBar(offset, width)};
}

[[gnu::noinline]] bool writeCompanion(qlp::board::Machine& machine, volatile void* address, unsigned width,
                                      std::uint32_t value) {
  std::uint32_t offset;
  if (!machine.resolveCompanion(address, &offset)) return false;
  machine.writeCompanionBar(offset, width, value);
  return true;
}

// Reads `width` bytes at a mapped register address: a board's register or
// a byte of the companion's BAR1. Not mapped for any other address.
MappedRead readMapped(const volatile void* address, unsigned width) {
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return {false, 0};
  if (const auto [board, offset] = machine->registerAt(address); board != nullptr) {
    return {true, width == 1 ? board->read8(offset) : width == 2 ? board->read16(offset) : board->read32(offset)};
  }
  return readCompanion(*machine, address, width);
}

bool writeMapped(volatile void* address, unsigned width, std::uint32_t value) {
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return false;
  if (const auto [board, offset] = machine->registerAt(address); board != nullptr) {
    if (width == 1) {
      board->write8(offset, static_cast<std::uint8_t>(value));
    } else if (width == 2) {
      board->write16(offset, static_cast<std::uint16_t>(value));
    } else {
      board->write32(offset, value);
    }
    return true;
  }
  return writeCompanion(*machine, address, width, value);
}

template <typename T>
T readRegister(volatile T* r) {
  const MappedRead read = readMapped(r, sizeof(T));
  return read.mapped ? static_cast<T>(read.value) : *r;
}

template <typename T>
void writeRegister(volatile T* r, T value) {
  if (!writeMapped(r, sizeof(T), value)) *r = value;
}

// A port number, or -1 for an address that cannot be one.
long portOf(const void* port) {
  const auto value = reinterpret_cast<std::uintptr_t>(port);
  return value <= 0xFFFF ? static_cast<long>(value) : -1;
}

std::uint32_t readPort(const void* port, unsigned width) {
  const long number = portOf(port);
  if (number < 0) return 0xFFFFFFFFu;
  return qlp::board::machine().readPort(static_cast<std::uint16_t>(number), width);
}

void writePort(const void* port, unsigned width, std::uint32_t value) {
  const long number = portOf(port);
  if (number >= 0) qlp::board::machine().writePort(static_cast<std::uint16_t>(number), width, value);
}

}  // namespace

extern "C" {

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register) { return readRegister(Register); }
USHORT READ_REGISTER_USHORT(volatile USHORT* Register) { return readRegister(Register); }
ULONG READ_REGISTER_ULONG(volatile ULONG* Register) { return readRegister(Register); }
void WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value) { writeRegister(Register, Value); }
void WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value) { writeRegister(Register, Value); }
void WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value) { writeRegister(Register, Value); }

UCHAR READ_PORT_UCHAR(PUCHAR Port) { return static_cast<UCHAR>(readPort(Port, 1)); }
USHORT READ_PORT_USHORT(PUSHORT Port) { return static_cast<USHORT>(readPort(Port, 2)); }
ULONG READ_PORT_ULONG(PULONG Port) { return readPort(Port, 4); }
void WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value) { writePort(Port, 1, Value); }
void WRITE_PORT_USHORT(PUSHORT Port, USHORT Value) { writePort(Port, 2, Value); }
void WRITE_PORT_ULONG(PULONG Port, ULONG Value) { writePort(Port, 4, Value); }

ULONG HalGetBusData(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG length) {
  constexpr ULONG kConfigBytes = 256;
  if (type != PCIConfiguration || buffer == nullptr || bus > 0xFF) return 0;
  qlp::board::Machine& machine = qlp::board::machine();
  const auto device = static_cast<std::uint8_t>(slot & 0x1F);
  const auto function = static_cast<std::uint8_t>((slot >> 5) & 0x7);
  if (!machine.pciPresent(static_cast<std::uint8_t>(bus), device, function)) return 0;
  const ULONG count = std::min(length, kConfigBytes);
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (ULONG i = 0; i < count; ++i) {
    out[i] = static_cast<std::uint8_t>(machine.pciRead(static_cast<std::uint8_t>(bus), device, function, i, 1));
  }
  return count;
}

BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE type, ULONG bus, PHYSICAL_ADDRESS busAddress, PULONG addressSpace,
                               PHYSICAL_ADDRESS* translated) {
  if (type != PCIBus || bus > 0xFF || addressSpace == nullptr || translated == nullptr) return FALSE;
  // The machine's buses see physical memory one to one, below 4 GB; I/O
  // space is the 64 K ports.
  const std::int64_t limit = (*addressSpace & 1) != 0 ? 0xFFFF : 0xFFFFFFFFll;
  if (busAddress.QuadPart < 0 || busAddress.QuadPart > limit) return FALSE;
  *translated = busAddress;
  return TRUE;
}

}  // extern "C"
