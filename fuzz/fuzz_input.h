// The input formats of the fuzz programs, read by the programs and written by
// the seed generator.
//
// Escape program (escape_fuzz): OglEscape through ExtEscape.
//   u8  set-up: bit 0 creates the base kernel context before the calls,
//       bit 1 also attaches it to the window, bit 2 creates it while the
//       pool has no block to give it (it then copies every buffer), bit 3
//       opens kCrowdWindows more windows with pixel formats first (so that
//       a new window of the input finds no window-identifier slot free)
//   u16 arena bytes n, then n bytes: the start of the client arena (the rest
//       of the arena is zero)
//   then up to kMaxCalls calls, each
//     u8  what the call is (callKind: a CallKind, mostly an escape)
//     u32 escape number
//     u16 input size, u16 output size (each at most kMaxBuffer)
//     the input bytes (missing ones are 0)
//   Only the escapes have an output. The other calls change what the
//   escapes meet, from the input bytes:
//     ClientWrite   stores the bytes from byte 8 on at the address the first
//                   word names (as the device module fills its DMA buffers),
//                   when the client may write there: its arena, or board
//                   memory mapped into its process
//     MoveWindow    i16 x, y, width, height of the window
//     WindowRegion  the window's visible region: up to 16 rectangles of
//                   i16 left, top, right, bottom, each at most 2048 pixels
//                   wide and high, less what the earlier ones cover (a
//                   region's rectangles lie apart)
//     SwapBuffers   SwapBuffers on the window's DC
//     NewWindow     the window destroyed and a new one made in its place,
//                   u8 pixel format (1 + byte modulo the display's count)
//     Setting       one of the extension's OpenGL settings as the user's
//                   value: u8 the setting (modulo their count), then its
//                   text (REG_SZ; a number of 4 bytes for a REG_DWORD
//                   setting); no text removes the value. The registry is as
//                   before after the input.
//     OtherProcess  the calls go on as the input's other process
//     EndProcess    the current process ends (its contexts are cleaned up);
//                   the calls go on as a new process of the same id
//   After an input that changed the window, a new standard window (format
//   1 at 100, 100, 320 x 240) takes its place. The display is 640 x 480 at
//   32 bits per pixel.
//
// Miniport program (miniport_fuzz): the request routine through
// EngDeviceIoControl.
//   up to kMaxCalls requests, each
//     u32 request code
//     u16 input size, u16 output size (each at most kMaxBuffer)
//     the input bytes
//
// Client addresses. Every 8-byte-aligned word of an escape's input and of the
// client arena whose top 16 bits are kAddressTag names an address of the
// program instead of its own value: bits 40 to 47 the region, bits 0 to 31
// the offset (taken modulo the region's size).
//   User    the client's memory: a guard page, the read-write arena, a
//           read-only area and another guard page; offset 0 is the arena's
//           first byte, the offset counts from the first guard page's start
//           (so offsets below kGuardBytes and past the read-only area fall on
//           guard pages)
//   Kernel  a block of kernel memory (EngAllocMem)
//   Output  the pointer-sized word at that offset of the outputs the earlier
//           calls of this input received, one after the other
//   Low     the offset itself (the lowest page, never mapped)
// Words that are not addresses keep their value, except the address of
// memory the client does not own (the program's own, the platform's), which
// becomes one in the lowest page: in this process the client shares its
// address space with them, which no client does.
//
// Every 4-byte-aligned word of an OPENGL_CMD packet (after the addresses)
// whose top 16 bits are kContextTag names the offset-th kernel context of
// the input (the base context first, then those that QLCMD_CREATE_CONTEXT
// answered, in order; 0 while there is none): the header's kernelContext,
// or QLCMD_SHARE_LISTS's destination. A pointer-sized word after the header
// that a context's id made the address of memory the client does not own
// (an id in its upper half) becomes one in the lowest page, as above.
//
// Every 4-byte-aligned word of an OPENGL_CMD packet whose top 16 bits are
// kProcessTag names the input's process of bit 0 of the rest (the first or
// the other): the process ids of the texture requests.
//
// In a request's input the same tags name an earlier request's outputs
// (region Output) or the request's own input (any other region). The two
// requests whose records hold kernel addresses of their sender
// (IOCTL_QL_READ_CONFIG, IOCTL_QL_DEBUG_PRINT) always get addresses inside
// the request's input, whose last byte is made a NUL, and a result buffer of
// exactly the size named: the program plays a sender that keeps the
// request's contract.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace qlfuzz {

inline constexpr std::size_t kMaxCalls = 16;
inline constexpr std::size_t kMaxBuffer = 4096;

inline constexpr std::uint64_t kAddressTag = 0xC11E;
inline constexpr std::uint32_t kContextTag = 0xC7C7;
inline constexpr std::uint32_t kProcessTag = 0xC9C9;
inline constexpr unsigned kTagShift = 48;
inline constexpr unsigned kRegionShift = 40;

enum class Region : std::uint8_t { User, Kernel, Output, Low };
inline constexpr unsigned kRegions = 4;

// The client arena's layout, from the first guard page on.
inline constexpr std::size_t kGuardBytes = 4096;
inline constexpr std::size_t kArenaBytes = 128 * 1024;
inline constexpr std::size_t kReadOnlyBytes = 8 * 1024;
inline constexpr std::size_t kUserSpan = kGuardBytes + kArenaBytes + kReadOnlyBytes + kGuardBytes;

// Where the base kernel context's client records lie in the arena (the
// kernel secures the private record, and publishes the others).
inline constexpr std::uint32_t kBaseDsmPrivate = 64 * 1024;
inline constexpr std::uint32_t kBaseDsmPublic = 88 * 1024;
inline constexpr std::uint32_t kBaseDiPublic = 90 * 1024;
inline constexpr std::uint32_t kBaseOglContext = 92 * 1024;

// Set-up bits of the escape program.
inline constexpr std::uint8_t kSetupCreateContext = 0x1;
inline constexpr std::uint8_t kSetupAttachWindow = 0x2;
inline constexpr std::uint8_t kSetupCopyMode = 0x4;
inline constexpr std::uint8_t kSetupCrowd = 0x8;
inline constexpr unsigned kCrowdWindows = 14;
// What a call of the escape program is.
enum class CallKind : std::uint8_t {
  DesktopEscape,
  WindowEscape,
  ClientWrite,
  MoveWindow,
  WindowRegion,
  SwapBuffers,
  NewWindow,
  OtherProcess,
  EndProcess,
  Setting,
};
inline constexpr unsigned kCallKinds = 10;

// The kind of a call byte: modulo 32, a CallKind, and beyond the kinds an
// escape (on the desktop's DC when even), so that most calls are escapes.
constexpr CallKind callKind(std::uint8_t byte) {
  constexpr unsigned kKindSpan = 32;
  const unsigned value = byte % kKindSpan;
  return static_cast<CallKind>(value < kCallKinds ? value : value & 1);
}

constexpr std::uint64_t tagged(Region region, std::uint32_t offset) {
  return kAddressTag << kTagShift | std::uint64_t{static_cast<std::uint8_t>(region)} << kRegionShift | offset;
}
// An address in the client arena.
constexpr std::uint64_t arenaAddress(std::uint32_t arenaOffset) {
  return tagged(Region::User, static_cast<std::uint32_t>(kGuardBytes + arenaOffset));
}
// The offset-th kernel context of the input.
constexpr std::uint32_t contextRef(std::uint16_t index) {
  return kContextTag << 16 | index;
}

constexpr bool isTagged(std::uint64_t word) { return word >> kTagShift == kAddressTag; }
constexpr Region regionOf(std::uint64_t word) {
  return static_cast<Region>((word >> kRegionShift & 0xFF) % kRegions);
}
constexpr std::uint32_t offsetOf(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
constexpr bool isContextRef(std::uint32_t word) { return word >> 16 == kContextTag; }
// The input's first (0) or other (1) process.
constexpr std::uint32_t processRef(unsigned which) { return kProcessTag << 16 | (which & 1); }
constexpr bool isProcessRef(std::uint32_t word) { return word >> 16 == kProcessTag; }

// Reads an input front to back; past its end everything reads as 0.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  template <typename T>
  T take() {
    T value{};
    const std::size_t n = std::min(sizeof value, data_.size());
    std::memcpy(&value, data_.data(), n);
    data_ = data_.subspan(n);
    return value;
  }
  // Up to `count` bytes (fewer at the end).
  std::span<const std::uint8_t> bytes(std::size_t count) {
    const std::size_t n = std::min(count, data_.size());
    std::span<const std::uint8_t> out = data_.first(n);
    data_ = data_.subspan(n);
    return out;
  }
  // A buffer size: a u16, at most kMaxBuffer.
  std::size_t size() { return take<std::uint16_t>() % (kMaxBuffer + 1); }
  // `count` bytes, those past the input's end 0.
  std::vector<std::uint8_t> buffer(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    const std::span<const std::uint8_t> there = bytes(count);
    std::copy(there.begin(), there.end(), out.begin());
    return out;
  }
  bool done() const { return data_.empty(); }

 private:
  std::span<const std::uint8_t> data_;
};

// Writes an input (the seed generator).
class Writer {
 public:
  template <typename T>
  Writer& put(const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out_.insert(out_.end(), bytes, bytes + sizeof value);
    return *this;
  }
  Writer& raw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
    return *this;
  }
  // A call's buffers as the programs read them: u16 input size, u16 output
  // size, then the input bytes.
  Writer& buffers(std::span<const std::uint8_t> input, std::uint16_t outputSize) {
    return put(static_cast<std::uint16_t>(input.size())).put(outputSize).raw(input.data(), input.size());
  }
  const std::vector<std::uint8_t>& bytes() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

}  // namespace qlfuzz
