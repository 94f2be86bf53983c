// Exact solutions for concentric spherical shells, the volume conductor whose
// potentials and fields are known in closed form, and the two error measures
// that compare a numerical surface potential with them.
//
// Units throughout: lengths in m, conductivities in S/m, dipole moments in
// A m, potentials in V, magnetic fields in T. Nothing here keeps state
// between calls; the caller owns every argument and result.
#ifndef SURFCOEF_EXACT_SPHERES_H
#define SURFCOEF_EXACT_SPHERES_H

#include <vector>

#include "geometry/vec3.h"
#include "readers/dipole.h"

// A point or a field in space. The name stays for the signature text that
// the precondition messages of sphereDipolePotential print.
using Point3 = Vec3;

// Concentric shells, outer first: radii R_1 > R_2 > ... > R_M > 0 and one
// conductivity per region. sigmas[k] fills radii[k+1] < r < radii[k]; the
// last one fills the inner ball r < radii[M-1]. Outside radii[0] is air.
struct SphereShells {
  std::vector<double> radii;
  std::vector<double> sigmas;
};

// f_n rho^n: the degree-n coefficient, in 1/m, of the outer-surface potential
// of a unit current source at distance rho from the centre, rho < R_M,
//   V(R_1 r^) = 1/(4 pi sigma_M) sum_{n>=1} f_n rho^n P_n(r^ . u0).
// One shell of radius R gives (2n+1)/n rho^n / R^(n+1).
double sphereSurfaceTerm(const SphereShells& shells, int n, double rho);

// The potential of the current dipole dip (|r0| < R_M) at point, in any
// region (|point| <= R_1; points within 1e-5 R_1 beyond the outer sphere, such
// as mesh nodes rounded to six digits, take the outer shell's solution). It
// has no constant (n = 0) part, so its mean over the outer sphere is zero.
// The series is summed until its terms fall below 1e-12 of the sum, at most
// to degree 2000; in the inner ball the unbounded-medium potential of the
// dipole is added in closed form, so the value is infinite at the dipole.
double sphereDipolePotential(const SphereShells& shells, const Dipole& dip, const Point3& point);

// The potentials on one sphere of the shells of unit dipoles at one position
// in the inner ball, summed once per degree so that each point on the
// sphere costs only the Legendre recurrences: the series of
// sphereDipolePotential with its radial factors at the sphere's radius
// computed once, truncated where the bound on its terms (for unit moments)
// falls below tolerance times their sum.
class SphereSeries {
 public:
  SphereSeries(const SphereShells& shells, const Point3& source, int sphere, double tolerance);
  // The potentials at the point of the sphere in the direction of the unit
  // vector rHat, of the unit moments along x, y and z.
  Vec3 unitPotentials(const Vec3& rHat) const;
  // The same at count points at once, into out: each point's value is the
  // one above, bit for bit, the points' series summed side by side.
  void unitPotentials(const Vec3* rHat, int count, Vec3* out) const;

 private:
  Vec3 u0_;  // the source's direction
  std::vector<double> coefficients_;  // of degrees 1, 2, ...
};

// The total magnetic field of dip at point outside a spherically symmetric
// conductor centred at the origin (Sarvas, Phys. Med. Biol. 32 (1987) 11-22).
// It does not depend on the conductivities; it vanishes for radial dipoles.
Point3 sphereMagneticField(const Dipole& dip, const Point3& point);

// Relative difference measure || u/||u|| - v/||v|| || (0 perfect, 2 worst)
// and magnitude error ||u|| / ||v|| (1 perfect) of a numerical potential u
// against the exact v, each taken with its mean subtracted. A constant vector
// has no direction: it gives a non-finite result.
double errorRDM(const std::vector<double>& u, const std::vector<double>& v);
double errorMAG(const std::vector<double>& u, const std::vector<double>& v);
// || numeric - exact || / || exact ||, for fields, whose means carry meaning.
double relativeError(const std::vector<double>& numeric, const std::vector<double>& exact);

#endif
