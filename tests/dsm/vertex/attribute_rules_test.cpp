// The conversion rules at their boundaries, to the bit.
#include "vertex/attribute_rules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Calls the component conversions directly with literal arguments, with no context or command
// buffer involved. Each of the two table tests converts its inputs while building its rows, then a
// loop compares results with hand-worked values. Floats pass through this helper first, so
// equality is of bit patterns: a result one unit off in the last place fails, and so does a zero
// of the wrong sign.
DWORD bits(float value) { return std::bit_cast<DWORD>(value); }

struct UnitCase {
  const char* what;
  float result;
  DWORD expected;
};

// Signed types follow (2v + 1) / (2^n - 1), so zero is not kept: byte 0 gives 1/255 and byte -1
// gives -1/255. Unsigned types divide by their maximum and keep zero.
TEST(AttributeRules, UnitConversionsAreExactAtTheirEnds) {
  const UnitCase cases[] = {
      {"byte 127", _qlTalvorDSM_unitFromByte(127), bits(1.0f)},
      {"byte -128", _qlTalvorDSM_unitFromByte(-128), bits(-1.0f)},
      {"byte 0", _qlTalvorDSM_unitFromByte(0), 0x3B808081},  // the float nearest 1/255
      {"byte -1", _qlTalvorDSM_unitFromByte(-1), 0xBB808081},
      {"short 32767", _qlTalvorDSM_unitFromShort(32767), bits(1.0f)},
      {"short -32768", _qlTalvorDSM_unitFromShort(-32768), bits(-1.0f)},
      {"short 0", _qlTalvorDSM_unitFromShort(0), 0x37800080},  // the float nearest 1/65535
      {"int max", _qlTalvorDSM_unitFromInt(2147483647), bits(1.0f)},
      {"int min", _qlTalvorDSM_unitFromInt(-2147483647 - 1), bits(-1.0f)},
      {"int 0", _qlTalvorDSM_unitFromInt(0), bits(0x1p-32f)},
      {"ubyte 255", _qlTalvorDSM_unitFromUByte(255), bits(1.0f)},
      {"ubyte 128", _qlTalvorDSM_unitFromUByte(128), bits(0.50196081f)},
      {"ubyte 0", _qlTalvorDSM_unitFromUByte(0), 0},
      {"ushort 65535", _qlTalvorDSM_unitFromUShort(65535), bits(1.0f)},
      {"ushort 1", _qlTalvorDSM_unitFromUShort(1), 0x37800080},
      {"uint max", _qlTalvorDSM_unitFromUInt(4294967295u), bits(1.0f)},
      {"uint 1", _qlTalvorDSM_unitFromUInt(1), bits(0x1p-32f)},
  };
  for (const UnitCase& c : cases) EXPECT_EQ(bits(c.result), c.expected) << c.what;
}

TEST(AttributeRules, PackedColourBytes) {
  // Negative components clamp to 0; the others give 2b + 1, so 0 becomes 1 and 127 becomes 255.
  EXPECT_EQ(_qlTalvorDSM_colorByteFromByte(-1), 0u);
  EXPECT_EQ(_qlTalvorDSM_colorByteFromByte(-128), 0u);
  EXPECT_EQ(_qlTalvorDSM_colorByteFromByte(0), 1u);
  EXPECT_EQ(_qlTalvorDSM_colorByteFromByte(127), 255u);
  // The first component lands in the top byte, and the omitted fourth leaves the low byte 0.
  EXPECT_EQ(_qlTalvorDSM_packColor(_qlTalvorDSM_colorByteFromByte(-1), _qlTalvorDSM_colorByteFromByte(0),
                                   _qlTalvorDSM_colorByteFromByte(127)),
            0x0001FF00u);
  EXPECT_EQ(_qlTalvorDSM_packColor(1, 2, 3, 4), 0x01020304u);
}

struct IndexCase {
  const char* what;
  DWORD byte;
  DWORD expected;
};

// Without the overlay the low byte of the truncated value remains: 300 gives 300 - 256 = 44, and
// -1.5 truncates to -1, hence 255. The overlay keeps the low four bits times 17: 44 & 15 = 12, 12
// x 17 = 204. Values beyond 64 bits saturate first, so the largest integer ends in 255 and the
// smallest in 0.
TEST(AttributeRules, IndexColourByteSaturates) {
  constexpr DWORD kOverlay = QL_DSM_FEATURE_SOFT_IMAGE_OVERLAY;
  const double inf = std::numeric_limits<double>::infinity();
  const IndexCase cases[] = {
      {"300", _qlTalvorDSM_indexColorByte(300, 0), 44},
      {"300 overlay", _qlTalvorDSM_indexColorByte(300, kOverlay), 204},
      {"short 0x1234", _qlTalvorDSM_indexColorByte(GLshort{0x1234}, 0), 0x34},
      {"-1.5", _qlTalvorDSM_indexColorByte(-1.5, 0), 255},
      {"2.75f", _qlTalvorDSM_indexColorByte(2.75f, 0), 2},
      // Beyond 32 bits the 64-bit truncation still gives the low byte.
      {"2^32 + 5", _qlTalvorDSM_indexColorByte(4294967301.0, 0), 5},
      {"NaN", _qlTalvorDSM_indexColorByte(std::nan(""), 0), 0},
      {"+inf", _qlTalvorDSM_indexColorByte(inf, 0), 255},
      {"-inf", _qlTalvorDSM_indexColorByte(-inf, 0), 0},
      {"1e300", _qlTalvorDSM_indexColorByte(1e300, 0), 255},
      {"-1e300", _qlTalvorDSM_indexColorByte(-1e300, 0), 0},
      {"+inf overlay", _qlTalvorDSM_indexColorByte(inf, kOverlay), 255},
  };
  for (const IndexCase& c : cases) EXPECT_EQ(c.byte, c.expected) << c.what;
}

}  // namespace
