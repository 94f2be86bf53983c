// surfcoef's matrix files read strictly, and the potential and field files
// written whole or not at all.
#include "forward/forward_files.h"

#include <cstdio>
#include <vector>

#include "fileio/output_files.h"
#include "linalg/matrix_text.h"

namespace {

// A file of rows x cols entries, entry(i, j), in the matrix text layout,
// announced as it is begun.
template <typename Entry>
OutputFile tableFile(const std::string& path, int rows, int cols, Entry entry) {
  return {path, [path, rows, cols, entry](std::FILE* file) {
            std::printf("Writing %s\n", path.c_str());
            return writeMatrixText(file, rows, cols, [cols, &entry](int i, double* scratch) {
                     for (int j = 0; j < cols; ++j) scratch[j] = entry(i, j);
                     return static_cast<const double*>(scratch);
                   }) == 0;
          }};
}

// Every failure names the target: a temporary's name means nothing once it
// is removed. Only a write failure goes to standard output, as it always has.
ForwardFailure describe(const OutputFailure& failure) {
  switch (failure.step) {
    case OutputFailure::kOpen:
      return {"Failed to open " + failure.text(), true};
    case OutputFailure::kWrite:
      return {"Failed to write " + failure.text(), false};
    case OutputFailure::kRename:
      break;
  }
  return {"Failed to replace " + failure.text(), true};
}

}  // namespace

int readMatrixFile(matRow& matrix, const std::string& name, const char* ext,
                   ForwardFailure& failure) {
  const std::string path = name + "." + ext;
  std::printf("Loading matrix from %s (%d x %d)\n", path.c_str(), matrix.numRows(),
              matrix.numCols());
  std::string error;
  const int status = readMatrixExact(matrix, path, error);
  if (status == 0) return 0;
  failure = status == 1 ? ForwardFailure{"Failed to open " + error, true}
                        : ForwardFailure{error, false};
  return 1;
}

int checkSolutionFolders(const std::string& outName, bool field, ForwardFailure& failure) {
  std::vector<std::string> paths = {outName + ".pot"};
  if (field) paths.push_back(outName + ".bfd");
  OutputFailure unwritable;
  if (checkOutputFolders(paths, &unwritable)) return 0;
  failure = describe(unwritable);
  return 1;
}

int writeSolutionFiles(const std::string& outName, const DipoleColumns& potentials,
                       const DipoleColumns* field, ForwardFailure& failure) {
  std::vector<OutputFile> files;
  files.push_back(tableFile(outName + ".pot", potentials.rows, potentials.dipoles,
                            [&potentials](int node, int d) { return potentials.at(node, d); }));
  if (field) {
    // A row per sensor: Bx By Bz of the first dipole, then of the next.
    files.push_back(tableFile(outName + ".bfd", field->rows / 3, 3 * field->dipoles,
                              [field](int sensor, int j) {
                                return field->at(3 * sensor + j % 3, j / 3);
                              }));
  }
  OutputFailure failed;
  if (writeFilesTogether(files, &failed)) return 0;
  // A file whose temporary could not be opened was never begun.
  for (const OutputFile& file : files) {
    if (failed.step == OutputFailure::kOpen && file.path == failed.path) {
      std::printf("Writing %s\n", file.path.c_str());
    }
  }
  failure = describe(failed);
  return 1;
}
