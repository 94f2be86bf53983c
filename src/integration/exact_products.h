// Products and powers with their rounding errors recovered exactly, so that
// the kernels' cubes of distances are correctly rounded from one square
// root and vectorise (no fused operation is needed, nor allowed).
#ifndef SURFCOEF_EXACT_PRODUCTS_H
#define SURFCOEF_EXACT_PRODUCTS_H

#include <cmath>

// The exact error of the rounded product a b: a b = product + error
// exactly (Dekker's product; no fused operation is needed, nor allowed).
inline double productError(double a, double b, double product) {
  const double split = 134217729.0;  // 2^27 + 1
  const double ca = split * a, aHigh = ca - (ca - a), aLow = a - aHigh;
  const double cb = split * b, bHigh = cb - (cb - b), bLow = b - bHigh;
  return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// r2 sqrt(r2) as its rounded product and the correction that takes it to
// the exact value to within far less than a unit in its last place: r2
// sqrt(r2) alone is off by one unit in the last place for about a quarter
// of all arguments; the residue of the root, r2 - s^2, and the error of
// the product, both exact, give the correction. An overflowing product or
// a non-finite argument leaves the correction undefined.
struct CubeParts {
  double product;
  double correction;
};
inline CubeParts cubeParts(double r2) {
  const double s = __builtin_sqrt(r2);
  const double square = s * s;
  const double residue = (r2 - square) - productError(s, s, square);
  const double product = r2 * s;
  return {product, productError(r2, s, product) + 0.5 * residue * s};
}

// r2 raised to the power 1.5, correctly rounded, from one square root.
// This agrees with the library's pow wherever pow itself rounds correctly
// (all but about one argument in a thousand), and it vectorises. Where the
// correction is undefined r2 s stands, as pow would give it.
inline double cubedDistance(double r2) {
  const CubeParts c = cubeParts(r2);
  return c.correction - c.correction == 0.0 ? c.product + c.correction : c.product;
}

// cubedDistance(r2), and in nearTie whether its exact value may lie so
// close to a rounding boundary that pow might round it the other way:
// within 1/32 to 1/16 of a unit in the last place (pow misrounds about
// one cube in 1200, the exact value then at most 0.008 of a unit from the
// boundary, over 8e7 arguments of 2^-40 .. 2^2), or outside 2^-600 ..
// 2^600, where the products may lose bits.
inline double cubedDistance(double r2, bool& nearTie) {
  const CubeParts c = cubeParts(r2);
  const double margin = c.product * 0x1p-57;
  nearTie = c.product + (c.correction + margin) != c.product + (c.correction - margin) ||
            !(r2 > 0x1p-600 && r2 < 0x1p600);
  return c.correction - c.correction == 0.0 ? c.product + c.correction : c.product;
}

// r3[i] = std::pow(r2[i], 1.5) for i < count, bit for bit, in a loop that
// vectorises: the correctly rounded cube, and pow itself only where the
// two might differ (about one argument in eleven).
[[gnu::always_inline]] inline void cubesAsPow(const double* r2, double* r3, int count) {
#pragma omp simd
  for (int i = 0; i < count; ++i) {
    bool nearTie;
    const double cube = cubedDistance(r2[i], nearTie);
    r3[i] = nearTie ? -1.0 : cube;  // a cube is never negative
  }
  for (int i = 0; i < count; ++i) {
    if (r3[i] < 0.0) r3[i] = std::pow(r2[i], 1.5);
  }
}

#endif
