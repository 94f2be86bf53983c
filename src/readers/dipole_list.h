// A dipole list, read strictly: every value it takes is checked,
// and every refusal names the line it found the fault on.
//
// The file: a count line with the number N of dipoles (1 .. INT_MAX), then
// exactly N records "k x y z qx qy qz", numbered k = 1 .. N, positions in m
// and moments in A m, every value a finite number. Lines of any length;
// lines that are blank or whose first non-blank character is "#" are
// skipped anywhere; text after the count or after a record's seventh field
// is ignored, as the library's list readers ignore it.
#ifndef SURFCOEF_READERS_DIPOLE_LIST_H
#define SURFCOEF_READERS_DIPOLE_LIST_H

#include <cstdio>
#include <string>
#include <vector>

#include "readers/dipole.h"

// Reads the open file (named fileName in messages) from its current
// position to its end. Returns 0 with the dipoles in file order, or 1 with
// "FILE, line L: what is wrong" in error and dipoles unchanged.
int readDipoleFile(std::FILE* file, const std::string& fileName, std::vector<Dipole>& dipoles,
                   std::string& error);
// The same, with the line each dipole stands on (from 1) in lines, for the
// messages of later checks; lines unchanged on a refusal.
int readDipoleFile(std::FILE* file, const std::string& fileName, std::vector<Dipole>& dipoles,
                   std::vector<long>& lines, std::string& error);

#endif
