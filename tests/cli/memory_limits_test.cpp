// surfcheck, surfconvert and spheregen under a limit on their address space
// that their start-up fits in (a few MB) but their work does not: each says
// what it could not do for want of memory and ends with status 1, and the
// directory holds what it held before, without a temporary.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

struct MemoryCase {
  const char* program;
  std::vector<std::string> args;
  long kib;  // the limit: 2 to 5 times start-up, a fraction of the work's need
  std::string err;
};

// The grade-5 quadratic shells (q5, 122886 nodes) and the grade-6 unit
// sphere as an OFF file (s6.1.off, 40962 vertices).
void prepareInputs(const TempDir& dir) {
  generateSpheres(dir.path(), {"-g", "5", "-q", "q5"});
  generateSpheres(dir.path(), {"-g", "6", "-r", "1", "s6"});
  const ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/surfconvert", "surfconvert",
                                    {"-e", "off", "s6"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

TEST(MemoryLimits, ProgramsThatRunOutOfMemorySaySoAndWriteNothing) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  TempDir dir;
  prepareInputs(dir);
  const std::set<std::string> before = filesIn(dir.path());
  const MemoryCase cases[] = {
      // The mesh loads in 12 MB; its checks need 300 MB.
      {"surfcheck", {"q5"}, 64000,
       "surfcheck: not enough memory to check q5: 3 boundaries, 122886 nodes, 61440 elements of "
       "6 nodes\n"},
      // 45 MB for the mid-edge nodes and the mesh files.
      {"surfconvert", {"-q", "q6", "s6.1.off"}, 16000,
       "surfconvert: not enough memory to convert boundary 1 from s6.1.off into q6\n"},
      // 42 MB for three spheres of 163842 nodes.
      {"spheregen", {"-g", "7", "g7"}, 16000,
       "spheregen: not enough memory to make g7: 3 spheres of grade 7\n"},
  };
  for (const MemoryCase& c : cases) {
    const ProgramRun run = runWithAddressSpaceLimit(
        std::string(SURFCOEF_BUILD_DIR "/") + c.program, c.args, dir.path(), c.kib);
    EXPECT_EQ(run.status, 1) << c.program << "\n" << run.out << run.err;
    EXPECT_EQ(run.out, "") << c.program;
    EXPECT_EQ(run.err, c.err) << c.program;
    EXPECT_EQ(filesIn(dir.path()), before) << c.program;
  }
}

}  // namespace
