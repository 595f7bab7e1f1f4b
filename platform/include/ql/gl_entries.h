// The one list of the OpenGL entry points: the client driver's procedure
// record, in record order.
//
//   X(index, slot, kind, returnType, name, params, args)
//
// index       record entry, 0 to 350, each once and in order.
// slot        dispatch slot the entry is written to (0 to 349), or -1 for the
//             entries that own none: 120, the second glArrayElement entry, which
//             always holds the same procedure as entry 1 and reaches slot 306
//             through it, and 350, glDrawArraySetQL, which is only handed out by
//             name.
// kind        GL   an OpenGL 1.1 command; the 336 of them own slots 0 to 335,
//                  the system library's dispatch order;
//             EXT  an extension command (slots 340 to 347);
//             PRIV an entry of the driver's own (the vertex runners of the array
//                  draws, the vertex-block replay, the list-texture bind, the
//                  second glArrayElement entry and glDrawArraySetQL).
// returnType, params, args
//             the signature: params with types and names, args the names alone,
//             both parenthesised, so that `returnType name params` declares the
//             procedure and `target args` forwards a call.
//
// Record order: 0 to 121 are the vertex part (glBegin, glArrayElement, the
// colour, edge-flag, index, material, normal, texture-coordinate and vertex
// calls, glEnd, then the five driver entries 117 to 121); 122 to 340 are the
// other OpenGL 1.1 commands in plain character order; 341 to 348 the extension
// commands; 349 the list-texture bind; 350 glDrawArraySetQL.
//
// The list comes in two halves: QL_OCM_VERTEX_RECORD, entries 0 to 121 (the
// vertex part, which is also the order of the device module's immediate
// table), and QL_OCM_STATE_RECORD, entries 122 to 350. QL_OCM_RECORD is both.
//
// Everything that follows the record order or the dispatch slots (exported
// entry points, forwarders, records, the slot map, their tests) is generated
// from this list.
//
// Plain preprocessor text, so that C and C++ sources alike expand it (the
// GL header declares the OpenGL 1.1 functions from it).
#pragma once

// clang-format off
#define QL_OCM_VERTEX_RECORD(X) \
  X(0, 7, GL, void, glBegin, (GLenum mode), (mode)) \
  X(1, 306, GL, void, glArrayElement, (GLint i), (i)) \
  X(2, 9, GL, void, glColor3b, (GLbyte red, GLbyte green, GLbyte blue), (red, green, blue)) \
  X(3, 10, GL, void, glColor3bv, (const GLbyte* v), (v)) \
  X(4, 11, GL, void, glColor3d, (GLdouble red, GLdouble green, GLdouble blue), (red, green, blue)) \
  X(5, 12, GL, void, glColor3dv, (const GLdouble* v), (v)) \
  X(6, 13, GL, void, glColor3f, (GLfloat red, GLfloat green, GLfloat blue), (red, green, blue)) \
  X(7, 14, GL, void, glColor3fv, (const GLfloat* v), (v)) \
  X(8, 15, GL, void, glColor3i, (GLint red, GLint green, GLint blue), (red, green, blue)) \
  X(9, 16, GL, void, glColor3iv, (const GLint* v), (v)) \
  X(10, 17, GL, void, glColor3s, (GLshort red, GLshort green, GLshort blue), (red, green, blue)) \
  X(11, 18, GL, void, glColor3sv, (const GLshort* v), (v)) \
  X(12, 19, GL, void, glColor3ub, (GLubyte red, GLubyte green, GLubyte blue), (red, green, blue)) \
  X(13, 20, GL, void, glColor3ubv, (const GLubyte* v), (v)) \
  X(14, 21, GL, void, glColor3ui, (GLuint red, GLuint green, GLuint blue), (red, green, blue)) \
  X(15, 22, GL, void, glColor3uiv, (const GLuint* v), (v)) \
  X(16, 23, GL, void, glColor3us, (GLushort red, GLushort green, GLushort blue), (red, green, blue)) \
  X(17, 24, GL, void, glColor3usv, (const GLushort* v), (v)) \
  X(18, 25, GL, void, glColor4b, (GLbyte red, GLbyte green, GLbyte blue, GLbyte alpha), (red, green, blue, alpha)) \
  X(19, 26, GL, void, glColor4bv, (const GLbyte* v), (v)) \
  X(20, 27, GL, void, glColor4d, (GLdouble red, GLdouble green, GLdouble blue, GLdouble alpha), (red, green, blue, alpha)) \
  X(21, 28, GL, void, glColor4dv, (const GLdouble* v), (v)) \
  X(22, 29, GL, void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
  X(23, 30, GL, void, glColor4fv, (const GLfloat* v), (v)) \
  X(24, 31, GL, void, glColor4i, (GLint red, GLint green, GLint blue, GLint alpha), (red, green, blue, alpha)) \
  X(25, 32, GL, void, glColor4iv, (const GLint* v), (v)) \
  X(26, 33, GL, void, glColor4s, (GLshort red, GLshort green, GLshort blue, GLshort alpha), (red, green, blue, alpha)) \
  X(27, 34, GL, void, glColor4sv, (const GLshort* v), (v)) \
  X(28, 35, GL, void, glColor4ub, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha), (red, green, blue, alpha)) \
  X(29, 36, GL, void, glColor4ubv, (const GLubyte* v), (v)) \
  X(30, 37, GL, void, glColor4ui, (GLuint red, GLuint green, GLuint blue, GLuint alpha), (red, green, blue, alpha)) \
  X(31, 38, GL, void, glColor4uiv, (const GLuint* v), (v)) \
  X(32, 39, GL, void, glColor4us, (GLushort red, GLushort green, GLushort blue, GLushort alpha), (red, green, blue, alpha)) \
  X(33, 40, GL, void, glColor4usv, (const GLushort* v), (v)) \
  X(34, 41, GL, void, glEdgeFlag, (GLboolean flag), (flag)) \
  X(35, 42, GL, void, glEdgeFlagv, (const GLboolean* flag), (flag)) \
  X(36, 44, GL, void, glIndexd, (GLdouble c), (c)) \
  X(37, 45, GL, void, glIndexdv, (const GLdouble* c), (c)) \
  X(38, 46, GL, void, glIndexf, (GLfloat c), (c)) \
  X(39, 47, GL, void, glIndexfv, (const GLfloat* c), (c)) \
  X(40, 48, GL, void, glIndexi, (GLint c), (c)) \
  X(41, 49, GL, void, glIndexiv, (const GLint* c), (c)) \
  X(42, 50, GL, void, glIndexs, (GLshort c), (c)) \
  X(43, 51, GL, void, glIndexsv, (const GLshort* c), (c)) \
  X(44, 315, GL, void, glIndexub, (GLubyte c), (c)) \
  X(45, 316, GL, void, glIndexubv, (const GLubyte* c), (c)) \
  X(46, 169, GL, void, glMaterialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param)) \
  X(47, 170, GL, void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) \
  X(48, 171, GL, void, glMateriali, (GLenum face, GLenum pname, GLint param), (face, pname, param)) \
  X(49, 172, GL, void, glMaterialiv, (GLenum face, GLenum pname, const GLint* params), (face, pname, params)) \
  X(50, 52, GL, void, glNormal3b, (GLbyte nx, GLbyte ny, GLbyte nz), (nx, ny, nz)) \
  X(51, 53, GL, void, glNormal3bv, (const GLbyte* v), (v)) \
  X(52, 54, GL, void, glNormal3d, (GLdouble nx, GLdouble ny, GLdouble nz), (nx, ny, nz)) \
  X(53, 55, GL, void, glNormal3dv, (const GLdouble* v), (v)) \
  X(54, 56, GL, void, glNormal3f, (GLfloat nx, GLfloat ny, GLfloat nz), (nx, ny, nz)) \
  X(55, 57, GL, void, glNormal3fv, (const GLfloat* v), (v)) \
  X(56, 58, GL, void, glNormal3i, (GLint nx, GLint ny, GLint nz), (nx, ny, nz)) \
  X(57, 59, GL, void, glNormal3iv, (const GLint* v), (v)) \
  X(58, 60, GL, void, glNormal3s, (GLshort nx, GLshort ny, GLshort nz), (nx, ny, nz)) \
  X(59, 61, GL, void, glNormal3sv, (const GLshort* v), (v)) \
  X(60, 94, GL, void, glTexCoord1d, (GLdouble s), (s)) \
  X(61, 95, GL, void, glTexCoord1dv, (const GLdouble* v), (v)) \
  X(62, 96, GL, void, glTexCoord1f, (GLfloat s), (s)) \
  X(63, 97, GL, void, glTexCoord1fv, (const GLfloat* v), (v)) \
  X(64, 98, GL, void, glTexCoord1i, (GLint s), (s)) \
  X(65, 99, GL, void, glTexCoord1iv, (const GLint* v), (v)) \
  X(66, 100, GL, void, glTexCoord1s, (GLshort s), (s)) \
  X(67, 101, GL, void, glTexCoord1sv, (const GLshort* v), (v)) \
  X(68, 102, GL, void, glTexCoord2d, (GLdouble s, GLdouble t), (s, t)) \
  X(69, 103, GL, void, glTexCoord2dv, (const GLdouble* v), (v)) \
  X(70, 104, GL, void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t)) \
  X(71, 105, GL, void, glTexCoord2fv, (const GLfloat* v), (v)) \
  X(72, 106, GL, void, glTexCoord2i, (GLint s, GLint t), (s, t)) \
  X(73, 107, GL, void, glTexCoord2iv, (const GLint* v), (v)) \
  X(74, 108, GL, void, glTexCoord2s, (GLshort s, GLshort t), (s, t)) \
  X(75, 109, GL, void, glTexCoord2sv, (const GLshort* v), (v)) \
  X(76, 110, GL, void, glTexCoord3d, (GLdouble s, GLdouble t, GLdouble r), (s, t, r)) \
  X(77, 111, GL, void, glTexCoord3dv, (const GLdouble* v), (v)) \
  X(78, 112, GL, void, glTexCoord3f, (GLfloat s, GLfloat t, GLfloat r), (s, t, r)) \
  X(79, 113, GL, void, glTexCoord3fv, (const GLfloat* v), (v)) \
  X(80, 114, GL, void, glTexCoord3i, (GLint s, GLint t, GLint r), (s, t, r)) \
  X(81, 115, GL, void, glTexCoord3iv, (const GLint* v), (v)) \
  X(82, 116, GL, void, glTexCoord3s, (GLshort s, GLshort t, GLshort r), (s, t, r)) \
  X(83, 117, GL, void, glTexCoord3sv, (const GLshort* v), (v)) \
  X(84, 118, GL, void, glTexCoord4d, (GLdouble s, GLdouble t, GLdouble r, GLdouble q), (s, t, r, q)) \
  X(85, 119, GL, void, glTexCoord4dv, (const GLdouble* v), (v)) \
  X(86, 120, GL, void, glTexCoord4f, (GLfloat s, GLfloat t, GLfloat r, GLfloat q), (s, t, r, q)) \
  X(87, 121, GL, void, glTexCoord4fv, (const GLfloat* v), (v)) \
  X(88, 122, GL, void, glTexCoord4i, (GLint s, GLint t, GLint r, GLint q), (s, t, r, q)) \
  X(89, 123, GL, void, glTexCoord4iv, (const GLint* v), (v)) \
  X(90, 124, GL, void, glTexCoord4s, (GLshort s, GLshort t, GLshort r, GLshort q), (s, t, r, q)) \
  X(91, 125, GL, void, glTexCoord4sv, (const GLshort* v), (v)) \
  X(92, 126, GL, void, glVertex2d, (GLdouble x, GLdouble y), (x, y)) \
  X(93, 127, GL, void, glVertex2dv, (const GLdouble* v), (v)) \
  X(94, 128, GL, void, glVertex2f, (GLfloat x, GLfloat y), (x, y)) \
  X(95, 129, GL, void, glVertex2fv, (const GLfloat* v), (v)) \
  X(96, 130, GL, void, glVertex2i, (GLint x, GLint y), (x, y)) \
  X(97, 131, GL, void, glVertex2iv, (const GLint* v), (v)) \
  X(98, 132, GL, void, glVertex2s, (GLshort x, GLshort y), (x, y)) \
  X(99, 133, GL, void, glVertex2sv, (const GLshort* v), (v)) \
  X(100, 134, GL, void, glVertex3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
  X(101, 135, GL, void, glVertex3dv, (const GLdouble* v), (v)) \
  X(102, 136, GL, void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
  X(103, 137, GL, void, glVertex3fv, (const GLfloat* v), (v)) \
  X(104, 138, GL, void, glVertex3i, (GLint x, GLint y, GLint z), (x, y, z)) \
  X(105, 139, GL, void, glVertex3iv, (const GLint* v), (v)) \
  X(106, 140, GL, void, glVertex3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) \
  X(107, 141, GL, void, glVertex3sv, (const GLshort* v), (v)) \
  X(108, 142, GL, void, glVertex4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w), (x, y, z, w)) \
  X(109, 143, GL, void, glVertex4dv, (const GLdouble* v), (v)) \
  X(110, 144, GL, void, glVertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) \
  X(111, 145, GL, void, glVertex4fv, (const GLfloat* v), (v)) \
  X(112, 146, GL, void, glVertex4i, (GLint x, GLint y, GLint z, GLint w), (x, y, z, w)) \
  X(113, 147, GL, void, glVertex4iv, (const GLint* v), (v)) \
  X(114, 148, GL, void, glVertex4s, (GLshort x, GLshort y, GLshort z, GLshort w), (x, y, z, w)) \
  X(115, 149, GL, void, glVertex4sv, (const GLshort* v), (v)) \
  X(116, 43, GL, void, glEnd, (void), ()) \
  X(117, 336, PRIV, void, DrawArraysVertices, (GLint first, GLsizei count), (first, count)) \
  X(118, 337, PRIV, void, DrawElementsVertices, (GLsizei count, GLenum type, const GLvoid* indices), (count, type, indices)) \
  X(119, 339, PRIV, void, ExecuteVertexBlock, (GLuint flags, GLuint numVerts, GLuint vertexSize, const GLvoid* data, GLvoid* list), (flags, numVerts, vertexSize, data, list)) \
  X(120, -1, PRIV, void, ArrayElementSecond, (GLint i), (i)) \
  X(121, 338, PRIV, void, DrawArraySetVertices, (GLenum mode, const GLint* starts, GLsizei n), (mode, starts, n))

// Indices carry straight on from the vertex half, so the two expand back to back as one sequence,
// but slots do not follow them: glNewList is entry 248 yet slot 0. Code that fills a table by
// position must not reuse that position as a slot, and must skip the -1 of entry 350. Character
// order puts capitals before small letters, so glLightModelf (221) precedes glLightf (225). Unlike
// the vertex half, some entries here return a value, such as glGenLists and glGetError, so a
// forwarder must pass the result back. A // comment between rows would swallow the rows after it,
// because the backslashes join the lines first.
#define QL_OCM_STATE_RECORD(X) \
  X(122, 213, GL, void, glAccum, (GLenum op, GLfloat value), (op, value)) \
  X(123, 240, GL, void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref)) \
  X(124, 322, GL, GLboolean, glAreTexturesResident, (GLsizei n, const GLuint* textures, GLboolean* residences), (n, textures, residences)) \
  X(125, 307, GL, void, glBindTexture, (GLenum target, GLuint texture), (target, texture)) \
  X(126, 8, GL, void, glBitmap, (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove, const GLubyte* bitmap), (width, height, xorig, yorig, xmove, ymove, bitmap)) \
  X(127, 241, GL, void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
  X(128, 2, GL, void, glCallList, (GLuint list), (list)) \
  X(129, 3, GL, void, glCallLists, (GLsizei n, GLenum type, const GLvoid* lists), (n, type, lists)) \
  X(130, 203, GL, void, glClear, (GLbitfield mask), (mask)) \
  X(131, 204, GL, void, glClearAccum, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
  X(132, 206, GL, void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) \
  X(133, 208, GL, void, glClearDepth, (GLclampd depth), (depth)) \
  X(134, 205, GL, void, glClearIndex, (GLfloat c), (c)) \
  X(135, 207, GL, void, glClearStencil, (GLint s), (s)) \
  X(136, 150, GL, void, glClipPlane, (GLenum plane, const GLdouble* equation), (plane, equation)) \
  X(137, 210, GL, void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha), (red, green, blue, alpha)) \
  X(138, 151, GL, void, glColorMaterial, (GLenum face, GLenum mode), (face, mode)) \
  X(139, 308, GL, void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), (size, type, stride, pointer)) \
  X(140, 255, GL, void, glCopyPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type), (x, y, width, height, type)) \
  X(141, 323, GL, void, glCopyTexImage1D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLint border), (target, level, internalformat, x, y, width, border)) \
  X(142, 324, GL, void, glCopyTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border), (target, level, internalformat, x, y, width, height, border)) \
  X(143, 325, GL, void, glCopyTexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width), (target, level, xoffset, x, y, width)) \
  X(144, 326, GL, void, glCopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, x, y, width, height)) \
  X(145, 152, GL, void, glCullFace, (GLenum mode), (mode)) \
  X(146, 4, GL, void, glDeleteLists, (GLuint list, GLsizei range), (list, range)) \
  X(147, 327, GL, void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures)) \
  X(148, 245, GL, void, glDepthFunc, (GLenum func), (func)) \
  X(149, 211, GL, void, glDepthMask, (GLboolean flag), (flag)) \
  X(150, 288, GL, void, glDepthRange, (GLclampd zNear, GLclampd zFar), (zNear, zFar)) \
  X(151, 214, GL, void, glDisable, (GLenum cap), (cap)) \
  X(152, 309, GL, void, glDisableClientState, (GLenum array), (array)) \
  X(153, 310, GL, void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
  X(154, 202, GL, void, glDrawBuffer, (GLenum mode), (mode)) \
  X(155, 311, GL, void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices), (mode, count, type, indices)) \
  X(156, 257, GL, void, glDrawPixels, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels), (width, height, format, type, pixels)) \
  X(157, 312, GL, void, glEdgeFlagPointer, (GLsizei stride, const GLvoid* pointer), (stride, pointer)) \
  X(158, 215, GL, void, glEnable, (GLenum cap), (cap)) \
  X(159, 313, GL, void, glEnableClientState, (GLenum array), (array)) \
  X(160, 1, GL, void, glEndList, (void), ()) \
  X(161, 228, GL, void, glEvalCoord1d, (GLdouble u), (u)) \
  X(162, 229, GL, void, glEvalCoord1dv, (const GLdouble* u), (u)) \
  X(163, 230, GL, void, glEvalCoord1f, (GLfloat u), (u)) \
  X(164, 231, GL, void, glEvalCoord1fv, (const GLfloat* u), (u)) \
  X(165, 232, GL, void, glEvalCoord2d, (GLdouble u, GLdouble v), (u, v)) \
  X(166, 233, GL, void, glEvalCoord2dv, (const GLdouble* u), (u)) \
  X(167, 234, GL, void, glEvalCoord2f, (GLfloat u, GLfloat v), (u, v)) \
  X(168, 235, GL, void, glEvalCoord2fv, (const GLfloat* u), (u)) \
  X(169, 236, GL, void, glEvalMesh1, (GLenum mode, GLint i1, GLint i2), (mode, i1, i2)) \
  X(170, 238, GL, void, glEvalMesh2, (GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2), (mode, i1, i2, j1, j2)) \
  X(171, 237, GL, void, glEvalPoint1, (GLint i), (i)) \
  X(172, 239, GL, void, glEvalPoint2, (GLint i, GLint j), (i, j)) \
  X(173, 194, GL, void, glFeedbackBuffer, (GLsizei size, GLenum type, GLfloat* buffer), (size, type, buffer)) \
  X(174, 216, GL, void, glFinish, (void), ()) \
  X(175, 217, GL, void, glFlush, (void), ()) \
  X(176, 153, GL, void, glFogf, (GLenum pname, GLfloat param), (pname, param)) \
  X(177, 154, GL, void, glFogfv, (GLenum pname, const GLfloat* params), (pname, params)) \
  X(178, 155, GL, void, glFogi, (GLenum pname, GLint param), (pname, param)) \
  X(179, 156, GL, void, glFogiv, (GLenum pname, const GLint* params), (pname, params)) \
  X(180, 157, GL, void, glFrontFace, (GLenum mode), (mode)) \
  X(181, 289, GL, void, glFrustum, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar), (left, right, bottom, top, zNear, zFar)) \
  X(182, 5, GL, GLuint, glGenLists, (GLsizei range), (range)) \
  X(183, 328, GL, void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures)) \
  X(184, 258, GL, void, glGetBooleanv, (GLenum pname, GLboolean* params), (pname, params)) \
  X(185, 259, GL, void, glGetClipPlane, (GLenum plane, GLdouble* equation), (plane, equation)) \
  X(186, 260, GL, void, glGetDoublev, (GLenum pname, GLdouble* params), (pname, params)) \
  X(187, 261, GL, GLenum, glGetError, (void), ()) \
  X(188, 262, GL, void, glGetFloatv, (GLenum pname, GLfloat* params), (pname, params)) \
  X(189, 263, GL, void, glGetIntegerv, (GLenum pname, GLint* params), (pname, params)) \
  X(190, 264, GL, void, glGetLightfv, (GLenum light, GLenum pname, GLfloat* params), (light, pname, params)) \
  X(191, 265, GL, void, glGetLightiv, (GLenum light, GLenum pname, GLint* params), (light, pname, params)) \
  X(192, 266, GL, void, glGetMapdv, (GLenum target, GLenum query, GLdouble* v), (target, query, v)) \
  X(193, 267, GL, void, glGetMapfv, (GLenum target, GLenum query, GLfloat* v), (target, query, v)) \
  X(194, 268, GL, void, glGetMapiv, (GLenum target, GLenum query, GLint* v), (target, query, v)) \
  X(195, 269, GL, void, glGetMaterialfv, (GLenum face, GLenum pname, GLfloat* params), (face, pname, params)) \
  X(196, 270, GL, void, glGetMaterialiv, (GLenum face, GLenum pname, GLint* params), (face, pname, params)) \
  X(197, 271, GL, void, glGetPixelMapfv, (GLenum map, GLfloat* values), (map, values)) \
  X(198, 272, GL, void, glGetPixelMapuiv, (GLenum map, GLuint* values), (map, values)) \
  X(199, 273, GL, void, glGetPixelMapusv, (GLenum map, GLushort* values), (map, values)) \
  X(200, 329, GL, void, glGetPointerv, (GLenum pname, GLvoid** params), (pname, params)) \
  X(201, 274, GL, void, glGetPolygonStipple, (GLubyte* mask), (mask)) \
  X(202, 275, GL, const GLubyte*, glGetString, (GLenum name), (name)) \
  X(203, 276, GL, void, glGetTexEnvfv, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params)) \
  X(204, 277, GL, void, glGetTexEnviv, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
  X(205, 278, GL, void, glGetTexGendv, (GLenum coord, GLenum pname, GLdouble* params), (coord, pname, params)) \
  X(206, 279, GL, void, glGetTexGenfv, (GLenum coord, GLenum pname, GLfloat* params), (coord, pname, params)) \
  X(207, 280, GL, void, glGetTexGeniv, (GLenum coord, GLenum pname, GLint* params), (coord, pname, params)) \
  X(208, 281, GL, void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels), (target, level, format, type, pixels)) \
  X(209, 284, GL, void, glGetTexLevelParameterfv, (GLenum target, GLint level, GLenum pname, GLfloat* params), (target, level, pname, params)) \
  X(210, 285, GL, void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params), (target, level, pname, params)) \
  X(211, 282, GL, void, glGetTexParameterfv, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params)) \
  X(212, 283, GL, void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
  X(213, 158, GL, void, glHint, (GLenum target, GLenum mode), (target, mode)) \
  X(214, 212, GL, void, glIndexMask, (GLuint mask), (mask)) \
  X(215, 314, GL, void, glIndexPointer, (GLenum type, GLsizei stride, const GLvoid* pointer), (type, stride, pointer)) \
  X(216, 197, GL, void, glInitNames, (void), ()) \
  X(217, 317, GL, void, glInterleavedArrays, (GLenum format, GLsizei stride, const GLvoid* pointer), (format, stride, pointer)) \
  X(218, 286, GL, GLboolean, glIsEnabled, (GLenum cap), (cap)) \
  X(219, 287, GL, GLboolean, glIsList, (GLuint list), (list)) \
  X(220, 330, GL, GLboolean, glIsTexture, (GLuint texture), (texture)) \
  X(221, 163, GL, void, glLightModelf, (GLenum pname, GLfloat param), (pname, param)) \
  X(222, 164, GL, void, glLightModelfv, (GLenum pname, const GLfloat* params), (pname, params)) \
  X(223, 165, GL, void, glLightModeli, (GLenum pname, GLint param), (pname, param)) \
  X(224, 166, GL, void, glLightModeliv, (GLenum pname, const GLint* params), (pname, params)) \
  X(225, 159, GL, void, glLightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param)) \
  X(226, 160, GL, void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params)) \
  X(227, 161, GL, void, glLighti, (GLenum light, GLenum pname, GLint param), (light, pname, param)) \
  X(228, 162, GL, void, glLightiv, (GLenum light, GLenum pname, const GLint* params), (light, pname, params)) \
  X(229, 167, GL, void, glLineStipple, (GLint factor, GLushort pattern), (factor, pattern)) \
  X(230, 168, GL, void, glLineWidth, (GLfloat width), (width)) \
  X(231, 6, GL, void, glListBase, (GLuint base), (base)) \
  X(232, 290, GL, void, glLoadIdentity, (void), ()) \
  X(233, 292, GL, void, glLoadMatrixd, (const GLdouble* m), (m)) \
  X(234, 291, GL, void, glLoadMatrixf, (const GLfloat* m), (m)) \
  X(235, 198, GL, void, glLoadName, (GLuint name), (name)) \
  X(236, 242, GL, void, glLogicOp, (GLenum opcode), (opcode)) \
  X(237, 220, GL, void, glMap1d, (GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points), (target, u1, u2, stride, order, points)) \
  X(238, 221, GL, void, glMap1f, (GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points), (target, u1, u2, stride, order, points)) \
  X(239, 222, GL, void, glMap2d, (GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points), (target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points)) \
  X(240, 223, GL, void, glMap2f, (GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points), (target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points)) \
  X(241, 224, GL, void, glMapGrid1d, (GLint un, GLdouble u1, GLdouble u2), (un, u1, u2)) \
  X(242, 225, GL, void, glMapGrid1f, (GLint un, GLfloat u1, GLfloat u2), (un, u1, u2)) \
  X(243, 226, GL, void, glMapGrid2d, (GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2), (un, u1, u2, vn, v1, v2)) \
  X(244, 227, GL, void, glMapGrid2f, (GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2), (un, u1, u2, vn, v1, v2)) \
  X(245, 293, GL, void, glMatrixMode, (GLenum mode), (mode)) \
  X(246, 295, GL, void, glMultMatrixd, (const GLdouble* m), (m)) \
  X(247, 294, GL, void, glMultMatrixf, (const GLfloat* m), (m)) \
  X(248, 0, GL, void, glNewList, (GLuint list, GLenum mode), (list, mode)) \
  X(249, 318, GL, void, glNormalPointer, (GLenum type, GLsizei stride, const GLvoid* pointer), (type, stride, pointer)) \
  X(250, 296, GL, void, glOrtho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar), (left, right, bottom, top, zNear, zFar)) \
  X(251, 199, GL, void, glPassThrough, (GLfloat token), (token)) \
  X(252, 251, GL, void, glPixelMapfv, (GLenum map, GLsizei mapsize, const GLfloat* values), (map, mapsize, values)) \
  X(253, 252, GL, void, glPixelMapuiv, (GLenum map, GLsizei mapsize, const GLuint* values), (map, mapsize, values)) \
  X(254, 253, GL, void, glPixelMapusv, (GLenum map, GLsizei mapsize, const GLushort* values), (map, mapsize, values)) \
  X(255, 249, GL, void, glPixelStoref, (GLenum pname, GLfloat param), (pname, param)) \
  X(256, 250, GL, void, glPixelStorei, (GLenum pname, GLint param), (pname, param)) \
  X(257, 247, GL, void, glPixelTransferf, (GLenum pname, GLfloat param), (pname, param)) \
  X(258, 248, GL, void, glPixelTransferi, (GLenum pname, GLint param), (pname, param)) \
  X(259, 246, GL, void, glPixelZoom, (GLfloat xfactor, GLfloat yfactor), (xfactor, yfactor)) \
  X(260, 173, GL, void, glPointSize, (GLfloat size), (size)) \
  X(261, 174, GL, void, glPolygonMode, (GLenum face, GLenum mode), (face, mode)) \
  X(262, 319, GL, void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units)) \
  X(263, 175, GL, void, glPolygonStipple, (const GLubyte* mask), (mask)) \
  X(264, 218, GL, void, glPopAttrib, (void), ()) \
  X(265, 334, GL, void, glPopClientAttrib, (void), ()) \
  X(266, 297, GL, void, glPopMatrix, (void), ()) \
  X(267, 200, GL, void, glPopName, (void), ()) \
  X(268, 331, GL, void, glPrioritizeTextures, (GLsizei n, const GLuint* textures, const GLclampf* priorities), (n, textures, priorities)) \
  X(269, 219, GL, void, glPushAttrib, (GLbitfield mask), (mask)) \
  X(270, 335, GL, void, glPushClientAttrib, (GLbitfield mask), (mask)) \
  X(271, 298, GL, void, glPushMatrix, (void), ()) \
  X(272, 201, GL, void, glPushName, (GLuint name), (name)) \
  X(273, 62, GL, void, glRasterPos2d, (GLdouble x, GLdouble y), (x, y)) \
  X(274, 63, GL, void, glRasterPos2dv, (const GLdouble* v), (v)) \
  X(275, 64, GL, void, glRasterPos2f, (GLfloat x, GLfloat y), (x, y)) \
  X(276, 65, GL, void, glRasterPos2fv, (const GLfloat* v), (v)) \
  X(277, 66, GL, void, glRasterPos2i, (GLint x, GLint y), (x, y)) \
  X(278, 67, GL, void, glRasterPos2iv, (const GLint* v), (v)) \
  X(279, 68, GL, void, glRasterPos2s, (GLshort x, GLshort y), (x, y)) \
  X(280, 69, GL, void, glRasterPos2sv, (const GLshort* v), (v)) \
  X(281, 70, GL, void, glRasterPos3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
  X(282, 71, GL, void, glRasterPos3dv, (const GLdouble* v), (v)) \
  X(283, 72, GL, void, glRasterPos3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
  X(284, 73, GL, void, glRasterPos3fv, (const GLfloat* v), (v)) \
  X(285, 74, GL, void, glRasterPos3i, (GLint x, GLint y, GLint z), (x, y, z)) \
  X(286, 75, GL, void, glRasterPos3iv, (const GLint* v), (v)) \
  X(287, 76, GL, void, glRasterPos3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) \
  X(288, 77, GL, void, glRasterPos3sv, (const GLshort* v), (v)) \
  X(289, 78, GL, void, glRasterPos4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w), (x, y, z, w)) \
  X(290, 79, GL, void, glRasterPos4dv, (const GLdouble* v), (v)) \
  X(291, 80, GL, void, glRasterPos4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) \
  X(292, 81, GL, void, glRasterPos4fv, (const GLfloat* v), (v)) \
  X(293, 82, GL, void, glRasterPos4i, (GLint x, GLint y, GLint z, GLint w), (x, y, z, w)) \
  X(294, 83, GL, void, glRasterPos4iv, (const GLint* v), (v)) \
  X(295, 84, GL, void, glRasterPos4s, (GLshort x, GLshort y, GLshort z, GLshort w), (x, y, z, w)) \
  X(296, 85, GL, void, glRasterPos4sv, (const GLshort* v), (v)) \
  X(297, 254, GL, void, glReadBuffer, (GLenum mode), (mode)) \
  X(298, 256, GL, void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels), (x, y, width, height, format, type, pixels)) \
  X(299, 86, GL, void, glRectd, (GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2), (x1, y1, x2, y2)) \
  X(300, 87, GL, void, glRectdv, (const GLdouble* v1, const GLdouble* v2), (v1, v2)) \
  X(301, 88, GL, void, glRectf, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2), (x1, y1, x2, y2)) \
  X(302, 89, GL, void, glRectfv, (const GLfloat* v1, const GLfloat* v2), (v1, v2)) \
  X(303, 90, GL, void, glRecti, (GLint x1, GLint y1, GLint x2, GLint y2), (x1, y1, x2, y2)) \
  X(304, 91, GL, void, glRectiv, (const GLint* v1, const GLint* v2), (v1, v2)) \
  X(305, 92, GL, void, glRects, (GLshort x1, GLshort y1, GLshort x2, GLshort y2), (x1, y1, x2, y2)) \
  X(306, 93, GL, void, glRectsv, (const GLshort* v1, const GLshort* v2), (v1, v2)) \
  X(307, 196, GL, GLint, glRenderMode, (GLenum mode), (mode)) \
  X(308, 299, GL, void, glRotated, (GLdouble angle, GLdouble x, GLdouble y, GLdouble z), (angle, x, y, z)) \
  X(309, 300, GL, void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z)) \
  X(310, 301, GL, void, glScaled, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
  X(311, 302, GL, void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
  X(312, 176, GL, void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
  X(313, 195, GL, void, glSelectBuffer, (GLsizei size, GLuint* buffer), (size, buffer)) \
  X(314, 177, GL, void, glShadeModel, (GLenum mode), (mode)) \
  X(315, 243, GL, void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask)) \
  X(316, 209, GL, void, glStencilMask, (GLuint mask), (mask)) \
  X(317, 244, GL, void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass)) \
  X(318, 320, GL, void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), (size, type, stride, pointer)) \
  X(319, 184, GL, void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
  X(320, 185, GL, void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) \
  X(321, 186, GL, void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
  X(322, 187, GL, void, glTexEnviv, (GLenum target, GLenum pname, const GLint* params), (target, pname, params)) \
  X(323, 188, GL, void, glTexGend, (GLenum coord, GLenum pname, GLdouble param), (coord, pname, param)) \
  X(324, 189, GL, void, glTexGendv, (GLenum coord, GLenum pname, const GLdouble* params), (coord, pname, params)) \
  X(325, 190, GL, void, glTexGenf, (GLenum coord, GLenum pname, GLfloat param), (coord, pname, param)) \
  X(326, 191, GL, void, glTexGenfv, (GLenum coord, GLenum pname, const GLfloat* params), (coord, pname, params)) \
  X(327, 192, GL, void, glTexGeni, (GLenum coord, GLenum pname, GLint param), (coord, pname, param)) \
  X(328, 193, GL, void, glTexGeniv, (GLenum coord, GLenum pname, const GLint* params), (coord, pname, params)) \
  X(329, 182, GL, void, glTexImage1D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border, GLenum format, GLenum type, const GLvoid* pixels), (target, level, internalformat, width, border, format, type, pixels)) \
  X(330, 183, GL, void, glTexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
  X(331, 178, GL, void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
  X(332, 179, GL, void, glTexParameterfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) \
  X(333, 180, GL, void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
  X(334, 181, GL, void, glTexParameteriv, (GLenum target, GLenum pname, const GLint* params), (target, pname, params)) \
  X(335, 332, GL, void, glTexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type, const GLvoid* pixels), (target, level, xoffset, width, format, type, pixels)) \
  X(336, 333, GL, void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
  X(337, 303, GL, void, glTranslated, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
  X(338, 304, GL, void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
  X(339, 321, GL, void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), (size, type, stride, pointer)) \
  X(340, 305, GL, void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
  X(341, 340, EXT, void, glColorTableEXT, (GLenum target, GLenum internalformat, GLsizei width, GLenum format, GLenum type, const GLvoid* table), (target, internalformat, width, format, type, table)) \
  X(342, 341, EXT, void, glColorSubTableEXT, (GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type, const GLvoid* data), (target, start, count, format, type, data)) \
  X(343, 342, EXT, void, glCopyTexSubImage3DEXT, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, zoffset, x, y, width, height)) \
  X(344, 343, EXT, void, glGetColorTableEXT, (GLenum target, GLenum format, GLenum type, GLvoid* table), (target, format, type, table)) \
  X(345, 344, EXT, void, glGetColorTableParameterivEXT, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
  X(346, 345, EXT, void, glGetColorTableParameterfvEXT, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params)) \
  X(347, 346, EXT, void, glTexImage3DEXT, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels), (target, level, internalformat, width, height, depth, border, format, type, pixels)) \
  X(348, 347, EXT, void, glTexSubImage3DEXT, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels), (target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels)) \
  X(349, 348, PRIV, void, BindListTexture, (GLenum target, GLuint name), (target, name)) \
  X(350, -1, PRIV, void, glDrawArraySetQL, (GLenum mode, const GLint* starts, GLsizei n), (mode, starts, n))

// The whole record.
#define QL_OCM_RECORD(X) QL_OCM_VERTEX_RECORD(X) QL_OCM_STATE_RECORD(X)

// clang-format on
