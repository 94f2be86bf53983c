#include "magnetic/magnetic.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "assert/always_assert.h"
#include "geometry/constants.h"
#include "geometry/vec3.h"
#include "integration/exact_products.h"
#include "linalg/dense_rows.h"
#include "magnetic/secondary_field.h"

namespace {

// H carries 1/(4 pi) as its only constant factor (no mu0).

// One read takes at most 1023 characters; the rest of a longer line comes
// back as a line of its own.
constexpr int kSensorLineSize = 1024;
char sensorLine[kSensorLineSize];

// Only the first character decides: blank lines and comments are skipped,
// a line that starts with white space is data.
bool isSkippedLine(const char* line) {
  return line[0] == '\n' || line[0] == '\r' || line[0] == '#';
}

// The next data line in the shared line buffer, or null at the end of file.
const char* nextSensorLine(FILE* f) {
  while (std::fgets(sensorLine, kSensorLineSize, f)) {
    if (!isSkippedLine(sensorLine)) return sensorLine;
  }
  return nullptr;
}

// A data line holds a leading number that is not used, then x, y, z.
bool parseSensorLine(const char* line, double& x, double& y, double& z) {
  double unused;
  return std::sscanf(line, "%lf %lf %lf %lf", &unused, &x, &y, &z) == 4;
}

// Number of data lines up to the end of file, or -1 at the first data line
// without four numbers.
int countSensors(FILE* f) {
  int count = 0;
  double x, y, z;
  while (const char* line = nextSensorLine(f)) {
    if (!parseSensorLine(line, x, y, z)) return -1;
    ++count;
    // A field at a position that is not a number is not a number either.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
      std::printf("Sensor %d has a coordinate that is not a finite number\n", count);
      return -1;
    }
  }
  return count;
}

// Fills the rows of sens in file order; returns how many were stored.
int readSensors(FILE* f, matRow& sens) {
  int stored = 0;
  double x, y, z;
  while (stored < sens.numRows()) {
    const char* line = nextSensorLine(f);
    if (!line || !parseSensorLine(line, x, y, z)) break;
    sens.set(stored, 0, x);
    sens.set(stored, 1, y);
    sens.set(stored, 2, z);
    ++stored;
  }
  return stored;
}

// The sensor positions as a plain array, read once through get.
std::vector<Vec3> sensorPositions(matRow& sens) {
  std::vector<Vec3> positions(sens.numRows());
  for (int l = 0; l < sens.numRows(); ++l) {
    positions[l] = {sens.get(l, 0), sens.get(l, 1), sens.get(l, 2)};
  }
  return positions;
}

// R from a rule point to each sensor, and |R|^2 and |R|^3, which every
// local node of the point shares.
struct SensorRays {
  std::vector<Vec3> R;
  std::vector<double> R2, R3;

  explicit SensorRays(int count) : R(count), R2(count), R3(count) {}
  // The rays from position to sensors first .. first + size - 1.
  void from(const Vec3& position, const std::vector<Vec3>& sensors, int first) {
    const int count = static_cast<int>(R.size());
    for (int l = 0; l < count; ++l) {
      R[l] = sensors[first + l] - position;
      R2[l] = squaredLength(R[l]);
    }
    cubesAsPow(R2.data(), R3.data(), count);
  }
};

// Adds the field of every element at sensors first .. last - 1 into the
// rows of H that sink holds, element by element, coming to each element on
// the progress line when reports is set, and stopping where the line is
// stopped. Each entry receives its terms in the order of the elements, the
// rule points and the local nodes, so a share of the rows sums every entry
// as the whole H does; elements without a held row are passed over.
template <class Sink>
void addSensorRange(const SecondarySources& sources, const std::vector<Vec3>& sensors,
                    int first, int last, int numElements, ProgressLine& progress, bool reports,
                    Sink& sink) {
  SensorRays rays(last - first);
  for (int e = 0; e < numElements; ++e) {
    if (reports) progress.reach(e);
    if (progress.stopped()) return;
    const int* rows = sources.elementRows(e);
    if (std::none_of(rows, rows + sources.nodes, [&](int row) { return sink.holds(row); })) {
      continue;
    }
    for (int p = 0; p < sources.perElement; ++p) {
      const size_t point = sources.point(e, p);
      const Vec3& normal = sources.normals[point];
      rays.from(sources.positions[point], sensors, first);
      const double* a = sources.pointWeights(point);
      for (int k = 0; k < sources.nodes; ++k) {
        if (!sink.holds(rows[k])) continue;
        for (int l = first; l < last; ++l) {
          const Vec3 term = secondaryField(rays.R[l - first], normal, a[k], rays.R3[l - first]);
          sink.add(rows[k], 3 * l, term.x);
          sink.add(rows[k], 3 * l + 1, term.y);
          sink.add(rows[k], 3 * l + 2, term.z);
        }
      }
    }
  }
}

// Through H's own add operation, which stops at an entry outside H.
struct MatrixSink {
  matRow& H;
  bool holds(int) const { return true; }
  void add(int row, int column, double value) { H.add(row, column, value); }
};

// Straight into the row arrays of H's rows first .. end - 1, held as rows
// 0 ..: entry = value + entry, as matFullRow::add.
struct RowArraySink {
  DFVector** rows;
  int first;
  int end;
  bool holds(int row) const { return row >= first && row < end; }
  void add(int row, int column, double value) {
    double& entry = rows[row - first]->_data[column];
    entry = value + entry;
  }
};

// The sensors split into one contiguous range per thread; each thread adds
// into its own columns of H, so the result does not depend on the number of
// threads. The first thread updates the progress line. rows holds H's rows
// firstRow .. endRow - 1.
void addInParallel(const SecondarySources& sources, const std::vector<Vec3>& sensors,
                   int numElements, DFVector** rows, int firstRow, int endRow,
                   ProgressLine& progress) {
#pragma omp parallel
  {
    const int threads = omp_get_num_threads();
    const int thread = omp_get_thread_num();
    const int count = static_cast<int>(sensors.size());
    const int first = static_cast<int>(static_cast<long>(count) * thread / threads);
    const int last = static_cast<int>(static_cast<long>(count) * (thread + 1) / threads);
    RowArraySink sink{rows, firstRow, endRow};
    addSensorRange(sources, sensors, first, last, numElements, progress, thread == 0, sink);
  }
}

}  // namespace

matRow* mag_loadSens(FILE* f) {
  ALWAYS_ASSERT(f);
  // Both passes start where the caller left the file.
  const long start = std::ftell(f);
  if (start < 0) return nullptr;
  const int count = countSensors(f);
  if (count <= 0) return nullptr;  // a bad data line, or none at all
  if (std::fseek(f, start, SEEK_SET) != 0) return nullptr;
  matFullRowStatic* sens = new matFullRowStatic(count, 3);
  if (readSensors(f, *sens) != count) {
    delete sens;
    return nullptr;
  }
  return sens;
}

void mag_secondary(BEMesh& mesh, GPStore& store, matRow* sens, matRow& H) {
  // The shape of the whole H, checked in this order before any element.
  ALWAYS_ASSERT(sens->numCols() == 3);
  ALWAYS_ASSERT(H.numCols() == 3 * sens->numRows());
  ALWAYS_ASSERT(H.numRows() == mesh.numNodes());
  mag_secondaryRows(mesh, store, sens, H, 0, ProgressLine::Close::kNothing);
}

void mag_secondaryRows(BEMesh& mesh, GPStore& store, matRow* sens, matRow& share, int firstRow,
                       ProgressLine::Close close) {
  ALWAYS_ASSERT(sens->numCols() == 3);
  ALWAYS_ASSERT(share.numCols() == 3 * sens->numRows());
  ALWAYS_ASSERT(firstRow >= 0 && share.numRows() <= mesh.numNodes() - firstRow);
  const SecondarySources sources(mesh, store);
  const std::vector<Vec3> sensors = sensorPositions(*sens);
  ProgressLine progress = elementProgress(mesh.numElements(), close);
  if (sources.rowsWithin(mesh.numNodes())) {
    addInParallel(sources, sensors, mesh.numElements(), denseRows(share), firstRow,
                  firstRow + share.numRows(), progress);
    progress.finish();
    return;
  }
  // Elements that name nodes outside the mesh go through add, in the serial
  // order, so that add stops at the first entry outside H.
  ALWAYS_ASSERT(firstRow == 0);
  MatrixSink sink{share};
  addSensorRange(sources, sensors, 0, static_cast<int>(sensors.size()), mesh.numElements(),
                 progress, true, sink);
  progress.finish();
}

void mag_primary(Dipole& dipole, matRow* sens, matRow& B) {
  ALWAYS_ASSERT(sens->numCols()==3);
  ALWAYS_ASSERT(B.numCols()==3);
  // m x R / (4 pi |R|^3) for the unit moment m = (1, 0, 0): the x component
  // is zero and is left alone.
  for (int i = 0; i < sens->numRows(); ++i) {
    const Vec3 sensor = {sens->get(i, 0), sens->get(i, 1), sens->get(i, 2)};
    const Vec3 R = sensor - position(dipole);
    const double d = std::pow(length(R), 3);
    B.add(i, 1, -R.z * kInvFourPi / d);
    B.add(i, 2, R.y * kInvFourPi / d);
  }
}
