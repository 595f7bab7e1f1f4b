// A worker thread for tests that need calls made on a second thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

namespace qltest {

// A thread of its own that runs what it is given, one thing at a time, and
// hands back the result. It stays alive between the things it runs, so
// what is current on it stays; run() returns when the thing has ended, so
// the test thread and the worker take turns and never call at once.
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  template <typename F>
  auto run(F work) -> decltype(work()) {
    using R = decltype(work());
    if constexpr (std::is_void_v<R>) {
      runVoid([&] { work(); });
    } else {
      R result{};
      runVoid([&] { result = work(); });
      return result;
    }
  }

 private:
  void runVoid(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    task_ = std::move(work);
    wake_.notify_all();
    done_.wait(lock, [this] { return !task_; });
  }
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || task_; });
      if (stop_) return;
      task_();
      task_ = nullptr;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::function<void()> task_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qltest
