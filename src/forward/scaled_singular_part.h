// The singular part of close sources (forward/singular_part.h) with the
// scales of its two parts in the whole mesh's equations: what it adds to a
// dipole's source sides, of the plain equations or of the modified ones,
// and to its field at probes.
#ifndef SURFCOEF_SCALED_SINGULAR_PART_H
#define SURFCOEF_SCALED_SINGULAR_PART_H

#include <vector>

#include "engine/inner_problem.h"
#include "forward/singular_part.h"
#include "geometry/vec3.h"
#include "mesh/bemmesh.h"
#include "readers/dipole.h"

class ScaledSingularPart {
 public:
  // The part at the 0-based interface of mesh, whose inner problem (its
  // inner mesh and the conductivity outside the interface) it borrows:
  // both must outlive it.
  ScaledSingularPart(BEMesh& mesh, int interface, const InnerProblem& inner);
  ScaledSingularPart(const ScaledSingularPart&) = delete;
  ScaledSingularPart& operator=(const ScaledSingularPart&) = delete;

  // The scales of the lead and curvature parts in the whole mesh's
  // equations: the modified ones (isolates) or the plain ones.
  struct Scales {
    double lead;
    double curvature;
  };
  Scales wholeScales(bool isolates) const;

  // A point inside the head (a contact, leadfield/contact_rows.h): its
  // position, the scale 1 / (4 pi sigma) of the double layers in its
  // potential, and whether its row takes the inner potentials (a point
  // outside the interface).
  struct Contact {
    Vec3 position;
    double scale;
    bool throughInner;
  };

  // For count dipoles of the given moments at one position: adds the
  // part's share of their source sides into u (count columns of
  // sourceNodes values) and, with the modified equations (isolates), puts
  // the whole mesh's share into solvedSides (count columns of the whole
  // mesh's nodes). With contacts, adds what their rows miss of the peak of
  // the potential on the interface (and of the local shells' on the
  // surfaces outside it) into contactValues (count columns of
  // contacts->size() values). false, with all untouched, when the source is
  // not close enough to the interface to have a singular part.
  bool addSourceSides(const Vec3& source, const Vec3* moments, int count, bool isolates,
                      int sourceNodes, double* u, std::vector<double>* solvedSides,
                      const std::vector<Contact>* contacts = nullptr,
                      double* contactValues = nullptr) const;
  // For count dipoles of the given moments at one position: adds what the
  // elements miss of their secondary field at the probes into signals
  // (count columns of probes.size() values); false, with signals
  // untouched, when the source has no singular part.
  bool addFields(const Vec3& source, const Vec3* moments, int count,
                 const std::vector<SingularPart::Probe>& probes, double* signals) const;
  // The missed double layers of one dipole: for the whole mesh's nodes
  // with the scales of wholeScales(isolates), and for the inner mesh's.
  void missedOfDipole(const Dipole& dip, bool isolates, std::vector<double>& whole,
                      std::vector<double>& inner) const;

 private:
  void addWholeMissed(const SingularPart::Missed& missed, const Vec3& moment,
                      const Scales& scales, double* out) const;
  void addContactMissed(const SingularPart::MissedAtPoints& missed, const Vec3* moments,
                        int count, const std::vector<Contact>& contacts, double* values) const;

  const InnerProblem& inner_;
  SingularPart part_;
  int wholeNodes_;
};

#endif
