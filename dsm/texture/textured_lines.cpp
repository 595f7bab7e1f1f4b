// Lines of the software-textured rasterizers (see textured_lines.h).
#include "texture/textured_lines.h"

#include <bit>
#include <cstdlib>
#include <mutex>

#include "core/selection_words.h"
#include "saturating_int.h"

namespace {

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
// 0 to 285/255 at class 7; no value exceeds 1.
const LineCoverageTable& lineCoverageTable() {
  static LineCoverageTable table;
  static std::once_flag once;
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
        const double centre = (p + 0.5) / kPositions;
        const double lo = centre - kBox / 2;
        const double hi = centre + kBox / 2;
        const double main = overlap(lo, hi, 0.0);
        const double neighbour = overlap(lo, hi, centre < 0.5 ? -1.0 : 1.0);
        const double scale = total / (main + neighbour);
        float* e = table.entry[c * kPositions + p];
        e[0] = static_cast<float>(neighbour * scale < 1.0 ? neighbour * scale : 1.0);
        e[1] = static_cast<float>(main * scale < 1.0 ? main * scale : 1.0);
      }
    }
  });
  return table;
}

// floor and fraction of a 16.16 number.
constexpr std::int32_t wholeOf(std::int32_t v) { return v >> 16; }
constexpr std::int32_t fractionOf(std::int32_t v) { return v & 0xFFFF; }

}  // namespace

float dsmFixedToPixels(std::int64_t fixed) {
  constexpr float kUnit = std::bit_cast<float>(0x37800080u);  // 2^-16 (1 + 2^-16)
  return static_cast<float>(fixed >> 16) + static_cast<float>(fixed & 0xFFFF) * kUnit;
}

int dsmLineSlopeClass(float slope) {
  const std::int32_t a = qlSaturatingInt32(slope * 65536.0f + 0.5f);
  const bool negative = (std::bit_cast<std::uint32_t>(slope) & 0x80000000u) != 0 && slope != 0.0f;
  if (negative) return ((a & 0xE000) >> 13) ^ 7;
  if (a == 0x10000) return 7;
  return (a & 0xE000) >> 13;
}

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
  if (!(width >= 1.0f) || (record.remf & REMF_LINE_SMOOTH) != 0) return 1;
  const std::int32_t w = qlSaturatingInt32(width + 0.5f);
  return w < DSM_LINE_MAX_WIDTH ? w : DSM_LINE_MAX_WIDTH;
}

bool dsmLineWalkSetup(const DsmPrivateContext& record, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                      std::int32_t y1, DsmLineWalk& walk) {
  const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
  const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
  if (dx == 0 && dy == 0) return false;
  const bool yMajor = std::llabs(dy) > std::llabs(dx);
  const std::int32_t major0 = yMajor ? y0 : x0;
  const std::int32_t major1 = yMajor ? y1 : x1;
  const std::int64_t majorDiff = yMajor ? dy : dx;
  const std::int64_t minorDiff = yMajor ? dx : dy;
  const DsmMajorRange range = dsmLineMajorRange(major0, major1);
  if (range.count <= 0) return false;

  walk.yMajor = yMajor;
  walk.width = dsmLineWidth(record);
  walk.slopeClass = 0;
  walk.startFactor = 1.0f;
  walk.endFactor = 1.0f;
  walk.length = dsmFixedToPixels(std::llabs(majorDiff));
  std::int64_t first = range.first;
  std::int64_t count = range.count;
  const std::int64_t t = first * 65536 + 0x8000 - major0;
  const float slope = static_cast<float>(minorDiff) / static_cast<float>(majorDiff);
  // x-major lines sit one 16.16 unit lower on the minor axis.
  const double onMinor = static_cast<double>(t) * slope + (yMajor ? x0 : y0) + (yMajor ? 0 : 1);
  std::int64_t minor = qlSaturatingInt64(onMinor) + (static_cast<std::int64_t>(1 - walk.width) * 65536) / 2;
  const std::int64_t minorStep = qlSaturatingInt32(static_cast<double>(slope) * 65536.0 * range.step);
  const std::int64_t distance = std::llabs(t);
  walk.startDistance = static_cast<float>(distance) / 65536.0f;

  if ((record.remf & REMF_LINE_SMOOTH) != 0) {
    walk.slopeClass = dsmLineSlopeClass(slope);
    // Partly covered end pixels take a factor of the part covered.
    const auto factor = [](std::int64_t d, bool& extra) {
      extra = false;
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
      first -= range.step;
      minor -= minorStep;
      ++count;
    }
    const std::int64_t lastCentre = (first + (count - 1) * range.step) * 65536 + 0x8000;
    walk.endFactor = factor(std::llabs(major1 - lastCentre), extra);
    if (extra) ++count;
  }
  walk.major = first * 65536 + 0x8000;
  walk.minor = minor;
  walk.majorStep = static_cast<std::int64_t>(range.step) * 65536;
  walk.minorStep = minorStep;
  walk.count = static_cast<std::int32_t>(count);
  return true;
}

void _qlTalvorDSM_gpTexLineCoverage(INT minorFraction, INT slopeClass, float coverage[2]) {
  const LineCoverageTable& table = lineCoverageTable();
  const float* e = table.entry[(slopeClass & 7) * kPositions + ((minorFraction >> 12) & 15)];
  coverage[0] = e[0];
  coverage[1] = e[1];
}
