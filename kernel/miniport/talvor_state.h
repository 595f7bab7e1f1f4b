// The engine register state the miniport saves while the adapter is Off or
// in Hibernate: the twelve register lists (most of them the board's engine
// state groups), the single registers, and the save area of one board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "miniport/talvor_engine_state.h"

struct BoardInfo;

namespace talvor_state {

using qlengine::group;
using qlengine::RegGroup;
using qlengine::twin;
using qlengine::wordsOf;

template <std::size_t N, std::size_t M>
constexpr std::array<RegGroup, N> slice(const RegGroup (&from)[M], std::size_t first) {
  std::array<RegGroup, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = from[first + i];
  return out;
}

template <std::size_t A, std::size_t B>
constexpr std::array<RegGroup, A + B> join(const std::array<RegGroup, A>& a, const RegGroup (&b)[B]) {
  std::array<RegGroup, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
  return out;
}

template <std::size_t A>
constexpr std::array<RegGroup, A> whole(const RegGroup (&a)[A]) {
  return slice<A>(a, 0);
}

// List 1: the 2D engine's first nine registers.
inline constexpr auto kList1 = slice<9>(qlengine::kG2, 0);
// The DMA set-up registers, read at their read twins and written at their
// own, and one more register that is saved only.
inline constexpr RegGroup kDmaSingles[] = {
    twin(0x254070, 0x2D4070), twin(0x254074, 0x2D4074), twin(0x254078, 0x2D4078), twin(0x25407C, 0x2D407C),
    twin(0x24B01C, 0x2CB01C), twin(0x24B028, 0x2CB028), twin(0x249040, 0x2C9040), twin(0x249900, 0x2C9900),
    twin(0x24B014, 0x2CB014), twin(0x24B800, 0x2CB800),
};
inline constexpr std::uint32_t kSavedOnly = 0xA41900;
// Four single registers and a block, saved only.
inline constexpr std::uint32_t kEngineSingles[] = {0xAA0404, 0xA43038, 0xA4303C, 0xA43040};
inline constexpr RegGroup kEngineBlock = group(0xA43100, 32);
// List 2: as G1.
inline constexpr auto kList2 = whole(qlengine::kG1);
// List 3: the rest of the 2D engine's registers and the direct-write
// registers at their read twins.
inline constexpr RegGroup kList3Tail[] = {
    twin(0x920404, 0xA00404), twin(0x92081C, 0xA0081C), twin(0x92083C, 0xA0083C), twin(0x92084C, 0xA0084C),
    twin(0x920850, 0xA00850), twin(0x92086C, 0xA0086C), twin(0x920900, 0xA00900, 2), twin(0x90040C, 0xA0040C),
};
inline constexpr auto kList3 = join(slice<11>(qlengine::kG2, 9), kList3Tail);
// List 4: G3 and one more pipelined register.
inline constexpr RegGroup kList4Tail[] = {group(0xEE2320)};
inline constexpr auto kList4 = join(whole(qlengine::kG3), kList4Tail);
// Lists 5 and 6: G4 and G5.
inline constexpr auto kList5 = whole(qlengine::kG4);
inline constexpr auto kList6 = whole(qlengine::kG5);
// List 7: G6 and four more of its registers; its first word is restored to
// register 0x901204, not by the list.
inline constexpr RegGroup kList7Tail[] = {group(0xD01210), group(0xD01214), group(0xD01218), group(0xD0121C)};
inline constexpr auto kList7 = join(whole(qlengine::kG6), kList7Tail);
// List 8: G7. Lists 9 to 11: G8, G9 and G10, chained into one area.
inline constexpr auto kList8 = whole(qlengine::kG7);
// List 12: G11.
inline constexpr auto kList12 = whole(qlengine::kG11);

static_assert(kList1.size() == 9 && wordsOf(kList1) == 9);
static_assert(kList2.size() == 14 && wordsOf(kList2) == 26);
static_assert(kList3.size() == 19 && kList4.size() == 19);
static_assert(kList7.size() == 9 && wordsOf(kList7) == 40);
static_assert(std::size(qlengine::kG8) == 8 && std::size(qlengine::kG9) == 11 && std::size(qlengine::kG10) == 11);
static_assert(kList8.size() == 10 && std::size(qlengine::kG14) == 6 && kList12.size() == 7);

// The per-unit state of the four geometry units (0x401, 0xC01, 0x1401,
// 0x1C01): a unit's 16 indexed words at ((unit | 0x328000) * 4) | k are its
// bank's second-block words, and a marker takes the shared word's place.
inline constexpr std::uint32_t kUnits[qlengine::kBanks] = {0x401, 0xC01, 0x1401, 0x1C01};
inline constexpr std::uint32_t kUnitMarker = 0x66666666;
constexpr std::uint32_t unitRegister(std::size_t unit, int d) {
  return ((kUnits[unit] | 0x328000) * 4) | static_cast<std::uint32_t>(64 * d);
}
static_assert(unitRegister(0, 8) == qlengine::bankSecondRegister(0, 8));
static_assert(unitRegister(3, 15) == qlengine::bankSecondRegister(3, 15));

// Lists 9 to 11 in one area: G8 at word 0, the base area (G9) at word 8, the
// extra area (G10) at word 60.
inline constexpr std::uint32_t kBaseArea = wordsOf(qlengine::kG8);
inline constexpr std::uint32_t kExtraArea = kBaseArea + wordsOf(qlengine::kG9);
inline constexpr std::uint32_t kChainedWords = kExtraArea + wordsOf(qlengine::kG10);
static_assert(kBaseArea == 8 && kExtraArea == 60);

// The unit results kept: 0xD2201C while 0xD22004 selects each of these.
inline constexpr std::uint32_t kResultSelectors[] = {0, 1u << 29};

// The saved state of one board.
struct SaveArea {
  std::uint32_t list1[wordsOf(kList1)];
  std::uint32_t dmaSingles[std::size(kDmaSingles)];
  std::uint32_t savedOnly;
  std::uint32_t engineSingles[std::size(kEngineSingles)];
  std::uint32_t engineBlock[kEngineBlock.count];
  std::uint32_t list2[wordsOf(kList2)];
  std::uint32_t list3[wordsOf(kList3)];
  std::uint32_t list4[wordsOf(kList4)];
  std::uint32_t list5[wordsOf(kList5)];
  std::uint32_t list6[wordsOf(kList6)];
  std::uint32_t list7[wordsOf(kList7)];
  std::uint32_t list8[wordsOf(kList8)];
  std::uint32_t chained[kChainedWords];
  std::uint32_t results[std::size(kResultSelectors)];
  std::uint32_t geometryWords[std::size(qlengine::kGeometryWords)];
  std::uint32_t geometryRun[qlengine::kGeometryRunWords];
  std::uint32_t geometryList[wordsOf(qlengine::kG14)];
  std::uint32_t units[qlengine::kBanks][qlengine::kRecordWords];
  std::uint32_t list12[wordsOf(kList12)];
};

// The flags of geometry unit `unit`'s area, from the saved configuration
// word.
std::uint32_t unitRecordFlags(std::size_t unit, std::uint32_t config);

// The records the saved mode and configuration words select.
qlengine::TextureRecords unitRecords(std::uint32_t mode, std::uint32_t config);

}  // namespace talvor_state

using TalvorSaveArea = talvor_state::SaveArea;

// Saves the board's engine state into `area`; the engine is idle.
void TalvorHwSaveState(const BoardInfo& board, TalvorSaveArea& area);
// Writes the state saved in `area` back to the engine.
void TalvorHwRestoreState(const BoardInfo& board, const TalvorSaveArea& area);
