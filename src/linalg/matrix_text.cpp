// The matrix text layout: the parallel writer and the strict reader.
#include "linalg/matrix_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <omp.h>

#include "linalg/gformat.h"

namespace {

// The text of one entry: "%g" and a blank.
constexpr int kEntryTextSize = kFormatGMaxLength + 1;

// The entries of a block of rows that one thread formats at a time, about
// 3 MB of text. Each block is a turn in the order of the writes, and a turn
// waits for the thread whose turn it is to wake: on a loaded machine that
// takes milliseconds, which at a row per turn made writing a 7686-row
// matrix ten times slower than its formatting.
constexpr int kBlockEntries = 1 << 18;

// The threads that format: a few keep the one writing thread busy (a
// thread formats at about a third of the speed the file takes the text);
// more only wait for their turn in the order, and on a loaded machine their
// waiting slows the writing thread by tenfold.
constexpr int kFormattingThreads = 4;

bool isWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One row's text line: each value as "%g" writes it, followed by a blank,
// and the line end. Returns the end of the text.
char* formatRow(const double* values, int count, char* out) {
  for (int j = 0; j < count; ++j) {
    out = formatG(values[j], out);
    *out++ = ' ';
  }
  *out++ = '\n';
  return out;
}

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

char* skipWhiteSpace(char* p) {
  while (isWhiteSpace(*p)) ++p;
  return p;
}

std::string rowPlace(const std::string& path, int row) {
  return path + ": row " + std::to_string(row + 1);
}

std::string entryPlace(const std::string& path, int row, int entry) {
  return rowPlace(path, row) + ", entry " + std::to_string(entry + 1);
}

// Stores the values of one line as row `row`; 1 with a message when the
// line does not hold exactly numCols() finite numbers.
int parseRow(matRow& matrix, char* line, int row, const std::string& path, std::string& error) {
  int count = 0;
  for (char* p = skipWhiteSpace(line); *p != '\0'; p = skipWhiteSpace(p)) {
    char* end = nullptr;
    double value = std::strtod(p, &end);
    if (end == p || (*end != '\0' && !isWhiteSpace(*end))) {
      error = entryPlace(path, row, count) + " is not a number";
      return 1;
    }
    if (count == matrix.numCols()) {
      error = rowPlace(path, row) + " has more than " + std::to_string(matrix.numCols()) +
              " values";
      return 1;
    }
    if (!std::isfinite(value)) {
      error = entryPlace(path, row, count) + " is not a finite number";
      return 1;
    }
    matrix.set(row, count++, value);
    p = end;
  }
  if (count == matrix.numCols()) return 0;
  error = rowPlace(path, row) + " has " + std::to_string(count) + " values, expected " +
          std::to_string(matrix.numCols());
  return 1;
}

int readRows(matRow& matrix, FILE* file, const std::string& path, std::string& error) {
  LineReader lines(file);
  for (int row = 0; row < matrix.numRows(); ++row) {
    char* line = lines.next();
    if (!line) {
      error = path + ": " + std::to_string(row) + " rows, expected " +
              std::to_string(matrix.numRows());
      return 1;
    }
    if (parseRow(matrix, line, row, path, error) != 0) return 1;
  }
  if (lines.next()) {
    error = path + ": more than " + std::to_string(matrix.numRows()) + " rows";
    return 1;
  }
  return 0;
}

}  // namespace

bool onlyWhiteSpace(const char* begin, const char* end) {
  return std::all_of(begin, end, isWhiteSpace);
}

int writeMatrixText(FILE* file, int rows, int cols, const MatrixRowSource& row) {
  if (!file) return 1;
  // The reason of the first write that fails, seen by whichever thread
  // wrote; handed to the caller's thread, whose errno reports it.
  int writeError = 0;
  // Blocks of rows are formatted in parallel and written in row order, so
  // the file is the same for any number of threads; writing overlaps
  // formatting. A block holds a row or more, so that the threads' turns in
  // the order stay few beside the formatting, and no longer than the
  // matrix, so that a small matrix gets text buffers of its own size.
  const int rowsPerBlock = std::max(1, std::min(rows, kBlockEntries / std::max(cols, 1)));
  const int blocks = rows / rowsPerBlock + (rows % rowsPerBlock != 0);
#pragma omp parallel num_threads(std::min(omp_get_max_threads(), kFormattingThreads))
  {
    std::vector<double> scratch(cols);
    std::vector<char> text((static_cast<size_t>(kEntryTextSize) * cols + 1) * rowsPerBlock +
                           kFormatGRoom);
#pragma omp for ordered schedule(dynamic)
    for (int block = 0; block < blocks; ++block) {
      const int first = block * rowsPerBlock;
      const int end = std::min(rows, first + rowsPerBlock);
      char* textEnd = text.data();
      for (int i = first; i < end; ++i) textEnd = formatRow(row(i, scratch.data()), cols, textEnd);
#pragma omp ordered
      {
        const size_t length = static_cast<size_t>(textEnd - text.data());
        if (std::fwrite(text.data(), 1, length, file) != length && writeError == 0) {
          writeError = errno != 0 ? errno : EIO;
        }
      }
    }
  }
  if (writeError != 0) errno = writeError;
  return 0;
}

size_t matrixTextBound(int rows, int cols) {
  return static_cast<size_t>(rows) * (static_cast<size_t>(kEntryTextSize) * cols + 1);
}

int readMatrixExact(matRow& matrix, const std::string& path, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return 1;
  }
  const int status = readRows(matrix, file, path, error);
  std::fclose(file);
  return status == 0 ? 0 : 2;
}
