// Rewriting the vertex block of a complete packed primitive before its
// command is built, when the list optimisation setting asks for it:
// separate triangles become runs of triangles and triangle strips, and
// consecutive triangle strips that continue one another become one strip.
// Every triangle replays as it was given: the same records, in the same
// order, so its winding and its last (flat-shading) vertex stay.
#pragma once

#include <cstdint>
#include <mutex>

#include "win32/types.h"

// Working storage of a merge: a block of words and its capacity in words.
// The process has one, `_qlDlm_mergeBuffer`; a merge holds its lock.
struct DlmMergeBuffer {
  std::mutex lock;
  DWORD* words = nullptr;
  std::uint32_t capacity = 0;
};

extern DlmMergeBuffer _qlDlm_mergeBuffer;

// Whether record a_i equals record b_j and record a_((i + d + 1) mod 3)
// equals record b_((j - d + 2) mod 3), as 32-bit patterns; a and b are
// triangles (three consecutive records of v words), d is 0 or 1.
bool _qlDlm_matchStripEdge(const DWORD* a, int i, const DWORD* b, int j, std::uint32_t v, int d);

// The buffer's growth step: 128 words the first time, then twice its
// capacity, its contents kept. False, with the buffer as it was, without
// memory.
bool _qlDlm_growMergeBuffer(DlmMergeBuffer& buffer);
// Frees the buffer's words (the process's buffer when the library unloads).
void _qlDlm_freeMergeBuffer(DlmMergeBuffer& buffer);

// Rebuilds a GL_TRIANGLES block of records of v words into the buffer (the
// caller holds its lock): triangle runs, and a strip for every three or more
// consecutive triangles of one segment that OpenGL's own strip yields in
// their given vertex order, none of whose records hides its edge (word
// edgeFlag of a record is its edge flag; -1: the records hold none).
// Returns the new block, its word count through numWords and, when it
// begins with a strip, GL_TRIANGLE_STRIP through mode. Null, with nothing
// changed, when the buffer cannot grow or the block is not made of whole
// triangles.
const DWORD* _qlDlm_mergeStrips(DlmMergeBuffer& buffer, std::int32_t* mode, std::uint32_t* numWords,
                                std::uint32_t v, const DWORD* block, std::int32_t edgeFlag = -1);
// Joins, in place, each strip segment of a GL_TRIANGLE_STRIP block to the
// strip kept before it when that one has an even count of at least four
// records whose last two equal the segment's first two (and the segment has
// at least three). The new word count comes back through numWords; the mode
// stays.
void _qlDlm_concatPrimitives(std::int32_t* mode, std::uint32_t* numWords, std::uint32_t v, DWORD* block);

// The rewrite of a piece of whole primitives (layout flags, mode, word count
// and records of v words): a triangle block is merged when the result is no
// longer, a strip block concatenated; other modes, and records without a
// vertex, stay as they are. edgesHidden: records that hold no edge flag
// take a false one (the list set it so before them), and their triangles
// are not merged.
void _qlDlm_rewritePrimitive(std::int32_t* mode, DWORD flags, std::uint32_t* numWords, std::uint32_t v,
                             DWORD* block, bool edgesHidden = false);
