// The settings file: what loading answers for a file and the extensions
// found, and what saving leaves in the file.
#include "settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/private_machine.h"

namespace qlgfx {
namespace {

// The machine's root stands for drive c:, so this is the host's name for the file that
// GetGfxIniPath() calls c:\qloglgfx.ini. The tests write through one name and load through the
// other, so the two must stay in step.
std::string iniHostPath() { return qltest::currentMachine().root() + "/qloglgfx.ini"; }

void writeIni(const std::string& text) {
  // An ofstream does not create directories. Binary mode keeps the line ends as given, and the
  // temporary stream closes at the end of its statement, so a load that follows sees the whole
  // text.
  std::filesystem::create_directories(qltest::currentMachine().root());
  std::ofstream(iniHostPath(), std::ios::binary) << text;
}

std::string iniText() {
  std::ifstream in(iniHostPath(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsFile, PathBesideTheHostProgram) {
  EXPECT_EQ(GetGfxIniPath(), "c:\\qloglgfx.ini");
}

// Fourteen ints in a row leave no padding, which the memcmp comparison below relies on. The order
// must match the list in seen() and the rows of the load table.
struct Expect {
  int swapModel, full, win, tri, wire, bgra, dual, incr, va, aa, bkg, tex, texLookup, mm;
};

Expect seen(const GfxSettings& s) {
  return {s.caps[kCapSwapModel], s.destructiveFullSwap, s.destructiveWinSwap, s.caps[kCapTriStrips],
          s.caps[kCapWireStrips], s.bgraExt, s.caps[kCapDualPlanes], s.caps[kCapIncrUpdate],
          s.caps[kCapVertexArrays], s.caps[kCapAALines], s.bkgSize, s.texSize, s.texLookup, s.mmLookup};
}

bool operator==(const Expect& a, const Expect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Lets a failed comparison print the fourteen values in field order instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Expect& e) {
  return o << e.swapModel << ' ' << e.full << ' ' << e.win << ' ' << e.tri << ' ' << e.wire << ' '
           << e.bgra << ' ' << e.dual << ' ' << e.incr << ' ' << e.va << ' ' << e.aa << ' ' << e.bkg
           << ' ' << e.tex << ' ' << e.texLookup << ' ' << e.mm;
}

TEST(SettingsFile, LoadByFileAndExtensions) {
  const GfxExtensions none;
  GfxExtensions hintOnly;
  hintOnly.swapHint = true;
  const GfxExtensions all{true, true, true, true};
  const char* everyKeyOn =
      "[Settings]\nSwapModel=1\nDestructiveFullSwap=1\nDestructiveWinSwap=1\nTriStrips=1\n"
      "WireStrips=1\nBGRAExt=1\nDualPlanes=1\nIncrUpdate=1\nVertexArrays=1\nAALines=1\n"
      "BkgSize=300\nTexSize=128\nTexLookup=1\nMMLookup=2\n";
  struct Case {
    const char* name;
    const char* file;  // nullptr: absent
    GfxExtensions ext;
    int swapModelDefault;
    Expect expect;
  };
  // SwapModel falls back to the default passed in, while BGRAExt, DualPlanes, IncrUpdate and
  // VertexArrays follow the extensions. In the last row section and key names match in any case,
  // [Other] is ignored, overflowing numbers clamp to the int limits, abc reads as 0, 12junk as 12,
  // and BGRAExt=7 becomes 1.
  const Case cases[] = {
      {"absent, swap hint without bgra", nullptr, hintOnly, 1,
       {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 512, 256, 0, 0}},
      {"absent, every extension, copy swaps", nullptr, all, 0,
       {0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 512, 256, 0, 0}},
      {"every key on, every extension", everyKeyOn, all, 0,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 300, 128, 1, 2}},
      // The extension settings stay off without their extensions.
      {"every key on, no extension", everyKeyOn, none, 0,
       {1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 300, 128, 1, 2}},
      {"other section, other case, odd values",
       "[Other]\nTexSize=64\n[settings]\ntexsize=99999999999\nbkgsize=-99999999999\n"
       "TRISTRIPS=abc\nBGRAExt=7\nAALines= 12junk \n",
       all, 1, {1, 0, 0, 0, 0, 1, 1, 1, 1, 12, -2147483647 - 1, 2147483647, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file, so a null entry really tests absence and no keys carry
    // over.
    std::filesystem::remove(iniHostPath());
    if (c.file != nullptr) writeIni(c.file);
    EXPECT_EQ(seen(LoadGfxSettings(c.ext, c.swapModelDefault, GetGfxIniPath())), c.expect);
  }
}

// TexSize is rewritten where it stood, from 64 to 256, and the other thirteen keys are appended
// after it.
TEST(SettingsFile, SaveWritesTheFourteenKeysInOrderAndKeepsOtherLines) {
  writeIni("; kept\r\n[Settings]\r\nTexSize=64\r\n");
  GfxSettings s = preloadSettings();
  s.caps[kCapSwapModel] = 0;
  s.caps[kCapDualPlanes] = 1;
  s.caps[kCapIncrUpdate] = 1;
  s.caps[kCapVertexArrays] = 0;
  s.caps[kCapAALines] = 1;
  s.bgraExt = 1;
  s.texLookup = 1;
  s.mmLookup = 2;
  SaveGfxSettings(s, GetGfxIniPath());
  EXPECT_EQ(iniText(),
            "; kept\r\n[Settings]\r\nTexSize=256\r\nSwapModel=0\r\nDestructiveFullSwap=1\r\n"
            "DestructiveWinSwap=1\r\nTriStrips=1\r\nDualPlanes=1\r\nAALines=1\r\nBkgSize=512\r\n"
            "TexLookup=1\r\nMMLookup=2\r\nBGRAExt=1\r\nWireStrips=1\r\nIncrUpdate=1\r\n"
            "VertexArrays=0\r\n");
  const GfxExtensions all{true, true, true, true};
  // The default swap model is 1 but the file holds 0, so a match shows that the saved key wins.
  // With every extension present, none of the saved values is masked.
  EXPECT_EQ(seen(LoadGfxSettings(all, 1, GetGfxIniPath())), seen(s));
}

}  // namespace
}  // namespace qlgfx
