// The hardware-context manager: the save image's layout on the engine, a 3D
// context's registers across a switch to the 2D owner and back, the switch
// rules, contexts and their save areas.
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "engine_state.h"
#include "qlp/kernel.h"
#include "utility_fixture.h"

namespace {

using qltest::UtilityTest;
namespace board = qlp::board;
namespace reg = qlp::board::reg;
using qlut::RegGroup;

constexpr std::uint32_t kUnitSelect = 0xD22004;
constexpr std::uint32_t kUnitResult = 0xD2201C;
constexpr std::uint32_t kStartSelect = 0x922004;  // the save program zeroes it before reading it

// Every register the save program reads, in its order (the start's two and
// the per-unit results aside).
std::vector<std::uint32_t> savedRegisters(unsigned units) {
  std::vector<std::uint32_t> out;
  auto add = [&](std::span<const RegGroup> groups) {
    for (const RegGroup& g : groups) {
      for (std::uint32_t i = 0; i < g.count; ++i) out.push_back(g.read + 4 * i);
    }
  };
  for (std::span<const RegGroup> groups :
       {std::span<const RegGroup>(qlut::kG1), std::span<const RegGroup>(qlut::kG2),
        std::span<const RegGroup>(qlut::kG3), std::span<const RegGroup>(qlut::kG4),
        std::span<const RegGroup>(qlut::kG5), std::span<const RegGroup>(qlut::kG6),
        std::span<const RegGroup>(qlut::kG7), std::span<const RegGroup>(qlut::kG8),
        std::span<const RegGroup>(qlut::kG9), std::span<const RegGroup>(qlut::kG10)}) {
    add(groups);
  }
  for (std::uint32_t r : qlut::kGeometryWords) out.push_back(r);
  for (std::uint32_t i = 0; i < qlut::kGeometryRunWords; ++i) out.push_back(qlut::kGeometryRun + 4 * i);
  add(qlut::kG14);
  for (std::size_t bank = 0; bank < qlut::kBanks; ++bank) {
    add(qlut::bankGroups(bank));
    for (int d : qlut::kBankSecondOrder) {
      out.push_back(d < 0 ? qlut::kBankSharedRegister
                          : qlut::kBankSecondBases[bank] + 64 * static_cast<std::uint32_t>(d));
    }
  }
  if (units != 0) add(qlut::kG11);
  return out;
}

// Distinct values for the registers; the eight float registers of the
// geometry run hold floats of every kind.
const float kFloats[8] = {2.5f, -3.0f, 1e20f, std::numeric_limits<float>::quiet_NaN(), 0.75f, -0.5f, 7.0f, -1e20f};
const std::int32_t kIntegers[8] = {2, -3, std::numeric_limits<std::int32_t>::max(), 0, 0, 0, 7,
                                   std::numeric_limits<std::int32_t>::min()};

std::uint32_t programmed(std::uint32_t r) {
  if (r >= qlut::kFloatRegisters && r < qlut::kFloatRegisters + 32) {
    return std::bit_cast<std::uint32_t>(kFloats[(r - qlut::kFloatRegisters) / 4]);
  }
  if (r == qlut::kTextureMode) return 0;  // the G9 record alone
  // The board reads 0xCA0030 back with no record held (bit 8 set, bits 4
  // to 7 clear) and, no primitive being open, no assembly kept (bits 26 to
  // 31 clear): a value that is so already goes out and comes back as it is.
  if (r == qlut::kTextureConfig) return 0x00CA0100;
  return r ^ 0x5A000000;
}

class ContextManagerTest : public UtilityTest {
 protected:
  void enter(unsigned units) {
    board::BoardKnobs knobs = hw().knobs();
    knobs.textureUnits = units;
    hw().setKnobs(knobs);
    initOrFail();
    units_ = units;
  }

  HwContext* allocContext(std::uint8_t flags) {
    HwContext* context = nullptr;
    EXPECT_EQ(info_.hwContext.allocContext(info_.hwContext.manager, &flags, &context), 0);
    return context;
  }
  LONG switchTo(HwContext* context) { return info_.hwContext.switchContext(info_.hwContext.manager, context); }
  void freeContext(HwContext* context) { info_.hwContext.freeContext(info_.hwContext.manager, context); }

  void setUnitResults(std::uint32_t first, std::uint32_t second) {
    hw().write32(0xD22000, 0);  // each write reaches the selected result alone
    hw().write32(kUnitSelect, 0);
    hw().write32(kUnitResult, first);
    hw().write32(kUnitSelect, 1);
    hw().write32(kUnitResult, second);
  }
  std::uint32_t unitResult(std::uint32_t select) {
    hw().write32(kUnitSelect, select);
    return hw().read32(kUnitResult);
  }

  // Programs the 3D state.
  void program() {
    for (std::uint32_t r : savedRegisters(units_)) hw().poke(r, programmed(r));
    hw().poke(0xAA0404, programmed(0xAA0404));
    setUnitResults(0x11110001, 0x22220010);
  }
  // Every register the program may read, G11 too.
  void clobber() {
    std::uint32_t i = 0;
    for (std::uint32_t r : savedRegisters(3)) hw().poke(r, 0xDEAD0000 + i++);
    setUnitResults(0, 0);
  }

  // Fills the write-back window; the blocks taken.
  std::vector<PoolBlock*> fillWindow() {
    std::vector<PoolBlock*> taken;
    while (PoolBlock* block = alloc(kPoolBlockWriteBack, 4096)) taken.push_back(block);
    return taken;
  }

  unsigned units_ = 1;
};

TEST_F(ContextManagerTest, TheSaveImageHoldsEachGroupAtItsOffset) {
  for (unsigned units : {0u, 3u}) {
    SCOPED_TRACE(units);
    if (info_.poolInterface != nullptr) {
      ASSERT_EQ(shutdown(), 0);
    }
    enter(units);
    EXPECT_EQ(manager().textureUnits, units);
    // The program with and without G11 (seven groups of one word).
    EXPECT_EQ(manager().saveProgramLength, units != 0 ? 5000u : 4944u);
    program();
    HwContext* threeD = allocContext(5);
    HwContext* twoD = allocContext(1);
    ASSERT_EQ(switchTo(threeD), 0);
    hw().clearLog();
    ASSERT_EQ(switchTo(twoD), 0);
    EXPECT_EQ(threeD->flags, 0x1Fu);
    wait(threeD->saveBlock);
    const std::vector<std::uint32_t> image = words(threeD->saveBlock, 0, 1024);
    auto at = [&](std::uint32_t byte) { return image[byte / 4]; };
    // Offset in the image: the register whose value is there.
    const std::map<std::uint32_t, std::uint32_t> expected = {
        {0, 0xAA0404},    {4, 0xA4303C},    {8, 0xA4303C},    {112, 0xAC1000},  {192, 0xEE231C},
        {324, 0xDC3000},  {900, 0xCC1000},  {908, 0xD01204},  {912, 0xD01200},  {1052, 0xD21110},
        {1124, 0xEE2000}, {1332, 0xEE208C}, {1548, 0xCA0030}, {1552, 0xCB0020}, {1580, 0xC90000},
    };
    EXPECT_EQ(at(1540), 0x11110001u);  // the two per-unit results
    EXPECT_EQ(at(1544), 0x22220010u);
    for (const auto& [offset, r] : expected) EXPECT_EQ(at(offset), programmed(r)) << offset;
    for (std::uint32_t bank = 0; bank < 4; ++bank) {
      const std::uint32_t record = 2828 + 208 * bank;
      EXPECT_EQ(at(record), programmed(qlut::kBankBases[bank])) << bank;
      EXPECT_EQ(at(record + 36 * 4), programmed(qlut::kBankSecondBases[bank] + 8 * 64)) << bank;
      EXPECT_EQ(at(record + 47 * 4), programmed(0xEA0080)) << bank;
    }
    EXPECT_EQ(at(3660), units != 0 ? programmed(0xCE1200) : 0u);
    // Read-back left behind, the program's groups whole.
    EXPECT_FALSE(hw().readBackMode());
    expectCleanStreams();
    freeContext(threeD);
    freeContext(twoD);
  }
}

TEST_F(ContextManagerTest, ThreeDRegistersSurviveASwitchToTheTwoDOwnerAndBack) {
  struct Case {
    unsigned units;
    bool saveMemory;  // the window is full: the state goes through the bounce block
  };
  for (const Case& c : {Case{1, false}, Case{0, false}, Case{3, true}}) {
    SCOPED_TRACE(testing::Message() << c.units << " units" << (c.saveMemory ? ", save memory" : ""));
    if (info_.poolInterface != nullptr) {
      ASSERT_EQ(shutdown(), 0);
    }
    enter(c.units);
    std::vector<PoolBlock*> window = c.saveMemory ? fillWindow() : std::vector<PoolBlock*>{};
    HwContext* threeD = allocContext(5);
    HwContext* twoD = allocContext(1);
    EXPECT_EQ(threeD->saveBlock == nullptr, c.saveMemory);
    ASSERT_EQ(switchTo(threeD), 0);
    program();
    ASSERT_EQ(switchTo(twoD), 0);
    clobber();
    hw().clearLog();
    ASSERT_EQ(switchTo(threeD), 0);
    EXPECT_EQ(threeD->flags, 0xFu);

    // Restored to themselves.
    std::vector<std::uint32_t> same;
    auto add = [&](std::span<const RegGroup> groups) {
      for (const RegGroup& g : groups) {
        for (std::uint32_t i = 0; i < g.count; ++i) same.push_back(g.read + 4 * i);
      }
    };
    add(qlut::kG1);
    add(qlut::kG2);
    add(qlut::kG3);
    add(qlut::kG4);
    add(qlut::kG5);
    add(std::span<const RegGroup>(qlut::kG6).subspan(1));
    add(qlut::kG7);
    add(qlut::kG14);
    if (c.units != 0) add(qlut::kG11);
    for (std::uint32_t i = 0; i < 160; ++i) same.push_back(qlut::kGeometryRun + 4 * i);
    for (std::uint32_t r : {0xEE23C0u, 0xEE23C4u, 0xEE23C8u, 0xEE2340u, 0xC80F8Cu, 0xC80F4Cu, 0xC8077Cu, 0xCB0010u,
                            0xCB0008u, 0xCB0020u, 0xCA0030u}) {
      same.push_back(r);
    }
    for (std::uint32_t r : same) {
      if (r == kStartSelect) continue;
      ASSERT_EQ(hw().peek(r), programmed(r)) << std::hex << r;
    }
    EXPECT_EQ(hw().peek(kStartSelect), 0u);
    // Without texture units G11 stays as it was.
    if (c.units == 0) {
      EXPECT_EQ(hw().peek(0xCE1200) >> 16, 0xDEADu);
    }

    // Restored elsewhere or derived.
    EXPECT_EQ(hw().peek(0x901204), programmed(0xD01204));
    EXPECT_EQ(hw().peek(0xA00120), 2u);
    EXPECT_EQ(hw().peek(0xDC2000), programmed(0xCB0018));
    EXPECT_EQ(hw().peek(0xDC2004), 0u);
    for (std::uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(hw().peek(qlut::kIntegerRegisters + 4 * i), static_cast<std::uint32_t>(kIntegers[i])) << i;
    }
    EXPECT_EQ(unitResult(0), 0x33330011u);
    EXPECT_EQ(unitResult(1), 0x33330011u);
    for (std::uint32_t r : {0xEE2300u, 0xEE2304u, 0xEE2308u, 0xEE230Cu}) EXPECT_EQ(hw().peek(r), 0xFFFFu);
    EXPECT_EQ(hw().peek(0xEE2310), 15u);
    EXPECT_EQ(hw().peek(0xEE2314), 4095u);
    // Texture mode 0: the G9 record alone, its words in the G12 registers.
    EXPECT_EQ(hw().peek(0xC80C00), programmed(0xEE2000));
    EXPECT_EQ(hw().peek(0xC80C30), programmed(0xEE2038));

    // A whole-number float goes first, else the integer does.
    const std::vector<board::RegWrite> writes = hw().executedWrites();
    auto lastWrite = [&](std::uint32_t r) {
      for (std::size_t i = writes.size(); i-- > 0;) {
        if (writes[i].reg == r) return i;
      }
      return writes.size();
    };
    for (std::uint32_t i = 0; i < 8; ++i) {
      const bool whole = std::trunc(kFloats[i]) == kFloats[i];
      EXPECT_EQ(lastWrite(qlut::kFloatRegisters + 4 * i) < lastWrite(qlut::kIntegerRegisters + 4 * i), whole) << i;
    }
    expectCleanStreams();
    for (PoolBlock* block : window) release(block);
    freeContext(threeD);
    freeContext(twoD);
  }
}

TEST_F(ContextManagerTest, OnlyAContextThatDrivesTheEngineMakesAThreeDContextSave) {
  enter(1);
  auto saves = [&] {
    std::size_t count = 0;
    for (const qltest::Kick& kick : kicks()) {
      count += kick.address == (static_cast<std::uint32_t>(manager().saveProgram->physicalAddress) | 1);
    }
    return count;
  };
  auto restores = [&] {
    std::size_t count = 0;
    for (const qltest::Kick& kick : kicks()) {
      count += kick.address == (static_cast<std::uint32_t>(manager().restoreProgram->physicalAddress) | 1);
    }
    return count;
  };
  HwContext* twoD = allocContext(1);
  HwContext* threeD = allocContext(5);
  HwContext* passive = allocContext(4);  // state to save, but does not drive the engine
  EXPECT_EQ(passive->flags, 0xCu);
  struct Step {
    const char* what;
    HwContext* to;
    LONG result;
    std::size_t saves;
    std::size_t restores;
  };
  const Step steps[] = {
      {"the default owner is current", nullptr, -3, 0, 0},
      {"2D takes the engine", twoD, 0, 0, 0},
      {"again", twoD, -3, 0, 0},
      {"3D, never saved", threeD, 0, 0, 0},
      {"a context that does not drive", passive, 0, 0, 0},
      {"3D takes it from a 3D context", threeD, 0, 1, 0},
      {"the default owner takes it", nullptr, 0, 1, 0},
      {"3D comes back", threeD, 0, 0, 1},
      {"2D again", twoD, 0, 1, 0},
      {"the passive one comes back", passive, 0, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    hw().clearLog();
    EXPECT_EQ(switchTo(step.to), step.result);
    EXPECT_EQ(saves(), step.saves);
    EXPECT_EQ(restores(), step.restores);
    EXPECT_EQ(manager().current, step.result == 0 ? step.to : manager().current);
  }
  // Freeing the current 3D context makes the default owner current, with
  // nothing saved.
  EXPECT_EQ(threeD->flags & 0x10, 0x10u);
  ASSERT_EQ(switchTo(threeD), 0);
  hw().clearLog();
  freeContext(threeD);
  EXPECT_EQ(manager().current, nullptr);
  EXPECT_EQ(*info_.hwContext.currentContext, nullptr);
  EXPECT_TRUE(kicks().empty());
  freeContext(twoD);
  freeContext(passive);
}

TEST_F(ContextManagerTest, ContextsGetTheirFlagsAndSaveAreasFromTheRequest) {
  enter(1);
  const std::size_t baseline = qlp::kernelAllocations(qltest::kUtilityTag);
  struct Case {
    std::uint8_t request;
    std::uint32_t flags;
  };
  const Case cases[] = {{0, 0}, {1, 3}, {2, 3}, {4, 0xC}, {8, 0xC}, {5, 0xF}, {0xFF, 0xF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.request});
    HwContext* context = allocContext(c.request);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->flags, c.flags);
    EXPECT_EQ(context->saveSize, 4096u);
    EXPECT_EQ(context->saveMemory, nullptr);
    if ((c.flags & 0xC) != 0) {
      ASSERT_NE(context->saveBlock, nullptr);
      EXPECT_EQ(context->saveBlock->type, 1u);
      EXPECT_EQ(context->saveBlock->pages, 1u);
    } else {
      EXPECT_EQ(context->saveBlock, nullptr);
    }
    freeContext(context);
    EXPECT_EQ(qlp::kernelAllocations(qltest::kUtilityTag), baseline);
  }

  // With the window full, kernel memory; freed with the context.
  std::vector<PoolBlock*> window = fillWindow();
  HwContext* inMemory = allocContext(4);
  ASSERT_NE(inMemory, nullptr);
  EXPECT_EQ(inMemory->saveBlock, nullptr);
  EXPECT_NE(inMemory->saveMemory, nullptr);
  freeContext(inMemory);
  EXPECT_EQ(qlp::kernelAllocations(qltest::kUtilityTag), baseline + window.size());

  // Short of memory for the record, or for the save memory: -1, nothing kept.
  for (std::size_t skip : {0u, 2u}) {  // the record; the save memory
    qlp::failKernelAllocations(skip, 1);
    std::uint8_t request = 4;
    HwContext* context = reinterpret_cast<HwContext*>(0x1);
    EXPECT_EQ(info_.hwContext.allocContext(info_.hwContext.manager, &request, &context), -1);
    EXPECT_EQ(context, reinterpret_cast<HwContext*>(0x1));
    EXPECT_EQ(qlp::kernelAllocations(qltest::kUtilityTag), baseline + window.size());
  }
  for (PoolBlock* block : window) release(block);

  // A freed save block goes back to the window.
  HwContext* first = allocContext(4);
  const std::uint32_t page = first->saveBlock->windowOffset;
  freeContext(first);
  HwContext* second = allocContext(4);
  EXPECT_EQ(second->saveBlock->windowOffset, page);
  freeContext(second);

  EXPECT_EQ(shutdown(), 0);
  EXPECT_EQ(qlp::kernelAllocations(qltest::kUtilityTag), 0u);
}

// The texture-unit records of the restore program.
using R = qlut::TextureRecord;

std::uint32_t configOf(std::uint32_t c, std::uint32_t b8, std::uint32_t h) { return c << 4 | b8 << 8 | h << 6; }

TEST(TextureRecords, TheSavedModeAndConfigurationSelectTheRecords) {
  struct Case {
    std::uint32_t mode;
    std::uint32_t c;
    std::uint32_t b8;
    std::uint32_t h;
    std::vector<R> records;
  };
  const Case cases[] = {
      {0, 3, 1, 3, {R::G9}},
      {1, 2, 0, 0, {R::Bank0, R::Bank1, R::G9}},
      {4, 3, 1, 0, {R::Bank0, R::Bank1, R::Bank2, R::G9}},
      {7, 0, 0, 0, {R::G9}},
      {2, 0, 0, 0, {R::G8G10Whole, R::Bank1, R::G9}},
      {2, 1, 1, 2, {R::G8G10Whole, R::Bank0, R::G9}},
      {2, 1, 1, 0, {R::G9}},
      {2, 0, 0, 1, {R::G9}},
      {3, 2, 0, 0, {R::Bank0, R::G9}},
      {3, 0, 0, 0, {R::Bank1, R::G9}},
      {3, 0, 1, 0, {R::G9}},
      {5, 2, 1, 0, {R::Bank0, R::Bank1, R::G9}},
      {5, 0, 0, 0, {R::Bank1, R::Bank2, R::G9}},
      {5, 1, 0, 0, {R::Bank2, R::Bank0, R::G9}},
      {5, 3, 0, 0, {R::Bank0, R::Bank1, R::G9}},
      {6, 1, 0, 0, {R::G10, R::Bank2, R::G9}},
      {6, 1, 1, 0, {R::G10, R::G9}},
      {9, 2, 1, 0, {R::G10, R::Bank1, R::G9}},
      {9, 3, 0, 0, {R::G10, R::G9}},
      {6, 0, 0, 0, {R::G9}},
      {8, 1, 1, 0, {R::Bank0, R::G9}},
      {8, 0, 0, 0, {R::Bank3, R::Bank2, R::G9}},
      {8, 1, 0, 0, {R::Bank3, R::Bank2, R::Bank0, R::G9}},
      {8, 2, 0, 0, {R::Bank0, R::Bank1, R::Bank3, R::G9}},
      {8, 3, 1, 0, {R::Bank0, R::Bank1, R::G9}},
      {8, 0, 1, 0, {R::G9}},
      {10, 2, 0, 0, {R::G9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " c " << c.c << " b8 " << c.b8 << " h " << c.h);
    const qlut::TextureRecords records = qlut::selectTextureRecords(c.mode, configOf(c.c, c.b8, c.h));
    EXPECT_EQ(std::vector<R>(records.list().begin(), records.list().end()), c.records);
  }
}

TEST(TextureRecords, FlagsComeFromTheConfigurationAndTheSavedG8Words) {
  // A bank's own bits only.
  EXPECT_EQ(qlut::bankRecordFlags(0, 0), 0x31u);
  EXPECT_EQ(qlut::bankRecordFlags(1, 1u << 14 | 1u << 10 | 1u << 0 | 1u << 18 | 1u << 22), 0x31u);
  EXPECT_EQ(qlut::bankRecordFlags(1, 1u << 15 | 1u << 11 | 1u << 1 | 1u << 19 | 1u << 23), 0x0Fu);
  EXPECT_EQ(qlut::bankRecordFlags(3, 1u << 17), 0x33u);
  EXPECT_EQ(qlut::bankRecordFlags(3, 1u << 25), 0x21u);
  // G10 (selector 1) and G9 (selector 2).
  const std::uint32_t g8[8] = {0, 0, 0, 1, 1, 0, 0, 0};
  EXPECT_EQ(qlut::groupRecordFlags(1, g8, 0), 0x3Bu);
  EXPECT_EQ(qlut::groupRecordFlags(2, g8, 0), 0x30u);
  EXPECT_EQ(qlut::groupRecordFlags(2, g8, 9), 0x34u);
  const std::uint32_t far[8] = {0, 0, 0, 0, 0, 2, 2, 0};
  EXPECT_EQ(qlut::groupRecordFlags(2, far, 0), 0x00u);
  EXPECT_EQ(qlut::groupRecordFlags(1, far, 0), 0x31u);
}

// A restore program built from an image whose words are their own indexes.
struct Restore {
  std::vector<std::uint32_t> image = std::vector<std::uint32_t>(qlut::kImageBytes / 4);
  std::vector<std::uint32_t> program = std::vector<std::uint32_t>(qlut::kRestoreProgramBytes / 4);
  std::vector<board::RegWrite> writes;
  std::size_t words = 0;

  Restore(std::uint32_t mode, std::uint32_t config, unsigned units) {
    for (std::uint32_t i = 0; i < image.size(); ++i) image[i] = 0x10000 + i;
    image[qlut::kImage.geometryWords / 4] = config;
    image[qlut::kImage.geometryWords / 4 + 1] = mode;
    words = qlut::buildRestoreProgram(image, units, program);
    writes = board::decode(std::span<const std::uint32_t>(program.data(), words));
  }
  // The values written to one register, in order.
  std::vector<std::uint32_t> to(std::uint32_t r) const {
    std::vector<std::uint32_t> out;
    for (const board::RegWrite& w : writes) {
      if (w.reg == r) out.push_back(w.value);
    }
    return out;
  }
  std::uint32_t word(std::uint32_t byte) const { return image[byte / 4]; }
};

TEST(RestoreProgram, RecordsAreWrittenInTheirOrderFromTheirImageWords) {
  // Mode 8 with c = 2: banks 0, 1 and 3, then G9; each record starts with
  // its first word to 0xC80C00.
  const Restore r(8, configOf(2, 0, 0), 1);
  ASSERT_NE(r.words, 0u);
  EXPECT_EQ(r.words % 2, 0u);
  EXPECT_TRUE(board::check(std::span<const std::uint32_t>(r.program.data(), r.words)).empty());
  EXPECT_EQ(r.to(0xC80C00), (std::vector<std::uint32_t>{r.word(2828), r.word(2828 + 208), r.word(2828 + 3 * 208),
                                                        r.word(1124)}));
  // Bank records enable words 48 to 51; the G9 record does not.
  EXPECT_EQ(r.to(0xCA2200).size() + r.to(0xCA3200).size(), 3u);
  // The last write restores 0xEE2340.
  EXPECT_EQ(r.writes.back().reg, 0xEE2340u);
  EXPECT_EQ(r.writes.back().value, r.word(qlut::kImage.g8 + 28));
}

TEST(RestoreProgram, RecordFlagsPickTheRegistersOfEachWord) {
  // Bank 0 with bits 0, 10 and 14 set and 18 and 22 set: enabled, four words
  // to 0xCA3100 and 0xCA3200, words 15 and 31 to the far registers.
  const std::uint32_t config = configOf(1, 0, 0) | 1u << 0 | 1u << 10 | 1u << 14 | 1u << 18 | 1u << 22;
  const Restore r(1, config, 1);
  const std::uint32_t bank = 2828;
  EXPECT_EQ(r.to(0xC80C38), (std::vector<std::uint32_t>{r.word(bank + 15 * 4), r.word(1124 + 15 * 4)}));
  EXPECT_EQ(r.to(0xC80C34), std::vector<std::uint32_t>{});
  EXPECT_EQ(r.to(0xC80D38).front(), r.word(bank + 31 * 4));
  EXPECT_EQ(r.to(0xCA3100 + 12), std::vector<std::uint32_t>{r.word(bank + 42 * 4)});
  EXPECT_EQ(r.to(0xCA3200 + 12), std::vector<std::uint32_t>{r.word(bank + 51 * 4)});
  EXPECT_EQ(r.to(0xCA0400).front(), 1u);
  // Mode 2 writes G8 and G10 whole first.
  const Restore whole(2, configOf(0, 0, 0), 1);
  EXPECT_EQ(whole.to(0xEE2344), std::vector<std::uint32_t>{whole.word(qlut::kImage.g8 + 12)});
  EXPECT_EQ(whole.to(0xEE208C).front(), whole.word(qlut::kImage.g10));
}

TEST(RestoreProgram, TheLargestSelectionsFitTheBlock) {
  for (std::uint32_t mode : {2u, 8u, 6u}) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const Restore r(mode, configOf(c, 0, 0), 3);
      EXPECT_NE(r.words, 0u) << mode << " " << c;
      EXPECT_LE(r.words * 4 + 32, qlut::kRestoreProgramBytes);
      EXPECT_FALSE(r.to(0xCE1200).empty());
    }
  }
  EXPECT_TRUE(Restore(1, 0, 0).to(0xCE1200).empty());
}

}  // namespace
