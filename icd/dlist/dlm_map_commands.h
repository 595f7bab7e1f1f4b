// The commands of calls that pass arrays of values other than images:
// evaluator maps (their control points packed), pixel maps (as floats) and
// texture priorities. The arrays are copied into the list's pool blocks when
// the call is compiled, and only when the call's sizes are ones the
// immediate entry accepts: otherwise the command holds no copy and its
// replay reports the immediate entry's error. A command that should hold a
// copy but could not get one (GL_OUT_OF_MEMORY was reported) replays
// nothing.
#pragma once

#include "core/ocm_context.h"
#include "dlist/dlm_command.h"
#include "icd/gl_exports.h"

// clang-format off
#define QL_DLM_FIELDS_Map1fCommand(F) F(GLenum, target, Enum) F(GLfloat, u1, Real) F(GLfloat, u2, Real) F(GLint, stride, Int) F(GLint, order, Int) F(const GLfloat*, points, Data)
#define QL_DLM_FIELDS_Map2fCommand(F) F(GLenum, target, Enum) F(GLfloat, u1, Real) F(GLfloat, u2, Real) F(GLint, ustride, Int) F(GLint, uorder, Int) F(GLfloat, v1, Real) F(GLfloat, v2, Real) F(GLint, vstride, Int) F(GLint, vorder, Int) F(const GLfloat*, points, Data)
#define QL_DLM_FIELDS_PixelMapfvCommand(F) F(GLenum, map, Enum) F(GLsizei, mapsize, Int) F(const GLfloat*, values, Data)
#define QL_DLM_FIELDS_PrioritizeTexturesCommand(F) F(GLsizei, n, Int) F(const GLuint*, textures, Data) F(const GLclampf*, priorities, Data)
// clang-format on

// A class whose replay is skipped when its copy is missing: Self says with
// copyLost() whether it holds none where the call's sizes asked for one.
template <typename Self, auto Replay>
class DlmArrayCommand : public DlmReplayCommand<Self, Replay> {
 public:
  using DlmReplayCommand<Self, Replay>::DlmReplayCommand;
  void execute(void* list) override {
    if (!static_cast<const Self&>(*this).copyLost()) DlmReplayCommand<Self, Replay>::execute(list);
  }

 protected:
  ~DlmArrayCommand() = default;
};

#define QL_DLM_ARRAY_CLASS(Class, replay)                                                \
  class Class final : public DlmArrayCommand<Class, &replay> {                           \
   public:                                                                               \
    using Self = Class;                                                                  \
    Class() : DlmArrayCommand(DlmOp::Class) {}                                           \
    QL_DLM_FIELDS_##Class(QL_DLM_FIELD_MEMBER) static constexpr auto fields() {          \
      return std::tuple{QL_DLM_FIELDS_##Class(QL_DLM_FIELD_DESCRIPTOR)};                 \
    }                                                                                    \
    bool copyLost() const;                                                               \
  };

QL_DLM_ARRAY_CLASS(Map1fCommand, glMap1f)
QL_DLM_ARRAY_CLASS(Map2fCommand, glMap2f)
QL_DLM_ARRAY_CLASS(PixelMapfvCommand, glPixelMapfv)
QL_DLM_ARRAY_CLASS(PrioritizeTexturesCommand, glPrioritizeTextures)

void _qlDlm_compileMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points);
void _qlDlm_compileMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points);
void _qlDlm_compileMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                         GLint vstride, GLint vorder, const GLfloat* points);
void _qlDlm_compileMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
                         GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points);
void _qlDlm_compilePixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values);
void _qlDlm_compilePixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values);
void _qlDlm_compilePixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values);
void _qlDlm_compilePrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);

constexpr void _qlDlm_setMapHandlers(OcmProcRecord& record) {
  record.glMap1f = _qlDlm_compileMap1f;
  record.glMap1d = _qlDlm_compileMap1d;
  record.glMap2f = _qlDlm_compileMap2f;
  record.glMap2d = _qlDlm_compileMap2d;
  record.glPixelMapfv = _qlDlm_compilePixelMapfv;
  record.glPixelMapuiv = _qlDlm_compilePixelMapuiv;
  record.glPixelMapusv = _qlDlm_compilePixelMapusv;
  record.glPrioritizeTextures = _qlDlm_compilePrioritizeTextures;
}
