/*
 * Plays a client driver inside the test process: lookup hands out the Drv entries by name, and
 * creating a context through them builds a procedure table whose slots are generated from the
 * QL_OCM_RECORD list. A call through a slot turns its arguments into words and trace text and ends
 * in FakeIcd::record, which asks the library's current-value callback which context is meant. A
 * few queries also answer from scripts that the test fills in. Logs and contexts are process-wide
 * and guarded by mutex_, while scripts and switches are read without it. install has to come
 * first, as it resets both.
 */
#include "fake_icd.h"

#include <cstdio>
#include <cstring>

#include "qlp/loader.h"
#include "win32/kernel32.h"

namespace qltest {

// The address of this object serves as the DHGLRC and as the current value that setContext stores.
// Contexts are held by unique_ptr, so growing contexts_ moves neither the object nor its table.
struct FakeIcd::Context {
  int id;
  IcdProcTable table;
  // Null until DrvSetContext succeeds for this context; notify calls it unchecked, so the context
  // must have been set before.
  IcdSetProcTableProc setProcTable = nullptr;
};

namespace {

// The recorder of one slot, with the signature of its command.
template <int Slot, typename F>
struct Recorder;
template <int Slot, typename R, typename... A>
struct Recorder<Slot, R(A...)> {
  static R call(A... args) {
    std::vector<std::uint64_t> words{argWord(args)...};
    // Built before record is called, because moving words away empties it, and while the caller's
    // data can still be read through the pointers.
    std::string text = callText(Slot, {argText(args)...}, words);
    FakeIcd::instance().record(Slot, std::move(words), std::move(text));
    // The answer names its slot: slot 5 returns 6, or 0x1005 where the result is a pointer.
    if constexpr (!std::is_void_v<R>) return slotResult<R>(Slot);
  }
};

void answerQueries(IcdProcTable& table);

// Starts from an empty table so that slots without a GL row stay empty. answerQueries comes last
// because it replaces five of the recorders just written; the other way round the scripts would
// not be consulted.
void fillTable(IcdProcTable& table) {
  table = IcdProcTable{};
  table.count = kIcdProcTableCount;
#define QL_FAKE_SLOT_GL(slot, returnType, params) \
  table.slots[slot] = reinterpret_cast<IcdProc>(&Recorder<slot, returnType params>::call);
#define QL_FAKE_SLOT_EXT(slot, returnType, params)
#define QL_FAKE_SLOT_PRIV(slot, returnType, params)
// Pasting the kind onto the macro name picks one of the three above. EXT and PRIV rows expand to
// nothing, and a row of another kind fails to compile.
#define QL_FAKE_SLOT(index, slot, kind, returnType, name, params, args) QL_FAKE_SLOT_##kind(slot, returnType, params)
  QL_OCM_RECORD(QL_FAKE_SLOT)
  answerQueries(table);
}

std::string number(long long value) { return std::to_string(value); }

constexpr int slotNamedForQueries(std::string_view name) {
  for (const OcmProcEntry& e : kOcmProcEntries) {
    if (name == e.name) return e.slot;
  }
  // The results index the slot table in answerQueries, so the names looked up below must exist in
  // kOcmProcEntries.
  return -1;
}

// The scripted values of the parameter into the caller's array, if any.
template <typename Map, typename T>
void answer(const Map& script, GLenum name, T* values) {
  // The script sets how many values are written: with four values scripted, the caller's array
  // must hold four. A name without a script, or a null array, leaves the caller's memory alone.
  auto it = script.find(name);
  if (it == script.end() || values == nullptr) return;
  for (std::size_t i = 0; i < it->second.size(); ++i) values[i] = it->second[i];
}

// The queries answer from the fake's script.
constexpr int kGetFloatvSlot = 262;
constexpr int kGetIntegervSlot = 263;
constexpr int kGetStringSlot = 275;

void getFloatv(GLenum name, GLfloat* values) {
  FakeIcd& fake = FakeIcd::instance();
  fake.record(kGetFloatvSlot, {argWord(name), argWord(values)}, glText("glGetFloatv", name, values));
  answer(fake.floats, name, values);
}

void getIntegerv(GLenum name, GLint* values) {
  FakeIcd& fake = FakeIcd::instance();
  fake.record(kGetIntegervSlot, {argWord(name), argWord(values)}, glText("glGetIntegerv", name, values));
  answer(fake.integers, name, values);
}

const GLubyte* getString(GLenum name) {
  FakeIcd& fake = FakeIcd::instance();
  fake.record(kGetStringSlot, {argWord(name)}, glText("glGetString", name));
  // With no strings scripted this is the marker 0x1000 + 275 = 0x1113, fit for comparing but not
  // for reading as text.
  if (fake.strings.empty()) return slotResult<const GLubyte*>(kGetStringSlot);
  auto it = fake.strings.find(name);
  // One scripted string is enough to make all other names answer null. The pointer refers to the
  // map's own string and lasts until that entry changes or install clears the map.
  return it == fake.strings.end() ? nullptr : reinterpret_cast<const GLubyte*>(it->second.c_str());
}

constexpr int kGenTexturesSlot = slotNamedForQueries("glGenTextures");
constexpr int kGetTexParameterivSlot = slotNamedForQueries("glGetTexParameteriv");

void genTextures(GLsizei count, GLuint* names) {
  FakeIcd& fake = FakeIcd::instance();
  fake.record(kGenTexturesSlot, {argWord(count), argWord(names)}, glText("glGenTextures", count, names));
  if (!fake.showsData) return;
  // Numbering runs on across calls and contexts: after install a request for 3 gives 1, 2, 3, and
  // the next for 2 gives 4, 5. A count of zero or less writes nothing.
  for (GLsizei i = 0; names != nullptr && i < count; ++i) names[i] = fake.nextTextureName++;
}

// Shares the integers script with glGetIntegerv. The target is logged but plays no part in the
// lookup, and showsData is not consulted.
void getTexParameteriv(GLenum target, GLenum name, GLint* values) {
  FakeIcd& fake = FakeIcd::instance();
  fake.record(kGetTexParameterivSlot, {argWord(target), argWord(name), argWord(values)},
              glText("glGetTexParameteriv", target, name, values));
  answer(fake.integers, name, values);
}

void answerQueries(IcdProcTable& table) {
  table.slots[kGenTexturesSlot] = reinterpret_cast<IcdProc>(&genTextures);
  table.slots[kGetTexParameterivSlot] = reinterpret_cast<IcdProc>(&getTexParameteriv);
  table.slots[kGetFloatvSlot] = reinterpret_cast<IcdProc>(&getFloatv);
  table.slots[kGetIntegervSlot] = reinterpret_cast<IcdProc>(&getIntegerv);
  table.slots[kGetStringSlot] = reinterpret_cast<IcdProc>(&getString);
}

// The extension entries: each records its arguments under its own slot.
constexpr const char* kExtensionNames[] = {"glAddSwapHintRectWIN", "glBufferRegionEnabled", "glNewBufferRegion",
                                           "glDeleteBufferRegion", "glReadBufferRegion", "glDrawBufferRegion",
                                           "glQLKTXVertexArray"};

template <int Index, typename F>
struct ExtensionRecorder;
// Index is the position in kExtensionNames. Logged slots count down from -10, so position 6 is
// logged as -16, apart from the table's slots and from the -1 of the plain extension entry.
template <int Index, typename R, typename... A>
struct ExtensionRecorder<Index, R(A...)> {
  static R call(A... args) {
    std::vector<std::uint64_t> words{argWord(args)...};
    std::string text = callText(FakeIcd::kExtensionSlot - Index, {argText(args)...}, words);
    FakeIcd::instance().record(FakeIcd::kExtensionSlot - Index, std::move(words), std::move(text));
    // Among the seven signatures GLint is returned by glBufferRegionEnabled alone, so the return
    // type is enough to pick the scripted answer.
    if constexpr (std::is_same_v<R, GLint>) {
      return FakeIcd::instance().bufferRegionEnabled;
    } else if constexpr (!std::is_void_v<R>) {
      // Uses the position, not the logged slot: glNewBufferRegion at position 2 returns 0x1002 as
      // its region.
      return slotResult<R>(Index);
    }
  }
};

PROC extensionEntry(std::string_view name) {
  using Proc = void (*)();
  // The order must match kExtensionNames, since the position ties together name, function and
  // logged slot. The signatures must be those the callers use, because the casts hide a mismatch.
  const Proc entries[] = {
      reinterpret_cast<Proc>(&ExtensionRecorder<0, void(GLint, GLint, GLsizei, GLsizei)>::call),
      reinterpret_cast<Proc>(&ExtensionRecorder<1, GLint()>::call),
      reinterpret_cast<Proc>(&ExtensionRecorder<2, void*(GLenum)>::call),
      reinterpret_cast<Proc>(&ExtensionRecorder<3, void(void*)>::call),
      reinterpret_cast<Proc>(&ExtensionRecorder<4, void(void*, GLint, GLint, GLsizei, GLsizei)>::call),
      reinterpret_cast<Proc>(&ExtensionRecorder<5, void(void*, GLint, GLint, GLsizei, GLsizei, GLint, GLint)>::call),
      reinterpret_cast<Proc>(&ExtensionRecorder<6, void(const GLfloat*, const GLfloat*, const GLfloat*, const GLuint*,
                                                        const GLuint*, const GLuint*, GLint, GLint)>::call),
  };
  for (std::size_t i = 0; i < std::size(kExtensionNames); ++i) {
    if (name == kExtensionNames[i]) return reinterpret_cast<PROC>(entries[i]);
  }
  return nullptr;
}

}  // namespace

std::string hex(const void* handle) {
  char text[32];
  std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

// The Drv entries.
struct Entries {
  static FakeIcd& fake() { return FakeIcd::instance(); }
  // Logs the creation number instead of the address, so expected texts stay the same between runs.
  // contextOf takes mutex_, which is not recursive, so this must not be called with the lock held.
  static std::string id(DHGLRC handle) {
    FakeIcd::Context* context = fake().contextOf(handle);
    return context != nullptr ? number(context->id) : "?";
  }

  static BOOL validateVersion(ULONG version) {
    fake().log("DrvValidateVersion(" + number(version) + ")");
    return fake().validates ? TRUE : FALSE;
  }
  static void setCallbackProcs(INT count, IcdProc* procs) {
    fake().log("DrvSetCallbackProcs(" + number(count) + ")");
    std::lock_guard lock(fake().mutex_);
    // count says how many pointers procs holds; a shorter list leaves the remaining callbacks as
    // they were.
    if (count >= 1) fake().setCurrentValue_ = reinterpret_cast<IcdSetCurrentValueProc>(procs[0]);
    if (count >= 2) fake().getCurrentValue_ = reinterpret_cast<IcdGetCurrentValueProc>(procs[1]);
    if (count >= 3) fake().getDhglrc_ = reinterpret_cast<IcdGetDhglrcProc>(procs[2]);
  }
  static DHGLRC createContext(HDC dc) {
    fake().log("DrvCreateContext(" + hex(dc) + ")");
    return fake().create();
  }
  static DHGLRC createLayerContext(HDC dc, INT layerPlane) {
    fake().log("DrvCreateLayerContext(" + hex(dc) + ", " + number(layerPlane) + ")");
    return fake().create();
  }
  static const IcdProcTable* setContext(HDC dc, DHGLRC handle, IcdSetProcTableProc setProcTable) {
    fake().log("DrvSetContext(" + hex(dc) + ", " + id(handle) + ")");
    FakeIcd::Context* context = fake().contextOf(handle);
    // Refusing before anything is stored keeps the thread's earlier current value and the
    // context's earlier callback.
    if (context == nullptr || fake().refusesSetContext) return nullptr;
    context->setProcTable = setProcTable;
    // From here on record can attribute this thread's GL calls to the context. The callback must
    // have arrived through DrvSetCallbackProcs by now.
    fake().setCurrentValue_(context);
    return &context->table;
  }
  static BOOL releaseContext(DHGLRC handle) {
    fake().log("DrvReleaseContext(" + id(handle) + ")");
    fake().setCurrentValue_(nullptr);
    return TRUE;
  }
  // The context stays in contexts_, so its handle still resolves in the log and its number is not
  // given out again.
  static BOOL deleteContext(DHGLRC handle) {
    fake().log("DrvDeleteContext(" + id(handle) + ")");
    return TRUE;
  }
  static BOOL copyContext(DHGLRC source, DHGLRC destination, UINT mask) {
    fake().log("DrvCopyContext(" + id(source) + ", " + id(destination) + ", " + hex(reinterpret_cast<void*>(std::uintptr_t{mask})) + ")");
    return TRUE;
  }
  static BOOL shareLists(DHGLRC source, DHGLRC target) {
    fake().log("DrvShareLists(" + id(source) + ", " + id(target) + ")");
    return TRUE;
  }
  // Passes no text, so this call appears as an empty string in glTrace while glCalls keeps its
  // argument.
  static void extension(GLint value) { fake().record(-1, {argWord(value)}); }
  static PROC getProcAddress(LPCSTR name) {
    fake().log(std::string("DrvGetProcAddress(") + name + ")");
    // Names in the set are settled here, even if extensionEntry does not know them and returns
    // null.
    if (fake().extensionEntries.contains(name)) return extensionEntry(name);
    if (std::strcmp(name, "glFakeExtensionQL") != 0) return nullptr;
    return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(&extension));
  }
  static BOOL describeLayerPlane(HDC dc, INT format, INT plane, UINT bytes, LPLAYERPLANEDESCRIPTOR descriptor) {
    fake().log("DrvDescribeLayerPlane(" + hex(dc) + ", " + number(format) + ", " + number(plane) + ", " +
               number(bytes) + ")");
    if (descriptor != nullptr) descriptor->iLayerPlane = static_cast<BYTE>(plane);
    return TRUE;
  }
  static INT setLayerPaletteEntries(HDC dc, INT plane, INT start, INT count, const COLORREF* colours) {
    // The first colour is read whatever count says, so the array needs at least one entry.
    fake().log("DrvSetLayerPaletteEntries(" + hex(dc) + ", " + number(plane) + ", " + number(start) + ", " +
               number(count) + ", " + number(colours[0]) + ")");
    return count;
  }
  static INT getLayerPaletteEntries(HDC dc, INT plane, INT start, INT count, COLORREF* colours) {
    fake().log("DrvGetLayerPaletteEntries(" + hex(dc) + ", " + number(plane) + ", " + number(start) + ", " +
               number(count) + ")");
    // Start 4 with count 3 yields 4, 5, 6, which lets a test check that the start index arrived.
    for (INT i = 0; i < count; ++i) colours[i] = static_cast<COLORREF>(start + i);
    return count;
  }
  static BOOL realizeLayerPalette(HDC dc, INT plane, BOOL realize) {
    fake().log("DrvRealizeLayerPalette(" + hex(dc) + ", " + number(plane) + ", " + number(realize) + ")");
    return TRUE;
  }
  static BOOL swapLayerBuffers(HDC dc, UINT planes) {
    fake().log("DrvSwapLayerBuffers(" + hex(dc) + ", " + number(planes) + ")");
    return TRUE;
  }
};

// Allocated once and not deleted, so Drv entries that run during process exit still find a live
// mutex and logs.
FakeIcd& FakeIcd::instance() {
  static FakeIcd& fake = *new FakeIcd;
  return fake;
}

void* FakeIcd::lookup(std::string_view symbol) {
  struct Export {
    std::string_view name;
    void (*procedure)();
  };
  static const Export exports[] = {
      {"DrvValidateVersion", reinterpret_cast<void (*)()>(&Entries::validateVersion)},
      {"DrvSetCallbackProcs", reinterpret_cast<void (*)()>(&Entries::setCallbackProcs)},
      {"DrvCreateContext", reinterpret_cast<void (*)()>(&Entries::createContext)},
      {"DrvCreateLayerContext", reinterpret_cast<void (*)()>(&Entries::createLayerContext)},
      {"DrvSetContext", reinterpret_cast<void (*)()>(&Entries::setContext)},
      {"DrvReleaseContext", reinterpret_cast<void (*)()>(&Entries::releaseContext)},
      {"DrvDeleteContext", reinterpret_cast<void (*)()>(&Entries::deleteContext)},
      {"DrvCopyContext", reinterpret_cast<void (*)()>(&Entries::copyContext)},
      {"DrvShareLists", reinterpret_cast<void (*)()>(&Entries::shareLists)},
      {"DrvGetProcAddress", reinterpret_cast<void (*)()>(&Entries::getProcAddress)},
      {"DrvDescribeLayerPlane", reinterpret_cast<void (*)()>(&Entries::describeLayerPlane)},
      {"DrvSetLayerPaletteEntries", reinterpret_cast<void (*)()>(&Entries::setLayerPaletteEntries)},
      {"DrvGetLayerPaletteEntries", reinterpret_cast<void (*)()>(&Entries::getLayerPaletteEntries)},
      {"DrvRealizeLayerPalette", reinterpret_cast<void (*)()>(&Entries::realizeLayerPalette)},
      {"DrvSwapLayerBuffers", reinterpret_cast<void (*)()>(&Entries::swapLayerBuffers)},
  };
  for (const Export& entry : exports) {
    if (entry.name == symbol) return reinterpret_cast<void*>(entry.procedure);
  }
  return nullptr;
}

void FakeIcd::install(std::string_view image) {
  {
    std::lock_guard lock(mutex_);
    driverCalls_.clear();
    // glCalls_, glTexts_ and glCallThreads_ run in parallel, index by index, so they are cleared
    // together and filled together in record.
    glCalls_.clear();
    glTexts_.clear();
    glCallThreads_.clear();
    // Frees the contexts, so older handles and table references dangle. No thread may still have
    // one current when it next makes a GL call, because record reads its id. The library's
    // callbacks are kept.
    contexts_.clear();
  }
  strings.clear();
  integers.clear();
  floats.clear();
  extensionEntries.clear();
  bufferRegionEnabled = 1;
  validates = true;
  showsData = false;
  nextTextureName = 1;
  refusesSetContext = false;
  refusesCreate = false;
  qlp::registerFakeImage(image, qlp::FakeImage{&FakeIcd::lookup});
}

void FakeIcd::uninstall() {
  std::lock_guard lock(mutex_);
  contexts_.clear();
}

std::vector<std::string> FakeIcd::driverCalls() {
  std::lock_guard lock(mutex_);
  return driverCalls_;
}

std::vector<GlCall> FakeIcd::glCalls() {
  std::lock_guard lock(mutex_);
  return glCalls_;
}

std::vector<GlCall> FakeIcd::glCalls(std::uint32_t thread) {
  std::lock_guard lock(mutex_);
  std::vector<GlCall> calls;
  for (std::size_t i = 0; i < glCalls_.size(); ++i) {
    if (glCallThreads_[i] == thread) calls.push_back(glCalls_[i]);
  }
  return calls;
}

std::vector<std::string> FakeIcd::glTrace(std::uint32_t thread) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < glCalls_.size(); ++i) {
    if (glCallThreads_[i] == thread) texts.push_back(glTexts_[i]);
  }
  return texts;
}

void FakeIcd::clearLogs() {
  std::lock_guard lock(mutex_);
  driverCalls_.clear();
  glCalls_.clear();
  glTexts_.clear();
  glCallThreads_.clear();
}

// Contexts count from 1; 0 or a number not yet created makes at throw std::out_of_range. The
// reference outlives the lock and holds until install or uninstall.
IcdProcTable& FakeIcd::table(int context) {
  std::lock_guard lock(mutex_);
  return contexts_.at(context - 1)->table;
}

void FakeIcd::notify(int context) {
  Context* record;
  {
    // The lock covers the lookup alone. The callback is library code, and if it came back into the
    // fake with mutex_ held it would deadlock.
    std::lock_guard lock(mutex_);
    record = contexts_.at(context - 1).get();
  }
  record->setProcTable(&record->table);
}

DHGLRC FakeIcd::handle(int context) {
  std::lock_guard lock(mutex_);
  return reinterpret_cast<DHGLRC>(contexts_.at(context - 1).get());
}

DHGLRC FakeIcd::currentHandle() { return getDhglrc_(); }

void FakeIcd::record(int slot, std::vector<std::uint64_t> args, std::string text) {
  // Asked before locking, since this too runs library code. Without a callback or a current
  // context the call is logged under context 0.
  auto* current = static_cast<Context*>(getCurrentValue_ != nullptr ? getCurrentValue_() : nullptr);
  std::lock_guard lock(mutex_);
  glCalls_.push_back(GlCall{current != nullptr ? current->id : 0, slot, std::move(args)});
  glTexts_.push_back(std::move(text));
  glCallThreads_.push_back(GetCurrentThreadId());
}

void FakeIcd::log(std::string entry) {
  std::lock_guard lock(mutex_);
  driverCalls_.push_back(std::move(entry));
}

// Compares addresses without following the handle, so an unknown one safely gives null.
FakeIcd::Context* FakeIcd::contextOf(DHGLRC handle) {
  std::lock_guard lock(mutex_);
  for (const auto& context : contexts_) {
    if (reinterpret_cast<DHGLRC>(context.get()) == handle) return context.get();
  }
  return nullptr;
}

DHGLRC FakeIcd::create() {
  if (refusesCreate) return 0;
  auto context = std::make_unique<Context>();
  fillTable(context->table);
  std::lock_guard lock(mutex_);
  // Numbering and appending under one lock keeps two threads from getting the same number. The
  // table was filled before, while no other thread could see the context.
  context->id = static_cast<int>(contexts_.size()) + 1;
  contexts_.push_back(std::move(context));
  // The local pointer is empty after the move, so the address is taken from the stored one.
  return reinterpret_cast<DHGLRC>(contexts_.back().get());
}

}  // namespace qltest
