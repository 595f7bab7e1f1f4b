// The list entry points.
#include "dlist/dlm_list_entries.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/glob_heap.h"
#include "core/ogl_command.h"
#include "core/proc_tables.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_list.h"
#include "dlist/dlm_list_table.h"
#include "dlist/dlm_vertex_batch.h"
#include "saturating_int.h"

namespace {

constexpr GLuint kNoName = 0;
constexpr GLuint kReservedName = 0xFFFFFFFF;

bool validName(GLuint list) { return list != kNoName && list != kReservedName; }

// glCallLists elements: the name each makes with the list base. Bytes are
// taken in memory order b0, b1, ...; the native types may lie unaligned.
template <typename T>
GLuint nativeName(GLuint base, const std::uint8_t* element) {
  T value;
  std::memcpy(&value, element, sizeof value);
  return base + static_cast<GLuint>(value);  // sign-extended, modulo 2^32
}

template <int Bytes>
GLuint bigEndianName(GLuint base, const std::uint8_t* element) {
  GLuint value = 0;
  for (int index = 0; index < Bytes; ++index) value = value << 8 | element[index];
  return base + value;
}

// The base in single precision plus the element, truncated toward zero; a sum
// outside the names (negative, NaN, 2^32 or more) gives a name that is
// refused.
GLuint floatName(GLuint base, const std::uint8_t* element) {
  GLfloat value;
  std::memcpy(&value, element, sizeof value);
  const GLfloat sum = static_cast<GLfloat>(base) + value;
  return qlSaturatingUint32(sum);
}

struct ElementType {
  std::size_t bytes;
  GLuint (*name)(GLuint base, const std::uint8_t* element);
};

// Indexed by type - GL_BYTE.
constexpr std::array<ElementType, 10> kElementTypes = {{
    {1, &nativeName<GLbyte>},    // GL_BYTE
    {1, &nativeName<GLubyte>},   // GL_UNSIGNED_BYTE
    {2, &nativeName<GLshort>},   // GL_SHORT
    {2, &nativeName<GLushort>},  // GL_UNSIGNED_SHORT
    {4, &nativeName<GLint>},     // GL_INT
    {4, &nativeName<GLuint>},    // GL_UNSIGNED_INT
    {4, &floatName},             // GL_FLOAT
    {2, &bigEndianName<2>},      // GL_2_BYTES
    {3, &bigEndianName<3>},      // GL_3_BYTES
    {4, &bigEndianName<4>},      // GL_4_BYTES
}};
static_assert(GL_4_BYTES - GL_BYTE + 1 == kElementTypes.size());

const ElementType* elementType(GLenum type) {
  return type >= GL_BYTE && type <= GL_4_BYTES ? &kElementTypes[type - GL_BYTE] : nullptr;
}

// The context of a list entry that refuses to run between glBegin and glEnd.
IcdContext* outsideBegin() { return _qlOgl_commandContext(); }

}  // namespace

std::size_t _qlDlm_callListsElementBytes(GLenum type) {
  const ElementType* element = elementType(type);
  return element != nullptr ? element->bytes : 0;
}

void _qlDlm_newList(GLuint list, GLenum mode) {
  IcdContext* context = outsideBegin();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  if (dlm->compiling != 0) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  if (!validName(list)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (dlm->builder == nullptr) {
    void* storage = _qlGlob_heap.malloc(sizeof(DlmListBuilder));
    if (storage == nullptr) {
      _qlOgl_setError(GL_OUT_OF_MEMORY);
      return;
    }
    dlm->builder = new (storage) DlmListBuilder{};
  }
  _qlDlm_builderConstruct(dlm);
  _qlGlob_setCompileMode(1);
  dlm->listName = list;
  dlm->listMode = mode;
  dlm->compiling = 1;
}

void _qlDlm_endList() {
  IcdContext* context = outsideBegin();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  if (dlm->compiling == 0) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  _qlDlm_flushDeferredTexImages();
  if (_qlDlm_batchPending(dlm->vertexBatch)) _qlDlm_batchFlushAndClose(dlm);
  _qlDlm_batchTrim(dlm);
  // A list that cannot be made leaves the name with the list it had; the
  // builder keeps the commands, which its release below destroys.
  bool store = true;
  DlmList* list = nullptr;
  if (_qlDlm_builderCount(dlm) != 0) {
    list = _qlDlm_builderMakeList(dlm);
    store = list != nullptr;
  }
  if (store) _qlDlm_tableStore(dlm->listTable, list, dlm->listName);
  _qlDlm_endDeviceChain();
  dlm->compiling = 0;
  _qlGlob_setCompileMode(0);
  _qlDlm_builderRelease(dlm);
  _qlDlm_batchReset(dlm->vertexBatch);
}

void _qlDlm_callList(GLuint list) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if (!validName(list)) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  GLint& nesting = context->ogl->listNesting;
  if (nesting >= QL_DLM_MAX_LIST_NESTING) return;
  ++nesting;
  _qlDlm_tableExecute(context->dlm->listTable, list);
  --nesting;
}

void _qlDlm_callLists(GLsizei n, GLenum type, const GLvoid* lists) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  const ElementType* element = elementType(type);
  if (element == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (n < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  const auto* at = static_cast<const std::uint8_t*>(lists);
  for (GLsizei index = 0; index < n; ++index, at += element->bytes) {
    // The base is read for every name: a called list may change it.
    _qlDlm_callList(element->name(context->ogl->list.listBase, at));
  }
}

GLuint _qlDlm_genLists(GLsizei range) {
  IcdContext* context = outsideBegin();
  if (context == nullptr) return 0;
  if (range < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return 0;
  }
  if (range == 0) return 0;
  return _qlDlm_tableGenerate(context->dlm->listTable, static_cast<GLuint>(range));
}

void _qlDlm_deleteLists(GLuint list, GLsizei range) {
  IcdContext* context = outsideBegin();
  if (context == nullptr) return;
  if (range < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  if (range == 0) return;
  DlmListTable* table = context->dlm->listTable;
  const GLuint first = list != kNoName ? list : 1;
  const std::uint64_t end = std::uint64_t{list} + static_cast<std::uint64_t>(range) - 1;
  const GLuint last = end < QL_DLM_HIGHEST_NAME ? static_cast<GLuint>(end) : QL_DLM_HIGHEST_NAME;
  // Names reserved by glGenLists go back a run at a time (a block of a
  // billion names deleted name by name takes minutes); the lists stored
  // under names are deleted one by one.
  _qlDlm_tableFreeReserved(table, first, last);
  if (_qlDlm_tableNodeCount(table) >= static_cast<std::uint32_t>(range)) {
    for (std::uint64_t name = first; name <= last; ++name) _qlDlm_tableDelete(table, static_cast<GLuint>(name));
    return;
  }
  // Few lists over a wide range: from one entered name to the next.
  for (GLuint name = first; name != 0 && name <= last; name = _qlDlm_tableNextName(table, name)) {
    _qlDlm_tableDelete(table, name);
  }
}

GLboolean _qlDlm_isList(GLuint list) {
  IcdContext* context = outsideBegin();
  if (context == nullptr) return GL_FALSE;
  if (!validName(list)) return GL_FALSE;
  return _qlDlm_tableContains(context->dlm->listTable, list) ? GL_TRUE : GL_FALSE;
}
