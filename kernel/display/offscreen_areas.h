// The rectangle allocator of the offscreen areas that no DirectDraw heap
// covers: a free list of nodes, best fit by a score, a node split into the
// piece handed out and a right and a bottom remainder, and the pieces of a
// split node merged back when all of them are free.
#pragma once

#include <cstdint>

#include "ddk/eng.h"
#include "display/pdev.h"

// Area node flags.
inline constexpr BYTE kAreaSplit = 0x01;   // split, or in use
inline constexpr BYTE kAreaInUse = 0x04;
inline constexpr BYTE kAreaHandedOut = kAreaSplit | kAreaInUse;

struct AreaNode {
  BYTE flags;
  BYTE kind;  // the area's kind byte: 4, 5 or 0x86
  BYTE alignX;  // the area's alignment, kept for the allocator
  BYTE alignY;
  ULONG videoOffset;  // nodes from a DirectDraw heap
  BYTE* address;      // the system address of the node's top-left pixel (roots; the heap fills a piece's)
  LONG stride;
  HeapRecord* heap;
  DeviceSurface* owner;
  AreaNode* newer;  // the PDEV's free list
  AreaNode* older;
  ULONG x;
  ULONG y;
  ULONG width;
  ULONG height;
  AreaNode* parent;
  AreaNode* children[3];  // the handed-out piece, the right remainder, the bottom remainder
};

namespace qlnt {

// The free list, newest first.
struct AreaList {
  AreaNode* newest = nullptr;
  void add(AreaNode* node);
  void remove(AreaNode* node);
};

// A free root node covering an area (null when memory runs out).
AreaNode* makeRootArea(AreaList& free, BYTE kind, BYTE alignX, BYTE alignY, BYTE* address, LONG stride, ULONG x,
                       ULONG y, ULONG width, ULONG height, HeapRecord* heap);
// The best free node for width x height, split or whole; null when none
// fits (or memory for the split runs out).
AreaNode* allocateArea(AreaList& free, ULONG width, ULONG height);
// Gives a handed-out node back; split parents whose pieces are all free
// merge back, upwards.
void freeArea(AreaList& free, AreaNode* node);
// Frees a root node and everything below it (the free list forgets them).
void dropArea(AreaList& free, AreaNode* root);

}  // namespace qlnt
