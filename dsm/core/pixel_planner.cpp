// The pixel stage planner and runner (see pixel_planner.h).
#include "core/pixel_planner.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/dsm_current.h"
#include "core/dsm_slots.h"
#include "core/pixel_hw_stages.h"
#include "core/pixel_sw_stages.h"
#include "icd/icd_context.h"

namespace {

// Chooses and runs the chain of stages that carries pixels between the client and the frame
// buffer. Tables list candidate stages with the letters they cover, the state they need and the
// pixel classes on their two sides. dsmInitPixelPipelines gathers, per pipeline, the state bits
// its candidates test; dsmPixelPipelineStale compares those bits with the snapshot of the last
// plan, and dsmPlanPixelStages builds a new chain and snapshot. dsmRunPixelStages then passes the
// image from stage to stage through two scratch images kept in the record. Initialization has to
// come first, since both the test and the snapshot use its masks.
constexpr INT kScratchPool = 2;

// A procedure that can be called, unlike nullptr: the runner calls it and goes on to the next
// stage, while a null procedure ends the run.
constexpr DsmPixelProc kNothing = _qlTalvorDSM_doNothing<DsmPixelProc>;

// A record whose value and mask are equal in every condition that has one.
constexpr DsmPixelRasterizer stage(DWORD letters, DWORD state, DWORD stateMask, DWORD remfMask, DWORD rmmf,
                                   DWORD classA, DWORD classB, DsmPixelProc proc, const char* name) {
  // The remfMask bits must be clear in the record, as their value is 0, whereas the rmmf bits must
  // be set, being both value and mask. The bidFlagsFront condition has an empty mask and so holds
  // for every record built here.
  return {letters, state, stateMask, 0, remfMask, rmmf, rmmf, 0, 0, classA, classA, classB, classB, proc, name};
}

// As a remfMask this refuses the stage as soon as one of these bits is set in remf.
constexpr DWORD kTextures = 0xE000;
constexpr DWORD kSimpleDraw = 0xE0DB;
constexpr DWORD kSimpleBitmap = 0xE019;
constexpr DWORD kSimpleWrite = 0x20000;  // RMMF_FB_SIMPLE_WRITE
constexpr DWORD kUnpackPlain = DSM_PIXEL_UNPACK_PLAIN;
// The flag's bit used as a mask: a record with state 0 needs the flag clear, and one with this
// value as its state as well needs it set.
constexpr DWORD kNoSplit = DSM_PIXEL_READ_SPLIT;

// clang-format off
constexpr DsmPixelRasterizer kImageStages[] = {
  //     letters state      stateMask  remfMask     rmmf         classA     classB     proc
  stage(0x43, 0,           0,         kTextures,   0,           0x2200301, 0x2200301, _qlTalvorDSM_copyBLT, "_qlTalvorDSM_copyBLT(GFP)"),
  stage(0x23, kUnpackPlain, kUnpackPlain, kTextures, 0,         0x200100,  0x200300,  kNothing, "_qlTalvorDSM_fastDrawPixelsRGBA(UFP)"),
  stage(0x23, kUnpackPlain, kUnpackPlain, kTextures, 0,         0x200080,  0x200300,  kNothing, "_qlTalvorDSM_fastDrawPixelsRGB(UFP)"),
  stage(0x03, 0,           0,         0,           0,           0x2000004, 0x2000004, _qlTalvorDSM_drawDepth, "_qlTalvorDSM_drawDepth(FP)"),
  stage(0x03, 0,           kNoSplit,  0,           0,           0x2000001, 0x2000001, nullptr, "hw_index(FP)"),
  stage(0x03, 0,           kNoSplit,  0,           0,           0x200382,  0x200382,  nullptr, "hw_rgba_or_sten(FP)"),
  stage(0x48, 0x800000,    0xC00000,  0,           0,           0x200200,  0x200100,  _qlTalvorDSM_readPixelGetPackRGBA8880, "_qlTalvorDSM_readPixelGetPackRGBA8880(GP)"),
  stage(0x40, 0,           0,         0,           0,           0x200382,  0x200382,  _qlTalvorDSM_readPixelGetRGBA8888, "_qlTalvorDSM_readPixelGetRGBA8888(G)"),
  stage(0x40, 0,           0,         0,           0,           0x2000005, 0x2000005, _qlTalvorDSM_readPixelGetIndex, "_qlTalvorDSM_readPixelGetIndex(G)"),
  stage(0x37, 0,           0,         kSimpleDraw, kSimpleWrite, 0,        0,         kNothing, "_qlDSM_drawPixelFastZoomRasterizer(UXZFP)"),
  stage(0x27, 0,           0,         kSimpleDraw, kSimpleWrite, 0,        0,         kNothing, "_qlDSM_drawPixelFastZoomRasterizer(UZFP)"),
  stage(0x37, 0,           0,         0,           0,           0,         0,         kNothing, "_qlDSM_drawPixelRasterizer(UXZFP)"),
  stage(0x33, 0,           0x4,       0,           0,           0,         0,         kNothing, "_qlDSM_drawPixelNoZoomRasterizer(UXFP)"),
  stage(0x27, 0,           0,         0,           0,           0,         0,         kNothing, "_qlDSM_drawPixelRasterizer(UZFP)"),
  stage(0x23, 0,           0x4,       0,           0,           0,         0,         kNothing, "_qlDSM_drawPixelNoZoomRasterizer(UFP)"),
  stage(0x34, 0,           0,         0,           0,           0,         0x200382,  kNothing, "_qlDSM_drawPixelRasterizer(UXZ)"),
  stage(0x24, 0,           0,         0,           0,           0,         0x200382,  kNothing, "_qlDSM_drawPixelRasterizer(UZ)"),
  stage(0x30, 0,           0,         0,           0,           0,         0x200382,  kNothing, "_qlDSM_drawPixelNoZoomRasterizer(UX)"),
  stage(0x20, 0,           0,         0,           0,           0,         0x200382,  kNothing, "_qlDSM_drawPixelNoZoomRasterizer(U)"),
  stage(0x34, 0,           0,         0,           0,           0,         0x2000005, kNothing, "_qlDSM_drawPixelRasterizer(UXZ)"),
  stage(0x24, 0,           0,         0,           0,           0,         0x2000005, kNothing, "_qlDSM_drawPixelRasterizer(UZ)"),
  stage(0x30, 0,           0,         0,           0,           0,         0x2000005, kNothing, "_qlDSM_drawPixelNoZoomRasterizer(UX)"),
  stage(0x20, 0,           0,         0,           0,           0,         0x2000005, kNothing, "_qlDSM_drawPixelNoZoomRasterizer(U)"),
  stage(0x17, 0,           0,         0,           0,           0x4000100, 0,         kNothing, "_qlDSM_drawPixelRasterizer(XZFP)"),
  stage(0x07, 0,           0,         0,           0,           0x4000100, 0,         kNothing, "_qlDSM_drawPixelRasterizer(ZFP)"),
  stage(0x13, 0,           0,         0,           0,           0x4000100, 0,         kNothing, "_qlDSM_drawPixelNoZoomRasterizer(XFP)"),
  stage(0x14, kNoSplit,    kNoSplit,  0,           0,           0,         0,         kNothing, "_qlDSM_drawPixelRasterizer(XZ)"),
  stage(0x04, kNoSplit,    kNoSplit,  0,           0,           0,         0,         kNothing, "_qlDSM_drawPixelRasterizer(Z)"),
  stage(0x10, kNoSplit,    kNoSplit,  0,           0,           0,         0,         kNothing, "_qlDSM_drawPixelNoZoomRasterizer(X)"),
  stage(0x03, 0,           0,         0,           0,           0x4000100, 0,         kNothing, "_qlDSM_drawPixelNoZoomRasterizer(FP)"),
  stage(0x58, 0,           0,         0,           0,           0,         0,         _qlDSM_readPixelRasterizer, "_qlDSM_readPixelRasterizer(GXP)"),
  stage(0x48, 0,           0,         0,           0,           0,         0,         _qlDSM_readPixelRasterizer, "_qlDSM_readPixelRasterizer(GP)"),
  stage(0x40, 0,           0,         0,           0,           0,         0,         _qlDSM_readPixelRasterizer, "_qlDSM_readPixelRasterizer(G)"),
  stage(0x18, 0,           0,         0,           0,           0x200382,  0,         _qlDSM_readPixelRasterizer, "_qlDSM_readPixelRasterizer(XP)"),
  stage(0x08, 0,           0,         0,           0,           0x200382,  0,         _qlDSM_readPixelRasterizer, "_qlDSM_readPixelRasterizer(P)"),
  stage(0x18, 0,           0,         0,           0,           0x2000005, 0,         _qlDSM_readPixelRasterizer, "_qlDSM_readPixelRasterizer(XP)"),
  stage(0x08, 0,           0,         0,           0,           0x2000005, 0,         _qlDSM_readPixelRasterizer, "_qlDSM_readPixelRasterizer(P)"),
  {},
};

// Earlier records win. With a plain unpack and a matching class the client's rows go straight out.
// Otherwise a matching class takes the 0x03 record, whose null procedure ends the run, with the
// 0x20 record preparing the rows before it. A class that does not match falls through to the
// software stages, the simple one first if its remf bits are clear.
constexpr DsmPixelRasterizer kBitmapStages[] = {
  stage(0x23, kUnpackPlain, kUnpackPlain, 0,       0,           DSM_CLASS_BITMAP, DSM_CLASS_BITMAP, _qlTalvorDSM_fastBitmap, "_qlTalvorDSM_fastBitmap(UFP)"),
  stage(0x03, 0,           0,         0,           0,           DSM_CLASS_BITMAP, DSM_CLASS_BITMAP, nullptr, "hw_bitmap(FP)"),
  stage(0x23, 0,           0,         kSimpleBitmap, 0,         0,         0,         _qlDSM_bitmapSimpleRasterizer, "_qlDSM_bitmapSimpleRasterizer(UFP)"),
  stage(0x23, 0,           0,         0,           0,           0,         0,         _qlDSM_bitmapRasterizer, "_qlDSM_bitmapRasterizer(UFP)"),
  stage(0x20, 0,           0,         0,           0,           DSM_CLASS_BITMAP, DSM_CLASS_BITMAP, _qlDSM_bitmapRasterizer, "_qlDSM_bitmapRasterizer(U)"),
  {},
};
// clang-format on

static_assert(std::size(kImageStages) == 38 && std::size(kBitmapStages) == 6);

// The class bits: X(format or type, bit).
struct ClassBit {
  // Pairs a GL format or type with its bit in a class word. Format bits and type bits do not
  // overlap, so one word holds both.
  GLenum value;
  DWORD bit;
};
constexpr GLenum kRgba4 = 0x8056;
constexpr GLenum kRgb5A1 = 0x8057;
constexpr GLenum kIntensity = 0x8049;
constexpr GLenum kR3G3B2 = 0x2A10;
constexpr GLenum kBgrExt = 0x80E0;
constexpr GLenum kBgraExt = 0x80E1;

// In the order decoding looks for them.
constexpr ClassBit kFormatBits[] = {
    {GL_COLOR_INDEX, 0x1},    {GL_RGB, 0x80},     {DSM_FORMAT_BITMAP, 0x200}, {GL_RGBA, 0x100},
    {kBgrExt, 0x2000},        {kBgraExt, 0x4000}, {kRgb5A1, 0x8000},          {GL_STENCIL_INDEX, 0x2},
    {GL_DEPTH_COMPONENT, 0x4}, {GL_RED, 0x8},     {GL_GREEN, 0x10},           {GL_BLUE, 0x20},
    {GL_ALPHA, 0x40},         {GL_LUMINANCE, 0x400}, {GL_LUMINANCE_ALPHA, 0x800}, {kIntensity, 0x1000},
};
constexpr ClassBit kTypeBits[] = {
    {GL_UNSIGNED_BYTE, 0x200000}, {GL_BYTE, 0x100000}, {GL_SHORT, 0x400000},  {GL_UNSIGNED_SHORT, 0x800000},
    {GL_INT, 0x1000000},          {GL_UNSIGNED_INT, 0x2000000}, {GL_FLOAT, 0x4000000}, {GL_BITMAP, 0x8000000},
    {kRgba4, 0x80000},            {kR3G3B2, 0x10000000},
};

// A value missing from the table gives 0, so an unknown format or type just adds no bit to the
// class.
DWORD bitOf(std::span<const ClassBit> bits, GLenum value) {
  for (const ClassBit& b : bits) {
    if (b.value == value) return b.bit;
  }
  return 0;
}

// The first table entry whose bit is in the mask wins, so table order decides when several are
// set: 0x200382 has the bits of GL_RGB, GL_RGBA, DSM_FORMAT_BITMAP and GL_STENCIL_INDEX and
// decodes to GL_RGB. With no bit set, out keeps its old value, which dsmRunPixelStages relies on.
bool decodePart(std::span<const ClassBit> bits, DWORD mask, GLenum* out) {
  for (const ClassBit& b : bits) {
    if ((mask & b.bit) != 0) {
      *out = b.value;
      return true;
    }
  }
  return false;
}

const DiPublicContext* currentDi() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  return context != nullptr ? context->diPublic : nullptr;
}

void recordError(const DiPublicContext* di, GLenum code) {
  if (di != nullptr && di->setError != nullptr) di->setError(code);
}

// The state word of a pipeline.
DWORD stateWord(const DsmPrivateContext& record, DWORD letters) {
  // The pipeline's own letters replace those in pixelPathFlags, which belong to whatever ran last.
  // That lets a record test letters as state: the ones with mask 0x4 and value 0 refuse a pipeline
  // that has that letter.
  return letters | (record.pixelPathFlags & ~PIXEL_STAGE_LETTERS);
}

// The four masked comparisons must all hold; an empty mask with value 0 is no condition at all.
bool conditionsHold(const DsmPixelRasterizer& r, const DsmPrivateContext& record, DWORD state) {
  return (state & r.stateMask) == r.stateValue && (record.remf & r.remfMask) == r.remfValue &&
         (record.rmmf & r.rmmfMask) == r.rmmfValue && (record.bidFlagsFront & r.bfdMask) == r.bfdValue;
}

// Two's complement: 0x34 gives 0x04, and 0 gives 0.
DWORD lowestBit(DWORD v) { return v & (~v + 1); }
// 0x23 gives 0x3F. For the top bit the shift wraps to 0 and the subtraction yields all ones, which
// is still right.
DWORD bitsUpTo(DWORD highest) { return highest == 0 ? 0 : (std::bit_floor(highest) << 1) - 1; }

// R covers the lowest remaining letter and every remaining letter up to
// its own highest.
bool contiguousFromBottom(DWORD letters, DWORD remaining) { return letters == (remaining & bitsUpTo(letters)); }
// R covers exactly the remaining letters at or above its lowest.
bool contiguousFromTop(DWORD letters, DWORD remaining) {
  // With 0x48 remaining, 0x40 passes, but 0x08 fails because 0x40 above it would be left over.
  return letters == (remaining & ~(lowestBit(letters) - 1));
}

// Finds the next stage on the way from the frame buffer to the client. current is the class the
// stage must have on the side nearer the frame buffer: formatB when drawing, formatA when reading.
// Null means no record fits.
const DsmPixelRasterizer* pick(const DsmPixelRasterizer* list, const DsmPrivateContext& record, DWORD state,
                               DWORD remaining, DWORD current, DWORD client, bool drawing) {
  // The first fitting record is taken and there is no going back, so the order of the table is the
  // order of preference.
  for (const DsmPixelRasterizer* r = list; r->letters != 0; ++r) {
    const bool sideMatches = drawing ? dsmClassMatches(r->formatB, r->formatBMask, current)
                                     : dsmClassMatches(r->formatA, r->formatAMask, current);
    if (!sideMatches || !conditionsHold(*r, record, state)) continue;
    if ((r->letters & ~remaining) != 0) continue;
    if (drawing ? !contiguousFromBottom(r->letters, remaining) : !contiguousFromTop(r->letters, remaining)) continue;
    // A stage that takes everything left also touches the client, so its other side must match the
    // client's class. For a partial stage the next pick checks that side.
    if (r->letters == remaining) {
      const bool clientMatches = drawing ? dsmClassMatches(r->formatA, r->formatAMask, client)
                                         : dsmClassMatches(r->formatB, r->formatBMask, client);
      if (!clientMatches) continue;
    }
    return r;
  }
  return nullptr;
}

}  // namespace

// The span leaves out the empty record that ends the table; loops over the raw pointer stop at its
// zero letters.
std::span<const DsmPixelRasterizer> dsmPixelImageStages() { return {kImageStages, std::size(kImageStages) - 1}; }
std::span<const DsmPixelRasterizer> dsmPixelBitmapStages() { return {kBitmapStages, std::size(kBitmapStages) - 1}; }

// GL_RGBA with GL_UNSIGNED_BYTE gives 0x200100.
DWORD _qlTalvorDSM_encodePixelMask(GLenum format, GLenum type) {
  return bitOf(kFormatBits, format) | bitOf(kTypeBits, type);
}

// A half of the mask without a known bit leaves its output as it was, so callers should preset
// both.
void _qlTalvorDSM_decodePixelMask(DWORD mask, GLenum* format, GLenum* type) {
  decodePart(kFormatBits, mask, format);
  decodePart(kTypeBits, mask, type);
}

// Collects the union of the conditions a pipeline could ever test, so that a change in other state
// does not force a new plan. Bits are added to what the masks hold already; a second call clears
// nothing.
void dsmInitPixelPipelines(DsmPrivateContext& record) {
  for (int i = 0; i < DSM_PIXEL_PIPELINES; ++i) {
    DsmPixelPipeline& p = record.pixelPipelines[i];
    p.letters = kDsmPixelPipelineLetters[i];
    p.rasterizers = i == DSM_PIXEL_BITMAP ? kBitmapStages : kImageStages;
    for (const DsmPixelRasterizer* r = p.rasterizers; r->letters != 0; ++r) {
      // A stage needing a letter the pipeline lacks can never be picked, so its conditions do not
      // matter here.
      if ((r->letters & ~p.letters) != 0) continue;
      // Letters are left out because dsmPixelPipelineStale compares them on their own through
      // plannedLetters.
      p.stateMask |= r->stateMask & ~PIXEL_STAGE_LETTERS;
      p.remfMask |= r->remfMask;
      p.rmmfMask |= r->rmmfMask;
      p.bfdMask |= r->bfdMask;
      // The class mask covers the side facing the frame buffer, which is formatA for a stage that
      // gets and formatB for one that puts. A stage doing both adds both.
      if ((r->letters & PIXEL_STAGE_GET) != 0) p.classMask |= r->formatAMask;
      if ((r->letters & PIXEL_STAGE_PUT) != 0) p.classMask |= r->formatBMask;
    }
  }
}

void _qlTalvorDSM_initPixelPipelines() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) dsmInitPixelPipelines(*record);
}

// True when something the last plan depended on has changed. The client's format and type are not
// compared here; the plan leaves them in plannedFormat and plannedType. The class snapshot is made
// from record.pixelTargetClass, so a new plan settles a class change once the record holds the
// class given here.
bool dsmPixelPipelineStale(const DsmPrivateContext& record, int index, DWORD targetClass) {
  const DsmPixelPipeline& p = record.pixelPipelines[index];
  return (record.remf & p.remfMask) != p.remfSnapshot || (record.pixelPathFlags & p.stateMask) != p.stateSnapshot ||
         (record.rmmf & p.rmmfMask) != p.rmmfSnapshot || (record.bidFlagsFront & p.bfdMask) != p.bfdSnapshot ||
         p.letters != p.plannedLetters || (targetClass & p.classMask) != p.classSnapshot;
}

// Picks the drawing stages first and then the reading ones, both starting at the frame buffer, and
// stores them in the order they run. If no chain covers the letters the plan is left empty and
// GL_OUT_OF_MEMORY is recorded.
void dsmPlanPixelStages(DsmPrivateContext& record, const DiPublicContext* di, int index, GLenum format,
                        GLenum type) {
  DsmPixelPipeline& p = record.pixelPipelines[index];
  DWORD remaining = p.letters;
  const DWORD state = stateWord(record, p.letters);
  const DWORD client = _qlTalvorDSM_encodePixelMask(format, type);
  p.plannedLetters = p.letters;

  const DsmPixelRasterizer* reading[DSM_PIXEL_MAX_STAGES] = {};
  const DsmPixelRasterizer* drawing[DSM_PIXEL_MAX_STAGES] = {};
  int readCount = 0;
  int drawCount = 0;
  bool ok = p.rasterizers != nullptr;
  if (ok && (remaining & PIXEL_STAGE_DRAWING) != 0 && (remaining & PIXEL_STAGE_PUT) != 0) {
    DWORD current = record.pixelTargetClass;
    // One pick may take letters of both kinds: record 0x43 of the image table covers a whole copy,
    // after which nothing is left for the reading loop.
    while (ok && (remaining & PIXEL_STAGE_DRAWING) != 0) {
      const DsmPixelRasterizer* r = pick(p.rasterizers, record, state, remaining, current, client, true);
      ok = r != nullptr && drawCount < DSM_PIXEL_MAX_STAGES;
      if (!ok) break;
      remaining &= ~r->letters;
      drawing[drawCount++] = r;
      // The walk goes against the data, so the next stage must produce what this one takes.
      current = r->formatA;
    }
  }
  if (ok && (remaining & PIXEL_STAGE_READING) != 0) {
    DWORD current = record.pixelTargetClass;
    while (ok && (remaining & PIXEL_STAGE_READING) != 0) {
      const DsmPixelRasterizer* r = pick(p.rasterizers, record, state, remaining, current, client, false);
      ok = r != nullptr && readCount < DSM_PIXEL_MAX_STAGES;
      if (!ok) break;
      remaining &= ~r->letters;
      reading[readCount++] = r;
      // Reading follows the data, so the next stage must accept what this one gives.
      current = r->formatB;
    }
  }
  // Each side may fill the limit by itself, but both share the one stages array.
  ok = ok && readCount + drawCount <= DSM_PIXEL_MAX_STAGES;
  // Where a reading side meets a drawing side, the drawing stage takes what
  // the reading stage gives.
  if (ok && readCount > 0 && drawCount > 0) {
    // The last entry of either list is the one farthest from the frame buffer, which is where the
    // two sides meet in a copy.
    const DsmPixelRasterizer& from = *reading[readCount - 1];
    const DsmPixelRasterizer& to = *drawing[drawCount - 1];
    ok = dsmClassMatches(to.formatA, to.formatAMask, from.formatB);
  }

  // Cleared before the result is known, so a failed plan leaves no stages and a run of it does
  // nothing and returns 1.
  for (auto& s : p.stages) s = nullptr;
  p.stageCount = 0;
  if (ok) {
    for (int i = 0; i < readCount; ++i) p.stages[p.stageCount++] = reading[i];
    // Drawing stages were collected from the frame buffer back to the client and run the other way
    // round.
    for (int i = drawCount - 1; i >= 0; --i) p.stages[p.stageCount++] = drawing[i];
  } else {
    recordError(di, GL_OUT_OF_MEMORY);
  }
  // Stored after a failure too, so the same state does not count as stale; a caller going by that
  // test alone plans again once a tested bit changes.
  p.stateSnapshot = state & p.stateMask;
  p.remfSnapshot = record.remf & p.remfMask;
  p.rmmfSnapshot = record.rmmf & p.rmmfMask;
  p.bfdSnapshot = record.bidFlagsFront & p.bfdMask;
  p.classSnapshot = record.pixelTargetClass & p.classMask;
  p.plannedFormat = format;
  p.plannedType = type;
}

void _qlTalvorDSM_planPixelStages(INT index, GLenum format, GLenum type) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || index < 0 || index >= DSM_PIXEL_PIPELINES) return;
  dsmPlanPixelStages(*record, currentDi(), index, format, type);
}

// Works out the bytes per pixel, the row size padded to four bytes and the total. Five GL_RGB
// pixels of GL_UNSIGNED_BYTE take 15 bytes, padded to 16, so two rows need 32. When it returns
// false, rowBytes and bytes have not been set.
bool dsmScratchShape(GLenum format, GLenum type, GLint width, GLint height, DsmScratchShape& shape) {
  std::int64_t element = 4;
  bool packed = false;
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      element = 1;
      break;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      element = 2;
      break;
    case GL_BITMAP:
    // For packed types the type alone gives the size of a pixel, and the format is ignored.
    // GL_BITMAP takes a whole byte per pixel here, not one bit.
    case kR3G3B2:
      element = 1;
      packed = true;
      break;
    case kRgba4:
      element = 2;
      packed = true;
      break;
    // Types not listed, such as GL_FLOAT and GL_INT, keep the four-byte element.
    default:
      break;
  }
  std::int64_t components = 1;
  if (!packed) {
    switch (format) {
      case GL_RGB:
      case kBgrExt:
      case GL_LUMINANCE:
        components = 3;
        break;
      case GL_RGBA:
      case kBgraExt:
      case GL_LUMINANCE_ALPHA:
      case kRgb5A1:
      case DSM_FORMAT_BITMAP:
        components = 4;
        break;
      default:
        break;
    }
  }
  const std::int64_t pixelBytes = element * components;
  // Negative sizes count as empty.
  const std::int64_t w = width > 0 ? width : 0;
  const std::int64_t h = height > 0 ? height : 0;
  const std::int64_t rowBytes = (w * pixelBytes + 3) & ~std::int64_t{3};
  const std::int64_t bytes = h * rowBytes;
  shape.pixelBytes = static_cast<GLint>(pixelBytes);
  // A row has to fit the GLint rowBytes, and the whole has to fit a DWORD, the type in which the
  // scratch size is kept.
  if (rowBytes > std::numeric_limits<GLint>::max() || bytes > std::int64_t{std::numeric_limits<DWORD>::max()}) {
    return false;
  }
  shape.rowBytes = static_cast<GLint>(rowBytes);
  shape.bytes = static_cast<std::uint64_t>(bytes);
  return true;
}

// Runs the planned stages in order, the output of one being the input of the next. Returns 0 if a
// scratch image cannot be sized or allocated, with stages before it already run. What the
// procedures themselves return is not looked at.
INT dsmRunPixelStages(DsmPrivateContext& record, const DiPublicContext* di, DsmPixelImage* in, DsmPixelImage* out,
                      int index) {
  const DsmPixelPipeline& p = record.pixelPipelines[index];
  // The letters in pixelPathFlags change with each stage and are put back at the end.
  const DWORD saved = record.pixelPathFlags;
  DsmPixelImage scratch[2];
  bool used[2] = {false, false};
  bool sized = false;
  DsmScratchShape shape{};
  INT result = 1;
  DWORD n = p.stageCount;
  for (DWORD s = 0; s < p.stageCount && n > 0; ++s, --n) {
    const DsmPixelRasterizer& stage = *p.stages[s];
    if (stage.proc == nullptr) break;
    // A null procedure ends the run, so the stage before it counts as the last and writes to out.
    const bool last = s + 1 == p.stageCount || p.stages[s + 1]->proc == nullptr;
    DsmPixelImage* target = out;
    if (!last) {
      // n falls by one per stage, so its low bit alternates and a stage does not read from the
      // scratch image it writes to. With three stages, the first writes scratch 1 and the second
      // scratch 0.
      const int k = static_cast<int>(n & 1);
      DsmPixelImage& image = scratch[k];
      if (!used[k]) {
        // The first use copies size, position and the other fields from the input; the code below
        // then sets the format, type and data.
        image = *in;
        used[k] = true;
      }
      const DsmPixelRasterizer& next = *p.stages[s + 1];
      // The class bits that both this stage's output and the next stage's input accept. A zero
      // mask on either side sets no limit.
      const DWORD allowed = (stage.formatBMask != 0 ? stage.formatB : ~DWORD{0}) &
                            (next.formatAMask != 0 ? next.formatA : ~DWORD{0});
      const DWORD f = _qlTalvorDSM_encodePixelMask(in->format, in->type);
      GLenum format = in->format;
      GLenum type = in->type;
      if ((f & allowed) != f) {
        // The format changes only if the stages do not accept the present one. The target's class
        // is preferred if it fits as a whole. With a GL_RGB, GL_FLOAT input, allowed 0x200382 and
        // a target class of 0x200100, the scratch becomes GL_RGBA, GL_UNSIGNED_BYTE; if the target
        // does not fit, the allowed format bit is kept and the type stays GL_FLOAT.
        const DWORD from = (record.pixelTargetClass & ~allowed) == 0 ? record.pixelTargetClass : f & allowed;
        _qlTalvorDSM_decodePixelMask(from, &format, &type);
      }
      image.format = format;
      image.type = type;
      // sized makes the first scratch image go through dsmScratchShape even if its format stays
      // the same, since shape is empty until then.
      if (format != in->format || type != in->type || !sized) {
        if (!dsmScratchShape(format, type, in->width, in->height, shape)) {
          recordError(di, GL_OUT_OF_MEMORY);
          result = 0;
          break;
        }
        image.pixelBytes = shape.pixelBytes;
        image.rowBytes = shape.rowBytes;
        sized = true;
      }
      DsmPixelScratch& memory = record.pixelScratch[k];
      // At least four bytes, so an empty image does not ask for a block of size 0.
      const std::uint64_t bytes = std::max<std::uint64_t>(shape.bytes, 4);
      // Blocks belong to the record and last from run to run; one is replaced only when it is too
      // small.
      if (memory.block == nullptr || memory.size < bytes) {
        void* block = nullptr;
        if (di != nullptr && memory.block == nullptr && di->malloc != nullptr) {
          block = di->malloc(bytes, kScratchPool);
        } else if (di != nullptr && memory.block != nullptr && di->realloc != nullptr) {
          block = di->realloc(memory.block, bytes, kScratchPool);
        }
        if (block == nullptr) {
          recordError(di, GL_OUT_OF_MEMORY);
          result = 0;
          break;
        }
        // Stored after success only, so a failed allocation leaves the record with its old block
        // and the matching size.
        memory.block = block;
        memory.size = static_cast<DWORD>(bytes);
      }
      image.data = record.pixelScratch[k].block;
      target = &image;
    }
    // One procedure can stand behind several records, as _qlDSM_readPixelRasterizer does, and its
    // arguments do not say which one is running; the letters in the flags do.
    record.pixelPathFlags = (record.pixelPathFlags & ~PIXEL_STAGE_LETTERS) | stage.letters;
    stage.proc(in, target);
    in = target;
  }
  // Reached after the failure breaks as well, so the flags come back whole on every way out, along
  // with any other bits a procedure changed.
  record.pixelPathFlags = saved;
  return result;
}

// A missing context or an index out of range gives 0, the same answer as a failed run.
INT _qlTalvorDSM_runPixelStages(DsmPixelImage* in, DsmPixelImage* out, INT index) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || index < 0 || index >= DSM_PIXEL_PIPELINES) return 0;
  return dsmRunPixelStages(*record, currentDi(), in, out, index);
}
