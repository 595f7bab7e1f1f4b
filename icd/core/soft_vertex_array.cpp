// The software indexed vertex array.
#include "core/soft_vertex_array.h"

#include <cstddef>

#include "core/icd_internal.h"
#include "core/proc_tables.h"

namespace {

constexpr int kNormal3fvEntry = 55;
constexpr int kTexCoord2fvEntry = 71;
constexpr int kVertex3fvEntry = 103;

// Element i of an array of three floats an element.
const GLfloat* element(const GLfloat* array, GLuint index) { return array + 3 * static_cast<std::ptrdiff_t>(index); }

}  // namespace

void _qlDi_ktxVertexArraySoftware(const GLfloat* vertices, const GLfloat* normals, const GLfloat* texCoords,
                                  const GLuint* vertexIndices, const GLuint* normalIndices,
                                  const GLuint* texCoordIndices, GLint count, GLint withTexCoords) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  // A vertex call never changes the table, so its entries are read once.
  const auto normal3fv = _qlGlob_slotProc<decltype(OcmProcRecord::glNormal3fv)>(context->glob, kNormal3fvEntry);
  const auto texCoord2fv = _qlGlob_slotProc<decltype(OcmProcRecord::glTexCoord2fv)>(context->glob, kTexCoord2fvEntry);
  const auto vertex3fv = _qlGlob_slotProc<decltype(OcmProcRecord::glVertex3fv)>(context->glob, kVertex3fvEntry);
  // A table not filled yet (the module's own make-current) holds nothing to
  // call.
  if (normal3fv == nullptr || vertex3fv == nullptr || (withTexCoords != 0 && texCoord2fv == nullptr)) return;
  for (GLint i = 0; i < count; ++i) {
    normal3fv(element(normals, normalIndices[i]));
    if (withTexCoords != 0) texCoord2fv(element(texCoords, texCoordIndices[i]));
    vertex3fv(element(vertices, vertexIndices[i]));
  }
}
