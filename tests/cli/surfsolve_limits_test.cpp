// surfsolve under a limit on its address space, as batch schedulers set
// one: it finishes, or ends with a message; it never waits forever.
#include <gtest/gtest.h>

#include "cli/cli_support.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

// Runs surfsolve on 16 threads with its address space limited to kib KiB,
// ended after 60 s (status 124) if it has not finished by then.
ProgramRun runLimited(long kib, const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> shellArgs = {
      "-c", "ulimit -v " + std::to_string(kib) + " && exec timeout 60 \"$0\" \"$@\"",
      SURFCOEF_BUILD_DIR "/surfsolve"};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return runProgram("/bin/sh", "sh", shellArgs, cwd, {"OMP_NUM_THREADS=16"});
}

TEST(SurfsolveLimits, AnAddressSpaceLimitEndsTheRunWithAResultOrAMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  TempDir dir;
  generateSpheres(dir.path(), {"-g", "0", "m"});
  writeTextFile(dir.file("d.dip"), "1\n1 0 0 0.3 0 0 1\n");
  struct Case {
    long kib;
    int status;
    const char* message;  // in the output; null: the potentials are written
  };
  const Case cases[] = {
      {4000000, 0, nullptr},
      {1000000, 0, nullptr},
      {400000, 0, nullptr},
      // The threads' stacks leave no room for the LU's work space.
      {200000, 1, "Not enough memory for the work space of the LU factorization (128 MiB)"},
      // Not even the threads start: the OpenMP runtime says so.
      {60000, 1, ""},
  };
  for (const Case& c : cases) {
    const ProgramRun run = runLimited(c.kib, {"-p", "out", "m", "d.dip", "1=1.0", "2=0.0125", "3=1.0"}, dir.path());
    EXPECT_EQ(run.status, c.status) << c.kib << "\n" << run.out << run.err;
    if (c.message) {
      EXPECT_TRUE(contains(run.out + run.err, c.message)) << c.kib << "\n" << run.out;
      EXPECT_EQ(filesIn(dir.path()).count("out.pot"), 0u);
    } else {
      EXPECT_EQ(filesIn(dir.path()).count("out.pot"), 1u) << c.kib;
    }
    std::remove(dir.file("out.pot").c_str());
  }
}

}  // namespace
