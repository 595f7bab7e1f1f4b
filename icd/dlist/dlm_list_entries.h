// The list entry points of the immediate record: glNewList, glEndList,
// glCallList, glCallLists, glGenLists, glDeleteLists and glIsList. While a
// list is open the compile record replaces glCallList and glCallLists; the
// handlers call these with the compile record lifted.
#pragma once

#include <cstddef>

#include "gl/gl.h"

void _qlDlm_newList(GLuint list, GLenum mode);
void _qlDlm_endList();
void _qlDlm_callList(GLuint list);
void _qlDlm_callLists(GLsizei n, GLenum type, const GLvoid* lists);
GLuint _qlDlm_genLists(GLsizei range);
void _qlDlm_deleteLists(GLuint list, GLsizei range);
GLboolean _qlDlm_isList(GLuint list);

// Bytes of one glCallLists element of the type; 0 for a type glCallLists
// refuses.
std::size_t _qlDlm_callListsElementBytes(GLenum type);
