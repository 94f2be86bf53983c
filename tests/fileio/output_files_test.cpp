// Output files reached through symbolic links, files that cannot be
// replaced and are written in place, the folders checked before a run, and
// the base names that name no files; a writer that throws.
#include "fileio/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool holdsTemporary(const std::string& dir) {
  for (const std::string& name : filesIn(dir))
    if (name.find(".tmp.") != std::string::npos) return true;
  return false;
}

std::vector<OutputFile> oneFile(const std::string& path, const std::string& text) {
  return {{path, [text](std::FILE* file) {
             return std::fwrite(text.data(), 1, text.size(), file) == text.size();
           }}};
}

// Links from dir/out/ to a file: the data reach the file at the end of the
// chain, and every link stays a link.
TEST(OutputFiles, ALinkIsFollowedToTheFileItLeadsTo) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, its text
    std::string file;  // relative to dir, where the data must arrive
    bool fileExists;
  };
  const Case cases[] = {
      {"a relative link into another folder", {{"out/m.txt", "../real/m.txt"}}, "real/m.txt", true},
      {"a chain of links", {{"out/m.txt", "hop"}, {"out/hop", "../real/m.txt"}}, "real/m.txt", true},
      {"a dangling link", {{"out/m.txt", "../real/new.txt"}}, "real/new.txt", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    if (c.fileExists) writeTextFile(dir.file(c.file), "earlier\n");
    for (const auto& link : c.links)
      ASSERT_EQ(symlink(link.second.c_str(), dir.file(link.first).c_str()), 0);
    OutputFailure failure;
    ASSERT_TRUE(writeFilesTogether(oneFile(dir.file("out/m.txt"), "new\n"), &failure))
        << c.what << ": " << failure.text();
    EXPECT_EQ(readWholeFile(dir.file(c.file)), "new\n") << c.what;
    for (const auto& link : c.links) EXPECT_TRUE(isLink(dir.file(link.first))) << c.what;
    EXPECT_FALSE(holdsTemporary(dir.file("out")) || holdsTemporary(dir.file("real"))) << c.what;
  }
}

// Where a link cannot be followed to a file that can be made, nothing is
// written and the failure names the file the temporary was to replace.
TEST(OutputFiles, ALinkThatLeadsNowhereWritableIsRefused) {
  TempDir dir;
  ASSERT_EQ(symlink("none/m.txt", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
  struct Case {
    std::string path;
    std::string failedPath;
    int errnum;
  };
  const Case cases[] = {{dir.file("dangling"), dir.file("none/m.txt"), ENOENT},
                        {dir.file("loop"), dir.file("loop"), ELOOP}};
  for (const Case& c : cases) {
    for (bool checkFirst : {true, false}) {
      OutputFailure failure;
      if (checkFirst) {
        EXPECT_FALSE(checkOutputFolders({dir.file("fine"), c.path}, &failure)) << c.path;
      } else {
        EXPECT_FALSE(writeFilesTogether(oneFile(c.path, "new\n"), &failure)) << c.path;
      }
      EXPECT_EQ(failure.step, OutputFailure::kOpen);
      EXPECT_EQ(failure.path, c.failedPath);
      EXPECT_EQ(failure.errnum, c.errnum);
    }
  }
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"dangling", "loop"}));
}

// A device or a FIFO is written in place: its write failure is a failure
// of the set, and the other files of the set are not renamed.
TEST(OutputFiles, FilesThatAreNotRegularAreWrittenInPlace) {
  TempDir dir;
  ASSERT_EQ(symlink("/dev/null", dir.file("null").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", dir.file("full").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  OutputFailure failure;
  EXPECT_TRUE(writeFilesTogether(oneFile(dir.file("null"), "new\n"), &failure)) << failure.text();

  std::vector<OutputFile> files = oneFile(dir.file("first"), "first\n");
  files.push_back(oneFile(dir.file("full"), "new\n")[0]);
  EXPECT_FALSE(writeFilesTogether(files, &failure));
  EXPECT_EQ(failure.step, OutputFailure::kWrite);
  EXPECT_EQ(failure.path, dir.file("full"));
  EXPECT_EQ(failure.errnum, ENOSPC);

  std::string received;
  std::thread reader([&] { received = readWholeFile(dir.file("fifo")); });
  EXPECT_TRUE(writeFilesTogether(oneFile(dir.file("fifo"), "through the pipe\n"), &failure));
  reader.join();
  EXPECT_EQ(received, "through the pipe\n");

  EXPECT_TRUE(isLink(dir.file("null")) && isLink(dir.file("full")));
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"null", "full", "fifo"}));
}

TEST(OutputFiles, FoldersAreCheckedBeforeAnyFileIsWritten) {
  TempDir dir;
  writeTextFile(dir.file("file"), "");
  ASSERT_EQ(mkdir(dir.file("closed").c_str(), 0555), 0);
  ASSERT_EQ(symlink("/dev/null", dir.file("null").c_str()), 0);
  // A file written in place needs no folder that takes new files.
  EXPECT_TRUE(checkOutputFolders({dir.file("new"), dir.file("null"), "relative"}, nullptr));
  struct Case {
    std::string path;
    int errnum;
  };
  std::vector<Case> cases = {{dir.file("none/m"), ENOENT}, {dir.file("file/m"), ENOTDIR}};
  if (geteuid() != 0) cases.push_back({dir.file("closed/m"), EACCES});  // not for the super-user
  for (const Case& c : cases) {
    OutputFailure failure;
    EXPECT_FALSE(checkOutputFolders({dir.file("new"), c.path}, &failure)) << c.path;
    EXPECT_EQ(failure.path, c.path);
    EXPECT_EQ(failure.errnum, c.errnum) << c.path;
  }
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"file", "closed", "null"}));
}

TEST(OutputFiles, BaseNamesThatNameNoFilesOfTheirOwnAreFaulted) {
  EXPECT_STREQ(baseNameFault(""), "is empty");
  EXPECT_STREQ(baseNameFault("out/"), "ends in \"/\", which names a folder");
  EXPECT_EQ(baseNameFault("out/m"), nullptr);
  EXPECT_EQ(baseNameFault("m"), nullptr);
}

// A writer that throws: the exception comes through, and the folder holds
// what it held before, without a temporary.
OutputFile textFile(const std::string& path, const std::string& text) {
  return {path, [text](std::FILE* stream) { return std::fputs(text.c_str(), stream) >= 0; }};
}

TEST(WriteFilesTogether, AWriterThatThrowsLeavesTheEarlierFilesAndNoTemporary) {
  TempDir dir;
  writeTextFile(dir.file("a"), "old a\n");
  const OutputFile throwing = {dir.file("c"), [](std::FILE* stream) -> bool {
                                 std::fputs("half of c", stream);
                                 throw std::bad_alloc();
                               }};
  // The first file written, the second written and the third throwing,
  // and the first throwing.
  const std::vector<std::vector<OutputFile>> sets = {
      {textFile(dir.file("a"), "new a\n"), textFile(dir.file("b"), "new b\n"), throwing},
      {throwing, textFile(dir.file("a"), "new a\n")}};
  for (const std::vector<OutputFile>& files : sets) {
    OutputFailure failure;
    EXPECT_THROW(writeFilesTogether(files, &failure), std::bad_alloc);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"a"});
    EXPECT_EQ(readWholeFile(dir.file("a")), "old a\n");
  }
}

}  // namespace
