// The constants derived from pi, each written once. The values are the
// doubles nearest to the exact ones; the matrix files depend on every bit of
// kInvTwoPi and kFourPi.
#ifndef SURFCOEF_GEOMETRY_CONSTANTS_H
#define SURFCOEF_GEOMETRY_CONSTANTS_H

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
// 1/(2 pi), the factor of the double-layer kernel.
constexpr double kInvTwoPi = 0.15915494309189535;
// 1/(4 pi), the factor of the magnetic field of a unit dipole moment.
constexpr double kInvFourPi = 0.07957747154594767;
// Permeability of free space in T m / A.
constexpr double kMu0 = 4e-7 * kPi;

static_assert(kTwoPi == 2 * kPi && kFourPi == 4 * kPi, "multiples of pi are exact");

#endif
