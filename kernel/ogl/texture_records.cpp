// Texture records: their hash by (process, handle), the geometry of their
// level images, their end, and the driver object of every process that
// holds textures, whose clean-up releases them when the process ends.
#include <algorithm>
#include <iterator>
#include <mutex>
#include <type_traits>

#include "textures.h"

namespace qlkx {
namespace {

struct FormatClassRow {
  std::uint8_t hwClass;
  std::uint8_t bytesPerTexel;
};
// By hardware format 1 to 12.
constexpr FormatClassRow kFormatClasses[] = {
    {9, 4}, {9, 4}, {6, 4}, {5, 2}, {2, 2}, {2, 2}, {2, 2}, {14, 2}, {1, 1}, {1, 1}, {1, 1}, {15, 4},
};

// Folds the four bytes of process ^ handle into one, so each of them affects the bucket; the 0xFF
// mask matches the 256 buckets. Process 0x1234 with handle 0x10 gives 0x1224, then 0x12 ^ 0x24 =
// 0x36. Handle bits above 32 are dropped here, which is why findRecord compares the full handle.
std::uint32_t bucketOf(std::uint32_t process, std::intptr_t handle) {
  const std::uint32_t a = process ^ static_cast<std::uint32_t>(handle);
  const std::uint32_t b = a ^ (a >> 16);
  return ((b >> 8) ^ b) & 0xFF;
}

// Rounds up, so 5 goes to 3, 2, 1 and then stays at 1; the 0 height or depth of a lower dimension
// stays 0.
constexpr std::uint32_t halve(std::uint32_t size) { return (size + 1) / 2; }

// Reached from dropOwner, whose thread is marked as holding the image lock, or at process end,
// where the lock is taken here.
BOOL ownerCleanup(DRIVEROBJ* object) {
  auto* owner = static_cast<TextureOwner*>(object->pvObj);
  if (owner == nullptr) return TRUE;
  std::unique_lock lock(imageLock(), std::defer_lock);
  if (!isLockedCaller()) lock.lock();
  releaseProcessTextures(*owner->board, owner->processId);
  // The owner leaves the list only after its textures are released and before its memory is freed,
  // so no list link is left dangling.
  for (TextureOwner** at = owner->list; *at != nullptr; at = &(*at)->next) {
    if (*at == owner) {
      *at = owner->next;
      break;
    }
  }
  EngFreeMem(owner);
  return TRUE;
}

}  // namespace

// On false both outputs are left untouched. Format 4 reads row 3: class 5, 2 bytes per texel.
bool formatClass(std::uint32_t format, std::uint8_t& hwClass, std::uint8_t& bytesPerTexel) {
  if (format < 1 || format > std::size(kFormatClasses)) return false;
  hwClass = kFormatClasses[format - 1].hwClass;
  bytesPerTexel = kFormatClasses[format - 1].bytesPerTexel;
  return true;
}

// Walks from level 0, because each offset is the sum of the larger levels before it. A 2D 5 x 3
// texture with margin 4 and 4 bytes per texel has 13 * 4 = 52 bytes a row and 11 rows, so level 1
// (3 x 2) starts at 572 and takes 44 * 10 = 440 bytes.
LevelGeometry levelGeometry(const TextureRecord& record, unsigned level) {
  std::uint32_t w = record.width;
  std::uint32_t h = record.height;
  std::uint32_t d = record.depth;
  const std::uint64_t m = record.margin;
  const std::uint64_t b = record.bytesPerTexel;
  LevelGeometry g{};
  for (unsigned k = 0;; ++k) {
    g.width = w;
    g.height = h;
    g.depth = d;
    g.rowBytes = (w + 2 * m) * b;
    // A 1D record has height 0 but still holds one row between its margin rows: 9 rows with margin
    // 4.
    const std::uint64_t rows = record.dimension == 1 ? 2 * m + 1 : h + 2 * m;
    const std::uint64_t slices = record.dimension == 3 ? d + 2 * m : 1;
    g.sliceBytes = g.rowBytes * rows;
    g.bytes = g.sliceBytes * slices;
    if (k == level) break;
    g.offset += g.bytes;
    w = halve(w);
    h = halve(h);
    d = halve(d);
  }
  // Levels past the smallest code stay at 0 instead of wrapping below it.
  g.levelCode = record.log2Size >= level ? record.log2Size - level : 0;
  return g;
}

std::uint64_t imageBytes(const TextureRecord& record) {
  // Without this, levels - 1u would wrap to a huge level number.
  if (record.levels == 0) return 0;
  const LevelGeometry last = levelGeometry(record, record.levels - 1u);
  return last.offset + last.bytes;
}

TextureRecord* findRecord(OglBoard& board, std::uint32_t process, std::intptr_t handle) {
  if (board.textures.tables == nullptr) return nullptr;
  for (TextureRecord* r = tablesOf(board).buckets[bucketOf(process, handle)]; r != nullptr; r = r->next) {
    if (r->processId == process && r->handle == handle) return r;
  }
  return nullptr;
}

// Does not look for a duplicate: create retires the older record of the same key first.
void insertRecord(OglBoard& board, TextureRecord& record) {
  TextureRecord*& head = tablesOf(board).buckets[bucketOf(record.processId, record.handle)];
  record.next = head;
  head = &record;
  if (record.processId != kNoProcess) ++board.textures.allocations;
}

// A record that is not in its bucket changes nothing, the count included. destroyRecord relies on
// this for retired records, which were unlinked and counted off earlier.
void unlinkRecord(OglBoard& board, TextureRecord& record) {
  for (TextureRecord** at = &tablesOf(board).buckets[bucketOf(record.processId, record.handle)]; *at != nullptr;
       at = &(*at)->next) {
    if (*at == &record) {
      *at = record.next;
      if (record.processId != kNoProcess) --board.textures.allocations;
      return;
    }
  }
}

void destroyRecord(OglBoard& board, TextureRecord* record) {
  if (record == nullptr) return;
  if (record->slot != kNoSlot && board.record != nullptr) {
    const unsigned descriptor = descriptorOf(record->slot);
    const Descriptor& d = tablesOf(board).descriptors[descriptor];
    // The sub-slot is freed only while the table still names this record, so a place held by
    // another texture is left alone.
    if (d.records[subSlotOf(record->slot)] == record) {
      freeSubSlots(board, descriptor, d.patterns[subSlotOf(record->slot)], false);
    }
  }
  EngFreeMem(record->kernelCopy);
  unlinkRecord(board, *record);
  EngFreeMem(record);
}

bool awaitedSince(const OglBoard& board, std::uint32_t process, std::uint32_t at, const void* by) {
  for (const KernelContext* c = board.contexts; c != nullptr; c = c->nextOfBoard) {
    // A context that sent nothing since still has a stamp at or below the count: with at = 7, a
    // stamp of 7 is awaited and the next submission stamps 8 or more.
    if (c != by && c->processId == process && c->submittedAt <= at) return true;
  }
  return false;
}

namespace {

// Whether a context of the retired record's process, other than the one
// that deleted it, has not submitted since: its words may sample the place.
bool awaited(const OglBoard& board, const TextureRecord& record) {
  return awaitedSince(board, record.processId, record.retiredAt, record.retiredBy);
}

}  // namespace

// The handle can be reused at once, since the record leaves the hash, while its descriptor entry
// keeps the place taken.
void retireRecord(OglBoard& board, TextureRecord* record, const KernelContext* deleter) {
  if (record == nullptr) return;
  if (record->slot != kNoSlot && record->processId != kNoProcess) {
    // Both fields must be set before awaited reads them.
    record->retiredAt = board.textures.submissions;
    record->retiredBy = deleter;
    if (awaited(board, *record)) {
      unlinkRecord(board, *record);
      record->retired = 1;
      record->nextRetired = board.textures.retired;
      board.textures.retired = record;
      return;
    }
  }
  destroyRecord(board, record);
}

namespace {

// Destroys the retired records `done` picks, the others kept in their
// order; `first` runs once, before the first is destroyed.
template <class Done, class First>
void destroyRetired(OglBoard& board, Done done, First first) {
  bool started = false;
  for (TextureRecord** at = &board.textures.retired; *at != nullptr;) {
    TextureRecord* record = *at;
    if (!done(*record)) {
      at = &record->nextRetired;
      continue;
    }
    *at = record->nextRetired;
    // Runs only when a record is really picked, so a sweep that frees nothing does not wait for
    // the units.
    if (!started) first();
    started = true;
    destroyRecord(board, record);
  }
}

}  // namespace

void sweepRetiredRecords(OglBoard& board) {
  // The words just sent are done with the place first.
  destroyRetired(
      board, [&board](const TextureRecord& record) { return !awaited(board, record); },
      [&board] {
        if (board.record != nullptr) waitUnitsIdle(board);
      });
}

void contextWordsSent(KernelContext& context) {
  OglBoard& board = *context.board;
  // Stamped before the sweep, so this submission already counts for the records that waited on
  // this context.
  context.submittedAt = ++board.textures.submissions;
  if (board.textures.retired != nullptr) sweepRetiredRecords(board);
}

// Retired records go too, without waiting for other contexts. A second call finds nothing, as when
// dropOwner's clean-up follows releaseProcessCommand.
void releaseProcessTextures(OglBoard& board, std::uint32_t process) {
  if (board.textures.tables == nullptr) return;
  destroyRetired(
      board, [process](const TextureRecord& record) { return record.processId == process; }, [] {});
  TextureTables& tables = tablesOf(board);
  for (TextureRecord*& head : tables.buckets) {
    for (TextureRecord* r = head; r != nullptr;) {
      // Read before the destroy, which frees r.
      TextureRecord* next = r->next;
      if (r->processId == process) destroyRecord(board, r);
      r = next;
    }
  }
}

bool ensureOwner(OglBoard& board, std::uint32_t process, HDEV device) {
  TextureTables& tables = tablesOf(board);
  for (const TextureOwner* o = tables.owners; o != nullptr; o = o->next) {
    if (o->processId == process) return true;
  }
  KernelPtr<TextureOwner> owner = allocateZeroed<TextureOwner>();
  if (!owner) return false;
  owner->processId = process;
  owner->board = &board;
  owner->list = &tables.owners;
  // The owner is listed only once its object exists, so dropOwner always has an object to delete.
  owner->object = EngCreateDriverObj(owner.get(), ownerCleanup, device);
  if (owner->object == nullptr) return false;
  owner->next = tables.owners;
  tables.owners = owner.release();
  return true;
}

void dropOwner(OglBoard& board, std::uint32_t process) {
  TextureTables& tables = tablesOf(board);
  for (TextureOwner** at = &tables.owners; *at != nullptr; at = &(*at)->next) {
    TextureOwner* owner = *at;
    if (owner->processId != process) continue;
    // The clean-up gives the owner back; an object that cannot go now goes
    // with its process.
    markLockedCaller(true);
    EngDeleteDriverObj(owner->object, TRUE, FALSE);
    markLockedCaller(false);
    // The walk must end here: the clean-up may have freed the owner that at points into.
    return;
  }
}

}  // namespace qlkx
