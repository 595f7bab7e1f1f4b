// The lines' and points' fixed rules: the antialiasing tables, the slope
// classes and the pixel centres a major axis covers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "texture/textured_lines.h"
#include "texture/textured_points.h"

namespace {

constexpr std::int32_t fixed(double pixels) { return static_cast<std::int32_t>(pixels * 65536.0); }

TEST(TexturedLineTables, TellingEntriesOfTheLineCoverage) {
  struct Row {
    int slopeClass;
    int position;
    float neighbour;
    float main;
  };
  // The first weight belongs to the neighbouring pixel and the second to the main one. At position
  // 8 the line runs near the pixel's middle and the neighbour's share is small; a flat line then
  // gives 0.0863 + 0.7412, the same total as 0.3922 + 0.4353 at position 0.
  const Row rows[] = {
      {0, 0, 0.3922f, 0.4353f}, {0, 8, 0.0863f, 0.7412f}, {0, 15, 0.3843f, 0.4431f},
      {7, 0, 0.5294f, 0.5882f}, {7, 8, 0.1176f, 1.0000f}, {7, 15, 0.5216f, 0.5961f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "class " << row.slopeClass << " position " << row.position);
    float coverage[2];
    // Any fraction within the position's band gives its entry.
    for (int low : {0, 0xFFF}) {
      _qlTalvorDSM_gpTexLineCoverage((row.position << 12) | low, row.slopeClass, coverage);
      EXPECT_NEAR(coverage[0], row.neighbour, 0.01f);
      EXPECT_NEAR(coverage[1], row.main, 0.01f);
    }
  }
}

TEST(TexturedLineTables, LineCoverageSumsToTheClassTotalAndLeansToTheNearNeighbour) {
  float previousTotal = 0.0f;
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(testing::Message() << "class " << c);
    float coverage[2];
    _qlTalvorDSM_gpTexLineCoverage(0, c, coverage);
    const float total = coverage[0] + coverage[1];
    // Steeper classes carry more total coverage, and the strict comparison also rules out two
    // classes sharing a total. The last class's total is checked after the loop.
    EXPECT_GT(total, previousTotal);
    previousTotal = total;
    // Starts above the largest total, so the first position replaces it.
    float least = 2.0f;
    int leastAt = -1;
    for (int p = 0; p < 16; ++p) {
      _qlTalvorDSM_gpTexLineCoverage(p << 12, c, coverage);
      EXPECT_NEAR(coverage[0] + coverage[1], total, 1e-3f) << "position " << p;
      EXPECT_LE(coverage[1], 1.0f);
      if (coverage[0] < least) {
        least = coverage[0];
        leastAt = p;
      }
    }
    EXPECT_TRUE(leastAt == 7 || leastAt == 8) << leastAt;
    // The neighbour's weight falls from both ends towards the middle, so the entries between must
    // lie strictly below position 0 and position 15.
    float atEnds[2][2];
    _qlTalvorDSM_gpTexLineCoverage(0, c, atEnds[0]);
    _qlTalvorDSM_gpTexLineCoverage(15 << 12, c, atEnds[1]);
    for (int p = 1; p < 15; ++p) {
      _qlTalvorDSM_gpTexLineCoverage(p << 12, c, coverage);
      EXPECT_LT(coverage[0], atEnds[0][0]) << "position " << p;
      EXPECT_LT(coverage[0], atEnds[1][0]) << "position " << p;
    }
  }
  EXPECT_NEAR(previousTotal, 1.12f, 0.01f);
}

TEST(TexturedLineTables, SlopeClasses) {
  struct Row {
    float slope;
    int slopeClass;
  };
  // Classes are eighths of a slope, limited to 7. A positive slope on a boundary takes the class
  // that starts there (0.5 gives 4), a negative one the class that ends there (-0.5 gives 3), and
  // both zeros give 0.
  const Row rows[] = {
      {0.0f, 0},   {-0.0f, 0},   {0.1f, 0},   {0.125f, 1}, {0.5f, 4},  {0.99f, 7},
      {1.0f, 7},   {-0.1f, 0},   {-0.5f, 3},  {-0.75f, 5}, {-1.0f, 7}, {-0.0001f, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(dsmLineSlopeClass(row.slope), row.slopeClass) << row.slope;
}

TEST(TexturedLineTables, MajorRangeTakesTheStartCentreAndLeavesTheEnd) {
  struct Row {
    double from;
    double to;
    DsmMajorRange range;
  };
  // From 2.5 to 5.5 the centres 2.5, 3.5 and 4.5 count and 5.5 does not, so a following segment
  // can start there without drawing a pixel twice. From 3.0, an end at 3.5 covers nothing, but
  // 3.5001 is six units past the centre and covers column 3. With a count of 0, first still names
  // the next centre's column.
  const Row rows[] = {
      {2.2, 5.7, {2, 4, 1}},    {5.7, 2.2, {5, 4, -1}},  {2.5, 5.5, {2, 3, 1}},  {5.5, 2.5, {5, 3, -1}},
      {-1.25, 1.0, {-1, 2, 1}}, {1.0, -1.25, {0, 2, -1}}, {2.6, 2.9, {3, 0, 1}},  {3.0, 3.5, {3, 0, 1}},
      {3.0, 3.5001, {3, 1, 1}}, {-0.5, -3.5, {-1, 3, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to);
    const DsmMajorRange range = dsmLineMajorRange(fixed(row.from), fixed(row.to));
    EXPECT_EQ(range.first, row.range.first);
    EXPECT_EQ(range.count, row.range.count);
    EXPECT_EQ(range.step, row.range.step);
  }
}

// Entry values in 1/255 steps.
int steps(float v) { return static_cast<int>(std::lround(v * 255.0f)); }

TEST(TexturedPointTables, CentredEntriesOfBothTables) {
  // An entry is three rows of three weights stored four floats apart, so the middle cell is index
  // 5 and indices 3 and 7 are not read here. The disc of diameter 1 fits in its pixel: pi / 4 of
  // 255 is 200.
  const float* one = dsmPointCoverage(10.5f, 20.5f, 1);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(steps(one[r * 4 + c]), r == 1 && c == 1 ? 200 : 0) << r << c;
  }
  const float* two = dsmPointCoverage(10.5f, 20.5f, 2);
  EXPECT_EQ(steps(two[5]), 255);
  for (int at : {1, 4, 6, 9}) EXPECT_EQ(steps(two[at]), 116) << at;
  for (int at : {0, 2, 8, 10}) EXPECT_TRUE(steps(two[at]) == 19 || steps(two[at]) == 20) << at;
  // Comparing pointers shows that size 5 gets the very entry of size 2, not just equal weights.
  EXPECT_EQ(dsmPointCoverage(10.5f, 20.5f, 5), two);
}

TEST(TexturedPointTables, EveryEntrySumsToTheDiscArea) {
  for (int size : {1, 2}) {
    const double area = size == 1 ? std::numbers::pi / 4 : std::numbers::pi;
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 8; ++i) {
        const float* e = dsmPointCoverage(3.0f + i / 8.0f, 7.0f + j / 8.0f, size);
        double sum = 0.0;
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 3; ++c) sum += e[r * 4 + c];
        }
        // The tolerance allows each of the nine cells half a step of rounding. The eighths used as
        // offsets are exact floats, so each of the 64 bands is entered at its lower edge.
        EXPECT_NEAR(sum, area, 9 * 0.5 / 255) << "size " << size << " at " << i << ", " << j;
      }
    }
  }
}

TEST(TexturedPointTables, APositionJustBelowAWholeNumberStaysInTheLastBand) {
  // -1e-9 minus its floor rounds to 1.0: band 7, not 8.
  EXPECT_EQ(dsmPointCoverage(-1e-9f, -1e-9f, 2), dsmPointCoverage(0.99f, 0.99f, 2));
  EXPECT_EQ(dsmPointCoverage(-1e-9f, 0.0f, 1), dsmPointCoverage(0.99f, 0.0f, 1));
  // NaN is taken as band 0 rather than turned into an index outside the table.
  EXPECT_EQ(dsmPointCoverage(std::nanf(""), 0.0f, 1), dsmPointCoverage(0.0f, 0.0f, 1));
}

}  // namespace
