// The strict reader under every text surface format: whole-token number
// conversions that refuse anything a format does not allow, and a walk
// through the text that keeps the line number, so that every refusal is one
// message "FILE:LINE: what was expected, what was found".
//
// Counts are checked against the bytes left in the file before anything is
// stored, so a damaged count costs neither a crash nor a huge allocation.
// The reader borrows the text and the file name; both must outlive it.
// Used by the format readers of this folder, not by programs.
#ifndef SURFCOEF_MESH_FORMATS_TEXT_READER_H
#define SURFCOEF_MESH_FORMATS_TEXT_READER_H

#include <array>
#include <climits>
#include <string>
#include <vector>

// Counts above this would overflow the int indices of the mesh.
const long kMaxItems = INT_MAX / 4;

bool sameWord(const std::string& a, const char* b);  // equal but for case
std::string lowerCase(std::string text);

// A token as a message may quote it: short, and printable even when the
// file is binary rubbish.
std::string quoted(const std::string& token);

// Whole-token conversions: no blanks, no trailing rubbish, no hexadecimal,
// no infinities or not-a-numbers.
bool toReal(const std::string& token, double& value);
bool toInteger(const std::string& token, long& value);

// "item number", as messages name the items of a file.
std::string numbered(const char* item, long number);

// Walks a text file token by token (or line by line), keeping the line
// number for messages. With comments, "#" to the line end is skipped.
class TextReader {
 public:
  TextReader(const std::string& text, const std::string& fileName, bool comments)
      : text_(text), fileName_(fileName), comments_(comments) {}

  const std::string& error() const { return error_; }

  // Fails with "FILE:LINE: message" (only the first failure is kept).
  bool fail(const std::string& message);

  // The next token, or "" at the end of the file.
  std::string token();

  // The rest of the current line (for names and titles), without its end.
  std::string restOfLine();

  // The whitespace-separated fields of the next line that holds any, or
  // false at the end of the file.
  bool fields(std::vector<std::string>& out);

  void nextLine();

  // Bytes not yet read: the room that counts read from the file must fit in.
  size_t remaining() const { return text_.size() - pos_; }

  bool atEnd();

  bool word(const char* expected);
  bool real(const std::string& what, double& value);
  bool integer(const std::string& what, long& value);

  // A count of items of numbersEach numbers: each takes at least two bytes
  // (a digit and a separator), so a count the rest of the file cannot hold
  // is refused before anything is stored.
  bool count(const char* what, const char* plural, int numbersEach, long& value);

  // A vertex index given with the first vertex numbered base.
  bool index(const std::string& what, long vertices, int base, int& value);

  bool point(const std::string& what, std::array<double, 3>& p);

  bool expectEnd(const char* after);

 private:
  static bool isSpace(char c);
  bool isCommentStart() const { return comments_ && text_[pos_] == '#'; }
  void skipSpace();
  void skipBlanksOnLine();
  static std::string found(const std::string& token);

  const std::string& text_;
  const std::string& fileName_;
  bool comments_;
  size_t pos_ = 0;
  int line_ = 1;
  std::string error_;
};

// 0 when the reader met no fault, else 1 with its message in error.
int finish(const TextReader& reader, std::string& error);

// count points of three coordinates, named "vertex N" in messages.
bool readPoints(TextReader& r, long count, std::vector<std::array<double, 3>>& points);

// Triangles of count faces (0-based indices): each "3 i j k" when withSize,
// else "i j k"; item names them in messages.
bool readTriangles(TextReader& r, long count, long vertices, bool withSize, const char* item,
                   std::vector<std::array<int, 3>>& triangles);

#endif
