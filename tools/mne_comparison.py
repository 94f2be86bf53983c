#!/usr/bin/python3
"""surfcoef.mne beside MNE-Python's own BEM on fsaverage as python3-mne ships it.

    PYTHONPATH=build/python tools/mne_comparison.py [linear] [spheres] [quadratic]
                                [--threads N] [--work DIR] [--grid MM] [--out FILE]

Models (conductivities 0.3, 0.006, 0.3 S/m): "ico3", surfcoef.mne.fsaverage_bem_model(ico=3)
(inner and outer skull 1280 triangles, the head as shipped, 4062), and "castG", the shipped head
and inner skull and an outer skull 6 mm outside it cast along the rays of spheregen's sphere of
grade G (tools/realistic_head.py; 20 * 4**G triangles each, 5120 at grade 4). (The ico-4
decimation of the shipped inner skull crosses itself at the skull base, and surfcoef refuses it.)
Sources: a volume grid of --grid mm (default 6) inside the shipped inner skull. Channels: the
306 Vectorview-type channels of tools/vectorview_coils.py on a sphere of 0.13 m lifted 30 mm,
and the 94 EEG electrodes of standard_1020 (as python/tests/test_mne.py).

linear: linear elements against mne.make_forward_solution on the sources 10 mm and more from
the inner skull's vertices (MNE's mindist), for ico3, cast3 and cast4; also against MNE with
its field coefficients integrated over each triangle (7-point rule) instead of lumped at the
vertices.
spheres: MNE, MNE with the 7-point rule and surfcoef (linear) against the exact field of
nested spheres of 642 and 2562 vertices per surface.
quadratic: MNE's linear BEM (cast3, and cast4 of the nodes of quadratic cast3) and ours
(linear and quadratic cast3) against the reference, surfcoef linear on cast5 (30726 nodes),
per depth below the shipped inner skull, sources 5 mm and more from cast3's inner skull
vertices; then sLORETA and dSPM of simulated dipoles (data from the reference) with each
forward solution and with the reference itself: the distance of the peak from the dipole.
Results: docs/mne_comparison.md.

Prints markdown tables (medians over source columns of |ours - theirs| /
|theirs|). Forward solutions are kept in --work (default
build/mne_comparison) and reused.
"""
import argparse
import os
import sys
import time
from contextlib import contextmanager, nullcontext
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools"))

import mne  # noqa: E402
import surfcoef.mne  # noqa: E402
import vectorview_coils  # noqa: E402

SHIPPED = Path(mne.__file__).parent / "data" / "fsaverage"
TRANS = SHIPPED / "fsaverage-trans.fif"
OUT = "/dev/stdout"
KINDS = {"eeg": dict(meg=False, eeg=True), "mag": dict(meg="mag"), "grad": dict(meg="grad")}
DEPTH_BINS = (5, 10, 15, 20, 30, 40, 1000)  # mm below the shipped inner skull

# A 7-point rule of degree 5 on the triangle: barycentric coordinates and weights.
_A1, _B1, _W1 = 0.059715871789770, 0.470142064105115, 0.132394152788506
_A2, _B2, _W2 = 0.797426985353087, 0.101286507323456, 0.125939180544827
TRIANGLE_RULE = [((1 / 3, 1 / 3, 1 / 3), 0.225)] + \
    [(tuple(np.roll((_A1, _B1, _B1), k)), _W1) for k in range(3)] + \
    [(tuple(np.roll((_A2, _B2, _B2), k)), _W2) for k in range(3)]


def field_coefficients(rule):
    """MNE's _do_lin_field_coeff with the surface integral of each triangle's linear potential
    taken by rule (barycentric points, weights summing to 1) instead of at its vertices."""
    import scipy.sparse

    def coefficients(bem_rr, tris, tn, ta, rmags, cosmags, ws, bins):
        sensors = scipy.sparse.csr_matrix((np.ones(len(bins)), (bins, np.arange(len(bins)))))
        w_cosmags = ws[:, None] * cosmags
        coeff = np.zeros((bins[-1] + 1, len(bem_rr)))
        for start in range(0, len(tris), 256):
            t = tris[start:start + 256]
            corners = bem_rr[t]
            per_corner = [np.zeros((len(sensors.indptr) - 1, len(t))) for _ in range(3)]
            for lam, weight in rule:
                diff = rmags[:, None, :] - np.einsum("k,tkj->tj", lam, corners)[None]
                kernel = np.einsum("ptj,pj->pt", np.cross(diff, tn[start:start + 256][None]), w_cosmags)
                kernel /= np.linalg.norm(diff, axis=-1) ** 3
                per_sensor = sensors @ (kernel * (weight * ta[start:start + 256]))
                for i in range(3):
                    per_corner[i] += lam[i] * per_sensor
            for i in range(3):
                np.add.at(coeff.T, t[:, i], per_corner[i].T)
        return coeff

    return coefficients


@contextmanager
def mne_field_rule(rule):
    """MNE's forward solutions, inside, integrate the field coefficients with rule."""
    from mne.forward import _compute_forward

    original = _compute_forward._do_lin_field_coeff
    _compute_forward._do_lin_field_coeff = field_coefficients(rule)
    try:
        yield
    finally:
        _compute_forward._do_lin_field_coeff = original


def check_vertex_rule_is_mnes(model, info):
    """The vertex rule (each corner with weight 1/3) gives MNE's own coefficients."""
    from mne.forward import _compute_forward

    coils = mne.forward._make_forward._prep_meg_channels(info, verbose=False)["defs"][:20]
    surf = mne.surface.complete_surface_info(model[0].copy(), verbose=False)
    rmags, cosmags, ws, bins = _compute_forward._triage_coils(coils)
    args = (surf["rr"], surf["tris"], surf["tri_nn"], surf["tri_area"], rmags, cosmags, ws, bins)
    vertex_rule = [(tuple(np.eye(3)[k]), 1 / 3) for k in range(3)]
    ours, theirs = field_coefficients(vertex_rule)(*args), _compute_forward._do_lin_field_coeff(*args)
    assert np.abs(ours - theirs).max() <= 1e-9 * np.abs(theirs).max(), "the vertex rule is not MNE's"


def emit(text):
    """A line of the tables: standard output carries the BEM's progress lines too."""
    with open(OUT, "a") as out:
        out.write(text + "\n")


def median_difference(ours, theirs):
    return float(np.median(np.linalg.norm(ours - theirs, axis=0) / np.linalg.norm(theirs, axis=0)))


def rows_of(fwd, kind):
    return mne.pick_types(fwd["info"], **KINDS[kind])


class Study:
    def __init__(self, args):
        self.threads = args.threads
        self.work = Path(args.work)
        self.work.mkdir(parents=True, exist_ok=True)
        self.info = vectorview_coils.measurement_info(0.13, 0.03)
        self.models = {}
        self.grid = args.grid
        self.build = args.build
        self._src = None

    def model(self, ico):
        """The BEM model of a name: "ico3" is surfcoef.mne.fsaverage_bem_model(ico=3), "cast4" the
        surfaces cast at grade 4 (cast_model)."""
        if ico not in self.models:
            kind, grade = ico[:-1], int(ico[-1])
            self.models[ico] = surfcoef.mne.fsaverage_bem_model(ico=grade) if kind == "ico" else \
                cast_model(grade, self.build, self.work)
        return self.models[ico]

    def src(self):
        """The volume grid inside the shipped inner skull (ico 5), in MRI coordinates."""
        if self._src is None:
            inner = mne.read_bem_surfaces(SHIPPED / "fsaverage-inner_skull-bem.fif", verbose=False)[0]
            self._src = mne.setup_volume_source_space(pos=float(self.grid), mindist=0.0, verbose=False,
                                                      surface=dict(rr=inner["rr"] * 1000, tris=inner["tris"]))
        return self._src

    def forward(self, name, compute):
        """The forward solution kept as NAME-fwd.fif in the work folder, computed once."""
        path = self.work / f"{name}-fwd.fif"
        if not path.exists():
            start = time.perf_counter()
            mne.write_forward_solution(path, compute(), overwrite=True)
            print(f"# {name}: {time.perf_counter() - start:.1f} s", file=sys.stderr)
        return mne.read_forward_solution(path, verbose=False)

    def mne_solution(self, ico):
        """MNE's linear BEM solution of a model, kept in the work folder."""
        path = self.work / f"{ico}-sol.fif"
        if not path.exists():
            mne.write_bem_solution(path, mne.make_bem_solution(self.model(ico), verbose=False), overwrite=True)
        return mne.read_bem_solution(path, verbose=False)

    def mne_forward(self, ico, mindist, rule=None, src=None, tag=""):
        def compute():
            with mne_field_rule(rule) if rule else nullcontext():
                solution = self.mne_solution(ico)
                return mne.make_forward_solution(self.info, TRANS, src or self.src(), solution, mindist=mindist,
                                                 n_jobs=self.threads, verbose=False)
        return self.forward(f"mne-{ico}-{mindist:g}mm{'-rule7' if rule else ''}{tag}-grid{self.grid}", compute)

    def our_forward(self, ico, mindist, elements, src=None, tag=""):
        return self.forward(f"surfcoef-{elements}-{ico}-{mindist:g}mm{tag}-grid{self.grid}",
                            lambda: surfcoef.mne.make_forward_solution(self.info, TRANS, src or self.src(),
                                                                       self.model(ico), mindist=mindist,
                                                                       elements=elements, n_jobs=self.threads))

    def linear(self):
        check_vertex_rule_is_mnes(self.model("ico3"), self.info)
        emit("\n| model | sources | EEG | magnetometers | gradiometers | vs MNE with the 7-point field rule: "
              "EEG | mag | grad |\n|---|---|---|---|---|---|---|---|")
        for ico in ("ico3", "cast3", "cast4"):
            ours = self.our_forward(ico, 10.0, "linear")
            theirs, theirs7 = self.mne_forward(ico, 10.0), self.mne_forward(ico, 10.0, TRIANGLE_RULE)
            assert ours["sol"]["row_names"] == theirs["sol"]["row_names"]
            assert np.array_equal(ours["src"][0]["vertno"], theirs["src"][0]["vertno"])
            np.testing.assert_allclose(ours["source_rr"], theirs["source_rr"], atol=1e-12)
            cells = [median_difference(ours["sol"]["data"][rows_of(theirs, k)], f["sol"]["data"][rows_of(theirs, k)])
                     for f in (theirs, theirs7) for k in KINDS]
            emit(f"| {ico} | {ours['nsource']} | " + " | ".join(f"{c:.4f}" for c in cells) + " |")

    def spheres(self):
        icos = mne.read_bem_surfaces(Path(mne.__file__).parent / "data" / "icos.fif.gz", verbose=False)
        origin = self.info["dev_head_t"]["trans"][:3, 3]
        meg_info = mne.pick_info(self.info, mne.pick_types(self.info, meg=True))
        src = mne.setup_volume_source_space(pos=8.0, sphere=(*origin, 0.07), mindist=0.0, verbose=False)
        exact = mne.make_forward_solution(meg_info, None, src, mne.make_sphere_model(origin, 0.09, verbose=False),
                                          eeg=False, verbose=False)
        emit("\n| vertices per sphere | sources | MNE mag | MNE grad | MNE 7-point mag | MNE 7-point grad "
             "| surfcoef mag | surfcoef grad |\n|---|---|---|---|---|---|---|---|")
        for vertices in (642, 2562):
            sphere = next(s for s in icos if s["np"] == vertices)
            unit = sphere["rr"] / np.linalg.norm(sphere["rr"], axis=1)[:, None]
            bem = [(origin + radius * unit, sphere["tris"], sigma)
                   for radius, sigma in ((0.09, 0.3), (0.085, 0.006), (0.08, 0.3))]
            model = mne_model(bem)
            solution = mne.make_bem_solution(model, verbose=False)
            results = [mne.make_forward_solution(meg_info, None, src, solution, eeg=False, verbose=False)]
            with mne_field_rule(TRIANGLE_RULE):
                solution = mne.make_bem_solution(model, verbose=False)
                results.append(mne.make_forward_solution(meg_info, None, src, solution, eeg=False, verbose=False))
            results.append(surfcoef.mne.make_forward_solution(meg_info, None, src, bem, eeg=False, elements="linear",
                                                              n_jobs=self.threads))
            cells = [median_difference(f["sol"]["data"][rows_of(exact, k)], exact["sol"]["data"][rows_of(exact, k)])
                     for f in results for k in ("mag", "grad")]
            emit(f"| {vertices} | {src[0]['nuse']} | " + " | ".join(f"{c:.4f}" for c in cells) + " |")

    def quadratic(self):
        candidates = {"MNE linear": self.mne_forward("cast3", 5.0),
                      "surfcoef linear": self.our_forward("cast3", 5.0, "linear")}
        # The sources of the grade-3 model, less those outside its curved inner skull, in every solution.
        kept = candidates["MNE linear"]["src"]
        while True:
            try:
                candidates["surfcoef quadratic"] = self.our_forward("cast3", 0.0, "quadratic", kept, "-cast3sources")
                break
            except ValueError as error:
                kept = without_refused(kept, str(error))
        kept = candidates["surfcoef quadratic"]["src"]
        candidates["MNE linear, grade 4"] = self.mne_forward("cast4", 0.0, src=kept, tag="-cast3sources")
        # 30726 nodes: a dense matrix of 7.6 GB, and the factorization in its place.
        wait_for_memory(1.25 * 8 * 30726 ** 2)
        references = {"surfcoef linear, grade 5": self.our_forward("cast5", 0.0, "linear", kept, "-cast3sources")}
        vertno = kept[0]["vertno"]
        gains = {name: columns_of(f, vertno) for name, f in candidates.items()}
        base = candidates["MNE linear"]
        for f in list(candidates.values()) + list(references.values()):
            assert f["sol"]["row_names"] == base["sol"]["row_names"]
        bins = np.digitize(depths(references["surfcoef linear, grade 5"]), DEPTH_BINS) - 1
        columns = np.repeat(bins, 3)
        for ref_name, ref in references.items():
            emit(f"\nMedian relative difference from {ref_name} ({len(vertno)} sources):\n")
            emit("| depth (mm) | sources | " + " | ".join(f"{c} {k}" for k in KINDS for c in candidates) + " |")
            emit("|---" * (2 + len(KINDS) * len(candidates)) + "|")
            for b in range(len(DEPTH_BINS) - 1):
                cols = columns == b
                if not cols.any():
                    continue
                cells = []
                for kind in KINDS:
                    rows = rows_of(base, kind)
                    theirs = columns_of(ref, vertno)[np.ix_(rows, cols)]
                    cells += [median_difference(g[np.ix_(rows, cols)], theirs) for g in gains.values()]
                label = f"{DEPTH_BINS[b]}-{DEPTH_BINS[b + 1]}" if b < len(DEPTH_BINS) - 2 else f"{DEPTH_BINS[b]}+"
                emit(f"| {label} | {int((bins == b).sum())} | " + " | ".join(f"{c:.4f}" for c in cells) + " |")
        self.inverse(candidates, references["surfcoef linear, grade 5"])

    def inverse(self, candidates, truth, count=400, seed=0):
        """sLORETA and dSPM (loose 1, depth 0.8, lambda2 1/9, ad hoc noise covariance) of unit
        dipoles of random orientation at count random sources, their data from truth with no noise;
        each forward solution on its own sources, truth itself the floor."""
        rng = np.random.default_rng(seed)
        chosen = np.sort(rng.choice(truth["nsource"], count, replace=False))
        moments = rng.normal(size=(count, 3))
        moments /= np.linalg.norm(moments, axis=1)[:, None] / 1e-8
        gain = truth["sol"]["data"].reshape(truth["nchan"], -1, 3)
        data = np.einsum("csk,sk->cs", gain[:, chosen], moments)
        truth_rr = truth["source_rr"][chosen]
        forwards = dict(candidates, **{"the reference itself": truth})
        for method in ("sLORETA", "dSPM"):
            emit(f"\nPeak localisation error of {method}, {count} dipoles (data from the reference): "
                 "median (90th percentile) in mm\n")
            emit("| forward solution | " + " | ".join(("EEG", "MEG", "MEG + EEG")) + " |\n|---|---|---|---|")
            for name, fwd in forwards.items():
                cells = [self.peak_errors(fwd, data, truth_rr, picks, method)
                         for picks in (dict(meg=False, eeg=True), dict(meg=True, eeg=False), dict(meg=True, eeg=True))]
                emit(f"| {name} | " + " | ".join(f"{np.median(e):.1f} ({np.percentile(e, 90):.1f})" for e in cells)
                     + " |")

    def peak_errors(self, fwd, data, truth_rr, picks, method):
        """The distance (mm) of each column's peak of the estimate from its dipole."""
        sel = mne.pick_types(fwd["info"], **picks)
        names = [fwd["info"]["ch_names"][k] for k in sel]
        info = mne.pick_info(self.info, mne.pick_channels(self.info["ch_names"], names, ordered=True))
        evoked = mne.EvokedArray(data[sel], info, tmin=0.0, verbose=False)
        if picks["eeg"]:
            evoked.set_eeg_reference(projection=True, verbose=False)
        fwd = mne.pick_channels_forward(fwd, info["ch_names"], ordered=True, verbose=False)
        inv = mne.minimum_norm.make_inverse_operator(evoked.info, fwd, mne.make_ad_hoc_cov(info, verbose=False),
                                                     loose=1.0, depth=0.8, verbose=False)
        stc = mne.minimum_norm.apply_inverse(evoked, inv, 1 / 9, method, verbose=False)
        peaks = np.argmax(np.abs(stc.data), axis=0)
        return 1000 * np.linalg.norm(fwd["source_rr"][peaks] - truth_rr, axis=1)


def without_refused(src, message):
    """A copy of src without the sources surfcoef refused ("source K at ...", K from 1), at most
    the ten that a refusal lists."""
    import re

    refused = np.array([int(k) - 1 for k in re.findall(r"source (\d+) at", message)], int)
    if len(refused) == 0:
        raise ValueError(message)
    src = src.copy()
    s = src[0]
    s["inuse"][s["vertno"][refused]] = 0
    s["vertno"] = np.delete(s["vertno"], refused)
    s["nuse"] = len(s["vertno"])
    return src


def columns_of(fwd, vertno):
    """The gain columns of the sources vertno, three each, from a forward solution of more."""
    at = np.searchsorted(fwd["src"][0]["vertno"], vertno)
    assert np.array_equal(fwd["src"][0]["vertno"][at], vertno)
    return fwd["sol"]["data"][:, (3 * at[:, None] + np.arange(3)).ravel()]


def wait_for_memory(needed, seconds=30):
    """Waits until the machine has needed bytes available (other jobs share it)."""
    while True:
        with open("/proc/meminfo") as f:
            available = next(int(line.split()[1]) * 1024 for line in f if line.startswith("MemAvailable:"))
        if available >= needed:
            return
        print(f"# waiting for {needed / 2**30:.1f} GiB of memory ({available / 2**30:.1f} available)", file=sys.stderr)
        time.sleep(seconds)


def mne_model(surfaces):
    """MNE's BEM model of (vertices in m, triangles, conductivity) outermost first."""
    import tempfile

    with tempfile.TemporaryDirectory() as subjects_dir:
        bem_dir = Path(subjects_dir) / "s" / "bem"
        bem_dir.mkdir(parents=True)
        for name, (rr, tris, _) in zip(("outer_skin", "outer_skull", "inner_skull"), surfaces):
            mne.write_surface(str(bem_dir / f"{name}.surf"), rr * 1000, tris)
        return mne.make_bem_model("s", ico=None, conductivity=[s[2] for s in surfaces], subjects_dir=subjects_dir,
                                  verbose=False)


def cast_model(grade, build, work):
    """fsaverage's head and inner skull, and an outer skull between them, cast along the rays of
    spheregen's sphere of grade as tools/realistic_head.py casts them: 20 * 4**grade triangles
    each (5120 at grade 4), as an MNE BEM model."""
    import realistic_head

    head, inner = realistic_head.fsaverage_surfaces()
    centre = inner[0].mean(axis=0)
    directions, triangles = realistic_head.icosphere(grade, str(Path(build).resolve()), str(work))
    radii = realistic_head.layers(centre, directions, head, inner)
    return mne_model([(centre + r[:, None] * directions, triangles, sigma)
                      for r, sigma in zip(radii, (0.3, 0.006, 0.3))])


def depths(fwd):
    """Each source's distance (mm) from the shipped inner skull, in MRI coordinates."""
    from scipy.spatial import cKDTree

    inner = mne.read_bem_surfaces(SHIPPED / "fsaverage-inner_skull-bem.fif", verbose=False)[0]
    head_mri_t = mne.transforms.invert_transform(fwd["mri_head_t"])  # MRI to head, inverted
    rr = mne.transforms.apply_trans(head_mri_t, fwd["source_rr"])
    dense = subdivided(inner["rr"], inner["tris"], 2)
    return 1000 * cKDTree(dense).query(rr)[0]


def subdivided(rr, tris, levels):
    """Points of each triangle on a barycentric grid of 2**levels steps: the surface sampled finely."""
    n = 2 ** levels
    lam = np.array([(i, j, n - i - j) for i in range(n + 1) for j in range(n + 1 - i)]) / n
    return np.einsum("pk,tkj->tpj", lam, rr[tris]).reshape(-1, 3)


def main():
    global OUT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("parts", nargs="*", default=["linear", "spheres", "quadratic"])
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--work", default=str(ROOT / "build" / "mne_comparison"))
    parser.add_argument("--grid", type=int, default=6)
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build folder (its spheregen)")
    parser.add_argument("--out", default=OUT, help="the file the tables are added to")
    args = parser.parse_args()
    OUT = args.out
    mne.set_log_level("WARNING")
    study = Study(args)
    for part in args.parts:
        getattr(study, part)()


if __name__ == "__main__":
    main()
