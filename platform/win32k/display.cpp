// The display device: the boot that brings up the miniport and the display
// driver, and the calls GDI makes on the driver, each under the device lock.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "escape/ogl_cmd.h"
#include "kernel/kernel_internal.h"
#include "qlp/board/machine.h"
#include "qlp/exit.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/loader.h"
#include "registry/store.h"
#include "win32/advapi32.h"
#include "win32/display_settings.h"
#include "win32/gdi32.h"
#include "win32k/display_device.h"
#include "win32k/win32k_internal.h"

namespace qlp {
namespace win32k {
namespace {

constexpr char kDefaultMiniport[] = "qlbkqxmp";
// This name also decides whether the installation is checked: bootKernelDisplay makes that check
// only while the configured display driver is this one.
constexpr char kDefaultDisplayDriver[] = "qlbkqxnt";
constexpr char16_t kRegistryPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QlBrevaneKQ";
constexpr char kModeKey[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0";
constexpr char16_t kDeviceName[] = u"\\\\.\\DISPLAY1";
// The device key the install step fills; the helper-image table in it is
// what the driver set's display driver cannot start without.
constexpr char kDeviceKey[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";
// The presence of this value is what counts as installed; its contents are not read here.
constexpr char kUtilityNameValue[] = "QlUtils.DriverName";

// The words of an OPENGL_CMD header the window system reads and writes.
constexpr std::size_t kHeaderFlagsOffset = offsetof(OglCmdHeader, flags);
// Where escape() stores a pointer-sized word for the driver, so the buffer must reach at least to
// the end of that word.
constexpr std::size_t kWindowObjectOffset = offsetof(OglCmdHeader, windowObject);

// Counts the DeviceLocks this thread holds, on whichever device, so displayLockHeld() can answer
// without touching a device. It is a count rather than a flag because the locks nest.
constinit thread_local int t_lockDepth [[gnu::tls_model("initial-exec")]] = 0;

// The device being booted: it answers for its HDEV before it is published.
std::atomic<Device*> g_booting{nullptr};

// Devices that tests drive themselves: what GDI knows of each after
// DrvCompletePDEV.
struct Bindings {
  std::mutex mutex;
  std::map<HDEV, DHPDEV> pdevs;
};

Bindings& bindings() {
  static Bindings& b = *new Bindings;
  return b;
}

void setBootingDevice(Device* device) { g_booting.store(device); }

// The mutex guards the names, the image handles and the device pointer. It may be taken while a
// device lock is already held, as in startMiniport and changeRunningMode, so taking a DeviceLock
// while holding this mutex would reverse the order and risk a deadlock.
struct State {
  std::mutex mutex;
  std::string miniportName = kDefaultMiniport;
  std::string displayName = kDefaultDisplayDriver;
  HMODULE miniportImage = nullptr;
  HMODULE displayImage = nullptr;
  std::unique_ptr<Device> device;  // while booted
  int driverObjectWord = 0;        // what DriverEntry gets as its driver object
};

State& state() {
  // Never deleted, so clean-up code that runs at exit can still lock it.
  static State& s = *new State;
  return s;
}

}  // namespace

// Each setting stands alone. One that is absent or of the wrong kind keeps the default from
// DisplayMode, and without the key the whole default mode is returned.
DisplayMode registryMode() {
  DisplayMode mode;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kModeKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return mode;
  auto read = [key](const char* name, DWORD& value) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // The value is read into a local and copied out only when it is a full REG_DWORD, so a failed
    // or odd read cannot disturb the default.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof data) {
      value = data;
    }
  };
  read("DefaultSettings.XResolution", mode.width);
  read("DefaultSettings.YResolution", mode.height);
  read("DefaultSettings.BitsPerPel", mode.bitsPerPel);
  read("DefaultSettings.VRefresh", mode.frequency);
  RegCloseKey(key);
  return mode;
}

namespace {

DEVMODEW devmodeOf(const DisplayMode& mode, const std::string& driverName) {
  DEVMODEW dm{};
  // Stopping at 31 characters leaves the last of the 32 places as the terminating zero from the
  // initialisation.
  for (std::size_t i = 0; i < driverName.size() && i < 31; ++i) {
    // Going through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    dm.dmDeviceName[i] = static_cast<WCHAR>(static_cast<unsigned char>(driverName[i]));
  }
  dm.dmSpecVersion = 0x401;
  dm.dmDriverVersion = 0x401;
  dm.dmSize = sizeof(DEVMODEW);
  // The display flags are declared valid as well; they stay at the zero set by the initialisation.
  dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  dm.dmLogPixels = 96;
  dm.dmBitsPerPel = mode.bitsPerPel;
  dm.dmPelsWidth = mode.width;
  dm.dmPelsHeight = mode.height;
  dm.dmDisplayFrequency = mode.frequency;
  return dm;
}

// The GDI side of the driver's calls.
int describePixelFormat(void* device, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
  Device& d = *static_cast<Device*>(device);
  DeviceLock lock(d);
  auto describe = d.entry<PFN_DrvDescribePixelFormat>(INDEX_DrvDescribePixelFormat);
  return describe != nullptr ? describe(d.pdev, format, bytes, descriptor) : 0;
}

BOOL setPixelFormat(void* device, HWND window, int format) {
  Device& d = *static_cast<Device*>(device);
  DeviceLock lock(d);
  auto set = d.entry<PFN_DrvSetPixelFormat>(INDEX_DrvSetPixelFormat);
  if (set == nullptr) return FALSE;
  // The two calls bracket the driver's: collecting starts before it and the telling waits until
  // the driver has returned, still under the device lock and whatever the result.
  beginCollectingCreated();
  BOOL result = set(d.primary, format, window);
  tellCreated();
  return result;
}

ULONG escape(void* device, HWND window, ULONG code, ULONG inSize, void* in, ULONG outSize, void* out) {
  Device& d = *static_cast<Device*>(device);
  DeviceLock lock(d);
  // Only a buffer long enough to contain the window object word is touched. Shorter ones and other
  // escape codes go to the driver as they came.
  if (code == static_cast<ULONG>(OPENGL_CMD) && in != nullptr &&
      inSize >= kWindowObjectOffset + sizeof(ULONG_PTR)) {
    DWORD flags;
    // Copied rather than read through a cast pointer, so the caller's buffer needs no particular
    // alignment.
    std::memcpy(&flags, static_cast<std::byte*>(in) + kHeaderFlagsOffset, sizeof flags);
    // Without the flag the object is null, and that null is still written, so the driver does not
    // see whatever the caller had left in the field.
    WNDOBJ* object = (flags & QLCMD_FLAG_NEED_WINDOW) != 0 ? windowObjectFor(window) : nullptr;
    auto word = reinterpret_cast<ULONG_PTR>(object);
    std::memcpy(static_cast<std::byte*>(in) + kWindowObjectOffset, &word, sizeof word);
  }
  auto drvEscape = d.entry<PFN_DrvEscape>(INDEX_DrvEscape);
  return drvEscape != nullptr ? drvEscape(d.primary, code, inSize, in, outSize, out) : 0;
}

BOOL swapBuffers(void* device, HWND window) {
  Device& d = *static_cast<Device*>(device);
  DeviceLock lock(d);
  auto swap = d.entry<PFN_DrvSwapBuffers>(INDEX_DrvSwapBuffers);
  WNDOBJ* object = windowObjectFor(window);
  if (swap == nullptr || object == nullptr) return FALSE;
  return swap(d.primary, object);
}

// Takes the driver down as far as it came up.
void disable(Device& d) {
  DeviceLock lock(d);
  // The teardown runs opposite to the boot: DirectDraw, the primary's lock, the surface, the PDEV,
  // then the driver. The null checks let it serve a boot that stopped at any step.
  disableDirectDraw(d);
  if (d.primary != nullptr) EngUnlockSurface(d.primary);
  if (d.surface != nullptr) {
    if (auto disableSurface = d.entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) disableSurface(d.pdev);
  }
  if (d.pdev != nullptr) {
    if (auto disablePdev = d.entry<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disablePdev(d.pdev);
  }
  // Not tied to the PDEV: a driver that filled its function table but failed later is still told
  // to shut down.
  if (auto disableDriver = d.entry<PFN_DrvDisableDriver>(INDEX_DrvDisableDriver)) disableDriver();
  d.primary = nullptr;
  d.surface = nullptr;
  d.pdev = nullptr;
}

// Starts the miniport; the handle of board 0's video device, or null.
HANDLE startMiniport(State& s) {
  HMODULE image;
  {
    // The mutex is held only to copy the handle or the name and is released before the image is
    // loaded or run.
    std::lock_guard lock(s.mutex);
    image = s.miniportImage;
  }
  // An image left from an earlier failed boot is used again, since that failure unloads only the
  // display driver's image. DriverEntry is still called on each boot.
  if (image == nullptr) {
    std::string name;
    {
      std::lock_guard lock(s.mutex);
      name = s.miniportName;
    }
    image = loadImage(name, ImageKind::Kernel);
    if (image == nullptr) return nullptr;
    std::lock_guard lock(s.mutex);
    s.miniportImage = image;
  }
  using DriverEntryProc = ULONG (*)(PVOID driverObject, PVOID registryPath);
  auto driverEntry = reinterpret_cast<DriverEntryProc>(findSymbol(image, "DriverEntry"));
  if (driverEntry == nullptr) return nullptr;
  std::u16string path = kRegistryPath;
  // The lengths count bytes: a path of 10 characters gives 20, and 22 with its terminator. The
  // string points into the local path, so it is valid only until this function returns.
  UNICODE_STRING registryPath{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2 + 2),
                              path.data()};
  // Any status other than zero counts as failure.
  if (driverEntry(&s.driverObjectWord, &registryPath) != 0) return nullptr;
  for (const VideoDevice& device : videoDevices()) {
    if (device.board == 0) return device.handle;
  }
  return nullptr;
}

// Returns false at the first step that fails and leaves in the device whatever had come up,
// relying on the caller to run disable(). The mode is an output, read from the registry partway
// through.
bool enableDisplay(State& s, Device& d, DisplayMode& mode) {
  std::string name;
  {
    std::lock_guard lock(s.mutex);
    name = s.displayName;
  }
  HMODULE image = loadImage(name, ImageKind::Kernel);
  if (image == nullptr) return false;
  {
    std::lock_guard lock(s.mutex);
    // Recorded before the driver is called, so a boot that fails later can find the image and
    // unload it.
    s.displayImage = image;
  }
  auto enableDriver = reinterpret_cast<PFN_DrvEnableDriver>(findSymbol(image, "DrvEnableDriver"));
  DRVENABLEDATA table{};
  if (enableDriver == nullptr || !enableDriver(DDI_DRIVER_VERSION_NT5, sizeof table, &table)) return false;
  for (ULONG i = 0; i < table.c && table.pdrvfn != nullptr; ++i) {
    // Indexes beyond the table are ignored, and if the driver lists one twice the later entry
    // wins.
    if (table.pdrvfn[i].iFunc < kMaxDrvIndex) d.entries[table.pdrvfn[i].iFunc] = table.pdrvfn[i].pfn;
  }
  auto enablePdev = d.entry<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  auto completePdev = d.entry<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
  auto enableSurface = d.entry<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
  if (enablePdev == nullptr || completePdev == nullptr || enableSurface == nullptr) return false;

  // The mode list, as the window system asks for it before it picks a mode.
  if (auto getModes = d.entry<PFN_DrvGetModes>(INDEX_DrvGetModes)) {
    // The first call, with no buffer, asks for the size; the second fetches the list. A size that
    // is not a whole number of DEVMODEW records skips the second call without failing the boot.
    ULONG bytes = getModes(d.miniport, 0, nullptr);
    if (bytes > 0 && bytes % sizeof(DEVMODEW) == 0) {
      std::vector<DEVMODEW> modes(bytes / sizeof(DEVMODEW));
      getModes(d.miniport, bytes, modes.data());
    }
  }
  mode = registryMode();
  DEVMODEW devmode = devmodeOf(mode, name);
  GDIINFO gdiInfo{};
  DEVINFO devInfo{};
  std::u16string deviceName = kDeviceName;
  // The handle is the device's own address, which is what deviceOf compares against.
  auto hdev = reinterpret_cast<HDEV>(&d);
  d.pdev = enablePdev(&devmode, nullptr, 0, nullptr, sizeof gdiInfo, reinterpret_cast<ULONG*>(&gdiInfo),
                      sizeof devInfo, &devInfo, hdev, deviceName.data(), d.miniport);
  if (d.pdev == nullptr) return false;
  completePdev(d.pdev, hdev);
  d.surface = enableSurface(d.pdev);
  if (d.surface == nullptr) return false;
  // The surface stays locked for as long as the display runs; disable() or a mode change unlocks
  // it.
  d.primary = EngLockSurface(d.surface);
  return d.primary != nullptr;
}

}  // namespace

DeviceLock::DeviceLock(Device& device) : device_(device) {
  device_.lock.lock();
  // The count goes up only after the lock is held and comes down before it is let go, so it does
  // not claim a lock the thread lacks.
  ++t_lockDepth;
}

DeviceLock::~DeviceLock() {
  --t_lockDepth;
  device_.lock.unlock();
}

Device* runningDevice() {
  State& s = state();
  // The mutex covers only the reading of the pointer. The device itself lives until stopDisplay
  // takes it out of the state.
  std::lock_guard lock(s.mutex);
  return s.device.get();
}

Device* deviceOf(HDEV hdev) {
  if (hdev == nullptr) return nullptr;
  Device* device = runningDevice();
  // The handle is only compared, not dereferenced, so an unknown one gives null. The booting
  // device is tried second because it is not yet in the state while the driver calls back during
  // its own start.
  if (device != nullptr && reinterpret_cast<HDEV>(device) == hdev) return device;
  device = g_booting.load();
  return device != nullptr && reinterpret_cast<HDEV>(device) == hdev ? device : nullptr;
}

DHPDEV pdevOf(HDEV hdev) {
  Device* device = deviceOf(hdev);
  if (device != nullptr) return device->pdev;
  // A handle that belongs to neither the running nor the booting device may be one registered
  // through bindDevice.
  Bindings& b = bindings();
  std::lock_guard lock(b.mutex);
  auto it = b.pdevs.find(hdev);
  return it != b.pdevs.end() ? it->second : nullptr;
}

void underDeviceLock(HDEV hdev, const std::function<void()>& call) {
  Device* device = deviceOf(hdev);
  if (device == nullptr) {
    // A handle with no device here still gets its call, just without a lock.
    call();
    return;
  }
  DeviceLock lock(*device);
  call();
}

bool runningMode(DisplayMode& mode) {
  Device* device = runningDevice();
  if (device == nullptr) return false;
  // changeRunningMode writes the mode under this same lock, so the copy cannot mix two modes.
  DeviceLock lock(*device);
  mode = device->mode;
  return true;
}

// Works in three stages: check the request against the driver's list, build a second PDEV while
// the old one still runs, then switch over. A failure in the first two leaves the old display as
// it was; a failure during the switch is rolled back.
LONG changeRunningMode(const DisplayMode& mode) {
  State& s = state();
  Device* device = runningDevice();
  if (device == nullptr) return DISP_CHANGE_FAILED;
  Device& d = *device;
  DeviceLock lock(d);
  if (mode == d.mode) return DISP_CHANGE_SUCCESSFUL;
  // Only a mode the driver lists; without its list nothing changes.
  auto getModes = d.entry<PFN_DrvGetModes>(INDEX_DrvGetModes);
  if (getModes == nullptr) return DISP_CHANGE_FAILED;
  const ULONG bytes = getModes(d.miniport, 0, nullptr);
  if (bytes == 0 || bytes % sizeof(DEVMODEW) != 0) return DISP_CHANGE_FAILED;
  std::vector<DEVMODEW> modes(bytes / sizeof(DEVMODEW));
  // The second answer must have the same size as the first; otherwise the list is not used.
  if (getModes(d.miniport, bytes, modes.data()) != bytes) return DISP_CHANGE_FAILED;
  // All four values must match exactly: 1024x768 at 32 bits and 75 Hz is refused if the driver
  // lists it only at 60 Hz.
  const bool listed = std::any_of(modes.begin(), modes.end(), [&mode](const DEVMODEW& m) {
    return m.dmPelsWidth == mode.width && m.dmPelsHeight == mode.height && m.dmBitsPerPel == mode.bitsPerPel &&
           m.dmDisplayFrequency == mode.frequency;
  });
  if (!listed) return DISP_CHANGE_BADMODE;
  auto enablePdev = d.entry<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  auto completePdev = d.entry<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
  auto enableSurface = d.entry<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
  auto disableSurface = d.entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface);
  auto disablePdev = d.entry<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV);
  auto assertMode = d.entry<PFN_DrvAssertMode>(INDEX_DrvAssertMode);
  // DrvAssertMode is left out of this test because it is optional; each use below checks for it.
  if (enablePdev == nullptr || completePdev == nullptr || enableSurface == nullptr || disableSurface == nullptr ||
      disablePdev == nullptr) {
    return DISP_CHANGE_FAILED;
  }
  std::string name;
  {
    std::lock_guard names(s.mutex);
    name = s.displayName;
  }
  // The new PDEV beside the old one.
  DEVMODEW devmode = devmodeOf(mode, name);
  GDIINFO gdiInfo{};
  DEVINFO devInfo{};
  std::u16string deviceName = kDeviceName;
  auto hdev = reinterpret_cast<HDEV>(&d);
  const DHPDEV oldPdev = d.pdev;
  const HSURF oldSurface = d.surface;
  SURFOBJ* const oldPrimary = d.primary;
  const DHPDEV newPdev = enablePdev(&devmode, nullptr, 0, nullptr, sizeof gdiInfo, reinterpret_cast<ULONG*>(&gdiInfo),
                                    sizeof devInfo, &devInfo, hdev, deviceName.data(), d.miniport);
  // Nothing of the old display has been touched yet, so there is nothing to undo.
  if (newPdev == nullptr) return DISP_CHANGE_FAILED;
  completePdev(newPdev, hdev);
  // The old mode leaves the hardware; the new surface takes the device.
  disableDirectDraw(d);
  if (assertMode != nullptr) assertMode(oldPdev, FALSE);
  // Set before the surface is enabled, so that pdevOf() already answers with the new PDEV if the
  // driver asks during that call.
  d.pdev = newPdev;
  const HSURF newSurface = enableSurface(newPdev);
  SURFOBJ* const newPrimary = newSurface != nullptr ? EngLockSurface(newSurface) : nullptr;
  // The rollback removes the new surface and PDEV, puts the old PDEV back, gives it the hardware
  // again and then restarts DirectDraw. The device's surface, primary and mode were not yet
  // changed.
  if (newPrimary == nullptr) {
    if (newSurface != nullptr) disableSurface(newPdev);
    disablePdev(newPdev);
    d.pdev = oldPdev;
    if (assertMode != nullptr) assertMode(oldPdev, TRUE);
    enableDirectDraw(d);
    return DISP_CHANGE_FAILED;
  }
  d.surface = newSurface;
  d.primary = newPrimary;
  d.mode = mode;
  // Window objects and driver objects move to the new surface and PDEV before the old ones are
  // destroyed, so none is left referring to something gone.
  rebindWindowObjects(d, newPrimary);
  kernel::rebindDriverObjects(hdev, oldPdev, newPdev);
  // The old primary is unlocked first, then its surface goes, then the PDEV the surface belonged
  // to.
  if (oldPrimary != nullptr) EngUnlockSurface(oldPrimary);
  if (oldSurface != nullptr) disableSurface(oldPdev);
  disablePdev(oldPdev);
  enableDirectDraw(d);
  setScreenSize(static_cast<int>(mode.width), static_cast<int>(mode.height));
  return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace win32k

namespace win32k {
namespace {

// Whether the registry in use lacks the driver set's installation. A
// registry that cannot be read does not count: its own error is said where
// it is read.
bool driverSetMissing() {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &key);
  if (status == ERROR_SUCCESS) {
    // Null buffers ask only whether the value exists. A missing key and a missing value give the
    // same status, so one comparison below covers both.
    status = RegQueryValueExA(key, kUtilityNameValue, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
  }
  return status == ERROR_FILE_NOT_FOUND;
}

// Why a program's display cannot start, and what to do, for the registry in
// use.
std::string notInstalledSentence() {
  const char* registry = std::getenv("QL_REGISTRY");
  const char* root = std::getenv("QL_ROOT");
  // QL_REGISTRY is tried before QL_ROOT, and a variable set to an empty string counts as unset.
  if (registry != nullptr && *registry != '\0') {
    return "qldriverset: the driver set is not installed in the registry " + std::string(registry) +
           " (QL_REGISTRY): run qlinstall with the same QL_REGISTRY";
  }
  if (root != nullptr && *root != '\0') {
    return "qldriverset: the driver set is not installed under " + std::string(root) +
           " (QL_ROOT): run qlinstall with the same QL_ROOT";
  }
  return "qldriverset: the driver set is not installed under qlroot/ here (QL_ROOT unset): run qlinstall in this "
         "directory";
}

}  // namespace
}  // namespace win32k

namespace detail {

// Boots the miniport first, because the display driver needs its device handle, then the display
// driver, then DirectDraw. The device is published in the state only after all of this has
// succeeded, and the caller's driver table is filled last, so on failure it is left untouched.
bool bootKernelDisplay(DisplayDriver* driver) {
  using namespace win32k;
  State& s = state();
  // The driver set's own display driver starts only where it is installed.
  // Elsewhere nothing is started (so nothing is written: no machine is made
  // in the program's directory) and the program is told why.
  bool ownDisplayDriver;
  {
    std::lock_guard lock(s.mutex);
    ownDisplayDriver = s.displayName == kDefaultDisplayDriver;
  }
  if (ownDisplayDriver && driverSetMissing()) {
    // An image's clean-up at exit may ask for a display already taken down;
    // the program has had its say by then.
    if (!processExiting()) registry::tellOnce(notInstalledSentence());
    return false;
  }
  currentProcess();  // the kernel's exit step from here on
  board::machine();
  auto device = std::make_unique<Device>();
  DisplayMode mode;
  bool booted = false;
  {
    // Held for the whole boot. The inner block ends the lock before the device can be destroyed by
    // a failed return or moved into the state.
    DeviceLock lock(*device);
    // Lets deviceOf() recognise the handle while the driver starts, before the state holds the
    // device.
    setBootingDevice(device.get());
    device->miniport = startMiniport(s);
    booted = device->miniport != nullptr && enableDisplay(s, *device, mode);
    if (booted) enableDirectDraw(*device);
    setBootingDevice(nullptr);
    // disable() takes the device lock again on this thread, so that lock has to allow nesting.
    if (!booted) disable(*device);
  }
  if (!booted) {
    std::lock_guard lock(s.mutex);
    // Only the display driver's image is dropped; the miniport's stays loaded for the next
    // attempt.
    if (s.displayImage != nullptr) unloadImage(s.displayImage);
    s.displayImage = nullptr;
    return false;
  }
  Device* running = device.get();
  // Stored before the device is published, so runningMode() cannot see a device without its mode.
  running->mode = mode;
  {
    std::lock_guard lock(s.mutex);
    s.device = std::move(device);
  }
  setScreenSize(static_cast<int>(mode.width), static_cast<int>(mode.height));
  *driver = DisplayDriver{running, describePixelFormat, setPixelFormat, escape, swapBuffers};
  return true;
}

}  // namespace detail

namespace kernel {

void stopDisplay() {
  using namespace win32k;
  State& s = state();
  std::unique_ptr<Device> device;
  {
    std::lock_guard lock(s.mutex);
    // Taking the device out of the state first makes runningDevice() return null from here on,
    // while the local pointer keeps the device alive for the teardown.
    device = std::move(s.device);
  }
  dropWindowObjects();
  if (device != nullptr) disable(*device);
  resetDisplay();
  HMODULE miniport;
  HMODULE display;
  {
    std::lock_guard lock(s.mutex);
    miniport = s.miniportImage;
    display = s.displayImage;
    // The handles are cleared under the mutex and the unloading happens after it is released.
    s.miniportImage = nullptr;
    s.displayImage = nullptr;
  }
  // The images go only after disable(), which calls functions inside the display driver's image.
  if (display != nullptr) unloadImage(display);
  if (miniport != nullptr) unloadImage(miniport);
  Bindings& b = bindings();
  std::lock_guard lock(b.mutex);
  b.pdevs.clear();
}

}  // namespace kernel

void useKernelDisplay() {
  setDisplayBoot(&detail::bootKernelDisplay);
  resetDisplay();
}

void setDisplayImages(std::string_view miniport, std::string_view displayDriver) {
  auto& s = win32k::state();
  std::lock_guard lock(s.mutex);
  // The names are read at the next boot. A miniport image that is already loaded is used again
  // whatever its name, so a new miniport name takes effect only after stopDisplay has cleared the
  // handle. An empty name restores the default.
  s.miniportName = miniport.empty() ? win32k::kDefaultMiniport : std::string(miniport);
  s.displayName = displayDriver.empty() ? win32k::kDefaultDisplayDriver : std::string(displayDriver);
}

void bindDevice(HDEV hdev, DHPDEV pdev) {
  if (hdev == nullptr) return;
  win32k::Bindings& b = win32k::bindings();
  std::lock_guard lock(b.mutex);
  // A null PDEV removes the binding; any other value adds it or replaces the earlier one.
  if (pdev != nullptr) {
    b.pdevs[hdev] = pdev;
  } else {
    b.pdevs.erase(hdev);
  }
}

HDEV displayDevice() { return reinterpret_cast<HDEV>(win32k::runningDevice()); }

SURFOBJ* primarySurface() {
  win32k::Device* device = win32k::runningDevice();
  // A mode change replaces the primary and unlocks the old one, so the pointer should be fetched
  // again rather than kept.
  return device != nullptr ? device->primary : nullptr;
}

// Answers for the calling thread only; a lock held by another thread does not count.
bool displayLockHeld() { return win32k::t_lockDepth > 0; }

void movePointer(LONG x, LONG y) {
  win32k::Device* device = win32k::runningDevice();
  if (device == nullptr) return;
  // A driver without this function leaves the call with no effect.
  if (auto move = device->entry<PFN_DrvMovePointer>(INDEX_DrvMovePointer)) move(device->primary, x, y, nullptr);
}

}  // namespace qlp
