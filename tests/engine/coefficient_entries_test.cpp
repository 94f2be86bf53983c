// The compressed coefficient matrix against the dense one on three-shell
// spheres: its entries, its products with the matrix and its transpose,
// its memory, and its solves against the dense LU's.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compression/compressed_system.h"
#include "engine/bem_engine.h"
#include "engine/coefficient_entries.h"
#include "mesh/sphere_mesh.h"
#include "solver/dense_system.h"
#include "support/case_names.h"
#include "support/temp_dir.h"
#include "spheres/exact_spheres.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Compares the compressed coefficient matrix with a dense one filled from the same mesh, once for
// linear and once for quadratic elements. The fixture writes the spheres to a temporary directory,
// loads them and creates the Gauss point store, after which each test fills its own dense
// reference. One test compares single entries exactly; the other compares products and solves
// within bounds tied to the compression tolerance, and the memory with that of a full matrix.
struct SphereCase {
  const char* name;
  int grade;
  bool quadratic;
};

// Linear grade 3 and quadratic grade 2: 1926 nodes each.
const SphereCase kSphereCases[] = {{"linear grade 3", 3, false}, {"quadratic grade 2", 2, true}};

// The three-shell spheres of the case, conductivities 1, 1/80, 1.
std::unique_ptr<BEMesh> threeShellMesh(const SphereCase& sphere, const TempDir& dir) {
  SphereLayout layout;
  layout.grade = sphere.grade;
  layout.quadratic = sphere.quadratic;
  SphereMeshSize size;
  OutputFailure failure;
  const std::string name = dir.path() + "/spheres";
  EXPECT_TRUE(writeSphereMesh(name, layout, size, failure));
  auto mesh = std::make_unique<BEMesh>(0.2);
  EXPECT_EQ(mesh->load(name.c_str()), 0);
  const double sigmas[] = {1.0, 0.0125, 1.0};
  // Entry 0 of m_sigma is the outside, so the three shells take entries 1 to 3.
  for (int k = 0; k < 3; ++k) mesh->m_sigma[k + 1] = sigmas[k];
  return mesh;
}

// The dense set-up coefficient matrix, corrected or not.
std::unique_ptr<matFullRowStatic> denseMatrix(BEMesh& mesh, bool correct) {
  auto dense = std::make_unique<matFullRowStatic>(mesh.numNodes(), mesh.numNodes());
  CaptureStdout();
  EXPECT_EQ(fillMatrix(*dense, mesh, correct), 0);
  setupMatrix(*dense);
  GetCapturedStdout();
  return dense;
}

// The seed makes the vector repeatable with one standard library, but the distribution's algorithm
// is the library's own, so no test should rely on particular values.
std::vector<double> randomVector(int n, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& value : x) value = uniform(generator);
  return x;
}

// Both products walk the matrix by rows; the transposed one scatters row i, scaled by x[i], over
// y. For rows (1, 2) and (3, 4) and x = (1, 0), A x is (1, 3) and A^T x is (1, 2). The matrix must
// be square, as y is sized by its rows.
std::vector<double> denseProduct(matRow& dense, const std::vector<double>& x, bool transposed) {
  const int n = dense.numRows();
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (transposed) {
        y[j] += dense.get(i, j) * x[i];
      } else {
        y[i] += dense.get(i, j) * x[j];
      }
    }
  }
  return y;
}

class CompressedCoefficients : public testing::TestWithParam<SphereCase> {
 protected:
  void SetUp() override {
    mesh_ = threeShellMesh(GetParam(), dir_);
    // Creating the store also makes the 13-point rule the active one, so this has to come before a
    // matrix is filled or compressed.
    store_.reset(createGPStore(*mesh_, 13));
  }

  // Members are destroyed in reverse order, so the directory outlives the mesh that was loaded
  // from it.
  TempDir dir_;
  std::unique_ptr<BEMesh> mesh_;
  std::unique_ptr<GPStore> store_;
};

TEST_P(CompressedCoefficients, EntriesAreTheDenseFillsToTheBit) {
  // Filled without the solid-angle correction, which CoefficientEntries does not include either;
  // the products and solves below use the corrected matrix on both sides.
  const std::unique_ptr<matFullRowStatic> dense = denseMatrix(*mesh_, false);
  const CoefficientEntries entries(*mesh_);
  const int n = mesh_->numNodes();
  // Rows and columns from everywhere: near, far, on other shells, the
  // diagonal among them.
  std::vector<int> rows, cols;
  for (int k = 0; k < n; k += 37) rows.push_back(k);
  for (int k = 5; k < n; k += 41) cols.push_back(k);
  // rows[3] is node 111, which the column steps pass over (87, then 128), so this makes sure that
  // a diagonal entry is compared.
  cols.push_back(rows[3]);
  // Many rows take the fill's vector path, a single row the pair by pair
  // integration: the same bits.
  std::vector<double> block(rows.size() * cols.size()), row(cols.size());
  entries.block(rows, cols, block.data());
  for (size_t r = 0; r < rows.size(); ++r) {
    entries.block({rows[r]}, cols, row.data());
    for (size_t c = 0; c < cols.size(); ++c) {
      ASSERT_EQ(block[r * cols.size() + c], dense->get(rows[r], cols[c])) << rows[r] << " " << cols[c];
      ASSERT_EQ(row[c], dense->get(rows[r], cols[c])) << rows[r] << " " << cols[c];
    }
  }
}

TEST_P(CompressedCoefficients, ProductsSolvesAndMemoryMatchTheDenseMatrix) {
  const double tolerance = 1e-6;
  CompressionSettings settings;
  settings.tolerance = tolerance;
  std::string error;
  std::unique_ptr<HierarchicalMatrix> compressed =
      compressCoefficientMatrix(*mesh_, settings, true, error);
  ASSERT_TRUE(compressed) << error;
  std::unique_ptr<matFullRowStatic> dense = denseMatrix(*mesh_, true);
  const int n = mesh_->numNodes();
  // A dense matrix takes 8 bytes an entry, 29,675,808 for 1926 nodes. The 64-bit 8 comes first so
  // that the whole product is computed in 64 bits; in int it would overflow from n = 16384.
  EXPECT_LT(compressed->account().bytes, int64_t{8} * n * n);

  const std::vector<double> x = randomVector(n, 7);
  for (bool transposed : {false, true}) {
    std::vector<double> y(n);
    if (transposed) {
      compressed->multiplyTransposed(x.data(), y.data());
    } else {
      compressed->multiply(x.data(), y.data());
    }
    EXPECT_LT(relativeError(y, denseProduct(*dense, x, transposed)), tolerance)
        << (transposed ? "A^T x" : "A x");
  }

  IterationSettings iteration;
  // The iteration stops at 1e-7, below the compression error of 1e-6, so that the latter
  // dominates. The solutions are allowed 1e-5, since solving can magnify a relative error in the
  // matrix.
  iteration.tolerance = tolerance / 10;
  // The system takes over the matrix, so compressed must not be used after this; its memory and
  // products are checked before.
  CompressedSystem system(std::move(compressed), iteration);
  ASSERT_EQ(system.factorize(error), 0) << error;
  DenseSystem lu(*dense);
  ASSERT_EQ(lu.factorize(error), 0) << error;
  for (bool transposed : {false, true}) {
    // Both solvers work in place: each vector goes in as the right-hand side and comes back as the
    // solution.
    std::vector<double> solution = x, reference = x;
    const int iterations =
        transposed ? system.solveTransposed(solution, 1) : system.solve(solution, 1);
    EXPECT_GT(iterations, 0);
    if (transposed) {
      lu.solveTransposed(reference.data(), 1);
    } else {
      lu.solve(reference.data(), 1);
    }
    EXPECT_LT(relativeError(solution, reference), 10 * tolerance)
        << (transposed ? "A^T x = b" : "A x = b") << " in " << iterations << " iterations";
  }
}

INSTANTIATE_TEST_SUITE_P(ThreeShells, CompressedCoefficients, testing::ValuesIn(kSphereCases),
                         [](const testing::TestParamInfo<SphereCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and the cases' names contain spaces.
                           return caseName(info.param.name);
                         });

}  // namespace
