// gain_errors: how far the gain matrices of a source space on concentric
// spheres are from the exact solutions.
//
//   gain_errors [-r r1,r2,...] [-c s1,s2,...] [-s STRIDE] SOURCES ELECTRODES EEG.npy COILS MEG.npy
//
// SOURCES, ELECTRODES and COILS are surflead's input files; EEG.npy and
// MEG.npy gain matrices of free orientation (columns source 1 x, y, z,
// source 2 x, y, z, ...), float64 in C order, as surflead writes them and
// as numpy.save writes a C-ordered float64 array. The radii (outer first, m)
// and the conductivities of the regions (outer first, S/m) default to the
// spheres of the benchmarks scaled to a head: 0.09,0.0828,0.0783 and
// 1.0,0.0125,1.0. With -s only every STRIDE-th source is measured.
//
// Each EEG column is compared with the exact series at the electrodes (RDM,
// MAG); the MEG columns with Sarvas' field summed over the coil points, per
// source (its three columns together: a column whose moment is nearly radial
// has nearly no field outside spheres) and separately for channels whose
// weights sum to about zero (gradiometers) and the others (magnetometers):
// ||G - G_exact|| / ||G_exact||. Prints
// "eeg_rdm median worst", "eeg_mag median worst" (worst: farthest from 1),
// "mag_error median worst" and "grad_error median worst". Status 1 with a
// message on any error.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "leadfield/input_files.h"
#include "exact_coil_signal.h"
#include "spheres/exact_spheres.h"

namespace {

const char kUsage[] =
    "usage: gain_errors [-r r1,r2,...] [-c s1,s2,...] [-s STRIDE] SOURCES ELECTRODES EEG.npy "
    "COILS MEG.npy\n";

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "gain_errors: %s\n", message.c_str());
  std::exit(1);
}

std::vector<double> parseList(const char* text) {
  std::vector<double> values;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) values.push_back(std::atof(item.c_str()));
  return values;
}

template <typename Record, typename Reader>
std::vector<Record> readRecords(const char* path, Reader reader) {
  FILE* file = std::fopen(path, "rb");
  if (!file) fail(std::string("cannot open ") + path);
  std::vector<Record> records;
  std::string error;
  const int status = reader(file, path, records, error);
  std::fclose(file);
  if (status != 0) fail(error);
  return records;
}

struct Matrix {
  long rows = 0, cols = 0;
  std::vector<double> values;
  double at(long r, long c) const { return values[r * cols + c]; }
};

// A .npy file of format 1.0 holding a little-endian float64 C-ordered matrix.
Matrix readNpy(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (!file) fail(std::string("cannot open ") + path);
  unsigned char preamble[10];
  if (std::fread(preamble, 1, 10, file) != 10 || std::memcmp(preamble, "\x93NUMPY\x01\x00", 8)) {
    fail(std::string(path) + ": not a .npy file of format 1.0");
  }
  std::string header(preamble[8] | (preamble[9] << 8), '\0');
  if (std::fread(&header[0], 1, header.size(), file) != header.size()) fail(path);
  if (header.find("'<f8'") == std::string::npos ||
      header.find("'fortran_order': False") == std::string::npos) {
    fail(std::string(path) + ": not a C-ordered float64 matrix");
  }
  Matrix m;
  const size_t shape = header.find("'shape': (");
  if (shape == std::string::npos ||
      std::sscanf(header.c_str() + shape, "'shape': (%ld, %ld)", &m.rows, &m.cols) != 2) {
    fail(std::string(path) + ": no matrix shape");
  }
  m.values.resize(static_cast<size_t>(m.rows) * m.cols);
  if (std::fread(m.values.data(), sizeof(double), m.values.size(), file) != m.values.size()) {
    fail(std::string(path) + ": shorter than its shape");
  }
  std::fclose(file);
  return m;
}

bool isGradiometer(const CoilChannel& channel) {
  double sum = 0.0, size = 0.0;
  for (const CoilPoint& p : channel.points) {
    sum += p.weight;
    size += std::fabs(p.weight);
  }
  return std::fabs(sum) < 1e-6 * size;
}

void printMeasure(const char* name, std::vector<double> v, double around) {
  if (v.empty()) return;
  double worst = v[0];
  for (double x : v) {
    if (std::fabs(x - around) > std::fabs(worst - around)) worst = x;
  }
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  std::printf("%s %.4g %.4g\n", name, median, worst);
}

}  // namespace

int main(int argc, char** argv) {
  SphereShells shells = {{0.09, 0.0828, 0.0783}, {1.0, 0.0125, 1.0}};
  int stride = 1;
  int option;
  while ((option = getopt(argc, argv, "r:c:s:")) != -1) {
    if (option == 'r') {
      shells.radii = parseList(optarg);
    } else if (option == 'c') {
      shells.sigmas = parseList(optarg);
    } else if (option == 's') {
      stride = std::max(1, std::atoi(optarg));
    } else {
      fail(kUsage);
    }
  }
  if (argc - optind != 5) fail(kUsage);
  if (shells.radii.size() != shells.sigmas.size()) fail("as many radii as conductivities needed");
  const auto sources = readRecords<SourcePoint>(argv[optind], readSourceFile);
  const auto electrodes = readRecords<Electrode>(argv[optind + 1], readElectrodeFile);
  const Matrix eeg = readNpy(argv[optind + 2]);
  const auto channels = readRecords<CoilChannel>(argv[optind + 3], readCoilFile);
  const Matrix meg = readNpy(argv[optind + 4]);
  const long cols = 3 * static_cast<long>(sources.size());
  if (eeg.rows != static_cast<long>(electrodes.size()) || eeg.cols != cols) {
    fail("the EEG matrix is not electrodes x 3 sources");
  }
  if (meg.rows != static_cast<long>(channels.size()) || meg.cols != cols) {
    fail("the MEG matrix is not channels x 3 sources");
  }
  std::vector<long> measured;
  for (long source = 0; source < static_cast<long>(sources.size()); source += stride) {
    measured.push_back(source);
  }
  const long count = static_cast<long>(measured.size());
  std::vector<double> rdm(3 * count), mag(3 * count), magError(count), gradError(count);
#pragma omp parallel for schedule(dynamic)
  for (long k = 0; k < count; ++k) {
    const Vec3& p = sources[measured[k]].position;
    std::vector<double> numericMeg[2], exactMeg[2];
    for (int axis = 0; axis < 3; ++axis) {
      const long col = 3 * measured[k] + axis;
      const Dipole dip = {p.x, p.y, p.z, axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0,
                          axis == 2 ? 1.0 : 0.0};
      std::vector<double> numeric, exact;
      for (long i = 0; i < eeg.rows; ++i) {
        numeric.push_back(eeg.at(i, col));
        exact.push_back(sphereDipolePotential(shells, dip, electrodes[i].position));
      }
      rdm[3 * k + axis] = errorRDM(numeric, exact);
      mag[3 * k + axis] = errorMAG(numeric, exact);
      for (long i = 0; i < meg.rows; ++i) {
        const int kind = isGradiometer(channels[i]) ? 1 : 0;
        numericMeg[kind].push_back(meg.at(i, col));
        exactMeg[kind].push_back(exactSignal(channels[i], dip));
      }
    }
    magError[k] = numericMeg[0].empty() ? 0.0 : relativeError(numericMeg[0], exactMeg[0]);
    gradError[k] = numericMeg[1].empty() ? 0.0 : relativeError(numericMeg[1], exactMeg[1]);
  }
  printMeasure("eeg_rdm", rdm, 0.0);
  printMeasure("eeg_mag", mag, 1.0);
  printMeasure("mag_error", magError, 0.0);
  printMeasure("grad_error", gradError, 0.0);
  return 0;
}
