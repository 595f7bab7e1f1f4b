// Register and I/O-port accessors of the kernel side, and the HAL's bus
// calls.
//
// The register forms take an address inside a mapping of a register range
// (such a mapping has no access rights of its own: only these accessors reach
// the board's registers through it); on any other address they read or write
// the memory there. The port forms take the port number as the address.
#pragma once

#include "ddk/kernel.h"
#include "qlp/export.h"
#include "win32/types.h"

// A PCI slot number of the bus calls: device in bits 0-4, function in 5-7.
constexpr ULONG qlPciSlot(ULONG device, ULONG function) { return (device & 0x1F) | (function & 0x7) << 5; }

extern "C" {

QLP_API UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register);
QLP_API USHORT READ_REGISTER_USHORT(volatile USHORT* Register);
QLP_API ULONG READ_REGISTER_ULONG(volatile ULONG* Register);
QLP_API void WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value);
QLP_API void WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value);
QLP_API void WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value);

QLP_API UCHAR READ_PORT_UCHAR(PUCHAR Port);
QLP_API USHORT READ_PORT_USHORT(PUSHORT Port);
QLP_API ULONG READ_PORT_ULONG(PULONG Port);
QLP_API void WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value);
QLP_API void WRITE_PORT_USHORT(PUSHORT Port, USHORT Value);
QLP_API void WRITE_PORT_ULONG(PULONG Port, ULONG Value);

// The configuration space of a PCI function (at most 256 bytes from the
// start). Answers the bytes transferred: 0 for an absent function or another
// bus-data type.
QLP_API ULONG HalGetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                            ULONG Length);
// The system's physical address of a bus address. *AddressSpace: 0 memory,
// 1 I/O (in and out). FALSE for an address the bus cannot reach (at or above
// 4 GB, or beyond the I/O ports for I/O space).
QLP_API BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber,
                                       PHYSICAL_ADDRESS BusAddress, PULONG AddressSpace,
                                       PHYSICAL_ADDRESS* TranslatedAddress);

}  // extern "C"
