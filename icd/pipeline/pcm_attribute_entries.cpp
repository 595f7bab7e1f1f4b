// The attribute and vertex entries of the software vertex path: one
// template per call, each form converting its arguments through the one
// conversion table and writing the cache through the float writers.
#include "pipeline/pcm_cache_write.h"
#include "pipeline/pcm_convert.h"

namespace pcm_entry {

template <typename T>
void color3(T r, T g, T b) {
  using C = PcmConvert<T>;
  // Without a current context the cache is null and the call does nothing. Otherwise the color
  // lands in entry `count`, the vertex not yet completed, so a later color call before the vertex
  // overwrites it.
  if (PcmVertexCache* cache = _qlPcm_currentCache()) {
    // Alpha is stored as 1 but its given bit is not added, which keeps a three-component color
    // distinguishable from a glColor4 that passed alpha 1.
    _qlPcm_putColor(*cache, C::color(r), C::color(g), C::color(b), 1.0f, PCM_GIVEN_RGB);
  }
}
template <typename T>
void color4(T r, T g, T b, T a) {
  using C = PcmConvert<T>;
  if (PcmVertexCache* cache = _qlPcm_currentCache()) {
    _qlPcm_putColor(*cache, C::color(r), C::color(g), C::color(b), C::color(a), PCM_GIVEN_RGB | PCM_GIVEN_ALPHA);
  }
}
template <typename T>
void index(T c) {
  if (PcmVertexCache* cache = _qlPcm_currentCache()) _qlPcm_putIndex(*cache, PcmConvert<T>::value(c));
}
template <typename T>
void normal3(T x, T y, T z) {
  using C = PcmConvert<T>;
  if (PcmVertexCache* cache = _qlPcm_currentCache()) _qlPcm_putNormal(*cache, C::normal(x), C::normal(y), C::normal(z));
}

// Texture coordinates: t and r 0, q 1 where not given.
template <int N, typename T>
void texCoord(T s, T t = T{}, T r = T{}, T q = T{}) {
  using C = PcmConvert<T>;
  if (PcmVertexCache* cache = _qlPcm_currentCache()) {
    // The T{} defaults are never converted: N picks the constants instead. With N = 2, s and t are
    // converted, r is 0, q is 1 and the given bits are 0x600.
    _qlPcm_putTexCoord(*cache, C::value(s), N > 1 ? C::value(t) : 0.0f, N > 2 ? C::value(r) : 0.0f,
                       N > 3 ? C::value(q) : 1.0f, PCM_GIVEN_TEXCOORDS_OF[N]);
  }
}
// The fixed-count wrappers take only the type as template argument, the form in which the entry
// macro below names its templates.
template <typename T>
void texCoord1(T s) {
  texCoord<1, T>(s);
}
template <typename T>
void texCoord2(T s, T t) {
  texCoord<2, T>(s, t);
}
template <typename T>
void texCoord3(T s, T t, T r) {
  texCoord<3, T>(s, t, r);
}
template <typename T>
void texCoord4(T s, T t, T r, T q) {
  texCoord<4, T>(s, t, r, q);
}

// Positions: z 0 and w 1 where not given.
template <int N, typename T>
void vertex(T x, T y, T z = T{}, T w = T{}) {
  using C = PcmConvert<T>;
  // The context itself is fetched here, not just its cache, because completing a vertex may flush
  // a full cache, and the flush takes the context.
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  // This ends the entry the attribute calls have been filling: `count` moves on and the next
  // entry's given bits are cleared, so position must come after the attributes meant for it.
  _qlPcm_putVertex(context, *context->pcm->cache, C::value(x), C::value(y), N > 2 ? C::value(z) : 0.0f,
                   N > 3 ? C::value(w) : 1.0f, PCM_GIVEN_POSITION_OF[N]);
}
template <typename T>
void vertex2(T x, T y) {
  vertex<2, T>(x, y);
}
template <typename T>
void vertex3(T x, T y, T z) {
  vertex<3, T>(x, y, z);
}
template <typename T>
void vertex4(T x, T y, T z, T w) {
  vertex<4, T>(x, y, z, w);
}

}  // namespace pcm_entry

#define QL_PCM_DEFINE_ATTRIBUTE_ENTRY(GLNAME, PCMNAME, COUNT, SUFFIX, TYPE)                     \
  void _qlPcm_##PCMNAME##SUFFIX(QL_PCM_PARAMS_##COUNT(TYPE)) {                                \
    pcm_entry::PCMNAME<TYPE>(QL_PCM_ARGS_##COUNT);                                            \
  }                                                                                           \
  void _qlPcm_##PCMNAME##SUFFIX##v(const TYPE* v) { pcm_entry::PCMNAME<TYPE>(QL_PCM_ELEMENTS_##COUNT); }
QL_PCM_ATTRIBUTE_ENTRIES(QL_PCM_DEFINE_ATTRIBUTE_ENTRY)
#undef QL_PCM_DEFINE_ATTRIBUTE_ENTRY

void _qlPcm_edgeFlag(GLboolean flag) {
  // The given bit is set for GL_FALSE too, so a flag given as false differs from one not given.
  if (PcmVertexCache* cache = _qlPcm_currentCache()) _qlPcm_putEdgeFlag(*cache, flag);
}

// The flag is read before the context is looked up, so the pointer must be readable even when no
// context is current.
void _qlPcm_edgeFlagv(const GLboolean* flag) { _qlPcm_edgeFlag(flag[0]); }
