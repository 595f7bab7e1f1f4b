// The one exit handler of the process.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "loader/loader_internal.h"
#include "qlp/exit.h"

namespace qlp {
namespace {
// Runs shutdown once in a fixed order, with the registered steps placed between and after the
// loader's own image detaches. A step that was not set is skipped.
std::atomic<ExitStepProc> g_endProcess{nullptr};
std::atomic<ExitStepProc> g_machineShutdown{nullptr};
std::atomic<ExitStepProc> g_restart{nullptr};
std::atomic<bool> g_exiting{false};
std::once_flag g_registered;

void exitHandler() { runExitSequence(); }
}  // namespace

void ensureExitHandler() {
  // The handler would run once for each atexit registration, so it is registered a single time.
  std::call_once(g_registered, [] { std::atexit(exitHandler); });
}

void setExitStep(ExitStep step, ExitStepProc proc) {
  switch (step) {
    case ExitStep::EndProcess: g_endProcess.store(proc); break;
    case ExitStep::MachineShutdown: g_machineShutdown.store(proc); break;
    case ExitStep::Restart: g_restart.store(proc); break;
  }
  ensureExitHandler();
}

bool processExiting() { return g_exiting.load(); }

void runExitSequence() {
  // The exchange lets one caller through; a later or concurrent call returns at once, without
  // waiting for the steps.
  if (g_exiting.exchange(true)) return;
  detail::detachUserImagesAtExit();
  if (ExitStepProc endProcess = g_endProcess.load()) endProcess();
  detail::unloadKernelImagesAtExit();
  if (ExitStepProc shutdown = g_machineShutdown.load()) shutdown();
  if (ExitStepProc restart = g_restart.load()) restart();
}

}  // namespace qlp
