#include "command_queue.h"

#include <algorithm>

namespace qlgfx {

namespace {

std::uint32_t loadWord(const std::byte* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

void storeWord(std::byte* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

constexpr std::uint32_t kOutOfLinePayload = 16;  // opcode, size, pointer

struct OutOfLine {
  std::uint32_t op;
  std::uint32_t bytes;
  std::byte* block;
};

OutOfLine readOutOfLine(const std::byte* payload) {
  OutOfLine o{};
  o.op = loadWord(payload);
  o.bytes = loadWord(payload + 4);
  std::memcpy(&o.block, payload + 8, sizeof o.block);
  return o;
}

}  // namespace

void AutoResetEvent::set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_one();
}

void AutoResetEvent::wait() {
  std::unique_lock lock(mutex_);
  // The flag makes a set() that came before this wait count, and keeps a spurious wakeup from
  // passing.
  cv_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

CommandQueue::CommandQueue() {
  for (auto& b : buffers_) {
    b = std::make_unique<std::byte[]>(kBufferBytes);
  }
}

CommandQueue::~CommandQueue() {
  // Out-of-line blocks of records never handed over.
  dropBuffer(buffers_[index_].get(), position_);
}

std::span<std::byte> CommandQueue::reserveLocked(std::uint32_t op, std::uint32_t payloadBytes) {
  // Rounds up to a multiple of 4, so 5 bytes take 8 and each header stays word-aligned.
  const std::uint32_t rounded = (payloadBytes + 3u) & ~3u;
  if (payloadBytes > kAppendLimit) {
    auto* block = new std::byte[rounded]();
    std::span<std::byte> stand = reserveLocked(kOutOfLineOp, kOutOfLinePayload);
    storeWord(stand.data(), op);
    storeWord(stand.data() + 4, rounded);
    std::memcpy(stand.data() + 8, &block, sizeof block);
    return {block, rounded};
  }
  // The limit is tested before the header is added. At worst the payload ends at 196584, the
  // header takes it to 196592 and the end mark to 196600, still within 196608.
  if (rounded + position_ > kAppendLimit) {
    flushLocked();
  }
  std::byte* record = buffers_[index_].get() + position_;
  storeWord(record, op);
  storeWord(record + 4, rounded + kHeaderBytes);
  std::memset(record + kHeaderBytes, 0, rounded);
  position_ += rounded + kHeaderBytes;
  return {record + kHeaderBytes, rounded};
}

void CommandQueue::appendBytes(std::uint32_t op, std::span<const std::byte> payload) {
  // A record's size word holds the payload rounded up to whole words: a
  // payload it cannot hold is refused, not cut.
  if (payload.size() > kLargestPayload) return;
  append(op, static_cast<std::uint32_t>(payload.size()), [&](std::span<std::byte> out) {
    std::memcpy(out.data(), payload.data(), payload.size());
  });
}

void CommandQueue::flush() {
  std::lock_guard producer(producerLock_);
  flushLocked();
}

void CommandQueue::flushLocked() {
  std::byte* buffer = buffers_[index_].get();
  // Buffers are reused without clearing, so this zero header is what stops the reader from running
  // stale records behind the new ones.
  storeWord(buffer + position_, 0);
  storeWord(buffer + position_ + 4, 0);
  const std::uint32_t written = position_;
  position_ = 0;
  {
    std::lock_guard lock(bufferMutex_);
    // No one will run the buffer any more, so its out-of-line blocks are freed here. The index
    // stays put and the same buffer is filled again from 0.
    if (ended_) {
      dropBuffer(buffer, written);
      return;
    }
    index_ = 1 - index_;
  }
  workReady_.set();
  // Waiting here means the render thread already holds bufferMutex_ on return, so the next flush
  // blocks at that mutex until this buffer has run.
  bufferTaken_.wait();
}

void CommandQueue::waitIdle() {
  // After the flush the render thread owns bufferMutex_, so the lock taken in the template waits
  // for the whole buffer to finish.
  waitIdle([] {});
}

void CommandQueue::run(CommandExecutor& executor) {
  for (;;) {
    workReady_.wait();
    std::lock_guard lock(bufferMutex_);
    // Must come after the lock: signalled earlier, a producer could flip the index before this
    // thread had claimed its buffer.
    bufferTaken_.set();
    if (!runBuffer(buffers_[1 - index_].get(), executor)) {
      ended_ = true;
      return;
    }
  }
}

bool CommandQueue::runBuffer(std::byte* buffer, CommandExecutor& executor) {
  std::uint32_t at = 0;
  while (at + kHeaderBytes <= kBufferBytes) {
    std::byte* record = buffer + at;
    const std::uint32_t op = loadWord(record);
    const std::uint32_t size = loadWord(record + 4);
    // A size below the header, or one that passes the buffer, ends it.
    if (op == 0 || size < kHeaderBytes || size > kBufferBytes - at) {
      return true;
    }
    bool go = true;
    if (op == kOutOfLineOp) {
      if (size - kHeaderBytes < kOutOfLinePayload) {
        return true;
      }
      const OutOfLine o = readOutOfLine(record + kHeaderBytes);
      // Takes ownership before the call, so the block is freed whatever execute answers.
      std::unique_ptr<std::byte[]> owned(o.block);
      std::lock_guard command(commandLock_);
      go = executor.execute(o.op, {o.block, o.bytes});
    } else {
      std::lock_guard command(commandLock_);
      go = executor.execute(op, {record + kHeaderBytes, size - kHeaderBytes});
    }
    at += size;
    if (!go) {
      // The record that answered false is already passed and its block freed; only blocks of the
      // records behind it are released.
      dropBuffer(buffer + at, kBufferBytes - at);
      return false;
    }
  }
  return true;
}

// Walks records as runBuffer does but only frees blocks. The limit matters for a buffer still
// being written, which has no end mark yet.
void CommandQueue::dropBuffer(std::byte* buffer, std::uint32_t limit) {
  std::uint32_t at = 0;
  while (at + kHeaderBytes <= limit) {
    const std::uint32_t op = loadWord(buffer + at);
    const std::uint32_t size = loadWord(buffer + at + 4);
    if (op == 0 || size < kHeaderBytes || size > limit - at) {
      return;
    }
    if (op == kOutOfLineOp && size - kHeaderBytes >= kOutOfLinePayload) {
      delete[] readOutOfLine(buffer + at + kHeaderBytes).block;
    }
    at += size;
  }
}

bool CommandQueue::ended() const {
  std::lock_guard lock(bufferMutex_);
  return ended_;
}

std::span<const std::byte> CommandQueue::buffer(int index) const {
  return {buffers_[index].get(), kBufferBytes};
}

int CommandQueue::writeIndex() const { return static_cast<int>(index_); }

std::uint32_t CommandQueue::writePosition() const { return position_; }

}  // namespace qlgfx
