// The video port and the kernel services, driven by the fake miniport.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_ids.h"
#include "ddk/eng.h"
#include "ddk/hal.h"
#include "ddk/kernel.h"
#include "ddk/videoport.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/loader.h"
#include "qlp/registry.h"
#include "support/fake_miniport.h"
#include "win32/advapi32.h"

namespace {

using qltest::fakeMiniport;
namespace board = qlp::board;

// Fixture that puts a fake miniport image in place for each test and takes it away afterwards.
// Tests set the machine and the fake's answers first, then call start(), because adapters are
// looked for during DriverEntry; afterwards they examine what fakeMiniport() recorded and what the
// kernel side reports.
class VideoPortTest : public ::testing::Test {
 protected:
  void SetUp() override { qltest::registerFakeMiniport("fakemp"); }
  void TearDown() override { qlp::unregisterFakeImage("fakemp"); }

  // Runs the fake's DriverEntry with the service's registry path.
  static ULONG start(const std::u16string& service = u"QlBrevaneKQ") {
    // The string only has to live until DriverEntry returns, since the UNICODE_STRING below points
    // into it.
    std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + service;
    // Both lengths are in bytes, so the count of 16-bit characters is doubled; the terminating NUL
    // is not included.
    UNICODE_STRING text{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
    return qltest::fakeMiniportDriverEntry(nullptr, &text);
  }

  // Creates the key if it is absent, opens it otherwise, and sets one value through the ANSI
  // interface. For strings the size must count the NUL, as in "6" with 2. The function returns
  // void because ASSERT_EQ leaves it with a plain return.
  static void writeValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
};

TEST_F(VideoPortTest, EveryBoardIsOfferedToFindAdapterAndStarted) {
  board::MachineConfig config;
  config.boards = 2;
  // The configuration has to be in place before start(), which looks for the boards.
  board::setMachineConfig(config);
  ASSERT_EQ(start(), NO_ERROR);

  auto devices = qlp::videoDevices();
  ASSERT_EQ(devices.size(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(devices[i].number, i);
    EXPECT_EQ(devices[i].board, i);
    // The extension the kernel side lists must be the very one that the fake received for this
    // board, which ties the device list to the fake's records by index.
    EXPECT_EQ(devices[i].extension, fakeMiniport().extensions[i]);
    EXPECT_EQ(fakeMiniport().configs[i].SystemIoBusNumber, board::kBoardBus[i]);
    EXPECT_EQ(fakeMiniport().configs[i].AdapterInterfaceType, PCIBus);
    EXPECT_GE(fakeMiniport().configs[i].Length, 96u);
    const auto& ranges = fakeMiniport().ranges[i];
    // Range 0 is the register window and range 1 the frame buffer. Their bases differ from board
    // to board, so a mix-up between the two devices would fail here.
    EXPECT_EQ(ranges[0].RangeStart.QuadPart, board::registerBarOf(i));
    EXPECT_EQ(ranges[1].RangeStart.QuadPart, board::frameBufferBarOf(i));
    EXPECT_EQ(ranges[0].RangeLength, board::kBarSize);
    std::uint32_t id;
    // PCI configuration space begins with the vendor and device IDs. They are copied out because
    // the record is a byte array with no promise of alignment.
    std::memcpy(&id, fakeMiniport().pci[i].data(), sizeof id);
    EXPECT_EQ(id, kQlBoardPciId);
  }
  // A second DriverEntry finds nothing new.
  EXPECT_EQ(start(), ERROR_DEV_NOT_EXIST);
  // The failed second call must leave the two devices of the first one listed.
  EXPECT_EQ(qlp::videoDevices().size(), 2u);
}

TEST_F(VideoPortTest, BoardsTheMiniportRefusesAreNotStarted) {
  struct Case {
    VP_STATUS findStatus;
    BOOLEAN initialized;
    ULONG expected;
  };
  // A refusal in the find step comes back from DriverEntry with its own status. A board that is
  // found but fails to initialize leaves no device at all, which is reported as
  // ERROR_DEV_NOT_EXIST.
  for (const Case& c : {Case{ERROR_INVALID_PARAMETER, TRUE, ERROR_INVALID_PARAMETER},
                        Case{NO_ERROR, FALSE, ERROR_DEV_NOT_EXIST}}) {
    // Each case starts from an empty kernel, so that devices or allocations of the case before
    // cannot affect the checks; the fake is then registered again and given its answers before
    // start().
    qlp::resetKernel();
    qltest::registerFakeMiniport("fakemp");
    fakeMiniport().findStatus = c.findStatus;
    fakeMiniport().initializeResult = c.initialized;
    EXPECT_EQ(start(), c.expected);
    EXPECT_TRUE(qlp::videoDevices().empty());
    EXPECT_EQ(qlp::kernelAllocations(), 0u);  // the extension went too
  }
}

TEST_F(VideoPortTest, ClaimsOfOneDeviceShutOutTheOthers) {
  board::MachineConfig config;
  config.boards = 2;
  board::setMachineConfig(config);
  ASSERT_EQ(start(), NO_ERROR);
  PVOID second = fakeMiniport().extensions[1];
  // A copy, because the test changes the shareable flag below and must leave the fake's own record
  // alone.
  std::vector<VIDEO_ACCESS_RANGE> first = fakeMiniport().ranges[0];
  EXPECT_EQ(VideoPortVerifyAccessRanges(second, 1, first.data()), ERROR_INVALID_PARAMETER);
  first[0].RangeShareable = 1;
  // Asking to share is not enough: the first device claimed the range as its own, and its claim
  // still stands.
  EXPECT_EQ(VideoPortVerifyAccessRanges(second, 1, first.data()), ERROR_INVALID_PARAMETER);
  // Released by its owner, the range can be claimed.
  ASSERT_EQ(VideoPortVerifyAccessRanges(fakeMiniport().extensions[0], 0, nullptr), NO_ERROR);
  // The same request that was refused twice now succeeds, so the release alone made the
  // difference.
  EXPECT_EQ(VideoPortVerifyAccessRanges(second, 1, first.data()), NO_ERROR);
}

TEST_F(VideoPortTest, RequestsReachTheMiniportAndItsStatusesMapToOneResult) {
  ASSERT_EQ(start(), NO_ERROR);
  HANDLE device = qlp::videoDevices()[0].handle;
  struct Case {
    VP_STATUS status;
    DWORD result;
  };
  // Win32 codes that the miniport sets come through unchanged. Codes in the 0xC0000000 range are
  // translated: 0xC000009A has a result of its own, while the others listed here, and 0xFFFFFFFF
  // too, end as ERROR_GEN_FAILURE.
  const Case cases[] = {
      {NO_ERROR, 0},
      {ERROR_INSUFFICIENT_BUFFER, ERROR_INSUFFICIENT_BUFFER},
      {ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
      {ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION},
      {0xC0000001u, ERROR_GEN_FAILURE},
      {0xC000009Au, ERROR_NO_SYSTEM_RESOURCES},
      {0xC0000229u, ERROR_GEN_FAILURE},
      {0xFFFFFFFFu, ERROR_GEN_FAILURE},
  };
  for (const Case& c : cases) {
    // The handler refers to the current case by reference, so it is installed anew in each pass
    // and removed after the loop.
    fakeMiniport().serve = [&c](PVOID, VIDEO_REQUEST_PACKET& request) {
      ASSERT_EQ(request.InputBufferLength, 4u);
      std::memcpy(request.OutputBuffer, request.InputBuffer, 4);
      request.StatusBlock->Status = c.status;
      request.StatusBlock->Information = 12;  // more than the output holds
    };
    DWORD in = 0x1234;
    DWORD out[2] = {};
    // The starting value 99 matches no expected count, so a call that fails to store the number of
    // bytes is noticed.
    DWORD bytes = 99;
    EXPECT_EQ(EngDeviceIoControl(device, 0x234000, &in, sizeof in, out, sizeof out, &bytes), c.result) << c.status;
    // The output is copied back even when the miniport reports an error, so a caller can find data
    // beside a failing result.
    EXPECT_EQ(out[0], 0x1234u);
    // The miniport claims 12 bytes but the buffer holds 8; the reported count is cut to 8.
    EXPECT_EQ(bytes, sizeof out);
  }
  // One recorded request for each case: none was answered without the miniport or sent to it
  // twice.
  EXPECT_EQ(fakeMiniport().requests.size(), std::size(cases));
  fakeMiniport().serve = nullptr;
  // From here on the fake says that it did not handle the request, which the caller sees as
  // ERROR_INVALID_FUNCTION.
  fakeMiniport().handled = FALSE;
  EXPECT_EQ(EngDeviceIoControl(device, 0x230400, nullptr, 0, nullptr, 0, nullptr), ERROR_INVALID_FUNCTION);
  // A handle that belongs to no device is refused with a different error, so the two failures can
  // be told apart.
  EXPECT_EQ(EngDeviceIoControl(reinterpret_cast<HANDLE>(1), 0x230400, nullptr, 0, nullptr, 0, nullptr),
            ERROR_INVALID_HANDLE);
}

// What the registry callbacks received.
std::string g_received;

// Stores exactly the given number of bytes, embedded zeros included, in place of what was there
// before. Comparisons therefore see the NUL and the UTF-16 high bytes.
VP_STATUS receive(PVOID, PVOID, PWSTR, PVOID data, ULONG length) {
  g_received.assign(static_cast<const char*>(data), length);
  return NO_ERROR;
}

// A table entry that hands the value `name` to `routine`, the value required.
RTL_QUERY_REGISTRY_TABLE requiredEntry(PRTL_QUERY_REGISTRY_ROUTINE routine, char16_t* name) {
  // The entry starts zeroed, so fields not set here are zero. It keeps only a pointer to the name,
  // which must outlive the query.
  RTL_QUERY_REGISTRY_TABLE entry = {};
  entry.QueryRoutine = routine;
  entry.Flags = RTL_QUERY_REGISTRY_REQUIRED;
  entry.Name = reinterpret_cast<PWSTR>(name);
  return entry;
}

NTSTATUS receiveQuery(PWSTR, ULONG, PVOID data, ULONG length, PVOID, PVOID) {
  g_received.assign(static_cast<const char*>(data), length);
  return STATUS_SUCCESS;
}

// Appends what it gets, then (once) queries the user's Stereo itself, twice
// in one table, and appends that too.
NTSTATUS receiveAndQueryAgain(PWSTR, ULONG, PVOID data, ULONG length, PVOID, PVOID) {
  g_received.append(static_cast<const char*>(data), length);
  // Static so that the nested calls of this same routine see it: they append their value and
  // return. Without it each nested query would start another one without end.
  static bool inner = false;
  if (inner) return STATUS_SUCCESS;
  inner = true;
  char16_t stereo[] = u"Stereo";
  // The array has three entries and two initializers; the zeroed third one ends the table.
  RTL_QUERY_REGISTRY_TABLE table[3] = {requiredEntry(receiveAndQueryAgain, stereo),
                                       requiredEntry(receiveAndQueryAgain, stereo)};
  const char16_t* path = u"Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
  const NTSTATUS status = RtlQueryRegistryValues(RTL_REGISTRY_USER, reinterpret_cast<PCWSTR>(path), table, nullptr,
                                                 nullptr);
  // Cleared again so that the next call from the outer table also runs its own inner query.
  inner = false;
  return status;
}

TEST_F(VideoPortTest, DeviceKeyValuesComeAsTheKernelSeesThem) {
  // The service name given to DriverEntry decides the key: device 0 of this service reads its
  // values from Services\TestService\Device0.
  ASSERT_EQ(start(u"TestService"), NO_ERROR);
  PVOID extension = fakeMiniport().extensions[0];
  const char* key = "SYSTEM\\CurrentControlSet\\Services\\TestService\\Device0";
  writeValue(HKEY_LOCAL_MACHINE, key, "PoolSize", REG_SZ, "6", 2);
  const DWORD flag = 0x1234;
  writeValue(HKEY_LOCAL_MACHINE, key, "Flag", REG_DWORD, &flag, sizeof flag);

  char16_t poolSize[] = u"PoolSize";
  ASSERT_EQ(VideoPortGetRegistryParameters(extension, poolSize, FALSE, receive, nullptr), NO_ERROR);
  // The value went in as 2 ANSI bytes and comes out as 4, one 16-bit character and its 16-bit NUL.
  EXPECT_EQ(g_received, std::string("6\0\0\0", 4));  // UTF-16LE with its NUL
  char16_t flagName[] = u"Flag";
  ASSERT_EQ(VideoPortGetRegistryParameters(extension, flagName, FALSE, receive, nullptr), NO_ERROR);
  // A DWORD is not converted; its four bytes arrive as they were stored.
  EXPECT_EQ(g_received, std::string(reinterpret_cast<const char*>(&flag), 4));
  char16_t missing[] = u"Missing";
  // For a value that does not exist the callback has nothing to receive, and the call reports
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(VideoPortGetRegistryParameters(extension, missing, FALSE, receive, nullptr), ERROR_INVALID_PARAMETER);

  // Set writes the bytes as given.
  char16_t chip[] = u"HardwareInformation.ChipType";
  char16_t text[] = u"Proprietary";
  // The size covers the 11 letters and the NUL, 24 bytes in all.
  ASSERT_EQ(VideoPortSetRegistryParameters(extension, chip, text, sizeof text), NO_ERROR);
  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened), ERROR_SUCCESS);
  DWORD type = 0;
  char stored[64] = {};
  DWORD size = sizeof stored;
  ASSERT_EQ(RegQueryValueExA(opened, "HardwareInformation.ChipType", nullptr, &type,
                             reinterpret_cast<LPBYTE>(stored), &size),
            ERROR_SUCCESS);
  RegCloseKey(opened);
  // Because the type is REG_BINARY, reading through the ANSI function does not convert the text,
  // and the 24 bytes can be compared directly.
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::string(stored, size), std::string(reinterpret_cast<const char*>(text), sizeof text));
}

TEST_F(VideoPortTest, RegistryQueriesRelativeToServicesOrTheCurrentUser) {
  // Only alice has a user key, holding TRUE, while the service key below holds FALSE. The value
  // received therefore tells which root was searched.
  writeValue(HKEY_USERS, "alice\\Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig", "Stereo", REG_SZ, "TRUE",
             5);
  writeValue(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig", "Stereo",
             REG_SZ, "FALSE", 6);
  char16_t name[] = u"Stereo";
  // The second entry is zeroed and ends the table.
  RTL_QUERY_REGISTRY_TABLE table[2] = {requiredEntry(receiveQuery, name)};
  struct Case {
    const char* user;
    ULONG relativeTo;
    const char16_t* path;
    NTSTATUS status;
    std::string value;
  };
  // Bob has no key of his own, and the query does not fall back to the service key. Letter case in
  // paths is ignored, but a doubled or trailing backslash makes the path unknown. OpenGL alone
  // fails too: the key exists only as a parent and has no Stereo value. TRUE with its NUL is 5
  // characters, so 10 bytes; FALSE gives 12.
  const Case cases[] = {
      {"alice", RTL_REGISTRY_USER, u"Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig", STATUS_SUCCESS,
       std::string("T\0R\0U\0E\0\0\0", 10)},
      {"bob", RTL_REGISTRY_USER, u"Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig",
       STATUS_OBJECT_NAME_NOT_FOUND, ""},
      {"bob", RTL_REGISTRY_SERVICES, u"QlBrevaneKQ\\OpenGL\\DriverConfig", STATUS_SUCCESS,
       std::string("F\0A\0L\0S\0E\0\0\0", 12)},
      {"bob", RTL_REGISTRY_SERVICES, u"qlbrevanekq\\OPENGL\\driverconfig", STATUS_SUCCESS,
       std::string("F\0A\0L\0S\0E\0\0\0", 12)},
      {"bob", RTL_REGISTRY_ABSOLUTE,
       u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig", STATUS_SUCCESS,
       std::string("F\0A\0L\0S\0E\0\0\0", 12)},
      {"bob", RTL_REGISTRY_SERVICES, u"QlBrevaneKQ\\OpenGL", STATUS_OBJECT_NAME_NOT_FOUND, ""},
      {"bob", RTL_REGISTRY_SERVICES, u"QlBrevaneKQ\\OpenGL\\DriverConfig\\Missing", STATUS_OBJECT_NAME_NOT_FOUND, ""},
      {"bob", RTL_REGISTRY_SERVICES, u"QlBrevaneKQ\\\\OpenGL\\DriverConfig", STATUS_OBJECT_NAME_NOT_FOUND, ""},
      {"bob", RTL_REGISTRY_SERVICES, u"QlBrevaneKQ\\OpenGL\\DriverConfig\\", STATUS_OBJECT_NAME_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    qlp::setCurrentUser(c.user);
    // Cleared so that the value of an earlier case cannot pass for this one; a failed query must
    // leave it empty.
    g_received.clear();
    EXPECT_EQ(RtlQueryRegistryValues(c.relativeTo, reinterpret_cast<PCWSTR>(c.path), table, nullptr, nullptr),
              c.status);
    EXPECT_EQ(g_received, c.value);
  }
  qlp::setCurrentUser("");
  // A missing value is an error only when it is required.
  char16_t absent[] = u"Absent";
  table[0].Name = absent;
  const char16_t* path = u"QlBrevaneKQ\\OpenGL\\DriverConfig";
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, reinterpret_cast<PCWSTR>(path), table, nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
  // Without the required flag the same missing value is passed over and the query succeeds.
  table[0].Flags = 0;
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, reinterpret_cast<PCWSTR>(path), table, nullptr, nullptr),
            STATUS_SUCCESS);
  // Values of every length come whole, several in one query.
  std::string longer(1000, '\0');
  // The pattern wraps at 256 and contains zero bytes, so stopping at a NUL or losing part of the
  // value would be noticed.
  for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<char>(i * 7);
  // The lengths go to both sides of 256 bytes and well beyond, where a buffer of fixed size would
  // cut the value or overrun.
  for (const std::size_t length : {std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{257}, longer.size()}) {
    SCOPED_TRACE(length);
    // Each pass overwrites the same value. The last one leaves the full 1000 bytes, which the
    // nested queries after the loop rely on.
    writeValue(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig", "Long",
               REG_BINARY, longer.data(), static_cast<DWORD>(length));
    char16_t longName[] = u"Long";
    // Stereo is delivered first and Long second. As receiveQuery replaces what it stored, the
    // final content is that of Long.
    RTL_QUERY_REGISTRY_TABLE two[3] = {requiredEntry(receiveQuery, name), requiredEntry(receiveQuery, longName)};
    g_received.clear();
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, reinterpret_cast<PCWSTR>(path), two, nullptr, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(g_received, longer.substr(0, length));
  }
  // A routine that queries another key in its turn leaves the query it is
  // called from as it was: the next value still comes from the first key.
  qlp::setCurrentUser("alice");
  char16_t longName[] = u"Long";
  RTL_QUERY_REGISTRY_TABLE nested[3] = {requiredEntry(receiveAndQueryAgain, name), requiredEntry(receiveQuery, longName)};
  g_received.clear();
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, reinterpret_cast<PCWSTR>(path), nested, nullptr, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(g_received, longer);  // the last routine's value replaces the others
  g_received.clear();
  // Now both outer entries use the appending routine, so the complete order of the calls becomes
  // visible.
  nested[1].QueryRoutine = receiveAndQueryAgain;
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, reinterpret_cast<PCWSTR>(path), nested, nullptr, nullptr),
            STATUS_SUCCESS);
  const std::string yes("T\0R\0U\0E\0\0\0", 10);
  // The outer FALSE is followed by the two TRUE values of its inner query, then the outer Long by
  // two more. Long in fourth place shows that the outer query resumed with its own key.
  EXPECT_EQ(g_received, std::string("F\0A\0L\0S\0E\0\0\0", 12) + yes + yes + longer + yes + yes);
  qlp::setCurrentUser("");
}

TEST_F(VideoPortTest, MapMemoryMapsIntoTheNamedProcessAndFailsWhereTold) {
  ASSERT_EQ(start(), NO_ERROR);
  PVOID extension = fakeMiniport().extensions[0];
  const board::PhysAddr frameBuffer = board::frameBufferBarOf(0);
  // The hook is asked with the physical address and fails exactly one, 0x10000 into the frame
  // buffer; other offsets map normally.
  qlp::setMapMemoryFailure([frameBuffer](std::uint32_t physical, std::uint32_t, std::uint32_t) {
    return physical == frameBuffer + 0x10000;
  });
  // The address parameter works both ways: going in it carries the process handle, coming back it
  // holds the mapped address. Null stands for the system, which the machine records as process 0.
  auto map = [&](std::uint32_t offset, HANDLE process, PVOID* address) {
    PHYSICAL_ADDRESS physical{};
    physical.QuadPart = frameBuffer + offset;
    ULONG length = 0x1000;
    ULONG space = VIDEO_MEMORY_SPACE_MEMORY;
    *address = process;
    return VideoPortMapMemory(extension, physical, &length, &space, address);
  };
  PVOID user = nullptr;
  PVOID system = nullptr;
  PVOID refused = nullptr;
  ASSERT_EQ(map(0, reinterpret_cast<HANDLE>(77), &user), NO_ERROR);
  ASSERT_EQ(map(0x1000, nullptr, &system), NO_ERROR);
  EXPECT_EQ(map(0x10000, nullptr, &refused), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(board::machine().findMapping(user)->process, 77u);
  EXPECT_EQ(board::machine().findMapping(system)->process, 0u);

  // The device-base service fails for the same ranges.
  PHYSICAL_ADDRESS failing{};
  failing.QuadPart = frameBuffer + 0x10000;
  // The hook set above covers this service as well, although failure shows here as a null pointer
  // rather than a status.
  EXPECT_EQ(VideoPortGetDeviceBase(extension, failing, 0x1000, 0), nullptr);
  failing.QuadPart = frameBuffer + 0x20000;
  PVOID base = VideoPortGetDeviceBase(extension, failing, 0x1000, 0);
  ASSERT_NE(base, nullptr);
  VideoPortFreeDeviceBase(extension, base);

  // Process 78 does not own the view, so the request is refused and the mapping of process 77
  // stays for the check at the end.
  EXPECT_EQ(VideoPortUnmapMemory(extension, user, reinterpret_cast<HANDLE>(78)), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(VideoPortUnmapMemory(extension, system, nullptr), NO_ERROR);
  EXPECT_FALSE(board::machine().findMapping(system));
  // The process's view goes when the process ends.
  qlp::endProcess(77);
  // This view was never unmapped successfully, so only the end of process 77 can have removed it.
  EXPECT_FALSE(board::machine().findMapping(user));
}

TEST_F(VideoPortTest, ContiguousMemoryLandsWhereThePlannerSays) {
  PHYSICAL_ADDRESS below4g{};
  below4g.QuadPart = 0xFFFFFFFF;
  // One entry for each of the three allocations below, in their order: a fixed address, a failure,
  // and the allocator's own choice.
  std::vector<qlp::ContiguousPlacement> plan = {{qlp::ContiguousPlacement::At, 0x00500000},
                                                {qlp::ContiguousPlacement::Fail, 0},
                                                {qlp::ContiguousPlacement::Default, 0}};
  std::size_t next = 0;
  // Each request takes the next entry, so another allocation in this test needs another entry in
  // the plan. Plan and counter are captured by reference and must outlive the planner's use.
  qlp::setContiguousPlanner([&](std::uint64_t, std::uint64_t) { return plan[next++]; });
  PVOID placed = MmAllocateContiguousMemory(0x5000, below4g);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(MmGetPhysicalAddress(placed).QuadPart, 0x00500000);
  // The RAM model keeps the run under its starting address with its full size; after the free
  // below, the same question gives 0.
  EXPECT_EQ(board::machine().ram().runSize(0x00500000), 0x5000u);
  EXPECT_EQ(MmAllocateContiguousMemory(0x5000, below4g), nullptr);
  PVOID other = MmAllocateContiguousMemory(0x1000, below4g);
  ASSERT_NE(other, nullptr);
  // Left to its own choice, the allocator is expected to stay below the block placed at
  // 0x00500000.
  EXPECT_LT(MmGetPhysicalAddress(other).QuadPart, 0x00500000);
  // Its memory is the board's RAM as the engine sees it.
  std::memcpy(placed, "pool", 4);
  char seen[4];
  ASSERT_TRUE(board::machine().readPhysical(0x00500000, seen, 4));
  EXPECT_EQ(std::memcmp(seen, "pool", 4), 0);
  MmFreeContiguousMemory(placed);
  EXPECT_EQ(board::machine().ram().runSize(0x00500000), 0u);
  MmFreeContiguousMemory(other);
}

TEST_F(VideoPortTest, PhysicalMemorySectionViewsMapIntoTheCallingProcess) {
  // The spelling differs in case from the usual name on purpose: the section is opened with
  // OBJ_CASE_INSENSITIVE and must still be found.
  char16_t name[] = u"\\device\\PHYSICALMEMORY";
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, reinterpret_cast<PCWSTR>(name));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE section = nullptr;
  ASSERT_EQ(ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes), STATUS_SUCCESS);
  PVOID object = nullptr;
  // This takes a reference of its own on the section, given back separately from the handle at the
  // end of the test.
  EXPECT_EQ(ObReferenceObjectByHandle(section, SECTION_ALL_ACCESS, nullptr, KernelMode, &object, nullptr),
            STATUS_SUCCESS);

  // Set before mapping, because NtCurrentProcess() means whichever process is current at the time
  // of the call.
  qlp::setCurrentProcess(900);
  PHYSICAL_ADDRESS offset{};
  offset.QuadPart = 0x00600123;
  SIZE_T size = 0x1000 - 1;
  PVOID view = nullptr;
  ASSERT_EQ(ZwMapViewOfSection(section, NtCurrentProcess(), &view, 0, size, &offset, &size, ViewShare, 0,
                               PAGE_READWRITE | PAGE_WRITECOMBINE),
            STATUS_SUCCESS);
  // Offset and size are adjusted to whole pages. The request covers 0x00600123 to 0x00601122, so
  // the offset goes down to 0x00600000 and the size up to two pages, 0x2000.
  EXPECT_EQ(offset.QuadPart, 0x00600000);
  EXPECT_EQ(size, 0x2000u);
  EXPECT_EQ(board::machine().findMapping(view)->process, 900u);
  // The view begins at the rounded offset, so the byte first asked for lies 0x123 inside it.
  static_cast<char*>(view)[0x123] = 'x';
  char seen = 0;
  board::machine().readPhysical(0x00600123, &seen, 1);
  EXPECT_EQ(seen, 'x');
  SIZE_T none = 0;
  PVOID refused = nullptr;
  // A size of zero is refused rather than rounded up to a page.
  EXPECT_EQ(ZwMapViewOfSection(section, NtCurrentProcess(), &refused, 0, 0, &offset, &none, ViewShare, 0,
                               PAGE_READWRITE),
            STATUS_UNSUCCESSFUL);
  // Any address inside the view unmaps it.
  EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), static_cast<char*>(view) + 0x123), STATUS_SUCCESS);
  EXPECT_FALSE(board::machine().findMapping(view));
  // A view the process still holds at its end goes with it.
  size = 0x1000;
  // The offset still holds the 0x00600000 written back by the first call, so this request is
  // already aligned.
  ASSERT_EQ(ZwMapViewOfSection(section, NtCurrentProcess(), &view, 0, size, &offset, &size, ViewShare, 0,
                               PAGE_READWRITE),
            STATUS_SUCCESS);
  // The test steps out of process 900 before ending it.
  qlp::setCurrentProcess(0);
  qlp::endProcess(900);
  EXPECT_FALSE(board::machine().findMapping(view));
  ObDereferenceObject(object);
  EXPECT_EQ(ZwClose(section), STATUS_SUCCESS);

  char16_t other[] = u"\\Device\\Other";
  // The attributes hold a pointer to this UNICODE_STRING, so changing the string is enough to make
  // the next open use the new name.
  RtlInitUnicodeString(&text, reinterpret_cast<PCWSTR>(other));
  EXPECT_EQ(ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(VideoPortTest, AgpServicesReserveCommitAndMapIntoAProcess) {
  ASSERT_EQ(start(), NO_ERROR);
  VIDEO_PORT_AGP_SERVICES agp{};
  // With the default configuration AGP is turned down. The rest of the test needs a bridge with
  // revision 0x22, hence the reset and second start.
  EXPECT_FALSE(VideoPortGetAgpServices(fakeMiniport().extensions[0], &agp));  // host bridge revision 0x21

  qlp::resetKernel();
  qltest::registerFakeMiniport("fakemp");
  board::MachineConfig config;
  config.hostBridgeRevision = 0x22;
  board::setMachineConfig(config);
  ASSERT_EQ(start(), NO_ERROR);
  PVOID extension = fakeMiniport().extensions[0];
  ASSERT_TRUE(VideoPortGetAgpServices(extension, &agp));
  // Taken before the first reservation, so that the check after the releases shows whether the
  // whole range came back.
  const std::uint64_t freeBefore = board::machine().agp().freeBytes();

  PVOID physicalContext = nullptr;
  PHYSICAL_ADDRESS physical = agp.AgpReservePhysical(extension, 4, VpWriteCombined, &physicalContext);
  ASSERT_NE(physicalContext, nullptr);
  // Four pages were reserved, so the 0x4000 bytes from the returned address must all lie in the
  // AGP range.
  EXPECT_EQ(board::machine().regionOf(static_cast<board::PhysAddr>(physical.QuadPart), 0x4000), board::Region::Agp);
  ASSERT_TRUE(agp.AgpCommitPhysical(extension, physicalContext, 4, 0));
  // Four pages starting at page 1 would end at page 5 of a reservation that has only 4.
  EXPECT_FALSE(agp.AgpCommitPhysical(extension, physicalContext, 4, 1));  // past its end
  PVOID virtualContext = nullptr;
  PVOID view = agp.AgpReserveVirtual(extension, reinterpret_cast<HANDLE>(55), physicalContext, &virtualContext);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(board::machine().findMapping(view)->process, 55u);
  // Commits three pages from page 1 on and returns the address of the first of them, not the start
  // of the view.
  auto* page1 = static_cast<char*>(agp.AgpCommitVirtual(extension, virtualContext, 3, 1));
  ASSERT_EQ(page1, static_cast<char*>(view) + 0x1000);
  page1[0] = 'a';
  char seen = 0;
  // Page 1 of the view is backed by page 1 of the physical reservation, so a write through one is
  // read through the other.
  board::machine().readPhysical(static_cast<board::PhysAddr>(physical.QuadPart) + 0x1000, &seen, 1);
  EXPECT_EQ(seen, 'a');

  // Taken down in the reverse order of construction: the pages are uncommitted first, the virtual
  // ones before the physical, and then the two reservations are released.
  agp.AgpFreeVirtual(extension, virtualContext, 3, 1);
  agp.AgpFreePhysical(extension, physicalContext, 4, 0);
  agp.AgpReleaseVirtual(extension, virtualContext);
  agp.AgpReleasePhysical(extension, physicalContext);
  EXPECT_FALSE(board::machine().findMapping(view));
  EXPECT_EQ(board::machine().agp().freeBytes(), freeBefore);

  // Injected failures.
  qlp::failNextAgp(qlp::AgpStep::ReservePhysical);
  // The context still holds the pointer of the released reservation, so finding null afterwards
  // proves that the failing call cleared it.
  agp.AgpReservePhysical(extension, 1, VpWriteCombined, &physicalContext);
  EXPECT_EQ(physicalContext, nullptr);
  // An injected failure applies to one call only; the same request right after it succeeds. The
  // other steps below follow the same pattern.
  physical = agp.AgpReservePhysical(extension, 1, VpWriteCombined, &physicalContext);
  ASSERT_NE(physicalContext, nullptr);
  qlp::failNextAgp(qlp::AgpStep::CommitPhysical);
  EXPECT_FALSE(agp.AgpCommitPhysical(extension, physicalContext, 1, 0));
  qlp::failNextAgp(qlp::AgpStep::ReserveVirtual);
  EXPECT_EQ(agp.AgpReserveVirtual(extension, NtCurrentProcess(), physicalContext, &virtualContext), nullptr);
  view = agp.AgpReserveVirtual(extension, NtCurrentProcess(), physicalContext, &virtualContext);
  ASSERT_NE(view, nullptr);
  qlp::failNextAgp(qlp::AgpStep::CommitVirtual);
  EXPECT_EQ(agp.AgpCommitVirtual(extension, virtualContext, 1, 0), nullptr);
  EXPECT_EQ(agp.AgpCommitVirtual(extension, virtualContext, 1, 0), view);
}

TEST_F(VideoPortTest, HalReadsBusDataAndTranslatesBusAddresses) {
  board::MachineConfig config;
  config.boards = 2;
  board::setMachineConfig(config);
  std::uint8_t pci[300];
  // The filler makes bytes that the call did not write recognizable.
  std::memset(pci, 0xEE, sizeof pci);
  // More is asked for than configuration space holds. The result is 256, the number of bytes
  // delivered, and the filler at pci[256] must survive.
  ASSERT_EQ(HalGetBusData(PCIConfiguration, board::kBoardBus[1], qlPciSlot(board::kBoardDevice, 0), pci, sizeof pci),
            256u);
  std::uint32_t id;
  std::memcpy(&id, pci, sizeof id);
  EXPECT_EQ(id, kQlBoardPciId);
  std::uint32_t bar2;
  std::memcpy(&bar2, pci + 0x18, sizeof bar2);
  // Offset 0x18 is the third base address register. The low four bits of a memory BAR are flags,
  // so they are masked off before comparing.
  EXPECT_EQ(bar2 & ~0xFu, board::frameBufferBarOf(1));
  EXPECT_EQ(pci[256], 0xEE);
  // The 0x1166 host bridge's second function; nothing at an empty slot.
  EXPECT_EQ(HalGetBusData(PCIConfiguration, 0, qlPciSlot(0, 1), pci, 4), 4u);
  EXPECT_EQ(HalGetBusData(PCIConfiguration, 0, qlPciSlot(5, 0), pci, 4), 0u);

  struct Case {
    std::int64_t address;
    ULONG space;
    bool reachable;
  };
  // Space 0 is memory, reachable up to 32 bits: 0xFFFFF000 passes and 0x100000000 does not. Space
  // 1 is I/O ports, which end at 0xFFFF, so 0x10000 is the first one out of reach.
  for (const Case& c : {Case{board::frameBufferBarOf(0), 0, true}, Case{0xFFFFF000ll, 0, true},
                        Case{0x100000000ll, 0, false}, Case{0x3C0, 1, true}, Case{0x10000, 1, false}}) {
    SCOPED_TRACE(c.address);
    PHYSICAL_ADDRESS bus{};
    bus.QuadPart = c.address;
    PHYSICAL_ADDRESS translated{};
    ULONG space = c.space;
    EXPECT_EQ(HalTranslateBusAddress(PCIBus, 1, bus, &space, &translated), c.reachable ? TRUE : FALSE);
    if (c.reachable) {
      // Bus and system addresses are the same on this machine, so a successful translation returns
      // its input.
      EXPECT_EQ(translated.QuadPart, c.address);
    }
  }
}

TEST_F(VideoPortTest, DebugPrintIsBounded) {
  std::string longText(2000, 'x');
  ::testing::internal::CaptureStdout();
  VideoPortDebugPrint(VideoDebugInfo, const_cast<PCHAR>("%s|%d"), longText.c_str(), 5);
  DbgPrint(const_cast<PCHAR>("[%d]"), 7);
  std::string printed = ::testing::internal::GetCapturedStdout();
  // The first message would be 2002 characters but is cut to 511, which loses the "|5" at its end.
  // The second call is unaffected and follows directly.
  EXPECT_EQ(printed, std::string(511, 'x') + "[7]");
}

}  // namespace

namespace {

TEST_F(VideoPortTest, StartedDevicesAreAskedForTheirChildrenUntilNoneIsLeft) {
  fakeMiniport().child = [](const VIDEO_CHILD_ENUM_INFO& info, VIDEO_CHILD_TYPE* type, PUCHAR descriptor,
                            PULONG id) -> VP_STATUS {
    // Children 1 and 2 exist and 3 ends the enumeration. The index 0xFFFFFFFF stands for the
    // adapter itself and needs an exception from the limit.
    if (info.ChildIndex > 2 && info.ChildIndex != 0xFFFFFFFF) return ERROR_NO_MORE_DEVICES;
    *type = info.ChildIndex == 0xFFFFFFFF ? ChildVideoChip : ChildOther;
    *id = 100 + info.ChildIndex;
    // Writing the last byte shows that the buffer really has the announced size, and marks the
    // descriptor with its child's index.
    descriptor[info.ChildDescriptorSize - 1] = static_cast<UCHAR>(info.ChildIndex);
    // ERROR_MORE_DATA reports a child and asks for the enumeration to go on.
    return ERROR_MORE_DATA;
  };
  ASSERT_EQ(start(), NO_ERROR);
  std::vector<ULONG> asked;
  for (const VIDEO_CHILD_ENUM_INFO& info : fakeMiniport().childCalls) {
    asked.push_back(info.ChildIndex);
    EXPECT_EQ(info.ChildDescriptorSize, qlp::kChildDescriptorBytes);
    EXPECT_EQ(info.ChildHwDeviceExtension, fakeMiniport().extensions[0]);
  }
  // After index 3 has answered that there are no more, the adapter itself is asked last.
  EXPECT_EQ(asked, (std::vector<ULONG>{1, 2, 3, 0xFFFFFFFF}));
  const std::vector<qlp::VideoChild> children = qlp::videoChildren(qlp::videoDevices()[0].handle);
  // Index 3 was asked about but yields no child, so the list holds 1, 2 and the adapter, and
  // children[1] is the child with index 2.
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[1].index, 2u);
  EXPECT_EQ(children[1].id, 102u);
  EXPECT_EQ(children[1].descriptor.back(), 2);
  EXPECT_EQ(children[2].type, ChildVideoChip);
}

TEST_F(VideoPortTest, PowerRequestsQueryThenSetAndTheAdapterGoingDownLosesPower) {
  struct Case {
    ULONG child;
    VIDEO_POWER_STATE state;
    VP_STATUS query;
    bool powerLost;
    bool companionLost;
  };
  // Hibernate and off cut the adapter's power, but only off reaches the companion. A refused
  // query, a suspend, or a request for child 1 alone leaves both as they were.
  const Case cases[] = {
      {0xFFFFFFFF, VideoPowerHibernate, NO_ERROR, true, false},
      {0xFFFFFFFF, VideoPowerOff, NO_ERROR, true, true},
      {0xFFFFFFFF, VideoPowerOff, 1164, false, false},
      {0xFFFFFFFF, VideoPowerSuspend, NO_ERROR, false, false},
      {1, VideoPowerOff, NO_ERROR, false, false},
  };
  ASSERT_EQ(start(), NO_ERROR);
  const HANDLE device = qlp::videoDevices()[0].handle;
  board::Machine& m = board::machine();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.child << " " << c.state << " " << c.query);
    // Both marks are written again in each pass, since an earlier case may have wiped them: 7 in a
    // board register and 0x67 in the companion's miscellaneous output register.
    m.board(0).poke(0xAC1000, 7);
    m.writePort(0x3C2, 1, 0x67);
    fakeMiniport().powerCalls.clear();
    fakeMiniport().getPower = [&c](ULONG, ULONG) { return c.query; };
    // The caller gets the status of the query, whether or not a set request follows.
    EXPECT_EQ(qlp::requestVideoPower(device, c.child, c.state), c.query);
    const auto& calls = fakeMiniport().powerCalls;
    // An accepted query is followed by the set request, two calls in all; a refused one ends the
    // exchange after the first.
    ASSERT_EQ(calls.size(), c.query == NO_ERROR ? 2u : 1u);
    EXPECT_EQ(calls[0].call, 'G');
    EXPECT_EQ(calls[0].child, c.child);
    EXPECT_EQ(calls[0].state, static_cast<ULONG>(c.state));
    if (calls.size() == 2) {
      EXPECT_EQ(calls[1].call, 'S');
    }
    // Losing power shows as the register reading 0 instead of the 7 stored before the request.
    EXPECT_EQ(m.board(0).peek(0xAC1000), c.powerLost ? 0u : 7u);
    EXPECT_EQ(m.companion()->miscOutput(), c.companionLost ? 0 : 0x67);
  }
  EXPECT_EQ(qlp::requestVideoPower(nullptr, 0xFFFFFFFF, VideoPowerOn), static_cast<VP_STATUS>(ERROR_INVALID_HANDLE));
}

}  // namespace
