/*
 * Formats numbers and titles into a growing string, and wraps a finished string as an output file
 * whose callback reports whether every byte was written.
 */
#include "mesh/formats/text_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

void appendFormatted(std::string& out, const char* pattern, ...) {
  // Three "%.17g" numbers take at most 24 characters each, which leaves room for a prefix;
  // vsnprintf cuts off longer text.
  char piece[160];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(piece, sizeof piece, pattern, args);
  va_end(args);
  out += piece;
}

void appendPoint(std::string& out, const char* prefix, const std::array<double, 3>& p) {
  appendFormatted(out, "%s%.17g %.17g %.17g\n", prefix, p[0], p[1], p[2]);
}

std::string oneLine(const std::string& title) {
  std::string line = title.empty() ? std::string("surface") : title;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

OutputFile outputOfText(const std::string& path, const std::string& contents) {
  return {path, [&contents](std::FILE* file) {
            return std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
          }};
}
