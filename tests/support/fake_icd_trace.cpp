// The fake client driver's call trace: names, and the data a call reads
// through its pointers.
#include <array>
#include <cstring>
#include <string_view>

#include "fake_icd.h"
#include "gl/procs.h"

namespace qltest {
namespace {

constexpr int slotNamed(std::string_view name) {
  for (const OcmProcEntry& e : kOcmProcEntries) {
    if (name == e.name) return e.slot;
  }
  // Matches no slot the fake logs under (-1 and -10 to -16 are taken), so an unknown name simply
  // leaves its branch in callText unused.
  return -1000;
}

// Must keep the order of the entries that fake_icd.cpp hands out, as the position is recovered
// from the logged slot.
constexpr const char* kExtensionNames[] = {"glAddSwapHintRectWIN", "glBufferRegionEnabled", "glNewBufferRegion",
                                           "glDeleteBufferRegion", "glReadBufferRegion", "glDrawBufferRegion",
                                           "glQLKTXVertexArray"};

std::string nameOf(int slot) {
  // Covers -10 to -16: slot -12 gives -10 + 12 = 2, glNewBufferRegion.
  if (slot <= FakeIcd::kExtensionSlot && slot > FakeIcd::kExtensionSlot - 7) {
    return kExtensionNames[FakeIcd::kExtensionSlot - slot];
  }
  for (const OcmProcEntry& e : kOcmProcEntries) {
    if (e.slot == slot) return e.name;
  }
  return "slot" + std::to_string(slot);
}

template <typename T>
const T* pointer(std::uint64_t word) {
  // Undoes argWord, which stored the pointer's address in the word.
  return reinterpret_cast<const T*>(static_cast<std::uintptr_t>(word));
}

template <typename T>
std::string numbers(std::uint64_t word, std::size_t count) {
  // Reads the caller's memory during the call, so the address must be good for count elements. The
  // floats 1, 2.5, 3 become "[1 2.5 3]".
  const T* p = pointer<T>(word);
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + argText(p[i]);
  return text + "]";
}

std::string bytes(std::uint64_t word, std::size_t count) {
  const auto* p = pointer<std::uint8_t>(word);
  std::string text = "[";
  char hex[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", p[i]);
    text += hex;
  }
  return text + "]";
}

// Tells how many floats the caller's array holds for the name. A name missing here shows its first
// value, while too large a count would read past the array.
std::size_t parameterCount(std::uint64_t pname) {
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_POSITION:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_LIGHT_MODEL_AMBIENT:
      return 4;
    case GL_SPOT_DIRECTION:
      return 3;
    default:
      return 1;
  }
}

// The vertex arrays a thread set, for the draws that read them.
struct Arrays {
  const float* vertices = nullptr;
  // Strides are in bytes: 12 is three packed floats and 8 is two.
  int vertexStride = 12;
  const float* normals = nullptr;
  int normalStride = 12;
  const float* coordinates = nullptr;
  int coordinateStride = 8;
  // There is no such switch for vertices, which a draw shows whenever their pointer is set.
  bool normalOn = false, coordinateOn = false;
};
// Kept per thread, not per context, and neither install nor clearLogs resets it. The arrays must
// stay alive for as long as the thread draws from them.
thread_local Arrays t_arrays;

// Steps in bytes, hence the char pointer: stride 20 and index 3 land 60 bytes in, at float 15.
const float* at(const float* base, int stride, std::uint64_t index) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(base) + static_cast<std::size_t>(index) *
                                                                                  static_cast<std::size_t>(stride));
}

// A null normal or coordinate drops its part, so position 1,2,3 with coordinate 0,1 and no normal
// reads "1,2,3/0,1".
std::string vertex(const float* p, const float* n, const float* t) {
  std::string text = argText(p[0]) + "," + argText(p[1]) + "," + argText(p[2]);
  if (n != nullptr) text += "/" + argText(n[0]) + "," + argText(n[1]) + "," + argText(n[2]);
  if (t != nullptr) text += "/" + argText(t[0]) + "," + argText(t[1]);
  return text;
}

}  // namespace

// Starts from the plain argument texts and replaces those whose data it can show. It has to run on
// the thread that made the call, because the vertex arrays are remembered per thread.
std::string callText(int slot, const std::vector<std::string>& arguments, const std::vector<std::uint64_t>& w) {
  std::vector<std::string> a = arguments;
  const auto show = [&](std::size_t index, std::string text) {
    if (index < a.size() && w[index] != 0) a[index] = std::move(text);
  };
  static constexpr int v3 = slotNamed("glVertex3fv"), n3 = slotNamed("glNormal3fv"), c3 = slotNamed("glColor3fv"),
                       r3 = slotNamed("glRasterPos3fv"), t2 = slotNamed("glTexCoord2fv"),
                       v2i = slotNamed("glVertex2iv"), r2i = slotNamed("glRasterPos2iv"),
                       light = slotNamed("glLightfv"), material = slotNamed("glMaterialfv"),
                       model = slotNamed("glLightModelfv"), matrix = slotNamed("glLoadMatrixf"),
                       stipple = slotNamed("glPolygonStipple"), bitmap = slotNamed("glBitmap"),
                       image = slotNamed("glTexImage2D"), vp = slotNamed("glVertexPointer"),
                       np = slotNamed("glNormalPointer"), tp = slotNamed("glTexCoordPointer"),
                       enable = slotNamed("glEnableClientState"), disable = slotNamed("glDisableClientState"),
                       elements = slotNamed("glDrawElements");
  // With showsData off the empty first branch is taken: no pointer is followed, and array pointers
  // set meanwhile are not remembered for later draws.
  Arrays& arrays = t_arrays;
  if (!FakeIcd::instance().showsData) {
  } else if (slot == v3 || slot == n3 || slot == c3 || slot == r3) {
    show(0, numbers<float>(w[0], 3));
  } else if (slot == t2) {
    show(0, numbers<float>(w[0], 2));
  } else if (slot == v2i || slot == r2i) {
    show(0, numbers<std::int32_t>(w[0], 2));
  } else if (slot == light || slot == material) {
    show(2, numbers<float>(w[2], parameterCount(w[1])));
  } else if (slot == model) {
    show(1, numbers<float>(w[1], parameterCount(w[0])));
  } else if (slot == matrix) {
    show(0, numbers<float>(w[0], 16));
  } else if (slot == stipple) {
    // The stipple pattern is 32 by 32 bits, which makes 128 bytes.
    show(0, bytes(w[0], 128));
  } else if (slot == bitmap) {
    // Rows are rounded up to whole bytes: 10 by 2 pixels take (10 + 7) / 8 = 2 bytes a row, 4 in
    // all. No further row padding is counted.
    show(6, bytes(w[6], (static_cast<std::size_t>(w[0]) + 7) / 8 * static_cast<std::size_t>(w[1])));
  } else if (slot == image) {
    // Limited to four-byte pixels, so a 2 by 2 image shows 16 bytes. Other formats keep the plain
    // pointer text.
    if ((w[6] == GL_RGBA || w[6] == GL_BGRA_EXT) && w[7] == GL_UNSIGNED_BYTE) {
      show(8, bytes(w[8], static_cast<std::size_t>(w[3]) * static_cast<std::size_t>(w[4]) * 4));
    }
  } else if (slot == vp) {
    arrays.vertices = pointer<float>(w[3]);
    // Stride 0 means tightly packed in GL, so a size of 3 gives 4 * 3 = 12 bytes.
    arrays.vertexStride = w[2] != 0 ? static_cast<int>(w[2]) : 4 * static_cast<int>(w[0]);
  } else if (slot == np) {
    arrays.normals = pointer<float>(w[2]);
    arrays.normalStride = w[1] != 0 ? static_cast<int>(w[1]) : 12;
  } else if (slot == tp) {
    arrays.coordinates = pointer<float>(w[3]);
    arrays.coordinateStride = w[2] != 0 ? static_cast<int>(w[2]) : 4 * static_cast<int>(w[0]);
  } else if (slot == enable || slot == disable) {
    // Both commands share this branch; the comparison yields true for enabling and false for
    // disabling.
    if (w[0] == GL_NORMAL_ARRAY) arrays.normalOn = slot == enable;
    if (w[0] == GL_TEXTURE_COORD_ARRAY) arrays.coordinateOn = slot == enable;
  } else if (slot == elements && w[2] == GL_UNSIGNED_INT && arrays.vertices != nullptr) {
    // Array contents are read now, at the draw, so the trace shows what they hold at this moment
    // and not when the pointers were set.
    const auto* indices = pointer<std::uint32_t>(w[3]);
    std::string text = "[";
    for (std::uint64_t i = 0; i < w[1]; ++i) {
      const std::uint32_t k = indices[i];
      text += (i ? " " : "") +
              vertex(at(arrays.vertices, arrays.vertexStride, k),
                     arrays.normalOn && arrays.normals ? at(arrays.normals, arrays.normalStride, k) : nullptr,
                     arrays.coordinateOn && arrays.coordinates
                         ? at(arrays.coordinates, arrays.coordinateStride, k)
                         : nullptr);
    }
    show(3, text + "]");
  } else if (slot == FakeIcd::kExtensionSlot - 6) {
    // glQLKTXVertexArray(positions, normals, coordinates, position indices,
    // normal indices, coordinate indices, count, textured)
    const auto* positions = pointer<float>(w[0]);
    const auto* normals = pointer<float>(w[1]);
    const auto* coordinates = pointer<float>(w[2]);
    const auto* pi = pointer<std::uint32_t>(w[3]);
    const auto* ni = pointer<std::uint32_t>(w[4]);
    const auto* ti = pointer<std::uint32_t>(w[5]);
    std::string text = "[";
    for (std::uint64_t i = 0; i < static_cast<std::uint32_t>(w[6]); ++i) {
      // Positions, normals and coordinates have their own indices but the same step of three
      // floats: coordinate index 2 starts at float 6, though two values are printed.
      text += (i ? " " : "") + vertex(positions + 3 * pi[i], normals ? normals + 3 * ni[i] : nullptr,
                                      coordinates && ti ? coordinates + 3 * ti[i] : nullptr);
    }
    // The assembled vertices take the place of the first argument, and the other pointers keep
    // their plain text.
    show(0, text + "]");
  }
  std::string text = nameOf(slot) + "(";
  for (std::size_t i = 0; i < a.size(); ++i) text += (i ? ", " : "") + a[i];
  return text + ")";
}

}  // namespace qltest
