// The list name table.
#include "dlist/dlm_list_table.h"

#include "core/icd_internal.h"
#include "core/ogl_lock.h"
#include "core/ogl_error.h"
#include "dlist/dlm_list.h"

namespace {

// Runs of names: an ascending circular ring named by its lowest run. Names
// are compared in 64 bits, so that nothing wraps at 0xFFFFFFFF.

DlmNameRange* newRange(GLuint first, GLuint last) {
  auto* range = static_cast<DlmNameRange*>(_qlGlob_heap.malloc(sizeof(DlmNameRange)));
  if (range == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  *range = DlmNameRange{range, range, first, last};
  return range;
}

// Links a run just ahead of `at`; a ring without runs gets it alone.
void linkAhead(DlmNameRange*& head, DlmNameRange* range, DlmNameRange* at) {
  if (at == nullptr) {
    range->next = range->prev = range;
    head = range;
    return;
  }
  range->next = at;
  range->prev = at->prev;
  at->prev->next = range;
  at->prev = range;
}

void unlinkAndFree(DlmNameRange*& head, DlmNameRange* range) {
  if (range->next == range) {
    head = nullptr;
  } else {
    if (head == range) head = range->next;
    range->prev->next = range->next;
    range->next->prev = range->prev;
  }
  _qlGlob_heap.free(range);
}

void freeAll(DlmNameRange*& head) {
  while (head != nullptr) unlinkAndFree(head, head);
}

// The run holding the name, or null.
DlmNameRange* findRun(DlmNameRange* head, GLuint name) {
  if (head == nullptr) return nullptr;
  DlmNameRange* range = head;
  do {
    if (range->last >= name) return range->first <= name ? range : nullptr;
    range = range->next;
  } while (range != head);
  return nullptr;
}

enum class Taken { Yes, NotThere, NoMemory };

// Takes one name out of its run, splitting the run when the name lies
// inside it.
Taken takeName(DlmNameRange*& head, GLuint name) {
  DlmNameRange* range = findRun(head, name);
  if (range == nullptr) return Taken::NotThere;
  if (range->first == range->last) {
    unlinkAndFree(head, range);
  } else if (name == range->first) {
    range->first = name + 1;
  } else if (name == range->last) {
    range->last = name - 1;
  } else {
    DlmNameRange* upper = newRange(name + 1, range->last);
    if (upper == nullptr) return Taken::NoMemory;
    linkAhead(head, upper, range->next);
    range->last = name - 1;
  }
  return Taken::Yes;
}

// Adds the names first..last, none of them in the ring, joining the runs
// they touch. False when a run could not be allocated (nothing changed).
bool addNames(DlmNameRange*& head, GLuint first, GLuint last) {
  // above: the lowest run that begins above the names; below: the run before it.
  DlmNameRange* above = nullptr;
  DlmNameRange* below = nullptr;
  if (head != nullptr) {
    DlmNameRange* range = head;
    do {
      if (range->first > last) {
        above = range;
        break;
      }
      range = range->next;
    } while (range != head);
    below = above != nullptr ? (above != head ? above->prev : nullptr) : head->prev;
  }
  const bool joinsBelow = below != nullptr && std::uint64_t{below->last} + 1 == first;
  const bool joinsAbove = above != nullptr && std::uint64_t{last} + 1 == above->first;
  if (joinsBelow && joinsAbove) {
    below->last = above->last;
    unlinkAndFree(head, above);
  } else if (joinsBelow) {
    below->last = last;
  } else if (joinsAbove) {
    above->first = first;
  } else {
    DlmNameRange* range = newRange(first, last);
    if (range == nullptr) return false;
    linkAhead(head, range, above != nullptr ? above : head);
    if (above == head) head = range;
  }
  return true;
}

IcdContext* lockContext() { return _qlGlob_currentContext(); }

DlmListNode*& bucketOf(DlmListTable* table, GLuint name) { return table->buckets[name & QL_DLM_BUCKET_MASK]; }

}  // namespace

DlmListTable::~DlmListTable() {
  for (DlmListNode*& head : buckets) {
    while (head != nullptr) _qlDlm_tableUnlink(this, head);
  }
  freeAll(freeRanges);
  freeAll(reservedRanges);
  listCount.store(0, std::memory_order_relaxed);
}

DlmListTable* _qlDlm_createListTable() {
  DlmListTable* table = dlmCreate<DlmListTable>();
  if (table == nullptr) return nullptr;
  table->freeRanges = newRange(1, 0xFFFFFFFF);
  if (table->freeRanges == nullptr) {
    table->destroy(QL_DLM_DESTROY_FREE);
    return nullptr;
  }
  return table;
}

DlmListNode* _qlDlm_tableFind(const DlmListTable* table, GLuint name) {
  DlmListNode* head = table->buckets[name & QL_DLM_BUCKET_MASK];
  if (head == nullptr) return nullptr;
  DlmListNode* node = head;
  do {
    if (node->name == name) return node;
    node = node->next;
  } while (node != head);
  return nullptr;
}

void _qlDlm_tableLink(DlmListTable* table, DlmListNode* node) {
  DlmListNode*& head = bucketOf(table, node->name);
  if (head == nullptr) {
    node->next = node->prev = node;
  } else {
    node->next = head;
    node->prev = head->prev;
    head->prev->next = node;
    head->prev = node;
  }
  head = node;
}

void _qlDlm_tableUnlink(DlmListTable* table, DlmListNode* node) {
  DlmListNode*& head = bucketOf(table, node->name);
  if (node->next == node) {
    head = nullptr;
  } else {
    if (head == node) head = node->next;
    node->prev->next = node->next;
    node->next->prev = node->prev;
  }
  if (node->list != nullptr) node->list->release();
  _qlGlob_heap.free(node);
}

bool _qlDlm_rangeTake(DlmListTable* table, GLuint name) { return takeName(table->freeRanges, name) == Taken::Yes; }

bool _qlDlm_rangeGive(DlmListTable* table, GLuint name) { return addNames(table->freeRanges, name, name); }

bool _qlDlm_tableContains(DlmListTable* table, GLuint name) {
  OglSharedLock lock(QL_LOCK_LISTS, lockContext());
  return _qlDlm_tableFind(table, name) != nullptr || findRun(table->reservedRanges, name) != nullptr;
}

void _qlDlm_tableExecute(DlmListTable* table, GLuint name) {
  OglSharedLock lock(QL_LOCK_LISTS, lockContext());
  DlmListNode* node = _qlDlm_tableFind(table, name);
  // The table holds nothing but lists.
  if (node != nullptr && node->list != nullptr) _qlDlm_executeList(static_cast<DlmList*>(node->list));
}

void _qlDlm_tableStore(DlmListTable* table, DlmRefCounted* list, GLuint name) {
  OglExclusiveLock lock(QL_LOCK_LISTS, lockContext());
  if (DlmListNode* node = _qlDlm_tableFind(table, name)) {
    DlmRefCounted* old = node->list;
    node->list = list;
    if (old != nullptr) old->release();
    return;
  }
  auto* node = static_cast<DlmListNode*>(_qlGlob_heap.malloc(sizeof(DlmListNode)));
  if (node == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    if (list != nullptr) list->release();
    return;
  }
  // A reserved name is already counted; a free one is taken from its run; a
  // name that is neither (lost to both after a failed deletion) is simply
  // entered.
  Taken taken = takeName(table->reservedRanges, name);
  const bool wasReserved = taken == Taken::Yes;
  if (taken == Taken::NotThere) taken = takeName(table->freeRanges, name);
  if (taken == Taken::NoMemory) {
    _qlGlob_heap.free(node);
    if (list != nullptr) list->release();
    return;
  }
  *node = DlmListNode{nullptr, nullptr, name, list};
  _qlDlm_tableLink(table, node);
  if (!wasReserved) table->listCount.fetch_add(1, std::memory_order_relaxed);
}

void _qlDlm_tableDelete(DlmListTable* table, GLuint name) {
  OglExclusiveLock lock(QL_LOCK_LISTS, lockContext());
  DlmListNode* node = _qlDlm_tableFind(table, name);
  if (node == nullptr) {
    const Taken taken = takeName(table->reservedRanges, name);
    if (taken != Taken::Yes) return;  // not entered, or no room to split its run: it stays
  }
  // When the free runs cannot take the name back it is lost to both sets
  // until the table goes.
  _qlDlm_rangeGive(table, name);
  if (node != nullptr) _qlDlm_tableUnlink(table, node);
  table->listCount.fetch_sub(1, std::memory_order_relaxed);
}

GLuint _qlDlm_tableGenerate(DlmListTable* table, GLuint count) {
  if (count == 0) return 0;
  OglExclusiveLock lock(QL_LOCK_LISTS, lockContext());
  // First fit; a run that reaches 0xFFFFFFFF gives names up to 0xFFFFFFFE only.
  DlmNameRange* range = table->freeRanges;
  DlmNameRange* chosen = nullptr;
  if (range != nullptr) {
    do {
      const std::uint64_t last = range->last < QL_DLM_HIGHEST_NAME ? range->last : QL_DLM_HIGHEST_NAME;
      if (range->first <= last && last - range->first + 1 >= count) {
        chosen = range;
        break;
      }
      range = range->next;
    } while (range != table->freeRanges);
  }
  if (chosen == nullptr) return 0;
  const GLuint result = chosen->first;
  const std::uint64_t end = std::uint64_t{result} + count;  // first name after the block
  if (!addNames(table->reservedRanges, result, static_cast<GLuint>(end - 1))) return 0;
  if (end > chosen->last) {
    unlinkAndFree(table->freeRanges, chosen);
  } else {
    chosen->first = static_cast<GLuint>(end);
  }
  table->listCount.fetch_add(count, std::memory_order_relaxed);
  return result;
}

GLuint _qlDlm_tableNextName(DlmListTable* table, GLuint name) {
  OglExclusiveLock lock(QL_LOCK_LISTS, lockContext());
  const std::uint64_t candidate = std::uint64_t{name} + 1;
  DlmNameRange* above = nullptr;
  if (DlmNameRange* range = table->freeRanges) {
    do {
      if (range->last > name) {
        above = range;
        break;
      }
      range = range->next;
    } while (range != table->freeRanges);
  }
  if (above == nullptr) return candidate <= QL_DLM_HIGHEST_NAME ? static_cast<GLuint>(candidate) : 0;
  if (candidate < above->first) return static_cast<GLuint>(candidate);
  return above->last < QL_DLM_HIGHEST_NAME ? above->last + 1 : 0;
}

void _qlDlm_tableFreeReserved(DlmListTable* table, GLuint first, GLuint last) {
  if (first > last) return;
  OglExclusiveLock lock(QL_LOCK_LISTS, lockContext());
  DlmNameRange*& head = table->reservedRanges;
  while (head != nullptr) {
    // The lowest reserved run that reaches into first..last.
    DlmNameRange* run = head;
    DlmNameRange* found = nullptr;
    do {
      if (run->last >= first) {
        if (run->first <= last) found = run;
        break;
      }
      run = run->next;
    } while (run != head);
    if (found == nullptr) return;
    const GLuint low = found->first > first ? found->first : first;
    const GLuint high = found->last < last ? found->last : last;
    if (low == found->first && high == found->last) {
      unlinkAndFree(head, found);
    } else if (low == found->first) {
      found->first = high + 1;
    } else if (high == found->last) {
      found->last = low - 1;
    } else {
      DlmNameRange* upper = newRange(high + 1, found->last);
      if (upper == nullptr) return;
      linkAhead(head, upper, found->next);
      found->last = low - 1;
    }
    // When the free runs cannot take the names back they are lost to both
    // sets until the table goes.
    addNames(table->freeRanges, low, high);
    table->listCount.fetch_sub(high - low + 1, std::memory_order_relaxed);
  }
}

std::uint32_t _qlDlm_tableNodeCount(DlmListTable* table) {
  OglSharedLock lock(QL_LOCK_LISTS, lockContext());
  std::uint64_t reserved = 0;
  if (DlmNameRange* run = table->reservedRanges) {
    do {
      reserved += std::uint64_t{run->last} - run->first + 1;
      run = run->next;
    } while (run != table->reservedRanges);
  }
  const std::uint64_t count = table->listCount.load(std::memory_order_relaxed);
  return count > reserved ? static_cast<std::uint32_t>(count - reserved) : 0;
}

std::uint32_t _qlDlm_tableListCount(const DlmListTable* table) {
  return table->listCount.load(std::memory_order_relaxed);
}
