#include "fake_device_module.h"

#include "qlp/loader.h"

namespace qltest {

namespace {
std::string number(long long value) { return std::to_string(value); }

std::string rect(const RECT* r) {
  if (r == nullptr) return "null";
  return number(r->left) + " " + number(r->top) + " " + number(r->right) + " " + number(r->bottom);
}
}  // namespace

// The slots the info entry fills.
struct DsmSlots {
  static FakeDeviceModule& fake() { return FakeDeviceModule::instance(); }

  static INT createContext() {
    fake().record("createContext");
    std::lock_guard lock(fake().mutex_);
    return fake().createContextResult_;
  }
  static void deleteContext(INT count, std::intptr_t*) { fake().record("deleteContext(" + number(count) + ")"); }
  static INT firstMakeCurrent(PixelFormatRecord*, INT layerCount) {
    fake().record("firstMakeCurrent(" + number(layerCount) + ")");
    std::lock_guard lock(fake().mutex_);
    return fake().firstMakeCurrentResult_;
  }
  static void makeCurrent() { fake().record("makeCurrent"); }
  static void finish() { fake().record("finish"); }
  static void resizeBuffers(INT x, INT y, INT width, INT height, INT valid0, const RECT* rect0, INT valid1,
                            const RECT* rect1, INT valid2, const RECT* rect2) {
    std::string text = "resizeBuffers(" + number(x) + ", " + number(y) + ", " + number(width) + ", " +
                       number(height) + ", " + number(valid0) + ", " + rect(rect0) + ")";
    // The three (valid, rect) pairs always agree.
    if (valid1 != valid0 || valid2 != valid0 || rect1 != rect0 || rect2 != rect0) text += " mismatched";
    fake().record(text);
  }
};

FakeDeviceModule& FakeDeviceModule::instance() {
  static FakeDeviceModule& fake = *new FakeDeviceModule;
  return fake;
}

void FakeDeviceModule::install(std::string_view image) {
  {
    std::lock_guard lock(mutex_);
    image_ = image;
    infoName_ = "_" + image_ + "DSM_info";
    bound_ = false;
    data_ = {};
    calls_.clear();
    createContextResult_ = 0;
    firstMakeCurrentResult_ = 0;
    privateSize_ = 256;
  }
  qlp::registerFakeImage(image, qlp::FakeImage{&FakeDeviceModule::lookup});
}

void FakeDeviceModule::uninstall() {
  std::string image;
  {
    std::lock_guard lock(mutex_);
    image = image_;
  }
  if (!image.empty()) qlp::unregisterFakeImage(image);
}

void FakeDeviceModule::bindClientDriver(ClientDriverData data) {
  std::lock_guard lock(mutex_);
  bound_ = true;
  data_ = data;
}

std::vector<DsmCall> FakeDeviceModule::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeDeviceModule::texts() {
  std::vector<std::string> result;
  for (const DsmCall& call : calls()) result.push_back(call.text);
  return result;
}

void FakeDeviceModule::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeDeviceModule::setCreateContextResult(INT result) {
  std::lock_guard lock(mutex_);
  createContextResult_ = result;
}

void FakeDeviceModule::setFirstMakeCurrentResult(INT result) {
  std::lock_guard lock(mutex_);
  firstMakeCurrentResult_ = result;
}

void FakeDeviceModule::setPrivateSize(UINT size) {
  std::lock_guard lock(mutex_);
  privateSize_ = size;
}

void FakeDeviceModule::record(std::string text) {
  ClientDriverData data = driver();
  DsmCall call{nullptr, std::move(text), false, nullptr};
  if (data.callbacks != nullptr) call.context = static_cast<IcdContext*>(data.callbacks->getCurrentValue());
  if (data.singleThreaded != nullptr) call.singleThreaded = data.singleThreaded->load() != 0;
  if (data.privateContext != nullptr) call.privateMirror = data.privateContext->load();
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

ClientDriverData FakeDeviceModule::driver() {
  std::lock_guard lock(mutex_);
  return data_;
}

UINT FakeDeviceModule::info() {
  FakeDeviceModule& fake = instance();
  bool bound;
  {
    std::lock_guard lock(fake.mutex_);
    bound = fake.bound_;
  }
  if (!bound && qlp::isImageLoaded("qlicd")) {
    // The client driver that loaded us, as the module's imports would find it.
    HMODULE module = qlp::loadImage("qlicd", qlp::ImageKind::User);
    ClientDriverData data;
    data.callbacks = static_cast<const IcdCallbacks*>(qlp::findSymbol(module, "_qlGlob_pfn"));
    data.singleThreaded = static_cast<std::atomic<std::uint8_t>*>(qlp::findSymbol(module, "_qlOgl_singleThreaded"));
    data.privateContext =
        static_cast<std::atomic<DsmPrivateContext*>*>(qlp::findSymbol(module, "_qlDsm_privateContext"));
    qlp::unloadImage(module);
    std::lock_guard lock(fake.mutex_);
    fake.data_ = data;
  }
  ClientDriverData data = fake.driver();
  auto* context = static_cast<IcdContext*>(data.callbacks->getCurrentValue());
  DsmPublicContext* slots = context->dsmPublic;
  slots->createContext = &DsmSlots::createContext;
  slots->deleteContext = &DsmSlots::deleteContext;
  slots->firstMakeCurrent = &DsmSlots::firstMakeCurrent;
  slots->makeCurrent = &DsmSlots::makeCurrent;
  slots->finish = &DsmSlots::finish;
  slots->resizeBuffers = &DsmSlots::resizeBuffers;
  fake.record("info");
  std::lock_guard lock(fake.mutex_);
  return fake.privateSize_;
}

void* FakeDeviceModule::lookup(std::string_view symbol) {
  FakeDeviceModule& fake = instance();
  std::string infoName;
  {
    std::lock_guard lock(fake.mutex_);
    infoName = fake.infoName_;
  }
  if (symbol == infoName) return reinterpret_cast<void*>(&FakeDeviceModule::info);
  return nullptr;
}

}  // namespace qltest
