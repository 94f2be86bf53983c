// The singular part's scales in the whole mesh's equations and what the
// scaled part adds to source sides and fields.
#include "forward/scaled_singular_part.h"

#include <algorithm>

#include "engine/bem_engine.h"

ScaledSingularPart::ScaledSingularPart(BEMesh& mesh, int interface, const InnerProblem& inner)
    : inner_(inner), part_(mesh, interface, *inner.imesh), wholeNodes_(mesh.numNodes()) {}

// A close source sees the interface as a sphere: of conductivity sigma_in
// inside and sigma_out = beta sigma_in outside, its surface potential's
// terms of degree n are (2n + 1) / (n + beta (n + 1)) times the source's,
// 2 / (1 + beta) (1 + (1 - beta) / (2 (1 + beta)) / n + ...): the true
// potential's leading part is 1 / (1 + beta) times the insulated inner
// problem's, its curvature part (the terms in 1/n) (1 - beta) / (1 +
// beta)^2 times. The plain equations take those ratios; the modified ones
// carry the inner potential through the interface columns (with their
// weight) and the rest of the potential, whose parts are those ratios less 1,
// through the matrix.
ScaledSingularPart::Scales ScaledSingularPart::wholeScales(bool isolates) const {
  BESubMesh& innerMesh = *inner_.imesh;
  const double outerSigma = inner_.savedOuterSig;
  const double innerSigma = innerMesh.innerSigBnd(0);
  const double lead = (innerSigma + innerMesh.outerSigBnd(0)) / (innerSigma + outerSigma);
  const double beta = outerSigma / innerSigma;
  // Only an insulated inner problem has a curvature part.
  const double curvature = (1.0 - beta) / ((1.0 + beta) * (1.0 + beta));
  if (!isolates) return {lead, curvature};
  const double g = interfaceWeights(innerMesh, outerSigma).columns;
  return {g + (lead - 1.0), g + (curvature - 1.0)};
}

bool ScaledSingularPart::addSourceSides(const Vec3& source, const Vec3* moments, int count,
                                        bool isolates, int sourceNodes, double* u,
                                        std::vector<double>* solvedSides,
                                        const std::vector<Contact>* contacts,
                                        double* contactValues) const {
  SingularPart::Missed missed;
  SingularPart::MissedAtPoints atContacts;
  std::vector<Vec3> points;
  for (size_t c = 0; contacts && c < contacts->size(); ++c) {
    points.push_back((*contacts)[c].position);
  }
  if (!part_.missedDoubleLayer(source, missed, contacts ? &points : nullptr, &atContacts)) {
    return false;
  }
  if (contacts) addContactMissed(atContacts, moments, count, *contacts, contactValues);
  ALWAYS_ASSERT(!isolates || solvedSides);
  const Scales scales = wholeScales(isolates);
  const size_t nodes = static_cast<size_t>(sourceNodes);
  const size_t n = static_cast<size_t>(wholeNodes_);
  if (isolates) solvedSides->assign(n * count, 0.0);
  for (int k = 0; k < count; ++k) {
    double* column = u + k * nodes;
    if (!isolates) {
      addWholeMissed(missed, moments[k], scales, column);
      continue;
    }
    for (size_t r = 0; r < nodes; ++r) column[r] += dot(moments[k], missed.inner[r]);
    addWholeMissed(missed, moments[k], scales, solvedSides->data() + k * n);
  }
  return true;
}

bool ScaledSingularPart::addFields(const Vec3& source, const Vec3* moments, int count,
                                   const std::vector<SingularPart::Probe>& probes,
                                   double* signals) const {
  SingularPart::MissedField missed;
  if (!part_.missedField(source, probes, missed)) return false;
  // Either equations' potentials carry the true potential's peak, whose
  // parts the plain equations' scales give.
  const Scales scales = wholeScales(false);
  for (int k = 0; k < count; ++k) {
    double* column = signals + static_cast<size_t>(k) * probes.size();
    for (size_t p = 0; p < probes.size(); ++p) {
      const SingularPart::Parts& parts = missed.interface[p];
      column[p] += scales.lead * dot(moments[k], parts.lead) +
                   scales.curvature * dot(moments[k], parts.curvature);
      if (!missed.outer.empty()) column[p] += dot(moments[k], missed.outer[p]);
    }
  }
  return true;
}

// A contact's row weighs the interface's double layer of the potential by
// the whole mesh's jump and, through the inner potentials, that of the
// inner potential by minus the inner mesh's: the potential's peak carries
// the plain equations' scales of the two parts, the inner potential's both
// parts whole.
void ScaledSingularPart::addContactMissed(const SingularPart::MissedAtPoints& missed,
                                          const Vec3* moments, int count,
                                          const std::vector<Contact>& contacts,
                                          double* values) const {
  BESubMesh& innerMesh = *inner_.imesh;
  const double wholeJump = innerMesh.innerSigBnd(0) - inner_.savedOuterSig;
  const double innerJump = innerMesh.innerSigBnd(0) - innerMesh.outerSigBnd(0);
  const Scales scales = wholeScales(false);
  for (int k = 0; k < count; ++k) {
    double* column = values + static_cast<size_t>(k) * contacts.size();
    for (size_t c = 0; c < contacts.size(); ++c) {
      const double lead = dot(moments[k], missed.interface[c].lead);
      const double curvature = dot(moments[k], missed.interface[c].curvature);
      double value = wholeJump * (scales.lead * lead + scales.curvature * curvature);
      if (contacts[c].throughInner) value -= innerJump * (lead + curvature);
      if (!missed.outer.empty()) value += dot(moments[k], missed.outer[c]);
      column[c] += contacts[c].scale * value;
    }
  }
}

// Adds the whole mesh's missed part of a moment, with the scales of its
// parts, into out.
void ScaledSingularPart::addWholeMissed(const SingularPart::Missed& missed, const Vec3& moment,
                                        const Scales& scales, double* out) const {
  for (size_t i = 0; i < missed.whole.size(); ++i) {
    const SingularPart::Parts& parts = missed.whole[i];
    out[i] += scales.lead * dot(moment, parts.lead) + scales.curvature * dot(moment, parts.curvature);
  }
  for (size_t i = 0; i < missed.outer.size(); ++i) out[i] += dot(moment, missed.outer[i]);
}

void ScaledSingularPart::missedOfDipole(const Dipole& dip, bool isolates,
                                        std::vector<double>& whole,
                                        std::vector<double>& inner) const {
  SingularPart::Missed missed;
  part_.missedDoubleLayer(position(dip), missed);
  whole.assign(missed.whole.size(), 0.0);
  addWholeMissed(missed, moment(dip), wholeScales(isolates), whole.data());
  inner.resize(missed.inner.size());
  for (size_t r = 0; r < inner.size(); ++r) inner[r] = dot(moment(dip), missed.inner[r]);
}
