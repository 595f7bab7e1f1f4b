// The calls a list replays through the recording module's immediate
// entries, as values: glBegin and glEnd as recorded, and each vertex block
// handed to slot 339 read as that slot reads it (its segments' glEnd and
// glBegin, then each record's attribute calls in record order).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gl/gl.h"
#include "support/fake_device_module.h"
#include "icd/dlm_vertex_block.h"

namespace dlmtest {

// Equality is memberwise over all fields, so an expected call must leave unused components at
// zero, as the reader does, and compares floats by value: a NaN component makes two calls unequal.
struct GlCall {
  enum Kind { Begin, End, Color, Index, Normal, TexCoord, Vertex, EdgeFlag, Other };
  Kind kind = Other;
  GLenum mode = 0;  // glBegin
  int n = 0;        // components given
  std::array<float, 4> v{};
  std::string name;  // an unexpected call

  static GlCall begin(GLenum mode) { return {Begin, mode, 0, {}, {}}; }
  static GlCall end() { return {End, 0, 0, {}, {}}; }
  static GlCall of(Kind kind, int n, std::array<float, 4> v) { return {kind, 0, n, v, {}}; }
  static GlCall vertex(int n, std::array<float, 4> v) { return of(Vertex, n, v); }
  bool operator==(const GlCall&) const = default;
};

inline void PrintTo(const GlCall& call, std::ostream* out) {
  // Indexed by kind, so the order must follow the enum; the last entry ends in a space because the
  // name of an unexpected call follows it.
  static const char* const kNames[] = {"glBegin", "glEnd", "glColor", "glIndex", "glNormal",
                                       "glTexCoord", "glVertex", "glEdgeFlag", "other "};
  *out << kNames[call.kind] << call.name;
  if (call.kind == GlCall::Begin) *out << "(" << call.mode << ")";
  if (call.n > 0) {
    *out << call.n << "(";
    for (int i = 0; i < call.n; ++i) *out << (i > 0 ? ", " : "") << call.v[i];
    *out << ")";
  }
}

// The calls of one block of the layout.
inline void readVertexBlock(DWORD flags, DWORD numVerts, DWORD vertexSize, const DWORD* data,
                            std::vector<GlCall>& calls) {
  // Takes the words' bits as floats without converting them; components past n stay zero so that
  // whole-call comparison works.
  auto value = [](const DWORD* at, int n) {
    std::array<float, 4> v{};
    for (int i = 0; i < n; ++i) v[i] = std::bit_cast<float>(at[i]);
    return v;
  };
  DWORD at = 0;
  // Despite its name, numVerts is compared with a word offset, so it bounds the block in words,
  // headers included.
  while (at + DLM_SEGMENT_HEADER_WORDS <= numVerts) {
    const DWORD control = data[at];
    const DWORD length = data[at + 1];
    // A length shorter than the header could not move past it, and a length of zero would loop
    // forever, so reading stops with a marker call.
    if (length < DLM_SEGMENT_HEADER_WORDS) {
      calls.push_back({GlCall::Other, 0, 0, {}, "bad segment length"});
      return;
    }
    // A segment without this bit adds its vertices to the primitive already open.
    if ((control & DLM_SEGMENT_BEGINS) != 0) {
      calls.push_back(GlCall::end());
      calls.push_back(GlCall::begin(control & DLM_SEGMENT_MODE));
    }
    // The segment length counts its header. With a vertex size of 3, a segment of header plus 7
    // words gives two records and the odd word is skipped; a zero vertex size would never advance.
    for (DWORD record = at + DLM_SEGMENT_HEADER_WORDS; vertexSize != 0 && record + vertexSize <= at + length;
         record += vertexSize) {
      const DWORD* word = data + record;
      // Records with any of these bits are not decoded: one marker call stands for the rest of the
      // block.
      if ((flags & 0x3FFC000) != 0) {
        calls.push_back({GlCall::Other, 0, 0, {}, "material"});
        return;
      }
      // The edge flag is a whole number converted to float, so a word of 1 reads as 1.0, unlike
      // the attributes taken by their bits.
      if ((flags & DLMF_EDGE_FLAG) != 0) calls.push_back(GlCall::of(GlCall::EdgeFlag, 1, {float(*word++)}));
      // Tried from four components down, and at most one is read: the bit DLMF_TEXCOORD1 << 1
      // gives n = 2 and takes two words.
      for (int n = 4; n >= 1; --n) {
        if ((flags & (DLMF_TEXCOORD1 << (n - 1))) != 0) {
          calls.push_back(GlCall::of(GlCall::TexCoord, n, value(word, n)));
          word += n;
          break;
        }
      }
      // An index fills three words, with its value in the third.
      if ((flags & DLMF_INDEX) != 0) {
        calls.push_back(GlCall::of(GlCall::Index, 1, value(word + 2, 1)));
        word += 3;
      }
      if ((flags & DLMF_COLOR4) != 0) {
        calls.push_back(GlCall::of(GlCall::Color, 4, value(word, 4)));
        word += 4;
      } else if ((flags & DLMF_COLOR3) != 0) {
        calls.push_back(GlCall::of(GlCall::Color, 3, value(word, 3)));
        word += 3;
      }
      if ((flags & DLMF_NORMAL) != 0) {
        calls.push_back(GlCall::of(GlCall::Normal, 3, value(word, 3)));
        word += 3;
      }
      // The position comes last in a record, so word need not move on; the next record starts from
      // the vertex size.
      if ((flags & DLMF_VERTEX3) != 0) {
        calls.push_back(GlCall::vertex(3, value(word, 3)));
      } else if ((flags & DLMF_VERTEX2) != 0) {
        calls.push_back(GlCall::vertex(2, value(word, 2)));
      } else if ((flags & DLMF_VERTEX4) != 0) {
        calls.push_back(GlCall::vertex(4, value(word, 4)));
      }
    }
    at += length;
  }
}

// The recorded immediate calls as values: glBegin, glEnd and the vertex
// blocks; any other call is kept by its text.
inline std::vector<GlCall> callsOf(const std::vector<qltest::DsmCall>& recorded) {
  std::vector<GlCall> calls;
  for (const qltest::DsmCall& call : recorded) {
    if (call.slot == "immediate.glBegin") {
      calls.push_back(GlCall::begin(static_cast<GLenum>(std::stoul(call.args[0]))));
    } else if (call.slot == "immediate.glEnd") {
      calls.push_back(GlCall::end());
    } else if (call.slot == "immediate.ExecuteVertexBlock") {
      // The block's words are read here, not when the call was recorded, so the memory behind the
      // pointer must still hold them.
      readVertexBlock(static_cast<DWORD>(std::stoul(call.args[0])), static_cast<DWORD>(std::stoul(call.args[1])),
                      static_cast<DWORD>(std::stoul(call.args[2])), qltest::argumentPointer<const DWORD>(call.args[3]),
                      calls);
    } else {
      calls.push_back({GlCall::Other, 0, 0, {}, call.text});
    }
  }
  return calls;
}

}  // namespace dlmtest
