// Fuzzes the kernel OpenGL extension's escape dispatcher (OglEscape) through
// the window system's ExtEscape on a booted simulated board: the escape
// number, the sizes and the packet come from the input, with client memory
// at valid and invalid addresses (fuzz_input.h), on the desktop's DC or on a
// window with a pixel format, after an optional kernel context.
//
// Every escape must leave no client range secured and the display unlocked;
// every input runs as a process of its own, whose end must leave none of its
// driver objects behind.
#include <algorithm>
#include <cstring>
#include <vector>

#include "escape/escape_send.h"
#include "fuzz_machine.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/window_system.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace qlfuzz {
namespace {

constexpr char kDeviceKey[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";

// The helper images as installation names them in the device key.
constexpr const char* kHelperValues[][2] = {
    {"QlUtils.DriverName", "qlbkqxut"},   {"QlUtils.EntryPoint", "QlUtilsInitInterface"},
    {"DirectDraw.DriverName", "qlbkqdrw"}, {"DirectDraw.EntryPoint", "fp12_init_if"},
    {"OpenGL.DriverName", "qlbkqxkx"},     {"OpenGL.EntryPoint", "fp14_init"},
};

struct Program {
  HDC desktop;
  HDC window;
  ClientMemory memory;
  OutputLog outputs;
  std::vector<DWORD> contexts;
};

Program* g_program;

DWORD createBaseContext(Program& p) {
  QlCreateContextPacket packet{};
  packet.diPublic = p.memory.arenaAddress(kBaseDiPublic);
  packet.dsmPrivate = p.memory.arenaAddress(kBaseDsmPrivate);
  packet.dsmPublic = p.memory.arenaAddress(kBaseDsmPublic);
  packet.ogl = p.memory.arenaAddress(kBaseOglContext);
  QlWordOutput handle{};
  if (!qlSendOglCmd<QLCMD_CREATE_CONTEXT>(p.desktop, packet, &handle, sizeof handle).ok) return 0;
  return handle.value;
}

void attachWindow(Program& p, DWORD context) {
  QlHeaderOnlyPacket packet{};
  QlEscapeOptions options;
  options.kernelContext = context;
  qlSendOglCmd<QLCMD_ATTACH_WINDOW>(p.window, packet, nullptr, 0, options);
}

// The kernel-context word of an OPENGL_CMD packet that names one of the
// input's contexts.
void resolveContext(const Program& p, std::vector<std::uint8_t>& input) {
  constexpr std::size_t at = offsetof(OglCmdHeader, kernelContext);
  if (input.size() < at + sizeof(DWORD)) return;
  DWORD word;
  std::memcpy(&word, input.data() + at, sizeof word);
  if (!isContextRef(word)) return;
  word = p.contexts.empty() ? 0 : p.contexts[(word & 0xFFFF) % p.contexts.size()];
  std::memcpy(input.data() + at, &word, sizeof word);
}

// A context that QLCMD_CREATE_CONTEXT answered joins the input's contexts.
void noteCreated(Program& p, const std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& output,
                 int answer) {
  DWORD subCommand = 0;
  if (answer != 1 || input.size() < sizeof subCommand || output.size() < sizeof(QlWordOutput)) return;
  std::memcpy(&subCommand, input.data(), sizeof subCommand);
  if (subCommand != QLCMD_CREATE_CONTEXT) return;
  QlWordOutput handle;
  std::memcpy(&handle, output.data(), sizeof handle);
  p.contexts.push_back(handle.value);
}

void runCall(Program& p, Reader& in) {
  const auto target = in.take<std::uint8_t>();
  const auto escape = in.take<std::uint32_t>();
  const std::size_t inputSize = in.take<std::uint16_t>() % (kMaxBuffer + 1);
  const std::size_t outputSize = in.take<std::uint16_t>() % (kMaxBuffer + 1);
  std::vector<std::uint8_t> input(inputSize);
  const std::span<const std::uint8_t> bytes = in.bytes(inputSize);
  std::copy(bytes.begin(), bytes.end(), input.begin());
  p.memory.resolveWords(input, p.outputs);
  if (escape == static_cast<std::uint32_t>(OPENGL_CMD)) resolveContext(p, input);
  std::vector<std::uint8_t> output(outputSize);

  HDC dc = (target & kCallOnWindow) != 0 ? p.window : p.desktop;
  const int answer = ExtEscape(dc, static_cast<int>(escape), static_cast<int>(input.size()),
                               reinterpret_cast<LPCSTR>(input.data()), static_cast<int>(output.size()),
                               reinterpret_cast<LPSTR>(output.data()));
  require(qlp::securedRanges() == 0, "an escape releases every client range it secured");
  require(!qlp::displayLockHeld(), "an escape releases the display");
  if (escape == static_cast<std::uint32_t>(OPENGL_CMD)) noteCreated(p, input, output, answer);
  p.outputs.append(output);
}

}  // namespace
}  // namespace qlfuzz

using namespace qlfuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  usePrivateMachine();
  for (const auto& [name, value] : kHelperValues) setMachineText(kDeviceKey, name, value);
  g_program = new Program{};
  Program& p = *g_program;
  p.desktop = GetDC(nullptr);
  // The first escape boots the display and binds the extension.
  DWORD query = OPENGL_CMD;
  require(ExtEscape(p.desktop, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), 0, nullptr) == 1,
          "the display boots with the kernel OpenGL extension");
  HWND window = qlp::createWindow(100, 100, 320, 240);
  p.window = GetDC(window);
  PIXELFORMATDESCRIPTOR descriptor{};
  require(DescribePixelFormat(p.window, 1, sizeof descriptor, &descriptor) > 0, "pixel formats");
  require(SetPixelFormat(p.window, 1, &descriptor) == TRUE, "a window with a pixel format");
  require(qlp::windowObjectOf(window) != nullptr, "the window's window object");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program& p = *g_program;
  Reader in(std::span(data, size));
  p.outputs.clear();
  p.contexts.clear();
  const auto setup = in.take<std::uint8_t>();
  const std::size_t arenaBytes = in.take<std::uint16_t>();
  p.memory.load(in.bytes(arenaBytes), p.outputs);

  beginInputProcess();
  if ((setup & kSetupCreateContext) != 0) {
    if (DWORD context = createBaseContext(p); context != 0) {
      p.contexts.push_back(context);
      if ((setup & kSetupAttachWindow) != 0) attachWindow(p, context);
    }
  }
  for (std::size_t call = 0; call < kMaxCalls && !in.done(); ++call) runCall(p, in);
  endInputProcess();
  return 0;
}
