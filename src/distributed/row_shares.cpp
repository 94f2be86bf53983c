// How the rows of a matrix are shared among the processes of a run.
#include <algorithm>

#include "assert/always_assert.h"
#include "distributed/process_group.h"

// Cuts a matrix into row shares and routes group operations by share: a shared one goes to the
// collective, any other returns the caller's value or leaves its array alone.
RowShare rowShareOf(int rank, int ranks, int total, int granule) {
  ALWAYS_ASSERT(ranks >= 1 && rank >= 0 && rank < ranks);
  ALWAYS_ASSERT(total >= 0 && granule >= 1);
  const int64_t granules = (static_cast<int64_t>(total) + granule - 1) / granule;
  const auto rowOf = [&](int k) {
    // 64 bits hold the product. For 20 rows, granule 8 and 2 ranks, 3 granules give bounds 0, 8
    // and 24 cut to 20: shares 0..7 and 8..19. With more ranks than granules some shares are
    // empty.
    const int64_t firstGranule = granules * k / ranks;
    return static_cast<int>(std::min<int64_t>(total, firstGranule * granule));
  };
  return RowShare{rowOf(rank), rowOf(rank + 1), ranks > 1};
}

RowShare ownRowShare(int total, int granule) {
  return rowShareOf(processRank(), processCount(), total, granule);
}

bool RowShare::speaks() const { return !shared || processRank() == 0; }

std::string firstFailure(const RowShare& rows, const std::string& ownFailure) {
  return rows.shared ? firstFailure(ownFailure) : ownFailure;
}

std::string textOfFirst(const RowShare& rows, const std::string& text) {
  return rows.shared ? textOfFirst(text) : text;
}

void sumOverProcesses(const RowShare& rows, int64_t* values, int count) {
  if (rows.shared) sumOverProcesses(values, count);
}

void sumOverProcesses(const RowShare& rows, double* values, size_t count) {
  if (rows.shared) sumOverProcesses(values, count);
}

void copyFromFirst(const RowShare& rows, double* values, size_t count) {
  if (rows.shared) copyFromFirst(values, count);
}

int worstStatus(const RowShare& rows, int status) {
  return rows.shared ? worstStatus(status) : status;
}

// Waiting on an unshared share could block forever, as other processes need not make the matching
// call.
void waitForAllProcesses(const RowShare& rows) {
  if (rows.shared) waitForAllProcesses();
}
