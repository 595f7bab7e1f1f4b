/*
 * Holds the one per-process state object and hands out copies of its settings and probe results.
 * Settings are read and replaced under their own lock, while probe results are guarded by a flag.
 */
#include "gfx_process.h"

#include <win32/kernel32.h>

namespace qlgfx {

namespace {
GfxProcess*& processPointer() {
  // Made on first use and held by pointer, so it outlives static destruction and a reset can
  // replace it.
  static GfxProcess* process = new GfxProcess;
  return process;
}
}  // namespace

GfxProcess& gfxProcess() { return *processPointer(); }

void resetGfxProcess() {
  GfxProcess*& p = processPointer();
  // A closed window's thread counts itself out as its last step.
  for (int i = 0; i < 500 && p->threadsRunning.load() > 0; ++i) Sleep(10);
  // The module handle and class registration outlast a reset, so both are carried into the new
  // object.
  const HMODULE module = p->module.load();
  const bool registered = p->classRegistered.load();
  delete p;
  p = new GfxProcess;
  p->module = module;
  p->classRegistered = registered;
}

GfxSettings currentSettings() {
  GfxProcess& p = gfxProcess();
  std::lock_guard lock(p.settingsLock);
  return p.settings;
}

bool settingsLoaded() {
  GfxProcess& p = gfxProcess();
  std::lock_guard lock(p.settingsLock);
  return p.settingsLoaded;
}

void replaceSettings(const GfxSettings& settings) {
  GfxProcess& p = gfxProcess();
  std::lock_guard lock(p.settingsLock);
  p.settings = settings;
}

GfxExtensions probedExtensions() {
  GfxProcess& p = gfxProcess();
  // The acquire load ensures that a caller who sees the flag also sees the fields written before
  // it.
  return p.probed.load(std::memory_order_acquire) ? p.extensions : GfxExtensions{};
}

GfxEntries probedEntries() {
  GfxProcess& p = gfxProcess();
  return p.probed.load(std::memory_order_acquire) ? p.entries : GfxEntries{};
}

}  // namespace qlgfx
