// The gain matrices of a source space: for every source, the signal at
// every EEG electrode and every MEG channel of unit dipoles (1 A m) at the
// source, along x, y and z (free orientation) or along its normal (fixed).
//
// Method: the rows that take node potentials to the electrodes (shape
// functions), to the contacts (leadfield/contact_rows.h) and to the channels (the secondary field matrix at the coil
// points, summed with their weights and normals) become transfer rows by
// solves with the transposed, factorized coefficient and inner matrices
// (ForwardModel::transferRows), the electrodes' and channels' together.
// Each source then costs its unbounded potentials at the model's source
// nodes, times the transfer rows, plus its primary field at the coil points
// for MEG and its unbounded potential at the contacts, in chunks of sources on every thread, each thread with its own
// product. No matrix of nodes x sources is held beyond one chunk a thread.
//
// Borrows the prepared model, the mesh and the inputs; owns the results.
#ifndef SURFCOEF_LEADFIELD_GAIN_MATRICES_H
#define SURFCOEF_LEADFIELD_GAIN_MATRICES_H

#include <string>
#include <vector>

#include "forward/forward_model.h"
#include "leadfield/input_files.h"
#include "timing/progress_line.h"

// rows x cols values, row after row (C order): rows electrodes or channels,
// columns source 1 x, y, z, source 2 x, y, z, ... (fixed: one per source).
struct GainMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> values;
};

struct GainSetup {
  bool modified = false;          // the model's modified equations
  bool fixedOrientation = false;  // one column per source, along its normal
  // numNodes() weights per electrode, row after row; null: no EEG.
  const std::vector<double>* electrodeRows = nullptr;
  // Null: no MEG.
  const std::vector<CoilChannel>* channels = nullptr;
  // Positions of contacts inside the outer surface (leadfield/contact_rows.h);
  // null: none.
  const std::vector<Vec3>* contacts = nullptr;
  // The channels integrate the field over flat triangles themselves, as the
  // forward model's field does, instead of the smooth surface through their
  // nodes (curvedElementNodes, mesh/curved_edges.h).
  bool flatTriangles = false;
  // Release the model's factorizations once the transfer rows exist, before
  // the gain matrices are allocated: the model then serves no more solves.
  bool releaseModel = false;
};

// The progress of the sources' loop: "Sources D/N, R sources/s, T s left".
// On a terminal (standard output is one, isatty) one line rewrites itself
// and is closed by a line end; in a log a plain line is printed for each
// quarter of the work.
ProgressLine sourcesProgress(long numSources, bool terminal);

// Columns of the gain matrices for the sources.
int gainColumns(const std::vector<SourcePoint>& sources, bool fixedOrientation);

// Fills eeg (with electrode rows), meg (with channels) and ieeg (with
// contacts); the contacts' transfer rows and products are their own, so that
// eeg and meg do not depend on whether contacts are asked for. Returns 0, or 1
// with the reason in error (a matrix that cannot be allocated, a BLAS that
// cannot serve). Collective for a shared model (forward/forward_model.h),
// whose first process alone fills the gains: the others take part in the
// transfer rows, leave the gains empty and return 0. progress reaches the
// count of sources done as they complete, and is finished with them.
int computeGains(ForwardModel& model, BEMesh& mesh, const std::vector<SourcePoint>& sources,
                 const GainSetup& setup, ProgressLine& progress, GainMatrix& eeg,
                 GainMatrix& meg, GainMatrix& ieeg, std::string& error);

#endif
