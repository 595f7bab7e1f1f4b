// The board's DMA engine: kicks, the command parser, write-back, read-back
// mode, hold mode and the engine reset.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <utility>

#include "board/drawing.h"
#include "board/lanes.h"
#include "board/machine_internal.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/registers.h"
#include "qlp/limits.h"

namespace qlp::board {
namespace {

using namespace reg;

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The polls' view of the paced engines: how many boards hold kicks that
// their pacer will run, and a count of the kicks those ran.
struct PacedSteps {
  std::mutex mutex;
  std::condition_variable stepped;
  std::uint64_t steps = 0;
  unsigned awaited = 0;
  std::atomic<unsigned> anyAwaited{0};
};

PacedSteps& pacedSteps() {
  static PacedSteps& steps = *new PacedSteps;
  return steps;
}

// A poll waits no longer than this for one step of a paced engine.
constexpr std::chrono::milliseconds kLongestPause{250};

// The steps a thread's polls have seen.
thread_local std::uint64_t t_stepsSeen = 0;

// The boards paced with a lag, whose due kicks a poll may run itself. The
// lock comes before any board's own: a board joins and leaves the list
// outside its lock.
struct LaggingBoards {
  std::mutex mutex;
  std::vector<Board*> boards;
  std::atomic<std::size_t> count{0};
  std::atomic<bool> taking{false};  // a poll waits for a kick to be due
};

LaggingBoards& laggingBoards() {
  static LaggingBoards& lagging = *new LaggingBoards;
  return lagging;
}

void setLagging(Board* board, bool on) {
  LaggingBoards& lagging = laggingBoards();
  const std::lock_guard lock(lagging.mutex);
  std::erase(lagging.boards, board);
  if (on) lagging.boards.push_back(board);
  lagging.count.store(lagging.boards.size(), std::memory_order_release);
}

// A poll does not wait longer than this for a held kick to be due itself; a
// kick due later is left to the pacing thread.
constexpr std::chrono::microseconds kLongestTake{200};

// Runs the oldest held kick of a lagging board when it is due or about to
// be (waiting for that on the processor); whether one ran. One poll at a
// time does this; the others wait for the step as before.
bool takeDueStep() {
  LaggingBoards& lagging = laggingBoards();
  if (lagging.count.load(std::memory_order_acquire) == 0) return false;
  if (lagging.taking.exchange(true, std::memory_order_acquire)) return false;
  using Clock = std::chrono::steady_clock;
  Board* board = nullptr;
  Clock::time_point due = Clock::time_point::max();
  {
    const std::lock_guard lock(lagging.mutex);
    for (Board* b : lagging.boards) {
      if (const std::optional<Clock::time_point> next = b->nextDue(); next && *next < due) {
        board = b;
        due = *next;
      }
    }
  }
  bool ran = false;
  if (board != nullptr && due <= Clock::now() + kLongestTake) {
    while (Clock::now() < due) {
    }
    const std::lock_guard lock(lagging.mutex);
    if (std::find(lagging.boards.begin(), lagging.boards.end(), board) != lagging.boards.end()) {
      ran = board->releaseDue();
    }
  }
  lagging.taking.store(false, std::memory_order_release);
  return ran;
}

}  // namespace

bool Board::engineBusy() const { return knobs_.engineStuck || !pending_.empty(); }

void Board::engineStepped(bool ran) {
  const bool awaited = paced_ && !knobs_.engineStuck && !pending_.empty();
  if (awaited == stepAwaited_ && !ran) return;
  PacedSteps& steps = pacedSteps();
  {
    const std::lock_guard lock(steps.mutex);
    if (awaited != stepAwaited_) {
      steps.awaited = awaited ? steps.awaited + 1 : steps.awaited - 1;
      steps.anyAwaited.store(steps.awaited, std::memory_order_release);
      stepAwaited_ = awaited;
    }
    if (ran) ++steps.steps;
  }
  steps.stepped.notify_all();
}

// The DMA input: 0xF0 in bits 8-15 while the engine is idle; bits 0-7 count
// its free slots. A kick the engine has not taken yet holds the slots of its
// address writes and its control word (three with the short kick, six
// otherwise) until the engine takes it.
std::uint32_t Board::dmaStatus() const {
  if (!engineBusy()) return kDmaIdle;
  const std::uint64_t held = std::uint64_t{pending_.size()} * (knobs_.shortKick ? kShortKickSlots : kLongKickSlots);
  return held >= kDmaSlots ? 0 : kDmaSlots - static_cast<std::uint32_t>(held);
}

void Board::kick() {
  Kick next{stored(kDmaAddress), stored(kDmaControl), {}};
  if (hold_ || knobs_.engineStuck) {
    // When it was made counts only for a kick that waits.
    next.made = std::chrono::steady_clock::now();
    pending_.push_back(next);
    engineStepped(false);
    kickHeld_.notify_all();
    return;
  }
  runKick(next);
}

std::size_t Board::engineGroups(std::span<const std::uint32_t> words, std::size_t index, std::size_t& last) {
  const std::size_t size = words.size();
  // The group from `at` on when it is a plain group the kick holds whole,
  // of a run found before (null: filler, or any other group). The groups
  // of a vertex come in the same few forms again and again: those met last
  // are tried first.
  const auto knownAt = [&](std::size_t at) -> const RecentGroup* {
    const std::uint32_t header = words[at];
    const std::uint32_t n = headerCount(header);
    if (n == 0 || n >= size - at) return nullptr;
    for (const RecentGroup& g : recentGroups_) {
      if (g.header == header) return &g;
    }
    const std::uint32_t offset = headerRegister(header);
    bool found = false;
    const EngineRun& run = engineRunOf(offset, n, found);
    if (!isPlainHeader(header) || !found) return nullptr;
    RecentGroup& g = recentGroups_[nextRecent_];
    nextRecent_ = (nextRecent_ + 1) % recentGroups_.size();
    g = {header, run.form, registers_.words(offset, n)};
    return &g;
  };
  // The groups of a run in the log: the `groups` headers at `places`, each
  // repeated `repeats` times `stride` words on.
  const auto recordGroups = [&](const std::size_t* places, std::size_t groups, std::size_t stride,
                                std::size_t repeats) {
    if (writes_.size() >= capacity_ && log_.size() >= capacity_) {
      std::size_t data = 0;
      for (std::size_t k = 0; k < groups; ++k) data += headerCount(words[places[k]]);
      dropped_ += 2 * data * repeats;  // as recordRun counts them
      return;
    }
    for (std::size_t r = 0; r < repeats; ++r) {
      for (std::size_t k = 0; k < groups; ++k) {
        const std::size_t place = places[k] + r * stride;
        recordRun(headerRegister(words[place]), words.subspan(place + 1, headerCount(words[place])),
                  index + place + 1);
      }
    }
  };
  std::size_t at = 0;
  while (at < size) {
    if (headerCount(words[at]) == 1) {
      if (const std::size_t port = texelPortGroups(words.subspan(at), index + at); port != 0) {
        last = at + port - 2;
        at += port;
        continue;
      }
    }
    const RecentGroup* known = knownAt(at);
    if (known == nullptr) break;
    if (stored(kReadBackMode) == kReadBackOn) break;
    const auto form = static_cast<Drawing::GroupForm>(known->form);
    if ((Drawing::vertexForm(form) || form == Drawing::GroupForm::kPackets) && drawing_->vertexRuns()) {
      // The vertex attribute groups that follow (and packet groups whose
      // words the vertex program routes to vertex attributes), up to the
      // first other one, go to the engine as one run. A vertex's groups
      // mostly come in one pattern again and again: once the first header
      // comes again, the groups so far are taken as a pattern, and the
      // repeats of it that follow, found by their headers alone, go with
      // them.
      constexpr std::size_t kRunGroups = 256;
      std::array<Drawing::RunGroup, kRunGroups> run;
      std::array<std::size_t, kRunGroups> places;
      std::size_t count = 0;
      std::size_t groups = 0;
      std::size_t next = at;
      std::size_t repeats = 1;
      bool patterns = true;
      for (const RecentGroup* g = known; g != nullptr && count < kRunGroups;) {
        if (patterns && groups != 0 && words[next] == words[at]) {
          const std::size_t stride = next - at;
          // The repeats whose headers are the first one's; for the usual
          // patterns of a few groups the headers and their places are kept
          // at hand.
          const std::uint32_t* const first = words.data() + at;
          const std::size_t whole = (size - at) / stride;
          const auto repeatsOf = [&]<std::size_t... K>(std::index_sequence<K...>) {
            const std::size_t offset[] = {(places[K] - at)...};
            const std::uint32_t header[] = {first[offset[K]]...};
            std::size_t r = 1;
            for (const std::uint32_t* p = first + stride; r < whole; ++r, p += stride) {
              if (!((p[offset[K]] == header[K]) && ...)) break;
            }
            return r;
          };
          std::size_t r = 1;
          switch (groups) {
            case 1:
              r = repeatsOf(std::make_index_sequence<1>{});
              break;
            case 2:
              r = repeatsOf(std::make_index_sequence<2>{});
              break;
            case 3:
              r = repeatsOf(std::make_index_sequence<3>{});
              break;
            default:
              for (; r < whole; ++r) {
                const std::size_t shift = stride * r;
                std::size_t k = 0;
                while (k < groups && words[places[k] + shift] == words[places[k]]) ++k;
                if (k != groups) break;
              }
              break;
          }
          if (r >= 2) {
            repeats = r;
            next = at + stride * r;
            break;
          }
          patterns = false;
        }
        const auto gForm = static_cast<Drawing::GroupForm>(g->form);
        const std::uint32_t n = headerCount(words[next]);
        const std::uint32_t* const values = words.data() + next + 1;
        if (gForm == Drawing::GroupForm::kPackets) {
          const std::size_t added = drawing_->packetRun(headerRegister(words[next]), g->stored, values, n,
                                                        run.data() + count, kRunGroups - count);
          if (added == 0) break;
          count += added;
        } else if (Drawing::vertexForm(gForm)) {
          run[count++] = {gForm, g->stored, values, n, 0};
        } else {
          break;
        }
        places[groups++] = next;
        next += 1 + n;
        g = next < size ? knownAt(next) : nullptr;
      }
      if (groups != 0) {
        const std::size_t stride = repeats > 1 ? (next - at) / repeats : 0;
        frameBuffer_->portChanged();
        drawing_->vertexRun(run.data(), count, stride, repeats);
        recordGroups(places.data(), groups, stride, repeats);
        last = places[groups - 1] + (repeats - 1) * stride;
        at = next;
        continue;
      }
    }
    const std::uint32_t n = headerCount(words[at]);
    const std::uint32_t offset = headerRegister(words[at]);
    frameBuffer_->portChanged();
    drawing_->group(form, offset, known->stored, words.data() + at + 1, n);
    const std::size_t place = at;
    recordGroups(&place, 1, 0, 1);
    last = at;
    at += 1 + n;
  }
  return at;
}

void Board::runKick(const Kick& kick) {
  // The transfer: length bytes from the address word's page plus the
  // control word's offset. The low three bits of the offset are flags.
  const std::uint32_t length = (kick.control >> 16) & ~3u;
  const std::uint64_t start = std::uint64_t{kick.address & ~0xFFFu} + (kick.control & 0xFFF8u);
  if (length == 0) return;
  // The transfer's words go into the engine's buffer, kept from kick to
  // kick so that a kick allocates nothing (nor clears what it overwrites).
  if (kickWords_.size() < length / 4) kickWords_.resize(length / 4);
  const std::span<std::uint32_t> words(kickWords_.data(), length / 4);
  if (start + length > 0x100000000ull ||
      !machine_.readPhysical(static_cast<PhysAddr>(start), words.data(), length)) {
    fault("kick of " + std::to_string(length) + " bytes at " + hex(start) + " lies outside memory; refused");
    return;
  }
  checker_.kickFedOutside(words.size(), true);
  StreamParser& parser = checker_.parser();
  resetDuringKick_ = false;
  inKick_ = true;
  const auto apply = [this](std::uint32_t reg, std::uint32_t value, std::size_t index) {
    if (writes_.size() < capacity_) {
      roomInLog(writes_, 1, capacity_);
      RegWrite& write = appendedTo(writes_);
      write.reg = reg;
      write.value = value;
      write.word = index;
    } else {
      ++dropped_;
    }
    engineWrite(reg, value);
    return !resetDuringKick_;  // a reset drops the rest of the transfer
  };
  const auto applyRun = [this](std::uint32_t reg, std::span<const std::uint32_t> values, std::size_t index) {
    return engineRun(reg, values, index);
  };
  const auto applyGroups = [this](std::span<const std::uint32_t> rest, std::size_t index, std::size_t& last) {
    return engineGroups(rest, index, last);
  };
  const std::size_t fed = parser.run(std::span<const std::uint32_t>(words), apply, applyRun, applyGroups);
  inKick_ = false;
  if (resetDuringKick_) {
    // The checker reads the whole transfer, what the reset dropped too,
    // before it starts again.
    parser.pass(std::span<const std::uint32_t>(words).subspan(fed));
    resetChecker();
  }
  // The words the engine took, up to the log's capacity.
  const std::size_t kept = std::min(fed, capacity_ - std::min(capacity_, words_.size()));
  roomInLog(words_, kept, capacity_);
  words_.insert(words_.end(), words.begin(), words.begin() + static_cast<std::ptrdiff_t>(kept));
  dropped_ += fed - kept;
}

void Board::engineWrite(std::uint32_t offset, std::uint32_t value) {
  if (stored(kReadBackMode) == kReadBackOn && canonical(offset) != kReadBackMode) {
    // Read-back mode: the register named goes out with its current value;
    // the data word is ignored.
    std::uint32_t current = readBytes(offset, 4);
    if (canonical(offset) == Drawing::kAssemblyRegister) current = drawing_->assemblyReadBack(current);
    record(Access::ReadBack, 4, offset, current);
    writeBack(current);
    return;
  }
  if (log_.size() < capacity_) {
    record(Access::EngineWrite, 4, offset, value);
  } else {
    ++dropped_;  // as record counts an entry past the capacity
  }
  if ((offset & 3) == 0) {
    writeWord(offset, value, Access::EngineWrite);  // the whole word: nothing of it to keep
  } else {
    writeBytes(offset, 4, value, Access::EngineWrite);
  }
}

bool Board::engineRun(std::uint32_t offset, std::span<const std::uint32_t> values, std::size_t index) {
  if (stored(kReadBackMode) == kReadBackOn) return false;
  const bool port = offset >= kPortRight && offset < kPortLeft + kPortRange;
  if (!(port ? writeRun(offset, values) : decodeRun(offset, values))) return false;
  recordRun(offset, values, index);
  return true;
}

void Board::recordRun(std::uint32_t offset, std::span<const std::uint32_t> values, std::size_t index) {
  recordWrites(offset, 4, values.data(), 1, values.size(), index);
}

void Board::recordWrites(std::uint32_t offset, std::uint32_t step, const std::uint32_t* values, std::size_t stride,
                         std::size_t count, std::size_t index) {
  const std::size_t writes = std::min(count, capacity_ - std::min(capacity_, writes_.size()));
  if (writes != 0) {
    roomInLog(writes_, writes, capacity_);
    for (std::size_t i = 0; i < writes; ++i) {
      RegWrite& write = appendedTo(writes_);
      write.reg = offset + step * static_cast<std::uint32_t>(i);
      write.value = values[stride * i];
      write.word = index + stride * i;
    }
  }
  const std::size_t entries = std::min(count, capacity_ - std::min(capacity_, log_.size()));
  if (entries != 0) {
    roomInLog(log_, entries, capacity_);
    for (std::size_t i = 0; i < entries; ++i) {
      LogEntry& entry = appendedTo(log_);
      entry.access = Access::EngineWrite;
      entry.size = 4;
      entry.offset = offset + step * static_cast<std::uint32_t>(i);
      entry.value = values[stride * i];
    }
  }
  dropped_ += 2 * count - writes - entries;
}

void Board::setWriteBackDestination(std::uint32_t value) {
  writeBackValid_ = (value & 1) != 0;
  writeBackAt_ = (stored(kWriteBackStart) & ~3u) + (value & 0xFFFCu);
  writeBackLeft_ = value >> 16;
}

bool Board::writeBack(std::span<const std::uint32_t> words) {
  const std::uint32_t start = stored(kWriteBackStart);
  const std::uint32_t end = stored(kWriteBackEnd);
  const bool window = (start & 1) != 0 && (end & 1) != 0;
  for (std::size_t i = 0; i < words.size();) {
    if (!writeBackValid_) {
      fault("write-back of " + hex(words[i]) + " without a destination; dropped");
      return false;
    }
    if (writeBackLeft_ < 4) return false;  // the destination's byte count is used up
    // The words that go to memory at once: within the count, the window and
    // the rest of `words`.
    std::uint64_t run = std::min<std::uint64_t>(words.size() - i, writeBackLeft_ / 4);
    if (window && writeBackAt_ >= (start & ~3u)) {
      const std::uint64_t limit = end & ~3u;
      run = std::min<std::uint64_t>(run, limit > writeBackAt_ ? (limit - writeBackAt_) / 4 : 0);
    } else {
      run = 0;
    }
    const auto bytes = static_cast<std::uint32_t>(4 * run);
    if (run == 0 || !machine_.writePhysical(writeBackAt_, &words[i], bytes)) {
      // Word by word up to the first that cannot be written.
      if (run > 1 && machine_.writePhysical(writeBackAt_, &words[i], 4)) {
        run = 1;
      } else {
        fault("write-back at " + hex(writeBackAt_) + " lies outside the write-back window or memory; dropped");
        writeBackLeft_ = 0;
        return false;
      }
    }
    writeBackAt_ += static_cast<std::uint32_t>(4 * run);
    writeBackLeft_ -= static_cast<std::uint32_t>(4 * run);
    i += static_cast<std::size_t>(run);
  }
  return true;
}

std::byte* Board::writeBackAhead(std::size_t count) const {
  const std::uint32_t start = stored(kWriteBackStart);
  const std::uint32_t end = stored(kWriteBackEnd);
  const std::uint64_t bytes = 4 * std::uint64_t{count};
  if (!writeBackValid_ || (start & 1) == 0 || (end & 1) == 0 || writeBackAt_ < (start & ~3u) ||
      writeBackAt_ + bytes > (end & ~3u) || bytes > writeBackLeft_ / 4 * 4 || bytes == 0) {
    return nullptr;
  }
  return machine_.hostAddress(writeBackAt_, static_cast<std::uint32_t>(bytes));
}

std::byte* Board::writeBackPlace(std::size_t count) {
  std::byte* place = writeBackAhead(count);
  if (place != nullptr) passWriteBack(count);
  return place;
}

void Board::passWriteBack(std::size_t count) {
  const auto bytes = static_cast<std::uint32_t>(4 * count);
  writeBackAt_ += bytes;
  writeBackLeft_ -= bytes;
}

void Board::resetEngine() {
  // Everything in the engine is dropped: queued kicks, a half-parsed group,
  // read-back mode, the write-back destination and the read-back FIFO.
  // In a kick the checker still reads the rest of the transfer first
  // (runKick resets it after).
  if (!inKick_) resetChecker();
  pending_.clear();
  engineStepped(false);
  registers_[kReadBackMode] = 0;
  writeBackValid_ = false;
  writeBackLeft_ = 0;
  frameBuffer_->dropFifo();
  resetReadsLeft_ = knobs_.resetReads;
  resetDuringKick_ = true;
}

void Board::resetChecker() {
  const std::vector<StreamFault> faults = checker_.faults();
  pastStreamFaults_.insert(pastStreamFaults_.end(), faults.begin(), faults.end());
  checker_.reset();
}

void Board::setHold(bool on) {
  std::lock_guard lock(mutex_);
  hold_ = on;
  if (!on) release();
}

bool Board::hold() const {
  std::lock_guard lock(mutex_);
  return hold_;
}

std::size_t Board::pendingKicks() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::size_t Board::release(std::size_t kicks) {
  std::lock_guard lock(mutex_);
  if (knobs_.engineStuck) return 0;
  std::size_t ran = 0;
  while (ran < kicks && !pending_.empty()) {
    const Kick next = pending_.front();
    pending_.pop_front();
    runKick(next);
    ++ran;
    engineStepped(true);
  }
  return ran;
}

void Board::setPaced(bool on, std::chrono::microseconds lag) {
  {
    std::lock_guard lock(mutex_);
    paced_ = on;
    lag_ = on ? lag : std::chrono::microseconds{0};
    engineStepped(false);
    kickHeld_.notify_all();
  }
  setLagging(this, on && lag.count() > 0);
}

bool Board::releaseDue() {
  std::lock_guard lock(mutex_);
  if (knobs_.engineStuck || pending_.empty() || lag_.count() <= 0 ||
      std::chrono::steady_clock::now() < pending_.front().made + lag_) {
    return false;
  }
  const Kick next = pending_.front();
  pending_.pop_front();
  runKick(next);
  engineStepped(true);
  return true;
}

std::optional<std::chrono::steady_clock::time_point> Board::nextDue() const {
  std::lock_guard lock(mutex_);
  if (knobs_.engineStuck || pending_.empty() || lag_.count() <= 0) return std::nullopt;
  return pending_.front().made + lag_;
}

std::optional<std::chrono::steady_clock::time_point> Board::waitForHeldKick(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  kickHeld_.wait_for(lock, timeout, [&] { return !pending_.empty() || !paced_; });
  if (pending_.empty()) return std::nullopt;
  return pending_.front().made;
}

Board::~Board() {
  // A board going away holds no work for anybody's polls.
  setLagging(this, false);
  std::lock_guard lock(mutex_);
  paced_ = false;
  engineStepped(false);
}

bool Board::busy() const {
  std::lock_guard lock(mutex_);
  return engineBusy();
}

bool Board::readBackMode() const {
  std::lock_guard lock(mutex_);
  return stored(kReadBackMode) == kReadBackOn;
}

std::vector<StreamFault> Board::streamFaults() const {
  std::lock_guard lock(mutex_);
  std::vector<StreamFault> faults = pastStreamFaults_;
  const std::vector<StreamFault> current = checker_.faults();
  faults.insert(faults.end(), current.begin(), current.end());
  if (!engineBusy() && checker_.midGroup()) {
    faults.push_back({checker_.wordsFed(), "a group is unfinished while the engine is idle"});
  }
  return faults;
}

std::vector<std::string> Board::engineFaults() const {
  std::lock_guard lock(mutex_);
  return engineFaults_;
}

void Board::clearFaults() {
  std::lock_guard lock(mutex_);
  engineFaults_.clear();
  pastStreamFaults_.clear();
  checker_.clearFaults();
}

}  // namespace qlp::board

namespace qlp {

void pollPause() {
  board::PacedSteps& steps = board::pacedSteps();
  if (steps.anyAwaited.load(std::memory_order_acquire) == 0) return;
  if (board::takeDueStep()) return;
  std::unique_lock lock(steps.mutex);
  // A step this thread has not seen yet may already have changed what it
  // polls: then it polls again at once.
  steps.stepped.wait_for(lock, board::kLongestPause,
                         [&] { return steps.steps != board::t_stepsSeen || steps.awaited == 0; });
  board::t_stepsSeen = steps.steps;
}

}  // namespace qlp
