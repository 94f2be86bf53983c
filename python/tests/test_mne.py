"""surfcoef.mne.make_forward_solution against MNE-Python on fsaverage as python3-mne ships it: the
Forward's structure as MNE makes it, its file round trip and inverse operator, and the gains of
linear elements against MNE's own BEM of the same surfaces."""

import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

mne = pytest.importorskip("mne")
import surfcoef  # noqa: E402
import surfcoef.mne  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import vectorview_coils  # noqa: E402

TRANS = Path(mne.__file__).parent / "data" / "fsaverage" / "fsaverage-trans.fif"
# Sources this far (mm) from the inner skull's vertices and beyond.
MINDIST = 10.0
THREADS = os.cpu_count()


@pytest.fixture(scope="module", autouse=True)
def quiet_mne():
    mne.set_log_level("WARNING")


@pytest.fixture(scope="module")
def model():
    """The three layers of fsaverage: inner skull of 1280 triangles, head of 4062."""
    return surfcoef.mne.fsaverage_bem_model(ico=3)


@pytest.fixture(scope="module")
def src(model):
    """A volume grid of 12 mm inside the inner skull (about 1200 sources), in MRI coordinates."""
    inner = model[-1]
    return mne.setup_volume_source_space(pos=12.0, surface=dict(rr=inner["rr"] * 1000, tris=inner["tris"]))


@pytest.fixture(scope="module")
def info():
    """306 Vectorview-type MEG channels on a sphere of 0.13 m around the head, 30 mm up, and the
    94 EEG electrodes of standard_1020."""
    return vectorview_coils.measurement_info(0.13, 0.03)


@pytest.fixture(scope="module")
def reference(model, src, info):
    """MNE's forward solution from its own linear BEM of the same surfaces."""
    solution = mne.make_bem_solution(model)
    return mne.make_forward_solution(info, TRANS, src, solution, mindist=MINDIST, n_jobs=THREADS)


@pytest.fixture(scope="module")
def forward(model, src, info):
    return surfcoef.mne.make_forward_solution(info, TRANS, src, model, mindist=MINDIST, elements="linear",
                                              n_jobs=THREADS)


def median_difference(ours, theirs):
    """The median over the columns of |ours - theirs| / |theirs|."""
    return np.median(np.linalg.norm(ours - theirs, axis=0) / np.linalg.norm(theirs, axis=0))


def test_structure_is_mnes(forward, reference, src, info):
    picks = np.concatenate([mne.pick_types(info, meg=True), mne.pick_types(info, meg=False, eeg=True)])
    assert forward["sol"]["row_names"] == [info["ch_names"][p] for p in picks]
    assert forward["sol"]["row_names"] == reference["sol"]["row_names"]
    assert forward["info"]["ch_names"] == reference["info"]["ch_names"]
    # The sources closer than MINDIST are dropped as MNE drops them; the rest keep src's order.
    assert src[0]["nuse"] > forward["nsource"] == reference["nsource"]
    assert np.array_equal(forward["src"][0]["vertno"], reference["src"][0]["vertno"])
    assert np.array_equal(forward["src"][0]["inuse"], reference["src"][0]["inuse"])
    assert forward["sol"]["data"].shape == (len(picks), 3 * forward["nsource"])
    for key in ("source_rr", "source_nn"):
        np.testing.assert_allclose(forward[key], reference[key], atol=1e-12)
    np.testing.assert_allclose(forward["src"][0]["rr"], reference["src"][0]["rr"], atol=1e-12)
    assert forward["coord_frame"] == reference["coord_frame"] == mne.io.constants.FIFF.FIFFV_COORD_HEAD
    assert forward["source_ori"] == reference["source_ori"]
    assert set(forward) == set(reference)


def test_round_trip_and_inverse(forward, info, tmp_path):
    path = tmp_path / "surfcoef-fwd.fif"
    mne.write_forward_solution(path, forward)
    back = mne.read_forward_solution(path)
    assert back["sol"]["row_names"] == forward["sol"]["row_names"]
    assert np.array_equal(back["src"][0]["vertno"], forward["src"][0]["vertno"])
    np.testing.assert_allclose(back["sol"]["data"], forward["sol"]["data"], rtol=1e-6)
    inverse = mne.minimum_norm.make_inverse_operator(info, back, mne.make_ad_hoc_cov(info), loose=1.0,
                                                     depth=None)
    assert inverse["nsource"] == forward["nsource"]


# On these coarse surfaces (642 inner-skull vertices) the two linear BEMs differ most at the
# gradiometers: on three spheres of 642 vertices each their gradiometers are 1.5 % (MNE) and 0.9 %
# (surfcoef) off the exact field (test_meg_on_spheres_is_exact), 1.7 % off each other. On
# surfaces of 5120 triangles each they agree to 0.4 % (tools/mne_comparison.py).
@pytest.mark.parametrize("kind, picks, limit", [("eeg", dict(meg=False, eeg=True), 0.01),
                                                ("magnetometers", dict(meg="mag"), 0.01),
                                                ("gradiometers", dict(meg="grad"), 0.025)])
def test_gains_as_mnes(forward, reference, kind, picks, limit):
    rows = mne.pick_types(reference["info"], **picks)
    difference = median_difference(forward["sol"]["data"][rows], reference["sol"]["data"][rows])
    assert difference <= limit, f"{kind}: median relative difference {difference:.4f}"


def test_meg_on_spheres_is_exact(info):
    """Outside nested spheres the field is known exactly (MNE's sphere model computes it): the
    coils, through dev_head_t, give it to 1e-4 at the magnetometers and 1 % at the
    gradiometers (their coil points off the radius see the volume currents) with linear elements.
    The spheres (radii 90, 85, 80 mm, in MRI coordinates) are centred on the sensors' sphere: the
    magnetometers' normals are radial, and see the sources' own field alone."""
    icos = mne.read_bem_surfaces(Path(mne.__file__).parent / "data" / "icos.fif.gz", verbose=False)
    sphere = next(s for s in icos if s["np"] == 642)
    unit = sphere["rr"] / np.linalg.norm(sphere["rr"], axis=1)[:, None]
    origin = info["dev_head_t"]["trans"][:3, 3]  # of the sensor sphere, in head coordinates
    centre = origin  # MRI and head coordinates the same (trans None): MNE checks the sensors
    # against its sphere in MRI coordinates
    bem = [(centre + radius * unit, sphere["tris"], sigma) for radius, sigma in ((0.09, 0.3), (0.085, 0.006),
                                                                                  (0.08, 0.3))]
    src = mne.setup_volume_source_space(pos=12.0, sphere=(*centre, 0.07), mindist=0.0)
    exact = mne.make_forward_solution(info, None, src, mne.make_sphere_model(origin, 0.09), eeg=False)
    ours = surfcoef.mne.make_forward_solution(info, None, src, bem, eeg=False, elements="linear", n_jobs=THREADS)
    for kind, limit in (("mag", 1e-4), ("grad", 0.01)):
        rows = mne.pick_types(exact["info"], meg=kind)
        difference = median_difference(ours["sol"]["data"][rows], exact["sol"]["data"][rows])
        assert difference <= limit, f"{kind}: median relative difference {difference:.2e}"


def test_columns_along_the_head_axes(forward, reference):
    """Without the rotation from MRI to head axes the columns are several per cent off MNE's."""
    rotation = forward["mri_head_t"]["trans"][:3, :3]  # MRI to head
    gain = forward["sol"]["data"]
    along_mri_axes = (gain.reshape(len(gain), -1, 3) @ rotation).reshape(len(gain), -1)
    rows = mne.pick_types(reference["info"], meg=False, eeg=True)
    assert median_difference(along_mri_axes[rows], reference["sol"]["data"][rows]) > 0.03


def test_every_kind_of_bem_gives_the_same_gains(model, forward, info):
    """The surfaces as tuples and as a HeadModel give the gains of MNE's BEM model, to the bit."""
    src = forward["src"]  # in head coordinates, the close sources already dropped
    tuples = [(s["rr"], s["tris"], s["sigma"]) for s in reversed(model)]  # any order: nested by volume
    head_model = surfcoef.HeadModel([(s["rr"], s["tris"]) for s in model], [s["sigma"] for s in model],
                                    elements="linear", threads=THREADS)
    for bem in (tuples, head_model):
        again = surfcoef.mne.make_forward_solution(info, TRANS, src, bem, elements="linear", n_jobs=THREADS)
        # The sources went to head coordinates and back to MRI coordinates: a rounding apart.
        assert again["sol"]["row_names"] == forward["sol"]["row_names"]
        assert median_difference(again["sol"]["data"], forward["sol"]["data"]) < 1e-9


def test_refusals(model, src, info):
    in_mm = [(s["rr"] * 1000, s["tris"], s["sigma"]) for s in model]
    with pytest.raises(ValueError, match="in mm, not m"):
        surfcoef.mne.make_forward_solution(info, TRANS, src, in_mm)
    head_model = surfcoef.HeadModel([(s["rr"], s["tris"]) for s in model], [s["sigma"] for s in model],
                                    elements="linear", threads=THREADS)
    with pytest.raises(ValueError, match="mindist needs the inner skull"):
        surfcoef.mne.make_forward_solution(info, TRANS, src, head_model, mindist=5.0, elements="linear")
    with pytest.raises(ValueError, match="has linear elements"):
        surfcoef.mne.make_forward_solution(info, TRANS, src, head_model)


def test_readme_quick_start(tmp_path, monkeypatch):
    """The README's MNE script runs and writes its forward solution."""
    readme = (ROOT / "README.md").read_text()
    block = re.search(r"<<'EOF'\n((?:(?!EOF\n).)*surfcoef\.mne.*?)\n    EOF\n", readme, re.S)
    assert block, "the README has no script with surfcoef.mne"
    script = "\n".join(line[4:] for line in block.group(1).splitlines())
    monkeypatch.chdir(tmp_path)
    (tmp_path / "build").mkdir()
    exec(compile(script, "README.md", "exec"), {})
    back = mne.read_forward_solution(tmp_path / "build" / "fsaverage-fwd.fif")
    assert back["nchan"] > 0 and back["nsource"] > 0


def test_core_works_without_mne():
    """import surfcoef and its HeadModel do not need MNE: a Python without it imports them."""
    script = "import sys; sys.modules['mne'] = None; import surfcoef; surfcoef.HeadModel; print('ok')"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0 and done.stdout == "ok\n", done.stderr


def test_intracranial_contacts_of_an_info():
    """seeg, ecog and dbs channels become contacts in MRI coordinates, in info's order; others
    are left out; a contact without a position is refused."""
    info = mne.create_info(["EEG1", "LA1", "G1", "D1"], 1000.0, ["eeg", "seeg", "ecog", "dbs"])
    positions = {"EEG1": [0.0, 0.0, 0.09], "LA1": [0.02, 0.01, 0.03], "G1": [-0.03, 0.04, 0.05],
                 "D1": [0.01, -0.02, 0.0]}
    info.set_montage(mne.channels.make_dig_montage(ch_pos=positions, coord_frame="head"))
    trans = mne.transforms.Transform("head", "mri", np.array(
        [[0.0, -1.0, 0.0, 0.01], [1.0, 0.0, 0.0, 0.0], [0.0, 0.0, 1.0, -0.02], [0, 0, 0, 1.0]]))
    names, points = surfcoef.mne.intracranial_contacts(info, trans)
    assert names == ["LA1", "G1", "D1"]
    head = np.array([positions[n] for n in names])
    expected = head @ trans["trans"][:3, :3].T + trans["trans"][:3, 3]
    np.testing.assert_allclose(points, expected, atol=1e-12)
    bare = mne.create_info(["LA1"], 1000.0, ["seeg"])
    with pytest.raises(ValueError, match="contact LA1 has no position"):
        surfcoef.mne.intracranial_contacts(bare, None)
