// The one list of the client driver's procedure record (ql/gl_entries.h,
// which the GL header expands too) and what C++ code takes from it: the
// record's sizes and the list as data.
#pragma once

#include <cstddef>

#include "gl/gl.h"
#include "ql/gl_entries.h"

// Slots of the procedure table that the system library copies and calls.
inline constexpr int kIcdProcTableCount = 336;
// Procedure slots of the table (the system library's, then the driver's own).
inline constexpr int kIcdProcSlots = 350;
// Entries of the procedure record, and of its vertex part.
inline constexpr int kOcmRecordEntries = 351;
inline constexpr int kOcmVertexEntries = 122;

enum class OcmProcKind { GL, EXT, PRIV };

struct OcmProcEntry {
  int index;
  int slot;  // -1: no slot
  OcmProcKind kind;
  const char* name;
};

// The list as data, for tables and checks.
inline constexpr OcmProcEntry kOcmProcEntries[] = {
#define QL_OCM_ENTRY(index, slot, kind, returnType, name, params, args) {index, slot, OcmProcKind::kind, #name},
    QL_OCM_RECORD(QL_OCM_ENTRY)
#undef QL_OCM_ENTRY
};

static_assert(sizeof(kOcmProcEntries) / sizeof(kOcmProcEntries[0]) == std::size_t{kOcmRecordEntries},
              "one list entry per record entry");
