// The README's quick start, run as a newcomer runs it: its surflead command,
// word for word, from a directory that holds the project's data/ and the
// built build/surflead, writes the two .npy files with the shapes the README
// names; where numpy is installed, its Python line loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "support/temp_dir.h"

namespace {

const std::string kSurfleadLine =
    "build/surflead -o 3 -e data/sample.electrodes -c data/sample.coils -p build/sample data/sample "
    "data/sample.sources 1=1.0 2=0.0125 3=1.0";
const std::string kNumpyLine =
    "/usr/bin/python3 -c \"import numpy as np; G = np.load('build/sample.eeg.npy'); print(G.shape)\"";

// The sample files: 32 electrodes, 6 channels, 6 sources of free orientation.
constexpr size_t kElectrodes = 32;
constexpr size_t kChannels = 6;
constexpr size_t kColumns = 3 * 6;

// The README's quick start ends within its first lines: a newcomer reads no
// further to get a leadfield.
constexpr size_t kQuickStartLines = 40;

ProgramRun runShell(const std::string& command, const std::string& cwd) {
  return runProgram("/bin/sh", "sh", {"-c", command}, cwd);
}

// The values of a float64, C-order, two-dimensional .npy file, checking
// every part of its header; rows and cols receive its shape.
std::vector<double> readNpy(const std::string& path, size_t& rows, size_t& cols) {
  const std::string bytes = readWholeFile(path);
  rows = cols = 0;
  if (bytes.size() < 10 || bytes.compare(0, 8, std::string("\x93NUMPY\x01\x00", 8)) != 0) {
    ADD_FAILURE() << path << ": not an .npy file of version 1.0";
    return {};
  }
  const size_t headerLength =
      static_cast<unsigned char>(bytes[8]) + 256 * static_cast<unsigned char>(bytes[9]);
  const std::string header = bytes.substr(10, headerLength);
  const std::string start = "{'descr': '<f8', 'fortran_order': False, 'shape': (";
  if (header.rfind(start, 0) != 0 ||
      std::sscanf(header.c_str() + start.size(), "%zu, %zu)", &rows, &cols) != 2) {
    ADD_FAILURE() << path << ": header " << header;
    return {};
  }
  const size_t dataStart = 10 + headerLength;
  EXPECT_EQ(bytes.size(), dataStart + rows * cols * sizeof(double)) << path;
  std::vector<double> values(rows * cols);
  if (bytes.size() >= dataStart + values.size() * sizeof(double))
    std::memcpy(values.data(), bytes.data() + dataStart, values.size() * sizeof(double));
  return values;
}

void expectGainFile(const std::string& path, size_t expectedRows) {
  size_t rows = 0, cols = 0;
  const std::vector<double> values = readNpy(path, rows, cols);
  EXPECT_EQ(rows, expectedRows) << path;
  EXPECT_EQ(cols, kColumns) << path;
  double largest = 0.0;
  for (double v : values) {
    ASSERT_TRUE(std::isfinite(v)) << path;
    largest = std::max(largest, std::fabs(v));
  }
  EXPECT_GT(largest, 0.0) << path;
}

class QuickStart : public ::testing::Test {
 protected:
  // A newcomer's checkout in miniature: data/ is the project's, build/ holds
  // the built surflead and receives the outputs.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::filesystem::create_directory_symlink(SURFCOEF_SAMPLE_DATA, dir_->file("data"));
    std::filesystem::create_directory(dir_->file("build"));
    std::filesystem::create_symlink(SURFCOEF_BUILD_DIR "/surflead", dir_->file("build/surflead"));
    run_ = new ProgramRun(runShell(kSurfleadLine, dir_->path()));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete dir_;
  }
  static TempDir* dir_;
  static ProgramRun* run_;
};
TempDir* QuickStart::dir_ = nullptr;
ProgramRun* QuickStart::run_ = nullptr;

TEST_F(QuickStart, IsTheReadmesCommandsWithinItsFirstLines) {
  std::istringstream readme(readWholeFile(SURFCOEF_SOURCE_DIR "/README.md"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(readme, line) && lines.size() < kQuickStartLines;)
    lines.push_back(line);
  for (const std::string& command : {kSurfleadLine, kNumpyLine}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    " + command), lines.end())
        << "not a code line of the README's first " << kQuickStartLines << " lines: " << command;
  }
}

TEST_F(QuickStart, WritesTheLeadfieldOfTheSampleFiles) {
  ASSERT_EQ(run_->status, 0) << run_->out << run_->err;
  expectGainFile(dir_->file("build/sample.eeg.npy"), kElectrodes);
  expectGainFile(dir_->file("build/sample.meg.npy"), kChannels);
  // The electrodes sit on nodes of the outer sphere: nothing moves them.
  EXPECT_TRUE(contains(run_->out, "largest move 0 mm")) << run_->out;
}

TEST_F(QuickStart, LoadsInNumpy) {
  // Debian's interpreter, which sees the python3-numpy that
  // tools/install_packages.sh installs (another python3 may come first on
  // PATH).
  if (runShell("/usr/bin/python3 -c 'import numpy'", dir_->path()).status != 0)
    GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";
  ASSERT_EQ(run_->status, 0) << run_->out << run_->err;
  const ProgramRun python = runShell(kNumpyLine, dir_->path());
  EXPECT_EQ(python.status, 0) << python.err;
  EXPECT_EQ(python.out, "(32, 18)\n");
}

}  // namespace
