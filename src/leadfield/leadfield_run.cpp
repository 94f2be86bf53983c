// The surflead run: inputs, checks, gains, files.
#include "leadfield/leadfield_run.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "distributed/process_group.h"
#include "engine/run_inputs.h"
#include "fileio/input_file.h"
#include "fileio/output_files.h"
#include "forward/forward_checks.h"
#include "forward/refused_records.h"
#include "leadfield/contact_rows.h"
#include "leadfield/electrode_projection.h"

namespace {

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

int loadInputs(const LeadfieldRequest& request, LeadfieldInputs& in, ForwardFailure& failure) {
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
  if (request.contactPath) {
    if (loadRecords(request.contactPath, "contact file", readContactFile, in.contacts,
                    failure) != 0) {
      return 1;
    }
    std::printf("Contacts loaded: %zu\n", in.contacts.size());
  }
  return 0;
}

// "electrode K (label)" as refusals and reports name it.
std::string electrodeName(const char* what, size_t k, const Electrode& e) {
  return what + std::to_string(k + 1) + (e.label.empty() ? "" : " (" + e.label + ")");
}

// What refused(k) says of each of count items (0: accepted), tested on
// every thread.
template <typename Test>
std::vector<int> refusalsOf(long count, Test refused) {
  std::vector<int> reasons(static_cast<size_t>(count));
#pragma omp parallel for schedule(dynamic, 16)
  for (long k = 0; k < count; ++k) reasons[k] = refused(k);
  return reasons;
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
  const std::string outside = "does not lie inside boundary " + std::to_string(inner + 1) +
                              (interface >= 0 ? ", the interface of the modified equations"
                                              : ", the innermost surface");
  const std::vector<int> reasons =
      refusalsOf(static_cast<long>(sources.size()), [&](long s) {
        if (request.fixedOrientation && !sources[s].hasNormal) return kNoNormal;
        const int nd = nodeAtPosition(mesh, sources[s].position);
        if (nd >= 0) return nd + 1;
        return insideBoundary(mesh, inner, sources[s].position) ? 0 : kOutside;
      });
  RefusedRecords refused(request.sourcePath, "source", "sources");
  for (size_t s = 0; s < sources.size(); ++s) {
    const int reason = reasons[s];
    if (reason == 0) continue;
    refused.add(sources[s].line, "source " + std::to_string(s + 1), sources[s].position,
                reason == kNoNormal  ? std::string("has no normal, which -n needs")
                : reason == kOutside ? outside
                                     : "lies on node " + std::to_string(reason) +
                                           ": its potential there is infinite");
  }
  if (refused.count() == 0) return 0;
  failure = {refused.message()};
  return 1;
}

// Coil points must lie outside the outer surface, where the field is that
// of the currents inside it.
int checkCoils(BEMesh& mesh, const char* coilPath, const std::vector<CoilChannel>& channels,
               ForwardFailure& failure) {
  if (channels.empty()) return 0;  // no coil file
  struct Point {
    size_t channel;
    size_t point;
  };
  std::vector<Point> points;
  for (size_t c = 0; c < channels.size(); ++c) {
    for (size_t p = 0; p < channels[c].points.size(); ++p) points.push_back({c, p});
  }
  const auto coilPoint = [&](const Point& p) -> const CoilPoint& {
    return channels[p.channel].points[p.point];
  };
  const std::vector<int> inside = refusalsOf(static_cast<long>(points.size()), [&](long k) {
    return insideBoundary(mesh, 0, coilPoint(points[k]).position) ? 1 : 0;
  });
  RefusedRecords refused(coilPath, "coil point", "coil points");
  for (size_t k = 0; k < points.size(); ++k) {
    if (inside[k] == 0) continue;
    const Point& p = points[k];
    refused.add(coilPoint(p).line,
                "point " + std::to_string(p.point + 1) + " of channel " +
                    std::to_string(p.channel + 1) + " (" + channels[p.channel].name + ")",
                coilPoint(p).position, "lies inside the outer surface");
  }
  if (refused.count() == 0) return 0;
  failure = {refused.message()};
  return 1;
}

// Electrodes must lie within kElectrodeDistanceLimit of the outer surface,
// onto which they are moved.
int checkElectrodes(BEMesh& mesh, const char* electrodePath,
                    const std::vector<Electrode>& electrodes, ForwardFailure& failure) {
  if (electrodes.empty()) return 0;  // no electrode file
  std::vector<Vec3> positions;
  for (const Electrode& e : electrodes) positions.push_back(e.position);
  const std::vector<SurfacePoint> points = projectOntoOuterSurface(mesh, positions);
  RefusedRecords refused(electrodePath, "electrode", "electrodes");
  for (size_t k = 0; k < points.size(); ++k) {
    if (!(points[k].distance > kElectrodeDistanceLimit)) continue;
    const Electrode& e = electrodes[k];
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "lies %.3g mm from the outer surface, more than the %g mm limit: is it in "
                  "metres, in the mesh's frame?",
                  1000.0 * points[k].distance, 1000.0 * kElectrodeDistanceLimit);
    refused.add(e.line, electrodeName("electrode ", k, e), e.position, reason);
  }
  if (refused.count() == 0) return 0;
  failure = {refused.message()};
  return 1;
}

std::vector<Vec3> positionsOf(const std::vector<Electrode>& electrodes) {
  std::vector<Vec3> positions;
  for (const Electrode& e : electrodes) positions.push_back(e.position);
  return positions;
}

// The nearest source within kContactSourceDistance of a contact, or -1.
long sourceNear(const std::vector<SourcePoint>& sources, const Vec3& contact) {
  for (size_t s = 0; s < sources.size(); ++s) {
    if (length(sources[s].position - contact) < kContactSourceDistance) return static_cast<long>(s);
  }
  return -1;
}

// Why a contact is refused: 0 for none, kOutside, or 1 + a source within
// kContactSourceDistance of it.
int contactRefusal(BEMesh& mesh, const std::vector<SourcePoint>& sources, const Vec3& contact) {
  if (boundaryHolding(mesh, contact) < 0) return kOutside;
  return static_cast<int>(sourceNear(sources, contact) + 1);
}

// The region of each contact, on standard error one line each and on
// standard output the count per region.
void reportContactRegions(BEMesh& mesh, const std::vector<Electrode>& contacts) {
  std::vector<int> perRegion(kNumRegions, 0);
  for (size_t k = 0; k < contacts.size(); ++k) {
    const int b = boundaryHolding(mesh, contacts[k].position);
    const int region = mesh.m_bndlist[b].inner_region;
    ++perRegion[region];
    if (processRank() == 0) {
      std::fprintf(stderr, "%s: region %d (sigma %g S/m), inside boundary %d\n",
                   electrodeName("contact ", k, contacts[k]).c_str(), region,
                   mesh.m_sigma[region], b + 1);
    }
  }
  std::string counts;
  for (int r = 0; r < kNumRegions; ++r) {
    if (perRegion[r] == 0) continue;
    counts += (counts.empty() ? "" : ", ") + std::string("region ") + std::to_string(r) + ": " +
              std::to_string(perRegion[r]);
  }
  std::printf("Contacts by region: %s\n", counts.c_str());
}

// Contacts must lie inside the outer surface (one outside it is an
// electrode or a mistake) and off the sources, where the potential is
// singular.
int checkContacts(BEMesh& mesh, const char* contactPath, const std::vector<Electrode>& contacts,
                  const std::vector<SourcePoint>& sources, ForwardFailure& failure) {
  if (contacts.empty()) return 0;  // no contact file
  const std::vector<int> reasons =
      refusalsOf(static_cast<long>(contacts.size()),
                 [&](long k) { return contactRefusal(mesh, sources, contacts[k].position); });
  RefusedRecords refused(contactPath, "contact", "contacts");
  for (size_t k = 0; k < contacts.size(); ++k) {
    const int reason = reasons[k];
    if (reason == 0) continue;
    char near[160];
    if (reason > 0) {
      const SourcePoint& source = sources[reason - 1];
      std::snprintf(near, sizeof near,
                    "lies %.3g mm from source %d (line %ld), closer than the %g mm limit: the "
                    "potential is singular at a source",
                    1000.0 * length(source.position - contacts[k].position), reason,
                    source.line, 1000.0 * kContactSourceDistance);
    }
    refused.add(contacts[k].line, electrodeName("contact ", k, contacts[k]),
                contacts[k].position,
                reason == kOutside ? "lies outside the outer surface: an electrode there is "
                                     "given with -e"
                                   : near);
  }
  if (refused.count() != 0) {
    failure = {refused.message()};
    return 1;
  }
  reportContactRegions(mesh, contacts);
  return 0;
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
    std::printf("Warning: electrode %zu moved %.3g mm onto the outer surface, more than %g mm "
                "(past %g mm electrodes are refused)\n",
                farthest + 1, 1000.0 * moved, 1000.0 * kElectrodeMoveLimit,
                1000.0 * kElectrodeDistanceLimit);
  }
  return interpolationRows(mesh, points, flat);
}

// Writes the gain files from the first process; every process ends with
// the worst status of any.
int writeGains(const LeadfieldRequest& request, const LeadfieldGains& gains,
               ForwardFailure& failure) {
  std::string error;
  const int status = processRank() == 0 ? writeGainFiles(request.outName, request.format,
                                                         gains.eeg, gains.meg, gains.ieeg, error)
                                        : 0;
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
  if (request.contactPath) paths.push_back(out + ".ieeg" + ext);
  return paths;
}

// The output files of the run: the gains' and -s's model file.
std::vector<std::string> outputPaths(const LeadfieldRequest& request) {
  std::vector<std::string> paths = gainFilePaths(request);
  if (request.saveModelPath) paths.push_back(request.saveModelPath);
  return paths;
}

// The folders of the output files must take them, which is known before the
// sources are run as well as after. The first process writes the files: its
// view decides for every process.
int refuseUnwritableFolders(const LeadfieldRequest& request, ForwardFailure& failure) {
  OutputFailure unwritable;
  const bool refused = processRank() == 0 && !checkOutputFolders(outputPaths(request), &unwritable);
  const std::string first = textOfFirst(refused ? "Failed to write " + unwritable.text() : "");
  if (first.empty()) return 0;
  failure = {first};
  return 1;
}

// The gains of a prepared model, the electrodes' weight rows given;
// releaseModel: its factorizations go once the transfer rows are made.
int gainsOfModel(ForwardModel& model, BEMesh& mesh, const LeadfieldRequest& request,
                 const LeadfieldInputs& in, const std::vector<double>& rows, bool releaseModel,
                 LeadfieldGains& gains, ForwardFailure& failure) {
  GainSetup setup;
  setup.modified = model.hasInterface();
  setup.fixedOrientation = request.fixedOrientation;
  setup.releaseModel = releaseModel;
  if (request.electrodePath) setup.electrodeRows = &rows;
  if (request.coilPath) setup.channels = &in.channels;
  const std::vector<Vec3> contacts = positionsOf(in.contacts);
  if (request.contactPath) setup.contacts = &contacts;
  ProgressLine progress =
      sourcesProgress(static_cast<long>(in.sources.size()), isatty(STDOUT_FILENO) != 0);
  std::string error;
  // The processes of a shared model compute the gains together; a model
  // that every process holds whole leaves them to the first one.
  int status = 0;
  if (processRank() == 0 || model.shared()) {
    status = computeGains(model, mesh, in.sources, setup, progress, gains.eeg, gains.meg,
                          gains.ieeg, error);
  }
  // A solve that fell short is told on standard error, as a failure of the
  // computation rather than of the inputs.
  if (status != 0) failure = {error, !model.solveFailure().empty()};
  return worstStatus(status);
}

// The run's model: restored from the loaded file (-l), or prepared; then
// saved (-s). 0, or 1 with the reason.
int readyModel(ForwardModel& model, BEMesh& mesh, const LeadfieldRequest& request, int interface,
               SavedModel* loaded, ForwardFailure& failure) {
  if (loaded) {
    model.restore(loaded->settings, std::move(loaded->whole), std::move(loaded->inner));
    std::printf("Model loaded from %s\n", request.loadModelPath);
    return 0;
  }
  const ForwardSettings settings = leadfieldSettings(request, interface);
  if (model.prepare(settings, failure) != 0) return 1;
  if (!request.saveModelPath) return 0;
  std::string error;
  if (writeModelFile(request.saveModelPath, mesh, settings, model, error) != 0) {
    failure = {"Failed to write " + error};
    return 1;
  }
  std::printf("Model saved to %s\n", request.saveModelPath);
  return 0;
}

int computeLeadfieldRun(BEMesh& mesh, const LeadfieldRequest& request, int interface,
                        const LeadfieldInputs& in, SavedModel* loaded, LeadfieldGains& gains,
                        ForwardFailure& failure) {
  std::vector<double> rows;
  if (request.electrodePath) {
    rows = electrodeRows(mesh, in.electrodes, flatInterpolationFor(interface >= 0));
  }
  ForwardModel model(mesh);
  if (readyModel(model, mesh, request, interface, loaded, failure) != 0) return 1;
  return gainsOfModel(model, mesh, request, in, rows, true, gains, failure);
}

// A saved model is one process's: -s and -l are refused on several.
int refuseSavedModelOnRanks(const LeadfieldRequest& request, ForwardFailure& failure) {
  if (processCount() == 1 || (!request.saveModelPath && !request.loadModelPath)) return 0;
  failure = {std::string(request.saveModelPath ? "-s" : "-l") +
             " saves and loads a model of one process only: run surflead without mpirun"};
  return 1;
}

// The model file of -l, checked against the loaded mesh: without
// conductivity arguments the file's conductivities are the mesh's, with
// them they must be the file's. 0, or 1 with "FILE: reason".
int loadSavedModel(const LeadfieldRequest& request, BEMesh& mesh, SavedModel& saved,
                   ForwardFailure& failure) {
  std::string error;
  if (readModelFile(request.loadModelPath, saved, error) != 0) {
    failure = {error};
    return 1;
  }
  if (request.numConductivities == 0) {
    std::copy(saved.mesh.conductivities, saved.mesh.conductivities + kNumRegions, mesh.m_sigma);
  }
  const std::string difference = meshDifference(mesh, saved.mesh);
  if (difference.empty()) return 0;
  failure = {std::string(request.loadModelPath) + ": not the model of mesh " + request.meshName +
             ": " + difference};
  return 1;
}

}  // namespace

int checkLeadfieldInputs(BEMesh& mesh, const LeadfieldRequest& request, int interface,
                         const LeadfieldInputs& in, ForwardFailure& failure) {
  if (checkModel(mesh, interface, failure) != 0 ||
      checkSources(mesh, request, interface, in.sources, failure) != 0 ||
      checkCoils(mesh, request.coilPath, in.channels, failure) != 0 ||
      checkElectrodes(mesh, request.electrodePath, in.electrodes, failure) != 0 ||
      checkContacts(mesh, request.contactPath, in.contacts, in.sources, failure) != 0) {
    return 1;
  }
  return 0;
}

ForwardSettings leadfieldSettings(const LeadfieldRequest& request, int interface) {
  ForwardSettings settings = modelSettings(request, interface);
  settings.solvesDipoles = false;
  // A saved model holds the double LU, which every model file has held.
  if (request.saveModelPath) settings.precision = LuPrecision::kDouble;
  return settings;
}

int computeLeadfield(BEMesh& mesh, const LeadfieldRequest& request, int interface,
                     const LeadfieldInputs& in, LeadfieldGains& gains, ForwardFailure& failure) {
  return computeLeadfieldRun(mesh, request, interface, in, nullptr, gains, failure);
}

int leadfieldOfModel(ForwardModel& model, BEMesh& mesh, const LeadfieldRequest& request,
                     const LeadfieldInputs& in, LeadfieldGains& gains, ForwardFailure& failure) {
  ALWAYS_ASSERT(!model.shared());
  std::vector<double> rows;
  if (request.electrodePath) {
    rows = electrodeRows(mesh, in.electrodes, flatInterpolationFor(model.hasInterface()));
  }
  return gainsOfModel(model, mesh, request, in, rows, false, gains, failure);
}

RunOutcome runLeadfield(const LeadfieldRequest& request) {
  RunOutcome outcome;
  BEMesh mesh(kDefaultConductivity);
  LeadfieldInputs in;
  SavedModel saved;
  if (refuseSavedModelOnRanks(request, outcome.failure) != 0 ||
      loadRequestedModel(request, mesh, outcome.failure) != 0 ||
      loadInputs(request, in, outcome.failure) != 0 ||
      (request.loadModelPath && loadSavedModel(request, mesh, saved, outcome.failure) != 0)) {
    outcome.status = 1;
    return outcome;
  }
  const int boundary = request.loadModelPath ? saved.settings.interface
                                             : interfaceBoundary(mesh, request.interface);
  if (checkLeadfieldInputs(mesh, request, boundary, in, outcome.failure) != 0 ||
      refuseUnwritableFolders(request, outcome.failure) != 0) {
    outcome.status = 1;
    return outcome;
  }
  outcome.computed = true;
  LeadfieldGains gains;
  outcome.status = computeLeadfieldRun(mesh, request, boundary, in,
                                       request.loadModelPath ? &saved : nullptr, gains,
                                       outcome.failure);
  if (outcome.status == 0) outcome.status = writeGains(request, gains, outcome.failure);
  return outcome;
}
