// Gain matrices on the nested spheres against the exact series and
// Sarvas' field.
#include "leadfield_accuracy.h"

#include "exact_coil_signal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "leadfield/electrode_projection.h"
#include "leadfield/gain_matrices.h"

// Measures how far computed EEG and MEG gains on nested spheres lie from the exact solutions, and
// writes the errors as CSV rows. Electrodes, coils and sources are built from fixed constants and
// the given eccentricities, and a single computeGains call fills the matrices for all sources at
// once. Each eccentricity then takes its own contiguous block of columns, so the order in which
// sources are generated must match the order in which columns are sliced. The column errors are
// reduced to median and worst per block, then pooled for the closing "all" row.
const char kLeadfieldHeader[] =
    "grade,elements,ipa,correction,eccentricity,eeg_rdm_median,eeg_rdm_worst,eeg_mag_median,"
    "eeg_mag_worst,mag_error_median,mag_error_worst,grad_error_median,grad_error_worst\n";

namespace {

constexpr int kElectrodes = 64;
constexpr int kSensorPositions = 32;
// Used as it stands, not multiplied by shells.radii[0], so the sensors fit only shells whose outer
// radius is 1. The electrodes, by contrast, follow shells.radii[0].
constexpr double kSensorRadius = 1.1;
// The magnetometer's square and the gradiometers' baseline, in units of the
// outer radius: about a real coil's size on a head of 9 cm.
constexpr double kMagnetometerSide = 0.2;
constexpr double kGradiometerBaseline = 0.18;

// Needs a nonzero vector, since it divides by the length.
Vec3 unit(const Vec3& a) { return (1.0 / length(a)) * a; }

// count points spread evenly over the sphere of the radius (a Fibonacci
// spiral: no two close, no symmetry axis shared with the meshes).
std::vector<Vec3> spiralPoints(int count, double radius) {
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  std::vector<Vec3> points;
  for (int k = 0; k < count; ++k) {
    // Heights are the midpoints of count equal slices, so the poles are never hit: with count 64,
    // z runs from 0.984375 down to -0.984375 and r stays above zero.
    const double z = 1.0 - (2.0 * k + 1.0) / count;
    const double r = std::sqrt(1.0 - z * z);
    points.push_back(radius * Vec3{r * std::cos(golden * k), r * std::sin(golden * k), z});
  }
  return points;
}

// Two unit tangents of the sphere at p, perpendicular to each other.
void tangents(const Vec3& p, Vec3& t1, Vec3& t2) {
  const Vec3 n = unit(p);
  // The helper axis switches to x near the poles, because the cross product of z with a nearly
  // parallel n would be almost zero and could not be normalized.
  t1 = unit(cross(std::fabs(n.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0}, n));
  t2 = cross(n, t1);
}

struct Channels {
  std::vector<CoilChannel> all;
  std::vector<bool> gradiometer;
};

// Appends three channels per position in the order magnetometer, gradiometer along t1, gradiometer
// along t2, which gives 96 in all. The two vectors grow together, so gradiometer[i] describes
// all[i] and thereby row i of the MEG matrix.
Channels coilChannels() {
  Channels c;
  for (const Vec3& p : spiralPoints(kSensorPositions, kSensorRadius)) {
    Vec3 t1, t2;
    tangents(p, t1, t2);
    const Vec3 n = unit(p);
    CoilChannel mag{"MAG", {}};
    const double h = kMagnetometerSide / 2;
    for (double a : {-h, h}) {
      // The weights sum to 1, so the signal is the mean normal field over four points 0.1 to
      // either side along each tangent.
      for (double b : {-h, h}) mag.points.push_back({p + a * t1 + b * t2, n, 0.25});
    }
    c.all.push_back(mag);
    c.gradiometer.push_back(false);
    const double g = kGradiometerBaseline / 2;
    for (const Vec3& t : {t1, t2}) {
      // The weights cancel, so a uniform field gives no signal; what remains is the difference
      // quotient of the field along t over the baseline.
      c.all.push_back({"GRAD", {{p + g * t, n, 1.0 / kGradiometerBaseline},
                                {p - g * t, n, -1.0 / kGradiometerBaseline}}});
      c.gradiometer.push_back(true);
    }
  }
  return c;
}

constexpr int kDirections = 4;

// kDirections sources per eccentricity, eccentricity after eccentricity.
std::vector<SourcePoint> sourcePoints(const double* eccentricities, int numEccentricities,
                                      double innerRadius) {
  const Vec3 directions[kDirections] = {{0.31, 0.47, 0.83}, {-0.52, 0.23, 0.61},
                                        {0.71, -0.45, -0.29}, {-0.2, -0.83, 0.38}};
  std::vector<SourcePoint> sources;
  for (int k = 0; k < numEccentricities; ++k) {
    for (const Vec3& d : directions) {
      SourcePoint s;
      // The directions are not of unit length, so they are normalized first; the source then lies
      // at exactly that fraction of the innermost radius.
      s.position = (eccentricities[k] * innerRadius) * unit(d);
      sources.push_back(s);
    }
  }
  return sources;
}

// The errors of every column, appended per measure.
struct ColumnErrors {
  std::vector<double> rdm, mag, magError, gradError;
  void append(const ColumnErrors& other) {
    rdm.insert(rdm.end(), other.rdm.begin(), other.rdm.end());
    mag.insert(mag.end(), other.mag.begin(), other.mag.end());
    magError.insert(magError.end(), other.magError.begin(), other.magError.end());
    gradError.insert(gradError.end(), other.gradError.begin(), other.gradError.end());
  }
};

// The columns first .. last - 1.
ColumnErrors columnErrors(const std::vector<SourcePoint>& sources, int first, int last,
                          const GainMatrix& eeg, const GainMatrix& meg,
                          const std::vector<Vec3>& electrodes, const Channels& channels,
                          const SphereShells& shells) {
  ColumnErrors e;
  for (int col = first; col < last; ++col) {
    // Columns hold x, y and z moments source by source: column 17 belongs to source 5 (17 / 3)
    // with a unit moment along z (17 % 3 = 2).
    const Vec3& p = sources[col / 3].position;
    Dipole dip = {p.x, p.y, p.z, col % 3 == 0 ? 1.0 : 0.0, col % 3 == 1 ? 1.0 : 0.0,
                  col % 3 == 2 ? 1.0 : 0.0};
    std::vector<double> numeric, exact;
    for (int i = 0; i < eeg.rows; ++i) {
      numeric.push_back(eeg.values[static_cast<size_t>(i) * eeg.cols + col]);
      // The exact value is taken at the ideal electrode position on the sphere, so the error also
      // includes projecting the electrode onto the mesh and interpolating there.
      exact.push_back(sphereDipolePotential(shells, dip, electrodes[i]));
    }
    e.rdm.push_back(errorRDM(numeric, exact));
    e.mag.push_back(errorMAG(numeric, exact));
    // Index 0 collects magnetometers and 1 gradiometers. They are kept apart because their signals
    // differ in unit and size, and one norm over both would let the larger kind hide the other's
    // error.
    std::vector<double> numericMeg[2], exactMeg[2];
    for (int i = 0; i < meg.rows; ++i) {
      const int kind = channels.gradiometer[i] ? 1 : 0;
      numericMeg[kind].push_back(meg.values[static_cast<size_t>(i) * meg.cols + col]);
      exactMeg[kind].push_back(exactSignal(channels.all[i], dip));
    }
    e.magError.push_back(relativeError(numericMeg[0], exactMeg[0]));
    e.gradError.push_back(relativeError(numericMeg[1], exactMeg[1]));
  }
  return e;
}

// Takes a copy so that sorting leaves the caller's column order intact. Needs at least one value;
// for the 12 columns of one eccentricity it averages the sixth and seventh.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The largest value, or with around the value farthest from it.
double worst(const std::vector<double>& v, double around = 0.0) {
  double w = v[0];
  for (double x : v) {
    if (std::fabs(x - around) > std::fabs(w - around)) w = x;
  }
  return w;
}

// The label already contains four comma-separated fields, so the ten conversions here yield the 13
// columns of kLeadfieldHeader. The two must be changed together.
void writeRow(std::FILE* csv, const std::string& label, const std::string& eccentricity,
              const ColumnErrors& e) {
  std::fprintf(csv, "%s,%s,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g\n", label.c_str(),
               eccentricity.c_str(), median(e.rdm), worst(e.rdm), median(e.mag),
               worst(e.mag, 1.0), median(e.magError), worst(e.magError), median(e.gradError),
               worst(e.gradError));
}

}  // namespace

bool writeLeadfieldRows(std::FILE* csv, const std::string& label, bool ipa, BEMesh& mesh,
                        ForwardModel& model, const SphereShells& shells,
                        const double* eccentricities, int numEccentricities) {
  const std::vector<Vec3> electrodes = spiralPoints(kElectrodes, shells.radii[0]);
  const std::vector<double> rows = interpolationRows(
      mesh, projectOntoOuterSurface(mesh, electrodes), flatInterpolationFor(ipa));
  const Channels channels = coilChannels();
  GainSetup setup;
  setup.modified = ipa;
  // The setup stores pointers, so rows and channels must outlive the computeGains call.
  setup.electrodeRows = &rows;
  setup.channels = &channels.all;
  const std::vector<SourcePoint> sources =
      sourcePoints(eccentricities, numEccentricities, shells.radii.back());
  ProgressLine progress = sourcesProgress(static_cast<long>(sources.size()), false);
  GainMatrix eeg, meg, ieeg;
  std::string error;
  if (computeGains(model, mesh, sources, setup, progress, eeg, meg, ieeg, error) != 0) {
    std::fprintf(stderr, "accuracy_study: %s\n", error.c_str());
    return false;
  }
  ColumnErrors all;
  const int columns = 3 * kDirections;
  for (int k = 0; k < numEccentricities; ++k) {
    // Eccentricity k owns columns 12k to 12k + 11, that is four sources with three moments each.
    const ColumnErrors e = columnErrors(sources, k * columns, (k + 1) * columns, eeg, meg,
                                        electrodes, channels, shells);
    char text[32];
    std::snprintf(text, sizeof text, "%g", eccentricities[k]);
    writeRow(csv, label, text, e);
    all.append(e);
  }
  // Median and worst are recomputed from the pooled columns, not from the rows above, as a median
  // of medians would generally differ.
  writeRow(csv, label, "all", all);
  std::fflush(csv);
  return true;
}
