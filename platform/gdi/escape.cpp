// ExtEscape: the receiver works on private copies of the caller's buffers.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "gdi/display_internal.h"
#include "user/window_system_internal.h"
#include "win32/gdi32.h"
#include "win32/kernel32.h"

namespace {

// The output copy is followed by this many zero bytes, never copied back, so
// that a receiver writing a little past the output size damages nothing. In
// the fuzzing build they are poisoned instead, so that such a write is
// reported.
constexpr std::size_t kOutputSlack = 64;

void poisonSlack([[maybe_unused]] std::byte* slack) {
#ifdef QL_FUZZING
  ASAN_POISON_MEMORY_REGION(slack, kOutputSlack);
#endif
}

void unpoisonSlack([[maybe_unused]] std::byte* slack) {
#ifdef QL_FUZZING
  ASAN_UNPOISON_MEMORY_REGION(slack, kOutputSlack);
#endif
}

// Returns null instead of throwing when memory runs out, so ExtEscape can report the failure as an
// error code.
std::unique_ptr<std::byte[]> zeroedBlock(std::size_t size) {
  return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[size]());
}

}  // namespace

extern "C" int ExtEscape(HDC dc, int escape, int cbInput, LPCSTR input, int cbOutput, LPSTR output) {
  HWND window = qlp::detail::windowOfDc(dc);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Negative sizes must be refused before the casts below, where -1 would become the largest
  // size_t. A null buffer is accepted when its size is 0.
  if (cbInput < 0 || cbOutput < 0 || (cbInput > 0 && input == nullptr) ||
      (cbOutput > 0 && output == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto inputSize = static_cast<std::size_t>(cbInput);
  auto outputSize = static_cast<std::size_t>(cbOutput);
  std::unique_ptr<std::byte[]> inCopy;
  std::unique_ptr<std::byte[]> outCopy;
  if (inputSize > 0) {
    inCopy = zeroedBlock(inputSize);
    if (inCopy != nullptr) std::memcpy(inCopy.get(), input, inputSize);
  }
  // For 16 output bytes the block is 80 long: 16 to copy back and 64 of slack.
  if (outputSize > 0) outCopy = zeroedBlock(outputSize + kOutputSlack);
  if ((inputSize > 0 && inCopy == nullptr) || (outputSize > 0 && outCopy == nullptr)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }

  if (outCopy != nullptr) poisonSlack(outCopy.get() + outputSize);
  int result = 0;
  bool answered = false;
  // The endpoint comes first, and while one is registered the driver is not even asked for, so no
  // boot starts here. The shared pointer keeps the endpoint alive through the call if another
  // thread replaces it.
  if (auto endpoint = qlp::detail::escapeEndpoint()) {
    qlp::EscapeCall call{dc, window, escape, std::span(inCopy.get(), inputSize),
                         std::span(outCopy.get(), outputSize)};
    result = (*endpoint)(call);
    answered = true;
  } else if (auto driver = qlp::detail::displayDriver(); driver && driver->escape != nullptr) {
    result = static_cast<int>(driver->escape(driver->device, window, static_cast<ULONG>(escape),
                                             static_cast<ULONG>(inputSize), inCopy.get(),
                                             static_cast<ULONG>(outputSize), outCopy.get()));
    answered = true;
  }
  if (outCopy != nullptr) unpoisonSlack(outCopy.get() + outputSize);
  // Copied back whatever the result is, even 0, but the caller's buffer stays untouched when
  // nobody answered.
  if (answered && outputSize > 0) std::memcpy(output, outCopy.get(), outputSize);
  // Observers also hear of calls nobody answered, with result 0, but not of those refused above.
  // The input span points into inCopy, so it is valid only until ExtEscape returns.
  const qlp::EscapeRecord record{dc, window, escape, std::span<const std::byte>(inCopy.get(), inputSize), result};
  for (const auto& observer : qlp::detail::escapeObservers()) (*observer)(record);
  return result;
}
