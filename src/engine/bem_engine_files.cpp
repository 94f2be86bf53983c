// Matrix text files: name.ext holds one line per row, each entry written
// with "%g" and followed by one blank (the body layout is matRow's
// write_text / read_text).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/bem_engine.h"
#include "fileio/output_files.h"
#include "fileio/temporary_files.h"
#include "linalg/dense_rows.h"
#include "linalg/matrix_text.h"

#include <sys/stat.h>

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

// A saved matrix waiting in its temporary for the rename to its file: the
// path it was saved to, or where that path's symbolic links lead.
struct HeldMatrix {
  std::string temporary;
  std::string file;
  std::string path;  // as the messages name it
};

// Process-wide: whether saved matrices are held back until the run commits
// them, and those saved so far.
bool holdingMatrices = false;
std::vector<HeldMatrix> heldMatrices;

// The line that follows "Failed to save!": the file and the reason.
void printSaveFailure(const std::string& path, const std::string& reason) {
  std::printf("%s: %s\n", path.c_str(), reason.c_str());
}

// The first entry that is not a finite number, as "row R, column C (value)"
// counting from 1 (matrix holding the rows from firstRow on); empty when
// every entry is finite. A file holding such an entry would pass for a
// result.
// The first column of row i holding a value that is not finite, or -1.
int firstNonFiniteColumn(matRow& matrix, DFVector** rows, int i) {
  for (int j = 0; j < matrix.numCols(); ++j) {
    const double value = rows ? rows[i]->_data[j] : matrix.get(i, j);
    if (!std::isfinite(value)) return j;
  }
  return -1;
}

std::string firstNonFiniteEntry(matRow& matrix, int firstRow = 0) {
  // Rows are scanned on all threads: the scan reads every entry of a matrix
  // that may hold gigabytes, right before the writer reads them again.
  DFVector** rows = denseRowsIfAny(matrix);
  const int numRows = matrix.numRows();
  int badRow = numRows;
#pragma omp parallel for schedule(static) reduction(min : badRow) if (rows)
  for (int i = 0; i < numRows; ++i) {
    if (i < badRow && firstNonFiniteColumn(matrix, rows, i) >= 0) badRow = i;
  }
  if (badRow == numRows) return "";
  const int j = firstNonFiniteColumn(matrix, rows, badRow);
  char text[96];
  std::snprintf(text, sizeof text, "row %d, column %d is %g, not a finite number",
                firstRow + badRow + 1, j + 1, matrix.get(badRow, j));
  return text;
}

// Whether the rename to held.file can succeed: a directory in the way is
// the one obstacle a rename reports only when it is tried.
bool replaceable(const HeldMatrix& held) {
  struct stat info;
  if (stat(held.file.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return true;
  std::puts("Failed to save!");
  printSaveFailure(held.path, std::strerror(EISDIR));
  return false;
}

bool renameIntoPlace(const HeldMatrix& held) {
  if (renameTemporary(held.temporary, held.file) == 0) return true;
  const int reason = errno;
  removeTemporary(held.temporary);
  std::puts("Failed to save!");
  printSaveFailure(held.path, std::strerror(reason));
  return false;
}

// The lines that saveMatrix prints for a failed save.
std::string saveFailureText(const std::string& path, const std::string& reason) {
  return "Failed to save!\n" + path + ": " + reason + "\n";
}

// A failure of any holder, printed by the one that speaks for them: the
// status of all.
int reportedFailure(const RowShare& rows, const std::string& failure) {
  if (failure.empty()) return 0;
  if (rows.speaks()) std::fputs(failure.c_str(), stdout);
  return 1;
}

// Reports that the file could not be opened.
void reportOpenFailure() {
  std::fflush(stdout);
  std::perror("Failed to open file");
}

// The first process's part of sharedOutput: the path of the file to write,
// or empty with errno set.
std::string openSharedOutput(bool pathFits, const std::string& path, OutputTarget& target,
                             std::string& temporary) {
  if (!pathFits || !findOutputTarget(path, target)) return "";
  if (target.inPlace) return target.file;
  FILE* file = openUniqueTemporary(target.file, temporary);
  if (!file) return "";
  std::fclose(file);
  return temporary;
}

// The file that all processes write: the empty temporary that the first
// one makes beside path's target (its path in temporary there), or a target
// written in place itself. The first process reports when it cannot make
// it. Its path, on every process, or empty.
std::string sharedOutput(bool pathFits, const std::string& path, OutputTarget& target,
                         std::string& temporary) {
  std::string written;
  if (processRank() == 0) {
    written = openSharedOutput(pathFits, path, target, temporary);
    if (written.empty()) reportOpenFailure();
  }
  return textOfFirst(written);
}

// How the text of a matrix's rows reached its file.
struct WrittenText {
  bool opened = false;  // false: reported, nothing written
  std::string failure;  // why the write failed; empty when it is complete
};

// This process writes all rows into the stream it opens on path's target:
// a new temporary beside it (its path in temporary) or the target in place.
WrittenText writeAlone(matRow& matrix, bool pathFits, const std::string& path,
                       OutputTarget& target, std::string& temporary) {
  WrittenText text;
  FILE* file = pathFits && findOutputTarget(path, target) ? openOutput(target, temporary) : nullptr;
  if (!file) {
    reportOpenFailure();
    return text;
  }
  text.opened = true;
  errno = 0;
  bool written = matrix.write_text(file) == 0;
  written = closeWritten(file) && written;
  if (!written) text.failure = errno ? std::strerror(errno) : "the data did not reach the file";
  return text;
}

// All processes write their rows into the one file that the first makes
// (sharedOutput); every process learns whether it was made.
WrittenText writeShared(matRow& share, bool pathFits, const std::string& path,
                        OutputTarget& target, std::string& temporary) {
  WrittenText text;
  const std::string written = sharedOutput(pathFits, path, target, temporary);
  if (written.empty()) return text;
  text.opened = true;
  const int reason = writeTogether(written, matrixTextBound(share.numRows(), share.numCols()),
                                   [&share](FILE* file) { return share.write_text(file) == 0; });
  if (reason) text.failure = std::strerror(reason);
  return text;
}

// once; a matrix written in place is done. False when the rename failed.
bool keepSaved(const HeldMatrix& saved) {
  if (saved.temporary.empty()) return true;
  if (holdingMatrices) {
    heldMatrices.push_back(saved);
    return true;
  }
  return renameIntoPlace(saved);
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


bool matrixPathFits(const char* name, const char* ext) {
  return std::strlen(name) + 1 + std::strlen(ext) < static_cast<size_t>(kPathBufferSize);
}

int saveMatrix(matRow& matrix, const char* name, const char* ext) {
  return saveMatrixRows(matrix, allRows(matrix.numRows()), name, ext);
}

// The matrix goes to a temporary of its own beside the file and replaces the
// file only when it is complete, so a failed save, or another run saving to
// the same name at the same time, never leaves a mix of two matrices.
int saveMatrixRows(matRow& share, const RowShare& rows, const char* name, const char* ext) {
  const bool fits = formatMatrixPath(name, ext);
  const bool speaks = rows.speaks();
  if (speaks) std::printf("Saving matrix to %s.%s\n", name, ext);
  const std::string path = matrixPath;
  const std::string nonFinite = firstNonFiniteEntry(share, rows.first);
  const std::string nonFiniteFailure = nonFinite.empty() ? "" : saveFailureText(path, nonFinite);
  if (reportedFailure(rows, firstFailure(rows, nonFiniteFailure))) return 1;
  OutputTarget target;
  std::string temporary;
  const WrittenText text = rows.shared ? writeShared(share, fits, path, target, temporary)
                                       : writeAlone(share, fits, path, target, temporary);
  if (!text.opened) return 1;
  const std::string failure = text.failure.empty() ? "" : saveFailureText(path, text.failure);
  if (reportedFailure(rows, firstFailure(rows, failure))) {
    if (speaks && !temporary.empty()) removeTemporary(temporary);
    return 1;
  }
  int status = 0;
  if (speaks) {
    status = keepSaved({temporary, target.file, path}) ? 0 : 1;
    if (status == 0) std::puts("Matrix saved");
  }
  return worstStatus(rows, status);
}

void holdMatrixFiles() { holdingMatrices = true; }

int commitHeldMatrices() {
  for (const HeldMatrix& held : heldMatrices) {
    if (!replaceable(held)) {
      discardHeldMatrices();
      return 1;
    }
  }
  holdingMatrices = false;
  std::vector<HeldMatrix> held;
  held.swap(heldMatrices);
  for (size_t k = 0; k < held.size(); ++k) {
    if (renameIntoPlace(held[k])) continue;
    for (size_t rest = k + 1; rest < held.size(); ++rest) removeTemporary(held[rest].temporary);
    return 1;
  }
  return 0;
}

void discardHeldMatrices() {
  holdingMatrices = false;
  for (const HeldMatrix& held : heldMatrices) removeTemporary(held.temporary);
  heldMatrices.clear();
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
