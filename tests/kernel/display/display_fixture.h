// The display driver image on the simulated machine, driven as GDI drives
// it: the real miniport is started, the helper table is installed in the
// device key, the image is loaded by name and enabled, and the test makes
// PDEVs and surfaces with device handles of its own (bound to their PDEVs as
// GDI knows them).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ddk/eng.h"
#include "display/board_record.h"
#include "display/pdev.h"
#include "kernel/miniport/miniport_fixture.h"
#include "miniport.h"
#include "qlp/board/machine.h"
#include "qlp/board/registers.h"
#include "qlp/kernel_display.h"
#include "qlp/limits.h"
#include "qlp/loader.h"
#include "support/fake_helper_images.h"

namespace qltest {

namespace board = qlp::board;

inline constexpr ULONG kDriverTag = 'F' | 'P' << 8 | '1' << 16 | ' ' << 24;
inline constexpr ULONG kUtilityTag = 'Q' | 'l' << 8 | 'U' << 16 | 't' << 24;

// A mode as GDI asks for it.
struct Mode {
  ULONG width;
  ULONG height;
  ULONG bits;
  ULONG frequency;
};

inline DEVMODEW devmodeOf(const Mode& mode) {
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  dm.dmLogPixels = 96;
  dm.dmBitsPerPel = mode.bits;
  dm.dmPelsWidth = mode.width;
  dm.dmPelsHeight = mode.height;
  dm.dmDisplayFrequency = mode.frequency;
  return dm;
}

class DisplayDriverTest : public MiniportTest {
 public:
  static PDev& pdevOf(DHPDEV pdev) { return *reinterpret_cast<PDev*>(pdev); }
  static BoardRecord& recordOf(DHPDEV pdev) { return *pdevOf(pdev).board; }
  static BoardInfo& infoOf(DHPDEV pdev) { return recordOf(pdev).info; }
  static Device2dPdev& deviceOf(DHPDEV pdev) { return pdevOf(pdev).device2d; }
  static const HelperConfigRow& rowOf(DHPDEV pdev, HelperRow row) { return (*recordOf(pdev).helperConfig)[row]; }

  static board::Board& hw(unsigned index = 0) { return board::machine().board(index); }

  // The CPU's register writes since the log was cleared, those at `offset`
  // alone when given.
  static std::vector<board::LogEntry> writes(std::uint32_t offset = UINT32_MAX, unsigned index = 0) {
    std::vector<board::LogEntry> out;
    for (const board::LogEntry& e : hw(index).log()) {
      if (e.access == board::Access::Write && (offset == UINT32_MAX || e.offset == offset)) out.push_back(e);
    }
    return out;
  }
  static std::vector<std::uint32_t> valuesWritten(std::uint32_t offset, unsigned index = 0) {
    std::vector<std::uint32_t> out;
    for (const board::LogEntry& e : writes(offset, index)) out.push_back(e.value);
    return out;
  }
  static std::size_t readsOf(std::uint32_t offset, unsigned index = 0) {
    std::size_t count = 0;
    for (const board::LogEntry& e : hw(index).log()) count += e.access == board::Access::Read && e.offset == offset;
    return count;
  }

  // The miniport's own board information record of a board.
  static BoardInfo& miniportBoard(unsigned index = 0) {
    return *static_cast<MiniportDeviceExtension*>(device(index).extension)->board;
  }

 protected:
  void SetUp() override { startDriver(); }

  void TearDown() override {
    stopDriver();
    MiniportTest::TearDown();
  }

  // The miniport started (with `boards` boards on the bus), the helper table
  // installed for each, the image loaded and enabled.
  void startDriver(unsigned boards = 1, const HelperTable& table = {}) {
    if (boards != qlp::board::machineConfig().boards) {
      qlp::board::MachineConfig config = qlp::board::machineConfig();
      config.boards = boards;
      qlp::board::setMachineConfig(config);
    }
    for (unsigned i = 0; i < boards; ++i) installHelperTable(table, i);
    ASSERT_EQ(start(), NO_ERROR);
    image_ = qlp::loadImage("qlbkqxnt", qlp::ImageKind::Kernel);
    ASSERT_NE(image_, nullptr) << "the display driver image is missing";
    enableDriver_ = reinterpret_cast<PFN_DrvEnableDriver>(qlp::findSymbol(image_, "DrvEnableDriver"));
    ASSERT_NE(enableDriver_, nullptr);
    DRVENABLEDATA data{};
    ASSERT_TRUE(enableDriver_(DDI_DRIVER_VERSION_NT5, sizeof data, &data));
    entries_.assign(128, nullptr);
    for (ULONG i = 0; i < data.c; ++i) entries_.at(data.pdrvfn[i].iFunc) = data.pdrvfn[i].pfn;
  }

  // Every PDEV the test left is taken down as GDI would, the OpenGL images
  // the driver keeps loaded are unloaded as at the end of the process, the
  // image unloaded and the kernel reset.
  void stopDriver() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) close(*it, false);
    open_.clear();
    for (BoardRecord* record : records_) {
      if (record->openGlImage != nullptr) qlp::unloadImage(static_cast<HMODULE>(record->openGlImage));
    }
    records_.clear();
    if (image_ != nullptr) {
      entry<PFN_DrvDisableDriver>(INDEX_DrvDisableDriver)();
      qlp::unloadImage(image_);
    }
    image_ = nullptr;
    stop();
  }

  // A fresh driver and miniport (the driver's tables start empty again).
  void restartDriver(unsigned boards = 1, const HelperTable& table = {}) {
    stopDriver();
    startDriver(boards, table);
  }

  template <typename Proc>
  Proc entry(ULONG index) const {
    return reinterpret_cast<Proc>(entries_.at(index));
  }

  // GDI's steps. The PDEV, or null when the driver refuses it.
  DHPDEV enablePdev(const Mode& mode, unsigned board = 0) {
    DEVMODEW dm = devmodeOf(mode);
    return enablePdevWith(&dm, board);
  }
  DHPDEV enablePdevWith(DEVMODEW* dm, unsigned board = 0) {
    gdiInfo_ = GDIINFO{};
    devInfo_ = DEVINFO{};
    const HDEV hdev = nextDevice();
    DHPDEV pdev = entry<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
        dm, nullptr, 0, nullptr, sizeof gdiInfo_, reinterpret_cast<ULONG*>(&gdiInfo_), sizeof devInfo_, &devInfo_,
        hdev, nullptr, device(board).handle);
    if (pdev == nullptr) return nullptr;
    if (std::find(records_.begin(), records_.end(), &recordOf(pdev)) == records_.end()) {
      records_.push_back(&recordOf(pdev));
    }
    entry<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(pdev, hdev);
    qlp::bindDevice(hdev, pdev);
    return pdev;
  }
  HSURF enableSurface(DHPDEV pdev) { return entry<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(pdev); }

  // A PDEV with its surface, taken down at the end of the test.
  DHPDEV open(const Mode& mode, unsigned board = 0) {
    DHPDEV pdev = enablePdev(mode, board);
    EXPECT_NE(pdev, nullptr);
    if (pdev == nullptr) return nullptr;
    EXPECT_NE(enableSurface(pdev), nullptr);
    open_.push_back(pdev);
    return pdev;
  }
  void close(DHPDEV pdev, bool forget = true) {
    const HDEV hdev = pdevOf(pdev).hdev;
    if (pdevOf(pdev).surface != nullptr) entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(pdev);
    entry<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev);
    qlp::bindDevice(hdev, nullptr);
    if (forget) std::erase(open_, pdev);
  }

  // The primary surface as GDI hands it to the driver (locked; unlocked at
  // the end of the test).
  SURFOBJ* surfaceOf(DHPDEV pdev) {
    SURFOBJ* surface = EngLockSurface(pdevOf(pdev).surface);
    EXPECT_NE(surface, nullptr);
    return surface;
  }

  ULONG escape(DHPDEV pdev, ULONG code, ULONG word = 0) {
    SURFOBJ* surface = surfaceOf(pdev);
    const ULONG answer = entry<PFN_DrvEscape>(INDEX_DrvEscape)(surface, code, sizeof word, &word, 0, nullptr);
    EngUnlockSurface(surface);
    return answer;
  }

  GDIINFO gdiInfo_{};
  DEVINFO devInfo_{};
  PFN_DrvEnableDriver enableDriver_ = nullptr;

 private:
  HDEV nextDevice() { return reinterpret_cast<HDEV>(static_cast<std::uintptr_t>(0x7D000 + 16 * ++devices_)); }

  HMODULE image_ = nullptr;
  std::vector<PFN> entries_;
  std::vector<DHPDEV> open_;
  std::vector<BoardRecord*> records_;
  unsigned devices_ = 0;
};

// Waits no longer than this in tests of the bounded waits.
inline constexpr std::uint64_t kShortLimit = 3;

}  // namespace qltest
