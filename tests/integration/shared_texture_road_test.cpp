// Two contexts sharing a texture object, each current on a thread of its
// own: one changes the texture (a new image, of the same size or another,
// a sub-image, or the name deleted and given again) and draws with it while
// the other draws with it at the same moment. Which image the other sees is
// open; that it is one of the images the texture was given (or, once the
// name was deleted and the new object has no image yet, no texture at all)
// is not. And a context that binds a name another context deleted (and made
// again) while the old object was bound in it takes the object the name
// names now.
#include <array>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include "road_fixture.h"
#include "support/worker.h"

namespace qltest {
namespace {

constexpr int kWindow = 64;
// The square covers the middle of the window: pixels 16 to 47 each way.
constexpr int kSquareFirst = kWindow / 4;
constexpr int kSquareSide = kWindow / 2;
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 200;
#else
constexpr int kRounds = 1000;
#endif

// The images' colours (RGBA bytes), one a round in turn; the square's
// fragment colour (white) when no texture applies.
constexpr std::array<std::array<std::uint8_t, 4>, 4> kColours = {
    {{0xFF, 0x40, 0x20, 0xFF}, {0x20, 0xFF, 0x40, 0xFF}, {0x40, 0x20, 0xFF, 0xFF}, {0xFF, 0xFF, 0x20, 0xFF}}};
constexpr std::array<std::uint8_t, 4> kUntextured = {0xFF, 0xFF, 0xFF, 0xFF};

// What the changing context does to the texture in each round.
enum class Change {
  Image,     // a new level 0 of the same size
  Reshaped,  // a new level 0 of the other size (8 and 16 in turn)
  SubImage,  // the whole of level 0 given again as a sub-image
  Deleted,   // the name deleted, bound again and given an image
};

struct TextureCase {
  const char* name;
  Change change;
};
void PrintTo(const TextureCase& c, std::ostream* out) { *out << c.name; }

class SharedTextureRoad : public RoadTest, public ::testing::WithParamInterface<TextureCase> {};

std::vector<std::uint8_t> image(int side, const std::array<std::uint8_t, 4>& colour) {
  std::vector<std::uint8_t> texels(4 * side * side);
  for (std::size_t at = 0; at < texels.size(); at += 4) std::copy(colour.begin(), colour.end(), &texels[at]);
  return texels;
}

void nearestFilters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void drawingState() {
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  glColor3f(1.0f, 1.0f, 1.0f);
}

// A new texture of the first colour, 8 x 8, bound and drawn with in the
// drawing state, every call done.
GLuint firstTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  nearestFilters();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image(8, kColours[0]).data());
  drawingState();
  glFinish();
  return name;
}

TEST_P(SharedTextureRoad, AContextDrawsOneOfTheImagesAnotherGivesMeanwhile) {
  const TextureCase& c = GetParam();
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, kWindow));

  const GLuint shared = firstTexture();

  std::barrier roundStart(2);
  std::barrier roundEnd(2);
  // Per round, the square's pixels that the drawing context read back other
  // than an image's colour (-1: it could not start).
  WrongRounds wrong(kRounds);
  std::thread drawer([&] {
    const bool current = wglMakeCurrent(b.dc, b.context);
    if (current) {
      glBindTexture(GL_TEXTURE_2D, shared);
      drawingState();
    }
    std::vector<std::uint8_t> pixels(4 * kSquareSide * kSquareSide);
    for (int round = 0; round < kRounds; ++round) {
      roundStart.arrive_and_wait();
      if (!current) {
        wrong.notStarted(round);
        roundEnd.arrive_and_wait();
        continue;
      }
      // Binding the name takes the object it names now.
      if (c.change == Change::Deleted) glBindTexture(GL_TEXTURE_2D, shared);
      glClear(GL_COLOR_BUFFER_BIT);
      texturedSquare(0.5f);
      glFinish();
      glReadPixels(kSquareFirst, kSquareFirst, kSquareSide, kSquareSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      for (std::size_t at = 0; at < pixels.size(); at += 4) {
        auto is = [&](const std::array<std::uint8_t, 4>& colour) {
          return pixels[at] == colour[0] && pixels[at + 1] == colour[1] && pixels[at + 2] == colour[2];
        };
        bool given = c.change == Change::Deleted && is(kUntextured);
        for (const auto& colour : kColours) given = given || is(colour);
        if (given) continue;
        wrong.pixel(round, &pixels[at]);
      }
      roundEnd.arrive_and_wait();
    }
    if (current) {
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "in the drawing context";
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    }
  });

  for (int round = 0; round < kRounds; ++round) {
    const auto& colour = kColours[round % kColours.size()];
    const int side = c.change == Change::Reshaped && round % 2 == 0 ? 16 : 8;
    const std::vector<std::uint8_t> texels = image(side, colour);
    roundStart.arrive_and_wait();
    switch (c.change) {
      case Change::Image:
      case Change::Reshaped:
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        break;
      case Change::SubImage:
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        break;
      case Change::Deleted:
        glDeleteTextures(1, &shared);
        glBindTexture(GL_TEXTURE_2D, shared);
        nearestFilters();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        break;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    texturedSquare(0.5f);
    glFinish();
    roundEnd.arrive_and_wait();
    // The board's faults stay; its log of the round's words would fill up.
    hw().clearLog();
  }
  drawer.join();

  std::string rounds;
  EXPECT_EQ(wrong.count(rounds), 0) << "rounds of " << kRounds << " whose square showed none of the images:" << rounds;
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteTextures(1, &shared);
  closeSharing(b, a);
}

INSTANTIATE_TEST_SUITE_P(Changes, SharedTextureRoad,
                         ::testing::Values(TextureCase{"Image", Change::Image},
                                           TextureCase{"Reshaped", Change::Reshaped},
                                           TextureCase{"SubImage", Change::SubImage},
                                           TextureCase{"Deleted", Change::Deleted}),
                         [](const ::testing::TestParamInfo<TextureCase>& info) { return std::string(info.param.name); });

// A name that one context deleted while the other had its object bound:
// when the other binds the name again, it takes the object the name names
// now: the one the first context made for it and gave an image, or, where
// nobody made the name again, a new object of its own without an image (its
// square untextured). The old object goes with that bind.
struct RebindCase {
  const char* name;
  bool madeAgain;  // the deleting context binds the name again and gives it an image
};
void PrintTo(const RebindCase& c, std::ostream* out) { *out << c.name; }

class SharedTextureNameRoad : public RoadTest, public ::testing::WithParamInterface<RebindCase> {};

TEST_P(SharedTextureNameRoad, BindingANameTakesTheObjectItNamesNow) {
  const RebindCase& c = GetParam();
  GlWindow a;
  GlWindow b;
  ASSERT_NO_FATAL_FAILURE(openSharing(a, b, kWindow));

  const GLuint name = firstTexture();

  Worker other;
  // The middle pixel of the other context's square, the name bound first
  // when asked.
  auto drawnThere = [&](bool bindFirst) {
    return other.run([&] {
      if (bindFirst) glBindTexture(GL_TEXTURE_2D, name);
      glClear(GL_COLOR_BUFFER_BIT);
      texturedSquare(0.5f);
      glFinish();
      std::uint8_t pixel[4] = {};
      glReadPixels(kWindow / 2, kWindow / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
      return std::vector<int>{pixel[0], pixel[1], pixel[2]};
    });
  };
  auto rgb = [](const std::array<std::uint8_t, 4>& colour) { return std::vector<int>{colour[0], colour[1], colour[2]}; };
  ASSERT_TRUE(other.run([&] {
    if (!wglMakeCurrent(b.dc, b.context)) return false;
    glBindTexture(GL_TEXTURE_2D, name);
    drawingState();
    return true;
  }));
  EXPECT_EQ(drawnThere(false), rgb(kColours[0])) << "drawn before the deletion";

  glDeleteTextures(1, &name);
  if (c.madeAgain) {
    glBindTexture(GL_TEXTURE_2D, name);
    nearestFilters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image(8, kColours[1]).data());
    glClear(GL_COLOR_BUFFER_BIT);
    texturedSquare(0.5f);
    glFinish();
  }
  EXPECT_EQ(drawnThere(false), rgb(kColours[0])) << "drawn with the old object still bound";
  EXPECT_EQ(drawnThere(true), c.madeAgain ? rgb(kColours[1]) : rgb(kUntextured)) << "drawn after binding the name";
  other.run([&] {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "in the other context";
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDeleteTextures(1, &name);
  closeSharing(b, a);
}

INSTANTIATE_TEST_SUITE_P(Names, SharedTextureNameRoad,
                         ::testing::Values(RebindCase{"MadeAgain", true}, RebindCase{"LeftUnused", false}),
                         [](const ::testing::TestParamInfo<RebindCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qltest
