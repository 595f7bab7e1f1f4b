// The texture-image slots (see texture_images.h).
#include "texture/texture_images.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/command_buffer.h"
#include "core/deferred_validation.h"
#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/operation_modes.h"
#include "core/pixel_hw_stages.h"
#include "core/pixel_planner.h"
#include "core/pixel_sw_stages.h"
#include "core/register_image.h"
#include "core/state_writers.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"
#include "texture/texel_formats.h"
#include "texture/texture_handles.h"
#include "texture/texture_requests.h"

namespace {

constexpr INT kScratchPool = 2;
constexpr INT kStippleSide = 32;
constexpr INT kStippleRowBytes = kStippleSide / 8;
constexpr std::size_t kStippleBytes = kStippleSide * kStippleRowBytes;
// A copy's scratch block is at most this large (its size and rows are
// 32-bit words).
constexpr std::uint64_t kScratchLimit = std::numeric_limits<INT>::max();

struct Current {
  DsmPrivateContext* record;
  DiPublicContext* di;
  DsmPublicContext* slots;
};

bool current(Current& c) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  c.record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || c.record == nullptr || c.record->glPixelStore == nullptr) return false;
  c.di = context->diPublic;
  c.slots = context->dsmPublic;
  return c.di != nullptr;
}

// The start of a sub-image or copy slot: the current context, the level's
// image, and the state brought up to date; false (nothing done) without
// either.
bool enterLevel(Current& c, const OglTextureObject* texture, GLint level, DsmLevelImage& image) {
  if (!current(c) || !dsmLevelImage(texture, level, image)) return false;
  dsmValidateForTexture(*c.record);
  return true;
}

void releaseDeviceCopy(const DiPublicContext& di, OglTextureObject* texture) {
  if (texture->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE && di.releaseHardwareTexture != nullptr) {
    di.releaseHardwareTexture(texture);
  }
}

void recordError(const DiPublicContext& di, GLenum code) {
  if (di.setError != nullptr) di.setError(code);
}

DsmClientRect clientRect(const GLvoid* pixels, INT width, INT height, GLenum format, GLenum type,
                         const PixelStoreBlock* store) {
  return {const_cast<GLvoid*>(pixels), width, height, format, type, store, 0};
}

// A pool-2 block for the pixels a copy reads, freed on every path.
class CopyScratch {
 public:
  CopyScratch(const DiPublicContext& di, INT width, INT height) : di_(di) {
    const std::uint64_t bytes = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 4;
    if (bytes == 0 || bytes > kScratchLimit || di.malloc == nullptr) return;
    block_ = static_cast<BYTE*>(di.malloc(static_cast<std::size_t>(bytes), kScratchPool));
  }
  ~CopyScratch() {
    if (block_ != nullptr && di_.free != nullptr) di_.free(block_, kScratchPool);
  }
  CopyScratch(const CopyScratch&) = delete;
  CopyScratch& operator=(const CopyScratch&) = delete;
  BYTE* block() const { return block_; }

 private:
  const DiPublicContext& di_;
  BYTE* block_ = nullptr;
};

// The window rectangle of a copy read into the scratch block: as a tightly
// packed client rectangle (depth words for the depth codes, else the frame
// buffer's own pixels, 4 bytes or 1 for a one-byte frame buffer), and the
// GL format and type it was read as. Four-byte pixels come through the
// colour lanes, red in byte 0 and byte 3 empty: they are put back in the
// frame buffer's order (blue in byte 0, red in byte 2) with alpha 1 where
// the frame buffer has no alpha planes, so that they read as BGRA bytes.
struct CopySource {
  DsmClientRect rect;
  GLenum format;
  GLenum type;
};
CopySource readCopySource(DsmPrivateContext& record, DWORD code, BYTE* scratch, INT x, INT y, INT width,
                          INT height) {
  DsmPixelImage source{};
  source.x = x;
  source.y = y;
  source.width = width;
  source.height = height;
  DsmPixelImage destination{};
  destination.data = scratch;
  destination.width = width;
  destination.height = height;
  DsmClientRect rect{scratch, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr, 4};
  if (code == DSM_TEXEL_DEPTH16 || code == DSM_TEXEL_DEPTH32) {
    destination.format = GL_DEPTH_COMPONENT;
    destination.type = GL_UNSIGNED_INT;
    destination.pixelBytes = 4;
  } else {
    GLenum format = GL_RGBA;
    _qlTalvorDSM_decodePixelMask(record.pixelTargetClass, &format, &destination.type);
    destination.format = format;
    destination.type = GL_UNSIGNED_BYTE;
    destination.pixelBytes = record.pixelBytesFb == 1 ? 1 : 4;
    rect.format = record.pixelLayout;
    rect.type = GL_UNSIGNED_BYTE;
    rect.pixelBytes = destination.pixelBytes;
  }
  destination.rowBytes = width * destination.pixelBytes;
  _qlTalvorDSM_readFramebuffer(&source, &destination);
  if (destination.format != GL_DEPTH_COMPONENT && destination.pixelBytes == 4) {
    const std::int64_t pixels = std::int64_t{width} * height;
    for (BYTE* p = scratch; p != scratch + pixels * 4; p += 4) {
      std::swap(p[0], p[2]);
      if (record.alphaBits == 0) p[3] = 0xFF;
    }
    destination.format = GL_BGRA_EXT;
  }
  return {rect, destination.format, destination.type};
}

// The common part of the copies: the scratch block, the read, then the
// direct path when it applies, else the conversion into the level at
// (x, y, z) with the device copy dropped.
template <typename Direct>
void copyThroughScratch(Current& c, OglTextureObject* texture, const DsmLevelImage& level, INT xoffset, INT yoffset,
                        INT zoffset, INT x, INT y, INT width, INT height, Direct direct) {
  if (width <= 0 || height <= 0) return;
  CopyScratch scratch(*c.di, width, height);
  if (scratch.block() == nullptr) {
    recordError(*c.di, GL_OUT_OF_MEMORY);
    return;
  }
  const CopySource source = readCopySource(*c.record, level.code, scratch.block(), x, y, width, height);
  if (direct(source)) return;
  releaseDeviceCopy(*c.di, texture);
  dsmUnpackTexels(*c.record, source.rect, dsmTexelRect(level, xoffset, yoffset, zoffset, width, height));
}

bool noDirectPath(const CopySource&) { return false; }

// --- Straight into texture memory ---------------------------------------

// The largest region a direct load takes: 2048 texels a side, 130 in 3D.
constexpr INT kDirectSide = 2048;
constexpr INT kDirectSide3D = 130;

// A client format and type that texture memory loads as it is: the
// kernel's source layout code, the bytes of a pixel, and the texel code
// level 0 must have.
struct DirectLayout {
  GLenum format;
  GLenum type;
  INT layout;
  INT pixelBytes;
  DWORD code;
};
// clang-format off
constexpr DirectLayout kDirectLayouts[] = {
  {GL_RED, GL_UNSIGNED_BYTE, 10, 1, 10},               {GL_RED, GL_UNSIGNED_SHORT, 9, 2, 9},
  {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 9, 2, 9},
  {GL_ALPHA, GL_UNSIGNED_BYTE, 8, 1, 8},               {GL_ALPHA, GL_UNSIGNED_SHORT, 7, 2, 7},
  {GL_LUMINANCE, GL_UNSIGNED_BYTE, 6, 1, 6},           {GL_LUMINANCE, GL_UNSIGNED_SHORT, 5, 2, 5},
  {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 4, 2, 4},     {GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, 3, 4, 3},
  {GL_RGB, GL_UNSIGNED_BYTE, 2, 3, 2},                 {GL_RGB, GL_UNSIGNED_SHORT, -2, 6, 2},
  {GL_RGBA, GL_UNSIGNED_BYTE, 1, 4, 1},                {GL_RGBA, GL_UNSIGNED_SHORT, -3, 8, 1},
  {GL_BGR_EXT, GL_UNSIGNED_BYTE, -5, 3, 2},            {GL_BGRA_EXT, GL_UNSIGNED_BYTE, -4, 4, 1},
};
// clang-format on

const DirectLayout* directLayout(GLenum format, GLenum type) {
  for (const DirectLayout& d : kDirectLayouts) {
    if (d.format == format && d.type == type) return &d;
  }
  return nullptr;
}

bool textureHardware(const DsmPrivateContext& record) { return (record.hardwareCaps & QL_CAPS_TEXTURE) != 0; }

// Texture memory may take the level straight: texture hardware, read-back
// allowed, and level 0 unless texture memory keeps a single level.
bool directAllowed(const DsmPrivateContext& record, const OglTextureObject* texture, GLint level) {
  return textureHardware(record) && (record.featureFlags & QL_FEATURE_NO_TEXTURE_READBACK) == 0 &&
         (level == 0 || (record.featureFlags & QL_FEATURE_FORCE_BILINEAR) == 0) &&
         texture->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE;
}

// A region of the level for a direct load: below the side limits; in 3D
// inside the level or the whole level with its border.
bool directRegion(const DsmLevelImage& level, INT x, INT y, INT z, INT w, INT h, INT d, bool threeD) {
  const std::int64_t right = std::int64_t{x} - DSM_TEXTURE_MARGIN + w;
  const std::int64_t top = std::int64_t{y} - DSM_TEXTURE_MARGIN + h;
  if (right > kDirectSide || top > kDirectSide) return false;
  if (!threeD) return true;
  const std::int64_t back = std::int64_t{z} - DSM_TEXTURE_MARGIN + d;
  if (right > kDirectSide3D || top > kDirectSide3D || back > kDirectSide3D) return false;
  const auto inside = [](INT offset, INT size, INT side) {
    return offset >= DSM_TEXTURE_MARGIN && std::int64_t{offset} - DSM_TEXTURE_MARGIN + size <= side;
  };
  const auto whole = [&level](INT offset, INT size, INT side) {
    return offset == DSM_TEXTURE_MARGIN - level.border && size == side + 2 * level.border;
  };
  return (inside(x, w, level.width) && inside(y, h, level.height) && inside(z, d, level.depth)) ||
         (whole(x, w, level.width) && whole(y, h, level.height) && whole(z, d, level.depth));
}

// The direct load: the client's pixels straight into texture memory; false
// when a condition does not hold (nothing sent then but slot requests).
bool texSubImageDirect(Current& c, OglTextureObject* texture, GLint level, INT x, INT y, INT z, INT w, INT h, INT d,
                       GLenum format, GLenum type, const GLvoid* pixels, const PixelStoreBlock& unpack,
                       bool threeD) {
  DsmPrivateContext& record = *c.record;
  DsmLevelImage image{};
  const DirectLayout* layout = directLayout(format, type);
  if (!directAllowed(record, texture, level) || layout == nullptr || !dsmLevelImage(texture, 0, image) ||
      image.code != layout->code || !dsmLevelImage(texture, level, image) ||
      !directRegion(image, x, y, z, w, h, d, threeD) || dsmTexelTransferActive(record) || unpack.swapBytes != 0 ||
      unpack.lsbFirst != 0 || (threeD && (unpack.imageHeight != 0 || unpack.skipImages != 0))) {
    return false;
  }
  // The kernel takes rows of whole pixels: a row whose bytes are not a
  // multiple of the pixel's is converted instead.
  const std::int64_t rowBytes = dsmStoreRowBytes(unpack, w, layout->pixelBytes, false);
  if (rowBytes % layout->pixelBytes != 0) return false;
  DsmTextureHandle* node =
      dsmModifiedTextureNode(record, texture, (record.featureFlags & QL_FEATURE_FASTER_DOWNLOAD) != 0);
  if (node == nullptr) return false;
  const auto* source = static_cast<const BYTE*>(pixels) + std::int64_t{std::max(unpack.skipRows, 0)} * rowBytes +
                       std::int64_t{std::max(unpack.skipPixels, 0)} * layout->pixelBytes;
  c.di->stateFlags |= QL_STATE_RELOAD_MODES;
  _qlTalvorDSM_finish();
  _qlTalvorDSM_escTextureLoadSubimage(texture, level, x - DSM_TEXTURE_MARGIN, y - DSM_TEXTURE_MARGIN,
                                      z - DSM_TEXTURE_MARGIN, w, h, d, source, node, layout->layout,
                                      static_cast<INT>(rowBytes / layout->pixelBytes - w));
  return true;
}

// The direct copy: the window rectangle straight into texture memory. The
// engine copies the frame buffer's bytes as they are, so an RGBA level
// takes it only from a frame buffer with alpha planes: without them the
// copy's alpha is 1, which the conversion gives.
bool copyTexSubImageDirect(Current& c, OglTextureObject* texture, GLint level, INT xoffset, INT yoffset, INT x,
                           INT y, INT w, INT h) {
  DsmPrivateContext& record = *c.record;
  DsmLevelImage image{};
  const PixelStoreBlock& unpack = record.glPixelStore->unpack;
  if (!directAllowed(record, texture, level) || !dsmLevelImage(texture, level, image) ||
      (image.code != DSM_TEXEL_RGBA && image.code != DSM_TEXEL_RGB && image.code != DSM_TEXEL_DEPTH32) ||
      (image.code == DSM_TEXEL_RGBA && record.alphaBits == 0) ||
      xoffset < DSM_TEXTURE_MARGIN || yoffset < DSM_TEXTURE_MARGIN ||
      std::int64_t{w} + xoffset - DSM_TEXTURE_MARGIN > image.width ||
      std::int64_t{h} + yoffset - DSM_TEXTURE_MARGIN > image.height || dsmTexelTransferActive(record) ||
      unpack.swapBytes != 0 || unpack.lsbFirst != 0) {
    return false;
  }
  DsmTextureHandle* node = dsmModifiedTextureNode(record, texture, false);
  if (node == nullptr) return false;
  _qlTalvorDSM_finish();
  _qlTalvorDSM_escTextureCopyFromFramebuffer(texture, level, xoffset - DSM_TEXTURE_MARGIN,
                                             yoffset - DSM_TEXTURE_MARGIN, x, y, w, h, node);
  return true;
}

// The rectangle that glGetTexImage returns of a level: the texture proper,
// or with a border one texel more on every side (3D: the border bits' worth,
// kept within the margin).
void packLevel(Current& c, OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels,
               int dimension) {
  dsmValidateForTexture(*c.record);
  if (c.slots != nullptr && c.slots->readBackTexture != nullptr) c.slots->readBackTexture(texture);
  DsmLevelImage image{};
  if (!dsmLevelImage(texture, level, image)) return;
  const bool bordered = image.border != 0;
  const INT start = bordered ? DSM_TEXTURE_MARGIN - 1 : DSM_TEXTURE_MARGIN;
  INT grow = bordered ? 2 : 0;
  if (dimension == 2) grow = std::min(2 * image.border, 2 * DSM_TEXTURE_MARGIN - start);
  // The rows GL_TEXTURE_HEIGHT tells the caller of (the level image keeps
  // at least one): a level of no rows packs none.
  const INT rows = static_cast<INT>(texture->levels[level].height);
  const INT width = image.width + grow;
  const INT height = dimension == 0 ? 1 : rows + grow;
  if (width <= 0 || height <= 0 || (dimension == 2 && image.depth + grow <= 0)) return;
  const DsmTexelImage texels = dsmTexelRect(image, start, dimension == 0 ? DSM_TEXTURE_MARGIN : start,
                                            dimension == 2 ? start : 0, width, height);
  const DsmClientRect destination = clientRect(pixels, width, height, format, type, &c.record->glPixelStore->pack);
  if (dimension == 2) {
    dsmPackTexels3D(*c.record, texels, destination, image.depth + grow, image.sliceBytes);
  } else {
    dsmPackTexels(*c.record, texels, destination);
  }
}

}  // namespace

bool dsmLevelImage(const OglTextureObject* texture, GLint level, DsmLevelImage& out) {
  if (texture == nullptr || level < 0 || level >= OGL_TEXTURE_LEVELS) return false;
  const OglTextureLevel& l = texture->levels[level];
  if (l.image == nullptr) return false;
  out.image = static_cast<BYTE*>(l.image);
  out.code = l.texelFormat & 0xF;
  out.texelBytes = static_cast<INT>(l.bytesPerTexel);
  out.width = l.width;
  out.height = std::max<INT>(l.height, 1);
  out.depth = l.depth;
  out.border = static_cast<INT>(l.border);
  out.rowBytes = std::int64_t{out.texelBytes} * (out.width + 2 * DSM_TEXTURE_MARGIN);
  out.sliceBytes = out.rowBytes * (out.height + 2 * DSM_TEXTURE_MARGIN);
  return true;
}

DsmTextureHandle* dsmModifiedTextureNode(DsmPrivateContext& record, const OglTextureObject* texture, bool bind) {
  // The slot as the node held it under the table's mutex: another context
  // may release the node or place its texture anew the moment after (the
  // kernel then refuses the mark, the slot no longer being the texture's).
  DsmTextureHandle* node = nullptr;
  INT slot = QL_TEXTURE_NO_SLOT;
  if (bind) {
    dsmBindResidentTexture(record, texture->deviceHandle, &slot);
    node = record.residentTexture;
  } else {
    node = dsmFindTextureSlot(texture->deviceHandle, &slot);
  }
  if (node == nullptr || slot == QL_TEXTURE_NO_SLOT) return nullptr;
  return _qlTalvorDSM_markTextureModified(slot, texture->deviceHandle) == 1 ? node : nullptr;
}

DsmTexelImage dsmTexelRect(const DsmLevelImage& level, INT x, INT y, INT z, INT width, INT height) {
  BYTE* at = level.image + std::int64_t{z} * level.sliceBytes + std::int64_t{y} * level.rowBytes +
             std::int64_t{x} * level.texelBytes;
  return {at, width, height, level.code, level.texelBytes, level.rowBytes};
}

void dsmValidateForTexture(DsmPrivateContext& record) {
  const DWORD texture = record.dirtyGroups & QL_DIRTY_TEXTURE;
  record.dirtyGroups &= ~QL_DIRTY_TEXTURE;
  if (record.dirtyGroups != 0) _qlTalvorDSM_validate(-1, nullptr);
  record.dirtyGroups |= texture;
}

// ---------------------------------------------------------------------------
// Sub-images.

INT _qlTalvorDSM_texSubImage1D(OglTextureObject* texture, GLint level, GLint xoffset, GLsizei width, GLenum format,
                               GLenum type, const GLvoid* pixels) {
  Current c{};
  DsmLevelImage image{};
  if (!enterLevel(c, texture, level, image)) return 0;
  releaseDeviceCopy(*c.di, texture);
  const DsmTexelImage texels = dsmTexelRect(image, xoffset, DSM_TEXTURE_MARGIN, 0, width, 1);
  dsmUnpackTexels(*c.record, clientRect(pixels, width, 1, format, type, &c.record->glPixelStore->unpack), texels);
  // A region reaching into the margin renews the fill tag with what it
  // converted.
  if (xoffset < DSM_TEXTURE_MARGIN && width > 0) {
    const std::int64_t converted = std::int64_t{width} * image.texelBytes;
    std::memmove(image.image, texels.data, static_cast<std::size_t>(std::min<std::int64_t>(converted, 4)));
  }
  return 0;
}

INT _qlTalvorDSM_texSubImage2D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                               GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
  Current c{};
  DsmLevelImage image{};
  if (!enterLevel(c, texture, level, image)) return 0;
  const PixelStoreBlock& unpack = c.record->glPixelStore->unpack;
  if (texSubImageDirect(c, texture, level, xoffset, yoffset, DSM_TEXTURE_MARGIN, width, height, 1, format, type,
                        pixels, unpack, false)) {
    return 1;
  }
  releaseDeviceCopy(*c.di, texture);
  dsmUnpackTexels(*c.record, clientRect(pixels, width, height, format, type, &unpack),
                  dsmTexelRect(image, xoffset, yoffset, 0, width, height));
  return 0;
}

INT _qlTalvorDSM_texSubImage3D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                               GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                               const GLvoid* pixels) {
  Current c{};
  DsmLevelImage image{};
  if (!enterLevel(c, texture, level, image)) return 0;
  const PixelStoreBlock& unpack = c.record->glPixelStore->unpack;
  if (texSubImageDirect(c, texture, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels,
                        unpack, true)) {
    return 1;
  }
  releaseDeviceCopy(*c.di, texture);
  dsmUnpackTexels3D(*c.record, clientRect(pixels, width, height, format, type, &unpack),
                    dsmTexelRect(image, xoffset, yoffset, zoffset, width, height), depth, image.sliceBytes);
  return 0;
}

// ---------------------------------------------------------------------------
// Frame-buffer copies.

void _qlTalvorDSM_copyTexSubImage1D(OglTextureObject* texture, GLint level, GLint xoffset, GLint x, GLint y,
                                    GLsizei width) {
  Current c{};
  DsmLevelImage image{};
  if (!enterLevel(c, texture, level, image)) return;
  copyThroughScratch(c, texture, image, xoffset, DSM_TEXTURE_MARGIN, 0, x, y, width, 1, noDirectPath);
}

void _qlTalvorDSM_copyTexSubImage2D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                    GLint y, GLsizei width, GLsizei height) {
  Current c{};
  DsmLevelImage image{};
  if (!enterLevel(c, texture, level, image)) return;
  // A copy that went straight into texture memory leaves it newer than the
  // level image, as a direct sub-image does.
  if (copyTexSubImageDirect(c, texture, level, xoffset, yoffset, x, y, width, height)) {
    texture->flags |= OGL_TEX_DEVICE_LOADED;
    return;
  }
  // The scratch block is loaded straight when it can be, as a tightly
  // packed client image.
  const auto direct = [&](const CopySource& source) {
    PixelStoreBlock packed{};
    packed.alignment = 1;
    if (!texSubImageDirect(c, texture, level, xoffset, yoffset, DSM_TEXTURE_MARGIN, width, height, 1, source.format,
                           source.type, source.rect.data, packed, false)) {
      return false;
    }
    texture->flags |= OGL_TEX_DEVICE_LOADED;
    return true;
  };
  copyThroughScratch(c, texture, image, xoffset, yoffset, 0, x, y, width, height, direct);
}

void _qlTalvorDSM_copyTexSubImage3D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset,
                                    GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  Current c{};
  DsmLevelImage image{};
  if (!enterLevel(c, texture, level, image)) return;
  copyThroughScratch(c, texture, image, xoffset, yoffset, zoffset, x, y, width, height, noDirectPath);
}

// ---------------------------------------------------------------------------
// Read-out.

void _qlTalvorDSM_getTexImage1D(OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  Current c{};
  if (current(c)) packLevel(c, texture, level, format, type, pixels, 0);
}

void _qlTalvorDSM_getTexImage2D(OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  Current c{};
  if (current(c)) packLevel(c, texture, level, format, type, pixels, 1);
}

void _qlTalvorDSM_getTexImage3D(OglTextureObject* texture, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  Current c{};
  if (current(c)) packLevel(c, texture, level, format, type, pixels, 2);
}

// ---------------------------------------------------------------------------
// The polygon stipple.

void _qlTalvorDSM_unpackPolygonStipple(const DsmPixelImage* source, DsmPixelImage* destination) {
  Current c{};
  if (!current(c) || source == nullptr || destination == nullptr || source->data == nullptr) return;
  const PixelStoreBlock& unpack = c.record->glPixelStore->unpack;
  // Rows of four bytes one after the other are copied as they are (an
  // alignment of 8 spaces them further).
  const bool plain = unpack.skipPixels == 0 && unpack.skipRows == 0 && unpack.rowLength == 0 &&
                     unpack.lsbFirst == 0 && unpack.swapBytes == 0 && unpack.alignment <= kStippleRowBytes;
  if (plain) {
    std::memcpy(destination->data, source->data, kStippleBytes);
    return;
  }
  const DsmTexelImage pattern{static_cast<BYTE*>(destination->data), kStippleSide, kStippleSide, DSM_TEXEL_STIPPLE, 0,
                              kStippleRowBytes};
  dsmUnpackTexels(*c.record, clientRect(source->data, kStippleSide, kStippleSide, GL_COLOR_INDEX, GL_BITMAP, &unpack),
                  pattern, true);
}

void _qlTalvorDSM_packPolygonStipple(const GLubyte* pattern, GLubyte* clientBuffer) {
  Current c{};
  if (!current(c) || pattern == nullptr || clientBuffer == nullptr) return;
  const DsmTexelImage texels{const_cast<GLubyte*>(pattern), kStippleSide, kStippleSide, DSM_TEXEL_STIPPLE, 0,
                             kStippleRowBytes};
  dsmPackTexels(*c.record, texels,
                clientRect(clientBuffer, kStippleSide, kStippleSide, GL_COLOR_INDEX, GL_BITMAP,
                           &c.record->glPixelStore->pack));
}
