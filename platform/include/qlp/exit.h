// The platform's one exit handler. At process exit it runs, in this order:
// the detach of the user-mode images (reverse load order), the EndProcess
// step, the unloading of the kernel images, the shutdown of the machine and,
// when the program asked for one, the restart.
// The stand-ins that own the middle and last steps install them here.
#pragma once

#include "qlp/export.h"

namespace qlp {

enum class ExitStep { EndProcess, MachineShutdown, Restart };

using ExitStepProc = void (*)();

// Installs (or, with null, removes) the procedure of one step. Installing
// anything also makes sure the exit handler is registered.
QLP_API void setExitStep(ExitStep step, ExitStepProc proc);

// Registers the exit handler once; called by the loader at its first load.
QLP_API void ensureExitHandler();

// Runs the exit sequence now (tests); a second run does nothing.
QLP_API void runExitSequence();

// True once the exit sequence has started.
QLP_API bool processExiting();

}  // namespace qlp
