// qltab's body.
#include "sheet_steps.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string>

#include "qlp/dialog_windows.h"
#include "qlp/display_devices.h"
#include "qlp/message_box.h"
#include "qlp/property_sheet.h"
#include "win32/message_box.h"

namespace qltab {

// Drives a property sheet from a list of words and reports what happened as text. RunSheetSteps
// first consumes the options, queueing answers and dialog scripts, because a message box or dialog
// may come up during a later step and must find its reply waiting. It then opens the sheet and
// turns the remaining words into page changes or Action values, which the sheet carries out on the
// current page. One index, `at`, runs through both phases, and the helpers above it print controls
// and word the refusals.
const char kUsage[] =
    "usage: qltab [--answer WORD] [--dialog ok|cancel] [--type NAME] [PAGE STEP...]...\n"
    "  PAGE (a page's title or number) makes that page the current one; its steps are\n"
    "  check CONTROL on|off, click CONTROL, select [CONTROL] ENTRY, slider CONTROL POSITION,\n"
    "  type CONTROL TEXT, help CONTROL, apply, show (CONTROL: a control's text or id).\n"
    "  --answer answers the next message box (ok, cancel, abort, retry, ignore, yes, no),\n"
    "  --dialog the next dialog, --type types NAME into the next dialog and clicks OK;\n"
    "  each may be given again for the boxes and dialogs after it, in order.\n"
    "  Without steps the first page's controls are printed.\n";

namespace {

using qlp::ui::Action;
using qlp::ui::ControlKind;
using qlp::ui::ControlState;

const char* kindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static: return "static";
    case ControlKind::Bitmap: return "bitmap";
    case ControlKind::GroupBox: return "group";
    case ControlKind::PushButton: return "button";
    case ControlKind::CheckBox: return "checkbox";
    case ControlKind::Edit: return "edit";
    case ControlKind::ListBox: return "list";
    case ControlKind::Trackbar: return "slider";
    case ControlKind::Window: return "window";
  }
  return "?";
}

void printControl(std::ostream& out, const ControlState& c) {
  out << "    [" << c.id << "] " << kindName(c.kind);
  if (!c.text.empty()) out << " \"" << c.text << "\"";
  if (c.kind == ControlKind::CheckBox) out << (c.check == BST_CHECKED ? " checked" : " clear");
  if (c.kind == ControlKind::Bitmap) out << " bitmap " << c.bitmap;
  if (c.kind == ControlKind::Trackbar) out << " position " << c.position << " of " << c.rangeMin << ".." << c.rangeMax;
  if (!c.visible) out << " hidden";
  if (!c.enabled) out << " disabled";
  out << '\n';
  if (c.kind == ControlKind::ListBox) {
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      // A negative selection matches no index, so such a list is printed without a mark; the cast
      // keeps the comparison signed.
      out << "      " << (static_cast<int>(i) == c.selection ? "> " : "  ") << c.entries[i] << '\n';
    }
  }
}

// `page` counts from 0 and must be a valid index, as the title is looked up unchecked; the printed
// number counts from 1. The pages are fetched anew here so that the modified mark is current,
// unlike the copy RunSheetSteps keeps for titles.
void printPage(std::ostream& out, const qlp::shell::PropertySheet& sheet, int page) {
  const std::vector<qlp::shell::PageView> pages = sheet.pages();
  out << "  page " << page + 1 << " \"" << pages[static_cast<std::size_t>(page)].title << "\" (dialog "
      << pages[static_cast<std::size_t>(page)].dialog << ")" << (pages[static_cast<std::size_t>(page)].modified ? " modified" : "")
      << '\n';
  for (const ControlState& control : sheet.controls(page)) {
    // Bitmaps with id -1 are left out; other kinds of control are printed even with that id.
    if (control.id != -1 || control.kind != ControlKind::Bitmap) printControl(out, control);
  }
}

// The first control of a kind on a page.
HWND firstOfKind(HWND page, ControlKind kind) {
  for (const ControlState& control : qlp::ui::children(page)) {
    if (control.kind == kind) return control.handle;
  }
  return nullptr;
}

// A control without a state gives the id of a default ControlState instead of failing.
int idOf(HWND control) { return qlp::ui::windowState(control).value_or(ControlState{}).id; }

// Why a control refused an action.
std::string refusal(HWND control) {
  const std::optional<ControlState> state = qlp::ui::windowState(control);
  if (!state) return "no such control on the page";
  if (!state->visible) return "the control refused it: it is hidden";
  if (!state->enabled) return "the control refused it: it is disabled";
  if (state->kind == ControlKind::ListBox) return "the control refused it: the list has no such entry";
  return "the control refused it";
}

// A dialog's result by the name of its button.
std::string resultName(int result) {
  switch (result) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
  }
  // A dialog may end with a result that belongs to none of these buttons; its number is shown
  // then.
  return std::to_string(result);
}

// The usage text and the refusal of a bad --answer spell out the same words, so a change here has
// to be made there too.
constexpr const char* kAnswerWords[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};

}  // namespace

int RunSheetSteps(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
  std::vector<std::string> answers;
  std::size_t at = 0;
  // A wrong word among the options is named with why, before anything runs.
  auto refuse = [&](const std::string& why) {
    errors << "qltab: " << why << '\n' << kUsage;
    return 2;
  };
  // Ends at the first word without leading dashes, so `at` then stands on the first step. An
  // option placed after a step is no longer read as one and is treated as a page or step name.
  for (; at < arguments.size() && arguments[at].starts_with("--"); ++at) {
    const std::string& option = arguments[at];
    if (option == "--help") {
      out << kUsage;
      return 0;
    }
    if (option != "--answer" && option != "--dialog" && option != "--type") return refuse("unknown option " + option);
    if (at + 1 >= arguments.size()) return refuse(option + " needs a value");
    const std::string& value = arguments[++at];
    if (option == "--answer") {
      if (std::find(std::begin(kAnswerWords), std::end(kAnswerWords), value) == std::end(kAnswerWords)) {
        return refuse("--answer " + value + ": not an answer (ok, cancel, abort, retry, ignore, yes or no)");
      }
      answers.push_back(value);
    } else if (option == "--dialog") {
      if (value != "ok" && value != "cancel") return refuse("--dialog " + value + ": ok or cancel");
      // Each call queues one script for one dialog, so repeated options answer successive dialogs
      // in the order given.
      qlp::ui::queueDialogScript({Action{Action::Kind::Click, value == "ok" ? IDOK : IDCANCEL, {}, 0}});
    } else {
      // Typing and the click on OK go into a single script because both belong to the same dialog.
      qlp::ui::queueDialogScript(
          {Action{Action::Kind::Type, 0, value, 0}, Action{Action::Kind::Click, IDOK, {}, 0}});
    }
  }
  // The answers are handed over as one list after the loop; without --answer the call is skipped,
  // so it replaces nothing.
  if (!answers.empty()) qlp::setMessageBoxAnswers(answers);

  const std::vector<qlp::DisplayDeviceEntry> devices = qlp::displayDevices();
  qlp::shell::SheetOptions options;
  // The sheet is opened for the first display device, or with an empty name when there is none.
  options.data = qlp::shell::deviceNameContents(devices.empty() ? std::string() : devices.front().name);
  qlp::shell::PropertySheet sheet(options);
  for (const std::string& line : sheet.log()) out << "sheet: " << line << '\n';
  const std::vector<qlp::shell::PageView> pages = sheet.pages();
  out << "pages:";
  for (const auto& page : pages) out << " \"" << page.title << "\"";
  out << '\n';
  if (pages.empty()) {
    errors << "qltab: the sheet got no page (is the display tab installed? run qlinstall)\n";
    return 1;
  }

  int current = 0;
  // Gives the exit status for the caller to return, so the first failed step ends the run: later
  // steps are not tried and the final state is not printed.
  auto fail = [&](const std::string& step, const std::string& why) {
    errors << "qltab: step \"" << step << "\" failed: " << why << '\n';
    return 1;
  };
  // At the end of the arguments it returns false and leaves `word` as it was; the caller picks the
  // message.
  auto next = [&](std::string& word) {
    if (at >= arguments.size()) return false;
    word = arguments[at++];
    return true;
  };
  // Remembered so that, after the loop, an unmoved `at` shows that no steps were given.
  const std::size_t firstStep = at;
  while (at < arguments.size()) {
    const std::string word = arguments[at++];
    // Pages are looked up before step words, so a page whose title equals a step word wins.
    // `current` changes only once the page has agreed to be shown.
    if (int page = sheet.findPage(word); page >= 0) {
      if (!sheet.activate(page)) return fail(word, "the page refused to be shown");
      current = page;
      out << "page \"" << pages[static_cast<std::size_t>(page)].title << "\"\n";
      continue;
    }
    // Steps act on `current`, which need not be the sheet's active page, for instance before any
    // page was named. The window is fetched after the activation because a page that was never
    // shown may have none.
    if (sheet.active() != current && !sheet.activate(current)) return fail(word, "the page refused to be shown");
    HWND window = sheet.pageWindow(current);
    if (word == "apply") {
      // This is only a remark: apply is still called, and a page that refuses it is reported
      // without failing the run.
      if (!sheet.applyEnabled()) out << "apply (no page modified)\n";
      const bool done = sheet.apply();
      out << "apply: " << (done ? "done" : "a page refused") << '\n';
      continue;
    }
    if (word == "show") {
      printPage(out, sheet, current);
      continue;
    }
    std::string name;
    std::string value;
    Action action{Action::Kind::Click, 0, {}, 0};
    if (word == "select") {
      if (!next(name)) return fail(word, "no entry named");
      HWND control = qlp::ui::findControl(window, name);
      // Decides between the two forms of select. If the word finds a list, the next word is the
      // entry: "select Modes Fast" picks Fast in Modes. Otherwise the word itself is the entry and
      // the page's first list is used: "select Fast" sets both name and value to Fast.
      if (control != nullptr && idOf(control) != -1 && qlp::ui::windowState(control)->kind == ControlKind::ListBox) {
        if (!next(value)) return fail(word, "no entry named");
      } else {
        value = name;
        control = firstOfKind(window, ControlKind::ListBox);
      }
      if (control == nullptr) return fail(word, "the page has no list");
      action = Action{Action::Kind::Select, idOf(control), value, 0};
    } else {
      // The two arrays are matched by index, so a new step needs its entry at the same place in
      // both.
      const Action::Kind kinds[] = {Action::Kind::Check, Action::Kind::Click, Action::Kind::Slide, Action::Kind::Type,
                                    Action::Kind::Help};
      const char* words[] = {"check", "click", "slider", "type", "help"};
      std::optional<Action::Kind> kind;
      for (std::size_t i = 0; i < std::size(words); ++i) {
        if (word == words[i]) kind = kinds[i];
      }
      if (!kind) return fail(word, "no page or step of that name");
      if (!next(name)) return fail(word, "no control named");
      HWND control = qlp::ui::findControl(window, name);
      if (control == nullptr) return fail(word + " " + name, "no such control on the page");
      action = Action{*kind, idOf(control), {}, 0};
      // Click and help take no value, so the word after their control is left for the next step.
      if (*kind == Action::Kind::Check || *kind == Action::Kind::Slide || *kind == Action::Kind::Type) {
        if (!next(value)) return fail(word + " " + name, "no value given");
        if (*kind == Action::Kind::Check) {
          if (value != "on" && value != "off") return fail(word + " " + name, "on or off");
          action.value = value == "on" ? 1 : 0;
        } else if (*kind == Action::Kind::Slide) {
          const ControlState slider = qlp::ui::windowState(control).value_or(ControlState{});
          long long position = 0;
          const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), position);
          // All of the text must be consumed: "12x" stops at the x and is refused. A number too
          // large for long long is still a number, so it passes here and is reported as out of
          // range below.
          if (end != value.data() + value.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
            return fail(word + " " + name + " " + value, value + " is no number");
          }
          // The error is tested before the position because from_chars leaves `position` untouched
          // on overflow; it would still be 0, which may well lie within the range.
          if (slider.kind == ControlKind::Trackbar &&
              (error != std::errc() || position < slider.rangeMin || position > slider.rangeMax)) {
            return fail(word + " " + name + " " + value, name + ": " + value + " is out of the slider's range " +
                                                             std::to_string(slider.rangeMin) + " to " +
                                                             std::to_string(slider.rangeMax));
          }
          // Reached with an overflow only when the control is not a slider and so has no range to
          // quote.
          if (error != std::errc()) return fail(word + " " + name + " " + value, value + " is no position");
          action.value = static_cast<int>(position);
        } else {
          action.text = value;
        }
      }
    }
    // Help requests pile up over the whole run; the count taken before the step marks where its
    // own begin.
    const std::size_t helpBefore = qlp::ui::helpCalls().size();
    if (!sheet.act(current, action)) {
      // With the short form of select, name and value are equal, and the word is shown once.
      const std::string step = word + " " + name + (value.empty() || value == name ? "" : " " + value);
      return fail(step, refusal(qlp::ui::childById(window, action.control)));
    }
    out << word;
    if (!name.empty() && name != value) out << ' ' << name;
    if (!value.empty()) out << ' ' << value;
    // The state is read back after the step, so the output tells what the control really holds
    // when that differs from the position or text asked for.
    const ControlState after =
        qlp::ui::windowState(qlp::ui::childById(window, action.control)).value_or(ControlState{});
    if (action.kind == Action::Kind::Slide && after.position != action.value) {
      out << " (clamped to " << after.position << ")";
    } else if (action.kind == Action::Kind::Type && after.text != action.text) {
      out << " (the box holds \"" << after.text << "\")";
    }
    out << '\n';
    if (action.kind == Action::Kind::Help) {
      const std::vector<qlp::ui::HelpRecord> help = qlp::ui::helpCalls();
      if (help.size() == helpBefore) {
        out << "  the page has no help for " << name << '\n';
      }
      for (std::size_t i = helpBefore; i < help.size(); ++i) {
        // std::hex stays set on the stream, so std::dec is needed to keep later numbers decimal.
        out << "  the page asks for help topic 0x" << std::hex << help[i].data << std::dec << " of " << help[i].file
            << " (no help file ships with the driver set)\n";
      }
    }
  }
  if (at == firstStep) {
    // The first page is shown as the sheet opens on it: made and activated.
    if (!sheet.activate(current)) return fail(pages.front().title, "the page refused to be shown");
    out << "no steps: the first page as shown\n";
    printPage(out, sheet, current);
    return 0;
  }
  out << "final state:\n";
  for (int page = 0; page < static_cast<int>(pages.size()); ++page) {
    // Pages that were never shown have no window, and so no controls to print.
    if (sheet.pageWindow(page) != nullptr) printPage(out, sheet, page);
  }
  for (const qlp::MessageBoxRecord& box : qlp::messageBoxes()) {
    out << "message box \"" << box.caption << "\": answered " << box.answer << '\n';
  }
  for (const qlp::ui::DialogRecord& dialog : qlp::ui::dialogRecords()) {
    out << "dialog \"" << dialog.caption << "\": ended with " << resultName(dialog.result) << '\n';
  }
  return 0;
}

}  // namespace qltab
