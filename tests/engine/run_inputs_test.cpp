// The inputs the programs check alike: the interface of -o, and the scans for
// a node without conductivity and for an interface whose nodes are not
// numbered first.
#include "engine/run_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "mesh/mesh_test_support.h"

namespace {

const char* const kTetra = SURFCOEF_TEST_DATA "/cli/tetra";
const char* const kInterleaved = SURFCOEF_TEST_DATA "/forward/interleaved";

TEST(InterfaceBoundary, MapsTheOptionValueOntoABoundary) {
  BEMesh one(0.2), two(0.2);
  ASSERT_EQ(loadCaptured(one, kTetra).status, 0);
  ASSERT_EQ(loadCaptured(two, kInterleaved).status, 0);
  struct Case {
    const BEMesh* mesh;
    long value;
    int boundary;
  };
  const Case cases[] = {{&two, 1, 0},  {&two, 2, 1},   {&two, 9, 1},
                        {&two, 0, -1}, {&two, -3, -1}, {&one, 1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(interfaceBoundary(*c.mesh, c.value), c.boundary) << c.value;
  }
}

TEST(NodeWithoutConductivity, IsTheFirstWhoseSidesAreBothZero) {
  BEMesh tetra(0.2);
  ASSERT_EQ(loadCaptured(tetra, kTetra).status, 0);
  EXPECT_EQ(firstNodeWithoutConductivity(tetra), -1);
  tetra.m_sigma[1] = 0.0;  // the inside; the outside is region 0
  EXPECT_EQ(firstNodeWithoutConductivity(tetra), 0);
}

TEST(MisnumberedInterfaceNode, IsTheFirstInnerNodeOffTheInterface) {
  BEMesh interleaved(0.2);
  ASSERT_EQ(loadCaptured(interleaved, kInterleaved).status, 0);
  BESubMesh whole(interleaved, 0, 2);
  const int node = firstMisnumberedInterfaceNode(whole);
  ASSERT_EQ(node, 1);
  EXPECT_EQ(misnumberedInterfaceMessage(whole, node, 0),
            "Node 2 comes before the last node of boundary 1 but does not lie on it: the "
            "modified equations need the nodes numbered boundary by boundary");
  BESubMesh inner(interleaved, 1, 2);  // one boundary: its nodes are all on it
  EXPECT_EQ(firstMisnumberedInterfaceNode(inner), -1);
}

}  // namespace
