// surfcoef on the sample model, plain, with -o 3 and with -m, for one and
// for four threads: every file it writes is byte for byte the reference
// file in tests/data/reference/, written by the straightforward serial
// implementation, and standard output is the reference text up to the
// measured times of the timing report. surfsolve writes the same files and
// text for one and for four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli_support.h"
#include "support/temp_dir.h"

namespace {

// The time lines of the timing report; what follows the prefix is measured.
const char* const kTimePrefixes[] = {"    Minimum: ", "    Maximum: ", "    Average: ",
                                     "    Total  : "};

// The text with the measured part of every time line replaced by "<time>".
// The reference outputs were masked with this same function.
std::string maskTimes(const std::string& text) {
  std::string masked;
  std::string::size_type begin = 0;
  while (begin < text.size()) {
    std::string::size_type end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    for (const char* prefix : kTimePrefixes) {
      if (line.rfind(prefix, 0) == 0) line = std::string(prefix) + "<time>";
    }
    masked += line;
    if (end < text.size()) masked += '\n';
    begin = end + 1;
  }
  return masked;
}

TEST(MaskTimes, ReplacesOnlyTheMeasuredTimes) {
  const std::string report =
      "processing node 0 of 4 ...    \r\n"
      "  Timer: Fill Matrix - called 1 times:\n"
      "    Minimum: 12.5 ms\n    Maximum: 1.2 s\n    Average: 980 us\n    Total  : 3 ns\n"
      "Done - timing results\n";
  EXPECT_EQ(maskTimes(report),
            "processing node 0 of 4 ...    \r\n"
            "  Timer: Fill Matrix - called 1 times:\n"
            "    Minimum: <time>\n    Maximum: <time>\n    Average: <time>\n    Total  : <time>\n"
            "Done - timing results\n");
}

std::string reference(const std::string& name) {
  return readWholeFile(SURFCOEF_TEST_DATA "/reference/" + name);
}

// Where two texts first differ, for a readable failure on megabyte files.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  std::string::size_type at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::string::size_type line = 1 + std::count(expected.begin(), expected.begin() + at, '\n');
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(at) + ", line " + std::to_string(line);
}

struct RunCase {
  const char* name;
  std::vector<std::string> options;
  const char* output;                 // the reference standard output
  std::vector<std::string> matrices;  // each the same as its reference file
};

const RunCase kRuns[] = {
    {"plain", {}, "plain.stdout", {"sample.cmt"}},
    // The coefficient matrix of the whole mesh is the same as without -o.
    {"interface3", {"-o", "3"}, "o3.stdout", {"sample.cmt", "sample.dmt", "sample.imt"}},
    {"magnetic", {"-m", "sample.sens"}, "magnetic.stdout", {"sample.Hmt"}},
};

class ByteIdentity : public testing::TestWithParam<std::tuple<RunCase, const char*>> {};

TEST_P(ByteIdentity, FilesAndOutputAreThoseOfTheSerialImplementation) {
  const RunCase& run = std::get<0>(GetParam());
  const std::string threads = std::get<1>(GetParam());
  TempDir dir;
  for (const char* ext : {"bei", "bee", "bec", "sens"}) {
    const std::string file = std::string("sample.") + ext;
    writeTextFile(dir.file(file), readWholeFile(SURFCOEF_SAMPLE_DATA "/" + file));
  }
  std::vector<std::string> args = run.options;
  args.insert(args.end(), {"sample", "1=1.0", "2=0.0125", "3=1.0"});
  ProgramRun result = runProgram(SURFCOEF_BUILD_DIR "/surfcoef", "surfcoef", args, dir.path(),
                                 {"OMP_NUM_THREADS=" + threads});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(maskTimes(result.out), maskTimes(reference(run.output)));
  for (const std::string& matrix : run.matrices) {
    const std::string written = readWholeFile(dir.file(matrix));
    const std::string expected = reference(matrix);
    ASSERT_FALSE(expected.empty()) << matrix;
    EXPECT_TRUE(written == expected) << matrix << ": " << firstDifference(written, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(SampleModel, ByteIdentity,
                         testing::Combine(testing::ValuesIn(kRuns), testing::Values("1", "4")),
                         [](const testing::TestParamInfo<ByteIdentity::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_threads" +
                                  std::get<1>(info.param);
                         });

// The LAPACK factorization keeps one thread, so that the files show the
// threads of the fills, the right-hand sides and the products alone.
TEST(ByteIdentity, SurfsolveWritesTheSameForOneAndFourThreads) {
  TempDir dir;
  for (const char* ext : {"bei", "bee", "bec", "sens"}) {
    const std::string file = std::string("sample.") + ext;
    writeTextFile(dir.file(file), readWholeFile(SURFCOEF_SAMPLE_DATA "/" + file));
  }
  writeTextFile(dir.file("dip.txt"),
                "2\n1 0.13 0.2 0.36 0.31 0.47 0.83\n2 0.12 0.185 0.325 0.83 -0.55 0\n");
  std::vector<ProgramRun> runs;
  for (const char* threads : {"1", "4"}) {
    const std::string out = std::string("t") + threads;
    runs.push_back(runProgram(SURFCOEF_BUILD_DIR "/surfsolve", "surfsolve",
                              {"-o", "3", "-m", "sample.sens", "-p", out, "sample", "dip.txt",
                               "1=1.0", "2=0.0125", "3=1.0"},
                              dir.path(),
                              {std::string("OMP_NUM_THREADS=") + threads,
                               "OPENBLAS_NUM_THREADS=1"}));
    ASSERT_EQ(runs.back().status, 0) << runs.back().out << runs.back().err;
  }
  std::string serial = maskTimes(runs[0].out), threaded = maskTimes(runs[1].out);
  // The output names differ by the thread count.
  for (std::string* text : {&serial, &threaded}) {
    for (const char* name : {"t1.", "t4."}) {
      for (std::string::size_type at; (at = text->find(name)) != std::string::npos;) {
        text->replace(at, 3, "tN.");
      }
    }
  }
  EXPECT_EQ(serial, threaded);
  for (const char* ext : {"pot", "bfd"}) {
    const std::string one = readWholeFile(dir.file(std::string("t1.") + ext));
    const std::string four = readWholeFile(dir.file(std::string("t4.") + ext));
    ASSERT_FALSE(one.empty()) << ext;
    EXPECT_TRUE(one == four) << ext << ": " << firstDifference(four, one);
  }
}

}  // namespace
