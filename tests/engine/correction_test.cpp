// The vertex solid-angle correction of a filled matrix.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/bem_engine.h"
#include "engine/surface_fixtures.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Checks the correction that adjusts a filled matrix in place so that each row's sum over its
// node's own boundary is exact, and its refusal when boundaries share nodes. Both tests create the
// Gauss point store first, as the fill needs its rule, then fill two equal matrices with this
// helper and correct one, keeping the other as reference. The caller owns the matrix returned and
// has to delete it.
matFullRowStatic* filledMatrix(BEMesh& mesh) {
  matFullRowStatic* filled = new matFullRowStatic(mesh.numNodes(), mesh.numNodes());
  CaptureStdout();
  fillMatrix(*filled, mesh);
  GetCapturedStdout();
  return filled;
}

TEST(VertexSolidAngleCorrection, MakesEveryRowSumOverItsOwnBoundaryExact) {
  BEMesh mesh(0.2);
  ASSERT_EQ(mesh.load(SURFCOEF_TEST_DATA "/engine/shells0"), 0);
  setShellConductivities(mesh);
  GPStore* store = createGPStore(mesh, 13);
  matFullRowStatic* filled = filledMatrix(mesh);
  matFullRowStatic* corrected = filledMatrix(mesh);
  ASSERT_EQ(correctVertexSolidAngles(*corrected, mesh), 0);

  const int sphereNodes = 12;
  for (int i = 0; i < mesh.numNodes(); ++i) {
    // With 12 nodes a sphere, node 25 gives b = 2, whose own columns are 24 to 35.
    int b = i / sphereNodes;  // nodes are numbered sphere by sphere
    double ownSum = 0.0, before = 0.0;
    for (int k = b * sphereNodes; k < (b + 1) * sphereNodes; ++k) {
      ownSum += corrected->get(i, k);
      before += filled->get(i, k);
    }
    double factor = (mesh.innerSigBnd(b) - mesh.outerSigBnd(b)) /
                    (mesh.innerSigNode(i) + mesh.outerSigNode(i));
    EXPECT_NEAR(ownSum, factor, 1e-14 * std::abs(factor)) << i;
    // The flat triangles at a vertex of a grade-0 sphere miss a large part.
    EXPECT_LT(std::abs(before), 0.75 * std::abs(factor)) << i;
    for (int k = 0; k < mesh.numNodes(); ++k) {
      if (k != i) {
        // Only the diagonal entry may take up the missing part, so the others must equal the plain
        // fill exactly.
        ASSERT_EQ(corrected->get(i, k), filled->get(i, k));
      }
    }
  }
  // The same as the fill's own option.
  matFullRowStatic byOption(mesh.numNodes(), mesh.numNodes());
  CaptureStdout();
  EXPECT_EQ(fillMatrix(byOption, mesh, true), 0);
  GetCapturedStdout();
  for (int i = 0; i < mesh.numNodes(); ++i)
    for (int k = 0; k < mesh.numNodes(); ++k) ASSERT_EQ(byOption.get(i, k), corrected->get(i, k));
  delete filled;
  delete corrected;
  delete store;
}

TEST(VertexSolidAngleCorrection, RefusesNodesSharedByBoundaries) {
  BEMesh mesh(0.2);
  ASSERT_EQ(mesh.load(SURFCOEF_TEST_DATA "/mesh/nested3"), 0);
  GPStore* store = createGPStore(mesh, 13);
  matFullRowStatic* filled = filledMatrix(mesh);
  matFullRowStatic* copy = filledMatrix(mesh);
  CaptureStdout();
  // The refusal must come before any entry is changed, which the comparison with the second fill
  // verifies.
  EXPECT_EQ(correctVertexSolidAngles(*copy, mesh), 1);
  EXPECT_EQ(GetCapturedStdout(),
            "Node 1 lies on more than one boundary: no solid-angle correction\n");
  // Bit for bit (the fixture's touching boundaries give some NaN entries).
  for (int i = 0; i < mesh.numNodes(); ++i) {
    for (int k = 0; k < mesh.numNodes(); ++k) {
      double a = copy->get(i, k), b = filled->get(i, k);
      // A NaN is unequal to itself, so comparing the values would fail even on identical matrices;
      // comparing the bytes does not.
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i << " " << k;
    }
  }
  delete filled;
  delete copy;
  delete store;
}

}  // namespace
