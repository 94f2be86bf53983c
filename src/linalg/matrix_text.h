// The text layout of a matrix body: one line per row, each entry as "%g"
// writes it followed by one blank, and the line end after the row's last
// blank. No header: a reader must know the shape.
//
// Owns the one writer of the layout (rows formatted in parallel, written in
// row order) and its strict reader, which accepts exactly the shape it is
// given. matRow's write_text is this writer; its read_text keeps its own,
// more forgiving reading.
#ifndef SURFCOEF_MATRIX_TEXT_H
#define SURFCOEF_MATRIX_TEXT_H

#include <cstdio>
#include <functional>
#include <string>

#include "linalg/matrow.h"

// The values of row i: either a pointer into storage the caller keeps, or
// scratch (room for the row's values) filled and returned. Called from
// several threads at a time, each with its own scratch.
using MatrixRowSource = std::function<const double*(int i, double* scratch)>;

// Writes rows x cols entries in the layout. Returns 0 when file is set, 1
// for a null file; errors of the stream are left to the caller (ferror),
// with the reason of the first failed write in the calling thread's errno.
int writeMatrixText(FILE* file, int rows, int cols, const MatrixRowSource& row);
// The most bytes that rows x cols entries take in the layout.
size_t matrixTextBound(int rows, int cols);

// Reads the file at path into matrix: exactly numRows() lines of exactly
// numCols() finite numbers each, separated by any white space, and nothing
// after them. Returns 0; 1 when the file cannot be opened (error in the
// form of perror: "path: reason"); 2 when its text does not fit (error
// names the file, the row and the entry, from 1).
int readMatrixExact(matRow& matrix, const std::string& path, std::string& error);

// Whether [begin, end) holds white space only (as isspace tells it).
bool onlyWhiteSpace(const char* begin, const char* end);

#endif
