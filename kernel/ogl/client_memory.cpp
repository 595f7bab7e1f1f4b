// Securing client memory for the escape handlers.
#include "client_memory.h"

#include <algorithm>
#include <limits>

namespace qlkx {

ClientRange::ClientRange(ULONG_PTR address, std::uint64_t length, ClientAccess access)
    : address_(address), length_(0) {
  if (length == 0) return;
  // Both bounds are checked before the cast below: a length over 32 bits would be cut and secure
  // fewer bytes than asked, and an address near the top would wrap round.
  if (length > std::numeric_limits<ULONG>::max() || address > std::numeric_limits<ULONG_PTR>::max() - length) {
    throw ClientFault{};
  }
  secure_ = EngSecureMem(reinterpret_cast<PVOID>(address), static_cast<ULONG>(length),
                         access == ClientAccess::Write ? PAGE_READWRITE : PAGE_READONLY);
  if (secure_ == nullptr) throw ClientFault{};
  length_ = static_cast<std::size_t>(length);
}

ClientRange::~ClientRange() {
  if (secure_ != nullptr) EngUnsecureMem(secure_);
}

std::size_t copyClientText(ULONG_PTR address, char* out, std::size_t limit) {
  std::size_t copied = 0;
  while (copied + 1 < limit) {
    const std::uint64_t at = std::uint64_t{address} + copied;
    // A chunk ends at the page edge, so a text that stops there never needs the next page mapped:
    // at 0x1FFE the first chunk is 2 bytes, later ones up to 4096.
    const std::size_t toPageEnd = kClientPageBytes - static_cast<std::size_t>(at % kClientPageBytes);
    const std::size_t chunk = std::min(toPageEnd, limit - 1 - copied);
    ClientRange range(static_cast<ULONG_PTR>(at), chunk, ClientAccess::Read);
    const auto* text = reinterpret_cast<const char*>(range.data());
    for (std::size_t i = 0; i < chunk; ++i) {
      if (text[i] == '\0') {
        out[copied] = '\0';
        return copied;
      }
      out[copied++] = text[i];
    }
  }
  // Reached when limit - 1 characters held no terminator; with limit 0 nothing is written.
  if (limit > 0) out[copied] = '\0';
  return copied;
}

}  // namespace qlkx
