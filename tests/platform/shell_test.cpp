// The shell's pieces: global memory and the storage medium, the data object
// of the display control panel, page records, display devices and their
// device contexts, the built-in user32, the version resources, the clock and
// the command processor.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "qlp/display.h"
#include "qlp/display_devices.h"
#include "qlp/paths.h"
#include "qlp/process.h"
#include "qlp/property_sheet.h"
#include "win32/dc.h"
#include "win32/gdi32.h"
#include "win32/modules.h"
#include "win32/shell.h"
#include "win32/user32.h"
#include "win32/version.h"

namespace {

// Follows one block through its life: two locks, the matching unlocks, release through a storage
// medium, and then the same handle value used again to show that each call on a freed block
// reports failure.
TEST(GlobalMemory, BlocksLockAndGoWithTheirMedium) {
  // GHND asks for movable, zeroed memory, which is why the six bytes are compared with zeros.
  HGLOBAL block = GlobalAlloc(GHND, 6);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 6u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0\0", 6), 0);
  EXPECT_EQ(GlobalLock(block), bytes);
  EXPECT_TRUE(GlobalUnlock(block));   // still locked once
  EXPECT_FALSE(GlobalUnlock(block));  // unlocked
  EXPECT_FALSE(GlobalUnlock(block));  // was not locked
  // With a null third member, no other object is responsible for the release, so ReleaseStgMedium
  // frees the block itself.
  STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.hGlobal, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLock(block), nullptr);
  // GlobalFree returns null on success and the handle on failure, so getting the handle back means
  // that nothing was freed.
  EXPECT_EQ(GlobalFree(block), block);  // no longer a block
}

TEST(DataObject, OffersTheDeviceNameInOneFormat) {
  IDataObject* data = qlp::shell::makeDataObject(qlp::shell::deviceNameContents("\\\\.\\DISPLAY1"));
  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  // There is room for two formats although one is offered: Next must fill the first slot, report
  // one fetched and return S_FALSE because it fell short of the request.
  FORMATETC format[2]{};
  ULONG fetched = 0;
  EXPECT_EQ(formats->Next(2, format, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  // The enumerator keeps its position, so this call finds nothing more. It writes to the second
  // slot, which leaves format[0] for GetData.
  EXPECT_EQ(formats->Next(1, format + 1, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  formats->Release();
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&format[0], &medium), S_OK);
  // The name has 12 characters, 4 in the prefix and 8 in DISPLAY1. With the NUL that makes 13
  // units of two bytes, or 26 bytes.
  EXPECT_EQ(GlobalSize(medium.hGlobal), 13u * 2);
  const auto* units = static_cast<const char16_t*>(GlobalLock(medium.hGlobal));
  EXPECT_EQ(std::u16string(units), u"\\\\.\\DISPLAY1");
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  // Only the clipboard format differs from the accepted request, so the refusal can come from
  // nothing else.
  FORMATETC other = format[0];
  other.cfFormat = 1;
  EXPECT_EQ(data->GetData(&other, &medium), DV_E_FORMATETC);
  // A count of zero shows that neither the enumerator nor GetData left a reference on the object.
  EXPECT_EQ(data->Release(), 0u);

  // With false as the first member the object offers no format, even though it has text.
  data = qlp::shell::makeDataObject({false, u"x"});
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  EXPECT_EQ(formats->Next(1, format, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  formats->Release();
  data->Release();
}

TEST(PropertySheetPages, RecordsAreCopiedAndCheckedAndGoOnce) {
  PROPSHEETPAGEA record{};
  EXPECT_EQ(CreatePropertySheetPageA(&record), nullptr);  // no size, no procedure
  record.dwSize = sizeof record;
  // A lambda without captures converts to the plain function pointer that the record needs.
  record.pfnDlgProc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; };
  HPROPSHEETPAGE page = CreatePropertySheetPageA(&record);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(DestroyPropertySheetPage(page));
  // The second call passes a handle that is already destroyed; it must be recognised as such and
  // answered with FALSE.
  EXPECT_FALSE(DestroyPropertySheetPage(page));
}

TEST(ClassIds, AreParsedFromTheirBracedText) {
  CLSID id{};
  ASSERT_TRUE(qlp::shell::parseClassId("{37935F80-FC88-11D0-A381-0060B000B2C4}", id));
  // The first three groups are numbers, while the last two groups are single bytes in the order of
  // the text.
  const CLSID expected{0x37935F80, 0xFC88, 0x11D0, {0xA3, 0x81, 0x00, 0x60, 0xB0, 0x00, 0xB2, 0xC4}};
  EXPECT_TRUE(IsEqualGUID(id, expected));
  // Each text breaks one rule: no braces, one digit too few, a G among the hex digits, and a plus
  // sign in place of a hyphen.
  for (const char* text : {"37935F80-FC88-11D0-A381-0060B000B2C4", "{37935F80-FC88-11D0-A381-0060B000B2C}",
                           "{37935F80-FC88-11D0-A381-0060B000B2CG}", "{37935F80+FC88-11D0-A381-0060B000B2C4}"}) {
    EXPECT_FALSE(qlp::shell::parseClassId(text, id)) << text;
  }
}

TEST(DisplayDevices, ListTheBoardOrWhatATestSetsAndMakeContextsByName) {
  auto names = [] {
    std::vector<std::string> listed;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    // Counts up from zero until the call returns FALSE, which marks the end of the list.
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i) {
      listed.push_back(std::string(device.DeviceName) + "|" + device.DeviceString);
    }
    return listed;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"\\\\.\\DISPLAY1|Quorlane Brevane kq Series Video"});
  qlp::setDisplayDevices(std::vector<qlp::DisplayDeviceEntry>{{"\\\\.\\DISPLAY1", "Other Video", 1},
                                                              {"\\\\.\\DISPLAY2", std::string(200, 'x'), 0}});
  // DeviceString holds 128 characters with its NUL, so the 200 x's are cut to 127.
  EXPECT_EQ(names(), (std::vector<std::string>{"\\\\.\\DISPLAY1|Other Video", "\\\\.\\DISPLAY2|" + std::string(127, 'x')}));

  int escapes = 0;
  // The endpoint returns its own call count, so the result of ExtEscape also tells whether the
  // call got through: 1 is the first call.
  qlp::registerEscapeEndpoint([&escapes](qlp::EscapeCall&) { return ++escapes; });
  // Both calls must fail: the first names a device that is not in the list, the second a listed
  // device under another driver name.
  EXPECT_EQ(CreateDCA("DISPLAY", "\\\\.\\DISPLAY3", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCA("PRINTER", "\\\\.\\DISPLAY2", nullptr, nullptr), nullptr);
  HDC dc = CreateDCA("DISPLAY", "\\\\.\\DISPLAY2", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ExtEscape(dc, 17010, 0, nullptr, 0, nullptr), 1);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  // On a deleted context the result is 0. Had the endpoint been reached again, it would have been
  // 2.
  EXPECT_EQ(ExtEscape(dc, 17010, 0, nullptr, 0, nullptr), 0);
  // The endpoint refers to the local counter, so it has to be removed before the test returns.
  qlp::registerEscapeEndpoint({});
}

TEST(BuiltInImages, User32ServesTheDisplayDevices) {
  HMODULE user32 = LoadLibraryA("user32.dll");
  ASSERT_NE(user32, nullptr);
  using Enumerate = BOOL (*)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);
  // Equal addresses show that the lookup gives the very function the program links to, not a copy
  // or a wrapper.
  EXPECT_EQ(GetProcAddressAs<Enumerate>(user32, "EnumDisplayDevicesA"), &EnumDisplayDevicesA);
  EXPECT_EQ(GetProcAddress(user32, "MessageBoxA"), nullptr);
  EXPECT_TRUE(FreeLibrary(user32));
}

TEST(VersionResources, AreReadAsSetOrNotAtAll) {
  // Reads a file's product version as a program would, and returns either the string or a tag for
  // the step where the reading ended.
  auto productVersion = [](const char* file) -> std::string {
    // Starts at 1 so that the zero expected below must have been written by the call, even for a
    // file without a resource.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(file, &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return "<no resource>";
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(file, 0, size, block.data())) return "<unread>";
    // A buffer one byte too small must be refused rather than filled in part.
    if (GetFileVersionInfoA(file, 0, size - 1, block.data())) return "<short buffer taken>";
    void* value = nullptr;
    UINT length = 0;
    // This path differs from the one below in its last name and in the case of one hex digit, and
    // must find nothing.
    if (VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length)) return "<other>";
    if (!VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\ProductVersion", &value, &length)) {
      return "<no string>";
    }
    EXPECT_EQ(length, std::strlen(static_cast<const char*>(value)) + 1);
    return static_cast<const char*>(value);
  };
  EXPECT_EQ(productVersion("nosuchimage.dll"), "<no resource>");
  EXPECT_EQ(productVersion("qlplatform.dll"), "<no resource>");  // an image without one
  // Set under one spelling and read under another: file names are matched without regard to case.
  qlp::setVersionResource("Some.DLL", qlp::VersionResource{true, "01.02.03.004"});
  EXPECT_EQ(productVersion("some.dll"), "01.02.03.004");
  // From here on the resource is taken apart: first it exists without the string, then it does not
  // exist, then the setting itself is removed.
  qlp::setVersionResource("some.dll", qlp::VersionResource{true, std::nullopt});
  EXPECT_EQ(productVersion("some.dll"), "<no string>");
  qlp::setVersionResource("some.dll", qlp::VersionResource{false, std::nullopt});
  EXPECT_EQ(productVersion("some.dll"), "<no resource>");
  qlp::setVersionResource("some.dll", std::nullopt);
  EXPECT_EQ(productVersion("some.dll"), "<no resource>");
}

TEST(Process, TheClockIsSetAndTheCommandProcessorRunsNotepadOnly) {
  // The members run year, month, day of week, day, so the 0 is the weekday and 28 the day.
  qlp::setSystemTime(SYSTEMTIME{2026, 2, 0, 28, 23, 59, 58, 5});
  SYSTEMTIME now{};
  GetSystemTime(&now);
  EXPECT_EQ(now.wYear, 2026);
  EXPECT_EQ(now.wDay, 28);
  // Without a set time the clock's value is not known in advance, so only ranges can be checked.
  qlp::setSystemTime(std::nullopt);
  GetSystemTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);

  const std::optional<std::string> path = qlp::mapPath("c:\\temp\\note.txt");
  ASSERT_TRUE(path);
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the command reads it.
  std::ofstream(*path) << "one line\n";
  testing::internal::CaptureStdout();
  EXPECT_EQ(qlp::runCommand("notepad.exe c:\\temp\\note.txt"), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("one line"), std::string::npos);
  // Any command but notepad is expected to give -1, yet it is still recorded, as the list below
  // shows.
  EXPECT_EQ(qlp::runCommand("del c:\\temp\\note.txt"), -1);
  EXPECT_EQ(qlp::commands(), (std::vector<std::string>{"notepad.exe c:\\temp\\note.txt", "del c:\\temp\\note.txt"}));
}

}  // namespace
