// Lines as fields, and tokens as numbers.
#include "fileio/text_fields.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

LineSource::~LineSource() { std::free(text_); }

bool LineSource::nextFields(std::vector<std::string>& fields) {
  while (getline(&text_, &capacity_, file_) >= 0) {
    ++number_;
    fields.clear();
    std::istringstream words(text_);
    std::string word;
    while (words >> word) fields.push_back(word);
    if (!fields.empty() && fields[0][0] != '#') return true;
  }
  return false;
}

bool finiteNumber(const std::string& token, double& value) {
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end != token.c_str() && *end == '\0' && std::isfinite(value);
}

IntegerToken integerToken(const std::string& token, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(token.c_str(), &end, 10);
  if (end == token.c_str() || *end != '\0') return IntegerToken::kNotInteger;
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return IntegerToken::kTooLarge;
  return IntegerToken::kValid;
}

std::string quotedToken(const std::string& token) { return "\"" + token + "\""; }
