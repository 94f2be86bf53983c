// Line-oriented readers of counted and numbered lists in text files.
//
// Every line read is a data line (no comment or blank-line skipping); fields
// are separated by white space and text after the last field is ignored.
// The readers share one static line buffer of 1024 characters and are not
// reentrant. They print nothing except the loaders' open-failure report.
#ifndef SURFCOEF_DATAREADERS_H
#define SURFCOEF_DATAREADERS_H

#include <cstdio>

#include "readers/dipole.h"

int readCount(FILE* f, int* n);
int readIndexedValues(FILE* f, double* values, int first, int count);
int readIndexedDipoles(FILE* f, Dipole* dips, int first, int count);
int readIndexedInts(FILE* f, int* values, int first, int count);
// The list readers return an array the caller owns (release with delete[]),
// or null on any failure, leaving n unchanged.
int* readIntList(FILE* f, int* n);
Dipole* readDipoleList(FILE* f, int* n);
int* loadIntList(const char* path, int* n);
Dipole* loadDipoleList(const char* path, int* n);

#endif
