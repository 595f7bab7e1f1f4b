// A GL sequence written once and compiled both as C (c_program.c) and as
// C++ (the test), and the C side's calls: what a C program passes and reads
// through GL/gl.h must be what a C++ program passes and reads.
#pragma once

#include <GL/gl.h>
#include <ql/windows.h>

// Floats in every call that takes them: the clear colour, the corners'
// colours and positions.
static inline void qlSceneCalls(void) {
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(0.125f, 0.625f, 0.875f);
  glVertex3f(-0.75f, -0.25f, 0.5f);
  glColor3f(0.875f, 0.125f, 0.375f);
  glVertex3f(0.625f, -0.5f, -0.25f);
  glColor3f(0.5f, 0.75f, 0.0625f);
  glVertex3f(0.0f, 0.875f, 0.125f);
  glEnd();
  glFinish();
}

#ifdef __cplusplus
extern "C" {
#endif
// The extensions as a C program sees them in the installed header: every
// extension name the header defines (a null ends the list), and values of
// their enumerants a program passes to the driver.
extern const char* const qlCExtensionNames[];
// Capabilities of glEnable and glIsEnabled; 0 ends the list.
extern const GLenum qlCExtensionCapabilities[];
// Texture parameters and a value each takes (GL_TEXTURE_2D); a pname of 0
// ends the list.
typedef struct {
  GLenum pname;
  GLint value;
} QlCParameter;
extern const QlCParameter qlCExtensionTexParameters[];
// Values glGetIntegerv answers; 0 ends the list.
extern const GLenum qlCExtensionQueries[];
// The texture-lighting parameter of glTexEnv and its default mode.
extern const QlCParameter qlCTextureLighting;
// Draws a row of `width` pixels given as blue, green, red and alpha bytes at
// the window's lower left corner (the matrices as a new context has them)
// and reads it back in blue, green, red order.
void qlCBgraRoundTrip(const GLubyte* bgra, GLsizei width, GLubyte* bgr);

// The sequence, and calls that answer pointers, from C.
void qlCScene(void);
const GLubyte* qlCGetString(GLenum name);
PROC qlCGetProcAddress(LPCSTR name);
HGLRC qlCGetCurrentContext(void);
HDC qlCGetCurrentDC(void);
#ifdef __cplusplus
}
#endif
