// Fuzzes the miniport's request routine through EngDeviceIoControl on a
// booted simulated board (the miniport started as the boot starts it): the
// request code, the buffers and their sizes come from the input
// (fuzz_input.h). The buffers are exactly as long as named, so a read or a
// write past them is reported.
//
// The program plays a well-behaved sender where the request's contract asks
// it to (the kernel addresses of IOCTL_QL_READ_CONFIG and
// IOCTL_QL_DEBUG_PRINT), and after each input gives back what its requests
// mapped and allocated, so that every input starts on the same miniport:
// the machine's mappings must then be as before the input.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ddk/eng.h"
#include "fuzz_machine.h"
#include "miniport/requests.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/loader.h"

namespace qlfuzz {
namespace {

constexpr std::uint8_t kAgpHostBridgeRevision = 0x22;
constexpr char16_t kServicePath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QlBrevaneKQ";

struct Program {
  HANDLE device;
  std::size_t mappings;  // the machine's mappings between inputs
  OutputLog outputs;
  // What the input's requests mapped and allocated, given back after it.
  std::vector<std::vector<std::uint8_t>> mapped;
  std::vector<AgpAllocRequest> agp;
  bool wroteRegistry;
};

Program* g_program;

std::size_t machineMappings() {
  qlp::board::Machine* machine = qlp::board::runningMachine();
  return machine != nullptr ? machine->mappings().size() : 0;
}

DWORD send(const Program& p, DWORD code, void* in, std::size_t inSize, void* out, std::size_t outSize) {
  DWORD returned = 0;
  const DWORD status = EngDeviceIoControl(p.device, code, inSize != 0 ? in : nullptr, static_cast<DWORD>(inSize),
                                          outSize != 0 ? out : nullptr, static_cast<DWORD>(outSize), &returned);
  require(returned <= outSize, "a request reports no more than its output holds");
  return status;
}

template <typename Field>
Field fieldAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  Field value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

template <typename Field>
void setField(std::vector<std::uint8_t>& bytes, std::size_t at, Field value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A kernel address inside the request's own input, as the sender's
// contract has it; the input ends with a NUL so that every text does.
void pointIntoInput(std::vector<std::uint8_t>& input, std::size_t at) {
  const auto word = fieldAt<std::uint64_t>(input, at);
  setField(input, at, reinterpret_cast<std::uintptr_t>(input.data()) + word % input.size());
}

// What the sender of the two requests with kernel addresses keeps of their
// contract; `result` is the buffer the settings read fills.
void keepSenderContract(DWORD code, std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& result) {
  if (code == IOCTL_QL_READ_CONFIG && input.size() >= sizeof(ConfigReadRequest)) {
    input.back() = 0;
    pointIntoInput(input, offsetof(ConfigReadRequest, subkey));
    pointIntoInput(input, offsetof(ConfigReadRequest, valueName));
    result.resize(fieldAt<std::uint32_t>(input, offsetof(ConfigReadRequest, bufferSize)) % (kMaxBuffer + 1));
    setField(input, offsetof(ConfigReadRequest, buffer), reinterpret_cast<std::uintptr_t>(result.data()));
    setField(input, offsetof(ConfigReadRequest, bufferSize), static_cast<std::uint32_t>(result.size()));
  } else if (code == IOCTL_QL_DEBUG_PRINT && input.size() >= sizeof(const char*)) {
    input.back() = 0;
    pointIntoInput(input, 0);
  }
}

// Keeps what a successful request mapped or allocated, to give it back.
void noteHeld(Program& p, DWORD code, DWORD status, const std::vector<std::uint8_t>& input,
              const std::vector<std::uint8_t>& output) {
  if (status != NO_ERROR) return;
  if (code == IOCTL_QL_MAP_MEMORY) {
    p.mapped.emplace_back(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(input.size()));
  } else if (code == IOCTL_QL_AGP_ALLOC) {
    p.agp.push_back(fieldAt<AgpAllocRequest>(output, 0));
  } else if (code == IOCTL_QL_WRITE_REGISTRY) {
    p.wroteRegistry = true;
  }
}

void giveBack(Program& p) {
  for (std::vector<std::uint8_t>& ranges : p.mapped) {
    send(p, IOCTL_QL_UNMAP_MEMORY, ranges.data(), ranges.size(), nullptr, 0);
  }
  for (const AgpAllocRequest& allocation : p.agp) {
    AgpFreeRequest request{allocation.pages, 0, allocation.physicalContext, nullptr, allocation.virtualContext};
    send(p, IOCTL_QL_AGP_FREE, &request, sizeof request, nullptr, 0);
  }
  if (p.wroteRegistry) restoreRegistry();
  p.mapped.clear();
  p.agp.clear();
  p.wroteRegistry = false;
}

void runRequest(Program& p, Reader& in) {
  const auto code = in.take<std::uint32_t>();
  const std::size_t inputSize = in.size();
  const std::size_t outputSize = in.size();
  std::vector<std::uint8_t> input = in.buffer(inputSize);
  resolveRequestWords(input, p.outputs);
  std::vector<std::uint8_t> result;
  keepSenderContract(code, input, result);
  std::vector<std::uint8_t> output(outputSize);

  const DWORD status = send(p, code, input.data(), input.size(), output.data(), output.size());
  noteHeld(p, code, status, input, output);
  p.outputs.append(output);
}

}  // namespace
}  // namespace qlfuzz

using namespace qlfuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  usePrivateMachine();
  // A host bridge with AGP, so that the AGP requests are served.
  qlp::board::MachineConfig config;
  config.hostBridgeRevision = kAgpHostBridgeRevision;
  qlp::board::setMachineConfig(config);
  HMODULE image = qlp::loadImage("qlbkqxmp", qlp::ImageKind::Kernel);
  require(image != nullptr, "the miniport image");
  using Entry = ULONG (*)(PVOID, PVOID);
  auto entry = reinterpret_cast<Entry>(qlp::findSymbol(image, "DriverEntry"));
  require(entry != nullptr, "the miniport's DriverEntry");
  std::u16string path = kServicePath;
  UNICODE_STRING text{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
  require(entry(nullptr, &text) == NO_ERROR, "the miniport starts");
  const std::vector<qlp::VideoDevice> devices = qlp::videoDevices();
  require(!devices.empty(), "the board's video device");
  g_program = new Program{};
  g_program->device = devices.front().handle;
  g_program->mappings = machineMappings();
  keepRegistry();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program& p = *g_program;
  Reader in(std::span(data, size));
  p.outputs.clear();
  beginInputProcess();
  for (std::size_t call = 0; call < kMaxCalls && !in.done(); ++call) runRequest(p, in);
  giveBack(p);
  endInputProcess();
  require(machineMappings() == p.mappings, "every mapping of an input is given back");
  return 0;
}
