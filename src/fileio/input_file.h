// Opening an input file to read. fopen opens a directory for reading as
// well, and only the reads that follow fail (EISDIR), which a reader takes
// for an empty or cut file; here a directory is refused at the open, with
// errno EISDIR, so that the caller reports it as a file it cannot open:
// "PATH: Is a directory".
#ifndef SURFCOEF_FILEIO_INPUT_FILE_H
#define SURFCOEF_FILEIO_INPUT_FILE_H

#include <cstdio>

// fopen(path, mode) for reading; null with errno set when the file cannot be
// opened or is a directory.
std::FILE* openInputFile(const char* path, const char* mode);

#endif
