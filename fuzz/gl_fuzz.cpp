// The fuzz program of a user program's GL calls: an input is a sequence of
// OpenGL 1.1 commands and window-system calls (gl_input.h), made through
// the system library's exports on a booted machine, so that every call
// travels the whole road: the client driver, the device module, the
// kernel, the board executing what it was sent.
//
// Every input is run twice over:
//   - whole, as decoded, in GL_RENDER on a window of the input's pixel
//     format, with its contexts and windows, its lists compiled to merge
//     or not as it asks; afterwards every context and
//     window it made is gone, and the kernel holds what it held before,
//     the board's checker and engine found nothing to refuse, no client
//     range is left secured;
//   - as the display-list differential: the calls a list can hold (after
//     the client state the input sets) made immediately, compiled then
//     called, and compiled and executed, each from a new context's state
//     in GL_RENDER, then made (or the list called) once more in feedback
//     mode; each run must give the same first error and current state as
//     the immediate calls' run, the writes the board ran (in the canonical
//     form of support/dl_differential_board.h) and the feedback values.
// The contexts the runs start from are kept across inputs and put back
// into a new context's state before each use (making a context costs far
// more than an input).
// Pointer arguments point at client data that ends where a guard page
// begins, exactly as long as the call may read (gl_input.h); outputs at
// room that ends at a guard page, exactly as long as the call may write.
// The client data is mapped read-only for the calls.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dsm/texture_blocks.h"
#include "fuzz_input.h"
#include "fuzz_machine.h"
#include "gl/gl.h"
#include "gl_fuzz_enums.h"
#include "gl_input.h"
#include "icd/env_table.h"
#include "install.h"
#include "qlp/board/board.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/loader.h"
#include "qlp/window_system.h"
#include "support/dl_differential_board.h"
#include "win32/gdi32.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace qlfuzz::gl {
namespace {

// ---------------------------------------------------------------------------
// The client's memory: the data the calls read (a read-only view of a
// shared mapping, written through a second view) and the room they write,
// each followed by a guard page.

constexpr std::size_t kPage = 4096;
constexpr std::size_t kArenaBytes = std::size_t{32} << 20;
// The first bytes of a call's data written from the input's data (a large
// image need not be written whole on every call).
constexpr std::size_t kMostWritten = 64 * 1024;

// A view of `bytes` followed by an inaccessible page.
std::uint8_t* guardedView(int fd, int protection) {
  void* span = ::mmap(nullptr, kArenaBytes + kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  require(span != MAP_FAILED, "the client's address range");
  void* view = ::mmap(span, kArenaBytes, protection, MAP_SHARED | MAP_FIXED, fd, 0);
  require(view == span, "a view of the client's data");
  return static_cast<std::uint8_t*>(view);
}

class Arenas {
 public:
  Arenas() {
    const int fd = ::memfd_create("qlfuzz-gl", MFD_CLOEXEC);
    require(fd >= 0 && ::ftruncate(fd, kArenaBytes) == 0, "the client's data");
    data_ = guardedView(fd, PROT_READ);
    writable_ = static_cast<std::uint8_t*>(::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    require(writable_ != MAP_FAILED, "the writable view of the client's data");
    ::close(fd);
    void* room = ::mmap(nullptr, kArenaBytes + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    require(room != MAP_FAILED, "the client's room");
    room_ = static_cast<std::uint8_t*>(room);
    require(::mprotect(room_ + kArenaBytes, kPage, PROT_NONE) == 0, "the room's guard page");
  }

  // `need` bytes of data ending at the guard page, filled from `source`
  // (repeated) from `offset` on; null when they do not fit.
  const void* data(std::size_t need, std::span<const std::uint8_t> source, std::size_t offset) {
    if (need > kArenaBytes) return nullptr;
    const std::size_t at = kArenaBytes - need;
    // The first bytes from the source; a long need keeps the rest as it is.
    const std::size_t written = std::min(need, kMostWritten);
    wrote(at, written);
    // The source repeated, a piece at a time.
    std::size_t from = offset % source.size();
    for (std::size_t i = 0; i < written;) {
      const std::size_t piece = std::min(written - i, source.size() - from);
      std::memcpy(writable_ + at + i, source.data() + from, piece);
      i += piece;
      from = 0;
    }
    return data_ + at;
  }
  // Data the program writes itself (the indices of an element draw).
  std::uint8_t* ownData(std::size_t need) {
    const std::size_t at = kArenaBytes - need;
    wrote(at, need);
    return writable_ + at;
  }
  const void* dataAt(std::size_t need) const { return data_ + (kArenaBytes - need); }
  // `need` bytes of room ending at its guard page (what the calls write
  // there is never read).
  void* room(std::size_t need) {
    if (need > kArenaBytes) return nullptr;
    return room_ + (kArenaBytes - need);
  }
  // The data back to zeros where the last run wrote.
  void clear() {
    for (const auto& [at, bytes] : written_) std::memset(writable_ + at, 0, bytes);
    written_.clear();
  }
  // The data as it is now kept, to go back to (restore()). The copies share
  // one buffer kept across inputs, so that keeping takes no new memory once
  // it has held the most an input writes.
  void keep() {
    kept_.assign(written_.begin(), written_.end());
    keptBytes_.clear();
    for (const auto& [at, bytes] : written_) keptBytes_.insert(keptBytes_.end(), writable_ + at, writable_ + at + bytes);
  }
  void restore() {
    clear();
    std::size_t from = 0;
    for (const auto& [at, bytes] : kept_) {
      if (bytes != 0) std::memcpy(writable_ + at, keptBytes_.data() + from, bytes);
      from += bytes;
      wrote(at, bytes);
    }
  }

 private:
  void wrote(std::size_t at, std::size_t bytes) {
    if (written_.empty() || written_.back() != std::pair{at, bytes}) written_.emplace_back(at, bytes);
  }

  std::uint8_t* data_;
  std::uint8_t* writable_;
  std::uint8_t* room_;
  std::vector<std::pair<std::size_t, std::size_t>> written_;
  std::vector<std::pair<std::size_t, std::size_t>> kept_;  // (at, bytes), their bytes in turn in keptBytes_
  std::vector<std::uint8_t> keptBytes_;
};

// ---------------------------------------------------------------------------
// The commands: their parameters, how each is made, and how much memory
// their pointers reach.

struct Values {
  std::array<std::int64_t, kMostParams> i{};
  std::array<double, kMostParams> d{};
  std::array<float, kMostParams> f{};
  std::array<void*, kMostParams> p{};
};

template <typename T>
T argument(const Values& v, std::size_t at) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<T>(v.p[at]);
  } else if constexpr (std::is_same_v<T, float>) {
    return v.f[at];
  } else if constexpr (std::is_same_v<T, double>) {
    return v.d[at];
  } else {
    return static_cast<T>(v.i[at]);
  }
}

template <auto F>
struct Invoke;
template <typename R, typename... A, R (*F)(A...)>
struct Invoke<F> {
  static void run(const Values& v) { with(v, std::index_sequence_for<A...>{}); }
  template <std::size_t... I>
  static void with(const Values& v, std::index_sequence<I...>) {
    F(argument<A>(v, I)...);
  }
};

using Invoker = void (*)(const Values&);
#define QL_FUZZ_INVOKER_GL(name) &Invoke<&name>::run,
#define QL_FUZZ_INVOKER_EXT(name)
#define QL_FUZZ_INVOKER_PRIV(name)
#define QL_FUZZ_INVOKER(index, slot, kind, returnType, name, params, args) QL_FUZZ_INVOKER_##kind(name)
constexpr Invoker kInvokers[] = {QL_OCM_RECORD(QL_FUZZ_INVOKER)};
#undef QL_FUZZ_INVOKER
#undef QL_FUZZ_INVOKER_PRIV
#undef QL_FUZZ_INVOKER_EXT
#undef QL_FUZZ_INVOKER_GL
static_assert(std::size(kInvokers) == kGlCommands);

// How much memory a command's pointers reach.
enum class Reach : std::uint8_t {
  None,
  Vector,         // the values the name gives (glColor3fv: 3 floats); glRect*v both
  ByName,         // as many values as the parameter name pname takes
  Fixed,          // a fixed count of values (kFixed)
  Image,          // a pixel rectangle under the pixel-storage modes
  TexImage,       // the texture level a query describes (glGetTexImage)
  Stipple,        // a 32 x 32 bitmap
  Count,          // n values (the first integer parameter)
  PixelMap,       // mapsize values
  AllMapEntries,  // the largest pixel map
  AllCoefficients,  // the largest evaluator map
  Map,            // the control points of glMap1 / glMap2
  CallLists,      // n names of a type
  Elements,       // count indices of a type
  Array,          // kMostElements entries of an array
  Interleaved,    // kMostElements records
  Buffer,         // size values (feedback and selection buffers)
  Pointer,        // a pointer (glGetPointerv)
};

// Array draws reach at most this many entries (their indices are brought
// into range), so that every array given holds this many.
constexpr std::int64_t kMostElements = 512;

// What the tests made at every call ask of a command's name, found once
// from it: comparing the text at each call and run took about 1% of an
// input.
enum Named : std::uint32_t {
  kDrawArrays = 1u << 0,
  kArrayElement = 1u << 1,
  kDrawElements = 1u << 2,
  kCopyPixels = 1u << 3,
  kReadPixels = 1u << 4,
  kDrawPixelsOrBitmap = 1u << 5,
  kEvalMesh = 1u << 6,
  kTexImage = 1u << 7,        // glTexImage*
  kCopyTexImage = 1u << 8,    // glCopyTexImage*
  kTexSubImage = 1u << 9,     // glTexSubImage*
  kCopyTex = 1u << 10,        // glCopyTex*
  kRect = 1u << 11,           // glRect*
  kSignedByteColour = 1u << 12,  // glColor3b, glColor3bv, glColor4b, glColor4bv
};

struct Command {
  std::string_view name;
  Params params;
  std::array<std::span<const GLenum>, kMostParams> own{};
  Reach reach = Reach::None;
  std::size_t valueBytes = 0;  // of the values a pointer reaches
  std::size_t count = 0;       // Vector and Fixed: the values
  CallClass kind = CallClass::Listed;
  std::uint32_t named = 0;     // Named
  std::size_t sides = 3;       // of an image: 1 for a name ending in 1D, 2 in 2D

  bool is(Named what) const { return (named & what) != 0; }
};

// The element type of a name ending in a type suffix (and 'v'): "3fv",
// "4ubv", "iv".
std::size_t suffixBytes(std::string_view name) {
  if (name.ends_with('v')) name.remove_suffix(1);
  if (name.ends_with("ub")) return 1;
  if (name.ends_with("us")) return 2;
  if (name.ends_with("ui")) return 4;
  switch (name.empty() ? 'f' : name.back()) {
    case 'b':
      return 1;
    case 's':
      return 2;
    case 'd':
      return 8;
    default:
      return 4;
  }
}

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

Command describe(const GlEntry& entry) {
  Command c;
  c.name = entry.name;
  c.params = paramsOf(entry);
  c.kind = classOf(entry.name);
  for (std::size_t i = 0; i < c.params.count; ++i) c.own[i] = ownEnums(c.name, c.params.at[i].name);
  const std::string_view n = c.name;
  const std::pair<bool, Named> facts[] = {
      {n == "glDrawArrays", kDrawArrays},
      {n == "glArrayElement", kArrayElement},
      {n == "glDrawElements", kDrawElements},
      {n == "glCopyPixels", kCopyPixels},
      {n == "glReadPixels", kReadPixels},
      {n == "glDrawPixels" || n == "glBitmap", kDrawPixelsOrBitmap},
      {n.starts_with("glEvalMesh"), kEvalMesh},
      {n.starts_with("glTexImage"), kTexImage},
      {n.starts_with("glCopyTexImage"), kCopyTexImage},
      {n.starts_with("glTexSubImage"), kTexSubImage},
      {n.starts_with("glCopyTex"), kCopyTex},
      {n.starts_with("glRect"), kRect},
      {n == "glColor3b" || n == "glColor3bv" || n == "glColor4b" || n == "glColor4bv", kSignedByteColour},
  };
  for (const auto& [holds, what] : facts) c.named |= holds ? what : 0u;
  c.sides = n.ends_with("1D") ? 1 : n.ends_with("2D") ? 2 : 3;
  const bool vectorForm = n.ends_with('v');
  if (startsWithAny(n, {"glColor", "glNormal", "glTexCoord", "glVertex", "glRasterPos", "glIndex", "glEvalCoord",
                        "glRect", "glEdgeFlagv"}) &&
      vectorForm && !n.ends_with("Pointer")) {
    c.reach = Reach::Vector;
    c.valueBytes = n == "glEdgeFlagv" ? 1 : suffixBytes(n);
    std::size_t digit = 0;
    for (char ch : n) {
      if (ch >= '1' && ch <= '4') digit = static_cast<std::size_t>(ch - '0');
    }
    c.count = n.starts_with("glNormal") ? 3 : n.starts_with("glRect") ? 2 : digit == 0 ? 1 : digit;
  } else if (startsWithAny(n, {"glLight", "glMaterial", "glFog", "glTexEnv", "glTexGen", "glTexParameter",
                               "glGetLight", "glGetMaterial", "glGetTexEnv", "glGetTexGen", "glGetTexParameter",
                               "glGetTexLevelParameter", "glGetBooleanv", "glGetIntegerv", "glGetFloatv",
                               "glGetDoublev"}) &&
             vectorForm) {
    c.reach = Reach::ByName;
    c.valueBytes = n == "glGetBooleanv" ? 1 : n == "glGetDoublev" ? 8 : suffixBytes(n);
  } else if (n == "glClipPlane" || n == "glGetClipPlane") {
    c.reach = Reach::Fixed;
    c.valueBytes = 8;
    c.count = 4;
  } else if (startsWithAny(n, {"glLoadMatrix", "glMultMatrix"})) {
    c.reach = Reach::Fixed;
    c.valueBytes = suffixBytes(n);
    c.count = 16;
  } else if (n == "glGetPointerv") {
    c.reach = Reach::Pointer;
  } else if (n == "glPolygonStipple" || n == "glGetPolygonStipple") {
    c.reach = Reach::Stipple;
  } else if (n == "glBitmap" || n == "glDrawPixels" || n == "glReadPixels" || n.starts_with("glTexImage") ||
             n.starts_with("glTexSubImage")) {
    c.reach = Reach::Image;
  } else if (n == "glGetTexImage") {
    c.reach = Reach::TexImage;
  } else if (n == "glGenTextures" || n == "glDeleteTextures" || n == "glPrioritizeTextures" ||
             n == "glAreTexturesResident") {
    c.reach = Reach::Count;
    c.valueBytes = 4;
  } else if (n.starts_with("glPixelMap")) {
    c.reach = Reach::PixelMap;
    c.valueBytes = suffixBytes(n);
  } else if (n.starts_with("glGetPixelMap")) {
    c.reach = Reach::AllMapEntries;
    c.valueBytes = suffixBytes(n);
  } else if (n.starts_with("glGetMap")) {
    c.reach = Reach::AllCoefficients;
    c.valueBytes = suffixBytes(n);
  } else if (n.starts_with("glMap1") || n.starts_with("glMap2")) {
    c.reach = Reach::Map;
    c.valueBytes = n.ends_with('d') ? 8 : 4;
  } else if (n == "glCallLists") {
    c.reach = Reach::CallLists;
  } else if (n == "glDrawElements") {
    c.reach = Reach::Elements;
  } else if (n == "glInterleavedArrays") {
    c.reach = Reach::Interleaved;
  } else if (n.ends_with("Pointer")) {
    c.reach = Reach::Array;
  } else if (n == "glFeedbackBuffer" || n == "glSelectBuffer") {
    c.reach = Reach::Buffer;
  }
  return c;
}

std::vector<Command>& commands() {
  static std::vector<Command>& table = *new std::vector<Command>([] {
    std::vector<Command> out;
    for (const GlEntry& entry : kGlEntries) out.push_back(describe(entry));
    return out;
  }());
  return table;
}

// ---------------------------------------------------------------------------
// The sizes that GL's rules give.

std::int64_t components(GLenum format) {
  switch (format) {
    case GL_COLOR_INDEX:
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
      return 1;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_RGB:
    case GL_BGR_EXT:
      return 3;
    case GL_RGBA:
    case GL_BGRA_EXT:
      return 4;
    default:
      return 0;
  }
}

// Bytes of a pixel type; 0 for GL_BITMAP (bits) and unknown types.
std::int64_t pixelTypeBytes(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
      return 1;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
      return 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

std::int64_t arrayTypeBytes(GLenum type) { return type == GL_DOUBLE ? 8 : pixelTypeBytes(type); }

// The pixel-storage modes of the current context as last read: they are
// client state, which only the client-state calls and a change of context
// change, and they are read after those (a query inside glBegin would be
// refused, and would record an error of its own).
struct Storage {
  GLint rowLength = 0;
  GLint skipRows = 0;
  GLint skipPixels = 0;
  GLint alignment = 4;
};
Storage g_pack;
Storage g_unpack;

void readStorage() {
  for (const bool pack : {true, false}) {
    Storage& s = pack ? g_pack : g_unpack;
    glGetIntegerv(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, &s.rowLength);
    glGetIntegerv(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS, &s.skipRows);
    glGetIntegerv(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS, &s.skipPixels);
    glGetIntegerv(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, &s.alignment);
  }
}

// The bytes a pixel rectangle reaches under the storage modes (row length,
// skipped rows and pixels, alignment); 0 for one that GL refuses; more than
// the arena for one too large to give.
std::size_t imageBytes(std::int64_t width, std::int64_t height, GLenum format, GLenum type, bool pack) {
  const std::int64_t n = components(format);
  if (width <= 0 || height <= 0 || n == 0) return 0;
  const Storage& storage = pack ? g_pack : g_unpack;
  const GLint rowLength = storage.rowLength;
  const GLint skipRows = storage.skipRows;
  const GLint skipPixels = storage.skipPixels;
  const GLint alignment = storage.alignment;
  const __int128 a = std::clamp(alignment, 1, 8);
  const __int128 l = rowLength > 0 ? rowLength : width;
  __int128 rowBytes = 0;
  __int128 lastRow = 0;
  if (type == GL_BITMAP) {
    rowBytes = a * ((n * l + 8 * a - 1) / (8 * a));
    lastRow = ((std::max(skipPixels, 0) + width) * n + 7) / 8;
  } else {
    const __int128 s = pixelTypeBytes(type);
    if (s == 0) return 0;
    rowBytes = s >= a ? n * l * s : a * ((s * n * l + a - 1) / a);
    lastRow = (std::max(skipPixels, 0) + width) * n * s;
  }
  const __int128 total = (std::max(skipRows, 0) + height - 1) * rowBytes + lastRow;
  return total > static_cast<__int128>(kArenaBytes) ? kArenaBytes + 1 : static_cast<std::size_t>(total);
}

// The values a parameter name takes.
std::size_t valuesOf(GLenum pname, bool query) {
  switch (pname) {
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_TEXTURE_MATRIX:
      return 16;
    case GL_SPOT_DIRECTION:
    case GL_CURRENT_NORMAL:
    case GL_COLOR_INDEXES:
      return 3;
    case GL_DEPTH_RANGE:
    case GL_LINE_WIDTH_RANGE:
    case GL_POINT_SIZE_RANGE:
    case GL_MAX_VIEWPORT_DIMS:
    case GL_POLYGON_MODE:
    case GL_MAP1_GRID_DOMAIN:
    case GL_MAP2_GRID_SEGMENTS:
      return 2;
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_POSITION:
    case GL_FOG_COLOR:
    case GL_LIGHT_MODEL_AMBIENT:
    case GL_TEXTURE_ENV_COLOR:
    case GL_TEXTURE_BORDER_COLOR:
    case GL_OBJECT_PLANE:
    case GL_EYE_PLANE:
    case GL_CURRENT_COLOR:
    case GL_CURRENT_TEXTURE_COORDS:
    case GL_CURRENT_RASTER_POSITION:
    case GL_CURRENT_RASTER_COLOR:
    case GL_CURRENT_RASTER_TEXTURE_COORDS:
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX:
    case GL_COLOR_WRITEMASK:
    case GL_COLOR_CLEAR_VALUE:
    case GL_ACCUM_CLEAR_VALUE:
    case GL_MAP2_GRID_DOMAIN:
      return 4;
    default:
      // A query of a name this table lacks gets room for a matrix; a
      // setting of one a colour's values (none takes more).
      return query ? 16 : 1;
  }
}

// ---------------------------------------------------------------------------
// Reading an input.

GLenum commonEnum(std::uint32_t at) { return kCommonEnums[at % std::size(kCommonEnums)]; }

struct Arg {
  std::int64_t i = 0;
  double d = 0;
  float f = 0;
  std::uint8_t pointer = 0;  // 0: null; else the data's offset + 1 in words
};

struct Call {
  std::uint16_t op = 0;
  std::array<Arg, kMostParams> args{};
};

// A double as a float: out of range, the infinity of its sign.
float narrow(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

Arg readArg(Reader& in, const Param& param, std::span<const GLenum> own) {
  Arg a;
  switch (param.kind) {
    case ArgKind::Enum: {
      const auto v = in.take<std::uint16_t>();
      if (v == kEnumRaw) {
        a.i = in.take<std::uint32_t>();
      } else if (v >= kEnumCommon || own.empty()) {
        a.i = commonEnum(v & 0x7FFF);
      } else {
        a.i = own[v % own.size()];
      }
      break;
    }
    case ArgKind::Integer: {
      const auto s = in.take<std::uint8_t>();
      if (s < kIntegerEdge) {
        a.i = static_cast<std::int64_t>(s) - kIntegerSmallBias;
      } else if (s < kIntegerRaw) {
        a.i = kIntEdges[s - kIntegerEdge];
      } else {
        a.i = in.take<std::int32_t>();
      }
      break;
    }
    case ArgKind::Real: {
      const auto s = in.take<std::uint8_t>();
      if (s < kRealEdge) {
        a.d = (static_cast<double>(s) - kRealSmallBias) / kRealSmallStep;
      } else if (s < kRealEnum) {
        a.d = kRealEdges[s - kRealEdge];
      } else if (s < kRealFloat) {
        a.d = kValueEnums[s - kRealEnum];
      } else if (s < kRealDouble) {
        a.d = in.take<float>();
      } else {
        a.d = in.take<double>();
      }
      a.f = narrow(a.d);
      // An integer parameter that takes an enumerant as a real (glFogf
      // GL_FOG_MODE) or a value in range.
      a.i = std::isfinite(a.d) && std::abs(a.d) < 2147483647.0 ? static_cast<std::int64_t>(a.d) : 0;
      break;
    }
    case ArgKind::Pointer:
      a.pointer = in.take<std::uint8_t>();
      break;
    case ArgKind::Output:
      break;
  }
  return a;
}

// Where in the input's data a pointer argument's values start.
std::size_t dataOffset(const Arg& a) { return 4 * std::size_t{a.pointer > 0 ? a.pointer - 1u : 0u}; }

// Whether a GL call is client state: the client-state commands, and
// glEnable and glDisable of a client array (glEnableClientState by another
// name, which a list never holds either).
bool clientStateCall(const Call& call) {
  static const std::size_t enable = commandIndex("glEnable");
  static const std::size_t disable = commandIndex("glDisable");
  if (call.op >= kGlCommands) return false;
  if (call.op == enable || call.op == disable) {
    const auto cap = static_cast<GLenum>(call.args[0].i);
    return cap >= GL_VERTEX_ARRAY && cap <= GL_EDGE_FLAG_ARRAY;
  }
  return commands()[call.op].kind == CallClass::ClientState;
}

struct Program {
  GlFormat format = GlFormat::DoubleRgba;
  bool merge = false;  // its lists compiled to merge
  std::vector<std::uint8_t> data;
  std::vector<Call> calls;
};

// A built-in pattern for inputs without data of their own: small reals
// and small integers, so that vertices land in the window and names and
// indices are small.
const std::vector<std::uint8_t>& defaultData() {
  static const std::vector<std::uint8_t>& pattern = *new std::vector<std::uint8_t>([] {
    std::vector<std::uint8_t> out;
    const float reals[] = {0.25f, -0.5f, 0.75f, 1.0f, -0.125f, 0.5f, 0.0f, 1.0f};
    for (float r : reals) {
      std::uint8_t bytes[4];
      std::memcpy(bytes, &r, 4);
      out.insert(out.end(), bytes, bytes + 4);
    }
    for (std::uint8_t i = 0; i < 32; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 % 16));
    return out;
  }());
  return pattern;
}

Program decode(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  Program p;
  const auto setup = in.take<std::uint8_t>();
  p.format = static_cast<GlFormat>(setup & kSetupFormat);
  p.merge = (setup & kSetupListsMerge) != 0;
  const std::size_t dataBytes = in.take<std::uint16_t>();
  const std::span<const std::uint8_t> data = in.bytes(dataBytes);
  p.data.assign(data.begin(), data.end());
  if (p.data.empty()) p.data = defaultData();
  const std::vector<Command>& table = commands();
  // Room for the most calls at once: growing a call at a time took a
  // visible share of an input.
  p.calls.reserve(kMaxGlCalls);
  while (!in.done() && p.calls.size() < kMaxGlCalls) {
    Call call;
    call.op = static_cast<std::uint16_t>(in.take<std::uint16_t>() % kCalls);
    if (call.op < kGlCommands) {
      const Command& c = table[call.op];
      for (std::size_t i = 0; i < c.params.count; ++i) call.args[i] = readArg(in, c.params.at[i], c.own[i]);
    } else {
      const auto op = static_cast<WglOp>(call.op - kGlCommands);
      for (unsigned i = 0; i < wglArguments(op); ++i) call.args[i].i = in.take<std::uint8_t>();
    }
    p.calls.push_back(call);
  }
  return p;
}

// ---------------------------------------------------------------------------
// Making the calls.

struct Limits {
  GLint maxPixelMap = 256;
  GLint maxEvalOrder = 30;
};
Limits g_limits;

// The value of the integer parameter named `name` (or -1).
std::int64_t named(const Command& c, const Values& v, std::string_view name) {
  for (std::size_t i = 0; i < c.params.count; ++i) {
    if (c.params.at[i].name == name) return v.i[i];
  }
  return -1;
}

// The bytes a pointer parameter reaches (more than the arena: the call is
// not made).
std::size_t reachOf(const Command& c, std::size_t param, const Values& v) {
  const Param& p = c.params.at[param];
  const auto value = [&](std::string_view name) { return named(c, v, name); };
  const auto nonNegative = [](std::int64_t x) { return static_cast<std::size_t>(std::max<std::int64_t>(x, 0)); };
  switch (c.reach) {
    case Reach::None:
      return 0;
    case Reach::Vector:
      return c.count * c.valueBytes;
    case Reach::ByName:
      return valuesOf(static_cast<GLenum>(value("pname")), p.kind == ArgKind::Output) * c.valueBytes;
    case Reach::Fixed:
      return c.count * c.valueBytes;
    case Reach::Pointer:
      return sizeof(void*);
    case Reach::Stipple:
      return imageBytes(32, 32, GL_COLOR_INDEX, GL_BITMAP, p.kind == ArgKind::Output);
    case Reach::Image: {
      const bool bitmap = c.name == "glBitmap";
      const std::int64_t height = c.name.ends_with("1D") ? 1 : value("height");
      return imageBytes(value("width"), height, bitmap ? GL_COLOR_INDEX : static_cast<GLenum>(value("format")),
                        bitmap ? GL_BITMAP : static_cast<GLenum>(value("type")), p.kind == ArgKind::Output);
    }
    case Reach::TexImage: {
      GLint width = 0, height = 0;
      const auto target = static_cast<GLenum>(value("target"));
      const auto level = static_cast<GLint>(value("level"));
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
      return imageBytes(width, height, static_cast<GLenum>(value("format")), static_cast<GLenum>(value("type")),
                        true);
    }
    case Reach::Count:
      // glAreTexturesResident answers a boolean per name; glGenTextures a name.
      return nonNegative(value("n")) * (p.kind == ArgKind::Output && c.name == "glAreTexturesResident" ? 1 : c.valueBytes);
    case Reach::PixelMap:
      return nonNegative(value("mapsize")) * c.valueBytes;
    case Reach::AllMapEntries:
      return static_cast<std::size_t>(g_limits.maxPixelMap) * c.valueBytes;
    case Reach::AllCoefficients:
      return static_cast<std::size_t>(g_limits.maxEvalOrder * g_limits.maxEvalOrder) * 4 * c.valueBytes;
    case Reach::Map: {
      // The target's values per point: at most 4.
      const std::int64_t k = 4;
      const auto span = [&](std::string_view order, std::string_view stride) {
        return std::max<std::int64_t>(value(order) - 1, 0) * std::max<std::int64_t>(value(stride), 0);
      };
      const std::int64_t points = c.name.starts_with("glMap2") ? span("uorder", "ustride") + span("vorder", "vstride")
                                                                : span("order", "stride");
      return static_cast<std::size_t>(points + k) * c.valueBytes;
    }
    case Reach::CallLists: {
      const auto type = static_cast<GLenum>(value("type"));
      const std::int64_t bytes = type == GL_2_BYTES ? 2 : type == GL_3_BYTES ? 3 : type == GL_4_BYTES ? 4
                                                                                 : arrayTypeBytes(type);
      return nonNegative(value("n")) * static_cast<std::size_t>(bytes);
    }
    case Reach::Elements:
      return nonNegative(value("count")) * static_cast<std::size_t>(arrayTypeBytes(static_cast<GLenum>(value("type"))));
    case Reach::Array: {
      std::int64_t size = c.name == "glNormalPointer" ? 3 : c.name == "glIndexPointer" || c.name == "glEdgeFlagPointer"
                                                                 ? 1
                                                                 : value("size");
      const std::int64_t bytes = c.name == "glEdgeFlagPointer" ? 1 : arrayTypeBytes(static_cast<GLenum>(value("type")));
      size = std::clamp<std::int64_t>(size, 1, 4) * std::max<std::int64_t>(bytes, 1);
      const std::int64_t stride = value("stride") > 0 ? value("stride") : size;
      return static_cast<std::size_t>((kMostElements - 1) * stride + size);
    }
    case Reach::Interleaved: {
      std::int64_t record = 0;
      switch (static_cast<GLenum>(value("format"))) {
        case GL_V2F: record = 8; break;
        case GL_V3F: case GL_C4UB_V2F: record = 12; break;
        case GL_C4UB_V3F: record = 16; break;
        case GL_T2F_V3F: record = 20; break;
        case GL_C3F_V3F: case GL_N3F_V3F: case GL_T2F_C4UB_V3F: record = 24; break;
        case GL_T4F_V4F: case GL_T2F_C3F_V3F: case GL_T2F_N3F_V3F: record = 32; break;
        case GL_C4F_N3F_V3F: record = 40; break;
        case GL_T2F_C4F_N3F_V3F: record = 48; break;
        case GL_T4F_C4F_N3F_V4F: record = 60; break;
        default: record = 60; break;
      }
      const std::int64_t stride = value("stride") > 0 ? value("stride") : record;
      return static_cast<std::size_t>((kMostElements - 1) * stride + record);
    }
    case Reach::Buffer:
      return nonNegative(value("size")) * 4;
  }
  return 0;
}

bool proxyTarget(GLenum target) {
  return target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D || target == GL_PROXY_TEXTURE_3D_EXT;
}

// A side a little past the frame buffer's reach.
constexpr std::int64_t kMostSide = 2048 + 128;

// The texels of the texture images a run may make, counted at level 0 of
// the chain each implies: one image of the frame buffer's size. Every image
// made is loaded into the board at its first draw in each of an input's
// runs, a 2,048 x 2,048 chain taking the sanitized road two seconds; twelve
// of them made an input outlast the fuzzer's minute. An image past what is
// left is not made. Images whose sides any context refuses cost nothing
// and are made whatever is left.
constexpr std::int64_t kMostTexelsARun = kMostSide * kMostSide;
std::int64_t g_texelsLeft = kMostTexelsARun;

// Each run (the whole run, and every run of the differential) makes the
// same images.
void startRun() { g_texelsLeft = kMostTexelsARun; }

// Brings an array draw's entries into the range every array holds, a count
// of texture names into what the written data reaches, and a pixel copy's
// sizes and an evaluator mesh's steps into bounded ranges. False when the
// call is not to be made (a texture image past the run's texels).
bool boundDraws(const Command& c, Values& v) {
  // A pixel rectangle's area: as long as a side may be and 128 deep. Every
  // edge is still reached (a wide rectangle reaches both sides of the frame
  // buffer, a tall one its top and bottom), and each row and column is
  // handled alone; a read-back or a draw of 2,176 x 2,176 pixels took the
  // sanitized road a second, run after run.
  constexpr std::int64_t kMostArea = kMostSide * 128;
  const auto holdArea = [&](std::int64_t& width, std::int64_t& height) {
    if (width <= 0 || height <= 0 || width * height <= kMostArea) return;
    const bool wide = width >= height;
    (wide ? height : width) = std::max<std::int64_t>(1, kMostArea / (wide ? width : height));
  };
  const auto wrap = [](std::int64_t x) { return (x % kMostElements + kMostElements) % kMostElements; };
  if (c.is(kDrawArrays) && v.i[2] > 0) {
    v.i[1] = wrap(v.i[1]);
    v.i[2] = std::min(v.i[2], kMostElements - v.i[1]);
  } else if (c.is(kArrayElement)) {
    v.i[0] = wrap(v.i[0]);
  } else if (c.is(kDrawElements)) {
    // Every entry is a vertex sent, and a list holds each of them: counts
    // of several command buffers reach every branch, while 13 M entries
    // compiled and called take minutes.
    constexpr std::int64_t kMostEntries = 8 * kMostElements;
    v.i[1] = std::min(v.i[1], kMostEntries);
  } else if (c.is(kCopyPixels)) {
    // A copy reads every row of its source through the kernel, inside the
    // window or not (a rectangle of 570 M rows takes minutes): sizes up to
    // twice the windows' (they reach past every edge) keep an input's time
    // small.
    constexpr std::int64_t kMostRows = 128;
    for (std::size_t i = 2; i < 4; ++i) v.i[i] = std::clamp<std::int64_t>(v.i[i], -kMostRows, kMostRows);
  } else if (c.is(kReadPixels)) {
    // A read-back too reads every row and pixel of its rectangle through
    // the kernel, inside the window or not (17 M pixels by 43 rows take
    // half a minute): sizes a little past the frame buffer's reach every
    // edge.
    for (std::size_t i = 2; i < 4; ++i) v.i[i] = std::clamp<std::int64_t>(v.i[i], -kMostSide, kMostSide);
    holdArea(v.i[2], v.i[3]);
  } else if (c.is(kDrawPixelsOrBitmap)) {
    // A list holds a copy of the image, and refuses one of 2 GB or more
    // (GL_OUT_OF_MEMORY) that the calls made at once draw; a bitmap whose
    // rows overlap (a short row length) reaches little data however wide it
    // is, and a list's copy of 25 M by 64 pixels takes seconds: the same
    // sizes as a read-back's.
    for (std::size_t i = 0; i < 2; ++i) v.i[i] = std::clamp<std::int64_t>(v.i[i], -kMostSide, kMostSide);
    holdArea(v.i[0], v.i[1]);
  } else if (c.reach == Reach::Count) {
    // Texture names past the written data are the arena's zeros: a count of
    // millions reaches nothing that one running past the written names does
    // not, and a list holding a copy of millions of names and priorities
    // took a second an input.
    constexpr std::int64_t kMostNames = 2 * static_cast<std::int64_t>(kMostWritten / sizeof(GLuint));
    v.i[0] = std::min(v.i[0], kMostNames);
  } else if (c.is(kEvalMesh)) {
    constexpr std::int64_t kMostSteps = 64;
    for (std::size_t i = 1; i < c.params.count; ++i) v.i[i] = std::clamp<std::int64_t>(v.i[i], -kMostSteps, kMostSteps);
  } else if (c.is(kTexImage) || c.is(kCopyTexImage)) {
    // An image of level l implies level 0's sides, its own shifted left by
    // l, and level 0's chain is allocated whole: a 4 x 4 image at level 13
    // takes a 4 GB chain, whose allocation and release alone take the
    // sanitizers half a minute each run. A level implying sides past the
    // frame buffer's reach comes down until it does not (levels refused as
    // such stay).
    const bool copy = c.is(kCopyTexImage);
    const std::size_t first = copy ? 5 : 3;
    const std::size_t sides = c.sides;
    std::int64_t side = 0;
    for (std::size_t i = first; i < first + sides; ++i) side = std::max(side, v.i[i]);
    std::int64_t& level = v.i[1];
    if (side > 0 && level > 0 && level < 16) {
      while (level > 0 && (side << level) > kMostSide) --level;
    }
    if (proxyTarget(static_cast<GLenum>(v.i[0])) || level < 0 || level >= 16) return true;
    std::int64_t texels = 1;
    for (std::size_t i = first; i < first + sides; ++i) {
      if (v.i[i] <= 0 || (v.i[i] << level) > kMostSide) return true;  // refused, or refused by every context
      texels *= v.i[i] << level;
      if (texels > kMostTexelsARun) return true;
    }
    if (texels > g_texelsLeft) return false;
    g_texelsLeft -= texels;
  }
  return true;
}

// Every call made is printed (QLFUZZ_TRACE in the environment).
bool g_trace = false;
bool g_checkPutBack = false;

// A GL command made with its arguments; false when it was not made (its
// client data would not fit).
bool makeCall(const Program& program, const Call& call, Arenas& arenas) {
  const Command& c = commands()[call.op];
  Values v;
  for (std::size_t i = 0; i < c.params.count; ++i) {
    v.i[i] = call.args[i].i;
    v.d[i] = call.args[i].d;
    v.f[i] = call.args[i].f;
  }
  if (!boundDraws(c, v)) return false;
  for (std::size_t i = 0; i < c.params.count; ++i) {
    const Param& param = c.params.at[i];
    if (param.kind == ArgKind::Output) {
      const std::size_t need = reachOf(c, i, v);
      v.p[i] = arenas.room(need);
      if (v.p[i] == nullptr) return false;
    } else if (param.kind == ArgKind::Pointer) {
      const std::size_t need = reachOf(c, i, v);
      if (call.args[i].pointer == 0 && (c.is(kTexImage) || need == 0)) {
        v.p[i] = nullptr;
        continue;
      }
      if (c.reach == Reach::Elements) {
        // Indices the arrays hold, each in the type's bytes (8 for
        // GL_DOUBLE, which the call refuses).
        if (need > kArenaBytes) return false;
        std::uint8_t* indices = arenas.ownData(need);
        const std::int64_t bytes = arrayTypeBytes(static_cast<GLenum>(v.i[2]));
        for (std::size_t at = 0; bytes > 0 && at + static_cast<std::size_t>(bytes) <= need; at += static_cast<std::size_t>(bytes)) {
          const std::uint64_t index =
              program.data[(at / static_cast<std::size_t>(bytes)) % program.data.size()] % kMostElements;
          std::memcpy(indices + at, &index, static_cast<std::size_t>(bytes));
        }
        v.p[i] = const_cast<void*>(arenas.dataAt(need));
        continue;
      }
      const void* data = arenas.data(need, program.data, dataOffset(call.args[i]));
      if (data == nullptr) return false;
      v.p[i] = const_cast<void*>(data);
    }
  }
  if (g_trace) {
    std::fprintf(stderr, "%s(", std::string(c.name).c_str());
    for (std::size_t i = 0; i < c.params.count; ++i) {
      const ArgKind kind = c.params.at[i].kind;
      if (kind == ArgKind::Real) {
        std::fprintf(stderr, "%s%g", i ? ", " : "", v.d[i]);
      } else if (kind == ArgKind::Enum) {
        std::fprintf(stderr, "%s0x%llx", i ? ", " : "", static_cast<unsigned long long>(v.i[i]));
      } else if (kind == ArgKind::Integer) {
        std::fprintf(stderr, "%s%lld", i ? ", " : "", static_cast<long long>(v.i[i]));
      } else {
        std::fprintf(stderr, "%s%p", i ? ", " : "", v.p[i]);
        // The first bytes a pointer to data reaches.
        if (c.params.at[i].kind == ArgKind::Pointer && v.p[i] != nullptr) {
          const std::size_t shown = std::min<std::size_t>(reachOf(c, i, v), 16);
          for (std::size_t b = 0; b < shown; ++b) {
            std::fprintf(stderr, "%s%02x", b ? " " : " [", static_cast<const std::uint8_t*>(v.p[i])[b]);
          }
          if (shown > 0) std::fprintf(stderr, "]");
        }
      }
    }
    std::fprintf(stderr, ")\n");
  }
  kInvokers[call.op](v);
  return true;
}

// ---------------------------------------------------------------------------
// Back to a new context's state. Contexts are kept across inputs (making
// one reads the driver's settings through the kernel, which costs far more
// than an input): before each use the context is put back into the state
// a new one has, so that an input finds the same starting state whether it
// runs first or after others.

// The texture objects an input may have made: the low names (the names
// glGenTextures hands out first) and those it named.
constexpr GLuint kLowNames = 64;
// The list the differential compiles, and the lists its calls may call.
// The callees stay in the kept contexts across inputs, made again only
// when an input may have changed them (a list kept also keeps the list
// memory's pool from giving its block back and taking a new one for every
// input).
constexpr GLuint kList = 0x7FFFFFF7;
constexpr GLuint kCallee = 11;
constexpr GLuint kCallees = 4;

// The state areas an input's calls may change, each put back only when one
// of its calls was made (a call of the window system puts back every one).
enum Area : unsigned {
  kAttribStacks = 1u << 0,
  kMatrices = 1u << 1,
  kCaps = 1u << 2,
  kLighting = 1u << 3,
  kPixels = 1u << 4,
  kTexturing = 1u << 5,
  kEvaluators = 1u << 6,
  kFragments = 1u << 7,
  kRasterPosition = 1u << 8,
  kClientState = 1u << 9,
  kNames = 1u << 10,
  kTextureEnvironment = 1u << 11,  // also kTexturing; see rebuildEnvironmentCodes()
  kEveryArea = (1u << 12) - 1,
};

// The areas a command changes, by the start of its name. A list called runs
// the input's own calls, which name their areas; a glPopAttrib gives back
// what the input's calls changed; glColor changes materials only after a
// glEnable.
struct AreaOf {
  std::string_view prefix;
  unsigned areas;
};
constexpr AreaOf kAreasOf[] = {
    {"glPushAttrib", kAttribStacks},   {"glPushClientAttrib", kAttribStacks | kClientState},
    {"glPopClientAttrib", kClientState},
    {"glMatrixMode", kMatrices},       {"glPushMatrix", kMatrices},     {"glPopMatrix", kMatrices},
    {"glLoad", kMatrices},             {"glMult", kMatrices},           {"glRotate", kMatrices},
    {"glTranslate", kMatrices},        {"glScale", kMatrices},          {"glFrustum", kMatrices},
    {"glOrtho", kMatrices},            {"glEnable", kCaps | kLighting}, {"glDisable", kCaps},
    {"glLight", kLighting},            {"glMaterial", kLighting},       {"glColorMaterial", kLighting},
    {"glShadeModel", kLighting},       {"glFog", kLighting},            {"glPixel", kPixels},
    {"glPolygonStipple", kPixels},     {"glTex", kTexturing},           {"glBindTexture", kTexturing},
    {"glCopyTex", kTexturing},         {"glDeleteTextures", kTexturing}, {"glGenTextures", kTexturing},
    {"glPrioritizeTextures", kTexturing}, {"glMap", kEvaluators},       {"glViewport", kFragments},
    {"glScissor", kFragments},         {"glDepth", kFragments},         {"glAlphaFunc", kFragments},
    {"glBlendFunc", kFragments},       {"glLogicOp", kFragments},       {"glStencil", kFragments},
    {"glColorMask", kFragments},       {"glIndexMask", kFragments},     {"glClear", kFragments},
    {"glDrawBuffer", kFragments},      {"glReadBuffer", kFragments},    {"glHint", kFragments},
    {"glPointSize", kFragments},       {"glLineWidth", kFragments},     {"glLineStipple", kFragments},
    {"glCullFace", kFragments},        {"glFrontFace", kFragments},     {"glPolygonMode", kFragments},
    {"glPolygonOffset", kFragments},   {"glClipPlane", kFragments},     {"glRasterPos", kRasterPosition},
    {"glBitmap", kRasterPosition},     {"glInitNames", kNames},         {"glLoadName", kNames},
    {"glPushName", kNames},            {"glPopName", kNames},           {"glSelectBuffer", kNames},
    {"glRenderMode", kNames},          {"glFeedbackBuffer", kNames},    {"glTexEnv", kTextureEnvironment},
};

// Commands a start above takes that change nothing of its areas: a texture
// coordinate is a current value, which every put-back sets again (its
// array is client state); glClear changes no state; the client-state forms
// of glEnable and glDisable change the client state alone, and glLoadName
// the name stack alone.
struct AreaNotOf {
  std::string_view name;
  bool wholeName;  // else the start of the names
  unsigned areas;
};
constexpr AreaNotOf kAreasNotOf[] = {
    {"glTexCoord", false, kTexturing},
    {"glClear", true, kFragments},
    {"glEnableClientState", true, kCaps | kLighting},
    {"glDisableClientState", true, kCaps},
    {"glLoadName", true, kMatrices},
};

unsigned areasOf(std::string_view name, CallClass kind) {
  unsigned areas = kind == CallClass::ClientState ? kClientState : 0u;
  for (const AreaOf& area : kAreasOf) {
    if (name.starts_with(area.prefix)) areas |= area.areas;
  }
  for (const AreaNotOf& area : kAreasNotOf) {
    if (area.wholeName ? name == area.name : name.starts_with(area.name)) areas &= ~area.areas;
  }
  return areas;
}

// The areas of the command at `op` of the table, matched once.
unsigned commandAreas(std::size_t op) {
  static const std::vector<unsigned>& table = *new std::vector<unsigned>([] {
    std::vector<unsigned> out;
    for (const Command& c : commands()) out.push_back(areasOf(c.name, c.kind));
    return out;
  }());
  return table[op];
}

// The name stack emptied (it is reached in selection mode only) and no
// buffer of either mode, as a new context has.
void resetNames() {
  static GLuint selection[4];
  glSelectBuffer(4, selection);
  glRenderMode(GL_SELECT);
  glInitNames();
  glRenderMode(GL_RENDER);
  glSelectBuffer(0, nullptr);
  glFeedbackBuffer(0, GL_2D, nullptr);
}

void unwindContext(unsigned areas) {
  // Out of whatever the input left open: a primitive, a list, a render mode
  // (only glRenderMode enters one). Each change of render mode sends what
  // is pending to the board: the names are put back while the first has
  // just sent what the input made, before anything else is put back.
  glEnd();
  glEndList();
  if ((areas & kNames) != 0) {
    glRenderMode(GL_RENDER);
    resetNames();
  }
  GLint depth = 0;
  if ((areas & kAttribStacks) != 0) {
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    for (GLint i = 0; i < depth; ++i) glPopAttrib();
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
    for (GLint i = 0; i < depth; ++i) glPopClientAttrib();
  }
  if ((areas & kMatrices) == 0) return;
  for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}) {
    glMatrixMode(mode);
    glGetIntegerv(mode == GL_MODELVIEW ? GL_MODELVIEW_STACK_DEPTH
                                       : mode == GL_PROJECTION ? GL_PROJECTION_STACK_DEPTH : GL_TEXTURE_STACK_DEPTH,
                  &depth);
    for (GLint i = 1; i < depth; ++i) glPopMatrix();
    glLoadIdentity();
  }
  glMatrixMode(GL_MODELVIEW);
}

void resetLighting() {
  const GLfloat black[] = {0, 0, 0, 1};
  const GLfloat white[] = {1, 1, 1, 1};
  const GLfloat position[] = {0, 0, 1, 0};
  const GLfloat direction[] = {0, 0, -1};
  for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + 8; ++light) {
    glLightfv(light, GL_AMBIENT, black);
    glLightfv(light, GL_DIFFUSE, light == GL_LIGHT0 ? white : black);
    glLightfv(light, GL_SPECULAR, light == GL_LIGHT0 ? white : black);
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_SPOT_DIRECTION, direction);
    glLightf(light, GL_SPOT_EXPONENT, 0);
    glLightf(light, GL_SPOT_CUTOFF, 180);
    glLightf(light, GL_CONSTANT_ATTENUATION, 1);
    glLightf(light, GL_LINEAR_ATTENUATION, 0);
    glLightf(light, GL_QUADRATIC_ATTENUATION, 0);
  }
  const GLfloat modelAmbient[] = {0.2f, 0.2f, 0.2f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1};
  const GLfloat diffuse[] = {0.8f, 0.8f, 0.8f, 1};
  const GLfloat indexes[] = {0, 1, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
  glMaterialfv(GL_FRONT_AND_BACK, GL_COLOR_INDEXES, indexes);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glShadeModel(GL_SMOOTH);
  const GLfloat clear[] = {0, 0, 0, 0};
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, 1);
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 1);
  glFogf(GL_FOG_INDEX, 0);
  glFogfv(GL_FOG_COLOR, clear);
}

void resetPixels() {
  for (GLenum name : {GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                      GL_UNPACK_SKIP_PIXELS, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_PACK_ROW_LENGTH,
                      GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_UNPACK_SKIP_IMAGES_EXT, GL_UNPACK_IMAGE_HEIGHT_EXT,
                      GL_PACK_SKIP_IMAGES_EXT, GL_PACK_IMAGE_HEIGHT_EXT}) {
    glPixelStorei(name, 0);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelTransferi(GL_MAP_COLOR, 0);
  glPixelTransferi(GL_MAP_STENCIL, 0);
  glPixelTransferi(GL_INDEX_SHIFT, 0);
  glPixelTransferi(GL_INDEX_OFFSET, 0);
  for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE, GL_DEPTH_SCALE}) {
    glPixelTransferf(scale, 1);
  }
  for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS, GL_DEPTH_BIAS}) glPixelTransferf(bias, 0);
  glPixelZoom(1, 1);
  const GLfloat zero = 0;
  for (GLenum map = GL_PIXEL_MAP_I_TO_I; map <= GL_PIXEL_MAP_A_TO_A; ++map) glPixelMapfv(map, 1, &zero);
  GLubyte ones[128];
  std::memset(ones, 0xFF, sizeof ones);
  glPolygonStipple(ones);
}

void resetTexturing(const std::vector<GLuint>& names) {
  glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
  for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D_EXT}) {
    glBindTexture(target, 0);
    // The default object's images emptied, as a new context has them.
    for (GLint level = 0; level <= 12 && target != GL_TEXTURE_3D_EXT; ++level) {
      // (An image of no texels keeps the internal format it was given.)
      GLint width = 0;
      GLint components = 1;
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_COMPONENTS, &components);
      if (width == 0 && components == 1) continue;
      if (target == GL_TEXTURE_1D) glTexImage1D(target, level, 1, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      if (target == GL_TEXTURE_2D) glTexImage2D(target, level, 1, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_WRAP_R_EXT, GL_REPEAT);
    const GLfloat clear[] = {0, 0, 0, 0};
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, clear);
    glTexParameterf(target, GL_TEXTURE_PRIORITY, 1);
    glTexParameteri(target, GL_GENERATE_MIPMAP, GL_FALSE);
  }
  const GLfloat clear[] = {0, 0, 0, 0};
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, clear);
  const GLfloat planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  const GLenum coords[] = {GL_S, GL_T, GL_R, GL_Q};
  for (int c = 0; c < 4; ++c) {
    glTexGeni(coords[c], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(coords[c], GL_OBJECT_PLANE, planes[c]);
    glTexGenfv(coords[c], GL_EYE_PLANE, planes[c]);
  }
}

// The device module builds the environment word's texture codes for the
// bound texture as its format and the environment mode call for, and keeps
// those it built last where the mode gives none for the format (GL_DECAL
// of a luminance, alpha or intensity texture): a run that decals such a
// texture draws with what the textured draw before it left, which the
// put-back does not reach. Only a glTexEnv call makes the mode GL_DECAL. A
// new context's codes are those of an RGBA texture modulated; a draw with
// one (the default 2D texture given a texel, emptied again after) builds
// them so, outside the runs. Wants the default 2D texture bound,
// GL_MODULATE and texturing off, as resetTexturing() leaves them.
void rebuildEnvironmentCodes() {
  const GLubyte texel[4] = {};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_POINTS);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, 1, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

void resetEvaluators() {
  const GLfloat point[] = {0, 0, 0, 1};
  const GLfloat colour[] = {1, 1, 1, 1};
  const GLfloat normal[] = {0, 0, 1};
  const GLfloat index = 1;
  struct Default {
    GLenum map1;
    GLint k;
    const GLfloat* values;
  };
  const Default maps[] = {
      {GL_MAP1_VERTEX_3, 3, point},  {GL_MAP1_VERTEX_4, 4, point},        {GL_MAP1_INDEX, 1, &index},
      {GL_MAP1_COLOR_4, 4, colour},  {GL_MAP1_NORMAL, 3, normal},         {GL_MAP1_TEXTURE_COORD_1, 1, point},
      {GL_MAP1_TEXTURE_COORD_2, 2, point}, {GL_MAP1_TEXTURE_COORD_3, 3, point}, {GL_MAP1_TEXTURE_COORD_4, 4, point},
  };
  for (const Default& map : maps) {
    glMap1f(map.map1, 0, 1, map.k, 1, map.values);
    glMap2f(map.map1 - GL_MAP1_COLOR_4 + GL_MAP2_COLOR_4, 0, 1, map.k, 1, 0, 1, map.k, 1, map.values);
  }
  glMapGrid1f(1, 0, 1);
  glMapGrid2f(1, 0, 1, 1, 0, 1);
}

void resetFragments(const RECT& window, bool doubleBuffered) {
  const GLsizei width = window.right - window.left;
  const GLsizei height = window.bottom - window.top;
  glViewport(0, 0, width, height);
  glScissor(0, 0, width, height);
  glDepthRange(0, 1);
  glAlphaFunc(GL_ALWAYS, 0);
  glBlendFunc(GL_ONE, GL_ZERO);
  glLogicOp(GL_COPY);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glStencilFunc(GL_ALWAYS, 0, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilMask(~0u);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glIndexMask(~0u);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1);
  glClearStencil(0);
  glClearIndex(0);
  glClearAccum(0, 0, 0, 0);
  glDrawBuffer(doubleBuffered ? GL_BACK : GL_FRONT);
  glReadBuffer(doubleBuffered ? GL_BACK : GL_FRONT);
  for (GLenum target : lists::kHintTargets) glHint(target, GL_DONT_CARE);
  glPointSize(1);
  glLineWidth(1);
  glLineStipple(1, 0xFFFF);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glPolygonOffset(0, 0);
  const GLdouble zero[] = {0, 0, 0, 0};
  for (GLenum plane = GL_CLIP_PLANE0; plane < GL_CLIP_PLANE0 + 6; ++plane) glClipPlane(plane, zero);
}

Arenas* g_arenas = nullptr;

// The arrays pointing at client data that holds every entry a draw reaches:
// an input that enables an array without giving its pointer draws from there
// (a null array is the program's fault in any GL, and ends it at the first
// element read). The sizes and types are a new context's.
void pointArrays() {
  const void* entries = g_arenas->dataAt(static_cast<std::size_t>(kMostElements) * 4 * sizeof(GLdouble));
  glVertexPointer(4, GL_FLOAT, 0, entries);
  glColorPointer(4, GL_FLOAT, 0, entries);
  glNormalPointer(GL_FLOAT, 0, entries);
  glIndexPointer(GL_FLOAT, 0, entries);
  glTexCoordPointer(4, GL_FLOAT, 0, entries);
  glEdgeFlagPointer(0, entries);
}

// The arrays disabled and pointing at the client data.
void resetClientState() {
  for (GLenum array : lists::kClientArrays) glDisableClientState(array);
  pointArrays();
}

// The texture objects to delete after `program`, whether it may have made
// lists, and the state areas its calls may change.
struct Names {
  std::vector<GLuint> textures;
  unsigned areas = kEveryArea;
  bool listsMade = true;       // the input may have made lists besides the differential's
  bool calleesTouched = true;  // it may have changed or deleted the callees
};

void makeCallees() {
  for (GLuint list = kCallee; list < kCallee + kCallees; ++list) {
    glNewList(list, GL_COMPILE);
    glPassThrough(static_cast<GLfloat>(list));
    glEndList();
  }
}

void resetContext(const Names& names, const RECT& window, bool doubleBuffered) {
  const unsigned areas = names.areas;
  const auto touched = [areas](unsigned area) { return (areas & area) != 0; };
  unwindContext(areas);
  if (touched(kCaps | kAttribStacks)) {
    for (GLenum cap : lists::kCaps) glDisable(cap);
    for (GLenum cap = GL_LIGHT0; cap < GL_LIGHT0 + 8; ++cap) glDisable(cap);
    for (GLenum cap = GL_CLIP_PLANE0; cap < GL_CLIP_PLANE0 + 6; ++cap) glDisable(cap);
    for (GLenum cap = GL_MAP1_COLOR_4; cap <= GL_MAP1_VERTEX_4; ++cap) glDisable(cap);
    for (GLenum cap = GL_MAP2_COLOR_4; cap <= GL_MAP2_VERTEX_4; ++cap) glDisable(cap);
    glEnable(GL_DITHER);
  }
  glColor4f(1, 1, 1, 1);
  glIndexf(1);
  glNormal3f(0, 0, 1);
  glTexCoord4f(0, 0, 0, 1);
  glEdgeFlag(GL_TRUE);
  if (touched(kLighting)) resetLighting();
  if (touched(kPixels)) resetPixels();
  if (touched(kTexturing)) resetTexturing(names.textures);
  if (touched(kEvaluators)) resetEvaluators();
  if (touched(kFragments)) resetFragments(window, doubleBuffered);
  // Only the calls that mark kRasterPosition move the raster position (a
  // viewport or matrix changed later leaves a settled one as it is).
  if (touched(kRasterPosition)) glRasterPos4f(0, 0, 0, 1);
  if (touched(kClientState)) resetClientState();
  if (names.listsMade) {
    // Every name but the callees' (glGenLists may have handed out a block
    // of any size anywhere, which a later input's glDeleteLists or
    // glGenLists would find).
    glDeleteLists(1, kCallee - 1);
    constexpr GLuint kAbove = kCallee + kCallees;
    glDeleteLists(kAbove, std::numeric_limits<GLsizei>::max());
    glDeleteLists(kAbove + std::numeric_limits<GLsizei>::max(), std::numeric_limits<GLsizei>::max());
  } else {
    glDeleteLists(kList, 1);
  }
  if (names.calleesTouched) makeCallees();
  glListBase(0);
  if (touched(kRasterPosition)) {
    // The raster position taken now, under the viewport and depth range
    // just set (a query settles it), so that the input starts from a
    // settled one.
    GLfloat rasterPosition[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, rasterPosition);
  }
  if (touched(kClientState)) readStorage();
  if (touched(kTextureEnvironment)) rebuildEnvironmentCodes();
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// The state a query can see, as bits, for the put-back check
// (QLFUZZ_CHECK_PUTBACK in the environment): each kept context's must be
// the same before every input as after it was made.
using VisibleState = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (name, value bits)
VisibleState visibleState() {
  VisibleState out;
  GLfloat v[16];
  const auto keep = [&out, &v](std::uint32_t tag, std::size_t n) {
    if (glGetError() != GL_NO_ERROR) return;
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(tag, std::bit_cast<std::uint32_t>(v[i]));
  };
  const auto fill = [&v] { std::fill(std::begin(v), std::end(v), -54321.0f); };
  glGetError();
  for (GLenum name = 0x0B00; name < 0x0E00; ++name) {
    fill();
    glGetFloatv(name, v);
    keep(name, 16);
    out.emplace_back(name << 16, glIsEnabled(name));
    glGetError();
  }
  for (GLenum name = 0x8000; name < 0x8100; ++name) {
    fill();
    glGetFloatv(name, v);
    keep(name, 16);
  }
  for (GLenum name : lists::kPointerNames) {
    void* pointer = nullptr;
    glGetPointerv(name, &pointer);
    out.emplace_back(name, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)));
  }
  for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + 8; ++light) {
    for (GLenum name : lists::kLightParams) {
      fill();
      glGetLightfv(light, name, v);
      keep(light << 16 | name, 4);
    }
  }
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    for (GLenum name : lists::kMaterialParams) {
      fill();
      glGetMaterialfv(face, name, v);
      keep(face << 16 | name, 4);
    }
  }
  for (GLenum name : lists::kTexEnvParams) {
    fill();
    glGetTexEnvfv(GL_TEXTURE_ENV, name, v);
    keep(name, 4);
  }
  for (GLenum coord : lists::kTexGenCoords) {
    for (GLenum name : lists::kTexGenParams) {
      fill();
      glGetTexGenfv(coord, name, v);
      keep(coord << 16 | name, 4);
    }
  }
  for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D_EXT}) {
    for (GLenum name : lists::kTexParams) {
      fill();
      glGetTexParameterfv(target, name, v);
      keep(target << 16 | name, 4);
    }
    for (GLenum name : lists::kTexLevelParams) {
      fill();
      glGetTexLevelParameterfv(target, 0, name, v);
      keep(target << 16 | name, 1);
    }
  }
  for (GLenum map : lists::kPixelMaps) {
    GLfloat values[1] = {};
    GLint size = 0;
    glGetIntegerv(map - GL_PIXEL_MAP_I_TO_I + GL_PIXEL_MAP_I_TO_I_SIZE, &size);
    if (size == 1) glGetPixelMapfv(map, values);
    v[0] = static_cast<GLfloat>(size);
    v[1] = values[0];
    keep(map, 2);
  }
  for (const auto* targets : {&lists::kMap1Targets, &lists::kMap2Targets}) {
    for (GLenum target : *targets) {
      for (GLenum query : {GL_ORDER, GL_DOMAIN}) {
        fill();
        glGetMapfv(target, query, v);
        keep(target << 16 | query, 4);
      }
    }
  }
  glGetError();
  return out;
}

// Prints where two states of visibleState() part; false when they do.
bool sameVisibleState(const VisibleState& got, const VisibleState& want) {
  if (got == want) return true;
  int shown = 0;
  for (std::size_t i = 0; i < std::max(got.size(), want.size()) && shown < 8; ++i) {
    const auto at = [i](const VisibleState& state) { return i < state.size() ? state[i] : std::pair{0u, 0u}; };
    if (at(got) == at(want)) continue;
    std::fprintf(stderr, "qlfuzz: the kept context differs from a new one at word %zu: 0x%x = %08x (new: 0x%x = %08x)\n",
                 i, at(got).first, at(got).second, at(want).first, at(want).second);
    ++shown;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The machine: a window of each pixel format kind with its kept context
// (for the whole runs and the differential), across inputs, as new between
// inputs.

struct Kept {
  HWND window = nullptr;
  HDC dc = nullptr;
  RECT rect{};
  bool doubleBuffered = true;
  HGLRC context = nullptr;
};

struct Machine {
  Kept kept[3];
  VisibleState newState[3];  // each kept context's when new (the put-back check)
  std::size_t kernelMemory = 0;
};
Machine* g_machine = nullptr;

int formatFor(HDC dc, GlFormat format, unsigned index, int formats) {
  if (format == GlFormat::Any) return 1 + static_cast<int>(index % static_cast<unsigned>(formats));
  PIXELFORMATDESCRIPTOR request{};
  request.nSize = sizeof request;
  request.nVersion = 1;
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (format == GlFormat::SingleRgba ? 0 : PFD_DOUBLEBUFFER);
  request.iPixelType = format == GlFormat::ColourIndex ? PFD_TYPE_COLORINDEX : PFD_TYPE_RGBA;
  request.cColorBits = format == GlFormat::ColourIndex ? 8 : 24;
  request.cDepthBits = 16;
  request.cStencilBits = 8;
  request.cAccumBits = 32;
  const int chosen = ChoosePixelFormat(dc, &request);
  return chosen > 0 ? chosen : 1;
}

HWND windowWithFormat(int x, int y, GlFormat format, unsigned index, HDC& dc, bool* doubleBuffered = nullptr) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  HWND window = qlp::createWindow(x, y, kWidth, kHeight);
  require(window != nullptr, "a window");
  dc = GetDC(window);
  PIXELFORMATDESCRIPTOR descriptor{};
  const int formats = DescribePixelFormat(dc, 1, sizeof descriptor, &descriptor);
  require(formats > 0, "pixel formats");
  const int chosen = formatFor(dc, format, index, formats);
  require(DescribePixelFormat(dc, chosen, sizeof descriptor, &descriptor) > 0, "a pixel format");
  require(SetPixelFormat(dc, chosen, &descriptor) == TRUE, "a window with a pixel format");
  if (doubleBuffered != nullptr) *doubleBuffered = (descriptor.dwFlags & PFD_DOUBLEBUFFER) != 0;
  return window;
}

HGLRC keptContext(Kept& kept) {
  HGLRC context = wglCreateContext(kept.dc);
  require(context != nullptr, "a kept context");
  return context;
}

// The kept context current on its window. It stays current between uses
// (making one current costs the kernel a round of escapes).
void makeKeptCurrent(Kept& kept) {
  if (wglGetCurrentContext() != kept.context || wglGetCurrentDC() != kept.dc) {
    require(wglMakeCurrent(kept.dc, kept.context) == TRUE, "a kept context current");
  }
}

// The kept context current, as new: what `names` may have changed is put
// back.
void useKept(Kept& kept, const Names& names) {
  makeKeptCurrent(kept);
  resetContext(names, kept.rect, kept.doubleBuffered);
}

// ---------------------------------------------------------------------------
// Lists compiled to merge. The client driver compiles a list's primitives
// into device chunk chains while QLOGL_OPTIMIZE_DL_EXECUTION begins with
// 'T'. It reads the value from its settings table as it closes each block
// of a list and as it appends any other command or ends the list, so the
// kept contexts follow a value changed between inputs; it fills the table
// from the registry, else the environment, at its first context and again
// at every context deletion (an input's own deletions among them). The size
// of its list memory's segments it takes from the value once, at first use:
// a run that merges only some inputs keeps the standard size, as a process
// whose setting changed after it started does.
//
// A value that begins with 'T' as the kept contexts are made (a user's,
// for the whole run) makes every input merge. Otherwise each input chooses
// (kSetupListsMerge): its choice is published in the table before its
// calls and put into the environment, so that the refills of its context
// deletions read it again. (A value in the registry is read first at a
// refill; the machines of this program set none.)

struct ListMerging {
  OglEnvEntry* entry = nullptr;   // the driver's table entry
  bool always = false;            // the whole run merges
  bool given = false;             // the environment had a value at the start
  std::string givenValue;         // that value
  std::string publishedValue;     // the table's value at the start, when not merging
  bool on = false;                // the value now asks to merge
};
ListMerging* g_merging = nullptr;

// The setting's name in the environment and the driver's table.
constexpr const char* kMergeSetting = "QLOGL_OPTIMIZE_DL_EXECUTION";

bool mergeValue(const char* value) { return value != nullptr && value[0] == 'T'; }

// Takes the driver's table entry once the driver is loaded (the kept
// contexts made) and what the run was given.
void findMergeSetting() {
  ListMerging& m = *g_merging;
  // The reference taken is kept: the table is used as long as the run.
  HMODULE icd = qlp::loadImage("qlicd", qlp::ImageKind::User);
  require(icd != nullptr, "the client driver loaded");
  auto* table = static_cast<OglEnvEntry*>(qlp::findSymbol(icd, "_qlOgl_envTable"));
  require(table != nullptr, "the client driver's settings table");
  m.entry = &table[QL_ENV_QLOGL_OPTIMIZE_DL_EXECUTION];
  require(m.entry->name != nullptr && std::string_view(m.entry->name) == kMergeSetting,
          "the list optimisation setting");
  const char* published = qlEnvValue(*m.entry);
  m.always = mergeValue(published);
  m.on = m.always;
  if (published != nullptr) m.publishedValue = published;
  if (const char* value = std::getenv(kMergeSetting)) {
    m.given = true;
    m.givenValue = value;
  }
}

// Lists merge from now on, or not, as the run or the input asks.
void chooseMerging(bool merge) {
  static constexpr const char* kMerge = "TRUE";
  ListMerging& m = *g_merging;
  merge = merge || m.always;
  if (merge != m.on) {
    if (merge) {
      setenv(kMergeSetting, kMerge, 1);
    } else if (m.given) {
      setenv(kMergeSetting, m.givenValue.c_str(), 1);
    } else {
      unsetenv(kMergeSetting);
    }
    const char* value = merge ? kMerge : (m.publishedValue.empty() ? nullptr : m.publishedValue.c_str());
    std::atomic_ref<const char*>(m.entry->value).store(value, std::memory_order_release);
    m.on = merge;
  }
  if (g_trace) {
    std::fprintf(stderr, "-- lists %s\n", merge ? "merge (QLOGL_OPTIMIZE_DL_EXECUTION \"TRUE\")" : "do not merge");
  }
}

// ---------------------------------------------------------------------------
// The work an input may ask for. Lists that call lists make work that grows
// as the product of the calls of each level: a list that calls itself twice
// runs 2^64 times before its own depth stops it, in any GL. An input is cut
// before the first list call that could make its lists run more than
// kMostListWork calls; the bound still lets a chain of lists reach the
// deepest nesting, and a glCallLists name thousands of lists.
//
// The count is an upper bound: a list holds every call made while it is
// open in any context, every list of a name holds what each of its
// definitions held, a list call runs even while a list is compiled, and the
// names a glCallLists makes are taken with every list base the input sets.
constexpr std::uint64_t kMostListWork = std::uint64_t{1} << 16;
// The runs of lists one context nests in all.
constexpr unsigned kMostListNesting = 1024;

struct ListWork {
  // A list call: it runs one of its targets (or a list of none) `times`
  // times.
  struct Reference {
    std::uint64_t times = 1;
    bool anyList = false;
    std::vector<std::size_t> targets;  // indices into `names`
  };
  std::vector<GLuint> names;         // the lists the input may make
  std::vector<GLuint> bases{0};      // the list bases it may set
  std::vector<std::uint64_t> calls;  // each list's own calls
  std::vector<std::vector<Reference>> held;  // each list's list calls
  std::vector<Reference> made;       // the list calls made
  std::vector<std::size_t> open;     // the lists open in any context

  std::size_t add(GLuint name) {
    const auto at = std::find(names.begin(), names.end(), name);
    if (at != names.end()) return static_cast<std::size_t>(at - names.begin());
    names.push_back(name);
    calls.push_back(0);
    held.emplace_back();
    return names.size() - 1;
  }
  void hold(const Reference& reference) {
    for (std::size_t list : open) held[list].push_back(reference);
  }
};

std::uint64_t saturatedSum(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kMostListWork + 1); }
std::uint64_t saturatedProduct(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > kMostListWork / a ? kMostListWork + 1 : std::min(a * b, kMostListWork + 1);
}

bool validListName(std::int64_t name) { return static_cast<GLuint>(name) != 0 && static_cast<GLuint>(name) != ~0u; }

// The names a glCallLists call makes from the input's data, as indices
// into `work.names`; false when they are too many to follow (any list may
// be named).
bool callListsTargets(const Program& program, const Call& call, std::size_t elementBytes, const ListWork& work,
                      std::vector<std::size_t>& targets) {
  const auto n = static_cast<std::size_t>(call.args[0].i);
  const auto type = static_cast<GLenum>(call.args[1].i);
  if (n * elementBytes > kMostWritten) return false;  // past the written bytes: whatever the arena held
  const std::size_t offset = dataOffset(call.args[2]);
  const std::vector<std::uint8_t>& data = program.data;
  std::vector<std::uint32_t> values;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint8_t element[4] = {};
    for (std::size_t b = 0; b < elementBytes; ++b) element[b] = data[(offset + k * elementBytes + b) % data.size()];
    std::uint32_t value = 0;
    if (type == GL_BYTE) {
      value = static_cast<std::uint32_t>(static_cast<std::int8_t>(element[0]));
    } else if (type == GL_SHORT) {
      std::int16_t v;
      std::memcpy(&v, element, 2);
      value = static_cast<std::uint32_t>(v);
    } else if (type >= GL_2_BYTES) {
      for (std::size_t b = 0; b < elementBytes; ++b) value = value << 8 | element[b];
    } else {
      std::memcpy(&value, element, elementBytes);  // the bytes as they lie (a float's bits)
    }
    values.push_back(value);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  if (values.size() > 256) return false;
  for (GLuint base : work.bases) {
    for (std::uint32_t value : values) {
      GLuint name = base + value;
      if (type == GL_FLOAT) {
        const float sum = static_cast<float>(base) + std::bit_cast<float>(value);
        if (!(sum >= 0.0f && sum < 4294967296.0f)) continue;
        name = static_cast<GLuint>(sum);
      }
      for (std::size_t at = 0; at < work.names.size(); ++at) {
        if (work.names[at] == name) targets.push_back(at);
      }
    }
  }
  return true;
}

// The list call `call` makes (false: it makes none).
bool listReference(const Program& program, const Call& call, const ListWork& work, ListWork::Reference& out) {
  static const std::size_t callList = commandIndex("glCallList");
  static const std::size_t callLists = commandIndex("glCallLists");
  out = {};
  if (call.op == callList) {
    const auto at = std::find(work.names.begin(), work.names.end(), static_cast<GLuint>(call.args[0].i));
    if (at != work.names.end()) out.targets.push_back(static_cast<std::size_t>(at - work.names.begin()));
    return true;
  }
  if (call.op != callLists) return false;
  const std::int64_t n = call.args[0].i;
  const auto type = static_cast<GLenum>(call.args[1].i);
  // The bytes of a name, GL_BYTE to GL_4_BYTES.
  constexpr std::size_t kNameBytes[] = {1, 1, 2, 2, 4, 4, 4, 2, 3, 4};
  const std::size_t bytes = type >= GL_BYTE && type <= GL_4_BYTES ? kNameBytes[type - GL_BYTE] : 0;
  if (n <= 0 || bytes == 0 || static_cast<std::uint64_t>(n) * bytes > kArenaBytes) return false;
  out.times = static_cast<std::uint64_t>(n);
  out.anyList = !callListsTargets(program, call, bytes, work, out.targets);
  return true;
}

// How many calls the list calls of `work` may make at most (past
// kMostListWork: a number above it).
std::uint64_t listWork(const ListWork& work) {
  // runs[l]: the calls a run of list l makes with `depth` nestings left.
  const std::size_t lists = work.names.size();
  std::vector<std::uint64_t> runs(lists, 0);
  std::vector<std::uint64_t> deeper(lists, 0);
  const auto cost = [](const ListWork::Reference& reference, const std::vector<std::uint64_t>& below) {
    std::uint64_t most = 0;
    if (reference.anyList) {
      for (std::uint64_t run : below) most = std::max(most, run);
    } else {
      for (std::size_t target : reference.targets) most = std::max(most, below[target]);
    }
    return saturatedProduct(reference.times, saturatedSum(1, most));
  };
  for (unsigned depth = 1; depth <= kMostListNesting; ++depth) {
    for (std::size_t l = 0; l < lists; ++l) {
      std::uint64_t n = work.calls[l];
      for (const ListWork::Reference& reference : work.held[l]) n = saturatedSum(n, cost(reference, runs));
      deeper[l] = n;
    }
    if (deeper == runs) break;
    runs.swap(deeper);
  }
  std::uint64_t total = 0;
  for (const ListWork::Reference& reference : work.made) total = saturatedSum(total, cost(reference, runs));
  return total;
}

// The lists a whole run may make and the bases it may set.
ListWork wholeRunLists(const Program& program) {
  static const std::size_t newList = commandIndex("glNewList");
  static const std::size_t listBase = commandIndex("glListBase");
  ListWork work;
  for (const Call& call : program.calls) {
    if (call.op == newList && validListName(call.args[0].i)) work.add(static_cast<GLuint>(call.args[0].i));
    if (call.op == listBase) work.bases.push_back(static_cast<GLuint>(call.args[0].i));
  }
  return work;
}

// The differential compiles the listed calls into one list (the input's own
// lists are gone by then), runs them three times and calls the list three
// times: the input is cut to the calls whose list work stays within the
// bound.
Program withinListWork(Program program) {
  const auto work = [&program](std::size_t count) {
    ListWork list;
    list.bases = wholeRunLists(program).bases;
    list.add(kList);
    for (std::size_t i = 0; i < count; ++i) {
      const Call& call = program.calls[i];
      if (call.op >= kGlCommands || commands()[call.op].kind != CallClass::Listed) continue;
      ++list.calls[0];
      ListWork::Reference reference;
      if (listReference(program, call, list, reference)) list.held[0].push_back(reference);
    }
    list.made.push_back({.times = 6, .anyList = false, .targets = {0}});
    return listWork(list);
  };
  if (work(program.calls.size()) <= kMostListWork) return program;
  std::size_t within = 0;
  std::size_t past = program.calls.size();
  while (past - within > 1) {
    const std::size_t middle = within + (past - within) / 2;
    (work(middle) <= kMostListWork ? within : past) = middle;
  }
  if (g_trace) std::fprintf(stderr, "qlfuzz: the differential's list could run too many calls: cut to %zu calls\n", within);
  program.calls.resize(within);
  return program;
}

// The areas of the kept context a call of the window system changes: a
// copy of state into it any; making it current, on whichever window, its
// window's areas. The input's own contexts, windows and buffers leave its
// state as it is (the GL calls made in another context name their own
// areas).
unsigned wglAreas(WglOp op) {
  switch (op) {
    case WglOp::CopyContext:
      return kEveryArea;
    case WglOp::MakeCurrent:
      return kFragments;
    default:
      return 0;
  }
}

// What the input may have named: texture objects, and whether lists.
Names namesOf(const Program& program) {
  Names names;
  for (const Call& call : program.calls) {
    if (call.op >= kGlCommands) continue;
    const std::string_view name = commands()[call.op].name;
    const auto second = static_cast<GLuint>(call.args[1].i);
    if (name == "glBindTexture" && second != 0) names.textures.push_back(second);
  }
  // Lists are made by glNewList and glGenLists of this context, or by
  // other contexts it may come to share them with; the callees change
  // under glDeleteLists, a glNewList of their names, and a share of lists
  // (a new kept context is put back whole: runWhole).
  names.listsMade = false;
  names.calleesTouched = false;
  for (const Call& call : program.calls) {
    const std::string_view name = call.op < kGlCommands ? commands()[call.op].name : std::string_view{};
    const std::int64_t first = call.args[0].i;
    const bool callee = first >= kCallee && first < kCallee + kCallees;
    const bool shares = call.op == kGlCommands + static_cast<unsigned>(WglOp::ShareLists);
    names.listsMade = names.listsMade || shares || name == "glNewList" || name == "glGenLists";
    names.calleesTouched = names.calleesTouched || shares || name == "glDeleteLists" || (name == "glNewList" && callee);
  }
  names.areas = 0;
  for (const Call& call : program.calls) {
    names.areas |= call.op >= kGlCommands ? wglAreas(static_cast<WglOp>(call.op - kGlCommands)) : commandAreas(call.op);
    if (clientStateCall(call)) names.areas |= kClientState;
  }
  // glGenTextures hands out the low names (and another context may have
  // bound any of them); a bind makes the object it names.
  for (const Call& call : program.calls) {
    if (call.op >= kGlCommands || commands()[call.op].name == "glGenTextures") {
      for (GLuint low = 1; low <= kLowNames; ++low) names.textures.push_back(low);
      break;
    }
  }
  return names;
}

// What was made runs on the board now. A flush submits it, and a board runs
// each submission as it is made: checked here, so that the writes looked at
// next are all there (a finish would make a round through the kernel more).
void flushToBoard() {
  glFlush();
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return;
  for (std::size_t i = 0; i < machine->boardCount(); ++i) {
    const qlp::board::Board& board = machine->board(i);
    require(board.pendingKicks() == 0 && !board.busy(), "the board runs every submission as it is made");
  }
}

// ---------------------------------------------------------------------------
// The whole run.

struct WholeRun {
  std::vector<HWND> windows;
  std::vector<HDC> dcs;
  std::vector<bool> own;  // made by the input (destroyed after it)
  std::vector<HGLRC> contexts;
  // The input's contexts that were current once: each is given the client
  // data as its arrays the first time, as a kept context has them.
  std::vector<HGLRC> pointed;
};

HDC windowDc(WholeRun& run, std::int64_t which) {
  return run.dcs.empty() ? nullptr : run.dcs[static_cast<std::size_t>(which) % run.dcs.size()];
}

HGLRC contextOf(WholeRun& run, std::int64_t which) {
  return run.contexts.empty() ? nullptr : run.contexts[static_cast<std::size_t>(which) % run.contexts.size()];
}

void wglCall(WholeRun& run, const Call& call) {
  const auto op = static_cast<WglOp>(call.op - kGlCommands);
  const std::int64_t a = call.args[0].i;
  const std::int64_t b = call.args[1].i;
  switch (op) {
    case WglOp::NewContext:
      if (run.contexts.size() < kMostContexts) {
        if (HDC dc = windowDc(run, a)) {
          if (HGLRC context = wglCreateContext(dc)) run.contexts.push_back(context);
        }
      }
      break;
    case WglOp::MakeCurrent: {
      HGLRC context = static_cast<std::size_t>(b) < run.contexts.size() ? run.contexts[static_cast<std::size_t>(b)] : nullptr;
      if (wglMakeCurrent(context != nullptr ? windowDc(run, a) : nullptr, context) == TRUE && context != nullptr &&
          wglGetCurrentContext() == context && std::ranges::find(run.pointed, context) == run.pointed.end()) {
        run.pointed.push_back(context);
        pointArrays();
      }
      break;
    }
    case WglOp::DeleteContext:
      if (!run.contexts.empty()) {
        const std::size_t at = static_cast<std::size_t>(a) % run.contexts.size();
        wglDeleteContext(run.contexts[at]);
        std::erase(run.pointed, run.contexts[at]);
        run.contexts.erase(run.contexts.begin() + static_cast<std::ptrdiff_t>(at));
      }
      break;
    case WglOp::ShareLists:
      wglShareLists(contextOf(run, a), contextOf(run, b));
      break;
    case WglOp::CopyContext:
      wglCopyContext(contextOf(run, a), contextOf(run, b), static_cast<UINT>(call.args[2].i * 0x010101));
      break;
    case WglOp::NewWindow:
      if (run.windows.size() < kMostWindows) {
        HDC dc = nullptr;
        HWND window = windowWithFormat(8 + 72 * static_cast<int>(run.windows.size()), 200, GlFormat::Any,
                                       static_cast<unsigned>(a), dc);
        run.windows.push_back(window);
        run.dcs.push_back(dc);
        run.own.push_back(true);
      }
      break;
    case WglOp::DestroyWindow:
      if (!run.windows.empty()) {
        const std::size_t at = static_cast<std::size_t>(a) % run.windows.size();
        if (run.own[at]) {
          ReleaseDC(run.windows[at], run.dcs[at]);
          qlp::destroyWindow(run.windows[at]);
          run.windows.erase(run.windows.begin() + static_cast<std::ptrdiff_t>(at));
          run.dcs.erase(run.dcs.begin() + static_cast<std::ptrdiff_t>(at));
          run.own.erase(run.own.begin() + static_cast<std::ptrdiff_t>(at));
        }
      }
      break;
    case WglOp::SwapBuffers:
      if (HDC dc = windowDc(run, a)) SwapBuffers(dc);
      break;
  }
}

std::size_t keptKind(GlFormat format) {
  return static_cast<std::size_t>(format == GlFormat::Any ? GlFormat::DoubleRgba : format);
}

// The list the current context compiles, as a query tells (inside glBegin
// the query is refused, as glNewList and glEndList are); the lists open are
// those of every context.
void followOpenList(ListWork& lists, std::vector<std::pair<HGLRC, std::size_t>>& compiling) {
  HGLRC context = wglGetCurrentContext();
  if (context == nullptr) return;
  // The name as the query gives it: a name from 2^31 on reads back
  // negative. A query refused (inside glBegin) leaves each sentinel as it
  // was.
  GLint index = -1;
  GLint again = -2;
  glGetIntegerv(GL_LIST_INDEX, &index);
  glGetIntegerv(GL_LIST_INDEX, &again);
  if (index != again) return;
  std::erase_if(compiling, [context](const auto& open) { return open.first == context; });
  if (index != 0) compiling.emplace_back(context, lists.add(static_cast<GLuint>(index)));
  lists.open.clear();
  for (const auto& open : compiling) lists.open.push_back(open.second);
}

// Makes the input's calls, up to the first list call past the bound on list
// work; the calls made.
std::size_t runWhole(const Program& program, const Names& names, Arenas& arenas) {
  static const std::size_t newList = commandIndex("glNewList");
  static const std::size_t endList = commandIndex("glEndList");
  Kept& kept = g_machine->kept[keptKind(program.format)];
  WholeRun run;
  run.windows.push_back(kept.window);
  run.dcs.push_back(kept.dc);
  run.own.push_back(false);
  run.contexts.push_back(kept.context);
  run.pointed.push_back(kept.context);
  makeKeptCurrent(kept);
  ListWork lists = wholeRunLists(program);
  std::vector<std::pair<HGLRC, std::size_t>> compiling;
  std::size_t made = 0;
  startRun();
  for (const Call& call : program.calls) {
    if (call.op >= kGlCommands) {
      wglCall(run, call);
      readStorage();
      followOpenList(lists, compiling);
    } else {
      ListWork::Reference reference;
      if (listReference(program, call, lists, reference)) {
        lists.made.push_back(reference);
        lists.hold(reference);
        if (listWork(lists) > kMostListWork) {
          if (g_trace) std::fprintf(stderr, "qlfuzz: the input's lists could run too many calls: cut to %zu calls\n", made);
          break;
        }
      }
      for (std::size_t list : lists.open) ++lists.calls[list];
      makeCall(program, call, arenas);
      if (clientStateCall(call)) readStorage();
      if (call.op == newList || call.op == endList) followOpenList(lists, compiling);
    }
    ++made;
    require(qlp::securedRanges() == 0, "a call releases every client range it secured");
  }
  if (wglGetCurrentContext() != nullptr) flushToBoard();
  bool keptAlive = false;
  for (HGLRC context : run.contexts) keptAlive = keptAlive || context == kept.context;
  if (keptAlive) {
    useKept(kept, names);
  } else {
    wglMakeCurrent(nullptr, nullptr);
  }
  for (HGLRC context : run.contexts) {
    if (context != kept.context) require(wglDeleteContext(context) == TRUE, "the input's contexts deleted");
  }
  for (std::size_t i = 0; i < run.windows.size(); ++i) {
    if (!run.own[i]) continue;
    ReleaseDC(run.windows[i], run.dcs[i]);
    qlp::destroyWindow(run.windows[i]);
  }
  // The input deleted the kept context: a new one takes its place, put
  // back whole (its arrays, its callees).
  if (!keptAlive) {
    kept.context = keptContext(kept);
    Names all = names;
    all.areas = kEveryArea;
    all.listsMade = true;
    all.calleesTouched = true;
    useKept(kept, all);
    glFinish();
  }
  return made;
}

// ---------------------------------------------------------------------------
// The writes the board ran, for the differential's runs in GL_RENDER: the
// board's log is emptied after every look, and what ran outside the runs
// compared is followed, so that a run counts the registers it changes from
// the values they hold (a list block sends every attribute of its layout
// with each vertex, where the immediate calls send those they were given)
// and the vertex unit's routing is known.

struct BoardWords {
  qlp::board::Board* board = nullptr;  // the kept windows' board (none: not compared)
  qltest::DlBoardCanonical canonical;
  // The registers' values as the differential's first run started (when
  // `started`): the later runs start from them. The map is kept across
  // inputs, so that taking the values reuses its entries.
  qltest::DlBoardCanonical::Registers start;
  bool started = false;
};
BoardWords* g_words = nullptr;

// Where the board's log dropped writes (a large texture's texels), the
// vertex unit's program words and fill-ins are taken from the board.
void reloadRouting() {
  qlp::board::Board* board = g_words->board;
  g_words->canonical.reloadRouting([board](std::uint32_t reg) { return board->peek(reg); });
}

// (The board's writes are read in place, under its lock: nothing runs on
// the board meanwhile.)
void skipWords() {
  if (g_words->board == nullptr) return;
  const bool whole = g_words->board->droppedEntries() == 0;
  g_words->board->readLog([](const qlp::board::Board::LogView& log) { g_words->canonical.follow(log.writes); });
  g_words->board->clearLog();
  if (!whole) reloadRouting();
}

// The writes since the last look, canonical, in `out`; false when the log
// could not keep them all.
bool takeWords(qltest::DlBoardWrites& out) {
  out.clear();
  qlp::board::Board* board = g_words->board;
  if (board == nullptr) return false;
  const bool whole = board->droppedEntries() == 0;
  board->readLog([whole, &out](const qlp::board::Board::LogView& log) {
    if (whole) {
      g_words->canonical.canonical(log.writes, out);
    } else {
      g_words->canonical.follow(log.writes);
    }
  });
  board->clearLog();
  if (!whole) reloadRouting();
  return whole;
}

// ---------------------------------------------------------------------------
// The display-list differential.

struct Capture {
  GLenum error = GL_NO_ERROR;
  bool fed = false;  // run in feedback mode
  GLint result = 0;
  std::vector<std::uint32_t> values;  // feedback values and state, as bits
  // In GL_RENDER: the writes the board ran, when the log kept them all.
  bool boardRan = false;
  qltest::DlBoardWrites board;
};

// The differential's captures: the immediate calls' two runs and the run
// compared with them. They are kept across inputs and filled again, so that
// their lists reuse their memory (a pixel draw's canonical writes run to
// megabytes, whose fresh pages cost more than making them).
struct Captures {
  Capture first;
  Capture second;
  Capture compared;
};
Captures& keptCaptures() {
  static Captures& captures = *new Captures;
  return captures;
}

// Equal, with every NaN equal to every other.
bool sameBits(std::uint32_t a, std::uint32_t b) {
  const auto nan = [](std::uint32_t x) { return (x & 0x7F800000u) == 0x7F800000u && (x & 0x7FFFFFu) != 0; };
  return a == b || (nan(a) && nan(b));
}

bool operator==(const Capture& a, const Capture& b) {
  return a.error == b.error && a.result == b.result && a.values.size() == b.values.size() &&
         std::equal(a.values.begin(), a.values.end(), b.values.begin(), sameBits);
}

// The state read after a run besides the current values.
constexpr GLenum kComparedState[] = {
    GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX, GL_CURRENT_RASTER_POSITION,
    GL_CURRENT_RASTER_POSITION_VALID, GL_CURRENT_RASTER_COLOR, GL_VIEWPORT, GL_DEPTH_RANGE, GL_LIGHTING,
    GL_COLOR_MATERIAL, GL_FOG_COLOR, GL_FOG_MODE, GL_LIGHT_MODEL_AMBIENT, GL_LINE_WIDTH, GL_POINT_SIZE,
    GL_SHADE_MODEL, GL_MATRIX_MODE, GL_MODELVIEW_STACK_DEPTH, GL_ATTRIB_STACK_DEPTH, GL_TEXTURE_BINDING_2D,
    GL_TEXTURE_2D, GL_LIST_BASE, GL_NAME_STACK_DEPTH, GL_BLEND_SRC, GL_BLEND_DST, GL_DEPTH_FUNC,
    GL_POLYGON_MODE, GL_CULL_FACE_MODE, GL_MAP1_GRID_DOMAIN, GL_MAP2_GRID_SEGMENTS,
};

constexpr GLsizei kFeedbackValues = 1 << 14;

// Every value of the feedback buffer set to the one a run leaves in those
// it does not write (one copy: a value at a time took a tenth of an empty
// input's time).
void markUnwritten(std::vector<GLfloat>& feedback) {
  static const std::vector<GLfloat>& unwritten = *new std::vector<GLfloat>(kFeedbackValues, -12345.0f);
  require(feedback.size() == unwritten.size(), "the feedback buffer's size");
  std::memcpy(feedback.data(), unwritten.data(), unwritten.size() * sizeof(GLfloat));
}

enum class Mode { Render, Feedback };

// A run of `body` in the render mode, then the current values and state,
// into `c`.
template <typename Body>
const Capture& capture(Capture& c, Mode mode, bool colourIndex, std::vector<GLfloat>& feedback, Body&& body) {
  c.error = GL_NO_ERROR;
  c.result = 0;
  c.fed = mode == Mode::Feedback;
  c.values.clear();
  c.boardRan = false;
  c.board.clear();
  c.values.reserve(std::size(kComparedState) * 16 + 32 + (mode == Mode::Feedback ? 256 : 0));
  // The values' bits, copied whole (a value at a time cost a call each).
  static_assert(sizeof(GLfloat) == sizeof(std::uint32_t));
  const auto keep = [&c](const GLfloat* values, std::size_t n) {
    const std::size_t at = c.values.size();
    c.values.resize(at + n);
    if (n != 0) std::memcpy(c.values.data() + at, values, n * sizeof(GLfloat));
  };
  if (mode == Mode::Feedback) {
    markUnwritten(feedback);
    glFeedbackBuffer(kFeedbackValues, colourIndex ? GL_3D_COLOR : GL_4D_COLOR_TEXTURE, feedback.data());
    glRenderMode(GL_FEEDBACK);
    body();
    c.error = glGetError();
    c.result = glRenderMode(GL_RENDER);
    if (c.result > 0) keep(feedback.data(), static_cast<std::size_t>(std::min(c.result, kFeedbackValues)));
  } else {
    // What was made before runs first (a call writes its state's words
    // into the command buffer as it is made). An empty primitive first
    // settles what the put-back left for the next validation (values kept
    // by the software path reach the board when the device path is taken
    // back), so that each run starts from the same board.
    glBegin(GL_POINTS);
    glEnd();
    glGetError();
    flushToBoard();
    skipWords();
    if (g_words->started) {
      g_words->canonical.startFrom(g_words->start);
    } else {
      g_words->start = g_words->canonical.registers();
      g_words->started = true;
    }
    // The runs start from a new context's current values.
    g_words->canonical.assumeNewContextAttributes();
    body();
    c.error = glGetError();
    // And an empty primitive last: what the calls left for the next
    // validation reaches the board in each run, as it would at the next
    // draw (a list's replay may have sent it already).
    glBegin(GL_POINTS);
    glEnd();
    glGetError();
    flushToBoard();
    c.boardRan = takeWords(c.board);
  }
  GLfloat state[16];
  for (GLenum name : {GL_CURRENT_COLOR, GL_CURRENT_TEXTURE_COORDS, GL_CURRENT_NORMAL, GL_CURRENT_INDEX}) {
    std::fill(std::begin(state), std::end(state), -54321.0f);
    glGetFloatv(name, state);
    keep(state, 4);
  }
  GLboolean edgeFlag = 2;
  glGetBooleanv(GL_EDGE_FLAG, &edgeFlag);
  c.values.push_back(edgeFlag);
  for (GLenum name : kComparedState) {
    std::fill(std::begin(state), std::end(state), -54321.0f);
    glGetFloatv(name, state);
    keep(state, 16);
  }
  // The queries' own errors (inside a glBegin the calls left open) are
  // not the run's.
  glGetError();
  return c;
}

// Whether the device module's size check may take a glTexImage2D: its
// texels counted at four bytes, the most any internal format stores (an
// image of smaller texels that would fit is left out all the same).
bool deviceHolds2D(const Call& call) {
  const std::int64_t width = call.args[3].i;
  const std::int64_t height = call.args[4].i;
  const std::int64_t border = call.args[5].i;
  if (width <= 0 || height <= 0 || width > (1 << 20) || height > (1 << 20)) return true;  // refused alike, or none
  const std::uint32_t flags = (border != 0 ? QL_TEXTURE_BLOCKS_BORDER : 0) | QL_TEXTURE_BLOCKS_CHAIN;
  return qlTextureBlocks(2, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0, 32, flags) <=
         QL_TEXTURE_BANK_BLOCKS;
}

// Listed commands the comparison leaves out: the signed-byte colour forms
// reach the board as one packed colour word whose negative components are
// 0 (and whose others are 2c + 1 over 255, rounded otherwise than GL's
// conversion), where a list keeps the colour as GL's conversion gives it;
// so do the array draws while a colour array of signed bytes is enabled
// (`byteColours`: each element's colour goes through the same forms);
// texture images of a proxy target, queries that a list makes at once and never holds; and
// 2D images larger than one bank of texture memory, which a list refuses
// (it records an image only when the device module's size check takes it,
// the chain counted) where the call made at once takes any size.
bool compared(const Command& c, const Call& call, bool byteColours) {
  const bool arrayDraw = c.is(kArrayElement) || c.is(kDrawArrays) || c.is(kDrawElements);
  if (byteColours && arrayDraw) return false;
  if (c.is(kTexImage) || c.is(kTexSubImage) || c.is(kCopyTex)) {
    const auto target = static_cast<GLenum>(call.args[0].i);
    if (proxyTarget(target)) return false;
    if (c.is(kTexImage) && c.sides == 2 && target == GL_TEXTURE_2D && !deviceHolds2D(call)) return false;
  }
  return c.kind == CallClass::Listed && !c.is(kSignedByteColour);
}

// Whether a glBegin is open after `call`, as GL tracks it.
bool insideAfter(const Call& call, bool inside) {
  static const std::size_t begin = commandIndex("glBegin");
  static const std::size_t end = commandIndex("glEnd");
  if (call.op == begin && !inside) return call.args[0].i >= GL_POINTS && call.args[0].i <= GL_POLYGON;
  if (call.op == end) return false;
  return inside;
}

// A list compiled to merge rewrites a whole GL_TRIANGLES primitive whose
// triangles OpenGL's own strip yields in their given order into strips,
// and joins a strip to the one before it that it continues
// (dlist/dlm_strip_merge.h): called, it draws the same triangles, each
// with the same vertices in the same order (its winding and its last
// vertex kept), but as strips, where its calls draw separate triangles and
// strips. Where a called merged list's writes differ from its calls', they
// are compared again as the triangles they draw: each primitive of
// triangles or a strip becomes its triangles, a vertex the registers it is
// drawn with (those that such a primitive writes in either run) and its
// position, and such primitives one after another are joined. Both runs
// start from the same registers, so the values followed from their writes
// agree wherever the registers do.
constexpr std::uint32_t kBoardBegin = qltest::kDlBoardBegin;
constexpr std::uint32_t kBoardEnd = qltest::kDlBoardEnd;
constexpr std::uint32_t kBoardVertex = qltest::kDlBoardVertex4;
constexpr std::uint32_t kTrianglesCode = 4;
constexpr std::uint32_t kStripCode = 5;

bool boardVertex(std::uint32_t reg) { return reg >= kBoardVertex && reg < kBoardVertex + 16; }

// The registers written inside primitives of triangles or strips.
void trianglesRegisters(const qltest::DlBoardWrites& writes, std::vector<std::uint32_t>& registers) {
  bool inside = false;
  for (const auto& [reg, value] : writes) {
    if (reg == kBoardBegin) {
      inside = value == kTrianglesCode || value == kStripCode;
    } else if (reg == kBoardEnd) {
      inside = false;
    } else if (inside && !boardVertex(reg)) {
      registers.push_back(reg);
    }
  }
}

qltest::DlBoardWrites asTriangles(const qltest::DlBoardWrites& writes, const std::vector<std::uint32_t>& registers) {
  qltest::DlBoardWrites out;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> held;  // each register's value, as written last
  const auto hold = [&held](std::uint32_t reg, std::uint32_t value) {
    for (auto& entry : held) {
      if (entry.first == reg) {
        entry.second = value;
        return;
      }
    }
    held.emplace_back(reg, value);
  };
  using Vertex = qltest::DlBoardWrites;
  std::vector<Vertex> vertices;
  Vertex position;
  std::uint32_t mode = 0;
  bool inside = false;
  bool joinable = false;  // `out` ends with the end of a primitive of triangles
  for (const auto& [reg, value] : writes) {
    if (reg == kBoardBegin && (value == kTrianglesCode || value == kStripCode)) {
      if (joinable) {
        out.pop_back();
      } else {
        out.emplace_back(kBoardBegin, kTrianglesCode);
      }
      inside = true;
      mode = value;
      vertices.clear();
      continue;
    }
    if (!inside) {
      out.emplace_back(reg, value);
      joinable = false;
      if (!boardVertex(reg) && reg != kBoardBegin && reg != kBoardEnd) hold(reg, value);
      continue;
    }
    if (boardVertex(reg)) {
      position.emplace_back(reg, value);
      if (position.size() < 4) continue;
      Vertex vertex;
      for (std::uint32_t r : registers) {
        for (const auto& entry : held) {
          if (entry.first == r) vertex.push_back(entry);
        }
      }
      vertex.insert(vertex.end(), position.begin(), position.end());
      vertices.push_back(std::move(vertex));
      position.clear();
    } else if (reg == kBoardEnd) {
      const std::size_t count = vertices.size();
      for (std::size_t i = 0; i + 2 < count; i += mode == kTrianglesCode ? 3 : 1) {
        const bool odd = mode == kStripCode && i % 2 == 1;
        for (const std::size_t at : {odd ? i + 1 : i, odd ? i : i + 1, i + 2}) {
          out.insert(out.end(), vertices[at].begin(), vertices[at].end());
        }
      }
      out.emplace_back(reg, value);
      inside = false;
      joinable = true;
    } else {
      hold(reg, value);
    }
  }
  return out;
}

// Where two runs' writes differ as the triangles they draw; empty when they
// do not.
std::string trianglesDifference(const qltest::DlBoardWrites& got, const qltest::DlBoardWrites& want) {
  std::vector<std::uint32_t> registers;
  trianglesRegisters(got, registers);
  trianglesRegisters(want, registers);
  std::sort(registers.begin(), registers.end());
  registers.erase(std::unique(registers.begin(), registers.end()), registers.end());
  return qltest::dlBoardDifferenceInBoth(asTriangles(got, registers), asTriangles(want, registers));
}

// The differential's feedback buffer.
std::vector<GLfloat>& feedbackBuffer() {
  static std::vector<GLfloat>& buffer = *new std::vector<GLfloat>(kFeedbackValues);
  return buffer;
}

// The window's buffers the input's calls read (copies read the colour,
// depth and stencil buffers, accumulation the colour and accumulation
// buffers): 0 when none.
GLbitfield buffersRead(const Program& program) {
  GLbitfield read = 0;
  for (const Call& call : program.calls) {
    if (call.op >= kGlCommands) continue;
    const std::string_view name = commands()[call.op].name;
    if (name == "glCopyPixels" || name.starts_with("glCopyTex")) {
      read |= GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    } else if (name == "glAccum") {
      read |= GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;
    }
  }
  return read;
}

struct Differential {
  const Program& program;
  const Names& names;
  Arenas& arenas;
  Kept& kept;
  bool colourIndex;
  std::vector<GLfloat>& feedback = feedbackBuffer();
  const GLbitfield read = buffersRead(program);
  // Whether the client state leaves a colour array of signed bytes enabled.
  bool byteColours = false;

  // The kept context as new (put back when `reset`; the whole run left it
  // so), with the client state of the input.
  void fresh(bool reset) {
    arenas.clear();
    if (reset) resetContext(names, kept.rect, kept.doubleBuffered);
    if ((names.areas & kLighting) != 0) {
      // The lighting words the put-back left for the next lit draw reach
      // the board now, outside the runs: else the first run sends them at
      // its first lit draw and the later ones, finding them unchanged, not.
      // (Every run begins with a render capture, whose first finish runs
      // them on the board and passes them over.)
      glEnable(GL_LIGHTING);
      glBegin(GL_POINTS);
      glEnd();
      glDisable(GL_LIGHTING);
    }
    for (const Call& call : program.calls) {
      if (clientStateCall(call)) makeCall(program, call, arenas);
    }
    readStorage();
    // The runs draw with the client arrays as these calls left them.
    GLint colourType = 0;
    glGetIntegerv(GL_COLOR_ARRAY_TYPE, &colourType);
    byteColours = glIsEnabled(GL_COLOR_ARRAY) == GL_TRUE && colourType == GL_BYTE;
    glGetError();
    arenas.keep();
  }
  void body() {
    startRun();
    for (const Call& call : program.calls) {
      if (call.op >= kGlCommands || clientStateCall(call) || !compared(commands()[call.op], call, byteColours)) {
        continue;
      }
      makeCall(program, call, arenas);
    }
  }

  // Each way of making the calls runs once in GL_RENDER, compared with the
  // immediate calls' run by its error, state and board writes, then once
  // more (the list called) in feedback mode, compared with the immediate
  // calls' second run.
  void run() {
    const auto called = [] { glCallList(kList); };
    Captures& taken = keptCaptures();
    const Capture& first = taken.first;
    const Capture& second = taken.second;
    Capture& compared = taken.compared;
    g_words->started = false;
    fresh(false);
    render(taken.first, [&] { body(); });
    // The second run reads the client's arrays as the first did (the
    // first's calls wrote their data where the arrays may lie; a list holds
    // what the arrays gave as it was compiled).
    arenas.restore();
    capture(taken.second, Mode::Feedback, colourIndex, feedback, [&] { body(); });

    fresh(true);
    glNewList(kList, GL_COMPILE);
    body();
    glEndList();
    glGetError();
    compare(render(compared, called), first, "compiled, then called", g_merging->on);
    compare(capture(compared, Mode::Feedback, colourIndex, feedback, called), second, "compiled, then called twice",
            g_merging->on);

    fresh(true);
    compare(render(compared,
                   [&] {
                     glNewList(kList, GL_COMPILE_AND_EXECUTE);
                     body();
                     glEndList();
                   }),
            first, "compiled and executed");
    compare(capture(compared, Mode::Feedback, colourIndex, feedback, called), second,
            "compiled and executed, then called", g_merging->on);
    // The next input's whole run finishes what this puts back (the
    // feedback buffer too: a new context has none).
    resetContext(names, kept.rect, kept.doubleBuffered);
    glFeedbackBuffer(0, GL_2D, nullptr);
  }

  // A run in GL_RENDER, into `c`. When the calls read the window (copies
  // and accumulation; what a copy reads a software path may send back as
  // data words), its buffers are cleared first, as each run finds them.
  template <typename Body>
  const Capture& render(Capture& c, Body&& calls) {
    if (read != 0) {
      glDrawBuffer(GL_FRONT_AND_BACK);
      glClear(read);
      glDrawBuffer(kept.doubleBuffered ? GL_BACK : GL_FRONT);
      glGetError();
    }
    return capture(c, Mode::Render, colourIndex, feedback, calls);
  }

  // Whether the list, compiled to merge and called, drew merged strips: its
  // writes differed from its calls' but not as the triangles they draw.
  bool mergedStrips = false;

  // merged: `got` is a list compiled to merge, called. Its writes are
  // compared as the triangles they draw where they differ from the calls'.
  // Where it drew merged strips, its feedback values are left out: a strip
  // feeds its odd members back in strip order, so that a member the clipper
  // cuts gets its new vertices along its edges the other way round (their
  // last bits differ), and it draws every edge, whatever the edge flags.
  // What the list drew is compared by the writes of its render run; its
  // error and the values read after the feedback still are.
  void compare(const Capture& got, const Capture& want, const char* how, bool merged = false) {
    // (Writes the same need not be looked through for those both made.)
    std::string board = got.boardRan && want.boardRan && got.board != want.board
                            ? qltest::dlBoardDifferenceInBoth(got.board, want.board)
                            : std::string{};
    if (!board.empty() && merged) {
      board = trianglesDifference(got.board, want.board);
      mergedStrips = mergedStrips || board.empty();
    }
    if (merged && mergedStrips && got.fed && got.error == want.error && board.empty() && !(got == want)) {
      const auto after = [](const Capture& c) {
        return c.values.begin() + static_cast<std::ptrdiff_t>(c.result > 0 ? std::min(c.result, kFeedbackValues) : 0);
      };
      if (std::equal(after(got), got.values.end(), after(want), want.values.end(), sameBits)) return;
    }
    if (g_trace && got.boardRan) {
      std::fprintf(stderr, "%s: the board's writes:", how);
      for (const auto& [reg, value] : got.board) std::fprintf(stderr, " %x=%x", reg, value);
      std::fprintf(stderr, "\nimmediately:");
      for (const auto& [reg, value] : want.board) std::fprintf(stderr, " %x=%x", reg, value);
      std::fprintf(stderr, "\n");
    }
    if (got == want && board.empty()) return;
    std::fprintf(stderr, "qlfuzz: %s: error 0x%x (immediately 0x%x), result %d (%d), %zu values (%zu)\n", how,
                 got.error, want.error, got.result, want.result, got.values.size(), want.values.size());
    for (std::size_t i = 0; i < std::min(got.values.size(), want.values.size()); ++i) {
      if (!sameBits(got.values[i], want.values[i])) {
        std::fprintf(stderr, "qlfuzz: first difference at value %zu: %08x, immediately %08x\n", i, got.values[i],
                     want.values[i]);
        break;
      }
    }
    if (!board.empty()) std::fprintf(stderr, "qlfuzz: the board's writes: %s\n", board.c_str());
    require(false, "a list gives what its calls give immediately");
  }
};

// Whether the differential can compare the input: its glBegin and glEnd
// pair up (a list left inside glBegin answers its glEndList otherwise
// than a run that never opened one).
bool pairsUp(const Program& program) {
  bool inside = false;
  for (const Call& call : program.calls) inside = insideAfter(call, inside);
  return !inside;
}

void checkBoard() {
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return;
  skipWords();
  for (std::size_t i = 0; i < machine->boardCount(); ++i) {
    qlp::board::Board& board = machine->board(i);
    const auto streamFaults = board.streamFaults();
    if (!streamFaults.empty()) {
      std::fprintf(stderr, "qlfuzz: board %zu: stream fault at word %zu: %s\n", i,
                   static_cast<std::size_t>(streamFaults.front().word), streamFaults.front().what.c_str());
    }
    const auto engineFaults = board.engineFaults();
    if (!engineFaults.empty()) std::fprintf(stderr, "qlfuzz: board %zu: engine fault: %s\n", i, engineFaults.front().c_str());
    require(streamFaults.empty(), "the board's checker accepts every command word");
    require(engineFaults.empty(), "the board's engine refuses no kick");
    board.clearLog();
  }
}

// A textured triangle drawn and its texture deleted, and the accumulation
// buffer made.
void warmUp() {
  const GLuint name = 1;
  const GLubyte texels[4 * 4 * 4] = {};
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_TRIANGLES);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(0, 1);
  glEnd();
  // The window's accumulation buffer, which lives as long as the window.
  glAccum(GL_ACCUM, 0);
  glFinish();
  glDeleteTextures(1, &name);
  glDisable(GL_TEXTURE_2D);
  glFinish();
}

// Each kept context finishes: a texture deleted while the kept contexts were
// idle keeps its place in texture memory until each of them has sent its
// words, so the kernel's memory is counted after they have. The context
// current before stays current.
void finishKept(Machine& m) {
  const HDC dc = wglGetCurrentDC();
  const HGLRC context = wglGetCurrentContext();
  for (Kept& kept : m.kept) {
    makeKeptCurrent(kept);
    glFinish();
  }
  if (context == nullptr) {
    wglMakeCurrent(nullptr, nullptr);
  } else {
    require(wglMakeCurrent(dc, context) == TRUE, "the context current before the kept contexts finished");
  }
}

// What the differential's runs may change: they make only the calls a list
// can hold and the client state (no call of the window system, no list or
// texture name handed out or deleted, no render mode chosen), so each of
// its put-backs restores the areas those calls name, not what the whole
// run may have changed.
Names differentialNames(const Program& program) {
  Program made;
  made.format = program.format;
  made.calls.reserve(program.calls.size());
  for (const Call& call : program.calls) {
    if (call.op < kGlCommands && (clientStateCall(call) || commands()[call.op].kind == CallClass::Listed)) {
      made.calls.push_back(call);
    }
  }
  return namesOf(made);
}

// The differential, when the input's glBegin and glEnd pair up; on the
// whole run's kept context, which it left as new.
void runDifferential(const Program& program, Arenas& arenas) {
  if (!pairsUp(program)) return;
  const bool colourIndex = program.format == GlFormat::ColourIndex;
  Kept& kept = g_machine->kept[keptKind(program.format)];
  if (g_trace) std::fprintf(stderr, "-- the differential\n");
  const Names names = differentialNames(program);
  Differential{program, names, arenas, kept, colourIndex}.run();
  checkBoard();
}

}  // namespace
}  // namespace qlfuzz::gl

using namespace qlfuzz;
using namespace qlfuzz::gl;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  defaultOptions(argc, argv);
  usePrivateMachine();
  require(qlinstall::install().ok(), "the driver set installed");
  g_machine = new Machine{};
  g_arenas = new Arenas{};
  g_words = new BoardWords{};
  g_merging = new ListMerging{};
  g_trace = std::getenv("QLFUZZ_TRACE") != nullptr;
  g_checkPutBack = std::getenv("QLFUZZ_CHECK_PUTBACK") != nullptr;
  Machine& m = *g_machine;
  HDC desktop = GetDC(nullptr);
  const DWORD query = OPENGL_CMD;
  require(ExtEscape(desktop, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), 0, nullptr) == 1,
          "the display boots with the kernel OpenGL extension");
  ReleaseDC(nullptr, desktop);
  if (qlp::board::Machine* machine = qlp::board::runningMachine(); machine != nullptr && machine->boardCount() == 1) {
    g_words->board = &machine->board(0);
  }
  Names none = namesOf(Program{});
  none.areas = kEveryArea;
  none.listsMade = true;
  none.calleesTouched = true;
  for (unsigned kind = 0; kind < 3; ++kind) {
    Kept& kept = m.kept[kind];
    kept.window = windowWithFormat(8 + 72 * static_cast<int>(kind), 8, static_cast<GlFormat>(kind), 0, kept.dc,
                                   &kept.doubleBuffered);
    qlp::windowRect(kept.window, &kept.rect);
    kept.context = keptContext(kept);
    useKept(kept, none);
    if (kind == 0) {
      glGetIntegerv(GL_MAX_PIXEL_MAP_TABLE, &g_limits.maxPixelMap);
      glGetIntegerv(GL_MAX_EVAL_ORDER, &g_limits.maxEvalOrder);
      g_limits.maxPixelMap = std::clamp(g_limits.maxPixelMap, 1, 1 << 16);
      g_limits.maxEvalOrder = std::clamp(g_limits.maxEvalOrder, 1, 64);
    }
    // What the road keeps for a context's life (its first buffers, its
    // texture records) settles before the kernel's memory is counted.
    warmUp();
    useKept(kept, none);
    glFinish();
    if (g_checkPutBack) m.newState[kind] = visibleState();
    wglMakeCurrent(nullptr, nullptr);
  }
  finishKept(m);
  checkBoard();
  findMergeSetting();
  m.kernelMemory = qlp::kernelAllocations();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Machine& m = *g_machine;
  const Program program = withinListWork(decode(std::span(data, size)));
  const Names names = namesOf(program);
  Arenas& arenas = *g_arenas;
  if (g_checkPutBack) {
    for (unsigned kind = 0; kind < 3; ++kind) {
      makeKeptCurrent(m.kept[kind]);
      require(sameVisibleState(visibleState(), m.newState[kind]), "every input starts from a new context's state");
    }
  }
  chooseMerging(program.merge);
  if (g_trace) std::fprintf(stderr, "-- the whole run\n");
  arenas.clear();
  const std::size_t made = runWhole(program, names, arenas);
  require(mergeValue(qlEnvValue(*g_merging->entry)) == g_merging->on,
          "the lists merge or not as the input chose, through its context deletions");
  checkBoard();
  require(qlp::securedRanges() == 0, "no client range is left secured");
  // A texture the input deleted may keep its place until the kept contexts
  // have sent their words; they finish (each made current in turn, the
  // largest share of an input's time) only where the kernel does not hold
  // what it held before: finishing only gives such places back.
  if (qlp::kernelAllocations() != m.kernelMemory) finishKept(m);
  if (g_trace) std::fprintf(stderr, "kernel allocations %zu (before %zu)\n", qlp::kernelAllocations(), m.kernelMemory);
  require(qlp::kernelAllocations() == m.kernelMemory,
          "the kernel holds what it held before once the input's contexts are deleted");
  if (made < program.calls.size()) {
    Program cut = program;
    cut.calls.resize(made);
    runDifferential(cut, arenas);
  } else {
    runDifferential(program, arenas);
  }
  return 0;
}
