// Control of the kernel stand-ins: the current process, the end of a
// process, what tests script of the allocator and the mapping services, the
// video devices the video port started, and counts that tests read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ddk/videoport.h"
#include "qlp/export.h"

namespace qlp {

// The process the kernel serves: the calling thread's when set, else the
// real process (GetCurrentProcessId()).
QLP_API std::uint32_t currentProcess();
// Sets the calling thread's process (0: back to the real one).
QLP_API void setCurrentProcess(std::uint32_t process);

// Ends a process as the kernel sees it: runs the clean-up of every driver
// object it owns (under the object's device lock), forgets its secured
// ranges and unmaps every view of physical memory it was given.
QLP_API void endProcess(std::uint32_t process);
// Ends every process that owns something (the exit step).
QLP_API void endAllProcesses();

// Where the contiguous allocator puts the next allocations: a planner,
// asked for each one, answers Default (the lowest free run), At (exactly
// there, which fails when that run is not free) or Fail.
struct ContiguousPlacement {
  enum Kind { Default, At, Fail } kind = Default;
  std::uint32_t physical = 0;
};
using ContiguousPlanner = std::function<ContiguousPlacement(std::uint64_t bytes, std::uint64_t highest)>;
QLP_API void setContiguousPlanner(ContiguousPlanner planner);  // empty: always Default

// Makes VideoPortMapMemory and VideoPortGetDeviceBase fail for the ranges
// the predicate accepts (process 0: system space). Empty: nothing fails.
using MapMemoryFailure = std::function<bool(std::uint32_t physical, std::uint32_t length, std::uint32_t process)>;
QLP_API void setMapMemoryFailure(MapMemoryFailure failure);

// Makes the next call of one AGP service fail.
enum class AgpStep { ReservePhysical, CommitPhysical, ReserveVirtual, CommitVirtual };
QLP_API void failNextAgp(AgpStep step);

// A device the video port started.
struct VideoDevice {
  HANDLE handle;      // what EngDeviceIoControl takes
  PVOID extension;    // the miniport's device extension
  ULONG number;       // Device<number> under the service key
  unsigned board;     // the machine's board
  VIDEO_HW_INITIALIZATION_DATA callbacks;
};
QLP_API std::vector<VideoDevice> videoDevices();
// Runs `call` in the device's serialised context (as requests run), e.g. to
// drive the miniport's power callbacks. False for an unknown handle.
QLP_API bool withVideoDevice(HANDLE device, const std::function<void(const VideoDevice&)>& call);

// The children the video port enumerated when it started a device: indices
// 1, 2, ... until the miniport answers that there are no more, then the
// adapter's own index 0xFFFFFFFF; each with the descriptor the miniport
// filled (kChildDescriptorBytes, zeroed before).
inline constexpr ULONG kChildDescriptorBytes = 256;
inline constexpr ULONG kAdapterChildId = 0xFFFFFFFF;
struct VideoChild {
  ULONG index;
  VIDEO_CHILD_TYPE type;
  ULONG id;
  std::vector<std::uint8_t> descriptor;
};
QLP_API std::vector<VideoChild> videoChildren(HANDLE device);

// A power request as the platform sends one to a child (the adapter has id
// kAdapterChildId): the state is queried, then set, in the device's
// serialised context. Answers the query's failure or the set's status
// (ERROR_INVALID_HANDLE for an unknown device). Once the adapter has gone
// Off or into Hibernate the board loses its power (registers back to their
// power-on values, memory kept); Off also takes the companion VGA
// controller's.
QLP_API VP_STATUS requestVideoPower(HANDLE device, ULONG childId, VIDEO_POWER_STATE state);

// Makes kernel allocations (engine and video-port) fail: after `skip` more
// that succeed, the next `count` fail. (0, 0) ends it.
QLP_API void failKernelAllocations(std::size_t skip, std::size_t count = 1);

// What is alive: engine allocations (of one tag, or of any with tag 0),
// secured ranges, driver objects (of one process, or all with 0).
QLP_API std::size_t kernelAllocations(ULONG tag = 0);
QLP_API std::size_t securedRanges();
QLP_API std::size_t driverObjects(std::uint32_t process = 0);

// Whether every byte of [start, end) is mapped with read (and, when asked,
// write) access, as the processor answers it: a read of each page and, for
// writing, an atomic add of zero to a byte of each, under a fault handler.
// Ranges of at most kMostProbedPages pages. The fuzzing build secures small
// ranges this way (asking the kernel costs a system call a mapping).
inline constexpr std::size_t kMostProbedPages = 8;
QLP_API bool probedWithAccess(std::uintptr_t start, std::uintptr_t end, bool write);

// Back to a machine without a kernel (tests): every process ends, the
// display goes, the video devices and their images go, every table and
// script of the kernel stand-ins is emptied.
QLP_API void resetKernel();

}  // namespace qlp
