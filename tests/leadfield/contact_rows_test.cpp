// The contacts' rows fed the exact potentials of the spheres at the nodes
// (and, through the inner problem, the exact potentials of the insulated
// inner ball) give the exact potential inside every shell, up to the
// discretisation; and through the whole leadfield, a contact next to a
// surface has the potential there: the node's EEG column under the outer
// surface, the same potential on either side of an inner one; and the
// exact spheres inside every shell.
#include "leadfield/contact_rows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "forward/sphere_models.h"
#include "leadfield/electrode_projection.h"
#include "leadfield/gain_matrices.h"
#include "support/temp_dir.h"

namespace {

// The exact potential of dip at every node of mesh.
std::vector<double> exactNodePotentials(BEMesh& mesh, const SphereShells& shells,
                                        const Dipole& dip) {
  std::vector<double> phi;
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    Vec3 p;
    mesh.getNodeCoord(nd, p.x, p.y, p.z);
    phi.push_back(sphereDipolePotential(shells, dip, p));
  }
  return phi;
}

double dotRow(const double* row, const std::vector<double>& values) {
  double sum = 0.0;
  for (size_t j = 0; j < values.size(); ++j) sum += row[j] * values[j];
  return sum;
}

struct ExactCase {
  const char* name;
  bool quadratic;
  bool throughInner;  // with the inner problem at the innermost boundary
  double radius;      // of the contacts
  double tolerance;   // relative, over the dipoles
};

class ContactRowsOfExactPotentials : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ContactRowsOfExactPotentials, GiveTheExactInteriorPotential) {
  const ExactCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = {"-g", "3"};
  if (c.quadratic) args.push_back("-q");
  writeSpheres(dir.path(), args, "shells");
  const SphereShells shells = threeShells();
  std::unique_ptr<BEMesh> mesh = loadShells(dir.file("shells"), shells);
  std::unique_ptr<BESubMesh> inner;
  if (c.throughInner) {
    inner.reset(new BESubMesh(*mesh, 2, 3));
    ASSERT_EQ(inner->setOuterSigBnd(0, 0.0), 0);
  }
  const SphereShells innerBall = {{shells.radii[2]}, {shells.sigmas[2]}};
  const std::vector<Vec3> contacts = {c.radius * Vec3{0.48, 0.6, 0.64},
                                      c.radius * Vec3{-0.8, 0.36, 0.48}};
  const ContactRows rows = contactRows(*mesh, inner.get(), contacts);
  std::vector<Dipole> dipoles;
  for (const Vec3& p : {Vec3{0.3, -0.2, 0.5}, Vec3{-0.2, 0.4, -0.35}, Vec3{0.1, 0.15, 0.2}}) {
    for (const Vec3& q : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
      dipoles.push_back({p.x, p.y, p.z, q.x, q.y, q.z});
    }
  }
  const int n = mesh->numNodes();
  for (size_t k = 0; k < contacts.size(); ++k) {
    double difference = 0.0, reference = 0.0;
    for (Dipole dip : dipoles) {
      // The node potentials with the constants that the equations' means
      // leave them (leadfield/contact_rows.cpp): the mean over the nodes
      // of the inner potentials and of phi less them is 0.
      std::vector<double> phi = exactNodePotentials(*mesh, shells, dip);
      std::vector<double> w;
      double mean = 0.0;
      for (double v : phi) mean += v / n;
      if (inner) {
        w = exactNodePotentials(*inner, innerBall, dip);
        double innerMean = 0.0;
        for (double v : w) innerMean += v / w.size();
        for (double& v : w) v -= innerMean;
        for (double v : w) mean -= v / n;
      }
      for (double& v : phi) v -= mean;
      double value = dotRow(rows.whole.data() + k * static_cast<size_t>(n), phi);
      if (inner) value += dotRow(rows.inner.data() + k * inner->numNodes(), w);
      const Vec3 d = contacts[k] - position(dip);
      value += rows.sourceFactors[k] * dot(moment(dip), d) / (kFourPi * std::pow(length(d), 3));
      const double exact = sphereDipolePotential(shells, dip, contacts[k]) - mean;
      difference += (value - exact) * (value - exact);
      reference += exact * exact;
    }
    EXPECT_LT(std::sqrt(difference / reference), c.tolerance) << "contact " << k;
  }
}

// Grade 3. In the skull the plain formula divides the cancelling terms of
// the scalp and brain by the skull's conductivity (1/80), and the linear
// elements' flat surfaces miss the spheres: there the inner potentials are
// what keeps the linear error at a few per cent (the plain one is 0.6).
const ExactCase kExactCases[] = {
    {"scalp_quadratic", true, false, 0.96, 1e-4},
    {"skull_quadratic", true, false, 0.895, 2e-2},
    {"skull_quadratic_inner", true, true, 0.895, 1e-3},
    {"brain_quadratic", true, false, 0.6, 1e-5},
    {"brain_quadratic_inner", true, true, 0.6, 1e-5},
    {"scalp_linear", false, false, 0.96, 1e-2},
    {"skull_linear_inner", false, true, 0.895, 8e-2},
    {"brain_linear", false, false, 0.6, 1.5e-3},
};

INSTANTIATE_TEST_SUITE_P(Cases, ContactRowsOfExactPotentials, ::testing::ValuesIn(kExactCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SphereModel {
  const char* name;
  bool quadratic;
  int interface;  // 0-based, -1: none
};

// The model of grade-g shells, prepared for gains.
struct PreparedShells {
  TempDir dir;
  std::unique_ptr<BEMesh> mesh;
  ForwardModel* model = nullptr;

  PreparedShells(const SphereModel& m, int grade) {
    std::vector<std::string> args = {"-g", std::to_string(grade)};
    if (m.quadratic) args.push_back("-q");
    writeSpheres(dir.path(), args, "shells");
    mesh = loadShells(dir.file("shells"), threeShells());
    model = new ForwardModel(*mesh);
    ForwardSettings settings;
    settings.interface = m.interface;
    settings.singularPart = m.interface >= 0;
    settings.solvesDipoles = false;
    ForwardFailure failure;
    EXPECT_EQ(model->prepare(settings, failure), 0) << failure.text;
  }
  ~PreparedShells() { delete model; }
};

// The gains at the electrodes (weight rows over the nodes) and contacts.
void gainsAt(PreparedShells& p, bool modified, const std::vector<SourcePoint>& sources,
             const std::vector<double>& electrodeRows, const std::vector<Vec3>& contacts,
             GainMatrix& eeg, GainMatrix& ieeg) {
  GainSetup setup;
  setup.modified = modified;
  setup.electrodeRows = &electrodeRows;
  setup.contacts = &contacts;
  ProgressLine progress = sourcesProgress(static_cast<long>(sources.size()), false);
  GainMatrix meg;
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_EQ(computeGains(*p.model, *p.mesh, sources, setup, progress, eeg, meg, ieeg, error), 0)
      << error;
  testing::internal::GetCapturedStdout();
}

std::vector<double> rowOf(const GainMatrix& gain, int r) {
  return {gain.values.begin() + static_cast<long>(r) * gain.cols,
          gain.values.begin() + static_cast<long>(r + 1) * gain.cols};
}

double relativeDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double difference = 0.0, reference = 0.0;
  for (size_t k = 0; k < a.size(); ++k) {
    difference += (a[k] - b[k]) * (a[k] - b[k]);
    reference += b[k] * b[k];
  }
  return std::sqrt(difference / reference);
}

Vec3 nodeOf(BEMesh& mesh, int nd) {
  Vec3 p;
  mesh.getNodeCoord(nd, p.x, p.y, p.z);
  return p;
}

// The mean edge of boundary b's elements, from its area.
double elementSize(BEMesh& mesh, int b, double radius) {
  return std::sqrt(kFourPi * radius * radius / mesh.numBndElem(b) * 4.0 / std::sqrt(3.0));
}

const std::vector<SourcePoint> kSources = {{{0.3, -0.2, 0.5}, false, {0, 0, 0}},
                                           {{-0.2, 0.4, -0.35}, false, {0, 0, 0}},
                                           {{0.05, 0.3, 0.76}, false, {0, 0, 0}}};

class ContactContinuity : public ::testing::TestWithParam<SphereModel> {};

TEST_P(ContactContinuity, MeetsThePotentialOfTheSurfaceBeside) {
  const SphereModel& m = GetParam();
  PreparedShells p(m, 2);
  BEMesh& mesh = *p.mesh;
  const double depth = 1e-4;  // element sizes
  // Under node 5 of the outer surface; beside node 7 of boundaries 2 and 3,
  // outside and inside (nodes are numbered boundary by boundary, outer
  // first). Each has the node's potential.
  const int outerNode = 5;
  std::vector<Vec3> contacts;
  const Vec3 outer = nodeOf(mesh, outerNode);
  contacts.push_back((1.0 - depth * elementSize(mesh, 0, 1.0) / length(outer)) * outer);
  int first = mesh.numBndNodes(0);
  for (int b = 1; b < 3; ++b) {
    const Vec3 node = nodeOf(mesh, first + 7);
    const double step = depth * elementSize(mesh, b, length(node)) / length(node);
    contacts.push_back((1.0 + step) * node);
    contacts.push_back((1.0 - step) * node);
    first += mesh.numBndNodes(b);
  }
  // The nodes' potentials as electrode rows.
  std::vector<double> electrode(3 * mesh.numNodes(), 0.0);
  electrode[outerNode] = 1.0;
  electrode[mesh.numNodes() + mesh.numBndNodes(0) + 7] = 1.0;
  electrode[2 * mesh.numNodes() + mesh.numBndNodes(0) + mesh.numBndNodes(1) + 7] = 1.0;
  GainMatrix eeg, ieeg;
  gainsAt(p, m.interface >= 0, kSources, electrode, contacts, eeg, ieeg);
  EXPECT_LT(relativeDifference(rowOf(ieeg, 0), rowOf(eeg, 0)), 1e-3);
  for (int b = 1; b < 3; ++b) {
    for (int side = 0; side < 2; ++side) {
      EXPECT_LT(relativeDifference(rowOf(ieeg, 2 * b - 1 + side), rowOf(eeg, b)), 1e-3)
          << "boundary " << b + 1 << (side == 0 ? ", outside" : ", inside");
    }
  }
}

const SphereModel kContinuityModels[] = {
    {"linear_plain", false, -1},
    {"linear_isolated", false, 2},
    {"quadratic_isolated", true, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, ContactContinuity, ::testing::ValuesIn(kContinuityModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The gains of contacts at radii inside every shell, referred to the mean
// of electrodes spread over the outer sphere (the equations leave the
// constant free), against the exact series.
struct ExactShellsCase {
  SphereModel model;
  double tolerance;  // relative, per contact over the columns
};

class ContactGainsOnSpheres : public ::testing::TestWithParam<ExactShellsCase> {};

TEST_P(ContactGainsOnSpheres, FollowTheExactSeriesInEveryShell) {
  const ExactShellsCase& c = GetParam();
  PreparedShells p(c.model, 3);
  BEMesh& mesh = *p.mesh;
  const SphereShells shells = threeShells();
  std::vector<Vec3> electrodes;
  for (int k = 0; k < 32; ++k) {
    const double z = 1.0 - (2.0 * k + 1.0) / 32, r = std::sqrt(1.0 - z * z);
    electrodes.push_back({r * std::cos(2.39996 * k), r * std::sin(2.39996 * k), z});
  }
  const std::vector<double> rows = interpolationRows(
      mesh, projectOntoOuterSurface(mesh, electrodes), flatInterpolationFor(true));
  std::vector<Vec3> contacts;
  for (double radius : {0.97, 0.9, 0.895, 0.8, 0.4}) {
    for (const Vec3& d : {Vec3{0.48, 0.6, 0.64}, Vec3{-0.8, 0.36, 0.48}}) {
      contacts.push_back(radius * d);
    }
  }
  GainMatrix eeg, ieeg;
  gainsAt(p, true, kSources, rows, contacts, eeg, ieeg);
  for (size_t k = 0; k < contacts.size(); ++k) {
    std::vector<double> numeric, exact;
    for (int col = 0; col < ieeg.cols; ++col) {
      const Vec3 s = kSources[col / 3].position;
      const Dipole dip = {s.x, s.y, s.z, col % 3 == 0 ? 1.0 : 0.0, col % 3 == 1 ? 1.0 : 0.0,
                          col % 3 == 2 ? 1.0 : 0.0};
      double numericMean = 0.0, exactMean = 0.0;
      for (int e = 0; e < eeg.rows; ++e) {
        numericMean += eeg.values[static_cast<size_t>(e) * eeg.cols + col] / eeg.rows;
        exactMean += sphereDipolePotential(shells, dip, electrodes[e]) / eeg.rows;
      }
      numeric.push_back(ieeg.values[k * ieeg.cols + col] - numericMean);
      exact.push_back(sphereDipolePotential(shells, dip, contacts[k]) - exactMean);
    }
    EXPECT_LT(relativeDifference(numeric, exact), c.tolerance)
        << "contact at radius " << length(contacts[k]);
  }
}

const ExactShellsCase kExactShellsCases[] = {
    {{"linear", false, 2}, 0.15},  // 0.11 in the skull
    {{"quadratic", true, 2}, 0.01},
};

INSTANTIATE_TEST_SUITE_P(Cases, ContactGainsOnSpheres, ::testing::ValuesIn(kExactShellsCases),
                         [](const auto& info) { return std::string(info.param.model.name); });

}  // namespace
