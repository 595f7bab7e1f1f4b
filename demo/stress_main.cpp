// qlstress: the road under load. T threads in P processes each draw F frames
// of a scene of their own while the board's engine keeps a chosen pace; every
// command word each thread wrote is then found, once and in order, among
// what the board executed from that thread's DMA blocks.
//
//   qlstress [--threads T] [--processes P] [--frames F]
//            [--pace at-once|bursts|lag] [--step MICROSECONDS]
//
// Exits 0 when nothing was lost, doubled or crossed and the kernel holds what
// it held before; 1 naming what failed; 2 on a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "command_line.h"
#include "stress.h"
#include "stress_scene.h"

namespace {

constexpr char kUsage[] =
    "usage: qlstress [--threads T] [--processes P] [--frames F] [--pace at-once|bursts|lag] [--step MICROSECONDS]\n"
    "  --threads T       drawing threads, 1 to 1024 (4 by default)\n"
    "  --processes P     processes they are spread over, 1 to T (2 by default)\n"
    "  --frames F        frames each thread draws, 1 to 1000000 (4 by default)\n"
    "  --pace WAY        the engine runs kicks at once, in held bursts or each a little late (lag by default)\n"
    "  --step US         the period of the bursts or each kick's lag, 1 to 1000000 microseconds (50 by default;\n"
    "                    not with --pace at-once)\n";

// A whole number from `least` to `most`; nullopt for anything else.
std::optional<unsigned> number(const std::string& text, unsigned long least, unsigned long most) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < least || parsed > most) return std::nullopt;
  return static_cast<unsigned>(parsed);
}

}  // namespace

int main(int argc, char** argv) {
  qlprogram::CommandLine line("qlstress", kUsage,
                              {{"--threads", "a number"},
                               {"--processes", "a number"},
                               {"--frames", "a number"},
                               {"--pace", "at-once, bursts or lag"},
                               {"--step", "microseconds"}});
  if (const std::optional<int> exit = line.parse(argc, argv)) return *exit;
  qldemo::StressOptions options;
  struct Count {
    const char* option;
    unsigned long least;
    unsigned long most;
    unsigned* into;
    const char* range;
  };
  unsigned step = static_cast<unsigned>(options.step.count());
  const Count counts[] = {
      {"--threads", 1, qldemo::kStressMaxThreads, &options.threads, "1 to 1024"},
      {"--processes", 1, qldemo::kStressMaxThreads, &options.processes, nullptr},  // 1 to the threads
      {"--frames", 1, 1000000, &options.frames, "1 to 1000000"},
      {"--step", 1, 1000000, &step, "1 to 1000000 microseconds"},
  };
  for (const Count& count : counts) {
    if (!line.has(count.option)) continue;
    const std::optional<unsigned> value = number(line.value(count.option), count.least, count.most);
    // The threads come first: the processes' range ends at their number.
    const std::string range =
        count.range != nullptr ? count.range : "1 to --threads (" + std::to_string(options.threads) + ")";
    if (!value) return line.refuse(std::string(count.option) + " " + line.value(count.option) + ": " + range);
    *count.into = *value;
  }
  if (options.processes > options.threads) {
    return line.refuse("--processes " + std::to_string(options.processes) + ": at most --threads (" +
                       std::to_string(options.threads) + ")");
  }
  options.step = std::chrono::microseconds(step);
  if (line.has("--pace")) {
    const std::optional<qldemo::Pace> pace = qldemo::paceNamed(line.value("--pace"));
    if (!pace) return line.refuse("--pace " + line.value("--pace") + ": at-once, bursts or lag");
    options.pace = *pace;
  }
  if (line.has("--step") && options.pace == qldemo::Pace::AtOnce) {
    return line.refuse("--step has no effect with --pace at-once");
  }
  return qldemo::runStress(options, stdout);
}
