// The one image loader of the machine. LoadLibraryA/GetProcAddress/FreeLibrary
// and the kernel's image calls all come here.
//
// A name maps to lib<name>.so in the image directory (the directory holding
// libqlplatform.so, or QL_IMAGE_DIR when set). A trailing ".dll" or ".sys" is
// dropped; names are matched without regard to case, as on the platform. A
// name holding '/', '\' or ".." is refused, and no search path is ever used.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "win32/kernel32.h"

namespace qlp {

enum class ImageKind { User, Kernel };

// Loads (or takes another reference on) an image. The first load of a user
// or kernel image calls its exported DllMain with DLL_PROCESS_ATTACH; a FALSE
// answer unloads it again and the load fails. Returns null on failure with
// the thread's last error set.
QLP_API HMODULE loadImage(std::string_view name, ImageKind kind);

// The address of an exported symbol of a loaded image, or null.
QLP_API void* findSymbol(HMODULE module, std::string_view symbol);

// Drops one reference; at zero, DllMain gets DLL_PROCESS_DETACH and the image
// is unloaded. FALSE for a handle that names no loaded image.
QLP_API BOOL unloadImage(HMODULE module);

// The image directory in use.
QLP_API std::string imageDirectory();

// The name an image was loaded under (normalised: no extension, lower case),
// or empty for an unknown handle.
QLP_API std::string imageName(HMODULE module);

// True while an image of this name is loaded.
QLP_API bool isImageLoaded(std::string_view name);

// An in-process stand-in for an image, for tests: its symbols come from the
// lookup function (which may answer "DllMain"). Registered fakes take
// precedence over files. Re-registering a name replaces it.
struct FakeImage {
  std::function<void*(std::string_view symbol)> lookup;
};
QLP_API void registerFakeImage(std::string_view name, FakeImage image);
QLP_API void unregisterFakeImage(std::string_view name);

}  // namespace qlp
