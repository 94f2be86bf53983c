// The MAT 7.3 file of the gain matrices: an HDF5 file behind a 512-byte
// user block whose first 128 bytes are MATLAB's header, with one dataset of
// doubles per matrix, its class in the attribute MATLAB_class, as MATLAB's
// load and MATIO read it. Built where the build has MATIO (and with it the
// HDF5 library that MATIO writes through).
//
// HDF5 builds the whole file in memory (its core driver, without a backing
// store), and the image is written to the stream like any other gain file.
// HDF5 itself never writes to a disk: a full disk or a file-size limit is a
// failed write of the stream, which the caller handles as for the other
// formats. A write that failed inside HDF5 would leave a file it can no
// longer close: the library keeps the file's identifier after a failed
// close, and its own shutdown at exit then crashes on it.
#ifndef SURFCOEF_LEADFIELD_MAT_FILE_H
#define SURFCOEF_LEADFIELD_MAT_FILE_H

#include <cstdio>

#include "leadfield/gain_matrices.h"

// Writes the file with the variables eeg, meg and ieeg, each when present
// (rows > 0), to the stream. False when the file could not be built or the
// write failed.
bool writeMatFile(std::FILE* file, const GainMatrix& eeg, const GainMatrix& meg,
                  const GainMatrix& ieeg);

#endif
