// The singular part of close sources in the forward model: the scales of
// its two parts in the whole mesh's equations and what it adds to a
// dipole's source sides and to its field at the sensors.
#include <algorithm>
#include <vector>

#include "forward/forward_model.h"

// The scales of the singular part's two parts in the whole mesh's
// equations. A close source sees the interface as a sphere: of conductivity
// sigma_in inside and sigma_out = beta sigma_in outside, its surface
// potential's terms of degree n are (2n + 1) / (n + beta (n + 1)) times the
// source's, 2 / (1 + beta) (1 + (1 - beta) / (2 (1 + beta)) / n + ...): the
// true potential's leading part is 1 / (1 + beta) times the insulated
// inner problem's, its curvature part (the terms in 1/n) (1 - beta) / (1 +
// beta)^2 times. The plain equations take those ratios; the modified ones
// carry the inner potential through the interface columns (with their
// weight) and the rest of the potential, whose parts are those ratios less 1,
// through the matrix.
ForwardModel::PartScales ForwardModel::wholeScales(bool modified) const {
  const double innerSigma = inner_.imesh->innerSigBnd(0);
  const double lead = (innerSigma + inner_.imesh->outerSigBnd(0)) / (innerSigma + inner_.savedOuterSig);
  const double beta = inner_.savedOuterSig / innerSigma;
  // Only an insulated inner problem has a curvature part.
  const double curvature = (1.0 - beta) / ((1.0 + beta) * (1.0 + beta));
  if (!modified) return {lead, curvature};
  const double g = interfaceWeights(*inner_.imesh, inner_.savedOuterSig).columns;
  return {g + (lead - 1.0), g + (curvature - 1.0)};
}

// The sensors' field components as probes, in the order of the field's
// rows.
std::vector<SingularPart::Probe> ForwardModel::sensorProbes() const {
  std::vector<SingularPart::Probe> probes;
  const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  for (int l = 0; l < numSensors(); ++l) {
    const Vec3 sensor = {sensors_->get(l, 0), sensors_->get(l, 1), sensors_->get(l, 2)};
    for (const Vec3& axis : axes) probes.push_back({sensor, axis});
  }
  return probes;
}

bool ForwardModel::addSingularParts(const Vec3& source, const Vec3* moments, int count,
                                    bool modified, double* u, std::vector<double>* solvedSides) {
  ALWAYS_ASSERT(singularPart_);
  SingularPart::Missed missed;
  if (!singularPart_->missedDoubleLayer(source, missed)) return false;
  const bool isolates = usesInnerProblem(modified);
  ALWAYS_ASSERT(!isolates || solvedSides);
  const PartScales scales = wholeScales(isolates);
  const size_t sourceNodes = static_cast<size_t>(numSourceNodes(modified));
  const size_t n = static_cast<size_t>(mesh_.numNodes());
  if (isolates) solvedSides->assign(n * count, 0.0);
  for (int k = 0; k < count; ++k) {
    double* column = u + k * sourceNodes;
    if (!isolates) {
      addWholeMissed(missed, moments[k], scales, column);
      continue;
    }
    for (size_t r = 0; r < sourceNodes; ++r) column[r] += dot(moments[k], missed.inner[r]);
    addWholeMissed(missed, moments[k], scales, solvedSides->data() + k * n);
  }
  return true;
}

bool ForwardModel::addSingularFields(const Vec3& source, const Vec3* moments, int count,
                                     const std::vector<SingularPart::Probe>& probes,
                                     double* signals) const {
  ALWAYS_ASSERT(singularPart_);
  SingularPart::MissedField missed;
  if (!singularPart_->missedField(source, probes, missed)) return false;
  // Either equations' potentials carry the true potential's peak, whose
  // parts the plain equations' scales give.
  const PartScales scales = wholeScales(false);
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

// Adds the whole mesh's missed part of a moment, with the scales of its
// parts, into out.
void ForwardModel::addWholeMissed(const SingularPart::Missed& missed, const Vec3& moment,
                                  const PartScales& scales, double* out) const {
  for (size_t i = 0; i < missed.whole.size(); ++i) {
    const SingularPart::Parts& parts = missed.whole[i];
    out[i] += scales.lead * dot(moment, parts.lead) + scales.curvature * dot(moment, parts.curvature);
  }
  for (size_t i = 0; i < missed.outer.size(); ++i) out[i] += dot(moment, missed.outer[i]);
}

// The singular part's missed double layers of one dipole, for the whole
// mesh's nodes with the given scales and for the inner mesh's.
void ForwardModel::missedOfDipole(const Dipole& dip, const PartScales& scales,
                                  std::vector<double>& whole, std::vector<double>& inner) const {
  SingularPart::Missed missed;
  singularPart_->missedDoubleLayer(position(dip), missed);
  whole.assign(missed.whole.size(), 0.0);
  addWholeMissed(missed, moment(dip), scales, whole.data());
  inner.resize(missed.inner.size());
  for (size_t r = 0; r < inner.size(); ++r) inner[r] = dot(moment(dip), missed.inner[r]);
}

bool ForwardModel::hasSolvedSide(bool modified) {
  return singularPart_ && usesInnerProblem(modified);
}
