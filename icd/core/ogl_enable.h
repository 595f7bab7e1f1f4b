// Capabilities, hints and the list base.
//
// Every capability is one bit of the enable words; the capability table
// gives, per enumerant, the word, the bit and the one follow-up that runs
// when the bit changes. glEnable and glDisable run from it; glIsEnabled and
// the attribute stack's restores of enables read it. The enable words, the
// light bits and the client bits are saved at glPushAttrib, so nothing here
// runs a pending save but glHint.
#pragma once

#include <span>

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// What follows a change of state.
enum class OglFollowUp : BYTE {
  None,              // nothing (evaluator maps are read when evaluating)
  Primitive,         // DsmPublicContext.primitiveStateChanged(code)
  Fragment,          // DsmPublicContext.fragmentStateChanged(code)
  TextureNotice,     // DsmPublicContext.textureStateChanged(code, a mask)
  Mark,              // _qlPcm_markDirty(code)
  Invalidate,        // _qlPcm_invalidate(code)
  TextureSelection,  // _qlOgl_updateCurrentTexture, then _qlPcm_markDirty(code)
  ClientState,       // glEnableClientState or glDisableClientState of the array
};

// What glEnable needs before it sets the bit.
enum class OglEnableNeed : BYTE {
  None,
  DepthBuffer,       // the software depth buffer, when the device has none
  StencilBuffer,     // the software stencil buffer, likewise
  VisibilityBuffer,  // a visibility buffer given by glVisibilityBufferQL
};

struct OglCapability {
  GLenum cap;
  DWORD OglEnableState::*word;
  DWORD bit;
  OglFollowUp followUp;
  DWORD code;
  OglEnableNeed need;
};

// The row of a capability enumerant, or null.
const OglCapability* _qlOgl_findCapability(GLenum cap);
// The whole table, sorted by enumerant.
std::span<const OglCapability> _qlOgl_capabilities();

inline bool _qlOgl_capabilityEnabled(const OglContext* ogl, const OglCapability& row) {
  return (ogl->enable.*row.word & row.bit) != 0;
}

// The word of OglContext.hints a hint target is kept in, or -1.
int _qlOgl_hintWord(GLenum target);

// Their values in a new context: dithering on and nothing else, every hint
// GL_DONT_CARE, list base 0.
void _qlOgl_initEnableDefaults(OglContext* ogl);

void _qlOgl_enable(GLenum cap);
void _qlOgl_disable(GLenum cap);
// The capability switch without the glBegin/glEnd test: the bit, and its
// follow-up when it changed; GL_INVALID_ENUM for an enumerant not in the
// table.
void _qlOgl_applyEnable(IcdContext* context, GLenum cap);
void _qlOgl_applyDisable(IcdContext* context, GLenum cap);

// Client arrays: the bit is set or cleared without comparing, and the change
// is marked every time.
void _qlOgl_enableClientState(GLenum array);
void _qlOgl_disableClientState(GLenum array);

void _qlOgl_hint(GLenum target, GLenum mode);
// Stores one target's mode and tells the device module when it changed; an
// unknown target is ignored.
void _qlOgl_applyHint(IcdContext* context, GLenum target, GLenum mode);
// Every target's mode from the saved words, in enumerant order, through
// _qlOgl_applyHint; the seventh word is not restored.
void _qlOgl_applyHints(IcdContext* context, const OglHintState& saved);

// glListBase: refused between glBegin and glEnd; no notice and no pending
// save (glPushAttrib saves the list base at once).
void _qlOgl_listBase(GLuint base);
void _qlOgl_applyListBase(IcdContext* context, GLuint base);
