// DsmPrivateContext: the device module's record of one layer of one GL
// context. The client driver allocates it (the size the module's info entry
// answers, 32-byte aligned, zeroed) and otherwise never looks inside; the
// kernel OpenGL extension receives its address at kernel-context creation
// and reads and writes the fields named below while it serves the context's
// escapes.
//
// Fields are in their documented order; words the layout reserves are the
// unusedNNN members, named after their offset in the 32-bit layout. Every
// field is read and written by name. The 32-bit compile asserts the whole
// layout; in a 64-bit build the pointer fields are wider and what follows
// them moves.
//
// Written by the kernel: engineAddresses (at creation), windowX, windowY,
// windowWidth, windowHeight with windowWidthCopy and windowHeightCopy (at
// every refresh of the window rectangle), clipWindowLow and clipWindowHigh
// (whenever it recomputes the clipping), the low byte of colorMaskValue,
// overlaySelectMask and overlayBackSelected (double-buffered overlays, layer
// kind 2), windowClippedAway (make-current and the scissor escapes).
//
// Read by the kernel: the above; hardwareCaps (bit 0x80), writeControlValue,
// writeModeValue, readModeValue, vertexModeRegister, fragmentEnableValue,
// colorMaskValue, drawEnableMask, the four packed clear values, texSlotWord,
// texModeWord, texSizeWord, overlayIndexMask, layerKind, visualType and
// accumBits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsm/dsm_fragment.h"
#include "icd/dsm_interface.h"
#include "icd/ogl_pixel_blocks.h"
#include "win32/types.h"

struct OglTextureObject;
struct OglTextureParams;
struct OglTextureState;
struct OglColorTable;
struct DsmTextureHandle;
struct ListChunk;

// The longest span the software-textured rasterizers and the samplers work
// on: the texel and mask buffers hold this many pixels.
inline constexpr int DSM_SPAN_PIXELS = 2048;

// One texture coordinate of a span (S, T, R or Q, already multiplied by
// 1/w): its value at the current pixel and its changes per pixel along
// window x and y.
struct DsmTexCoordTriple {
  float value;
  float dx;
  float dy;
};

// The texture-coordinate record of a span, filled by the software-textured
// rasterizers and read by the span samplers.
struct DsmTexCoordSpan {
  float lead[3];                // left alone by the rasterizers
  DsmTexCoordTriple coords[4];  // s, t, r, q
  float lineSteps[4];           // per-pixel increments of s, t, r, q along a line
};

// One edge of a software-textured triangle: its first row and row count,
// and per word its value at the edge's current row and its change per row.
// Words: 0 x plus one half, 1 depth, 2-5 colour R, G, B, A (a colour index
// in 2), 6 fog, 7-10 texture s, t, r, q, 11-13 secondary colour R, G, B.
inline constexpr int DSM_EDGE_WORDS = 16;
struct DsmEdge {
  INT firstRow;
  INT rowCount;
  float values[DSM_EDGE_WORDS];
  float steps[DSM_EDGE_WORDS];
};

// The module's copy of one client array: where element 0 lies, the byte
// stride from one element to the next (the stride given to the pointer call,
// or the packed element size when that was 0) and the array's code of type
// and size (none for the edge flags).
struct DsmClientArray {
  const void* base;
  DWORD stride;
  DWORD code;
};

// An entry of the module's own procedure tables (emitters, the immediate
// table); each is called through its exact type.
using DsmEmitProc = void (*)();

// The current attributes, kept by the state-shadowing entry points.
struct DsmAttributeShadow {
  float color[4];
  float index;
  float normal[3];
  float texCoord[4];  // s, t, r, q
  DWORD edgeFlag;
  float frontMaterial[17];  // ambient[4], diffuse[4], specular[4], emission[4], shininess
  float backMaterial[17];
};

// One slot of the vertex-program cache.
struct DsmVertexProgramSlot {
  DWORD inUse;
  DWORD vertexFormat;       // the vertex-format flag word; bit 31: its blocks take the fallback path
  DWORD packetWords;        // data words of a vertex packet
  DWORD verticesPerPacket;  // 0: one vertex, loaded in two groups
  DWORD firstUnit;          // of program memory
  DWORD unitCount;
};

// A rasterizer candidate as the context keeps it: the primitives it draws
// (bit n: GL primitive n), for each selection word the bits it tests (mask)
// and the values they must have, its procedure and its bid.
struct DsmCandidateCopy {
  DWORD primitiveMask;
  DWORD remfValue;
  DWORD remfMask;
  DWORD rmmfValue;
  DWORD rmmfMask;
  DWORD vdfValue;
  DWORD vdfMask;
  DWORD bfdValue;
  DWORD bfdMask;
  DsmRasterizeProc procedure;
  INT bid;
  DWORD reserved;
};

// Per primitive: the OR of the masks of every candidate that draws it.
struct DsmPrimitiveSummary {
  DWORD remf;
  DWORD rmmf;
  DWORD vdf;
  DWORD bfd;
};

// A pixel stage record of the module's static lists (private to the module).
struct DsmPixelRasterizer;

// The pixel pipelines: read, copy, draw, bitmap.
inline constexpr int DSM_PIXEL_PIPELINES = 4;
inline constexpr int DSM_PIXEL_MAX_STAGES = 5;

// One pixel operation's planned chain: the snapshots of the state at the
// last planning (each under its condition mask), the letters then planned,
// the condition masks (the OR over the pipeline's records), the chain, the
// letters the operation needs and the record list it is planned from.
struct DsmPixelPipeline {
  DWORD stateSnapshot;
  DWORD remfSnapshot;
  DWORD rmmfSnapshot;
  DWORD bfdSnapshot;
  DWORD classSnapshot;
  GLenum plannedFormat;
  GLenum plannedType;
  DWORD plannedLetters;
  DWORD stateMask;
  DWORD remfMask;
  DWORD rmmfMask;
  DWORD bfdMask;
  DWORD classMask;
  DWORD stageCount;  // 0 when planning failed or none was made
  const DsmPixelRasterizer* stages[DSM_PIXEL_MAX_STAGES];
  DWORD letters;
  const DsmPixelRasterizer* rasterizers;  // ended by a record without letters
};

// A pixel scratch block of pool 2.
struct DsmPixelScratch {
  DWORD size;
  void* block;
};

struct DsmPrivateContext {
  DWORD packetTemplates[38];  // command-word templates
  // The command stream.
  DWORD* cmdPtr;             // the next word goes here
  DWORD* cmdStart;           // start of the buffer being filled
  DWORD cmdSize;             // bytes of each buffer, a multiple of 4096
  DWORD* cmdEnd;             // the first buffer's start + cmdSize - 128
  DWORD engineAddresses[3];  // kernel-written tokens
  DWORD unused0B4[3];
  DWORD capabilityRegister;
  DWORD hardwareBuffers;
  DWORD hardwareCaps;  // 0x1 | 0x2 accelerated geometry, 0x7C always, 0x80 texture hardware
  DWORD dirtyGroups;
  DWORD dirtyValidated[2];
  DWORD dirtyPrimitive;
  DWORD dirtyFragment;
  DWORD dirtyPixel;
  DWORD dirtyBuffer;
  DWORD dirtyTexture;
  DWORD softwareGeometryReasons;
  DWORD featureFlags;
  DWORD unused0F4[2];
  HDC hdc;              // every escape goes out on it
  DWORD kernelContext;  // the kernel's id of the context, 0 for none
  DWORD* dmaBuffers[2];
  DWORD maxWidth;
  DWORD maxHeight;
  INT windowX;  // the window's client rectangle, kernel-written
  INT windowY;
  INT windowWidth;
  INT windowHeight;
  DWORD unused124[13];
  DWORD pixelControlDefault;
  DWORD readControlDefault;
  DWORD unused160[3];
  DWORD writeControlValue;
  INT operationMode;  // -1 while none is established
  DWORD unused174;
  DWORD writeModeValue;  // bits 16 to 21: the frame-buffer layout code
  DWORD readModeValue;
  DWORD unused180[2];
  DWORD clipWindowLow;  // kernel-written
  DWORD clipWindowHigh;
  DWORD geometryModeValue;
  DWORD lightingModeValue;
  DWORD unused198[2];
  // The vertex-mode group: header, value, then zero words.
  DWORD vertexModeHeader;
  DWORD vertexModeValue;
  DWORD vertexModeTail[2];
  DWORD vertexModeRegister;
  DWORD polygonEdgeValue;
  DWORD colorMaterialFront;
  DWORD colorMaterialBack;
  DWORD blendFeatureBits;
  DWORD rasterModeWord;
  DWORD constColorControl;
  DWORD rasterControlValue;
  DWORD lineStippleValue;
  float lineWidthValue;
  float pointSizeValue;
  DWORD visualClassWord;
  DWORD fragmentEnableValue;
  DWORD depthStencilMaskValue;
  DWORD blendValue;
  DWORD stencilValue;
  DWORD unused1F0[3];
  DWORD alphaTestValue;
  DWORD colorMaskValue;
  DWORD unused204;
  DWORD drawEnableMask;
  DWORD clearColorValue;
  DWORD clearIndexValue;
  DWORD clearDepthValue;
  DWORD clearStencilValue;
  DWORD pixelFormatValue;
  BYTE textureActive;    // texturing switched on in the texture unit
  BYTE texShadowActive;  // shadow compare programmed
  BYTE texNotResident;   // the bound texture has no texture-memory slot
  BYTE texTiled;         // the texture-memory manager placed it as tiled
  DWORD texEnvColorWord;  // the packed environment colour
  DWORD texSlotWord;      // the texture-unit words the kernel restores after borrowing the unit
  DWORD texLevelWord;
  DWORD texBorderWord;
  DWORD texModeWord;
  // Register 0xE00408: the texture environment's function codes (bits 26-16)
  // and the fog equation (bits 5-4); the texture unit and the fog writer
  // each change their own bits of this one word.
  DWORD fogModeValue;
  DWORD texSizeWord;
  DWORD unused240[2];
  DWORD overlaySelectMask;
  DWORD overlayIndexMask;
  DWORD overlayBackSelected;
  DWORD vpcWords[6];
  DsmAttributeShadow attributeShadow;
  DWORD contextFlags;  // 0x8: constant colour disabled; 0x10: quads drawn as triangles
  DWORD polygonModeFlags;
  DWORD unused330[37];
  DWORD currentVertexFormat;
  DWORD vertexPacketWords;
  DWORD vertexPacketRegister;
  DWORD verticesPerPacket;
  // The list-chunk chain the next compiled block of this context may extend
  // (its head and last chunk; both null while none is open).
  ListChunk* openChainHead;
  ListChunk* openChainLast;
  DWORD arrayFlags;
  DWORD arrayEnables;
  DWORD arrayLayoutKey;
  DsmClientArray clientArrays[6];  // vertex, normal, colour, colour index, texture coordinate, edge flag
  DWORD genericArrayCount;
  DsmClientArray* genericArrays[6];
  DsmEmitProc genericEmitters[6];
  DWORD deviceDescriptor[5];
  DWORD layerKind;  // 1 main plane, 2 overlay plane
  BYTE doubleBuffered;
  BYTE stereo;
  BYTE windowClippedAway;  // kernel-written
  BYTE unused47F;
  DWORD visualType;  // 1 RGB, 3 colour index
  DWORD colorBits;
  DWORD redBits;
  DWORD greenBits;
  DWORD blueBits;
  DWORD alphaBits;
  DWORD accumBits[4];
  DWORD depthBits;
  DWORD depthMax;
  DWORD stencilBits;
  DWORD auxBufferCount;
  // The software-textured rasterizers' own state.
  DsmEdge texEdges[3];     // upper (top to middle), long (top to bottom), lower (middle to bottom)
  DsmEdge savedEdge;       // the edge the next triangle of the primitive shares
  DWORD saveEdge;          // 1: the triangle set-up saves its second edge
  DWORD savedEdgeValid;    // 1: savedEdge is the next set-up's first edge
  INT texEdgeWords;        // leading edge words stepped per row (x included)
  INT lineStippleBit;      // the line stipple's pattern bit counter, 0 to 15
  INT lineStippleCount;    // and its repeat counter
  DWORD spanRunOpen;       // 1 while a run of the current span is open
  // The vertex unit's feedback words as last read, and the module's count
  // of escapes sent just after that read (low, high; 0: none kept): while
  // the count stays there the board holds the same words.
  DWORD feedbackKept[43];
  DWORD feedbackKeptAt[2];
  DWORD unused6F0[3447 - 45];
  DWORD outlinePrimitiveMask;
  DWORD colorFormatCode;
  INT quadVertexCount;
  DWORD currentPrimitive;
  DWORD changedRemfBits;
  DWORD changedRmmfBits;
  DWORD changedBidFlagsFrontBits;
  DWORD changedBidFlagsBackBits;
  DWORD changedVdfBits;
  DWORD changedWords;
  DWORD unused3CF4;
  DsmSpanValues spanValues;
  DsmFragment fragment;
  DWORD remf;
  DWORD rmmf;
  DWORD vdf;
  INT pixelBytesFb;
  DWORD framePitch;
  DWORD pixelLayout;
  float channelScale[4];
  float validatedColor[4];
  float validatedIndex;
  DWORD unused3FA8[42];
  void* colorBuffers[4];
  DWORD colorBufferCount;
  DWORD unused4064[22];
  DWORD dirtyBoundsMin[2];
  DWORD dirtyBoundsMax[2];
  DWORD unused40CC[4];
  INT clipBounds[4];  // 16.16
  DWORD bidFlagsFront;
  DWORD bidFlagsBack;
  DWORD pixelPathFlags;
  DWORD pixelTargetClass;
  INT viewportX;
  INT viewportY;
  float viewportCentreX;
  float viewportCentreY;
  INT windowWidthCopy;  // kernel-written
  INT windowHeightCopy;
  float viewportHalfWidth;
  float viewportHalfHeight;
  float depthHalfRange;
  float depthCentre;
  INT clipRectCount;
  INT* clipRects;  // four words per rectangle
  DWORD channelShift[4];
  DWORD channelMask[4];
  DWORD colorWriteMask;
  DWORD unused4150[5];
  DWORD depthFunc;
  float polygonOffsetUnitsScaled;
  float polygonOffsetFactor;
  float polygonOffsetUnits;
  float depthScale;
  float depthScaleInverse;
  DWORD unused417C[4];
  DWORD stencilWriteMask;
  DWORD stencilValueMask;
  DWORD stencilMax;
  DWORD stencilRef;
  DWORD unused419C;
  DWORD stencilFunc;
  DWORD stencilFailOp[3];  // fail, depth fail, depth pass
  const BYTE* polygonStipplePattern;  // the GL stipple rows
  float softLineWidth;
  WORD lineStipplePattern;
  WORD unused41BA;
  DWORD unused41BC;
  DWORD lineStippleRepeat;
  DWORD unused41C4;
  float softPointSize;
  DWORD unused41CC[5];
  // The GL state's blocks, as the context defaults point them.
  void* glCurrentState;
  PixelTransferBlock* glPixelTransfer;
  PixelStorePair* glPixelStore;
  PixelMapBlock* glPixelMaps;
  DWORD unused41F0[60];
  // The texture binding block, kept by texture validation.
  OglTextureState* textureState;     // the GL context's texture block
  OglTextureParams* textureParams;   // the parameters of the bound texture's dimension
  const OglColorTable* colorTable;   // the texture colour table, or null
  WORD maxLevel;                     // the highest level the samplers may use
  WORD unused42EE;
  float colorTableScale;             // a raw texel component times this is a table index
  float* texelBuffer;                // DSM_SPAN_PIXELS entries of R, G, B, A
  DWORD* maskBuffer;                 // DSM_SPAN_PIXELS bits
  DsmTexCoordSpan texCoordSpan;
  OglTextureObject* currentTexture;
  float clampLow[3][16];   // per coordinate (s, t, r) and level
  float clampHigh[3][16];
  DWORD unused44CC[3];
  float* texelColor;  // entry 0 of the texel buffer: the point lookups' result
  DWORD unused44DC;
  DWORD texEnvMode;
  float texEnvColor[4];
  DsmTexCoordSpan* texelSampleRecord;  // texCoordSpan
  DWORD unused44F8;
  DWORD fogMode;
  float fogColor[3];
  DWORD unused450C;
  DWORD alphaFunc;
  float alphaRef;
  DWORD blendSrc;
  DWORD blendDst;
  DWORD unused4520;
  BYTE ditherMatrix[16];
  DWORD unused4534;
  float unpackScale[4];
  DWORD logicOp;
  DWORD unused454C;
  DsmCandidateCopy candidates[27];
  DsmPrimitiveSummary primitiveSummary[11];  // primitives 0 to 10
  DWORD unused4B10[48];
  DsmTextureHandle* residentTexture;
  DWORD unused4BD4;
  // The handle residentTexture was bound for and the node's generation then:
  // the node stays the context's only while it holds both (another context
  // may release it, and the table give it to another texture, whose handle
  // may even be the same).
  INT_PTR residentHandle;
  DWORD residentGeneration;
  DWORD textureReleasesSeen;  // the process's texture releases when residentTexture was last bound
  DWORD occlusionResult;
  DsmPixelPipeline pixelPipelines[DSM_PIXEL_PIPELINES];
  DsmPixelScratch pixelScratch[2];
  INT rasterIndexValue;
  DWORD unused4D4C[274];
  float currentColorShadow[4];
  float currentIndexShadow;
  float materialColorIndexes[6];
  float materialAlphas[6];
  // The faces (bit 0 front, bit 1 back) whose ambient alpha is the diffuse
  // alpha the board holds: both last followed the same colour.
  DWORD ambientAlphaFromDiffuse;
  DWORD unused51DC[3];
  DsmVertexProgramSlot vertexPrograms[9];  // slot 0 is never in use: it stands for no owner
  DWORD programUnitOwners[8];
  DWORD nextProgramUnit;
  DWORD unused52E4;
  DWORD programScratch[44];
  DsmEmitProc immediateTable[122];
  DWORD unused5580[2];
};

// What the info entry answers, the client driver allocates and the kernel
// secures.
inline constexpr std::size_t QL_DSM_PRIVATE_CONTEXT_BYTES = sizeof(DsmPrivateContext);

static_assert(sizeof(DsmAttributeShadow) == 0xBC);
static_assert(sizeof(DsmVertexProgramSlot) == 24);
static_assert(sizeof(DsmPrimitiveSummary) == 16);
static_assert(sizeof(DsmTexCoordSpan) == 19 * 4);
static_assert(sizeof(DsmEdge) == 34 * 4);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DsmClientArray) == 12);
static_assert(sizeof(DsmCandidateCopy) == 48);
static_assert(sizeof(DsmPixelPipeline) == 84);
static_assert(QL_DSM_PRIVATE_CONTEXT_BYTES == 21896);
// clang-format off
static_assert(offsetof(DsmPrivateContext, cmdPtr) == 0x98);
static_assert(offsetof(DsmPrivateContext, cmdStart) == 0x9C);
static_assert(offsetof(DsmPrivateContext, cmdSize) == 0xA0);
static_assert(offsetof(DsmPrivateContext, cmdEnd) == 0xA4);
static_assert(offsetof(DsmPrivateContext, engineAddresses) == 0xA8);
static_assert(offsetof(DsmPrivateContext, capabilityRegister) == 0xC0);
static_assert(offsetof(DsmPrivateContext, hardwareBuffers) == 0xC4);
static_assert(offsetof(DsmPrivateContext, hardwareCaps) == 0xC8);
static_assert(offsetof(DsmPrivateContext, dirtyGroups) == 0xCC);
static_assert(offsetof(DsmPrivateContext, dirtyValidated) == 0xD0);
static_assert(offsetof(DsmPrivateContext, dirtyPrimitive) == 0xD8);
static_assert(offsetof(DsmPrivateContext, dirtyFragment) == 0xDC);
static_assert(offsetof(DsmPrivateContext, dirtyPixel) == 0xE0);
static_assert(offsetof(DsmPrivateContext, dirtyBuffer) == 0xE4);
static_assert(offsetof(DsmPrivateContext, dirtyTexture) == 0xE8);
static_assert(offsetof(DsmPrivateContext, softwareGeometryReasons) == 0xEC);
static_assert(offsetof(DsmPrivateContext, featureFlags) == 0xF0);
static_assert(offsetof(DsmPrivateContext, hdc) == 0xFC);
static_assert(offsetof(DsmPrivateContext, kernelContext) == 0x100);
static_assert(offsetof(DsmPrivateContext, dmaBuffers) == 0x104);
static_assert(offsetof(DsmPrivateContext, maxWidth) == 0x10C);
static_assert(offsetof(DsmPrivateContext, maxHeight) == 0x110);
static_assert(offsetof(DsmPrivateContext, windowX) == 0x114);
static_assert(offsetof(DsmPrivateContext, windowY) == 0x118);
static_assert(offsetof(DsmPrivateContext, windowWidth) == 0x11C);
static_assert(offsetof(DsmPrivateContext, windowHeight) == 0x120);
static_assert(offsetof(DsmPrivateContext, pixelControlDefault) == 0x158);
static_assert(offsetof(DsmPrivateContext, readControlDefault) == 0x15C);
static_assert(offsetof(DsmPrivateContext, writeControlValue) == 0x16C);
static_assert(offsetof(DsmPrivateContext, operationMode) == 0x170);
static_assert(offsetof(DsmPrivateContext, writeModeValue) == 0x178);
static_assert(offsetof(DsmPrivateContext, readModeValue) == 0x17C);
static_assert(offsetof(DsmPrivateContext, clipWindowLow) == 0x188);
static_assert(offsetof(DsmPrivateContext, clipWindowHigh) == 0x18C);
static_assert(offsetof(DsmPrivateContext, geometryModeValue) == 0x190);
static_assert(offsetof(DsmPrivateContext, lightingModeValue) == 0x194);
static_assert(offsetof(DsmPrivateContext, vertexModeHeader) == 0x1A0);
static_assert(offsetof(DsmPrivateContext, vertexModeValue) == 0x1A4);
static_assert(offsetof(DsmPrivateContext, vertexModeRegister) == 0x1B0);
static_assert(offsetof(DsmPrivateContext, polygonEdgeValue) == 0x1B4);
static_assert(offsetof(DsmPrivateContext, colorMaterialFront) == 0x1B8);
static_assert(offsetof(DsmPrivateContext, colorMaterialBack) == 0x1BC);
static_assert(offsetof(DsmPrivateContext, blendFeatureBits) == 0x1C0);
static_assert(offsetof(DsmPrivateContext, rasterModeWord) == 0x1C4);
static_assert(offsetof(DsmPrivateContext, constColorControl) == 0x1C8);
static_assert(offsetof(DsmPrivateContext, rasterControlValue) == 0x1CC);
static_assert(offsetof(DsmPrivateContext, lineStippleValue) == 0x1D0);
static_assert(offsetof(DsmPrivateContext, lineWidthValue) == 0x1D4);
static_assert(offsetof(DsmPrivateContext, pointSizeValue) == 0x1D8);
static_assert(offsetof(DsmPrivateContext, visualClassWord) == 0x1DC);
static_assert(offsetof(DsmPrivateContext, fragmentEnableValue) == 0x1E0);
static_assert(offsetof(DsmPrivateContext, depthStencilMaskValue) == 0x1E4);
static_assert(offsetof(DsmPrivateContext, blendValue) == 0x1E8);
static_assert(offsetof(DsmPrivateContext, stencilValue) == 0x1EC);
static_assert(offsetof(DsmPrivateContext, alphaTestValue) == 0x1FC);
static_assert(offsetof(DsmPrivateContext, colorMaskValue) == 0x200);
static_assert(offsetof(DsmPrivateContext, drawEnableMask) == 0x208);
static_assert(offsetof(DsmPrivateContext, clearColorValue) == 0x20C);
static_assert(offsetof(DsmPrivateContext, clearIndexValue) == 0x210);
static_assert(offsetof(DsmPrivateContext, clearDepthValue) == 0x214);
static_assert(offsetof(DsmPrivateContext, clearStencilValue) == 0x218);
static_assert(offsetof(DsmPrivateContext, pixelFormatValue) == 0x21C);
static_assert(offsetof(DsmPrivateContext, textureActive) == 0x220);
static_assert(offsetof(DsmPrivateContext, texTiled) == 0x223);
static_assert(offsetof(DsmPrivateContext, texEnvColorWord) == 0x224);
static_assert(offsetof(DsmPrivateContext, texSlotWord) == 0x228);
static_assert(offsetof(DsmPrivateContext, texModeWord) == 0x234);
static_assert(offsetof(DsmPrivateContext, fogModeValue) == 0x238);
static_assert(offsetof(DsmPrivateContext, texSizeWord) == 0x23C);
static_assert(offsetof(DsmPrivateContext, overlaySelectMask) == 0x248);
static_assert(offsetof(DsmPrivateContext, overlayIndexMask) == 0x24C);
static_assert(offsetof(DsmPrivateContext, overlayBackSelected) == 0x250);
static_assert(offsetof(DsmPrivateContext, vpcWords) == 0x254);
static_assert(offsetof(DsmPrivateContext, attributeShadow.color) == 0x26C);
static_assert(offsetof(DsmPrivateContext, attributeShadow.index) == 0x27C);
static_assert(offsetof(DsmPrivateContext, attributeShadow.normal) == 0x280);
static_assert(offsetof(DsmPrivateContext, attributeShadow.texCoord) == 0x28C);
static_assert(offsetof(DsmPrivateContext, attributeShadow.edgeFlag) == 0x29C);
static_assert(offsetof(DsmPrivateContext, attributeShadow.frontMaterial) == 0x2A0);
static_assert(offsetof(DsmPrivateContext, attributeShadow.backMaterial) == 0x2E4);
static_assert(offsetof(DsmPrivateContext, contextFlags) == 0x328);
static_assert(offsetof(DsmPrivateContext, polygonModeFlags) == 0x32C);
static_assert(offsetof(DsmPrivateContext, currentVertexFormat) == 0x3C4);
static_assert(offsetof(DsmPrivateContext, vertexPacketWords) == 0x3C8);
static_assert(offsetof(DsmPrivateContext, vertexPacketRegister) == 0x3CC);
static_assert(offsetof(DsmPrivateContext, verticesPerPacket) == 0x3D0);
static_assert(offsetof(DsmPrivateContext, openChainHead) == 0x3D4);
static_assert(offsetof(DsmPrivateContext, openChainLast) == 0x3D8);
static_assert(offsetof(DsmPrivateContext, arrayFlags) == 0x3DC);
static_assert(offsetof(DsmPrivateContext, arrayEnables) == 0x3E0);
static_assert(offsetof(DsmPrivateContext, arrayLayoutKey) == 0x3E4);
static_assert(offsetof(DsmPrivateContext, clientArrays) == 0x3E8);
static_assert(offsetof(DsmPrivateContext, genericArrayCount) == 0x430);
static_assert(offsetof(DsmPrivateContext, genericArrays) == 0x434);
static_assert(offsetof(DsmPrivateContext, genericEmitters) == 0x44C);
static_assert(offsetof(DsmPrivateContext, deviceDescriptor) == 0x464);
static_assert(offsetof(DsmPrivateContext, layerKind) == 0x478);
static_assert(offsetof(DsmPrivateContext, doubleBuffered) == 0x47C);
static_assert(offsetof(DsmPrivateContext, stereo) == 0x47D);
static_assert(offsetof(DsmPrivateContext, windowClippedAway) == 0x47E);
static_assert(offsetof(DsmPrivateContext, visualType) == 0x480);
static_assert(offsetof(DsmPrivateContext, colorBits) == 0x484);
static_assert(offsetof(DsmPrivateContext, redBits) == 0x488);
static_assert(offsetof(DsmPrivateContext, alphaBits) == 0x494);
static_assert(offsetof(DsmPrivateContext, accumBits) == 0x498);
static_assert(offsetof(DsmPrivateContext, depthBits) == 0x4A8);
static_assert(offsetof(DsmPrivateContext, depthMax) == 0x4AC);
static_assert(offsetof(DsmPrivateContext, stencilBits) == 0x4B0);
static_assert(offsetof(DsmPrivateContext, auxBufferCount) == 0x4B4);
static_assert(offsetof(DsmPrivateContext, texEdges) == 0x4B8);
static_assert(offsetof(DsmPrivateContext, spanRunOpen) == 0x6EC);
static_assert(offsetof(DsmPrivateContext, outlinePrimitiveMask) == 0x3CCC);
static_assert(offsetof(DsmPrivateContext, colorFormatCode) == 0x3CD0);
static_assert(offsetof(DsmPrivateContext, quadVertexCount) == 0x3CD4);
static_assert(offsetof(DsmPrivateContext, currentPrimitive) == 0x3CD8);
static_assert(offsetof(DsmPrivateContext, changedRemfBits) == 0x3CDC);
static_assert(offsetof(DsmPrivateContext, changedRmmfBits) == 0x3CE0);
static_assert(offsetof(DsmPrivateContext, changedBidFlagsFrontBits) == 0x3CE4);
static_assert(offsetof(DsmPrivateContext, changedBidFlagsBackBits) == 0x3CE8);
static_assert(offsetof(DsmPrivateContext, changedVdfBits) == 0x3CEC);
static_assert(offsetof(DsmPrivateContext, changedWords) == 0x3CF0);
static_assert(offsetof(DsmPrivateContext, spanValues) == 0x3CF8);
static_assert(offsetof(DsmPrivateContext, fragment) == 0x3ED4);
static_assert(offsetof(DsmPrivateContext, remf) == 0x3F6C);
static_assert(offsetof(DsmPrivateContext, rmmf) == 0x3F70);
static_assert(offsetof(DsmPrivateContext, vdf) == 0x3F74);
static_assert(offsetof(DsmPrivateContext, pixelBytesFb) == 0x3F78);
static_assert(offsetof(DsmPrivateContext, framePitch) == 0x3F7C);
static_assert(offsetof(DsmPrivateContext, pixelLayout) == 0x3F80);
static_assert(offsetof(DsmPrivateContext, channelScale) == 0x3F84);
static_assert(offsetof(DsmPrivateContext, validatedColor) == 0x3F94);
static_assert(offsetof(DsmPrivateContext, validatedIndex) == 0x3FA4);
static_assert(offsetof(DsmPrivateContext, colorBuffers) == 0x4050);
static_assert(offsetof(DsmPrivateContext, colorBufferCount) == 0x4060);
static_assert(offsetof(DsmPrivateContext, dirtyBoundsMin) == 0x40BC);
static_assert(offsetof(DsmPrivateContext, dirtyBoundsMax) == 0x40C4);
static_assert(offsetof(DsmPrivateContext, clipBounds) == 0x40DC);
static_assert(offsetof(DsmPrivateContext, bidFlagsFront) == 0x40EC);
static_assert(offsetof(DsmPrivateContext, bidFlagsBack) == 0x40F0);
static_assert(offsetof(DsmPrivateContext, pixelPathFlags) == 0x40F4);
static_assert(offsetof(DsmPrivateContext, pixelTargetClass) == 0x40F8);
static_assert(offsetof(DsmPrivateContext, viewportX) == 0x40FC);
static_assert(offsetof(DsmPrivateContext, viewportY) == 0x4100);
static_assert(offsetof(DsmPrivateContext, viewportCentreX) == 0x4104);
static_assert(offsetof(DsmPrivateContext, viewportCentreY) == 0x4108);
static_assert(offsetof(DsmPrivateContext, windowWidthCopy) == 0x410C);
static_assert(offsetof(DsmPrivateContext, windowHeightCopy) == 0x4110);
static_assert(offsetof(DsmPrivateContext, viewportHalfWidth) == 0x4114);
static_assert(offsetof(DsmPrivateContext, viewportHalfHeight) == 0x4118);
static_assert(offsetof(DsmPrivateContext, depthHalfRange) == 0x411C);
static_assert(offsetof(DsmPrivateContext, depthCentre) == 0x4120);
static_assert(offsetof(DsmPrivateContext, clipRectCount) == 0x4124);
static_assert(offsetof(DsmPrivateContext, clipRects) == 0x4128);
static_assert(offsetof(DsmPrivateContext, channelShift) == 0x412C);
static_assert(offsetof(DsmPrivateContext, channelMask) == 0x413C);
static_assert(offsetof(DsmPrivateContext, colorWriteMask) == 0x414C);
static_assert(offsetof(DsmPrivateContext, depthFunc) == 0x4164);
static_assert(offsetof(DsmPrivateContext, polygonOffsetUnitsScaled) == 0x4168);
static_assert(offsetof(DsmPrivateContext, polygonOffsetFactor) == 0x416C);
static_assert(offsetof(DsmPrivateContext, polygonOffsetUnits) == 0x4170);
static_assert(offsetof(DsmPrivateContext, depthScale) == 0x4174);
static_assert(offsetof(DsmPrivateContext, depthScaleInverse) == 0x4178);
static_assert(offsetof(DsmPrivateContext, stencilWriteMask) == 0x418C);
static_assert(offsetof(DsmPrivateContext, stencilValueMask) == 0x4190);
static_assert(offsetof(DsmPrivateContext, stencilMax) == 0x4194);
static_assert(offsetof(DsmPrivateContext, stencilRef) == 0x4198);
static_assert(offsetof(DsmPrivateContext, stencilFunc) == 0x41A0);
static_assert(offsetof(DsmPrivateContext, stencilFailOp) == 0x41A4);
static_assert(offsetof(DsmPrivateContext, polygonStipplePattern) == 0x41B0);
static_assert(offsetof(DsmPrivateContext, softLineWidth) == 0x41B4);
static_assert(offsetof(DsmPrivateContext, lineStipplePattern) == 0x41B8);
static_assert(offsetof(DsmPrivateContext, lineStippleRepeat) == 0x41C0);
static_assert(offsetof(DsmPrivateContext, softPointSize) == 0x41C8);
static_assert(offsetof(DsmPrivateContext, glCurrentState) == 0x41E0);
static_assert(offsetof(DsmPrivateContext, glPixelTransfer) == 0x41E4);
static_assert(offsetof(DsmPrivateContext, glPixelStore) == 0x41E8);
static_assert(offsetof(DsmPrivateContext, glPixelMaps) == 0x41EC);
static_assert(offsetof(DsmPrivateContext, textureState) == 0x42E0);
static_assert(offsetof(DsmPrivateContext, maxLevel) == 0x42EC);
static_assert(offsetof(DsmPrivateContext, texelBuffer) == 0x42F4);
static_assert(offsetof(DsmPrivateContext, texCoordSpan) == 0x42FC);
static_assert(offsetof(DsmPrivateContext, currentTexture) == 0x4348);
static_assert(offsetof(DsmPrivateContext, clampLow) == 0x434C);
static_assert(offsetof(DsmPrivateContext, clampHigh) == 0x440C);
static_assert(offsetof(DsmPrivateContext, texelColor) == 0x44D8);
static_assert(offsetof(DsmPrivateContext, texEnvMode) == 0x44E0);
static_assert(offsetof(DsmPrivateContext, texEnvColor) == 0x44E4);
static_assert(offsetof(DsmPrivateContext, texelSampleRecord) == 0x44F4);
static_assert(offsetof(DsmPrivateContext, fogMode) == 0x44FC);
static_assert(offsetof(DsmPrivateContext, fogColor) == 0x4500);
static_assert(offsetof(DsmPrivateContext, alphaFunc) == 0x4510);
static_assert(offsetof(DsmPrivateContext, alphaRef) == 0x4514);
static_assert(offsetof(DsmPrivateContext, blendSrc) == 0x4518);
static_assert(offsetof(DsmPrivateContext, blendDst) == 0x451C);
static_assert(offsetof(DsmPrivateContext, ditherMatrix) == 0x4524);
static_assert(offsetof(DsmPrivateContext, unpackScale) == 0x4538);
static_assert(offsetof(DsmPrivateContext, logicOp) == 0x4548);
static_assert(offsetof(DsmPrivateContext, candidates) == 0x4550);
static_assert(offsetof(DsmPrivateContext, primitiveSummary) == 0x4A60);
static_assert(offsetof(DsmPrivateContext, residentTexture) == 0x4BD0);
static_assert(offsetof(DsmPrivateContext, residentHandle) == 0x4BD8);
static_assert(offsetof(DsmPrivateContext, textureReleasesSeen) == 0x4BE0);
static_assert(offsetof(DsmPrivateContext, occlusionResult) == 0x4BE4);
static_assert(offsetof(DsmPrivateContext, pixelPipelines) == 0x4BE8);
static_assert(offsetof(DsmPrivateContext, pixelScratch) == 0x4D38);
static_assert(offsetof(DsmPrivateContext, rasterIndexValue) == 0x4D48);
static_assert(offsetof(DsmPrivateContext, currentColorShadow) == 0x5194);
static_assert(offsetof(DsmPrivateContext, currentIndexShadow) == 0x51A4);
static_assert(offsetof(DsmPrivateContext, materialColorIndexes) == 0x51A8);
static_assert(offsetof(DsmPrivateContext, materialAlphas) == 0x51C0);
static_assert(offsetof(DsmPrivateContext, ambientAlphaFromDiffuse) == 0x51D8);
static_assert(offsetof(DsmPrivateContext, vertexPrograms) == 0x51E8);
static_assert(offsetof(DsmPrivateContext, programUnitOwners) == 0x52C0);
static_assert(offsetof(DsmPrivateContext, nextProgramUnit) == 0x52E0);
static_assert(offsetof(DsmPrivateContext, programScratch) == 0x52E8);
static_assert(offsetof(DsmPrivateContext, immediateTable) == 0x5398);
// clang-format on
#endif
