// The leadfield rows of the accuracy study: the gain matrices of a small
// source space on the nested spheres against the exact solutions.
//
// Sources: at each eccentricity of the study, four positions along
// directions that are no symmetry axis of the meshes, free orientation (3
// columns each). EEG: 64 electrodes spread evenly over the outer sphere,
// each column against the exact series at the electrodes (RDM, MAG). MEG:
// at 32 positions spread evenly over the sphere of radius 1.1 a
// magnetometer (four points on a square, weights 1/4) and two planar
// gradiometers (two points each, weights +-1/baseline); each column of
// either kind against Sarvas' field integrated over the same points:
// ||g - g_exact|| / ||g_exact||.
//
// Writes one CSV row per eccentricity, and one with eccentricity "all"
// over every source: grade, elements, ipa, correction, eccentricity, and
// the median and worst over the columns of eeg_rdm, eeg_mag (worst: the
// farthest from 1), mag_error and grad_error.
#ifndef SURFCOEF_TOOLS_LEADFIELD_ACCURACY_H
#define SURFCOEF_TOOLS_LEADFIELD_ACCURACY_H

#include <cstdio>
#include <string>

#include "forward/forward_model.h"
#include "spheres/exact_spheres.h"

extern const char kLeadfieldHeader[];

// The rows of one prepared model, with (ipa) or without the modified
// equations; label holds the first four CSV fields. false when the gains
// could not be computed.
bool writeLeadfieldRows(std::FILE* csv, const std::string& label, bool ipa, BEMesh& mesh,
                        ForwardModel& model, const SphereShells& shells,
                        const double* eccentricities, int numEccentricities);

#endif
