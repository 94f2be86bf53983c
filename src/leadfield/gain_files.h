// The gain matrices' files, written together (fileio/output_files.h): each
// to a temporary, renamed into place when all are complete.
//
//   npy: OUT.eeg.npy, OUT.meg.npy and OUT.ieeg.npy (contacts), NumPy's
//        format 1.0: little-endian float64, C order, the shape in the header.
//   txt: OUT.eeg.txt, OUT.meg.txt and OUT.ieeg.txt in the matrix text layout
//        (linalg/matrix_text.h), one line per electrode, channel or contact.
//   mat: OUT.mat, MAT 7.3 (HDF5) with the variables eeg, meg and ieeg,
//        where the build has MATIO (leadfield/mat_file.h).
#ifndef SURFCOEF_LEADFIELD_GAIN_FILES_H
#define SURFCOEF_LEADFIELD_GAIN_FILES_H

#include <cstdio>
#include <string>

#include "leadfield/gain_matrices.h"

enum class GainFormat { kNpy, kMat, kTxt };

// Whether this build writes the format (mat needs MATIO).
bool gainFormatAvailable(GainFormat format);

// Writes the .npy file of the matrix to the stream: false when a write
// failed.
bool writeNpy(std::FILE* file, const GainMatrix& gain);

// The files of the matrices present (rows > 0), printing "Writing PATH" for
// each. Returns 0, or 1 with the reason in error.
int writeGainFiles(const std::string& outName, GainFormat format, const GainMatrix& eeg,
                   const GainMatrix& meg, const GainMatrix& ieeg, std::string& error);

#endif
