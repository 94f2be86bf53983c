// Exact nested-sphere solutions: the series against closed forms and against
// the interface conditions it solves, the magnetic field against its scalar
// potential and the primary field, and the error measures.
#include "spheres/exact_spheres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "support/assert_text.h"
#include "support/threadsafe_death_tests.h"

namespace {

// Scalp, skull, brain with a skull ratio of 1/80, the common test model.
const SphereShells kHeadModel{{1.0, 0.92, 0.87}, {1.0, 0.0125, 1.0}};

Point3 unit(const Point3& a) { return (1 / length(a)) * a; }

// Dipole at eccentricity e of radius R along direction dir, with moment q.
Dipole dipoleAt(double e, double R, const Point3& dir, const Point3& q) {
  Point3 r0 = (e * R) * unit(dir);
  return {r0.x, r0.y, r0.z, q.x, q.y, q.z};
}

// Potential of a dipole in a homogeneous sphere of radius R at a point r on
// its surface, from the closed sum
//   sum_{n>=1} t^n P_n(x) / n = ln(2 / (1 - x t + sqrt(1 - 2 x t + t^2)))
// of the monopole series (2n+1)/n rho^n / R^(n+1), differentiated in r0:
//   V = 1/(4 pi sigma) [ 2 q.d/d^3 + (q.r/R + q.d/d) / (R^2 - r.r0 + R d) ],
// d = r - r0 (Frank, J. Appl. Phys. 23 (1952) 1225).
double homogeneousSurfacePotential(double R, double sigma, const Dipole& dip, const Point3& r) {
  Point3 q = moment(dip), r0 = position(dip);
  Point3 dv = r - r0;
  double d = length(dv);
  double reflected = (dot(q, r) / R + dot(q, dv) / d) / (R * R - dot(r, r0) + R * d);
  return (2 * dot(q, dv) / (d * d * d) + reflected) / (4 * kPi * sigma);
}

Point3 onSphere(double R, const Point3& dir) { return R * unit(dir); }

TEST(SphereSurfaceTerm, OneShellIsTheHomogeneousSphere) {
  struct Case {
    double R, rho;
    int n;
  };
  const Case cases[] = {{1.0, 0.5, 1},    {1.0, 0.5, 7},  {1.0, 0.95, 300},
                        {0.09, 0.08, 40}, {0.09, 0.0, 1}, {0.09, 0.0, 3}};
  for (const Case& c : cases) {
    SphereShells one{{c.R}, {0.33}};
    double expected = (2.0 * c.n + 1) / c.n * std::pow(c.rho, c.n) / std::pow(c.R, c.n + 1);
    EXPECT_NEAR(sphereSurfaceTerm(one, c.n, c.rho), expected, 1e-13 * std::fabs(expected))
        << "R " << c.R << " rho " << c.rho << " n " << c.n;
  }
}

// Head-sized radii in metres: r^-(n+1) alone would overflow at degree 2000.
TEST(SphereSurfaceTerm, EqualConductivitiesAreOneShellUpToTheHighestDegree) {
  SphereShells three{{0.1, 0.092, 0.087}, {0.33, 0.33, 0.33}};
  double rho = 0.95 * 0.087;
  for (int n : {1, 2, 10, 500, 2000}) {
    double expected = (2.0 * n + 1) / n * std::pow(rho / 0.1, n) / 0.1;
    double term = sphereSurfaceTerm(three, n, rho);
    ASSERT_TRUE(std::isfinite(term)) << n;
    EXPECT_NEAR(term, expected, 1e-11 * expected) << n;
  }
}

struct DipoleCase {
  const char* name;
  Dipole dip;
};

// Radial, tangential and oblique moments from the centre to e = 0.95, in a
// direction off the coordinate axes.
std::vector<DipoleCase> dipoleCases(double R) {
  const Point3 dir{1, 2, 2};
  const Point3 radial = 1e-8 * unit(dir);
  const Point3 tangential = 1e-8 * unit({2, -1, 0});
  const Point3 oblique{0.3e-8, -0.7e-8, 1.1e-8};
  return {{"centre", dipoleAt(0.0, R, dir, oblique)},
          {"radial 0.5", dipoleAt(0.5, R, dir, radial)},
          {"tangential 0.5", dipoleAt(0.5, R, dir, tangential)},
          {"oblique 0.8", dipoleAt(0.8, R, dir, oblique)},
          {"radial 0.95", dipoleAt(0.95, R, dir, radial)},
          {"tangential 0.95", dipoleAt(0.95, R, dir, tangential)}};
}

// Directions of surface points: along the dipole's axis and against it
// (where r^ is parallel to u0), and general ones.
const Point3 kSurfaceDirections[] = {{1, 2, 2},  {-1, -2, -2}, {0, 0, 1},  {1, 0, 0},
                                     {-3, 1, 2}, {2, -1, 0},   {1, 2, 2.1}};

TEST(SphereDipolePotential, OneShellEqualsTheClosedFormOnTheSurface) {
  const double R = 0.1, sigma = 0.33;
  SphereShells one{{R}, {sigma}};
  for (const DipoleCase& c : dipoleCases(R)) {
    double scale = length(moment(c.dip)) / (4 * kPi * sigma * R * R);
    for (const Point3& dir : kSurfaceDirections) {
      Point3 r = onSphere(R, dir);
      double exact = homogeneousSurfacePotential(R, sigma, c.dip, r);
      EXPECT_NEAR(sphereDipolePotential(one, c.dip, r), exact, 1e-9 * (std::fabs(exact) + scale))
          << c.name << " at " << dir.x << "," << dir.y << "," << dir.z;
    }
  }
}

TEST(SphereDipolePotential, EqualConductivitiesInThreeShellsAreOneShellEverywhere) {
  SphereShells one{{1.0}, {0.5}};
  SphereShells three{{1.0, 0.92, 0.87}, {0.5, 0.5, 0.5}};
  // Radii in every region: scalp, skull, both interfaces, and the brain on
  // both sides of the dipole's radius.
  const double radii[] = {1.0, 0.95, 0.92, 0.9, 0.87, 0.8, 0.3, 0.0};
  for (const DipoleCase& c : dipoleCases(0.87)) {
    for (double radius : radii) {
      if (radius == 0.0 && length(position(c.dip)) == 0.0) continue;  // the dipole itself
      Point3 r = radius * unit({-3, 1, 2});
      double expected = sphereDipolePotential(one, c.dip, r);
      EXPECT_NEAR(sphereDipolePotential(three, c.dip, r), expected,
                  1e-10 * std::fabs(expected) + 1e-22)
          << c.name << " at r = " << radius;
    }
  }
}

// One-sided value and radial derivative at radius R from the side sign = +-1,
// by quadratic extrapolation from R + sign h, R + 2 sign h, R + 3 sign h.
struct OneSided {
  double value, derivative;
};

OneSided oneSided(const SphereShells& shells, const Dipole& dip, const Point3& dir, double R,
                  double sign) {
  const double h = 2e-6 * sign;
  double v[3];
  for (int i = 0; i < 3; ++i)
    v[i] = sphereDipolePotential(shells, dip, onSphere(R + (i + 1) * h, dir));
  return {3 * v[0] - 3 * v[1] + v[2], (-2.5 * v[0] + 4 * v[1] - 1.5 * v[2]) / h};
}

TEST(SphereDipolePotential, PotentialAndNormalCurrentAreContinuousAcrossInterfaces) {
  const Point3 dirs[] = {{-3, 1, 2}, {1, 2, 2.1}, {2, -1, 0.5}};
  for (const DipoleCase& c : dipoleCases(0.87)) {
    for (const Point3& dir : dirs) {
      for (int i = 1; i < 3; ++i) {
        double R = kHeadModel.radii[i];
        OneSided outside = oneSided(kHeadModel, c.dip, dir, R, +1);
        OneSided inside = oneSided(kHeadModel, c.dip, dir, R, -1);
        EXPECT_NEAR(outside.value, inside.value, 1e-7 * std::fabs(inside.value) + 1e-18)
            << c.name << " at R = " << R;
        double currentOut = kHeadModel.sigmas[i - 1] * outside.derivative;
        double currentIn = kHeadModel.sigmas[i] * inside.derivative;
        EXPECT_NEAR(currentOut, currentIn, 1e-6 * std::fabs(currentIn) + 1e-18)
            << c.name << " at R = " << R;
      }
    }
  }
}

TEST(SphereDipolePotential, NoCurrentLeavesTheOuterSurface) {
  for (const DipoleCase& c : dipoleCases(0.87)) {
    Point3 dir{1, 2, 2.1};
    OneSided inside = oneSided(kHeadModel, c.dip, dir, 1.0, -1);
    // Against the size of the derivative of the potential along the surface.
    double tangentialScale = std::fabs(inside.value) + length(moment(c.dip)) / (4 * kPi);
    EXPECT_NEAR(inside.derivative, 0.0, 1e-6 * tangentialScale) << c.name;
  }
}

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's iteration.
void gaussLegendre(int m, std::vector<double>& x, std::vector<double>& w) {
  x.resize(m);
  w.resize(m);
  for (int i = 0; i < m; ++i) {
    double t = std::cos(kPi * (i + 0.75) / (m + 0.5)), dp = 0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = t;
      for (int n = 1; n < m; ++n) {
        double p2 = ((2 * n + 1) * t * p1 - n * p0) / (n + 1);
        p0 = p1;
        p1 = p2;
      }
      dp = m * (t * p1 - p0) / (t * t - 1);
      double step = p1 / dp;
      t -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    x[i] = t;
    w[i] = 2 / ((1 - t * t) * dp * dp);
  }
}

// Mean over the sphere of radius R by a product rule exact for spherical
// harmonics up to degree 79.
template <class F>
double sphereMean(double R, F f) {
  std::vector<double> x, w;
  gaussLegendre(40, x, w);
  const int numPhi = 80;
  double sum = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double s = std::sqrt(1 - x[i] * x[i]);
    for (int j = 0; j < numPhi; ++j) {
      double phi = 2 * kPi * j / numPhi;
      sum += w[i] * f(Point3{R * s * std::cos(phi), R * s * std::sin(phi), R * x[i]});
    }
  }
  return sum / (2 * numPhi);
}

TEST(SphereDipolePotential, MeanOverTheOuterSphereIsZero) {
  // e = 0.5: the series is below 1e-14 long before degree 79.
  for (const DipoleCase& c : dipoleCases(0.87)) {
    if (length(position(c.dip)) > 0.5 * 0.87 + 1e-12) continue;
    double scale = sphereMean(1.0, [&](const Point3& r) {
      return std::fabs(sphereDipolePotential(kHeadModel, c.dip, r));
    });
    double mean = sphereMean(
        1.0, [&](const Point3& r) { return sphereDipolePotential(kHeadModel, c.dip, r); });
    EXPECT_GT(scale, 0.0) << c.name;
    EXPECT_NEAR(mean, 0.0, 1e-12 * scale) << c.name;
  }
}

// At the centre only degree 1 remains: V = f_1 q.r^ / (4 pi sigma_M), and f_1
// rho / rho does not depend on rho.
TEST(SphereDipolePotential, CentredDipoleIsTheFirstDegreeAlone) {
  Dipole dip{0, 0, 0, 0.3, -0.7, 1.1};
  double f1 = sphereSurfaceTerm(kHeadModel, 1, 0.5) / 0.5;
  for (const Point3& dir : kSurfaceDirections) {
    Point3 rHat = unit(dir);
    double expected = f1 * dot(moment(dip), rHat) / (4 * kPi * kHeadModel.sigmas[2]);
    EXPECT_NEAR(sphereDipolePotential(kHeadModel, dip, rHat), expected, 1e-14);
  }
}

// Mesh nodes written with six significant digits lie up to ~1e-6 R off the
// sphere; a point that far outside takes the outer solution, continued.
TEST(SphereDipolePotential, PointsRoundedOutsideTheOuterSphereAreAccepted) {
  Dipole dip = dipoleAt(0.8, 0.87, {1, 2, 2}, {0.3, -0.7, 1.1});
  Point3 dir = unit({-3, 1, 2});
  double onSurface = sphereDipolePotential(kHeadModel, dip, dir);
  double rounded = sphereDipolePotential(kHeadModel, dip, (1 + 5e-6) * dir);
  EXPECT_NEAR(rounded, onSurface, 1e-4 * std::fabs(onSurface));
}

// A close source's potentials on the outer spheres, the sums over degrees
// made once: each unit moment's value is sphereDipolePotential's.
TEST(SphereSeries, UnitPotentialsAreThePotentialsOfTheUnitMoments) {
  const Point3 source = 0.98 * 0.87 * unit({0.3, -0.5, 0.8});
  const Point3 unitMoments[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Point3 directions[] = {{0.3, -0.5, 0.8}, {0.35, -0.45, 0.8}, {-1, 2, 0.5}, {0, 0, 1}};
  for (int sphere : {0, 1}) {
    const SphereSeries series(kHeadModel, source, sphere, 1e-14);
    for (const Point3& direction : directions) {
      const Vec3 values = series.unitPotentials(unit(direction));
      for (int k = 0; k < 3; ++k) {
        const Dipole dip = {source.x, source.y, source.z, unitMoments[k].x, unitMoments[k].y,
                            unitMoments[k].z};
        const double expected =
            sphereDipolePotential(kHeadModel, dip, onSphere(kHeadModel.radii[sphere], direction));
        EXPECT_NEAR(component(values, k), expected, 1e-10 * std::fabs(expected) + 1e-12)
            << "sphere " << sphere << " moment " << k;
      }
    }
  }
}

TEST(SphereMagneticField, RadialDipoleHasNoFieldOutside) {
  // q is an exact multiple of r0, so q x r0 is exactly zero.
  Dipole radial{0.01, 0.02, 0.06, 0.02e-6, 0.04e-6, 0.12e-6};
  for (const Point3& r : {Point3{0, 0, 0.12}, Point3{0.1, -0.05, 0.03}, Point3{-0.2, 0.3, -0.1}}) {
    Point3 b = sphereMagneticField(radial, r);
    EXPECT_EQ(b.x, 0.0);
    EXPECT_EQ(b.y, 0.0);
    EXPECT_EQ(b.z, 0.0);
  }
}

const Dipole kTangentialishDipole{0.01, 0.02, 0.06, 1e-8, -2e-8, 0.5e-8};
const Point3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const Point3 kSensors[] = {{0, 0, 0.12}, {0.05, 0.08, 0.09}, {-0.11, 0.02, 0.04}, {0.3, -0.2, 0.5}};

// Outside the conductor B = -mu0 grad U with
// U = -(q x r0) . r / (4 pi F), F = a (r a + r^2 - r0 . r).
double sarvasPotentialTimesMinusFourPi(const Dipole& dip, const Point3& r) {
  Point3 r0 = position(dip);
  double a = length(r - r0), rLen = length(r);
  double F = a * (rLen * a + rLen * rLen - dot(r0, r));
  return dot(cross(moment(dip), r0), r) / F;
}

TEST(SphereMagneticField, IsTheGradientOfItsScalarPotential) {
  for (const Point3& r : kSensors) {
    Point3 b = sphereMagneticField(kTangentialishDipole, r);
    const double h = 1e-6 * length(r);
    for (int m = 0; m < 3; ++m) {
      const Point3 step = h * kAxes[m];
      const Point3 plus = r + step, minusPoint = r - step;
      double derivative = (sarvasPotentialTimesMinusFourPi(kTangentialishDipole, plus) -
                           sarvasPotentialTimesMinusFourPi(kTangentialishDipole, minusPoint)) /
                          (2 * h);
      EXPECT_NEAR(component(b, m), kMu0 / (4 * kPi) * derivative, 1e-7 * length(b)) << m;
    }
  }
}

TEST(SphereMagneticField, RadialComponentIsThePrimaryFieldsRadialComponent) {
  for (const Point3& r : kSensors) {
    Point3 d = r - position(kTangentialishDipole);
    double dist = length(d);
    Point3 primary =
        (kMu0 / (4 * kPi) / (dist * dist * dist)) * cross(moment(kTangentialishDipole), d);
    Point3 b = sphereMagneticField(kTangentialishDipole, r);
    Point3 rHat = unit(r);
    ASSERT_GT(std::fabs(dot(primary, rHat)), 0.0);
    EXPECT_NEAR(dot(b, rHat), dot(primary, rHat), 1e-12 * length(primary));
    EXPECT_GT(length(b), 1e-3 * length(primary));  // the tangential field is not lost
  }
}

TEST(ErrorMeasures, CompareDirectionAndSizeWithoutTheMean) {
  const std::vector<double> v{1, -2, 3, 0.5, 4};
  auto map = [&](double scale, double offset) {
    std::vector<double> out;
    for (double x : v) out.push_back(scale * x + offset);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<double> u, v;
    double rdm, mag;
  };
  const Case cases[] = {
      {"itself", v, v, 0, 1},
      {"scaled copy", map(3, 0), v, 0, 3},
      {"scaled down", map(0.25, 0), v, 0, 0.25},
      {"negation", map(-1, 0), v, 2, 1},
      {"shifted", map(1, 7), v, 0, 1},
      {"orthogonal", {7, 3, 5, 5}, {0, 0, 1, -1}, std::sqrt(2.0), 2},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(errorRDM(c.u, c.v), c.rdm, 1e-7) << c.name;  // sqrt of a rounding-sized square
    EXPECT_NEAR(errorMAG(c.u, c.v), c.mag, 1e-14) << c.name;
  }
}

// Death tests of the preconditions, with the texts that the report names.
struct DeathCase {
  const char* name;
  void (*run)();
  const char* function;
  const char* condition;
};

const char kPotential[] =
    "double sphereDipolePotential(const SphereShells&, const Dipole&, const Point3&)";
const char kSurfaceTerm[] = "double sphereSurfaceTerm(const SphereShells&, int, double)";
const Point3 kOnSurface{0, 0, 1};
const Dipole kInside{0, 0, 0.5, 0, 1, 0};

TEST(ExactSpheresDeathTest, PreconditionsNameTheirCondition) {
  const DeathCase cases[] = {
      {"radii not decreasing",
       [] {
         sphereDipolePotential({{0.9, 1.0}, {1, 1}}, kInside, kOnSurface);
       },
       kPotential, "validShells(shells)"},
      {"a conductivity per region",
       [] {
         sphereDipolePotential({{1.0, 0.9}, {1}}, kInside, kOnSurface);
       },
       kPotential, "validShells(shells)"},
      {"zero conductivity",
       [] {
         sphereDipolePotential({{1.0, 0.9}, {1, 0}}, kInside, kOnSurface);
       },
       kPotential, "validShells(shells)"},
      {"no shells",
       [] {
         sphereDipolePotential({{}, {}}, kInside, kOnSurface);
       },
       kPotential, "validShells(shells)"},
      {"dipole on the inner sphere",
       [] {
         sphereDipolePotential(kHeadModel, Dipole{0, 0, 0.87, 1, 0, 0}, kOnSurface);
       },
       kPotential, "rho < innerRadius(shells)"},
      {"point outside",
       [] {
         sphereDipolePotential(kHeadModel, kInside, Point3{0, 0, 1.0001});
       },
       kPotential, "onOrInsideOuterSphere(shells, r)"},
      {"degree 0", [] { sphereSurfaceTerm(kHeadModel, 0, 0.5); }, kSurfaceTerm, "n >= 1"},
      {"source outside", [] { sphereSurfaceTerm(kHeadModel, 1, 0.87); }, kSurfaceTerm,
       "rho >= 0 && rho < innerRadius(shells)"},
      {"RDM lengths",
       [] {
         errorRDM({1, 2}, {1, 2, 3});
       },
       "double errorRDM(const std::vector<double>&, const std::vector<double>&)",
       "u.size() == v.size() && !u.empty()"},
      {"MAG empty", [] { errorMAG({}, {}); },
       "double errorMAG(const std::vector<double>&, const std::vector<double>&)",
       "u.size() == v.size() && !u.empty()"},
  };
  for (const DeathCase& c : cases)
    EXPECT_DEATH(c.run(), assertionPattern("spheres/exact_spheres", c.function, c.condition))
        << c.name;
}

}  // namespace
