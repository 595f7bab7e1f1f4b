// Packed vertex blocks built in the documented format, and a gl-call table
// that records the calls a replay makes.
#pragma once

#include <bit>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "gl/gl.h"
#include "icd/dlm_vertex_block.h"
#include "vertex/gl_calls.h"
#include "win32/types.h"

namespace listtest {

inline DWORD f(float v) { return std::bit_cast<DWORD>(v); }

// A block: runs of records. run() opens a run (with `mode` it begins that
// primitive), add() appends one record's words to the open run.
class Block {
 public:
  Block& run(int mode = -1) {
    open_ = words_.size();
    words_.push_back(mode < 0 ? 0 : DLM_SEGMENT_BEGINS | static_cast<DWORD>(mode));
    words_.push_back(DLM_SEGMENT_HEADER_WORDS);
    return *this;
  }
  Block& add(const std::vector<DWORD>& record) {
    words_.insert(words_.end(), record.begin(), record.end());
    words_[open_ + 1] += static_cast<DWORD>(record.size());
    return *this;
  }
  const DWORD* data() const { return words_.data(); }
  DWORD size() const { return static_cast<DWORD>(words_.size()); }
  std::vector<DWORD>& words() { return words_; }

 private:
  std::vector<DWORD> words_;
  std::size_t open_ = 0;
};

// One gl call: its name and its arguments as floats (enums and bytes as
// their values).
struct GlCall {
  std::string name;
  std::vector<float> args;
  bool operator==(const GlCall&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const GlCall& c) {
  out << c.name << "(";
  for (std::size_t i = 0; i < c.args.size(); ++i) out << (i != 0 ? ", " : "") << c.args[i];
  return out << ")";
}

inline std::vector<GlCall>& recorded() {
  static std::vector<GlCall>& calls = *new std::vector<GlCall>;
  return calls;
}

template <int N>
void put(const char* name, const GLfloat* v) {
  recorded().push_back({name, std::vector<float>(v, v + N)});
}
template <int N>
void putBytes(const char* name, const GLubyte* v) {
  std::vector<float> args;
  for (int i = 0; i < N; ++i) args.push_back(v[i]);
  recorded().push_back({name, args});
}

inline const DsmGlCalls kRecordingCalls = {
    [](GLenum mode) {
      recorded().push_back({"Begin", {static_cast<float>(mode)}});
    },
    [] {
      recorded().push_back({"End", {}});
    },
    [](const GLfloat* v) { put<3>("Normal3fv", v); },
    [](const GLfloat* v) { put<3>("Color3fv", v); },
    [](const GLfloat* v) { put<4>("Color4fv", v); },
    [](const GLubyte* v) { putBytes<3>("Color3ubv", v); },
    [](const GLubyte* v) { putBytes<4>("Color4ubv", v); },
    [](const GLfloat* v) { put<1>("Indexfv", v); },
    [](const GLfloat* v) { put<1>("TexCoord1fv", v); },
    [](const GLfloat* v) { put<2>("TexCoord2fv", v); },
    [](const GLfloat* v) { put<3>("TexCoord3fv", v); },
    [](const GLfloat* v) { put<4>("TexCoord4fv", v); },
    [](const GLboolean* flag) {
      recorded().push_back({"EdgeFlagv", {static_cast<float>(*flag)}});
    },
    [](const GLfloat* v) { put<3>("Vertex3fv", v); },
    [](GLenum face, GLenum pname, const GLfloat* v) {
      const int n = pname == GL_SHININESS ? 1 : pname == GL_COLOR_INDEXES ? 3 : 4;
      std::vector<float> args = {static_cast<float>(face), static_cast<float>(pname)};
      args.insert(args.end(), v, v + n);
      recorded().push_back({"Materialfv", args});
    },
};

}  // namespace listtest
