// The selection words and the software copies of the GL state as an
// application's GL calls leave them once a run of transformed primitives is
// set up (the module's rasterSetup slot runs the deferred validation and the
// re-arm), and the rasterizers a context without acceleration chooses.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/selection_words.h"
#include "loaded_module.h"

namespace {

// Stands in every rasterizer slot, so that a re-arm shows.
void sentinel(INT, PcmVertexPtrBlock*, INT, PcmPipelineRun*) {}

DWORD bits(float value) { return std::bit_cast<DWORD>(value); }

class Selection : public loadedtest::LoadedModuleTest {
 protected:
  DsmPublicContext* slots() {
    auto* mirror = reinterpret_cast<std::atomic<DsmPublicContext*>*>(
        reinterpret_cast<void*>(GetProcAddress(icd, "_qlDsm_publicContext")));
    return mirror != nullptr ? mirror->load() : nullptr;
  }

  // The client driver's validation at the next primitive sends the
  // notifications it defers; then a run is set up.
  void validateAndSetUpRun(INT primitive) {
    gl.glBegin(GL_POINTS);
    gl.glEnd();
    setUpRun(primitive);
  }

  // The raster set-up of a run of `primitive` without per-vertex data.
  void setUpRun(INT primitive) {
    DWORD vdf = 0;
    slots()->rasterSetup(primitive, &vdf);
  }

  void fillSlots() {
    for (auto& slot : slots()->rasterizeFront) slot = sentinel;
    for (auto& slot : slots()->rasterizeBack) slot = sentinel;
  }
  // The slots 0 to 9 of a row no longer holding the sentinel.
  static DWORD rearmed(const DsmRasterizeProc* row) {
    DWORD mask = 0;
    for (int p = 0; p < 10; ++p) {
      if (row[p] != sentinel) mask |= DWORD{1} << p;
    }
    return mask;
  }

  // The words and copies the validation keeps, by name.
  static std::vector<std::pair<std::string, std::uint64_t>> snapshot(const DsmPrivateContext* r) {
    std::vector<std::pair<std::string, std::uint64_t>> s = {
        {"remf", r->remf},
        {"rmmf", r->rmmf},
        {"bidFlagsFront", r->bidFlagsFront},
        {"bidFlagsBack", r->bidFlagsBack},
        {"pixelPathFlags", r->pixelPathFlags},
        {"colorWriteMask", r->colorWriteMask},
        {"depthFunc", r->depthFunc},
        {"polygonOffsetFactor", bits(r->polygonOffsetFactor)},
        {"polygonOffsetUnits", bits(r->polygonOffsetUnits)},
        {"polygonOffsetUnitsScaled", bits(r->polygonOffsetUnitsScaled)},
        {"polygonStipplePattern", reinterpret_cast<std::uintptr_t>(r->polygonStipplePattern)},
        {"softLineWidth", bits(r->softLineWidth)},
        {"lineStipplePattern", r->lineStipplePattern},
        {"lineStippleRepeat", r->lineStippleRepeat},
        {"softPointSize", bits(r->softPointSize)},
        {"alphaFunc", r->alphaFunc},
        {"alphaRef", bits(r->alphaRef)},
        {"blendSrc", r->blendSrc},
        {"blendDst", r->blendDst},
        {"logicOp", r->logicOp},
        {"fogMode", r->fogMode},
        {"stencilFunc", r->stencilFunc},
        {"stencilRef", r->stencilRef},
        {"stencilValueMask", r->stencilValueMask},
        {"stencilWriteMask", r->stencilWriteMask},
        {"stencilMax", r->stencilMax},
        {"validatedIndex", bits(r->validatedIndex)},
    };
    for (int i = 0; i < 3; ++i) s.emplace_back("fogColor" + std::to_string(i), bits(r->fogColor[i]));
    for (int i = 0; i < 3; ++i) s.emplace_back("stencilFailOp" + std::to_string(i), r->stencilFailOp[i]);
    for (int i = 0; i < 4; ++i) s.emplace_back("validatedColor" + std::to_string(i), bits(r->validatedColor[i]));
    return s;
  }

  static DWORD dirtyWords(const DsmPrivateContext* r) {
    return r->dirtyGroups | r->dirtyValidated[0] | r->dirtyValidated[1] | r->dirtyPrimitive | r->dirtyFragment |
           r->dirtyPixel | r->dirtyBuffer | r->dirtyTexture;
  }
};

PIXELFORMATDESCRIPTOR withDepthBits(BYTE depthBits) {
  PIXELFORMATDESCRIPTOR format = loadedtest::rgbaFormat();
  format.cDepthBits = depthBits;
  return format;
}

// GL calls in a fresh context, then one run set up: the selection words,
// the copies, and the slots the run's re-arm put the selector back into.
TEST_F(Selection, GlCallsIntoWordsAndCopies) {
  constexpr DWORD kCompares =
      RMMF_DEPTH_COMPARE_NEVER | RMMF_DEPTH_COMPARE_ALWAYS | RMMF_DEPTH_COMPARE_LESS | RMMF_DEPTH_COMPARE_GE;
  constexpr DWORD kPolygons = 0x3F0;
  struct Row {
    const char* name;
    std::function<void()> calls;
    std::function<void(const DsmPrivateContext*)> check;
    DWORD front = 0;  // the slots re-armed
    DWORD back = 0;
    PIXELFORMATDESCRIPTOR format = loadedtest::rgbaFormat();
  };
  const std::vector<Row> rows = {
      {"blending",
       [] { glEnable(GL_BLEND); },
       [](const DsmPrivateContext* r) { EXPECT_EQ(r->remf & (REMF_BLEND | REMF_COLOR_LOGIC_OP), REMF_BLEND); }},
      {"blending under the colour logic op",
       [] {
         glEnable(GL_COLOR_LOGIC_OP);
         glEnable(GL_BLEND);
       },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->remf & (REMF_BLEND | REMF_COLOR_LOGIC_OP), REMF_COLOR_LOGIC_OP);
       }},
      {"the colour logic op off again",
       [] {
         glEnable(GL_COLOR_LOGIC_OP);
         glEnable(GL_BLEND);
         glDisable(GL_COLOR_LOGIC_OP);
       },
       [](const DsmPrivateContext* r) { EXPECT_EQ(r->remf & (REMF_BLEND | REMF_COLOR_LOGIC_OP), REMF_BLEND); }},
      {"the index logic op under blending",
       [] {
         glEnable(GL_BLEND);
         glEnable(GL_INDEX_LOGIC_OP);
       },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->remf & (REMF_BLEND | REMF_INDEX_LOGIC_OP), REMF_INDEX_LOGIC_OP);
       }},
      {"glDepthFunc(GL_LEQUAL)",
       [] { glDepthFunc(GL_LEQUAL); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->rmmf & kCompares, 0u);
         EXPECT_EQ(r->depthFunc, static_cast<DWORD>(GL_LEQUAL));
       }},
      {"glDepthFunc(GL_LESS)",
       [] { glDepthFunc(GL_LESS); },
       [](const DsmPrivateContext* r) { EXPECT_EQ(r->rmmf & kCompares, RMMF_DEPTH_COMPARE_LESS); }},
      {"glDepthFunc(GL_NEVER)",
       [] { glDepthFunc(GL_NEVER); },
       [](const DsmPrivateContext* r) { EXPECT_EQ(r->rmmf & kCompares, RMMF_DEPTH_COMPARE_NEVER); }},
      {"glDepthFunc(GL_GEQUAL)",
       [] { glDepthFunc(GL_GEQUAL); },
       [](const DsmPrivateContext* r) { EXPECT_EQ(r->rmmf & kCompares, RMMF_DEPTH_COMPARE_GE); }},
      {"glDepthFunc(GL_ALWAYS)",
       [] { glDepthFunc(GL_ALWAYS); },
       [](const DsmPrivateContext* r) { EXPECT_EQ(r->rmmf & kCompares, RMMF_DEPTH_COMPARE_ALWAYS); }},
      {"glStencilMask covering the 8 stencil bits",
       [] { glStencilMask(0xFF); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->rmmf & RMMF_STENCIL_MASK, 0u);
         EXPECT_EQ(r->stencilWriteMask, 0xFFu);
       }},
      {"glStencilMask not covering them",
       [] { glStencilMask(0x0F); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->rmmf & RMMF_STENCIL_MASK, RMMF_STENCIL_MASK);
         EXPECT_EQ(r->stencilWriteMask, 0x0Fu);
       }},
      {"glPolygonMode(GL_BACK, GL_POINT): the back word, both faces marked",
       [] { glPolygonMode(GL_BACK, GL_POINT); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->bidFlagsFront & 0x3, 0u);
         EXPECT_EQ(r->bidFlagsBack & 0x3, BFD_POLYGON_MODE_POINT);
       },
       kPolygons, kPolygons},
      {"glPolygonOffset, 24 depth bits",
       [] { glPolygonOffset(1.5f, 2.0f); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->polygonOffsetFactor, 1.5f);
         EXPECT_EQ(r->polygonOffsetUnits, 2.0f);
         EXPECT_EQ(r->polygonOffsetUnitsScaled, 512.0f);
       }},
      {"glPolygonOffset, 1 depth bit",
       [] { glPolygonOffset(1.5f, 2.0f); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->polygonOffsetUnits, 2.0f);
         EXPECT_EQ(r->polygonOffsetUnitsScaled, 0.0f);
       },
       0, 0, withDepthBits(1)},
      {"glAlphaFunc(GL_GREATER, 0.5)",
       [] { glAlphaFunc(GL_GREATER, 0.5f); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->alphaFunc, static_cast<DWORD>(GL_GREATER));
         EXPECT_EQ(r->alphaRef, 128.0f);
       }},
      {"glStencilFunc: the reference masked by the value mask",
       [] { glStencilFunc(GL_EQUAL, 0x35, 0x0F); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->stencilFunc, static_cast<DWORD>(GL_EQUAL));
         EXPECT_EQ(r->stencilValueMask, 0x0Fu);
         EXPECT_EQ(r->stencilRef, 0x05u);
         EXPECT_EQ(r->stencilMax, 0xFFu);
       }},
      {"glColorMask(TRUE, FALSE, TRUE, TRUE)",
       [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->colorWriteMask, 0xFF00FFu);
         EXPECT_EQ(r->rmmf & RMMF_COLOR_MASK, RMMF_COLOR_MASK);
       }},
      {"the shade model",
       [] { glShadeModel(GL_FLAT); },
       [](const DsmPrivateContext* r) { EXPECT_EQ(r->rmmf & RMMF_FLAT_SHADE, RMMF_FLAT_SHADE); }},
      {"fog colour and mode",
       [] {
         const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
         glFogfv(GL_FOG_COLOR, colour);
         glFogi(GL_FOG_MODE, GL_LINEAR);
       },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->fogColor[1], 0.5f);
         EXPECT_EQ(r->fogMode, static_cast<DWORD>(GL_LINEAR));
       }},
      {"glIndexMask in a colour-index visual",
       [] {
         glIndexMask(0x0F);
         glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
       },
       [](const DsmPrivateContext* r) {
         EXPECT_EQ(r->colorWriteMask, 0x0Fu);
         EXPECT_EQ(r->rmmf & RMMF_INDEX_MASK, RMMF_INDEX_MASK);
       },
       0, 0, loadedtest::colorIndexFormat()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    start({}, row.format);
    setUpRun(GL_POINTS);
    fillSlots();
    row.calls();
    validateAndSetUpRun(GL_TRIANGLES);
    row.check(record());
    EXPECT_EQ(rearmed(slots()->rasterizeFront), row.front);
    EXPECT_EQ(rearmed(slots()->rasterizeBack), row.back);
    EXPECT_EQ(dirtyWords(record()), 0u);
    EXPECT_EQ(record()->changedWords, 0u);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    stop();
  }
}

// Random state changes, validated code by code as they arrive, leave the
// same words and copies as the resynchronisation codes every make-current
// sends; both leave every dirty word 0.
TEST_F(Selection, CodeByCodeEqualsTheResynchronisation) {
  using Change = std::function<void(std::mt19937&)>;
  auto pick = [](std::mt19937& rng, std::initializer_list<GLenum> values) {
    return values.begin()[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
  };
  auto flip = [](std::mt19937& rng) { return std::uniform_int_distribution<int>(0, 1)(rng) != 0; };
  auto unit = [](std::mt19937& rng) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); };
  std::vector<Change> changes = {
      [&](std::mt19937& rng) {
        const GLenum cap =
            pick(rng, {GL_BLEND, GL_COLOR_LOGIC_OP, GL_INDEX_LOGIC_OP, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST,
                       GL_DITHER, GL_FOG, GL_LINE_SMOOTH, GL_POINT_SMOOTH, GL_POLYGON_SMOOTH, GL_LINE_STIPPLE,
                       GL_POLYGON_STIPPLE, GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT});
        flip(rng) ? glEnable(cap) : glDisable(cap);
      },
      [&](std::mt19937& rng) {
        glDepthFunc(pick(rng, {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS}));
      },
      [&](std::mt19937& rng) { glDepthMask(flip(rng) ? GL_TRUE : GL_FALSE); },
      [&](std::mt19937& rng) { glStencilMask(pick(rng, {0xFF, 0x0F, 0xFFFFFFFF, 0})); },
      [&](std::mt19937& rng) {
        glStencilFunc(pick(rng, {GL_LESS, GL_EQUAL, GL_ALWAYS}), static_cast<GLint>(rng() & 0xFF),
                      pick(rng, {0xFF, 0x0F, 0x3C}));
      },
      [&](std::mt19937& rng) { glStencilOp(pick(rng, {GL_KEEP, GL_ZERO}), pick(rng, {GL_INCR, GL_DECR}), GL_INVERT); },
      [&](std::mt19937& rng) { glAlphaFunc(pick(rng, {GL_GREATER, GL_LEQUAL, GL_NEVER}), unit(rng)); },
      [&](std::mt19937& rng) {
        glBlendFunc(pick(rng, {GL_ONE, GL_SRC_ALPHA}), pick(rng, {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA}));
      },
      [&](std::mt19937& rng) { glLogicOp(pick(rng, {GL_COPY, GL_XOR, GL_AND})); },
      [&](std::mt19937& rng) { glFogi(GL_FOG_MODE, static_cast<GLint>(pick(rng, {GL_LINEAR, GL_EXP, GL_EXP2}))); },
      [&](std::mt19937& rng) {
        const GLfloat colour[4] = {unit(rng), unit(rng), unit(rng), 1.0f};
        glFogfv(GL_FOG_COLOR, colour);
      },
      [&](std::mt19937& rng) { glFogf(GL_FOG_INDEX, static_cast<GLfloat>(rng() & 0xFF)); },
      [&](std::mt19937& rng) { glLineWidth(static_cast<GLfloat>(rng() % 3 + 1)); },
      [&](std::mt19937& rng) { glPointSize(static_cast<GLfloat>(rng() % 4 + 1)); },
      [&](std::mt19937& rng) { glLineStipple(static_cast<GLint>(rng() % 4 + 1), static_cast<GLushort>(rng())); },
      [&](std::mt19937& rng) {
        glPolygonMode(pick(rng, {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK}), pick(rng, {GL_POINT, GL_LINE, GL_FILL}));
      },
      [&](std::mt19937& rng) { glPolygonOffset(unit(rng), unit(rng) * 4); },
      [&](std::mt19937& rng) {
        glHint(pick(rng, {GL_LINE_SMOOTH_HINT, GL_POINT_SMOOTH_HINT, GL_POLYGON_SMOOTH_HINT, GL_FOG_HINT}),
               pick(rng, {GL_FASTEST, GL_NICEST, GL_DONT_CARE}));
      },
      [&](std::mt19937& rng) {
        glColorMask(flip(rng) ? GL_TRUE : GL_FALSE, flip(rng) ? GL_TRUE : GL_FALSE, flip(rng) ? GL_TRUE : GL_FALSE,
                    flip(rng) ? GL_TRUE : GL_FALSE);
      },
      [&](std::mt19937& rng) { glIndexMask(pick(rng, {0xFF, 0x0F, 0xFFFFFFFF})); },
      [&](std::mt19937& rng) {
        glPixelStorei(pick(rng, {GL_PACK_SWAP_BYTES, GL_UNPACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_UNPACK_LSB_FIRST}),
                      flip(rng) ? 1 : 0);
      },
      [&](std::mt19937& rng) { glPixelTransferf(GL_RED_SCALE, flip(rng) ? 1.0f : 2.0f); },
      [&](std::mt19937& rng) {
        glPixelTransferi(pick(rng, {GL_MAP_COLOR, GL_MAP_STENCIL}), flip(rng) ? GL_TRUE : GL_FALSE);
      },
  };
  // Blending and the two logic operations interact; they change more often.
  for (int i = 0; i < 3; ++i) {
    changes.push_back([&](std::mt19937& rng) {
      const GLenum cap = pick(rng, {GL_BLEND, GL_COLOR_LOGIC_OP, GL_INDEX_LOGIC_OP});
      flip(rng) ? glEnable(cap) : glDisable(cap);
    });
  }
  const PIXELFORMATDESCRIPTOR formats[] = {loadedtest::rgbaFormat(), loadedtest::colorIndexFormat()};
  for (const PIXELFORMATDESCRIPTOR& format : formats) {
    SCOPED_TRACE(format.iPixelType == PFD_TYPE_RGBA ? "RGBA" : "colour index");
    start({}, format);
    std::mt19937 rng(41);
    for (int round = 0; round < 600; ++round) {
      SCOPED_TRACE(round);
      changes[std::uniform_int_distribution<std::size_t>(0, changes.size() - 1)(rng)](rng);
      validateAndSetUpRun(GL_TRIANGLES);
      const auto codeByCode = snapshot(record());
      EXPECT_EQ(dirtyWords(record()), 0u);
      DsmPublicContext* module = slots();
      module->primitiveStateChanged(DSM_PRIMITIVE_ALL);
      module->fragmentStateChanged(DSM_FRAGMENT_ALL);
      module->pixelStateChanged(DSM_PIXEL_ALL);
      module->bufferStateChanged(DSM_BUFFERS_ALL);
      setUpRun(GL_TRIANGLES);
      const auto resynchronised = snapshot(record());
      EXPECT_EQ(dirtyWords(record()), 0u);
      for (std::size_t k = 0; k < codeByCode.size(); ++k) {
        EXPECT_EQ(codeByCode[k].second, resynchronised[k].second) << codeByCode[k].first;
      }
      if (HasFailure()) break;
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    stop();
  }
}

// Without acceleration every RGBA run takes the software path, and its runs
// find their rasterizers: filled triangles, triangles in line mode, lines.
// The current colour of a run without colours is copied on every pass.
TEST_F(Selection, SoftwarePathWithoutAcceleration) {
  open({{"QLOGLINT_DSM_DISABLE_ACCELERATION", "TRUE"}});
  gl.glBegin(GL_TRIANGLES);
  gl.glEnd();
  ASSERT_EQ(services->load()->stateFlags & DI_STATE_DEVICE_PATH, 0u);
  DsmPrivateContext* r = record();
  struct Step {
    const char* name;
    std::function<void()> calls;
    INT primitive;
    int candidate;
  };
  const Step steps[] = {
      {"filled triangles", [] {}, GL_TRIANGLES, 8},
      {"triangles in line mode", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, GL_TRIANGLES, 10},
      {"lines", [] {}, GL_LINES, 7},
  };
  testing::internal::CaptureStdout();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.calls();
    setUpRun(step.primitive);
    slots()->rasterizeFront[step.primitive](0, nullptr, 0, nullptr);
    EXPECT_EQ(slots()->rasterizeFront[step.primitive], r->candidates[step.candidate].procedure);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  for (const GLfloat colour : {0.25f, 0.75f}) {
    gl.glColor4f(colour, 0.5f, 1.0f, 0.125f);
    validateAndSetUpRun(GL_TRIANGLES);
    EXPECT_EQ(r->rmmf & RMMF_COLOR_CONSTANT, RMMF_COLOR_CONSTANT);
    EXPECT_EQ(r->validatedColor[0], colour);
    EXPECT_EQ(r->validatedColor[3], 0.125f);
  }
}

}  // namespace
