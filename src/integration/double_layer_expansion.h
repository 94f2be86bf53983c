// The double layer of a cluster of weighted points at targets far from it,
// from a Taylor expansion about the cluster's centre instead of every
// point's kernel.
//
// The points x_k carry weighted normals n_k and values a_k in a few
// channels; their double layer at a target t is, per channel,
//   sum_k a_k (x_k - t) . n_k / |x_k - t|^3 = -sum_k a_k n_k . grad G(x_k),
// G(x) = 1 / |x - t|. With d_k = x_k - c, grad G(x_k) is expanded about
// the centre c to order kOrder in d_k: the sum becomes
//   -sum_b W_b T_b(c - t),
// T_b the Taylor coefficients of 1 / |r| (its derivatives of multi-index b
// over b!, by the recurrence of harmonic 1 / r), W_b the cluster's moments
//   W_b = sum_k a_k sum_i b_i n_k,i d_k^(b - e_i).
// The remainder falls as (rho / |c - t|)^(kOrder + 1) relative to the sum
// of |a_k| |n_k| / |c - t|^2, rho the cluster's radius about c: a target
// takes the expansion when it lies beyond rho / kReach of the centre.
#ifndef SURFCOEF_DOUBLE_LAYER_EXPANSION_H
#define SURFCOEF_DOUBLE_LAYER_EXPANSION_H

#include <array>
#include <cmath>

#include "geometry/vec3.h"

namespace expansion_terms {

constexpr int kOrder = 4;                 // of the moments in d_k
constexpr int kDegree = kOrder + 1;       // of the coefficients T_b used
constexpr int kTerms = (kDegree + 1) * (kDegree + 2) * (kDegree + 3) / 6;  // |b| <= kDegree

// The multi-indices b, |b| = 0 .. kDegree, degree after degree, with the
// positions of b - e_i and b - 2 e_i (-1 where a component is too small).
struct Table {
  int b[kTerms][3];
  int degree[kTerms];
  int less1[kTerms][3];
  int less2[kTerms][3];
};

constexpr int indexOf(const Table& t, int count, int x, int y, int z) {
  for (int k = 0; k < count; ++k) {
    if (t.b[k][0] == x && t.b[k][1] == y && t.b[k][2] == z) return k;
  }
  return -1;
}

constexpr Table makeTable() {
  Table t{};
  int count = 0;
  for (int n = 0; n <= kDegree; ++n) {
    for (int x = n; x >= 0; --x) {
      for (int y = n - x; y >= 0; --y) {
        t.b[count][0] = x;
        t.b[count][1] = y;
        t.b[count][2] = n - x - y;
        t.degree[count] = n;
        ++count;
      }
    }
  }
  for (int k = 0; k < kTerms; ++k) {
    for (int i = 0; i < 3; ++i) {
      int one[3] = {t.b[k][0], t.b[k][1], t.b[k][2]};
      int two[3] = {t.b[k][0], t.b[k][1], t.b[k][2]};
      one[i] -= 1;
      two[i] -= 2;
      t.less1[k][i] = one[i] >= 0 ? indexOf(t, kTerms, one[0], one[1], one[2]) : -1;
      t.less2[k][i] = two[i] >= 0 ? indexOf(t, kTerms, two[0], two[1], two[2]) : -1;
    }
  }
  return t;
}

constexpr Table kTable = makeTable();

}  // namespace expansion_terms

template <int Channels>
class DoubleLayerExpansion {
 public:
  static constexpr int kTerms = expansion_terms::kTerms;
  // A target takes the expansion beyond radius / kReach of the centre:
  // kReach^(kOrder + 1) = 0.3^5, about 2.4e-3, bounds the remainder
  // against the points' absolute sum; the missed density sits mostly near
  // the source's foot, so its sums lie well below the bound.
  static constexpr double kReach = 0.3;

  explicit DoubleLayerExpansion(const Vec3& centre) : centre_(centre) { moments_.fill({}); }

  // Adds a point at position with weighted normal and its values in the
  // channels.
  void add(const Vec3& position, const Vec3& normal, const double* values) {
    using expansion_terms::kTable;
    const Vec3 d = position - centre_;
    const double dist = length(d);
    if (dist > radius_) radius_ = dist;
    // d^b for every b, degree after degree, from d^(b - e_i).
    double powers[kTerms];
    powers[0] = 1.0;
    for (int k = 1; k < kTerms; ++k) {
      const int i = kTable.b[k][0] > 0 ? 0 : kTable.b[k][1] > 0 ? 1 : 2;
      powers[k] = powers[kTable.less1[k][i]] * component(d, i);
    }
    for (int k = 1; k < kTerms; ++k) {
      double q = 0.0;
      for (int i = 0; i < 3; ++i) {
        const int less = kTable.less1[k][i];
        if (less >= 0 && kTable.degree[less] <= expansion_terms::kOrder) {
          q += kTable.b[k][i] * component(normal, i) * powers[less];
        }
      }
      for (int c = 0; c < Channels; ++c) moments_[k][c] += values[c] * q;
    }
  }

  const Vec3& centre() const { return centre_; }
  double radius() const { return radius_; }
  // Whether a target at that distance from the centre takes the expansion
  // when it reaches radius / reach (0: none).
  bool reaches(double distance, double reach = kReach) const {
    return reach > 0.0 && reach * distance >= radius_;
  }

  // Adds the expansion's double layer at the targets (x[l], y[l], z[l]) into
  // sums[c][l] for the lanes whose take[l] is not 0; scratch holds kTerms
  // rows of count values.
  [[gnu::always_inline]] inline void addLanes(const double* x, const double* y, const double* z,
                                              int count, const double* take, double* scratch,
                                              double* const* sums) const {
    using expansion_terms::kTable;
    double* rx = scratch;
    double* ry = scratch + count;
    double* rz = scratch + 2 * count;
    double* inverse = scratch + 3 * count;  // 1 / |r|^2
    double* t = scratch + 4 * count;        // kTerms rows
#pragma omp simd
    for (int l = 0; l < count; ++l) {
      rx[l] = centre_.x - x[l];
      ry[l] = centre_.y - y[l];
      rz[l] = centre_.z - z[l];
      const double r2 = rx[l] * rx[l] + ry[l] * ry[l] + rz[l] * rz[l];
      inverse[l] = 1.0 / r2;
      t[l] = 1.0 / __builtin_sqrt(r2);
    }
    // n |r|^2 T_b + (2n - 1) sum_i r_i T_(b - e_i) + (n - 1) sum_i T_(b - 2 e_i) = 0.
    for (int k = 1; k < kTerms; ++k) {
      const int n = kTable.degree[k];
      const double first = -(2.0 * n - 1.0) / n, second = -(n - 1.0) / n;
      double* out = t + k * count;
      const double* r[3] = {rx, ry, rz};
      for (int l = 0; l < count; ++l) out[l] = 0.0;
      for (int i = 0; i < 3; ++i) {
        if (kTable.less1[k][i] < 0) continue;
        const double* in = t + kTable.less1[k][i] * count;
        const double* ri = r[i];
#pragma omp simd
        for (int l = 0; l < count; ++l) out[l] += first * ri[l] * in[l];
      }
      for (int i = 0; i < 3; ++i) {
        if (kTable.less2[k][i] < 0) continue;
        const double* in = t + kTable.less2[k][i] * count;
#pragma omp simd
        for (int l = 0; l < count; ++l) out[l] += second * in[l];
      }
#pragma omp simd
      for (int l = 0; l < count; ++l) out[l] *= inverse[l];
    }
    for (int c = 0; c < Channels; ++c) {
      double* s = sums[c];
      for (int k = 1; k < kTerms; ++k) {
        const double w = -moments_[k][c];
        const double* in = t + k * count;
#pragma omp simd
        for (int l = 0; l < count; ++l) s[l] = take[l] != 0.0 ? s[l] + w * in[l] : s[l];
      }
    }
  }

  // The scratch that addLanes needs for count targets.
  static constexpr int scratchSize(int count) { return (4 + kTerms) * count; }

 private:
  Vec3 centre_;
  double radius_ = 0.0;
  std::array<std::array<double, Channels>, kTerms> moments_;  // W_b; W_0 stays 0
};

#endif
