// A line now and then while a long step runs: every period, the step's
// status as its owner tells it. A step that ends within the first period
// prints nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qldemo {

class Ticker {
 public:
  // `status` is called on the ticker's own thread; it must only read what
  // the step publishes for it (atomics, or state under a lock of its own).
  Ticker(std::FILE* out, std::chrono::milliseconds period, std::function<std::string()> status);
  ~Ticker();  // stops the lines before it returns
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace qldemo
