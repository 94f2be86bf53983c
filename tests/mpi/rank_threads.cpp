// Joins the group of a run and prints, on standard error (the group keeps
// only the first rank's standard output), the threads this rank takes:
// "rank R: T threads, OMP_NUM_THREADS=V".
#include <omp.h>

#include <cstdio>
#include <cstdlib>

#include "distributed/process_group.h"

int main(int argc, char** argv) {
  startProcessGroup(argc, argv);
  const char* setting = std::getenv("OMP_NUM_THREADS");
  std::fprintf(stderr, "rank %d: %d threads, OMP_NUM_THREADS=%s\n", processRank(),
               omp_get_max_threads(), setting ? setting : "");
  finishProcessGroup();
  return 0;
}
