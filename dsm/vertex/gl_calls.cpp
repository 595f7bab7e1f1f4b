// The exported gl entry points as the replays' table.
#include "vertex/gl_calls.h"

const DsmGlCalls dsmExportedGlCalls = {
    glBegin,       glEnd,         glNormal3fv,   glColor3fv,    glColor4fv,  glColor3ubv, glColor4ubv,  glIndexfv,
    glTexCoord1fv, glTexCoord2fv, glTexCoord3fv, glTexCoord4fv, glEdgeFlagv, glVertex3fv, glMaterialfv,
};
