// Compiled display-list vertex blocks: compile, execute, free and the replay
// as gl calls.
#include "vertex/list_chunks.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/packet_templates.h"
#include "core/primitive_flush.h"
#include "icd/dlm_vertex_block.h"
#include "vertex/array_paths.h"
#include "vertex/attribute_rules.h"
#include "vertex/vertex_blocks.h"

namespace {

// The chunk of the merged-block marker: a zeroed header, never a head.
alignas(ListChunk) constinit std::byte g_mergedBlockMarker[QL_LIST_CHUNK_HEADER_BYTES] = {};

// The attribute bits a compiled block may hold, and per bit the group each
// vertex gets: its header, the record words it reads and the command words
// it writes, in record order.
struct CompiledField {
  DWORD bit;
  DsmCommandHeader header;
  DWORD recordWords;
  DWORD commandWords;
};
constexpr CompiledField kCompiledFields[] = {
    {DLMF_TEXCOORD1, QL_DSM_TEXCOORD2_HEADER, 1, 3},  // s, 0
    {DLMF_TEXCOORD2, QL_DSM_TEXCOORD2_HEADER, 2, 3},
    {DLMF_COLOR3, QL_DSM_COLOR3_HEADER, 3, 4},
    {DLMF_COLOR4, QL_DSM_COLOR4_HEADER, 4, 5},
    {DLMF_COLOR_UB, QL_DSM_PACKED_RGBA_HEADER, 1, 2},  // the packed colour of the bytes r, g, b, a
    {DLMF_NORMAL, QL_DSM_NORMAL_HEADER, 3, 4},
    {DLMF_VERTEX3, QL_DSM_VERTEX3_HEADER, 3, 4},
};
constexpr DWORD kColorBits = 0xF0;
constexpr DWORD kOneDataWord = 0x08000000;
// The begin pair alone, a run start (end group and begin pair), the closing
// end group: the most words each writes.
constexpr DWORD kBeginPairWords = 2;
constexpr DWORD kRunStartWords = 6;
constexpr DWORD kEndGroupWords = 4;

// The fields of a compiled format, and the words of its records and of its
// vertices' commands; none when the block is not of a compiled format.
struct CompiledFormat {
  bool compiled = false;
  DWORD recordWords = 0;
  DWORD commandWords = 0;
};

CompiledFormat compiledFormat(DWORD attributes) {
  DWORD known = 0;
  CompiledFormat format;
  for (const CompiledField& field : kCompiledFields) {
    known |= field.bit;
    if ((attributes & field.bit) == 0) continue;
    format.recordWords += field.recordWords;
    format.commandWords += field.commandWords;
  }
  // One colour and one texture coordinate at most, as a record holds them.
  const DWORD colors = attributes & (DLMF_COLOR3 | DLMF_COLOR4 | DLMF_COLOR_UB);
  const DWORD texCoords = attributes & (DLMF_TEXCOORD1 | DLMF_TEXCOORD2);
  format.compiled = (attributes & ~known) == 0 && (colors & (colors - 1)) == 0 && (texCoords & (texCoords - 1)) == 0;
  return format;
}

DWORD loadWord(const void* data, std::size_t at) {
  DWORD word;
  std::memcpy(&word, static_cast<const std::byte*>(data) + at * sizeof(DWORD), sizeof word);
  return word;
}

// Every run of the block lies whole inside it and holds whole records.
bool wellFormed(const void* data, DWORD numVerts, DWORD vertexSize) {
  for (DWORD at = 0; at < numVerts;) {
    if (numVerts - at < DLM_SEGMENT_HEADER_WORDS) return false;
    const DWORD length = loadWord(data, at + 1);
    if (length < DLM_SEGMENT_HEADER_WORDS || length > numVerts - at) return false;
    const DWORD recordWords = length - DLM_SEGMENT_HEADER_WORDS;
    if (vertexSize == 0 ? recordWords != 0 : recordWords % vertexSize != 0) return false;
    at += length;
  }
  return true;
}

bool drawsQuads(DWORD mode) { return mode == GL_QUADS || mode == GL_QUAD_STRIP; }

// The mode's bit among a chain's modes; none for a mode that is none (its
// glBegin is refused).
DWORD modeBit(DWORD mode) { return mode <= GL_POLYGON ? DWORD{1} << mode : 0; }

// Writes one block's groups at the end of a chain, taking chunks as groups
// need them. What a failed allocation leaves is taken back by undo().
class ChainWriter {
 public:
  ChainWriter(DiPublicContext* di, const DsmPrivateContext* record, ListChunk* head, ListChunk* last, DWORD attributes)
      : di_(di),
        record_(record),
        head_(head),
        last_(last),
        lastBefore_(last),
        countBefore_(last != nullptr ? last->wordCount : 0),
        attributes_(attributes) {}

  ListChunk* head() const { return head_; }
  ListChunk* last() const { return last_; }
  bool failed() const { return failed_; }
  bool quads() const { return quads_; }
  // The modes of the begin pairs written, bit 0 + mode.
  DWORD modes() const { return modes_; }

  // Room for a group of up to `words` words in the last chunk, or a new one.
  bool room(DWORD words) {
    if (failed_) return false;
    if (last_ != nullptr && last_->wordCount + words <= QL_LIST_CHUNK_WORDS) return true;
    ListChunk* chunk = _qlTalvorDSM_allocListChunk(di_, head_, last_);
    if (chunk == nullptr) {
      failed_ = true;
      return false;
    }
    if (firstNew_ == nullptr) firstNew_ = chunk;
    return true;
  }

  void beginPair(DWORD mode) {
    if (!room(kBeginPairWords)) return;
    put({QL_BEGIN_HEADER, mode});
    quads_ = quads_ || drawsQuads(mode);
    modes_ |= modeBit(mode);
  }
  void runStart(DWORD mode) {
    if (!room(kRunStartWords)) return;
    endGroupWords();
    put({QL_BEGIN_HEADER, mode});
    quads_ = quads_ || drawsQuads(mode);
    modes_ |= modeBit(mode);
  }
  void endGroup() {
    if (!room(kEndGroupWords)) return;
    endGroupWords();
  }
  void vertex(const void* data, std::size_t at, DWORD commandWords) {
    if (!room(commandWords)) return;
    DWORD* to = last_->words + last_->wordCount;
    for (const CompiledField& field : kCompiledFields) {
      if ((attributes_ & field.bit) == 0) continue;
      *to++ = field.header;
      if (field.bit == DLMF_COLOR_UB) {
        BYTE c[4];
        std::memcpy(c, static_cast<const std::byte*>(data) + at * sizeof(DWORD), sizeof c);
        *to++ = _qlTalvorDSM_packColor(c[0], c[1], c[2], c[3]);
      } else {
        std::memcpy(to, static_cast<const std::byte*>(data) + at * sizeof(DWORD), field.recordWords * sizeof(DWORD));
        to += field.recordWords;
        if (field.bit == DLMF_TEXCOORD1) *to++ = 0;
      }
      at += field.recordWords;
    }
    last_->wordCount += commandWords;
  }

  // Takes the block's words back out: the chunks it took are freed and the
  // chain ends where it ended before.
  void undo() {
    if (lastBefore_ != nullptr) {
      lastBefore_->next = nullptr;
      lastBefore_->wordCount = countBefore_;
    }
    for (ListChunk* chunk = firstNew_; chunk != nullptr;) {
      ListChunk* next = chunk->next;
      di_->free(chunk, QL_LIST_CHUNK_POOL);
      chunk = next;
    }
  }

 private:
  void put(std::initializer_list<DWORD> words) {
    for (DWORD word : words) last_->words[last_->wordCount++] = word;
  }
  void endGroupWords() {
    put({QL_END_HEADER, QL_END_DATA});
    if ((attributes_ & kColorBits) != 0) put({(record_->vertexModeRegister + 4) | kOneDataWord, 0});
  }

  DiPublicContext* di_;
  const DsmPrivateContext* record_;
  ListChunk* head_;
  ListChunk* last_;
  ListChunk* lastBefore_;
  DWORD countBefore_;
  DWORD attributes_;
  ListChunk* firstNew_ = nullptr;
  bool failed_ = false;
  bool quads_ = false;
  DWORD modes_ = 0;
};

void closeChain(DsmPrivateContext* record) {
  record->openChainHead = nullptr;
  record->openChainLast = nullptr;
}

ListChunk* headOf(void* handle) {
  if (handle == nullptr || handle == g_mergedBlockMarker) return nullptr;
  auto* head = static_cast<ListChunk*>(handle);
  return (head->chainFlags & QL_CHUNK_CHAIN_HEAD) != 0 ? head : nullptr;
}

// A chain that a context drawing quads as fans cannot send as compiled: one
// that draws quads, or that continues an open primitive of quads.
bool needsQuadFans(const DsmPrivateContext* record, const ListChunk* head) {
  if (!dsmQuadsAsFans(record)) return false;
  if ((head->chainFlags & QL_CHUNK_CHAIN_QUADS) != 0) return true;
  return (head->chainFlags & QL_CHUNK_CHAIN_BEGINS) == 0 && drawsQuads(record->currentPrimitive);
}

// Whether a glBegin that the chain's words make (a joined primitive's, or a
// run's) needs words that a glBegin of its own writes and the chain's words
// lack: the line stipple's restart, while the stipple is on (each glBegin
// starts it again), or the groups that depend on the primitive type, where
// they stand as another type left them (the chain's glBegin was of another
// type, or was refused inside an open primitive). Copied, the words would
// go on with the stipple where it stands, or draw the primitive with the
// other type's words.
bool beginsNeedTheirOwnWords(const DsmPrivateContext* record, const DiPublicContext* di, const ListChunk* head) {
  if ((di->stateFlags & QL_STATE_BY_PRIMITIVE_TYPE) == 0) return false;
  const DWORD begun = head->chainFlags >> QL_CHUNK_CHAIN_MODES_SHIFT;
  if (begun != 0 && (di->stateFlags & QL_STATE_LINE_STIPPLE) != 0) return true;
  for (DWORD modes = begun; modes != 0; modes &= modes - 1) {
    if (dsmPrimitiveGroupsStale(record, di, static_cast<GLenum>(std::countr_zero(modes)))) return true;
  }
  return false;
}

// The words of the end group that closes a chunk (0 when none does).
DWORD closingEndWords(const ListChunk* chunk) {
  const DWORD n = chunk->wordCount;
  if (n >= 2 && chunk->words[n - 2] == QL_END_HEADER && chunk->words[n - 1] == QL_END_DATA) return 2;
  if (n >= 4 && chunk->words[n - 4] == QL_END_HEADER && chunk->words[n - 3] == QL_END_DATA) return 4;
  return 0;
}

}  // namespace

const void* dsmMergedBlockMarker() { return g_mergedBlockMarker; }

ListChunk* _qlTalvorDSM_allocListChunk(DiPublicContext* di, ListChunk*& head, ListChunk*& last) {
  if (di == nullptr || di->malloc == nullptr) return nullptr;
  auto* chunk = static_cast<ListChunk*>(di->malloc(sizeof(ListChunk), QL_LIST_CHUNK_POOL));
  if (chunk == nullptr) return nullptr;
  std::memset(static_cast<void*>(chunk), 0, QL_LIST_CHUNK_HEADER_BYTES);
  if (last != nullptr) {
    last->next = chunk;
  } else {
    head = chunk;
  }
  last = chunk;
  return chunk;
}

void* _qlTalvorDSM_compileListVertices(GLenum mode, DWORD flags, DWORD numVerts, DWORD vertexSize, const void* data) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || record == nullptr || context->diPublic == nullptr) return nullptr;
  if (data == nullptr) {
    closeChain(record);
    return nullptr;
  }
  bool begins = (flags & DLMF_BEGIN_FIRST) != 0;
  const bool ends = (flags & DLMF_END_AFTER) != 0;
  const DWORD attributes = flags & ~(DLMF_BEGIN_FIRST | DLMF_END_AFTER);
  const CompiledFormat format = compiledFormat(attributes);
  // A block whose glBegin names no primitive is not compiled either: the
  // replay refuses that glBegin as the call is refused, and draws none of
  // its vertices, where a chain would join them to the primitive before.
  if (!format.compiled || format.recordWords != vertexSize || !wellFormed(data, numVerts, vertexSize) ||
      (begins && mode > GL_POLYGON)) {
    closeChain(record);
    return nullptr;
  }

  ListChunk* head = record->openChainHead;
  bool joins = false;
  // A block that does not begin a primitive after a chain whose primitive
  // has ended (a second glEnd) starts a chain of its own: appended, its
  // end group would be copied to the board with the chain's words, where
  // the glEnd its chain makes is refused as the call is.
  if (!begins && head != nullptr && (head->chainFlags & QL_CHUNK_CHAIN_ENDS) != 0) head = nullptr;
  if (begins && head != nullptr) {
    const DWORD both = QL_CHUNK_CHAIN_BEGINS | QL_CHUNK_CHAIN_ENDS;
    if ((head->chainFlags & both) == both) {
      joins = true;
    } else {
      // A chain whose primitive ended without its glBegin, or whose
      // primitive is still open: the block starts a chain of its own.
      head = nullptr;
    }
  }
  ChainWriter writer(context->diPublic, record, head, head != nullptr ? record->openChainLast : nullptr, attributes);
  if (joins) {
    writer.beginPair(mode);
    begins = false;
  }
  for (DWORD at = 0; at < numVerts && !writer.failed();) {
    const DWORD control = loadWord(data, at);
    const DWORD length = loadWord(data, at + 1);
    if ((control & DLM_SEGMENT_BEGINS) != 0) writer.runStart(control & DLM_SEGMENT_MODE);
    for (DWORD r = at + DLM_SEGMENT_HEADER_WORDS; r < at + length && !writer.failed(); r += vertexSize) {
      writer.vertex(data, r, format.commandWords);
    }
    at += length;
  }
  if (ends) writer.endGroup();
  if (head == nullptr) writer.room(0);  // a new chain has its head even without words
  if (writer.failed()) {
    // The block is drawn once, through entry 119.
    writer.undo();
    closeChain(record);
    return nullptr;
  }

  void* handle;
  ListChunk* chain = writer.head();
  if (head == nullptr) {
    chain->chainFlags |= QL_CHUNK_CHAIN_HEAD;
    chain->attributeFlags = attributes;
    record->openChainHead = chain;
    handle = chain;
  } else {
    chain->attributeFlags |= attributes;
    if (joins) chain->chainFlags &= ~QL_CHUNK_CHAIN_ENDS;
    handle = g_mergedBlockMarker;
  }
  record->openChainLast = writer.last();
  if (writer.quads() || (begins && drawsQuads(mode))) chain->chainFlags |= QL_CHUNK_CHAIN_QUADS;
  chain->chainFlags |= writer.modes() << QL_CHUNK_CHAIN_MODES_SHIFT;
  if (begins) {
    chain->chainFlags |= QL_CHUNK_CHAIN_BEGINS;
    chain->mode = mode;
  }
  if (ends) chain->chainFlags |= QL_CHUNK_CHAIN_ENDS;
  return handle;
}

void _qlTalvorDSM_executeListChunks(void* handle) { dsmExecuteListChunks(handle, dsmExportedGlCalls); }

void dsmExecuteListChunks(void* handle, const DsmGlCalls& gl) {
  ListChunk* head = headOf(handle);
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (head == nullptr || context == nullptr || record == nullptr || context->diPublic == nullptr) return;
  if ((head->chainFlags & QL_CHUNK_CHAIN_BEGINS) != 0) gl.begin(head->mode);
  if ((context->diPublic->stateFlags & DI_STATE_DEVICE_PATH) == 0 || needsQuadFans(record, head) ||
      beginsNeedTheirOwnWords(record, context->diPublic, head)) {
    // The replayed end groups make the glEnd.
    _qlTalvorDSM_replayChunkAsGl(head, gl);
    return;
  }

  // The exported glEnd that closes the chain's primitive writes the End
  // itself: the chain's closing end group is left out, so that the board
  // gets one End, where the calls put it.
  ListChunk* last = head;
  while (last->next != nullptr) last = last->next;
  const DWORD closing = (head->chainFlags & QL_CHUNK_CHAIN_ENDS) != 0 ? closingEndWords(last) : 0;
  const DWORD lastCount = last->wordCount;
  last->wordCount -= closing;

  const DWORD value = dsmVertexModeValue(record, head->attributeFlags);
  DWORD* at = dsmWriteVertexMode(record, dsmCallStart(record), value);
  // A chunk that would not fit even a fresh buffer goes through the kernel
  // as a longer chain does.
  const DWORD words = head->wordCount;
  const bool whole =
      head->next == nullptr && dsmWordsBeforeBulkLimit(record, record->cmdStart) >= std::ptrdiff_t{words};
  if (!whole) {
    record->cmdPtr = dsmPadBatch(at);
    DWORD* start = _qlTalvorDSM_escExecuteListChunks(head, 0, 0);
    if (start != nullptr) record->cmdPtr = dsmPadBatch(start);
  } else {
    at = dsmBulkTest(record, at);
    if (dsmWordsBeforeBulkLimit(record, at) < std::ptrdiff_t{words}) at = dsmAdvance(record, at, true);
    std::memcpy(at, head->words, std::size_t{words} * sizeof(DWORD));
    record->cmdPtr = dsmPadBatch(at + words);
  }
  last->wordCount = lastCount;
  if ((head->chainFlags & QL_CHUNK_CHAIN_ENDS) != 0) gl.end();
}

void _qlTalvorDSM_freeListChunks(void* handle) {
  ListChunk* head = headOf(handle);
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (head == nullptr || context == nullptr || context->diPublic == nullptr) return;
  // The kernel frees the copies of every chunk of the chain; any chunk may
  // have one, whether or not the head has.
  bool copies = false;
  for (const ListChunk* chunk = head; chunk != nullptr && !copies; chunk = chunk->next) copies = chunk->kernelCopy != 0;
  if (copies) _qlTalvorDSM_escFreeListChunks(head);
  if (record != nullptr && record->openChainHead == head) closeChain(record);
  for (ListChunk* chunk = head; chunk != nullptr;) {
    ListChunk* next = chunk->next;
    context->diPublic->free(chunk, QL_LIST_CHUNK_POOL);
    chunk = next;
  }
}

void _qlTalvorDSM_replayChunkAsGl(const ListChunk* head, const DsmGlCalls& gl) {
  for (const ListChunk* chunk = head; chunk != nullptr; chunk = chunk->next) {
    const DWORD count = chunk->wordCount <= QL_LIST_CHUNK_WORDS ? chunk->wordCount : QL_LIST_CHUNK_WORDS;
    for (DWORD at = 0; at < count;) {
      const DsmCommandHeader header = chunk->words[at];
      const DWORD dataWords = header >> 27;
      if (dataWords > count - at - 1) break;
      const DWORD* d = &chunk->words[at + 1];
      GLfloat v[4] = {};
      std::memcpy(v, d, std::min<DWORD>(dataWords, 4) * sizeof(DWORD));
      switch (header & QL_DSM_REGISTER_MASK) {
        case QL_END_HEADER& QL_DSM_REGISTER_MASK:
          gl.end();
          break;
        case QL_DSM_NORMAL_HEADER& QL_DSM_REGISTER_MASK:
          gl.normal3fv(v);
          break;
        case QL_DSM_COLOR3_HEADER& QL_DSM_REGISTER_MASK:
          gl.color3fv(v);
          break;
        case QL_DSM_VERTEX3_HEADER& QL_DSM_REGISTER_MASK:
          gl.vertex3fv(v);
          break;
        case QL_DSM_COLOR4_HEADER& QL_DSM_REGISTER_MASK:
          gl.color4fv(v);
          break;
        case QL_BEGIN_HEADER& QL_DSM_REGISTER_MASK:
          gl.begin(d[0]);
          break;
        case QL_DSM_TEXCOORD2_HEADER& QL_DSM_REGISTER_MASK:
          gl.texCoord2fv(v);
          break;
        case QL_DSM_PACKED_RGBA_HEADER& QL_DSM_REGISTER_MASK: {
          const GLubyte c[4] = {static_cast<GLubyte>(d[0] >> 24), static_cast<GLubyte>(d[0] >> 16),
                                static_cast<GLubyte>(d[0] >> 8), static_cast<GLubyte>(d[0])};
          gl.color4ubv(c);
          break;
        }
        default:
          break;
      }
      at += 1 + dataWords;
    }
  }
}
