// Row-oriented matrices of doubles.
//
// matRow is the abstract interface every matrix of the system is used
// through. matFullRow keeps each row as one DFVector: matFullRowStatic
// allocates and owns its rows (one matrix block, linalg/matrix_block.h),
// matFullRowDynamic is laid over row vectors the caller owns and keeps alive.
#ifndef SURFCOEF_MATROW_H
#define SURFCOEF_MATROW_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "linalg/dvector.h"

class matRow {
 public:
  int _nrows;
  int _ncols;

  int numRows() const { return _nrows; }
  int numCols() const { return _ncols; }

  virtual ~matRow() {}
  virtual void clear() = 0;
  virtual void memstat(int& entries, int& nonzeros, int& bytes) = 0;
  virtual void add(int i, int j, double v) = 0;
  virtual void set(int i, int j, double v) = 0;
  virtual double get(int i, int j) const = 0;
  virtual double iprod_row(int row, double* x) const = 0;
  virtual double iprod_row(int row, const DFVector& v) const = 0;
  virtual void expand_row(int row, double* out) = 0;
  virtual void add_row(DFVector* v, int row, double s) const = 0;
  virtual void multiadd(int np, int* i, int* j, double* val, double s);
  virtual int serialize(int np, int* i, int* j, double* val, int& si, int& sj);
  virtual int write_text(FILE* file);
  virtual int read_text(FILE* file);
  // The storage account in 64-bit counters, for matrices whose figures do
  // not fit an int (8 n^2 bytes passes 2^31 at about 16,384 rows).
  virtual void memstat(int64_t& entries, int64_t& nonzeros, int64_t& bytes) = 0;

 protected:
  matRow() : _nrows(0), _ncols(0) {}
};

class matFullRow : public matRow {
 public:
  DFVector** _rows;

  ~matFullRow() override {}
  void clear() override;
  void memstat(int& entries, int& nonzeros, int& bytes) override;
  void add(int i, int j, double v) override;
  void set(int i, int j, double v) override;
  double get(int i, int j) const override;
  double iprod_row(int row, double* x) const override;
  double iprod_row(int row, const DFVector& v) const override;
  void expand_row(int row, double* out) override;
  void add_row(DFVector* v, int row, double s) const override;
  void memstat(int64_t& entries, int64_t& nonzeros, int64_t& bytes) override;

 protected:
  matFullRow() : _rows(nullptr) {}
};

class MatrixBlock;

// Owns its row table and rows, views of one block of values. A failed
// allocation throws std::bad_alloc.
class matFullRowStatic : public matFullRow {
 public:
  matFullRowStatic(int rows, int cols);
  ~matFullRowStatic() override;
  matFullRowStatic(const matFullRowStatic&) = delete;
  matFullRowStatic& operator=(const matFullRowStatic&) = delete;

  // Gives up the block of the values, rows and row table, to one that
  // works in it in place; the matrix is then left without rows.
  std::unique_ptr<MatrixBlock> releaseBlock();

 private:
  std::unique_ptr<MatrixBlock> block_;
};

// Borrows the caller's row table and rows; each row holds at least nc values.
class matFullRowDynamic : public matFullRow {
 public:
  matFullRowDynamic(int nr, int nc, DFVector** rows);
  ~matFullRowDynamic() override;
  matFullRowDynamic(const matFullRowDynamic&) = delete;
  matFullRowDynamic& operator=(const matFullRowDynamic&) = delete;
};

#endif
