// QLCMD_ACCUM: the software accumulation buffer filled from and returned to
// a seeded frame buffer at each CPU pixel format, its partial clear, the
// registers it borrows, its size; and, with tiles placed, the share of the
// work between the hardware accumulation and the buffer.
#include <bit>
#include <cstring>
#include <limits>

#include "pixel_fixture.h"

namespace qltest {
namespace {

class AccumulationTest : public KxPixelTest {
 protected:
  void SetUp() override {
    KxPixelTest::SetUp();
    hw().poke(0xA0084C, 0xFFFFFFFF);
  }

  // The 3 x 2 rectangle at window pixel (1, 2).
  static constexpr INT kX = 1;
  static constexpr INT kY = 2;

  QlEscapeOutcome accum(DWORD operation, float value, INT x = kX, INT y = kY, INT width = 3, INT height = 2,
                        std::array<float, 4> colour = {}) {
    QlAccumPacket packet{};
    packet.operation = operation;
    packet.value = value;
    packet.x = x;
    packet.y = y;
    packet.width = width;
    packet.height = height;
    std::copy(colour.begin(), colour.end(), packet.color);
    return send<QLCMD_ACCUM>(client_, packet);
  }
  static std::vector<std::uint32_t> rectangle() {
    std::vector<std::uint32_t> out;
    for (INT i = 0; i < 6; ++i) out.push_back(backPixel(kX + i % 3, kY + i / 3));
    return out;
  }
  std::vector<std::int16_t> buffer() {
    const qlkx::WindowRecord& w = *windowRecord(window_);
    std::vector<std::int16_t> out;
    const auto* values = static_cast<const std::int16_t*>(w.accumBuffer);
    for (INT i = 0; i < 6; ++i) {
      const INT at = (kY + i / 3) * w.accumWidth + kX + i % 3;
      out.insert(out.end(), values + 3 * at, values + 3 * at + 3);
    }
    return out;
  }
};

constexpr DWORD kLoad = 0x101;
constexpr DWORD kAccum = 0x100;
constexpr DWORD kReturn = 0x102;
constexpr DWORD kMult = 0x103;
constexpr DWORD kAdd = 0x104;

TEST_F(AccumulationTest, LoadAccumulateMultiplyAddAndReturnGiveExactPixelsAtEachCpuFormat) {
  struct Case {
    const char* name;
    std::uint32_t layout;
    std::uint32_t readSetUp;  // the read configuration's packing for the CPU
    std::uint32_t cpuPixel;
    std::vector<std::uint32_t> seeds;
    std::vector<std::int16_t> added;  // the buffer after the add
    std::vector<std::uint32_t> returned;
    std::vector<std::uint32_t> half;
  };
  // Returned with 1.0, a stored 16384 becomes the channel byte 0x80 and a
  // negative value 0.
  const Case cases[] = {
      {"8-8-8", 7, 0x78000, 209,
       {0x00FF8000, 0x00010203, 0x00804020, 0x00FFFFFF, 0, 0x007F7F7F},
       {16448, 8288, 66, 129, 193, 257, 8288, 4176, 2120, 16448, 16448, 16448, 66, 66, 66, 8224, 8224, 8224},
       {0x804000, 0x10102, 0x402010, 0x808080, 0, 0x404040},
       {0x402000, 0x1, 0x201008, 0x404040, 0, 0x202020}},
      {"4-4-4", 5, 0x1058000, 193,
       {0xF80, 0x123, 0x8A5, 0xFFF, 0, 0x777},
       {16448, 8802, 66, 1157, 2249, 3341, 8802, 10987, 5526, 16448, 16448, 16448, 66, 66, 66, 7710, 7710, 7710},
       {0x840, 0x11, 0x452, 0x888, 0, 0x333},
       {0x420, 0, 0x221, 0x444, 0, 0x111}},
      {"3-3-2", 4, 0x2048000, 177,
       {0xE0, 0x1C, 0x03, 0xFF, 0, 0x92},
       {16448, 66, 66, 66, 16448, 66, 66, 66, 16448, 16448, 16448, 16448, 66, 66, 66, 9427, 9427, 10987},
       {0x80, 0x10, 0x2, 0x92, 0, 0x49},
       {0x40, 0x8, 0x1, 0x49, 0, 0x24}},
  };
  for (const Case& c : cases) {
    record().readModeValue = c.layout << 16 | 0x8000;
    record().writeModeValue = c.layout << 16 | 0x8000;
    for (INT i = 0; i < 6; ++i) setBackPixel(kX + i % 3, kY + i / 3, c.seeds[static_cast<std::size_t>(i)]);
    hw().clearLog();
    ASSERT_EQ(accum(kLoad, 0.5f).answer, 1);
    EXPECT_EQ(valuesOf(cpuWrites(), 0xA0080C).front(), c.readSetUp) << c.name;
    EXPECT_EQ(valuesOf(cpuWrites(), 0xA00858).front(), c.cpuPixel) << c.name;
    ASSERT_EQ(accum(kAccum, 0.5f).answer, 1);
    ASSERT_EQ(accum(kMult, 0.5f).answer, 1);
    ASSERT_EQ(accum(kAdd, 0.00202f).answer, 1);
    EXPECT_EQ(buffer(), c.added) << c.name;
    hw().clearLog();
    ASSERT_EQ(accum(kReturn, 1.0f).answer, 1);
    EXPECT_EQ(valuesOf(cpuWrites(), 0xA00808).front(), c.layout << 16 | 0x8000) << c.name;
    EXPECT_EQ(valuesOf(cpuWrites(), 0xA00858).front(), 209u) << c.name;
    EXPECT_EQ(rectangle(), c.returned) << c.name;
    ASSERT_EQ(accum(kReturn, 0.5f).answer, 1);
    EXPECT_EQ(rectangle(), c.half) << c.name;
    ASSERT_EQ(accum(kAdd, -0.75f).answer, 1);
    ASSERT_EQ(accum(kReturn, 1.0f).answer, 1);
    EXPECT_EQ(rectangle(), std::vector<std::uint32_t>(6, 0)) << c.name;
  }
}

TEST_F(AccumulationTest, APartialClearSetsItsPixelsOnly) {
  for (INT i = 0; i < 6; ++i) setBackPixel(kX + i % 3, kY + i / 3, 0x00808080);
  ASSERT_EQ(accum(kLoad, 1.0f).answer, 1);
  ASSERT_EQ(accum(0, 0.0f, kX + 1, kY, 1, 2, {0.25f, 0.5f, 1.0f, 0.0f}).answer, 1);
  ASSERT_EQ(accum(kReturn, 1.0f).answer, 1);
  // 128 loaded with 1.0 is 16447 (0x80 back); the clear colour is 8191,
  // 16383 and 32767.
  EXPECT_EQ(rectangle(),
            (std::vector<std::uint32_t>{0x808080, 0x3F7FFF, 0x808080, 0x808080, 0x3F7FFF, 0x808080}));
}

TEST_F(AccumulationTest, ValuesBeyondTheirRangeSaturateAndSpillIntoNoOtherChannel) {
  for (INT i = 0; i < 6; ++i) setBackPixel(kX + i % 3, kY + i / 3, 0x00FF0000);
  ASSERT_EQ(accum(kLoad, 1.0f).answer, 1);
  // Twice 32767 is more than 1.0: each channel returns as 0xFF at most.
  ASSERT_EQ(accum(kReturn, 2.0f).answer, 1);
  EXPECT_EQ(rectangle(), std::vector<std::uint32_t>(6, 0xFF0000));
  // Huge and NaN values go through the saturating conversion.
  ASSERT_EQ(accum(kMult, 1e30f).answer, 1);
  ASSERT_EQ(accum(kAdd, -1e30f).answer, 1);
  ASSERT_EQ(accum(kLoad, std::numeric_limits<float>::quiet_NaN()).answer, 1);
  EXPECT_EQ(buffer(), std::vector<std::int16_t>(18, 0));
  ASSERT_EQ(accum(0, 0.0f, kX, kY, 3, 2, {1e30f, -1e30f, std::numeric_limits<float>::infinity(), 0.0f}).answer, 1);
  const std::vector<std::int16_t> cleared = buffer();
  EXPECT_EQ(std::vector<std::int16_t>(cleared.begin(), cleared.begin() + 3), (std::vector<std::int16_t>{32767, -32768, 32767}));
}

TEST_F(AccumulationTest, TheRegistersItBorrowsAreGivenBack) {
  const std::pair<std::uint32_t, std::uint32_t> before[] = {
      {0xA00808, 0x1111}, {0xA0080C, 0x78000}, {0xA00858, 0x33}, {0xA00404, 0x44}, {0xA00818, 0x55}, {0xAA0408, 0x66}};
  for (const auto& [r, v] : before) hw().poke(r, v);
  record().readModeValue = 0x48000;  // 3-3-2: the read lanes are set too
  hw().clearLog();
  ASSERT_EQ(accum(kLoad, 0.5f).answer, 1);
  EXPECT_EQ(valuesOf(cpuWrites(), 0xAA0408), (std::vector<std::uint32_t>{0xE4E4E4E4, 0x66}));
  EXPECT_EQ(valuesOf(cpuWrites(), 0xA00818).front(), 399u << 16 | 100) << "the window's bottom row";
  for (const auto& [r, v] : before) EXPECT_EQ(hw().peek(r), v) << std::hex << r;
  ASSERT_EQ(accum(kReturn, 1.0f).answer, 1);
  for (const auto& [r, v] : before) EXPECT_EQ(hw().peek(r), v) << std::hex << r;
}

TEST_F(AccumulationTest, TheBufferFollowsTheWindowsSizeAndIsClippedToTheWindow) {
  setBackPixel(0, 0, 0x00FFFFFF);
  ASSERT_EQ(accum(kLoad, 1.0f, -5, -5, 10000, 10000).answer, 1);
  const qlkx::WindowRecord& w = *windowRecord(window_);
  EXPECT_EQ(w.accumWidth, 400);
  EXPECT_EQ(w.accumHeight, 300);
  EXPECT_EQ(static_cast<const std::int16_t*>(w.accumBuffer)[0], 32767);
  ASSERT_TRUE(qlp::moveWindow(window_, 100, 100, 200, 150));
  ASSERT_EQ(accum(kMult, 1.0f, 0, 0, 1, 1).answer, 1);
  EXPECT_EQ(w.accumWidth, 200);
  EXPECT_EQ(w.accumHeight, 150);
  EXPECT_EQ(static_cast<const std::int16_t*>(w.accumBuffer)[0], 0) << "a new buffer";
  // A window larger than the frame buffer keeps none.
  ASSERT_TRUE(qlp::moveWindow(window_, 0, 0, 3000, 200));
  ASSERT_EQ(accum(kLoad, 1.0f).answer, 1);
  EXPECT_EQ(w.accumBuffer, nullptr);
}

// With tiles placed, whole-window operations that keep every value of one
// sign run on the engine; a scissored one that would change the weight of
// the whole window, a sign the texture cannot hold and a clear to a colour
// take the window's buffer, which first gets the texture's contents as a
// load of them would store them. A whole load or a clear to zero takes the
// engine again.
TEST_F(AccumulationTest, WithTilesPlacedTheWindowsBufferTakesWhatTheTextureCannotHold) {
  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 1u);
  kx().accumulationTiles = 20;
  record().readModeValue = 7 << 16 | 0x8000;
  record().writeModeValue = 7 << 16 | 0x8000;
  const qlkx::KernelContext& context = *contextOf(client_);
  const std::uint32_t seeds[] = {0x00FF8000, 0x00010203, 0x00804020, 0x00FFFFFF, 0, 0x007F7F7F};
  for (INT i = 0; i < 6; ++i) setBackPixel(kX + i % 3, kY + i / 3, seeds[i]);
  // The rectangle the operation copied into the texture: its first pixel
  // and its size.
  auto copiedIn = [] {
    std::pair<std::uint32_t, std::uint32_t> copy{0, 0};
    std::uint32_t from = 0;
    std::uint32_t size = 0;
    for (const auto& [reg, value] : executed()) {
      if (reg == 0xB3C010) from = value;
      if (reg == 0xB3C008) size = value;
      if (reg == 0xB3CC00) copy = {from, size};
    }
    return copy;
  };
  const std::pair wholeWindow{100u << 16 | 100, 400u << 16 | 300};
  hw().clearLog();
  ASSERT_EQ(accum(kLoad, 0.5f).answer, 1);
  EXPECT_EQ(copiedIn(), wholeWindow);
  EXPECT_EQ(context.accumWeight, 0.5f);
  EXPECT_EQ(windowRecord(window_)->accumBuffer, nullptr) << "no buffer in memory";

  scissor(client_, 0, 0, 10, 10);
  hw().clearLog();
  ASSERT_EQ(accum(kMult, 1.0f).answer, 1);
  EXPECT_EQ(context.accumInSoftware, 1u);
  EXPECT_EQ(buffer(), (std::vector<std::int16_t>{16383, 8223, 0, 64, 128, 192, 8223, 4111, 2055, 16383, 16383, 16383,
                                                 0, 0, 0, 8159, 8159, 8159}));
  EXPECT_FALSE(cpuWrites().empty()) << "the multiplication ran in memory";
  hw().clearLog();
  ASSERT_EQ(accum(kAccum, 0.5f).answer, 1);
  EXPECT_EQ(copiedIn(), (std::pair{0u, 0u})) << "in memory while the buffer holds the contents";

  QlScissorEnablePacket scissorOff{};
  ASSERT_TRUE(send<QLCMD_SET_SCISSOR_ENABLE>(client_, scissorOff).ok);
  hw().clearLog();
  ASSERT_EQ(accum(kLoad, 1.0f).answer, 1);
  EXPECT_EQ(copiedIn(), wholeWindow) << "a whole load takes the engine again";
  EXPECT_EQ(context.accumInSoftware, 0u);
  ASSERT_EQ(accum(kAccum, -0.25f).answer, 1);
  EXPECT_EQ(context.accumInSoftware, 1u) << "values of both signs";
  EXPECT_EQ(buffer(), (std::vector<std::int16_t>{24576, 12336, 0, 96, 192, 289, 12336, 6168, 3084, 24576, 24576, 24576,
                                                 0, 0, 0, 12240, 12240, 12240}));

  ASSERT_EQ(accum(0, 0.0f, kX, kY, 3, 2, {0.25f, 0.5f, 1.0f, 0.0f}).answer, 1);
  EXPECT_EQ(context.accumInSoftware, 1u) << "a clear to a colour";
  const std::vector<std::int16_t> cleared = buffer();
  EXPECT_EQ(std::vector<std::int16_t>(cleared.begin(), cleared.begin() + 3), (std::vector<std::int16_t>{8191, 16383, 32767}));
  ASSERT_EQ(accum(0, 0.0f).answer, 1);
  EXPECT_EQ(context.accumInSoftware, 0u) << "a clear to zero";
  EXPECT_EQ(context.accumWeight, 0.0f);
  EXPECT_TRUE(hw().streamFaults().empty());
}

}  // namespace
}  // namespace qltest
