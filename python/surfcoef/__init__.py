"""surfcoef: BEM leadfields of nested head surfaces, in numpy.

    import surfcoef
    model = surfcoef.HeadModel([(scalp_v, scalp_t), (skull_v, skull_t), (brain_v, brain_t)],
                               [0.33, 0.0042, 0.33])
    gains = model.leadfield(sources, electrodes=electrodes)
    gains.eeg  # electrodes x 3 sources, in V per A m

Everything is in SI units (m, S/m, A m, V, T) in the surfaces' frame. The
gains are those surflead writes for the same mesh and inputs, to the bit.
"""

import os

import numpy as np

from . import _core

__all__ = ["HeadModel", "Leadfield"]


class Leadfield:
    """The gain matrices of a source space.

    eeg: electrodes x columns (V), meg: channels x columns (T), ieeg:
    intracranial contacts x columns (V), each None where it was not asked
    for. The columns are unit dipoles (1 A m) along
    x, y, z at source 1, then source 2, ...; with normals one column per
    source along its normal.
    """

    def __init__(self, eeg, meg, ieeg=None):
        self.eeg = eeg
        self.meg = meg
        self.ieeg = ieeg

    def __repr__(self):
        shape = lambda a: None if a is None else a.shape
        return (f"Leadfield(eeg={shape(self.eeg)}, meg={shape(self.meg)}, "
                f"ieeg={shape(self.ieeg)})")


def _points(name, value, rows=None):
    array = np.ascontiguousarray(value, dtype=np.float64)
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"{name} must be an array of shape (n, 3), not {array.shape}")
    if rows is not None and array.shape[0] != rows:
        raise ValueError(f"{name} has {array.shape[0]} rows, not {rows}")
    if array.shape[0] == 0:
        raise ValueError(f"{name} is empty")
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name} holds a value that is not a finite number")
    return array


def _triangles(name, value):
    array = np.asarray(value)
    if array.ndim != 2 or array.shape[1] != 3 or array.shape[0] == 0:
        raise ValueError(f"{name} must be an array of shape (m, 3), m > 0, not {array.shape}")
    if not np.issubdtype(array.dtype, np.integer):
        raise ValueError(f"{name} must hold integers (0-based vertex indices), not {array.dtype}")
    return np.ascontiguousarray(array, dtype=np.int64)


def _interface_value(interface, layers):
    """The -o value of surflead: the 1-based boundary, 0 for none."""
    if interface is None:
        return 0
    if isinstance(interface, str):
        if interface != "innermost":
            raise ValueError(f'interface must be "innermost", None or a boundary 1..{layers}')
        return layers
    if isinstance(interface, (bool, np.bool_)) or not isinstance(interface, (int, np.integer)):
        raise ValueError(f'interface must be "innermost", None or a boundary 1..{layers}')
    if not 1 <= interface <= layers:
        raise ValueError(f"interface {interface} is not a boundary 1..{layers} (1 is the outermost)")
    return int(interface)


def _threads(threads):
    """OpenMP's threads for the model, 0 for the default."""
    if threads is not None and (not isinstance(threads, (int, np.integer)) or threads < 1):
        raise ValueError(f"threads must be a positive integer or None, not {threads!r}")
    return 0 if threads is None else int(threads)


def _progress(progress):
    """The progress setting of a model: None, False or a callable."""
    if progress is None or progress is False or callable(progress):
        return progress
    raise ValueError(f"progress must be None, False or a callable (stage, done, total), not {progress!r}")


def _dipoles(value):
    array = np.ascontiguousarray(value, dtype=np.float64)
    if array.ndim != 2 or array.shape[1] != 6:
        raise ValueError(f"dipoles must be an array of shape (n, 6), rows x y z qx qy qz, not {array.shape}")
    if array.shape[0] == 0:
        raise ValueError("dipoles is empty")
    return array


def _coils(coils):
    channels = []
    if len(coils) == 0:
        raise ValueError("coils is empty")
    for c, channel in enumerate(coils):
        if len(channel) != 3:
            raise ValueError(f"coils[{c}] must be a tuple (points, normals, weights)")
        points = _points(f"coils[{c}] points", channel[0])
        normals = _points(f"coils[{c}] normals", channel[1], points.shape[0])
        weights = np.ascontiguousarray(channel[2], dtype=np.float64)
        if weights.shape != (points.shape[0],):
            raise ValueError(f"coils[{c}] weights must have shape ({points.shape[0]},), not {weights.shape}")
        if not np.all(np.isfinite(weights)):
            raise ValueError(f"coils[{c}] weights hold a value that is not a finite number")
        channels.append((points, normals, weights))
    return channels


class HeadModel:
    """A head of nested closed surfaces and the conductivities of its regions.

    surfaces: a list of (vertices (n, 3) in m, triangles (m, 3) 0-based)
    pairs, outermost first, each triangle counter-clockwise seen from
    outside. conductivities: one per region (S/m), the region inside the
    outermost surface first. elements: "quadratic" (curved 6-node elements
    made from the flat triangles, as surfconvert -q makes them) or
    "linear". interface: the boundary of the modified equations (surflead's
    -o): "innermost" (default), None (off) or k (1 = the outermost).
    threads: OpenMP threads of the computations (None: OMP_NUM_THREADS, or
    every core). progress: how the long calls (leadfield, potentials,
    fields, save) report their progress: None prints the programs' progress
    lines, False nothing, a callable is called as progress(stage, done,
    total) in place of the lines (at the start and end of each stage, and
    at most ten times a second between); it may be changed at any time
    through the attribute progress. A call stops early when the callable
    raises or Ctrl-C is pressed, and raises that exception
    (KeyboardInterrupt); the model stays as it was before the call.
    matrices: how the coefficient matrix is held, as surflead's
    -M: "dense" (default), "compressed" or "compressed=TOL" (a hierarchical
    matrix at tolerance TOL, 1e-6, solved by GMRES; needs interface=None),
    "auto" (compressed where the dense matrices would not fit in the memory
    available; SURFCOEF_MEMORY_LIMIT sets that limit).

    The surfaces are checked as surfcheck checks a mesh: a ValueError names
    the faults of one that is not sound, in surflead's words. Surfaces that
    span more than 3 m (coordinates in millimetres?) give a UserWarning.
    """

    def __init__(self, surfaces, conductivities, elements="quadratic", interface="innermost",
                 threads=None, progress=None, matrices="dense"):
        if elements not in ("quadratic", "linear"):
            raise ValueError(f'elements must be "quadratic" or "linear", not {elements!r}')
        if len(surfaces) == 0:
            raise ValueError("no surfaces given")
        pairs = []
        for b, surface in enumerate(surfaces):
            if len(surface) != 2:
                raise ValueError(f"surfaces[{b}] must be a pair (vertices, triangles)")
            pairs.append((_points(f"surfaces[{b}] vertices", surface[0]),
                          _triangles(f"surfaces[{b}] triangles", surface[1])))
        conductivities = [float(s) for s in np.atleast_1d(conductivities)]
        self._core = _core.HeadModel(pairs, conductivities, elements == "quadratic",
                                     _interface_value(interface, len(pairs)), _threads(threads),
                                     str(matrices))
        self.elements = elements
        self.progress = progress

    def save(self, path):
        """Writes the prepared model to the file path: the mesh, its conductivities,
        the settings and the factorizations of the BEM matrices (computed first if no
        leadfield or save has done it; the model keeps them for its leadfields).
        HeadModel.load(path) gives the same gains to the bit. OSError when the file
        cannot be written."""
        self._core.save(os.fspath(path))

    @classmethod
    def load(cls, path, threads=None, progress=None):
        """The model that save (or surflead -s) wrote to path, ready for its
        leadfields without the BEM computation. ValueError names the file and why
        it is refused: cut short, damaged (checksum), not a model file, of another
        format version or machine."""
        model = cls.__new__(cls)
        model._core = _core.HeadModel.load(os.fspath(path), _threads(threads))
        model.elements = "quadratic" if model._core.nodes_per_element == 6 else "linear"
        model.progress = progress
        return model

    @property
    def progress(self):
        """How the long calls report their progress: None, False or a callable (see HeadModel)."""
        return self._core.progress

    @progress.setter
    def progress(self, progress):
        self._core.progress = _progress(progress)

    @property
    def interface(self):
        """The 1-based boundary of the modified equations, None when off."""
        return self._core.interface or None

    @property
    def num_nodes(self):
        return self._core.num_nodes

    @property
    def num_elements(self):
        return self._core.num_elements

    def leadfield(self, sources, normals=None, electrodes=None, coils=None, contacts=None):
        """The gain matrices of the sources at the electrodes and the MEG channels.

        sources: (N, 3) inside the innermost surface (the interface when on),
        off every node; normals: (N, 3) unit vectors, one column per source
        along its normal; electrodes: (E, 3), each moved to the nearest point
        of the outer surface, refused farther than 20 mm from it; coils: a list of channels, each a tuple
        (points (k, 3), normals (k, 3), weights (k,)), outside the outer
        surface: the channel's signal is the sum of the weights times the
        field along the normals; contacts: (C, 3) intracranial contacts
        inside the outer surface, each where it is, at least 1 mm from every
        source (surflead -i). At least one of electrodes, coils and contacts.
        Returns a Leadfield; ValueError carries surflead's refusal.
        """
        if electrodes is None and coils is None and contacts is None:
            raise ValueError("give electrodes, coils or contacts")
        sources = _points("sources", sources)
        if normals is not None:
            normals = _points("normals", normals, sources.shape[0])
        if electrodes is not None:
            electrodes = _points("electrodes", electrodes)
        if coils is not None:
            coils = _coils(coils)
        if contacts is not None:
            contacts = _points("contacts", contacts)
        eeg, meg, ieeg = self._core.leadfield(sources, normals, electrodes, coils, contacts)
        return Leadfield(eeg, meg, ieeg)

    def potentials(self, dipoles):
        """The node potentials (V) of current dipoles, as surfsolve writes them to its .pot file.

        dipoles: (D, 6), a row x y z qx qy qz per dipole (m, A m), off every
        node and inside the interface when it is on. Returns an array
        (D, num_nodes): row d holds dipole d's potential at each node of the
        mesh (the transpose of the .pot file's table). Each call builds and
        factorizes the matrices of the dipoles' equations, as surfsolve does;
        ValueError carries surfsolve's refusal.
        """
        potentials, _ = self._core.solve(_dipoles(dipoles), None)
        return potentials

    def fields(self, dipoles, sensors):
        """The total magnetic field (T) of current dipoles at sensor points, as surfsolve -m writes
        it to its .bfd file: the dipoles' own field plus that of the currents they drive.

        dipoles: (D, 6) as for potentials; sensors: (S, 3) points outside the
        outer surface, none at a dipole. Returns an array (D, S, 3): row d
        holds (Bx, By, Bz) of dipole d at each sensor. Each call builds the
        matrices of the dipoles' equations and of the sensors, as surfsolve -m does.
        """
        _, fields = self._core.solve(_dipoles(dipoles), _points("sensors", sensors))
        return fields
