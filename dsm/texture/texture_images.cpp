// The texture-image slots (see texture_images.h).
#include "texture/texture_images.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/deferred_validation.h"
#include "core/dsm_current.h"
#include "core/pixel_hw_stages.h"
#include "core/pixel_planner.h"
#include "core/state_writers.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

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

// The window rectangle of a copy read into the scratch block, as a tightly
// packed client rectangle: depth words for the depth codes, else the frame
// buffer's own pixels (4 bytes, or 1 for a one-byte frame buffer).
DsmClientRect readCopySource(DsmPrivateContext& record, DWORD code, BYTE* scratch, INT x, INT y, INT width,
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
  return rect;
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
  const DsmClientRect source = readCopySource(*c.record, level.code, scratch.block(), x, y, width, height);
  if (direct(source)) return;
  releaseDeviceCopy(*c.di, texture);
  dsmUnpackTexels(*c.record, source, dsmTexelRect(level, xoffset, yoffset, zoffset, width, height));
}

bool noDirectPath(const DsmClientRect&) { return false; }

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
  const INT width = image.width + grow;
  const INT height = dimension == 0 ? 1 : image.height + grow;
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
  if (!current(c) || !dsmLevelImage(texture, level, image)) return 0;
  dsmValidateForTexture(*c.record);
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
  if (!current(c) || !dsmLevelImage(texture, level, image)) return 0;
  dsmValidateForTexture(*c.record);
  releaseDeviceCopy(*c.di, texture);
  dsmUnpackTexels(*c.record, clientRect(pixels, width, height, format, type, &c.record->glPixelStore->unpack),
                  dsmTexelRect(image, xoffset, yoffset, 0, width, height));
  return 0;
}

INT _qlTalvorDSM_texSubImage3D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                               GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                               const GLvoid* pixels) {
  Current c{};
  DsmLevelImage image{};
  if (!current(c) || !dsmLevelImage(texture, level, image)) return 0;
  dsmValidateForTexture(*c.record);
  releaseDeviceCopy(*c.di, texture);
  dsmUnpackTexels3D(*c.record, clientRect(pixels, width, height, format, type, &c.record->glPixelStore->unpack),
                    dsmTexelRect(image, xoffset, yoffset, zoffset, width, height), depth, image.sliceBytes);
  return 0;
}

// ---------------------------------------------------------------------------
// Frame-buffer copies.

void _qlTalvorDSM_copyTexSubImage1D(OglTextureObject* texture, GLint level, GLint xoffset, GLint x, GLint y,
                                    GLsizei width) {
  Current c{};
  DsmLevelImage image{};
  if (!current(c) || !dsmLevelImage(texture, level, image)) return;
  dsmValidateForTexture(*c.record);
  copyThroughScratch(c, texture, image, xoffset, DSM_TEXTURE_MARGIN, 0, x, y, width, 1, noDirectPath);
}

void _qlTalvorDSM_copyTexSubImage2D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                    GLint y, GLsizei width, GLsizei height) {
  Current c{};
  DsmLevelImage image{};
  if (!current(c) || !dsmLevelImage(texture, level, image)) return;
  dsmValidateForTexture(*c.record);
  copyThroughScratch(c, texture, image, xoffset, yoffset, 0, x, y, width, height, noDirectPath);
}

void _qlTalvorDSM_copyTexSubImage3D(OglTextureObject* texture, GLint level, GLint xoffset, GLint yoffset,
                                    GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  Current c{};
  DsmLevelImage image{};
  if (!current(c) || !dsmLevelImage(texture, level, image)) return;
  dsmValidateForTexture(*c.record);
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
