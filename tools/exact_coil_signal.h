// The exact signal of an MEG channel on the nested spheres: the sum over its
// points of the weight times Sarvas' field along the point's direction.
#ifndef SURFCOEF_TOOLS_EXACT_COIL_SIGNAL_H
#define SURFCOEF_TOOLS_EXACT_COIL_SIGNAL_H

#include "leadfield/input_files.h"
#include "spheres/exact_spheres.h"

inline double exactSignal(const CoilChannel& channel, const Dipole& dip) {
  double signal = 0.0;
  for (const CoilPoint& p : channel.points) {
    signal += p.weight * dot(sphereMagneticField(dip, p.position), p.normal);
  }
  return signal;
}

#endif
