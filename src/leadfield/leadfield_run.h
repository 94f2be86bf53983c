// One leadfield run as surflead makes it: the inputs (mesh, conductivities,
// sources, electrodes, MEG coils), the checks that refuse a run before the
// long work, the gain matrices and their files.
//
// Progress lines go to standard output as the run goes; a failure ends the
// run and is returned for the program to print.
#ifndef SURFCOEF_LEADFIELD_RUN_H
#define SURFCOEF_LEADFIELD_RUN_H

#include "forward/forward_failure.h"
#include "leadfield/gain_files.h"

// What a run is asked for; the strings are borrowed from the caller.
struct LeadfieldRequest {
  const char* meshName = nullptr;
  const char* sourcePath = nullptr;
  // At least one of the two; null: not asked for.
  const char* electrodePath = nullptr;
  const char* coilPath = nullptr;
  GainFormat format = GainFormat::kNpy;
  // One column per source, along its normal.
  bool fixedOrientation = false;
  // Base name of surfcoef's files to read; null: the matrices are computed.
  const char* matrixName = nullptr;
  // Computed matrices without the vertex solid-angle correction.
  bool asWritten = false;
  // The -o value: 1 the outermost boundary, below 1 no modified equations.
  long interface = 0;
  // Base name of the output files.
  const char* outName = nullptr;
  // "region=conductivity" arguments, applied in order.
  char* const* conductivities = nullptr;
  int numConductivities = 0;
};

struct LeadfieldOutcome {
  int status = 0;         // 0 when every output file was written
  bool computed = false;  // past the checks: the phases belong in the timing report
  ForwardFailure failure;  // set when status is 1
};

LeadfieldOutcome runLeadfield(const LeadfieldRequest& request);

#endif
