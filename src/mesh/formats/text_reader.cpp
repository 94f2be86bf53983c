/*
 * Walks a text held in memory and turns its tokens into checked words, numbers and indices. All
 * reads advance the same position and line number, so calls must follow the order of the file. A
 * read that does not find what it expects goes through fail, whose false lets callers chain reads
 * with && and stop at the first fault. That first message stays in the reader until finish turns
 * it into a return code.
 */
#include "mesh/formats/text_reader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

std::string lowerCase(std::string text) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool sameWord(const std::string& a, const char* b) { return lowerCase(a) == lowerCase(b); }

std::string quoted(const std::string& token) {
  std::string shown;
  for (char c : token.substr(0, 24))
    shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  if (token.size() > 24) shown += "...";
  return "\"" + shown + "\"";
}

bool toReal(const std::string& token, double& value) {
  // Refusing x and n up front keeps out the hexadecimal, "inf" and "nan" forms that strtod would
  // accept. A number too large for a double, such as 1e999, becomes infinite and fails the
  // isfinite test below.
  if (token.empty() || token.find_first_of("xXnN") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return *end == '\0' && std::isfinite(value);
}

bool toInteger(const std::string& token, long& value) {
  // For an empty token token[0] is the terminating null character, so i is 0, equals the size, and
  // the next line refuses it. At most 12 digits are taken, leading zeros included, which a 64-bit
  // long holds without overflow.
  size_t i = token[0] == '-' || token[0] == '+' ? 1 : 0;
  if (i == token.size() || token.size() - i > 12) return false;
  long magnitude = 0;
  for (; i < token.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) return false;
    magnitude = magnitude * 10 + (token[i] - '0');
  }
  value = token[0] == '-' ? -magnitude : magnitude;
  return true;
}

std::string numbered(const char* item, long number) {
  return std::string(item) + " " + std::to_string(number);
}

bool TextReader::fail(const std::string& message) {
  // A token never crosses a line end, so right after a token is read line_ is still the line it
  // stands on.
  if (error_.empty()) error_ = fileName_ + ":" + std::to_string(line_) + ": " + message;
  return false;
}

// After skipSpace the position is at the end or on a character that belongs to a token, so an
// empty result can only mean the end of the text. With comments on, "3#x" yields "3".
std::string TextReader::token() {
  skipSpace();
  const size_t start = pos_;
  while (pos_ < text_.size() && !isSpace(text_[pos_]) && !isCommentStart()) ++pos_;
  return text_.substr(start, pos_ - start);
}

std::string TextReader::restOfLine() {
  // The line end itself stays unread, so that skipSpace or fields passes it later and counts the
  // line.
  const size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  std::string rest = text_.substr(start, pos_ - start);
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();
  return rest;
}

bool TextReader::fields(std::vector<std::string>& out) {
  out.clear();
  // Skips blank lines. The line end after the returned fields is left unread, so messages about
  // these fields name their line; the next call steps over it. A "#" is an ordinary character
  // here.
  for (;;) {
    if (pos_ >= text_.size()) return false;
    skipBlanksOnLine();
    if (pos_ < text_.size() && text_[pos_] != '\n') break;
    nextLine();
  }
  while (pos_ < text_.size() && text_[pos_] != '\n') {
    const size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
    out.push_back(text_.substr(start, pos_ - start));
    skipBlanksOnLine();
  }
  return true;
}

void TextReader::nextLine() {
  // Expects the position to be on a line end; at the end of the text neither position nor line
  // changes.
  if (pos_ < text_.size()) {
    ++pos_;
    ++line_;
  }
}

bool TextReader::atEnd() {
  skipSpace();
  return pos_ >= text_.size();
}

bool TextReader::word(const char* expected) {
  const std::string t = token();
  if (sameWord(t, expected)) return true;
  return fail(std::string("expected \"") + expected + "\", found " + found(t));
}

bool TextReader::real(const std::string& what, double& value) {
  const std::string t = token();
  if (toReal(t, value)) return true;
  return fail("expected " + what + " (a finite number), found " + found(t));
}

bool TextReader::integer(const std::string& what, long& value) {
  const std::string t = token();
  if (toInteger(t, value)) return true;
  return fail("expected " + what + " (an integer), found " + found(t));
}

bool TextReader::count(const char* what, const char* plural, int numbersEach, long& value) {
  if (!integer(std::string("the ") + what + " count", value)) return false;
  if (value < 0)
    return fail(std::string("the ") + what + " count " + std::to_string(value) + " is negative");
  // The last number needs no separator after it, hence the + 1: with 17 bytes left and 3 numbers
  // each, 18 / 6 gives room for 3 items.
  const size_t room = (remaining() + 1) / (2 * static_cast<size_t>(numbersEach));
  if (value > kMaxItems || static_cast<size_t>(value) > room)
    return fail(std::to_string(value) + " " + plural + " cannot fit in the " +
                std::to_string(remaining()) + " bytes left in the file");
  return true;
}

bool TextReader::index(const std::string& what, long vertices, int base, int& value) {
  long v = 0;
  if (!integer(what, v)) return false;
  // Checked while still a long, so the narrowing below cannot lose digits. With base 1 and 8
  // vertices, 1 to 8 pass and are stored as 0 to 7.
  if (v < base || v >= vertices + base)
    return fail(what + " is " + std::to_string(v) + ", not a vertex number from " +
                std::to_string(base) + " to " + std::to_string(vertices - 1 + base));
  value = static_cast<int>(v - base);
  return true;
}

bool TextReader::point(const std::string& what, std::array<double, 3>& p) {
  return real("the x coordinate of " + what, p[0]) && real("the y coordinate of " + what, p[1]) &&
         real("the z coordinate of " + what, p[2]);
}

bool TextReader::expectEnd(const char* after) {
  if (atEnd()) return true;
  return fail(std::string("unexpected ") + quoted(token()) + " after " + after);
}

bool TextReader::isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void TextReader::skipSpace() {
  while (pos_ < text_.size()) {
    if (text_[pos_] == '\n') {
      nextLine();
    } else if (isSpace(text_[pos_])) {
      ++pos_;
    } else if (isCommentStart()) {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
}

void TextReader::skipBlanksOnLine() {
  while (pos_ < text_.size() && text_[pos_] != '\n' && isSpace(text_[pos_])) ++pos_;
}

std::string TextReader::found(const std::string& token) {
  return token.empty() ? "the end of the file" : quoted(token);
}

int finish(const TextReader& reader, std::string& error) {
  error = reader.error();
  return error.empty() ? 0 : 1;
}

bool readPoints(TextReader& r, long count, std::vector<std::array<double, 3>>& points) {
  // Sized in one go, so count must already have passed a check against the bytes left, as
  // TextReader::count does.
  points.resize(count);
  for (long v = 0; v < count; ++v)
    if (!r.point(numbered("vertex", v), points[v])) return false;
  return true;
}

bool readTriangles(TextReader& r, long count, long vertices, bool withSize, const char* item,
                   std::vector<std::array<int, 3>>& triangles) {
  triangles.resize(count);
  for (long f = 0; f < count; ++f) {
    const std::string name = numbered(item, f);
    // Stays 3 when the format gives no sizes, so the test below passes.
    long size = 3;
    if (withSize && !r.integer("the vertex count of " + name, size)) return false;
    if (size != 3)
      return r.fail(name + " has " + std::to_string(size) + " vertices: only triangles are read");
    for (int k = 0; k < 3; ++k)
      if (!r.index("vertex " + std::to_string(k + 1) + " of " + name, vertices, 0,
                   triangles[f][k]))
        return false;
  }
  return true;
}
