// The initial register image a context writes at its first make-current.
#pragma once

#include "dsm/dsm_private_context.h"

// hardwareCaps bits that extend the image.
inline constexpr DWORD QL_CAPS_GEOMETRY = 0x1;  // the geometry accelerator's registers follow
inline constexpr DWORD QL_CAPS_TEXTURE = 0x80;  // the current texture coordinate follows

// Writes the image from the record's shadows at cmdPtr, every group a call
// of its own (with the page test before it), and stores cmdPtr.
void dsmWriteRegisterImage(DsmPrivateContext* record);
