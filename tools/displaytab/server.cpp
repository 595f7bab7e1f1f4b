// The COM server: DllGetClassObject, DllCanUnloadNow, the class factory and
// the extension object with its page rules.
#include "server.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "about_page.h"
#include "admin_page.h"
#include "config_store.h"
#include "display_device.h"
#include "display_tab_app.h"
#include "gamma_page.h"
#include "installation.h"
#include "options_page.h"
#include "win32/kernel32.h"

namespace qltab {
namespace {

// Serves the display tab's extension object through COM and decides which property pages it adds.
// DllGetClassObject checks the class and hands out a factory; the factory creates an extension;
// Initialize() stores the data object that AddPages() later reads, so it has to run first.
// AddPages() offers pages only when the device named by that data object is the board's display
// device, and then by administrator rights and driver settings. Factories and extensions both
// count in g_objects, which DllCanUnloadNow tests, while the extensions are also listed in g_live
// so that ReclaimExtensions() can destroy those still alive.
std::atomic<long> g_objects{0};

class CShellExt;
// The extension objects alive. Those whose pages a sheet kept are never
// released by it; the module reclaims them when it is detached.
struct LiveExtensions {
  std::mutex mutex;
  std::set<CShellExt*> objects;
};
// Made at the first object and given back when the module is detached.
LiveExtensions* g_live = nullptr;
LiveExtensions& liveExtensions() {
  if (g_live == nullptr) g_live = new LiveExtensions;
  return *g_live;
}

void trace(const char* text) { OutputDebugStringA(text); }

constexpr int hexValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
}
// Reads the digits from the most significant on: each one shifts the value four bits left, so "7F"
// gives 7, then 7 * 16 + 15 = 127.
constexpr unsigned long hexAt(const char* text, int at, int digits) {
  unsigned long value = 0;
  for (int i = 0; i < digits; ++i) value = value << 4 | static_cast<unsigned long>(hexValue(text[at + i]));
  return value;
}
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as a GUID.
constexpr GUID guidOf(const char* text) {
  GUID guid{static_cast<DWORD>(hexAt(text, 1, 8)), static_cast<WORD>(hexAt(text, 10, 4)),
            static_cast<WORD>(hexAt(text, 15, 4)), {}};
  // Offsets of the digit pairs of the last eight bytes, counted with the opening brace as 0. The
  // dash at offset 24 is why the step from 22 to 25 is three, not two.
  constexpr int bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(hexAt(text, bytes[i], 2));
  return guid;
}
constexpr GUID kClassId = guidOf(qltools::CLSID_DisplayTabExtension);

class CShellExt final : public IShellExtInit, public IShellPropSheetExt {
 public:
  // The reference count starts at 0, not 1: the creator must take the first reference through
  // QueryInterface() or dispose of the object with discard().
  CShellExt() {
    trace("CShellExt::CShellExt()\r\n");
    ++g_objects;
    LiveExtensions& live = liveExtensions();
    std::lock_guard lock(live.mutex);
    live.objects.insert(this);
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Both bases carry their own IUnknown, so IID_IUnknown is tied to one of them; COM expects the
    // same pointer each time that interface is asked for.
    if (riid == IID_IShellExtInit || riid == IID_IUnknown) {
      trace("CShellExt::QueryInterface()==>IID_IShellExtInit\r\n");
      *object = static_cast<IShellExtInit*>(this);
    } else if (riid == IID_IShellPropSheetExt) {
      trace("CShellExt::QueryInterface()==>IShellPropSheetExt\r\n");
      *object = static_cast<IShellPropSheetExt*>(this);
    } else {
      trace("CShellExt::QueryInterface()==>Unknown Interface!\r\n");
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  ULONG AddRef() override {
    trace("CShellExt::AddRef()\r\n");
    return ++refs_;
  }

  ULONG Release() override {
    trace("CShellExt::Release()\r\n");
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Initialize(const void* /*folder*/, IDataObject* dataObject, HKEY /*progIdKey*/) override {
    trace("CShellExt::Initialize()\r\n");
    if (data_ != nullptr) data_->Release();
    data_ = dataObject;
    if (data_ != nullptr) data_->AddRef();
    return S_OK;
  }

  HRESULT AddPages(LPFNADDPROPSHEETPAGE addPage, LPARAM lParam) override {
    trace("CShellExt::AddPages()\r\n");
    CDisplayTabApp* app = TheApp();
    // This check and the two below end in S_OK with no page offered, so a sheet for another device
    // just goes without these pages.
    if (data_ == nullptr || addPage == nullptr || app == nullptr) return S_OK;
    std::string name;
    if (!DeviceNameOf(data_, name)) return S_OK;
    std::string device;
    std::string description;
    if (!GetDisplayDevice(0, device, description) || description != kBoardDeviceString || device != name) {
      return S_OK;
    }
    // Administrators get Options and Gamma whatever the settings say; others need the matching
    // setting to read as true. The development page hangs on its setting alone, even for
    // administrators.
    const bool administrator = qltools::IsDisplayAdmin();
    if (administrator || qltools::ReadDriverConfigBool("AllowOptionsPage", 0)) offer(*app->options, addPage, lParam);
    if (administrator || qltools::ReadDriverConfigBool("AllowGammaPage", 0)) offer(*app->gamma, addPage, lParam);
    if (qltools::ReadDriverConfigBool("ShowDevPages", 0)) offer(*app->development, addPage, lParam);
    offer(*app->about, addPage, lParam);
    if (administrator) offer(*app->administrator, addPage, lParam);
    return S_OK;
  }

  HRESULT ReplacePage(UINT, LPFNADDPROPSHEETPAGE, LPARAM) override { return E_FAIL; }

  // An object that no reference was ever taken on.
  static void discard(CShellExt* extension) { delete extension; }

 private:
  ~CShellExt() {
    if (data_ != nullptr) data_->Release();
    --g_objects;
    LiveExtensions& live = liveExtensions();
    std::lock_guard lock(live.mutex);
    live.objects.erase(this);
  }
  friend void qltab::ReclaimExtensions();

  // A sheet page from the page object's record; the page holds a reference
  // on this object for as long as the sheet keeps it (never given back).
  void offer(CPropertyPage& page, LPFNADDPROPSHEETPAGE addPage, LPARAM lParam) {
    HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page.m_psp);
    if (handle == nullptr) return;
    // The reference is taken before the callback gets the page and undone if the callback refuses
    // it. A refused page handle still belongs to this code, so it is destroyed here.
    AddRef();
    if (!addPage(handle, lParam)) {
      DestroyPropertySheetPage(handle);
      Release();
    }
  }

  std::atomic<ULONG> refs_{0};
  IDataObject* data_ = nullptr;
};

class CShellExtClassFactory final : public IClassFactory {
 public:
  CShellExtClassFactory() {
    trace("CShellExtClassFactory::CShellExtClassFactory()\r\n");
    ++g_objects;
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    trace("CShellExtClassFactory::QueryInterface()\r\n");
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }

  ULONG AddRef() override { return ++refs_; }

  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    trace("CShellExtClassFactory::CreateInstance()\r\n");
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* extension = new (std::nothrow) CShellExt;
    if (extension == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = extension->QueryInterface(riid, object);
    // Asked for an interface it does not have, the object is nobody's.
    if (FAILED(result)) CShellExt::discard(extension);
    return result;
  }

  HRESULT LockServer(BOOL) override { return S_OK; }

  static void discard(CShellExtClassFactory* factory) { delete factory; }

 private:
  ~CShellExtClassFactory() { --g_objects; }
  std::atomic<ULONG> refs_{0};
};

}  // namespace

const CLSID& DisplayTabClassId() { return kClassId; }

void ReclaimExtensions() {
  // Works on a copy with the mutex released: each destructor locks that mutex and erases its
  // object from the set, so deleting under the lock would lock it twice and disturb the loop.
  // References still outstanding are ignored, and g_live goes last because the destructors use it.
  std::set<CShellExt*> left;
  {
    LiveExtensions& live = liveExtensions();
    std::lock_guard lock(live.mutex);
    left = live.objects;
  }
  for (CShellExt* extension : left) delete extension;
  delete g_live;
  g_live = nullptr;
}

long ModuleObjectCount() { return g_objects.load(); }

bool DeviceNameOf(IDataObject* data, std::string& name) {
  IEnumFORMATETC* formats = nullptr;
  if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || formats == nullptr) return false;
  FORMATETC format{};
  ULONG fetched = 0;
  const HRESULT next = formats->Next(1, &format, &fetched);
  formats->Release();
  if (next != S_OK || fetched != 1) return false;
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return false;
  bool read = false;
  if (medium.tymed == TYMED_HGLOBAL) {
    // The block's size bounds the loop even when no terminator follows: 10 bytes give at most 5
    // units, and an odd last byte is dropped.
    const SIZE_T units = GlobalSize(medium.hGlobal) / sizeof(char16_t);
    if (const auto* bytes = static_cast<const unsigned char*>(GlobalLock(medium.hGlobal))) {
      name.clear();
      for (SIZE_T i = 0; i < units && name.size() < kDeviceTextBytes - 1; ++i) {
        char16_t unit = 0;
        std::memcpy(&unit, bytes + i * sizeof unit, sizeof unit);
        if (unit == 0) break;
        // Keeps the low byte only, so U+0141 becomes 0x41, 'A'; AddPages() compares the result
        // with the narrow device name.
        name.push_back(static_cast<char>(unit & 0xFF));
      }
      GlobalUnlock(medium.hGlobal);
      read = true;
    }
  }
  // Reached whether or not the data could be read, since GetData() has handed over the medium by
  // then.
  ReleaseStgMedium(&medium);
  return read;
}

}  // namespace qltab

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                             void** object) {
  qltab::trace("In DllGetClassObject\r\n");
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(rclsid == qltab::kClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) qltab::CShellExtClassFactory;
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(riid, object);
  // A failed QueryInterface() took no reference, so there is none for Release() to give back; the
  // factory is deleted directly.
  if (FAILED(result)) qltab::CShellExtClassFactory::discard(factory);
  return result;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  qltab::trace("In DLLCanUnloadNow\r\n");
  // An extension whose page a sheet kept still counts, so the answer stays S_FALSE until that
  // object is destroyed.
  return qltab::g_objects.load() == 0 ? S_OK : S_FALSE;
}
