// One forward run as surfsolve makes it: the inputs (mesh, conductivities,
// dipoles, sensors), the checks that refuse a run before any matrix is
// built, the solve and the output files.
//
// Progress lines go to standard output as the run goes; a failure ends the
// run and is returned for the program to print (mainOfRun, the main that
// surfsolve and surflead share, prints it).
#ifndef SURFCOEF_FORWARD_RUN_H
#define SURFCOEF_FORWARD_RUN_H

#include <functional>
#include <string>

#include "engine/bem_engine_setup.h"
#include "forward/forward_failure.h"
#include "forward/forward_model.h"
#include "mesh/bemmesh.h"

// The model a run works on and where its matrices come from; the strings
// are borrowed from the caller.
struct ModelRequest : ModelArguments {
  // Base name of surfcoef's files to read; null: the matrices are computed.
  const char* matrixName = nullptr;
  // Computed matrices without the vertex solid-angle correction.
  bool asWritten = false;
  // The -o value: 1 the outermost boundary, below 1 no modified equations.
  long interface = 0;
  // With an interface, a close source's singular part is integrated on its
  // own (forward/singular_part.h); -u keeps it in the elements.
  bool singularPart = true;
  // surfcheck's checks refuse an unsound mesh (forward/model_checks.h); -k
  // skips them with a warning.
  bool meshChecks = true;
  // A saved model supplies the conductivities (surflead -l): the command
  // line need not give one for every region.
  bool conductivitiesSupplied = false;
  // -M: how the coefficient matrix is held, and a compressed one's
  // tolerance.
  MatrixForm matrixForm = MatrixForm::kDense;
  double compressionTolerance = 1e-6;
  // The precision of the dense LU (-r): mixed where it is the faster.
  LuPrecision precision = LuPrecision::kAuto;
};

// Sets the request's matrix form from the -M value: dense, compressed,
// compressed=TOL (0 < TOL < 1) or auto. Throws UsageError for any other.
void parseMatrixForm(const char* text, ModelRequest& request);

// What a surfsolve run is asked for beside its model.
struct ForwardRequest : ModelRequest {
  const char* dipolePath = nullptr;
  // Null: no magnetic field.
  const char* sensorPath = nullptr;
  // Base name of the output files; null: the mesh name.
  const char* outName = nullptr;
};

// How a run of a program ended.
struct RunOutcome {
  // 0 when every output file was written, 1 otherwise.
  int status = 0;
  // The run got past its checks and computed: its phases belong in the
  // timing report.
  bool computed = false;
  ForwardFailure failure;  // set when status is 1
};

RunOutcome runForwardSolve(const ForwardRequest& request);

// The main of a program that makes one run (surfsolve, surflead): starts
// the process group, calls run with the command line it leaves (run parses
// it, throwing UsageError for a bad one, then runs), and ends the group.
// The first process speaks for the group: it reports a bad command line
// before the usage text, or the failure of the run; every process fails
// together. A run that computed reports its phases at exit. The exit status.
int mainOfRun(int& argc, char**& argv, const char* program, const char* usage,
              const std::function<RunOutcome(int, char**)>& run);

// The pieces a run on a model shares with other runs of the library:

// The report of a file that cannot be opened, as perror words it.
ForwardFailure openFailure(const std::string& what, const char* path);
// loadModel (engine/bem_engine_setup.h) of the request's mesh and
// conductivity arguments, then the checks of the user's mistakes
// (forward/model_checks.h): a conductivity argument for every conducting
// region, a sound mesh unless the request skips the checks (a warning on
// standard error), and a warning for coordinates that look like
// millimetres. 0, or 1 with the reason.
int loadRequestedModel(const ModelRequest& request, BEMesh& mesh, ForwardFailure& failure);
// The -r value: "double", "mixed" or "auto"; throws UsageError for any
// other.
LuPrecision luPrecisionArgument(const char* text);
// Where the model's matrices come from, at a 0-based interface (-1: none);
// no sensors.
ForwardSettings modelSettings(const ModelRequest& request, int interface);
// The conductivities, and at a 0-based interface (-1: none) what the
// modified equations need. 0, or 1 with the refusal.
int checkModel(BEMesh& mesh, int interface, ForwardFailure& failure);

#endif
