#include "geometry/exact_sign.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "assert/always_assert.h"

namespace {

// The unit roundoff of double: every operation's result is within a factor
// (1 + delta), |delta| <= kUnit, of the exact one.
constexpr double kUnit = std::numeric_limits<double>::epsilon() / 2;

// The bound on the rounding error of a double evaluation each of whose
// terms passes through n roundings, as a factor of the same evaluation of
// the terms' absolute values. With u = kUnit and gamma(n) = n u / (1 - n u):
// the computed and the exact value differ by at most gamma(n) P, P the exact
// sum of the terms' absolute values; the computed sum P' passes through the
// same n roundings per term, so P <= P' / (1 - gamma(n)); and the factor
// times P' is one more rounding. n u (1 + 4 n u) covers all three, and is
// exact in double.
constexpr double errorFactor(int roundings) {
  return roundings * kUnit * (1 + 4 * roundings * kUnit);
}

// Each of the turn's two terms: two differences and their product, then
// the difference of the terms.
constexpr double kTurnErrorFactor = errorFactor(4);
// Each of the orientation's six terms, a product of three differences: the
// three differences, two products, the difference of a 2x2 minor, and the
// two additions of the dot product (for its first two terms).
constexpr double kOrientationErrorFactor = errorFactor(8);

// a + b - sum exactly, for sum the rounded a + b: Knuth's two-sum, for
// doubles of any size and order.
double twoSumError(double a, double b, double sum) {
  const double bRounded = sum - a, aRounded = sum - bRounded;
  return (a - aRounded) + (b - bRounded);
}

// A sum of doubles without rounding, as a nonoverlapping expansion (Priest,
// Shewchuk): parts of increasing size, each one's bits above all bits of the
// parts before, zeros dropped. The largest part therefore has the sign of the
// whole sum.
class ExactSum {
 public:
  void add(double x) {
    // Carrying x up through the parts keeps them nonoverlapping (Shewchuk's
    // grow-expansion) and adds at most one part.
    ALWAYS_ASSERT(count_ < kMostParts);
    if (x == 0.0) return;
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
      const double sum = x + parts_[i];
      const double error = twoSumError(x, parts_[i], sum);
      x = sum;
      if (error != 0.0) parts_[kept++] = error;
    }
    if (x != 0.0) parts_[kept++] = x;
    count_ = kept;
  }

  // x y is exactly the rounded product plus its error, which a fused
  // multiply-add gives without rounding (std::fma rounds once on every
  // machine, in hardware or in the library).
  void addProduct(double x, double y) {
    const double product = x * y;
    add(std::fma(x, y, -product));
    add(product);
  }

  // x y z as four doubles: both parts of x y, each times z.
  void addProduct(double x, double y, double z) {
    if (x == 0.0 || y == 0.0 || z == 0.0) return;
    const double product = x * y;
    addProduct(std::fma(x, y, -product), z);
    addProduct(product, z);
  }

  int sign() const {
    if (count_ == 0) return 0;
    return parts_[count_ - 1] > 0.0 ? 1 : -1;
  }

 private:
  // The orientation's eight determinants of six products of three
  // coordinates, four doubles each.
  static constexpr int kMostParts = 192;
  double parts_[kMostParts];
  int count_ = 0;
};

int signBeyond(double value, double errorBound) {
  if (value > errorBound) return 1;
  if (value < -errorBound) return -1;
  return 0;
}

// b - a exactly: the rounded difference and its rounding error.
struct Difference {
  Vec3 rounded, error;
};

Difference exactDifference(const Vec3& b, const Vec3& a) {
  const Vec3 rounded = b - a;
  return {rounded,
          {twoSumError(b.x, -a.x, rounded.x), twoSumError(b.y, -a.y, rounded.y),
           twoSumError(b.z, -a.z, rounded.z)}};
}

struct PlaneDifference {
  PlanePoint rounded, error;
};

PlaneDifference exactDifference(const PlanePoint& b, const PlanePoint& a) {
  const PlanePoint rounded = {b.u - a.u, b.v - a.v};
  return {rounded, {twoSumError(b.u, -a.u, rounded.u), twoSumError(b.v, -a.v, rounded.v)}};
}

// The determinant of the rows p, q, r: its six products of coordinates.
void addDeterminant(ExactSum& sum, const Vec3& p, const Vec3& q, const Vec3& r) {
  sum.addProduct(p.x, q.y, r.z);
  sum.addProduct(-p.x, q.z, r.y);
  sum.addProduct(p.y, q.z, r.x);
  sum.addProduct(-p.y, q.x, r.z);
  sum.addProduct(p.z, q.x, r.y);
  sum.addProduct(-p.z, q.y, r.x);
}

void addDeterminant(ExactSum& sum, const PlanePoint& p, const PlanePoint& q) {
  sum.addProduct(p.u, q.v);
  sum.addProduct(-p.v, q.u);
}

// A determinant is linear in each row; with every row the exact sum of its
// rounded difference and that one's error, it is the sum of the
// determinants of all choices of one of the two per row. The errors are 0
// for nearby points (a difference of doubles within a factor 2 of each
// other is exact), and zero products add nothing.
int exactOrientationSign(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const Difference u = exactDifference(b, a), v = exactDifference(c, a), w = exactDifference(d, a);
  ExactSum sum;
  for (const Vec3& p : {u.rounded, u.error})
    for (const Vec3& q : {v.rounded, v.error})
      for (const Vec3& r : {w.rounded, w.error}) addDeterminant(sum, p, q, r);
  return sum.sign();
}

int exactTurnSign(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  const PlaneDifference u = exactDifference(b, a), v = exactDifference(c, a);
  ExactSum sum;
  for (const PlanePoint& p : {u.rounded, u.error})
    for (const PlanePoint& q : {v.rounded, v.error}) addDeterminant(sum, p, q);
  return sum.sign();
}

}  // namespace

int orientationSign(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const Vec3 u = b - a, v = c - a, w = d - a;
  const double yz = u.y * v.z, zy = u.z * v.y, zx = u.z * v.x, xz = u.x * v.z, xy = u.x * v.y,
               yx = u.y * v.x;
  const double value = (yz - zy) * w.x + (zx - xz) * w.y + (xy - yx) * w.z;
  const double magnitude = (std::fabs(yz) + std::fabs(zy)) * std::fabs(w.x) +
                           (std::fabs(zx) + std::fabs(xz)) * std::fabs(w.y) +
                           (std::fabs(xy) + std::fabs(yx)) * std::fabs(w.z);
  const int sign = signBeyond(value, kOrientationErrorFactor * magnitude);
  return sign != 0 ? sign : exactOrientationSign(a, b, c, d);
}

int turnSign(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  const double left = (b.u - a.u) * (c.v - a.v), right = (b.v - a.v) * (c.u - a.u);
  const int sign =
      signBeyond(left - right, kTurnErrorFactor * (std::fabs(left) + std::fabs(right)));
  return sign != 0 ? sign : exactTurnSign(a, b, c);
}
