// Broken inputs, program by program: each table case names what is broken,
// and the run must end with its exit status, print a line that begins with
// the expected message, and leave the files of its directory as they were
// (no file created, none changed), apart from the outputs a sound run
// writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Files = std::map<std::string, std::string>;  // name -> contents

// One row of a test table. A status of 0 is allowed too: such rows hold input at the edge of what
// is accepted, and their message is a line of the normal report or a warning. With written left
// empty, the directory must come out of the run exactly as it went in.
struct BrokenInput {
  const char* name;  // what is broken
  Files files;       // written into the case's directory before the run
  std::vector<std::string> args;
  int status;
  std::string message;               // the start of a line of standard output or error
  std::set<std::string> written{};   // files the run may create or replace
};

// Takes a snapshot keyed by file name, so that comparing two of them with == shows a file that was
// added, removed or changed. Only names and contents count: a file rewritten with the same text
// looks unchanged.
Files contentsOf(const std::string& dir) {
  Files files;
  for (const std::string& name : filesIn(dir)) files[name] = readWholeFile(dir + "/" + name);
  return files;
}

// Compares start with the raw text at the beginning of each line. Because the comparison does not
// stop at a line end, a message with "\n" inside matches several consecutive lines, which the
// surflead cases use to check a summary and the details below it. Text shorter than start simply
// compares unequal, and empty text gives false.
bool hasLineStartingWith(const std::string& text, const std::string& start) {
  size_t line = 0;
  while (line < text.size()) {
    if (text.compare(line, start.size(), start) == 0) return true;
    const size_t end = text.find('\n', line);
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return false;
}

// Runs every case in a directory of its own that holds the common files
// (set up by prepare) and the case's files.
template <typename Prepare>
void expectRefusals(const char* program, const std::vector<BrokenInput>& cases,
                    Prepare prepare) {
  // A fresh directory for each case keeps the outputs of one run from being taken for those of the
  // next.
  for (const BrokenInput& c : cases) {
    TempDir dir;
    prepare(dir);
    // The case's files come after the common ones, so a case replaces a sound d.txt just by giving
    // its own. The snapshot has to follow both steps, or the test's own files would count as
    // created by the program.
    for (const auto& file : c.files) writeTextFile(dir.file(file.first), file.second);
    const Files before = contentsOf(dir.path());
    const ProgramRun run =
        runProgram(std::string(SURFCOEF_BUILD_DIR "/") + program, program, c.args, dir.path());
    // EXPECT rather than ASSERT, so that one failing row does not hide the rows after it. The
    // output is added to the failure text because the directory is gone by the time someone reads
    // it.
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
    // The message may be on either stream, but it must begin a line there; finding it in the
    // middle of a line is not enough.
    EXPECT_TRUE(hasLineStartingWith(run.out, c.message) || hasLineStartingWith(run.err, c.message))
        << c.name << ": expected a line starting with\n"
        << c.message << "\nstdout:\n"
        << run.out << "stderr:\n"
        << run.err;
    Files after = contentsOf(dir.path());
    // An expected output must exist after the run. It is then taken out of the comparison, since
    // its contents are not known to the table.
    for (const std::string& name : c.written) {
      EXPECT_EQ(after.count(name), 1u) << c.name << ": " << name << " was not written";
      after.erase(name);
    }
    Files unchanged = before;
    // The expected outputs leave the earlier snapshot as well, because some exist beforehand:
    // out.pot holds "old" before a successful surfsolve run replaces it. Erasing a name that is
    // not there, such as out.eeg.npy, does nothing.
    for (const std::string& name : c.written) unchanged.erase(name);
    EXPECT_EQ(after, unchanged) << c.name << ": files were created or changed";
  }
}

// One closed tetrahedron as mesh files NAME.bei/.bee/.bec with the corner
// nodes 2, 3, 4 at distance size from node 1 (the text as the file holds it).
Files tetrahedron(const std::string& name, const std::string& size) {
  return {{name + ".bei", "1 4 4 3\n1 4 1 0\n"},
          {name + ".bee", "1 1 3 2\n2 1 2 4\n3 2 3 4\n4 3 1 4\n"},
          {name + ".bec", "1 0 0 0\n2 " + size + " 0 0\n3 0 " + size + " 0\n4 0 0 " + size + "\n"}};
}

Files merged(Files a, const Files& b) {
  // insert keeps the entry of a when both maps hold a name. The meshes merged here have different
  // names, so nothing is dropped. The first map is taken by value and the caller's stays as it
  // was.
  a.insert(b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------------------
// surfsolve: the three grade-1 shells, four sensors on the sphere of radius
// 1.1, and old output files that a refused run must leave alone.

const std::string kDipole = "1 0.13 0.2 0.36 0.31 0.47 0.83\n";

// The arguments with a conductivity for each region of the three shells.
std::vector<std::string> conducting(std::vector<std::string> args) {
  // The conductivities go after the file names. Cases about missing conductivities must not use
  // this helper, as it supplies one for each of the regions 1, 2 and 3.
  args.insert(args.end(), {"1=1.0", "2=0.0125", "3=1.0"});
  return args;
}

std::vector<std::string> surfsolveArgs(std::vector<std::string> args) {
  // For {"shells", "d.txt"} the result is -p out shells d.txt 1=1.0 2=0.0125 3=1.0. The prefix
  // "out" is why the output files are called out.pot and out.bfd.
  args.insert(args.begin(), {"-p", "out"});
  return conducting(args);
}

// The count 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and agree with the single
// record that follows, so a reader without a range check would accept the file. The 23-digit count
// does not fit 64 bits either, which tests the conversion itself.
TEST(BrokenInputs, Surfsolve) {
  // Some rows hold only finite numbers and fail in the results. Moments of 1e308 leave almost no
  // room below the double limit of about 1.8e308, and a sensor 1e-120 from the dipole has a
  // distance whose cube, 1e-360, underflows to 0. These failures appear after the computation, so
  // they also check that the results are examined before an output file is opened.
  const std::vector<BrokenInput> cases = {
      {"a count beyond the int range",
       {{"d.txt", "4294967297\n" + kDipole}}, surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 1: the dipole count 4294967297 is larger "
       "than 2147483647"},
      {"a count beyond every integer type",
       {{"d.txt", "99999999999999999999999\n" + kDipole}}, surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 1: the dipole count 99999999999999999999999 "
       "is larger than 2147483647"},
      {"a count of 0", {{"d.txt", "0\n"}}, surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 1: the dipole count is 0, not a positive "
       "number"},
      {"a count that is no number", {{"d.txt", "two\n" + kDipole}},
       surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 1: the count line begins with \"two\", not "
       "the number of dipoles"},
      {"an empty file", {{"d.txt", ""}}, surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 1: the file ends before the count line"},
      {"fewer records than the count", {{"d.txt", "3\n" + kDipole + "\n"}},
       surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 3: the count line (line 1) announces 3 "
       "dipoles, but the file holds 1"},
      {"more records than the count",
       {{"d.txt", "1\n" + kDipole + "2 0.24 0.37 0.65 0.83 -0.55 0\n3 0 0 0 1 0 0\n"}},
       surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 3: the count line (line 1) announces 1 "
       "dipole, but the file holds 3"},
      {"a record numbered out of turn", {{"d.txt", "1\n2 0.13 0.2 0.36 0.31 0.47 0.83\n"}},
       surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 2: dipole 1 is numbered \"2\""},
      {"a position that is not a number", {{"d.txt", "1\n1 nan 0.2 0.36 0.31 0.47 0.83\n"}},
       surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 2: x of dipole 1 is \"nan\", not a finite "
       "number"},
      {"an infinite moment", {{"d.txt", "1\n1 0.13 0.2 0.36 0.31 0.47 -inf\n"}},
       surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 2: qz of dipole 1 is \"-inf\", not a finite "
       "number"},
      {"a moment beyond the double range", {{"d.txt", "1\n1 0.13 0.2 0.36 1e400 0.47 0.83\n"}},
       surfsolveArgs({"shells", "d.txt"}), 1,
       "Failed to read the dipole list d.txt, line 2: qx of dipole 1 is \"1e400\", not a "
       "finite number"},
      {"a sensor whose coordinate is not a number", {{"nan.sens", "1 0 nan 1.1\n"}},
       surfsolveArgs({"-m", "nan.sens", "shells", "d.txt"}), 1,
       "Sensor 1 has a coordinate that is not a finite number"},
      {"a dipole exactly at a sensor", {{"d.txt", "1\n1 0 0 0.5 1 0 0\n"}, {"s.sens", "1 0 0 1.1\n2 0 0 0.5\n"}},
       surfsolveArgs({"-m", "s.sens", "shells", "d.txt"}), 1,
       "Dipole 1 lies on sensor 2: its field there is infinite"},
      {"a moment whose potentials overflow", {{"d.txt", "1\n1 0.13 0.2 0.36 1e308 1e308 1e308\n"}},
       surfsolveArgs({"shells", "d.txt"}), 1,
       "out.pot, row 1, column 1: the potential is nan, not a finite number; no output file is "
       "written"},
      {"a sensor so close to the dipole that its field overflows",
       {{"d.txt", "1\n1 0 0 0 1 0 0\n"}, {"s.sens", "1 0 0 1.1\n2 0 0 1e-120\n"}},
       surfsolveArgs({"-m", "s.sens", "shells", "d.txt"}), 1,
       "out.bfd, row 2, column 1: the field is nan, not a finite number; no output file is "
       "written"},
      {"comments, blank lines, text after the fields, line ends CR LF and a long line are valid",
       {{"d.txt", "# two dipoles\n\n2 dipoles\r\n  # the first\n" + kDipole + "\n" +
                      "2 0.24 0.37 0.65 0.83 -0.55 0" + std::string(3000, ' ') + "end\r\n\n"}},
       surfsolveArgs({"-m", "shells.sens", "shells", "d.txt"}), 0, "Dipoles loaded: 2",
       {"out.pot", "out.bfd"}},
      // The LU's precision.
      {"an unknown LU precision", {}, surfsolveArgs({"-r", "single", "shells", "d.txt"}), 1,
       "surfsolve: -r takes double, mixed or auto"},
      {"the mixed-precision LU forced", {}, surfsolveArgs({"-r", "mixed", "shells", "d.txt"}), 0,
       "Dipoles loaded: 1", {"out.pot"}},
  };
  expectRefusals("surfsolve", cases, [](const TempDir& dir) {
    // The option -s 4 provides the sensors that the valid case reads as shells.sens. The other
    // cases with -m bring a sensor file of their own.
    generateSpheres(dir.path(), {"-g", "1", "-s", "4", "shells"});
    // A sound list of one dipole, for the cases that break something else, such as the sensors or
    // the -r option.
    writeTextFile(dir.file("d.txt"), "1\n" + kDipole);
    writeTextFile(dir.file("out.pot"), "old\n");
    // The field file is listed as written only for the successful run with -m. In the successful
    // run without sensors it must still hold this old text.
    writeTextFile(dir.file("out.bfd"), "old\n");
  });
}

// ---------------------------------------------------------------------------
// surfconvert: a small surface, tetrahedra of ordinary, huge and
// single-precision-overflowing size, and old outputs.

TEST(BrokenInputs, Surfconvert) {
  // The coordinate 2 matters: scaled by 1e308 it gives 2e308, beyond the largest double of about
  // 1.8e308, while the factor itself is still a valid number.
  const std::string surface = "OFF\n4 4 0\n0 0 0\n2 0 0\n0 2 0\n0 0 2\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 2 0 3\n";
  const std::vector<BrokenInput> cases = {
      {"a scale factor that takes a vertex beyond the double range", {},
       {"-s", "1e308", "m", "a.off"}, 1,
       "surfconvert: a.off: the scale factor 1e+308 takes the vertex (2, 0, 0) beyond the range "
       "of double precision numbers"},
      {"an export scaled beyond the double range", {}, {"-s", "1e10", "-e", "off", "huge", "o"}, 1,
       "surfconvert: huge boundary 1: the scale factor 1e+10 takes the vertex (1e+300, 0, 0) "
       "beyond the range of double precision numbers"},
      {"a FreeSurfer export beyond single precision", {}, {"-e", "surf", "wide", "o"}, 1,
       "surfconvert: wide boundary 1: the vertex (1e+39, 0, 0) lies beyond the single precision "
       "range of FreeSurfer surfaces"},
      {"a FreeSurfer export scaled beyond single precision", {},
       {"-s", "1e39", "-e", "surf", "unit", "o"}, 1,
       "surfconvert: unit boundary 1: the vertex (1e+39, 0, 0) lies beyond the single precision "
       "range of FreeSurfer surfaces"},
      {"a scale factor beyond the double range", {}, {"-s", "1e999", "m", "a.off"}, 1,
       "surfconvert: the scale factor must be a positive number, not \"1e999\""},
      {"a surface coordinate that is not a number",
       {{"n.off", "OFF\n3 1 0\n0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n"}}, {"m", "n.off"}, 1,
       "surfconvert: n.off:4: expected the x coordinate of vertex 1 (a finite number), found "
       "\"nan\""},
      {"a huge mesh exports as STL with finite normals", {}, {"-e", "stl", "huge", "o"}, 0,
       "surfconvert: wrote o.1.stl: 4 vertices, 4 triangles", {"o.1.stl"}},
  };
  expectRefusals("surfconvert", cases, [&](const TempDir& dir) {
    writeTextFile(dir.file("a.off"), surface);
    // The three meshes differ only in size: 1e300 fits a double but not a float when exported,
    // 1e39 just exceeds a float, and 1 needs the scale factor to get there.
    for (const auto& file : merged(merged(tetrahedron("huge", "1e300"), tetrahedron("wide", "1e39")),
                                   tetrahedron("unit", "1")))
      writeTextFile(dir.file(file.first), file.second);
    // Old results for both directions: m.bec would be replaced by an import into mesh m, o.1.off
    // by an export with the prefix o. The successful STL export writes o.1.stl and must leave both
    // alone.
    writeTextFile(dir.file("m.bec"), "old\n");
    writeTextFile(dir.file("o.1.off"), "old\n");
  });
}

// Meshes at the edges of the double range written in every format read back.
TEST(BrokenInputs, SurfconvertReadsBackWhatItExports) {
  struct Mesh {
    std::string name, size;
  };
  // 1e-320 is below the smallest normal double, about 2.2e-308, so it is stored with few digits.
  // "-0" puts all four nodes at the origin. The name with a line end would break a one-line header
  // if it were copied there unchanged.
  const Mesh meshes[] = {{"huge", "1e300"}, {"subnormal", "1e-320"}, {"negative-zero", "-0"},
                         {"title\nwith a line end", "1"}};
  for (const Mesh& mesh : meshes) {
    for (const char* format : {"off", "vtk", "stl", "tri", "surf"}) {
      // An export of 1e300 to single precision ends with status 1, which the assertion below would
      // take for a failure.
      if (mesh.size == "1e300" && std::string(format) == "surf") continue;  // refused above
      TempDir dir;
      for (const auto& file : tetrahedron(mesh.name, mesh.size))
        writeTextFile(dir.file(file.first), file.second);
      const ProgramRun out = runProgram(SURFCOEF_BUILD_DIR "/surfconvert", "surfconvert",
                                        {"-e", format, mesh.name, "o"}, dir.path());
      // ASSERT ends the whole test here, because without the exported file reading it back would
      // only produce a second, misleading failure.
      ASSERT_EQ(out.status, 0) << mesh.size << " " << format << "\n" << out.out << out.err;
      const ProgramRun back = runProgram(SURFCOEF_BUILD_DIR "/surfconvert", "surfconvert",
                                         {"back", std::string("o.1.") + format}, dir.path());
      // Only the exit status is checked: the file must be readable, but the coordinates are not
      // compared. In single precision 1e-320 could not come back anyway, as it rounds to 0.
      EXPECT_EQ(back.status, 0) << mesh.size << " " << format << "\n" << back.out << back.err;
    }
  }
}

// ---------------------------------------------------------------------------
// surfcheck writes nothing; what it cannot compute with is reported as such.

TEST(BrokenInputs, Surfcheck) {
  // The last row sits exactly on the limit of 1e100 and must pass: its volume is 1e300 / 6, still
  // a double, whereas the cube of 1e308 is not. The size 1e-320 is reported as 9.99989e-321
  // because subnormal numbers are multiples of about 4.94e-324, and 2024 of them is the nearest
  // value. "1e999" gets the same message as "nan", since neither yields a finite number.
  const std::vector<BrokenInput> cases = {
      {"coordinates near the double range", tetrahedron("t", "1e308"), {"t"}, 1,
       "boundary 1: node 2 lies at (1e+308, 0, 0): coordinates beyond 1e+100 are out of the "
       "range the areas and volumes can be computed in"},
      {"the largest doubles", tetrahedron("t", "-1.7976931348623157e308"), {"t"}, 1,
       "boundary 1: node 2 lies at (-1.79769e+308, 0, 0): coordinates beyond 1e+100"},
      {"a surface too small to compute its volume", tetrahedron("t", "1e-320"), {"t"}, 1,
       "boundary 1 spans only 9.99989e-321: below 1e-100 across, its areas and volume cannot "
       "be computed"},
      {"a coordinate that is not a number", tetrahedron("t", "nan"), {"t"}, 1,
       "mesh: t.bec, line 2: node 2 has a coordinate that is not a finite number"},
      {"a coordinate beyond the double range", tetrahedron("t", "1e999"), {"t"}, 1,
       "mesh: t.bec, line 2: node 2 has a coordinate that is not a finite number"},
      {"a sound tetrahedron at the edge of the range", tetrahedron("t", "1e100"), {"t"}, 0,
       "surfcheck: t is sound: 1 boundaries, 4 nodes, 4 elements of 3 nodes"},
  };
  // No common files are needed. As no row lists an output, the directory must hold just the three
  // mesh files of the case afterwards, for the sound mesh too.
  expectRefusals("surfcheck", cases, [](const TempDir&) {});
}

// A directory given as an input file is refused as a file that cannot be
// opened, with the reason, in each program's words for that.

TEST(BrokenInputs, DirectoryAsInputFile) {
  const auto prepare = [](const TempDir& dir) {
    generateSpheres(dir.path(), {"-g", "1", "shells"});
    writeTextFile(dir.file("d.txt"), "1\n" + kDipole);
    // The sources and electrodes are sound, so that in each run the directory is the only thing
    // the program can object to.
    writeTextFile(dir.file("src.txt"), "1\n1 0 0 0.1\n");
    writeTextFile(dir.file("el.txt"), "1\n1 0 0 1.0\n");
    writeTextFile(dir.file("a.off"),
                  "OFF\n4 4 0\n0 0 0\n2 0 0\n0 2 0\n0 0 2\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 2 0 3\n");
    // On Linux a directory can be opened for reading without an error, and only the first read
    // fails. A program that checks the open alone would therefore treat it as an empty or
    // malformed file instead of giving the reason.
    std::filesystem::create_directory(dir.file("folder"));
  };
  expectRefusals("surfsolve",
                 {{"the dipole file", {}, surfsolveArgs({"shells", "folder"}), 1,
                   "Failed to open dipole file folder: Is a directory"},
                  {"the sensor file", {}, surfsolveArgs({"-m", "folder", "shells", "d.txt"}), 1,
                   "Failed to open sensor file folder: Is a directory"}},
                 prepare);
  // Each row replaces one input by the directory and keeps the others valid, so the message has to
  // name the right kind of file.
  expectRefusals("surflead",
                 {{"the source file", {}, conducting({"-e", "el.txt", "-p", "out", "shells", "folder"}), 1,
                   "Failed to open source file folder: Is a directory"},
                  {"the electrode file", {}, conducting({"-e", "folder", "-p", "out", "shells", "src.txt"}), 1,
                   "Failed to open electrode file folder: Is a directory"},
                  {"the coil file", {}, conducting({"-c", "folder", "-p", "out", "shells", "src.txt"}), 1,
                   "Failed to open coil file folder: Is a directory"}},
                 prepare);
  expectRefusals("surfcoef",
                 {{"the sensor file", {}, {"-m", "folder", "-f", "out", "shells"}, 1,
                   "Loading sensor file: Is a directory"}},
                 prepare);
  // A file reaches surfconvert in three ways: as a plain argument, through -d, and inside the
  // "1:folder" argument of -r. In the last one the message must name the file without the "1:" in
  // front.
  expectRefusals("surfconvert",
                 {{"a surface file", {}, {"m", "folder"}, 1, "folder: Is a directory"},
                  {"the dipoles of -d", {}, {"-d", "folder", "m", "a.off"}, 1,
                   "folder: Is a directory"},
                  {"the finer surface of -r", {}, {"-q", "-r", "1:folder", "m", "a.off"}, 1,
                   "folder: Is a directory"}},
                 prepare);
}

// The surfcoef kinds that its own tests leave out: the sensors of -m.
TEST(BrokenInputs, Surfcoef) {
  // In the second row sensor 1 is sound, so the number in the message must come from counting the
  // sensors and not from a fixed 1.
  const std::vector<BrokenInput> cases = {
      {"a sensor coordinate that is not a number", {{"nan.sens", "1 0 0 nan\n"}},
       {"-m", "nan.sens", "-f", "out", "shells"}, 1,
       "Sensor 1 has a coordinate that is not a finite number"},
      {"a sensor coordinate beyond the double range", {{"inf.sens", "1 0 0 1.1\n2 1e999 0 0\n"}},
       {"-m", "inf.sens", "-f", "out", "shells"}, 1,
       "Sensor 2 has a coordinate that is not a finite number"},
  };
  expectRefusals("surfcoef", cases, [](const TempDir& dir) {
    generateSpheres(dir.path(), {"-g", "1", "shells"});
    // The output prefix is "out", so a run that opened its matrix file before checking the sensors
    // would destroy this text.
    writeTextFile(dir.file("out.Hmt"), "old\n");
  });
}

// ---------------------------------------------------------------------------
// The mistakes a new user makes, refused before any matrix is built (or, for
// coordinates in millimetres, warned of): the three grade-1 shells, and
// meshes that surfconvert makes of their surfaces turned, holed, inner
// first and scaled by 100.

// OFF text without its last face: a surface with a hole.
std::string withoutLastFace(const std::string& off) {
  // Expects "OFF" alone on the first line, the counts on the second with single blanks between
  // them, and a line end after the last face. For "OFF\n4 4 0\n" the counts start at 4, the blanks
  // are at 5 and 7, and the face count is the text between them.
  const size_t counts = off.find('\n') + 1;
  const size_t blank = off.find(' ', counts);
  const size_t faces = off.find(' ', blank + 1);
  const int count = std::stoi(off.substr(blank + 1, faces - blank - 1));
  // Searching from size - 2 passes over the final line end and finds the one before it, so last is
  // the start of the last face's line.
  const size_t last = off.rfind('\n', off.size() - 2) + 1;
  // The face count must go down with the removed line, or the file would be refused as incomplete
  // instead of being read as a surface with a hole.
  return off.substr(0, blank + 1) + std::to_string(count - 1) +
         off.substr(faces, last - faces);
}

// Builds the faulty meshes from one sound set, so that each has a single kind of mistake. The
// order matters: the export s.1.off to s.3.off has to exist before the cut copy and the four
// imports that read it.
void prepareMistakes(const TempDir& dir) {
  generateSpheres(dir.path(), {"-g", "1", "shells"});
  const auto surfconvert = [&](const std::vector<std::string>& args) {
    const ProgramRun run =
        runProgram(SURFCOEF_BUILD_DIR "/surfconvert", "surfconvert", args, dir.path());
    // In a lambda, ASSERT returns from the lambda only. The preparation goes on after a failed
    // conversion, so the first reported failure is the one to look at.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  };
  surfconvert({"-e", "off", "shells", "s"});
  writeTextFile(dir.file("h.3.off"), withoutLastFace(readWholeFile(dir.file("s.3.off"))));
  // Turns only the second surface, which is why the expected messages blame boundary 2 and its
  // negative volume.
  surfconvert({"-f", "2", "turned", "s.1.off", "s.2.off", "s.3.off"});
  surfconvert({"holed", "s.1.off", "s.2.off", "h.3.off"});
  surfconvert({"inner", "s.3.off", "s.2.off", "s.1.off"});
  // The outer sphere has radius 1, so a factor of 100 gives the diameter of 200 m that the warning
  // quotes. The electrode of el.mm.txt at z = 100 lies on this scaled surface.
  surfconvert({"-s", "100", "mm", "s.1.off", "s.2.off", "s.3.off"});
  writeTextFile(dir.file("d.txt"), "1\n" + kDipole);
  writeTextFile(dir.file("src.txt"), "1\n1 0 0 0.1\n");
  // Both electrodes lie on the outer sphere of radius 1: for the second, 0.36 + 0.64 = 1. They
  // cause neither a warning nor a refusal in the cases about other mistakes.
  writeTextFile(dir.file("el.txt"), "2\n1 0 0 1.0 Cz\n2 0 0.6 0.8\n");
  writeTextFile(dir.file("el.mm.txt"), "1\n1 0 0 100\n");
}

// Runs the same faulty meshes through surfsolve and surflead. Mistakes that make the results
// meaningless must end with status 1 and no output. Those that may be intended, such as very large
// coordinates or checks skipped with -k, must give a warning and still write the results.
TEST(BrokenInputs, NewUserMistakes) {
  // The rows about missing conductivities spell out their arguments, because surfsolveArgs would
  // add the very values they leave out. The row about the hole ends its message after the colon,
  // leaving the list of faults open; the surflead table checks that list.
  const std::vector<BrokenInput> unsoundMeshes = {
      {"an inside-out surface", {}, surfsolveArgs({"turned", "d.txt"}), 1,
       "boundary 2 encloses the volume -2.849, not a positive one"},
      {"a hole", {}, surfsolveArgs({"holed", "d.txt"}), 1,
       "The mesh holed is not a sound head model: "},
      {"surfaces given inner first", {}, surfsolveArgs({"inner", "d.txt"}), 1,
       "boundary 2 must lie inside boundary 1, whose inner region 1 is its outer region, but "
       "lies outside it"},
      {"two conductivities for three layers", {},
       {"-p", "out", "shells", "d.txt", "1=0.33", "2=0.0042"}, 1,
       "No conductivity argument for region 3 of the mesh shells: every conducting region "
       "needs its own (3=sig, in S/m); the default would give it 0.2 S/m"},
      {"no conductivity at all", {}, {"-p", "out", "shells", "d.txt"}, 1,
       "No conductivity argument for regions 1, 2, 3 of the mesh shells: every conducting "
       "region needs its own (1=sig 2=sig 3=sig, in S/m); the default would give them 0.2 S/m"},
      {"an unsound mesh with the checks skipped", {}, surfsolveArgs({"-k", "turned", "d.txt"}), 0,
       "Warning: the mesh checks are skipped (-k): the results of an unsound mesh are "
       "worthless (surfcheck turned lists its faults)",
       {"out.pot"}},
      {"coordinates in millimetres", {}, surfsolveArgs({"mm", "d.txt"}), 0,
       "Warning: the outer surface spans 200 m, more than the 3 m of any head: are the "
       "coordinates in millimetres?",
       {"out.pot"}},
  };
  expectRefusals("surfsolve", unsoundMeshes, prepareMistakes);
  const std::vector<std::string> lead = {"-e", "el.txt", "-p", "out"};
  const auto leadArgs = [&](std::vector<std::string> args) {
    // Puts the options first, so {"turned", "src.txt"} becomes -e el.txt -p out turned src.txt and
    // the three conductivities. Rows that need another electrode file call conducting directly.
    args.insert(args.begin(), lead.begin(), lead.end());
    return conducting(args);
  };
  // In far.txt the distances from the unit sphere are 0, 50, 15 and 500 mm. With the limit at 20
  // mm, electrodes 2 and 4 are refused and electrode 3 is not. Electrode n is on line n + 1, after
  // the count. The missing triangle leaves three edges with one neighbour each, hence 3 faults.
  const std::vector<BrokenInput> leadfieldMistakes = {
      {"an inside-out surface", {}, leadArgs({"turned", "src.txt"}), 1,
       "The mesh turned is not a sound head model: 1 fault (boundary 2: 1)"},
      {"a hole", {}, leadArgs({"holed", "src.txt"}), 1,
       "The mesh holed is not a sound head model: 3 faults (boundary 3: 3)\n"
       "boundary 3: edge 108-115 belongs to element 239 only: the surface has a hole there"},
      {"surfaces given inner first", {}, leadArgs({"inner", "src.txt"}), 1,
       "The mesh inner is not a sound head model: 2 faults (boundary 2: 1, boundary 3: 1)"},
      {"two conductivities for three layers", {},
       {"-e", "el.txt", "-p", "out", "shells", "src.txt", "1=0.33", "3=0.33"}, 1,
       "No conductivity argument for region 2 of the mesh shells"},
      {"coordinates in millimetres", {},
       conducting({"-e", "el.mm.txt", "-p", "out", "mm", "src.txt"}), 0,
       "Warning: the outer surface spans 200 m", {"out.eeg.npy"}},
      {"electrodes too far from the scalp",
       {{"far.txt", "4\n1 0 0 1.0 Cz\n2 0 0 1.05 Fz\n3 0 0 -1.015\n4 0 0 -1.5\n"}},
       conducting({"-e", "far.txt", "-p", "out", "shells", "src.txt"}), 1,
       "far.txt: 2 electrodes refused\n"
       "far.txt, line 3: electrode 2 (Fz) at (0, 0, 1.05) lies 50 mm from the outer surface, "
       "more than the 20 mm limit: is it in metres, in the mesh's frame?\n"
       "far.txt, line 5: electrode 4 at (0, 0, -1.5) lies 500 mm from the outer surface"},
      {"an electrode in the warning band", {{"near.txt", "1\n1 0 0 1.015\n"}},
       conducting({"-e", "near.txt", "-p", "out", "shells", "src.txt"}), 0,
       "Warning: electrode 1 moved 15 mm onto the outer surface, more than 10 mm (past 20 mm "
       "electrodes are refused)",
       {"out.eeg.npy"}},
      {"a source outside the inner skull", {{"out.txt", "2\n1 0 0 0.1\n2 0 0 0.9\n"}},
       leadArgs({"-o", "3", "shells", "out.txt"}), 1,
       "out.txt: 1 source refused\n"
       "out.txt, line 3: source 2 at (0, 0, 0.9) does not lie inside boundary 3, the interface "
       "of the modified equations"},
      // The LU's precision.
      {"an unknown LU precision", {}, leadArgs({"-r", "Double", "shells", "src.txt"}), 1,
       "surflead: -r takes double, mixed or auto"},
      {"a saved model of the mixed-precision LU", {},
       leadArgs({"-r", "mixed", "-s", "m.model", "shells", "src.txt"}), 1,
       "surflead: -s saves the double-precision LU: -r mixed does not go with it"},
  };
  expectRefusals("surflead", leadfieldMistakes, prepareMistakes);
}

}  // namespace

// surflead's intracranial contacts (-i): a contact outside the outer
// surface or too close to a source is refused with its file line; sound
// contacts are reported by region and written beside the other gains.

namespace {

TEST(BrokenInputs, SurfleadContacts) {
  // Gives no -e option, so a case without one must produce only the contacts' file, out.ieeg.npy,
  // and no electrode gains.
  const auto contacts = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", "out"});
    args.insert(args.end(), {"shells", "src.txt"});
    return conducting(args);
  };
  // The shells place the contacts: 0.5 from the centre is in region 3, 0.95 in region 1, and 1.2
  // outside the sphere of radius 1. The contact at x = 0.0005 is 0.5 mm from the source at (0, 0,
  // 0.1), inside the 1 mm limit. With -x txt both results change their ending, so the row lists
  // two .txt files.
  const std::vector<BrokenInput> cases = {
      {"a contact outside the outer surface",
       {{"ct.txt", "2\n1 0 0 0.5 A1\n2 0 0 1.2 B2\n"}}, contacts({"-i", "ct.txt"}), 1,
       "ct.txt: 1 contact refused\n"
       "ct.txt, line 3: contact 2 (B2) at (0, 0, 1.2) lies outside the outer surface: an "
       "electrode there is given with -e"},
      {"a contact on a source",
       {{"ct.txt", "1\n1 0.0005 0 0.1\n"}, {"coils.txt", "1\n1 MAG 1\n0 0 1.2 0 0 1 1\n"}},
       contacts({"-i", "ct.txt", "-c", "coils.txt"}), 1,
       "ct.txt, line 2: contact 1 at (0.0005, 0, 0.1) lies 0.5 mm from source 1 (line 2), "
       "closer than the 1 mm limit: the potential is singular at a source"},
      {"a contact line without its position", {{"ct.txt", "1\n1\n"}}, contacts({"-i", "ct.txt"}), 1,
       "ct.txt, line 2: contact 1 has 1 field, not the 4 of \"k x y z\" or the 5 of \"k x y z "
       "label\""},
      {"contacts alone", {{"ct.txt", "2\n1 0 0 0.5 A1\n2 0 0.95 0\n"}},
       contacts({"-i", "ct.txt"}), 0, "Contacts by region: region 1: 1, region 3: 1",
       {"out.ieeg.npy"}},
      {"contacts with electrodes in text",
       {{"ct.txt", "1\n1 0 0.5 0\n"}, {"cz.txt", "1\n1 0 0 1.0 Cz\n"}},
       contacts({"-x", "txt", "-i", "ct.txt", "-e", "cz.txt"}), 0,
       "contact 1: region 3 (sigma 1 S/m), inside boundary 3", {"out.eeg.txt", "out.ieeg.txt"}},
  };
  // Reuses the preparation of the mistakes for its sound mesh shells and its source file; the
  // faulty meshes are built but not used here.
  expectRefusals("surflead", cases, prepareMistakes);
}

}  // namespace
