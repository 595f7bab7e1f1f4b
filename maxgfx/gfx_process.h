// What the plug-in keeps once per process: the live windows and their
// instance numbers, the master context, the context-ready flags, the chosen
// pixel format, what the extension probe found, the driver string and the
// settings. Nothing here has a static destructor.
#pragma once

#include <icd/icd_extensions.h>
#include <ql/windows.h>

#include <array>
#include <atomic>
#include <mutex>
#include <map>
#include <set>

#include "settings.h"

namespace qlgfx {

// The extension entry points the probe fetched (null: absent).
struct GfxEntries {
  PFN_glAddSwapHintRectWIN addSwapHintRect = nullptr;
  PFN_glBufferRegionEnabled bufferRegionEnabled = nullptr;
  PFN_glNewBufferRegion newBufferRegion = nullptr;
  PFN_glDeleteBufferRegion deleteBufferRegion = nullptr;
  PFN_glReadBufferRegion readBufferRegion = nullptr;
  PFN_glDrawBufferRegion drawBufferRegion = nullptr;
  PFN_glQLKTXVertexArray vertexArray = nullptr;
};

enum class MasterState { None, Pending, Ready, Failed };

struct GfxProcess {
  // The global lock: context creation and sharing, instance numbers, the
  // master context and the share group.
  std::mutex global;
  std::set<int> instances;  // of the live windows
  MasterState masterState = MasterState::None;
  // The context later windows share with: the first window's, and when that
  // window goes while others live, the context of the live window with the
  // lowest instance number (the lists and textures live on in the group).
  HGLRC master = nullptr;
  std::map<int, HGLRC> shareGroup;  // by instance number, the contexts in the group
  HWND firstParent = nullptr;
  std::array<std::atomic<bool>, 4> ready{};

  std::atomic<int> pixelFormat{0};  // 0 until chosen
  std::atomic<int> swapModelDefault{1};

  // Written once under the global lock before `probed` is set; read after.
  std::atomic<bool> probed{false};
  GfxExtensions extensions;
  GfxEntries entries;
  char driverString[256] = {};

  std::mutex settingsLock;
  GfxSettings settings = preloadSettings();
  bool settingsLoaded = false;

  std::atomic<HMODULE> module{nullptr};
  std::atomic<int> threadsRunning{0};  // window and render threads not yet ended
  std::atomic<bool> classRegistered{false};
};

GfxProcess& gfxProcess();

// Back to the state of a freshly loaded plug-in (tests; no window may live).
void resetGfxProcess();

// Copies under the settings lock.
GfxSettings currentSettings();
bool settingsLoaded();
void replaceSettings(const GfxSettings& settings);

// What the probe found; nothing before it ran.
GfxExtensions probedExtensions();
GfxEntries probedEntries();

}  // namespace qlgfx
