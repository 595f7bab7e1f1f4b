// The packed-primitive commands (ops 9 and 10): one piece of the compile
// vertex batch, a vertex block in the vertex pool, replayed through dispatch
// slot 339 between the glBegin and glEnd its flags ask for, or by the device
// module's chunks when it compiled the block.
#pragma once

#include <cstdint>
#include <utility>

#include "dlist/dlm_command.h"
#include "win32/types.h"

// Whether the current context is between glBegin and glEnd.
bool _qlDlm_insidePrimitive();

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
  // Slot 339 with a block of records.
  void replayBlock(DWORD blockFlags, std::uint32_t words, DWORD* records, void* list);
  // The piece's glBegin, records and glEnd as its flags ask for them (every
  // one for a piece of whole primitives), without the device chunks.
  void replayRecords(std::int32_t recordMode, std::uint32_t words, DWORD* records, void* list);
};

// A piece that may begin or end inside its primitive.
class PackedPrimitiveCommand : public PackedPrimitiveBase {
 public:
  PackedPrimitiveCommand(std::int32_t mode, DWORD flags, std::uint32_t numVerts, std::uint32_t vertexSize, DWORD* data)
      : PackedPrimitiveBase(DlmOp::PackedPrimitiveCommand, mode, flags, numVerts, vertexSize, data) {}
  void execute(void* list) override;
};

// A piece of whole primitives begun and ended in the list.
class FastPackedPrimitiveCommand : public PackedPrimitiveBase {
 public:
  FastPackedPrimitiveCommand(std::int32_t mode, DWORD flags, std::uint32_t numVerts, std::uint32_t vertexSize,
                             DWORD* data)
      : PackedPrimitiveBase(DlmOp::FastPackedPrimitiveCommand, mode, flags, numVerts, vertexSize, data) {}
  void execute(void* list) override;
};

// A piece whose glBegin comes before its list's first glEnd, kept when its
// records were rewritten or compiled into device chunks. Called inside a
// primitive, the list's glBegin is refused and the records go on in the
// caller's primitive, each as given (the block before any rewrite, without
// the chunks); elsewhere the piece runs as any other.
template <class Piece>
class GivenRecordsCommand final : public Piece {
 public:
  template <typename... Args>
  GivenRecordsCommand(std::int32_t givenMode, std::uint32_t givenWords, DWORD* givenRecords, Args&&... args)
      : Piece(std::forward<Args>(args)...), givenMode(givenMode), givenWords(givenWords), givenRecords(givenRecords) {}
  void execute(void* list) override {
    if (_qlDlm_insidePrimitive()) {
      this->replayRecords(givenMode, givenWords, givenRecords, list);
      return;
    }
    Piece::execute(list);
  }

  std::int32_t givenMode;
  std::uint32_t givenWords;
  DWORD* givenRecords;  // the block itself when it was not rewritten
};
