#!/usr/bin/python3
"""surfcoef.mne.make_forward_solution beside MNE-Python's, timed, with peak memory.

    PYTHONPATH=build/python bench/mne_forward.py [--threads N] [--repeat R] [--build DIR]
                                                 [--work DIR] [--csv PATH]

The head: the shipped fsaverage head and inner skull, and an outer skull
between them, cast at grade 4 as tools/mne_comparison.py casts them (5120
triangles each, 7686 nodes), conductivities 0.3, 0.006, 0.3 S/m. Sources: a 6 mm volume grid inside the
shipped inner skull, those 10 mm and more from it. Channels: 306
Vectorview-type MEG channels and 94 EEG electrodes (tools/vectorview_coils.py
measurement_info). Each case runs in a process of its own, the same threads
for both (numpy's BLAS and n_jobs); the time is that of the computation
after the inputs are read, the memory the process's peak resident size:

  inputs           read the inputs only (the memory every case starts from)
  mne              mne.make_bem_solution + mne.make_forward_solution
  surfcoef         surfcoef.mne.make_forward_solution, linear elements
  mne-saved        mne.read_bem_solution of a saved solution + mne.make_forward_solution
  surfcoef-saved   surfcoef.HeadModel.load of a saved model + surfcoef.mne.make_forward_solution

The saved files are made once in --work (default build/mne_forward). R
repetitions alternate the cases; each line of --csv (default
bench/mne_forward.csv) is one run: case, threads, seconds, peak MiB, sources, nodes.
"""
import argparse
import csv
import os
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
CASES = ["inputs", "mne", "surfcoef", "mne-saved", "surfcoef-saved"]


def set_threads(threads):
    # numpy's BLAS reads these when it is loaded.
    for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
        os.environ[name] = str(threads)


def inputs(work):
    import mne

    sys.path.insert(0, str(ROOT / "tools"))
    import vectorview_coils

    trans = Path(mne.__file__).parent / "data" / "fsaverage" / "fsaverage-trans.fif"
    return (vectorview_coils.measurement_info(0.13, 0.03), trans,
            mne.read_source_spaces(work / "fsaverage-vol-src.fif"),
            mne.read_bem_surfaces(work / "bem.fif"))


def prepare(work, threads, build):
    """The inputs and the saved solutions, once."""
    import mne
    import surfcoef

    sys.path.insert(0, str(ROOT / "tools"))
    from mne_comparison import cast_model

    work.mkdir(parents=True, exist_ok=True)
    if not (work / "bem.fif").exists():
        mne.write_bem_surfaces(work / "bem.fif", cast_model(4, build, work), overwrite=True)
    if not (work / "fsaverage-vol-src.fif").exists():
        shipped = Path(mne.__file__).parent / "data" / "fsaverage"
        inner = mne.read_bem_surfaces(shipped / "fsaverage-inner_skull-bem.fif")[0]
        src = mne.setup_volume_source_space(pos=6.0, mindist=10.0, surface=dict(rr=inner["rr"] * 1000,
                                                                                tris=inner["tris"]))
        mne.write_source_spaces(work / "fsaverage-vol-src.fif", src, overwrite=True)
    surfaces = mne.read_bem_surfaces(work / "bem.fif")
    if not (work / "bem-sol.fif").exists():
        mne.write_bem_solution(work / "bem-sol.fif", mne.make_bem_solution(surfaces), overwrite=True)
    if not (work / "model-linear.scm").exists():
        surfcoef.HeadModel([(s["rr"], s["tris"]) for s in surfaces], [s["sigma"] for s in surfaces],
                           elements="linear", threads=threads).save(str(work / "model-linear.scm"))


def run_case(case, work, threads):
    """Runs one case in this process; prints seconds, sources and BEM nodes."""
    import mne
    import surfcoef
    import surfcoef.mne

    mne.set_log_level("WARNING")
    info, trans, src, surfaces = inputs(work)
    start = time.perf_counter()
    if case == "inputs":
        fwd, nodes = None, 0
    elif case == "mne":
        solution = mne.make_bem_solution(surfaces)
        fwd = mne.make_forward_solution(info, trans, src, solution, n_jobs=threads)
        nodes = solution["solution"].shape[0]
    elif case == "mne-saved":
        solution = mne.read_bem_solution(work / "bem-sol.fif")
        fwd = mne.make_forward_solution(info, trans, src, solution, n_jobs=threads)
        nodes = solution["solution"].shape[0]
    elif case.endswith("-saved"):
        model = surfcoef.HeadModel.load(str(work / "model-linear.scm"), threads=threads)
        fwd = surfcoef.mne.make_forward_solution(info, trans, src, model, elements="linear", n_jobs=threads)
        nodes = model.num_nodes
    else:
        fwd = surfcoef.mne.make_forward_solution(info, trans, src, surfaces, elements="linear", n_jobs=threads)
        nodes = sum(len(s["rr"]) for s in surfaces)  # a node per vertex
    seconds = time.perf_counter() - start
    # The last line: the BEM's progress lines come before it on standard output.
    print(f"\nresult {seconds:.3f} {0 if fwd is None else fwd['nsource']} {nodes}")


def measure(case, work, threads):
    """(seconds, peak MiB, sources, nodes) of case in a child process."""
    command = [sys.executable, __file__, "--case", case, "--threads", str(threads), "--work", str(work)]
    child = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"mne_forward.py: case {case} failed ({child.returncode})")
    _, seconds, sources, nodes = out.splitlines()[-1].split()
    return float(seconds), usage.ru_maxrss / 1024.0, int(sources), int(nodes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--work", default=str(ROOT / "build" / "mne_forward"))
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build folder (its spheregen)")
    parser.add_argument("--csv", default=str(ROOT / "bench" / "mne_forward.csv"))
    parser.add_argument("--case", help=argparse.SUPPRESS)
    parser.add_argument("--prepare", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    set_threads(args.threads)
    work = Path(args.work)
    if args.prepare:
        return prepare(work, args.threads, args.build)
    if args.case:
        return run_case(args.case, work, args.threads)
    # In a process of its own: a child's peak resident size starts from its parent's at the fork.
    subprocess.run([sys.executable, __file__, "--prepare", "--threads", str(args.threads), "--work", str(work),
                    "--build", args.build], check=True)
    cases = CASES
    rows = []
    for _ in range(args.repeat):
        for case in cases:
            seconds, mib, sources, nodes = measure(case, work, args.threads)
            rows.append((case, args.threads, f"{seconds:.2f}", f"{mib:.0f}", sources, nodes))
            print(f"{case:26s} {seconds:8.2f} s {mib:8.0f} MiB  {sources} sources, {nodes} nodes", flush=True)
    with open(args.csv, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(("case", "threads", "seconds", "peak_mib", "sources", "nodes"))
        writer.writerows(rows)


if __name__ == "__main__":
    main()
