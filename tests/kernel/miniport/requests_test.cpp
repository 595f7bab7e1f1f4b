// The requests of the three ranges: sizes, statuses and information counts,
// the mode requests, memory mappings, the device key, the settings reader,
// the frame-buffer BAR, the debug text and the engine-reset flag.
#include <cstring>
#include <string>
#include <vector>

#include "board_ids.h"
#include "miniport_fixture.h"
#include "qlp/registry.h"

namespace {

using qltest::MiniportTest;
namespace board = qlp::board;

using Bytes = std::vector<std::byte>;

// Copies the object as it lies in memory, padding included, so the record must be trivially
// copyable. It also serves for a single char16_t, which gives two bytes.
template <typename Record>
Bytes bytesOf(const Record& record) {
  Bytes out(sizeof record);
  std::memcpy(out.data(), &record, sizeof record);
  return out;
}

// Takes the left side by value and appends to that copy, so the operands keep their contents and
// one request can be used to build several others.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes zeros(std::size_t count) { return Bytes(count); }

// Cuts bytes from the end or adds zero bytes there. The sum is done in signed arithmetic so that a
// negative delta works; a cut must not exceed the current size.
Bytes resized(Bytes bytes, std::ptrdiff_t delta) {
  bytes.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes.size()) + delta));
  return bytes;
}

// Fields that are not passed stay zero, among them the virtual address that a map request fills in
// and an unmap request looks up.
MemoryRange rangeOf(std::uint32_t physical, std::uint32_t length, HANDLE process = nullptr, std::uint8_t flags = 0) {
  MemoryRange range{};
  range.physicalAddress = physical;
  range.length = length;
  range.process = process;
  range.flags = flags;
  return range;
}

Bytes rangesOf(const std::vector<MemoryRange>& ranges) {
  Bytes out;
  for (const MemoryRange& range : ranges) out = out + bytesOf(range);
  return out;
}

// A registry request: header, UTF-16 name with its NUL, then the data.
Bytes registryRequest(const std::string& name, const std::string& data, bool write) {
  // The character count includes the NUL, and the data size is 0 for a read. "PoolSize" counts 9
  // characters, so its read request is 8 + 18 = 26 bytes; writing "abcd" to "Flag" takes 8 + 10 +
  // 4 = 22.
  const RegistryRequestHeader header{static_cast<std::uint32_t>(name.size() + 1),
                                     write ? static_cast<std::uint32_t>(data.size()) : 0};
  Bytes out = bytesOf(header);
  // Widens one char to one UTF-16 unit, which is right for the ASCII names used here.
  for (char c : name) out = out + bytesOf(static_cast<char16_t>(c));
  out = out + bytesOf(char16_t{0});
  if (write) {
    for (char c : data) out.push_back(static_cast<std::byte>(c));
  }
  return out;
}

class RequestTest : public MiniportTest {
 protected:
  // An empty vector is sent as a null pointer with length 0. The size of the output vector is the
  // output length the driver sees, so a test picks that length by sizing the vector.
  Answer send(DWORD code, const Bytes& input, Bytes& output, unsigned board = 0) {
    return request(code, input.empty() ? nullptr : input.data(), input.size(),
                   output.empty() ? nullptr : output.data(), output.size(), board);
  }
};

// Sends each request with buffers just large enough and just too small, and checks the status
// together with the information count. The rows run in order against one started driver, so
// whatever an earlier row mapped is still there for the later ones.
TEST_F(RequestTest, EveryRequestChecksItsBuffers) {
  setText(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "PoolSize", "6");
  ASSERT_EQ(start(), NO_ERROR);
  const DmaPoolInfo pool = dmaPool();
  const std::uint32_t frameBuffer = board::frameBufferBarOf(0);
  // Two neighbouring pages of the frame buffer. The map rows use the pair whole, or cut it to one
  // range and a byte.
  const Bytes twoRanges = rangesOf({rangeOf(frameBuffer, 0x1000), rangeOf(frameBuffer + 0x1000, 0x1000)});
  const Bytes readPoolSize = registryRequest("PoolSize", "", false);
  const Bytes writeFlag = registryRequest("Flag", "abcd", true);
  MapPhysicalRequest inPool{static_cast<std::uint32_t>(pool.poolPhysical), 0, 0x1000, 0};
  // Drops the last 4 of the record's 16 bytes. The request accepts the 12 that remain, and the row
  // with 11 bytes shows that this is the least it takes.
  const Bytes mapPool = resized(bytesOf(inPool), -4);
  AgpAllocRequest onePage{};
  onePage.pages = 1;

  constexpr std::size_t kRange = sizeof(MemoryRange);
  constexpr std::size_t kPointer = sizeof(void*);
  constexpr VP_STATUS kShort = ERROR_INSUFFICIENT_BUFFER;
  // In this table the information count is 0 in each row that fails, and on success it is the
  // number of bytes returned, which is also 0 for requests without output.
  struct Case {
    const char* what;
    DWORD code;
    Bytes input;
    std::size_t output;
    VP_STATUS status;
    ULONG_PTR information;
  };
  // The odd lengths come from resized: two ranges plus (1 - kRange) leaves one range and one byte.
  // The cast there keeps 1 - kRange negative instead of letting it wrap as an unsigned value. A
  // null debug text and an unmap of something never mapped both succeed, so callers need not guard
  // against either.
  const Case cases[] = {
      {"mode count, 7 bytes", IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {}, 7, kShort, 0},
      {"mode count", IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {}, 8, NO_ERROR, 8},
      {"mode queries and sets are not served", IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, 64, ERROR_INVALID_FUNCTION, 0},
      {"current mode", IOCTL_VIDEO_QUERY_CURRENT_MODE, {}, 64, ERROR_INVALID_FUNCTION, 0},
      {"set mode", IOCTL_VIDEO_SET_CURRENT_MODE, zeros(4), 0, ERROR_INVALID_FUNCTION, 0},
      {"set mode without a mode", IOCTL_VIDEO_SET_CURRENT_MODE, {}, 0, ERROR_INVALID_FUNCTION, 0},
      {"reset", IOCTL_VIDEO_RESET_DEVICE, {}, 0, NO_ERROR, 0},
      {"board info, short", IOCTL_QL_GET_BOARD_INFO, {}, sizeof(BoardInfo) - 1, kShort, 0},
      {"board info", IOCTL_QL_GET_BOARD_INFO, {}, sizeof(BoardInfo), NO_ERROR, sizeof(BoardInfo)},
      {"mode table, 287 bytes", IOCTL_QL_GET_MODE_TABLE, {}, 287, kShort, 0},
      {"mode table, 288 bytes", IOCTL_QL_GET_MODE_TABLE, {}, 288, NO_ERROR, 288},
      {"map, no ranges", IOCTL_QL_MAP_MEMORY, {}, kRange, kShort, 0},
      {"map, a range and a byte", IOCTL_QL_MAP_MEMORY, resized(twoRanges, 1 - static_cast<std::ptrdiff_t>(kRange)),
       2 * kRange, kShort, 0},
      {"map, output short", IOCTL_QL_MAP_MEMORY, twoRanges, 2 * kRange - 1, kShort, 0},
      {"map, two ranges", IOCTL_QL_MAP_MEMORY, twoRanges, 2 * kRange, NO_ERROR, 2 * kRange},
      {"unmap, no ranges", IOCTL_QL_UNMAP_MEMORY, {}, 0, kShort, 0},
      {"unmap, a range and a byte", IOCTL_QL_UNMAP_MEMORY, resized(twoRanges, 1 - static_cast<std::ptrdiff_t>(kRange)),
       0, kShort, 0},
      {"unmap, a range never mapped", IOCTL_QL_UNMAP_MEMORY, rangesOf({rangeOf(frameBuffer, 0x1000)}), 0, NO_ERROR, 0},
      {"read registry", IOCTL_QL_READ_REGISTRY, readPoolSize, 4, NO_ERROR, 4},
      {"read registry, value longer than the output", IOCTL_QL_READ_REGISTRY, readPoolSize, 3, kShort, 0},
      {"read registry, name a byte short", IOCTL_QL_READ_REGISTRY, resized(readPoolSize, -1), 4, kShort, 0},
      {"read registry, a byte too many", IOCTL_QL_READ_REGISTRY, resized(readPoolSize, 1), 4, kShort, 0},
      {"read registry, no header", IOCTL_QL_READ_REGISTRY, zeros(7), 4, kShort, 0},
      {"read registry, missing value", IOCTL_QL_READ_REGISTRY, registryRequest("Missing", "", false), 4,
       ERROR_INVALID_PARAMETER, 0},
      {"write registry", IOCTL_QL_WRITE_REGISTRY, writeFlag, 0, NO_ERROR, 0},
      {"write registry, a byte short", IOCTL_QL_WRITE_REGISTRY, resized(writeFlag, -1), 0, kShort, 0},
      {"write registry, a byte too many", IOCTL_QL_WRITE_REGISTRY, resized(writeFlag, 1), 0, kShort, 0},
      {"pool, short", IOCTL_QL_GET_DMA_POOL, {}, sizeof(DmaPoolInfo) - 1, kShort, 0},
      {"pool", IOCTL_QL_GET_DMA_POOL, {}, sizeof(DmaPoolInfo), NO_ERROR, sizeof(DmaPoolInfo)},
      {"map physical, 11 bytes", IOCTL_QL_MAP_PHYSICAL, resized(mapPool, -1), kPointer, kShort, 0},
      {"map physical, output short", IOCTL_QL_MAP_PHYSICAL, mapPool, kPointer - 1, kShort, 0},
      {"map physical", IOCTL_QL_MAP_PHYSICAL, mapPool, kPointer, NO_ERROR, kPointer},
      {"unmap physical, short", IOCTL_QL_UNMAP_PHYSICAL, zeros(kPointer - 1), 0, kShort, 0},
      {"unmap physical, nothing mapped there", IOCTL_QL_UNMAP_PHYSICAL, zeros(kPointer), 0, NO_ERROR, 0},
      {"frame-buffer BAR, short", IOCTL_QL_GET_FRAME_BUFFER_BAR, {}, 3, kShort, 0},
      {"frame-buffer BAR", IOCTL_QL_GET_FRAME_BUFFER_BAR, {}, 4, NO_ERROR, 4},
      {"settings, short", IOCTL_QL_READ_CONFIG, zeros(sizeof(ConfigReadRequest) - 1), 0, kShort, 0},
      {"AGP allocation, input short", IOCTL_QL_AGP_ALLOC, resized(bytesOf(onePage), -1), sizeof(AgpAllocRequest),
       kShort, 0},
      {"AGP allocation, output short", IOCTL_QL_AGP_ALLOC, bytesOf(onePage), sizeof(AgpAllocRequest) - 1, kShort,
       0},
      {"AGP allocation without AGP", IOCTL_QL_AGP_ALLOC, bytesOf(onePage), sizeof(AgpAllocRequest), QL_AGP_FAILED,
       0},
      {"AGP free, short", IOCTL_QL_AGP_FREE, zeros(sizeof(AgpFreeRequest) - 1), 0, kShort, 0},
      {"AGP free without AGP", IOCTL_QL_AGP_FREE, zeros(sizeof(AgpFreeRequest)), 0, QL_AGP_FAILED, 0},
      {"debug text, short", IOCTL_QL_DEBUG_PRINT, zeros(kPointer - 1), 0, kShort, 0},
      {"debug text, none", IOCTL_QL_DEBUG_PRINT, zeros(kPointer), 0, NO_ERROR, 0},
      {"reset flag, no output", IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG, {}, 0, kShort, 0},
      {"reset flag", IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG, {}, 1, NO_ERROR, 1},
      {"unknown standard code", 0x00230414, {}, 0, ERROR_INVALID_FUNCTION, 0},
      {"unknown private code", 0x00232018, {}, 0, ERROR_INVALID_FUNCTION, 0},
      {"unknown module code", 0x00234024, {}, 0, ERROR_INVALID_FUNCTION, 0},
      {"unaligned module code", 0x00234002, {}, 0, ERROR_INVALID_FUNCTION, 0},
      {"code of nobody", 0x00090000, {}, 0, ERROR_INVALID_FUNCTION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A row with output 0 makes an empty vector, which send passes as a null buffer.
    Bytes output(c.output);
    const Answer answer = send(c.code, c.input, output);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.information, c.information);
  }
}

// Checks both views of the modes: the standard count, which lists each refresh rate apart, and the
// private table, which holds one record for each size and depth with its rates inside. That is why
// one says 34 and the other 12.
TEST_F(RequestTest, TheModeRequestsSeeTheTwelveValidModes) {
  ASSERT_EQ(start(), NO_ERROR);
  VIDEO_NUM_MODES count{};
  ASSERT_EQ(query(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, count).status, NO_ERROR);
  EXPECT_EQ(count.NumModes, 34u);  // 17 mode and refresh pairs at 8 and at 32 bits
  EXPECT_EQ(count.ModeInformationLength, 80u);

  // Room for 16 records, all zero. The driver reports 12 of 24 bytes each, 288 in total, and the
  // zero width of record 12 shows that it wrote no further.
  ModeRecord modes[16] = {};
  const Answer answer = query(IOCTL_QL_GET_MODE_TABLE, modes);
  ASSERT_EQ(answer.status, NO_ERROR);
  ASSERT_EQ(answer.information, 12 * sizeof(ModeRecord));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(modes[i].flags, kModeValid) << i;
  EXPECT_EQ(modes[2].width, 1024);
  EXPECT_EQ(modes[2].height, 768);
  EXPECT_EQ(modes[2].bitsPerPixel, 8);
  EXPECT_EQ(modes[2].refreshRates[3], 120);
  EXPECT_EQ(modes[11].width, 1600);
  EXPECT_EQ(modes[11].height, 1200);
  // At 32 bits a row takes 1600 x 4 = 6400 bytes, while the stride from one row to the next is
  // larger, at 8192.
  EXPECT_EQ(modes[11].bitmapWidth, 6400);
  EXPECT_EQ(modes[11].stride, 8192);
  EXPECT_EQ(modes[11].bitsPerPixel, 32);
  EXPECT_EQ(modes[11].pixelFormat, 0x0200);
  EXPECT_EQ(modes[11].timingIndices[1], 16);
  EXPECT_EQ(modes[12].width, 0);  // nothing past the twelfth
}

// Counts the live mappings that belong to one process; each comparison adds 1 or 0.
std::size_t mappingsOf(std::uint32_t process) {
  std::size_t count = 0;
  for (const board::Mapping& mapping : board::machine().mappings()) count += mapping.process == process;
  return count;
}

// Maps one range into a process and one into the system, checks who owns each, then unmaps both
// along with a mapping that the driver did not make.
TEST_F(RequestTest, MapMemoryMapsBoardMemoryIntoTheNamedProcess) {
  ASSERT_EQ(start(), NO_ERROR);
  // A made-up process value. The simulated machine records it as the plain number 77, and a null
  // process is recorded as 0.
  const HANDLE process = reinterpret_cast<HANDLE>(77);
  const std::uint32_t frameBuffer = board::frameBufferBarOf(0);
  std::vector<MemoryRange> ranges = {rangeOf(frameBuffer, 0x2000, process, 0x41),
                                     rangeOf(board::registerBarOf(0), 0x1000, nullptr, 0x04)};
  std::vector<MemoryRange> out(2);
  ASSERT_EQ(request(IOCTL_QL_MAP_MEMORY, ranges.data(), 2 * sizeof(MemoryRange), out.data(), 2 * sizeof(MemoryRange))
                .status,
            NO_ERROR);
  auto user = board::machine().findMapping(out[0].virtualAddress);
  auto system = board::machine().findMapping(out[1].virtualAddress);
  // Both lookups must succeed before they are dereferenced below, so the test stops here if either
  // fails.
  ASSERT_TRUE(user);
  ASSERT_TRUE(system);
  EXPECT_EQ(user->process, 77u);
  EXPECT_EQ(user->physical, frameBuffer);
  EXPECT_EQ(system->process, 0u);
  // The output repeats the request's fields with the virtual address filled in, so it can be sent
  // back as it is to unmap.
  EXPECT_EQ(out[0].process, process);
  EXPECT_EQ(out[0].length, 0x2000u);
  EXPECT_EQ(out[0].flags, 0x41);

  // Unmapping takes back what the map request made, and nothing else.
  PHYSICAL_ADDRESS physical{};
  physical.QuadPart = frameBuffer;
  // Mapped by the test itself over the same physical page. It can be told from the driver's
  // mapping only by its virtual address, which is what the third unmap range carries.
  void* kernelMapping = MmMapIoSpace(physical, 0x1000, MmNonCached);
  std::vector<MemoryRange> unmap = {out[0], out[1], rangeOf(frameBuffer, 0x1000)};
  unmap[2].virtualAddress = kernelMapping;
  // The request reports success even though one of its ranges is not its own; that range is passed
  // over, as the checks below show.
  EXPECT_EQ(request(IOCTL_QL_UNMAP_MEMORY, unmap.data(), 3 * sizeof(MemoryRange), nullptr, 0).status, NO_ERROR);
  EXPECT_FALSE(board::machine().findMapping(out[0].virtualAddress));
  EXPECT_FALSE(board::machine().findMapping(out[1].virtualAddress));
  EXPECT_TRUE(board::machine().findMapping(kernelMapping));
  // The driver left this mapping in place, so the test has to release it.
  MmUnmapIoSpace(kernelMapping, 0x1000);
}

// Each case puts two good ranges before a third that decides the outcome. When the third fails,
// the first two have to be undone, so the process ends with as many mappings as it had before.
TEST_F(RequestTest, AFailedMappingUndoesTheRequest) {
  ASSERT_EQ(start(), NO_ERROR);
  const std::uint32_t frameBuffer = board::frameBufferBarOf(0);
  const std::uint32_t registers = board::registerBarOf(0);
  const DmaPoolInfo pool = dmaPool();
  const HANDLE process = reinterpret_cast<HANDLE>(55);
  // Makes the mapping of one physical address fail, which is the only way in this test to get a
  // failure after the range itself has been accepted. The other bad ranges are refused for what
  // they are.
  qlp::setMapMemoryFailure([&](std::uint32_t physical, std::uint32_t, std::uint32_t) {
    return physical == frameBuffer + 0x10000;
  });
  struct Case {
    const char* what;
    MemoryRange third;
    VP_STATUS status;
  };
  // The range across the BAR starts 0x1000 bytes before its end and is 0x2000 long, so half of it
  // lies outside. The I/O row is marked by flag 0x08. The last row succeeds, which shows that
  // system memory is accepted when it lies in the pool.
  const Case cases[] = {
      {"the third mapping fails", rangeOf(frameBuffer + 0x10000, 0x1000, process), ERROR_INVALID_PARAMETER},
      {"system memory outside the pool", rangeOf(0x10000000, 0x1000, process), ERROR_INVALID_PARAMETER},
      {"across the end of a BAR", rangeOf(registers + board::kBarSize - 0x1000, 0x2000, process),
       ERROR_INVALID_PARAMETER},
      {"I/O space", rangeOf(0x3C0, 0x20, process, 0x08), ERROR_INVALID_PARAMETER},
      {"no bytes", rangeOf(frameBuffer, 0, process), ERROR_INVALID_PARAMETER},
      {"the DMA pool", rangeOf(static_cast<std::uint32_t>(pool.poolPhysical), 0x1000, process), NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted afresh for each case, so the check holds whatever mappings the process already has.
    const std::size_t before = mappingsOf(55);
    std::vector<MemoryRange> ranges = {rangeOf(frameBuffer, 0x1000, process), rangeOf(registers, 0x1000, process),
                                       c.third};
    std::vector<MemoryRange> out(3);
    const Answer answer =
        request(IOCTL_QL_MAP_MEMORY, ranges.data(), 3 * sizeof(MemoryRange), out.data(), 3 * sizeof(MemoryRange));
    EXPECT_EQ(answer.status, c.status);
    if (c.status == NO_ERROR) {
      EXPECT_EQ(mappingsOf(55), before + 3);
      // Takes the three mappings back, so that the closing count holds for the successful case
      // too.
      request(IOCTL_QL_UNMAP_MEMORY, out.data(), 3 * sizeof(MemoryRange), nullptr, 0);
    } else {
      EXPECT_EQ(answer.information, 0u);
      // The caller must not be handed an address whose mapping has already been undone.
      EXPECT_EQ(out[0].virtualAddress, nullptr);
      EXPECT_EQ(out[1].virtualAddress, nullptr);
    }
    EXPECT_EQ(mappingsOf(55), before);
  }
}

// First a plain write and read, then headers whose lengths do not agree with the input. A length
// that does not fit gives ERROR_INSUFFICIENT_BUFFER, while a length that fits around a bad name
// gives ERROR_INVALID_PARAMETER.
TEST_F(RequestTest, RegistryRequestsCheckTheirNamesWithoutWrapping) {
  ASSERT_EQ(start(), NO_ERROR);
  // Written, then read back through the device key.
  Bytes write = registryRequest("Custom", "abc", true);
  Bytes none;
  ASSERT_EQ(send(IOCTL_QL_WRITE_REGISTRY, write, none).status, NO_ERROR);
  EXPECT_EQ(valueOf(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "Custom"), "abc");
  Bytes value(8);
  const Answer read = send(IOCTL_QL_READ_REGISTRY, registryRequest("Custom", "", false), value);
  EXPECT_EQ(read.status, NO_ERROR);
  // The data comes back with the length it was written with. No NUL is added, and the output may
  // be larger than the value.
  ASSERT_EQ(read.information, 3u);
  EXPECT_EQ(std::memcmp(value.data(), "abc", 3), 0);

  // Lengths that a 32-bit sum would wrap onto the input's length, names
  // without their NUL, and names of no characters.
  auto header = [](std::uint32_t chars, std::uint32_t data) { return bytesOf(RegistryRequestHeader{chars, data}); };
  struct Case {
    const char* what;
    DWORD code;
    Bytes input;
    VP_STATUS status;
  };
  // In 32 bits 2 x 0x80000001 wraps to 2, so the 10-byte input would seem to fit. In the second
  // row 8 + 2 + 0xFFFFFFFF wraps to 9, the exact input size. In the third the name's length wraps
  // to 0, and 8 + 0 + 4 gives 12, again the input size. Checked without wrapping, all three are
  // far too long.
  const Case cases[] = {
      {"read, 2 x chars wraps to 2", IOCTL_QL_READ_REGISTRY, header(0x80000001, 0) + zeros(2),
       ERROR_INSUFFICIENT_BUFFER},
      {"write, data size wraps the sum to 9", IOCTL_QL_WRITE_REGISTRY, header(1, 0xFFFFFFFF) + zeros(1),
       ERROR_INSUFFICIENT_BUFFER},
      {"write, chars wrap the sum to 12", IOCTL_QL_WRITE_REGISTRY, header(0x80000000, 4) + zeros(4),
       ERROR_INSUFFICIENT_BUFFER},
      {"read, name without its NUL", IOCTL_QL_READ_REGISTRY, header(2, 0) + bytesOf(u'P') + bytesOf(u'S'),
       ERROR_INVALID_PARAMETER},
      {"write, name without its NUL", IOCTL_QL_WRITE_REGISTRY, header(1, 1) + bytesOf(u'P') + zeros(1),
       ERROR_INVALID_PARAMETER},
      {"read, no characters", IOCTL_QL_READ_REGISTRY, header(0, 0), ERROR_INVALID_PARAMETER},
      {"write, no characters", IOCTL_QL_WRITE_REGISTRY, header(0, 2) + zeros(2), ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes output(8);
    EXPECT_EQ(send(c.code, c.input, output).status, c.status);
  }
}

// Sets up the same names in the user's key, the machine's key and the device key with different
// values, so that the text which comes back tells which key answered. The cases then vary the
// user, the subkey, the name and the buffer size.
TEST_F(RequestTest, SettingsComeFromTheUsersKeyFirstThenTheMachinesAndDeviceValuesFromTheDeviceKey) {
  const std::string user = "alice\\Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
  const std::string machine = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig";
  setText(HKEY_USERS, user, "Stereo", "TRUE");
  setText(HKEY_LOCAL_MACHINE, machine, "Stereo", "FALSE");
  setText(HKEY_LOCAL_MACHINE, machine, "MachineOnly", "T");
  // Stored with the low byte first, so a read of 2 bytes returns 01 02.
  const DWORD units = 0x04030201;
  setValue(HKEY_LOCAL_MACHINE, machine, "NumGa", REG_DWORD, &units, sizeof units);
  // "Device0:X" is the device key's value X, whatever the settings keys hold.
  setText(HKEY_LOCAL_MACHINE, qltest::kDeviceKey, "TwelveBitGdi", "TRUE");
  // Decoys: the user's value is FALSE where the device key says TRUE. "Stale" exists only in the
  // settings keys, so a reader that took the prefixed name literally would find it, while the
  // right answer is that there is no such value.
  setText(HKEY_USERS, user, "Device0:TwelveBitGdi", "FALSE");
  setText(HKEY_USERS, user, "Device0:Stale", "TRUE");
  setText(HKEY_LOCAL_MACHINE, machine, "Device0:Stale", "TRUE");
  // Subkeys at the edge of the 255 characters a key path may take: the
  // user's path is 43 characters longer than the subkey, the machine's 25.
  const std::string longestUserSubkey(212, 'u');
  const std::string tooLongUserSubkey(213, 'u');
  const std::string longestMachineSubkey(230, 'm');
  const std::string tooLongMachineSubkey(231, 'm');
  auto userKey = [](const std::string& subkey) {
    return "alice\\Software\\Quorlane\\QlBrevaneKQ\\" + subkey + "\\DriverConfig";
  };
  auto machineKey = [](const std::string& subkey) {
    return "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\" + subkey + "\\DriverConfig";
  };
  setText(HKEY_USERS, userKey(longestUserSubkey), "Stereo", "TRUE");
  // This value must not be returned: its path comes to 256 characters, so the reader has to pass
  // over it and take the FALSE from the machine's key.
  setText(HKEY_USERS, userKey(tooLongUserSubkey), "Stereo", "TRUE");
  setText(HKEY_LOCAL_MACHINE, machineKey(tooLongUserSubkey), "Stereo", "FALSE");
  setText(HKEY_LOCAL_MACHINE, machineKey(longestMachineSubkey), "Stereo", "FALSE");
  ASSERT_EQ(start(), NO_ERROR);

  // One character above the limit for a value name; the 255-character name below is still accepted
  // and is simply not found.
  const std::string longName(256, 'n');
  const std::string longestName(255, 'n');
  // Too long for either key: 240 + 43 = 283 and 240 + 25 = 265.
  const std::string longSubkey(240, 's');
  struct Case {
    const char* user;
    const char* subkey;
    const char* name;
    std::uint32_t size;
    NTSTATUS status;
    std::string bytes;  // the buffer afterwards ('.' = untouched)
  };
  // The expected strings are built with an explicit length of 8, because they hold a NUL in the
  // middle. Text cut to 3 bytes keeps its terminator, "TR" and a NUL, whereas the binary value is
  // cut with none. A size of 0 succeeds and writes nothing. A subkey too long for the user's key
  // alone falls back to the machine's; when both paths are too long, the name is reported as
  // invalid.
  const Case cases[] = {
      {"alice", "OpenGL", "Stereo", 8, STATUS_SUCCESS, std::string("TRUE\0...", 8)},
      {"alice", "OpenGL", "Stereo", 3, STATUS_SUCCESS, std::string("TR\0.....", 8)},
      {"bob", "OpenGL", "Stereo", 8, STATUS_SUCCESS, std::string("FALSE\0..", 8)},
      {"alice", "OpenGL", "MachineOnly", 8, STATUS_SUCCESS, std::string("T\0......", 8)},
      {"alice", "OpenGL", "NumGa", 2, STATUS_SUCCESS, std::string("\x01\x02......", 8)},
      {"alice", "OpenGL", "Stereo", 0, STATUS_SUCCESS, "........"},
      {"alice", "OpenGL", "Missing", 8, STATUS_OBJECT_NAME_NOT_FOUND, "........"},
      {"alice", "OpenGL", "Device0:TwelveBitGdi", 8, STATUS_SUCCESS, std::string("TRUE\0...", 8)},
      {"bob", "Other", "Device0:TwelveBitGdi", 8, STATUS_SUCCESS, std::string("TRUE\0...", 8)},
      {"alice", "OpenGL", "Device0:Stale", 8, STATUS_OBJECT_NAME_NOT_FOUND, "........"},
      {"alice", "Other", "Stereo", 8, STATUS_OBJECT_NAME_NOT_FOUND, "........"},
      {"alice", "OpenGL", longestName.c_str(), 8, STATUS_OBJECT_NAME_NOT_FOUND, "........"},
      {"alice", "OpenGL", longName.c_str(), 8, STATUS_OBJECT_NAME_INVALID, "........"},
      {"alice", longSubkey.c_str(), "Stereo", 8, STATUS_OBJECT_NAME_INVALID, "........"},
      {"alice", longestUserSubkey.c_str(), "Stereo", 8, STATUS_SUCCESS, std::string("TRUE\0...", 8)},
      {"alice", tooLongUserSubkey.c_str(), "Stereo", 8, STATUS_SUCCESS, std::string("FALSE\0..", 8)},
      {"alice", longestMachineSubkey.c_str(), "Stereo", 8, STATUS_SUCCESS, std::string("FALSE\0..", 8)},
      {"alice", tooLongMachineSubkey.c_str(), "Stereo", 8, STATUS_OBJECT_NAME_INVALID, "........"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.user << " " << std::string(c.subkey).size() << " "
                                    << std::string(c.name).substr(0, 12) << " " << c.size);
    // The user is changed between requests without a restart, so the same driver has to look up
    // the user's key again each time.
    qlp::setCurrentUser(c.user);
    char buffer[8];
    std::memset(buffer, '.', sizeof buffer);
    // The request carries a pointer to the caller's buffer, and the value is written through it.
    // That is why the request has no output and reports 0 bytes even when it succeeds.
    const ConfigReadRequest in{c.subkey, c.name, buffer, c.size};
    const Answer answer = request(IOCTL_QL_READ_CONFIG, &in, sizeof in, nullptr, 0);
    EXPECT_EQ(answer.status, static_cast<VP_STATUS>(c.status));
    EXPECT_EQ(answer.information, 0u);
    // Compares all 8 bytes and not just those asked for, so that a write past the given size is
    // caught.
    EXPECT_EQ(std::string(buffer, sizeof buffer), c.bytes);
  }
  // Puts the current user back to the empty name once the cases are done.
  qlp::setCurrentUser("");
}

TEST_F(RequestTest, TheResetFlagIsReadOnceAndCleared) {
  ASSERT_EQ(start(), NO_ERROR);
  // The master record, found through its range list, gets the flag as a
  // wake from the Off state sets it.
  const BoardInfo snapshot = boardInfo();
  // The snapshot's ranges pointer leads into the rangeList member of the master record, so
  // stepping back by that member's offset gives the start of the record. This holds only as long
  // as ranges points at the first element of rangeList.
  auto* master = reinterpret_cast<BoardInfo*>(reinterpret_cast<std::byte*>(snapshot.ranges) -
                                              offsetof(BoardInfo, rangeList));
  // Checks the computed address against a known field before anything is written through it.
  ASSERT_EQ(master->boardIndex, snapshot.boardIndex);
  master->engineResetFlag = 1;
  EXPECT_EQ(snapshot.engineResetFlag, 0);  // a snapshot does not follow the master

  // The same request is sent twice and the first read clears the flag, so the answers must be 1
  // and then 0. The start value 0xEE would show an output that was left unwritten.
  for (std::uint8_t expected : {1, 0}) {
    std::uint8_t flag = 0xEE;
    const Answer answer = query(IOCTL_QL_TEST_AND_CLEAR_RESET_FLAG, flag);
    EXPECT_EQ(answer.status, NO_ERROR);
    EXPECT_EQ(answer.information, 1u);
    EXPECT_EQ(flag, expected);
  }
}

// The first text holds format directives that must come out as they stand, with no arguments
// fetched for them. The second is longer than the limit and is cut to 511 of its 2000 characters.
TEST_F(RequestTest, DebugTextIsPrintedPlainAndBounded) {
  ASSERT_EQ(start(), NO_ERROR);
  const std::string longText(2000, 'x');
  const char* texts[] = {"fifo %s at %d\n", longText.c_str()};
  ::testing::internal::CaptureStdout();
  for (const char* text : texts) {
    // The input is the pointer to the text and not the text itself, so the address of the variable
    // is passed with the size of a pointer.
    EXPECT_EQ(request(IOCTL_QL_DEBUG_PRINT, &text, sizeof text, nullptr, 0).status, NO_ERROR);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "fifo %s at %d\n" + std::string(511, 'x'));
}

// Asks each of two boards for its own address, then changes the second board's identity so that
// the lookup has to fail.
TEST_F(RequestTest, TheFrameBufferBarIsTheBoardsOwn) {
  // The number of boards is part of the machine's configuration and is set before the start, so
  // that the driver finds both.
  board::MachineConfig config;
  config.boards = 2;
  board::setMachineConfig(config);
  ASSERT_EQ(start(), NO_ERROR);
  for (unsigned i = 0; i < 2; ++i) {
    std::uint32_t address = 0;
    const Answer answer = query(IOCTL_QL_GET_FRAME_BUFFER_BAR, address, i);
    EXPECT_EQ(answer.status, NO_ERROR) << i;
    EXPECT_EQ(answer.information, 4u);
    EXPECT_EQ(address, board::frameBufferBarOf(i)) << i;  // the prefetch flag cleared
  }
  // A function that is not one of the maker's boards.
  board::machine().pciSet(board::kBoardBus[1], 0, 0, 0, 4, 0x12345678);
  // The line above overwrites the first configuration dword, which in PCI holds the vendor ID in
  // its low half and the device ID in its high half. The driver no longer recognises the function,
  // although it was found at the start.
  std::uint32_t address = 0;
  const Answer answer = query(IOCTL_QL_GET_FRAME_BUFFER_BAR, address, 1);
  EXPECT_EQ(answer.status, 0xC0000229u);
  // Here a failed request still reports 4 bytes, with an address of 0, so a caller has to go by
  // the status and not by the count.
  EXPECT_EQ(answer.information, 4u);
  EXPECT_EQ(address, 0u);
}

}  // namespace
