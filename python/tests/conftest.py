"""Fixtures of the package's tests: the programs CMake built (their paths in
SURFCOEF_SPHEREGEN, SURFCOEF_SURFLEAD, SURFCOEF_SURFCONVERT, ...), the three-shell
spheres they make, read back as surfaces, and surflead's gains."""

import os
import subprocess

import numpy as np
import pytest


def program(name):
    path = os.environ.get("SURFCOEF_" + name.upper())
    if not path:
        pytest.fail(f"SURFCOEF_{name.upper()} is not set: run the tests through ctest")
    return path


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    assert done.returncode == 0, f"{args} failed:\n{done.stdout}\n{done.stderr}"
    return done.stdout


def data_lines(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip() and not line.lstrip().startswith("#")]


def read_surfaces(name):
    """The boundaries of mesh files NAME.bei/.bee/.bec of 3-node elements, numbered boundary by
    boundary, as (vertices, 0-based triangles) pairs, outer first."""
    info = data_lines(name + ".bei")
    elements = np.array(data_lines(name + ".bee"), dtype=np.int64)[:, 1:] - 1
    coords = np.array(data_lines(name + ".bec"), dtype=np.float64)[:, 1:]
    surfaces, first_element = [], 0
    for record in info[1:]:
        count = int(record[1])
        triangles = elements[first_element:first_element + count]
        first_element += count
        first_node = triangles.min()
        surfaces.append((coords[first_node:triangles.max() + 1].copy(), triangles - first_node))
    return surfaces


def write_off(path, vertices, triangles):
    with open(path, "w") as f:
        f.write(f"OFF\n{len(vertices)} {len(triangles)} 0\n")
        for v in vertices:
            f.write(" ".join(repr(float(x)) for x in v) + "\n")
        for t in triangles:
            f.write("3 " + " ".join(str(int(i)) for i in t) + "\n")


@pytest.fixture(scope="session")
def spheres(tmp_path_factory):
    """The grade-2 three-shell spheres (radii 1, 0.92, 0.87 m): the folder, the linear mesh's
    name, its surfaces, and the quadratic mesh surfconvert -q makes from those surfaces."""
    folder = tmp_path_factory.mktemp("spheres")
    run([program("spheregen"), "-g", "2", "linear"], folder)
    surfaces = read_surfaces(str(folder / "linear"))
    offs = []
    for b, (vertices, triangles) in enumerate(surfaces):
        offs.append(f"surface{b + 1}.off")
        write_off(folder / offs[-1], vertices, triangles)
    run([program("surfconvert"), "-q", "curved"] + offs, folder)
    return folder, surfaces
