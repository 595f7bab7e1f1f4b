/* triangle: an OpenGL 1.1 program in plain C on the driver set.
 *
 * It opens a window, gives it a double-buffered RGBA pixel format, creates a
 * context, prints the GL strings, draws one smooth-shaded triangle, finishes,
 * swaps and cleans up, printing each step. Any call that fails ends it with
 * a message naming the step and exit status 1.
 *
 * The driver set must be installed in the registry in use first (qlinstall,
 * run in the same directory, or with QL_ROOT naming the same drive c:).
 * Build it against the installed package (here the README's prefix):
 *
 *   cc -std=c11 triangle.c -o triangle \
 *     $(PKG_CONFIG_PATH="$HOME/qldriverset/lib/pkgconfig" pkg-config --cflags --libs qldriverset)
 *
 * or with CMake: find_package(QlDriverSet) and link QlDriverSet::platform
 * (examples/CMakeLists.txt). */
#include <GL/gl.h>
#include <ql/windows.h>

#include <stdio.h>
#include <string.h>

enum { kX = 64, kY = 48, kWidth = 320, kHeight = 240 };

/* What the program holds; clean_up gives back whatever is set. */
struct Program {
  HWND window;
  HDC dc;
  HGLRC context;
  int current;
};

static int step_failed(const char* step) {
  fprintf(stderr, "triangle: step failed: %s (error %lu)\n", step, (unsigned long)GetLastError());
  return 0;
}

/* Whether the GL calls of a step left no GL error. */
static int gl_step_done(const char* step) {
  GLenum error = glGetError();
  if (error == GL_NO_ERROR) return 1;
  fprintf(stderr, "triangle: step failed: %s (GL error 0x%04X)\n", step, (unsigned)error);
  return 0;
}

static int clean_up(struct Program* p) {
  int ok = 1;
  if (p->current && !wglMakeCurrent(NULL, NULL)) ok = step_failed("release the context");
  if (p->context != NULL && !wglDeleteContext(p->context)) ok = step_failed("delete the context");
  if (p->dc != NULL && ReleaseDC(p->window, p->dc) != 1) ok = step_failed("release the device context");
  if (p->window != NULL && !qlpDestroyWindow(p->window)) ok = step_failed("destroy the window");
  if (ok) printf("cleaned up: context released and deleted, device context released, window destroyed\n");
  return ok;
}

static int open_window(struct Program* p) {
  PIXELFORMATDESCRIPTOR request;
  PIXELFORMATDESCRIPTOR chosen;
  int format;

  p->window = qlpCreateWindow(kX, kY, kWidth, kHeight);
  if (p->window == NULL) return step_failed("create the window");
  p->dc = GetDC(p->window);
  if (p->dc == NULL) return step_failed("get the window's device context");
  printf("window: %d x %d at (%d, %d)\n", kWidth, kHeight, kX, kY);

  memset(&request, 0, sizeof request);
  request.nSize = sizeof request;
  request.nVersion = 1;
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  request.iPixelType = PFD_TYPE_RGBA;
  request.cColorBits = 24;
  request.cDepthBits = 16;
  format = ChoosePixelFormat(p->dc, &request);
  if (format == 0) return step_failed("choose a pixel format (has qlinstall run here?)");
  if (DescribePixelFormat(p->dc, format, sizeof chosen, &chosen) == 0) return step_failed("describe the pixel format");
  if (!(chosen.dwFlags & PFD_DOUBLEBUFFER)) return step_failed("choose a double-buffered pixel format");
  if (!SetPixelFormat(p->dc, format, &chosen)) return step_failed("set the pixel format");
  printf("pixel format %d: %u colour bits, %u depth bits, double-buffered\n", format, (unsigned)chosen.cColorBits,
         (unsigned)chosen.cDepthBits);

  p->context = wglCreateContext(p->dc);
  if (p->context == NULL) return step_failed("create the context (has qlinstall run here?)");
  if (!wglMakeCurrent(p->dc, p->context)) return step_failed("make the context current");
  p->current = 1;
  printf("context created and made current\n");
  return 1;
}

/* The strings the driver gives; a name it gives none for reads as "(none)".
   Reading them failed when it left a GL error. */
static int print_strings(void) {
  static const struct {
    GLenum name;
    const char* label;
  } strings[] = {{GL_VENDOR, "GL_VENDOR"}, {GL_RENDERER, "GL_RENDERER"}, {GL_VERSION, "GL_VERSION"}};
  size_t i;
  for (i = 0; i < sizeof strings / sizeof strings[0]; ++i) {
    const GLubyte* text = glGetString(strings[i].name);
    printf("%s: %s\n", strings[i].label, text != NULL ? (const char*)text : "(none)");
  }
  return gl_step_done("read the GL strings");
}

static int draw(struct Program* p) {
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.0f, 0.0f, 0.25f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex3f(-0.5f, -0.5f, 0.0f);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex3f(0.5f, -0.5f, 0.0f);
  glColor3f(0.0f, 0.0f, 1.0f);
  glVertex3f(0.0f, 0.5f, 0.0f);
  glEnd();
  glFinish();
  if (!gl_step_done("draw the triangle")) return 0;
  printf("drew a smooth-shaded triangle (red, green, blue corners), glFinish done, no GL error\n");
  if (!SwapBuffers(p->dc)) return step_failed("swap the buffers");
  printf("swapped the buffers\n");
  return 1;
}

int main(void) {
  struct Program program = {NULL, NULL, NULL, 0};
  int ok = open_window(&program) && print_strings() && draw(&program);
  ok = clean_up(&program) && ok;
  return ok ? 0 : 1;
}
