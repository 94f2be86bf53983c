// Per degree n the potential in every region is A r^n + B r^-(n+1). Rather
// than solving the 2M-1 interface conditions as a dense system, each region is
// described by z = (growing part) / (decaying part) just inside its outer
// sphere, carried inwards from the no-current condition at R_1, and the
// potential values are then carried outwards from the source. Every factor
// used is a power of a radius ratio <= 1, so nothing overflows for head-sized
// radii (0.1 m) at degree 2000, where raw A and B would.
#include "spheres/exact_spheres.h"

#include <algorithm>
#include <cmath>

#include "assert/always_assert.h"
#include "geometry/constants.h"

namespace {

constexpr int kMaxDegree = 2000;
// Terms are summed until they fall below this fraction of the sum.
constexpr double kSeriesTolerance = 1e-12;
// Relative distance beyond R_1 still accepted as "on the outer surface": mesh
// coordinates written with six significant digits miss the sphere by ~1e-6.
constexpr double kOuterSlack = 1e-5;

bool validShells(const SphereShells& shells) {
  const std::vector<double>& R = shells.radii;
  if (R.empty() || shells.sigmas.size() != R.size()) return false;
  for (size_t k = 0; k < R.size(); ++k) {
    if (!(R[k] > 0 && shells.sigmas[k] > 0)) return false;
    if (k > 0 && !(R[k] < R[k - 1])) return false;
  }
  return true;
}

int numShells(const SphereShells& shells) { return static_cast<int>(shells.radii.size()); }

double innerRadius(const SphereShells& shells) { return shells.radii.back(); }

// z of the region inside a sphere from z of the region outside it, where the
// potential and the normal current are continuous; c = sigma_out / sigma_in.
// The form avoids a cancellation when c = 1 (z passes unchanged), and neither
// denominator can vanish for c > 0 and z from a region above.
double zAcrossInterface(double z, double c, int n) {
  return ((n + 1) * (1 - c) + z * (n + 1 + c * n)) / (n + c * (n + 1) + n * z * (1 - c));
}

// z just inside each sphere, outer first, for degree n.
std::vector<double> growthRatios(const SphereShells& shells, int n) {
  const std::vector<double>& R = shells.radii;
  std::vector<double> z(R.size());
  // No current into the air: n A R^(n-1) = (n+1) B R^-(n+2).
  z[0] = (n + 1.0) / n;
  for (int k = 0; k + 1 < numShells(shells); ++k) {
    double zBelow = z[k] * std::pow(R[k + 1] / R[k], 2 * n + 1);
    z[k + 1] = zAcrossInterface(zBelow, shells.sigmas[k] / shells.sigmas[k + 1], n);
  }
  return z;
}

// The degree-n potential at r, rInner <= r <= rOuter, of a shell whose
// potential is 1 at rInner and whose z at rOuter is zOuter.
double withinShell(double zOuter, double rInner, double rOuter, double r, int n) {
  return std::pow(rInner / r, n + 1) * (1 + zOuter * std::pow(r / rOuter, 2 * n + 1)) /
         (1 + zOuter * std::pow(rInner / rOuter, 2 * n + 1));
}

// g_n(R_j), in 1/m: the degree-n potential on sphere j (0-based) of a unit
// source at rho, divided by (rho/R_M)^n. At R_M it is source plus reflection,
// (1 + z_M) / R_M.
double sphereValue(const SphereShells& shells, const std::vector<double>& z, int n, int j) {
  const std::vector<double>& R = shells.radii;
  int inner = numShells(shells) - 1;
  double g = (1 + z[inner]) / R[inner];
  for (int k = inner - 1; k >= j; --k) g *= withinShell(z[k], R[k + 1], R[k], R[k], n);
  return g;
}

// The region (0-based) that holds radius r: radii[k+1] <= r <= radii[k].
int regionOf(const SphereShells& shells, double r) {
  int k = numShells(shells) - 1;
  while (k > 0 && r > shells.radii[k]) --k;
  return k;
}

// g_n(r) of the part that the series carries at radius r in region k: the
// whole potential in a shell, the reflection alone in the inner ball.
double radialFactor(const SphereShells& shells, int k, double r, int n) {
  const std::vector<double>& R = shells.radii;
  std::vector<double> z = growthRatios(shells, n);
  int inner = numShells(shells) - 1;
  if (k == inner) return z[inner] * std::pow(r / R[inner], n) / R[inner];
  return sphereValue(shells, z, n, k + 1) * withinShell(z[k], R[k + 1], R[k], r, n);
}

// Legendre P_n(x) and P_n'(x) by the three-term recurrences. The derivative
// recurrence P_{n+1}' = P_{n-1}' + (2n+1) P_n stays exact at x = +-1, where
// P_n'(+-1) = (+-1)^(n+1) n(n+1)/2.
struct Legendre {
  double x;
  int n = 1;
  double p = x, pPrev = 1;
  double dp = 1, dpPrev = 0;

  void advance() {
    double pNext = ((2 * n + 1) * x * p - n * pPrev) / (n + 1);
    double dpNext = dpPrev + (2 * n + 1) * p;
    pPrev = p;
    p = pNext;
    dpPrev = dp;
    dp = dpNext;
    ++n;
  }
};

// The dipole's view of the source direction: the components of q along u0
// and along r^ - cos(g) u0, the tangent in which P_n(cos g) changes.
struct DipoleGeometry {
  double cosAngle;
  double alongSource;
  double alongTangent;
};

DipoleGeometry dipoleGeometry(const Vec3& q, const Vec3& rHat, const Vec3& u0) {
  double c = std::max(-1.0, std::min(1.0, dot(rHat, u0)));
  double qu = dot(q, u0);
  return {c, qu, dot(q, rHat) - c * qu};
}

// sum_n e^(n-1) g_n(r)/R_M [ n P_n q.u0 + P_n' q.(r^ - cos g u0) ], the dipole
// form of the monopole series: grad_r0 of rho^n P_n(cos g) is
// rho^(n-1) [ n P_n u0 + P_n' (r^ - cos g u0) ]. It stops at the first
// degree whose bound |coefficient| n(n+1) |q| on the term (|P_n| <= 1,
// |P_n'| <= n(n+1)/2) lies below the tolerance of the summed bounds; the
// bound, unlike the term, does not vanish where P_n does (P_n(0), odd n).
double dipoleSeries(const SphereShells& shells, int k, double r, double e,
                    const DipoleGeometry& geo, double qNorm) {
  Legendre leg{geo.cosAngle};
  double power = 1;  // e^(n-1)
  double sum = 0, boundSum = 0;
  for (int n = 1; n <= kMaxDegree; ++n) {
    double coefficient = power * radialFactor(shells, k, r, n) / innerRadius(shells);
    sum += coefficient * (n * leg.p * geo.alongSource + leg.dp * geo.alongTangent);
    double bound = std::fabs(coefficient) * n * (n + 1) * qNorm;
    boundSum += bound;
    if (bound <= kSeriesTolerance * boundSum) break;
    leg.advance();
    power *= e;
  }
  return sum;
}

// q . (r - r0) / |r - r0|^3: the unbounded-medium dipole potential times 4 pi sigma.
double unboundedDipoleTerm(const Vec3& q, const Vec3& r, const Vec3& r0) {
  Vec3 d = r - r0;
  double dist = length(d);
  return dot(q, d) / (dist * dist * dist);
}

bool onOrInsideOuterSphere(const SphereShells& shells, double r) {
  return r <= shells.radii[0] * (1 + kOuterSlack);
}

Vec3 unitOr(const Vec3& v, const Vec3& fallback) {
  double len = length(v);
  return len > 0 ? (1 / len) * v : fallback;
}

std::vector<double> withoutMean(const std::vector<double>& v) {
  double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  std::vector<double> out(v);
  for (double& x : out) x -= mean;
  return out;
}

double norm(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

}  // namespace

double sphereSurfaceTerm(const SphereShells& shells, int n, double rho) {
  ALWAYS_ASSERT(validShells(shells));
  ALWAYS_ASSERT(n >= 1);
  ALWAYS_ASSERT(rho >= 0 && rho < innerRadius(shells));
  double e = rho / innerRadius(shells);
  return std::pow(e, n) * sphereValue(shells, growthRatios(shells, n), n, 0);
}

double sphereDipolePotential(const SphereShells& shells, const Dipole& dip, const Point3& point) {
  ALWAYS_ASSERT(validShells(shells));
  Vec3 r0 = position(dip);
  double rho = length(r0);
  ALWAYS_ASSERT(rho < innerRadius(shells));
  double r = length(point);
  ALWAYS_ASSERT(onOrInsideOuterSphere(shells, r));

  // A dipole at the centre has no direction u0, but only degree 1 survives
  // there and its term is q . r^ whatever u0 is. At r = 0 every series term
  // carries r^n = 0, so r^ is free as well.
  Vec3 rHat = unitOr(point, {0, 0, 1});
  Vec3 u0 = unitOr(r0, rHat);
  Vec3 q = moment(dip);
  int k = regionOf(shells, r);
  double sum =
      dipoleSeries(shells, k, r, rho / innerRadius(shells), dipoleGeometry(q, rHat, u0), length(q));
  if (k == numShells(shells) - 1) sum += unboundedDipoleTerm(q, point, r0);
  return sum / (kFourPi * shells.sigmas.back());
}

SphereSeries::SphereSeries(const SphereShells& shells, const Point3& source, int sphere,
                           double tolerance) {
  ALWAYS_ASSERT(validShells(shells));
  ALWAYS_ASSERT(sphere >= 0 && sphere < numShells(shells));
  const double rho = length(source);
  ALWAYS_ASSERT(rho > 0 && rho < innerRadius(shells));
  u0_ = (1 / rho) * source;
  const double e = rho / innerRadius(shells);
  const double scale = 1 / (innerRadius(shells) * kFourPi * shells.sigmas.back());
  double power = 1, boundSum = 0;  // e^(n-1)
  for (int n = 1; n <= kMaxDegree; ++n) {
    const double coefficient =
        power * scale * sphereValue(shells, growthRatios(shells, n), n, sphere);
    coefficients_.push_back(coefficient);
    const double bound = std::fabs(coefficient) * n * (n + 1);
    boundSum += bound;
    if (bound <= tolerance * boundSum) break;
    power *= e;
  }
}

// sum_n c_n [ n P_n u0 + P_n' (r^ - cos g u0) ], the moments' gradient of
// the series at r^.
Vec3 SphereSeries::unitPotentials(const Vec3& rHat) const {
  const double c = std::max(-1.0, std::min(1.0, dot(rHat, u0_)));
  Legendre leg{c};
  double alongSource = 0, alongTangent = 0;
  const int degrees = static_cast<int>(coefficients_.size());
  for (int n = 1; n <= degrees; ++n) {
    alongSource += coefficients_[n - 1] * n * leg.p;
    alongTangent += coefficients_[n - 1] * leg.dp;
    leg.advance();
  }
  return alongSource * u0_ + alongTangent * (rHat - c * u0_);
}

void SphereSeries::unitPotentials(const Vec3* rHat, int count, Vec3* out) const {
  // A batch the size of an element's rule: its recurrences run in step,
  // whose divisions one point alone waits for term after term.
  constexpr int kBatch = 16;
  for (int first = 0; first < count; first += kBatch) {
    const int size = std::min(kBatch, count - first);
    double c[kBatch], p[kBatch], pPrev[kBatch], dp[kBatch], dpPrev[kBatch];
    double alongSource[kBatch], alongTangent[kBatch];
    for (int l = 0; l < size; ++l) {
      c[l] = std::max(-1.0, std::min(1.0, dot(rHat[first + l], u0_)));
      p[l] = c[l];
      pPrev[l] = 1;
      dp[l] = 1;
      dpPrev[l] = 0;
      alongSource[l] = 0;
      alongTangent[l] = 0;
    }
    const int degrees = static_cast<int>(coefficients_.size());
    for (int n = 1; n <= degrees; ++n) {
      const double coefficient = coefficients_[n - 1];
      for (int l = 0; l < size; ++l) {
        alongSource[l] += coefficient * n * p[l];
        alongTangent[l] += coefficient * dp[l];
        // Legendre's advance, as for one point.
        const double pNext = ((2 * n + 1) * c[l] * p[l] - n * pPrev[l]) / (n + 1);
        const double dpNext = dpPrev[l] + (2 * n + 1) * p[l];
        pPrev[l] = p[l];
        p[l] = pNext;
        dpPrev[l] = dp[l];
        dp[l] = dpNext;
      }
    }
    for (int l = 0; l < size; ++l) {
      out[first + l] = alongSource[l] * u0_ + alongTangent[l] * (rHat[first + l] - c[l] * u0_);
    }
  }
}

Point3 sphereMagneticField(const Dipole& dip, const Point3& point) {
  const Vec3& r = point;
  Vec3 r0 = position(dip);
  Vec3 aVec = r - r0;
  double a = length(aVec), rLen = length(r), ar = dot(aVec, r);
  double F = a * (rLen * a + rLen * rLen - dot(r0, r));
  Vec3 gradF = (a * a / rLen + ar / a + 2 * a + 2 * rLen) * r - (a + 2 * rLen + ar / a) * r0;
  Vec3 qxr0 = cross(moment(dip), r0);
  Vec3 b = F * qxr0 - dot(qxr0, r) * gradF;
  return (kMu0 / (kFourPi * F * F)) * b;
}

double errorRDM(const std::vector<double>& u, const std::vector<double>& v) {
  ALWAYS_ASSERT(u.size() == v.size() && !u.empty());
  std::vector<double> du = withoutMean(u), dv = withoutMean(v);
  double nu = norm(du), nv = norm(dv);
  double s = 0;
  for (size_t i = 0; i < du.size(); ++i) {
    double d = du[i] / nu - dv[i] / nv;
    s += d * d;
  }
  return std::sqrt(s);
}

double errorMAG(const std::vector<double>& u, const std::vector<double>& v) {
  ALWAYS_ASSERT(u.size() == v.size() && !u.empty());
  return norm(withoutMean(u)) / norm(withoutMean(v));
}

double relativeError(const std::vector<double>& numeric, const std::vector<double>& exact) {
  ALWAYS_ASSERT(numeric.size() == exact.size());
  double difference = 0.0, reference = 0.0;
  for (size_t i = 0; i < exact.size(); ++i) {
    difference += (numeric[i] - exact[i]) * (numeric[i] - exact[i]);
    reference += exact[i] * exact[i];
  }
  return std::sqrt(difference / reference);
}
