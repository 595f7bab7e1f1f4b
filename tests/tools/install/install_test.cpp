// The install step against private registries: what it writes, what it
// keeps, and the program around it.
#include <gtest/gtest.h>

#include <cstring>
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

constexpr char kDevice[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";
constexpr char kProfile[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0";
constexpr char kDrivers[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";

struct Stored {
  LONG result = -1;
  DWORD type = 0;
  std::string bytes;
  bool operator==(const Stored&) const = default;
};

Stored read(const char* path, const char* name) {
  Stored stored;
  HKEY key = nullptr;
  stored.result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  if (stored.result != ERROR_SUCCESS) return stored;
  char buffer[256] = {};
  DWORD size = sizeof buffer;
  stored.result = RegQueryValueExA(key, name, nullptr, &stored.type, reinterpret_cast<BYTE*>(buffer), &size);
  if (stored.result == ERROR_SUCCESS) stored.bytes.assign(buffer, size);
  RegCloseKey(key);
  return stored;
}

Stored text(const std::string& value) { return {ERROR_SUCCESS, REG_SZ, value + '\0'}; }
Stored number(DWORD value) {
  return {ERROR_SUCCESS, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value)};
}

void set(const char* path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// What the road needs, as the installation of the driver set leaves it.
struct Expected {
  const char* key;
  const char* name;
  Stored stored;
};
const std::vector<Expected>& expectedValues() {
  static const std::vector<Expected>& values = *new std::vector<Expected>{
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
  };
  return values;
}

TEST(InstallStep, AFreshRegistryGetsEveryValueOfTheRoad) {
  EXPECT_EQ(qlinstall::missingValues().size(), expectedValues().size());
  const qlinstall::InstallResult result = qlinstall::install();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.values.size(), expectedValues().size());
  for (const qlinstall::ValueOutcome& outcome : result.values) EXPECT_EQ(outcome.action, qlinstall::Action::Written);
  for (const Expected& value : expectedValues()) {
    EXPECT_EQ(read(value.key, value.name), value.stored) << value.key << "\\" << value.name;
  }
  EXPECT_TRUE(qlinstall::missingValues().empty());
}

TEST(InstallStep, ValuesAlreadySetAreKeptUnlessEveryValueIsAskedFor) {
  set(kDevice, "PoolSize", "64");
  set(kDevice, "OpenGL.DriverName", "otherkx");
  set(kDrivers, "qlbkqxnt", "othericd");
  ASSERT_EQ(qlinstall::missingValues().size(), expectedValues().size() - 3);

  qlinstall::InstallResult result = qlinstall::install();
  ASSERT_TRUE(result.ok());
  std::vector<std::string> kept;
  for (const qlinstall::ValueOutcome& outcome : result.values) {
    if (outcome.action == qlinstall::Action::Kept) kept.push_back(outcome.value->name);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"OpenGL.DriverName", "PoolSize", "qlbkqxnt"}));
  EXPECT_EQ(read(kDevice, "PoolSize"), text("64"));
  EXPECT_EQ(read(kDevice, "OpenGL.DriverName"), text("otherkx"));
  EXPECT_EQ(read(kDrivers, "qlbkqxnt"), text("othericd"));
  EXPECT_EQ(read(kDevice, "OpenGL.EntryPoint"), text("fp14_init"));
  EXPECT_TRUE(qlinstall::missingValues().empty());

  result = qlinstall::install(true);
  ASSERT_TRUE(result.ok());
  for (const Expected& value : expectedValues()) {
    EXPECT_EQ(read(value.key, value.name), value.stored) << value.key << "\\" << value.name;
  }
}

TEST(InstallStep, AnUnusableRegistryFailsTheStepAndIsLeftAlone) {
  const std::string garbage = "this is no registry\n";
  {
    std::ofstream file(qlp::registryFile(), std::ios::binary);
    file << garbage;
  }
  EXPECT_EQ(qlinstall::missingValues().size(), expectedValues().size());
  const qlinstall::InstallResult result = qlinstall::install();
  ASSERT_FALSE(result.ok());
  ASSERT_NE(result.failure(), nullptr);
  EXPECT_EQ(result.failure()->value, &qlinstall::kInstallValues[0]);
  EXPECT_NE(result.failure()->error, ERROR_SUCCESS);
  std::ifstream file(qlp::registryFile(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), garbage);
}

using qltest::ProgramRun;

// The program on the private registry: its exit status and what it says.
ProgramRun runInstaller(const std::string& arguments) {
  return qltest::runProgram("QL_REGISTRY='" + qlp::registryFile() + "' '" + qlp::imageDirectory() + "/qlinstall' " +
                            arguments + " 2>&1");
}

std::size_t countOf(const std::string& text, const std::string& word) {
  std::size_t count = 0;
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
  EXPECT_EQ(countOf(run.output, "wrote "), expectedValues().size() - 1);
  EXPECT_TRUE(qlinstall::missingValues().empty());
  EXPECT_EQ(read(kDevice, "PoolSize"), text("16"));

  run = runInstaller("--force");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(countOf(run.output, "wrote "), expectedValues().size());
  EXPECT_EQ(read(kDevice, "PoolSize"), text("8"));
}

TEST(InstallProgram, FailuresAndWrongArgumentsExitNonZero) {
  ProgramRun run = runInstaller("--everything");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("usage: qlinstall [--force]"), std::string::npos) << run.output;

  {
    std::ofstream file(qlp::registryFile(), std::ios::binary);
    file << "this is no registry\n";
  }
  run = runInstaller("");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("qlinstall: cannot write HKEY_LOCAL_MACHINE\\" + std::string(kDevice) +
                            "\\QlUtils.DriverName"),
            std::string::npos)
      << run.output;
}

}  // namespace
