// The register and port accessors: mapped register addresses go to the
// board that owns them, ports to the machine; and the bus calls.
#include "ddk/hal.h"

#include <algorithm>
#include <cstdint>

#include "qlp/board/machine.h"

namespace {

using qlp::board::Board;

bool boardRegister(const volatile void* address, Board** board, std::uint32_t* offset) {
  qlp::board::Machine* machine = qlp::board::runningMachine();
  return machine != nullptr && machine->resolveRegister(address, board, offset);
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

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register) {
  Board* board;
  std::uint32_t offset;
  if (boardRegister(Register, &board, &offset)) return board->read8(offset);
  return *Register;
}

USHORT READ_REGISTER_USHORT(volatile USHORT* Register) {
  Board* board;
  std::uint32_t offset;
  if (boardRegister(Register, &board, &offset)) return board->read16(offset);
  return *Register;
}

ULONG READ_REGISTER_ULONG(volatile ULONG* Register) {
  Board* board;
  std::uint32_t offset;
  if (boardRegister(Register, &board, &offset)) return board->read32(offset);
  return *Register;
}

void WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value) {
  Board* board;
  std::uint32_t offset;
  if (boardRegister(Register, &board, &offset)) {
    board->write8(offset, Value);
  } else {
    *Register = Value;
  }
}

void WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value) {
  Board* board;
  std::uint32_t offset;
  if (boardRegister(Register, &board, &offset)) {
    board->write16(offset, Value);
  } else {
    *Register = Value;
  }
}

void WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value) {
  Board* board;
  std::uint32_t offset;
  if (boardRegister(Register, &board, &offset)) {
    board->write32(offset, Value);
  } else {
    *Register = Value;
  }
}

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
