// The differential harness of display lists: one command sequence through
// the exported entry points, each run from the same starting state (a fresh
// context), made
//   - immediately, twice in a row;
//   - under GL_COMPILE, then called;
//   - under GL_COMPILE_AND_EXECUTE, then called.
// The compiled list called must give what the immediate calls gave; the
// run under GL_COMPILE_AND_EXECUTE must give the first immediate run, and
// the call that follows it the second. Each run is compared by the first
// error recorded, the current values as the queries report them and the
// render mode's output: the feedback buffer (GL_4D_COLOR_TEXTURE, or
// GL_3D_COLOR for a colour-index visual) or the selection hits.
//
// Header only: the gl entry points are whichever the test program links (the
// client driver's own, or the system library's on the real chain).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gl/gl.h"
#include "support/dl_differential_board.h"

namespace qltest {

enum class DlOutput { Feedback, Selection };

struct DlRow {
  const char* name;
  // The calls, made through the exported entry points.
  std::function<void()> calls;
  // What the immediate runs make instead, when the calls use integer or
  // double forms whose converted values a list keeps as floats: their float
  // forms. Empty: the calls themselves.
  std::function<void()> immediate = {};
  // What the immediate runs make instead for a list compiled with
  // QLOGL_OPTIMIZE_DL_EXECUTION "TRUE", where its merged strips draw
  // otherwise than the calls (odd members fed back in strip order, edge
  // flags ignored): the strips' own calls. Empty: the same as the list.
  std::function<void()> optimized = {};
  bool colourIndex = false;
  DlOutput output = DlOutput::Feedback;
  // State read after each run besides the current values (glGetFloatv).
  std::vector<GLenum> queries = {};
  // Readings of the row's own after each run, after the queries: state no
  // glGetFloatv name reaches (texture parameters, environment, generation,
  // levels) or what the test program saw the run do.
  std::function<std::vector<GLfloat>()> readings = {};
};

// What one run gave.
struct DlCapture {
  GLenum error = GL_NO_ERROR;
  GLint result = 0;             // glRenderMode's count on leaving the mode
  std::vector<GLfloat> output;  // the buffer's values (selection words as floats)
  std::vector<GLfloat> current;
  // Values compare bit for bit: a value that is not a number equals the same
  // bits, and -0 is not +0.
  bool operator==(const DlCapture& other) const {
    const auto same = [](const std::vector<GLfloat>& a, const std::vector<GLfloat>& b) {
      return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(GLfloat)) == 0);
    };
    return error == other.error && result == other.result && same(output, other.output) && same(current, other.current);
  }
};

inline void PrintTo(const DlCapture& capture, std::ostream* out) {
  *out << "{error 0x" << std::hex << capture.error << std::dec << ", result " << capture.result << ", output";
  for (GLfloat value : capture.output) *out << " " << value;
  *out << "; current";
  for (GLfloat value : capture.current) *out << " " << value;
  *out << "}";
}

struct DlArms {
  // Makes a fresh context current (a colour-index visual when asked), with
  // the starting state every run shares.
  std::function<void(bool colourIndex)> freshContext;
  // Sets QLOGL_OPTIMIZE_DL_EXECUTION for the lists compiled next ("TRUE" or
  // unset); empty where the test program cannot set it.
  std::function<void(bool optimize)> setOptimize = {};
  // On the real chain: the writes the board ran since the last call, each
  // a register and its value, at the level where a list's replay and the
  // immediate calls must agree. Empty where the test program has no board.
  std::function<std::vector<std::pair<std::uint32_t, std::uint32_t>>()> boardWrites = {};
  // How two runs' board writes are compared (a run's, then the one it must
  // give); empty: as they are.
  std::function<::testing::AssertionResult(const std::vector<std::pair<std::uint32_t, std::uint32_t>>&,
                                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>&)>
      boardSame = {};
};

// The run of a body in the row's render mode, then the current values.
inline DlCapture dlCapture(const DlRow& row, const std::function<void()>& body) {
  constexpr GLsizei kSize = 1 << 15;
  std::vector<GLfloat> feedback(kSize, -12345.0f);
  std::vector<GLuint> hits(kSize, 0xDEADBEEFu);
  if (row.output == DlOutput::Feedback) {
    glFeedbackBuffer(kSize, row.colourIndex ? GL_3D_COLOR : GL_4D_COLOR_TEXTURE, feedback.data());
    glRenderMode(GL_FEEDBACK);
  } else {
    glSelectBuffer(kSize, hits.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
  }
  body();
  DlCapture capture;
  capture.error = glGetError();
  capture.result = glRenderMode(GL_RENDER);
  if (row.output == DlOutput::Feedback) {
    if (capture.result > 0) capture.output.assign(feedback.begin(), feedback.begin() + capture.result);
  } else {
    std::size_t words = 0;
    for (GLint hit = 0; hit < capture.result && words < hits.size(); ++hit) words += 3 + hits[words];
    for (std::size_t word = 0; word < words && word < hits.size(); ++word) {
      capture.output.push_back(static_cast<GLfloat>(hits[word]));
    }
  }
  GLfloat values[4];
  for (GLenum name : {GL_CURRENT_COLOR, GL_CURRENT_TEXTURE_COORDS}) {
    glGetFloatv(name, values);
    capture.current.insert(capture.current.end(), values, values + 4);
  }
  glGetFloatv(GL_CURRENT_NORMAL, values);
  capture.current.insert(capture.current.end(), values, values + 3);
  glGetFloatv(GL_CURRENT_INDEX, values);
  capture.current.push_back(values[0]);
  GLboolean edgeFlag = GL_FALSE;
  glGetBooleanv(GL_EDGE_FLAG, &edgeFlag);
  capture.current.push_back(edgeFlag);
  for (GLenum name : row.queries) {
    // Room for the largest answer (a matrix); what a query leaves unwritten
    // stays the same in every run.
    GLfloat state[16];
    std::fill(std::begin(state), std::end(state), -54321.0f);
    glGetFloatv(name, state);
    capture.current.insert(capture.current.end(), std::begin(state), std::end(state));
  }
  if (row.readings) {
    const std::vector<GLfloat> read = row.readings();
    capture.current.insert(capture.current.end(), read.begin(), read.end());
  }
  // An error of the queries themselves (they are refused inside an open
  // glBegin left by the row) is the row's business, not the comparison's.
  glGetError();
  return capture;
}

// The same board writes, or where they first differ.
inline ::testing::AssertionResult dlSameBoardWrites(const DlBoardWrites& got, const DlBoardWrites& want) {
  const std::string difference = dlBoardDifference(got, want);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

// The writes the board ran for one run of `body`, up to its glFinish.
inline DlBoardWrites dlRunWrites(const DlArms& arms, const std::function<void()>& body) {
  arms.boardWrites();
  body();
  glFinish();
  glGetError();
  return arms.boardWrites();
}

// Two runs' writes compared as the arms compare them, else exactly.
inline ::testing::AssertionResult dlArmsSameWrites(const DlArms& arms, const DlBoardWrites& got,
                                                   const DlBoardWrites& want) {
  return arms.boardSame ? arms.boardSame(got, want) : dlSameBoardWrites(got, want);
}

// The runs of the row in GL_RENDER, compared by the writes the board ran for
// each (from the start of the run's calls to its glFinish). The immediate
// runs make the row's own calls: their integer and double forms reach the
// board converted as a list keeps them. optimize: the lists are compiled
// with QLOGL_OPTIMIZE_DL_EXECUTION "TRUE", whose chains are copied whole.
inline void dlCompareBoard(const DlRow& row, const DlArms& arms, bool optimize = false) {
  const std::function<void()>& immediate = row.calls;
  constexpr GLuint kList = 1;
  auto setOptimize = [&](bool on) {
    if (optimize && arms.setOptimize) arms.setOptimize(on);
  };
  auto dlSameBoardWrites = [&](const DlBoardWrites& got, const DlBoardWrites& want) {
    return dlArmsSameWrites(arms, got, want);
  };
  auto ran = [&](const std::function<void()>& body) { return dlRunWrites(arms, body); };
  arms.freshContext(row.colourIndex);
  const auto first = ran(immediate);
  const auto second = ran(immediate);

  arms.freshContext(row.colourIndex);
  setOptimize(true);
  glNewList(kList, GL_COMPILE);
  row.calls();
  glEndList();
  setOptimize(false);
  EXPECT_TRUE(dlSameBoardWrites(ran([] { glCallList(kList); }), first)) << "GL_COMPILE, then called, on the board";

  arms.freshContext(row.colourIndex);
  setOptimize(true);
  EXPECT_TRUE(dlSameBoardWrites(ran([&] {
                                  glNewList(kList, GL_COMPILE_AND_EXECUTE);
                                  row.calls();
                                  glEndList();
                                }),
                                first))
      << "GL_COMPILE_AND_EXECUTE, on the board";
  setOptimize(false);
  EXPECT_TRUE(dlSameBoardWrites(ran([] { glCallList(kList); }), second))
      << "GL_COMPILE_AND_EXECUTE, then called, on the board";
  glDeleteLists(kList, 1);
}

// Runs the row every way and compares. optimize: the lists are compiled
// with QLOGL_OPTIMIZE_DL_EXECUTION "TRUE" (the merging arm; a called list
// then compares with the row's optimized calls where it has them, while
// the calls executed under GL_COMPILE_AND_EXECUTE still compare with the
// immediate ones).
inline void dlCompareArms(const DlRow& row, const DlArms& arms, bool optimize = false) {
  SCOPED_TRACE(row.name);
  const std::function<void()>& immediate = row.immediate ? row.immediate : row.calls;
  constexpr GLuint kList = 1;
  auto setOptimize = [&](bool on) {
    if (arms.setOptimize) arms.setOptimize(on);
  };

  arms.freshContext(row.colourIndex);
  DlCapture first = dlCapture(row, immediate);
  DlCapture second = dlCapture(row, immediate);
  const DlCapture executedFirst = first;
  if (optimize && row.optimized) {
    arms.freshContext(row.colourIndex);
    first = dlCapture(row, row.optimized);
    second = dlCapture(row, row.optimized);
  }

  arms.freshContext(row.colourIndex);
  setOptimize(optimize);
  glNewList(kList, GL_COMPILE);
  row.calls();
  glEndList();
  setOptimize(false);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "compiling";
  EXPECT_EQ(dlCapture(row, [] { glCallList(kList); }), first) << "GL_COMPILE, then called";

  arms.freshContext(row.colourIndex);
  setOptimize(optimize);
  const DlCapture executed = dlCapture(row, [&] {
    glNewList(kList, GL_COMPILE_AND_EXECUTE);
    row.calls();
    glEndList();
  });
  setOptimize(false);
  EXPECT_EQ(executed, executedFirst) << "GL_COMPILE_AND_EXECUTE";
  EXPECT_EQ(dlCapture(row, [] { glCallList(kList); }), second) << "GL_COMPILE_AND_EXECUTE, then called";
  glDeleteLists(kList, 1);
  // A row whose merged list draws otherwise than its calls (the merged
  // strips) has no board words to compare with.
  if (arms.boardWrites && !(optimize && row.optimized)) dlCompareBoard(row, arms, optimize);
}

// The row's list called between glBegin(GL_POINTS) and glEnd, against the
// row's calls made there: its records up to its first glEnd go on in the
// points as the calls give them, and the list still draws as it always does
// outside a primitive. optimize: compiled with QLOGL_OPTIMIZE_DL_EXECUTION
// "TRUE"; the merged list then draws row.optimized outside a primitive and
// mergedInside inside the points, where they are given (the calls where
// not). On the real chain, a row whose merged list draws as the calls inside
// the points compares the board writes there too.
inline void dlCompareInsidePoints(const DlRow& row, const std::function<void()>& mergedInside, const DlArms& arms,
                                  bool optimize) {
  SCOPED_TRACE(std::string(row.name) + (optimize ? ", merged" : ""));
  constexpr GLuint kList = 1;
  auto insidePoints = [](const std::function<void()>& body) {
    return [body] {
      glBegin(GL_POINTS);
      body();
      glEnd();
    };
  };
  const std::function<void()> called = insidePoints([] { glCallList(kList); });
  const std::function<void()>& there = optimize && mergedInside ? mergedInside : row.calls;
  const std::function<void()>& outside = optimize && row.optimized ? row.optimized : row.calls;
  auto compile = [&] {
    if (arms.setOptimize) arms.setOptimize(optimize);
    glNewList(kList, GL_COMPILE);
    row.calls();
    glEndList();
    if (arms.setOptimize) arms.setOptimize(false);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "compiling";
  };
  arms.freshContext(row.colourIndex);
  const DlCapture expectedThere = dlCapture(row, insidePoints(there));
  const DlCapture expectedOutside = dlCapture(row, outside);
  compile();
  EXPECT_EQ(dlCapture(row, called), expectedThere) << "inside points";
  EXPECT_EQ(dlCapture(row, [] { glCallList(kList); }), expectedOutside) << "outside a primitive";
  EXPECT_EQ(dlCapture(row, called), expectedThere) << "inside points again";
  glDeleteLists(kList, 1);
  if (!arms.boardWrites || (optimize && mergedInside)) return;

  auto ran = [&](const std::function<void()>& body) { return dlRunWrites(arms, body); };
  auto same = [&](const DlBoardWrites& got, const DlBoardWrites& want) { return dlArmsSameWrites(arms, got, want); };
  arms.freshContext(row.colourIndex);
  const DlBoardWrites first = ran(insidePoints(row.calls));
  const DlBoardWrites second = ran(insidePoints(row.calls));
  arms.freshContext(row.colourIndex);
  compile();
  EXPECT_TRUE(same(ran(called), first)) << "inside points, on the board";
  EXPECT_TRUE(same(ran(called), second)) << "inside points again, on the board";
  glDeleteLists(kList, 1);
}

}  // namespace qltest
