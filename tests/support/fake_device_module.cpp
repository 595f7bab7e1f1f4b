/*
 * Stands in for a device module by putting recording functions into the current context's slots.
 * The loader resolves the info entry through lookup; info finds the client driver's data, fills
 * the slots and answers the private size. From then on a slot call has its arguments turned into
 * text and passes through answer to record, which logs it, runs the test's action and fetches the
 * scripted result. All of this shares one instance guarded by mutex_, which is released before
 * actions or the client driver's callbacks run. Tests call install first, since it wipes earlier
 * settings.
 */
#include "fake_device_module.h"

#include <array>
#include <utility>

#include "icd/ogl_context.h"
#include "qlp/loader.h"

namespace qltest {

namespace {

// Looked up by slot number but filled by position, so QL_DSM_SLOTS has to list its slots in number
// order from 0, without gaps.
constexpr const char* kSlotNames[] = {
#define QL_FAKE_SLOT_NAME(number, name, returnType, params, preset) #name,
    QL_DSM_SLOTS(QL_FAKE_SLOT_NAME)
#undef QL_FAKE_SLOT_NAME
};

std::string joined(const std::string& slot, const std::vector<std::string>& args) {
  if (args.empty()) return slot;
  std::string text = slot + "(";
  for (std::size_t i = 0; i < args.size(); ++i) text += (i > 0 ? ", " : "") + args[i];
  return text + ")";
}

std::string rect(const RECT* r) {
  if (r == nullptr) return "null";
  return std::to_string(r->left) + " " + std::to_string(r->top) + " " + std::to_string(r->right) + " " +
         std::to_string(r->bottom);
}

// The call's text: the slot and its arguments, except where a shorter form
// reads better in the tests.
template <int Number, typename... A>
std::string describe(const std::vector<std::string>& args, A...) {
  return joined(kSlotNames[Number], args);
}
// deleteContext(count): the handles are an array of the client driver's.
template <>
std::string describe<4>(const std::vector<std::string>& args, INT, std::intptr_t*) {
  return "deleteContext(" + args[0] + ")";
}
// firstMakeCurrent(layer count): the pixel-format record is the context's.
template <>
std::string describe<53>(const std::vector<std::string>& args, PixelFormatRecord*, INT) {
  return "firstMakeCurrent(" + args[1] + ")";
}
// resizeBuffers(x, y, width, height, valid, rect): the three (valid, rect)
// pairs always agree.
template <>
std::string describe<58>(const std::vector<std::string>& args, INT, INT, INT, INT, INT valid0, const RECT* rect0,
                         INT valid1, const RECT* rect1, INT valid2, const RECT* rect2) {
  std::string text = "resizeBuffers(" + args[0] + ", " + args[1] + ", " + args[2] + ", " + args[3] + ", " +
                     args[4] + ", " + rect(rect0) + ")";
  // Compares the addresses, not the rectangles' contents, so equal rectangles at different
  // addresses also count as mismatched.
  if (valid1 != valid0 || valid2 != valid0 || rect1 != rect0 || rect2 != rect0) text += " mismatched";
  return text;
}

// Declared only, so a slot whose type is not a plain function signature fails to compile.
template <int Number, typename Signature>
struct SlotRecorder;

// Splits the signature so that call has exactly the slot's type. The slot number is part of the
// type, giving each slot its own function; a bare function pointer has no other way to tell which
// slot was called.
template <int Number, typename R, typename... A>
struct SlotRecorder<Number, R(A...)> {
  static R call(A... args) {
    // The module fills its device description at the first make-current.
    if constexpr (Number == 53) FakeDeviceModule::instance().describeDevice();
    // Both the list and the text are made on entry, while pointed-to data such as the rectangles
    // of resizeBuffers can still be read and before an action can change it.
    std::vector<std::string> formatted{formatArgument(args)...};
    std::string text = describe<Number>(formatted, args...);
    FakeDeviceModule& fake = FakeDeviceModule::instance();
    if constexpr (Number == 5) {
      // rasterPosToHw converts after the call is recorded (an action sees
      // the position before).
      fake.answer<R>(kSlotNames[Number], std::move(formatted), std::move(text));
      fake.rasterPosToWindow();
    } else {
      return fake.answer<R>(kSlotNames[Number], std::move(formatted), std::move(text));
    }
  }
};

// The rasterizer slots share one signature, so the side and index are template arguments and end
// up in the recorded name, for example "rasterizeBack[3]".
template <bool Back, int Index>
struct RasterizeRecorder {
  static void call(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount, PcmPipelineRun* run) {
    std::string slot = std::string(Back ? "rasterizeBack[" : "rasterizeFront[") + std::to_string(Index) + "]";
    std::vector<std::string> args{formatArgument(vertexCount), formatArgument(blocks), formatArgument(primitiveCount),
                                  formatArgument(run)};
    std::string text = joined(slot, args);
    FakeDeviceModule::instance().answer<void>(std::move(slot), std::move(args), std::move(text));
  }
};

// Expands the index sequence into one function pointer per slot, so element i records under index
// i.
template <bool Back, int... Index>
constexpr std::array<DsmRasterizeProc, sizeof...(Index)> rasterizers(std::integer_sequence<int, Index...>) {
  return {&RasterizeRecorder<Back, Index>::call...};
}
constexpr auto kFrontRecorders = rasterizers<false>(std::make_integer_sequence<int, DSM_RASTERIZE_FRONT_SLOTS>());
constexpr auto kBackRecorders = rasterizers<true>(std::make_integer_sequence<int, DSM_RASTERIZE_BACK_SLOTS>());

template <int Index, typename Signature>
struct ImmediateRecorder;

template <int Index, typename R, typename... A>
struct ImmediateRecorder<Index, R(A...)> {
  static R call(A... args) {
    // The name comes from kOcmProcEntries, so its order must agree with the indexes in
    // QL_OCM_VERTEX_RECORD, or calls are logged under another entry's name.
    std::string slot = std::string("immediate.") + kOcmProcEntries[Index].name;
    std::vector<std::string> formatted{formatArgument(args)...};
    std::string text = joined(slot, formatted);
    return FakeDeviceModule::instance().answer<R>(std::move(slot), std::move(formatted), std::move(text));
  }
};

// Initialised by position: the record's order must match the fields of DsmImmediateTable. The
// compiler cannot notice two swapped entries with the same signature.
constexpr DsmImmediateTable kImmediateTable = {
#define QL_FAKE_IMMEDIATE(index, slot, kind, returnType, name, params, args) \
  &ImmediateRecorder<index, returnType params>::call,
    QL_OCM_VERTEX_RECORD(QL_FAKE_IMMEDIATE)
#undef QL_FAKE_IMMEDIATE
};

}  // namespace

// Allocated once and never destroyed, so recorders reached while other statics are being torn down
// still find it.
FakeDeviceModule& FakeDeviceModule::instance() {
  static FakeDeviceModule& fake = *new FakeDeviceModule;
  return fake;
}

const DsmImmediateTable& FakeDeviceModule::immediateTable() { return kImmediateTable; }

void FakeDeviceModule::install(std::string_view image, std::string_view infoEntry) {
  {
    std::lock_guard lock(mutex_);
    image_ = image;
    // With the default image "qlbkqxdx" this gives "_qlbkqxdxDSM_info".
    infoName_ = infoEntry.empty() ? "_" + image_ + "DSM_info" : std::string(infoEntry);
    bound_ = false;
    data_ = {};
    calls_.clear();
    results_.clear();
    actions_.clear();
    unfilled_.clear();
    privateSize_ = 256;
    hardwareBuffers_ = kAllHardwareBuffers;
  }
  // Done after the lock is released, because lookup takes mutex_ itself and std::mutex is not
  // recursive.
  qlp::registerFakeImage(image, qlp::FakeImage{&FakeDeviceModule::lookup});
}

// Copies the name under the lock and calls the loader outside it. Does nothing if no image was
// ever installed; the recorded calls stay readable afterwards.
void FakeDeviceModule::uninstall() {
  std::string image;
  {
    std::lock_guard lock(mutex_);
    image = image_;
  }
  if (!image.empty()) qlp::unregisterFakeImage(image);
}

// Has to follow install, which clears bound_ and the data. Once bound, info no longer searches the
// loaded image.
void FakeDeviceModule::bindClientDriver(ClientDriverData data) {
  std::lock_guard lock(mutex_);
  bound_ = true;
  data_ = data;
}

std::vector<DsmCall> FakeDeviceModule::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<DsmCall> FakeDeviceModule::calls(std::string_view slot) {
  std::vector<DsmCall> result;
  // Iterates over a copy of the log, so moving entries out of it leaves calls_ intact.
  for (DsmCall& call : calls()) {
    if (call.slot == slot) result.push_back(std::move(call));
  }
  return result;
}

std::vector<std::string> FakeDeviceModule::texts() {
  std::vector<std::string> result;
  for (const DsmCall& call : calls()) result.push_back(call.text);
  return result;
}

// Forgets the calls only; scripted results, actions and unfilled slots stay in force.
void FakeDeviceModule::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeDeviceModule::setResult(std::string_view slot, long long value) {
  std::lock_guard lock(mutex_);
  results_[std::string(slot)] = value;
}

void FakeDeviceModule::setPrivateSize(UINT size) {
  std::lock_guard lock(mutex_);
  privateSize_ = size;
}

void FakeDeviceModule::setHardwareBuffers(DWORD buffers) {
  std::lock_guard lock(mutex_);
  hardwareBuffers_ = buffers;
}

void FakeDeviceModule::describeDevice() {
  ClientDriverData data = driver();
  if (data.callbacks == nullptr) return;
  auto* context = static_cast<IcdContext*>(data.callbacks->getCurrentValue());
  if (context == nullptr || context->dsmPublic == nullptr) return;
  // Taken only here because driver() locks the same mutex above.
  std::lock_guard lock(mutex_);
  context->dsmPublic->hardwareBuffers = hardwareBuffers_;
}

// Rewrites the position in place, so a second run would transform it again. With x = 0, width 640
// and viewport.x 0, p[0] becomes (0 + 1) * 640 / 2 = 320. With depth range 0 to 1, z = -1 becomes
// -0.5 + 0.5 = 0.
void FakeDeviceModule::rasterPosToWindow() {
  ClientDriverData data = driver();
  if (data.callbacks == nullptr) return;
  auto* context = static_cast<IcdContext*>(data.callbacks->getCurrentValue());
  if (context == nullptr || context->ogl == nullptr) return;
  const OglViewport& viewport = context->ogl->viewport;
  GLfloat* p = context->ogl->current.rasterPos;
  const double n = viewport.depthRange[0];
  const double f = viewport.depthRange[1];
  p[0] = static_cast<GLfloat>((p[0] + 1.0) * viewport.width / 2.0 + viewport.x);
  p[1] = static_cast<GLfloat>((p[1] + 1.0) * viewport.height / 2.0 + viewport.y);
  p[2] = static_cast<GLfloat>((f - n) * p[2] / 2.0 + (n + f) / 2.0);
}

// Replaces the earlier set and takes effect at the next info call; slots already filled are not
// restored.
void FakeDeviceModule::leaveUnfilled(std::set<std::string> slots) {
  std::lock_guard lock(mutex_);
  unfilled_ = std::move(slots);
}

// A slot has one action: a new one replaces the old, and an empty function switches it off.
void FakeDeviceModule::onCall(std::string_view slot, std::function<void(const DsmCall&)> action) {
  std::lock_guard lock(mutex_);
  actions_[std::string(slot)] = std::move(action);
}

long long FakeDeviceModule::record(std::string slot, std::vector<std::string> args, std::string text) {
  ClientDriverData data = driver();
  // The slot name is copied rather than moved, since the action and result lookups below still
  // need it.
  DsmCall call{nullptr, slot, std::move(args), std::move(text), false, nullptr};
  if (data.callbacks != nullptr) call.context = static_cast<IcdContext*>(data.callbacks->getCurrentValue());
  if (data.singleThreaded != nullptr) call.singleThreaded = data.singleThreaded->load() != 0;
  if (data.privateContext != nullptr) call.privateMirror = data.privateContext->load();
  std::function<void(const DsmCall&)> action;
  {
    std::lock_guard lock(mutex_);
    // Logged before the action runs, so the action finds its own call in calls() and any nested
    // calls come after it. The action is copied out, so it may replace itself through onCall while
    // running.
    calls_.push_back(call);
    if (auto found = actions_.find(slot); found != actions_.end()) action = found->second;
  }
  // Outside the lock: the action may call back into the client driver.
  if (action) action(call);
  // The result is read after the action, which can therefore choose this call's answer with
  // setResult. A slot without a result answers 0.
  std::lock_guard lock(mutex_);
  auto result = results_.find(slot);
  return result != results_.end() ? result->second : 0;
}

ClientDriverData FakeDeviceModule::driver() {
  std::lock_guard lock(mutex_);
  return data_;
}

// Tries the full name, then the part before the bracket: "rasterizeBack[12]" is left alone if
// either it or "rasterizeBack" is listed.
bool FakeDeviceModule::fills(const std::string& slot) {
  std::lock_guard lock(mutex_);
  if (unfilled_.count(slot) != 0) return false;
  std::size_t bracket = slot.find('[');
  return bracket == std::string::npos || unfilled_.count(slot.substr(0, bracket)) == 0;
}

// Needs a bound or loaded client driver whose current context already has its dsmPublic, as the
// slots are written there.
UINT FakeDeviceModule::info() {
  FakeDeviceModule& fake = instance();
  bool bound;
  {
    std::lock_guard lock(fake.mutex_);
    bound = fake.bound_;
  }
  // Searched again at each info call unless bound, so a client driver loaded anew gets its own
  // addresses used.
  if (!bound && qlp::isImageLoaded("qlicd")) {
    // The client driver that loaded us, as the module's imports would find it.
    HMODULE module = qlp::loadImage("qlicd", qlp::ImageKind::User);
    ClientDriverData data;
    data.callbacks = static_cast<const IcdCallbacks*>(qlp::findSymbol(module, "_qlGlob_pfn"));
    data.singleThreaded = static_cast<std::atomic<std::uint8_t>*>(qlp::findSymbol(module, "_qlOgl_singleThreaded"));
    data.privateContext =
        static_cast<std::atomic<DsmPrivateContext*>*>(qlp::findSymbol(module, "_qlDsm_privateContext"));
    // The addresses in data outlive this handle and hold only as long as the client driver itself
    // stays loaded.
    qlp::unloadImage(module);
    std::lock_guard lock(fake.mutex_);
    fake.data_ = data;
  }
  ClientDriverData data = fake.driver();
  auto* context = static_cast<IcdContext*>(data.callbacks->getCurrentValue());
  DsmPublicContext* slots = context->dsmPublic;
// The plain assignment also makes the compiler check each recorder's signature against its slot.
#define QL_FAKE_FILL(number, name, returnType, params, preset) \
  if (fake.fills(#name)) slots->name = &SlotRecorder<number, returnType params>::call;
  QL_DSM_SLOTS(QL_FAKE_FILL)
#undef QL_FAKE_FILL
  for (int i = 0; i < DSM_RASTERIZE_FRONT_SLOTS; ++i) {
    if (fake.fills("rasterizeFront[" + std::to_string(i) + "]")) slots->rasterizeFront[i] = kFrontRecorders[i];
  }
  for (int i = 0; i < DSM_RASTERIZE_BACK_SLOTS; ++i) {
    if (fake.fills("rasterizeBack[" + std::to_string(i) + "]")) slots->rasterizeBack[i] = kBackRecorders[i];
  }
  // Recorded after the filling, so an "info" action sees the finished slots. The scripted result
  // is ignored here: the answer is privateSize_, read last so that the action can still set it.
  fake.record("info", {}, "info");
  std::lock_guard lock(fake.mutex_);
  return fake.privateSize_;
}

// The loader passes only a symbol name, so the instance is fetched here. Names other than the
// installed info entry resolve to null.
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
