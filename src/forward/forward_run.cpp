// The surfsolve program: options and arguments, the inputs (mesh,
// conductivities, dipoles, sensors), the checks that refuse a run before any
// matrix is built, the solve and the output files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/bem_engine.h"
#include "forward/forward_solve.h"
#include "magnetic/magnetic.h"
#include "readers/datareaders.h"
#include "timing/timer.h"

namespace {

constexpr double kDefaultConductivity = 0.2;

const char kUsage[] =
    "\nSolve the BEM forward problem for current dipoles\n\n"
    "Usage: surfsolve [-f matname] [-m magsens] [-o mod] [-p outname] [-a]\n"
    "                 meshname dipfile [s=sig ...]\n"
    "       -f: read the matrices that surfcoef wrote to matname.cmt (with -o\n"
    "           also .dmt and .imt, with -m also .Hmt) instead of computing them\n"
    "       -m: magnetic sensor file name; also writes outname.bfd\n"
    "       -o: interface to use with modified equations\n"
    "           (1: outer, 0: to disable)\n"
    "       -p: write outname.pot and outname.bfd (default meshname)\n"
    "       -a: compute the matrices as surfcoef writes them, without the\n"
    "           vertex solid-angle correction\n"
    "  dipfile: dipole list: a count line, then lines \"k x y z qx qy qz\"\n"
    "           numbered from 1 (m, A m)\n"
    "\ts=sig:\ts:region (1: outer), sig: conductivity (S/m)\n"
    "           (default conductivity: 0.2 for all regions)\n"
    "Writes outname.pot, the potentials in V (a row per node, a column per\n"
    "dipole), and with -m outname.bfd, the field in T (a row per sensor,\n"
    "Bx By Bz for each dipole).\n";

struct CommandLine {
  const char* matrixName = nullptr;
  const char* sensorPath = nullptr;
  long interface = 0;
  const char* outName = nullptr;
  bool asWritten = false;
  const char* meshName = nullptr;
  const char* dipolePath = nullptr;
  char** sigmaArgs = nullptr;
  int numSigmaArgs = 0;
};

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(1);
}

// A whole decimal number, or the usage text.
long parseDecimal(const char* text) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) usage();
  return value;
}

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  int option;
  while ((option = getopt(argc, argv, "f:m:o:p:a")) != -1) {
    switch (option) {
      case 'f': line.matrixName = optarg; break;
      case 'm': line.sensorPath = optarg; break;
      case 'o': line.interface = parseDecimal(optarg); break;
      case 'p': line.outName = optarg; break;
      case 'a': line.asWritten = true; break;
      default: usage();
    }
  }
  if (argc - optind < 2) usage();
  line.meshName = argv[optind];
  line.dipolePath = argv[optind + 1];
  line.sigmaArgs = argv + optind + 2;
  line.numSigmaArgs = argc - optind - 2;
  return line;
}

int loadMesh(BEMesh& mesh, const char* name) {
  if (mesh.load(name) != 0) {
    std::printf("Failed to load the mesh %s\n", name);
    return 1;
  }
  std::printf("Mesh loaded: %d nodes, %d elements, %d nodes/element, %d boundaries\n",
              mesh.numNodes(), mesh.numElements(), mesh.nodesPerElem(), mesh.numBoundaries());
  return 0;
}

int applyConductivities(BEMesh& mesh, const CommandLine& line) {
  for (int k = 0; k < line.numSigmaArgs; ++k) {
    if (setSigma(mesh, line.sigmaArgs[k]) != 0) {
      std::printf("Failed to set sigma for argument: %s\n", line.sigmaArgs[k]);
      return 1;
    }
  }
  return 0;
}

int loadDipoles(const char* path, std::vector<Dipole>& dipoles) {
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::fflush(stdout);
    std::perror((std::string("Failed to open dipole file ") + path).c_str());
    return 1;
  }
  int count = 0;
  Dipole* list = readDipoleList(file, &count);
  std::fclose(file);
  if (!list) {
    std::printf("Failed to read the dipole list %s: a positive count line, then that many lines "
                "\"k x y z qx qy qz\" numbered from 1\n",
                path);
    return 1;
  }
  dipoles.assign(list, list + count);
  delete[] list;
  std::printf("Dipoles loaded: %d\n", count);
  return 0;
}

std::unique_ptr<matRow> loadSensors(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (!file) {
    std::fflush(stdout);
    std::perror((std::string("Failed to open sensor file ") + path).c_str());
    return nullptr;
  }
  std::unique_ptr<matRow> sensors(mag_loadSens(file));
  std::fclose(file);
  if (!sensors) {
    std::printf("Failed to load magnetic sensors from %s\n", path);
    return nullptr;
  }
  std::printf("Sensors loaded: %d\n", sensors->numRows());
  return sensors;
}

// The 0-based interface of the -o value as surfcoef takes it (1: the
// outermost boundary, values beyond the last boundary select the last one),
// or -1 when the modified equations are off.
int interfaceBoundary(BEMesh& mesh, long value) {
  if (mesh.numBoundaries() < 2 || value < 1) return -1;
  return value > mesh.numBoundaries() ? mesh.numBoundaries() - 1 : static_cast<int>(value - 1);
}

MatrixSource matrixSource(const CommandLine& line) {
  if (line.matrixName) return MatrixSource::kFiles;
  return line.asWritten ? MatrixSource::kAsWritten : MatrixSource::kCorrected;
}

int checkInputs(BEMesh& mesh, const std::vector<Dipole>& dipoles, int interface) {
  if (checkConductivities(mesh) != 0) return 1;
  if (interface >= 0 && checkInterface(mesh, interface) != 0) return 1;
  return checkDipoles(mesh, dipoles, interface);
}

int solveAndWrite(BEMesh& mesh, std::vector<Dipole>& dipoles, const ForwardSettings& settings,
                  const std::string& outName) {
  ForwardModel model(mesh);
  if (model.prepare(settings) != 0) return 1;
  DipoleColumns potentials;
  model.solvePotentials(dipoles, model.hasInterface(), potentials);
  if (!model.hasSensors()) return writeSolutionFiles(outName, potentials, nullptr);
  DipoleColumns field;
  model.totalField(dipoles, potentials, field);
  return writeSolutionFiles(outName, potentials, &field);
}

}  // namespace

int surfsolveMain(int argc, char** argv) {
  CommandLine line = parseCommandLine(argc, argv);
  BEMesh mesh(kDefaultConductivity);
  if (loadMesh(mesh, line.meshName) != 0) return 1;
  if (checkElementType(mesh) != 0) return 1;
  if (applyConductivities(mesh, line) != 0) return 1;
  std::vector<Dipole> dipoles;
  if (loadDipoles(line.dipolePath, dipoles) != 0) return 1;
  std::unique_ptr<matRow> sensors;
  if (line.sensorPath) {
    sensors = loadSensors(line.sensorPath);
    if (!sensors) return 1;
  }
  ForwardSettings settings;
  settings.source = matrixSource(line);
  if (line.matrixName) settings.matrixName = line.matrixName;
  settings.interface = interfaceBoundary(mesh, line.interface);
  settings.sensors = sensors.get();
  if (checkInputs(mesh, dipoles, settings.interface) != 0) return 1;
  // From here on the run computes: its phases are reported at exit.
  std::atexit(printTimers);
  return solveAndWrite(mesh, dipoles, settings, line.outName ? line.outName : line.meshName);
}
