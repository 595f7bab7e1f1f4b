// The graphics window's double-buffered command queue: the host thread
// appends records and flushes; the render thread executes each handed-over
// buffer in order, one record at a time inside the command lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>

namespace qlgfx {

// An auto-reset event: set releases one waiter, or stays set until one wait
// consumes it.
class AutoResetEvent {
 public:
  void set();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// Runs one record on the render thread; false ends the render loop (the
// records behind it are not run).
class CommandExecutor {
 public:
  virtual bool execute(std::uint32_t op, std::span<const std::byte> payload) = 0;

 protected:
  ~CommandExecutor() = default;
};

class CommandQueue {
 public:
  static constexpr std::uint32_t kBufferBytes = 196608;
  static constexpr std::uint32_t kHeaderBytes = 8;
  // A record whose payload would pass this write position goes to the other
  // buffer; the rest keeps room for the end mark.
  static constexpr std::uint32_t kAppendLimit = kBufferBytes - 24;
  // The largest payload a record's 32-bit size word holds once rounded up
  // to whole words.
  static constexpr std::size_t kLargestPayload = 0xFFFFFFFCu;
  // The opcode of the in-line stand-in for a payload that no empty buffer
  // holds: (opcode, payload bytes, block pointer); the render thread runs
  // the block as the opcode's record and frees it.
  static constexpr std::uint32_t kOutOfLineOp = 0xFFFFFFFFu;

  CommandQueue();
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Appends a record whose payload (rounded up to whole words, zeroed) the
  // callable fills; `fill(std::span<std::byte>)` runs under the producer
  // lock and must not use the queue.
  template <class Fill>
  void append(std::uint32_t op, std::uint32_t payloadBytes, Fill&& fill) {
    std::lock_guard producer(producerLock_);
    std::span<std::byte> payload = reserveLocked(op, payloadBytes);
    fill(payload);
  }
  // A record whose payload is the given bytes; nothing for a payload larger
  // than kLargestPayload.
  void appendBytes(std::uint32_t op, std::span<const std::byte> payload);

  // Writes the end mark, hands the buffer to the render thread and waits
  // until it has taken it. After the render loop has ended, pending records
  // are dropped.
  void flush();
  // Flushes, then returns once every record queued before has run; `whileIdle`
  // runs while the render thread is held off.
  void waitIdle();
  template <class F>
  void waitIdle(F&& whileIdle) {
    flush();
    std::lock_guard buffer(bufferMutex_);
    whileIdle();
  }

  // The render thread's loop: runs until an executor answers false.
  void run(CommandExecutor& executor);

  bool ended() const;
  // The command lock, held around each record the render thread runs.
  std::mutex& commandLock() { return commandLock_; }

  // For tests: the bytes of a buffer and the write position.
  std::span<const std::byte> buffer(int index) const;
  int writeIndex() const;
  std::uint32_t writePosition() const;

 private:
  std::span<std::byte> reserveLocked(std::uint32_t op, std::uint32_t payloadBytes);
  void flushLocked();
  bool runBuffer(std::byte* buffer, CommandExecutor& executor);
  static void dropBuffer(std::byte* buffer, std::uint32_t limit);

  std::unique_ptr<std::byte[]> buffers_[2];
  std::uint32_t index_ = 0;     // the buffer being written
  std::uint32_t position_ = 0;  // write position in it
  bool ended_ = false;          // under bufferMutex_
  std::mutex producerLock_;
  mutable std::mutex bufferMutex_;
  std::mutex commandLock_;
  AutoResetEvent workReady_;
  AutoResetEvent bufferTaken_;
};

}  // namespace qlgfx
