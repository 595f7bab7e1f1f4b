/*
 * Plays a display driver whose image exports a single symbol, DrvEnableDriver, which hands over a
 * table of the other entry points. The entries note their calls, mostly by name and with the state
 * of the display lock, in one shared record that also holds the failures and answers a test has
 * chosen. A PDEV goes through enablePdev, enableSurface, disableSurface and disablePdev in that
 * order. setPixelFormat creates window objects whose later changes arrive in windowChanged.
 * Registration resets the record, so tests adjust it afterwards.
 */
#include "fake_display_driver.h"

#include <cstring>

#include "qlp/kernel_display.h"
#include "qlp/loader.h"

namespace qltest {
namespace {

// Registration assigns into this one object instead of replacing it, so references to it stay
// valid.
FakeDisplayDriver& record() {
  static FakeDisplayDriver& r = *new FakeDisplayDriver;
  return r;
}

// The fake's PDEVs: two live side by side while the mode changes.
struct Pdev {
  HDEV hdev;
  HPALETTE palette;
  HSURF surface;
  DEVMODEW mode;
  bool used;
};
// The DHPDEV handed out is the address of an element here, so the slots must not move while in
// use.
Pdev g_pdevs[2];

// The modes it lists: 1024 x 768 at 75 Hz in 32 and 8 bits.
constexpr DWORD kModeBits[] = {32, 8};

// Samples the lock at the moment of the call, so entries call this before doing any work.
void called(const char* name) { record().calls.push_back({name, qlp::displayLockHeld()}); }

void windowChanged(WNDOBJ* object, FLONG change) {
  FakeDisplayDriver::Notice notice{object, change, object->coClient.iDComplexity, object->rclClient, {},
                                   qlp::displayLockHeld()};
  // A deletion notice keeps an empty rectangle list, since the region is not enumerated for it.
  if (change != WOC_DELETE) {
    // Enumerates two rectangles at a time.
    WNDOBJ_cEnumStart(object, CT_RECTANGLES, CD_ANY, 0);
    // Laid out as the enumeration writes it: a count followed by the rectangles, with room for
    // two.
    struct {
      ULONG c;
      RECTL rects[2];
    } block;
    BOOL more;
    // The last batch arrives together with a false result, so each block is stored before the
    // test. Five rectangles come as 2, 2 and 1.
    do {
      more = WNDOBJ_bEnum(object, sizeof block, reinterpret_cast<ULONG*>(&block));
      notice.rects.insert(notice.rects.end(), block.rects, block.rects + block.c);
    } while (more);
  }
  record().notices.push_back(notice);
}

ULONG getModes(HANDLE miniport, ULONG size, DEVMODEW* modes) {
  called("DrvGetModes");
  record().miniport = miniport;
  constexpr ULONG kBytes = sizeof kModeBits / sizeof kModeBits[0] * sizeof(DEVMODEW);
  // A null buffer asks for the size needed; a buffer too small for both modes gets 0 and is left
  // untouched.
  if (modes == nullptr) return kBytes;
  if (size < kBytes) return 0;
  for (DWORD bits : kModeBits) {
    std::memset(modes, 0, sizeof(DEVMODEW));
    modes->dmSize = sizeof(DEVMODEW);
    modes->dmPelsWidth = 1024;
    modes->dmPelsHeight = 768;
    modes->dmBitsPerPel = bits;
    modes->dmDisplayFrequency = 75;
    ++modes;
  }
  return kBytes;
}

DHPDEV enablePdev(DEVMODEW* devmode, LPWSTR, ULONG, HSURF*, ULONG capsSize, ULONG*, ULONG infoSize, DEVINFO*,
                  HDEV hdev, LPWSTR, HANDLE miniport) {
  called("DrvEnablePDEV");
  FakeDisplayDriver& r = record();
  r.devmode = *devmode;
  r.miniport = miniport;
  r.hdev = hdev;
  // Checked after the arguments are recorded, so a refused call can still be examined.
  if (r.failEnablePdev || capsSize < sizeof(GDIINFO) || infoSize < sizeof(DEVINFO)) return nullptr;
  // Takes the first free slot; a third PDEV is refused while two are in use.
  Pdev* free = !g_pdevs[0].used ? &g_pdevs[0] : !g_pdevs[1].used ? &g_pdevs[1] : nullptr;
  if (free == nullptr) return nullptr;
  *free = Pdev{hdev, EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF0000, 0xFF00, 0xFF), nullptr, *devmode, true};
  return reinterpret_cast<DHPDEV>(free);
}

void completePdev(DHPDEV, HDEV) { called("DrvCompletePDEV"); }

HSURF enableSurface(DHPDEV pdev) {
  called("DrvEnableSurface");
  auto* mine = reinterpret_cast<Pdev*>(pdev);
  if (record().failEnableSurface) return nullptr;
  const DEVMODEW& mode = mine->mode;
  SIZEL size{static_cast<LONG>(mode.dmPelsWidth), static_cast<LONG>(mode.dmPelsHeight)};
  HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(mine), size, BMF_32BPP);
  if (surface == nullptr || !EngAssociateSurface(surface, mine->hdev, 0x529)) return nullptr;
  // Kept because disableSurface receives only the PDEV.
  mine->surface = surface;
  return surface;
}

void disableSurface(DHPDEV pdev) {
  called("DrvDisableSurface");
  EngDeleteSurface(reinterpret_cast<Pdev*>(pdev)->surface);
}

// Frees the slot for the next enablePdev, which overwrites it whole, so the surface has to be
// deleted before this.
void disablePdev(DHPDEV pdev) {
  called("DrvDisablePDEV");
  auto* mine = reinterpret_cast<Pdev*>(pdev);
  EngDeletePalette(mine->palette);
  mine->used = false;
}

// Logged in escapes rather than calls, so it does not appear in fakeDisplayCallNames. The input is
// copied, which lets tests read it after the caller's buffer is gone. The answer is read after
// onEscape, so the hook can set it.
ULONG escape(SURFOBJ* so, ULONG code, ULONG inSize, PVOID in, ULONG, PVOID) {
  FakeDisplayDriver& r = record();
  FakeDisplayDriver::Escape entry{code, {}, qlp::displayLockHeld()};
  if (in != nullptr) entry.input.assign(static_cast<std::byte*>(in), static_cast<std::byte*>(in) + inSize);
  r.escapes.push_back(std::move(entry));
  if (r.onEscape) r.onEscape(so, code, in, inSize);
  return r.escapeAnswer;
}

// Answers the number of formats whether or not a descriptor is given; each index gets the same
// description.
LONG describePixelFormat(DHPDEV, LONG, ULONG, PIXELFORMATDESCRIPTOR* descriptor) {
  called("DrvDescribePixelFormat");
  if (descriptor != nullptr) {
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->nSize = sizeof *descriptor;
    descriptor->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor->cColorBits = 32;
  }
  return record().formats;
}

BOOL setPixelFormat(SURFOBJ* so, LONG format, HWND window) {
  called("DrvSetPixelFormat");
  FakeDisplayDriver& r = record();
  // Formats count from 1: with two formats, 0 and 3 are refused.
  if (format < 1 || format > r.formats) return FALSE;
  WNDOBJ* object = EngCreateWnd(so, window, windowChanged, r.windowFlags, format);
  // WNDOBJ_ALREADY_EXISTS is a non-null marker, not an object, so it needs its own test to stay
  // out of created.
  if (object == nullptr || object == WNDOBJ_ALREADY_EXISTS) return FALSE;
  r.created.push_back(object);
  return TRUE;
}

BOOL swapBuffers(SURFOBJ*, WNDOBJ* object) {
  called("DrvSwapBuffers");
  record().swaps.push_back(object);
  return TRUE;
}

void movePointer(SURFOBJ*, LONG, LONG, RECTL*) { called("DrvMovePointer"); }

BOOL assertMode(DHPDEV, BOOL enable) {
  called(enable ? "DrvAssertMode TRUE" : "DrvAssertMode FALSE");
  return TRUE;
}

template <typename Proc>
DRVFN entry(ULONG index, Proc proc) {
  return DRVFN{index, reinterpret_cast<PFN>(proc)};
}

// Each entry carries its index, so the order is free. The table is static because enableDriver
// gives out its address.
DRVFN g_table[] = {
    entry(INDEX_DrvEnablePDEV, enablePdev),
    entry(INDEX_DrvCompletePDEV, completePdev),
    entry(INDEX_DrvDisablePDEV, disablePdev),
    entry(INDEX_DrvEnableSurface, enableSurface),
    entry(INDEX_DrvDisableSurface, disableSurface),
    entry(INDEX_DrvEscape, escape),
    entry(INDEX_DrvMovePointer, movePointer),
    entry(INDEX_DrvGetModes, getModes),
    entry(INDEX_DrvSetPixelFormat, setPixelFormat),
    entry(INDEX_DrvDescribePixelFormat, describePixelFormat),
    entry(INDEX_DrvSwapBuffers, swapBuffers),
    entry(INDEX_DrvAssertMode, assertMode),
};

BOOL enableDriver(ULONG, ULONG size, DRVENABLEDATA* data) {
  called("DrvEnableDriver");
  // Checked before the first write, so a structure that is too short is never touched.
  if (size < sizeof(DRVENABLEDATA)) return FALSE;
  data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  data->c = sizeof g_table / sizeof g_table[0];
  data->pdrvfn = g_table;
  return TRUE;
}

}  // namespace

FakeDisplayDriver& fakeDisplayDriver() { return record(); }

std::vector<std::string> fakeDisplayCallNames() {
  std::vector<std::string> names;
  for (const auto& call : record().calls) names.push_back(call.name);
  return names;
}

void registerFakeDisplayDriver(const std::string& name) {
  // Also drops hooks and failure switches, so settings made before registering are lost.
  record() = FakeDisplayDriver{};
  for (Pdev& pdev : g_pdevs) pdev.used = false;
  qlp::registerFakeImage(name, qlp::FakeImage{[](std::string_view symbol) -> void* {
                           if (symbol == "DrvEnableDriver") return reinterpret_cast<void*>(&enableDriver);
                           return nullptr;
                         }});
}

}  // namespace qltest
