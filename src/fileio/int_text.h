// Reading an int from text the way "%d" does, without its failure on a
// number outside the int range (which leaves some other number).
#ifndef SURFCOEF_FILEIO_INT_TEXT_H
#define SURFCOEF_FILEIO_INT_TEXT_H

#include <cerrno>
#include <climits>
#include <cstdlib>

// Reads the decimal integer at p: leading white space and a sign allowed,
// anything after the digits left alone. A value outside the int range is
// refused. On success p moves past the number.
inline bool scanInt(const char*& p, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  p = end;
  return true;
}

#endif
