// A context on the software vertex path (the recording device module has no
// geometry accelerator) whose cache hand-offs are kept: each batch as the
// pipeline receives it, with the values of the groups the batch carries,
// and the GL current values as one list of numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "core/ogl_current.h"
#include "icd/gl_exports.h"
#include "pcm_fixture.h"
#include "pipeline/pcm_hand_off.h"
#include "pipeline/pcm_immediate.h"

namespace pcmtest {

// One cache entry as handed over: the groups the batch did not give are
// left 0, so entries compare by what the pipeline may read.
struct Entry {
  DWORD given = 0;
  GLfloat position[4] = {};
  GLfloat normal[3] = {};
  GLfloat color[4] = {};
  GLfloat index = 0;
  GLfloat texCoord[4] = {};
  DWORD edgeFlag = 0;
  GLfloat front[20] = {};
  GLfloat back[20] = {};
  bool operator==(const Entry& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

struct Batch {
  DWORD primitive = 0;
  DWORD count = 0;
  DWORD continued = 0;
  DWORD loopPending = 0;
  DWORD anyGiven = 0;
  DWORD allGiven = 0;
  std::vector<Entry> entries;
  bool operator==(const Batch&) const = default;

  // The vertices handed over, by the x of their positions.
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const Entry& entry : entries) out.push_back(static_cast<int>(entry.position[0]));
    return out;
  }
};

inline void PrintTo(const Batch& batch, std::ostream* out) {
  *out << "{primitive " << batch.primitive << ", count " << batch.count << ", continued " << batch.continued
       << ", loopPending " << batch.loopPending << std::hex << ", anyGiven 0x" << batch.anyGiven << ", allGiven 0x"
       << batch.allGiven << std::dec << "}";
}

inline std::vector<Batch>& batches() {
  static std::vector<Batch>& kept = *new std::vector<Batch>;
  return kept;
}

inline Entry entryOf(const PcmVertexCache& cache, DWORD k) {
  const DWORD any = cache.anyGiven;
  Entry entry;
  entry.given = cache.given[k];
  auto copy = [](auto& to, const auto& from) { std::memcpy(&to, &from, sizeof to); };
  if ((cache.given[k] & PCM_GIVEN_XY) != 0) copy(entry.position, cache.positions[k]);
  if ((any & PCM_GIVEN_NORMAL) != 0) copy(entry.normal, cache.normals[k]);
  if ((any & (PCM_GIVEN_RGB | PCM_GIVEN_ALPHA)) != 0) copy(entry.color, cache.colors[k]);
  if ((any & PCM_GIVEN_INDEX) != 0) entry.index = cache.indexes[k];
  if ((any & PCM_GIVEN_TEXCOORDS) != 0) copy(entry.texCoord, cache.texCoords[k]);
  if ((any & PCM_GIVEN_EDGE_FLAG) != 0) entry.edgeFlag = cache.edgeFlags[k];
  if ((any & PCM_GIVEN_FRONT_MATERIAL) != 0) copy(entry.front, cache.frontMaterials[k]);
  if ((any & PCM_GIVEN_BACK_MATERIAL) != 0) copy(entry.back, cache.backMaterials[k]);
  return entry;
}

inline void keepBatch(IcdContext*, const PcmVertexCache& cache) {
  Batch batch{cache.primitive, cache.count, cache.continued, cache.loopPending, cache.anyGiven, cache.allGiven, {}};
  for (DWORD k = 0; k < cache.count; ++k) batch.entries.push_back(entryOf(cache, k));
  batches().push_back(std::move(batch));
}

class CacheTest : public PcmTest {
 protected:
  void SetUp() override {
    PcmTest::SetUp();
    ASSERT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
    batches().clear();
    _qlPcm_observeHandOff(&keepBatch);
  }
  void TearDown() override {
    _qlPcm_observeHandOff(nullptr);
    batches().clear();
    PcmTest::TearDown();
  }

  PcmVertexCache& cache() { return *pcm->cache; }

  // The GL current values: normal, colour, index, texture coordinates, edge
  // flag, front and back material.
  icdtest::Values currentValues() const {
    const OglCurrentState& c = ogl->current;
    const PcmMaterial& f = ogl->lighting.base.frontMaterial;
    const PcmMaterial& b = ogl->lighting.base.backMaterial;
    return icdtest::values(c.currentNormal, c.currentColor, c.currentIndex, c.currentTexCoord, c.currentEdgeFlag,
                           f.ambient, f.diffuse, f.specular, f.emission, f.shininess, f.colorIndexes, b.ambient,
                           b.diffuse, b.specular, b.emission, b.shininess, b.colorIndexes);
  }
  // What a sequence of calls hands over, leaves current and records as its
  // error, from the default current values.
  struct Outcome {
    std::vector<Batch> batches;
    icdtest::Values current;
    GLenum error;
    bool operator==(const Outcome&) const = default;
  };
  Outcome outcome(const std::function<void()>& calls) {
    _qlOgl_initCurrentDefaults(ogl);
    takeBatches();
    calls();
    return {takeBatches(), currentValues(), error()};
  }

  // The batches handed over since the last call; they are forgotten.
  std::vector<Batch> takeBatches() {
    std::vector<Batch> taken = std::move(batches());
    batches().clear();
    return taken;
  }
};

}  // namespace pcmtest
