// Two contexts sharing lists, each current on a thread of its own: one
// compiles a list holding a texture image, the other calls the list and
// draws with the image while the first deletes the list. The image the call
// gave is the second context's texture until it is given another: every
// square it draws shows it.
#include <array>
#include <barrier>
#include <cstdint>
#include <semaphore>
#include <sstream>
#include <thread>
#include <vector>

#include "road_fixture.h"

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
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow a;
  ASSERT_NO_FATAL_FAILURE(open(a, 32, 32, kWindow, kWindow));
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openWindow(b, 200, 32, kWindow, kWindow));
  b.context = wglCreateContext(b.dc);
  ASSERT_NE(b.context, nullptr);
  ASSERT_TRUE(wglShareLists(a.context, b.context));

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
  std::vector<int> wrong(kRounds, 0);
  std::vector<std::uint32_t> firstWrong(kRounds, 0);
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
        wrong[round] = -1;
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
        if (wrong[round]++ == 0) {
          firstWrong[round] = std::uint32_t{pixels[at]} << 16 | std::uint32_t{pixels[at + 1]} << 8 | pixels[at + 2];
        }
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

  int wrongRounds = 0;
  std::ostringstream rounds;
  for (int round = 0; round < kRounds; ++round) {
    if (wrong[round] == 0) continue;
    if (wrongRounds++ < 8) {
      rounds << " round " << round << ": " << wrong[round] << " pixels, the first 0x" << std::hex << firstWrong[round]
             << std::dec << ";";
    }
  }
  EXPECT_EQ(wrongRounds, 0) << "rounds of " << kRounds << " whose square was not the image the list gave:" << rounds.str();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteLists(1, 1);
  EXPECT_TRUE(wglDeleteContext(b.context));
  EXPECT_EQ(ReleaseDC(b.window, b.dc), 1);
  EXPECT_TRUE(qlp::destroyWindow(b.window));
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(boardClean());
  close(a);
}

INSTANTIATE_TEST_SUITE_P(Rounds, SharedListRoad,
                         ::testing::Values(ListCase{"Kept", Deletion::None}, ListCase{"DeletedRacing", Deletion::Racing},
                                           ListCase{"DeletedBeforeTheDraw", Deletion::BeforeTheDraw},
                                           ListCase{"DeletedWhilePending", Deletion::WhilePending}),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qltest
