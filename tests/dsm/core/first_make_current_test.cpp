// The first make-current: the initial register image word for word for
// several pixel formats and capabilities, the feature and device flags from
// the configuration, the pixel format as the device takes it, the refused
// formats, the immediate entries, the templates, the device description,
// the context defaults, the constant colour, the per-primitive words, the
// frame-grab counters, and what was pending before.
#include "core/first_make_current.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/begin_end.h"
#include "core/context_lifecycle.h"
#include "core/frame_grab.h"
#include "core/pixel_entries.h"
#include "core/packet_templates.h"
#include "dsm_harness.h"
#include "vertex/immediate_tables.h"

namespace {

using dsmtest::EnvSetting;
using qlp::board::RegWrite;

// withTextureUnit makes register 0x922008 report this bit. In the rows without an overriding
// setting it is what separates hardwareCaps 0xFF from 0x7F.
constexpr DWORD kTextureUnit = 0x80000;
// The low byte 0x37 has both 0x20 and 0x10 set on purpose. The expected result 0x12345607 then
// shows that make-current clears both bits when no setting asks for 0x10, where a board value with
// 0x10 already clear could not tell clearing from leaving alone.
constexpr DWORD kConstColorRead = 0x12345637;  // what the board holds in 0xCB0038

// Registers take floats as raw words, so expected values are compared by bit pattern: 1.0f becomes
// 0x3F800000.
DWORD bits(float value) { return std::bit_cast<DWORD>(value); }

// Describes an RGB format. Alpha (8 bits) and accumulation alpha (16 bits) are requested although
// the device offers neither, so the tests can see make-current set them to zero. colorBits stays
// 32 for every channel split, so it is the channel widths that tell 3-3-2 from 8-8-8. Four stencil
// bits give a stencilMax of 15.
PixelFormatRecord rgbFormat(DWORD red, DWORD green, DWORD blue, bool doubleBuffer, DWORD depth = 24) {
  PixelFormatRecord pf{};
  pf.isRgba = 1;
  pf.doubleBuffer = doubleBuffer ? 1 : 0;
  pf.colorBits = 32;
  pf.redBits = red;
  pf.greenBits = green;
  pf.blueBits = blue;
  pf.alphaBits = 8;
  pf.accumRedBits = 16;
  pf.accumGreenBits = 16;
  pf.accumBlueBits = 16;
  pf.accumAlphaBits = 16;
  pf.depthBits = depth;
  pf.stencilBits = 4;
  return pf;
}

// Describes a colour-index format: isRgba and the channel widths stay zero from the
// value-initialisation, and colorBits selects the layout. A layerPlane of 1 makes it an overlay,
// which the record shows as layerKind 2 instead of 1.
PixelFormatRecord indexFormat(DWORD colorBits, bool doubleBuffer, DWORD depth = 24, INT layerPlane = 0) {
  PixelFormatRecord pf{};
  pf.doubleBuffer = doubleBuffer ? 1 : 0;
  pf.colorBits = colorBits;
  pf.depthBits = depth;
  pf.stencilBits = 4;
  pf.layerPlane = layerPlane;
  return pf;
}

class FirstMakeCurrentTest : public dsmtest::DsmTest {
 public:
  // The constant-colour register has to hold its value before a test calls run(), because
  // make-current reads 0xCB0038 and derives the first word of the image from it.
  void SetUp() override {
    DsmTest::SetUp();
    pools.bind(context.di);
    endpoint->setRegister(0xCB0038, kConstColorRead);
  }

  // A context created and made current the first time with `pf`.
  INT run(PixelFormatRecord& pf) {
    // An EXPECT and not an ASSERT, because GoogleTest's fatal assertions return without a value
    // and so do not compile in a function returning INT.
    EXPECT_EQ(_qlTalvorDSM_createContext(), 0);
    // Drops the traffic of the creation, so that later counts and lookups such as
    // records(QLCMD_READ_REGISTER).at(0) see the make-current alone.
    endpoint->clearRecords();
    // The format is passed by pointer and adjusted in place when it is accepted. Callers therefore
    // hand in a copy or a freshly built format, never a shared table row.
    return _qlTalvorDSM_firstMakeCurrent(&pf, 2);
  }

  // Everything the context wrote, submitted and decoded.
  std::vector<RegWrite> written() {
    // Make-current leaves the image in the command buffer. Without this flush the last batch would
    // never reach the endpoint and the decoded list would lack it.
    dsmFlush(record());
    expectCleanStream();
    std::vector<RegWrite> result;
    for (const auto& batch : endpoint->batches()) {
      for (RegWrite w : qlp::board::decode(batch)) {
        // The decoder's `word` field is blanked so that a write compares equal by register and
        // value wherever it stood in its batch. This is why the expected lists carry 0 as their
        // third member. The order of the writes still counts.
        w.word = 0;
        result.push_back(w);
      }
    }
    return result;
  }

  // Must be called before run(), since the capabilities are worked out during make-current.
  void withTextureUnit(bool fitted) { endpoint->setRegister(0x922008, fitted ? kTextureUnit : 0); }

  dsmtest::TestPools pools;
};

// The golden image, by the format's values.
struct ImageCase {
  const char* name;
  PixelFormatRecord pf;
  bool geometry;     // the accelerator (settings-table entry 3 absent)
  bool textureUnit;  // what 0x922008 reports
  // Sets the device value TwelveBitGdi, which turns a double-buffered 8-8-8 format into 4-4-4 and
  // leaves a single-buffered one as it is.
  bool twelveBitGdi;
  DWORD pixelFormat;
  // 0xFFFFFF for 24 depth bits and 1 for the cases with 16 or 0 bits. It reaches the image twice:
  // shifted left by 8 in 0xD0120C, and as a float in 0xC803C4 when the accelerator is present.
  DWORD depthMax;
  DWORD geometryMode;
  // The colour-index cases differ from the RGB ones by bit 31: 0x80000010 against 0x10.
  DWORD lightingMode;
  // Expected in register 0xA00808 and also in the record's writeModeValue; readMode pairs with
  // 0xA0080C and readModeValue in the same way.
  DWORD writeMode;
  DWORD readMode;
};

// The opening block, written with or without accelerator and texture unit. Only the pixel format
// and the depth maximum vary. The list is compared element by element, so its order is part of the
// expectation: with 24 depth bits, for example, 0xD0120C must receive 0xFFFFFF00 as the fourteenth
// write.
std::vector<RegWrite> baseImage(const ImageCase& c) {
  const DWORD constColor = 0x12345607;
  return {
      {0xCB0038, constColor, 0}, {0xA4303C, 0x1B1B1B1B, 0},     {0xAA0408, 0x1B1B1B1B, 0},
      {0xB08000, 0, 0},          {0xB08008, 0x35, 0},           {0xAC1030, 0, 0},
      {0xA00858, 0xD1, 0},       {0xAC1024, 0x10001000, 0},     {0xAC1028, 0, 0},
      {0xCC1000, c.pixelFormat, 0}, {0xCC1004, 0, 0},           {0xE0040C, 0x300006, 0},
      {0xD01208, 0, 0},          {0xD0120C, c.depthMax << 8, 0}, {0xE00874, 0x1F1F, 0},
      {0xD22000, 0xFF, 0},       {0xD2201C, 0, 0},              {0xE00408, 0x10000, 0},
  };
}

// The accelerator's block, which follows the base image directly. It writes the constant colour to
// 0xCB0038 a second time, and the three words at 0xEE23C0 are the defaults of the record's first
// three vpcWords. The depth maximum is exact as a float, because 0xFFFFFF needs just 24
// significant bits.
std::vector<RegWrite> geometryImage(const ImageCase& c) {
  const DWORD one = bits(1.0f);
  return {
      {0xC803C0, 0, 0},
      {0xC803C4, bits(static_cast<float>(c.depthMax)), 0},
      {0xC80E30, 0xCBC00000, 0},  // -25,165,824.0
      {0xC80E2C, 0x4BC00000, 0},  // 25,165,824.0
      {0xC80E34, 0x41800000, 0},  // 16.0
      {0xC80F0C, 0x3E000000, 0},  // 0.125
      {0xC80774, 0x00330401, 0},
      {0xC80778, 1, 0},
      {0xC80E7C, 0x34000000, 0},  // 2^-23
      {0xCB0038, 0x12345607, 0},
      {0xCB0008, c.geometryMode, 0},
      {0xCB0010, c.lightingMode, 0},
      {0xEE23C0, 0x08080608, 0},
      {0xEE23C4, 0x04040806, 0},
      {0xEE23C8, 0x00000406, 0},
      {0xC901E0, one, 0}, {0xC901E4, one, 0}, {0xC901E8, one, 0}, {0xC901EC, one, 0},
      {0xC901F0, one, 0}, {0xC901F4, one, 0}, {0xC901F8, one, 0}, {0xC901FC, one, 0},
  };
}

// The current texture coordinate (0, 0, 0, 1).
std::vector<RegWrite> textureImage() {
  return {{0xCA3040, 0, 0}, {0xCA3044, 0, 0}, {0xCA3048, 0, 0}, {0xCA304C, bits(1.0f), 0}};
}

// Operation mode 1 (no drawing buffer is enabled yet), then the write
// control.
std::vector<RegWrite> primitiveMode(const ImageCase& c) {
  // The write control 0xA00858 appears here again with the 0xD1 it already received in the base
  // image. The repetition is expected, so dropping either write breaks the comparison.
  return {{0xA00808, c.writeMode, 0}, {0xA0080C, c.readMode, 0}, {0xA00404, 0, 0},
          {0xA0084C, 0, 0},           {0xA0083C, 0, 0},          {0xA00858, 0xD1, 0}};
}

// What the vertex unit's set-up writes; four registers only with RGB.
std::vector<RegWrite> vertexUnit(const ImageCase& c) {
  std::vector<RegWrite> result = {
      {0xDC31C0, 0x00028C10, 0}, {0xDC31C4, 0x00628C11, 0}, {0xDC31C8, 0x0007100F, 0}, {0xDC31CC, 0x080B88CE, 0},
      {0xDC400C, 0x00328882, 0}, {0xDC402C, 0, 0},          {0xDC4000, 0x00328C11, 0}, {0xDC4004, 0x00328C12, 0},
      {0xDC4008, 0x00328C13, 0}, {0xDC4020, 0, 0},          {0xDC4024, 0, 0},          {0xDC4028, bits(1.0f), 0},
  };
  // The RGB registers sit between 0xDC4028 and the closing 0xDC401C. With a colour-index format
  // the sequence goes from one straight to the other.
  if (c.pf.isRgba != 0) {
    result.insert(result.end(),
                  {{0xDC4010, 0x0032030C, 0}, {0xDC4014, 0x0032034C, 0}, {0xDC4030, 0, 0}, {0xDC4034, 0, 0}});
  }
  result.push_back({0xDC401C, 0x0032C006, 0});
  return result;
}

// The vertex unit's mode pair.
std::vector<RegWrite> vertexMode() { return {{0xDC21C8, 0x80000, 0}, {0xDC21CC, 0, 0}}; }

// Builds the expected stream from the blocks above in the order the device receives them: base,
// accelerator, texture coordinate, primitive mode, vertex unit, vertex mode. The cases switch the
// accelerator and the texture unit separately, so each optional block is seen both present and
// absent without moving its neighbours.
TEST_F(FirstMakeCurrentTest, InitialRegisterImageWordForWord) {
  // clang-format off
  const std::vector<ImageCase> cases = {
      {"8-8-8 double-buffered, accelerator and texture unit", rgbFormat(8, 8, 8, true), true, true, false,
       0x38, 0xFFFFFF, 0x808, 0x10, 0x78000, 0x78000},
      {"8-8-8 double-buffered, neither", rgbFormat(8, 8, 8, true), false, false, false,
       0x38, 0xFFFFFF, 0x808, 0x10, 0x78000, 0x78000},
      {"12-bit colour index, accelerator and texture unit", indexFormat(12, true), true, true, false,
       0xD74, 0xFFFFFF, 0x808, 0x80000010, 0x18000, 0x18000},
      {"3-3-2 single-buffered, 16 depth bits, accelerator only", rgbFormat(3, 3, 2, false, 16), true, false, false,
       0x3D, 1, 0x808, 0x10, 0x44000, 0x44000},
      {"4-4-4 by TwelveBitGdi, texture unit only", rgbFormat(8, 8, 8, true), false, true, true,
       0x3C, 0xFFFFFF, 0x808, 0x10, 0x58000, 0x58000},
      {"8-bit colour-index overlay, accelerator only", indexFormat(8, false, 0, 1), true, false, false,
       0xE74, 1, 0x808, 0x80000010, 0x00000, 0x00000},
  };
  // clang-format on
  for (ImageCase c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroing the record makes the next make-current a first one again; run() then creates the
    // context anew in it.
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    endpoint->clearSettings();
    withTextureUnit(c.textureUnit);
    if (c.twelveBitGdi) endpoint->setDeviceValue("TwelveBitGdi", "TRUE");
    // A null value leaves the table entry absent, which keeps the accelerator. The object has to
    // stay in scope across run(), because the entry is consulted during make-current.
    EnvSetting accel(QL_ENV_QLOGLINT_DSM_DISABLE_ACCELERATION, c.geometry ? nullptr : "1");

    ASSERT_EQ(run(c.pf), 0);
    std::vector<RegWrite> expected = baseImage(c);
    auto append = [&](const std::vector<RegWrite>& part) { expected.insert(expected.end(), part.begin(), part.end()); };
    if (c.geometry) append(geometryImage(c));
    if (c.textureUnit) append(textureImage());
    append(primitiveMode(c));
    append(vertexUnit(c));
    if (c.geometry) append(vertexMode());
    // Compares the whole stream in order, so an extra, missing or swapped write fails as surely as
    // a wrong value.
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(record()->writeModeValue, c.writeMode);
    EXPECT_EQ(record()->readModeValue, c.readMode);
    EXPECT_EQ(record()->operationMode, 1);
    // Of the five bits under the mask, 0x200 to 0x1000 must be set and 0x100 clear.
    EXPECT_EQ(context.di.stateFlags & 0x1F00, 0x1E00u);
    // The record holds this header and value in every case, even without the accelerator, when the
    // pair is not sent. The low part of the header names register 0xDC21C8, the first of the two
    // that vertexMode() expects.
    EXPECT_EQ(record()->vertexModeHeader, 0x10DC21C8u);
    EXPECT_EQ(record()->vertexModeValue, 0x80000u);
  }
}

// Words pending before the first make-current go out in a batch of their
// own; the image starts the other buffer, and the escapes that flush on the
// way find nothing pending.
TEST_F(FirstMakeCurrentTest, PendingWordsGoFirstAndTheImageStartsTheOtherBuffer) {
  withTextureUnit(false);  // nothing flushes before the image's own submission
  // run() is not used here, because the pending words have to be put into the buffer between the
  // creation and the make-current.
  ASSERT_EQ(_qlTalvorDSM_createContext(), 0);
  DWORD* first = record()->dmaBuffers[0];
  // A hand-made packet: the header 0x08CA0400 and one data word, which decode to a write of 1 to
  // register 0xCA0400.
  first[0] = 0x08CA0400;
  first[1] = 1;
  // Moving cmdPtr past the two words is what makes them pending. Two DWORDs are the 8 bytes
  // expected in the submission below.
  record()->cmdPtr = first + 2;
  endpoint->clearRecords();
  PixelFormatRecord pf = rgbFormat(8, 8, 8, true);
  ASSERT_EQ(_qlTalvorDSM_firstMakeCurrent(&pf, 2), 0);

  std::vector<QlSubmitDmaBufferPacket> submits;
  for (const auto& r : endpoint->records(QLCMD_SUBMIT_DMA_BUFFER)) submits.push_back(r.packet<QlSubmitDmaBufferPacket>());
  // Exactly one submission: the pending words have gone out, while the image still waits in the
  // second buffer until written() flushes it.
  ASSERT_EQ(submits.size(), 1u);
  EXPECT_EQ(submits[0].bufferStart, reinterpret_cast<ULONG_PTR>(first));
  EXPECT_EQ(submits[0].bufferBytes, 8u);
  EXPECT_EQ(record()->cmdStart, record()->dmaBuffers[1]);
  // The decoded batches are joined in the order of submission, so the pending write comes first
  // and the image's opening constant-colour write second.
  std::vector<RegWrite> all = written();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0], (RegWrite{0xCA0400, 1, 0}));
  EXPECT_EQ(all[1], (RegWrite{0xCB0038, 0x12345607, 0}));
}

// featureFlags and the device flags from the configuration, in the order of
// the checks.
TEST_F(FirstMakeCurrentTest, FeatureAndDeviceFlagsFollowTheSettings) {
  // Each row gives the settings and the words they lead to. In deviceFlags, 0x4 is set in every
  // row, 0x1 goes away with QLOGLINT_DISABLE_GA or TALVOR_DISABLE_MORRACK, and 0x2 stands for
  // usable texture hardware. caps follows what was detected, so it can keep 0x80 while deviceFlags
  // has lost 0x2.
  struct Row {
    const char* name;
    std::map<std::string, std::string> settings;
    bool textureUnit;
    const char* disableTextureMapHw;  // settings-table entry 6
    DWORD features;
    DWORD deviceFlags;
    DWORD caps;
    DWORD fasterDownload;
  };
  // NO_GA_TEXTURE shows the dependence between checks: with a texture unit the device flags drop
  // from 0x7 to 0x5 and feature 0x800 appears, but without one there is nothing to take away and
  // features stay 0. Separate specular clears feature 0x2 yet leaves device flag 0x2 alone. The
  // lower-case row pins that "true" does not count as "TRUE".
  const std::vector<Row> rows = {
      {"nothing set, texture unit", {}, true, nullptr, 0x2, 0x7, 0xFF, 0},
      {"nothing set, no texture unit", {}, false, nullptr, 0, 0x5, 0x7F, 0},
      {"separate specular", {{"QLOGL_BRVX_SEPARATE_SPECULAR_GA", "TRUE"}}, true, nullptr, 0, 0x7, 0xFF, 0},
      {"NO_GA_TEXTURE with texture", {{"NO_GA_TEXTURE", "TRUE"}}, true, nullptr, 0x800, 0x5, 0xFF, 0},
      {"NO_GA_TEXTURE without texture", {{"NO_GA_TEXTURE", "TRUE"}}, false, nullptr, 0, 0x5, 0x7F, 0},
      {"PGON_OFFSET_FIX", {{"PGON_OFFSET_FIX", "TRUE"}}, false, nullptr, 0x1000, 0x5, 0x7F, 0},
      {"SHADOW_VAPI_STATE", {{"SHADOW_VAPI_STATE", "TRUE"}}, false, nullptr, 0x2000, 0x5, 0x7F, 0},
      {"QLOGLINT_DISABLE_GA", {{"QLOGLINT_DISABLE_GA", "TRUE"}}, false, nullptr, 0x1, 0x4, 0x7F, 0},
      {"TALVOR_DISABLE_MORRACK", {{"TALVOR_DISABLE_MORRACK", "TRUE"}}, false, nullptr, 0x401, 0x4, 0x7F, 0},
      {"show DC primitives", {{"QLOGLINT_BRVX_SHOW_DC_PRIMS", "TRUE"}}, false, nullptr, 0x4, 0x5, 0x7F, 0},
      {"show span primitives", {{"QLOGLINT_BRVX_SHOW_SPAN_PRIMS", "TRUE"}}, false, nullptr, 0x8, 0x5, 0x7F, 0},
      {"SoftImageOverlay", {{"SoftImageOverlay", "TRUE"}}, false, nullptr, 0x10, 0x5, 0x7F, 0},
      {"FasterDownload", {{"FasterDownload", "TRUE"}}, false, nullptr, 0x80, 0x5, 0x7F, 1},
      {"NoTextureReadback", {{"NoTextureReadback", "TRUE"}}, false, nullptr, 0x100, 0x5, 0x7F, 0},
      {"FORCE_BILINEAR", {{"FORCE_BILINEAR", "TRUE"}}, false, nullptr, 0x200, 0x5, 0x7F, 0},
      {"CopyPixelsFlush", {{"CopyPixelsFlush", "TRUE"}}, false, nullptr, 0x4000, 0x5, 0x7F, 0},
      {"FAST_TEXTURE_TOGGLE", {{"FAST_TEXTURE_TOGGLE", "TRUE"}}, false, nullptr, 0x8000, 0x5, 0x7F, 0},
      {"lower-case true", {{"SoftImageOverlay", "true"}, {"QLOGLINT_DISABLE_GA", "true"}}, false, nullptr, 0, 0x5,
       0x7F, 0},
      {"IgnoreTexture without a texture unit", {{"IgnoreTexture", "TRUE"}}, false, nullptr, 0x2, 0x7, 0x7F, 0},
      {"TextureHardwarePresent FALSE wins over IgnoreTexture",
       {{"IgnoreTexture", "TRUE"}, {"TextureHardwarePresent", "FALSE"}}, true, nullptr, 0, 0x5, 0xFF, 0},
      {"TALVOR_DISABLE_QUIBEL", {{"TALVOR_DISABLE_QUIBEL", "TRUE"}}, true, nullptr, 0, 0x5, 0x7F, 0},
      {"texture mapping disabled in the settings table", {}, true, "", 0, 0x5, 0x7F, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    // The public block is cleared along with the private record, so flags, renderer name and
    // fasterDownload cannot be left over from the previous row.
    std::memset(static_cast<void*>(&context.dsmPublic), 0, sizeof(DsmPublicContext));
    endpoint->clearSettings();
    for (const auto& [name, value] : row.settings) endpoint->setUserSetting(name, value);
    withTextureUnit(row.textureUnit);
    EnvSetting textureMap(QL_ENV_QLOGLINT_DSM_DISABLE_TEXTURE_MAP_HW, row.disableTextureMapHw);
    PixelFormatRecord pf = rgbFormat(8, 8, 8, true);

    ASSERT_EQ(run(pf), 0);
    EXPECT_EQ(record()->featureFlags, row.features);
    EXPECT_EQ(context.dsmPublic.deviceFlags, row.deviceFlags);
    EXPECT_EQ(record()->hardwareCaps, row.caps);
    EXPECT_EQ(context.dsmPublic.fasterDownload, row.fasterDownload);
    // Device flag 0x2 decides the renderer name: the texture variant carries the extra suffix
    // "tm".
    bool texture = (row.deviceFlags & 0x2) != 0;
    EXPECT_STREQ(context.dsmPublic.rendererName, texture ? "qlbrvkqtm" : "qlbrvkq");
    // The texture set-up validates the context on the hardware; it comes
    // before NO_GA_TEXTURE takes the texture hardware away again.
    bool validated = texture || (row.features & 0x800) != 0;
    EXPECT_EQ(endpoint->records(QLCMD_VALIDATE_CONTEXT).size(), validated ? 1u : 0u);
    // The accelerator's image follows hardwareCaps, not the setting.
    std::vector<RegWrite> all = written();
    // 0xC803C0 is the first register of the accelerator's block and occurs in no other, so finding
    // it proves the block was sent. It is expected even in the rows where deviceFlags has lost
    // 0x1.
    bool geometryImage = std::any_of(all.begin(), all.end(), [](const RegWrite& w) { return w.reg == 0xC803C0; });
    EXPECT_TRUE(geometryImage);
  }
}

// The pixel format as the device draws it, and the record's visual.
TEST_F(FirstMakeCurrentTest, PixelFormatIsAdjustedAndChoosesTheLayout) {
  // What each format becomes. The mask and the red scale show the same widths: 4-4-4 keeps the top
  // four bits of each byte, giving 0xF0F0F0 and 240, and 3-3-2 gives 0xE0E0C0 and 224. The 12-bit
  // index uses 0xFFF and 4095, while the 1-bit and 4-bit indexes share layout 6 with mask 0xF and
  // scale 255.
  struct Row {
    const char* name;
    PixelFormatRecord pf;
    bool twelveBitGdi;
    DWORD redBits;  // afterwards, in the record and the format
    DWORD depthBits;
    DWORD depthMax;
    DWORD colorMask;
    DWORD pixelLayout;
    DWORD visualType;
    DWORD visualClass;
    DWORD layerKind;
    float channelScale;  // red
  };
  // clang-format off
  const std::vector<Row> rows = {
      {"8-8-8", rgbFormat(8, 8, 8, true), false, 8, 24, 0xFFFFFF, 0xFFFFFF, 2, 1, 0x200200, 1, 255.0f},
      {"8-8-8 asking for 32 depth bits", rgbFormat(8, 8, 8, true, 32), false, 8, 24, 0xFFFFFF, 0xFFFFFF, 2, 1, 0x200200, 1, 255.0f},
      {"8-8-8, 16 depth bits", rgbFormat(8, 8, 8, true, 16), false, 8, 16, 1, 0xFFFFFF, 2, 1, 0x200200, 1, 255.0f},
      {"TwelveBitGdi leaves single-buffered formats", rgbFormat(8, 8, 8, false), true, 8, 24, 0xFFFFFF, 0xFFFFFF, 2, 1, 0x200200, 1, 255.0f},
      {"TwelveBitGdi makes double-buffered 4-4-4", rgbFormat(8, 8, 8, true), true, 4, 24, 0xFFFFFF, 0xF0F0F0, 3, 1, 0x200200, 1, 240.0f},
      {"3-3-2", rgbFormat(3, 3, 2, true), false, 3, 24, 0xFFFFFF, 0xE0E0C0, 4, 1, 0x200200, 1, 224.0f},
      {"1-bit index", indexFormat(1, true), false, 0, 24, 0xFFFFFF, 0xF, 6, 3, 0x2000001, 1, 255.0f},
      {"4-bit index overlay", indexFormat(4, true, 24, 1), false, 0, 24, 0xFFFFFF, 0xF, 6, 3, 0x2000001, 2, 255.0f},
      {"12-bit index", indexFormat(12, true), false, 0, 24, 0xFFFFFF, 0xFFF, 5, 3, 0x2000001, 1, 4095.0f},
  };
  // clang-format on
  for (Row row : rows) {
    SCOPED_TRACE(row.name);
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    endpoint->clearSettings();
    if (row.twelveBitGdi) endpoint->setDeviceValue("TwelveBitGdi", "TRUE");
    ASSERT_EQ(run(row.pf), 0);
    // rgbFormat asked for 8 alpha and 16 accumulation alpha bits, so for the RGB rows the zeros
    // here are make-current's doing.
    EXPECT_EQ(row.pf.alphaBits, 0u);
    EXPECT_EQ(row.pf.accumAlphaBits, 0u);
    EXPECT_EQ(row.pf.depthBits, row.depthBits);
    if (row.pf.isRgba != 0) {
      EXPECT_EQ(row.pf.redBits, row.redBits);
      // The only row with 3 red bits is 3-3-2, whose blue has 2; in the other RGB rows blue is as
      // wide as red.
      EXPECT_EQ(row.pf.blueBits, row.redBits == 3 ? 2u : row.redBits);
    }
    EXPECT_EQ(record()->redBits, row.redBits);
    EXPECT_EQ(record()->alphaBits, 0u);
    EXPECT_EQ(record()->depthBits, row.depthBits);
    EXPECT_EQ(record()->depthMax, row.depthMax);
    EXPECT_EQ(record()->colorMaskValue, row.colorMask);
    EXPECT_EQ(record()->pixelLayout, row.pixelLayout);
    // The software surface: the layout's pixel width and channel places, no
    // alpha, no colour buffer.
    constexpr INT kPixelBytes[] = {4, 2, 4, 2, 1, 2, 1};
    // Indexed by pixelLayout, like the byte widths above. Layout 4 (3-3-2), for instance, is one
    // byte per pixel with red starting at bit 5, and layout 3 (4-4-4) is two bytes with red at bit
    // 8.
    constexpr DWORD kRedShift[] = {16, 8, 16, 8, 5, 0, 0};
    EXPECT_EQ(record()->pixelBytesFb, kPixelBytes[row.pixelLayout]);
    EXPECT_EQ(record()->channelShift[0], kRedShift[row.pixelLayout]);
    EXPECT_EQ(record()->channelShift[3], 33u);
    EXPECT_EQ(record()->colorBufferCount, 0u);
    EXPECT_EQ(record()->visualType, row.visualType);
    EXPECT_EQ(record()->visualClassWord, row.visualClass);
    EXPECT_EQ(record()->pixelTargetClass, row.visualClass);
    EXPECT_EQ(record()->colorFormatCode, row.visualType == 1 ? 19u : 0u);
    EXPECT_EQ(record()->layerKind, row.layerKind);
    EXPECT_EQ(record()->accumBits[0], row.pf.accumRedBits);
    EXPECT_EQ(record()->accumBits[3], 0u);
    EXPECT_EQ(record()->stencilBits, 4u);
    EXPECT_EQ(record()->channelScale[0], row.channelScale);
    // The bit is set for RGB and clear for colour index, but the two change masks below are
    // expected in both cases: the value counts as changed even when it ends up zero.
    EXPECT_EQ(record()->rmmf & 0x800000, row.visualType == 1 ? 0x800000u : 0u);
    EXPECT_EQ(record()->changedRmmfBits & 0x800000, 0x800000u);
    EXPECT_EQ(record()->changedWords & 2, 2u);
  }
}

// Formats without a frame-buffer layout are refused before anything is
// written or changed.
TEST_F(FirstMakeCurrentTest, FormatWithoutALayoutIsRefused) {
  // Two colour-index depths and three RGB splits that match none of the layouts 2 to 6 accepted in
  // the test above.
  const std::vector<PixelFormatRecord> formats = {indexFormat(6, true), indexFormat(16, true), rgbFormat(5, 6, 5, true),
                                                  rgbFormat(5, 5, 5, true), rgbFormat(10, 10, 10, true)};
  for (PixelFormatRecord pf : formats) {
    SCOPED_TRACE(pf.isRgba != 0 ? pf.redBits : pf.colorBits);
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    PixelFormatRecord before = pf;
    EXPECT_EQ(run(pf), -1);
    // The caller's format must come back untouched, alpha included. The adjustment may therefore
    // start only after a layout has been found.
    EXPECT_EQ(std::memcmp(&pf, &before, sizeof pf), 0);
    // Nothing waits in the buffer, and the last check of this loop shows that nothing was
    // submitted either. Both are needed, since written words could be in either place.
    EXPECT_EQ(record()->cmdPtr, record()->cmdStart);
    EXPECT_EQ(record()->writeModeValue, 0u);
    EXPECT_TRUE(endpoint->records(QLCMD_SUBMIT_DMA_BUFFER).empty());
  }
}

// Works out the expected source of all 122 table entries. Plain or shadowing is the starting
// choice, the visual replaces entries 2 to 33 for colour index or 36 to 45 for RGB, and the
// quad-strip setting replaces 92 to 115. These ranges do not overlap, so the order of the
// replacements does not matter.
TEST_F(FirstMakeCurrentTest, ImmediateEntriesFollowTheSettingsAndTheVisual) {
  struct Row {
    const char* name;
    bool shadow;
    bool quadStrip;
    PixelFormatRecord pf;
  };
  const std::vector<Row> rows = {
      {"plain RGB", false, false, rgbFormat(8, 8, 8, true)},
      {"plain colour index", false, false, indexFormat(8, true)},
      {"shadowing colour index", true, false, indexFormat(8, true)},
      {"shadowing RGB, quad strips as triangle strips", true, true, rgbFormat(8, 8, 8, true)},
  };
  for (Row row : rows) {
    SCOPED_TRACE(row.name);
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    // Both pointers are reset per row, so a null afterwards means this make-current did not
    // install them rather than that an earlier row's value was overlooked.
    context.dsmPublic.rasterPos = nullptr;
    context.dsmPublic.begin = nullptr;
    endpoint->clearSettings();
    if (row.shadow) endpoint->setUserSetting("SHADOW_VAPI_STATE", "TRUE");
    if (row.quadStrip) endpoint->setUserSetting("QUAD_STRIP_AS_TRI_STRIP", "TRUE");
    ASSERT_EQ(run(row.pf), 0);
    const DsmImmediateTable& half = row.shadow ? _qlTalvorDSM_immediateProcsShadowing : _qlTalvorDSM_immediateProcsPlain;
    bool rgb = row.pf.isRgba != 0;
    for (int i = 0; i < 122; ++i) {
      SCOPED_TRACE(i);
      const DsmImmediateTable* from = &half;
      if (!rgb && i >= 2 && i <= 33) from = &_qlTalvorDSM_indexVisualProcs;
      if (rgb && i >= 36 && i <= 45) from = &_qlTalvorDSM_rgbaVisualProcs;
      if (row.quadStrip && i >= 92 && i <= 115) from = &_qlTalvorDSM_quadStripProcs;
      DsmEmitProc expected = dsmImmediateEntry(*from, i);
      // Entry 0 does not come from a table when quad strips are drawn as triangle strips: it is
      // the same begin function that dsmPublic.begin receives.
      if (row.quadStrip && i == 0) expected = reinterpret_cast<DsmEmitProc>(&_qlTalvorDSM_beginQuadStripAsTriStrip);
      EXPECT_EQ(dsmtest::address(record()->immediateTable[i]), dsmtest::address(expected));
    }
    EXPECT_EQ(context.dsmPublic.rasterPos, row.shadow ? &_qlTalvorDSM_rasterPosFromShadow : nullptr);
    EXPECT_EQ(context.dsmPublic.begin, row.quadStrip ? &_qlTalvorDSM_beginQuadStripAsTriStrip : nullptr);
  }
}

// The ten pairs headed 0x08CB0020 carry the values 0 to 9, which match OpenGL's primitive numbers.
// With QUAD_STRIP_AS_TRI_STRIP the quads entry holds 6 (triangle fan) instead of 7, and the
// quad-strip entry 5 (triangle strip) instead of 8.
TEST_F(FirstMakeCurrentTest, TemplatesHoldTheCommandWords) {
  for (bool quadStrip : {false, true}) {
    SCOPED_TRACE(quadStrip);
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    endpoint->clearSettings();
    if (quadStrip) endpoint->setUserSetting("QUAD_STRIP_AS_TRI_STRIP", "TRUE");
    PixelFormatRecord pf = rgbFormat(8, 8, 8, true);
    ASSERT_EQ(run(pf), 0);
    const DWORD one = bits(1.0f);
    // By byte offset: +0x00 ... +0x94.
    std::vector<DWORD> expected = {
        0x18CA2200, 0x18CA2080, 0x18CA2100, 0x08EE235C, 0x08EE2360, 0x20CA3100, 0x10DC21C0, 0x20CA3040,
        0x20CA3200, 0x08CA0400, one,        0,
        0x08CB0020, 0,          0x08CB0020, 1,          0x08CB0020, 2,          0x08CB0020, 3,
        0x08CB0020, 4,          0x08CB0020, 5,          0x08CB0020, 6,          0x08CB0020, quadStrip ? 6u : 7u,
        0x08CB0020, quadStrip ? 5u : 8u,    0x08CB0020, 9,
        0x08CA0800, 0xDEADBEEF, 0,          0x80C80340, 0,          0x80C802C0,
    };
    // 38 words: the last one, at byte offset 0x94, has index 0x94 / 4 = 37.
    EXPECT_EQ(std::vector<DWORD>(record()->packetTemplates, record()->packetTemplates + 38), expected);
    EXPECT_EQ(record()->polygonEdgeValue, 4u);
  }
}

TEST_F(FirstMakeCurrentTest, DeviceDescriptionIsFilled) {
  // Filling the block with 0xAB first makes a field that make-current forgets stand out, including
  // those expected to be zero. The fill stops at createContext, so that member and what follows it
  // keep their values.
  std::memset(static_cast<void*>(&context.dsmPublic), 0xAB, offsetof(DsmPublicContext, createContext));
  PixelFormatRecord pf = rgbFormat(8, 8, 8, true);
  ASSERT_EQ(run(pf), 0);
  const DsmPublicContext& p = context.dsmPublic;
  EXPECT_EQ(p.deviceFlags, 0x7u);
  EXPECT_EQ(p.indexModeCaps, 0u);
  EXPECT_EQ(p.hardwareBuffers, 0x3Fu);
  EXPECT_EQ(p.maxWidth, 1600u);
  EXPECT_EQ(p.maxHeight, 1200u);
  EXPECT_STREQ(p.extensionString,
               " GL_WIN_overlay GL_QL_occlusion_test GL_QL_texture_lighting GL_EXT_texture_border_clamp "
               "GL_EXT_texture_edge_clamp GL_EXT_shadow GL_EXT_depth_texture GL_EXT_texture3D GL_EXT_subtexture "
               "GL_QLKTX_vertex_array GL_QL_visibility_test");
  for (DWORD word : p.reserved1) EXPECT_EQ(word, 0u);
  for (DWORD word : p.reserved2) EXPECT_EQ(word, 0u);
  EXPECT_EQ(p.reserved3, 0u);
  EXPECT_EQ((std::vector<DWORD>{p.maxLineWidth, p.lineWidthGranularity, p.maxPointSize, p.pointSizeGranularity,
                                p.reserved4}),
            (std::vector<DWORD>{1, 0, 2, 1, 8}));
  // 2^24 - 1, the largest depth value for the 24 bits of this format.
  EXPECT_EQ(p.depthScale, 16777215.0f);
  EXPECT_EQ(p.windowOffsetX, -0.5f);
  EXPECT_EQ(p.windowOffsetY, 0.5f);
  EXPECT_EQ(p.windowScaleY, -1.0f);
  EXPECT_EQ(p.fasterDownload, 0u);
  EXPECT_EQ(p.reserved5, 1u);
  EXPECT_EQ(p.maxTextureSize, 1024u);
}

// "MaxTextureSize" counts when it is a power of two from 64 to 32768.
TEST_F(FirstMakeCurrentTest, MaxTextureSizeIsTakenWhenSane) {
  struct Row {
    const char* value;  // null: absent
    DWORD size;
  };
  // A value that fails the check gives the default of 1024 and is not rounded or clamped: 3000
  // does not become 2048, and 65536 does not become 32768. The limits 64 and 32768 themselves are
  // accepted.
  const std::vector<Row> rows = {
      {nullptr, 1024}, {"2048", 2048}, {"64", 64},   {"32768", 32768}, {"abc", 1024}, {"0", 1024},
      {"-2048", 1024}, {"3000", 1024}, {"32", 1024}, {"65536", 1024},  {"99999999999", 1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value != nullptr ? row.value : "(absent)");
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    endpoint->clearSettings();
    if (row.value != nullptr) endpoint->setUserSetting("MaxTextureSize", row.value);
    PixelFormatRecord pf = rgbFormat(8, 8, 8, true);
    ASSERT_EQ(run(pf), 0);
    EXPECT_EQ(context.dsmPublic.maxTextureSize, row.size);
  }
}

// Checks the values derived from the format. depthScale is depthMax shifted left by 8: 0xFFFFFF00
// is 4294967040, and a depthMax of 1 gives 256. stencilMax is two to the number of stencil bits,
// less one: 4 bits give 15, 8 give 255 and none gives 0.
TEST_F(FirstMakeCurrentTest, ContextDefaultsFollowTheVisual) {
  struct Row {
    const char* name;
    PixelFormatRecord pf;
    float depthScale;
    std::vector<float> channelScale;
    // The reciprocals of the channel scales, except for alpha, which follows red. This shows in
    // the 3-3-2 row, where the alpha scale is 255 but its reciprocal entry is 1/224.
    std::vector<float> unpackScale;
    DWORD stencilMax;
  };
  PixelFormatRecord noStencil = rgbFormat(3, 3, 2, true, 16);
  noStencil.stencilBits = 0;
  PixelFormatRecord wideStencil = indexFormat(12, true);
  wideStencil.stencilBits = 8;
  const std::vector<Row> rows = {
      {"8-8-8", rgbFormat(8, 8, 8, true), 4294967040.0f, {255, 255, 255, 255}, {1 / 255.f, 1 / 255.f, 1 / 255.f, 1 / 255.f}, 15},
      {"3-3-2 without stencil", noStencil, 256.0f, {224, 224, 192, 255}, {1 / 224.f, 1 / 224.f, 1 / 192.f, 1 / 224.f}, 0},
      {"12-bit index", wideStencil, 4294967040.0f, {4095, 4095, 4095, 4095}, {1 / 4095.f, 1 / 4095.f, 1 / 4095.f, 1 / 4095.f}, 255},
      {"8-bit index", indexFormat(8, true), 4294967040.0f, {255, 255, 255, 255}, {1 / 255.f, 1 / 255.f, 1 / 255.f, 1 / 255.f}, 15},
  };
  for (Row row : rows) {
    SCOPED_TRACE(row.name);
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    ASSERT_EQ(run(row.pf), 0);
    const DsmPrivateContext* r = record();
    EXPECT_EQ(r->depthScale, row.depthScale);
    EXPECT_EQ(r->depthHalfRange, row.depthScale * 0.5f);
    EXPECT_EQ(r->depthScaleInverse, 1.0f / row.depthScale);
    EXPECT_EQ(std::vector<float>(r->channelScale, r->channelScale + 4), row.channelScale);
    EXPECT_EQ(std::vector<float>(r->unpackScale, r->unpackScale + 4), row.unpackScale);
    EXPECT_EQ(r->stencilMax, row.stencilMax);
    ASSERT_EQ(r->clipRectCount, 1);
    EXPECT_EQ(std::vector<INT>(r->clipRects, r->clipRects + 4), (std::vector<INT>{0, 0, 2048, 2048}));
    // The box starts inverted, with its minimum above its maximum, so it covers no pixel.
    EXPECT_EQ((std::vector<DWORD>{r->dirtyBoundsMin[0], r->dirtyBoundsMin[1], r->dirtyBoundsMax[0],
                                  r->dirtyBoundsMax[1]}),
              (std::vector<DWORD>{0x7FFFFFFF, 0x7FFFFFFF, 0, 0}));
    EXPECT_EQ(std::vector<BYTE>(r->ditherMatrix, r->ditherMatrix + 16),
              (std::vector<BYTE>{10, 2, 8, 0, 6, 14, 4, 12, 9, 1, 11, 3, 5, 13, 7, 15}));
    // These four are pointers into the OpenGL state and not copies, so the record sees later
    // changes to that state without being refreshed.
    EXPECT_EQ(r->glCurrentState, &context.ogl.current);
    EXPECT_EQ(r->glPixelTransfer, &context.ogl.pixel.transfer);
    EXPECT_EQ(r->glPixelStore, &context.ogl.pixel.store);
    EXPECT_EQ(r->glPixelMaps, &context.ogl.pixel.maps);
    EXPECT_EQ((std::vector<float>{r->viewportHalfWidth, r->viewportHalfHeight}), (std::vector<float>{0, 0}));
  }
}

// The constant-colour control: the board's value with bit 0x20 cleared and
// bit 0x10 set by either setting.
TEST_F(FirstMakeCurrentTest, ConstantColourControlFromTheBoardAndTheSettings) {
  // Starting from 0x12345637, clearing 0x20 and 0x10 gives 0x12345607, and either setting puts
  // 0x10 back for 0x12345617. Only QLOGL_BRVX_DISABLE_CONST_COLOR also raises context flag 8,
  // which is how the two settings can be told apart.
  struct Row {
    const char* name;
    std::map<std::string, std::string> settings;
    DWORD value;
    DWORD contextFlags;
  };
  const std::vector<Row> rows = {
      {"neither", {}, 0x12345607, 0},
      {"QLOGL_BRVX_DISABLE_CONST_COLOR", {{"QLOGL_BRVX_DISABLE_CONST_COLOR", "TRUE"}}, 0x12345617, 8},
      {"DisableConstColor", {{"DisableConstColor", "TRUE"}}, 0x12345617, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
    endpoint->clearSettings();
    for (const auto& [name, value] : row.settings) endpoint->setUserSetting(name, value);
    PixelFormatRecord pf = rgbFormat(8, 8, 8, true);
    ASSERT_EQ(run(pf), 0);
    EXPECT_EQ(record()->constColorControl, row.value);
    EXPECT_EQ(record()->contextFlags, row.contextFlags);
    // The first register that make-current reads has to be the constant-colour control. run()
    // cleared the earlier records, so index 0 belongs to this call.
    auto read = endpoint->records(QLCMD_READ_REGISTER).at(0).packet<QlReadRegisterPacket>();
    EXPECT_EQ(read.offset, 0xCB0038u);
    std::vector<RegWrite> all = written();
    EXPECT_EQ(all.at(0), (RegWrite{0xCB0038, row.value, 0}));
  }
}

// Other register values: the geometry mode without SoftImageOverlay's bit,
// the per-primitive words from their settings (the low byte of each).
TEST_F(FirstMakeCurrentTest, RegisterValuesFollowTheSettings) {
  PixelFormatRecord pf = rgbFormat(8, 8, 8, true);
  ASSERT_EQ(run(pf), 0);
  // The pointer stays valid for the second half of the test, because the record is cleared and
  // filled again in place.
  const DsmPrivateContext* r = record();
  EXPECT_EQ(r->writeControlValue, 0xD1u);
  EXPECT_EQ((std::vector<DWORD>{r->overlaySelectMask, r->overlayIndexMask, r->overlayBackSelected}),
            (std::vector<DWORD>{0xF0, 0xFF, 0}));
  EXPECT_EQ((std::vector<DWORD>{r->fragmentEnableValue, r->blendValue, r->depthStencilMaskValue, r->rasterControlValue,
                                r->fogModeValue, r->pixelControlDefault, r->readControlDefault}),
            (std::vector<DWORD>{0, 3, 0, 0x300006, 0x10000, 0x1B1B1B1B, 0x1B1B1B1B}));
  EXPECT_EQ(std::vector<DWORD>(r->vpcWords, r->vpcWords + 6),
            (std::vector<DWORD>{0x08080608, 0x04040806, 0x0406, 0x08080608, 0x04040606, 0x0406}));

  std::memset(static_cast<void*>(record()), 0, sizeof(DsmPrivateContext));
  endpoint->setUserSetting("SoftImageOverlay", "TRUE");
  // The settings are chosen to show the conversion to a byte: 300 is 0x12C and leaves 0x2C, "abc"
  // counts as 0, -1 leaves 0xFF and 17 is 0x11.
  endpoint->setUserSetting("QLOGL_TALVORTEMP_VPC_TRI_FAN", "300");
  endpoint->setUserSetting("QLOGL_TALVORTEMP_VPC_POLYGON", "abc");
  endpoint->setUserSetting("QLOGL_TALVORTEMP_TEXTURE_MAP_VPC_POINTS", "-1");
  endpoint->setUserSetting("QLOGL_TALVORTEMP_TEXTURE_MAP_VPC_QUAD_STRIP", "17");
  // The format is rebuilt because the first run changed it in place.
  pf = rgbFormat(8, 8, 8, true);
  ASSERT_EQ(run(pf), 0);
  EXPECT_EQ(r->geometryModeValue, 0x800u);
  // Each word packs four primitives, lowest byte first, in the order of OpenGL's numbers; words 0
  // to 2 are the plain set and 3 to 5 the texture-mapped one. Triangle fan is 6, so it is byte 2
  // of word 1, where 0x04 becomes 0x2C. Polygon is 9, byte 1 of word 2, and quad strip is 8, the
  // low byte of word 5.
  EXPECT_EQ(std::vector<DWORD>(r->vpcWords, r->vpcWords + 6),
            (std::vector<DWORD>{0x08080608, 0x042C0806, 0x0006, 0x080806FF, 0x04040606, 0x0411}));
}

// The skip count is stored twice, in skip and in reload. Without the settings both are -1 and
// repeat is 1. The second run also shows that a later make-current replaces the counters of an
// earlier one.
TEST_F(FirstMakeCurrentTest, FrameGrabCountersComeFromTheSettings) {
  PixelFormatRecord pf = rgbFormat(8, 8, 8, true);
  endpoint->setUserSetting("FrameGrabSkip", "2");
  endpoint->setUserSetting("FrameGrabRepeat", "3");
  ASSERT_EQ(run(pf), 0);
  EXPECT_EQ(dsmFrameGrab().skip, 2);
  EXPECT_EQ(dsmFrameGrab().reload, 2);
  EXPECT_EQ(dsmFrameGrab().repeat, 3);

  endpoint->clearSettings();
  pf = rgbFormat(8, 8, 8, true);
  ASSERT_EQ(run(pf), 0);
  EXPECT_EQ(dsmFrameGrab().skip, -1);
  EXPECT_EQ(dsmFrameGrab().reload, -1);
  EXPECT_EQ(dsmFrameGrab().repeat, 1);
}

// Without a current record the call must fail before it sends the board anything, so not even a
// register read may be recorded.
TEST_F(FirstMakeCurrentTest, NoCurrentRecordFails) {
  PixelFormatRecord pf = rgbFormat(8, 8, 8, true);
  makeCurrent(nullptr);
  EXPECT_EQ(_qlTalvorDSM_firstMakeCurrent(&pf, 2), -1);
  EXPECT_TRUE(endpoint->records().empty());
}

}  // namespace
