// What the system stand-in needs of the others: their parts of a reset and
// of a restart.
#pragma once

#include "qlp/system.h"

namespace qlp::detail {

// The message boxes: no records, the environment's script again.
void resetMessageBoxes();
// The files: nothing in use.
void resetFiles();
// The display's settings calls: no records, no failures.
void resetDisplayChanges();

// The session manager's step of a boot: carries out the pending file
// operations and empties their list.
void carryOutPendingFileOperations(RestartReport& report);

}  // namespace qlp::detail
