// The pixel requests' row geometry as a pure function, and the requests
// that are refused: they touch neither client memory nor the engine.
#include <sys/mman.h>

#include "pixel_transfer.h"
#include "pixel_transfer_fixture.h"

namespace qltest {
namespace {

// Checks the arithmetic that places an image in client memory, then the requests that must be
// turned down. The geometry tests call OglRowGeometry() directly with store settings and compare
// the stride, the start of the first row, the bit offset and the length to secure. The refusal
// tests take a valid 4 x 4 packet, spoil it through a case's change function and send it through
// the fixture. Answer 1 stands for a request refused on its values, 2 for client memory that could
// not be reached; in both cases the engine's log must show no transfer.
struct GeometryCase {
  const char* name;
  PixelStoreBlock store;
  GLenum format;
  GLenum type;
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t stride;
  std::uint64_t firstRow;
  std::uint32_t bitOffset;
  std::uint64_t secured;
};

// A row length of 0 means that rows are as long as the image is wide.
PixelStoreBlock store(INT rowLength, INT skipRows, INT skipPixels, INT alignment, BYTE lsbFirst = 0) {
  PixelStoreBlock s{};
  s.rowLength = rowLength;
  s.skipRows = skipRows;
  s.skipPixels = skipPixels;
  s.alignment = alignment;
  s.lsbFirst = lsbFirst;
  return s;
}

TEST(PixelRowGeometry, StoreSettingsGiveStrideFirstRowBitOffsetAndSecuredLength) {
  // The secured length counts from the first row used: all strides but the last, plus the bytes
  // the last row really needs. With row length 10, width 7 and RGB bytes, 30 rounds up to a stride
  // of 32, and two rows need 32 + 21. For the msb bitmap, 11 skipped pixels are one byte and 3
  // bits; 3 + 20 bits then take 3 bytes in the last row. With three components one skipped pixel
  // is 3 bits.
  const GeometryCase cases[] = {
      {"packed rows", store(0, 0, 0, 1), GL_RGBA, GL_UNSIGNED_BYTE, 5, 3, 20, 0, 0, 60},
      {"alignment 4 raises 30 to 32", store(10, 0, 0, 4), GL_RGB, GL_UNSIGNED_BYTE, 7, 2, 32, 0, 0, 32 + 21},
      {"alignment 8 raises 30 to 32", store(10, 0, 0, 8), GL_RGB, GL_UNSIGNED_BYTE, 10, 1, 32, 0, 0, 30},
      {"alignment 0 leaves 30", store(10, 0, 0, 0), GL_RGB, GL_UNSIGNED_BYTE, 10, 2, 30, 0, 0, 60},
      {"alignment 2 raises 15 to 16", store(5, 0, 0, 2), GL_RGB, GL_UNSIGNED_BYTE, 5, 2, 16, 0, 0, 31},
      {"skips", store(0, 2, 3, 4), GL_LUMINANCE_ALPHA, GL_SHORT, 6, 2, 24, 2 * 24 + 12, 0, 24 + 24},
      {"a row length below the width keeps the last row whole", store(2, 0, 0, 1), GL_RGBA, GL_FLOAT, 5, 3, 32,
       0, 0, 2 * 32 + 80},
      {"bitmap msb first, skipPixels 11", store(0, 0, 11, 1), GL_COLOR_INDEX, GL_BITMAP, 20, 2, 3, 1, 3, 3 + 3},
      {"bitmap lsb first, skip rows", store(12, 1, 9, 4, 1), GL_COLOR_INDEX, GL_BITMAP, 8, 3, 4, 4 + 1, 1, 8 + 2},
      {"bitmap of three components", store(0, 0, 1, 1), GL_RGB, GL_BITMAP, 4, 1, 2, 0, 3, 2},
      {"wider than a span secures a span of the last row", store(0, 0, 0, 4), GL_RED, GL_UNSIGNED_BYTE, 1700, 2,
       1700, 0, 0, 1700 + 1600},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    qlkx::RowGeometry g{};
    ASSERT_EQ(qlkx::OglRowGeometry(c.store, c.format, c.type, c.width, c.height, g), qlkx::GeometryResult::Done);
    EXPECT_EQ(g.stride, c.stride);
    EXPECT_EQ(g.firstRow, c.firstRow);
    EXPECT_EQ(g.bitOffset, c.bitOffset);
    EXPECT_EQ(g.securedBytes, c.secured);
  }
}

TEST(PixelRowGeometry, NegativeStoreValuesOddAlignmentsAndEmptyRectanglesAreRefused) {
  // Alignment 16 is refused although it is a power of two, whereas 0 was accepted above and adds
  // no padding.
  const struct {
    const char* name;
    PixelStoreBlock store;
    std::uint32_t width;
    std::uint32_t height;
  } cases[] = {
      {"negative row length", store(-1, 0, 0, 4), 4, 4},   {"negative skip rows", store(0, -1, 0, 4), 4, 4},
      {"negative skip pixels", store(0, 0, -8, 4), 4, 4},  {"alignment 3", store(0, 0, 0, 3), 4, 4},
      {"alignment -4", store(0, 0, 0, -4), 4, 4},          {"alignment 16", store(0, 0, 0, 16), 4, 4},
      {"no width", store(0, 0, 0, 4), 0, 4},               {"no height", store(0, 0, 0, 4), 4, 0},
  };
  for (const auto& c : cases) {
    qlkx::RowGeometry g{};
    EXPECT_EQ(qlkx::OglRowGeometry(c.store, GL_RGBA, GL_UNSIGNED_BYTE, c.width, c.height, g),
              qlkx::GeometryResult::Refused)
        << c.name;
  }
}

TEST(PixelRowGeometry, HugeSkipsSaturateInsteadOfWrapping) {
  qlkx::RowGeometry g{};
  ASSERT_EQ(qlkx::OglRowGeometry(store(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 8), GL_RGBA, GL_FLOAT, 0xFFFFFFFF,
                                 0xFFFFFFFF, g),
            qlkx::GeometryResult::Done);
  // A row is about 2^35 bytes and about 2^31 of them are skipped, so the offset would be near
  // 2^66. Wrapped to 64 bits it could look like a reachable address; the largest value cannot.
  EXPECT_EQ(g.firstRow, UINT64_MAX);
  // More than 32 bits can hold, so the length must not be cut to a 32-bit count before it is
  // checked.
  EXPECT_GT(g.securedBytes, std::uint64_t{0xFFFFFFFF});
}

// ---- Refused requests ----

using PixelRefusalTest = PixelTransferTest;

struct Refusal {
  const char* name;
  // Applied to a packet that would otherwise be valid, so the change alone causes the refusal.
  void (*change)(QlReadPixelsPacket& p);
  int answer;
};

// A page of the client's that it cannot read or write.
void* g_noAccess = nullptr;

TEST_F(PixelRefusalTest, RefusedReadsTouchNeitherClientMemoryNorTheEngine) {
  // Static, like the page pointer outside the test, because the case lambdas become plain function
  // pointers and cannot capture locals.
  static std::int32_t table[8] = {};
  g_noAccess = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(g_noAccess, MAP_FAILED);
  const Refusal cases[] = {
      {"a format outside the list", [](QlReadPixelsPacket& p) { p.format = GL_RGB + 0x100; }, 1},
      {"RGB with 0x1407", [](QlReadPixelsPacket& p) {
         p.format = 0x1907;
         p.type = 0x1407;
       }, 1},
      {"a source layout outside the six", [](QlReadPixelsPacket& p) { p.sourceLayout = 3; }, 1},
      {"no width", [](QlReadPixelsPacket& p) { p.width = 0; }, 1},
      {"no height", [](QlReadPixelsPacket& p) { p.height = 0; }, 1},
      {"negative row length", [](QlReadPixelsPacket& p) { p.store.rowLength = -4; }, 1},
      {"alignment 3", [](QlReadPixelsPacket& p) { p.store.alignment = 3; }, 1},
      {"a stencil map of no entries", [](QlReadPixelsPacket& p) {
         p.format = GL_STENCIL_INDEX;
         p.sourceLayout = 21;
         p.transfer.transferOps = QL_TRANSFER_MAP_STENCIL;
         p.transfer.mapStencil = 1;
         // A map of no entries has no usable mask: 0 less one has every bit set.
         p.maps.maps[1] = {0, table};
       }, 1},
      {"a masked map of three entries", [](QlReadPixelsPacket& p) {
         p.format = GL_COLOR_INDEX;
         p.sourceLayout = 0;
         p.transfer.transferOps = QL_TRANSFER_MAP_COLOR;
         p.transfer.mapColor = 1;
         // Three entries would give the mask 2, which reaches entries 0 and 2 but never 1.
         p.maps.maps[0] = {3, table};
       }, 1},
      {"a colour map of 65,537 entries", [](QlReadPixelsPacket& p) {
         p.transfer.transferOps = QL_TRANSFER_MAP_COLOR;
         p.transfer.mapColor = 1;
         // All four maps get a valid size first, so that the one changed next is the sole reason
         // for the refusal.
         for (int m = 6; m < 10; ++m) p.maps.maps[m] = {4, table};
         p.maps.maps[8].size = 65537;
       }, 1},
      {"a map the client cannot give", [](QlReadPixelsPacket& p) {
         p.format = GL_STENCIL_INDEX;
         p.sourceLayout = 21;
         p.transfer.transferOps = QL_TRANSFER_MAP_STENCIL;
         p.transfer.mapStencil = 1;
         // 1024 is a power of two and passes the size check; the 4096 bytes of entries then lie on
         // the page without access, hence answer 2.
         p.maps.maps[1] = {1024, g_noAccess};
       }, 2},
      {"an image far beyond the client's memory", [](QlReadPixelsPacket& p) { p.store.skipRows = 0x7FFFFFFF; }, 2},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Sixteen pixels of four bytes fill the 64 byte client buffer exactly.
    QlReadPixelsPacket p = readPacket(7, 0, 0, 4, 4, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
    c.change(p);
    hw().clearLog();
    int answer = 0;
    EXPECT_EQ(read(p, 64, &answer), Bytes(64, 0xEE));
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(valuesOf(executed(), 0xB3C008).empty());
    EXPECT_TRUE(valuesOf(cpuWrites(), 0xAA0408).empty());
  }
  ::munmap(g_noAccess, 4096);
}

TEST_F(PixelRefusalTest, RefusedDrawsTouchNeitherClientMemoryNorTheEngine) {
  // Client memory that cannot be read: a page without access.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  static float colourMap[4] = {};
  struct DrawRefusal {
    const char* name;
    void (*change)(QlDrawPixelsPacket& p);
    // Sends the page without access as the image. Answer 1 then also proves that the values are
    // checked before the image is touched, since reading it would give 2.
    bool unreadable;
    int answer;
  };
  const DrawRefusal cases[] = {
      {"a type outside the list", [](QlDrawPixelsPacket& p) { p.type = GL_DOUBLE; }, true, 1},
      {"negative skip pixels", [](QlDrawPixelsPacket& p) { p.store.skipPixels = -1; }, true, 1},
      {"no height", [](QlDrawPixelsPacket& p) { p.height = 0; }, true, 1},
      {"an index-to-colour map of 6 entries", [](QlDrawPixelsPacket& p) {
         p.format = GL_COLOR_INDEX;
         // The maps start with a valid size of 4; the 6 set next is not a power of two and cannot
         // serve as a mask.
         for (int m = 2; m < 6; ++m) p.maps.maps[m] = {4, colourMap};
         p.maps.maps[4].size = 6;
       }, false, 1},
      {"an image that cannot be read", [](QlDrawPixelsPacket&) {}, true, 2},
  };
  // Sixteen words, the 64 bytes of a 4 x 4 RGBA image.
  const std::uint32_t pixels[16] = {};
  for (const DrawRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    QlDrawPixelsPacket p = drawPacket(4, 4, GL_RGBA, GL_UNSIGNED_BYTE);
    c.change(p);
    hw().clearLog();
    EXPECT_EQ(draw(p, c.unreadable ? page : static_cast<const void*>(pixels)), c.answer);
    // Covers the data port, its position and its byte mask, so a draw that was merely set up would
    // fail here too.
    EXPECT_TRUE(portWrites().empty());
  }
  ::munmap(page, 4096);
}

}  // namespace
}  // namespace qltest
