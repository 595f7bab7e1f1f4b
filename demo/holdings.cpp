// Counting what the kernel holds through the kernel stand-ins' counts and
// the pool's own interface.
#include "holdings.h"

#include "display/pdev.h"
#include "display/utility.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"

namespace qldemo {
namespace {

constexpr ULONG kUtilityTag = 'Q' | 'l' << 8 | 'U' << 16 | 't' << 24;

// The pool's answer for the blocks the road asks for most: two of 17 pages
// and a command block. They are freed at once.
std::vector<std::uint64_t> nextBlocks(PoolInterface& pool) {
  std::vector<std::uint64_t> places;
  std::vector<PoolBlock*> taken;
  for (ULONG type : {kPoolBlockFixed, kPoolBlockFixed, kPoolBlockCommand}) {
    PoolBlock* block = nullptr;
    if (pool.allocBlock(pool.context, type, 0x10000, &block) == 0 && block != nullptr) {
      places.push_back(block->physicalAddress);
      taken.push_back(block);
    } else {
      places.push_back(0);
    }
  }
  for (PoolBlock* block : taken) pool.freeBlock(pool.context, block);
  return places;
}

}  // namespace

Holdings holdings() {
  Holdings held;
  held.poolAllocations = qlp::kernelAllocations(kUtilityTag);
  held.kernelAllocations = qlp::kernelAllocations();
  held.securedRanges = qlp::securedRanges();
  held.driverObjects = qlp::driverObjects();
  if (qlp::board::Machine* machine = qlp::board::runningMachine()) {
    for (const qlp::board::Mapping& m : machine->mappings()) held.processViews += m.process != 0;
  }
  if (SURFOBJ* primary = qlp::primarySurface()) {
    PoolInterface* pool = reinterpret_cast<PDev*>(primary->dhpdev)->board->info.poolInterface;
    if (pool != nullptr) held.nextBlocks = nextBlocks(*pool);
  }
  return held;
}

void printHoldings(std::FILE* out, const std::string& label, const Holdings& held) {
  std::fprintf(out, "%s: DMA pool %zu kernel allocations, next blocks at", label.c_str(), held.poolAllocations);
  if (held.nextBlocks.empty()) std::fprintf(out, " (no pool)");
  for (std::uint64_t place : held.nextBlocks) std::fprintf(out, " 0x%08llX", static_cast<unsigned long long>(place));
  std::fprintf(out, ", %zu views in processes; kernel %zu allocations, %zu secured ranges, %zu driver objects\n",
               held.processViews, held.kernelAllocations, held.securedRanges, held.driverObjects);
}

}  // namespace qldemo
