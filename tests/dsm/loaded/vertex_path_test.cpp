// Immediate-mode geometry through qlicd's exported gl entry points into the
// module's command buffer: a triangle for every type and size of every
// attribute call, in RGBA and colour-index visuals, plain and with the
// state shadowed; the plain and the shadowing entries side by side; quads
// and quad strips drawn as triangle strips.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "vertex/attribute_cases.h"

namespace {

using loadedtest::RegWrite;
using vertextest::AttributeCase;
using vertextest::bits;
using vertextest::floatWords;
using vertextest::ShadowValues;

void append(std::vector<RegWrite>& to, const std::vector<RegWrite>& writes) {
  to.insert(to.end(), writes.begin(), writes.end());
}

// Writes as text, one "register value" line each, for readable differences.
std::string text(const std::vector<RegWrite>& writes) { return qlp::board::formatWrites(writes); }

constexpr DWORD kBeginRegister = 0xCB0020;

class VertexPath : public loadedtest::LoadedModuleTest {
 protected:
  // The begin pair of a primitive code.
  static RegWrite begin(DWORD code) { return {kBeginRegister, code, 0}; }
  // End: the end pair, then the vertex unit's mode register twice.
  std::vector<RegWrite> end() const {
    DWORD reg = record()->vertexModeHeader & QL_DSM_REGISTER_MASK;
    DWORD value = record()->vertexModeValue;
    return {{0xCA0800, 0xDEADBEEF, 0}, {reg, value, 0}, {reg + 4, value, 0}};
  }
  static std::vector<RegWrite> vertex(int k) {
    return {{0xCA2200, bits(static_cast<float>(k)), 0}, {0xCA2204, 0, 0}, {0xCA2208, 0, 0}};
  }

  // One triangle with the case's call before each vertex (or as each
  // vertex).
  void triangle(const AttributeCase& c) {
    gl.glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3; ++k) {
      c.call(gl);
      if (c.group != "glVertex") gl.glVertex3f(static_cast<float>(k), 0.0f, 0.0f);
    }
    gl.glEnd();
  }

  // Every case in the visual, with or without shadowing.
  void everyCase(bool shadowing, bool colorIndex) {
    Settings settings;
    if (shadowing) settings["SHADOW_VAPI_STATE"] = "TRUE";
    start(settings, colorIndex ? loadedtest::colorIndexFormat() : loadedtest::rgbaFormat());
    for (const AttributeCase& c : vertextest::attributeCases()) {
      SCOPED_TRACE(c.name);
      bool recordOnly = (colorIndex && c.group == "glColor") || (!colorIndex && c.group == "glIndex");
      triangle(c);
      std::vector<RegWrite> expected = {begin(GL_TRIANGLES)};
      for (int k = 0; k < 3; ++k) {
        if (!recordOnly) append(expected, c.writes);
        if (c.group != "glVertex") append(expected, vertex(k));
      }
      append(expected, end());
      EXPECT_EQ(text(drawn()), text(expected));
      mark();

      DsmPrivateContext* r = record();
      if (recordOnly) {
        std::vector<DWORD> recorded =
            colorIndex ? floatWords(r->currentColorShadow, 4) : floatWords(&r->currentIndexShadow, 1);
        EXPECT_EQ(recorded, c.otherVisual);
      } else if (shadowing && c.shadow.field != ShadowValues::None) {
        EXPECT_EQ(vertextest::shadowWords(r->attributeShadow, c.shadow.field), c.shadow.words);
      }
    }
    if (!shadowing) {
      // The plain entries keep nothing.
      DsmAttributeShadow zero{};
      EXPECT_EQ(std::memcmp(&record()->attributeShadow, &zero, sizeof zero), 0);
    }
  }
};

TEST_F(VertexPath, EveryAttributeCallInAnRgbaVisual) { everyCase(false, false); }
TEST_F(VertexPath, EveryAttributeCallInAColourIndexVisual) { everyCase(false, true); }
TEST_F(VertexPath, EveryAttributeCallShadowedInAnRgbaVisual) { everyCase(true, false); }
TEST_F(VertexPath, EveryAttributeCallShadowedInAColourIndexVisual) { everyCase(true, true); }

// The same calls, materials among them, write the same words with and
// without the shadowing entries.
TEST_F(VertexPath, ShadowingWritesWhatThePlainEntriesWrite) {
  auto sequence = [this] {
    for (const AttributeCase& c : vertextest::attributeCases()) triangle(c);
    const GLfloat ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const GLint diffuse[4] = {INT_MAX, 0, 0, INT_MIN};
    const GLfloat indexes[3] = {1.0f, 2.0f, 3.0f};
    const GLint shininess[1] = {5};
    gl.glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ambient);
    gl.glMaterialiv(GL_BACK, GL_DIFFUSE, diffuse);
    gl.glMaterialiv(GL_FRONT, GL_SPECULAR, diffuse);
    gl.glMaterialfv(GL_BACK, GL_EMISSION, ambient);
    gl.glMaterialfv(GL_BACK, GL_COLOR_INDEXES, indexes);
    gl.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 2.5f);
    gl.glMaterialf(GL_FRONT, GL_SHININESS, 3.0f);
    gl.glMateriali(GL_BACK, GL_SHININESS, 0);
    gl.glMaterialiv(GL_FRONT, GL_SHININESS, shininess);
    gl.glMaterialf(GL_FRONT, GL_SHININESS, 200.0f);  // refused
    return drawn();
  };
  start();
  std::vector<RegWrite> plain = sequence();
  stop();
  start({{"SHADOW_VAPI_STATE", "TRUE"}});
  std::vector<RegWrite> shadowing = sequence();
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(text(shadowing), text(plain));
  // The shadow holds the last material that reached the hardware.
  const float* front = record()->attributeShadow.frontMaterial;
  const float* back = record()->attributeShadow.backMaterial;
  EXPECT_EQ(front[16], 5.0f);
  EXPECT_EQ(back[16], 0.0f);
  EXPECT_EQ(floatWords(front + 8, 4), (std::vector<DWORD>{bits(1.0f), bits(0x1p-32f), bits(0x1p-32f), bits(-1.0f)}));
  EXPECT_EQ(floatWords(back + 12, 4), floatWords(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}.data(), 4));
}

struct QuadCase {
  const char* what;
  GLenum mode;
  int vertices;
  std::vector<int> beginsAfter;  // the vertex count after which a begin pair comes, and its code
  std::vector<DWORD> codes;
};

class QuadStrips : public VertexPath {
 protected:
  std::vector<RegWrite> draw(GLenum mode, int vertices) {
    gl.glBegin(mode);
    for (int k = 0; k < vertices; ++k) gl.glVertex3f(static_cast<float>(k), 0.0f, 0.0f);
    gl.glEnd();
    return drawn();
  }
  void expectDrawn(const QuadCase& c) {
    SCOPED_TRACE(c.what);
    std::vector<RegWrite> expected;
    std::size_t next = 0;
    for (int k = 0; k <= c.vertices; ++k) {
      while (next < c.beginsAfter.size() && c.beginsAfter[next] == k) expected.push_back(begin(c.codes[next++]));
      if (k < c.vertices) append(expected, vertex(k));
    }
    append(expected, end());
    EXPECT_EQ(text(draw(c.mode, c.vertices)), text(expected));
    mark();
  }
};

TEST_F(QuadStrips, QuadsGoAsFansAndQuadStripsAsTriangleStrips) {
  start({{"QUAD_STRIP_AS_TRI_STRIP", "TRUE"}});
  const QuadCase cases[] = {
      {"eight quad vertices", GL_QUADS, 8, {0, 4, 8}, {6, 6, 6}},
      {"six quad vertices", GL_QUADS, 6, {0, 4}, {6, 6}},
      {"six strip vertices", GL_QUAD_STRIP, 6, {0}, {5}},
      {"triangles", GL_TRIANGLES, 6, {0}, {4}},
  };
  for (const QuadCase& c : cases) expectDrawn(c);
}

// Only the exact "TRUE" switches quads and quad strips to strips and fans.
TEST_F(QuadStrips, AnyOtherValueLeavesTheHardwareQuads) {
  const char* values[] = {"true", "T", " TRUE", "TRUE ", "FALSE"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    start({{"QUAD_STRIP_AS_TRI_STRIP", value}});
    expectDrawn({"eight quad vertices", GL_QUADS, 8, {0}, {7}});
    expectDrawn({"six strip vertices", GL_QUAD_STRIP, 6, {0}, {8}});
    stop();
  }
}

}  // namespace
