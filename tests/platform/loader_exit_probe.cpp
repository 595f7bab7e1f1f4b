// Loads images, then ends normally, so that a test can watch the exit
// sequence in a fresh process through the images' record file.
//   loader_exit_probe plain   one user image, no exit steps installed
//   loader_exit_probe full    user and kernel images and both exit steps
//   loader_exit_probe twice   as full, running the exit sequence before
//                             main returns (the exit handler then does nothing)
#include <string_view>

#include "images/image_log.h"
#include "qlp/exit.h"
#include "qlp/loader.h"

namespace {

using PingProc = void (*)();
PingProc g_kernelPing = nullptr;
HMODULE g_helper = nullptr;

BOOL fakeKernelMain(HMODULE, DWORD reason, LPVOID reserved) {
  imagelog::dllMainCall("fakekernel", reason, reserved);
  return TRUE;
}

BOOL fakeHelperMain(HMODULE, DWORD reason, LPVOID reserved) {
  imagelog::dllMainCall("fakehelper", reason, reserved);
  return TRUE;
}

void registerFake(const char* name, DllMainProc dllMain) {
  qlp::registerFakeImage(name, {[dllMain](std::string_view symbol) -> void* {
                           return symbol == "DllMain" ? reinterpret_cast<void*>(dllMain) : nullptr;
                         }});
}

// Driver clean-up frees images of its own, as a display driver frees its
// helper image.
void endProcess() {
  imagelog::line("EndProcess");
  qlp::unloadImage(g_helper);
}

// The machine's shutdown may still run kernel code.
void machineShutdown() {
  imagelog::line("MachineShutdown");
  g_kernelPing();
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view scenario = argc > 1 ? argv[1] : "";
  if (scenario == "plain") {
    if (LoadLibraryA("ldrprobe") == nullptr) return 2;
    imagelog::line("main returns");
    return 0;
  }
  if (scenario != "full" && scenario != "twice") return 3;

  registerFake("fakekernel", fakeKernelMain);
  registerFake("fakehelper", fakeHelperMain);
  if (LoadLibraryA("ldrnested.dll") == nullptr || LoadLibraryA("ldrsecond") == nullptr) return 4;
  HMODULE kernel = qlp::loadImage("ldrkernel.sys", qlp::ImageKind::Kernel);
  if (kernel == nullptr) return 5;
  g_kernelPing = reinterpret_cast<PingProc>(qlp::findSymbol(kernel, "ldrkernelPing"));
  g_helper = qlp::loadImage("fakehelper", qlp::ImageKind::Kernel);
  if (g_kernelPing == nullptr || g_helper == nullptr) return 6;
  if (qlp::loadImage("fakekernel", qlp::ImageKind::Kernel) == nullptr) return 6;
  // Loaded twice, freed once: the exit sequence still detaches it once.
  if (qlp::loadImage("fakehelper", qlp::ImageKind::Kernel) != g_helper || !qlp::unloadImage(g_helper)) return 7;

  qlp::setExitStep(qlp::ExitStep::EndProcess, endProcess);
  qlp::setExitStep(qlp::ExitStep::MachineShutdown, machineShutdown);
  if (scenario == "twice") qlp::runExitSequence();
  imagelog::line("main returns");
  return 0;
}
