// Immediate entry 119: uncompiled display-list vertex blocks.
#include "vertex/vertex_blocks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <immintrin.h>
#include <utility>

#include "core/begin_end.h"
#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/packet_templates.h"
#include "core/pixel_entries.h"
#include "core/primitive_flush.h"
#include "core/state_writers.h"
#include "core/vertex_programs.h"
#include "icd/dlm_vertex_block.h"
#include "texture/texture_unit.h"
#include "vertex/array_paths.h"
#include "vertex/attribute_rules.h"

namespace {

// Runs of this many words or more are written 16 packets a bulk-limit test.
constexpr DWORD kBulkRunWords = 512;
constexpr DWORD kPacketsPerTest = 16;
// The words the split writer's first packet takes at most.
constexpr DWORD kFirstPacketWords = 30;
// Material of either face without ambient, specular, emission or colour
// indexes needs no split.
constexpr DWORD kSplitMaterial = 0x2DB4000;

// The words a flag bit's field takes in a record.
DWORD fieldWords(DWORD bit) {
  switch (bit) {
#define QL_DSM_FIELD_WORDS(flag, name, words) \
  case flag:                                  \
    return words;
    QL_DLM_VERTEX_FLAGS(QL_DSM_FIELD_WORDS)
#undef QL_DSM_FIELD_WORDS
    default:
      return 0;
  }
}

// A record lays its fields out from the highest flag bit down: a field's
// offset is the words of the present fields above its bit.
DWORD fieldOffset(DWORD flags, DWORD bit) {
  DWORD offset = 0;
  for (DWORD above = DLMF_ATTRIBUTES & flags & ~(bit | (bit - 1)); above != 0; above &= above - 1) {
    offset += fieldWords(above & (~above + 1));
  }
  return offset;
}

// One record's fields read at any alignment.
class Record {
 public:
  Record(DWORD flags, const void* first) : flags_(flags), bytes_(static_cast<const std::byte*>(first)) {}
  bool has(DWORD bit) const { return (flags_ & bit) != 0; }
  DWORD word(DWORD bit, DWORD i = 0) const {
    DWORD w;
    std::memcpy(&w, bytes_ + (fieldOffset(flags_, bit) + i) * sizeof(DWORD), sizeof w);
    return w;
  }
  float real(DWORD bit, DWORD i = 0) const { return std::bit_cast<float>(word(bit, i)); }
  // The field's floats (at most four).
  void reals(DWORD bit, float* to) const {
    for (DWORD i = 0; i < std::min<DWORD>(fieldWords(bit), 4); ++i) to[i] = real(bit, i);
  }
  void bytes(DWORD bit, GLubyte* to) const { std::memcpy(to, bytes_ + fieldOffset(flags_, bit) * sizeof(DWORD), 4); }
  const std::byte* at() const { return bytes_; }

 private:
  DWORD flags_;
  const std::byte* bytes_;
};

// The runs of a block that lie whole inside it.
class Runs {
 public:
  Runs(const void* data, DWORD numVerts) : bytes_(static_cast<const std::byte*>(data)), words_(numVerts) {}

  // Calls each(control, first data word's address, data words) for every
  // run, until a run is malformed.
  template <typename Each>
  void forEach(Each&& each) const {
    for (DWORD at = 0; words_ - at >= DLM_SEGMENT_HEADER_WORDS;) {
      const DWORD control = word(at);
      const DWORD length = word(at + 1);
      if (length < DLM_SEGMENT_HEADER_WORDS || length > words_ - at) return;
      each(control, bytes_ + (at + DLM_SEGMENT_HEADER_WORDS) * sizeof(DWORD), length - DLM_SEGMENT_HEADER_WORDS);
      at += length;
    }
  }
  // The first word of the block's last whole record, or null.
  const std::byte* lastRecord(DWORD vertexSize) const {
    const std::byte* last = nullptr;
    forEach([&](DWORD, const std::byte* first, DWORD words) {
      if (vertexSize != 0 && words >= vertexSize) last = first + (words / vertexSize - 1) * vertexSize * sizeof(DWORD);
    });
    return last;
  }

 private:
  DWORD word(DWORD at) const {
    DWORD w;
    std::memcpy(&w, bytes_ + at * sizeof(DWORD), sizeof w);
    return w;
  }
  const std::byte* bytes_;
  DWORD words_;
};

bool materialOnly(DWORD flags) { return (flags & QL_VF_MATERIAL) != 0 && (flags & QL_VF_POSITION) == 0; }

DWORD* packet(DWORD* at, DWORD words, DWORD reg, const std::byte* from) {
  *at++ = dsmCommandHeader(words, reg);
  std::memcpy(at, from, std::size_t{words} * sizeof(DWORD));
  return at + words;
}

// `count` packets of `Words` data words each under one header, the data
// taken whole from consecutive records: with the x86-64 baseline's moves,
// or with AVX2's wider ones where the processor has them.
template <DWORD Words>
DWORD* packetsOf(DWORD* at, DWORD header, const std::byte* from, DWORD count) {
  for (DWORD i = 0; i < count; ++i, at += Words + 1, from += Words * sizeof(DWORD)) {
    at[0] = header;
    std::memcpy(at + 1, from, Words * sizeof(DWORD));
  }
  return at;
}

// Eight words at a time, the last eight of a packet overlapping the ones
// before where the words are not a multiple of eight.
template <DWORD Words>
__attribute__((target("avx2"))) DWORD* packetsOfAvx2(DWORD* at, DWORD header, const std::byte* from, DWORD count) {
  if constexpr (Words < 8) {
    return packetsOf<Words>(at, header, from, count);
  } else {
    constexpr DWORD kLast = Words - 8;
    for (DWORD i = 0; i < count; ++i, at += Words + 1, from += Words * sizeof(DWORD)) {
      at[0] = header;
      for (DWORD k = 0; k + 8 <= Words; k += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 1 + k),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k * sizeof(DWORD))));
      }
      if constexpr (Words % 8 != 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 1 + kLast),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + kLast * sizeof(DWORD))));
      }
    }
    return at;
  }
}

using PacketWriter = DWORD* (*)(DWORD*, DWORD, const std::byte*, DWORD);
template <std::size_t... W>
constexpr std::array<PacketWriter, sizeof...(W)> packetWriters(std::index_sequence<W...>, bool avx2) {
  return avx2 ? std::array<PacketWriter, sizeof...(W)>{packetsOfAvx2<W>...}
              : std::array<PacketWriter, sizeof...(W)>{packetsOf<W>...};
}

// `count` packets of `words` data words (1 to the largest group).
DWORD* writePackets(DWORD* at, DWORD words, DWORD header, const std::byte* from, DWORD count) {
  static const auto writers = packetWriters(std::make_index_sequence<QL_DSM_MAX_GROUP_WORDS + 1>{},
                                            __builtin_cpu_supports("avx2") != 0);
  return writers[words](at, header, from, count);
}

// The colour of a record as the colour stores keep it.
bool recordColor(const Record& r, float* c) {
  c[3] = 1.0f;
  if (r.has(DLMF_COLOR4)) {
    r.reals(DLMF_COLOR4, c);
  } else if (r.has(DLMF_COLOR3)) {
    r.reals(DLMF_COLOR3, c);
  } else if (r.has(DLMF_COLOR_UB) || r.has(QL_VF_COLOR3_BYTES)) {
    const DWORD bit = r.has(DLMF_COLOR_UB) ? DLMF_COLOR_UB : QL_VF_COLOR3_BYTES;
    GLubyte b[4];
    r.bytes(bit, b);
    for (int i = 0; i < (bit == DLMF_COLOR_UB ? 4 : 3); ++i) c[i] = static_cast<float>(b[i]) * QL_DSM_ONE_OVER_255;
  } else {
    return false;
  }
  return true;
}

// The material components of a face, from its shift: ambient, diffuse,
// specular, emission, shininess and colour indexes, with their GL names.
struct MaterialName {
  DWORD frontBit;
  GLenum pname;
};
constexpr MaterialName kMaterialNames[] = {
    {DLMF_FRONT_AMBIENT, GL_AMBIENT},     {DLMF_FRONT_DIFFUSE, GL_DIFFUSE},
    {DLMF_FRONT_SPECULAR, GL_SPECULAR},   {DLMF_FRONT_EMISSION, GL_EMISSION},
    {DLMF_FRONT_SHININESS, GL_SHININESS}, {DLMF_FRONT_COLOR_INDEXES, GL_COLOR_INDEXES},
};
constexpr int kBackShift = QL_VF_BACK_MATERIAL_SHIFT - QL_VF_FRONT_MATERIAL_SHIFT;

void replayMaterialRecord(const Record& r, const DsmGlCalls& gl) {
  float v[4] = {0, 0, 0, 1};
  if (r.has(DLMF_NORMAL)) {
    r.reals(DLMF_NORMAL, v);
    gl.normal3fv(v);
  }
  if (r.has(DLMF_COLOR4)) {
    r.reals(DLMF_COLOR4, v);
    gl.color4fv(v);
  } else if (r.has(DLMF_COLOR3)) {
    r.reals(DLMF_COLOR3, v);
    gl.color3fv(v);
  } else if (r.has(DLMF_COLOR_UB)) {
    GLubyte b[4];
    r.bytes(DLMF_COLOR_UB, b);
    gl.color4ubv(b);
  } else if (r.has(QL_VF_COLOR3_BYTES)) {
    GLubyte b[4];
    r.bytes(QL_VF_COLOR3_BYTES, b);
    gl.color3ubv(b);
  }
  if (r.has(DLMF_INDEX)) {
    const float index = r.real(DLMF_INDEX, 2);
    gl.indexfv(&index);
  }
  struct TexCall {
    DWORD bit;
    void (*DsmGlCalls::*call)(const GLfloat*);
  };
  for (const TexCall& t :
       {TexCall{DLMF_TEXCOORD4, &DsmGlCalls::texCoord4fv}, TexCall{DLMF_TEXCOORD3, &DsmGlCalls::texCoord3fv},
        TexCall{DLMF_TEXCOORD2, &DsmGlCalls::texCoord2fv}, TexCall{DLMF_TEXCOORD1, &DsmGlCalls::texCoord1fv}}) {
    if (!r.has(t.bit)) continue;
    r.reals(t.bit, v);
    (gl.*t.call)(v);
    break;
  }
  if (r.has(DLMF_EDGE_FLAG)) {
    const GLboolean flag = r.word(DLMF_EDGE_FLAG) != 0 ? GL_TRUE : GL_FALSE;
    gl.edgeFlagv(&flag);
  }
  for (int shift : {0, kBackShift}) {
    for (const MaterialName& m : kMaterialNames) {
      const DWORD bit = m.frontBit << shift;
      if (!r.has(bit)) continue;
      r.reals(bit, v);
      gl.materialfv(shift == 0 ? GL_FRONT : GL_BACK, m.pname, v);
    }
  }
}

// Whether the open primitive is quads that the context draws as fans (and
// one vertex fits a packet).
bool quadFans(const DsmPrivateContext* record, DWORD vertexSize) {
  return record->currentPrimitive == GL_QUADS && vertexSize <= QL_DSM_MAX_GROUP_WORDS && dsmQuadsAsFans(record);
}

// Each quad its own fan: a vertex a packet, the begin pair after every
// fourth vertex of the primitive.
DWORD* writeQuadFans(DsmPrivateContext* record, DWORD* at, const std::byte* first, DWORD words, DWORD vertexSize) {
  const DWORD R = record->vertexPacketRegister;
  for (DWORD done = 0; vertexSize != 0 && words - done >= vertexSize; done += vertexSize) {
    at = dsmBulkTest(record, at);
    at = packet(at, vertexSize, R, first + std::size_t{done} * sizeof(DWORD));
    record->quadVertexCount = (record->quadVertexCount + 1) & 3;
    if (record->quadVertexCount == 0) {
      *at++ = QL_BEGIN_HEADER;
      *at++ = QL_FAN_CODE;
    }
  }
  return at;
}

}  // namespace

DWORD dsmVertexModeValue(const DsmPrivateContext* record, DWORD format) {
  constexpr DWORD kFullModeValue = 0x180000;
  constexpr DWORD kPositionsOnlyModeValue = 0x80000;
  const DWORD value = record->vertexModeValue;
  return format == QL_VF_POSITION3 && value == kFullModeValue ? kPositionsOnlyModeValue : value;
}

void _qlTalvorDSM_executeVertexBlock(GLuint flags, GLuint numVerts, GLuint vertexSize, const GLvoid* data, GLvoid*) {
  dsmExecuteVertexBlock(flags, numVerts, vertexSize, data, dsmExportedGlCalls);
}

void dsmExecuteVertexBlock(GLuint flags, GLuint numVerts, GLuint vertexSize, const GLvoid* data, const DsmGlCalls& gl) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || data == nullptr) return;
  if (vertexSize == 0) {
    // A block of no records (a glEnd and glBegin of the same mode after a
    // refused glBegin, with no vertex since) still ends the primitive and
    // begins the next at each of its restarts.
    Runs(data, numVerts).forEach([](DWORD control, const std::byte*, DWORD) {
      if ((control & DLM_SEGMENT_BEGINS) == 0) return;
      _qlTalvorDSM_end();
      _qlTalvorDSM_begin(control & DLM_SEGMENT_MODE);
    });
    return;
  }
  if (const IcdContext* context = _qlTalvorDSM_currentContext(); context != nullptr && context->diPublic != nullptr) {
    dsmRebindIfReleased(record, context->diPublic);
  }
  if (flags != record->currentVertexFormat &&
      _qlTalvorDSM_prepareVertexBlock(flags, numVerts, vertexSize, data, gl) != 0) {
    return;
  }
  _qlTalvorDSM_writeVertexBlockPackets(flags, numVerts, vertexSize, data);
}

int _qlTalvorDSM_prepareVertexBlock(DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data,
                                    const DsmGlCalls& gl) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 1;
  _qlTalvorDSM_loadVertexProgram(flags);
  if ((record->currentVertexFormat & QL_VF_FALLBACK) == 0) return 0;
  return _qlTalvorDSM_glVertexBlockFallback(flags, numVerts, vertexSize, data, gl);
}

int _qlTalvorDSM_glVertexBlockFallback(DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data,
                                       const DsmGlCalls& gl) {
  if (!materialOnly(flags)) return _qlTalvorDSM_updateBlockShadows(flags, numVerts, vertexSize, data);
  const Runs runs(data, numVerts);
  bool begun = false;
  runs.forEach([&](DWORD control, const std::byte*, DWORD) {
    if (begun || (control & DLM_SEGMENT_BEGINS) == 0) return;
    begun = true;
    _qlTalvorDSM_end();
    _qlTalvorDSM_begin(control & DLM_SEGMENT_MODE);
  });
  if (const std::byte* last = runs.lastRecord(vertexSize)) replayMaterialRecord(Record(flags, last), gl);
  return 1;
}

int _qlTalvorDSM_updateBlockShadows(DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return 1;
  const Runs runs(data, numVerts);
  const std::byte* last = runs.lastRecord(vertexSize);
  if (last != nullptr) {
    const Record r(flags, last);
    float c[4];
    if (recordColor(r, c)) std::copy(c, c + 4, record->currentColorShadow);
    if (r.has(DLMF_INDEX)) record->currentIndexShadow = r.real(DLMF_INDEX, 2);
  }
  // The material words of a vertex (e), and those of the first packet (A):
  // the last running total, in the counting order, of at most 30.
  DWORD e = 0;
  DWORD A = 0;
  if ((flags & kSplitMaterial) != 0) {
    struct Alpha {
      DWORD bit;
      int slot;
    };
    constexpr Alpha kAlphas[] = {{DLMF_FRONT_AMBIENT, 0}, {DLMF_BACK_AMBIENT, 1},   {DLMF_FRONT_SPECULAR, 2},
                                 {DLMF_BACK_SPECULAR, 3}, {DLMF_FRONT_EMISSION, 4}, {DLMF_BACK_EMISSION, 5}};
    // The block's diffuse colours change the board's diffuse alpha: an
    // ambient alpha that is that alpha is kept first.
    dsmSettleAmbientAlphas(*record, ((flags & DLMF_FRONT_DIFFUSE) != 0 ? 1u : 0u) |
                                        ((flags & DLMF_BACK_DIFFUSE) != 0 ? 2u : 0u));
    if (last != nullptr) {
      const Record r(flags, last);
      for (const Alpha& a : kAlphas) {
        if (!r.has(a.bit)) continue;
        record->materialAlphas[a.slot] = r.real(a.bit, 3);
        if (a.slot < 2) record->ambientAlphaFromDiffuse &= ~(1u << a.slot);
      }
      for (int i = 0; i < 3; ++i) {
        if (r.has(DLMF_FRONT_COLOR_INDEXES)) record->materialColorIndexes[i] = r.real(DLMF_FRONT_COLOR_INDEXES, i);
        if (r.has(DLMF_BACK_COLOR_INDEXES)) record->materialColorIndexes[3 + i] = r.real(DLMF_BACK_COLOR_INDEXES, i);
      }
    }
    for (int shift : {0, kBackShift}) {
      for (const MaterialName& m : kMaterialNames) {
        const DWORD bit = m.frontBit << shift;
        if ((flags & bit) == 0) continue;
        e += fieldWords(bit);
        if (e <= kFirstPacketWords) A = e;
      }
    }
  }
  if (record->verticesPerPacket != 0) return 0;

  const DWORD R = record->vertexPacketRegister;
  const DWORD B = record->vertexPacketWords;
  // Packets of 1 to 31 words, covering the record.
  if (B != vertexSize || A == 0 || e - A > QL_DSM_MAX_GROUP_WORDS || B - e > QL_DSM_MAX_GROUP_WORDS) return 1;
  runs.forEach([&](DWORD control, const std::byte* first, DWORD words) {
    if ((control & DLM_SEGMENT_BEGINS) != 0) {
      _qlTalvorDSM_end();
      _qlTalvorDSM_begin(control & DLM_SEGMENT_MODE);
    }
    for (DWORD done = 0; words - done >= vertexSize; done += vertexSize) {
      const std::byte* v = first + std::size_t{done} * sizeof(DWORD);
      record->cmdPtr = packet(dsmCallStart(record), A, R, v);
      if (e != A) record->cmdPtr = packet(dsmCallStart(record), e - A, R + 4 * A, v + A * sizeof(DWORD));
      if (B != e) record->cmdPtr = packet(dsmCallStart(record), B - e, R + 4 * e, v + e * sizeof(DWORD));
    }
    dsmEndBatch(record);
  });
  if (last != nullptr && (record->featureFlags & QL_FEATURE_SHADOW_STATE) != 0) {
    _qlTalvorDSM_shadowBlockLastVertex(flags, last);
  }
  return 1;
}

void _qlTalvorDSM_writeVertexBlockPackets(DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || context == nullptr || context->diPublic == nullptr) return;
  const DWORD B = record->vertexPacketWords;
  const DWORD R = record->vertexPacketRegister;
  if (B == 0 || B > QL_DSM_MAX_GROUP_WORDS) return;
  const bool fans = dsmQuadsAsFans(record);
  const DWORD header = dsmCommandHeader(B, R);

  const DWORD modeValue = dsmVertexModeValue(record, record->currentVertexFormat);
  DWORD* at = record->cmdPtr;
  if (modeValue != record->vertexModeValue) {
    at = dsmWriteVertexMode(record, dsmBulkTest(record, at), modeValue);
  }
  const Runs runs(data, numVerts);
  runs.forEach([&](DWORD control, const std::byte* first, DWORD words) {
    if ((control & DLM_SEGMENT_BEGINS) != 0) {
      const DWORD mode = control & DLM_SEGMENT_MODE;
      const bool stipple = (context->diPublic->stateFlags & QL_STATE_LINE_STIPPLE) != 0;
      at = dsmBulkTest(record, at);
      *at++ = QL_END_HEADER;
      *at++ = QL_END_DATA;
      at = dsmWriteVertexMode(record, at, modeValue);
      *at++ = stipple ? QL_LINE_MODE_HEADER : 0;
      *at++ = stipple ? QL_LINE_MODE_RESTART : 0;
      // A run begins a primitive of the block's own mode, whose glBegin
      // wrote the groups that depend on the primitive type. Where that
      // glBegin was refused (a primitive was open already), they stand as
      // the open primitive's type left them: they are written for the run's
      // primitive, as its own glBegin writes them.
      if (dsmPrimitiveGroupsStale(record, context->diPublic, mode)) {
        record->cmdPtr = at;
        dsmFlushPrimitiveState(record, context->diPublic, QL_STATE_PRIMITIVE_GROUPS, mode);
        at = dsmCallStart(record);
      }
      *at++ = QL_BEGIN_HEADER;
      *at++ = record->packetTemplates[qlTemplateBeginPair(mode) + 1];
      if (fans) {
        record->currentPrimitive = mode;
        record->quadVertexCount = 0;
      }
    }
    if (fans && quadFans(record, vertexSize)) {
      at = writeQuadFans(record, at, first, words, vertexSize);
      return;
    }
    DWORD n = words;
    const std::byte* from = first;
    const DWORD groupWords = kPacketsPerTest * B;
    const std::ptrdiff_t groupSpan = kPacketsPerTest * (B + 1);
    while (n >= kBulkRunWords) {
      at = dsmBulkTest(record, at);
      // The groups of the run whose bulk tests would pass without a
      // submission are written at once.
      const DWORD groups = (n - kBulkRunWords) / groupWords + 1;
      const std::ptrdiff_t room = dsmWordsBeforeBulkLimit(record, at);
      const DWORD passing =
          room > 0 ? static_cast<DWORD>(std::min<std::ptrdiff_t>(groups, (room + groupSpan - 1) / groupSpan)) : 1;
      at = writePackets(at, B, header, from, passing * kPacketsPerTest);
      from += std::size_t{passing} * groupWords * sizeof(DWORD);
      n -= passing * groupWords;
    }
    at = dsmBulkTest(record, at);
    at = writePackets(at, B, header, from, n / B);
    from += std::size_t{n / B} * B * sizeof(DWORD);
    n %= B;
    if (n > 0) at = packet(at, n, R, from);
  });
  if ((record->featureFlags & QL_FEATURE_SHADOW_STATE) != 0) {
    if (const std::byte* last = runs.lastRecord(vertexSize)) _qlTalvorDSM_shadowBlockLastVertex(flags, last);
  }
  record->cmdPtr = dsmPadBatch(at);
}

void _qlTalvorDSM_shadowBlockLastVertex(DWORD flags, const void* first) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr || first == nullptr) return;
  const Record r(flags, first);
  DsmAttributeShadow& s = record->attributeShadow;
  if (r.has(DLMF_NORMAL)) r.reals(DLMF_NORMAL, s.normal);
  float c[4];
  if (recordColor(r, c)) std::copy(c, c + 4, s.color);
  if (r.has(DLMF_INDEX)) s.index = r.real(DLMF_INDEX, 2);
  for (DWORD bit : {DLMF_TEXCOORD4, DLMF_TEXCOORD3, DLMF_TEXCOORD2, DLMF_TEXCOORD1}) {
    if (!r.has(bit)) continue;
    float t[4] = {0, 0, 0, 1};
    r.reals(bit, t);
    std::copy(t, t + 4, s.texCoord);
    break;
  }
  if (r.has(DLMF_EDGE_FLAG)) s.edgeFlag = r.word(DLMF_EDGE_FLAG);
  for (int shift : {0, kBackShift}) {
    float* material = shift == 0 ? s.frontMaterial : s.backMaterial;
    for (int i = 0; i < 5; ++i) {  // not the colour indexes
      const DWORD bit = kMaterialNames[i].frontBit << shift;
      if (r.has(bit)) r.reals(bit, material + 4 * i);
    }
  }
}
