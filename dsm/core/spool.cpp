// The primitive spool's line writers.
#include "core/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "qlp/paths.h"

namespace {

// Formats values into a fixed stack buffer and appends the result to the spool file. The numbered
// line functions pass through appendLine, which cuts a line at kLineBytes - 1 characters;
// spoolText goes straight to append and has no such limit. No descriptor or other state is kept
// between calls.
constexpr std::size_t kLineBytes = 256;

void append(const char* text, std::size_t length) {
  std::optional<std::string> path = qlp::mapPath(QL_DSM_SPOOL_PATH);
  if (!path) return;
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // write may take only part of the text, so pointer and length move on together; after an error
  // the part already written stays in the file.
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written <= 0) break;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

template <typename... Values>
void appendLine(const char* format, Values... values) {
  if (format == nullptr) return;
  char line[kLineBytes];
  const int length = std::snprintf(line, sizeof line, format, static_cast<double>(values)...);
  if (length < 0) return;
  // snprintf returns the length of the uncut line: for 300, the buffer holds 255 characters and
  // the terminator, so 255 are written.
  append(line, static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length) : sizeof line - 1);
}

}  // namespace

void _qlTalvorDSM_spoolText(const char* text) {
  if (text != nullptr) append(text, std::strlen(text));
}

void _qlTalvorDSM_spoolLine1(const char* format, float a) { appendLine(format, a); }

void _qlTalvorDSM_spoolLine3(const char* format, float a, float b, float c) { appendLine(format, a, b, c); }

void _qlTalvorDSM_spoolLine4(const char* format, float a, float b, float c, float d) { appendLine(format, a, b, c, d); }
