// A scripted stand-in for the kernel's side of the escapes: registered as the
// machine's escape endpoint, it answers OPENGL_GETINFO and the OPENGL_CMD
// sub-commands as the kernel OpenGL extension does, reads settings from a
// per-user and a machine table, answers busy or faulted on demand, and keeps
// a record of every packet. As a DMA sink it keeps a copy of every command
// batch submitted (QLCMD_SUBMIT_DMA_BUFFER, and the pending buffer that
// QLCMD_EXECUTE_LIST_CHUNKS carries). The device module's other sub-commands
// answer 1 with the output words a test gives them (zeros by default); a new
// kernel context gets the next id from 0x101 on. The register reads answer
// from a table of register values. QLCMD_ATTACH_WINDOW writes the window's
// rectangle into the private record of the packet's kernel context.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dsm/dsm_private_context.h"
#include "escape/ogl_cmd.h"
#include "qlp/display.h"
#include "win32/gdi32.h"

namespace qltest {

// One escape as the endpoint saw it.
struct EscapeRecord {
  HDC dc;
  HWND window;
  int code;
  DWORD subCommand;  // the packet's first word for OPENGL_CMD, else 0
  std::vector<std::byte> input;
  std::size_t outputSize;
  int answer;

  // The input as a packet (zero-filled where the input is shorter).
  template <typename Packet>
  Packet packet() const {
    Packet result{};
    std::memcpy(&result, input.data(), std::min(sizeof result, input.size()));
    return result;
  }
};

class FakeEscapeEndpoint {
 public:
  // Registers the endpoint (and so keeps the display from booting).
  FakeEscapeEndpoint();
  // Unregisters it.
  ~FakeEscapeEndpoint();
  FakeEscapeEndpoint(const FakeEscapeEndpoint&) = delete;
  FakeEscapeEndpoint& operator=(const FakeEscapeEndpoint&) = delete;

  // The client driver's name that OPENGL_GETINFO gives ("qlbkqxnt") and the
  // device module's base name of QLCMD_GET_DSM_NAME ("qlbkqxdx").
  void setDriverName(std::u16string name);
  void setDsmName(std::string name);

  // Settings for QLCMD_READ_CONFIG_VALUE: the user's table is looked at
  // first, the machine's second. Values are copied into the client's buffer
  // up to its size, NUL included when it fits.
  void setUserSetting(const std::string& name, const std::string& value);
  void setMachineSetting(const std::string& name, const std::string& value);
  // A value of the device key: the setting "Device0:<name>", which only
  // this table answers.
  void setDeviceValue(const std::string& name, const std::string& value);
  void clearSettings();

  // Overlays double-buffered: layer palettes of 16 entries, else 256.
  void setDoubleBufferedOverlay(bool on);

  // The next answers of a sub-command, taken one per packet before its
  // normal handling (QLESC_BUSY, QLESC_FAULT, ...).
  void queueAnswers(DWORD subCommand, std::vector<int> answers);
  // Every packet of the sub-command answers this from now on; nullopt goes
  // back to the normal handling.
  void alwaysAnswer(DWORD subCommand, std::optional<int> answer);
  // A handler of the test's own for a sub-command.
  void handle(DWORD subCommand, std::function<int(qlp::EscapeCall&)> handler);
  // Output words written (from byte 0) by the normal handling of a device
  // module sub-command.
  void setOutput(DWORD subCommand, std::vector<DWORD> words);

  // The board's registers as the register reads see them (the private
  // escape QLESC_READ_REGISTER, and QLCMD_READ_REGISTER unless setOutput
  // gave its output). By default the capability register 0x922008 reports
  // one texture unit (bit 19) and every other register reads 0.
  void setRegister(DWORD offset, DWORD value);
  // The next answers of a private escape (17001 to 17005), one per escape,
  // before its normal handling.
  void queuePrivateAnswers(int code, std::vector<int> answers);

  // The private record of a kernel context, as QLCMD_CREATE_CONTEXT
  // registers it (for contexts the endpoint did not create).
  void bindContextRecord(DWORD kernelContext, DsmPrivateContext* record);

  // The command batches submitted so far, in order, as the words stood at
  // the submission (cleared with the records).
  std::vector<std::vector<DWORD>> batches() const;

  std::vector<EscapeRecord> records() const;
  std::vector<EscapeRecord> records(DWORD subCommand) const;
  void clearRecords();

  // A window's overlay palette as stored by QLCMD_SET_LAYER_PALETTE.
  std::vector<COLORREF> palette(HWND window) const;

 private:
  int answer(qlp::EscapeCall& call, DWORD subCommand);
  int command(qlp::EscapeCall& call, DWORD subCommand);
  int getInfo(qlp::EscapeCall& call);
  int deviceCommand(qlp::EscapeCall& call, DWORD subCommand);
  int privateEscape(qlp::EscapeCall& call);
  DWORD registerValue(DWORD offset) const;
  void keepBatch(ULONG_PTR start, DWORD bytes);
  void attachWindow(const qlp::EscapeCall& call);

  mutable std::mutex mutex_;
  std::u16string driverName_ = u"qlbkqxnt";
  std::string dsmName_ = "qlbkqxdx";
  std::map<std::string, std::string> userSettings_;
  std::map<std::string, std::string> machineSettings_;
  std::map<std::string, std::string> deviceValues_;
  bool doubleBufferedOverlay_ = false;
  std::map<DWORD, std::vector<int>> queued_;
  std::map<DWORD, int> always_;
  std::map<DWORD, std::function<int(qlp::EscapeCall&)>> handlers_;
  std::map<HWND, std::vector<COLORREF>> palettes_;
  std::map<DWORD, std::vector<DWORD>> outputs_;
  std::map<DWORD, DWORD> registers_;
  std::map<int, std::vector<int>> privateQueued_;
  std::map<DWORD, DsmPrivateContext*> contextRecords_;
  DWORD nextContext_ = 0x101;
  std::vector<std::vector<DWORD>> batches_;
  std::vector<EscapeRecord> records_;
};

}  // namespace qltest
