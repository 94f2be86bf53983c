// A run under mpirun that every rank refuses (a bad command line, an input
// it cannot read) prints its message once, from the first rank, and ends
// with status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "mpi/mpi_support.h"
#include "support/temp_dir.h"

namespace {

struct RefusalCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;  // in a directory that holds shells.* and el.txt
  const char* message;            // on standard error
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class RefusedOnRanks : public testing::TestWithParam<RefusalCase> {};

// Every rank refuses the run; the first one's message is the only one.
TEST_P(RefusedOnRanks, PrintsItsMessageOnce) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  generateSpheres(dir.path(), {"-g", "1", "shells"});
  writeTextFile(dir.file("el.txt"), "1\n1 0 0 1.0 Cz\n");
  std::vector<std::string> command = {std::string(SURFCOEF_BUILD_DIR "/") + c.program};
  command.insert(command.end(), c.args.begin(), c.args.end());
  const ProgramRun run = runOnRanks(3, command, dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(occurrences(run.err, c.message), 1u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOnRanks,
    testing::Values(
        RefusalCase{"surfcoef_no_mesh_name", "surfcoef", {"-f", "out"}, "Usage: surfcoef "},
        RefusalCase{
            "surfcoef_unknown_option", "surfcoef", {"-z", "shells"}, "invalid option -- 'z'\n"},
        RefusalCase{"surfsolve_no_dipole_file", "surfsolve", {"shells"}, "Usage: surfsolve "},
        RefusalCase{"surfsolve_unknown_option",
                    "surfsolve",
                    {"-z", "shells", "d.dip"},
                    "invalid option -- 'z'\n"},
        RefusalCase{"surfsolve_missing_dipoles",
                    "surfsolve",
                    {"shells", "nosuch.dip", "1=1.0", "2=0.0125", "3=1.0"},
                    "Failed to open dipole file nosuch.dip: No such file or directory\n"},
        RefusalCase{"surflead_no_sensors",
                    "surflead",
                    {"-p", "out", "shells", "src.txt"},
                    "surflead: at least one of -e, -c and -i is needed\n"},
        RefusalCase{"surflead_unknown_option",
                    "surflead",
                    {"-z", "-e", "el.txt", "-p", "out", "shells", "src.txt"},
                    "invalid option -- 'z'\n"},
        RefusalCase{"surflead_missing_sources",
                    "surflead",
                    {"-e", "el.txt", "-p", "out", "shells", "nosuch.txt", "1=1.0", "2=0.0125", "3=1.0"},
                    "Failed to open source file nosuch.txt: No such file or directory\n"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A saved model is one process's: -s (and -l) are refused on several ranks,
// once, before any input is read, and no model file is written.
TEST(SavedModelOnRanks, IsRefused) {
  TempDir dir;
  writeTextFile(dir.file("el.txt"), "1\n1 0 0 1.0 Cz\n");
  const ProgramRun run =
      runOnRanks(2, {SURFCOEF_BUILD_DIR "/surflead", "-e", "el.txt", "-s", "out.model", "-p", "out",
                     "shells", "src.txt"},
                 dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(occurrences(run.out, "-s saves and loads a model of one process only: run surflead "
                                 "without mpirun\n"),
            1u)
      << run.out;
  EXPECT_EQ(filesIn(dir.path()).count("out.model"), 0u);
}

}  // namespace
