// Dialog resources, the scripts that play them and what they showed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

enum class ControlKind { CheckBox, RadioButton, PushButton, GroupBox, Text };

struct DialogControl {
  int id;  // -1 for a control the procedure does not address
  ControlKind kind;
  const char* text;
};

struct DialogResource {
  int id;
  const char* title;
  int width;  // dialog units
  int height;
  std::span<const DialogControl> controls;
};

// Adds (or replaces) the module's dialog; the texts are copied. An image
// registers at its attach and removes its dialogs at its detach.
QLP_API void registerDialog(HMODULE module, const DialogResource& dialog);
QLP_API void unregisterDialogs(HMODULE module);

// One scripted action: a click on a control, OK (IDOK) or Cancel (IDCANCEL).
struct DialogStep {
  enum class Kind { Click, Ok, Cancel } kind;
  int control = 0;
  bool operator==(const DialogStep&) const = default;
};

// The steps the next dialog plays (each DialogBoxParamA takes the script
// queued first; none: Cancel at once).
QLP_API void queueDialogScript(std::vector<DialogStep> steps);
QLP_API void clearDialogScripts();
// Reads a script text: one step a line or separated by ';' or ',':
// "click ID", "ok", "cancel"; '#' starts a comment. False (with the step as
// written, without its comment, in `error`) for a step it does not know.
QLP_API bool parseDialogScript(std::string_view text, std::vector<DialogStep>& steps, std::string& error);

struct ControlState {
  int id;
  bool checked;
  bool enabled;
  bool operator==(const ControlState&) const = default;
};

// A control of a dialog as its resource names it.
struct ControlLabel {
  int id;
  ControlKind kind;
  std::string text;
  bool operator==(const ControlLabel&) const = default;
};

// A dialog as it ran: the controls' states after WM_INITDIALOG and after
// each step, and its result; its controls; the steps of its script that
// could not be played (a click on a control it lacks or that is disabled,
// a step after the dialog ended), each said with why.
struct DialogRun {
  int dialog;
  std::string title;
  std::vector<std::vector<ControlState>> states;
  INT_PTR result;
  std::vector<ControlLabel> controls;
  std::vector<std::string> refusedSteps;
};
QLP_API std::vector<DialogRun> dialogRuns();
QLP_API void clearDialogRuns();

// The state of one control in a list of states (nothing checked or enabled
// when it is not there).
QLP_API ControlState controlState(const std::vector<ControlState>& states, int id);

}  // namespace qlp
