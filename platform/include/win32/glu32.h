// The GLU calls the plug-in uses, beside the system OpenGL library.
#pragma once

#include "win32/opengl32.h"

inline constexpr GLint GLU_INVALID_ENUM = 100900;
inline constexpr GLint GLU_INVALID_VALUE = 100901;

extern "C" {
// Loads `data` (4-byte pixels of GL_RGBA or GL_BGRA_EXT, GL_UNSIGNED_BYTE,
// rows tightly packed) as level 0 and every smaller level down to 1 x 1
// through glTexImage2D. The sides become the largest powers of two not
// above them nor above GL_MAX_TEXTURE_SIZE (no cap while the query answers
// nothing); each level is a box filter of the one before. 0 when done.
QLP_API GLint gluBuild2DMipmaps(GLenum target, GLint components, GLint width, GLint height, GLenum format,
                                GLenum type, const void* data);
}
