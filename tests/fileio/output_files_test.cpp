// A set of output files whose writer throws: the exception comes through,
// and the folder holds what it held before, without a temporary.
#include "fileio/output_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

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
