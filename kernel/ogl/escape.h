// The OPENGL_CMD sub-commands as the dispatcher hands them to their
// handlers: the board, the kernel copies of the packet and of the output
// (each at least as long as the sub-command's row in the shared table asks),
// and the handler's answer.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

#include "escape/ogl_cmd.h"
#include "ogl_image.h"

namespace qlkx {

struct CommandCall {
  OglBoard& board;
  SURFOBJ* surface;
  std::span<const std::byte> input;
  std::span<std::byte> output;

  // The packet, copied out of the input (which the dispatcher has checked
  // to be long enough).
  template <typename Packet>
  Packet packet() const {
    Packet p;
    std::memcpy(&p, input.data(), sizeof p);
    return p;
  }
};

using CommandHandler = ULONG (*)(CommandCall& call);

// Handlers that live beside the code they belong to.
ULONG readConfigValueCommand(CommandCall& call);
ULONG releaseProcessCommand(CommandCall& call);

// The device module's base name, which QLCMD_GET_DSM_NAME answers.
inline constexpr char kDsmBaseName[] = "qlbkqxdx";

}  // namespace qlkx
