// Saving and loading matrix files by name: messages, streams, results, and
// paths that do not fit the path buffer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "engine/bem_engine.h"
#include "support/file_size_limit.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/threadsafe_death_tests.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Each value is followed by a space and each row by a newline. Values carry six significant
// digits, so 123456789 is written as 1.23457e+08 and the lower digits are lost.
const char kExampleText[] = "1 0.5 -2 \n1e-07 1.23457e+08 0 \n";

// The matrix must have at least 2 rows and 3 columns. The second row holds a very small and a
// large value, so the text check also covers exponent notation.
void fillExample(matRow& m) {
  const double values[2][3] = {{1, 0.5, -2}, {1e-7, 123456789, 0}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) m.set(i, j, values[i][j]);
}

TEST(SaveMatrix, WritesTheFileAndReportsIt) {
  TempDir dir;
  matFullRowStatic m(2, 3);
  fillExample(m);
  std::string base = dir.file("m");
  CaptureStdout();
  EXPECT_EQ(saveMatrix(m, base.c_str(), "cmt"), 0);
  EXPECT_EQ(GetCapturedStdout(), "Saving matrix to " + base + ".cmt\nMatrix saved\n");
  EXPECT_EQ(readWholeFile(base + ".cmt"), kExampleText);
}

// A save that fails partway must leave the earlier file as it was. The matrix has 10000 entries of
// at least two characters each, so its text needs over 20000 bytes against a limit of 4096.
TEST(SaveMatrix, DataThatDoesNotReachTheFileIsAFailureWithItsReason) {
  TempDir dir;
  std::string base = dir.file("full");
  writeTextFile(base + ".cmt", "earlier\n");
  matFullRowStatic m(100, 100);
  CaptureStdout();
  {
    FileSizeLimit limit(4096);  // the captured messages fit, the matrix does not
    EXPECT_EQ(saveMatrix(m, base.c_str(), "cmt"), 1);
  }
  EXPECT_EQ(GetCapturedStdout(), "Saving matrix to " + base + ".cmt\nFailed to save!\n" + base +
                                     ".cmt: File too large\n");
  EXPECT_EQ(readWholeFile(base + ".cmt"), "earlier\n");
  // The old name is the only entry in the directory, so the failed save leaves no partial file
  // beside it.
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"full.cmt"});
}

TEST(SaveMatrix, AnEntryThatIsNotAFiniteNumberIsNotSaved) {
  TempDir dir;
  std::string base = dir.file("m");
  const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
  const char* texts[] = {"nan", "inf", "-inf"};
  for (int k = 0; k < 3; ++k) {
    matFullRowStatic m(2, 3);
    fillExample(m);
    // The bad entry is the last one, after five good ones. Indices here count from 0 but the
    // message counts from 1, so entry (1, 2) is reported as row 2, column 3.
    m.set(1, 2, values[k]);
    CaptureStdout();
    EXPECT_EQ(saveMatrix(m, base.c_str(), "cmt"), 1);
    EXPECT_EQ(GetCapturedStdout(), "Saving matrix to " + base + ".cmt\nFailed to save!\n" + base +
                                       ".cmt: row 2, column 3 is " + texts[k] +
                                       ", not a finite number\n");
    // The directory must be empty after each round, so a rejected matrix leaves neither the target
    // nor a partial file.
    EXPECT_TRUE(filesIn(dir.path()).empty());
  }
}

// Between holdMatrixFiles and commitHeldMatrices, saveMatrix returns 0 although the named files
// have not changed yet. A result of 0 while holding therefore does not mean that the file is in
// place.
TEST(SaveMatrix, HeldMatricesReplaceTheirFilesOnlyWhenCommitted) {
  TempDir dir;
  std::string base = dir.file("m");
  writeTextFile(base + ".cmt", "earlier\n");
  matFullRowStatic m(2, 3);
  fillExample(m);
  CaptureStdout();
  holdMatrixFiles();
  EXPECT_EQ(saveMatrix(m, base.c_str(), "cmt"), 0);
  EXPECT_EQ(saveMatrix(m, base.c_str(), "dmt"), 0);
  EXPECT_EQ(readWholeFile(base + ".cmt"), "earlier\n");
  // A held matrix with no earlier file does not appear under its own name either.
  EXPECT_EQ(access((base + ".dmt").c_str(), F_OK), -1);
  // Discarding drops both held matrices: m.cmt keeps its old text, m.dmt never appears and nothing
  // else stays in the directory.
  discardHeldMatrices();
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"m.cmt"});
  EXPECT_EQ(readWholeFile(base + ".cmt"), "earlier\n");

  // Holding has to be started again after the discard. This time the commit puts both files in
  // place, replacing m.cmt and creating m.dmt.
  holdMatrixFiles();
  EXPECT_EQ(saveMatrix(m, base.c_str(), "cmt"), 0);
  EXPECT_EQ(saveMatrix(m, base.c_str(), "dmt"), 0);
  EXPECT_EQ(commitHeldMatrices(), 0);
  GetCapturedStdout();
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"m.cmt", "m.dmt"}));
  EXPECT_EQ(readWholeFile(base + ".cmt"), kExampleText);
  EXPECT_EQ(readWholeFile(base + ".dmt"), kExampleText);
}

// When the file cannot be opened, the reason goes to stderr and stdout stops after its first line.
// A failure while writing differs: there "Failed to save!" and the reason go to stdout.
TEST(SaveMatrix, UnopenableFileIsReportedThroughTheSystemError) {
  TempDir dir;
  std::string base = dir.file("nodir/m");
  matFullRowStatic m(1, 1);
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(saveMatrix(m, base.c_str(), "cmt"), 1);
  EXPECT_EQ(GetCapturedStderr(), "Failed to open file: No such file or directory\n");
  EXPECT_EQ(GetCapturedStdout(), "Saving matrix to " + base + ".cmt\n");
}

TEST(SaveMatrix, PathLongerThanTheBufferIsNotCutToAnotherFile) {
  TempDir dir;
  // The first 1023 characters of the path would name the file "<dir>/xxx...x".
  std::string base = dir.file(std::string(1023 - dir.path().size() - 1, 'x'));
  matFullRowStatic m(1, 1);
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(saveMatrix(m, base.c_str(), "cmt"), 1);
  EXPECT_EQ(GetCapturedStderr(), "Failed to open file: File name too long\n");
  GetCapturedStdout();
  // The base is itself 1023 characters long, so cutting the path to that length would drop the
  // whole extension and create a file under the bare base name.
  EXPECT_EQ(access(base.substr(0, 1023).c_str(), F_OK), -1);
  EXPECT_FALSE(matrixPathFits(base.c_str(), "cmt"));
  // The dot and extension add 4 characters. 1019 + 4 = 1023 leaves room for the terminating null
  // in 1024 bytes, while 1020 + 4 = 1024 does not.
  EXPECT_TRUE(matrixPathFits(std::string(1019, 'x').c_str(), "cmt"));
  EXPECT_FALSE(matrixPathFits(std::string(1020, 'x').c_str(), "cmt"));
}

TEST(LoadMatrix, FillsTheMatrixAndReportsIt) {
  TempDir dir;
  std::string base = dir.file("m");
  writeTextFile(base + ".cmt", kExampleText);
  matFullRowStatic m(2, 3);
  CaptureStdout();
  loadMatrix(m, base.c_str(), "cmt");
  EXPECT_EQ(GetCapturedStdout(), "Loading matrix from " + base + ".cmt\nMatrix loaded\n");
  // The example was filled with 123456789, but the text holds 1.23457e+08, so a saved and reloaded
  // matrix agrees only to six significant digits.
  EXPECT_EQ(m.get(1, 1), 123457000.0);
  EXPECT_EQ(m.get(0, 2), -2.0);
}

// loadMatrix has no status to return: on failure it exits with code 1, so both calls run in a
// death test's child process. The 2 by 4 matrix wants eight numbers and the file has six.
TEST(LoadMatrixDeathTest, MissingOrBadFileEndsTheProcessWithStatusOne) {
  TempDir dir;
  std::string base = dir.file("m");
  writeTextFile(base + ".cmt", kExampleText);
  matFullRowStatic tooWide(2, 4);
  EXPECT_EXIT(loadMatrix(tooWide, base.c_str(), "cmt"), testing::ExitedWithCode(1), "");
  matFullRowStatic m(2, 3);
  EXPECT_EXIT(loadMatrix(m, base.c_str(), "dmt"), testing::ExitedWithCode(1),
              "Failed to open file: No such file or directory");
}

TEST(LoadNewMatrix, ReturnsANewMatrixOrNull) {
  TempDir dir;
  std::string base = dir.file("m");
  writeTextFile(base + ".iinv", kExampleText);
  // Only the dimensions of this matrix are used. The values go into a new matrix, and the check
  // after loading shows that this one still holds 0.
  matFullRowStatic shape(2, 3);
  CaptureStdout();
  CaptureStderr();
  matFullRowStatic* loaded = loadNewMatrix(shape, base.c_str(), "iinv");
  EXPECT_EQ(GetCapturedStderr(), "Matrix loaded\n");
  EXPECT_EQ(GetCapturedStdout(), "Trying to load matrix from " + base + ".iinv\n");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->get(0, 1), 0.5);
  EXPECT_EQ(shape.get(0, 1), 0.0);
  // The returned matrix belongs to the caller.
  delete loaded;

  // Nine values are wanted and the file has six, so the result is null and the process goes on,
  // unlike with loadMatrix.
  matFullRowStatic wrongShape(3, 3);
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(loadNewMatrix(wrongShape, base.c_str(), "iinv"), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "Failed to load!\n");
  // The text is not checked, but the capture must be ended, since googletest allows one stdout
  // capture at a time.
  GetCapturedStdout();

  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(loadNewMatrix(shape, base.c_str(), "none"), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "Failed to open file: No such file or directory\n");
  EXPECT_EQ(GetCapturedStdout(), "Trying to load matrix from " + base + ".none\n");
}

}  // namespace

namespace {

// A shape whose size cannot be allocated; it holds no storage itself.
class HugeShape : public matFullRow {
 public:
  // Sets the dimensions without allocating, so that loadNewMatrix is the one that attempts the
  // huge allocation.
  HugeShape() {
    _nrows = 2147483647;
    _ncols = 2147483647;
  }
};

TEST(LoadNewMatrixDeathTest, AMatrixThatCannotBeAllocatedIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process instead of throwing";
#else
  TempDir dir;
  std::string base = dir.file("m");
  writeTextFile(base + ".iinv", "1 \n");
  HugeShape shape;
  // This runs in the death test's child process, so the lowered limit does not reach the other
  // tests. The child must exit by itself: 3 stands for a null result and 4 for a returned matrix.
  auto loadWithLittleAddressSpace = [&] {
    // Far less address space than the 16 GB row table needs.
    struct rlimit limit = {1L << 30, 1L << 30};
    setrlimit(RLIMIT_AS, &limit);
    std::exit(loadNewMatrix(shape, base.c_str(), "iinv") == nullptr ? 3 : 4);
  };
  EXPECT_EXIT(loadWithLittleAddressSpace(), testing::ExitedWithCode(3),
              "Failed to allocate memory!");
#endif
}

}  // namespace
