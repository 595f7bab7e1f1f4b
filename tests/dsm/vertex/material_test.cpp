// glMaterial on the hardware: the refused calls, the words of each
// property and of the shininess, the faces colour material tracks, what the
// private record and the shadow keep, and the shininess table filled once
// under concurrent first use.
#include "vertex/material.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "vertex/immediate_tables.h"
#include "vertex/vertex_harness.h"

namespace {

// Runs tables of material calls through both immediate-mode entry tables and compares the command
// words, GL errors and private record that result. A call is a closure over the table, so one row
// can serve the plain and the shadowing entries in turn. mark() sets the point from which words()
// reports, so it has to come just before the call under test. Expected floats are compared as bit
// patterns, because the command buffer holds raw DWORDs. The last test leaves the hardware harness
// aside and works on a table object of its own.
DWORD bits(float value) { return std::bit_cast<DWORD>(value); }

using Call = std::function<void(const DsmImmediateTable&)>;

// The order matters: written() takes index 0 as the plain half and index 1 as the shadowing half,
// which therefore runs last.
const DsmImmediateTable* const kHalves[] = {&_qlTalvorDSM_immediateProcsPlain, &_qlTalvorDSM_immediateProcsShadowing};

class Material : public vertextest::VertexTest {
 protected:
  // The words of a call on each half: they must agree.
  std::vector<DWORD> written(const Call& call) {
    // The same call is made twice in a row, so this also requires that a repeated, unchanged
    // material is written again in full.
    std::vector<DWORD> result[2];
    for (int h = 0; h < 2; ++h) {
      mark();
      call(*kHalves[h]);
      result[h] = words();
    }
    EXPECT_EQ(result[1], result[0]) << "the shadowing entry writes other words";
    return result[0];
  }
};

// One refused call and the single error it must leave behind.
struct RefusedCase {
  const char* what;
  Call call;
  GLenum error;
};

TEST_F(Material, RefusedCallsRecordTheirErrorAndWriteNothing) {
  // Every ordered comparison with NaN is false, so a range test written as "below 0 or above 128"
  // would let it pass. Both signs are tried.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A valid colour, so that in the rows using it only the name or the face can be the cause of the
  // refusal.
  const GLfloat colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  // One element long, because shininess takes a single value from the array.
  const GLfloat big[1] = {129.0f};
  const GLint negative[1] = {-1};
  const RefusedCase cases[] = {
      {"shininess 128.5", [](auto& t) { t.glMaterialf(GL_FRONT, GL_SHININESS, 128.5f); }, GL_INVALID_VALUE},
      {"shininess -1", [](auto& t) { t.glMaterialf(GL_FRONT, GL_SHININESS, -1.0f); }, GL_INVALID_VALUE},
      {"shininess NaN", [nan](auto& t) { t.glMaterialf(GL_FRONT, GL_SHININESS, nan); }, GL_INVALID_VALUE},
      {"shininess -NaN", [nan](auto& t) { t.glMaterialf(GL_BACK, GL_SHININESS, -nan); }, GL_INVALID_VALUE},
      {"shininess 129 (fv)", [&](auto& t) { t.glMaterialfv(GL_FRONT, GL_SHININESS, big); }, GL_INVALID_VALUE},
      {"shininess 129 (i)", [](auto& t) { t.glMateriali(GL_FRONT, GL_SHININESS, 129); }, GL_INVALID_VALUE},
      {"shininess -1 (i)", [](auto& t) { t.glMateriali(GL_BACK, GL_SHININESS, -1); }, GL_INVALID_VALUE},
      {"shininess -1 (iv)", [&](auto& t) { t.glMaterialiv(GL_FRONT, GL_SHININESS, negative); }, GL_INVALID_VALUE},
      {"ambient through glMaterialf", [](auto& t) { t.glMaterialf(GL_FRONT, GL_AMBIENT, 1.0f); }, GL_INVALID_ENUM},
      {"ambient through glMateriali", [](auto& t) { t.glMateriali(GL_FRONT, GL_AMBIENT, 1); }, GL_INVALID_ENUM},
      {"unknown name", [&](auto& t) { t.glMaterialfv(GL_FRONT, GL_POSITION, colour); }, GL_INVALID_ENUM},
      {"unknown face", [&](auto& t) { t.glMaterialfv(GL_LEFT, GL_AMBIENT, colour); }, GL_INVALID_ENUM},
      // The face is checked first, then the name, then the value.
      {"unknown face, bad value", [](auto& t) { t.glMaterialf(0, GL_SHININESS, -1.0f); }, GL_INVALID_ENUM},
      {"unknown name, bad face", [&](auto& t) { t.glMaterialiv(0, 0, negative); }, GL_INVALID_ENUM},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const DsmImmediateTable* half : kHalves) {
      // A non-zero pattern makes a stray write visible even if it stores zeros, which a cleared
      // shadow would hide.
      std::memset(static_cast<void*>(&record()->attributeShadow), 0x5A, sizeof record()->attributeShadow);
      DsmAttributeShadow before = record()->attributeShadow;
      // Cleared for each half, since the comparison below wants exactly one error from this call
      // alone.
      errors().clear();
      mark();
      c.call(*half);
      EXPECT_TRUE(words().empty());
      EXPECT_EQ(errors(), std::vector<GLenum>{c.error});
      EXPECT_EQ(std::memcmp(&record()->attributeShadow, &before, sizeof before), 0);
    }
  }
}

// A call and the exact words it must write, headers included; an empty list means the call is
// accepted but writes nothing.
struct WordsCase {
  const char* what;
  Call call;
  std::vector<DWORD> expected;
};

TEST_F(Material, PropertiesAndShininessWords) {
  // The word sent for a shininess s is 2^(-9/s): 3 gives 2^-3 = 0.125. It is computed in double
  // and rounded once to float, since the comparison is by bits.
  const float v25 = static_cast<float>(std::pow(0x1p-9, 1.0 / 2.5));
  const float v5 = static_cast<float>(std::pow(0x1p-9, 1.0 / 5));
  // Four different values, so that swapped or repeated components show up in the words.
  const GLfloat c[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  // The ends of the integer range map to 1.0 and -1.0. Zero does not map to 0: GL's (2c + 1) /
  // (2^32 - 1) gives about 2^-32, the word named tiny below.
  const GLint ends[4] = {INT_MAX, 0, 0, INT_MIN};
  const GLint five[1] = {5};
  // Negative zero is not below zero, so it passes the range check and must give the same words as
  // 0.0.
  const GLfloat zero[1] = {-0.0f};
  const DWORD r = bits(0.1f), g = bits(0.2f), b = bits(0.3f), a = bits(0.4f);
  const DWORD tiny = bits(0x1p-32f);
  // The top five bits of a header count its data words: 0x18C80C00 >> 27 is 3. Back-face registers
  // lie 0x100 above the front ones. A whole shininess goes as two one-word packets, the second
  // holding the exponent as an integer; a fractional one such as 2.5 goes as one packet of two
  // floats. Diffuse alone sends its alpha, in a packet of its own. With both faces and both
  // properties, ambient goes out for front and back before diffuse does.
  const WordsCase cases[] = {
      {"shininess 3.0",
       [](auto& t) { t.glMaterialf(GL_FRONT, GL_SHININESS, 3.0f); },
       {0x08C80C30, bits(0.125f), 0x08C80C38, 3}},
      {"shininess 0.0",
       [](auto& t) { t.glMaterialf(GL_BACK, GL_SHININESS, 0.0f); },
       {0x08C80D30, 0x1C971DA0, 0x08C80D38, 0}},
      {"shininess -0.0",
       [&](auto& t) { t.glMaterialfv(GL_BACK, GL_SHININESS, zero); },
       {0x08C80D30, 0x1C971DA0, 0x08C80D38, 0}},
      {"shininess 128",
       [](auto& t) { t.glMateriali(GL_FRONT, GL_SHININESS, 128); },
       {0x08C80C30, bits(static_cast<float>(std::pow(0x1p-9, 1.0 / 128))), 0x08C80C38, 128}},
      {"shininess 2.5, both faces",
       [](auto& t) { t.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 2.5f); },
       {0x10C80C30, bits(v25), bits(2.5f), 0x10C80D30, bits(v25), bits(2.5f)}},
      {"shininess {5} (iv)",
       [&](auto& t) { t.glMaterialiv(GL_FRONT, GL_SHININESS, five); },
       {0x08C80C30, bits(v5), 0x08C80C38, 5}},
      {"ambient", [&](auto& t) { t.glMaterialfv(GL_FRONT, GL_AMBIENT, c); }, {0x18C80C00, r, g, b}},
      {"diffuse, back", [&](auto& t) { t.glMaterialfv(GL_BACK, GL_DIFFUSE, c); }, {0x18C80D0C, r, g, b, 0x08C80D3C, a}},
      {"specular, both faces",
       [&](auto& t) { t.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c); },
       {0x18C80C18, r, g, b, 0x18C80D18, r, g, b}},
      {"emission", [&](auto& t) { t.glMaterialfv(GL_FRONT, GL_EMISSION, c); }, {0x18C80C24, r, g, b}},
      {"ambient and diffuse, both faces",
       [&](auto& t) { t.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, c); },
       {0x18C80C00, r, g,          b, 0x18C80D00, r, g, b, 0x18C80C0C, r,
        g,          b, 0x08C80C3C, a, 0x18C80D0C, r, g, b, 0x08C80D3C, a}},
      {"integer diffuse",
       [&](auto& t) { t.glMaterialiv(GL_FRONT, GL_DIFFUSE, ends); },
       {0x18C80C0C, bits(1.0f), tiny, tiny, 0x08C80C3C, bits(-1.0f)}},
      {"colour indexes", [&](auto& t) { t.glMaterialfv(GL_BACK, GL_COLOR_INDEXES, c); }, {}},
  };
  for (const WordsCase& w : cases) {
    SCOPED_TRACE(w.what);
    errors().clear();
    EXPECT_EQ(written(w.call), w.expected);
    EXPECT_TRUE(errors().empty());
  }
}

// What the private record keeps: the alphas the hardware does not take and
// the colour indexes; the shadowing entries also the colours and the
// shininess as sent.
TEST_F(Material, RecordAndShadowKeepWhatWasSent) {
  // Distinct components again, with alpha 0.4 easy to tell from the slots that stay zero.
  const GLfloat c[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const GLint ends[4] = {INT_MAX, 0, 0, INT_MIN};
  // Indexes are kept as plain numbers, 1 as 1.0, without the scaling integer colours get.
  const GLint indexes[3] = {1, 2, 3};
  const DsmImmediateTable& t = _qlTalvorDSM_immediateProcsShadowing;
  t.glMaterialfv(GL_FRONT, GL_AMBIENT, c);
  t.glMaterialiv(GL_BACK, GL_SPECULAR, ends);
  t.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
  t.glMaterialiv(GL_BACK, GL_COLOR_INDEXES, indexes);
  t.glMateriali(GL_BACK, GL_SHININESS, 3);
  t.glMaterialf(GL_FRONT, GL_SHININESS, 2.5f);
  const DsmPrivateContext* p = record();
  // The slots go in front and back pairs: ambient, specular, emission. Front ambient gives 0.4 in
  // slot 0, back specular gives INT_MIN as -1.0 in slot 3, and emission on both faces fills slots
  // 4 and 5.
  EXPECT_EQ(std::vector<float>(p->materialAlphas, p->materialAlphas + 6),
            (std::vector<float>{0.4f, 0.0f, 0.0f, -1.0f, 0.4f, 0.4f}));
  // Front indexes come first and stay zero, because the call named the back face only.
  EXPECT_EQ(std::vector<float>(p->materialColorIndexes, p->materialColorIndexes + 6),
            (std::vector<float>{0, 0, 0, 1, 2, 3}));
  // Each face's shadow is a flat array: ambient at 0, diffuse at 4, specular at 8, emission at 12
  // and shininess at 16.
  const float* front = p->attributeShadow.frontMaterial;
  const float* back = p->attributeShadow.backMaterial;
  EXPECT_EQ(std::vector<float>(front, front + 4), std::vector<float>(c, c + 4));
  // The shadow holds the converted floats, not the integers that were passed.
  EXPECT_EQ(std::vector<float>(back + 8, back + 12), (std::vector<float>{1.0f, 0x1p-32f, 0x1p-32f, -1.0f}));
  EXPECT_EQ(std::vector<float>(front + 12, front + 16), std::vector<float>(c, c + 4));
  EXPECT_EQ(std::vector<float>(back + 12, back + 16), std::vector<float>(c, c + 4));
  EXPECT_EQ(back[16], 3.0f);
  EXPECT_EQ(front[16], 2.5f);
}

// The mask bits are 1 for ambient, 2 for diffuse, 4 for specular and 8 for emission. The row with
// masks 2 and 2 shows that a bit for another property does not hold ambient back.
struct TrackedCase {
  DWORD front;
  DWORD back;
  GLenum pname;
  std::vector<DWORD> headers;  // of the groups written
  bool shadowFront;
  bool shadowBack;
};

// A face whose colour-material mask has the property's bit gets neither
// the groups nor the alpha nor the shadow.
TEST_F(Material, ColourMaterialSkipsTrackedFaces) {
  const GLfloat c[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const TrackedCase cases[] = {
      {1, 0, GL_AMBIENT, {0x18C80D00}, false, true},    {0, 2, GL_DIFFUSE, {0x18C80C0C, 0x08C80C3C}, true, false},
      {3, 3, GL_AMBIENT_AND_DIFFUSE, {}, false, false}, {4, 8, GL_SPECULAR, {0x18C80D18}, false, true},
      {4, 8, GL_EMISSION, {0x18C80C24}, true, false},   {2, 2, GL_AMBIENT, {0x18C80C00, 0x18C80D00}, true, true},
  };
  for (const TrackedCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.front) + "/" + std::to_string(t.back) + " " + std::to_string(t.pname));
    // Cleared for each row, so that a 0.4 left by an earlier row cannot pass for a write of this
    // one.
    std::memset(static_cast<void*>(&record()->attributeShadow), 0, sizeof record()->attributeShadow);
    std::memset(record()->materialAlphas, 0, sizeof record()->materialAlphas);
    record()->colorMaterialFront = t.front;
    record()->colorMaterialBack = t.back;
    // The shadowing entry runs second, so the shadow checked below is what it left.
    std::vector<DWORD> w = written([&](auto& table) { table.glMaterialfv(GL_FRONT_AND_BACK, t.pname, c); });
    std::vector<DWORD> headers;
    // Steps from header to header by the count in the top five bits. Front diffuse has headers at
    // 0 and 4: 0x18C80C0C >> 27 is 3, so the next one lies 1 + 3 words on.
    for (std::size_t i = 0; i < w.size(); i += 1 + (w[i] >> 27)) headers.push_back(w[i]);
    EXPECT_EQ(headers, t.headers);
    // Start of the property's colour in the shadow; adding 3 reaches its alpha. Ambient and
    // diffuse together is checked at ambient's place.
    int offset = t.pname == GL_SPECULAR ? 8 : t.pname == GL_EMISSION ? 12 : t.pname == GL_DIFFUSE ? 4 : 0;
    EXPECT_EQ(record()->attributeShadow.frontMaterial[offset + 3], t.shadowFront ? 0.4f : 0.0f);
    EXPECT_EQ(record()->attributeShadow.backMaterial[offset + 3], t.shadowBack ? 0.4f : 0.0f);
  }
}

// Threads that need the table together see it filled once, and complete.
TEST(ShininessTable, FilledOnceUnderConcurrentFirstUse) {
  // A fresh local table, so the first use really happens inside the threads.
  DsmShininessTable table;
  constexpr int kThreads = 8;
  // Sized beforehand and split into one slice per thread, so the threads write without a lock and
  // never touch the same element.
  std::vector<float> seen(kThreads * DsmShininessTable::kEntries);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on changing t while the
    // threads run.
    threads.emplace_back([&, t] {
      for (int n = 1; n <= DsmShininessTable::kEntries; ++n) {
        // Asks for the highest entry first, which a table handed out before it was complete might
        // not hold yet.
        seen[t * DsmShininessTable::kEntries + n - 1] = table.base(DsmShininessTable::kEntries + 1 - n);
      }
    });
  }
  // Joining comes before the checks; reading the results while threads still write them would be a
  // data race.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(table.fills(), 1);
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 1; n <= DsmShininessTable::kEntries; ++n) {
      float expected = static_cast<float>(std::pow(0x1p-9, 1.0 / n));
      // The threads counted downwards, so base(n) lies at kEntries - n of the slice: base(1) is in
      // the last slot.
      EXPECT_EQ(seen[t * DsmShininessTable::kEntries + DsmShininessTable::kEntries - n], expected) << n;
    }
  }
  // Literal values, 2^-9 and 2^-3, check the table without relying on pow.
  EXPECT_EQ(table.base(1), 0.001953125f);
  EXPECT_EQ(table.base(3), 0.125f);
}

}  // namespace
