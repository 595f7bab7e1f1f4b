// Client images copied into lists: the packed layout, its size and the
// unpacker that reads a client image under the current unpack modes.
//
// The packed layout: for GL_BITMAP each row is ceil(width x components / 8)
// bytes, most significant bit first, the unused low bits of a row's last
// byte cleared; for any other type each row is width x components x
// component bytes in native byte order. Rows and images follow one another
// without padding, so the packed unpack modes below (alignment 1, nothing
// skipped) describe a copy exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dlist/dlm_module.h"
#include "gl/gl.h"
#include "icd/ogl_pixel_blocks.h"

// Bytes per component: 1 for GL_BYTE and GL_UNSIGNED_BYTE, 2 for GL_SHORT and
// GL_UNSIGNED_SHORT, 4 for any other type.
int _qlDlm_typeSize(GLenum type);
// Components per pixel: 3 for GL_RGB and GL_BGR_EXT, 4 for GL_RGBA and
// GL_BGRA_EXT, 2 for GL_LUMINANCE_ALPHA, 1 for any other format.
int _qlDlm_formatComponents(GLenum format);
// Bytes of the packed copy, in 64 bits (a negative size counts as 0).
std::uint64_t _qlDlm_imageSize(GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type);

// The largest copy a list takes; a larger image is GL_OUT_OF_MEMORY.
inline constexpr std::uint64_t QL_DLM_MAX_IMAGE_BYTES = 0x7FFFFFFF;

// Which calls an image comes from: skip images and image height apply to the
// 3D calls' images only.
enum class DlmImageKind { Flat, Volume };

// Copies the client image at source into destination (at least
// _qlDlm_imageSize bytes) in the packed layout, reading it under the unpack
// modes given.
void _qlDlm_unpackImage(const PixelStoreBlock& unpack, DlmImageKind kind, GLsizei width, GLsizei height,
                        GLsizei depth, GLenum format, GLenum type, const void* source, void* destination);

// Where a copy lives: the list's command pool (freed with the list) or the
// tracked process pool (freed by the command's destroy).
enum class DlmImageStore { Command, Process };

// The packed copy of a client image for a command of the current context's
// open list, read under its unpack modes. Null without an error when there
// is nothing to copy (no bytes, or no client pointer); null with
// GL_OUT_OF_MEMORY recorded, and nothing read, when the copy is larger than
// QL_DLM_MAX_IMAGE_BYTES or its store cannot give it (then *failed is set).
void* _qlDlm_copyImage(DlmContext* dlm, DlmImageStore store, DlmImageKind kind, GLsizei width, GLsizei height,
                       GLsizei depth, GLenum format, GLenum type, const void* pixels, bool* failed);

// The default unpack modes a list's image command replays under: what the
// packed layout needs.
inline constexpr PixelStoreBlock QL_DLM_PACKED_UNPACK = {0, 0, {0, 0}, 0, 0, 0, 1, 0, 0};

// Runs `replay` with the context's unpack modes set to the packed layout's,
// the caller's modes given back after (the device module told both times).
template <typename Replay>
void _qlDlm_withPackedUnpack(Replay replay);
void _qlDlm_installUnpack(const PixelStoreBlock& modes);
const PixelStoreBlock* _qlDlm_currentUnpack();

template <typename Replay>
void _qlDlm_withPackedUnpack(Replay replay) {
  const PixelStoreBlock* current = _qlDlm_currentUnpack();
  if (current == nullptr) return;
  const PixelStoreBlock saved = *current;
  _qlDlm_installUnpack(QL_DLM_PACKED_UNPACK);
  replay();
  _qlDlm_installUnpack(saved);
}
