// What the road did, counted: GL calls, command words and DMA buffers the
// device module submitted, escapes by sub-command (from an escape observer),
// and the register groups the board executed by register family (from the
// board's executed stream).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace qldemo {

struct Counts {
  std::uint64_t glCalls = 0;
  // False where the program does not make the gl calls itself (qlmaxhost:
  // the plug-in's render threads make them); they are then not printed.
  bool glCallsCounted = true;
  std::uint64_t commandWords = 0;  // words of the submitted command buffers
  std::uint64_t dmaBuffers = 0;    // command buffers submitted
  std::map<std::string, std::uint64_t> escapes;    // by sub-command (or escape) name
  std::map<std::uint32_t, std::uint64_t> groups;   // by register family: bits 23-16 of the register
  std::uint64_t executedWords = 0;
  std::uint64_t executedVertices = 0;  // vertex groups among the groups
  std::uint64_t executedNormals = 0;   // normal groups among the groups
  // The groups of the GL state among them: the fragment unit's (tests,
  // blending, fog), the rasterizer's (lines, points, stipples) and the
  // lighting's (the light block, the light model, the lighting mode).
  std::uint64_t fragmentGroups = 0;
  std::uint64_t rasterGroups = 0;
  std::uint64_t lightingGroups = 0;
  // What the board's 3D engine drew of them.
  std::uint64_t primitivesDrawn = 0;
  std::uint64_t pixelsWritten = 0;
  // The pixel operations among the groups: words to the bitmap data port
  // and rectangle copies started (glCopyPixels' block transfer).
  std::uint64_t bitmapWords = 0;
  std::uint64_t blockTransfers = 0;

  Counts& operator+=(const Counts& other);
};

// Prints one block of counts under a label.
void printCounts(std::FILE* out, const std::string& label, const Counts& counts);

// The escapes of every thread, counted from construction on.
class EscapeTally {
 public:
  EscapeTally();
  ~EscapeTally();
  EscapeTally(const EscapeTally&) = delete;
  EscapeTally& operator=(const EscapeTally&) = delete;

  // Adds what was counted since the last take.
  void take(Counts& into);

 private:
  std::mutex mutex_;
  Counts pending_;
  int observer_ = 0;
};

// The board's executed stream, read and emptied at every take.
class BoardTally {
 public:
  // Counts the groups board 0 executed since the last take (nothing before
  // the machine runs) and what its engine drew, writes their decoded writes to `trace` (when given)
  // under a comment line naming `label`, and empties the board's log and its
  // drawing counters.
  void take(Counts& into, std::FILE* trace, const std::string& label);

 private:
  // A group may continue into the words of the next take.
  std::uint32_t remaining_ = 0;
  // The register the group's next word writes, and the step between them.
  std::uint32_t next_ = 0;
  std::uint32_t step_ = 4;
  bool bitmapPort_ = false;
};

}  // namespace qldemo
