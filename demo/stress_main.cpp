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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stress.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qlstress [--threads T] [--processes P] [--frames F] [--pace at-once|bursts|lag] "
               "[--step MICROSECONDS]\n");
  return 2;
}

bool number(const char* text, unsigned long limit, unsigned* value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long parsed = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || parsed > limit) return false;
  *value = static_cast<unsigned>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qldemo::StressOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    unsigned parsed = 0;
    if (option == "--threads" && number(value, 100000, &parsed)) {
      options.threads = parsed;
    } else if (option == "--processes" && number(value, 100000, &parsed)) {
      options.processes = parsed;
    } else if (option == "--frames" && number(value, 1000000, &parsed)) {
      options.frames = parsed;
    } else if (option == "--step" && number(value, 1000000, &parsed)) {
      options.step = std::chrono::microseconds(parsed);
    } else if (option == "--pace" && qldemo::paceNamed(value)) {
      options.pace = *qldemo::paceNamed(value);
    } else {
      return usage();
    }
  }
  return qldemo::runStress(options, stdout);
}
