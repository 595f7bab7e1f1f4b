// The image loader: one table of loaded images behind LoadLibraryA,
// GetProcAddress, FreeLibrary and the kernel's image calls.
//
// An HMODULE is the address of the image's record in the table; every call
// checks it against the table before use. The table lock is recursive, as
// the platform's loader lock is, and is held across DllMain while an image is
// loaded or freed: a DllMain may load or free other images, and no other
// thread sees an image before its attach call has returned.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "loader/loader_internal.h"
#include "qlp/exit.h"
#include "qlp/loader.h"

namespace qlp {
namespace {

struct Module {
  std::string name;  // normalised: no extension, lower case
  ImageKind kind = ImageKind::User;
  void* handle = nullptr;  // from dlopen; null for a fake
  std::function<void*(std::string_view)> fakeLookup;
  DllMainProc dllMain = nullptr;
  unsigned refs = 0;
  std::uint64_t order = 0;    // when its attach completed; 0 while attaching
  bool unloading = false;     // being freed: no longer found by name
  bool exitDetached = false;  // has had its detach call at process exit
};

struct Table {
  std::recursive_mutex lock;
  std::vector<Module*> modules;
  std::map<std::string, FakeImage, std::less<>> fakes;
  std::uint64_t nextOrder = 1;
  std::uint64_t changes = 0;  // records added or dropped so far
};

Table& table() {
  static Table& t = *new Table;
  return t;
}

HMODULE handleOf(Module* m) { return reinterpret_cast<HMODULE>(m); }

// The record a handle names, or null.
Module* recordOf(Table& t, HMODULE module) {
  auto* m = reinterpret_cast<Module*>(module);
  if (m == nullptr || std::find(t.modules.begin(), t.modules.end(), m) == t.modules.end()) return nullptr;
  return m;
}

Module* findByName(Table& t, std::string_view key) {
  for (Module* m : t.modules) {
    if (!m->unloading && m->name == key) return m;
  }
  return nullptr;
}

void dropRecord(Table& t, Module* m) {
  t.modules.erase(std::remove(t.modules.begin(), t.modules.end(), m), t.modules.end());
  ++t.changes;
  delete m;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && lowerCase(text.substr(text.size() - suffix.size())) == suffix;
}

// Drops a trailing ".dll" or ".sys" and refuses names that could reach
// another directory (or, through an embedded NUL, another file). On success
// `bare` is the name as given without its extension.
bool bareName(std::string_view name, std::string& bare) {
  if (endsWithNoCase(name, ".dll") || endsWithNoCase(name, ".sys")) name.remove_suffix(4);
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return false;
  }
  bare = name;
  return true;
}

// The file of an image: lib<name>.so in the image directory, or the one
// file there whose name matches it without regard to case.
std::string imageFile(const std::string& bare) {
  namespace fs = std::filesystem;
  const fs::path dir = imageDirectory();
  const std::string fileName = "lib" + bare + ".so";
  std::error_code error;
  if (fs::is_regular_file(dir / fileName, error)) return (dir / fileName).string();
  const std::string wanted = lowerCase(fileName);
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::string candidate = it->path().filename().string();
    if (lowerCase(candidate) == wanted && fs::is_regular_file(it->path(), error)) matches.push_back(candidate);
  }
  if (matches.empty()) return {};
  std::sort(matches.begin(), matches.end());
  return (dir / matches.front()).string();
}

// A symbol the image itself defines. A lookup through a dlopen handle also
// searches the image's dependencies; their symbols are not the image's
// exports (a dependency's DllMain in particular must not be taken for the
// image's own).
void* ownSymbol(void* handle, const std::string& symbol) {
  void* address = ::dlsym(handle, symbol.c_str());
  if (address == nullptr) return nullptr;
  link_map* own = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
  Dl_info info;
  link_map* holder = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0) return nullptr;
  return holder == own ? address : nullptr;
}

void* symbolOf(Module* m, const std::string& symbol) {
  if (m->handle != nullptr) return ownSymbol(m->handle, symbol);
  return m->fakeLookup ? m->fakeLookup(symbol) : nullptr;
}

// A user image detached at process exit gets a non-null reserved word.
LPVOID const kProcessEnding = reinterpret_cast<LPVOID>(std::uintptr_t{1});

// Picks the next image the exit sequence handles: the most recently
// attached one of `kind` that `eligible` accepts.
template <typename Eligible>
Module* lastAttached(Table& t, ImageKind kind, Eligible eligible) {
  Module* pick = nullptr;
  for (Module* m : t.modules) {
    if (m->kind == kind && m->order != 0 && eligible(*m) && (pick == nullptr || m->order > pick->order)) pick = m;
  }
  return pick;
}

}  // namespace

std::string imageDirectory() {
  const char* configured = std::getenv("QL_IMAGE_DIR");
  if (configured != nullptr && *configured != '\0') return configured;
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&imageDirectory), &info) == 0 || info.dli_fname == nullptr) return ".";
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

HMODULE loadImage(std::string_view name, ImageKind kind) {
  ensureExitHandler();
  std::string bare;
  if (!bareName(name, bare)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string key = lowerCase(bare);

  Table& t = table();
  std::lock_guard guard(t.lock);
  if (Module* loaded = findByName(t, key)) {
    ++loaded->refs;
    return handleOf(loaded);
  }

  auto* m = new Module;
  m->name = key;
  m->kind = kind;
  if (auto fake = t.fakes.find(key); fake != t.fakes.end()) {
    m->fakeLookup = fake->second.lookup;
  } else if (auto builtIn = detail::builtInImage(key)) {
    m->fakeLookup = std::move(builtIn);
  } else {
    std::string path = imageFile(bare);
    if (path.empty()) {
      delete m;
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    m->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->handle == nullptr) {
      const char* reason = ::dlerror();
      std::fflush(stdout);  // what the program printed first comes first
      std::fprintf(stderr, "qlplatform: cannot load %s: %s\n", path.c_str(), reason ? reason : "unknown error");
      delete m;
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  m->dllMain = reinterpret_cast<DllMainProc>(symbolOf(m, "DllMain"));
  m->refs = 1;
  t.modules.push_back(m);
  ++t.changes;

  HMODULE module = handleOf(m);
  if (m->dllMain != nullptr && !m->dllMain(module, DLL_PROCESS_ATTACH, nullptr)) {
    m->unloading = true;
    m->dllMain(module, DLL_PROCESS_DETACH, nullptr);
    if (m->handle != nullptr) ::dlclose(m->handle);
    dropRecord(t, m);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  m->order = t.nextOrder++;
  return module;
}

void* findSymbol(HMODULE module, std::string_view symbol) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  Module* m = recordOf(t, module);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* address = nullptr;
  if (!symbol.empty() && symbol.find('\0') == std::string_view::npos) address = symbolOf(m, std::string(symbol));
  if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return address;
}

BOOL unloadImage(HMODULE module) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  Module* m = recordOf(t, module);
  if (m == nullptr || m->refs == 0 || m->unloading) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--m->refs > 0) return TRUE;
  const bool exiting = processExiting();
  // Once the process is ending, user images stay mapped: the exit sequence
  // gives each its detach call.
  if (exiting && m->kind == ImageKind::User) return TRUE;
  m->unloading = true;
  if (m->dllMain != nullptr) m->dllMain(module, DLL_PROCESS_DETACH, nullptr);
  // An image freed while the process ends is dropped but stays mapped (see
  // unloadKernelImagesAtExit).
  if (m->handle != nullptr && !exiting) ::dlclose(m->handle);
  dropRecord(t, m);
  return TRUE;
}

std::string imageName(HMODULE module) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  Module* m = recordOf(t, module);
  return m != nullptr ? m->name : std::string();
}

bool isImageLoaded(std::string_view name) {
  std::string bare;
  if (!bareName(name, bare)) return false;
  Table& t = table();
  std::lock_guard guard(t.lock);
  return findByName(t, lowerCase(bare)) != nullptr;
}

void registerFakeImage(std::string_view name, FakeImage image) {
  std::string bare;
  if (!bareName(name, bare)) return;
  Table& t = table();
  std::lock_guard guard(t.lock);
  t.fakes.insert_or_assign(lowerCase(bare), std::move(image));
}

void unregisterFakeImage(std::string_view name) {
  std::string bare;
  if (!bareName(name, bare)) return;
  Table& t = table();
  std::lock_guard guard(t.lock);
  if (auto fake = t.fakes.find(lowerCase(bare)); fake != t.fakes.end()) t.fakes.erase(fake);
}

namespace detail {

std::string imageFileOf(std::string_view name) {
  std::string bare;
  if (!bareName(name, bare)) return {};
  return imageFile(bare);
}

std::vector<void*> kernelImageHandles(std::uint64_t* changes) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  std::vector<void*> handles;
  for (Module* m : t.modules) {
    if (m->kind == ImageKind::Kernel && m->handle != nullptr) handles.push_back(m->handle);
  }
  if (changes != nullptr) *changes = t.changes;
  return handles;
}

std::uint64_t imageTableChanges() {
  Table& t = table();
  std::lock_guard guard(t.lock);
  return t.changes;
}

// The detach calls at exit are made without the table lock: other threads
// still run while the process ends, and a DllMain that waits for one of them
// (which may be waiting for the lock) would otherwise never return. Records
// of user images are not deleted once the process is ending, so the pointer
// stays good.
void detachUserImagesAtExit() {
  Table& t = table();
  for (;;) {
    Module* m;
    {
      std::lock_guard guard(t.lock);
      m = lastAttached(t, ImageKind::User, [](const Module& r) { return !r.exitDetached && !r.unloading; });
      if (m == nullptr) return;
      m->exitDetached = true;
    }
    if (m->dllMain != nullptr) m->dllMain(handleOf(m), DLL_PROCESS_DETACH, kProcessEnding);
  }
}

// Kernel images are dropped from the table but not unmapped: the machine
// shutdown step that follows, later exit handlers and threads still running
// may call code of the miniport or the display driver (interrupt and timer
// routines, callbacks they registered), and unmapping gains nothing when the
// process is about to end.
void unloadKernelImagesAtExit() {
  Table& t = table();
  for (;;) {
    Module* m;
    {
      std::lock_guard guard(t.lock);
      m = lastAttached(t, ImageKind::Kernel, [](const Module& r) { return !r.unloading; });
      if (m == nullptr) return;
      m->unloading = true;
    }
    if (m->dllMain != nullptr) m->dllMain(handleOf(m), DLL_PROCESS_DETACH, nullptr);
    std::lock_guard guard(t.lock);
    dropRecord(t, m);
  }
}

}  // namespace detail
}  // namespace qlp

extern "C" {

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return qlp::loadImage(name, qlp::ImageKind::User);
}

// Names only: a "name" below 0x10000 would be an ordinal, which no image of
// this system exports.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(qlp::findSymbol(module, name));
}

BOOL FreeLibrary(HMODULE module) { return qlp::unloadImage(module); }

}  // extern "C"
