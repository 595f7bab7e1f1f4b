// The offscreen rectangle allocator: best fit, splitting and merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "offscreen_areas.h"

namespace qltest {
namespace {

using qlnt::AreaList;

// Follows the older links from list.newest, so the result runs from newest to oldest; an empty
// list gives an empty vector.
std::vector<AreaNode*> freeNodes(const AreaList& list) {
  std::vector<AreaNode*> out;
  for (AreaNode* n = list.newest; n != nullptr; n = n->older) out.push_back(n);
  return out;
}

struct Rect {
  ULONG x, y, width, height;
  bool operator==(const Rect&) const = default;
};
Rect rectOf(const AreaNode* n) { return {n->x, n->y, n->width, n->height}; }

// Each case puts its roots into one fresh list, makes a single request and compares both the piece
// and everything left free. A refused request must leave the free list as it was.
TEST(OffscreenAreas, BestFitSplitsOrHandsOutWhole) {
  struct Case {
    const char* name;
    std::vector<Rect> nodes;  // free roots
    ULONG width, height;
    BYTE alignX;
    Rect piece;                 // width 0: refused
    std::vector<Rect> remains;  // the free list afterwards, in any order
  };
  // When space is left on both sides, the larger leftover gets the full edge: 100x100 out of
  // 200x400 leaves 100 on the right and 300 below, so the bottom part keeps all 200 columns. Equal
  // leftovers, as in the 150x150 root, go to the bottom. Narrow strips are not listed as free:
  // from 110x200, the 10 columns beside the piece appear in no remainder. With alignment 32, a
  // width of 30 is handed out as 32.
  const Case cases[] = {
      {"bottom remainder only", {{0, 0, 110, 200}}, 100, 100, 0, {0, 0, 100, 100}, {{0, 100, 110, 100}}},
      {"taken whole at 400", {{0, 0, 300, 300}, {500, 0, 64, 68}}, 64, 64, 0, {500, 0, 64, 68}, {{0, 0, 300, 300}}},
      {"right and bottom, bottom full width", {{0, 0, 200, 400}}, 100, 100, 0, {0, 0, 100, 100},
       {{100, 0, 100, 100}, {0, 100, 200, 300}}},
      {"right and bottom, right full height", {{0, 0, 400, 200}}, 100, 100, 0, {0, 0, 100, 100},
       {{100, 0, 300, 200}, {0, 100, 100, 100}}},
      {"right only", {{0, 0, 300, 110}}, 100, 100, 0, {0, 0, 100, 100}, {{100, 0, 200, 110}}},
      {"aligned width", {{0, 0, 64, 40}}, 30, 40, 32, {0, 0, 32, 40}, {{32, 0, 32, 40}}},
      {"too large", {{0, 0, 50, 50}}, 51, 10, 0, {0, 0, 0, 0}, {{0, 0, 50, 50}}},
      {"smaller area wins a tie", {{0, 0, 200, 200}, {300, 0, 150, 150}}, 100, 100, 0, {300, 0, 100, 100},
       {{0, 0, 200, 200}, {400, 0, 50, 100}, {300, 100, 150, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaList list;
    std::vector<AreaNode*> roots;
    for (const Rect& r : c.nodes) {
      roots.push_back(qlnt::makeRootArea(list, 4, c.alignX, 0, nullptr, 0, r.x, r.y, r.width, r.height, nullptr));
    }
    AreaNode* piece = qlnt::allocateArea(list, c.width, c.height);
    if (c.piece.width == 0) {
      EXPECT_EQ(piece, nullptr);
    } else {
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(rectOf(piece), c.piece);
      EXPECT_EQ(piece->flags, kAreaHandedOut);
    }
    std::vector<Rect> remains;
    for (AreaNode* n : freeNodes(list)) remains.push_back(rectOf(n));
    std::vector<Rect> want = c.remains;
    // The free list's order is not part of the expectation, so both sides are sorted by corner.
    // Free rectangles do not overlap, so no two share one.
    auto order = [](const Rect& a, const Rect& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); };
    std::sort(remains.begin(), remains.end(), order);
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(remains, want);
    for (AreaNode* root : roots) qlnt::dropArea(list, root);
  }
}

// Starting from the sorted order, next_permutation runs the body for all six orders of freeing,
// each on a new list.
TEST(OffscreenAreas, ThePiecesOfASplitNodeMergeBackInEveryOrder) {
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    AreaList list;
    AreaNode* root = qlnt::makeRootArea(list, 5, 0, 0, nullptr, 0, 0, 0, 400, 400, nullptr);
    AreaNode* a = qlnt::allocateArea(list, 100, 100);   // root: piece, right, bottom
    AreaNode* b = qlnt::allocateArea(list, 100, 100);   // from a remainder
    // The first split leaves 300x100 on the right and 400x300 below. Only the lower one is high
    // enough for 250 rows, so the three pieces come from different levels of the tree.
    AreaNode* c = qlnt::allocateArea(list, 250, 250);   // from the other
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    AreaNode* pieces[3] = {a, b, c};
    for (int i : order) qlnt::freeArea(list, pieces[i]);
    const std::vector<AreaNode*> left = freeNodes(list);
    ASSERT_EQ(left.size(), 1u);
    // Compares pointers: merging has to bring back the root node itself, with no flags and no
    // children, not merely a free node of the same size.
    EXPECT_EQ(left[0], root);
    EXPECT_EQ(root->flags, 0);
    EXPECT_EQ(rectOf(root), (Rect{0, 0, 400, 400}));
    for (AreaNode* ch : root->children) EXPECT_EQ(ch, nullptr);
    qlnt::dropArea(list, root);
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace qltest
