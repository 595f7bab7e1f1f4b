// Device requests: EngDeviceIoControl hands one request at a time to the
// miniport's start-I/O callback and turns the status it reports into the
// caller's result.
#include <algorithm>

#include "ddk/eng.h"
#include "videoport/videoport_internal.h"

namespace {

// The statuses a miniport reports are Win32 error numbers (below 0x10000,
// passed on as they are) or kernel statuses, which map to their Win32
// errors; an unlisted failure status becomes ERROR_GEN_FAILURE.
constexpr struct {
  NTSTATUS status;
  DWORD error;
} kStatusErrors[] = {
    {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
    {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
    {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
    {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
    {STATUS_CONFLICTING_ADDRESSES, 487},  // ERROR_INVALID_ADDRESS
    {STATUS_INVALID_VIEW_SIZE, ERROR_ACCESS_DENIED},
    {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
    {STATUS_OBJECT_NAME_INVALID, 123},  // ERROR_INVALID_NAME
    {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
    {STATUS_DEVICE_DOES_NOT_EXIST, ERROR_DEV_NOT_EXIST},
    {STATUS_NOT_FOUND, 1168},  // ERROR_NOT_FOUND
};

DWORD errorOf(VP_STATUS status) {
  if (status < 0x10000) return status;
  for (const auto& entry : kStatusErrors) {
    if (static_cast<VP_STATUS>(entry.status) == status) return entry.error;
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace

extern "C" DWORD EngDeviceIoControl(HANDLE hDevice, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                    LPDWORD bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  qlp::videoport::Device* device = qlp::videoport::deviceOfHandle(hDevice);
  if (device == nullptr) return ERROR_INVALID_HANDLE;
  STATUS_BLOCK status{};
  VIDEO_REQUEST_PACKET request{code, &status, inSize > 0 ? in : nullptr, inSize, outSize > 0 ? out : nullptr,
                               outSize};
  BOOLEAN handled;
  {
    std::lock_guard serialised(device->serialised);
    handled = device->callbacks.HwStartIO(device->extension, &request);
  }
  if (!handled) return ERROR_INVALID_FUNCTION;
  if (bytesReturned != nullptr) {
    *bytesReturned = static_cast<DWORD>(std::min<ULONG_PTR>(status.Information, outSize));
  }
  return errorOf(status.Status);
}
