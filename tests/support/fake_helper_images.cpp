/*
 * Plays three helper images: an OpenGL fake, a DirectDraw fake and a utility image that counts
 * calls and passes them on to the real one. A register function resets the image's process-wide
 * record and gives the loader a function that maps symbol names to addresses. The OpenGL and
 * DirectDraw entry points found that way fill the caller's table, and what is called through it
 * reports to the same record. The registry functions write and delete values under the device key,
 * among them the image and entry names.
 */
#include "fake_helper_images.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "display/utility.h"
#include "qlp/loader.h"
#include "win32/advapi32.h"
#include "win32/kernel32.h"

namespace qltest {
namespace {

// The first letter goes to the low byte: 0x46 | 0x5000 | 0x310000 | 0x20000000 = 0x20315046.
constexpr ULONG kDriverTag = 'F' | 'P' << 8 | '1' << 16 | ' ' << 24;

// Allocated once and not destroyed, so a reference stays usable during process exit; a register
// call assigns a fresh value to the same object.
FakeOpenGlImage& openGl() {
  static FakeOpenGlImage& r = *new FakeOpenGlImage;
  return r;
}

FakeDirectDrawImage& directDraw() {
  static FakeDirectDrawImage& r = *new FakeDirectDrawImage;
  return r;
}

CountingUtility& utility() {
  static CountingUtility& r = *new CountingUtility;
  return r;
}

// The OpenGL fake's entries, one set per table it fills (up to four).
template <std::size_t Table>
struct OglTable {
  // These functions get no argument that names their table, so the template parameter is what
  // tells a test which of the four a call came through.
  static LONG describe(DHPDEV, LONG format, ULONG, PIXELFORMATDESCRIPTOR*) {
    openGl().describes.push_back({Table, static_cast<ULONG>(format)});
    return openGl().describeAnswer;
  }
  static BOOL set(SURFOBJ*, LONG format, HWND) {
    openGl().sets.push_back({Table, static_cast<ULONG>(format)});
    return TRUE;
  }
  static BOOL swap(SURFOBJ*, WNDOBJ*) {
    openGl().swaps.push_back({Table, 0});
    return TRUE;
  }
  static ULONG escape(SURFOBJ*, ULONG code, ULONG, PVOID, ULONG, PVOID) {
    openGl().escapes.push_back({Table, code});
    return openGl().escapeAnswer;
  }
  static ULONG inUse(BoardRecord*) { return openGl().inUse; }
  static void modeChanged(BoardRecord* board, UCHAR engineReset) {
    openGl().modeChanges.push_back({Table, board, engineReset});
    if (openGl().onModeChange != nullptr) openGl().onModeChange(board);
  }
  static constexpr OglEntries entries{describe, set, swap, escape, inUse, modeChanged};
};

constexpr OglEntries kOglTables[] = {OglTable<0>::entries, OglTable<1>::entries, OglTable<2>::entries,
                                     OglTable<3>::entries};

ULONG oglInit(OglHelperIn* in, OglEntries* entries) {
  FakeOpenGlImage& r = openGl();
  // The number of earlier calls picks the table: the first call gets table 0, the fourth table 3.
  // From the fifth on, or with fill off, entries is left untouched though the answer is still 1.
  const std::size_t table = r.inits.size();
  r.inits.push_back(*in);
  if (r.fill && table < std::size(kOglTables)) *entries = kOglTables[table];
  return 1;
}

BOOL oglMain(HMODULE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ++openGl().attaches;
  if (reason == DLL_PROCESS_DETACH) ++openGl().detaches;
  return TRUE;
}

BOOL ddInfo(PDev*, DD_HALINFO* halInfo, DWORD* heapCount, VIDEOMEMORY* heaps, DWORD* codeCount, DWORD*) {
  FakeDirectDrawImage& r = directDraw();
  ++r.infos;
  if (halInfo != nullptr) halInfo->vmiData.lDisplayPitch = r.pitch;
  // Copies the heaps without reading the caller's count, so the array must have room for
  // r.heaps.size() entries; a first call with heaps null can fetch that count.
  if (heaps != nullptr) std::copy(r.heaps.begin(), r.heaps.end(), heaps);
  if (heapCount != nullptr) *heapCount = static_cast<DWORD>(r.heaps.size());
  if (codeCount != nullptr) *codeCount = 0;
  return TRUE;
}

BOOL ddEnable(PDev*, DD_CALLBACKS*, DD_SURFACECALLBACKS*, DD_PALETTECALLBACKS*) {
  ++directDraw().enables;
  return TRUE;
}

void ddDisable(PDev*) { ++directDraw().disables; }

LONG ddInit(DdHelperIn* in, DdEntries* entries) {
  FakeDirectDrawImage& r = directDraw();
  ++r.inits;
  r.board = in->board;
  if (r.initAnswer != 0) return r.initAnswer;
  entries->pfnGetDirectDrawInfo = ddInfo;
  entries->pfnEnableDirectDraw = ddEnable;
  entries->pfnDisableDirectDraw = ddDisable;
  entries->context = static_cast<DdHalContext*>(EngAllocMem(FL_ZERO_MEMORY, 216, kDriverTag));
  return 0;
}

LONG countingEntry(QlUtilsIn* in, PFN_QlUtilsShutdown* shutdown) {
  CountingUtility& r = utility();
  ++r.entries;
  // With override set the scripted answer comes back at once: the real image is not loaded and
  // shutdown is not written.
  if (r.override) return r.answer;
  // The real image stays loaded, as the display driver leaves it.
  HMODULE real = qlp::loadImage("qlbkqxut", qlp::ImageKind::Kernel);
  // A missing image marks the test failed but execution goes on, so the caller still gets -1; a
  // missing entry symbol gives -1 alone.
  EXPECT_NE(real, nullptr) << "the utility image is missing";
  if (real == nullptr) return -1;
  auto enter = reinterpret_cast<PFN_QlUtilsInitInterface>(qlp::findSymbol(real, kQlUtilsEntryName));
  return enter != nullptr ? enter(in, shutdown) : -1;
}

BOOL countingMain(HMODULE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ++utility().attaches;
  if (reason == DLL_PROCESS_DETACH) ++utility().detaches;
  return TRUE;
}

// The assertions return from this function and not from its caller, so after a failed write the
// caller runs on. The length counts the NUL, as REG_SZ data should: "abc" is written as 4 bytes.
void setValue(const std::string& path, const std::string& name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

std::string deviceKeyPath(unsigned number) {
  return "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device" + std::to_string(number);
}

void installHelperTable(const HelperTable& table, unsigned device) {
  const std::pair<const char*, const std::string*> values[] = {
      {"QlUtils.DriverName", &table.utilityName},     {"QlUtils.EntryPoint", &table.utilityEntry},
      {"DirectDraw.DriverName", &table.directDrawName}, {"DirectDraw.EntryPoint", &table.directDrawEntry},
      {"OpenGL.DriverName", &table.openGlName},         {"OpenGL.EntryPoint", &table.openGlEntry},
  };
  for (const auto& [name, text] : values) setDeviceText(name, *text, device);
}

void setDeviceText(const std::string& name, const std::string& text, unsigned device) {
  setValue(deviceKeyPath(device), name, text);
}

void deleteDeviceValue(const std::string& name, unsigned device) {
  HKEY key = nullptr;
  // A missing key returns quietly and the result of the delete is ignored, so a value that is
  // already absent is no error.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, deviceKeyPath(device).c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
}

FakeOpenGlImage& fakeOpenGlImage() { return openGl(); }

void registerFakeOpenGlImage(const std::string& name, const std::string& entry) {
  // The reset also restarts the table numbering at 0. The resolver below copies entry because it
  // is kept after this call returns.
  openGl() = FakeOpenGlImage{};
  qlp::registerFakeImage(name, qlp::FakeImage{[entry](std::string_view symbol) -> void* {
                           if (symbol == entry) return reinterpret_cast<void*>(&oglInit);
                           if (symbol == "DllMain") return reinterpret_cast<void*>(&oglMain);
                           return nullptr;
                         }});
}

FakeDirectDrawImage& fakeDirectDrawImage() { return directDraw(); }

void registerFakeDirectDrawImage(const std::string& name, const std::string& entry) {
  directDraw() = FakeDirectDrawImage{};
  qlp::registerFakeImage(name, qlp::FakeImage{[entry](std::string_view symbol) -> void* {
                           // No DllMain is offered, so loading and unloading of this image is not
                           // counted.
                           return symbol == entry ? reinterpret_cast<void*>(&ddInit) : nullptr;
                         }});
}

CountingUtility& countingUtility() { return utility(); }

void registerCountingUtility(const std::string& name) {
  utility() = CountingUtility{};
  qlp::registerFakeImage(name, qlp::FakeImage{[](std::string_view symbol) -> void* {
                           if (symbol == kQlUtilsEntryName) return reinterpret_cast<void*>(&countingEntry);
                           if (symbol == "DllMain") return reinterpret_cast<void*>(&countingMain);
                           return nullptr;
                         }});
}

}  // namespace qltest
