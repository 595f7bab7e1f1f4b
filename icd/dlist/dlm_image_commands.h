// The commands of calls that pass a client image, and their compile
// handlers: glBitmap, glDrawPixels, glPolygonStipple, the texture sub-image
// calls and the 3D texture image. The image is copied when the call is
// compiled, read under the unpack modes of that moment, into the packed
// layout (dlm_images.h); the command replays its entry point on the copy
// with the packed unpack modes installed, the caller's given back after.
//
// The 3D image commands and the queued images' commands (ops 4 to 7) keep
// their copy in the tracked process pool and give it back in destroy; the
// others keep it in the list's pool blocks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "core/glob_pools.h"
#include "dlist/dlm_command.h"
#include "dlist/dlm_images.h"
#include "core/ocm_context.h"
#include "icd/gl_exports.h"

// clang-format off
#define QL_DLM_FIELDS_TexImage3DEXTCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLenum, internalFormat, Enum) F(GLsizei, width, Int) F(GLsizei, height, Int) F(GLsizei, depth, Int) F(GLint, border, Int) F(GLenum, format, Enum) F(GLenum, type, Enum) F(const GLvoid*, pixels, Data)
#define QL_DLM_FIELDS_TexSubImage3DEXTCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLint, xoffset, Int) F(GLint, yoffset, Int) F(GLint, zoffset, Int) F(GLsizei, width, Int) F(GLsizei, height, Int) F(GLsizei, depth, Int) F(GLenum, format, Enum) F(GLenum, type, Enum) F(const GLvoid*, pixels, Data)
#define QL_DLM_FIELDS_RealTexImage1DCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLint, internalFormat, Enum) F(GLsizei, width, Int) F(GLint, border, Int) F(GLenum, format, Enum) F(GLenum, type, Enum) F(const GLvoid*, pixels, Data)
#define QL_DLM_FIELDS_RealTexImage2DCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLint, internalFormat, Enum) F(GLsizei, width, Int) F(GLsizei, height, Int) F(GLint, border, Int) F(GLenum, format, Enum) F(GLenum, type, Enum) F(const GLvoid*, pixels, Data)
#define QL_DLM_FIELDS_BitmapCommand(F) F(GLsizei, width, Int) F(GLsizei, height, Int) F(GLfloat, xorig, Real) F(GLfloat, yorig, Real) F(GLfloat, xmove, Real) F(GLfloat, ymove, Real) F(const GLubyte*, bitmap, Data)
#define QL_DLM_FIELDS_DrawPixelsCommand(F) F(GLsizei, width, Int) F(GLsizei, height, Int) F(GLenum, format, Enum) F(GLenum, type, Enum) F(const GLvoid*, pixels, Data)
#define QL_DLM_FIELDS_TexSubImage1DCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLint, xoffset, Int) F(GLsizei, width, Int) F(GLenum, format, Enum) F(GLenum, type, Enum) F(const GLvoid*, pixels, Data)
#define QL_DLM_FIELDS_TexSubImage2DCommand(F) F(GLenum, target, Enum) F(GLint, level, Int) F(GLint, xoffset, Int) F(GLint, yoffset, Int) F(GLsizei, width, Int) F(GLsizei, height, Int) F(GLenum, format, Enum) F(GLenum, type, Enum) F(const GLvoid*, pixels, Data)
// clang-format on

// Where an image command's copy lives, and whether a command may hold no
// copy where its call had an image (the list's pool could not give it: then
// the command replays nothing, GL_OUT_OF_MEMORY having been reported).
//
// A call whose arguments the list refuses is recorded as its command holding
// no copy: when the list runs, the call is made without pixels and the
// immediate entry refuses it with the error it gives in the state of that
// moment (inside glBegin, a level without an image), in its own order of
// checks. It reads no pixels: every such refusal is one the entry makes too.
enum class DlmCopyOwner { ListBlocks, ProcessPool };

class DrawPixelsCommand;

// Whether a list takes a flat image call's arguments and copies its image:
// sizes not negative, a format the call takes and a type for it.
bool _qlDlm_imageArgsTaken(GLsizei width, GLsizei height, GLenum format, GLenum type, bool drawPixels);

// Whether a sub-image call may be taken in some state: its own target, a
// level a chain has, and no extent wider than a level can take. One refused
// whatever the state holds no copy: its pixels are never read (a wrong
// target says nothing of how much memory the pointer has).
bool _qlDlm_subImageMayBeTaken(GLenum target, GLenum own, GLint level, std::initializer_list<GLsizei> extents);

template <typename Self, auto Replay, DlmCopyOwner Owner>
class DlmImageCommand : public DlmReplayCommand<Self, Replay> {
 public:
  using DlmReplayCommand<Self, Replay>::DlmReplayCommand;

  void execute(void* list) override {
    Self& self = static_cast<Self&>(*this);
    if constexpr (Owner == DlmCopyOwner::ListBlocks) {
      GLsizei height = 1;
      if constexpr (requires { self.height; }) height = self.height;
      bool taken = _qlDlm_imageArgsTaken(self.width, height, self.format, self.type,
                                         std::is_same_v<Self, DrawPixelsCommand>);
      if constexpr (requires { self.target; }) {
        constexpr bool flat2D = requires { self.height; };
        taken = taken && _qlDlm_subImageMayBeTaken(self.target, flat2D ? GL_TEXTURE_2D : GL_TEXTURE_1D, self.level,
                                                   {self.width, height});
      }
      if (self.pixels == nullptr && taken && _qlDlm_imageSize(self.width, height, 1, self.format, self.type) > 0) {
        return;
      }
    }
    _qlDlm_withPackedUnpack([&] { DlmReplayCommand<Self, Replay>::execute(list); });
  }
  void destroy(std::uint32_t) override {
    if constexpr (Owner == DlmCopyOwner::ProcessPool) {
      Self& self = static_cast<Self&>(*this);
      if (self.pixels != nullptr) _qlGlob_poolFree(const_cast<GLvoid*>(self.pixels), QL_POOL_PROCESS);
      self.pixels = nullptr;
    }
  }

 protected:
  ~DlmImageCommand() = default;
};

#define QL_DLM_IMAGE_CLASS(Class, replay, owner)                                                   \
  class Class final : public DlmImageCommand<Class, &replay, DlmCopyOwner::owner> {                \
   public:                                                                                        \
    using Self = Class;                                                                           \
    Class() : DlmImageCommand(DlmOp::Class) {}                                                    \
    QL_DLM_FIELDS_##Class(QL_DLM_FIELD_MEMBER) static constexpr auto fields() {                   \
      return std::tuple{QL_DLM_FIELDS_##Class(QL_DLM_FIELD_DESCRIPTOR)};                          \
    }                                                                                             \
  };

QL_DLM_IMAGE_CLASS(TexImage3DEXTCommand, glTexImage3DEXT, ProcessPool)
QL_DLM_IMAGE_CLASS(TexSubImage3DEXTCommand, glTexSubImage3DEXT, ProcessPool)
QL_DLM_IMAGE_CLASS(RealTexImage1DCommand, glTexImage1D, ProcessPool)
QL_DLM_IMAGE_CLASS(RealTexImage2DCommand, glTexImage2D, ProcessPool)
QL_DLM_IMAGE_CLASS(DrawPixelsCommand, glDrawPixels, ListBlocks)
QL_DLM_IMAGE_CLASS(TexSubImage1DCommand, glTexSubImage1D, ListBlocks)
QL_DLM_IMAGE_CLASS(TexSubImage2DCommand, glTexSubImage2D, ListBlocks)

// A bitmap whose copy could not be had still moves the raster position: it
// replays glBitmap(0, 0, xorig, yorig, xmove, ymove, null).
class BitmapCommand final : public DlmReplayCommand<BitmapCommand, &glBitmap> {
 public:
  using Self = BitmapCommand;
  BitmapCommand() : DlmReplayCommand(DlmOp::BitmapCommand) {}
  QL_DLM_FIELDS_BitmapCommand(QL_DLM_FIELD_MEMBER)
  static constexpr auto fields() { return std::tuple{QL_DLM_FIELDS_BitmapCommand(QL_DLM_FIELD_DESCRIPTOR)}; }
  void execute(void* list) override;
};

// The stipple is unpacked into the record.
class PolygonStippleCommand final : public Command {
 public:
  PolygonStippleCommand() : Command(DlmOp::PolygonStippleCommand) {}
  void execute(void* list) override;
  void print(FILE* out, char* indent) override;

  GLubyte mask[128];
};

void _qlDlm_compileBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                          const GLubyte* bitmap);
void _qlDlm_compileDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
void _qlDlm_compilePolygonStipple(const GLubyte* mask);
void _qlDlm_compileTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                 GLenum type, const GLvoid* pixels);
void _qlDlm_compileTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                 GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
void _qlDlm_compileTexImage3DEXT(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                 GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void _qlDlm_compileTexSubImage3DEXT(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                    GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                    const GLvoid* pixels);
// The type check of the compile handlers: GL_BYTE to GL_FLOAT, or GL_BITMAP
// with GL_COLOR_INDEX, or for glDrawPixels also GL_STENCIL_INDEX.
bool _qlDlm_imageTypeValid(GLenum format, GLenum type, bool drawPixels);
// Whether the immediate entry takes a texture image's arguments after its
// target (its own checks of level, formats, border and sizes); the context's
// pending error is kept as it was.
bool _qlDlm_texImageArgsTaken(IcdContext* context, int dimensions, GLint level, GLint internalFormat, GLsizei width,
                              GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type);

// Writes the image handlers into a compile record.
constexpr void _qlDlm_setImageHandlers(OcmProcRecord& record) {
  record.glBitmap = _qlDlm_compileBitmap;
  record.glDrawPixels = _qlDlm_compileDrawPixels;
  record.glPolygonStipple = _qlDlm_compilePolygonStipple;
  record.glTexSubImage1D = _qlDlm_compileTexSubImage1D;
  record.glTexSubImage2D = _qlDlm_compileTexSubImage2D;
  record.glTexImage3DEXT = _qlDlm_compileTexImage3DEXT;
  record.glTexSubImage3DEXT = _qlDlm_compileTexSubImage3DEXT;
}
