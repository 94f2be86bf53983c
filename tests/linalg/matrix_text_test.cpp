// The matrix text layout: the writer for a row source of any kind, and the
// strict reader, which takes exactly the shape it is given.
#include "linalg/matrix_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

TEST(WriteMatrixText, WritesTheRowsOfASourceAsPrintfG) {
  TempDir dir;
  const std::string path = dir.file("m.txt");
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(file);
  // Entries computed into the scratch of the calling thread.
  const int status = writeMatrixText(file, 2, 3, [](int i, double* scratch) {
    for (int j = 0; j < 3; ++j) scratch[j] = i == 0 ? 0.5 * (j + 1) : 1e-7 * (j - 1);
    return static_cast<const double*>(scratch);
  });
  std::fclose(file);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readWholeFile(path), "0.5 1 1.5 \n-1e-07 0 1e-07 \n");
  EXPECT_EQ(writeMatrixText(nullptr, 1, 1, nullptr), 1);
}

// The longest text of an entry: a negative value of six significant digits
// and an exponent of three.
TEST(MatrixTextBound, IsTheLengthOfRowsOfTheLongestEntries) {
  TempDir dir;
  const std::string path = dir.file("m.txt");
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(file);
  writeMatrixText(file, 3, 4, [](int, double* scratch) {
    for (int j = 0; j < 4; ++j) scratch[j] = -1.23456789e-100;
    return static_cast<const double*>(scratch);
  });
  std::fclose(file);
  EXPECT_EQ(readWholeFile(path).size(), matrixTextBound(3, 4));
}

TEST(ReadMatrixExact, ReadsExactlyTheShapeAndRefusesAnyOther) {
  struct Case {
    const char* text;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {"1 2 3 \n4 5 6 \n", nullptr},
      {"1 2 3\n4\t5 6", nullptr},  // blanks and the final line end do not matter
      {"1 2 3 \n4 5 6 \n7 8 9 \n", "m.cmt: more than 2 rows"},
      {"1 2 3 \n4 5 6 \n\n", "m.cmt: more than 2 rows"},
      {"1 2 3 \n", "m.cmt: 1 rows, expected 2"},
      {"", "m.cmt: 0 rows, expected 2"},
      {"1 2 3 4 \n4 5 6 \n", "m.cmt: row 1 has more than 3 values"},
      {"1 2 3 \n4 5 \n6 \n", "m.cmt: row 2 has 2 values, expected 3"},
      {"1 2 x \n4 5 6 \n", "m.cmt: row 1, entry 3 is not a number"},
      {"1 2 3 \n4 5 6x \n", "m.cmt: row 2, entry 3 is not a number"},
      {"1 2 3 \n4 nan 6 \n", "m.cmt: row 2, entry 2 is not a finite number"},
  };
  TempDir dir;
  const std::string path = dir.file("m.cmt");
  for (const Case& c : cases) {
    writeTextFile(path, c.text);
    matFullRowStatic matrix(2, 3);
    std::string error;
    int status = readMatrixExact(matrix, path, error);
    if (!c.message) {
      EXPECT_EQ(status, 0) << c.text << error;
      EXPECT_EQ(matrix.get(0, 2), 3.0);
      EXPECT_EQ(matrix.get(1, 0), 4.0);
      continue;
    }
    EXPECT_EQ(status, 2) << c.text;
    EXPECT_EQ(error, dir.path() + "/" + c.message) << c.text;
  }
}

TEST(ReadMatrixExact, ReportsAMissingFileAsPerrorWouldWordIt) {
  TempDir dir;
  matFullRowStatic matrix(2, 2);
  std::string error;
  EXPECT_EQ(readMatrixExact(matrix, dir.file("none.imt"), error), 1);
  EXPECT_EQ(error, dir.file("none.imt") + ": No such file or directory");
}

}  // namespace
