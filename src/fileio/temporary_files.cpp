// The table of the temporaries that exist, and the handler that removes
// them when a signal ends the process.
#include "fileio/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// A run holds at most a few temporaries at once (surfcoef's three matrices,
// spheregen's four files, the scratch file of a MAT file).
constexpr int kSlots = 32;

// A slot's path is only read by the handler while the slot is held, and
// only written while it is claimed by the thread that fills it.
enum SlotState : int { kFree, kClaimed, kHeld };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

Slot slots[kSlots];
// Changes of the table under way, on any thread.
std::atomic<int> changesUnderWay{0};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the table's atomics");

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

extern "C" void removeTemporariesAndRaise(int sig) {
  // A thread changing the table has the signals blocked, so this is another
  // thread: the change ends without it.
  while (changesUnderWay.load() > 0) {
  }
  for (Slot& slot : slots) {
    int held = kHeld;
    if (slot.state.compare_exchange_strong(held, kClaimed)) unlink(slot.path);
  }
  // Raised again with the default action, the signal ends the process as
  // soon as the handler returns and the signal is no longer blocked.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installs the handler of every signal whose action is still the default.
bool installHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = removeTemporariesAndRaise;
  action.sa_mask = handledSignals();
  for (int sig : kSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      sigaction(sig, &action, nullptr);
  }
  return true;
}

// A change of the table: the signals blocked on this thread, and counted
// for a handler on another one. Keeps errno as the change left it.
class TableChange {
 public:
  TableChange() {
    const sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
    changesUnderWay.fetch_add(1);
  }
  ~TableChange() {
    const int reason = errno;
    changesUnderWay.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = reason;
  }
  TableChange(const TableChange&) = delete;
  TableChange& operator=(const TableChange&) = delete;

 private:
  sigset_t saved_;
};

Slot* claimFreeSlot() {
  for (Slot& slot : slots) {
    int free = kFree;
    if (slot.state.compare_exchange_strong(free, kClaimed)) return &slot;
  }
  return nullptr;
}

void forget(const std::string& temporary) {
  for (Slot& slot : slots) {
    if (slot.state.load() != kHeld || temporary != slot.path) continue;
    int held = kHeld;
    // A handler that claimed the slot first is removing it: the process ends.
    if (slot.state.compare_exchange_strong(held, kClaimed)) slot.state.store(kFree);
    return;
  }
}

}  // namespace

int createTemporary(std::string& pattern) {
  static const bool installed = installHandler();
  (void)installed;
  if (pattern.size() >= sizeof slots[0].path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  TableChange change;
  Slot* slot = claimFreeSlot();
  if (!slot) {
    errno = EMFILE;
    return -1;
  }
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) {
    slot->state.store(kFree);
    return -1;
  }
  std::memcpy(slot->path, pattern.c_str(), pattern.size() + 1);
  slot->state.store(kHeld);
  return fd;
}

int renameTemporary(const std::string& temporary, const std::string& target) {
  TableChange change;
  const int status = std::rename(temporary.c_str(), target.c_str());
  if (status == 0) forget(temporary);
  return status;
}

void removeTemporary(const std::string& temporary) {
  TableChange change;
  unlink(temporary.c_str());
  forget(temporary);
}
