// What the kernel holds, to be compared before and after a run: the DMA
// pool's blocks and where it places the next ones, the views of physical
// memory given to processes, the kernel's allocations, secured client ranges
// and driver objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qldemo {

struct Holdings {
  std::size_t poolAllocations = 0;  // kernel memory of the utility image (its pool and blocks)
  std::vector<std::uint64_t> nextBlocks;  // where the pool places the next blocks (0: no room)
  std::size_t processViews = 0;     // mappings of physical memory into processes
  std::size_t kernelAllocations = 0;
  std::size_t securedRanges = 0;
  std::size_t driverObjects = 0;
  bool operator==(const Holdings&) const = default;
};

// What the booted display's kernel holds now (all zero before a boot).
Holdings holdings();

// One line: "<label>: pool ..., kernel ...".
void printHoldings(std::FILE* out, const std::string& label, const Holdings& held);

}  // namespace qldemo
