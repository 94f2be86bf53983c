// The matrix files of a forward solve: surfcoef's matrices read with their
// exact shape, and the output files outName.pot (one row per node, one
// column per dipole) and, with a field, outName.bfd (one row per sensor, Bx
// By Bz for each dipole), in the matrix text layout.
#ifndef SURFCOEF_FORWARD_FILES_H
#define SURFCOEF_FORWARD_FILES_H

#include <string>

#include "forward/forward_failure.h"
#include "forward/forward_model.h"
#include "linalg/matrow.h"

// Prints "Loading matrix from NAME.EXT (R x C)" and reads the file into
// matrix, which it must fit exactly. Returns 0, or 1 with the reason.
int readMatrixFile(matRow& matrix, const std::string& name, const char* ext,
                   ForwardFailure& failure);

// Whether the folders of outName.pot and, with a field, outName.bfd take
// the files, checked before the solve. Returns 0, or 1 with the reason,
// worded as writeSolutionFiles words a file it cannot open.
int checkSolutionFolders(const std::string& outName, bool field, ForwardFailure& failure);

// Prints "Writing NAME" as each file is begun. The files are written
// together (fileio/output_files.h): on failure no file is created or
// replaced. Returns 0, or 1 with the reason in failure.
int writeSolutionFiles(const std::string& outName, const DipoleColumns& potentials,
                       const DipoleColumns* field, ForwardFailure& failure);

#endif
