// A full disk simulated in the test process: a limit on the size of every
// file it writes.
#ifndef SURFCOEF_TESTS_FILE_SIZE_LIMIT_H
#define SURFCOEF_TESTS_FILE_SIZE_LIMIT_H

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

// While it lives, no file of this process may grow past limit bytes: writes
// beyond fail with EFBIG as they would on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_;
  void (*previous_)(int);
};

#endif
