"""HeadModel.potentials and HeadModel.fields against surfsolve on the three-shell spheres (its
.pot and .bfd files, to their digits), and against the exact solution of the spheres."""

import numpy as np
import pytest

import surfcoef
from conftest import data_lines, program, run

CONDUCTIVITIES = [1.0, 0.0125, 1.0]
MU0 = 4e-7 * np.pi

# Three dipoles inside the inner sphere (0.87 m), rows x y z qx qy qz (m, A m), moments in no
# symmetry direction of the mesh.
DIPOLES = np.array([[0.05, -0.1, 0.2, 0.3e-6, 0.2e-6, 1.0e-6],
                    [0.4, 0.2, -0.1, 1.0e-6, -0.4e-6, 0.1e-6],
                    [-0.2, 0.5, 0.3, 0.1e-6, 0.9e-6, -0.3e-6]])
# Four sensor points outside the outer sphere (1 m).
SENSORS = np.array([[0.0, 0.1, 1.1], [0.8, -0.3, 0.7], [-0.9, 0.2, 0.6], [0.3, 1.05, -0.2]])


def surfsolve(folder, mesh, interface):
    """surfsolve -m's potentials (nodes x dipoles) and field (sensors x 3 dipoles), as text."""
    with open(folder / "solve.dipoles", "w") as f:
        f.write(f"{len(DIPOLES)}\n")
        for k, d in enumerate(DIPOLES):
            f.write(f"{k + 1} " + " ".join(repr(float(x)) for x in d) + "\n")
    with open(folder / "solve.sensors", "w") as f:
        for k, s in enumerate(SENSORS):
            f.write(f"{k + 1} " + " ".join(repr(float(x)) for x in s) + "\n")
    run([program("surfsolve"), "-o", "3" if interface else "0", "-m", "solve.sensors", "-p",
         "solved", mesh, "solve.dipoles"] + [f"{r + 1}={s!r}" for r, s in enumerate(CONDUCTIVITIES)],
        folder)
    return data_lines(folder / "solved.pot"), data_lines(folder / "solved.bfd")


def as_written(values):
    """Values as the result files write them ("%g")."""
    return [["%g" % v for v in row] for row in values]


@pytest.mark.parametrize("elements, mesh, interface", [
    ("linear", "linear", "innermost"),
    ("quadratic", "curved", None),
])
def test_potentials_and_fields_equal_surfsolves_files(spheres, elements, mesh, interface):
    folder, surfaces = spheres
    pot, bfd = surfsolve(folder, mesh, interface)
    model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements=elements, interface=interface)
    potentials = model.potentials(DIPOLES)
    fields = model.fields(DIPOLES, SENSORS)
    assert potentials.shape == (3, model.num_nodes) and fields.shape == (3, 4, 3)
    assert potentials.flags["C_CONTIGUOUS"] and potentials.base is not None
    assert as_written(potentials.T) == pot
    # A row per sensor: Bx By Bz of the first dipole, then of the next.
    assert as_written(fields.transpose(1, 0, 2).reshape(4, 9)) == bfd
    # The same equations: the potentials come out to the bit whether sensors are asked or not.
    np.testing.assert_array_equal(model.potentials(DIPOLES), potentials)


def sphere_field(dipole, point):
    """The exact total field outside spherically symmetric conductors (any conductivities)."""
    r0, q = dipole[:3], dipole[3:]
    a_vec = point - r0
    a, r = np.linalg.norm(a_vec), np.linalg.norm(point)
    F = a * (r * a + r * r - r0 @ point)
    grad_F = (a * a / r + a_vec @ point / a + 2 * a + 2 * r) * point - (a + 2 * r + a_vec @ point / a) * r0
    q_r0 = np.cross(q, r0)
    return MU0 / (4 * np.pi * F * F) * (F * q_r0 - (q_r0 @ point) * grad_F)


def test_potentials_and_fields_are_close_to_the_exact_spheres(spheres, tmp_path):
    """On the coarse spheres (162 vertices a sphere, curved elements): the outer potentials within
    1 % of the exact ones (sphere_errors' RDM and MAG, about 0.1 % here), the field within 2 %
    (about 0.7 %)."""
    folder, surfaces = spheres
    model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements="quadratic")
    np.savetxt(tmp_path / "solved.pot", model.potentials(DIPOLES).T, fmt="%.17g")
    with open(tmp_path / "solve.dipoles", "w") as f:
        f.write(f"{len(DIPOLES)}\n")
        for k, d in enumerate(DIPOLES):
            f.write(f"{k + 1} " + " ".join(repr(float(x)) for x in d) + "\n")
    curved = str(folder / "curved")
    errors = run([program("sphere_errors"), curved, "solve.dipoles", "solved.pot"], tmp_path)
    lines = [line for line in errors.splitlines() if line.startswith("dipole ")]
    assert len(lines) == len(DIPOLES)
    for line in lines:
        _, _, rdm, mag = line.split()
        assert float(rdm) < 0.01 and abs(float(mag) - 1) < 0.01, line
    fields = model.fields(DIPOLES, SENSORS)
    exact = np.array([[sphere_field(d, s) for s in SENSORS] for d in DIPOLES])
    assert np.linalg.norm(fields - exact) < 0.02 * np.linalg.norm(exact)


def test_dipoles_are_refused_in_surfsolves_words(spheres):
    model = surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="linear")
    outside = DIPOLES.copy()
    outside[1, :3] = [0.0, 0.0, 0.9]
    with pytest.raises(ValueError, match="dipoles, line 2: .*dipole 2"):
        model.potentials(outside)
    with pytest.raises(ValueError, match="Dipole 1 lies on sensor 1: its field there is infinite"):
        model.fields(DIPOLES, DIPOLES[:1, :3])
    with pytest.raises(ValueError, match=r"shape \(n, 6\)"):
        model.potentials(DIPOLES[:, :3])
