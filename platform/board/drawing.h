// The board's 3D engine: what the device module's command words draw.
//
// The vertex side keeps the current attributes and the geometry state the
// words set, assembles the vertices of a begin/end pair into GL 1.1
// primitives, clips them and maps them to the window; the rasterizer turns
// points, lines and triangles into fragments; the fragment side runs the
// tests, blends or applies the logic op and writes the frame buffer through
// the frame-buffer model's decode (frame_buffer.h). Every register the
// engine reads is decoded when it is written (Board::writeWord calls
// `written`); the drawing target (buffers, origin, clip) is rebuilt once
// after any of its registers changed, never per vertex or per pixel.
//
// The board's own reading of the words, where the drivers leave the
// hardware open:
// - 0xCB0020 begins a primitive (GL's codes 0-9; a begin inside an open
//   primitive starts again, and what was not complete is dropped);
//   0xCA0800 ends it. A write of 0xCA2208 (w = 1) or 0xCA320C emits a
//   vertex inside a begin/end pair; outside one it only sets the position.
// - Colours: 0xCA2100-08 (alpha 1.0), 0xCA3100-0C, 0xEE235C (alpha 1.0) and
//   0xEE2360 (red in bits 31-24), clamped to [0, 1] where an unlit vertex
//   takes them (colour material takes them as sent); a colour index is the
//   blue value as sent, unclamped.
// - 0xC80340-7C: the object-to-device matrix, (X·w, Y·w, Z·w, w) = M·(x,
//   y, z, w) with the sixteen floats in GL's column order, X the window x
//   less 0.5, Y 0.5 less the window y, Z in depth units. Y counts
//   frame-buffer rows down from the origin whichever way the window's rows
//   run: window row j is at Y = -j with rows upward, Y = j with rows
//   downward (so the kernel's strips in screen rows, origin 0, land there). The view volume is
//   left ≤ X ≤ right, y0 ≤ Y ≤ y1 (0xC803C8-D4) and lo ≤ Z ≤ hi
//   (0xC803C0-C4), with the user planes 0xC80B90 + 16k (plane · (X·w, Y·w,
//   Z·w, w) ≥ 0) for the count in bits 31-29 of the vertex mode 0xCB0018.
// - 0xCB0008: bit 10 the positions are device positions already (no
//   matrix, volume or culling; bits 31-30 give every polygon's mode); else
//   bits 25/26 cull front/back faces, bit 27 makes clockwise (in window
//   coordinates) the front, bits 31-30 and 29-28 the front and back modes
//   (0 fill, 1 lines, 2 points). Bit 20 of the vertex mode is flat shading
//   (GL's provoking vertex); else colours are interpolated as GL does
//   (perspective-correct, depth linear in the window).
// - Points of 0xCC0410 and lines of 0xCC0418 are GL 1.1's aliased points
//   and diamond-exit lines. 0xE0040C: 0x20 polygon stipple (window pixel
//   (i, j) passes where bit 31 - i mod 32 of row j mod 32, 0xD01100 +
//   4 row, is set), 0x400 line stipple (0xD01200: pattern in bits 15-0,
//   repeat less one in bits 23-16), 0x2000 the stipple starts again at
//   every segment; 0xE00120 ← 2 starts it again.
// - Fragments (0xA00404: 0x200 depth, 0x400 stencil, 0x10000 alpha test,
//   0x40 blend or logic op; never dithered): GL's tests with the words of
//   0xD21120-28 (depth rounded to 24 bits, stencil of 4 bits, no depth
//   write without the test, the alpha compared as a × 65280), then GL's
//   blend or logic op of 0xD21110 (destination alpha 1.0) and the write
//   mask 0xA0084C in 8-8-8 positions. An RGBA channel becomes round(c ·
//   (2^k - 1)) for the k bits the layout gives it; an index is truncated
//   to 8 bits (12 with layout 1). Window pixel (i, j) lies at (origin.x + i,
//   origin.y - j) with rows upwards (origin.y + j otherwise), inside the
//   clip window and the enabled clip rectangles.
// - The current colour (as sent, alpha 1.0 for three components; an index
//   in its blue), normal, texture coordinates and edge flag show in the
//   vertex unit's output registers that the vertex feedback reads
//   (0xEE220C-18, 0xEE2200-08, 0xEE221C-28, 0xEE222C; 0xEE2318 bit 1: the
//   colour has its alpha), and so does each face's material (front
//   0xEE2000-34, back 0xEE2040-74: ambient, diffuse, diffuse alpha,
//   specular, emission, the shininess exponent; 0xEE2354 and 0xEE2358 bit
//   1: that exponent is an integer). While the vertex mode 0xCB0018 names
//   faces (0x4000000 front, 0x2000000 back) and properties (0x1000000
//   ambient, 0x800000 diffuse, 0x400000 specular, 0x200000 emission) for
//   colour material, those properties take the current colour as sent
//   (unclamped) at every colour write and every vertex-mode write, as GL's
//   material does.
// - A fragment passing every test sets bit 0 of result 0 (0xD2201C).
// - The pixel data port's colour words (frame_buffer.h), what the
//   draw-pixels operation types write, are fragments too: alpha in bits
//   31-24 for the alpha test and blending, the depth the raster depth word
//   0x921164 holds in bits 31-8, the mask plane, the tests, blend or logic
//   op and write mask as above. The port's own position and clip place
//   them, so the narrow modes' rows below the depth plane take no depth,
//   stencil or mask-plane test. So are the bitmap unit's set pixels, in
//   the bitmap colour 0xA0083C (its alpha in bits 31-24).
// - The span unit, where the device module writes the pixels it textured
//   itself: 0xCC00E0 the row, negated (row = -value), 0xCC01C8 the depth
//   change per pixel, 0xCC00C0 and 0xCC01C0 a run's first column and depth
//   (floats; the depths in depth units, the device module's window depth
//   over 256); 0xE0041C the colour word (a << 24 | r << 16 | g << 8 | b, an
//   index in r) of a run's first pixel, 0xE00420 that of each further
//   pixel. Each is the fragment at window pixel (column, row), placed,
//   clipped, tested, blended and masked as the rasterizer's are (never
//   stippled: the device module leaves out what a stipple drops); then the
//   column moves one right and the depth takes its step. 0xCC0100, 0xCC0108
//   and 0xCC0414 (and 0xCC0410, the point size) set nothing more.
// - The depth-point input, where the draw-pixels vertex program routes a
//   depth image's points: 0xD000E0 the screen row and 0xD000C0 the screen
//   column (16.16), 0xD001C0 the depth (the 32-bit depth word shifted right
//   by 2), and 0xD00120 the constant 6, which draws the point: one fragment
//   of the raster colour (0x900140 to 0x90014C, four floats; in an index
//   layout the index at 0x900148, shifted left by 22, 18 or 14 for layouts
//   0, 1 and 2) and fog factor, tested, blended and masked as the
//   rasterizer's are. Any other fourth word is an engine fault.
// - Vertex programs: a word written at 0xDC2000 + k goes to the register
//   ((w & 0xFFFFF) | 0x300000) × 4 that the program word w at 0xDC3000 + k
//   names; then, for each set bit s of w's bits 20-27, the word at
//   0xDC4020 + 4s goes to the register the word at 0xDC4000 + 4s names
//   alike (so a two-word position gets z = 0). A zero program word drops
//   its data word; a route back into 0xDC2000-0xDC2FFF is an engine fault.
// - Non-finite positions drop the primitive; so do device positions with
//   w ≤ 0. Every primitive is limited to the clip window before it is
//   scanned, so it costs at most the pixels it covers there.
// - The fragment stages, in GL's order: the texture environment (the
//   texture unit's), the specular colour added (0xE00404 bit 0x2000000),
//   fog (0xE00404 bit 0x400000, RGBA only: f·c + (1 - f)·the fog colour
//   0xD21134, the factor f interpolated across the primitive), then the
//   tests. Post-transform vertices (device positions) bring their specular
//   colour (0xC80420) and fog factor (0xC8042C, clamped to [0, 1]); on the
//   matrix path the factor comes from the eye depth (fogFactor,
//   vertex_unit.cpp). Pixel rectangles and bitmaps take the raster
//   position's factor (0x921160 as f·255, 0xA0015C as a float) and, while
//   the texture is applied (0xE00404 bit 0x10000000), the raster position's
//   texel 0x921154 (a << 24 | r << 16 | g << 8 | b, each channel up to the
//   top bits of its byte that the colour layout keeps, as the bitmap colour
//   0xA0083C) through the texture environment; so do the depth points. 0xE00404, 0xE00408, 0xCB0008
//   and 0xCB0010 are decoded together (StageWords) when one is written.
// - Lighting: GL 1.1's equation per vertex (lighting_unit.cpp says how the
//   words are read). Polygon offset (0xC80F4C factor, 0xC80F8C units; vertex
//   mode bits 16-18 for polygons drawn filled, as lines, as points): the
//   polygon's depth moves by factor × its largest depth slope + units, in
//   steps of the 24-bit depth buffer. Smoothing (0xE0040C 0x100 lines,
//   0x10000 points): a pixel's coverage of the line's rectangle or the
//   point's disc, estimated from 4 × 4 sub-samples, multiplies the
//   fragment's alpha.
// - Texturing is the texture unit's (texture_unit.h), the first of the
//   fragment stages.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "board/frame_buffer_clip.h"
#include "board/texture_unit.h"
#include "qlp/board/board.h"
#include "qlp/board/frame_buffer.h"

namespace qlp::board {

class TriangleScan;

// What a vertex carries to its fragments, each value interpolated across
// the primitive: the colour, the specular colour the fragment adds after
// texturing, the fog factor (1: no fog), the colour index and the texture
// coordinates s, t, r, q (the texture unit's, interpolated only for a
// textured primitive). A stage that needs more per-vertex values adds them
// here, before kAttributes.
enum Attribute : unsigned {
  kRed,
  kGreen,
  kBlue,
  kAlpha,
  kSpecularRed,
  kSpecularGreen,
  kSpecularBlue,
  kFog,
  kIndex,
  kTextureS,
  kTextureT,
  kTextureR,
  kTextureQ,
  kAttributes,
};
// The first kFaceAttributes of them are the colours two-sided lighting
// gives each face.
inline constexpr unsigned kFaceAttributes = kFog;

// A colour byte over 255, for every byte.
inline constexpr std::array<float, 256> kByteUnits = [] {
  std::array<float, 256> units{};
  for (unsigned i = 0; i < 256; ++i) units[i] = static_cast<float>(i) / 255.0f;
  return units;
}();
using Attributes = std::array<float, kAttributes>;
using FaceColours = std::array<float, kFaceAttributes>;

// A vertex as assembled: its position in device units times w, its values;
// with two-sided lighting also the back face's colours.
struct EngineVertex {
  std::array<double, 4> clip;  // X·w, Y·w, Z·w, w
  Attributes a;                // colours clamped to [0, 1]; the index as sent
  FaceColours back;
  bool edge;                   // a boundary edge starts here
};

// A vertex in the window: pixel centres at whole numbers (u = X, v = -Y),
// depth in depth units, q = 1 / w.
struct WindowVertex {
  double u;
  double v;
  double z;
  double q;
  Attributes a;
  bool edge;
};

// What a fragment takes from its primitive: each value is a + du·u + dv·v
// at the pixel centre (u, v); the attributes are held multiplied by q. A
// flat primitive has one colour and one specular colour (the fog factor is
// interpolated still).
struct Shading {
  struct Plane {
    double a;
    double du;
    double dv;
    double at(double u, double v) const { return a + du * u + dv * v; }
  };
  // Every plane 0; or, with Unset, the planes left for the rasterizer to
  // set (those it leaves are read by no fragment).
  Shading() : planes{} {}
  struct Unset {};
  explicit Shading(Unset) {}
  // Z, Q, then the attributes in their order.
  enum Value : unsigned { Z, Q, kFirstAttribute };
  static constexpr unsigned kValues = kFirstAttribute + unsigned{kAttributes};
  // The values an untextured primitive's fragments step: all but the
  // texture coordinates.
  static constexpr unsigned kUntexturedValues = kFirstAttribute + unsigned{kTextureS};
  static constexpr unsigned of(Attribute a) { return unsigned{kFirstAttribute} + a; }
  using Values = std::array<double, kValues>;
  std::array<Plane, kValues> planes;
  bool flat = false;
  bool textured = false;    // the texture stage samples for its fragments
  Attributes flatValues{};  // the flat primitive's colours and index
  // Non-zero when q is the same at every vertex: 1 / q, so that no pixel
  // divides.
  double inverseQ = 0;
};

// A fragment's colour on its way through the stages (red, green, blue,
// alpha in [0, 1]) and its index.
struct FragmentColour {
  std::array<double, 4> c{};
  double index = 0;
};

// 0xCB0018: which faces and properties follow the current colour (colour
// material).
inline constexpr std::uint32_t kTrackFront = 0x4000000;
inline constexpr std::uint32_t kTrackBack = 0x2000000;
inline constexpr std::uint32_t kTrackAmbient = 0x1000000;
inline constexpr std::uint32_t kTrackDiffuse = 0x800000;
inline constexpr std::uint32_t kTrackSpecular = 0x400000;
inline constexpr std::uint32_t kTrackEmission = 0x200000;

// GL's fog equations as 0xCB0010 bits 30-28 name them.
enum class FogEquation : std::uint8_t { None, Linear, Exp, Exp2 };

// The four words that choose the stages a vertex and a fragment go
// through, kept as written and decoded once when one of them is written.
struct StageWords {
  std::uint32_t fragmentMode = 0;        // 0xE00404 (0xA00404)
  std::uint32_t textureEnvironment = 0;  // 0xE00408: the texture unit's
  std::uint32_t geometryMode = 0;        // 0xCB0008
  std::uint32_t lightingMode = 0;        // 0xCB0010
  // 0xCB0008.
  bool lighting = false;          // 0x20
  bool separateSpecular = false;  // 0x1000: lighting keeps the specular colour apart
  // 0xE00404.
  bool texture = false;           // 0x10000000: the texture stage runs
  bool addSpecular = false;       // 0x2000000: the specular colour is added after texturing
  bool fog = false;               // 0x400000
  // 0xCB0010.
  FogEquation fogEquation = FogEquation::None;  // bits 30-28
  bool lightAmbient = false;  // 0x1: the lights' ambient colours count
  bool twoSided = false;      // 0x8 or 0x2000000
  bool rescale = false;       // 0x20
  bool normalize = false;     // 0x40 clear
  bool localViewer = false;   // 0x80
  bool eyeSpace = false;      // 0x4000000; else lighting in object coordinates
  std::uint32_t localLights = 0;  // bits 15-8
  std::uint32_t spotLights = 0;   // bits 23-16
};

// A face's material as the device module wrote it (0xC80C00 front,
// 0xC80D00 back): ambient, diffuse (with its alpha at +0x3C), specular and
// emission, and the shininess exponent as a float (+0x34) or an integer
// (+0x38), whichever came last.
struct Material {
  std::array<float, 3> ambient{};
  std::array<float, 4> diffuse{};
  std::array<float, 3> specular{};
  std::array<float, 3> emission{};
  std::uint32_t exponentWord = 0;
  bool integerExponent = false;
  float exponent() const;
};

// The decoded words of the vertex side, as at power-on.
struct EngineState {
  std::array<float, 4> position{};
  std::array<float, 4> colour{};  // clamped to [0, 1], as an unlit vertex takes it
  // The colour as given, which colour material tracks (GL clamps only the
  // lit colour).
  std::array<float, 4> givenColour{};
  float index = 0;
  bool edge = true;  // as GL begins: every edge a boundary
  // The post-transform packets' specular colour (0xC80420) and fog factor
  // (0xC8042C, clamped to [0, 1]).
  std::array<float, 3> specular{};
  float fogFactor = 0;
  // Fog on the device vertex path: the coefficients c1-c5 (0xC80E18-28)
  // and the eye matrix (0xC802C0, column order).
  std::array<float, 5> fogCoefficients{};
  std::array<float, 16> eyeMatrix{};
  // The vertex mode 0xCB0018 as written (lights, colour material).
  std::uint32_t vertexMode = 0;
  std::array<Material, 2> material{};  // front, back
  // Lighting: the current normal (0xCA2080), the normal matrix (0xC80380,
  // by columns), the rescale factor (0xC8077C), the scene ambient
  // (0xC80E0C), the viewer (0xC80E00) and the light block 0xC90000-0xC90FFF
  // as floats, word k of light i at 8 k + i (the strided light groups).
  std::array<float, 3> normal{};
  std::array<float, 9> normalMatrix{};
  float rescale = 1;
  std::array<float, 3> sceneAmbient{};
  std::array<float, 3> viewer{};
  std::array<float, 1024> lightBlock{};
  // Polygon offset: the factor (0xC80F4C) and the units (0xC80F8C).
  float offsetFactor = 0;
  float offsetUnits = 0;
  std::array<float, 16> matrix{};
  std::array<float, 4> viewport{};    // left, right, y0, y1
  std::array<float, 2> depthRange{};  // lo, hi
  std::array<std::array<float, 4>, 6> userPlanes{};
  unsigned userPlaneCount = 0;
  std::uint32_t geometryMode = 0;
  bool deviceWords = false;
  bool flat = false;
  float pointSize = 0;
  float lineWidth = 0;
  std::uint32_t rasterControl = 0;
  std::array<std::uint32_t, 32> polygonStipple{};
  std::uint32_t lineStipple = 0;
  std::uint32_t stippleCounter = 0;
  // The vertex unit's program memory (0xDC3000-0xDC3FFF) and its fill-in
  // registers (0xDC4000-0xDC403C: eight register names, eight values).
  std::array<std::uint32_t, 1024> program{};
  std::array<std::uint32_t, 16> fills{};
};

// The decoded words of the fragment side, as at power-on.
struct FragmentState {
  bool depthTest = false;
  bool stencilTest = false;
  bool alphaTest = false;
  bool blendOrLogic = false;
  unsigned depthFunc = 0;
  bool depthWrite = false;
  std::uint32_t stencilWriteMask = 0;
  std::uint32_t stencilRef = 0;
  std::uint32_t stencilMask = 0;
  unsigned stencilFunc = 0;
  unsigned stencilFail = 0;
  unsigned stencilDepthFail = 0;
  unsigned stencilPass = 0;
  unsigned alphaFunc = 0;
  std::uint32_t alphaRef = 0;
  bool blend = false;  // else the logic op
  bool logicOp = false;
  unsigned sourceFactor = 0;
  unsigned destinationFactor = 0;
  unsigned logicCode = 0;
  std::uint32_t rasterDepth = 0;  // the pixel port's fragments' depth, in bits 31-8
  double rasterFog = 0;           // the pixel port's fragments' fog factor (0xA0015C)
  std::uint32_t rasterTexel = 0;  // their texel (0x921154), a << 24 | r << 16 | g << 8 | b
  std::array<double, 3> fogColour{};  // 0xD21134
  // The span unit: the current row and column (window pixels), the depth
  // of the next pixel and its change per pixel (depth units).
  std::int64_t spanRow = 0;
  std::int64_t spanColumn = 0;
  double spanDepth = 0;
  double spanDepthStep = 0;
  // The depth-point input: its screen row and column (16.16) and depth.
  std::uint32_t pointRow = 0;
  std::uint32_t pointColumn = 0;
  std::uint32_t pointDepth = 0;
};

class Drawing {
 public:
  Drawing(Board& board, FrameBuffer& frameBuffer);
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // A register was written (after it was stored): answers which of the
  // texture unit (kTextureUnitDecodes) and the vertex and fragment sides
  // (kEngineDecodes) decode it, whatever its value; writtenTo hands a later
  // write to those alone.
  static constexpr std::uint8_t kTextureUnitDecodes = 1;
  static constexpr std::uint8_t kEngineDecodes = 2;
  std::uint8_t written(std::uint32_t reg, std::uint32_t value);
  void writtenTo(std::uint8_t units, std::uint32_t reg, std::uint32_t value);

  // The primitive being assembled across a switch of the engine's owner.
  // A context switch reads the engine's state back and writes it again
  // later: the begin register 0xCB0020 (the primitive's code), then
  // 0xCA0030, whose bits 4 to 8 say which of the held-vertex records the
  // restore writes back as vertices. The board's own reading: 0xCA0030
  // reads back as stored but with bit 8 set and bits 4 to 7 clear, which
  // names no record for any primitive, and with a slot in bits 26 to 31
  // where the engine keeps the open primitive's assembly (its code, the
  // vertices it holds and how many it took), 0 when none is open; written
  // back, the word puts that assembly back in place of the one the begin
  // started. The engine keeps the assemblies of the last kAssemblySlots
  // open primitives read back.
  static constexpr std::uint32_t kAssemblyRegister = 0xCA0030;
  std::uint32_t assemblyReadBack(std::uint32_t stored);
  // `count` data words to registers from `reg` on that only the vertex and
  // fragment sides decode: each stored at `stored` and decoded in order, as
  // writtenTo would; a vertex's, a normal's or a colour's words at once.
  void decodeRun(std::uint32_t reg, std::uint32_t* stored, const std::uint32_t* values, std::size_t count);
  // The forms of run `group` takes in one step: a whole vertex, normal or
  // colour from its first register on, packet words all inside the packet
  // space; kRun any other run.
  enum class GroupForm : std::uint8_t {
    kRun,
    kVertex3,
    kVertex4,
    kNormal,
    kColour3,
    kPacked3,
    kPacked4,
    kPackets,
    kColour4,
  };
  static GroupForm groupForm(std::uint32_t reg, std::size_t count);
  // A run of the form groupForm(reg, count) gave, taken as decodeRun takes
  // it.
  void group(GroupForm form, std::uint32_t reg, std::uint32_t* stored, const std::uint32_t* values, std::size_t count);
  // A run of whole groups of the vertex attribute forms (a vertex, a
  // normal, a colour, a packed colour), taken at once: the vertices are
  // transformed together, and a primitive that lies wholly outside one of
  // the clip planes is dropped before its vertices are lit or built. What
  // it draws, counts, stores and shows is what group() would, group after
  // group. vertexRuns() says whether the engine's state lets it take them
  // now (an open polygon primitive, the matrix path, no fog or texture);
  // vertexForm whether a form is one of them. A packet group's entry names
  // its first register.
  struct RunGroup {
    GroupForm form;
    std::uint32_t* stored;
    const std::uint32_t* values;
    std::size_t count;
    std::uint32_t reg;  // (no default: a kick's run holds room for many)
  };
  static bool vertexForm(GroupForm form) {
    return form != GroupForm::kRun && form != GroupForm::kPackets;
  }
  bool vertexRuns() const;
  // `repeats` times the groups one after another, the values of repeat r
  // `r * stride` words after those the groups name (the same registers).
  void vertexRun(const RunGroup* groups, std::size_t count, std::size_t stride = 0, std::size_t repeats = 1);
  // A packet group (`count` words from `reg` on, stored at `stored`) as
  // run groups: the packet words themselves (form kPackets, stored only),
  // then the vertex attribute runs routeRun's kept plan routes them to.
  // Answers how many it put in `out` (room for `room`): 0 when the plan is
  // not this group's or routes a word elsewhere.
  std::size_t packetRun(std::uint32_t reg, std::uint32_t* stored, const std::uint32_t* values, std::size_t count,
                        RunGroup* out, std::size_t room) const;
  // Power loss: every decoded word returns to its power-on value.
  void reset();
  // A colour word of the pixel data port (red in bits 7-0 to alpha in
  // 31-24) as a fragment at screen (x, y), a pixel the port's clip let
  // through; `source` is the word in the layout's form. It takes the
  // fragment side's tests, blending or logic op and write mask at the
  // raster depth.
  void portFragment(std::int64_t x, std::int64_t y, std::uint32_t word, std::uint32_t source);
  // True when no per-fragment operation touches the port's fragments (no
  // fog, alpha, stencil or depth test, blending, logic op or clip mask):
  // then portRow stores `count` pixels of screen row y from x on, the port's
  // colour words words[i * step] in the layout's form `form`, let through
  // by the port's clip, as portFragment would store each.
  bool portTakesRows();
  // The bitmap unit's colour word (a << 24 | r << 16 | g << 8 | b, each
  // channel up to the top bits of its byte that the colour layout `form`
  // keeps: 0xFF, 0xF0, or 0xE0 and 0xC0 for 3-3-2) as the raster position's
  // fragments take it: through the texture environment with the raster
  // texel while the texture is applied, then fogged by the raster fog
  // factor while fog is on. An index layout's word is its own.
  std::uint32_t bitmapColour(std::uint32_t word, ColourForm form) const;
  // A bitmap colour word (as bitmapColour gives it) as the colour its
  // fragments take to the tests and blending: RGBA in [0, 1].
  static std::array<double, 4> bitmapChannels(std::uint32_t word, ColourForm form);
  // True when no per-fragment operation touches the bitmap unit's
  // fragments (no alpha, stencil or depth test, blending, logic op or clip
  // mask; bitmapColour has textured and fogged their colour): then the
  // unit stores the colour at every set pixel the clip lets through, as
  // rasterFragment would.
  bool bitmapTakesWords();
  // A fragment of the raster position (a pixel rectangle's or a bitmap's)
  // at screen (x, y), a pixel the unit's clip let through, of colour `c`
  // (RGBA in [0, 1]) and stored pixel `source`: the mask plane, the tests
  // at the raster depth, then blending or the logic op and the write mask.
  void rasterFragment(std::int64_t x, std::int64_t y, const std::array<double, 4>& c, std::uint32_t source);
  void portRow(std::int64_t x, std::int64_t y, const std::uint32_t* words, std::ptrdiff_t step, std::size_t count,
               ColourForm form);

  DrawingCounters counters{};

 private:
  struct Target;
  struct Batch;
  struct LitNormals;

 public:
  // The entries of a batch's rows of values.
  static constexpr std::size_t kBatchEntries = 64;

 private:

  // ---- vertex side (vertex_unit.cpp) ----
  // A register of the vertex or fragment side; false when it is none of
  // theirs. decodeBlock: the registers of the blocks (matrices, lights,
  // materials, packets, programs, stipple).
  bool decode(std::uint32_t reg, std::uint32_t value);
  bool decodeBlock(std::uint32_t reg, std::uint32_t value);
  void setColour(unsigned component, float value, bool threeComponents);
  // A packed colour word (0xEE235C, or 0xEE2360 with its alpha): its
  // components, and the engine taking it.
  static std::array<float, 4> packedColours(bool alpha, std::uint32_t value) {
    return {kByteUnits[value >> 24], kByteUnits[value >> 16 & 0xFF], kByteUnits[value >> 8 & 0xFF],
            alpha ? kByteUnits[value & 0xFF] : 1.0f};
  }
  void packedColour(bool alpha, std::uint32_t value);
  void show(std::uint32_t reg, std::uint32_t value);
  // A whole vertex (3 or 4 words), normal, 3-component colour or packed
  // colour of a run: stored at `stored` and decoded.
  void runVertex(std::uint32_t* stored, const std::uint32_t* values, unsigned words);
  void runNormal(std::uint32_t* stored, const std::uint32_t* values);
  void runColour3(std::uint32_t* stored, const std::uint32_t* values);
  void runColour4(std::uint32_t* stored, const std::uint32_t* values);
  // A word of a material block (0xC80C00 or 0xC80D00, `offset` into it).
  void setMaterial(unsigned face, std::uint32_t offset, std::uint32_t value);
  // The material properties colour material tracks take the current
  // colour; then both faces show. trackMaterial: the material alone.
  void trackColour();
  void trackMaterial();
  bool tracksColour() const;
  void showMaterial(unsigned face);
  // A packet word at 0xDC2000 + 4 k through its program word; a register a
  // program word names.
  void route(std::uint32_t k, std::uint32_t value);
  void routeTo(std::uint32_t name, std::uint32_t value);
  // `count` packet words from 0xDC2000 + 4 k on, routed in order as route
  // would each.
  void routeRun(std::uint32_t k, const std::uint32_t* values, std::size_t count);
  void routeRunAnew(std::uint32_t k, const std::uint32_t* values, std::size_t count);
  // Whether a program word's routes, its fill-ins with it, reach only the
  // current texture coordinates.
  bool routesCoordinates(std::uint32_t w) const;
  // The packet words of the group from 0xDC2000 + 4 k on whose routes
  // routeRun's kept plan defers, routed as route would each.
  void routeDeferred(std::uint32_t k, const std::uint32_t* values, std::size_t count);
  void begin(std::uint32_t code);
  void end();
  void emit();
  // vertexRun's current attributes while it takes a run's groups: a
  // colour as its tag (Batch::colourOf; a colour of floats at its place in
  // the batch), the normal and the position as the words they came in; the
  // place of the next vertex and the batch's end.
  struct RunState {
    Batch* batch;
    std::size_t e;
    std::size_t limit;
    std::uint64_t tag;
    const std::uint32_t* normal;
    const std::uint32_t* position;
    bool positionW;
  };
  // The run's groups of the forms given (GroupForm values), each form's
  // groups `copies` times in a row, the whole `repeats` times `stride`
  // words apart; of their own forms when none are given.
  template <auto... Forms>
  RunState runRepeats(RunState st, const RunGroup* groups, std::size_t count, std::size_t copies,
                      std::size_t stride, std::size_t repeats);
  template <GroupForm Form>
  void runTake(RunState& st, const std::uint32_t* values);
  void runGroup(RunState& st, GroupForm form, const std::uint32_t* values);
  // The current attributes back to the engine; with `flush` the batch
  // drawn, and the place of the next vertex and the colour's tag to go on
  // with (each in a register of its own: no copy of the state goes through
  // memory).
  struct RunPlace {
    std::size_t e;
    std::uint64_t tag;
  };
  RunPlace runKeep(Batch& b, std::size_t e, std::uint64_t tag, const std::uint32_t* normal,
                   const std::uint32_t* position, bool positionW, bool flush);
  // vertexRun's vertices, a batch at a time, each stage on the batch `b`
  // it is given.
  void batchFlush(Batch& b);
  void batchPolygon(Batch& b, const std::uint8_t* order, unsigned count, std::uint8_t provoking, bool edgeFlags);
  void batchTriangles(Batch& b, std::size_t whole);
  // batchFlush's first stages: the new vertices transformed, each one's
  // finite test, the batch's planes and window positions not yet known.
  void batchTransform(Batch& b);
  // batchTriangles in two: what it finds of the triangles (b.sides; the
  // vertices lit with `memo`'s kept colours), then what it draws and
  // counts, in order.
  void batchTriangleSides(Batch& b, std::size_t whole, LitNormals& memo);
  void batchTriangleDraws(Batch& b);
  // batchFlush's last stage: the `n` vertices at places ring[0...] that
  // the primitive still holds, built, go to its list and start `b` again.
  void batchKeep(Batch& b, const std::uint32_t* ring, std::size_t n);
  // The vertices the primitive holds, built already, start `b`.
  void batchHeld(Batch& b);
  void batchInside(Batch& b, std::size_t plane);
  void batchWindow(Batch& b);
  void batchFill(Batch& b, const std::uint8_t* order, unsigned count, std::uint8_t provoking, bool edgeFlags);
  std::uint64_t batchFaces(const Batch& b, std::uint64_t triangles, std::uint64_t& culled);
  static double batchArea(const Batch& b, const std::uint8_t* order, unsigned count);
  void batchScan(Batch& b, const std::uint8_t (&corner)[3], bool edgeFlags, const WindowVertex* flat);
  const EngineVertex& batchBuilt(Batch& b, std::uint8_t e);
  void batchValues(Batch& b, std::uint8_t e, Attributes& a);
  // The batch's `vertices` lit as light() lights each at its position and
  // normal (lighting_unit.cpp): their colours in batch.lit and, with two
  // faces, batch.litBack. Those lit four at a time look for their normal's
  // colours in `memo` and keep theirs there (litNormals_, or a drawing
  // lane's own copy). With a lane's copy nothing but `b` and `memo` is
  // written: a vertex that the four at a time do not take (one at infinity)
  // is left unlit, for the engine's thread to light when it takes it.
  void batchLight(Batch& b, std::uint64_t vertices, LitNormals& memo);
  // batchLight's sums for the `count` batch vertices at `at`, four side
  // by side, while every light and the viewer lie at infinity and lights_
  // is valid; `material` each face's material but for what colour material
  // takes from a vertex's colour (its row of batch.givenRows, or `uniform`,
  // the colour of them all); `sameNormal` when they all have one normal.
  void lightFours(Batch& b, const std::uint8_t* at, unsigned count, unsigned faces,
                  const std::array<Material, 2>& material, const std::optional<std::array<float, 4>>& uniform,
                  bool sameNormal);
  // lightFours for Lights lights and Faces faces, or as many as there are
  // where 0.
  template <unsigned Lights, unsigned Faces>
  __attribute__((target("avx2"))) void lightFoursOf(Batch& b, const std::uint8_t* at, unsigned count,
                                                    unsigned faceCount, const std::array<Material, 2>& material,
                                                    const std::optional<std::array<float, 4>>& uniform,
                                                    bool sameNormal);
  // The fog factor of the vertex at the current position, from its depth
  // in eye coordinates.
  float fogFactor() const;
  // GL's sphere-map s and t of the vertex at the current position and
  // normal, from its eye position and eye normal.
  std::array<double, 2> sphereMap() const;
  // ---- lighting (lighting_unit.cpp) ----
  // The lit colours of a vertex at the current position and normal into
  // `v` (its back face's too with two-sided lighting).
  void light(EngineVertex& v);
  [[gnu::noinline]] void lightAnew(EngineVertex& v, bool sameForAll, unsigned faces);
  bool litNormalsHold(unsigned faces, const LitNormals& memo) const;
  bool litNormal(EngineVertex& v, unsigned faces) const;
  // Whether a vertex at `position` lies at infinity in the lighting space
  // (its w there is 0).
  bool liesAtInfinity(const std::array<float, 4>& position) const;
  void assemble();
  void dropOpen();
  bool onlyKept() const;
  void point(const EngineVertex& a);
  void line(const EngineVertex& a, const EngineVertex& b, const EngineVertex& colourOf);
  // A polygon of `count` vertices; `provoking` gives the flat colour;
  // without `edgeFlags` every edge is a boundary.
  void polygon(const EngineVertex* const* vertices, unsigned count, const EngineVertex& provoking, bool edgeFlags);
  void polygonOf(const EngineVertex* vertices, unsigned count, const EngineVertex& provoking, bool edgeFlags);
  bool finite(const EngineVertex& v) const;
  // With the planes valid: their row direction.
  WindowVertex toWindow(const EngineVertex& v) const;
  // GL's polygon offset added to the depth of the polygon in window_.
  void offsetDepth();
  void rebuildPlanes();
  double marginOf(std::size_t plane, double margin) const;
  bool insideVolume(const EngineVertex& v);
  enum class Reach : std::uint8_t { kOutside, kInside, kCrosses };
  Reach reachOf(const EngineVertex* const* vertices, unsigned count, double margin);
  void clipPolygon(double margin);
  bool clipLine(EngineVertex& a, EngineVertex& b, double margin);

  // ---- rasterizer (rasterizer.cpp) ----
  // `flat` names the vertex whose colour a flat primitive takes (null:
  // interpolated).
  void rasterPoint(const WindowVertex& a);
  void rasterLine(const WindowVertex& a, const WindowVertex& b, const WindowVertex* flat);
  void rasterTriangle(const WindowVertex& a, const WindowVertex& b, const WindowVertex& c, const WindowVertex* flat);
  // A window position snapped to the 1/256 pixel triangles are scanned at.
  static std::int64_t snapped(double position);
  // The fragments of a triangle whose scan covers a pixel, its vertices
  // `given` in the order the scan was given their positions.
  void rasterScanned(TriangleScan& scan, const WindowVertex* const (&given)[3], const WindowVertex* flat);

  // ---- fragment side (fragment_unit.cpp) ----
  // False when the register is not one of the fragment side's.
  bool decodeFragmentState(std::uint32_t reg, std::uint32_t value);
  const Target& target();
  // The fragments of window row j from pixel i0 to i1 (exclusive).
  void fragments(std::int64_t j, std::int64_t i0, std::int64_t i1, const Shading& shading, bool polygonStipple);
  void fragment(std::size_t at, const Shading::Values& values, const Shading& shading);
  // True when a fragment's colour only takes the texture environment, fog
  // and the depth test and is stored (no specular colour, alpha or stencil
  // test, blending or logic op; a 32-bit RGB target): plainSpan then draws the pixels x0 to x1
  // (exclusive) at plane index base + x of window row j as fragment would.
  bool plainFragments() const;
  void plainSpan(std::size_t base, std::int64_t j, std::int64_t x0, std::int64_t x1, const Shading& shading);
  // A triangle's rows from the scan's current one on, when every span of it
  // is a smooth plain span of one 8-8-8 buffer without stages: drawn as
  // plainSpan draws each, with what is the same for all of them settled
  // once. False, drawing nothing, for any other triangle.
  bool plainRows(TriangleScan& scan, const Shading& shading);
  // True when a smooth fragment's colour is only blended into a 32-bit
  // RGB target after the depth test (no texture, specular colour, fog,
  // alpha or stencil test): blendedSpan then draws the pixels x0 to x1 of
  // window row j as fragment would, the blend's factors chosen once.
  bool blendedFragments(const Shading& shading) const;
  void blendedSpan(std::size_t base, std::int64_t j, std::int64_t x0, std::int64_t x1, const Shading& shading);
  // One of the four words that choose the stages was written.
  void decodeStages(std::uint32_t reg, std::uint32_t value);
  // The stages a fragment's colour goes through before the tests, in GL's
  // order; `w` is the fragment's 1 / q.
  // The texture environment: the texture unit's stage, run while
  // stages_.texture is set.
  void textureStage(FragmentColour& colour, const Shading::Values& values, const Shading& shading, double w);
  // The specular colour added after texturing, while stages_.addSpecular.
  void specularStage(FragmentColour& colour, const Shading::Values& values, const Shading& shading, double w) const;
  // GL's fog blend towards the fog colour by the fragment's factor, RGBA
  // only, while stages_.fog.
  void fogStage(FragmentColour& colour, double factor) const;
  void fogBlend(FragmentColour& colour, double factor) const;
  // The raster texel 0x921154 in [0, 1], read for colour layout `form`.
  std::array<double, 4> rasterTexel(ColourForm form) const;
  // A colour that has been through the stages: tested, blended or combined
  // by the logic op and stored at plane index `at`.
  void finish(std::size_t at, const FragmentColour& colour, double z);
  // GL's alpha, stencil and depth tests of a fragment of alpha `alpha` and
  // depth `z` (depth units) against the depth-and-stencil word `ds` (null:
  // no depth or stencil there); true when it passed.
  bool tested(double alpha, std::uint32_t* ds, double z);
  // Blending or the logic op and the write mask of a fragment of colour `c`
  // whose pixel is `source`, into the target's buffers at plane index `at`.
  void store(std::size_t at, const std::array<double, 4>& c, std::uint32_t source);
  // A span unit colour word (a << 24 | r << 16 | g << 8 | b; an index in
  // r) as the fragment at the span's current pixel; the column then moves
  // one right and the depth takes its step.
  void spanPixel(std::uint32_t word);
  // A depth point (its fourth word, `word`) at the input's position.
  void depthPoint(std::uint32_t word);

  Board& board_;
  FrameBuffer& frameBuffer_;
  TextureUnit texture_;
  // The output registers the current colour and normal show in, with the
  // colour's flag word (null where the register file is not directly
  // indexed).
  std::uint32_t* const shownColour_;
  std::uint32_t* const shownColourFlags_;
  std::uint32_t* const shownNormal_;
  EngineState s_;
  FragmentState f_;
  StageWords stages_;

  // The planes polygons and lines are clipped against: the view volume and
  // the user planes (volumePlanes_ of them), then the guard box around the
  // clip window; rebuilt when one of them changed.
  std::vector<std::array<double, 4>> planes_;
  std::size_t viewPlanes_ = 0;  // those of the view volume, the first
  std::size_t volumePlanes_ = 0;
  bool planesValid_ = false;
  // Window row j of device Y, j = rowSign_ · Y: rows upward from the origin
  // (-1) or downward (1); taken with the planes.
  double rowSign_ = -1.0;

  // Lighting: per enabled light the unit vector towards it, its
  // attenuation times its spot factor and the half vector; valid while
  // lightsValid_, which only lights at infinity and a viewer at infinity
  // keep (the vertex changes them otherwise) and a write of the light
  // block, the viewer, the vertex mode or a stage word ends.
  struct SeenLight {
    unsigned i;
    std::array<double, 3> toLight;
    double strength;
    std::array<double, 3> half;
  };
  std::array<SeenLight, 8> lights_{};
  unsigned lightCount_ = 0;
  bool lightsValid_ = false;
  // Per face what its material gives every vertex: the emission and scene
  // ambient part, the shininess exponent, the alpha, and per enabled light
  // (in lights_'s order) the ambient product and the words the diffuse and
  // specular parts multiply. The first litFaces_ faces are valid; a write
  // of a material, the light block, the scene ambient, the vertex mode or a
  // stage word makes it 0.
  struct LitFace {
    struct Light {
      std::array<double, 3> ambient;
      std::array<double, 3> diffuse;
      std::array<double, 3> diffuseMaterial;
      std::array<double, 3> specular;
      std::array<double, 3> specularMaterial;
    };
    std::array<double, 3> base;
    double shininess;
    float alpha;
    std::array<Light, 8> lights;
  };
  std::array<LitFace, 2> faces_{};
  unsigned litFaces_ = 0;
  // Vertices lit while their colours depended on their normal alone (no
  // positional light, a viewer at infinity): by normal, each face's
  // colours, all lit with the normal matrix, rescale factor and face count
  // kept beside them. A vertex whose normal is there (bit for bit) takes
  // its colours; a mesh sends a shared vertex's normal again a few
  // vertices later. Used only while lights_ and faces_ are valid; an entry
  // counts only while its generation is the current one, which moves on
  // whenever the lights, the faces, the matrix, the factor or the face
  // count were worked out anew.
  struct LitNormals {
    struct Entry {
      std::uint64_t generation = 0;
      std::array<float, 3> normal{};
      std::array<FaceColours, 2> colours{};
    };
    static constexpr std::size_t kEntries = 32;
    // A batch lit four vertices at a time looks for its normals only while
    // the last batch that looked found some, or every kLookEvery-th time.
    static constexpr unsigned kLookEvery = 8;
    unsigned lastHits = 1;
    unsigned misses = 0;
    std::uint64_t generation = 1;
    unsigned faces = 0;
    std::array<float, 9> normalMatrix{};
    float rescale = 0;
    std::array<Entry, kEntries> entries{};
    static std::size_t slot(const std::array<float, 3>& normal);
    // The colours of `count` batch vertices `at` for one face from their
    // entries `found` into that face's rows of batch.lit.
    static void copy(std::array<std::array<float, kBatchEntries>, kFaceAttributes>& rows, unsigned face,
                     const Entry* const* found, const std::uint8_t* at, unsigned count);
  };
  LitNormals litNormals_;

  // The program words as routeRun last found them for the packet words
  // from k on: count of them, each in one of the runs of registers the
  // engine alone decodes, taken in its form (a vertex, a normal, a
  // colour). Valid while its generation is the program's, which moves on at
  // every write of a program word and at power loss.
  struct RoutePlan {
    struct Run {
      std::uint32_t target = 0;
      std::uint32_t at = 0;  // its first packet word, from k
      std::uint32_t count = 0;
      GroupForm form = GroupForm::kRun;
      std::uint32_t* stored = nullptr;
    };
    static constexpr std::size_t kRuns = 16;  // a group holds at most 31 words
    std::uint64_t generation = 0;
    std::uint32_t k = 0;
    std::size_t count = 0;
    unsigned runs = 0;
    std::array<Run, kRuns> run{};
    // Bit i: packet word i's routes reach only the current texture
    // coordinates. Routed in their turn by routeRun; a vertex run, whose
    // vertices do not read them, routes only its last vertex's.
    std::uint32_t deferred = 0;
  };
  RoutePlan routePlan_;
  std::uint64_t programGeneration_ = 1;

  // vertexRun's batch: the vertices the open primitive held when it
  // began (built already), then up to kBatch more, their positions, clip
  // coordinates and attributes side by side. A vertex is built (lit) into
  // `built` only when a primitive that is not wholly outside takes it, or
  // when the primitive still holds it at the end; its colour is worked out
  // then, and its normal read then from the run's words.
  struct Batch {
    static constexpr std::size_t kBatch = 60;
    // A bit each in a 64-bit word, and read four at a time.
    static constexpr std::size_t kEntries = kBatch + 4;
    static_assert(kEntries == kBatchEntries);
    std::size_t count = 0;
    std::size_t first = 0;  // the first vertex new in this batch
    // Positions by coordinate, as the transform reads them four at a time.
    std::array<float, kEntries> px{}, py{}, pz{}, pw{};
    // Each vertex's colour: a packed colour word with kPackedColour or
    // kPackedAlpha above it, or with kFloatColour the place of its colour
    // and index in `colours` and `indices`.
    static constexpr std::uint64_t kFloatColour = 0;
    static constexpr std::uint64_t kPackedColour = std::uint64_t{1} << 32;
    static constexpr std::uint64_t kPackedAlpha = std::uint64_t{2} << 32;
    std::array<std::uint64_t, kEntries> colourOf{};
    std::array<std::array<float, 4>, kEntries> colours{};
    std::array<std::array<float, 4>, kEntries> givens{};  // as given, for colour material
    std::array<float, kEntries> indices{};
    static bool isFloatColour(std::uint64_t tag) { return (tag & ~std::uint64_t{0xFFFFFFFF}) == kFloatColour; }
    // The colour and colour index a tag names; the colour as given.
    void colourAt(std::uint64_t tag, std::array<float, 4>& colour, float& index) const {
      const auto word = static_cast<std::uint32_t>(tag);
      if (isFloatColour(tag)) {
        colour = colours[word];
        index = indices[word];
      } else {
        colour = packedColours(tag >= kPackedAlpha, word);
        index = static_cast<float>(word >> 8 & 0xFF);
      }
    }
    std::array<float, 4> givenAt(std::uint64_t tag) const {
      const auto word = static_cast<std::uint32_t>(tag);
      return isFloatColour(tag) ? givens[word] : packedColours(tag >= kPackedAlpha, word);
    }
    // The colour of floats a tag names in batch `from` put at `place` of
    // this one: the tag that names it here (any other tag is its own).
    std::uint64_t takeColour(const Batch& from, std::uint64_t tag, std::size_t place) {
      if (!isFloatColour(tag)) return tag;
      const auto word = static_cast<std::uint32_t>(tag);
      colours[place] = from.colours[word];
      givens[place] = from.givens[word];
      indices[place] = from.indices[word];
      return kFloatColour | place;
    }
    // Each vertex's normal: its three words in the run, or startNormal;
    // those of the vertices being lit also by coordinate, as the lighting
    // reads them four at a time.
    std::array<const std::uint32_t*, kEntries> normal{};
    std::array<float, kEntries> nx{}, ny{}, nz{};
    // While colour material is on: the colour each vertex being lit has as
    // given, by component.
    std::array<std::array<float, kEntries>, 4> givenRows{};
    std::array<std::uint32_t, 3> startNormal{};  // the current normal when the run began
    std::array<std::uint32_t, 4> startPosition{};
    bool edge = false;  // every new vertex's edge flag
    std::array<double, kEntries> x{}, y{}, z{}, w{};
    std::uint64_t finite = 0;  // bit e: vertex e's x, y, z and w are finite
    // Per clip plane, bit e for vertex e inside it, for the first planesKnown.
    std::array<std::uint64_t, 16> inside{};
    std::size_t planesKnown = 0;
    std::uint64_t isBuilt = 0;  // bit e: built[e] is built
    std::array<EngineVertex, kEntries> built{};
    // Bit e: vertex e is lit, each face's colours at lit[face][a][e] for
    // each of its values a (by value, as the lighting writes them four at
    // a time).
    std::uint64_t isLit = 0;
    std::array<std::array<std::array<float, kEntries>, kFaceAttributes>, 2> lit{};
    FaceColours litOf(unsigned face, std::size_t e) const {
      FaceColours colours;
      for (unsigned a = 0; a < kFaceAttributes; ++a) colours[a] = lit[face][a][e];
      return colours;
    }
    // The first n vertices are built (and lit) already.
    void heldBuilt(std::size_t n) {
      isBuilt = isLit = (std::uint64_t{1} << n) - 1;
      for (std::size_t k = 0; k < n; ++k) {
        for (unsigned a = 0; a < kFaceAttributes; ++a) {
          lit[0][a][k] = built[k].a[a];
          lit[1][a][k] = built[k].back[a];
        }
      }
    }
    // Polygons filled on both faces, without offset or two-sided lighting:
    // those inside every plane are drawn by batchFill.
    bool fill = false;
    // Once a polygon is tested against every plane (windowed): the
    // vertices inside every plane, those with w > 0, and each vertex's
    // window position as toWindow gives it, with its snapped position.
    bool windowed = false;
    std::uint64_t insideAll = 0;
    std::uint64_t positiveW = 0;
    // Room for the triangles' positions read eight triangles at a time.
    static constexpr std::size_t kWindowEntries = kEntries + 8;
    std::array<double, kWindowEntries> wu{}, wv{}, wz{}, wq{};
    std::array<std::int32_t, kWindowEntries> sx{}, sy{};
    // What batchTriangleSides found of the separate triangles, at the bit
    // of each one's first vertex, for batchTriangleDraws: those left to
    // draw, of them those inside every plane with w > 0 and, of those, the
    // ones not culled with a pixel centre in their box; and how many it
    // dropped and drew.
    struct Sides {
      std::uint64_t left = 0;
      std::uint64_t inside = 0;
      std::uint64_t scanned = 0;
      unsigned dropped = 0;
      unsigned drawn = 0;
    };
    Sides sides;
  };
  std::unique_ptr<Batch> batch_;

  // ---- vertex batches on the drawing lanes (vertex_unit.cpp) ----
  // A long run of separate triangles goes to the board's drawing lanes a
  // round of batches at a time: each batch is a band of the lanes' work,
  // which one lane (the engine's thread or a worker) gathers, transforms,
  // tests and lights into batch storage of its own, reading only state the
  // run does not change; then the engine's thread draws the round's batches
  // in their order and counts them. Where the lanes may no longer take the
  // run, the rest is gathered into batch_ as before; what the last batch
  // holds starts batch_ in any case.
  struct VertexLane {
    std::vector<std::unique_ptr<Batch>> batches;
    // The colours kept by normal that the lane's lighting looks in and
    // fills: a copy of litNormals_ the lane makes at every round (lane 0's
    // is the engine's again afterwards).
    LitNormals memo;
  };
  std::vector<std::unique_ptr<VertexLane>> vertexLanes_;
  // The round's batches in their order, each where its lane took it.
  std::vector<Batch*> roundBatches_;
  // A run of fewer vertices stays on the engine's thread: the lanes' share
  // of it would cost them more in taking its words from the engine's
  // thread and in the hand-off than they save (measured on a shared 8-core
  // machine: a run of 166 vertices, a page of array words, takes twice as
  // long on four lanes as on one; one of 2,000, a list's, from a fifth less
  // to twice as long, as the machine's load goes). A round holds at most
  // kLaneBatches batches a lane.
  static constexpr std::size_t kLaneRunVertices = 1920;
  static constexpr std::size_t kLaneBatches = 16;
  // The lanes the engine's state lets a run of separate triangles take now
  // (1: none but the engine's thread): each batch's stages then read only
  // what the run does not change, and its lighting lights every vertex four
  // at a time.
  unsigned vertexLanes();
  // The run's units (a unit: the groups of one vertex, as runRepeats takes
  // them, `copies` units to a repeat) [from, to), taken into st's batch;
  // runReplay takes unit `unit` again but for its vertex, which only
  // becomes the current position, so that the current attributes are those
  // the next unit starts with.
  template <auto... Forms>
  RunState runUnits(RunState st, const RunGroup* groups, std::size_t copies, std::size_t stride, std::size_t from,
                    std::size_t to);
  template <auto... Forms>
  void runReplay(RunState& st, const RunGroup* groups, std::size_t copies, std::size_t stride, std::size_t unit);
  // vertexRun's run of separate triangles, the groups of the forms given
  // (runRepeats'), `units` units in all: its batches on `lanes` lanes a
  // round at a time while the engine's state lets them, the rest into
  // batch_ as runRepeats takes it.
  template <auto... Forms>
  RunState runOnLanes(RunState st, unsigned lanes, const RunGroup* groups, std::size_t copies, std::size_t stride,
                      std::size_t units);

  // The read-back word of 0xCA0030 put back (assemblyReadBack).
  void restoreAssembly(std::uint32_t word);

  // Assembly.
  bool open_ = false;
  std::uint32_t code_ = 0;
  std::uint64_t emitted_ = 0;  // vertices since the begin
  // The open primitive's held_ vertices: the first kRing of them at the
  // places ring_ names in vertices_, any further (a polygon's) at their own
  // index. vertices_ only grows: a vertex is built in its place there. A
  // begin puts the ring in order, so a polygon's vertices lie in order.
  static constexpr std::size_t kRing = 4;
  static constexpr std::array<std::uint8_t, kRing> kRingInOrder = {0, 1, 2, 3};
  std::vector<EngineVertex> vertices_;
  std::size_t held_ = 0;
  std::array<std::uint8_t, kRing> ring_ = kRingInOrder;
  const EngineVertex& held(std::size_t k) const { return vertices_[k < kRing ? ring_[k] : k]; }
  // The open primitives' assemblies that 0xCA0030 read back named, by slot
  // less one. A slot is taken by a read-back and given up when its word is
  // written back, so a context switched away keeps its assembly however
  // many others switch meanwhile, while fewer than kAssemblySlots wait at
  // once; past that the slot taken longest ago is reused.
  struct KeptAssembly {
    bool waiting = false;
    std::uint32_t code = 0;
    std::uint64_t emitted = 0;
    std::size_t held = 0;
    std::array<std::uint8_t, kRing> ring = kRingInOrder;
    std::vector<EngineVertex> vertices;  // vertices_ up to the last one held
  };
  static constexpr std::size_t kAssemblySlots = 63;
  std::array<KeptAssembly, kAssemblySlots> kept_;
  std::size_t nextKept_ = 0;
  // The object-to-device matrix widened to doubles, kept with s_.matrix.
  std::array<double, 16> matrix_{};
  std::vector<const EngineVertex*> pointers_;
  std::vector<EngineVertex> clipA_;
  std::vector<EngineVertex> clipB_;
  std::vector<WindowVertex> window_;

  std::unique_ptr<Target> target_;
  bool targetValid_ = false;
  bool passed_ = false;  // a fragment of the span passed every test
  // A smoothed point's or line's coverage of the pixel being drawn; it
  // multiplies the fragment's alpha.
  double coverage_ = 1.0;
};

// Where fragments go, decoded from the registers that name it.
struct Drawing::Target {
  bool drawable = false;  // the draw configuration names the colour buffers
  std::array<std::byte*, 2> buffers{};
  std::size_t bytes = 4;
  ColourForm form = ColourForm::Rgb888;
  bool index = false;             // colour-index layouts
  std::uint32_t indexMask = 0xFF;
  // RGB: each channel's first bit and bits in the stored pixel, and 2^k - 1.
  std::array<unsigned, 3> shift{};
  std::array<unsigned, 3> bits{};
  std::array<double, 3> scale{};
  // Per channel, a stored value's part of its largest (the value over
  // `scale`), by the value.
  std::array<const double*, 3> unitOf{};
  std::uint32_t writeMask = 0;  // in the stored pixel's bits
  std::uint32_t* depth = nullptr;
  // While the mask-plane bit is on: the clip-mask plane (a pixel is drawn
  // where bit 0 is set); else null.
  const std::uint32_t* clipMask = nullptr;
  std::int64_t originX = 0;
  std::int64_t originY = 0;
  bool up = false;
  std::optional<FrameBuffer::Clip> clip;
  // The window pixels inside the clip window (inclusive bounds).
  std::int64_t iMin = 0;
  std::int64_t iMax = -1;
  std::int64_t jMin = 0;
  std::int64_t jMax = -1;
};

}  // namespace qlp::board
