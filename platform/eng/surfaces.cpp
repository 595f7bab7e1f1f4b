// Surfaces, bitmaps and palettes: what a display driver makes for its
// primary surface. Handles are small ids checked at every use.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ddk/eng.h"
#include "kernel/kernel_internal.h"
#include "qlp/kernel_display.h"
#include "eng/surface_hooks.h"
#include "win32k/display_device.h"

namespace qlp {
namespace {

// A handle is its base plus 4 times a counter, so the first surface is 0x5F000004 and the first
// palette 0x5F800004. The handles are map keys and are not dereferenced.
constexpr std::uintptr_t kSurfaceBase = 0x5F000000;
constexpr std::uintptr_t kPaletteBase = 0x5F800000;

// Drivers hold the address of the object member, so a Surface must not move while it is
// registered; the map keeps it behind a unique_ptr for that.
struct Surface {
  SURFOBJ object{};
  void* ownBits = nullptr;  // bits the engine allocated
  // Set by EngAssociateSurface and read through surfaceHooks; 0 until then.
  FLONG hooks = 0;
  // Raised by EngLockSurface and lowered by EngUnlockSurface, which does not take it below zero.
  unsigned locks = 0;
};

// Held by value in a std::map, whose nodes stay put, so the object's address identifies the
// palette until it is erased.
struct Palette {
  PALOBJ object;  // what the palette's owner hands a driver
  ULONG mode;
  // Filled for PAL_INDEXED alone; in the other modes it is empty and PALOBJ_cGetColors reports 0
  // colours.
  std::vector<ULONG> colors;
  FLONG red, green, blue;
};

// The one mutex guards both maps, both counters and the fields of the registered surfaces.
struct Surfaces {
  std::mutex mutex;
  // Raised before use and left alone by resetSurfaces, so a handle from before a reset does not
  // come to name a newer surface.
  std::uintptr_t nextSurface = 0;
  std::uintptr_t nextPalette = 0;
  std::map<std::uintptr_t, std::unique_ptr<Surface>> surfaces;
  std::map<std::uintptr_t, Palette> palettes;
};

// Allocated once and not destroyed, so the tables can still be used while other static objects are
// torn down at exit.
Surfaces& surfaces() {
  static Surfaces& s = *new Surfaces;
  return s;
}

// The 0 for an unknown format doubles as the validity test of the create calls.
unsigned bitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Registers the surface and writes its handle into the SURFOBJ, which is how later calls find
// their way back from the object. It takes the mutex itself, so a caller must not hold it.
HSURF addSurface(std::unique_ptr<Surface> surface) {
  Surfaces& s = surfaces();
  std::lock_guard lock(s.mutex);
  std::uintptr_t handle = kSurfaceBase + 4 * ++s.nextSurface;
  surface->object.hsurf = reinterpret_cast<HSURF>(handle);
  s.surfaces[handle] = std::move(surface);
  return reinterpret_cast<HSURF>(handle);
}

// Takes no lock: the caller must hold the mutex, and the pointer is good only as long as the
// surface stays registered.
Surface* surfaceOf(HSURF handle) {
  Surfaces& s = surfaces();
  auto it = s.surfaces.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == s.surfaces.end() ? nullptr : it->second.get();
}

}  // namespace

namespace kernel {

// Frees just the bits the engine allocated; for surfaces on a caller's memory ownBits is null and
// free does nothing. SURFOBJ and PALOBJ pointers handed out earlier are invalid afterwards.
void resetSurfaces() {
  Surfaces& s = surfaces();
  std::lock_guard lock(s.mutex);
  for (auto& [handle, surface] : s.surfaces) std::free(surface->ownBits);
  s.surfaces.clear();
  s.palettes.clear();
}

}  // namespace kernel

unsigned formatBits(ULONG format) { return bitsPerPixel(format); }

FLONG surfaceHooks(const SURFOBJ* so) {
  if (so == nullptr) return 0;
  std::lock_guard lock(surfaces().mutex);
  const Surface* surface = surfaceOf(so->hsurf);
  // The address is compared as well as the handle, so a copy of a SURFOBJ carrying a registered
  // handle gets 0.
  return surface != nullptr && &surface->object == so ? surface->hooks : 0;
}

// The pointer outlives the lock taken here and stays valid until the palette is deleted or the
// tables are reset.
PALOBJ* paletteObject(HPALETTE handle) {
  Surfaces& s = surfaces();
  std::lock_guard lock(s.mutex);
  auto it = s.palettes.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == s.palettes.end() ? nullptr : &it->second.object;
}

}  // namespace qlp

using qlp::surfaces;

extern "C" {

HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, PVOID bits) {
  const unsigned bpp = qlp::bitsPerPixel(format);
  if (bpp == 0 || size.cx <= 0 || size.cy <= 0) return nullptr;
  // Bytes that hold one row, rounded up: 10 pixels at 1 bit need 2, and 5 pixels at 24 bits need
  // 15.
  const std::int64_t minimum = (static_cast<std::int64_t>(size.cx) * bpp + 7) / 8;
  // A given width is a row length in bytes whose sign is ignored. Without one, rows are rounded up
  // to 4 bytes, so 15 becomes 16.
  std::int64_t rowBytes = width != 0 ? std::abs(static_cast<std::int64_t>(width)) : (minimum + 3) / 4 * 4;
  if (rowBytes < minimum) return nullptr;
  const std::int64_t total = rowBytes * size.cy;
  if (total > 0x7FFFFFFF) return nullptr;
  auto surface = std::make_unique<qlp::Surface>();
  // Bits passed in remain the caller's: ownBits stays null, the engine does not free them, and
  // they must outlast the surface.
  if (bits == nullptr) {
    // BMF_NOZEROINIT skips the clearing, so the pixels are indeterminate until something is drawn.
    surface->ownBits = (flags & BMF_NOZEROINIT) != 0 ? std::malloc(static_cast<std::size_t>(total))
                                                      : std::calloc(1, static_cast<std::size_t>(total));
    if (surface->ownBits == nullptr) return nullptr;
    bits = surface->ownBits;
  }
  SURFOBJ& so = surface->object;
  so.sizlBitmap = size;
  so.cjBits = static_cast<ULONG>(total);
  so.pvBits = bits;
  so.iBitmapFormat = format;
  so.iType = STYPE_BITMAP;
  so.fjBitmap = static_cast<USHORT>(flags & BMF_TOPDOWN);
  if ((flags & BMF_TOPDOWN) != 0) {
    so.pvScan0 = bits;
    so.lDelta = static_cast<LONG>(rowBytes);
  } else {
    // In a bottom-up bitmap the top row is last in memory, so scan 0 points there and the step is
    // negative. Three rows of 4 bytes give bits + 8 and -4, which puts row 2 at bits.
    so.pvScan0 = static_cast<BYTE*>(bits) + rowBytes * (size.cy - 1);
    so.lDelta = -static_cast<LONG>(rowBytes);
  }
  // The bitmap handle is the surface handle under another type, so EngLockSurface and
  // EngDeleteSurface accept it after a cast.
  return reinterpret_cast<HBITMAP>(qlp::addSurface(std::move(surface)));
}

// The pixels belong to the device: pvBits and pvScan0 stay null, and the driver's dhsurf is what
// ties the surface to them.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG formatCompat) {
  if (size.cx <= 0 || size.cy <= 0 || qlp::bitsPerPixel(formatCompat) == 0) return nullptr;
  auto surface = std::make_unique<qlp::Surface>();
  surface->object.dhsurf = dhsurf;
  surface->object.sizlBitmap = size;
  surface->object.iBitmapFormat = formatCompat;
  surface->object.iType = STYPE_DEVICE;
  return qlp::addSurface(std::move(surface));
}

HBITMAP EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL size, ULONG formatCompat) {
  HSURF surface = EngCreateDeviceSurface(dhsurf, size, formatCompat);
  if (surface == nullptr) return nullptr;
  // Taken only after EngCreateDeviceSurface has returned, because that call locks the same
  // non-recursive mutex.
  std::lock_guard lock(surfaces().mutex);
  qlp::surfaceOf(surface)->object.iType = STYPE_DEVBITMAP;
  return reinterpret_cast<HBITMAP>(surface);
}

BOOL EngAssociateSurface(HSURF handle, HDEV hdev, FLONG hooks) {
  DHPDEV pdev = qlp::win32k::pdevOf(hdev);
  if (pdev == nullptr) return FALSE;
  std::lock_guard lock(surfaces().mutex);
  qlp::Surface* surface = qlp::surfaceOf(handle);
  if (surface == nullptr) return FALSE;
  surface->object.hdev = hdev;
  surface->object.dhpdev = pdev;
  // Replaces the earlier hooks as a whole; a second association does not add to them.
  surface->hooks = hooks;
  return TRUE;
}

SURFOBJ* EngLockSurface(HSURF handle) {
  std::lock_guard lock(surfaces().mutex);
  qlp::Surface* surface = qlp::surfaceOf(handle);
  if (surface == nullptr) return nullptr;
  ++surface->locks;
  return &surface->object;
}

void EngUnlockSurface(SURFOBJ* so) {
  if (so == nullptr) return;
  std::lock_guard lock(surfaces().mutex);
  qlp::Surface* surface = qlp::surfaceOf(so->hsurf);
  // A null, unknown or copied SURFOBJ is ignored, as is an unlock without a matching lock.
  if (surface != nullptr && &surface->object == so && surface->locks > 0) --surface->locks;
}

BOOL EngDeleteSurface(HSURF handle) {
  std::unique_ptr<qlp::Surface> surface;
  {
    std::lock_guard lock(surfaces().mutex);
    auto it = surfaces().surfaces.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == surfaces().surfaces.end()) return FALSE;
    // The surface leaves the table under the lock, and its memory is released after the lock is
    // gone; from here on no lookup can find it.
    surface = std::move(it->second);
    surfaces().surfaces.erase(it);
  }
  std::free(surface->ownBits);
  return TRUE;
}

HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green, FLONG blue) {
  qlp::Palette palette{{}, mode, {}, red, green, blue};
  switch (mode) {
    case PAL_INDEXED:
      if (count == 0 || count > 65536) return nullptr;
      // Without a colour array the entries are all 0, though the palette still has its full count.
      palette.colors.assign(count, 0);
      if (colors != nullptr) std::copy(colors, colors + count, palette.colors.begin());
      break;
    case PAL_BITFIELDS:
    // These modes ignore the count and the colours and keep just the masks.
    case PAL_RGB:
    case PAL_BGR:
      break;
    default:
      return nullptr;
  }
  std::lock_guard lock(surfaces().mutex);
  std::uintptr_t handle = qlp::kPaletteBase + 4 * ++surfaces().nextPalette;
  surfaces().palettes[handle] = std::move(palette);
  return reinterpret_cast<HPALETTE>(handle);
}

ULONG PALOBJ_cGetColors(PALOBJ* object, ULONG start, ULONG count, ULONG* colors) {
  if (object == nullptr) return 0;
  std::lock_guard lock(surfaces().mutex);
  for (auto& [handle, palette] : surfaces().palettes) {
    // The palette is found by the address of its object, so a pointer to a deleted one matches
    // nothing unless that address is in use again.
    if (&palette.object != object) continue;
    const std::size_t size = palette.colors.size();
    // A null array asks for the size alone, whatever start and count are.
    if (colors == nullptr) return static_cast<ULONG>(size);
    if (start >= size) return 0;
    // Cut to what is left: with 256 colours, start 250 and count 10 copy 6.
    const std::size_t copied = std::min<std::size_t>(count, size - start);
    std::copy_n(palette.colors.begin() + static_cast<std::ptrdiff_t>(start), copied, colors);
    return static_cast<ULONG>(copied);
  }
  return 0;
}

// Also ends the life of the PALOBJ that paletteObject returned for this handle.
BOOL EngDeletePalette(HPALETTE handle) {
  std::lock_guard lock(surfaces().mutex);
  return surfaces().palettes.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0 ? TRUE : FALSE;
}

}  // extern "C"
