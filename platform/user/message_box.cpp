// MessageBoxA: answered from a script or by the box's safe button, never
// waiting for anyone.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qlp/message_box.h"
#include "system/system_internal.h"
#include "win32/message_box.h"

namespace qlp {
namespace {

// Answers message boxes without showing them: each call takes the next word of a script, turns it
// into a button and keeps a record of what was asked and answered. The script comes either from
// setMessageBoxAnswers or, at the first box if nothing was set before, from an environment
// variable. A word that names no button of the box is used up all the same, and the box's own safe
// answer is returned, as it is when the script has run out. The script, the records and the flag
// that the environment was read share one mutex.
struct Boxes {
  std::mutex mutex;
  bool scriptRead = false;  // the environment's script was taken
  std::deque<std::string> script;
  std::vector<MessageBoxRecord> records;
};

Boxes& boxes() {
  static Boxes& b = *new Boxes;
  return b;
}

// The answer words and the answers they stand for.
struct Word {
  const char* word;
  int answer;
};
constexpr Word kWords[] = {{"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
                           {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};

std::optional<int> answerOf(std::string_view word) {
  for (const Word& w : kWords) {
    // The lengths are compared first because a string_view has no terminator and a prefix must not
    // match: "ye" is not "yes", but "YES" is.
    if (word.size() == std::strlen(w.word) && strncasecmp(word.data(), w.word, word.size()) == 0) return w.answer;
  }
  return std::nullopt;
}

const char* wordOf(int answer) {
  for (const Word& w : kWords) {
    if (w.answer == answer) return w.word;
  }
  return "?";
}

// The buttons of a box and the one that answers when nobody does.
struct Buttons {
  // The zeros that fill a short list match none of the answers in kWords, so has() needs no count.
  std::array<int, 3> answers;  // unused places are 0
  int safe;
  bool has(int answer) const { return std::find(answers.begin(), answers.end(), answer) != answers.end(); }
};
Buttons buttonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL}, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, IDABORT};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, IDCANCEL};
    case MB_YESNO: return {{IDYES, IDNO}, IDNO};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}, IDCANCEL};
    // MB_OK and any type not listed above get a single OK button.
    default: return {{IDOK}, IDOK};
  }
}

void readEnvironmentScript(Boxes& b) {
  // The variable is read once, so answers already used up do not come back with the next box.
  if (b.scriptRead) return;
  b.scriptRead = true;
  const char* text = std::getenv("QL_MESSAGEBOX_ANSWERS");
  if (text == nullptr) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // Without a comma, find gives npos and substr takes all that is left. The text "yes, ,No"
    // yields "yes" and "No", the blank piece being dropped.
    std::string_view word = rest.substr(0, comma);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    if (!word.empty()) b.script.emplace_back(word);
    // Needed before the step below: npos + 1 wraps to 0, which would remove nothing and loop for
    // ever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

void setMessageBoxAnswers(std::vector<std::string> answers) {
  Boxes& b = boxes();
  std::lock_guard lock(b.mutex);
  // Marks the environment as read, so that its words are not added behind these; an empty list
  // thus means safe answers only.
  b.scriptRead = true;
  b.script.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxRecord> messageBoxes() {
  Boxes& b = boxes();
  std::lock_guard lock(b.mutex);
  return b.records;
}

void clearMessageBoxes() {
  Boxes& b = boxes();
  std::lock_guard lock(b.mutex);
  b.records.clear();
}

namespace detail {

void resetMessageBoxes() {
  Boxes& b = boxes();
  std::lock_guard lock(b.mutex);
  b.records.clear();
  b.script.clear();
  // Lets the next box read the environment again, which clearMessageBoxes does not do.
  b.scriptRead = false;
}

}  // namespace detail
}  // namespace qlp

extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  qlp::Boxes& b = qlp::boxes();
  const qlp::Buttons buttons = qlp::buttonsOf(type);
  int answer = buttons.safe;
  std::string note = "no answer given";
  {
    std::lock_guard lock(b.mutex);
    qlp::readEnvironmentScript(b);
    if (!b.script.empty()) {
      // Copied because pop_front destroys the original, and the note below may still quote it.
      const std::string word = b.script.front();
      b.script.pop_front();
      const std::optional<int> scripted = qlp::answerOf(word);
      if (scripted && buttons.has(*scripted)) {
        answer = *scripted;
        note = "scripted";
      } else {
        note = "\"" + word + "\" is no button of this box";
      }
    }
    b.records.push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type, answer});
  }
  std::fflush(stdout);  // what the program printed first comes first
  std::fprintf(stderr, "[message box] %s: %s\n  -> %s (%s)\n", caption != nullptr ? caption : "Error",
               text != nullptr ? text : "", qlp::wordOf(answer), note.c_str());
  return answer;
}
