// The device module's sources driven as the client driver drives them: a
// context laid out as the client driver carves it, the calling thread's
// current context through the GetCurrentValue callback, a window and its
// DC, the scripted escape endpoint as the kernel, and two command buffers
// with guard pages. Streams the module submits are checked with the
// engine's rules.
//
// The program links the client driver, so it holds its own copies of the
// client driver's exported data; the module's code compiled in here and the
// module image loaded by a test both read those copies, while the client
// driver's own code keeps its own (it binds its data locally). Tests set the
// data directly and do not drive the client driver's entries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "dsm/dsm_private_context.h"
#include "icd/icd_context.h"
#include "icd/icd_exports.h"
#include "icd/ogl_context.h"
#include "qlp/board/stream.h"
#include "qlp/window_system.h"
#include "support/fake_escape_endpoint.h"
#include "win32/user32.h"

namespace dsmtest {

inline thread_local void* t_currentValue = nullptr;
inline void* getCurrentValue() { return t_currentValue; }

// Function and data addresses compared as words.
template <typename Proc>
void* address(Proc proc) {
  static_assert(sizeof proc == sizeof(void*));
  void* word;
  std::memcpy(&word, &proc, sizeof word);
  return word;
}

// One context's records: the IcdContext and the records it points to, the
// private record 32-byte aligned and zeroed.
struct TestContext {
  IcdContext icd{};
  DiPublicContext di{};
  DsmPublicContext dsmPublic{};
  OglContext ogl{};
  DsmPrivateContext* record;

  TestContext() {
    // aligned_alloc takes whole multiples of the alignment.
    constexpr std::size_t kBytes = (sizeof(DsmPrivateContext) + 31) / 32 * 32;
    record = static_cast<DsmPrivateContext*>(std::aligned_alloc(32, kBytes));
    std::memset(static_cast<void*>(record), 0, sizeof(DsmPrivateContext));
    icd.ogl = &ogl;
    icd.diPublic = &di;
    icd.dsmPublic = &dsmPublic;
    icd.dsmPrivate = record;
    di.ogl = &ogl;
  }
  ~TestContext() { std::free(record); }
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;
};

// Two 4 KB-aligned command buffers of `bytes` bytes, each followed by a
// guard page of a known pattern.
class CommandBuffers {
 public:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::uint8_t kGuard = 0xA5;

  explicit CommandBuffers(std::size_t bytes) : bytes_(bytes) {
    for (auto& block : blocks_) {
      block = static_cast<std::uint8_t*>(std::aligned_alloc(kPage, bytes + kPage));
      std::memset(block, 0xEE, bytes);
      std::memset(block + bytes, kGuard, kPage);
    }
  }
  ~CommandBuffers() {
    for (auto* block : blocks_) std::free(block);
  }
  CommandBuffers(const CommandBuffers&) = delete;
  CommandBuffers& operator=(const CommandBuffers&) = delete;

  DWORD* buffer(int index) const { return reinterpret_cast<DWORD*>(blocks_[index]); }
  std::size_t bytes() const { return bytes_; }

  // The record writes into the first buffer from its start.
  void attach(DsmPrivateContext* record) const {
    record->dmaBuffers[0] = buffer(0);
    record->dmaBuffers[1] = buffer(1);
    record->cmdStart = buffer(0);
    record->cmdPtr = buffer(0);
    record->cmdSize = static_cast<DWORD>(bytes_);
    record->cmdEnd = buffer(0) + (bytes_ - QL_DSM_CALL_BYTES) / sizeof(DWORD);
  }

  bool guardsIntact() const {
    for (auto* block : blocks_) {
      for (std::size_t i = 0; i < kPage; ++i) {
        if (block[bytes_ + i] != kGuard) return false;
      }
    }
    return true;
  }

 private:
  std::size_t bytes_;
  std::uint8_t* blocks_[2];
};

// A value of the client driver's settings table for one scope.
class EnvSetting {
 public:
  EnvSetting(int index, const char* value) : entry_(_qlOgl_envTable[index]), saved_(entry_.value) {
    entry_.value = value;
  }
  ~EnvSetting() { entry_.value = saved_; }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  OglEnvEntry& entry_;
  const char* saved_;
};

// The client driver's tracked pools as the module's services reach them:
// every block is kept by pool and freed at the end of the test; blocks are
// 4 KB-aligned unless `misalign` is set; an allocation can be made to fail.
class TestPools {
 public:
  // The newest instance serves until it goes; the one before serves again.
  TestPools() : previous_(active()) { active() = this; }
  ~TestPools() {
    for (auto& [block, entry] : blocks_) std::free(block);
    active() = previous_;
  }
  TestPools(const TestPools&) = delete;
  TestPools& operator=(const TestPools&) = delete;

  // The services of a DiPublicContext.
  void bind(DiPublicContext& di) {
    di.malloc = &TestPools::malloc;
    di.calloc = &TestPools::calloc;
    di.free = &TestPools::free;
    di.realloc = &TestPools::realloc;
  }

  // Allocations from the n-th on (counted from 0, from the fixture's start)
  // fail; -1 never.
  void failFrom(int n) { failFrom_ = n; }
  // Blocks start 8 bytes past a 4 KB boundary.
  void misalign(bool on) { misalign_ = on; }

  // The live blocks of a pool, with their sizes, and the blocks freed.
  std::map<void*, std::size_t> blocks(int pool) const {
    std::map<void*, std::size_t> result;
    for (const auto& [block, entry] : blocks_) {
      if (entry.pool == pool && !entry.freed) result[entry.user] = entry.size;
    }
    return result;
  }
  std::vector<std::pair<void*, int>> freed() const { return freed_; }

 private:
  struct Entry {
    int pool;
    void* user;
    std::size_t size;
    bool freed;
  };
  static TestPools*& active() {
    static TestPools* pools = nullptr;
    return pools;
  }
  static void* malloc(std::size_t size, INT pool) {
    TestPools* self = active();
    if (self == nullptr) return nullptr;
    int index = self->count_++;
    if (self->failFrom_ >= 0 && index >= self->failFrom_) return nullptr;
    std::size_t offset = self->misalign_ ? 8 : 0;
    auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(4096, (size + offset + 4095) / 4096 * 4096));
    self->blocks_[block] = Entry{pool, block + offset, size, false};
    return block + offset;
  }
  static void* calloc(std::size_t count, std::size_t size, INT pool) {
    void* block = malloc(count * size, pool);
    if (block != nullptr) std::memset(block, 0, count * size);
    return block;
  }
  // A new block with the old one's bytes (the old one freed), or null with
  // the old one kept.
  static void* realloc(void* block, std::size_t size, INT pool) {
    TestPools* self = active();
    if (self == nullptr) return nullptr;
    std::size_t old = 0;
    for (const auto& [raw, entry] : self->blocks_) {
      if (entry.user == block && !entry.freed) old = entry.size;
    }
    void* grown = malloc(size, pool);
    if (grown == nullptr) return nullptr;
    if (block != nullptr) std::memcpy(grown, block, std::min(old, size));
    free(block, pool);
    return grown;
  }
  static void free(void* block, INT pool) {
    TestPools* self = active();
    if (self == nullptr) return;
    self->freed_.emplace_back(block, pool);
    for (auto& [raw, entry] : self->blocks_) {
      if (entry.user == block && entry.pool == pool) entry.freed = true;
    }
  }

  TestPools* previous_;
  std::map<void*, Entry> blocks_;
  std::vector<std::pair<void*, int>> freed_;
  int failFrom_ = -1;
  int count_ = 0;
  bool misalign_ = false;
};

class DsmTest : public ::testing::Test {
 public:
  static constexpr DWORD kKernelContext = 0x77;

  void SetUp() override {
    savedCallbacks_ = _qlGlob_pfn;
    savedSingle_ = _qlOgl_singleThreaded.load();
    savedMirror_ = _qlDsm_privateContext.load();
    _qlGlob_pfn.getCurrentValue = &getCurrentValue;
    _qlOgl_singleThreaded.store(0);
    _qlDsm_privateContext.store(nullptr);

    qlp::resetWindowSystem();
    endpoint = std::make_unique<qltest::FakeEscapeEndpoint>();
    window = qlp::createWindow(10, 20, 320, 240);
    dc = GetDC(window);
    bind(context, window, dc);
    context.record->kernelContext = kKernelContext;
    endpoint->bindContextRecord(kKernelContext, context.record);
    makeCurrent(&context);
  }

  void TearDown() override {
    t_currentValue = nullptr;
    _qlGlob_pfn = savedCallbacks_;
    _qlOgl_singleThreaded.store(savedSingle_);
    _qlDsm_privateContext.store(savedMirror_);
    endpoint.reset();
    qlp::resetWindowSystem();
  }

  static void bind(TestContext& c, HWND on, HDC onDc) {
    c.di.hwnd = on;
    c.di.hdc = onDc;
    c.record->hdc = onDc;
  }
  static void makeCurrent(TestContext* c) { t_currentValue = c != nullptr ? &c->icd : nullptr; }

  DsmPrivateContext* record() const { return context.record; }

  // The sub-commands of the escapes sent so far, in order.
  std::vector<DWORD> subCommands() const {
    std::vector<DWORD> result;
    for (const auto& r : endpoint->records()) result.push_back(r.subCommand);
    return result;
  }

  // Every batch submitted so far obeys the engine's rules, and, unless a
  // batch is listed in `calls` (the word indexes at which single calls
  // began; other groups belong to runs), the page-tail rule with every group
  // counted as a call.
  void expectCleanStream(const std::map<std::size_t, std::vector<std::size_t>>& calls = {}) {
    qlp::board::StreamChecker checker;
    std::vector<std::vector<DWORD>> batches = endpoint->batches();
    for (std::size_t i = 0; i < batches.size(); ++i) {
      checker.kick(batches[i]);
      auto listed = calls.find(i);
      std::vector<qlp::board::StreamFault> faults = listed == calls.end()
                                                        ? qlp::board::checkPageTail(batches[i])
                                                        : qlp::board::checkPageTail(batches[i], 0, listed->second);
      for (const auto& fault : faults) ADD_FAILURE() << "batch " << i << " word " << fault.word << ": " << fault.what;
    }
    checker.idle();
    for (const auto& fault : checker.faults()) ADD_FAILURE() << "word " << fault.word << ": " << fault.what;
  }

  // The data words of every batch in order, decoded.
  std::vector<DWORD> decodedValues() const {
    std::vector<DWORD> values;
    for (const auto& batch : endpoint->batches()) {
      for (const auto& write : qlp::board::decode(batch)) values.push_back(write.value);
    }
    return values;
  }

  // Everything written so far, submitted, checked against the engine's
  // rules and decoded, with the raw words cleared so that writes compare by
  // register and value; the endpoint's records are cleared.
  std::vector<qlp::board::RegWrite> writes() {
    dsmFlush(record());
    expectCleanStream();
    std::vector<qlp::board::RegWrite> result;
    for (const auto& batch : endpoint->batches()) {
      for (qlp::board::RegWrite w : qlp::board::decode(batch)) {
        w.word = 0;
        result.push_back(w);
      }
    }
    endpoint->clearRecords();
    return result;
  }

  TestContext context;
  std::unique_ptr<qltest::FakeEscapeEndpoint> endpoint;
  HWND window = nullptr;
  HDC dc = nullptr;

 private:
  IcdCallbacks savedCallbacks_{};
  std::uint8_t savedSingle_ = 1;
  DsmPrivateContext* savedMirror_ = nullptr;
};

// A DsmTest whose record writes into two buffers of four pages.
class DsmBufferTest : public DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    buffers = std::make_unique<CommandBuffers>(4 * 4096);
    buffers->attach(record());
  }

  std::unique_ptr<CommandBuffers> buffers;
};

}  // namespace dsmtest
