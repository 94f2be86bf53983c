// Death-test patterns for the project's assertion report.
#ifndef SURFCOEF_TESTS_ASSERT_TEXT_H
#define SURFCOEF_TESTS_ASSERT_TEXT_H

#include <string>

// Escapes every character that is special in a POSIX extended regex.
inline std::string regexLiteral(const std::string& text) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Matches "<file>:<line>: <function>: Assertion `<condition>' failed." for a
// source file whose path contains fileStem.
inline std::string assertionPattern(const std::string& fileStem, const std::string& function,
                                    const std::string& condition) {
  return regexLiteral(fileStem) + "[^ ]*:[0-9]+: " + regexLiteral(function) + ": Assertion `" +
         regexLiteral(condition) + "' failed\\.";
}

#endif
