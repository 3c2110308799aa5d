#include "physics/mass.h"

#include <cstring>

#include "core/fatal.h"

void MassSetZero(Mass* m) { std::memset(m, 0, sizeof(Mass)); }

// [v] * [v] over the 3 x 3 part (cross-product matrices), into a padded 3 x 4.
static void crossSquared(const float* v, float* out) {
  // cm is the cross-product matrix of v, with a zero fourth column. For v = (1,0,0) the square has
  // diagonal (0,-1,-1) and no off-diagonal terms.
  float cm[12] = {0, -v[2], v[1], 0, v[2], 0, -v[0], 0, -v[1], v[0], 0, 0};
  std::memset(out, 0, sizeof(float) * 12);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += cm[i * 4 + k] * cm[k * 4 + j];
      out[i * 4 + j] = s;
    }
}

int checkMass(const Mass* m) {
  if (m->mass <= 0.0f) GTFO("Mass is negative");
  float I2[12];
  std::memcpy(I2, m->I, sizeof(I2));
  if (!dFactorCholesky(I2, 3)) GTFO("I is not positive definite");
  float cc[12];
  crossSquared(m->c, cc);
  // I + mass [c]^2 is the inertia about the centre of mass. If it is not positive definite, the
  // function returns 0 rather than stopping.
  for (int i = 0; i < 12; ++i) I2[i] = m->I[i] + m->mass * cc[i];
  return dFactorCholesky(I2, 3);
}

void MassSetParameters(Mass* m, float mass, float cx, float cy, float cz, float I11, float I22, float I33,
                       float I12, float I13, float I23) {
  MassSetZero(m);
  m->mass = mass;
  dSet3(m->c, cx, cy, cz);
  m->I[0] = I11;
  m->I[5] = I22;
  m->I[10] = I33;
  m->I[1] = m->I[4] = I12;
  m->I[2] = m->I[8] = I13;
  m->I[6] = m->I[9] = I23;
  checkMass(m);
}

void MassSetSphere(Mass* m, float density, float radius) {
  // 4.18879 is the 4π/3 sphere-volume factor. Density 1 and radius 1 give a mass of 4.18879 and
  // diagonal terms of 1.6755.
  MassSetSphereTotal(m, density * 4.18879f * radius * radius * radius, radius);
}

void MassSetSphereTotal(Mass* m, float total, float radius) {
  MassSetZero(m);
  m->mass = total;
  float i = 0.4f * total * radius * radius;
  m->I[0] = m->I[5] = m->I[10] = i;
}

// Maps 1, 2, 3 to the diagonal slots 0, 5, 10. Any other value gives -1, which leaves all three
// diagonal terms equal.
static int directionIndex(int direction) { return direction >= 1 && direction <= 3 ? (direction - 1) * 5 : -1; }

void MassSetCapsule(Mass* m, float density, int direction, float radius, float length) {
  MassSetZero(m);
  float r2 = radius * radius;
  float m1 = density * 3.14159265f * r2 * length;
  // m2 is the two end caps taken together as one sphere.
  float m2 = density * 4.18879f * r2 * radius;
  m->mass = m1 + m2;
  float ia = m1 * (0.25f * r2 + length * length / 12.0f) +
             m2 * (0.4f * r2 + 0.375f * radius * length + 0.25f * length * length);
  m->I[0] = m->I[5] = m->I[10] = ia;
  int d = directionIndex(direction);
  if (d >= 0) m->I[d] = r2 * (0.5f * m1 + 0.4f * m2);
}

void MassSetCylinder(Mass* m, float density, int direction, float radius, float length) {
  MassSetZero(m);
  float r2 = radius * radius;
  float M = density * 3.14159265f * r2 * length;
  m->mass = M;
  float ia = M * (0.25f * r2 + length * length / 12.0f);
  m->I[0] = m->I[5] = m->I[10] = ia;
  int d = directionIndex(direction);
  // Density 1, radius 1 and length 2 give M = 6.283, transverse terms of 3.665 and an axial term
  // of 3.142.
  if (d >= 0) m->I[d] = 0.5f * M * r2;
}

void MassSetBox(Mass* m, float density, float lx, float ly, float lz) {
  MassSetBoxTotal(m, density * lx * ly * lz, lx, ly, lz);
}

void MassSetBoxTotal(Mass* m, float total, float lx, float ly, float lz) {
  MassSetZero(m);
  m->mass = total;
  m->I[0] = total / 12.0f * (ly * ly + lz * lz);
  m->I[5] = total / 12.0f * (lx * lx + lz * lz);
  // Total 12 with sides 1, 2, 3 gives diagonal terms of 13, 10 and 5.
  m->I[10] = total / 12.0f * (lx * lx + ly * ly);
}

void MassAdjust(Mass* m, float newMass) {
  // Only the 3 x 3 block is scaled, and c is unchanged.
  float s = newMass / m->mass;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m->I[i * 4 + j] *= s;
  m->mass = newMass;
}

void MassTranslate(Mass* m, float x, float y, float z) {
  float c2[4] = {m->c[0] + x, m->c[1] + y, m->c[2] + z, 0.0f};
  float a[12], b[12];
  crossSquared(m->c, a);
  crossSquared(c2, b);
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) m->I[i * 4 + j] += m->mass * (a[i * 4 + j] - b[i * 4 + j]);
  m->I[4] = m->I[1];
  m->I[8] = m->I[2];
  m->I[9] = m->I[6];
  dCopy3(m->c, c2);
}

void MassRotate(Mass* m, const float* R) {
  float t[12] = {0}, out[12] = {0};
  for (int i = 0; i < 3; ++i)          // t = R I
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += R[i * 4 + k] * m->I[k * 4 + j];
      t[i * 4 + j] = s;
    }
  for (int i = 0; i < 3; ++i)          // out = t R^T
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += t[i * 4 + k] * R[j * 4 + k];
      out[i * 4 + j] = s;
    }
  std::memcpy(m->I, out, sizeof(out));
  float c[3];
  dMultiply0_331(c, R, m->c);
  dCopy3(m->c, c);
  m->I[4] = m->I[1];
  m->I[8] = m->I[2];
  m->I[9] = m->I[6];
}

void MassAdd(Mass* a, const Mass* b) {
  // A massless b leaves a unchanged, which also avoids dividing by zero.
  if (b->mass <= 0.0f) return;
  float denom = 1.0f / (a->mass + b->mass);
  for (int i = 0; i < 3; ++i) a->c[i] = (a->c[i] * a->mass + b->c[i] * b->mass) * denom;
  a->mass += b->mass;
  for (int i = 0; i < 12; ++i) a->I[i] += b->I[i];
}
