// The replay of a packed display-list vertex block on the software vertex
// path (dispatch slot 339): each record becomes the attribute calls of its
// layout, in record order, written into the cache as the immediate entries
// write them.
#include <cstddef>
#include <initializer_list>
#include <iterator>

#include "core/icd_internal.h"
#include "icd/dlm_vertex_block.h"
#include "pipeline/pcm_cache_write.h"
#include "pipeline/pcm_convert.h"

namespace {

// One attribute of a record.
enum class Field { Material, EdgeFlag, TexCoord, Index, Color, PackedColor, Normal, Vertex };
struct Step {
  Field field;
  DWORD words;
  GLenum face = 0;                                   // Material
  const PcmMaterialComponent* component = nullptr;  // Material
};

// The attributes of the flags in record order, and the words of a record.
struct Layout {
  Step steps[20];
  int count = 0;
  DWORD words = 0;
  void add(Step step) {
    steps[count++] = step;
    words += step.words;
  }
};

Layout layoutOf(DWORD flags) {
  Layout layout;
  // The back material, then the front, each from the colour indexes down to
  // the ambient colour.
  for (GLenum face : {GL_BACK, GL_FRONT}) {
    const int shift = face == GL_BACK ? PCM_GIVEN_BACK_SHIFT : 0;
    for (int i = static_cast<int>(std::size(kPcmMaterialComponents)) - 1; i >= 0; --i) {
      const PcmMaterialComponent& component = kPcmMaterialComponents[i];
      PcmMaterial probe{};
      const auto words = static_cast<DWORD>(component.of(probe).size());
      if ((flags & (component.frontBit << shift)) != 0) layout.add({Field::Material, words, face, &component});
    }
  }
  if ((flags & DLMF_EDGE_FLAG) != 0) layout.add({Field::EdgeFlag, 1});
  if (const int n = _qlPcm_texCoordsGiven(flags); n != 0) layout.add({Field::TexCoord, static_cast<DWORD>(n)});
  if ((flags & DLMF_INDEX) != 0) layout.add({Field::Index, 3});
  if ((flags & DLMF_COLOR4) != 0) {
    layout.add({Field::Color, 4});
  } else if ((flags & DLMF_COLOR3) != 0) {
    layout.add({Field::Color, 3});
  } else if ((flags & DLMF_COLOR_UB) != 0) {
    layout.add({Field::PackedColor, 1});
  }
  if ((flags & DLMF_NORMAL) != 0) layout.add({Field::Normal, 3});
  if ((flags & DLMF_VERTEX3) != 0) {
    layout.add({Field::Vertex, 3});
  } else if ((flags & DLMF_VERTEX2) != 0) {
    layout.add({Field::Vertex, 2});
  } else if ((flags & DLMF_VERTEX4) != 0) {
    layout.add({Field::Vertex, 4});
  }
  return layout;
}

// The block's words, read at any alignment.
class Words {
 public:
  explicit Words(const GLvoid* data) : bytes_(static_cast<const BYTE*>(data)) {}
  DWORD word(DWORD at) const { return _qlPcm_load<DWORD>(bytes_ + std::size_t{at} * 4); }
  GLfloat real(DWORD at) const { return _qlPcm_load<GLfloat>(bytes_ + std::size_t{at} * 4); }
  const BYTE* bytes(DWORD at) const { return bytes_ + std::size_t{at} * 4; }

 private:
  const BYTE* bytes_;
};

// One record, its first word at `at`.
void replayRecord(IcdContext* context, const Layout& layout, const Words& block, DWORD at) {
  PcmVertexCache& cache = *context->pcm->cache;
  for (int s = 0; s < layout.count; ++s) {
    const Step& step = layout.steps[s];
    // The step's floats; what it does not give stays 0, 0, 0, 1.
    GLfloat v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (DWORD i = 0; i < step.words && i < 4; ++i) v[i] = block.real(at + i);
    switch (step.field) {
      case Field::Material:
        // Through glMaterialfv, which checks the values as an application's
        // call is checked.
        _qlPcm_materialfv(step.face, step.component->pname, v);
        break;
      case Field::EdgeFlag:
        _qlPcm_putEdgeFlag(cache, block.word(at) & 0xFF);
        break;
      case Field::TexCoord:
        _qlPcm_putTexCoord(cache, v[0], v[1], v[2], v[3], PCM_GIVEN_TEXCOORDS_OF[step.words]);
        break;
      case Field::Index:
        _qlPcm_putIndex(cache, v[2]);
        break;
      case Field::Color:
        _qlPcm_putColor(cache, v[0], v[1], v[2], step.words == 4 ? v[3] : 1.0f,
                        step.words == 4 ? PCM_GIVEN_RGB | PCM_GIVEN_ALPHA : PCM_GIVEN_RGB);
        break;
      case Field::PackedColor: {
        const BYTE* c = block.bytes(at);
        _qlPcm_putColor(cache, kPcmUnitFromUbyte[c[0]], kPcmUnitFromUbyte[c[1]], kPcmUnitFromUbyte[c[2]],
                        kPcmUnitFromUbyte[c[3]], PCM_GIVEN_RGB | PCM_GIVEN_ALPHA);
        break;
      }
      case Field::Normal:
        _qlPcm_putNormal(cache, v[0], v[1], v[2]);
        break;
      case Field::Vertex: {
        _qlPcm_putVertex(context, cache, v[0], v[1], v[2], v[3], PCM_GIVEN_POSITION_OF[step.words]);
        break;
      }
    }
    at += step.words;
  }
}

}  // namespace

void _qlPcm_executeVertexBlock(GLuint flags, GLuint numWords, GLuint, const GLvoid* data, GLvoid*) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || data == nullptr) return;
  const Layout layout = layoutOf(flags & DLMF_ATTRIBUTES);
  const Words block(data);
  DWORD at = 0;
  while (numWords - at >= DLM_SEGMENT_HEADER_WORDS) {
    const DWORD control = block.word(at);
    DWORD length = block.word(at + 1);
    // A segment shorter than its header ends the block; one that runs past
    // the block's end is cut there.
    if (length < DLM_SEGMENT_HEADER_WORDS) break;
    if (length > numWords - at) length = numWords - at;
    if ((control & DLM_SEGMENT_BEGINS) != 0) {
      _qlPcm_end();
      _qlPcm_softwareBegin(control & DLM_SEGMENT_MODE);
    }
    if (layout.words != 0) {
      for (DWORD record = at + DLM_SEGMENT_HEADER_WORDS; length - (record - at) >= layout.words;
           record += layout.words) {
        replayRecord(context, layout, block, record);
      }
    }
    at += length;
  }
}
