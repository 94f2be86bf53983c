// Magnetic sensors and the matrix H that maps node potentials to the
// secondary magnetic field at the sensors (column 3 l + m: component m of
// sensor l), integrated with the points of a Gauss point store.
#ifndef SURFCOEF_MAGNETIC_H
#define SURFCOEF_MAGNETIC_H

#include <cstdio>

#include "integration/gausspoint.h"
#include "linalg/matrow.h"
#include "mesh/bemmesh.h"
#include "readers/dipole.h"
#include "timing/progress_line.h"

// Reads sensor positions from the file's current position: a table of one
// row (x, y, z) per data line, owned by the caller, or null on failure.
matRow* mag_loadSens(FILE* f);
// Adds the secondary field contributions of every element into H: the rows
// of all nodes, with a progress line that no line end closes.
void mag_secondary(BEMesh& mesh, GPStore& store, matRow* sens, matRow& H);
// Adds the entries of H's rows (nodes) firstRow .. into share, held as its
// rows 0 ... A mesh whose elements name nodes it lacks is taken from row 0
// only, entry by entry, to the first entry outside share. close: what
// follows the progress line of the elements.
void mag_secondaryRows(BEMesh& mesh, GPStore& store, matRow* sens, matRow& share, int firstRow,
                       ProgressLine::Close close);
// Adds the field of a unit dipole along x at the dipole's position into B
// (one row per sensor, 3 columns), without mu0.
void mag_primary(Dipole& dipole, matRow* sens, matRow& B);

#endif
