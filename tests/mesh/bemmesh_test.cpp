// Mesh queries: geometry, boundary membership, the region table and the
// node and element conductivities, and the precondition stops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "mesh/bemmesh.h"
#include "mesh/mesh_test_support.h"
#include "support/assert_text.h"
#include "support/threadsafe_death_tests.h"

namespace {

// Checks what a loaded mesh reports about its nodes, elements, boundaries and conductivities. Most
// tests use Nested3, with three boundaries of four triangles each on ten nodes, where the third
// boundary shares node 0 with the first and node 7 with the second. A boundary names an inner and
// an outer region, and a region is an index into m_sigma, so conductivity queries go from node or
// element to boundary to region to value. Setters look for a region holding the value, or claim an
// unnamed one. The last test covers the precondition stops.
std::vector<int> boundaryNodes(BEMesh& mesh, int b) {
  std::vector<int> nodes;
  int st = 0;
  for (int n = mesh.getBndNode(st, b); n >= 0; n = mesh.getBndNode(st, b)) {
    nodes.push_back(n);
    // The search includes its start position, so without the step past n the same node would be
    // found again.
    st = n + 1;
  }
  // A search that finds nothing more leaves st at the node count, whether or not the last node
  // belongs to the boundary.
  EXPECT_EQ(st, mesh.numNodes());
  return nodes;
}

TEST(MeshConstruction, StartsEmptyWithRegionZeroInsulating) {
  BEMesh mesh(0.2);
  EXPECT_EQ(mesh.numBoundaries(), 0);
  EXPECT_EQ(mesh.numElements(), 0);
  EXPECT_EQ(mesh.numNodes(), 0);
  EXPECT_EQ(mesh.nodesPerElem(), 0);
  EXPECT_EQ(mesh.m_bndlist, nullptr);
  EXPECT_EQ(mesh.m_coord, nullptr);
  EXPECT_EQ(mesh.m_elem, nullptr);
  EXPECT_EQ(mesh.m_bndinfo, nullptr);
  EXPECT_EQ(mesh.m_sigma[0], 0.0);
  // The constructor's value fills the regions from 1 up; region 0 is excluded and stays at 0.
  for (int r = 1; r < kNumRegions; ++r) EXPECT_EQ(mesh.m_sigma[r], 0.2) << r;
}

// Node n of the fixture lies at (n + 1, 10(n + 1), -(n + 1)), so a swapped axis or a node off by
// one shows in the values. Node 7 gives 8, 80, -8.
TEST(MeshGeometry, NodeAndElementCoordinates) {
  Nested3 f;
  double x, y, z;
  f.mesh.getNodeCoord(7, x, y, z);
  EXPECT_EQ(x, 8.0);
  EXPECT_EQ(y, 80.0);
  EXPECT_EQ(z, -8.0);
  // Element 9 is "10 1 10 8" in the file: nodes 0, 9, 7.
  EXPECT_EQ(f.mesh.elemNode(9, 0), 0);
  EXPECT_EQ(f.mesh.elemNode(9, 1), 9);
  EXPECT_EQ(f.mesh.elemNode(9, 2), 7);
  double ex[3], ey[3], ez[3];
  f.mesh.getElemCoord(9, ex, ey, ez);
  // Coordinates follow the element's local node order 0, 9, 7, not ascending node numbers.
  EXPECT_EQ(std::vector<double>(ex, ex + 3), (std::vector<double>{1, 10, 8}));
  EXPECT_EQ(std::vector<double>(ey, ey + 3), (std::vector<double>{10, 100, 80}));
  EXPECT_EQ(std::vector<double>(ez, ez + 3), (std::vector<double>{-1, -10, -8}));
}

TEST(MeshBoundaries, ElementRunsAndCounts) {
  Nested3 f;
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(f.mesh.numBndElem(b), 4);
    // The elements of a boundary are one consecutive run of m_elem, so boundary 2 starts at entry
    // 8 and can be indexed from its own start.
    EXPECT_EQ(f.mesh.getBndElem(b), f.mesh.m_elem + 4 * b);
  }
  // Entry 3 of this run is element 11 of the mesh. The file counts nodes from 1, so its 8 10 9
  // becomes 7, 9, 8.
  int** third = f.mesh.getBndElem(2);
  EXPECT_EQ(third[3][0], 7);  // "12 8 10 9"
  EXPECT_EQ(third[3][2], 8);
}

TEST(MeshBoundaries, NodesOfEachBoundaryInAscendingOrder) {
  Nested3 f;
  // Shared nodes are listed under each of their boundaries: 0 appears in the first and third list,
  // 7 in the second and third. The counts therefore add up to 12 for 10 nodes.
  const std::vector<std::vector<int>> expected = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 7, 8, 9}};
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(f.mesh.numBndNodes(b), 4) << b;
    EXPECT_EQ(boundaryNodes(f.mesh, b), expected[b]) << b;
  }
}

TEST(MeshBoundaries, GetBndNodeFromAtOrPastTheEnd) {
  Nested3 f;
  int st = 9;
  EXPECT_EQ(f.mesh.getBndNode(st, 1), -1);  // no node of boundary 1 from 9 on
  EXPECT_EQ(st, 10);
  // A start at or past the node count is allowed and comes back unchanged, so the end is
  // recognised by the -1 and not by the value of st.
  for (int start : {10, 12}) {
    st = start;
    EXPECT_EQ(f.mesh.getBndNode(st, 0), -1);
    EXPECT_EQ(st, start);
  }
}

// One boundary of one triangle on nodes 0..2; node 3 is used by no element.
MeshText singleWithUnusedNode() {
  // The header gives 1 boundary, 1 element, 4 nodes and 3 nodes per element. The boundary line
  // gives its number, its element count, inner region 1 and outer region 0.
  return {"1 1 4 3\n1 1 1 0\n", "1 1 2 3\n", "1 0 0 0\n2 1 0 0\n3 0 1 0\n4 9 9 9\n"};
}

TEST(MeshBoundaries, ASingleBoundaryOwnsEveryNodeUsedOrNot) {
  LoadedMesh loaded(singleWithUnusedNode());
  BEMesh& mesh = loaded.mesh;
  mesh.m_sigma[1] = 0.5;
  // Node 3 has no membership recorded, yet the queries below still assign it to the boundary,
  // because with one boundary there is no other choice.
  EXPECT_EQ(mesh.m_bndinfo[3], 0);
  EXPECT_EQ(mesh.numBndNodes(0), 4);
  EXPECT_EQ(boundaryNodes(mesh, 0), (std::vector<int>{0, 1, 2, 3}));
  int st = 4;
  EXPECT_EQ(mesh.getBndNode(st, 0), -1);
  EXPECT_EQ(st, 4);
  EXPECT_EQ(mesh.outerSigNode(3), 0.0);
  EXPECT_EQ(mesh.innerSigNode(3), 0.5);
  // The mean of outer 0.0 and inner 0.5.
  EXPECT_EQ(mesh.averageSigNode(3), 0.25);
}

TEST(MeshRegions, FreshTableFindsTheLowestRegionHoldingAValue) {
  Nested3 f;
  EXPECT_EQ(f.mesh.setOuterSigBnd(1, 0.0), 0);
  EXPECT_EQ(f.mesh.m_bndlist[1].outer_region, 0);
  // Several regions hold 0.2 in a fresh table; region 1 is the lowest of them, so the boundary
  // moves there from region 3.
  EXPECT_EQ(f.mesh.setInnerSigBnd(2, 0.2), 0);
  EXPECT_EQ(f.mesh.m_bndlist[2].inner_region, 1);
  // A region no boundary names is reused when it holds the value.
  f.mesh.m_sigma[7] = 0.9;
  EXPECT_EQ(f.mesh.setOuterSigBnd(2, 0.9), 0);
  EXPECT_EQ(f.mesh.m_bndlist[2].outer_region, 7);
  EXPECT_EQ(f.mesh.outerSigBnd(2), 0.9);
}

TEST(MeshRegions, ANewValueClaimsTheLowestUnnamedRegionAndLeavesTheOldOne) {
  Nested3 f;  // regions 0..3 are named
  // No region holds 0.7, so region 4, the first one that no boundary names, has its value
  // overwritten.
  EXPECT_EQ(f.mesh.setOuterSigBnd(0, 0.7), 0);
  EXPECT_EQ(f.mesh.m_bndlist[0].outer_region, 4);
  EXPECT_EQ(f.mesh.m_sigma[4], 0.7);
  // The region that boundary 0 has left keeps its value; a setter changes the boundary's index,
  // not the old region's entry.
  EXPECT_EQ(f.mesh.m_sigma[0], 0.0);
  EXPECT_EQ(f.mesh.outerSigBnd(0), 0.7);
  // An equal value later shares the region.
  EXPECT_EQ(f.mesh.setInnerSigBnd(2, 0.7), 0);
  EXPECT_EQ(f.mesh.m_bndlist[2].inner_region, 4);
  // Changing the inner region leaves the outer one alone.
  EXPECT_EQ(f.mesh.m_bndlist[2].outer_region, 2);
}

TEST(MeshRegions, RegionZeroIsClaimedOnceNoBoundaryNamesIt) {
  Nested3 f;
  ASSERT_EQ(f.mesh.setOuterSigBnd(0, 0.2), 0);  // boundary 0 now names regions 1 and 1
  // No region holds 5.0 and region 0 has just lost its last user, so it is claimed ahead of region
  // 4.
  EXPECT_EQ(f.mesh.setInnerSigBnd(2, 5.0), 0);
  EXPECT_EQ(f.mesh.m_bndlist[2].inner_region, 0);
  EXPECT_EQ(f.mesh.m_sigma[0], 5.0);
}

TEST(MeshRegions, NotANumberNeverMatchesARegion) {
  Nested3 f;
  // The first call claims region 4 and thereby frees region 0. The second cannot match the NaN in
  // region 4, because NaN compares unequal to itself, so it claims the lowest unnamed region, now
  // 0.
  ASSERT_EQ(f.mesh.setOuterSigBnd(0, NAN), 0);
  EXPECT_EQ(f.mesh.m_bndlist[0].outer_region, 4);
  ASSERT_EQ(f.mesh.setOuterSigBnd(0, NAN), 0);
  EXPECT_EQ(f.mesh.m_bndlist[0].outer_region, 0);  // not region 4 again
  // isnan is needed because an equality check against NaN fails even when NaN is stored.
  EXPECT_TRUE(std::isnan(f.mesh.m_sigma[0]));
}

// Ten boundaries naming all 20 regions: boundary i (from 0) has inner region
// 2i and outer region 2i+1.
MeshText allRegionsNamed() {
  MeshText text = stackedText(10);
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    text.bei = replaceLine(text.bei, n + " 1 1 0",
                           n + " 1 " + std::to_string(2 * i - 2) + " " + std::to_string(2 * i - 1) +
                               "\n");
  }
  return text;
}

TEST(MeshRegions, NoFreeRegionChangesNothing) {
  LoadedMesh loaded(allRegionsNamed());
  BEMesh& mesh = loaded.mesh;
  // A copy taken beforehand, to show that failed setters write nothing into the table.
  const std::vector<double> table(mesh.m_sigma, mesh.m_sigma + kNumRegions);
  // Region 1 is named by boundary 0 alone; the boundary being changed still
  // counts as its user.
  EXPECT_EQ(mesh.setOuterSigBnd(0, 7.5), 1);
  EXPECT_EQ(mesh.setInnerSigBnd(9, 7.5), 1);
  // With neither a matching nor an unnamed region, the search returns 20, one past the last index,
  // which the setters report as 1.
  EXPECT_EQ(mesh.findSigmaRegion(7.5), 20);
  EXPECT_EQ(std::vector<double>(mesh.m_sigma, mesh.m_sigma + kNumRegions), table);
  EXPECT_EQ(mesh.m_bndlist[0].outer_region, 1);
  EXPECT_EQ(mesh.m_bndlist[9].inner_region, 18);
  // A value some region holds is still found.
  EXPECT_EQ(mesh.setInnerSigBnd(3, 0.2), 0);
  EXPECT_EQ(mesh.m_bndlist[3].inner_region, 1);
}

// nested3 with distinct conductivities for regions 0..3.
struct Nested3Conductive : Nested3 {
  // All four values differ, so a query that picks the wrong region cannot pass by coincidence.
  // Region 0 already holds s0 and is not set below.
  static constexpr double s0 = 0.0, s1 = 0.33, s2 = 0.0042, s3 = 1.0;
  Nested3Conductive() {
    mesh.m_sigma[1] = s1;
    mesh.m_sigma[2] = s2;
    mesh.m_sigma[3] = s3;
  }
};

// Also used for elements, where node holds an element index and average is not looked at.
struct NodeCase {
  int node;
  double outer, inner, average;
};

// Node 0 lies on boundaries 0 and 2. Outer and inner come from boundary 0 as 0 and 0.33, while the
// average takes both sides of both boundaries: (0.33 + 0 + 1 + 0.0042) / 4 = 0.33355. For node 7,
// s2 counts twice, as the inside of boundary 1 and the outside of boundary 2.
TEST(MeshNodeConductivities, TheLowestBoundaryGivesOuterAndInnerAllGiveTheAverage) {
  using C = Nested3Conductive;
  const NodeCase cases[] = {
      {0, C::s0, C::s1, (C::s1 + C::s0 + C::s3 + C::s2) / 4},  // boundaries 0 and 2
      {7, C::s1, C::s2, (C::s2 + C::s1 + C::s3 + C::s2) / 4},  // boundaries 1 and 2
      {3, C::s0, C::s1, (C::s1 + C::s0) / 2},
      {4, C::s1, C::s2, (C::s2 + C::s1) / 2},
      {9, C::s2, C::s3, (C::s3 + C::s2) / 2},
  };
  C f;
  for (const NodeCase& c : cases) {
    EXPECT_EQ(f.mesh.outerSigNode(c.node), c.outer) << c.node;
    EXPECT_EQ(f.mesh.innerSigNode(c.node), c.inner) << c.node;
    // The average is a computed sum whose order may differ from the table's, so a few units in the
    // last place are allowed; the other two are plain table values.
    EXPECT_DOUBLE_EQ(f.mesh.averageSigNode(c.node), c.average) << c.node;
  }
}

// The cases are the first and last element of each run of four. Element 11 contains node 7, whose
// inner value is s2, but the element takes s3 from its own boundary 2.
TEST(MeshElementConductivities, EachElementTakesItsBoundary) {
  using C = Nested3Conductive;
  const NodeCase cases[] = {
      {0, C::s0, C::s1, 0}, {3, C::s0, C::s1, 0}, {4, C::s1, C::s2, 0},
      {7, C::s1, C::s2, 0}, {8, C::s2, C::s3, 0}, {11, C::s2, C::s3, 0},
  };
  C f;
  for (const NodeCase& c : cases) {
    EXPECT_EQ(f.mesh.outerSigElem(c.node), c.outer) << c.node;
    EXPECT_EQ(f.mesh.innerSigElem(c.node), c.inner) << c.node;
  }
}

// A call that has to stop, with the signature and condition its assertion reports.
struct StopCase {
  std::function<void(BEMesh&)> call;
  std::string function;
  std::string condition;
};

// Output targets at namespace scope, so that the lambdas below can use them without capturing
// anything.
double xs[3], ys[3], zs[3];
double x, y, z;

TEST(MeshDeathTest, PreconditionStopsNameConditionAndFunction) {
  const std::string nodeCoord = "virtual void BEMesh::getNodeCoord(int, double&, double&, double&)";
  const std::string elemCoord = "virtual void BEMesh::getElemCoord(int, double*, double*, double*)";
  const std::string elemNode = "virtual int BEMesh::elemNode(int, int)";
  const std::string outer = "double BEMesh::outerSigBnd(int)";
  const std::string inner = "double BEMesh::innerSigBnd(int)";
  // The conditions repeat the asserted expressions character by character, including the missing
  // blanks around the operators.
  const std::string elemCondition = "el>=0 && el<m_enum && nd>=0 && nd<m_node_per_elem";
  const std::string bnd = "b<m_bnum && b>=0";
  const std::string node = "nd>=0 && nd<m_cnum";
  const StopCase cases[] = {
      {[](BEMesh& m) { m.getNodeCoord(-1, x, y, z); }, nodeCoord, "n>=0 && n<m_cnum"},
      {[](BEMesh& m) { m.getNodeCoord(10, x, y, z); }, nodeCoord, "n>=0 && n<m_cnum"},
      {[](BEMesh& m) { m.getElemCoord(12, xs, ys, zs); }, elemCoord, "e>=0 && e<m_enum"},
      {[](BEMesh& m) { m.getElemCoord(-1, xs, ys, zs); }, elemCoord, "e>=0 && e<m_enum"},
      {[](BEMesh& m) { m.getElemCoord(0, xs, nullptr, zs); }, elemCoord, "x && y && z"},
      {[](BEMesh& m) { m.elemNode(12, 0); }, elemNode, elemCondition},
      {[](BEMesh& m) { m.elemNode(0, 3); }, elemNode, elemCondition},
      {[](BEMesh& m) { m.elemNode(0, -1); }, elemNode, elemCondition},
      {[](BEMesh& m) { m.getBndElem(3); }, "int** BEMesh::getBndElem(int)", bnd},
      {[](BEMesh& m) { m.getBndElem(-1); }, "int** BEMesh::getBndElem(int)", bnd},
      {[](BEMesh& m) { m.numBndElem(3); }, "int BEMesh::numBndElem(int)", bnd},
      {[](BEMesh& m) { m.numBndNodes(3); }, "int BEMesh::numBndNodes(int)", bnd},
      {[](BEMesh& m) {
         // The call runs in the death test's child process, so the cleared pointer does not affect
         // the mesh used by later cases.
         m.m_bndinfo = nullptr;
         m.numBndNodes(0);
       },
       "int BEMesh::numBndNodes(int)", "m_bndinfo"},
      {[](BEMesh& m) {
         // st is passed by reference and needs a variable; -1 breaks the st>=0 part while the
         // boundary is valid.
         int st = -1;
         m.getBndNode(st, 0);
       },
       "int BEMesh::getBndNode(int&, int)", "b<m_bnum && b>=0 && st>=0"},
      {[](BEMesh& m) {
         int st = 0;
         m.getBndNode(st, 3);
       },
       "int BEMesh::getBndNode(int&, int)", "b<m_bnum && b>=0 && st>=0"},
      {[](BEMesh& m) {
         // A valid start and boundary let the first check pass, so that the missing table is what
         // stops the call.
         int st = 0;
         m.m_bndinfo = nullptr;
         m.getBndNode(st, 0);
       },
       "int BEMesh::getBndNode(int&, int)", "m_bndinfo"},
      {[](BEMesh& m) { m.outerSigBnd(3); }, outer, bnd},
      {[](BEMesh& m) { m.innerSigBnd(-1); }, inner, bnd},
      {[](BEMesh& m) { m.setOuterSigBnd(3, 1.0); }, "int BEMesh::setOuterSigBnd(int, double)", bnd},
      {[](BEMesh& m) { m.setInnerSigBnd(-1, 1.0); }, "int BEMesh::setInnerSigBnd(int, double)", bnd},
      {[](BEMesh& m) { m.outerSigNode(10); }, "double BEMesh::outerSigNode(int)", node},
      {[](BEMesh& m) { m.innerSigNode(-1); }, "double BEMesh::innerSigNode(int)", node},
      {[](BEMesh& m) { m.averageSigNode(10); }, "double BEMesh::averageSigNode(int)", node},
      // Queries that find no boundary stop in the boundary query.
      {[](BEMesh& m) { m.outerSigElem(12); }, outer, bnd},
      {[](BEMesh& m) { m.innerSigElem(12); }, inner, bnd},
      {[](BEMesh& m) { m.outerSigElem(-1); }, outer, bnd},
      {[](BEMesh& m) { m.innerSigElem(-1); }, inner, bnd},
      {[](BEMesh& m) {
         // With three boundaries, a node without membership belongs to none, unlike in a
         // single-boundary mesh, so the boundary index handed on is out of range.
         m.m_bndinfo[3] = 0;
         m.outerSigNode(3);
       },
       outer, bnd},
      {[](BEMesh& m) {
         m.m_bndinfo[3] = 0;
         m.innerSigNode(3);
       },
       inner, bnd},
  };
  Nested3 f;
  for (const StopCase& c : cases) {
    EXPECT_DEATH(c.call(f.mesh), assertionPattern("src/mesh/bemmesh.cpp", c.function, c.condition))
        << c.function << " / " << c.condition;
  }
}

}  // namespace
