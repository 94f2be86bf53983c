/*
 * Asks up to three sources in turn for the bytes a run may use, the first two returning 0 to pass
 * the question on, and formats byte counts for messages.
 */
#include "compression/memory_limit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The limit the environment sets, 0 when it sets none or no number.
int64_t limitFromEnvironment() {
  const char* text = std::getenv("SURFCOEF_MEMORY_LIMIT");
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  double bytes = std::strtod(text, &end);
  if (end == text || errno != 0) return 0;
  if (*end == 'K' || *end == 'M' || *end == 'G') {
    const int steps = *end == 'K' ? 1 : *end == 'M' ? 2 : 3;
    // "2G" becomes 2 * 1024^3 = 2147483648.
    for (int k = 0; k < steps; ++k) bytes *= 1024.0;
    ++end;
  }
  // Rejects trailing text and, through the negated test, NaN as well. The upper bound keeps the
  // conversion within int64_t; a value below 1 would truncate to 0.
  if (*end != '\0' || !(bytes >= 1.0 && bytes < 9.0e18)) return 0;
  return static_cast<int64_t>(bytes);
}

// MemAvailable in bytes, 0 when the kernel does not give it.
int64_t memAvailable() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return 0;
  char line[256];
  long long kilobytes = 0;
  while (std::fgets(line, sizeof line, file)) {
    // Other lines fail to match the label and leave kilobytes at 0, which is the result when none
    // matches.
    if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) break;
  }
  std::fclose(file);
  return static_cast<int64_t>(kilobytes) * 1024;
}

}  // namespace

int64_t availableMemory() {
  if (const int64_t limit = limitFromEnvironment()) return limit;
  if (const int64_t available = memAvailable()) return available;
  return static_cast<int64_t>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
}

std::string memoryText(int64_t bytes) {
  const double value = static_cast<double>(bytes);
  const char* unit = value >= 1e9 ? "GB" : value >= 1e6 ? "MB" : "kB";
  const double scale = value >= 1e9 ? 1e9 : value >= 1e6 ? 1e6 : 1e3;
  char text[64];
  std::snprintf(text, sizeof text, "%.3g %s", value / scale, unit);
  return text;
}
