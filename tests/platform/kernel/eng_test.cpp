// The engine services: securing of user memory, driver objects, semaphores,
// images, allocations and surfaces.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ddk/eng.h"
#include "ddk/kernel.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/loader.h"
#include "support/private_machine.h"

namespace {

constexpr ULONG kTag = 0x20687044;  // "Dph "
// A const array at namespace scope is mapped read-only, which the cases for writing rely on, and
// sizeof gives its full length.
const char kLiteral[] = "a string literal of a user-mode program";

// One request to EngSecureMem and whether it is to be granted; `what` names the case in a failure
// message.
struct SecureCase {
  const char* what;
  void* address;
  ULONG length;
  ULONG access;
  bool accepted;
};

// Releases each range as soon as it is granted, so the final count of zero also shows that a
// refused request left nothing recorded. Callers must hold no secured range of their own on entry.
void checkSecuring(const std::vector<SecureCase>& cases) {
  for (const SecureCase& c : cases) {
    HANDLE secured = EngSecureMem(c.address, c.length, c.access);
    EXPECT_EQ(secured != nullptr, c.accepted) << c.what;
    if (secured != nullptr) EngUnsecureMem(secured);
  }
  EXPECT_EQ(qlp::securedRanges(), 0u);
}

TEST(EngSecureMem, AcceptsUserMemoryWithTheAccessAndRefusesKernelMemory) {
  int local[4] = {};
  void* heap = std::malloc(64);
  void* block = EngAllocMem(FL_ZERO_MEMORY, 64, kTag);
  // The highest physical address the contiguous allocation may reach.
  PHYSICAL_ADDRESS below4g{};
  below4g.QuadPart = 0xFFFFFFFF;
  void* pool = MmAllocateContiguousMemory(0x1000, below4g);
  // A securing before the image loads: the image's segments are found
  // again once it has.
  HANDLE before = EngSecureMem(local, sizeof local, PAGE_READONLY);
  ASSERT_NE(before, nullptr);
  EngUnsecureMem(before);
  // Code of an image loaded as a kernel one lies in ordinary readable memory of this process, so
  // only knowledge of the image's range can make the securing fail.
  HMODULE kernelImage = qlp::loadImage("ldrkernel", qlp::ImageKind::Kernel);
  ASSERT_NE(kernelImage, nullptr);
  void* kernelCode = qlp::findSymbol(kernelImage, "ldrkernelPing");
  const long page = sysconf(_SC_PAGESIZE);
  void* noAccess = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // The address lies eight below the highest one, so adding the length of 64 overflows and the end
  // comes out as 0x37, below the start.
  auto* wrapping = reinterpret_cast<void*>(~std::uintptr_t{0} - 8);
  // Where the address sanitizer keeps the shadow of the heap block: mapped
  // in a sanitizer build, unmapped otherwise; never a client's memory.
  constexpr std::uintptr_t kShadowOffset = 0x7FFF8000;
  // One shadow byte stands for eight bytes of memory: a heap address of 0x602000000010 gives
  // 0xC0400000002 after the shift and 0xC047FFF8002 with the offset.
  auto* shadow = reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(heap) >> 3) + kShadowOffset);

  // The list mixes two grounds for refusal: memory whose mapping lacks the access, and memory that
  // is readable here but belongs to the kernel side. The range reaching into the engine allocation
  // starts 8 bytes before it and is 16 long, so only its second half is forbidden, which is
  // enough.
  checkSecuring({
      {"stack, for writing", local, sizeof local, PAGE_READWRITE, true},
      {"heap, for writing", heap, 64, PAGE_READWRITE, true},
      {"string literal, for reading", const_cast<char*>(kLiteral), sizeof kLiteral, PAGE_READONLY, true},
      {"string literal, for writing", const_cast<char*>(kLiteral), sizeof kLiteral, PAGE_READWRITE, false},
      {"engine allocation", block, 64, PAGE_READONLY, false},
      {"range reaching into an engine allocation", static_cast<char*>(block) - 8, 16, PAGE_READONLY, false},
      {"kernel mapping of board memory", pool, 16, PAGE_READONLY, false},
      {"kernel image", kernelCode, 4, PAGE_READONLY, false},
      {"platform library", reinterpret_cast<void*>(&EngSecureMem), 4, PAGE_READONLY, false},
      {"page without access", noAccess, 4, PAGE_READONLY, false},
      {"sanitizer shadow", shadow, 8, PAGE_READONLY, false},
      {"null", nullptr, 4, PAGE_READONLY, false},
      {"empty", local, 0, PAGE_READONLY, false},
      {"wrapping", wrapping, 64, PAGE_READONLY, false},
      {"unknown access", local, 4, 0x40, false},
  });

  // Unmapped just before the call: any allocation in between (the case table
  // above, the sanitizer's own) may map new memory over a freed hole.
  void* gone = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(gone, page);
  EXPECT_EQ(EngSecureMem(gone, 4, PAGE_READONLY), nullptr) << "unmapped page";

  munmap(noAccess, page);
  MmFreeContiguousMemory(pool);
  EngFreeMem(block);
  std::free(heap);
  qlp::unloadImage(kernelImage);
}

TEST(EngSecureMem, ReadsEveryLineOfTheProcessMap) {
  // Two pages mapped side by side with different access: a range across
  // both is judged by each.
  const long page = sysconf(_SC_PAGESIZE);
  // Both pages come from one mmap call so that they are certain to be adjacent; changing the
  // access of the second splits them into two mappings.
  auto* pair = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pair, MAP_FAILED);
  ASSERT_EQ(mprotect(pair + page, page, PROT_READ), 0);
  // A file whose name makes its line of the map longer than a page.
  const std::filesystem::path base = std::filesystem::temp_directory_path() / ("qlsecure-" + std::to_string(getpid()));
  // Below Linux's limit of 4096 for a path, yet together with the address and access columns
  // before the name it makes a line longer than a 4096-byte page.
  constexpr std::size_t kPathBytes = 4070;
  std::filesystem::path file = base;
  while (file.native().size() + 241 < kPathBytes) file /= std::string(240, 'd');
  // Each directory adds 241 characters, its slash included, and the file name fills what remains,
  // less one for its own slash. The path is then exactly kPathBytes long and the name at most 240
  // characters, within the usual limit of 255.
  file /= std::string(kPathBytes - file.native().size() - 1, 'f');
  std::filesystem::create_directories(file.parent_path());
  // A full page of content keeps the mapping below from reaching past the end of the file.
  std::ofstream(file) << std::string(static_cast<std::size_t>(page), 'x');
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* mapped = mmap(nullptr, page, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid without the descriptor.
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);

  // The 16 bytes that start 8 before the boundary lie half in each page, so for writing the
  // read-only second page decides, while the first page alone is accepted.
  checkSecuring({
      {"two mappings, for reading", pair + page - 8, 16, PAGE_READONLY, true},
      {"two mappings, for writing", pair + page - 8, 16, PAGE_READWRITE, false},
      {"the first of two, for writing", pair, static_cast<ULONG>(page), PAGE_READWRITE, true},
      {"a mapping with a long line, for reading", mapped, 16, PAGE_READONLY, true},
      {"a mapping with a long line, for writing", mapped, 16, PAGE_READWRITE, false},
  });

  munmap(mapped, page);
  munmap(pair, 2 * page);
  std::error_code ignored;
  // The overload with an error code does not throw, so a failed removal cannot fail the test.
  std::filesystem::remove_all(base, ignored);
}

// Each securing sees the mappings as they are at that moment: a page
// accepted once and then made read-only or unmapped is refused.
TEST(EngSecureMem, JudgesTheMappingsAsTheyAreAtEachCall) {
  const long page = sysconf(_SC_PAGESIZE);
  auto* area = static_cast<char*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  // This acceptance has to come first: an answer remembered from it would show up as a wrong one
  // after the changes below.
  checkSecuring({{"a fresh page, for writing", area, 16, PAGE_READWRITE, true}});
  ASSERT_EQ(mprotect(area, page, PROT_READ), 0);
  checkSecuring({{"the page made read-only, for writing", area, 16, PAGE_READWRITE, false},
                 {"the page made read-only, for reading", area, 16, PAGE_READONLY, true}});
  ASSERT_EQ(munmap(area, page), 0);
  checkSecuring({{"the page unmapped", area, 16, PAGE_READONLY, false}});
}

// The processor's answer, which the fuzzing build takes for small ranges,
// agrees with the kernel's: each case is asked of both.
TEST(EngSecureMem, ProbingAnswersAsTheKernelDoes) {
  // Each case goes to probedWithAccess and to EngSecureMem, and both must match the same expected
  // answer. The ranges keep within qlp::kMostProbedPages.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  int local[4] = {};
  void* heap = std::malloc(64);
  auto* pair = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pair, MAP_FAILED);
  ASSERT_EQ(mprotect(pair + page, page, PROT_READ), 0);
  auto* none = static_cast<char*>(mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  // Most pages a probe takes, all writable, and one page past them read-only.
  const std::size_t most = qlp::kMostProbedPages;
  auto* wide = static_cast<char*>(mmap(nullptr, (most + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_EQ(mprotect(wide + most * page, page, PROT_READ), 0);
  // A mark in a page that is probed for writing, checked again after the loop.
  wide[5] = 42;
  struct Case {
    const char* what;
    const void* address;
    std::size_t length;
    bool write;
    bool accepted;
  };
  // The last range starts one page in and runs one byte into the read-only page. Were the most 4
  // pages, it would cover pages 1 to 3 and the first byte of page 4, still four pages, so it is
  // refused for the access and not for its size.
  const Case cases[] = {
      {"stack, for writing", local, sizeof local, true, true},
      {"heap, for writing", heap, 64, true, true},
      {"string literal, for reading", kLiteral, sizeof kLiteral, false, true},
      {"string literal, for writing", kLiteral, sizeof kLiteral, true, false},
      {"two mappings, for reading", pair + page - 8, 16, false, true},
      {"two mappings, for writing", pair + page - 8, 16, true, false},
      {"the last byte before a read-only page, for writing", pair + page - 1, 1, true, true},
      {"page without access", none, 4, false, false},
      {"page without access, for writing", none, 4, true, false},
      {"every page a probe takes, for writing", wide, most * page, true, true},
      {"a range ending in the read-only page, for writing", wide + page, (most - 1) * page + 1, true, false},
  };
  for (const Case& c : cases) {
    const auto start = reinterpret_cast<std::uintptr_t>(c.address);
    // The end is exclusive: a one-byte range at the last writable address ends exactly at the
    // read-only page and is still accepted.
    EXPECT_EQ(qlp::probedWithAccess(start, start + c.length, c.write), c.accepted) << c.what;
    HANDLE secured = EngSecureMem(const_cast<void*>(c.address), static_cast<ULONG>(c.length),
                                  c.write ? PAGE_READWRITE : PAGE_READONLY);
    EXPECT_EQ(secured != nullptr, c.accepted) << c.what << ", secured";
    if (secured != nullptr) EngUnsecureMem(secured);
  }
  EXPECT_EQ(wide[5], 42) << "a probe for writing leaves the bytes as they were";
  // Unmapped just before the question: any allocation in between may map
  // new memory over a freed hole.
  auto* gone = static_cast<char*>(mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  // The address is only compared and probed from here on; nothing may be mapped between this call
  // and the question.
  munmap(gone, page);
  EXPECT_FALSE(qlp::probedWithAccess(reinterpret_cast<std::uintptr_t>(gone), reinterpret_cast<std::uintptr_t>(gone) + 4,
                                     false))
      << "unmapped page";
  // A refused probe on another thread: the handler answers each thread's own.
  bool refused = false;
  // Joining before `refused` is read makes the thread's write visible here without an atomic.
  std::thread([&] { refused = !qlp::probedWithAccess(reinterpret_cast<std::uintptr_t>(none),
                                                     reinterpret_cast<std::uintptr_t>(none) + 4, false); })
      .join();
  EXPECT_TRUE(refused);
  munmap(wide, (most + 1) * page);
  munmap(none, page);
  munmap(pair, 2 * page);
  std::free(heap);
}

// A file mapped past its end: the page past it faults with another signal,
// which a probe answers as well.
TEST(EngSecureMem, ProbingRefusesAMappingPastTheEndOfItsFile) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qlprobe-" + std::to_string(getpid()));
  // Exactly one page of content, so the second page of the mapping below has no file behind it.
  std::ofstream(file) << std::string(page, 'x');
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Mapping beyond the end of a file succeeds; only touching a page wholly past the end raises
  // SIGBUS, where a missing mapping or access raises SIGSEGV.
  auto* mapped = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0));
  close(fd);
  // Removing the name does not disturb the mapping, which keeps the file's content until it is
  // unmapped.
  std::filesystem::remove(file);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  EXPECT_TRUE(qlp::probedWithAccess(start, start + page, false)) << "the file's page";
  // Four bytes on each side of the file's end: the first half is readable, so the refusal has to
  // come from the second page.
  EXPECT_FALSE(qlp::probedWithAccess(start + page - 4, start + page + 4, false)) << "the page past the file";
  munmap(mapped, 2 * page);
}

// After probes, a fault of the program's own still ends it as before.
TEST(EngSecureMemDeathTest, AFaultOutsideAProbeStillEndsTheProgram) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Volatile, so that the compiler cannot drop the read in the death test, whose value is not
  // used.
  auto* none = static_cast<volatile char*>(mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  const auto start = reinterpret_cast<std::uintptr_t>(none);
  // This probe runs in the parent before the death test, so fault handling has already been in use
  // when the statement below starts.
  EXPECT_FALSE(qlp::probedWithAccess(start, start + 1, false));
  // The statement runs in a child process. It first makes a refused probe, which must return
  // normally, and then touches the same page directly, which must end the child.
  EXPECT_DEATH(
      {
        EXPECT_FALSE(qlp::probedWithAccess(start, start + 1, true));
        (void)none[0];
      },
      "");
  munmap(const_cast<char*>(none), page);
}

// The answers come from the process that asks: a child of fork() secures
// memory it mapped after the fork, which its parent has not.
TEST(EngSecureMem, AChildOfForkIsAskedAboutItsOwnMappings) {
  int local = 0;
  // Securing once before the fork gives the child whatever state the parent has built up; an
  // answer drawn from the parent's mappings would not know the page the child maps later.
  HANDLE parent = EngSecureMem(&local, sizeof local, PAGE_READWRITE);
  ASSERT_NE(parent, nullptr);
  EngUnsecureMem(parent);
  const long page = sysconf(_SC_PAGESIZE);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void* fresh = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    const bool accepted = fresh != MAP_FAILED && EngSecureMem(fresh, 16, PAGE_READWRITE) != nullptr;
    // The verdict travels in the exit code, since a failed expectation in the child would not
    // reach the parent. _exit skips the exit handlers and stream flushing that belong to the
    // parent's copy of the test program.
    _exit(accepted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by exiting, so that is tested first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A page of physical memory mapped into the current process through the
// physical-memory section, as the display driver maps pool memory; null when
// the mapping fails.
PVOID mapProcessView() {
  char16_t name[] = u"\\Device\\PhysicalMemory";
  UNICODE_STRING text;
  // The string structure only points at `name`, which must therefore stay alive until the section
  // has been opened.
  RtlInitUnicodeString(&text, reinterpret_cast<PCWSTR>(name));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE section = nullptr;
  if (ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes) != STATUS_SUCCESS) return nullptr;
  PHYSICAL_ADDRESS offset{};
  offset.QuadPart = 0x00700000;
  // Size, offset and view are passed by address and may be changed by the call; a null view leaves
  // the choice of address to the system.
  SIZE_T size = 0x1000;
  PVOID view = nullptr;
  const NTSTATUS mapped =
      ZwMapViewOfSection(section, NtCurrentProcess(), &view, 0, size, &offset, &size, ViewShare, 0, PAGE_READWRITE);
  // Closed whether or not the mapping succeeded. The view outlives the handle, and callers go on
  // using it.
  ZwClose(section);
  return mapped == STATUS_SUCCESS ? view : nullptr;
}

TEST(EngSecureMem, AProcessViewIsUserMemoryOfThatProcessOnly) {
  // The process has to be set before the mapping, because the view belongs to whichever process is
  // current at that moment.
  qlp::setCurrentProcess(31);
  PVOID view = mapProcessView();
  ASSERT_NE(view, nullptr);

  // Deliberately not released: the range must still be counted when the process ends below.
  HANDLE secured = EngSecureMem(view, 0x100, PAGE_READWRITE);
  EXPECT_NE(secured, nullptr);
  EXPECT_EQ(qlp::securedRanges(), 1u);
  // The address is still mapped in the test program itself, so the refusal can only come from the
  // view belonging to process 31.
  qlp::setCurrentProcess(32);
  EXPECT_EQ(EngSecureMem(view, 0x100, PAGE_READONLY), nullptr);
  qlp::setCurrentProcess(0);
  // The process's end forgets what it had secured.
  qlp::endProcess(31);
  EXPECT_EQ(qlp::securedRanges(), 0u);
}

// A process's view of physical memory, mapped by the kernel's stand-ins, is
// judged as it is at each securing too: once the client makes it read-only
// it is refused for writing, and once it is unmapped it is refused.
TEST(EngSecureMem, AProcessViewIsJudgedAsItIsAtEachCall) {
  qlp::setCurrentProcess(33);
  PVOID view = mapProcessView();
  ASSERT_NE(view, nullptr);
  constexpr std::size_t size = 0x1000;

  checkSecuring({{"the view, for writing", view, 0x100, PAGE_READWRITE, true}});
  // The access is changed directly, without a kernel call, so the change can be noticed only by
  // looking at the mapping itself.
  ASSERT_EQ(mprotect(view, size, PROT_READ), 0);
  checkSecuring({{"the view made read-only, for writing", view, 0x100, PAGE_READWRITE, false},
                 {"the view made read-only, for reading", view, 0x100, PAGE_READONLY, true}});
  // Write access is restored first, so that the refusal for writing after the unmapping is due to
  // the unmapping alone.
  ASSERT_EQ(mprotect(view, size, PROT_READ | PROT_WRITE), 0);
  ASSERT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), view), STATUS_SUCCESS);
  checkSecuring({{"the view unmapped, for reading", view, 0x100, PAGE_READONLY, false},
                 {"the view unmapped, for writing", view, 0x100, PAGE_READWRITE, false}});
  qlp::setCurrentProcess(0);
  qlp::endProcess(33);
}

// A clean-up's return value decides whether EngDeleteDriverObj may go on; FALSE keeps the object
// alive.
BOOL refuseCleanUp(DRIVEROBJ*) { return FALSE; }
// Shared by the whole test program, so a test sets it to zero before the deletion it counts.
int g_cleanUps = 0;
BOOL countCleanUp(DRIVEROBJ*) {
  ++g_cleanUps;
  return TRUE;
}

TEST(EngDriverObjects, LockedByOneThreadOfTheOwningProcess) {
  int record = 0;
  HDRVOBJ handle = EngCreateDriverObj(&record, countCleanUp, nullptr);
  ASSERT_NE(handle, nullptr);
  // The handle has to fit into a positive 32-bit integer.
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(handle), 0x7FFFFFFFu);
  DRIVEROBJ* object = EngLockDriverObj(handle);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->pvObj, &record);
  EXPECT_EQ(EngLockDriverObj(handle), object);  // again, on the same thread
  // Set to the object first, so that the null found afterwards must have been written by the
  // thread.
  DRIVEROBJ* elsewhere = object;
  std::thread([&] { elsewhere = EngLockDriverObj(handle); }).join();
  EXPECT_EQ(elsewhere, nullptr);
  EXPECT_FALSE(EngDeleteDriverObj(handle, TRUE, FALSE));  // locked, and the caller did not say so
  // The lock counts: two locks on this thread take two unlocks, and a third has nothing to
  // release.
  EXPECT_TRUE(EngUnlockDriverObj(handle));
  EXPECT_TRUE(EngUnlockDriverObj(handle));
  EXPECT_FALSE(EngUnlockDriverObj(handle));
  // Now that the count is back to zero another thread may take the lock. It also has to release it
  // itself, since the lock belongs to the thread that took it.
  std::thread([&] {
    elsewhere = EngLockDriverObj(handle);
    EngUnlockDriverObj(handle);
  }).join();
  EXPECT_EQ(elsewhere, object);

  // Another process neither locks nor deletes it.
  qlp::setCurrentProcess(12345);
  // The lock is free at this point, so both refusals are due to the process and not to another
  // holder.
  EXPECT_EQ(EngLockDriverObj(handle), nullptr);
  EXPECT_FALSE(EngDeleteDriverObj(handle, TRUE, FALSE));
  qlp::setCurrentProcess(0);

  g_cleanUps = 0;
  ASSERT_NE(EngLockDriverObj(handle), nullptr);
  // The third argument states that the caller holds the lock, which lets the deletion go ahead
  // where the earlier one with FALSE was refused. The clean-up runs once and the handle is dead
  // afterwards.
  EXPECT_TRUE(EngDeleteDriverObj(handle, TRUE, TRUE));
  EXPECT_EQ(g_cleanUps, 1);
  EXPECT_EQ(EngLockDriverObj(handle), nullptr);
  EXPECT_EQ(EngLockDriverObj(reinterpret_cast<HDRVOBJ>(std::uintptr_t{999999})), nullptr);
}

TEST(EngDriverObjects, ACleanUpThatRefusesKeepsTheObject) {
  HDRVOBJ handle = EngCreateDriverObj(nullptr, refuseCleanUp, nullptr);
  EXPECT_FALSE(EngDeleteDriverObj(handle, TRUE, FALSE));
  EXPECT_EQ(qlp::driverObjects(), 1u);
  // With the second argument FALSE the clean-up is not consulted, so even an object whose clean-up
  // refuses can be removed.
  EXPECT_TRUE(EngDeleteDriverObj(handle, FALSE, FALSE));
  EXPECT_EQ(qlp::driverObjects(), 0u);
}

TEST(EngSemaphore, OneThreadMayAcquireItAgain) {
  HSEMAPHORE semaphore = EngCreateSemaphore();
  ASSERT_NE(semaphore, nullptr);
  EngAcquireSemaphore(semaphore);
  // The second acquire on the same thread must not block; each acquire then needs a release of its
  // own.
  EngAcquireSemaphore(semaphore);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EngAcquireSemaphore(semaphore);
    entered = true;
    EngReleaseSemaphore(semaphore);
  });
  // Gives the other thread time to reach its acquire. If it is slower than that, the check still
  // passes, so the wait can miss an error but cannot cause a false one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  // One release of two leaves the semaphore held, so the other thread must still be waiting after
  // the next pause.
  EngReleaseSemaphore(semaphore);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  EngReleaseSemaphore(semaphore);
  // Joining ensures that the other thread has released the semaphore before it is deleted.
  other.join();
  EXPECT_TRUE(entered);
  EngDeleteSemaphore(semaphore);
}

// Only the address matters: it is compared with what the symbol lookup returns, and the function
// is not called.
int helperEntry() { return 14; }

TEST(EngImages, LoadFindAndUnloadThroughTheLoader) {
  // The fake image answers symbol lookups through this function, so no library file is needed. It
  // knows a single name and returns null for others.
  qlp::registerFakeImage("fakehelper", qlp::FakeImage{[](std::string_view symbol) -> void* {
                           return symbol == "fp14_init" ? reinterpret_cast<void*>(&helperEntry) : nullptr;
                         }});
  char16_t name[] = u"fakehelper.dll";
  // The name is given with its extension, while the image is registered and looked up in the
  // loader without it.
  HANDLE image = EngLoadImage(name);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(qlp::isImageLoaded("fakehelper"));
  char entry[] = "fp14_init";
  char missing[] = "fp12_init_if";
  EXPECT_EQ(EngFindImageProcAddress(image, entry), reinterpret_cast<void*>(&helperEntry));
  EXPECT_EQ(EngFindImageProcAddress(image, missing), nullptr);
  EngUnloadImage(image);
  EXPECT_FALSE(qlp::isImageLoaded("fakehelper"));
  // A name that leads out to another directory is refused.
  char16_t refused[] = u"..\\elsewhere";
  EXPECT_EQ(EngLoadImage(refused), nullptr);
  qlp::unregisterFakeImage("fakehelper");

  WCHAR wide[8] = {};
  ULONG bytes = 0;
  char narrow[] = "QlUt\xE9";
  // Both sizes are in bytes: five narrow characters become five UTF-16 units, hence 10 bytes. The
  // last one, 0xE9, becomes U+00E9.
  EngMultiByteToUnicodeN(wide, sizeof wide, &bytes, narrow, 5);
  EXPECT_EQ(bytes, 10u);
  EXPECT_EQ(std::u16string(wide, 5), u"QlUt\u00E9");
}

TEST(EngAllocMem, AllocationsAreTaggedAndZeroedOnRequest) {
  auto* block = static_cast<unsigned char*>(EngAllocMem(FL_ZERO_MEMORY, 256, kTag));
  void* other = EngAllocMem(0, 16, 0x31504620);
  ASSERT_TRUE(block != nullptr && other != nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0);
  // Asked with a tag, the count covers that tag alone; without one it covers both blocks.
  EXPECT_EQ(qlp::kernelAllocations(kTag), 1u);
  EXPECT_EQ(qlp::kernelAllocations(), 2u);
  EngFreeMem(block);
  EngFreeMem(other);
  EXPECT_EQ(qlp::kernelAllocations(), 0u);
}

TEST(EngAllocMem, ScriptedFailuresComeAfterTheAllocationsThatSucceed) {
  // The first number is how many allocations still succeed and the second how many fail after
  // them: with 1 and 2 the first call succeeds, the second and third fail, and the fourth
  // succeeds.
  qlp::failKernelAllocations(1, 2);
  void* first = EngAllocMem(0, 8, kTag);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(EngAllocMem(0, 8, kTag), nullptr);
  EXPECT_EQ(EngAllocMem(0, 8, kTag), nullptr);
  void* after = EngAllocMem(0, 8, kTag);
  EXPECT_NE(after, nullptr);
  // The two failed allocations are not counted.
  EXPECT_EQ(qlp::kernelAllocations(), 2u);
  EngFreeMem(first);
  EngFreeMem(after);
  // The kernel's reset ends a script.
  qlp::failKernelAllocations(0, 5);
  qlp::resetKernel();
  void* again = EngAllocMem(0, 8, kTag);
  EXPECT_NE(again, nullptr);
  EngFreeMem(again);
}

TEST(EngSurfaces, BitmapsDeviceSurfacesAndPalettes) {
  // Four pixels of 4 bytes make a row of 16 bytes, and three rows make 48. Without BMF_TOPDOWN the
  // top row is the last in memory, at 2 * 16 = 32, and the step from one row to the next is -16.
  HBITMAP up = EngCreateBitmap(SIZEL{4, 3}, 16, BMF_32BPP, 0, nullptr);
  HBITMAP down = EngCreateBitmap(SIZEL{4, 3}, 16, BMF_32BPP, BMF_TOPDOWN, nullptr);
  ASSERT_TRUE(up != nullptr && down != nullptr);
  SURFOBJ* bottomUp = EngLockSurface(reinterpret_cast<HSURF>(up));
  SURFOBJ* topDown = EngLockSurface(reinterpret_cast<HSURF>(down));
  ASSERT_TRUE(bottomUp != nullptr && topDown != nullptr);
  EXPECT_EQ(bottomUp->pvScan0, static_cast<BYTE*>(bottomUp->pvBits) + 32);
  EXPECT_EQ(bottomUp->lDelta, -16);
  EXPECT_EQ(topDown->pvScan0, topDown->pvBits);
  EXPECT_EQ(topDown->lDelta, 16);
  EXPECT_EQ(topDown->cjBits, 48u);
  EXPECT_EQ(topDown->iType, STYPE_BITMAP);
  EngUnlockSurface(bottomUp);
  EngUnlockSurface(topDown);
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(up)));
  // A deleted handle is no longer accepted, neither for deleting it again nor for locking.
  EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(up)));
  EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(up)), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 3}, 8, BMF_32BPP, 0, nullptr), nullptr);  // rows too short
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 3}, 16, 99, 0, nullptr), nullptr);

  HSURF device = EngCreateDeviceSurface(nullptr, SIZEL{640, 480}, BMF_8BPP);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(EngAssociateSurface(device, nullptr, 0x529));  // no such device
  EXPECT_EQ(EngLockSurface(device)->iType, STYPE_DEVICE);
  // A device GDI knows the PDEV of (as a test that drives a driver binds it).
  const auto hdev = reinterpret_cast<HDEV>(std::uintptr_t{0x7E000});
  const auto pdev = reinterpret_cast<DHPDEV>(std::uintptr_t{0x7E100});
  // Associating a surface looks up the device's PDEV and stores it in the surface, so the binding
  // has to exist beforehand. Binding null below takes it away, and the same call fails again.
  qlp::bindDevice(hdev, pdev);
  EXPECT_TRUE(EngAssociateSurface(device, hdev, 0x529));
  EXPECT_EQ(EngLockSurface(device)->dhpdev, pdev);
  qlp::bindDevice(hdev, nullptr);
  EXPECT_FALSE(EngAssociateSurface(device, hdev, 0x529));

  ULONG colors[256] = {};
  // Each entry holds its own index, so a color read back tells which entry it came from.
  for (ULONG i = 0; i < 256; ++i) colors[i] = i;
  HPALETTE palette = EngCreatePalette(PAL_INDEXED, 256, colors, 0, 0, 0);
  ASSERT_NE(palette, nullptr);
  // The palette object GDI hands to DrvSetPalette: its entries from a start,
  // cut at the end.
  PALOBJ* object = qlp::paletteObject(palette);
  ASSERT_NE(object, nullptr);
  ULONG out[8] = {};
  // With a count of zero and no buffer the call returns the number of entries.
  EXPECT_EQ(PALOBJ_cGetColors(object, 0, 0, nullptr), 256u);
  EXPECT_EQ(PALOBJ_cGetColors(object, 10, 3, out), 3u);
  EXPECT_EQ(out[0], 10u);
  EXPECT_EQ(out[2], 12u);
  // Only entries 254 and 255 are left from this start, so 2 of the 8 requested are copied; a start
  // of 256 is already past the end and gives 0.
  EXPECT_EQ(PALOBJ_cGetColors(object, 254, 8, out), 2u);
  EXPECT_EQ(out[1], 255u);
  EXPECT_EQ(PALOBJ_cGetColors(object, 256, 1, out), 0u);
  EXPECT_TRUE(EngDeletePalette(palette));
  EXPECT_EQ(qlp::paletteObject(palette), nullptr);
  EXPECT_FALSE(EngDeletePalette(palette));
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
}

// The exit step ends the process: the clean-ups of the driver objects it
// still owns run after main returns.
TEST(EngDriverObjects, CleanUpsRunAtExit) {
  const std::string log = qltest::currentMachine().directory() + "/exit.log";
  // The probe is a program of its own, expected beside the test binary, because the test needs a
  // process whose main returns.
  std::string probe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kernel_exit_probe";
  char* argv[] = {probe.data(), nullptr};
  ::setenv("QLTEST_IMAGE_LOG", log.c_str(), 1);
  pid_t pid = 0;
  // The child takes over the environment as it is at this call, so the log's path is set just
  // before and removed right after, which keeps it from later tests.
  const int spawned = ::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ);
  ::unsetenv("QLTEST_IMAGE_LOG");
  // posix_spawn reports failure by returning an error number, not -1, so success is exactly zero.
  ASSERT_EQ(spawned, 0);
  int status = 0;
  // The log is read only after the child has ended, since the line looked for last is written
  // during its exit.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // The second object's clean-up runs while main is still active; the first is left to the exit
  // step and so comes after main's last line.
  EXPECT_EQ(lines, (std::vector<std::string>{"clean-up second", "main returns", "clean-up first"}));
}

}  // namespace
