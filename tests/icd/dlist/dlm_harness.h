// What the display-list tests share: a stand-in context current on the
// calling thread (its GL state keeps the first error), the driver's heap
// counted, a stand-in list object and a command that runs a procedure.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "../icd_harness.h"
#include "dlist/dlm_command.h"
#include "dlist/dlm_module.h"
#include "dlist/dlm_refcounted.h"
#include "icd/ogl_context.h"

namespace dlmtest {

// A context with what the display lists reach of it: its lock counts, its GL
// state (the pending error, the list nesting) and its display-list record.
struct StandInContext {
  std::unique_ptr<OglContext> ogl = std::make_unique<OglContext>();
  IcdContext icd{};
  DiPublicContext diPublic{};
  DlmContext dlm{};
  StandInContext() {
    icd.ogl = ogl.get();
    icd.diPublic = &diPublic;
    icd.dlm = &dlm;
  }
  // Current on the calling thread.
  void makeCurrent() {
    icdtest::setCurrentValue(&icd);
    ogl->pendingError = GL_NO_ERROR;
  }
};

// The first error recorded in the calling thread's context since the last
// take.
inline GLenum takeError() {
  auto* context = static_cast<IcdContext*>(icdtest::getCurrentValue());
  GLenum code = context->ogl->pendingError;
  context->ogl->pendingError = GL_NO_ERROR;
  return code;
}

// A command of an op without a class that runs a procedure with a number.
class RunCommand final : public Command {
 public:
  static constexpr std::int32_t kOp = 11;
  RunCommand(void (*run)(std::uint32_t), std::uint32_t id) : Command(kOp), run_(run), id_(id) {}
  void execute(void*) override { run_(id_); }

 private:
  void (*run_)(std::uint32_t);
  std::uint32_t id_;
};

// A command of the data-owning range (op 3, which has no class) that counts
// the destroys of each number.
class OwningCommand final : public Command {
 public:
  static constexpr std::int32_t kOp = 3;
  explicit OwningCommand(std::uint32_t id) : Command(kOp), id_(id) {}
  void execute(void*) override {}
  void destroy(std::uint32_t flag) override {
    EXPECT_EQ(flag, QL_DLM_DESTROY_OWNED);
    std::lock_guard lock(mutex());
    ++destroys()[id_];
  }
  // Destroys of the number since the last forget.
  static int destroysOf(std::uint32_t id) {
    std::lock_guard lock(mutex());
    auto found = destroys().find(id);
    return found != destroys().end() ? found->second : 0;
  }
  static void forget() {
    std::lock_guard lock(mutex());
    destroys().clear();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex& m = *new std::mutex;
    return m;
  }
  static std::map<std::uint32_t, int>& destroys() {
    static std::map<std::uint32_t, int>& d = *new std::map<std::uint32_t, int>;
    return d;
  }
  std::uint32_t id_;
};

// A list object: counts its destructions, and must be destroyed once.
class StandInList final : public DlmRefCounted {
 public:
  explicit StandInList(int id) : id(id) { live().fetch_add(1); }
  static std::atomic<int>& live() {
    static std::atomic<int>& count = *new std::atomic<int>(0);
    return count;
  }
  static StandInList* make(int id) { return dlmCreate<StandInList>(id); }
  const int id;

 private:
  ~StandInList() override { live().fetch_sub(1); }
};

class DlmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    icdtest::attachOnce();
    IcdProc procs[3] = {reinterpret_cast<IcdProc>(&icdtest::setCurrentValue),
                        reinterpret_cast<IcdProc>(&icdtest::getCurrentValue),
                        reinterpret_cast<IcdProc>(&icdtest::getDhglrc)};
    DrvSetCallbackProcs(3, procs);
    _qlGlob_heap = GlobHeap{&icdtest::CountingHeap::malloc, &icdtest::CountingHeap::calloc,
                            &icdtest::CountingHeap::realloc, &icdtest::CountingHeap::free};
    icdtest::CountingHeap::reset();
    liveAtStart = icdtest::CountingHeap::live();
    listsAtStart = StandInList::live().load();
    context.makeCurrent();
  }
  void TearDown() override { icdtest::setCurrentValue(nullptr); }

  // Blocks of the driver's heap made since the test began and not freed.
  long outstanding() const { return icdtest::CountingHeap::live() - liveAtStart; }
  int listsAlive() const { return StandInList::live().load() - listsAtStart; }

  StandInContext context;
  long liveAtStart = 0;
  int listsAtStart = 0;
};

// What a command's print writes from the indent it is given; the indent
// comes back as it was.
inline std::string printedText(Command& command, const char* indent = "") {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s", indent);
  command.print(out, buffer);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  EXPECT_STREQ(buffer, indent) << "the indent is given back as it was";
  return result;
}

// An address as print writes it after "*0x".
inline std::string hex(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%lX", reinterpret_cast<unsigned long>(address));
  return text;
}

}  // namespace dlmtest
