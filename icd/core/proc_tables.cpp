// Writing the procedure records into a context's table.
#include "core/proc_tables.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "core/icd_internal.h"
#include "core/ocm_context.h"

namespace {

// Record entries around the slotless ones.
constexpr int kArrayElementEntry = 1;
constexpr int kArrayElementSecondEntry = 120;
constexpr int kLastVertexEntry = kOcmVertexEntries - 1;  // 121
constexpr int kFirstStateEntry = kOcmVertexEntries;     // 122
constexpr int kLastInstalledEntry = kOcmRecordEntries - 2;  // 349; 350 is never written

// The current context's records, or null when no context is current or its
// records are not bound yet (before its first make-current).
GlobContext* boundGlob() {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || context->glob->immediateRecord == nullptr) return nullptr;
  return context->glob;
}

// Entry `index` of the record into its slot; entry 120 stands for entry 1.
void write(IcdProcTable& table, const OcmProcRecord& record, int index) {
  if (index == kArrayElementSecondEntry) index = kArrayElementEntry;
  table.slots[_qlOcm_slotOf(index)] = _qlOcm_entry(record, index);
}

void writeRange(IcdProcTable& table, const OcmProcRecord& record, int first, int last) {
  for (int index = first; index <= last; ++index) write(table, record, index);
}

}  // namespace

void _qlGlob_notifyProcTable(GlobContext* glob) {
  if (glob->setProcTable != nullptr) glob->setProcTable(&glob->procTable);
}

namespace {

// Where each entry lies in the record, by its index (-1: no entry). Every
// entry is a procedure pointer of the same size; a table, not a switch, finds
// one in a step.
constexpr auto kEntryPlaces = [] {
  std::array<std::ptrdiff_t, kOcmRecordEntries> places{};
  places.fill(-1);
#define QL_OCM_ENTRY_PLACE(index, slot, kind, returnType, name, params, args) \
  places[index] = static_cast<std::ptrdiff_t>(offsetof(OcmProcRecord, name));
  QL_OCM_RECORD(QL_OCM_ENTRY_PLACE)
#undef QL_OCM_ENTRY_PLACE
  return places;
}();

std::ptrdiff_t entryPlace(int index) {
  return index >= 0 && index < kOcmRecordEntries ? kEntryPlaces[static_cast<std::size_t>(index)] : -1;
}

}  // namespace

IcdProc _qlOcm_entry(const OcmProcRecord& record, int index) {
  const std::ptrdiff_t place = entryPlace(index);
  if (place < 0) return nullptr;
  IcdProc procedure = nullptr;
  std::memcpy(&procedure, reinterpret_cast<const char*>(&record) + place, sizeof procedure);
  return procedure;
}

void _qlOcm_setEntry(OcmProcRecord& record, int index, IcdProc procedure) {
  const std::ptrdiff_t place = entryPlace(index);
  if (place >= 0) std::memcpy(reinterpret_cast<char*>(&record) + place, &procedure, sizeof procedure);
}

void _qlGlob_bindProcRecords(IcdContext* context) {
  GlobContext* glob = context->glob;
  context->ocm->immediateProcs = _qlOcm_immediateProcs;
  glob->immediateRecord = &context->ocm->immediateProcs;
  glob->compileRecord = &_qlDlm_compileProcs;
  // `compiling` is kept: a list left open when the context was last current
  // goes on being recorded.
}

void _qlGlob_installProcs() {
  GlobContext* glob = boundGlob();
  if (glob == nullptr) return;
  _qlGlob_installVertexProcs(false);
  _qlGlob_installStateProcs();
  if (glob->compiling != 0) _qlGlob_overlayProcRecord(glob->compileRecord);
}

void _qlGlob_setCompileMode(int on) {
  GlobContext* glob = boundGlob();
  if (glob == nullptr) return;
  if (on != 0) {
    glob->compiling = 1;
    _qlGlob_overlayProcRecord(glob->compileRecord);
  } else {
    glob->compiling = 0;
    _qlGlob_installVertexProcs(false);
    _qlGlob_installStateProcs();
  }
}

void _qlGlob_overlayProcRecord(const OcmProcRecord* record) {
  GlobContext* glob = boundGlob();
  if (glob == nullptr || record == nullptr) return;
  IcdProcTable& table = glob->procTable;
  for (int index = 0; index <= kLastInstalledEntry; ++index) {
    int source = index == kArrayElementSecondEntry ? kArrayElementEntry : index;
    if (_qlOcm_entry(*record, index) != nullptr && _qlOcm_entry(*record, source) != nullptr) {
      write(table, *record, index);
    }
  }
  _qlGlob_notifyProcTable(glob);
}

void _qlGlob_installVertexProcs(bool notifyTable) {
  GlobContext* glob = boundGlob();
  if (glob == nullptr) return;
  writeRange(glob->procTable, *glob->immediateRecord, 0, kArrayElementSecondEntry - 1);
  write(glob->procTable, *glob->immediateRecord, kLastVertexEntry);
  if (notifyTable) _qlGlob_notifyProcTable(glob);
}

void _qlGlob_installStateProcs() {
  GlobContext* glob = boundGlob();
  if (glob == nullptr) return;
  writeRange(glob->procTable, *glob->immediateRecord, kFirstStateEntry, kLastInstalledEntry);
  _qlGlob_notifyProcTable(glob);
}

void _qlGlob_setProcEntry(int index, IcdProc procedure) {
  GlobContext* glob = boundGlob();
  if (glob == nullptr) return;
  int position;
  if (index >= 0 && index < kArrayElementSecondEntry) {
    position = index;
  } else if (index >= kFirstStateEntry && index <= kLastInstalledEntry) {
    position = index - 2;
  } else {
    return;
  }
  _qlOcm_setEntry(*glob->immediateRecord, index, procedure);
  if (glob->compiling == 0) glob->procTable.slots[_qlOcm_procSlotMap[position]] = procedure;
}

void _qlGlob_installImmediateProcs(const DsmImmediateTable* table) {
  GlobContext* glob = boundGlob();
  if (glob == nullptr || table == nullptr) return;
  OcmProcRecord& record = *glob->immediateRecord;
#define QL_OCM_TAKE_IMMEDIATE(index, slot, kind, returnType, name, params, args) record.name = table->name;
  QL_OCM_VERTEX_RECORD(QL_OCM_TAKE_IMMEDIATE)
#undef QL_OCM_TAKE_IMMEDIATE
  _qlGlob_installVertexProcs(true);
  if (glob->compiling != 0) _qlGlob_overlayProcRecord(glob->compileRecord);
}
