// The set-up of a run on a model: the mesh with its summary line, its
// element type, and the conductivity arguments applied to its region table.
#include "engine/bem_engine_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh/mesh_test_support.h"
#include "support/assert_text.h"
#include "support/threadsafe_death_tests.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Checks how a model is prepared for a run: region=value arguments go into the mesh's m_sigma
// table, the element type is tested, and loadModel chains the load, that test and the arguments.
// Each test builds its own BEMesh with 0.2 as the default conductivity and compares return codes,
// error strings and, where a call prints, the captured text. A capture has to be closed before the
// next one on the same stream starts.
const char* const kTen = SURFCOEF_TEST_DATA "/forward/ten";
const char* const kTetra = SURFCOEF_TEST_DATA "/cli/tetra";

// Sigma is compared with ==, so the parsed text has to give the very double of the literal: " 7=
// 2e-1" must store exactly 0.2.
struct SigmaCase {
  std::string arg;
  int region;    // -1 when refused
  double sigma;
};

TEST(SetSigma, AppliesOrRefusesOneArgument) {
  // The region is read leniently: "=0.3" and "x=0.3" give 0, and "2.5=1" gives 2. The value may
  // have trailing text, as in "0.3V", but must be finite and above zero. 4294967299 is 2^32 + 3,
  // so a region cut to 32 bits would pass as 3. A number of 1100 fives is beyond the largest
  // double, about 1.8e308, and is refused like "inf".
  const SigmaCase cases[] = {
      {"3=0.33", 3, 0.33},   {"=0.3", 0, 0.3},     {"x=0.3", 0, 0.3},   {"2.5=1", 2, 1.0},
      {"1=0.3V", 1, 0.3},    {" 7= 2e-1", 7, 0.2}, {"19=5", 19, 5.0},   {"20=1", -1, 0},
      {"-1=1", -1, 0},       {"1=0", -1, 0},       {"1=-0.5", -1, 0},   {"1=abc", -1, 0},
      {"1=nan", -1, 0},      {"1=inf", -1, 0},     {"1=-inf", -1, 0},   {"1", -1, 0},
      {"4294967299=1", -1, 0}, {"1=" + std::string(1100, '5'), -1, 0},
  };
  for (const SigmaCase& c : cases) {
    BEMesh mesh(0.2);
    // setSigma takes a writable char*, and the case is const, so it gets a copy; the case's own
    // text then serves to show that the copy came back unchanged.
    std::string arg = c.arg;
    CaptureStdout();
    int result = setSigma(mesh, &arg[0]);
    std::string out = GetCapturedStdout();
    if (c.region < 0) {
      EXPECT_EQ(result, 1) << c.arg;
      EXPECT_EQ(out, "") << c.arg;
      // A refusal must leave the table as the constructor set it: 0.2 in regions 1 and up, 0 in
      // region 0.
      for (int r = 1; r < kNumRegions; ++r) EXPECT_EQ(mesh.m_sigma[r], 0.2) << c.arg;
      EXPECT_EQ(mesh.m_sigma[0], 0.0) << c.arg;
    } else {
      EXPECT_EQ(result, 0) << c.arg;
      EXPECT_EQ(mesh.m_sigma[c.region], c.sigma) << c.arg;
      char line[64];
      std::snprintf(line, sizeof line, "Setting Sigma %d to %g\n", c.region, c.sigma);
      EXPECT_EQ(out, line) << c.arg;
    }
    EXPECT_EQ(arg, c.arg);  // the argument itself is not changed
  }
}

// A null argument breaks a precondition and ends the process in an assertion, whereas malformed
// text only makes setSigma return 1.
TEST(SetSigmaDeathTest, ArgumentMustBeGiven) {
  BEMesh mesh(0.2);
  EXPECT_DEATH(setSigma(mesh, nullptr),
               assertionPattern("bem_engine", "int setSigma(BEMesh&, char*)", "data"));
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
  // Passes the third argument alone. That it now applies shows region 3 kept 0.2 above because the
  // first call stopped at "2=-1", not because "3=0.7" is unusable.
  EXPECT_EQ(applyConductivityArguments(mesh, args + 2, 1, error), 0);
  GetCapturedStdout();
  EXPECT_EQ(mesh.m_sigma[3], 0.7);
}

// Region 1 of the tetrahedron is its one conducting region: an argument
// that sets it counts, even to the default value, and one for a region the
// mesh does not name or for the outside does not.
TEST(ConductivityArguments, NameTheConductingRegionsTheyLeaveOut) {
  BEMesh tetra(0.2);
  ASSERT_EQ(loadCaptured(tetra, kTetra).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<int> missing;
  };
  // An argument that would be refused, such as "1=abc", does not count as naming its region, so
  // region 1 is still reported.
  const Case cases[] = {{{}, {1}}, {{"1=0.2"}, {}}, {{"2=0.5", "0=1"}, {1}},
                        {{"2=0.5", "1=0.33"}, {}}, {{"1=abc"}, {1}}};
  // Taken by value, because the char* list needs writable strings. With no arguments the count is
  // 0 and data() may be null.
  for (Case c : cases) {
    std::vector<char*> args;
    for (std::string& a : c.args) args.push_back(&a[0]);
    EXPECT_EQ(regionsWithoutArgument(tetra, args.data(), static_cast<int>(args.size())), c.missing)
        << testing::PrintToString(c.args);
  }
}

TEST(ElementType, OnlyTrianglesWithShapeFunctionsAreTaken) {
  BEMesh ten(0.2), tetra(0.2);
  ASSERT_EQ(loadCaptured(ten, kTen).status, 0);
  ASSERT_EQ(loadCaptured(tetra, kTetra).status, 0);
  std::string error;
  EXPECT_EQ(checkElementType(ten, error), 1);
  EXPECT_EQ(error, "Elements of 10 nodes are not supported (only 3- and 6-node triangles)");
  // Cleared so that the empty string expected below shows that an accepted type writes no error.
  error.clear();
  EXPECT_EQ(checkElementType(tetra, error), 0);
  EXPECT_EQ(error, "");
}

// Each step runs only when the one before it succeeded: the summary line
// after the load, the conductivity arguments after the element type.
TEST(LoadModel, StopsAtTheFirstStepThatFails) {
  const std::string tetraLine = "Mesh loaded: 4 nodes, 4 elements, 3 nodes/element, 1 boundaries\n";
  struct Case {
    const char* mesh;
    std::vector<std::string> conductivities;
    ModelStatus status;
    std::string out, error;
  };
  // A failed load reports on standard output and leaves error empty; a refusal fills error
  // instead. "1=0.5" is valid in the ten-node case, yet no "Setting Sigma" line is expected, since
  // the element type is tested first. In the third case "2=x" ends the run before "3=1" is
  // applied.
  const Case cases[] = {
      {SURFCOEF_TEST_DATA "/cli/missing", {"1=0.5"}, ModelStatus::kMeshNotLoaded,
       "mesh: failed to open info file\n", ""},
      {kTen, {"1=0.5"}, ModelStatus::kRefused,
       "Mesh loaded: 10 nodes, 1 elements, 10 nodes/element, 1 boundaries\n",
       "Elements of 10 nodes are not supported (only 3- and 6-node triangles)"},
      {kTetra, {"1=0.5", "2=x", "3=1"}, ModelStatus::kRefused,
       tetraLine + "Setting Sigma 1 to 0.5\n", "Failed to set sigma for argument: 2=x"},
      {kTetra, {"1=0.5"}, ModelStatus::kLoaded, tetraLine + "Setting Sigma 1 to 0.5\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = c.conductivities;
    std::vector<char*> args;
    for (std::string& text : texts) args.push_back(&text[0]);
    BEMesh mesh(0.2);
    std::string error;
    CaptureStdout();
    CaptureStderr();
    const ModelStatus status =
        loadModel(mesh, {c.mesh, args.data(), static_cast<int>(args.size())}, error);
    GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), c.out) << c.mesh;
    EXPECT_EQ(status, c.status) << c.mesh;
    EXPECT_EQ(error, c.error) << c.mesh;
  }
}

}  // namespace
