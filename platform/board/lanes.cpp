// The board's drawing lanes (lanes.h).
#include "board/lanes.h"

#include <pthread.h>
#include <sched.h>

#include <immintrin.h>

#include <algorithm>
#include <mutex>
#include <system_error>

namespace qlp::board {
namespace {

// How long a thread that waits for the others spins before it sleeps: some
// tens of microseconds, about the time the engine takes from one large
// triangle to the next.
constexpr unsigned kSpins = 2048;

// The forks this process has seen (a child's workers are its parent's).
std::atomic<std::uint64_t>& forks() {
  static std::atomic<std::uint64_t> count{0};
  static std::once_flag registered;
  std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { count.fetch_add(1); }); });
  return count;
}

// Spins until ready() holds or kSpins pauses have passed; whether it holds.
template <class Ready>
bool spun(Ready&& ready) {
  for (unsigned i = 0; i < kSpins; ++i) {
    if (ready()) return true;
    _mm_pause();
  }
  return ready();
}

}  // namespace

unsigned DrawingLanes::defaultCount() {
  unsigned cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, 4u);
}

DrawingLanes::DrawingLanes()
    : forks_(forks().load()), claims_(std::make_unique<std::atomic<std::uint64_t>[]>(kMostBands)) {}

DrawingLanes::~DrawingLanes() { stop(); }

void DrawingLanes::runOn(unsigned count, const Rows& rows, Call call, void* context) {
  count = std::clamp(count, 1u, kMostLanes);
  if (rows.rows <= 0) return;
  if (rows.bands() > kMostBands) count = 1;
  ++run_;
  count_ = count;
  rows_ = rows;
  if (count == 1 || !workersFor(count)) {
    count_ = 1;
    call(context, 0);
    return;
  }
  call_ = call;
  context_ = context;
  published_.store(run_, std::memory_order_release);
  generation_.fetch_add(1);
  if (sleepers_.load() != 0) generation_.notify_all();
  // This thread draws its own bands and then every band left: past it,
  // only workers already inside draw. What it throws waits until they are
  // out, since they use the caller's share.
  std::exception_ptr thrown;
  try {
    call(context, 0);
  } catch (...) {
    thrown = std::current_exception();
  }
  // Either a worker sees the run ended before it draws, or this thread
  // sees it inside and waits for it.
  ended_.store(run_);
  if (!spun([&] { return inside_.load() == 0; })) {
    waiting_.store(true);
    for (std::uint32_t n = inside_.load(); n != 0; n = inside_.load()) inside_.wait(n);
    waiting_.store(false, std::memory_order_relaxed);
  }
  if (thrown_ != nullptr) {
    // A worker threw (it stored it before it left).
    if (thrown == nullptr) thrown = thrown_;
    thrown_ = nullptr;
  }
  if (thrown != nullptr) std::rethrow_exception(thrown);
}

bool DrawingLanes::forgetParents() {
  if (forks().load() == forks_) return false;
  // The workers are the parent's threads, which a child can neither wake
  // nor join (nor let a std::thread that is joinable go); they are left
  // alone: each handle goes into storage whose destructor never runs.
  for (std::thread& worker : workers_) {
    alignas(std::thread) unsigned char handle[sizeof(std::thread)];
    ::new (static_cast<void*>(handle)) std::thread(std::move(worker));
  }
  workers_.clear();
  return true;
}

bool DrawingLanes::workersFor(unsigned count) {
  // A child of fork() makes no workers of its own (a child of a process
  // with threads may find the allocator's locks held by threads it does
  // not have) and draws on its own thread.
  if (forgetParents()) return false;
  if (workers_.size() == count - 1) return true;
  stop();
  const std::uint32_t now = generation_.load();
  const std::uint64_t last = published_.load();
  try {
    for (unsigned lane = 1; lane < count; ++lane) workers_.emplace_back(&DrawingLanes::work, this, lane, now, last);
  } catch (const std::system_error&) {
    stop();
    return false;
  }
  return true;
}

void DrawingLanes::stop() {
  if (workers_.empty() || forgetParents()) return;
  stopping_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  stopping_.store(false);
}

void DrawingLanes::work(unsigned lane, std::uint32_t seen, std::uint64_t joined) {
  for (;;) {
    if (!spun([&] { return generation_.load(std::memory_order_acquire) != seen; })) {
      // Asleep until a run wakes it: either it sees sleepers_, or this
      // thread sees the new run.
      sleepers_.fetch_add(1);
      while (generation_.load() == seen) generation_.wait(seen);
      sleepers_.fetch_sub(1);
    }
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_.load()) return;
    // A worker that came late to a run may find the next one published
    // already and take part in it; it does not take part in a run twice.
    const std::uint64_t run = published_.load(std::memory_order_acquire);
    if (run == joined) continue;
    joined = run;
    inside_.fetch_add(1);
    if (ended_.load() < run) {
      try {
        call_(context_, lane);
      } catch (...) {
        const std::lock_guard<std::mutex> held(thrownLock_);
        if (thrown_ == nullptr) thrown_ = std::current_exception();
      }
    }
    if (inside_.fetch_sub(1) == 1 && waiting_.load()) inside_.notify_one();
  }
}

}  // namespace qlp::board
