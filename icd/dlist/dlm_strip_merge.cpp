// Strip merging and primitive concatenation of packed vertex blocks.
#include "dlist/dlm_strip_merge.h"

#include <cstring>
#include <type_traits>

#include "core/glob_heap.h"
#include "dlist/dlm_vertex_batch.h"
#include "gl/gl.h"
#include "icd/dlm_vertex_block.h"

constinit DlmMergeBuffer _qlDlm_mergeBuffer;
static_assert(std::is_trivially_destructible_v<DlmMergeBuffer>);

namespace {

constexpr std::uint32_t kFirstMergeWords = 128;
constexpr DWORD kVertexBits = DLMF_VERTEX2 | DLMF_VERTEX3 | DLMF_VERTEX4;
// Bits of the first control word every written control word carries.
constexpr DWORD kCarriedControlBits = 0x7FFFFFF0;

bool sameRecord(const DWORD* a, const DWORD* b, std::uint32_t v) { return std::memcmp(a, b, v * sizeof(DWORD)) == 0; }

// Whether the block is segments to its last word, each with a header of two
// words, a length that stays inside the block and a multiple of `group`
// records of v words.
bool wholeSegments(const DWORD* block, std::uint32_t numWords, std::uint32_t v, std::uint32_t group) {
  if (v == 0) return false;
  for (std::uint32_t at = 0; at < numWords;) {
    if (numWords - at < DLM_SEGMENT_HEADER_WORDS) return false;
    const DWORD length = block[at + 1];
    if (length < DLM_SEGMENT_HEADER_WORDS || length > numWords - at) return false;
    const DWORD words = length - DLM_SEGMENT_HEADER_WORDS;
    if (words % v != 0 || (words / v) % group != 0) return false;
    at += length;
  }
  return true;
}

// The merged block being written into the buffer: segments of triangle runs
// and strips, each control word carrying the first input control word's
// bits 4 to 30.
class MergeWriter {
 public:
  MergeWriter(DlmMergeBuffer& buffer, std::uint32_t v, DWORD carried) : buffer_(buffer), v_(v), carried_(carried) {}

  // Whether the last segment written is a triangle run.
  bool inRun() const { return runOpen_; }
  // A new segment of the mode.
  bool open(DWORD mode) {
    if (!reserve(DLM_SEGMENT_HEADER_WORDS)) return false;
    segment_ = at_;
    buffer_.words[at_] = carried_ | mode | (at_ == 0 ? 0 : DLM_SEGMENT_BEGINS);
    buffer_.words[at_ + 1] = DLM_SEGMENT_HEADER_WORDS;
    at_ += DLM_SEGMENT_HEADER_WORDS;
    runOpen_ = mode == GL_TRIANGLES;
    return true;
  }
  // Consecutive records into the last segment.
  bool put(const DWORD* records, std::uint32_t count) {
    const std::uint32_t words = count * v_;
    if (!reserve(words)) return false;
    std::memcpy(buffer_.words + at_, records, words * sizeof(DWORD));
    at_ += words;
    buffer_.words[segment_ + 1] += words;
    return true;
  }

  std::uint32_t words() const { return at_; }
  bool beginsWithStrip() const { return at_ != 0 && (buffer_.words[0] & DLM_SEGMENT_MODE) == GL_TRIANGLE_STRIP; }

 private:
  bool reserve(std::uint32_t words) {
    while (buffer_.capacity - at_ < words) {
      if (!_qlDlm_growMergeBuffer(buffer_)) return false;
    }
    return true;
  }

  DlmMergeBuffer& buffer_;
  std::uint32_t v_;
  DWORD carried_;
  std::uint32_t at_ = 0;
  std::uint32_t segment_ = 0;
  bool runOpen_ = false;
};

// Whether triangle t continues the strip whose triangle k is the one before
// it (previous): OpenGL's strip member k + 1 in t's given order. For even
// k + 1 that is (s_(k+1), s_(k+2), x), the previous member's corners 0 and 2;
// for odd k + 1, (s_(k+2), s_(k+1), x), its corners 2 and 1. x is t's corner
// 2 either way.
bool continuesStrip(const DWORD* previous, const DWORD* t, std::uint32_t member, std::uint32_t v) {
  return (member % 2 == 0) ? _qlDlm_matchStripEdge(previous, 0, t, 0, v, 1)
                           : _qlDlm_matchStripEdge(previous, 1, t, 1, v, 0);
}

}  // namespace

bool _qlDlm_matchStripEdge(const DWORD* a, int i, const DWORD* b, int j, std::uint32_t v, int d) {
  const auto corner = [v](const DWORD* triangle, int index) { return triangle + (index % 3) * v; };
  return sameRecord(corner(a, i), corner(b, j), v) && sameRecord(corner(a, i + d + 1), corner(b, j - d + 2), v);
}

bool _qlDlm_growMergeBuffer(DlmMergeBuffer& buffer) {
  if (buffer.capacity > UINT32_MAX / 2 / sizeof(DWORD)) return false;
  const std::uint32_t capacity = buffer.capacity == 0 ? kFirstMergeWords : buffer.capacity * 2;
  void* words = _qlGlob_heap.realloc(buffer.words, std::size_t{capacity} * sizeof(DWORD));
  if (words == nullptr) return false;
  buffer.words = static_cast<DWORD*>(words);
  buffer.capacity = capacity;
  return true;
}

void _qlDlm_freeMergeBuffer(DlmMergeBuffer& buffer) {
  std::lock_guard<std::mutex> hold(buffer.lock);
  _qlGlob_heap.free(buffer.words);
  buffer.words = nullptr;
  buffer.capacity = 0;
}

const DWORD* _qlDlm_mergeStrips(DlmMergeBuffer& buffer, std::int32_t* mode, std::uint32_t* numWords,
                                std::uint32_t v, const DWORD* block, std::int32_t edgeFlag) {
  // A segment that ends in an incomplete triangle leaves current values
  // behind that a rewrite would drop: such a block stays as it is.
  if (!wholeSegments(block, *numWords, v, 3)) return nullptr;
  MergeWriter out(buffer, v, *numWords != 0 ? block[0] & kCarriedControlBits : 0);
  const std::uint32_t triangleWords = 3 * v;
  // A strip draws every edge of its triangles: a triangle one of whose
  // records hides its edge takes no part in one.
  const auto showsEveryEdge = [edgeFlag, v](const DWORD* triangle) {
    if (edgeFlag < 0 || static_cast<std::uint32_t>(edgeFlag) >= v) return true;
    for (std::uint32_t corner = 0; corner < 3; ++corner) {
      if (triangle[corner * v + static_cast<std::uint32_t>(edgeFlag)] == 0) return false;
    }
    return true;
  };
  for (std::uint32_t at = 0; at < *numWords; at += block[at + 1]) {
    const DWORD* first = block + at + DLM_SEGMENT_HEADER_WORDS;
    const std::uint32_t triangles = (block[at + 1] - DLM_SEGMENT_HEADER_WORDS) / triangleWords;
    std::uint32_t t = 0;
    while (t < triangles) {
      const DWORD* a = first + t * triangleWords;
      // The members that follow a in the segment as OpenGL's strip of a's
      // records would yield them.
      std::uint32_t members = 1;
      const bool aShowsEveryEdge = showsEveryEdge(a);
      while (aShowsEveryEdge && t + members < triangles && showsEveryEdge(a + members * triangleWords) &&
             continuesStrip(a + (members - 1) * triangleWords, a + members * triangleWords, members, v)) {
        ++members;
      }
      if (members >= 3) {
        // s_0, s_1, s_2 are a's corners; each further member adds its corner 2.
        if (!out.open(GL_TRIANGLE_STRIP) || !out.put(a, 3)) return nullptr;
        for (std::uint32_t member = 1; member < members; ++member) {
          if (!out.put(a + member * triangleWords + 2 * v, 1)) return nullptr;
        }
        t += members;
      } else {
        // A triangle that starts no strip of three, or only one of two.
        if (!out.inRun() && !out.open(GL_TRIANGLES)) return nullptr;
        if (!out.put(a, 3)) return nullptr;
        t += 1;
      }
    }
  }
  *numWords = out.words();
  if (out.beginsWithStrip()) *mode = GL_TRIANGLE_STRIP;
  return buffer.words;
}

void _qlDlm_concatPrimitives(std::int32_t*, std::uint32_t* numWords, std::uint32_t v, DWORD* block) {
  if (*numWords == 0 || !wholeSegments(block, *numWords, v, 1)) return;
  const std::uint32_t end = *numWords;
  std::uint32_t kept = 0;            // header of the strip kept last (P)
  std::uint32_t out = block[1];      // end of the compacted words
  for (std::uint32_t at = out; at < end;) {
    const DWORD length = block[at + 1];
    const std::uint32_t keptRecords = (block[kept + 1] - DLM_SEGMENT_HEADER_WORDS) / v;
    const std::uint32_t records = (length - DLM_SEGMENT_HEADER_WORDS) / v;
    // With an even count before them, the joined strip's members from P's
    // last two records on are the segment's own, in its winding.
    if (keptRecords >= 3 && keptRecords % 2 == 0 && records >= 3 &&
        sameRecord(block + out - 2 * v, block + at + DLM_SEGMENT_HEADER_WORDS, 2 * v)) {
      const std::uint32_t moved = length - DLM_SEGMENT_HEADER_WORDS - 2 * v;
      std::memmove(block + out, block + at + DLM_SEGMENT_HEADER_WORDS + 2 * v, moved * sizeof(DWORD));
      block[kept + 1] += moved;
      out += moved;
    } else {
      std::memmove(block + out, block + at, length * sizeof(DWORD));
      kept = out;
      out += length;
    }
    at += length;
  }
  *numWords = out;
}

void _qlDlm_rewritePrimitive(std::int32_t* mode, DWORD flags, std::uint32_t* numWords, std::uint32_t v,
                             DWORD* block, bool edgesHidden) {
  // Records without a vertex only set current values: nothing to join.
  if ((flags & kVertexBits) == 0) return;
  if (*mode == GL_TRIANGLES) {
    // Every triangle of records without a flag of their own hides its
    // edges: none joins a strip.
    if ((flags & DLMF_EDGE_FLAG) == 0 && edgesHidden) return;
    // The edge flag follows the material in a record.
    constexpr DWORD kMaterial = DLMF_ATTRIBUTES & ~(2 * DLMF_EDGE_FLAG - 1);
    const std::int32_t edgeFlag =
        (flags & DLMF_EDGE_FLAG) != 0 ? static_cast<std::int32_t>(_qlDlm_recordWords(flags & kMaterial)) : -1;
    std::lock_guard<std::mutex> hold(_qlDlm_mergeBuffer.lock);
    std::int32_t merged = *mode;
    std::uint32_t words = *numWords;
    const DWORD* result = _qlDlm_mergeStrips(_qlDlm_mergeBuffer, &merged, &words, v, block, edgeFlag);
    if (result == nullptr || words > *numWords) return;
    std::memcpy(block, result, words * sizeof(DWORD));
    *numWords = words;
    *mode = merged;
  } else if (*mode == GL_TRIANGLE_STRIP) {
    _qlDlm_concatPrimitives(mode, numWords, v, block);
  }
}
