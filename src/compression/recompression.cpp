/*
 * Reduces a product of two column sets to fewer columns without forming the full matrix. Both sets
 * are orthogonalized in place, which leaves all the scaling in two small triangles; their product
 * is decomposed by Jacobi rotations, and its leading singular vectors are carried back through the
 * orthonormal columns. The cost beyond the long columns thus depends on the k x k core alone.
 */
#include "compression/recompression.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "assert/always_assert.h"

namespace {

double dotOf(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// q = columns orthonormalized in place (modified Gram-Schmidt, twice for
// accuracy), r the k x k upper triangle (row-major) with columns = q r. A
// column that adds nothing new becomes zero.
std::vector<double> orthogonalize(Columns& q) {
  const int k = static_cast<int>(q.size());
  std::vector<double> r(static_cast<size_t>(k) * k, 0.0);
  for (int j = 0; j < k; ++j) {
    const double original = std::sqrt(dotOf(q[j], q[j]));
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < j; ++i) {
        const double projection = dotOf(q[i], q[j]);
        // Accumulates over both passes, since the second one removes what rounding left after the
        // first.
        r[i * k + j] += projection;
        for (size_t p = 0; p < q[j].size(); ++p) q[j][p] -= projection * q[i][p];
      }
    }
    const double norm = std::sqrt(dotOf(q[j], q[j]));
    // Measured against the column's length before projection, so the test does not depend on
    // scale. The diagonal entry of r stays 0 for such a column.
    if (norm <= 1e-14 * original || norm == 0.0) {
      std::fill(q[j].begin(), q[j].end(), 0.0);
      continue;
    }
    r[j * k + j] = norm;
    for (double& value : q[j]) value /= norm;
  }
  return r;
}

// The singular value decomposition of the k x k matrix c (row-major) by
// one-sided Jacobi rotations of its columns: c = w diag(s) z^T, w's and z's
// columns returned as columns.
void singularValues(std::vector<double> c, int k, Columns& w, std::vector<double>& s, Columns& z) {
  Columns a(k, std::vector<double>(k));
  z.assign(k, std::vector<double>(k, 0.0));
  for (int j = 0; j < k; ++j) {
    for (int i = 0; i < k; ++i) a[j][i] = c[i * k + j];
    z[j][j] = 1.0;
  }
  for (int sweep = 0; sweep < 60; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < k; ++p) {
      for (int q = p + 1; q < k; ++q) {
        const double alpha = dotOf(a[p], a[p]), beta = dotOf(a[q], a[q]);
        const double gamma = dotOf(a[p], a[q]);
        // The pair is already orthogonal to rounding; the test for 0 also keeps gamma out of the
        // division below.
        if (std::fabs(gamma) <= 1e-15 * std::sqrt(alpha * beta) || gamma == 0.0) continue;
        rotated = true;
        const double zeta = (beta - alpha) / (2.0 * gamma);
        // The smaller of the two possible tangents, at most 1 in magnitude. Columns of equal
        // length give zeta = 0 and t = 1, a turn by 45 degrees.
        const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
        const double cs = 1.0 / std::sqrt(1.0 + t * t), sn = cs * t;
        // The same rotation goes to a and z, which keeps a = c z throughout.
        for (Columns* m : {&a, &z}) {
          std::vector<double>& x = (*m)[p];
          std::vector<double>& y = (*m)[q];
          for (int i = 0; i < k; ++i) {
            const double xi = x[i], yi = y[i];
            x[i] = cs * xi - sn * yi;
            y[i] = sn * xi + cs * yi;
          }
        }
      }
    }
    if (!rotated) break;
  }
  s.assign(k, 0.0);
  w.assign(k, std::vector<double>(k, 0.0));
  for (int j = 0; j < k; ++j) {
    s[j] = std::sqrt(dotOf(a[j], a[j]));
    if (s[j] > 0.0) {
      for (int i = 0; i < k; ++i) w[j][i] = a[j][i] / s[j];
    }
  }
}

// q times the k-vector coefficients.
std::vector<double> combination(const Columns& q, const std::vector<double>& coefficients) {
  std::vector<double> out(q[0].size(), 0.0);
  for (size_t i = 0; i < q.size(); ++i) {
    if (coefficients[i] == 0.0) continue;
    for (size_t p = 0; p < out.size(); ++p) out[p] += coefficients[i] * q[i][p];
  }
  return out;
}

}  // namespace

void recompress(Columns& u, Columns& v, double tolerance) {
  ALWAYS_ASSERT(u.size() == v.size());
  const int k = static_cast<int>(u.size());
  // A single column cannot be reduced, and an empty product has nothing to do.
  if (k < 2) return;
  const std::vector<double> ru = orthogonalize(u), rv = orthogonalize(v);
  // The core ru rv^T.
  std::vector<double> core(static_cast<size_t>(k) * k, 0.0);
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      double sum = 0.0;
      // Both triangles are zero below their diagonals, so terms with l below i or j vanish.
      for (int l = std::max(i, j); l < k; ++l) sum += ru[i * k + l] * rv[j * k + l];
      core[i * k + j] = sum;
    }
  }
  Columns w, z;
  std::vector<double> s;
  singularValues(core, k, w, s, z);
  std::vector<int> order(k);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return s[a] > s[b] || (s[a] == s[b] && a < b); });
  double total = 0.0;
  for (double value : s) total += value * value;
  // The fewest leading values whose rest stays below the tolerance.
  int keep = k;
  double rest = 0.0;
  // Values 10, 2 and 0.5 with tolerance 0.1 allow a rest of 0.01 * 104.25 = 1.0425: dropping 0.5
  // leaves 0.25, dropping 2 as well would leave 4.25, so two stay. At least one column is kept.
  while (keep > 1) {
    const double next = rest + s[order[keep - 1]] * s[order[keep - 1]];
    if (next > tolerance * tolerance * total) break;
    rest = next;
    --keep;
  }
  Columns newU(keep), newV(keep);
  for (int r = 0; r < keep; ++r) {
    const int j = order[r];
    newU[r] = combination(u, w[j]);
    // The singular value goes into U alone; in both factors it would count twice.
    for (double& value : newU[r]) value *= s[j];
    newV[r] = combination(v, z[j]);
  }
  u = std::move(newU);
  v = std::move(newV);
}
