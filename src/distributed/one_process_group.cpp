// The group of a run without MPI: this process alone.
#include <cerrno>

#include "distributed/process_group.h"

// Each group operation here is the identity: over one member a sum, a copy or a maximum equals its
// input.
void startProcessGroup(int&, char**&) {}
void finishProcessGroup() {}
int processRank() { return 0; }
int processCount() { return 1; }
std::string firstFailure(const std::string& ownFailure) { return ownFailure; }
std::string textOfFirst(const std::string& text) { return text; }
void sumOverProcesses(int64_t*, int) {}
void sumOverProcesses(double*, size_t) {}
void copyFromFirst(double*, size_t) {}
int worstStatus(int status) { return status; }
void waitForAllProcesses() {}

int writeTogether(const std::string& path, size_t,
                  const std::function<bool(std::FILE*)>& writeOwn) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return errno;
  // Cleared so that a writeOwn that fails without setting errno gives EIO, not a stale code.
  errno = 0;
  bool ok = writeOwn(file) && std::ferror(file) == 0;
  int reason = ok ? 0 : errno;
  // Closing flushes buffered bytes, so it can fail after good writes; an earlier failure keeps its
  // reason.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  return ok ? 0 : (reason != 0 ? reason : EIO);
}
