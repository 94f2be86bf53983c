// A current dipole: position (x, y, z) in the mesh's coordinates, moment
// (qx, qy, qz).
#ifndef SURFCOEF_DIPOLE_H
#define SURFCOEF_DIPOLE_H

struct Dipole {
  double x;
  double y;
  double z;
  double qx;
  double qy;
  double qz;
};

#endif
