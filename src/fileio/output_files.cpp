// Writing a set of output files through temporaries.
#include "fileio/output_files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "fileio/temporary_files.h"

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

// Removes the temporaries from from on; an empty one stands for a file
// written in place.
void removeTemporaries(const std::vector<std::string>& temporaries, size_t from) {
  for (size_t i = from; i < temporaries.size(); ++i) {
    if (!temporaries[i].empty()) removeTemporary(temporaries[i]);
  }
}

// Writes one file to a new temporary, whose path goes to temporary, or in
// place; on failure the temporary is removed.
bool writeTemporary(const OutputFile& file, const OutputTarget& target, std::string& temporary,
                    OutputFailure* failure) {
  std::FILE* stream = openOutput(target, temporary);
  if (!stream) return fail(failure, OutputFailure::kOpen, target.file, errno);
  errno = 0;
  bool ok;
  try {
    ok = file.write(stream) && std::ferror(stream) == 0;
  } catch (...) {
    // A writer that runs out of memory leaves no temporary either.
    std::fclose(stream);
    if (!temporary.empty()) removeTemporary(temporary);
    throw;
  }
  int reason = ok ? 0 : errno;
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok) return true;
  if (!temporary.empty()) removeTemporary(temporary);
  return fail(failure, OutputFailure::kWrite, file.path, reason);
}

std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A relative link's text names a file from the link's folder.
std::string linkedPath(const std::string& link, const std::string& text) {
  if (!text.empty() && text[0] == '/') return text;
  const std::string::size_type slash = link.rfind('/');
  return slash == std::string::npos ? text : link.substr(0, slash + 1) + text;
}

// The link's text, or false with errno set.
bool readLink(const std::string& link, std::string& text) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0) return false;
  if (static_cast<size_t>(length) == buffer.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  text.assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

// As many links as the system follows in one path.
constexpr int kMostLinks = 40;

// Why the folder of target cannot take a new file, or 0.
int folderObstacle(const std::string& target) {
  const std::string folder = folderOf(target);
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Why the rename onto target would fail, or 0. A directory in the way is
// the one obstacle a rename finds only when it is tried; the folder was
// writable when the temporary was made there, but may have changed since.
// The target is the file at the end of the path's links.
int replaceObstacle(const std::string& target) {
  struct stat info;
  if (lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  return access(folderOf(target).c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

std::string OutputFailure::text() const {
  return errnum == 0 ? path : path + ": " + std::strerror(errnum);
}

bool findOutputTarget(const std::string& path, OutputTarget& target) {
  std::string file = path;
  for (int links = 0;; ++links) {
    struct stat info;
    if (lstat(file.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      target = {file, false};  // a file to create; its folder is checked when it is made
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      target = {file, !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)};
      return true;
    }
    if (links == kMostLinks) {
      errno = ELOOP;
      return false;
    }
    std::string text;
    if (!readLink(file, text)) return false;
    file = linkedPath(file, text);
  }
}

std::FILE* openOutput(const OutputTarget& target, std::string& temporary) {
  temporary.clear();
  if (!target.inPlace) return openUniqueTemporary(target.file, temporary);
  const int fd = open(target.file.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "w");
  if (!stream) {
    const int reason = errno;
    close(fd);
    errno = reason;
  }
  return stream;
}

bool checkOutputFolders(const std::vector<std::string>& paths, OutputFailure* failure) {
  for (const std::string& path : paths) {
    OutputTarget target;
    if (!findOutputTarget(path, target)) return fail(failure, OutputFailure::kOpen, path, errno);
    const int obstacle = target.inPlace
                             ? (access(target.file.c_str(), W_OK) == 0 ? 0 : errno)
                             : folderObstacle(target.file);
    if (obstacle) return fail(failure, OutputFailure::kOpen, target.file, obstacle);
  }
  return true;
}

const char* baseNameFault(const std::string& name) {
  if (name.empty()) return "is empty";
  if (name.back() == '/') return "ends in \"/\", which names a folder";
  return nullptr;
}

std::FILE* openUniqueTemporary(const std::string& target, std::string& temporary) {
  std::string pattern = target + ".tmp.XXXXXX";
  const int fd = createTemporary(pattern);
  if (fd < 0) return nullptr;
  // mkstemp makes the file private to its owner; an output file gets the
  // permissions the user asked for with the umask.
  const mode_t mask = umask(0);
  umask(mask);
  std::FILE* stream = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "w") : nullptr;
  if (!stream) {
    const int reason = errno;
    close(fd);
    removeTemporary(pattern);
    errno = reason;
    return nullptr;
  }
  temporary = std::move(pattern);  // no allocation that could throw with the file made
  return stream;
}

bool writeFilesTogether(const std::vector<OutputFile>& files, OutputFailure* failure) {
  std::vector<OutputTarget> targets(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!findOutputTarget(files[i].path, targets[i]))
      return fail(failure, OutputFailure::kOpen, files[i].path, errno);
  }
  // Empty for a file written in place.
  std::vector<std::string> temporaries;
  // Room for every path first: a temporary once made is always listed.
  temporaries.reserve(files.size());
  try {
    for (size_t i = 0; i < files.size(); ++i) {
      std::string temporary;
      if (!writeTemporary(files[i], targets[i], temporary, failure)) {
        removeTemporaries(temporaries, 0);
        return false;
      }
      temporaries.push_back(std::move(temporary));
    }
  } catch (...) {
    removeTemporaries(temporaries, 0);
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (temporaries[i].empty()) continue;
    if (const int obstacle = replaceObstacle(targets[i].file)) {
      removeTemporaries(temporaries, 0);
      return fail(failure, OutputFailure::kRename, files[i].path, obstacle);
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (temporaries[i].empty()) continue;
    if (renameTemporary(temporaries[i], targets[i].file) != 0) {
      const int reason = errno;
      removeTemporaries(temporaries, i);
      return fail(failure, OutputFailure::kRename, files[i].path, reason);
    }
  }
  return true;
}
