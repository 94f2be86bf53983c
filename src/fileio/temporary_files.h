// The temporaries of a run that exist right now, removed when SIGINT,
// SIGTERM or SIGHUP ends the process: a run stopped from the keyboard or by
// a batch scheduler leaves none of its NAME.tmp.XXXXXX files behind.
//
// Every temporary is made, renamed and removed through these functions,
// which register and forget it. The first one made installs the handler of
// the three signals (where the process has not set them aside: an ignored
// signal stays ignored). The handler unlinks every registered temporary,
// restores the signal's default action and raises it again, so that the
// process still ends as killed by the signal.
//
// Process-wide state: a fixed table of paths, filled and cleared by any
// thread. While a thread changes it, the signals are blocked on that thread,
// and a handler that runs on another thread waits for the change to end, so
// that it never reads a half-written path nor misses a temporary that was
// just made or unlinks one that was just renamed.
#ifndef SURFCOEF_FILEIO_TEMPORARY_FILES_H
#define SURFCOEF_FILEIO_TEMPORARY_FILES_H

#include <string>

// mkstemp on pattern (ending in XXXXXX, replaced by the unique name), the
// new file registered. Returns its descriptor, or -1 with errno set:
// ENAMETOOLONG for a pattern longer than a path may be, EMFILE when the
// table is full (more temporaries at once than any run makes).
int createTemporary(std::string& pattern);

// Renames a registered temporary onto target: rename's result, 0 or -1 with
// errno set. The renamed temporary is forgotten; one that failed stays
// registered until it is removed.
int renameTemporary(const std::string& temporary, const std::string& target);

// Unlinks a registered temporary and forgets it.
void removeTemporary(const std::string& temporary);

#endif
