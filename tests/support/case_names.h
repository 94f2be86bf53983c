// Names for the cases of parameterized tests, as gtest accepts them (letters,
// digits and underscores), made from readable text: what ctest lists is
// then a short sentence, not a dump of the parameter.
#ifndef SURFCOEF_TESTS_CASE_NAMES_H
#define SURFCOEF_TESTS_CASE_NAMES_H

#include <cctype>
#include <cstddef>
#include <string>

// The words of text joined by underscores: every run of other characters
// becomes one underscore. Cut after at most maxLength characters, at the
// end of a word where there is one.
inline std::string caseName(const std::string& text, std::size_t maxLength = 48) {
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (name.size() > maxLength) {
    const std::string::size_type cut = name.rfind('_', maxLength);
    name.resize(cut == std::string::npos || cut == 0 ? maxLength : cut);
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

#endif
