// What the drawing slots share: buffer selection, the screen window, the
// CPU-access bracket and the decomposition of the ROPs that combine a
// pattern with a source.
#include "talvor2d_drawing.h"

#include <cstring>

namespace qlnt::t2d {

ULONG modeFor(const BoardInfo& board, ModeWord word, BYTE kind) {
  const ULONG value = board.engineConfig[word];
  if ((kind & kKindSecondBuffer) != 0) return (value | 0x8000) & ~0x4000u;
  return value;
}

std::uint8_t* screenWindow(const BoardInfo& board) {
  return static_cast<std::uint8_t*>(board.rangeList[kRangeScreenWindow].virtualAddress);
}

// Whole words where the window's offsets are aligned, bytes elsewhere.
void readWindow(const BoardInfo& board, std::size_t offset, BYTE* to, std::size_t bytes) {
  std::uint8_t* base = screenWindow(board);
  std::size_t i = 0;
  for (; i < bytes && (offset + i) % 4 != 0; ++i) to[i] = READ_REGISTER_UCHAR(base + offset + i);
  for (; i + 4 <= bytes; i += 4) {
    const ULONG word = READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base + offset + i));
    std::memcpy(to + i, &word, 4);
  }
  for (; i < bytes; ++i) to[i] = READ_REGISTER_UCHAR(base + offset + i);
}

void writeWindow(const BoardInfo& board, std::size_t offset, const BYTE* from, std::size_t bytes) {
  std::uint8_t* base = screenWindow(board);
  std::size_t i = 0;
  for (; i < bytes && (offset + i) % 4 != 0; ++i) WRITE_REGISTER_UCHAR(base + offset + i, from[i]);
  for (; i + 4 <= bytes; i += 4) {
    ULONG word;
    std::memcpy(&word, from + i, 4);
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base + offset + i), word);
  }
  for (; i < bytes; ++i) WRITE_REGISTER_UCHAR(base + offset + i, from[i]);
}

void postingDelay() { READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(kPostPort)); }

// Slot 6: the engine idle before the CPU touches video memory.
void Talvor2dBeginCpuAccess(Device2dPdev* device, ULONG, ULONG) {
  Engine2d engine(*device->board);
  qlp::pollUntil(kIdlePoll, [&] { return engine.read(reg::kDmaStatus) == reg::kIdleStatus; });
}

// Slot 7.
void Talvor2dEndCpuAccess(Device2dPdev*, ULONG, ULONG) { postingDelay(); }

namespace {

// One pass of a decomposed ROP: the pattern or the source, with its ROP and
// whether it reads the destination.
struct Pass {
  bool pattern;
  BYTE rop;
  bool readsDestination;
};

struct Decomposition {
  BYTE rop;
  Pass passes[3];
  unsigned count;
};

constexpr Decomposition kDecompositions[] = {
    {0x69, {{false, 0x66, false}, {true, 0xA5, false}}, 2},
    {0xB8, {{true, 0x5A, false}, {false, 0x88, false}, {true, 0x5A, false}}, 3},
    {0xC0, {{false, 0xCC, false}, {true, 0xA0, true}}, 2},
    {0xE2, {{true, 0x5A, false}, {false, 0x22, false}, {true, 0x5A, false}}, 3},
    {0xFC, {{false, 0xCC, false}, {true, 0xFA, true}}, 2},
};

}  // namespace

LONG patternSourceRop(Device2dPdev* device, Op2dRequest* request, SourcePass sourcePass) {
  const Decomposition* found = nullptr;
  for (const Decomposition& d : kDecompositions) {
    if (d.rop == request->rop) found = &d;
  }
  if (found == nullptr) return kCannotDo;
  SourcePass patternPass = nullptr;
  if ((request->flags & kRequestSolid) != 0) {
    patternPass = Talvor2dSolidFill;
  } else if ((request->flags & kRequestMonoPattern) != 0) {
    patternPass = Talvor2dPatternFill;
  } else if ((request->flags & kRequestColorPattern) != 0 && device->board->currentMode.bitsPerPixel == 8) {
    patternPass = Talvor2dColorPatternFill;
  }
  // Refused before the first pass: a pass done and a later one refused
  // would leave the destination changed under the fallback.
  if (patternPass == nullptr) return kCannotDo;
  const BYTE rop = request->rop;
  const BYTE flags = request->flags;
  const BYTE passFlags = flags & static_cast<BYTE>(~kRequestReadsPattern);
  LONG result = 0;
  for (unsigned i = 0; i < found->count && result >= 0; ++i) {
    const Pass& pass = found->passes[i];
    request->rop = pass.rop;
    request->flags = pass.readsDestination ? passFlags | kRequestReadsDestination : passFlags;
    result = pass.pattern ? patternPass(device, request) : sourcePass(device, request);
  }
  request->rop = rop;
  request->flags = flags;
  return result;
}

}  // namespace qlnt::t2d
