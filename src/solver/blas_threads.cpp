// Loading the LAPACK library with its thread count fixed first.
#include "solver/blas_threads.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The threads OMP_NUM_THREADS asks for (its first number), else the cores.
int ownThreads() {
  const char* text = std::getenv("OMP_NUM_THREADS");
  // strtol stops at the first character that is no digit, so "4,2" gives 4; an unset variable or
  // text without a number gives 0 and falls through to the core count.
  const long asked = text ? std::strtol(text, nullptr, 10) : 0;
  // The cap is applied while the value is still a long, so a huge request cannot overflow the int.
  if (asked > 0) return static_cast<int>(std::min(asked, 4096L));
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// This is the soft limit; a failed query counts as no limit, which leaves the thread count at
// ownThreads().
rlim_t addressSpaceLimit() {
  rlimit limit;
  return getrlimit(RLIMIT_AS, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
}

// Sets OPENBLAS_NUM_THREADS for the library's start, unless it is set.
void setBlasThreads() {
  char text[16];
  std::snprintf(text, sizeof text, "%d", blasThreadsFor(ownThreads(), addressSpaceLimit()));
  // The last argument 0 keeps a value already in the environment. This must come before dlopen,
  // since the library reads the variable as it starts.
  setenv("OPENBLAS_NUM_THREADS", text, 0);
}

// The block is given back at once: the probe only tells whether that much can be had at this
// moment and reserves nothing for the BLAS call that follows.
bool workspaceAvailable() {
  void* probe = std::malloc(static_cast<size_t>(kBlasWorkspaceBytes));
  std::free(probe);
  return probe != nullptr;
}

// Process-wide: the routines once loaded, and why loading failed.
LapackRoutines routines = {};
std::string loadFailure;

void load() {
  setBlasThreads();
  void* library = dlopen(SURFCOEF_LAPACK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    // dlerror may return null, from which a std::string must not be built.
    loadFailure = std::string("Failed to load the LAPACK library: ") + (reason ? reason : "");
    return;
  }
  routines.dgetrf = reinterpret_cast<DgetrfRoutine*>(dlsym(library, "dgetrf_"));
  routines.dgetrs = reinterpret_cast<DgetrsRoutine*>(dlsym(library, "dgetrs_"));
  routines.dgemm = reinterpret_cast<DgemmRoutine*>(dlsym(library, "dgemm_"));
  routines.setThreads =
      reinterpret_cast<SetThreadsRoutine*>(dlsym(library, "openblas_set_num_threads"));
  routines.getThreads =
      reinterpret_cast<GetThreadsRoutine*>(dlsym(library, "openblas_get_num_threads"));
  routines.sgetrf = reinterpret_cast<SgetrfRoutine*>(dlsym(library, "sgetrf_"));
  routines.sgetrs = reinterpret_cast<SgetrsRoutine*>(dlsym(library, "sgetrs_"));
  // The single-precision pair is optional but kept whole or not at all, so that callers can test
  // sgetrf alone, as MixedDenseSystem::factorize does.
  if (!routines.sgetrf || !routines.sgetrs) {
    routines.sgetrf = nullptr;
    routines.sgetrs = nullptr;
  }
  // SingleThreadedBlas tests setThreads only and then calls getThreads, so one may not be set
  // without the other.
  if (!routines.setThreads || !routines.getThreads) {
    routines.setThreads = nullptr;
    routines.getThreads = nullptr;
  }
  // These are required. Clearing the whole table leaves dgetrf null, which is the mark of failure
  // lapackRoutines looks for.
  if (!routines.dgetrf || !routines.dgetrs) {
    routines = {};
    loadFailure = "Failed to load the LAPACK library: " SURFCOEF_LAPACK_LIBRARY
                  " has no dgetrf_ or dgetrs_";
  } else if (!routines.dgemm) {
    routines = {};
    loadFailure = "Failed to load the LAPACK library: " SURFCOEF_LAPACK_LIBRARY " has no dgemm_";
  }
}

}  // namespace

int blasThreadsFor(int cores, rlim_t limitBytes) {
  if (limitBytes == RLIM_INFINITY) return cores;
  // With 8 GiB, a quarter is 2048 MiB, and 15 work spaces of 128 MiB and a page fit, so 16 cores
  // get 15 threads. With 256 MiB the division gives 0, which the clamp raises to 1. The clamp
  // needs cores to be at least 1, as ownThreads() ensures.
  const rlim_t workspaces = limitBytes / 4 / static_cast<rlim_t>(kBlasWorkspaceBytes);
  return static_cast<int>(std::clamp<rlim_t>(workspaces, 1, static_cast<rlim_t>(cores)));
}

const LapackRoutines* lapackRoutines(std::string& error) {
  // A static local is initialized once even when threads arrive together, so a failed load is not
  // tried again: later calls report the same loadFailure.
  static const bool loaded = (load(), true);
  (void)loaded;
  if (!routines.dgetrf) {
    error = loadFailure;
    return nullptr;
  }
  // Unlike the load, this is tested on each call, because the memory left changes as the program
  // runs.
  if (!workspaceAvailable()) {
    error = "Not enough memory for the work space of the LU factorization (" +
            std::to_string(kBlasWorkspaceBytes >> 20) +
            " MiB): is the address space limited (ulimit -v)?";
    return nullptr;
  }
  return &routines;
}

SingleThreadedBlas::SingleThreadedBlas(const LapackRoutines& routines) : routines_(routines) {
  if (!routines_.setThreads) return;
  // The count is read before it is set to 1, for the destructor to restore. A nested object reads
  // 1 and puts back 1, so the outer one still restores the original count.
  threads_ = routines_.getThreads();
  routines_.setThreads(1);
}

SingleThreadedBlas::~SingleThreadedBlas() {
  if (routines_.setThreads) routines_.setThreads(threads_);
}
