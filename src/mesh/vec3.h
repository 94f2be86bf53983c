// Small 3-vector arithmetic for the geometric checks of meshes and sources.
#ifndef SURFCOEF_VEC3_H
#define SURFCOEF_VEC3_H

#include <cmath>

struct Vec {
  double x, y, z;
};

inline Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec& a) { return std::sqrt(dot(a, a)); }

#endif
