// surflead started by mpirun with several ranks, which share the rows of
// the coefficient matrix (with -o 3 also of the inner matrix), factorize it
// together and solve the transfer rows together, the first rank running
// the sources: the gain files (contacts' too) are those of a run of one process and
// standard output is its text but for the measured rate of the sources'
// progress and the times; when the first rank cannot write the gains the
// whole run fails and renames nothing into place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "mpi/mpi_support.h"
#include "support/temp_dir.h"

namespace {

struct SpheresCase {
  const char* name;
  std::vector<std::string> spheregen;  // options before the name
};

// 1926 nodes each, an inner mesh of 642.
const SpheresCase kSpheres[] = {{"linear", {"-g", "3"}}, {"quadratic", {"-g", "2", "-q"}}};

// Sources inside the innermost sphere (radius 0.87), two of them close
// enough to it for the singular part of the modified equations; 8
// electrodes on the outer sphere and 3 channels outside it: each gain file
// far beyond the 2 KiB the write failure below allows.
const char kSources[] =
    "16\n"
    "1 0.1 0.2 0.3 0 0 1\n2 -0.2 0.1 0.4\n3 0 0 0.85\n4 0.3 -0.3 0.1\n"
    "5 0.5 0 0\n6 0 -0.5 0.2\n7 -0.4 -0.4 -0.1\n8 0.6 0.5 0.1\n"
    "9 0 0 -0.6\n10 0.84 0 0.1\n11 -0.1 0.7 -0.2\n12 0.2 0.2 -0.5\n"
    "13 -0.6 0.1 0.3\n14 0.05 -0.05 0\n15 0.3 0.6 0.4\n16 -0.3 -0.2 -0.6\n";
const char kElectrodes[] =
    "8\n1 0 0 1.0 Cz\n2 1 0 0\n3 0 1.01 0\n4 -1 0 0\n5 0 -1 0\n6 0.6 0.6 0.53\n"
    "7 -0.6 0.6 0.53\n8 0 0 -1\n";
const char kCoils[] =
    "3\n1 MAG 1\n0 0 1.1 0 0 1 1\n2 GRAD 2\n0.01 0 1.1 1 0 0 50\n-0.01 0 1.1 1 0 0 -50\n"
    "3 MAG2 1\n1.1 0 0.1 1 0 0 1\n";
// Intracranial contacts (-i) in the scalp, the skull and the brain.
const char kContacts[] = "3\n1 0 0 0.96\n2 0.3 0.2 0.1\n3 0 0.895 0\n";

void writeInputs(const SpheresCase& spheres, const std::string& dir) {
  std::vector<std::string> args = spheres.spheregen;
  args.push_back("shells");
  generateSpheres(dir, args);
  writeTextFile(dir + "/src.txt", kSources);
  writeTextFile(dir + "/el.txt", kElectrodes);
  writeTextFile(dir + "/coil.txt", kCoils);
  writeTextFile(dir + "/ct.txt", kContacts);
}

// options: surflead's options before the mesh name.
std::vector<std::string> surfleadCommand(const std::vector<std::string>& options) {
  std::vector<std::string> command = {
      SURFCOEF_BUILD_DIR "/surflead", "-e", "el.txt", "-c", "coil.txt", "-p", "out"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"shells", "src.txt", "1=1.0", "2=0.0125", "3=1.0"});
  return command;
}

// The values of a .npy file of float64 in C order (format 1.0: a 10-byte
// preamble whose last two bytes are the header's length).
std::vector<double> npyValues(const std::string& path) {
  const std::string bytes = readWholeFile(path);
  EXPECT_EQ(bytes.compare(0, 6, "\x93NUMPY"), 0) << path;
  const size_t header = static_cast<unsigned char>(bytes[8]) |
                        static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  const size_t begin = 10 + header;
  std::vector<double> values((bytes.size() - begin) / sizeof(double));
  std::memcpy(values.data(), bytes.data() + begin, values.size() * sizeof(double));
  return values;
}

// Standard output up to the sources' progress, whose rate is measured (and
// which is rewritten on the terminal that mpirun gives the first rank), and
// from the first file written up to the timing report.
std::string unmeasuredText(const std::string& out) {
  size_t progress = out.find("Sources ");
  while (progress != std::string::npos &&
         !std::isdigit(static_cast<unsigned char>(out[progress + 8]))) {
    progress = out.find("Sources ", progress + 8);
  }
  const size_t writing = out.find("Writing ");
  const std::string before = out.substr(0, progress);
  if (writing == std::string::npos) return before;
  return before + beforeTimingReport(out.substr(writing));
}

void expectEqualGains(const std::string& expectedPath, const std::string& path) {
  const std::vector<double> expected = npyValues(expectedPath);
  const std::vector<double> gains = npyValues(path);
  ASSERT_EQ(gains.size(), expected.size()) << path;
  ASSERT_FALSE(expected.empty()) << path;
  double largest = 0.0;
  for (double value : expected) largest = std::max(largest, std::fabs(value));
  const double tolerance = 1e-10 * largest;
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(gains[k], expected[k], tolerance) << path << ", value " << k;
  }
}

struct RanksCase {
  const SpheresCase* spheres;
  bool isolated;  // -o 3: the modified equations at the innermost interface
};

std::vector<RanksCase> allRanksCases() {
  std::vector<RanksCase> cases;
  for (const SpheresCase& spheres : kSpheres) {
    for (bool isolated : {false, true}) cases.push_back({&spheres, isolated});
  }
  return cases;
}

class SurfleadRanks : public testing::TestWithParam<RanksCase> {};

TEST_P(SurfleadRanks, GiveTheGainsAndTextOfOneProcess) {
  const RanksCase c = GetParam();
  const std::vector<std::string> command = surfleadCommand(
      c.isolated ? std::vector<std::string>{"-o", "3", "-i", "ct.txt"}
                 : std::vector<std::string>{"-i", "ct.txt"});
  TempDir alone;
  writeInputs(*c.spheres, alone.path());
  const ProgramRun one =
      runProgram(command[0], "surflead",
                 std::vector<std::string>(command.begin() + 1, command.end()), alone.path());
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  for (int ranks : {2, 3}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    TempDir shared;
    writeInputs(*c.spheres, shared.path());
    const ProgramRun many = runOnRanks(ranks, command, shared.path());
    ASSERT_EQ(many.status, 0) << many.out << many.err;
    EXPECT_EQ(unmeasuredText(many.out), unmeasuredText(one.out));
    ASSERT_EQ(filesIn(shared.path()), filesIn(alone.path()));
    for (const char* file : {"out.eeg.npy", "out.meg.npy", "out.ieeg.npy"}) {
      expectEqualGains(alone.file(file), shared.file(file));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfleadRanks, testing::ValuesIn(allRanksCases()),
                         [](const testing::TestParamInfo<RanksCase>& info) {
                           return std::string(info.param.spheres->name) +
                                  (info.param.isolated ? "_isolated" : "_plain");
                         });

// The first rank may not write past 4 blocks of 512 bytes, below either
// gain file; the signal that would end it is ignored, so its write fails as
// on a full disk, and every rank ends with its status.
TEST(SurfleadFailingRank, FailsTheRunWithStatusOneAndRenamesNothing) {
  TempDir dir;
  writeInputs(kSpheres[0], dir.path());
  const std::set<std::string> inputs = filesIn(dir.path());
  std::vector<std::string> command = {
      "/bin/sh", "-c",
      "if [ \"$OMPI_COMM_WORLD_RANK\" = 0 ]; then trap '' XFSZ; ulimit -f 4; fi; "
      "exec \"$0\" \"$@\""};
  const std::vector<std::string> surflead = surfleadCommand({});
  command.insert(command.end(), surflead.begin(), surflead.end());
  const ProgramRun run = runOnRanks(3, command, dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Failed to write out.eeg.npy: File too large\n")) << run.out;
  EXPECT_EQ(filesIn(dir.path()), inputs);
}

}  // namespace
