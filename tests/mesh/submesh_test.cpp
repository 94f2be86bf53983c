// Sub-meshes of consecutive boundaries: range clamping, node maps, the
// shifted bitmask, the conductivity snapshot, the views of the parent's
// elements and coordinates, listings, ownership and the stops.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <vector>

#include "mesh/alloc_failure.h"
#include "mesh/bemmesh.h"
#include "mesh/mesh_test_support.h"
#include "support/assert_text.h"
#include "support/temp_dir.h"
#include "support/threadsafe_death_tests.h"

namespace {

// The expected range follows from clamping first into 0..2 and then last into first..2. For 5..0,
// first becomes 2 and last is raised to 2, so one boundary remains; for -3..99 all three do.
struct RangeCase {
  int first, last;           // as passed
  int parentFirst, count;    // the boundaries selected
};

TEST(SubMeshRange, AnyPairSelectsANonEmptyRangeOfTheParent) {
  const RangeCase cases[] = {
      {2, 1, 2, 1}, {-3, 99, 0, 3}, {1, 3, 1, 2}, {5, 0, 2, 1},
      {0, 0, 0, 1}, {-1, -5, 0, 1}, {1, 1, 1, 1}, {0, 2, 0, 3},
  };
  Nested3 parent;
  for (const RangeCase& c : cases) {
    BESubMesh sub(parent.mesh, c.first, c.last);
    const std::string what = std::to_string(c.first) + ".." + std::to_string(c.last);
    EXPECT_EQ(sub.numBoundaries(), c.count) << what;
    EXPECT_EQ(sub.numElements(), 4 * c.count) << what;
    EXPECT_EQ(sub.nodesPerElem(), 3) << what;
    // The inverse map has one entry for each parent node, so m_inum stays at the parent's 10 even
    // when the sub-mesh has only 4 nodes of its own.
    EXPECT_EQ(sub.m_inum, 10) << what;
    EXPECT_EQ(sub.m_coord, nullptr) << what;
    // This compares pointers: the element table is a view that starts at the parent's row for the
    // first selected boundary, not a copy. The parent must therefore outlive the sub-mesh.
    EXPECT_EQ(sub.m_elem, parent.mesh.getBndElem(c.parentFirst)) << what;
    for (int i = 0; i < c.count; ++i) {
      const BEBoundary& own = sub.m_bndlist[i];
      const BEBoundary& from = parent.mesh.m_bndlist[c.parentFirst + i];
      // Element numbers restart at 0 in the sub-mesh. For 1..3, the parent's boundary 2 starts at
      // element 4 instead of 8, while its region numbers stay those of the parent.
      EXPECT_EQ(own.first_elem, 4 * i) << what;
      EXPECT_EQ(own.num_elem, from.num_elem) << what;
      EXPECT_EQ(own.inner_region, from.inner_region) << what;
      EXPECT_EQ(own.outer_region, from.outer_region) << what;
    }
  }
}

// fmap lists the parent node of each sub-mesh node, in ascending order. Bit i of a bndinfo entry
// stands for the sub-mesh's boundary i, so parent bits are shifted down by the first boundary and
// bits outside the range are dropped. For 1..2, parent node 0 has mask 5 (boundaries 0 and 2),
// which becomes 2.
struct MapCase {
  int first, last;
  std::vector<int> fmap;
  std::vector<int32_t> bndinfo;
};

TEST(SubMeshNodes, MapsBothWaysAndShiftsTheBitmask) {
  const MapCase cases[] = {
      {1, 2, {0, 4, 5, 6, 7, 8, 9}, {2, 1, 1, 1, 3, 2, 2}},
      // Node 7 lies on boundaries 1 and 2; in the sub-mesh of boundary 2 it
      // keeps bit 0 only.
      {2, 1, {0, 7, 8, 9}, {1, 1, 1, 1}},
      {0, 0, {0, 1, 2, 3}, {1, 1, 1, 1}},
      {-3, 99, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {5, 1, 1, 1, 2, 2, 2, 6, 4, 4}},
  };
  Nested3 parent;
  for (const MapCase& c : cases) {
    BESubMesh sub(parent.mesh, c.first, c.last);
    const int n = sub.numNodes();
    EXPECT_EQ(std::vector<int>(sub.m_fmap, sub.m_fmap + n), c.fmap) << c.first;
    EXPECT_EQ(std::vector<int32_t>(sub.m_bndinfo, sub.m_bndinfo + n), c.bndinfo) << c.first;
    // Parent nodes outside the range must map to -1. For 2..1, parent nodes 0, 7, 8 and 9 map to
    // 0, 1, 2 and 3, and the other six stay at -1.
    std::vector<int> inverse(10, -1);
    for (int k = 0; k < n; ++k) {
      inverse[c.fmap[k]] = k;
      EXPECT_EQ(sub.getForwardMapping(k), c.fmap[k]);
    }
    EXPECT_EQ(std::vector<int>(sub.m_imap, sub.m_imap + 10), inverse) << c.first;
  }
}

TEST(SubMeshNodes, TheWholeRangeDropsNodesNoElementUses) {
  // The only element uses nodes 1, 2 and 4 of the files, which are 0, 1 and 3 in memory. The third
  // node belongs to no boundary, so even the full range leaves it out and the last one moves from
  // 3 to 2.
  LoadedMesh parent({"1 1 4 3\n1 1 1 0\n", "1 1 2 4\n", "1 0 0 0\n2 1 0 0\n3 5 5 5\n4 0 1 0\n"});
  BESubMesh sub(parent.mesh, -3, 99);
  EXPECT_EQ(sub.numNodes(), 3);
  EXPECT_EQ(std::vector<int>(sub.m_fmap, sub.m_fmap + 3), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(sub.m_imap[2], -1);
  EXPECT_EQ(sub.elemNode(0, 2), 2);
}

TEST(SubMeshConductivities, ASingleBoundaryGivesEveryNodeItsConductivities) {
  Nested3 parent;
  // The table is indexed by region, and boundary 2 has region 3 inside and region 2 outside. Both
  // values must be set before the sub-mesh is built, because it copies the table then.
  parent.mesh.m_sigma[3] = 1.0;
  parent.mesh.m_sigma[2] = 0.01;
  BESubMesh sub(parent.mesh, 2, 1);
  EXPECT_EQ(sub.numBndNodes(0), sub.numNodes());
  // Node 0 of both meshes is parent node 0, which the parent gives the
  // conductivities of its boundary 0.
  EXPECT_EQ(parent.mesh.outerSigNode(0), 0.0);
  for (int k = 0; k < sub.numNodes(); ++k) {
    EXPECT_EQ(sub.outerSigNode(k), 0.01);
    EXPECT_EQ(sub.innerSigNode(k), 1.0);
    EXPECT_DOUBLE_EQ(sub.averageSigNode(k), 0.505);
  }
}

TEST(SubMeshConductivities, TheTableIsASnapshotAndChangesStayInTheSubMesh) {
  Nested3 parent;
  BESubMesh sub(parent.mesh, 1, 2);
  parent.mesh.m_sigma[1] = 0.5;
  EXPECT_EQ(sub.outerSigBnd(0), 0.2);  // as at construction
  // Giving the outer side 0.0 moves this boundary off region 1 in the sub-mesh's own record. The
  // parent's boundary 1 must still name region 1 afterwards.
  EXPECT_EQ(sub.setOuterSigBnd(0, 0.0), 0);
  EXPECT_EQ(sub.outerSigBnd(0), 0.0);
  EXPECT_EQ(parent.mesh.outerSigBnd(1), 0.5);
  EXPECT_EQ(parent.mesh.m_bndlist[1].outer_region, 1);
  // Region 1 is named by no boundary of the sub-mesh now: claimed there only.
  EXPECT_EQ(sub.setInnerSigBnd(1, 9.0), 0);
  // The inner side was region 3 and now takes the freed region 1, whose entry becomes 9.0. The
  // parent keeps region 3 here and its own 0.5 for region 1, so neither records nor conductivities
  // are shared.
  EXPECT_EQ(sub.m_bndlist[1].inner_region, 1);
  EXPECT_EQ(sub.m_sigma[1], 9.0);
  EXPECT_EQ(parent.mesh.m_sigma[1], 0.5);
  EXPECT_EQ(parent.mesh.m_bndlist[2].inner_region, 3);
}

TEST(SubMeshElements, TheViewHoldsParentIndicesThatElemNodeTranslates) {
  Nested3 parent;
  BESubMesh inner(parent.mesh, 1, 2);
  EXPECT_EQ(inner.getBndElem(1), parent.mesh.getBndElem(2));
  EXPECT_EQ(inner.getBndElem(1)[3][0], 7);  // the parent's "12 8 10 9"
  // Element 7 is the fourth of the second boundary (4 + 3). Its first corner is parent node 7,
  // which stands at position 4 of the forward map 0, 4, 5, 6, 7, 8, 9.
  EXPECT_EQ(inner.elemNode(7, 0), 4);
  EXPECT_EQ(inner.numBndElem(1), 4);

  BESubMesh last(parent.mesh, 2, 1);
  // Parent elements 8..11 on parent nodes 0, 7, 8, 9.
  const std::vector<std::vector<int>> rows = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
  for (int e = 0; e < 4; ++e) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(last.elemNode(e, k), rows[e][k]) << e << " " << k;
  }
}

TEST(SubMeshElements, CoordinatesComeFromTheParent) {
  Nested3 parent;
  BESubMesh sub(parent.mesh, 2, 1);
  double x, y, z;
  sub.getNodeCoord(3, x, y, z);  // parent node 9
  EXPECT_EQ(std::vector<double>({x, y, z}), (std::vector<double>{10, 100, -10}));
  double ex[3], ey[3], ez[3];
  // The corners must come out in the element's own order, 0, 9, 7, not sorted by node. In this
  // mesh parent node n lies at (n+1, 10(n+1), -(n+1)), so a wrong node shows in every coordinate.
  sub.getElemCoord(1, ex, ey, ez);  // parent nodes 0, 9, 7
  EXPECT_EQ(std::vector<double>(ex, ex + 3), (std::vector<double>{1, 10, 8}));
  EXPECT_EQ(std::vector<double>(ey, ey + 3), (std::vector<double>{10, 100, 80}));
  EXPECT_EQ(std::vector<double>(ez, ez + 3), (std::vector<double>{-1, -10, -8}));
}

TEST(SubMeshFiles, LoadFailsSilentlyAndSaveWritesSubMeshNumbering) {
  Nested3 parent;
  parent.mesh.m_sigma[3] = 1.0;
  BESubMesh sub(parent.mesh, 2, 1);
  // A sub-mesh refuses to load: the status is 1, nothing is printed and its 4 nodes remain.
  const LoadResult result = loadCaptured(sub, kNested3);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(sub.numNodes(), 4);
  TempDir dir;
  const std::string base = dir.file("inner");
  ASSERT_EQ(sub.save(base.c_str()), 0);
  // The first element is written as 0, although it is element 8 of the parent, while regions 3 and
  // 2 keep the parent's numbers.
  EXPECT_EQ(readWholeFile(base + ".bei"), "1 4 4 3\n0 4 3 (1) 2 (0.2)\n");
  // Element numbers start at 0 but corner nodes at 1, so the last row, 2 4 3, is the sub-mesh's
  // nodes 1, 3, 2.
  EXPECT_EQ(readWholeFile(base + ".bee"), "0 1 2 3\n1 1 4 2\n2 1 3 4\n3 2 4 3\n");
  EXPECT_EQ(readWholeFile(base + ".bec"), "0 1 10 -1\n1 8 80 -8\n2 9 90 -9\n3 10 100 -10\n");
}

// Flattens the corner nodes of all elements into one list, in the numbering of the mesh passed in,
// so that two states or two meshes can be compared at once.
std::vector<int> allElementNodes(BEMesh& mesh) {
  std::vector<int> nodes;
  for (int e = 0; e < mesh.numElements(); ++e) {
    for (int k = 0; k < mesh.nodesPerElem(); ++k) nodes.push_back(mesh.elemNode(e, k));
  }
  return nodes;
}

TEST(SubMeshOwnership, DestroyingSubMeshesLeavesTheParentWhole) {
  Nested3 parent;
  const std::vector<int> before = allElementNodes(parent.mesh);
  {
    BESubMesh whole(parent.mesh, 0, 2);
    BESubMesh middle(parent.mesh, 1, 1);
    // Every parent node is used by some element, so over the full range the node map is the
    // identity and both lists agree. The enclosing block ends both sub-meshes before the parent is
    // checked again.
    EXPECT_EQ(allElementNodes(whole), before);
  }
  EXPECT_EQ(allElementNodes(parent.mesh), before);
  double x, y, z;
  parent.mesh.getNodeCoord(9, x, y, z);
  EXPECT_EQ(x, 10.0);
}

TEST(SubMeshOwnership, AFailedAllocationReleasesWhatTheConstructionHeld) {
  Nested3 parent;
  const std::vector<int> before = allElementNodes(parent.mesh);
  int skip = 0;
  // Each round lets skip array allocations succeed and fails the next one, until a construction
  // completes without reaching the failure. Rounds 0 to 3 throw and round 4 succeeds, so the final
  // value of skip counts the constructor's array allocations; adding one there changes the
  // expected 4.
  for (;; ++skip) {
    bool threw = false;
    failArrayAllocationAfter(skip);
    try {
      BESubMesh sub(parent.mesh, 1, 2);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = endArrayAllocationFailure();
    EXPECT_EQ(threw, failed) << skip;
    // A construction that stops halfway must not free or alter the element rows, which belong to
    // the parent.
    EXPECT_EQ(allElementNodes(parent.mesh), before) << skip;
    if (!failed) break;
  }
  EXPECT_EQ(skip, 4);  // records, inverse map, forward map, bitmask
}

// The call gets the parent as well, since some cases must damage its element table to reach a
// check inside the sub-mesh.
struct SubStopCase {
  std::function<void(BEMesh&, BESubMesh&)> call;
  std::string file, function, condition;
};

// Output arguments for the calls below; at namespace scope the lambdas can use them without a
// capture.
double xs[3], ys[3], zs[3];
double x, y, z;

TEST(SubMeshDeathTest, StopsNameConditionAndFunction) {
  const std::string cpp = "src/mesh/bemmesh.cpp";
  const std::string nodeCoord =
      "virtual void BESubMesh::getNodeCoord(int, double&, double&, double&)";
  const std::string elemCoord =
      "virtual void BESubMesh::getElemCoord(int, double*, double*, double*)";
  const std::string elemNode = "virtual int BESubMesh::elemNode(int, int)";
  // The expected texts repeat the asserted expressions and signatures, so rewording an assertion
  // means changing them here too. Both a bad element and a bad corner stop at this one condition.
  const std::string elemCondition = "el>=0 && el<m_enum && nd>=0 && nd<m_node_per_elem";
  // The sub-mesh of boundary 2: 4 nodes, 4 elements; its element 0 is the
  // parent's element 8.
  const SubStopCase cases[] = {
      {[](BEMesh&, BESubMesh& s) { s.getNodeCoord(4, x, y, z); }, cpp, nodeCoord,
       "n>=0 && n<m_cnum"},
      {[](BEMesh&, BESubMesh& s) { s.getNodeCoord(-1, x, y, z); }, cpp, nodeCoord,
       "n>=0 && n<m_cnum"},
      {[](BEMesh&, BESubMesh& s) { s.getElemCoord(4, xs, ys, zs); }, cpp, elemCoord,
       "e>=0 && e<m_enum"},
      {[](BEMesh&, BESubMesh& s) { s.getElemCoord(0, xs, ys, nullptr); }, cpp, elemCoord,
       "x && y && z"},
      {[](BEMesh&, BESubMesh& s) { s.elemNode(4, 0); }, cpp, elemNode, elemCondition},
      {[](BEMesh&, BESubMesh& s) { s.elemNode(0, 3); }, cpp, elemNode, elemCondition},
      {[](BEMesh& p, BESubMesh& s) {
         // Row 8 of the parent is row 0 of the view, so the sub-mesh sees this write. 10 is the
         // first index past the parent's nodes and would read beyond the inverse map.
         p.m_elem[8][0] = 10;
         s.elemNode(0, 0);
       },
       cpp, elemNode, "nd>=0 && nd<m_inum"},
      {[](BEMesh& p, BESubMesh& s) {
         p.m_elem[8][0] = -1;
         s.elemNode(0, 0);
       },
       cpp, elemNode, "nd>=0 && nd<m_inum"},
      {[](BEMesh& p, BESubMesh& s) {
         // 2 is a valid parent index and passes the first check, but its inverse map entry is -1,
         // so the second check stops it.
         p.m_elem[8][0] = 2;  // a parent node outside the sub-mesh
         s.elemNode(0, 0);
       },
       cpp, elemNode, "nmap>=0 && nmap<m_cnum"},
      {[](BEMesh&, BESubMesh& s) { s.getForwardMapping(4); }, "src/mesh/bemmesh.h",
       "int BESubMesh::getForwardMapping(int)", "n>=0 && n<m_cnum"},
      // The inherited queries check the sub-mesh's own counts.
      {[](BEMesh&, BESubMesh& s) { s.numBndElem(1); }, cpp, "int BEMesh::numBndElem(int)",
       "b<m_bnum && b>=0"},
  };
  Nested3 parent;
  BESubMesh sub(parent.mesh, 2, 1);
  for (const SubStopCase& c : cases) {
    // Each call runs in a child process, so the damage a case does to the parent's table does not
    // reach the next case, and all can share one parent and sub-mesh.
    EXPECT_DEATH(c.call(parent.mesh, sub), assertionPattern(c.file, c.function, c.condition))
        << c.function << " / " << c.condition;
  }
}

}  // namespace
