// The About page and the system-information report.
#include "about_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <span>
#include <vector>

#include "config_store.h"
#include "display_device.h"
#include "qlp/paths.h"
#include "qlp/process.h"
#include "resources.h"
#include "win32/kernel32.h"
#include "win32/memory_status.h"
#include "win32/message_box.h"
#include "win32/system_time.h"
#include "win32/version.h"

namespace qltab {
namespace {

constexpr char kDriverImage[] = "qlbkqxnt.dll";
// Version strings sit in blocks named for a language and code page, and only this one block is
// searched; a resource that keeps its strings under another counts as having no version.
constexpr char kProductVersionPath[] = "\\StringFileInfo\\040904B0\\ProductVersion";
constexpr char kReleaseNotes[] = "/system32/qlbkqrls.txt";
constexpr DWORD kWindirChars = 1000;
constexpr std::size_t kLabelWidth = 35;

// One row of a report table.
enum : DWORD { kText = REG_SZ, kNumber = REG_DWORD };
// `type` chooses between readText and readNumber in settingsRows; the system table is read as text
// whatever it says. A row names no registry root, because the code that walks each table supplies
// it: local machine for system rows, current user for settings.
struct SysInfoItem {
  const char* label;
  const char* key;
  const char* value;
  DWORD type;
};

constexpr char kWindowsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kSystemKey[] = "HARDWARE\\DESCRIPTION\\System";
constexpr char kUserSettingsKey[] = "SOFTWARE\\Quorlane\\qlBrevaneKQ\\OpenGL\\DriverConfig";
constexpr char kProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\";

constexpr SysInfoItem kSystemTable[] = {
    {"Product Name", kWindowsKey, "ProductName", kText},
    {"Service Pack", kWindowsKey, "CSDVersion", kText},
    {"BIOS Revision", kSystemKey, "SystemBiosVersion", kText},
    {"BIOS Date", kSystemKey, "SystemBiosDate", kText},
};
constexpr SysInfoItem kOptionsTable[] = {
    {"Accum Auto Return", kUserSettingsKey, "ACCUM_AUTO_RETURN", kText},
    {"Color Recovery", kUserSettingsKey, "ColorRecovery", kText},
    {"Draw All Gdi Buffers", kUserSettingsKey, "DrawAllGdiBuffers", kText},
    {"Fast Texture Toggle", kUserSettingsKey, "FAST_TEXTURE_TOGGLE", kText},
    {"Fast Buffer Swaps", kUserSettingsKey, "FastBufferSwaps", kText},
    {"QLOGL Lighting Space", kUserSettingsKey, "QLOGL_LIGHTING_SPACE", kText},
    {"QLOGL_Optimize DL Execution", kUserSettingsKey, "QLOGL_OPTIMIZE_DL_EXECUTION", kText},
    {"QLOGL Disable Constant Color", kUserSettingsKey, "QLOGL_BRVX_DISABLE_CONST_COLOR", kText},
    {"QLOGLINT Disable GA", kUserSettingsKey, "QLOGLINT_DISABLE_GA", kText},
    {"Ignore Texture", kUserSettingsKey, "IgnoreTexture", kText},
    {"MS Conformant Overlays", kUserSettingsKey, "MS_Conformant_Overlays", kText},
    {"NO GA Texture", kUserSettingsKey, "NO_GA_TEXTURE", kText},
    {"NO OGL Clip", kUserSettingsKey, "NO_OGL_CLIP", kText},
    {"No Tearing", kUserSettingsKey, "NoTearing", kText},
    {"Quad Strip as Tri Strip", kUserSettingsKey, "QUAD_STRIP_AS_TRI_STRIP", kText},
    {"Shadow VAPI State", kUserSettingsKey, "SHADOW_VAPI_STATE", kText},
    {"Soft Image Overlay", kUserSettingsKey, "SoftImageOverlay", kText},
    {"Stereo Sync Enabled", kUserSettingsKey, "StereoSyncEnabled", kText},
    {"Use MRU Texture", kUserSettingsKey, "USE_MRU_TEXTURE", kText},
};
constexpr SysInfoItem kGammaTable[] = {
    {"Gamma Affects Gdi", kUserSettingsKey, "GammaAffectGdi", kText},
    {"Gamma Blue", kUserSettingsKey, "GammaBlue", kNumber},
    {"Gamma Green", kUserSettingsKey, "GammaGreen", kNumber},
    {"Gamma Red", kUserSettingsKey, "GammaRed", kNumber},
};

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

struct BoardText {
  BoardModel model;
  UINT banner;
  const char* name;
};
constexpr BoardText kBoards[] = {
    {BoardModel::KQb, IDB_BANNER_KQB, "Brevane KQb+"},
    {BoardModel::KQa, IDB_BANNER_KQA, "Brevane KQa+"},
    {BoardModel::KQc, IDB_BANNER_KQC, "Brevane KQc+"},
};
const BoardText& boardText(BoardModel model) {
  for (const BoardText& board : kBoards) {
    if (board.model == model) return board;
  }
  // An unmatched model gets the KQc entry by position, the same choice BoardModelOf makes for an
  // unknown board; reordering kBoards would change this fallback.
  return kBoards[2];
}

// Texture names by units of 16 MB; more than two units have two textures.
const char* textureName(std::uint32_t units) {
  constexpr const char* kNames[] = {"Not installed", "Single Texture", "Dual Texture"};
  // The index is clamped to the last entry: 1 unit gives "Single Texture", while 4 units lie past
  // the three names and give "Dual Texture".
  return kNames[units < std::size(kNames) ? units : std::size(kNames) - 1];
}

// Any status but success gives nullopt, so the caller decides between a default word and no line
// at all. The registry type is fetched but not compared.
std::optional<std::string> readText(HKEY root, const char* key, const char* value, DWORD bytes) {
  std::vector<char> text(bytes);
  DWORD type = REG_NONE;
  DWORD size = bytes;
  if (qltools::ReadRegistryValue(value, &type, text.data(), &size, root, key) != ERROR_SUCCESS) return std::nullopt;
  return std::string(qltools::RegistryText(text.data(), size));
}

std::optional<int> readNumber(HKEY root, const char* key, const char* value) {
  DWORD number = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof number;
  // A value of another length is refused, since a shorter one would fill only part of `number`.
  if (qltools::ReadRegistryValue(value, &type, &number, &size, root, key) != ERROR_SUCCESS || size != sizeof number) {
    return std::nullopt;
  }
  return static_cast<int>(number);
}

// Runs snprintf twice: the first call, without a buffer, returns the length, and the second fills
// a string of that size, the extra byte being the string's own terminator. A formatting error
// gives an empty string. The values pass through C varargs, so text must come as c_str() and each
// type must match the pattern.
std::string format(const char* pattern, auto... values) {
  const int length = std::snprintf(nullptr, 0, pattern, values...);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, values...);
  return text;
}

// The rows of a settings table whose values can be read.
std::string settingsRows(std::span<const SysInfoItem> table, const char* textPattern, const char* numberPattern) {
  constexpr DWORD kTextBytes = 7;
  std::string rows;
  for (const SysInfoItem& row : table) {
    const std::string label = PaddedLabel(row.label);
    if (row.type == kText) {
      if (auto text = readText(HKEY_CURRENT_USER, row.key, row.value, kTextBytes)) {
        rows += format(textPattern, label.c_str(), text->c_str());
      }
    } else if (auto number = readNumber(HKEY_CURRENT_USER, row.key, row.value)) {
      rows += format(numberPattern, label.c_str(), *number);
    }
  }
  return rows;
}

}  // namespace

std::string PaddedLabel(const std::string& label) {
  // The 39 spaces make the text longer than 35 characters for any label, so resize only cuts and
  // never fills with null characters, which would end the text early at c_str(). "BIOS Date" has 9
  // characters, 10 with the colon, and keeps 25 spaces.
  std::string padded = label + ":" + std::string(39, ' ');
  padded.resize(std::max(kLabelWidth, label.size()));
  return padded;
}

// Works in three steps: the size of the resource, the block itself, then the value inside it.
// Failing at either of the first two gives the outer nullopt; failing at the third gives a filled
// outer optional around an empty one. CReleaseNotes::OnSetActive depends on this difference, while
// the report prints "Unknown" for both.
std::optional<std::optional<std::string>> ReadDriverVersion() {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(kDriverImage, &handle);
  if (size == 0) return std::nullopt;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(kDriverImage, handle, size, block.data())) return std::nullopt;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), kProductVersionPath, &value, &length) || value == nullptr || length == 0) {
    return std::optional<std::string>();
  }
  // The value pointer leads into `block`, so the text is copied before the vector goes; strnlen
  // stops at a terminator or at the reported length, whichever comes first.
  return std::optional<std::string>(std::string(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length)));
}

// A failed registry or version read does not stop the report: fixed lines show a default such as
// "None", "Unknown" or 0, while processors and settings rows are left out.
std::string SystemInfoReport() {
  constexpr DWORD kValueBytes = 45;
  std::string report;
  SYSTEMTIME now{};
  GetSystemTime(&now);
  const char* month = now.wMonth >= 1 && now.wMonth <= 12 ? kMonths[now.wMonth - 1] : "";
  report += format("Date:\t%s %d, %d\n", month, now.wDay, now.wYear);
  report += "\nSystem Configuration\n\n";
  for (const SysInfoItem& row : kSystemTable) {
    const std::string value = readText(HKEY_LOCAL_MACHINE, row.key, row.value, kValueBytes).value_or("None");
    report += format("\t%s\t%s\n", PaddedLabel(row.label).c_str(), value.c_str());
  }
  // The registry numbers processors from 0 and the report from 1, so subkey "0" prints as
  // "Processor 1". The vendor string decides whether a processor is listed; a missing speed only
  // prints as 0 MHz.
  for (int processor = 0; processor < 2; ++processor) {
    const std::string key = format("%s%-1d", kProcessorKey, processor);
    const std::optional<std::string> vendor = readText(HKEY_LOCAL_MACHINE, key.c_str(), "VendorIdentifier", kValueBytes);
    if (!vendor) continue;
    const int megahertz = readNumber(HKEY_LOCAL_MACHINE, key.c_str(), "~MHz").value_or(0);
    const std::string label = PaddedLabel(format("\tProcessor %d", processor + 1));
    report += format("%s\t%s (%d MHz)\n", label.c_str(), vendor->c_str(), megahertz);
  }
  MEMORYSTATUS memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  report += format("\tMemory:\t\t\t\t\t%d Mb\n", static_cast<int>(memory.dwTotalPhys >> 20));
  report += "\nGraphics Configuration\n";
  // The first value_or turns a missing resource into the empty inner optional, and the second
  // turns that into the word, so both failures print alike.
  const std::string version = ReadDriverVersion().value_or(std::nullopt).value_or("Unknown");
  report += format("\n\tDriver Revision:\t\t\t%s\n", version.c_str());
  report += format("\tBoard Identification:\t\t\t%s\n", boardText(QueryBoardModel()).name);
  report += format("\tTexture Mapping:\t\t\t%s\n", textureName(QueryTextureMemory()));
  const char* profile = qltools::QL_REGKEY_PROFILE_DEVICE.path;
  const int bits = readNumber(HKEY_LOCAL_MACHINE, profile, "DefaultSettings.BitsPerPel").value_or(0);
  report += format("\tColor Palette:\t\t\t\t%s\n", bits < 25 ? "256 Colors" : "True Color");
  report += format("\tDesktop Area:\t\t\t\t%dx%d\n",
                   readNumber(HKEY_LOCAL_MACHINE, profile, "DefaultSettings.XResolution").value_or(0),
                   readNumber(HKEY_LOCAL_MACHINE, profile, "DefaultSettings.YResolution").value_or(0));
  report += format("\tRefresh Frequency:\t\t\t%d Hertz\n",
                   readNumber(HKEY_LOCAL_MACHINE, profile, "DefaultSettings.VRefresh").value_or(0));
  const std::string config =
      readText(HKEY_CURRENT_USER, qltools::QL_REGKEY_USER_DRIVERCONFIG.path, qltools::kConfigValue, kValueBytes)
          .value_or("None");
  report += format("\tOption Settings (%s):\n", config.c_str());
  report += settingsRows(kOptionsTable, "\t    %s\t%s\n", "\t    %s\t%d\n");
  report += settingsRows(kGammaTable, "\t%s\t%s\n", "\t%s\t%d\n");
  const std::string pool =
      readText(HKEY_LOCAL_MACHINE, qltools::QL_REGKEY_DEVICE.path, "PoolSize", 4).value_or("None");
  report += format("\tMemory Pool:\t\t\t\t%s Mb\n", pool.c_str());
  report += "\nAdditional Comments:\n";
  return report;
}

void WriteSystemInfoReport(CWnd* owner) {
  const std::string report = SystemInfoReport();
  const std::optional<std::string> path = qlp::mapPath(kReportFile);
  // The report never follows a link planted at its name.
  const int descriptor =
      path ? ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644) : -1;
  bool written = false;
  if (descriptor >= 0) {
    // Once fdopen succeeds, fclose also closes the descriptor, so it is closed directly only when
    // fdopen fails; doing both would close it twice.
    if (FILE* file = ::fdopen(descriptor, "w")) {
      written = std::fwrite(report.data(), 1, report.size(), file) == report.size();
      // fclose stands first in the condition so that it runs even after a short write. It also
      // flushes the buffer, so an error such as a full disk may show up only here.
      written = std::fclose(file) == 0 && written;
    } else {
      ::close(descriptor);
    }
  }
  if (!written) {
    const std::string text = std::string("The system information report could not be written to ") + kReportFile + ".";
    MessageBoxA(owner != nullptr ? owner->m_hWnd : nullptr, text.c_str(), qltools::kDisplayPropertiesCaption,
                MB_OK | MB_ICONERROR);
    return;
  }
  qlp::runCommand((std::string("notepad.exe ") + kReportFile).c_str());
}

CReleaseNotes::CReleaseNotes() : CPropertyPage(IDD_ABOUT) {
  OnCommand(IDC_SYSTEM_INFORMATION, BN_CLICKED, [this] { WriteSystemInfoReport(this); });
  static constexpr int kHelp[] = {IDC_SYSTEM_INFORMATION};
  OnContextHelp(kHelp);
}

int CReleaseNotes::OnCreate() {
  // Armed with each new window and not in the constructor: the page object lives as long as the
  // application, and a new window's controls start out unfilled.
  m_firstActivation = true;
  return 0;
}

BOOL CReleaseNotes::OnSetActive() {
  // ReplaceSel inserts text, so filling the notes on each activation would repeat them. The flag
  // is cleared before the work starts, so a later return of -1 does not lead to a second fill.
  if (m_firstActivation) {
    m_firstActivation = false;
    CEdit notes = GetControl<CEdit>(IDC_RELEASE_NOTES);
    char windir[kWindirChars + 1] = {};
    const DWORD length = GetEnvironmentVariableA("windir", windir, sizeof windir);
    const std::string directory = length > 0 && length < sizeof windir ? std::string(windir, length) : std::string();
    const std::optional<std::string> path = qlp::findPath(directory + kReleaseNotes);
    std::ifstream file(path.value_or(std::string()));
    if (path && file) {
      for (std::string line; std::getline(file, line);) {
        // getline removes only the line feed; dropping the carriage return of a CRLF file keeps
        // the line ending added below from doubling it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        notes.ReplaceSel((line + "\r\n").c_str());
      }
    } else {
      notes.ReplaceSel("Release notes file could not be found.");
    }
    const std::uint32_t units = QueryTextureMemory();
    if (units != 0) {
      GetControl<CStatic>(IDC_TEXTURE_MAPPING).SetWindowText("Hardware Texture Mapping : Installed");
      GetControl<CStatic>(IDC_TEXTURE_MEMORY).SetWindowText(format("Texture Memory : %d Megabytes", static_cast<int>(units * 16)).c_str());
    } else {
      GetControl<CStatic>(IDC_TEXTURE_MAPPING).SetWindowText("Hardware Texture Mapping : Not Installed");
      GetControl<CStatic>(IDC_TEXTURE_MEMORY).SetWindowText("Texture Memory : None");
    }
  }
  GetControl<CStatic>(IDC_BANNER).SetBitmap(BitmapOfResource(boardText(QueryBoardModel()).banner));
  const std::optional<std::optional<std::string>> version = ReadDriverVersion();
  // A missing version resource ends the activation here, with the texture lines and the banner
  // already set. A resource without ProductVersion goes on and leaves the version text as it was.
  if (!version) return -1;
  if (*version) GetControl<CStatic>(IDC_DRIVER_VERSION).SetWindowText(("Driver version:  " + **version).c_str());
  return CPropertyPage::OnSetActive();
}

}  // namespace qltab
