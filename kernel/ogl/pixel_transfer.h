// The kernel's pixel transfers (QLCMD_READ_PIXELS and QLCMD_DRAW_PIXELS):
// the row geometry of client images, the stage chains both requests run,
// and the module's buffers.
//
// A request accepts its format and type, prepares its chain once, secures
// the client rows and the maps its transfer stage reads, and runs the chain
// row by row; a span is at most 1600 pixels. The module's buffers and the
// draw command-block state are one set for the image, used under the image
// lock the dispatcher holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "client_memory.h"
#include "escape.h"
#include "escape/ogl_cmd.h"
#include "ogl_image.h"
#include "pixel_converters.h"

namespace qlkx {

inline constexpr std::uint32_t kSpanPixels = 1600;
inline constexpr std::size_t kModuleBufferBytes = 25600;
// The stencil buffer's bits in every pixel format (the plane's byte holds
// four more that no stencil value reaches).
inline constexpr std::uint32_t kStencilValueBits = 0xF;

// The module's buffers: one span of up to 1600 pixels of up to 16 bytes, the
// staging rows of a read, one byte-swapped client row of a draw.
struct PixelModuleBuffers {
  alignas(16) std::byte pixelSpanBuffer[kModuleBufferBytes];
  alignas(16) std::byte readStagingBuffer[kModuleBufferBytes];
  alignas(16) std::byte drawSwapBuffer[kModuleBufferBytes];
};
PixelModuleBuffers& pixelBuffers();

// Components of a format and bytes of a type's component (BITMAP 1, counting
// bits); 0 for a format or type the requests refuse.
std::uint32_t formatComponents(GLenum format);
std::uint32_t typeComponentBytes(GLenum type);

// The client rows of a request, from its store block.
struct RowGeometry {
  std::uint64_t stride;       // bytes from row to row
  std::uint64_t firstRow;     // bytes from the image address to the first pixel
  std::uint32_t bitOffset;    // BITMAP: the first pixel's bit in its byte
  std::uint32_t spanPixels;   // pixels converted a row: width, at most 1600
  std::uint32_t spanElements; // components of a span
  std::uint64_t securedBytes; // from the first pixel: (height - 1) rows and a span
};

enum class GeometryResult { Done, Refused };

// The rows of a width x height image of the format and type (both accepted)
// under the store settings; Refused for negative row length or skips, an
// alignment other than 0, 1, 2, 4 or 8, or an empty rectangle.
GeometryResult OglRowGeometry(const PixelStoreBlock& store, GLenum format, GLenum type, std::uint32_t width,
                              std::uint32_t height, RowGeometry& out);

// The swap stage of a type: 0 none, 2 or 4 the element bytes.
std::uint32_t swapElementBytes(const PixelStoreBlock& store, GLenum type);

// The pixel maps in GL order, and which of them a transfer stage reads.
enum PixelMap : std::uint32_t {
  kMapIToI,
  kMapSToS,
  kMapIToR,
  kMapIToG,
  kMapIToB,
  kMapIToA,
  kMapRToR,
  kMapGToG,
  kMapBToB,
  kMapAToA,
};
inline constexpr std::uint32_t kMapsIndexToRgba = 1u << kMapIToR | 1u << kMapIToG | 1u << kMapIToB | 1u << kMapIToA;
inline constexpr std::uint32_t kMapsColour = 1u << kMapRToR | 1u << kMapGToG | 1u << kMapBToB | 1u << kMapAToA;
inline constexpr std::int32_t kMapLargest = 65536;

// The maps a request's stage reads, checked and secured; each table is the
// kernel's view of the client's for as long as the object lives.
class SecuredMaps {
 public:
  // False when a map the stage reads has a size outside 1 to 65,536, or
  // one indexed by a mask a size that is not a power of two.
  static bool acceptable(const PixelMapBlock& maps, std::uint32_t used);
  // Secures the tables of `used` (a ClientFault when one cannot be).
  SecuredMaps(const PixelMapBlock& maps, std::uint32_t used);
  SecuredMaps(const SecuredMaps&) = delete;
  SecuredMaps& operator=(const SecuredMaps&) = delete;

  std::uint32_t size(PixelMap m) const { return sizes_[m]; }
  // Entry i of a table (i below its size).
  std::int32_t intAt(PixelMap m, std::uint32_t i) const {
    std::int32_t v;
    std::memcpy(&v, static_cast<const std::byte*>(tables_[m]) + std::size_t{i} * 4, sizeof v);
    return v;
  }
  float floatAt(PixelMap m, std::uint32_t i) const {
    float v;
    std::memcpy(&v, static_cast<const std::byte*>(tables_[m]) + std::size_t{i} * 4, sizeof v);
    return v;
  }

 private:
  std::uint32_t sizes_[QL_PIXEL_MAPS] = {};
  const void* tables_[QL_PIXEL_MAPS] = {};
  std::optional<ClientRange> ranges_[QL_PIXEL_MAPS];
};

// What the transfer stages read: the transfer block and the secured maps.
struct TransferState {
  const PixelTransferBlock& transfer;
  const SecuredMaps& maps;
};

// v shifted by indexShift (left for a positive count, arithmetically right
// for a negative one; 0 and the sign fill from 32 on) plus indexOffset.
std::uint32_t shiftedIndex(std::uint32_t v, std::int32_t shift, std::int32_t offset);
// The index transfers of both directions: the shifted index masked to 8
// bits; through I_TO_I or S_TO_S (indexed by the shifted index under the
// map's mask), masked to 8 bits; through the four I_TO maps into a packed
// colour (red in bits 7-0).
void OglIndexShiftOffset(std::uint32_t* span, std::uint32_t count, const TransferState& state);
void OglReadIndexMap(std::uint32_t* span, std::uint32_t count, const TransferState& state);
void OglReadStencilMap(std::uint32_t* span, std::uint32_t count, const TransferState& state);
void OglIndexToRgba(std::uint32_t* span, std::uint32_t count, const TransferState& state);

// Whether the pool and the blocks of `blocks` are in place.
bool poolBlocksPresent(const BoardInfo& info, std::initializer_list<std::size_t> blocks);

// The stage shapes of both chains. A transfer stage works on the span in
// place; a bitmap packer or unpacker takes the first pixel's bit offset.
using SpanTransfer = void (*)(std::uint32_t* span, std::uint32_t count, const TransferState& state);
using BitmapConverter = void (*)(const void* from, void* to, std::uint32_t count, std::uint32_t bitOffset);
using SwapStage = void (*)(const void* from, void* to, std::uint32_t elements);

// ---- The read chain ----

struct PixelRead;

struct ReadStageChain {
  void (*fastPath)(PixelRead& read, std::byte* firstRow, std::uint64_t stride);
  void (*begin)(PixelRead& read);
  void (*reader)(const std::uint32_t* raw, std::uint32_t* span, std::uint32_t count);
  SpanTransfer transfer;
  PixelConverter packer;
  BitmapConverter bitmapPacker;
  SwapStage swap;
  void (*end)(PixelRead& read);
  const std::uint32_t* (*fetch)(PixelRead& read);
  // The maps the transfer stage reads; whether the span is wide, and whether
  // the transfer stage takes four words a pixel.
  std::uint32_t mapsUsed;
  bool wide;
  bool wideTransfer;
  // The fetch state.
  std::uint32_t engineWidth;    // pixels the engine returns a row
  std::uint32_t stagingStride;  // bytes
  std::uint32_t rowsPerChunk;
  std::uint32_t rowsTaken;
  std::uint32_t rowsDone;
  std::uint32_t chunksTaken;
  std::byte* rows;  // the rows of the chunk taken last
};

struct PixelRead {
  BoardInfo& info;
  const QlReadPixelsPacket& packet;
  ReadStageChain& chain;
  std::uint32_t spanPixels;
};

// Fills the chain; 1 for a source layout outside the six codes.
int OglPrepareReadStages(const QlReadPixelsPacket& packet, ReadStageChain& chain);

// ---- The draw chain ----

// The draw's copy of the raster position and zoom (16.16); rasterY moves
// by zoomY after every source row, kept wide so that it never overflows.
struct DrawPixelsPosition {
  std::int64_t rasterX;
  std::int64_t rasterY;
  std::int32_t zoomX;
  std::int32_t zoomY;
  std::uint32_t rasterDepth;
  std::int32_t fogIndexOffset;
  std::uint32_t depthCommand;  // its register bits only
};

struct PixelDraw;

struct DrawStageChain {
  void (*begin)(PixelDraw& draw);
  SwapStage swap;
  PixelConverter unpacker;
  BitmapConverter bitmapUnpacker;
  SpanTransfer transfer;
  void (*writer)(PixelDraw& draw, const std::uint32_t* span, std::uint32_t count);
  void (*end)(PixelDraw& draw);
  std::uint32_t mapsUsed;
};

struct PixelDraw {
  BoardInfo& info;
  DrawPixelsPosition position;
  RECTL window;  // the window's client rectangle, for the depth points
};

int OglPrepareDrawStages(const QlDrawPixelsPacket& packet, DrawStageChain& chain);

// The handlers' work once the context is validated.
void OglReadPixels(BoardInfo& info, const QlReadPixelsPacket& packet);
void OglDrawPixels(BoardInfo& info, const QlDrawPixelsPacket& packet, const RECTL& window);

// The requests.
ULONG readPixelsCommand(CommandCall& call);
ULONG drawPixelsCommand(CommandCall& call);

}  // namespace qlkx
