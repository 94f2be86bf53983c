// Every reader of outside input, fed mutated copies of valid files for a
// bounded time: whatever the bytes, a reader returns (success or a refusal)
// without a crash, a hang or, under the sanitizers, a memory error. Each
// reader is a test of its own, so that each gets the whole time
// (fuzzSeconds()) and ctest -j runs them side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "readers/dipole_list.h"
#include "fuzz/mutator.h"
#include "leadfield/input_files.h"
#include "linalg/matrix_text.h"
#include "linalg/matrow.h"
#include "magnetic/magnetic.h"
#include "mesh/bemmesh.h"
#include "mesh/formats/surface_formats.h"
#include "readers/datareaders.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Standard output goes nowhere while it lives: the readers' messages for
// thousands of refused inputs are not worth reading.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    std::fclose(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// A stream over the bytes of text (which must outlive it).
FILE* openBytes(const std::string& text) {
  // fmemopen refuses a buffer of size 0.
  static char empty[1] = {0};
  return text.empty() ? fmemopen(empty, 0 + 1, "r")
                      : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}

void reportRuns(const char* reader, long runs) {
  std::printf("%s: %ld inputs\n", reader, runs);
  testing::Test::RecordProperty("inputs", std::to_string(runs));
  EXPECT_GT(runs, 0);
}

std::string fixture(const std::string& path) {
  return readWholeFile(SURFCOEF_TEST_DATA "/" + path);
}

// The three mesh files of a fixture as one input; the mutation may move or
// drop the separators, which then gives other files.
constexpr char kFileSeparator = '\x01';

std::string meshSeed(const std::string& base) {
  return fixture(base + ".bei") + kFileSeparator + fixture(base + ".bee") + kFileSeparator +
         fixture(base + ".bec");
}

TEST(FuzzReaders, MeshFiles) {
  const std::string seeds[] = {meshSeed("mesh/nested3"), meshSeed("cli/tetra"),
                               meshSeed("engine/shells0")};
  TempDir dir;
  const std::string base = dir.file("m");
  long runs = 0;
  {
    QuietStdout quiet;
    runs = fuzzFor(seeds, std::size(seeds), [&](const std::string& input) {
      size_t start = 0;
      for (const char* ext : {"bei", "bee", "bec"}) {
        const size_t end = std::min(input.find(kFileSeparator, start), input.size());
        writeTextFile(base + "." + ext, input.substr(std::min(start, input.size()),
                                                     end - std::min(start, input.size())));
        start = end + 1;
      }
      BEMesh mesh(0.2);
      mesh.load(base.c_str());
    });
  }
  reportRuns("mesh files", runs);
}

// One test per format, so that each gets the whole time of a reader.
class FuzzSurfaceFormat : public testing::TestWithParam<SurfaceFormat> {};

TEST_P(FuzzSurfaceFormat, Reader) {
  const SurfaceFormat format = GetParam();
  TriSurface tetra;
  tetra.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  tetra.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  const std::string seed = formatSurface(format, tetra, "tetra");
  const long runs = fuzzFor(&seed, 1, [&](const std::string& input) {
    TriSurface surface;
    std::string error;
    parseSurface(format, input, "surface", surface, error);
  });
  reportRuns(surfaceExtension(format), runs);
}

INSTANTIATE_TEST_SUITE_P(FuzzReaders, FuzzSurfaceFormat,
                         testing::Values(SurfaceFormat::kOff, SurfaceFormat::kStl,
                                         SurfaceFormat::kVtk, SurfaceFormat::kTri,
                                         SurfaceFormat::kFreeSurfer),
                         [](const testing::TestParamInfo<SurfaceFormat>& info) {
                           return std::string(surfaceExtension(info.param));
                         });

TEST(FuzzReaders, DipoleLists) {
  const std::string dipoles = fixture("readers/dipoles.txt");
  const long runs = fuzzFor(&dipoles, 1, [](const std::string& input) {
    FILE* f = openBytes(input);
    int n = 0;
    delete[] readDipoleList(f, &n);
    std::fclose(f);
  });
  reportRuns("dipole lists", runs);
}

TEST(FuzzReaders, IntegerLists) {
  const std::string ints = fixture("readers/ints.txt");
  const long runs = fuzzFor(&ints, 1, [](const std::string& input) {
    FILE* f = openBytes(input);
    int n = 0;
    delete[] readIntList(f, &n);
    std::fclose(f);
  });
  reportRuns("integer lists", runs);
}

// surfsolve's dipole files and those of surfconvert -d, one strict reader;
// the second seed has what such files may hold besides the records:
// comments, blank lines, text after the fields and CR LF line ends.
TEST(FuzzReaders, StrictDipoleFiles) {
  const std::string seeds[] = {
      "# two dipoles\n2\n1 0.13 0.2 0.36 0.31 0.47 0.83\n\n2 0.24 0.37 0.65 0.83 -0.55 0\n",
      "3 dipoles\r\n  # near the skull\r\n1 0.01 0.02 0.065 0 0 1 radial\r\n"
      "2 -0.01 0 0.07 1 0 0\r\n\r\n3 0 0.03 0.06 0 1e-9 0\r\n"};
  for (const std::string& seed : seeds) {
    FILE* f = openBytes(seed);
    std::vector<Dipole> dipoles;
    std::string error;
    EXPECT_EQ(readDipoleFile(f, "seed", dipoles, error), 0) << error;  // the mutations start valid
    std::fclose(f);
  }
  const long runs = fuzzFor(seeds, std::size(seeds), [](const std::string& input) {
    FILE* f = openBytes(input);
    std::vector<Dipole> dipoles;
    std::string error;
    readDipoleFile(f, "dipoles", dipoles, error);
    std::fclose(f);
  });
  reportRuns("strict dipole files", runs);
}

// Runs read(stream, name, records, error) on each mutated copy of a valid
// seed for the time of one reader: each input file of a leadfield run is a
// test of its own.
template <class Record, class Read>
long fuzzRecordFile(const std::string& seed, Read read) {
  {
    FILE* f = openBytes(seed);
    std::vector<Record> records;
    std::string error;
    EXPECT_EQ(read(f, "seed", records, error), 0) << error;  // the mutations start from a valid file
    std::fclose(f);
  }
  return fuzzFor(&seed, 1, [&](const std::string& input) {
    FILE* f = openBytes(input);
    std::vector<Record> records;
    std::string error;
    read(f, "input", records, error);
    std::fclose(f);
  });
}

TEST(FuzzReaders, SourceFiles) {
  reportRuns("source files",
             fuzzRecordFile<SourcePoint>("# sources\n2\n1 0.01 0.02 0.03 0 0 1\n2 -0.01 0 0.02\n",
                                         readSourceFile));
}

TEST(FuzzReaders, ElectrodeFiles) {
  reportRuns("electrode files",
             fuzzRecordFile<Electrode>("2\n1 0.09 0 0 Fz\n2 0 0.09 0.01\n", readElectrodeFile));
}

TEST(FuzzReaders, CoilFiles) {
  reportRuns("coil files", fuzzRecordFile<CoilChannel>(
                               "2\n1 MEG0111 1\n0 0 0.12 0 0 1 1\n2 MEG0112 2\n0.01 0 0.12 0 0 1 "
                               "50\n-0.01 0 0.12 0 0 1 -50\n",
                               readCoilFile));
}

TEST(FuzzReaders, SensorFiles) {
  const std::string seed = "# sensors\n1 0.1 0.2 0.3\n\n2 0 0 0.12\n3 -1e-3 2 7\n";
  long runs = 0;
  {
    QuietStdout quiet;
    runs = fuzzFor(&seed, 1, [](const std::string& input) {
      FILE* f = openBytes(input);
      std::unique_ptr<matRow> sensors(mag_loadSens(f));
      std::fclose(f);
    });
  }
  reportRuns("sensor files", runs);
}

TEST(FuzzReaders, MatrixText) {
  const std::string seed = "1 0.5 -2 \n1e-07 1.23457e+08 0 \n-0 3 4.5e-300 \n";
  const long runs = fuzzFor(&seed, 1, [](const std::string& input) {
    FILE* f = openBytes(input);
    matFullRowStatic matrix(3, 3);
    matrix.read_text(f);
    std::fclose(f);
  });
  reportRuns("matrix text", runs);
}

TEST(FuzzReaders, StrictMatrixFiles) {
  const std::string seed = "1 0.5 -2 \n1e-07 1.23457e+08 0 \n-0 3 4.5e-300 \n";
  TempDir dir;
  const std::string path = dir.file("m.cmt");
  const long runs = fuzzFor(&seed, 1, [&](const std::string& input) {
    writeTextFile(path, input);
    matFullRowStatic matrix(3, 3);
    std::string error;
    readMatrixExact(matrix, path, error);
  });
  reportRuns("strict matrix files", runs);
}

}  // namespace
