// The processes of one run and what they do together: which rows of a
// matrix each one owns, the first failure among them, sums over them, and a
// file that all of them write.
//
// A run that an MPI launcher (mpirun, srun) started in a build with MPI is
// the group of its ranks; any other run is a group of one process, which
// needs no MPI. Callers that do the work of one process when the group has
// one member never depend on which of the two it is.
//
// Process-wide state: the group, started once by startProcessGroup.
// Functions marked collective must be called by every process of the
// group, in the same order.
#ifndef SURFCOEF_DISTRIBUTED_PROCESS_GROUP_H
#define SURFCOEF_DISTRIBUTED_PROCESS_GROUP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Rows first .. end - 1 of a matrix. Of a shared matrix the other processes
// of the group hold the other rows, and every function that takes the share
// is collective; a share that is not shared is this process's alone (all
// rows of a matrix that it computes by itself, or rows of a test).
struct RowShare {
  int first;
  int end;
  bool shared = false;

  int count() const { return end - first; }
  // Whether this process speaks for the holders of the matrix: the first
  // process of the group, or the only holder.
  bool speaks() const;
};
// All total rows of a matrix held by this process alone.
inline RowShare allRows(int total) { return RowShare{0, total, false}; }

// Joins this process to its group. In a group of several, the standard
// output of every process but the first is discarded: the first one speaks
// for the run, and the others hand it their failures (firstFailure). Unless
// OMP_NUM_THREADS is set, each of them runs as many threads (its own and
// BLAS's) as its share of the cores of its machine that the launcher lets
// its ranks run on.
void startProcessGroup(int& argc, char**& argv);
// Leaves the group; the last call of a process that started it and ends
// normally (a process that ends with exit leaves it to the launcher).
void finishProcessGroup();

int processRank();   // 0 .. processCount() - 1
int processCount();  // 1 without a launcher

// The rows of rank's share of a matrix of total rows, in consecutive shares
// of whole granules of rows (the last one may be shorter) as even as they
// allow; every share but the last begins and ends at a multiple of granule.
// Shared when ranks are several.
RowShare rowShareOf(int rank, int ranks, int total, int granule);
// rowShareOf for this process, shared when the group has several.
RowShare ownRowShare(int total, int granule);

// Collective: the failure text of the lowest-ranked process whose text is
// not empty, on every process; empty when none failed.
std::string firstFailure(const std::string& ownFailure);
// Collective: text of the first process, on every process.
std::string textOfFirst(const std::string& text);
// Collective: each of count values summed over the processes, in place.
void sumOverProcesses(int64_t* values, int count);
void sumOverProcesses(double* values, size_t count);
// Collective: the first process's count values, in place on every process.
void copyFromFirst(double* values, size_t count);
// Collective: the largest status of any process.
int worstStatus(int status);
// Collective: returns once every process has called it.
void waitForAllProcesses();

// The above among the holders of a matrix's rows: all processes of the
// group for a shared share, this one alone otherwise.
std::string firstFailure(const RowShare& rows, const std::string& ownFailure);
std::string textOfFirst(const RowShare& rows, const std::string& text);
void sumOverProcesses(const RowShare& rows, int64_t* values, int count);
void sumOverProcesses(const RowShare& rows, double* values, size_t count);
void copyFromFirst(const RowShare& rows, double* values, size_t count);
int worstStatus(const RowShare& rows, int status);
void waitForAllProcesses(const RowShare& rows);

// Collective: writes the existing empty file at path, whose contents are
// every process's text in the order of the ranks. writeOwn writes this
// process's text, at most textBound bytes, to the stream it is given. The
// first process writes as it formats; the others hold their text in memory
// until its offset (the sum of the lower ranks' bytes) is known. A text
// that may be larger than a process holds (512 MiB) is written twice
// instead, once to count its bytes and once to write them at its offset,
// and writeOwn must write the same text both times. Returns 0, or the
// errno of this process's first failure (EIO when there was none).
int writeTogether(const std::string& path, size_t textBound,
                  const std::function<bool(std::FILE*)>& writeOwn);

#endif
