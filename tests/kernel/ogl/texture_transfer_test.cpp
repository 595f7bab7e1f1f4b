// Texel transfer: the port's words and masks per packing, the sub-image
// sources' conversions, the DMA's share of a row, the border path of a
// sub-image, tile loads, and hostile fields of every texture request.
#include <functional>

#include "display/texel_lanes.h"
#include "texture_fixture.h"

namespace qltest {
namespace {

// Checks how texel uploads reach the simulated hardware, by reading its register log and its
// texture memory after each request. A test places a texture, clears the log so that only the
// request's own writes remain, sends one packet, and then examines the log or the texels. The log
// comes in two parts, cpuWrites() for words the CPU wrote itself and executed() for those that
// arrived by DMA, and the helpers here filter both for the data port. The last test turns this
// round: it sends requests with bad fields and expects no data write, no leftover allocation and
// no changed client memory.
class TextureTransferTest : public KxTextureTest {
 protected:
  // Sends a sub-image of the texture from `source` (layout code), the
  // region's fields as given.
  QlEscapeOutcome subImage(ClientTexture& t, std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t w,
                           std::int32_t h, const void* source, std::int32_t layout, std::int32_t padding = 0,
                           std::int32_t z = 0, std::int32_t d = 0) {
    // The braces zero the whole packet, so a field not set below goes out as 0 and not as stack
    // contents.
    QlTextureLoadSubimagePacket packet{};
    packet.texture = reinterpret_cast<ULONG_PTR>(t.object.get());
    packet.level = level;
    packet.xOffset = x;
    packet.yOffset = y;
    packet.zOffset = z;
    packet.width = w;
    packet.height = h;
    packet.depth = d;
    packet.source = reinterpret_cast<ULONG_PTR>(source);
    packet.handleNode = 0x1000;  // never read
    packet.sourceLayout = layout;
    packet.rowPadding = padding;
    return send<QLCMD_TEXTURE_LOAD_SUBIMAGE>(client_, packet);
  }
  // The CPU's writes to the data port, and the masks before them.
  static std::vector<std::uint32_t> portWords() {
    // Keeps log order, so a mask lands directly before the word it applies to. A full mask of
    // 0xFFFFFFFF is left out, and of others only the top byte is kept: 0xE0000000 becomes
    // 0xAA0000E0. Expected data words must therefore not start with 0xAA0000, or they would read
    // as masks.
    std::vector<std::uint32_t> out;
    for (const auto& [reg, value] : cpuWrites()) {
      if (reg == 0x660000) out.push_back(value);
      if (reg == 0x600C2C && value != 0xFFFFFFFF) out.push_back(0xAA000000 | (value >> 24));
    }
    return out;
  }
  static std::size_t dataWrites(const Writes& writes) {
    return static_cast<std::size_t>(
        std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.first == 0x660000; }));
  }
};

// Uploads one row per case and compares the exact sequence of masks and words. DMA is switched off
// first, because portWords() sees only what the CPU writes.
TEST_F(TextureTransferTest, ThePortPacksTexelsAndMasksTheLastWord) {
  setTmDma(false);
  struct Case {
    const char* what;
    std::uint32_t format;
    std::int32_t layout;
    std::vector<std::uint8_t> source;
    std::uint32_t width;
    std::vector<std::uint32_t> words;  // 0xAA0000nn: the mask 0xnn000000 before the next word
  };
  // The first texel goes into the highest bits of a word. Bytes 01 02 03 04 are the little-endian
  // texels 0x0201 and 0x0403, giving 0x02010403. The mask has one bit per texel from the top: the
  // fifth two-byte texel is alone in its word, so 0x80; three one-byte texels give 0xE0. Sources
  // without alpha get 0xFF there. Components of 16 bits keep their high byte without rounding:
  // 0x33FF becomes 0x33.
  const Case cases[] = {
      {"5 two-byte texels", 5, 5, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}, 5,
       {0x02010403, 0x06050807, 0xAA000080, 0x0A090000}},
      {"7 one-byte texels", 9, 6, {1, 2, 3, 4, 5, 6, 7}, 7, {0x01020304, 0xAA0000E0, 0x05060700}},
      {"RGB bytes", 1, -1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 2, {0xFF112233, 0xFF445566}},
      {"BGR bytes", 1, -5, {0x11, 0x22, 0x33}, 1, {0xFF332211}},
      {"BGRA bytes", 1, -4, {0x11, 0x22, 0x33, 0x44}, 1, {0x44332211}},
      {"RGB of 16 bits", 1, -2, {0x00, 0x11, 0x00, 0x22, 0xFF, 0x33}, 1, {0xFF112233}},
      {"RGBA of 16 bits", 1, -3, {0x00, 0x11, 0x00, 0x22, 0x00, 0x33, 0x80, 0x44}, 1, {0x44112233}},
      {"texel code 2: RGB bytes", 1, 2, {0x11, 0x22, 0x33}, 1, {0xFF112233}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = texture(2, 8, 8, 0, c.format, 1);
    place(*t);
    // Must follow place(), so that nothing logged while placing the texture counts as part of this
    // upload.
    hw().clearLog();
    ASSERT_TRUE(subImage(*t, 0, 0, 2, static_cast<std::int32_t>(c.width), 1, c.source.data(), c.layout).ok);
    EXPECT_EQ(portWords(), c.words);
    remove(*t);
  }
}

TEST_F(TextureTransferTest, TheDmaTakesWholeMultiplesOf24Or32BytesAndThePortTheRest) {
  struct Case {
    std::uint32_t format;
    std::uint32_t texels;
    std::size_t dmaWords;  // per row
    std::size_t portWords;
  };
  // A row gives the DMA the largest multiple of 24 or 32 bytes that fits. For 40 bytes that is 32
  // and not 24, so 8 words, and the 8 bytes left go through the port as 2 words. For 31 bytes it
  // is 24, so 6 words, and the last 7 bytes need 2 words. Below 24 bytes the port carries the
  // whole row.
  const Case cases[] = {
      {12, 25, 24, 1},  // 100 bytes: 96 by DMA
      {12, 6, 6, 0},    // 24 bytes
      {12, 5, 0, 5},    // 20 bytes: too short
      {5, 20, 8, 2},    // 40 bytes: 32, and two texels in one word
      {9, 31, 6, 2},    // 31 bytes: 24, and seven texels in two words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << ", " << c.texels << " texels");
    auto t = texture(2, 32, 8, 0, c.format, 1);
    place(*t);
    // Two rows without padding, filled with a nonzero byte so that an arrived texel can be told
    // from zero.
    std::vector<std::byte> source(2 * c.texels * bytesOfFormat(c.format), std::byte{0x3C});
    // The layout equals the texture's own format, so the row's byte count in the source is also
    // the count sent.
    const std::int32_t layout = static_cast<std::int32_t>(texelCodeOf(c.format));
    hw().clearLog();
    ASSERT_TRUE(subImage(*t, 0, 1, 3, static_cast<std::int32_t>(c.texels), 2, source.data(), layout).ok);
    // Both counts double because the region is two rows high and the split is made anew for each
    // row.
    EXPECT_EQ(dataWrites(executed()), 2 * c.dmaWords);
    EXPECT_EQ(dataWrites(cpuWrites()), 2 * c.portWords);
    // Whichever way, the texels arrived: the last of the second row.
    const INT slot = t->message.slot;
    // The region starts at x 1, y 3, so its last texel is at x = 1 + texels - 1 and y = 4. Memory
    // level 5 is the 32-texel-wide one, as 2^5 = 32. It is the texel the port writes last whenever
    // a row has a remainder.
    EXPECT_NE(hw().texel(slot >> 4, slot & 15, 5, 0, c.texels, 4), 0u);
    remove(*t);
  }
  // Checked once after the loop, so it covers the streams of all five cases.
  EXPECT_TRUE(hw().streamFaults().empty());
}

// Loads a 3 x 3 region whose first column and first row lie in the border, so one request has to
// be split into image texels, two edges and a corner.
TEST_F(TextureTransferTest, ASubImageOverTheBorderLoadsItThroughTheBorderPath) {
  auto t = texture(2, 8, 8, 0, 12, 4, 0x2);
  const INT slot = place(*t);
  const unsigned d = static_cast<unsigned>(slot) >> 4;
  const unsigned s = static_cast<unsigned>(slot) & 15;
  // Three columns from the left border column, three rows from the bottom
  // border row: words 0x100 + 16 y + x of the region.
  std::uint32_t source[9];
  // Each value names its place in the region: the second hex digit is the row, the last the
  // column. Image texel (0, 0) is region column 1, row 1, hence 0x111 below.
  for (std::uint32_t i = 0; i < 9; ++i) source[i] = 0x100 + 16 * (i / 3) + i % 3;
  hw().clearLog();
  ASSERT_TRUE(subImage(*t, 0, -1, -1, 3, 3, source, 12).ok);
  // The inner 2 x 2 as image texels.
  EXPECT_EQ(hw().texel(d, s, 3, 0, 0, 0), 0x111u);
  EXPECT_EQ(hw().texel(d, s, 3, 0, 1, 1), 0x122u);
  // The left edge (code 6) along y, the bottom edge (code 4) along x, the
  // corner (-1, -1) as corner 0.
  EXPECT_EQ(hw().texel(d, s, 3, 6, 0, 0, true), 0x110u);
  EXPECT_EQ(hw().texel(d, s, 3, 6, 1, 0, true), 0x120u);
  EXPECT_EQ(hw().texel(d, s, 3, 4, 0, 0, true), 0x101u);
  EXPECT_EQ(hw().texel(d, s, 3, 4, 1, 0, true), 0x102u);
  EXPECT_EQ(hw().texel(d, s, 3, 0, 0, 0, true), 0x100u);
  // The border texels went one a word, under mode 34.
  bool border = false;
  // One matching write is enough; the loop proves that the mode was set, not how often.
  for (const auto& [reg, value] : cpuWrites()) border |= reg == 0x600C08 && value == (34u << 16 | 0xF400);
  EXPECT_TRUE(border);
  // Read back after the load: the border ring holds the new texels.
  slotOp(2, slot, t->message.handle);
  // This goes the whole way back to the client's layout, where at(0, -1, -1, 0) is the byte offset
  // of the border corner in front of the first image texel.
  const std::vector<std::byte> back = readBack(*t);
  std::uint32_t corner = 0;
  std::memcpy(&corner, back.data() + t->at(0, -1, -1, 0), 4);
  EXPECT_EQ(corner, 0x100u);
}

// Loads the upper right quarter of a 512 x 512 texture as one 256-texel tile and compares three
// points on each level.
TEST_F(TextureTransferTest, ATileLoadsNineLevelsFromTheLevelImagesAtTheirMargin) {
  manager().forceChunk = true;
  auto t = texture(2, 512, 512, 0, 12, 10);
  ASSERT_EQ(create(*t), 0u);
  ASSERT_EQ(makeResident(*t), 2u);
  const INT slot = t->message.slot;
  QlTextureLoadTilePacket packet{};
  packet.texture = reinterpret_cast<ULONG_PTR>(t->object.get());
  packet.x = 256;
  packet.y = 256;
  packet.size = 256;
  ASSERT_TRUE(send<QLCMD_TEXTURE_LOAD_TILE>(client_, packet).ok);
  // Level k of the tile is 256 >> k texels wide, from 256 at k = 0 down to 1 at k = 8, which makes
  // nine levels.
  for (unsigned k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const std::uint32_t edge = 256 >> k;
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{edge - 1, edge - 1}, std::pair{edge / 2, 0u}}) {
      std::uint32_t client = 0;
      // The tile's origin shrinks with the level: at k = 3 it begins at texel (32, 32) of the 64 x
      // 64 client image and ends up in memory level 5. At k = 8 all three points fall together on
      // client texel (1, 1).
      std::memcpy(&client, t->image.data() + t->at(k, (256 >> k) + x, (256 >> k) + y, 0), 4);
      EXPECT_EQ(hw().texel(slot >> 4, slot & 15, 8 - k, 0, x, y), client) << x << ", " << y;
    }
  }
  EXPECT_EQ(hw().texel(slot >> 4, slot & 15, 8, 0, 256, 0), 0u) << "nothing beyond the tile";
}

// Runs every bad request against the same live textures and checks after each one that no trace
// remains, so a failure is reported under the case that caused it.
TEST_F(TextureTransferTest, HostileFieldsWriteNothingAndReleaseEverything) {
  auto t = texture(2, 16, 16, 0, 1, 5, 0x2);
  const INT slot = place(*t);
  auto three = texture(3, 8, 8, 8, 1, 1, 0x2);
  place(*three);
  // Set only after the first two textures are placed, so that it affects the tiled one and not
  // them.
  manager().forceChunk = true;
  auto tiled = texture(2, 256, 256, 0, 1, 1, 0, 3, false);
  ASSERT_EQ(create(*tiled), 0u);
  ASSERT_EQ(makeResident(*tiled), 2u);
  // Built on the client side but never created or placed, which is what makes it unknown to the
  // requests below.
  auto unknown = texture(2, 16, 16, 0, 1, 5);
  std::vector<std::uint32_t> pixels(64, 0x12345678);
  void* kernelAddress = EngAllocMem(FL_ZERO_MEMORY, 4096, 0x74736574);
  // The baseline is taken once the textures are set up, so their own allocations are included and
  // each request has to return to exactly this count.
  const std::size_t memory = qlp::kernelAllocations(kOglTag);
  struct Case {
    const char* what;
    std::function<void()> request;
  };
  // The outcome is dropped on purpose of the comparison: these cases are judged by their side
  // effects, not by the returned status.
  auto sub = [&](ClientTexture& target, std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t w,
                 std::int32_t h, const void* source, std::int32_t layout, std::int32_t padding = 0, std::int32_t z = 0,
                 std::int32_t d = 0) { subImage(target, level, x, y, w, h, source, layout, padding, z, d); };
  auto tile = [&](ClientTexture& target, std::int32_t x, std::int32_t y, DWORD size) {
    QlTextureLoadTilePacket packet{};
    packet.texture = reinterpret_cast<ULONG_PTR>(target.object.get());
    packet.x = x;
    packet.y = y;
    packet.size = size;
    send<QLCMD_TEXTURE_LOAD_TILE>(client_, packet);
  };
  // Takes a raw address and not a texture, so that 0 can be sent as well.
  auto mips = [&](ULONG_PTR object) {
    QlTextureGenerateMipmapsPacket packet{};
    packet.texture = object;
    send<QLCMD_TEXTURE_GENERATE_MIPMAPS>(client_, packet);
  };
  auto copy = [&](std::int32_t level, std::int32_t xo, std::int32_t yo, std::int32_t x, std::int32_t y,
                  std::int32_t w, std::int32_t h) {
    QlTextureCopyFromFramebufferPacket packet{};
    packet.texture = reinterpret_cast<ULONG_PTR>(t->object.get());
    packet.level = level;
    packet.xOffset = xo;
    packet.yOffset = yo;
    packet.windowX = x;
    packet.windowY = y;
    packet.width = w;
    packet.height = h;
    send<QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER>(client_, packet);
  };
  // The command is a template argument, so a value known only at run time needs a branch for each.
  // Any other value is sent as a delete.
  auto messageAt = [&](DWORD subCommand, ULONG_PTR address) {
    QlTextureMessagePacket packet{};
    packet.message = address;
    QlWordOutput out{};
    QlEscapeOptions options;
    options.kernelContext = client_.id;
    switch (subCommand) {
      case QLCMD_TEXTURE_CREATE:
        qlSendOglCmd<QLCMD_TEXTURE_CREATE>(client_.dc, packet, &out, sizeof out, options);
        break;
      case QLCMD_TEXTURE_MAKE_RESIDENT:
        qlSendOglCmd<QLCMD_TEXTURE_MAKE_RESIDENT>(client_.dc, packet, &out, sizeof out, options);
        break;
      case QLCMD_TEXTURE_READ_BACK:
        qlSendOglCmd<QLCMD_TEXTURE_READ_BACK>(client_.dc, packet, &out, sizeof out, options);
        break;
      default:
        qlSendOglCmd<QLCMD_TEXTURE_DELETE>(client_.dc, packet, &out, sizeof out, options);
        break;
    }
  };
  // Many cases sit just past a limit. With its border, level 0 of the 16-texel texture spans x
  // from -1 to 16, so x = -2 fails, as does x = 15 with width 3, which ends at 17. Its five levels
  // are 0 to 4, so 5 is the first bad one. Adding 0x7FFFFFFF to itself overflows a signed 32-bit
  // sum, so a wrapped result must not pass as in range. Layouts 0, 13 and -6 adjoin codes that
  // other tests here use.
  const Case cases[] = {
      {"sub-image: level -1", [&] { sub(*t, -1, 0, 0, 2, 2, pixels.data(), 1); }},
      {"sub-image: level past the count", [&] { sub(*t, 5, 0, 0, 1, 1, pixels.data(), 1); }},
      {"sub-image: level 16", [&] { sub(*t, 16, 0, 0, 1, 1, pixels.data(), 1); }},
      {"sub-image: two columns left of the level", [&] { sub(*t, 0, -2, 0, 4, 2, pixels.data(), 1); }},
      {"sub-image: past the right border", [&] { sub(*t, 0, 15, 0, 3, 1, pixels.data(), 1); }},
      {"sub-image: past the top", [&] { sub(*t, 1, 0, 7, 1, 3, pixels.data(), 1); }},
      {"sub-image: width 0", [&] { sub(*t, 0, 0, 0, 0, 2, pixels.data(), 1); }},
      {"sub-image: width past 32 bits", [&] { sub(*t, 0, 0, 0, 0x7FFFFFFF, 1, pixels.data(), 1); }},
      {"sub-image: offset wraps", [&] { sub(*t, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF, 1, pixels.data(), 1); }},
      {"sub-image: a slice of a 2D texture", [&] { sub(*t, 0, 0, 0, 2, 2, pixels.data(), 1, 0, 1, 1); }},
      {"sub-image: depth 2 of a 2D texture", [&] { sub(*t, 0, 0, 0, 2, 2, pixels.data(), 1, 0, 0, 2); }},
      {"sub-image: negative padding", [&] { sub(*t, 0, 0, 0, 2, 2, pixels.data(), 1, -1); }},
      {"sub-image: padding past 32 bits", [&] { sub(*t, 0, 0, 0, 2, 2, pixels.data(), 1, 0x7FFFFFF0); }},
      {"sub-image: layout 0", [&] { sub(*t, 0, 0, 0, 2, 2, pixels.data(), 0); }},
      {"sub-image: layout 13", [&] { sub(*t, 0, 0, 0, 2, 2, pixels.data(), 13); }},
      {"sub-image: layout -6", [&] { sub(*t, 0, 0, 0, 2, 2, pixels.data(), -6); }},
      {"sub-image: no source", [&] { sub(*t, 0, 0, 0, 2, 2, nullptr, 1); }},
      {"sub-image: kernel source", [&] { sub(*t, 0, 0, 0, 2, 2, kernelAddress, 1); }},
      {"sub-image: unknown texture", [&] { sub(*unknown, 0, 0, 0, 2, 2, pixels.data(), 1); }},
      {"sub-image: 3D border without its level", [&] { sub(*three, 0, -1, 0, 2, 2, pixels.data(), 1, 0, 0, 1); }},
      {"sub-image: a tiled texture", [&] { sub(*tiled, 0, 0, 0, 2, 2, pixels.data(), 1); }},
      {"tile: edge 128", [&] { tile(*tiled, 0, 0, 128); }},
      {"tile: x past the width", [&] { tile(*tiled, 256, 0, 256); }},
      {"tile: negative y", [&] { tile(*tiled, 0, -256, 256); }},
      {"tile: a texture not tiled", [&] { tile(*t, 0, 0, 256); }},
      {"mipmaps: no object", [&] { mips(0); }},
      {"mipmaps: an unknown texture", [&] { mips(reinterpret_cast<ULONG_PTR>(unknown->object.get())); }},
      {"copy: level -1", [&] { copy(-1, 0, 0, 0, 0, 4, 4); }},
      {"copy: level past the count", [&] { copy(5, 0, 0, 0, 0, 4, 4); }},
      {"copy: outside the window", [&] { copy(0, 0, 0, 400, 0, 4, 4); }},
      {"copy: outside the level", [&] { copy(0, 16, 0, 0, 0, 4, 4); }},
      {"copy: below the window", [&] { copy(0, 0, 0, 0, -10, 4, 4); }},
      {"message: none", [&] { messageAt(QLCMD_TEXTURE_MAKE_RESIDENT, 0); }},
      {"message: kernel memory", [&] { messageAt(QLCMD_TEXTURE_CREATE, reinterpret_cast<ULONG_PTR>(kernelAddress)); }},
      {"message: read back, unmapped", [&] { messageAt(QLCMD_TEXTURE_READ_BACK, 8); }},
      {"message: delete, kernel memory", [&] { messageAt(QLCMD_TEXTURE_DELETE, reinterpret_cast<ULONG_PTR>(kernelAddress)); }},
  };
  // A copy of the client's texels before the first request, since the bad requests could otherwise
  // alter the data they are compared with.
  const std::vector<std::byte> image(t->image.begin(), t->image.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hw().clearLog();
    c.request();
    // Both paths are added up, so a texel word counts whether the CPU or the DMA delivered it.
    EXPECT_EQ(dataWrites(cpuWrites()) + dataWrites(executed()), 0u) << "texture memory written";
    // A named copy, so that begin() and end() below belong to the same container.
    const Writes writes = cpuWrites();
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(),
                             [](const auto& w) { return w.first == 0xB3CC00 || w.first == 0xCE0120; }));
    EXPECT_EQ(qlp::securedRanges(), 0u);
    // An equal count shows that a refused request has freed whatever it allocated before it was
    // turned down.
    EXPECT_EQ(qlp::kernelAllocations(kOglTag), memory);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), t->image.begin())) << "client memory written";
  }
  // Freed only after the loop, because several cases still pass this address.
  EngFreeMem(kernelAddress);
  // After all the refused requests, the texture must still be resident in the slot it was given at
  // the start.
  EXPECT_EQ(record(*t)->slot, slot);
  EXPECT_EQ(firstDifference(readBack(*t), std::vector<std::byte>(t->image.size(), std::byte{0xA5})), -1);
}

}  // namespace
}  // namespace qltest
