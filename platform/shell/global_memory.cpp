// Global memory blocks and the storage medium that carries one.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "win32/kernel32.h"
#include "win32/shell.h"

namespace {

// Stands in for global memory with heap buffers kept in one mutex-guarded map. GlobalAlloc hands
// out a made-up handle, the other calls look that handle up, and GlobalLock turns it into the
// address of the bytes. ReleaseStgMedium frees a carried block through GlobalFree unless the
// medium names another owner.
struct Block {
  std::unique_ptr<std::byte[]> bytes;
  SIZE_T size = 0;
  unsigned locks = 0;
};

struct Blocks {
  std::mutex mutex;
  std::map<HGLOBAL, Block> blocks;
  ULONG_PTR next = 0x6C000010;  // handles of their own, never addresses
};

// Allocated once and not deleted, so calls made during static destruction still find the mutex and
// the map.
Blocks& blocks() {
  static Blocks& b = *new Blocks;
  return b;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  Block block;
  // A request for 0 bytes still gets one byte, so GlobalLock has a non-null address to return
  // while GlobalSize reports 0.
  block.bytes.reset(new (std::nothrow) std::byte[bytes == 0 ? 1 : bytes]);
  if (block.bytes == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & GMEM_ZEROINIT) != 0) std::memset(block.bytes.get(), 0, bytes == 0 ? 1 : bytes);
  block.size = bytes;
  Blocks& b = blocks();
  std::lock_guard lock(b.mutex);
  auto handle = reinterpret_cast<HGLOBAL>(b.next);
  b.next += 0x10;
  b.blocks.emplace(handle, std::move(block));
  return handle;
}

LPVOID GlobalLock(HGLOBAL memory) {
  Blocks& b = blocks();
  std::lock_guard lock(b.mutex);
  auto it = b.blocks.find(memory);
  if (it == b.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++it->second.locks;
  return it->second.bytes.get();
}

BOOL GlobalUnlock(HGLOBAL memory) {
  Blocks& b = blocks();
  std::lock_guard lock(b.mutex);
  auto it = b.blocks.find(memory);
  if (it == b.blocks.end() || it->second.locks == 0) return FALSE;
  // TRUE means locks remain: after two GlobalLock calls the first unlock gives TRUE and the second
  // FALSE.
  return --it->second.locks != 0;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  Blocks& b = blocks();
  std::lock_guard lock(b.mutex);
  auto it = b.blocks.find(memory);
  return it == b.blocks.end() ? 0 : it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  Blocks& b = blocks();
  std::lock_guard lock(b.mutex);
  auto it = b.blocks.find(memory);
  if (it == b.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  b.blocks.erase(it);
  return nullptr;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (medium == nullptr) return;
  // With pUnkForRelease set, that object owns the storage, so hGlobal must not be freed here as
  // well.
  if (medium->pUnkForRelease != nullptr) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != nullptr) {
    GlobalFree(medium->hGlobal);
  }
  *medium = STGMEDIUM{TYMED_NULL, nullptr, nullptr};
}

}  // extern "C"
