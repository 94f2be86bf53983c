#!/usr/bin/env python3
"""The peer side of bench/peers: MNE-Python's BEM on the same spheres.

    peers_mne.py SUBJECTS_DIR SUBJECT DIPFILE OUT.pot s1,s2,s3 THREADS

SUBJECTS_DIR/SUBJECT/bem holds outer_skin.surf, outer_skull.surf and
inner_skull.surf (FreeSurfer surfaces in mm, written by surfconvert -e surf).
DIPFILE is surfcoef's dipole list (a count line, then "k x y z qx qy qz" in m
and A m). Builds the three-layer model without decimation, its linear
collocation solution, and the EEG forward solution at electrodes on the
outer-skin nodes, then writes OUT.pot: a row per outer-skin node, a column
per dipole, the potentials in V, as surfsolve writes them. Prints the time of
each phase.
"""
import os
import sys
import time


def read_dipoles(path):
    with open(path) as f:
        count = int(f.readline())
        rows = [line.split() for line in f if line.strip()]
    if len(rows) != count or any(len(r) != 7 for r in rows):
        sys.exit(f"peers_mne.py: {path}: expected {count} lines of 7 numbers")
    return [[float(v) for v in r[1:]] for r in rows]


def bem_solution(mne, subjects_dir, subject, conductivity, phases):
    """The three-layer model without decimation and its linear collocation
    solution, each phase's time in phases."""
    t = time.perf_counter()
    model = mne.make_bem_model(subject, ico=None, conductivity=conductivity,
                               subjects_dir=subjects_dir)
    phases["model"] = time.perf_counter() - t
    t = time.perf_counter()
    bem = mne.make_bem_solution(model)
    phases["solution"] = time.perf_counter() - t
    return bem


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    subjects_dir, subject, dipfile, out, sigmas, threads = sys.argv[1:]
    # The BLAS of numpy reads its thread count when it is loaded.
    for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
        os.environ[name] = threads
    start = time.perf_counter()
    import numpy as np
    import mne

    mne.set_log_level("WARNING")
    conductivity = tuple(float(s) for s in sigmas.split(","))
    dipoles = np.array(read_dipoles(dipfile))
    phases = {"import": time.perf_counter() - start}

    bem = bem_solution(mne, subjects_dir, subject, conductivity, phases)

    t = time.perf_counter()
    skin_mm, _ = mne.read_surface(os.path.join(subjects_dir, subject, "bem", "outer_skin.surf"))
    electrodes = skin_mm / 1000.0
    names = [f"E{k + 1}" for k in range(len(electrodes))]
    info = mne.create_info(names, 1000.0, "eeg")
    montage = mne.channels.make_dig_montage(dict(zip(names, electrodes)), coord_frame="head")
    info.set_montage(montage)
    positions = dipoles[:, :3]
    src = mne.setup_volume_source_space(
        pos=dict(rr=positions, nn=np.tile([0.0, 0.0, 1.0], (len(positions), 1))))
    fwd = mne.make_forward_solution(info, None, src, bem, meg=False, eeg=True,
                                    mindist=0.0, n_jobs=int(threads))
    gain = fwd["sol"]["data"]  # electrodes x (3 per source: x, y, z)
    potentials = np.empty((len(electrodes), len(dipoles)))
    for d, moment in enumerate(dipoles[:, 3:]):
        potentials[:, d] = gain[:, 3 * d:3 * d + 3] @ moment
    phases["forward"] = time.perf_counter() - t

    np.savetxt(out, potentials, fmt="%.9g")
    phases["total"] = time.perf_counter() - start
    for name, seconds in phases.items():
        print(f"peer phase {name} {seconds:.3f}")


if __name__ == "__main__":
    main()
