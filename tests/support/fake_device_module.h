// A recording device module for the client driver's tests: registered with
// the loader under the module's name, its info entry fills the slots of the
// context being created with recorders, and every slot call is kept with the
// context it was made for and the mirrors as the slot saw them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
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
  IcdContext* context;      // the current context (GetCurrentValue) at the call
  std::string text;         // "makeCurrent", "resizeBuffers(0, 0, 640, 480, 0)", ...
  bool singleThreaded;      // _qlOgl_singleThreaded at the call
  DsmPrivateContext* privateMirror;  // _qlDsm_privateContext at the call
};

class FakeDeviceModule {
 public:
  static FakeDeviceModule& instance();

  // Registers the fake under the image name (info entry "_<image>DSM_info")
  // and starts afresh: no calls, every answer a success, the client driver
  // found as the loaded image "qlicd" at each info call.
  void install(std::string_view image = "qlbkqxdx");
  void uninstall();

  // Works with this client driver instead of the loaded image.
  void bindClientDriver(ClientDriverData data);

  std::vector<DsmCall> calls();
  // The calls' texts alone.
  std::vector<std::string> texts();
  void clear();

  // Answers.
  void setCreateContextResult(INT result);
  void setFirstMakeCurrentResult(INT result);
  void setPrivateSize(UINT size);

 private:
  FakeDeviceModule() = default;
  void record(std::string text);
  ClientDriverData driver();
  static UINT info();
  static void* lookup(std::string_view symbol);

  friend struct DsmSlots;

  std::mutex mutex_;
  std::string infoName_;
  std::string image_;
  bool bound_ = false;
  ClientDriverData data_;
  std::vector<DsmCall> calls_;
  INT createContextResult_ = 0;
  INT firstMakeCurrentResult_ = 0;
  UINT privateSize_ = 256;
};

}  // namespace qltest
