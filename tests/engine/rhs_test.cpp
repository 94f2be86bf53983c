// Dipole potentials in an unbounded medium, the right-hand side of the
// modified equations, and vector files.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "engine/bem_engine.h"
#include "support/assert_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/threadsafe_death_tests.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A one-boundary mesh of the given nodes (no elements are needed for the
// potentials) with inner conductivity inner and outer conductivity outer.
struct PointMesh {
  BEMesh mesh{0.2};
  // The coordinates are a flat list of x, y, z triples, so six numbers make two nodes. The inner
  // conductivity is stored at index 1 and the outer at index 0.
  PointMesh(std::vector<double> coords, double inner, double outer) {
    mesh.m_bnum = 1;
    mesh.m_cnum = static_cast<int>(coords.size() / 3);
    mesh.m_node_per_elem = 3;
    mesh.m_coord = new double[coords.size()];
    std::copy(coords.begin(), coords.end(), mesh.m_coord);
    mesh.m_bndlist = new BEBoundary[1]{{0, 0, 1, 0}};
    mesh.m_sigma[1] = inner;
    mesh.m_sigma[0] = outer;
  }
};

TEST(Potunbound, IsTheDipolePotentialOverTheAverageConductivity) {
  PointMesh points({0, 0, 2, 0, 3, 0}, 1.0, 0.0);  // average conductivity 0.5
  Dipole dip{0, 0, 0, 0, 0, 1};
  DFVector pot(2);
  addPotunbound(pot, points.mesh, dip, 1.0);
  // The potential is the moment times the offset, over 4 pi, the average conductivity and the
  // distance cubed. The node is 2 away along the moment, which gives 2 / (4 pi * 0.5 * 8) =
  // 0.0397887.
  EXPECT_NEAR(pot[0], 2 / (4 * M_PI * 0.5 * 8), 1e-15);
  EXPECT_NEAR(pot[0], 0.0397887, 1e-7);
  EXPECT_EQ(pot[1], 0.0);  // perpendicular to the moment
  // addPotunbound adds to what the vector holds, scaled by its last argument: a second call
  // doubles the value, and a call with -2 brings it back to 0.
  addPotunbound(pot, points.mesh, dip, 1.0);
  EXPECT_NEAR(pot[0], 2 * 0.0397887357729738, 1e-15);
  addPotunbound(pot, points.mesh, dip, -2.0);
  EXPECT_NEAR(pot[0], 0.0, 1e-15);
  // setPotunbound replaces the contents instead of adding, so the 5 must become 0.
  pot[1] = 5;
  setPotunbound(points.mesh, pot, dip);
  EXPECT_NEAR(pot[0], 0.0397887357729738, 1e-15);
  EXPECT_EQ(pot[1], 0.0);
}

// The offset and the distance are both zero, so the division has no finite result. The call still
// returns normally, which leaves the check to the caller.
TEST(Potunbound, DipoleOnANodeGivesANonFiniteValue) {
  PointMesh points({1, 1, 1}, 1.0, 0.0);
  Dipole dip{1, 1, 1, 1, 0, 0};
  DFVector pot(1);
  addPotunbound(pot, points.mesh, dip, 1.0);
  EXPECT_FALSE(std::isfinite(pot[0]));
}

TEST(PotunboundDeathTest, SizeAndConductivityPreconditions) {
  // The expected assertion text includes the full signature, so a change to the parameters of
  // addPotunbound must be repeated here.
  const char* function = "void addPotunbound(DFVector&, BEMesh&, Dipole&, double)";
  PointMesh points({0, 0, 2}, 1.0, 0.0);
  Dipole dip{0, 0, 0, 0, 0, 1};
  DFVector wrong(2);
  EXPECT_DEATH(addPotunbound(wrong, points.mesh, dip, 1.0),
               assertionPattern("bem_engine", function, "pot._size==mesh.numNodes()"));
  // Both conductivities are 0, so their average, the divisor, is 0 as well.
  PointMesh insulated({0, 0, 2}, 0.0, 0.0);
  DFVector pot(1);
  EXPECT_DEATH(addPotunbound(pot, insulated.mesh, dip, 1.0),
               assertionPattern("bem_engine", function, "sa!=0.0"));
}

TEST(DipoleRHS, WithoutTheIsolatedProblemNothingIsTouched) {
  // The state is shared by the whole process. It is moved aside and put back at the end, so this
  // test sees an empty state and later ones see what was there before.
  IpaState saved = std::move(ipaState);
  ipaState = IpaState();
  PointMesh points({0, 0, 2}, 1.0, 0.0);
  DFVector rhs(1), phi3(1);
  rhs[0] = 7;
  Dipole dip{0, 0, 0, 0, 0, 1};
  CaptureStdout();
  computeDipoleRHS(points.mesh, rhs, phi3, dip);
  EXPECT_EQ(GetCapturedStdout(), "Mesh not initialized!\n");
  EXPECT_EQ(rhs[0], 7.0);
  ipaState = std::move(saved);
}

TEST(VectorFiles, WriteOneValuePerLineAndReadThemBack) {
  TempDir dir;
  std::string path = dir.file("v.txt");
  DFVector v(3);
  v[0] = 1.0 / 3;
  v[1] = -2;
  v[2] = 1e-20;
  EXPECT_EQ(writeVector(path.c_str(), &v), 0);
  EXPECT_EQ(readWholeFile(path), "0.333333\n-2\n1e-20\n");
  DFVector back(3);
  EXPECT_EQ(readVector(path.c_str(), &back), 0);
  // The file keeps six significant digits, so 1/3 comes back as 0.333333.
  EXPECT_EQ(back[0], 0.333333);
  EXPECT_EQ(back[2], 1e-20);
}

struct ReadCase {
  std::string text;
  int result;
  std::vector<double> values;  // what the 3-element vector holds afterwards
};

// Elements start at 9, which marks those that were not read. Extra numbers in the file are
// ignored, while too few give 1 and keep the values read so far. Reading stops at the first bad
// word: after "x" the 3 is not taken.
TEST(VectorFiles, ReadTakesAsManyValuesAsTheVectorHas) {
  const ReadCase cases[] = {
      {"1 2 3\n", 0, {1, 2, 3}},
      {"1\n2\n3\n4\n5\n", 0, {1, 2, 3}},
      {"1\n2\n", 1, {1, 2, 9}},
      {"1\nx\n3\n", 1, {1, 9, 9}},
  };
  TempDir dir;
  std::string path = dir.file("v.txt");
  for (const ReadCase& c : cases) {
    writeTextFile(path, c.text);
    DFVector v(3);
    for (int i = 0; i < 3; ++i) v[i] = 9;
    EXPECT_EQ(readVector(path.c_str(), &v), c.result) << c.text;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], c.values[i]) << c.text;
  }
}

TEST(VectorFiles, EmptyVectorsMissingFilesAndFullDisks) {
  TempDir dir;
  std::string path = dir.file("v.txt");
  DFVector empty(0), v(2);
  EXPECT_EQ(writeVector(path.c_str(), &empty), 1);
  EXPECT_EQ(readVector(path.c_str(), &empty), 1);
  EXPECT_EQ(writeVector(nullptr, &v), 1);
  EXPECT_EQ(readVector(path.c_str(), nullptr), 1);
  CaptureStderr();
  // The file does not exist, because the earlier write of an empty vector was refused.
  EXPECT_EQ(readVector(path.c_str(), &v), 1);
  EXPECT_EQ(GetCapturedStderr(), "fopen: No such file or directory\n");
  // On Linux /dev/full opens normally but fails writes with a full-disk error. Such short output
  // may sit in a buffer until the file is flushed or closed, so a failure at that point has to
  // count too.
  EXPECT_EQ(writeVector("/dev/full", &v), 1);
}

}  // namespace
