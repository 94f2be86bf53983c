# Shell functions that the bench scripts share. Source it; it sets
# nothing else.

# The one argument of a script that builds nothing: a build folder that must
# hold the programs named after it. Sets build to its absolute path, or ends
# the script with its usage or the missing program.
require_build_dir() {  # script, argument count, build folder, program...
  local script=$1 count=$2
  if [ "$count" -ne 1 ]; then
    echo "usage: $script BUILD_DIR" >&2
    exit 1
  fi
  build=$(cd "$3" && pwd)
  shift 3
  for program in "$@"; do
    if [ ! -x "$build/$program" ]; then
      echo "$script: $build/$program is missing: build it first" >&2
      exit 1
    fi
  done
}

# Seconds in a time of the timing report ("12.5 ms", "3.2 s", ...).
to_seconds='function seconds(value, unit) {
  if (unit == "ns") return value / 1e9
  if (unit == "us") return value / 1e6
  if (unit == "ms") return value / 1e3
  return value
}'

# The total of every timer of a report, summed per name: "name<TAB>seconds".
report_totals() {
  tr '\r' '\n' < "$1" | awk "$to_seconds"'
    /^  Timer: / { name = substr($0, 10); sub(/ - called [0-9]+ times:$/, "", name) }
    /^    Total  : / { total[name] += seconds($3, $4) }
    END { for (n in total) printf "%s\t%.6f\n", n, total[n] }'
}

timer() {  # report totals file, timer name
  awk -F'\t' -v n="$2" '$1 == n { print $2; found = 1 } END { if (!found) print 0 }' "$1"
}

# The dipoles of the forward benchmarks, as a dipole list: 1 A m at the
# given eccentricities (default 0.1, 0.3, 0.5, 0.7 and 0.8) of the inner
# radius 0.87 along a direction that is no symmetry axis of the icosahedral
# spheres, each radial and tangential.
write_dipoles() {  # path [eccentricities, blank-separated]
  awk -v list="${2:-0.1 0.3 0.5 0.7 0.8}" 'BEGIN {
    ux = 0.31; uy = 0.47; uz = 0.83; n = sqrt(ux * ux + uy * uy + uz * uz); ux /= n; uy /= n; uz /= n
    tx = uy; ty = -ux; m = sqrt(tx * tx + ty * ty); tx /= m; ty /= m
    count = split(list, eccentricity, " ")
    print 2 * count
    for (i = 1; i <= count; ++i) {
      r = eccentricity[i] * 0.87
      printf "%d %.17g %.17g %.17g %.17g %.17g %.17g\n", 2 * i - 1, r * ux, r * uy, r * uz, ux, uy, uz
      printf "%d %.17g %.17g %.17g %.17g %.17g 0\n", 2 * i, r * ux, r * uy, r * uz, tx, ty
    }
  }' > "$1"
}

# count points of a Fibonacci spiral on the unit sphere, each scaled by the
# awk expression radius(k), as a surflead point file.
write_spiral() {  # count, radius expression, path
  awk -v n="$1" "function radius(k) { return $2 }"'
    BEGIN {
      g = 3.14159265358979 * (3 - sqrt(5)); print n
      for (k = 0; k < n; ++k) {
        z = 1 - (2 * k + 1) / n; r = sqrt(1 - z * z); s = radius(k)
        printf "%d %.9g %.9g %.9g\n", k + 1, s * r * cos(g * k + 0.1), s * r * sin(g * k + 0.1), s * z
      }
    }' > "$3"
}

# The rows of bench/results.csv that another script wrote: all but the ones
# whose mode (fourth column) the caller names, header left out.
csv_rows_except() {  # csv file, awk pattern on the mode, e.g. '^peer$'
  [ -f "$1" ] || return 0
  awk -F, -v mine="$2" 'NR > 1 && $4 !~ mine' "$1"
}

csv_header="grade,nodes,elements,mode,build,threads,wall_s,peak_rss_mb,matrix_mb,rss_per_matrix,compute_s,fill_s,write_s,pairs_per_s,file_mb,file_mb_per_s,identical,factorize_s,solve_s,rdm,mag,untimed_s"

# The CSV row of a surfsolve -o 3 run from its standard output (PREFIX.out)
# and its /usr/bin/time -f "%e %M" file (PREFIX.time). compute_s holds the
# fills and the factorization, solve_s the solves of all dipoles, untimed_s
# the wall time in none of the report's phases (the computations of both
# matrices, both factorizations, the solves): starting, allocating,
# releasing, reading and writing files.
solve_row() {  # grade, mode, build, threads, prefix, worst RDM, MAG (may be "")
  local grade=$1 mode=$2 build=$3 threads=$4 prefix=$5 rdm=$6 mag=$7
  report_totals "$prefix.out" > "$prefix.totals"
  local wall rss nodes elements inner_nodes
  read -r wall rss < "$prefix.time"
  read -r nodes elements < <(sed -n 's/^Mesh loaded: \([0-9]*\) nodes, \([0-9]*\) elements.*/\1 \2/p' "$prefix.out")
  inner_nodes=$(tr '\r' '\n' < "$prefix.out" | sed -n 's/^Inner boundary: \([0-9]*\) nodes.*/\1/p')
  awk -v OFS=, -v g="$grade" -v n="$nodes" -v e="$elements" -v mode="$mode" -v build="$build" \
      -v t="$threads" -v wall="$wall" -v rss="$rss" -v ni="$inner_nodes" \
      -v fill="$(timer "$prefix.totals" "Fill Matrix")" \
      -v lu="$(timer "$prefix.totals" "Factorize Coefficient Matrix")" \
      -v solve="$(timer "$prefix.totals" "Solve Dipoles")" -v rdm="$rdm" -v mag="$mag" \
      -v phases="$(timed_phases "$prefix.totals")" 'BEGIN {
    # The coefficient matrix, the interface columns and the inner matrix.
    matrix = 8 * (n * n + n * ni + ni * ni)
    print g, n, e, mode, build, t, wall, sprintf("%.1f", rss / 1024),
          sprintf("%.1f", matrix / 1048576), sprintf("%.3f", rss * 1024 / matrix),
          fill + lu, fill, "", "", "", "", "", lu, solve, rdm, mag, sprintf("%.3f", wall - phases)
  }'
}

# The seconds of the report's phases of a surfsolve run, one after the
# other (the fills are inside the computations of the matrices).
timed_phases() {  # report totals file
  awk -F'\t' '$1 ~ /^(Compute Coefficient Matrix|Compute Inner Matrix|Factorize Coefficient Matrix|Factorize Inner Matrix|Solve Dipoles)$/ {
    sum += $2 } END { printf "%.6f", sum }' "$1"
}

# The leadfield inputs of bench/peers -l in the current directory, for
# the spheres of radii 0.09, 0.0828 and 0.0783: 8196 sources at 0.1 to 0.9
# of the inner radius, 128 electrodes on the outer sphere, the 306 channels
# of tools/vectorview_coils.py on the sphere of the given radius.
write_lead_inputs() {  # python, project root, sensor radius
  # Eccentricities spread evenly over 0.1 .. 0.9 by the golden ratio.
  write_spiral 8196 "0.0783 * (0.1 + 0.8 * ((k * 0.6180339887) % 1))" sources.txt
  write_spiral 128 "0.09" electrodes.txt
  "$1" "$2/tools/vectorview_coils.py" --radius "$3" vectorview.coils
}
