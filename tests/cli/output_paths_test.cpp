// Every program's outputs reached through a symbolic link (to a file, to a
// file to be made, into a folder that does not exist, to /dev/full and to
// /dev/null), and runs stopped by SIGTERM or SIGINT while their output
// temporaries exist, which end as killed by the signal and leave no
// temporary behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_support.h"

namespace {

// A line the run prints, and on which stream.
struct Message {
  std::string text;
  bool onStderr;
};

// A run of a program and the last of its outputs, with what the run prints
// when that output leads to /dev/full or into a folder that does not
// exist (none/).
struct ProgramOutputs {
  const char* program;
  std::vector<std::string> args;
  const char* lastOutput;
  Message full;
  Message missingFolder;
};

const ProgramOutputs kRuns[] = {
    {"surfcoef", {"-o", "3", "-f", "m", "shells"}, "m.imt",
     {"Saving matrix to m.imt\nFailed to save!\nm.imt: No space left on device\n", false},
     {"Failed to open file: none/m.imt: No such file or directory\n", true}},
    {"surfsolve", {"-m", "shells.sens", "-p", "m", "shells", "d.txt", "1=1.0", "2=0.0125", "3=1.0"}, "m.bfd",
     {"Failed to write m.bfd: No space left on device\n", false},
     {"Failed to open none/m.bfd: No such file or directory\n", true}},
    {"surflead", {"-e", "el.txt", "-c", "coil.txt", "-p", "m", "shells", "src.txt", "1=1.0", "2=0.0125",
      "3=1.0"}, "m.meg.npy",
     {"Failed to write m.meg.npy: No space left on device\n", false},
     {"Failed to write none/m.meg.npy: No such file or directory\n", false}},
    {"surfconvert", {"m", "o.1.off", "o.2.off", "o.3.off"}, "m.bec",
     {"surfconvert: m: m.bec: No space left on device\n", false},
     {"surfconvert: m: none/m.bec: No such file or directory\n", false}},
    {"spheregen", {"-g", "1", "-s", "4", "m"}, "m.sens",
     {"m.sens: No space left on device\n", true},
     {"none/m.sens: No such file or directory\n", true}},
};

std::string programName(const testing::TestParamInfo<ProgramOutputs>& info) {
  return info.param.program;
}

// The inputs of every run: three grade-1 shells with four sensors, their
// surfaces, a dipole, a source, an electrode and a coil.
void writeInputs(const TempDir& dir) {
  generateSpheres(dir.path(), {"-g", "1", "-s", "4", "shells"});
  ASSERT_EQ(runProgram(SURFCOEF_BUILD_DIR "/surfconvert", "surfconvert",
                       {"-e", "off", "shells", "o"}, dir.path())
                .status,
            0);
  writeTextFile(dir.file("d.txt"), "1\n1 0.13 0.2 0.36 0.31 0.47 0.83\n");
  writeTextFile(dir.file("src.txt"), "1\n1 0.1 0.2 0.3\n");
  writeTextFile(dir.file("el.txt"), "1\n1 0 0 1.0\n");
  writeTextFile(dir.file("coil.txt"), "1\n1 MAG 1\n0 0 1.1 0 0 1 1\n");
}

bool holdsTemporary(const std::string& dir) {
  for (const std::string& name : filesIn(dir))
    if (name.find(".tmp.") != std::string::npos) return true;
  return false;
}

bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits, up to a bound far beyond any run's needs, until the run has made a
// temporary; false when it ended or the bound passed first.
bool waitForTemporary(pid_t pid, const std::string& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < deadline) {
    if (holdsTemporary(dir)) return true;
    if (hasEnded(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ProgramRun runIn(const TempDir& dir, const ProgramOutputs& c) {
  return runProgram(std::string(SURFCOEF_BUILD_DIR "/") + c.program, c.program, c.args,
                    dir.path());
}

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class LinkedOutputs : public testing::TestWithParam<ProgramOutputs> {};

// The data go where the link leads, to a file that exists or one that the
// run makes; the link stays a link.
TEST_P(LinkedOutputs, ReachTheFileTheLinkLeadsTo) {
  const ProgramOutputs& c = GetParam();
  TempDir plain;
  ASSERT_NO_FATAL_FAILURE(writeInputs(plain));
  ASSERT_EQ(runIn(plain, c).status, 0);
  const std::string expected = readWholeFile(plain.file(c.lastOutput));
  for (bool fileExists : {true, false}) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(writeInputs(dir));
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    const std::string target = std::string("real/") + c.lastOutput;
    if (fileExists) writeTextFile(dir.file(target), "earlier\n");
    ASSERT_EQ(symlink(target.c_str(), dir.file(c.lastOutput).c_str()), 0);
    const ProgramRun run = runIn(dir, c);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(readWholeFile(dir.file(target)), expected) << "file exists: " << fileExists;
    EXPECT_TRUE(isLink(dir.file(c.lastOutput)));
    EXPECT_FALSE(holdsTemporary(dir.path()) || holdsTemporary(dir.file("real")));
  }
}

// A link to /dev/full fails as a full disk fails, one to /dev/null
// succeeds, and a link into a folder that does not exist is refused.
TEST_P(LinkedOutputs, ToDevicesAreWrittenInPlace) {
  const ProgramOutputs& c = GetParam();
  struct Case {
    const char* target;
    int status;
    const Message* message;
  };
  const Case cases[] = {{"/dev/full", 1, &c.full}, {"/dev/null", 0, nullptr},
                        {"none/x", 1, &c.missingFolder}};
  for (const Case& k : cases) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(writeInputs(dir));
    const std::string target =
        k.target == std::string("none/x") ? std::string("none/") + c.lastOutput : k.target;
    ASSERT_EQ(symlink(target.c_str(), dir.file(c.lastOutput).c_str()), 0);
    const ProgramRun run = runIn(dir, c);
    EXPECT_EQ(run.status, k.status) << k.target << "\n" << run.out << run.err;
    if (k.message) {
      EXPECT_TRUE(contains(k.message->onStderr ? run.err : run.out, k.message->text))
          << k.target << "\n" << run.out << run.err;
    }
    EXPECT_TRUE(isLink(dir.file(c.lastOutput))) << k.target;
    EXPECT_FALSE(holdsTemporary(dir.path())) << k.target;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, LinkedOutputs, testing::ValuesIn(kRuns), programName);

// Each run's last output is a FIFO, which a run writes in place: opening it
// waits for a reader, with the run's other outputs complete in their
// temporaries, for as long as the test needs.
class InterruptedRuns : public testing::TestWithParam<ProgramOutputs> {};

TEST_P(InterruptedRuns, LeaveNoTemporaryBehind) {
  const ProgramOutputs& c = GetParam();
  for (int sig : {SIGTERM, SIGINT}) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(writeInputs(dir));
    ASSERT_EQ(mkfifo(dir.file(c.lastOutput).c_str(), 0644), 0);
    const pid_t pid = startProgram(std::string(SURFCOEF_BUILD_DIR "/") + c.program, c.program,
                                   c.args, dir.path());
    const bool waiting = waitForTemporary(pid, dir.path());
    kill(pid, waiting ? sig : SIGKILL);
    const ProgramRun run = finishProgram(pid, dir.path());
    ASSERT_TRUE(waiting) << "signal " << sig << ": no temporary appeared\n" << run.out << run.err;
    EXPECT_EQ(run.status, 128 + sig) << run.out << run.err;
    EXPECT_FALSE(holdsTemporary(dir.path())) << "signal " << sig;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, InterruptedRuns, testing::ValuesIn(kRuns), programName);

}  // namespace
