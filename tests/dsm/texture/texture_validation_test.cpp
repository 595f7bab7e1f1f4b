// The texture validation: the texturing bits of the selection words by
// texture, parameters, enable, environment and hint, the bid flags by
// texturing, hardware, reasons and features, the highest level, the clamp
// ranges and the colour-table lookups and scale.
#include "texture/texture_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/register_image.h"
#include "core/selection_words.h"
#include "icd/ogl_color_table.h"
#include "texture/texture_harness.h"

namespace {

// These three masks pick out the bits the selection test compares. A bit missing from its mask
// would go unnoticed when wrongly set, so a new texturing bit belongs here as well as in the rows.
constexpr DWORD kRemfTexture = REMF_TEXTURE_1D | REMF_TEXTURE_2D | REMF_TEXTURE_3D | REMF_PRELIGHT_TEXTURE |
                               REMF_PREFILTER_INDEX_TEXTURE | REMF_POSTFILTER_INDEX_TEXTURE | REMF_TEXTURE_SIMPLE;
constexpr DWORD kRmmfTexture = RMMF_PERSPECTIVE_HINT_NICE | RMMF_PERSPECTIVE_HINT_FAST | RMMF_TEXTURE_NO_ALPHA |
                               RMMF_TEXTURE_NO_COLOR | RMMF_TEXTURE_LEQUAL_R | RMMF_TEXTURE_GEQUAL_R;
constexpr DWORD kBfdTexture = BFD_NO_HW_TEXTURE | BFD_SOFTWARE_GEOMETRY | BFD_TILED_TEXTURE;
// The three capability words share 0x7C and differ in 0x80 and 0x3. Without 0x80 the textured rows
// expect BFD_NO_HW_TEXTURE, whether or not 0x3 is present.
constexpr DWORD kCapsHardware = 0x7C | 0x3 | 0x80;
constexpr DWORD kCapsGeometryOnly = 0x7C | 0x3;
constexpr DWORD kCapsNone = 0x7C;
// Despite its name this mask also serves the 1D and 3D rows: the dimension bit comes from the
// bound texture, not from the mask.
constexpr DWORD kOn2D = DSM_TEXTURE_LOADED | DSM_TEXTURE_ON;

class TextureValidationTest : public dsmtest::TextureTest {
 public:
  // A fresh capture, then `mask` with the selection words and their change
  // records cleared in between.
  void validate(DWORD mask) {
    // Bit 0x1000 asks for the capture. It runs first and by itself, so whatever it writes into the
    // selection words is wiped before the call under test.
    _qlTalvorDSM_validateTexture(0x1000);
    DsmPrivateContext* r = record();
    // Starting from zero makes the result depend on the mask alone. It also removes bits from
    // earlier calls, so a test about bits that survive a change has to call
    // _qlTalvorDSM_validateTexture directly for its second step.
    r->remf = r->rmmf = r->bidFlagsFront = r->bidFlagsBack = 0;
    r->changedRemfBits = r->changedRmmfBits = r->changedBidFlagsFrontBits = r->changedBidFlagsBackBits = 0;
    r->changedWords = 0;
    _qlTalvorDSM_validateTexture(mask);
  }
  // Returns the context's own block, indexed 0 for 1D, 1 for 2D and 2 for 3D, so writes through it
  // are what the next validation reads.
  OglTextureParams& params(int dimension) { return context.ogl.texture.textureParams[dimension]; }
};

// One case of the selection test: the inputs run from the texture to the 3D setting, and the last
// three fields are the expected bits after masking.
struct Row {
  const char* name;
  int dimension;  // -1: no texture bound
  DWORD code;
  GLenum minFilter;
  GLenum magFilter;
  GLenum wrapS;
  GLenum wrapT;
  // The compare shows in the result only for the depth codes 11 and 12 on 1D and 2D textures. The
  // rows with a colour texture and with a 3D one set it and expect no compare bit.
  GLubyte compare;
  GLenum compareOperator;
  DWORD mask;
  DWORD caps;
  // Reason 0x1 counts only while texturing is on, whereas 0x2, 0x4 and 0x8 raise
  // BFD_SOFTWARE_GEOMETRY even with nothing bound.
  DWORD reasons;
  DWORD features;
  // 0x8169 and 0x2103 both give REMF_PRELIGHT_TEXTURE; 0x8168 stands for a value that does not.
  GLint lighting;
  GLenum hint;
  bool setting3D;
  // REMF_TEXTURE_SIMPLE needs a 2D texture of code 1 or 2 with nearest filters and repeat wraps.
  // It follows the texture and not the enable, so the row with texturing off loses the dimension
  // bit but keeps this one.
  DWORD remf;
  DWORD rmmf;
  DWORD bfd;
};

constexpr GLenum N = GL_NEAREST;
constexpr GLenum L = GL_LINEAR;
constexpr GLenum R = GL_REPEAT;
constexpr GLenum C = GL_CLAMP;
constexpr GLenum kLeq = GL_TEXTURE_LEQUAL_R;
constexpr GLenum kGeq = GL_TEXTURE_GEQUAL_R;
constexpr DWORD kHw = kCapsHardware;

// Runs each row through the same steps: build the texture, fill in the context and the record,
// validate, then compare the texturing bits and the change records.
TEST_F(TextureValidationTest, SelectionBitsByTextureAndState) {
  const std::vector<Row> rows = {
      // The texture, its parameters and texturing on or off.
      {"2D nearest repeat RGBA: simple", 1, 1, N, N, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false,
       REMF_TEXTURE_2D | REMF_TEXTURE_SIMPLE, 0, 0},
      {"a clamped wrap is not simple", 1, 1, N, N, R, C, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false, REMF_TEXTURE_2D, 0, 0},
      {"a linear filter is not simple", 1, 1, N, L, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false, REMF_TEXTURE_2D, 0, 0},
      {"RGB: simple, no alpha", 1, 2, N, N, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false,
       REMF_TEXTURE_2D | REMF_TEXTURE_SIMPLE, RMMF_TEXTURE_NO_ALPHA, 0},
      {"1D nearest repeat RGBA is not simple", 0, 1, N, N, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false,
       REMF_TEXTURE_1D, 0, 0},
      {"luminance 16: no alpha", 1, 5, N, N, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false, REMF_TEXTURE_2D,
       RMMF_TEXTURE_NO_ALPHA, 0},
      {"alpha 8: no colour", 1, 8, N, N, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false, REMF_TEXTURE_2D,
       RMMF_TEXTURE_NO_COLOR, 0},
      {"intensity 8: both", 1, 10, N, N, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false, REMF_TEXTURE_2D, 0, 0},
      {"depth with GEQUAL compare", 1, 11, N, N, R, R, 1, kGeq, kOn2D, kHw, 0, 0, 0, 0, false, REMF_TEXTURE_2D,
       RMMF_TEXTURE_GEQUAL_R | RMMF_TEXTURE_NO_COLOR, 0},
      {"depth compare off", 1, 11, N, N, R, R, 0, kGeq, kOn2D, kHw, 0, 0, 0, 0, false, REMF_TEXTURE_2D,
       RMMF_TEXTURE_NO_COLOR, 0},
      {"1D depth 32 with LEQUAL compare", 0, 12, N, N, R, R, 1, kLeq, kOn2D, kHw, 0, 0, 0, 0, false,
       REMF_TEXTURE_1D, RMMF_TEXTURE_LEQUAL_R | RMMF_TEXTURE_NO_COLOR, 0},
      {"compare on a colour texture", 1, 1, N, N, R, C, 1, kLeq, kOn2D, kHw, 0, 0, 0, 0, false, REMF_TEXTURE_2D, 0,
       0},
      {"3D compares never, without the setting not textured", 2, 11, N, N, R, R, 1, kLeq, kOn2D, kHw, 0, 0, 0, 0,
       false, 0, RMMF_TEXTURE_NO_COLOR, 0},
      {"3D with the setting", 2, 1, N, N, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, true, REMF_TEXTURE_3D, 0, 0},
      {"texturing off", 1, 1, N, N, R, R, 0, 0, DSM_TEXTURE_LOADED | DSM_TEXTURE_OFF, kHw, 0, 0, 0, 0, false,
       REMF_TEXTURE_SIMPLE, 0, 0},
      {"no texture bound", -1, 1, N, N, R, R, 0, 0, kOn2D, kHw, 0, 0, 0, 0, false, 0, 0, 0},
      // The environment and the hint.
      {"pre-specular lighting", 1, 1, N, N, R, R, 0, 0, DSM_TEXTURE_ENVIRONMENT, kHw, 0, 0, 0x8169, 0, false,
       REMF_PRELIGHT_TEXTURE, 0, 0},
      {"the other lighting mode", 1, 1, N, N, R, R, 0, 0, DSM_TEXTURE_ENVIRONMENT, kHw, 0, 0, 0x2103, 0, false,
       REMF_PRELIGHT_TEXTURE, 0, 0},
      {"no pre-lighting", 1, 1, N, N, R, R, 0, 0, DSM_TEXTURE_ENVIRONMENT, kHw, 0, 0, 0x8168, 0, false, 0, 0, 0},
      {"fastest", 1, 1, N, N, R, R, 0, 0, DSM_TEXTURE_PERSPECTIVE_HINT, kHw, 0, 0, 0, GL_FASTEST, false, 0,
       RMMF_PERSPECTIVE_HINT_FAST, 0},
      {"nicest", 1, 1, N, N, R, R, 0, 0, DSM_TEXTURE_PERSPECTIVE_HINT, kHw, 0, 0, 0, GL_NICEST, false, 0,
       RMMF_PERSPECTIVE_HINT_NICE, 0},
      {"don't care", 1, 1, N, N, R, R, 0, 0, DSM_TEXTURE_PERSPECTIVE_HINT, kHw, 0, 0, 0, GL_DONT_CARE, false, 0, 0,
       0},
      // The bid flags, whatever the mask.
      {"not resident on the hardware", 1, 6, N, L, R, R, 0, 0, kOn2D, kHw, 0x1, 0, 0, 0, false, REMF_TEXTURE_2D,
       RMMF_TEXTURE_NO_ALPHA, BFD_NO_HW_TEXTURE},
      {"no texture hardware, a geometry accelerator", 1, 6, N, L, R, R, 0, 0, kOn2D, kCapsGeometryOnly, 0, 0, 0, 0,
       false, REMF_TEXTURE_2D, RMMF_TEXTURE_NO_ALPHA, BFD_NO_HW_TEXTURE},
      // Without the accelerator too: no other rasterizer textures.
      {"no texture hardware, no accelerator", 1, 6, N, L, R, R, 0, 0, kOn2D, kCapsNone, 0, 0, 0, 0, false,
       REMF_TEXTURE_2D, RMMF_TEXTURE_NO_ALPHA, BFD_NO_HW_TEXTURE},
      {"off with feature 0x400", -1, 1, N, N, R, R, 0, 0, 0, kHw, 0, 0x400, 0, 0, false, 0, 0, BFD_NO_HW_TEXTURE},
      {"reason 0x1 while off", -1, 1, N, N, R, R, 0, 0, 0, kHw, 0x1, 0, 0, 0, false, 0, 0, 0},
      {"texture lighting reason", -1, 1, N, N, R, R, 0, 0, 0, kHw, 0x2, 0, 0, 0, false, 0, 0, BFD_SOFTWARE_GEOMETRY},
      {"frame grab reason", -1, 1, N, N, R, R, 0, 0, 0, kHw, 0x8, 0, 0, 0, false, 0, 0, BFD_SOFTWARE_GEOMETRY},
      {"tiled reason", -1, 1, N, N, R, R, 0, 0, 0, kHw, 0x4, 0, 0, 0, false, 0, 0,
       BFD_SOFTWARE_GEOMETRY | BFD_TILED_TEXTURE},
      {"feature 0x1", -1, 1, N, N, R, R, 0, 0, 0, kHw, 0, 0x1, 0, 0, false, 0, 0, BFD_SOFTWARE_GEOMETRY},
      {"feature 0x800", -1, 1, N, N, R, R, 0, 0, 0, kHw, 0, 0x800, 0, 0, false, 0, 0, BFD_SOFTWARE_GEOMETRY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for each row, before validation. With "1" the 3D row gets REMF_TEXTURE_3D; without
    // the setting a 3D texture gets no dimension bit at all.
    dsmtest::EnvSetting setting(QL_ENV_QLOGLTEMP_TEXTURE3D, row.setting3D ? "1" : nullptr);
    // The rows without a texture use -1, which cannot index the parameter blocks. They build a 2D
    // texture like the others and differ only in leaving the context's pointer null.
    const int dimension = row.dimension < 0 ? 1 : row.dimension;
    makeTexture(dimension, 4, dimension == 0 ? 1 : 4, dimension == 2 ? 4 : 0, row.code, 4);
    context.ogl.currentTexture = row.dimension < 0 ? nullptr : &texture;
    OglTextureParams& p = params(dimension);
    // The blocks outlive a row, so fields the row does not set are reset here instead of carrying
    // over.
    p = OglTextureParams{};
    p.minFilter = row.minFilter;
    p.magFilter = row.magFilter;
    p.wrapS = row.wrapS;
    p.wrapT = row.wrapT;
    p.wrapR = GL_REPEAT;
    p.compare = row.compare;
    p.compareOperator = row.compareOperator;
    context.ogl.texture.texEnvLightingMode = row.lighting;
    context.ogl.hint.hints[0] = row.hint;
    // The bid flags are derived from these three record fields during validation, so they have to
    // be in place before the call.
    record()->hardwareCaps = row.caps;
    record()->softwareGeometryReasons = row.reasons;
    record()->featureFlags = row.features;
    validate(row.mask);
    const DsmPrivateContext* r = record();
    EXPECT_EQ(r->remf & kRemfTexture, row.remf);
    EXPECT_EQ(r->rmmf & kRmmfTexture, row.rmmf);
    EXPECT_EQ(r->bidFlagsFront & kBfdTexture, row.bfd);
    EXPECT_EQ(r->bidFlagsBack & kBfdTexture, row.bfd);
    // Every bit set is recorded as changed, and the bid flags always are.
    EXPECT_EQ(r->changedRemfBits & row.remf, row.remf);
    EXPECT_EQ(r->changedRmmfBits & row.rmmf, row.rmmf);
    // Compared with the full mask and not with the row's flags: the record names all three bits
    // even when the flags come out as 0.
    EXPECT_EQ(r->changedBidFlagsFrontBits & kBfdTexture, kBfdTexture);
    EXPECT_EQ(r->changedBidFlagsBackBits & kBfdTexture, kBfdTexture);
    // Builds the least set of changed words. The bid flag words are in it for each row, the other
    // two only if the row expects a bit there.
    DWORD words = QL_CHANGED_BFD_FRONT | QL_CHANGED_BFD_BACK;
    if (row.remf != 0) words |= QL_CHANGED_REMF;
    if (row.rmmf != 0) words |= QL_CHANGED_RMMF;
    EXPECT_EQ(r->changedWords & words, words);
    if (row.dimension >= 0 && (row.mask & DSM_TEXTURE_LOADED) != 0) {
      // The record points at the context's block for the bound dimension, so the addresses are
      // compared. Rows that load no texture are skipped, as nothing moves the pointer to their
      // dimension.
      EXPECT_EQ(r->textureParams, &p);
    }
  }
}

// A texture change the client driver sends while texturing stays on keeps
// the dimension bit and moves the others with the texture.
TEST_F(TextureValidationTest, ATextureChangeClearsWhatNoLongerHolds) {
  makeTexture(1, 4, 4, 0, 1, 4);
  context.ogl.currentTexture = &texture;
  params(1) = OglTextureParams{0, 0, GL_REPEAT, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, {}, 0, 0, 0};
  record()->hardwareCaps = kCapsHardware;
  validate(kOn2D);
  ASSERT_EQ(record()->remf & kRemfTexture, REMF_TEXTURE_2D | REMF_TEXTURE_SIMPLE);
  // Cleared so that the change checked at the end can only come from the second validation.
  record()->changedRemfBits = 0;
  params(1).wrapS = GL_CLAMP;
  texture.levels[0].texelFormat = 8;
  // Called directly and without DSM_TEXTURE_ON, so the 2D bit has to survive from the first
  // validation. The clamped wrap drops REMF_TEXTURE_SIMPLE, and code 8, having no colour, sets
  // RMMF_TEXTURE_NO_COLOR.
  _qlTalvorDSM_validateTexture(DSM_TEXTURE_LOADED);
  EXPECT_EQ(record()->remf & kRemfTexture, REMF_TEXTURE_2D);
  EXPECT_EQ(record()->rmmf & kRmmfTexture, RMMF_TEXTURE_NO_COLOR);
  // Clearing a bit must be recorded as a change just like setting one.
  EXPECT_NE(record()->changedRemfBits & REMF_TEXTURE_SIMPLE, 0u);
}

// The highest level by minification filter, and the clamp ranges of every
// level by wrap mode and size.
TEST_F(TextureValidationTest, HighestLevelAndClampRanges) {
  struct Row {
    GLenum minFilter;
    GLenum wrap;
    WORD maxLevel;
    float low0;  // level 0 (64 wide), level 1 (32 wide)
    float high0;
    float low1;
    float high1;
  };
  // Clamping to the edge stops half a texel inside the image and clamping to the border half a
  // texel outside. At 64 wide half a texel is 1/128 = 0.0078125, giving 0.0078125 to 0.9921875 or
  // -0.0078125 to 1.0078125; at 32 wide it doubles. GL_CLAMP and GL_REPEAT keep 0 to 1.
  const std::vector<Row> rows = {
      {GL_LINEAR, GL_CLAMP_TO_EDGE, 0, 0.0078125f, 0.9921875f, 0.015625f, 0.984375f},
      {GL_NEAREST, GL_CLAMP_TO_BORDER, 0, -0.0078125f, 1.0078125f, -0.015625f, 1.015625f},
      {GL_LINEAR_MIPMAP_LINEAR, GL_CLAMP, 6, 0.0f, 1.0f, 0.0f, 1.0f},
      {GL_NEAREST_MIPMAP_NEAREST, GL_REPEAT, 6, 0.0f, 1.0f, 0.0f, 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.minFilter) + " " + std::to_string(row.wrap));
    // Seven levels take 64 down to 1, so the mipmapped filters reach level 6 and the others stop
    // at 0.
    makeTexture(1, 64, 64, 0, 1, 4, 0, 7);
    context.ogl.currentTexture = &texture;
    // R gets the same wrap as S and T, which shows that its range stays whole because of the
    // missing depth and not because of the mode.
    params(1) = OglTextureParams{0, 0, row.wrap, row.wrap, row.wrap, row.minFilter, GL_NEAREST, {}, 0, 0, 0};
    validate(DSM_TEXTURE_LOADED);
    const DsmPrivateContext* r = record();
    EXPECT_EQ(r->maxLevel, row.maxLevel);
    for (int c = 0; c < 2; ++c) {
      // Exact comparison works here because the sizes are powers of two, so the half texels and
      // their distances from 1 are exact floats.
      EXPECT_EQ(r->clampLow[c][0], row.low0);
      EXPECT_EQ(r->clampHigh[c][0], row.high0);
      EXPECT_EQ(r->clampLow[c][1], row.low1);
      EXPECT_EQ(r->clampHigh[c][1], row.high1);
    }
    // A 2D level has no depth: its r range is the whole.
    EXPECT_EQ(r->clampLow[2][0], 0.0f);
    EXPECT_EQ(r->clampHigh[2][0], 1.0f);
  }
}

// The capture binds the context's texture block, environment and 2D
// parameters.
TEST_F(TextureValidationTest, CaptureBindsTheContextsTextureBlock) {
  context.ogl.texture.texEnvMode = GL_DECAL;
  context.ogl.texture.texEnvColor[2] = 0.5f;
  // A value other than 0, so the check at the end proves that the capture resets it.
  record()->maxLevel = 5;
  _qlTalvorDSM_captureTextureState();
  const DsmPrivateContext* r = record();
  EXPECT_EQ(r->textureState, &context.ogl.texture);
  EXPECT_EQ(r->textureParams, &params(1));
  EXPECT_EQ(r->texEnvMode, static_cast<DWORD>(GL_DECAL));
  EXPECT_EQ(r->texEnvColor[2], 0.5f);
  EXPECT_EQ(r->maxLevel, 0);
}

// The colour-table lookups and the index scale; a later texture of another
// code gets its own scale at the next texture validation.
TEST_F(TextureValidationTest, ColourTableLookupAndScale) {
  struct Row {
    const char* name;
    DWORD code;
    DWORD entries;
    BYTE preFilter;
    DWORD remf;
    float scale;
  };
  // The scale maps the largest stored value to the last entry: (entries - 1) / 255 for 8-bit codes
  // and / 65535 for 16-bit ones. Sixteen entries with a 16-bit depth code give 15 / 65535. An
  // empty table gives 0, not a negative scale, and no lookup bit.
  const std::vector<Row> rows = {
      {"luminance 8, 256 entries", 6, 256, 0, REMF_POSTFILTER_INDEX_TEXTURE, 1.0f},
      {"before the filter", 6, 256, 1, REMF_PREFILTER_INDEX_TEXTURE, 1.0f},
      {"luminance 16", 5, 256, 0, REMF_POSTFILTER_INDEX_TEXTURE, static_cast<float>(255.0 / 65535.0)},
      {"RGBA has no lookup", 1, 256, 0, 0, 1.0f},
      {"depth has no lookup", 11, 16, 0, 0, static_cast<float>(15.0 / 65535.0)},
      {"a table without entries", 6, 0, 0, 0, 0.0f},
  };
  OglColorTable table{};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeTexture(1, 4, 4, 0, row.code, 4);
    // Set on the record itself, because no validation runs in this loop to take it over from the
    // context.
    record()->currentTexture = &texture;
    // Cleared so that the whole word can be compared below, without a mask.
    record()->remf = 0;
    table.entryCount = row.entries;
    table.preFilter = row.preFilter;
    dsmBindColorTable(record(), &table);
    EXPECT_EQ(record()->colorTable, &table);
    EXPECT_EQ(record()->remf, row.remf);
    EXPECT_EQ(record()->colorTableScale, row.scale);
  }
  // Without a table or a texture: no lookup.
  record()->remf = REMF_POSTFILTER_INDEX_TEXTURE;
  // This case and the next each start with a lookup bit set, so the 0 expected afterwards means it
  // was cleared.
  dsmBindColorTable(record(), nullptr);
  EXPECT_EQ(record()->remf, 0u);
  record()->currentTexture = nullptr;
  record()->remf = REMF_PREFILTER_INDEX_TEXTURE;
  dsmBindColorTable(record(), &table);
  EXPECT_EQ(record()->remf, 0u);

  // The scale follows the texture's code: an 8-bit luminance texture's scale
  // on a 16-bit one would index far past the table.
  table.entryCount = 256;
  table.preFilter = 0;
  makeTexture(1, 4, 4, 0, 6, 4);
  context.ogl.currentTexture = &texture;
  params(1) = OglTextureParams{0, 0, GL_REPEAT, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, {}, 0, 0, 0};
  // Captures the state and takes up the texture in one call, so that the table bound next finds
  // the 8-bit code.
  _qlTalvorDSM_validateTexture(0x1000 | DSM_TEXTURE_LOADED);
  dsmBindColorTable(record(), &table);
  ASSERT_EQ(record()->colorTableScale, 1.0f);
  texture.levels[0].texelFormat = 5;
  // The table is not bound again: validation alone must work out the new scale from the one
  // already held. At the old scale of 1 the value 65535 would select entry 65535 of 256; at 255 /
  // 65535 it selects entry 255, the last.
  _qlTalvorDSM_validateTexture(DSM_TEXTURE_LOADED);
  EXPECT_EQ(record()->colorTableScale, static_cast<float>(255.0 / 65535.0));
}

}  // namespace
