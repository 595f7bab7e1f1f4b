// The image commands and their compile handlers.
#include "dlist/dlm_image_commands.h"

#include <cstring>
#include <initializer_list>

#include "core/ogl_tex_image.h"
#include "dlist/dlm_compile_steps.h"

namespace {

// Records image calls made while a display list is compiled, so that the list can replay them
// after the client's memory has changed or gone. A handler passes the call to _qlDlm_immediate,
// settles what is pending, judges the arguments, and appends a command holding a packed copy of
// the pixels. The texture handlers first let a proxy target run and end there. Arguments that are
// refused still give a command, but with a null image, so the client pointer is not read. The two
// append helpers differ in who owns the copy and therefore in what a failed copy leaves behind.
constexpr GLenum kProxy1D = GL_PROXY_TEXTURE_1D;
constexpr GLenum kProxy2D = GL_PROXY_TEXTURE_2D;
constexpr GLenum kProxy3D = GL_PROXY_TEXTURE_3D_EXT;

bool isProxy(GLenum target) { return target == kProxy1D || target == kProxy2D || target == kProxy3D; }

// A proxy target is a query: made at once in both modes, recorded never.
template <auto Entry, typename... A>
bool ranAsProxy(IcdContext* context, GLenum target, A... args) {
  // False sends the handler on to its normal path. The test comes before anything is settled or
  // allocated, so a proxy query leaves the list untouched.
  if (!isProxy(target)) return false;
  (context->ocm->immediateProcs.*Entry)(args...);
  return true;
}

// A 1D or 2D image command with its copy (the list's pool) after the fields
// given. A copy that could not be had still leaves the command, holding
// none: it then replays nothing.
template <typename Cmd, typename... A>
void appendFlat(DlmContext* dlm, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels,
                A... fields) {
  // The command is allocated before its image, so when there is no room for the command no copy is
  // attempted. Neither needs freeing here, as both live in the list's pool.
  auto* command = _qlDlm_newCommand<Cmd>(dlm);
  if (command == nullptr) return;
  // Not read afterwards: DlmImageCommand::execute detects a lost copy by itself, from null pixels
  // together with valid arguments and an image size above zero.
  bool failed = false;
  // The values follow the order of the command's QL_DLM_FIELDS list, in which the image pointer is
  // last. A handler's trailing arguments must keep to that order.
  _qlDlm_fillFields(*command, fields...,
                    _qlDlm_copyImage(dlm, DlmImageStore::Command, DlmImageKind::Flat, width, height, 1, format, type,
                                     pixels, &failed));
  _qlDlm_appendCommand(dlm, command);
}

// A 3D image command with its copy (tracked pool 3) after the fields given.
// A copy that could not be had leaves the command out (GL_OUT_OF_MEMORY was
// reported): a null image is one the call may pass, meaning no texels.
template <typename Cmd, typename... A>
void appendVolume(DlmContext* dlm, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                  const GLvoid* pixels, A... fields) {
  // The copy is made before the command, the reverse of appendFlat, because a failed copy must
  // leave no command at all. The flag is needed since a null result alone could also mean that the
  // caller passed null.
  bool failed = false;
  void* copy = _qlDlm_copyImage(dlm, DlmImageStore::Process, DlmImageKind::Volume, width, height, depth, format, type,
                                pixels, &failed);
  if (failed) return;
  auto* command = _qlDlm_newCommand<Cmd>(dlm);
  if (command == nullptr) {
    // No command owns the copy yet, so no destroy would ever give it back to the process pool.
    if (copy != nullptr) _qlGlob_poolFree(copy, QL_POOL_PROCESS);
    return;
  }
  // From here the command owns the copy, and its destroy frees it.
  _qlDlm_fillFields(*command, fields..., copy);
  _qlDlm_appendCommand(dlm, command);
}

}  // namespace

bool _qlDlm_imageArgsTaken(GLsizei width, GLsizei height, GLenum format, GLenum type, bool drawPixels) {
  // The formats are those the immediate calls take: a pixel rectangle any
  // from colour indexes to luminance-alpha, a sub-image any but stencil
  // indexes; both the BGR orders.
  const GLenum first = drawPixels ? GL_STENCIL_INDEX : GL_DEPTH_COMPONENT;
  // The range test rests on the GL values being consecutive, from GL_COLOR_INDEX 0x1900,
  // GL_STENCIL_INDEX 0x1901 and GL_DEPTH_COMPONENT 0x1902 up to GL_LUMINANCE_ALPHA 0x190A. With
  // drawPixels false, first is 0x1902, so 0x1901 falls out while 0x1900 still passes by its own
  // test.
  const bool formatValid = format == GL_COLOR_INDEX || (format >= first && format <= GL_LUMINANCE_ALPHA) ||
                           format == GL_BGR_EXT || format == GL_BGRA_EXT;
  // Zero sizes pass, because an empty image is a legal call; only negative ones are refused.
  return width >= 0 && height >= 0 && formatValid && _qlDlm_imageTypeValid(format, type, drawPixels);
}

bool _qlDlm_texImageArgsTaken(IcdContext* context, int dimensions, GLint level, GLint internalFormat, GLsizei width,
                              GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type) {
  // A reference, so that the checks below and the restoring line work on the context's own error
  // slot.
  GLenum& pending = context->ogl->pendingError;
  const GLenum kept = pending;
  // The checks stop at the first failure. With dimensions 2, width and height are tested and depth
  // is ignored, so a caller may pass any depth there.
  const bool taken = _qlOgl_checkTexArgs(level, internalFormat, border, format, type) &&
                     _qlOgl_checkTexSize(width, border) &&
                     (dimensions < 2 || _qlOgl_checkTexSize(height, border)) &&
                     (dimensions < 3 || _qlOgl_checkTexSize(depth, border));
  // Put back on success and failure alike, so that asking the question raises no error while
  // compiling.
  pending = kept;
  return taken;
}

bool _qlDlm_subImageMayBeTaken(GLenum target, GLenum own, GLint level, std::initializer_list<GLsizei> extents) {
  // A level's extent with its border, and a border on either side.
  constexpr GLsizei kWidest = OGL_TEXTURE_MAX_SIZE + 4;
  // Valid levels run from 0 to OGL_TEXTURE_LEVELS - 1.
  if (target != own || level < 0 || level >= OGL_TEXTURE_LEVELS) return false;
  for (const GLsizei extent : extents) {
    // Only the upper bound is tested, and an extent equal to kWidest passes. A negative extent
    // passes too, so callers pair this with _qlDlm_imageArgsTaken, and with a depth test for 3D.
    if (extent > kWidest) return false;
  }
  return true;
}

bool _qlDlm_imageTypeValid(GLenum format, GLenum type, bool drawPixels) {
  // GL_BYTE 0x1400 to GL_FLOAT 0x1406 are consecutive values. Packed pixel types lie outside the
  // range and are refused, and the format plays no part here.
  if (type >= GL_BYTE && type <= GL_FLOAT) return true;
  // GL_BITMAP with GL_RGB is refused, and GL_BITMAP with GL_STENCIL_INDEX passes only when
  // drawPixels is true.
  return type == GL_BITMAP && (format == GL_COLOR_INDEX || (drawPixels && format == GL_STENCIL_INDEX));
}

void BitmapCommand::execute(void* list) {
  // An 8 by 8 command with a null bitmap counts as lost, and replaying its own size would have
  // glBitmap read through null. A size of 0 by 8 or -1 by 8 does not count: it replays as
  // recorded, so a negative size gets its error from glBitmap.
  const bool lost = bitmap == nullptr && width > 0 && height > 0;
  _qlDlm_withPackedUnpack([&] {
    if (lost) {
      glBitmap(0, 0, xorig, yorig, xmove, ymove, nullptr);
    } else {
      // The qualified name calls the base version directly; a plain execute(list) would come back
      // to this method without end.
      DlmReplayCommand::execute(list);
    }
  });
}

void PolygonStippleCommand::execute(void*) {
  _qlDlm_withPackedUnpack([this] { glPolygonStipple(mask); });
}

void PolygonStippleCommand::print(FILE* out, char* indent) {
  // Printed by hand because this command derives from Command directly and has no fields() tuple
  // to walk.
  _qlDlm_printCommand(*this, out, indent, "PolygonStippleCommand", [this, out](const char* inner) {
    _qlDlm_printField(out, inner, "mask", DlmFieldFormat::Data, mask);
  });
}

void _qlDlm_compileBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                          const GLubyte* bitmap) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  // Settling comes before the immediate call here, whereas the other handlers settle after it.
  _qlDlm_settleBefore(dlm, true);
  _qlDlm_immediate<&OcmProcRecord::glBitmap>(context, width, height, xorig, yorig, xmove, ymove, bitmap);
  auto* command = _qlDlm_newCommand<BitmapCommand>(dlm);
  if (command == nullptr) return;
  // The bitmap starts as null and is set once the copy has been tried, so the remaining fields
  // hold the call's values whatever the copy returns.
  _qlDlm_fillFields(*command, width, height, xorig, yorig, xmove, ymove, static_cast<const GLubyte*>(nullptr));
  // A refused call keeps no copy (see DlmCopyOwner).
  const bool taken = width >= 0 && height >= 0;
  bool failed = false;
  // glBitmap has no format or type parameters; its data is by definition one-bit colour indexes,
  // hence the fixed pair.
  command->bitmap = static_cast<const GLubyte*>(_qlDlm_copyImage(dlm, DlmImageStore::Command, DlmImageKind::Flat,
                                                                 width, height, 1, GL_COLOR_INDEX, GL_BITMAP,
                                                                 taken ? bitmap : nullptr, &failed));
  _qlDlm_appendCommand(dlm, command);
}

void _qlDlm_compileDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  _qlDlm_immediate<&OcmProcRecord::glDrawPixels>(context, width, height, format, type, pixels);
  _qlDlm_settleBefore(dlm, true);
  // The final true admits GL_STENCIL_INDEX, which glDrawPixels takes and the sub-image calls do
  // not.
  const bool taken = _qlDlm_imageArgsTaken(width, height, format, type, true);
  // Width, height, format and type appear twice: first to size and read the copy, then as the
  // command's own fields.
  appendFlat<DrawPixelsCommand>(dlm, width, height, format, type, taken ? pixels : nullptr, width, height, format,
                                type);
}

void _qlDlm_compilePolygonStipple(const GLubyte* mask) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DlmContext* dlm = context->dlm;
  _qlDlm_immediate<&OcmProcRecord::glPolygonStipple>(context, mask);
  auto* command = _qlDlm_newCommand<PolygonStippleCommand>(dlm);
  if (command == nullptr) return;
  // Read under the caller's current unpack modes and written packed: 32 by 32 one-bit pixels are
  // 1024 bits, which exactly fill the 128 bytes of mask. No separate copy exists, so nothing can
  // be lost once the command is allocated.
  _qlDlm_unpackImage(*_qlDlm_currentUnpack(), DlmImageKind::Flat, 32, 32, 1, GL_COLOR_INDEX, GL_BITMAP, mask,
                     command->mask);
  _qlDlm_settleBefore(dlm, false);
  _qlDlm_appendCommand(dlm, command);
}

void _qlDlm_compileTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                 GLenum type, const GLvoid* pixels) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  constexpr auto entry = &OcmProcRecord::glTexSubImage1D;
  // The target is passed twice, once to be tested and once as the first argument of the entry
  // point.
  if (ranAsProxy<entry>(context, target, target, level, xoffset, width, format, type, pixels)) return;
  DlmContext* dlm = context->dlm;
  _qlDlm_immediate<entry>(context, target, level, xoffset, width, format, type, pixels);
  _qlDlm_settleBefore(dlm, true);
  // A 1D image is checked and copied as a single row, so the height is given as 1; the command
  // itself has no height field.
  const bool taken = _qlDlm_subImageMayBeTaken(target, GL_TEXTURE_1D, level, {width}) &&
                     _qlDlm_imageArgsTaken(width, 1, format, type, false);
  appendFlat<TexSubImage1DCommand>(dlm, width, 1, format, type, taken ? pixels : nullptr, target, level, xoffset,
                                   width, format, type);
}

void _qlDlm_compileTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                 GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  constexpr auto entry = &OcmProcRecord::glTexSubImage2D;
  if (ranAsProxy<entry>(context, target, target, level, xoffset, yoffset, width, height, format, type, pixels)) {
    return;
  }
  DlmContext* dlm = context->dlm;
  _qlDlm_immediate<entry>(context, target, level, xoffset, yoffset, width, height, format, type, pixels);
  _qlDlm_settleBefore(dlm, true);
  // Both checks are needed. A width of -1 gets through the first, which looks for extents that are
  // too large, and is refused by the second.
  const bool taken = _qlDlm_subImageMayBeTaken(target, GL_TEXTURE_2D, level, {width, height}) &&
                     _qlDlm_imageArgsTaken(width, height, format, type, false);
  appendFlat<TexSubImage2DCommand>(dlm, width, height, format, type, taken ? pixels : nullptr, target, level, xoffset,
                                   yoffset, width, height, format, type);
}

void _qlDlm_compileTexImage3DEXT(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                 GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  constexpr auto entry = &OcmProcRecord::glTexImage3DEXT;
  if (ranAsProxy<entry>(context, target, target, level, internalFormat, width, height, depth, border, format, type,
                        pixels)) {
    return;
  }
  DlmContext* dlm = context->dlm;
  _qlDlm_immediate<entry>(context, target, level, internalFormat, width, height, depth, border, format, type, pixels);
  _qlDlm_settleBefore(dlm, true);
  // The target is compared here because _qlDlm_texImageArgsTaken judges only the arguments after
  // it.
  const bool taken = target == GL_TEXTURE_3D_EXT &&
                     _qlDlm_texImageArgsTaken(context, 3, level, static_cast<GLint>(internalFormat), width, height,
                                              depth, border, format, type);
  // What the device cannot hold is refused here (the immediate entry takes
  // it): an error command.
  if (taken && !_qlDlm_checkAsImmediate(context, [&] {
        return _qlOgl_checkTexImage(target, level, static_cast<GLint>(internalFormat), width, height, depth, border,
                                    format, type);
      })) {
    // Nothing has been copied or allocated at this point, so there is nothing to release.
    return;
  }
  appendVolume<TexImage3DEXTCommand>(dlm, width, height, depth, format, type, taken ? pixels : nullptr, target, level,
                                     internalFormat, width, height, depth, border, format, type);
}

void _qlDlm_compileTexSubImage3DEXT(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                    GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                    const GLvoid* pixels) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  constexpr auto entry = &OcmProcRecord::glTexSubImage3DEXT;
  if (ranAsProxy<entry>(context, target, target, level, xoffset, yoffset, zoffset, width, height, depth, format, type,
                        pixels)) {
    return;
  }
  DlmContext* dlm = context->dlm;
  _qlDlm_immediate<entry>(context, target, level, xoffset, yoffset, zoffset, width, height, depth, format, type,
                          pixels);
  _qlDlm_settleBefore(dlm, true);
  // Depth is tested here because _qlDlm_imageArgsTaken sees only width and height, and a depth of
  // -1 would pass the extent check.
  const bool taken = depth >= 0 &&
                     _qlDlm_subImageMayBeTaken(target, GL_TEXTURE_3D_EXT, level, {width, height, depth}) &&
                     _qlDlm_imageArgsTaken(width, height, format, type, false);
  appendVolume<TexSubImage3DEXTCommand>(dlm, width, height, depth, format, type, taken ? pixels : nullptr, target,
                                        level, xoffset, yoffset, zoffset, width, height, depth, format, type);
}
