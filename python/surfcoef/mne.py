"""The bridge to MNE-Python: surfcoef's gains as an mne.Forward.

    import mne, surfcoef.mne
    model = mne.make_bem_model("sample", conductivity=(0.3, 0.006, 0.3))
    fwd = surfcoef.mne.make_forward_solution(info, trans, src, model)

make_forward_solution takes MNE's arguments and returns what
mne.make_forward_solution returns (free orientation, head coordinates,
MNE's units and channel order), with the gains of surfcoef's BEM. Only this
module imports mne; the rest of the package works without it.
"""

import os
import tempfile
from pathlib import Path

import mne
import numpy as np
from mne.io.constants import FIFF

from . import HeadModel

__all__ = ["make_forward_solution", "fsaverage_bem_model", "intracranial_contacts"]

# The coil definitions' "accurate" integration points, as mne.make_forward_solution uses.
_COIL_ACCURACY = 2
# A surface that spans more than this is in millimetres, not metres.
_LARGEST_EXTENT = 1.0
# BEM surface ids of MNE, innermost first.
_SURFACE_NAMES = {FIFF.FIFFV_BEM_SURF_ID_BRAIN: "inner skull", FIFF.FIFFV_BEM_SURF_ID_SKULL: "outer skull",
                  FIFF.FIFFV_BEM_SURF_ID_HEAD: "head"}


def make_forward_solution(info, trans, src, bem, meg=True, eeg=True, mindist=0.0, elements="quadratic",
                          n_jobs=None, verbose=None):
    """The forward solution of src at the channels of info, with surfcoef's BEM.

    info: an mne.Info (or the path of a file that holds one); trans: the
    head<->MRI transform (a path, an mne.Transform either way, "fsaverage"
    or None for identity); src: mne.SourceSpaces (or a path); bem: an MNE
    BEM model (the surfaces mne.make_bem_model returns, or the path of a
    file mne.write_bem_surfaces wrote), a list of (vertices (n, 3) in m,
    triangles (m, 3) 0-based, conductivity inside it in S/m), each surface
    in MRI coordinates, or a surfcoef.HeadModel in MRI coordinates (made
    with the same elements). mindist: sources closer than this (mm) to the
    inner skull are dropped, as MNE drops them (not with a HeadModel, whose
    surfaces are not kept). elements: "quadratic" or "linear"; n_jobs: the
    threads of the BEM (None or -1: every core, or OMP_NUM_THREADS).

    Returns an mne.Forward in head coordinates, free orientation: the MEG
    channels then the EEG channels of info (in info's order, reference MEG
    channels left out), 3 columns per source in src's order along the head
    axes; V/Am, T/Am, T/m/Am.
    """
    with mne.use_log_level(verbose):
        return _make_forward(info, trans, src, bem, meg, eeg, float(mindist), elements, n_jobs)


def fsaverage_bem_model(ico=3, conductivity=(0.3, 0.006, 0.3)):
    """A three-layer BEM model of fsaverage from the files python3-mne ships.

    mne/data/fsaverage holds the inner skull (an ico-5 subdivision) and the
    head, not the outer skull. The inner skull is taken at grade ico (3:
    1280 triangles, 4: 5120), the head as shipped (4062 triangles), and the
    outer skull made from the inner skull: each vertex moved outward along
    its normal by half its distance to the nearest head vertex, at most
    7 mm. Returns what mne.make_bem_model returns (head first), in m.
    """
    shipped = Path(mne.__file__).parent / "data" / "fsaverage"
    head = mne.read_bem_surfaces(shipped / "fsaverage-head.fif", verbose=False)[0]
    with tempfile.TemporaryDirectory() as subjects_dir:
        bem_dir = Path(subjects_dir) / "fsaverage" / "bem"
        bem_dir.mkdir(parents=True)
        inner = mne.read_bem_surfaces(shipped / "fsaverage-inner_skull-bem.fif", verbose=False)[0]
        mne.write_surface(str(bem_dir / "inner_skull.surf"), inner["rr"] * 1000, inner["tris"])
        inner = mne.make_bem_model("fsaverage", ico=ico, conductivity=(0.3,),
                                   subjects_dir=subjects_dir, verbose=False)[0]
        outer_skull = inner["rr"] + _skull_thickness(inner["rr"], head["rr"])[:, None] * inner["nn"]
        for name, vertices, triangles in (("inner_skull", inner["rr"], inner["tris"]),
                                          ("outer_skull", outer_skull, inner["tris"]),
                                          ("outer_skin", head["rr"], head["tris"])):
            mne.write_surface(str(bem_dir / f"{name}.surf"), vertices * 1000, triangles, overwrite=True)
        return mne.make_bem_model("fsaverage", ico=None, conductivity=conductivity,
                                  subjects_dir=subjects_dir, verbose=False)


def _skull_thickness(inner, head):
    """Half the distance of each inner-skull vertex to the nearest head vertex, at most 7 mm."""
    from scipy.spatial import cKDTree

    return np.minimum(0.5 * cKDTree(head).query(inner)[0], 0.007)


def _make_forward(info, trans, src, bem, meg, eeg, mindist, elements, n_jobs):
    if elements not in ("quadratic", "linear"):
        raise ValueError(f'elements must be "quadratic" or "linear", not {elements!r}')
    info_file = info if isinstance(info, (str, Path)) else "instance of Info"
    if isinstance(info, (str, Path)):
        info = mne.io.read_info(info, verbose=False)
    head_mri_t = _head_to_mri(trans)
    mri_head_t = mne.transforms.invert_transform(head_mri_t)
    fwd_info, meg_picks, eeg_picks = _forward_info(info, meg, eeg, trans, info_file, mri_head_t)
    surfaces = _surfaces(bem)
    model = bem if isinstance(bem, HeadModel) else None
    if model is not None and model.elements != elements:
        raise ValueError(f'the HeadModel has {model.elements} elements, but elements="{elements}" was asked for')
    src = _filtered_sources(src, surfaces, mindist, head_mri_t)
    rr_mri = np.concatenate([s["rr"][s["vertno"]] for s in src])
    if len(rr_mri) == 0:
        raise RuntimeError("No points left in source space after excluding points close to inner skull.")
    if model is None:
        model = HeadModel([s[:2] for s in surfaces], [s[2] for s in surfaces], elements=elements,
                          threads=_threads(n_jobs))
    mne.utils.logger.info(f"Computing the gains of {len(rr_mri)} sources with surfcoef's BEM "
                          f"({model.num_nodes} nodes, {elements} elements)")
    gain = _gains(model, rr_mri, fwd_info, meg_picks, eeg_picks, head_mri_t)
    for s in src:
        mne.transform_surface_to(s, "head", mri_head_t)
    return _forward(gain, fwd_info, src, mri_head_t)


def intracranial_contacts(info, trans):
    """The seeg, ecog and dbs channels of info as contacts: their names, and their positions in
    MRI coordinates (m), for HeadModel.leadfield(..., contacts=positions), whose ieeg rows follow
    the names. trans as make_forward_solution takes it."""
    picks = mne.pick_types(info, meg=False, seeg=True, ecog=True, dbs=True, exclude=[])
    if len(picks) == 0:
        raise ValueError("info has no seeg, ecog or dbs channels")
    chs = [info["chs"][p] for p in picks]
    for ch in chs:
        if not np.isfinite(ch["loc"][:3]).all() or not ch["loc"][:3].any():
            raise ValueError(f"contact {ch['ch_name']} has no position: set a montage first")
    head_mri_t = _head_to_mri(trans)["trans"]
    points = np.array([ch["loc"][:3] for ch in chs])
    return [ch["ch_name"] for ch in chs], points @ head_mri_t[:3, :3].T + head_mri_t[:3, 3]


def _head_to_mri(trans):
    """trans as an mne.Transform from head to MRI coordinates."""
    if trans is None:
        return mne.transforms.Transform("head", "mri")
    if isinstance(trans, str) and trans == "fsaverage":
        trans = Path(mne.__file__).parent / "data" / "fsaverage" / "fsaverage-trans.fif"
    if isinstance(trans, (str, Path)):
        trans = mne.read_trans(trans, verbose=False)
    if not isinstance(trans, mne.transforms.Transform):
        raise TypeError(f"trans must be a path, an mne.Transform, 'fsaverage' or None, not {type(trans)}")
    frames = (trans["from"], trans["to"])
    if frames == (FIFF.FIFFV_COORD_MRI, FIFF.FIFFV_COORD_HEAD):
        return mne.transforms.invert_transform(trans)
    if frames != (FIFF.FIFFV_COORD_HEAD, FIFF.FIFFV_COORD_MRI):
        raise ValueError(f"trans must transform between head and MRI coordinates, not {trans}")
    return trans


def _forward_info(info, meg, eeg, trans, info_file, mri_head_t):
    """The Info of the forward solution, as MNE makes it: the picked channels in info's order, and
    the indices of the MEG and EEG channels among them."""
    picks = mne.pick_types(info, meg=meg, eeg=eeg, ref_meg=False, exclude=[])
    if len(picks) == 0:
        raise RuntimeError("No MEG or EEG channels found.")
    picked = mne.pick_info(info, picks)
    compensated = [ch["ch_name"] for ch in picked["chs"] if ch["kind"] == FIFF.FIFFV_MEG_CH and ch["coil_type"] >> 16]
    if compensated:
        raise NotImplementedError(f"{compensated[0]} and {len(compensated) - 1} more MEG channels carry a "
                                  "software gradient compensation: apply_gradient_compensation(0) first")
    trans_name = str(trans) if isinstance(trans, (str, Path)) else ("identity" if trans is None else "instance of Transform")
    fwd_info = mne.Info(chs=picked["chs"], ch_names=list(picked["ch_names"]), nchan=len(picks), comps=picked["comps"],
                        dev_head_t=picked["dev_head_t"], bads=picked["bads"], mri_file=trans_name,
                        mri_id=dict(machid=np.zeros(2, np.int32), version=0, secs=0, usecs=0),
                        meas_file=str(info_file), meas_id=None, working_dir=os.getcwd(),
                        command_line="surfcoef.mne.make_forward_solution", mri_head_t=mri_head_t)
    meg_picks = mne.pick_types(fwd_info, meg=True, ref_meg=False, exclude=[]) if meg else []
    eeg_picks = mne.pick_types(fwd_info, meg=False, eeg=True, exclude=[]) if eeg else []
    return fwd_info, np.asarray(meg_picks, int), np.asarray(eeg_picks, int)


def _surfaces(bem):
    """The surfaces of bem as (vertices (m), triangles, conductivity inside) outermost first, None
    for a HeadModel."""
    if isinstance(bem, HeadModel):
        return None
    if isinstance(bem, (str, Path)):
        bem = mne.read_bem_surfaces(bem, verbose=False)
    if isinstance(bem, mne.bem.ConductorModel):
        if bem["is_sphere"]:
            raise ValueError("bem is a sphere model: give the BEM surfaces (mne.make_bem_model)")
        bem = bem["surfs"]
    surfaces = []
    for k, surface in enumerate(bem):
        if isinstance(surface, dict):
            if surface.get("coord_frame", FIFF.FIFFV_COORD_MRI) != FIFF.FIFFV_COORD_MRI:
                raise ValueError(f"bem surface {k} is not in MRI coordinates")
            surface = (surface["rr"], surface["tris"], surface["sigma"])
        if len(surface) != 3:
            raise ValueError(f"bem[{k}] must be a BEM surface or a tuple (vertices, triangles, conductivity)")
        vertices = np.asarray(surface[0], dtype=np.float64)
        extent = float(np.max(np.ptp(vertices, axis=0))) if vertices.ndim == 2 and len(vertices) else 0.0
        if extent > _LARGEST_EXTENT:
            raise ValueError(f"bem surface {k} spans {extent:g} across: its coordinates are in mm, "
                             "not m (MNE's BEM surfaces are in m: divide by 1000)")
        surfaces.append((vertices, np.asarray(surface[1]), float(surface[2])))
    # Nested surfaces enclose decreasing volumes from the outermost inwards.
    return sorted(surfaces, key=lambda s: -abs(_enclosed_volume(s[0], s[1])))


def _enclosed_volume(vertices, triangles):
    corners = vertices[np.asarray(triangles, dtype=np.int64)]
    return np.einsum("ij,ij->i", corners[:, 0], np.cross(corners[:, 1], corners[:, 2])).sum() / 6.0


def _threads(n_jobs):
    if n_jobs is None or n_jobs == -1:
        return None
    if not isinstance(n_jobs, (int, np.integer)) or n_jobs < 1:
        raise ValueError(f"n_jobs must be a positive integer, -1 or None, not {n_jobs!r}")
    return int(n_jobs)


def _filtered_sources(src, surfaces, mindist, head_mri_t):
    """A copy of src in MRI coordinates without the sources outside the inner skull or closer than
    mindist (mm) to its vertices, as MNE leaves them out: inuse, nuse and vertno updated."""
    if isinstance(src, (str, Path)):
        src = mne.read_source_spaces(src, verbose=False)
    if not isinstance(src, mne.SourceSpaces):
        raise TypeError(f"src must be an mne.SourceSpaces or a path, not {type(src)}")
    src = src.copy()
    for s in src:
        mne.transform_surface_to(s, "mri", head_mri_t)
    if sum(s["nuse"] for s in src) == 0:
        raise RuntimeError("No sources are active in these source spaces.")
    if surfaces is None:
        if mindist > 0:
            raise ValueError("mindist needs the inner skull surface: give the BEM surfaces, not a HeadModel")
        return src
    from scipy.spatial import cKDTree

    vertices, triangles, _ = surfaces[-1]
    nearest = cKDTree(vertices)
    for s in src:
        vertno = np.where(s["inuse"])[0]
        points = s["rr"][vertno]
        inside = _inside(points, vertices, triangles)
        close = np.zeros(len(points), bool)
        if mindist > 0:
            close[inside] = nearest.query(points[inside])[0] < mindist / 1000.0
        keep = inside & ~close
        s["inuse"][vertno[~keep]] = 0
        s["nuse"] = int(keep.sum())
        s["vertno"] = vertno[keep]
        _report_omitted((~inside).sum(), "because they are outside the inner skull surface")
        _report_omitted(close.sum(), f"because of the {mindist:6.1f}-mm distance limit")
    return src


def _report_omitted(count, reason):
    if count:
        mne.utils.logger.info(f"    {count} source space point{'s' if count > 1 else ''} omitted {reason}.")


def _inside(points, vertices, triangles, chunk=512):
    """Whether each point lies inside the closed surface: its solid angle there is 4 pi, not 0
    (van Oosterom and Strackee's terms, each from products of the points with the corners, taken
    about the surface's centroid)."""
    centre = vertices.mean(axis=0)
    v = [c - centre for c in np.moveaxis(vertices[np.asarray(triangles, dtype=np.int64)], 1, 0)]
    sums = lambda a, b: np.einsum("tj,tj->t", a, b)
    # (v0 - p) . ((v1 - p) x (v2 - p)) = v0 . (v1 x v2) - p . (v0 x v1 + v1 x v2 + v2 x v0)
    volume = sums(v[0], np.cross(v[1], v[2]))
    normal = np.cross(v[0], v[1]) + np.cross(v[1], v[2]) + np.cross(v[2], v[0])
    inside = np.empty(len(points), bool)
    for start in range(0, len(points), chunk):
        p = points[start:start + chunk] - centre
        pp = np.einsum("ij,ij->i", p, p)[:, None]
        pv = [p @ c.T for c in v]
        dot = lambda a, b: sums(v[a], v[b]) - pv[a] - pv[b] + pp  # (v_a - p) . (v_b - p)
        lengths = [np.sqrt(np.maximum(dot(k, k), 0.0)) for k in range(3)]
        denominator = (lengths[0] * lengths[1] * lengths[2] + dot(0, 1) * lengths[2] + dot(0, 2) * lengths[1]
                       + dot(1, 2) * lengths[0])
        solid_angle = 2.0 * np.arctan2(volume - p @ normal.T, denominator).sum(axis=1)
        inside[start:start + chunk] = solid_angle > 2.0 * np.pi
    return inside


def _gains(model, rr_mri, info, meg_picks, eeg_picks, head_mri_t):
    """The gains (MEG rows then EEG rows) of the sources rr_mri, 3 columns per source along the head
    axes."""
    coils = _meg_channels(info, meg_picks, head_mri_t) if len(meg_picks) else None
    electrodes, references = _electrodes(info, eeg_picks, head_mri_t) if len(eeg_picks) else (None, None)
    gains = model.leadfield(rr_mri, electrodes=electrodes, coils=coils)
    rows = [] if gains.meg is None else [gains.meg]
    if gains.eeg is not None:
        eeg = gains.eeg[:len(eeg_picks)].copy()
        eeg[references] -= gains.eeg[len(eeg_picks):]
        rows.append(eeg)
    gain = np.concatenate(rows)
    # The columns of a source are dipoles along the MRI axes: a dipole q along the head axes is
    # R q along the MRI axes, R the rotation of head_mri_t, so its gains are G R.
    rotation = head_mri_t["trans"][:3, :3]
    return (gain.reshape(len(gain), -1, 3) @ rotation).reshape(len(gain), -1)


def _meg_channels(info, picks, head_mri_t):
    """Each MEG channel as (points, normals, weights) in MRI coordinates from its coil definition."""
    from mne.forward import _read_coil_defs

    templates = {(c["coil_type"], c["accuracy"]): c for c in _read_coil_defs(verbose=False)}
    dev_head_t = info["dev_head_t"]["trans"] if info["dev_head_t"] is not None else np.eye(4)
    device_to_mri = head_mri_t["trans"] @ dev_head_t
    channels = []
    for ch in (info["chs"][p] for p in picks):
        template = templates.get((ch["coil_type"] & 0xFFFF, _COIL_ACCURACY))
        if template is None:
            raise RuntimeError(f"{ch['ch_name']}: no coil definition of type {ch['coil_type']} "
                               f"(accuracy {_COIL_ACCURACY})")
        coil_to_mri = device_to_mri @ _coil_transform(ch["loc"])
        points = template["rmag"] @ coil_to_mri[:3, :3].T + coil_to_mri[:3, 3]
        normals = template["cosmag"] @ coil_to_mri[:3, :3].T
        channels.append((points, normals, np.asarray(template["w"], dtype=np.float64)))
    return channels


def _coil_transform(loc):
    """The coil's frame in device coordinates: loc holds its origin and its x, y, z axes."""
    transform = np.eye(4)
    transform[:3, 3] = loc[0:3]
    transform[:3, :3] = np.reshape(loc[3:12], (3, 3)).T
    return transform


def _electrodes(info, picks, head_mri_t):
    """The electrodes in MRI coordinates, then the references of those whose loc gives one, and
    the indices of those electrodes: their gains are the potentials less those at the reference."""
    positions, references = [], []
    for k, ch in enumerate(info["chs"][p] for p in picks):
        loc = ch["loc"]
        if not np.isfinite(loc[:3]).all() or not loc[:3].any():
            raise ValueError(f"EEG channel {ch['ch_name']} has no position: set a montage first")
        positions.append(loc[:3])
        if np.isfinite(loc[3:6]).all() and loc[3:6].any():
            references.append(k)
    points = np.array(positions + [info["chs"][picks[k]]["loc"][3:6] for k in references])
    return points @ head_mri_t["trans"][:3, :3].T + head_mri_t["trans"][:3, 3], references


def _forward(gain, info, src, mri_head_t):
    """The mne.Forward of free orientation in head coordinates, with the keys and types that
    mne.make_forward_solution gives it."""
    nsource = gain.shape[1] // 3
    names = [info["ch_names"][p] for p in np.concatenate([mne.pick_types(info, meg=True, ref_meg=False, exclude=[]),
                                                          mne.pick_types(info, meg=False, eeg=True, exclude=[])])]
    sol = dict(data=gain, nrow=gain.shape[0], ncol=gain.shape[1], row_names=names, col_names=[])
    rr = np.concatenate([s["rr"][s["vertno"]] for s in src])
    return mne.Forward(sol=sol, source_ori=FIFF.FIFFV_MNE_FREE_ORI, nsource=nsource,
                       coord_frame=FIFF.FIFFV_COORD_HEAD, sol_grad=None, nchan=gain.shape[0],
                       _orig_source_ori=FIFF.FIFFV_MNE_FREE_ORI, _orig_sol=gain.copy(), _orig_sol_grad=None,
                       info=info, src=src, source_nn=np.tile(np.eye(3), (nsource, 1)), source_rr=rr,
                       surf_ori=False, mri_head_t=mri_head_t)
