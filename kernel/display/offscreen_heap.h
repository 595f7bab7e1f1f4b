// GDI's device bitmaps in the video memory the mode leaves free: the heap
// records over the offscreen areas (each served by the DirectDraw heap that
// starts where it starts, or by its own rectangle allocator), the areas
// handed out from them, and the moves of a bitmap between video memory and
// a DIB of its own (punting).
#pragma once

#include <cstdint>

#include "ddk/eng.h"
#include "display/pdev.h"
#include "offscreen_areas.h"

// One usable offscreen area.
struct HeapRecord {
  const OffscreenArea* area;
  // The DirectDraw VIDEOMEMORY entry's address with bit 0 set, the root
  // node of the area's own allocator, or 0.
  std::uintptr_t heapWord;
  BYTE* address;  // the area's first byte
  BYTE bytesPerPixel;
  // Set while the heap is dropped but a bitmap that could not be moved to a
  // DIB still holds memory of the area: the record stays, its memory is
  // handed to no one, and the bitmap is moved at the next heap change.
  BYTE held;
  USHORT reserved;
  HBITMAP bitmaps[2];  // both span the area: DIB views of its bitmaps
  SURFOBJ* views[2];   // the bitmaps, locked
};

namespace qlnt {

// True while the PDEV's heap serves device bitmaps.
bool heapExists(const PDev& pdev);

// Builds the heap over the current mode's usable areas and moves punted
// bitmaps back: 1, or 0 when there is no heap (no area, OpenGL claims the
// memory, a bitmap is still held, or a step failed). Refused for a claim, the
// heap is wanted: the last release builds it.
LONG EnableOffscreenHeap(PDev& pdev);
// Moves every bitmap to a DIB and drops the heap (a bitmap that cannot move
// keeps its area, see HeapRecord::held); the heap is no longer wanted.
void DisableOffscreenHeap(PDev& pdev);
// Moves every bitmap in video memory to a DIB; false when one could not.
bool MoveAllOffscreenToDib(PDev& pdev);

// An area of width x height pixels, or null.
AreaNode* AllocOffscreenArea(PDev& pdev, ULONG width, ULONG height);
void FreeOffscreenArea(PDev& pdev, AreaNode* node);

// Moves a bitmap into a DIB of its own: 1 (also for one already there), 0
// for the screen or when no DIB can be made.
LONG MoveOffscreenToDib(PDev& pdev, DeviceSurface& bitmap);
// Moves a punted bitmap back into video memory when an area is free.
void MoveDibToOffscreen(PDev& pdev, DeviceSurface& bitmap);
// The bitmap lives in the area the node hands out.
void PlaceInArea(DeviceSurface& bitmap, AreaNode* node);
// Unlocks and deletes the bitmap's DIB, if it has one.
void DropDib(DeviceSurface& bitmap);

// DirectDraw's heap list leaves the PDEV: a held area that came from it
// forgets it (its memory is no longer DirectDraw's to take back).
void ForgetDirectDrawHeaps(PDev& pdev);
// True when the heap exists on the driver's own allocator over an area that
// one of the PDEV's DirectDraw heaps covers.
bool heapOverlapsDirectDraw(const PDev& pdev);
// True when an area of the heap is served by a DirectDraw heap.
bool heapUsesDirectDraw(const PDev& pdev);

}  // namespace qlnt
