// The outputs of one run, written together: every file goes to a temporary
// of its own beside its target (TARGET.tmp. and a unique suffix), and the
// temporaries are renamed into place, in order, only when all of them are
// complete and every target can be replaced. A failed run leaves the earlier
// files (or none) rather than a mix of old and new, and two runs on one name
// never share a temporary, so each file is entirely one run's. Only a rename
// that fails after others succeeded (the folder changed under the run) leaves
// the files renamed before it new.
//
// Callers format their own messages from the failure record: the programs
// word a failure differently, and their texts are part of what they promise.
#ifndef SURFCOEF_FILEIO_OUTPUT_FILES_H
#define SURFCOEF_FILEIO_OUTPUT_FILES_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// One file of the set: its final path and what writes its contents to the
// open stream (false when it knows that writing failed; stream errors are
// caught whatever it returns).
struct OutputFile {
  std::string path;
  std::function<bool(std::FILE*)> write;
};

// Where a set failed: the step, the target it failed on and errno at that
// moment (0 when the stream gave no reason). kOpen: the temporary could not
// be created; kWrite: its contents did not reach it; kRename: the target
// cannot be replaced (found before the first rename, or by the rename).
struct OutputFailure {
  enum Step { kOpen, kWrite, kRename } step = kOpen;
  std::string path;
  int errnum = 0;

  // "path: reason", as perror words it (without the reason when there is none).
  std::string text() const;
};

// Creates and opens for writing a new file beside target whose name no other
// run can share (target, ".tmp." and a unique suffix), with the permissions
// of a file the process creates the usual way (0666 less the umask). Returns
// the stream and its path in temporary, or null with errno set.
std::FILE* openUniqueTemporary(const std::string& target, std::string& temporary);

// Writes every file, in order, to its temporary and then renames them in
// order. Returns true; on failure false with *failure filled (when not
// null), every temporary removed and the targets not yet renamed untouched.
// What a writer throws (std::bad_alloc) comes through, every temporary
// removed and every target untouched.
bool writeFilesTogether(const std::vector<OutputFile>& files, OutputFailure* failure);

#endif
