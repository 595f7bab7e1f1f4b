// GDI's drawing objects: the window system's records behind them and the
// services a driver or a renderer reads them through.
#include "qlp/drawing_objects.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace qlp {
namespace {

// The live records of one kind of object, by the object's address.
template <typename Object, typename Record>
class Registry {
 public:
  // A driver sees only the plain object, so its address is the key that leads back to the C++
  // record. Constructors add themselves and destructors remove themselves.
  void add(const Object* object, Record* record) {
    std::lock_guard lock(mutex_);
    records_[object] = record;
  }
  void remove(const Object* object) {
    std::lock_guard lock(mutex_);
    records_.erase(object);
  }
  // Null for an address that is not registered, a null pointer included. The lock covers the
  // lookup only; the caller must keep the record alive while using it.
  Record* find(const Object* object) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(object);
    return it == records_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<const Object*, Record*> records_;
};

template <typename Object, typename Record>
Registry<Object, Record>& registry() {
  // One registry for each pair of types, never deleted, so objects destroyed late at exit can
  // still remove themselves.
  static auto& r = *new Registry<Object, Record>;
  return r;
}

RECTL boundsOf(const std::vector<RECTL>& rects) {
  if (rects.empty()) return RECTL{0, 0, 0, 0};
  // Starts from the first rectangle, since starting from zeros would pull the origin in. (10, 10,
  // 20, 20) and (15, 5, 30, 12) give (10, 5, 30, 20).
  RECTL b = rects.front();
  for (const RECTL& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

}  // namespace

void RectEnumeration::start(ULONG direction) {
  next = 0;
  // CD_ANY: top to bottom, left to right.
  const bool leftward = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
  const bool upward = direction == CD_RIGHTUP || direction == CD_LEFTUP;
  // Sorts by top edge first and by left edge within the same top; CD_RIGHTUP therefore gives the
  // lowest row first, each row from left to right.
  std::stable_sort(rects.begin(), rects.end(), [leftward, upward](const RECTL& a, const RECTL& b) {
    if (a.top != b.top) return upward ? a.top > b.top : a.top < b.top;
    return leftward ? a.left > b.left : a.left < b.left;
  });
}

BOOL RectEnumeration::fill(ULONG bytes, ULONG* out) {
  // A block too small for the count itself is refused with nothing written.
  if (out == nullptr || bytes < offsetof(ENUMRECTS, arcl)) return FALSE;
  // The block is a count followed by as many rectangles as fit.
  const std::size_t room = (bytes - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  // With a 4-byte count and 16-byte rectangles, 40 bytes hold (40 - 4) / 16 = 2. Five rectangles
  // then come as 2, 2 and 1.
  const std::size_t count = std::min(room, rects.size() - next);
  auto* place = reinterpret_cast<std::byte*>(out) + offsetof(ENUMRECTS, arcl);
  if (count > 0) std::memcpy(place, rects.data() + next, count * sizeof(RECTL));
  const auto written = static_cast<ULONG>(count);
  std::memcpy(out, &written, sizeof written);
  next += count;
  // FALSE comes together with the last batch, so the caller must use the block before it stops.
  return next < rects.size() ? TRUE : FALSE;
}

Clip::Clip() {
  // A trivial clip has no rectangle list; CLIPOBJ_cEnumStart gives its bounds instead.
  object_.iDComplexity = DC_TRIVIAL;
  registry<CLIPOBJ, Clip>().add(&object_, this);
}

Clip::Clip(std::vector<RECTL> rects) : rects_(std::move(rects)) {
  // Reads the member, because the parameter has been moved from.
  object_.rclBounds = boundsOf(rects_);
  // Only exactly one rectangle is DC_RECT. An empty list counts as complex and enumerates nothing.
  object_.iDComplexity = rects_.size() == 1 ? DC_RECT : DC_COMPLEX;
  object_.iFComplexity = object_.iDComplexity;
  object_.iMode = static_cast<BYTE>(CT_RECTANGLES);
  registry<CLIPOBJ, Clip>().add(&object_, this);
}

Clip::~Clip() { registry<CLIPOBJ, Clip>().remove(&object_); }

Brush::Brush(ULONG solidColor) {
  object_.iSolidColor = solidColor;
  registry<BRUSHOBJ, Brush>().add(&object_, this);
}

Brush::Brush(Realize realize, const Pattern& pattern) : realize_(std::move(realize)), pattern_(pattern) {
  // Marks the brush as a pattern; brushPattern tests for this value.
  object_.iSolidColor = kBrushNotSolid;
  registry<BRUSHOBJ, Brush>().add(&object_, this);
}

Brush::~Brush() { registry<BRUSHOBJ, Brush>().remove(&object_); }

void* Brush::allocate(ULONG bytes) {
  if (bytes == 0) return nullptr;
  // The block is zeroed, belongs to the brush and replaces any earlier one, which is freed. When
  // memory runs out the result is null and no exception is thrown.
  storage_.reset(new (std::nothrow) std::byte[bytes]());
  return storage_.get();
}

void* Brush::realized() {
  // Returns the finished realization, or null for a brush without a callback or one whose attempt
  // failed.
  if (object_.pvRbrush != nullptr || tried_ || !realize_) return object_.pvRbrush;
  // One attempt per brush: a driver that refused once refuses again.
  tried_ = true;
  ++realizations_;
  // The callback is expected to ask for its memory through BRUSHOBJ_pvAllocRbrush, which fills
  // storage_. The pointer is published only after success, so a partly built realization is not
  // handed out.
  if (realize_(&object_) != FALSE && storage_ != nullptr) object_.pvRbrush = storage_.get();
  return object_.pvRbrush;
}

GlyphString::GlyphString(std::vector<GLYPHPOS> glyphs, FLONG accel, ULONG charInc, RECTL background,
                         bool givePositions, ULONG batch)
    : glyphs_(std::move(glyphs)), batch_(batch) {
  object_.cGlyphs = static_cast<ULONG>(glyphs_.size());
  object_.flAccel = accel;
  object_.ulCharInc = charInc;
  object_.rclBkGround = background;
  // Null when the positions are withheld or there are none; the glyphs are then to be had through
  // STROBJ_bEnum.
  object_.pgp = givePositions && !glyphs_.empty() ? glyphs_.data() : nullptr;
  registry<STROBJ, GlyphString>().add(&object_, this);
}

GlyphString::~GlyphString() { registry<STROBJ, GlyphString>().remove(&object_); }

BOOL GlyphString::next(ULONG* count, GLYPHPOS** positions) {
  const std::size_t left = glyphs_.size() - next_;
  // A batch of 0 gives all the rest at once. Ten glyphs in batches of 4 come as 4, 4 and 2, with
  // FALSE on the last; the pointers lead into this object's own array.
  const std::size_t n = batch_ == 0 ? left : std::min<std::size_t>(batch_, left);
  *count = static_cast<ULONG>(n);
  *positions = n == 0 ? nullptr : glyphs_.data() + next_;
  next_ += n;
  return next_ < glyphs_.size() ? TRUE : FALSE;
}

Path::Path(std::vector<PathRun> runs) : runs_(std::move(runs)) {
  for (const PathRun& run : runs_) {
    // One Bezier run is enough to mark the whole path.
    if (run.flags & PD_BEZIERS) object_.fl |= PO_BEZIERS;
    object_.cCurves += static_cast<ULONG>(run.points.size());
  }
  registry<PATHOBJ, Path>().add(&object_, this);
}

Path::~Path() { registry<PATHOBJ, Path>().remove(&object_); }

BOOL Path::next(PATHDATA* data) {
  if (next_ >= runs_.size()) {
    *data = PATHDATA{0, 0, nullptr};
    return FALSE;
  }
  PathRun& run = runs_[next_++];
  *data = PATHDATA{run.flags, static_cast<ULONG>(run.points.size()), run.points.data()};
  // FALSE accompanies the last run, whose data is still valid. Three runs answer TRUE, TRUE,
  // FALSE, and a fourth call gives an empty record.
  return next_ < runs_.size() ? TRUE : FALSE;
}

const ULONG* brushPattern(BRUSHOBJ* object) {
  Brush* brush = registry<BRUSHOBJ, Brush>().find(object);
  // The lookup result is tested first, so an unregistered object is not read.
  return brush == nullptr || object->iSolidColor != kBrushNotSolid ? nullptr : brush->pattern().data();
}

}  // namespace qlp

extern "C" {

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, ULONG, ULONG iDirection, ULONG cLimit) {
  qlp::Clip* clip = qlp::registry<CLIPOBJ, qlp::Clip>().find(pco);
  if (clip == nullptr) return 0;
  qlp::RectEnumeration& e = clip->enumeration();
  // The clip's list is copied, so sorting for one enumeration leaves its own order alone.
  e.rects = pco->iDComplexity == DC_TRIVIAL ? std::vector<RECTL>{pco->rclBounds} : clip->rects();
  e.start(iDirection);
  // With a limit of 4, six rectangles give 0xFFFFFFFF and four give 4. The enumeration is ready in
  // both cases.
  if (cLimit != 0 && e.rects.size() > cLimit) return 0xFFFFFFFF;
  return static_cast<ULONG>(e.rects.size());
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  qlp::Clip* clip = qlp::registry<CLIPOBJ, qlp::Clip>().find(pco);
  // Goes on where the previous call stopped; CLIPOBJ_cEnumStart must have filled the list first.
  return clip == nullptr ? FALSE : clip->enumeration().fill(cj, pul);
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  qlp::Brush* brush = qlp::registry<BRUSHOBJ, qlp::Brush>().find(pbo);
  return brush == nullptr ? nullptr : brush->allocate(cj);
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  qlp::Brush* brush = qlp::registry<BRUSHOBJ, qlp::Brush>().find(pbo);
  // The first call may run the driver's realization, and later ones reuse its result.
  return brush == nullptr ? nullptr : brush->realized();
}

void STROBJ_vEnumStart(STROBJ* pstro) {
  if (auto* s = qlp::registry<STROBJ, qlp::GlyphString>().find(pstro)) s->start();
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  auto* s = qlp::registry<STROBJ, qlp::GlyphString>().find(pstro);
  // The outputs are checked here because GlyphString::next writes to them untested.
  if (s == nullptr || pc == nullptr || ppgpos == nullptr) return FALSE;
  return s->next(pc, ppgpos);
}

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (auto* p = qlp::registry<PATHOBJ, qlp::Path>().find(ppo)) p->start();
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  auto* p = qlp::registry<PATHOBJ, qlp::Path>().find(ppo);
  // Path::next likewise writes to its argument without a test.
  if (p == nullptr || ppd == nullptr) return FALSE;
  return p->next(ppd);
}

}  // extern "C"
