// Writing a set of output files through temporaries.
#include "fileio/output_files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(OutputFailure* failure, OutputFailure::Step step, const std::string& path,
          int errnum) {
  if (failure) {
    failure->step = step;
    failure->path = path;
    failure->errnum = errnum;
  }
  return false;
}

void removeTemporaries(const std::vector<std::string>& temporaries, size_t from) {
  for (size_t i = from; i < temporaries.size(); ++i) std::remove(temporaries[i].c_str());
}

// Writes one file to a new temporary, whose path goes to temporary; on
// failure the temporary is removed.
bool writeTemporary(const OutputFile& file, std::string& temporary, OutputFailure* failure) {
  std::FILE* stream = openUniqueTemporary(file.path, temporary);
  if (!stream) return fail(failure, OutputFailure::kOpen, file.path, errno);
  errno = 0;
  bool ok;
  try {
    ok = file.write(stream) && std::ferror(stream) == 0;
  } catch (...) {
    // A writer that runs out of memory leaves no temporary either.
    std::fclose(stream);
    std::remove(temporary.c_str());
    throw;
  }
  int reason = ok ? 0 : errno;
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok) return true;
  std::remove(temporary.c_str());
  return fail(failure, OutputFailure::kWrite, file.path, reason);
}

std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why the rename onto target would fail, or 0. A directory in the way is
// the one obstacle a rename finds only when it is tried; the folder was
// writable when the temporary was made there, but may have changed since.
// A symbolic link is replaced itself, whatever it points to.
int replaceObstacle(const std::string& target) {
  struct stat info;
  if (lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  return access(folderOf(target).c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

std::string OutputFailure::text() const {
  return errnum == 0 ? path : path + ": " + std::strerror(errnum);
}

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
  temporary = std::move(pattern);  // no allocation that could throw with the file made
  return stream;
}

bool writeFilesTogether(const std::vector<OutputFile>& files, OutputFailure* failure) {
  std::vector<std::string> temporaries;
  // Room for every path first: a temporary once made is always listed.
  temporaries.reserve(files.size());
  try {
    for (const OutputFile& file : files) {
      std::string temporary;
      if (!writeTemporary(file, temporary, failure)) {
        removeTemporaries(temporaries, 0);
        return false;
      }
      temporaries.push_back(std::move(temporary));
    }
  } catch (...) {
    removeTemporaries(temporaries, 0);
    throw;
  }
  for (const OutputFile& file : files) {
    if (const int obstacle = replaceObstacle(file.path)) {
      removeTemporaries(temporaries, 0);
      return fail(failure, OutputFailure::kRename, file.path, obstacle);
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
      const int reason = errno;
      removeTemporaries(temporaries, i);
      return fail(failure, OutputFailure::kRename, files[i].path, reason);
    }
  }
  return true;
}
