// PCI identities of the maker's boards, shared by the miniport, the kernel
// OpenGL extension and the simulated board. These are values of our own.
#pragma once

#include <cstdint>

// The maker's PCI vendor identifier.
inline constexpr std::uint16_t kQlVendorId = 0xFA70;

// The device identifiers of the maker's four boards, in the order the kernel
// OpenGL extension compares them. The first is the board this driver set
// is built for; the simulated board carries it unless told otherwise.
inline constexpr std::uint16_t kQlBoardDeviceIds[4] = {0x0B01, 0x0B02, 0x0B03, 0x0B04};
inline constexpr std::uint16_t kQlBoardDeviceId = kQlBoardDeviceIds[0];

// Configuration dword 0 of the board: vendor in the low half, device in the
// high half.
inline constexpr std::uint32_t kQlBoardPciId =
    static_cast<std::uint32_t>(kQlVendorId) | static_cast<std::uint32_t>(kQlBoardDeviceId) << 16;

// The 4-byte board tag at register offset 0, read as one 32-bit word: the
// tag's first character is the word's low byte.
constexpr std::uint32_t qlBoardTag(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}
inline constexpr std::uint32_t kQlBoardTagM = qlBoardTag("M=DI");
inline constexpr std::uint32_t kQlBoardTagL = qlBoardTag("L=DI");

static_assert(kQlBoardTagM == 0x49443D4Du);

// The models the display tab tells apart. The boards of the first
// identifier carry a tag that names their model ("M=DI" a KQb, "L=DI" a
// KQa); the third identifier is a KQb, the fourth a KQa; anything else is a
// KQc.
inline constexpr std::uint16_t kQlTaggedBoardId = kQlBoardDeviceIds[0];
inline constexpr std::uint16_t kQlBoardIdKQb = kQlBoardDeviceIds[2];
inline constexpr std::uint16_t kQlBoardIdKQa = kQlBoardDeviceIds[3];
