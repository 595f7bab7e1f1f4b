// The display driver's record of one board and what it shares with the
// kernel helper images it loads by name: the helper configuration read from
// the device key, and the input and output tables of the helper entries.
//
// The display driver keeps one BoardRecord per board (eight slots, indexed
// by the board index) and hands it to the utility image (its BoardInfo
// part), to the DirectDraw image (per PDEV) and to the kernel OpenGL
// extension (per board). Records keep their documented word order; a word
// that holds an address, a handle or a procedure is pointer-sized. The
// 32-bit build checks the documented sizes and offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ddk/eng.h"
#include "miniport/board_info.h"
#include "win32/types.h"

struct HelperConfigTable;

// BoardRecord::directDrawFlags bit 0: a DirectDraw instance of the board is
// enabled.
inline constexpr std::uint32_t kDirectDrawEnabled = 0x1;

struct BoardRecord {
  std::uint32_t reserved0;
  std::uint32_t directDrawFlags;
  std::uint32_t reserved8[2];
  HelperConfigTable* helperConfig;  // the driver's helper configuration
  std::int32_t glClaimCount;        // OpenGL claims on offscreen memory
  std::int32_t directDrawCount;     // enabled DirectDraw instances of the board
  std::uint32_t reserved28;
  HANDLE openGlImage;  // the loaded kernel OpenGL extension, null while none
  PDev* pdevList;      // the board's newest PDEV
  BoardInfo info;
};

// The number of boards the driver keeps records for (board indices 0 to 7).
inline constexpr std::size_t kBoardSlots = 8;

// One row of the helper configuration: the helper image, its entry point and
// two flag fields that no part of the system interprets.
struct HelperConfigRow {
  char DriverName[16];             // narrowed, at most 15 characters
  char EntryPoint[32];             // narrowed, at most 31 characters
  std::uint8_t ConfigFlagsDI[16];  // the value's first 16 bytes, raw
  std::uint8_t ConfigFlagsDS[16];
};

// The rows, in table order; each row's values are named after it
// ("QlUtils.DriverName", "OpenGL.EntryPoint", "Display.ConfigFlags.DS", ...).
enum class HelperRow : std::uint8_t { Display, DirectDraw, Direct3D, OpenGL, QlUtils, Count };
inline constexpr const char* kHelperRowNames[] = {"Display", "DirectDraw", "Direct3D", "OpenGL", "QlUtils"};
static_assert(std::size(kHelperRowNames) == static_cast<std::size_t>(HelperRow::Count));

struct HelperConfigTable {
  HelperConfigRow rows[static_cast<std::size_t>(HelperRow::Count)];

  HelperConfigRow& operator[](HelperRow row) { return rows[static_cast<std::size_t>(row)]; }
  const HelperConfigRow& operator[](HelperRow row) const { return rows[static_cast<std::size_t>(row)]; }
};

// The kernel OpenGL extension's entry: its input record and its output table.
struct OglHelperIn {
  BoardRecord* board;
  PFN_MiniportReadRegistry readRegistry;
  PFN_MiniportWriteRegistry writeRegistry;
};

struct OglEntries {
  LONG (*pfnDescribePixelFormat)(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd, PIXELFORMATDESCRIPTOR* ppfd);
  BOOL (*pfnSetPixelFormat)(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd);
  BOOL (*pfnSwapBuffers)(SURFOBJ* pso, WNDOBJ* pwo);
  ULONG (*pfnEscape)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
  // Non-zero while the image serves the board: any kernel context, window
  // record or texture allocation exists. The image must not be unloaded
  // then.
  ULONG (*pfnInUse)(BoardRecord* board);
  // After every mode set of the board, with the engine-reset flag.
  void (*pfnModeChanged)(BoardRecord* board, UCHAR engineReset);
};

// The DirectDraw image's entry (one instance per PDEV): its input record and
// its output table, both inside the PDEV.
struct DdHalContext;
struct DdHelperIn {
  BoardRecord* board;
};

struct DdEntries {
  BOOL (*pfnGetDirectDrawInfo)(PDev* pdev, DD_HALINFO* halInfo, DWORD* heapCount, VIDEOMEMORY* heaps,
                               DWORD* fourCcCount, DWORD* fourCcCodes);
  BOOL (*pfnEnableDirectDraw)(PDev* pdev, DD_CALLBACKS* callbacks, DD_SURFACECALLBACKS* surfaceCallbacks,
                              DD_PALETTECALLBACKS* paletteCallbacks);
  void (*pfnDisableDirectDraw)(PDev* pdev);
  DdHalContext* context;  // the image's context, freed by the display driver
};

// The helper entries (found by the names in the helper configuration):
// fp14_init's answer is not used; fp12_init_if answers 0, or a failure.
using PFN_OglHelperInit = ULONG (*)(OglHelperIn* in, OglEntries* entries);
using PFN_DdHelperInit = LONG (*)(DdHelperIn* in, DdEntries* entries);

// The escape that unloads the kernel OpenGL extension and loads it again.
inline constexpr ULONG QLESC_RELOAD_OPENGL = 17010;

static_assert(sizeof(HelperConfigRow) == 80);
static_assert(offsetof(HelperConfigRow, EntryPoint) == 16);
static_assert(offsetof(HelperConfigRow, ConfigFlagsDI) == 48);
static_assert(offsetof(HelperConfigRow, ConfigFlagsDS) == 64);
static_assert(sizeof(HelperConfigTable) == 400);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(BoardRecord) == 784);
static_assert(offsetof(BoardRecord, directDrawFlags) == 4);
static_assert(offsetof(BoardRecord, helperConfig) == 16);
static_assert(offsetof(BoardRecord, glClaimCount) == 20);
static_assert(offsetof(BoardRecord, directDrawCount) == 24);
static_assert(offsetof(BoardRecord, openGlImage) == 32);
static_assert(offsetof(BoardRecord, pdevList) == 36);
static_assert(offsetof(BoardRecord, info) == 40);
static_assert(sizeof(OglHelperIn) == 12);
static_assert(sizeof(OglEntries) == 24);
static_assert(offsetof(OglEntries, pfnInUse) == 16);
static_assert(offsetof(OglEntries, pfnModeChanged) == 20);
static_assert(sizeof(DdHelperIn) == 4);
static_assert(sizeof(DdEntries) == 16);
#endif
