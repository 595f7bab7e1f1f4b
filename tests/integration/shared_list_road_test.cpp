// Two contexts sharing lists, each current on a thread of its own: one
// compiles a list holding a texture image, the other calls the list and
// draws with the image while the first deletes the list. The image the call
// gave is the second context's texture until it is given another: every
// square it draws shows it.
#include <array>
#include <barrier>
#include <cstdint>
#include <semaphore>
#include <thread>
#include <vector>

#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"
#include "support/worker.h"

namespace qltest {
namespace {

constexpr int kSide = 8;
constexpr int kWindow = 64;
// The square covers the middle of the window: pixels 16 to 47 each way.
constexpr int kSquareFirst = kWindow / 4;
constexpr int kSquareSide = kWindow / 2;
// Under ThreadSanitizer each round costs many times more; a few hundred
// rounds meet every interleaving the checker has to see.
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 300;
#else
constexpr int kRounds = 2000;
#endif

// The round's colour (RGBA bytes), a different one from the round before.
constexpr std::array<std::array<std::uint8_t, 4>, 4> kColours = {
    {{0xFF, 0x40, 0x20, 0xFF}, {0x20, 0xFF, 0x40, 0xFF}, {0x40, 0x20, 0xFF, 0xFF}, {0xFF, 0xFF, 0x20, 0xFF}}};

// Where the list's deletion falls in the drawing context's round.
enum class Deletion {
  None,           // the list is kept (each round's compile replaces it)
  Racing,         // at once after the call, while the square is drawn
  BeforeTheDraw,  // after the call, before the square's glBegin
  WhilePending,   // after the square's glEnd, before glFinish sends it
};

struct ListCase {
  const char* name;
  Deletion deletion;
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class SharedListRoad : public RoadTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SharedListRoad, TheImageAListGaveIsDrawnInEveryRound) {
  const ListCase& c = GetParam();
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, kWindow));

  std::binary_semaphore compiled(0);
  std::binary_semaphore reached(0);  // B is where the deletion falls
  std::binary_semaphore deleted(0);
  const bool stepped = c.deletion == Deletion::BeforeTheDraw || c.deletion == Deletion::WhilePending;
  // B's steps: where A deletes the list, A is told and, when stepped, B
  // waits for the deletion.
  const Deletion point = c.deletion == Deletion::WhilePending ? Deletion::WhilePending : Deletion::BeforeTheDraw;
  auto deletionFallsHere = [&](Deletion here) {
    if (here != point) return;
    reached.release();
    if (stepped) deleted.acquire();
  };
  std::barrier roundEnd(2);
  // Per round, the square's pixels that B read back other than the round's
  // colour (-1: B could not start).
  WrongRounds wrong(kRounds);
  std::thread drawer([&] {
    const bool current = wglMakeCurrent(b.dc, b.context);
    if (current) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glEnable(GL_TEXTURE_2D);
      glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    }
    std::vector<std::uint8_t> pixels(4 * kSquareSide * kSquareSide);
    for (int round = 0; round < kRounds; ++round) {
      compiled.acquire();
      if (!current) {
        wrong.notStarted(round);
        reached.release();
        if (stepped) deleted.acquire();
        roundEnd.arrive_and_wait();
        continue;
      }
      glCallList(1);
      glClear(GL_COLOR_BUFFER_BIT);
      deletionFallsHere(Deletion::BeforeTheDraw);
      texturedSquare(0.5f);
      deletionFallsHere(Deletion::WhilePending);
      glFinish();
      glReadPixels(kSquareFirst, kSquareFirst, kSquareSide, kSquareSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      const auto& colour = kColours[round % kColours.size()];
      for (std::size_t at = 0; at < pixels.size(); at += 4) {
        if (pixels[at] == colour[0] && pixels[at + 1] == colour[1] && pixels[at + 2] == colour[2]) continue;
        wrong.pixel(round, &pixels[at]);
      }
      roundEnd.arrive_and_wait();
    }
    if (current) {
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "in the drawing context";
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    }
  });

  std::vector<std::uint8_t> image(4 * kSide * kSide);
  for (int round = 0; round < kRounds; ++round) {
    const auto& colour = kColours[round % kColours.size()];
    for (std::size_t at = 0; at < image.size(); at += 4) std::copy(colour.begin(), colour.end(), &image[at]);
    glNewList(1, GL_COMPILE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glEndList();
    compiled.release();
    reached.acquire();
    if (c.deletion != Deletion::None) glDeleteLists(1, 1);
    if (stepped) deleted.release();
    roundEnd.arrive_and_wait();
    // The board's faults stay; its log of the round's words would fill up.
    hw().clearLog();
  }
  drawer.join();

  std::string rounds;
  EXPECT_EQ(wrong.count(rounds), 0) << "rounds of " << kRounds << " whose square was not the image the list gave:" << rounds;
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteLists(1, 1);
  closeSharing(b, a);
}

INSTANTIATE_TEST_SUITE_P(Rounds, SharedListRoad,
                         ::testing::Values(ListCase{"Kept", Deletion::None}, ListCase{"DeletedRacing", Deletion::Racing},
                                           ListCase{"DeletedBeforeTheDraw", Deletion::BeforeTheDraw},
                                           ListCase{"DeletedWhilePending", Deletion::WhilePending}),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// The list's image under the pixel transfer state of a new context, and
// with a red scale of 0.
constexpr std::array<std::uint8_t, 4> kListColour = {0xC0, 0x80, 0x40, 0xFF};
constexpr std::uint32_t kGiven = 0xC08040;
constexpr std::uint32_t kRedScaledAway = 0x008040;

// Where the list is called again under another pixel transfer state.
enum class Caller {
  AnotherContext,       // the other context of the group, on its own thread
  AnotherContextFirst,  // the same, before the other's call under the default state
  AnotherObject,        // the same context, with another texture object bound
};
constexpr const char* kCallerNames[] = {"AnotherContext", "AnotherContextFirst", "AnotherObject"};
void PrintTo(Caller caller, std::ostream* out) { *out << kCallerNames[static_cast<int>(caller)]; }

// The square of a list's texture: the bound texture's state, the square
// drawn and its middle pixel read back.
struct ListSquares {
  // The bound texture filtered without mipmaps, replacing the fragment's
  // colour.
  static void textureState() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
  }
  // The square drawn; with `finish`, sent and its middle pixel read back.
  static std::uint32_t square(bool finish = true) {
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    texturedSquare(0.5f);
    if (!finish) return 0;
    glFinish();
    return middle();
  }
  static std::uint32_t middle() {
    std::uint8_t pixel[4] = {};
    glReadPixels(kWindow / 2, kWindow / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
  }
};

class ListTransferRoad : public RoadTest, public ::testing::WithParamInterface<Caller>, protected ListSquares {
 protected:
  // The list called under a red scale of 0 (taken back after).
  static void callRedScaledAway() {
    glPixelTransferf(GL_RED_SCALE, 0.0f);
    glCallList(1);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
  }
};

// A list holding a texture image gives the image as its glTexImage2D would,
// under the pixel transfer state of the call. Once called, the image is the
// bound object's: another call under another transfer state, by the other
// context of the group or with another object bound, gives that object its
// image and leaves this one's as it was, also a square of it still waiting
// to be sent.
TEST_P(ListTransferRoad, AListCalledUnderAnotherPixelTransferLeavesTheImageItGaveBefore) {
  const Caller caller = GetParam();
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, kWindow));
  std::vector<std::uint8_t> image(4 * kSide * kSide);
  for (std::size_t at = 0; at < image.size(); at += 4) std::copy(kListColour.begin(), kListColour.end(), &image[at]);
  glNewList(1, GL_COMPILE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  glEndList();

  Worker other;
  GLuint objects[2] = {};
  if (caller == Caller::AnotherContext) {
    // The other context calls the list first and leaves a square unsent.
    ASSERT_TRUE(other.run([&] { return wglMakeCurrent(b.dc, b.context) != FALSE; }));
    EXPECT_EQ(other.run([&] {
      textureState();
      glCallList(1);
      const std::uint32_t drawn = square();
      square(false);
      return drawn;
    }),
              kGiven)
        << "the other context's square";
    textureState();
    callRedScaledAway();
    EXPECT_EQ(square(), kRedScaledAway) << "this context's square, the list called under its red scale";
    EXPECT_EQ(other.run([] {
      glFinish();
      return middle();
    }),
              kGiven)
        << "the other context's square left unsent";
    EXPECT_EQ(other.run([] { return square(); }), kGiven) << "the other context's square drawn again";
    EXPECT_EQ(square(), kRedScaledAway) << "this context's square drawn again";
    EXPECT_EQ(other.run([] {
      glCallList(1);
      return square();
    }),
              kGiven)
        << "the other context's square, the list called again";
    other.run([] {
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    });
  } else if (caller == Caller::AnotherContextFirst) {
    // This context calls the list under its red scale first; the other's
    // call then gives the other's image, and this context's stays.
    textureState();
    callRedScaledAway();
    EXPECT_EQ(square(), kRedScaledAway) << "this context's square, the list called under its red scale";
    ASSERT_TRUE(other.run([&] { return wglMakeCurrent(b.dc, b.context) != FALSE; }));
    EXPECT_EQ(other.run([] {
      textureState();
      glCallList(1);
      return square();
    }),
              kGiven)
        << "the other context's square, the list called under the default state";
    EXPECT_EQ(square(), kRedScaledAway) << "this context's square drawn again";
    other.run([] {
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    });
  } else {
    glGenTextures(2, objects);
    glBindTexture(GL_TEXTURE_2D, objects[0]);
    textureState();
    glCallList(1);
    const std::uint32_t first = square();
    EXPECT_EQ(first, kGiven) << "the first object's square";
    square(false);
    glBindTexture(GL_TEXTURE_2D, objects[1]);
    textureState();
    callRedScaledAway();
    EXPECT_EQ(square(), kRedScaledAway) << "the second object's square, the list called under the red scale";
    glBindTexture(GL_TEXTURE_2D, objects[0]);
    EXPECT_EQ(square(), kGiven) << "the first object's square drawn again";
    glBindTexture(GL_TEXTURE_2D, objects[1]);
    EXPECT_EQ(square(), kRedScaledAway) << "the second object's square drawn again";
    glDeleteTextures(2, objects);
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteLists(1, 1);
  closeSharing(b, a);
}

INSTANTIATE_TEST_SUITE_P(Callers, ListTransferRoad,
                         ::testing::Values(Caller::AnotherContext, Caller::AnotherContextFirst, Caller::AnotherObject),
                         [](const ::testing::TestParamInfo<Caller>& info) {
                           return std::string(kCallerNames[static_cast<int>(info.param)]);
                         });

// A list's image that goes through the calling context's pixel maps: an
// image of colour indices (whose lookup applies with colour mapping off as
// on), and an RGBA image with colour mapping on.
struct MapsCase {
  const char* name;
  GLenum format;
  bool mapColor;
};
void PrintTo(const MapsCase& c, std::ostream* out) { *out << c.name; }

class ListMapsRoad : public OnPathRoad<std::tuple<Path, MapsCase>>, protected ListSquares {
 protected:
  // The context's maps take index 0, and a full component, to `colour`
  // (red, green and blue 0 or 1) with alpha 1.
  static void mapTo(const std::array<GLfloat, 3>& colour, bool mapColor) {
    const GLfloat one = 1.0f;
    const GLenum indexMaps[] = {GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B};
    const GLenum colourMaps[] = {GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_G_TO_G, GL_PIXEL_MAP_B_TO_B};
    for (int i = 0; i < 3; ++i) {
      glPixelMapfv(indexMaps[i], 1, &colour[i]);
      glPixelMapfv(colourMaps[i], 1, &colour[i]);
    }
    glPixelMapfv(GL_PIXEL_MAP_I_TO_A, 1, &one);
    glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 1, &one);
    glPixelTransferi(GL_MAP_COLOR, mapColor ? GL_TRUE : GL_FALSE);
  }
  // The middle of the square in the back buffer of the window at `left`,
  // as the board holds it: glReadPixels would map it again.
  static std::uint32_t drawnMiddle(const GlWindow& w) {
    return hw().frameBuffer().colourPixel(1, static_cast<std::uint32_t>(w.rect.left + kWindow / 2),
                                          static_cast<std::uint32_t>(w.rect.top + kWindow / 2 - 1)) &
           0xFFFFFF;
  }
};

// Two contexts share lists, each current on a thread of its own, with pixel
// maps of their own: this one's make the list's image red, the other's blue.
// Called in turn, the list gives each context's texture the image through
// that context's maps, every time.
TEST_P(ListMapsRoad, AListsImageGoesThroughTheCallingContextsMaps) {
  const MapsCase& c = std::get<1>(GetParam());
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, kWindow));
  constexpr std::uint32_t kRed = 0xFF0000;
  constexpr std::uint32_t kBlue = 0x0000FF;
  // Index 0, or full components.
  const std::vector<std::uint8_t> image((c.format == GL_COLOR_INDEX ? 1 : 4) * kSide * kSide,
                                        c.format == GL_COLOR_INDEX ? 0 : 0xFF);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glNewList(1, GL_COMPILE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, c.format, GL_UNSIGNED_BYTE, image.data());
  glEndList();
  mapTo({1.0f, 0.0f, 0.0f}, c.mapColor);
  textureState();

  Worker other;
  ASSERT_TRUE(other.run([&] {
    if (!wglMakeCurrent(b.dc, b.context)) return false;
    mapTo({0.0f, 0.0f, 1.0f}, c.mapColor);
    textureState();
    return true;
  }));
  auto callList = [] {
    glCallList(1);
    square(false);
    glFinish();
  };
  for (int round = 0; round < 2; ++round) {
    callList();
    EXPECT_EQ(drawnMiddle(a), kRed) << "called here, round " << round;
    other.run(callList);
    EXPECT_EQ(drawnMiddle(b), kBlue) << "called in the other context, round " << round;
  }
  other.run([] {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteLists(1, 1);
  closeSharing(b, a);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ListMapsRoad,
                         ::testing::Combine(::testing::Values(Path::Hardware, Path::Software),
                                            ::testing::Values(MapsCase{"IndexImage", GL_COLOR_INDEX, false},
                                                              MapsCase{"MappedIndexImage", GL_COLOR_INDEX, true},
                                                              MapsCase{"MappedColours", GL_RGBA, true})),
                         [](const ::testing::TestParamInfo<std::tuple<Path, MapsCase>>& info) {
                           return BothPathsRoad::pathName(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qltest
