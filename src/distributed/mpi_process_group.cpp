// The group of a run that an MPI launcher started: its ranks in
// MPI_COMM_WORLD, and files written with MPI-IO.
#include <mpi.h>
#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "distributed/process_group.h"

namespace {

// Process-wide: whether this process joined MPI (a run without a launcher
// never does, so it pays nothing for it), and its place.
bool joined = false;
int rank = 0;
int ranks = 1;

// Launchers announce a run through their environment: Open MPI's mpirun
// and PMIx-based launchers, and srun with PMI-2.
bool startedByLauncher() {
  return std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMIX_RANK") ||
         std::getenv("PMI_SIZE");
}

// The file write of a stream: the buffer goes to the file at the stream's
// offset. Writes come from one thread at a time (the stream's user keeps
// them in order), which MPI_THREAD_SERIALIZED allows.
// After the first failure nothing more is tried: the stream has failed.
struct SharedFileCursor {
  MPI_File file;
  MPI_Offset offset;
  int failure;  // errno of the first failed write, or 0
};

// errno for an MPI-IO failure: the system's own reason when it left one.
int reasonOf(int mpiError, int systemReason) {
  if (systemReason != 0) return systemReason;
  int errorClass = MPI_ERR_IO;
  MPI_Error_class(mpiError, &errorClass);
  if (errorClass == MPI_ERR_NO_SPACE) return ENOSPC;
  if (errorClass == MPI_ERR_QUOTA) return EDQUOT;
  if (errorClass == MPI_ERR_ACCESS) return EACCES;
  if (errorClass == MPI_ERR_READ_ONLY) return EROFS;
  if (errorClass == MPI_ERR_NO_SUCH_FILE) return ENOENT;
  return EIO;
}

// Writes count bytes at offset; 0 or the errno of the failure. A write
// that stops short (at a file size limit, say) is carried on, so that the
// write that cannot go on tells why.
int writeAt(MPI_File file, MPI_Offset offset, const char* data, int count) {
  while (count > 0) {
    errno = 0;
    MPI_Status status;
    const int result = MPI_File_write_at(file, offset, data, count, MPI_BYTE, &status);
    if (result != MPI_SUCCESS) return reasonOf(result, errno);
    int written = 0;
    MPI_Get_count(&status, MPI_BYTE, &written);
    if (written <= 0) return errno != 0 ? errno : EIO;
    offset += written;
    data += written;
    count -= written;
  }
  return 0;
}

ssize_t writeAtCursor(void* cookie, const char* data, size_t size) {
  SharedFileCursor& cursor = *static_cast<SharedFileCursor*>(cookie);
  if (cursor.failure == 0) {
    // A stream hands over at most its buffer or a block of rows at a time,
    // well within an int.
    cursor.failure = writeAt(cursor.file, cursor.offset, data, static_cast<int>(size));
  }
  if (cursor.failure != 0) {
    errno = cursor.failure;
    return -1;
  }
  cursor.offset += static_cast<MPI_Offset>(size);
  return static_cast<ssize_t>(size);
}

// The text that a stream formatted: its length, and when it is held, the
// pieces the stream handed over.
struct FormattedText {
  bool held;
  std::vector<std::string> pieces;
  MPI_Offset bytes = 0;
};

ssize_t takeText(void* cookie, const char* data, size_t size) {
  FormattedText& text = *static_cast<FormattedText*>(cookie);
  if (text.held) text.pieces.emplace_back(data, size);
  text.bytes += static_cast<MPI_Offset>(size);
  return static_cast<ssize_t>(size);
}

// The text of a rank that is held in memory at most: that of about 38
// million entries, a share of 290 MiB of doubles.
constexpr size_t kHeldTextBudget = size_t(512) << 20;

// Large buffers, so that the file sees few and large writes.
constexpr size_t kStreamBuffer = size_t(4) << 20;

// Runs writeOwn on a stream whose writes go to write with cookie, through
// a buffer of bufferSize bytes (none for 0). Returns 0 or the errno of the
// failure.
int writeThrough(void* cookie, cookie_write_function_t* write, size_t bufferSize,
                 const std::function<bool(std::FILE*)>& writeOwn) {
  cookie_io_functions_t functions = {nullptr, write, nullptr, nullptr};
  std::FILE* stream = fopencookie(cookie, "w", functions);
  if (!stream) return errno != 0 ? errno : ENOMEM;
  std::setvbuf(stream, nullptr, bufferSize ? _IOFBF : _IONBF, bufferSize);
  errno = 0;
  bool ok = writeOwn(stream) && std::ferror(stream) == 0;
  int reason = ok ? 0 : errno;
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  return ok ? 0 : (reason != 0 ? reason : EIO);
}

// Writes the held pieces of text at offset, one write each. Returns 0 or
// the errno of the first failure.
int writeHeld(MPI_File file, MPI_Offset offset, const FormattedText& text) {
  for (const std::string& piece : text.pieces) {
    const int reason = writeAt(file, offset, piece.data(), static_cast<int>(piece.size()));
    if (reason != 0) return reason;
    offset += static_cast<MPI_Offset>(piece.size());
  }
  return 0;
}

// The threads of each rank when the user did not set OMP_NUM_THREADS: the
// cores that the ranks of this host may run on together, shared evenly
// among them, and no more than the cores this rank may run on. A launcher
// that binds each rank to its own cores so decides their count, and ranks
// left unbound (or bound to a whole socket together) do not run more
// threads than there are cores. Collective.
int threadsPerRank() {
  MPI_Comm host;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &host);
  int hostRanks = 1;
  MPI_Comm_size(host, &hostRanks);
  cpu_set_t own, hostCores;
  if (sched_getaffinity(0, sizeof own, &own) != 0) {
    CPU_ZERO(&own);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (long core = 0; core < std::min<long>(online, CPU_SETSIZE); ++core) CPU_SET(core, &own);
  }
  MPI_Allreduce(&own, &hostCores, sizeof(cpu_set_t), MPI_BYTE, MPI_BOR, host);
  MPI_Comm_free(&host);
  return std::max(1, std::min(CPU_COUNT(&own), CPU_COUNT(&hostCores) / hostRanks));
}

// Sets this rank's threads, its own and (through OMP_NUM_THREADS, which the
// loading of LAPACK reads) those of BLAS, unless the user set them.
void setThreadsPerRank() {
  if (std::getenv("OMP_NUM_THREADS")) return;
  const int threads = threadsPerRank();
  setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 0);
  omp_set_num_threads(threads);
}

}  // namespace

void startProcessGroup(int& argc, char**& argv) {
  if (!startedByLauncher()) return;
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  joined = true;
  if (provided < MPI_THREAD_SERIALIZED) {
    std::fputs("The MPI library does not allow calls from more than one thread\n", stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  setThreadsPerRank();
  if (rank != 0 && !std::freopen("/dev/null", "w", stdout)) MPI_Abort(MPI_COMM_WORLD, 1);
}

void finishProcessGroup() {
  if (!joined) return;
  std::fflush(stdout);
  MPI_Finalize();
  joined = false;
}

int processRank() { return rank; }
int processCount() { return ranks; }

std::string firstFailure(const std::string& ownFailure) {
  if (ranks == 1) return ownFailure;
  const int candidate = ownFailure.empty() ? ranks : rank;
  int first = ranks;
  MPI_Allreduce(&candidate, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (first == ranks) return "";
  // Failures are rare and short; the text goes from its process to all.
  int length = static_cast<int>(ownFailure.size());
  MPI_Bcast(&length, 1, MPI_INT, first, MPI_COMM_WORLD);
  std::string text = rank == first ? ownFailure : std::string(length, '\0');
  MPI_Bcast(&text[0], length, MPI_CHAR, first, MPI_COMM_WORLD);
  return text;
}

std::string textOfFirst(const std::string& text) {
  if (ranks == 1) return text;
  int length = static_cast<int>(text.size());
  MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::string received = rank == 0 ? text : std::string(length, '\0');
  MPI_Bcast(&received[0], length, MPI_CHAR, 0, MPI_COMM_WORLD);
  return received;
}

void sumOverProcesses(int64_t* values, int count) {
  if (ranks == 1) return;
  MPI_Allreduce(MPI_IN_PLACE, values, count, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
}

namespace {

// Values go through MPI at most this many at a time, well within its int
// counts.
constexpr size_t kValuesPerCall = size_t(1) << 24;

}  // namespace

void sumOverProcesses(double* values, size_t count) {
  if (ranks == 1) return;
  for (size_t first = 0; first < count; first += kValuesPerCall) {
    const int part = static_cast<int>(std::min(kValuesPerCall, count - first));
    MPI_Allreduce(MPI_IN_PLACE, values + first, part, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  }
}

void copyFromFirst(double* values, size_t count) {
  if (ranks == 1) return;
  for (size_t first = 0; first < count; first += kValuesPerCall) {
    const int part = static_cast<int>(std::min(kValuesPerCall, count - first));
    MPI_Bcast(values + first, part, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  }
}

int worstStatus(int status) {
  if (ranks == 1) return status;
  int worst = status;
  MPI_Allreduce(&status, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return worst;
}

void waitForAllProcesses() {
  if (ranks > 1) MPI_Barrier(MPI_COMM_WORLD);
}

namespace {

// Writes this process's text at the offset that the lower ranks' text
// gives it, which it learns only once they have all formatted theirs: its
// own text waits in memory meanwhile, or, when it may be larger than that
// holds, is formatted once to count its bytes and again to write them.
// Returns 0 or the errno of the failure.
int writeAfterLowerRanks(MPI_File file, int reason, size_t textBound,
                         const std::function<bool(std::FILE*)>& writeOwn) {
  // The writer hands over its text in large pieces (blocks of rows), so an
  // unbuffered stream holds them without copying them twice.
  FormattedText text{textBound <= kHeldTextBudget, {}, 0};
  if (reason == 0) reason = writeThrough(&text, takeText, 0, writeOwn);
  MPI_Offset offset = 0;
  MPI_Exscan(&text.bytes, &offset, 1, MPI_OFFSET, MPI_SUM, MPI_COMM_WORLD);
  if (reason != 0) return reason;
  if (text.held) return writeHeld(file, offset, text);
  SharedFileCursor cursor{file, offset, 0};
  return writeThrough(&cursor, writeAtCursor, kStreamBuffer, writeOwn);
}

// The first rank's text begins the file: it is written as it is
// formatted, while the other ranks format theirs, and its length tells
// them where theirs go.
int writeFirst(MPI_File file, int reason, const std::function<bool(std::FILE*)>& writeOwn) {
  SharedFileCursor cursor{file, 0, 0};
  if (reason == 0) reason = writeThrough(&cursor, writeAtCursor, kStreamBuffer, writeOwn);
  MPI_Offset unused = 0;
  MPI_Exscan(&cursor.offset, &unused, 1, MPI_OFFSET, MPI_SUM, MPI_COMM_WORLD);
  return reason;
}

}  // namespace

int writeTogether(const std::string& path, size_t textBound,
                  const std::function<bool(std::FILE*)>& writeOwn) {
  MPI_File file;
  errno = 0;
  const int opened = MPI_File_open(MPI_COMM_WORLD, path.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL,
                                   &file);
  const int reason = opened == MPI_SUCCESS ? 0 : reasonOf(opened, errno);
  // Every rank takes part in the scan of the lengths, whether or not it
  // could open the file.
  int failure = rank == 0 ? writeFirst(file, reason, writeOwn)
                          : writeAfterLowerRanks(file, reason, textBound, writeOwn);
  if (opened != MPI_SUCCESS) return failure;
  errno = 0;
  const int closed = MPI_File_close(&file);
  if (closed != MPI_SUCCESS && failure == 0) failure = reasonOf(closed, errno);
  return failure;
}
