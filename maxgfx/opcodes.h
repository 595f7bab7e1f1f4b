// The plug-in's command opcodes: one table, what the render thread does with
// each record kind.
#pragma once

#include <array>
#include <cstdint>

namespace qlgfx {

// How the render loop treats a record.
enum class OpHandling : std::uint8_t {
  // Being first, this has the value 0, which is also what a zeroed table entry would say.
  Executed,    // an executor runs it
  Nothing,     // a known opcode whose effect is nothing
  // Also the answer for numbers that have no row in the table, 0 among them.
  NotHandled,  // no executor: skipped by its size
  Walked,      // the record is walked; its drawing is left open
  Skipped,     // skipped by its size; its drawing is left open
};

// X(op, name, handling)
#define QLGFX_OPCODES(X)                                  \
  X(1, RunFunction, Executed)                             \
  X(2, Swap, Executed)                                    \
  X(3, ClearColour, Executed)                             \
  X(4, ClearColourDepth, Executed)                        \
  X(5, ScreenPolyline, Executed)                          \
  X(6, ScreenPolylineSecond, Walked)                      \
  X(7, ScreenPolylineZ, Walked)                           \
  X(8, ScreenPolylineZSecond, Walked)                     \
  X(9, ScreenPolygonFlat, Walked)                         \
  X(10, ScreenPolygonFlatZ, Walked)                       \
  X(11, ScreenPolygonSecond, Walked)                      \
  X(12, ScreenPolygonSecondZ, Walked)                     \
  X(13, SetColour, Executed)                              \
  X(14, SaveRegion, Executed)                             \
  X(15, RestoreRegion, Executed)                          \
  X(16, WindowText, Executed)                             \
  X(17, WindowTextZ, Executed)                            \
  X(18, Spare18, Nothing)                                 \
  X(19, Spare19, Nothing)                                 \
  X(20, Unused20, NotHandled)                             \
  X(21, ScreenStripShadedTextured, Walked)                \
  X(22, BindTexture, Executed)                            \
  X(23, TextureTransform, Executed)                       \
  X(24, TextureTiling, Executed)                          \
  X(25, DeleteTexture, Executed)                          \
  X(26, PerspectiveHint, Executed)                        \
  X(27, ScreenStripPlain, Walked)                         \
  X(28, Unused28, NotHandled)                             \
  X(29, ScreenStripShadedZ, Walked)                       \
  X(30, ScreenStripShadedTexturedZ, Walked)               \
  X(31, ScreenLine, Executed)                             \
  X(32, ScreenLineZ, Skipped)                             \
  X(33, Unused33, NotHandled)                             \
  X(34, Polyline, Executed)                               \
  X(35, Polygon, Executed)                                \
  X(36, Unused36, NotHandled)                             \
  X(37, PostDestroy, Executed)                            \
  X(38, Viewport, Executed)                               \
  X(39, Material, Executed)                               \
  X(40, Light, Executed)                                  \
  X(41, Projection, Executed)                             \
  X(42, ModelView, Executed)                              \
  X(43, RenderLimits, Executed)                           \
  X(44, Strip, Executed)                                  \
  X(45, Text3D, Executed)                                 \
  X(46, Marker, Executed)                                 \
  X(47, BeginSegments, Executed)                          \
  X(48, EndSegments, Executed)                            \
  X(49, Segment, Executed)                                \
  X(50, BeginTriangles, Executed)                         \
  X(51, TriangleColours, Executed)                        \
  X(52, TriangleNormalsUvw, Executed)                     \
  X(53, TriangleNormalsColours, Executed)                 \
  X(54, TriangleNormalsColoursUvw, Executed)              \
  X(55, TriangleEdges, Executed)                          \
  X(56, TriangleNormalsEdges, Executed)                   \
  X(57, EndTriangles, Executed)                           \
  X(58, AntiAliasedLines, Executed)                       \
  X(59, CreateTexture, Executed)                          \
  X(60, TextureFilters, Executed)                         \
  X(61, LitPolyline, Executed)                            \
  X(62, ReadFrameBuffer, Executed)                        \
  X(63, BackgroundTexture, Executed)                      \
  X(64, EndRenderThread, Executed)                        \
  X(65, BindContext, Executed)                            \
  X(66, Unused66, NotHandled)                             \
  X(67, DepthBias, Executed)                              \
  X(68, ViewFlags, Executed)                              \
  X(69, FaceListContext, Executed)                        \
  X(70, FaceList, Executed)

// The enumerators come from the table above, so a record's number and its handling cannot drift
// apart: the row for 59 yields CreateTexture = 59. The host side writes these numbers and the
// render thread reads them back, so both must be built from the same table.
enum class GfxOp : std::uint32_t {
  // Not a row of the table, so gfxOpHandling reports it as NotHandled.
  End = 0,
#define QLGFX_OP_ENUM(op, name, handling) name = op,
  QLGFX_OPCODES(QLGFX_OP_ENUM)
#undef QLGFX_OP_ENUM
};

// Has to equal the highest number in the table. A row 71 added without raising it would index past
// the array below, which stops the build because the table is a constant expression.
inline constexpr std::uint32_t kGfxOpCount = 70;

// Built by the compiler, with nothing to set up at run time. The extra entry lets an opcode index
// the table directly, leaving slot 0 without a row.
inline constexpr std::array<OpHandling, kGfxOpCount + 1> kGfxOpHandling = [] {
  std::array<OpHandling, kGfxOpCount + 1> table{};
  // Needed before the rows are written: the zeroed entries would read as Executed, and slot 0 or
  // any number left out of the table would claim to have an executor.
  table.fill(OpHandling::NotHandled);
// Turns each row into one assignment and ignores the name: the row for 32 becomes table[32] =
// OpHandling::Skipped. Two rows with the same number would not clash here; the later one would
// win.
#define QLGFX_OP_HANDLING(op, name, handling) table[op] = OpHandling::handling;
  QLGFX_OPCODES(QLGFX_OP_HANDLING)
#undef QLGFX_OP_HANDLING
  return table;
}();

// What the render loop does with an opcode; anything outside 1..70 is skipped.
constexpr OpHandling gfxOpHandling(std::uint32_t op) {
  // The range is tested before the table is read, so any 32-bit value may be passed in: 70 reads
  // the last entry, while 0 and 71 give NotHandled without touching the array.
  return op >= 1 && op <= kGfxOpCount ? kGfxOpHandling[op] : OpHandling::NotHandled;
}

}  // namespace qlgfx
