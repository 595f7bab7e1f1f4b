// The window system's records behind GDI's drawing objects: what it makes
// for one drawing call and hands to a display driver or a renderer as a
// CLIPOBJ, BRUSHOBJ, STROBJ or PATHOBJ. A record registers its object while
// it lives, so that the object services answer only for objects the window
// system made; records neither copy nor move.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "ddk/eng.h"

namespace qlp {

// Rectangles handed out in enumeration order, as many per call as the
// caller's ENUMRECTS block holds.
struct QLP_API RectEnumeration {
  std::vector<RECTL> rects;
  std::size_t next = 0;

  // Orders the rectangles for `direction` (CD_*; CD_ANY as CD_RIGHTDOWN)
  // and starts again from the first.
  void start(ULONG direction);
  // Fills `out` (cj bytes) with the next rectangles; TRUE while more follow.
  BOOL fill(ULONG cj, ULONG* out);
};

// A clip region: trivial (no rectangles), one rectangle, or several.
class QLP_API Clip {
 public:
  Clip();
  explicit Clip(std::vector<RECTL> rects);
  ~Clip();
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  CLIPOBJ* object() { return &object_; }
  const std::vector<RECTL>& rects() const { return rects_; }
  RectEnumeration& enumeration() { return enumeration_; }

 private:
  CLIPOBJ object_{};
  std::vector<RECTL> rects_;
  RectEnumeration enumeration_;
};

// A brush: solid, or a pattern the driver realizes on first use.
class QLP_API Brush {
 public:
  // Realizes the pattern (the driver's DrvRealizeBrush with the brush's
  // pattern surfaces); TRUE when it did.
  using Realize = std::function<BOOL(BRUSHOBJ*)>;

  // The pattern's 8x8 pixels in the target's format, row by row, for the
  // renderers (which draw without the driver's realization).
  using Pattern = std::array<ULONG, 64>;

  explicit Brush(ULONG solidColor);
  Brush(Realize realize, const Pattern& pattern);
  ~Brush();
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;

  BRUSHOBJ* object() { return &object_; }
  // How often the realization ran.
  unsigned realizations() const { return realizations_; }

  void* allocate(ULONG bytes);
  void* realized();
  const Pattern& pattern() const { return pattern_; }

 private:
  BRUSHOBJ object_{};
  Realize realize_;
  Pattern pattern_{};
  std::unique_ptr<std::byte[]> storage_;
  bool tried_ = false;
  unsigned realizations_ = 0;
};

// A string of glyphs; with `givePositions` false the positions come only
// through STROBJ_bEnum, `batch` at a time.
class QLP_API GlyphString {
 public:
  GlyphString(std::vector<GLYPHPOS> glyphs, FLONG accel, ULONG charInc, RECTL background, bool givePositions,
              ULONG batch = 0);
  ~GlyphString();
  GlyphString(const GlyphString&) = delete;
  GlyphString& operator=(const GlyphString&) = delete;

  STROBJ* object() { return &object_; }
  void start() { next_ = 0; }
  BOOL next(ULONG* count, GLYPHPOS** positions);

 private:
  STROBJ object_{};
  std::vector<GLYPHPOS> glyphs_;
  ULONG batch_;
  std::size_t next_ = 0;
};

// A path: runs of 28.4 points, each a subpath or a piece of one (its flags
// PD_*).
struct PathRun {
  FLONG flags;
  std::vector<POINTFIX> points;
};

class QLP_API Path {
 public:
  explicit Path(std::vector<PathRun> runs);
  ~Path();
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  PATHOBJ* object() { return &object_; }
  void start() { next_ = 0; }
  BOOL next(PATHDATA* data);

 private:
  PATHOBJ object_{};
  std::vector<PathRun> runs_;
  std::size_t next_ = 0;
};

// The pattern of a brush the window system made with one (null for a solid
// brush or an object it did not make).
QLP_API const ULONG* brushPattern(BRUSHOBJ* brush);

}  // namespace qlp
