"""HeadModel.save and HeadModel.load: the same gains to the bit from a loaded model, surflead's
-s files loaded in Python and Python's read by surflead -l, and the files that are refused."""

import subprocess

import numpy as np
import pytest

import surfcoef
from conftest import program, run
from test_leadfield import (CONDUCTIVITIES, assert_same_bits, coils, electrodes, sources,
                            write_inputs)


def gains_of(model, fixed=False):
    positions, normals = sources()
    return model.leadfield(positions, normals=normals if fixed else None,
                           electrodes=electrodes(), coils=coils())


@pytest.mark.parametrize("elements, interface", [
    ("linear", "innermost"), ("linear", None), ("quadratic", "innermost"), ("quadratic", None)])
def test_a_loaded_model_gives_the_saved_models_gains_to_the_bit(spheres, tmp_path, elements,
                                                                interface):
    _, surfaces = spheres
    computed = gains_of(surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements=elements,
                                           interface=interface))
    model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements=elements, interface=interface)
    model.save(tmp_path / "head.model")
    saved = gains_of(model)
    loaded = surfcoef.HeadModel.load(tmp_path / "head.model")
    assert (loaded.elements, loaded.interface, loaded.num_nodes) == (
        elements, model.interface, model.num_nodes)
    for gains in (saved, gains_of(loaded), gains_of(loaded)):
        assert_same_bits(gains.eeg, computed.eeg)
        assert_same_bits(gains.meg, computed.meg)


def test_surfleads_model_file_loads_in_python_and_pythons_in_surflead(spheres, tmp_path):
    folder, surfaces = spheres
    positions, normals = sources()
    write_inputs(folder, positions, normals)
    lead = [program("surflead"), "-e", "inputs.electrodes", "-c", "inputs.coils"]
    conductivities = [f"{r + 1}={s!r}" for r, s in enumerate(CONDUCTIVITIES)]
    run(lead + ["-o", "3", "-s", str(tmp_path / "lead.model"), "-p", str(tmp_path / "computed"),
                "curved", "inputs.sources"] + conductivities, folder)
    from_surflead = gains_of(surfcoef.HeadModel.load(tmp_path / "lead.model"))
    assert_same_bits(from_surflead.eeg, np.load(tmp_path / "computed.eeg.npy"))
    assert_same_bits(from_surflead.meg, np.load(tmp_path / "computed.meg.npy"))
    model = surfcoef.HeadModel(surfaces, CONDUCTIVITIES, elements="linear")
    model.save(tmp_path / "python.model")
    run(lead + ["-l", str(tmp_path / "python.model"), "-p", str(tmp_path / "loaded"), "linear",
                "inputs.sources"], folder)
    assert_same_bits(np.load(tmp_path / "loaded.eeg.npy"), gains_of(model).eeg)


@pytest.fixture(scope="module")
def model_bytes(spheres, tmp_path_factory):
    path = tmp_path_factory.mktemp("saved") / "linear.model"
    surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="linear").save(path)
    return path.read_bytes()


def flipped_in_the_middle(content):
    middle = len(content) // 2
    return content[:middle] + bytes([content[middle] ^ 0x10]) + content[middle + 1:]


def of_version(version):
    return lambda content: content[:16] + version.to_bytes(4, "little") + content[20:]


REFUSED_FILES = [
    ("truncated", lambda c: c[:len(c) // 2], "is truncated: .* bytes of"),
    ("header cut", lambda c: c[:30], "is truncated: 30 bytes, less than a model file's header"),
    ("one byte flipped", flipped_in_the_middle,
     "is damaged: its checksum does not match its content"),
    ("foreign", lambda c: b"4 1280 2562 6\n" + c[14:], "is not a surfcoef model file"),
    ("another version", of_version(2), "is a model file of format version 2, not 1"),
    ("bytes beyond", lambda c: c + b"\0", "has 1 bytes beyond its content"),
]


@pytest.mark.parametrize("case, alter, message", REFUSED_FILES, ids=[c[0] for c in REFUSED_FILES])
def test_refused_model_files(model_bytes, tmp_path, case, alter, message):
    path = tmp_path / "altered.model"
    path.write_bytes(alter(model_bytes))
    with pytest.raises(ValueError, match=f"^{path}: {message}"):
        surfcoef.HeadModel.load(path)


def test_a_missing_file_is_refused(tmp_path):
    with pytest.raises(ValueError, match="No such file or directory"):
        surfcoef.HeadModel.load(tmp_path / "none.model")


def test_surflead_refuses_the_model_of_another_mesh(spheres, model_bytes, tmp_path):
    folder, _ = spheres
    positions, normals = sources()
    write_inputs(folder, positions, normals)
    (tmp_path / "linear.model").write_bytes(model_bytes)
    done = subprocess.run([program("surflead"), "-e", "inputs.electrodes", "-l",
                           str(tmp_path / "linear.model"), "-p", str(tmp_path / "gains"),
                           "curved", "inputs.sources"], cwd=folder, capture_output=True, text=True)
    assert done.returncode == 1
    assert (f"{tmp_path / 'linear.model'}: not the model of mesh curved: it was saved for a mesh of "
            "3 boundaries, 960 elements of 3 nodes, 486 nodes; this one has 3, 960 of 6, 1926"
            in done.stdout + done.stderr)
    assert not (tmp_path / "gains.eeg.npy").exists()
