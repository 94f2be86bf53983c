// The gain files: the .npy header and data, and the MAT 7.3 file read back
// through MATIO, value for value.
#include "leadfield/gain_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef SURFCOEF_HAVE_MATIO
#include <matio.h>
#endif

#include "support/temp_dir.h"

namespace {

TEST(GainFiles, NpyHeaderHoldsTheShapeAndPadsTo64Bytes) {
  GainMatrix gain;
  gain.rows = 2;
  gain.cols = 3;
  gain.values = {1, 2, 3, 4, 5, 6.5};
  char* text = nullptr;
  size_t size = 0;
  // The stream owns a growing heap buffer. text and size are only dependable after a flush or
  // close, so fclose comes before the string is built, and the buffer is then freed here.
  std::FILE* file = open_memstream(&text, &size);
  ASSERT_TRUE(writeNpy(file, gain));
  std::fclose(file);
  const std::string bytes(text, size);
  std::free(text);
  // The length 8 is given because the literal ends in a zero byte, which would otherwise cut the
  // expected string to 7.
  ASSERT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  // The header length is two bytes, low byte first. The casts keep bytes above 127 from turning
  // negative where char is signed.
  const size_t headerLength = static_cast<unsigned char>(bytes[8]) + 256 * static_cast<unsigned char>(bytes[9]);
  EXPECT_EQ((10 + headerLength) % 64, 0u);
  const std::string dict = bytes.substr(10, headerLength);
  // rfind from position 0 is a prefix test, so the padding after the dictionary may have any
  // length.
  EXPECT_EQ(dict.rfind("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }", 0), 0u) << dict;
  EXPECT_EQ(dict.back(), '\n');
  ASSERT_EQ(bytes.size(), 10 + headerLength + 6 * sizeof(double));
  double last;
  std::memcpy(&last, bytes.data() + bytes.size() - 8, 8);
  EXPECT_EQ(last, 6.5);
}

#ifdef SURFCOEF_HAVE_MATIO
// Every value is distinct, so a misplaced one shows, and the division by 7 mostly fills the
// mantissa, so lost digits show too.
GainMatrix numberedGain(int rows, int cols, double scale) {
  GainMatrix gain;
  gain.rows = rows;
  gain.cols = cols;
  for (int i = 0; i < rows * cols; ++i) gain.values.push_back(scale * (i + 1) / 7.0);
  return gain;
}

// The variable name of file as row-major values, with its shape.
GainMatrix readMatVariable(mat_t* mat, const char* name) {
  GainMatrix gain;
  matvar_t* var = Mat_VarRead(mat, name);
  EXPECT_TRUE(var) << name;
  // EXPECT_TRUE does not stop the test; the empty 0 x 0 matrix returned here then fails the
  // caller's shape checks.
  if (!var) return gain;
  EXPECT_EQ(var->rank, 2);
  EXPECT_EQ(var->class_type, MAT_C_DOUBLE);
  gain.rows = static_cast<int>(var->dims[0]);
  gain.cols = static_cast<int>(var->dims[1]);
  const double* data = static_cast<const double*>(var->data);
  for (int i = 0; i < gain.rows; ++i) {
    // MATLAB stores columns one after another: with 3 rows and 601 columns, element (1, 2) is read
    // from 2 * 3 + 1 = 7 and lands at 1 * 601 + 2 = 603.
    for (int j = 0; j < gain.cols; ++j) gain.values.push_back(data[j * gain.rows + i]);
  }
  Mat_VarFree(var);
  return gain;
}

TEST(GainFiles, MatFileHoldsEveryMatrixInMatlabsOrder) {
  TempDir dir;
  // More columns than one appended block, and a matrix narrower than one.
  const GainMatrix eeg = numberedGain(3, 601, 1e-6);
  const GainMatrix meg = numberedGain(2, 5, -1e-12);
  const GainMatrix ieeg = numberedGain(4, 7, 1e-3);
  std::string error;
  ASSERT_EQ(writeGainFiles(dir.file("out"), GainFormat::kMat, eeg, meg, ieeg, error), 0) << error;
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()), 1) << "only out.mat is left";
  mat_t* mat = Mat_Open(dir.file("out.mat").c_str(), MAT_ACC_RDONLY);
  ASSERT_TRUE(mat);
  EXPECT_EQ(Mat_GetVersion(mat), MAT_FT_MAT73);
  const GainMatrix eegRead = readMatVariable(mat, "eeg");
  const GainMatrix megRead = readMatVariable(mat, "meg");
  const GainMatrix ieegRead = readMatVariable(mat, "ieeg");
  Mat_Close(mat);
  EXPECT_EQ(eegRead.rows, 3);
  EXPECT_EQ(eegRead.cols, 601);
  // Compared exactly, without a tolerance, since doubles must survive the file unchanged.
  EXPECT_EQ(eegRead.values, eeg.values);
  EXPECT_EQ(megRead.rows, 2);
  EXPECT_EQ(megRead.cols, 5);
  EXPECT_EQ(megRead.values, meg.values);
  EXPECT_EQ(ieegRead.rows, 4);
  EXPECT_EQ(ieegRead.cols, 7);
  EXPECT_EQ(ieegRead.values, ieeg.values);
}
#endif

}  // namespace
