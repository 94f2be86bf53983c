// One leadfield run as surflead makes it: the inputs (mesh, conductivities,
// sources, electrodes, MEG coils), the checks that refuse a run before the
// long work, the gain matrices and their files.
//
// Progress lines go to standard output; the first failure stops the run and
// comes back in its outcome for the program to print.
//
// In a group of several processes (distributed/process_group.h) the run is
// collective: they share the model where it allows (forward/forward_model.h),
// the first one writes the files, and each ends with the worst status of
// any.
#ifndef SURFCOEF_LEADFIELD_RUN_H
#define SURFCOEF_LEADFIELD_RUN_H

#include "forward/forward_run.h"
#include "leadfield/gain_files.h"

// What a surflead run is asked for beside its model.
struct LeadfieldRequest : ModelRequest {
  const char* sourcePath = nullptr;
  // At least one of the two; null: not asked for.
  const char* electrodePath = nullptr;
  const char* coilPath = nullptr;
  GainFormat format = GainFormat::kNpy;
  // One column per source, along its normal.
  bool fixedOrientation = false;
  // Base name of the output files.
  const char* outName = nullptr;
};

RunOutcome runLeadfield(const LeadfieldRequest& request);

#endif
