// Writing a set of output files through temporaries.
#include "fileio/output_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void removeTemporaries(const std::vector<OutputFile>& files, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) std::remove(temporaryPath(files[i].path).c_str());
}

void fail(OutputFailure* failure, OutputFailure::Step step, const std::string& path,
          int errnum) {
  if (!failure) return;
  failure->step = step;
  failure->path = path;
  failure->errnum = errnum;
}

// Writes one temporary; on failure it is removed.
bool writeTemporary(const OutputFile& file, OutputFailure* failure) {
  const std::string path = temporaryPath(file.path);
  std::FILE* stream = std::fopen(path.c_str(), "w");
  if (!stream) {
    fail(failure, OutputFailure::kOpen, path, errno);
    return false;
  }
  errno = 0;
  bool ok = file.write(stream) && std::ferror(stream) == 0;
  int reason = ok ? 0 : errno;
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok) return true;
  fail(failure, OutputFailure::kWrite, path, reason);
  std::remove(path.c_str());
  return false;
}

}  // namespace

std::string OutputFailure::text() const {
  return errnum == 0 ? path : path + ": " + std::strerror(errnum);
}

std::string temporaryPath(const std::string& target) { return target + ".tmp"; }

std::FILE* openUniqueTemporary(const std::string& target, std::string& temporary) {
  std::string pattern = target + ".tmp.XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) return nullptr;
  // mkstemp makes the file private to its owner; an output file gets the
  // permissions the user asked for with the umask.
  const mode_t mask = umask(0);
  umask(mask);
  std::FILE* stream = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "w") : nullptr;
  if (!stream) {
    const int reason = errno;
    close(fd);
    unlink(pattern.c_str());
    errno = reason;
    return nullptr;
  }
  temporary = pattern;
  return stream;
}

bool writeFilesTogether(const std::vector<OutputFile>& files, OutputFailure* failure) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (!writeTemporary(files[i], failure)) {
      removeTemporaries(files, 0, i);
      return false;
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::rename(temporaryPath(files[i].path).c_str(), files[i].path.c_str()) != 0) {
      fail(failure, OutputFailure::kRename, files[i].path, errno);
      removeTemporaries(files, i, files.size());
      return false;
    }
  }
  return true;
}
