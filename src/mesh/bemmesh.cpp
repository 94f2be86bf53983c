#include "mesh/bemmesh.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

#include "fileio/input_file.h"
#include "fileio/int_text.h"

namespace {

// Every mesh reader reads through this one buffer, a whole physical line at
// a time whatever its length. It counts the lines of the file it reads, so a
// failure can name the line it happened on.
struct MeshLineBuffer {
  char* text = nullptr;
  size_t capacity = 0;
  const FILE* file = nullptr;
  long number = 0;  // of the line in text, counting from 1
};
MeshLineBuffer meshLine;

// Why the last read of a mesh file failed, when the reader can say more
// than its code does; empty otherwise.
std::string readProblem;

// Mesh file paths are name "." extension and must fit this buffer whole.
constexpr int kPathBufferSize = 4096;

// Reader code of readInfo when the header's counts ask for more storage than
// can be provided.
constexpr int kNoStorage = 12;
// Reader code of readCoords for a coordinate that is not a finite number.
constexpr int kNotFinite = 4;

// The fewest bytes a record can take: one character and a separator per
// field, the last record's line end being optional ("1 0 0 0" for a node).
constexpr long long kNodeRecordFields = 4;
long long mostRecords(long long fileBytes, long long fields) {
  return fileBytes == LLONG_MAX ? LLONG_MAX : (fileBytes + 1) / (2 * fields);
}

// The most nodes and elements that the coordinate and element files being
// loaded can hold. A header that claims more gets no storage: the short file
// is read without storing anything and fails on its own. Set by load; no
// limit for a reader called on its own.
struct RecordLimits {
  long long elementFileBytes = LLONG_MAX;
  long long coordFileBytes = LLONG_MAX;
};
RecordLimits loadLimits;

bool isSkippedLine(const char* line) {
  return line[0] == '\n' || line[0] == '\r' || line[0] == '#';
}

bool readFourInts(const char* line, int values[4]) {
  for (int k = 0; k < 4; ++k) {
    if (!scanInt(line, values[k])) return false;
  }
  return true;
}

bool isRegion(int region) { return region >= 0 && region < kNumRegions; }

bool hasBit(int32_t entry, int bit) { return (static_cast<uint32_t>(entry) >> bit) & 1u; }

FILE* openMeshFile(const char* name, const char* ext, const char* mode) {
  if (!name || !ext) return nullptr;
  char path[kPathBufferSize];
  const int length = std::snprintf(path, sizeof path, "%s.%s", name, ext);
  // A cut path would name some other file, so a path that does not fit is
  // not opened at all.
  if (length < 0 || length >= kPathBufferSize) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  meshLine.file = nullptr;  // a new file counts its lines from 1
  // A directory is refused for reading as fopen refuses it for writing.
  return openInputFile(path, mode);
}

void releaseElementTable(int** table, size_t rows) {
  if (!table) return;
  for (size_t e = 0; e < rows; ++e) delete[] table[e];
  delete[] table;
}

// Element rows are held one by one, and on a system that overcommits memory
// each small allocation succeeds until the machine has run out. Asking once
// for the table's whole footprint (row pointers, rows and a typical allocator
// overhead per row) makes a table that cannot be held fail at once.
bool elementTableFits(size_t rows, size_t rowBytes) {
  constexpr size_t kAllocatorOverheadPerBlock = 16;
  void* probe =
      ::operator new(rows * (sizeof(int*) + rowBytes + kAllocatorOverheadPerBlock), std::nothrow);
  ::operator delete(probe);
  return probe != nullptr;
}

// The table of rows x rowLength node indices, all 0; null when it cannot be
// provided (nothing is left allocated then).
int** allocateElementTable(size_t rows, size_t rowLength) {
  if (!elementTableFits(rows, rowLength * sizeof(int))) return nullptr;
  int** table = new (std::nothrow) int*[rows];
  if (!table) return nullptr;
  for (size_t e = 0; e < rows; ++e) {
    table[e] = new (std::nothrow) int[rowLength]();
    if (!table[e]) {
      releaseElementTable(table, e);
      return nullptr;
    }
  }
  return table;
}

// Allocates every array of the counts in the header. Sizes are computed in
// size_t: 3 x nodes does not fit an int for large node counts. What was
// allocated before a failure stays owned by the mesh.
bool allocateStorage(BEMesh& mesh) {
  const size_t nodes = static_cast<size_t>(mesh.m_cnum);
  mesh.m_bndlist = new (std::nothrow) BEBoundary[mesh.m_bnum];
  if (!mesh.m_bndlist) return false;
  mesh.m_coord = new (std::nothrow) double[3 * nodes];
  if (!mesh.m_coord) return false;
  mesh.m_elem = allocateElementTable(mesh.m_enum, mesh.m_node_per_elem);
  if (!mesh.m_elem) return false;
  // Last: clearing the bitmask writes all of it, worth doing only once
  // everything else has been granted.
  mesh.m_bndinfo = new (std::nothrow) int32_t[nodes]();
  return mesh.m_bndinfo != nullptr;
}

// Codes 2 to 5 of readInfo for the header line.
int readHeader(BEMesh& mesh, const char* line) {
  int counts[4];
  if (!readFourInts(line, counts)) return 2;
  mesh.m_bnum = counts[0];
  mesh.m_enum = counts[1];
  mesh.m_cnum = counts[2];
  mesh.m_node_per_elem = counts[3];
  if (mesh.m_bnum < 1 || mesh.m_enum < 1 || mesh.m_cnum < 1) return 3;
  if (mesh.m_node_per_elem != 3 && mesh.m_node_per_elem != 6 && mesh.m_node_per_elem != 10) {
    return 4;
  }
  if (mesh.m_bnum > kMaxBoundaries) return 5;
  return 0;
}

// Whether the files being loaded can hold the header's records at all. A
// header that claims more belongs to a mesh whose element or coordinate file
// is short, and allocating for it first could take all of the machine's
// memory.
bool headerFitsFiles(const BEMesh& mesh) {
  return mesh.m_cnum <= mostRecords(loadLimits.coordFileBytes, kNodeRecordFields) &&
         mesh.m_enum <= mostRecords(loadLimits.elementFileBytes, mesh.m_node_per_elem + 1);
}

// Code 1 of the element and coordinate readers, saying how far the file got.
int fileEndsEarly(int read, int announced, const char* records) {
  readProblem = "the file ends after " + std::to_string(read) + " of the header's " +
                std::to_string(announced) + " " + records;
  return 1;
}

// Codes 5 to 10 of readInfo for the line of boundary number (counting from 1),
// whose elements start at firstElem.
int readBoundary(FILE* f, int number, int32_t firstElem, BEBoundary& boundary) {
  const char* line = BEMesh::nextDataLine(f);
  if (!line) return 5;
  int fields[4];
  if (!readFourInts(line, fields)) return 6;
  if (fields[0] != number) return 7;
  if (fields[1] < 1) return 8;
  if (!isRegion(fields[2])) return 9;
  if (!isRegion(fields[3])) return 10;
  boundary = BEBoundary{firstElem, fields[1], fields[2], fields[3]};
  return 0;
}

// Codes 2 to 5 of readElements for the line of element number (counting
// from 1) on boundary b. Without storage (a header the files cannot hold)
// the line is only checked.
int readElement(BEMesh& mesh, const char* line, int number, int b) {
  int value;
  if (!scanInt(line, value)) return 2;
  if (value != number) return 3;
  int* row = mesh.m_elem ? mesh.m_elem[number - 1] : nullptr;
  for (int k = 0; k < mesh.m_node_per_elem; ++k) {
    if (!scanInt(line, value)) return 4;
    if (value < 1 || value > mesh.m_cnum) return 5;
    if (!row) continue;
    row[k] = value - 1;
    mesh.markBndNode(value - 1, b);
  }
  return 0;
}

// The first node with an empty bitmask entry, or -1 when every node lies on
// a boundary.
int firstUnusedNode(const BEMesh& mesh) {
  for (int n = 0; n < mesh.m_cnum; ++n) {
    if (mesh.m_bndinfo[n] == 0) return n;
  }
  return -1;
}

// With two or more boundaries a node's conductivities come from the
// boundaries it lies on, so a node that no element uses has none.
bool everyNodeHasConductivities(const BEMesh& mesh) {
  if (mesh.m_bnum < 2) return true;
  const int unused = firstUnusedNode(mesh);
  if (unused < 0) return true;
  std::puts("mesh: failed to load element file");
  std::fprintf(stderr, "mesh: node %d is used by no element\n", unused + 1);
  return false;
}

// The boundary of element el, found by walking the element counts; -1 for a
// negative index and m_bnum for one past the last element, both of which the
// boundary conductivity queries refuse.
int elementBoundary(const BEMesh& mesh, int el) {
  if (el < 0) return -1;
  int b = 0;
  while (b < mesh.m_bnum) {
    el -= mesh.m_bndlist[b].num_elem;
    if (el < 0) break;
    ++b;
  }
  return b;
}

// The lowest boundary whose bit is set for node nd; m_bnum when there is none.
int lowestNodeBoundary(const BEMesh& mesh, int nd) {
  int b = 0;
  while (b < mesh.m_bnum && !hasBit(mesh.m_bndinfo[nd], b)) ++b;
  return b;
}

bool regionNamedByBoundary(const BEMesh& mesh, int region) {
  for (int b = 0; b < mesh.m_bnum; ++b) {
    if (mesh.m_bndlist[b].inner_region == region || mesh.m_bndlist[b].outer_region == region) {
      return true;
    }
  }
  return false;
}

// What each code of a reader means, indexed by the code (0 is success).
const char* const kInfoProblems[] = {
    nullptr,
    "no data line",
    "the header is not four integers",
    "a count of boundaries, elements or nodes below 1",
    "nodes per element other than 3, 6 or 10",
    "32 or more boundaries, or the file ends before every boundary's line",
    "a boundary line is not four integers",
    "a boundary number differs from the line's place",
    "a boundary with no element",
    "an inner region outside 0..19",
    "an outer region outside 0..19",
    "the boundaries' element counts do not add up to the header's",
    "the header's counts cannot be held",
};
const char* const kElementProblems[] = {
    nullptr,
    "the file ends before every element",
    "a line that does not begin with an element number",
    "an element number differs from the element's place",
    "a node number is missing or not an integer",
    "a node number outside 1 to the number of nodes",
};
const char* const kCoordProblems[] = {
    nullptr,
    "the file ends before every node",
    "a line that is not four numbers",
    "a node number differs from the node's place",
    "a coordinate that is not a finite number",
};

// The three files of a mesh, in the order they are read and written, with
// their reader, their listing and the messages of their failures.
struct MeshFile {
  const char* ext;
  int (BEMesh::*read)(FILE*);
  int (BEMesh::*write)(FILE*);
  const char* openFailure;
  const char* loadFailure;
  const char* const* problems;
  int numProblems;
};

const MeshFile kMeshFiles[] = {
    {"bei", &BEMesh::readInfo, &BEMesh::writeInfo, "mesh: failed to open info file",
     "mesh: failed to load info file", kInfoProblems, std::size(kInfoProblems)},
    {"bee", &BEMesh::readElements, &BEMesh::writeElements, "mesh: failed to open element file",
     "mesh: failed to load element file", kElementProblems, std::size(kElementProblems)},
    {"bec", &BEMesh::readCoords, &BEMesh::writeCoords, "mesh: failed to open coord. file",
     "mesh: failed to load coord. file", kCoordProblems, std::size(kCoordProblems)},
};

// The line that follows a load failure: the file, the line the reader
// stopped at and what it found there.
void printLoadProblem(const char* name, const MeshFile& file, int code) {
  const std::string problem = !readProblem.empty()                      ? readProblem
                              : code > 0 && code < file.numProblems     ? file.problems[code]
                                                                        : "unreadable";
  std::fflush(stdout);
  std::fprintf(stderr, "mesh: %s.%s, line %ld: %s\n", name, file.ext, meshLine.number,
               problem.c_str());
}

// 0 when the file was opened and read; otherwise prints the failure, then
// where and why it happened, and gives 1.
int readMeshFile(BEMesh& mesh, const char* name, const MeshFile& file) {
  FILE* f = BEMesh::openInput(name, file.ext);
  if (!f) {
    const int reason = errno;
    std::puts(file.openFailure);
    if (name) {
      std::fflush(stdout);
      std::fprintf(stderr, "mesh: %s.%s: %s\n", name, file.ext, std::strerror(reason));
    }
    return 1;
  }
  readProblem.clear();
  const int code = (mesh.*file.read)(f);
  std::fclose(f);
  meshLine.file = nullptr;
  if (code == 0) return 0;
  std::puts(file.loadFailure);
  printLoadProblem(name, file, code);
  return 1;
}

// The size of name.ext in bytes; no limit when it cannot be told (the open
// that follows reports a missing file).
long long fileBytes(const char* name, const char* ext) {
  char path[kPathBufferSize];
  const int length = std::snprintf(path, sizeof path, "%s.%s", name, ext);
  struct stat info;
  if (length < 0 || length >= kPathBufferSize || stat(path, &info) != 0) return LLONG_MAX;
  return static_cast<long long>(info.st_size);
}

int writeMeshFile(BEMesh& mesh, const char* name, const MeshFile& file) {
  FILE* f = BEMesh::openOutput(name, file.ext);
  if (!f) {
    std::puts(file.openFailure);
    return 1;
  }
  (mesh.*file.write)(f);
  std::fclose(f);
  return 0;
}

}  // namespace

BEMesh::BEMesh(double sig)
    : m_bnum(0),
      m_enum(0),
      m_cnum(0),
      m_node_per_elem(0),
      m_bndlist(nullptr),
      m_coord(nullptr),
      m_elem(nullptr),
      m_bndinfo(nullptr) {
  m_sigma[0] = 0.0;
  std::fill(m_sigma + 1, m_sigma + kNumRegions, sig);
}

BEMesh::~BEMesh() {
  delete[] m_bndlist;
  delete[] m_coord;
  releaseElementTable(m_elem, static_cast<size_t>(m_enum));
  delete[] m_bndinfo;
}

int BEMesh::load(const char* name) {
  if (name) loadLimits = RecordLimits{fileBytes(name, "bee"), fileBytes(name, "bec")};
  int status = 0;
  for (const MeshFile& file : kMeshFiles) {
    status = readMeshFile(*this, name, file);
    if (status != 0) break;
  }
  loadLimits = RecordLimits{};
  if (status != 0) return 1;
  return everyNodeHasConductivities(*this) ? 0 : 1;
}

void BEMesh::getNodeCoord(int n, double& x, double& y, double& z) {
  ALWAYS_ASSERT(n>=0 && n<m_cnum);
  const double* node = m_coord + 3 * static_cast<size_t>(n);
  x = node[0];
  y = node[1];
  z = node[2];
}

void BEMesh::getElemCoord(int e, double* x, double* y, double* z) {
  ALWAYS_ASSERT(e>=0 && e<m_enum);
  ALWAYS_ASSERT(x && y && z);
  for (int i = 0; i < m_node_per_elem; ++i) BEMesh::getNodeCoord(m_elem[e][i], x[i], y[i], z[i]);
}

int BEMesh::elemNode(int el, int nd) {
  ALWAYS_ASSERT(el>=0 && el<m_enum && nd>=0 && nd<m_node_per_elem);
  return m_elem[el][nd];
}

int** BEMesh::getBndElem(int b) {
  ALWAYS_ASSERT(b<m_bnum && b>=0);
  return m_elem + m_bndlist[b].first_elem;
}

int BEMesh::numBndElem(int b) {
  ALWAYS_ASSERT(b<m_bnum && b>=0);
  return m_bndlist[b].num_elem;
}

int BEMesh::numBndNodes(int b) {
  ALWAYS_ASSERT(b<m_bnum && b>=0);
  // A single boundary owns every node, used by an element or not.
  if (m_bnum == 1) return m_cnum;
  ALWAYS_ASSERT(m_bndinfo);
  int count = 0;
  for (int n = 0; n < m_cnum; ++n) {
    if (hasBit(m_bndinfo[n], b)) ++count;
  }
  return count;
}

int BEMesh::getBndNode(int& st, int b) {
  ALWAYS_ASSERT(b<m_bnum && b>=0 && st>=0);
  if (m_bnum == 1) return st < m_cnum ? st : -1;
  ALWAYS_ASSERT(m_bndinfo);
  for (; st < m_cnum; ++st) {
    if (hasBit(m_bndinfo[st], b)) return st;
  }
  return -1;
}

double BEMesh::outerSigBnd(int b) {
  ALWAYS_ASSERT(b<m_bnum && b>=0);
  return m_sigma[m_bndlist[b].outer_region];
}

double BEMesh::innerSigBnd(int b) {
  ALWAYS_ASSERT(b<m_bnum && b>=0);
  return m_sigma[m_bndlist[b].inner_region];
}

int BEMesh::setOuterSigBnd(int b, double sig) {
  ALWAYS_ASSERT(b<m_bnum && b>=0);
  const int region = findSigmaRegion(sig);
  if (region >= kNumRegions) return 1;
  m_bndlist[b].outer_region = region;
  return 0;
}

int BEMesh::setInnerSigBnd(int b, double sig) {
  ALWAYS_ASSERT(b<m_bnum && b>=0);
  const int region = findSigmaRegion(sig);
  if (region >= kNumRegions) return 1;
  m_bndlist[b].inner_region = region;
  return 0;
}

double BEMesh::outerSigNode(int nd) {
  ALWAYS_ASSERT(nd>=0 && nd<m_cnum);
  if (m_bnum == 1) return outerSigBnd(0);
  return outerSigBnd(lowestNodeBoundary(*this, nd));
}

double BEMesh::innerSigNode(int nd) {
  ALWAYS_ASSERT(nd>=0 && nd<m_cnum);
  if (m_bnum == 1) return innerSigBnd(0);
  return innerSigBnd(lowestNodeBoundary(*this, nd));
}

double BEMesh::averageSigNode(int nd) {
  ALWAYS_ASSERT(nd>=0 && nd<m_cnum);
  if (m_bnum == 1) return (innerSigBnd(0) + outerSigBnd(0)) * 0.5;
  double sum = 0.0;
  int boundaries = 0;
  for (int b = 0; b < m_bnum; ++b) {
    if (!hasBit(m_bndinfo[nd], b)) continue;
    sum += m_sigma[m_bndlist[b].inner_region] + m_sigma[m_bndlist[b].outer_region];
    ++boundaries;
  }
  return sum / (2 * boundaries);
}

double BEMesh::outerSigElem(int el) { return outerSigBnd(elementBoundary(*this, el)); }

double BEMesh::innerSigElem(int el) { return innerSigBnd(elementBoundary(*this, el)); }

int BEMesh::save(const char* name) {
  for (const MeshFile& file : kMeshFiles) {
    if (writeMeshFile(*this, name, file) != 0) return 1;
  }
  return 0;
}

int BEMesh::findSigmaRegion(double sig) {
  for (int r = 0; r < kNumRegions; ++r) {
    if (m_sigma[r] == sig) return r;
  }
  for (int r = 0; r < kNumRegions; ++r) {
    if (!regionNamedByBoundary(*this, r)) {
      m_sigma[r] = sig;
      return r;
    }
  }
  return kNumRegions;
}

void BEMesh::markBndNode(int n, int b) {
  // Bits beyond the 32 of an entry do not exist.
  if (n < 0 || n >= m_cnum || b < 0 || b > 31) return;
  m_bndinfo[n] = static_cast<int32_t>(static_cast<uint32_t>(m_bndinfo[n]) | (1u << b));
}

int BEMesh::readInfo(FILE* f) {
  const char* header = nextDataLine(f);
  if (!header) return 1;
  int code = readHeader(*this, header);
  if (code != 0) return code;
  if (!headerFitsFiles(*this)) {
    m_bndlist = new (std::nothrow) BEBoundary[m_bnum];
    if (!m_bndlist) return kNoStorage;
  } else if (!allocateStorage(*this)) {
    readProblem = "the header's counts ask for more memory than can be had";
    return kNoStorage;
  }

  // The sum may pass the int range before the final comparison refuses it.
  int64_t elements = 0;
  for (int i = 0; i < m_bnum; ++i) {
    code = readBoundary(f, i + 1, static_cast<int32_t>(elements), m_bndlist[i]);
    if (code != 0) return code;
    elements += m_bndlist[i].num_elem;
  }
  return elements == m_enum ? 0 : 11;
}

int BEMesh::readElements(FILE* f) {
  // Elements come boundary by boundary in the order of the boundary records.
  int b = -1;
  int left = 0;
  for (int e = 1; e <= m_enum; ++e) {
    while (left <= 0 && b + 1 < m_bnum) left = m_bndlist[++b].num_elem;
    --left;
    const char* line = nextDataLine(f);
    if (!line) return fileEndsEarly(e - 1, m_enum, "elements");
    const int code = readElement(*this, line, e, b);
    if (code != 0) return code;
  }
  return 0;
}

int BEMesh::readCoords(FILE* f) {
  for (int i = 1; i <= m_cnum; ++i) {
    const char* line = nextDataLine(f);
    if (!line) return fileEndsEarly(i - 1, m_cnum, "nodes");
    double number, x, y, z;
    if (std::sscanf(line, "%lf %lf %lf %lf", &number, &x, &y, &z) != 4) return 2;
    if (number != i) return 3;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
      readProblem = "node " + std::to_string(i) + " has a coordinate that is not a finite number";
      return kNotFinite;
    }
    if (!m_coord) continue;
    double* node = m_coord + 3 * (static_cast<size_t>(i) - 1);
    node[0] = x;
    node[1] = y;
    node[2] = z;
  }
  // Without storage the file was too short for every node, and the loop
  // cannot have finished; the mesh must never pass for loaded without them.
  return m_coord ? 0 : fileEndsEarly(m_cnum, m_cnum, "nodes");
}

int BEMesh::writeInfo(FILE* f) {
  std::fprintf(f, "%d %d %d %d\n", m_bnum, m_enum, m_cnum, m_node_per_elem);
  for (int b = 0; b < m_bnum; ++b) {
    const BEBoundary& boundary = m_bndlist[b];
    std::fprintf(f, "%d %d %d (%g) %d (%g)\n", b, boundary.num_elem, boundary.inner_region,
                 m_sigma[boundary.inner_region], boundary.outer_region,
                 m_sigma[boundary.outer_region]);
  }
  return 0;
}

int BEMesh::writeElements(FILE* f) {
  for (int e = 0; e < m_enum; ++e) {
    std::fprintf(f, "%d", e);
    for (int k = 0; k < m_node_per_elem; ++k) std::fprintf(f, " %d", elemNode(e, k) + 1);
    std::fputc('\n', f);
  }
  return 0;
}

int BEMesh::writeCoords(FILE* f) {
  for (int n = 0; n < m_cnum; ++n) {
    double x, y, z;
    getNodeCoord(n, x, y, z);
    std::fprintf(f, "%d %g %g %g\n", n, x, y, z);
  }
  return 0;
}

FILE* BEMesh::openInput(const char* name, const char* ext) { return openMeshFile(name, ext, "r"); }

FILE* BEMesh::openOutput(const char* name, const char* ext) {
  return openMeshFile(name, ext, "w");
}

char* BEMesh::nextDataLine(FILE* f) {
  if (!f) return nullptr;
  if (f != meshLine.file) {
    meshLine.file = f;
    meshLine.number = 0;
  }
  while (getline(&meshLine.text, &meshLine.capacity, f) >= 0) {
    ++meshLine.number;
    if (!isSkippedLine(meshLine.text)) return meshLine.text;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// BESubMesh

namespace {

// Clamps first and last to the parent's boundaries so that any pair selects a
// non-empty range.
void clampBoundaryRange(int boundaries, int& first, int& last) {
  if (first < 0) first = 0;
  if (first >= boundaries) first = boundaries - 1;
  if (last < first) {
    last = first;
  } else if (last >= boundaries) {
    last = boundaries - 1;
  }
}

uint32_t boundaryMask(int first, int last) {
  uint32_t mask = 0;
  for (int b = first; b <= last; ++b) mask |= 1u << b;
  return mask;
}

int countElements(BEMesh& mesh, int first, int last) {
  int count = 0;
  for (int b = first; b <= last; ++b) count += mesh.numBndElem(b);
  return count;
}

int countMaskedNodes(const BEMesh& mesh, uint32_t mask) {
  int count = 0;
  for (int n = 0; n < mesh.m_cnum; ++n) {
    if (static_cast<uint32_t>(mesh.m_bndinfo[n]) & mask) ++count;
  }
  return count;
}

// Copies the parent's records first..first+count-1, with the element offsets
// counted from the first chosen boundary.
void copyBoundaries(const BEMesh& mesh, int first, int count, BEBoundary* records) {
  const int32_t offset = mesh.m_bndlist[first].first_elem;
  for (int i = 0; i < count; ++i) {
    records[i] = mesh.m_bndlist[first + i];
    records[i].first_elem -= offset;
  }
}

}  // namespace

BESubMesh::BESubMesh(BEMesh& mesh, int first, int last)
    : BEMesh(0.0), m_parent(mesh), m_fmap(nullptr), m_imap(nullptr), m_inum(mesh.m_cnum) {
  clampBoundaryRange(mesh.m_bnum, first, last);
  const uint32_t mask = boundaryMask(first, last);
  m_bnum = last - first + 1;
  m_enum = countElements(mesh, first, last);
  m_cnum = countMaskedNodes(mesh, mask);
  m_node_per_elem = mesh.m_node_per_elem;
  std::copy(mesh.m_sigma, mesh.m_sigma + kNumRegions, m_sigma);

  // Allocate before the element view is set: if an allocation throws, the
  // base destructor runs and must find no borrowed rows to release.
  try {
    m_bndlist = new BEBoundary[m_bnum];
    m_imap = new int[m_inum];
    if (m_cnum > 0) {
      m_fmap = new int[m_cnum];
      m_bndinfo = new int32_t[m_cnum];
    }
  } catch (const std::bad_alloc&) {
    // The base destructor releases m_bndlist and m_bndinfo.
    delete[] m_imap;
    delete[] m_fmap;
    throw;
  }
  copyBoundaries(mesh, first, m_bnum, m_bndlist);
  m_elem = mesh.getBndElem(first);

  std::fill(m_imap, m_imap + m_inum, -1);
  if (m_cnum == 0) return;
  int k = 0;
  for (int i = 0; i < m_inum; ++i) {
    const uint32_t bits = static_cast<uint32_t>(mesh.m_bndinfo[i]) & mask;
    if (bits == 0) continue;
    m_fmap[k] = i;
    ALWAYS_ASSERT(m_imap[i] < 0);
    m_imap[i] = k;
    m_bndinfo[k] = static_cast<int32_t>(bits >> first);
    ++k;
  }
}

BESubMesh::~BESubMesh() {
  delete[] m_fmap;
  delete[] m_imap;
  // The element rows belong to the parent; the base destructor must not see them.
  m_elem = nullptr;
}

int BESubMesh::load(const char*) { return 1; }

void BESubMesh::getNodeCoord(int n, double& x, double& y, double& z) {
  ALWAYS_ASSERT(n>=0 && n<m_cnum);
  m_parent.getNodeCoord(m_fmap[n], x, y, z);
}

void BESubMesh::getElemCoord(int e, double* x, double* y, double* z) {
  ALWAYS_ASSERT(e>=0 && e<m_enum);
  ALWAYS_ASSERT(x && y && z);
  // The rows of the view hold parent node indices.
  for (int i = 0; i < m_node_per_elem; ++i) m_parent.getNodeCoord(m_elem[e][i], x[i], y[i], z[i]);
}

int BESubMesh::elemNode(int el, int nd) {
  ALWAYS_ASSERT(el>=0 && el<m_enum && nd>=0 && nd<m_node_per_elem);
  // From here on nd is the parent node at that position of the row.
  nd = m_elem[el][nd];
  ALWAYS_ASSERT(nd>=0 && nd<m_inum);
  const int nmap = m_imap[nd];
  ALWAYS_ASSERT(nmap>=0 && nmap<m_cnum);
  return nmap;
}
