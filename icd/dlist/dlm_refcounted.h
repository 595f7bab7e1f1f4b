// The base of the display-list objects that several contexts hold at once:
// the list name table and the lists. Each holder owns one reference; the last
// release destroys the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "core/glob_heap.h"

// Bit 0 of the destroy flag: free the object's storage after its destructor.
inline constexpr std::uint32_t QL_DLM_DESTROY_FREE = 0x1;

class DlmRefCounted {
 public:
  DlmRefCounted() = default;
  DlmRefCounted(const DlmRefCounted&) = delete;
  DlmRefCounted& operator=(const DlmRefCounted&) = delete;

  // Runs the destructor; with QL_DLM_DESTROY_FREE the storage then goes back
  // to the client driver's heap (objects made with dlmCreate). A class whose
  // storage lives elsewhere overrides this.
  virtual void destroy(std::uint32_t flag);

  void addReference() { references_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; when it was the last, destroy(QL_DLM_DESTROY_FREE)
  // and true.
  bool release();
  std::int32_t references() const { return references_.load(std::memory_order_relaxed); }

 protected:
  virtual ~DlmRefCounted() = default;

 private:
  std::atomic<std::int32_t> references_{1};
};

// Makes an object on the client driver's heap with one reference; null when
// the heap has no room.
template <typename T, typename... Args>
T* dlmCreate(Args&&... args) {
  void* storage = _qlGlob_heap.malloc(sizeof(T));
  if (storage == nullptr) return nullptr;
  return new (storage) T(std::forward<Args>(args)...);
}
