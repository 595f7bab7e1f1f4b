// The data object the display control panel hands its handlers: the display
// device's name in global memory, in one format.
#include <atomic>
#include <cstring>
#include <new>

#include "qlp/property_sheet.h"

namespace qlp::shell {
namespace {

// One interface's object, counted; it goes at its last release.
template <class Interface, const IID& kIid>
class Counted : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The output is already null at this point, so a refused caller is not left with a stale
    // pointer.
    if (riid != IID_IUnknown && riid != kIid) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual, so that the delete in Release() runs the derived destructor; protected, so that
  // outside code has to go through Release().
  virtual ~Counted() = default;

 private:
  // Starts at zero, so whoever creates an object must call AddRef() before handing it out.
  std::atomic<ULONG> refs_{0};
};

FORMATETC deviceFormat() { return FORMATETC{kDisplayDeviceFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Walks a list of one format, or of none when offers_ is false; position_ counts the entries
// passed.
class FormatEnumerator final : public Counted<IEnumFORMATETC, IID_IEnumFORMATETC> {
 public:
  explicit FormatEnumerator(bool offers) : offers_(offers) {}
  HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) override {
    ULONG given = 0;
    if (count > 0 && formats != nullptr && offers_ && position_ == 0) {
      formats[0] = deviceFormat();
      given = 1;
      ++position_;
    }
    if (fetched != nullptr) *fetched = given;
    // Asking for more than is left still delivers what there is: a first Next(3) fills one entry,
    // sets fetched to 1 and returns S_FALSE.
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    position_ += count;
    // Reaching the end exactly is a success: from the start, Skip(1) gives S_OK and Skip(2) gives
    // S_FALSE.
    return offers_ && position_ <= 1 ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFORMATETC** copy) override {
    if (copy == nullptr) return E_POINTER;
    auto* twin = new (std::nothrow) FormatEnumerator(offers_);
    *copy = twin;
    if (twin == nullptr) return E_OUTOFMEMORY;
    // The twin goes on from the same place, and from then on the two move independently.
    twin->position_ = position_;
    twin->AddRef();
    return S_OK;
  }

 private:
  ~FormatEnumerator() override = default;
  bool offers_;
  ULONG position_ = 0;
};

class DisplayDataObject final : public Counted<IDataObject, IID_IDataObject> {
 public:
  explicit DisplayDataObject(DataObjectContents contents) : contents_(std::move(contents)) {}
  // The tymed test is a bit test, so a caller that accepts several media is served as long as
  // global memory is among them. Each call allocates a new block, and the null last field of the
  // medium leaves freeing it to the receiver.
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    if (!contents_.offersFormat || format->cfFormat != kDisplayDeviceFormat || (format->tymed & TYMED_HGLOBAL) == 0) {
      return DV_E_FORMATETC;
    }
    // The units include the terminator when they come from deviceNameContents(): a one-letter name
    // has two units and takes 4 bytes.
    const SIZE_T bytes = contents_.units.size() * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    if (memory == nullptr) return E_OUTOFMEMORY;
    if (bytes > 0) {
      // GHND memory is moveable, so it has to be locked to get an address to copy to.
      std::memcpy(GlobalLock(memory), contents_.units.data(), bytes);
      GlobalUnlock(memory);
    }
    *medium = STGMEDIUM{TYMED_HGLOBAL, memory, nullptr};
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    return format != nullptr && contents_.offersFormat && format->cfFormat == kDisplayDeviceFormat ? S_OK
                                                                                                  : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override {
    if (enumerator == nullptr) return E_POINTER;
    *enumerator = nullptr;
    // Only formats that can be read are listed, in line with SetData(), which takes none.
    if (direction != DATADIR_GET) return E_NOTIMPL;
    // With no format on offer the caller still gets an enumerator, an empty one.
    auto* formats = new (std::nothrow) FormatEnumerator(contents_.offersFormat);
    if (formats == nullptr) return E_OUTOFMEMORY;
    formats->AddRef();
    *enumerator = formats;
    return S_OK;
  }
  HRESULT DAdvise(FORMATETC*, DWORD, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(void**) override { return E_NOTIMPL; }

 private:
  ~DisplayDataObject() override = default;
  DataObjectContents contents_;
};

}  // namespace

DataObjectContents deviceNameContents(const std::string& name) {
  DataObjectContents contents;
  // Each byte becomes one unit without decoding. The cast keeps a byte such as 0xE9 at 0x00E9,
  // where a signed char would widen to 0xFFE9.
  for (char c : name) contents.units.push_back(static_cast<unsigned char>(c));
  contents.units.push_back(0);
  return contents;
}

// The caller receives the one reference and must release it; null means the object could not be
// allocated.
IDataObject* makeDataObject(const DataObjectContents& contents) {
  auto* object = new (std::nothrow) DisplayDataObject(contents);
  if (object != nullptr) object->AddRef();
  return object;
}

}  // namespace qlp::shell
