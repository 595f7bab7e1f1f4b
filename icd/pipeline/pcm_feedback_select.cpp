// The outputs of GL_SELECT and GL_FEEDBACK: each processed run of primitives
// becomes a selection hit with the run's window depths, or the feedback
// tokens and vertex values of the feedback type. Also the dump stage, which
// prints a batch after every stage when QLOGLINT_DUMP_VDS is set.
#include "pipeline/pcm_feedback_select.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/icd_internal.h"
#include "core/render_modes.h"
#include "saturating_int.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_lanes.h"
#include "pipeline/pcm_stages.h"

namespace {

// Whether a vertex takes part: the clipper marks the points and segments it
// dropped with edge flag 0.
bool visible(const PcmVertex* v, DWORD vertexData) {
  return (vertexData & VDF_EDGE_FLAG_PER_VERTEX) == 0 || v->edgeFlag != 0;
}

// The window coordinate of row r of the viewport matrix.
double window(const OglMatrix& matrix, const PcmVertex* v, int r) {
  const GLfloat* m = matrix.m;
  const GLfloat* d = v->nDCoord;
  return static_cast<double>(m[r]) * d[0] + static_cast<double>(m[4 + r]) * d[1] +
         static_cast<double>(m[8 + r]) * d[2] + static_cast<double>(m[12 + r]);
}

// The selection depth of a window z: zw x (2^32 - 1) + 0.5 in double,
// truncated and saturated.
GLuint selectDepth(double zw) { return qlSaturatingUint32(zw * 4294967295.0 + 0.5); }

constexpr GLenum kPoint = GL_POINT_TOKEN;
constexpr GLenum kLine = GL_LINE_TOKEN;
constexpr GLenum kPolygon = GL_POLYGON_TOKEN;
constexpr GLenum kLineReset = GL_LINE_RESET_TOKEN;

// A component of the current colour, clamped as a vertex's own colour is:
// above 1 gives 1, not above 0 (a NaN included) gives 0.
GLfloat feedbackColor(GLfloat c) { return c > 1.0f ? 1.0f : c > 0.0f ? c : 0.0f; }

// The records of a run's primitives in the feedback type's format, written
// straight into the buffer where it has room for a whole record; a record
// that does not fit, or an unknown type, goes through _qlPcm_feedbackVertex,
// which takes as much as fits and marks the overflow. The values are
// _qlPcm_feedbackVertex's, the window coordinates a vector of rows at once.
class FeedbackRecords {
 public:
  FeedbackRecords(const PcmContext* pcm, OglContext* ogl)
      : ogl_(ogl), type_(ogl->feedbackType), viewport_(pcmMatrixColumns(ogl->viewportMatrix.m)) {
    known_ = type_ >= GL_2D && type_ <= GL_4D_COLOR_TEXTURE;
    const DWORD data = pcm->vertexData;
    if ((data & VDF_INDEX_PER_VERTEX) != 0) {
      color_ = kVertexIndex;
    } else if ((data & VDF_RGBA_PER_VERTEX) != 0) {
      color_ = kVertexRgba;
    } else if ((pcm->mode & PCM_MODE_RGBA) != 0) {
      color_ = kCurrentRgba;
      for (int c = 0; c < 4; ++c) current_[c] = feedbackColor(ogl->current.currentColor[c]);
    } else {
      color_ = kCurrentIndex;
      current_[0] = static_cast<GLfloat>(ogl->current.currentIndex);
    }
    const bool color = type_ >= GL_3D_COLOR;
    perVertex_ = type_ == GL_2D ? 2 : 3;
    if (type_ == GL_4D_COLOR_TEXTURE) ++perVertex_;
    if (color) perVertex_ += color_ == kVertexIndex || color_ == kCurrentIndex ? 1 : 4;
    if (type_ >= GL_3D_COLOR_TEXTURE) perVertex_ += 4;
  }

  [[gnu::always_inline]] inline void record(GLenum token, DWORD n, const PcmVertexPtrBlock* blocks) const {
    const std::ptrdiff_t head = token == GL_POLYGON_TOKEN ? 2 : 1;
    const std::ptrdiff_t size = head + static_cast<std::ptrdiff_t>(perVertex_) * n;
    GLfloat* out = ogl_->feedbackCursor;
    const GLfloat* buffer = ogl_->feedbackBuffer;
    if (!known_ || ogl_->feedbackOverflow != 0 || buffer == nullptr || out < buffer ||
        buffer + ogl_->feedbackSize - out < size) {
      _qlPcm_feedbackVertex(token, n, blocks);
      return;
    }
    *out++ = static_cast<GLfloat>(token);
    if (head == 2) *out++ = static_cast<GLfloat>(n);
    if (type_ == GL_3D_COLOR && color_ == kVertexRgba) {
      // The usual lit case: x, y, z and the vertex's colour.
      for (DWORD i = 0; i < n; ++i) {
        const PcmVertex* v = blocks[i].vertex;
        pcmStoreQuad(out, pcmTransformPoint<3, true>(viewport_, v->nDCoord));
        std::memcpy(out + 3, v->color, sizeof v->color);
        out += 7;
      }
      ogl_->feedbackCursor = out;
      return;
    }
    for (DWORD i = 0; i < n; ++i) {
      const PcmVertex* v = blocks[i].vertex;
      const PcmFloatQuad window = pcmTransformPoint<3, true>(viewport_, v->nDCoord);
      if (perVertex_ > 3) {
        // The fourth float is the next value's place in the record.
        pcmStoreQuad(out, window);
        out += 3;
      } else {
        out[0] = window[0];
        out[1] = window[1];
        if (type_ != GL_2D) out[2] = window[2];
        out += type_ == GL_2D ? 2 : 3;
        continue;
      }
      if (type_ == GL_4D_COLOR_TEXTURE) *out++ = v->clipCoord[3];
      switch (color_) {
        case kVertexIndex:
          *out++ = v->colorIndex;
          break;
        case kVertexRgba:
          std::memcpy(out, v->color, sizeof v->color);
          out += 4;
          break;
        case kCurrentRgba:
          std::memcpy(out, current_, sizeof current_);
          out += 4;
          break;
        default:
          *out++ = current_[0];
          break;
      }
      if (type_ >= GL_3D_COLOR_TEXTURE) {
        std::memcpy(out, v->texCoord, sizeof v->texCoord);
        out += 4;
      }
    }
    ogl_->feedbackCursor = out;
  }

 private:
  enum Color { kVertexIndex, kVertexRgba, kCurrentRgba, kCurrentIndex };
  OglContext* ogl_;
  GLenum type_;
  PcmMatrixColumns viewport_;
  bool known_;
  Color color_ = kCurrentIndex;
  GLfloat current_[4] = {};
  DWORD perVertex_ = 0;
};

// The feedback of one primitive's blocks, by the shape it is fed back as.
class Feedback {
 public:
  Feedback(DWORD vertexData, const FeedbackRecords& records) : vertexData_(vertexData), records_(records) {}

  [[gnu::always_inline]] inline void points(DWORD n, const PcmVertexPtrBlock* blocks) const {
    for (DWORD k = 0; k < n; ++k)
      if (visible(blocks[k].vertex, vertexData_)) records_.record(kPoint, 1, blocks + k);
  }
  [[gnu::always_inline]] inline void separateLines(DWORD n, const PcmVertexPtrBlock* blocks) const {
    for (DWORD k = 0; k + 1 < n; k += 2)
      if (visible(blocks[k].vertex, vertexData_)) records_.record(kLineReset, 2, blocks + k);
  }
  // Segments k, k + 1 whose first vertex is visible; the first token as
  // given, the others GL_LINE_TOKEN. With `edgeAt` 1 the vertices run
  // against the edges' own direction: each edge's mark is its second
  // vertex's.
  [[gnu::always_inline]] inline void strip(DWORD n, const PcmVertexPtrBlock* blocks, GLenum firstToken,
                                           DWORD edgeAt = 0) const {
    for (DWORD k = 0; k + 1 < n; ++k)
      if (visible(blocks[k + edgeAt].vertex, vertexData_)) records_.record(k == 0 ? firstToken : kLine, 2, blocks + k);
  }
  // The closing segment (last, first) when the last vertex is visible (the
  // first, with `edgeAt` 1).
  [[gnu::always_inline]] inline void closing(DWORD n, const PcmVertexPtrBlock* blocks, DWORD edgeAt = 0) const {
    if (n < 2 || !visible(blocks[(n - 1 + edgeAt) % n].vertex, vertexData_)) return;
    const PcmVertexPtrBlock segment[2] = {blocks[n - 1], blocks[0]};
    records_.record(kLine, 2, segment);
  }
  [[gnu::always_inline]] inline void loop(DWORD n, const PcmVertexPtrBlock* blocks, DWORD edgeAt = 0) const {
    strip(n, blocks, kLineReset, edgeAt);
    closing(n, blocks, edgeAt);
  }
  [[gnu::always_inline]] inline void polygon(DWORD n, const PcmVertexPtrBlock* blocks) const {
    records_.record(kPolygon, n, blocks);
  }

 private:
  DWORD vertexData_;
  const FeedbackRecords& records_;
};

// A primitive whose blocks run against the winding GL faced it by (fan
// members, odd members of strips and quad strips, each with the reversed
// mark, and the polygons clipping leaves of them) comes back in an order
// with that winding: a triangle or a quad in GL's own order (its first two
// blocks swapped, and a quad's last two), a clipped one with its first
// vertex kept first (it holds a flat-shaded primitive's colour) and the
// others in reverse. Every edge then runs against the direction it has in
// the blocks.
class Rewound {
 public:
  explicit Rewound(const PcmPrimHeader& header) {
    const DWORD n = header.numVertices;
    const PcmVertexPtrBlock* blocks = header.blocks;
    if (n > kOnStack) {
      large_.resize(n);
      order_ = large_.data();
    }
    if ((header.flags & PCM_PRIM_POLYGON) != 0) {
      for (DWORD k = 0; k < n; ++k) order_[k] = blocks[(n - k) % n];
    } else {
      for (DWORD k = 0; k < n; ++k) order_[k] = blocks[(k ^ 1) < n ? k ^ 1 : k];
    }
  }
  const PcmVertexPtrBlock* blocks() const { return order_; }

 private:
  static constexpr DWORD kOnStack = 16;
  PcmVertexPtrBlock onStack_[kOnStack];
  std::vector<PcmVertexPtrBlock> large_;
  PcmVertexPtrBlock* order_ = onStack_;
};

// One primitive of the polygon mode's shape, rewound when its blocks run
// against GL's winding.
template <typename F>
[[gnu::always_inline]] inline void inGlsWinding(const PcmPrimHeader& header, F&& f) {
  if ((header.flags & PCM_PRIM_REVERSED) == 0) [[likely]] {
    f(header.numVertices, header.blocks, DWORD{0});
    return;
  }
  const Rewound rewound(header);
  f(header.numVertices, rewound.blocks(), DWORD{1});
}

}  // namespace

void _qlPcm_feedbackVertex(GLenum token, DWORD vertexCount, const PcmVertexPtrBlock* blocks) {
  const IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  const OglContext* ogl = context->ogl;
  const PcmContext* pcm = context->pcm;
  const GLenum type = ogl->feedbackType;
  const bool known = type >= GL_2D && type <= GL_4D_COLOR_TEXTURE;
  // At most x, y, z, w, four colour and four texture values a vertex.
  constexpr DWORD kMost = 12;
  constexpr DWORD kOnStack = 32;
  GLfloat onStack[kMost * kOnStack];
  std::vector<GLfloat> large;
  GLfloat* values = onStack;
  if (known && vertexCount > kOnStack) {
    large.resize(static_cast<std::size_t>(kMost) * vertexCount);
    values = large.data();
  }
  GLfloat* out = values;
  if (known) {
    const bool color = type >= GL_3D_COLOR;
    const bool texture = type >= GL_3D_COLOR_TEXTURE;
    const DWORD data = pcm->vertexData;
    // window()'s products and sums, with the matrix widened once a call.
    double m[16];
    for (int k = 0; k < 16; ++k) m[k] = ogl->viewportMatrix.m[k];
    for (DWORD i = 0; i < vertexCount; ++i) {
      const PcmVertex* v = blocks[i].vertex;
      const double x = v->nDCoord[0], y = v->nDCoord[1], z = v->nDCoord[2];
      *out++ = static_cast<GLfloat>(m[0] * x + m[4] * y + m[8] * z + m[12]);
      *out++ = static_cast<GLfloat>(m[1] * x + m[5] * y + m[9] * z + m[13]);
      if (type == GL_2D) continue;
      *out++ = static_cast<GLfloat>(m[2] * x + m[6] * y + m[10] * z + m[14]);
      if (type == GL_4D_COLOR_TEXTURE) *out++ = v->clipCoord[3];
      if (color) {
        if ((data & VDF_INDEX_PER_VERTEX) != 0) {
          *out++ = v->colorIndex;
        } else if ((data & VDF_RGBA_PER_VERTEX) != 0) {
          std::memcpy(out, v->color, sizeof v->color);
          out += 4;
        } else if ((pcm->mode & PCM_MODE_RGBA) != 0) {
          for (const GLfloat c : ogl->current.currentColor) *out++ = feedbackColor(c);
        } else {
          *out++ = static_cast<GLfloat>(ogl->current.currentIndex);
        }
      }
      if (texture) {
        std::memcpy(out, v->texCoord, sizeof v->texCoord);
        out += 4;
      }
    }
  }
  _qlOgl_feedbackWrite(token, static_cast<GLint>(vertexCount), static_cast<GLint>(out - values), values);
}

QL_PCM_STAGE_PROC(_qlPcm_selectPrimitives) {
  (void)vertexCount;
  (void)blocks;
  const OglContext* ogl = run->icd->ogl;
  const DWORD data = run->pcm->vertexData;
  GLuint minimum = 0xFFFFFFFFu;
  GLuint maximum = 0;
  for (DWORD p = 0; p < primitiveCount; ++p) {
    const PcmPrimHeader& header = run->header[p];
    // Edge flags of a polygonal primitive are its user's boundary marks, not
    // the clipper's: every vertex of it counts.
    const DWORD marks = (header.flags & PCM_PRIM_POLYGONAL) != 0 ? 0 : data;
    const bool lines = header.mode == GL_LINES;
    for (DWORD k = 0; k < header.numVertices; ++k) {
      const PcmVertex* v = header.blocks[k].vertex;
      if (!visible(v, marks)) {
        if (lines) ++k;  // the whole segment
        continue;
      }
      const GLuint depth = selectDepth(window(ogl->viewportMatrix, v, 2));
      if (depth < minimum) minimum = depth;
      if (depth > maximum) maximum = depth;
    }
  }
  if (maximum >= minimum) _qlOgl_selectHit(minimum, maximum);
  return 0;
}

QL_PCM_STAGE_PROC(_qlPcm_feedbackPrimitives) {
  (void)vertexCount;
  (void)blocks;
  const PcmContext* pcm = run->pcm;
  OglContext* ogl = run->icd->ogl;
  const FeedbackRecords records(pcm, ogl);
  const Feedback feedback(pcm->vertexData, records);
  const PcmPrimHeader* first = run->header;
  const DWORD kind = first->flags & (PCM_PRIM_POLYGONAL | PCM_PRIM_POINTS | PCM_PRIM_LINES | PCM_PRIM_LINE_STRIP |
                                     PCM_PRIM_LINE_LOOP);
  const GLenum polygonMode = ogl->polygon.polygonMode[(pcm->mode & PCM_MODE_FRONT_RUN) != 0 ? 0 : 1];
  pcmLanes([&]() QL_PCM_INLINE {
    switch (kind) {
      case PCM_PRIM_POINTS:
        feedback.points(first->numVertices, first->blocks);
        return;
      case PCM_PRIM_LINES:
        feedback.separateLines(first->numVertices, first->blocks);
        return;
      case PCM_PRIM_LINE_STRIP:
        feedback.strip(first->numVertices, first->blocks,
                       (first->flags & PCM_PRIM_CONTINUED) != 0 ? kLine : kLineReset);
        return;
      case PCM_PRIM_LINE_LOOP:
        feedback.loop(first->numVertices, first->blocks);
        return;
      case PCM_PRIM_POLYGON:
        inGlsWinding(*first, [&](DWORD n, const PcmVertexPtrBlock* blocks, DWORD edgeAt) QL_PCM_INLINE {
          if (polygonMode == GL_LINE) {
            feedback.strip(n, blocks, (first->flags & PCM_PRIM_CONTINUED) != 0 ? kLine : kLineReset, edgeAt);
            if ((first->flags & PCM_PRIM_OPEN) == 0) feedback.closing(n, blocks, edgeAt);
          } else if (polygonMode == GL_POINT) {
            feedback.points(n, blocks);
          } else {
            feedback.polygon(n, blocks);
          }
        });
        return;
      default:
        break;
    }
    // Triangles, quads and the members of strips and fans, each its own
    // primitive.
    for (DWORD p = 0; p < primitiveCount; ++p) {
      inGlsWinding(first[p], [&](DWORD n, const PcmVertexPtrBlock* blocks, DWORD edgeAt) QL_PCM_INLINE {
        if (polygonMode == GL_LINE) {
          feedback.loop(n, blocks, edgeAt);
        } else if (polygonMode == GL_POINT) {
          feedback.points(n, blocks);
        } else {
          feedback.polygon(n, blocks);
        }
      });
    }
  });
  return 0;
}

// ---------------------------------------------------------------------------
// The dump stage.

namespace {

std::atomic<std::FILE*> g_dumpStream{nullptr};

}  // namespace

std::FILE* _qlPcm_setDumpStream(std::FILE* stream) { return g_dumpStream.exchange(stream); }

QL_PCM_STAGE_PROC(_qlPcm_stageDump) {
  (void)vertexCount;
  (void)blocks;
  std::FILE* out = g_dumpStream.load();
  if (out == nullptr) out = stdout;
  auto d = [](GLfloat value) { return static_cast<double>(value); };
  std::fprintf(out, "numPrims = %d\n", static_cast<int>(primitiveCount));
  for (DWORD i = 0; i < primitiveCount; ++i) {
    const PcmPrimHeader& header = run->header[i];
    std::fprintf(out, "PcmPrimHeader[%d]\n", static_cast<int>(i));
    std::fprintf(out, "    numVertices   = %d\n", static_cast<int>(header.numVertices));
    std::fprintf(out, "    flags         = %#8.8x\n", static_cast<unsigned>(header.flags));
    for (DWORD k = 0; k < header.numVertices; ++k) {
      const PcmVertexPtrBlock& block = header.blocks[k];
      const PcmVertex& v = *block.vertex;
      std::fprintf(out, "    PcmVertexPtrBlock[%d]\n", static_cast<int>(k));
      std::fprintf(out, "        index              = %u\n", static_cast<unsigned>(block.index));
      std::fprintf(out, "        PcmVertex[%d]\n", static_cast<int>(k));
      std::fprintf(out, "            vClipCodes         = %#8.8x\n", static_cast<unsigned>(v.vClipCodes));
      std::fprintf(out, "            mClipCodes         = %#8.8x\n", static_cast<unsigned>(v.mClipCodes));
      std::fprintf(out, "            eyeCoord           = %+.4e, %+.4e, %+.4e, %+.4e\n", d(v.eyeCoord[0]),
                   d(v.eyeCoord[1]), d(v.eyeCoord[2]), d(v.eyeCoord[3]));
      std::fprintf(out, "            processedNormal    = %+.4e, %+.4e, %+.4e\n", d(v.processedNormal[0]),
                   d(v.processedNormal[1]), d(v.processedNormal[2]));
      std::fprintf(out, "            clipCoord          = %+.4e, %+.4e, %+.4e, %+.4e\n", d(v.clipCoord[0]),
                   d(v.clipCoord[1]), d(v.clipCoord[2]), d(v.clipCoord[3]));
      std::fprintf(out, "            nDCoord            = %+.4e, %+.4e, %+.4e, %+.4e\n", d(v.nDCoord[0]),
                   d(v.nDCoord[1]), d(v.nDCoord[2]), d(v.nDCoord[3]));
      std::fprintf(out, "            color              = %+.4e, %+.4e, %+.4e, %+.4e\n", d(v.color[0]),
                   d(v.color[1]), d(v.color[2]), d(v.color[3]));
      std::fprintf(out, "            colorIndex         = %+.4e\n", d(v.colorIndex));
      std::fprintf(out, "            specularColor      = %+.4e, %+.4e, %+.4e, %+.4e\n", d(v.specularColor[0]),
                   d(v.specularColor[1]), d(v.specularColor[2]), d(v.specularColor[3]));
      std::fprintf(out, "            texCoord           = %+.4e, %+.4e, %+.4e, %+.4e\n", d(v.texCoord[0]),
                   d(v.texCoord[1]), d(v.texCoord[2]), d(v.texCoord[3]));
      std::fprintf(out, "            wReciprocal        = %+.4e\n", d(v.wReciprocal));
      std::fprintf(out, "            fogInterpolant     = %.4e\n", d(v.fogInterpolant));
      std::fprintf(out, "            edgeFlag           = %#8.8x\n\n\n", static_cast<unsigned>(v.edgeFlag));
    }
  }
  return 0;
}
