// qltab's body: opens the display's property sheet, prints the pages it got
// and every control, and runs the steps of its command line in order.
//
//   qltab [--answer WORD] [--dialog ok|cancel] [--type NAME] [PAGE STEP...]...
//
// A page's title (or number) makes it the current page; the steps act on it:
//   check CONTROL on|off, click CONTROL, select [CONTROL] ENTRY,
//   slider CONTROL POSITION, type CONTROL TEXT, help CONTROL, apply, show.
// CONTROL is a control's text or identifier. --answer gives the next message
// box its answer; --dialog and --type answer the next dialog (--type types
// NAME into the dialog's first edit box and clicks OK). An unknown page or
// control, or a step the control refuses, fails the step: qltab says which
// and ends with 1; a wrong option or option value ends it with 2 before
// anything runs. Without steps the first page's controls are printed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qltab {

// The usage text --help prints.
extern const char kUsage[];

// The exit status: 0 (also after --help), 1 naming the step that failed, 2
// naming a wrong option or its value (with the usage).
int RunSheetSteps(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

}  // namespace qltab
