// The texture-memory requests (see texture_requests.h).
#include "texture/texture_requests.h"

#include <algorithm>
#include <mutex>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/register_image.h"
#include "core/texture_tiling.h"
#include "dsm/dsm_texture_message.h"
#include "saturating_int.h"
#include "texture/texel_formats.h"
#include "texture/texture_handles.h"

namespace {

constexpr INT_PTR kNoHandle = -1;
constexpr DWORD kPriorityScale = 65535;

bool textureHardware(const DsmPrivateContext* record) {
  return record != nullptr && (record->hardwareCaps & QL_CAPS_TEXTURE) != 0;
}

DsmTextureMessage textureMessage(DWORD op, INT_PTR handle) {
  DsmTextureMessage message{};
  message.tag = QL_TEXTURE_MESSAGE_TAG;
  message.op = op;
  message.processId = dsmTextureProcessId();
  message.handle = handle;
  message.slot = QL_TEXTURE_NO_SLOT;
  return message;
}

DWORD slotOp(DWORD op, INT slot, INT_PTR handle, DWORD priority) {
  if (!textureHardware(_qlTalvorDSM_currentPrivate())) return 1;
  return _qlTalvorDSM_escTextureSlotOp(op, slot, dsmTextureProcessId(), handle, priority);
}

bool markInUse(const DsmTextureHandle& node) {
  return slotOp(QL_SLOT_OP_MARK_IN_USE, node.slot, node.handle, 0) == 1;
}

// Asks the kernel to place the node's texture (and load it); the slot it
// writes into the message goes into the node. The message carries -1 until
// the kernel writes a slot, so a failed escape leaves the texture without
// one. Answers the kernel's answer. The table's mutex is held.
DWORD placeTexture(DsmTextureHandle& node) {
  DsmTextureMessage message = textureMessage(QL_TEXTURE_OP_MAKE_RESIDENT, node.handle);
  const DWORD answer = _qlTalvorDSM_escTextureMakeResident(&message);
  node.slot = message.slot;
  _qlTalvorDSM_forgetTile(&node);
  return answer;
}

DWORD scaledPriority(GLfloat priority) {
  return std::min(qlSaturatingUint32(double{priority} * kPriorityScale), kPriorityScale);
}

INT tiledOr(const DsmTextureHandle& node, INT result) {
  return (node.flags & QL_TEXTURE_NODE_TILED) != 0 ? QL_BIND_TILED : result;
}

// After a release by this context (the count was `before`), with the
// table's mutex held: the context knows that what it let go is not its bound
// texture, so it stays in step with the count, unless it had fallen behind
// before.
void keepInStep(DsmPrivateContext& record, DWORD before) {
  if (record.textureReleasesSeen == before) record.textureReleasesSeen = dsmTextureReleases();
}

// The bind, with the table's mutex held.
INT bindLocked(DsmPrivateContext& record, INT_PTR handle, DsmTextureHandle* previous, DsmTextureHandle** out) {
  *out = nullptr;
  if (handle == kNoHandle) return QL_BIND_UNKNOWN;
  if (previous != nullptr && (previous->flags & QL_TEXTURE_NODE_IN_USE) != 0) {
    if (previous->handle == handle && previous->slot != QL_TEXTURE_NO_SLOT &&
        ((record.featureFlags & QL_FEATURE_FAST_TEXTURE_TOGGLE) != 0 || markInUse(*previous))) {
      *out = previous;
      return tiledOr(*previous, QL_BIND_RESIDENT);
    }
    if (previous->slot != QL_TEXTURE_NO_SLOT) {
      const DWORD before = dsmTextureReleases();
      // The mark is the process's: another context drawing with the texture
      // marks it again before it draws.
      if (slotOp(QL_SLOT_OP_UNMARK_IN_USE, previous->slot, previous->handle, 0) == 1) dsmCountTextureRelease();
      keepInStep(record, before);
    }
    previous->flags &= ~QL_TEXTURE_NODE_IN_USE;
  }
  DsmTextureHandle* node = dsmFindTextureHandle(dsmTextureTable(), handle);
  if (node == nullptr) return QL_BIND_UNKNOWN;
  if (node->slot != QL_TEXTURE_NO_SLOT && markInUse(*node)) {
    node->flags |= QL_TEXTURE_NODE_IN_USE;
    *out = node;
    return tiledOr(*node, QL_BIND_RESIDENT);
  }
  const bool tiled = placeTexture(*node) == QL_TEXTURE_RESIDENT_TILED;
  if (node->slot == QL_TEXTURE_NO_SLOT) {
    node->flags |= QL_TEXTURE_NODE_NOT_RESIDENT | (tiled ? QL_TEXTURE_NODE_TILED : 0);
    *out = node;
    return tiledOr(*node, QL_BIND_NOT_RESIDENT);
  }
  // A new placement: whether it is tiled is the kernel's latest answer.
  node->flags = (node->flags & ~(QL_TEXTURE_NODE_NOT_RESIDENT | QL_TEXTURE_NODE_TILED)) |
                (tiled ? QL_TEXTURE_NODE_TILED : 0);
  if (!markInUse(*node)) return QL_BIND_NOT_RESIDENT;
  node->flags |= QL_TEXTURE_NODE_IN_USE;
  *out = node;
  return tiledOr(*node, QL_BIND_RESIDENT);
}

// The node the context bound last, while it is still the node it bound:
// the same handle and the same generation (with the table's mutex held);
// else null. Another context may have released it since (dropping that
// texture from texture memory), and the table may have given it to another
// texture, which that context may be drawing with now, perhaps under the
// same handle (a new object at the old one's address): its slot is not this
// context's to unmark.
DsmTextureHandle* rememberedNode(const DsmPrivateContext& record) {
  DsmTextureHandle* node = record.residentTexture;
  if (node == nullptr || node->handle != record.residentHandle) return nullptr;
  return (node->flags & QL_TEXTURE_NODE_GENERATION) == record.residentGeneration ? node : nullptr;
}

// A release by this context, with the table's mutex held (its own bound
// node is not the one released: it dropped it first).
INT releaseHandle(DsmPrivateContext& record, DsmTextureTable& table, INT_PTR handle) {
  const DWORD before = dsmTextureReleases();
  const INT slot = dsmReleaseTextureHandle(table, handle);
  keepInStep(record, before);
  return slot;
}

void setError(GLenum code) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (context != nullptr && context->diPublic != nullptr && context->diPublic->setError != nullptr) {
    context->diPublic->setError(code);
  }
}

// The create message of a texture object: its level 0 and the kernel's
// view of its chain.
DsmTextureMessage createMessage(const OglTextureObject& texture, DWORD featureFlags) {
  const OglTextureLevel& base = texture.levels[0];
  const bool singleLevel = (featureFlags & QL_FEATURE_FORCE_BILINEAR) != 0;
  DsmTextureMessage message = textureMessage(QL_TEXTURE_OP_CREATE, texture.deviceHandle);
  message.flags = QL_TEXTURE_MESSAGE_MARGIN |
                  ((texture.flags & OGL_TEX_SHARED_MEMORY) != 0 ? QL_TEXTURE_MESSAGE_OBJECT_FLAG : 0) |
                  (base.border != 0 ? QL_TEXTURE_MESSAGE_BORDER : 0) |
                  (singleLevel ? QL_TEXTURE_MESSAGE_SINGLE_LEVEL : 0);
  message.texelBlock = reinterpret_cast<ULONG_PTR>(base.image);
  message.priority = static_cast<WORD>(scaledPriority(texture.params.priority));
  message.levels = singleLevel ? 1 : texture.levelCount;
  message.dimension = static_cast<WORD>(texture.targetIndex + 1);
  message.width = base.width;
  message.height = base.height;
  message.depth = base.depth;
  message.hwFormat = dsmHardwareTexelFormat(base.texelFormat);
  return message;
}

}  // namespace

DWORD _qlTalvorDSM_markTextureInUse(INT slot, INT_PTR handle) {
  return slotOp(QL_SLOT_OP_MARK_IN_USE, slot, handle, 0);
}

DWORD _qlTalvorDSM_unmarkTextureInUse(INT slot, INT_PTR handle) {
  return slotOp(QL_SLOT_OP_UNMARK_IN_USE, slot, handle, 0);
}

DWORD _qlTalvorDSM_markTextureModified(INT slot, INT_PTR handle) {
  return slotOp(QL_SLOT_OP_MARK_MODIFIED, slot, handle, 0);
}

DWORD _qlTalvorDSM_setTexturePriority(INT slot, INT_PTR handle, DWORD priority) {
  return slotOp(QL_SLOT_OP_SET_PRIORITY, slot, handle, priority);
}

INT _qlTalvorDSM_bindTextureSlot(INT_PTR handle, DsmTextureHandle* previous, DsmTextureHandle** out) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (!textureHardware(record)) {
    *out = nullptr;
    return QL_BIND_RESIDENT;
  }
  std::lock_guard<std::mutex> lock(dsmTextureTableMutex());
  return bindLocked(*record, handle, previous, out);
}

INT dsmBindResidentTexture(DsmPrivateContext& record, INT_PTR handle, INT* slot) {
  *slot = QL_TEXTURE_NO_SLOT;
  if (!textureHardware(&record)) {
    record.residentTexture = nullptr;
    return QL_BIND_RESIDENT;
  }
  std::lock_guard<std::mutex> lock(dsmTextureTableMutex());
  DsmTextureHandle* node = nullptr;
  const INT result = bindLocked(record, handle, rememberedNode(record), &node);
  record.residentTexture = node;
  record.residentHandle = handle;
  record.residentGeneration = node != nullptr ? node->flags & QL_TEXTURE_NODE_GENERATION : 0;
  if (node != nullptr) *slot = node->slot;
  return result;
}

INT _qlTalvorDSM_makeTextureResident(INT_PTR handle) {
  if (!textureHardware(_qlTalvorDSM_currentPrivate())) return 1;
  std::lock_guard<std::mutex> lock(dsmTextureTableMutex());
  DsmTextureHandle* node = dsmFindTextureHandle(dsmTextureTable(), handle);
  if (node == nullptr) return 0;
  if (node->slot == QL_TEXTURE_NO_SLOT) placeTexture(*node);
  return node->slot != QL_TEXTURE_NO_SLOT ? 1 : 0;
}

void dsmDeleteTextureHandle(INT_PTR handle, bool submitPending) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (!textureHardware(record)) return;
  INT slot = QL_TEXTURE_NO_SLOT;
  if (handle != kNoHandle) {
    std::lock_guard<std::mutex> lock(dsmTextureTableMutex());
    DsmTextureTable& table = dsmTextureTable();
    if (DsmTextureHandle* node = dsmFindTextureHandle(table, handle)) {
      _qlTalvorDSM_forgetTile(node);
      // The node goes back to the free list: the context must not take it
      // for its bound texture's any longer.
      if (record->residentTexture == node) record->residentTexture = nullptr;
    }
    slot = releaseHandle(*record, table, handle);
  }
  if (slot != QL_TEXTURE_NO_SLOT && submitPending) _qlTalvorDSM_finish();
  DsmTextureMessage message = textureMessage(QL_TEXTURE_OP_DELETE, handle);
  _qlTalvorDSM_escTextureDelete(&message);
}

void _qlTalvorDSM_loadTexture(OglTextureObject* texture) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (!textureHardware(record) || texture == nullptr || texture->deviceHandle == kNoHandle) return;
  std::unique_lock<std::mutex> lock(dsmTextureTableMutex());
  DsmTextureTable& table = dsmTextureTable();
  DsmTextureHandle* node = dsmAddTextureHandle(table, texture->deviceHandle);
  if (node == nullptr) {
    lock.unlock();
    setError(GL_OUT_OF_MEMORY);
    return;
  }
  // The texture is given anew: a tile of its former images is stale.
  _qlTalvorDSM_forgetTile(node);
  DsmTextureMessage message = createMessage(*texture, record->featureFlags);
  // A refusal records no error: the texture is drawn without texture memory.
  if (_qlTalvorDSM_escTextureCreate(&message) != QL_TEXTURE_CREATED) {
    if (record->residentTexture == node) record->residentTexture = nullptr;
    releaseHandle(*record, table, texture->deviceHandle);
  }
}

void _qlTalvorDSM_deleteTexture(OglTextureObject* texture) {
  if (texture != nullptr) dsmDeleteTextureHandle(texture->deviceHandle, true);
}

void _qlTalvorDSM_readBackTexture(OglTextureObject* texture) {
  if (!textureHardware(_qlTalvorDSM_currentPrivate()) || texture == nullptr) return;
  DsmTextureMessage message = textureMessage(QL_TEXTURE_OP_READ_BACK, texture->deviceHandle);
  message.texelBlock = reinterpret_cast<ULONG_PTR>(texture->levels[0].image);
  _qlTalvorDSM_escTextureReadBack(&message);
}

INT _qlTalvorDSM_isTextureResident(OglTextureObject* texture) {
  if (!textureHardware(_qlTalvorDSM_currentPrivate())) return 1;
  if (texture == nullptr || texture->deviceHandle == kNoHandle) return 0;
  return _qlTalvorDSM_makeTextureResident(texture->deviceHandle);
}

void _qlTalvorDSM_prioritizeTexture(OglTextureObject* texture, GLfloat priority) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (!textureHardware(record) || texture == nullptr || texture->deviceHandle == kNoHandle) return;
  std::lock_guard<std::mutex> lock(dsmTextureTableMutex());
  DsmTextureHandle* node = nullptr;
  if (bindLocked(*record, texture->deviceHandle, nullptr, &node) != QL_BIND_RESIDENT || node == nullptr ||
      node->slot == QL_TEXTURE_NO_SLOT) {
    return;
  }
  slotOp(QL_SLOT_OP_SET_PRIORITY, node->slot, node->handle, scaledPriority(priority));
}
