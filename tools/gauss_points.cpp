// gauss_points: how many Gauss points the fill of a mesh's coefficient
// matrix evaluates: the rule's points of every far (node, element) pair and
// of every leaf of every near pair's refinement. For the benchmark's time
// per point.
//
//   gauss_points MESH
//
// Prints "pairs FAR_PAIRS NEAR_PAIRS points POINTS". Status 1 with a message
// when the mesh cannot be loaded.
#include <cstdio>

#include "engine/bem_engine.h"
#include "integration/double_layer.h"

namespace {

// Counts the points of each pass instead of adding values.
struct PointCounter {
  long long points = 0;

  template <int Nodes>
  void addPass(const int*, const double (*)[Nodes], int count) {
    points += count;
  }
};

struct Counts {
  long long farPairs = 0;
  long long nearPairs = 0;
  long long points = 0;
};

template <int Nodes>
Counts countPoints(BEMesh& mesh) {
  long long farPairs = 0, nearPairs = 0, points = 0;
  const int columns[Nodes] = {};
#pragma omp parallel for schedule(dynamic) reduction(+ : farPairs, nearPairs, points)
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    Vec3 field;
    mesh.getNodeCoord(nd, field.x, field.y, field.z);
    for (int e = 0; e < mesh.numElements(); ++e) {
      ElementShape<Nodes> shape;
      mesh.getElemCoord(e, shape.x, shape.y, shape.z);
      if (isFarFromField(extentOf(shape, kWholeTriangle), field)) {
        ++farPairs;
        points += activeRule.count;
        continue;
      }
      ++nearPairs;
      PointCounter counter;
      PairIntegration<Nodes, PointCounter> pair(shape, columns, field, 1.0, activeRule, counter);
      pair.children(kWholeTriangle, 0);
      points += counter.points;
    }
  }
  return {farPairs, nearPairs, points};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gauss_points MESH\n");
    return 1;
  }
  BEMesh mesh(0.2);
  if (mesh.load(argv[1]) != 0) {
    std::fprintf(stderr, "gauss_points: cannot load %s\n", argv[1]);
    return 1;
  }
  activeRule = QuadratureRule{kRule13, 13};
  Counts counts;
  forElementType(mesh.nodesPerElem(),
                 [&](auto nodes) { counts = countPoints<decltype(nodes)::value>(mesh); });
  std::printf("pairs %lld %lld points %lld\n", counts.farPairs, counts.nearPairs, counts.points);
  return 0;
}
