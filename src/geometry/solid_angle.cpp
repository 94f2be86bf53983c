#include "geometry/solid_angle.h"

#include <cmath>

// tan(Omega / 2) = R1 . (R2 x R3) / (r1 r2 r3 + (R1 . R2) r3 + (R1 . R3) r2 + (R2 . R3) r1)
// with R the corners relative to o and r their lengths.
double triangleSolidAngle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& o) {
  const Vec3 R1 = a - o, R2 = b - o, R3 = c - o;
  const double r1 = length(R1), r2 = length(R2), r3 = length(R3);
  const double numerator = dot(R1, cross(R2, R3));
  const double denominator =
      r1 * r2 * r3 + dot(R1, R2) * r3 + dot(R1, R3) * r2 + dot(R2, R3) * r1;
  return 2 * std::atan2(numerator, denominator);
}
