// What the exit handler needs of the loader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qlp::detail {

// The dlopen handles of the loaded kernel images (fakes have none), and in
// `changes` (when given) the count of images loaded and dropped so far.
std::vector<void*> kernelImageHandles(std::uint64_t* changes = nullptr);

// The count of images loaded and dropped so far: while it stays the same,
// so do the loaded images.
std::uint64_t imageTableChanges();

// DLL_PROCESS_DETACH (with a non-null reserved word: the process is ending)
// to every loaded user-mode image, in reverse load order (the order in which
// their attach calls completed, so an image loaded by another's DllMain is
// detached after it). Images stay mapped.
void detachUserImagesAtExit();

// Unloads the kernel images, in reverse load order, calling an exported
// DllMain with DLL_PROCESS_DETACH first. They leave the table but stay mapped.
void unloadKernelImagesAtExit();

// The file an image name stands for in the image directory, empty when
// there is none (or the name is refused).
std::string imageFileOf(std::string_view name);

// The system images the platform serves itself ("user32"), by normalised
// name: their symbol lookup, or empty for a name that is none of them.
std::function<void*(std::string_view)> builtInImage(std::string_view name);

}  // namespace qlp::detail
