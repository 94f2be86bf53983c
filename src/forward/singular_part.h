// The singular part of a close source's inner potential.
//
// Next to a source just inside the interface of the isolated problem
// approach, the inner potential on the interface is close to the source's
// unbounded potential as the inner equations scale it, s = 1 / (4 pi
// sigma_avg) q . R / |R|^3 (sigma_avg the mean conductivity on the two sides
// of the interface in the inner mesh: twice the unbounded potential of the
// inner region when the outside is insulating), plus, with an insulating
// outside, the curvature's share of the closed form of an insulated sphere
// fitted to the interface near the source. The peak of s is narrower than
// the elements, whose shape functions interpolate it from the node values
// only, so every double-layer integral over the interface misses s - I s.
// That part is known everywhere: it is integrated here over the interface
// elements near the source, refined towards the source and towards the
// field node, for the equations to add as the elements' share of what they
// miss. Field nodes far from those elements take a Taylor expansion of
// the missed part about them instead of every point's kernel.
//
// Borrows the whole mesh and the inner mesh, which must outlive it.
#ifndef SURFCOEF_SINGULAR_PART_H
#define SURFCOEF_SINGULAR_PART_H

#include <memory>
#include <vector>

#include "engine/far_field_block.h"
#include "mesh/bemmesh.h"
#include "geometry/vec3.h"

// How the missed part is integrated; the defaults are what the forward
// model uses.
struct SingularPartRule {
  // An interface element is near the source when the source lies within
  // this many element sizes of it; farther elements interpolate s well.
  double nearElements = 1.5;
  // The interface is fitted by a sphere through the nodes of the elements
  // within this many element sizes of the source.
  double fitElements = 1.5;
  // A piece of an element is split while the source lies within this many
  // piece sizes of it, down to sourceDepth levels.
  double sourceRatio = 1.0;
  int sourceDepth = 5;
  // A piece is split while a field node is close to it, as the elements'
  // integration splits, down to fieldDepth levels: the missed part vanishes
  // at the nodes, so a node on the element needs fewer levels than the
  // kernel alone would.
  int fieldDepth = 3;
  // The surfaces outside the interface see the source's potential through
  // local concentric shells: spheres about the interface's fitted sphere
  // through each surface along the ray through the source, with the
  // model's conductivities. Their elements within this many element sizes
  // of the source miss part of its peak there, split for field nodes down
  // to outerFieldDepth levels; the shells' series stops at this tolerance.
  double outerElements = 1.25;
  int outerFieldDepth = 2;
  double seriesTolerance = 1e-10;
  // A field node beyond the near elements' radius over this, from their
  // points' mean, takes the Taylor expansion of their missed part
  // (integration/double_layer_expansion.h) instead of every point's
  // kernel; 0 for none.
  double expansionReach = 0.3;
};

struct Extent;  // integration/refinement.h

class SingularPart {
 public:
  // interface: the 0-based boundary of the whole mesh that is the inner
  // mesh's boundary 0.
  SingularPart(BEMesh& mesh, int interface, BESubMesh& inner,
               const SingularPartRule& rule = SingularPartRule());
  ~SingularPart();
  SingularPart(const SingularPart&) = delete;
  SingularPart& operator=(const SingularPart&) = delete;

  // s in its two parts, per unit moment along x, y and z (a moment q has
  // q . lead + q . curvature): the leading part, the unbounded potential as
  // the inner equations scale it, and the curvature's part.
  struct Parts {
    Vec3 lead;
    Vec3 curvature;
  };
  // What the elements miss of the double layer of s - I s over the interface,
  // for a source at a position: whole, one per node of the whole mesh with
  // the whole mesh's conductivity factors, as the interface columns carry
  // the inner potential; inner, one per node of the inner mesh with its
  // factors, as the inner matrix carries it, both parts together.
  // outer, one per node of the whole mesh (or none), is what the elements
  // of the surfaces outside the interface miss of the local shells'
  // potential: the true potential's own part, which takes no scale.
  struct Missed {
    std::vector<Parts> whole;
    std::vector<Vec3> inner;
    std::vector<Vec3> outer;
  };
  // What the elements miss of the double layers of s - I s at points off
  // the surfaces (contacts inside the head), unscaled: the interface's
  // integral of the kernel (y - x) . n / |y - x|^3 at each point x, and the
  // same of the surfaces outside it with their jumps (or none), as Missed's.
  struct MissedAtPoints {
    std::vector<Parts> interface;
    std::vector<Vec3> outer;
  };
  // false, with nothing in missed, when no interface element is near the
  // source: the elements then miss nothing of s. With points, atPoints
  // takes their missed parts from the same elements.
  bool missedDoubleLayer(const Vec3& source, Missed& missed,
                         const std::vector<Vec3>* points = nullptr,
                         MissedAtPoints* atPoints = nullptr) const;

  // A magnetic field probe: the field's component along direction (whose
  // length weights it) at position, outside the conductor.
  struct Probe {
    Vec3 position;
    Vec3 direction;
  };
  // What the elements miss of the secondary magnetic field of s - I s over
  // the interface, mu0 / (4 pi) (sigma_in - sigma_out) times its integral of
  // (s - I s) R x n / |R|^3 (R from the surface to the probe), one per
  // probe, for a source at a position; outer, the same of the surfaces
  // outside it (or none), as Missed's. The probes lie far from the
  // elements, so the points refined towards the source need no refinement
  // towards them. false, with nothing in missed, when no interface element
  // is near the source.
  struct MissedField {
    std::vector<Parts> interface;
    std::vector<Vec3> outer;
  };
  bool missedField(const Vec3& source, const std::vector<Probe>& probes,
                   MissedField& missed) const;

  // The vector path of the sums over field nodes and probes (the widest
  // that runs, unless set): every path gives the same values, bit for bit.
  void setVectorPath(VectorPath path);

  struct OuterSurface;
  struct FieldNodes;

 private:
  BEMesh& mesh_;
  int interface_;
  BESubMesh& inner_;
  SingularPartRule rule_;
  std::vector<Extent> extents_;  // of the interface elements, in order
  std::unique_ptr<std::vector<OuterSurface>> outer_;  // outward from the interface
  std::unique_ptr<FieldNodes> nodes_;
  VectorPath path_;
};

#endif
