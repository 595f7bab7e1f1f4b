// What the display-list tests share: a stand-in context current on the
// calling thread (its error service keeps the first error), the driver's
// heap counted, and a stand-in list object.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "../icd_harness.h"
#include "dlist/dlm_module.h"
#include "dlist/dlm_refcounted.h"

namespace dlmtest {

// The first error recorded on this thread since the last take.
inline thread_local GLenum t_error = GL_NO_ERROR;
inline void recordError(GLenum code) {
  if (t_error == GL_NO_ERROR) t_error = code;
}
inline GLenum takeError() {
  GLenum code = t_error;
  t_error = GL_NO_ERROR;
  return code;
}

// A context with what the display lists reach of it: its lock counts, its
// error service and its display-list record.
struct StandInContext {
  IcdContext icd{};
  DiPublicContext diPublic{};
  DlmContext dlm{};
  StandInContext() {
    icd.diPublic = &diPublic;
    icd.dlm = &dlm;
    diPublic.setError = &recordError;
  }
  // Current on the calling thread.
  void makeCurrent() {
    icdtest::setCurrentValue(&icd);
    t_error = GL_NO_ERROR;
  }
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

}  // namespace dlmtest
