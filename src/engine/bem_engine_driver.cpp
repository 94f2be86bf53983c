// The surfcoef program: set-up (options, mesh, matrix base name, sensor
// file, conductivity arguments), checks that refuse a run that could only
// produce a wrong matrix, and the one computation of the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "engine/bem_engine.h"
#include "engine/bem_engine_setup.h"
#include "engine/run_inputs.h"
#include "fileio/input_file.h"
#include "fileio/output_files.h"
#include "magnetic/magnetic.h"

namespace {

constexpr int kQuadraturePoints = 13;

// Objects of a magnetic run; they live until the process ends.
matRow* sensorTable = nullptr;
matFullRowStatic* fieldMatrix = nullptr;
GPStore* gaussStore = nullptr;

const char kUsage[] =
    "\nGenerate BEM coefficient matrices, including inner matrices for IPA\n\n"
    "Usage: surfcoef [-f matname] [-m magsens] [-o mod] \n"
    "               meshname [s=sig ...]\n"
    "       -f: save matrices to matname.[ci]mat\n"
    "\t    (default meshname)\n"
    "       -m: magnetic sensor file name\n"
    "       -o: interface to use with modified equations\n"
    "           (1: outer, 0: to disable)\n"
    "\ts=sig:\ts:region (1: outer), sig: conductivity\n"
    "           (default conductivity: 0.2 for all regions)\n";

struct RunSettings {
  const char* baseName = nullptr;
  long interface = 0;
  const char* sensorPath = nullptr;
  const char* meshName = nullptr;
  char** sigmaArgs = nullptr;
  int numSigmaArgs = 0;
};

// A base name given with -f that names no files of its own ("" would write
// the hidden file .cmt) is a bad command line.
void refuseMatrixBaseName(const char* baseName) {
  const char* fault = baseName ? baseNameFault(baseName) : nullptr;
  if (fault) throw UsageError(std::string("-f matname ") + fault);
}

// Throws UsageError for a bad command line.
RunSettings parseCommandLine(int argc, char** argv) {
  RunSettings settings;
  // getopt's own messages, too, come from the first process alone.
  opterr = processRank() == 0 ? 1 : 0;
  int option;
  while ((option = getopt(argc, argv, "f:o:m:")) != -1) {
    switch (option) {
      case 'f': settings.baseName = optarg; break;
      case 'o': settings.interface = std::strtol(optarg, nullptr, 10); break;
      case 'm': settings.sensorPath = optarg; break;
      default: throw UsageError();  // getopt has said why
    }
  }
  if (optind >= argc) throw UsageError();
  refuseMatrixBaseName(settings.baseName);
  settings.meshName = argv[optind];
  settings.sigmaArgs = argv + optind + 1;
  settings.numSigmaArgs = argc - optind - 1;
  return settings;
}

[[noreturn]] void fail(const char* message) {
  std::puts(message);
  std::exit(1);
}

// The mesh with its summary line; its conductivity arguments come after the
// sensor file of a magnetic run (applyConductivities).
void loadMeshOrFail(BEMesh& mesh, const char* name) {
  std::string error;
  const ModelStatus loaded = loadMesh(mesh, name, error);
  if (loaded == ModelStatus::kMeshNotLoaded) fail("Error loading mesh!");
  if (loaded == ModelStatus::kRefused) fail(error.c_str());
}

// Runs of several processes share the rows of every matrix, when each
// process gets rows of its own in each.
bool sharesRows(BEMesh& mesh, const RunSettings& settings) {
  const int fewestRows = processCount() * kFillRowGranule;
  if (processCount() == 1 || mesh.numNodes() < fewestRows) return false;
  if (settings.sensorPath || mesh.numBoundaries() < 2 || settings.interface < 1) return true;
  const BESubMesh inner(mesh, interfaceBoundary(mesh, settings.interface),
                        mesh.numBoundaries());
  return inner.numNodes() >= fewestRows;
}

// The rows of the run's matrices of the whole mesh that this process holds.
RowShare ownRows(BEMesh& mesh, const RunSettings& settings) {
  if (!sharesRows(mesh, settings)) return allRows(mesh.numNodes());
  return ownRowShare(mesh.numNodes(), kFillRowGranule);
}

// Reads the sensor file and creates this process's rows of the field matrix
// H (magnetic runs).
void prepareMagneticRun(BEMesh& mesh, const RunSettings& settings) {
  FILE* file = openInputFile(settings.sensorPath, "r");
  if (!file) {
    std::fflush(stdout);
    std::perror("Loading sensor file");
    std::exit(1);
  }
  sensorTable = mag_loadSens(file);
  std::fclose(file);
  if (!sensorTable) fail("Failed to load magnetic sensors");
  const char* failure = "Failed to allocate H matrix";
  fieldMatrix = newMatrixOrNull(ownRows(mesh, settings).count(), 3 * sensorTable->numRows());
  if (!firstFailure(fieldMatrix ? "" : failure).empty()) fail(failure);
}

void applyConductivities(BEMesh& mesh, const RunSettings& settings) {
  std::string error;
  if (applyConductivityArguments(mesh, settings.sigmaArgs, settings.numSigmaArgs, error) != 0) {
    fail(error.c_str());
  }
}

// Every matrix file the run writes must fit the path buffer, so that a long
// computation is not lost at its save.
void refuseLongBaseName(const RunSettings& settings) {
  const char* extensions[] = {"cmt", "dmt", "imt", "Hmt"};
  for (const char* ext : extensions) {
    if (!matrixPathFits(settings.baseName, ext)) {
      std::printf("Matrix base name too long: %s.%s does not fit %d characters\n",
                  settings.baseName, ext, 1023);
      std::exit(1);
    }
  }
}

// The extensions of the matrix files the run writes.
std::vector<const char*> matrixExtensions(const BEMesh& mesh, const RunSettings& settings) {
  if (settings.sensorPath) return {"Hmt"};
  if (mesh.numBoundaries() >= 2 && settings.interface >= 1) return {"cmt", "dmt", "imt"};
  return {"cmt"};
}

// The folders of the run's matrix files must take them, which is known
// before the fill as well as after it. The processes that write a file
// agree on the first failure: all of them when they share its rows, else
// the first one alone.
void refuseUnwritableFolders(BEMesh& mesh, const RunSettings& settings) {
  std::vector<std::string> paths;
  for (const char* ext : matrixExtensions(mesh, settings))
    paths.push_back(std::string(settings.baseName) + "." + ext);
  OutputFailure failure;
  const std::string own = checkOutputFolders(paths, &failure) ? "" : failure.text();
  const std::string first = sharesRows(mesh, settings) ? firstFailure(own) : textOfFirst(own);
  if (first.empty()) return;
  if (processRank() == 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "Failed to open file: %s\n", first.c_str());
  }
  std::exit(1);
}

// The boundary whose conductivities a node takes: the lowest one it lies on.
int conductivityBoundary(const BEMesh& mesh, int nd) {
  if (mesh.numBoundaries() == 1) return 0;
  int b = 0;
  while (b < mesh.numBoundaries() - 1 && !(mesh.m_bndinfo[nd] >> b & 1)) ++b;
  return b;
}

[[noreturn]] void refuseZeroConductivityNode(int node, int boundary, const char* where) {
  std::printf("Node %d on boundary %d has conductivity 0 on both sides%s\n", node + 1,
              boundary + 1, where);
  std::exit(1);
}

// Such a node would fill its matrix row with inf or NaN.
void refuseZeroConductivitySums(BEMesh& mesh) {
  int nd = firstNodeWithoutConductivity(mesh);
  if (nd >= 0) refuseZeroConductivityNode(nd, conductivityBoundary(mesh, nd), "");
}

// The modified equations need the inner mesh to number the interface's nodes
// first (which a mesh numbered boundary by boundary does) and every inner
// node to have a non-zero conductivity sum once the outside of the interface
// is set to 0.
void refuseUnisolatableInterface(BEMesh& mesh, int iface) {
  BESubMesh inner(mesh, iface, mesh.numBoundaries());
  const int misnumbered = firstMisnumberedInterfaceNode(inner);
  if (misnumbered >= 0) fail(misnumberedInterfaceMessage(inner, misnumbered, iface).c_str());
  inner.setOuterSigBnd(0, 0.0);
  int nd = firstNodeWithoutConductivity(inner);
  if (nd >= 0) {
    refuseZeroConductivityNode(inner.getForwardMapping(nd), conductivityBoundary(inner, nd) + iface,
                               " of the inner mesh (outside of the interface set to 0)");
  }
}

// The field matrix H of the process's rows.
int runMagnetic(BEMesh& mesh, const RunSettings& settings) {
  Timer* timer = newTimer("Magnetic matrix Computation time");
  timer->start();
  const RowShare rows = ownRows(mesh, settings);
  // The line is left to the matrix file's report, which follows on it.
  mag_secondaryRows(mesh, *gaussStore, sensorTable, *fieldMatrix, rows.first,
                    ProgressLine::Close::kNothing);
  int saveFailed = saveMatrixRows(*fieldMatrix, rows, settings.baseName, "Hmt");
  timer->stop();
  return saveFailed;
}

// The isolated problem's matrices of the process's rows; an allocation
// failure fails the run.
int computeInnerMatrices(BEMesh& mesh, matRow& share, const RowShare& rows,
                         const RunSettings& settings) {
  std::string error;
  const int status = computeInnerMatrixRows(ipaState, mesh, share, rows,
                                            interfaceBoundary(mesh, settings.interface),
                                            settings.baseName, error);
  if (status != kIpaOutOfMemory) return status;
  std::printf("%s\n", error.c_str());
  return 1;
}

// The electric matrices of the process's rows of each.
int runElectric(BEMesh& mesh, const RunSettings& settings) {
  const int n = mesh.numNodes();
  const RowShare rows = ownRows(mesh, settings);
  std::unique_ptr<matFullRowStatic> share(newMatrixOrNull(rows.count(), n));
  const char* what = rows.shared ? "coefficient matrix share" : "coefficient matrix";
  const std::string failure =
      firstFailure(rows, share ? "" : allocationFailure(rows.count(), n, what));
  if (!failure.empty()) {
    if (rows.speaks()) std::printf("%s\n", failure.c_str());
    return 1;
  }
  Timer* timer = newTimer("Matrix Computation time");
  timer->start();
  int status;
  if (mesh.numBoundaries() < 2 || settings.interface < 1) {
    std::puts(mesh.numBoundaries() < 2 ? "Single layer" : "Multi layer, not modified");
    status = computeCoefficientMatrixRows(mesh, *share, rows, settings.baseName);
  } else {
    std::printf("Multi layer, layer %ld modified\n", settings.interface);
    status = computeInnerMatrices(mesh, *share, rows, settings);
  }
  timer->stop();
  return status;
}

// This process's part of the run's one computation. Of several processes
// whose matrices are too small to share, the first computes alone; the
// others then only wait for its status.
int computeOnThisProcess(BEMesh& mesh, const RunSettings& settings) {
  if (!sharesRows(mesh, settings) && processRank() != 0) return 0;
  return settings.sensorPath ? runMagnetic(mesh, settings) : runElectric(mesh, settings);
}

// Every process of a group parses the same command line and ends here
// together: the first one speaks for them.
[[noreturn]] void printUsage(const UsageError& error) {
  if (processRank() == 0) reportUsageError("surfcoef", error, kUsage);
  finishProcessGroup();
  std::exit(1);
}

}  // namespace

int surfcoefMain(int argc, char** argv) {
  BEMesh mesh(kDefaultConductivity);
  RunSettings settings;
  try {
    settings = parseCommandLine(argc, argv);
  } catch (const UsageError& error) {
    printUsage(error);
  }
  loadMeshOrFail(mesh, settings.meshName);
  if (!settings.baseName) settings.baseName = settings.meshName;
  if (settings.sensorPath) prepareMagneticRun(mesh, settings);
  applyConductivities(mesh, settings);
  refuseLongBaseName(settings);
  if (!settings.sensorPath) {
    refuseZeroConductivitySums(mesh);
    if (mesh.numBoundaries() >= 2 && settings.interface >= 1) {
      refuseUnisolatableInterface(mesh, interfaceBoundary(mesh, settings.interface));
    }
  }
  refuseUnwritableFolders(mesh, settings);

  std::atexit(printTimers);
  gaussStore = createGPStore(mesh, kQuadraturePoints);
  // The files of a run replace the earlier ones together, or not at all.
  holdMatrixFiles();
  const int status = computeOnThisProcess(mesh, settings);
  if (status != 0) discardHeldMatrices();
  return worstStatus(status != 0 ? status : commitHeldMatrices());
}
