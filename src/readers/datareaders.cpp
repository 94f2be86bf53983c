// Readers of counted and numbered lists.
//
// Every reader takes its lines through lineBuffer, one fgets call per line;
// a line longer than the buffer arrives in pieces and each piece counts as a
// line of its own.
#include "readers/datareaders.h"

#include <new>

#include "fileio/input_file.h"
#include "fileio/int_text.h"

namespace {

char lineBuffer[1024];

bool readLine(FILE* f) { return std::fgets(lineBuffer, sizeof lineBuffer, f) != nullptr; }

// Reads count lines numbered first, first + 1, ... into out. parse takes the
// line's number and its entry from lineBuffer and tells whether every field
// was there. An entry is stored only after its number has been checked, so a
// failure leaves the entries of the earlier lines and nothing else.
template <typename Entry, typename Parse>
int readNumberedLines(FILE* f, Entry* out, int first, int count, Parse parse) {
  for (int i = 0; i < count; ++i) {
    int number = 0;
    Entry entry{};
    if (!readLine(f) || !parse(number, entry) || number != first + i) return 1;
    out[i] = entry;
  }
  return 0;
}

// Count line, array of that many entries, numbered lines 1 .. count. The
// count comes from the file, so an allocation that cannot be met is a read
// failure like any other.
template <typename Entry>
Entry* readCountedList(FILE* f, int* n, int (*readBlock)(FILE*, Entry*, int, int)) {
  int count = 0;
  if (readCount(f, &count)) return nullptr;
  Entry* entries = new (std::nothrow) Entry[count];
  if (!entries) return nullptr;
  if (readBlock(f, entries, 1, count)) {
    delete[] entries;
    return nullptr;
  }
  *n = count;
  return entries;
}

template <typename Entry>
Entry* loadCountedList(const char* path, int* n, Entry* (*readList)(FILE*, int*)) {
  if (!path || !n) return nullptr;
  FILE* f = openInputFile(path, "rb");
  if (!f) {
    std::perror("Failed to open sensor file");
    return nullptr;
  }
  Entry* entries = readList(f, n);
  std::fclose(f);
  return entries;
}

}  // namespace

int readCount(FILE* f, int* n) {
  if (!readLine(f)) return 1;
  const char* p = lineBuffer;
  if (!scanInt(p, *n)) return 1;
  return *n > 0 ? 0 : 1;
}

int readIndexedValues(FILE* f, double* values, int first, int count) {
  return readNumberedLines(f, values, first, count, [](int& number, double& value) {
    const char* p = lineBuffer;
    return scanInt(p, number) && std::sscanf(p, "%lf", &value) == 1;
  });
}

int readIndexedDipoles(FILE* f, Dipole* dips, int first, int count) {
  return readNumberedLines(f, dips, first, count, [](int& number, Dipole& d) {
    const char* p = lineBuffer;
    return scanInt(p, number) &&
           std::sscanf(p, "%lg %lg %lg %lg %lg %lg", &d.x, &d.y, &d.z, &d.qx, &d.qy, &d.qz) == 6;
  });
}

int readIndexedInts(FILE* f, int* values, int first, int count) {
  return readNumberedLines(f, values, first, count, [](int& number, int& value) {
    const char* p = lineBuffer;
    return scanInt(p, number) && scanInt(p, value);
  });
}

int* readIntList(FILE* f, int* n) { return readCountedList(f, n, readIndexedInts); }

Dipole* readDipoleList(FILE* f, int* n) { return readCountedList(f, n, readIndexedDipoles); }

int* loadIntList(const char* path, int* n) { return loadCountedList(path, n, readIntList); }

Dipole* loadDipoleList(const char* path, int* n) {
  return loadCountedList(path, n, readDipoleList);
}
