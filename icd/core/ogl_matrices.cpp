// The matrix stacks.
#include "core/ogl_matrices.h"

namespace {

// Starts a context's modelview, projection and texture stacks with one identity matrix each.
constexpr DWORD kIdentityFlags = OGL_MAT_IDENTITY | OGL_MAT_SCALE_KNOWN | OGL_MAT_UNIFORM_SCALE;

}  // namespace

void _qlOgl_matIdentity(OglMatrix* matrix) {
  // Elements 0, 5, 10 and 15 form the diagonal.
  for (int k = 0; k < 16; ++k) matrix->m[k] = k % 5 == 0 ? 1.0f : 0.0f;
  matrix->flags = kIdentityFlags;
}

void _qlOgl_initMatrices(OglContext* ogl) {
  OglModelviewEntry& modelview = ogl->modelviewStack[0];
  _qlOgl_matIdentity(&modelview.matrix);
  modelview.scaleFactor = 1.0f;
  _qlOgl_matIdentity(&ogl->projectionStack[0]);
  _qlOgl_matIdentity(&ogl->textureStack[0]);
  ogl->modelviewDepth = 1;
  // The top pointers lead into the context's own arrays, so a copied context would still point at
  // the original.
  ogl->modelviewTop = &modelview;
  ogl->projectionDepth = 1;
  ogl->projectionTop = &ogl->projectionStack[0];
  ogl->textureDepth = 1;
  ogl->textureTop = &ogl->textureStack[0];
}
