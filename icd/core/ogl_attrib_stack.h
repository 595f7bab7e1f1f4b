// The attribute stack: glPushAttrib, glPopAttrib, the saves that the setters
// owe it, and the copy of a context by attribute mask (DrvCopyContext).
//
// A push copies at once only the enable words, the list base, the current
// values and the lighting base (colour material and materials); every other
// pushed group is owed by the entry and copied by the first setter that is
// about to change it. A pop puts back through the apply functions what the
// entry holds, and the enables of every group it covers. One table, the
// attribute-group table, says per group where its state lives, how it is
// saved and restored and which enables it carries.
#pragma once

#include "gl/gl.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// The lighting parts of the pending and saved masks: GL_LIGHTING_BIT is
// split into the base (saved at the push), the light model with the shade
// model, and each light (the bit of light 0 shifted left by the light
// number).
inline constexpr DWORD OGL_ATTRIB_LIGHTING_BASE = 0x100000;
inline constexpr DWORD OGL_ATTRIB_LIGHT_MODEL = 0x200000;
inline constexpr DWORD OGL_ATTRIB_LIGHT0 = 0x400000;
inline constexpr DWORD OGL_ATTRIB_LIGHTS = 0x3FC00000;

// One level of the attribute stack: the groups it owes (pushed, not yet
// saved) and holds, and a save area per group, each a copy of the group's
// record in OglContext.
struct OglAttribEntry {
  DWORD pendingMask;
  DWORD savedMask;
  OglEnableState enable;
  OglHintState hint;
  OglListState list;
  OglCurrentState current;
  OglEvalState eval;
  OglTransformState transform;
  OglViewport viewport;
  PixelTransferBlock pixelMode;
  OglLineState line;
  OglPointState point;
  OglPolygonState polygon;
  OglPolygonStipple polygonStipple;
  OglTextureState texture;
  OglLightingBase lightingBase;
  OglLightModel lightModel;
  OglLight lights[OGL_MAX_LIGHTS];
  OglFogState fog;
  OglScissorState scissor;
  OglStencilState stencil;
  OglDepthState depth;
  OglColorBufferState colorBuffer;
  OglAccumState accum;
};

void _qlOgl_pushAttrib(GLbitfield mask);
void _qlOgl_popAttrib();
// Restores one popped entry: the enables of the covered groups (all of them
// when the entry holds GL_ENABLE_BIT), then each saved group.
void _qlOgl_applyPopAttrib(IcdContext* context, const OglAttribEntry& entry, DWORD saved, DWORD covered);

// Copies the state of the owed groups among `groups` (bits of
// OglContext.attribPendingMask) into the topmost entries that owe them,
// before a setter changes that state.
void _qlOgl_attribSaveOwed(OglContext* ogl, DWORD groups);

// Copies the attribute groups of the mask from source into destination and
// merges the groups' enable bits; the destination's owed saves of those
// groups run first. Texture parameter blocks keep the destination's names.
void _qlOgl_attribCopyGroups(const OglContext* source, OglContext* destination, GLbitfield mask);
