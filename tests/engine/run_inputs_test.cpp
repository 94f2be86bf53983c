// The inputs both programs take alike: conductivity arguments, the element
// type, the interface of -o, and the scans for a node without conductivity
// and for an interface whose nodes are not numbered first.
#include "engine/run_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "mesh/mesh_test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const char* const kTen = SURFCOEF_TEST_DATA "/forward/ten";
const char* const kTetra = SURFCOEF_TEST_DATA "/cli/tetra";
const char* const kInterleaved = SURFCOEF_TEST_DATA "/forward/interleaved";

TEST(ConductivityArguments, StopAtTheFirstRefusalWithTheAppliedOnesKept) {
  BEMesh mesh(0.2);
  std::string first = "1=0.5", bad = "2=-1", last = "3=0.7";
  char* args[] = {&first[0], &bad[0], &last[0]};
  std::string error;
  CaptureStdout();
  EXPECT_EQ(applyConductivityArguments(mesh, args, 3, error), 1);
  EXPECT_EQ(GetCapturedStdout(), "Setting Sigma 1 to 0.5\n");
  EXPECT_EQ(error, "Failed to set sigma for argument: 2=-1");
  EXPECT_EQ(mesh.m_sigma[1], 0.5);
  EXPECT_EQ(mesh.m_sigma[3], 0.2);
  CaptureStdout();
  EXPECT_EQ(applyConductivityArguments(mesh, args + 2, 1, error), 0);
  GetCapturedStdout();
  EXPECT_EQ(mesh.m_sigma[3], 0.7);
}

TEST(ElementType, OnlyTrianglesWithShapeFunctionsAreTaken) {
  BEMesh ten(0.2), tetra(0.2);
  ASSERT_EQ(loadCaptured(ten, kTen).status, 0);
  ASSERT_EQ(loadCaptured(tetra, kTetra).status, 0);
  std::string error;
  EXPECT_EQ(checkElementType(ten, error), 1);
  EXPECT_EQ(error, "Elements of 10 nodes are not supported (only 3- and 6-node triangles)");
  error.clear();
  EXPECT_EQ(checkElementType(tetra, error), 0);
  EXPECT_EQ(error, "");
}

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
