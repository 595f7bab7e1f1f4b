// Client images copied into lists.
#include "dlist/dlm_images.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/ogl_error.h"
#include "core/ogl_pixel.h"
#include "dlist/dlm_builder.h"

namespace {

// Turns a client image, laid out as the unpack modes say, into the gapless copy a display list
// keeps. The copy function works out the packed size, takes storage from one of two pools, and
// only then reads the client's pixels. Reading first reduces the modes to one set of row length,
// image height and skips, then takes a bit path for GL_BITMAP or a byte path for other types. Both
// paths step through the source by strides built from the row length, while the output simply
// advances.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
  std::array<std::uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    int reversed = 0;
    // Bit 0 lands in bit 7, bit 1 in bit 6 and so on: 0x01 becomes 0x80 and 0x06 becomes 0x60.
    for (int bit = 0; bit < 8; ++bit) reversed |= ((byte >> bit) & 1) << (7 - bit);
    table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}();

// Rounds by division, so the alignment need not be a power of two: 5 bytes at alignment 4 give (5
// + 3) / 4 * 4 = 8. Zero or less counts as 1, which keeps the division valid.
std::uint64_t roundUp(std::uint64_t bytes, INT alignment) {
  const std::uint64_t a = alignment > 0 ? static_cast<std::uint64_t>(alignment) : 1;
  return (bytes + a - 1) / a * a;
}

// Clamps before widening, because a negative value cast straight to 64 unsigned bits would turn
// into an enormous count.
std::uint64_t nonNegative(GLsizei value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

// The rows of the client image: its row length, rows per image, and the
// skips (the image skip only for a 3D call's image).
struct SourceShape {
  std::uint64_t rowLength;
  std::uint64_t imageHeight;
  std::uint64_t skipRows;
  std::uint64_t skipPixels;
  std::uint64_t skipImages;
};

// A row length or image height that is not positive falls back to the image's own width or height.
// For a flat image the image height and image skip modes are ignored even when set.
SourceShape shapeOf(const PixelStoreBlock& unpack, DlmImageKind kind, GLsizei width, GLsizei height) {
  const bool volume = kind == DlmImageKind::Volume;
  return SourceShape{unpack.rowLength > 0 ? static_cast<std::uint64_t>(unpack.rowLength) : nonNegative(width),
                     volume && unpack.imageHeight > 0 ? static_cast<std::uint64_t>(unpack.imageHeight)
                                                      : nonNegative(height),
                     nonNegative(unpack.skipRows), nonNegative(unpack.skipPixels),
                     volume ? nonNegative(unpack.skipImages) : 0};
}

std::uint8_t sourceByte(const std::uint8_t* at, bool lsbFirst) { return lsbFirst ? kReversed[*at] : *at; }

void unpackBitmap(const PixelStoreBlock& unpack, const SourceShape& shape, std::uint64_t width,
                  std::uint64_t height, std::uint64_t depth, int components, const std::uint8_t* source,
                  std::uint8_t* out) {
  // Bits are rounded up to whole bytes first, then to the alignment: a row of 10 bits takes 2
  // bytes, and 4 at alignment 4.
  const std::uint64_t rowStride = roundUp((shape.rowLength * components + 7) / 8, unpack.alignment);
  const std::uint64_t offset = shape.skipPixels * components;
  // A pixel skip need not end on a byte boundary. Skipping 11 one-component pixels moves the start
  // by 11 / 8 = 1 byte and leaves a shift of 3 bits for every output byte.
  const unsigned shift = static_cast<unsigned>(offset % 8);
  const std::uint8_t* image =
      source + shape.skipRows * rowStride + shape.skipImages * rowStride * shape.imageHeight + offset / 8;
  const bool lsbFirst = unpack.lsbFirst != 0;
  for (std::uint64_t z = 0; z < depth; ++z, image += rowStride * shape.imageHeight) {
    const std::uint8_t* row = image;
    for (std::uint64_t y = 0; y < height; ++y, row += rowStride) {
      const std::uint8_t* in = row;
      std::uint64_t bits = width * components;
      while (bits != 0) {
        std::uint8_t value = sourceByte(in, lsbFirst);
        if (shift != 0) {
          value = static_cast<std::uint8_t>(value << shift);
          // The next byte is read only if the bits still wanted run past this one, so a row is not
          // read beyond its last needed byte. With shift 3 the current byte supplies 5 bits: 5
          // remaining need nothing more, 6 do.
          if (bits > 8 - shift) value |= static_cast<std::uint8_t>(sourceByte(in + 1, lsbFirst) >> (8 - shift));
        }
        // The mask keeps the top bits of a partial last byte: with 3 left, 0xFF00 >> 3 is 0x1FE0,
        // whose low byte is 0xE0.
        if (bits < 8) {
          *out++ = static_cast<std::uint8_t>(value & (0xFF00u >> bits));
          break;
        }
        *out++ = value;
        bits -= 8;
        ++in;
      }
    }
  }
}

std::uint16_t swapped(std::uint16_t value) { return __builtin_bswap16(value); }
std::uint32_t swapped(std::uint32_t value) { return __builtin_bswap32(value); }

// A row of count components of W, each with its bytes reversed.
template <typename W>
void swapRun(const std::uint8_t* in, std::uint8_t* out, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    W value;
    // Copied through a local because client data may not be aligned for W.
    std::memcpy(&value, in + i * sizeof(W), sizeof(W));
    value = swapped(value);
    std::memcpy(out + i * sizeof(W), &value, sizeof(W));
  }
}

void unpackComponents(const PixelStoreBlock& unpack, const SourceShape& shape, std::uint64_t width,
                      std::uint64_t height, std::uint64_t depth, int components, int size,
                      const std::uint8_t* source, std::uint8_t* out) {
  const std::uint64_t rowStride = roundUp(shape.rowLength * components * size, unpack.alignment);
  const std::uint64_t imageStride = rowStride * shape.imageHeight;
  const std::uint64_t packedRow = width * components * size;
  const std::uint8_t* image =
      source + shape.skipPixels * components * size + shape.skipRows * rowStride + shape.skipImages * imageStride;
  // Single-byte components have no order to reverse, so they keep the plain copy even with
  // swapping on.
  const bool swap = unpack.swapBytes != 0 && size > 1;
  for (std::uint64_t z = 0; z < depth; ++z, image += imageStride) {
    // Without padding the rows are contiguous and one copy takes the whole image. RGB bytes 4 wide
    // at alignment 4 give 12 for both sizes; 3 wide gives 9 packed against a stride of 12 and goes
    // row by row.
    if (!swap && rowStride == packedRow) {
      std::memcpy(out, image, packedRow * height);
      out += packedRow * height;
      continue;
    }
    const std::uint8_t* row = image;
    for (std::uint64_t y = 0; y < height; ++y, row += rowStride) {
      if (!swap) {
        std::memcpy(out, row, packedRow);
        out += packedRow;
        continue;
      }
      // Swapping implies a size above 1, and _qlDlm_typeSize gives just 1, 2 or 4, so the other
      // branch handles 4.
      if (size == 2) {
        swapRun<std::uint16_t>(row, out, packedRow / 2);
      } else {
        swapRun<std::uint32_t>(row, out, packedRow / 4);
      }
      out += packedRow;
    }
  }
}

}  // namespace

// GL_BITMAP would also fall to the default, so the callers here test for it before relying on this
// size.
int _qlDlm_typeSize(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    default:
      return 4;
  }
}

int _qlDlm_formatComponents(GLenum format) {
  switch (format) {
    case GL_RGB:
    case GL_BGR_EXT:
      return 3;
    case GL_RGBA:
    case GL_BGRA_EXT:
      return 4;
    case GL_LUMINANCE_ALPHA:
      return 2;
    default:
      return 1;
  }
}

// The unpack modes play no part, as only the copy is measured. A one-component 10 x 2 bitmap takes
// (10 + 7) / 8 = 2 bytes a row, 4 in all.
std::uint64_t _qlDlm_imageSize(GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type) {
  const std::uint64_t w = nonNegative(width);
  const std::uint64_t c = static_cast<std::uint64_t>(_qlDlm_formatComponents(format));
  const std::uint64_t row = type == GL_BITMAP ? (w * c + 7) / 8 : w * c * static_cast<std::uint64_t>(_qlDlm_typeSize(type));
  return row * nonNegative(height) * nonNegative(depth);
}

void _qlDlm_unpackImage(const PixelStoreBlock& unpack, DlmImageKind kind, GLsizei width, GLsizei height,
                        GLsizei depth, GLenum format, GLenum type, const void* source, void* destination) {
  const SourceShape shape = shapeOf(unpack, kind, width, height);
  const int components = _qlDlm_formatComponents(format);
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  if (type == GL_BITMAP) {
    unpackBitmap(unpack, shape, nonNegative(width), nonNegative(height), nonNegative(depth), components, in, out);
  } else {
    unpackComponents(unpack, shape, nonNegative(width), nonNegative(height), nonNegative(depth), components,
                     _qlDlm_typeSize(type), in, out);
  }
}

void* _qlDlm_copyImage(DlmContext* dlm, DlmImageStore store, DlmImageKind kind, GLsizei width, GLsizei height,
                       GLsizei depth, GLenum format, GLenum type, const void* pixels, bool* failed) {
  *failed = false;
  const PixelStoreBlock* unpack = _qlDlm_currentUnpack();
  const std::uint64_t size = _qlDlm_imageSize(width, height, depth, format, type);
  if (size == 0 || pixels == nullptr || unpack == nullptr) return nullptr;
  void* copy = nullptr;
  // An oversized image skips allocation and leaves copy null, so it shares the failure branch with
  // a pool that gave nothing.
  if (size <= QL_DLM_MAX_IMAGE_BYTES) {
    const auto bytes = static_cast<std::size_t>(size);
    copy = store == DlmImageStore::Command ? _qlDlm_commandData(dlm, bytes) : _qlGlob_poolMalloc(bytes, QL_POOL_PROCESS);
  }
  if (copy == nullptr) {
    // The command pool records its own GL_OUT_OF_MEMORY; recording it again
    // changes nothing (the first error stays).
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    *failed = true;
    return nullptr;
  }
  _qlDlm_unpackImage(*unpack, kind, width, height, depth, format, type, pixels, copy);
  return copy;
}

// Points into the live context, not at a copy, so a caller about to change the modes must save the
// block first, as _qlDlm_withPackedUnpack does.
const PixelStoreBlock* _qlDlm_currentUnpack() {
  IcdContext* context = _qlGlob_currentContext();
  return context != nullptr ? &context->ogl->pixel.store.unpack : nullptr;
}

void _qlDlm_installUnpack(const PixelStoreBlock& modes) {
  if (IcdContext* context = _qlGlob_currentContext()) _qlOgl_pushDefaultUnpack(context, modes);
}
