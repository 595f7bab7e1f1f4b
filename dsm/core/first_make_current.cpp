// The first make-current of a context.
#include "core/first_make_current.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/begin_end.h"
#include "core/command_buffer.h"
#include "core/configuration.h"
#include "core/context_lifecycle.h"
#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/frame_grab.h"
#include "core/pixel_entries.h"
#include "core/rasterizer_selection.h"
#include "core/selection_words.h"
#include "core/operation_modes.h"
#include "core/packet_templates.h"
#include "core/register_image.h"
#include "core/state_writers.h"
#include "core/vertex_programs.h"
#include "icd/env_table.h"
#include "icd/icd_exports.h"
#include "texture/texture_handles.h"
#include "vertex/array_paths.h"
#include "vertex/immediate_tables.h"

namespace {

// featureFlags.
constexpr DWORD kFeatureGeometryOff = 0x1;
// Makes firstMakeCurrent copy the shadowing immediate table instead of the plain one and replace
// the public rasterPos entry to match.
constexpr DWORD kFeatureShadowState = 0x2000;

// What a feature setting does besides its bits.
enum class Effect {
  None,
  TextureOnly,     // read only while texture hardware is in use, which it then turns off
  GeometryOff,     // the geometry accelerator is not used
  FasterDownload,  // the public fasterDownload word
};

// One row per setting: `bits` are merged into featureFlags when the setting is true, and `effect`
// names what readFeatureFlags changes in the device as well. Two rows may share a bit, since the
// bits are only ever OR-ed in.
struct FeatureSetting {
  const char* name;
  DWORD bits;
  Effect effect;
};

// In the order of the checks.
constexpr FeatureSetting kFeatureSettings[] = {
    {"NO_GA_TEXTURE", 0x800, Effect::TextureOnly},
    {"PGON_OFFSET_FIX", 0x1000, Effect::None},
    {"SHADOW_VAPI_STATE", kFeatureShadowState, Effect::None},
    {"QLOGLINT_DISABLE_GA", kFeatureGeometryOff, Effect::GeometryOff},
    {"TALVOR_DISABLE_MORRACK", 0x400 | kFeatureGeometryOff, Effect::GeometryOff},
    {"QLOGLINT_BRVX_SHOW_DC_PRIMS", 0x4, Effect::None},
    {"QLOGLINT_BRVX_SHOW_SPAN_PRIMS", 0x8, Effect::None},
    {"SoftImageOverlay", QL_FEATURE_SOFT_IMAGE_OVERLAY, Effect::None},
    {"FasterDownload", 0x80, Effect::FasterDownload},
    {"NoTextureReadback", 0x100, Effect::None},
    {"FORCE_BILINEAR", 0x200, Effect::None},
    {"FAST_TEXTURE_TOGGLE", 0x8000, Effect::None},
    {"CopyPixelsFlush", 0x4000, Effect::None},
};

// The per-primitive words: one byte per GL primitive, four to a word, the
// untextured and the textured default.
struct VpcPrimitive {
  // Appended to one of the two prefixes to form the setting's name. The row's position is the GL
  // primitive number and so also picks the byte.
  const char* name;
  BYTE untextured;
  BYTE textured;
};
constexpr VpcPrimitive kVpcPrimitives[] = {
    {"POINTS", 8, 8},    {"LINES", 6, 6},     {"LINE_LOOP", 8, 8},  {"LINE_STRIP", 8, 8}, {"TRIANGLES", 6, 6},
    {"TRI_STRIP", 8, 6}, {"TRI_FAN", 4, 4},   {"QUADS", 4, 4},      {"QUAD_STRIP", 6, 6}, {"POLYGON", 4, 4},
};
constexpr const char* kVpcPrefix = "QLOGL_TALVORTEMP_VPC_";
constexpr const char* kTexturedVpcPrefix = "QLOGL_TALVORTEMP_TEXTURE_MAP_VPC_";
// Ten primitives at four bytes to a word need three words; the upper two bytes of the third stay
// zero.
constexpr int kVpcWordsPerSet = 3;

// The frame-buffer layouts: colour index by colour bits, RGB by red, green
// and blue bits.
struct FrameBufferLayout {
  bool rgb;
  // Compared exactly with the request. A colour-index row uses only the first entry and must keep
  // the other two zero, because layoutOf fills them with zero.
  DWORD bits[3];
  DWORD colorMask;
  DWORD pixelFormat;
  DWORD pixelLayout;
  DWORD code;  // bits 16 to 21 of the write and read modes
  DWORD pixelBytes;
  DWORD channelShift[4];  // R, G, B, A; 33 where the pixel lacks the channel
};
constexpr FrameBufferLayout kLayouts[] = {
    {false, {1, 0, 0}, 0xF, 0xE74, 6, 0, 1, {0, 33, 33, 33}},
    {false, {4, 0, 0}, 0xF, 0xE74, 6, 0, 1, {0, 33, 33, 33}},
    {false, {8, 0, 0}, 0xFF, 0xE74, 6, 0, 1, {0, 33, 33, 33}},
    {false, {12, 0, 0}, 0xFFF, 0xD74, 5, 1, 2, {0, 33, 33, 33}},
    {true, {3, 3, 2}, 0xE0E0C0, 0x3D, 4, 4, 1, {5, 2, 0, 33}},
    {true, {4, 4, 4}, 0xF0F0F0, 0x3C, 3, 5, 2, {8, 4, 0, 33}},
    {true, {8, 8, 8}, 0xFFFFFF, 0x38, 2, 7, 4, {16, 8, 0, 33}},
};

constexpr DWORD kClassColorIndex = 0x2000001;
constexpr DWORD kClassRgb = 0x200200;
constexpr DWORD kColorFormatRgb = 19;
constexpr INT kOverlayPlane = 1;
// Buffer selectors before shifting: adoptLayout moves them up by 12, so 0x8 becomes 0x8000 in the
// write and read modes.
constexpr DWORD kBufferBackLeft = 0x8;
constexpr DWORD kBufferFrontLeft = 0x4;
constexpr DWORD kDepthBitsMax = 24;
constexpr DWORD kContextConstColorOff = 0x8;
constexpr DWORD kConstColorBit = 0x10;
constexpr DWORD kConstColorBlendBit = 0x20;
constexpr DWORD kConstColorRegister = 0xCB0038;
// Or-ed into a packet header that is followed by two data words; the writer must then supply
// exactly that many.
constexpr DWORD kTwoDataWords = 0x10000000;


// Finds the row whose bits equal the request exactly; there is no nearest match. A colour-index
// format is looked up by colorBits, an RGB one by its three channel sizes. RGB 5/6/5 matches no
// row and gives null, which makes firstMakeCurrent answer -1. The result points into the constant
// table, so it stays valid and is not freed.
const FrameBufferLayout* layoutOf(const PixelFormatRecord& pf, bool twelveBitGdi) {
  DWORD wanted[3] = {pf.colorBits, 0, 0};
  if (pf.isRgba != 0) {
    // The twelve-bit setting overrides the request only for double-buffered RGB. An 8/8/8
    // double-buffered format then takes the 4/4/4 row at two bytes a pixel, while a
    // single-buffered one keeps the 8/8/8 row at four.
    bool fourBits = twelveBitGdi && pf.doubleBuffer != 0;
    wanted[0] = fourBits ? 4 : pf.redBits;
    wanted[1] = fourBits ? 4 : pf.greenBits;
    wanted[2] = fourBits ? 4 : pf.blueBits;
  }
  for (const FrameBufferLayout& layout : kLayouts) {
    if (layout.rgb == (pf.isRgba != 0) && std::equal(std::begin(wanted), std::end(wanted), layout.bits)) {
      return &layout;
    }
  }
  return nullptr;
}

// The device flags after the texture and geometry settings.
struct Device {
  DWORD flags;
  DWORD fasterDownload;
};

// Collects the bits of the settings that are true and clears device flags on the way, so the
// caller must not use `device` for texture or geometry decisions that depend on these settings
// before this returns. The record's hardwareCaps are not touched here.
DWORD readFeatureFlags(Device& device) {
  DWORD features = 0;
  for (const FeatureSetting& setting : kFeatureSettings) {
    // Read anew on each pass because an earlier row may have cleared the flag.
    bool texture = (device.flags & DSM_DEVICE_TEXTURE_HW) != 0;
    // Skipped before the setting is read, so without texture hardware neither its bits nor its
    // effect apply.
    if (setting.effect == Effect::TextureOnly && !texture) continue;
    if (!_qlTalvorDSM_isConfigTrue(setting.name)) continue;
    features |= setting.bits;
    switch (setting.effect) {
      case Effect::None:
        break;
      case Effect::TextureOnly:
        device.flags &= ~DSM_DEVICE_TEXTURE_HW;
        break;
      case Effect::GeometryOff:
        device.flags &= ~DSM_DEVICE_GEOMETRY;
        break;
      case Effect::FasterDownload:
        device.fasterDownload = 1;
        break;
    }
  }
  // The sense is reversed here: the feature is on unless the setting is true. The test comes after
  // the loop because NO_GA_TEXTURE may have turned texture hardware off there.
  if ((device.flags & DSM_DEVICE_TEXTURE_HW) != 0 && !_qlTalvorDSM_isConfigTrue("QLOGL_BRVX_SEPARATE_SPECULAR_GA")) {
    features |= QL_FEATURE_SEPARATE_SPECULAR;
  }
  return features;
}

void readVpcWords(DsmPrivateContext* record) {
  for (int set = 0; set < 2; ++set) {
    DWORD words[kVpcWordsPerSet] = {};
    for (std::size_t i = 0; i < std::size(kVpcPrimitives); ++i) {
      const VpcPrimitive& primitive = kVpcPrimitives[i];
      // The longest name, the textured prefix with a ten-letter primitive, takes 44 bytes with its
      // terminator. A longer prefix or primitive name must still fit, or snprintf cuts it and
      // another setting is looked up.
      char name[64];
      std::snprintf(name, sizeof name, "%s%s", set == 0 ? kVpcPrefix : kTexturedVpcPrefix, primitive.name);
      DWORD byte = set == 0 ? primitive.untextured : primitive.textured;
      DsmConfigValue value = _qlTalvorDSM_getConfigValue(name);
      // The mask keeps an oversized number out of the neighbouring primitives' bytes: 300 is
      // stored as 44.
      if (value.found) byte = static_cast<DWORD>(dsmParseDecimal(value.text)) & 0xFF;
      words[i / 4] |= byte << (8 * (i % 4));
    }
    std::memcpy(&record->vpcWords[set * kVpcWordsPerSet], words, sizeof words);
  }
}

// Accepts a configured size only if it is a power of two within the low and high limits, both
// included; otherwise the default is used. So 1000 is not rounded to 1024 but replaced by the
// default.
DWORD maxTextureSize() {
  INT value = dsmConfigNumber("MaxTextureSize", static_cast<INT>(QL_DSM_MAX_TEXTURE_SIZE));
  auto size = static_cast<DWORD>(value);
  // The sign is tested on the signed value: the lowest INT becomes 0x80000000 as a DWORD, which
  // has a single bit and would pass the power-of-two test.
  bool sane = value > 0 && std::has_single_bit(size) && size >= QL_DSM_MAX_TEXTURE_SIZE_LOW &&
              size <= QL_DSM_MAX_TEXTURE_SIZE_HIGH;
  return sane ? size : QL_DSM_MAX_TEXTURE_SIZE;
}

// The pixel format as the device draws it, and the record's visual.
void adoptPixelFormat(DsmPrivateContext* record, PixelFormatRecord& pf, const FrameBufferLayout& layout) {
  pf.alphaBits = 0;
  pf.accumAlphaBits = 0;
  // A 32-bit depth request becomes 24 here, and depthMax below is then 0xFFFFFF.
  if (pf.depthBits > kDepthBitsMax) pf.depthBits = kDepthBitsMax;
  record->layerKind = pf.layerPlane == kOverlayPlane ? QL_LAYER_OVERLAY : QL_LAYER_MAIN;
  record->doubleBuffered = pf.doubleBuffer;
  record->stereo = pf.stereo;
  record->colorBits = pf.colorBits;
  if (layout.rgb) {
    // Taken from the layout, not the request, because the twelve-bit setting can turn 8/8/8 into
    // 4/4/4.
    pf.redBits = layout.bits[0];
    pf.greenBits = layout.bits[1];
    pf.blueBits = layout.bits[2];
    record->redBits = pf.redBits;
    record->greenBits = pf.greenBits;
    record->blueBits = pf.blueBits;
    record->alphaBits = pf.alphaBits;
    record->visualType = QL_VISUAL_RGB;
    record->blendFeatureBits = 0;
    record->colorFormatCode = kColorFormatRgb;
  } else {
    record->redBits = 0;
    record->greenBits = 0;
    record->blueBits = 0;
    record->alphaBits = 0;
    record->visualType = QL_VISUAL_COLOR_INDEX;
    record->colorFormatCode = 0;
  }
  record->accumBits[0] = pf.accumRedBits;
  record->accumBits[1] = pf.accumGreenBits;
  record->accumBits[2] = pf.accumBlueBits;
  record->accumBits[3] = pf.accumAlphaBits;
  record->depthBits = pf.depthBits;
  record->depthMax = pf.depthBits == kDepthBitsMax ? 0xFFFFFF : 1;
  record->stencilBits = pf.stencilBits;
  record->auxBufferCount = 0;
}

// The frame-buffer mode, and the entries of the table for the visual.
void adoptLayout(DsmPrivateContext* record, const FrameBufferLayout& layout) {
  record->colorMaskValue = layout.colorMask;
  record->pixelFormatValue = layout.pixelFormat;
  record->pixelLayout = layout.pixelLayout;
  // The software surface as the visual lays its pixels out; no colour
  // buffer of the board is described to the software writers.
  record->pixelBytesFb = static_cast<INT>(layout.pixelBytes);
  std::copy(std::begin(layout.channelShift), std::end(layout.channelShift), record->channelShift);
  record->colorBufferCount = 0;
  if (layout.rgb) {
    record->visualClassWord = kClassRgb;
    record->rmmf |= RMMF_COLOR_RGBA;
    dsmCopyImmediateRange(record, _qlTalvorDSM_rgbaVisualProcs, QL_IMMEDIATE_INDEX_ENTRIES);
  } else {
    record->visualClassWord = kClassColorIndex;
    record->rmmf &= ~RMMF_COLOR_RGBA;
    dsmCopyImmediateRange(record, _qlTalvorDSM_indexVisualProcs, QL_IMMEDIATE_COLOR_ENTRIES);
  }
  // Marked as changed in both branches, whether or not the bit differed, so the visual's setting
  // counts as new state.
  record->changedRmmfBits |= RMMF_COLOR_RGBA;
  record->changedWords |= QL_CHANGED_RMMF;
  record->pixelTargetClass = record->visualClassWord;

  DWORD bufferBits = 0;
  // An overlay selects neither buffer and leaves these bits zero.
  if (record->layerKind == QL_LAYER_MAIN) bufferBits = record->doubleBuffered != 0 ? kBufferBackLeft : kBufferFrontLeft;
  // For a double-buffered 8/8/8 main plane, code 7 and the back buffer give 0x78000;
  // single-buffered it is 0x74000.
  record->writeModeValue = (layout.code << 16) | (bufferBits << 12);
  // The mask keeps just the four buffer bits, so reads start on the same buffer as writes.
  record->readModeValue = (layout.code << 16) | (record->writeModeValue & 0xF000);
}

// Stores starting values in the record and sends nothing itself. It needs visualType, so it
// follows adoptPixelFormat, and firstMakeCurrent calls it before dsmWriteRegisterImage.
void setRegisterValues(DsmPrivateContext* record, DWORD features) {
  record->fragmentEnableValue = 0;
  record->blendValue = 3;
  record->depthStencilMaskValue = 0;
  record->rasterControlValue = 0x300006;
  record->fogModeValue = 0x10000;
  // 0x808 normally, 0x800 with the SoftImageOverlay feature.
  record->geometryModeValue = 0x800 | ((features & QL_FEATURE_SOFT_IMAGE_OVERLAY) != 0 ? 0 : 0x8);
  record->lightingModeValue = record->visualType == QL_VISUAL_COLOR_INDEX ? 0x80000010 : 0x10;
  record->vertexModeValue = 0x80000;
  record->pixelControlDefault = 0x1B1B1B1B;
  record->readControlDefault = 0x1B1B1B1B;
}

// Prepares headers and fixed words of packets in the record.
void writeTemplates(DsmPrivateContext* record, bool quadStripAsTriStrip) {
  DWORD* t = record->packetTemplates;
  t[QL_TEMPLATE_VERTEX3] = 0x18CA2200;
  t[QL_TEMPLATE_VERTEX4] = 0x20CA3200;
  t[QL_TEMPLATE_COLOR3] = 0x18CA2100;
  t[QL_TEMPLATE_COLOR4] = 0x20CA3100;
  t[QL_TEMPLATE_PACKED_RGB] = 0x08EE235C;
  t[QL_TEMPLATE_PACKED_RGBA] = 0x08EE2360;
  t[QL_TEMPLATE_NORMAL] = 0x18CA2080;
  t[QL_TEMPLATE_TEXCOORD4] = 0x20CA3040;
  t[QL_TEMPLATE_EDGE_FLAG] = 0x08CA0400;
  t[QL_TEMPLATE_ONE] = std::bit_cast<DWORD>(1.0f);
  // The GL primitives from GL_POINTS (0) to GL_POLYGON (9), each a header followed by its mode.
  // The quad codes are set after this loop, which would overwrite any change made to a pair
  // earlier.
  for (DWORD mode = 0; mode <= 9; ++mode) {
    t[qlTemplateBeginPair(mode)] = QL_BEGIN_HEADER;
    t[qlTemplateBeginPair(mode) + 1] = mode;
  }
  // (A new context shades smoothly and fills both faces.)
  if (quadStripAsTriStrip) qlSetQuadCodes(t, true);
  t[QL_TEMPLATE_END_PAIR] = QL_END_HEADER;
  t[QL_TEMPLATE_END_PAIR + 1] = QL_END_DATA;
  t[QL_TEMPLATE_MATRIX_GROUPS] = 0;
  t[QL_TEMPLATE_MATRIX_GROUPS + 1] = 0x80C80340;
  t[QL_TEMPLATE_MATRIX_GROUPS + 2] = 0;
  t[QL_TEMPLATE_MATRIX_GROUPS + 3] = 0x80C802C0;
  record->polygonEdgeValue = 4;
}

// Starts from the register's present value and replaces just two bits: the blend bit ends clear,
// the other is set if either setting is true. A reading of 0x3F becomes 0x0F, or 0x1F with a
// setting on.
void readConstColor(DsmPrivateContext* record) {
  // This setting is also remembered in contextFlags, whereas DisableConstColor below affects only
  // the control word.
  if (_qlTalvorDSM_isConfigTrue("QLOGL_BRVX_DISABLE_CONST_COLOR")) record->contextFlags |= kContextConstColorOff;
  DWORD value = _qlTalvorDSM_escReadRegister(kConstColorRegister);
  value &= ~(kConstColorBit | kConstColorBlendBit);
  if ((record->contextFlags & kContextConstColorOff) != 0) value |= kConstColorBit;
  if (_qlTalvorDSM_isConfigTrue("DisableConstColor")) value |= kConstColorBit;
  record->constColorControl = value;
}

// Publishes the device's limits and flags. It runs last in firstMakeCurrent, so the flags are
// those left after the settings have been applied.
void describeDevice(DsmPublicContext* dsmPublic, const DsmPrivateContext* record, const Device& device) {
  dsmPublic->deviceFlags = device.flags;
  dsmPublic->indexModeCaps = 0;
  dsmPublic->hardwareBuffers = record->hardwareBuffers;
  dsmPublic->maxWidth = record->maxWidth;
  dsmPublic->maxHeight = record->maxHeight;
  std::fill(std::begin(dsmPublic->reserved1), std::end(dsmPublic->reserved1), 0);
  std::fill(std::begin(dsmPublic->reserved2), std::end(dsmPublic->reserved2), 0);
  dsmPublic->reserved3 = 0;
  dsmPublic->maxLineWidth = 1;
  dsmPublic->lineWidthGranularity = 0;
  dsmPublic->maxPointSize = 2;
  dsmPublic->pointSizeGranularity = 1;
  dsmPublic->reserved4 = 8;
  // 0xFFFFFF is exact as a float, which holds integers up to 2^24 without rounding.
  dsmPublic->depthScale = static_cast<float>(record->depthMax);
  dsmPublic->windowOffsetX = -0.5f;
  dsmPublic->windowOffsetY = 0.5f;
  dsmPublic->windowScaleY = -1.0f;
  dsmPublic->fasterDownload = device.fasterDownload;
  dsmPublic->reserved5 = 1;
  dsmPublic->maxTextureSize = maxTextureSize();
}

}  // namespace

// Returns 0 when the context is set up, and -1 when the context, its record, its public part or
// the pixel format is missing, or no layout fits. The pixel format is both input and output. The
// order is significant: settings fix the device flags and features, these choose the tables and
// values in the record, and only then are commands written.
INT _qlTalvorDSM_firstMakeCurrent(PixelFormatRecord* pixelFormat, INT) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || record == nullptr || context->dsmPublic == nullptr || pixelFormat == nullptr) return -1;
  DsmPublicContext* dsmPublic = context->dsmPublic;
  PixelFormatRecord& pf = *pixelFormat;

  // A format the frame buffer has no layout for is refused before anything
  // changes.
  bool twelveBitGdi = _qlTalvorDSM_isConfigTrue("Device0:TwelveBitGdi");
  const FrameBufferLayout* layout = layoutOf(pf, twelveBitGdi);
  if (layout == nullptr) return -1;

  record->writeControlValue = 0xD1;
  record->overlaySelectMask = 0xF0;
  record->overlayIndexMask = 0xFF;
  record->overlayBackSelected = 0;

  // Texture hardware and the geometry accelerator.
  Device device{(record->hardwareCaps & QL_CAPS_GEOMETRY) != 0 ? DSM_DEVICE_GEOMETRY : 0, 0};
  if ((record->hardwareCaps & QL_CAPS_TEXTURE) != 0) {
    device.flags |= DSM_DEVICE_TEXTURE_HW;
    // Clears the capability as well as the device flag, so later code that looks at hardwareCaps
    // sees no texture hardware either.
    if (_qlTalvorDSM_isConfigTrue("TALVOR_DISABLE_QUIBEL")) {
      device.flags &= ~DSM_DEVICE_TEXTURE_HW;
      record->hardwareCaps &= ~QL_CAPS_TEXTURE;
    }
  }
  INT skip = dsmConfigNumber("FrameGrabSkip", QL_DSM_FRAME_GRAB_SKIP);
  dsmSetFrameGrab(skip, dsmConfigNumber("FrameGrabRepeat", QL_DSM_FRAME_GRAB_REPEAT));
  // Whatever its name suggests, this turns the texture flag on, even where hardwareCaps lacks
  // texture. The two checks that follow can still clear it, so they take precedence.
  if (_qlTalvorDSM_isConfigTrue("IgnoreTexture")) device.flags |= DSM_DEVICE_TEXTURE_HW;
  if (dsmIsConfigFalse("TextureHardwarePresent")) device.flags &= ~DSM_DEVICE_TEXTURE_HW;
  // The variable counts as soon as it has a value; its text is not examined.
  if (qlEnvValue(_qlOgl_envTable[QL_ENV_QLOGLINT_DSM_DISABLE_TEXTURE_MAP_HW]) != nullptr) {
    device.flags &= ~DSM_DEVICE_TEXTURE_HW;
    record->hardwareCaps &= ~QL_CAPS_TEXTURE;
  }
  device.flags |= DSM_DEVICE_ALWAYS;
  // Decided before the feature settings are read, so NO_GA_TEXTURE can still clear the flag after
  // this set-up has run.
  if ((device.flags & DSM_DEVICE_TEXTURE_HW) != 0) {
    _qlTalvorDSM_initTextureMemory();
    _qlTalvorDSM_escValidateContext();
  }

  // Must come before the renderer name is chosen, as it may clear the texture flag.
  record->featureFlags = readFeatureFlags(device);
  readVpcWords(record);
  const char* renderer = (device.flags & DSM_DEVICE_TEXTURE_HW) != 0 ? QL_DSM_RENDERER_TEXTURE : QL_DSM_RENDERER;
  std::snprintf(dsmPublic->rendererName, sizeof dsmPublic->rendererName, "%s", renderer);
  dsmPublic->extensionString = QL_DSM_EXTENSIONS;

  adoptPixelFormat(record, pf, *layout);
  record->operationMode = QL_OPMODE_NONE;
  bool shadowing = (record->featureFlags & kFeatureShadowState) != 0;
  // The full table goes in first; the visual's entries and the quad-strip entries are then laid
  // over it.
  dsmCopyImmediateTable(record, shadowing ? _qlTalvorDSM_immediateProcsShadowing : _qlTalvorDSM_immediateProcsPlain);
  if (shadowing) dsmPublic->rasterPos = _qlTalvorDSM_rasterPosFromShadow;
  adoptLayout(record, *layout);
  setRegisterValues(record, record->featureFlags);

  bool quadStripAsTriStrip = _qlTalvorDSM_isConfigTrue("QUAD_STRIP_AS_TRI_STRIP");
  writeTemplates(record, quadStripAsTriStrip);
  if (quadStripAsTriStrip) {
    record->contextFlags |= QL_CONTEXT_QUADS_AS_TRIANGLES;
    // Begin is reachable through the record's table and through the public one, so both are
    // replaced; otherwise the two paths would treat quad strips differently.
    record->immediateTable[QL_IMMEDIATE_BEGIN] = reinterpret_cast<DsmEmitProc>(&_qlTalvorDSM_beginQuadStripAsTriStrip);
    dsmPublic->begin = _qlTalvorDSM_beginQuadStripAsTriStrip;
    dsmCopyImmediateRange(record, _qlTalvorDSM_quadStripProcs, QL_IMMEDIATE_VERTEX_ENTRIES);
  }

  // Whatever the buffer held goes first; the image starts a batch. The
  // position is read again after every step that may submit.
  record->cmdPtr = dsmAdvance(record, record->cmdPtr, true);
  readConstColor(record);
  dsmWriteRegisterImage(record);
  dsmEndBatch(record);
  _qlTalvorDSM_setOperationMode(QL_OPMODE_PRIMITIVES);
  dsmEndBatch(record);
  _qlTalvorDSM_initVertexUnit();

  record->vertexModeHeader = record->vertexModeRegister | kTwoDataWords;
  std::fill(std::begin(record->vertexModeTail), std::end(record->vertexModeTail), 0);
  // Tests the hardware capability, not the device flag, so the packet is written even when a
  // setting has turned the geometry accelerator off.
  if ((record->hardwareCaps & QL_CAPS_GEOMETRY) != 0) {
    DWORD* at = dsmCallStart(record);
    at[0] = record->vertexModeHeader;
    at[1] = record->vertexModeValue;
    at[2] = 0;
    // Steps over the header and its two data words; without this the next command would overwrite
    // them.
    record->cmdPtr = at + 3;
  }
  dsmEndBatch(record);

  _qlTalvorDSM_buildArrayTables(record);
  _qlTalvorDSM_copyCandidates();
  _qlTalvorDSM_buildPrimitiveSummary();
  _qlTalvorDSM_initContextDefaults();
  describeDevice(dsmPublic, record, device);
  return 0;
}
