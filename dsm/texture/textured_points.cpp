// Points of the software-textured rasterizers (see textured_points.h).
#include "texture/textured_points.h"

#include <cmath>
#include <mutex>

#include "core/selection_words.h"
#include "saturating_int.h"
#include "texture/texture_sampling.h"

namespace {

constexpr int kPositions = 8;  // per axis
constexpr int kEntryFloats = 16;

// Two tables of 64 entries, for points of size 1 and of size 2 and more.
struct PointCoverageTables {
  float entry[2][kPositions * kPositions][kEntryFloats];
};

// The part of the unit square at (px, py) that a disc of radius r centred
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
// pixel of the 3 x 3 block, each pixel's covered part rounded to 1/255.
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

int pointSize(const DsmPrivateContext& record) {
  const std::int32_t n = qlSaturatingInt32(record.softPointSize + 0.5f);
  return n < 1 ? 1 : n > DSM_POINT_MAX_SIZE ? DSM_POINT_MAX_SIZE : n;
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
