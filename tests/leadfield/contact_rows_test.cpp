// The contacts' rows fed the exact potentials of the spheres at the nodes
// (and, through the inner problem, the exact potentials of the insulated
// inner ball) give the exact potential inside every shell, up to the
// discretisation; and the region of a point.
#include "leadfield/contact_rows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "forward/sphere_models.h"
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
  const size_t n = mesh->numNodes();
  for (size_t k = 0; k < contacts.size(); ++k) {
    double difference = 0.0, reference = 0.0;
    for (Dipole dip : dipoles) {
      double value = dotRow(rows.whole.data() + k * n, exactNodePotentials(*mesh, shells, dip));
      if (inner) {
        const size_t m = inner->numNodes();
        value += dotRow(rows.inner.data() + k * m, exactNodePotentials(*inner, innerBall, dip));
      }
      const Vec3 d = contacts[k] - position(dip);
      value += rows.sourceFactors[k] * dot(moment(dip), d) / (kFourPi * std::pow(length(d), 3));
      const double exact = sphereDipolePotential(shells, dip, contacts[k]);
      difference += (value - exact) * (value - exact);
      reference += exact * exact;
    }
    std::printf("%s contact %zu: %.3g\n", c.name, k, std::sqrt(difference / reference));
    EXPECT_LT(std::sqrt(difference / reference), c.tolerance) << "contact " << k;
  }
}

const ExactCase kExactCases[] = {
    {"scalp_quadratic", true, false, 0.96, 1e-2},
    {"skull_quadratic", true, false, 0.895, 1e-2},
    {"skull_quadratic_inner", true, true, 0.895, 1e-2},
    {"brain_quadratic", true, false, 0.6, 1e-2},
    {"brain_quadratic_inner", true, true, 0.6, 1e-2},
    {"scalp_linear", false, false, 0.96, 1e-2},
    {"skull_linear", false, false, 0.895, 1e-2},
    {"skull_linear_inner", false, true, 0.895, 1e-2},
    {"brain_linear", false, false, 0.6, 1e-2},
};

INSTANTIATE_TEST_SUITE_P(Cases, ContactRowsOfExactPotentials, ::testing::ValuesIn(kExactCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
