// The vertex-program cache and the program builder.
//
// A composed program holds one word per data word of a vertex, in the order
// of the vertex record: back material, front material, the edge flag, the
// texture coordinates, the colour, the normal, the position. Each word
// routes one data word to an input of the vertex unit (bits 20 to 23 of a
// group's last word: the components the unit supplies itself); kSkip drops
// a data word.
#include "core/vertex_programs.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/packet_templates.h"
#include "vertex/attribute_rules.h"

namespace {

constexpr DWORD kSkip = 0x7100E;
constexpr DWORD kVisualColorIndex = 3;
constexpr DWORD kUnitBytes = QL_PROGRAM_UNIT_WORDS * sizeof(DWORD);
constexpr DWORD kScratchWords = sizeof(DsmPrivateContext::programScratch) / sizeof(DWORD);
// A program of more words per vertex than this is loaded in two groups.
constexpr DWORD kSplitWords = 30;

// Words per vertex by field value.
constexpr DWORD kPositionWords[] = {0, 2, 3, 0, 4, 0, 0, 3};               // bits 0 to 2
constexpr DWORD kColorWords[] = {0, 3, 4, 4, 1, 1, 1, 1, 1, 0};            // bits 4 to 7
constexpr DWORD kTexCoordWords[] = {0, 1, 2, 2, 3, 3, 0, 0, 4, 0};         // bits 9 to 12

// Vertices per packet by words per vertex: up to the limit, the count.
struct PacketRow {
  DWORD maxWords;
  DWORD vertices;
};
constexpr PacketRow kPacketRows[] = {{7, 4}, {10, 3}, {15, 2}, {kSplitWords - 1, 1}};

// One form of a field: its flag and the program words it takes. A field's
// forms are listed from the widest; the first whose flag is set is used.
struct Form {
  DWORD flag;
  DWORD count;
  DWORD words[4];
};
constexpr Form kTexCoordForms[] = {
    {QL_VF_TEXCOORD4, 4, {0x28C10, 0x28C11, 0x28C12, 0x28C13}},
    {QL_VF_TEXCOORD3, 3, {0x28C10, 0x28C11, 0x428C12}},
    {QL_VF_TEXCOORD2, 2, {0x28C10, 0x628C11}},
    {QL_VF_TEXCOORD1, 1, {0x728C10}},
};
constexpr Form kColorForms[] = {
    {QL_VF_COLOR4_BYTES, 1, {0xB88D8}},
    {QL_VF_COLOR3_BYTES, 1, {0xB88D7}},
    {QL_VF_COLOR4, 4, {0x28C40, 0x28C41, 0x28C42, 0x28C43}},
    {QL_VF_COLOR3, 3, {0x28840, 0x28841, 0x28842}},
};
constexpr Form kPositionForms[] = {
    {QL_VF_POSITION4, 4, {0x28C80, 0x28C81, 0x28C82, 0x28C83}},
    {QL_VF_POSITION3, 3, {0x28880, 0x28881, 0x28882}},
    {QL_VF_POSITION2, 2, {0x28880, 0x828881}},
};
constexpr Form kEdgeFlag = {QL_VF_EDGE_FLAG, 1, {0x28100}};
constexpr Form kIndexAsColor = {QL_VF_COLOR_INDEX, 3, {0x28840, 0x28841, 0x28842}};
constexpr Form kNormal = {QL_VF_NORMAL, 3, {0x28820, 0x28821, 0x28822}};

// The material of one face: six flags from its shift (ambient, diffuse,
// specular, emission, shininess, colour indexes), its inputs from its base.
constexpr DWORD kMaterialAmbient = 0x1;
constexpr DWORD kMaterialDiffuse = 0x2;
constexpr DWORD kMaterialSpecular = 0x4;
constexpr DWORD kMaterialEmission = 0x8;
constexpr DWORD kMaterialShininess = 0x10;
constexpr DWORD kMaterialColorIndexes = 0x20;
constexpr DWORD kMaterialFlags = 0x3F;
constexpr DWORD kShininessInput = 0xD;

struct MaterialFace {
  int shift;
  DWORD base;               // the face's first material input
  DWORD rgbaShininessBit;   // added to the shininess word in an RGBA visual
  DWORD DsmPrivateContext::*colorMaterial;  // the components that follow the current colour
};
constexpr MaterialFace kBack = {QL_VF_BACK_MATERIAL_SHIFT, 0x20340, 0x2000000, &DsmPrivateContext::colorMaterialBack};
constexpr MaterialFace kFront = {QL_VF_FRONT_MATERIAL_SHIFT, 0x20300, 0x1000000,
                                 &DsmPrivateContext::colorMaterialFront};

// A colour component of the material: three inputs and a fourth word, in
// the order they are built. A component that follows the current colour
// takes four skips; one the unit cannot take per vertex marks the program.
constexpr DWORD kFourthSkip = ~DWORD{0};
struct MaterialColor {
  DWORD flag;  // in the face's six bits and in colorMaterial
  DWORD inputs[3];
  DWORD fourth;  // an input, or kFourthSkip
  bool marks;
};
constexpr MaterialColor kMaterialColors[] = {
    {kMaterialEmission, {0x9, 0xA, 0xB}, kFourthSkip, true},
    {kMaterialSpecular, {0x6, 0x7, 0x8}, kFourthSkip, true},
    {kMaterialDiffuse, {0x3, 0x4, 0x5}, 0xF, false},  // the fourth word loads the diffuse alpha
    {kMaterialAmbient, {0x0, 0x1, 0x2}, kFourthSkip, true},
};

// The built-in program of the draw-pixels path.
constexpr DWORD kDrawPixelsUnits = 2;
constexpr DWORD kDrawPixelsHead = 0x40038;
constexpr DWORD kDrawPixelsRepeat[] = {0x40030, 0x40070, 0x40048};
constexpr int kDrawPixelsRepeats = 5;
constexpr DWORD kDrawPixelsWords = 1 + std::size(kDrawPixelsRepeat) * kDrawPixelsRepeats;
static_assert(kDrawPixelsWords == 16);

// The vertex unit's initial registers.
struct RegisterValue {
  DWORD reg;
  DWORD value;
};
constexpr DWORD kInputTemplateHeader = 0x10DC31C0;
constexpr DWORD kInputTemplate[] = {0x00028C10, 0x00628C11};
constexpr DWORD kModeTemplateHeader = 0x10DC31C8;
constexpr DWORD kModeTemplate[] = {0x0007100F, 0x080B88CE};
constexpr RegisterValue kUnitRegisters[] = {
    {0xDC400C, 0x00328882}, {0xDC402C, 0},          {0xDC4000, 0x00328C11}, {0xDC4004, 0x00328C12},
    {0xDC4008, 0x00328C13}, {0xDC4020, 0},          {0xDC4024, 0},          {0xDC4028, std::bit_cast<DWORD>(1.0f)},
};
constexpr RegisterValue kRgbaUnitRegisters[] = {
    {0xDC4010, 0x0032030C}, {0xDC4014, 0x0032034C}, {0xDC4030, 0}, {0xDC4034, 0}};
constexpr RegisterValue kUnitLastRegister = {0xDC401C, 0x0032C006};

// The program being built. Room for the widest format the tables allow, so
// that a format the tables count short of its words is found out rather than
// written past the record's scratch.
class ProgramBuilder {
 public:
  static constexpr std::size_t kRoom = 64;

  void add(DWORD word) {
    if (count_ < kRoom) words_[count_] = word;
    ++count_;
  }
  void add(const Form& form) {
    for (DWORD i = 0; i < form.count; ++i) add(form.words[i]);
  }
  void skip(DWORD n) {
    for (DWORD i = 0; i < n; ++i) add(kSkip);
  }
  void mark() { marked_ = true; }

  std::size_t count() const { return count_; }
  bool marked() const { return marked_; }
  std::span<const DWORD> words() const { return {words_, std::min(count_, kRoom)}; }

 private:
  DWORD words_[kRoom] = {};
  std::size_t count_ = 0;
  bool marked_ = false;
};

const Form* firstForm(std::span<const Form> forms, DWORD format) {
  for (const Form& form : forms) {
    if ((format & form.flag) != 0) return &form;
  }
  return nullptr;
}

void buildMaterial(ProgramBuilder& b, const DsmPrivateContext* record, const MaterialFace& face, DWORD format) {
  const DWORD flags = (format >> face.shift) & kMaterialFlags;
  if ((flags & kMaterialColorIndexes) != 0) {
    b.skip(3);
    b.mark();
  }
  if ((flags & kMaterialShininess) != 0) {
    b.add((face.base + kShininessInput) | (record->visualType == kVisualColorIndex ? 0 : face.rgbaShininessBit));
  }
  const DWORD tracked = record->*face.colorMaterial;
  for (const MaterialColor& color : kMaterialColors) {
    if ((flags & color.flag) == 0) continue;
    if ((tracked & color.flag) != 0) {
      b.skip(4);
      continue;
    }
    for (DWORD input : color.inputs) b.add(face.base + input);
    if (color.fourth == kFourthSkip) {
      b.add(kSkip);
    } else {
      b.add(face.base + color.fourth);
    }
    if (color.marks) b.mark();
  }
}

void buildColor(ProgramBuilder& b, const DsmPrivateContext* record, DWORD format) {
  const Form* color = firstForm(kColorForms, format);
  if (record->visualType == kVisualColorIndex) {
    if ((format & QL_VF_COLOR_INDEX) != 0) b.add(kIndexAsColor);
    if (color != nullptr) {
      b.skip(color->count);
      b.mark();
    }
    return;
  }
  if ((format & QL_VF_COLOR_INDEX) != 0) {
    b.skip(kIndexAsColor.count);
    b.mark();
  }
  if (color != nullptr) b.add(*color);
}

void build(ProgramBuilder& b, const DsmPrivateContext* record, DWORD format) {
  buildMaterial(b, record, kBack, format);
  buildMaterial(b, record, kFront, format);
  if ((format & QL_VF_EDGE_FLAG) != 0) b.add(kEdgeFlag);
  if (const Form* texCoord = firstForm(kTexCoordForms, format)) b.add(*texCoord);
  buildColor(b, record, format);
  if ((format & QL_VF_NORMAL) != 0) b.add(kNormal);
  if (const Form* position = firstForm(kPositionForms, format)) b.add(*position);
}

template <std::size_t N>
std::optional<DWORD> wordsOf(const DWORD (&table)[N], DWORD value) {
  if (value >= N) return std::nullopt;
  return table[value];
}

DWORD materialWords(DWORD format, int shift) {
  const DWORD flags = (format >> shift) & kMaterialFlags;
  return 4 * static_cast<DWORD>(std::popcount(flags & 0xF)) + ((flags & kMaterialShininess) != 0 ? 1 : 0) +
         ((flags & kMaterialColorIndexes) != 0 ? 3 : 0);
}

// Words per vertex of a composed program, by the tables; none for a field
// value the tables do not reach.
std::optional<DWORD> wordsPerVertex(DWORD format) {
  std::optional<DWORD> position = wordsOf(kPositionWords, format & QL_VF_POSITION);
  std::optional<DWORD> color = wordsOf(kColorWords, (format >> 4) & 0xF);
  std::optional<DWORD> texCoord = wordsOf(kTexCoordWords, (format >> 9) & 0xF);
  if (!position || !color || !texCoord) return std::nullopt;
  return *position + *color + *texCoord + materialWords(format, QL_VF_FRONT_MATERIAL_SHIFT) +
         materialWords(format, QL_VF_BACK_MATERIAL_SHIFT) + ((format & QL_VF_EDGE_FLAG) != 0 ? 1 : 0) +
         ((format & QL_VF_NORMAL) != 0 ? 3 : 0) + ((format & QL_VF_COLOR_INDEX) != 0 ? 3 : 0);
}

DWORD verticesPerPacketFor(DWORD n) {
  for (const PacketRow& row : kPacketRows) {
    if (n <= row.maxWords) return row.vertices;
  }
  return 0;
}

void evict(DsmPrivateContext* record, DWORD slot) {
  record->vertexPrograms[slot].inUse = 0;
  for (DWORD& owner : record->programUnitOwners) {
    if (owner == slot) owner = 0;
  }
}

void makeCurrent(DsmPrivateContext* record, DWORD slot) {
  const DsmVertexProgramSlot& s = record->vertexPrograms[slot];
  record->vertexPacketRegister = QL_PACKET_REGISTERS + kUnitBytes * s.firstUnit;
  record->verticesPerPacket = s.verticesPerPacket;
  record->vertexPacketWords = s.packetWords;
  record->currentVertexFormat = s.vertexFormat;
}

// No program for the format: its blocks take the fallback path.
void refuse(DsmPrivateContext* record, DWORD format) { record->currentVertexFormat = format | QL_VF_FALLBACK; }

DWORD programAddress(const DsmPrivateContext* record, DWORD slot) {
  return QL_PROGRAM_MEMORY + kUnitBytes * record->vertexPrograms[slot].firstUnit;
}

void writeGroup(DsmPrivateContext* record, DWORD address, std::span<const DWORD> words) {
  DWORD* at = dsmCallStart(record);
  *at++ = dsmCommandHeader(static_cast<DWORD>(words.size()), address);
  at = std::copy(words.begin(), words.end(), at);
  record->cmdPtr = at;
}

DWORD find(const DsmPrivateContext* record, DWORD format) {
  const DWORD wanted = format & ~QL_VF_FALLBACK;
  for (DWORD slot = 1; slot <= QL_PROGRAM_UNITS; ++slot) {
    const DsmVertexProgramSlot& s = record->vertexPrograms[slot];
    if (s.inUse != 0 && (s.vertexFormat & ~QL_VF_FALLBACK) == wanted) return slot;
  }
  return 0;
}

DWORD alloc(DsmPrivateContext* record, DWORD count, DWORD format, DWORD vpp, DWORD words) {
  if (count == 0 || count > QL_PROGRAM_UNITS) return 0;
  DWORD first = record->nextProgramUnit;
  if (first > QL_PROGRAM_UNITS || QL_PROGRAM_UNITS - first < count) first = 0;
  DWORD taken = 0;
  for (DWORD unit = first; unit < first + count; ++unit) {
    DWORD owner = record->programUnitOwners[unit];
    if (owner == 0 || owner > QL_PROGRAM_UNITS) continue;
    if (record->vertexPrograms[owner].inUse != 0) evict(record, owner);
    taken = owner;
  }
  DWORD slot = taken;
  for (DWORD s = 1; slot == 0 && s <= QL_PROGRAM_UNITS; ++s) {
    if (record->vertexPrograms[s].inUse == 0) slot = s;
  }
  if (slot == 0) return 0;
  for (DWORD unit = first; unit < first + count; ++unit) record->programUnitOwners[unit] = slot;
  record->vertexPrograms[slot] = DsmVertexProgramSlot{1, format, words, vpp, first, count};
  record->nextProgramUnit = first + count;
  return slot;
}

void loadDrawPixels(DsmPrivateContext* record) {
  DWORD slot = alloc(record, kDrawPixelsUnits, QL_VF_DRAW_PIXELS, 0, 0);
  if (slot == 0) return;
  makeCurrent(record, slot);
  DWORD program[kDrawPixelsWords];
  DWORD* at = program;
  *at++ = kDrawPixelsHead;
  for (int i = 0; i < kDrawPixelsRepeats; ++i) {
    at = std::copy(std::begin(kDrawPixelsRepeat), std::end(kDrawPixelsRepeat), at);
  }
  writeGroup(record, programAddress(record, slot), program);
  dsmEndBatch(record);
}

void loadComposed(DsmPrivateContext* record, DWORD format) {
  std::optional<DWORD> n = wordsPerVertex(format);
  ProgramBuilder b;
  build(b, record, format);
  // A format is loaded only when the tables count exactly the words the
  // builder made, some words at all and no more than the scratch holds.
  if (!n || *n == 0 || *n != b.count() || *n > kScratchWords) {
    refuse(record, format);
    return;
  }
  const DWORD vpp = verticesPerPacketFor(*n);
  const DWORD packetWords = vpp != 0 ? *n * vpp : *n;
  const bool fallback = vpp == 0 || b.marked();
  const DWORD stored = (format & ~QL_VF_FALLBACK) | (fallback ? QL_VF_FALLBACK : 0);
  DWORD slot = alloc(record, (packetWords + QL_PROGRAM_UNIT_WORDS - 1) / QL_PROGRAM_UNIT_WORDS, stored, vpp,
                     packetWords);
  if (slot == 0) {
    refuse(record, format);
    return;
  }
  makeCurrent(record, slot);
  std::span<const DWORD> words = b.words();
  std::copy(words.begin(), words.end(), record->programScratch);
  std::span<const DWORD> program(record->programScratch, *n);
  const DWORD address = programAddress(record, slot);
  if (vpp == 0) {
    writeGroup(record, address, program.first(kSplitWords));
    // A program of exactly kSplitWords words fits the first group whole.
    if (*n > kSplitWords) writeGroup(record, address + kSplitWords * sizeof(DWORD), program.subspan(kSplitWords));
  } else {
    for (DWORD copy = 0; copy < vpp; ++copy) writeGroup(record, address + copy * *n * sizeof(DWORD), program);
  }
  dsmEndBatch(record);
}

}  // namespace

void _qlTalvorDSM_initVertexUnit() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  for (DsmVertexProgramSlot& slot : record->vertexPrograms) slot.inUse = 0;
  std::fill(std::begin(record->programUnitOwners), std::end(record->programUnitOwners), 0);
  record->nextProgramUnit = 0;
  record->packetTemplates[QL_TEMPLATE_TEXCOORD2] = QL_DSM_TEXCOORD2_HEADER;

  auto write = [record](const RegisterValue& r) { dsmWriteGroup1(record, dsmCommandHeader(1, r.reg), r.value); };
  dsmWriteCall(record, {kInputTemplateHeader, kInputTemplate[0], kInputTemplate[1]});
  record->vertexModeRegister = QL_VERTEX_MODE_REGISTER;
  dsmWriteCall(record, {kModeTemplateHeader, kModeTemplate[0], kModeTemplate[1]});
  for (const RegisterValue& r : kUnitRegisters) write(r);
  if (record->visualType != kVisualColorIndex) {
    for (const RegisterValue& r : kRgbaUnitRegisters) write(r);
  }
  write(kUnitLastRegister);
  record->currentVertexFormat = 0;
  dsmEndBatch(record);
}

DWORD _qlTalvorDSM_findVertexProgram(DWORD format) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  return record != nullptr ? find(record, format) : 0;
}

DWORD _qlTalvorDSM_allocProgramUnits(DWORD count, DWORD format, DWORD verticesPerPacket, DWORD packetWords) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  return record != nullptr ? alloc(record, count, format, verticesPerPacket, packetWords) : 0;
}

void _qlTalvorDSM_loadVertexProgram(DWORD format) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  if (DWORD slot = find(record, format)) {
    makeCurrent(record, slot);
    return;
  }
  if ((format & QL_VF_BUILT_IN) != 0) {
    if ((format & ~QL_VF_FALLBACK) == QL_VF_DRAW_PIXELS) {
      loadDrawPixels(record);
    } else {
      refuse(record, format);
    }
    return;
  }
  if ((format & QL_VF_MATERIAL) != 0 && (format & QL_VF_POSITION) == 0) {
    refuse(record, format);
    return;
  }
  loadComposed(record, format);
}

void _qlTalvorDSM_dropMaterialPrograms() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  if ((record->currentVertexFormat & QL_VF_MATERIAL) != 0) record->currentVertexFormat = 0;
  for (DWORD slot = 1; slot <= QL_PROGRAM_UNITS; ++slot) {
    const DsmVertexProgramSlot& s = record->vertexPrograms[slot];
    if (s.inUse != 0 && (s.vertexFormat & QL_VF_MATERIAL) != 0) evict(record, slot);
  }
}
