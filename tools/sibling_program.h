// The path of a program built next to the running one (spheregen beside the
// study programs), or its bare name when the running program's path is
// unknown.
#ifndef SURFCOEF_TOOLS_SIBLING_PROGRAM_H
#define SURFCOEF_TOOLS_SIBLING_PROGRAM_H

#include <unistd.h>

#include <string>

inline std::string siblingProgram(const char* name) {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return name;
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + name;
}

#endif
