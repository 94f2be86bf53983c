// Shared pieces of the command-line tests: running the built programs in a
// temporary directory, fixtures, reading matrix files back, and runs that
// race for one output name.
#ifndef SURFCOEF_TESTS_CLI_SUPPORT_H
#define SURFCOEF_TESTS_CLI_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

inline ProgramRun runSurfcoef(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(SURFCOEF_BUILD_DIR "/surfcoef", "surfcoef", args, cwd);
}

// Writes nested spheres NAME.bei/.bee/.bec (and NAME.sens with sensors) into dir.
inline void generateSpheres(const std::string& dir, const std::vector<std::string>& args) {
  ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/spheregen", "spheregen", args, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

inline void copyFixture(const std::string& name, const std::string& dir) {
  for (const char* ext : {"bei", "bee", "bec"}) {
    std::string file = name + "." + ext;
    writeTextFile(dir + "/" + file, readWholeFile(SURFCOEF_TEST_DATA "/cli/" + file));
  }
}

using Matrix = std::vector<std::vector<double>>;

// Reads a matrix file, checking the layout of every row: each entry followed
// by one blank, the line end right after the last blank.
inline Matrix readMatrixFile(const std::string& path) {
  std::istringstream text(readWholeFile(path));
  Matrix rows;
  std::string line;
  while (std::getline(text, line)) {
    EXPECT_FALSE(line.empty()) << path;
    EXPECT_EQ(line.back(), ' ') << path;
    EXPECT_EQ(line.find("  "), std::string::npos) << path;
    std::istringstream fields(line);
    std::vector<double> row;
    double value;
    while (fields >> value) row.push_back(value);
    rows.push_back(row);
  }
  return rows;
}

inline void expectShape(const Matrix& m, size_t rows, size_t cols) {
  ASSERT_EQ(m.size(), rows);
  for (const auto& row : m) ASSERT_EQ(row.size(), cols);
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs program as runProgram does, but no file it writes may grow past
// blocks of 512 bytes: writes beyond fail as on a full disk ("File too
// large"), the signal that would end the program ignored. Standard output
// is a file too, so it must stay below the limit.
inline ProgramRun runWithFileSizeLimit(const std::string& program, std::vector<std::string> args,
                                       const std::string& cwd, int blocks) {
  args.insert(args.begin(), {"-c",
                             "trap '' XFSZ; ulimit -f " + std::to_string(blocks) +
                                 " && exec \"$0\" \"$@\"",
                             program});
  return runProgram("/bin/sh", "sh", args, cwd);
}

// Runs program as runProgram does, its address space limited to kib KiB
// (as a batch scheduler limits it): allocations beyond fail.
inline ProgramRun runWithAddressSpaceLimit(const std::string& program,
                                           std::vector<std::string> args, const std::string& cwd,
                                           long kib) {
  args.insert(args.begin(),
              {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", program});
  return runProgram("/bin/sh", "sh", args, cwd);
}

// runProgram, or runWithFileSizeLimit when blocks is above 0.
inline ProgramRun runWithinFileSize(const std::string& program, const std::string& name,
                                    const std::vector<std::string>& args, const std::string& cwd,
                                    int blocks) {
  return blocks > 0 ? runWithFileSizeLimit(program, args, cwd, blocks)
                    : runProgram(program, name, args, cwd);
}

// Runs program with each of two argument lists alone, then with both at the
// same time, a few rounds over, each run in a directory of its own. After
// every round each of files in folder must be the file that one of the runs
// wrote alone, and folder must hold nothing else: no mix, no temporary. The
// two runs must write different files, or the test proves nothing.
inline void expectConcurrentRunsLeaveWholeFiles(const std::string& program, const std::string& name,
                                                const std::vector<std::string> (&args)[2],
                                                const std::string& folder,
                                                const std::vector<std::string>& files) {
  std::map<std::string, std::string> alone[2];
  for (int k = 0; k < 2; ++k) {
    TempDir cwd;
    ASSERT_EQ(runProgram(program, name, args[k], cwd.path()).status, 0);
    for (const std::string& file : files) alone[k][file] = readWholeFile(folder + "/" + file);
  }
  for (const std::string& file : files) ASSERT_NE(alone[0][file], alone[1][file]) << file;
  for (int round = 0; round < 4; ++round) {
    std::thread runs[2];
    TempDir cwd[2];
    for (int k = 0; k < 2; ++k) {
      runs[k] = std::thread(
          [&, k] { EXPECT_EQ(runProgram(program, name, args[k], cwd[k].path()).status, 0); });
    }
    for (std::thread& run : runs) run.join();
    for (const std::string& file : files) {
      const std::string result = readWholeFile(folder + "/" + file);
      EXPECT_TRUE(result == alone[0][file] || result == alone[1][file])
          << file << ", round " << round;
    }
  }
  EXPECT_EQ(filesIn(folder), std::set<std::string>(files.begin(), files.end()));
}

#endif
