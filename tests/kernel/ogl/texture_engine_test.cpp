// The engine's own texture work: mipmap draws per level, frame-buffer
// copies per destination code with the registers given back, the copy's
// clipping, and the FIFO wait with its recovery.
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/limits.h"
#include "texture_fixture.h"

namespace qltest {
namespace {

class TextureEngineTest : public KxTextureTest {
 protected:
  void SetUp() override {
    KxTextureTest::SetUp();
    DsmPrivateContext& p = *client_.record;
    p.writeControlValue = 0x365;
    p.writeModeValue = 0x00070376;
    p.readModeValue = 0x380;
    p.fragmentEnableValue = 0x480;
    p.colorMaskValue = 0xFF00FF00;
    p.drawEnableMask = 0x0FF00FF0;
    p.texSlotWord = 0x552;
    p.texModeWord = 0x564;
    p.texSizeWord = 0x572;
  }
  void TearDown() override {
    qlp::resetLimits();
    KxTextureTest::TearDown();
  }

  void mipmaps(ClientTexture& t) {
    QlTextureGenerateMipmapsPacket packet{};
    packet.texture = reinterpret_cast<ULONG_PTR>(t.object.get());
    ASSERT_TRUE(send<QLCMD_TEXTURE_GENERATE_MIPMAPS>(client_, packet).ok);
  }
  void copy(ClientTexture& t, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset, std::int32_t x,
            std::int32_t y, std::int32_t w, std::int32_t h) {
    QlTextureCopyFromFramebufferPacket packet{};
    packet.texture = reinterpret_cast<ULONG_PTR>(t.object.get());
    packet.level = level;
    packet.xOffset = xOffset;
    packet.yOffset = yOffset;
    packet.windowX = x;
    packet.windowY = y;
    packet.width = w;
    packet.height = h;
    ASSERT_TRUE(send<QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER>(client_, packet).ok);
  }
  // The CPU's writes to registers whose top byte is one of these, without
  // the unit echo of the idle wait.
  static Writes writesTo(std::initializer_list<std::uint32_t> families) {
    Writes out;
    for (const auto& w : cpuWrites()) {
      if (w.first == 0xCE2004) continue;
      if (std::find(families.begin(), families.end(), w.first >> 16) != families.end()) out.push_back(w);
    }
    return out;
  }
  static std::size_t draws(const Writes& writes) {
    return static_cast<std::size_t>(
        std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.first == 0xCE0120; }));
  }
};

TEST_F(TextureEngineTest, MipmapsAreDrawnLevelByLevel) {
  auto t = texture(2, 8, 4, 0, 1, 4);
  const INT slot = place(*t);
  hw().clearLog();
  mipmaps(*t);
  Writes expected = {{0xCE1200, static_cast<std::uint32_t>(slot >> 4) << 8}};
  for (const auto& [reg, value] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
           {0xE00000, 1}, {0xE00004, 0}, {0xE00008, 1}, {0xE0000C, 0}, {0xE00030, 2}, {0xE00034, 0},
           {0xE00068, 2}, {0xE0006C, 2}, {0xE00038, 0}, {0xE0003C, 0}, {0xE00040, 0}, {0xE00044, 0},
           {0xE00060, 0}, {0xE00064, 0}, {0xE00070, 0}, {0xE00074, 0}}) {
    expected.emplace_back(reg, value);
  }
  // Levels 1 to 3 from the levels above: sizes 3/2, 2/1, 1/0; the new
  // level's width and height (a shift of 0 - 1 is one of 31).
  const std::uint32_t sizes[3][3] = {{0x320320, 4, 2}, {0x320210, 2, 1}, {0x320100, 1, 0x80000000}};
  for (const auto& s : sizes) {
    expected.insert(expected.end(), {{0xCE1214, s[0]}, {0xE00410, s[1]}, {0xE00414, s[2]}, {0xE00010, 1},
                                     {0xE00014, 0}, {0xCE0120, 7}});
  }
  expected.insert(expected.end(), {{0xCE1214, 0x572}, {0xCE1200, 0x552}});
  EXPECT_EQ(writesTo({0xCE, 0xE0}), expected);

  // A 3D texture of depth 8: draws for j = 1, 3, 5, 7 at its first level.
  struct Case {
    std::uint32_t dimension, w, h, d, levels;
    std::size_t draws;
  };
  for (const Case& c : {Case{3, 8, 8, 8, 4, 4 + 2 + 1}, Case{2, 8, 8, 0, 1, 0}, Case{1, 16, 0, 0, 5, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.dimension << "D, " << c.levels << " levels");
    auto u = texture(c.dimension, c.w, c.h, c.d, 1, c.levels);
    place(*u);
    hw().clearLog();
    mipmaps(*u);
    const Writes writes = writesTo({0xCE, 0xE0});
    EXPECT_EQ(draws(writes), c.draws);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], (std::pair<std::uint32_t, std::uint32_t>{0xCE1214, 0x572}));
    EXPECT_EQ(writes.back(), (std::pair<std::uint32_t, std::uint32_t>{0xCE1200, 0x552}));
    if (c.dimension == 3) {
      std::vector<std::uint32_t> slices;
      for (const auto& [reg, value] : writes) {
        if (reg == 0xE00010) slices.push_back(value);
      }
      EXPECT_EQ(slices, (std::vector<std::uint32_t>{1, 3, 5, 7, 1, 3, 1}));
    }
    remove(*u);
  }
}

// Two small textures share a descriptor: the levels of the one in the
// second sub-slot are drawn there, from its own level 0, and the other's
// stay as they were.
TEST_F(TextureEngineTest, MipmapsOfATextureInASubSlotAreDrawnInThatSubSlot) {
  auto first = texture(2, 4, 4, 0, 9, 3, 0, 1);
  auto second = texture(2, 4, 4, 0, 9, 3, 0, 50);
  const INT firstSlot = place(*first);
  const INT slot = place(*second);
  ASSERT_EQ(slot >> 4, firstSlot >> 4) << "one descriptor";
  ASSERT_NE(slot & 15, 0);
  const unsigned d = static_cast<unsigned>(slot >> 4);
  const unsigned own = static_cast<unsigned>(slot & 15);
  const unsigned other = static_cast<unsigned>(firstSlot & 15);
  const std::uint32_t otherLevel1 = hw().texel(d, other, 1, 0, 1, 1);
  mipmaps(*second);
  // Level 1 (code 1) from level 0 (code 2): texel (1, 1) the mean of
  // texels (2..3, 2..3).
  std::uint32_t sum = 2;
  for (unsigned y = 2; y < 4; ++y) {
    for (unsigned x = 2; x < 4; ++x) sum += hw().texel(d, own, 2, 0, x, y);
  }
  EXPECT_EQ(hw().texel(d, own, 1, 0, 1, 1), sum / 4);
  EXPECT_EQ(hw().texel(d, other, 1, 0, 1, 1), otherLevel1);
  remove(*second);
  remove(*first);
}

TEST_F(TextureEngineTest, CopiesTurnTheWindowsRowsIntoTheLevelsRowsAndGiveTheRegistersBack) {
  struct Case {
    std::uint32_t format;
    DWORD code;
    DWORD flags;
    std::uint32_t read, mode, source;  // 0xA0080C, 0x8E1204, 0xA00808
  };
  const std::uint32_t r = 0x00200376;  // bits 16-18 and 24-26 cleared, bit 21 set
  const Case cases[] = {
      {1, 1, 0, 0x380, 2048 | 0x8000 | 0x5000, (r & 0xF8E09FFF) | 0x9000},
      {1, 2, 0, 0x380, 2048 | 0x8000 | 0x4000, (r & 0xF8E09FFF) | 0x9000},
      {1, 1, 0x2, 0x380, 0x8000 | 0x5000, (r & 0xF8E09FFF) | 0x9000},
      {8, 11, 0, 0x1140000, 2048 | 0x18000 | 0x6000, (r & 0xF8E00FFF) | 0x100E000},
      {12, 12, 0, 0x140000, (2048 + 0x20000) | 0x6000, r | 0xF000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << (c.flags != 0 ? " with a border" : ""));
    auto t = texture(2, 16, 16, 0, c.format, 5, c.flags);
    for (auto& level : t->object->levels) level.texelFormat = c.code;
    const INT slot = place(*t);
    hw().clearLog();
    // 4 x 3 from (10, 20) of the window into level 1 at (2, 5).
    copy(*t, 1, 2, 5, 10, 20, 4, 3);
    const DsmPrivateContext& p = *client_.record;
    Writes expected = {
        {0xA0080C, c.read}, {0xA0084C, 0xFFFFFFFF}, {0xA00404, 0}, {0xA0083C, 0}, {0xA00858, 0x364},
        {0xA00818, 0},      {0xA00808, c.source},  {0xA0082C, 0xFFFFFFFF}, {0xAC1050, 0}, {0xAC1054, 0x3FFF3FFF},
        {0x8E1200, static_cast<std::uint32_t>(slot >> 4) << 8}, {0x8E1204, c.mode},
        {0x8E1214, 4u << 8 | 4u << 4 | 3u << 16 | 3u << 20},
        {0x8E1400, 1u << 28 | static_cast<std::uint32_t>(slot & 15) << 24 | 4u << 20 | 3u << 16}};
    // The window's rows top-down (the first at 100 + 300 - 20 - 3), the
    // level's bottom-up.
    for (std::uint32_t i = 0; i < 3; ++i) {
      expected.insert(expected.end(), {{0xB3C010, 110u << 16 | (377 + i)}, {0xB3C008, 4u << 16 | 1},
                                       {0xB3CC00, 2u << 16 | (7 - i)}});
    }
    expected.insert(expected.end(), {{0x8E1214, 0x572}, {0x8E1200, 0x552}, {0x8E1204, 0x564},
                                     {0xAC1050, p.clipWindowLow}, {0xAC1054, p.clipWindowHigh},
                                     {0xA00818, 399u << 16 | 100}, {0xA00858, 0x365}, {0xA0080C, 0x380},
                                     {0xA00808, 0x00070376}, {0xA00404, 0x480}, {0xA0084C, 0x0F000F00}});
    EXPECT_EQ(writesTo({0xA0, 0xAC, 0x8E, 0xB3}), expected);
    remove(*t);
  }
  // A code that is not the texture's format copies nothing.
  auto t = texture(2, 16, 16, 0, 1, 5);
  for (auto& level : t->object->levels) level.texelFormat = 12;
  place(*t);
  hw().clearLog();
  copy(*t, 0, 0, 0, 0, 0, 4, 4);
  EXPECT_TRUE(writesTo({0xA0, 0x8E, 0xB3}).empty());
}

TEST_F(TextureEngineTest, ACopyIsClippedToTheWindowTheScreenAndTheLevelAndReachesTextureMemory) {
  auto t = texture(2, 16, 16, 0, 12, 5);
  for (auto& level : t->object->levels) level.texelFormat = 12;
  const INT slot = place(*t);
  // A depth texture copies from the depth plane: its values at the
  // window's bottom-left (stencil bits clear).
  for (std::uint32_t y = 380; y < 400; ++y) {
    for (std::uint32_t x = 490; x < 500; ++x) hw().frameBuffer().setDepthStencil(x, y, y << 20 | x << 8);
  }
  struct Case {
    std::int32_t xOffset, yOffset, x, y, w, h;
    std::uint32_t rows, width;
  };
  const Case cases[] = {
      {0, 0, 398, 0, 4, 1, 1, 2},     // two columns past the window's right edge
      {14, 0, 390, 0, 4, 2, 2, 2},    // two columns past the level's
      {0, 15, 390, 0, 2, 3, 1, 2},    // two rows past the level's top
      {0, 0, 390, -2, 2, 3, 1, 2},    // two rows below the window
      {-1, 0, 390, 0, 2, 1, 1, 1},    // one column left of the level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.xOffset << "," << c.yOffset << " from " << c.x << "," << c.y);
    hw().clearLog();
    copy(*t, 0, c.xOffset, c.yOffset, c.x, c.y, c.w, c.h);
    const Writes writes = writesTo({0xB3});
    ASSERT_EQ(writes.size(), 3 * c.rows);
    EXPECT_EQ(writes[1].second, c.width << 16 | 1);
  }
  // The window's bottom row is screen row 399: the last case copied its
  // column 391 (screen 491) to texel (0, 0); the second case its row above
  // to (14, 1).
  EXPECT_EQ(hw().texel(slot >> 4, slot & 15, 4, 0, 0, 0), (399u << 20 | 491 << 8));
  EXPECT_EQ(hw().texel(slot >> 4, slot & 15, 4, 0, 14, 1), (398u << 20 | 490 << 8));
}

TEST_F(TextureEngineTest, AFifoThatNeverDrainsIsRecoveredWithinItsLimits) {
  static std::vector<std::pair<Device2dPdev*, ULONG>> reinits;
  reinits.clear();
  auto t = texture(2, 8, 8, 0, 1, 2);
  place(*t);
  BoardInfo& board = info();
  const auto real = board.pfnReinitEngine;
  board.pfnReinitEngine = [](Device2dPdev* device, ULONG mode) { reinits.emplace_back(device, mode); };
  board::BoardKnobs knobs = hw().knobs();
  knobs.fifoFull = true;
  hw().setKnobs(knobs);
  qlp::setLimit("ogl.fifoSpace.timeout", 10);
  qlp::setLimit("ogl.fifoSpace", 20);
  qlp::setLimit("ogl.fifoRecoveries", 2);
  for (const bool doTimeout : {true, false}) {
    SCOPED_TRACE(doTimeout ? "DO_TIMEOUT" : "without DO_TIMEOUT");
    reinits.clear();
    qlp::resetLimits();
    qlp::setLimit("ogl.fifoSpace.timeout", 10);
    qlp::setLimit("ogl.fifoSpace", 20);
    qlp::setLimit("ogl.fifoRecoveries", 2);
    board.doTimeout = doTimeout ? 1 : 0;
    board.fifoCredit = 0;
    std::fill(std::begin(board.waitCounters), std::end(board.waitCounters), 0u);
    hw().clearLog();
    mipmaps(*t);
    // Two waits (the level's words, the restore's), each of three rounds
    // of polls with two recoveries between them.
    const std::uint64_t polls = doTimeout ? 10 : 20;
    EXPECT_EQ(qlp::timeoutCount(doTimeout ? "ogl.fifoSpace.timeout" : "ogl.fifoSpace"), 6u);
    EXPECT_EQ(qlp::timeoutCount("ogl.fifoRecoveries"), 2u);
    EXPECT_EQ(board.waitCounters[2], 6 * polls) << "the polls are counted";
    EXPECT_EQ(board.waitCounters[3], 4u) << "the recoveries are counted";
    ASSERT_EQ(reinits.size(), 4u);
    EXPECT_EQ(reinits[0].first, &board.activePdev->device2d);
    EXPECT_EQ(reinits[0].second, board.modeNumber);
    // The recovery: the reset through 0x249000, the two flushes.
    const Writes writes = cpuWrites();
    const auto reset = std::find_if(writes.begin(), writes.end(), [](const auto& w) { return w.first == 0x249000; });
    ASSERT_NE(reset, writes.end());
    EXPECT_EQ(reset->second & 0x100, 0x100u);
    EXPECT_EQ(*(reset + 1), (std::pair<std::uint32_t, std::uint32_t>{0xAA0600, 0x01010101}));
    EXPECT_EQ(*(reset + 2), (std::pair<std::uint32_t, std::uint32_t>{0x6A0E00, 0x01010101}));
    EXPECT_EQ(draws(writes), 1u) << "the draw went on after the wait";
  }
  // The display driver's own re-initialisation runs under the escape's
  // lock: the mode change it reports comes back into the extension.
  board.pfnReinitEngine = real;
  qlp::setLimit("ogl.fifoRecoveries", 1);
  board.fifoCredit = 0;
  mipmaps(*t);
  EXPECT_EQ(record(*t)->slot, t->message.slot);
}

}  // namespace
}  // namespace qltest
