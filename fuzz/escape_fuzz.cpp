// Fuzzes the kernel OpenGL extension's escape dispatcher (OglEscape) through
// the window system's ExtEscape on a booted simulated board: the escape
// number, the sizes and the packet come from the input, with client memory
// at valid and invalid addresses (fuzz_input.h), on the desktop's DC or on a
// window with a pixel format, after an optional kernel context.
//
// Every escape must leave no client range secured and the display unlocked;
// every input runs as processes of its own, whose end must leave none of
// their driver objects and none of the extension's kernel memory behind.
//
// With QLFUZZ_TRACE set, every escape and its answer (and every other call)
// go to standard error:
//   QLFUZZ_TRACE=1 build-fuzz/image/escape_fuzz <input file>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "display/pdev.h"
#include "display/utility.h"
#include "dsm/dsm_command.h"
#include "escape/escape_send.h"
#include "escape/private_escape_codes.h"
#include "fuzz_machine.h"
#include "install.h"
#include "ogl_image.h"
#include "qlp/display.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/window_system.h"
#include "settings.h"
#include "win32/advapi32.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace qlfuzz {
namespace {

struct Program {
  HDC desktop;
  HWND window;
  HDC windowDc;
  bool windowChanged;  // a new standard window is due
  bool settingChanged;  // the kept registry is due
  bool settingsTaken;  // after a setting changed, an escape that takes the settings into what stays ran
  bool stereoTaken;  // after a setting changed, the stereo set-up read the settings
  // The windows that crowd the identifier slots; they stay open while the
  // inputs that ask for them follow one another and no change of a window
  // reached the strip of the screen they lie in.
  std::vector<HWND> crowd;
  bool crowdReached;  // a window or window region of the input touched the crowd's strip
  bool crowdChanging;  // the crowd itself opens or closes: its own events reach nothing
  // The first pixel format as the kept settings describe it: the standard
  // window and the crowd open under them, and take it without asking again.
  PIXELFORMATDESCRIPTOR firstFormat;
  bool firstFormatKnown;
  ClientMemory memory;
  OutputLog outputs;
  std::vector<DWORD> contexts;
  // A call's packet and output, their room kept from call to call (the
  // window system copies both for the receiver).
  std::vector<std::uint8_t> callInput;
  std::vector<std::uint8_t> callOutput;
  bool trace;  // QLFUZZ_TRACE set: every escape and its answer on standard error
  std::size_t kernelMemory;  // the extension's allocations between inputs
  std::size_t crowdKernelMemory;  // the same while the crowd is open
};

Program* g_program;

DWORD createBaseContext(Program& p) {
  QlCreateContextPacket packet{};
  packet.diPublic = p.memory.arenaAddress(kBaseDiPublic);
  packet.dsmPrivate = p.memory.arenaAddress(kBaseDsmPrivate);
  packet.dsmPublic = p.memory.arenaAddress(kBaseDsmPublic);
  packet.ogl = p.memory.arenaAddress(kBaseOglContext);
  QlWordOutput handle{};
  const QlEscapeOutcome outcome = qlSendOglCmd<QLCMD_CREATE_CONTEXT>(p.desktop, packet, &handle, sizeof handle);
  if (p.trace) std::fprintf(stderr, "base context: %d, id %u\n", outcome.answer, handle.value);
  return outcome.ok ? handle.value : 0;
}

// The base context made while every block the pool could give it is taken
// (by other clients): the context copies its buffers.
DWORD createCopyingContext(Program& p) {
  constexpr int kMostBlocks = 1024;
  PoolInterface& pool = *reinterpret_cast<PDev*>(qlp::primarySurface()->dhpdev)->board->info.poolInterface;
  std::vector<PoolBlock*> taken;
  for (PoolBlock* block = nullptr; taken.size() < kMostBlocks; taken.push_back(block)) {
    if (pool.allocBlock(pool.context, kPoolBlockFixed, QL_DSM_COMMAND_BUFFER_BYTES, &block) != 0 || block == nullptr) {
      break;
    }
  }
  const DWORD context = createBaseContext(p);
  for (PoolBlock* block : taken) pool.freeBlock(pool.context, block);
  return context;
}

void attachWindow(Program& p, DWORD context) {
  QlHeaderOnlyPacket packet{};
  QlEscapeOptions options;
  options.kernelContext = context;
  qlSendOglCmd<QLCMD_ATTACH_WINDOW>(p.windowDc, packet, nullptr, 0, options);
}

// The words of an OPENGL_CMD packet that name one of the input's contexts
// or processes.
void resolveContexts(const Program& p, std::vector<std::uint8_t>& input) {
  for (std::size_t at = 0; at + sizeof(DWORD) <= input.size(); at += sizeof(DWORD)) {
    DWORD word;
    std::memcpy(&word, input.data() + at, sizeof word);
    if (isContextRef(word)) {
      word = p.contexts.empty() ? 0 : p.contexts[(word & 0xFFFF) % p.contexts.size()];
    } else if (isProcessRef(word)) {
      word = inputProcess(word & 1);
    } else {
      continue;
    }
    std::memcpy(input.data() + at, &word, sizeof word);
  }
}

// The texture-memory manager's tables, through its dump: once the input's
// processes have ended, only the accumulation texture (process -1) may hold
// a sub-slot, every held half belongs to a descriptor that is occupied and
// lists it, and occupancy is the sub-slots' patterns. Its loops carry no
// coverage: they walk the same tables after every input and steer nothing.
__attribute__((no_sanitize("coverage"))) void checkTextureMemory(Program& p) {
  constexpr std::size_t kDescriptorWords = 53;
  constexpr std::size_t kPatterns = 2;
  constexpr std::size_t kUpperMap = 19;
  constexpr std::size_t kLowerMap = 23;
  constexpr std::uint32_t kFreeHalf = 0xFFFF;
  static std::vector<std::uint32_t>& descriptors = *new std::vector<std::uint32_t>(QL_TEXTURE_DUMP_DESCRIPTOR_WORDS);
  static std::vector<std::uint8_t>& records = *new std::vector<std::uint8_t>(QL_TEXTURE_DUMP_RECORD_BYTES);
  static std::vector<std::uint32_t>& blocks = *new std::vector<std::uint32_t>(QL_TEXTURE_DUMP_BLOCK_WORDS);
  constexpr std::uint32_t kNoProcess = 0xFFFFFFFF;
  QlTextureDumpStatePacket packet{};
  packet.descriptors = reinterpret_cast<ULONG_PTR>(descriptors.data());
  packet.records = reinterpret_cast<ULONG_PTR>(records.data());
  packet.blockMap = reinterpret_cast<ULONG_PTR>(blocks.data());
  // The dump writes its caller's records alone and leaves the others as they
  // were: asked as the process of none, it writes the accumulation
  // texture's, and a held sub-slot whose record stays cleared belongs to
  // some process. Only a record's holder is read, so only the holders are
  // cleared.
  constexpr std::size_t kRecordBytes = 100;
  for (std::size_t at = 0; at + sizeof(std::uint32_t) <= records.size(); at += kRecordBytes) {
    std::memset(records.data() + at, 0, sizeof(std::uint32_t));
  }
  const std::uint32_t process = qlp::currentProcess();
  qlp::setCurrentProcess(kNoProcess);
  const bool dumped = qlSendOglCmd<QLCMD_TEXTURE_DUMP_STATE>(p.desktop, packet, nullptr, 0).ok;
  qlp::setCurrentProcess(process);
  require(dumped, "the texture tables dumped");
  for (std::size_t d = 0; d < QL_TEXTURE_DUMP_DESCRIPTOR_WORDS / kDescriptorWords; ++d) {
    const std::uint32_t* words = descriptors.data() + d * kDescriptorWords;
    std::uint32_t occupancy = 0;
    for (std::size_t s = 0; s < 16; ++s) occupancy |= words[kPatterns + s];
    require(words[1] == occupancy, "a descriptor's occupancy is its sub-slots'");
    for (std::size_t s = 0; s < 16; ++s) {
      if (words[kPatterns + s] == 0) continue;
      std::uint32_t holder = 0;
      std::memcpy(&holder, records.data() + kRecordBytes * (16 * d + s), sizeof holder);
      require(holder == kNoProcess, "the ended processes hold no sub-slot");
    }
  }
  for (std::size_t b = 0; b < QL_TEXTURE_DUMP_BLOCK_WORDS; ++b) {
    for (const auto& [half, map] : {std::pair{blocks[b] >> 16, kUpperMap}, std::pair{blocks[b] & 0xFFFF, kLowerMap}}) {
      if (half == kFreeHalf) continue;
      const std::uint32_t* words = descriptors.data() + (half >> 4) % 256 * kDescriptorWords;
      require((words[map + b / 32] >> (b % 32) & 1) != 0, "a held half is in its descriptor's map");
      require(words[1] != 0, "no half is held by an empty descriptor");
    }
  }
}

// A write of the client into its own memory.
void clientWrite(const Program& p, std::span<const std::uint8_t> input) {
  std::uint64_t address = 0;
  if (input.size() < sizeof address) return;
  std::memcpy(&address, input.data(), sizeof address);
  address = p.memory.resolve(address, p.outputs);
  const std::span<const std::uint8_t> data = input.subspan(sizeof address);
  if (!p.memory.clientWritable(address, data.size())) return;
  std::copy(data.begin(), data.end(), reinterpret_cast<std::uint8_t*>(address));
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

// A window with a pixel format: `format` modulo the display's count, from
// 1, or the first format as `first` describes it; its DC in `dc`.
HWND windowWithFormat(int x, int y, int width, int height, unsigned format, const PIXELFORMATDESCRIPTOR* first,
                      HDC& dc) {
  HWND window = qlp::createWindow(x, y, width, height);
  require(window != nullptr, "a window");
  dc = GetDC(window);
  PIXELFORMATDESCRIPTOR descriptor{};
  int index = 1;
  if (first != nullptr) {
    descriptor = *first;
  } else {
    const int formats = DescribePixelFormat(dc, 1, sizeof descriptor, &descriptor);
    require(formats > 0, "pixel formats");
    index = 1 + static_cast<int>(format % static_cast<unsigned>(formats));
    require(DescribePixelFormat(dc, index, sizeof descriptor, &descriptor) > 0, "a pixel format");
  }
  require(SetPixelFormat(dc, index, &descriptor) == TRUE, "a window with a pixel format");
  require(qlp::windowObjectOf(window) != nullptr, "the window's window object");
  return window;
}

// The window in place of the one before (if any), which goes once the new
// one is there.
void newWindow(Program& p, int x, int y, int width, int height, unsigned format,
               const PIXELFORMATDESCRIPTOR* first = nullptr) {
  HDC dc = nullptr;
  HWND window = windowWithFormat(x, y, width, height, format, first, dc);
  if (p.window != nullptr) {
    ReleaseDC(p.window, p.windowDc);
    qlp::destroyWindow(p.window);
  }
  p.window = window;
  p.windowDc = dc;
}

// Windows that take the window-identifier slots (small, in a row along the
// top of the screen), of the first pixel format.
constexpr int kCrowdEdge = 16;

// Whether a rectangle on the screen touches the strip the crowd lies in.
bool inCrowdStrip(const RECT& r) {
  constexpr LONG kStripRight = static_cast<LONG>(kCrowdWindows) * kCrowdEdge;
  return r.left < r.right && r.top < r.bottom && r.left < kStripRight && r.right > 0 && r.top < kCrowdEdge &&
         r.bottom > 0;
}

// A window of the input that appears, moves or goes in the crowd's strip
// changes what the crowd's windows show (and so the kernel's records of
// them), whichever lies above.
void noteWindowEvent(Program& p, const qlp::WindowEvent& event) {
  if (p.crowdChanging || p.crowd.empty()) return;
  if (inCrowdStrip(event.before) || inCrowdStrip(event.after)) p.crowdReached = true;
}

void openCrowd(Program& p) {
  p.crowdChanging = true;
  for (unsigned i = 0; i < kCrowdWindows; ++i) {
    HDC dc = nullptr;
    p.crowd.push_back(
        windowWithFormat(static_cast<int>(i) * kCrowdEdge, 0, kCrowdEdge, kCrowdEdge, 0, &p.firstFormat, dc));
    ReleaseDC(p.crowd.back(), dc);
  }
  p.crowdChanging = false;
  p.crowdReached = false;
  p.crowdKernelMemory = qlp::kernelAllocations(qlkx::kOglTag);
}

void closeCrowd(Program& p) {
  p.crowdChanging = true;
  for (HWND window : p.crowd) qlp::destroyWindow(window);
  p.crowd.clear();
  p.crowdChanging = false;
  p.crowdReached = false;
}

// The crowd as the input asks, opened after the standard window as on a
// fresh machine. One left open by the input before serves again: nothing of
// an input reaches those windows unless a window of it touched their strip,
// and then they went with it. (A new standard window then lies above them;
// it lies apart, so both show what they showed.)
void crowdAsAsked(Program& p, bool wanted) {
  if (!wanted) {
    closeCrowd(p);
  } else if (p.crowd.empty()) {
    openCrowd(p);
  }
}

// The window the inputs begin with: wider than a 256-pixel tile, so that
// its operations still span two tiles, and only a few rows high, since what
// the driver does over a whole window (the software accumulation reads and
// writes every pixel through the screen aperture) costs by its area. An
// input that wants more makes it larger.
void standardWindow(Program& p) {
  constexpr int kX = 100;
  constexpr int kY = 100;
  constexpr int kWidth = 320;
  constexpr int kHeight = 24;
  newWindow(p, kX, kY, kWidth, kHeight, 0, p.firstFormatKnown ? &p.firstFormat : nullptr);
  p.windowChanged = false;
}

std::int16_t shortAt(std::span<const std::uint8_t> bytes, std::size_t index) {
  std::int16_t value = 0;
  if (bytes.size() >= (index + 1) * sizeof value) std::memcpy(&value, bytes.data() + index * sizeof value, sizeof value);
  return value;
}

// Adds to a visible region what of `rect` its rectangles leave: a region's
// rectangles lie apart, as GDI gives them, so that a region repeating a large
// rectangle does not paint the screen once for each. A rectangle spans at
// most kMostRegionExtent pixels each way (the board walks every row of a
// fill, on the screen or not); that still reaches past either edge of the
// screen from anywhere on it.
void addApart(std::vector<RECT>& region, RECT rect) {
  constexpr LONG kMostRegionExtent = 2048;
  rect.right = std::min(rect.right, rect.left + kMostRegionExtent);
  rect.bottom = std::min(rect.bottom, rect.top + kMostRegionExtent);
  std::vector<RECT> pieces;
  if (rect.left < rect.right && rect.top < rect.bottom) pieces.push_back(rect);
  for (const RECT& earlier : region) {
    std::vector<RECT> left;
    for (const RECT& r : pieces) {
      if (r.right <= earlier.left || earlier.right <= r.left || r.bottom <= earlier.top || earlier.bottom <= r.top) {
        left.push_back(r);
        continue;
      }
      // The bands above and below the earlier rectangle, then the parts
      // beside it.
      const LONG top = std::max(r.top, earlier.top);
      const LONG bottom = std::min(r.bottom, earlier.bottom);
      if (r.top < top) left.push_back(RECT{r.left, r.top, r.right, top});
      if (bottom < r.bottom) left.push_back(RECT{r.left, bottom, r.right, r.bottom});
      if (r.left < earlier.left) left.push_back(RECT{r.left, top, earlier.left, bottom});
      if (earlier.right < r.right) left.push_back(RECT{earlier.right, top, r.right, bottom});
    }
    pieces = std::move(left);
  }
  region.insert(region.end(), pieces.begin(), pieces.end());
}

// The user's OpenGL settings and the device key.
constexpr char kUserSettings[] = "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
constexpr char kDeviceKey[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";
constexpr std::size_t kLongestSettingText = 32;

void changeSetting(std::span<const std::uint8_t> input) {
  if (input.empty()) return;
  const qlkx::SettingRow& row = qlkx::kSettings[input[0] % std::size(qlkx::kSettings)];
  const std::span<const std::uint8_t> text = input.subspan(1, std::min(input.size() - 1, kLongestSettingText));
  // A setting "Device0:X" is the device key's value X.
  constexpr std::string_view kDevicePrefix = "Device0:";
  const std::string_view fullName = row.name;
  const bool deviceValue = fullName.starts_with(kDevicePrefix);
  const std::string name(deviceValue ? fullName.substr(kDevicePrefix.size()) : fullName);
  HKEY key = nullptr;
  if (RegCreateKeyExA(deviceValue ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, deviceValue ? kDeviceKey : kUserSettings,
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  if (text.empty()) {
    RegDeleteValueA(key, name.c_str());
  } else if (row.form == qlkx::SettingForm::Dword) {
    DWORD number = 0;
    std::memcpy(&number, text.data(), std::min(text.size(), sizeof number));
    RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  } else {
    std::string value(text.begin(), text.end());
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
  RegCloseKey(key);
}

// A call that changes what the escapes meet; false for an escape.
bool changeCall(Program& p, CallKind kind, std::span<const std::uint8_t> input) {
  constexpr std::size_t kMostRectangles = 16;
  switch (kind) {
    case CallKind::DesktopEscape:
    case CallKind::WindowEscape:
      return false;
    case CallKind::ClientWrite:
      clientWrite(p, input);
      break;
    case CallKind::MoveWindow:
      qlp::moveWindow(p.window, shortAt(input, 0), shortAt(input, 1), shortAt(input, 2), shortAt(input, 3));
      p.windowChanged = true;
      break;
    case CallKind::WindowRegion: {
      std::vector<RECT> region;
      for (std::size_t i = 0; i < kMostRectangles && (i + 1) * 4 * sizeof(std::int16_t) <= input.size(); ++i) {
        addApart(region, RECT{shortAt(input, 4 * i), shortAt(input, 4 * i + 1), shortAt(input, 4 * i + 2),
                              shortAt(input, 4 * i + 3)});
      }
      // A region is the window's visible part on the screen as it stands:
      // one in the crowd's strip paints over the crowd.
      for (const RECT& r : region) p.crowdReached = p.crowdReached || inCrowdStrip(r);
      qlp::setWindowRegion(p.window, &region);
      p.windowChanged = true;
      break;
    }
    case CallKind::SwapBuffers:
      SwapBuffers(p.windowDc);
      require(qlp::securedRanges() == 0, "a swap releases every client range it secured");
      break;
    case CallKind::OtherProcess:
      switchInputProcess();
      break;
    case CallKind::Setting:
      changeSetting(input);
      p.settingChanged = true;
      break;
    case CallKind::EndProcess:
      endCurrentProcess();
      break;
    case CallKind::NewWindow: {
      RECT at{};
      qlp::windowRect(p.window, &at);
      newWindow(p, at.left, at.top, at.right - at.left, at.bottom - at.top, input.empty() ? 0 : input[0]);
      p.windowChanged = true;
      break;
    }
  }
  return true;
}

// Whether an escape may take the settings into what outlives the input's
// processes: the colour tables and the hardware accumulation's tiles, at a
// reload of the colour settings, of a user colour table, and of the whole
// OpenGL image. Anything else that reads them (a pixel format, a context)
// reads them again at its next use. (A mode set loads them too; no input
// makes one.)
bool takesSettings(std::uint32_t escape, DWORD subCommand) {
  switch (static_cast<int>(escape)) {
    case OPENGL_CMD:
      return subCommand == QLCMD_RELOAD_COLOR_SETTINGS;
    case QLESC_LOAD_COLOR_TABLE:
    case QLESC_RESET_COLOR_TABLE:
    case static_cast<int>(QLESC_RELOAD_OPENGL):
      return true;
    default:
      return false;
  }
}

// Whether an escape sets up stereo from the settings: whether the board
// shows stereo (and so the pixel formats offered) outlives the input.
bool setsUpStereo(std::uint32_t escape, DWORD subCommand) {
  return (escape == static_cast<std::uint32_t>(OPENGL_CMD) && subCommand == QLCMD_SETUP_STEREO) ||
         escape == static_cast<std::uint32_t>(QLESC_RELOAD_OPENGL);
}

void runCall(Program& p, Reader& in) {
  const CallKind kind = callKind(in.take<std::uint8_t>());
  const auto escape = in.take<std::uint32_t>();
  const std::size_t inputSize = in.size();
  const std::size_t outputSize = in.size();
  std::vector<std::uint8_t>& input = p.callInput;
  const std::span<const std::uint8_t> given = in.bytes(inputSize);
  input.assign(given.begin(), given.end());
  input.resize(inputSize);  // the bytes past the input's end are 0
  if (changeCall(p, kind, input)) {
    if (p.trace) std::fprintf(stderr, "call %u with %zu bytes\n", static_cast<unsigned>(kind), input.size());
    return;
  }
  p.memory.resolveWords(input, p.outputs);
  if (escape == static_cast<std::uint32_t>(OPENGL_CMD)) {
    resolveContexts(p, input);
    // A context id put into the upper half of a pointer-sized field makes an
    // address of it (id << 32), which grows into the program's heap as the
    // ids grow over a long run. The header's words are no client addresses.
    p.memory.dropForeignWords(std::span(input).subspan(std::min(input.size(), sizeof(OglCmdHeader))));
  }
  std::vector<std::uint8_t>& output = p.callOutput;
  output.assign(outputSize, 0);
  DWORD subCommand = 0;
  std::copy_n(input.begin(), std::min(input.size(), sizeof subCommand), reinterpret_cast<std::uint8_t*>(&subCommand));
  if (p.settingChanged && takesSettings(escape, subCommand)) p.settingsTaken = true;
  if (p.settingChanged && setsUpStereo(escape, subCommand)) p.stereoTaken = true;

  HDC dc = kind == CallKind::WindowEscape ? p.windowDc : p.desktop;
  const int answer = ExtEscape(dc, static_cast<int>(escape), static_cast<int>(input.size()),
                               reinterpret_cast<LPCSTR>(input.data()), static_cast<int>(output.size()),
                               reinterpret_cast<LPSTR>(output.data()));
  require(qlp::securedRanges() == 0, "an escape releases every client range it secured");
  require(!qlp::displayLockHeld(), "an escape releases the display");
  if (p.trace) {
    std::fprintf(stderr, "escape %u (%u) in %zu out %zu: %d;", escape, subCommand, input.size(), output.size(), answer);
    for (std::size_t i = 0; i < std::min<std::size_t>(output.size(), 32); ++i) std::fprintf(stderr, " %02x", output[i]);
    std::fprintf(stderr, "\n");
  }
  if (escape == static_cast<std::uint32_t>(OPENGL_CMD)) {
    noteCreated(p, input, output, answer);
    // A window keeps its accumulation buffer while it lives: a new standard
    // window gives it back.
    if (subCommand == QLCMD_ACCUM) p.windowChanged = true;
  }
  p.outputs.append(output);
}

// The display boots in its smallest mode of the installed depth: whatever
// an input paints or copies across the screen (the identifier plane of a
// window's region, a clear) costs under half of what it would at the
// installed size, and the standard window and the crowd still fit.
void useSmallDisplay() {
  constexpr DWORD kWidth = 640;
  constexpr DWORD kHeight = 480;
  constexpr DWORD kRefresh = 60;
  HKEY key = nullptr;
  require(RegCreateKeyExA(HKEY_LOCAL_MACHINE, qlinstall::kDisplaySettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) == ERROR_SUCCESS,
          "the display's settings key");
  for (const auto& [name, value] : {std::pair{"DefaultSettings.XResolution", kWidth},
                                    std::pair{"DefaultSettings.YResolution", kHeight},
                                    std::pair{"DefaultSettings.VRefresh", kRefresh}}) {
    require(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                ERROR_SUCCESS,
            "the display's mode");
  }
  RegCloseKey(key);
}

}  // namespace
}  // namespace qlfuzz

using namespace qlfuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  defaultOptions(argc, argv);
  usePrivateMachine();
  require(qlinstall::install().ok(), "the driver set installed");
  useSmallDisplay();
  g_program = new Program{};
  Program& p = *g_program;
  p.trace = std::getenv("QLFUZZ_TRACE") != nullptr;
  p.desktop = GetDC(nullptr);
  // The first escape boots the display and binds the extension.
  DWORD query = OPENGL_CMD;
  require(ExtEscape(p.desktop, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), 0, nullptr) == 1,
          "the display boots with the kernel OpenGL extension");
  standardWindow(p);
  require(DescribePixelFormat(p.windowDc, 1, sizeof p.firstFormat, &p.firstFormat) > 0, "the first pixel format");
  p.firstFormatKnown = true;
  qlp::subscribeWindowEvents([&p](const qlp::WindowEvent& event) { noteWindowEvent(p, event); });
  keepRegistry();
  p.kernelMemory = qlp::kernelAllocations(qlkx::kOglTag);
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

  // The crowd goes before the input's processes begin, as it went after
  // theirs ended.
  if ((setup & kSetupCrowd) == 0) crowdAsAsked(p, false);
  beginInputProcess();
  if ((setup & kSetupCrowd) != 0) crowdAsAsked(p, true);
  if ((setup & kSetupCreateContext) != 0) {
    const DWORD context = (setup & kSetupCopyMode) != 0 ? createCopyingContext(p) : createBaseContext(p);
    if (context != 0) {
      p.contexts.push_back(context);
      if ((setup & kSetupAttachWindow) != 0) attachWindow(p, context);
    }
  }
  for (std::size_t call = 0; call < kMaxCalls && !in.done(); ++call) runCall(p, in);
  endInputProcess();
  checkTextureMemory(p);
  if (p.crowdReached) closeCrowd(p);
  if (p.settingChanged) restoreRegistry();
  if (p.settingsTaken) {
    // What the extension took from the changed settings (the colour tables,
    // the hardware accumulation's tiles) taken again from the kept ones.
    typename QlOglCmd<QLCMD_RELOAD_COLOR_SETTINGS>::Packet reload{};
    qlSendOglCmd<QLCMD_RELOAD_COLOR_SETTINGS>(p.desktop, reload, nullptr, 0);
  }
  if (p.stereoTaken) {
    // Stereo as the kept settings ask (a genlock, once on, stays on: the
    // set-up never clears it).
    typename QlOglCmd<QLCMD_SETUP_STEREO>::Packet stereo{};
    qlSendOglCmd<QLCMD_SETUP_STEREO>(p.desktop, stereo, nullptr, 0);
  }
  p.settingChanged = false;
  p.settingsTaken = false;
  p.stereoTaken = false;
  if (p.windowChanged) standardWindow(p);
  require(qlp::kernelAllocations(qlkx::kOglTag) == (p.crowd.empty() ? p.kernelMemory : p.crowdKernelMemory),
          "the end of its process gives back every allocation the input caused");
  return 0;
}
