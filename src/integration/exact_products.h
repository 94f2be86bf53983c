// Products and powers with their rounding errors recovered exactly, so that
// the kernels' cubes of distances are correctly rounded from one square
// root and vectorise (no fused operation is needed, nor allowed).
#ifndef SURFCOEF_EXACT_PRODUCTS_H
#define SURFCOEF_EXACT_PRODUCTS_H

// The exact error of the rounded product a b: a b = product + error
// exactly (Dekker's product; no fused operation is needed, nor allowed).
inline double productError(double a, double b, double product) {
  const double split = 134217729.0;  // 2^27 + 1
  const double ca = split * a, aHigh = ca - (ca - a), aLow = a - aHigh;
  const double cb = split * b, bHigh = cb - (cb - b), bLow = b - bHigh;
  return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// r2 raised to the power 1.5, correctly rounded, from one square root.
// r2 sqrt(r2) alone is off by one unit in the last place for about a
// quarter of all arguments; the residue of the root, r2 - s^2, and the
// error of the product, both exact, correct it. This agrees with the
// library's pow wherever pow itself rounds correctly (all but about one
// argument in a thousand), and it vectorises. An overflowing product or
// a non-finite argument leaves the correction undefined: then r2 s stands,
// as pow would give it.
inline double cubedDistance(double r2) {
  const double s = __builtin_sqrt(r2);
  const double square = s * s;
  const double residue = (r2 - square) - productError(s, s, square);
  const double product = r2 * s;
  const double correction = productError(r2, s, product) + 0.5 * residue * s;
  return correction - correction == 0.0 ? product + correction : product;
}

#endif
