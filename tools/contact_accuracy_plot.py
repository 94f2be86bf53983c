"""The plot and the markdown table of docs/intracranial.csv (tools/contact_accuracy's output).

    /usr/bin/python3 tools/contact_accuracy_plot.py [docs/intracranial.csv]

Writes docs/intracranial.png (worst RDM and |1 - MAG| per band of distance to the nearest surface, a
line per region and equations, one panel per model and mesh, the surface electrodes dashed) and prints
the markdown table of the rows with the isolated problem approach (-o 3).
"""

import csv
import sys
from collections import defaultdict
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

BANDS = ["0-0.5", "0.5-1", "1-2", "2-5", ">=5"]
REGIONS = {"three": ["scalp", "skull", "brain"], "four": ["scalp", "skull", "fluid", "brain"]}


def main():
    path = Path(sys.argv[1] if len(sys.argv) > 1 else "docs/intracranial.csv")
    rows = list(csv.DictReader(open(path)))
    panels = defaultdict(list)
    for r in rows:
        panels[(r["model"], r["grade"], r["elements"])].append(r)
    keys = sorted(panels, key=lambda k: (k[0] != "three", k[2], k[1]))
    figure, axes = plt.subplots(2, len(keys), figsize=(3.2 * len(keys), 6.4), sharey="row", squeeze=False)
    for column, key in enumerate(keys):
        for row, (measure, label) in enumerate((("rdm_worst", "worst RDM"),
                                                ("mag_error_worst", "worst |1 - MAG|"))):
            axis = axes[row][column]
            for ipa, style in (("yes", "-"), ("no", ":")):
                for k, name in enumerate(REGIONS[key[0]]):
                    points = [(BANDS.index(r["surface_mm"]), float(r[measure])) for r in panels[key]
                              if r["ipa"] == ipa and r["region"] == str(k + 1)]
                    if points:
                        axis.plot(*zip(*sorted(points)), style, marker="o", color=f"C{k}",
                                  label=f"{name}{' -o 3' if ipa == 'yes' else ''}")
                electrodes = [float(r[measure]) for r in panels[key]
                              if r["ipa"] == ipa and r["region"] == "electrodes"]
                if electrodes and ipa == "yes":
                    axis.axhline(electrodes[0], color="k", linestyle="--", label="electrodes -o 3")
            axis.set_yscale("log")
            axis.set_xticks(range(len(BANDS)), BANDS)
            axis.grid(True, which="both", alpha=0.3)
            if row == 0:
                axis.set_title(f"{key[0]} shells, {key[2]} grade {key[1]}")
            else:
                axis.set_xlabel("mm to the nearest surface")
            if column == 0:
                axis.set_ylabel(label)
    axes[0][-1].legend(fontsize=6)
    figure.tight_layout()
    figure.savefig(path.with_suffix(".png"), dpi=110)
    print("| model | mesh | region | mm from a surface | contacts | RDM worst | RDM median | "
          "abs(1-MAG) worst | abs(1-MAG) median |")
    print("|---|---|---|---|---|---|---|---|---|")
    for key in keys:
        for r in panels[key]:
            if r["ipa"] != "yes":
                continue
            region = r["region"] if r["region"] == "electrodes" else REGIONS[key[0]][int(r["region"]) - 1]
            print(f"| {key[0]} | {key[2]} {key[1]} | {region} | {r['surface_mm']} | {r['contacts']} | "
                  f"{r['rdm_worst']} | {r['rdm_median']} | {r['mag_error_worst']} | {r['mag_error_median']} |")


if __name__ == "__main__":
    main()
