// accuracy_study: how close the forward solutions come to the exact solution
// of three nested spheres, over mesh grades, element types, the isolated
// problem approach, the vertex solid-angle correction and the singular part
// of close sources.
//
//   accuracy_study [--grades 2,3,4] [--elements linear,quadratic] [--csv PATH]
//                  [--leadfield-csv PATH] [--sensors COUNT] [--spheregen PATH]
//                  [--corrections as-written,corrected,singular]
//
// Model: radii 1.0, 0.92, 0.87 m, conductivities 1.0, 0.0125, 1.0 S/m;
// dipoles of 1 A m at eccentricities 0.1 ... 0.99 of the inner radius, radial
// and tangential, along several directions that are no symmetry axes of the
// icosahedral meshes; sensors on the sphere of radius 1.1 m. Near the surface
// a dipole's error depends on where it lies relative to the nodes, so each
// row gives the worst and the median over the directions. For every grade and
// element type the meshes are written by spheregen into a temporary
// directory; the matrices of each correction setting are computed once (with
// the approach on the innermost interface) and serve the solves with and
// without the modified equations, whose coefficient matrix is the same.
//
// Writes one CSV row per solve, eccentricity and moment: grade, elements,
// ipa, correction, eccentricity, moment, then RDM, MAG and field_error, each
// the worst and the median over the directions (RDM and MAG on the outer
// surface nodes, the worst MAG the one farthest from 1; field_error =
// ||B - B_exact|| / ||B_exact|| over all sensor components, NaN for radial
// dipoles, whose exact field outside is 0), and the leadfield rows of each
// solve (tools/leadfield_accuracy.h, at the eccentricities up to 0.95) to the
// leadfield CSV (not of the singular setting). The correction column reads
// as-written, corrected, or singular (corrected, with the singular part).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "forward/forward_model.h"
#include "magnetic/magnetic.h"
#include "leadfield_accuracy.h"
#include "sibling_program.h"
#include "spheres/exact_spheres.h"

namespace {

const SphereShells kShells = {{1.0, 0.92, 0.87}, {1.0, 0.0125, 1.0}};
const double kEccentricities[] = {0.1, 0.2,  0.3,  0.4,  0.5,  0.6,  0.7, 0.8,
                                  0.85, 0.9, 0.95, 0.96, 0.97, 0.98, 0.99};
// The leadfield rows keep to the first eleven: one leadfield per eccentricity
// costs a solve per sensor column.
const int kLeadfieldEccentricities = 11;
// Unnormalized positions of the dipoles; the first is the study's original
// direction, the others are spread over the sphere off the meshes' axes.
const Point3 kDirections[] = {{0.31, 0.47, 0.83},   {-0.62, 0.21, 0.45},  {0.13, -0.71, 0.37},
                              {0.77, 0.19, -0.29},  {-0.23, -0.41, -0.82}, {0.52, -0.58, -0.11}};
const char* const kUsage =
    "usage: accuracy_study [--grades 2,3,4] [--elements linear,quadratic] [--csv PATH]\n"
    "                      [--leadfield-csv PATH] [--sensors COUNT] [--spheregen PATH]\n"
    "                      [--corrections as-written,corrected,singular]\n";

// How the matrices are made and the modified equations solved: as surfcoef
// writes them, with the vertex solid-angle correction, and corrected with
// the close source's singular part integrated on its own (modified
// equations only).
enum class Correction { kAsWritten, kCorrected, kSingular };

const char* correctionName(Correction c) {
  switch (c) {
    case Correction::kAsWritten: return "as-written";
    case Correction::kCorrected: return "corrected";
    case Correction::kSingular: return "singular";
  }
  return "";
}

struct Options {
  std::vector<int> grades{2, 3, 4};
  std::vector<bool> elementTypes{false, true};  // quadratic?
  std::string csvPath = "docs/accuracy.csv";
  std::string leadfieldCsvPath = "docs/accuracy_leadfield.csv";
  int sensors = 100;
  std::string spheregen;
  std::vector<Correction> corrections{Correction::kAsWritten, Correction::kCorrected,
                                      Correction::kSingular};
};

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(1);
}

std::vector<int> parseGrades(const std::string& text) {
  std::vector<int> grades;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    char* end = nullptr;
    long grade = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || grade < 0 || grade > 5) usage();
    grades.push_back(static_cast<int>(grade));
  }
  if (grades.empty()) usage();
  return grades;
}

std::vector<bool> parseElementTypes(const std::string& text) {
  if (text == "linear") return {false};
  if (text == "quadratic") return {true};
  if (text == "linear,quadratic") return {false, true};
  usage();
}

std::vector<Correction> parseCorrections(const std::string& text) {
  std::vector<Correction> corrections;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    bool known = false;
    for (Correction c : {Correction::kAsWritten, Correction::kCorrected, Correction::kSingular}) {
      if (item == correctionName(c)) {
        corrections.push_back(c);
        known = true;
      }
    }
    if (!known) usage();
  }
  if (corrections.empty()) usage();
  return corrections;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  options.spheregen = siblingProgram("spheregen");
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (k + 1 >= argc) usage();
    std::string value = argv[++k];
    if (arg == "--grades") {
      options.grades = parseGrades(value);
    } else if (arg == "--elements") {
      options.elementTypes = parseElementTypes(value);
    } else if (arg == "--csv") {
      options.csvPath = value;
    } else if (arg == "--leadfield-csv") {
      options.leadfieldCsvPath = value;
    } else if (arg == "--sensors") {
      options.sensors = std::atoi(value.c_str());
      if (options.sensors < 1) usage();
    } else if (arg == "--corrections") {
      options.corrections = parseCorrections(value);
    } else if (arg == "--spheregen") {
      options.spheregen = value;
    } else {
      usage();
    }
  }
  return options;
}

Point3 normalized(const Point3& a) {
  double n = length(a);
  return {a.x / n, a.y / n, a.z / n};
}

struct TestDipole {
  double eccentricity;
  bool radial;
  Dipole dipole;
};

// A unit vector perpendicular to the unit vector u.
Point3 perpendicular(const Point3& u) {
  // Crossed with the coordinate axis least aligned with u.
  const double ax = std::fabs(u.x), ay = std::fabs(u.y), az = std::fabs(u.z);
  if (az <= ax && az <= ay) return normalized({u.y, -u.x, 0.0});
  if (ay <= ax) return normalized({-u.z, 0.0, u.x});
  return normalized({0.0, u.z, -u.y});
}

// Grouped by eccentricity, then moment (radial first), then direction.
std::vector<TestDipole> testDipoles() {
  const double innerRadius = kShells.radii.back();
  std::vector<TestDipole> dipoles;
  for (double e : kEccentricities) {
    const double r = e * innerRadius;
    for (bool radial : {true, false}) {
      for (const Point3& direction : kDirections) {
        const Point3 u = normalized(direction);
        const Point3 q = radial ? u : perpendicular(u);
        dipoles.push_back({e, radial, {r * u.x, r * u.y, r * u.z, q.x, q.y, q.z}});
      }
    }
  }
  return dipoles;
}

struct Measures {
  double rdm;
  double mag;
  double fieldError;
};

Measures measure(BEMesh& mesh, const TestDipole& test, const DipoleColumns& potentials,
                 const DipoleColumns& field, int d, matRow& sensors) {
  std::vector<double> numeric, exact;
  for (int nd = 0; nd < mesh.numBndNodes(0); ++nd) {  // the outer surface's nodes come first
    Point3 p;
    mesh.getNodeCoord(nd, p.x, p.y, p.z);
    numeric.push_back(potentials.at(nd, d));
    exact.push_back(sphereDipolePotential(kShells, test.dipole, p));
  }
  double difference = 0.0, reference = 0.0;
  for (int l = 0; l < sensors.numRows(); ++l) {
    Point3 b = sphereMagneticField(test.dipole, {sensors.get(l, 0), sensors.get(l, 1),
                                                 sensors.get(l, 2)});
    for (int m = 0; m < 3; ++m) {
      double delta = field.at(3 * l + m, d) - component(b, m);
      difference += delta * delta;
      reference += component(b, m) * component(b, m);
    }
  }
  double fieldError = test.radial ? NAN : std::sqrt(difference / reference);
  return {errorRDM(numeric, exact), errorMAG(numeric, exact), fieldError};
}

struct Configuration {
  int grade;
  bool quadratic;
  Correction correction;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The largest value; NaN when any is NaN (the field of radial dipoles).
double worst(const std::vector<double>& values) {
  double w = values.front();
  for (double v : values) {
    if (std::isnan(v)) return v;
    w = std::max(w, v);
  }
  return w;
}

// The value farthest from 1.
double worstMagnitude(const std::vector<double>& values) {
  double w = values.front();
  for (double v : values) {
    if (std::fabs(v - 1.0) > std::fabs(w - 1.0)) w = v;
  }
  return w;
}

// The row of one eccentricity and moment, which test names: the measures
// over the directions.
void writeSummaryRow(FILE* csv, const Configuration& c, bool ipa, const TestDipole& test,
                     const std::vector<Measures>& measures) {
  std::vector<double> rdm, mag, field;
  for (const Measures& m : measures) {
    rdm.push_back(m.rdm);
    mag.push_back(m.mag);
    field.push_back(m.fieldError);
  }
  std::fprintf(csv, "%d,%s,%s,%s,%g,%s,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g\n", c.grade,
               c.quadratic ? "quadratic" : "linear", ipa ? "yes" : "no",
               correctionName(c.correction), test.eccentricity,
               test.radial ? "radial" : "tangential", worst(rdm), worstMagnitude(mag),
               worst(field), median(rdm), median(mag), median(field));
}

void writeRows(FILE* csv, const Configuration& c, bool ipa, BEMesh& mesh,
               std::vector<TestDipole>& tests, ForwardModel& model, matRow& sensors) {
  std::vector<Dipole> dipoles;
  for (const TestDipole& t : tests) dipoles.push_back(t.dipole);
  DipoleColumns potentials, field;
  model.solvePotentials(dipoles, ipa, potentials);
  model.totalField(dipoles, potentials, field);
  const size_t directions = std::size(kDirections);
  for (size_t first = 0; first < tests.size(); first += directions) {
    std::vector<Measures> measures;
    for (size_t d = first; d < first + directions; ++d) {
      measures.push_back(measure(mesh, tests[d], potentials, field, static_cast<int>(d), sensors));
    }
    writeSummaryRow(csv, c, ipa, tests[first], measures);
  }
  std::fflush(csv);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One mesh: every correction setting, each solved with and without the
// modified equations (the singular part only with them). false when the
// model could not be built.
bool studyMesh(FILE* csv, FILE* leadCsv, const Options& options, const std::string& meshName,
               int grade, bool quadratic, matRow& sensors) {
  BEMesh mesh(0.2);
  if (mesh.load(meshName.c_str()) != 0) return false;
  for (size_t region = 0; region < kShells.sigmas.size(); ++region) {
    mesh.m_sigma[region + 1] = kShells.sigmas[region];
  }
  std::vector<TestDipole> tests = testDipoles();
  for (Correction correction : options.corrections) {
    const auto start = std::chrono::steady_clock::now();
    ForwardModel model(mesh);
    ForwardSettings settings;
    settings.source = correction == Correction::kAsWritten ? MatrixSource::kAsWritten
                                                           : MatrixSource::kCorrected;
    settings.singularPart = correction == Correction::kSingular;
    settings.interface = mesh.numBoundaries() - 1;
    settings.sensors = &sensors;
    ForwardFailure failure;
    if (model.prepare(settings, failure) != 0) {
      printFailure(failure);
      return false;
    }
    Configuration c = {grade, quadratic, correction};
    for (bool ipa : {false, true}) {
      writeRows(csv, c, ipa, mesh, tests, model, sensors);
      const std::string label = std::to_string(grade) + (quadratic ? ",quadratic," : ",linear,") +
                                (ipa ? "yes," : "no,") + correctionName(correction);
      if (correction != Correction::kSingular &&
          !writeLeadfieldRows(leadCsv, label, ipa, mesh, model, kShells, kEccentricities,
                              kLeadfieldEccentricities))
        return false;
    }
    std::printf("study: grade %d %s %s: %d nodes, %.1f s\n", grade,
                quadratic ? "quadratic" : "linear", correctionName(correction), mesh.numNodes(),
                secondsSince(start));
    std::fflush(stdout);
  }
  return true;
}

std::unique_ptr<matRow> loadSensors(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return nullptr;
  std::unique_ptr<matRow> sensors(mag_loadSens(file));
  std::fclose(file);
  return sensors;
}

// Writes the meshes and the sensors of one grade and element type, studies
// them and removes them again.
bool studyGrade(FILE* csv, FILE* leadCsv, const Options& options, const std::string& dir, int grade,
                bool quadratic) {
  const std::string name = dir + "/g" + std::to_string(grade) + (quadratic ? "q" : "l");
  const std::string command = "'" + options.spheregen + "' -g " + std::to_string(grade) +
                              (quadratic ? " -q" : "") + " -s " +
                              std::to_string(options.sensors) + " -R 1.1 '" + name + "'";
  if (std::system(command.c_str()) != 0) return false;
  std::unique_ptr<matRow> sensors = loadSensors(name + ".sens");
  bool ok = sensors && studyMesh(csv, leadCsv, options, name, grade, quadratic, *sensors);
  for (const char* ext : {".bei", ".bee", ".bec", ".sens"}) std::remove((name + ext).c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  char pattern[] = "/tmp/accuracy-study-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("accuracy_study: temporary directory");
    return 1;
  }
  const std::string dir = pattern;
  FILE* csv = std::fopen(options.csvPath.c_str(), "w");
  if (!csv) {
    std::perror(("accuracy_study: " + options.csvPath).c_str());
    rmdir(dir.c_str());
    return 1;
  }
  FILE* leadCsv = std::fopen(options.leadfieldCsvPath.c_str(), "w");
  if (!leadCsv) {
    std::perror(("accuracy_study: " + options.leadfieldCsvPath).c_str());
    std::fclose(csv);
    rmdir(dir.c_str());
    return 1;
  }
  std::fputs("grade,elements,ipa,correction,eccentricity,moment,RDM_worst,MAG_worst,"
             "field_error_worst,RDM_median,MAG_median,field_error_median\n", csv);
  std::fputs(kLeadfieldHeader, leadCsv);
  bool ok = true;
  for (int grade : options.grades) {
    const auto start = std::chrono::steady_clock::now();
    for (bool quadratic : options.elementTypes) {
      if (ok && !studyGrade(csv, leadCsv, options, dir, grade, quadratic)) {
        std::fprintf(stderr, "accuracy_study: grade %d %s failed\n", grade,
                     quadratic ? "quadratic" : "linear");
        ok = false;
      }
    }
    if (ok) std::printf("study: grade %d done in %.1f s\n", grade, secondsSince(start));
  }
  std::fclose(csv);
  std::fclose(leadCsv);
  rmdir(dir.c_str());
  return ok ? 0 : 1;
}
