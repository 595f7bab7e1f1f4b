// The hardware-context manager: which HwContext owns the engine, and the
// saving and restoring of a 3D context's engine state when another client
// takes the engine. Its four calls are HwContextInterface words 2 to 5.
#pragma once

#include <cstdint>

#include "display/utility.h"

namespace qlut {

struct ContextManager {
  std::uint32_t zero;
  HwContext* current;  // the engine's owner; null for the default owner
  BoardInfo* board;
  PoolInterface* pool;
  std::uint32_t textureUnits;  // 0 to 3
  PoolBlock* saveProgram;      // type 0, built once
  std::uint32_t saveProgramLength;  // bytes
  PoolBlock* restoreProgram;   // type 0, built per restore
  PoolBlock* bounce;           // type 1: the save image of a context without a save block
};

// Creates the manager and fills the board's HwContextInterface; 0, or -1
// with nothing left behind.
LONG createManager(BoardInfo* board, PoolInterface* pool);

LONG allocContext(void* manager, std::uint8_t* requestFlags, HwContext** context);
LONG freeContext(void* manager, HwContext* context);
LONG switchContext(void* manager, HwContext* context);
LONG releaseManager(void* manager);

}  // namespace qlut
