/* The C side: the sequence and the calls that answer pointers, as a C
   program makes them. */
#include "c_program.h"

void qlCScene(void) { qlSceneCalls(); }

const GLubyte* qlCGetString(GLenum name) { return glGetString(name); }

PROC qlCGetProcAddress(LPCSTR name) { return wglGetProcAddress(name); }

HGLRC qlCGetCurrentContext(void) { return wglGetCurrentContext(); }

HDC qlCGetCurrentDC(void) { return wglGetCurrentDC(); }
