// The DirectDraw image's context for one PDEV (`DdHalContext`): allocated by
// the image's entry, handed to the display driver in `DdEntries::context`
// and freed by the display driver when it unloads the image. Only the
// image looks inside; the display driver sees its size.
//
// Fields keep their documented order: a word that holds an address or a
// procedure is pointer-sized. The 32-bit build checks the documented sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/directdraw.h"
#include "display/board_record.h"
#include "display/utility.h"

struct DdHalModule;
struct DdSurfaceDescription;
struct DdBlitRequest;

// The module's slots. A slot the board does not offer answers -2.
using PFN_DdModuleCall = LONG (*)(DdHalModule* module);
using PFN_DdModuleFlip = LONG (*)(DdHalModule* module, const DdSurfaceDescription* current,
                                  const DdSurfaceDescription* target);
using PFN_DdModuleBlit = LONG (*)(DdHalModule* module, const DdBlitRequest* request);
using PFN_DdModuleWait = LONG (*)(DdHalModule* module, ULONG mode);
using PFN_DdModuleRange = void (*)(DdHalModule* module, MemoryRange* range);
using PFN_DdModuleUnsupported = LONG (*)(DdHalModule* module, const void* request);

// The HAL module record: the board, the module's private block, the
// DirectDraw client of the engine, then the slots.
struct DdHalModule {
  BoardInfo* board;
  void* privateBlock;     // kDdPrivateBytes, allocated at the first DdGetDirectDrawInfo of an enable
  HwContext* hwContext;   // the engine client, likewise
  PFN_DdModuleCall setupMode;
  PFN_DdModuleCall beginAccess;
  PFN_DdModuleCall endAccess;
  std::uint32_t word0;
  PFN_DdModuleFlip flip;
  PFN_DdModuleUnsupported unsupported0;
  PFN_DdModuleBlit blit;  // only with the blit switch
  std::uint32_t words1[3];
  PFN_DdModuleUnsupported updateOverlay;
  PFN_DdModuleUnsupported setOverlayPosition;
  std::uint32_t word2;
  PFN_DdModuleCall isBusy;
  PFN_DdModuleCall flipStatus;
  PFN_DdModuleWait waitVerticalBlank;
  PFN_DdModuleRange copyFrameBufferRange;
};

// The colour keys DdSetColorKey keeps, in this order.
enum DdKeySlot : std::size_t { kDdSourceBlitKey, kDdDestinationBlitKey, kDdSourceOverlayKey, kDdDestinationOverlayKey };
inline constexpr std::size_t kDdCapabilityWords = 23;
inline constexpr FLATPTR kDdNoPendingFlip = ~FLATPTR{0};

struct DdHalContext {
  BoardRecord* board;
  FLATPTR pendingFlip;       // the surface a flip is leaving, kDdNoPendingFlip when none
  DDCOLORKEY keys[4];        // DdKeySlot
  std::uint32_t caps[kDdCapabilityWords];
  DdHalModule module;
  std::uint8_t* lastMapping;  // where the frame buffer was last mapped into a process
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DdHalModule) == 80);
static_assert(sizeof(DdHalContext) == 216);
static_assert(offsetof(DdHalContext, keys) == 8);
static_assert(offsetof(DdHalContext, caps) == 40);
static_assert(offsetof(DdHalContext, module) == 132);
static_assert(offsetof(DdHalContext, lastMapping) == 212);
#endif
