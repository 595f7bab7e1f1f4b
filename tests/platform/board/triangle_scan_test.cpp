// The triangle scan's quotient and remainder of an edge's walk, found from
// the doubles' quotient within 2^52 and by a 64-bit division beyond: the
// same as the division's, for quotients that are whole, just below and just
// above a whole number, of either sign, small and large.
#include "board/triangle_scan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qltest {
namespace {

using qlp::board::floorDiv;
using qlp::board::floorDivRem;

TEST(TriangleScanTest, QuotientAndRemainderAreTheDivisionsAtEveryMagnitude) {
  const std::int64_t divisors[] = {1, 3, 256, 256 * 7, 256 * 2047, (std::int64_t{1} << 40) + 1, std::int64_t{1} << 53};
  const std::int64_t bases[] = {0, 1, 255, 1 << 20, std::int64_t{1} << 43, (std::int64_t{1} << 52) - 3,
                                std::int64_t{1} << 54};
  for (std::int64_t b : divisors) {
    for (std::int64_t base : bases) {
      for (std::int64_t sign : {1, -1}) {
        // Around whole multiples of b, where the doubles' quotient may round
        // to the wrong side.
        for (std::int64_t off = -2; off <= 2; ++off) {
          const std::int64_t a = sign * (base / b * b) + off;
          std::int64_t q = 0;
          std::int64_t r = 0;
          floorDivRem(a, b, q, r);
          EXPECT_EQ(q, floorDiv(a, b)) << a << " / " << b;
          EXPECT_EQ(r, a - floorDiv(a, b) * b) << a << " / " << b;
          EXPECT_TRUE(r >= 0 && r < b) << a << " / " << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qltest
