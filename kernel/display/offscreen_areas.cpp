// The offscreen rectangle allocator (offscreen_areas.h).
#include "offscreen_areas.h"

#include "display_driver.h"

namespace qlnt {
namespace {

// Hands out rectangles from a free list and takes them back, keeping each area as a tree of nodes.
// An allocation picks the best scoring free node and either hands it out whole or splits it, after
// which the parent leaves the list and its remainders join it. Freeing runs the other way: the
// node goes back on the list, and parents whose children are all free swallow them again. A node
// with flags 0 is free and listed, unless the heap has taken its tree off the list. The callers
// own the list head, so the same list must be passed for a node's whole life.
constexpr ULONG kTakenAtOnce = 400;
constexpr ULONG kSplitSurplus = 16;

// Alignment 0 means no alignment. Otherwise 13 aligned to 8 gives 20 / 8 = 2, times 8 = 16.
ULONG roundUp(ULONG value, ULONG alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// The score of a side: 40 exact, 10 for a surplus below 5, 4 up to 16, 2 up
// to 32, 1 above.
ULONG sideScore(ULONG surplus) {
  if (surplus == 0) return 40;
  if (surplus < 5) return 10;
  if (surplus <= 16) return 4;
  if (surplus <= 32) return 2;
  return 1;
}

// The new node is in no list and has flags 0; the caller links it only when the whole split has
// succeeded. Its address stays null, as only roots get one here.
AreaNode* child(AreaNode& parent, ULONG x, ULONG y, ULONG width, ULONG height) {
  auto* node = static_cast<AreaNode*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(AreaNode), kDriverTag));
  if (node == nullptr) return nullptr;
  node->kind = parent.kind;
  node->alignX = parent.alignX;
  node->alignY = parent.alignY;
  node->stride = parent.stride;
  node->heap = parent.heap;
  node->x = x;
  node->y = y;
  node->width = width;
  node->height = height;
  node->parent = &parent;
  return node;
}

// A split node carries one of the two bits, so it counts as in use too, and its parent cannot
// merge while anything below it is still divided.
bool inUse(const AreaNode* node) { return node != nullptr && (node->flags & kAreaHandedOut) != 0; }

}  // namespace

void AreaList::add(AreaNode* node) {
  node->older = newest;
  node->newer = nullptr;
  if (newest != nullptr) newest->newer = node;
  newest = node;
}

// Clearing both links matters: dropArea reads them to tell whether a node is listed. Removing a
// node that is in no list changes nothing.
void AreaList::remove(AreaNode* node) {
  if (node->newer != nullptr) node->newer->older = node->older;
  if (node->older != nullptr) node->older->newer = node->newer;
  if (newest == node) newest = node->older;
  node->newer = node->older = nullptr;
}

AreaNode* makeRootArea(AreaList& free, BYTE kind, BYTE alignX, BYTE alignY, BYTE* address, LONG stride, ULONG x,
                       ULONG y, ULONG width, ULONG height, HeapRecord* heap) {
  auto* node = static_cast<AreaNode*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(AreaNode), kDriverTag));
  if (node == nullptr) return nullptr;
  node->kind = kind;
  node->alignX = alignX;
  node->alignY = alignY;
  node->address = address;
  node->stride = stride;
  node->heap = heap;
  node->x = x;
  node->y = y;
  node->width = width;
  node->height = height;
  free.add(node);
  return node;
}

AreaNode* allocateArea(AreaList& free, ULONG width, ULONG height) {
  AreaNode* best = nullptr;
  ULONG bestScore = 0;
  ULONG bestWidth = 0, bestHeight = 0;
  for (AreaNode* node = free.newest; node != nullptr; node = node->older) {
    const ULONG w = roundUp(width, node->alignX);
    const ULONG h = roundUp(height, node->alignY);
    if (node->width < w || node->height < h) continue;
    const ULONG score = sideScore(node->width - w) * sideScore(node->height - h);
    const bool better = best == nullptr || score > bestScore ||
                        (score == bestScore && std::uint64_t{node->width} * node->height <
                                                   std::uint64_t{best->width} * best->height);
    if (better) {
      best = node;
      bestScore = score;
      bestWidth = w;
      bestHeight = h;
    }
    // 400 is 40 * 10, one side exact and the other less than 5 too large. An earlier node with
    // that score would have ended the scan, so this one has just become the best.
    if (score >= kTakenAtOnce) break;
  }
  if (best == nullptr) return nullptr;
  const ULONG dw = best->width - bestWidth;
  const ULONG dh = best->height - bestHeight;
  // A surplus of up to 16 on both sides is not worth a node of its own; the node goes out whole,
  // larger than asked for.
  if (dw <= kSplitSurplus && dh <= kSplitSurplus) {
    free.remove(best);
    best->flags |= kAreaHandedOut;
    return best;
  }
  // The right remainder spans the full height unless the bottom one is the
  // larger cut; the bottom one spans the full width unless the right one is.
  const bool both = dw > kSplitSurplus && dh > kSplitSurplus;
  // For 40 x 40 out of 100 x 60, dw is 60 and dh is 20. 20 * 40 = 800 is less than 60 * 40 = 2400,
  // so the right remainder takes the full height (60 x 60) and the bottom one gets 40 x 20.
  const bool bottomFull = both ? std::uint64_t{dh} * bestWidth >= std::uint64_t{dw} * bestHeight : dh > kSplitSurplus;
  AreaNode* piece = child(*best, best->x, best->y, bestWidth, bestHeight);
  AreaNode* right = nullptr;
  AreaNode* bottom = nullptr;
  bool made = piece != nullptr;
  if (made && dw > kSplitSurplus) {
    right = child(*best, best->x + bestWidth, best->y, dw, bottomFull ? bestHeight : best->height);
    made = right != nullptr;
  }
  if (made && dh > kSplitSurplus) {
    bottom = child(*best, best->x, best->y + bestHeight, bottomFull ? best->width : bestWidth, dh);
    made = bottom != nullptr;
  }
  // Nothing has been linked yet and best is still listed unchanged, so giving the new nodes back
  // undoes the attempt completely.
  if (!made) {
    for (AreaNode* n : {piece, right, bottom}) {
      if (n != nullptr) EngFreeMem(n);
    }
    return nullptr;
  }
  free.remove(best);
  best->flags |= kAreaSplit;
  best->children[0] = piece;
  best->children[1] = right;
  best->children[2] = bottom;
  if (right != nullptr) free.add(right);
  if (bottom != nullptr) free.add(bottom);
  piece->flags = kAreaHandedOut;
  return piece;
}

void freeArea(AreaList& free, AreaNode* node) {
  if (node == nullptr) return;
  node->flags = 0;
  node->owner = nullptr;
  free.add(node);
  // A merged parent becomes a free node itself, which may in turn allow its own parent to merge;
  // the climb ends at the first level with a child in use.
  for (AreaNode* parent = node->parent; parent != nullptr; parent = parent->parent) {
    bool anyInUse = false;
    for (AreaNode* c : parent->children) anyInUse = anyInUse || inUse(c);
    if (anyInUse) return;
    for (AreaNode*& c : parent->children) {
      if (c == nullptr) continue;
      free.remove(c);
      EngFreeMem(c);
      c = nullptr;
    }
    parent->flags = 0;
    free.add(parent);
  }
}

void dropArea(AreaList& free, AreaNode* root) {
  if (root == nullptr) return;
  for (AreaNode* c : root->children) dropArea(free, c);
  // Split and handed-out nodes are in no list. The third test is for a node alone in the list,
  // whose links are both null.
  if (root->newer != nullptr || root->older != nullptr || free.newest == root) free.remove(root);
  EngFreeMem(root);
}

}  // namespace qlnt
