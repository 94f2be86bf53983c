// The accuracy of intracranial contacts on the nested spheres, against the
// exact series inside every shell.
//
//   contact_accuracy [--csv PATH] [--grades 3,4] [--elements linear,quadratic]
//                    [--models three,four] [--spheregen PATH]
//
// Models (outer radius 1, which stands for a head of 90 mm): three shells,
// radii 1.0, 0.92, 0.87 and conductivities 1.0, 0.0125, 1.0; four shells,
// radii 1.0, 0.92, 0.87, 0.84 and conductivities 1.0, 0.0125, 3.0, 1.0 (a
// conducting layer of fluid around the brain). Each is solved with the
// plain equations and with the isolated problem approach at boundary 3
// (surflead -o 3, with the singular part of close sources).
//
// Sources: 200 in the inner ball (radii 0.1 to 0.95 of it, directions on a
// spiral), free orientation. Contacts: in every region, at fractions 0.02 to
// 0.98 of the way through each shell and at 0.1 to 0.99 of the inner ball's
// radius, 12 directions each. Surface electrodes: 64 on the outer sphere.
// Every gain column is referred to the mean of the electrodes (numerical
// and exact alike), which takes out the constant that the equations leave
// free. A contact's measures compare its row over the columns of the
// sources at least 5 mm (head scale) from it with the exact potentials:
// RDM = || u/|u| - v/|v| || and MAG = |u| / |v|.
//
// Writes one CSV row per model, grade, elements, equations, region and band
// of distance to the nearest surface (mm at head scale), with the worst and
// median RDM and |1 - MAG| over its contacts, and one row (region
// "electrodes") for the surface electrodes' rows measured alike. Contacts
// that the mesh puts in another region than the spheres (within a chord's
// sag of a sphere) are left out.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "leadfield/contact_rows.h"
#include "leadfield/electrode_projection.h"
#include "leadfield/gain_matrices.h"
#include "sibling_program.h"
#include "spheres/exact_spheres.h"

namespace {

// One unit of length is this many mm at head scale.
constexpr double kHeadScaleMm = 90.0;
// Sources closer than this (mm) to a contact are left out of its measures.
constexpr double kSourceExclusionMm = 5.0;
constexpr int kSources = 200;
constexpr int kElectrodes = 64;
constexpr int kContactDirections = 12;
// The interface of the isolated problem approach: surflead's -o 3.
constexpr int kInterface = 2;

struct Model {
  std::string name;
  SphereShells shells;
};

struct Options {
  std::string csvPath = "docs/intracranial.csv";
  std::vector<int> grades = {3, 4};
  std::vector<bool> quadratic = {false, true};
  std::vector<std::string> models = {"three", "four"};
  std::string spheregen = siblingProgram("spheregen");
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(item);
  return items;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  if (argc % 2 == 0) {  // an option without its value, such as --help
    std::fprintf(stderr,
                 "usage: contact_accuracy [--grades 3,4] [--elements linear,quadratic] "
                 "[--models three,four] [--csv PATH] [--spheregen PATH]\n");
    std::exit(2);
  }
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string arg = argv[k], value = argv[k + 1];
    if (arg == "--csv") {
      options.csvPath = value;
    } else if (arg == "--grades") {
      options.grades.clear();
      for (const std::string& g : split(value)) options.grades.push_back(std::atoi(g.c_str()));
    } else if (arg == "--elements") {
      options.quadratic.clear();
      for (const std::string& e : split(value)) options.quadratic.push_back(e == "quadratic");
    } else if (arg == "--models") {
      options.models = split(value);
    } else if (arg == "--spheregen") {
      options.spheregen = value;
    } else {
      std::fprintf(stderr, "contact_accuracy: unknown option %s\n", arg.c_str());
      std::exit(2);
    }
  }
  return options;
}

Model modelNamed(const std::string& name) {
  if (name == "four") return {name, {{1.0, 0.92, 0.87, 0.84}, {1.0, 0.0125, 3.0, 1.0}}};
  return {"three", {{1.0, 0.92, 0.87}, {1.0, 0.0125, 1.0}}};
}

// count directions spread evenly over the sphere, turned by offset so that
// different sets share none (a Fibonacci spiral).
std::vector<Vec3> spiral(int count, double offset) {
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  std::vector<Vec3> points;
  for (int k = 0; k < count; ++k) {
    const double z = 1.0 - (2.0 * k + 1.0) / count;
    const double r = std::sqrt(1.0 - z * z);
    points.push_back({r * std::cos(golden * k + offset), r * std::sin(golden * k + offset), z});
  }
  return points;
}

std::vector<SourcePoint> sources(const SphereShells& shells) {
  std::vector<SourcePoint> out;
  const std::vector<Vec3> directions = spiral(kSources, 0.3);
  for (int k = 0; k < kSources; ++k) {
    SourcePoint s;
    const double eccentricity = 0.1 + 0.85 * ((k * 37) % kSources) / (kSources - 1.0);
    s.position = (eccentricity * shells.radii.back()) * directions[k];
    out.push_back(s);
  }
  return out;
}

struct Contact {
  Vec3 position;
  int region;         // 0-based, outer first
  double surfaceMm;   // distance to the nearest sphere at head scale
};

std::vector<Contact> contacts(const SphereShells& shells) {
  const std::vector<double>& R = shells.radii;
  const int regions = static_cast<int>(R.size());
  const std::vector<Vec3> directions = spiral(kContactDirections, 1.1);
  std::vector<Contact> out;
  for (int k = 0; k < regions; ++k) {
    std::vector<double> radii;
    if (k + 1 < regions) {
      for (double t : {0.02, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 0.98}) {
        radii.push_back(R[k + 1] + t * (R[k] - R[k + 1]));
      }
    } else {
      for (double f : {0.1, 0.3, 0.5, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99}) radii.push_back(f * R[k]);
    }
    for (double r : radii) {
      double nearest = INFINITY;
      for (double s : R) nearest = std::min(nearest, std::fabs(s - r));
      for (const Vec3& d : directions) out.push_back({r * d, k, kHeadScaleMm * nearest});
    }
  }
  return out;
}

Dipole unitDipole(const Vec3& p, int axis) {
  return {p.x, p.y, p.z, axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
}

// Per column, the mean over the electrodes of the numerical and the exact
// potentials.
struct References {
  std::vector<double> numeric, exact;
};

References references(const GainMatrix& eeg, const std::vector<Vec3>& electrodes,
                      const std::vector<SourcePoint>& src, const SphereShells& shells) {
  References ref;
  ref.numeric.assign(eeg.cols, 0.0);
  ref.exact.assign(eeg.cols, 0.0);
  for (int col = 0; col < eeg.cols; ++col) {
    const Dipole dip = unitDipole(src[col / 3].position, col % 3);
    for (int e = 0; e < eeg.rows; ++e) {
      ref.numeric[col] += eeg.values[static_cast<size_t>(e) * eeg.cols + col] / eeg.rows;
      ref.exact[col] += sphereDipolePotential(shells, dip, electrodes[e]) / eeg.rows;
    }
  }
  return ref;
}

struct RowError {
  double rdm, mag;
};

// The row of one point (row r of gain) against the exact potentials there,
// over the sources at least kSourceExclusionMm from it.
RowError rowError(const GainMatrix& gain, int r, const Vec3& point,
                  const std::vector<SourcePoint>& src, const References& ref,
                  const SphereShells& shells) {
  std::vector<double> u, v;
  for (int col = 0; col < gain.cols; ++col) {
    const Vec3& p = src[col / 3].position;
    if (kHeadScaleMm * length(p - point) < kSourceExclusionMm) continue;
    u.push_back(gain.values[static_cast<size_t>(r) * gain.cols + col] - ref.numeric[col]);
    v.push_back(sphereDipolePotential(shells, unitDipole(p, col % 3), point) - ref.exact[col]);
  }
  double nu = 0, nv = 0;
  for (size_t k = 0; k < u.size(); ++k) {
    nu += u[k] * u[k];
    nv += v[k] * v[k];
  }
  nu = std::sqrt(nu);
  nv = std::sqrt(nv);
  double d = 0;
  for (size_t k = 0; k < u.size(); ++k) d += (u[k] / nu - v[k] / nv) * (u[k] / nu - v[k] / nv);
  return {std::sqrt(d), nu / nv};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void writeRow(std::FILE* csv, const std::string& label, const std::string& region,
              const std::string& band, const std::vector<RowError>& errors) {
  if (errors.empty()) return;
  std::vector<double> rdm, mag;
  for (const RowError& e : errors) {
    rdm.push_back(e.rdm);
    mag.push_back(std::fabs(1.0 - e.mag));
  }
  std::fprintf(csv, "%s,%s,%s,%zu,%.4g,%.4g,%.4g,%.4g\n", label.c_str(), region.c_str(),
               band.c_str(), errors.size(), largest(rdm), median(rdm), largest(mag), median(mag));
}

// The distance bands (mm at head scale) of the rows.
const double kBandEdges[] = {0.0, 0.5, 1.0, 2.0, 5.0, 1e9};
constexpr int kBands = 5;

std::string bandName(int b) {
  char text[32];
  if (b == kBands - 1) {
    std::snprintf(text, sizeof text, ">=%g", kBandEdges[b]);
  } else {
    std::snprintf(text, sizeof text, "%g-%g", kBandEdges[b], kBandEdges[b + 1]);
  }
  return text;
}

int bandOf(double mm) {
  int b = 0;
  while (b + 1 < kBands && mm >= kBandEdges[b + 1]) ++b;
  return b;
}

// The contacts that the mesh's surfaces put in the same region as the
// spheres: one within the chord's sag of a sphere may lie across the flat
// or curved surface that stands for it, and is left out (said how many).
std::vector<Contact> onMesh(BEMesh& mesh, const std::vector<Contact>& all) {
  std::vector<Contact> kept;
  for (const Contact& c : all) {
    if (boundaryHolding(mesh, c.position) == c.region) kept.push_back(c);
  }
  std::printf("contact_accuracy: %zu of %zu contacts across a mesh surface left out\n",
              all.size() - kept.size(), all.size());
  return kept;
}

bool studyModel(std::FILE* csv, const std::string& label, const Model& model, BEMesh& mesh,
                bool ipa) {
  ForwardModel forward(mesh);
  ForwardSettings settings;
  settings.solvesDipoles = false;
  settings.interface = ipa ? kInterface : -1;
  settings.singularPart = ipa;
  ForwardFailure failure;
  if (forward.prepare(settings, failure) != 0) {
    std::fprintf(stderr, "contact_accuracy: %s\n", failure.text.c_str());
    return false;
  }
  std::vector<Vec3> electrodes = spiral(kElectrodes, 0.0);
  for (Vec3& e : electrodes) e = model.shells.radii[0] * e;
  const std::vector<double> rows = interpolationRows(
      mesh, projectOntoOuterSurface(mesh, electrodes), flatInterpolationFor(ipa));
  const std::vector<Contact> all = onMesh(mesh, contacts(model.shells));
  std::vector<Vec3> positions;
  for (const Contact& c : all) positions.push_back(c.position);
  const std::vector<SourcePoint> src = sources(model.shells);
  GainSetup setup;
  setup.modified = ipa;
  setup.electrodeRows = &rows;
  setup.contacts = &positions;
  ProgressLine progress = sourcesProgress(static_cast<long>(src.size()), false);
  GainMatrix eeg, meg, ieeg;
  std::string error;
  if (computeGains(forward, mesh, src, setup, progress, eeg, meg, ieeg, error) != 0) {
    std::fprintf(stderr, "contact_accuracy: %s\n", error.c_str());
    return false;
  }
  const References ref = references(eeg, electrodes, src, model.shells);
  const std::string fullLabel = label + (ipa ? ",yes" : ",no");
  std::vector<RowError> surface;
  for (int e = 0; e < eeg.rows; ++e) {
    surface.push_back(rowError(eeg, e, electrodes[e], src, ref, model.shells));
  }
  writeRow(csv, fullLabel, "electrodes", "0", surface);
  const int regions = static_cast<int>(model.shells.radii.size());
  std::vector<std::vector<RowError>> bands(static_cast<size_t>(regions) * kBands);
  for (size_t c = 0; c < all.size(); ++c) {
    const RowError e = rowError(ieeg, static_cast<int>(c), all[c].position, src, ref, model.shells);
    bands[static_cast<size_t>(all[c].region) * kBands + bandOf(all[c].surfaceMm)].push_back(e);
  }
  for (int r = 0; r < regions; ++r) {
    for (int b = 0; b < kBands; ++b) {
      writeRow(csv, fullLabel, std::to_string(r + 1), bandName(b),
               bands[static_cast<size_t>(r) * kBands + b]);
    }
  }
  std::fflush(csv);
  return true;
}

std::string radiiText(const SphereShells& shells) {
  std::string text;
  for (double r : shells.radii) text += (text.empty() ? "" : ",") + std::to_string(r);
  return text;
}

bool studyMesh(std::FILE* csv, const Options& options, const std::string& dir, const Model& model,
               int grade, bool quadratic) {
  const std::string name = dir + "/" + model.name + std::to_string(grade) + (quadratic ? "q" : "l");
  const std::string command = "'" + options.spheregen + "' -g " + std::to_string(grade) +
                              (quadratic ? " -q" : "") + " -r " + radiiText(model.shells) + " '" +
                              name + "' > /dev/null";
  if (std::system(command.c_str()) != 0) return false;
  BEMesh mesh(0.2);
  const bool loaded = mesh.load(name.c_str()) == 0;
  for (const char* ext : {".bei", ".bee", ".bec"}) std::remove((name + ext).c_str());
  if (!loaded) return false;
  for (size_t region = 0; region < model.shells.sigmas.size(); ++region) {
    mesh.m_sigma[region + 1] = model.shells.sigmas[region];
  }
  const std::string label =
      model.name + "," + std::to_string(grade) + (quadratic ? ",quadratic" : ",linear");
  for (bool ipa : {false, true}) {
    if (!studyModel(csv, label, model, mesh, ipa)) return false;
    std::printf("contact_accuracy: %s %s done\n", label.c_str(), ipa ? "-o 3" : "plain");
    std::fflush(stdout);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  // A folder of its own in the system's temporary folder (TMPDIR).
  std::string folder = (std::filesystem::temp_directory_path() / "contact-accuracy-XXXXXX").string();
  char* pattern = folder.data();
  if (!mkdtemp(pattern)) {
    std::perror("contact_accuracy: temporary directory");
    return 1;
  }
  std::FILE* csv = std::fopen(options.csvPath.c_str(), "w");
  if (!csv) {
    std::perror(("contact_accuracy: " + options.csvPath).c_str());
    rmdir(pattern);
    return 1;
  }
  std::fputs("model,grade,elements,ipa,region,surface_mm,contacts,rdm_worst,rdm_median,"
             "mag_error_worst,mag_error_median\n",
             csv);
  bool ok = true;
  for (const std::string& name : options.models) {
    for (int grade : options.grades) {
      for (bool quadratic : options.quadratic) {
        if (ok && !studyMesh(csv, options, pattern, modelNamed(name), grade, quadratic)) {
          std::fprintf(stderr, "contact_accuracy: %s grade %d failed\n", name.c_str(), grade);
          ok = false;
        }
      }
    }
  }
  std::fclose(csv);
  rmdir(pattern);
  return ok ? 0 : 1;
}
