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

// Reads sensor positions from the file's current position: a table of one
// row (x, y, z) per data line, owned by the caller, or null on failure.
matRow* mag_loadSens(FILE* f);
// Adds the secondary field contributions of every element into H.
void mag_secondary(BEMesh& mesh, GPStore& store, matRow* sens, matRow& H);
// mag_secondary for H's rows (nodes) firstRow .. held as rows 0 .. of share:
// the entries of those rows of the whole H. The mesh's elements must name
// its nodes only.
void mag_secondaryRows(BEMesh& mesh, GPStore& store, matRow* sens, matRow& share, int firstRow);
// Adds the field of a unit dipole along x at the dipole's position into B
// (one row per sensor, 3 columns), without mu0.
void mag_primary(Dipole& dipole, matRow* sens, matRow& B);

#endif
