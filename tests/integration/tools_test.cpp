// The tools on the real chain: the logon initialiser's escape and pool size
// through a restart, a configuration's device value reaching the miniport's
// settings reader and the display driver, and the uninstaller program.
#include <cstdio>
#include <filesystem>
#include <string>

#include "config_store.h"
#include "miniport/requests.h"
#include "qlp/message_box.h"
#include "qlp/paths.h"
#include "qlp/registry.h"
#include "qlp/system.h"
#include "road_fixture.h"
#include "support/display_mode.h"
#include "support/private_machine.h"
#include "support/program_run.h"
#include "user_init.h"
#include "win32/modules.h"

namespace qltest {
namespace {

constexpr std::uint64_t kMB = 1u << 20;

using ToolsRoadTest = RoadTest;

// The DMA pool the miniport allocated, in megabytes.
std::uint64_t poolMegabytes() {
  DmaPoolInfo pool{};
  DWORD returned = 0;
  const std::vector<qlp::VideoDevice> devices = qlp::videoDevices();
  if (devices.empty() ||
      EngDeviceIoControl(devices[0].handle, IOCTL_QL_GET_DMA_POOL, nullptr, 0, &pool, sizeof pool, &returned) != 0) {
    return 0;
  }
  return std::uint64_t{pool.poolPages} * 4096 / kMB;
}

// One OpenGL setting as the miniport's reader answers it to the kernel.
std::string readConfig(const char* name) {
  char buffer[16] = {};
  const ConfigReadRequest request{"OpenGL", name, buffer, sizeof buffer};
  DWORD returned = 0;
  const std::vector<qlp::VideoDevice> devices = qlp::videoDevices();
  if (devices.empty() || EngDeviceIoControl(devices[0].handle, IOCTL_QL_READ_CONFIG, const_cast<ConfigReadRequest*>(&request),
                                            sizeof request, nullptr, 0, &returned) != 0) {
    return "(not found)";
  }
  return buffer;
}

// The logon initialiser on its first DC: the escape reaches the real
// extension, whose answer the program does not need.
TEST_F(ToolsRoadTest, TheInitialiserMakesTheExtensionReloadTheColourSettings) {
  qlp::registerStringTable(GetModuleHandleA(nullptr), qllogon::kStrings);
  qllogon::CUserInitApp app;
  EXPECT_EQ(qlp::classlib::runProgram(app), 0);
  ASSERT_EQ(escapesOf(QLCMD_RELOAD_COLOR_SETTINGS), 1u);
  for (const SeenEscape& e : escapes()) {
    // Re-read: 1 (no user colour table is installed).
    if (e.code == OPENGL_CMD && e.subCommand == QLCMD_RELOAD_COLOR_SETTINGS) {
      EXPECT_EQ(e.answer, 1);
    }
  }
  EXPECT_TRUE(everyEscapeSucceeded());
  EXPECT_TRUE(qlp::messageBoxes().empty());  // 512 MB: the installed size stays
  EXPECT_TRUE(boardClean());
}

// 960 MB and an administrator who answers Yes: the initialiser writes 32,
// asks for the restart, and the restarted machine's miniport has a 32 MB pool.
TEST_F(ToolsRoadTest, ThePoolSizeTheInitialiserWritesIsTheMiniportsAfterTheRestart) {
  qlp::setPhysicalMemory(960 * kMB);
  qlp::setMessageBoxAnswers({"yes"});
  qlp::registerStringTable(GetModuleHandleA(nullptr), qllogon::kStrings);
  qllogon::CUserInitApp app;
  EXPECT_EQ(qlp::classlib::runProgram(app), 0);
  // The escape booted the machine with the installed 8 MB.
  ASSERT_NE(qlp::primarySurface(), nullptr);
  EXPECT_EQ(poolMegabytes(), 8u);
  DWORD size = 0;
  ASSERT_EQ(qllogon::ReadPoolSize(size), ERROR_SUCCESS);
  EXPECT_EQ(size, 32u);
  ASSERT_EQ(qlp::messageBoxes().size(), 1u);
  EXPECT_EQ(qlp::messageBoxes()[0].text, qllogon::kStrings[1].text);
  ASSERT_EQ(qlp::restartRequests().size(), 1u);

  qlp::restartMachine();
  EXPECT_EQ(qlp::primarySurface(), nullptr);
  bootDisplay();
  EXPECT_EQ(poolMegabytes(), 32u);
  EXPECT_TRUE(boardClean());
}

// An administrator applies "3D Studio MAX 1600" on a 1600 x 1200 desktop:
// TwelveBitGdi lands in the device key only, the kernel's settings reader
// answers it for "Device0:TwelveBitGdi", and the mode change round makes
// the display driver take it up.
TEST_F(ToolsRoadTest, AConfigurationsDeviceValueReachesTheKernelAndTheDisplayDriver) {
  setDisplayMode(1600, 1200, 32, 75);
  bootDisplay();
  EXPECT_EQ(readConfig("Device0:TwelveBitGdi"), "(not found)");
  hw().clearLog();

  ASSERT_EQ(qltools::ApplyConfig("3D Studio MAX 1600"), ERROR_SUCCESS);

  EXPECT_EQ(readConfig("Device0:TwelveBitGdi"), "TRUE");
  EXPECT_EQ(readConfig("NO_OGL_CLIP"), "TRUE");
  for (const qltools::RegKeyName& key : {qltools::QL_REGKEY_USER_DRIVERCONFIG, qltools::QL_REGKEY_MACHINE_DRIVERCONFIG}) {
    for (const char* name : {"Device0:TwelveBitGdi", "TwelveBitGdi"}) {
      char buffer[16];
      DWORD type = 0;
      DWORD bytes = sizeof buffer;
      EXPECT_NE(qltools::ReadRegistryValue(name, &type, buffer, &bytes, key.root, key.path), ERROR_SUCCESS)
          << key.path << "\\" << name;
    }
  }
  // 8 bits, then 32 again: the new PDEV's mode set reads TwelveBitGdi.
  std::vector<std::uint32_t> depth;
  for (const board::LogEntry& e : hw().log()) {
    if (e.access == board::Access::Write && e.offset == 0x800100) depth.push_back(e.value);
  }
  EXPECT_EQ(depth, (std::vector<std::uint32_t>{0, 0x50}));
  const PDev& pdev = *reinterpret_cast<PDev*>(qlp::primarySurface()->dhpdev);
  EXPECT_EQ(pdev.bitsPerPixel, 32u);
  EXPECT_TRUE(boardClean());
}

// The built uninstaller, answered Yes after the install step: no client
// driver is registered any more, the device key and the configurations
// stay, the driver set's files on drive c: are gone.
TEST_F(ToolsRoadTest, AfterTheUninstallerNoContextCanBeMade) {
  const std::string registry = "QL_REGISTRY='" + qlp::registryFile() + "' ";
  const std::string images = qlp::imageDirectory();
  ProgramRun run = runProgram(registry + "'" + images + "/qlinstall' 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  run = runProgram(registry + "QL_MESSAGEBOX_ANSWERS=yes '" + images + "/qlbkqrmv' 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;

  HWND window = qlp::createWindow(0, 0, 64, 64);
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR request{};
  request.nSize = sizeof request;
  request.nVersion = 1;
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  const int format = ChoosePixelFormat(dc, &request);
  ASSERT_GT(format, 0);
  ASSERT_TRUE(SetPixelFormat(dc, format, nullptr));
  EXPECT_EQ(wglCreateContext(dc), nullptr);
  ReleaseDC(window, dc);

  char buffer[16];
  DWORD type = 0;
  DWORD bytes = sizeof buffer;
  EXPECT_EQ(qltools::ReadRegistryValue("PoolSize", &type, buffer, &bytes, qltools::QL_REGKEY_DEVICE.root,
                                       qltools::QL_REGKEY_DEVICE.path),
            ERROR_SUCCESS);
  std::vector<std::string> configs;
  qltools::EnumConfigs(configs);
  EXPECT_EQ(configs, (std::vector<std::string>{"*Compatibility Mode", "3D Studio MAX", "3D Studio MAX 1600"}));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(qlp::rootDirectory())) {
    files += entry.is_regular_file() && entry.path().filename() != "registry.qlr";
  }
  EXPECT_EQ(files, 0u);
}

// The uninstaller program's command line and summary, each case on a machine
// of its own: it says what it removed and what stayed, and its status says
// whether everything it set out to remove went.
TEST(UninstallerProgramTest, TheSummarySaysWhatWentAndWhatStayed) {
  enum Machine { Installed, Corrupt, Empty };
  struct Case {
    const char* what;
    Machine machine;
    const char* environment;
    const char* arguments;
    int status;
    std::vector<const char*> said;
    std::vector<const char*> unsaid;
    bool filesAfter;
  };
  const Case cases[] = {
      {"help", Installed, "QL_MESSAGEBOX_ANSWERS=yes", "--help", 0, {"usage: qlbkqrmv"}, {"removed"}, true},
      {"an unknown argument", Installed, "QL_MESSAGEBOX_ANSWERS=yes", "--bogus", 2,
       {"unknown argument --bogus", "usage: qlbkqrmv"}, {"removed"}, true},
      {"declined", Installed, "", "", 1, {"declined: nothing removed"}, {"removed "}, true},
      {"an administrator", Installed, "QL_MESSAGEBOX_ANSWERS=yes", "", 0,
       {"removed the client driver qlbkqxnt", "removed the display tab's handler", "qlicd.dll",
        "kept the device key"},
       {"not removed", "kept the client driver"}, false},
      // A user removes the files; the registrations stay, so something it set
      // out to remove stayed.
      {"a user", Installed, "QL_MESSAGEBOX_ANSWERS=yes QL_ADMIN=0", "", 1,
       {"kept the client driver qlbkqxnt (OpenGLDrivers): only an administrator can remove it", "qlicd.dll",
        "the registrations stay: run qlbkqrmv as an administrator to remove them"},
       {"removed the client driver", "not removed"}, false},
      {"a corrupt registry", Corrupt, "QL_MESSAGEBOX_ANSWERS=yes", "", 1,
       {"not removed: the driver set's registrations (the registry cannot be read"},
       {"removed the client driver", "removed the driver set's registrations"}, false},
      {"nothing installed", Empty, "QL_MESSAGEBOX_ANSWERS=yes", "", 0, {"nothing of the driver set is installed"},
       {"removed"}, false},
  };
  qltest::PrivateMachine& machine = qltest::currentMachine();
  const std::string images = qlp::imageDirectory();
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string directory = machine.directory() + "/uninstall" + std::to_string(++number);
    const std::string place = "QL_ROOT='" + directory + "/c' QL_REGISTRY='" + directory + "/registry.qlr' ";
    std::filesystem::create_directories(directory + "/c");
    if (c.machine != Empty) {
      const ProgramRun install = runProgram(place + "'" + images + "/qlinstall' 2>&1");
      ASSERT_EQ(install.status, 0) << install.output;
    }
    if (c.machine == Corrupt) {
      std::FILE* file = std::fopen((directory + "/registry.qlr").c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fputs("not a registry\n", file);
      std::fclose(file);
    }
    const ProgramRun run =
        runProgram(place + c.environment + " '" + images + "/qlbkqrmv' " + c.arguments + " 2>&1");
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const char* text : c.said) EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    for (const char* text : c.unsaid) EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory + "/c")) {
      files += entry.is_regular_file();
    }
    EXPECT_EQ(files > 0, c.filesAfter) << run.output;
  }
}

// What the uninstaller prints and what the platform says on standard error
// (the message box, the restart at the end) come in the order they happened,
// with both streams on one pipe.
TEST(UninstallerProgramTest, ItsLinesAndThePlatformsComeInOrder) {
  const std::string directory = currentMachine().directory() + "/ordered";
  const std::string place = "QL_ROOT='" + directory + "/c' QL_REGISTRY='" + directory + "/registry.qlr' ";
  std::filesystem::create_directories(directory + "/c");
  const std::string images = qlp::imageDirectory();
  ASSERT_EQ(runProgram(place + "'" + images + "/qlinstall' 2>&1").status, 0);
  const ProgramRun run = runProgram(place + "QL_MESSAGEBOX_ANSWERS=yes '" + images + "/qlbkqrmv' 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  std::size_t at = 0;
  for (const char* line : {"qlbkqrmv: registry ", "[message box] WARNING: ", "  removed the client driver ",
                           "  restart requested\n", "qlplatform: the machine restarted: "}) {
    const std::size_t found = run.output.find(line);
    ASSERT_NE(found, std::string::npos) << line << "\n" << run.output;
    EXPECT_GE(found, at) << line << " comes too early:\n" << run.output;
    at = found;
  }
}

}  // namespace
}  // namespace qltest
