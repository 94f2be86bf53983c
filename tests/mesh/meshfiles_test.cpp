// Reading and writing the three mesh files: reader codes and load messages,
// line handling, path limits, storage failures, unused nodes and the listings
// written by save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/alloc_failure.h"
#include "mesh/bemmesh.h"
#include "mesh/mesh_test_support.h"
#include "support/temp_dir.h"

namespace {

// The values are used as numbers: they index kLoadMessage and the extension arrays, and readerCode
// counts up from kInfo to run the readers in load order. Reordering them means reordering those
// arrays too.
enum Reader { kInfo, kElements, kCoords };

// The exact text load prints on standard output when a reader refuses its file, indexed by Reader.
// The details go to standard error, so the tests compare the two streams separately.
const std::string kLoadMessage[] = {"mesh: failed to load info file\n",
                                    "mesh: failed to load element file\n",
                                    "mesh: failed to load coord. file\n"};

// The start of the line that follows a load message.
std::string loadProblemPrefix(const std::string& base, Reader reader) {
  // Same order as Reader, so that kElements (1) picks "bee".
  const char* extensions[] = {"bei", "bee", "bec"};
  return "mesh: " + base + "." + extensions[reader] + ", ";
}

// The code of the given reader on the files at base, the readers before it
// having succeeded on the same mesh.
int readerCode(const std::string& base, Reader reader) {
  // The conductivity passed here has no bearing on the codes; one mesh carries what an earlier
  // reader stored on to the next.
  BEMesh mesh(0.2);
  const char* extensions[] = {"bei", "bee", "bec"};
  // For kCoords this runs info, elements and coordinates in turn and returns the third code. The
  // later readers depend on the counts and storage the info reader sets up, so they cannot be
  // called on an empty mesh instead.
  for (int r = kInfo; r <= reader; ++r) {
    FILE* f = BEMesh::openInput(base.c_str(), extensions[r]);
    const int code = r == kInfo ? mesh.readInfo(f) : r == kElements ? mesh.readElements(f)
                                                                     : mesh.readCoords(f);
    // A file that did not open reaches the reader as null, which it answers with code 1, but
    // fclose must not be given null.
    if (f) std::fclose(f);
    if (r == reader) return code;
    // No case expects -1, so a failure in an earlier reader cannot pass for the code under test.
    if (code != 0) return -1;
  }
  return -1;
}

// Filled by position in the tables below, so the order of the fields matters.
struct BrokenCase {
  Reader reader;
  std::string oldLine;      // line of nested3 to replace; "" replaces the whole file
  std::string replacement;  // with its own line ends
  int code;
};

// Returns a reference into the caller's text, so assigning to the result changes that MeshText.
std::string& fileOf(MeshText& text, Reader reader) {
  return reader == kInfo ? text.bei : reader == kElements ? text.bee : text.bec;
}

// Damages just one file of a valid mesh, so a failure can be put down to that file. An empty
// replacement for a named line removes the line altogether.
MeshText broken(const BrokenCase& c) {
  MeshText text = nested3Text();
  std::string& file = fileOf(text, c.reader);
  file = c.oldLine.empty() ? c.replacement : replaceLine(file, c.oldLine, c.replacement);
  return text;
}

// load returns 1 whatever went wrong, so the code itself is visible only by calling the readers
// directly. Each case therefore runs twice: through readerCode for the number and through load for
// the messages.
TEST(MeshFiles, EveryReaderCodeEndsInItsFilesLoadMessage) {
  // Codes are numbered per reader, so 2 means something different in each group. Some cases rest
  // on arithmetic: the boundaries' element counts must add up to the header's, and with "3 3 3 2"
  // they give 4 + 4 + 3 = 11 instead of 12, code 11. Element node numbers run from 1 to 10 here,
  // so 0 and 11 both give code 5. 99999999999 does not fit a 32-bit int and is refused like a
  // field that is no number.
  const BrokenCase cases[] = {
      {kInfo, "", "# no data line\n\n", 1},
      {kInfo, "3 12 10 3", "3 12 10\n", 2},
      {kInfo, "3 12 10 3", "3 12 x 3\n", 2},
      {kInfo, "3 12 10 3", "3 99999999999 10 3\n", 2},
      {kInfo, "3 12 10 3", "3 12 -99999999999 3\n", 2},
      {kInfo, "3 12 10 3", " # a blank first makes this a data line\n3 12 10 3\n", 2},
      {kInfo, "3 12 10 3", "0 12 10 3\n", 3},
      {kInfo, "3 12 10 3", "3 -12 10 3\n", 3},
      {kInfo, "3 12 10 3", "3 12 0 3\n", 3},
      {kInfo, "3 12 10 3", "3 12 10 4\n", 4},
      {kInfo, "3 12 10 3", "32 12 10 3\n", 5},
      {kInfo, "3 4 3 2", "", 5},
      {kInfo, "2 4 2 1", "2 4 2\n", 6},
      {kInfo, "2 4 2 1", "2 99999999999 2 1\n", 6},
      {kInfo, "1 4 1 0", "0 4 1 0\n", 7},
      {kInfo, "2 4 2 1", "3 4 2 1\n", 7},
      {kInfo, "2 4 2 1", "2 0 2 1\n", 8},
      {kInfo, "2 4 2 1", "2 4 20 1\n", 9},
      {kInfo, "2 4 2 1", "2 4 -1 1\n", 9},
      {kInfo, "2 4 2 1", "2 4 2 20\n", 10},
      {kInfo, "2 4 2 1", "2 4 2 -1\n", 10},
      {kInfo, "3 4 3 2", "3 3 3 2\n", 11},
      {kInfo, "3 12 10 3", "3 13 10 3\n", 11},
      {kElements, "12 8 10 9", "", 1},
      {kElements, "5 5 6 7", "x 5 6 7\n", 2},
      {kElements, "5 5 6 7", "99999999999 5 6 7\n", 2},
      {kElements, "5 5 6 7", "   \n5 5 6 7\n", 2},
      {kElements, "5 5 6 7", "6 5 6 7\n", 3},
      {kElements, "5 5 6 7", "5 5 6\n", 4},
      {kElements, "5 5 6 7", "5 5 6 x\n", 4},
      {kElements, "5 5 6 7", "5 5 6 99999999999\n", 4},
      {kElements, "5 5 6 7", "5 5 6 0\n", 5},
      {kElements, "5 5 6 7", "5 5 6 11\n", 5},
      {kElements, "5 5 6 7", "5 -1 6 7\n", 5},
      {kCoords, "10 10 100 -10", "", 1},
      {kCoords, "3 3 30 -3", "3 3 30\n", 2},
      {kCoords, "3 3 30 -3", "3 3 x -3\n", 2},
      {kCoords, "3 3 30 -3", "4 3 30 -3\n", 3},
      {kCoords, "2 2 20 -2", "2.5 2 20 -2\n", 3},
  };
  TempDir dir;
  for (const BrokenCase& c : cases) {
    // The files of the previous case are overwritten, since the base name within the directory
    // stays the same.
    const std::string base = writeMesh(dir, broken(c));
    const std::string what = std::to_string(c.reader) + ": " + c.replacement;
    EXPECT_EQ(readerCode(base, c.reader), c.code) << what;
    // A new mesh, so nothing an earlier case stored can influence this load.
    BEMesh mesh(0.2);
    const LoadResult result = loadCaptured(mesh, base);
    EXPECT_EQ(result.status, 1) << what;
    EXPECT_EQ(result.out, kLoadMessage[c.reader]) << what;
    // rfind with position 0 tests whether the text starts with the prefix. Only the start is
    // compared here; the wording after it is checked in the next test.
    EXPECT_EQ(result.err.rfind(loadProblemPrefix(base, c.reader), 0), 0u) << what << result.err;
  }
}

// After the load message, a line names the file, the line the reader stopped
// at and what it found wrong there.
TEST(MeshFiles, ALoadFailureNamesTheLineAndTheProblem) {
  struct Case {
    Reader reader;
    std::string oldLine;
    std::string replacement;
    std::string problem;  // after "mesh: BASE.ext, "
  };
  const Case cases[] = {
      {kInfo, "", "# no data line\n\n", "line 2: no data line"},
      {kInfo, "2 4 2 1", "2 4 20 1\n", "line 5: an inner region outside 0..19"},
      {kElements, "5 5 6 7", "5 5 6 11\n", "line 6: a node number outside 1 to the number of nodes"},
      {kCoords, "3 3 30 -3", "3 3 nan -3\n", "line 4: node 3 has a coordinate that is not a finite number"},
      {kCoords, "3 3 30 -3", "3 3 1e400 -3\n", "line 4: node 3 has a coordinate that is not a finite number"},
      {kCoords, "3 3 30 -3", "3 -inf 30 -3\n", "line 4: node 3 has a coordinate that is not a finite number"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The code is left at 0 because broken() does not look at it.
    const std::string base = writeMesh(dir, broken({c.reader, c.oldLine, c.replacement, 0}));
    BEMesh mesh(0.2);
    const LoadResult result = loadCaptured(mesh, base);
    EXPECT_EQ(result.status, 1) << c.replacement;
    EXPECT_EQ(result.out, kLoadMessage[c.reader]);
    EXPECT_EQ(result.err, loadProblemPrefix(base, c.reader) + c.problem + "\n");
  }
}

// A header that claims more records than the other files can hold gets no
// storage, and the short file is the one that fails.
TEST(MeshFiles, AFileShorterThanTheHeaderFailsItselfWithoutStorage) {
  struct Case {
    std::string header;     // replaces "3 12 10 3"
    std::string boundaries; // replaces the three boundary lines; "" keeps them
    Reader shortFile;
    std::string problem;
  };
  const Case cases[] = {
      {"3 12 100000000 3", "", kCoords, "line 11: the file ends after 10 of the header's 100000000 nodes"},
      {"1 100000000 10 3", "1 100000000 1 0\n", kElements,
       "line 13: the file ends after 12 of the header's 100000000 elements"},
      {"1 100000000 10 3", "1 100000000 1 0\n", kElements, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    MeshText text = nested3Text();
    text.bei = replaceLine(text.bei, "3 12 10 3", c.header + "\n");
    if (!c.boundaries.empty()) {
      // One boundary takes over all 100000000 elements. Were the three boundaries kept, their
      // counts would still add up to 12 and the info reader would refuse the file before its
      // length mattered.
      text.bei = replaceLine(text.bei, "1 4 1 0", c.boundaries);
      text.bei = replaceLine(text.bei, "2 4 2 1", "");
      text.bei = replaceLine(text.bei, "3 4 3 2", "");
    }
    if (c.problem.empty()) text.bee = replaceLine(text.bee, "5 5 6 7", "5 5 6 x\n");
    const std::string base = writeMesh(dir, text);
    BEMesh mesh(0.2);
    const LoadResult result = loadCaptured(mesh, base);
    EXPECT_EQ(result.status, 1) << c.header;
    // Null pointers show that the claimed counts led to no allocation, even for the coordinates in
    // the cases where only the element count is huge.
    EXPECT_EQ(mesh.m_coord, nullptr);
    EXPECT_EQ(mesh.m_elem, nullptr);
    EXPECT_EQ(result.out, kLoadMessage[c.shortFile]);
    // A bad line before the end is reported as it would be with storage.
    const std::string problem =
        c.problem.empty() ? "line 6: a node number is missing or not an integer" : c.problem;
    EXPECT_EQ(result.err, loadProblemPrefix(base, c.shortFile) + problem + "\n");
  }
}

// A null file gives the same code 1 as a file without a data line. The element and coordinate
// readers are tried on a loaded mesh, so the result comes from the null file and not from missing
// storage.
TEST(MeshFiles, ReadersWithoutAFile) {
  BEMesh mesh(0.2);
  EXPECT_EQ(mesh.readInfo(nullptr), 1);
  EXPECT_EQ(BEMesh::nextDataLine(nullptr), nullptr);
  LoadedMesh loaded(nested3Text());
  EXPECT_EQ(loaded.mesh.readElements(nullptr), 1);
  EXPECT_EQ(loaded.mesh.readCoords(nullptr), 1);
}

TEST(MeshFiles, LoadFillsEveryMemberAndKeepsTheConductivities) {
  TempDir dir;
  BEMesh mesh(0.5);
  const LoadResult result = loadCaptured(mesh, writeMesh(dir, nested3Text()));
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(mesh.m_bnum, 3);
  EXPECT_EQ(mesh.m_enum, 12);
  EXPECT_EQ(mesh.m_cnum, 10);
  EXPECT_EQ(mesh.m_node_per_elem, 3);
  // First element, element count, inner region, outer region. The first elements are running sums
  // of the counts: 0, 0 + 4 = 4, 4 + 4 = 8.
  const int records[3][4] = {{0, 4, 1, 0}, {4, 4, 2, 1}, {8, 4, 3, 2}};
  for (int b = 0; b < 3; ++b) {
    const BEBoundary& r = mesh.m_bndlist[b];
    EXPECT_EQ(std::vector<int>({r.first_elem, r.num_elem, r.inner_region, r.outer_region}),
              std::vector<int>(records[b], records[b] + 4));
  }
  // One bitmask per node, with bit b set when an element of boundary b uses the node. Node 0 has 5
  // = 1 + 4, being shared by boundaries 0 and 2; node 7 has 6 = 2 + 4, shared by boundaries 1 and
  // 2.
  EXPECT_EQ(std::vector<int32_t>(mesh.m_bndinfo, mesh.m_bndinfo + 10),
            (std::vector<int32_t>{5, 1, 1, 1, 2, 2, 2, 6, 4, 4}));
  // Node numbers are stored from 0 in the order of the file: "12 8 10 9" becomes 7, 9, 8 in row
  // 11.
  EXPECT_EQ(std::vector<int>(mesh.m_elem[11], mesh.m_elem[11] + 3), (std::vector<int>{7, 9, 8}));
  // Coordinates lie in one flat array, three per node, so node index 9 occupies 27 to 29.
  EXPECT_EQ(std::vector<double>(mesh.m_coord + 27, mesh.m_coord + 30),
            (std::vector<double>{10, 100, -10}));
  // Region 0 has conductivity 0, while the constructor's value is still in place for region 19,
  // the last one a boundary may name.
  EXPECT_EQ(mesh.m_sigma[0], 0.0);
  EXPECT_EQ(mesh.m_sigma[19], 0.5);
}

struct OpenCase {
  const char* missing;
  const char* message;
};

// The files are opened in the order bei, bee, bec. A null base name fails at the first of them and
// so gives the info file's message.
TEST(MeshFiles, AMissingFileStopsTheLoadWithItsOpenMessage) {
  const OpenCase cases[] = {{"bei", "mesh: failed to open info file\n"},
                            {"bee", "mesh: failed to open element file\n"},
                            {"bec", "mesh: failed to open coord. file\n"}};
  for (const OpenCase& c : cases) {
    TempDir dir;
    const std::string base = writeMesh(dir, nested3Text());
    unlink((base + "." + c.missing).c_str());
    BEMesh mesh(0.2);
    const LoadResult result = loadCaptured(mesh, base);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.message);
  }
  BEMesh mesh(0.2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(mesh.load(nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "mesh: failed to open info file\n");
  EXPECT_EQ(BEMesh::openInput("x", nullptr), nullptr);
  EXPECT_EQ(BEMesh::openOutput(nullptr, "bei"), nullptr);
}

// Before every line of the texts a comment line, an empty line and a line
// holding only a carriage return, and every line ending in CR-LF.
std::string decorated(const std::string& text) {
  std::string out;
  // Every line of the text must end in a line feed. Without one, find returns npos, end + 1 wraps
  // to 0 and the loop starts again from the beginning. As an example, "1 2\n" turns into "#
  // comment\n\n\r\n1 2\r\n", and the closing "#\n" is added once after the loop.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    out += "# comment\n\n\r\n" + text.substr(start, end - start) + "\r\n";
    start = end + 1;
  }
  return out + "#\n";
}

// Joins the three saved files into one string, so two meshes can be compared in a single check.
// Reals are written with six significant digits, so smaller differences do not show.
std::string savedListing(BEMesh& mesh, const TempDir& dir, const std::string& name) {
  const std::string base = dir.file(name);
  EXPECT_EQ(mesh.save(base.c_str()), 0);
  return readWholeFile(base + ".bei") + readWholeFile(base + ".bee") +
         readWholeFile(base + ".bec");
}

TEST(MeshLines, CommentsEmptyLinesAndCarriageReturnsAreAccepted) {
  const MeshText plain = nested3Text();
  LoadedMesh reference(plain);
  LoadedMesh loaded({decorated(plain.bei), decorated(plain.bee), decorated(plain.bec)});
  TempDir out;
  // The names must differ, because both meshes are saved into the same directory.
  EXPECT_EQ(savedListing(loaded.mesh, out, "decorated"), savedListing(reference.mesh, out, "plain"));
}

// Each reader stops once it has the 3 boundaries, 12 elements or 10 nodes the header announces, so
// lines that would be refused earlier in the file do no harm here.
TEST(MeshLines, NothingAfterTheLastNeededDataLineIsRead) {
  MeshText text = nested3Text();
  text.bei += "4 x y\nnot a mesh\n";
  text.bee += "13 1 2\ngarbage";
  text.bec += "11 oops\n";
  LoadedMesh loaded(text);
  EXPECT_EQ(loaded.mesh.numBoundaries(), 3);
}

TEST(MeshLines, TextAfterTheLastNeededFieldIsIgnored) {
  MeshText text = nested3Text();
  text.bei = replaceLine(text.bei, "3 12 10 3", "3 12 10 3 boundaries elements nodes\n");
  text.bei = replaceLine(text.bei, "1 4 1 0", "1 4 1 0 0.33\n");
  // Surplus node numbers on an element line are neither stored nor marked.
  text.bee = replaceLine(text.bee, "1 1 2 3", "1 1 2 3 9 10 x\n");
  text.bec = replaceLine(text.bec, "4 4 40 -4", "4 4 40 -4 5 extra\n");
  LoadedMesh loaded(text);
  EXPECT_EQ(std::vector<int>(loaded.mesh.m_elem[0], loaded.mesh.m_elem[0] + 3),
            (std::vector<int>{0, 1, 2}));
  // Had the surplus 9 and 10 on the first element line been marked, bit 0 would be set for these
  // two nodes and the masks would be 5 instead of 4.
  EXPECT_EQ(loaded.mesh.m_bndinfo[8], 4);
  EXPECT_EQ(loaded.mesh.m_bndinfo[9], 4);
}

// The leading number of a coordinate line is read as a real and must equal the expected node
// number, so "2e0" passes for node 2 while "2.5" gives code 3 in the table of reader codes.
TEST(MeshLines, CoordinateNodeNumbersAreRealsComparedExactly) {
  for (const char* line : {"2.0 2 20 -2", "2e0 2 20 -2", "+2 2 20 -2", "  2 2 20 -2"}) {
    MeshText text = nested3Text();
    text.bec = replaceLine(text.bec, "2 2 20 -2", std::string(line) + "\n");
    LoadedMesh loaded(text);
    double x, y, z;
    loaded.mesh.getNodeCoord(1, x, y, z);
    EXPECT_EQ(y, 20.0) << line;
  }
}

// A reader that cut long lines into pieces would fail here: the second piece of the comment no
// longer starts with "#" and would count as data, as would a piece made only of blanks.
TEST(MeshLines, LinesOfAnyLengthAreOneLine) {
  TempDir dir;
  const std::string longComment = "#" + std::string(100000, 'c') + "\n";
  MeshText text = nested3Text();
  text.bei = longComment + text.bei;
  text.bee = replaceLine(text.bee, "1 1 2 3", "1 1 2 3" + std::string(5000, ' ') + "\n");
  text.bec = longComment + text.bec;
  EXPECT_EQ(readerCode(writeMesh(dir, text), kCoords), 0);
  BEMesh mesh(0.2);
  EXPECT_EQ(loadCaptured(mesh, writeMesh(dir, text)).status, 0);
}

// Each boundary needs its own bit in the int32_t node mask. The thirty-first uses bit 30, the
// highest below the sign bit, and a thirty-second would need the sign bit itself. Node index 92 is
// the last of 31 x 3 = 93 nodes.
TEST(MeshFiles, ThirtyOneBoundariesLoadAndThirtyTwoDoNot) {
  LoadedMesh loaded(stackedText(31));
  BEMesh& mesh = loaded.mesh;
  EXPECT_EQ(mesh.numBoundaries(), 31);
  EXPECT_EQ(mesh.m_bndinfo[92], 1 << 30);
  EXPECT_EQ(mesh.numBndNodes(30), 3);
  EXPECT_EQ(mesh.m_bndlist[30].first_elem, 30);
  TempDir dir;
  const std::string base = writeMesh(dir, stackedText(32));
  EXPECT_EQ(readerCode(base, kInfo), 5);
  BEMesh refused(0.2);
  const LoadResult result = loadCaptured(refused, base);
  EXPECT_EQ(result.out, kLoadMessage[kInfo]);
  EXPECT_EQ(result.err,
            loadProblemPrefix(base, kInfo) +
                "line 1: 32 or more boundaries, or the file ends before every boundary's line\n");
}

// A directory whose files are reached through a name padded with slashes to
// exactly length characters: dir//...//mesh.
std::string paddedName(const TempDir& dir, size_t length) {
  // The length must be at least that of the directory path plus these 5 characters, since the
  // subtraction is unsigned and would wrap to a huge count of slashes. Repeated slashes in a path
  // act as one, so the padded name reaches the same files.
  const std::string stem = "/mesh";
  return dir.path() + std::string(length - dir.path().size() - stem.size(), '/') + stem;
}

TEST(MeshPaths, APathThatFitsIsOpenedAndALongerOneIsNeverCut) {
  TempDir dir;
  writeMesh(dir, nested3Text());
  // 4091 + ".bei" is 4095 characters: the longest path the buffer holds.
  BEMesh fits(0.2);
  const LoadResult loaded = loadCaptured(fits, paddedName(dir, 4091));
  EXPECT_EQ(loaded.status, 0) << loaded.out;
  // One character more: cutting would give dir//...//mesh.be, which exists.
  writeTextFile(dir.file("mesh.be"), nested3Text().bei);
  const std::string tooLong = paddedName(dir, 4092);
  EXPECT_EQ(BEMesh::openInput(tooLong.c_str(), "bei"), nullptr);
  EXPECT_EQ(BEMesh::openOutput(tooLong.c_str(), "bei"), nullptr);
  BEMesh refused(0.2);
  const LoadResult result = loadCaptured(refused, tooLong);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "mesh: failed to open info file\n");
  EXPECT_EQ(result.err, "mesh: " + tooLong + ".bei: " + std::strerror(ENAMETOOLONG) + "\n");
  // save neither cuts: the existing cut path keeps its content.
  testing::internal::CaptureStdout();
  // Saves the mesh that did load, so the refusal can only come from the path.
  EXPECT_EQ(fits.save(tooLong.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "mesh: failed to open info file\n");
  EXPECT_EQ(readWholeFile(dir.file("mesh.be")), nested3Text().bei);
}

TEST(MeshStorage, HeaderCountsBeyondTheMachine) {
  // 3 x 2147483647 coordinates overflow an int; 2147483647 element rows cannot
  // be held either. The info reader on its own cannot provide the storage;
  // a load finds the short file first.
  struct Case {
    MeshText text;
    Reader shortFile;
  };
  // Each file is consistent in itself, with the boundary's element count equal to the header's, so
  // the info reader gets as far as asking for storage and returns 12. In the second case the
  // coordinate file is short as well, with 1 of 3 nodes, but the element file is reported first.
  const Case cases[] = {
      {{"1 1 2147483647 3\n1 1 1 0\n", "1 1 2 3\n", "1 0 0 0\n"}, kCoords},
      {{"1 2147483647 3 3\n1 2147483647 1 0\n", "1 1 2 3\n", "1 0 0 0\n"}, kElements},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string base = writeMesh(dir, c.text);
    EXPECT_EQ(readerCode(base, kInfo), 12) << c.text.bei;
    BEMesh mesh(0.2);
    const LoadResult result = loadCaptured(mesh, base);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kLoadMessage[c.shortFile]) << result.err;
  }
}

TEST(MeshStorage, EveryFailedAllocationOfTheInfoReaderFailsTheLoadWithoutALeak) {
  TempDir dir;
  const std::string base = writeMesh(dir, nested3Text());
  int skip = 0;
  // Round skip lets that many array allocations succeed and fails the next one. Rounds 0 to 15
  // each hit a different allocation; in round 16 the load finishes before the failure is due,
  // which ends the loop.
  for (;; ++skip) {
    BEMesh mesh(0.2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    failArrayAllocationAfter(skip);
    const int status = mesh.load(base.c_str());
    // Switches the failure off again and tells whether it struck, which decides what the load
    // should have returned and printed.
    const bool failed = endArrayAllocationFailure();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, failed ? 1 : 0) << skip;
    EXPECT_EQ(out, failed ? kLoadMessage[kInfo] : "") << skip;
    EXPECT_EQ(err, failed ? loadProblemPrefix(base, kInfo) +
                                "line 3: the header's counts ask for more memory than can be had\n"
                          : "")
        << skip;
    // The first load without a failure has passed every allocation, so skip now equals their
    // number: 1 + 1 + 1 + 12 + 1 = 16.
    if (!failed) break;
  }
  // Records, coordinates, the row table, 12 rows and the bitmask.
  EXPECT_EQ(skip, 16);
}

TEST(MeshUnusedNodes, TwoOrMoreBoundariesRefuseANodeNoElementUses) {
  MeshText text = nested3Text();
  // The header now claims 12 nodes, and the last three elements use node 12 in place of node 10.
  // That leaves nodes 10 and 11 unused, and the message names the lower one, counted from 1 as in
  // the files.
  text.bei = replaceLine(text.bei, "3 12 10 3", "3 12 12 3\n");
  text.bee = replaceLine(text.bee, "10 1 10 8", "10 1 12 8\n");
  text.bee = replaceLine(text.bee, "11 1 9 10", "11 1 9 12\n");
  text.bee = replaceLine(text.bee, "12 8 10 9", "12 8 12 9\n");
  text.bec += "11 11 110 -11\n12 12 120 -12\n";
  TempDir dir;
  const std::string base = writeMesh(dir, text);
  BEMesh mesh(0.2);
  const LoadResult result = loadCaptured(mesh, base);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kLoadMessage[kElements]);
  EXPECT_EQ(result.err, "mesh: node 10 is used by no element\n");
  // A broken coordinate file is reported first.
  text.bec = replaceLine(text.bec, "12 12 120 -12", "");
  BEMesh truncated(0.2);
  const std::string truncatedBase = writeMesh(dir, text);
  const LoadResult short_ = loadCaptured(truncated, truncatedBase);
  EXPECT_EQ(short_.out, kLoadMessage[kCoords]);
  EXPECT_EQ(short_.err, loadProblemPrefix(truncatedBase, kCoords) +
                            "line 12: the file ends after 11 of the header's 12 nodes\n");
}

// Node 4 belongs to no element and keeps an empty mask, which is accepted when there is just one
// boundary.
TEST(MeshUnusedNodes, ASingleBoundaryAcceptsThem) {
  LoadedMesh loaded({"1 1 4 3\n1 1 1 0\n", "1 1 2 3\n", "1 0 0 0\n2 1 0 0\n3 0 1 0\n4 9 9 9\n"});
  EXPECT_EQ(loaded.mesh.numNodes(), 4);
  EXPECT_EQ(loaded.mesh.m_bndinfo[3], 0);
}

// The listings number boundaries, elements and nodes from 0 at the start of each line, whereas the
// nodes inside an element line stay numbered from 1. They are not input for load, whose info
// reader refuses a first boundary numbered 0 with code 7.
TEST(MeshSave, WritesTheThreeListings) {
  MeshText text = nested3Text();
  text.bec = replaceLine(text.bec, "3 3 30 -3", "3 3.14159265 1234567 -0.000012345\n");
  LoadedMesh loaded(text);
  // Region 1 lies inside boundary 0 and outside boundary 1, so its conductivity must appear in
  // both of their lines. Each region number is followed by its conductivity in brackets.
  loaded.mesh.m_sigma[1] = 1.0 / 3;
  TempDir dir;
  const std::string base = dir.file("out");
  ASSERT_EQ(loaded.mesh.save(base.c_str()), 0);
  EXPECT_EQ(readWholeFile(base + ".bei"),
            "3 12 10 3\n"
            "0 4 1 (0.333333) 0 (0)\n"
            "1 4 2 (0.2) 1 (0.333333)\n"
            "2 4 3 (0.2) 2 (0.2)\n");
  const std::string bee = readWholeFile(base + ".bee");
  // Two lines of 8 characters each at the start and two of 10 at the end, so both ends of the
  // element loop are checked.
  EXPECT_EQ(bee.substr(0, 16), "0 1 2 3\n1 1 4 2\n");
  EXPECT_EQ(bee.substr(bee.size() - 20), "10 1 9 10\n11 8 10 9\n");
  EXPECT_EQ(readWholeFile(base + ".bec"),
            "0 1 10 -1\n1 2 20 -2\n2 3.14159 1.23457e+06 -1.2345e-05\n3 4 40 -4\n"
            "4 5 50 -5\n5 6 60 -6\n6 7 70 -7\n7 8 80 -8\n8 9 90 -9\n9 10 100 -10\n");
}

struct SaveCase {
  const char* blocked;
  const char* message;
  std::vector<std::string> written;
};

// A missing path and a directory both give false, so the directory put in the way does not pass
// for a written file.
bool isRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A directory cannot be opened for writing even by a privileged user, so the test does not depend
// on file permissions.
TEST(MeshSave, StopsAtTheFirstFileThatCannotBeWritten) {
  const SaveCase cases[] = {{"bei", "mesh: failed to open info file\n", {}},
                            {"bee", "mesh: failed to open element file\n", {"bei"}},
                            {"bec", "mesh: failed to open coord. file\n", {"bei", "bee"}}};
  LoadedMesh loaded(nested3Text());
  for (const SaveCase& c : cases) {
    // A new directory for each case, since files left by an earlier one would look as if this save
    // had written them.
    TempDir dir;
    const std::string base = dir.file("out");
    // A directory in the way of the file.
    ASSERT_EQ(mkdir((base + "." + c.blocked).c_str(), 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(loaded.mesh.save(base.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    // Files before the blocked one must exist and those after it must not: save neither removes
    // what it has written nor goes on past the failure.
    for (const char* ext : {"bei", "bee", "bec"}) {
      const bool expected = std::find(c.written.begin(), c.written.end(), ext) != c.written.end();
      EXPECT_EQ(isRegularFile(base + "." + ext), expected) << c.blocked << " " << ext;
    }
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(loaded.mesh.save(nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "mesh: failed to open info file\n");
}

}  // namespace
