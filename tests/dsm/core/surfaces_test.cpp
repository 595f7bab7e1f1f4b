// Surfaces: the block a create lays out, the packets of save and restore,
// and what stays inside the areas.
#include "core/surfaces.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/dsm_harness.h"

namespace {

// The pixel areas start right behind this header in the same block, so area addresses and the
// block size below are both counted from it.
constexpr std::uint64_t kHeader = sizeof(DsmBufferRegion);

// Each test creates a surface through the real entry points, then checks either the header in the
// returned block or the packet the endpoint recorded. The bound pools let a test fail allocations
// and see which blocks are still held or were freed.
class SurfacesTest : public dsmtest::DsmTest {
 public:
  void SetUp() override {
    DsmTest::SetUp();
    pools.bind(context.di);
    context.di.setError = &recordError;
    // The error list is static and outlives each fixture, so a code left by an earlier test has to
    // be dropped here.
    errors().clear();
    record()->colorBits = 32;
    // The flipped y values expected below follow from this height: sent y = 100 - height - y.
    context.ogl.viewport.height = 100;
  }
  // The error hook is a plain function pointer and carries no fixture, so the codes are collected
  // in static storage.
  static std::vector<GLenum>& errors() {
    static std::vector<GLenum>& list = *new std::vector<GLenum>;
    return list;
  }
  static void recordError(GLenum code) { errors().push_back(code); }

  DsmBufferRegion* create(GLsizei width, GLsizei height, DWORD mask, DWORD flags = 0, INT* rounded = nullptr) {
    void* surface = nullptr;
    const INT w = _qlTalvorDSM_createSurface(width, height, mask, &surface, flags);
    if (rounded != nullptr) *rounded = w;
    return static_cast<DsmBufferRegion*>(surface);
  }
  // When nothing was sent the packet comes back zeroed, which a field check expecting 0 can't tell
  // from a real one.
  QlBufferRegionPacket lastPacket(DWORD subCommand) const {
    const auto sent = endpoint->records(subCommand);
    return sent.empty() ? QlBufferRegionPacket{} : sent.back().packet<QlBufferRegionPacket>();
  }

  dsmtest::TestPools pools;
};

TEST_F(SurfacesTest, CreateRoundsTheWidthAndLaysOutTheAreas) {
  // The areas hold each row of the rounded width plus 8 pixels (a save's
  // alignment): stencil one byte a pixel, colour 4 / p bytes, depth 4.
  struct Row {
    const char* name;
    DWORD colorBits;
    GLsizei width;
    GLsizei height;
    DWORD mask;
    INT rounded;
    std::uint64_t stencil, back, front, depth;  // area bytes
  };
  // First row: width 10 rounds up to 16, so the front area is (16 + 8) * 5 rows * 4 bytes = 480.
  // With stencil in the mask the width rounds to 64 instead, giving (64 + 8) * 5 * 1 = 360. At 12
  // bits a pixel takes two bytes, as at 16: (128 + 8) * 3 * 2 = 816.
  const Row rows[] = {
      {"front, 32-bit", 32, 10, 5, QL_REGION_FRONT, 16, 0, 0, 480, 0},
      {"stencil, 32-bit", 32, 10, 5, QL_REGION_STENCIL, 64, 360, 0, 0, 0},
      {"depth alone", 32, 10, 5, QL_REGION_DEPTH, 16, 0, 0, 0, 480},
      {"both colours, 8-bit", 8, 10, 5, QL_REGION_FRONT | QL_REGION_BACK, 32, 0, 200, 200, 0},
      {"back and depth, 16-bit", 16, 10, 5, QL_REGION_BACK | QL_REGION_DEPTH, 16, 0, 240, 0, 480},
      {"all four, 12-bit", 12, 100, 3, 0xF, 128, 408, 816, 816, 1632},
      {"an exact multiple", 32, 64, 2, QL_REGION_STENCIL | QL_REGION_FRONT, 64, 144, 0, 576, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->colorBits = row.colorBits;
    INT rounded = -1;
    DsmBufferRegion* r = create(row.width, row.height, row.mask, 0, &rounded);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rounded, row.rounded);
    EXPECT_EQ(r->size, kHeader + row.stencil + row.back + row.front + row.depth);
    EXPECT_EQ(r->pixelsPerWord, row.colorBits == 8 ? 4u : row.colorBits == 32 ? 1u : 2u);
    // The areas follow one another as stencil, back, front, depth. One that wasn't asked for takes
    // no bytes, so its address equals that of the area after it.
    const auto base = reinterpret_cast<ULONG_PTR>(r) + kHeader;
    EXPECT_EQ(r->stencil, base);
    EXPECT_EQ(r->backColour, base + row.stencil);
    EXPECT_EQ(r->frontColour, base + row.stencil + row.back);
    EXPECT_EQ(r->depth, base + row.stencil + row.back + row.front);
    // Create leaves the row strides at zero; they are only filled in at a save.
    EXPECT_EQ(r->stencilRowWords | r->colourRowWords | r->depthRowWords, 0u);
    EXPECT_EQ(r->flags, 0u);
    _qlTalvorDSM_freeSurface(r);
  }
  EXPECT_TRUE(pools.blocks(QL_SURFACE_POOL).empty());
}

TEST_F(SurfacesTest, AFailedAllocationAnswersNoSurfaceAndOutOfMemory) {
  pools.failFrom(0);
  // Starting from a non-null value shows that a failed create overwrites the caller's pointer.
  void* surface = reinterpret_cast<void*>(1);
  EXPECT_EQ(_qlTalvorDSM_createSurface(10, 5, QL_REGION_FRONT, &surface, 0), 0);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY});
  // Sizes past 4 GB are not wrapped into a small block.
  pools.failFrom(-1);
  errors().clear();
  // Rounded up to a multiple of 64, this width is already 0x80000000, one past the largest INT,
  // and the pixel count is near 2^62, so 32-bit arithmetic would wrap.
  EXPECT_EQ(_qlTalvorDSM_createSurface(0x7FFFFFF0, 0x7FFFFFF0, 0xF, &surface, 0), 0);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY});
  // A null surface is left alone.
  _qlTalvorDSM_saveSurface(0, 0, 8, 8, QL_REGION_FRONT, nullptr);
  _qlTalvorDSM_restoreSurface(0, 0, 8, 8, QL_REGION_FRONT, nullptr);
  _qlTalvorDSM_freeSurface(nullptr);
  EXPECT_TRUE(subCommands().empty());
  EXPECT_TRUE(pools.freed().empty());
}

TEST_F(SurfacesTest, SaveAlignsXAndFlipsYUnlessTheCreatorKeepsIt) {
  struct Row {
    const char* name;
    DWORD colorBits;
    DWORD mask;
    DWORD flags;
    GLint x, y;
    GLsizei width, height;
    INT sentX, sentY, sentWidth;
  };
  // First row: x 13 moves down to 12 and the end 13 + 32 = 45 moves up to 48, so 36 pixels are
  // sent; y becomes 100 - 20 - 10 = 70. Flag 4 keeps y as given. Stencil starts at a multiple of
  // 8: 13 goes to 8, the end 77 to 80, width 72.
  const Row rows[] = {
      // The sent rectangle starts at a multiple and ends at one, so that
      // the kernel's whole words of a row hold every pixel asked for.
      {"8-bit front at 13", 8, QL_REGION_FRONT, 0, 13, 10, 32, 20, 12, 70, 36},
      {"8-bit front at 12, odd width", 8, QL_REGION_FRONT, 0, 12, 10, 5, 20, 12, 70, 8},
      {"16-bit back at 13", 16, QL_REGION_BACK, 4, 13, 10, 16, 20, 12, 10, 18},
      {"16-bit back at 0, odd width", 16, QL_REGION_BACK, 4, 0, 10, 15, 20, 0, 10, 16},
      {"stencil at 13", 32, QL_REGION_STENCIL | QL_REGION_FRONT, 4, 13, 10, 64, 20, 8, 10, 72},
      {"stencil at 8, odd width", 32, QL_REGION_STENCIL, 4, 8, 10, 13, 20, 8, 10, 16},
      {"depth at 13", 32, QL_REGION_DEPTH, 4, 13, 10, 16, 20, 13, 10, 16},
      {"wider than created", 32, QL_REGION_FRONT, 4, 0, 0, 500, 900, 0, 0, 64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record()->colorBits = row.colorBits;
    // The surface is 20 rows high in each case, and 64 wide for the row that asks for 500 by 900,
    // so that save must be cut to 64 by 20.
    DsmBufferRegion* r = create(row.width == 500 ? 64 : row.width, 20, row.mask, row.flags);
    ASSERT_NE(r, nullptr);
    endpoint->clearRecords();
    _qlTalvorDSM_saveSurface(row.x, row.y, row.width, row.height, row.mask, r);
    const QlBufferRegionPacket p = lastPacket(QLCMD_READ_BUFFER_REGION);
    EXPECT_EQ(p.x, row.sentX);
    EXPECT_EQ(p.y, row.sentY);
    EXPECT_EQ(p.width, row.sentWidth);
    // Stencil packs four pixels to a word and decides the unit even when a 32-bit colour buffer,
    // with one pixel a word, is saved along with it.
    const DWORD perWord = (row.mask & QL_REGION_STENCIL) != 0 ? 4 : (row.mask & 3) != 0 ? r->pixelsPerWord : 1;
    EXPECT_EQ(static_cast<DWORD>(p.width) % perWord, 0u) << "a row's last pixels fall out of its words";
    EXPECT_EQ(p.height, 20);
    EXPECT_EQ(p.mask, row.mask);
    EXPECT_EQ(p.regionBytes, r->size);
    EXPECT_EQ(p.region, reinterpret_cast<ULONG_PTR>(r));
    // The surface remembers the position as sent, after alignment and flip, because a restore is
    // placed relative to it.
    EXPECT_EQ(r->x, static_cast<DWORD>(row.sentX));
    EXPECT_EQ(r->y, static_cast<DWORD>(row.sentY));
    _qlTalvorDSM_freeSurface(r);
  }
}

TEST_F(SurfacesTest, ASaveSendsOnlyTheBuffersTheSurfaceHas) {
  DsmBufferRegion* r = create(16, 4, QL_REGION_FRONT, 4);
  _qlTalvorDSM_saveSurface(0, 0, 16, 4, 0xF, r);
  EXPECT_EQ(lastPacket(QLCMD_READ_BUFFER_REGION).mask, QL_REGION_FRONT);
  // Nothing to save.
  endpoint->clearRecords();
  // An empty width or a negative height must end the save before any packet goes out.
  _qlTalvorDSM_saveSurface(0, 0, 0, 4, QL_REGION_FRONT, r);
  _qlTalvorDSM_saveSurface(0, 0, 16, -1, QL_REGION_FRONT, r);
  EXPECT_TRUE(endpoint->records(QLCMD_READ_BUFFER_REGION).empty());
  _qlTalvorDSM_freeSurface(r);
}

// A saved surface with the strides the kernel writes at a save.
class RestoreTest : public SurfacesTest {
 public:
  // Creates with flag 4, so y isn't flipped, and then stands in for the kernel by filling in the
  // strides from the width actually sent. The header is copied last, so it holds the position and
  // strides that a restore must leave unchanged.
  void save(DWORD mask, GLint x, GLint y, GLsizei width, GLsizei height) {
    r = create(width, height, mask, 4);
    ASSERT_NE(r, nullptr);
    _qlTalvorDSM_saveSurface(x, y, width, height, mask, r);
    const QlBufferRegionPacket p = lastPacket(QLCMD_READ_BUFFER_REGION);
    r->stencilRowWords = static_cast<DWORD>(p.width) / 4;
    r->colourRowWords = static_cast<DWORD>(p.width) / r->pixelsPerWord;
    r->depthRowWords = static_cast<DWORD>(p.width);
    std::memcpy(header, r, sizeof header);
    endpoint->clearRecords();
  }
  // The packet of the restore and the record as the kernel saw it.
  bool restore(GLint x, GLint y, GLsizei width, GLsizei height, DWORD mask) {
    seen = DsmBufferRegion{};
    // The area addresses are moved only for the duration of the escape, so the header has to be
    // copied from inside the handler.
    endpoint->handle(QLCMD_DRAW_BUFFER_REGION, [this](qlp::EscapeCall&) {
      seen = *r;
      return 1;
    });
    _qlTalvorDSM_restoreSurface(x, y, width, height, mask, r);
    packet = lastPacket(QLCMD_DRAW_BUFFER_REGION);
    // True once a draw packet has been recorded since the records were last cleared, which save()
    // does at its end.
    return !endpoint->records(QLCMD_DRAW_BUFFER_REGION).empty();
  }

  DsmBufferRegion* r = nullptr;
  unsigned char header[sizeof(DsmBufferRegion)] = {};
  DsmBufferRegion seen{};
  QlBufferRegionPacket packet{};
};

TEST_F(RestoreTest, TheAreasMoveToTheRectangleAndTheHeaderComesBack) {
  save(0xF, 0, 0, 256, 64);  // rows of 256 pixels: stride 64, 256, 256 words
  struct Row {
    const char* name;
    GLint x, y;
    GLsizei width, height;
    INT sentX, sentY, sentWidth, sentHeight;
    ULONG_PTR dx, dy;  // the rectangle's start in the areas
  };
  // Third row: 70 + 10 ends at 80 and x moves down to 64, so the width grows to 16. Fourth row:
  // the parts below zero are cut off, leaving 30 - 10 = 20 by 10 - 4 = 6. Last row: x 200 moves
  // down to 192 and the saved extent ends at 256 by 64, leaving 64 by 4.
  const Row rows[] = {
      {"at the origin", 0, 0, 256, 64, 0, 0, 256, 64, 0, 0},
      {"inside, aligned", 128, 3, 64, 8, 128, 3, 64, 8, 128, 3},
      {"inside, x moved down to 64", 70, 5, 10, 10, 64, 5, 16, 10, 64, 5},
      {"left and below the origin", -10, -4, 30, 10, 0, 0, 20, 6, 0, 0},
      {"past the saved extent", 200, 60, 100, 100, 192, 60, 64, 4, 192, 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(restore(row.x, row.y, row.width, row.height, 0xF));
    EXPECT_EQ(packet.x, row.sentX);
    EXPECT_EQ(packet.y, row.sentY);
    EXPECT_EQ(packet.width, row.sentWidth);
    EXPECT_EQ(packet.height, row.sentHeight);
    const DsmBufferRegion& h = *reinterpret_cast<const DsmBufferRegion*>(header);
    // Strides count words, hence the final * 4. For the start (64, 5) the stencil moves by (64 * 5
    // + 16) * 4 = 1344 bytes and colour and depth by (256 * 5 + 64) * 4 = 5376.
    EXPECT_EQ(seen.stencil, h.stencil + (64 * row.dy + row.dx / 4) * 4);
    EXPECT_EQ(seen.backColour, h.backColour + (256 * row.dy + row.dx) * 4);
    EXPECT_EQ(seen.frontColour, h.frontColour + (256 * row.dy + row.dx) * 4);
    EXPECT_EQ(seen.depth, h.depth + (256 * row.dy + row.dx) * 4);
    EXPECT_EQ(std::memcmp(r, header, sizeof header), 0);
  }
}

TEST_F(RestoreTest, ARestoreOutsideWhatWasSavedDoesNothing) {
  save(QL_REGION_FRONT, 40, 40, 16, 16);
  struct Row {
    const char* name;
    GLint x, y;
    GLsizei width, height;
  };
  // The save covers 40 up to but not including 56 on both axes, so rectangles that end at 40 or
  // start at 56 touch it without sharing a pixel.
  const Row rows[] = {
      {"wholly left", 0, 40, 40, 16},         {"wholly below", 40, 0, 16, 40},     {"further left", 0, 40, 30, 16},
      {"right of the extent", 56, 40, 8, 16}, {"above the extent", 40, 56, 16, 8}, {"no width", 40, 40, 0, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(restore(row.x, row.y, row.width, row.height, QL_REGION_FRONT));
  }
  EXPECT_EQ(std::memcmp(r, header, sizeof header), 0);
}

TEST_F(RestoreTest, YIsFlippedInTheViewportUnlessTheCreatorKeepsIt) {
  void* surface = nullptr;
  // Created directly because save() passes flag 4, which would turn the flip off; the stride is
  // therefore set by hand below.
  _qlTalvorDSM_createSurface(32, 10, QL_REGION_FRONT, &surface, 0);
  r = static_cast<DsmBufferRegion*>(surface);
  _qlTalvorDSM_saveSurface(0, 20, 32, 10, QL_REGION_FRONT, r);
  EXPECT_EQ(lastPacket(QLCMD_READ_BUFFER_REGION).y, 100 - 10 - 20);
  r->colourRowWords = 32;
  // The flip uses the restore's own height: 100 - 6 - 22 = 72, and rows 72 to 77 lie within the
  // saved rows 70 to 79.
  ASSERT_TRUE(restore(0, 22, 32, 6, QL_REGION_FRONT));
  EXPECT_EQ(packet.y, 100 - 6 - 22);
  EXPECT_EQ(packet.height, 6);
}

}  // namespace
