// Textures, the background image, reading the frame buffer back, buffer
// regions, face lists, and picking through the window.
#include <functional>

#include "gfx_fixture.h"
#include "support/display_mode.h"

namespace qlgfx::testing {
namespace {

using Strings = std::vector<std::string>;

// A host bitmap: the header, then BGRA pixels bottom row first, each pixel
// (b, g, r, a) = (index, 0x40 + index, 0x80 + index, 0xC0 + index).
std::vector<std::uint8_t> hostBitmap(int width, int height, int bits = 32) {
  // Four bytes are reserved per pixel whatever `bits` claims, so a header of 8 or 24 bits never
  // makes a reader run past the data. A 2 x 2 bitmap takes 40 + 16 = 56 bytes.
  std::vector<std::uint8_t> b(40 + static_cast<std::size_t>(width * height * 4));
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<std::uint16_t>(bits);
  std::memcpy(b.data(), &h, sizeof h);
  for (int i = 0; i < width * height; ++i) {
    // Pixel 3 becomes 03 43 83 c3. The cast wraps from pixel 64 on for the fourth channel, which
    // is harmless because the larger images here are compared by size and not by content.
    for (int c = 0; c < 4; ++c) b[static_cast<std::size_t>(40 + 4 * i + c)] = static_cast<std::uint8_t>(c * 0x40 + i);
  }
  return b;
}

// Keeps the calls in trace order, so callers may index the result by the order of the draws or
// uploads.
std::vector<std::string> starting(const Strings& trace, std::string_view prefix) {
  Strings out;
  for (const std::string& t : trace) {
    if (t.starts_with(prefix)) out.push_back(t);
  }
  return out;
}

TEST(TextureConversion, RowsFlippedChannelsSwappedBorderTransparent) {
  // In a 2 x 2 image all four pixels lie on the border, so no alpha may survive.
  const std::vector<std::uint8_t> small = hostBitmap(2, 2);
  const auto two = convertTextureBitmap(small.data());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(two[static_cast<std::size_t>(40 + 4 * i + 3)], 0) << i;

  // 4 x 3 is large enough to have an interior: row 1, columns 1 and 2.
  const std::vector<std::uint8_t> source = hostBitmap(4, 3);
  const auto image = convertTextureBitmap(source.data());
  for (int row = 0; row < 3; ++row) {
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(::testing::Message() << row << ", " << x);
      // For row 0, x 1 this is 2 * 4 + 1 = 9, so the output pixel must start 0x89, 0x49, 0x09.
      const int from = (2 - row) * 4 + x;  // source rows bottom first
      const std::uint8_t* d = image.get() + 40 + 4 * (row * 4 + x);
      EXPECT_EQ(d[0], 0x80 + from);  // red from the source's third byte
      EXPECT_EQ(d[1], 0x40 + from);
      EXPECT_EQ(d[2], from);
      const bool inner = row == 1 && (x == 1 || x == 2);
      // Row 1, x 1 comes from source pixel 5 and keeps its alpha of 0xC5; a border pixel gets 0
      // whatever its source held.
      EXPECT_EQ(d[3], inner ? 0xC0 + from : 0);
    }
  }
}

TEST_F(GfxHost, TexturesAreMadeWithMipmapsAndOnly32BitBitmapsAreTaken) {
  OglGfxWindow* w = openDrawing();
  // The pixel data has the same layout in all three cases, so the refusal can come only from the
  // bit count in the header.
  for (const int bits : {8, 16, 24}) {
    const std::vector<std::uint8_t> b = hostBitmap(3, 5, bits);
    EXPECT_EQ(w->createTexture(b.data()), nullptr) << bits;
  }
  EXPECT_EQ(w->createTexture(nullptr), nullptr);
  const std::vector<std::uint8_t> b = hostBitmap(3, 5);
  GfxTexture texture = w->createTexture(b.data());
  ASSERT_NE(texture, nullptr);
  // Returned once the render thread made it.
  Strings t = fake.glTrace(w->renderThreadId());
  // Three set-up calls, three mipmap levels and two parameter calls. The last one is counted but
  // not compared.
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[0], call("glGenTextures", {"1", "p"}));
  EXPECT_EQ(t[1], call("glBindTexture", {E(GL_TEXTURE_2D), "1"}));
  EXPECT_EQ(t[2], call("glGetIntegerv", {E(GL_MAX_TEXTURE_SIZE), "p"}));
  // 3 x 5 becomes 2 x 4, then 1 x 2 and 1 x 1, each a box filter of the
  // one before.
  const auto level = [](int n, int width, int height) {
    // Ends at the bracket that opens the pixel data, so a level's number and size can be checked
    // without spelling out its bytes.
    return "glTexImage2D(" + E(GL_TEXTURE_2D) + ", " + A(n) + ", 4, " + A(width) + ", " + A(height) + ", 0, " +
           E(GL_RGBA) + ", " + E(GL_UNSIGNED_BYTE) + ", [";
  };
  EXPECT_TRUE(t[3].starts_with(level(0, 2, 4))) << t[3];
  EXPECT_TRUE(t[4].starts_with(level(1, 1, 2))) << t[4];
  // The last level is the rounded mean of the one before.
  const auto pixels = [](const std::string& call) {
    // Turns the hex text between the brackets back into numbers, two digits to a byte.
    std::vector<int> bytes;
    const std::string hex = call.substr(call.find('[') + 1, call.find(']') - call.find('[') - 1);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  };
  const std::vector<int> two = pixels(t[4]), one = pixels(t[5]);
  ASSERT_EQ(two.size(), 8u);
  ASSERT_EQ(one.size(), 4u);
  // Level 1 is one pixel wide and two high, so channel c of its two pixels sits at c and 4 + c.
  // Adding 1 before halving rounds a half up: 5 and 6 give 6, not 5.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(one[static_cast<std::size_t>(c)], (two[static_cast<std::size_t>(c)] + two[static_cast<std::size_t>(4 + c)] + 1) / 2) << c;
  EXPECT_EQ(t[6], call("glTexParameteri", {E(GL_TEXTURE_2D), E(GL_TEXTURE_MIN_FILTER), A(GL_NEAREST)}));
  // Drops the creation calls, so the trace below starts at the bind.
  startTrace(w);
  w->bindTexture(texture);
  // The first two arguments show up below as repeat along S and clamp along T; index 1 reads the T
  // value back.
  w->setTextureTiling(1, 0, 1);
  EXPECT_EQ(w->getTextureTiling(1), 0);
  w->deleteTexture(texture);
  EXPECT_EQ(trace(w), (Strings{call("glBindTexture", {E(GL_TEXTURE_2D), "1"}),
                               call("glTexParameteri", {E(GL_TEXTURE_2D), E(GL_TEXTURE_WRAP_S), A(GL_REPEAT)}),
                               call("glTexParameteri", {E(GL_TEXTURE_2D), E(GL_TEXTURE_WRAP_T), A(GL_CLAMP)}),
                               call("glTexEnvi", {E(GL_TEXTURE_ENV), E(GL_TEXTURE_ENV_MODE), A(GL_DECAL)}),
                               call("glDeleteTextures", {"1", "p"})}));
}

TEST_F(GfxHost, MipmapSidesCappedByTheMaximumSize) {
  // Set before the texture is made, because the limit is asked for during creation, as the test
  // above shows.
  fake.integers[GL_MAX_TEXTURE_SIZE] = {2};
  OglGfxWindow* w = openDrawing();
  const std::vector<std::uint8_t> b = hostBitmap(8, 3);
  // The texture may go at once: deleting it does not remove its uploads from the trace.
  w->deleteTexture(w->createTexture(b.data()));
  const Strings levels = starting(trace(w), "glTexImage2D");
  // The limit cuts the width of 8 to 2, while the height of 3 comes down to 2 as it would without
  // a limit. One halving then reaches 1 x 1, so there are two levels.
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_TRUE(levels[0].starts_with("glTexImage2D(" + E(GL_TEXTURE_2D) + ", 0, 4, 2, 2, "));
  EXPECT_TRUE(levels[1].starts_with("glTexImage2D(" + E(GL_TEXTURE_2D) + ", 1, 4, 1, 1, "));
}

TEST_F(GfxHost, TextureTransformLoadsIdentityOrTheWidenedMatrix) {
  OglGfxWindow* w = openDrawing();
  Matrix3 m;
  m.IdentityMatrix();
  w->setTextureTransform(m);
  m.m[3][0] = 0.5f;
  // Writing an element directly leaves the flags as `IdentityMatrix` set them. With the flags
  // cleared, the second call must load the real matrix instead of the identity.
  m.flags = 0;
  w->setTextureTransform(m);
  // The matrix has four rows of three, and each row gains a fourth element, 0, 0, 0 and then 1, so
  // the offset of 0.5 lands at element 12. Both paths end by going back to the modelview matrix,
  // which later drawing relies on.
  EXPECT_EQ(trace(w), (Strings{call("glMatrixMode", {E(GL_TEXTURE)}), "glLoadIdentity()",
                               call("glMatrixMode", {E(GL_MODELVIEW)}), call("glMatrixMode", {E(GL_TEXTURE)}),
                               call("glLoadMatrixf", {floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1})}),
                               call("glMatrixMode", {E(GL_MODELVIEW)})}));
}

TEST_F(GfxHost, ReadBackSizesAndTheReadItself) {
  // An odd width makes row padding visible: at 8 bits a row of 101 bytes is rounded up to 104.
  OglGfxWindow* w = openWindow(0, 0, 101, 50);
  w->bindSharedContext(w);
  startTrace(w);
  struct Case {
    DWORD bits;
    int size;
  };
  for (const Case c : {Case{8, 104 * 50 + 1064}, Case{16, 101 * 50 * 4 + 40}, Case{32, 101 * 50 * 4 + 40},
                       Case{4, 0}}) {
    qltest::setDisplayMode(1024, 768, c.bits, 75);
    int size = -1;
    // A null bitmap asks for the size alone. The answer is 1 even at 4 bits, where the size is 0,
    // so a caller has to look at the size and not just at the result.
    EXPECT_EQ(w->readFrameBuffer(nullptr, &size), 1);
    EXPECT_EQ(size, c.size) << c.bits;
  }
  // At 8 bits the read would write more than the size answered: nothing.
  qltest::setDisplayMode(1024, 768, 8, 75);
  // The filler would show any write to the first byte of the buffer, which has exactly the size
  // answered for 8 bits.
  std::vector<std::uint8_t> bitmap(104 * 50 + 1064, 0xEE);
  EXPECT_EQ(w->readFrameBuffer(bitmap.data(), nullptr), 0);
  EXPECT_EQ(bitmap[0], 0xEE);
  // Neither the size queries nor the refused read reached GL.
  EXPECT_TRUE(trace(w).empty());

  qltest::setDisplayMode(1024, 768, 32, 75);
  bitmap.assign(101 * 50 * 4 + 40, 0);
  // Byte 40 is the first one after the header. The two values differ, so the exchange can be seen
  // after the read.
  bitmap[40] = 1;  // red and blue of the first pixel change places (no BGRA)
  bitmap[42] = 3;
  int size = 0;
  EXPECT_EQ(w->readFrameBuffer(bitmap.data(), &size), 1);
  EXPECT_EQ(size, 101 * 50 * 4 + 40);
  const Strings t = trace(w);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), call("glReadPixels", {"0", "0", "101", "50", E(GL_RGBA), E(GL_UNSIGNED_BYTE), "p"}));
  EXPECT_EQ(bitmap[40], 3);
  EXPECT_EQ(bitmap[42], 1);
  BITMAPINFOHEADER h;
  // The buffer was zeroed beforehand, so these header fields were filled in by the read itself.
  std::memcpy(&h, bitmap.data(), sizeof h);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 101);
  EXPECT_EQ(h.biHeight, 50);
  EXPECT_EQ(h.biBitCount, 32);
  // Counts the pixels alone, 20200 bytes; the size answered above adds the 40 of the header.
  EXPECT_EQ(h.biSizeImage, 101u * 50 * 4);
  EXPECT_EQ(h.biXPelsPerMeter, 96);
}

class Regions : public GfxHost {
 protected:
  void SetUp() override {
    // Has to run first, since the base fixture resets the strings to a driver without extensions.
    GfxHost::SetUp();
    fake.strings = {{GL_VENDOR, "Fake"}, {GL_VERSION, "1.1"}, {GL_EXTENSIONS, "GL_KTX_buffer_region GL_EXT_bgra"}};
    fake.extensionEntries = {"glBufferRegionEnabled", "glNewBufferRegion", "glDeleteBufferRegion",
                             "glReadBufferRegion", "glDrawBufferRegion"};
  }
};

TEST_F(Regions, SaveAndRestoreInViewportCoordinates) {
  OglGfxWindow* w = openDrawing();
  // The right and bottom edges are inclusive: 399 and 299 give the 400 x 300 area that the saves
  // read.
  w->setViewport(0, 0, 399, 299);
  startTrace(w);
  EXPECT_EQ(w->saveBufferRegion(0), 1);
  EXPECT_EQ(w->saveBufferRegion(1), 1);
  const RECT r{10, 20, 110, 70};
  EXPECT_EQ(w->restoreBufferRegion(0, &r), 1);
  // Right lies left of left. The restore still answers 1 but leaves no call in the trace.
  const RECT empty{110, 20, 10, 70};
  EXPECT_EQ(w->restoreBufferRegion(0, &empty), 1);
  // The host counts y downwards and GL upwards, so the bottom edge 70 becomes 299 - 70 = 229. The
  // size is 110 - 10 = 100 by 70 - 20 = 50.
  EXPECT_EQ(trace(w), (Strings{call("glNewBufferRegion", {"1"}), call("glReadBufferRegion", {"p", "0", "0", "400", "300"}),
                               call("glNewBufferRegion", {"2"}), call("glReadBufferRegion", {"p", "0", "0", "400", "300"}),
                               call("glDrawBufferRegion", {"p", "10", "229", "100", "50", "10", "229"})}));
  // Both regions go with the render thread.
  const DWORD thread = w->renderThreadId();
  close(w);
  EXPECT_EQ(starting(fake.glTrace(thread), "glDeleteBufferRegion").size(), 2u);
}

TEST_F(GfxHost, RegionsWithoutTheExtensionAnswerZero) {
  OglGfxWindow* w = openDrawing();
  EXPECT_EQ(w->saveBufferRegion(0), 0);
  const RECT r{10, 20, 110, 70};
  EXPECT_EQ(w->restoreBufferRegion(0, &r), 0);
  // The refusal happens before anything is queued, so the render thread never sees a region
  // record.
  EXPECT_EQ(queuedOps(w), std::vector<std::uint32_t>{});
}

TEST_F(Regions, BackgroundWithBgraAndTheQuadOfAClear) {
  OglGfxWindow* w = openDrawing();
  w->setViewport(0, 0, 399, 299);
  const std::vector<std::uint8_t> b = hostBitmap(4, 2);
  // Refused for its 24-bit header; the count of two uploads below confirms that it never reached
  // GL.
  EXPECT_EQ(w->setBackgroundImage(4, 2, hostBitmap(4, 2, 24).data()), 0);
  EXPECT_EQ(w->setBackgroundImage(4, 2, b.data()), 1);
  // A wider image of the same height gets a copy of its own size.
  const std::vector<std::uint8_t> wide = hostBitmap(40, 2);
  EXPECT_EQ(w->setBackgroundImage(40, 2, wide.data()), 1);
  // A pointer value of -1 is accepted without being read as a bitmap, and it uploads no third
  // image.
  EXPECT_EQ(w->setBackgroundImage(40, 2, reinterpret_cast<const void*>(-1)), 1);
  w->setBackgroundOffset(5, 7);
  Strings t = trace(w);
  // Matching level 0 alone counts images rather than mipmap levels.
  const Strings images = starting(t, "glTexImage2D(" + E(GL_TEXTURE_2D) + ", 0,");
  ASSERT_EQ(images.size(), 2u);
  // The width of 40 is brought down to 32, while 2 already fits. With the extension present the
  // pixels are passed on in BGRA order.
  EXPECT_TRUE(images[1].starts_with("glTexImage2D(" + E(GL_TEXTURE_2D) + ", 0, 4, 32, 2, 0, " + E(GL_BGRA_EXT)));
  EXPECT_EQ(starting(t, "glDeleteTextures").size(), 1u);  // the first background went

  // Two different values, so that restoring the filters the wrong way round would fail the check
  // at the end.
  fake.integers[GL_TEXTURE_MIN_FILTER] = {GL_LINEAR};
  fake.integers[GL_TEXTURE_MAG_FILTER] = {GL_NEAREST};
  startTrace(w);
  const RECT all{0, 0, 400, 300};
  w->clearRect(&all, 1);
  t = trace(w);
  // One corner of the quad: its texture coordinate, then its vertex, in the order GL needs them.
  const auto quad = [](int s, int tt, int x, int y) {
    return Strings{call("glTexCoord2f", {A(static_cast<float>(s)), A(static_cast<float>(tt))}),
                   call("glVertex2i", {A(x), A(y)})};
  };
  // x0 = 5 + (399 - 40) / 2 = 184, y0 = (299 - 2) / 2 - 7 = 141.
  Strings corners;
  // The quad spans the image's own 40 x 2 and not the 32 x 2 of the texture: 184 + 40 = 224 and
  // 141 + 2 = 143. The texture coordinate t is 0 along the upper edge, because GL's y grows
  // upwards here.
  for (const Strings& s : {quad(0, 1, 184, 141), quad(0, 0, 184, 143), quad(1, 1, 224, 141), quad(1, 0, 224, 143)}) {
    corners.insert(corners.end(), s.begin(), s.end());
  }
  const auto at = std::find(t.begin(), t.end(), call("glBegin", {E(GL_TRIANGLE_STRIP)}));
  ASSERT_NE(at, t.end());
  // Four corners of two calls each make the eight entries after glBegin.
  EXPECT_EQ(Strings(at + 1, at + 9), corners);
  EXPECT_NE(std::find(t.begin(), t.end(), call("glOrtho", {"0", "399", "0", "299", "-1", "1"})), t.end());
  // The filters come back.
  EXPECT_EQ(Strings(t.end() - 2, t.end()),
            (Strings{call("glTexParameteri", {E(GL_TEXTURE_2D), E(GL_TEXTURE_MIN_FILTER), A(GL_LINEAR)}),
                     call("glTexParameteri", {E(GL_TEXTURE_2D), E(GL_TEXTURE_MAG_FILTER), A(GL_NEAREST)})}));
  // A null image of size 0 x 0 is accepted as well.
  EXPECT_EQ(w->setBackgroundImage(0, 0, nullptr), 1);
}

TEST_F(GfxHost, BackgroundWithoutBgraSwapsRedAndBlue) {
  OglGfxWindow* w = openDrawing();
  // The single pixel is 00 40 80 c0 and must be uploaded as 80 40 00 c0. Its alpha is kept, unlike
  // the border pixels of an ordinary texture.
  const std::vector<std::uint8_t> b = hostBitmap(1, 1);
  w->setBackgroundImage(1, 1, b.data());
  const Strings images = starting(trace(w), "glTexImage2D");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], "glTexImage2D(" + E(GL_TEXTURE_2D) + ", 0, 4, 1, 1, 0, " + E(GL_RGBA) + ", " +
                           E(GL_UNSIGNED_BYTE) + ", [804000c0])");
}

// Face lists: a context of positions along x, normals up, coordinates.
struct FaceScene {
  std::vector<Point3> positions, normals, uvw;
  std::vector<Material> materials;
  // `list` refers to this member by address, so a scene must not be copied or moved, and must
  // outlive the drawing. In return a test can still change the strip after construction.
  FaceStrip strip;
  FaceList list;

  explicit FaceScene(int vertices, int materialCount = 5) {
    for (int i = 0; i < vertices; ++i) {
      // x equals the vertex number, which lets a test recognise a vertex in the trace text.
      positions.push_back({static_cast<float>(i), static_cast<float>(i % 2), 0});
      normals.push_back({0, 0, 1});
      // Eighths are exact in binary and print briefly: vertex 6 gets 0.75.
      uvw.push_back({static_cast<float>(i) / 8, 0.5f, 0});
      strip.positions.Append(static_cast<DWORD>(i));
      strip.normals.Append(static_cast<DWORD>(i));
      strip.uvws.Append(static_cast<DWORD>(i));
    }
    materials.resize(static_cast<std::size_t>(materialCount));
    for (int m = 0; m < materialCount; ++m) {
      // The red part identifies the material: material 2 has 0.2.
      materials[static_cast<std::size_t>(m)].diffuse[0] = static_cast<float>(m) / 10;
      materials[static_cast<std::size_t>(m)].stipple = 1;
    }
    list.Append(&strip);
  }
};

// Globals, because the callback is a plain function that receives nothing but the list number. A
// test resets the count before it draws.
int completions = 0;
int lastCompleted = 0;
void completed(int list) {
  ++completions;
  lastCompleted = list;
}

// Drops the call names and counts and joins the vertex data, so that draws made through different
// GL entry points can be compared as text.
std::string drawnVertices(const Strings& trace) {
  std::string all;
  for (const std::string& t : trace) {
    const auto open = t.find('[');
    // A call without bracketed data is skipped, which keeps the substring below within range.
    if ((t.starts_with("glDrawElements") || t.starts_with("glQLKTXVertexArray")) && open != std::string::npos) {
      all += t.substr(open + 1, t.find(']') - open - 1) + " ";
    }
  }
  return all;
}

TEST_F(GfxHost, FaceListBatchesMaterialsAndCompletion) {
  OglGfxWindow* w = openDrawing();
  FaceScene scene(150);
  // Material numbers beyond the table wrap around: 7 % 5 = 2.
  scene.strip.material = 7;  // of 5: material 2
  w->setRenderLimits(0x400);  // colour material: the first strip's material is applied
  w->setFaceListContext(9, scene.positions.data(), scene.normals.data(), scene.uvw.data(), 5, scene.materials.data());
  completions = 0;
  // List 8 does not match the context set for 9, so it is dropped without a draw and without a
  // completion call.
  w->drawFaceList(8, 0, &scene.list, &completed);
  EXPECT_TRUE(starting(trace(w), "glDrawElements").empty());
  EXPECT_EQ(completions, 0);

  startTrace(w);
  w->drawFaceList(9, 0, &scene.list, &completed);
  const Strings t = trace(w);
  // `trace` has waited for the render thread, so the count is final here.
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(lastCompleted, 9);
  EXPECT_NE(std::find(t.begin(), t.end(), call("glMaterialfv", {E(GL_FRONT), E(GL_DIFFUSE), floats({0.2f, 0, 0, 1})})),
            t.end());
  const Strings draws = starting(t, "glDrawElements");
  // The first batch takes vertices 0 to 99. The second repeats 98 and 99, so that the triangle 98,
  // 99, 100 is not lost, and holds 150 - 98 = 52. Starting at an even vertex also keeps the
  // winding of the strip.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[0].starts_with("glDrawElements(" + E(GL_TRIANGLE_STRIP) + ", 100, "));
  EXPECT_TRUE(draws[1].starts_with("glDrawElements(" + E(GL_TRIANGLE_STRIP) + ", 52, "));
  // The second batch starts again at vertex 98.
  EXPECT_NE(draws[1].find("[98,0,0/0,0,1 99,1,0/0,0,1 100,0,0/0,0,1"), std::string::npos) << draws[1].substr(0, 90);
}

TEST_F(GfxHost, FaceListShortTablesAndNoMaterials) {
  OglGfxWindow* w = openDrawing();
  FaceScene scene(6, 0);
  // Six positions but four normals: the draw below must stop at the shortest table.
  scene.strip.normals.SetCount(4);
  w->setFaceListContext(1, scene.positions.data(), scene.normals.data(), scene.uvw.data(), 0, nullptr);
  w->drawFaceList(1, 0, &scene.list, nullptr);
  const Strings t = trace(w);
  EXPECT_TRUE(starting(t, "glMaterialfv").empty());
  const Strings draws = starting(t, "glDrawElements");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0].starts_with("glDrawElements(" + E(GL_TRIANGLE_STRIP) + ", 4, ")) << draws[0];
  // The short table raises one host assertion. Taking it here matters, because `TearDown` fails on
  // any that are left.
  EXPECT_EQ(qlhost::takeAsserts(), (std::vector<qlhost::HostAssert>{{114, "..\\maxsdk\\include\\tab"}}));
}

TEST_F(GfxHost, FaceListBatchPathDrawsWhatTheExtensionPathDraws) {
  FaceScene scene(7);
  // Runs once for each plug-in lifetime with the same scene. It makes its own texture each time,
  // since the first one does not survive the restart.
  const auto draw = [&] {
    OglGfxWindow* w = openDrawing();
    const std::vector<std::uint8_t> image = hostBitmap(2, 2);
    GfxTexture texture = w->createTexture(image.data());
    for (Material& m : scene.materials) m.texture = texture;
    w->setRenderLimits(0x10);
    w->setFaceListContext(1, scene.positions.data(), scene.normals.data(), scene.uvw.data(), 5,
                          scene.materials.data());
    w->drawFaceList(1, 0, &scene.list, nullptr);
    w->deleteTexture(texture);
    return drawnVertices(trace(w));
  };
  const std::string batches = draw();
  // A fresh plug-in whose probe finds the extension.
  TearDown();
  // `TearDown` closes the windows but leaves their pointers in the vector, and the second
  // `TearDown` would close them again.
  open.clear();
  SetUp();
  // Assigned after `SetUp`, which resets the strings, and before the window opens.
  fake.strings = {{GL_VENDOR, "Fake"}, {GL_VERSION, "1.1"}, {GL_EXTENSIONS, "GL_QLKTX_vertex_array"}};
  fake.extensionEntries = {"glQLKTXVertexArray"};
  const std::string extension = draw();
  EXPECT_EQ(batches, extension);
  // Two empty texts would also be equal, so this checks that the last vertex, with its u of 6 / 8,
  // was really drawn.
  EXPECT_NE(batches.find("6,0,0/0,0,1/0.75,0.5"), std::string::npos) << batches;
}

TEST_F(GfxHost, PickModeThroughTheWindowQueuesNothing) {
  OglGfxWindow* w = openDrawing();
  w->setViewport(0, 0, 400, 300);
  // Identity projection and view: x and y from -1 to 1 fill the viewport, and the origin falls on
  // the pick point.
  const float orthographic[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Matrix3 view;
  view.IdentityMatrix();
  w->setCameraMatrices(orthographic, view, 0, -1, 1);
  HitRegion region{};
  region.type = POINT_RGN;
  region.size = 2;
  region.point = {200, 150};  // the viewport's centre, y down
  w->setHitRegion(&region);
  // From here on the draw calls are tested against the hit region instead of being queued.
  w->setRenderLimits(0x1000);
  startTrace(w);
  const Point3 across[2] = {{-0.5f, 0, 0}, {0.5f, 0, 0}};
  // At y 0.5 the segment passes 0.5 * 150 = 75 pixels above the pick point, far outside the
  // region.
  const Point3 apart[2] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
  struct Case {
    const char* name;
    std::function<void()> draw;
    int hit;
  };
  const Point3 origin{0, 0, 0};
  // The last three points are those of `triangle`, so a hit requires the strip to be followed as
  // far as its third triangle.
  const Point3 strip[5] = {{-0.9f, 0.5f, 0}, {-0.8f, 0.6f, 0}, {-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0, 0.1f, 0}};
  const Point3 triangle[3] = {{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0, 0.1f, 0}};
  // Zero hides an edge. With all three hidden, the triangle gives no hit although it surrounds the
  // point.
  const int hidden[3] = {0, 0, 0};
  const Case cases[] = {
      {"segment across", [&] { w->drawSegment(across, 1); }, 1},
      {"hidden segment", [&] { w->drawSegment(across, 0); }, 0},
      {"segment apart", [&] { w->drawSegment(apart, 1); }, 0},
      {"plus marker at the point", [&] { w->drawMarker(&origin, 2); }, 1},
      {"box marker around the point", [&] { w->drawMarker(&origin, 1); }, 0},
      {"triangle around it", [&] { w->drawTriangleColours(triangle, triangle); }, 1},
      {"triangle edges hidden", [&] { w->drawTriangleEdges(triangle, hidden); }, 0},
      {"strip whose third triangle holds it", [&] {
         IPoint3 points[5];
         // `drawScreenStrip` takes points that are already projected, so the scene points are
         // converted first.
         for (int i = 0; i < 5; ++i) w->projectToGl(strip[i], &points[i]);
         w->drawScreenStrip(5, points, nullptr, nullptr);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the case without a hit; otherwise the hidden segment could still report the one
    // before it.
    w->clearRect(nullptr, 0);
    c.draw();
    EXPECT_EQ(w->getHit(), c.hit);
  }
  // Neither the draws nor the clears between them left a record.
  EXPECT_EQ(queuedOps(w), std::vector<std::uint32_t>{});
}

}  // namespace
}  // namespace qlgfx::testing
