// The inputs both programs take alike: conductivity arguments, the element
// type, the interface of -o, and the scans for a node without conductivity
// and for an interface whose nodes are not numbered first.
#include "engine/run_inputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::unique_ptr<BEMesh> loadFixture(const std::string& path) {
  std::unique_ptr<BEMesh> mesh(new BEMesh(0.2));
  CaptureStdout();
  EXPECT_EQ(mesh->load(path.c_str()), 0) << path;
  GetCapturedStdout();
  return mesh;
}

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
  std::unique_ptr<BEMesh> ten = loadFixture(SURFCOEF_TEST_DATA "/forward/ten");
  std::unique_ptr<BEMesh> tetra = loadFixture(SURFCOEF_TEST_DATA "/cli/tetra");
  std::string error;
  EXPECT_EQ(checkElementType(*ten, error), 1);
  EXPECT_EQ(error, "Elements of 10 nodes are not supported (only 3- and 6-node triangles)");
  error.clear();
  EXPECT_EQ(checkElementType(*tetra, error), 0);
  EXPECT_EQ(error, "");
}

TEST(InterfaceBoundary, MapsTheOptionValueOntoABoundary) {
  std::unique_ptr<BEMesh> one = loadFixture(SURFCOEF_TEST_DATA "/cli/tetra");
  std::unique_ptr<BEMesh> two = loadFixture(SURFCOEF_TEST_DATA "/forward/interleaved");
  struct Case {
    const BEMesh* mesh;
    long value;
    int boundary;
  };
  const Case cases[] = {{two.get(), 1, 0},  {two.get(), 2, 1}, {two.get(), 9, 1},
                        {two.get(), 0, -1}, {two.get(), -3, -1}, {one.get(), 1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(interfaceBoundary(*c.mesh, c.value), c.boundary) << c.value;
  }
}

TEST(NodeWithoutConductivity, IsTheFirstWhoseSidesAreBothZero) {
  std::unique_ptr<BEMesh> tetra = loadFixture(SURFCOEF_TEST_DATA "/cli/tetra");
  EXPECT_EQ(firstNodeWithoutConductivity(*tetra), -1);
  tetra->m_sigma[1] = 0.0;  // the inside; the outside is region 0
  EXPECT_EQ(firstNodeWithoutConductivity(*tetra), 0);
}

TEST(MisnumberedInterfaceNode, IsTheFirstInnerNodeOffTheInterface) {
  std::unique_ptr<BEMesh> interleaved = loadFixture(SURFCOEF_TEST_DATA "/forward/interleaved");
  BESubMesh whole(*interleaved, 0, 2);
  const int node = firstMisnumberedInterfaceNode(whole);
  ASSERT_EQ(node, 1);
  EXPECT_EQ(misnumberedInterfaceMessage(whole, node, 0),
            "Node 2 comes before the last node of boundary 1 but does not lie on it: the "
            "modified equations need the nodes numbered boundary by boundary");
  BESubMesh inner(*interleaved, 1, 2);  // one boundary: its nodes are all on it
  EXPECT_EQ(firstMisnumberedInterfaceNode(inner), -1);
}

}  // namespace
