// The procedure records and the table handed to the system library.
//
// A context's table (GlobContext.procTable) is filled from two records in
// record order: the immediate record (a per-context copy of
// _qlOcm_immediateProcs, whose vertex part the device module may replace)
// and, while a list is being compiled, the compile record laid over it.
// Record entry i goes to dispatch slot s(i) of the one entry list
// (gl/procs.h): entries 120 and 350 own no slot.
//
// Every operation but the binding works on the calling thread's current
// context. To notify is to hand the table to the system library through the
// SetProcTable callback of the last DrvSetContext.
#pragma once

#include <array>
#include <cstdint>

#include "gl/procs.h"
#include "icd/icd_context.h"
#include "icd/ocm_proc_record.h"

// The immediate record: every entry set.
extern const OcmProcRecord _qlOcm_immediateProcs;
// The compile record: a null entry keeps the immediate entry while compiling.
extern const OcmProcRecord _qlDlm_compileProcs;

// Entry `index` of a record, as an untyped procedure; null for an index
// outside the record.
IcdProc _qlOcm_entry(const OcmProcRecord& record, int index);
// Stores a procedure as entry `index`; the procedure must have the entry's
// type. An index outside the record is ignored.
void _qlOcm_setEntry(OcmProcRecord& record, int index, IcdProc procedure);

// The slot of a record entry (-1: none).
constexpr int _qlOcm_slotOf(int index) {
  return index >= 0 && index < kOcmRecordEntries ? kOcmProcEntries[index].slot : -1;
}

// The procedure in the current table's slot of record entry `index` (one
// that owns a slot), as the procedure type Proc.
template <typename Proc>
Proc _qlGlob_slotProc(const GlobContext* glob, int index) {
  return reinterpret_cast<Proc>(glob->procTable.slots[_qlOcm_slotOf(index)]);
}

// Slot numbers by position: position p < 120 holds the slot of entry p, p >=
// 120 that of entry p + 2 (entries 120 and 121 are left out); the last
// position names slot 349 for entry 350.
inline constexpr int kOcmSlotMapSize = 349;
inline constexpr std::array<std::uint32_t, kOcmSlotMapSize> _qlOcm_procSlotMap = [] {
  std::array<std::uint32_t, kOcmSlotMapSize> map{};
  for (int position = 0; position < kOcmSlotMapSize; ++position) {
    int index = position < 120 ? position : position + 2;
    int slot = index == kOcmRecordEntries - 1 ? kIcdProcSlots - 1 : _qlOcm_slotOf(index);
    map[position] = static_cast<std::uint32_t>(slot);
  }
  return map;
}();

// Copies _qlOcm_immediateProcs into the context's Ocm record and points the
// context at its records (every make-current past the fast path). A list
// left open stays in compile mode.
void _qlGlob_bindProcRecords(IcdContext* context);
// Installs the vertex part without notice, the state part with notice, then
// the compile record when compiling.
void _qlGlob_installProcs();
// On: compiling, the compile record laid over the table. Off: not compiling,
// the vertex part without notice, then the state part.
void _qlGlob_setCompileMode(int on);
// Hands the context's table to the system library, if it gave a callback.
void _qlGlob_notifyProcTable(GlobContext* glob);
// Writes every non-null entry of the record into its slot, then notifies.
void _qlGlob_overlayProcRecord(const OcmProcRecord* record);
// Writes entries 0 to 119 and 121 of the immediate record (entry 1 stands
// for entry 120); notifies when asked.
void _qlGlob_installVertexProcs(bool notify);
// Writes entries 122 to 349 of the immediate record, then notifies.
void _qlGlob_installStateProcs();
// Entry 0 to 119 or 122 to 349 of the immediate record becomes the
// procedure, and so does its slot unless compiling; other indexes are
// ignored; no notice.
void _qlGlob_setProcEntry(int index, IcdProc procedure);
// The 122 entries over the vertex part of the immediate record, installed
// with notice, then the compile record again when compiling.
void _qlGlob_installImmediateProcs(const DsmImmediateTable* table);
