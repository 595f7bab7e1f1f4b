/*
 * Turns small numbers and bit sets into fixed drawing data: a fill pattern, a marker bitmap or a
 * set of producers. The glyphs and the producer rows are compile-time constants, while the stipple
 * patterns are computed on first use and shared from then on. A material's stipple value passes
 * through stippleIndex to an index, and stipplePattern gives the bytes for that index.
 * chooseProducers handles picking first, then reduces the other limits to four conditions and
 * takes the row that fits them.
 */
#include "gfx_tables.h"

#include <cmath>
#include <mutex>

namespace qlgfx {

namespace {

// The ranks of the 8 x 8 dither matrix, row j, column k.
constexpr std::uint8_t kDitherRanks[8][8] = {
    {63, 15, 51, 3, 60, 12, 48, 0},  {31, 47, 19, 35, 28, 44, 16, 32}, {55, 7, 59, 11, 52, 4, 56, 8},
    {23, 39, 27, 43, 20, 36, 24, 40}, {61, 13, 49, 1, 62, 14, 50, 2},  {29, 45, 17, 33, 30, 46, 18, 34},
    {53, 5, 57, 9, 54, 6, 58, 10},   {21, 37, 25, 41, 22, 38, 26, 42}};

struct Patterns {
  std::array<StipplePattern, 64> pattern;
};

// call_once lets one thread build the table while others wait for it. The table is never deleted,
// so references handed out stay valid until the process ends.
const Patterns& patterns() {
  static std::once_flag once;
  static Patterns* built = nullptr;
  std::call_once(once, [] {
    auto* p = new Patterns;
    for (int index = 0; index < 64; ++index) {
      std::uint8_t cell[8] = {};
      for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < 8; ++k) {
          // The added 512 keeps both sides from being equal, so a pixel is set exactly when its
          // rank is at most index. For index 0 only rank 0 passes (512 < 1024); it sits at j 0, k
          // 7 and makes cell[0] 0x80. For index 63 even rank 63 passes (65024 < 65536), which
          // fills the cell.
          const int threshold = kDitherRanks[j][k] * 1024 + 512;
          if (threshold < (index + 1) * 1024) cell[j] = static_cast<std::uint8_t>(cell[j] | (1u << k));
        }
      }
      for (int row = 0; row < 32; ++row) {
        // The cell repeats four times across and, through row % 8, four times down.
        for (int b = 0; b < 4; ++b) p->pattern[static_cast<std::size_t>(index)][static_cast<std::size_t>(row * 4 + b)] = cell[row % 8];
      }
    }
    built = p;
  });
  return *built;
}

// Takes 0 to 9 and lower-case a to f only, since letters are counted from 'a'.
constexpr std::uint8_t hexDigit(char c) {
  return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

// The length 65 is 64 digits and the closing null, so a literal of another length does not
// compile. The first digit of a pair is the high half: "fe" gives 0xFE.
constexpr std::array<std::uint8_t, 32> glyph(const char (&text)[65]) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 32; ++i) {
    bytes[i] = static_cast<std::uint8_t>(hexDigit(text[2 * i]) << 4 | hexDigit(text[2 * i + 1]));
  }
  return bytes;
}

// The position in this list is the marker type, so the order must not change.
constexpr std::array<std::array<std::uint8_t, 32>, kMarkerGlyphs> kGlyphs = {
    glyph("0000000000000000000000000180018001800000000000000000000000000000"),  // dot
    glyph("00000000000000000fe0082008200820082008200fe000000000000000000000"),  // box
    glyph("00000000000001000100010001001ff001000100010001000000000000000000"),  // plus
    glyph("00000000000011100920054003801ff003800540092011100000000000000000"),  // asterisk
    glyph("0000000000001010082004400280010002800440082010100000000000000000"),  // cross
    glyph("fffe8002800280028002800280028002800280028002800280028002fffe0000"),  // big box
    glyph("00000000000003800c50082010101010101008200c5003800000000000000000"),  // circle
    glyph("0000000000001ff0101008200820044004400280028001000100000000000000"),  // triangle
    glyph("0000000000000100028004400820101008200440028001000000000000000000"),  // diamond
    glyph("0000000000000000000007c004400440044007c0000000000000000000000000"),  // small box
    glyph("0000000000000000038004400820082008200440038000000000000000000000"),  // small circle
    glyph("000000000000000000000fe00820044002800280010001000000000000000000"),  // small triangle
    glyph("0000000000000000010002800440082004400280010000000000000000000000"),  // small diamond
};

constexpr Producer op(GfxOp o) { return {Produce::Op, o}; }
constexpr Producer kNothing{};

// A row of the producer table: which limits it takes, then the producers.
struct ProducerRow {
  bool zBuffer;
  int shaded;    // 1 shaded, 0 not, -1 either
  int textured;  // likewise (only read when shaded)
  int flat;      // likewise
  ProducerSet set;
};

// Within each zBuffer half the rows exclude each other and cover every mix of the other limits, so
// exactly one row fits. An added row must keep this, or the earlier one wins.
constexpr ProducerRow kProducerRows[] = {
    {true, 1, 0, 1, {op(GfxOp::ClearColourDepth), op(GfxOp::WindowTextZ), op(GfxOp::ScreenPolylineZ),
                     op(GfxOp::ScreenPolygonFlatZ), op(GfxOp::ScreenStripShadedZ)}},
    {true, 1, 0, 0, {op(GfxOp::ClearColourDepth), op(GfxOp::WindowTextZ), op(GfxOp::ScreenPolylineZSecond),
                     op(GfxOp::ScreenPolygonSecondZ), op(GfxOp::ScreenStripShadedZ)}},
    {true, 1, 1, -1, {op(GfxOp::ClearColourDepth), op(GfxOp::WindowTextZ), op(GfxOp::ScreenPolylineZSecond),
                      op(GfxOp::ScreenStripShadedTextured), op(GfxOp::ScreenStripShadedTexturedZ)}},
    {true, 0, -1, -1, {op(GfxOp::ClearColourDepth), op(GfxOp::WindowTextZ), op(GfxOp::ScreenPolylineZ),
                       op(GfxOp::ScreenPolygonFlatZ), op(GfxOp::ScreenStripShadedZ), false}},
    {false, 1, 0, 1, {op(GfxOp::ClearColour), op(GfxOp::WindowText), op(GfxOp::ScreenPolyline),
                      op(GfxOp::ScreenPolygonFlat), kNothing}},
    {false, 1, 0, 0, {op(GfxOp::ClearColour), op(GfxOp::WindowText), op(GfxOp::ScreenPolylineSecond),
                      op(GfxOp::ScreenPolygonSecond), kNothing}},
    {false, 1, 1, -1, {op(GfxOp::ClearColour), op(GfxOp::WindowText), op(GfxOp::ScreenPolylineSecond),
                       op(GfxOp::ScreenPolygonSecond), kNothing, true, true}},
    {false, 0, -1, -1, {op(GfxOp::ClearColour), op(GfxOp::WindowText), op(GfxOp::ScreenPolyline),
                        op(GfxOp::ScreenPolygonFlat), op(GfxOp::ScreenStripPlain)}},
};

constexpr bool matches(int want, bool have) { return want < 0 || (want == 1) == have; }

}  // namespace

// The mask wraps an index outside 0..63 instead of reading past the table: 64 gives pattern 0.
const StipplePattern& stipplePattern(int p) { return patterns().pattern[static_cast<std::size_t>(p & 63)]; }

int stippleIndex(float value) {
  // Written as a negated comparison because NaN fails every comparison and so lands here too.
  if (!(value > 0.0f)) return 0;
  const double scaled = std::trunc(double{value} * 63.5);
  // Clamped before the cast, since converting a double too large for int is undefined. A value of
  // 0.5 gives 31.75, so 31; 1.0 gives 63.
  return scaled >= 63.0 ? 63 : static_cast<int>(scaled);
}

// The type is not checked here; the caller must keep it within 0..12.
const std::array<std::uint8_t, 32>& markerGlyph(int type) { return kGlyphs[static_cast<std::size_t>(type)]; }

ProducerSet chooseProducers(int limits) {
  // Picking overrides all other limits, and text alone gets no producer.
  if ((limits & kLimitPick) != 0) {
    return {{Produce::Pick, GfxOp::End}, kNothing, {Produce::Pick, GfxOp::End}, {Produce::Pick, GfxOp::End},
            {Produce::Pick, GfxOp::End}};
  }
  const bool z = (limits & kLimitZBuffer) != 0, shaded = (limits & kLimitShaded) != 0;
  const bool textured = (limits & kLimitTextured) != 0, flat = (limits & kLimitFlat) != 0;
  for (const ProducerRow& row : kProducerRows) {
    // Textured counts only when shaded, and flat only when shaded and not textured. Limits 0x22
    // (depth buffer and shaded) thus fit the second row; limits 1 fit the last.
    if (row.zBuffer == z && matches(row.shaded, shaded) && (!shaded || matches(row.textured, textured)) &&
        (!shaded || textured || matches(row.flat, flat))) {
      return row.set;
    }
  }
  return {};
}

}  // namespace qlgfx
