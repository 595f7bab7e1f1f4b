// A recording device module for the client driver's tests: registered with
// the loader under the module's name, its info entry fills every procedure
// slot of the context being created with a recorder (unless told to leave
// some as the client driver preset them), and every slot call is kept with
// its arguments, the context it was made for and the mirrors as the slot saw
// them. Results are scriptable per slot, and an action of the test's own can
// run inside any slot (for instance to call the client driver's services as
// the module would).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "icd/icd_exports.h"

namespace qltest {

// What the module links against in a client driver.
struct ClientDriverData {
  const IcdCallbacks* callbacks = nullptr;
  std::atomic<std::uint8_t>* singleThreaded = nullptr;
  std::atomic<DsmPrivateContext*>* privateContext = nullptr;
};

// One slot call.
struct DsmCall {
  IcdContext* context;               // the current context (GetCurrentValue) at the call
  std::string slot;                  // "makeCurrent", "rasterizeBack[3]", "info", "immediate.glVertex3f"
  std::vector<std::string> args;     // each argument as formatArgument writes it
  std::string text;                  // "makeCurrent", "accum(256, 0.5)", ...
  bool singleThreaded;               // _qlOgl_singleThreaded at the call
  DsmPrivateContext* privateMirror;  // _qlDsm_privateContext at the call
};

// An argument as the recorders write it: integers in decimal, floating-point
// values with %g, pointers in hex ("null" for none).
template <typename T>
std::string formatArgument(T value) {
  if constexpr (std::is_pointer_v<T>) {
    if (value == nullptr) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
    return text;
  } else if constexpr (std::is_floating_point_v<T>) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
  } else {
    return std::to_string(+value);
  }
}

// A pointer argument back from its text (an out parameter, for an action).
template <typename T>
T* argumentPointer(const std::string& text) {
  return text == "null" ? nullptr : reinterpret_cast<T*>(static_cast<std::uintptr_t>(std::stoull(text, nullptr, 16)));
}

class FakeDeviceModule {
 public:
  static FakeDeviceModule& instance();

  // Registers the fake under the image name with its info entry (by default
  // "_<image>DSM_info") and starts afresh: no calls, every answer 0 (a
  // success), every slot filled, no actions, the client driver found as the
  // loaded image "qlicd" at each info call.
  void install(std::string_view image = "qlbkqxdx", std::string_view infoEntry = {});
  void uninstall();

  // Works with this client driver instead of the loaded image.
  void bindClientDriver(ClientDriverData data);

  std::vector<DsmCall> calls();
  // The calls of one slot.
  std::vector<DsmCall> calls(std::string_view slot);
  // The calls' texts alone.
  std::vector<std::string> texts();
  void clear();

  // What a slot with a result answers (pointers as their address).
  void setResult(std::string_view slot, long long value);
  void setCreateContextResult(INT result) { setResult("createContext", result); }
  void setFirstMakeCurrentResult(INT result) { setResult("firstMakeCurrent", result); }
  // The size the info entry answers.
  void setPrivateSize(UINT size);
  static constexpr DWORD kAllHardwareBuffers = 0x7F;
  // The buffers the device description says the device provides
  // (DsmPublicContext.hardwareBuffers, written by firstMakeCurrent before it
  // is recorded); by default every buffer.
  void setHardwareBuffers(DWORD buffers);
  // Slots the info entry leaves as they are ("rasterizeFront" or
  // "rasterizeBack[12]" for the rasterizer slots).
  void leaveUnfilled(std::set<std::string> slots);
  // Runs inside every call of the slot, after it is recorded ("info" for the
  // info entry), with the call.
  void onCall(std::string_view slot, std::function<void(const DsmCall&)> action);

  // The module's immediate entry points: each records its call under
  // "immediate.<name>".
  static const DsmImmediateTable& immediateTable();

  // What the module's rasterPosToHw does (after recording its call): the
  // current context's raster position from normalised device coordinates to
  // window coordinates with its viewport and depth range.
  void rasterPosToWindow();

  // Used by the recorders. describeDevice fills the device description of
  // the current context (at firstMakeCurrent).
  void describeDevice();
  template <typename R>
  R answer(std::string slot, std::vector<std::string> args, std::string text);

 private:
  FakeDeviceModule() = default;
  long long record(std::string slot, std::vector<std::string> args, std::string text);
  ClientDriverData driver();
  static UINT info();
  static void* lookup(std::string_view symbol);
  bool fills(const std::string& slot);

  std::mutex mutex_;
  std::string infoName_;
  std::string image_;
  bool bound_ = false;
  ClientDriverData data_;
  std::vector<DsmCall> calls_;
  std::map<std::string, long long, std::less<>> results_;
  std::map<std::string, std::function<void(const DsmCall&)>, std::less<>> actions_;
  std::set<std::string> unfilled_;
  UINT privateSize_ = 256;
  DWORD hardwareBuffers_ = kAllHardwareBuffers;
};

template <typename R>
R FakeDeviceModule::answer(std::string slot, std::vector<std::string> args, std::string text) {
  long long value = record(std::move(slot), std::move(args), std::move(text));
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(static_cast<std::intptr_t>(value));
  } else {
    return static_cast<R>(value);
  }
}

}  // namespace qltest
