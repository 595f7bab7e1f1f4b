// A device-module private record for the benchmarks: two command buffers,
// the module's current record (single-threaded mirror), its escapes on a
// window's DC answered by a stand-in that takes submissions at once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "dsm/dsm_command.h"
#include "escape/ogl_cmd.h"
#include "icd/icd_exports.h"
#include "qlp/window_system.h"
#include "support/fake_escape_endpoint.h"
#include "win32/user32.h"

namespace qlbench {

class DsmCommandRecord {
 public:
  DsmCommandRecord() {
    constexpr std::size_t kBytes = (sizeof(DsmPrivateContext) + 31) / 32 * 32;
    record_ = static_cast<DsmPrivateContext*>(std::aligned_alloc(32, kBytes));
    std::memset(static_cast<void*>(record_), 0, sizeof(DsmPrivateContext));
    for (auto& buffer : buffers_) {
      buffer = static_cast<DWORD*>(std::aligned_alloc(4096, QL_DSM_COMMAND_BUFFER_BYTES));
      std::memset(buffer, 0, QL_DSM_COMMAND_BUFFER_BYTES);
    }
    qlp::resetWindowSystem();
    endpoint_ = std::make_unique<qltest::FakeEscapeEndpoint>();
    endpoint_->handle(QLCMD_SUBMIT_DMA_BUFFER, [this](qlp::EscapeCall& call) {
      ++submissions_;
      QlSubmitDmaBufferPacket packet{};
      if (call.input.size() >= sizeof packet) {
        std::memcpy(&packet, call.input.data(), sizeof packet);
        submittedBytes_ += packet.bufferBytes;
        if (observer_) observer_(reinterpret_cast<const DWORD*>(packet.bufferStart), packet.bufferBytes);
      }
      return 1;
    });
    window_ = qlp::createWindow(0, 0, 640, 480);
    record_->hdc = GetDC(window_);
    record_->kernelContext = 1;
    record_->dmaBuffers[0] = buffers_[0];
    record_->dmaBuffers[1] = buffers_[1];
    record_->cmdStart = buffers_[0];
    record_->cmdPtr = buffers_[0];
    record_->cmdSize = QL_DSM_COMMAND_BUFFER_BYTES;
    record_->cmdEnd = buffers_[0] + (QL_DSM_COMMAND_BUFFER_BYTES - QL_DSM_CALL_BYTES) / sizeof(DWORD);
    savedSingle_ = _qlOgl_singleThreaded.load();
    savedMirror_ = _qlDsm_privateContext.load();
    _qlOgl_singleThreaded.store(1);
    _qlDsm_privateContext.store(record_);
  }
  ~DsmCommandRecord() {
    _qlOgl_singleThreaded.store(savedSingle_);
    _qlDsm_privateContext.store(savedMirror_);
    endpoint_.reset();
    qlp::resetWindowSystem();
    for (auto* buffer : buffers_) std::free(buffer);
    std::free(record_);
  }
  DsmCommandRecord(const DsmCommandRecord&) = delete;
  DsmCommandRecord& operator=(const DsmCommandRecord&) = delete;

  DsmPrivateContext* record() const { return record_; }
  std::uint64_t submissions() const { return submissions_; }
  // The bytes of every buffer submitted so far.
  std::uint64_t submittedBytes() const { return submittedBytes_; }
  // Called with each buffer submitted from now on (its words and its length
  // in bytes); a null observer stops the calls.
  void observe(std::function<void(const DWORD* words, std::size_t bytes)> observer) { observer_ = std::move(observer); }
  // The stand-in's own log of escapes, emptied between iterations' batches.
  void forget() { endpoint_->clearRecords(); }

 private:
  DsmPrivateContext* record_ = nullptr;
  DWORD* buffers_[2] = {};
  std::unique_ptr<qltest::FakeEscapeEndpoint> endpoint_;
  HWND window_ = nullptr;
  std::uint64_t submissions_ = 0;
  std::uint64_t submittedBytes_ = 0;
  std::function<void(const DWORD*, std::size_t)> observer_;
  std::uint8_t savedSingle_ = 1;
  DsmPrivateContext* savedMirror_ = nullptr;
};

}  // namespace qlbench
