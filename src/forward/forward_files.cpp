// Matrix text files of a forward solve: surfcoef's matrices read with their
// exact shape, and the potential and field files written whole or not at all.
// Layout: one line per row, each entry written with "%g" and one blank.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "engine/bem_engine.h"
#include "forward/forward_solve.h"

namespace {

// One line at a time from a file, of any length (a row of a large matrix
// holds hundreds of thousands of characters).
class LineReader {
 public:
  explicit LineReader(FILE* file) : file_(file) {}
  ~LineReader() { std::free(line_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end, or null at the end of the file.
  char* next() {
    ssize_t length = getline(&line_, &capacity_, file_);
    if (length < 0) return nullptr;
    if (length > 0 && line_[length - 1] == '\n') line_[length - 1] = '\0';
    return line_;
  }

 private:
  FILE* file_;
  char* line_ = nullptr;
  size_t capacity_ = 0;
};

char* skipBlanks(char* p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Stores the values of one line as row `row`; 1 with a message when the
// line does not hold exactly numCols() finite numbers.
int parseRow(matRow& matrix, char* line, int row, const std::string& path) {
  int count = 0;
  for (char* p = skipBlanks(line); *p != '\0'; p = skipBlanks(p)) {
    char* end = nullptr;
    double value = std::strtod(p, &end);
    if (end == p || (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end)))) {
      std::printf("%s: row %d, entry %d is not a number\n", path.c_str(), row + 1, count + 1);
      return 1;
    }
    if (count == matrix.numCols()) {
      std::printf("%s: row %d has more than %d values\n", path.c_str(), row + 1,
                  matrix.numCols());
      return 1;
    }
    if (!std::isfinite(value)) {
      std::printf("%s: row %d, entry %d is not a finite number\n", path.c_str(), row + 1,
                  count + 1);
      return 1;
    }
    matrix.set(row, count++, value);
    p = end;
  }
  if (count == matrix.numCols()) return 0;
  std::printf("%s: row %d has %d values, expected %d\n", path.c_str(), row + 1, count,
              matrix.numCols());
  return 1;
}

int readRows(matRow& matrix, FILE* file, const std::string& path) {
  LineReader lines(file);
  for (int row = 0; row < matrix.numRows(); ++row) {
    char* line = lines.next();
    if (!line) {
      std::printf("%s: %d rows, expected %d\n", path.c_str(), row, matrix.numRows());
      return 1;
    }
    if (parseRow(matrix, line, row, path) != 0) return 1;
  }
  if (lines.next()) {
    std::printf("%s: more than %d rows\n", path.c_str(), matrix.numRows());
    return 1;
  }
  return 0;
}

// Writes rows x cols entries, entry(i, j), in the matrix layout; true when
// everything reached the file.
bool writeTable(const std::string& path, int rows, int cols,
                const std::function<double(int, int)>& entry) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    std::fflush(stdout);
    std::perror(("Failed to open " + path).c_str());
    return false;
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) std::fprintf(file, "%g ", entry(i, j));
    std::fputc('\n', file);
  }
  if (closeWritten(file)) return true;
  std::printf("Failed to write %s\n", path.c_str());
  return false;
}

struct OutputFile {
  std::string path;
  int rows;
  int cols;
  std::function<double(int, int)> entry;
};

void removeTemporaries(const std::vector<OutputFile>& files) {
  for (const OutputFile& f : files) std::remove((f.path + ".tmp").c_str());
}

}  // namespace

int readMatrixExact(matRow& matrix, const std::string& name, const char* ext) {
  const std::string path = name + "." + ext;
  std::printf("Loading matrix from %s (%d x %d)\n", path.c_str(), matrix.numRows(),
              matrix.numCols());
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) {
    std::fflush(stdout);
    std::perror(("Failed to open " + path).c_str());
    return 1;
  }
  int status = readRows(matrix, file, path);
  std::fclose(file);
  return status;
}

void DipoleColumns::resize(int numRows, int numDipoles) {
  rows = numRows;
  dipoles = numDipoles;
  values.assign(static_cast<size_t>(numRows) * numDipoles, 0.0);
}

int writeSolutionFiles(const std::string& outName, const DipoleColumns& potentials,
                       const DipoleColumns* field) {
  std::vector<OutputFile> files;
  files.push_back({outName + ".pot", potentials.rows, potentials.dipoles,
                   [&potentials](int node, int d) { return potentials.at(node, d); }});
  if (field) {
    // A row per sensor: Bx By Bz of the first dipole, then of the next.
    files.push_back({outName + ".bfd", field->rows / 3, 3 * field->dipoles,
                     [field](int sensor, int j) { return field->at(3 * sensor + j % 3, j / 3); }});
  }
  for (const OutputFile& f : files) {
    std::printf("Writing %s\n", f.path.c_str());
    if (!writeTable(f.path + ".tmp", f.rows, f.cols, f.entry)) {
      removeTemporaries(files);
      return 1;
    }
  }
  for (const OutputFile& f : files) {
    if (std::rename((f.path + ".tmp").c_str(), f.path.c_str()) != 0) {
      std::fflush(stdout);
      std::perror(("Failed to rename " + f.path + ".tmp").c_str());
      removeTemporaries(files);
      return 1;
    }
  }
  return 0;
}
