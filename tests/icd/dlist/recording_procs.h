// A recording dispatch: a procedure record whose every entry writes its call
// as text (the entry's name and each argument in its own width, floats and
// doubles exactly) and does nothing else. Put in place of a context's
// immediate record, it shows what a compile handler runs at once; put in the
// context's table, what the exported entry points reach when a list replays.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "core/icd_internal.h"
#include "core/ocm_context.h"
#include "gl/procs.h"

namespace dlmtest {

// One argument as text: f:<hex float> for a float, d:<hex float> for a
// double, u8/u16/i16/i32/u32:<value> for the integers, ptr for a pointer.
template <typename T>
std::string argText(T value) {
  char text[64];
  if constexpr (std::is_pointer_v<T>) {
    return "ptr";
  } else if constexpr (std::is_same_v<T, float>) {
    std::snprintf(text, sizeof text, "f:%a", static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, double>) {
    std::snprintf(text, sizeof text, "d:%a", value);
  } else if constexpr (std::is_signed_v<T>) {
    std::snprintf(text, sizeof text, "i%zu:%" PRId64, sizeof(T) * 8, static_cast<std::int64_t>(value));
  } else {
    std::snprintf(text, sizeof text, "u%zu:%" PRIu64, sizeof(T) * 8, static_cast<std::uint64_t>(value));
  }
  return text;
}

template <typename... A>
std::string callText(const char* name, A... args) {
  std::string text = name;
  text += "(";
  [[maybe_unused]] const char* separator = "";
  ((text += separator, text += argText(args), separator = ", "), ...);
  return text + ")";
}

// The text of a call of the entry point F with the given values, each
// converted to its parameter's type: callAs<decltype(&glRotatef)>("glRotatef")(1.5, 0, 0, 1).
template <typename F>
struct CallAs;
template <typename R, typename... A>
struct CallAs<R (*)(A...)> {
  const char* name;
  template <typename... V>
  std::string operator()(V... values) const {
    static_assert(sizeof...(V) == sizeof...(A), "one value per parameter");
    return callText(name, static_cast<A>(values)...);
  }
};
template <typename F>
CallAs<F> callAs(const char* name) {
  return CallAs<F>{name};
}

// The calls the recording entries saw, in order.
inline std::vector<std::string>& recordedCalls() {
  static std::vector<std::string>& calls = *new std::vector<std::string>;
  return calls;
}

template <int Index, typename Signature>
struct Recorder;
template <int Index, typename R, typename... A>
struct Recorder<Index, R(A...)> {
  static R call(A... args) {
    recordedCalls().push_back(callText(kOcmProcEntries[Index].name, args...));
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

inline const OcmProcRecord& recordingRecord() {
  static const OcmProcRecord record{
#define QL_TEST_RECORDER(index, slot, kind, returnType, name, params, args) &Recorder<index, returnType params>::call,
      QL_OCM_RECORD(QL_TEST_RECORDER)
#undef QL_TEST_RECORDER
  };
  return record;
}

// While it lives, the context's immediate record records (and so does the
// table wherever a handler puts the immediate record into it); the table is
// given back as it was.
class RecordingImmediate {
 public:
  explicit RecordingImmediate(IcdContext* context)
      : context_(context), saved_(context->ocm->immediateProcs), savedTable_(context->glob->procTable) {
    context_->ocm->immediateProcs = recordingRecord();
  }
  ~RecordingImmediate() {
    context_->ocm->immediateProcs = saved_;
    context_->glob->procTable = savedTable_;
  }
  RecordingImmediate(const RecordingImmediate&) = delete;
  RecordingImmediate& operator=(const RecordingImmediate&) = delete;

 private:
  IcdContext* context_;
  OcmProcRecord saved_;
  IcdProcTable savedTable_;
};

// While it lives, every slot of the context's table that an entry of the
// record fills records.
class RecordingTable {
 public:
  explicit RecordingTable(IcdContext* context) : context_(context), saved_(context->glob->procTable) {
    const OcmProcRecord& record = recordingRecord();
#define QL_TEST_RECORD_SLOT(index, slot, kind, returnType, name, params, args) \
  if constexpr ((slot) >= 0) context_->glob->procTable.slots[slot] = reinterpret_cast<IcdProc>(record.name);
    QL_OCM_RECORD(QL_TEST_RECORD_SLOT)
#undef QL_TEST_RECORD_SLOT
  }
  ~RecordingTable() { context_->glob->procTable = saved_; }
  RecordingTable(const RecordingTable&) = delete;
  RecordingTable& operator=(const RecordingTable&) = delete;

 private:
  IcdContext* context_;
  IcdProcTable saved_;
};

}  // namespace dlmtest
