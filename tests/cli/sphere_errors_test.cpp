// sphere_errors: the error measures of a forward solution on the sphere
// model, from surfsolve's potential files, and its refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cli/cli_support.h"
#include "support/temp_dir.h"

namespace {

constexpr int kOuterNodes = 162;  // grade 2: 10 * 16 + 2 nodes per sphere

const char kDipoles[] =
    "2\n"
    "1 0.13 0.2 0.36 0.31 0.47 0.83\n"
    "2 0.12 0.185 0.325 0.83 -0.55 0\n";

ProgramRun runSphereErrors(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(SURFCOEF_BUILD_DIR "/sphere_errors", "sphere_errors", args, cwd);
}

// The first count lines of a text.
std::string firstLines(const std::string& text, int count) {
  std::istringstream lines(text);
  std::string line, kept;
  for (int k = 0; k < count && std::getline(lines, line); ++k) kept += line + "\n";
  return kept;
}

struct DipoleErrors {
  int dipole;
  double rdm;
  double mag;
};

std::vector<DipoleErrors> parseErrors(const std::string& out) {
  std::vector<DipoleErrors> errors;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    DipoleErrors e;
    if (std::sscanf(line.c_str(), "dipole %d %lf %lf", &e.dipole, &e.rdm, &e.mag) == 3) {
      errors.push_back(e);
    }
  }
  return errors;
}

// Three shells of grade 2, two dipoles, and surfsolve's potentials s.pot.
class SphereErrors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    generateSpheres(dir_->path(), {"-g", "2", "shells"});
    writeTextFile(dir_->file("dip.txt"), kDipoles);
    const std::vector<std::string> args = {"-o",      "3",     "-p",       "s",    "shells",
                                           "dip.txt", "1=1.0", "2=0.0125", "3=1.0"};
    ProgramRun r = runProgram(SURFCOEF_BUILD_DIR "/surfsolve", "surfsolve", args, dir_->path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  static void TearDownTestSuite() { delete dir_; }
  static ProgramRun run(const std::vector<std::string>& args) {
    return runSphereErrors(args, dir_->path());
  }
  static TempDir* dir_;
};
TempDir* SphereErrors::dir_ = nullptr;

TEST_F(SphereErrors, MeasuresEachDipoleOfTheSolution) {
  ProgramRun r = run({"shells", "dip.txt", "s.pot"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<DipoleErrors> errors = parseErrors(r.out);
  ASSERT_EQ(errors.size(), 2u) << r.out;
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(errors[d].dipole, d + 1);
    // Linear grade-2 spheres with the solid-angle correction: a few percent
    // in shape, 10 to 20 percent low in magnitude at these eccentricities.
    EXPECT_GT(errors[d].rdm, 0.0);
    EXPECT_LT(errors[d].rdm, 0.1);
    EXPECT_GT(errors[d].mag, 0.7);
    EXPECT_LT(errors[d].mag, 1.0);
  }
}

TEST_F(SphereErrors, OuterNodesAloneGiveTheSameMeasures) {
  writeTextFile(dir_->file("outer.pot"),
                firstLines(readWholeFile(dir_->file("s.pot")), kOuterNodes));
  ProgramRun outer = run({"shells", "dip.txt", "outer.pot"});
  ASSERT_EQ(outer.status, 0) << outer.out << outer.err;
  std::vector<DipoleErrors> fromOuter = parseErrors(outer.out);
  std::vector<DipoleErrors> fromAll = parseErrors(run({"shells", "dip.txt", "s.pot"}).out);
  ASSERT_EQ(fromOuter.size(), 2u);
  ASSERT_EQ(fromAll.size(), 2u);
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(fromOuter[d].rdm, fromAll[d].rdm);
    EXPECT_EQ(fromOuter[d].mag, fromAll[d].mag);
  }
}

TEST_F(SphereErrors, OtherShellsGiveOtherMeasures) {
  ProgramRun r = run({"-c", "1,1,1", "shells", "dip.txt", "s.pot"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<DipoleErrors> homogeneous = parseErrors(r.out);
  std::vector<DipoleErrors> layered = parseErrors(run({"shells", "dip.txt", "s.pot"}).out);
  ASSERT_EQ(homogeneous.size(), 2u);
  ASSERT_EQ(layered.size(), 2u);
  for (int d = 0; d < 2; ++d) EXPECT_GT(homogeneous[d].rdm, 2 * layered[d].rdm);
}

TEST_F(SphereErrors, BadInputsAreRefused) {
  writeTextFile(dir_->file("short.pot"), firstLines(readWholeFile(dir_->file("s.pot")), 10));
  std::string zeros;
  for (int node = 0; node < kOuterNodes; ++node) zeros += "0 0 \n";
  writeTextFile(dir_->file("zero.pot"), zeros);
  writeTextFile(dir_->file("outside.txt"), "2\n1 0 0 0.1 1 0 0\n2 0 0.9 0 1 0 0\n");
  writeTextFile(dir_->file("nomoment.txt"), "1\n1 0 0 0.1 0 0 0\n");
  std::filesystem::create_directory(dir_->file("folder"));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"shells", "dip.txt"}, "usage: sphere_errors"},
      {{"-x", "shells", "dip.txt", "s.pot"}, "usage: sphere_errors"},
      {{"-r", "1,0.9", "shells", "dip.txt", "s.pot"}, "one conductivity per radius"},
      {{"-c", "1,-1,1", "shells", "dip.txt", "s.pot"}, "not a list of positive numbers"},
      {{"nomesh", "dip.txt", "s.pot"}, "cannot load the mesh nomesh"},
      {{"shells", "nodip.txt", "s.pot"}, "cannot read the dipoles"},
      {{"shells", "dip.txt", "short.pot"}, "short.pot has 10 rows"},
      {{"shells", "dip.txt", "none.pot"}, "cannot open none.pot"},
      {{"-r", "0.87,0.92,1", "shells", "dip.txt", "s.pot"},
       "the radii must decrease from the outer sphere inwards, not 0.87,0.92,1"},
      {{"-r", "1,0.92,0.92", "shells", "dip.txt", "s.pot"},
       "the radii must decrease from the outer sphere inwards, not 1,0.92,0.92"},
      {{"-r", "0.5,0.4,0.3", "shells", "dip.txt", "s.pot"},
       "node 1 lies 1 from the centre, outside the outer sphere of radius 0.5"},
      {{"shells", "outside.txt", "s.pot"},
       "dipole 2 lies 0.9 from the centre, not inside the innermost sphere of radius 0.87"},
      {{"shells", "nomoment.txt", "s.pot"}, "dipole 1 has a zero moment"},
      {{"shells", "dip.txt", "zero.pot"},
       "the potentials of dipole 1 in zero.pot are the same at every node of the outer boundary: "
       "RDM and MAG are undefined"},
      {{"shells", "folder", "s.pot"}, "Is a directory"},
      {{"shells", "dip.txt", "folder"}, "cannot open folder: Is a directory"},
  };
  for (const Case& c : cases) {
    ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(contains(r.err, c.message)) << c.message << "\n" << r.err;
    EXPECT_EQ(r.out.find("dipole "), std::string::npos) << c.message;
  }
}

}  // namespace
