#include "magnetic/magnetic.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "assert/always_assert.h"

namespace {

// 4 pi: H carries 1/(4 pi) as its only constant factor (no mu0).
constexpr double kFourPi = 12.566370614359172;
constexpr double kInvFourPi = 0.07957747154594767;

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

// Adds, for one store point of element e, the contribution of every local
// node to the three field components at every sensor.
void addPointContribution(BEMesh& mesh, const GaussPoint& p, int e, double s, const double* X,
                          const double* Y, const double* Z, matRow* sens, matRow& H) {
  const double rx = p.interpolate(X);
  const double ry = p.interpolate(Y);
  const double rz = p.interpolate(Z);
  double nx, ny, nz;
  p.normal(X, Y, Z, nx, ny, nz);
  for (int k = 0; k < mesh.nodesPerElem(); ++k) {
    const int o = mesh.elemNode(e, k);
    const double a = (p.weight * p.N[k] * s) / kFourPi;
    for (int l = 0; l < sens->numRows(); ++l) {
      // R points from the surface point to the sensor.
      const double Rx = sens->get(l, 0) - rx;
      const double Ry = sens->get(l, 1) - ry;
      const double Rz = sens->get(l, 2) - rz;
      const double F = a / std::pow(Rx * Rx + Ry * Ry + Rz * Rz, 1.5);
      H.add(o, 3 * l, (Ry * nz - Rz * ny) * F);
      H.add(o, 3 * l + 1, (Rz * nx - Rx * nz) * F);
      H.add(o, 3 * l + 2, (Rx * ny - Ry * nx) * F);
    }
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
  ALWAYS_ASSERT(sens->numCols() == 3);
  ALWAYS_ASSERT(H.numCols() == 3 * sens->numRows());
  ALWAYS_ASSERT(H.numRows() == mesh.numNodes());
  std::vector<double> X(mesh.nodesPerElem()), Y(mesh.nodesPerElem()), Z(mesh.nodesPerElem());
  for (int e = 0; e < mesh.numElements(); ++e) {
    // The potential jump across the element's boundary is weighted by the
    // conductivity jump; equal conductivities contribute nothing.
    const double s = mesh.innerSigElem(e) - mesh.outerSigElem(e);
    mesh.getElemCoord(e, X.data(), Y.data(), Z.data());
    std::printf("processing element %d of %d ...    \r", e, mesh.numElements());
    for (int i = 0; i < store.count; ++i) {
      addPointContribution(mesh, *store.points[i], e, s, X.data(), Y.data(), Z.data(), sens, H);
    }
  }
}

void mag_primary(Dipole& dipole, matRow* sens, matRow& B) {
  ALWAYS_ASSERT(sens->numCols()==3);
  ALWAYS_ASSERT(B.numCols()==3);
  // m x R / (4 pi |R|^3) for the unit moment m = (1, 0, 0): the x component
  // is zero and is left alone.
  for (int i = 0; i < sens->numRows(); ++i) {
    const double Rx = sens->get(i, 0) - dipole.x;
    const double Ry = sens->get(i, 1) - dipole.y;
    const double Rz = sens->get(i, 2) - dipole.z;
    const double d = std::pow(std::sqrt(Rx * Rx + Ry * Ry + Rz * Rz), 3);
    B.add(i, 1, -Rz * kInvFourPi / d);
    B.add(i, 2, Ry * kInvFourPi / d);
  }
}
