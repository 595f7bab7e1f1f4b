/*
 * Reads and writes single settings in INI-style text files, holding nothing between calls: each
 * call reads the whole file into lines and searches them afresh. Both entry points resolve the
 * path first, then take one lock and use the same search, which yields line indexes rather than
 * text. The reader copies the value out of the line found; the writer edits the lines and rewrites
 * the file, leaving the other lines' content and order as they were.
 */
#include "win32/profile.h"

#include <strings.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ql/windows.h"
#include "qlp/paths.h"

namespace {

// Held by the writer from reading to rewriting, so two writers in this process cannot lose each
// other's change and a reader does not meet a half-written file.
std::mutex g_profileLock;

// Also strips the line end, which readLines leaves on each line. The result is a view into the
// caller's text.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The file's lines, each with its line end.
std::vector<std::string> readLines(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\n', at);
    const std::size_t next = end == std::string::npos ? all.size() : end + 1;
    lines.push_back(all.substr(at, next - at));
    at = next;
  }
  return lines;
}

// The section's name when the line heads one.
std::optional<std::string_view> sectionOf(std::string_view line) {
  line = trim(line);
  // Text after the bracket is ignored and blanks inside are trimmed: "[ Video ] x" heads "Video".
  // A line with no closing bracket is not a header.
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

// The key and value when the line sets one.
std::optional<std::pair<std::string_view, std::string_view>> entryOf(std::string_view line) {
  // Splits at the first '=', so a value may contain more of them: "a=b=c" sets "a" to "b=c".
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::make_pair(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
}

struct Found {
  std::optional<std::size_t> section;  // the header line
  std::optional<std::size_t> key;      // the key's line
  std::size_t sectionEnd = 0;          // one past the section's last non-blank line
};

// The first section of that name counts, and the first matching key in it; the scan stops at the
// next header, so a repeated section is not looked at. For "[A]", "x=1", "", "[B]" and section A,
// sectionEnd is 2, which puts a new key before the blank line.
Found find(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
  Found f;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = sectionOf(lines[i])) {
      if (inside) break;
      inside = sameName(*name, section);
      if (inside) {
        f.section = i;
        f.sectionEnd = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    if (!trim(lines[i]).empty()) f.sectionEnd = i + 1;
    if (auto entry = entryOf(lines[i]); entry && !f.key && sameName(entry->first, key)) {
      f.key = i;
    }
  }
  return f;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR path) {
  if (buffer == nullptr || size == 0) return 0;
  // The default stands whenever the lookup fails: a null argument, no such file, section or key. A
  // key present with an empty value gives empty text instead.
  std::string value = defaultValue != nullptr ? std::string(trim(defaultValue)) : std::string();
  if (section != nullptr && key != nullptr && path != nullptr) {
    if (auto host = qlp::findPath(path)) {
      std::lock_guard lock(g_profileLock);
      const std::vector<std::string> lines = readLines(*host);
      const Found f = find(lines, section, key);
      if (f.key) value = std::string(entryOf(lines[*f.key])->second);
    }
  }
  // Cuts the value to leave room for the NUL: "1024" in a buffer of 4 becomes "102" and returns 3.
  const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path) {
  if (section == nullptr || key == nullptr || value == nullptr || path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The file must already exist where findPath can see it; a missing one is an error.
  const std::optional<std::string> host = qlp::findPath(path);
  if (!host || !qlp::mapPath(path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard lock(g_profileLock);
  std::vector<std::string> lines = readLines(*host);
  const std::string entry = std::string(key) + "=" + value;
  const Found f = find(lines, section, key);
  if (f.key) {
    std::string& line = lines[*f.key];
    const std::size_t bodyEnd = line.find_last_not_of("\r\n");
    // Keeps the line's own ending, be it CR LF, a bare LF or none on the last line.
    line = entry + line.substr(bodyEnd == std::string::npos ? 0 : bodyEnd + 1);
  } else {
    // Closes an unterminated last line first, or the new text would run on from it.
    if (!lines.empty() && lines.back().back() != '\n') lines.back() += "\r\n";
    if (f.section) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(f.sectionEnd), entry + "\r\n");
    } else {
      lines.push_back("[" + std::string(section) + "]\r\n");
      lines.push_back(entry + "\r\n");
    }
  }
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line;
  // Stream writes are buffered, so a failure may only show once they are flushed; the check has to
  // follow.
  out.flush();
  if (!out) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
