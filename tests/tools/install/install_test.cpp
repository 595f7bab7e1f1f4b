// The install step against private registries: what it writes, what it
// keeps, and the program around it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install.h"
#include "qlp/loader.h"
#include "qlp/registry.h"
#include "support/private_machine.h"
#include "support/program_run.h"
#include "win32/advapi32.h"

namespace {

// Runs the install step on a private registry and drive, in process and through its program, and
// compares what is stored afterwards with a table of expected values and a list of expected files.
// A test seeds the registry with set, calls the step, then reads values back through read, whose
// result is compared whole with the table's rows. The totals of the table and the file list also
// feed the counts of missing, kept and written items, so a change to either list moves those
// expectations too. The counts hold only when a test begins on an empty registry and drive.
constexpr char kDevice[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";
constexpr char kProfile[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0";
constexpr char kDrivers[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";
constexpr char kClassId[] = "{37935F80-FC88-11D0-A381-0060B000B2C4}";
constexpr char kHandler[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers\\"
    "Brevane KQ CPL Extension";
constexpr char kApproved[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
constexpr char kClass[] = "SOFTWARE\\Classes\\CLSID\\{37935F80-FC88-11D0-A381-0060B000B2C4}";
constexpr char kServer[] = "SOFTWARE\\Classes\\CLSID\\{37935F80-FC88-11D0-A381-0060B000B2C4}\\InProcServer32";
constexpr char kConfigs[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\Configs\\";
// These strings live at namespace scope because the expected rows keep bare pointers into them; a
// temporary in their place would leave the rows dangling.
const std::string kCompatibility = std::string(kConfigs) + "*Compatibility Mode";
const std::string kMax = std::string(kConfigs) + "3D Studio MAX";
const std::string kMax1600 = std::string(kConfigs) + "3D Studio MAX 1600";

// The outcome of one read: the result code, the type and the raw bytes. The defaulted comparison
// covers all three, so the right text under the wrong type, or without its terminator, is a
// mismatch.
struct Stored {
  LONG result = -1;
  DWORD type = 0;
  std::string bytes;
  bool operator==(const Stored&) const = default;
};

// The result is that of the first call that fails, so a missing key and a missing value both come
// back as an error code with no bytes. A value can be compared only if it fits the 256-byte
// buffer.
Stored read(const char* path, const char* name) {
  Stored stored;
  HKEY key = nullptr;
  stored.result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  if (stored.result != ERROR_SUCCESS) return stored;
  char buffer[256] = {};
  DWORD size = sizeof buffer;
  stored.result = RegQueryValueExA(key, name, nullptr, &stored.type, reinterpret_cast<BYTE*>(buffer), &size);
  // The size given by the registry is used instead of the first null, so the stored terminator
  // stays part of the bytes that are compared.
  if (stored.result == ERROR_SUCCESS) stored.bytes.assign(buffer, size);
  RegCloseKey(key);
  return stored;
}

// Appends a real null character, because a string is stored with its terminator: text("8") holds
// two bytes, not one.
Stored text(const std::string& value) { return {ERROR_SUCCESS, REG_SZ, value + '\0'}; }
// Holds the DWORD's four bytes in the machine's own order, the same form in which read returns
// them.
Stored number(DWORD value) {
  return {ERROR_SUCCESS, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value)};
}

// Creates the key when it is absent. The assertions need a function returning void and leave only
// this function when they fail; the calling test goes on.
void set(const char* path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The extra byte stores the terminator, so a seeded value compares equal to text of the same
  // string.
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The values as the installation of the driver set leaves them.
struct Expected {
  // Not owned: it points at a constant above or into one of the namespace-scope strings.
  const char* key;
  // An empty name stands for the key's default value.
  const char* name;
  Stored stored;
};
// Builds 38 rows: 23 in the initialiser list, 12 for the compatibility configuration and 3 for the
// two 3D Studio MAX ones. The tests compare these rows by content and their number with the step's
// own count, so a value added to the step needs a row here.
std::vector<Expected> makeExpectedValues() {
  std::vector<Expected> values = {
      {kDevice, "QlUtils.DriverName", text("qlbkqxut")},
      {kDevice, "QlUtils.EntryPoint", text("QlUtilsInitInterface")},
      {kDevice, "QlUtils.ConfigFlags.DI", text("0")},
      {kDevice, "QlUtils.ConfigFlags.DS", text("0")},
      {kDevice, "DirectDraw.DriverName", text("qlbkqdrw")},
      {kDevice, "DirectDraw.EntryPoint", text("fp12_init_if")},
      {kDevice, "DirectDraw.ConfigFlags.DI", text("0")},
      {kDevice, "DirectDraw.ConfigFlags.DS", text("0")},
      {kDevice, "OpenGL.DriverName", text("qlbkqxkx")},
      {kDevice, "OpenGL.EntryPoint", text("fp14_init")},
      {kDevice, "OpenGL.ConfigFlags.DI", text("0")},
      {kDevice, "OpenGL.ConfigFlags.DS", text("0")},
      {kDevice, "PoolSize", text("8")},
      {kProfile, "DefaultSettings.XResolution", number(1024)},
      {kProfile, "DefaultSettings.YResolution", number(768)},
      {kProfile, "DefaultSettings.BitsPerPel", number(32)},
      {kProfile, "DefaultSettings.VRefresh", number(75)},
      {kDrivers, "qlbkqxnt", text("qlicd")},
      {kHandler, "", text(kClassId)},
      {kApproved, kClassId, text("Brevane KQ CPL Extension")},
      {kClass, "", text("Brevane KQ CPL Extension")},
      {kServer, "", text("QLBKQTAB.dll")},
      {kServer, "ThreadingModel", text("Apartment")},
  };
  // "*Compatibility Mode": the Options page's twelve values off.
  for (const char* option : {"NoTearing", "FastBufferSwaps", "IgnoreTexture", "USE_MRU_TEXTURE",
                             "QLOGL_LIGHTING_SPACE", "QLOGL_OPTIMIZE_DL_EXECUTION", "SHADOW_VAPI_STATE",
                             "DrawAllGdiBuffers", "StereoSyncEnabled", "ACCUM_AUTO_RETURN", "NO_OGL_CLIP",
                             "QUAD_STRIP_AS_TRI_STRIP"}) {
    // QLOGL_LIGHTING_SPACE is no on/off value: its off state is DEFAULT. The option is wrapped in
    // a string so that characters, not pointers, are compared.
    values.push_back({kCompatibility.c_str(), option,
                      text(std::string(option) == "QLOGL_LIGHTING_SPACE" ? "DEFAULT" : "FALSE")});
  }
  values.push_back({kMax.c_str(), "NO_OGL_CLIP", text("TRUE")});
  values.push_back({kMax1600.c_str(), "NO_OGL_CLIP", text("TRUE")});
  values.push_back({kMax1600.c_str(), "Device0:TwelveBitGdi", text("TRUE")});
  return values;
}

const std::vector<Expected>& expectedValues() {
  // Built on the first call, when the namespace-scope strings it points into already exist, and
  // never deleted, so references to it stay valid until the process ends.
  static const std::vector<Expected>& values = *new std::vector<Expected>(makeExpectedValues());
  return values;
}

// The driver set's files as the install step leaves them on drive c:.
const std::vector<std::string> kFiles = {
    "WINNT/system32/qlbkqxdx.dll", "WINNT/system32/qlbkqxkx.dll",         "WINNT/system32/qlbkqxnt.dll",
    "WINNT/system32/qlbkqxut.dll", "WINNT/system32/qlbkqrls.txt",         "WINNT/system32/drivers/qlbkqxmp.sys",
    "WINNT/system32/qlbkqtab.dll", "WINNT/system32/qlbkqdrw.dll",         "WINNT/system32/qlicd.dll",
    "WINNT/Profiles/All Users/Start Menu/Programs/Startup/QlBrvIni.exe", "WINNT/system32/qlbkqtab.txt",
};

// A missing file reads as an empty string, so the check for non-empty text covers both that the
// file exists and that something was written into it.
std::string fileText(const std::string& file) {
  std::ifstream in(qltest::currentMachine().root() + "/" + file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InstallStep, AFreshRegistryGetsEveryValueOfTheRoad) {
  // On an empty registry the step must count all 38 values as missing.
  EXPECT_EQ(qlinstall::missingValues().size(), expectedValues().size());
  const qlinstall::InstallResult result = qlinstall::install();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.values.size(), expectedValues().size());
  for (const qlinstall::ValueOutcome& outcome : result.values) EXPECT_EQ(outcome.action, qlinstall::Action::Written);
  for (const Expected& value : expectedValues()) {
    EXPECT_EQ(read(value.key, value.name), value.stored) << value.key << "\\" << value.name;
  }
  EXPECT_TRUE(qlinstall::missingValues().empty());
  // The files, below the Windows directory.
  ASSERT_EQ(result.files.size(), kFiles.size());
  // The indexing relies on the size assertion just before it, and the comparison on both lists
  // having the same order.
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    // Dropping the six characters of "WINNT/" leaves the part below the Windows directory, so the
    // first entry becomes C:\WINNT/system32/qlbkqxdx.dll. The mixed separators are the form the
    // step reports.
    EXPECT_EQ(result.files[i].path, "C:\\WINNT" + std::string(1, '/') + kFiles[i].substr(6));
    EXPECT_EQ(result.files[i].action, qlinstall::Action::Written);
    EXPECT_FALSE(fileText(kFiles[i]).empty()) << kFiles[i];
  }
  EXPECT_NE(fileText("WINNT/system32/qlbkqrls.txt").find("release notes"), std::string::npos);
}

TEST(InstallStep, ValuesAlreadySetAreKeptUnlessEveryValueIsAskedFor) {
  set(kDevice, "PoolSize", "64");
  set(kDevice, "OpenGL.DriverName", "otherkx");
  set(kDrivers, "qlbkqxnt", "othericd");
  // Three values are seeded, so 35 of 38 are missing. Their contents differ from the step's own:
  // presence alone makes a value count as set.
  ASSERT_EQ(qlinstall::missingValues().size(), expectedValues().size() - 3);
  std::filesystem::create_directories(qltest::currentMachine().root() + "/WINNT/system32");
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the step looks for it.
  std::ofstream(qltest::currentMachine().root() + "/WINNT/system32/QLICD.DLL") << "theirs";

  qlinstall::InstallResult result = qlinstall::install();
  ASSERT_TRUE(result.ok());
  std::vector<std::string> kept;
  for (const qlinstall::ValueOutcome& outcome : result.values) {
    if (outcome.action == qlinstall::Action::Kept) kept.push_back(outcome.value->name);
  }
  // The order is that of the step's results, not the order in which the values were seeded.
  EXPECT_EQ(kept, (std::vector<std::string>{"OpenGL.DriverName", "PoolSize", "qlbkqxnt"}));
  EXPECT_EQ(read(kDevice, "PoolSize"), text("64"));
  EXPECT_EQ(read(kDevice, "OpenGL.DriverName"), text("otherkx"));
  EXPECT_EQ(read(kDrivers, "qlbkqxnt"), text("othericd"));
  EXPECT_EQ(read(kDevice, "OpenGL.EntryPoint"), text("fp14_init"));
  EXPECT_TRUE(qlinstall::missingValues().empty());
  // A file is found whatever the case of its name, and kept.
  std::size_t keptFiles = 0;
  for (const qlinstall::FileOutcome& outcome : result.files) keptFiles += outcome.action == qlinstall::Action::Kept;
  EXPECT_EQ(keptFiles, 1u);
  EXPECT_EQ(fileText("WINNT/system32/QLICD.DLL"), "theirs");

  // With true the step overwrites, so the three seeded values must now match the table as well.
  result = qlinstall::install(true);
  ASSERT_TRUE(result.ok());
  for (const Expected& value : expectedValues()) {
    EXPECT_EQ(read(value.key, value.name), value.stored) << value.key << "\\" << value.name;
  }
}

TEST(InstallStep, AnUnusableRegistryFailsTheStepAndIsLeftAlone) {
  const std::string garbage = "this is no registry\n";
  {
    // The inner scope closes the stream, so the garbage is on disk before the registry is opened.
    std::ofstream file(qlp::registryFile(), std::ios::binary);
    file << garbage;
  }
  // A registry that cannot be read counts each value as missing instead of reporting none.
  EXPECT_EQ(qlinstall::missingValues().size(), expectedValues().size());
  const qlinstall::InstallResult result = qlinstall::install();
  ASSERT_FALSE(result.ok());
  ASSERT_NE(result.failure(), nullptr);
  // Compares addresses: an outcome points into the step's own table, and the failure must be that
  // of its first row.
  EXPECT_EQ(result.failure()->value, &qlinstall::kInstallValues[0]);
  EXPECT_NE(result.failure()->error, ERROR_SUCCESS);
  std::ifstream file(qlp::registryFile(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), garbage);
}

using qltest::ProgramRun;

// The program on the private registry: its exit status and what it says.
ProgramRun runInstaller(const std::string& arguments) {
  // The variable set before the command gives the child process the test's registry file. The
  // quotes keep paths with spaces whole, the arguments go to the shell as they are, and the error
  // stream is merged into the output.
  return qltest::runProgram("QL_REGISTRY='" + qlp::registryFile() + "' '" + qlp::imageDirectory() + "/qlinstall' " +
                            arguments + " 2>&1");
}

std::size_t countOf(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  // The search resumes one character after each hit, so overlapping matches would count too.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST(InstallProgram, WritesWhatIsMissingAndKeepsTheRest) {
  set(kDevice, "PoolSize", "16");
  ProgramRun run = runInstaller("");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("qlinstall: registry " + qlp::registryFile()), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("wrote HKEY_LOCAL_MACHINE\\" + std::string(kDrivers) + "\\qlbkqxnt = \"qlicd\""),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("kept  HKEY_LOCAL_MACHINE\\" + std::string(kDevice) + "\\PoolSize"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("wrote C:\\WINNT/Profiles/All Users/Start Menu/Programs/Startup/QlBrvIni.exe"),
            std::string::npos)
      << run.output;
  // One value was there already: 37 values and 11 files make 48 lines.
  EXPECT_EQ(countOf(run.output, "wrote "), expectedValues().size() - 1 + kFiles.size());
  EXPECT_TRUE(qlinstall::missingValues().empty());
  EXPECT_EQ(read(kDevice, "PoolSize"), text("16"));

  run = runInstaller("");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(countOf(run.output, "wrote "), 0u);

  run = runInstaller("--force");
  ASSERT_EQ(run.status, 0) << run.output;
  // Forced, nothing is kept: 38 values and 11 files make 49 lines, and PoolSize goes back from 16
  // to 8.
  EXPECT_EQ(countOf(run.output, "wrote "), expectedValues().size() + kFiles.size());
  EXPECT_EQ(read(kDevice, "PoolSize"), text("8"));
}

TEST(InstallProgram, FailuresAndWrongArgumentsExitNonZero) {
  // A wrong argument exits with 2, a failed write further down with 1, so a caller can tell them
  // apart.
  ProgramRun run = runInstaller("--everything");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("usage: qlinstall [--force]"), std::string::npos) << run.output;

  {
    std::ofstream file(qlp::registryFile(), std::ios::binary);
    file << "this is no registry\n";
  }
  run = runInstaller("");
  EXPECT_EQ(run.status, 1);
  // The message must name the value at which the step stopped, the first in its table.
  EXPECT_NE(run.output.find("qlinstall: cannot write HKEY_LOCAL_MACHINE\\" + std::string(kDevice) +
                            "\\QlUtils.DriverName"),
            std::string::npos)
      << run.output;
}

}  // namespace
