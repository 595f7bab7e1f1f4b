// Dialog resources and the scripted modal dialog.
#include <cctype>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qlp/dialogs.h"
#include "win32/dialogs.h"
#include "win32/kernel32.h"
#include "win32/modules.h"

namespace qlp {
namespace {

// Runs modal dialogs without a screen by feeding a script of clicks to the program's dialog
// procedure. Modules register dialog resources, and DialogBoxParamA takes the next queued script,
// builds live controls, sends the messages and stores a DialogRun that tests read back. The dialog
// procedure calls in again through functions such as EndDialog and CheckDlgButton, which find the
// live dialog by its handle. They take the same non-recursive mutex, so it must never be held
// while the procedure runs.
struct ControlCopy {
  int id;
  ControlKind kind;
  std::string text;
};

// Owns its strings, so the resource passed to registerDialog need not outlive the call.
struct DialogCopy {
  int id;
  std::string title;
  int width;
  int height;
  std::vector<ControlCopy> controls;
};

// Live state of one control. An id of -1 marks a control that cannot be looked up, clicked or
// reported.
struct Control {
  int id;
  ControlKind kind;
  bool checked = false;
  bool enabled = true;
};

// A dialog while it runs.
struct Running {
  std::vector<Control> controls;
  bool ended = false;
  INT_PTR result = 0;
};

// Dialog and control handles come from a range of their own.
constexpr std::uintptr_t kDialogBase = 0x30000000;
// Dialog n has the handle base + n * 0x1000, and its control at index c adds c + 1, which leaves
// room for 4095 controls before handles would run into the next dialog.
constexpr std::uintptr_t kControlStride = 0x1000;

struct State {
  std::mutex mutex;
  std::map<std::pair<HMODULE, int>, DialogCopy> dialogs;
  // First in, first out: each dialog that opens takes one whole script, including a dialog opened
  // from within another.
  std::deque<std::vector<DialogStep>> scripts;
  std::vector<DialogRun> runs;
  std::map<HWND, Running> running;
  std::uintptr_t nextDialog = 0;
};

State& state() {
  static State& instance = *new State;
  return instance;
}

// The dialog of a dialog handle or of one of its controls' handles, and the
// control's index (-1 for the dialog itself).
Running* resolve(State& s, HWND handle, int& index) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  // Rounds down to the dialog's own handle. For 0x30001003 the remainder is 3, so the dialog is
  // 0x30001000 and the control index is 3 - 1 = 2; the dialog's handle itself leaves 0 and gives
  // -1.
  const std::uintptr_t dialogValue = value - (value - kDialogBase) % kControlStride;
  auto it = s.running.find(reinterpret_cast<HWND>(dialogValue));
  if (it == s.running.end()) return nullptr;
  index = static_cast<int>(value - dialogValue) - 1;
  if (index >= static_cast<int>(it->second.controls.size())) return nullptr;
  return &it->second;
}

Control* controlOf(State& s, HWND dialog, int id) {
  int index;
  Running* run = resolve(s, dialog, index);
  if (run == nullptr) return nullptr;
  for (Control& control : run->controls) {
    // Excluding -1 keeps a lookup from landing on the first of several controls without an id.
    if (control.id == id && id != -1) return &control;
  }
  return nullptr;
}

std::vector<ControlState> snapshot(const Running& run) {
  std::vector<ControlState> states;
  for (const Control& control : run.controls) {
    if (control.id != -1) states.push_back({control.id, control.checked, control.enabled});
  }
  return states;
}

// Also lowers ASCII letters, which is what makes script words case-insensitive.
std::string trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  std::string out(text.substr(b, e - b));
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

}  // namespace

void registerDialog(HMODULE module, const DialogResource& dialog) {
  DialogCopy copy{dialog.id, dialog.title != nullptr ? dialog.title : "", dialog.width, dialog.height, {}};
  for (const DialogControl& control : dialog.controls) {
    copy.controls.push_back({control.id, control.kind, control.text != nullptr ? control.text : ""});
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Registering the same id for the same module again replaces the earlier dialog.
  s.dialogs[{module, dialog.id}] = std::move(copy);
}

void unregisterDialogs(HMODULE module) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // A dialog already running is not affected, since it works on its own list of controls.
  std::erase_if(s.dialogs, [module](const auto& entry) { return entry.first.first == module; });
}

void queueDialogScript(std::vector<DialogStep> steps) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.scripts.push_back(std::move(steps));
}

void clearDialogScripts() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.scripts.clear();
}

// Turns text such as "Click 5; OK # done" into a click on 5 and an Ok. On a bad step it returns
// false with that step's original spelling in error, and steps keeps what was parsed before it.
bool parseDialogScript(std::string_view text, std::vector<DialogStep>& steps, std::string& error) {
  steps.clear();
  std::size_t at = 0;
  while (at <= text.size()) {
    // The text is split before the '#' is looked for, so a comment runs only to the next newline,
    // semicolon or comma.
    std::size_t end = text.find_first_of("\n;,", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(at, end - at);
    if (std::size_t hash = piece.find('#'); hash != std::string_view::npos) piece = piece.substr(0, hash);
    const std::string step = trim(piece);
    // May pass the end by one, which is what ends the loop: at == size is still allowed and yields
    // one last empty piece.
    at = end + 1;
    if (step.empty()) continue;
    // The step as written, for a message.
    std::string_view written = piece;
    while (!written.empty() && std::isspace(static_cast<unsigned char>(written.front()))) written.remove_prefix(1);
    while (!written.empty() && std::isspace(static_cast<unsigned char>(written.back()))) written.remove_suffix(1);
    if (step == "ok") {
      steps.push_back({DialogStep::Kind::Ok, IDOK});
    } else if (step == "cancel") {
      steps.push_back({DialogStep::Kind::Cancel, IDCANCEL});
    } else if (step.starts_with("click ")) {
      const std::string number = trim(std::string_view(step).substr(6));
      char* stop = nullptr;
      const long id = std::strtol(number.c_str(), &stop, 10);
      // Ids must fit the low word of WM_COMMAND's wParam. An overflowing number is clamped by
      // strtol and so fails the range check too.
      if (number.empty() || *stop != '\0' || id < 0 || id > 0xFFFF) {
        error = written;
        return false;
      }
      steps.push_back({DialogStep::Kind::Click, static_cast<int>(id)});
    } else {
      error = written;
      return false;
    }
  }
  return true;
}

std::vector<DialogRun> dialogRuns() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.runs;
}

void clearDialogRuns() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.runs.clear();
}

ControlState controlState(const std::vector<ControlState>& states, int id) {
  for (const ControlState& c : states) {
    if (c.id == id) return c;
  }
  // A missing control reads as unchecked and disabled, so a caller that needs to tell it from a
  // real one must search the list itself.
  return {id, false, false};
}

}  // namespace qlp

extern "C" {

// Plays the dialog to its end before returning, as a modal call does. The result is what EndDialog
// was given, 0 if the procedure never ended the dialog, or -1 if the dialog could not be opened.
INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND, DLGPROC proc, LPARAM param) {
  using namespace qlp;
  State& s = state();
  const int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
  HWND dialog;
  std::vector<DialogStep> script;
  DialogRun record{};
  {
    std::lock_guard lock(s.mutex);
    auto it = s.dialogs.find({module, id});
    // A name above 0xFFFF is a string pointer, not a number, and only numbered dialogs are
    // supported.
    if (it == s.dialogs.end() || proc == nullptr || reinterpret_cast<std::uintptr_t>(name) > 0xFFFF) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return -1;
    }
    dialog = reinterpret_cast<HWND>(kDialogBase + kControlStride * s.nextDialog++);
    Running run;
    for (const ControlCopy& control : it->second.controls) run.controls.push_back({control.id, control.kind});
    s.running[dialog] = std::move(run);
    if (!s.scripts.empty()) {
      script = std::move(s.scripts.front());
      s.scripts.pop_front();
    }
    record.dialog = id;
    record.title = it->second.title;
    for (const ControlCopy& control : it->second.controls) {
      if (control.id != -1) record.controls.push_back({control.id, control.kind, control.text});
    }
  }
  // Stores the control states as well as testing for the end, so the record holds one snapshot
  // after WM_INITDIALOG and one after each step, refused ones included.
  auto ended = [&] {
    std::lock_guard lock(s.mutex);
    record.states.push_back(snapshot(s.running[dialog]));
    return s.running[dialog].ended;
  };
  proc(dialog, WM_INITDIALOG, 0, param);
  bool done = ended();
  const std::size_t scripted = script.size();
  // A closing cancel stands in for a user who gives up, so a dialog with no script, or one that
  // runs out, still gets a chance to end. The loop stops after it even if the procedure ignores
  // it.
  script.push_back({DialogStep::Kind::Cancel, IDCANCEL});
  std::size_t i = 0;
  for (; i < script.size() && !done; ++i) {
    const DialogStep& step = script[i];
    HWND control = nullptr;
    bool send = true;
    if (step.kind == DialogStep::Kind::Click) {
      // Held only while the click is worked out; the block ends before proc is called.
      std::lock_guard lock(s.mutex);
      Running& run = s.running[dialog];
      send = false;
      bool present = false;
      for (std::size_t c = 0; c < run.controls.size(); ++c) {
        Control& target = run.controls[c];
        if (target.id != step.control || step.control == -1) continue;
        present = true;
        // Keeps looking, so an enabled control later in the list with the same id can still take
        // the click.
        if (!target.enabled) continue;
        send = true;
        control = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(dialog) + c + 1);
        // The state changes before WM_COMMAND is sent, so the procedure already reads the new
        // value from IsDlgButtonChecked.
        if (target.kind == ControlKind::CheckBox) target.checked = !target.checked;
        if (target.kind == ControlKind::RadioButton) {
          // The radio buttons next to it form its group.
          std::size_t first = c, last = c;
          while (first > 0 && run.controls[first - 1].kind == ControlKind::RadioButton) --first;
          while (last + 1 < run.controls.size() && run.controls[last + 1].kind == ControlKind::RadioButton) ++last;
          // With radio buttons at indexes 2 to 4, a click on 3 checks 3 and clears 2 and 4; a
          // control of another kind at index 5 ends the group.
          for (std::size_t r = first; r <= last; ++r) run.controls[r].checked = r == c;
        }
        break;
      }
      if (!send) {
        record.refusedSteps.push_back("click " + std::to_string(step.control) + ": " +
                                      (present ? "the control is disabled" : "the dialog has no such control"));
      }
    }
    if (send) {
      // Ok and Cancel go out with a null control handle and without checking that the dialog has
      // such a button.
      proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(step.control), BN_CLICKED),
           reinterpret_cast<LPARAM>(control));
    }
    done = ended();
  }
  // Reports steps the dialog did not live to see: with "click 5, ok, click 7" ended by the ok, i
  // is 2 and only "click 7" is listed. Stopping at scripted leaves out the added cancel.
  for (; i < scripted; ++i) {
    const DialogStep& step = script[i];
    const std::string name = step.kind == DialogStep::Kind::Ok       ? std::string("ok")
                             : step.kind == DialogStep::Kind::Cancel ? std::string("cancel")
                                                                     : "click " + std::to_string(step.control);
    record.refusedSteps.push_back(name + ": the dialog had already ended");
  }
  std::lock_guard lock(s.mutex);
  Running& run = s.running[dialog];
  record.result = run.ended ? run.result : 0;
  // From here on the dialog's handle and those of its controls no longer resolve.
  s.running.erase(dialog);
  s.runs.push_back(record);
  return record.result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  qlp::State& s = qlp::state();
  std::lock_guard lock(s.mutex);
  int index;
  qlp::Running* run = qlp::resolve(s, dialog, index);
  if (run == nullptr || index != -1) return FALSE;
  // Only marks the dialog; DialogBoxParamA notices once the procedure has returned. A second call
  // in the same message replaces the result.
  run->ended = true;
  run->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  qlp::State& s = qlp::state();
  std::lock_guard lock(s.mutex);
  int index;
  qlp::Running* run = qlp::resolve(s, dialog, index);
  if (run == nullptr || index != -1) return nullptr;
  for (std::size_t c = 0; c < run->controls.size(); ++c) {
    if (run->controls[c].id == id && id != -1) {
      return reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(dialog) + c + 1);
    }
  }
  return nullptr;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  qlp::State& s = qlp::state();
  std::lock_guard lock(s.mutex);
  qlp::Control* control = qlp::controlOf(s, dialog, id);
  if (control == nullptr) return FALSE;
  // Any value other than BST_CHECKED, the indeterminate one included, clears the box. No message
  // is sent to the procedure.
  control->checked = check == BST_CHECKED;
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  qlp::State& s = qlp::state();
  std::lock_guard lock(s.mutex);
  qlp::Control* control = qlp::controlOf(s, dialog, id);
  return control != nullptr && control->checked ? BST_CHECKED : BST_UNCHECKED;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  qlp::State& s = qlp::state();
  std::lock_guard lock(s.mutex);
  int index;
  qlp::Running* run = qlp::resolve(s, dialog, index);
  if (run == nullptr || index != -1) return FALSE;
  for (qlp::Control& control : run->controls) {
    // The group here is a range of ids, not neighbours in the list as for a click. With 10 to 12
    // and check 11, 10 and 12 are cleared; a check outside the range clears them all.
    if (control.id >= first && control.id <= last) control.checked = control.id == check;
  }
  return TRUE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
  qlp::State& s = qlp::state();
  std::lock_guard lock(s.mutex);
  int index;
  qlp::Running* run = qlp::resolve(s, handle, index);
  if (run == nullptr || index < 0) return FALSE;
  qlp::Control& control = run->controls[static_cast<std::size_t>(index)];
  const bool wasDisabled = !control.enabled;
  control.enabled = enable != FALSE;
  // The answer is about the state before the call: TRUE if the control was disabled. It does not
  // signal success, since an unknown handle gives FALSE as well.
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
  qlp::State& s = qlp::state();
  std::lock_guard lock(s.mutex);
  int index;
  qlp::Running* run = qlp::resolve(s, handle, index);
  if (run == nullptr) return FALSE;
  // A running dialog itself counts as enabled, because EnableWindow accepts only controls.
  return index < 0 || run->controls[static_cast<std::size_t>(index)].enabled ? TRUE : FALSE;
}

}  // extern "C"
