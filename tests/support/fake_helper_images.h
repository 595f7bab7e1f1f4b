// The helper images of the display driver as tests need them: the helper
// table that installation writes into a device key, a fake kernel OpenGL
// extension and a fake DirectDraw image (both registered with the loader as
// kernel images) that record what reaches them, and a counting wrapper of the
// real utility image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ddk/directdraw.h"
#include "display/board_record.h"
#include "display/pdev.h"

namespace qltest {

// The helper table's values: image name and entry point per helper.
struct HelperTable {
  std::string utilityName = "qlbkqxut";
  std::string utilityEntry = "QlUtilsInitInterface";
  std::string directDrawName = "qlbkqdrw";
  std::string directDrawEntry = "fp12_init_if";
  std::string openGlName = "qlbkqxkx";
  std::string openGlEntry = "fp14_init";
};

// The device key of the miniport's device `number`.
std::string deviceKeyPath(unsigned number = 0);
// Writes the table into the device key as installation does (REG_SZ).
void installHelperTable(const HelperTable& table = {}, unsigned device = 0);
// One text value of the device key (REG_SZ), or its removal.
void setDeviceText(const std::string& name, const std::string& text, unsigned device = 0);
void deleteDeviceValue(const std::string& name, unsigned device = 0);

// The fake kernel OpenGL extension: its entry fills the output table with
// recording entries; each table it fills is told apart by the order of the
// entry calls (table 0, 1, ...), so that tests see which table a call went
// through.
struct FakeOpenGlImage {
  struct Call {
    std::size_t table;  // the entry call that filled the table used
    ULONG code;         // escape code, or the pixel format
  };
  // What it saw.
  int attaches = 0;
  int detaches = 0;
  std::vector<OglHelperIn> inits;  // every entry call's input
  std::vector<Call> escapes;
  std::vector<Call> describes;
  std::vector<Call> sets;
  std::vector<Call> swaps;
  struct ModeChange {
    std::size_t table;
    BoardRecord* board;
    UCHAR engineReset;
  };
  std::vector<ModeChange> modeChanges;
  // What it does.
  bool fill = true;   // the entry fills the table (a refusing entry leaves it)
  ULONG inUse = 0;    // slot 4's answer
  ULONG escapeAnswer = 7;
  LONG describeAnswer = 5;
  // Runs in slot 5 (after the change is recorded).
  void (*onModeChange)(BoardRecord* board) = nullptr;
};

FakeOpenGlImage& fakeOpenGlImage();
// Registers the fake under `name` with `entry` as its entry point (and
// forgets what it saw).
void registerFakeOpenGlImage(const std::string& name = "fakeogl", const std::string& entry = "fp14_init");

// The fake DirectDraw image: its entry allocates a context ("FP1 ") and fills
// the table with recording entries. Its information reports `heaps` (the
// count, and the list when given one) and `pitch` as the display's pitch.
struct FakeDirectDrawImage {
  int inits = 0;
  int infos = 0;
  int enables = 0;
  int disables = 0;
  BoardRecord* board = nullptr;  // of the last entry call
  LONG initAnswer = 0;
  std::vector<VIDEOMEMORY> heaps;
  LONG pitch = 0;
};

FakeDirectDrawImage& fakeDirectDrawImage();
void registerFakeDirectDrawImage(const std::string& name = "fakedrw", const std::string& entry = "fp12_init_if");

// A utility image that counts its entry calls and then enters the real one
// (unless `answer` is set, which it returns instead).
struct CountingUtility {
  int entries = 0;
  int attaches = 0;
  int detaches = 0;
  bool override = false;
  LONG answer = 0;
};

CountingUtility& countingUtility();
void registerCountingUtility(const std::string& name = "countut");

}  // namespace qltest
