"""surfcoef.HeadModel.leadfield against surflead on the three-shell spheres: the same gains to
the bit, and surflead's refusals as ValueError."""

import subprocess

import numpy as np
import pytest

import surfcoef
from conftest import program, run, write_off

CONDUCTIVITIES = [1.0, 0.0125, 1.0]


def sources():
    """Six sources inside the inner sphere (0.87 m), one close to it, with unit normals."""
    positions = np.array([[0.0, 0.0, 0.1], [0.31, -0.2, 0.4], [-0.5, 0.1, 0.2],
                          [0.05, 0.6, -0.3], [0.0, -0.2, -0.7], [0.79, 0.1, 0.05]])
    normals = positions + np.array([0.1, 0.2, 0.3])
    return positions, normals / np.linalg.norm(normals, axis=1)[:, None]


def electrodes():
    """Eight electrodes on (and one a little off) the outer sphere."""
    rng = np.random.default_rng(7)
    points = rng.normal(size=(8, 3))
    points /= np.linalg.norm(points, axis=1)[:, None]
    points[0] *= 1.002
    return points


def coils():
    """A magnetometer, and an axial gradiometer of two points, outside the outer sphere."""
    up = np.array([[0.0, 0.0, 1.0]])
    return [(np.array([[0.1, 0.2, 1.1]]), up, np.array([1.0])),
            (np.array([[0.0, -0.3, 1.12], [0.0, -0.3, 1.17]]), np.repeat(up, 2, axis=0),
             np.array([1.0, -1.0]))]


def write_inputs(folder, positions, normals):
    with open(folder / "inputs.sources", "w") as f:
        f.write(f"{len(positions)}\n")
        for k, (p, n) in enumerate(zip(positions, normals)):
            f.write(f"{k + 1} " + " ".join(repr(float(x)) for x in (*p, *n)) + "\n")
    with open(folder / "inputs.electrodes", "w") as f:
        points = electrodes()
        f.write(f"{len(points)}\n")
        for k, p in enumerate(points):
            f.write(f"{k + 1} " + " ".join(repr(float(x)) for x in p) + "\n")
    with open(folder / "inputs.coils", "w") as f:
        channels = coils()
        f.write(f"{len(channels)}\n")
        for c, (points, directions, weights) in enumerate(channels):
            f.write(f"{c + 1} channel{c + 1} {len(points)}\n")
            for p, n, w in zip(points, directions, weights):
                f.write(" ".join(repr(float(x)) for x in (*p, *n, w)) + "\n")


def surflead(folder, mesh, interface, fixed):
    """surflead's gains of the inputs on mesh, as (eeg, meg)."""
    args = [program("surflead"), "-e", "inputs.electrodes", "-c", "inputs.coils", "-p", "gains"]
    if interface:
        args[1:1] = ["-o", "3"]
    if fixed:
        args.insert(1, "-n")
    run(args + [mesh, "inputs.sources"] + [f"{r + 1}={s!r}" for r, s in enumerate(CONDUCTIVITIES)],
        folder)
    return np.load(folder / "gains.eeg.npy"), np.load(folder / "gains.meg.npy")


def assert_same_bits(ours, theirs):
    assert ours.dtype == np.float64 and ours.flags["C_CONTIGUOUS"]
    assert ours.shape == theirs.shape
    assert ours.tobytes() == theirs.tobytes(), f"largest difference {np.max(np.abs(ours - theirs))}"


# The linear spheres as spheregen writes them, and the curved elements that
# elements="quadratic" makes of their flat triangles against surfconvert -q's mesh of them.
@pytest.mark.parametrize("elements, mesh, interface, fixed", [
    ("linear", "linear", "innermost", False),
    ("linear", "linear", None, True),
    ("quadratic", "curved", "innermost", True),
    ("quadratic", "curved", None, False),
])
def test_gains_equal_surfleads_to_the_bit(spheres, elements, mesh, interface, fixed):
    folder, surfaces = spheres
    positions, normals = sources()
    write_inputs(folder, positions, normals)
    eeg, meg = surflead(folder, mesh, interface, fixed)
    model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements=elements, interface=interface)
    gains = model.leadfield(positions, normals=normals if fixed else None,
                            electrodes=electrodes(), coils=coils())
    assert gains.eeg.shape == (8, 6 if fixed else 18) and gains.meg.shape == (2, 6 if fixed else 18)
    assert_same_bits(gains.eeg, eeg)
    assert_same_bits(gains.meg, meg)


CONTACTS = np.array([[0.0, 0.0, 0.96], [0.1, 0.2, 0.3], [-0.4, 0.3, -0.2]])


def test_contacts_equal_surfleads_to_the_bit(spheres):
    """contacts= is surflead -i: its own ieeg array beside the electrodes' gains."""
    folder, surfaces = spheres
    positions, normals = sources()
    write_inputs(folder, positions, normals)
    with open(folder / "inputs.contacts", "w") as f:
        f.write(f"{len(CONTACTS)}\n")
        for k, p in enumerate(CONTACTS):
            f.write(f"{k + 1} " + " ".join(repr(float(x)) for x in p) + "\n")
    run([program("surflead"), "-o", "3", "-i", "inputs.contacts", "-e", "inputs.electrodes", "-p",
         "gains", "linear", "inputs.sources"]
        + [f"{r + 1}={s!r}" for r, s in enumerate(CONDUCTIVITIES)], folder)
    model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements="linear", interface="innermost")
    gains = model.leadfield(positions, electrodes=electrodes(), contacts=CONTACTS)
    assert gains.meg is None and gains.ieeg.shape == (3, 18)
    assert_same_bits(gains.ieeg, np.load(folder / "gains.ieeg.npy"))
    assert_same_bits(gains.eeg, np.load(folder / "gains.eeg.npy"))


def test_gains_own_their_buffer_and_a_model_serves_again(spheres):
    _, surfaces = spheres
    positions, _ = sources()
    model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements="linear", threads=1)
    first = model.leadfield(positions, coils=coils())
    assert first.eeg is None and first.meg.base is not None
    again = model.leadfield(positions, coils=coils())
    assert_same_bits(again.meg, first.meg)


def flipped(surfaces, b):
    return [(v, t[:, ::-1]) if k == b else (v, t) for k, (v, t) in enumerate(surfaces)]


def holed(surfaces, b):
    return [(v, t[1:]) if k == b else (v, t) for k, (v, t) in enumerate(surfaces)]


# What the package refuses, and what the message says.
UNSOUND_MODELS = [
    ("inside-out", lambda s: (flipped(s, 1), CONDUCTIVITIES),
     "boundary 2 encloses the volume .*, not a positive one"),
    ("hole", lambda s: (holed(s, 2), CONDUCTIVITIES),
     "boundary 3: edge .* belongs to element .* only: the surface has a hole there"),
    ("inner first", lambda s: (s[::-1], CONDUCTIVITIES),
     "boundary 2 must lie inside boundary 1.* but lies outside it"),
    ("two conductivities", lambda s: (s, CONDUCTIVITIES[:2]),
     "3 surfaces enclose 3 regions, but 2 conductivities were given"),
    ("zero conductivity", lambda s: (s, [1.0, 0.0, 1.0]),
     "Failed to set sigma for argument: 2=0"),
]


@pytest.mark.parametrize("case, make, message", UNSOUND_MODELS, ids=[c[0] for c in UNSOUND_MODELS])
def test_unsound_models_are_refused(spheres, case, make, message):
    surfaces, conductivities = make(spheres[1])
    with pytest.raises(ValueError, match=message):
        surfcoef.HeadModel(surfaces, conductivities, elements="linear")


def test_an_unsound_model_is_refused_in_surfleads_words(spheres):
    """The surfaces given inner first: the package's summary and fault lines are those with which
    surflead refuses the mesh that surfconvert makes of them."""
    folder, surfaces = spheres
    offs = []
    for b, (vertices, triangles) in enumerate(surfaces[::-1]):
        offs.append(f"inner{b + 1}.off")
        write_off(folder / offs[-1], vertices, triangles)
    run([program("surfconvert"), "inner"] + offs, folder)
    for name, text in (("one.sources", "1\n1 0 0 0.1\n"), ("one.electrodes", "1\n1 0 0 1\n")):
        with open(folder / name, "w") as f:
            f.write(text)
    done = subprocess.run([program("surflead"), "-e", "one.electrodes", "-p", "refused", "inner",
                           "one.sources"] + [f"{r + 1}={s!r}" for r, s in enumerate(CONDUCTIVITIES)],
                          cwd=folder, capture_output=True, text=True)
    assert done.returncode == 1
    refusal = done.stdout[done.stdout.index("The mesh inner is not a sound head model: "):]
    with pytest.raises(ValueError) as raised:
        surfcoef.HeadModel(surfaces[::-1], CONDUCTIVITIES, elements="linear")
    ours = str(raised.value)
    assert ours.startswith("the surfaces are not a sound head model: ")
    assert ours.split(": ", 1)[1] == refusal.split(": ", 1)[1].rstrip("\n")
    assert "2 faults" in ours


def test_coordinates_in_millimetres_are_warned_of(spheres):
    """The spheres scaled to a radius of 100 (a head in mm is 75 to 100 "m" in radius)."""
    scaled = [(100.0 * vertices, triangles) for vertices, triangles in spheres[1]]
    with pytest.warns(UserWarning, match="the outer surface spans 200 m, more than the 3 m of "
                                         "any head: are the coordinates in millimetres\\?"):
        surfcoef.HeadModel(scaled, CONDUCTIVITIES, elements="linear")


REFUSED_INPUTS = [
    ("source outside the interface", dict(sources=[[0.0, 0.0, 0.1], [0.0, 0.0, 0.9]]),
     "sources: 1 source refused\nsources, line 2: source 2 at \\(0, 0, 0.9\\) does not lie inside "
     "boundary 3, the interface of the modified equations"),
    ("normal of another length", dict(sources=[[0.0, 0.0, 0.1]], normals=[[0.0, 0.0, 2.0]]),
     "the normal of source 1 has length 2, not 1"),
    ("coil inside the head", dict(sources=[[0.0, 0.0, 0.1]],
                                  coils=[(np.zeros((1, 3)), np.array([[0.0, 0.0, 1.0]]), [1.0])]),
     "coils, line 1: point 1 of channel 1 \\(coils\\[0\\]\\) at \\(0, 0, 0\\) lies inside the outer surface"),
    ("no sensors", dict(sources=[[0.0, 0.0, 0.1]]), "give electrodes, coils or contacts"),
    ("contact outside the head", dict(sources=[[0.0, 0.0, 0.1]], contacts=[[0.0, 0.0, 1.3]]),
     "contacts, line 1: contact 1 at \\(0, 0, 1.3\\) lies outside the outer surface"),
    ("electrodes too far from the scalp",
     dict(sources=[[0.0, 0.0, 0.1]], electrodes=[[0.0, 0.0, 1.0], [0.0, 0.0, 1.05], [0.0, 0.0, 1.015]]),
     "electrodes: 1 electrode refused\nelectrodes, line 2: electrode 2 at \\(0, 0, 1.05\\) lies 50 mm "
     "from the outer surface, more than the 20 mm limit"),
]


@pytest.mark.parametrize("case, arguments, message", REFUSED_INPUTS, ids=[c[0] for c in REFUSED_INPUTS])
def test_refused_inputs(spheres, case, arguments, message):
    model = surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="linear")
    arguments.setdefault("electrodes", None if "coils" in arguments or "contacts" in arguments
                         or case == "no sensors" else electrodes())
    with pytest.raises(ValueError, match=message):
        model.leadfield(**arguments)


def test_compressed_matrices_give_the_dense_gains(spheres, tmp_path):
    """matrices="compressed" (surflead's -M compressed, tolerance 1e-6): the dense gains within
    the tolerance; an unknown form and the save of a compressed model are refused."""
    _, surfaces = spheres
    positions, _ = sources()
    gains = {}
    for form in ("dense", "compressed"):
        model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements="linear", interface=None,
                                   matrices=form)
        gains[form] = model.leadfield(positions, electrodes=electrodes(), coils=coils())
    for kind in ("eeg", "meg"):
        dense, compressed = getattr(gains["dense"], kind), getattr(gains["compressed"], kind)
        assert np.max(np.abs(compressed - dense)) < 1e-5 * np.max(np.abs(dense)), kind
    with pytest.raises(ValueError, match='matrices must be "dense", "compressed"'):
        surfcoef.HeadModel(surfaces, CONDUCTIVITIES, matrices="sparse")
    with pytest.raises(ValueError, match="save writes a dense model"):
        model.save(tmp_path / "compressed.model")


def test_compressed_solve_that_falls_short_raises(spheres):
    """A compressed solve that cannot reach its tolerance (1e-301: below any rounding) raises
    RuntimeError with the residual reached, for the gains and for the potentials."""
    _, surfaces = spheres
    positions, _ = sources()
    model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements="linear", interface=None,
                               matrices="compressed=1e-300")
    message = "did not reach its tolerance 1e-301: relative residual"
    with pytest.raises(RuntimeError, match=message):
        model.leadfield(positions, electrodes=electrodes())
    with pytest.raises(RuntimeError, match=message):
        model.potentials([[0.1, 0.2, 0.3, 0.0, 0.0, 1.0]])
