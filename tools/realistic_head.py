#!/usr/bin/python3
"""A realistic head from end to end: linear and curved quadratic meshes of the
fsaverage head, solved at several sizes and compared with the finest solution.

    tools/realistic_head.py [--linear 2,3,4] [--quadratic 2,3] [--finest 5]
                            [--finest-quadratic] [--same-geometry] [--meg]
                            [--refine RATIO] [--build build] [--work DIR]
                            [--csv PATH] [--png PATH]

Surfaces: the fsaverage head and inner skull that Debian's python3-mne ships
(read with mne.read_bem_surfaces; nothing of the package enters the library),
and an outer skull between them. Every surface is remeshed the same regular
way: the nodes of an icosphere of the grade (written by spheregen) are cast
as rays from the inner skull's centroid, each node put where its ray last
leaves the surface; the outer skull lies 6 mm outside the inner skull along
the ray, or half way to the head where that is closer. So the three surfaces
of one grade have the same triangulation, and a direction from the centroid
names the same place on each mesh.

Meshes (outer first, conductivities 0.3, 0.006, 0.3 S/m): linear at each grade
of --linear; curved quadratic (surfconvert -q -r) at each grade of
--quadratic, with the mid-edge nodes on the surfaces cast at grade 6 (the
given surfaces, and the outer skull, at about 1 mm); and the finest, linear
at --finest (curved quadratic with --finest-quadratic), the solution the
others are measured against. Each mesh is
checked with surfcheck and solved with surfsolve -o 3.

Sources: unit dipoles, radial and tangential, below the inner skull at depths
of 5, 10, 20, 30 and 40 mm along the rays of 10 directions over the upper
head. Electrodes: 64 directions over the upper head; the potential there is
interpolated on the head boundary with the element's shape functions at the
direction's place in the icosphere triangle, then taken against the average
of the 64. RDM and MAG compare each solution with the finest one at the
electrodes; the CSV has one row per mesh, depth and dipole, the printed
tables show the largest and the median RDM and the largest |1 - MAG| per mesh
and depth, the plot the largest RDM.

A coarse mesh is also a different head: its surfaces lie up to a few tenths
of a millimetre from the finest one's, which a source 5 mm below them feels.
--same-geometry separates that from the solution's own error: every coarse
mesh is also split into four times the elements along its own element maps
(each triangle at its edge midpoints, a 6-node element along its quadratic
map), which leaves its surfaces exactly as they are, and solved; the CSV gains
the RDM and MAG of each coarse solution against its split's, and the tables
are printed for them too.

--meg adds the MEG columns of the same dipoles: surflead -o 3 -n on every
mesh, at the 306 channels of tools/vectorview_coils.py on a sensor sphere of
radius 125 mm centred 8 mm above the inner skull's centroid. The CSV gains
each column's relative error against the finest mesh's (and with
--same-geometry its split's), ||g - g_ref|| / ||g_ref|| over the
magnetometers and over the gradiometers apart, and their medians per mesh
and depth are printed. (surflead integrates a flat-triangle mesh's field over
the smooth surface through its nodes; a linear mesh's split, whose new nodes
lie on the flat triangles, has another smooth surface, so the linear meshes'
MEG changes to their splits are not the same surfaces' alone.)

--refine RATIO also builds every coarse mesh refined under the sources
(surfconvert -d dip.txt -t RATIO, the new vertices on the surfaces cast at
grade 6 like the mid-edge nodes), labelled "-refined", and compares it with
the finest solution the same way. Its new vertices lie off the rays, so its
electrodes are found in the triangulation of its head nodes' directions from
the centre (which for the other meshes is the icosphere's). It gets no split.

Needs python3-mne (with numpy and matplotlib): apt-get install python3-mne.
The finest default (linear grade 5, 30726 nodes) peaks at 11.3 GB of memory;
the whole run took 13 minutes on two cores.

Every program the script runs must succeed: a failure stops the run with
the program's output. A mesh in which surfcheck finds a fault is not solved:
the run stops there, naming the mesh, with surfcheck's report.
"""
import argparse
import csv
import os
import subprocess
import sys
import tempfile

import numpy as np

DEPTHS_MM = [5, 10, 20, 30, 40]
SOURCE_DIRECTIONS = 10
ELECTRODES = 64
SKULL_MM = 6.0
SENSOR_RADIUS_M = 0.125
SENSOR_CENTRE_ABOVE_M = 0.008
REFERENCE_GRADE = 6
CONDUCTIVITIES = ["1=0.3", "2=0.006", "3=0.3"]


def parse_grades(text):
    return [int(g) for g in text.split(",") if g]


def run(args, cwd, failure=None):
    """The standard output of the program; a failure (any status but 0)
    stops the run with failure, or the command, and the program's output."""
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        what = failure or "%s failed with status %d" % (" ".join(args), done.returncode)
        sys.exit("realistic_head: %s:\n%s%s" % (what, done.stdout, done.stderr))
    return done.stdout


def check_mesh(label, work, build):
    """surfcheck's report of a sound mesh; a fault stops the run."""
    return run([build + "/surfcheck", label], work,
               failure="surfcheck finds faults in the mesh %s, which is not solved" % label)


def fsaverage_surfaces():
    """The head and inner skull of fsaverage: (vertices in m, triangles)."""
    import mne
    folder = os.path.join(os.path.dirname(mne.__file__), "data", "fsaverage")
    surfaces = []
    for name in ("fsaverage-head.fif", "fsaverage-inner_skull-bem.fif"):
        surface = mne.read_bem_surfaces(os.path.join(folder, name), verbose=False)[0]
        surfaces.append((np.asarray(surface["rr"], float), np.asarray(surface["tris"], int)))
    return surfaces


def icosphere(grade, build, work):
    """Unit node directions and triangles of spheregen's sphere of a grade."""
    name = "ico%d" % grade
    run([build + "/spheregen", "-g", str(grade), "-r", "1", name], work)

    def rows(ext):
        with open(os.path.join(work, name + "." + ext)) as f:
            return [line.split()[1:] for line in f if line.strip() and line[0] != "#"]
    nodes = np.array(rows("bec"), float)
    triangles = np.array(rows("bee"), int) - 1
    return nodes / np.linalg.norm(nodes, axis=1)[:, None], triangles


def last_exit(centre, directions, surface, chunk=32):
    """Distance along each ray from centre to where it last leaves the
    surface (Moeller and Trumbore's ray-triangle test)."""
    vertices, triangles = surface
    a, b, c = (vertices[triangles[:, k]] for k in range(3))
    e1, e2 = b - a, c - a
    distances = np.empty(len(directions))
    for start in range(0, len(directions), chunk):
        d = directions[start:start + chunk][:, None, :]
        p = np.cross(d, e2[None])
        det = np.einsum("rtk,tk->rt", p, e1)
        with np.errstate(divide="ignore", invalid="ignore"):
            inv = 1.0 / det
            s = (centre - a)[None]
            u = np.einsum("rtk,rtk->rt", np.broadcast_to(s, p.shape), p) * inv
            q = np.cross(np.broadcast_to(s, p.shape), e1[None])
            v = np.einsum("rtk,rtk->rt", np.broadcast_to(d, q.shape), q) * inv
            t = np.einsum("rtk,tk->rt", q, e2) * inv
        hit = (np.abs(det) > 1e-18) & (u >= 0) & (v >= 0) & (u + v <= 1) & (t > 0)
        t = np.where(hit, t, -np.inf)
        distances[start:start + chunk] = t.max(axis=1)
    if not np.all(np.isfinite(distances)):
        sys.exit("realistic_head: a ray from the centre misses a surface")
    return distances


def layers(centre, directions, head, inner):
    """Radii of head, outer skull and inner skull along the rays."""
    r_head = last_exit(centre, directions, head)
    r_inner = last_exit(centre, directions, inner)
    r_outer = r_inner + np.minimum(SKULL_MM * 1e-3, 0.5 * (r_head - r_inner))
    return [r_head, r_outer, r_inner]


def write_off(path, vertices, triangles):
    with open(path, "w") as f:
        f.write("OFF\n%d %d 0\n" % (len(vertices), len(triangles)))
        for p in vertices:
            f.write("%.17g %.17g %.17g\n" % tuple(p))
        for t in triangles:
            f.write("3 %d %d %d\n" % tuple(t))


def fibonacci_directions(count, lowest_z):
    """count directions spread evenly over the cap z >= lowest_z."""
    k = np.arange(count) + 0.5
    z = 1.0 - k / count * (1.0 - lowest_z)
    phi = k * np.pi * (3.0 - np.sqrt(5.0))
    r = np.sqrt(1.0 - z * z)
    return np.stack([r * np.cos(phi), r * np.sin(phi), z], axis=1)


def dipoles(centre, inner):
    """Rows x y z qx qy qz: radial and tangential unit dipoles per direction
    and depth, and their depths in mm."""
    directions = fibonacci_directions(SOURCE_DIRECTIONS, 0.3)
    radii = last_exit(centre, directions, inner)
    rows, depths = [], []
    for depth in DEPTHS_MM:
        for u, r in zip(directions, radii):
            position = centre + (r - depth * 1e-3) * u
            tangent = np.cross(u, [0.0, 0.0, 1.0])
            tangent /= np.linalg.norm(tangent)
            for moment in (u, tangent):
                rows.append(np.concatenate([position, moment]))
                depths.append(depth)
    return np.array(rows), depths


def containing_triangle(direction, inverses):
    """The icosphere triangle that the direction passes through and the
    barycentric coordinates of its place there; inverses holds the inverse
    of each triangle's matrix of corner columns."""
    weights = inverses @ direction
    inside = np.all(weights >= -1e-12, axis=1) & (weights.sum(axis=1) > 0)
    if not inside.any():
        sys.exit("realistic_head: no triangle holds an electrode direction")
    t = int(np.argmax(inside))
    return t, weights[t] / weights[t].sum()


# The four children of a triangle split at its edge midpoints, each by the
# barycentric coordinates of its corners in the parent, in the order the
# splitter writes them; every child keeps the parent's orientation.
CHILD_CORNERS = [((1, 0, 0), (.5, .5, 0), (.5, 0, .5)), ((.5, .5, 0), (0, 1, 0), (0, .5, .5)),
                 ((.5, 0, .5), (0, .5, .5), (0, 0, 1)), ((.5, .5, 0), (0, .5, .5), (.5, 0, .5))]


def child_place(barycentric):
    """The child of a split triangle that holds a place, and the place's
    barycentric coordinates there."""
    for child, corners in enumerate(CHILD_CORNERS):
        local = np.linalg.solve(np.array(corners, float).T, barycentric)
        if np.all(local >= -1e-12):
            return child, local
    sys.exit("realistic_head: no child triangle holds an electrode place")


def shape_functions(per_element, b0, b1, b2):
    """The element's shape functions at barycentric (b0, b1, b2) of its
    corners 0, 1, 2 (element nodes 0, 2, 4 of a 6-node element)."""
    if per_element == 3:
        return [b0, b1, b2]
    eta, zeta, xi = b0, b1, b2
    return [eta * (2 * eta - 1), 4 * eta * zeta, zeta * (2 * zeta - 1), 4 * xi * zeta,
            xi * (2 * xi - 1), 4 * xi * eta]


def electrode_weights(nodes, triangles, elements, per_element, split=False):
    """Rows of node weights that interpolate the head boundary's potential at
    the electrodes: the element's shape functions at the electrode's place
    (on a split mesh, at its place in the child)."""
    inverses = np.linalg.inv(np.transpose(nodes[triangles], (0, 2, 1)))
    weights = []
    for direction in fibonacci_directions(ELECTRODES, -0.1):
        t, place = containing_triangle(direction, inverses)
        if split:
            child, place = child_place(place)
            t = 4 * t + child
        entry = {}
        for node, value in zip(elements[t], shape_functions(per_element, *place)):
            entry[node] = entry.get(node, 0.0) + value
        weights.append(entry)
    return weights


def split_mesh(source, target):
    """Writes target: source with every element split into four along its
    own map, the new nodes of each boundary after its old ones."""
    def rows(ext):
        with open(source + "." + ext) as f:
            return [line.split() for line in f if line.strip() and line[0] != "#"]
    info = rows("bei")
    per_element = int(info[0][3])
    boundaries = [[int(v) for v in row] for row in info[1:1 + int(info[0][0])]]
    nodes = np.array([row[1:] for row in rows("bec")], float)
    elements = np.array([row[1:] for row in rows("bee")], int) - 1
    new_nodes, new_elements, first = [], [], 0
    for _, count, _, _ in boundaries:
        own = elements[first:first + count]
        first += count
        index = {}
        for n in sorted(set(own.ravel())):
            index[n] = len(new_nodes)
            new_nodes.append(nodes[n])
        for element in own:
            new_elements += split_element(element, nodes, per_element, index, new_nodes)
    with open(target + ".bec", "w") as f:
        for k, p in enumerate(new_nodes):
            f.write("%d %.17g %.17g %.17g\n" % (k + 1, p[0], p[1], p[2]))
    with open(target + ".bee", "w") as f:
        for k, e in enumerate(new_elements):
            f.write("%d %s\n" % (k + 1, " ".join(str(n + 1) for n in e)))
    with open(target + ".bei", "w") as f:
        f.write("%d %d %d %d\n" % (len(boundaries), len(new_elements), len(new_nodes),
                                    per_element))
        for number, count, inside, outside in boundaries:
            f.write("%d %d %d %d\n" % (number, 4 * count, inside, outside))


def split_element(element, nodes, per_element, index, new_nodes):
    """The four children of one element (CHILD_CORNERS' order) as rows of
    node indices of the split mesh. A new node is keyed by the two old nodes
    at the ends of the child edge it halves (of a triangle: the two corners
    of its edge), so the elements on both sides of an old edge share it."""
    corners = [element[0], element[1], element[2]] if per_element == 3 else \
        [element[0], element[2], element[4]]
    points = nodes[element]

    def old_node(place):
        """The old node at a corner or a mid-edge place, or None."""
        inside = tuple(k for k in range(3) if place[k] > 0)
        if len(inside) == 1:
            return corners[inside[0]]
        return None if per_element == 3 else element[{(0, 1): 1, (1, 2): 3, (0, 2): 5}[inside]]

    def node_between(p, q, old_p, old_q):
        key = tuple(sorted((old_p, old_q)))
        if key not in index:
            middle = 0.5 * (np.array(p, float) + np.array(q, float))
            index[key] = len(new_nodes)
            new_nodes.append(np.array(shape_functions(per_element, *middle)) @ points)
        return index[key]

    def node_at(place):
        old = old_node(place)
        if old is not None:
            return index[old]
        # A triangle's edge midpoint: the corners at the ends of its edge.
        a, b = [k for k in range(3) if place[k] > 0]
        ends = [tuple(float(k == j) for k in range(3)) for j in (a, b)]
        return node_between(ends[0], ends[1], corners[a], corners[b])

    children = []
    for p, q, r in CHILD_CORNERS:
        if per_element == 3:
            children.append([node_at(p), node_at(q), node_at(r)])
        else:
            children.append([node_at(p), node_between(p, q, old_node(p), old_node(q)),
                             node_at(q), node_between(q, r, old_node(q), old_node(r)),
                             node_at(r), node_between(r, p, old_node(r), old_node(p))])
    return children


def read_mesh_elements(path):
    with open(path + ".bei") as f:
        header = [line for line in f if line.strip() and line[0] != "#"][0].split()
    per_element = int(header[3])
    with open(path + ".bee") as f:
        rows = [line.split()[1:] for line in f if line.strip() and line[0] != "#"]
    return np.array(rows, int) - 1, per_element


def electrode_potentials(path, triangles_per_boundary, nodes, triangles, split=False):
    elements, per_element = read_mesh_elements(path)
    potentials = np.loadtxt(path + ".pot", ndmin=2)
    head = elements[:(4 if split else 1) * triangles_per_boundary]
    weights = electrode_weights(nodes, triangles, head, per_element, split)
    at = np.array([[sum(w * potentials[n, d] for n, w in row.items())
                    for d in range(potentials.shape[1])] for row in weights])
    return at - at.mean(axis=0)


def rdm(value, reference):
    return np.linalg.norm(value / np.linalg.norm(value) - reference / np.linalg.norm(reference))


def build_mesh(label, grade, curved, context, refine=None):
    work, build = context["work"], context["build"]
    nodes, triangles = icosphere(grade, build, work)
    radii = layers(context["centre"], nodes, context["head"], context["inner"])
    files = []
    for b, r in enumerate(radii):
        name = "%s.%d.off" % (label, b + 1)
        write_off(os.path.join(work, name), context["centre"] + r[:, None] * nodes, triangles)
        files.append(name)
    args = [build + "/surfconvert"]
    if curved:
        args.append("-q")
    if refine is not None:
        args += ["-d", "dip.txt", "-t", "%g" % refine]
    if curved or refine is not None:
        for b in range(3):
            args += ["-r", "%d:%s" % (b + 1, context["references"][b])]
    run(args + [label] + files, work)
    if refine is not None:
        nodes, triangles = mesh_directions(os.path.join(work, label), context["centre"])
    return solve_mesh(label, context, nodes, triangles)


def mesh_directions(path, centre):
    """The directions from the centre of a mesh's nodes, and the corners of
    its head elements: the triangulation in which a refined mesh's electrodes
    are found, as the icosphere's is for the others (whose head nodes lie on
    its rays, so that the two are the same there)."""
    elements, per_element = read_mesh_elements(path)
    with open(path + ".bei") as f:
        rows = [line.split() for line in f if line.strip() and line[0] != "#"]
    head_elements = int(rows[1][1])
    with open(path + ".bec") as f:
        positions = np.array([line.split()[1:] for line in f if line.strip() and line[0] != "#"],
                             float) - centre
    corners = [0, 1, 2] if per_element == 3 else [0, 2, 4]
    return (positions / np.linalg.norm(positions, axis=1)[:, None],
            elements[:head_elements][:, corners])


def solve_mesh(label, context, nodes, triangles, split=False):
    """Checks and solves a mesh written under label: its potentials at the
    electrodes, and with MEG channels its MEG gain matrix (None without)."""
    work, build = context["work"], context["build"]
    print(check_mesh(label, work, build).strip())
    run([build + "/surfsolve", "-o", "3", label, "dip.txt"] + CONDUCTIVITIES, work)
    eeg = electrode_potentials(os.path.join(work, label), len(triangles), nodes, triangles, split)
    if "coils" not in context:
        return eeg, None
    run([build + "/surflead", "-o", "3", "-n", "-c", "vectorview.coils", "-p", label, label,
         "dip.txt"] + CONDUCTIVITIES, work)
    return eeg, np.load(os.path.join(work, label + ".meg.npy"))


def write_coils(context):
    """The Vectorview-type channels about the head: their coil file, and
    which channels are gradiometers (weights summing to about zero)."""
    work = context["work"]
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vectorview_coils.py")
    run([sys.executable, script, "--radius", str(SENSOR_RADIUS_M), "about_origin.coils"], work)
    shift = context["centre"] + np.array([0.0, 0.0, SENSOR_CENTRE_ABOVE_M])
    gradiometer, weights = [], []
    with open(os.path.join(work, "about_origin.coils")) as f, \
            open(os.path.join(work, "vectorview.coils"), "w") as out:
        for line in f:
            fields = line.split()
            if len(fields) == 7 and line[0] != "#":
                point = np.array(fields[:3], float) + shift
                out.write("%.17g %.17g %.17g %s\n" % (point[0], point[1], point[2],
                                                        " ".join(fields[3:])))
                weights.append(float(fields[6]))
                continue
            if len(fields) == 3 and line[0] != "#" and weights:
                gradiometer.append(abs(sum(weights)) < 1e-6 * sum(abs(w) for w in weights))
                weights = []
            out.write(line)
    gradiometer.append(abs(sum(weights)) < 1e-6 * sum(abs(w) for w in weights))
    context["coils"] = np.array(gradiometer)


def meg_errors(value, reference, gradiometer):
    """The relative errors of one MEG column over the magnetometers and over
    the gradiometers."""
    def relative(rows):
        return np.linalg.norm(value[rows] - reference[rows]) / np.linalg.norm(reference[rows])
    return relative(~gradiometer), relative(gradiometer)


def solve_split(label, grade, context):
    """The potentials at the electrodes of the mesh label split in four."""
    split = label + "-split"
    split_mesh(os.path.join(context["work"], label), os.path.join(context["work"], split))
    nodes, triangles = icosphere(grade, context["build"], context["work"])
    return solve_mesh(split, context, nodes, triangles, split=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linear", default="2,3,4")
    parser.add_argument("--quadratic", default="2,3")
    parser.add_argument("--finest", type=int, default=5)
    parser.add_argument("--finest-quadratic", action="store_true")
    parser.add_argument("--same-geometry", action="store_true")
    parser.add_argument("--meg", action="store_true")
    parser.add_argument("--refine", type=float, default=None)
    parser.add_argument("--build", default="build")
    parser.add_argument("--work", default=None)
    parser.add_argument("--csv", default="docs/realistic_head.csv")
    parser.add_argument("--png", default="docs/realistic_head.png")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    work = options.work or tempfile.mkdtemp(prefix="realistic_head.")
    os.makedirs(work, exist_ok=True)

    head, inner = fsaverage_surfaces()
    centre = inner[0].mean(axis=0)
    context = {"work": work, "build": build, "centre": centre, "head": head, "inner": inner}
    reference_nodes, reference_triangles = icosphere(REFERENCE_GRADE, build, work)
    context["references"] = []
    for b, r in enumerate(layers(centre, reference_nodes, head, inner)):
        name = "reference.%d.off" % (b + 1)
        write_off(os.path.join(work, name), centre + r[:, None] * reference_nodes,
                  reference_triangles)
        context["references"].append(name)
    sources, depths = dipoles(centre, inner)
    with open(os.path.join(work, "dip.txt"), "w") as f:
        f.write("%d\n" % len(sources))
        for k, row in enumerate(sources):
            f.write("%d %s\n" % (k + 1, " ".join("%.17g" % x for x in row)))

    if options.meg:
        write_coils(context)
    meshes = [("linear", g, False) for g in parse_grades(options.linear)]
    meshes += [("quadratic", g, True) for g in parse_grades(options.quadratic)]
    refinements = [None] if options.refine is None else [None, options.refine]
    meshes = [(kind, grade, curved, refine) for kind, grade, curved in meshes
              for refine in refinements]
    finest, finest_meg = build_mesh("finest", options.finest, options.finest_quadratic, context)
    results = []
    for kind, grade, curved, refine in meshes:
        label = mesh_label(kind, grade, refine)
        at, meg = build_mesh(label, grade, curved, context, refine)
        split, split_meg = solve_split(label, grade, context) \
            if options.same_geometry and refine is None else (None, None)
        with open(os.path.join(work, label + ".bei")) as f:
            nodes = int([line for line in f if line[0] != "#"][0].split()[2])
        for d in range(len(sources)):
            value, reference = at[:, d], finest[:, d]
            row = {"mesh": label, "nodes": nodes, "depth_mm": depths[d],
                   "moment": "radial" if d % 2 == 0 else "tangential",
                   "RDM": rdm(value, reference),
                   "MAG": np.linalg.norm(value) / np.linalg.norm(reference)}
            if split is not None:
                row["RDM_split"] = rdm(value, split[:, d])
                row["MAG_split"] = np.linalg.norm(value) / np.linalg.norm(split[:, d])
            if meg is not None:
                gradiometer = context["coils"]
                row["MEG_mag"], row["MEG_grad"] = meg_errors(meg[:, d], finest_meg[:, d],
                                                             gradiometer)
                if split_meg is not None:
                    row["MEG_mag_split"], row["MEG_grad_split"] = meg_errors(
                        meg[:, d], split_meg[:, d], gradiometer)
            results.append(row)

    os.makedirs(os.path.dirname(options.csv) or ".", exist_ok=True)
    with open(options.csv, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(results[0].keys()))
        writer.writeheader()
        writer.writerows(results)
    labels = [mesh_label(k, g, refine) for k, g, _, refine in meshes]
    split_labels = [mesh_label(k, g, refine) for k, g, _, refine in meshes if refine is None]
    node_counts = {r["mesh"]: r["nodes"] for r in results}
    worst = print_table("largest RDM", lambda r: r["RDM"], results, labels, node_counts)
    print_table("median RDM", lambda r: r["RDM"], results, labels, node_counts, np.median)
    print_table("largest \\|1 - MAG\\|", lambda r: abs(1 - r["MAG"]), results, labels, node_counts)
    if options.same_geometry:
        print("Against each mesh's own split (the same surfaces, four times the elements):")
        print_table("largest RDM", lambda r: r["RDM_split"], results, split_labels, node_counts)
        print_table("median RDM", lambda r: r["RDM_split"], results, split_labels, node_counts,
                    np.median)
    if options.meg:
        for key, name in (("MEG_mag", "magnetometer"), ("MEG_grad", "gradiometer")):
            print_table("median %s error" % name, lambda r: r[key], results, labels, node_counts,
                        np.median)
            if options.same_geometry:
                print_table("median %s error to its split" % name, lambda r: r[key + "_split"],
                            results, split_labels, node_counts, np.median)
    finest_name = "%s grade %d" % ("curved quadratic" if options.finest_quadratic else "linear",
                                   options.finest)
    plot(labels, node_counts, worst, options.png, finest_name)


def mesh_label(kind, grade, refine):
    return "%s%d" % (kind, grade) + ("" if refine is None else "-refined")


def print_table(title, measure, results, labels, node_counts, reduce=max):
    """Prints the reduction (the largest unless told) of the measure per mesh
    and depth as a Markdown table and returns it by (mesh, depth)."""
    values = {}
    for r in results:
        if r["mesh"] in labels:
            values.setdefault((r["mesh"], r["depth_mm"]), []).append(measure(r))
    table = {key: float(reduce(v)) for key, v in values.items()}
    print("| %s, depth (mm) | " % title +
          " | ".join("%s (%d nodes)" % (m, node_counts[m]) for m in labels) + " |")
    print("|---|" + "---|" * len(labels))
    for depth in DEPTHS_MM:
        print("| %d | " % depth + " | ".join("%.3g" % table[(m, depth)] for m in labels) + " |")
    return table


def plot(labels, node_counts, worst, path, finest):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(7, 4.5))
    colours = {}  # a refined mesh takes its mesh's colour
    for m in labels:
        refined = m.endswith("-refined")
        colour = colours.setdefault(m[:-len("-refined")] if refined else m, "C%d" % len(colours))
        style = ":^" if refined else "--o" if m.startswith("linear") else "-s"
        axes.semilogy(DEPTHS_MM, [worst[(m, d)] for d in DEPTHS_MM], style, color=colour,
                      label="%s, %d nodes" % (m, node_counts[m]))
    axes.set_xlabel("depth below the inner skull (mm)")
    axes.set_ylabel("largest RDM to the finest solution")
    axes.set_title("fsaverage head, 64 electrodes; finest: %s" % finest)
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    figure.savefig(path, dpi=100)


if __name__ == "__main__":
    main()
