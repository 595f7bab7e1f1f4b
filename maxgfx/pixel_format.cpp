/*
 * Ranks the display's pixel formats and gives a DC the winner. The first caller scores every
 * describable format and stores the winning index in an atomic shared by the process, where 0
 * means not chosen yet; later callers skip the search. The chosen format is then described again,
 * because SetPixelFormat takes the descriptor and the caller gets its flags. The extension lookup
 * stands apart from this.
 */
#include "pixel_format.h"

#include <win32/message_box.h>

#include <cstring>

#include "gfx_process.h"

namespace qlgfx {

std::optional<int> scorePixelFormat(const PIXELFORMATDESCRIPTOR& pfd) {
  constexpr DWORD kNeeded = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  if ((pfd.dwFlags & kNeeded) != kNeeded || pfd.iPixelType != PFD_TYPE_RGBA ||
      pfd.cDepthBits <= 15 || pfd.cColorBits < 15) {
    return std::nullopt;
  }
  // Each bonus outweighs all smaller ones together (1 + 2 + 4 + 8 = 15, below 16). A generic
  // format without acceleration reaches at most 31 - 32 = -1, so any candidate that is not generic
  // beats it; an accelerated generic one gets its 32 back.
  int score = 0;
  if (pfd.cStencilBits == 0) score += 1;
  if (pfd.cAccumBits == 0) score += 2;
  if (pfd.bReserved == 0) score += 4;
  if (pfd.iLayerType == 0) score += 8;
  if (pfd.dwFlags & PFD_SWAP_COPY) score += 16;
  if (pfd.dwFlags & PFD_GENERIC_FORMAT) score -= 32;
  if (pfd.dwFlags & PFD_GENERIC_ACCELERATED) score += 32;
  return score;
}

int choosePixelFormat(int count, const DescribeFormat& describe) {
  int best = -32;
  int chosen = 1;
  for (int i = 1; i <= count; ++i) {
    PIXELFORMATDESCRIPTOR pfd{};
    if (!describe(i, pfd)) {
      continue;
    }
    const std::optional<int> score = scorePixelFormat(pfd);
    // The strict comparison keeps the lowest index among equal scores.
    if (score && *score > best) {
      best = *score;
      chosen = i;
    }
  }
  return chosen;
}

DWORD SetDCPixelFormat(HDC dc) {
  // A format that cannot be described is reported and left out.
  const auto describe = [dc](int index, PIXELFORMATDESCRIPTOR& pfd) {
    pfd = PIXELFORMATDESCRIPTOR{};
    if (DescribePixelFormat(dc, index, sizeof pfd, &pfd) != 0) return true;
    pfd = PIXELFORMATDESCRIPTOR{};
    MessageBoxA(nullptr, "OGLGFX: SetDCPixelFormat: DescribePixelFormat Failed", "Error", MB_OK);
    return false;
  };
  std::atomic<int>& cached = gfxProcess().pixelFormat;
  int index = cached.load();
  if (index == 0) {
    // With a null descriptor the call only returns the highest format index.
    const int count = DescribePixelFormat(dc, 0, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
    int chosen = choosePixelFormat(count, describe);
    // Two windows choosing at once keep the first choice.
    index = cached.compare_exchange_strong(index, chosen) ? chosen : index;
  }
  PIXELFORMATDESCRIPTOR pfd{};
  describe(index, pfd);
  if (!SetPixelFormat(dc, index, &pfd)) {
    MessageBoxA(nullptr, "OGLGFX: SetDCPixelFormat: SetPixelFormat Failed", "Error", MB_OK);
  }
  return pfd.dwFlags;
}

int HasGlExtension(const char* extensions, const char* name) {
  if (extensions == nullptr || name == nullptr) {
    return 0;
  }
  return std::strstr(extensions, name) != nullptr ? 1 : 0;
}

}  // namespace qlgfx
