// The display unit's colour tables, gamma and stereo: gamma ramps from the
// per-user settings or the user colour table, the colour-recovery table of
// 8-bit RGBA pixels, their reload on request (QLCMD_RELOAD_COLOR_SETTINGS)
// and at every mode set-up with the window-identifier words, and the stereo
// sync (QLCMD_SETUP_STEREO).
#include <algorithm>
#include <cmath>
#include <iterator>

#include "kernel_context.h"
#include "saturating_int.h"
#include "settings.h"

namespace qlkx {
namespace {

namespace tablereg {
constexpr std::uint32_t kRecovery = 0x800104;
constexpr std::uint32_t kDeepMode = 0x800108;
constexpr std::uint32_t kSync = 0x800048;
constexpr std::uint32_t kDisplayMode140 = 0x800140;
constexpr std::uint32_t kWindowIds = 0x921148;
}  // namespace tablereg

// The tables: 0 GDI, 1 and 2 OpenGL, 3 the overlay.
constexpr ULONG kGdiTable = 0;
constexpr ULONG kGlTable = 1;
constexpr ULONG kGlTable2 = 2;
constexpr std::size_t kEntries = 256;
// Rounded slightly upwards, so that truncation keeps the top entry: 255 x 0.003921569 x 255 is
// just over 255 and stays 255, where a step rounded down would give 254.
constexpr double kByteStep = 0.003921569;  // 1 / 255
constexpr double kGammaUnit = 0.01;        // the settings keep gamma x 100
constexpr std::uint32_t kGammaDefault = 100;

constexpr ULONG kRecoveryOn = 129;
constexpr ULONG kRecoveryOff = 1;
constexpr ULONG kDeepRecovery = 113;
constexpr ULONG kDeepModeValue = 82;
constexpr ULONG kDisplayMode140Value = 67;
constexpr ULONG kWindowIdsValue = 0x10000;
constexpr ULONG kWholeOverlay = 0xFFFFFF;

// The recovery table's channel steps (3-3-2 pixels).
constexpr unsigned kRedGreenStep = 36;
constexpr unsigned kRedGreenLevels = 8;
constexpr unsigned kBlueStep = 85;
constexpr unsigned kBlueLevels = 4;

// The fixed window identifiers' type and displayed-buffer words, by mode.
struct FixedId {
  ULONG type;
  ULONG displayed;
};
constexpr FixedId kFixedIds8bpp[] = {{0, 2}, {0x100, 3}, {0x100, 2}, {0x108, 3}, {0x108, 2}};
constexpr FixedId kFixedIdsWide[] = {{0x170, 3}, {0x250, 3}, {0x250, 2}};
constexpr FixedId kFixedIdsDeep[] = {{0x170, 3}, {0x170, 2}, {0x25C, 3}, {0x25C, 2}, {0x174, 3}};

// Stereo sync bits of 0x800048.
constexpr ULONG kGenlock = 1u << 24;
constexpr ULONG kStereoOn = 1u << 29;
constexpr ULONG kStereoSecond = 1u << 30;
constexpr std::uint32_t kWidestStereo = 1280;

// One channel of a ramp: trunc(pow(ratio, 1 / gamma) x 255), kept within
// a byte so that no gamma spills into another channel.
ULONG channel(double ratio, double gamma) {
  // A gamma above 1 lightens the middle of the ramp: entry 128 at gamma 2.0 has the ratio 0.502,
  // its root is 0.708, and 180.66 is cut to 180.
  return static_cast<ULONG>(std::clamp(qlSaturatingInt32(std::pow(ratio, 1.0 / gamma) * 255.0), 0, 255));
}

struct Gammas {
  double red;
  double green;
  double blue;
};

Gammas gammasOf(const BoardInfo& info, bool identity) {
  if (identity) return {1.0, 1.0, 1.0};
  // A setting that is absent counts as 100, hence gamma 1.0; a stored 220 gives 2.2. The values
  // are read on each call, so a reload picks up changed settings.
  auto gamma = [&](Setting s) { return readNumber(info, s).value_or(kGammaDefault) * kGammaUnit; };
  return {gamma(Setting::GammaRed), gamma(Setting::GammaGreen), gamma(Setting::GammaBlue)};
}

// The index is written once and 256 data writes follow in entry order, so nothing may be skipped
// or reordered in the loop. An installed user table takes precedence over both the gammas and
// identity.
void LoadGammaTable(BoardInfo& info, ULONG table, bool identity) {
  const Gammas g = gammasOf(info, identity);
  const OglEngine engine(info);
  engine.waitIdle();
  engine.write(reg::kColorIndex, colourTableSelect(table));
  const std::uint8_t* user = info.userColorTable;
  for (std::size_t i = 0; i < kEntries; ++i) {
    if (user != nullptr) {
      // The user table is planar, 256 reds, then 256 greens, then 256 blues, 768 bytes in all:
      // entry 5 comes from bytes 5, 261 and 517.
      engine.write(reg::kColorData,
                   ULONG{user[i]} << 16 | ULONG{user[kEntries + i]} << 8 | ULONG{user[2 * kEntries + i]});
      continue;
    }
    const double ratio = static_cast<double>(i) * kByteStep;
    engine.write(reg::kColorData, channel(ratio, g.red) << 16 | channel(ratio, g.green) << 8 | channel(ratio, g.blue));
  }
  info.fifoCredit = 0;
}

// 8-bit RGBA pixels (3-3-2) through the gamma ramps.
void LoadRecoveryTable(BoardInfo& info, ULONG table) {
  // The wait for the engine and the fifoCredit reset are left to ReloadColorSettings and
  // SetupDisplayTables, which do both around this load.
  const Gammas g = gammasOf(info, false);
  const OglEngine engine(info);
  engine.write(reg::kColorIndex, colourTableSelect(table));
  // The nesting makes the entry number equal the pixel, r x 32 + gr x 4 + b, and fills all 256
  // entries. Pixel 166 is r 5, gr 1, b 2, which gives 180, 36 and 170 at gamma 1.
  for (unsigned r = 0; r < kRedGreenLevels; ++r) {
    for (unsigned gr = 0; gr < kRedGreenLevels; ++gr) {
      for (unsigned b = 0; b < kBlueLevels; ++b) {
        engine.write(reg::kColorData, channel(r * kRedGreenStep * kByteStep, g.red) << 16 |
                                          channel(gr * kRedGreenStep * kByteStep, g.green) << 8 |
                                          channel(b * kBlueStep * kByteStep, g.blue));
      }
    }
  }
}

void loadTables8bpp(BoardInfo& info) {
  const OglEngine engine(info);
  // With recovery on, the table is a plain ramp over 256 levels; with it off, the table itself has
  // to spread the 3-3-2 pixel into three channels. The register value and the table must therefore
  // change together.
  if (ReadConfigFlag(info, settingRow(Setting::ColorRecovery).name, false)) {
    engine.write(tablereg::kRecovery, kRecoveryOn);
    LoadGammaTable(info, kGlTable, false);
  } else {
    engine.write(tablereg::kRecovery, kRecoveryOff);
    LoadRecoveryTable(info, kGlTable);
  }
}

void loadTablesDeep(BoardInfo& info) {
  const OglEngine engine(info);
  engine.write(tablereg::kRecovery, kDeepRecovery);
  engine.write(tablereg::kDeepMode, kDeepModeValue);
  // The GDI table stays linear unless the setting extends gamma to it. Identity only replaces the
  // gammas, so a user colour table still reaches this table too.
  LoadGammaTable(info, kGdiTable, !readFlag(info, Setting::GammaAffectGdi));
  LoadGammaTable(info, kGlTable, false);
  LoadGammaTable(info, kGlTable2, false);
}

template <std::size_t N>
void writeFixedIds(const OglEngine& engine, const FixedId (&ids)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    // Identifiers count from 1: the first pair of a list goes to the register 4 bytes past the
    // base, and identifier 0 is not written here. A pair's position in its list thus decides which
    // identifier it describes.
    engine.write(reg::kWindowIdType + 4 * static_cast<std::uint32_t>(i + 1), ids[i].type);
  }
  for (std::size_t i = 0; i < N; ++i) {
    engine.write(reg::kWindowIdDisplayed + 4 * static_cast<std::uint32_t>(i + 1), ids[i].displayed);
  }
}

}  // namespace

void ReloadColorSettings(OglBoard& board) {
  BoardInfo& info = board.record->info;
  OglEngine(info).waitIdle();
  if (isPalettized(info)) {
    loadTables8bpp(info);
  } else if (info.currentMode.bitsPerPixel == 32) {
    // Modes that are neither palettized nor 32 bits deep keep their tables on a reload, whereas
    // SetupDisplayTables gives the deep tables to every mode that is not palettized.
    loadTablesDeep(info);
  }
  info.fifoCredit = 0;
}

void SetupDisplayTables(OglBoard& board) {
  BoardInfo& info = board.record->info;
  const OglEngine engine(info);
  engine.waitIdle();
  if (isPalettized(info)) {
    writeFixedIds(engine, kFixedIds8bpp);
    loadTables8bpp(info);
  } else {
    if (isWide(info)) {
      writeFixedIds(engine, kFixedIdsWide);
    } else {
      writeFixedIds(engine, kFixedIdsDeep);
    }
    loadTablesDeep(info);
  }
  const RECTL screen{0, 0, static_cast<LONG>(info.currentMode.width), static_cast<LONG>(info.currentMode.height)};
  maskedFill(board, screen, 0, kWholeOverlay);
  clearWindowIds(board, screen);
  engine.write(tablereg::kWindowIds, kWindowIdsValue);
  engine.write(tablereg::kDisplayMode140, kDisplayMode140Value);
  loadWhiteOverlayTable(info);
  // Needed here although LoadGammaTable resets it too: more register writes have followed since,
  // and the path through LoadRecoveryTable has no reset of its own.
  info.fifoCredit = 0;
}

ULONG SetupStereo(OglBoard& board) {
  BoardInfo& info = board.record->info;
  const bool wanted = readFlag(info, Setting::StereoSyncEnabled);
  const bool genlock = readFlag(info, Setting::ActivateGenlock);
  const OglEngine engine(info);
  engine.waitIdle();
  ULONG sync = engine.read(tablereg::kSync);
  if (genlock) sync |= kGenlock;
  // Stereo is dropped first and set again only if the mode allows it, so a setting switched off or
  // a mode grown too wide ends with it off.
  sync &= ~kStereoOn;
  ULONG answer = 0;
  if (wanted && info.currentMode.width <= kWidestStereo) {
    sync |= kStereoOn | kStereoSecond;
  } else if (wanted) {
    // Answer 1 means stereo was asked for but the mode is too wide: 1280 pixels pass, 1281 do not.
    // Stereo not being wanted answers 0, the same as success.
    answer = 1;
  }
  engine.write(tablereg::kSync, sync);
  // Taken from the word just written, so the record agrees with the register.
  info.stereoEnabled = (sync & kStereoOn) != 0 ? 1 : 0;
  info.fifoCredit = 0;
  return answer;
}

// QLCMD_RELOAD_COLOR_SETTINGS: the tables reloaded and the hardware
// accumulation armed again; -1 while a user colour table is installed.
ULONG reloadColorSettingsCommand(CommandCall& call) {
  ReloadColorSettings(call.board);
  SetupHardwareAccumulation(call.board);
  // The answer does not stop the work: with a user table installed both steps have already run,
  // and LoadGammaTable has filled its tables from that table instead of the gamma settings.
  return call.board.record->info.userColorTable != nullptr ? static_cast<ULONG>(-1) : 1;
}

ULONG setupStereoCommand(CommandCall& call) { return SetupStereo(call.board); }

}  // namespace qlkx
