// Mipmap generation (see mipmaps.h).
#include "texture/mipmaps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/register_image.h"
#include "icd/dsm_interface.h"
#include "icd/icd_context.h"
#include "texture/texture_images.h"

namespace {

// Fills a texture's smaller levels from level 0, either in texture memory or on the CPU. The entry
// point tries the direct route first, which also reads the result back into the level images. When
// that route declines, the entry point reads back a texture that has a device handle and runs the
// box filter over the level images. Both routes report through the same callback, with 1 for the
// direct build and 0 for the software one.
constexpr int kDim1D = 0;
constexpr int kDim3D = 2;

std::uint32_t component(const BYTE* at, int bytes) {
  std::uint32_t v = 0;
  // The copy fills just the low bytes on this little-endian platform, so v must start at zero for
  // one- and two-byte components.
  std::memcpy(&v, at, static_cast<std::size_t>(bytes));
  return v;
}

void setComponent(BYTE* at, int bytes, std::uint32_t v) { std::memcpy(at, &v, static_cast<std::size_t>(bytes)); }

// The mean of four components: in integers for one and two bytes, in
// floating point (truncated) for four.
std::uint32_t mean(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, int bytes) {
  const std::uint64_t sum = std::uint64_t{a} + b + c + d + 2;
  // The 2 added to the sum makes this division round to nearest: 1, 2, 2 and 2 give 9 / 4 = 2.
  if (bytes < 4) return static_cast<std::uint32_t>(sum / 4);
  return static_cast<std::uint32_t>(static_cast<double>(sum) * 0.25);
}

}  // namespace

void dsmBuildMipmaps(OglTextureObject* texture) {
  DsmLevelImage source{};
  if (texture == nullptr || texture->targetIndex == kDim3D || texture->levelCount < 2 ||
      !dsmLevelImage(texture, 0, source)) {
    return;
  }
  const DsmTexelLayout layout = dsmTexelLayout(source.code);
  // Codes without a component layout stop here, as do images whose texel size disagrees with it,
  // since the filter steps through texels component by component.
  if (layout.components == 0 || layout.components * layout.componentBytes != source.texelBytes) return;
  const bool oneD = texture->targetIndex == kDim1D;
  const int bytes = layout.componentBytes;
  constexpr INT m = DSM_TEXTURE_MARGIN;
  for (int level = 1; level < texture->levelCount; ++level) {
    // The next image follows the one before.
    DsmLevelImage next = source;
    // The offset is the size of the source level, margins included, so it must be taken before
    // next.sliceBytes is recomputed below.
    next.image = source.image + source.sliceBytes;
    next.width = std::max(source.width / 2, 1);
    next.height = oneD ? 1 : std::max(source.height / 2, 1);
    next.rowBytes = std::int64_t{next.texelBytes} * (next.width + 2 * m);
    next.sliceBytes = next.rowBytes * (next.height + 2 * m);
    // A side of 1 uses its one column or row twice.
    const INT dx = source.width > 1 ? 1 : 0;
    const INT dy = oneD || source.height == 1 ? 0 : 1;
    for (INT y = 0; y < next.height; ++y) {
      // Skips the margin rows and columns to reach the interior. With an odd side the last texel
      // is not read: width 5 gives 2 texels, from columns 0 to 3.
      const BYTE* row0 = source.image + (m + 2 * y) * source.rowBytes + m * source.texelBytes;
      const BYTE* row1 = row0 + dy * source.rowBytes;
      BYTE* to = next.image + (m + y) * next.rowBytes + m * next.texelBytes;
      for (INT x = 0; x < next.width; ++x) {
        const std::int64_t left = std::int64_t{2 * x} * source.texelBytes;
        const std::int64_t right = left + dx * source.texelBytes;
        for (int k = 0; k < layout.components; ++k) {
          const std::int64_t at = k * bytes;
          setComponent(to + at, bytes,
                       mean(component(row0 + left + at, bytes), component(row0 + right + at, bytes),
                            component(row1 + left + at, bytes), component(row1 + right + at, bytes), bytes));
        }
        to += next.texelBytes;
      }
    }
    // Each level is filtered from the one just built, so the levels must be made in ascending
    // order.
    source = next;
  }
}

namespace {

// The chain built in texture memory, then read back into the level images
// so that they hold it too; false when the texture is not there.
bool generateMipmapsDirect(DsmPrivateContext& record, DsmPublicContext& slots, OglTextureObject* texture) {
  if ((record.hardwareCaps & QL_CAPS_TEXTURE) == 0 || (texture->flags & OGL_TEX_DEVICE_LOADED) == 0 ||
      texture->deviceHandle == OGL_TEX_NO_DEVICE_HANDLE) {
    return false;
  }
  DsmTextureHandle* node = dsmModifiedTextureNode(record, texture, false);
  if (node == nullptr) return false;
  _qlTalvorDSM_finish();
  _qlTalvorDSM_escTextureGenerateMipmaps(texture, node);
  if (slots.readBackTexture != nullptr) slots.readBackTexture(texture);
  return true;
}

}  // namespace

INT _qlTalvorDSM_generateMipmaps(OglTextureObject* texture) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || record == nullptr || texture == nullptr) return 0;
  DiPublicContext* di = context->diPublic;
  DsmPublicContext* slots = context->dsmPublic;
  if (slots != nullptr && generateMipmapsDirect(*record, *slots, texture)) {
    if (di != nullptr && di->mipmapsGenerated != nullptr) di->mipmapsGenerated(texture, 1);
    return 1;
  }
  // The filter reads level 0 from the level images, so the read-back has to come before the build.
  if (texture->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE && slots != nullptr && slots->readBackTexture != nullptr) {
    slots->readBackTexture(texture);
  }
  dsmBuildMipmaps(texture);
  if (di != nullptr && di->mipmapsGenerated != nullptr) di->mipmapsGenerated(texture, 0);
  return 0;
}
