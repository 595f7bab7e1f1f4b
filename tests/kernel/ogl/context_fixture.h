// Kernel contexts on the booted display: a client (its private record, a
// window with a pixel format and its device context) creates a context and
// sends the device module's escapes with the shared sender, as the module
// does; tests read what the board executed and what the CPU wrote.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "dsm/dsm_private_context.h"
#include "escape/escape_send.h"
#include "kernel_context.h"
#include "kx_fixture.h"
#include "qlp/board/machine.h"

namespace qltest {

// One GL context's records in client memory.
struct ClientContext {
  std::unique_ptr<DsmPrivateContext> record = std::make_unique<DsmPrivateContext>();
  DWORD id = 0;
  HDC dc = nullptr;
};

class KxContextTest : public KxWindowTest {
 protected:
  void SetUp() override {
    KxWindowTest::SetUp();
    ASSERT_TRUE(boot(1280, 1024, 32));
  }

  HWND openGlWindow(int x, int y, int width, int height, int format = 1) {
    HWND window = qlp::createWindow(x, y, width, height);
    if (window == nullptr || !setFormat(window, format)) return nullptr;
    return window;
  }

  template <DWORD SubCommand>
  QlEscapeOutcome send(const ClientContext& client, typename QlOglCmd<SubCommand>::Packet& packet,
                       void* output = nullptr, int outputSize = 0) {
    QlEscapeOptions options;
    options.kernelContext = client.id;
    return qlSendOglCmd<SubCommand>(client.dc, packet, output, outputSize, options);
  }
  // Without an output of its own, the sender's gets room for any answer.
  template <DWORD SubCommand>
  QlEscapeOutcome send(const ClientContext& client) {
    typename QlOglCmd<SubCommand>::Packet packet{};
    QlWord20Output output{};
    return send<SubCommand>(client, packet, &output, sizeof output);
  }

  // A context for the client's record, made on `dc`; its answer.
  int create(ClientContext& client, HDC dc) {
    client.dc = dc;
    QlCreateContextPacket packet{};
    packet.dsmPrivate = reinterpret_cast<ULONG_PTR>(client.record.get());
    packet.diPublic = 0x1000;
    packet.ogl = 0x2000;
    packet.dsmPublic = 0x3000;
    QlWordOutput output{};
    const QlEscapeOutcome outcome = qlSendOglCmd<QLCMD_CREATE_CONTEXT>(dc, packet, &output, sizeof output);
    client.id = output.value;
    return outcome.answer;
  }
  // A context drawing into the window.
  void attach(ClientContext& client, HWND window) {
    ASSERT_EQ(create(client, dcOf(window)), 1);
    ASSERT_TRUE(send<QLCMD_ATTACH_WINDOW>(client).ok);
  }
  // The client's two DMA buffers.
  QlDmaBuffersOutput buffers(const ClientContext& client) {
    QlHeaderOnlyPacket packet{};
    QlDmaBuffersOutput output{};
    EXPECT_TRUE(send<QLCMD_GET_DMA_BUFFERS>(client, packet, &output, sizeof output).ok);
    return output;
  }

  // The client's scissor box set and enabled.
  void scissor(const ClientContext& client, LONG x, LONG y, LONG width, LONG height) {
    QlRectPacket box{};
    box.x = x;
    box.y = y;
    box.width = width;
    box.height = height;
    ASSERT_TRUE(send<QLCMD_SET_SCISSOR_BOX>(client, box).ok);
    QlScissorEnablePacket enable{};
    enable.enable = 1;
    ASSERT_TRUE(send<QLCMD_SET_SCISSOR_ENABLE>(client, enable).ok);
  }

  // The context behind the client's id (the test's view of the kernel).
  static qlkx::KernelContext* contextOf(const ClientContext& client) {
    for (qlkx::KernelContext* c = kx().contexts; c != nullptr; c = c->nextOfBoard) {
      if (reinterpret_cast<std::uintptr_t>(c->handle) == client.id) return c;
    }
    return nullptr;
  }

  // The window's clip list replaced by these rectangles (ten to a node), as
  // a client-region notice would leave it.
  static void setClipList(qlkx::WindowRecord& window, const std::vector<RECTL>& rects) {
    qlkx::freeClipList(window);
    qlkx::ClipNode** link = &window.clipList;
    for (std::size_t i = 0; i < rects.size(); i += qlkx::kClipBlockRects) {
      auto* node = static_cast<qlkx::ClipNode*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(qlkx::ClipNode), kOglTag));
      const std::size_t n = std::min(rects.size() - i, qlkx::kClipBlockRects);
      node->block.count = static_cast<ULONG>(n);
      std::copy_n(rects.begin() + static_cast<std::ptrdiff_t>(i), n, node->block.rects);
      *link = node;
      link = &node->next;
    }
    window.clipRectCount = static_cast<ULONG>(rects.size());
    window.clipChanged = 1;
  }

  // The register writes the engine executed since the log was cleared,
  // without the pool's fences.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> executed() {
    constexpr std::uint32_t kFenceDestination = 0x2D407C;
    constexpr std::uint32_t kFenceData = 0x2D4080;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const board::RegWrite& w : hw().executedWrites()) {
      if (w.reg != kFenceDestination && w.reg != kFenceData) out.emplace_back(w.reg, w.value);
    }
    return out;
  }
  // What the CPU wrote to registers since the log was cleared.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> cpuWrites() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const board::LogEntry& e : hw().log()) {
      if (e.access == board::Access::Write) out.emplace_back(e.offset, e.value);
    }
    return out;
  }

  // Views of physical memory the process holds.
  static std::size_t viewsOf(std::uint32_t process) {
    const auto mappings = board::machine().mappings();
    return static_cast<std::size_t>(
        std::count_if(mappings.begin(), mappings.end(), [&](const board::Mapping& m) { return m.process == process; }));
  }
};

// A client whose context draws into a window at (100, 100), 400 x 300.
class KxAttachedTest : public KxContextTest {
 protected:
  void SetUp() override {
    KxContextTest::SetUp();
    window_ = openGlWindow(100, 100, 400, 300);
    ASSERT_NE(window_, nullptr);
    attach(client_, window_);
  }

  HWND window_ = nullptr;
  ClientContext client_;
};

using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

}  // namespace qltest
