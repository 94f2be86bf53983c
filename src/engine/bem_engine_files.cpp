// Matrix text files: name.ext holds one line per row, each entry written
// with "%g" and followed by one blank (the body layout is matRow's
// write_text / read_text).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/bem_engine.h"

namespace {

constexpr int kPathBufferSize = 1024;
// Shared by the three file operations; formatted afresh by every call.
char matrixPath[kPathBufferSize];

// Formats name.ext into the path buffer. A path that does not fit is never
// cut (a cut path names another file): false, with errno set so that the
// caller's open-failure report gives the reason.
bool formatMatrixPath(const char* name, const char* ext) {
  int length = std::snprintf(matrixPath, sizeof matrixPath, "%s.%s", name, ext);
  if (length < 0 || length >= kPathBufferSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Opens the formatted path, or fails with errno set when it did not fit.
FILE* openMatrixFile(bool pathFits, const char* mode) {
  if (!pathFits) return nullptr;
  return std::fopen(matrixPath, mode);
}

}  // namespace

bool closeWritten(FILE* file) {
  bool ok = std::fflush(file) == 0 && !std::ferror(file);
  return std::fclose(file) == 0 && ok;
}

matFullRowStatic* newMatrixOrNull(int rows, int cols) {
  try {
    return new matFullRowStatic(rows, cols);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::string allocationFailure(int rows, int cols, const char* what) {
  return "Failed to allocate the " + std::to_string(rows) + " x " + std::to_string(cols) + " " +
         what;
}

matFullRowStatic* newMatrixOrExit(int rows, int cols, const char* what) {
  matFullRowStatic* matrix = newMatrixOrNull(rows, cols);
  if (matrix) return matrix;
  std::printf("%s\n", allocationFailure(rows, cols, what).c_str());
  std::exit(1);
}

bool matrixPathFits(const char* name, const char* ext) {
  return std::strlen(name) + 1 + std::strlen(ext) < static_cast<size_t>(kPathBufferSize);
}

int saveMatrix(matRow& matrix, const char* name, const char* ext) {
  bool fits = formatMatrixPath(name, ext);
  std::printf("Saving matrix to %s.%s\n", name, ext);
  FILE* file = openMatrixFile(fits, "wt");
  if (!file) {
    std::fflush(stdout);
    std::perror("Failed to open file");
    return 1;
  }
  bool written = matrix.write_text(file) == 0;
  written = closeWritten(file) && written;
  std::puts(written ? "Matrix saved" : "Failed to save!");
  return written ? 0 : 1;
}

void loadMatrix(matRow& matrix, const char* name, const char* ext) {
  bool fits = formatMatrixPath(name, ext);
  std::printf("Loading matrix from %s.%s\n", name, ext);
  FILE* file = openMatrixFile(fits, "rt");
  if (!file) {
    std::fflush(stdout);
    std::perror("Failed to open file");
    std::exit(1);
  }
  if (matrix.read_text(file) != 0) {
    std::puts("Failed to load!");
    std::exit(1);
  }
  std::puts("Matrix loaded");
  std::fclose(file);
}

matFullRowStatic* loadNewMatrix(const matRow& shape, const char* name, const char* ext) {
  bool fits = formatMatrixPath(name, ext);
  std::printf("Trying to load matrix from %s.%s\n", name, ext);
  FILE* file = openMatrixFile(fits, "rt");
  if (!file) {
    std::fflush(stdout);
    std::perror("Failed to open file");
    return nullptr;
  }
  matFullRowStatic* matrix = nullptr;
  try {
    matrix = new matFullRowStatic(shape.numRows(), shape.numCols());
  } catch (const std::bad_alloc&) {
    std::fputs("Failed to allocate memory!\n", stderr);
    std::fclose(file);
    return nullptr;
  }
  if (matrix->read_text(file) != 0) {
    std::fputs("Failed to load!\n", stderr);
    delete matrix;
    std::fclose(file);
    return nullptr;
  }
  std::fputs("Matrix loaded\n", stderr);
  std::fclose(file);
  return matrix;
}
