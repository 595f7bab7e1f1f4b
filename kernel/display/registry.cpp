// The miniport's device key as the display driver and its helper images
// reach it: the registry requests of the miniport, and truth values by their
// first letter.
#include <cstring>

#include "display_driver.h"
#include "miniport/requests.h"

namespace qlnt {
namespace {

// A value is judged by its first byte; this much of it is read.
constexpr ULONG kBoolValueBytes = 256;

// Builds a registry request in kernel memory: the header, the name widened
// unit by unit (its NUL included), then `dataSize` bytes of `data`.
KernelPtr<std::byte> buildRequest(const char* name, const void* data, std::uint32_t dataSize, ULONG& bytes) {
  if (name == nullptr) return nullptr;
  const std::size_t length = std::strlen(name);
  if (length >= UINT32_MAX) return nullptr;
  const auto chars = static_cast<std::uint32_t>(length + 1);
  const std::uint64_t total = qlRegistryRequestBytes(chars, dataSize);
  if (total > UINT32_MAX) return nullptr;
  KernelPtr<std::byte> request = allocateZeroed<std::byte>(static_cast<std::size_t>(total));
  if (!request) return nullptr;
  const RegistryRequestHeader header{chars, dataSize};
  std::memcpy(request.get(), &header, sizeof header);
  auto* wide = request.get() + sizeof header;
  for (std::uint32_t i = 0; i < chars; ++i) {
    const WCHAR unit = static_cast<unsigned char>(name[i]);
    std::memcpy(wide + 2 * std::size_t{i}, &unit, sizeof unit);
  }
  if (dataSize != 0) std::memcpy(wide + 2 * std::size_t{chars}, data, dataSize);
  bytes = static_cast<ULONG>(total);
  return request;
}

}  // namespace

ULONG MiniportReadRegistry(HANDLE driver, const char* name, void* buffer, ULONG size) {
  ULONG bytes = 0;
  KernelPtr<std::byte> request = buildRequest(name, nullptr, 0, bytes);
  if (!request) return 0;
  DWORD returned = 0;
  if (EngDeviceIoControl(driver, IOCTL_QL_READ_REGISTRY, request.get(), bytes, buffer, size, &returned) != 0) {
    return 0;
  }
  return returned;
}

ULONG MiniportWriteRegistry(HANDLE driver, const char* name, const void* data, ULONG size) {
  if (data == nullptr && size != 0) return 0;
  ULONG bytes = 0;
  KernelPtr<std::byte> request = buildRequest(name, data, size, bytes);
  if (!request) return 0;
  DWORD returned = 0;
  if (EngDeviceIoControl(driver, IOCTL_QL_WRITE_REGISTRY, request.get(), bytes, nullptr, 0, &returned) != 0) {
    return 0;
  }
  return size;
}

std::optional<char> registryFirstByte(HANDLE driver, const char* name) {
  char value[kBoolValueBytes] = {};
  if (MiniportReadRegistry(driver, name, value, sizeof value) == 0) return std::nullopt;
  return value[0];
}

bool ReadRegistryBool(HANDLE driver, const char* name, bool byDefault) {
  const std::optional<char> first = registryFirstByte(driver, name);
  if (!first) return byDefault;
  return byDefault ? *first != 'F' : *first == 'T';
}

}  // namespace qlnt
