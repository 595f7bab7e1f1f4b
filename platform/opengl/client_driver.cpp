// Finding and loading the display's client driver: the display driver names
// it (OPENGL_GETINFO), the OpenGLDrivers registry entry gives its image, the
// loader loads it. Once per process.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "opengl/opengl_internal.h"
#include "win32/advapi32.h"
#include "win32/kernel32.h"

namespace qlp::detail {
namespace {

// Turns a DC into a table of driver entry points in three steps: the display is asked for a driver
// name and version, the registry turns the name into an image, and the image is loaded and its
// exports looked up. A failure at one step ends the search with null. The finished record is
// published through one atomic pointer, which readers load without a lock, while loading and
// unloading take turns under a mutex. The record stays at the same address until it is unloaded.
constexpr char kOpenGlDriversKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";

// The OPENGL_GETINFO answer: a version word, the driver version, then the
// driver name in UTF-16 with its NUL.
constexpr int kGetInfoAnswerBytes = 532;
constexpr std::size_t kDriverVersionOffset = 4;
constexpr std::size_t kDriverNameOffset = 8;

struct DriverName {
  std::string name;
  ULONG version;
};

// Gives nullopt when the escape does not answer 1, or when the name is empty, not plain ASCII or
// lacks its NUL.
std::optional<DriverName> askDisplay(HDC dc) {
  const std::uint32_t query = 0;
  unsigned char answer[kGetInfoAnswerBytes] = {};
  if (ExtEscape(dc, OPENGL_GETINFO, sizeof query, reinterpret_cast<LPCSTR>(&query), sizeof answer,
                reinterpret_cast<LPSTR>(answer)) != 1) {
    return std::nullopt;
  }
  DriverName driver;
  std::memcpy(&driver.version, answer + kDriverVersionOffset, sizeof driver.version);
  // Steps through whole two-byte units and stops before a read could pass the end. The 524 bytes
  // after the offset hold 262 units, so a name has at most 261 characters and its NUL.
  for (std::size_t at = kDriverNameOffset; at + 1 < sizeof answer; at += 2) {
    // Low byte first: the bytes 0x4E 0x00 give 0x004E, the letter N.
    unsigned unit = answer[at] | unsigned{answer[at + 1]} << 8;
    if (unit == 0) {
      if (driver.name.empty()) return std::nullopt;
      return driver;
    }
    if (unit > 0x7F) return std::nullopt;  // a name the narrow registry calls cannot carry
    driver.name.push_back(static_cast<char>(unit));
  }
  return std::nullopt;  // no terminating NUL
}

// Looks the driver name up as a value name under the key. A value of a type other than REG_SZ, an
// empty one, or one too long for the buffer gives nullopt.
std::optional<std::string> imageOf(const std::string& driverName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOpenGlDriversKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  char image[MAX_PATH] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof image;
  LONG status = RegQueryValueExA(key, driverName.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(image), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  // The stored string may lack a terminator, so the scan is bounded by the size the query wrote
  // back.
  std::string name(image, strnlen(image, size));
  if (name.empty()) return std::nullopt;
  return name;
}

// Null when the module does not export the name. The step through a plain function pointer keeps
// the cast to Proc between function pointer types.
template <typename Proc>
Proc entry(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const ClientDriver* load(HDC dc) {
  auto name = askDisplay(dc);
  if (!name) return nullptr;
  auto image = imageOf(name->name);
  if (!image) return nullptr;
  HMODULE module = LoadLibraryA(image->c_str());
  if (module == nullptr) return nullptr;

  ClientDriver driver{};
  driver.module = module;
  driver.validateVersion = entry<DrvValidateVersionProc>(module, "DrvValidateVersion");
  driver.setCallbackProcs = entry<DrvSetCallbackProcsProc>(module, "DrvSetCallbackProcs");
  driver.createContext = entry<DrvCreateContextProc>(module, "DrvCreateContext");
  driver.createLayerContext = entry<DrvCreateLayerContextProc>(module, "DrvCreateLayerContext");
  driver.setContext = entry<DrvSetContextProc>(module, "DrvSetContext");
  driver.releaseContext = entry<DrvReleaseContextProc>(module, "DrvReleaseContext");
  driver.deleteContext = entry<DrvDeleteContextProc>(module, "DrvDeleteContext");
  driver.copyContext = entry<DrvCopyContextProc>(module, "DrvCopyContext");
  driver.shareLists = entry<DrvShareListsProc>(module, "DrvShareLists");
  driver.getProcAddress = entry<DrvGetProcAddressProc>(module, "DrvGetProcAddress");
  driver.describeLayerPlane = entry<DrvDescribeLayerPlaneProc>(module, "DrvDescribeLayerPlane");
  driver.setLayerPaletteEntries = entry<DrvSetLayerPaletteEntriesProc>(module, "DrvSetLayerPaletteEntries");
  driver.getLayerPaletteEntries = entry<DrvGetLayerPaletteEntriesProc>(module, "DrvGetLayerPaletteEntries");
  driver.realizeLayerPalette = entry<DrvRealizeLayerPaletteProc>(module, "DrvRealizeLayerPalette");
  driver.swapLayerBuffers = entry<DrvSwapLayerBuffersProc>(module, "DrvSwapLayerBuffers");

  // The rest of the library calls these entries without a null check, so a driver lacking one is
  // refused here. Either way of creating a context is enough; the other entries stay optional and
  // are tested at each call.
  bool complete = driver.validateVersion != nullptr && driver.setContext != nullptr &&
                  driver.releaseContext != nullptr && driver.deleteContext != nullptr &&
                  (driver.createContext != nullptr || driver.createLayerContext != nullptr);
  // validateVersion is called only once complete has shown that it is not null.
  if (!complete || !driver.validateVersion(name->version)) {
    FreeLibrary(module);
    return nullptr;
  }
  // The callbacks are handed over before the driver is published, hence before another thread can
  // create a context through it.
  if (driver.setCallbackProcs != nullptr) driver.setCallbackProcs(kIcdCallbackCount, driverCallbacks());
  return new ClientDriver(driver);
}

std::atomic<const ClientDriver*> g_driver{nullptr};

std::mutex& loading() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

}  // namespace

// The first load is the quick path without the lock; the second, under it, catches a driver that
// another thread loaded while this one waited. The release store pairs with the acquire loads, so
// a reader sees a fully filled record. A failed load leaves null, and the next call tries again.
// The DC matters only for a call that loads.
const ClientDriver* clientDriver(HDC dc) {
  if (const ClientDriver* driver = g_driver.load(std::memory_order_acquire)) return driver;
  std::lock_guard lock(loading());
  const ClientDriver* driver = g_driver.load(std::memory_order_acquire);
  if (driver == nullptr) {
    driver = load(dc);
    g_driver.store(driver, std::memory_order_release);
  }
  if (driver == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return driver;
}

const ClientDriver* loadedClientDriver() { return g_driver.load(std::memory_order_acquire); }

// The pointer is cleared before the record is deleted, so later lookups find null. Pointers
// obtained earlier become invalid, so no thread may still be using one.
void unloadClientDriver() {
  std::lock_guard lock(loading());
  const ClientDriver* driver = g_driver.exchange(nullptr);
  if (driver == nullptr) return;
  FreeLibrary(driver->module);
  delete driver;
}

}  // namespace qlp::detail
