// The texture-memory requests: how the module names a texture to the kernel
// OpenGL extension (create and load, make resident, read back, delete), keeps
// the slot the kernel gave it in the handle table, and marks slots for the
// texture unit. Every request does nothing without texture-mapping hardware
// (hardwareCaps bit 0x80 clear), and those that answer then report the
// texture resident.
#pragma once

#include "dsm/dsm_texture_handle.h"
#include "gl/gl.h"
#include "icd/ogl_texture.h"
#include "win32/types.h"

struct DsmPrivateContext;

// The slot operations of QLCMD_TEXTURE_SLOT_OP.
inline constexpr DWORD QL_SLOT_OP_MARK_IN_USE = 0;
inline constexpr DWORD QL_SLOT_OP_UNMARK_IN_USE = 1;
inline constexpr DWORD QL_SLOT_OP_MARK_MODIFIED = 2;
inline constexpr DWORD QL_SLOT_OP_SET_PRIORITY = 3;

// _qlTalvorDSM_bindTextureSlot's results.
inline constexpr INT QL_BIND_RESIDENT = 0;  // resident and marked in use
inline constexpr INT QL_BIND_UNKNOWN = 1;   // no node for the handle (or handle -1): out is null
inline constexpr INT QL_BIND_TILED = 2;     // placed as tiled: drawn through texture tiles
inline constexpr INT QL_BIND_NOT_RESIDENT = 3;

// Each answers 1 while the kernel's slot still holds this process's texture
// of the handle (the operation then done), 0 when the slot has been given to
// another texture (or the escape failed).
DWORD _qlTalvorDSM_markTextureInUse(INT slot, INT_PTR handle);
DWORD _qlTalvorDSM_unmarkTextureInUse(INT slot, INT_PTR handle);
// Texture memory is about to become newer than the level images.
DWORD _qlTalvorDSM_markTextureModified(INT slot, INT_PTR handle);
// priority: the texture priority x 65535.
DWORD _qlTalvorDSM_setTexturePriority(INT slot, INT_PTR handle, DWORD priority);

// Makes the texture of `handle` resident and marks its slot in use, for a
// texture unit about to sample it; `previous` is the node bound before (or
// null). *out receives the node (null with QL_BIND_UNKNOWN, and when the
// slot cannot be marked). Answers QL_BIND_*.
INT _qlTalvorDSM_bindTextureSlot(INT_PTR handle, DsmTextureHandle* previous, DsmTextureHandle** out);
// The same for the context's texture unit: the node it bound last
// (residentTexture) is the previous one only while it still holds the handle
// it was bound for (another context may have released it and the table
// given it to another texture); the node bound now is remembered with its
// handle. Answers in *slot the slot the node holds as the table's mutex is
// let go (-1 without a node): another context may release or re-place the
// node the moment after.
INT dsmBindResidentTexture(DsmPrivateContext& record, INT_PTR handle, INT* slot);

// 1 when the texture of `handle` has a slot, after asking the kernel to
// place it when its node knows none; 0 without a node or when the kernel
// gives no slot.
INT _qlTalvorDSM_makeTextureResident(INT_PTR handle);

// Forgets the handle's node and tells the kernel to drop the texture.
// submitPending: the context's pending commands go to the kernel first
// when the texture had a slot (they may still sample it); false once the
// kernel context is gone.
void dsmDeleteTextureHandle(INT_PTR handle, bool submitPending);

// The procedure slots.
void _qlTalvorDSM_loadTexture(OglTextureObject* texture);
void _qlTalvorDSM_deleteTexture(OglTextureObject* texture);
void _qlTalvorDSM_readBackTexture(OglTextureObject* texture);
INT _qlTalvorDSM_isTextureResident(OglTextureObject* texture);
void _qlTalvorDSM_prioritizeTexture(OglTextureObject* texture, GLfloat priority);
