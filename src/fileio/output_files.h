// The outputs of one run, written together: every file goes to a temporary
// of its own beside its target (TARGET.tmp. and a unique suffix), and the
// temporaries are renamed into place, in order, only when all of them are
// complete and every target can be replaced. A failed run leaves the earlier
// files (or none) rather than a mix of old and new, and two runs on one name
// never share a temporary, so each file is entirely one run's. Only a rename
// that fails after others succeeded (the folder changed under the run) leaves
// the files renamed before it new.
//
// An output path that is a symbolic link is followed, through a chain of
// links, to the file it leads to: the temporary is made beside that file and
// renamed onto it, and the link stays a link. A dangling link's file is
// created where the link points. A file that exists and is neither a regular
// file nor a directory (a device such as /dev/null, a FIFO) cannot be
// replaced: it is written in place, directly, in its turn.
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
// be created, or a file written in place opened (the path named is then the
// file the temporary was to replace, for a symbolic link the file it leads
// to); kWrite: its contents did not reach it; kRename: the target cannot be
// replaced (found before the first rename, or by the rename).
struct OutputFailure {
  enum Step { kOpen, kWrite, kRename } step = kOpen;
  std::string path;
  int errnum = 0;

  // "path: reason", as perror words it (without the reason when there is none).
  std::string text() const;
};

// Where the data written to an output path go.
struct OutputTarget {
  // The path itself, or where its symbolic links lead (which need not exist).
  std::string file;
  // An existing file that is neither a regular file nor a directory: it is
  // written directly, without a temporary.
  bool inPlace = false;
};

// The target of path, or false with errno set (ELOOP for a chain of too
// many links, or what lstat or readlink gave).
bool findOutputTarget(const std::string& path, OutputTarget& target);

// Opens the stream that writes a target's data: a new unique temporary
// beside target.file (its path in temporary), or for a target written in
// place the file itself (temporary left empty). Null with errno set.
std::FILE* openOutput(const OutputTarget& target, std::string& temporary);

// Whether every one of paths can take a new file before any is written: the
// folder of its target exists, is a directory and lets this process create
// files (for a target written in place: the target lets it write). True, or
// false with *failure (when not null) filled as a kOpen failure of the
// first path that cannot.
bool checkOutputFolders(const std::vector<std::string>& paths, OutputFailure* failure);

// Why name cannot be the base of output names NAME.EXT: null when it can;
// "is empty", or "ends in \"/\", which names a folder" (NAME.EXT would be a
// hidden file in it).
const char* baseNameFault(const std::string& name);

// Creates and opens for writing a new file beside target whose name no other
// run can share (target, ".tmp." and a unique suffix), with the permissions
// of a file the process creates the usual way (0666 less the umask). Returns
// the stream and its path in temporary, or null with errno set.
std::FILE* openUniqueTemporary(const std::string& target, std::string& temporary);

// Writes every file, in order, to its temporary (or in place) and then
// renames the temporaries in order. Returns true; on failure false with *failure filled (when not
// null), every temporary removed and the targets not yet renamed untouched.
// What a writer throws (std::bad_alloc) comes through, every temporary
// removed and every target untouched.
bool writeFilesTogether(const std::vector<OutputFile>& files, OutputFailure* failure);

#endif
