// The writers of the three formats.
#include "leadfield/gain_files.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#ifdef SURFCOEF_HAVE_MATIO
#include <matio.h>
#endif

#include "assert/always_assert.h"
#include "fileio/output_files.h"
#include "fileio/temporary_files.h"
#include "linalg/matrix_text.h"

namespace {

// The .npy header: magic, version 1.0, the header length (little-endian),
// and the dictionary padded with blanks to a multiple of 64 bytes in all,
// ending in a line end.
std::string npyHeader(const GainMatrix& gain) {
  std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                     std::to_string(gain.rows) + ", " + std::to_string(gain.cols) + "), }";
  const size_t prefix = 10;  // magic (6), version (2), header length (2)
  size_t total = prefix + dict.size() + 1;
  dict.append((64 - total % 64) % 64, ' ');
  dict += '\n';
  const size_t length = dict.size();
  std::string header("\x93NUMPY\x01\x00", 8);
  header += static_cast<char>(length & 0xff);
  header += static_cast<char>((length >> 8) & 0xff);
  return header + dict;
}

bool littleEndian() {
  const unsigned one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

bool writeText(std::FILE* file, const GainMatrix& gain) {
  writeMatrixText(file, gain.rows, gain.cols, [&gain](int i, double*) {
    return gain.values.data() + static_cast<size_t>(i) * gain.cols;
  });
  return true;
}

#ifdef SURFCOEF_HAVE_MATIO
// Columns per block appended to a MAT variable: MATLAB's matrices are in
// column order, so each block is the transpose of a slice of the gain's
// rows, and no transposed copy of the whole matrix is held.
constexpr int kMatColumnBlock = 256;

// Appends the gain as the variable name of rows x cols doubles.
bool writeMatVariable(mat_t* mat, const char* name, const GainMatrix& gain) {
  std::vector<double> block;
  for (int first = 0; first < gain.cols; first += kMatColumnBlock) {
    const int width = std::min(kMatColumnBlock, gain.cols - first);
    block.resize(static_cast<size_t>(gain.rows) * width);
    for (int j = 0; j < width; ++j) {
      for (int i = 0; i < gain.rows; ++i) {
        block[static_cast<size_t>(j) * gain.rows + i] =
            gain.values[static_cast<size_t>(i) * gain.cols + first + j];
      }
    }
    size_t dims[2] = {static_cast<size_t>(gain.rows), static_cast<size_t>(width)};
    matvar_t* var = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, block.data(),
                                  MAT_F_DONT_COPY_DATA);
    if (!var) return false;
    const int status = Mat_VarWriteAppend(mat, var, MAT_COMPRESSION_NONE, 2);
    Mat_VarFree(var);
    if (status != 0) return false;
  }
  return true;
}

// MATIO writes to a path, not a stream: the MAT file is made in a scratch
// file beside the target and copied into the stream.
bool copyInto(const std::string& path, std::FILE* file) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  size_t read;
  while (ok && (read = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    ok = std::fwrite(buffer.data(), 1, read, file) == read;
  }
  ok = ok && std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

bool writeMat(std::FILE* file, const std::string& target, const GainMatrix& eeg,
              const GainMatrix& meg) {
  std::string scratch;
  std::FILE* placeholder = openUniqueTemporary(target, scratch);
  if (!placeholder) return false;
  std::fclose(placeholder);
  mat_t* mat = Mat_CreateVer(scratch.c_str(), nullptr, MAT_FT_MAT73);
  bool ok = mat != nullptr;
  if (ok && eeg.rows > 0) ok = writeMatVariable(mat, "eeg", eeg);
  if (ok && meg.rows > 0) ok = writeMatVariable(mat, "meg", meg);
  if (mat && Mat_Close(mat) != 0) ok = false;
  ok = ok && copyInto(scratch, file);
  removeTemporary(scratch);
  return ok;
}
#endif

// The writer of path, printing "Writing PATH" as it starts.
OutputFile announcedFile(const std::string& path, std::function<bool(std::FILE*)> write) {
  return {path, [path, write](std::FILE* file) {
            std::printf("Writing %s\n", path.c_str());
            std::fflush(stdout);
            return write(file);
          }};
}

// OUT.eeg.EXT and OUT.meg.EXT, one file per matrix present.
std::vector<OutputFile> matrixFiles(const std::string& outName, GainFormat format,
                                    const GainMatrix& eeg, const GainMatrix& meg) {
  std::vector<OutputFile> files;
  const char* ext = format == GainFormat::kTxt ? ".txt" : ".npy";
  const std::pair<const char*, const GainMatrix*> gains[2] = {{"eeg", &eeg}, {"meg", &meg}};
  for (const auto& g : gains) {
    if (g.second->rows == 0) continue;
    const GainMatrix* gain = g.second;
    files.push_back(announcedFile(outName + "." + g.first + ext, [gain, format](std::FILE* file) {
      return format == GainFormat::kTxt ? writeText(file, *gain) : writeNpy(file, *gain);
    }));
  }
  return files;
}

// OUT.mat with both matrices; none where the build lacks MATIO.
std::vector<OutputFile> matFile(const std::string& outName, const GainMatrix& eeg,
                                const GainMatrix& meg) {
#ifdef SURFCOEF_HAVE_MATIO
  const std::string path = outName + ".mat";
  return {announcedFile(path, [&eeg, &meg, path](std::FILE* file) {
    return writeMat(file, path, eeg, meg);
  })};
#else
  (void)outName, (void)eeg, (void)meg;
  return {};
#endif
}

}  // namespace

bool gainFormatAvailable(GainFormat format) {
#ifdef SURFCOEF_HAVE_MATIO
  constexpr bool haveMatio = true;
#else
  constexpr bool haveMatio = false;
#endif
  return format != GainFormat::kMat || haveMatio;
}

bool writeNpy(std::FILE* file, const GainMatrix& gain) {
  const std::string header = npyHeader(gain);
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) return false;
  if (littleEndian()) {
    const size_t count = gain.values.size();
    return std::fwrite(gain.values.data(), sizeof(double), count, file) == count;
  }
  for (double v : gain.values) {
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    for (int k = 7; k >= 0; --k) {
      if (std::fputc(bytes[k], file) == EOF) return false;
    }
  }
  return true;
}

int writeGainFiles(const std::string& outName, GainFormat format, const GainMatrix& eeg,
                   const GainMatrix& meg, std::string& error) {
  ALWAYS_ASSERT(gainFormatAvailable(format));
  std::vector<OutputFile> files =
      format == GainFormat::kMat ? matFile(outName, eeg, meg) : matrixFiles(outName, format, eeg, meg);
  OutputFailure failure;
  if (writeFilesTogether(files, &failure)) return 0;
  error = "Failed to write " + failure.text();
  return 1;
}
