// The list name table: display-list names to lists, shared by reference
// count among the contexts that share lists. Entered names have a node in
// one of 4,096 buckets (on the low 12 bits of the name), free names are kept
// as an ascending ring of ranges, so that a block of consecutive names is
// found quickly.
//
// Names reserved by glGenLists get no node until a list is stored under
// them: they are kept as ranges of their own, so that reserving a huge block
// costs no more than a small one. Such a name counts as entered everywhere.
//
// Lock 1 of _qlogl_locks guards every operation that reads or changes nodes
// or ranges: shared for lookups and execution, exclusive for changes. It
// nests through the current context's counts, so a list that calls a list
// re-enters its share without blocking.
#pragma once

#include <atomic>
#include <cstdint>

#include "dlist/dlm_refcounted.h"
#include "gl/gl.h"

inline constexpr std::uint32_t QL_DLM_BUCKETS = 4096;
inline constexpr GLuint QL_DLM_BUCKET_MASK = QL_DLM_BUCKETS - 1;
// The highest name a list can have; 0xFFFFFFFF is never handed out.
inline constexpr GLuint QL_DLM_HIGHEST_NAME = 0xFFFFFFFE;

// One entered name, in the circular ring of its bucket.
struct DlmListNode {
  DlmListNode* next;
  DlmListNode* prev;
  GLuint name;
  DlmRefCounted* list;  // null for a name stored with no list; the node holds one reference
};

// A run of names, in an ascending circular ring.
struct DlmNameRange {
  DlmNameRange* next;  // next higher run (the highest's next is the lowest)
  DlmNameRange* prev;
  GLuint first;
  GLuint last;
};

class DlmListTable final : public DlmRefCounted {
 public:
  DlmListTable() = default;

  // Entered names: those with a node and those reserved without one.
  std::atomic<std::uint32_t> listCount{0};
  DlmNameRange* freeRanges = nullptr;      // the lowest free run; null when none is left
  DlmNameRange* reservedRanges = nullptr;  // the lowest run of names reserved without a node
  DlmListNode* buckets[QL_DLM_BUCKETS] = {};

 private:
  ~DlmListTable() override;
};

// A new table: no names entered, every name from 1 to 0xFFFFFFFF free. Null
// when it cannot be allocated (GL_OUT_OF_MEMORY recorded for the range).
DlmListTable* _qlDlm_createListTable();

// The caller holds lock 1.
DlmListNode* _qlDlm_tableFind(const DlmListTable* table, GLuint name);
// Links a node at the head of its bucket: the newest node is found first.
void _qlDlm_tableLink(DlmListTable* table, DlmListNode* node);
// Unlinks a node, releases its list and frees it.
void _qlDlm_tableUnlink(DlmListTable* table, DlmListNode* node);
// Takes a name out of the free runs: false when it is not free, or when a
// run had to be split and could not be (GL_OUT_OF_MEMORY; nothing changed).
bool _qlDlm_rangeTake(DlmListTable* table, GLuint name);
// Puts a name that is not free back into the free runs, joining neighbours:
// false when a run could not be allocated (GL_OUT_OF_MEMORY; the name is then
// neither free nor entered).
bool _qlDlm_rangeGive(DlmListTable* table, GLuint name);

// Under a share of lock 1.
bool _qlDlm_tableContains(DlmListTable* table, GLuint name);
// Runs the list stored under the name, if any, while the share is held.
void _qlDlm_tableExecute(DlmListTable* table, GLuint name);

// Under lock 1 held exclusively.
// Stores a list (or none) under a name, releasing the list it replaces; the
// caller's reference passes to the table. When the name cannot be entered
// (GL_OUT_OF_MEMORY) the list is released and the name stays as it was.
void _qlDlm_tableStore(DlmListTable* table, DlmRefCounted* list, GLuint name);
// Frees an entered name, releasing its list; nothing for any other name.
void _qlDlm_tableDelete(DlmListTable* table, GLuint name);
// Enters count consecutive free names (first fit from the lowest) and
// returns the first; 0, with nothing changed, when no free run is long
// enough below 0xFFFFFFFF (no error) or the heap has no room
// (GL_OUT_OF_MEMORY).
GLuint _qlDlm_tableGenerate(DlmListTable* table, GLuint count);
// The smallest name above the given one that is not free; 0 when every name
// above it up to 0xFFFFFFFE is free.
GLuint _qlDlm_tableNextName(DlmListTable* table, GLuint name);
// Frees the names from first to last that are reserved without a node, a
// run at a time (a block of any size costs what one name does). A run that
// could not be split (GL_OUT_OF_MEMORY) stays reserved from there on.
void _qlDlm_tableFreeReserved(DlmListTable* table, GLuint first, GLuint last);
// The entered names that have a node (those reserved without one left out).
std::uint32_t _qlDlm_tableNodeCount(DlmListTable* table);

// Read without the lock.
std::uint32_t _qlDlm_tableListCount(const DlmListTable* table);
