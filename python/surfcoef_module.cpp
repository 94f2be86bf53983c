// surfcoef._core: the head model of nested surfaces and its leadfield, for
// the Python package (python/surfcoef/__init__.py checks and converts the
// arguments). The model is made and computed by the library's own path:
// the surfaces become mesh files as surfconvert writes them (with -q's
// curved elements), loaded as the programs load them, checked as
// surfcheck checks them, and the gains are those of surflead
// (checkLeadfieldInputs and computeLeadfield, leadfield/leadfield_run.h),
// so that they equal surflead's to the bit.
#include <omp.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command_line/command_line.h"
#include "engine/bem_engine_setup.h"
#include "engine/run_inputs.h"
#include "forward/forward_checks.h"
#include "forward/forward_model.h"
#include "forward/model_checks.h"
#include "forward/model_file.h"
#include "leadfield/leadfield_run.h"
#include "mesh/curved_edges.h"
#include "mesh/formats/mesh_writer.h"
#include "mesh/meshcheck.h"
#include "timing/progress_line.h"

namespace py = pybind11;

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Indices = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

// A surface as (vertices (n, 3), triangles (m, 3) 0-based), already checked
// for shape by the Python side.
TriSurface surfaceOf(const Doubles& vertices, const Indices& triangles) {
  TriSurface surface;
  const auto v = vertices.unchecked<2>();
  for (py::ssize_t i = 0; i < v.shape(0); ++i) surface.vertices.push_back({v(i, 0), v(i, 1), v(i, 2)});
  const auto t = triangles.unchecked<2>();
  for (py::ssize_t i = 0; i < t.shape(0); ++i) {
    std::array<int, 3> row;
    for (int k = 0; k < 3; ++k) {
      const int64_t index = t(i, k);
      if (index < 0 || index >= v.shape(0))
        throw py::value_error("triangle " + std::to_string(i + 1) + " refers to vertex " +
                              std::to_string(index) + " (0-based) of " +
                              std::to_string(v.shape(0)) + " vertices");
      row[k] = static_cast<int>(index);
    }
    surface.triangles.push_back(row);
  }
  return surface;
}

// The boundaries of the surfaces, outer first, region b + 1 inside boundary
// b and region b outside, as surfconvert makes them; with curved elements
// the mid-edge nodes that surfconvert -q puts on them.
std::vector<BoundarySurface> boundariesOf(const std::vector<std::pair<Doubles, Indices>>& surfaces,
                                          bool curved) {
  std::vector<BoundarySurface> boundaries;
  for (size_t b = 0; b < surfaces.size(); ++b) {
    BoundarySurface boundary{surfaceOf(surfaces[b].first, surfaces[b].second),
                             static_cast<int>(b + 1), static_cast<int>(b)};
    if (curved) boundary.mids = curvedMidEdgeNodes(boundary.surface);
    boundaries.push_back(std::move(boundary));
  }
  return boundaries;
}

// A folder of its own in the system's temporary folder (TMPDIR), removed
// with its files.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "surfcoef-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, pattern.c_str());
      throw py::error_already_set();
    }
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The mesh of the boundaries, loaded as the programs load their mesh files
// (the same loader, with its summary line): the files are written as
// surfconvert writes them, in a temporary folder.
void loadBoundaries(BEMesh& mesh, const std::vector<BoundarySurface>& boundaries) {
  TemporaryFolder folder;
  const std::string name = folder.path() + "/head";
  std::string error;
  if (writeMeshFiles(name, boundaries, error) != 0) throw py::value_error(error);
  const ModelStatus status = loadMesh(mesh, name.c_str(), error);
  if (status == ModelStatus::kMeshNotLoaded) throw py::value_error("the surfaces make no mesh");
  if (status == ModelStatus::kRefused) throw py::value_error(error);
}

// surfcheck's verdict: its summary and fault lines, as surfsolve and
// surflead refuse an unsound mesh.
void refuseUnsoundMesh(BEMesh& mesh) {
  const MeshReport report = checkMesh(mesh);
  if (report.groups.empty()) return;
  throw py::value_error("the surfaces are not a sound head model: " + meshFaultsText(report));
}

// The programs' warning of coordinates in millimetres, as a Python
// UserWarning (an error where the warnings filter makes it one).
void warnOfMillimetres(BEMesh& mesh) {
  const std::string text = millimetresWarning(mesh);
  if (!text.empty() && PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0)
    throw py::error_already_set();
}

// One conductivity per region, region 1 (inside the outer surface) first,
// applied as the programs apply "region=conductivity" arguments.
void applyConductivities(BEMesh& mesh, const std::vector<double>& conductivities) {
  std::vector<std::string> texts;
  for (size_t r = 0; r < conductivities.size(); ++r) {
    char text[64];
    std::snprintf(text, sizeof text, "%zu=%.17g", r + 1, conductivities[r]);
    texts.push_back(text);
  }
  std::vector<char*> args;
  for (std::string& t : texts) args.push_back(t.data());
  std::string error;
  if (applyConductivityArguments(mesh, args.data(), static_cast<int>(args.size()), error) != 0)
    throw py::value_error(error);
}

// The records of an (n, 3) array, line k + 1 for row k in refusals.
std::vector<Vec3> pointsOf(const Doubles& array) {
  const auto a = array.unchecked<2>();
  std::vector<Vec3> points;
  for (py::ssize_t i = 0; i < a.shape(0); ++i) points.push_back({a(i, 0), a(i, 1), a(i, 2)});
  return points;
}

// A normal scaled to length 1 as the file readers scale theirs, refused as
// they refuse one of another length (leadfield/input_files.h).
Vec3 unitNormal(const Vec3& normal, const std::string& of) {
  const double size = length(normal);
  if (!(std::fabs(size - 1.0) <= kUnitTolerance)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", size);
    throw py::value_error("the normal of " + of + " has length " + text + ", not 1");
  }
  return (1.0 / size) * normal;
}

std::vector<SourcePoint> sourcesOf(const Doubles& positions, const std::optional<Doubles>& normals) {
  std::vector<SourcePoint> sources;
  const std::vector<Vec3> points = pointsOf(positions);
  const std::vector<Vec3> directions = normals ? pointsOf(*normals) : std::vector<Vec3>();
  for (size_t k = 0; k < points.size(); ++k) {
    SourcePoint s;
    s.position = points[k];
    s.line = static_cast<long>(k + 1);
    if (normals) {
      s.hasNormal = true;
      s.normal = unitNormal(directions[k], "source " + std::to_string(k + 1));
    }
    sources.push_back(s);
  }
  return sources;
}

std::vector<Electrode> electrodesOf(const Doubles& positions) {
  std::vector<Electrode> electrodes;
  for (const Vec3& p : pointsOf(positions))
    electrodes.push_back({p, std::string(), static_cast<long>(electrodes.size() + 1)});
  return electrodes;
}

// Channel c is named "coils[c]" (0-based, as the list holds it); its
// points count lines from 1 within it.
std::vector<CoilChannel> channelsOf(const std::vector<std::tuple<Doubles, Doubles, Doubles>>& coils) {
  std::vector<CoilChannel> channels;
  for (size_t c = 0; c < coils.size(); ++c) {
    CoilChannel channel{"coils[" + std::to_string(c) + "]", {}};
    const std::vector<Vec3> points = pointsOf(std::get<0>(coils[c]));
    const std::vector<Vec3> normals = pointsOf(std::get<1>(coils[c]));
    const auto weights = std::get<2>(coils[c]).unchecked<1>();
    for (size_t p = 0; p < points.size(); ++p) {
      const std::string of = "point " + std::to_string(p + 1) + " of " + channel.name;
      channel.points.push_back({points[p], unitNormal(normals[p], of),
                                weights(static_cast<py::ssize_t>(p)), static_cast<long>(p + 1)});
    }
    channels.push_back(std::move(channel));
  }
  return channels;
}

// Values in C order as a numpy array of that shape that owns their buffer
// (no copy).
py::object arrayOf(std::vector<double>&& taken, std::vector<py::ssize_t> shape) {
  auto* values = new std::vector<double>(std::move(taken));
  py::capsule owner(values, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  return py::array_t<double>(std::move(shape), values->data(), owner);
}

// The gains as a numpy array that owns their buffer.
py::object arrayOf(GainMatrix& gain) {
  return arrayOf(std::move(gain.values),
                 {static_cast<py::ssize_t>(gain.rows), static_cast<py::ssize_t>(gain.cols)});
}

// The progress of one call as HeadModel's progress setting asks: None
// prints the programs' progress lines, False nothing, a callable hears
// (stage, done, total) in place of the lines, at the start and end of each
// stage and at most every kCallInterval between. Whatever the setting, a
// pending Ctrl-C (SIGINT, looked for every kSignalInterval) or an exception
// of the callable stops the call's loops, and the call raises it once its
// work is left off.
//
// The loops' own threads tell it of their updates too; only the thread of
// the Python call, which takes part in every loop, enters Python (with the
// GIL taken again), where the signal handlers run.
class CallProgress : public ProgressObserver {
 public:
  // With the GIL held.
  explicit CallProgress(const py::object& setting)
      : callback_(PyCallable_Check(setting.ptr()) ? setting : py::none()),
        printsLines_(setting.is_none()),
        caller_(std::this_thread::get_id()) {}

  bool printsLines() const override { return printsLines_; }

  // With the GIL held: raises what stopped the call, if anything did.
  void raiseIfStopped() const {
    if (stopped_) throw *stopped_;
  }

 protected:
  bool update(const char* stage, long done, long total) override {
    if (std::this_thread::get_id() != caller_) return true;
    const Clock::time_point now = Clock::now();
    const bool calls = !callback_.is_none() && due(stage, done, total, now);
    if (!calls && now - checked_ < kSignalInterval) return true;
    checked_ = now;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) return stop();
    if (!calls) return true;
    // Nothing may leave here: the update may come from inside a parallel
    // region.
    try {
      callback_(stage, done, total);
    } catch (py::error_already_set& error) {
      stopped_.emplace(std::move(error));
      return false;
    } catch (const std::exception& error) {
      PyErr_SetString(PyExc_RuntimeError, error.what());
      return stop();
    }
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kCallInterval{100};
  static constexpr std::chrono::milliseconds kSignalInterval{10};

  // The first update of a run of a loop, its last, and one per interval
  // between, each number once.
  bool due(const char* stage, long done, long total, Clock::time_point now) {
    const bool newRun =
        !stage_ || std::strcmp(stage, stage_) != 0 || total != total_ || done < done_;
    if (!newRun && done == done_) return false;
    if (!newRun && done < total && now - last_ < kCallInterval) return false;
    stage_ = stage;
    total_ = total;
    done_ = done;
    last_ = now;
    return true;
  }

  // The Python error now set ends the call.
  bool stop() {
    stopped_.emplace();
    return false;
  }

  py::object callback_;
  bool printsLines_;
  std::thread::id caller_;
  // The update last told.
  const char* stage_ = nullptr;
  long total_ = 0;
  long done_ = 0;
  Clock::time_point last_;
  Clock::time_point checked_;  // when the signals were last looked for
  std::optional<py::error_already_set> stopped_;
};

// OpenMP's threads for the duration of a call, then those before it.
class ThreadCount {
 public:
  explicit ThreadCount(int threads) : before_(omp_get_max_threads()), set_(threads > 0) {
    if (set_) omp_set_num_threads(threads);
  }
  ~ThreadCount() {
    if (set_) omp_set_num_threads(before_);
  }

 private:
  int before_;
  bool set_;
};

// An OSError with the text "PATH: reason".
[[noreturn]] void raiseOSError(const std::string& text) {
  PyErr_SetString(PyExc_OSError, text.c_str());
  throw py::error_already_set();
}

// The mesh of a saved model, loaded as the programs load mesh files, and
// checked to be the saved one to the bit.
void loadSavedMesh(BEMesh& mesh, const std::string& path, const SavedMesh& saved) {
  TemporaryFolder folder;
  const std::string name = folder.path() + "/head";
  std::string error;
  if (writeSavedMeshFiles(name, saved, error) != 0) raiseOSError(error);
  if (loadMesh(mesh, name.c_str(), error) != ModelStatus::kLoaded)
    throw py::value_error(path + ": its mesh cannot be loaded: " + error);
  std::copy(saved.conductivities, saved.conductivities + kNumRegions, mesh.m_sigma);
  const std::string difference = meshDifference(mesh, saved);
  if (!difference.empty()) throw py::value_error(path + ": " + difference);
}

// Dipoles (D, 6): position (m), moment (A m).
std::vector<Dipole> dipolesOf(const Doubles& array) {
  const auto a = array.unchecked<2>();
  std::vector<Dipole> dipoles;
  for (py::ssize_t d = 0; d < a.shape(0); ++d)
    dipoles.push_back({a(d, 0), a(d, 1), a(d, 2), a(d, 3), a(d, 4), a(d, 5)});
  return dipoles;
}

// The sensor table of surfsolve -m: a row (x, y, z) per sensor.
std::unique_ptr<matRow> sensorTableOf(const Doubles& positions) {
  const std::vector<Vec3> points = pointsOf(positions);
  std::unique_ptr<matRow> table(new matFullRowStatic(static_cast<int>(points.size()), 3));
  for (size_t l = 0; l < points.size(); ++l) {
    const int row = static_cast<int>(l);
    table->set(row, 0, points[l].x);
    table->set(row, 1, points[l].y);
    table->set(row, 2, points[l].z);
  }
  return table;
}

class HeadModel {
 public:
  HeadModel(const std::vector<std::pair<Doubles, Indices>>& surfaces,
            const std::vector<double>& conductivities, bool curved, long interface, int threads,
            const std::string& matrices)
      : mesh_(kDefaultConductivity), interface_(interface), threads_(threads) {
    try {
      parseMatrixForm(matrices.c_str(), form_);
    } catch (const UsageError&) {
      throw py::value_error("matrices must be \"dense\", \"compressed\", \"compressed=TOL\" "
                            "(0 < TOL < 1) or \"auto\", not \"" + matrices + "\"");
    }
    if (conductivities.size() != surfaces.size())
      throw py::value_error(std::to_string(surfaces.size()) + " surfaces enclose " +
                            std::to_string(surfaces.size()) + " regions, but " +
                            std::to_string(conductivities.size()) +
                            " conductivities were given: one per region, outermost first");
    {
      ThreadCount count(threads_);
      loadBoundaries(mesh_, boundariesOf(surfaces, curved));
      warnOfMillimetres(mesh_);
      refuseUnsoundMesh(mesh_);
    }
    applyConductivities(mesh_, conductivities);
    ForwardFailure failure;
    if (checkModel(mesh_, boundary(), failure) != 0) throw py::value_error(failure.text);
    settings_ = leadfieldSettings(request(), boundary());
  }

  // The model saved to path (save), prepared from its file.
  static std::unique_ptr<HeadModel> load(const std::string& path, int threads) {
    std::unique_ptr<HeadModel> model(new HeadModel(threads));
    model->restore(path);
    return model;
  }

  // Writes the prepared model (forward/model_file.h), preparing it first if
  // need be; it then stays prepared for the leadfields that follow.
  void save(const std::string& path) {
    if (settings_.form != MatrixForm::kDense)
      throw py::value_error("save writes a dense model: make it with matrices=\"dense\"");
    ForwardFailure failure;
    std::string error;
    int failed = 0, unwritten = 0;
    CallProgress progress(progress_);
    {
      py::gil_scoped_release released;
      ThreadCount count(threads_);
      ObservedProgress observed(progress);
      failed = prepare(failure);
      if (failed == 0) unwritten = writeModelFile(path, mesh_, settings_, *prepared_, error);
      std::fflush(stdout);
    }
    progress.raiseIfStopped();
    if (failed != 0) throw std::runtime_error(failure.text);
    if (unwritten != 0) raiseOSError(error);
  }

  int numNodes() const { return mesh_.numNodes(); }
  int numElements() const { return mesh_.numElements(); }
  int nodesPerElement() const { return mesh_.nodesPerElem(); }
  // The 1-based interface boundary, 0: none.
  int interface() const { return boundary() + 1; }

  py::tuple leadfield(const Doubles& sources, const std::optional<Doubles>& normals,
                      const std::optional<Doubles>& electrodes,
                      const std::optional<std::vector<std::tuple<Doubles, Doubles, Doubles>>>& coils,
                      const std::optional<Doubles>& contacts) {
    LeadfieldRequest request = this->request();
    request.interface = interface_;
    request.sourcePath = "sources";
    request.fixedOrientation = normals.has_value();
    LeadfieldInputs in;
    in.sources = sourcesOf(sources, normals);
    if (electrodes) {
      request.electrodePath = "electrodes";
      in.electrodes = electrodesOf(*electrodes);
    }
    if (coils) {
      request.coilPath = "coils";
      in.channels = channelsOf(*coils);
    }
    if (contacts) {
      request.contactPath = "contacts";
      in.contacts = electrodesOf(*contacts);
    }
    LeadfieldGains gains;
    ForwardFailure failure;
    int refused = 0, failed = 0;
    CallProgress progress(progress_);
    {
      py::gil_scoped_release released;
      ThreadCount count(threads_);
      ObservedProgress observed(progress);
      const int b = boundary();
      refused = checkLeadfieldInputs(mesh_, request, b, in, failure);
      if (refused == 0 && prepared_) {
        failed = leadfieldOfModel(*prepared_, mesh_, request, in, gains, failure);
      } else if (refused == 0) {
        failed = computeLeadfield(mesh_, request, b, in, gains, failure);
      }
      std::fflush(stdout);
    }
    progress.raiseIfStopped();
    // A refused input is the caller's to mend; a failed computation (memory,
    // the LAPACK library) is not.
    if (refused != 0) throw py::value_error(failure.text);
    if (failed != 0) throw std::runtime_error(failure.text);
    return py::make_tuple(electrodes ? arrayOf(gains.eeg) : py::none(),
                          coils ? arrayOf(gains.meg) : py::none(),
                          contacts ? arrayOf(gains.ieeg) : py::none());
  }

  // surfsolve's results for the dipoles: their node potentials (dipole
  // after dipole, node after node) and with sensors their total field
  // (dipole after dipole, sensor after sensor, x, y, z), computed as
  // surfsolve computes them: a model of its own with the dipoles'
  // equations, prepared for this call.
  py::tuple solve(const Doubles& dipoles, const std::optional<Doubles>& sensors) {
    const std::vector<Dipole> list = dipolesOf(dipoles);
    DipoleLines where{"dipoles", {}};
    for (size_t d = 0; d < list.size(); ++d) where.lines.push_back(static_cast<long>(d + 1));
    const std::unique_ptr<matRow> table = sensors ? sensorTableOf(*sensors) : nullptr;
    ForwardSettings settings = settings_;
    settings.solvesDipoles = true;
    settings.sensors = table.get();
    std::string error;
    ForwardFailure failure;
    DipoleColumns potentials, field;
    int refused = 0, failed = 0;
    CallProgress progress(progress_);
    {
      py::gil_scoped_release released;
      ThreadCount count(threads_);
      ObservedProgress observed(progress);
      refused = checkDipoles(mesh_, list, where, settings.interface, error);
      if (refused == 0 && table) refused = checkDipolesOffSensors(list, *table, error);
      if (refused == 0) failed = solveDipoles(settings, list, potentials, field, failure);
      std::fflush(stdout);
    }
    progress.raiseIfStopped();
    if (refused != 0) throw py::value_error(error);
    if (failed != 0) throw std::runtime_error(failure.text);
    const auto numDipoles = static_cast<py::ssize_t>(list.size());
    py::object nodeValues = arrayOf(std::move(potentials.values), {numDipoles, potentials.rows});
    if (!table) return py::make_tuple(nodeValues, py::none());
    return py::make_tuple(nodeValues, arrayOf(std::move(field.values),
                                              {numDipoles, table->numRows(), 3}));
  }

  py::object progressSetting() const { return progress_; }
  void setProgress(const py::object& setting) { progress_ = setting; }

 private:
  explicit HeadModel(int threads) : mesh_(kDefaultConductivity), interface_(0), threads_(threads) {}

  int boundary() const { return interfaceBoundary(mesh_, interface_); }

  // A request of the model's matrix form.
  LeadfieldRequest request() const {
    LeadfieldRequest request;
    request.matrixForm = form_.matrixForm;
    request.compressionTolerance = form_.compressionTolerance;
    return request;
  }

  // The mesh, settings and factorizations of a model file.
  void restore(const std::string& path) {
    SavedModel saved;
    std::string error;
    int refused = 0;
    {
      py::gil_scoped_release released;
      ThreadCount count(threads_);
      refused = readModelFile(path, saved, error);
    }
    if (refused != 0) throw py::value_error(error);
    loadSavedMesh(mesh_, path, saved.mesh);
    settings_ = saved.settings;
    interface_ = settings_.interface + 1;
    ForwardFailure failure;
    if (checkModel(mesh_, boundary(), failure) != 0) throw py::value_error(path + ": " + failure.text);
    prepared_.reset(new ForwardModel(mesh_));
    prepared_->restore(settings_, std::move(saved.whole), std::move(saved.inner));
  }

  // The potentials of the dipoles and, with the settings' sensors, their
  // field: 0, or 1 with the reason.
  int solveDipoles(const ForwardSettings& settings, const std::vector<Dipole>& dipoles,
                   DipoleColumns& potentials, DipoleColumns& field, ForwardFailure& failure) {
    ForwardModel model(mesh_);
    if (model.prepare(settings, failure) != 0) return 1;
    model.solvePotentials(dipoles, model.hasInterface(), potentials);
    if (!model.solveFailure().empty()) {
      failure = {model.solveFailure()};
      return 1;
    }
    if (!model.hasSensors()) return 0;
    if (!progressGoesOn("total field", 0, 1)) {
      failure = {kStopFailureText};
      return 1;
    }
    model.totalField(dipoles, potentials, field);
    return 0;
  }

  // The model prepared once for every leadfield; 0, or 1 with the reason.
  int prepare(ForwardFailure& failure) {
    if (prepared_) return 0;
    std::unique_ptr<ForwardModel> model(new ForwardModel(mesh_));
    if (model->prepare(settings_, failure) != 0) return 1;
    prepared_ = std::move(model);
    return 0;
  }

  BEMesh mesh_;
  long interface_;
  int threads_;
  ForwardSettings settings_;
  ModelRequest form_;  // the matrix form alone
  // Prepared by save or load, and kept for the leadfields; null otherwise
  // (each leadfield then prepares and releases its own).
  std::unique_ptr<ForwardModel> prepared_;
  // How the calls report their progress (CallProgress).
  py::object progress_ = py::none();
};

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The library behind surfcoef's Python package";
  py::class_<HeadModel>(m, "HeadModel")
      .def(py::init<const std::vector<std::pair<Doubles, Indices>>&, const std::vector<double>&,
                    bool, long, int, const std::string&>(),
           py::arg("surfaces"), py::arg("conductivities"), py::arg("curved"),
           py::arg("interface"), py::arg("threads"), py::arg("matrices"))
      .def_property_readonly("num_nodes", &HeadModel::numNodes)
      .def_property_readonly("num_elements", &HeadModel::numElements)
      .def_property_readonly("nodes_per_element", &HeadModel::nodesPerElement)
      .def_property_readonly("interface", &HeadModel::interface)
      .def_static("load", &HeadModel::load, py::arg("path"), py::arg("threads"))
      .def_property("progress", &HeadModel::progressSetting, &HeadModel::setProgress)
      .def("save", &HeadModel::save, py::arg("path"))
      .def("solve", &HeadModel::solve, py::arg("dipoles"), py::arg("sensors"))
      .def("leadfield", &HeadModel::leadfield, py::arg("sources"), py::arg("normals"),
           py::arg("electrodes"), py::arg("coils"), py::arg("contacts"));
}
