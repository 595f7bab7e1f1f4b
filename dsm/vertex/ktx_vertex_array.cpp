// glQLKTXVertexArray: indexed vertices with their own indexed normals and
// texture coordinates, 12-byte elements of three floats copied unconverted,
// between the caller's glBegin and glEnd. Without the hardware vertex path
// the client driver's software form takes the call.
#include <cstring>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "vertex/array_elements.h"
#include "vertex/array_paths.h"
#include "vertex/attribute_rules.h"

namespace {

// What the run test budgets per vertex.
constexpr std::size_t kBudgetWithTexCoords = 52;
constexpr std::size_t kBudget = 32;
constexpr std::ptrdiff_t kElementBytes = 12;

const void* elementOf(const GLfloat* elements, GLuint index) {
  return DsmElementSource{elements, kElementBytes}.element(static_cast<std::ptrdiff_t>(index));
}

}  // namespace

void _qlTalvorDSM_ktxVertexArray(const GLfloat* vertices, const GLfloat* normals, const GLfloat* texCoords,
                                 const GLuint* vertexIndices, const GLuint* normalIndices,
                                 const GLuint* texCoordIndices, GLint count, GLint withTexCoords) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || record == nullptr || context->diPublic == nullptr) return;
  DiPublicContext* di = context->diPublic;
  if ((di->stateFlags & DI_STATE_DEVICE_PATH) == 0) {
    if (di->ktxVertexArraySoftware != nullptr) {
      di->ktxVertexArraySoftware(vertices, normals, texCoords, vertexIndices, normalIndices, texCoordIndices, count,
                                 withTexCoords);
    }
    return;
  }
  if (count <= 0) return;
  const bool tex = withTexCoords != 0;
  DWORD* at = record->cmdPtr;
  const std::size_t bytes = static_cast<std::size_t>(count) * (tex ? kBudgetWithTexCoords : kBudget);
  const bool pageTests = dsmStartRun(record, at, bytes) == DsmRunPath::ItemByItem;
  for (GLint i = 0; i < count; ++i) {
    if (pageTests && dsmInPageTail(at)) at = dsmAdvance(record, at, false);
    at[0] = QL_DSM_NORMAL_HEADER;
    std::memcpy(at + 1, elementOf(normals, normalIndices[i]), 12);
    at += 4;
    if (tex) {
      at[0] = QL_DSM_TEXCOORD2_HEADER;
      std::memcpy(at + 1, elementOf(texCoords, texCoordIndices[i]), 8);
      at += 3;
    }
    at[0] = QL_DSM_VERTEX3_HEADER;
    std::memcpy(at + 1, elementOf(vertices, vertexIndices[i]), 12);
    at += 4;
  }
  record->cmdPtr = at;
}
