// Maps, pixel maps and texture priorities in lists.
#include "dlist/dlm_map_commands.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "core/ogl_evaluators.h"
#include "core/ogl_pixel.h"
#include "dlist/dlm_compile_steps.h"

namespace {

// Both the u and the v order go through this test. Its lower bound keeps an order of 0 or less
// from reaching the size products, where the conversion to size_t would turn a negative one into a
// huge count.
bool validOrder(GLint order) { return order >= 1 && order <= OGL_MAX_EVAL_ORDER; }

// The map's control points are copied: a known target, orders the immediate
// entry takes and strides that hold a point.
bool copiesPoints(GLenum target, std::initializer_list<GLint> orders, std::initializer_list<GLint> strides) {
  // A component count of zero or less marks a target that is not a map, so nothing is read from
  // the caller's array for it.
  const int k = _qlOgl_mapComponents(target);
  if (k <= 0) return false;
  for (GLint order : orders) {
    if (!validOrder(order)) return false;
  }
  // Strides count values, not bytes. With 4 components a stride of 3 is refused, because each
  // point would run into the next.
  for (GLint stride : strides) {
    if (stride < k) return false;
  }
  return true;
}

// The count is in floats. The result can be null, and callers then leave the command's pointer
// null, which copyLost() detects at replay.
GLfloat* takeFloats(DlmContext* dlm, std::size_t count) {
  return static_cast<GLfloat*>(_qlDlm_commandData(dlm, count * sizeof(GLfloat)));
}

// The immediate step gets the caller's own type and stride. The recorded command holds floats
// only, so the double form is narrowed here and replays through glMap1f.
template <typename T>
void map1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if constexpr (std::is_same_v<T, GLfloat>) {
    _qlDlm_immediate<&OcmProcRecord::glMap1f>(context, target, u1, u2, stride, order, points);
  } else {
    _qlDlm_immediate<&OcmProcRecord::glMap1d>(context, target, u1, u2, stride, order, points);
  }
  DlmContext* dlm = context->dlm;
  auto* command = _qlDlm_newCommand<Map1fCommand>(dlm);
  if (command == nullptr) return;
  // The caller's stride and order are recorded first, with no points. If the checks below refuse
  // them they stay as given, so the replay meets the same bad values.
  _qlDlm_fillFields(*command, target, u1, u2, stride, order, static_cast<const GLfloat*>(nullptr));
  if (copiesPoints(target, {order}, {stride})) {
    const int k = _qlOgl_mapComponents(target);
    // The stride is set to the packed one before the allocation is tried. It still passes
    // copiesPoints(), so a failed allocation is seen as a lost copy. With 3 components, order 4
    // and stride 5 the copy takes 12 floats, and point 2 moves from points[10..12] to copy[6..8].
    command->stride = k;
    if (GLfloat* copy = takeFloats(dlm, static_cast<std::size_t>(order) * k)) {
      for (GLint i = 0; i < order; ++i) {
        for (int j = 0; j < k; ++j) copy[i * k + j] = static_cast<GLfloat>(points[i * stride + j]);
      }
      command->points = copy;
    }
  }
  _qlDlm_settleBefore(dlm, false);
  _qlDlm_appendCommand(dlm, command);
}

template <typename T>
void map2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
          const T* points) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if constexpr (std::is_same_v<T, GLfloat>) {
    _qlDlm_immediate<&OcmProcRecord::glMap2f>(context, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder,
                                              points);
  } else {
    _qlDlm_immediate<&OcmProcRecord::glMap2d>(context, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder,
                                              points);
  }
  DlmContext* dlm = context->dlm;
  auto* command = _qlDlm_newCommand<Map2fCommand>(dlm);
  if (command == nullptr) return;
  _qlDlm_fillFields(*command, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder,
                    static_cast<const GLfloat*>(nullptr));
  if (copiesPoints(target, {uorder, vorder}, {ustride, vstride})) {
    const int k = _qlOgl_mapComponents(target);
    // The copy is packed with v varying fastest: points along v are k floats apart, rows along u
    // are vorder * k apart. With k = 3, uorder = 2 and vorder = 4 the strides become 12 and 3, the
    // copy holds 24 floats and point (1, 2) starts at 18.
    command->ustride = vorder * k;
    command->vstride = k;
    if (GLfloat* copy = takeFloats(dlm, static_cast<std::size_t>(uorder) * vorder * k)) {
      GLfloat* out = copy;
      for (GLint i = 0; i < uorder; ++i) {
        for (GLint j = 0; j < vorder; ++j) {
          // This reads with the caller's strides, not the packed ones now in the command. Widening
          // before the multiplication keeps a large stride from overflowing an int. The loops must
          // keep u outside and v inside to match the packed strides.
          const T* point = points + static_cast<std::ptrdiff_t>(i) * ustride + static_cast<std::ptrdiff_t>(j) * vstride;
          for (int c = 0; c < k; ++c) *out++ = static_cast<GLfloat>(point[c]);
        }
      }
      command->points = copy;
    }
  }
  _qlDlm_settleBefore(dlm, false);
  _qlDlm_appendCommand(dlm, command);
}

// The pixel map enums are consecutive, so these two bounds are enough to recognise a valid map.
constexpr GLenum kFirstPixelMap = GL_PIXEL_MAP_I_TO_I;
constexpr GLenum kLastPixelMap = GL_PIXEL_MAP_A_TO_A;

// A pixel map's value as a float: the index maps keep the value, the others
// scale the unsigned forms to [0, 1].
template <typename T>
GLfloat pixelMapValue(GLenum map, T value) {
  if constexpr (std::is_same_v<T, GLfloat>) {
    return value;
  } else {
    // Index maps hold indices or stencil values rather than colour intensities, so 7 stays 7.0.
    if (map == GL_PIXEL_MAP_I_TO_I || map == GL_PIXEL_MAP_S_TO_S) return static_cast<GLfloat>(value);
    // The divisor is the largest value of the type, so a GLushort of 65535 gives exactly 1.0. The
    // division is done in double because a float cannot hold 4294967295 exactly.
    constexpr double range = std::is_same_v<T, GLuint> ? 4294967295.0 : 65535.0;
    return static_cast<GLfloat>(static_cast<double>(value) / range);
  }
}

// Entry is the immediate entry that matches T. Whatever T is, the list gets a PixelMapfvCommand
// with values already converted, so the replay needs only glPixelMapfv.
template <auto Entry, typename T>
void pixelMap(GLenum map, GLsizei mapsize, const T* values) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  _qlDlm_immediate<Entry>(context, map, mapsize, values);
  DlmContext* dlm = context->dlm;
  auto* command = _qlDlm_newCommand<PixelMapfvCommand>(dlm);
  if (command == nullptr) return;
  _qlDlm_fillFields(*command, map, mapsize, static_cast<const GLfloat*>(nullptr));
  // The values are still null here, so copyLost() answers whether this map and size call for a
  // copy. Using the same test as the replay keeps the two in agreement, and it ensures that
  // mapsize is positive and bounded before the allocation.
  if (command->copyLost()) {
    if (GLfloat* copy = takeFloats(dlm, static_cast<std::size_t>(mapsize))) {
      for (GLsizei i = 0; i < mapsize; ++i) copy[i] = pixelMapValue(map, values[i]);
      command->values = copy;
    }
  }
  _qlDlm_settleBefore(dlm, true);
  _qlDlm_appendCommand(dlm, command);
}

}  // namespace

// Refused arguments make this false, so the replay goes ahead with null points and the entry can
// report its error. Only accepted arguments without points count as lost.
bool Map1fCommand::copyLost() const { return points == nullptr && copiesPoints(target, {order}, {stride}); }

bool Map2fCommand::copyLost() const {
  // The packed strides pass as well: vorder is at least 1, so vorder * k is never below k.
  return points == nullptr && copiesPoints(target, {uorder, vorder}, {ustride, vstride});
}

bool PixelMapfvCommand::copyLost() const {
  return values == nullptr && mapsize > 0 && mapsize <= OGL_MAX_PIXEL_MAP_TABLE && map >= kFirstPixelMap &&
         map <= kLastPixelMap;
}

// A zero or negative n is not a loss, so such a call is still replayed with null arrays.
bool PrioritizeTexturesCommand::copyLost() const { return n > 0 && (textures == nullptr || priorities == nullptr); }

void _qlDlm_compileMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
  map1(target, u1, u2, stride, order, points);
}
void _qlDlm_compileMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
  map1(target, u1, u2, stride, order, points);
}
void _qlDlm_compileMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                         GLint vstride, GLint vorder, const GLfloat* points) {
  map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void _qlDlm_compileMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
                         GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points) {
  map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void _qlDlm_compilePixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) {
  pixelMap<&OcmProcRecord::glPixelMapfv>(map, mapsize, values);
}
void _qlDlm_compilePixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) {
  pixelMap<&OcmProcRecord::glPixelMapuiv>(map, mapsize, values);
}
void _qlDlm_compilePixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
  pixelMap<&OcmProcRecord::glPixelMapusv>(map, mapsize, values);
}

void _qlDlm_compilePrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  _qlDlm_immediate<&OcmProcRecord::glPrioritizeTextures>(context, n, textures, priorities);
  DlmContext* dlm = context->dlm;
  auto* command = _qlDlm_newCommand<PrioritizeTexturesCommand>(dlm);
  if (command == nullptr) return;
  _qlDlm_fillFields(*command, n, static_cast<const GLuint*>(nullptr), static_cast<const GLclampf*>(nullptr));
  if (n > 0) {
    // One size serves both arrays, since GLuint and GLclampf are both 4 bytes wide.
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(GLuint);
    auto* names = static_cast<GLuint*>(_qlDlm_commandData(dlm, bytes));
    // The second block is requested only once the first is there. Both pointers are set together
    // after both copies are filled, so the command never holds names without priorities.
    auto* values = names != nullptr ? static_cast<GLclampf*>(_qlDlm_commandData(dlm, bytes)) : nullptr;
    if (values != nullptr) {
      std::memcpy(names, textures, bytes);
      std::memcpy(values, priorities, bytes);
      command->textures = names;
      command->priorities = values;
    }
  }
  _qlDlm_settleBefore(dlm, false);
  _qlDlm_appendCommand(dlm, command);
}
