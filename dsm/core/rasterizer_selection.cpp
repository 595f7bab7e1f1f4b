// Rasterizer selection by bidding: the candidate list, the context's copies
// and summary, the choice, the lazy selectors and the re-arm.
#include "core/rasterizer_selection.h"

#include <array>
#include <cstdio>

#include "core/dsm_current.h"
#include "core/untextured_rasterizers.h"
#include "icd/icd_context.h"
#include "texture/textured_rasterizers.h"

namespace {

// Primitive masks (bit n: GL primitive n).
constexpr DWORD kPointsLinesStrips = 0xB;  // points, lines, line strip
// Bit 2 alone. The line loop has rows of its own: the first two families draw it with their
// outline procedures, the ones that also draw a polygon in line mode.
constexpr DWORD kLineLoop = 0x4;
// Bits 4 to 9. The next mask stops at bit 8, so that in line mode GL_POLYGON can go to separate
// rows that look at the edge flags.
constexpr DWORD kTrianglesToPolygon = 0x3F0;
constexpr DWORD kTrianglesToQuadStrip = 0x1F0;
constexpr DWORD kPolygon = 0x200;

constexpr DWORD kRgba = RMMF_COLOR_RGBA;
// Tested only by the paired outline rows for GL_POLYGON: one wants the bit clear, the other set,
// so at most one of a pair fits a given state.
constexpr DWORD kEdges = VDF_EDGE_FLAG_PER_VERTEX;
constexpr DWORD kPoint = BFD_POLYGON_MODE_POINT;
constexpr DWORD kLine = BFD_POLYGON_MODE_LINE;
// Splits the list in two: the index and RGBA families need this bit clear, the talvor_gp_tm rows
// need it set. No state can match rows of both halves, so a new row should take a side as well.
constexpr DWORD kNoHw = BFD_NO_HW_TEXTURE;
// Required by every RGBA row and not looked at by the others. An RGBA state with both this bit and
// kNoHw clear therefore matches no row.
constexpr DWORD kSoft = BFD_SOFTWARE_GEOMETRY;
// Tells the two RGBA rows for filled triangles to polygons apart. The line, point and outline rows
// ignore it.
constexpr DWORD kTiled = BFD_TILED_TEXTURE;

// One row: the family, the primitives, the bid, the procedure, then set and
// clear of RMMF, VDF and BFD (no candidate tests REMF).
constexpr DsmCandidateRow row(const char* family, DWORD primitives, INT bid, DsmRasterizeProc procedure,
                              DWORD rmmfSet, DWORD rmmfClear, DWORD vdfSet, DWORD vdfClear, DWORD bfdSet,
                              DWORD bfdClear) {
  // The initializer is positional: the two zeros after the procedure are remfSet and remfClear,
  // the last one is reserved. Reordering the fields of DsmRasterizerCandidate would silently move
  // bits from one word to another, since they are all DWORDs.
  return {family, {primitives, bid, procedure, 0, 0, rmmfSet, rmmfClear, vdfSet, vdfClear, bfdSet, bfdClear, 0}};
}

// clang-format off
constexpr std::array<DsmCandidateRow, QL_RASTERIZER_CANDIDATES> kCandidates = {
    //  family                     primitives            bid       procedure                                    RMMF set, clear  VDF set, clear   BFD set                 BFD clear
    row("talvor_gp_index_light_fog", kPointsLinesStrips,    BID_FAST, _qlTalvorDSM_indexLightFogPointsLines,      0, kRgba,        0, 0,            0,                      kNoHw),
    row("talvor_gp_index_light_fog", kTrianglesToPolygon,   BID_FAST, _qlTalvorDSM_indexLightFogPolygons,         0, kRgba,        0, 0,            0,                      kPoint | kLine | kNoHw),
    row("talvor_gp_index_light_fog", kTrianglesToQuadStrip, BID_FAST, _qlTalvorDSM_indexLightFogPolygonLines,     0, kRgba,        0, 0,            kLine,                  kPoint | kNoHw),
    row("talvor_gp_index_light_fog", kTrianglesToPolygon,   BID_FAST, _qlTalvorDSM_indexLightFogPolygonPoints,    0, kRgba,        0, 0,            kPoint,                 kLine | kNoHw),
    row("talvor_gp_index_light_fog", kPolygon,              BID_FAST, _qlTalvorDSM_indexLightFogOutline,          0, kRgba,        0, kEdges,       kLine,                  kNoHw),
    row("talvor_gp_index_light_fog", kPolygon,              BID_FAST, _qlTalvorDSM_indexLightFogOutlineEdgeFlags, 0, kRgba,        kEdges, 0,       kLine,                  kNoHw),
    row("talvor_gp_index_light_fog", kLineLoop,             BID_FAST, _qlTalvorDSM_indexLightFogOutline,          0, kRgba,        0, 0,            0,                      kNoHw),
    row("talvor_gp_rgba",            kPointsLinesStrips,    BID_FAST, _qlTalvorDSM_dcRgbaPointsLines,             kRgba, 0,        0, 0,            kSoft,                  kNoHw),
    row("talvor_gp_rgba",            kTrianglesToPolygon,   BID_FAST, _qlTalvorDSM_dcRgbaPolygons,                kRgba, 0,        0, 0,            kSoft,                  kPoint | kLine | kNoHw | kTiled),
    row("talvor_gp_rgba",            kTrianglesToPolygon,   BID_FAST, _qlTalvorDSM_dcRgbaTiledTexture,            kRgba, 0,        0, 0,            kSoft | kTiled,         kPoint | kLine | kNoHw),
    row("talvor_gp_rgba",            kTrianglesToQuadStrip, BID_FAST, _qlTalvorDSM_dcRgbaPolygonLines,            kRgba, 0,        0, 0,            kLine | kSoft,          kPoint | kNoHw),
    row("talvor_gp_rgba",            kTrianglesToPolygon,   BID_FAST, _qlTalvorDSM_dcRgbaPolygonPoints,           kRgba, 0,        0, 0,            kPoint | kSoft,         kLine | kNoHw),
    row("talvor_gp_rgba",            kPolygon,              BID_FAST, _qlTalvorDSM_dcRgbaOutline,                 kRgba, 0,        0, kEdges,       kLine | kSoft,          kNoHw),
    row("talvor_gp_rgba",            kPolygon,              BID_FAST, _qlTalvorDSM_dcRgbaOutlineEdgeFlags,        kRgba, 0,        kEdges, 0,       kLine | kSoft,          kNoHw),
    row("talvor_gp_rgba",            kLineLoop,             BID_FAST, _qlTalvorDSM_dcRgbaOutline,                 kRgba, 0,        0, 0,            kSoft,                  kNoHw),
    row("talvor_gp_tm_line_loop",    kLineLoop,             BID_SLOW, _qlTalvorDSM_gpTexLineLoop,                 0, 0,            0, 0,            kNoHw,                  0),
    row("talvor_gp_tm_line_loop",    kTrianglesToPolygon,   BID_SLOW, _qlTalvorDSM_gpTexLineLoop,                 0, 0,            0, 0,            kLine | kNoHw,          kPoint),
    row("talvor_gp_tm_line_strip",   0x8,                   BID_SLOW, _qlTalvorDSM_gpTexLineStrip,                0, 0,            0, 0,            kNoHw,                  0),
    row("talvor_gp_tm_lines",        0x2,                   BID_SLOW, _qlTalvorDSM_gpTexLines,                    0, 0,            0, 0,            kNoHw,                  0),
    row("talvor_gp_tm_points",       0x1,                   BID_SLOW, _qlTalvorDSM_gpTexPoints,                   0, 0,            0, 0,            kNoHw,                  0),
    row("talvor_gp_tm_points",       kTrianglesToPolygon,   BID_SLOW, _qlTalvorDSM_gpTexPoints,                   0, 0,            0, 0,            kPoint | kNoHw,         kLine),
    row("talvor_gp_tm_polygon",      kPolygon,              BID_SLOW, _qlTalvorDSM_gpTexPolygon,                  0, 0,            0, 0,            kNoHw,                  kPoint | kLine),
    row("talvor_gp_tm_quads",        0x80,                  BID_SLOW, _qlTalvorDSM_gpTexQuads,                    0, 0,            0, 0,            kNoHw,                  kPoint | kLine),
    row("talvor_gp_tm_quad_strip",   0x100,                 BID_SLOW, _qlTalvorDSM_gpTexQuadStrip,                0, 0,            0, 0,            kNoHw,                  kPoint | kLine),
    row("talvor_gp_tm_tri_strip",    0x20,                  BID_SLOW, _qlTalvorDSM_gpTexTriStrip,                 0, 0,            0, 0,            kNoHw,                  kPoint | kLine),
    row("talvor_gp_tm_tri_fan",      0x40,                  BID_SLOW, _qlTalvorDSM_gpTexTriFan,                   0, 0,            0, 0,            kNoHw,                  kPoint | kLine),
    row("talvor_gp_tm_triangles",    0x10,                  BID_SLOW, _qlTalvorDSM_gpTexTriangles,                0, 0,            0, 0,            kNoHw,                  kPoint | kLine),
};
// clang-format on

constexpr const char kNoRasterizer[] = "Error: No rasterizer chosen. No rasterizer, no graphics\n";

// A mask and value of 0 accept every word. A value bit outside the mask could never match;
// dsmCopyOf rules that out by building the mask from the value.
bool passes(DWORD word, DWORD mask, DWORD value) { return (word & mask) == value; }

// Scans the context's copies, not kCandidates, and returns the index of the winner. Example:
// GL_POLYGON (9) with RMMF_COLOR_RGBA, edge flags and bid flags 0x12 (line, software geometry)
// fails rows 0 to 6 on the colour bit, 8 and 9 on line mode, 10 on the primitive, 11 on point mode
// and 12 on the edge flag, so row 13 wins.
INT choose(const DsmPrivateContext* record, INT primitive, DWORD bidFlags) {
  // Must come before the shift below, which is undefined for a negative count or one of 32 and
  // more.
  if (primitive < 0 || primitive >= QL_RASTER_PRIMITIVES) return -1;
  const DWORD remf = record->remf;
  const DWORD rmmf = record->rmmf;
  const DWORD vdf = record->vdf;
  const DWORD bit = DWORD{1} << primitive;
  // Starts below BID_NO (0), so even a candidate with that bid wins when nothing else matches.
  INT best = -1;
  INT index = -1;
  for (INT k = 0; k < QL_RASTERIZER_CANDIDATES; ++k) {
    const DsmCandidateCopy& copy = record->candidates[k];
    // The comparison with best drops equal bids too, which is what lets the earlier row win. A
    // change to these word tests has to be repeated in the selection verifier's accepted(), which
    // applies the same ones.
    if ((copy.primitiveMask & bit) == 0 || !passes(remf, copy.remfMask, copy.remfValue) ||
        !passes(rmmf, copy.rmmfMask, copy.rmmfValue) || !passes(vdf, copy.vdfMask, copy.vdfValue) ||
        !passes(bidFlags, copy.bfdMask, copy.bfdValue) || copy.bid <= best) {
      continue;
    }
    best = copy.bid;
    index = k;
    // BID_FAST is the highest bid of DsmBid, and a later equal one would lose anyway, so the rest
    // of the list can't change the result.
    if (best == BID_FAST) break;
  }
  return index;
}

// The selector of one row of slots.
template <bool Back>
void lazyRasterize(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount, PcmPipelineRun* run) {
  // Back picks both the bid flags to choose by and the row of slots to install into. The two must
  // go together: with filled fronts and outlined backs, the same primitive needs different
  // procedures in its two slots.
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || context->dsmPublic == nullptr || record == nullptr) return;
  const DWORD primitive = record->currentPrimitive;
  // The primitive is unsigned here, so this one comparison bounds it for the cast and for the slot
  // index below.
  const INT k = primitive < QL_RASTER_PRIMITIVES
                    ? choose(record, static_cast<INT>(primitive), Back ? record->bidFlagsBack : record->bidFlagsFront)
                    : -1;
  // The test for k < 0 has to stay first, as it keeps -1 from being used as an index. Returning
  // before the slot is written means the next run chooses again, and prints the line again if the
  // state is still unmatched.
  if (k < 0 || record->candidates[k].procedure == nullptr) {
    std::fputs(kNoRasterizer, stdout);
    return;
  }
  // Installed before it is called: should a re-arm happen while the procedure runs, the selector
  // it puts into the slot is not overwritten afterwards. Later runs reach the procedure directly
  // until a re-arm.
  const DsmRasterizeProc procedure = record->candidates[k].procedure;
  DsmPublicContext* slots = context->dsmPublic;
  (Back ? slots->rasterizeBack : slots->rasterizeFront)[primitive] = procedure;
  procedure(vertexCount, blocks, primitiveCount, run);
}

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole program.
std::span<const DsmCandidateRow, QL_RASTERIZER_CANDIDATES> dsmCandidateList() { return kCandidates; }

// Folds set and clear into one mask and compare per word. Example: the filled RGBA row has bfdSet
// 0x10 and bfdClear 0x2B, giving value 0x10 and mask 0x3B; flags 0x10 pass, flags 0x12 (line mode)
// do not.
DsmCandidateCopy dsmCopyOf(const DsmRasterizerCandidate& c) {
  // Positional again, value before mask for each word; the order has to follow the declaration of
  // DsmCandidateCopy.
  return {c.primitiveMask,
          c.remfSet,
          c.remfSet | c.remfClear,
          c.rmmfSet,
          c.rmmfSet | c.rmmfClear,
          c.vdfSet,
          c.vdfSet | c.vdfClear,
          c.bfdSet,
          c.bfdSet | c.bfdClear,
          c.procedure,
          c.bid,
          0};
}

// ORs the masks of the copies that draw the primitive: a bit missing from the result can't affect
// its choice. Example: from the list, GL_LINE_LOOP gets bfd 0x18, so a change of polygon mode
// leaves its slots alone, while GL_TRIANGLES gets 0x3B.
DsmPrimitiveSummary dsmSummaryOf(std::span<const DsmCandidateCopy> copies, int primitive) {
  DsmPrimitiveSummary summary{};
  for (const DsmCandidateCopy& copy : copies) {
    if (((copy.primitiveMask >> primitive) & 1) == 0) continue;
    summary.remf |= copy.remfMask;
    summary.rmmf |= copy.rmmfMask;
    summary.vdf |= copy.vdfMask;
    summary.bfd |= copy.bfdMask;
  }
  return summary;
}

// Has to run before the summary is built and before any selection, since both read these copies.
void _qlTalvorDSM_copyCandidates() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  for (int k = 0; k < QL_RASTERIZER_CANDIDATES; ++k) record->candidates[k] = dsmCopyOf(kCandidates[k].candidate);
}

// Reads the copies in the record, so it must be run again whenever they change; a stale summary
// would leave outdated procedures in the slots.
void _qlTalvorDSM_buildPrimitiveSummary() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // No row has bit 10, so with copies made from the list the last record comes out all zero.
  for (int p = 0; p < QL_SUMMARY_RECORDS; ++p) record->primitiveSummary[p] = dsmSummaryOf(record->candidates, p);
}

// Only a query: unlike the lazy selector it takes the primitive as an argument and leaves the
// slots as they are.
INT _qlTalvorDSM_chooseRasterizerFront(INT primitive) {
  const DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  return record != nullptr ? choose(record, primitive, record->bidFlagsFront) : -1;
}

INT _qlTalvorDSM_chooseRasterizerBack(INT primitive) {
  const DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  return record != nullptr ? choose(record, primitive, record->bidFlagsBack) : -1;
}

void _qlTalvorDSM_lazyRasterizeFront(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                     PcmPipelineRun* run) {
  lazyRasterize<false>(vertexCount, blocks, primitiveCount, run);
}

void _qlTalvorDSM_lazyRasterizeBack(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount,
                                    PcmPipelineRun* run) {
  lazyRasterize<true>(vertexCount, blocks, primitiveCount, run);
}

// Works word by word: the recorded changed bits are compared with each primitive's summary, and
// only slots whose choice could differ get the selector back. The caller's flags are not cleared
// in changedWords here.
void _qlTalvorDSM_rearmRasterizers(DWORD flags) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // Without a public record there are no slots to re-arm, but the flagged change records are still
  // cleared below.
  DsmPublicContext* slots = context != nullptr ? context->dsmPublic : nullptr;
  struct Word {
    DWORD flag;
    // Pointers to members let one loop serve all five words. Both bid-flag words share the
    // summary's bfd, as the copies test either face with the same mask; front and back then limit
    // the re-arm to the face that changed.
    DWORD DsmPrivateContext::*changes;
    DWORD DsmPrimitiveSummary::*summary;
    bool front;
    bool back;
  };
  // In the order REMF, RMMF, VDF, BFD front, BFD back.
  static constexpr Word kWords[] = {
      {QL_CHANGED_REMF, &DsmPrivateContext::changedRemfBits, &DsmPrimitiveSummary::remf, true, true},
      {QL_CHANGED_RMMF, &DsmPrivateContext::changedRmmfBits, &DsmPrimitiveSummary::rmmf, true, true},
      {QL_CHANGED_VDF, &DsmPrivateContext::changedVdfBits, &DsmPrimitiveSummary::vdf, true, true},
      {QL_CHANGED_BFD_FRONT, &DsmPrivateContext::changedBidFlagsFrontBits, &DsmPrimitiveSummary::bfd, true, false},
      {QL_CHANGED_BFD_BACK, &DsmPrivateContext::changedBidFlagsBackBits, &DsmPrimitiveSummary::bfd, false, true},
  };
  for (const Word& word : kWords) {
    // An unflagged word keeps its change record for a later call.
    if ((flags & word.flag) == 0) continue;
    const DWORD changes = record->*word.changes;
    // Only the slots that exist: the summary's last record is never a slot.
    for (int p = 0; p < QL_RASTER_PRIMITIVES && slots != nullptr; ++p) {
      // Example: a change of BFD_POLYGON_MODE_LINE (0x2) hits GL_TRIANGLES (0x3B) but not
      // GL_POINTS (0x18). No row tests REMF, so with the current list a REMF change re-arms
      // nothing.
      if ((record->primitiveSummary[p].*word.summary & changes) == 0) continue;
      if (word.front) slots->rasterizeFront[p] = _qlTalvorDSM_lazyRasterizeFront;
      if (word.back) slots->rasterizeBack[p] = _qlTalvorDSM_lazyRasterizeBack;
    }
    // Cleared only after all primitives have been compared; doing it earlier, or leaving it, would
    // lose changes or re-arm slots needlessly next time.
    record->*word.changes = 0;
  }
}
