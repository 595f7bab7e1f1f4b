// A fake video miniport, registered with the loader as a kernel image: its
// DriverEntry hands its callbacks to the video port, its find-adapter reads
// the board's access ranges and configuration and claims the ranges, and
// its request routine records every request and answers as a test says.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ddk/videoport.h"

namespace qltest {

struct FakeMiniport {
  // What it saw, one entry per board offered.
  std::vector<VIDEO_PORT_CONFIG_INFO> configs;
  std::vector<std::vector<VIDEO_ACCESS_RANGE>> ranges;
  std::vector<std::array<std::uint8_t, 256>> pci;
  std::vector<PVOID> extensions;
  std::vector<ULONG> requests;  // request codes, in order
  ULONG driverEntryResult = 0;

  // What it does.
  VP_STATUS findStatus = NO_ERROR;
  BOOLEAN initializeResult = TRUE;
  BOOLEAN handled = TRUE;
  // Serves a request (default: status 0, nothing written).
  std::function<void(PVOID extension, VIDEO_REQUEST_PACKET& request)> serve;

  // The power callbacks (answering 0 when empty) and what they were asked:
  // 'G' or 'S', the child and the state.
  std::function<VP_STATUS(ULONG child, ULONG state)> getPower;
  std::function<VP_STATUS(ULONG child, ULONG state)> setPower;
  struct PowerCall {
    char call;
    ULONG child;
    ULONG state;
  };
  std::vector<PowerCall> powerCalls;
  // The child callback (answering 1248 when empty), and the enumeration
  // records it was given.
  std::function<VP_STATUS(const VIDEO_CHILD_ENUM_INFO& info, VIDEO_CHILD_TYPE* type, PUCHAR descriptor,
                          PULONG id)>
      child;
  std::vector<VIDEO_CHILD_ENUM_INFO> childCalls;
};

// The fake's record, emptied by registerFakeMiniport.
FakeMiniport& fakeMiniport();
// Registers the fake under `name` (and forgets what it saw).
void registerFakeMiniport(const std::string& name = "fakemp");
// Its DriverEntry, for tests that run it directly.
ULONG fakeMiniportDriverEntry(PVOID driverObject, PVOID registryPath);

}  // namespace qltest
