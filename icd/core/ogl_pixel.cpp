// Pixel state.
#include "core/ogl_pixel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/glob_pools.h"
#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "core/ogl_fragment.h"
#include "core/ogl_queries.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"
#include "saturating_int.h"

namespace {

// Keeps a context's pixel state: store modes, transfer modes, zoom, pixel maps and the read
// buffer. The setters check their arguments against tables or ranges and raise a GL error before
// any stored value changes. For transfer, zoom and read buffer, the owed GL_PIXEL_MODE_BIT group
// is saved first, then an apply function stores the value. Changes are announced through
// dsmPublic, and those to transfer, zoom and maps also mark the pipeline dirty. The transferOps
// and zoomActive bits tell which values are not neutral, so they have to be updated together with
// the values.
constexpr INT kMapPool = 2;

// All zero except the alignment, which OpenGL starts at 4 for packing and unpacking alike.
constexpr PixelStoreBlock kStoreDefaults = {0, 0, {0, 0}, 0, 0, 0, 4, 0, 0};

// The maps that hold integers: GL_PIXEL_MAP_I_TO_I and GL_PIXEL_MAP_S_TO_S.
constexpr int kIndexMaps = 2;

// An entry of a float map in an unsigned type of `range` as its largest
// value.
template <typename T>
T scaledEntry(GLfloat value, double range) {
  // Adding 0.5 rounds to nearest once the fraction is cut: 0.5 in the 16-bit form gives 32767.5 +
  // 0.5 = 32768. The sum is done in double because a float cannot hold 4294967295 exactly.
  const double scaled = static_cast<double>(value) * range + 0.5;
  // The cap matters for the 16-bit form: an entry of 2.0 scales to 131070, which the bare cast
  // would wrap to 65534 instead of 65535.
  return static_cast<T>(std::min<std::uint32_t>(qlSaturatingUint32(scaled), static_cast<std::uint32_t>(range)));
}

template <typename T>
void getPixelMap(GLenum map, T* values) {
  IcdContext* context = _qlOgl_queryContext(values);
  if (context == nullptr) return;
  if (map < GL_PIXEL_MAP_I_TO_I || map >= GL_PIXEL_MAP_I_TO_I + QL_PIXEL_MAPS) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // The map names are consecutive, so the difference is the array index: GL_PIXEL_MAP_I_TO_I is 0,
  // GL_PIXEL_MAP_I_TO_R is 2 and GL_PIXEL_MAP_R_TO_R is 6.
  const int index = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I);
  const PixelMapEntry& entry = context->ogl->pixel.maps.maps[index];
  // The call carries no count, so the caller's array must have room for entry.size values. That is
  // 1 for a map that was never loaded.
  for (INT i = 0; i < entry.size; ++i) {
    if (index < kIndexMaps) {
      // The unsigned forms copy the bits (the 16-bit form the low ones).
      const auto stored = static_cast<const INT*>(entry.values)[i];
      if constexpr (std::is_same_v<T, GLfloat>) {
        values[i] = static_cast<GLfloat>(stored);
      } else {
        // A stored -1 reads back as 4294967295 in the 32-bit form and as 65535 in the 16-bit form.
        values[i] = static_cast<T>(static_cast<std::uint32_t>(stored));
      }
    } else {
      const GLfloat stored = static_cast<const GLfloat*>(entry.values)[i];
      if constexpr (std::is_same_v<T, GLfloat>) {
        values[i] = stored;
      } else {
        values[i] = scaledEntry<T>(stored, std::is_same_v<T, GLushort> ? 65535.0 : 4294967295.0);
      }
    }
  }
}

}  // namespace

void _qlOgl_getPixelMapfv(GLenum map, GLfloat* values) { getPixelMap(map, values); }
void _qlOgl_getPixelMapuiv(GLenum map, GLuint* values) { getPixelMap(map, values); }
void _qlOgl_getPixelMapusv(GLenum map, GLushort* values) { getPixelMap(map, values); }

void _qlOgl_initPixelDefaults(OglContext* ogl) {
  OglPixelState& pixel = ogl->pixel;
  pixel.store = PixelStorePair{kStoreDefaults, kStoreDefaults};
  bool doubleBuffered = ogl->visual.doubleBuffer != 0;
  PixelTransferBlock& transfer = pixel.transfer;
  transfer = PixelTransferBlock{};
  // Both fields agree with what glReadBuffer would store: GL_BACK resolves to GL_BACK_LEFT and
  // GL_FRONT to GL_FRONT_LEFT.
  transfer.readBuffer = doubleBuffered ? GL_BACK_LEFT : GL_FRONT_LEFT;
  transfer.readBufferRequested = doubleBuffered ? GL_BACK : GL_FRONT;
  // Scales and biases alternate in the array, so a step of two touches the scales alone. The
  // biases stay 0 and transferOps stays 0, which is right because each value is neutral.
  for (int index = QL_RED_SCALE; index < QL_SCALE_BIAS_COUNT; index += 2) transfer.transferScaleBias[index] = 1.0f;
  transfer.zoom[0] = 1.0f;
  transfer.zoom[1] = 1.0f;
}

// Returns 0 on success and -1 without memory; the size is then 0, so a read of the map copies
// nothing. An array already in the entry is not freed, so this is for a fresh context.
int _qlOgl_initPixelMap(OglContext* ogl, int mapIndex) {
  PixelMapEntry& map = ogl->pixel.maps.maps[mapIndex];
  // One entry 0: the integer maps and the float maps alike.
  map.values = _qlGlob_poolCalloc(1, sizeof(GLint), kMapPool);
  map.size = map.values != nullptr ? 1 : 0;
  return map.values != nullptr ? 0 : -1;
}

// ---------------------------------------------------------------------------
// glPixelStore.

namespace {

// Flag takes any value and stores 0 or 1, NonNegative refuses values below 0, and Alignment takes
// 1, 2, 4 or 8.
enum class StoreRule { Flag, NonNegative, Alignment };

// The pixel-store modes: the direction, the rule and the field.
struct StoreMode {
  GLenum pname;
  PixelStoreBlock PixelStorePair::*side;
  StoreRule rule;
  // Non-null for the Flag rule alone, while value is non-null for the other two. The rule
  // therefore has to be tested before either pointer is used.
  BYTE PixelStoreBlock::*flag;
  INT PixelStoreBlock::*value;
};
constexpr StoreMode kStoreModes[] = {
    {GL_UNPACK_SWAP_BYTES, &PixelStorePair::unpack, StoreRule::Flag, &PixelStoreBlock::swapBytes, nullptr},
    {GL_UNPACK_LSB_FIRST, &PixelStorePair::unpack, StoreRule::Flag, &PixelStoreBlock::lsbFirst, nullptr},
    {GL_UNPACK_ROW_LENGTH, &PixelStorePair::unpack, StoreRule::NonNegative, nullptr, &PixelStoreBlock::rowLength},
    {GL_UNPACK_SKIP_ROWS, &PixelStorePair::unpack, StoreRule::NonNegative, nullptr, &PixelStoreBlock::skipRows},
    {GL_UNPACK_SKIP_PIXELS, &PixelStorePair::unpack, StoreRule::NonNegative, nullptr, &PixelStoreBlock::skipPixels},
    {GL_UNPACK_ALIGNMENT, &PixelStorePair::unpack, StoreRule::Alignment, nullptr, &PixelStoreBlock::alignment},
    {GL_UNPACK_SKIP_IMAGES_EXT, &PixelStorePair::unpack, StoreRule::NonNegative, nullptr,
     &PixelStoreBlock::skipImages},
    {GL_UNPACK_IMAGE_HEIGHT_EXT, &PixelStorePair::unpack, StoreRule::NonNegative, nullptr,
     &PixelStoreBlock::imageHeight},
    {GL_PACK_SWAP_BYTES, &PixelStorePair::pack, StoreRule::Flag, &PixelStoreBlock::swapBytes, nullptr},
    {GL_PACK_LSB_FIRST, &PixelStorePair::pack, StoreRule::Flag, &PixelStoreBlock::lsbFirst, nullptr},
    {GL_PACK_ROW_LENGTH, &PixelStorePair::pack, StoreRule::NonNegative, nullptr, &PixelStoreBlock::rowLength},
    {GL_PACK_SKIP_ROWS, &PixelStorePair::pack, StoreRule::NonNegative, nullptr, &PixelStoreBlock::skipRows},
    {GL_PACK_SKIP_PIXELS, &PixelStorePair::pack, StoreRule::NonNegative, nullptr, &PixelStoreBlock::skipPixels},
    {GL_PACK_ALIGNMENT, &PixelStorePair::pack, StoreRule::Alignment, nullptr, &PixelStoreBlock::alignment},
    {GL_PACK_SKIP_IMAGES_EXT, &PixelStorePair::pack, StoreRule::NonNegative, nullptr, &PixelStoreBlock::skipImages},
    {GL_PACK_IMAGE_HEIGHT_EXT, &PixelStorePair::pack, StoreRule::NonNegative, nullptr,
     &PixelStoreBlock::imageHeight},
};

// Returns null for a name that is not in the table; the callers decide whether that is an error.
const StoreMode* storeMode(GLenum pname) {
  for (const StoreMode& mode : kStoreModes) {
    if (mode.pname == pname) return &mode;
  }
  return nullptr;
}

// Whether a value's bit pattern without the sign bit is non-zero.
bool nonZeroBits(GLfloat value) { return (std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFu) != 0; }

// A value rounded half away from zero (by the sign of its pattern), then
// truncated and saturated.
GLint roundedInt(GLfloat value) {
  // 2.5 becomes 3.0 and -2.5 becomes -3.0 before the cut, so halves move away from zero. -0.4
  // becomes -0.9 and ends as 0, which a NonNegative mode accepts.
  const double half = std::signbit(value) ? -0.5 : 0.5;
  return qlSaturatingInt32(static_cast<double>(value) + half);
}

void pixelChanged(IcdContext* context, DsmPixelCode code) { context->dsmPublic->pixelStateChanged(code); }

}  // namespace

// The name is checked before the value, so an unknown name gives GL_INVALID_ENUM whatever the
// value is. No attribute group is saved here, because OpenGL counts the pixel-store modes as
// client state, outside GL_PIXEL_MODE_BIT.
void _qlOgl_pixelStorei(GLenum pname, GLint param) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  const StoreMode* mode = storeMode(pname);
  if (mode == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  bool accepted = true;
  switch (mode->rule) {
    case StoreRule::Flag:
      break;
    case StoreRule::NonNegative:
      accepted = param >= 0;
      break;
    case StoreRule::Alignment:
      accepted = param == 1 || param == 2 || param == 4 || param == 8;
      break;
  }
  if (!accepted) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  // The table row picks the pack or unpack block first and the field within it next, so one path
  // serves both directions.
  PixelStoreBlock& block = context->ogl->pixel.store.*(mode->side);
  // Flags are reduced to 0 or 1 before the comparison, so setting 5 over a stored 1 counts as no
  // change and announces nothing.
  const bool changed = mode->rule == StoreRule::Flag
                           ? _qlOgl_storeChanged(block.*(mode->flag), static_cast<BYTE>(param != 0 ? 1 : 0))
                           : _qlOgl_storeChanged(block.*(mode->value), param);
  if (changed) pixelChanged(context, DSM_PIXEL_STORE);
}

void _qlOgl_pixelStoref(GLenum pname, GLfloat param) {
  const StoreMode* mode = storeMode(pname);
  if (mode != nullptr && mode->rule == StoreRule::Flag) {
    // Flags skip the rounding: 0.3 must switch a flag on, but would round to 0.
    _qlOgl_pixelStorei(pname, nonZeroBits(param) ? 1 : 0);
  } else {
    // An unknown name also goes this way, so that the integer form raises the error. A value of
    // 3.6 for an alignment rounds to 4 and is accepted.
    _qlOgl_pixelStorei(pname, roundedInt(param));
  }
}

// Replaces the whole unpack block without checking or comparing it, and announces a change even
// when the values are equal. The pack block is left alone.
void _qlOgl_pushDefaultUnpack(IcdContext* context, const OglPixelStore& state) {
  context->ogl->pixel.store.unpack = state;
  pixelChanged(context, DSM_PIXEL_STORE);
}

// ---------------------------------------------------------------------------
// glPixelTransfer and glPixelZoom.

namespace {

// The rule decides how a value is converted, where it is stored and which value counts as neutral:
// 0 for flags, integers and biases, 1 for scales.
enum class TransferRule { Flag, Integer, Scale, Bias };

// The pixel-transfer modes: the rule, the transfer-mask bit and the field.
struct TransferMode {
  GLenum pname;
  TransferRule rule;
  DWORD bit;
  BYTE PixelTransferBlock::*flag;
  INT PixelTransferBlock::*integer;
  int scaleBias;  // index in transferScaleBias
};
constexpr TransferMode kTransferModes[] = {
    {GL_MAP_COLOR, TransferRule::Flag, QL_TRANSFER_MAP_COLOR, &PixelTransferBlock::mapColor, nullptr, 0},
    {GL_MAP_STENCIL, TransferRule::Flag, QL_TRANSFER_MAP_STENCIL, &PixelTransferBlock::mapStencil, nullptr, 0},
    {GL_INDEX_SHIFT, TransferRule::Integer, QL_TRANSFER_INDEX_SHIFT, nullptr, &PixelTransferBlock::indexShift, 0},
    {GL_INDEX_OFFSET, TransferRule::Integer, QL_TRANSFER_INDEX_OFFSET, nullptr, &PixelTransferBlock::indexOffset,
     0},
    {GL_RED_SCALE, TransferRule::Scale, QL_TRANSFER_RED_SCALE, nullptr, nullptr, QL_RED_SCALE},
    {GL_RED_BIAS, TransferRule::Bias, QL_TRANSFER_RED_BIAS, nullptr, nullptr, QL_RED_BIAS},
    {GL_GREEN_SCALE, TransferRule::Scale, QL_TRANSFER_GREEN_SCALE, nullptr, nullptr, QL_GREEN_SCALE},
    {GL_GREEN_BIAS, TransferRule::Bias, QL_TRANSFER_GREEN_BIAS, nullptr, nullptr, QL_GREEN_BIAS},
    {GL_BLUE_SCALE, TransferRule::Scale, QL_TRANSFER_BLUE_SCALE, nullptr, nullptr, QL_BLUE_SCALE},
    {GL_BLUE_BIAS, TransferRule::Bias, QL_TRANSFER_BLUE_BIAS, nullptr, nullptr, QL_BLUE_BIAS},
    {GL_ALPHA_SCALE, TransferRule::Scale, QL_TRANSFER_ALPHA_SCALE, nullptr, nullptr, QL_ALPHA_SCALE},
    {GL_ALPHA_BIAS, TransferRule::Bias, QL_TRANSFER_ALPHA_BIAS, nullptr, nullptr, QL_ALPHA_BIAS},
    {GL_DEPTH_SCALE, TransferRule::Scale, QL_TRANSFER_DEPTH_SCALE, nullptr, nullptr, QL_DEPTH_SCALE},
    {GL_DEPTH_BIAS, TransferRule::Bias, QL_TRANSFER_DEPTH_BIAS, nullptr, nullptr, QL_DEPTH_BIAS},
};

const TransferMode* transferMode(GLenum pname) {
  for (const TransferMode& mode : kTransferModes) {
    if (mode.pname == pname) return &mode;
  }
  return nullptr;
}

// The bit pattern of 1.0f. Comparing patterns means that only exactly 1.0 counts as a neutral
// scale or zoom.
constexpr std::uint32_t kOneBits = 0x3F800000u;

}  // namespace

// Checks the name and brings the value into the form the apply function expects, with flags as 0
// or 1 and integers rounded.
void _qlOgl_pixelTransferf(GLenum pname, GLfloat param) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  const TransferMode* mode = transferMode(pname);
  if (mode == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat value = param;
  if (mode->rule == TransferRule::Flag) {
    value = nonZeroBits(param) ? 1.0f : 0.0f;
  } else if (mode->rule == TransferRule::Integer) {
    value = static_cast<GLfloat>(roundedInt(param));
  }
  // This has to come before the apply call, which overwrites the values that the attribute stack
  // may still need. It comes after the name check, so a refused call saves nothing.
  _qlOgl_saveOwedGroup(context->ogl, GL_PIXEL_MODE_BIT);
  _qlOgl_applyPixelTransferf(context, pname, value);
}

void _qlOgl_pixelTransferi(GLenum pname, GLint param) { _qlOgl_pixelTransferf(pname, static_cast<GLfloat>(param)); }

// Stores a value that is already normalised and keeps its transferOps bit in step. It neither
// raises an error nor saves a group; an unknown name is ignored.
void _qlOgl_applyPixelTransferf(IcdContext* context, GLenum pname, GLfloat value) {
  const TransferMode* mode = transferMode(pname);
  if (mode == nullptr) return;
  PixelTransferBlock& transfer = context->ogl->pixel.transfer;
  bool changed = false;
  bool active = false;
  switch (mode->rule) {
    case TransferRule::Flag: {
      // The value is truncated here, so 0.5 would switch the flag off. Callers have to pass 0 or
      // 1, as glPixelTransfer does.
      const auto flag = static_cast<BYTE>(qlSaturatingInt32(value) != 0 ? 1 : 0);
      changed = _qlOgl_storeChanged(transfer.*(mode->flag), flag);
      active = flag != 0;
      break;
    }
    case TransferRule::Integer: {
      const INT integer = qlSaturatingInt32(value);
      changed = _qlOgl_storeChanged(transfer.*(mode->integer), integer);
      active = integer != 0;
      break;
    }
    case TransferRule::Scale:
      changed = _qlOgl_storeChanged(transfer.transferScaleBias[mode->scaleBias], value);
      // A scale of 2.0 sets its bit in transferOps, and going back to exactly 1.0 clears it.
      active = std::bit_cast<std::uint32_t>(value) != kOneBits;
      break;
    case TransferRule::Bias:
      changed = _qlOgl_storeChanged(transfer.transferScaleBias[mode->scaleBias], value);
      // Both +0 and -0 count as no bias.
      active = nonZeroBits(value);
      break;
  }
  if (changed) {
    // Doing this only on a change is enough: the defaults start with no bits set, and each later
    // change updates the bit along with the value.
    transfer.transferOps = active ? transfer.transferOps | mode->bit : transfer.transferOps & ~mode->bit;
    pixelChanged(context, DSM_PIXEL_TRANSFER);
  }
  // Marked even when the value stayed the same, unlike the announcement above.
  _qlPcm_markDirty(context, PCM_CHANGE_PIXEL_TRANSFER);
}

// Reads a value back as a float from the given block, which need not be the context's current one.
// An unknown name gives 0.
GLfloat _qlOgl_pixelTransferValue(const PixelTransferBlock& block, GLenum pname) {
  const TransferMode* mode = transferMode(pname);
  if (mode == nullptr) return 0.0f;
  switch (mode->rule) {
    case TransferRule::Flag:
      return block.*(mode->flag) != 0 ? 1.0f : 0.0f;
    case TransferRule::Integer:
      return static_cast<GLfloat>(block.*(mode->integer));
    case TransferRule::Scale:
    case TransferRule::Bias:
      break;
  }
  // Scales and biases share one array, so both rules end here with just a different index.
  return block.transferScaleBias[mode->scaleBias];
}

// Any factors are accepted, including zero and negative ones, so no error is raised here for the
// values.
void _qlOgl_pixelZoom(GLfloat xfactor, GLfloat yfactor) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_PIXEL_MODE_BIT);
  _qlOgl_applyPixelZoom(context, xfactor, yfactor);
}

void _qlOgl_applyPixelZoom(IcdContext* context, GLfloat xfactor, GLfloat yfactor) {
  PixelTransferBlock& transfer = context->ogl->pixel.transfer;
  const GLfloat zoom[2] = {xfactor, yfactor};
  // The two factors are compared as a pair, so a change in either one stores both. An unchanged
  // pair leaves without marking anything dirty.
  if (!_qlOgl_storeChanged(transfer.zoom, zoom)) return;
  const bool identity =
      std::bit_cast<std::uint32_t>(xfactor) == kOneBits && std::bit_cast<std::uint32_t>(yfactor) == kOneBits;
  // Bit 0 is cleared only when both factors are exactly 1.0; a zoom of (1, -1) sets it. The other
  // bits are kept.
  transfer.zoomActive = identity ? transfer.zoomActive & ~DWORD{1} : transfer.zoomActive | 1;
  pixelChanged(context, DSM_PIXEL_ZOOM);
  _qlPcm_markDirty(context, PCM_CHANGE_PIXEL_TRANSFER);
}

// ---------------------------------------------------------------------------
// glPixelMap.

namespace {

constexpr GLsizei kMaxMapSize = OGL_MAX_PIXEL_MAP_TABLE;

// The maps that hold integers (I_TO_I, S_TO_S) come first; these and the
// four I_TO_ maps take only powers of two.
constexpr int kIntegerMaps = 2;
// These are indices 0 to 5. A size of 3 is therefore refused for GL_PIXEL_MAP_I_TO_R at index 2
// but accepted for GL_PIXEL_MAP_R_TO_R at index 6.
constexpr int kPowerOfTwoMaps = 6;

// One value of a glPixelMap form into an integer or a float map.
GLint integerEntry(GLfloat value) { return qlSaturatingInt32(static_cast<double>(value) + 0.5); }
// Keeps the bits: 4294967295 is stored as -1, and the unsigned query returns 4294967295 again.
GLint integerEntry(GLuint value) { return static_cast<GLint>(value); }
GLint integerEntry(GLushort value) { return value; }
GLfloat floatEntry(GLfloat value) { return value; }
// Divides by 4294967295 in double before narrowing, so the largest value maps to 1.0 and 0 to 0.0.
GLfloat floatEntry(GLuint value) { return static_cast<GLfloat>(value * 2.3283064370807974e-10); }
// The same mapping for 16 bits, where 65535 becomes 1.0.
GLfloat floatEntry(GLushort value) { return static_cast<GLfloat>(value * 0.000015259021896696422); }

// Shared body of the three glPixelMap forms. The allocation does all the argument checks, and the
// index is computed only after it succeeded, so it is in range.
template <typename T>
void pixelMap(GLenum map, GLsizei mapsize, const T* values) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (_qlOgl_pixelMapAlloc(context, map, mapsize)) {
    const int index = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I);
    void* entries = context->ogl->pixel.maps.maps[index].values;
    for (GLsizei i = mapsize - 1; i >= 0; --i) {
      if (index < kIntegerMaps) {
        static_cast<GLint*>(entries)[i] = integerEntry(values[i]);
      } else {
        static_cast<GLfloat*>(entries)[i] = floatEntry(values[i]);
      }
    }
  }
  // Also after a refusal.
  pixelChanged(context, DSM_PIXEL_MAPS);
  _qlPcm_markDirty(context, PCM_CHANGE_PIXEL_TRANSFER);
}

}  // namespace

// Checks the arguments and puts a new array of mapsize entries in place of the old one. The
// entries are not initialised, so after true the caller must fill all of them. After false the map
// is unchanged and an error has been raised. The size range is tested before the name, so when
// both are wrong the error is GL_INVALID_VALUE.
bool _qlOgl_pixelMapAlloc(IcdContext* context, GLenum map, GLsizei mapsize) {
  if (mapsize < 1 || mapsize > kMaxMapSize) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return false;
  }
  if (map < GL_PIXEL_MAP_I_TO_I || map >= GL_PIXEL_MAP_I_TO_I + QL_PIXEL_MAPS) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return false;
  }
  const int index = static_cast<int>(map - GL_PIXEL_MAP_I_TO_I);
  if (index < kPowerOfTwoMaps && !std::has_single_bit(static_cast<std::uint32_t>(mapsize))) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return false;
  }
  // The new array first: without memory the old map stays whole.
  void* values = _qlGlob_poolMalloc(static_cast<std::size_t>(mapsize) * sizeof(GLint), kMapPool);
  if (values == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return false;
  }
  PixelMapEntry& entry = context->ogl->pixel.maps.maps[index];
  // Pointer and size are replaced together, because the query loops over the size. Pointers taken
  // from the old array are invalid from here on.
  _qlGlob_poolFree(entry.values, kMapPool);
  entry.values = values;
  entry.size = mapsize;
  return true;
}

void _qlOgl_pixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) { pixelMap(map, mapsize, values); }
void _qlOgl_pixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) { pixelMap(map, mapsize, values); }
void _qlOgl_pixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) { pixelMap(map, mapsize, values); }

// ---------------------------------------------------------------------------
// glReadBuffer.

namespace {

// The buffers a read can name but the auxiliary ones: what the visual must
// have, and the buffer read.
struct ReadBufferCase {
  GLenum mode;
  bool needsStereo;
  bool needsDouble;
  GLenum resolved;
};
constexpr ReadBufferCase kReadBufferCases[] = {
    {GL_FRONT_LEFT, false, false, GL_FRONT_LEFT}, {GL_FRONT_RIGHT, true, false, GL_FRONT_RIGHT},
    {GL_BACK_LEFT, false, true, GL_BACK_LEFT},    {GL_BACK_RIGHT, true, true, GL_BACK_RIGHT},
    {GL_FRONT, false, false, GL_FRONT_LEFT},      {GL_LEFT, false, false, GL_FRONT_LEFT},
    {GL_BACK, false, true, GL_BACK_LEFT},         {GL_RIGHT, true, false, GL_FRONT_RIGHT},
};
constexpr GLenum kAuxBuffers = 4;

// When error is not GL_NO_ERROR, buffer is 0 and must not be used.
struct ReadResolution {
  GLenum buffer;
  GLenum error;
};
// Turns a requested name into the one buffer that is read, and tells two failures apart: a known
// buffer that the visual lacks gives GL_INVALID_OPERATION, an unknown name GL_INVALID_ENUM.
// GL_BACK on a single-buffered visual is the first kind, and GL_FRONT_AND_BACK, which has no row,
// the second.
ReadResolution resolveReadBuffer(const OglVisual& visual, GLenum mode) {
  if (mode >= GL_AUX0 && mode < GL_AUX0 + kAuxBuffers) {
    return _qlOgl_hasAuxBuffer(visual, mode) ? ReadResolution{mode, GL_NO_ERROR}
                                             : ReadResolution{0, GL_INVALID_OPERATION};
  }
  for (const ReadBufferCase& c : kReadBufferCases) {
    if (c.mode != mode) continue;
    if ((c.needsStereo && visual.stereo == 0) || (c.needsDouble && visual.doubleBuffer == 0)) {
      return {0, GL_INVALID_OPERATION};
    }
    return {c.resolved, GL_NO_ERROR};
  }
  return {0, GL_INVALID_ENUM};
}

}  // namespace

void _qlOgl_readBuffer(GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  const ReadResolution resolution = resolveReadBuffer(context->ogl->visual, mode);
  if (resolution.error != GL_NO_ERROR) {
    _qlOgl_setError(resolution.error);
    return;
  }
  // The buffer has to be there before it is selected; on failure the old selection stays and no
  // group is saved.
  if (!_qlOgl_allocateColorBuffers(context, resolution.buffer)) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_PIXEL_MODE_BIT);
  _qlOgl_applyReadBuffer(context, resolution.buffer, mode);
}

// Takes both names because they can differ: GL_FRONT is kept as requested while GL_FRONT_LEFT is
// the buffer read.
void _qlOgl_applyReadBuffer(IcdContext* context, GLenum resolved, GLenum requested) {
  PixelTransferBlock& transfer = context->ogl->pixel.transfer;
  transfer.readBufferRequested = requested;
  // Going from GL_FRONT_LEFT to GL_FRONT changes the requested name alone, so nothing is
  // announced.
  if (_qlOgl_storeChanged(transfer.readBuffer, resolved)) {
    context->dsmPublic->bufferStateChanged(DSM_BUFFERS_READ_BUFFER);
  }
}
