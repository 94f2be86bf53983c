#!/usr/bin/env python3
"""Writes a surflead coil file for a Vectorview-type array of 306 channels.

    vectorview_coils.py [--radius R] [--accuracy 0|1|2] OUT.coils

Needs Debian's python3-mne (run by /usr/bin/python3). The array is built from
two things that package ships: its 2-D sensor layout "Vectorview-all" (102
locations, each with two planar gradiometers and a magnetometer) and its coil
definition file (the integration points and weights of each coil type at the
three accuracies 0: point, 1: normal, 2: accurate). The layout is wrapped onto
the sphere of radius R (m, default 0.12) centred at the origin, the centre of
the layout on the +z axis and its rim 110 degrees from it; each coil lies in
the sphere's tangent plane, its normal along the radius, the two gradiometers
of a location at right angles.

OUT.coils lists the channels in the layout's order: per channel "k name
npoints", then per point "x y z nx ny nz w" in m; gradiometer weights are in
1/m, so their signals are in T/m. channel_info(R) gives the same channels as
an mne.Info, for running the package's own forward solution on them;
measurement_info(R, lift) adds the EEG electrodes of standard_1020.
"""
import argparse
import math
import os
import sys

RIM_ANGLE = math.radians(110.0)
# Coil types of the coil definitions: planar gradiometer, magnetometer.
GRADIOMETER, MAGNETOMETER = 3012, 3024


def read_coil_definitions(path):
    """{(coil type, accuracy): [(w, x, y, z, nx, ny, nz), ...]}."""
    definitions = {}
    with open(path) as f:
        lines = [line for line in f if line.strip() and not line.startswith("#")]
    k = 0
    while k < len(lines):
        fields = lines[k].split()
        kind, accuracy, count = int(fields[1]), int(fields[2]), int(fields[3])
        points = [tuple(float(v) for v in line.split()) for line in lines[k + 1:k + 1 + count]]
        if len(points) != count or any(len(p) != 7 for p in points):
            sys.exit(f"vectorview_coils.py: {path}: coil {kind}: expected {count} points")
        definitions[(kind, accuracy)] = points
        k += 1 + count
    return definitions


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def locations(radius):
    """[(names, r0, ex, ey, ez)] per location of the layout: names of its
    three channels in layout order, centre and the coil's axes (ez the
    normal)."""
    import mne

    layout = mne.channels.read_layout("Vectorview-all")
    centres = [(p[0] + p[2] / 2, p[1] + p[3] / 2) for p in layout.pos]
    groups = {}
    for name, centre in zip(layout.names, centres):
        groups.setdefault(name[:-1], []).append((name, centre))
    mid = [sum(c[i] for c in centres) / len(centres) for i in (0, 1)]
    rim = max(math.hypot(c[0] - mid[0], c[1] - mid[1]) for c in centres)
    result = []
    for members in groups.values():
        x = sum(m[1][0] for m in members) / len(members) - mid[0]
        y = sum(m[1][1] for m in members) / len(members) - mid[1]
        theta, phi = RIM_ANGLE * math.hypot(x, y) / rim, math.atan2(y, x)
        ez = [math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta)]
        ex = unit(cross([0.0, 0.0, 1.0], ez)) if theta > 1e-9 else [1.0, 0.0, 0.0]
        ey = cross(ez, ex)
        result.append(([m[0] for m in members], [radius * c for c in ez], ex, ey, ez))
    return result


def channels(radius):
    """[(name, coil type, r0, ex, ey, ez)]: the gradiometer ending in 3 has
    its baseline along ex, the one ending in 2 along ey."""
    result = []
    for names, r0, ex, ey, ez in locations(radius):
        for name in names:
            if name.endswith("1"):
                result.append((name, MAGNETOMETER, r0, ex, ey, ez))
            elif name.endswith("3"):
                result.append((name, GRADIOMETER, r0, ex, ey, ez))
            else:
                result.append((name, GRADIOMETER, r0, ey, [-c for c in ex], ez))
    return result


def channel_info(radius):
    import mne

    chans = channels(radius)
    info = mne.create_info([c[0] for c in chans], 1000.0,
                           ["mag" if c[1] == MAGNETOMETER else "grad" for c in chans])
    for ch, (_, kind, r0, ex, ey, ez) in zip(info["chs"], chans):
        ch["loc"][:] = r0 + ex + ey + ez
        ch["coil_type"] = kind
    return info


def measurement_info(radius, lift):
    """The channels of channel_info(radius), their sphere lifted by lift (m) along the head's z
    axis (dev_head_t), then the 94 EEG electrodes of MNE's standard_1020 montage."""
    import mne
    import numpy as np

    meg = channel_info(radius)
    meg["dev_head_t"]["trans"][2, 3] = lift
    names = mne.channels.make_standard_montage("standard_1020").ch_names
    eeg = mne.create_info(names, meg["sfreq"], "eeg")
    eeg.set_montage("standard_1020")
    raw = mne.io.RawArray(np.zeros((len(meg["chs"]), 1)), meg, verbose=False)
    raw.add_channels([mne.io.RawArray(np.zeros((len(names), 1)), eeg, verbose=False)], force_update_info=True)
    return raw.info


def coil_definitions_path():
    import mne

    return os.path.join(os.path.dirname(mne.__file__), "data", "coil_def.dat")


def write_coil_file(path, radius, accuracy):
    definitions = read_coil_definitions(coil_definitions_path())
    chans = channels(radius)
    with open(path, "w") as out:
        out.write(f"# Vectorview-type array, coil accuracy {accuracy}, sensor sphere {radius} m\n")
        out.write(f"{len(chans)}\n")
        for k, (name, kind, r0, ex, ey, ez) in enumerate(chans, 1):
            points = definitions[(kind, accuracy)]
            out.write(f"{k} {name.replace(' ', '')} {len(points)}\n")
            for w, x, y, z, nx, ny, nz in points:
                p = [r0[i] + x * ex[i] + y * ey[i] + z * ez[i] for i in range(3)]
                n = [nx * ex[i] + ny * ey[i] + nz * ez[i] for i in range(3)]
                out.write(" ".join(f"{v:.9g}" for v in p + n + [w]) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--radius", type=float, default=0.12)
    parser.add_argument("--accuracy", type=int, choices=(0, 1, 2), default=2)
    parser.add_argument("out")
    args = parser.parse_args()
    write_coil_file(args.out, args.radius, args.accuracy)


if __name__ == "__main__":
    main()
