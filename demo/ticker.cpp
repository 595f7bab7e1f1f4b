/*
 * Prints a status text and the elapsed seconds once per period from a thread of its own, until
 * destruction stops it.
 */
#include "ticker.h"

namespace qldemo {

// The thread uses mutex_ and wake_ at once. Both are declared before thread_, so they exist when
// it starts.
Ticker::Ticker(std::FILE* out, std::chrono::milliseconds period, std::function<std::string()> status)
    : thread_([this, out, period, status = std::move(status)](std::stop_token stop) {
        const auto began = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        // Wakes at each period's end, or at once when asked to stop.
        while (!wake_.wait_for(lock, stop, period, [&stop] { return stop.stop_requested(); })) {
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
          std::fprintf(out, "%s (%.0f s so far)\n", status().c_str(), seconds);
          std::fflush(out);
        }
      }) {}

Ticker::~Ticker() {
  thread_.request_stop();
  thread_.join();
}

}  // namespace qldemo
