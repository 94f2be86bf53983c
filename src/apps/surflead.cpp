// surflead: the gain matrices (leadfields) of a source space at EEG
// electrodes and MEG coils of a nested-surface volume conductor. Parses the
// command line, runs the library and reports.
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "command_line/command_line.h"
#include "distributed/process_group.h"
#include "fileio/output_files.h"
#include "leadfield/leadfield_run.h"

namespace {

// Turns the command line into one LeadfieldRequest and passes it to runLeadfield. parseCommandLine
// fills the request as getopt meets the options, and leaves the rules that tie options together
// until the loop has ended, since options may come in any order. A bad value or combination leaves
// as a UsageError, thrown before runLeadfield is entered, so no matrix has been computed by then.
// The request keeps a pointer into the argument array, which therefore has to outlive the run.
const char kUsage[] =
    "\nCompute the gain matrices of a source space at EEG electrodes, MEG coils and\n"
    "intracranial contacts\n\n"
    "Usage: surflead [-o K] [-e electrodes] [-c coils] [-i contacts] [-x npy|mat|txt]\n"
    "                [-n] [-a] [-u] [-k] [-M form] [-r precision] [-f matname]\n"
    "                [-s model | -l model] -p outname meshname sources [s=sig ...]\n"
    "       -e: electrode file: a count line, then lines \"k x y z [label]\" (m);\n"
    "           writes outname.eeg.npy (electrodes x columns)\n"
    "       -c: MEG coil file: a count line, then per channel \"k name npoints\"\n"
    "           and npoints lines \"x y z nx ny nz w\"; writes outname.meg.npy\n"
    "           (channels x columns)\n"
    "       -i: intracranial contact file, in the electrode file's format: each\n"
    "           contact inside the outer surface, where it stays, at least 1 mm\n"
    "           from every source; writes outname.ieeg.npy (contacts x columns)\n"
    "       -x: file format: npy (default), mat (outname.mat, MAT 7.3) or txt\n"
    "           (outname.eeg.txt, outname.meg.txt, outname.ieeg.txt)\n"
    "       -n: one column per source along its normal (default: x, y, z)\n"
    "       -o: interface to use with modified equations\n"
    "           (1: outer, 0: to disable)\n"
    "       -f: read the matrices that surfcoef wrote to matname.cmt (with -o\n"
    "           also .dmt and .imt) instead of computing them\n"
    "       -a: compute the matrices as surfcoef writes them, without the\n"
    "           vertex solid-angle correction\n"
    "       -u: with -o, leave a close source's singular part to the elements\n"
    "           instead of integrating it on its own\n"
    "       -k: skip surfcheck's checks of the mesh (a warning), which\n"
    "           otherwise refuse an unsound one before any matrix is built\n"
    "       -M: dense (default), compressed[=TOL] (a hierarchical matrix at\n"
    "           tolerance TOL, 1e-6, solved by GMRES) or auto (compressed\n"
    "           where the dense matrices would not fit in the memory available)\n"
    "       -r: the LU's precision: double, mixed (single precision refined\n"
    "           to double's accuracy) or auto (default: mixed for large meshes;\n"
    "           double with -s, whose file holds the double LU)\n"
    "       -s: save the prepared model (mesh, settings, factorizations) to\n"
    "           the file model once it is factorized\n"
    "       -l: load the prepared model from the file model instead of\n"
    "           computing it; its -o, -a, -u and conductivities are the\n"
    "           file's, and meshname must be the mesh it was saved for\n"
    "  sources: a count line, then lines \"k x y z [nx ny nz]\" numbered from 1 (m)\n"
    "\ts=sig:\ts:region (1: outer), sig: conductivity (S/m), one for\n"
    "           every conducting region the mesh names\n"
    "At least one of -e, -c and -i. Columns: source 1 x, y, z, source 2 x, y, z, ...\n"
    "for unit dipoles of 1 A m; potentials in V, fields in T.\n";

// The -o value: a whole decimal number.
long interfaceArgument(const char* text) {
  // Leading blanks pass, so " 2" gives 2, while "", "2x" and a number too large for a long give no
  // value. Sign and range are not looked at here: "-1" comes back as -1.
  const std::optional<long> value = wholeNumber(text, LeadingBlanks::kSkipped);
  if (!value) throw UsageError("-o needs a whole number");
  return *value;
}

// The match is exact and case-sensitive, so "NPY" is refused like any unknown word.
GainFormat parseFormat(const char* text) {
  if (std::strcmp(text, "npy") == 0) return GainFormat::kNpy;
  if (std::strcmp(text, "txt") == 0) return GainFormat::kTxt;
  if (std::strcmp(text, "mat") == 0) {
    // Support for mat depends on the build, so a correct word can still be refused. Testing it
    // while parsing ends the run before anything is computed.
    if (!gainFormatAvailable(GainFormat::kMat))
      throw UsageError("-x mat needs MATIO, which this build lacks (Debian: libmatio-dev)");
    return GainFormat::kMat;
  }
  throw UsageError("-x takes npy, mat or txt");
}

// -s saves a model computed in memory; -l loads one whose settings its
// file holds.
void refuseSavedModelConflicts(const LeadfieldRequest& request, bool modelOptions) {
  // These tests pair options with each other, so they need the complete request and run after the
  // option loop. Of the two conflicts with -f, the one with -s is found through matrixName and the
  // one with -l through modelOptions.
  if (request.saveModelPath && request.loadModelPath)
    throw UsageError("-s and -l exclude each other");
  if (request.saveModelPath && request.matrixName)
    throw UsageError("-s saves a model computed in memory, not one read with -f");
  // The test is on the form's value, not on whether -M was given: a request that holds kDense
  // passes.
  if ((request.saveModelPath || request.loadModelPath) && request.matrixForm != MatrixForm::kDense)
    throw UsageError("-s and -l save and load a dense model: leave -M out");
  if (request.loadModelPath && modelOptions)
    throw UsageError("-l takes the model's -o, -a and -u from its file: leave them and -f out");
}

// Throws UsageError for a bad command line.
LeadfieldRequest parseCommandLine(int argc, char** argv) {
  LeadfieldRequest request;
  // getopt's own messages, too, come from the first process alone.
  opterr = processRank() == 0 ? 1 : 0;
  int option;
  bool modelOptions = false;  // -o, -a, -u or -f: what -l takes from its file
  // Follows the last -r only, so a later -r that gives another precision clears it. It is kept
  // until after the loop because -s may come later than -r.
  bool mixedAsked = false;
  // A letter followed by a colon takes a value in optarg; n, a, u and k take none. Nothing refuses
  // a repeated option, so for those with a value the last one wins. getopt keeps its position in
  // the global optind, so this loop is meant to run once per process.
  while ((option = getopt(argc, argv, "o:e:c:i:x:naukf:p:s:l:M:r:")) != -1) {
    // An option that getopt rejects arrives as '?', which is not in this list, and ends in the
    // default case below.
    if (std::strchr("oauf", option)) modelOptions = true;
    switch (option) {
      case 'o': request.interface = interfaceArgument(optarg); break;
      case 'e': request.electrodePath = optarg; break;
      case 'c': request.coilPath = optarg; break;
      case 'i': request.contactPath = optarg; break;
      case 'x': request.format = parseFormat(optarg); break;
      case 'n': request.fixedOrientation = true; break;
      case 'a': request.asWritten = true; break;
      case 'u': request.singularPart = false; break;
      case 'k': request.meshChecks = false; break;
      case 'M': parseMatrixForm(optarg, request); break;
      case 'r':
        request.precision = luPrecisionArgument(optarg);
        mixedAsked = request.precision == LuPrecision::kMixed;
        break;
      case 'f': request.matrixName = optarg; break;
      case 'p': request.outName = optarg; break;
      case 's': request.saveModelPath = optarg; break;
      // The saved model brings its own conductivities, so the request is marked as already having
      // them.
      case 'l':
        request.loadModelPath = optarg;
        request.conductivitiesSupplied = true;
        break;
      default: throw UsageError();  // getopt has said why
    }
  }
  // optind now stands at the first argument that is not an option. For "surflead -e el -p out head
  // src 1=0.33 2=0.004", argc is 9 and optind 5: head and src are the two required names, and 9 -
  // 5 - 2 = 2 conductivities follow from argv[7].
  if (argc - optind < 2) throw UsageError();
  if (!request.outName) throw UsageError("-p outname is needed");
  // A null result means the name is acceptable; otherwise the text completes the message. The
  // check for a missing name has to come first.
  if (const char* fault = baseNameFault(request.outName))
    throw UsageError(std::string("-p outname ") + fault);
  if (!request.electrodePath && !request.coilPath && !request.contactPath)
    throw UsageError("at least one of -e, -c and -i is needed");
  refuseSavedModelConflicts(request, modelOptions);
  // Only a mixed precision asked for with -r is refused here; leaving -r out does not conflict
  // with -s.
  if (mixedAsked && request.saveModelPath)
    throw UsageError("-s saves the double-precision LU: -r mixed does not go with it");
  request.meshName = argv[optind];
  request.sourcePath = argv[optind + 1];
  // Points into argv without copying, and may cover zero entries; numConductivities is the only
  // bound on it.
  request.conductivities = argv + optind + 2;
  request.numConductivities = argc - optind - 2;
  return request;
}

}  // namespace

// Parsing happens inside the function given to mainOfRun, on the count and args it is called with,
// so a UsageError is thrown within mainOfRun's call, which also holds the program name and usage
// text. The request is a temporary that lives until runLeadfield returns.
int main(int argc, char** argv) {
  return mainOfRun(argc, argv, "surflead", kUsage, [](int count, char** args) {
    return runLeadfield(parseCommandLine(count, args));
  });
}
