// The display-list differential tables on the real chain: each row's calls
// made immediately, compiled then called, and compiled and executed then
// called, from fresh contexts of their own windows, compared by the errors,
// queries and feedback the harness compares, and by the writes the board
// ran. A list's vertices reach the board as blocks for the vertex unit where
// the immediate calls send packets of their own: the writes are compared in
// the harness's canonical form (support/dl_differential_board.h), as the
// vertex unit routes them into its registers.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "road_fixture.h"
#include "support/dl_differential.h"
#include "support/dl_differential_board.h"
#include "support/dl_tables.h"
#include "support/display_mode.h"

namespace qltest {
namespace {

using namespace dltables;

class ListDifferentialRoad : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    arms.freshContext = [this](bool colourIndex) {
      canonical.forget();
      if (w.context != nullptr) close(w);
      ASSERT_NO_FATAL_FAILURE(open(w, 16, 16, 320, 240, colourIndex ? PFD_TYPE_COLORINDEX : PFD_TYPE_RGBA));
    };
    // The client driver reads its settings again as a context is deleted:
    // one made and deleted on the window, the current context kept.
    arms.setOptimize = [this](bool optimize) {
      if (optimize) {
        setenv("QLOGL_OPTIMIZE_DL_EXECUTION", "TRUE", 1);
      } else {
        unsetenv("QLOGL_OPTIMIZE_DL_EXECUTION");
      }
      const HGLRC reader = wglCreateContext(w.dc);
      ASSERT_NE(reader, nullptr);
      EXPECT_TRUE(wglDeleteContext(reader));
    };
    arms.boardSame = [](const DlBoardWrites& got, const DlBoardWrites& want) {
      const auto [kept, wanted] = dlWrittenByBoth(got, want);
      return dlSameBoardWrites(kept, wanted);
    };
    arms.boardWrites = [this] {
      const std::vector<board::RegWrite> ran = hw().executedWrites();
      hw().clearLog();
      return canonical.canonical(ran);
    };
  }
  // One run of a kept context: what was pending before `calls` reaches the
  // board and is followed, and the writes of `calls` (with what they leave
  // for the next validation) come back canonical from the registers' values
  // at the start of the run marked `first`.
  DlBoardWrites keptRun(DlBoardCanonical& kept, DlBoardCanonical::Registers& start,
                        const std::function<void()>& calls, bool first) {
    glBegin(GL_POINTS);
    glEnd();
    glFinish();
    kept.follow(hw().executedWrites());
    hw().clearLog();
    if (first) {
      start = kept.registers();
    } else {
      kept.startFrom(start);
    }
    kept.assumeNewContextAttributes();
    calls();
    glBegin(GL_POINTS);
    glEnd();
    glFinish();
    const DlBoardWrites writes = kept.canonical(hw().executedWrites());
    hw().clearLog();
    return writes;
  }
  void TearDown() override {
    if (w.context != nullptr) {
      EXPECT_TRUE(everyEscapeSucceeded());
      EXPECT_TRUE(boardClean());
      close(w);
    }
    unsetenv("QLOGL_OPTIMIZE_DL_EXECUTION");
    RoadTest::TearDown();
  }
  // The rows of a table for the case's visual: RGBA, or colour-index once
  // the case has made the display palettized. merging: the lists compiled
  // with QLOGL_OPTIMIZE_DL_EXECUTION "TRUE".
  void compare(const std::vector<DlRow>& table, const DlArms& with, bool merging = false) {
    for (const DlRow& row : table) {
      if (row.colourIndex == colourIndex) dlCompareArms(row, with, merging);
    }
  }
  // The display boots in 8 bits a pixel, where the colour-index formats are
  // once the user's settings turn on their acceleration.
  void palettized() {
    setDisplayMode(1024, 768, 8, 75);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    constexpr char kOn[] = "TRUE";
    EXPECT_EQ(RegSetValueExA(key, "ColorIndexAcceleration", 0, REG_SZ, reinterpret_cast<const BYTE*>(kOn), sizeof kOn),
              ERROR_SUCCESS);
    RegCloseKey(key);
    colourIndex = true;
  }

  bool colourIndex = false;

  GlWindow w;
  DlArms arms;
  // The writes compared as the harness's canonical form gives them.
  DlBoardCanonical canonical;
};

// The primitive rows in two halves, each case a process of its own: the
// ten modes, then the sequences.
TEST_F(ListDifferentialRoad, PrimitiveModes) {
  const std::vector<DlRow> table = rows();
  compare(std::vector<DlRow>(table.begin(), table.begin() + 10), arms);
}

TEST_F(ListDifferentialRoad, PrimitiveSequences) {
  const std::vector<DlRow> table = rows();
  compare(std::vector<DlRow>(table.begin() + 10, table.end()), arms);
}

TEST_F(ListDifferentialRoad, StripsAListMerges) {
  DlArms calling = arms;
  calling.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlCompileHidesEdges();
  };
  compare(mergingRows(), calling);
}

TEST_F(ListDifferentialRoad, StateCommands) { compare(stateRows(), arms); }

// A fractional index (glIndexd(7.5)) reaches the board as given, whether
// made at once or from a list.
TEST_F(ListDifferentialRoad, ColourIndex) {
  palettized();
  compare(rows(), arms);
  compare(rows(), arms, true);
}

// The lists compiled to merge: the same tables.
TEST_F(ListDifferentialRoad, PrimitiveModesMerging) {
  const std::vector<DlRow> table = rows();
  compare(std::vector<DlRow>(table.begin(), table.begin() + 10), arms, true);
}

TEST_F(ListDifferentialRoad, PrimitiveSequencesMerging) {
  const std::vector<DlRow> table = rows();
  compare(std::vector<DlRow>(table.begin() + 10, table.end()), arms, true);
}

// In each of the merging states.
TEST_F(ListDifferentialRoad, StripsAListMergesMerging) {
  for (const StripState state : kStripStates) {
    SCOPED_TRACE(state.polygonMode + (state.cullFront ? 0x10000 : 0));
    DlArms shaded = arms;
    shaded.freshContext = [this, state](bool colourIndex) {
      arms.freshContext(colourIndex);
      dlCompileHidesEdges();
      state.set();
    };
    // The merged strips send other words than their calls: compared by what
    // the queries and feedback show.
    shaded.boardWrites = {};
    compare(mergingRows(), shaded, true);
  }
}

// Called inside glBegin(GL_POINTS), merged or not.
TEST_F(ListDifferentialRoad, ListsCalledInsideAPrimitive) {
  DlArms withArrays = arms;
  withArrays.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlArrayState();
  };
  for (const bool optimize : {false, true}) {
    for (const InsidePointsRow& inside : calledInsidePointsRows()) {
      dlCompareInsidePoints(inside.row, inside.mergedInside, withArrays, optimize);
    }
  }
}

// After a call of a list that leaves glBegin(GL_POINTS) open, merged or
// not.
TEST_F(ListDifferentialRoad, ListsAfterACallThatLeavesAPrimitiveOpen) {
  DlArms calling = arms;
  calling.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlArrayState();
    dlCompileOpensPoints();
  };
  compare(callingRows(), calling);
  compare(callingRows(), calling, true);
}

TEST_F(ListDifferentialRoad, StateCommandsMerging) { compare(stateRows(), arms, true); }

TEST_F(ListDifferentialRoad, Evaluators) {
  DlArms mapped = arms;
  mapped.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlMapEvaluators();
  };
  compare(evaluatorRows(), mapped);
}

TEST_F(ListDifferentialRoad, CommandsWithClientData) {
  DlArms callees = arms;
  callees.freshContext = [this](bool colourIndex) {
    arms.freshContext(colourIndex);
    dlCompileCallees();
  };
  compare(dataRows(), callees);
}

// The board-word comparison as the GL-call fuzz program makes it: one kept
// context, each run's writes canonical against the values the registers
// hold from the runs before. A list whose calls are broken on purpose
// (what a faulty replay would send) must differ from the immediate calls;
// the list of the same calls must not.
enum class ListFault {
  None,
  Colour,
  VertexLeftOut,
  VerticesSwapped,
  Mode,
  Normal,
  Material,
  Shininess,
  BitmapPixel,
  BitmapRow,
  LocalViewer,
  EmptyPrimitive,  // not a fault: an empty primitive draws nothing
  TextureMatrix,
  UnusedTextureMatrix,  // not a fault: no texture applies it
  TextureFilter,
  LogicOp,
  UnusedLogicOp,  // not a fault: the logic operation is off while it stands
};

// A scene like the demo's: unlit coloured triangles, then a lit strip with
// normals, a bitmap, a triangle with the bound 2D texture and one under a
// logic operation; `fault` breaks one thing.
void faultyScene(ListFault fault) {
  // Rows of a byte, each padded to the default alignment of 4.
  GLubyte bits[8 * 4] = {0x81, 0, 0, 0, 0x42, 0, 0, 0, 0x24, 0, 0, 0, 0x18, 0, 0, 0,
                         0x18, 0, 0, 0, 0x24, 0, 0, 0, 0x42, 0, 0, 0, 0x81, 0, 0, 0};
  if (fault == ListFault::BitmapPixel) bits[20] ^= 0x10;
  glRasterPos2f(-0.25f, fault == ListFault::BitmapRow ? -0.2f : -0.25f);
  glBitmap(8, 8, 0, 0, 0, 0, bits);
  if (fault == ListFault::EmptyPrimitive) {
    glBegin(GL_LINE_LOOP);
    glEnd();
  }
  // A texture matrix that generated coordinates take while no texture
  // applies (an empty primitive takes it to the board): the triangles below
  // draw untextured all the same.
  if (fault == ListFault::UnusedTextureMatrix) {
    glMatrixMode(GL_TEXTURE);
    glScalef(2.0f, 0.5f, 1.0f);
    glEnable(GL_TEXTURE_GEN_S);
    glBegin(GL_POINTS);
    glEnd();
    glDisable(GL_TEXTURE_GEN_S);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
  // A logic operation that stands while it is off: the device module keeps
  // it in the blend word it sends with the fragment mode.
  if (fault == ListFault::UnusedLogicOp) {
    glLogicOp(GL_SET);
    glEnable(GL_COLOR_LOGIC_OP);
    glBegin(GL_POINTS);
    glEnd();
    glDisable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_COPY);
  }
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 6; ++i) {
    if (fault == ListFault::VertexLeftOut && i == 4) continue;
    const int at = fault == ListFault::VerticesSwapped && (i == 1 || i == 2) ? 3 - i : i;
    const float red = fault == ListFault::Colour && i == 3 ? 0.5f : 0.125f * static_cast<float>(i);
    glColor3f(red, 1.0f - 0.125f * static_cast<float>(i), 0.25f);
    glVertex2f(-0.75f + 0.25f * static_cast<float>(at), at % 2 == 0 ? -0.5f : 0.25f);
  }
  glEnd();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const GLfloat diffuse[] = {0.75f, fault == ListFault::Material ? 0.5f : 0.25f, 0.125f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMateriali(GL_FRONT, GL_SHININESS, fault == ListFault::Shininess ? 21 : 20);
  if (fault == ListFault::LocalViewer) glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glBegin(fault == ListFault::Mode ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
  for (int i = 0; i < 6; ++i) {
    glNormal3f(0.0f, fault == ListFault::Normal && i == 2 ? 0.8f : 0.6f, 0.8f);
    glVertex2f(-0.5f + 0.2f * static_cast<float>(i), i % 2 == 0 ? 0.5f : 0.75f);
  }
  glEnd();
  glDisable(GL_LIGHTING);
  glDisable(GL_LIGHT0);
  if (fault == ListFault::TextureFilter) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  glMatrixMode(GL_TEXTURE);
  if (fault == ListFault::TextureMatrix) glScalef(2.0f, 0.5f, 1.0f);
  glBegin(GL_TRIANGLES);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(0.25f, -0.75f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(0.75f, -0.75f);
  glTexCoord2f(0.5f, 1.0f);
  glVertex2f(0.5f, -0.25f);
  glEnd();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_TEXTURE_2D);
  if (fault == ListFault::TextureFilter) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(fault == ListFault::LogicOp ? GL_OR : GL_XOR);
  glBegin(GL_TRIANGLES);
  glVertex2f(-0.75f, -0.75f);
  glVertex2f(-0.25f, -0.75f);
  glVertex2f(-0.5f, -0.25f);
  glEnd();
  glDisable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_COPY);
  // Back to the starting state's current values, material and light model.
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
  const GLfloat startingDiffuse[] = {0.8f, 0.8f, 0.8f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, startingDiffuse);
  glMateriali(GL_FRONT, GL_SHININESS, 0);
  glColor4f(1, 1, 1, 1);
  glNormal3f(0, 0, 1);
  glTexCoord4f(0, 0, 0, 1);
}

TEST_F(ListDifferentialRoad, AListBrokenOnPurposeDiffersOnTheBoard) {
  ASSERT_NO_FATAL_FAILURE(arms.freshContext(false));
  const GLubyte texels[2 * 2 * 4] = {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  DlBoardCanonical kept;
  DlBoardCanonical::Registers start;
  // `first`: the run the others are compared with, whose registers' values
  // at its start the others start from.
  auto ran = [&](const std::function<void()>& calls, bool first = false) {
    return keptRun(kept, start, calls, first);
  };
  // As in the fuzz program, the context has drawn before (there, the
  // input's whole run): what a new context sends at its first draw is sent.
  ran([] { faultyScene(ListFault::None); }, true);
  const DlBoardWrites immediate = ran([] { faultyScene(ListFault::None); }, true);
  constexpr GLuint kList = 1;
  const struct {
    const char* name;
    ListFault fault;
  } cases[] = {
      {"the same calls", ListFault::None},  {"a colour", ListFault::Colour},
      {"a vertex left out", ListFault::VertexLeftOut}, {"two vertices swapped", ListFault::VerticesSwapped},
      {"the mode", ListFault::Mode},        {"a normal", ListFault::Normal},
      {"the material", ListFault::Material}, {"a bitmap's pixel", ListFault::BitmapPixel},
      {"the shininess", ListFault::Shininess},
      {"a bitmap's rows moved", ListFault::BitmapRow},   {"a local viewer", ListFault::LocalViewer},
      {"an empty primitive more", ListFault::EmptyPrimitive}, {"the texture matrix", ListFault::TextureMatrix},
      {"a texture matrix no texture applies", ListFault::UnusedTextureMatrix},
      {"the texture's filter", ListFault::TextureFilter},
      {"the logic operation", ListFault::LogicOp},
      {"a logic operation while it is off", ListFault::UnusedLogicOp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    glNewList(kList, GL_COMPILE);
    faultyScene(c.fault);
    glEndList();
    const std::string difference = dlBoardDifferenceInBoth(ran([] { glCallList(kList); }), immediate);
    if (c.fault == ListFault::None || c.fault == ListFault::EmptyPrimitive ||
        c.fault == ListFault::UnusedTextureMatrix || c.fault == ListFault::UnusedLogicOp) {
      EXPECT_EQ(difference, "");
    } else {
      EXPECT_NE(difference, "");
    }
  }
  glDeleteLists(kList, 1);
  const GLuint texture = 1;
  glDeleteTextures(1, &texture);
}

// Runs of one kept context, as the GL-call fuzz program makes them: the
// calls made at once, then (after `putBack`, which brings the context back
// to its state before them) compiled and called, each run's writes
// canonical from the registers' values as the first run found them. The
// device module's own records are not put back: what the first run left in
// them may reach the board in the second.
TEST_F(ListDifferentialRoad, RunsOfOneKeptContextAgreeOnTheBoard) {
  struct Case {
    const char* name;
    std::function<void()> calls;
    std::function<void()> putBack;
  };
  const Case cases[] = {
      // The environment word goes with them, its codes as last built: made
      // at once, the deleted RGBA texture's (the first textured validation
      // builds them again for the bound 2D texture, a luminance image
      // without its mipmaps); from the list, the luminance image's. The
      // board reads the codes only once a texture applies.
      {"a hint, a point, then an unfinished 2D texture on",
       [] {
         glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
         glBegin(GL_POINTS);
         glVertex2f(-0.5f, -0.5f);
         glEnd();
         glEnable(GL_TEXTURE_2D);
       },
       [] {
         glDisable(GL_TEXTURE_2D);
         glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_DONT_CARE);
       }},
      // A texture notice while texturing is off sends the texture unit's
      // words as last built: the list's with the 1D texture's dimension,
      // which the board reads only once a texture applies.
      {"a hint, a point, then a 1D texture on",
       [] {
         glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
         glBegin(GL_POINTS);
         glVertex2f(-0.5f, -0.5f);
         glEnd();
         glEnable(GL_TEXTURE_1D);
       },
       [] {
         glDisable(GL_TEXTURE_1D);
         glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_DONT_CARE);
       }},
  };
  ASSERT_NO_FATAL_FAILURE(arms.freshContext(false));
  // As in the fuzz program, the context has drawn with a 2D texture, since
  // deleted, and its environment changed while texturing is off; its 1D
  // texture has an image, its 2D texture one level of luminance (without
  // the mipmaps its filter wants).
  const GLuint texture = 1;
  const GLubyte texels[2 * 2 * 4] = {};
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(0, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels);
  constexpr GLuint kList = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DlBoardCanonical kept;
    DlBoardCanonical::Registers start;
    auto ran = [&](const std::function<void()>& calls, bool first) { return keptRun(kept, start, calls, first); };
    const DlBoardWrites immediate = ran(c.calls, true);
    c.putBack();
    glNewList(kList, GL_COMPILE);
    c.calls();
    glEndList();
    EXPECT_EQ(dlBoardDifferenceInBoth(ran([] { glCallList(kList); }, false), immediate), "");
    c.putBack();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
  glDeleteLists(kList, 1);
}

// A texture given an image, drawn with, given another and drawn with again,
// in runs of one kept context: a list keeps its first image placed in
// texture memory while the list lives, so that its second lies elsewhere
// than the calls made at once put theirs. The board's writes agree, whether
// the kernel loads the texels through the engine's stream (8 x 8) or
// through the port itself (2 x 2); a list that draws the second time with
// the first image (loading the second into another texture) differs where
// the loads are seen.
TEST_F(ListDifferentialRoad, TexturesInMemoryCountByWhatTheyHold) {
  constexpr GLuint kList = 1;
  for (const GLsizei side : {2, 8}) {
    ASSERT_NO_FATAL_FAILURE(arms.freshContext(false));
    glEnable(GL_TEXTURE_2D);
    for (const GLuint name : {2u, 3u}) {
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    std::vector<GLubyte> first(static_cast<std::size_t>(side * side * 4));
    std::vector<GLubyte> second(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      first[i] = static_cast<GLubyte>(i * 7 + 1);
      second[i] = static_cast<GLubyte>(0xFF - i * 5);
    }
    auto scene = [&](bool stale) {
      auto triangle = [] {
        glBegin(GL_TRIANGLES);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(-0.5f, -0.5f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(0.5f, -0.5f);
        glTexCoord2f(0.5f, 1.0f);
        glVertex2f(0.0f, 0.5f);
        glEnd();
      };
      glBindTexture(GL_TEXTURE_2D, 2);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, first.data());
      triangle();
      if (stale) glBindTexture(GL_TEXTURE_2D, 3);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, second.data());
      glBindTexture(GL_TEXTURE_2D, 2);
      triangle();
    };
    DlBoardCanonical kept;
    DlBoardCanonical::Registers start;
    const DlBoardWrites immediate = keptRun(kept, start, [&] { scene(false); }, true);
    for (const bool stale : {false, true}) {
      if (stale && side == 2) continue;
      SCOPED_TRACE(::testing::Message() << side << " x " << side << (stale ? ", the first image drawn with again" : ""));
      glNewList(kList, GL_COMPILE);
      scene(stale);
      glEndList();
      const std::string difference =
          dlBoardDifferenceInBoth(keptRun(kept, start, [] { glCallList(kList); }, false), immediate);
      if (stale) {
        EXPECT_NE(difference, "");
      } else {
        EXPECT_EQ(difference, "");
      }
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    }
    glDeleteLists(kList, 1);
    const GLuint textures[] = {2, 3};
    glDeleteTextures(2, textures);
  }
}

// Calls that a list and the same calls made at once must send the board
// alike. Each arm runs in a context of its own: `modes` first (client state,
// which a list does not keep), then `calls` made at once, or compiled (as
// given, and to merge) and called.
TEST_F(ListDifferentialRoad, AListSendsWhatItsCallsSendAtOnce) {
  std::vector<GLubyte> bits(2048);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<GLubyte>(i * 29 + 0x93);
  // A bitmap that reaches past the window's top and right edges (it is
  // 320 x 240) and one past its left and bottom ones.
  const auto pastTopRight = [&] {
    glRasterPos2f(0.5f, 0.8f);
    glBitmap(97, 40, 0, 0, 0, 0, bits.data());
  };
  const auto pastBottomLeft = [&] {
    glRasterPos2f(-0.9f, -0.9f);
    glBitmap(61, 33, 40, 30, 0, 0, bits.data());
  };
  const auto litTriangle = [] {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, -1);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(0.5f, -0.5f);
    glVertex2f(0, 0.5f);
    glEnd();
  };
  struct Case {
    const char* name;
    std::function<void()> modes;
    std::function<void()> calls;
    GLenum error = GL_NO_ERROR;  // what glGetError gives after them
  };
  const Case cases[] = {
      {"a bitmap past the window's edges, bytes swapped", [] { glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE); },
       pastTopRight},
      {"a bitmap past the window's edges, LSB first", [] { glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE); },
       pastBottomLeft},
      {"a bitmap past the window's edges, skipped pixels",
       [] {
         glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
         glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
       },
       pastTopRight},
      {"a fogged bitmap past the window's edges, bytes swapped",
       [] { glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE); },
       [&] {
         glEnable(GL_FOG);
         pastTopRight();
       }},
      {"a whole shininess of the back face",
       {},
       [&] {
         glMateriali(GL_BACK, GL_SHININESS, 69);
         glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
         litTriangle();
       }},
      // A list sends a material given among a vertex's attributes with the
      // vertex block: the exponent as a float, the base as 0.
      {"a whole back shininess among a vertex's attributes", {},
       [] {
         glMateriali(GL_BACK, GL_SHININESS, 69);
         glTexCoord4s(1, 2, 3, 4);
         glColor3s(0, 0, 0);
         glVertex4i(-22, -32, 1, -18);
         glBegin(GL_POINTS);
         glVertex2f(0, 0);
         glEnd();
       }},
      {"a fractional front shininess among a vertex's attributes", {},
       [] {
         glMaterialf(GL_FRONT, GL_SHININESS, 2.5f);
         glColor3f(0.25f, 0.5f, 0.75f);
         glVertex2f(0.25f, 0.25f);
         glBegin(GL_POINTS);
         glVertex2f(0, 0);
         glEnd();
       }},
      // Any byte but 0 is true: the calls made at once send the byte, a
      // list 1.
      {"an edge flag given as a byte other than 1", {},
       [] {
         const GLboolean eight = 8;
         glEdgeFlagv(&eight);
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         glBegin(GL_TRIANGLES);
         glVertex2f(-0.5f, -0.5f);
         glVertex2f(0.5f, -0.5f);
         glVertex2f(0, 0.5f);
         glEdgeFlag(GL_FALSE);
         glVertex2f(0.5f, 0.5f);
         glVertex2f(0.25f, 0.75f);
         glVertex2f(-0.25f, 0.75f);
         glEnd();
       }},
      // A glBegin refused inside a primitive leaves that one open; the
      // next glBegin's primitive (of the refused one's type) gets the words
      // that depend on the primitive type written for it: the polygon edge
      // word after an outlined polygon, the line stipple's restart at every
      // segment after a strip.
      {"points after a glBegin refused inside an outlined polygon", {},
       [] {
         glPolygonMode(GL_FRONT, GL_LINE);
         glBegin(GL_POLYGON);
         glBegin(GL_POINTS);
         glVertex3f(0.5f, -0.5f, 0.0f);
         glVertex3f(0.5f, 0.5f, 0.0f);
         glEnd();
         glBegin(GL_POINTS);
         glVertex3f(-0.5f, 0.5f, 0.0f);
         glEnd();
       },
       GL_INVALID_OPERATION},
      {"stippled lines after a glBegin refused inside a strip", {},
       [] {
         glLineStipple(1, 0x00FF);
         glEnable(GL_LINE_STIPPLE);
         glBegin(GL_LINE_STRIP);
         glBegin(GL_LINES);
         glVertex3f(-0.5f, -0.5f, 0.0f);
         glVertex3f(0.5f, -0.5f, 0.0f);
         glEnd();
         glBegin(GL_LINES);
         glVertex3f(-0.5f, 0.5f, 0.0f);
         glVertex3f(0.5f, 0.5f, 0.0f);
         glVertex3f(-0.5f, 0.25f, 0.0f);
         glVertex3f(0.5f, 0.25f, 0.0f);
         glEnd();
       },
       GL_INVALID_OPERATION},
      // A list compiled to merge joins consecutive primitives into one
      // chain of words: a primitive of another type than the one before
      // it gets its words by primitive type all the same.
      {"separate stippled lines after a triangle", {},
       [] {
         glLineStipple(1, 0x00FF);
         glEnable(GL_LINE_STIPPLE);
         glBegin(GL_TRIANGLES);
         glVertex3f(-0.5f, -0.5f, 0.0f);
         glVertex3f(0.5f, -0.5f, 0.0f);
         glVertex3f(0.5f, 0.5f, 0.0f);
         glEnd();
         glBegin(GL_LINES);
         glVertex3f(-0.5f, 0.5f, 0.0f);
         glVertex3f(0.45f, 0.5f, 0.0f);
         glVertex3f(-0.5f, 0.25f, 0.0f);
         glVertex3f(0.45f, 0.25f, 0.0f);
         glEnd();
       }},
      {"an outlined polygon after a triangle", {},
       [] {
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         glBegin(GL_TRIANGLES);
         glVertex3f(-0.5f, -0.5f, 0.0f);
         glVertex3f(0.5f, -0.5f, 0.0f);
         glVertex3f(0.5f, 0.5f, 0.0f);
         glEnd();
         glBegin(GL_POLYGON);
         glVertex3f(-0.5f, 0.5f, 0.0f);
         glVertex3f(0.45f, 0.5f, 0.0f);
         glVertex3f(-0.5f, 0.25f, 0.0f);
         glEnd();
       }},
      // A glBegin of no primitive after a whole one is refused; its
      // vertices draw nothing.
      {"a glBegin of no primitive after a triangle", {},
       [] {
         glBegin(GL_TRIANGLES);
         glVertex3f(-0.5f, -0.5f, 0.0f);
         glVertex3f(0.5f, -0.5f, 0.0f);
         glVertex3f(0.5f, 0.5f, 0.0f);
         glEnd();
         glBegin(GL_POLYGON + 1);
         glVertex3f(-0.5f, 0.5f, 0.0f);
         glVertex3f(0.45f, 0.5f, 0.0f);
         glVertex3f(-0.5f, 0.25f, 0.0f);
         glEnd();
       },
       GL_INVALID_ENUM},
      {"a shininess of both faces", {}, [&] {
         glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 12.0f);
         litTriangle();
       }},
  };
  constexpr GLuint kList = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ran = [&](bool listed, bool merging) {
      arms.freshContext(false);
      // The context has drawn: what a new context sends with its first
      // primitive is sent.
      glBegin(GL_POINTS);
      glVertex2f(0, 0);
      glEnd();
      if (c.modes) c.modes();
      if (listed) {
        arms.setOptimize(merging);
        glNewList(kList, GL_COMPILE);
        c.calls();
        glEndList();
        arms.setOptimize(false);
      }
      glFinish();
      canonical.follow(hw().executedWrites());
      hw().clearLog();
      canonical.assumeNewContextAttributes();
      if (listed) {
        glCallList(kList);
      } else {
        c.calls();
      }
      glFinish();
      EXPECT_EQ(glGetError(), c.error);
      const DlBoardWrites writes = canonical.canonical(hw().executedWrites());
      hw().clearLog();
      return writes;
    };
    const DlBoardWrites immediate = ran(false, false);
    for (const bool merging : {false, true}) {
      SCOPED_TRACE(merging ? "compiled to merge" : "compiled as given");
      EXPECT_EQ(dlBoardDifferenceInBoth(ran(true, merging), immediate), "");
    }
  }
}

// The registers' table against a map: adds, changes and removals, with
// registers packed closely enough that their probes share runs, across
// growth; every register's value (or absence) agrees after each step.
TEST(DlRegisterValues, HoldsWhatAMapHolds) {
  DlRegisterValues table;
  std::map<std::uint32_t, std::uint32_t> want;
  std::uint32_t seed = 1;
  const auto draw = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int step = 0; step < 6000; ++step) {
    const std::uint32_t reg = 0xCA0000 + 4 * (draw() % 700);
    if (draw() % 3 == 0) {
      table.erase(reg);
      want.erase(reg);
    } else {
      table[reg] = step;
      want[reg] = step;
    }
    if (step % 500 == 0) {
      for (std::uint32_t r = 0xCA0000; r < 0xCA0000 + 4 * 700; r += 4) {
        const auto* held = table.find(r);
        ASSERT_EQ(held != table.end(), want.contains(r)) << std::hex << r << " at step " << std::dec << step;
        if (held != table.end()) {
          ASSERT_EQ(held->second, want[r]);
        }
      }
    }
  }
  EXPECT_EQ(table.size(), want.size());
  DlRegisterValues copy;
  copy = table;
  table.clear();
  EXPECT_EQ(table.find(want.begin()->first), table.end());
  for (const auto& [reg, value] : want) EXPECT_EQ(copy[reg], value);
  EXPECT_EQ(copy.size(), want.size());
}

// The canonical form takes an end and a begin of the same mode of
// independent members out (a list joins such primitives) only after a whole
// number of members: an end drops a member left incomplete, and a join would
// complete it with the next primitive's vertices.
TEST(DlBoardCanonicalForm, JoinsPrimitivesOfTheSameModeOnlyAfterWholeMembers) {
  struct Case {
    std::uint32_t mode;
    std::uint32_t before;  // vertices of the first primitive
    bool joined;
  };
  const Case cases[] = {
      {GL_POINTS, 1, true},     {GL_LINES, 2, true},     {GL_LINES, 3, false},
      {GL_TRIANGLES, 3, true},  {GL_TRIANGLES, 4, false}, {GL_TRIANGLES, 5, false},
      {GL_QUADS, 8, true},      {GL_QUADS, 6, false},    {GL_TRIANGLE_STRIP, 3, false},
  };
  constexpr std::uint32_t kBegin = kDlBoardBegin;
  constexpr std::uint32_t kEnd = kDlBoardEnd;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.before << " vertices");
    std::vector<qlp::board::RegWrite> writes;
    float x = 0;
    const auto primitive = [&](std::uint32_t vertices) {
      writes.push_back({kBegin, c.mode, 0});
      for (std::uint32_t v = 0; v < vertices; ++v) {
        const float position[] = {x, 0.5f, 0, 1};
        x += 0.125f;
        for (std::uint32_t k = 0; k < 4; ++k) {
          writes.push_back({kDlBoardVertex4 + 4 * k, std::bit_cast<std::uint32_t>(position[k]), 0});
        }
      }
      writes.push_back({kEnd, 0xDEADBEEF, 0});
    };
    primitive(c.before);
    primitive(12);
    DlBoardCanonical canonical;
    const DlBoardWrites out = canonical.canonical(writes);
    const auto count = [&out](std::uint32_t reg) {
      return std::count_if(out.begin(), out.end(), [reg](const auto& write) { return write.first == reg; });
    };
    EXPECT_EQ(count(kBegin), c.joined ? 1 : 2);
    EXPECT_EQ(count(kEnd), c.joined ? 1 : 2);
    EXPECT_EQ(count(kDlBoardVertex4), c.before + 12);
  }
}

}  // namespace
}  // namespace qltest
