// What the kernel stand-ins share among themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <cstdarg>

#include "ddk/ddi.h"
#include "win32/types.h"

namespace qlp::kernel {

// The process a process handle names: 0 for null (system space), the
// current process for NtCurrentProcess(), else the handle's value.
std::uint32_t processOfHandle(HANDLE handle);
HANDLE handleOfProcess(std::uint32_t process);

// Kernel memory: every allocation an engine or video-port call makes for a
// driver, tagged. Null when there is none.
void* allocate(std::size_t bytes, std::uint32_t tag, bool zero);
bool release(void* block);
bool overlapsAllocation(std::uintptr_t start, std::size_t length);

// UTF-16 <-> Latin-1 (a unit above 0xFF becomes '?').
std::string narrow(const WCHAR* text);
std::string narrow(const WCHAR* text, std::size_t units);
// The same into `out`, its room kept.
void narrowInto(const WCHAR* text, std::string& out);
std::u16string widen(std::string_view text);

// A registry value as stored: its type and bytes; false when missing.
bool readValue(HKEY root, const std::string& path, const std::string& name, DWORD& type, std::string& bytes);
// Text values as a kernel caller sees them: UTF-16LE with a NUL.
std::string kernelValueBytes(DWORD type, const std::string& bytes);

// Bounded printing on standard output.
void printBounded(const char* prefix, const char* format, va_list args);

// Steps of endProcess and resetKernel that other folders own.
void endProcessDriverObjects(std::uint32_t process);  // eng
void rebindDriverObjects(HDEV hdev, DHPDEV from, DHPDEV to);  // eng: a device's new PDEV
void endProcessSecuredRanges(std::uint32_t process);  // eng
void securedProcesses(std::vector<std::uint32_t>& out);  // eng
void resetSecuredRanges();                             // eng
void releaseAllAllocations();                          // kernel
void endProcessViews(std::uint32_t process);          // kernel and video port
void forgetVideoPortViews(std::uint32_t process);     // video port (0: all)
void allProcessesOwning(std::vector<std::uint32_t>& out);  // kernel
void engineProcesses(std::vector<std::uint32_t>& out);     // eng
void resetEngine();     // eng
void resetVideoPort();  // video port
void resetAgp();        // video port
void resetMemory();     // kernel
void stopDisplay();     // the window system's side

}  // namespace qlp::kernel
