// surfsolve: potentials and magnetic fields of current dipoles on a nested-surface volume
// conductor. Parses the command line, runs the forward solve and reports.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "distributed/process_group.h"
#include "fileio/output_files.h"
#include "forward/forward_run.h"
#include "timing/timer.h"

namespace {

const char kUsage[] =
    "\nSolve the BEM forward problem for current dipoles\n\n"
    "Usage: surfsolve [-f matname] [-m magsens] [-o mod] [-p outname] [-a] [-u]\n"
    "                 meshname dipfile [s=sig ...]\n"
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
    "  dipfile: dipole list: a count line, then lines \"k x y z qx qy qz\"\n"
    "           numbered from 1 (m, A m)\n"
    "\ts=sig:\ts:region (1: outer), sig: conductivity (S/m)\n"
    "           (default conductivity: 0.2 for all regions)\n"
    "Writes outname.pot, the potentials in V (a row per node, a column per\n"
    "dipole), and with -m outname.bfd, the field in T (a row per sensor,\n"
    "Bx By Bz for each dipole).\n";

// Every process of a group parses the same command line and ends here
// together: the first one speaks for them, after the message when there is
// one.
[[noreturn]] void usage(const char* message = nullptr) {
  if (processRank() == 0) {
    if (message) std::fprintf(stderr, "surfsolve: %s\n", message);
    std::fputs(kUsage, stderr);
  }
  finishProcessGroup();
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

ForwardRequest parseCommandLine(int argc, char** argv) {
  ForwardRequest request;
  // getopt's own messages, too, come from the first process alone.
  opterr = processRank() == 0 ? 1 : 0;
  int option;
  while ((option = getopt(argc, argv, "f:m:o:p:au")) != -1) {
    switch (option) {
      case 'f': request.matrixName = optarg; break;
      case 'm': request.sensorPath = optarg; break;
      case 'o': request.interface = parseDecimal(optarg); break;
      case 'p': request.outName = optarg; break;
      case 'a': request.asWritten = true; break;
      case 'u': request.singularPart = false; break;
      default: usage();
    }
  }
  if (argc - optind < 2) usage();
  if (const char* fault = request.outName ? baseNameFault(request.outName) : nullptr)
    usage((std::string("-p outname ") + fault).c_str());
  request.meshName = argv[optind];
  request.dipolePath = argv[optind + 1];
  request.conductivities = argv + optind + 2;
  request.numConductivities = argc - optind - 2;
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  startProcessGroup(argc, argv);
  const RunOutcome outcome = runForwardSolve(parseCommandLine(argc, argv));
  // The first process speaks for a group: every process fails together.
  if (outcome.status != 0 && processRank() == 0) printFailure(outcome.failure);
  finishProcessGroup();
  // A run that computed reports its phases at exit.
  if (outcome.computed) std::atexit(printTimers);
  return outcome.status;
}
