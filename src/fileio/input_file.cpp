// Opening input files, directories refused.
#include "fileio/input_file.h"

#include <cerrno>

#include <sys/stat.h>

// Checks the opened descriptor rather than the path, and sets errno last because fclose may
// overwrite it.
std::FILE* openInputFile(const char* path, const char* mode) {
  std::FILE* file = std::fopen(path, mode);
  if (!file) return nullptr;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}
