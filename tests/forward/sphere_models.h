// Nested-sphere models for the forward tests: meshes written by spheregen,
// dipoles along a direction that is no symmetry axis of the icosahedral
// meshes, and the error measures against the exact solution.
#ifndef SURFCOEF_TESTS_FORWARD_SPHERE_MODELS_H
#define SURFCOEF_TESTS_FORWARD_SPHERE_MODELS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "forward/forward_model.h"
#include "magnetic/magnetic.h"
#include "spheres/exact_spheres.h"
#include "support/run_program.h"

// The three-shell head model: scalp, skull (conductivity ratio 1/80), brain.
inline SphereShells threeShells() { return {{1.0, 0.92, 0.87}, {1.0, 0.0125, 1.0}}; }

// Writes dir/name.bei/.bee/.bec (and name.sens with -s) with spheregen.
inline void writeSpheres(const std::string& dir, std::vector<std::string> args,
                         const std::string& name) {
  args.push_back(name);
  ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/spheregen", "spheregen", args, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// Loads a spheregen mesh and gives region k + 1 the conductivity of shell k.
inline std::unique_ptr<BEMesh> loadShells(const std::string& path, const SphereShells& shells) {
  std::unique_ptr<BEMesh> mesh(new BEMesh(0.2));
  EXPECT_EQ(mesh->load(path.c_str()), 0) << path;
  for (size_t k = 0; k < shells.sigmas.size(); ++k) mesh->m_sigma[k + 1] = shells.sigmas[k];
  return mesh;
}

inline std::unique_ptr<matRow> loadSensorFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  EXPECT_TRUE(file) << path;
  if (!file) return nullptr;
  std::unique_ptr<matRow> sensors(mag_loadSens(file));
  std::fclose(file);
  return sensors;
}

inline Point3 unit(const Point3& a) {
  double n = length(a);
  return {a.x / n, a.y / n, a.z / n};
}

// The dipoles' direction from the centre, and a moment perpendicular to it.
inline Point3 dipoleDirection() { return unit({0.31, 0.47, 0.83}); }
inline Point3 tangentialMoment() {
  Point3 u = dipoleDirection();
  return unit({u.y, -u.x, 0.0});
}

struct TestDipole {
  double eccentricity;
  bool radial;
  Dipole dipole;
};

// Unit dipoles at the given eccentricities of the radius, radial and
// tangential at each.
inline std::vector<TestDipole> testDipoles(const std::vector<double>& eccentricities,
                                           double radius) {
  const Point3 u = dipoleDirection(), t = tangentialMoment();
  std::vector<TestDipole> dipoles;
  for (double e : eccentricities) {
    const double r = e * radius;
    dipoles.push_back({e, true, {r * u.x, r * u.y, r * u.z, u.x, u.y, u.z}});
    dipoles.push_back({e, false, {r * u.x, r * u.y, r * u.z, t.x, t.y, t.z}});
  }
  return dipoles;
}

inline std::vector<Dipole> plainDipoles(const std::vector<TestDipole>& tests) {
  std::vector<Dipole> dipoles;
  for (const TestDipole& t : tests) dipoles.push_back(t.dipole);
  return dipoles;
}

// The numerical and the exact potential of dipole d at the nodes of one
// boundary; spheregen numbers the nodes boundary by boundary, outer first.
inline void surfacePotentials(BEMesh& mesh, const SphereShells& shells, const Dipole& dip,
                              const DipoleColumns& potentials, int d, int boundary,
                              std::vector<double>& numeric, std::vector<double>& exact) {
  int first = 0;
  for (int b = 0; b < boundary; ++b) first += mesh.numBndNodes(b);
  for (int nd = first; nd < first + mesh.numBndNodes(boundary); ++nd) {
    Point3 p;
    mesh.getNodeCoord(nd, p.x, p.y, p.z);
    numeric.push_back(potentials.at(nd, d));
    exact.push_back(sphereDipolePotential(shells, dip, p));
  }
}

// ||B - B_exact|| / ||B_exact|| over every component at every sensor.
inline double fieldError(const Dipole& dip, const DipoleColumns& field, int d, matRow& sensors) {
  double difference = 0.0, reference = 0.0;
  for (int l = 0; l < sensors.numRows(); ++l) {
    Point3 b = sphereMagneticField(dip, {sensors.get(l, 0), sensors.get(l, 1), sensors.get(l, 2)});
    for (int m = 0; m < 3; ++m) {
      const double delta = field.at(3 * l + m, d) - component(b, m);
      difference += delta * delta;
      reference += component(b, m) * component(b, m);
    }
  }
  return std::sqrt(difference / reference);
}

// The error measures of one solved dipole on the outer surface.
struct Accuracy {
  double rdm;
  double mag;
  double field;  // NaN without sensors or for a radial dipole
};

inline std::vector<Accuracy> measureAccuracy(BEMesh& mesh, const SphereShells& shells,
                                             const std::vector<TestDipole>& tests,
                                             const DipoleColumns& potentials,
                                             const DipoleColumns* field, matRow* sensors) {
  std::vector<Accuracy> result;
  for (size_t d = 0; d < tests.size(); ++d) {
    std::vector<double> numeric, exact;
    surfacePotentials(mesh, shells, tests[d].dipole, potentials, static_cast<int>(d), 0,
                      numeric, exact);
    double fieldErr = NAN;
    if (field && !tests[d].radial) {
      fieldErr = fieldError(tests[d].dipole, *field, static_cast<int>(d), *sensors);
    }
    result.push_back({errorRDM(numeric, exact), errorMAG(numeric, exact), fieldErr});
  }
  return result;
}

#endif
