// webgl_matrix.h: the matrices of the WebGL 2 back end (web/webgl_table.cpp)
// as Mesa computes them: single precision, the same order of operations.
#pragma once

#include <cmath>

namespace webGl {

// A column-major 4x4 matrix, as GL keeps it.
struct Matrix {
  float m[16];
};

constexpr Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// a x b, each element summed left to right in single precision (Mesa's matmul4).
inline Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix p;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      p.m[j * 4 + i] = a.m[i] * b.m[j * 4] + a.m[4 + i] * b.m[j * 4 + 1] + a.m[8 + i] * b.m[j * 4 + 2] +
                       a.m[12 + i] * b.m[j * 4 + 3];
  return p;
}

// The rotation glRotatef multiplies by: about one axis as Mesa builds it,
// else the general rotation of the GL manual.
inline Matrix rotation(float angle, float x, float y, float z) {
  const float s = std::sin(static_cast<float>(angle * M_PI / 180.0));
  const float c = std::cos(static_cast<float>(angle * M_PI / 180.0));
  Matrix r = kIdentity;
  auto at = [&r](int row, int col) -> float& { return r.m[col * 4 + row]; };
  if (x == 0.0f && y == 0.0f && z != 0.0f) {
    at(0, 0) = c, at(1, 1) = c;
    at(0, 1) = z < 0 ? s : -s, at(1, 0) = z < 0 ? -s : s;
  } else if (x == 0.0f && z == 0.0f && y != 0.0f) {
    at(0, 0) = c, at(2, 2) = c;
    at(0, 2) = y < 0 ? -s : s, at(2, 0) = y < 0 ? s : -s;
  } else if (y == 0.0f && z == 0.0f && x != 0.0f) {
    at(1, 1) = c, at(2, 2) = c;
    at(1, 2) = x < 0 ? s : -s, at(2, 1) = x < 0 ? -s : s;
  } else {
    const float mag = std::sqrt(x * x + y * y + z * z);
    if (mag <= 1.0e-4f) return kIdentity;
    x /= mag, y /= mag, z /= mag;
    const float one = 1.0f - c;
    at(0, 0) = one * x * x + c, at(0, 1) = one * x * y - z * s, at(0, 2) = one * z * x + y * s;
    at(1, 0) = one * x * y + z * s, at(1, 1) = one * y * y + c, at(1, 2) = one * y * z - x * s;
    at(2, 0) = one * z * x - y * s, at(2, 1) = one * y * z + x * s, at(2, 2) = one * z * z + c;
  }
  return r;
}

// The perspective glFrustum multiplies by, from its single-precision bounds.
inline Matrix frustum(float l, float r, float b, float t, float n, float f) {
  Matrix p = {};
  p.m[0] = (2.0f * n) / (r - l);
  p.m[5] = (2.0f * n) / (t - b);
  p.m[8] = (r + l) / (r - l);
  p.m[9] = (t + b) / (t - b);
  p.m[10] = -(f + n) / (f - n);
  p.m[11] = -1.0f;
  p.m[14] = -(2.0f * f * n) / (f - n);
  return p;
}

}  // namespace webGl
