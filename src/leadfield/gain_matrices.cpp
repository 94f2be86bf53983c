// Transfer rows, then the sources chunk by chunk on every thread.
// Compiled without errno for sqrt and with selects that may compute both
// sides (-fno-math-errno, -fno-trapping-math), so that the loops over nodes
// and coil points vectorise; neither changes a result.
#include "leadfield/gain_matrices.h"

#include <algorithm>
#include <cstdio>

#include "distributed/process_group.h"
#include "engine/bem_engine.h"
#include "geometry/constants.h"
#include "integration/exact_products.h"
#include "leadfield/channel_rows.h"
#include "leadfield/contact_rows.h"
#include "solver/blas_threads.h"
#include "solver/dense_product.h"
#include "timing/timer.h"

namespace {

void printSourcesLine(long done, long total, double seconds, const char* end) {
  const double rate = seconds > 0.0 ? done / seconds : 0.0;
  const double left = rate > 0.0 ? (total - done) / rate : 0.0;
  std::printf("Sources %ld/%ld, %.0f sources/s, %.1f s left%s", done, total, rate, left, end);
}

void rewriteSourcesLine(long done, long total, double seconds) {
  printSourcesLine(done, total, seconds, "   \r");
}

void logSourcesLine(long done, long total, double seconds) {
  printSourcesLine(done, total, seconds, "\n");
}

// Sources per task of a thread: their unbounded potentials (chunk x 3 x
// source nodes, 2 MB on 2562 nodes) are that thread's only per-source
// matrix, and one product takes them all, which keeps the repacking of the
// transfer rows inside the BLAS small beside the product.
constexpr int kChunkSources = 32;

// The unit moments of one source's columns: x, y and z, or its normal.
struct SourceMoments {
  Vec3 moments[3];
  int count;
};

SourceMoments sourceMoments(const SourcePoint& source, bool fixed) {
  if (fixed) return {{source.normal}, 1};
  return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 3};
}

// The nodes of the model's source mesh as the unbounded potentials read
// them, gathered once: positions and (1 / average conductivity) / (4 pi).
struct SourceNodes {
  std::vector<double> x, y, z, factor;
  int size() const { return static_cast<int>(x.size()); }
};

SourceNodes gatherSourceNodes(BEMesh& mesh) {
  SourceNodes nodes;
  for (int nd = 0; nd < mesh.numNodes(); ++nd) {
    double px, py, pz;
    mesh.getNodeCoord(nd, px, py, pz);
    const double sa = mesh.averageSigNode(nd);
    // The model's checks refuse nodes with conductivity 0 on every side.
    ALWAYS_ASSERT(sa!=0.0);
    nodes.x.push_back(px);
    nodes.y.push_back(py);
    nodes.z.push_back(pz);
    nodes.factor.push_back((1 / sa) / kFourPi);
  }
  return nodes;
}

// The unbounded potentials at the nodes of unit dipoles at one position,
// one column of nodes.size() values per moment: setPotunbound's values, in
// its order of operations, with the cube of the distance correctly rounded
// from one square root (equal to pow's wherever pow rounds correctly) and
// shared by the moments. r3 holds nodes.size() values of scratch.
void unboundedPotentials(const SourceNodes& nodes, const Vec3& at, const SourceMoments& m,
                         double* r3, double* columns) {
  const int n = nodes.size();
  const double *x = nodes.x.data(), *y = nodes.y.data(), *z = nodes.z.data();
  const double* factor = nodes.factor.data();
#pragma omp simd
  for (int i = 0; i < n; ++i) {
    const double dx = x[i] - at.x, dy = y[i] - at.y, dz = z[i] - at.z;
    r3[i] = cubedDistance(dx * dx + dy * dy + dz * dz);
  }
  for (int k = 0; k < m.count; ++k) {
    const Vec3 q = m.moments[k];
    double* column = columns + static_cast<size_t>(k) * n;
#pragma omp simd
    for (int i = 0; i < n; ++i) {
      const double dx = x[i] - at.x, dy = y[i] - at.y, dz = z[i] - at.z;
      column[i] = factor[i] * (q.x * dx + q.y * dy + q.z * dz) / r3[i];
    }
  }
}

// The primary field of unit dipoles at one position summed over each
// channel's points with their weights, along their normals:
// signals[c * stride + k] for moment k. addPrimaryField's values, the
// distance shared by the moments.
void primarySignals(const std::vector<CoilChannel>& channels, const Vec3& at,
                    const SourceMoments& m, int stride, double* signals) {
  for (size_t c = 0; c < channels.size(); ++c) {
    double sums[3] = {0.0, 0.0, 0.0};
    for (const CoilPoint& p : channels[c].points) {
      const Vec3 R = p.position - at;
      const double r = length(R);
      const double scale = kMu0 / kFourPi / (r * r * r);
      for (int k = 0; k < m.count; ++k) {
        const Vec3 field = scale * cross(m.moments[k], R);
        sums[k] += p.weight * (p.normal.x * field.x + p.normal.y * field.y + p.normal.z * field.z);
      }
    }
    for (int k = 0; k < m.count; ++k) signals[c * stride + k] = sums[k];
  }
}

// The weights of the electrodes, then of the channels, over the node
// potentials: numNodes values per row.
void weightRows(const ForwardModel& model, BEMesh& mesh, const GainSetup& setup,
                std::vector<double>& rows) {
  const int numNodes = mesh.numNodes();
  const size_t electrodeValues = setup.electrodeRows ? setup.electrodeRows->size() : 0;
  const size_t channelValues =
      setup.channels ? setup.channels->size() * static_cast<size_t>(numNodes) : 0;
  rows.assign(electrodeValues + channelValues, 0.0);
  if (setup.electrodeRows) {
    std::copy(setup.electrodeRows->begin(), setup.electrodeRows->end(), rows.begin());
  }
  if (setup.channels) {
    addChannelRows(mesh, model.rulePoints(), *setup.channels, setup.flatTriangles,
                   rows.data() + electrodeValues);
  }
}

// The contacts' rows (contactRows) of a prepared model, their whole rows
// made transfer rows (with solved rows when asked for), by a solve of their
// own. Of a shared model the processes without rows take part in the solve.
ContactRows contactTransferRows(ForwardModel& model, BEMesh& mesh, const GainSetup& setup,
                                bool holdsRows, std::vector<double>* solved) {
  const int count = static_cast<int>(setup.contacts->size());
  const bool isolates = model.usesInnerProblem(setup.modified);
  ContactRows rows;
  if (holdsRows) {
    // Through the inner problem the source mesh is the inner mesh.
    BESubMesh* inner =
        isolates ? &static_cast<BESubMesh&>(model.sourceMesh(setup.modified)) : nullptr;
    rows = contactRows(mesh, inner, *setup.contacts);
  }
  model.transferRows(rows.whole, count, setup.modified, solved,
                     isolates && holdsRows ? &rows.inner : nullptr);
  return rows;
}

// A gain matrix of rows x the columns, zeroed; 1 with the reason when it
// cannot be allocated.
int allocateGain(int rows, int cols, const char* what, GainMatrix& gain, std::string& error) {
  try {
    gain.values.assign(static_cast<size_t>(rows) * cols, 0.0);
  } catch (const std::bad_alloc&) {
    error = allocationFailure(rows, cols, what);
    return 1;
  }
  gain.rows = rows;
  gain.cols = cols;
  return 0;
}

// What every chunk of sources reads.
struct SourceLoop {
  const std::vector<SourcePoint>& sources;
  const GainSetup& setup;
  const SourceNodes& nodes;
  // The transfer rows of the electrodes, then of the channels: nodes.size()
  // values each.
  const std::vector<double>& transfer;
  // With the singular part, the model that adds it; with its solved side,
  // the solved rows it meets (numNodes values each, in the transfer rows'
  // order).
  ForwardModel* singularPart;
  const std::vector<double>* solved;
  int numNodes;
  int perSource;  // columns per source
  // With the singular part and channels, every coil point as a probe of
  // its channel's weighted normal component, channel after channel.
  const std::vector<SingularPart::Probe>& coilProbes;
  // The contacts' transfer rows (nodes.size() values each) and with a
  // solved side their solved rows, the points where their potentials are
  // taken and the factors of the sources' unbounded potential there.
  const std::vector<double>& contactTransfer;
  const std::vector<double>& contactSolved;
  const std::vector<Vec3>* contacts;
  const std::vector<double>& contactFactors;
  // With the singular part: the contacts as it reads them.
  const std::vector<ScaledSingularPart::Contact>& singularContacts;
};

std::vector<SingularPart::Probe> coilProbesOf(const std::vector<CoilChannel>* channels) {
  std::vector<SingularPart::Probe> probes;
  if (!channels) return probes;
  for (const CoilChannel& channel : *channels) {
    for (const CoilPoint& p : channel.points) probes.push_back({p.position, p.weight * p.normal});
  }
  return probes;
}

// Adds what the elements miss of the secondary field of a source with a
// singular part into its channels' signals (signals[c * stride + k] for
// moment k); signals is the scratch of the probes' values.
void addMissedSignals(const SourceLoop& loop, const SourcePoint& source, const SourceMoments& m,
                      int stride, std::vector<double>& probeSignals, double* signals) {
  const std::vector<SingularPart::Probe>& probes = loop.coilProbes;
  probeSignals.assign(probes.size() * m.count, 0.0);
  if (!loop.singularPart->addSingularFields(source.position, m.moments, m.count, probes,
                                            probeSignals.data())) {
    return;
  }
  const std::vector<CoilChannel>& channels = *loop.setup.channels;
  for (int k = 0; k < m.count; ++k) {
    const double* values = probeSignals.data() + k * probes.size();
    size_t p = 0;
    for (size_t c = 0; c < channels.size(); ++c) {
      double sum = 0.0;
      for (size_t end = p + channels[c].points.size(); p < end; ++p) sum += values[p];
      signals[c * stride + k] += sum;
    }
  }
}

// One thread's scratch for a chunk of sources.
struct ChunkScratch {
  std::vector<double> potentials;  // column after column
  std::vector<double> r3;
  std::vector<double> product;  // transfer rows x chunk columns
  std::vector<double> contactProduct;  // contacts x chunk columns
  // What the contacts' rows miss of the singular part: contacts values per
  // chunk column.
  std::vector<double> contactMissed;
  std::vector<double> primary;  // channels x chunk columns
  std::vector<double> probeSignals;  // coil points x a source's moments
  // The singular part's solved sides of the columns that have one (sided),
  // column after column, and their product with the solved rows.
  std::vector<int> sided;
  std::vector<double> sides;
  std::vector<double> side;
  std::vector<double> sideProduct;
};

// Adds the singular part of the chunk's columns to their potentials and,
// with a solved side, keeps the sides of the columns that have one; with
// contacts, keeps what their rows miss of it.
void addSingularParts(const SourceLoop& loop, int first, int count, ChunkScratch& s) {
  const size_t n = static_cast<size_t>(loop.nodes.size());
  const bool solvedSide = loop.solved != nullptr;
  const size_t contacts = loop.singularContacts.size();
  s.sided.clear();
  s.sides.clear();
  s.contactMissed.assign(contacts * count * loop.perSource, 0.0);
  for (int j = 0; j < count; ++j) {
    const SourcePoint& source = loop.sources[first + j];
    const SourceMoments m = sourceMoments(source, loop.setup.fixedOrientation);
    const int col = j * loop.perSource;
    const bool added = loop.singularPart->addSingularParts(
        source.position, m.moments, m.count, loop.setup.modified,
        s.potentials.data() + static_cast<size_t>(col) * n, solvedSide ? &s.side : nullptr,
        contacts > 0 ? &loop.singularContacts : nullptr, s.contactMissed.data() + col * contacts);
    if (!added || !solvedSide) continue;
    for (int k = 0; k < m.count; ++k) s.sided.push_back(col + k);
    s.sides.insert(s.sides.end(), s.side.begin(), s.side.end());
  }
}

// Adds the solved rows (rows x numNodes) times the chunk's sides into the
// product (rows x cols).
int addSolvedSides(const SourceLoop& loop, const double* solved, int rows, int cols,
                   ChunkScratch& s, double* product, std::string& error) {
  const int sided = static_cast<int>(s.sided.size());
  if (sided == 0) return 0;
  s.sideProduct.resize(static_cast<size_t>(rows) * sided);
  if (multiplyByTransposed(rows, sided, loop.numNodes, solved, s.sides.data(),
                           s.sideProduct.data(), error) != 0) {
    return 1;
  }
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < sided; ++k) {
      product[static_cast<size_t>(r) * cols + s.sided[k]] +=
          s.sideProduct[static_cast<size_t>(r) * sided + k];
    }
  }
  return 0;
}

// The contacts' columns of sources first .. first + count - 1 into ieeg:
// their transfer rows times the chunk's potentials, plus the sources'
// unbounded potential at each contact with its factor.
int addContactColumns(const SourceLoop& loop, int first, int count, ChunkScratch& s,
                      GainMatrix& ieeg, std::string& error) {
  const int contacts = ieeg.rows;
  const int cols = count * loop.perSource;
  s.contactProduct.resize(static_cast<size_t>(contacts) * cols);
  if (multiplyByTransposed(contacts, cols, loop.nodes.size(), loop.contactTransfer.data(),
                           s.potentials.data(), s.contactProduct.data(), error) != 0) {
    return 1;
  }
  if (loop.solved && addSolvedSides(loop, loop.contactSolved.data(), contacts, cols, s,
                                    s.contactProduct.data(), error) != 0) {
    return 1;
  }
  if (loop.singularPart) {
    for (int col = 0; col < cols; ++col) {
      for (int c = 0; c < contacts; ++c) {
        s.contactProduct[static_cast<size_t>(c) * cols + col] +=
            s.contactMissed[static_cast<size_t>(col) * contacts + c];
      }
    }
  }
  const size_t firstCol = static_cast<size_t>(first) * loop.perSource;
  for (int c = 0; c < contacts; ++c) {
    const Vec3 x = (*loop.contacts)[c];
    const double factor = loop.contactFactors[c] / kFourPi;
    const double* product = s.contactProduct.data() + static_cast<size_t>(c) * cols;
    double* out = ieeg.values.data() + c * static_cast<size_t>(ieeg.cols) + firstCol;
    for (int j = 0; j < count; ++j) {
      const SourcePoint& source = loop.sources[first + j];
      const SourceMoments m = sourceMoments(source, loop.setup.fixedOrientation);
      const Vec3 d = x - source.position;
      const double r = length(d);
      for (int k = 0; k < m.count; ++k) {
        const int col = j * loop.perSource + k;
        out[col] = product[col] + factor * dot(m.moments[k], d) / (r * r * r);
      }
    }
  }
  return 0;
}

// The columns of sources first .. first + count - 1 into the gains: the
// transfer rows times their unbounded potentials, plus for MEG their
// primary field.
int addChunk(const SourceLoop& loop, int first, int count, ChunkScratch& s, GainMatrix& eeg,
             GainMatrix& meg, GainMatrix& ieeg, std::string& error) {
  const int n = loop.nodes.size();
  const int cols = count * loop.perSource;
  const int electrodes = eeg.rows, channels = meg.rows;
  s.potentials.resize(static_cast<size_t>(cols) * n);
  s.r3.resize(n);
  s.primary.resize(static_cast<size_t>(channels) * cols);
  for (int j = 0; j < count; ++j) {
    const SourcePoint& source = loop.sources[first + j];
    const SourceMoments m = sourceMoments(source, loop.setup.fixedOrientation);
    const int col = j * loop.perSource;
    unboundedPotentials(loop.nodes, source.position, m, s.r3.data(),
                        s.potentials.data() + static_cast<size_t>(col) * n);
    if (channels > 0) {
      primarySignals(*loop.setup.channels, source.position, m, cols, s.primary.data() + col);
      if (loop.singularPart) {
        addMissedSignals(loop, source, m, cols, s.probeSignals, s.primary.data() + col);
      }
    }
  }
  s.sided.clear();
  if (loop.singularPart) addSingularParts(loop, first, count, s);
  if (ieeg.rows > 0 && addContactColumns(loop, first, count, s, ieeg, error) != 0) return 1;
  const int rows = electrodes + channels;
  if (rows == 0) return 0;
  s.product.resize(static_cast<size_t>(rows) * cols);
  if (multiplyByTransposed(rows, cols, n, loop.transfer.data(), s.potentials.data(),
                           s.product.data(), error) != 0) {
    return 1;
  }
  if (loop.solved &&
      addSolvedSides(loop, loop.solved->data(), rows, cols, s, s.product.data(), error) != 0) {
    return 1;
  }
  const size_t firstCol = static_cast<size_t>(first) * loop.perSource;
  for (int r = 0; r < electrodes; ++r) {
    std::copy_n(s.product.data() + static_cast<size_t>(r) * cols, cols,
                eeg.values.data() + r * static_cast<size_t>(eeg.cols) + firstCol);
  }
  for (int c = 0; c < channels; ++c) {
    const double* secondary = s.product.data() + static_cast<size_t>(electrodes + c) * cols;
    const double* primary = s.primary.data() + static_cast<size_t>(c) * cols;
    double* out = meg.values.data() + c * static_cast<size_t>(meg.cols) + firstCol;
    for (int j = 0; j < cols; ++j) out[j] = primary[j] + secondary[j];
  }
  return 0;
}

// Every source, a chunk per task on every thread, each thread's products
// on its own thread of the BLAS; the chunks left once progress is stopped
// are passed over, and the loop fails.
int addSources(const SourceLoop& loop, ProgressLine& progress, GainMatrix& eeg, GainMatrix& meg,
               GainMatrix& ieeg, std::string& error) {
  const LapackRoutines* blas = lapackRoutines(error);
  if (!blas) return 1;
  const SingleThreadedBlas ownThreads(*blas);
  const int sources = static_cast<int>(loop.sources.size());
  const int chunks = (sources + kChunkSources - 1) / kChunkSources;
  long done = 0;
  bool failed = false;
#pragma omp parallel
  {
    ChunkScratch scratch;
    std::string chunkError;
#pragma omp for schedule(dynamic)
    for (int chunk = 0; chunk < chunks; ++chunk) {
      if (progress.stopped()) continue;
      const int first = chunk * kChunkSources;
      const int count = std::min(kChunkSources, sources - first);
      const int status = addChunk(loop, first, count, scratch, eeg, meg, ieeg, chunkError);
#pragma omp critical(leadfield_progress)
      {
        if (status != 0 && !failed) {
          failed = true;
          error = chunkError;
        }
        done += count;
        progress.reach(done);
      }
    }
  }
  progress.finish();
  if (!failed && progress.stopped()) {
    failed = true;
    error = kStopFailureText;
  }
  return failed ? 1 : 0;
}

}  // namespace

ProgressLine sourcesProgress(long numSources, bool terminal) {
  using Line = ProgressLine;
  if (terminal) {
    return Line("sources", rewriteSourcesLine, numSources,
                {Line::Shown::kEveryUpdate, 1, Line::Flush::kEach, Line::Close::kLineEnd});
  }
  return Line("sources", logSourcesLine, numSources,
              {Line::Shown::kQuarterly, 1, Line::Flush::kEach, Line::Close::kNothing});
}

int gainColumns(const std::vector<SourcePoint>& sources, bool fixedOrientation) {
  return static_cast<int>(sources.size()) * (fixedOrientation ? 1 : 3);
}

int computeGains(ForwardModel& model, BEMesh& mesh, const std::vector<SourcePoint>& sources,
                 const GainSetup& setup, ProgressLine& progress, GainMatrix& eeg, GainMatrix& meg,
                 GainMatrix& ieeg, std::string& error) {
  const int electrodes =
      setup.electrodeRows ? static_cast<int>(setup.electrodeRows->size() / mesh.numNodes()) : 0;
  const int channels = setup.channels ? static_cast<int>(setup.channels->size()) : 0;
  std::vector<double> transfer, solved;
  const bool holdsRows = !model.shared() || processRank() == 0;
  Timer* rowsTimer = newTimer("Weight Rows");
  rowsTimer->start();
  if (holdsRows) weightRows(model, mesh, setup, transfer);
  rowsTimer->stop();
  if (!progressGoesOn("transfer rows", 0, 1)) {
    error = kStopFailureText;
    return 1;
  }
  const bool solvedSide = model.hasSolvedSide(setup.modified);
  Timer* transferTimer = newTimer("Transfer Rows");
  transferTimer->start();
  model.transferRows(transfer, electrodes + channels, setup.modified,
                     solvedSide ? &solved : nullptr);
  transferTimer->stop();
  const int contacts = setup.contacts ? static_cast<int>(setup.contacts->size()) : 0;
  std::vector<double> contactSolved;
  ContactRows contactRowsOfModel;
  if (contacts > 0) {
    contactRowsOfModel = contactTransferRows(model, mesh, setup, holdsRows,
                                             solvedSide ? &contactSolved : nullptr);
  }
  if (!model.solveFailure().empty()) {
    error = model.solveFailure();
    return 1;
  }
  if (setup.releaseModel) model.releaseFactorizations();
  if (!holdsRows) return 0;
  const int cols = gainColumns(sources, setup.fixedOrientation);
  if (setup.electrodeRows && allocateGain(electrodes, cols, "EEG gain matrix", eeg, error) != 0) {
    return 1;
  }
  if (setup.channels && allocateGain(channels, cols, "MEG gain matrix", meg, error) != 0) {
    return 1;
  }
  if (setup.contacts &&
      allocateGain(contacts, cols, "intracranial gain matrix", ieeg, error) != 0) {
    return 1;
  }
  const SourceNodes nodes = gatherSourceNodes(model.sourceMesh(setup.modified));
  const std::vector<SingularPart::Probe> coilProbes =
      model.hasSingularPart() ? coilProbesOf(setup.channels) : std::vector<SingularPart::Probe>();
  const SourceLoop loop = {sources,  setup,  nodes,
                           transfer, model.hasSingularPart() ? &model : nullptr,
                           solvedSide ? &solved : nullptr, mesh.numNodes(),
                           setup.fixedOrientation ? 1 : 3, coilProbes,
                           contactRowsOfModel.whole, contactSolved,
                           &contactRowsOfModel.fieldPoints,
                           contactRowsOfModel.sourceFactors, contactRowsOfModel.singular};
  return addSources(loop, progress, eeg, meg, ieeg, error);
}
