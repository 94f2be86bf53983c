// The surfsolve run: the inputs, the checks that refuse a run before any
// matrix is built, the solve and the output files.
#include "forward/forward_run.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "command_line/command_line.h"
#include "distributed/process_group.h"
#include "engine/run_inputs.h"
#include "fileio/input_file.h"
#include "readers/dipole_list.h"
#include "forward/forward_checks.h"
#include "forward/forward_files.h"
#include "forward/forward_model.h"
#include "forward/model_checks.h"
#include "magnetic/magnetic.h"
#include "timing/timer.h"

namespace {

// A refusal of a check, which prints on standard output.
int refused(int status, const std::string& error, ForwardFailure& failure) {
  // On status 0 the failure stays untouched, so a caller can chain checks and keep an earlier
  // text. The error comes by reference: what the check wrote while the arguments were evaluated is
  // seen here, whichever argument was evaluated first.
  if (status != 0) failure = {error};
  return status;
}

int loadDipoles(const char* path, std::vector<Dipole>& dipoles, DipoleLines& where,
                ForwardFailure& failure) {
  FILE* file = openInputFile(path, "rb");
  if (!file) {
    // openFailure reads errno, so it must come straight after the failed open, before another
    // library call can change it.
    failure = openFailure("dipole file", path);
    return 1;
  }
  std::string error;
  const int status = readDipoleFile(file, path, dipoles, where.lines, error);
  // Closed before the status is looked at, so a refused list leaves no open file either.
  std::fclose(file);
  where.fileName = path;
  if (status != 0) {
    failure = {"Failed to read the dipole list " + error};
    return 1;
  }
  std::printf("Dipoles loaded: %zu\n", dipoles.size());
  return 0;
}

// Null means failure, with the reason in failure; otherwise the caller owns the table and must
// keep it for as long as a model borrows it.
std::unique_ptr<matRow> loadSensors(const char* path, ForwardFailure& failure) {
  FILE* file = openInputFile(path, "r");
  if (!file) {
    failure = openFailure("sensor file", path);
    return nullptr;
  }
  std::unique_ptr<matRow> sensors(mag_loadSens(file));
  std::fclose(file);
  if (!sensors) {
    failure = {std::string("Failed to load magnetic sensors from ") + path};
    return nullptr;
  }
  std::printf("Sensors loaded: %d\n", sensors->numRows());
  return sensors;
}

// The mesh with its conductivities, the dipoles with their lines and the
// sensors.
int loadInputs(const ForwardRequest& request, BEMesh& mesh, std::vector<Dipole>& dipoles,
               DipoleLines& where, std::unique_ptr<matRow>& sensors, ForwardFailure& failure) {
  if (loadRequestedModel(request, mesh, failure) != 0) return 1;
  if (loadDipoles(request.dipolePath, dipoles, where, failure) != 0) return 1;
  // Without a sensor file the table stays null, and that null is what later drops the sensor
  // check, the field computation and the .bfd file.
  if (!request.sensorPath) return 0;
  sensors = loadSensors(request.sensorPath, failure);
  return sensors ? 0 : 1;
}

int checkInputs(BEMesh& mesh, const std::vector<Dipole>& dipoles, const DipoleLines& where,
                const matRow* sensors, int interface, ForwardFailure& failure) {
  std::string error;
  if (checkModel(mesh, interface, failure) != 0) return 1;
  // The conductivities and the interface have passed by now; the first refusal ends the chain, so
  // failure holds one reason only.
  if (refused(checkDipoles(mesh, dipoles, where, interface, error), error, failure) != 0) return 1;
  return sensors ? refused(checkDipolesOffSensors(dipoles, *sensors, error), error, failure) : 0;
}

// A value of a result file as a message quotes it; glibc would print a
// negative not-a-number as "-nan".
std::string nonFiniteText(double value) {
  // This test must come first: a not-a-number compares false with 0 and would otherwise be called
  // -inf.
  if (std::isnan(value)) return "nan";
  return value > 0 ? "inf" : "-inf";
}

// Refuses a result file of rows x cols entries, entry(i, j), that would hold
// a value that is not a finite number: a dipole so close to a sensor or a
// moment so large that the result overflows. Rows and columns from 1, as
// in the file.
template <typename Entry>
int refuseNonFinite(const std::string& path, const char* quantity, int rows, int cols,
                    Entry entry, ForwardFailure& failure) {
  // Goes row by row and stops at the first bad entry, so the message names one place even if the
  // whole result overflowed.
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const double value = entry(i, j);
      if (std::isfinite(value)) continue;
      failure = {path + ", row " + std::to_string(i + 1) + ", column " + std::to_string(j + 1) +
                 ": the " + quantity + " is " + nonFiniteText(value) +
                 ", not a finite number; no output file is written"};
      return 1;
    }
  }
  return 0;
}

// Both files in the layout writeSolutionFiles gives them.
int refuseNonFiniteResults(const std::string& outName, const DipoleColumns& potentials,
                           const DipoleColumns* field, ForwardFailure& failure) {
  const int refused = refuseNonFinite(
      outName + ".pot", "potential", potentials.rows, potentials.dipoles,
      [&potentials](int node, int d) { return potentials.at(node, d); }, failure);
  if (refused != 0 || !field) return refused;
  // The field holds three rows per sensor and one column per dipole, while the file has one row
  // per sensor and three columns per dipole. Entry (4, 7), for example, is component 7 % 3 = 1 of
  // dipole 7 / 3 = 2 at sensor 4, read from field row 3 * 4 + 1 = 13; a message would call it row
  // 5, column 8.
  return refuseNonFinite(
      outName + ".bfd", "field", field->rows / 3, 3 * field->dipoles,
      [field](int sensor, int j) { return field->at(3 * sensor + j % 3, j / 3); }, failure);
}

// The first process writes the files of a group, whose potentials it holds.
int writeResults(const std::string& outName, const DipoleColumns& potentials,
                 const DipoleColumns* field, ForwardFailure& failure) {
  // Both results are checked before either file is begun, so a bad field also keeps the potentials
  // from being written.
  if (refuseNonFiniteResults(outName, potentials, field, failure) != 0) return 1;
  return writeSolutionFiles(outName, potentials, field, failure);
}

int solveAndWrite(BEMesh& mesh, const std::vector<Dipole>& dipoles,
                  const ForwardSettings& settings, const std::string& outName,
                  ForwardFailure& failure) {
  ForwardModel model(mesh);
  if (model.prepare(settings, failure) != 0) return 1;
  DipoleColumns potentials;
  // An interface in the settings selects the modified equations; without one the plain ones are
  // solved.
  model.solvePotentials(dipoles, model.hasInterface(), potentials);
  // Potentials less accurate than asked for are treated as a failed run: nothing is computed from
  // them or written.
  if (!model.solveFailure().empty()) {
    failure = {model.solveFailure() + "; no output file is written", true};
    return 1;
  }
  DipoleColumns field;
  // Needs the solved potentials, since the secondary field is made from them.
  if (model.hasSensors()) model.totalField(dipoles, potentials, field);
  const DipoleColumns* written = model.hasSensors() ? &field : nullptr;
  // Every process makes this call, the others with status 0 because they write nothing. A write
  // failure has its text on the first process alone, the one from which mainOfRun prints.
  return worstStatus(processRank() == 0 ? writeResults(outName, potentials, written, failure) : 0);
}

// A warning line on standard error, from the first process alone.
void warn(const std::string& text) {
  if (text.empty() || processRank() != 0) return;
  // Flushes the buffered progress lines first, so that the warning follows them where both streams
  // share a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
}

// The mistakes a loaded model shows: a conductivity left at the default,
// an unsound mesh, millimetres.
int checkLoadedModel(const ModelRequest& request, BEMesh& mesh, ForwardFailure& failure) {
  const std::string units = millimetresWarning(mesh);
  if (!units.empty()) warn("Warning: " + units);
  std::string error;
  // Only conductivities left out of the request are checked for here; supplied ones are judged
  // later by checkModel.
  if (!request.conductivitiesSupplied &&
      refused(checkEveryRegionConducts(mesh, request, error), error, failure) != 0) {
    return 1;
  }
  if (!request.meshChecks) {
    warn("Warning: the mesh checks are skipped (-k): the results of an unsound mesh are "
         "worthless (surfcheck " + std::string(request.meshName) + " lists its faults)");
    return 0;
  }
  // Timed for the report at exit: its cost beside the matrices'.
  Timer* timer = newTimer("Check Mesh");
  timer->start();
  const int unsound = checkMeshSound(mesh, request.meshName, error);
  timer->stop();
  return refused(unsound, error, failure);
}

// The first process writes the files: its view of their folders decides
// for every process.
int refuseUnwritableFolders(const std::string& outName, bool field, ForwardFailure& failure) {
  ForwardFailure own;
  // The other processes skip the check through the short circuit and keep an empty text, yet they
  // must still go on to the textOfFirst call below.
  const bool unwritable =
      processRank() == 0 && checkSolutionFolders(outName, field, own) != 0;
  const std::string first = textOfFirst(unwritable ? own.text : "");
  if (first.empty()) return 0;
  failure = {first, true};
  return 1;
}

}  // namespace

RunOutcome runForwardSolve(const ForwardRequest& request) {
  RunOutcome outcome;
  BEMesh mesh(kDefaultConductivity);
  std::vector<Dipole> dipoles;
  DipoleLines where;
  std::unique_ptr<matRow> sensors;
  if (loadInputs(request, mesh, dipoles, where, sensors, outcome.failure) != 0) {
    outcome.status = 1;
    return outcome;
  }
  ForwardSettings settings = modelSettings(request, interfaceBoundary(mesh, request.interface));
  // Borrowed: the table lives in this function, and the model that uses it ends inside
  // solveAndWrite, before the table does.
  settings.sensors = sensors.get();
  const std::string outName = request.outName ? request.outName : request.meshName;
  if (checkInputs(mesh, dipoles, where, sensors.get(), settings.interface, outcome.failure) != 0 ||
      refuseUnwritableFolders(outName, sensors != nullptr, outcome.failure) != 0) {
    outcome.status = 1;
    return outcome;
  }
  // Set before the solve, so a run that fails in the solve still reports its timers, while one
  // refused by the checks above does not.
  outcome.computed = true;
  outcome.status = solveAndWrite(mesh, dipoles, settings, outName, outcome.failure);
  return outcome;
}

int mainOfRun(int& argc, char**& argv, const char* program, const char* usage,
              const std::function<RunOutcome(int, char**)>& run) {
  // argc and argv are references, so run sees them as the start of the group leaves them.
  startProcessGroup(argc, argv);
  RunOutcome outcome;
  try {
    outcome = run(argc, argv);
  } catch (const UsageError& error) {
    if (processRank() == 0) reportUsageError(program, error, usage);
    // Each way out through a return finishes the group, the usage error's included.
    finishProcessGroup();
    return 1;
  }
  if (outcome.status != 0 && processRank() == 0) printFailure(outcome.failure);
  finishProcessGroup();
  if (outcome.computed) std::atexit(printTimers);
  return outcome.status;
}

ForwardFailure openFailure(const std::string& what, const char* path) {
  // The errno text is taken here, so nothing that may set errno belongs between the failed open
  // and this call.
  return {"Failed to open " + what + " " + path + ": " + std::strerror(errno), true};
}

int loadRequestedModel(const ModelRequest& request, BEMesh& mesh, ForwardFailure& failure) {
  std::string error;
  const ModelStatus loaded = loadModel(mesh, request, error);
  if (loaded == ModelStatus::kLoaded) return checkLoadedModel(request, mesh, failure);
  // A mesh that did not load gets its text here; for the other failures the loader's own error is
  // passed on.
  failure = {loaded == ModelStatus::kMeshNotLoaded
                 ? std::string("Failed to load the mesh ") + request.meshName
                 : error};
  return 1;
}

void parseMatrixForm(const char* text, ModelRequest& request) {
  const std::string value = text;
  const std::string compressedWith = "compressed=";
  if (value == "dense") {
    request.matrixForm = MatrixForm::kDense;
  } else if (value == "auto") {
    request.matrixForm = MatrixForm::kAuto;
  } else if (value == "compressed") {
    // The bare word leaves the request's tolerance as it was.
    request.matrixForm = MatrixForm::kCompressed;
  } else if (value.rfind(compressedWith, 0) == 0) {
    const char* number = text + compressedWith.size();
    char* end = nullptr;
    errno = 0;
    const double tolerance = std::strtod(number, &end);
    // Refuses a missing number ("compressed="), trailing characters ("1e-4x") and a value out of
    // double's range (1e400 sets errno, hence the reset above). The range test is written negated
    // so that "nan", which fails every comparison, is refused too. "compressed=1e-4" passes with
    // 0.0001; 0 and 1 themselves do not.
    if (end == number || *end != '\0' || errno != 0 || !(tolerance > 0.0 && tolerance < 1.0)) {
      throw UsageError("-M compressed=TOL takes a tolerance between 0 and 1");
    }
    request.matrixForm = MatrixForm::kCompressed;
    request.compressionTolerance = tolerance;
  } else {
    throw UsageError("-M takes dense, compressed, compressed=TOL or auto");
  }
}

LuPrecision luPrecisionArgument(const char* text) {
  const std::string name = text;
  if (name == "double") return LuPrecision::kDouble;
  if (name == "mixed") return LuPrecision::kMixed;
  if (name == "auto") return LuPrecision::kAuto;
  // Names must match exactly. Thrown inside the run given to mainOfRun, the error becomes a usage
  // message and status 1.
  throw UsageError("-r takes double, mixed or auto");
}

ForwardSettings modelSettings(const ModelRequest& request, int interface) {
  ForwardSettings settings;
  // A matrix name takes precedence: asWritten is then not looked at, as nothing is computed in
  // memory.
  if (request.matrixName) {
    settings.source = MatrixSource::kFiles;
    settings.matrixName = request.matrixName;
  } else {
    settings.source = request.asWritten ? MatrixSource::kAsWritten : MatrixSource::kCorrected;
  }
  // The sensors and solvesDipoles keep their defaults here; a caller with sensors sets them
  // afterwards, as runForwardSolve does.
  settings.interface = interface;
  settings.singularPart = request.singularPart;
  settings.form = request.matrixForm;
  settings.compressionTolerance = request.compressionTolerance;
  settings.precision = request.precision;
  return settings;
}

int checkModel(BEMesh& mesh, int interface, ForwardFailure& failure) {
  std::string error;
  if (refused(checkConductivities(mesh, error), error, failure) != 0) return 1;
  // An interface of -1 means none and skips this check.
  if (interface >= 0 && refused(checkInterface(mesh, interface, error), error, failure) != 0) {
    return 1;
  }
  return 0;
}
