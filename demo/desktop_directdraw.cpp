// qldesktop --directdraw: after the desktop, DirectDraw on the same
// display: the driver's caps and heaps, the monitor's name from its EDID
// block, a primary with a back buffer holding a copy of the desktop, a
// sprite stretched twice its size into the back buffer, and a flip.
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "desktop.h"
#include "qlp/directdraw.h"
#include "qlp/kernel.h"

namespace qldesktop {
namespace {

// The pattern halves this side and the stretch doubles it, so it should stay even.
constexpr DWORD kSpriteSide = 32;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

qldemo::StepResult failed(const std::string& step, const std::string& detail) {
  return qldemo::StepFailure{step, detail};
}

// Concentric squares of two colours.
std::uint32_t spriteColour(DWORD x, DWORD y) {
  // The distance from the centre runs from 0 at 15 and 16 to 15 at 0 and 31. The larger of the two
  // axes makes square rings, 4 pixels wide and alternating: red in the middle 8 x 8, the light
  // colour at the rim.
  const auto distance = [](DWORD v) { return v < kSpriteSide / 2 ? kSpriteSide / 2 - 1 - v : v - kSpriteSide / 2; };
  return (std::max(distance(x), distance(y)) / 4) % 2 == 0 ? 0xC03030 : 0xF0F0F0;
}

}  // namespace

// Returns the first name found on any video device; a monitor without a name block is passed over
// and the search goes on.
std::string monitorName() {
  for (const qlp::VideoDevice& device : qlp::videoDevices()) {
    for (const qlp::VideoChild& child : qlp::videoChildren(device.handle)) {
      const std::vector<std::uint8_t>& edid = child.descriptor;
      // The base EDID block is 128 bytes; the size check lets the fixed offsets below be read
      // without further tests.
      if (child.type != ChildMonitor || edid.size() < 128) continue;
      // The four descriptor blocks; a name block is 00 00 00 FC 00 and 13
      // characters ended by a line feed.
      for (std::size_t at = 54; at + 18 <= 126; at += 18) {
        if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 3] != 0xFC) continue;
        std::string name;
        // A name that fills all 13 characters has no line feed, so the end of the descriptor stops
        // the loop too.
        for (std::size_t i = at + 5; i < at + 18 && edid[i] != 0x0A; ++i) name.push_back(static_cast<char>(edid[i]));
        return name;
      }
    }
  }
  return {};
}

// Expects the desktop to be on the primary already, and bits to be the display's current depth,
// since the sprite's pixels are written in it. The lines gathered before a failure stay with the
// caller, who prints them first.
qldemo::StepResult flipWithDirectDraw(unsigned bits, std::vector<std::string>& lines) {
  auto dd = qlp::ddraw::DirectDraw::open();
  if (dd == nullptr) return failed("open DirectDraw", "the display offers no DirectDraw");
  const DDCORECAPS& caps = dd->halInfo().ddCaps;
  lines.push_back("DirectDraw caps " + hex(caps.dwCaps) + ", colour-key caps " + hex(caps.dwCKeyCaps) +
                  ", effect caps " + hex(caps.dwFXCaps));
  for (std::size_t i = 0; i < dd->heaps().size(); ++i) {
    const VIDEOMEMORY& h = dd->heaps()[i];
    lines.push_back("DirectDraw heap " + std::to_string(i) + ": at " + hex(static_cast<std::uint32_t>(h.fpStart)) + ", " +
                    std::to_string(h.dwWidth) + " bytes by " + std::to_string(h.dwHeight) + " rows");
  }
  const std::string monitor = monitorName();
  lines.push_back("monitor: " + (monitor.empty() ? std::string("none read") : "\"" + monitor + "\""));

  qlp::ddraw::Surface* primary = nullptr;
  if (dd->createPrimary(true, primary) != DD_OK) return failed("create the primary", "no back buffer");
  qlp::ddraw::Surface* back = primary->backBuffer;
  // Null rectangles mean the whole of both surfaces. Without this copy the flip would show the
  // sprite without the desktop around it.
  if (HRESULT r = dd->blt(back, nullptr, primary, nullptr, DDBLT_WAIT, nullptr); r != DD_OK) {
    return failed("copy the desktop into the back buffer", hex(static_cast<std::uint32_t>(r)));
  }
  qlp::ddraw::Surface* sprite = nullptr;
  if (dd->createOffscreen(kSpriteSide, kSpriteSide, sprite) != DD_OK) return failed("create the sprite", "no room");
  std::uint8_t* pixels = nullptr;
  LONG pitch = 0;
  if (dd->lock(sprite, true, pixels, pitch) != DD_OK) return failed("draw the sprite", "the lock failed");
  const DWORD bytes = bits / 8;
  for (DWORD y = 0; y < kSpriteSide; ++y) {
    for (DWORD x = 0; x < kSpriteSide; ++x) {
      const std::uint32_t p = pixelOf(spriteColour(x, y), bits);
      // Rows advance by the pitch the lock returned, which may be wider than the sprite's own
      // bytes.
      std::memcpy(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch) + x * bytes, &p, bytes);
    }
  }
  // The lock has to end before the sprite serves as a blit source: DirectDraw refuses to blit a
  // locked surface.
  dd->unlock(sprite);
  const RECTL to{Layout::kSpriteX, Layout::kSpriteY, Layout::kSpriteX + 2 * static_cast<LONG>(kSpriteSide),
                 Layout::kSpriteY + 2 * static_cast<LONG>(kSpriteSide)};
  // The count is taken before the stretch and compared after it: if it has not moved, the driver
  // did the blit and not DirectDraw's software path.
  const std::size_t software = dd->softwareBlits();
  if (HRESULT r = dd->blt(back, &to, sprite, nullptr, DDBLT_WAIT, nullptr); r != DD_OK) {
    return failed("stretch the sprite", hex(static_cast<std::uint32_t>(r)));
  }
  lines.push_back("sprite " + std::to_string(kSpriteSide) + " x " + std::to_string(kSpriteSide) + " stretched to " +
                  std::to_string(2 * kSpriteSide) + " x " + std::to_string(2 * kSpriteSide) + " in the back buffer at " +
                  hex(static_cast<std::uint32_t>(back->global.fpVidMem)) + " by " +
                  (dd->softwareBlits() == software ? "the driver" : "DirectDraw"));
  // The flip comes last, so the copy and the stretch are both finished in the hidden buffer before
  // it is shown.
  if (HRESULT r = dd->flip(primary, true); r != DD_OK) return failed("flip", hex(static_cast<std::uint32_t>(r)));
  lines.push_back("flipped: the display shows the back buffer");
  return {};
}

}  // namespace qldesktop
