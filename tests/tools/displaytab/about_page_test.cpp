// The About page and the system-information report.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "about_page.h"
#include "board_ids.h"
#include "escape/ogl_cmd.h"
#include "qlp/message_box.h"
#include "qlp/paths.h"
#include "qlp/process.h"
#include "qlp/system.h"
#include "tab_fixture.h"

#ifndef QL_TAB_TEST_DATA
#error "QL_TAB_TEST_DATA names the directory of the expected report"
#endif

namespace {

using namespace tabtest;
using qlp::ui::Action;

constexpr char kWindows[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kSystem[] = "HARDWARE\\DESCRIPTION\\System";
// The trailing backslash lets a processor's number complete the key path, as in
// CentralProcessor\0.
constexpr char kProcessors[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\";

// Binary mode keeps line ends as they are on disk, so a comparison covers them too. A file that
// cannot be opened yields an empty string rather than an error, and shows up as a mismatch in the
// caller.
std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class AboutPageTest : public TabTest {
 protected:
  // One machine as a user of the driver set has it.
  void SetUp() override {
    // The base fixture goes first, so where both set the same value the one written below is what
    // the test sees.
    TabTest::SetUp();
    // SYSTEMTIME has the day of the week between month and day, so the 2 is a Tuesday and the 15
    // is the day of the month. A fixed clock lets two reports built at different moments be
    // compared as text.
    qlp::setSystemTime(SYSTEMTIME{2026, 12, 2, 15, 7, 30, 0, 0});
    putText(HKEY_LOCAL_MACHINE, kWindows, "ProductName", "Microsoft Windows 2000");
    putText(HKEY_LOCAL_MACHINE, kWindows, "CSDVersion", "Service Pack 4");
    putText(HKEY_LOCAL_MACHINE, kSystem, "SystemBiosVersion", "QLBIOS - 1001");
    putText(HKEY_LOCAL_MACHINE, kSystem, "SystemBiosDate", "06/15/99");
    // Registry processors count from 0 and the report counts from 1: key "1" is "Processor 2" in
    // the cases below.
    for (const char* processor : {"0", "1"}) {
      putText(HKEY_LOCAL_MACHINE, std::string(kProcessors) + processor, "VendorIdentifier", "GenuineIntel");
      put(HKEY_LOCAL_MACHINE, std::string(kProcessors) + processor, "~MHz", REG_DWORD, dword(733));
    }
    put(HKEY_LOCAL_MACHINE, kProfileKey, "DefaultSettings.BitsPerPel", REG_DWORD, dword(32));
    put(HKEY_LOCAL_MACHINE, kProfileKey, "DefaultSettings.XResolution", REG_DWORD, dword(1280));
    put(HKEY_LOCAL_MACHINE, kProfileKey, "DefaultSettings.YResolution", REG_DWORD, dword(1024));
    put(HKEY_LOCAL_MACHINE, kProfileKey, "DefaultSettings.VRefresh", REG_DWORD, dword(75));
    putText(HKEY_CURRENT_USER, kUserSettings, "Config", "3D Studio MAX");
    putText(HKEY_CURRENT_USER, kUserSettings, "NoTearing", "TRUE");
    putText(HKEY_CURRENT_USER, kUserSettings, "NO_OGL_CLIP", "FALSE");
    putText(HKEY_CURRENT_USER, kUserSettings, "QLOGL_LIGHTING_SPACE", "OC");
    putText(HKEY_CURRENT_USER, kUserSettings, "GammaAffectGdi", "FALSE");
    // Red alone has a stored gamma. The case with a machine-wide GammaBlue relies on this to show
    // that such a value adds no line to the report.
    put(HKEY_CURRENT_USER, kUserSettings, "GammaRed", REG_DWORD, dword(120));
    // The board identifier occupies the upper 16 bits of this register. The cast comes before the
    // shift so that the arithmetic is done in unsigned 32 bits.
    kernel.setRegister(0x641C2C, DWORD{kQlTaggedBoardId} << 16);
    kernel.setRegister(0, kQlBoardTagM);
    kernel.setOutput(QLCMD_QUERY_TEXTURE_MEMORY, {1});
  }
};

// Compares the whole report with the stored file byte for byte, so a change to the wording, tabs,
// line order or line ends of the report has to be made in that file as well.
TEST_F(AboutPageTest, TheReportOfOneMachine) {
  // The display driver's own version resource, read from its image file.
  EXPECT_EQ(qltab::SystemInfoReport(), fileText(std::string(QL_TAB_TEST_DATA) + "/system_info_expected.txt"));
}

// Each case takes the full machine of SetUp, changes one thing and searches the report for
// fragments. The fragments carry their tabs and newlines, so they pin the layout of a line as well
// as its words.
TEST_F(AboutPageTest, TheReportFollowsWhatTheMachineHas) {
  // A key that cannot be opened is passed over without a failure, and the result of the deletion
  // is not looked at. A mistyped path therefore shows only later, as an expectation on the report
  // that does not hold.
  auto remove = [](HKEY root, const std::string& path, const char* name) {
    qlp::SystemAccess system;
    regtest::Key key;
    if (regtest::openKey(root, path.c_str(), key, KEY_ALL_ACCESS) == ERROR_SUCCESS) RegDeleteValueA(key, name);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Padded labels are 35 characters wide. "Product Name:" has 13 characters and needs 22 spaces,
  // and "Gamma Red:" has 10 and needs 25. For processors the leading tab belongs to the label: tab
  // and "Processor 1:" make 13, again with 22 spaces. Three texture units read the same as two.
  // Without a board the report still names the KQc+, and texture counts as not installed although
  // the kernel would answer one unit.
  const Case cases[] = {
      {"no product name", [&] { remove(HKEY_LOCAL_MACHINE, kWindows, "ProductName"); },
       {"\tProduct Name:" + std::string(22, ' ') + "\tNone\n"}, {}},
      {"default lighting", [] { putText(HKEY_CURRENT_USER, kUserSettings, "QLOGL_LIGHTING_SPACE", "DEFAULT"); },
       {"\t    No Tearing:"}, {"QLOGL Lighting Space"}},
      {"gamma for all users only", [] { put(HKEY_LOCAL_MACHINE, kMachineSettings, "GammaBlue", REG_DWORD, dword(90)); },
       {"\tGamma Red:" + std::string(25, ' ') + "\t120\n"}, {"Gamma Blue"}},
      {"one processor", [&] { remove(HKEY_LOCAL_MACHINE, std::string(kProcessors) + "1", "VendorIdentifier"); },
       {"\tProcessor 1:" + std::string(22, ' ') + "\tGenuineIntel (733 MHz)\n"}, {"Processor 2"}},
      {"no clock rate", [&] { remove(HKEY_LOCAL_MACHINE, std::string(kProcessors) + "1", "~MHz"); },
       {"\tGenuineIntel (0 MHz)\n"}, {}},
      {"16 bits", [] { put(HKEY_LOCAL_MACHINE, kProfileKey, "DefaultSettings.BitsPerPel", REG_DWORD, dword(16)); },
       {"\tColor Palette:\t\t\t\t256 Colors\n"}, {"True Color"}},
      {"no texture", [this] { kernel.setOutput(QLCMD_QUERY_TEXTURE_MEMORY, {0}); },
       {"\tTexture Mapping:\t\t\tNot installed\n"}, {}},
      {"two units", [this] { kernel.setOutput(QLCMD_QUERY_TEXTURE_MEMORY, {2}); },
       {"\tTexture Mapping:\t\t\tDual Texture\n"}, {}},
      {"three units", [this] { kernel.setOutput(QLCMD_QUERY_TEXTURE_MEMORY, {3}); },
       {"\tTexture Mapping:\t\t\tDual Texture\n"}, {}},
      {"no version", [] { qlp::setVersionResource("qlbkqxnt.dll", qlp::VersionResource{false, std::nullopt}); },
       {"\n\tDriver Revision:\t\t\tUnknown\n"}, {}},
      {"no configuration", [&] { remove(HKEY_CURRENT_USER, kUserSettings, "Config"); },
       {"\tOption Settings (None):\n"}, {}},
      {"no pool size", [&] { remove(HKEY_LOCAL_MACHINE, kDeviceKey, "PoolSize"); },
       {"\tMemory Pool:\t\t\t\tNone Mb\n"}, {}},
      {"a board of the fourth identifier", [this] { kernel.setRegister(0x641C2C, DWORD{kQlBoardIdKQa} << 16); },
       {"\tBoard Identification:\t\t\tBrevane KQa+\n"}, {}},
      {"no board", [] { qlp::setDisplayDevices(std::vector<qlp::DisplayDeviceEntry>{}); },
       {"\tBoard Identification:\t\t\tBrevane KQc+\n", "\tTexture Mapping:\t\t\tNot installed\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest has already run SetUp once before the body. Running it again for each case writes
    // back what an earlier one took away: "no clock rate" still expects GenuineIntel for the
    // second processor, whose vendor the case before it removed.
    SetUp();
    c.change();
    const std::string report = qltab::SystemInfoReport();
    // A failure prints the fragment and then the whole report, which shows what stood in its
    // place.
    for (const std::string& line : c.present) EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    for (const std::string& text : c.absent) EXPECT_EQ(report.find(text), std::string::npos) << text;
    qlp::resetProcess();
    // The "no board" case leaves an empty device list behind. The empty optional is a different
    // value from an empty list and takes that list away again.
    qlp::setDisplayDevices(std::nullopt);
  }
}

// The width of 35 includes the colon, and a tab counts as one character. "QLOGL Disable Constant
// Color" has 28 characters, so the colon and 6 spaces follow; "A" gets the colon and 33 spaces.
TEST(ReportLabels, ArePaddedToThirtyFiveCharacters) {
  for (const char* label : {"Product Name", "QLOGL Disable Constant Color", "\tProcessor 2", "A"}) {
    const std::string padded = qltab::PaddedLabel(label);
    EXPECT_EQ(padded.size(), 35u) << label;
    EXPECT_EQ(padded.substr(0, std::strlen(label) + 1), std::string(label) + ":");
    // Finding no other character from just after the colon onward proves that the rest is padding
    // only.
    EXPECT_EQ(padded.find_first_not_of(' ', std::strlen(label) + 1), std::string::npos);
  }
}

TEST_F(AboutPageTest, TheButtonWritesTheReportAndShowsIt) {
  auto sheet = openSheet();
  const int page = sheet->findPage("About");
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, 1013, {}, 0}));
  const std::optional<std::string> path = qlp::findPath(qltab::kReportFile);
  ASSERT_TRUE(path);
  // The report is built a second time here, so this holds only while nothing it reads has changed
  // since the click.
  EXPECT_EQ(fileText(*path), qltab::SystemInfoReport());
  // The viewer is given the DOS path, while the test reads the same file through the host path
  // from findPath.
  EXPECT_EQ(qlp::commands(), std::vector<std::string>{"notepad.exe c:\\temp\\system_info.txt"});

  // A report that cannot be created: the user is told, no viewer starts.
  std::filesystem::remove(*path);
  // A directory under the report's own name makes creating the file fail.
  std::filesystem::create_directories(*path);
  ASSERT_TRUE(sheet->act(page, Action{Action::Kind::Click, 1013, {}, 0}));
  // The list is not cleared between the clicks, so the one command is still that of the first
  // click.
  EXPECT_EQ(qlp::commands().size(), 1u);
  ASSERT_EQ(qlp::messageBoxes().size(), 1u);
  EXPECT_NE(qlp::messageBoxes()[0].text.find("c:\\temp\\system_info.txt"), std::string::npos);
}

TEST_F(AboutPageTest, StaticsShowVersionTextureAndBanner) {
  struct Case {
    const char* what;
    std::optional<qlp::VersionResource> version;  // nullopt: the image's own
    DWORD units;
    DWORD identity;
    bool accepted;  // activation answered with the base class
    std::string versionText, mapping, memory;
    int banner;
  };
  // The text the control has when no version string is found. Its capital V sets it apart from the
  // "Driver version:" the page writes, so the comparison tells an untouched control from a
  // rewritten one.
  const std::string kept = "Driver Version:  KQ.00.00.00";
  const Case cases[] = {
      {"the image's version, one unit", std::nullopt, 1, DWORD{kQlTaggedBoardId} << 16, true,
       "Driver version:  04.11.01.211", "Hardware Texture Mapping : Installed", "Texture Memory : 16 Megabytes", 140},
      {"a set version, two units", qlp::VersionResource{true, "01.02.03.004"}, 2, DWORD{kQlBoardIdKQa} << 16, true,
       "Driver version:  01.02.03.004", "Hardware Texture Mapping : Installed", "Texture Memory : 32 Megabytes", 141},
      {"no string", qlp::VersionResource{true, std::nullopt}, 0, 0, true, kept,
       "Hardware Texture Mapping : Not Installed", "Texture Memory : None", 137},
      {"no resource", qlp::VersionResource{false, std::nullopt}, 0, 0, false, kept,
       "Hardware Texture Mapping : Not Installed", "Texture Memory : None", 137},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three inputs are set in every case and before the sheet opens, so nothing carries over
    // from the previous case and the new page sees them whenever it reads them.
    qlp::setVersionResource("qlbkqxnt.dll", c.version);
    kernel.setOutput(QLCMD_QUERY_TEXTURE_MEMORY, {c.units});
    kernel.setRegister(0x641C2C, c.identity);
    auto sheet = openSheet();
    const int page = sheet->findPage("About");
    // The page is shown either way; a missing resource answers -1.
    ASSERT_TRUE(sheet->activate(page));
    HWND window = sheet->pageWindow(page);
    EXPECT_EQ(control(window, 1009).text, c.versionText);
    EXPECT_EQ(control(window, 1002).text, c.mapping);
    EXPECT_EQ(control(window, 1007).text, c.memory);
    EXPECT_EQ(control(window, 1010).bitmap, c.banner);
    // This test writes no release notes, so the message is the same in each case.
    EXPECT_EQ(control(window, 1017).text, "Release notes file could not be found.");
  }
}

// Leaving the page and coming back activates it twice in one window; notes appended again would
// show as doubled text. The file mixes a bare newline with a carriage return pair, and both must
// come out as one pair: the first gains its carriage return, the second does not get another.
TEST_F(AboutPageTest, ReleaseNotesAreReadOncePerWindow) {
  const std::optional<std::string> path = qlp::mapPath("c:\\WINNT\\system32\\qlbkqrls.txt");
  ASSERT_TRUE(path);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // sheet opens.
  std::ofstream(*path) << "Release 4.11\nSecond line\r\n";
  auto sheet = openSheet();
  const int page = sheet->findPage("About");
  ASSERT_TRUE(sheet->activate(page));
  ASSERT_TRUE(sheet->activate(sheet->findPage("Options")));
  ASSERT_TRUE(sheet->activate(page));
  EXPECT_EQ(control(sheet->pageWindow(page), 1017).text, "Release 4.11\r\nSecond line\r\n");
}

}  // namespace
