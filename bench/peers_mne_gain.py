#!/usr/bin/env python3
"""The peer side of bench/peers -l: MNE-Python's gain matrices of a source space.

    peers_mne_gain.py SUBJECTS_DIR SUBJECT SOURCES ELECTRODES RADIUS s1,s2,s3 THREADS OUT

SUBJECTS_DIR/SUBJECT/bem holds outer_skin.surf, outer_skull.surf and
inner_skull.surf (FreeSurfer surfaces in mm). SOURCES and ELECTRODES are
surflead's source and electrode files (m); the MEG channels are the
Vectorview-type array of tools/vectorview_coils.py on the sphere of RADIUS m,
with the package's own coil definitions. Builds the three-layer model without
decimation, its linear collocation solution and the forward solution of free
orientation (head and MRI coordinates the same), and writes OUT.eeg.npy
(electrodes x 3 sources) and OUT.meg.npy (channels x 3 sources) in surflead's
column order. Prints the time of each phase.
"""
import os
import sys
import time

from peers_mne import bem_solution


def read_points(path):
    """The positions of a count line and "k x y z ..." lines."""
    with open(path) as f:
        rows = [line.split() for line in f if line.strip() and not line.lstrip().startswith("#")]
    count = int(rows[0][0])
    if len(rows) != count + 1:
        sys.exit(f"peers_mne_gain.py: {path}: expected {count} records")
    return [[float(v) for v in r[1:4]] for r in rows[1:]]


def main():
    if len(sys.argv) != 9:
        sys.exit(__doc__)
    subjects_dir, subject, sources, electrodes, radius, sigmas, threads, out = sys.argv[1:]
    for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
        os.environ[name] = threads
    start = time.perf_counter()
    import numpy as np
    import mne

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
    import vectorview_coils

    mne.set_log_level("WARNING")
    conductivity = tuple(float(s) for s in sigmas.split(","))
    positions = np.array(read_points(sources))
    eeg_positions = np.array(read_points(electrodes))
    phases = {"import": time.perf_counter() - start}

    bem = bem_solution(mne, subjects_dir, subject, conductivity, phases)

    t = time.perf_counter()
    meg_info = vectorview_coils.channel_info(float(radius))
    names = [f"E{k + 1}" for k in range(len(eeg_positions))]
    eeg_info = mne.create_info(names, meg_info["sfreq"], "eeg")
    eeg_info.set_montage(mne.channels.make_dig_montage(dict(zip(names, eeg_positions)),
                                                       coord_frame="head"))
    # One measurement of both kinds, so one forward solution serves both.
    raw = mne.io.RawArray(np.zeros((len(meg_info["chs"]), 1)), meg_info)
    raw.add_channels([mne.io.RawArray(np.zeros((len(names), 1)), eeg_info)])
    src = mne.setup_volume_source_space(
        pos=dict(rr=positions, nn=np.tile([0.0, 0.0, 1.0], (len(positions), 1))))
    fwd = mne.make_forward_solution(raw.info, None, src, bem, meg=True, eeg=True, mindist=0.0,
                                    n_jobs=int(threads))
    if fwd["nsource"] != len(positions):
        sys.exit("peers_mne_gain.py: the peer dropped sources")
    rows = {name: k for k, name in enumerate(fwd["sol"]["row_names"])}
    data = fwd["sol"]["data"]
    gains = {kind: np.ascontiguousarray(data[[rows[c] for c in channels]], dtype=np.float64)
             for kind, channels in (("eeg", names), ("meg", meg_info["ch_names"]))}
    phases["forward"] = time.perf_counter() - t

    for kind, gain in gains.items():
        np.save(f"{out}.{kind}.npy", gain)
    phases["total"] = time.perf_counter() - start
    for name, seconds in phases.items():
        print(f"peer phase {name} {seconds:.3f}")


if __name__ == "__main__":
    main()
