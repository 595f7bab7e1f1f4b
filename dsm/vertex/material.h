// glMaterial on the hardware: the material of the front and back faces goes
// straight into the material registers; the alphas the hardware does not
// take (ambient, specular, emission) and the colour indexes stay in the
// private record. The state-shadowing entries (suffix _shadow) write the
// same and also keep, per face, the colours and the shininess that reached
// the hardware in attributeShadow.
//
// Faces: GL_FRONT, GL_BACK, anything else both (front first). A face whose
// colour-material mask (colorMaterialFront, colorMaterialBack) tracks a
// property gets nothing of that property.
#pragma once

#include <atomic>
#include <mutex>

#include "gl/gl.h"
#include "win32/types.h"

// Entries 46 to 49 of the plain half.
void _qlTalvorDSM_glMaterialf(GLenum face, GLenum pname, GLfloat param);
void _qlTalvorDSM_glMaterialfv(GLenum face, GLenum pname, const GLfloat* params);
void _qlTalvorDSM_glMateriali(GLenum face, GLenum pname, GLint param);
void _qlTalvorDSM_glMaterialiv(GLenum face, GLenum pname, const GLint* params);
// Entries 46 to 49 of the state-shadowing half.
void _qlTalvorDSM_glMaterialf_shadow(GLenum face, GLenum pname, GLfloat param);
void _qlTalvorDSM_glMaterialfv_shadow(GLenum face, GLenum pname, const GLfloat* params);
void _qlTalvorDSM_glMateriali_shadow(GLenum face, GLenum pname, GLint param);
void _qlTalvorDSM_glMaterialiv_shadow(GLenum face, GLenum pname, const GLint* params);

// The operations behind the entries, on the current private record.
void _qlTalvorDSM_materialAmbient(GLenum face, float red, float green, float blue, float alpha);
void _qlTalvorDSM_materialDiffuse(GLenum face, float red, float green, float blue, float alpha);
void _qlTalvorDSM_materialSpecular(GLenum face, float red, float green, float blue, float alpha);
void _qlTalvorDSM_materialEmission(GLenum face, float red, float green, float blue, float alpha);
// n from 0 to 128.
void _qlTalvorDSM_materialShininess(GLenum face, INT n);
void _qlTalvorDSM_materialColorIndexes(GLenum face, float ambient, float diffuse, float specular);
void _qlTalvorDSM_materialAmbient_shadow(GLenum face, float red, float green, float blue, float alpha);
void _qlTalvorDSM_materialDiffuse_shadow(GLenum face, float red, float green, float blue, float alpha);
void _qlTalvorDSM_materialSpecular_shadow(GLenum face, float red, float green, float blue, float alpha);
void _qlTalvorDSM_materialEmission_shadow(GLenum face, float red, float green, float blue, float alpha);
void _qlTalvorDSM_materialShininess_shadow(GLenum face, INT n);

// The hardware takes the shininess exponent n as the base v with
// v^n = 2^-9; the bases of n = 1 to 128 are computed once, by whichever
// thread needs them first, before any is read.
class DsmShininessTable {
 public:
  static constexpr int kEntries = 128;

  // The base of n (1 to 128).
  float base(INT n) {
    std::call_once(shininessTableBuilt, [this] { fill(); });
    return shininessTable[n - 1];
  }
  // How many times the table was filled (0 or 1).
  int fills() const { return fills_.load(); }

 private:
  void fill();

  std::once_flag shininessTableBuilt;
  std::atomic<int> fills_{0};
  float shininessTable[kEntries] = {};
};

// The process's table.
DsmShininessTable& dsmShininessTable();
