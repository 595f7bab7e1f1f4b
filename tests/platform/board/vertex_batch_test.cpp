// The 3D engine takes a run of whole vertex attribute groups a batch of
// vertices at a time, and drops a primitive wholly outside a clip plane
// before it builds or lights its vertices. Each case sends the same groups
// once whole in one kick (the batch) and once a word a group (a vertex at
// a time), and expects the same pixels, counters and stored and shown
// registers; and once in kicks that cut the groups, expecting the same
// executed writes as the whole groups.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

constexpr std::uint32_t kBegin = 0xCB0020;
constexpr std::uint32_t kEnd = 0xCA0800;
constexpr std::uint32_t kGeometryMode = 0xCB0008;
constexpr std::uint32_t kLightingMode = 0xCB0010;
constexpr std::uint32_t kVertexMode = 0xCB0018;
constexpr std::uint32_t kVertex3 = 0xCA2200;
constexpr std::uint32_t kVertex4 = 0xCA3200;
constexpr std::uint32_t kNormal = 0xCA2080;
constexpr std::uint32_t kColour3 = 0xCA2100;
constexpr std::uint32_t kColour4 = 0xCA3100;
constexpr std::uint32_t kPacked3 = 0xEE235C;
constexpr std::uint32_t kPacked4 = 0xEE2360;

enum class Values { kPlain, kSpecial, kEdges, kInside };

// Words of floats drawn around the window: most positions on it or across
// its edges, some far outside; with kSpecial now and then a NaN, an
// infinity, a denormal or a negative zero instead. With kEdges every
// position lies on a side of the view volume or of the guard box around
// the clip window (x, y at -1.5, 0, 64 or 65.5; z at 0 or 1), so that whole
// triangles lie on a clip plane. With kInside every position lies inside
// the window and the depth range.
class Draws {
 public:
  Draws(unsigned seed, Values values) : random_(seed), values_(values) {}
  std::uint32_t coordinate() {
    constexpr float kSides[] = {-1.5f, 0.0f, 64.0f, 65.5f};
    if (values_ == Values::kInside) return word(0.0f, 63.0f);
    return values_ == Values::kEdges ? bits(kSides[below(4)]) : word(-40.0f, 104.0f);
  }
  std::uint32_t unit() {
    if (values_ == Values::kInside) return word(0.0f, 1.0f);
    return values_ == Values::kEdges ? bits(below(2) == 0 ? 0.0f : 1.0f) : word(-0.25f, 1.25f);
  }
  std::uint32_t any() { return static_cast<std::uint32_t>(random_()); }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

 private:
  std::uint32_t word(float lo, float hi) {
    if (values_ == Values::kSpecial && below(12) == 0) {
      constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::denorm_min(), -0.0f, 3.0e38f};
      return std::bit_cast<std::uint32_t>(kSpecial[below(6)]);
    }
    return std::bit_cast<std::uint32_t>(std::uniform_real_distribution<float>(lo, hi)(random_));
  }
  std::mt19937 random_;
  Values values_;
};

// What each vertex brings before its position.
enum Attributes : unsigned {
  kWithPacked = 1,
  kWithPackedAlpha = 2,
  kWithColour = 4,
  kWithNormal = 8,
  kFourWords = 16,  // four-word positions, w around 1 and now and then below 0
  kWithColour4 = 32,
  kWithCoordinates = 64,  // a packet of s and t first, as the arrays send them
  kAtInfinity = 128,      // with kFourWords: w now and then 0, not below 0
};

// The vertex program's words for a packet of two texture coordinates at
// 0xDC21C0, as the device module loads them: s and t to the current
// coordinates, r and q filled in with 0 and 1.
std::vector<Group> coordinatesProgram() {
  return {{0xDC31C0, {0x28C10, 0x628C11}},
          {0xDC4004, {0x328C12, 0x328C13}},
          {0xDC4024, {0, bits(1.0f)}}};
}

// A primitive of `count` vertices of GL code `code`.
std::vector<Group> primitive(Draws& d, std::uint32_t code, unsigned count, unsigned with) {
  std::vector<Group> groups = {{kBegin, {code}}};
  for (unsigned v = 0; v < count; ++v) {
    if ((with & kWithCoordinates) != 0) groups.push_back({0xDC21C0, {d.unit(), d.unit()}});
    if ((with & kWithPacked) != 0) groups.push_back({kPacked3, {d.any()}});
    if ((with & kWithPackedAlpha) != 0) groups.push_back({kPacked4, {d.any()}});
    if ((with & kWithColour) != 0) groups.push_back({kColour3, {d.unit(), d.unit(), d.unit()}});
    if ((with & kWithColour4) != 0) groups.push_back({kColour4, {d.unit(), d.unit(), d.unit(), d.unit()}});
    if ((with & kWithNormal) != 0) groups.push_back({kNormal, {d.unit(), d.unit(), d.unit()}});
    if ((with & kFourWords) != 0) {
      const float below = (with & kAtInfinity) != 0 ? 0.0f : -0.5f;
      const float w = d.below(8) == 0 ? below : 1.0f + static_cast<float>(d.below(4)) / 4.0f;
      groups.push_back({kVertex4, {d.coordinate(), d.coordinate(), bits(0.5f), bits(w)}});
    } else {
      groups.push_back({kVertex3, {d.coordinate(), d.coordinate(), d.unit()}});
    }
  }
  groups.push_back({kEnd, {0}});
  return groups;
}

// A vertex program that routes each vertex's packet words to its normal
// and its position (with `colour` first to its three-component colour),
// `perGroup` vertices a packet group; then `groups` such groups, the last
// one a vertex short.
std::vector<Group> packetPrimitive(Draws& d, std::uint32_t code, unsigned groups, unsigned perGroup = 3,
                                   bool colour = false) {
  constexpr std::uint32_t kColourName = 0x28840;  // 0xCA2100
  constexpr std::uint32_t kNormalName = 0x28820;  // 0xCA2080
  constexpr std::uint32_t kVertexName = 0x28880;  // 0xCA2200
  std::vector<std::uint32_t> names = {kNormalName, kVertexName};
  if (colour) names.insert(names.begin(), kColourName);
  std::vector<std::uint32_t> program;
  for (unsigned v = 0; v < perGroup; ++v) {
    for (std::uint32_t name : names) {
      for (std::uint32_t k = 0; k < 3; ++k) program.push_back(name + k);
    }
  }
  std::vector<Group> out = {{0xDC3000, program}, {kBegin, {code}}};
  for (unsigned g = 0; g < groups; ++g) {
    std::vector<std::uint32_t> packets;
    for (unsigned v = 0; v < (g + 1 == groups ? perGroup - 1 : perGroup); ++v) {
      if (colour) packets.insert(packets.end(), {d.unit(), d.unit(), d.unit()});
      packets.insert(packets.end(), {d.unit(), d.unit(), d.unit(), d.coordinate(), d.coordinate(), d.unit()});
    }
    out.push_back({0xDC2000, packets});
  }
  out.push_back({kEnd, {0}});
  return out;
}

// One directional light and a local one, a shiny front material and a
// back one (two-sided), lighting in eye space; polygons filled.
std::vector<Group> lighting(bool local) {
  const auto f = [](float v) { return bits(v); };
  std::vector<Group> groups;
  const auto light = [&](unsigned i, unsigned k, float v) { groups.push_back({0xC90000 + 0x20 * k + 4 * i, {f(v)}}); };
  for (unsigned k = 0; k < 3; ++k) {
    light(0, 3 + k, 0.7f);
    light(0, 6 + k, 0.5f);
    light(1, 3 + k, 0.4f);
    light(1, 6 + k, 0.3f);
    light(1, 17 + k, k == 0 ? 1.0f : 0.01f);
  }
  light(0, 9, 0.0f);
  light(0, 10, 0.6f);
  light(0, 11, 0.8f);
  light(1, 9, 32.0f);
  light(1, 10, 32.0f);
  light(1, 11, 20.0f);
  groups.push_back({0xC802C0, {f(1), 0, 0, 0, 0, f(1), 0, 0, 0, 0, f(1), 0, 0, 0, 0, f(1)}});
  groups.push_back({0xC80380, {f(1), 0, 0, 0, f(1), 0, 0, 0, f(1)}});
  groups.push_back({0xC80E0C, {f(0.2f), f(0.2f), f(0.2f)}});
  groups.push_back({0xC80E00, {0, 0, f(1)}});
  for (std::uint32_t base : {0xC80C00u, 0xC80D00u}) {
    groups.push_back({base, {f(0.2f), f(0.3f), f(0.2f)}});
    groups.push_back({base + 0x0C, {f(0.8f), f(0.6f), f(0.4f)}});
    groups.push_back({base + 0x3C, {f(0.75f)}});
    groups.push_back({base + 0x18, {f(0.9f), f(0.9f), f(0.9f)}});
    groups.push_back({base + 0x38, {12}});
  }
  const std::uint32_t lights = local ? 0x3 | 0x200 : 0x1;
  groups.push_back({kLightingMode, {0x4000000 | 0x8 | 0x1000 | (local ? 0x100u : 0u)}});
  groups.push_back({kVertexMode, {lights}});
  groups.push_back({kGeometryMode, {0x20}});
  return groups;
}

// Lit triangles in cells 6 pixels square, under an eye matrix whose w is
// the x given: the vertices on the window's left edge lie at infinity in
// eye space, where they see the light along a direction of their own.
std::vector<Group> eyeAtInfinity(unsigned vertices) {
  std::vector<Group> groups = lighting(false);
  groups.push_back({kLightingMode, {0x4000000 | 0x1000}});
  groups.push_back({kNormal, {bits(0.36f), bits(0.48f), bits(0.8f)}});
  groups.push_back({0xC802C0, {bits(1), 0, 0, bits(1), 0, bits(1), 0, 0, 0, 0, bits(1), 0, 0, 0, 0, 0}});
  groups.push_back({kBegin, {4}});
  for (unsigned v = 0; v < vertices; ++v) {
    const unsigned t = (v / 3 + 1) % 100;  // the first vertex finite
    const float x = static_cast<float>(t % 10 * 6) + (v % 3 == 1 ? 5.0f : 0.0f);
    const float y = static_cast<float>(t / 10 * 6) + (v % 3 == 2 ? 5.0f : 0.0f);
    groups.push_back({kPacked4, {0x80808080u + v}});
    groups.push_back({kVertex3, {bits(x), bits(y), bits(0.5f)}});
  }
  groups.push_back({kEnd, {0}});
  return groups;
}

// A triangle list whose vertices change their groups on the way: a
// pattern of groups, a longer one, a vertex alone, a colour every second
// vertex (a pattern of three groups that begins with the colour or with a
// vertex), and a pattern whose first group comes again before it repeats.
std::vector<Group> changingPatterns(Draws& d) {
  std::vector<Group> groups = {{kBegin, {4}}};
  const auto vertex = [&] { groups.push_back({kVertex3, {d.coordinate(), d.coordinate(), d.unit()}}); };
  const auto packed = [&] { groups.push_back({kPacked4, {d.any()}}); };
  const auto normal = [&] { groups.push_back({kNormal, {d.unit(), d.unit(), d.unit()}}); };
  const auto colour = [&] { groups.push_back({kColour3, {d.unit(), d.unit(), d.unit()}}); };
  for (unsigned v = 0; v < 25; ++v) {
    packed();
    vertex();
  }
  for (unsigned v = 0; v < 25; ++v) {
    packed();
    normal();
    vertex();
  }
  for (unsigned v = 0; v < 25; ++v) vertex();
  for (unsigned v = 0; v < 25; ++v) {
    if (v % 2 == 0) colour();
    vertex();
  }
  for (unsigned v = 0; v < 25; ++v) {
    vertex();
    if (v % 2 == 0) {
      packed();
    } else {
      normal();
    }
  }
  groups.push_back({kEnd, {0}});
  return groups;
}

std::vector<Group> join(std::vector<Group> a, const std::vector<Group>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A case's groups are shared: the test framework copies every case for
// each test it makes, in every process the test program starts.
struct BatchCase {
  BatchCase(std::string n, std::vector<Group> g)
      : name(std::move(n)), groups(std::make_shared<const std::vector<Group>>(std::move(g))) {}
  std::string name;
  std::shared_ptr<const std::vector<Group>> groups;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

std::vector<BatchCase> cases() {
  std::vector<BatchCase> out;
  // Every primitive the batch assembles, and two it does not, over more
  // vertices than a batch holds.
  const struct {
    const char* name;
    std::uint32_t code;
  } kCodes[] = {{"Triangles", 4}, {"TriangleStrip", 5}, {"TriangleFan", 6}, {"Quads", 7},
                {"QuadStrip", 8}, {"Polygon", 9},       {"LineStrip", 3}};
  unsigned seed = 1;
  for (const auto& code : kCodes) {
    const struct {
      const char* name;
      unsigned with;
      Values values;
      bool lit;
    } kForms[] = {
        {"Packed", kWithPacked, Values::kPlain, false},
        {"ColoursFourWords", kWithColour | kWithPackedAlpha | kFourWords, Values::kPlain, false},
        {"Special", kWithColour | kWithNormal | kFourWords, Values::kSpecial, false},
        {"Lit", kWithNormal | kWithPacked, Values::kPlain, true},
        {"LitSpecial", kWithNormal | kWithColour, Values::kSpecial, true},
        {"LitNormals", kWithNormal, Values::kSpecial, true},
        {"LitPackedAlpha", kWithNormal | kWithPackedAlpha, Values::kSpecial, true},
        {"Edges", kWithPacked, Values::kEdges, false},
        {"LitEdges", kWithNormal, Values::kEdges, true},
        {"LitAtInfinity", kWithNormal | kWithPacked | kFourWords | kAtInfinity, Values::kPlain, true},
        {"Colours4", kWithColour4 | kWithNormal, Values::kSpecial, false},
        {"LitColours4", kWithColour4 | kWithNormal, Values::kPlain, true},
        {"Coordinates", kWithCoordinates | kWithColour4 | kWithNormal, Values::kPlain, false},
    };
    for (const auto& form : kForms) {
      Draws d(seed++, form.values);
      // Back faces culled where unlit: a strip's every second triangle
      // taken in the wrong order would show.
      std::vector<Group> groups = form.lit ? lighting(seed % 2 == 0) : std::vector<Group>{{kGeometryMode, {1u << 26}}};
      if ((form.with & kWithCoordinates) != 0) groups = join(groups, coordinatesProgram());
      // 150 vertices, then a primitive of a few only: what a batch still
      // holds at the end of a run.
      groups = join(groups, primitive(d, code.code, 150, form.with));
      groups = join(groups, primitive(d, code.code, 2 + d.below(5), form.with));
      out.push_back({std::string(code.name) + form.name, groups});
    }
  }
  // Packet groups the vertex program routes to normals and positions.
  for (const auto& code : {kCodes[0], kCodes[1], kCodes[4]}) {
    Draws d(seed++, Values::kPlain);
    out.push_back({std::string(code.name) + "Packets", packetPrimitive(d, code.code, 40)});
    out.push_back({std::string(code.name) + "LitPackets", join(lighting(true), packetPrimitive(d, code.code, 40))});
    // Four vertices a group, as a compiled list sends them; colours too.
    Draws special(seed++, Values::kSpecial);
    out.push_back({std::string(code.name) + "LitPacketsOfFour",
                   join(lighting(false), packetPrimitive(special, code.code, 40, 4))});
    out.push_back({std::string(code.name) + "PacketsOfFourColours",
                   join({{kGeometryMode, {1u << 26}}}, packetPrimitive(special, code.code, 40, 3, true))});
  }
  // Packet groups of six vertices with a colour after the second: the
  // colour of floats the last batch ended with is the colour of the next
  // batch's first vertices, up to a colour that comes where that one came.
  // Each group's first triangle fills a cell of its own, the second lies
  // outside.
  {
    Draws d(98, Values::kPlain);
    std::vector<std::uint32_t> program;
    for (unsigned v = 0; v < 6; ++v) {
      for (std::uint32_t k = 0; k < 3 && v == 2; ++k) program.push_back(0x28840 + k);  // 0xCA2100
      for (std::uint32_t k = 0; k < 3; ++k) program.push_back(0x28880 + k);             // 0xCA2200
    }
    std::vector<Group> groups = {{0xDC3000, program}, {kBegin, {4}}};
    for (unsigned g = 0; g < 100; ++g) {
      const float x = static_cast<float>(g % 10 * 6);
      const float y = static_cast<float>(g / 10 * 6);
      const float corners[6][2] = {{x, y}, {x + 6, y}, {x, y + 6}, {-20, 0}, {-30, 0}, {-20, 10}};
      std::vector<std::uint32_t> packets;
      for (unsigned v = 0; v < 6; ++v) {
        if (v == 2) packets.insert(packets.end(), {d.unit(), d.unit(), d.unit()});
        packets.insert(packets.end(), {bits(corners[v][0]), bits(corners[v][1]), d.unit()});
      }
      groups.push_back({0xDC2000, packets});
    }
    groups.push_back({kEnd, {0}});
    out.push_back({"ColourAcrossBatches", groups});
  }
  for (const Values values : {Values::kPlain, Values::kSpecial}) {
    const std::string name = values == Values::kPlain ? "ChangingPatterns" : "ChangingPatternsSpecial";
    Draws d(seed++, values);
    out.push_back({name, join({{kGeometryMode, {1u << 26}}}, changingPatterns(d))});
    out.push_back({"Lit" + name, join(lighting(false), changingPatterns(d))});
  }
  // State in the middle of a run: a four-component colour (a group the
  // batch does not take), flat shading, a begin without an end, colour
  // material (the vertex at a time), lighting switched on.
  Draws d(99, Values::kPlain);
  std::vector<Group> a = primitive(d, 5, 40, kWithPacked);
  a.insert(a.begin() + 30, Group{kColour4, {bits(0.1f), bits(0.9f), bits(0.3f), bits(0.5f)}});
  a.insert(a.begin() + 50, Group{kVertexMode, {1u << 20}});
  a.insert(a.begin() + 70, Group{kBegin, {6}});
  out.push_back({"StateInTheRun", a});
  // Packed colours' alpha shows where it blends; the last one is the
  // colour of a triangle after the run.
  std::vector<Group> blended = {{0xE00404, {0x40}}, {0xD21110, {0x200 | 4u << 4 | 5}}};
  blended = join(blended, primitive(d, 4, 150, kWithPackedAlpha));
  blended.insert(blended.end(), {{kBegin, {4}},
                                 {kVertex3, {bits(2.0f), bits(2.0f), bits(0.5f)}},
                                 {kVertex3, {bits(60.0f), bits(2.0f), bits(0.5f)}},
                                 {kVertex3, {bits(2.0f), bits(60.0f), bits(0.5f)}},
                                 {kEnd, {0}}});
  out.push_back({"PackedAlphaBlended", blended});
  std::vector<Group> tracked = lighting(false);
  tracked.push_back({kVertexMode, {0x4000000 | 0x800000 | 0x1}});  // front diffuse follows the colour
  out.push_back({"ColourMaterial", join(tracked, primitive(d, 4, 60, kWithColour | kWithNormal))});
  // Colour material turned on after a run whose colours go beyond [0, 1]:
  // the material takes the last colour as given.
  std::vector<Group> trackedAfter = {{kBegin, {4}}};
  for (unsigned v = 0; v < 40; ++v) {
    if (v >= 10 && v % 2 == 0) trackedAfter.push_back({kColour3, {d.unit(), d.unit(), bits(1.5f)}});
    trackedAfter.push_back({kVertex3, {d.coordinate(), d.coordinate(), d.unit()}});
  }
  trackedAfter.push_back({kEnd, {0}});
  trackedAfter.push_back({kVertexMode, {0x6000000 | 0x1800000}});
  out.push_back({"ColourMaterialAfterTheRun", trackedAfter});
  std::vector<Group> switched = primitive(d, 4, 60, kWithNormal | kWithPacked);
  const std::vector<Group> lit = lighting(true);
  switched.insert(switched.begin() + 40, lit.begin(), lit.end());
  out.push_back({"LightingSwitchedOn", switched});
  // Polygons inside the volume under the states under which the batch draws
  // filled polygons itself, and those under which it hands them on whole: front
  // faces culled with clockwise the front, back faces as lines, front faces
  // as points, polygon offset, flat shading, one face lit (by a spot light
  // too), rows downward
  // (the same pixels: window row j at Y = j from the same origin), user
  // clip planes.
  std::vector<Group> oneFaceLit = lighting(false);
  oneFaceLit.push_back({kLightingMode, {0x4000000 | 0x1000}});
  // Light 0 a spot light at infinity whose cone holds its direction: each
  // vertex takes 0.8 squared of it.
  std::vector<Group> spotLit = oneFaceLit;
  for (const auto& [k, v] : {std::pair{12u, 0.0f}, {13u, 0.0f}, {14u, 1.0f}, {15u, 2.0f}, {16u, 0.5f}}) {
    spotLit.push_back({0xC90000 + 0x20 * k, {bits(v)}});
  }
  spotLit.push_back({kLightingMode, {0x4000000 | 0x1000 | 1u << 16}});
  const struct {
    const char* name;
    std::vector<Group> state;
  } kStates[] = {
      {"CullFrontClockwise", {{kGeometryMode, {1u << 25 | 1u << 27}}}},
      {"BackLines", {{kGeometryMode, {1u << 28}}}},
      {"FrontPoints", {{kGeometryMode, {2u << 30}}}},
      {"Offset", {{0xC80F4C, {bits(2.0f)}}, {0xC80F8C, {bits(3.0f)}}, {kVertexMode, {1u << 16}}}},
      {"Flat", {{kVertexMode, {1u << 20}}}},
      {"OneFaceLit", oneFaceLit},
      {"SpotAtInfinity", spotLit},
      {"RowsDownward", {{reg::kWriteControl, {0}}}},
      // Two user clip planes through the volume: X + Y >= 0.25 and
      // 0.5 Y + 0.5 >= X.
      {"UserPlanes",
       {{0xC80B90, {bits(1.0f), bits(1.0f), bits(0.0f), bits(-0.25f), bits(-1.0f), bits(0.5f), bits(0.0f), bits(0.5f)}},
        {kVertexMode, {2u << 29}}}},
  };
  for (const auto& code : {kCodes[0], kCodes[1], kCodes[3]}) {
    for (const auto& state : kStates) {
      Draws d(seed++, Values::kInside);
      out.push_back({std::string(code.name) + state.name,
                     join(state.state, primitive(d, code.code, 150, kWithPacked | kWithNormal))});
    }
  }
  // Colour material: which faces and properties follow the colour, the
  // colours as given (beyond [0, 1] too), packed, of three and four
  // components, and the texture coordinates' packets; one face lit (the
  // polygons inside the volume the batch's own) or two.
  const struct {
    const char* name;
    std::uint32_t tracked;
    unsigned with;
    bool twoFaces;
  } kTracked[] = {
      {"AmbientAndDiffuse", 0x4000000 | 0x1000000 | 0x800000, kWithColour | kWithNormal, false},
      {"EmissionPacked", 0x4000000 | 0x200000, kWithPacked | kWithNormal, false},
      {"SpecularColours4", 0x4000000 | 0x400000, kWithColour4 | kWithNormal, false},
      {"BackDiffuse", 0x2000000 | 0x800000, kWithColour4 | kWithNormal, true},
      {"BothFacesCoordinates", 0x6000000 | 0x1000000 | 0x800000, kWithCoordinates | kWithColour4 | kWithNormal, true},
  };
  for (const auto& tracked : kTracked) {
    for (const Values values : {Values::kInside, Values::kSpecial}) {
      Draws d(seed++, values);
      std::vector<Group> groups = lighting(false);
      if (!tracked.twoFaces) groups.push_back({kLightingMode, {0x4000000 | 0x1000}});
      groups.push_back({kVertexMode, {tracked.tracked | 0x1}});
      groups = join(groups, coordinatesProgram());
      out.push_back({std::string("ColourMaterial") + tracked.name + (values == Values::kInside ? "Inside" : "Special"),
                     join(groups, primitive(d, 4, 150, tracked.with))});
    }
  }
  // Materials that reflect no specular light, where the specular part
  // adds nothing unless a highlight or a light's specular colour is not
  // finite: normals not normalised (and long), a light's specular colour
  // infinite (a sum that is not a number leaves the colour 0 where the
  // specular part is not kept apart).
  const struct {
    const char* name;
    bool normalised;
    bool infiniteSpecular;
    bool twoFaces;
    bool apart;  // the specular part kept apart
  } kNoSpecular[] = {
      {"NoSpecularApart", true, false, false, true},
      {"NoSpecularTwoFaces", true, false, true, false},
      {"NoSpecularNotNormalised", false, false, false, false},
      {"NoSpecularInfiniteLight", true, true, false, false},
  };
  for (const auto& none : kNoSpecular) {
    Draws d(seed++, Values::kInside);
    std::vector<Group> groups = lighting(false);
    const std::uint32_t faces = none.twoFaces ? 0x8 : 0;
    groups.push_back({kLightingMode, {0x4000000 | 0x1000 | faces | (none.normalised ? 0u : 0x40u)}});
    for (std::uint32_t base : {0xC80C00u, 0xC80D00u}) groups.push_back({base + 0x18, {0, 0, 0}});
    if (!none.normalised) {
      // Normals too long for a highlight's power to be finite.
      const std::uint32_t f = bits(1.0e30f);
      groups.push_back({0xC80380, {f, 0, 0, 0, f, 0, 0, 0, f}});
    }
    if (none.infiniteSpecular) {
      groups.push_back({0xC90000 + 0x20 * 7, {bits(std::numeric_limits<float>::infinity())}});
    }
    if (none.apart) {
      groups.push_back({kGeometryMode, {0x20 | 0x1000}});
      groups.push_back({0xE00404, {0x2000000}});
    }
    out.push_back({none.name, join(groups, primitive(d, 4, 150, kWithNormal | kWithPacked))});
  }
  // One normal for every vertex, lit with colours that change, with colour
  // material and without; and normals of a few kinds that come again, now
  // and then a new one between them, so that the colours kept for a
  // normal are taken for runs of vertices and for vertices alone. The
  // specular part kept apart too, where it is not 0.
  const struct {
    const char* name;
    bool tracking;
    bool separateSpecular;
    bool fewNormals;
  } kKept[] = {
      {"ColourMaterialOneNormal", true, false, false},
      {"LitOneNormal", false, false, false},
      {"LitOneNormalSpecularApart", false, true, false},
      {"LitFewNormalsSpecularApart", false, true, true},
  };
  for (const auto& kept : kKept) {
    Draws d(seed++, Values::kInside);
    std::vector<Group> groups = lighting(false);
    groups.push_back({kLightingMode, {0x4000000 | 0x1000}});
    if (kept.tracking) groups.push_back({kVertexMode, {0x4000000 | 0x1000000 | 0x800000 | 0x1}});
    if (kept.separateSpecular) {
      groups.push_back({kGeometryMode, {0x20 | 0x1000}});
      groups.push_back({0xE00404, {0x2000000}});  // the fragments add it
    }
    groups.push_back({kNormal, {bits(0.36f), bits(0.48f), bits(0.8f)}});
    if (!kept.fewNormals) {
      out.push_back({kept.name, join(groups, primitive(d, 5, 150, kWithPacked))});
      continue;
    }
    const std::uint32_t kFew[3][3] = {{bits(0.36f), bits(0.48f), bits(0.8f)},
                                      {bits(0.0f), bits(0.6f), bits(0.8f)},
                                      {bits(-0.48f), bits(0.0f), bits(0.64f)}};
    groups.push_back({kBegin, {4}});
    for (unsigned v = 0; v < 150; ++v) {
      groups.push_back({kPacked3, {d.any()}});
      if (v % 7 == 5) {
        groups.push_back({kNormal, {d.unit(), d.unit(), d.unit()}});
      } else {
        const auto& n = kFew[v / 5 % 3];
        groups.push_back({kNormal, {n[0], n[1], n[2]}});
      }
      groups.push_back({kVertex3, {d.coordinate(), d.coordinate(), d.unit()}});
    }
    groups.push_back({kEnd, {0}});
    out.push_back({kept.name, groups});
  }
  // Vertices at w 1 that the eye matrix takes to infinity, among finite
  // ones: the batch lights them as a vertex taken alone is lit.
  out.push_back({"LitEyeAtInfinity", eyeAtInfinity(300)});
  return out;
}

class VertexBatchTest : public DrawingTest, public ::testing::WithParamInterface<BatchCase> {
 protected:
  using Outcome = GroupsOutcome;

  // A fresh engine over a cleared window, the groups whole or a word a
  // group, kicked in pieces of `piece` words.
  Outcome run(const std::vector<Group>& groups, bool split, std::size_t piece = 0x2000) {
    Outcome out = drawGroups(groups, split, piece);
    peekShown(out.registers, {kPacked3, kPacked4});
    for (std::uint32_t r = 0xDC2000; r < 0xDC2000 + 4 * 18; r += 4) out.registers.push_back(board->peek(r));
    for (std::uint32_t r = 0; r < 16; r += 4) {
      for (std::uint32_t base : {kVertex3, kVertex4, kNormal, kColour3, kColour4, 0xCA3040u}) {
        out.registers.push_back(board->peek(base + r));
      }
    }
    return out;
  }
};

TEST_P(VertexBatchTest, BatchDrawsAsVertexAtATimeDoes) {
  const BatchCase& c = GetParam();
  run(*c.groups, true);  // every register written once before
  const Outcome single = run(*c.groups, true);
  const Outcome batched = run(*c.groups, false);
  EXPECT_TRUE(batched.pixels == single.pixels) << "pixels differ";
  EXPECT_EQ(batched.registers, single.registers);
  EXPECT_EQ(batched.counters, single.counters);
  EXPECT_GT(single.counters.vertices, 0u);
}

TEST_P(VertexBatchTest, GroupsCutByKicksDrawAsTheBatchDoes) {
  const BatchCase& c = GetParam();
  run(*c.groups, true);
  const Outcome whole = run(*c.groups, false);
  for (std::size_t piece : {4u, 6u, 38u}) {
    const Outcome cut = run(*c.groups, false, piece);
    EXPECT_TRUE(cut.pixels == whole.pixels) << "pixels differ, pieces of " << piece;
    EXPECT_EQ(cut.registers, whole.registers) << "pieces of " << piece;
    EXPECT_EQ(cut.counters, whole.counters) << "pieces of " << piece;
    EXPECT_EQ(cut.writes, whole.writes) << "pieces of " << piece;
  }
}

using VertexBatchReadBackTest = DrawingTest;

// A read-back between runs of vertex groups sends the attribute registers
// and the shown ones as the vertices before it left them, as it does after
// the same vertices taken a word a group.
TEST_F(VertexBatchReadBackTest, ReadBackInTheRunSeesTheVerticesBefore) {
  constexpr std::size_t kSent = 16 + 4 + 3 + 3 + 1;
  Draws d(7, Values::kPlain);
  std::vector<Group> groups = {{reg::kWriteBackStart, {static_cast<std::uint32_t>(window) | 1}},
                               {reg::kWriteBackEnd, {static_cast<std::uint32_t>(window + 0x10000) | 1}},
                               {reg::kWriteBackDestination, {static_cast<std::uint32_t>(4 * kSent) << 16 | 1}}};
  std::vector<Group> drawn = primitive(d, 5, 60, kWithPacked | kWithNormal);
  const std::vector<Group> readBack = {{reg::kReadBackMode, {reg::kReadBackOn}},
                                       {0xEE2200, std::vector<std::uint32_t>(16)},
                                       {kVertex4, std::vector<std::uint32_t>(4)},
                                       {kNormal, std::vector<std::uint32_t>(3)},
                                       {kVertex3, std::vector<std::uint32_t>(3)},
                                       {kPacked4, {0}},
                                       {reg::kReadBackMode, {reg::kReadBackOff}}};
  drawn.insert(drawn.begin() + 1 + 3 * 37, readBack.begin(), readBack.end());
  groups = join(groups, drawn);
  const auto sent = [&](bool split) {
    std::fill_n(windowHost, kSent + 1, 0xDEADBEEFu);
    const GroupsOutcome out = drawGroups(groups, split, 0x2000);
    return std::make_pair(std::vector<std::uint32_t>(windowHost, windowHost + kSent + 1), out);
  };
  drawGroups(groups, true, 0x2000);  // every register written once before
  const auto [single, singleOut] = sent(true);
  const auto [batched, batchedOut] = sent(false);
  EXPECT_EQ(batched, single);
  EXPECT_EQ(single[kSent], 0xDEADBEEFu);
  EXPECT_NE(single[16 + 4], 0xDEADBEEFu);
  EXPECT_TRUE(batchedOut.pixels == singleOut.pixels) << "pixels differ";
  EXPECT_EQ(batchedOut.counters, singleOut.counters);
}

INSTANTIATE_TEST_SUITE_P(Cases, VertexBatchTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

// Long runs of separate triangles, which the engine hands to its drawing
// lanes a round of batches at a time: most of their triangles visible or
// crossing the window's edges, some outside, some culled, some with a vertex
// that is not finite; runs that end inside a batch and inside a triangle,
// and runs cut by a state change. A kick holds at most 16,382 words: the
// runs of lit vertices with normals come in packet groups, as a list sends
// them, to be long enough for the lanes.
std::vector<BatchCase> laneCases() {
  std::vector<BatchCase> out;
  const std::vector<Group> cullBack = {{kGeometryMode, {1u << 26}}};
  std::vector<Group> oneFaceLit = lighting(false);
  oneFaceLit.push_back({kLightingMode, {0x4000000 | 0x1000}});
  const std::vector<Group> normal = {{kNormal, {bits(0.36f), bits(0.48f), bits(0.8f)}}};
  std::vector<Group> tracked = join(oneFaceLit, normal);
  tracked.push_back({kVertexMode, {0x4000000 | 0x1000000 | 0x800000 | 0x1}});
  const struct {
    const char* name;
    std::vector<Group> state;
    unsigned with;
    Values values;
    unsigned count;
  } kRuns[] = {
      {"Packed", cullBack, kWithPacked, Values::kPlain, 2401},
      {"PackedInside", cullBack, kWithPacked, Values::kInside, 2700},
      {"PackedSpecial", cullBack, kWithPackedAlpha, Values::kSpecial, 2000},
      {"LitOneNormal", join(oneFaceLit, normal), kWithPackedAlpha, Values::kInside, 2602},
      {"ColourMaterial", tracked, kWithPackedAlpha, Values::kPlain, 2500},
      {"Flat", join(cullBack, {{kVertexMode, {1u << 20}}}), kWithPacked, Values::kInside, 1980},
  };
  unsigned seed = 500;
  for (const auto& run : kRuns) {
    Draws d(seed++, run.values);
    out.push_back({run.name, join(run.state, primitive(d, 4, run.count, run.with))});
  }
  out.push_back({"LitEyeAtInfinity", eyeAtInfinity(2400)});
  // A colour after each vertex: the run's pattern starts with the vertex,
  // whose colour is the unit's before. The triangles inside the window,
  // none culled: every batch's first one shows.
  {
    Draws d(seed++, Values::kInside);
    std::vector<Group> groups = {{kBegin, {4}}};
    for (unsigned v = 0; v < 2400; ++v) {
      groups.push_back({kVertex3, {d.coordinate(), d.coordinate(), d.unit()}});
      groups.push_back({kPacked4, {d.any()}});
    }
    groups.push_back({kEnd, {0}});
    out.push_back({"VertexThenColour", groups});
  }
  // Packet groups of four vertices each, the program routing each one's
  // words to its normal and its position: a batch after the first starts
  // inside a group. Lit on one face and on two, and with values that are
  // not finite.
  {
    Draws d(seed++, Values::kInside);
    out.push_back({"PacketsOfFour", join(cullBack, packetPrimitive(d, 4, 600, 4))});
    out.push_back({"LitPacketsOfFour", join(oneFaceLit, packetPrimitive(d, 4, 600, 4))});
    Draws plain(seed++, Values::kPlain);
    out.push_back({"LitTwoFacesPacketsOfFour", join(lighting(false), packetPrimitive(plain, 4, 550, 4))});
    Draws special(seed++, Values::kSpecial);
    out.push_back({"LitSpecialPacketsOfFour", join(oneFaceLit, packetPrimitive(special, 4, 600, 4))});
  }
  // A run cut by state changes: culling turned round, then the lights
  // switched on.
  {
    Draws d(seed++, Values::kPlain);
    std::vector<Group> groups = join(cullBack, primitive(d, 4, 2650, kWithPackedAlpha));
    groups.insert(groups.begin() + 2 * 2400, oneFaceLit.begin(), oneFaceLit.end());
    groups.insert(groups.begin() + 2 * 2000 + 1, Group{kGeometryMode, {1u << 25}});
    out.push_back({"CutByState", groups});
  }
  return out;
}

// The board's drawing lanes: each run drawn on 1 to 4 of them.
class VertexLanesTest : public VertexBatchTest {
 protected:
  void SetUp() override {
    VertexBatchTest::SetUp();
    knobs_ = board->knobs();
  }
  void TearDown() override {
    board->setKnobs(knobs_);
    VertexBatchTest::TearDown();
  }
  Outcome onLanes(unsigned lanes, const std::vector<Group>& groups, std::size_t piece) {
    BoardKnobs k = knobs_;
    k.drawingLanes = lanes;
    board->setKnobs(k);
    return run(groups, false, piece);
  }
  BoardKnobs knobs_;
};

TEST_P(VertexLanesTest, LanesDrawAsOneDoes) {
  const BatchCase& c = GetParam();
  // Kicks of the most words a kick holds, which hold a whole case.
  constexpr std::size_t kPiece = 0x3FF0;
  onLanes(1, *c.groups, kPiece);  // every register written once before
  const Outcome one = onLanes(1, *c.groups, kPiece);
  EXPECT_GT(one.counters.primitivesDrawn, 0u);
  for (unsigned lanes = 2; lanes <= 4; ++lanes) {
    const Outcome more = onLanes(lanes, *c.groups, kPiece);
    EXPECT_TRUE(more.pixels == one.pixels) << "pixels differ on " << lanes << " lanes";
    EXPECT_EQ(more.registers, one.registers) << lanes << " lanes";
    EXPECT_EQ(more.counters, one.counters) << lanes << " lanes";
    EXPECT_EQ(more.writes, one.writes) << lanes << " lanes";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, VertexLanesTest, ::testing::ValuesIn(laneCases()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qltest
