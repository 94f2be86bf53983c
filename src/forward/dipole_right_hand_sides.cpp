// The forward model's right-hand sides of dipoles: the plain equations'
// unbounded potentials, and the modified equations' of the isolated problem
// approach, whose inner problems of all dipoles are solved together.
#include <algorithm>
#include <vector>

#include "distributed/process_group.h"
#include "forward/forward_model.h"

namespace {

// v += scale * add, entry by entry.
template <class Vector>
void addScaled(Vector& v, const std::vector<double>& add, double scale) {
  for (size_t i = 0; i < add.size(); ++i) v[i] += scale * add[i];
}

}  // namespace

void ForwardModel::rightHandSides(const std::vector<Dipole>& dipoles, bool modified,
                                  std::vector<double>& columns, DipoleColumns& innerPotentials) {
  const int n = mesh_.numNodes();
  innerPotentials.resize(n, static_cast<int>(dipoles.size()));
  if (usesInnerProblem(modified)) {
    modifiedRightHandSides(dipoles, columns, innerPotentials);
    return;
  }
  DFVector rhs(n);
  std::vector<double> wholeMissed, innerMissed;
  for (size_t d = 0; d < dipoles.size(); ++d) {
    Dipole dip = dipoles[d];  // the engine's operations take a mutable dipole
    // An interface of the same conductivity on both sides leaves the plain
    // equations, without a singular part.
    if (modified) std::fputs("Beta == 1, not using modified equations\n", stderr);
    setPotunbound(mesh_, rhs, dip);
    if (singularPart_ && !modified) {
      singularPart_->missedOfDipole(dip, false, wholeMissed, innerMissed);
      addScaled(rhs, wholeMissed, 1.0);
    }
    std::copy(rhs._data, rhs._data + n, columns.begin() + d * n);
  }
}

// The modified equations' right-hand sides, as addMultiLayerRHS gives them:
// the speaking process's inner problems of all dipoles are solved together
// with the inner matrix and handed to every holder of interface columns;
// each adds their part of its rows of the right-hand sides, and the
// speaking one adds the inner solutions' part to their sum. Without the
// interface columns (matrices computed in memory by one process) the
// speaking process takes their part through the set-up's identity
// (addInterfacePartByIdentity). columns are zero on entry.
void ForwardModel::modifiedRightHandSides(const std::vector<Dipole>& dipoles,
                                          std::vector<double>& columns,
                                          DipoleColumns& innerPotentials) {
  const int n = mesh_.numNodes();
  const int innerNodes = inner().imesh->numNodes();
  const int count = static_cast<int>(dipoles.size());
  // The singular part's share beyond the inner solutions, of the speaking
  // process: none for a dipole far from the interface.
  std::vector<std::vector<double>> wholeMissed(count);
  std::vector<double> solutions = innerSolutions(dipoles, wholeMissed);
  DFVector w(innerNodes);
  const auto solutionOf = [&](int d) {
    const double* solution = solutions.data() + static_cast<size_t>(d) * innerNodes;
    std::copy(solution, solution + innerNodes, w._data);
  };
  const InterfaceWeights weights = interfaceWeights(*inner().imesh, inner().savedOuterSig);
  const auto& interfaceColumns = inner().Bsub;
  DFVector rhs(n), phi3(n);
  if (interfaceColumns) {
    const int ownRows = interfaceColumns->numRows();
    for (int d = 0; d < count; ++d) {
      solutionOf(d);
      rhs.clear();
      addInterfaceColumnsPart(rhs, *interfaceColumns, rows_.first, w, weights.columns);
      std::copy(rhs._data + rows_.first, rhs._data + rows_.first + ownRows,
                columns.begin() + static_cast<size_t>(d) * n + rows_.first);
    }
    // Every other holder holds zeros in the rows of each one's share.
    sumOverProcesses(rows_, columns.data(), columns.size());
  }
  for (int d = 0; rows_.speaks() && d < count; ++d) {
    solutionOf(d);
    double* column = columns.data() + static_cast<size_t>(d) * n;
    std::copy(column, column + n, rhs._data);
    phi3.clear();
    if (interfaceColumns) {
      addInnerSolutionPart(rhs, phi3, *inner().imesh, w, weights.nodes);
    } else {
      addInterfacePartByIdentity(rhs, phi3, w, weights);
    }
    addScaled(rhs, wholeMissed[d], 1.0);
    for (int i = 0; i < n; ++i) {
      column[i] = rhs[i];
      innerPotentials.at(i, d) = phi3[i];
    }
  }
}

// The interface columns' part and the inner solution's of a dipole's
// modified right-hand side, rhs and phi3, without the columns Bsub. The
// coefficient matrix computed in memory is A = I - (B + shift), every entry
// of B shifted by shift = -1/n (setupMatrix), and Bsub holds the columns of
// that B at the interface nodes, so for the inner solution w at them
//   A^-1 g Bsub w = A^-1 (g w - g shift sum(w)) - g w
// (w placed at the interface nodes of the whole mesh): the right-hand side
// takes the first two terms, the inner potentials phi3, which are added to
// the solution, the last.
void ForwardModel::addInterfacePartByIdentity(DFVector& rhs, DFVector& phi3, const DFVector& w,
                                              const InterfaceWeights& weights) {
  BESubMesh& imesh = *inner().imesh;
  const int interfaceNodes = imesh.numBndNodes(0);
  double interfaceSum = 0.0;
  for (int r = 0; r < interfaceNodes; ++r) interfaceSum += w[r];
  const double shift = -1.0 / static_cast<double>(mesh_.numNodes());
  const double constant = -weights.columns * shift * interfaceSum;
  for (int i = 0; i < rhs._size; ++i) rhs[i] += constant;
  addInnerSolutionPart(rhs, phi3, imesh, w, weights.nodes - weights.columns);
  for (int r = 0; r < interfaceNodes; ++r) {
    phi3[imesh.getForwardMapping(r)] -= weights.columns * w[r];
  }
}

// The inner problems' solutions of all dipoles (innerNodes values each),
// on every holder: the speaking process's unbounded potentials at the inner
// mesh's nodes, with the singular part's share there, solved in one solve
// with the inner matrix. wholeMissed receives the rest of the singular
// part of each dipole, on the speaking process.
std::vector<double> ForwardModel::innerSolutions(const std::vector<Dipole>& dipoles,
                                                 std::vector<std::vector<double>>& wholeMissed) {
  const int innerNodes = inner().imesh->numNodes();
  const int count = static_cast<int>(dipoles.size());
  std::vector<double> solutions(static_cast<size_t>(innerNodes) * count, 0.0);
  std::vector<double> innerMissed;
  DFVector u(innerNodes);
  for (int d = 0; rows_.speaks() && d < count; ++d) {
    Dipole dip = dipoles[d];  // the engine's operations take a mutable dipole
    u.clear();
    addPotunbound(u, *inner().imesh, dip, 1.0);
    if (singularPart_) {
      singularPart_->missedOfDipole(dip, true, wholeMissed[d], innerMissed);
      addScaled(u, innerMissed, 1.0);
    }
    std::copy(u._data, u._data + innerNodes,
              solutions.begin() + static_cast<size_t>(d) * innerNodes);
  }
  innerSystem_->solve(solutions, count);
  copyFromFirst(rows_, solutions.data(), solutions.size());
  return solutions;
}
