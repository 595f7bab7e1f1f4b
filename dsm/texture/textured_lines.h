// Lines of the software-textured rasterizers: the segment walks of the
// three line entries, the 16.16 line walk (wide, stippled and antialiased
// lines), the attributes along a line and the line pixel; the attribute
// set-up at a vertex also serves the points.
#pragma once

#include <cstdint>

#include "dsm/dsm_fragment.h"
#include "dsm/dsm_private_context.h"
#include "icd/pcm_vertex.h"

// The slope class (0 to 7) of a line whose minor axis changes by `slope`
// per pixel of its major axis.
int dsmLineSlopeClass(float slope);

// The pixel centres of a major axis from major0 to major1 (16.16): the
// first one, their count and the direction (+1 or -1). The start is
// inclusive and the end exclusive; a count of 0 or less draws nothing.
struct DsmMajorRange {
  std::int32_t first;
  std::int32_t count;
  std::int32_t step;
};
DsmMajorRange dsmLineMajorRange(std::int32_t major0, std::int32_t major1);

// The width in pixels a line is drawn with: 1 below 1.0 and for antialiased
// lines, else rounded, at most the widest span.
int dsmLineWidth(const DsmPrivateContext& record);

// One segment's walk: positions in 16.16, the first pixel's centre on the
// major axis and the first parallel line's minor position there.
struct DsmLineWalk {
  bool yMajor;
  int width;                // parallel lines
  std::int64_t major;       // centre of the first pixel
  std::int64_t minor;       // of the first parallel line at the first pixel
  std::int64_t majorStep;   // +-65536
  std::int64_t minorStep;   // per pixel
  std::int32_t count;       // pixels of each parallel line
  float startDistance;      // pixels along the major axis from the start vertex to the first pixel's centre
  float length;             // the major difference in pixels
  float startFactor;        // antialiased lines: the first pixel's coverage factor
  float endFactor;          // and the last one's
  int slopeClass;
};

// The walk of a segment from (x0, y0) to (x1, y1) under the record's line
// width and smoothing; false when the segment covers no pixel centre.
bool dsmLineWalkSetup(const DsmPrivateContext& record, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                      std::int32_t y1, DsmLineWalk& walk);

// The antialiasing coverage of a line pixel by the fraction of its minor
// position (16.16, its top four bits count) and the slope class:
// coverage[0] for the neighbour pixel, coverage[1] for the pixel itself.
void _qlTalvorDSM_gpTexLineCoverage(INT minorFraction, INT slopeClass, float coverage[2]);

// The per-pixel steps of the attributes from start to end (1 / the major
// length given), with the texture coordinates' changes along the line and
// along window x and y.
void dsmTexLineSteps(DsmPrivateContext& record, const PcmVertex& start, const PcmVertex& end, float inverseLength);
void _qlTalvorDSM_gpTexLineSteps(PcmVertex* start, PcmVertex* end, float inverseLength);

// The attribute values `t` pixels along the major axis from the start
// vertex (the colour from the provoking vertex under flat shading).
void dsmTexAttributesAt(DsmPrivateContext& record, const PcmVertex& start, const PcmVertex& provoking,
                        DsmFragment& fragment, float t);
void _qlTalvorDSM_gpTexAttributesAt(PcmVertex* start, PcmVertex* provoking, DsmFragment* fragment, float t);

// One segment, and one line pixel of the fragment.
void dsmTexLine(DsmPrivateContext& record, const PcmVertex& start, const PcmVertex& end,
                const PcmVertex& provoking);
void _qlTalvorDSM_gpTexLine(PcmVertex* start, PcmVertex* end, PcmVertex* provoking);
void dsmTexLinePixel(DsmPrivateContext& record, DsmFragment& fragment);
void _qlTalvorDSM_gpTexLinePixel(DsmFragment* fragment);
