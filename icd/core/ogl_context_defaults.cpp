// Context defaults (least form).
#include "core/ogl_context_defaults.h"

#include "pipeline/pcm_context.h"

int _qlOgl_initContext(OglContext*, OcmContext*, PixelFormatRecord*, OglContext*) { return 0; }

int _qlOgl_setInitialViewport(IcdContext*) { return 0; }

void _qlOgl_syncDeviceState(IcdContext*) {}

void _qlOgl_releaseCurrent(IcdContext* context) {
  _qlPcm_flushVertices(context);
  _qlPcm_useSoftwareVertexProcs(context);
}

int _qlOgl_releaseTextures(IcdContext*, std::intptr_t*, int) { return 0; }
