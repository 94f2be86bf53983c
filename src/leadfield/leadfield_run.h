// One leadfield run as surflead makes it: the inputs (mesh, conductivities,
// sources, electrodes, MEG coils), the checks that refuse a run before the
// long work, the gain matrices and their files. The checks and the gains
// also serve inputs held in memory (the Python package), through the same
// code as the files' run.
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

#include <vector>

#include "forward/forward_run.h"
#include "forward/model_file.h"
#include "leadfield/gain_files.h"
#include "leadfield/gain_matrices.h"
#include "leadfield/input_files.h"

// What a surflead run is asked for beside its model.
// The paths also name the inputs in refusals of records ("PATH, line L:
// ..."), and the electrode and coil paths say which gains are asked for.
struct LeadfieldRequest : ModelRequest {
  const char* sourcePath = nullptr;
  // At least one of the three; null: not asked for. Contacts lie inside
  // the outer surface, where they stay (leadfield/contact_rows.h).
  const char* electrodePath = nullptr;
  const char* coilPath = nullptr;
  const char* contactPath = nullptr;
  GainFormat format = GainFormat::kNpy;
  // One column per source, along its normal.
  bool fixedOrientation = false;
  // Base name of the output files.
  const char* outName = nullptr;
  // The prepared model's file (forward/model_file.h) to write once the
  // factorizations are made (-s), or to read in place of computing them
  // (-l), which then sets the interface, correction and singular part;
  // null: none. One process only.
  const char* saveModelPath = nullptr;
  const char* loadModelPath = nullptr;
};

// The sources, electrodes, channels and contacts of a leadfield, as its
// files give them (leadfield/input_files.h; contacts in the electrodes'
// format), each empty when not asked for.
struct LeadfieldInputs {
  std::vector<SourcePoint> sources;
  std::vector<Electrode> electrodes;
  std::vector<CoilChannel> channels;
  std::vector<Electrode> contacts;
};

// The gains of a run, each empty where not asked for.
struct LeadfieldGains {
  GainMatrix eeg;
  GainMatrix meg;
  GainMatrix ieeg;
};

// Reads the request's files, checks them, computes the gains and writes
// their files.
RunOutcome runLeadfield(const LeadfieldRequest& request);

// The checks of a loaded model (its conductivities set) and its inputs
// that refuse a run before the long work, at the 0-based interface
// (interfaceBoundary, engine/run_inputs.h; -1: none): the model
// (checkModel), sources inside the innermost surface or the interface and
// off every node (with a normal each for fixedOrientation), coil points
// outside the outer surface, electrodes within kElectrodeDistanceLimit of
// it (leadfield/electrode_projection.h), contacts inside it and at least
// kContactSourceDistance from every source (leadfield/contact_rows.h). 0,
// or 1 with the refusal. Reports the region of each contact.
int checkLeadfieldInputs(BEMesh& mesh, const LeadfieldRequest& request, int interface,
                         const LeadfieldInputs& in, ForwardFailure& failure);

// The gain matrices of checked inputs (computeGains, leadfield/gain_matrices.h),
// with the electrodes projected onto the outer surface; the gains stay
// empty where not asked for. Collective: every process ends with the worst
// status of any, and only the first holds the gains. 0, or 1 with the
// reason.
int computeLeadfield(BEMesh& mesh, const LeadfieldRequest& request, int interface,
                     const LeadfieldInputs& in, LeadfieldGains& gains, ForwardFailure& failure);

// The settings of a leadfield's model at the 0-based interface: those of
// computeLeadfield, with which a model is prepared for leadfieldOfModel.
ForwardSettings leadfieldSettings(const LeadfieldRequest& request, int interface);
// computeLeadfield on a model prepared beforehand (with leadfieldSettings,
// or ForwardModel::restore of a saved one) for one process, which keeps its
// factorizations for more: the gains equal computeLeadfield's to the bit.
int leadfieldOfModel(ForwardModel& model, BEMesh& mesh, const LeadfieldRequest& request,
                     const LeadfieldInputs& in, LeadfieldGains& gains, ForwardFailure& failure);

#endif
