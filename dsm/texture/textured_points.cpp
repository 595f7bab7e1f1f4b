// Points of the software-textured rasterizers (see textured_points.h).
#include "texture/textured_points.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "core/dsm_current.h"
#include "core/fragment_ops.h"
#include "core/selection_words.h"
#include "saturating_int.h"
#include "texture/texture_sampling.h"
#include "texture/textured_family.h"
#include "texture/textured_lines.h"

namespace {

constexpr int kPositions = 8;  // per axis
constexpr int kEntryFloats = 16;

// Two tables of 64 entries, for points of size 1 and of size 2 and more.
struct PointCoverageTables {
  float entry[2][kPositions * kPositions][kEntryFloats];
};

// The share of the unit square at (px, py) that a disc of radius r centred
// at (cx, cy) covers: the chord's overlap with the square summed over thin
// columns.
double discInSquare(double cx, double cy, double r, double px, double py) {
  constexpr int kColumns = 1024;
  double area = 0.0;
  for (int k = 0; k < kColumns; ++k) {
    const double x = px + (k + 0.5) / kColumns;
    const double d = x - cx;
    if (d * d >= r * r) continue;
    const double half = std::sqrt(r * r - d * d);
    const double lo = cy - half > py ? cy - half : py;
    const double hi = cy + half < py + 1.0 ? cy + half : py + 1.0;
    if (hi > lo) area += hi - lo;
  }
  return area / kColumns;
}

// Entry (i, j) of a table: the disc centred i/8 and j/8 into the middle
// pixel of the 3 x 3 block, each pixel's covered share rounded to 1/255.
const PointCoverageTables& pointCoverageTables() {
  static PointCoverageTables tables;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int table = 0; table < 2; ++table) {
      const double radius = table == 0 ? 0.5 : 1.0;
      for (int j = 0; j < kPositions; ++j) {
        for (int i = 0; i < kPositions; ++i) {
          float* e = tables.entry[table][j * kPositions + i];
          for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
              const double area = discInSquare(static_cast<double>(i) / kPositions, static_cast<double>(j) / kPositions,
                                               radius, c - 1.0, r - 1.0);
              e[r * 4 + c] = static_cast<float>(std::nearbyint(area * 255.0) / 255.0);
            }
            e[r * 4 + 3] = 0.0f;
          }
        }
      }
    }
  });
  return tables;
}

// The position band (0 to 7) of a coordinate's fraction; a small negative
// coordinate's fraction rounds to 1.0, which stays in the last band.
int band(float v) {
  const INT b = _qlTalvorDSM_floor((v - std::floor(v)) * 8.0f);
  return b < 0 ? 0 : b > 7 ? 7 : b;
}

// At least one pixel, at most the widest span.
int pointSize(const DsmPrivateContext& record) {
  const INT n = dsmTexExtent(record.softPointSize);
  return n < 1 ? 1 : n;
}

}  // namespace

const float* dsmPointCoverage(float x, float y, int size) {
  return pointCoverageTables().entry[size <= 1 ? 0 : 1][(band(y) << 3) | band(x)];
}

const float* _qlTalvorDSM_gpTexPointCoverage(PcmVertex* vertex, INT size) {
  if (vertex == nullptr) return nullptr;
  return dsmPointCoverage(vertex->windowCoord.asFloat[0], vertex->windowCoord.asFloat[1], size);
}

DsmPointBlock dsmPointBlock(const DsmPrivateContext& record, float x, float y) {
  const bool smooth = (record.remf & REMF_POINT_SMOOTH) != 0;
  if (!smooth && (record.rmmf & RMMF_POINT_SIZE) == 0) {
    return {qlSaturatingInt32(x), qlSaturatingInt32(y), 1, nullptr};
  }
  const int n = pointSize(record);
  if (smooth) {
    return {static_cast<std::int64_t>(_qlTalvorDSM_floor(x)) - 1, static_cast<std::int64_t>(_qlTalvorDSM_floor(y)) - 1,
            3, dsmPointCoverage(x, y, n)};
  }
  // Odd sizes centre on the pixel holding the point, even ones on the
  // nearest pixel corner.
  const int half = n >> 1;
  const float bias = (n & 1) != 0 ? 0.0f : 0.5f;
  return {static_cast<std::int64_t>(qlSaturatingInt32(x + bias)) - half,
          static_cast<std::int64_t>(qlSaturatingInt32(y + bias)) - half, n, nullptr};
}

void dsmTexPointPixel(DsmPrivateContext& record, DsmFragment& fragment) {
  dsmTexLoadColor(record, fragment);
  if (dsmTexTextured(record)) dsmTexEnvironment(record, fragment);
  if ((record.remf & REMF_FOG) != 0) dsmFragmentFog(record, fragment);
  if ((record.remf & REMF_POINT_SMOOTH) != 0) dsmFragmentCoverage(record, fragment);
  dsmTexSpanHeader(record, fragment, 1);
  dsmTexWritePixel(record, fragment);
}

void _qlTalvorDSM_gpTexPointPixel() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) dsmTexPointPixel(*record, record->fragment);
}

void dsmTexPoint(DsmPrivateContext& record, const PcmVertex& vertex, const PcmVertex& provoking) {
  DsmFragment& f = record.fragment;
  const DsmPointBlock block = dsmPointBlock(record, vertex.windowCoord.asFloat[0], vertex.windowCoord.asFloat[1]);
  dsmTexAttributesAt(record, vertex, provoking, f, 0.0f);
  if ((record.vdf & VDF_TEXTURE_PER_VERTEX) != 0) {
    if ((record.remf & REMF_TEXTURE_1D) != 0) {
      _qlTalvorDSM_sampleTexture1D(&f);
    } else if ((record.remf & REMF_TEXTURE_2D) != 0) {
      _qlTalvorDSM_sampleTexture2D(&f);
    } else if ((record.remf & REMF_TEXTURE_3D) != 0) {
      _qlTalvorDSM_sampleTexture3D(&f);
    }
  }
  if ((record.remf & REMF_FOG) != 0) dsmFragmentFogFactor(record, f);
  constexpr std::int64_t kLow = std::numeric_limits<INT>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<INT>::max();
  for (int row = 0; row < block.size; ++row) {
    const std::int64_t y = block.y + row;
    for (int column = 0; column < block.size; ++column) {
      const std::int64_t x = block.x + column;
      // A pixel beyond the window coordinates' range does not exist.
      if (x < kLow || x > kHigh || y < kLow || y > kHigh) continue;
      f.x = static_cast<INT>(x);
      f.y = static_cast<INT>(y);
      dsmTexStartSpan(record, f);
      if (block.coverage != nullptr) {
        const float coverage = block.coverage[row * 4 + column];
        if (coverage == 0.0f) continue;
        f.values[DSM_SPAN_COVERAGE] = coverage;
      }
      dsmTexPointPixel(record, f);
    }
  }
}

void _qlTalvorDSM_gpTexPoint(PcmVertex* vertex, PcmVertex* provoking) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr && vertex != nullptr && provoking != nullptr) dsmTexPoint(*record, *vertex, *provoking);
}

void _qlTalvorDSM_gpTexPoints(INT vertexCount, PcmVertexPtrBlock* blocks, INT primitiveCount, PcmPipelineRun* run) {
  DsmPrivateContext* record = dsmTexPrologue(DsmTexFamily::Points);
  if (record == nullptr || blocks == nullptr || run == nullptr || run->header == nullptr) return;
  DsmPrivateContext& r = *record;
  dsmTexProjectVertices(r, vertexCount, blocks, true);
  const bool edgeFlags = (r.vdf & VDF_EDGE_FLAG_PER_VERTEX) != 0;
  // The family's clip test answers inside: no point carries clip codes.
  dsmTexClipLoop(r, DsmTexFamily::Points, [&](bool) {
    for (INT h = 0; h < primitiveCount; ++h) {
      const PcmPrimHeader& header = run->header[h];
      const PcmVertex* polygonColor =
          dsmTexPolygonHeader(r, header, PCM_PRIM_POINTS, REMF_POLYGON_OFFSET_POINT, false);
      for (DWORD i = 0; i < header.numVertices; ++i) {
        const PcmVertex& v = *header.blocks[i].vertex;
        if (edgeFlags && v.edgeFlag == 0) continue;
        dsmTexPoint(r, v, polygonColor != nullptr ? *polygonColor : v);
      }
    }
  });
}
