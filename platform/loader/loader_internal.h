// What the exit handler needs of the loader.
#pragma once

namespace qlp::detail {

// DLL_PROCESS_DETACH (with a non-null reserved word: the process is ending)
// to every loaded user-mode image, in reverse load order. Images stay mapped.
void detachUserImagesAtExit();

// Unloads the kernel images, in reverse load order, calling an exported
// DllMain with DLL_PROCESS_DETACH first.
void unloadKernelImagesAtExit();

}  // namespace qlp::detail
