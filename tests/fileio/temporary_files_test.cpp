// A signal that ends the process removes the temporaries that exist at that
// moment, and the process still ends as killed by the signal.
#include "fileio/temporary_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "fileio/output_files.h"
#include "support/temp_dir.h"

namespace {

// In a child: two temporaries, of which the first is renamed onto kept and
// the second left as it is, then the signal.
[[noreturn]] void makeTemporariesAndRaise(const TempDir& dir, int sig) {
  std::string renamed, left;
  std::FILE* a = openUniqueTemporary(dir.file("kept"), renamed);
  std::FILE* b = openUniqueTemporary(dir.file("lost"), left);
  if (!a || !b) _exit(2);
  std::fclose(a);
  std::fclose(b);
  if (renameTemporary(renamed, dir.file("kept")) != 0) _exit(3);
  raise(sig);
  _exit(4);
}

TEST(TemporaryFiles, ASignalRemovesTheTemporariesAndEndsTheProcess) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) makeTemporariesAndRaise(dir, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ", exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"kept"}) << "signal " << sig;
  }
}

TEST(TemporaryFiles, RemovedTemporariesAreForgotten) {
  TempDir dir;
  // More than the table holds at once, each removed before the next.
  for (int k = 0; k < 100; ++k) {
    std::string temporary;
    std::FILE* file = openUniqueTemporary(dir.file("m"), temporary);
    ASSERT_NE(file, nullptr) << k;
    std::fclose(file);
    removeTemporary(temporary);
  }
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
