// Runs of the built programs under Open MPI's launcher, and the models
// that the tests of several ranks compute.
#ifndef SURFCOEF_TESTS_MPI_MPI_SUPPORT_H
#define SURFCOEF_TESTS_MPI_MPI_SUPPORT_H

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_support.h"

// Open MPI's launcher; the tests run as root in CI and on fewer cores than
// ranks on small machines. In a sanitizer build the leak check is off for
// these runs: Open MPI leaves allocations of its plugins, unloaded by then,
// that no suppression can name; the other checks stay on.
inline ProgramRun runOnRanks(int ranks, const std::vector<std::string>& command,
                             const std::string& cwd) {
  std::vector<std::string> args = {"--allow-run-as-root", "--oversubscribe", "-n",
                                   std::to_string(ranks)};
  args.insert(args.end(), command.begin(), command.end());
  const char* asan = std::getenv("ASAN_OPTIONS");
  return runProgram(SURFCOEF_MPIEXEC, "mpirun", args, cwd,
                    {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
}

// Standard output before the timing report, whose times are measured.
inline std::string beforeTimingReport(const std::string& out) {
  return out.substr(0, out.find("Timing results"));
}

struct Model {
  const char* name;
  // Writes the model's mesh files into a directory, as NAME.*.
  void (*make)(const std::string& dir);
};

inline void copySample(const std::string& dir) {
  for (const char* ext : {"bei", "bee", "bec", "sens"}) {
    writeTextFile(dir + "/sample." + ext,
                  readWholeFile(std::string(SURFCOEF_SAMPLE_DATA "/sample.") + ext));
  }
}

inline void makeShells(const std::string& dir) {
  generateSpheres(dir, {"-g", "2", "-s", "20", "shells"});
}

inline const Model kModels[] = {{"sample", copySample}, {"shells", makeShells}};

#endif
