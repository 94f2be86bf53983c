// The surflead run: inputs, checks, gains, files.
#include "leadfield/leadfield_run.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "distributed/process_group.h"
#include "engine/run_inputs.h"
#include "fileio/input_file.h"
#include "fileio/output_files.h"
#include "forward/forward_checks.h"
#include "geometry/constants.h"
#include "leadfield/electrode_projection.h"

namespace {

constexpr double kDefaultConductivity = 0.2;

// Reads path with reader(file, path, records, error); what names the file
// in an open failure.
template <typename Record, typename Reader>
int loadRecords(const char* path, const char* what, Reader reader, std::vector<Record>& records,
                ForwardFailure& failure) {
  FILE* file = openInputFile(path, "rb");
  if (!file) {
    failure = openFailure(what, path);
    return 1;
  }
  std::string error;
  const int status = reader(file, path, records, error);
  std::fclose(file);
  if (status != 0) failure = {error};
  return status;
}

struct Inputs {
  std::vector<SourcePoint> sources;
  std::vector<Electrode> electrodes;
  std::vector<CoilChannel> channels;
};

int loadInputs(const LeadfieldRequest& request, Inputs& in, ForwardFailure& failure) {
  if (loadRecords(request.sourcePath, "source file", readSourceFile, in.sources, failure) != 0) {
    return 1;
  }
  std::printf("Sources loaded: %zu\n", in.sources.size());
  if (request.electrodePath) {
    if (loadRecords(request.electrodePath, "electrode file", readElectrodeFile, in.electrodes,
                    failure) != 0) {
      return 1;
    }
    std::printf("Electrodes loaded: %zu\n", in.electrodes.size());
  }
  if (request.coilPath) {
    if (loadRecords(request.coilPath, "coil file", readCoilFile, in.channels, failure) != 0) {
      return 1;
    }
    size_t points = 0;
    for (const CoilChannel& c : in.channels) points += c.points.size();
    std::printf("MEG channels loaded: %zu (%zu coil points)\n", in.channels.size(), points);
  }
  return 0;
}

Dipole at(const Vec3& p) { return {p.x, p.y, p.z, 0.0, 0.0, 0.0}; }

// The first of count items (0-based) for which refused(k) is not 0, and
// that value in reason; -1 when none is. The items are tested on every
// thread; the result is the one of a test in order.
template <typename Test>
long firstRefused(long count, Test refused, int& reason) {
  std::vector<int> reasons(static_cast<size_t>(count));
#pragma omp parallel for schedule(dynamic, 16)
  for (long k = 0; k < count; ++k) reasons[k] = refused(k);
  for (long k = 0; k < count; ++k) {
    if (reasons[k] != 0) {
      reason = reasons[k];
      return k;
    }
  }
  return -1;
}

// Why a source is refused: 0 for none, kNoNormal, kOutside, or 1 + the
// node it lies on.
constexpr int kNoNormal = -1;
constexpr int kOutside = -2;

// Sources must lie off every node and inside the surface the equations
// isolate: the interface, or without one the innermost boundary. With -n
// each needs its normal.
int checkSources(BEMesh& mesh, const LeadfieldRequest& request, int interface,
                 const std::vector<SourcePoint>& sources, ForwardFailure& failure) {
  const int inner = interface >= 0 ? interface : mesh.numBoundaries() - 1;
  const std::string surface = interface >= 0 ? ", the interface of the modified equations"
                                             : ", the innermost surface";
  const auto refused = [&](long s) {
    if (request.fixedOrientation && !sources[s].hasNormal) return kNoNormal;
    const int nd = nodeAtPosition(mesh, sources[s].position);
    if (nd >= 0) return nd + 1;
    // 4 pi inside, 0 outside: half-way leaves a wide margin.
    return boundarySolidAngle(mesh, inner, at(sources[s].position)) > kTwoPi ? 0 : kOutside;
  };
  int reason = 0;
  const long s = firstRefused(static_cast<long>(sources.size()), refused, reason);
  if (s < 0) return 0;
  const std::string name = "Source " + std::to_string(s + 1);
  if (reason == kNoNormal) {
    failure = {std::string(request.sourcePath) + ": source " + std::to_string(s + 1) +
               " has no normal, which -n needs"};
  } else if (reason == kOutside) {
    failure = {name + " does not lie inside boundary " + std::to_string(inner + 1) + surface};
  } else {
    failure = {name + " lies on node " + std::to_string(reason) +
               ": its potential there is infinite"};
  }
  return 1;
}

// Coil points must lie outside the outer surface, where the field is that
// of the currents inside it.
int checkCoils(BEMesh& mesh, const std::vector<CoilChannel>& channels, ForwardFailure& failure) {
  struct Point {
    size_t channel;
    size_t point;
  };
  std::vector<Point> points;
  for (size_t c = 0; c < channels.size(); ++c) {
    for (size_t p = 0; p < channels[c].points.size(); ++p) points.push_back({c, p});
  }
  const auto inside = [&](long k) {
    const Vec3& x = channels[points[k].channel].points[points[k].point].position;
    return boundarySolidAngle(mesh, 0, at(x)) > kTwoPi ? 1 : 0;
  };
  int reason = 0;
  const long k = firstRefused(static_cast<long>(points.size()), inside, reason);
  if (k < 0) return 0;
  const Point& p = points[k];
  failure = {"Point " + std::to_string(p.point + 1) + " of channel " +
             std::to_string(p.channel + 1) + " (" + channels[p.channel].name +
             ") lies inside the outer surface"};
  return 1;
}

// The electrodes' interpolation rows, with the largest move reported.
std::vector<double> electrodeRows(BEMesh& mesh, const std::vector<Electrode>& electrodes,
                                  FlatInterpolation flat) {
  std::vector<Vec3> positions;
  for (const Electrode& e : electrodes) positions.push_back(e.position);
  const std::vector<SurfacePoint> points = projectOntoOuterSurface(mesh, positions);
  size_t farthest = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    if (points[k].distance > points[farthest].distance) farthest = k;
  }
  const double moved = points[farthest].distance;
  std::printf("Electrodes projected onto the outer surface: largest move %.3g mm (electrode %zu)\n",
              1000.0 * moved, farthest + 1);
  if (moved > kElectrodeMoveLimit) {
    std::printf("Warning: electrode %zu moved %.3g mm onto the outer surface, more than the "
                "%g mm limit\n",
                farthest + 1, 1000.0 * moved, 1000.0 * kElectrodeMoveLimit);
  }
  return interpolationRows(mesh, points, flat);
}

int computeAndWrite(BEMesh& mesh, const LeadfieldRequest& request, int interface,
                    const Inputs& in, ForwardFailure& failure) {
  std::vector<double> rows;
  if (request.electrodePath) {
    rows = electrodeRows(mesh, in.electrodes, flatInterpolationFor(interface >= 0));
  }
  ForwardModel model(mesh);
  ForwardSettings settings = modelSettings(request, interface);
  settings.solvesDipoles = false;
  if (model.prepare(settings, failure) != 0) return 1;
  GainSetup setup;
  setup.modified = model.hasInterface();
  setup.fixedOrientation = request.fixedOrientation;
  setup.releaseModel = true;
  if (request.electrodePath) setup.electrodeRows = &rows;
  if (request.coilPath) setup.channels = &in.channels;
  ProgressLine progress(static_cast<long>(in.sources.size()), isatty(STDOUT_FILENO) != 0);
  GainMatrix eeg, meg;
  std::string error;
  // The processes of a shared model compute the gains together; a model
  // that every process holds whole leaves them to the first one, which
  // writes the files.
  const bool first = processRank() == 0;
  int status = 0;
  if (first || model.shared()) {
    status = computeGains(model, mesh, in.sources, setup, progress, eeg, meg, error);
  }
  if (status == 0 && first) {
    status = writeGainFiles(request.outName, request.format, eeg, meg, error);
  }
  if (status != 0) failure = {error};
  return worstStatus(status);
}

// The gain files of the run, named as writeGainFiles names them
// (leadfield/gain_files.h).
std::vector<std::string> gainFilePaths(const LeadfieldRequest& request) {
  const std::string out = request.outName;
  if (request.format == GainFormat::kMat) return {out + ".mat"};
  const std::string ext = request.format == GainFormat::kTxt ? ".txt" : ".npy";
  std::vector<std::string> paths;
  if (request.electrodePath) paths.push_back(out + ".eeg" + ext);
  if (request.coilPath) paths.push_back(out + ".meg" + ext);
  return paths;
}

// The folders of the gain files must take them, which is known before the
// sources are run as well as after. The first process writes the files: its
// view decides for every process.
int refuseUnwritableFolders(const LeadfieldRequest& request, ForwardFailure& failure) {
  OutputFailure unwritable;
  const bool refused = processRank() == 0 && !checkOutputFolders(gainFilePaths(request), &unwritable);
  const std::string first = textOfFirst(refused ? "Failed to write " + unwritable.text() : "");
  if (first.empty()) return 0;
  failure = {first};
  return 1;
}

}  // namespace

RunOutcome runLeadfield(const LeadfieldRequest& request) {
  RunOutcome outcome;
  BEMesh mesh(kDefaultConductivity);
  Inputs in;
  if (loadModel(request, mesh, outcome.failure) != 0 ||
      loadInputs(request, in, outcome.failure) != 0) {
    outcome.status = 1;
    return outcome;
  }
  const int boundary = interfaceBoundary(mesh, request.interface);
  if (checkModel(mesh, boundary, outcome.failure) != 0 ||
      checkSources(mesh, request, boundary, in.sources, outcome.failure) != 0 ||
      checkCoils(mesh, in.channels, outcome.failure) != 0 ||
      refuseUnwritableFolders(request, outcome.failure) != 0) {
    outcome.status = 1;
    return outcome;
  }
  outcome.computed = true;
  outcome.status = computeAndWrite(mesh, request, boundary, in, outcome.failure);
  return outcome;
}
