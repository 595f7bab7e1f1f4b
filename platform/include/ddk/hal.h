// Register and I/O-port accessors of the kernel side.
//
// The register forms take an address inside a mapping of a register range
// (such a mapping has no access rights of its own: only these accessors reach
// the board's registers through it); on any other address they read or write
// the memory there. The port forms take the port number as the address.
#pragma once

#include "qlp/export.h"
#include "win32/types.h"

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

}  // extern "C"
