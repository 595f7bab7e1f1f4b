// Reading client arrays: element i of an array lies at base + i x stride,
// computed in pointer-sized arithmetic (starts and indices may be negative
// or large; nothing is checked against the array's extent, as in GL), and
// the index lists of glDrawElements read with their own width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/gl.h"

struct DsmElementSource {
  const void* base;
  std::ptrdiff_t stride;

  const void* element(std::ptrdiff_t i) const {
    return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) +
                                         static_cast<std::uintptr_t>(i) * static_cast<std::uintptr_t>(stride));
  }
};

// Calls f with the index list as a callable j -> element index; any type
// but the three unsigned ones calls nothing.
template <typename F>
void dsmWithIndices(GLenum type, const GLvoid* indices, F f) {
  auto listOf = [](const auto* list) { return [list](std::int64_t j) { return static_cast<std::ptrdiff_t>(list[j]); }; };
  switch (type) {
    case GL_UNSIGNED_BYTE:
      f(listOf(static_cast<const GLubyte*>(indices)));
      break;
    case GL_UNSIGNED_SHORT:
      f(listOf(static_cast<const GLushort*>(indices)));
      break;
    case GL_UNSIGNED_INT:
      f(listOf(static_cast<const GLuint*>(indices)));
      break;
    default:
      break;
  }
}
