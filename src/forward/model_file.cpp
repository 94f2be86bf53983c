// The prepared model's file: its writer, its checked reader, the
// comparison with a loaded mesh and the mesh files of a saved mesh.
#include "forward/model_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fileio/input_file.h"
#include "fileio/output_files.h"

namespace {

// Compared as 16 raw bytes, not as a C string, so the line end and the closing zero count as part
// of the mark.
const char kMagic[16] = {'s', 'u', 'r', 'f', 'c', 'o', 'e', 'f',
                         ' ', 'm', 'o', 'd', 'e', 'l', '\n', '\0'};
// Its four bytes all differ, so it reads as 0x04030201 on a machine of the opposite byte order.
constexpr uint32_t kByteOrder = 0x01020304;

// Written and read as raw memory, so the order and width of the fields are the file format: 16 + 4
// * 4 + 2 * 8 = 48 bytes. contentBytes and checksum cover what follows the header, not the header
// itself.
struct Header {
  char magic[16];
  uint32_t version;
  uint32_t byteOrder;
  uint32_t doubleBytes;
  uint32_t intBytes;
  uint64_t contentBytes;
  uint64_t checksum;
};
static_assert(sizeof(Header) == kModelFileHeaderBytes, "the header has no padding");
// Boundary records go to the file straight from memory, and contentBytesOf counts 16 bytes for
// each. Another field in BEBoundary would break both, so it must stop the build here.
static_assert(sizeof(int) == sizeof(int32_t) && sizeof(BEBoundary) == 4 * sizeof(int32_t),
              "pivots and boundary records are saved as 32-bit integers");

// The counts at the head of the content.
struct Counts {
  // Also raw file layout: eight 32-bit integers. interface is 0-based with -1 for none, and
  // innerNodes is 0 exactly when there is no interface.
  int32_t nodesPerElement, boundaries, elements, nodes;
  int32_t interface, correctSolidAngles, singularPart, innerNodes;
};
constexpr size_t kFixedBytes = sizeof(Counts) + kNumRegions * sizeof(double);

// One piece of the content, in memory.
struct Span {
  // Borrowed memory: whatever a span points to must stay alive and unchanged from the checksum
  // until the file is written.
  const void* data;
  size_t bytes;
};

template <typename T>
Span spanOf(const std::vector<T>& values) {
  return {values.data(), values.size() * sizeof(T)};
}

// The spans of the factors and the pivots of a system.
void addFactorization(const DenseSystem& system, std::vector<Span>& spans) {
  // Widened before squaring, because n * n no longer fits a 32-bit int from 46341 nodes on.
  const size_t n = static_cast<size_t>(system.size());
  spans.push_back({system.values(), n * n * sizeof(double)});
  spans.push_back(spanOf(system.pivots()));
}

// total + count * size, saturating instead of wrapping (counts from a file).
uint64_t addBytes(uint64_t total, uint64_t count, uint64_t size) {
  // The division tests for overflow without causing it. A total that is already UINT64_MAX stays
  // there whatever is added, so callers can chain calls and compare only the end result.
  if (size != 0 && count > (UINT64_MAX - total) / size) return UINT64_MAX;
  return total + count * size;
}

// The content size that the counts imply. It must list the same pieces as the spans of
// writeModelFile and the reads of readContent. Example: 1 boundary, 4 three-node elements, 4 nodes
// and no interface need kFixedBytes + 16 + 48 + 96 + 16 + 128 bytes, the last two being the pivots
// and the 4 x 4 factors.
uint64_t contentBytesOf(const Counts& c) {
  const uint64_t nodes = static_cast<uint64_t>(c.nodes), inner = static_cast<uint64_t>(c.innerNodes);
  uint64_t total = kFixedBytes;
  total = addBytes(total, c.boundaries, 4 * sizeof(int32_t));
  total = addBytes(total, static_cast<uint64_t>(c.elements) * c.nodesPerElement, sizeof(int32_t));
  total = addBytes(total, nodes, 3 * sizeof(double));
  total = addBytes(total, nodes, sizeof(int32_t));
  total = addBytes(total, inner, sizeof(int32_t));
  // Below this limit the squares that follow fit 64 bits; above it they would wrap before addBytes
  // could saturate.
  if (nodes > UINT32_MAX || inner > UINT32_MAX) return UINT64_MAX;
  total = addBytes(total, nodes * nodes, sizeof(double));
  return addBytes(total, inner * inner, sizeof(double));
}

// What the counts say that no model has, or null.
const char* countsFault(const Counts& c) {
  // Runs before any count is used as a size, since a negative count would turn into a huge
  // unsigned one.
  if (c.nodesPerElement != 3 && c.nodesPerElement != 6) return "elements of neither 3 nor 6 nodes";
  if (c.boundaries < 1 || c.boundaries > kMaxBoundaries) return "a count of boundaries out of range";
  if (c.elements < 1 || c.nodes < 1) return "no elements or no nodes";
  if (c.interface < -1 || c.interface >= c.boundaries) return "an interface that is no boundary";
  // The first test ties the two together: an interface needs inner nodes, and no interface allows
  // none.
  if ((c.interface >= 0) != (c.innerNodes > 0) || c.innerNodes < 0 || c.innerNodes > c.nodes)
    return "an inner node count that does not fit its interface";
  // The OR keeps any bit set in either value and the mask drops the lowest, so one test covers
  // both: 0 and 1 pass, while 2 or -1 leaves a bit and is refused.
  if ((c.correctSolidAngles | c.singularPart) & ~1) return "settings that are neither 0 nor 1";
  return nullptr;
}

// Reads bytes into data, continuing the checksum; false at the file's end.
bool readInto(std::FILE* file, void* data, size_t bytes, uint64_t& checksum) {
  char* out = static_cast<char*>(data);
  // Pieces of 16 MiB let the checksum advance along with the reading. The piece size does not
  // affect the result, because fnv1a64 continues from the value it is given.
  constexpr size_t kPiece = size_t(1) << 24;
  for (size_t done = 0; done < bytes;) {
    const size_t piece = std::min(kPiece, bytes - done);
    if (std::fread(out + done, 1, piece, file) != piece) return false;
    checksum = fnv1a64(out + done, piece, checksum);
    done += piece;
  }
  return true;
}

// What is wrong with the header, or empty; the content's size in bytes.
std::string headerFault(const Header& h, uint64_t fileBytes) {
  // The mark comes first, as the other fields mean nothing in a file of another kind.
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) return "is not a surfcoef model file";
  if (h.version != kModelFileVersion)
    return "is a model file of format version " + std::to_string(h.version) + ", not " +
           std::to_string(kModelFileVersion) + ", the one this build reads";
  if (h.byteOrder != kByteOrder || h.doubleBytes != sizeof(double) || h.intBytes != sizeof(int32_t))
    return "was written on a machine of another byte order or number sizes";
  // The min keeps the unsigned subtraction from wrapping when the file is shorter than a header;
  // the content size is then 0.
  const uint64_t content = fileBytes - std::min<uint64_t>(fileBytes, kModelFileHeaderBytes);
  // Together with the next test this demands that the file be exactly header plus content, so a
  // contentBytes that passes is a size the file really has.
  if (content < h.contentBytes)
    return "is truncated: " + std::to_string(fileBytes) + " bytes of " +
           std::to_string(h.contentBytes + kModelFileHeaderBytes);
  if (content > h.contentBytes)
    return "has " + std::to_string(content - h.contentBytes) + " bytes beyond its content";
  // readContent reads the counts and the conductivities before it can work out the rest, so the
  // content must hold at least these.
  if (h.contentBytes < kFixedBytes) return "is damaged: its content is shorter than its counts";
  return "";
}

// The checks of the content once its checksum holds: the mesh's numbers
// in range for the mesh loader and the comparisons, the pivots for LAPACK.
std::string contentFault(const Counts& c, const SavedModel& saved) {
  // Running count of elements: each boundary must start where the one before ended. Two boundaries
  // of 320 elements must start at 0 and 320 and add up to 640.
  int32_t elements = 0;
  for (const BEBoundary& b : saved.mesh.boundaries) {
    if (b.first_elem != elements || b.num_elem < 1 || b.inner_region < 0 ||
        b.inner_region >= kNumRegions || b.outer_region < 0 || b.outer_region >= kNumRegions)
      return "holds a boundary record out of range";
    elements += b.num_elem;
  }
  if (elements != c.elements) return "holds boundaries whose elements do not add up";
  for (int32_t node : saved.mesh.elements) {
    // Saved node numbers are 0-based, so c.nodes itself is already out of range.
    if (node < 0 || node >= c.nodes) return "holds an element node out of range";
  }
  for (const DenseSystem* system : {saved.whole.get(), saved.inner.get()}) {
    // There is no inner system when the model was saved without an interface.
    if (!system) continue;
    for (int p : system->pivots()) {
      // LAPACK's pivots are row numbers from 1 to n. The solve swaps rows by them, so a number
      // outside that range would reach memory beyond the right-hand side.
      if (p < 1 || p > system->size()) return "holds a pivot out of range";
    }
  }
  return "";
}

// The systems of the content, allocated; 1 with the reason when they
// cannot be.
int allocateSystems(const Counts& c, SavedModel& saved, std::string& fault) {
  // The inner system exists only with an interface; readContent takes its null pointer as the sign
  // that the file holds no second factorization.
  try {
    saved.whole.reset(new DenseSystem(c.nodes));
    if (c.innerNodes > 0) saved.inner.reset(new DenseSystem(c.innerNodes));
  } catch (const std::bad_alloc&) {
    fault = "its factorizations cannot be allocated (" + std::to_string(c.nodes) + " nodes)";
    return 1;
  }
  return 0;
}

// Factors first, then pivots, the order in which addFactorization lists them.
int readFactorization(std::FILE* file, DenseSystem& system, uint64_t& checksum) {
  const size_t n = static_cast<size_t>(system.size());
  return readInto(file, system.values(), n * n * sizeof(double), checksum) &&
                 readInto(file, system.pivots().data(), n * sizeof(int), checksum)
             ? 0
             : 1;
}

// One flag is enough for the source because writeModelFile refuses models whose matrices came from
// files. Sensors are not saved either, so that setting keeps its default.
ForwardSettings settingsOf(const Counts& c) {
  ForwardSettings settings;
  settings.source = c.correctSolidAngles ? MatrixSource::kCorrected : MatrixSource::kAsWritten;
  settings.interface = c.interface;
  settings.singularPart = c.singularPart != 0;
  settings.solvesDipoles = false;
  return settings;
}

// The content after the header of an open file whose size fits the
// header; 0, or 1 with the reason in fault.
int readContent(std::FILE* file, const Header& header, SavedModel& saved, std::string& fault) {
  // Starts from the same value as the writer and takes in every content byte in file order, so the
  // reads below must follow the order of the spans in writeModelFile.
  uint64_t checksum = kFnvOffset;
  Counts c;
  SavedMesh& mesh = saved.mesh;
  if (!readInto(file, &c, sizeof c, checksum) ||
      !readInto(file, mesh.conductivities, sizeof mesh.conductivities, checksum)) {
    fault = "is truncated";
    return 1;
  }
  if (const char* wrong = countsFault(c)) {
    fault = std::string("is damaged: it holds ") + wrong;
    return 1;
  }
  // Must come before the resizing and allocation below. headerFault has matched contentBytes to
  // the real file size, so a damaged count cannot ask for more data than the file holds.
  if (contentBytesOf(c) != header.contentBytes) {
    fault = "is damaged: its counts do not fit its size";
    return 1;
  }
  mesh.nodesPerElement = c.nodesPerElement;
  mesh.numNodes = c.nodes;
  mesh.boundaries.resize(c.boundaries);
  mesh.elements.resize(static_cast<size_t>(c.elements) * c.nodesPerElement);
  mesh.coordinates.resize(3 * static_cast<size_t>(c.nodes));
  // The systems must exist before the reading starts, because the factors are read straight into
  // their memory.
  if (allocateSystems(c, saved, fault) != 0) return 1;
  // The chain stops at the first short read, so nothing after it is read from a wrong position.
  const bool read =
      readInto(file, mesh.boundaries.data(), mesh.boundaries.size() * sizeof(BEBoundary),
               checksum) &&
      readInto(file, mesh.elements.data(), mesh.elements.size() * sizeof(int32_t), checksum) &&
      readInto(file, mesh.coordinates.data(), mesh.coordinates.size() * sizeof(double),
               checksum) &&
      readFactorization(file, *saved.whole, checksum) == 0 &&
      (!saved.inner || readFactorization(file, *saved.inner, checksum) == 0);
  if (!read) {
    // A short read is either a device error, which has a reason in errno, or simply the end of the
    // file.
    fault = std::ferror(file) ? std::strerror(errno) : "is truncated";
    return 1;
  }
  // Compared only now, as the sum is complete only after the last pivot. The numbers read so far
  // have not been used as indices.
  if (checksum != header.checksum) {
    fault = "is damaged: its checksum does not match its content";
    return 1;
  }
  // A matching checksum shows that the bytes are those the sum was made from, not that the numbers
  // are in range, so the ranges are checked separately.
  fault = contentFault(c, saved);
  if (!fault.empty()) return 1;
  std::string lapackFailure;
  // Comes after contentFault, so the pivots are known to be in range when a system adopts them. If
  // either system fails, the whole file is refused.
  for (DenseSystem* system : {saved.whole.get(), saved.inner.get()}) {
    if (system && system->adoptFactorization(lapackFailure) != 0) {
      fault = "cannot be solved: " + lapackFailure;
      return 1;
    }
  }
  // Set only on success; after a failure the caller finds the settings it passed in.
  saved.settings = settingsOf(c);
  return 0;
}

int readOpenModelFile(std::FILE* file, SavedModel& saved, std::string& fault) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) {
    fault = std::strerror(errno);
    return 1;
  }
  const uint64_t fileBytes = static_cast<uint64_t>(status.st_size);
  Header header;
  std::memset(&header, 0, sizeof header);
  const size_t got = std::fread(&header, 1, sizeof header, file);
  if (got < sizeof header) {
    // Sorts out files shorter than a header. With fewer than 16 bytes the mark cannot be judged,
    // so 10 bytes count as truncated; 30 bytes are truncated if they begin with the mark and
    // otherwise another kind of file.
    const bool magic = got >= sizeof kMagic && std::memcmp(header.magic, kMagic, sizeof kMagic) == 0;
    fault = magic || got < sizeof kMagic ? "is truncated: " + std::to_string(got) +
                                               " bytes, less than a model file's header"
                                         : "is not a surfcoef model file";
    return 1;
  }
  fault = headerFault(header, fileBytes);
  if (!fault.empty()) return 1;
  return readContent(file, header, saved, fault);
}

// The text of a saved mesh's files, as the mesh loader reads them.
std::string infoText(const SavedMesh& mesh) {
  // A first line with the counts of boundaries, elements, nodes and nodes per element, then a line
  // for each boundary with its number from 1, its element count and its inner and outer regions.
  // first_elem is left out, since it follows from the element counts.
  std::string text;
  char line[128];
  std::snprintf(line, sizeof line, "%zu %zu %d %d\n", mesh.boundaries.size(),
                mesh.elements.size() / mesh.nodesPerElement, mesh.numNodes, mesh.nodesPerElement);
  text += line;
  for (size_t b = 0; b < mesh.boundaries.size(); ++b) {
    const BEBoundary& r = mesh.boundaries[b];
    std::snprintf(line, sizeof line, "%zu %d %d %d\n", b + 1, r.num_elem, r.inner_region,
                  r.outer_region);
    text += line;
  }
  return text;
}

std::string elementText(const SavedMesh& mesh) {
  std::string text;
  char field[24];
  const size_t elements = mesh.elements.size() / mesh.nodesPerElement;
  for (size_t e = 0; e < elements; ++e) {
    // The text files number elements and nodes from 1, the saved mesh from 0, hence the + 1 here
    // and on each node below.
    std::snprintf(field, sizeof field, "%zu", e + 1);
    text += field;
    for (int k = 0; k < mesh.nodesPerElement; ++k) {
      std::snprintf(field, sizeof field, " %d", mesh.elements[e * mesh.nodesPerElement + k] + 1);
      text += field;
    }
    text += '\n';
  }
  return text;
}

std::string coordinateText(const SavedMesh& mesh) {
  std::string text;
  char line[96];
  for (int n = 0; n < mesh.numNodes; ++n) {
    const double* p = mesh.coordinates.data() + 3 * static_cast<size_t>(n);
    // 17 significant digits bring back the same double when read, which matters because
    // meshDifference compares coordinates bit by bit.
    std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g\n", n + 1, p[0], p[1], p[2]);
    text += line;
  }
  return text;
}

// The shortest of 15 to 17 digits that reads back as value.
std::string exactText(double value) {
  char text[32];
  // %g drops trailing zeros, so 0.33 already comes back from 15 digits as "0.33", while 1/3 needs
  // 16. If neither 15 nor 16 digits match, the text of 17 is left in place.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

OutputFile textFile(const std::string& path, const std::string& text) {
  // The callback holds a reference to text, not a copy, so the string must outlive the write;
  // never pass a temporary.
  return {path, [&text](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); }};
}

}  // namespace

// Passing the result of one block as the hash of the next gives the same value as hashing both as
// one block. The reader and the writer rely on this, as they cut the content differently. The
// multiplication wraps modulo 2^64, and a size of 0 returns hash unchanged.
uint64_t fnv1a64(const void* data, size_t size, uint64_t hash) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

int writeModelFile(const std::string& path, BEMesh& mesh, const ForwardSettings& settings,
                   ForwardModel& model, std::string& error) {
  DenseSystem* whole = model.wholeFactorization();
  DenseSystem* inner = model.innerFactorization();
  // The caller must bring a factorized model without sensors whose matrices were computed: the
  // format has no place for a field matrix or for the name of matrix files.
  ALWAYS_ASSERT(whole && !settings.sensors && settings.source != MatrixSource::kFiles);
  // An inner factorization must be there exactly when the settings name an interface; countsFault
  // demands the same when the file is read back.
  ALWAYS_ASSERT((settings.interface >= 0) == (inner != nullptr));
  // Filled by position, so the values must keep the order of the fields in Counts.
  const Counts counts = {mesh.nodesPerElem(), mesh.numBoundaries(), mesh.numElements(),
                         mesh.numNodes(), settings.interface,
                         settings.source == MatrixSource::kCorrected ? 1 : 0,
                         settings.singularPart ? 1 : 0, inner ? inner->size() : 0};
  std::vector<BEBoundary> boundaries(mesh.m_bndlist, mesh.m_bndlist + mesh.numBoundaries());
  std::vector<int32_t> elements;
  for (int e = 0; e < mesh.numElements(); ++e) {
    for (int k = 0; k < mesh.nodesPerElem(); ++k) elements.push_back(mesh.elemNode(e, k));
  }
  // The order of these spans, followed by the whole and then the inner factorization, is the order
  // of the content in the file. A change here needs the same change in readContent and
  // contentBytesOf.
  std::vector<Span> spans = {{&counts, sizeof counts},
                             {mesh.m_sigma, sizeof mesh.m_sigma},
                             spanOf(boundaries),
                             spanOf(elements),
                             {mesh.m_coord, 3 * static_cast<size_t>(mesh.numNodes()) * sizeof(double)}};
  addFactorization(*whole, spans);
  if (inner) addFactorization(*inner, spans);
  Header header;
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kModelFileVersion;
  header.byteOrder = kByteOrder;
  header.doubleBytes = sizeof(double);
  header.intBytes = sizeof(int32_t);
  // The header precedes the content in the file, so size and checksum are worked out from memory
  // in a pass of their own before anything is written.
  header.contentBytes = 0;
  header.checksum = kFnvOffset;
  for (const Span& s : spans) {
    header.contentBytes += s.bytes;
    header.checksum = fnv1a64(s.data, s.bytes, header.checksum);
  }
  // Catches a piece added to the spans but not to contentBytesOf; the reader would refuse such a
  // file.
  ALWAYS_ASSERT(header.contentBytes == contentBytesOf(counts));
  const auto write = [&](std::FILE* f) {
    if (std::fwrite(&header, sizeof header, 1, f) != 1) return false;
    for (const Span& s : spans) {
      // A short write returns false, which reports this file as failed.
      if (std::fwrite(s.data, 1, s.bytes, f) != s.bytes) return false;
    }
    return true;
  };
  OutputFailure failure;
  if (writeFilesTogether({{path, write}}, &failure)) return 0;
  error = failure.text();
  return 1;
}

int readModelFile(const std::string& path, SavedModel& saved, std::string& error) {
  std::FILE* file = openInputFile(path.c_str(), "rb");
  if (!file) {
    // errno is read before any other call can change it.
    error = path + ": " + std::strerror(errno);
    return 1;
  }
  std::string fault;
  const int status = readOpenModelFile(file, saved, fault);
  std::fclose(file);
  if (status != 0) {
    // Releases the large matrices of a refused file. saved.mesh may still be partly filled, so
    // saved must not be used after a 1.
    saved.whole.reset();
    saved.inner.reset();
    error = path + ": " + fault;
  }
  return status;
}

// Returns the first difference found, or an empty string when the saved factorizations belong to
// this very mesh and its conductivities.
std::string meshDifference(BEMesh& mesh, const SavedMesh& saved) {
  char text[160];
  const int savedElements = static_cast<int>(saved.elements.size() / saved.nodesPerElement);
  // The counts must agree before the loops below, which use one set of limits to index both
  // meshes.
  if (mesh.nodesPerElem() != saved.nodesPerElement || mesh.numNodes() != saved.numNodes ||
      mesh.numElements() != savedElements ||
      mesh.numBoundaries() != static_cast<int>(saved.boundaries.size())) {
    std::snprintf(text, sizeof text,
                  "it was saved for a mesh of %zu boundaries, %d elements of %d nodes, %d nodes; "
                  "this one has %d, %d of %d, %d",
                  saved.boundaries.size(), savedElements, saved.nodesPerElement, saved.numNodes,
                  mesh.numBoundaries(), mesh.numElements(), mesh.nodesPerElem(), mesh.numNodes());
    return text;
  }
  for (int b = 0; b < mesh.numBoundaries(); ++b) {
    const BEBoundary& s = saved.boundaries[b];
    const BEBoundary& m = mesh.m_bndlist[b];
    if (s.first_elem != m.first_elem || s.num_elem != m.num_elem ||
        s.inner_region != m.inner_region || s.outer_region != m.outer_region)
      return "its mesh's boundary " + std::to_string(b + 1) + " differs";
  }
  for (int e = 0; e < savedElements; ++e) {
    for (int k = 0; k < saved.nodesPerElement; ++k) {
      if (mesh.elemNode(e, k) != saved.elements[static_cast<size_t>(e) * saved.nodesPerElement + k])
        return "its mesh's element " + std::to_string(e + 1) + " has other nodes";
    }
  }
  for (int n = 0; n < mesh.numNodes(); ++n) {
    // Compares bits, not values, so even 0.0 and -0.0 differ. The factors were computed from
    // exactly the saved coordinates, and no tolerance is allowed.
    if (std::memcmp(mesh.m_coord + 3 * static_cast<size_t>(n),
                    saved.coordinates.data() + 3 * static_cast<size_t>(n), 3 * sizeof(double)) != 0)
      return "its mesh's node " + std::to_string(n + 1) + " lies elsewhere";
  }
  // Covers all kNumRegions entries, including regions that no boundary names, so a differing value
  // in such a region is reported as well.
  for (int r = 0; r < kNumRegions; ++r) {
    if (std::memcmp(&mesh.m_sigma[r], &saved.conductivities[r], sizeof(double)) != 0) {
      return "it was saved with conductivity " + exactText(saved.conductivities[r]) +
             " in region " + std::to_string(r) + ", not " + exactText(mesh.m_sigma[r]);
    }
  }
  return "";
}

int writeSavedMeshFiles(const std::string& name, const SavedMesh& saved, std::string& error) {
  // These strings must live until writeFilesTogether returns, as textFile only refers to them.
  const std::string info = infoText(saved), elements = elementText(saved),
                    coordinates = coordinateText(saved);
  OutputFailure failure;
  if (writeFilesTogether({textFile(name + ".bei", info), textFile(name + ".bee", elements),
                          textFile(name + ".bec", coordinates)},
                         &failure)) {
    return 0;
  }
  error = failure.text();
  return 1;
}
