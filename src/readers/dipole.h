// A current dipole: position (x, y, z) in the mesh's coordinates, moment
// (qx, qy, qz), and the two as vectors.
#ifndef SURFCOEF_DIPOLE_H
#define SURFCOEF_DIPOLE_H

#include "geometry/vec3.h"

struct Dipole {
  double x;
  double y;
  double z;
  double qx;
  double qy;
  double qz;
};

inline Vec3 position(const Dipole& dip) { return {dip.x, dip.y, dip.z}; }
inline Vec3 moment(const Dipole& dip) { return {dip.qx, dip.qy, dip.qz}; }

#endif
