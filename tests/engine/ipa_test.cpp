// The isolated problem approach on a small three-shell mesh: the state it
// builds, its outputs and identities, its loading paths, and the modified
// right-hand side built from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/bem_engine.h"
#include "engine/surface_fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr int kNodes = 36;        // three spheres of grade 0
constexpr int kSphereNodes = 12;

// The process-wide state starts empty for every test and is released after.
class IpaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    ASSERT_EQ(mesh.load(SURFCOEF_TEST_DATA "/engine/shells0"), 0);
    setShellConductivities(mesh);
    store = createGPStore(mesh, 13);
  }
  void TearDown() override {
    resetState();
    delete store;
  }
  static void resetState() {
    ipaState = IpaState();
  }
  // Runs the approach at boundary iface with its output captured.
  int compute(matRow& matrix, int iface, const char* loadName, const char* saveName,
              int loadInverse, std::string* out = nullptr) {
    CaptureStdout();
    int status = computeInnerMatrix(mesh, matrix, *store, iface, loadName, saveName, loadInverse);
    std::string text = GetCapturedStdout();
    if (out) *out = text;
    return status;
  }
  BEMesh mesh{0.2};
  GPStore* store = nullptr;
};

TEST_F(IpaTest, BuildsTheInnerMeshTheInterfaceColumnsAndTheInnerMatrix) {
  matFullRowStatic matrix(kNodes, kNodes);
  std::string out;
  ASSERT_EQ(compute(matrix, 1, nullptr, nullptr, 0, &out), 0);
  EXPECT_EQ(out.substr(0, out.find('\r')),
            "Inner boundary: 24 nodes, 40 elements, 3 nodes/element, 2 boundaries\n"
            "processing node 0 of 36 ...    ");
  EXPECT_NE(out.find("\nCmat: 1296/1296 entries in "), std::string::npos) << out;
  EXPECT_NE(out.find("processing node 0 of 24 ...    \r\nImat: 576/576 entries in "),
            std::string::npos) << out;

  BESubMesh& imesh = *ipaState.imesh;
  EXPECT_EQ(ipaState.savedOuterSig, 1.0);  // region 1, outside boundary 2
  EXPECT_EQ(imesh.outerSigBnd(0), 0.0);
  EXPECT_EQ(mesh.outerSigBnd(1), 1.0);  // the full mesh keeps its conductivity
  ASSERT_EQ(ipaState.Bsub->numRows(), kNodes);
  ASSERT_EQ(ipaState.Bsub->numCols(), kSphereNodes);
  ASSERT_EQ(ipaState.imat->numRows(), 2 * kSphereNodes);
  EXPECT_EQ(ipaState.iinv.get(), nullptr);

  // The whole mesh's matrix is the plain coefficient matrix.
  matFullRowStatic plain(kNodes, kNodes);
  CaptureStdout();
  computeCoefficientMatrix(mesh, plain, *store, nullptr, nullptr);
  GetCapturedStdout();
  for (int i = 0; i < kNodes; ++i)
    for (int j = 0; j < kNodes; ++j) ASSERT_EQ(matrix.get(i, j), plain.get(i, j)) << i << " " << j;

  // Bsub holds B before the set-up: Bsub(i, r) + cmt(i, p) = 1/n + delta(i, p).
  for (int r = 0; r < kSphereNodes; ++r) {
    int p = imesh.getForwardMapping(r);
    EXPECT_EQ(p, kSphereNodes + r);
    for (int i = 0; i < kNodes; ++i) {
      EXPECT_NEAR(ipaState.Bsub->get(i, r) + matrix.get(i, p), 1.0 / kNodes + (i == p), 1e-14);
    }
  }
}

// The bits of two matrices of one shape.
void expectSameBits(matRow& expected, matRow& actual, const char* what) {
  ASSERT_EQ(actual.numRows(), expected.numRows()) << what;
  ASSERT_EQ(actual.numCols(), expected.numCols()) << what;
  for (int i = 0; i < expected.numRows(); ++i) {
    for (int j = 0; j < expected.numCols(); ++j) {
      const double a = expected.get(i, j), b = actual.get(i, j);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << " " << i << ", " << j;
    }
  }
}

// The rows variant, whose one process holds all rows, builds the state and
// prints the text of the whole computation.
TEST_F(IpaTest, TheRowsOfTheOnlyProcessAreTheWholeComputation) {
  matFullRowStatic whole(kNodes, kNodes);
  std::string wholeText;
  ASSERT_EQ(compute(whole, 1, nullptr, nullptr, 0, &wholeText), 0);
  const IpaState wholeState = std::move(ipaState);
  ipaState = IpaState();

  matFullRowStatic share(kNodes, kNodes);
  std::string error;
  CaptureStdout();
  const int status =
      computeInnerMatrixRows(ipaState, mesh, share, RowShare{0, kNodes}, 1, nullptr, error);
  EXPECT_EQ(GetCapturedStdout(), wholeText);
  EXPECT_EQ(status, 0) << error;
  expectSameBits(whole, share, "matrix");
  expectSameBits(*wholeState.Bsub, *ipaState.Bsub, "Bsub");
  expectSameBits(*wholeState.imat, *ipaState.imat, "imat");
}

// A matrix of a derived kind, which the engine is given as a matRow.
class DerivedMatrix : public matFullRowStatic {
 public:
  using matFullRowStatic::matFullRowStatic;
};

// Bsub holds the interface columns of the filled matrix B, bit for bit,
// whether the caller's matrix is the library's own kind or a derived one.
TEST_F(IpaTest, BsubHoldsTheInterfaceColumnsOfTheFilledMatrix) {
  matFullRowStatic filled(kNodes, kNodes);
  CaptureStdout();
  fillMatrix(filled, mesh);
  GetCapturedStdout();
  matFullRowStatic dense(kNodes, kNodes);
  DerivedMatrix derived(kNodes, kNodes);
  for (matRow* matrix : {static_cast<matRow*>(&dense), static_cast<matRow*>(&derived)}) {
    resetState();
    ASSERT_EQ(compute(*matrix, 1, nullptr, nullptr, 0), 0);
    for (int r = 0; r < kSphereNodes; ++r) {
      const int p = ipaState.imesh->getForwardMapping(r);
      for (int i = 0; i < kNodes; ++i) {
        EXPECT_NE(ipaState.Bsub->get(i, r), 0.0);
        ASSERT_EQ(ipaState.Bsub->get(i, r), filled.get(i, p)) << i << ", " << r;
      }
    }
  }
}

TEST_F(IpaTest, TheInnerMatrixSeesConductivityZeroOutsideTheInterface) {
  matFullRowStatic matrix(kNodes, kNodes);
  ASSERT_EQ(compute(matrix, 2, nullptr, nullptr, 0), 0);
  // An isolated single sphere: the same matrix as the innermost sphere alone
  // with conductivity 0 outside (sigDiff / sigSum = 1 for every pair).
  BESubMesh alone(mesh, 2, 2);
  alone.m_sigma[2] = 0.0;
  matFullRowStatic expected(kSphereNodes, kSphereNodes);
  CaptureStdout();
  computeCoefficientMatrix(alone, expected, *store, nullptr, nullptr);
  GetCapturedStdout();
  for (int i = 0; i < kSphereNodes; ++i)
    for (int j = 0; j < kSphereNodes; ++j) ASSERT_EQ(ipaState.imat->get(i, j), expected.get(i, j));
}

TEST_F(IpaTest, ASecondCallChangesNothing) {
  matFullRowStatic matrix(kNodes, kNodes);
  ASSERT_EQ(compute(matrix, 1, nullptr, nullptr, 0), 0);
  BESubMesh* imesh = ipaState.imesh.get();
  matFullRowStatic untouched(kNodes, kNodes);
  untouched.set(3, 4, 7.0);
  std::string out;
  EXPECT_EQ(compute(untouched, 0, nullptr, nullptr, 0, &out), 0);
  EXPECT_EQ(out, "Already initialized!\n");
  EXPECT_EQ(untouched.get(3, 4), 7.0);
  EXPECT_EQ(untouched.get(0, 0), 0.0);
  EXPECT_EQ(ipaState.imesh.get(), imesh);
}

TEST_F(IpaTest, SavedMatricesLoadBackWithAndWithoutTheInverse) {
  TempDir dir;
  std::string base = dir.file("ipa");
  matFullRowStatic matrix(kNodes, kNodes);
  std::string out;
  ASSERT_EQ(compute(matrix, 1, nullptr, base.c_str(), 0, &out), 0);
  for (const char* ext : {".cmt", ".dmt", ".imt"})
    EXPECT_NE(out.find("Saving matrix to " + base + ext + "\nMatrix saved\n"), std::string::npos);
  writeTextFile(base + ".iinv", readWholeFile(base + ".imt"));

  resetState();
  matFullRowStatic loaded(kNodes, kNodes);
  CaptureStderr();
  ASSERT_EQ(compute(loaded, 1, base.c_str(), nullptr, 1, &out), 0);
  EXPECT_EQ(GetCapturedStderr(), "Matrix loaded\n");
  EXPECT_EQ(out.find("processing node"), std::string::npos) << out;
  EXPECT_NE(out.find("Loading matrix from " + base + ".imt\nMatrix loaded\n"
                     "Trying to load matrix from " + base + ".iinv\n"), std::string::npos) << out;
  ASSERT_NE(ipaState.iinv.get(), nullptr);
  EXPECT_NEAR(loaded.get(5, 7), matrix.get(5, 7), 1e-6);

  // Without the inverse the inner matrix is computed again, and saved.
  resetState();
  std::string again = dir.file("again");
  ASSERT_EQ(compute(loaded, 1, base.c_str(), again.c_str(), 0, &out), 0);
  EXPECT_NE(out.find("Loading matrix from " + base + ".dmt\nMatrix loaded\n"), std::string::npos);
  EXPECT_NE(out.find("processing node 0 of 24"), std::string::npos);
  EXPECT_EQ(out.find("processing node 0 of 36"), std::string::npos);
  EXPECT_EQ(readWholeFile(again + ".imt"), readWholeFile(base + ".imt"));
  EXPECT_EQ(ipaState.iinv.get(), nullptr);
}

TEST_F(IpaTest, AFailedSaveIsReportedInTheResult) {
  matFullRowStatic matrix(kNodes, kNodes);
  EXPECT_EQ(compute(matrix, 1, nullptr, "/nonexistent/dir/ipa", 0), 1);
}

TEST_F(IpaTest, ModifiedRightHandSideAndItsUnmodifiedCase) {
  matFullRowStatic matrix(kNodes, kNodes);
  ASSERT_EQ(compute(matrix, 2, nullptr, nullptr, 0), 0);
  Dipole dip{0.1, -0.2, 0.3, 0.4, 0.5, -0.6};
  DFVector rhs(kNodes), phi3(kNodes);
  CaptureStdout();
  computeDipoleRHS(mesh, rhs, phi3, dip);
  std::string solverLine = GetCapturedStdout();
  EXPECT_EQ(solverLine.rfind("Solution in ", 0), 0u) << solverLine;

  // phi3 is the inner solution on the inner sphere and 0 elsewhere; it solves
  // imat phi3 = the unbounded potential of the inner mesh.
  BESubMesh& imesh = *ipaState.imesh;
  DFVector u(kSphereNodes);
  addPotunbound(u, imesh, dip, 1.0);
  for (int n = 0; n < 2 * kSphereNodes; ++n) EXPECT_EQ(phi3[n], 0.0);
  for (int i = 0; i < kSphereNodes; ++i) {
    double product = 0;
    for (int k = 0; k < kSphereNodes; ++k)
      product += ipaState.imat->get(i, k) * phi3[2 * kSphereNodes + k];
    EXPECT_NEAR(product, u[i], 1e-9 * u.norm());
  }
  // beta = savedOuterSig / inner = 0.0125 / 1 and rhs = g Bsub w - a w.
  double beta = 0.0125, g = beta / (beta - 1), a = beta / (beta + 1);
  for (int i = 0; i < kNodes; ++i) {
    double expected = 0;
    for (int r = 0; r < kSphereNodes; ++r)
      expected += ipaState.Bsub->get(i, r) * phi3[2 * kSphereNodes + r];
    expected *= g;
    if (i >= 2 * kSphereNodes) expected -= a * phi3[i];
    EXPECT_NEAR(rhs[i], expected, 1e-12) << i;
  }

  // With the conductivity inside the interface, beta is 1: only the
  // unbounded potential of the whole mesh, phi3 untouched.
  DFVector rhs1(kNodes), phi31(kNodes), unbounded(kNodes);
  phi31[0] = 4;
  CaptureStderr();
  addMultiLayerRHS(rhs1, phi31, mesh, imesh, *ipaState.imat, *ipaState.Bsub, dip, 1.0, 0);
  EXPECT_EQ(GetCapturedStderr(), "Beta == 1, not using modified equations\n");
  addPotunbound(unbounded, mesh, dip, 1.0);
  for (int i = 0; i < kNodes; ++i) EXPECT_EQ(rhs1[i], unbounded[i]);
  EXPECT_EQ(phi31[0], 4.0);
}

}  // namespace
