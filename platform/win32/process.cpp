// The command processor, the clock and the version resources.
#include "qlp/process.h"

#include <elf.h>

#include <cctype>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include "loader/loader_internal.h"
#include "qlp/paths.h"
#include "win32/kernel32.h"
#include "win32/version.h"

namespace {

// The section an image keeps its version resource in, and the resource's
// form there: "ProductVersion", a NUL, the text, a NUL.
constexpr char kVersionSection[] = ".qlversion";
constexpr std::string_view kProductVersionKey = "ProductVersion";
// Compared against the lower-cased query, so it must itself stay in lower case. It is the one path
// VerQueryValueA answers; another language block or string name gets FALSE.
constexpr char kProductVersionPath[] = "\\stringfileinfo\\040904b0\\productversion";
// The block GetFileVersionInfoA fills: this marker, then the resource.
constexpr char kBlockMarker[4] = {'Q', 'L', 'V', 'I'};

// State behind the command log, the settable clock and the version overrides. The mutex guards all
// three members, and callers get copies, so no reference into them outlives the lock.
struct Process {
  std::mutex mutex;
  std::vector<std::string> commands;
  std::optional<SYSTEMTIME> clock;
  std::map<std::string, qlp::VersionResource> versions;  // by lower-case name
};

// Allocated once and never destroyed, so calls made while static objects are being torn down still
// find a live mutex and maps.
Process& process() {
  static Process& p = *new Process;
  return p;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which plain
// char gives for bytes above 127.
std::string lower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// The bytes of a named section of a 64-bit ELF file; nullopt when there is
// no such section or the file is no such image.
std::optional<std::string> elfSection(const std::string& path, std::string_view wanted) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header{};
  // A file shorter than an ELF header fails here, as does one that could not be opened.
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
  // The entry size must match because the table is read straight into Elf64_Shdr objects.
  // Requiring e_shstrndx below e_shnum also rules out an empty table, so indexing it for the name
  // section stays in range.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!file.read(reinterpret_cast<char*>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)))) {
    return std::nullopt;
  }
  auto read = [&file](const Elf64_Shdr& section) -> std::optional<std::string> {
    // NOBITS sections occupy no bytes in the file, and the 1 MiB cap keeps a damaged header from
    // causing a huge allocation. Both tests apply to the name table as well as to the wanted
    // section.
    constexpr Elf64_Xword kLargest = 1 << 20;
    if (section.sh_type == SHT_NOBITS || section.sh_size > kLargest) return std::nullopt;
    std::string bytes(section.sh_size, '\0');
    file.seekg(static_cast<std::streamoff>(section.sh_offset));
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
  };
  const std::optional<std::string> names = read(sections[header.e_shstrndx]);
  if (!names) return std::nullopt;
  for (const Elf64_Shdr& section : sections) {
    // An offset outside the name table is skipped rather than ending the search. The string's own
    // terminating NUL stops a name that runs to the table's end.
    if (section.sh_name >= names->size()) continue;
    if (std::string_view(names->c_str() + section.sh_name) == wanted) return read(section);
  }
  return std::nullopt;
}

// A file's version resource: what a test set, else the image's section.
std::optional<qlp::VersionResource> versionResource(const char* file) {
  if (file == nullptr) return std::nullopt;
  {
    Process& p = process();
    std::lock_guard lock(p.mutex);
    // Overrides are keyed by the name as passed, folded to lower case but not resolved to a path:
    // two spellings of one file's path are separate entries. An entry whose `present` is false
    // hides the resource the image itself carries.
    if (auto it = p.versions.find(lower(file)); it != p.versions.end()) {
      if (!it->second.present) return std::nullopt;
      return it->second;
    }
  }
  // Reached with the lock released, so reading the image does not hold up other users of the
  // process state.
  const std::string path = qlp::detail::imageFileOf(file);
  if (path.empty()) return std::nullopt;
  const std::optional<std::string> section = elfSection(path, kVersionSection);
  if (!section) return std::nullopt;
  qlp::VersionResource resource;
  const std::string_view bytes(*section);
  // The size test keeps the substr below in range: the key has 14 characters, so at least 15 bytes
  // are needed to skip it and its NUL. A section without the key still counts as a resource, just
  // one with no product version.
  if (bytes.starts_with(kProductVersionKey) && bytes.size() > kProductVersionKey.size()) {
    const std::string_view rest = bytes.substr(kProductVersionKey.size() + 1);
    resource.productVersion = std::string(rest.substr(0, rest.find('\0')));
  }
  return resource;
}

// The marker, the resource's length (4 bytes) and the resource.
std::string blockOf(const qlp::VersionResource& resource) {
  std::string body;
  if (resource.productVersion) {
    body += kProductVersionKey;
    body += '\0';
    body += *resource.productVersion;
    body += '\0';
  }
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string block(kBlockMarker, sizeof kBlockMarker);
  block.append(reinterpret_cast<const char*>(&length), sizeof length);
  return block + body;
}

}  // namespace

namespace qlp {

// Every command is logged before it is judged, refused ones included, and null is logged as empty
// text. Nothing is executed: a notepad command prints its document to standard output, anything
// else returns -1.
int runCommand(const char* command) {
  const std::string text = command != nullptr ? command : "";
  {
    Process& p = process();
    std::lock_guard lock(p.mutex);
    p.commands.push_back(text);
  }
  // The trailing space is part of the match, so a bare "notepad.exe" is refused.
  constexpr std::string_view kNotepad = "notepad.exe ";
  if (!lower(text).starts_with(kNotepad)) {
    std::fflush(stdout);  // what the program printed first comes first
    std::fprintf(stderr, "qlplatform: command refused: %s\n", text.c_str());
    return -1;
  }
  // Cut from the original text, not the folded copy, so the document name keeps its case:
  // "NOTEPAD.EXE ReadMe.txt" gives "ReadMe.txt".
  const std::string document = text.substr(kNotepad.size());
  const std::optional<std::string> path = findPath(document);
  std::ifstream file(path.value_or(std::string()));
  if (!path || !file) {
    std::fflush(stdout);
    std::fprintf(stderr, "qlplatform: notepad: cannot open %s\n", document.c_str());
    // A document that cannot be opened still returns 0; -1 is kept for refused commands.
    return 0;
  }
  std::printf("--- notepad: %s ---\n", document.c_str());
  for (std::string line; std::getline(file, line);) std::printf("%s\n", line.c_str());
  std::printf("--- notepad closed ---\n");
  return 0;
}

std::vector<std::string> commands() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  return p.commands;
}

// Once set, the clock stands still at `time` until it is set again; nullopt returns GetSystemTime
// to the real clock.
void setSystemTime(std::optional<SYSTEMTIME> time) {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  p.clock = time;
}

void setVersionResource(const std::string& file, std::optional<VersionResource> resource) {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  // Erasing lets the image's own section show again. To make a file appear to have no resource,
  // store one with `present` false instead.
  if (resource) {
    p.versions[lower(file)] = *resource;
  } else {
    p.versions.erase(lower(file));
  }
}

void resetProcess() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  p.commands.clear();
  p.clock.reset();
  p.versions.clear();
}

}  // namespace qlp

extern "C" {

void GetSystemTime(LPSYSTEMTIME time) {
  if (time == nullptr) return;
  {
    Process& p = process();
    std::lock_guard lock(p.mutex);
    if (p.clock) {
      *time = *p.clock;
      return;
    }
  }
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Splits UTC time into whole days and the rest. 90,061,001 ms after the epoch is day 1 (2
  // January 1970) plus 3,661,001 ms, which is 01:01:01.001. SYSTEMTIME takes the weekday between
  // month and day, with Sunday as 0, which is what c_encoding gives.
  const auto days = floor<std::chrono::days>(now);
  const year_month_day date(days);
  const hh_mm_ss clock(floor<milliseconds>(now - days));
  *time = SYSTEMTIME{static_cast<WORD>(static_cast<int>(date.year())),
                     static_cast<WORD>(static_cast<unsigned>(date.month())),
                     static_cast<WORD>(weekday(days).c_encoding()),
                     static_cast<WORD>(static_cast<unsigned>(date.day())),
                     static_cast<WORD>(clock.hours().count()),
                     static_cast<WORD>(clock.minutes().count()),
                     static_cast<WORD>(clock.seconds().count()),
                     static_cast<WORD>(clock.subseconds().count())};
}

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  const std::optional<qlp::VersionResource> resource = versionResource(file);
  if (!resource) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  // Built by the same function that GetFileVersionInfoA copies from, so a buffer of this size is
  // enough while the resource is unchanged.
  return static_cast<DWORD>(blockOf(*resource).size());
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD /*handle*/, DWORD size, LPVOID data) {
  const std::optional<qlp::VersionResource> resource = versionResource(file);
  if (!resource || data == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  const std::string block = blockOf(*resource);
  // Nothing is copied unless the whole block fits.
  if (size < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

// The block must be one that GetFileVersionInfoA filled: no size is passed in, and the body's
// length is read from the block itself. The result points into that block, so it lasts only as
// long as the caller's buffer.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
  if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr ||
      std::memcmp(block, kBlockMarker, sizeof kBlockMarker) != 0 || lower(subBlock) != kProductVersionPath) {
    return FALSE;
  }
  std::uint32_t size = 0;
  // Copied out with memcpy because the caller's buffer need not be aligned for a 32-bit read.
  std::memcpy(&size, static_cast<const char*>(block) + sizeof kBlockMarker, sizeof size);
  const char* bytes = static_cast<const char*>(block) + sizeof kBlockMarker + sizeof size;
  const std::string_view body(bytes, size);
  if (!body.starts_with(kProductVersionKey) || body.size() <= kProductVersionKey.size() + 1 ||
      body[kProductVersionKey.size()] != '\0') {
    return FALSE;
  }
  // The reported length counts the NUL when there is one: "5.1" gives 4, and an empty version
  // gives 1.
  const std::string_view text = body.substr(kProductVersionKey.size() + 1);
  *value = const_cast<char*>(text.data());
  *length = static_cast<UINT>(text.find('\0') == std::string_view::npos ? text.size() : text.find('\0') + 1);
  return TRUE;
}

}  // extern "C"
