// The programs' command lines.
#include "command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qlprogram {

namespace fs = std::filesystem;

CommandLine::CommandLine(const char* program, const char* usage, std::vector<OptionRule> options)
    : program_(program), usage_(usage), options_(std::move(options)) {}

std::optional<int> CommandLine::parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(usage_, stdout);
      return 0;
    }
    const OptionRule* known = nullptr;
    for (const OptionRule& option : options_) {
      if (word == option.name) known = &option;
    }
    if (known == nullptr) {
      return refuse(word.starts_with("-") ? "unknown option " + word : "unexpected argument " + word);
    }
    if (given_.count(word) != 0) return refuse(word + " is given twice");
    if (known->argument == nullptr) {
      given_[word] = {};
      continue;
    }
    if (i + 1 >= argc) return refuse(word + " needs " + known->argument);
    given_[word] = argv[++i];
  }
  return std::nullopt;
}

std::string CommandLine::value(const std::string& name, const std::string& fallback) const {
  const auto found = given_.find(name);
  return found != given_.end() ? found->second : fallback;
}

int CommandLine::refuse(const std::string& why) const {
  std::fprintf(stderr, "%s: %s\n%s", program_, why.c_str(), usage_);
  return 2;
}

int stepFailed(const std::string& program, const std::string& step, const std::string& detail) {
  // Standard output may be a pipe, written out only when its buffer fills.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: step failed: %s: %s\n", program.c_str(), step.c_str(), detail.c_str());
  return 1;
}

namespace {

// The first of the path's parents that is there but no directory; empty
// when none is.
std::string fileOnTheWay(const fs::path& path) {
  std::error_code error;
  fs::path walked;
  for (const fs::path& part : path.parent_path()) {
    walked /= part;
    if (fs::exists(walked, error) && !fs::is_directory(walked, error)) return walked.string();
  }
  return {};
}

}  // namespace

std::string checkOutputFile(const std::string& path) {
  if (path.empty()) return "no file named";
  std::error_code error;
  if (fs::is_directory(path, error)) return path + " is a directory";
  if (const std::string file = fileOnTheWay(path); !file.empty()) return file + " is not a directory";
  const fs::path parent = fs::path(path).parent_path();
  const std::string directory = parent.empty() ? std::string(".") : parent.string();
  if (!fs::is_directory(directory, error)) return "the directory " + directory + " does not exist";
  if (fs::exists(path, error)) {
    if (::access(path.c_str(), W_OK) != 0) return path + " cannot be written (" + std::strerror(errno) + ")";
    // A regular file is opened as the write will open it, without being
    // emptied; a device or a pipe is left to the write itself.
    if (!fs::is_regular_file(path, error)) return {};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return path + " cannot be written (" + std::strerror(errno) + ")";
    ::close(fd);
    return {};
  }
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    return "the directory " + directory + " takes no files (" + std::strerror(errno) + ")";
  }
  // access() answers yes to root wherever the mode bits do not forbid it
  // (/proc, a read-only mount): the file is made, and removed again.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return path + " cannot be made (" + std::strerror(errno) + ")";
  ::close(fd);
  ::unlink(path.c_str());
  return {};
}

std::string makeOutputDirectory(const std::string& path) {
  if (path.empty()) return "no directory named";
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    if (const std::string file = fileOnTheWay(fs::path(path) / ""); !file.empty()) return file + " is not a directory";
    fs::create_directories(path, error);
    if (error) return "cannot make the directory " + path + " (" + error.message() + ")";
  }
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    return "the directory " + path + " takes no files (" + std::strerror(errno) + ")";
  }
  return {};
}

std::string finishOutputFile(std::FILE* file, const std::string& path) {
  if (file == nullptr) return {};
  const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return "cannot write " + path + " (" + std::strerror(errno) + ")";
  return {};
}

}  // namespace qlprogram
