// Surface formats: round trips through every format back to mesh files,
// refusal of broken files with a message naming the place, random damage
// that must never crash a reader, and the mesh files written from surfaces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mesh/bemmesh.h"
#include "mesh/meshcheck.h"
#include "mesh/formats/mesh_writer.h"
#include "mesh/formats/surface_formats.h"
#include "support/case_names.h"
#include "support/earlier_outputs.h"
#include "support/file_size_limit.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Checks the surface readers and writers with one chain of calls run forwards and with hand-made
// input fed straight to its links. Spheres from spheregen are loaded into a BEMesh, surfacesOf
// cuts them into one BoundarySurface per boundary, formatSurface and parseSurface take each
// through a format's bytes, and writeMeshFiles puts them back on disk for a second load. The
// refusal tests compare whole messages and the round trips compare doubles exactly, so a reworded
// message or one changed digit fails here. The tests share only constant tables; the array below
// drives both the round trips and the random damage.
const SurfaceFormat kAllFormats[] = {SurfaceFormat::kOff, SurfaceFormat::kStl,
                                     SurfaceFormat::kVtk, SurfaceFormat::kTri,
                                     SurfaceFormat::kFreeSurfer};

// Loads the mesh files that share the path base, given without an extension. The loader's standard
// output is captured and shown only when the load fails. The capture is ended before the
// assertion, because gtest allows one capture of stdout at a time and a failure would otherwise
// leave it running. ASSERT_EQ needs a void function, so the mesh comes back through the reference.
void loadQuietly(BEMesh& mesh, const std::string& base) {
  testing::internal::CaptureStdout();
  const int status = mesh.load(base.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << out;
}

// spheregen's mesh NAME in dir, loaded.
void generate(const TempDir& dir, const std::vector<std::string>& args, BEMesh& mesh) {
  // The mesh name goes last on the command line and the program runs inside dir, so its files land
  // where loadQuietly then looks for them.
  std::vector<std::string> all = args;
  all.push_back("spheres");
  const ProgramRun run = runProgram(SURFCOEF_BUILD_DIR "/spheregen", "spheregen", all, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  loadQuietly(mesh, dir.file("spheres"));
}

// Copies every boundary of the mesh into a surface of its own. The regions are not read from the
// mesh but made from the index as for nested shells: boundary 0 has region 1 inside and 0 outside,
// boundary 1 has region 2 inside and 1 outside.
std::vector<BoundarySurface> surfacesOf(BEMesh& mesh) {
  std::vector<BoundarySurface> boundaries;
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    BoundarySurface boundary{TriSurface(), b + 1, b};
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
    // returns one. A boundary that could not be converted is still added, so the indices of the
    // result match those of the mesh.
    EXPECT_EQ(meshBoundarySurface(mesh, b, boundary.surface, error), 0) << error;
    boundaries.push_back(boundary);
  }
  return boundaries;
}

// The surface a grade 1 sphere gives: 42 vertices, 80 triangles.
TriSurface sphereSurface() {
  // The directory has to live until the mesh is loaded. The surface is returned by copy, so it
  // outlives both the directory and the mesh.
  TempDir dir;
  BEMesh mesh(0.2);
  generate(dir, {"-g", "1", "-r", "1"}, mesh);
  // at() throws if the mesh has no boundaries, where plain indexing would be undefined.
  return surfacesOf(mesh).at(0).surface;
}

std::array<double, 3> node(BEMesh& mesh, int n) {
  std::array<double, 3> p;
  mesh.getNodeCoord(n, p[0], p[1], p[2]);
  return p;
}

// What a coordinate becomes in the format: FreeSurfer keeps floats, the
// text formats write 17 digits and read back the same double.
double stored(SurfaceFormat format, double x) {
  // Narrowing to float and widening again rounds just once, as the widening is exact: 0.1 becomes
  // 0.10000000149011612. The round trip can therefore ask for equality in every format, with no
  // tolerance.
  return format == SurfaceFormat::kFreeSurfer ? static_cast<double>(static_cast<float>(x)) : x;
}

// ---------------------------------------------------------------------------
// Round trips

class RoundTrip : public testing::TestWithParam<SurfaceFormat> {};

// Takes two nested spheres through one format and back to mesh files, then compares the reloaded
// mesh with the generated one: first the counts and regions, then each corner of each element.
TEST_P(RoundTrip, SpheresComeBackWithTheSameNodesAndElements) {
  const SurfaceFormat format = GetParam();
  TempDir dir;
  BEMesh original(0.2);
  generate(dir, {"-g", "1", "-r", "1,0.9"}, original);
  std::vector<BoundarySurface> boundaries = surfacesOf(original);
  for (BoundarySurface& boundary : boundaries) {
    const std::string bytes = formatSurface(format, boundary.surface, "sphere");
    std::string error;
    // The bytes are parsed into the very surface they were made from, so the reader has to replace
    // the old vertices and triangles. If it added to them, the node and element counts checked
    // below would come out too large.
    ASSERT_EQ(parseSurface(format, bytes, "sphere", boundary.surface, error), 0) << error;
  }
  std::string error;
  // Both boundaries go into one set of files, in order. The element by element comparison depends
  // on that order and on every format keeping the order of its triangles.
  ASSERT_EQ(writeMeshFiles(dir.file("back"), boundaries, error), 0) << error;
  BEMesh back(0.2);
  loadQuietly(back, dir.file("back"));

  ASSERT_EQ(back.numBoundaries(), 2);
  ASSERT_EQ(back.numNodes(), original.numNodes());
  ASSERT_EQ(back.numElements(), original.numElements());
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(back.m_bndlist[b].num_elem, 80);
    // Surface formats hold no regions. These numbers travelled in the BoundarySurface beside the
    // bytes, and come back as surfacesOf set them.
    EXPECT_EQ(back.m_bndlist[b].inner_region, b + 1);
    EXPECT_EQ(back.m_bndlist[b].outer_region, b);
  }
  // STL has no vertex list: its vertices come in order of first use, so the
  // elements are compared by the places of their corners.
  for (int e = 0; e < original.numElements(); ++e) {
    for (int k = 0; k < 3; ++k) {
      const std::array<double, 3> want = node(original, original.elemNode(e, k));
      const std::array<double, 3> got = node(back, back.elemNode(e, k));
      for (int i = 0; i < 3; ++i) ASSERT_EQ(got[i], stored(format, want[i])) << e << " " << k;
      // Formats with a vertex list must also keep the numbering, which is stricter than having the
      // corners in equal places.
      if (format != SurfaceFormat::kStl) {
        ASSERT_EQ(back.elemNode(e, k), original.elemNode(e, k));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MeshFormats, RoundTrip, testing::ValuesIn(kAllFormats),
                         [](const testing::TestParamInfo<SurfaceFormat>& info) {
                           // gtest accepts only letters, digits and underscores in the name of a
                           // parameterized test, so the extension has to come without its dot.
                           return std::string(surfaceExtension(info.param));
                         });

// A 6-node element becomes four triangles through its mid-edge nodes, turned
// like the element: the result is a sound linear mesh of every node.
TEST(MeshFormats, QuadraticBoundaryBecomesFourTrianglesPerElement) {
  TempDir dir;
  BEMesh mesh(0.2);
  generate(dir, {"-g", "1", "-r", "1", "-q"}, mesh);
  std::vector<BoundarySurface> boundaries = surfacesOf(mesh);
  // The linear sphere has 42 vertices and 80 triangles. Each edge is shared by two triangles,
  // which makes 80 * 3 / 2 = 120 edges with one mid-edge node each: 42 + 120 = 162 vertices, and
  // 80 * 4 = 320 triangles.
  EXPECT_EQ(boundaries[0].surface.vertices.size(), 162u);
  EXPECT_EQ(boundaries[0].surface.triangles.size(), 320u);
  std::string error;
  ASSERT_EQ(writeMeshFiles(dir.file("linear"), boundaries, error), 0) << error;
  BEMesh linear(0.2);
  loadQuietly(linear, dir.file("linear"));
  const MeshReport report = checkMesh(linear);
  EXPECT_TRUE(report.groups.empty()) << testing::PrintToString(report.lines());
}

// The mesh is written by hand: one element of 10 nodes, with the nodes strung along the x axis.
// The loader takes it, so the refusal comes from meshBoundarySurface, which must give status 1 and
// name the node count.
TEST(MeshFormats, TenNodeElementsHaveNoSurface) {
  TempDir dir;
  writeTextFile(dir.file("m.bei"), "1 1 10 10\n1 1 1 0\n");
  writeTextFile(dir.file("m.bee"), "1 1 2 3 4 5 6 7 8 9 10\n");
  std::string bec;
  for (int n = 1; n <= 10; ++n) bec += std::to_string(n) + " " + std::to_string(n) + " 0 0\n";
  writeTextFile(dir.file("m.bec"), bec);
  BEMesh mesh(0.2);
  loadQuietly(mesh, dir.file("m"));
  TriSurface surface;
  std::string error;
  EXPECT_EQ(meshBoundarySurface(mesh, 0, surface, error), 1);
  EXPECT_EQ(error, "elements of 10 nodes cannot be written as triangles: only 3- and 6-node elements");
}

// ---------------------------------------------------------------------------
// Recognising the format

struct NamedFormat {
  const char* path;
  std::string firstBytes;
  int status;
  SurfaceFormat format;
};

// The FreeSurfer magic bytes win over the name, as "anything.off" shows. Otherwise the name
// decides: case does not matter, and "lh.pial" and "rh.white" count as FreeSurfer names, but not
// when they stand in the middle of a name, as in "my.lh.pial.txt".
TEST(MeshFormats, FormatFromMagicNumberOrName) {
  const NamedFormat cases[] = {
      {"head/scalp.off", "OFF", 0, SurfaceFormat::kOff},
      {"SKULL.STL", "sol", 0, SurfaceFormat::kStl},
      {"brain.vtk", "# v", 0, SurfaceFormat::kVtk},
      {"/x/inner.tri", "642", 0, SurfaceFormat::kTri},
      {"bem/outer_skin.surf", "", 0, SurfaceFormat::kFreeSurfer},
      {"surf/lh.pial", "", 0, SurfaceFormat::kFreeSurfer},
      {"surf/rh.white", "", 0, SurfaceFormat::kFreeSurfer},
      {"anything.off", std::string("\xFF\xFF\xFE", 3), 0, SurfaceFormat::kFreeSurfer},
      {"scalp.obj", "v 1", 1, SurfaceFormat::kOff},
      {"my.lh.pial.txt", "abc", 1, SurfaceFormat::kOff},
  };
  for (const NamedFormat& c : cases) {
    SurfaceFormat format = SurfaceFormat::kOff;
    EXPECT_EQ(surfaceFormatOf(c.path, c.firstBytes, format), c.status) << c.path;
    // A refused name has no format to compare; the value in those rows of the table only fills the
    // field.
    if (c.status == 0) {
      EXPECT_EQ(format, c.format) << c.path;
    }
  }
}

// Status 1 means that the file could not be read, status 2 that it was read but is malformed or of
// an unknown format. parseSurface has no such split and gives 1 for malformed bytes. In each case
// the message begins with the full path.
TEST(MeshFormats, ReadSurfaceFileTellsUnreadableFromMalformed) {
  TempDir dir;
  TriSurface surface;
  std::string error;
  EXPECT_EQ(readSurfaceFile(dir.file("none.off"), surface, error), 1);
  EXPECT_EQ(error, dir.file("none.off") + ": No such file or directory");
  writeTextFile(dir.file("bad.off"), "OFF\n1 1 0\n");
  EXPECT_EQ(readSurfaceFile(dir.file("bad.off"), surface, error), 2);
  EXPECT_EQ(error.rfind(dir.file("bad.off") + ":2: ", 0), 0u) << error;
  writeTextFile(dir.file("x.obj"), "v 0 0 0\n");
  EXPECT_EQ(readSurfaceFile(dir.file("x.obj"), surface, error), 2);
  EXPECT_EQ(error, dir.file("x.obj") +
                       ": unknown surface format: name the file .off, .stl, .vtk, .tri or .surf");
}

// ---------------------------------------------------------------------------
// Broken files

// FreeSurfer bytes: magic, comment, counts, then the given 32-bit words.
std::string freeSurfer(int32_t vertices, int32_t faces, const std::vector<uint32_t>& words,
                       const std::string& comment = "created by hand\n\n") {
  // The default comment puts the later parts at fixed offsets, which the expected messages rely
  // on. The 3 magic bytes and 17 bytes of comment place the counts at byte 20 and the vertices at
  // byte 28. For one triangle the vertices take 3 * 12 = 36 bytes, so face 0 starts at byte 64 and
  // its third vertex number at byte 72.
  std::string out = "\xFF\xFF\xFE" + comment;
  auto word = [&](uint32_t w) {
    // The high byte goes first, whatever the byte order of the machine: 3 is written as 00 00 00
    // 03.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((w >> shift) & 0xFF);
  };
  // The conversion to unsigned is modulo 2^32, so a negative count keeps its bit pattern: -3 is
  // written as FF FF FF FD and read back as -3.
  word(static_cast<uint32_t>(vertices));
  word(static_cast<uint32_t>(faces));
  for (uint32_t w : words) word(w);
  return out;
}

// The bit pattern of the float, copied with memcpy because reading it through a cast pointer would
// break the aliasing rules. 1.0f gives 3F800000.
uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// One triangle's worth of FreeSurfer vertex words.
std::vector<uint32_t> triangleWords(const std::vector<uint32_t>& faceWords) {
  std::vector<uint32_t> words;
  // Nine words for the corners (0,0,0), (1,0,0) and (0,1,0), followed by the given face words. A
  // whole face makes 12 words or 48 bytes; leaving out one index makes 44, which is how the table
  // gets a file that is too short.
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) words.push_back(floatBits(f));
  words.insert(words.end(), faceWords.begin(), faceWords.end());
  return words;
}

// The same triangle in two formats: OFF numbers its vertices from 0, TRI from 1.
const char* const kOffTriangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
const char* const kTriTriangle = "3\n0 0 0\n1 0 0\n0 1 0\n1\n1 2 3\n";
const char* const kVtkHead = "# vtk DataFile Version 3.0\nt\nASCII\nDATASET POLYDATA\n";

// One file that has to be refused, with the format of the reader it is given to.
struct BrokenFile {
  SurfaceFormat format;
  std::string contents;
  std::string error;  // the whole message; the file is called "f"
};

// Text formats give a line as the place, FreeSurfer a byte offset. A missing item is reported on
// the line where the file ends, which is the one after the last newline. Counts are held against
// the bytes left right after the number: after 99999999999 come " 1 0", a newline and "0 0 0" with
// its newline, 11 bytes. The TRI case with a line of spaces has enough bytes to pass that check,
// so its missing triangle is found only on reading. 2147483647 vertices need 2147483647 * 12 + 12
// = 25769803776 bytes, more than 32 bits hold.
const BrokenFile kBrokenFiles[] = {
    // every reader
    {SurfaceFormat::kOff, "", "f: the file is empty"},
    {SurfaceFormat::kTri, "", "f: the file is empty"},
    {SurfaceFormat::kFreeSurfer, "", "f: the file is empty"},
    // OFF
    {SurfaceFormat::kOff, "COFF\n3 1 0\n", "f:1: expected \"OFF\", found \"COFF\""},
    {SurfaceFormat::kOff, "OFF\n3 1 0\n0 0 0\n1 0 0\n",
     "f:5: expected the x coordinate of vertex 2 (a finite number), found the end of the file"},
    {SurfaceFormat::kOff, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 one 0\n3 0 1 2\n",
     "f:5: expected the y coordinate of vertex 2 (a finite number), found \"one\""},
    {SurfaceFormat::kOff, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 nan\n3 0 1 2\n",
     "f:5: expected the z coordinate of vertex 2 (a finite number), found \"nan\""},
    {SurfaceFormat::kOff, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
     "f:6: vertex 3 of face 0 is 3, not a vertex number from 0 to 2"},
    {SurfaceFormat::kOff, "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n4 0 1 2 3\n",
     "f:7: face 0 has 4 vertices: only triangles are read"},
    {SurfaceFormat::kOff, "OFF\n99999999999 1 0\n0 0 0\n",
     "f:2: 99999999999 vertices cannot fit in the 11 bytes left in the file"},
    {SurfaceFormat::kOff, "OFF\n-3 1 0\n", "f:2: the vertex count -3 is negative"},
    {SurfaceFormat::kOff, "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", "f:2: the surface has no faces"},
    {SurfaceFormat::kOff, std::string(kOffTriangle) + "3 0 1 2\n",
     "f:7: unexpected \"3\" after the last face"},
    {SurfaceFormat::kOff, "OFF\n3 1.5 0\n0 0 0\n1 0 0\n0 1 0\n",
     "f:2: expected the face count (an integer), found \"1.5\""},
    // STL
    {SurfaceFormat::kStl, std::string(80, '\0') + "\x01\x00\x00\x00",
     "f:1: not an ASCII STL file: it does not begin with \"solid\" (binary STL is not read)"},
    {SurfaceFormat::kStl, "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n",
     "f:6: expected \"vertex\", found the end of the file"},
    {SurfaceFormat::kStl,
     "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 z\n",
     "f:6: expected the z coordinate of corner 3 of facet 1 (a finite number), found \"z\""},
    {SurfaceFormat::kStl, "solid s\nendsolid s\n", "f:2: the solid has no facets"},
    {SurfaceFormat::kStl,
     "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
     "endloop\nendfacet\n",
     "f:9: expected \"facet\" or \"endsolid\", found the end of the file"},
    {SurfaceFormat::kStl,
     "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
     "vertex 1 1 0\nendloop\nendfacet\nendsolid\n",
     "f:7: expected \"endloop\", found \"vertex\""},
    // VTK
    {SurfaceFormat::kVtk, "# vtk DataFile\nt\nASCII\n",
     "f:1: not a legacy VTK file: it does not begin with \"# vtk DataFile Version\""},
    {SurfaceFormat::kVtk, "# vtk DataFile Version 3.0\nt\nBINARY\n",
     "f:3: only ASCII VTK files are read, not BINARY"},
    {SurfaceFormat::kVtk, "# vtk DataFile Version 3.0\nt\nASCII\nDATASET UNSTRUCTURED_GRID\n",
     "f:4: only POLYDATA datasets are read, not \"UNSTRUCTURED_GRID\""},
    {SurfaceFormat::kVtk, std::string(kVtkHead) + "POINTS 3 int\n0 0 0 1 0 0 0 1 0\n",
     "f:5: points of type \"int\" are not read: only float and double"},
    {SurfaceFormat::kVtk, std::string(kVtkHead) + "POINTS 3 float\n0 0 0 1 0 0 0 1\n",
     "f:7: expected the z coordinate of vertex 2 (a finite number), found the end of the file"},
    {SurfaceFormat::kVtk,
     std::string(kVtkHead) + "POINTS 4 float\n0 0 0 1 0 0 0 1 0 1 1 0\nPOLYGONS 1 5\n4 0 1 2 3\n",
     "f:7: the polygon list has 5 numbers, not 4 per polygon: only triangles in the layout "
     "\"3 i j k\" are read"},
    {SurfaceFormat::kVtk,
     std::string(kVtkHead) + "POINTS 4 float\n0 0 0 1 0 0 0 1 0 1 1 0\nPOLYGONS 2 8\n4 0 1 2 3\n"
                             "2 0 1\n",
     "f:8: polygon 0 has 4 vertices: only triangles are read"},
    {SurfaceFormat::kVtk,
     std::string(kVtkHead) + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 1 4\n3 0 1 -1\n",
     "f:8: vertex 3 of polygon 0 is -1, not a vertex number from 0 to 2"},
    {SurfaceFormat::kVtk, std::string(kVtkHead) + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nLINES 1 3\n",
     "f:7: only POLYGONS are read, not LINES"},
    {SurfaceFormat::kVtk, std::string(kVtkHead) + "POINTS 2000000000 float\n0 0 0\n",
     "f:5: 2000000000 points cannot fit in the 13 bytes left in the file"},
    {SurfaceFormat::kVtk,
     std::string(kVtkHead) + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 1 4\n3 0 1 2\nJUNK\n",
     "f:9: unexpected \"JUNK\" after the polygons"},
    // TRI
    {SurfaceFormat::kTri, "three\n", "f:1: expected the vertex count (one positive integer) on "
                                     "its own line"},
    {SurfaceFormat::kTri, "3 1\n", "f:1: expected the vertex count (one positive integer) on its "
                                   "own line"},
    {SurfaceFormat::kTri, "3\n0 0 0\n1 0\n0 1 0\n1\n1 2 3\n",
     "f:3: vertex 2 has 2 fields, not 3 like the first vertex"},
    {SurfaceFormat::kTri, "3\n1 0 0 0\n3 1 0 0\n3 0 1 0\n1\n1 2 3\n",
     "f:3: vertex 2 is numbered \"3\""},
    {SurfaceFormat::kTri, "3\n0 0 0\n1 0 0\n0 1 0\n1\n0 1 2\n",
     "f:6: vertex 1 of triangle 1 is \"0\", not a vertex number from 1 to 3"},
    {SurfaceFormat::kTri, "3\n0 0 0\n1 0 0\n0 1 0\n2\n1 2 3\n",
     "f:5: 2 triangles cannot fit in the 7 bytes left in the file"},
    {SurfaceFormat::kTri, "3\n0 0 0\n1 0 0\n0 1 0\n2\n1 2 3\n      \n",
     "f:8: expected triangle 2, found the end of the file"},
    {SurfaceFormat::kTri, "400000000\n0 0 0\n",
     "f:1: 400000000 vertices cannot fit in the 7 bytes left in the file"},
    {SurfaceFormat::kTri, std::string(kTriTriangle) + "1 2 3\n",
     "f:7: unexpected \"1\" after the last triangle"},
    {SurfaceFormat::kTri, "3\n0 0 0\n1 0 0\n0 1 1e999\n1\n1 2 3\n",
     "f:4: coordinate 3 of vertex 3 is \"1e999\", not a finite number"},
    // FreeSurfer
    {SurfaceFormat::kFreeSurfer, "OFF\n", "f: byte 0: not a FreeSurfer triangle surface: it does "
                                          "not begin with the bytes FF FF FE"},
    {SurfaceFormat::kFreeSurfer, "\xFF\xFF\xFF rest",
     "f: byte 0: a quadrangle surface: only triangle surfaces (FF FF FE) are read"},
    {SurfaceFormat::kFreeSurfer, "\xFF\xFF\xFE comment\n",
     "f: byte 3: the comment does not end with \"\\n\\n\""},
    {SurfaceFormat::kFreeSurfer, "\xFF\xFF\xFE\n\n\x00\x00",
     "f: byte 5: the file ends before the vertex and face counts"},
    {SurfaceFormat::kFreeSurfer, freeSurfer(0x7FFFFFFF, 1, triangleWords({0, 1, 2})),
     "f: byte 20: 2147483647 vertices and 1 faces need 25769803776 bytes, but only 48 follow"},
    {SurfaceFormat::kFreeSurfer, freeSurfer(-3, 1, triangleWords({0, 1, 2})),
     "f: byte 20: the counts -3 vertices and 1 faces are not both positive"},
    {SurfaceFormat::kFreeSurfer, freeSurfer(3, 1, triangleWords({0, 1, 3})),
     "f: byte 72: vertex 3 of face 0 is 3, not a vertex number from 0 to 2"},
    {SurfaceFormat::kFreeSurfer, freeSurfer(3, 1, triangleWords({0, 1})),
     "f: byte 20: 3 vertices and 1 faces need 48 bytes, but only 44 follow"},
    {SurfaceFormat::kFreeSurfer,
     freeSurfer(3, 1, {floatBits(NAN), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}),
     "f: byte 28: coordinate 1 of vertex 0 is not a finite number"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BrokenFile.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.error; }

class BrokenFileTest : public testing::TestWithParam<BrokenFile> {};

// The message is compared as a whole, so the file name, the place and the wording are all fixed by
// the table.
TEST_P(BrokenFileTest, IsRefusedWithItsPlace) {
  const BrokenFile& c = GetParam();
  TriSurface surface;
  std::string error;
  EXPECT_EQ(parseSurface(c.format, c.contents, "f", surface, error), 1);
  EXPECT_EQ(error, c.error);
}

// Named by the format, the place in the table and the message without its
// place in the file: two cases may give the same message.
INSTANTIATE_TEST_SUITE_P(MeshFormats, BrokenFileTest, testing::ValuesIn(kBrokenFiles),
                         [](const testing::TestParamInfo<BrokenFile>& info) {
                           // Strips the three forms a place can take: "f: ", "f:5: " and "f: byte
                           // 72: ". The last turns "f: byte 72: vertex 3 of face 0" into "vertex 3
                           // of face 0".
                           static const std::regex place("^f(:[0-9]+|: byte [0-9]+)?: ");
                           const std::string message =
                               std::regex_replace(info.param.error, place, "");
                           return surfaceExtension(info.param.format) +
                                  std::to_string(info.index) + "_" + caseName(message);
                         });

// The valid neighbours of the broken files: accepted, with the variants each
// reader admits.
TEST(MeshFormats, SmallValidFilesAndTheirVariants) {
  // Among the variants are comments, counts on the OFF line, CRLF line ends and a missing last
  // newline in OFF; upper case and free line breaks in STL; point data after the polygons in VTK;
  // numbered vertices and triangles in TRI; and extra bytes after the faces in FreeSurfer.
  const std::pair<SurfaceFormat, std::string> cases[] = {
      {SurfaceFormat::kOff, kOffTriangle},
      {SurfaceFormat::kOff, "# made by hand\nOFF 3 1 0 0 0 0 1 0 0\n0 1 0 # apex\n3 0 1 2"},
      {SurfaceFormat::kOff, "OFF\r\n3 1 0\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n"},
      {SurfaceFormat::kStl,
       "solid two words\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
       "   vertex 0 1 0\n  endloop\n endfacet\nendsolid two words\n"},
      {SurfaceFormat::kStl,
       "SOLID\nFACET NORMAL 0 0 1 OUTER LOOP VERTEX 0 0 0 VERTEX 1 0 0 VERTEX 0 1 0 ENDLOOP "
       "ENDFACET\nENDSOLID"},
      {SurfaceFormat::kVtk, std::string(kVtkHead) +
                                "POINTS 3 double\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 1 2\n"
                                "POINT_DATA 3\nNORMALS n float\n0 0 1 0 0 1 0 0 1\n"},
      {SurfaceFormat::kTri, kTriTriangle},
      {SurfaceFormat::kTri, "3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n1\n1 1 2 3\n\n"},
      {SurfaceFormat::kFreeSurfer, freeSurfer(3, 1, triangleWords({0, 1, 2})) + "tags"},
  };
  for (const auto& c : cases) {
    TriSurface surface;
    std::string error;
    ASSERT_EQ(parseSurface(c.first, c.second, "f", surface, error), 0) << c.second << error;
    // Every case describes the same triangle, so one expected result serves them all. Its indices
    // count from 0, also for TRI, whose files count from 1.
    const std::vector<std::array<double, 3>> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(surface.vertices, vertices) << c.second;
    EXPECT_EQ(surface.triangles, (std::vector<std::array<int, 3>>{{0, 1, 2}})) << c.second;
  }
}

// Corners are merged by value, not by text: "0 1.0 0" is the vertex "0 1 0". 1.0000000000000002 is
// the next double after 1, so that corner stays apart from (1,1,0).
TEST(MeshFormats, StlMergesExactlyEqualCornersOnly) {
  const std::string facet =
      " facet normal 0 0 1\n  outer loop\n   vertex %s\n   vertex %s\n   vertex %s\n  endloop\n"
      " endfacet\n";
  auto facetText = [&](const char* a, const char* b, const char* c) {
    char text[256];
    // The facet text is the format string and must keep exactly three %s. Its fixed part is 86
    // characters, which leaves 169 for the three corners; snprintf would cut off anything longer.
    std::snprintf(text, sizeof text, facet.c_str(), a, b, c);
    return std::string(text);
  };
  const std::string stl = "solid s\n" + facetText("0 0 0", "1 0 0", "0 1 0") +
                          facetText("1 0 0", "1.0 1e0 0", "0 1.0 0") +
                          facetText("1 0 0", "1.0000000000000002 1 0", "0 1 0") + "endsolid s\n";
  TriSurface surface;
  std::string error;
  ASSERT_EQ(parseSurface(SurfaceFormat::kStl, stl, "f", surface, error), 0) << error;
  // The first facet gives vertices 0, 1 and 2. The second reuses 1 and 2 and adds (1,1,0) as 3;
  // the third reuses them too and adds its near twin as 4.
  EXPECT_EQ(surface.vertices.size(), 5u);
  EXPECT_EQ(surface.triangles,
            (std::vector<std::array<int, 3>>{{0, 1, 2}, {1, 3, 2}, {1, 4, 2}}));
}

// Flipping, inserting and deleting bytes of valid files: every reader must
// come back, with a surface whose indices are in range or a message that
// names the file.
TEST(MeshFormats, RandomDamageNeverCrashesAReader) {
  const TriSurface sphere = sphereSurface();
  // The fixed seed repeats the same damage in each run. The values are reduced with % because the
  // standard fixes the output of mt19937 but not that of its distributions. One generator serves
  // all formats in turn, so changing the order of kAllFormats or the number of draws changes the
  // damage done to the later ones.
  std::mt19937 random(20240611);
  for (SurfaceFormat format : kAllFormats) {
    const std::string valid = formatSurface(format, sphere, "sphere");
    for (int mutation = 0; mutation < 2000; ++mutation) {
      std::string damaged = valid;
      const int changes = 1 + static_cast<int>(random() % 3);
      // Deletions can shorten the string, and an empty one would make the remainder below a
      // division by zero.
      for (int c = 0; c < changes && !damaged.empty(); ++c) {
        const size_t at = random() % damaged.size();
        const char byte = static_cast<char>(random() % 256);
        switch (random() % 3) {
          case 0: damaged[at] = byte; break;
          case 1: damaged.insert(damaged.begin() + at, byte); break;
          // Removes 1 to 8 bytes; erase stops at the end of the string when fewer are left.
          default: damaged.erase(at, 1 + random() % 8); break;
        }
      }
      TriSurface surface;
      std::string error;
      const int status = parseSurface(format, damaged, "damaged", surface, error);
      // Either outcome is allowed, as damage may leave a valid file, for instance when it replaces
      // one digit by another. A refusal must give status 1 and a message that begins with the file
      // name.
      if (status != 0) {
        ASSERT_EQ(status, 1);
        ASSERT_EQ(error.rfind("damaged", 0), 0u) << error;
        continue;
      }
      ASSERT_FALSE(surface.triangles.empty());
      for (const auto& t : surface.triangles)
        for (int v : t) ASSERT_TRUE(v >= 0 && static_cast<size_t>(v) < surface.vertices.size());
      for (const auto& p : surface.vertices)
        for (double x : p) ASSERT_TRUE(std::isfinite(x));
    }
  }
}

// ---------------------------------------------------------------------------
// Surface edits

TEST(MeshFormats, ScaleFlipAndDropUnusedVertices) {
  TriSurface s;
  s.vertices = {{9, 9, 9}, {0, 0, 0}, {1000, 0, 0}, {8, 8, 8}, {0, 1000, 0}};
  s.triangles = {{1, 2, 4}};
  // Vertices 0 and 3 are in no triangle. The others keep their order and move up, 1 to 0, 2 to 1
  // and 4 to 2, and the triangle is renumbered to match. The result is the number of vertices
  // removed.
  EXPECT_EQ(dropUnusedVertices(s), 2);
  EXPECT_EQ(s.vertices, (std::vector<std::array<double, 3>>{{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}));
  EXPECT_EQ(s.triangles, (std::vector<std::array<int, 3>>{{0, 1, 2}}));
  scaleSurface(s, 0.001);
  // The expected value is the same product in doubles, so the comparison can be exact.
  EXPECT_EQ(s.vertices[1][0], 1000 * 0.001);
  flipSurface(s);
  // Flipping swaps the last two corners and leaves the first, which reverses the turn of the
  // triangle.
  EXPECT_EQ(s.triangles, (std::vector<std::array<int, 3>>{{0, 2, 1}}));
  EXPECT_EQ(dropUnusedVertices(s), 0);
}

// ---------------------------------------------------------------------------
// Mesh files written from surfaces

BoundarySurface triangleBoundary(int inner, int outer) {
  // One triangle between the given regions. 0.1 and 0.30000000000000004 show whether the writer
  // keeps 17 digits: with fewer, the second would be written as 0.3, which is a different double.
  BoundarySurface b{TriSurface(), inner, outer};
  b.surface.vertices = {{0, 0, 0}, {0.1, 0, 0}, {0, 0.30000000000000004, 0}};
  b.surface.triangles = {{0, 1, 2}};
  return b;
}

TEST(MeshFormats, MeshFilesAreWhatTheLoaderReads) {
  TempDir dir;
  std::string error;
  ASSERT_EQ(writeMeshFiles(dir.file("m"), {triangleBoundary(3, 0), triangleBoundary(5, 3)}, error),
            0)
      << error;
  // The set must match exactly, so a leftover temporary file would fail here too.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"m.bei", "m.bee", "m.bec"}));
  // The first line ends with 6 nodes and 3 nodes per element. Each further line gives a boundary's
  // number, its element count and its inner and outer region, so "1 1 3 0" is boundary 1 with one
  // element, region 3 inside and 0 outside.
  EXPECT_EQ(readWholeFile(dir.file("m.bei")), "2 2 6 3\n1 1 3 0\n2 1 5 3\n");
  // Elements and nodes are numbered from 1 and run on across the boundaries. Equal places in
  // different boundaries are not merged: the second triangle gets nodes 4, 5 and 6 although they
  // coincide with 1, 2 and 3.
  EXPECT_EQ(readWholeFile(dir.file("m.bee")), "1 1 2 3\n2 4 5 6\n");
  EXPECT_EQ(readWholeFile(dir.file("m.bec")),
            "1 0 0 0\n2 0.10000000000000001 0 0\n3 0 0.30000000000000004 0\n"
            "4 0 0 0\n5 0.10000000000000001 0 0\n6 0 0.30000000000000004 0\n");
  BEMesh mesh(0.2);
  loadQuietly(mesh, dir.file("m"));
}

// The triangle of triangleBoundary with a mid-edge node on each edge.
BoundarySurface quadraticBoundary(int inner, int outer) {
  BoundarySurface b = triangleBoundary(inner, outer);
  b.mids.positions = {{0.05, 0, 0}, {0.05, 0.15, 0}, {0, 0.15, 0}};
  // Entry k is the node on the edge from corner k to the next corner: 0 lies between corners 0 and
  // 1, 1 between 1 and 2, and 2 between 2 and 0.
  b.mids.midOfEdge = {{0, 1, 2}};
  return b;
}

TEST(MeshFormats, QuadraticMeshFilesNumberCornersBeforeMidEdgeNodes) {
  TempDir dir;
  std::string error;
  ASSERT_EQ(writeMeshFiles(dir.file("m"), {quadraticBoundary(1, 0), quadraticBoundary(2, 1)},
                           error),
            0)
      << error;
  EXPECT_EQ(readWholeFile(dir.file("m.bei")), "2 2 12 6\n1 1 1 0\n2 1 2 1\n");
  // Within a boundary the corners are numbered first and the mid-edge nodes after them, but an
  // element lists them alternately around its outline. The second boundary starts after 6 nodes:
  // corners 7, 8, 9 and mid-edge nodes 10, 11, 12, listed as 7 10 8 11 9 12.
  EXPECT_EQ(readWholeFile(dir.file("m.bee")), "1 1 4 2 5 3 6\n2 7 10 8 11 9 12\n");
  BEMesh mesh(0.2);
  loadQuietly(mesh, dir.file("m"));
  EXPECT_EQ(mesh.nodesPerElem(), 6);
  // Indices count from 0 here: slot 3 of the second element is node 11 of the file, the middle of
  // the edge between its second and third corners.
  EXPECT_EQ(node(mesh, mesh.elemNode(1, 3)), (std::array<double, 3>{0.05, 0.15, 0}));
}

// Each case breaks one rule of writeMeshFiles, and the expected messages count boundaries,
// triangles and nodes from 1. The index 3 set in outOfRange is thus reported as vertex 4, one past
// the three that exist.
TEST(MeshFormats, MeshFilesRefuseWhatTheLoaderWouldNot) {
  BoundarySurface unused = triangleBoundary(1, 0);
  unused.surface.vertices.push_back({1, 1, 1});
  BoundarySurface empty{TriSurface(), 1, 0};
  BoundarySurface outOfRange = triangleBoundary(1, 0);
  outOfRange.surface.triangles[0][2] = 3;
  BoundarySurface unusedMid = quadraticBoundary(1, 0);
  unusedMid.mids.positions.push_back({1, 1, 1});
  BoundarySurface missingMid = quadraticBoundary(1, 0);
  missingMid.mids.midOfEdge[0][1] = 3;
  const std::pair<std::vector<BoundarySurface>, std::string> cases[] = {
      {{}, "a mesh has 1 to 31 boundaries, not 0"},
      {std::vector<BoundarySurface>(32, triangleBoundary(1, 0)),
       "a mesh has 1 to 31 boundaries, not 32"},
      {{triangleBoundary(1, 0), triangleBoundary(20, 1)},
       "boundary 2: region 20 is not one of 0..19"},
      {{triangleBoundary(1, -1)}, "boundary 1: region -1 is not one of 0..19"},
      {{unused}, "boundary 1: vertex 4 is used by no triangle"},
      {{empty}, "boundary 1 has no triangles"},
      {{outOfRange}, "boundary 1: triangle 1 refers to vertex 4, which does not exist"},
      {{quadraticBoundary(1, 0), triangleBoundary(2, 1)},
       "boundary 2 has no mid-edge nodes, unlike boundary 1: the elements of a mesh are all of "
       "one kind"},
      {{unusedMid}, "boundary 1: mid-edge node 4 is used by no triangle"},
      {{missingMid}, "boundary 1: triangle 1 refers to mid-edge node 4, which does not exist"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string error;
    EXPECT_EQ(writeMeshFiles(dir.file("m"), c.first, error), 1);
    EXPECT_EQ(error, c.second);
    // A refused mesh leaves nothing behind, not even a first file.
    EXPECT_TRUE(filesIn(dir.path()).empty());
  }
}

// A mesh whose files cannot all be written leaves every earlier file as it
// was: the files are renamed into place only when all three are complete and
// each can be replaced. The message names the file and the reason.
struct FailedMeshWrite {
  const char* what;
  FolderBreakage breakage;
  rlim_t fileSizeLimit;  // bytes; 0 for none
  std::string error;     // after the folder's path
};

class FailedMeshWriteTest : public testing::TestWithParam<FailedMeshWrite> {};

TEST_P(FailedMeshWriteTest, LeavesTheEarlierFilesAsTheyWere) {
  const FailedMeshWrite& c = GetParam();
  // Root is not held back by permission bits, so a case that depends on them could not fail as
  // expected and is skipped.
  if (!EarlierOutputs::refusesThisUser(c.breakage)) GTEST_SKIP() << "permissions do not stop root";
  EarlierOutputs earlier({"m.bei", "m.bee", "m.bec"});
  // The folder text has to end with its separator, since "m" and the expected messages are
  // appended to it directly.
  const std::string folder = earlier.around().file(earlier.breakAs(c.breakage));
  std::string error;
  int status;
  {
    // The block ends the life of the limit before the checks, so it covers the mesh write alone.
    // The optional stays empty in the cases that need no limit.
    std::optional<FileSizeLimit> limit;
    // The limit holds for each file, not for their sum. With 4 bytes m.bei already fails at 16;
    // with 32 both m.bei and m.bee fit and only m.bec, at 60, fails, when the other two are
    // already complete.
    if (c.fileSizeLimit > 0) limit.emplace(c.fileSizeLimit);
    status = writeMeshFiles(folder + "m", {triangleBoundary(1, 0)}, error);
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(error, folder + c.error);
  earlier.expectAsTheyWere();
}

// The files of one triangle: m.bei 16 bytes, m.bee 8, m.bec 60.
const FailedMeshWrite kFailedMeshWrites[] = {
    {"a folder that does not exist", FolderBreakage::kMissingFolder, 0,
     "m.bei: No such file or directory"},
    {"a directory in place of the last file", FolderBreakage::kLastIsDirectory, 0,
     "m.bec: Is a directory"},
    {"a full disk on the first file", FolderBreakage::kNone, 4, "m.bei: File too large"},
    {"a full disk on the last file", FolderBreakage::kNone, 32, "m.bec: File too large"},
    {"a folder without write permission", FolderBreakage::kReadOnly, 0,
     "m.bei: Permission denied"},
};

INSTANTIATE_TEST_SUITE_P(MeshFormats, FailedMeshWriteTest, testing::ValuesIn(kFailedMeshWrites),
                         [](const testing::TestParamInfo<FailedMeshWrite>& info) {
                           // The descriptions become the test names, so each has to stay distinct
                           // after caseName.
                           return caseName(info.param.what);
                         });

TEST(MeshFormats, AFileWrittenAloneNamesItsFailure) {
  TempDir dir;
  std::string error;
  // The folder "none" does not exist. The message must name the path that was asked for, not that
  // of any temporary file.
  EXPECT_EQ(writeFileAtomically(dir.file("none/x.off"), "OFF\n", error), 1);
  EXPECT_EQ(error, dir.file("none/x.off") + ": No such file or directory");
}

}  // namespace
