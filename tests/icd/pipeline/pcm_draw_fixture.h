// A context on the software vertex path whose recording device module keeps
// every rasterizer call: the slot, the vertex-data word rasterSetup got,
// the primitive count and, for each header the run holds, its vertex count,
// flags, cache entries and a copy of each vertex as the slot read it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pcm_fixture.h"
#include "pipeline/pcm_hand_off.h"

namespace pcmtest {

// One header as a rasterizer slot read it.
struct Header {
  DWORD vertices;
  DWORD flags;
  bool operator==(const Header&) const = default;
};

// One rasterizer call.
struct Draw {
  std::string slot;
  DWORD vertexData;
  int primitives;
  std::vector<Header> headers;
  std::vector<std::vector<DWORD>> members;   // the cache entries of each header's blocks
  std::vector<std::vector<GLfloat>> colors;  // the colour of each header's vertices, in order
  std::vector<std::vector<PcmVertex>> vertices;
};

inline std::vector<Draw>& draws() {
  static std::vector<Draw>& kept = *new std::vector<Draw>;
  return kept;
}
inline DWORD& lastVertexData() {
  static DWORD word = 0;
  return word;
}

inline void keepDraw(const qltest::DsmCall& call) {
  auto* run = qltest::argumentPointer<PcmPipelineRun>(call.args[3]);
  Draw draw{call.slot, lastVertexData(), std::stoi(call.args[2]), {}, {}, {}, {}};
  for (int p = 0; p < draw.primitives; ++p) {
    const PcmPrimHeader& h = run->header[p];
    draw.headers.push_back({h.numVertices, h.flags});
    std::vector<DWORD> entries;
    std::vector<GLfloat> colors;
    std::vector<PcmVertex> vertices;
    for (DWORD i = 0; i < h.numVertices; ++i) {
      entries.push_back(h.blocks[i].index);
      for (GLfloat c : h.blocks[i].vertex->color) colors.push_back(c);
      vertices.push_back(*h.blocks[i].vertex);
    }
    draw.members.push_back(entries);
    draw.colors.push_back(colors);
    draw.vertices.push_back(vertices);
  }
  draws().push_back(std::move(draw));
}

class DrawTest : public PcmTest {
 protected:
  void SetUp() override {
    PcmTest::SetUp();
    ASSERT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
    draws().clear();
    module().onCall("rasterSetup", [](const qltest::DsmCall& call) {
      lastVertexData() = *qltest::argumentPointer<DWORD>(call.args[1]);
    });
    for (int i = 0; i < DSM_RASTERIZE_FRONT_SLOTS; ++i) {
      module().onCall("rasterizeFront[" + std::to_string(i) + "]", &keepDraw);
    }
    for (int i = 0; i < DSM_RASTERIZE_BACK_SLOTS; ++i) {
      module().onCall("rasterizeBack[" + std::to_string(i) + "]", &keepDraw);
    }
  }
  void TearDown() override {
    draws().clear();
    PcmTest::TearDown();
  }
  std::vector<Draw> take() {
    std::vector<Draw> taken = std::move(draws());
    draws().clear();
    return taken;
  }
};

}  // namespace pcmtest
