/*
 * Answers driver escapes from tables that a test fills, and logs each one with its result. The
 * registered callback reads the sub-command and calls answer, which sorts by escape code; an
 * OPENGL_CMD packet passes queued answers, a fixed answer and a test handler, in that order,
 * before command handles it, with deviceCommand as the fallback. One mutex guards the tables and
 * the logs. registerValue, keepBatch, attachWindow and deviceCommand expect the caller to hold it
 * and do not lock, because std::mutex is not recursive.
 */
#include "fake_escape_endpoint.h"

#include <algorithm>
#include <string_view>

#include "escape/private_escapes.h"
#include "qlp/window_system.h"
#include "win32/opengl32.h"

namespace qltest {

FakeEscapeEndpoint::FakeEscapeEndpoint() {
  // The callback holds a bare this pointer, so the registration must not outlive the object; the
  // destructor replaces it with an empty function.
  qlp::registerEscapeEndpoint([this](qlp::EscapeCall& call) {
    DWORD subCommand = 0;
    if (call.code == OPENGL_CMD && call.input.size() >= sizeof subCommand) {
      std::memcpy(&subCommand, call.input.data(), sizeof subCommand);
    }
    int result = answer(call, subCommand);
    // Locked after answer has returned, since answer takes the same mutex itself. A handler that
    // calls records() therefore does not find its own packet there, and concurrent escapes are
    // logged in the order they finish.
    std::lock_guard lock(mutex_);
    records_.push_back(EscapeRecord{call.dc, call.window, call.code, subCommand,
                                    std::vector<std::byte>(call.input.begin(), call.input.end()),
                                    call.output.size(), result});
    return result;
  });
}

FakeEscapeEndpoint::~FakeEscapeEndpoint() { qlp::registerEscapeEndpoint({}); }

void FakeEscapeEndpoint::setDriverName(std::u16string name) {
  std::lock_guard lock(mutex_);
  driverName_ = std::move(name);
}

void FakeEscapeEndpoint::setDsmName(std::string name) {
  std::lock_guard lock(mutex_);
  dsmName_ = std::move(name);
}

void FakeEscapeEndpoint::setUserSetting(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  userSettings_[name] = value;
}

void FakeEscapeEndpoint::setMachineSetting(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  machineSettings_[name] = value;
}

void FakeEscapeEndpoint::setDeviceValue(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  deviceValues_[name] = value;
}

void FakeEscapeEndpoint::clearSettings() {
  std::lock_guard lock(mutex_);
  userSettings_.clear();
  machineSettings_.clear();
  deviceValues_.clear();
}

void FakeEscapeEndpoint::setDoubleBufferedOverlay(bool on) {
  std::lock_guard lock(mutex_);
  doubleBufferedOverlay_ = on;
}

void FakeEscapeEndpoint::queueAnswers(DWORD subCommand, std::vector<int> answers) {
  std::lock_guard lock(mutex_);
  auto& queue = queued_[subCommand];
  queue.insert(queue.end(), answers.begin(), answers.end());
}

// Queued answers still come first; the fixed answer takes over once the queue is empty, and it
// hides a handler set for the sub-command.
void FakeEscapeEndpoint::alwaysAnswer(DWORD subCommand, std::optional<int> answer) {
  std::lock_guard lock(mutex_);
  if (answer) {
    always_[subCommand] = *answer;
  } else {
    always_.erase(subCommand);
  }
}

void FakeEscapeEndpoint::handle(DWORD subCommand, std::function<int(qlp::EscapeCall&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_[subCommand] = std::move(handler);
}

// Takes effect in deviceCommand, so a sub-command with its own case in command, such as
// QLCMD_GET_DSM_NAME, ignores these words.
void FakeEscapeEndpoint::setOutput(DWORD subCommand, std::vector<DWORD> words) {
  std::lock_guard lock(mutex_);
  outputs_[subCommand] = std::move(words);
}

void FakeEscapeEndpoint::setRegister(DWORD offset, DWORD value) {
  std::lock_guard lock(mutex_);
  registers_[offset] = value;
}

void FakeEscapeEndpoint::queuePrivateAnswers(int code, std::vector<int> answers) {
  std::lock_guard lock(mutex_);
  auto& queue = privateQueued_[code];
  queue.insert(queue.end(), answers.begin(), answers.end());
}

// The caller holds the mutex. Presence in the table decides, not the value: setRegister(0x922008,
// 0) makes the capability register read 0 instead of the default 0x80000.
DWORD FakeEscapeEndpoint::registerValue(DWORD offset) const {
  constexpr DWORD kCapabilityRegister = 0x922008;
  constexpr DWORD kOneTextureUnit = 1u << 19;
  if (auto it = registers_.find(offset); it != registers_.end()) return it->second;
  return offset == kCapabilityRegister ? kOneTextureUnit : 0;
}

std::vector<std::vector<DWORD>> FakeEscapeEndpoint::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

std::vector<EscapeRecord> FakeEscapeEndpoint::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<EscapeRecord> FakeEscapeEndpoint::records(DWORD subCommand) const {
  std::lock_guard lock(mutex_);
  std::vector<EscapeRecord> result;
  for (const EscapeRecord& record : records_) {
    // The code is compared too, because other escapes are recorded with sub-command 0 and would
    // otherwise match a query for 0.
    if (record.code == OPENGL_CMD && record.subCommand == subCommand) result.push_back(record);
  }
  return result;
}

void FakeEscapeEndpoint::clearRecords() {
  std::lock_guard lock(mutex_);
  records_.clear();
  batches_.clear();
}

std::vector<COLORREF> FakeEscapeEndpoint::palette(HWND window) const {
  std::lock_guard lock(mutex_);
  auto it = palettes_.find(window);
  return it != palettes_.end() ? it->second : std::vector<COLORREF>{};
}

int FakeEscapeEndpoint::answer(qlp::EscapeCall& call, DWORD subCommand) {
  if (call.code == OPENGL_GETINFO) return getInfo(call);
  if (call.code >= QLESC_READ_REGISTER && call.code <= QLESC_SET_NO_CLIP) return privateEscape(call);
  if (call.code != OPENGL_CMD) return 0;
  std::function<int(qlp::EscapeCall&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (auto queue = queued_.find(subCommand); queue != queued_.end() && !queue->second.empty()) {
      int next = queue->second.front();
      queue->second.erase(queue->second.begin());
      return next;
    }
    if (auto always = always_.find(subCommand); always != always_.end()) return always->second;
    // The handler is copied out under the lock and run after it is released, so it may call this
    // object's locking methods, or even replace itself, without deadlock.
    if (auto it = handlers_.find(subCommand); it != handlers_.end()) handler = it->second;
  }
  if (handler) return handler(call);
  return command(call, subCommand);
}

// A queued answer returns before the input is checked or output is written, so a scripted success
// leaves the output buffer as it was. With none queued, QLESC_READ_REGISTER is the one code with a
// real result and the rest answer 0.
int FakeEscapeEndpoint::privateEscape(qlp::EscapeCall& call) {
  std::lock_guard lock(mutex_);
  if (auto queue = privateQueued_.find(call.code); queue != privateQueued_.end() && !queue->second.empty()) {
    int next = queue->second.front();
    queue->second.erase(queue->second.begin());
    return next;
  }
  if (call.code != QLESC_READ_REGISTER) return 0;
  QlReadRegisterInput input{};
  if (call.input.size() < sizeof input || call.output.size() < sizeof(QlReadRegisterOutput)) return 0;
  std::memcpy(&input, call.input.data(), sizeof input);
  if (input.offset > QLESC_REGISTER_OFFSET_MAX) return 0;
  QlReadRegisterOutput output{registerValue(input.offset)};
  std::memcpy(call.output.data(), &output, sizeof output);
  return 1;
}

int FakeEscapeEndpoint::getInfo(qlp::EscapeCall& call) {
  // Starts at 1 so that input too short to hold a query is not mistaken for query 0, the one that
  // gets an answer.
  std::uint32_t query = 1;
  if (call.input.size() >= sizeof query) std::memcpy(&query, call.input.data(), sizeof query);
  if (call.input.size() < sizeof query || query != 0 || call.output.size() < 532) return 0;
  std::lock_guard lock(mutex_);
  const std::uint32_t versions[2] = {2, 1};
  std::memcpy(call.output.data(), versions, sizeof versions);
  std::memcpy(call.output.data() + 8, driverName_.c_str(), (driverName_.size() + 1) * sizeof(char16_t));
  return 1;
}

int FakeEscapeEndpoint::command(qlp::EscapeCall& call, DWORD subCommand) {
  // The row's minimum sizes are checked once here, and the cases below copy their packets without
  // further size checks. An unknown sub-command or a short buffer answers 0 with nothing written.
  const QlOglCmdRow* row = qlOglCmdRow(subCommand);
  if (row == nullptr || call.input.size() < row->minimumInput || call.output.size() < row->minimumOutput) return 0;
  std::lock_guard lock(mutex_);
  switch (subCommand) {
    case QLCMD_GET_DSM_NAME: {
      std::size_t bytes = std::min(dsmName_.size() + 1, call.output.size());
      std::memcpy(call.output.data(), dsmName_.c_str(), bytes);
      return 1;
    }
    case QLCMD_READ_CONFIG_VALUE: {
      QlReadConfigValuePacket packet{};
      std::memcpy(&packet, call.input.data(), sizeof packet);
      std::string name(reinterpret_cast<const char*>(packet.name));
      const std::string* value = nullptr;
      constexpr std::string_view kDevicePrefix = "Device0:";
      // The prefix picks the table for good: a Device0: name missing from deviceValues_ is
      // reported as not found, without a look at the user or machine settings.
      if (name.starts_with(kDevicePrefix)) {
        if (auto device = deviceValues_.find(name.substr(kDevicePrefix.size())); device != deviceValues_.end()) {
          value = &device->second;
        }
      } else if (auto it = userSettings_.find(name); it != userSettings_.end()) {
        value = &it->second;
      } else if (auto machine = machineSettings_.find(name); machine != machineSettings_.end()) {
        value = &machine->second;
      }
      // packet.buffer and packet.result are addresses to write through. The value "12345" with a
      // bufferSize of 4 leaves "1234" without a NUL, and a missing setting leaves the buffer
      // alone. The escape answers 1 either way, so the result word is what tells found from
      // missing.
      if (value != nullptr) {
        std::size_t bytes = std::min<std::size_t>(value->size() + 1, packet.bufferSize);
        std::memcpy(reinterpret_cast<char*>(packet.buffer), value->c_str(), bytes);
      }
      *reinterpret_cast<DWORD*>(packet.result) = value != nullptr ? 1 : 0;
      return 1;
    }
    case QLCMD_DESCRIBE_LAYER_PLANE: {
      QlDescribeLayerPlanePacket packet{};
      std::memcpy(&packet, call.input.data(), sizeof packet);
      if (packet.layerPlane != 1 || packet.byteCount != sizeof(LAYERPLANEDESCRIPTOR)) return 0;
      LAYERPLANEDESCRIPTOR descriptor{};
      descriptor.nSize = sizeof descriptor;
      descriptor.nVersion = 1;
      descriptor.dwFlags = LPD_SUPPORT_OPENGL | LPD_TRANSPARENT | (doubleBufferedOverlay_ ? LPD_DOUBLEBUFFER : 0);
      descriptor.iPixelType = LPD_TYPE_COLORINDEX;
      descriptor.cColorBits = doubleBufferedOverlay_ ? 4 : 8;
      descriptor.iLayerPlane = 1;
      std::memcpy(reinterpret_cast<void*>(packet.descriptor), &descriptor, sizeof descriptor);
      return 1;
    }
    case QLCMD_SET_LAYER_PALETTE:
    case QLCMD_GET_LAYER_PALETTE: {
      QlLayerPalettePacket packet{};
      std::memcpy(&packet, call.input.data(), sizeof packet);
      DWORD limit = doubleBufferedOverlay_ ? QL_OVERLAY_PALETTE_ENTRIES_DOUBLE : QL_OVERLAY_PALETTE_ENTRIES;
      if (packet.layerPlane != 1 || !qlPaletteRangeFits(packet.first, packet.count, limit)) return 0;
      std::vector<COLORREF>& palette = palettes_[call.window];
      // Storage has the full size in both modes, so switching the overlay mode keeps the entries,
      // and a range checked against the smaller limit still fits. New entries are zero, which is
      // what a get before any set returns.
      palette.resize(QL_OVERLAY_PALETTE_ENTRIES);
      auto* colours = reinterpret_cast<COLORREF*>(packet.colours);
      if (subCommand == QLCMD_SET_LAYER_PALETTE) {
        std::copy_n(colours, packet.count, palette.begin() + packet.first);
      } else {
        std::copy_n(palette.begin() + packet.first, packet.count, colours);
      }
      return static_cast<int>(packet.count);
    }
    case QLCMD_REALIZE_LAYER_PALETTE: {
      QlRealizeLayerPalettePacket packet{};
      std::memcpy(&packet, call.input.data(), sizeof packet);
      return packet.layerPlane == 1 ? 1 : 0;
    }
    case QLCMD_SWAP_LAYER_BUFFERS:
      return 1;
    default:
      return deviceCommand(call, subCommand);
  }
}

// Copies the words because the sender may reuse its buffer after the submission. A length that is
// not a multiple of 4 loses its tail: 10 bytes keep 2 words.
void FakeEscapeEndpoint::keepBatch(ULONG_PTR start, DWORD bytes) {
  const auto* words = reinterpret_cast<const DWORD*>(start);
  batches_.emplace_back(words, words + bytes / sizeof(DWORD));
}

// Stores the pointer without taking ownership; attachWindow writes through it later, so the record
// must live as long as it is bound. A null record makes attachWindow skip the context.
void FakeEscapeEndpoint::bindContextRecord(DWORD kernelContext, DsmPrivateContext* record) {
  std::lock_guard lock(mutex_);
  contextRecords_[kernelContext] = record;
}

// The kernel's window refresh: the client rectangle in screen coordinates.
void FakeEscapeEndpoint::attachWindow(const qlp::EscapeCall& call) {
  OglCmdHeader header{};
  std::memcpy(&header, call.input.data(), sizeof header);
  auto it = contextRecords_.find(header.kernelContext);
  RECT rect{};
  // An unknown context, a null record or a failed rectangle lookup leaves the record as it was,
  // and the packet still answers 1.
  if (it == contextRecords_.end() || it->second == nullptr || !qlp::windowRect(call.window, &rect)) return;
  DsmPrivateContext* record = it->second;
  record->windowX = rect.left;
  record->windowY = rect.top;
  record->windowWidth = rect.right - rect.left;
  record->windowHeight = rect.bottom - rect.top;
  record->windowWidthCopy = record->windowWidth;
  record->windowHeightCopy = record->windowHeight;
}

int FakeEscapeEndpoint::deviceCommand(qlp::EscapeCall& call, DWORD subCommand) {
  // Works in two steps: output first, then side effects. Words from setOutput replace the built-in
  // output entirely, so scripting QLCMD_CREATE_CONTEXT also skips the new handle and its context
  // record; bindContextRecord can supply the record.
  if (auto it = outputs_.find(subCommand); it != outputs_.end()) {
    std::size_t bytes = std::min(call.output.size(), it->second.size() * sizeof(DWORD));
    if (bytes != 0) std::memcpy(call.output.data(), it->second.data(), bytes);
  } else if (subCommand == QLCMD_CREATE_CONTEXT) {
    DWORD handle = nextContext_++;
    std::memcpy(call.output.data(), &handle, sizeof handle);
    QlCreateContextPacket packet{};
    std::memcpy(&packet, call.input.data(), sizeof packet);
    contextRecords_[handle] = reinterpret_cast<DsmPrivateContext*>(packet.dsmPrivate);
  } else if (subCommand == QLCMD_READ_REGISTER) {
    QlReadRegisterPacket packet{};
    std::memcpy(&packet, call.input.data(), sizeof packet);
    QlWord20Output output{};
    output.value = registerValue(packet.offset);
    std::memcpy(call.output.data(), &output, sizeof output);
  }
  // A separate chain from the one above, so windows are attached and batches kept even when
  // setOutput scripts the output.
  if (subCommand == QLCMD_ATTACH_WINDOW) {
    attachWindow(call);
  } else if (subCommand == QLCMD_SUBMIT_DMA_BUFFER) {
    QlSubmitDmaBufferPacket packet{};
    std::memcpy(&packet, call.input.data(), sizeof packet);
    keepBatch(packet.bufferStart, packet.bufferBytes);
  } else if (subCommand == QLCMD_EXECUTE_LIST_CHUNKS) {
    QlListChunksPacket packet{};
    std::memcpy(&packet, call.input.data(), sizeof packet);
    // Zero bytes mean no pending buffer, and the test keeps an empty entry out of batches_.
    if (packet.bufferBytes != 0) keepBatch(packet.bufferStart, packet.bufferBytes);
  }
  return 1;
}

}  // namespace qltest
