// An output folder for runs that must fail on their files: it holds an
// earlier run's files, is broken in one of the ways a folder refuses new
// files, and tells whether the failed run left every earlier file as it was
// and nothing besides.
#ifndef SURFCOEF_TESTS_EARLIER_OUTPUTS_H
#define SURFCOEF_TESTS_EARLIER_OUTPUTS_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

// How the folder refuses a run's files. A full disk is not among them: a
// limit on the size of the run's files stands in for it.
enum class FolderBreakage { kNone, kMissingFolder, kLastIsDirectory, kReadOnly };

class EarlierOutputs {
 public:
  // The folder "out" of a fresh directory, holding each of names (in the
  // order a run writes them) with a text of its own.
  explicit EarlierOutputs(std::vector<std::string> names) : names_(std::move(names)) {
    EXPECT_EQ(mkdir(folder().c_str(), 0755), 0);
    for (const std::string& name : names_) writeTextFile(folder() + "/" + name, earlierText(name));
  }
  // Write permission back, so that the directory can be removed.
  ~EarlierOutputs() { chmod(folder().c_str(), 0755); }
  EarlierOutputs(const EarlierOutputs&) = delete;
  EarlierOutputs& operator=(const EarlierOutputs&) = delete;

  // The directory around the folder, where a run's relative paths start.
  const TempDir& around() const { return around_; }

  // Breaks the folder as asked and returns where a run must put its files,
  // relative to around(): "out/", or "out/none/" for a folder that does not
  // exist.
  std::string breakAs(FolderBreakage breakage) {
    const std::string last = folder() + "/" + names_.back();
    switch (breakage) {
      case FolderBreakage::kMissingFolder:
        return "out/none/";
      case FolderBreakage::kLastIsDirectory:
        EXPECT_EQ(std::remove(last.c_str()), 0);
        EXPECT_EQ(mkdir(last.c_str(), 0755), 0);
        lastIsDirectory_ = true;
        break;
      case FolderBreakage::kReadOnly:
        EXPECT_EQ(chmod(folder().c_str(), 0555), 0);
        break;
      case FolderBreakage::kNone:
        break;
    }
    return "out/";
  }

  // Whether breakage refuses files to this process: permissions do not
  // stop the super-user.
  static bool refusesThisUser(FolderBreakage breakage) {
    return breakage != FolderBreakage::kReadOnly || geteuid() != 0;
  }

  // Every earlier file as it was (the directory still a directory), and no
  // other entry: no new file, no temporary.
  void expectAsTheyWere() const {
    EXPECT_EQ(filesIn(folder()), std::set<std::string>(names_.begin(), names_.end()));
    for (const std::string& name : names_) {
      const std::string path = folder() + "/" + name;
      if (lastIsDirectory_ && name == names_.back()) {
        EXPECT_TRUE(filesIn(path).empty()) << name;
      } else {
        EXPECT_EQ(readWholeFile(path), earlierText(name)) << name;
      }
    }
  }

 private:
  static std::string earlierText(const std::string& name) { return "earlier " + name + "\n"; }
  std::string folder() const { return around_.file("out"); }

  TempDir around_;
  std::vector<std::string> names_;
  bool lastIsDirectory_ = false;
};

#endif
