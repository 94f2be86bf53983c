// The outputs of one run, written together: every file goes to a temporary
// beside its target (TARGET.tmp) and the temporaries are renamed into place
// only when all of them are complete, so a failed run leaves the earlier
// files (or none) rather than a mix of old and new.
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

// Where a set failed: the step, the file it failed on (the temporary for
// kOpen and kWrite, the target for kRename) and errno at that moment (0 when
// the stream gave no reason).
struct OutputFailure {
  enum Step { kOpen, kWrite, kRename } step = kOpen;
  std::string path;
  int errnum = 0;

  // "path: reason", as perror words it (without the reason when there is none).
  std::string text() const;
};

// The temporary a target is written to first.
std::string temporaryPath(const std::string& target);

// Creates and opens for writing a new file beside target whose name no other
// run can share (target, ".tmp." and a unique suffix), with the permissions
// of a file the process creates the usual way (0666 less the umask). Returns
// the stream and its path in temporary, or null with errno set.
std::FILE* openUniqueTemporary(const std::string& target, std::string& temporary);

// Writes every file, in order, to its temporary and then renames them in
// order. Returns true; on failure false with *failure filled (when not
// null), every temporary removed and the targets not yet renamed untouched.
bool writeFilesTogether(const std::vector<OutputFile>& files, OutputFailure* failure);

#endif
