// Whole 1024 x 768 GL_RGBA / GL_UNSIGNED_BYTE reads and draws through the
// escape on the simulated board (the real display driver and kernel OpenGL
// extension, the demo's window and context), beside memcpy of the same
// client bytes and beside the securing of the client image alone. Items are
// pixels, except for the securing of the private record.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ddk/eng.h"
#include "dsm/dsm_private_context.h"
#include "escape/escape_send.h"
#include "memcpy_reference.h"
#include "qlp/board/machine.h"
#include "road.h"
#include "support/private_machine.h"
#include "win32/kernel32.h"

namespace {

constexpr DWORD kWidth = 1024;
constexpr DWORD kHeight = 768;
constexpr std::size_t kImageBytes = std::size_t{kWidth} * kHeight * 4;

// The demo's road, open, with the kernel's id of its context.
class PixelRoad {
 public:
  explicit PixelRoad(benchmark::State& state) {
    if (qldemo::StepResult failure = road_.open()) {
      const std::string message = "the road fails at \"" + failure->step + "\": " + failure->detail;
      state.SkipWithError(message.c_str());
      return;
    }
    HMODULE icd = LoadLibraryA("qlicd");
    auto* current = reinterpret_cast<std::atomic<DsmPrivateContext*>*>(
        reinterpret_cast<void*>(GetProcAddress(icd, "_qlDsm_privateContext")));
    DsmPrivateContext* record = current != nullptr ? current->load() : nullptr;
    if (record == nullptr || record->kernelContext == 0) {
      state.SkipWithError("no kernel context");
      return;
    }
    options_.kernelContext = record->kernelContext;
    board().clearLog();
    board().setLogCapacity(0);
    ready_ = true;
  }
  ~PixelRoad() { road_.close(); }

  bool ready() const { return ready_; }
  static qlp::board::Board& board() { return qlp::board::machine().board(0); }

  bool read(void* pixels) {
    QlReadPixelsPacket p{};
    p.store.alignment = 4;
    p.sourceLayout = QL_FB_LAYOUT_RGB888;
    p.width = kWidth;
    p.height = kHeight;
    p.format = GL_RGBA;
    p.type = GL_UNSIGNED_BYTE;
    p.pixels = reinterpret_cast<ULONG_PTR>(pixels);
    return qlSendOglCmd<QLCMD_READ_PIXELS>(road_.dc(), p, nullptr, 0, options_).ok;
  }

  bool draw(const void* pixels) {
    QlDrawPixelsPacket p{};
    p.store.alignment = 4;
    p.width = kWidth;
    p.height = kHeight;
    p.format = GL_RGBA;
    p.type = GL_UNSIGNED_BYTE;
    p.flags = QL_DRAWPIX_FLAG_RGBA;
    p.zoomX = 0x10000;
    p.zoomY = 0x10000;
    p.pixels = reinterpret_cast<ULONG_PTR>(pixels);
    return qlSendOglCmd<QLCMD_DRAW_PIXELS>(road_.dc(), p, nullptr, 0, options_).ok;
  }

 private:
  qltest::PrivateMachine machine_;
  qldemo::Road road_;
  QlEscapeOptions options_;
  bool ready_ = false;
};

void pixels(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kImageBytes));
}

void ReadPixelsRequest(benchmark::State& state) {
  PixelRoad road(state);
  if (!road.ready()) return;
  std::vector<std::uint8_t> image(kImageBytes);
  for (auto _ : state) {
    if (!road.read(image.data())) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(image.data());
  }
  pixels(state);
}
BENCHMARK(ReadPixelsRequest)->Unit(benchmark::kMillisecond);

void DrawPixelsRequest(benchmark::State& state) {
  PixelRoad road(state);
  if (!road.ready()) return;
  std::vector<std::uint8_t> image(kImageBytes, 0x5A);
  for (auto _ : state) {
    if (!road.draw(image.data())) state.SkipWithError("the draw failed");
  }
  if (!PixelRoad::board().streamFaults().empty()) state.SkipWithError("the board reported stream faults");
  pixels(state);
}
BENCHMARK(DrawPixelsRequest)->Unit(benchmark::kMillisecond);

// The securing stand-in's part of a request: the client image secured and
// released once.
void SecureImage(benchmark::State& state) {
  std::vector<std::uint8_t> image(kImageBytes);
  for (auto _ : state) {
    HANDLE secured = EngSecureMem(image.data(), static_cast<ULONG>(image.size()), PAGE_READWRITE);
    if (secured == nullptr) state.SkipWithError("the image was not secured");
    EngUnsecureMem(secured);
  }
  pixels(state);
}
BENCHMARK(SecureImage)->Unit(benchmark::kMillisecond);

void MemcpyImage(benchmark::State& state) {
  memcpyReference(state, kImageBytes);
  pixels(state);
}
BENCHMARK(MemcpyImage)->Unit(benchmark::kMillisecond);

// What every command-buffer submission pays the securing stand-in: the
// device module's private record, on the heap, secured for writing and
// released while the demo's road is open (the machine holding its mappings),
// beside memcpy of the record's bytes. Items are securings.
void SecureRecord(benchmark::State& state) {
  PixelRoad road(state);
  if (!road.ready()) return;
  std::vector<std::uint8_t> record(sizeof(DsmPrivateContext));
  for (auto _ : state) {
    HANDLE secured = EngSecureMem(record.data(), static_cast<ULONG>(record.size()), PAGE_READWRITE);
    if (secured == nullptr) state.SkipWithError("the record was not secured");
    EngUnsecureMem(secured);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(SecureRecord);

void MemcpyRecord(benchmark::State& state) {
  memcpyReference(state, sizeof(DsmPrivateContext));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(MemcpyRecord);

}  // namespace

BENCHMARK_MAIN();
