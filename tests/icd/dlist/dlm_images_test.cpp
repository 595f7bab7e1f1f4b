// Client images copied into lists: the packed layout under every unpack
// mode, compared with a deliberately simple unpacker; what a compiled image
// command replays, and what it does when its copy cannot be had.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dlist/dlm_image_commands.h"
#include "dlist/dlm_images.h"
#include "list_fixture.h"
#include "recording_procs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The client image as GL reads it, one component at a time: the address of
// each component from the unpack modes, its bytes (reversed when swapping),
// and for bitmaps its bit (from either end of the byte).
Bytes referenceUnpack(const PixelStoreBlock& u, bool volume, int width, int height, int depth, GLenum format,
                      GLenum type, const std::uint8_t* source) {
  const int n = format == GL_RGB ? 3 : format == GL_RGBA ? 4 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
  const int l = u.rowLength > 0 ? u.rowLength : width;
  const int rows = volume && u.imageHeight > 0 ? u.imageHeight : height;
  const int skipImages = volume ? u.skipImages : 0;
  Bytes out;
  if (type == GL_BITMAP) {
    const long rowBytes = (l * n + 8L * u.alignment - 1) / (8L * u.alignment) * u.alignment;
    for (int z = 0; z < depth; ++z) {
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = source + (static_cast<long>(skipImages + z) * rows + u.skipRows + y) * rowBytes;
        Bytes packed((static_cast<std::size_t>(width) * n + 7) / 8, 0);
        for (int bit = 0; bit < width * n; ++bit) {
          const long at = static_cast<long>(u.skipPixels) * n + bit;
          const int shift = u.lsbFirst != 0 ? static_cast<int>(at % 8) : 7 - static_cast<int>(at % 8);
          if (((row[at / 8] >> shift) & 1) != 0) packed[static_cast<std::size_t>(bit / 8)] |= 0x80 >> (bit % 8);
        }
        out.insert(out.end(), packed.begin(), packed.end());
      }
    }
    return out;
  }
  const int s = type == GL_BYTE || type == GL_UNSIGNED_BYTE ? 1 : type == GL_SHORT || type == GL_UNSIGNED_SHORT ? 2 : 4;
  const long rowBytes = s >= u.alignment ? static_cast<long>(n) * l * s
                                         : (static_cast<long>(n) * l * s + u.alignment - 1) / u.alignment * u.alignment;
  for (int z = 0; z < depth; ++z) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int k = 0; k < n; ++k) {
          const std::uint8_t* element = source + (static_cast<long>(skipImages + z) * rows + u.skipRows + y) * rowBytes +
                                        (static_cast<long>(u.skipPixels + x) * n + k) * s;
          for (int b = 0; b < s; ++b) out.push_back(element[u.swapBytes != 0 ? s - 1 - b : b]);
        }
      }
    }
  }
  return out;
}

// A client buffer of distinct bytes, large enough for every case below.
const std::uint8_t* clientBytes() {
  static const Bytes bytes = [] {
    Bytes b(1 << 16);
    std::uint32_t x = 12345;
    for (auto& v : b) v = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    return b;
  }();
  return bytes.data();
}

struct UnpackCase {
  GLenum format;
  GLenum type;
  int width, height, depth;
  PixelStoreBlock unpack;  // swap, lsb, -, row length, skip rows, skip pixels, alignment, skip images, image height
  bool volume;
};

PixelStoreBlock modes(int swap, int lsb, int rowLength, int skipRows, int skipPixels, int alignment, int skipImages = 0,
                      int imageHeight = 0) {
  return PixelStoreBlock{static_cast<BYTE>(swap), static_cast<BYTE>(lsb), {0, 0}, rowLength, skipRows, skipPixels,
                         alignment, skipImages, imageHeight};
}

// clang-format off
const UnpackCase kUnpackCases[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, 7, 3, 1, modes(0, 0, 0, 0, 0, 4), false},
    {GL_RGB, GL_UNSIGNED_BYTE, 5, 4, 1, modes(0, 0, 0, 0, 0, 4), false},
    {GL_RGB, GL_UNSIGNED_BYTE, 5, 4, 1, modes(0, 0, 0, 0, 0, 1), false},
    {GL_RGB, GL_BYTE, 3, 2, 1, modes(1, 0, 9, 2, 3, 8), false},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, 5, 3, 1, modes(1, 0, 0, 0, 0, 4), false},
    {GL_LUMINANCE_ALPHA, GL_SHORT, 5, 3, 1, modes(0, 0, 11, 1, 2, 8), false},
    {GL_LUMINANCE, GL_UNSIGNED_SHORT, 3, 3, 1, modes(0, 0, 0, 0, 0, 8), false},
    {GL_RGBA, GL_FLOAT, 3, 3, 1, modes(1, 1, 4, 1, 1, 2), false},
    {GL_ALPHA, GL_INT, 6, 2, 1, modes(0, 0, 8, 0, 1, 4), false},
    {GL_RED, GL_UNSIGNED_INT, 2, 5, 1, modes(1, 0, 0, 3, 0, 1), false},
    {GL_COLOR_INDEX, GL_BITMAP, 10, 3, 1, modes(0, 0, 0, 0, 3, 1), false},
    {GL_COLOR_INDEX, GL_BITMAP, 10, 3, 1, modes(0, 1, 0, 0, 3, 1), false},
    {GL_COLOR_INDEX, GL_BITMAP, 17, 4, 1, modes(1, 0, 40, 2, 13, 4), false},
    {GL_COLOR_INDEX, GL_BITMAP, 8, 2, 1, modes(0, 1, 0, 1, 8, 8), false},
    {GL_COLOR_INDEX, GL_BITMAP, 3, 3, 1, modes(0, 0, 0, 0, 7, 2), false},
    {GL_STENCIL_INDEX, GL_BITMAP, 33, 2, 1, modes(0, 1, 35, 0, 1, 2), false},
    // Skip images and image height: read for a 3D call's image only.
    {GL_RGBA, GL_UNSIGNED_BYTE, 3, 2, 2, modes(0, 0, 0, 0, 0, 4, 1, 5), true},
    {GL_RGB, GL_UNSIGNED_SHORT, 3, 2, 3, modes(1, 0, 4, 1, 1, 2, 2, 4), true},
    {GL_RGBA, GL_UNSIGNED_BYTE, 3, 2, 1, modes(0, 0, 0, 0, 0, 4, 7, 9), false},
    {GL_LUMINANCE, GL_FLOAT, 4, 2, 1, modes(0, 0, 0, 1, 0, 4, 3, 8), false},
};
// clang-format on

TEST(DlmImages, EachUnpackModeReadsWhatGlReads) {
  for (const UnpackCase& c : kUnpackCases) {
    SCOPED_TRACE(::testing::Message() << "format 0x" << std::hex << c.format << " type 0x" << c.type << std::dec
                                      << " " << c.width << "x" << c.height << "x" << c.depth << " row "
                                      << c.unpack.rowLength << " skip " << c.unpack.skipRows << "/"
                                      << c.unpack.skipPixels << "/" << c.unpack.skipImages << " align "
                                      << c.unpack.alignment << " swap " << int{c.unpack.swapBytes} << " lsb "
                                      << int{c.unpack.lsbFirst});
    const Bytes expected =
        referenceUnpack(c.unpack, c.volume, c.width, c.height, c.depth, c.format, c.type, clientBytes());
    ASSERT_EQ(_qlDlm_imageSize(c.width, c.height, c.depth, c.format, c.type), expected.size());
    Bytes copy(expected.size() + 8, 0xEE);
    _qlDlm_unpackImage(c.unpack, c.volume ? DlmImageKind::Volume : DlmImageKind::Flat, c.width, c.height, c.depth,
                       c.format, c.type, clientBytes(), copy.data());
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(Bytes(copy.end() - 8, copy.end()), Bytes(8, 0xEE)) << "nothing written past the packed size";
  }
}

TEST(DlmImages, BitmapEdges) {
  // A 10-pixel row skipping 3 pixels: source bits 3 to 12, the low 6 bits of
  // the second byte cleared.
  const std::uint8_t row[] = {0b10110111, 0b11111111, 0xFF};
  std::uint8_t packed[2] = {0xEE, 0xEE};
  _qlDlm_unpackImage(modes(0, 0, 0, 0, 3, 1), DlmImageKind::Flat, 10, 1, 1, GL_COLOR_INDEX, GL_BITMAP, row, packed);
  EXPECT_EQ(packed[0], 0b10111111);
  EXPECT_EQ(packed[1], 0b11000000);
  // LSB first: 0x01 is the first pixel.
  const std::uint8_t one = 0x01;
  std::uint8_t out = 0;
  _qlDlm_unpackImage(modes(0, 1, 0, 0, 0, 1), DlmImageKind::Flat, 8, 1, 1, GL_COLOR_INDEX, GL_BITMAP, &one, &out);
  EXPECT_EQ(out, 0x80);
}

TEST(DlmImages, SizesInSixtyFourBits) {
  struct Size {
    GLsizei w, h, d;
    GLenum format, type;
    std::uint64_t bytes;
  };
  const Size sizes[] = {
      {9, 2, 1, GL_COLOR_INDEX, GL_BITMAP, 4},
      {3, 3, 1, GL_RGBA, GL_FLOAT, 144},
      {65536, 65536, 1, GL_RGBA, GL_UNSIGNED_BYTE, std::uint64_t{1} << 34},
      {0x7FFFFFFF, 0x7FFFFFFF, 2, GL_RGBA, GL_DOUBLE, std::uint64_t{0x7FFFFFFF} * 0x7FFFFFFF * 2 * 16},
      {5, -1, 1, GL_RGB, GL_UNSIGNED_BYTE, 0},
      {4, 0, 1, GL_RGB, GL_UNSIGNED_BYTE, 0},
      {3, 2, 1, 0x1234, GL_UNSIGNED_SHORT, 12},
  };
  for (const Size& s : sizes) {
    EXPECT_EQ(_qlDlm_imageSize(s.w, s.h, s.d, s.format, s.type), s.bytes) << s.w << "x" << s.h << "x" << s.d;
  }
}

class ImageCommands : public dlmtest::ListTest {
 protected:
  // Replays list 1 with the slot of one entry point capturing the packed
  // image it is given, read as GL would under the unpack modes in force.
  static Bytes& captured() {
    static Bytes& bytes = *new Bytes;
    return bytes;
  }
  static const PixelStoreBlock*& modesAtReplay() {
    static const PixelStoreBlock* m = nullptr;
    return m;
  }
  static void captureDrawPixels(GLsizei w, GLsizei h, GLenum format, GLenum type, const GLvoid* pixels) {
    captured() = referenceUnpack(*modesAtReplay(), false, w, h, 1, format, type, static_cast<const std::uint8_t*>(pixels));
  }
  Bytes replayDrawPixels(GLuint name) {
    captured().clear();
    modesAtReplay() = &context->ogl->pixel.store.unpack;
    IcdProcTable saved = context->glob->procTable;
    context->glob->procTable.slots[257] = reinterpret_cast<IcdProc>(&captureDrawPixels);
    glCallList(name);
    context->glob->procTable = saved;
    return captured();
  }
  void setUnpack(const PixelStoreBlock& m) {
    glPixelStorei(GL_UNPACK_SWAP_BYTES, m.swapBytes);
    glPixelStorei(GL_UNPACK_LSB_FIRST, m.lsbFirst);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, m.rowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, m.skipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, m.skipPixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, m.alignment);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES_EXT, m.skipImages);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT_EXT, m.imageHeight);
  }
};

// The client memory is overwritten after glEndList; the list replays, under
// other unpack modes, the pixels the immediate call read.
TEST_F(ImageCommands, DrawPixelsReplaysThePixelsGivenUnderTheModesOfTheCompile) {
  for (const UnpackCase& c : kUnpackCases) {
    if (c.volume || c.depth != 1) continue;
    SCOPED_TRACE(::testing::Message() << "format 0x" << std::hex << c.format << " type 0x" << c.type);
    Bytes client(clientBytes(), clientBytes() + (1 << 16));
    setUnpack(c.unpack);
    const Bytes read = referenceUnpack(c.unpack, false, c.width, c.height, 1, c.format, c.type, client.data());
    glNewList(1, GL_COMPILE);
    glDrawPixels(c.width, c.height, c.format, c.type, client.data());
    glEndList();
    ASSERT_EQ(error(), GL_NO_ERROR);
    std::memset(client.data(), 0x5A, client.size());
    const PixelStoreBlock other = modes(1, 1, 3, 2, 1, 8, 4, 2);
    setUnpack(other);
    EXPECT_EQ(replayDrawPixels(1), read);
    const PixelStoreBlock& after = context->ogl->pixel.store.unpack;
    EXPECT_EQ(std::memcmp(&after, &other, sizeof other), 0) << "the caller's modes given back";
  }
  setUnpack(modes(0, 0, 0, 0, 0, 4));
}

// The device module hears of the packed modes before the replay and of the
// caller's after it.
TEST_F(ImageCommands, ReplayTellsTheModuleOfBothUnpackChanges) {
  const std::uint8_t pixels[16] = {};
  glNewList(1, GL_COMPILE);
  glDrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glEndList();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  module().clear();
  glCallList(1);
  int told = 0;
  for (const auto& call : module().calls()) told += call.text == "pixelStateChanged(0)" ? 1 : 0;
  EXPECT_EQ(told, 2);
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 8);
}

struct FailRow {
  const char* what;
  void (*call)(const void* client);
  DlmOp op;
  std::string replay;  // what the command replays ("" for nothing)
};

// A copy too large for any pool: GL_OUT_OF_MEMORY, nothing read (the client
// pointer is a few bytes), and a command that replays nothing, or for a
// bitmap only the raster-position move.
TEST_F(ImageCommands, ACopyThatCannotBeHadReadsNothingAndReplaysNothing) {
  const FailRow rows[] = {
      {"glDrawPixels", [](const void* p) { glDrawPixels(65536, 65536, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       DlmOp::DrawPixelsCommand, ""},
      {"glTexSubImage2D",
       [](const void* p) { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 32768, 32768, GL_RGBA, GL_FLOAT, p); },
       DlmOp::TexSubImage2DCommand, ""},
      {"glBitmap", [](const void* p) { glBitmap(0x7FFFFFF0, 4096, 1.5f, 2.5f, 3, -4, static_cast<const GLubyte*>(p)); },
       DlmOp::BitmapCommand,
       dlmtest::callAs<decltype(&glBitmap)>("glBitmap")(0, 0, 1.5f, 2.5f, 3.0f, -4.0f, static_cast<const GLubyte*>(nullptr))},
  };
  const std::uint8_t small[4] = {};
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.what);
    glNewList(1, GL_COMPILE);
    row.call(small);
    glEndList();
    EXPECT_EQ(error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(opsOf(1), std::vector<std::int32_t>{dlmtest::op(row.op)});
    std::vector<std::string> expected;
    if (!row.replay.empty()) expected.push_back(row.replay);
    EXPECT_EQ(replayed(1), expected);
  }
}

// A sub-image no state takes (another target, a level no chain has, an
// extent wider than any level) is refused when the list runs with the error
// the immediate call gives, and its pixels are not read at the compile: the
// client pointer holds four bytes.
TEST_F(ImageCommands, ASubImageNoStateTakesReadsNothing) {
  struct Row {
    const char* what;
    void (*call)(const void* client);
  };
  const Row rows[] = {
      {"a 2D sub-image of the 3D target",
       [](const void* p) { glTexSubImage2D(GL_TEXTURE_3D_EXT, 0, 0, 0, 4096, 4096, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"a 1D sub-image of the 2D target",
       [](const void* p) { glTexSubImage1D(GL_TEXTURE_2D, 0, 0, 4096, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"a 3D sub-image of the 2D target",
       [](const void* p) { glTexSubImage3DEXT(GL_TEXTURE_2D, 0, 0, 0, 0, 64, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"level 16", [](const void* p) { glTexSubImage2D(GL_TEXTURE_2D, 16, 0, 0, 256, 256, GL_RGBA, GL_FLOAT, p); }},
      {"level -1", [](const void* p) { glTexSubImage1D(GL_TEXTURE_1D, -1, 0, 256, GL_RGBA, GL_FLOAT, p); }},
      {"a row wider than any level",
       [](const void* p) { glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 0x7FFFFFFF, GL_RGBA, GL_FLOAT, p); }},
      {"a column taller than any level",
       [](const void* p) { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 40000, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
  };
  const std::uint8_t small[4] = {};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.call(small);
    const GLenum immediately = error();
    ASSERT_NE(immediately, GL_NO_ERROR);
    glNewList(1, GL_COMPILE);
    row.call(small);
    glEndList();
    EXPECT_EQ(error(), GL_NO_ERROR) << "nothing to copy, so no GL_OUT_OF_MEMORY";
    glCallList(1);
    EXPECT_EQ(error(), immediately);
  }
}

// Height 0 asks for no copy and is no error; the command replays.
TEST_F(ImageCommands, AnEmptyImageIsNoError) {
  const std::uint8_t pixel[4] = {};
  glNewList(1, GL_COMPILE);
  glDrawPixels(4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glEndList();
  EXPECT_EQ(error(), GL_NO_ERROR);
  EXPECT_EQ(opsOf(1), (std::vector<std::int32_t>{dlmtest::op(DlmOp::DrawPixelsCommand),
                                                 dlmtest::op(DlmOp::TexSubImage2DCommand)}));
}

}  // namespace
