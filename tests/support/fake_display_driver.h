// A fake display driver, registered with the loader as a kernel image. It
// records the window system's calls (and whether each ran under the device
// lock), lists 1024 x 768 at 75 Hz in 32 and 8 bits, keeps two PDEVs side by
// side (as a mode change needs), enables a primary surface through the
// engine, creates a window
// object when a pixel format is set, and records every window notice with
// the region it enumerates.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ddk/eng.h"

namespace qltest {

struct FakeDisplayDriver {
  struct Call {
    std::string name;
    bool underLock;
  };
  struct Escape {
    ULONG code;
    std::vector<std::byte> input;
    bool underLock;
  };
  struct Notice {
    WNDOBJ* object;
    FLONG change;
    BYTE complexity;
    RECTL client;
    std::vector<RECTL> rects;
    bool underLock;
  };

  std::vector<Call> calls;
  DEVMODEW devmode{};  // what DrvEnablePDEV got
  HANDLE miniport = nullptr;
  HDEV hdev = nullptr;
  std::vector<Escape> escapes;
  std::vector<Notice> notices;
  std::vector<WNDOBJ*> swaps;
  std::vector<WNDOBJ*> created;  // window objects made in DrvSetPixelFormat

  // What it does.
  bool failEnablePdev = false;
  bool failEnableSurface = false;
  ULONG escapeAnswer = 1;
  int formats = 2;
  FLONG windowFlags = WO_RGN_CLIENT | WO_RGN_CLIENT_DELTA | WO_RGN_SURFACE_DELTA;
  // Runs inside DrvEscape (after the escape is recorded).
  std::function<void(SURFOBJ* so, ULONG code, PVOID in, ULONG inSize)> onEscape;
};

// The fake's record, emptied by registerFakeDisplayDriver.
FakeDisplayDriver& fakeDisplayDriver();
void registerFakeDisplayDriver(const std::string& name = "fakedd");

// The names of the calls the fake received, in order.
std::vector<std::string> fakeDisplayCallNames();

}  // namespace qltest
