// What the loader test images record: one line per event, appended to the
// file named by QLTEST_IMAGE_LOG (nothing when it is not set). A file outlives
// the image and the process, so tests read it after an unload or an exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "win32/kernel32.h"

namespace imagelog {

inline void line(const std::string& text) {
  const char* path = std::getenv("QLTEST_IMAGE_LOG");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", text.c_str());
    std::fclose(file);
  }
}

// "<image> attach", "<image> detach", or "<image> exit-detach" for the detach
// of a process that is ending (non-null reserved word).
inline void dllMainCall(const char* image, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) line(std::string(image) + " attach");
  if (reason == DLL_PROCESS_DETACH) line(std::string(image) + (reserved != nullptr ? " exit-detach" : " detach"));
}

}  // namespace imagelog
