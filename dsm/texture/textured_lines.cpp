// Lines of the software-textured rasterizers (see textured_lines.h).
#include "texture/textured_lines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/dsm_current.h"
#include "core/fragment_ops.h"
#include "core/raster_geometry.h"
#include "core/selection_words.h"
#include "saturating_int.h"
#include "texture/textured_family.h"

namespace {

// These sizes are tied to bit fields: a class is three bits of the slope in dsmLineSlopeClass, and
// a band is the top four bits of a 16-bit fraction in _qlTalvorDSM_gpTexLineCoverage. Changing
// either one means changing those shifts and masks.
constexpr int kSlopeClasses = 8;
constexpr int kPositions = 16;

// The antialiasing table: per slope class and position band, the coverage
// of the near neighbour and of the pixel itself.
struct LineCoverageTable {
  float entry[kSlopeClasses * kPositions][2];
};

// A one-pixel line seen through a box of 1.17 pixels across its minor axis,
// through the middle of each position band: the box's overlap with the
// pixel and with the neighbour on the nearer side (the far one is not
// drawn). The two shares are scaled to the class's total, which grows with
// the slope (a steeper line crosses more of a column) from 211/255 at class
// 0 to 285/255 at class 7; the pixel's share stops at 1, the rest going to
// the neighbour.
const LineCoverageTable& lineCoverageTable() {
  static LineCoverageTable table;
  static std::once_flag once;
  // The table is filled on first use; call_once makes concurrent first callers wait until it is
  // complete.
  std::call_once(once, [] {
    constexpr double kBox = 1.17;
    const auto overlap = [](double lo, double hi, double pixelLo) {
      const double a = lo > pixelLo ? lo : pixelLo;
      const double b = hi < pixelLo + 1.0 ? hi : pixelLo + 1.0;
      return b > a ? b - a : 0.0;
    };
    for (int c = 0; c < kSlopeClasses; ++c) {
      const double total = (211.0 + c * (285.0 - 211.0) / (kSlopeClasses - 1)) / 255.0;
      for (int p = 0; p < kPositions; ++p) {
        // For class 0 and band 0 the centre is 0.03125 and the box runs from -0.55375 to 0.61625.
        // The overlaps 0.61625 and 0.55375, scaled to the total 0.8275, give the pixel about 0.436
        // and the neighbour about 0.392.
        const double centre = (p + 0.5) / kPositions;
        const double lo = centre - kBox / 2;
        const double hi = centre + kBox / 2;
        const double main = overlap(lo, hi, 0.0);
        // The side chosen here must agree with the one dsmTexLine draws on: bands 0 to 7 are
        // fractions below 0x8000, where the neighbour is the lower pixel.
        const double neighbour = overlap(lo, hi, centre < 0.5 ? -1.0 : 1.0);
        const double scaled = main * total / (main + neighbour);
        // The cap matters for steep classes near the middle: class 7, band 7 scales to about
        // 1.001, so the pixel gets 1 and the neighbour about 0.118.
        const double mainShare = scaled < 1.0 ? scaled : 1.0;
        float* e = table.entry[c * kPositions + p];
        e[0] = static_cast<float>(total - mainShare);
        e[1] = static_cast<float>(mainShare);
      }
    }
  });
  return table;
}

// floor and fraction of a 16.16 number.
constexpr std::int32_t wholeOf(std::int32_t v) { return v >> 16; }
// Since the whole part is a floor, the fraction is never negative: -0.25 splits into -1 and
// 0xC000.
constexpr std::int32_t fractionOf(std::int32_t v) { return v & 0xFFFF; }

}  // namespace

// The class is the slope's magnitude in eighths, from bits 13 to 15 of its 16.16 form;
// dsmLineWalkSetup keeps the slope within -1 to 1. 0.3 is 0x4CCD, class 2. For -0.3 the same bits
// read 5, and the XOR mirrors them back to 2. Minus zero counts as positive, as the XOR would turn
// its class 0 into 7.
int dsmLineSlopeClass(float slope) {
  const std::int32_t a = qlSaturatingInt32(slope * 65536.0f + 0.5f);
  const bool negative = (std::bit_cast<std::uint32_t>(slope) & 0x80000000u) != 0 && slope != 0.0f;
  if (negative) return ((a & 0xE000) >> 13) ^ 7;
  // At exactly 1.0 the three bits are all zero, so without this case the steepest line would fall
  // into class 0.
  if (a == 0x10000) return 7;
  return (a & 0xE000) >> 13;
}

// A pixel belongs to the range when its centre lies on the line, the start included and the end
// excluded, so two segments walked the same way do not both draw the pixel at a shared vertex.
// From 2.25 to 6.75 the walk takes pixels 2 to 6, a count of 5; the reverse direction takes 6 down
// to 2. A count of 0 means no centre was reached.
DsmMajorRange dsmLineMajorRange(std::int32_t major0, std::int32_t major1) {
  if (major1 >= major0) {
    const auto cell = [](std::int32_t v) { return wholeOf(v) + (fractionOf(v) > 0x8000 ? 1 : 0); };
    const std::int32_t first = cell(major0);
    return {first, cell(major1) - first, 1};
  }
  const auto cell = [](std::int32_t v) { return wholeOf(v) - (fractionOf(v) < 0x8000 ? 1 : 0); };
  const std::int32_t first = cell(major0);
  return {first, first - cell(major1), -1};
}

int dsmLineWidth(const DsmPrivateContext& record) {
  const float width = record.softLineWidth;
  // The negated comparison also sends NaN to width 1. Smooth lines stay one pixel wide, their
  // spread coming from the neighbour pixel instead.
  if (!(width >= 1.0f) || (record.remf & REMF_LINE_SMOOTH) != 0) return 1;
  return dsmTexExtent(width);
}

bool dsmLineWalkSetup(const DsmPrivateContext& record, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                      std::int32_t y1, DsmLineWalk& walk) {
  // The differences are taken in 64 bits because two 32-bit positions can lie further apart than
  // 32 bits hold.
  const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
  const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
  if (dx == 0 && dy == 0) return false;
  // A tie goes to x, so the minor change never exceeds the major one and the slope stays within -1
  // to 1.
  const bool yMajor = std::llabs(dy) > std::llabs(dx);
  const std::int32_t major0 = yMajor ? y0 : x0;
  const std::int32_t major1 = yMajor ? y1 : x1;
  const std::int64_t majorDiff = yMajor ? dy : dx;
  const std::int64_t minorDiff = yMajor ? dx : dy;
  const DsmMajorRange range = dsmLineMajorRange(major0, major1);
  // This also guarantees a nonzero major difference beyond this point, which the slope division
  // here and the inverse length in dsmTexLine depend on.
  if (range.count <= 0) return false;

  walk.yMajor = yMajor;
  walk.width = dsmLineWidth(record);
  walk.slopeClass = 0;
  walk.startFactor = 1.0f;
  walk.endFactor = 1.0f;
  walk.length = dsmFixedToPixels(std::llabs(majorDiff));
  std::int64_t first = range.first;
  std::int64_t count = range.count;
  // The signed distance from the start vertex to the first pixel centre, in 16.16: a start at 2.25
  // has its first centre at 2.5, so t is 0x4000. Multiplied by the slope it moves the minor
  // position onto that centre.
  const std::int64_t t = first * 65536 + 0x8000 - major0;
  const float slope = static_cast<float>(minorDiff) / static_cast<float>(majorDiff);
  // x-major lines sit one 16.16 unit lower on the minor axis.
  const double onMinor = static_cast<double>(t) * slope + (yMajor ? x0 : y0) + (yMajor ? 0 : 1);
  // The last term centres a wide line: width 3 starts one pixel lower and width 2 half a pixel
  // lower, and dsmTexLine then adds one pixel per parallel line.
  std::int64_t minor = qlSaturatingInt64(onMinor) + (static_cast<std::int64_t>(1 - walk.width) * 65536) / 2;
  // The slope is per increasing major pixel, so a walk in the other direction needs the sign
  // flipped: slope 0.5 with step -1 gives -32768.
  const std::int64_t minorStep = qlSaturatingInt32(static_cast<double>(slope) * 65536.0 * range.step);
  const std::int64_t distance = std::llabs(t);
  walk.startDistance = static_cast<float>(distance) / 65536.0f;

  if ((record.remf & REMF_LINE_SMOOTH) != 0) {
    walk.slopeClass = dsmLineSlopeClass(slope);
    // An end pixel takes the share of it the line covers as its factor.
    const auto factor = [](std::int64_t d, bool& extra) {
      extra = false;
      // d is the distance from the line's end to the nearest walked centre. A start at 2.25 has d
      // = 0.25 and factor 0.75, its share of pixel 2. A start at 2.75 has first centre 3.5 and d =
      // 0.75, so pixel 2 is added with factor 0.25.
      if (d == 0x8000) return 1.0f;
      const float inPixels = static_cast<float>(d) / 65536.0f;
      if (d > 0x7FFF) {
        extra = true;
        return inPixels - 0.5f;
      }
      return 1.0f - (0.5f - inPixels);
    };
    bool extra = false;
    walk.startFactor = factor(distance, extra);
    if (extra) {
      // Position and count move together: the minor coordinate steps back with the major one to
      // stay on the line, and the larger count leaves the last pixel where it was.
      first -= range.step;
      minor -= minorStep;
      ++count;
    }
    // Computed after the start may have grown, from the updated first pixel and count, so it still
    // names the walk's last centre.
    const std::int64_t lastCentre = (first + (count - 1) * range.step) * 65536 + 0x8000;
    walk.endFactor = factor(std::llabs(major1 - lastCentre), extra);
    if (extra) ++count;
  }
  walk.major = first * 65536 + 0x8000;
  walk.minor = minor;
  // The major position starts on a pixel centre and moves by exactly one pixel, so its whole part
  // names a new pixel at every step.
  walk.majorStep = static_cast<std::int64_t>(range.step) * 65536;
  walk.minorStep = minorStep;
  walk.count = static_cast<std::int32_t>(count);
  return true;
}

void _qlTalvorDSM_gpTexLineCoverage(INT minorFraction, INT slopeClass, float coverage[2]) {
  const LineCoverageTable& table = lineCoverageTable();
  // The masks keep the index inside the table for any input. Class 2 with fraction 0x9000 reads
  // entry 2 * 16 + 9 = 41.
  const float* e = table.entry[(slopeClass & 7) * kPositions + ((minorFraction >> 12) & 15)];
  coverage[0] = e[0];
  coverage[1] = e[1];
}

// Each step is the end-to-end difference times the inverse major length, hence a change per major
// pixel. The steps go through the fragment's pointer, so the prologue must have run.
void dsmTexLineSteps(DsmPrivateContext& record, const PcmVertex& start, const PcmVertex& end, float inverseLength) {
  DsmFragment& f = record.fragment;
  float* steps = f.steps;
  // Unused words must be zero because later code still applies them: with flat shading and fog the
  // count of 6 runs across the colour words, and dsmTexAttributesAt applies the specular steps
  // whatever the batch carries.
  std::fill_n(steps, DSM_SPAN_WORDS, 0.0f);
  const DWORD vdf = record.vdf;
  const bool smooth = (record.rmmf & RMMF_FLAT_SHADE) == 0;
  INT count = 0;
  // Depth is stepped only under the depth test; its step is kept anyway,
  // for the span header.
  steps[DSM_SPAN_DEPTH] = (end.windowCoord.asFloat[2] - start.windowCoord.asFloat[2]) * inverseLength;
  if ((record.remf & REMF_DEPTH_TEST) != 0) count = 1;
  if (smooth && (vdf & VDF_RGBA_PER_VERTEX) != 0) {
    for (int i = 0; i < 4; ++i) steps[DSM_SPAN_COLOR + i] = inverseLength * (end.color[i] - start.color[i]);
    count = std::max(count, 5);
  } else if (smooth && (vdf & VDF_INDEX_PER_VERTEX) != 0) {
    steps[DSM_SPAN_COLOR] = inverseLength * (end.colorIndex - start.colorIndex);
    count = std::max(count, 2);
  }
  if ((record.remf & REMF_FOG) != 0) {
    steps[DSM_SPAN_FOG] = inverseLength * (end.fogInterpolant - start.fogInterpolant);
    count = std::max(count, 6);
  }
  if ((vdf & VDF_TEXTURE_PER_VERTEX) != 0) {
    constexpr float kTiny = 1.1920929e-07f;  // 2^-23
    const float dx = dsmFixedToPixels(static_cast<std::int64_t>(end.windowCoord.asFixed[0]) - start.windowCoord.asFixed[0]);
    const float dy = dsmFixedToPixels(static_cast<std::int64_t>(end.windowCoord.asFixed[1]) - start.windowCoord.asFixed[1]);
    DsmTexCoordSpan& span = record.texCoordSpan;
    for (int i = 0; i < 4; ++i) {
      const float change = end.texCoord[i] - start.texCoord[i];
      span.lineSteps[i] = inverseLength * change;
      // A horizontal or vertical line has no extent on one axis; the threshold avoids dividing by
      // it and gives that axis a zero gradient. Texture coordinates do not raise the step count,
      // since dsmTexLine advances them separately through lineSteps.
      span.coords[i].dx = std::fabs(dx) > kTiny ? change / dx : 0.0f;
      span.coords[i].dy = std::fabs(dy) > kTiny ? change / dy : 0.0f;
    }
  }
  if ((vdf & VDF_SPECULAR_RGB_PER_VERTEX) != 0) {
    for (int i = 0; i < 3; ++i) {
      steps[DSM_SPAN_SPECULAR + i] = inverseLength * (end.specularColor[i] - start.specularColor[i]);
    }
    count = std::max(count, 9);
  }
  f.stepCount = count;
}

void _qlTalvorDSM_gpTexLineSteps(PcmVertex* start, PcmVertex* end, float inverseLength) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr && start != nullptr && end != nullptr) dsmTexLineSteps(*record, *start, *end, inverseLength);
}

// t is measured in major-axis pixels from the start vertex, the unit of the steps, so
// dsmTexLineSteps must have run for the same segment. Colour comes from the vertices under smooth
// shading, from the provoking vertex under flat shading, and from the context's current colour or
// index when the batch carries none.
void dsmTexAttributesAt(DsmPrivateContext& record, const PcmVertex& start, const PcmVertex& provoking,
                        DsmFragment& fragment, float t) {
  float* values = fragment.values;
  const float* steps = fragment.steps;
  const DWORD vdf = record.vdf;
  const bool smooth = (record.rmmf & RMMF_FLAT_SHADE) == 0;
  values[DSM_SPAN_DEPTH] = steps[DSM_SPAN_DEPTH] * t + start.windowCoord.asFloat[2];
  float* color = values + DSM_SPAN_COLOR;
  if (smooth && (vdf & VDF_RGBA_PER_VERTEX) != 0) {
    for (int i = 0; i < 4; ++i) color[i] = t * steps[DSM_SPAN_COLOR + i] + start.color[i];
  } else if (smooth && (vdf & VDF_INDEX_PER_VERTEX) != 0) {
    color[0] = start.colorIndex;
  } else if ((vdf & VDF_RGBA_PER_VERTEX) != 0) {
    std::copy_n(provoking.color, 4, color);
  } else if ((vdf & VDF_INDEX_PER_VERTEX) != 0) {
    color[0] = provoking.colorIndex;
  } else if ((record.rmmf & RMMF_COLOR_RGBA) != 0) {
    _qlTalvorDSM_clampedCurrentColor(color);
  } else {
    _qlTalvorDSM_currentIndex(color);
  }
  if ((record.remf & REMF_FOG) != 0) values[DSM_SPAN_FOG] = t * steps[DSM_SPAN_FOG] + start.fogInterpolant;
  if ((vdf & VDF_TEXTURE_PER_VERTEX) != 0) {
    DsmTexCoordSpan& span = record.texCoordSpan;
    for (int i = 0; i < 4; ++i) span.coords[i].value = t * span.lineSteps[i] + start.texCoord[i];
  }
  for (int i = 0; i < 3; ++i) {
    values[DSM_SPAN_SPECULAR + i] = t * steps[DSM_SPAN_SPECULAR + i] + start.specularColor[i];
  }
}

void _qlTalvorDSM_gpTexAttributesAt(PcmVertex* start, PcmVertex* provoking, DsmFragment* fragment, float t) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || start == nullptr || provoking == nullptr || fragment == nullptr) return;
  dsmTexAttributesAt(*record, *start, *provoking, *fragment, t);
}

void dsmTexLinePixel(DsmPrivateContext& record, DsmFragment& fragment) {
  const bool smooth = (record.remf & REMF_LINE_SMOOTH) != 0;
  // dsmTexLine draws two pixels per step of a smooth line, and the environment changes the colour
  // in place, so the second pixel must start again from the value words.
  if (smooth) dsmTexLoadColor(record, fragment);
  if ((record.vdf & VDF_TEXTURE_PER_VERTEX) != 0) {
    dsmTexSampleSpan(record, fragment);
    // With no dimension enabled the sampler fetches nothing, so there is no texel for the
    // environment to combine.
    if (dsmTexTextured(record)) dsmTexEnvironment(record, fragment);
  }
  if ((record.remf & REMF_FOG) != 0) {
    dsmFragmentFogFactor(record, fragment);
    dsmFragmentFog(record, fragment);
  }
  if (smooth) dsmFragmentCoverage(record, fragment);
  // The header closes the open run, so the write that follows sends its own column and depth.
  dsmTexSpanHeader(record, fragment, 1);
  dsmTexWritePixel(record, fragment);
}

void _qlTalvorDSM_gpTexLinePixel(DsmFragment* fragment) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr && fragment != nullptr) dsmTexLinePixel(*record, *fragment);
}

void dsmTexLine(DsmPrivateContext& record, const PcmVertex& start, const PcmVertex& end,
                const PcmVertex& provoking) {
  DsmLineWalk walk;
  if (!dsmLineWalkSetup(record, start.windowCoord.asFixed[0], start.windowCoord.asFixed[1], end.windowCoord.asFixed[0],
                        end.windowCoord.asFixed[1], walk)) {
    return;
  }
  // The length is the major-axis extent, nonzero once the setup has succeeded.
  dsmTexLineSteps(record, start, end, 1.0f / walk.length);
  DsmFragment& f = record.fragment;
  const bool stipple = (record.remf & REMF_LINE_STIPPLE) != 0;
  const bool smooth = (record.remf & REMF_LINE_SMOOTH) != 0;
  const bool textured = (record.vdf & VDF_TEXTURE_PER_VERTEX) != 0;
  const DWORD pattern = record.lineStipplePattern;
  // A repeat of 0 (before any validation) counts as 1.
  const std::int64_t repeat = record.lineStippleRepeat != 0 ? record.lineStippleRepeat : 1;
  // Every parallel line starts from the same stipple state.
  const INT startBit = record.lineStippleBit & 15;
  const INT startRepeated = record.lineStippleCount;
  INT bit = startBit;
  INT repeated = startRepeated;
  DsmTexCoordSpan& span = record.texCoordSpan;
  for (int k = 0; k < walk.width; ++k) {
    bit = startBit;
    repeated = startRepeated;
    dsmTexStartSpan(record, f);
    // The walk accumulates into the value words and coordinates, so each parallel line has to
    // rebuild them from the start vertex.
    dsmTexAttributesAt(record, start, provoking, f, walk.startDistance);
    std::int64_t major = walk.major;
    std::int64_t minor = walk.minor + static_cast<std::int64_t>(k) * 65536;
    // Names the coordinate across the line, so that the smooth case can shift to the neighbour
    // pixel and back whichever axis is major.
    INT& minorPixel = walk.yMajor ? f.x : f.y;
    for (std::int32_t i = 0; i < walk.count; ++i) {
      dsmTexLoadColor(record, f);
      f.x = static_cast<INT>((walk.yMajor ? minor : major) >> 16);
      f.y = static_cast<INT>((walk.yMajor ? major : minor) >> 16);
      bool drawn = true;
      if (stipple) {
        // The pattern is read from its lowest bit up, each bit lasting `repeat` pixels: 0x00FF
        // with a repeat of 2 draws 16 pixels, then skips 16. Skipped pixels still advance the
        // pattern and the attributes.
        drawn = (pattern >> bit & 1) != 0;
        if (++repeated >= repeat) {
          repeated = 0;
          bit = (bit + 1) & 15;
        }
      }
      if (drawn && !smooth) {
        dsmTexLinePixel(record, f);
      } else if (drawn) {
        const INT fraction = static_cast<INT>(minor & 0xFFFF);
        float coverage[2];
        _qlTalvorDSM_gpTexLineCoverage(fraction, walk.slopeClass, coverage);
        for (float& c : coverage) {
          // The two tests are independent, so a walk of a single pixel takes both end factors.
          if (i == 0) c *= walk.startFactor;
          if (i == walk.count - 1) c *= walk.endFactor;
        }
        const INT side = fraction < 0x8000 ? -1 : 1;
        f.values[DSM_SPAN_COVERAGE] = coverage[0];
        minorPixel += side;
        dsmTexLinePixel(record, f);
        // The shift must be undone before the second draw, which covers the line's own pixel with
        // the larger index of the coverage pair.
        minorPixel -= side;
        f.values[DSM_SPAN_COVERAGE] = coverage[1];
        dsmTexLinePixel(record, f);
      }
      for (INT w = 0; w < f.stepCount; ++w) f.values[w] += f.steps[w];
      if (textured) {
        for (int c = 0; c < 4; ++c) span.coords[c].value += span.lineSteps[c];
      }
      major += walk.majorStep;
      minor += walk.minorStep;
    }
  }
  // Every parallel line ends in the same state, so storing the last one lets the next segment of a
  // strip or loop continue the pattern. A segment rejected by the setup leaves the state
  // unchanged.
  record.lineStippleBit = bit;
  record.lineStippleCount = repeated;
}

void _qlTalvorDSM_gpTexLine(PcmVertex* start, PcmVertex* end, PcmVertex* provoking) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || start == nullptr || end == nullptr || provoking == nullptr) return;
  dsmTexLine(*record, *start, *end, *provoking);
}

// ---------------------------------------------------------------------------
// The entries.

namespace {

void restartStipple(DsmPrivateContext& record) {
  record.lineStippleBit = 0;
  record.lineStippleCount = 0;
}

// A segment starting at the vertex is drawn unless the batch's edge flags
// hide it.
bool edgeShown(const DsmPrivateContext& record, const PcmVertex& from) {
  return (record.vdf & VDF_EDGE_FLAG_PER_VERTEX) == 0 || from.edgeFlag != 0;
}

// The first header's flags double as the selection mode of dsmTexProjectLineVertices; without a
// header, 0 selects the strip rule.
DWORD firstHeaderFlags(const PcmPipelineRun* run) {
  return run != nullptr && run->header != nullptr ? run->header->flags : 0;
}

}  // namespace

void _qlTalvorDSM_gpTexLines(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  DsmPrivateContext* record = dsmTexPrologue(DsmTexFamily::Lines);
  if (record == nullptr || blocks == nullptr) return;
  DsmPrivateContext& r = *record;
  dsmTexProjectLineVertices(r, vertexCount, blocks, firstHeaderFlags(run));
  // The family's clip test answers inside: no segment carries clip codes.
  dsmTexClipLoop(r, DsmTexFamily::Lines, [&](bool) {
    // A leftover vertex of an odd count is ignored. Separate segments each restart the stipple,
    // and the second vertex supplies the flat colour.
    for (INT i = 0; i + 1 < vertexCount; i += 2) {
      restartStipple(r);
      const PcmVertex& a = *blocks[i].vertex;
      const PcmVertex& b = *blocks[i + 1].vertex;
      if (edgeShown(r, a)) dsmTexLine(r, a, b, b);
    }
  });
}

void _qlTalvorDSM_gpTexLineStrip(INT vertexCount, PcmVertexPtrBlock* blocks, INT, PcmPipelineRun* run) {
  DsmPrivateContext* record = dsmTexPrologue(DsmTexFamily::Lines);
  if (record == nullptr || blocks == nullptr) return;
  DsmPrivateContext& r = *record;
  const DWORD flags = firstHeaderFlags(run);
  dsmTexProjectLineVertices(r, vertexCount, blocks, flags);
  // A strip continued from the previous run goes on with its stipple.
  if ((flags & PCM_PRIM_CONTINUED) == 0) restartStipple(r);
  // Projection is done once before this loop, as window positions do not depend on the clip
  // rectangle.
  dsmTexClipLoop(r, DsmTexFamily::Lines, [&](bool) {
    for (INT i = 1; i < vertexCount; ++i) {
      const PcmVertex& a = *blocks[i - 1].vertex;
      const PcmVertex& b = *blocks[i].vertex;
      if (edgeShown(r, a)) dsmTexLine(r, a, b, b);
    }
  });
}

void _qlTalvorDSM_gpTexLineLoop(INT, PcmVertexPtrBlock*, INT primitiveCount, PcmPipelineRun* run) {
  DsmPrivateContext* record = dsmTexPrologue(DsmTexFamily::Lines);
  if (record == nullptr || run == nullptr || run->header == nullptr) return;
  DsmPrivateContext& r = *record;
  const PcmPrimHeader* headers = run->header;
  const INT count = primitiveCount > 0 ? primitiveCount : 0;
  // Each primitive is projected as a closed loop of its own, so that the
  // vertex a closing edge ends at is projected whatever the primitive
  // before it holds.
  for (INT h = 0; h < count; ++h) {
    dsmTexProjectLineVertices(r, static_cast<INT>(headers[h].numVertices), headers[h].blocks, QL_TEX_PROJECT_LOOP);
  }
  restartStipple(r);
  const bool continued = count > 0 && (headers[0].flags & PCM_PRIM_CONTINUED) != 0;
  dsmTexClipLoop(r, DsmTexFamily::Lines, [&](bool) {
    for (INT h = 0; h < count; ++h) {
      const PcmPrimHeader& header = headers[h];
      const DWORD f = header.flags;
      const INT n = static_cast<INT>(header.numVertices);
      const PcmVertexPtrBlock* u = header.blocks;
      // Below two vertices there is no edge, and with none the closing segment would index before
      // the array.
      if (n < 2) continue;
      // Called before the segments so that the depth slope is in place for them; the positions are
      // already 16.16, hence the true. A flat polygon gives all its edges one colour, otherwise
      // each segment takes its end vertex's.
      const PcmVertex* polygonColor =
          dsmTexPolygonHeader(r, header, PCM_PRIM_LINE_LOOP, REMF_POLYGON_OFFSET_LINE, true);
      auto segment = [&](const PcmVertex& a, const PcmVertex& b) {
        if (edgeShown(r, a)) dsmTexLine(r, a, b, polygonColor != nullptr ? *polygonColor : b);
      };
      for (INT i = continued ? 1 : 0; i + 1 < n; ++i) segment(*u[i].vertex, *u[i + 1].vertex);
      // A closed primitive of four vertices draws 0-1, 1-2 and 2-3 above and 3-0 here; one marked
      // open leaves the last edge out.
      if ((f & PCM_PRIM_OPEN) == 0) segment(*u[n - 1].vertex, *u[0].vertex);
    }
  });
}
