// Room a thread keeps from call to call, for calls made many thousand times
// a second that would otherwise allocate their texts or lists anew.
#pragma once

namespace qlp::kernel {

// The calling thread's T, kept from call to call; null once the thread's
// own objects are gone (a call from a step of the program's exit that runs
// after them), where the caller takes room of its own.
template <typename T>
class KeptRoom {
 public:
  static T* get() {
    if (gone_) return nullptr;
    thread_local KeptRoom kept;
    return &kept.room_;
  }

 private:
  KeptRoom() = default;
  ~KeptRoom() { gone_ = true; }
  KeptRoom(const KeptRoom&) = delete;
  KeptRoom& operator=(const KeptRoom&) = delete;

  T room_{};
  static inline thread_local bool gone_ = false;
};

}  // namespace qlp::kernel
