// The packed-primitive commands (ops 9 and 10): one piece of the compile
// vertex batch, a vertex block in the vertex pool, replayed through dispatch
// slot 339 between the glBegin and glEnd its flags ask for, or by the device
// module's chunks when it compiled the block.
#pragma once

#include <cstdint>

#include "dlist/dlm_command.h"
#include "win32/types.h"

class PackedPrimitiveBase : public Command {
 public:
  void destroy(std::uint32_t flag) override;
  void print(FILE* out, char* indent) override;

  std::int32_t mode;         // GL primitive mode, -1 for a piece that continues a primitive
  DWORD flags;               // layout with the begin and end bits (op 10: masked with 0x3FFFFFFF)
  std::uint32_t numVerts;    // words of the vertex block, segment headers included
  std::uint32_t vertexSize;  // words per record
  DWORD* data;               // the vertex block
  void* deviceHandle;        // from the device module, or null

 protected:
  PackedPrimitiveBase(DlmOp code, std::int32_t mode, DWORD flags, std::uint32_t numVerts, std::uint32_t vertexSize,
                      DWORD* data)
      : Command(code), mode(mode), flags(flags), numVerts(numVerts), vertexSize(vertexSize), data(data),
        deviceHandle(nullptr) {}
  ~PackedPrimitiveBase() = default;
  // Runs the device chunks of the handle; false without a handle.
  bool executeChunks();
  // Slot 339 with the block.
  void replayBlock(DWORD blockFlags, void* list);
};

// A piece that may begin or end inside its primitive.
class PackedPrimitiveCommand final : public PackedPrimitiveBase {
 public:
  PackedPrimitiveCommand(std::int32_t mode, DWORD flags, std::uint32_t numVerts, std::uint32_t vertexSize, DWORD* data)
      : PackedPrimitiveBase(DlmOp::PackedPrimitiveCommand, mode, flags, numVerts, vertexSize, data) {}
  void execute(void* list) override;
};

// A piece of whole primitives begun and ended in the list.
class FastPackedPrimitiveCommand final : public PackedPrimitiveBase {
 public:
  FastPackedPrimitiveCommand(std::int32_t mode, DWORD flags, std::uint32_t numVerts, std::uint32_t vertexSize,
                             DWORD* data)
      : PackedPrimitiveBase(DlmOp::FastPackedPrimitiveCommand, mode, flags, numVerts, vertexSize, data) {}
  void execute(void* list) override;
};
