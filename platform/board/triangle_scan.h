// The rasterizer's scan of a triangle (drawing.h) at its snapped window
// positions, 1/256 pixel apart, so that two triangles sharing an edge cover
// each pixel along it exactly once: which rows and pixels it covers, found
// from the positions alone, before anything else of its vertices is needed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qlp::board {

inline constexpr std::int64_t kSubPixels = 256;

inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

// floorDiv(a, b) for b > 0 with its remainder a - q b (0 <= r < b),
// without a 64-bit division while both lie within 2^52: the doubles'
// quotient, rounded, keeps the order of the true one, so cut to a whole
// number it is the true floor or one above it (a negative remainder).
inline void floorDivRem(std::int64_t a, std::int64_t b, std::int64_t& q, std::int64_t& r) {
  constexpr std::int64_t kExact = std::int64_t{1} << 52;
  if (a > -kExact && a < kExact && b < kExact) {
    q = static_cast<std::int64_t>(static_cast<double>(a) / static_cast<double>(b));
    r = a - q * b;
    if (r < 0) {
      --q;
      r += b;
    }
    return;
  }
  q = floorDiv(a, b);
  r = a - q * b;
}

// One edge p -> q of a counter-clockwise triangle at snapped positions: a
// pixel centre (i, j) is inside when K i + B(j) > 0, with K = -256 dy and
// B(j) = dx (256 j - py) + dy px, or = 0 on the edges that own their pixels
// (those going down, and the horizontal ones going left; b = B + 1 on
// those, so that the test is b > 0 either way).
struct Edge {
  std::int64_t px, py, dx, dy;
  bool owns;
};

inline Edge edgeOf(std::int64_t px, std::int64_t py, std::int64_t qx, std::int64_t qy) {
  const std::int64_t dx = qx - px;
  const std::int64_t dy = qy - py;
  return Edge{px, py, dx, dy, dy < 0 || (dy == 0 && dx < 0)};
}

// An edge walked one row at a time, from row j on: the pixels of the row
// inside it are i > floorDiv(-b, K) where K > 0 and i < ceilDiv(b, -K)
// where K < 0, none at all where K = 0 and b <= 0. floorDiv(-b, |K|) is
// kept as a quotient and a remainder, and both move by the step of -b from
// one row to the next, so a row costs no division; a horizontal edge keeps
// b itself, stepped the same way.
class EdgeWalk {
 public:
  // Left unset (a scan's walks are set only for a triangle that has
  // pixels in its box).
  EdgeWalk() = default;
  EdgeWalk(const Edge& e, std::int64_t j) {
    const std::int64_t b = e.dx * (kSubPixels * j - e.py) + e.dy * e.px + (e.owns ? 1 : 0);
    const std::int64_t step = -kSubPixels * e.dx;
    if (e.dy == 0) {
      m_ = 0;
      q_ = b;
      r_ = 0;
      qStep_ = -step;
      rStep_ = 0;
      limit_ = 1;  // r_ stays 0: no carry
      lower_ = false;
      return;
    }
    lower_ = e.dy < 0;
    m_ = kSubPixels * (lower_ ? -e.dy : e.dy);
    limit_ = m_;
    floorDivRem(-b, m_, q_, r_);
    floorDivRem(step, m_, qStep_, rStep_);
  }

  // Narrows [lo, hi] to the pixels of the current row inside the edge.
  void narrow(std::int64_t& lo, std::int64_t& hi) const {
    if (m_ == 0) {
      if (q_ <= 0) hi = lo - 1;
    } else if (lower_) {
      lo = std::max(lo, q_ + 1);
    } else {
      hi = std::min(hi, -q_ - 1);
    }
  }

  // On to the next row.
  // The remainder's carry is taken without a branch: it comes and goes
  // with no pattern from row to row.
  void next() {
    r_ += rStep_;
    const std::int64_t carry = -static_cast<std::int64_t>(r_ >= limit_);
    q_ += qStep_ - carry;
    r_ -= m_ & carry;
  }

 private:
  std::int64_t m_;  // |K|; 0 for a horizontal edge, whose b is q_
  std::int64_t q_;
  std::int64_t r_;
  std::int64_t qStep_;
  std::int64_t rStep_;
  std::int64_t limit_;  // m_, or above any remainder of a horizontal edge
  bool lower_;  // the edge bounds the row's pixels from below
};

// The pixel centres of [iMin, iMax] x [jMin, jMax] that lie in the box of
// three snapped positions: [iLo, iHi] x [jLo, jHi], none when either is
// empty.
struct CentreBox {
  std::int64_t iLo, iHi, jLo, jHi;
  bool empty() const { return iLo > iHi || jLo > jHi; }
};

template <typename T>
CentreBox centreBox(const T* x, const T* y, std::int64_t iMin, std::int64_t iMax, std::int64_t jMin,
                    std::int64_t jMax) {
  return {std::max(iMin, ceilDiv(std::min({x[0], x[1], x[2]}), kSubPixels)),
          std::min(iMax, floorDiv(std::max({x[0], x[1], x[2]}), kSubPixels)),
          std::max(jMin, ceilDiv(std::min({y[0], y[1], y[2]}), kSubPixels)),
          std::min(jMax, floorDiv(std::max({y[0], y[1], y[2]}), kSubPixels))};
}

// A triangle at snapped positions x, y, scanned over the window pixels
// [iMin, iMax] x [jMin, jMax]: its vertices taken counter-clockwise, and
// its rows from the first that has a pixel inside it. A triangle without
// area, or one that covers no pixel centre there (a sliver, one between the
// centres or one outside), covers nothing and costs only its edges.
class TriangleScan {
 public:
  TriangleScan(const std::int64_t (&x)[3], const std::int64_t (&y)[3], std::int64_t iMin, std::int64_t iMax,
               std::int64_t jMin, std::int64_t jMax) {
    // The pixel centres of its box first: most triangles that cover none
    // have none there.
    const CentreBox box = centreBox(x, y, iMin, iMax, jMin, jMax);
    if (box.empty()) return;
    std::int64_t px[3] = {x[0], x[1], x[2]};
    std::int64_t py[3] = {y[0], y[1], y[2]};
    const std::int64_t area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    if (area == 0) return;
    if (area < 0) {
      std::swap(order_[1], order_[2]);
      std::swap(px[1], px[2]);
      std::swap(py[1], py[2]);
    }
    edges_[0] = edgeOf(px[0], py[0], px[1], py[1]);
    edges_[1] = edgeOf(px[1], py[1], px[2], py[2]);
    edges_[2] = edgeOf(px[2], py[2], px[0], py[0]);
    area_ = area < 0 ? -area : area;
    iLo_ = box.iLo;
    iHi_ = box.iHi;
    jHi_ = box.jHi;
    for (unsigned k = 0; k < 3; ++k) walks_[k] = EdgeWalk(edges_[k], box.jLo);
    for (j_ = box.jLo; j_ <= jHi_; ++j_) {
      if (narrowed()) return;
      for (EdgeWalk& w : walks_) w.next();
    }
  }

  // Whether the triangle covers a pixel; then the current row is the first
  // that has one.
  bool covers() const { return j_ <= jHi_; }
  // The vertex given at place order(k) is the k-th counter-clockwise.
  unsigned order(unsigned k) const { return order_[k]; }
  // The current row and its pixels [lo, hi] (none when lo > hi).
  std::int64_t row() const { return j_; }
  std::int64_t lo() const { return lo_; }
  std::int64_t hi() const { return hi_; }
  // On to the next row; false past the last.
  bool nextRow() {
    if (++j_ > jHi_) return false;
    for (EdgeWalk& w : walks_) w.next();
    narrowed();
    return true;
  }
  // The last row that may have pixels (those of the box within the
  // window's rows).
  std::int64_t lastRow() const { return jHi_; }
  // Twice the triangle's area in square sub-pixels.
  std::int64_t doubleArea() const { return area_; }
  // On to row j (after the first that has a pixel, up to the last), as if
  // stepped there: each edge's walk set at the row afresh, which gives the
  // quotient and remainder the steps give (both are the floor division's).
  void setRow(std::int64_t j) {
    j_ = j;
    for (unsigned k = 0; k < 3; ++k) walks_[k] = EdgeWalk(edges_[k], j);
    narrowed();
  }

 private:
  // The current row's pixels inside every edge; whether it has any.
  bool narrowed() {
    lo_ = iLo_;
    hi_ = iHi_;
    for (const EdgeWalk& w : walks_) w.narrow(lo_, hi_);
    return lo_ <= hi_;
  }

  unsigned order_[3] = {0, 1, 2};
  std::int64_t iLo_ = 0;
  std::int64_t iHi_ = -1;
  std::int64_t jHi_ = -1;
  std::int64_t j_ = 0;
  std::int64_t lo_ = 0;
  std::int64_t hi_ = -1;
  EdgeWalk walks_[3];
  Edge edges_[3];
  std::int64_t area_ = 0;
};

}  // namespace qlp::board
