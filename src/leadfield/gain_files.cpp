// The writers of the three formats.
#include "leadfield/gain_files.h"

#include <cstring>
#include <functional>
#include <vector>

#include "assert/always_assert.h"
#include "fileio/output_files.h"
#include "leadfield/mat_file.h"
#include "linalg/matrix_text.h"

namespace {

// The .npy header: magic, version 1.0, the header length (little-endian),
// and the dictionary padded with blanks to a multiple of 64 bytes in all,
// ending in a line end.
std::string npyHeader(const GainMatrix& gain) {
  std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                     std::to_string(gain.rows) + ", " + std::to_string(gain.cols) + "), }";
  const size_t prefix = 10;  // magic (6), version (2), header length (2)
  // The 1 counts the line end added after the blanks. For 64 x 7686 the dictionary has 63
  // characters, so total is 74, 54 blanks follow, and the whole header takes 128 bytes with a
  // stored length of 118.
  size_t total = prefix + dict.size() + 1;
  // The outer remainder gives no blanks, rather than 64, when total is already a multiple of 64.
  dict.append((64 - total % 64) % 64, ' ');
  dict += '\n';
  const size_t length = dict.size();
  // The explicit length 8 keeps the closing zero byte, the minor version, which a constructor
  // reading up to the terminator would drop.
  std::string header("\x93NUMPY\x01\x00", 8);
  header += static_cast<char>(length & 0xff);
  header += static_cast<char>((length >> 8) & 0xff);
  return header + dict;
}

// Copies out the byte of 1 at the lowest address, which is 1 only where the least significant byte
// comes first.
bool littleEndian() {
  const unsigned one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

bool writeText(std::FILE* file, const GainMatrix& gain) {
  // Each row is handed over as a pointer into the matrix's own row-major values, so the callback
  // leaves its buffer argument unused.
  writeMatrixText(file, gain.rows, gain.cols, [&gain](int i, double*) {
    return gain.values.data() + static_cast<size_t>(i) * gain.cols;
  });
  return true;
}

// The writer of path, printing "Writing PATH" as it starts.
OutputFile announcedFile(const std::string& path, std::function<bool(std::FILE*)> write) {
  // The path and the writer are captured by value because the returned OutputFile outlives this
  // call's parameters.
  return {path, [path, write](std::FILE* file) {
            std::printf("Writing %s\n", path.c_str());
            std::fflush(stdout);
            return write(file);
          }};
}

// OUT.eeg.EXT, OUT.meg.EXT and OUT.ieeg.EXT, one file per matrix present.
std::vector<OutputFile> matrixFiles(const std::string& outName, GainFormat format,
                                    const GainMatrix& eeg, const GainMatrix& meg,
                                    const GainMatrix& ieeg) {
  std::vector<OutputFile> files;
  const char* ext = format == GainFormat::kTxt ? ".txt" : ".npy";
  const std::pair<const char*, const GainMatrix*> gains[3] = {
      {"eeg", &eeg}, {"meg", &meg}, {"ieeg", &ieeg}};
  for (const auto& g : gains) {
    if (g.second->rows == 0) continue;
    // Copies the pointer out of the local array, so that the stored writer refers to the caller's
    // matrix, which must live until the files are written.
    const GainMatrix* gain = g.second;
    files.push_back(announcedFile(outName + "." + g.first + ext, [gain, format](std::FILE* file) {
      return format == GainFormat::kTxt ? writeText(file, *gain) : writeNpy(file, *gain);
    }));
  }
  return files;
}

// OUT.mat with the matrices; none where the build lacks MATIO.
std::vector<OutputFile> matFile(const std::string& outName, const GainMatrix& eeg,
                                const GainMatrix& meg, const GainMatrix& ieeg) {
#ifdef SURFCOEF_HAVE_MATIO
  // The matrices are held by reference: writeGainFiles runs the writers before it returns, while
  // its arguments still exist.
  return {announcedFile(outName + ".mat", [&eeg, &meg, &ieeg](std::FILE* file) {
    return writeMatFile(file, eeg, meg, ieeg);
  })};
#else
  (void)outName, (void)eeg, (void)meg, (void)ieeg;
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
  // On a big-endian host the least significant byte is the last in memory, so each value goes out
  // from byte 7 down to byte 0.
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
                   const GainMatrix& meg, const GainMatrix& ieeg, std::string& error) {
  // Must come before matFile, which without MATIO returns an empty list, leaving nothing to write.
  ALWAYS_ASSERT(gainFormatAvailable(format));
  std::vector<OutputFile> files = format == GainFormat::kMat
                                      ? matFile(outName, eeg, meg, ieeg)
                                      : matrixFiles(outName, format, eeg, meg, ieeg);
  OutputFailure failure;
  if (writeFilesTogether(files, &failure)) return 0;
  error = "Failed to write " + failure.text();
  return 1;
}
