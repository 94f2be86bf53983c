// surfsolve: potentials and magnetic fields of current dipoles on a nested-surface volume
// conductor. Parses the command line, runs the forward solve and reports.
#include <unistd.h>

#include <optional>
#include <string>

#include "command_line/command_line.h"
#include "distributed/process_group.h"
#include "fileio/output_files.h"
#include "forward/forward_run.h"

namespace {

// Builds a ForwardRequest from the command line and passes it to runForwardSolve. parseCommandLine
// first lets getopt consume the options, then checks the output name if there is one, and last
// takes the mesh, the dipole file and the conductivities by position. Errors leave as UsageError
// before the solve is entered. The conductivities stay in the argument array, so that array must
// last as long as the request.
const char kUsage[] =
    "\nSolve the BEM forward problem for current dipoles\n\n"
    "Usage: surfsolve [-f matname] [-m magsens] [-o mod] [-p outname] [-a] [-u]\n"
    "                 [-k] [-M form] [-r precision] meshname dipfile [s=sig ...]\n"
    "       -f: read the matrices that surfcoef wrote to matname.cmt (with -o\n"
    "           also .dmt and .imt, with -m also .Hmt) instead of computing them\n"
    "       -m: magnetic sensor file name; also writes outname.bfd\n"
    "       -o: interface to use with modified equations\n"
    "           (1: outer, 0: to disable)\n"
    "       -p: write outname.pot and outname.bfd (default meshname)\n"
    "       -a: compute the matrices as surfcoef writes them, without the\n"
    "           vertex solid-angle correction\n"
    "       -u: with -o, leave a close dipole's singular part to the elements\n"
    "           instead of integrating it on its own\n"
    "       -k: skip surfcheck's checks of the mesh (a warning), which\n"
    "           otherwise refuse an unsound one before any matrix is built\n"
    "       -M: dense (default), compressed[=TOL] (a hierarchical matrix at\n"
    "           tolerance TOL, 1e-6, solved by GMRES) or auto (compressed\n"
    "           where the dense matrices would not fit in the memory available)\n"
    "       -r: the LU's precision: double, mixed (single precision refined\n"
    "           to double's accuracy) or auto (default: mixed for large meshes)\n"
    "  dipfile: dipole list: a count line, then lines \"k x y z qx qy qz\"\n"
    "           numbered from 1 (m, A m)\n"
    "\ts=sig:\ts:region (1: outer), sig: conductivity (S/m), one for\n"
    "           every conducting region the mesh names\n"
    "Writes outname.pot, the potentials in V (a row per node, a column per\n"
    "dipole), and with -m outname.bfd, the field in T (a row per sensor,\n"
    "Bx By Bz for each dipole).\n";

// A whole decimal number, or the usage text alone.
long interfaceArgument(const char* text) {
  // Blanks before the number are skipped, but "1a", an empty text and a value beyond the range of
  // long give nothing. Whether the mesh has such an interface is not decided here.
  const std::optional<long> value = wholeNumber(text, LeadingBlanks::kSkipped);
  if (!value) throw UsageError();
  return *value;
}

// Throws UsageError for a bad command line.
ForwardRequest parseCommandLine(int argc, char** argv) {
  ForwardRequest request;
  // getopt's own messages, too, come from the first process alone.
  opterr = processRank() == 0 ? 1 : 0;
  int option;
  // The colons mark the options that carry a value; a, u and k are plain switches. A repeated -f,
  // -m, -o or -p replaces the earlier value without an error.
  while ((option = getopt(argc, argv, "f:m:o:p:aukM:r:")) != -1) {
    switch (option) {
      case 'f': request.matrixName = optarg; break;
      case 'm': request.sensorPath = optarg; break;
      case 'o': request.interface = interfaceArgument(optarg); break;
      case 'p': request.outName = optarg; break;
      case 'a': request.asWritten = true; break;
      case 'u': request.singularPart = false; break;
      case 'k': request.meshChecks = false; break;
      case 'M': parseMatrixForm(optarg, request); break;
      case 'r': request.precision = luPrecisionArgument(optarg); break;
      default: throw UsageError();  // getopt has said why
    }
  }
  // Two positional arguments must remain, the mesh and the dipole file. Conductivities are
  // optional at this point, so none at all still passes.
  if (argc - optind < 2) throw UsageError();
  // Without -p there is no name to check, so the null pointer stands for "no fault" and outName
  // stays unset for the run to deal with. Passing it on to baseNameFault is avoided.
  if (const char* fault = request.outName ? baseNameFault(request.outName) : nullptr)
    throw UsageError(std::string("-p outname ") + fault);
  request.meshName = argv[optind];
  request.dipolePath = argv[optind + 1];
  // With optind at 3 and argc at 7, argv[3] and argv[4] are the two files, and the 7 - 3 - 2 = 2
  // conductivities start at argv[5]. Their "s=sig" text is not parsed here.
  request.conductivities = argv + optind + 2;
  request.numConductivities = argc - optind - 2;
  return request;
}

}  // namespace

// The parser reads the arguments that mainOfRun hands to the lambda, not main's own. The parsed
// request exists only for the length of the runForwardSolve call, whose result becomes the
// lambda's result.
int main(int argc, char** argv) {
  return mainOfRun(argc, argv, "surfsolve", kUsage, [](int count, char** args) {
    return runForwardSolve(parseCommandLine(count, args));
  });
}
