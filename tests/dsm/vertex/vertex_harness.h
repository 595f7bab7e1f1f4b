// The module's vertex entries called directly on a current context with two
// command buffers: the words a call wrote, and the GL errors recorded.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/dsm_harness.h"
#include "qlp/board/stream.h"

namespace vertextest {

class VertexTest : public dsmtest::DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    buffers.attach(record());
    context.di.setError = &recordError;
    errors().clear();
  }

  static std::vector<GLenum>& errors() {
    static std::vector<GLenum>& list = *new std::vector<GLenum>;
    return list;
  }
  static void recordError(GLenum code) { errors().push_back(code); }

  // The write position now; words() gives what was written since.
  void mark() { from_ = record()->cmdPtr; }
  std::vector<DWORD> words() const { return {from_, record()->cmdPtr}; }
  std::vector<qlp::board::RegWrite> writes() const {
    std::vector<DWORD> w = words();
    std::vector<qlp::board::RegWrite> result = qlp::board::decode(w);
    for (auto& write : result) write.word = 0;
    return result;
  }

  dsmtest::CommandBuffers buffers{65536};

 private:
  DWORD* from_ = nullptr;
};

}  // namespace vertextest
