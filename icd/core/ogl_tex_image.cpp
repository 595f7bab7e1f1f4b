// Texture images.
#include "core/ogl_tex_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "core/glob_pools.h"
#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "core/ogl_tex_objects.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"
#include "core/ogl_tex_objects.h"

namespace {

// Keeps the texel storage and the description of 1D, 2D and 3D texture levels, and passes image,
// sub-image, copy and query commands on to the device module. Levels whose shape follows from
// level 0 share one block, the chain, whose start is level 0's image; a level of another shape has
// an allocation of its own. An image command checks its arguments, makes the storage and then has
// the texels written, while a sub-image command needs storage that exists. The entry points hold
// the texture group's lock while they work on a bound object.
constexpr int kDim1D = 0;
constexpr int kDim2D = 1;
constexpr int kDim3D = 2;
constexpr GLint kMaxBorder = 1;  // a border is none or one texel wide
constexpr BYTE kMarker = 0x81;
// Levels outside the chain have storage of their own. Objects are shared by
// the contexts of a group, so it comes from the process pool like the chain.
constexpr INT kOwnLevelPool = QL_POOL_PROCESS;
// The format the copy commands pass: their pixels come from the frame buffer.
// Taken from the copies alone: a client image has no pixel size by it.
constexpr GLenum kFrameBufferFormat = 1;
// Stands in for the pixel type when a texel format is chosen without client pixels. It would fail
// pixelType, so the copy commands give the argument checks a real type instead.
constexpr GLenum kCopyType = static_cast<GLenum>(-1);
constexpr DWORD kFasterDownloadLevel0 = 0x1;
// Indexed by dimension, so the order must match kDim1D, kDim2D and kDim3D.
constexpr DWORD kChangeImage[3] = {PCM_CHANGE_TEX_IMAGE_1D, PCM_CHANGE_TEX_IMAGE_2D, PCM_CHANGE_TEX_IMAGE_3D};

bool inRange(GLint value, GLint low, GLint high) { return value >= low && value <= high; }
bool validLevel(GLint level) { return inRange(level, 0, OGL_TEXTURE_LEVELS - 1); }

bool depthFormat(GLint format) { return format == GL_DEPTH_COMPONENT || inRange(format, 0x81A5, 0x81A7); }

// The components of a colour internal format's base format, as bits; 0 for
// a format that is none.
enum : unsigned { kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8, kLuminance = 16, kIntensity = 32 };
// The sized formats of a base format are consecutive GL values, so a range test covers them. The
// plain numbers 1 to 4 are the old component counts: 3 gives red, green and blue, the same as
// GL_RGB. The result serves both as the validity test of colour formats and as the answer to which
// components a format has.
unsigned baseComponents(GLint format) {
  if (format == 1 || format == GL_LUMINANCE || inRange(format, GL_LUMINANCE4, GL_LUMINANCE16)) return kLuminance;
  if (format == 2 || format == GL_LUMINANCE_ALPHA || inRange(format, GL_LUMINANCE4_ALPHA4, GL_LUMINANCE16_ALPHA16)) {
    return kLuminance | kAlpha;
  }
  if (format == GL_ALPHA || inRange(format, GL_ALPHA4, GL_ALPHA16)) return kAlpha;
  if (format == GL_INTENSITY || inRange(format, GL_INTENSITY4, GL_INTENSITY16)) return kIntensity;
  if (format == 3 || format == GL_RGB || format == GL_R3_G3_B2 || inRange(format, GL_RGB4, GL_RGB16) ||
      format == GL_BGR_EXT) {
    return kRed | kGreen | kBlue;
  }
  if (format == 4 || format == GL_RGBA || inRange(format, GL_RGBA2, GL_RGBA16) || format == GL_BGRA_EXT) {
    return kRed | kGreen | kBlue | kAlpha;
  }
  return 0;
}

bool colorInternalFormat(GLint format) { return baseComponents(format) != 0; }

// The pixel types of the images; GL_BITMAP only for colour indexes. Records
// GL_INVALID_ENUM.
bool pixelType(GLenum type, GLenum format) {
  // GL_BYTE to GL_FLOAT are consecutive values, so the range takes in the signed and unsigned
  // bytes, shorts and integers between them.
  if (inRange(static_cast<GLint>(type), GL_BYTE, GL_FLOAT)) return true;
  if (type == GL_BITMAP && format == GL_COLOR_INDEX) return true;
  _qlOgl_setError(GL_INVALID_ENUM);
  return false;
}

// Rounds down and gives 0 for sizes 0 and 1: 64 gives bit_width 7 - 1 = 6. The guard keeps a size
// of 0 from giving -1.
GLint log2Floor(GLint size) { return size > 1 ? std::bit_width(static_cast<unsigned>(size)) - 1 : 0; }

// Rounds up, so a side of 1 stays 1 while longer sides go on shrinking, and an unused side of 0
// stays 0.
GLint halved(GLint size) { return (size + 1) / 2; }

DsmPublicContext* deviceOf(IcdContext* context) { return context->dsmPublic; }

// The dimension a target names, of a real target or of its proxy; -1 for
// none. `proxy` says which it was.
int dimensionOf(GLenum target, bool* proxy) {
  // Real targets are tried first. Since -1 equals no dimension, a caller that compares the result
  // with its own dimension refuses unknown targets in the same test.
  int index = _qlOgl_textureTargetIndex(target);
  *proxy = false;
  if (index < 0) {
    index = _qlOgl_proxyTargetIndex(target);
    *proxy = index >= 0;
  }
  return index;
}

// Writes the description alone, never the image pointer or its ownership flag. Width, height and
// depth are sizes without the border. They are stored in 16 bits, and the texel size in 4, so the
// callers must have checked the ranges.
void describe(OglTextureLevel& level, GLint width, GLint height, GLint depth, GLint border, GLint internalFormat,
              INT texelFormat, INT bytesPerTexel) {
  level.texelFormat = static_cast<DWORD>(texelFormat);
  level.internalFormat = internalFormat;
  level.bytesPerTexel = static_cast<DWORD>(bytesPerTexel) & 0xF;
  level.border = static_cast<DWORD>(border) & 0x3;
  level.width = static_cast<GLushort>(width);
  level.height = static_cast<GLushort>(height);
  level.depth = static_cast<GLushort>(depth);
  level.widthLog2 = log2Floor(width);
  level.heightLog2 = log2Floor(height);
  level.depthLog2 = log2Floor(depth);
}

// Computed from the level's current description, so it must be called before that description is
// overwritten; afterwards it would give the size of the new shape, not of the block being copied.
std::uint64_t storedSize(int dimension, const OglTextureLevel& level) {
  return _qlOgl_texLevelSize(dimension, level.width, level.height, level.depth, static_cast<int>(level.bytesPerTexel),
                             OGL_TEXTURE_MARGIN);
}

BYTE* chainOf(const OglTextureObject* object) { return static_cast<BYTE*>(object->levels[0].image); }

void* allocOwn(std::uint64_t size) {
  void* block = _qlGlob_poolCalloc(1, static_cast<std::size_t>(size), kOwnLevelPool);
  if (block == nullptr) _qlOgl_setError(GL_OUT_OF_MEMORY);
  return block;
}

// A level inside the chain only loses its pointer, because its memory belongs to the chain's
// block. Clearing both fields makes a second call harmless.
void freeOwn(OglTextureLevel& level) {
  if (level.ownAllocation != 0 && level.image != nullptr) _qlGlob_poolFree(level.image, kOwnLevelPool);
  level.image = nullptr;
  level.ownAllocation = 0;
}

// Where each level's storage goes when the chain is replaced: new places are
// all had before anything is rewritten, so a failed allocation leaves the
// object as it was.
struct Relocation {
  // Filled only for levels that have an image. For a level with own set but fresh unset, the place
  // is the allocation it already had, which abandon must leave alone.
  void* place[OGL_TEXTURE_LEVELS] = {};
  bool own[OGL_TEXTURE_LEVELS] = {};
  bool fresh[OGL_TEXTURE_LEVELS] = {};  // an own allocation made for the move

  // Level i goes into a new allocation of its own; false (with the
  // allocations made so far given up) without memory.
  bool copyOwn(int i, int dimension, const OglTextureLevel& level) {
    place[i] = allocOwn(storedSize(dimension, level));
    if (place[i] == nullptr) {
      abandon();
      return false;
    }
    own[i] = fresh[i] = true;
    return true;
  }
  // Gives up the own allocations made so far.
  void abandon() {
    // Frees by the fresh mark only, so places inside the new chain and allocations the levels held
    // before are not touched. The new chain's block is the caller's to free.
    for (int i = 0; i < OGL_TEXTURE_LEVELS; ++i) {
      if (fresh[i]) _qlGlob_poolFree(place[i], kOwnLevelPool);
    }
  }
  // Moves level i's texels to its new place and frees what it leaves.
  void commit(int dimension, OglTextureLevel& level, int i) {
    // An unchanged place means the level keeps its allocation: copying would be pointless and
    // freeing would destroy it. Otherwise the texels are copied before the old allocation is
    // freed. A level that lay in the old chain frees nothing here, so that chain has to outlive
    // the commits.
    if (place[i] != level.image) {
      std::memcpy(place[i], level.image, static_cast<std::size_t>(storedSize(dimension, level)));
      if (level.ownAllocation != 0) _qlGlob_poolFree(level.image, kOwnLevelPool);
    }
    level.image = place[i];
    level.ownAllocation = own[i] ? 1 : 0;
  }
};

// Borrowed levels become the object's own: the lent chain is copied into a
// block of its own, levels outside it into own allocations, and the lender
// loses the borrower's reference. Texels the device module loaded straight
// into texture memory are read into the lent levels first.
bool stopBorrowing(IcdContext* context, OglTextureObject* object) {
  const GLuint lender = object->sourceName;
  // The read-back must come first, since taking ownership clears the device handle and copies the
  // level images as they stand. Without it the copy would miss texels that exist only in texture
  // memory.
  if ((object->flags & OGL_TEX_DEVICE_LOADED) != 0 && object->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE) {
    deviceOf(context)->readBackTexture(object);
  }
  // On failure the lender keeps its reference, because the object still points into the lent
  // levels.
  if (!_qlOgl_ownBorrowedLevels(object)) return false;
  _qlOgl_releaseLender(lender);
  return true;
}

// The levels a sub-image or a copy changes are the object's own: a mirror of
// a list texture takes its copy of them first, so that the list texture,
// given again by each call of its list, keeps the list's image.
bool ownLevels(IcdContext* context, OglTextureObject* object) {
  // Must run before any write to the texels. An object that borrows nothing passes at once; false
  // means the copy could not be had and the command has to stop.
  return (object->flags & OGL_TEX_BORROWED) == 0 || stopBorrowing(context, object);
}

}  // namespace

// Works in two passes. The first finds a new place for every level with an image and may fail
// without having changed the object; the second copies and repoints the levels and cannot fail.
// The description of the levels stays as it is, only their storage changes.
bool _qlOgl_ownBorrowedLevels(OglTextureObject* object) {
  const int dimension = static_cast<int>(object->targetIndex);
  OglTextureLevel& base = object->levels[0];
  GLushort count = 0;
  // The size comes from level 0's description, which also fixes how far the lent chain reaches in
  // the test below.
  const std::uint64_t size = _qlOgl_texChainSize(dimension, base.width, base.height, base.depth, OGL_TEXTURE_MARGIN,
                                                 static_cast<int>(base.bytesPerTexel), 0, &count, nullptr);
  void* block = nullptr;
  int shared = 0;
  if (_qlOgl_allocTexImage(size, object->sharedMemoryHandle, &block, &shared) != 0) return false;
  BYTE* lent = chainOf(object);
  Relocation move;
  for (int i = 0; i < OGL_TEXTURE_LEVELS; ++i) {
    OglTextureLevel& level = object->levels[i];
    if (level.image == nullptr) continue;
    auto* image = static_cast<BYTE*>(level.image);
    // An image inside the lent block keeps its distance from the block's start. A level 300 bytes
    // into the lent chain lands 300 bytes into the new one, so the chain's offsets stay valid.
    if (lent != nullptr && image >= lent && image < lent + size) {
      move.place[i] = static_cast<BYTE*>(block) + (image - lent);
    } else {
      if (!move.copyOwn(i, dimension, level)) {
        // copyOwn has already given up the separate allocations, so only the new chain is left to
        // free.
        _qlOgl_freeTexImage(shared, object->sharedMemoryHandle, block);
        return false;
      }
    }
  }
  // One copy moves all the levels inside the chain. Only the levels outside it are copied one by
  // one below.
  if (lent != nullptr && size != 0) std::memcpy(block, lent, static_cast<std::size_t>(size));
  for (int i = 0; i < OGL_TEXTURE_LEVELS; ++i) {
    OglTextureLevel& level = object->levels[i];
    if (level.image == nullptr) continue;
    // Relocation::commit is not used here: it would free an allocation that still belongs to the
    // lender.
    if (move.fresh[i]) std::memcpy(move.place[i], level.image, static_cast<std::size_t>(storedSize(dimension, level)));
    level.image = move.place[i];
    level.ownAllocation = move.own[i] ? 1 : 0;
  }
  // Without a lent chain no level was placed in the new block, so it is not kept.
  if (lent == nullptr) _qlOgl_freeTexImage(shared, object->sharedMemoryHandle, block);
  base.ownAllocation = 0;
  object->levelCount = count;
  object->flags &= ~OGL_TEX_BORROWED;
  // The handle went with the borrowed levels. Clearing it makes the next _qlOgl_loadDeviceTexture
  // load this object anew instead of returning early.
  object->deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
  return true;
}

namespace {

// Level 0 takes another shape: a new chain, into which the other levels that
// fit it move; the rest keep or get storage of their own.
bool reshapeChain(OglTextureObject* object, GLint width, GLint height, GLint depth, GLint border,
                  GLint internalFormat, int bytesPerTexel) {
  const int dimension = static_cast<int>(object->targetIndex);
  GLushort count = 0;
  const std::uint64_t size = _qlOgl_texChainSize(dimension, width, height, depth, OGL_TEXTURE_MARGIN, bytesPerTexel,
                                                 0, &count, nullptr);
  void* block = nullptr;
  int shared = 0;
  if (_qlOgl_allocTexImage(size, object->sharedMemoryHandle, &block, &shared) != 0) return false;
  // A scratch object holding just the new level 0, so that _qlOgl_texLevelMatches can judge the
  // other levels against the coming shape while the real object still has the old one. The texel
  // format is 0 because the match does not look at it.
  OglTextureObject shape{};
  shape.targetIndex = object->targetIndex;
  shape.levelCount = count;
  describe(shape.levels[0], width, height, depth, border, internalFormat, 0, bytesPerTexel);
  Relocation move;
  for (int i = 1; i < OGL_TEXTURE_LEVELS; ++i) {
    const OglTextureLevel& level = object->levels[i];
    if (level.image == nullptr) continue;
    // With a new level 0 of 64 x 64, an existing level 1 of 32 x 32 with the same border, format
    // and texel size moves into the chain, while one of 16 x 16 stays outside it.
    if (_qlOgl_texLevelMatches(&shape, i, level.width, level.height, level.depth, static_cast<GLint>(level.border),
                               level.internalFormat, static_cast<int>(level.bytesPerTexel))) {
      move.place[i] = static_cast<BYTE*>(block) + _qlOgl_texLevelOffset(dimension, width, height, depth,
                                                                        bytesPerTexel, OGL_TEXTURE_MARGIN, i);
    } else if (level.ownAllocation != 0) {
      // Already outside the chain and still not fitting: it keeps its allocation, and commit sees
      // an unchanged place and copies nothing.
      move.place[i] = level.image;
      move.own[i] = true;
    } else {
      // A level that lay in the old chain but has no place in the new one needs its own block,
      // since the old chain is about to be freed.
      if (!move.copyOwn(i, dimension, level)) {
        _qlOgl_freeTexImage(shared, object->sharedMemoryHandle, block);
        return false;
      }
    }
  }
  for (int i = 1; i < OGL_TEXTURE_LEVELS; ++i) {
    if (object->levels[i].image != nullptr) move.commit(dimension, object->levels[i], i);
  }
  const int oldShared = (object->flags & OGL_TEX_SHARED_MEMORY) != 0 ? 1 : 0;
  // Freed only after the commits, which read texels from it. Level 0's own texels are not carried
  // over, because the command that reshapes it replaces them.
  _qlOgl_freeTexImage(oldShared, object->sharedMemoryHandle, object->levels[0].image);
  object->levels[0].image = block;
  object->levelCount = count;
  return true;
}

// The object a sub-image command writes, with its checks: the level's
// storage, the type and the format. Null with the error recorded.
OglTextureObject* subImageTexture(IcdContext* context, int dimension, GLint level, GLenum format, GLenum type) {
  // The level is checked before it indexes the array. A level without an image was never given
  // storage, and a sub-image cannot create it, hence GL_INVALID_OPERATION.
  if (!validLevel(level)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return nullptr;
  }
  OglTextureObject* object = context->ogl->boundTextures[dimension];
  if (object->levels[level].image == nullptr) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return nullptr;
  }
  if (!pixelType(type, format)) return nullptr;
  const auto f = static_cast<GLint>(format);
  if (f != GL_COLOR_INDEX && !inRange(f, GL_DEPTH_COMPONENT, GL_LUMINANCE_ALPHA) && f != GL_BGR_EXT &&
      f != GL_BGRA_EXT) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return nullptr;
  }
  return object;
}

// A sub-image's extent along one dimension of the level.
bool subImageRange(GLint offset, GLsizei size, GLint border, GLint levelSize) {
  // Offsets count from the first texel inside the border, so a bordered level starts at -border.
  // With a size of 64 and a border of 1, offset -1 with 66 texels ends at 65 and passes, while
  // offset 0 with 66 ends at 66 and is refused. The sum is done in 64 bits so that a large offset
  // and size cannot wrap round into the range. A size of 0 passes.
  const std::int64_t start = offset;
  if (size < 0 || start < -border || start + size > std::int64_t{levelSize} + border) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return false;
  }
  return true;
}

void deviceLoaded(OglTextureObject* object, INT answer) {
  // Only ever sets the flag. The flag tells later readers, and the end of a borrowing, that the
  // level images must be read back from the device first.
  if (answer != 0) object->flags |= OGL_TEX_DEVICE_LOADED;
}

// The chain built again from level 0 while the target asks for generated
// mipmaps.
void generateMipmaps(IcdContext* context, int dimension, OglTextureObject* object) {
  if (context->ogl->texture.textureParams[dimension].generateMipmap == 1) deviceOf(context)->generateMipmaps(object);
}

// The image commands of a dimension, real or proxy. Sizes with the border;
// the copy commands give type -1 for the format choice.
struct ImageCall {
  int dimension;
  GLint level;
  GLint internalFormat;
  GLsizei width;
  GLsizei height;
  GLsizei depth;
  GLint border;
  GLenum format;
  GLenum type;
};

// The argument checks of an image command; `copy` for the copy commands,
// whose format is the frame buffer's.
bool texArgsPass(GLint level, GLint internalFormat, GLint border, GLenum format, GLenum type, bool copy) {
  // The order of the checks decides which error is recorded when several arguments are bad: level
  // and border first, then type, format, internal format and last the pairing of the two formats.
  if (!validLevel(level) || !inRange(border, 0, kMaxBorder)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return false;
  }
  if (!pixelType(type, format)) return false;
  const auto f = static_cast<GLint>(format);
  const bool depthGiven = f == GL_DEPTH_COMPONENT;
  const bool fromFrameBuffer = copy && format == kFrameBufferFormat;
  if (f != GL_COLOR_INDEX && !inRange(f, GL_RED, GL_LUMINANCE_ALPHA) && f != GL_BGR_EXT && f != GL_BGRA_EXT &&
      !depthGiven && !fromFrameBuffer) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return false;
  }
  const bool depth = depthFormat(internalFormat);
  if (!depth && !colorInternalFormat(internalFormat)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return false;
  }
  // The copies name the components they keep: a count of them is not an
  // internal format of theirs.
  if (copy && inRange(internalFormat, 1, 4)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return false;
  }
  // Depth texels need a depth internal format and the other way round. Pixels from the frame
  // buffer are exempt, since their format says nothing about depth.
  if ((!depth && depthGiven) || (depth && !depthGiven && !fromFrameBuffer)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

// Checks only the sides the dimension has, so the zeros that the 1D and 2D commands put in the
// unused sides are not looked at.
bool checkImage(const ImageCall& call, bool copy = false) {
  if (!texArgsPass(call.level, call.internalFormat, call.border, call.format, call.type, copy)) return false;
  if (!_qlOgl_checkTexSize(call.width, call.border)) return false;
  if (call.dimension >= kDim2D && !_qlOgl_checkTexSize(call.height, call.border)) return false;
  if (call.dimension == kDim3D && !_qlOgl_checkTexSize(call.depth, call.border)) return false;
  return true;
}

// A proxy command: the proxy level is described when the image passes the
// checks; a refused command records its error and leaves the level as it
// was.
void proxyImage(IcdContext* context, const ImageCall& call, GLenum chooseType) {
  if (!checkImage(call, chooseType == kCopyType)) return;
  // Reached only after checkImage, which has bounded the level used as an index here.
  OglTextureLevel& level = context->ogl->proxyTextures[call.dimension]->levels[call.level];
  INT texelFormat = 0;
  INT bytesPerTexel = 0;
  deviceOf(context)->chooseTexFormat(static_cast<GLenum>(call.internalFormat), chooseType, &texelFormat,
                                     &bytesPerTexel, nullptr);
  // The command's sizes include the border on both sides, the stored ones do not: a width of 66
  // with a border of 1 is described as 64.
  const GLint twice = 2 * call.border;
  describe(level, call.width - twice, call.dimension >= kDim2D ? call.height - twice : 0,
           call.dimension == kDim3D ? call.depth - twice : 0, call.border, call.internalFormat, texelFormat,
           bytesPerTexel);
}

// The entry for the target of a dimension: the context, whether the target is
// the proxy; null when refused.
IcdContext* imageContext(GLenum target, int dimension, bool* proxy) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return nullptr;
  // Refuses an unknown target and a target of another dimension alike, since dimensionOf gives -1
  // for the first.
  if (dimensionOf(target, proxy) != dimension) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return nullptr;
  }
  return context;
}

void texImage(GLenum target, const ImageCall& call, const GLvoid* pixels) {
  bool proxy = false;
  IcdContext* context = imageContext(target, call.dimension, &proxy);
  if (context == nullptr) return;
  // Another context of the group may be drawing with the bound object.
  OglTextureGroupLock lock(context->ogl);
  // A proxy only gets a description: no storage is made, no pixels are read and no pipeline state
  // is marked.
  if (proxy) {
    proxyImage(context, call, call.type);
    return;
  }
  if (!checkImage(call)) return;
  if (call.dimension == kDim3D) {
    _qlOgl_texImage3DStore(context, call.level, call.internalFormat, call.width, call.height, call.depth, call.border,
                           call.format, call.type, pixels);
  } else {
    _qlOgl_storeTexImage(context, call.dimension, call.level, call.internalFormat, call.width,
                         call.dimension == kDim1D ? 0 : call.height, call.border, call.format, call.type, pixels);
  }
  _qlPcm_markDirty(context, kChangeImage[call.dimension]);
}

void copyTexImage(GLenum target, int dimension, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                  GLsizei height, GLint border) {
  bool proxy = false;
  IcdContext* context = imageContext(target, dimension, &proxy);
  if (context == nullptr) return;
  OglTextureGroupLock lock(context->ogl);
  // The type here only has to get through pixelType. The texel format is chosen with kCopyType,
  // which is handed on separately. The depth of 0 is never checked, as copies reach only one or
  // two dimensions.
  ImageCall call{dimension, level, static_cast<GLint>(internalFormat), width, height, 0, border, kFrameBufferFormat,
                 static_cast<GLenum>(proxy ? GL_INT : GL_FLOAT)};
  if (proxy) {
    proxyImage(context, call, kCopyType);
    return;
  }
  if (!checkImage(call, true)) return;
  _qlOgl_copyTexImageStore(context, dimension, level, call.internalFormat, x, y, width,
                           dimension == kDim1D ? 0 : height, border);
  _qlPcm_markDirty(context, kChangeImage[dimension]);
}

// The sub-image commands' context and object, checked; null when refused.
OglTextureObject* subImageTarget(GLenum target, int dimension, GLint level, GLenum format, GLenum type,
                                 IcdContext** context) {
  *context = _qlOgl_commandContext();
  if (*context == nullptr) return nullptr;
  if (_qlOgl_textureTargetIndex(target) != dimension) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return nullptr;
  }
  return subImageTexture(*context, dimension, level, format, type);
}

// The size names of glGetTexLevelParameter: the component each names and
// the device module's stored size it takes (red, green, blue, alpha; a
// luminance or an intensity is stored first).
struct SizeName {
  GLenum pname;
  unsigned component;
  int stored;
};
constexpr SizeName kSizeNames[] = {
    {GL_TEXTURE_RED_SIZE, kRed, 0},     {GL_TEXTURE_GREEN_SIZE, kGreen, 1},
    {GL_TEXTURE_BLUE_SIZE, kBlue, 2},   {GL_TEXTURE_ALPHA_SIZE, kAlpha, 3},
    {GL_TEXTURE_LUMINANCE_SIZE, kLuminance, 0}, {GL_TEXTURE_INTENSITY_SIZE, kIntensity, 0},
};

// The stored resolution in bits of the component a size name names: the
// device module's stored size (in bytes) for a component of the internal
// format's base format, 0 for one it lacks. False for a name that is none.
bool componentBits(IcdContext* context, GLint internalFormat, GLenum pname, GLint& value) {
  // Unknown names end here, so this lookup also decides whether levelParameter knows a name at
  // all.
  const SizeName* name = std::find_if(std::begin(kSizeNames), std::end(kSizeNames),
                                      [pname](const SizeName& n) { return n.pname == pname; });
  if (name == std::end(kSizeNames)) return false;
  value = 0;
  // A component the base format lacks answers 0 without asking the device. For GL_LUMINANCE,
  // GL_TEXTURE_RED_SIZE gives 0, while GL_TEXTURE_LUMINANCE_SIZE takes the first stored size: 1
  // byte gives 8 bits.
  if ((baseComponents(internalFormat) & name->component) == 0) return true;
  INT texelFormat = 0;
  INT bytesPerTexel = 0;
  INT sizes[4] = {};
  context->dsmPublic->chooseTexFormat(static_cast<GLenum>(internalFormat), static_cast<GLenum>(-1), &texelFormat,
                                      &bytesPerTexel, sizes);
  value = 8 * sizes[name->stored];
  return true;
}

// One level's value of a glGetTexLevelParameter name; false for a name that
// is not one.
bool levelParameter(IcdContext* context, const OglTextureLevel& level, GLenum pname, GLint& value) {
  const GLint border = static_cast<GLint>(level.border);
  switch (pname) {
    case GL_TEXTURE_WIDTH:
      // The stored size leaves the border out and the answer includes it: 64 with a border of 1
      // answers 66.
      value = level.width + 2 * border;
      return true;
    case GL_TEXTURE_HEIGHT:
      value = level.height + 2 * border;
      return true;
    case GL_TEXTURE_DEPTH_EXT:
      value = level.depth + 2 * border;
      return true;
    case GL_TEXTURE_INTERNAL_FORMAT:
      value = level.internalFormat;
      return true;
    case GL_TEXTURE_BORDER:
      value = border;
      return true;
    default:
      return componentBits(context, level.internalFormat, pname, value);
  }
}

template <typename T>
void getTexLevelParameter(GLenum target, GLint level, GLenum pname, T* params) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!validLevel(level)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  // A null result pointer ends the call without an error, though a bad level has been reported
  // before it.
  if (params == nullptr) return;
  const OglContext* ogl = context->ogl;
  OglTextureGroupLock lock(ogl);
  const OglTextureObject* object = nullptr;
  if (int index = _qlOgl_textureTargetIndex(target); index >= 0) {
    object = ogl->boundTextures[index];
  } else if (int proxy = _qlOgl_proxyTargetIndex(target); proxy >= 0) {
    object = ogl->proxyTextures[proxy];
  }
  GLint value = 0;
  // One test covers an unknown target, which leaves the object null, and an unknown name; both
  // record GL_INVALID_ENUM and leave the caller's value untouched.
  if (object == nullptr || !levelParameter(context, object->levels[level], pname, value)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  *params = static_cast<T>(value);
}

bool imageFormat(GLenum format) {
  // Narrower than the formats an image command takes: GL_COLOR_INDEX lies below this range, so
  // texels cannot be read back as colour indexes.
  return (format >= GL_DEPTH_COMPONENT && format <= GL_LUMINANCE_ALPHA) || format == GL_BGR_EXT ||
         format == GL_BGRA_EXT;
}
bool imageType(GLenum type) { return type >= GL_BYTE && type <= GL_FLOAT; }

}  // namespace

// The storage.

std::uint64_t _qlOgl_texLevelSize(int dimension, GLint width, GLint height, GLint depth, int bytesPerTexel,
                                  int margin) {
  // Each side is widened by the margin at both ends. A 2D level of 8 x 2 with a margin of 1 and 4
  // bytes a texel takes (8 + 2) x (2 + 2) x 4 = 160 bytes. Depth counts only in three dimensions;
  // height always does, so a 1D level also has margin rows. The 64-bit arithmetic keeps the
  // product from overflowing 32 bits.
  const std::uint64_t twice = 2 * static_cast<std::uint64_t>(margin);
  std::uint64_t texels = (static_cast<std::uint64_t>(width) + twice) * (static_cast<std::uint64_t>(height) + twice);
  if (dimension == kDim3D) texels *= static_cast<std::uint64_t>(depth) + twice;
  return texels * static_cast<std::uint64_t>(bytesPerTexel);
}

std::uint64_t _qlOgl_texChainSize(int dimension, GLint width, GLint height, GLint depth, int margin,
                                  int bytesPerTexel, int level, GLushort* levelCount, std::uint64_t* levelOffset) {
  GLint largest = std::max(width, height);
  if (dimension == kDim3D) largest = std::max(largest, depth);
  // Counts the halvings of the longest side down to 1: for 8 x 2, bit_width(8) = 4, giving 8 x 2,
  // 4 x 1, 2 x 1 and 1 x 1. A zero size gives no levels and a total of 0.
  const int count = largest > 0 ? std::bit_width(static_cast<unsigned>(largest)) : 0;
  std::uint64_t total = 0;
  if (levelOffset != nullptr) *levelOffset = 0;
  for (int i = 0; i < count; ++i) {
    // The offset is the sum of the levels before this one. For 8 x 2 with a margin of 1 and 4
    // bytes a texel, level 2 starts at 160 + (4 + 2) x (1 + 2) x 4 = 232. A level past the end of
    // the chain leaves the offset at 0, the start of the chain.
    if (i == level && levelOffset != nullptr) *levelOffset = total;
    total += _qlOgl_texLevelSize(dimension, width, height, depth, bytesPerTexel, margin);
    width = halved(width);
    height = halved(height);
    depth = halved(depth);
  }
  if (levelCount != nullptr) *levelCount = static_cast<GLushort>(count);
  return total;
}

// Meaningful only for a level within the chain. The callers make sure of that through
// _qlOgl_texLevelMatches or by looping below levelCount; a level beyond it would give 0 and land
// on level 0's texels.
std::uint64_t _qlOgl_texLevelOffset(int dimension, GLint width, GLint height, GLint depth, int bytesPerTexel,
                                    int margin, int level) {
  std::uint64_t offset = 0;
  _qlOgl_texChainSize(dimension, width, height, depth, margin, bytesPerTexel, level, nullptr, &offset);
  return offset;
}

bool _qlOgl_texLevelMatches(const OglTextureObject* object, int level, GLint width, GLint height, GLint depth,
                            GLint border, GLint internalFormat, int bytesPerTexel) {
  const OglTextureLevel& base = object->levels[0];
  const int dimension = static_cast<int>(object->targetIndex);
  // Rejects levels past the chain's end, including every level of an empty chain.
  if (level >= object->levelCount) return false;
  // The shift with a floor of 1 must agree with the halving in _qlOgl_texChainSize, which it does
  // for powers of two: 8 x 2 at level 2 is 2 x 1 both ways.
  if (width != std::max(base.width >> level, 1)) return false;
  if (dimension >= kDim2D && height != std::max(base.height >> level, 1)) return false;
  if (dimension == kDim3D && depth != std::max(base.depth >> level, 1)) return false;
  // The chain's offsets are counted in level 0's texel size.
  return border == static_cast<GLint>(base.border) && internalFormat == base.internalFormat &&
         bytesPerTexel == static_cast<int>(base.bytesPerTexel);
}

int _qlOgl_allocTexImage(std::uint64_t size, DWORD, void** block, int* sharedMemory) {
  *sharedMemory = 0;
  *block = nullptr;
  // An empty image counts as success with a null block, so callers must test the pointer before
  // using the texels and not rely on the result alone.
  if (size == 0) return 0;
  *block = _qlGlob_poolCalloc(1, static_cast<std::size_t>(size), QL_POOL_PROCESS);
  if (*block == nullptr) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return -1;
  }
  return 0;
}

void _qlOgl_getTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
  getTexLevelParameter(target, level, pname, params);
}

void _qlOgl_getTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
  getTexLevelParameter(target, level, pname, params);
}

void _qlOgl_getTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (_qlOgl_proxyTargetIndex(target) >= 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (!validLevel(level)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  if (!imageFormat(format) || !imageType(type)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // A null buffer ends the call quietly, before the check that the target is a known one.
  if (pixels == nullptr) return;
  const int index = _qlOgl_textureTargetIndex(target);
  if (index < 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // The read-back writes the levels of an object the group shares.
  OglTextureGroupLock lock(context->ogl);
  OglTextureObject* object = context->ogl->boundTextures[index];
  DsmPublicContext* device = context->dsmPublic;
  // Texels loaded straight into texture memory are not in the level images yet, and the read of
  // the level should see the latest ones.
  _qlOgl_readBackDeviceTexels(context, object);
  using GetImage = decltype(device->getTexImage1D);
  // Ordered by target index: 1D, 2D, 3D. All three functions share one signature, so a single call
  // serves them.
  const GetImage getImage[OGL_TEXTURE_TARGETS] = {device->getTexImage1D, device->getTexImage2D,
                                                  device->getTexImage3D};
  getImage[index](object, level, format, type, pixels);
}

void _qlOgl_freeTexImage(int sharedMemory, DWORD, void* block) {
  // Frees to the process pool, the one _qlOgl_allocTexImage takes from. Null is accepted, and a
  // block marked as shared memory is left alone.
  if (block != nullptr && sharedMemory == 0) _qlGlob_poolFree(block, QL_POOL_PROCESS);
}

void _qlOgl_freeTextureLevels(OglTextureObject* object) {
  // Borrowed levels belong to the lender, and freeing them here would pull the storage from under
  // it.
  if ((object->flags & OGL_TEX_BORROWED) != 0) return;
  for (OglDeferredImage* image = object->deferredImages; image != nullptr;) {
    // The next link is read before the node that holds it is freed.
    OglDeferredImage* next = image->next;
    if (image->pixels != nullptr) _qlGlob_poolFree(image->pixels, QL_POOL_PROCESS);
    _qlGlob_poolFree(image, QL_POOL_PROCESS);
    image = next;
  }
  object->deferredImages = nullptr;
  OglTextureLevel& base = object->levels[0];
  // The chain's pointer is taken before freeOwn clears it. When level 0 has an allocation of its
  // own there is no chain, and null keeps the same block from being freed twice.
  void* chain = base.ownAllocation != 0 ? nullptr : base.image;
  for (int i = 1; i < OGL_TEXTURE_LEVELS; ++i) freeOwn(object->levels[i]);
  freeOwn(base);
  _qlOgl_freeTexImage((object->flags & OGL_TEX_SHARED_MEMORY) != 0 ? 1 : 0, object->sharedMemoryHandle, chain);
}

bool _qlOgl_storeTexLevel(IcdContext* context, int targetIndex, GLint level, GLint internalFormat, GLenum type,
                          GLint width, GLint height, GLint depth, GLint border) {
  const int dimension = targetIndex;
  // A 1D level is kept as one row, so its size and chain come out of the same arithmetic as in two
  // dimensions. An empty width stays empty in both sides.
  if (dimension == kDim1D) height = width > 0 ? 1 : 0;
  if (dimension != kDim3D) depth = 0;
  OglTextureObject* object = context->ogl->boundTextures[targetIndex];
  DsmPublicContext* device = deviceOf(context);
  // Storage is about to be replaced or rewritten, which must not reach the lender's levels, so the
  // object takes its own copy first.
  if ((object->flags & OGL_TEX_BORROWED) != 0 && !stopBorrowing(context, object)) return false;

  INT texelFormat = 0;
  INT bytesPerTexel = 0;
  device->chooseTexFormat(static_cast<GLenum>(internalFormat), type, &texelFormat, &bytesPerTexel, nullptr);
  // Trimmed to the 4 bits a level can store. Otherwise the comparison with a stored texel size in
  // _qlOgl_texLevelMatches could never succeed for a larger value.
  bytesPerTexel &= 0xF;

  OglTextureLevel& base = object->levels[0];
  if (base.image == nullptr) {
    // The first storage: the chain of the level-0 sizes this level implies.
    const std::int64_t baseWidth = std::int64_t{width} << level;
    const std::int64_t baseHeight = dimension >= kDim2D ? std::int64_t{height} << level : height;
    const std::int64_t baseDepth = dimension == kDim3D ? std::int64_t{depth} << level : 0;
    if (std::max({baseWidth, baseHeight, baseDepth}) > OGL_TEXTURE_MAX_SIZE) {
      _qlOgl_setError(GL_OUT_OF_MEMORY);
      return false;
    }
    const auto w = static_cast<GLint>(baseWidth);
    const auto h = static_cast<GLint>(baseHeight);
    const auto d = static_cast<GLint>(baseDepth);
    GLushort count = 0;
    const std::uint64_t size =
        _qlOgl_texChainSize(dimension, w, h, d, OGL_TEXTURE_MARGIN, bytesPerTexel, 0, &count, nullptr);
    void* block = nullptr;
    int shared = 0;
    if (_qlOgl_allocTexImage(size, object->sharedMemoryHandle, &block, &shared) != 0) return false;
    object->levelCount = count;
    // Level 0 gets a description and the chain even when another level was given, because the
    // match and the offsets below are computed from it.
    describe(base, w, h, d, border, internalFormat, texelFormat, bytesPerTexel);
    base.image = block;
  }

  // Asked after the first storage is made, so a level that has just set the shape of the chain
  // fits it and needs no further allocation.
  const bool fits = _qlOgl_texLevelMatches(object, level, width, height, depth, border, internalFormat, bytesPerTexel);
  if (object->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE && !fits) device->deleteTexture(object);

  OglTextureLevel& target = object->levels[level];
  if (level > 0) {
    if (fits) {
      // The level may have had an allocation of its own from an earlier, different shape. It is
      // freed before the level is pointed into the chain.
      freeOwn(target);
      target.image = chainOf(object) + _qlOgl_texLevelOffset(dimension, base.width, base.height, base.depth,
                                                             static_cast<int>(base.bytesPerTexel),
                                                             OGL_TEXTURE_MARGIN, level);
    } else {
      // The new block is had before the old one is freed, so without memory the level keeps its
      // former image.
      void* own = allocOwn(_qlOgl_texLevelSize(dimension, width, height, depth, bytesPerTexel, OGL_TEXTURE_MARGIN));
      if (own == nullptr) return false;
      freeOwn(target);
      target.image = own;
      target.ownAllocation = 1;
    }
  } else if (!fits && !reshapeChain(object, width, height, depth, border, internalFormat, bytesPerTexel)) {
    return false;
  }
  // Last, because the steps above still work from the old description when they size and move
  // blocks.
  describe(target, width, height, depth, border, internalFormat, texelFormat, bytesPerTexel);
  // Overwrites the first texel of the level's storage with the marker byte. An empty level 0 has
  // no image, hence the test.
  if (target.image != nullptr) std::memset(target.image, kMarker, static_cast<std::size_t>(bytesPerTexel));
  return true;
}

void _qlOgl_loadDeviceTexture(IcdContext* context, OglTextureObject* object) {
  // A set handle means the texture is already loaded, so repeated calls cost nothing.
  if (object->deviceHandle != OGL_TEX_NO_DEVICE_HANDLE) return;
  // The object's own address serves as its handle, which makes it unique among live objects. It is
  // set before the load.
  object->deviceHandle = reinterpret_cast<std::intptr_t>(object);
  deviceOf(context)->loadTexture(object);
}

void _qlOgl_readBackDeviceTexels(IcdContext* context, OglTextureObject* object) {
  if ((object->flags & OGL_TEX_DEVICE_LOADED) != 0) deviceOf(context)->readBackTexture(object);
}

void _qlOgl_storeTexImage(IcdContext* context, int targetIndex, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  const GLint twice = 2 * border;
  // The storage is made from sizes without the border, while the texel transfer below uses the
  // full sizes the client gave.
  if (!_qlOgl_storeTexLevel(context, targetIndex, level, internalFormat, type, width - twice,
                            targetIndex == kDim1D ? 0 : height - twice, 0, border)) {
    return;
  }
  // Without client pixels the command only makes the storage and its description; the content is
  // left for later sub-image commands.
  if (pixels == nullptr) return;
  OglTextureObject* object = context->ogl->boundTextures[targetIndex];
  DsmPublicContext* device = deviceOf(context);
  if (level == 0 && (device->fasterDownload & kFasterDownloadLevel0) != 0) _qlOgl_loadDeviceTexture(context, object);
  // An empty image succeeds without storage, so there may be nothing to write into.
  if (object->levels[0].image == nullptr || object->levels[level].image == nullptr) return;
  // The first client texel is a border texel, so it goes border places before the inner image,
  // which begins at the margin. With a border of 0 it goes to the margin itself. The margin must
  // therefore be at least as wide as the border.
  const GLint start = OGL_TEXTURE_MARGIN - border;
  if (targetIndex == kDim1D) {
    deviceLoaded(object, device->texSubImage1D(object, level, start, width, format, type, pixels));
  } else {
    deviceLoaded(object, device->texSubImage2D(object, level, start, start, width, height, format, type, pixels));
  }
  generateMipmaps(context, targetIndex, object);
}

void _qlOgl_texImage3DStore(IcdContext* context, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                            GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  const GLint twice = 2 * border;
  if (!_qlOgl_storeTexLevel(context, kDim3D, level, internalFormat, type, width - twice, height - twice,
                            depth - twice, border)) {
    return;
  }
  OglTextureObject* object = context->ogl->boundTextures[kDim3D];
  // Combines the two early ends of the other store functions: no client pixels, or an empty image
  // with no storage.
  if (pixels == nullptr || object->levels[0].image == nullptr || object->levels[level].image == nullptr) return;
  const GLint start = OGL_TEXTURE_MARGIN - border;
  deviceLoaded(object, deviceOf(context)->texSubImage3D(object, level, start, start, start, width, height, depth,
                                                        format, type, pixels));
}

void _qlOgl_copyTexImageStore(IcdContext* context, int targetIndex, GLint level, GLint internalFormat, GLint x,
                              GLint y, GLsizei width, GLsizei height, GLint border) {
  const GLint twice = 2 * border;
  // Passes kCopyType, as there is no client pixel type to guide the choice of the texel format.
  if (!_qlOgl_storeTexLevel(context, targetIndex, level, internalFormat, kCopyType, width - twice,
                            targetIndex == kDim1D ? 0 : height - twice, 0, border)) {
    return;
  }
  OglTextureObject* object = context->ogl->boundTextures[targetIndex];
  DsmPublicContext* device = deviceOf(context);
  if (object->levels[0].image == nullptr || object->levels[level].image == nullptr) return;
  const GLint start = OGL_TEXTURE_MARGIN - border;
  if (targetIndex == kDim1D) {
    // The border offset applies only to the place in the texture; x and y go on unchanged as frame
    // buffer positions.
    device->copyTexSubImage1D(object, level, start, x, y, width);
  } else {
    device->copyTexSubImage2D(object, level, start, start, x, y, width, height);
  }
  generateMipmaps(context, targetIndex, object);
}

// The services of the device module.

void _qlOgl_mipmapsGenerated(OglTextureObject* texture, INT inDevice) {
  OglTextureObject* object = texture;
  // The flag follows the place where the levels were built, so that a later read-back takes place
  // only when the device holds the newest texels.
  object->flags = inDevice != 0 ? object->flags | OGL_TEX_DEVICE_LOADED : object->flags & ~OGL_TEX_DEVICE_LOADED;
  const int dimension = static_cast<int>(object->targetIndex);
  const OglTextureLevel& base = object->levels[0];
  GLint width = base.width;
  GLint height = base.height;
  for (int i = 1; i < object->levelCount; ++i) {
    width = halved(width);
    // A 1D texture keeps its single row, and the other sides follow the same halving as the
    // chain's layout.
    height = dimension == kDim1D ? height : halved(height);
    OglTextureLevel& level = object->levels[i];
    // Must come before the image is set: a level with its own allocation would otherwise leak it,
    // and freeOwn clears the pointer. Afterwards each level lies in the chain and takes level 0's
    // border and format.
    freeOwn(level);
    describe(level, width, height, 0, static_cast<GLint>(base.border), base.internalFormat,
             static_cast<INT>(base.texelFormat), static_cast<INT>(base.bytesPerTexel));
    level.image = chainOf(object) + _qlOgl_texLevelOffset(dimension, base.width, base.height, base.depth,
                                                          static_cast<int>(base.bytesPerTexel), OGL_TEXTURE_MARGIN, i);
  }
  // Levels built on the device were read back into the level images before
  // this report, so the device copy stays; one built in software is newer
  // than the device copy.
  if (inDevice == 0) {
    if (IcdContext* context = _qlGlob_currentContext()) deviceOf(context)->deleteTexture(object);
  }
}

void _qlOgl_releaseHardwareTexture(OglTextureObject* texture) {
  if (texture->deviceHandle == OGL_TEX_NO_DEVICE_HANDLE) return;
  IcdContext* context = _qlGlob_currentContext();
  // Without a current context there is no device module to ask, so the handle stays and the
  // texture is not released.
  if (context == nullptr) return;
  deviceOf(context)->deleteTexture(texture);
  texture->deviceHandle = OGL_TEX_NO_DEVICE_HANDLE;
  // The binding is marked so that the pipeline looks again at a texture that is no longer in the
  // device.
  _qlPcm_markDirty(context, PCM_CHANGE_TEXTURE_BINDING);
}

// The checks.

bool _qlOgl_checkTexArgs(GLint level, GLint internalFormat, GLint border, GLenum format, GLenum type) {
  return texArgsPass(level, internalFormat, border, format, type, false);
}

bool _qlOgl_checkTexSize(GLsizei size, GLint border) {
  // The size without the border must be 0 or a power of two up to the limit. With a border of 1,
  // 66 gives 64 and 64 & 63 = 0 passes, while 65 gives 63 and 63 & 62 = 62 is refused. A size of 1
  // with a border gives -1, which the first test catches.
  const std::int64_t stored = std::int64_t{size} - 2 * std::int64_t{border};
  if (stored < 0 || stored > OGL_TEXTURE_MAX_SIZE || (stored & (stored - 1)) != 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return false;
  }
  return true;
}

bool _qlOgl_checkTexImage(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLsizei depth, GLint border, GLenum format, GLenum type) {
  bool proxy = false;
  const int dimension = dimensionOf(target, &proxy);
  if (dimension < 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return false;
  }
  if (!checkImage(ImageCall{dimension, level, internalFormat, width, height, depth, border, format, type})) {
    return false;
  }
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return false;
  // The general rules passed, and the device module now judges this particular size and format.
  // Its refusal records an error for a real target only; for a proxy the false result is the whole
  // answer.
  if (deviceOf(context)->checkTextureSize(dimension, level, static_cast<GLenum>(internalFormat), width, height, depth,
                                          border, format, type) == 0) {
    if (!proxy) _qlOgl_setError(GL_INVALID_VALUE);
    return false;
  }
  return true;
}

// The entry points.

void _qlOgl_texImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border, GLenum format,
                       GLenum type, const GLvoid* pixels) {
  // The unused height and depth are 0. checkImage skips them, and the store turns the height into
  // a single row.
  texImage(target, ImageCall{kDim1D, level, internalFormat, width, 0, 0, border, format, type}, pixels);
}

void _qlOgl_texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                       GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  texImage(target, ImageCall{kDim2D, level, internalFormat, width, height, 0, border, format, type}, pixels);
}

void _qlOgl_texImage3DEXT(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                          GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  texImage(target,
           ImageCall{kDim3D, level, static_cast<GLint>(internalFormat), width, height, depth, border, format, type},
           pixels);
}

void _qlOgl_copyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                           GLint border) {
  copyTexImage(target, kDim1D, level, internalFormat, x, y, width, 0, border);
}

void _qlOgl_copyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                           GLsizei height, GLint border) {
  copyTexImage(target, kDim2D, level, internalFormat, x, y, width, height, border);
}

void _qlOgl_texSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                          const GLvoid* pixels) {
  // Taken before the bound object is looked up and held to the end of the call, so the checks and
  // the write see the same levels.
  OglTextureGroupLock lock;
  IcdContext* context = nullptr;
  OglTextureObject* object = subImageTarget(target, kDim1D, level, format, type, &context);
  if (object == nullptr) return;
  const OglTextureLevel& stored = object->levels[level];
  const auto border = static_cast<GLint>(stored.border);
  // The range is checked first, so a refused command does not make a borrowed texture copy its
  // levels for nothing.
  if (!subImageRange(xoffset, width, border, stored.width) || !ownLevels(context, object)) return;
  // Client offsets start at the inner image, which lies one margin into the storage. Offset -1 on
  // a bordered level thus reaches the border texel just before it.
  deviceLoaded(object, deviceOf(context)->texSubImage1D(object, level, xoffset + OGL_TEXTURE_MARGIN, width, format,
                                                        type, pixels));
  // The generated levels are built from level 0, so a change to another level does not call for a
  // rebuild.
  if (level == 0) generateMipmaps(context, kDim1D, object);
}

void _qlOgl_texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                          GLenum format, GLenum type, const GLvoid* pixels) {
  OglTextureGroupLock lock;
  IcdContext* context = nullptr;
  OglTextureObject* object = subImageTarget(target, kDim2D, level, format, type, &context);
  if (object == nullptr) return;
  const OglTextureLevel& stored = object->levels[level];
  const auto border = static_cast<GLint>(stored.border);
  // The first range that fails records the error and stops the test, so a command bad in both
  // directions reports once.
  if (!subImageRange(xoffset, width, border, stored.width) || !subImageRange(yoffset, height, border, stored.height)) {
    return;
  }
  if (!ownLevels(context, object)) return;
  deviceLoaded(object, deviceOf(context)->texSubImage2D(object, level, xoffset + OGL_TEXTURE_MARGIN,
                                                        yoffset + OGL_TEXTURE_MARGIN, width, height, format, type,
                                                        pixels));
  if (level == 0) generateMipmaps(context, kDim2D, object);
}

void _qlOgl_copyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width) {
  OglTextureGroupLock lock;
  IcdContext* context = nullptr;
  // A copy has no client format or type. GL_RGBA and GL_FLOAT are passed because they satisfy the
  // checks that subImageTexture shares with the client commands.
  OglTextureObject* object = subImageTarget(target, kDim1D, level, GL_RGBA, GL_FLOAT, &context);
  if (object == nullptr) return;
  const OglTextureLevel& stored = object->levels[level];
  if (!subImageRange(xoffset, width, static_cast<GLint>(stored.border), stored.width) || !ownLevels(context, object)) {
    return;
  }
  deviceOf(context)->copyTexSubImage1D(object, level, xoffset + OGL_TEXTURE_MARGIN, x, y, width);
  if (level == 0) generateMipmaps(context, kDim1D, object);
}

void _qlOgl_copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                              GLsizei width, GLsizei height) {
  OglTextureGroupLock lock;
  IcdContext* context = nullptr;
  OglTextureObject* object = subImageTarget(target, kDim2D, level, GL_RGBA, GL_FLOAT, &context);
  if (object == nullptr) return;
  const OglTextureLevel& stored = object->levels[level];
  const auto border = static_cast<GLint>(stored.border);
  if (!subImageRange(xoffset, width, border, stored.width) || !subImageRange(yoffset, height, border, stored.height)) {
    return;
  }
  // stored refers into the object itself, and taking over borrowed levels replaces only images and
  // ownership, not sizes, so the ranges checked above still hold.
  if (!ownLevels(context, object)) return;
  deviceOf(context)->copyTexSubImage2D(object, level, xoffset + OGL_TEXTURE_MARGIN, yoffset + OGL_TEXTURE_MARGIN, x,
                                       y, width, height);
  if (level == 0) generateMipmaps(context, kDim2D, object);
}

void _qlOgl_texSubImage3DEXT(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                             GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels) {
  OglTextureGroupLock lock;
  IcdContext* context = nullptr;
  OglTextureObject* object = subImageTarget(target, kDim3D, level, format, type, &context);
  if (object == nullptr) return;
  const OglTextureLevel& stored = object->levels[level];
  const auto border = static_cast<GLint>(stored.border);
  // Depth obeys the same rule as the other sides, so a bordered 3D level may be written from slice
  // -1 up to one slice past its inner depth.
  if (!subImageRange(xoffset, width, border, stored.width) || !subImageRange(yoffset, height, border, stored.height) ||
      !subImageRange(zoffset, depth, border, stored.depth)) {
    return;
  }
  if (!ownLevels(context, object)) return;
  deviceLoaded(object, deviceOf(context)->texSubImage3D(object, level, xoffset + OGL_TEXTURE_MARGIN,
                                                        yoffset + OGL_TEXTURE_MARGIN, zoffset + OGL_TEXTURE_MARGIN,
                                                        width, height, depth, format, type, pixels));
}

void _qlOgl_copyTexSubImage3DEXT(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x,
                                 GLint y, GLsizei width, GLsizei height) {
  OglTextureGroupLock lock;
  IcdContext* context = nullptr;
  OglTextureObject* object = subImageTarget(target, kDim3D, level, GL_RGBA, GL_FLOAT, &context);
  if (object == nullptr) return;
  const OglTextureLevel& stored = object->levels[level];
  const auto border = static_cast<GLint>(stored.border);
  if (!subImageRange(xoffset, width, border, stored.width) || !subImageRange(yoffset, height, border, stored.height) ||
      !subImageRange(zoffset, 1, border, stored.depth)) {
    return;
  }
  if (!ownLevels(context, object)) return;
  deviceOf(context)->copyTexSubImage3D(object, level, xoffset + OGL_TEXTURE_MARGIN, yoffset + OGL_TEXTURE_MARGIN,
                                       zoffset + OGL_TEXTURE_MARGIN, x, y, width, height);
}
